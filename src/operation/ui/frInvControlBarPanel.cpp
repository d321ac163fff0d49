#include "operation/ui/frInvControlBarPanel.h"

#include "ui_frInvControlBarPanel.h"

#include <QBuffer>
#include <QLCDNumber>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

namespace {

// How many 200 ms blink ticks the Tx and Rx lamps stay lit after a flash.
constexpr int FlashTicks = 1;
// The up-down's resting position; only the direction of a click is used.
constexpr int UpDownRest = 5000;

QPixmap LampPixmap(bool lit, bool disabled, Qt::GlobalColor colour) {
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = disabled ? QColor(Qt::lightGray) : lit ? QColor(colour) : QColor(colour).darker(300);
    painter.setBrush(fill);
    painter.setPen(Qt::darkGray);
    painter.drawEllipse(1, 1, 10, 10);
    return pixmap;
}

} // namespace

TfrInvControlBarPanel::TfrInvControlBarPanel(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::frInvControlBarPanel>()) {
    ui->setupUi(this);
    struct TButtonCommand {
        QAbstractButton* Button;
        Enum_CBCommand Command;
    };
    for (const TButtonCommand& bc :
         {TButtonCommand{ui->btDirectOnLine, ecbDirect}, {ui->btSimpleOnLine, ecbOnLine},
          {ui->btOffLine, ecbOffLine}, {ui->btReadAllUS, ecbRead},
          {ui->btWriteUserSettings, ecbWrite}, {ui->btStore, ecbStore},
          {ui->btRunFwd, ecbRunFw}, {ui->btRunRev, ecbRunRev}, {ui->btStop, ecbStop}}) {
        const Enum_CBCommand command = bc.Command;
        connect(bc.Button, &QAbstractButton::clicked, this, [this, command] {
            if (m_bar)
                m_bar->Execute(command, this);
            Refresh();
        });
    }
    connect(ui->btConfigRemote, &QPushButton::clicked, this,
            &TfrInvControlBarPanel::btConfigRemoteClick);
    connect(ui->udSetFreq, &QSpinBox::valueChanged, this, [this](int value) {
        if (value == UpDownRest)
            return;
        const bool up = value > UpDownRest;
        {
            QSignalBlocker block(ui->udSetFreq);
            ui->udSetFreq->setValue(UpDownRest);
        }
        if (m_bar) {
            ui->edSetFreq->setFocus();
            m_bar->udSetFreqClick(up);
        }
        Refresh();
    });
    connect(ui->edSetFreq, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_bar)
            m_bar->SetpointEdited(text);
    });
    connect(ui->edSetFreq, &QLineEdit::returnPressed, this, [this] {
        if (m_bar)
            m_bar->SendSetpoint();
        Refresh();
    });
    connect(ui->edSetFreq, &QLineEdit::editingFinished, this, [this] {
        if (m_bar)
            m_bar->ClampSetpoint();
        Refresh();
    });
    Init();
    Refresh();
}

TfrInvControlBarPanel::~TfrInvControlBarPanel() = default;

void TfrInvControlBarPanel::Init() {
    ui->btOffLine->setChecked(true);
    for (QWidget* w : findChildren<QWidget*>())
        w->setFocusPolicy(w == ui->edSetFreq ? Qt::ClickFocus : Qt::NoFocus);
}

void TfrInvControlBarPanel::SetInverter(TInverter* inverter) {
    disconnect(m_changed);
    m_inverter = inverter;
    m_bar = ControlBarOf(inverter);
    if (m_bar) {
        m_bar->LastActiveSet = -1;
        m_changed = connect(m_bar.data(), &TInvControlBar::Changed, this,
                            &TfrInvControlBarPanel::Refresh);
    }
    SetControlsEnabled(m_bar != nullptr);
    Refresh();
}

void TfrInvControlBarPanel::SetControlsEnabled(bool on) {
    for (QWidget* w : findChildren<QWidget*>())
        if (w != ui->lbInTerms && w != ui->lbOutTerms)
            w->setEnabled(on);
    ui->lbRunState->setVisible(on);
}

QAbstractButton* TfrInvControlBarPanel::Button(Enum_CBCommand command) const {
    switch (command) {
    case ecbDirect: return ui->btDirectOnLine;
    case ecbOnLine: return ui->btSimpleOnLine;
    case ecbOffLine: return ui->btOffLine;
    case ecbRead: return ui->btReadAllUS;
    case ecbWrite: return ui->btWriteUserSettings;
    case ecbStore: return ui->btStore;
    case ecbRunFw: return ui->btRunFwd;
    case ecbRunRev: return ui->btRunRev;
    case ecbStop: return ui->btStop;
    case ecbCount: break;
    }
    return nullptr;
}

QLabel* TfrInvControlBarPanel::Lamp(const char* name) const {
    return findChild<QLabel*>(QLatin1String(name));
}

bool TfrInvControlBarPanel::LampLit(const char* name) const {
    const QLabel* lamp = Lamp(name);
    return lamp && lamp->property("lit").toBool();
}

QString TfrInvControlBarPanel::RunStateText() const { return ui->lbRunState->text(); }
QString TfrInvControlBarPanel::SetpointText() const { return ui->edSetFreq->text(); }

void TfrInvControlBarPanel::SetLamp(const char* name, bool lit, bool disabled,
                                    Qt::GlobalColor colour) {
    QLabel* lamp = Lamp(name);
    if (!lamp)
        return;
    const bool shownLit = lit && !disabled;
    if (lamp->property("lit").isValid() && lamp->property("lit").toBool() == shownLit &&
        lamp->property("greyed").toBool() == disabled)
        return;
    lamp->setProperty("lit", shownLit);
    lamp->setProperty("greyed", disabled);
    const QString caption = lamp->property("caption").isValid()
                                ? lamp->property("caption").toString()
                                : lamp->text();
    lamp->setProperty("caption", caption);
    // The lamp's picture in front of its caption.
    const QPixmap picture = LampPixmap(shownLit, disabled, colour);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    lamp->setText(QStringLiteral("<img src=\"data:image/png;base64,") +
                  QString::fromLatin1(png.toBase64()) + QStringLiteral("\"> ") +
                  caption.toHtmlEscaped());
}

void TfrInvControlBarPanel::Refresh() {
    const TInvControlBar* bar = m_bar;
    const bool bound = bar != nullptr;
    if (!bound) {
        for (const char* name : {"plStoreNeeded", "plRestartNeeded", "plTrip", "plSTOFunc",
                                 "plDirectOnLine", "plSimpleOnLine"})
            SetLamp(name, false, true, Qt::red);
        ui->lDispSpeed->display(QString());
        return;
    }
    for (int c = 0; c < ecbCount; ++c)
        if (QAbstractButton* b = Button(Enum_CBCommand(c)))
            b->setEnabled(bar->Enabled[c] || c == ecbOffLine);
    switch (bar->PressedMode) {
    case eolmDirect: ui->btDirectOnLine->setChecked(true); break;
    case eolmOnLine: ui->btSimpleOnLine->setChecked(true); break;
    default: ui->btOffLine->setChecked(true); break;
    }
    ui->gbRemoteCtrl->setEnabled(bar->RemoteGroupEnabled);
    ui->btConfigRemote->setEnabled(bar->ConfigRemoteEnabled);
    ui->udSetFreq->setEnabled(bar->SetFreqEnabled);
    ui->edSetFreq->setEnabled(bar->SetFreqEnabled);
    if (!ui->edSetFreq->hasFocus() && ui->edSetFreq->text() != bar->SetpointText)
        ui->edSetFreq->setText(bar->SetpointText);
    SetLamp("plStoreNeeded", bar->LampStoreNeeded, false, Qt::red);
    SetLamp("plRestartNeeded", bar->LampAppgNeeded, false, Qt::red);
    SetLamp("plSimpleOnLine", bar->LampOnLine, false, Qt::green);
    SetLamp("plDirectOnLine", bar->LampDirect, false, Qt::red);
    SetLamp("plSTOFunc", bar->LampSto, false, Qt::green);
    SetLamp("plTrip", bar->LampTrip, bar->TripDisabled, Qt::red);
    SetLamp("plTx", m_txTicks > 0, false, Qt::green);
    SetLamp("plRx", m_rxTicks > 0, false, Qt::red);
    ui->lbRunState->setText(bar->RunStateText);
    ui->lbRunState->setEnabled(bar->OnLineLook);
    ui->lbInvSet->setText(bar->ActiveSetText.isEmpty() ? QStringLiteral("Active Set: --")
                                                       : bar->ActiveSetText);
    ui->lbInvSet->setEnabled(bar->ActiveSetEnabled || bar->OnLineLook);
    if (bar->FrequencyValid)
        ui->lDispSpeed->display(QString::number(bar->Frequency, 'f', 1));
    else
        ui->lDispSpeed->display(QStringLiteral("----"));
    ui->lDispSpeed->setEnabled(bar->OnLineLook);
}

void TfrInvControlBarPanel::Tick(qint32 elapsedMs) {
    if (m_bar)
        m_bar->Tick(elapsedMs);
    Refresh();
}

void TfrInvControlBarPanel::FlashTx() {
    m_txTicks = FlashTicks;
    SetLamp("plTx", true, false, Qt::green);
}

void TfrInvControlBarPanel::FlashRx() {
    m_rxTicks = FlashTicks;
    SetLamp("plRx", true, false, Qt::red);
}

void TfrInvControlBarPanel::BlinkTick() {
    if (m_txTicks > 0 && --m_txTicks == 0)
        SetLamp("plTx", false, false, Qt::green);
    if (m_rxTicks > 0 && --m_rxTicks == 0)
        SetLamp("plRx", false, false, Qt::red);
}

void TfrInvControlBarPanel::btConfigRemoteClick() {
    if (m_bar)
        m_bar->btConfigRemoteClick(this);
    Refresh();
}
