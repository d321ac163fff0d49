/*
 * Runs the motor auto-tuning as a step machine: each turn of the slot enters AltCommTick, which
 * times the current step and hands it to the routine of the inverter's class, or to the closing
 * routine from step 200 on. A step typically sends one request and moves on, and a later step
 * judges the reply from the client's captured value or the driver's display reading. m_step drives
 * everything, while m_savedA002 and m_a002Changed carry the duty to put the run source back. Start
 * needs a bound inverter and enters at step 10. A run ends at step 0, with the result panel, a
 * message or a request to close, and Close then restores what is still changed.
 */
#include "wizards/AsisAutotuning.h"

#include "comm/InvCommDriver.h"
#include "common/MLConst.h"
#include "common/ValString.h"
#include "drivemodel/InvClasses.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/OnLineMode.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ReceptKind.h"
#include "inverter/Inverter.h"
#include "operation/InvControlBar.h"
#include "operation/Operation.h"

#include <utility>

namespace {

// The measured motor constants the result view shows.
constexpr const char* ResultIdents[] = {"H020", "H021", "H022", "H023", "H024",
                                        "H030", "H031", "H032", "H033", "H034"};

// Compared with the whole display text, so a display that shows anything more or less than this
// counts as no result.
constexpr const char* DisplayOk = "____AutotuningOK____";
constexpr const char* DisplayError = "____AutotuningError____";

bool OnLineOrDirect(int mode) { return mode == eolmOnLine || mode == eolmDirect; }

QString CommErr() { return GetMLText(mlAsisATCommErr); }

} // namespace

// The title base is set before ResetView, which copies it into the progress title.
TAsisAutotuning::TAsisAutotuning(TMainServices& services, TInverterContext* inverters,
                                 TContext context, QObject* parent)
    : QObject(parent), m_services(services), m_context(std::move(context)),
      m_altBinding(inverters, eacAsisAutotuning, this, TCallGuard(static_cast<QObject*>(this))) {
    m_titleBase = QStringLiteral("Autotuning has started...");
    ResetView();
}

TAsisAutotuning::~TAsisAutotuning() = default;

bool TAsisAutotuning::ServesClass(int invClass) {
    return invClass == eicMV52 || invClass == eicKT85D;
}

// Refused while a restore on close is under way, because a change of inverter would send the saved
// A002 value to the wrong drive. Binding again to the same inverter keeps the connections and only
// asks for the slot again.
bool TAsisAutotuning::Bind(TInverter* inverter) {
    if (Closing())
        return false;
    if (!inverter || !ServesClass(inverter->InvClass()))
        return false;
    // Inverter() gives nullptr once the earlier inverter went, so a new one at the same address is
    // still connected afresh.
    if (inverter != Inverter())
        ConnectInverter(inverter);
    inverter->AltClients().AcquireAltCommData(eacAsisAutotuning, true);
    return true;
}

void TAsisAutotuning::ConnectInverter(TInverter* inverter) {
    // The old connections go first, otherwise signals of the previous inverter would still press
    // buttons or end a restore on the new one.
    disconnect(m_receptConnection);
    disconnect(m_runStateConnection);
    disconnect(m_modeConnection);
    m_inverter = inverter;
    m_inverterGuard = inverter->CallGuard();
    m_receptConnection = connect(inverter->Notifier(), &TInverterNotifier::ReceptAccomplished, this,
                                 [this](TParamCollection* recept, bool) {
                                     if (recept && recept->Kind == erkAsisATResult)
                                         emit ResultsRead();
                                 });
    // The off-line that waits for the stop the close pressed.
    m_runStateConnection = connect(inverter->Notifier(), &TInverterNotifier::RunStateChanged, this,
                                   [this](TRunState state) {
                                       // The flag is taken only once the state is Stopped, so
                                       // other state changes leave the off-line pending, and
                                       // taking it clears it, so a later stop does not press
                                       // off-line again.
                                       if (state == TRunState::Stopped
                                           && std::exchange(m_offLineAfterStop, false))
                                           Press(ecbOffLine);
                                   });
    // A restore on close cannot go on once the inverter is off-line (its
    // communication failed): said, and the slot given up.
    m_modeConnection = connect(inverter->Notifier(), &TInverterNotifier::OnLineModeChanged, this,
                               [this](int mode, int) {
                                   if (Closing() && !OnLineOrDirect(mode)) {
                                       m_services.ShowStatusMsg(
                                           FormatMLText(mlAsisATA002GiveUp,
                                                        {m_savedA002, m_a002Attempts}),
                                           1, 2);
                                       FinishClosing();
                                   }
                               });
}

// Every use of the inverter starts here: the raw pointer may dangle, and only the guard tells
// whether it still points to something.
TInverter* TAsisAutotuning::Inverter() const {
    return m_inverter && m_inverterGuard.Alive() ? m_inverter : nullptr;
}

TInvCommDriver* TAsisAutotuning::Driver() const {
    TInverter* inv = Inverter();
    return inv ? inv->BoundCommDriver : nullptr;
}

// Gives nullptr while the driver serves another client. AltCommTick then leaves the step as it is
// and tries again in the next turn.
TAltCommClient* TAsisAutotuning::Client() const {
    TInvCommDriver* d = Driver();
    // Only the slot's own registration: the driver serves it in this turn.
    return d && d->AltClient && d->AltClient->Slot() == eacAsisAutotuning ? d->AltClient : nullptr;
}

// Without an owner and without a control bar the command is dropped silently, so callers cannot
// take a press as proof that the drive reacted; the steps wait for the state itself.
void TAsisAutotuning::Press(int command) {
    TInverter* inv = Inverter();
    if (!inv)
        return;
    if (m_context.Owner) {
        m_context.Owner->PressBar(inv, command);
        return;
    }
    TOperationContext* operation = TOperationContext::Of(inv);
    if (TInvControlBar* bar = operation ? operation->ControlBar(inv) : nullptr)
        bar->Execute(Enum_CBCommand(command), this);
}

// --- What the user does ----------------------------------------------------------------

void TAsisAutotuning::ResetView() {
    // Setting step 0 here would abandon a restore half way, so nothing is reset until it has
    // ended.
    if (Closing())
        return;
    SetStep(0);
    m_prevStep = -1;
    m_counter = 0;
    m_stopTries = 0;
    m_a002Attempts = 0;
    m_running = false;
    m_runPressed = false;
    m_stopOnClose = true;
    m_lastShown = -1;
    m_observation = 0;
    m_result = 0;
    m_panel = EPanel::Method;
    m_startVisible = true;
    m_progressTitle = m_titleBase;
    m_resultText.clear();
    m_h002Hint.clear();
    m_cancelCloseText = GetMLText(mlDefFrmCancel);
    m_resultParams.clear();
    emit Changed();
}

void TAsisAutotuning::DefaultMethod() { SetMethod(1); }

// Values other than 2 fall back to 1, so H001 is written with 1 or 2 and nothing else; a 7, for
// example, becomes 1.
void TAsisAutotuning::SetMethod(int method) {
    m_method = method == 2 ? 2 : 1;
    emit Changed();
}

bool TAsisAutotuning::ObservationVisible() const {
    TInverter* inv = Inverter();
    return inv && inv->InvClass() == eicMV52;
}

void TAsisAutotuning::Start() {
    TInverter* inv = Inverter();
    if (!inv || Closing())
        return;
    ResetView();
    // Recorded before the on-line press below. Read afterwards, it could be the mode Start itself
    // asked for, and Close would then not go back off-line.
    m_modeBeforeStart = inv->ReqOnLineMode();
    if (!OnLineOrDirect(m_modeBeforeStart))
        Press(ecbOnLine);
    SetStep(10);
    m_services.ShowStatusMsg(GetMLText(mlAsisATStarted), 1);
    m_services.DebugTrace(QStringLiteral("AsisAutotuning btStartClick"));
}

// Only notes the answer; step 45 of StepFamily26 acts on it in its next turn. StepFamily29 does
// not look at it, as it reads the result from the display.
void TAsisAutotuning::Observe(qint32 observation) {
    m_observation = observation;
    m_services.DebugTrace(observation == ObservedSuccess
                              ? QStringLiteral("AsisAutotuning btObservedSuccessClick")
                              : QStringLiteral("AsisAutotuning btObservedErrorClick"));
}

// Step 0 means that no run is under way, so closing after a finished or failed run reports
// nothing. An interruption in step 45 adds "(45)" to the message.
void TAsisAutotuning::ReportInterrupt() {
    if (m_step == 0 || Closing())
        return;
    m_services.ShowStatusMsg(GetMLText(mlAsisATInterr) + QStringLiteral(" (") +
                                 QString::number(m_step) + QLatin1Char(')'),
                             1);
    SetStep(0);
}

// Takes one of two ways. When A002 is changed and the drive can be reached, it only sets a closing
// step and returns; the turns do the rest and ClosingFinished tells the end. Otherwise it stops
// the drive, sets the mode and gives the slot up within this call.
void TAsisAutotuning::Close() {
    if (Closing())
        return;
    ReportInterrupt();
    // Taken and cleared, so a second Close without a new Start finds no mode to go back to.
    const quint8 mode = std::exchange(m_modeBeforeStart, quint8(0));
    TInverter* inv = Inverter();
    if (!inv)
        return;
    // Stop/Reset only for a drive this run started: before the run command
    // there is nothing to stop, and the control bar would refuse a Stop
    // while A002 does not give the tool the run command.
    const bool stop = m_runPressed && m_stopOnClose;
    // The mode goes back to what it was when Start was pressed; without
    // Start the assistant changed nothing and leaves the mode alone.
    const bool offLine = mode != eolmUnknown && !OnLineOrDirect(mode);
    if (m_a002Changed && OnLineOrDirect(inv->OnLineModeValue()) && inv->BoundCommDriver) {
        // The run left the tool's value in A002: a started drive stops first
        // (it refuses the write while it runs), then the user's run source
        // goes back before the slot is given up.
        m_offLineAfterClose = offLine;
        // Tries the run already spent do not count against the closing: a run that gave up after
        // 200 still gets another 200 here.
        m_a002Attempts = 0;
        if (m_runPressed) {
            Press(ecbStop);
            SetStep(ClosingStep);
        } else {
            SetStep(ClosingWriteStep);
        }
        emit Changed();
        return;
    }
    if (m_a002Changed) {
        // Off-line or without a driver the drive cannot be reached: the user
        // learns that A002 still holds the tool's value.
        m_services.ShowStatusMsg(FormatMLText(mlAsisATA002GiveUp, {m_savedA002, 0}), 1, 2);
        m_a002Changed = false;
    }
    if (stop)
        Press(ecbStop);
    // A drive that was just told to stop goes off-line only when it reports Stopped. That handler
    // hangs on the inverter's signal and not on the slot's turns, so it still works after the slot
    // is released below.
    if (offLine) {
        if (stop)
            m_offLineAfterStop = true;
        else
            Press(ecbOffLine);
    }
    ReleaseSlot();
}

// Can be called from inside the slot's own turn, by way of StepClosing or AltCommFailed, hence the
// queued release.
void TAsisAutotuning::ReleaseSlot() {
    if (TInverter* inv = Inverter())
        inv->AltClients().QueueReleaseAltCommData(eacAsisAutotuning);
}

// Step 0 comes first because it makes Closing() false. With the step still at 200 or above, the
// mode change caused by the off-line press would look like a lost connection, and the handler in
// ConnectInverter would report a give-up and come back in here.
void TAsisAutotuning::FinishClosing() {
    SetStep(0);
    m_prevStep = -1;
    if (std::exchange(m_offLineAfterClose, false))
        Press(ecbOffLine);
    ReleaseSlot();
    emit ClosingFinished();
    emit Changed();
}

// The step is 0 before the close is requested, so a Close in answer to it does not report an
// interruption on top of this message. m_a002Changed is left alone, so that Close can still start
// the restore.
void TAsisAutotuning::FailClose(const QString& text, bool box) {
    m_services.ShowStatusMsg(text, 1, box ? 2 : 0);
    SetStep(0);
    emit CloseRequested();
}

// --- The panels -----------------------------------------------------------------------------

void TAsisAutotuning::ShowPanel(EPanel panel) {
    m_panel = panel;
    TInverter* inv = Inverter();
    if (panel == EPanel::Progress) {
        m_progressTitle = m_titleBase;
        m_startVisible = false;
    } else if (panel == EPanel::Result && inv) {
        const bool class26 = inv->InvClass() == eicMV52;
        // Stays "?" when the definition has no H002. Otherwise it becomes the text for value 2 on
        // eicMV52 and for value 1 on eicKT85D, taken with the parameter's own menu if it has one.
        QString value = QStringLiteral("?");
        if (TInvParam* h002 = inv->Params.FindByIdentOrCode(QStringLiteral("H002"))) {
            const AR_ValStringArray& menu = h002->MenuItems ? *h002->MenuItems : EmptyMenu();
            value = ValStringValueText(class26 ? 2 : 1, h002->Magnification, menu, false);
        }
        m_h002Hint.clear();
        if (m_result == 1) {
            m_h002Hint = GetMLText(mlAsisATHintH002) + QLatin1Char('"') + value
                         + QStringLiteral("\"!");
            m_resultText = GetMLText(mlAsisATSucces);
        } else {
            m_resultText = GetMLText(mlAsisATError);
        }
        // The number is the last progress value captured in step 45; "(-1)" means that none
        // arrived during the run.
        if (class26)
            m_resultText += QStringLiteral(" (") + QString::number(m_lastShown) + QLatin1Char(')');
        m_cancelCloseText = GetMLText(mlDefDone);
        if (m_result == 1)
            ReadResults();
        else
            m_resultParams.clear();
    }
    emit Changed();
}

// Idents the definition does not have are skipped, so the list may be shorter than ResultIdents.
// The values arrive later: ResultsRead follows when the batch of this kind is accomplished, and
// with no parameter found no batch is made and no signal comes.
void TAsisAutotuning::ReadResults() {
    TInverter* inv = Inverter();
    m_resultParams.clear();
    if (!inv)
        return;
    for (const char* ident : ResultIdents)
        if (TInvParam* p = inv->Params.FindByIdentOrCode(QString::fromLatin1(ident)))
            m_resultParams << p;
    if (m_resultParams.isEmpty())
        return;
    TParamCollection* batch = inv->NewRecept(erkAsisATResult);
    for (TInvParam* p : std::as_const(m_resultParams)) {
        // Invalidated before the read is queued, so a figure from before the tuning does not pass
        // for a measured one while the reply is pending.
        p->InvalidateAS();
        p->QueueRead(batch, 0);
    }
}

// --- The turns ------------------------------------------------------------------------------

void TAsisAutotuning::AltCommTick() {
    TInverter* inv = Inverter();
    if (!inv)
        return;
    const qint64 now = inv->Clock().MonotonicMs();
    // The time in a step counts from the first turn that sees it, not from SetStep. If step 10 is
    // first seen at 12000 ms, a turn at 17000 still waits, and one at 17001 gives 5001, which is
    // over OnLineWaitMs.
    if (m_step == m_prevStep) {
        m_timeInStep = now - m_stepStart;
    } else {
        m_prevStep = m_step;
        m_stepStart = now;
        m_timeInStep = 0;
        // Stays true after the run has ended; only ResetView clears it.
        if (m_step >= 10 && !Closing())
            m_running = true;
    }
    TInvCommDriver* d = Driver();
    TAltCommClient* c = Client();
    if (!d || !c)
        return;
    // Asked before the class, since both classes share the closing steps. The class routines do
    // not know them and would fall to step 0, losing the restore.
    if (Closing())
        StepClosing(inv, d, c);
    else if (inv->InvClass() == eicMV52)
        StepFamily26(inv, d, c);
    else if (inv->InvClass() == eicKT85D)
        StepFamily29(inv, d, c);
}

void TAsisAutotuning::AltCommReceived(const QByteArray&) {
    // The replies reach the assistant through the registration's captured
    // value and the driver's display reading, which the next turn looks at.
}

// ValueValid is cleared before the request, so a valid value found in step 22 belongs to this read
// and not to an earlier one. Without a run source parameter nothing is sent, and CheckRunSource
// reports the error.
bool TAsisAutotuning::ReadRunSource(TInverter* inv, TAltCommClient* c) {
    m_savedA002 = inv->Caps().RunSourceCode;
    c->ValueValid = false;
    if (!inv->Roles.RunSource)
        return false;
    inv->AltClients().DirectReadParam(inv->Roles.RunSource);
    return true;
}

void TAsisAutotuning::CheckRunSource(TInverter* inv, TInvCommDriver* d, TAltCommClient* c,
                                     int next) {
    const qint32 required = inv->Caps().RunSourceCode;
    if (!inv->Roles.RunSource || !c->ValueValid) {
        m_services.ShowStatusMsg(CommErr() + QStringLiteral(" - A002"), 1, 2);
        SetStep(0);
        return;
    }
    // With a required code of 3 and a captured 1, 1 is kept as the saved value and 3 is written.
    // With a captured 3 nothing is written and there is nothing to restore later.
    m_savedA002 = c->CapturedValue;
    m_a002Changed = false;
    if (m_savedA002 != required) {
        m_services.ShowStatusMsg(FormatMLText(mlAsisATTempA002, {required}), 1);
        // Set before the write goes out: if the write fails, the drive may or may not have taken
        // the value, and Close then still puts the saved one back.
        m_a002Changed = true;
        inv->AltClients().DirectWrite(inv->Roles.RunSource, required, true);
        d->SetPostDelayMs(50);
    }
    SetStep(next);
}

// Counts every try, for the run as well as for the closing, and leaves the limit to the callers.
// The count starts again only in ResetView and Close. Whether the drive took the value is not
// decided here but by the read-back that follows.
void TAsisAutotuning::WriteBackRunSource(TInverter* inv, TInvCommDriver* d) {
    ++m_a002Attempts;
    inv->AltClients().DirectWrite(inv->Roles.RunSource, m_savedA002, m_a002Attempts == 1);
    if (d->IsUsb()) {
        // The drive refuses the write with exception 34 until its result
        // was acknowledged; that refusal is expected, not a failure.
        d->ExpectedException = RefusalCode;
        d->SuppressTimeoutReaction = true;
        d->SetWrongModbAdrTolerate();
    }
}

void TAsisAutotuning::SendRunKey(TInvCommDriver* d) {
    // Starting the tuning sends RUN on purpose, from the assistant's turn.
    if (!d->Serial)
        return;
    d->SuppressTimeoutReaction = false;
    // Set by hand because the key goes straight to the serial part, unlike STOP, which the steps
    // send through the driver's own Cmd33SendKey.
    d->SerialCommand = 0x33;
    d->LedPanelTag = 0;
    d->Serial->Cmd33SendKey(*d, KeyRun);
}

// Only asks for the display. The text and the count of readings change when the reply is in, so
// callers look at them in a later turn.
void TAsisAutotuning::ReadDisplay(TInvCommDriver* d, bool suppressTimeouts) {
    d->Cmd34ReadLCD(0);
    d->SuppressTimeoutReaction = suppressTimeouts;
}

// True for success and error alike: steps 16 and 66 only need to know whether a result still waits
// for STOP. Step 45 tells the two apart.
bool TAsisAutotuning::ResultOnDisplay(const TInvCommDriver* d) const {
    const QString& text = d->LedPanel.Text;
    return text == QLatin1StringView(DisplayOk) || text == QLatin1StringView(DisplayError);
}

// The path is 10, 20, 21, 22, 24, 30, 40, 45, 60, 70, 75, 77, 78, 80 and back to 0. Step 45
// repeats until the user has answered, and 70 to 78 repeat until A002 is back or the tries are
// used up.
void TAsisAutotuning::StepFamily26(TInverter* inv, TInvCommDriver* d, TAltCommClient* c) {
    switch (m_step) {
    case 10:
        if (OnLineOrDirect(inv->OnLineModeValue()))
            SetStep(20);
        else if (m_timeInStep > OnLineWaitMs)
            SetStep(0);
        return;
    case 20:
        // There is no time limit here: the run waits as long as a batch of this kind is present.
        if (!inv->HasReceptOfKinds({erkReadAllAS}))
            SetStep(21);
        return;
    case 21:
        // The step moves on first: a read the driver refuses is then found
        // not valid in step 22 instead of being asked again for ever.
        SetStep(22);
        ReadRunSource(inv, c);
        return;
    case 22:
        CheckRunSource(inv, d, c, 24);
        return;
    case 24:
        inv->AltClients().DirectWrite(inv->Roles.H001, m_method, true);
        d->SetPostDelayMs(50);
        // The reply to the H001 write comes after this, with the step already at 30. AltCommFailed
        // relies on that to name H001 in its message.
        SetStep(30);
        return;
    case 30:
        // Noted before the press, so a Close from here on stops the drive even if its start has
        // not been seen yet.
        m_runPressed = true;
        Press(ecbRunFw);
        SetStep(40);
        return;
    case 40:
        ShowPanel(EPanel::Progress);
        m_counter = 0;
        // The captured value still comes from the run source read; left valid, it could be shown
        // as tuning progress.
        c->ValueValid = false;
        SetStep(45);
        return;
    case 45:
        // The first turn has asked for nothing yet and skips this. Readings of 3, 3 and 4 change
        // the title twice, to "(3)" and then "(4)".
        if (m_counter > 0 && c->ValueValid && c->CapturedValue != m_lastShown) {
            m_lastShown = c->CapturedValue;
            m_progressTitle = m_titleBase + QStringLiteral(" (") + QString::number(m_lastShown)
                              + QLatin1Char(')');
            emit Changed();
        }
        ++m_counter;
        if (m_observation == ObservedError)
            m_result = 2;
        else if (m_observation == ObservedSuccess)
            m_result = 1;
        if (m_result != 0) {
            SetStep(60);
            return;
        }
        // The step stays at 45, so the next turn evaluates this reading and asks again; the
        // post-delay sets the pace.
        inv->AltClients().DirectReadRegister(ProgressRegister, 2);
        d->SetPostDelayMs(200);
        return;
    case 60:
        ShowPanel(EPanel::WaitingStopReset);
        SetStep(70);
        return;
    case 70:
        // The repeated write is also the wait for the user: the drive refuses it until the result
        // is acknowledged with STOP/RESET, and the first accepted write lets the run go on.
        WriteBackRunSource(inv, d);
        SetStep(75);
        return;
    case 75:
        // Each refusal costs one try. When try 200 is refused too, 200 < 200 is false and the run
        // goes on to the read-back, where step 78 finds the wrong value and reports "(200)".
        if (c->ExceptionReceived && c->ExceptionCode == RefusalCode
            && m_a002Attempts < MaxRestoreTries) {
            d->SetPostDelayMs(50);
            SetStep(70);
            return;
        }
        SetStep(77);
        return;
    case 77:
        c->ValueValid = false;
        inv->AltClients().DirectReadParam(inv->Roles.RunSource);
        d->SuppressTimeoutReaction = true;
        d->SetWrongModbAdrTolerate();
        SetStep(78);
        return;
    case 78:
        // Restored only when a valid read shows the saved value.
        if (c->ValueValid && c->CapturedValue == m_savedA002) {
            d->SetPostDelayMs(10);
            m_a002Changed = false;
            // If the user's own run source is not the tool's, the drive takes no Stop from the
            // control bar any more, so Close must not press one.
            m_stopOnClose = inv->Caps().RunSourceCode == m_savedA002;
            SetStep(80);
        } else if (m_a002Attempts < MaxRestoreTries) {
            d->SetPostDelayMs(10);
            SetStep(70);
        } else {
            // m_a002Changed stays true here, so Close starts a restore of its own. The result
            // panel is not shown in this case.
            m_services.ShowStatusMsg(CommErr() + QStringLiteral(" - A002 (") +
                                         QString::number(m_a002Attempts) + QLatin1Char(')'),
                                     1, 2);
            SetStep(0);
        }
        return;
    case 80:
        ShowPanel(EPanel::Result);
        SetStep(0);
        return;
    // Idle turns at step 0 land here as well; SetStep then sees no change and sends no signal.
    default:
        SetStep(0);
        return;
    }
}

// Unlike StepFamily26 this needs no answer from the user: steps 14 to 16 clear an old result off
// the display, 45 recognises the new one by its text, and 61 to 66 acknowledge it with STOP before
// A002 is written back.
void TAsisAutotuning::StepFamily29(TInverter* inv, TInvCommDriver* d, TAltCommClient* c) {
    switch (m_step) {
    case 10:
        if (OnLineOrDirect(inv->OnLineModeValue()))
            SetStep(14);
        else if (m_timeInStep > OnLineWaitMs)
            SetStep(0);
        return;
    case 14:
        ShowPanel(EPanel::Preparation);
        m_counter = 0;
        m_stopTries = 0;
        SetStep(15);
        return;
    case 15:
        // The count is kept before the request, and step 16 compares it. The text alone could not
        // tell a fresh reading from the old one when the display has not changed.
        m_lastDisplayCount = d->LedPanelReadings;
        ReadDisplay(d, true);
        SetStep(16);
        return;
    case 16:
        if (d->LedPanelReadings == m_lastDisplayCount) {
            // Ten missed readings are asked again, the eleventh ends the run. The counter is
            // cleared only in step 14, so misses add up across the STOP tries.
            if (++m_counter <= 10) {
                SetStep(15);
            } else {
                m_services.ShowStatusMsg(CommErr() + QStringLiteral("(C") +
                                             QString::number(m_step) + QLatin1Char(')'),
                                         1, 2);
                SetStep(0);
            }
        } else if (!ResultOnDisplay(d)) {
            SetStep(20);
        } else if (++m_stopTries <= MaxStopTries) {
            // A result of an earlier tuning is still shown: STOP acknowledges it.
            d->Cmd33SendKey(KeyStop, 0);
            d->SetPostDelayMs(2000);
            d->SuppressTimeoutReaction = true;
            SetStep(15);
        } else {
            FailClose(FormatMLText(mlAsisATOldResult, {d->LedPanel.Hex}), true);
        }
        return;
    case 20:
        if (inv->HasReceptOfKinds({erkReadAllAS}))
            return;
        // The display reads before this left timeouts suppressed; a lost A002 read has to be
        // reported again.
        d->SuppressTimeoutReaction = false;
        SetStep(22);
        ReadRunSource(inv, c);
        return;
    case 22:
        CheckRunSource(inv, d, c, 24);
        return;
    case 24:
        d->SuppressTimeoutReaction = false;
        inv->AltClients().DirectWrite(inv->Roles.H001, m_method, true);
        SetStep(30);
        return;
    case 30:
        m_runPressed = true;
        SendRunKey(d);
        SetStep(40);
        return;
    case 40:
        ShowPanel(EPanel::Progress);
        m_counter = 0;
        SetStep(45);
        return;
    case 45:
        // The first turn only asks, because the text then still dates from before the start.
        if (m_counter > 0) {
            if (d->LedPanel.Text == QLatin1StringView(DisplayError))
                m_result = 2;
            else if (d->LedPanel.Text == QLatin1StringView(DisplayOk))
                m_result = 1;
        }
        ++m_counter;
        if (m_result != 0) {
            SetStep(60);
            return;
        }
        ReadDisplay(d, false);
        return;
    case 60:
        // Cleared in a step of its own, because 66 goes back to 61 for another STOP; cleared
        // there, the tries would never reach their limit.
        m_counter = 0;
        m_stopTries = 0;
        SetStep(61);
        return;
    case 61:
        ShowPanel(EPanel::WaitingStopReset);
        d->Cmd33SendKey(KeyStop, 0);
        d->SetPostDelayMs(2000);
        d->SuppressTimeoutReaction = true;
        m_counter = 0;
        SetStep(65);
        return;
    case 65:
        m_lastDisplayCount = d->LedPanelReadings;
        // Counted here and again in step 66 for a missed reading, so each miss adds two. The reads
        // go out at 1, 3, 5, 7, 9 and 11: the first two have timeouts suppressed, and a sixth miss
        // brings the counter to 12 and ends the run.
        ++m_counter;
        ReadDisplay(d, m_counter < 5);
        SetStep(66);
        return;
    case 66:
        if (d->LedPanelReadings == m_lastDisplayCount) {
            if (++m_counter <= 10) {
                SetStep(65);
            } else {
                m_services.ShowStatusMsg(CommErr() + QStringLiteral("(B") +
                                             QString::number(m_step) + QLatin1Char(')'),
                                         1, 2);
                SetStep(0);
            }
        } else if (!ResultOnDisplay(d)) {
            // Anything but the two result texts counts as acknowledged.
            SetStep(70);
        } else if (++m_stopTries <= MaxStopTries) {
            // Sends STOP again. With the first one that makes eleven at most before the run gives
            // up.
            SetStep(61);
        } else {
            m_services.ShowStatusMsg(CommErr() + QStringLiteral("(A") + QString::number(m_step) +
                                         QLatin1Char(')'),
                                     1, 2);
            SetStep(0);
        }
        return;
    case 70:
        d->SuppressTimeoutReaction = false;
        WriteBackRunSource(inv, d);
        // There is no look at a refusal as in step 75 of the other class; the read-back alone
        // decides whether to write again.
        SetStep(77);
        return;
    case 77:
        c->ValueValid = false;
        inv->AltClients().DirectReadParam(inv->Roles.RunSource);
        SetStep(78);
        return;
    case 78:
        if (c->ValueValid && c->CapturedValue == m_savedA002) {
            m_a002Changed = false;
            m_stopOnClose = inv->Caps().RunSourceCode == m_savedA002;
            SetStep(80);
        } else if (m_a002Attempts < MaxRestoreTries) {
            SetStep(70);
        } else {
            // "A" in the message means that no valid read came back, "B" that A002 was read but
            // held another value; "(B200)" is a readable drive that did not take the value in 200
            // tries.
            m_services.ShowStatusMsg(
                CommErr() + QStringLiteral(" - A002 (") +
                    (c->ValueValid ? QStringLiteral("B") : QStringLiteral("A")) +
                    QString::number(m_a002Attempts) + QLatin1Char(')'),
                1, 2);
            SetStep(0);
        }
        return;
    case 80:
        m_services.DebugTrace(QStringLiteral("AsisAutotuning Show pnATResult"));
        ShowPanel(EPanel::Result);
        SetStep(0);
        return;
    default:
        SetStep(0);
        return;
    }
}

// The restore on close: 200 waits for the stop, 210 writes the saved value,
// 215 looks at a refusal, 217 reads A002 back, 218 compares.
void TAsisAutotuning::StepClosing(TInverter* inv, TInvCommDriver* d, TAltCommClient* c) {
    switch (m_step) {
    case ClosingStep:
        // After StopWaitMs the write is tried even if the drive does not read stopped; the repeats
        // in 215 and 218 cover a drive that still refuses.
        if (inv->GetRunState() == TRunState::Stopped || m_timeInStep > StopWaitMs)
            SetStep(ClosingWriteStep);
        return;
    case ClosingWriteStep:
        WriteBackRunSource(inv, d);
        SetStep(215);
        return;
    case 215:
        // Any exception repeats the write here, while step 75 accepts only RefusalCode: a drive
        // that still runs may refuse for another reason.
        if (c->ExceptionReceived && m_a002Attempts < MaxRestoreTries) {
            d->SetPostDelayMs(50);
            SetStep(ClosingWriteStep);
            return;
        }
        SetStep(217);
        return;
    case 217:
        c->ValueValid = false;
        inv->AltClients().DirectReadParam(inv->Roles.RunSource);
        if (d->IsUsb())
            d->SuppressTimeoutReaction = true;
        SetStep(218);
        return;
    case 218:
        if (c->ValueValid && c->CapturedValue == m_savedA002) {
            m_a002Changed = false;
            FinishClosing();
        } else if (m_a002Attempts < MaxRestoreTries) {
            d->SetPostDelayMs(50);
            SetStep(ClosingWriteStep);
        } else {
            m_services.ShowStatusMsg(
                FormatMLText(mlAsisATA002GiveUp, {m_savedA002, m_a002Attempts}), 1, 2);
            FinishClosing();
        }
        return;
    default:
        SetStep(ClosingStep);
        return;
    }
}

// By the time a failure arrives, the step that sent the request has usually moved on, so the
// checks below name the step after it. Closing is handled first, since a restore ends with
// FinishClosing and not with a request to close.
void TAsisAutotuning::AltCommFailed(bool& allowStdReaction) {
    TInverter* inv = Inverter();
    if (!inv)
        return;
    const bool class26 = inv->InvClass() == eicMV52;
    if (Closing()) {
        // The drive does not answer: the restore cannot go on.
        m_services.ShowStatusMsg(FormatMLText(mlAsisATA002GiveUp, {m_savedA002, m_a002Attempts}), 1,
                                 2);
        FinishClosing();
        return;
    }
    if (class26 && m_step == 30) {
        allowStdReaction = false;
        FailClose(CommErr() + QLatin1Char(' ') + GetMLText(mlAsisATCommErrH001), true);
        return;
    }
    // These steps deal with the failure themselves in the next turn: 75 looks at the refusal and
    // 16 counts the missed reading. The step is therefore kept and the standard reaction held
    // back.
    if ((class26 && m_step == 75) || (!class26 && m_step == 16)) {
        allowStdReaction = false;
        return;
    }
    // A failed A002 read sent in step 21 is reported as 22, for instance.
    const int step = m_step;
    m_services.ShowStatusMsg(FormatMLText(mlAsisATCommFault, {step}), 1);
    SetStep(0);
    emit CloseRequested();
}
