/*
 * Presents the initialisation assistant's choices as check boxes and lists and passes the user's
 * changes back to it. Each show binds the active inverter, lets the assistant prepare the choices,
 * applies the mode of a waiting script if there is one, and then fills the widgets. From then on a
 * user's change calls a setter of the assistant, and its Changed signal runs Sync, which rewrites
 * all the widgets. The shared flag m_syncing keeps those writes from returning as user input.
 * Start closes the dialog while the assistant it owns goes on working, so the dialog object has to
 * outlive the procedure.
 */
#include "wizards/ui/frmAsisInitInv.h"

#include "common/ui/TranslateForm.h"
#include "inverter/Inverter.h"
#include "operation/ui/MyFormBoundToInvInfoPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace {

QCheckBox* Box(QWidget* parent, const char* name, const QString& text) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// setChecked emits toggled when the state changes, so this is to be called with m_syncing set, as
// Sync does.
void Show(QCheckBox* box, const TAsisInitInv::TCheck& check) {
    box->setVisible(check.Visible);
    box->setEnabled(check.Enabled);
    box->setChecked(check.Checked);
}

// Shows a check box with its list, or hides both when the inverter has no such option. In that
// case the old caption and items stay in the hidden widgets until the option exists again.
void Fill(QCheckBox* box, QComboBox* list, const TAsisInitInv::TOptionPair& option) {
    box->setVisible(option.Exists());
    list->setVisible(option.Exists());
    if (!option.Exists())
        return;
    box->setText(option.Caption);
    Show(box, option.Box);
    // Show has just applied the check's own Visible flag. For an existing option the box is shown
    // whatever that flag says, to match its list.
    box->setVisible(true);
    // Refilling moves the current index several times. With Selected = 2 and a filled list it goes
    // to -1 on clear, to 0 with the first item and then to 2, and each step emits
    // currentIndexChanged. Outside m_syncing the assistant would take all three as choices.
    list->clear();
    // The second member of an item is the text shown, the first is stored as its data. The choice
    // itself travels as a position in the list, both here and in the handlers.
    for (const auto& item : option.Items)
        list->addItem(item.second, item.first);
    list->setCurrentIndex(option.Selected);
    list->setEnabled(option.ListEnabled);
}

} // namespace

// The assistant reads its arguments from m_context because the parameter has already been moved
// from, so m_context must stay declared ahead of it. No Sync runs here; the widgets get their
// state on the first show.
TfrmAsisInitInv::TfrmAsisInitInv(TMainServices& services, TContext context, QWidget* parent)
    : QDialog(parent), m_context(std::move(context)),
      m_assistant(services, m_context.Inverters, m_context.Assistant) {
    setObjectName(QStringLiteral("frmAsisInitInv"));
    setWindowTitle(QStringLiteral("Initialize Inverter..."));
    setModal(true);
    resize(600, 235);
    auto* layout = new QVBoxLayout(this);
    m_lbMessage = new QLabel(this);
    m_lbMessage->setObjectName(QStringLiteral("lbMessage"));
    m_lbMessage->setWordWrap(true);
    QFont bold = m_lbMessage->font();
    bold.setBold(true);
    m_lbMessage->setFont(bold);
    layout->addWidget(m_lbMessage);
    m_pnActInv = new QWidget(this);
    m_pnActInv->setObjectName(QStringLiteral("pnActInv"));
    m_pnActInv->setFixedHeight(25);
    layout->addWidget(m_pnActInv);

    m_pnFixedOptions = new QWidget(this);
    m_pnFixedOptions->setObjectName(QStringLiteral("pnFixedOptions"));
    auto* options = new QVBoxLayout(m_pnFixedOptions);
    m_cbClearCalib = Box(m_pnFixedOptions, "cbClearCalib_C08x",
                         QStringLiteral("Clear Calibration for Inputs (C081..C085)"));
    m_cbClearTripHistory = Box(m_pnFixedOptions, "cbClearTripHistory", QStringLiteral("Clear Trip history "));
    m_cbInitAllParams = Box(m_pnFixedOptions, "cbInitAllParams", QStringLiteral("Initialize all Parameters"));
    m_cbClearVexo = Box(m_pnFixedOptions, "cbClearVexo", QStringLiteral("Clear Vexo (PLC) program "));
    for (QCheckBox* box : {m_cbClearCalib, m_cbClearTripHistory, m_cbInitAllParams, m_cbClearVexo})
        options->addWidget(box);
    // The option pairs: a check box with its list below.
    m_cbOperatingMode = Box(m_pnFixedOptions, "cbOperatingModeOption", QString());
    m_coOperatingMode = new QComboBox(m_pnFixedOptions);
    m_coOperatingMode->setObjectName(QStringLiteral("coOperatingModeOption"));
    m_cbB049 = Box(m_pnFixedOptions, "cbB049Option", QString());
    m_coB049 = new QComboBox(m_pnFixedOptions);
    m_coB049->setObjectName(QStringLiteral("coB049Option"));
    // Each list sits in a row of its own, indented by 30 pixels under the check box it belongs to.
    for (auto [box, list] : {std::pair{m_cbOperatingMode, m_coOperatingMode}, std::pair{m_cbB049, m_coB049}}) {
        options->addWidget(box);
        auto* row = new QHBoxLayout;
        row->addSpacing(30);
        row->addWidget(list, 1);
        options->addLayout(row);
    }
    layout->addWidget(m_pnFixedOptions, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_btOK = new QPushButton(QStringLiteral("Start"), this);
    m_btOK->setObjectName(QStringLiteral("btOK"));
    m_btCancelClose = new QPushButton(QStringLiteral("Cancel"), this);
    m_btCancelClose->setObjectName(QStringLiteral("btCancelClose"));
    m_btOK->setAutoDefault(false);
    m_btCancelClose->setAutoDefault(false);
    buttons->addWidget(m_btOK);
    buttons->addWidget(m_btCancelClose);
    layout->addLayout(buttons);

    // Connects a box to one setter of the assistant, given as a member pointer. Toggles that Sync
    // causes are dropped.
    const auto onBox = [this](QCheckBox* box, void (TAsisInitInv::*set)(bool)) {
        connect(box, &QCheckBox::toggled, this, [this, set](bool on) {
            if (!m_syncing)
                (m_assistant.*set)(on);
        });
    };
    onBox(m_cbClearTripHistory, &TAsisInitInv::SetTripHistory);
    onBox(m_cbInitAllParams, &TAsisInitInv::SetAllParams);
    onBox(m_cbClearVexo, &TAsisInitInv::SetSequenceProgram);
    onBox(m_cbClearCalib, &TAsisInitInv::SetCalibration);
    onBox(m_cbB049, &TAsisInitInv::SetB049Checked);
    onBox(m_cbOperatingMode, &TAsisInitInv::SetOperatingModeChecked);
    const auto onList = [this](QComboBox* list, void (TAsisInitInv::*select)(int)) {
        connect(list, &QComboBox::currentIndexChanged, this, [this, select](int index) {
            if (!m_syncing)
                (m_assistant.*select)(index);
        });
    };
    onList(m_coB049, &TAsisInitInv::SelectB049);
    onList(m_coOperatingMode, &TAsisInitInv::SelectOperatingMode);
    connect(m_btOK, &QPushButton::clicked, this, &TfrmAsisInitInv::Start);
    connect(m_btCancelClose, &QPushButton::clicked, this, &TfrmAsisInitInv::reject);
    connect(&m_assistant, &TAsisInitInv::Changed, this, &TfrmAsisInitInv::Sync);
    // A request that arrives while the dialog is hidden is ignored.
    connect(&m_assistant, &TAsisInitInv::AutoStartRequested, this, [this] {
        if (isVisible())
            Start();
    });
    // The two option boxes have no text yet; Fill gives them the assistant's captions later.
    TranslateStartupForm(this);
}

TfrmAsisInitInv::~TfrmAsisInitInv() = default;

void TfrmAsisInitInv::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_binding)
        m_binding = std::make_unique<TMyFormBoundToInvInfoPanel>(*m_pnActInv, m_context.InProject);
    TInverter* inv = m_context.ActiveInverter ? m_context.ActiveInverter() : nullptr;
    // When there is no inverter, its kind is not served or the panel refuses it, the assistant is
    // still called, with nullptr, instead of being left as the last show set it.
    if (inv && TAsisInitInv::ServesInverter(inv) && m_binding->BindInverter(inv))
        m_assistant.Prepare(inv);
    else
        m_assistant.Prepare(nullptr);
    // A ScriptInitMode callback takes precedence over the assistant's own answer, even when it
    // returns -1.
    const int scriptMode =
        m_context.ScriptInitMode ? m_context.ScriptInitMode() : m_assistant.WaitingScriptMode();
    // Mode 0 is a valid preset, only negative values mean none. The preset follows Prepare, which
    // was handed the inverter, and precedes Sync, so the widgets show the preset choices.
    if (scriptMode >= 0 && m_assistant.Inverter())
        m_assistant.PresetFromScript(scriptMode);
    Sync();
}

// Reached from the button and from AutoStartRequested. It closes with accept(), which bypasses
// reject() and so does not cancel the run just started.
void TfrmAsisInitInv::Start() {
    m_assistant.Start();
    accept();
}

void TfrmAsisInitInv::reject() {
    // The assistant is cancelled in steps 0 and 151 alone. In any other step, closing the window
    // leaves it working.
    if (m_assistant.Step() == 0 || m_assistant.Step() == 151)
        m_assistant.Cancel();
    QDialog::reject();
}

// The flag must cover every widget write below. Because the handlers stay silent meanwhile, no
// setter is called from here that could bring on another Sync and clear the flag too early.
void TfrmAsisInitInv::Sync() {
    m_syncing = true;
    m_lbMessage->setText(m_assistant.Warning());
    Show(m_cbClearCalib, m_assistant.Calibration);
    Show(m_cbClearTripHistory, m_assistant.TripHistory);
    Show(m_cbInitAllParams, m_assistant.AllParams);
    Show(m_cbClearVexo, m_assistant.SequenceProgram);
    Fill(m_cbOperatingMode, m_coOperatingMode, m_assistant.OperatingModeOption);
    Fill(m_cbB049, m_coB049, m_assistant.B049Option);
    m_btOK->setVisible(m_assistant.StartVisible());
    m_btOK->setEnabled(m_assistant.StartEnabled());
    m_syncing = false;
}
