/*
 * Shows the state of one inverter's control bar and turns the user's clicks and typing into calls
 * on it. The constructor replaces the form's placeholder labels with lamps and wires the controls;
 * SetInverter() then binds a bar, whose Changed signal leads to Refresh(). Refresh() copies the
 * bar's fields into the controls, and handlers call it after acting, so the frame shows the bar's
 * state and not the raw click. The bar is held by a guarded pointer: when it is gone, handlers
 * skip it and Refresh() shows the unbound look. One timer steps the lamps and runs only while a
 * blink is pending.
 */
#include "operation/ui/frInvControlBarPanel.h"

#include "ui_frInvControlBarPanel.h"

#include "common/ui/QvLed.h"
#include "common/ui/TranslateForm.h"
#include "operation/Operation.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLCDNumber>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

namespace {

// The up-down's resting position; only the direction of a click is used.
constexpr int UpDownRest = 5000;

// The lamps of the frame: name, colour and blink interval in lamp ticks.
struct TLampRow {
    const char* Name;
    TLedType Type;
    int Blink;
};
// Each name must be that of a label in the form, because the constructor uses the label it finds
// without a test. With a timer step of 200 ms, an interval of 10 ticks is 2 s.
constexpr TLampRow LampRows[] = {
    {"plTx", ltGREEN, 1},          {"plRx", ltRED, 1},         {"plStoreNeeded", ltRED, 1},
    {"plRestartNeeded", ltRED, 10}, {"plTrip", ltRED, 10},      {"plSTOFunc", ltGREEN, 10},
    {"plDirectOnLine", ltRED, 1},   {"plSimpleOnLine", ltGREEN, 1},
};

} // namespace

TfrInvControlBarPanel::TfrInvControlBarPanel(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::frInvControlBarPanel>()) {
    ui->setupUi(this);
    // Left stopped here; WakeBlinkTimer() starts it when a lamp has a blink to do.
    m_blinkTimer = new QTimer(this);
    m_blinkTimer->setObjectName(QStringLiteral("tmTxRxBlinkTimer"));
    m_blinkTimer->setInterval(BlinkIntervalMs);
    connect(m_blinkTimer, &QTimer::timeout, this, &TfrInvControlBarPanel::BlinkTick);
    // The form places labels where the lamps go; each becomes a lamp.
    for (const TLampRow& row : LampRows) {
        auto* label = findChild<QLabel*>(QLatin1String(row.Name));
        auto* lamp = new TQvLed(label->parentWidget());
        // The lamp takes over the label's name, by which Lamp() and SetLamp() find it later.
        lamp->setObjectName(label->objectName());
        lamp->SetCaption(label->text());
        lamp->setToolTip(label->toolTip());
        lamp->SetLedType(row.Type);
        lamp->SetBlinkIntervals(row.Blink);
        // The lamp lays its parts out itself: it needs its size given.
        if (label->text().isEmpty())
            lamp->setFixedSize(TQvAdvLed::DefaultSize + 4, TQvLed::DefaultHeight);
        else
            lamp->setMinimumSize(lamp->fontMetrics().horizontalAdvance(label->text()) +
                                     TQvAdvLed::DefaultSize + 16,
                                 TQvLed::DefaultHeight);
        // replaceWidget() hands back the label's old layout item, which the caller must delete. It
        // does not delete the label, hence the second delete, which comes last because the lamp is
        // set up from the label.
        delete layout()->replaceWidget(label, lamp, Qt::FindChildrenRecursively);
        delete label;
    }
    struct TButtonCommand {
        QAbstractButton* Button;
        Enum_CBCommand Command;
    };
    for (const TButtonCommand& bc :
         {TButtonCommand{ui->btDirectOnLine, ecbDirect}, {ui->btSimpleOnLine, ecbOnLine},
          {ui->btOffLine, ecbOffLine}, {ui->btReadAllUS, ecbRead},
          {ui->btWriteUserSettings, ecbWrite}, {ui->btStore, ecbStore},
          {ui->btRunFwd, ecbRunFw}, {ui->btRunRev, ecbRunRev}, {ui->btStop, ecbStop}}) {
        // A copy for the lambda, which runs long after the loop's table has gone.
        const Enum_CBCommand command = bc.Command;
        connect(bc.Button, &QAbstractButton::clicked, this, [this, command] {
            if (m_bar)
                m_bar->Execute(command, this);
            // The click may already have changed which mode button is down; this sets it back to
            // the bar's PressedMode.
            Refresh();
        });
    }
    connect(ui->btConfigRemote, &QPushButton::clicked, this,
            &TfrInvControlBarPanel::btConfigRemoteClick);
    connect(ui->udSetFreq, &QSpinBox::valueChanged, this, [this](int value) {
        if (value == UpDownRest)
            return;
        // From rest at 5000, a step up gives 5001 and a step down 4999.
        const bool up = value > UpDownRest;
        {
            // Going back to rest keeps the next comparison right: left at 5002, a step down to
            // 5001 would still count as up. The blocker keeps the reset from raising valueChanged
            // again.
            QSignalBlocker block(ui->udSetFreq);
            ui->udSetFreq->setValue(UpDownRest);
        }
        if (m_bar) {
            ui->edSetFreq->setFocus();
            m_bar->udSetFreqClick(up);
        }
        Refresh();
    });
    // textEdited comes from the user's typing alone, so the setText() in Refresh() is not reported
    // back to the bar as an edit.
    connect(ui->edSetFreq, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_bar)
            m_bar->SetpointEdited(text);
    });
    connect(ui->edSetFreq, &QLineEdit::returnPressed, this, [this] {
        if (m_bar)
            m_bar->SendSetpoint();
        Refresh();
    });
    // Raised by Enter as well as by leaving the field, so a value typed and then left is clamped
    // without being sent from here.
    connect(ui->edSetFreq, &QLineEdit::editingFinished, this, [this] {
        if (m_bar)
            m_bar->ClampSetpoint();
        Refresh();
    });
    // Every control-bar frame shares one section of the language file.
    TranslateForm(this, QStringLiteral("frInvControlBarPanel"));
    Init();
    Refresh();
}

TfrInvControlBarPanel::~TfrInvControlBarPanel() = default;

void TfrInvControlBarPanel::Init() {
    ui->btOffLine->setChecked(true);
    // A click leaves the focus where it was (the grid keeps its keys); the
    // buttons are reached with Tab.
    for (QWidget* w : findChildren<QWidget*>()) {
        // The setpoint field needs the focus to be typed into, so it takes it on a click, but Tab
        // passes it by.
        if (w == ui->edSetFreq)
            w->setFocusPolicy(Qt::ClickFocus);
        else if (qobject_cast<QAbstractButton*>(w) && w != ui->udSetFreq)
            w->setFocusPolicy(Qt::TabFocus);
        else
            w->setFocusPolicy(Qt::NoFocus);
    }
}

void TfrInvControlBarPanel::SetInverter(TInverter* inverter) {
    // The handle is overwritten below, so the old bar has to be let go first; otherwise its
    // changes would go on refreshing this frame. A handle that was never connected does no harm.
    disconnect(m_changed);
    m_inverter = inverter;
    TOperationContext* operation = TOperationContext::Of(inverter);
    // The inverter is remembered even when it has no operation context; the frame then shows the
    // unbound look.
    m_bar = operation ? operation->ControlBar(inverter) : nullptr;
    if (m_bar) {
        m_bar->LastActiveSet = -1;
        m_changed = connect(m_bar.data(), &TInvControlBar::Changed, this,
                            &TfrInvControlBarPanel::Refresh);
    }
    // Must come before Refresh(): it enables everything alike, and Refresh() then greys what the
    // bar does not allow.
    SetControlsEnabled(m_bar != nullptr);
    Refresh();
}

void TfrInvControlBarPanel::SetControlsEnabled(bool on) {
    for (QWidget* w : findChildren<QWidget*>())
        if (w != ui->lbInTerms && w != ui->lbOutTerms)
            w->setEnabled(on);
    // Hidden while unbound, since Refresh() then returns before it sets this text and the previous
    // inverter's state would stay in sight.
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
    // The end marker has no button. Without a default case, the compiler can warn when a new
    // command is not handled here.
    case ecbCount: break;
    }
    return nullptr;
}

TQvLed* TfrInvControlBarPanel::Lamp(const char* name) const {
    return findChild<TQvLed*>(QLatin1String(name));
}

// An unknown lamp name reads as not lit.
bool TfrInvControlBarPanel::LampLit(const char* name) const {
    const TQvLed* lamp = Lamp(name);
    return lamp && lamp->Led()->LedOn();
}

QString TfrInvControlBarPanel::RunStateText() const { return ui->lbRunState->text(); }
QString TfrInvControlBarPanel::SetpointText() const { return ui->edSetFreq->text(); }

void TfrInvControlBarPanel::SetLamp(const char* name, bool lit, bool disabled) {
    if (TQvLed* lamp = Lamp(name)) {
        lamp->SetDisabled(disabled);
        lamp->SetONOFF(lit);
    }
}

void TfrInvControlBarPanel::Refresh() {
    const TInvControlBar* bar = m_bar;
    const bool bound = bar != nullptr;
    if (!bound) {
        // Tx and Rx are not in this list, as they follow the traffic and not the bar's state.
        for (const char* name : {"plStoreNeeded", "plRestartNeeded", "plTrip", "plSTOFunc",
                                 "plDirectOnLine", "plSimpleOnLine"})
            SetLamp(name, false, true);
        ui->lDispSpeed->display(QString());
        // Returns without a look at the blink timer; if it is running, its next tick stops it once
        // nothing is pending.
        emit Refreshed();
        return;
    }
    // Relies on the commands being numbered from 0 up to ecbCount without gaps. Off-line stays
    // enabled whatever the bar says, so the way out of on-line operation is not greyed.
    for (int c = 0; c < ecbCount; ++c)
        if (QAbstractButton* b = Button(Enum_CBCommand(c)))
            b->setEnabled(bar->Enabled[c] || c == ecbOffLine);
    // setChecked() does not raise clicked, so showing the mode sends no command. Modes other than
    // the two on-line ones show as Off-line.
    switch (bar->PressedMode) {
    case eolmDirect: ui->btDirectOnLine->setChecked(true); break;
    case eolmOnLine: ui->btSimpleOnLine->setChecked(true); break;
    default: ui->btOffLine->setChecked(true); break;
    }
    ui->gbRemoteCtrl->setEnabled(bar->RemoteGroupEnabled);
    ui->btConfigRemote->setEnabled(bar->ConfigRemoteEnabled);
    ui->udSetFreq->setEnabled(bar->SetFreqEnabled);
    ui->edSetFreq->setEnabled(bar->SetFreqEnabled);
    // Text being typed is left alone while the field has the focus. Equal text is not set again,
    // which would move the cursor.
    if (!ui->edSetFreq->hasFocus() && ui->edSetFreq->text() != bar->SetpointText)
        ui->edSetFreq->setText(bar->SetpointText);
    SetLamp("plStoreNeeded", bar->LampStoreNeeded, false);
    SetLamp("plRestartNeeded", bar->LampAppgNeeded, false);
    SetLamp("plSimpleOnLine", bar->LampOnLine, false);
    SetLamp("plDirectOnLine", bar->LampDirect, false);
    SetLamp("plSTOFunc", bar->LampSto, false);
    SetLamp("plTrip", bar->LampTrip, bar->TripDisabled);
    ui->lbRunState->setText(bar->RunStateText);
    ui->lbRunState->setEnabled(bar->OnLineLook);
    ui->lbInvSet->setText(bar->ActiveSetText.isEmpty() ? QStringLiteral("Active Set: --")
                                                       : bar->ActiveSetText);
    ui->lbInvSet->setEnabled(bar->ActiveSetEnabled || bar->OnLineLook);
    // One decimal: 49.96 shows as "50.0". A drive at rest shows "0.0", which differs from the
    // dashes for a frequency that is not known.
    if (bar->FrequencyValid)
        ui->lDispSpeed->display(QString::number(bar->Frequency, 'f', 1));
    else
        ui->lDispSpeed->display(QStringLiteral("----"));
    ui->lDispSpeed->setEnabled(bar->OnLineLook);
    ShowTerminals(ui->pnInTerms, bar->InputLamps, QStringLiteral("ledIn"));
    ShowTerminals(ui->pnOutTerms, bar->OutputLamps, QStringLiteral("ledOut"));
    // The lamps set above may have begun to blink while the timer was stopped.
    WakeBlinkTimer();
    emit Refreshed();
}

void TfrInvControlBarPanel::ShowTerminals(QWidget* row, const std::vector<TLeddat>& lamps,
                                          const QString& prefix) {
    QList<TQvAdvLed*> leds = row->findChildren<TQvAdvLed*>();
    // The row is rebuilt only when the number of terminals changes; otherwise the LEDs stay and
    // just take new states.
    if (leds.size() != qsizetype(lamps.size())) {
        qDeleteAll(leds);
        // A widget takes no second layout, so the old one goes before the new one is made.
        delete row->layout();
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        // Terminal 1 stands rightmost.
        for (size_t i = lamps.size(); i-- > 0;) {
            // For three terminals i runs 2, 1, 0, which adds the LEDs numbered 3, 2, 1 from left
            // to right. The test comes before the decrement, so the unsigned counter ends cleanly
            // at zero and an empty list adds none.
            auto* led = new TQvAdvLed(row);
            led->setObjectName(prefix + QString::number(i + 1));
            led->SetLedType(ltGREEN);
            layout->addWidget(led);
        }
        layout->addStretch();
    }
    for (size_t i = 0; i < lamps.size(); ++i) {
        // Looked up by name, because after a rebuild the list above holds deleted LEDs.
        auto* led = row->findChild<TQvAdvLed*>(prefix + QString::number(i + 1));
        if (!led)
            continue;
        // State 0 greys the LED and 2 lights it; any other value, such as 1, leaves it enabled but
        // dark.
        led->setEnabled(lamps[i].State != 0);
        led->SetLedOn(lamps[i].State == 2);
        led->setToolTip(lamps[i].Label);
    }
}

void TfrInvControlBarPanel::FlashTx() {
    if (TQvLed* lamp = Lamp("plTx"))
        lamp->Blink();
    // The timer may have stopped while the lamps were idle, and without its ticks the flash would
    // not proceed.
    WakeBlinkTimer();
}

void TfrInvControlBarPanel::FlashRx() {
    if (TQvLed* lamp = Lamp("plRx"))
        lamp->Blink();
    WakeBlinkTimer();
}

void TfrInvControlBarPanel::BlinkTick() {
    for (TQvLed* lamp : findChildren<TQvLed*>())
        lamp->BlinkTick();
    // Checked after the lamps have stepped, so the tick that ends the last blink also stops the
    // timer.
    WakeBlinkTimer();
}

void TfrInvControlBarPanel::WakeBlinkTimer() {
    // An idle program does not wake for lamps that are out or lit for good.
    const bool pending = BlinkPending();
    // A running timer is not started again: start() would begin its 200 ms anew, and flashes in
    // quick succession could hold off the tick.
    if (pending && !m_blinkTimer->isActive())
        m_blinkTimer->start();
    else if (!pending && m_blinkTimer->isActive())
        m_blinkTimer->stop();
}

bool TfrInvControlBarPanel::BlinkPending() const {
    for (const TQvLed* lamp : findChildren<TQvLed*>())
        if (lamp->BlinkPending())
            return true;
    return false;
}

void TfrInvControlBarPanel::btConfigRemoteClick() {
    if (m_bar)
        m_bar->btConfigRemoteClick(this);
    // Shows what the call changed in the bar, whether or not the bar announced it.
    Refresh();
}
