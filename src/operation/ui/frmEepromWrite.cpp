/*
 * Offers the EEPROM options a service keyword has released and hands the chosen one to the
 * TEepromWrite member, which carries it out. Each show the program causes fetches the unlock value
 * again, enables Execute accordingly and binds to the active inverter; the option list is rebuilt
 * only after SetServiceOptions() was called. When the member signals Applied, the success message
 * is queued and the dialog closes, and that message in turn queues the comparison with the
 * inverter.
 */
#include "operation/ui/frmEepromWrite.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/ui/TranslateForm.h"
#include "drivemodel/InvClasses.h"
#include "inverter/Inverter.h"
#include "operation/ui/MyFormBoundToInvInfoPanel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

// m_eeprom is built from m_context, not from the parameter, which has been moved from by then;
// m_context must therefore stay declared before m_eeprom.
TfrmEepromWrite::TfrmEepromWrite(TMainServices& services, TContext context, QWidget* parent)
    : QDialog(parent), m_services(services), m_context(std::move(context)),
      m_eeprom(services, m_context.Inverters) {
    setObjectName(QStringLiteral("frmEepromWrite"));
    setWindowTitle(QStringLiteral("EEPROM options"));
    setModal(true);
    auto* grid = new QGridLayout(this);
    pnActInv = new QWidget(this);
    pnActInv->setObjectName(QStringLiteral("pnActInv"));
    grid->addWidget(pnActInv, 0, 0, 1, 3);
    auto* subject = new QLabel(QStringLiteral("Subject:"), this);
    subject->setObjectName(QStringLiteral("lbErwrSubject"));
    grid->addWidget(subject, 1, 0);
    cbEewrOption = new QComboBox(this);
    cbEewrOption->setObjectName(QStringLiteral("cbEewrOption"));
    grid->addWidget(cbEewrOption, 1, 1, 1, 2);
    btEewrOK = new QPushButton(QStringLiteral("Execute"), this);
    btEewrOK->setObjectName(QStringLiteral("btEewrOK"));
    btEewrClose = new QPushButton(QStringLiteral("Close"), this);
    btEewrClose->setObjectName(QStringLiteral("btEewrClose"));
    lbEewrInfo = new QLabel(this);
    lbEewrInfo->setObjectName(QStringLiteral("lbEewrInfo"));
    lbEewrInfo->setWordWrap(true);
    lbEewrInfo->hide();
    grid->addWidget(lbEewrInfo, 2, 0, 1, 3);
    grid->addWidget(btEewrOK, 3, 1);
    grid->addWidget(btEewrClose, 3, 2);
    resize(510, 138);
    connect(btEewrOK, &QPushButton::clicked, this, &TfrmEepromWrite::btEewrOKClick);
    connect(btEewrClose, &QPushButton::clicked, this, &QDialog::close);
    connect(&m_eeprom, &TEepromWrite::Applied, this, [this](const QString& optionText) {
        // The option text is captured by value, since the signal's reference need not live until
        // the queued call runs.
        m_services.QueueProc(
            this, [this, optionText](QObject*) { ReportSuccess(optionText); }, TCallGuard(this));
        close();
    });
    TranslateStartupForm(this);
}

TfrmEepromWrite::~TfrmEepromWrite() = default;

// Only stores the values and marks the list as outdated. Until the first call the list is empty,
// because m_rebuildList starts as false.
void TfrmEepromWrite::SetServiceOptions(int serviceFlags, int defaultOption) {
    m_serviceFlags = serviceFlags;
    m_defaultOption = defaultOption;
    m_rebuildList = true;
}

void TfrmEepromWrite::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimized
    // window, and must not bind again.
    if (event->spontaneous())
        return;
    m_eeprom.SetUnlockValue(m_context.UnlockValue ? m_context.UnlockValue() : std::nullopt);
    // Without the unlock value no option is offered: the dialog says why
    // instead of showing an empty list with a button that does nothing.
    const bool unlockSet = m_eeprom.UnlockValue().has_value();
    if (!unlockSet)
        lbEewrInfo->setText(
            QStringLiteral("No option can be written: the drive family's unlock value is not set "
                           "(%1= in the [settings] group of %2)")
                .arg(QLatin1String(TEepromWrite::UnlockKey),
                     m_context.UnlockFile ? m_context.UnlockFile() : QStringLiteral("quorvel.ini")));
    lbEewrInfo->setVisible(!unlockSet);
    btEewrOK->setEnabled(unlockSet);
    // Created at the first show and reused by later ones.
    if (!m_binding)
        m_binding = std::make_unique<TMyFormBoundToInvInfoPanel>(*pnActInv, m_context.InProject);
    TInverter* inv = m_context.ActiveInverter ? m_context.ActiveInverter() : nullptr;
    // BindInverter() is reached only for an inverter of class eicMV52. If any of the three
    // conditions fails, the inverter of an earlier show is dropped.
    if (inv && inv->InvClass() == eicMV52 && m_binding->BindInverter(inv))
        m_eeprom.Bind(inv);
    else
        m_eeprom.Bind(nullptr);
    // Without new service options the list and the user's last selection stay as they were.
    if (!m_rebuildList)
        return;
    m_rebuildList = false;
    cbEewrOption->clear();
    int selected = 0;
    for (const TEepromWrite::ROption& option : m_eeprom.OfferedOptions(m_serviceFlags)) {
        // count() is read before the item is added, so it is the row the item will get: if the
        // second offered option is the default, it is 1. Without a match row 0 is selected.
        if (option.ItemValue == m_defaultOption)
            selected = cbEewrOption->count();
        cbEewrOption->addItem(GetMLText(option.TextId), option.ItemValue);
    }
    // An empty list yields -1, on which btEewrOKClick() returns without executing anything.
    cbEewrOption->setCurrentIndex(cbEewrOption->count() > 0 ? selected : -1);
}

void TfrmEepromWrite::btEewrOKClick() {
    if (cbEewrOption->currentIndex() < 0)
        return;
    m_eeprom.Execute(cbEewrOption->currentData().toInt());
}

void TfrmEepromWrite::ReportSuccess(const QString& optionText) {
    m_services.ShowStatusMsg(
        GetMLText(mlEEPRSuccess) + QStringLiteral(" (") + optionText + QLatin1Char(')'), 1, 3);
    // The lambda holds a copy of the callback instead of the dialog, so the queued call does not
    // depend on this object.
    if (m_context.Compare)
        m_services.QueueProc(nullptr, [compare = m_context.Compare](QObject*) { compare(); });
}
