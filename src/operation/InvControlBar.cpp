/*
 * Turns the operator's commands for one inverter into requests to its reader, writer and stop/run
 * objects, and works out which commands and lamps to show. A click enters with a sender; if
 * identification or a read has to come first, the same handler is called again later with nullptr
 * and carries on from there. Notifier signals queue Follow, which recomputes the public display
 * fields and emits Changed when their snapshot differs. Tick runs the status polls and the delayed
 * setpoint send. Deferred work holds a QPointer to the bar, since the bar may be gone when it
 * runs.
 */
#include "operation/InvControlBar.h"

#include "comm/InvCommDriver.h"
#include "common/Common.h"
#include "common/CommonUtils.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "operation/Operation.h"
#include "operation/OperationDialogs.h"
#include "operation/StatesMngr.h"

#include <algorithm>
#include <cmath>

namespace {

bool IsModbusFamily(const TInverter* inv) { return InvClassRowOf(inv->InvClass()).ModbusUsb; }

const RInvCapabilities& CapsOf(const TInverter* inv) {
    return InvClassCapabilities(inv->InvClass());
}

bool IsOnLineMode(quint8 mode) { return mode == eolmOnLine || mode == eolmDirect; }

// The order of the names is the priority: the first one the inverter has wins, so one call serves
// drives that name the same parameter differently. The result is nullptr when none exists.
TInvParam* FindFirst(const TInverter* inv, std::initializer_list<const char*> idents) {
    for (const char* ident : idents)
        if (TInvParam* p = inv->Params.FindByIdentifier(QLatin1String(ident)))
            return p;
    return nullptr;
}

// A run command refused because the parameter filter forbids remote control.

bool HasValue(const TInvParam* p) { return p && p->GetAS().Valid; }

// The state manager's tick, run at once by the mode buttons so that the
// first steps of a transition pass inside the click.
void TickStatesTwice(const TOperationContext& op) {
    if (TStatesMngr* manager = op.States()) {
        manager->Tick();
        manager->Tick();
    }
}

// Kinds of batches during which the bar is busy.
const QList<Enum_ReceptKind> BusyKinds{erkReadAllAS, erkScript,  erkAlgoWrite, erkDirectWrite,
                                       erkStore,     erkAPPGWrite, erkReadVexo};

} // namespace

TInvControlBar::TInvControlBar(TInverter* inverter, TOperationContext& operation)
    : m_inv(inverter), m_guard(inverter ? inverter->CallGuard() : TCallGuard()), m_op(operation) {
    // Without an inverter nothing is connected and no follow is queued; the command handlers test
    // m_inv themselves and return.
    if (!inverter)
        return;
    TInverterNotifier* notifier = inverter->Notifier();
    // The answers to the bar's status polls; every dispatched batch may
    // have changed what the commands allow (the trip flag's freshness too).
    connect(notifier, &TInverterNotifier::ReceptAccomplished, this, [this](TParamCollection* r, bool) {
        // Only replies to the bar's own polls update the run state, frequency and terminal lamps.
        // Other batches just trigger a recomputation of what is enabled.
        if (r->Kind == erkStatusPoll)
            NotifyCommReceptAccomplished(r);
        QueueFollow();
    });
    // What the bar shows follows the inverter's state: its values (remote
    // sources, STO and trip status), its mode, connection and filter, what it
    // works on and what it has not stored.
    for (auto signal : {&TInverterNotifier::ValuesChanged, &TInverterNotifier::ConnectionChanged,
                        &TInverterNotifier::ViewsChanged, &TInverterNotifier::WorkChanged,
                        &TInverterNotifier::UnstoredChanged})
        connect(notifier, signal, this, &TInvControlBar::QueueFollow);
    connect(notifier, &TInverterNotifier::OnLineModeChanged, this, &TInvControlBar::QueueFollow);
    // What it shows first.
    QueueFollow();
}

void TInvControlBar::QueueFollow() {
    // However many changes come in one turn of the event loop, the bar
    // works out what it shows once, from the state they left.
    if (m_followQueued)
        return;
    m_followQueued = true;
    // The queued connection delays the work until control is back in the event loop, even though
    // sender and receiver share a thread. The flag is cleared before Follow runs, so a change
    // raised during Follow queues another pass instead of being lost.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_followQueued = false;
            Follow();
        },
        Qt::QueuedConnection);
}

// The guard is tested before m_inv is touched, because the inverter may have been destroyed
// between queueing and running.
void TInvControlBar::Follow() {
    if (!m_inv || !m_guard.Alive())
        return;
    UpdateActionStates();
    // RefreshOnLineLook sets TripDisabled when the inverter is off-line, so this condition holds
    // once per change to off-line and not on each later follow.
    if (m_inv->OnLineModeValue() == eolmOffLine && !TripDisabled)
        RefreshOnLineLook();
    LampStoreNeeded = !m_inv->UnstoredParams().isEmpty();
    LampAppgNeeded = m_inv->StopRun().AppgPending;
    LampOnLine = m_inv->OnLineModeValue() == eolmOnLine;
    LampDirect = m_inv->OnLineModeValue() == eolmDirect;
    LampSto = m_inv->StoFunctionAssigned && HasValue(m_inv->Roles.InvStatus1) &&
              m_inv->Roles.InvStatus1->GetAS().Value == 12;
    // Announced only when it changed: the shown bar and the main window's
    // commands follow.
    TShown shown = Shown();
    if (shown != m_lastShown) {
        m_lastShown = std::move(shown);
        emit Changed();
    }
}

TMainServices& TInvControlBar::Services() const { return Op().Services(); }

// These marks carry state from one callback to the next. Clearing them makes a pending sequence
// forget its position: with ReadBeforeWrite false, for example, the next call of the write handler
// without a sender goes straight to marking and confirming.
void TInvControlBar::ClearOperationMarks() {
    ReadBeforeWrite = false;
    StopBeforeStore = false;
    SetpointSent = false;
    RunCommandSent = false;
    ReadingActualSettings = false;
    SkipSecondRead = false;
}

// --- Identification and errors ------------------------------------------------------------

void TInvControlBar::ResetShownErrors() {
    if (m_inv && m_inv->BoundCommDriver)
        m_inv->BoundCommDriver->ClearShownCommErrMsgs();
}

// Returns true when the command has to wait for the label check; the caller must then return at
// once, as the handler is called again afterwards. That second call passes nullptr, which skips
// the identification and so prevents an endless loop.
bool TInvControlBar::Identify(void (TInvControlBar::*handler)(QObject*)) {
    // Without an identification procedure the command goes on at once.
    QPointer<TInvControlBar> self(this);
    return m_inv->Reader().StartCheckLabelFirst(1, [self, handler] {
        if (self)
            (self.data()->*handler)(nullptr);
    });
}

// --- Mode buttons ---------------------------------------------------------------------------

void TInvControlBar::PressModeButton(quint8 mode) {
    if (PressedMode != mode) {
        PressedMode = mode;
        emit Changed();
        // The pressed mode keeps its own command enabled.
        QueueFollow();
    }
}

void TInvControlBar::ReapplyMode(quint8 mode) {
    // The mode before Direct comes back: no wizard waits for Direct now.
    Op().SetWizardEntersDirect(m_inv, false);
    // Pressed as by the user once the handling that asked for it is over.
    QPointer<TInvControlBar> guard(this);
    Services().QueueProc(
        nullptr,
        [guard, mode](QObject*) {
            if (!guard)
                return;
            // Any mode other than on-line falls back to off-line. The nullptr sender keeps the
            // on-line handler from identifying again, whereas the off-line handler ignores its
            // sender and may still ask about unstored parameters.
            if (mode == eolmOnLine)
                guard->btSimpleOnLineClick(nullptr);
            else
                guard->btOffLineClick(nullptr);
        },
        m_guard);
}

// The sender tells a user's click from a continuation. Shown errors are reset and the label is
// checked only for a click; the continuation goes straight to the mode request.
void TInvControlBar::btDirectOnLineClick(QObject* sender) {
    if (!m_inv)
        return;
    if (sender) {
        ResetShownErrors();
        if (Identify(&TInvControlBar::btDirectOnLineClick))
            return;
    }
    m_inv->OnLineStep = 1;
    m_inv->RequestDirectMode();
    PressModeButton(eolmDirect);
    TickStatesTwice(Op());
}

void TInvControlBar::btSimpleOnLineClick(QObject* sender) {
    if (!m_inv)
        return;
    if (sender) {
        ResetShownErrors();
        if (Identify(&TInvControlBar::btSimpleOnLineClick))
            return;
    }
    m_inv->OnLineStep = 1;
    m_inv->RequestOnLineMode(eolmOnLine);
    // Restarts the poll interval so that the first status poll follows the switch after
    // FirstPollMs rather than after whatever was left of an earlier countdown.
    PollCountdown = FirstPollMs;
    PressModeButton(eolmOnLine);
    TickStatesTwice(Op());
}

void TInvControlBar::btOffLineClick(QObject*) {
    if (!m_inv)
        return;
    ResetShownErrors();
    GoOffLine(true);
}

// With ask set, unstored parameters are dealt with first, and this may end the call without
// changing the mode; the callback then comes back with ask false. Without ask, or with nothing
// unstored, the mode is requested immediately.
void TInvControlBar::GoOffLine(bool ask) {
    if (!m_inv)
        return;
    TMainServices& main = Services();
    if (TStatesMngr* manager = Op().States())
        manager->SyncModeButtons(m_inv);
    const QList<TInvParam*> unstored = m_inv->UnstoredParams();
    if (ask && !unstored.isEmpty()) {
        QPointer<TInvControlBar> self(this);
        auto storeThenOffLine = [self](bool failed) {
            if (self)
                self->AfterStoreThenOffLine(failed);
        };
        // An inverter that is already stopped can store right away, so no question is asked. In
        // any other run state the user has to choose between stopping first, ignoring and
        // cancelling.
        if (m_inv->GetRunStateOrLast() == TRunState::Stopped) {
            StoreIntoEE(storeThenOffLine);
            return;
        }
        const int answer = AskStoreNeeded(Services(), StoreNeededText(unstored));
        if (answer == MrCancel) {
            emit Op().OffLineWaitAborted();
            return;
        }
        // Stop, then store, then off-line. StopBeforeStore keeps Idle false for the whole chain,
        // which disables the commands that depend on it. Each way out of the chain with the bar
        // still alive has to clear the mark: the failure branch below does so, and
        // AfterStoreThenOffLine does it for the rest.
        if (answer == MrAll) {
            emit Op().OffLineWaitAborted();
            StopBeforeStore = true;
            QueueFollow();
            // The stop ends asynchronously, so the services are held by a QPointer of their own:
            // the trace must not depend on the bar still existing.
            const QPointer<TMainServices> services(&Services());
            m_inv->StopRun().StartAsyncStop(true, true, [self, storeThenOffLine, services](bool failed) {
                if (services)
                    services->DebugTrace(QStringLiteral("Stop before Store done"));
                if (!self)
                    return;
                if (failed) {
                    self->StopBeforeStore = false;
                    self->QueueFollow();
                    return;
                }
                self->StoreIntoEE(storeThenOffLine);
            });
            return;
        }
        // Ignore: off-line without storing.
    }
    m_inv->OnLineStep = 1;
    // If off-line is already the requested mode, the distinct value eolmOffLineAgain is requested,
    // so a repeated click is not the same request as the one before.
    m_inv->RequestOnLineMode(m_inv->ReqOnLineMode() == eolmOffLine ? eolmOffLineAgain : eolmOffLine);
    PressModeButton(eolmOffLine);
    main.DebugTrace(QStringLiteral("Offline mode set 1"));
    TickStatesTwice(Op());
    m_inv->CommErrors().ClearAllRequests(NewExecFlow(10013), false);
    main.ShowStatusMsg(GetMLText(MLOffLineActivated));
    RefreshOnLineLook();
}

// The mark is cleared on success and on failure alike, otherwise the bar would stay busy. A failed
// store leaves the mode as it is, so the user can try again. GoOffLine is called with ask false so
// that it does not start another store.
void TInvControlBar::AfterStoreThenOffLine(bool failed) {
    StopBeforeStore = false;
    QueueFollow();
    if (failed)
        return;
    Services().ShowStatusMsg(GetMLText(mlStoreDoneGoOffLine));
    GoOffLine(false);
}

// --- Read -------------------------------------------------------------------------------------

void TInvControlBar::btReadAllUSClick(QObject* sender) {
    if (!m_inv)
        return;
    if (sender) {
        ResetShownErrors();
        // An inverter in on-line or direct mode is not identified again; only a read from off-line
        // checks the label first.
        if (!IsOnLineMode(m_inv->OnLineModeValue()) && Identify(&TInvControlBar::btReadAllUSClick))
            return;
    }
    m_inv->Reader().ConfirmAndReadAllActualSettings(eecReadAll_UserClick);
}

// --- Write ------------------------------------------------------------------------------------

void TInvControlBar::btWriteUserSettingsClick(QObject* sender) {
    TMainServices& main = Services();
    if (!m_inv) {
        main.DebugPopup(QStringLiteral("nil? 3455456"));
        return;
    }
    // A write passes through here up to three times. The click sets ReadBeforeWrite and may wait
    // for identification; the next pass clears it and starts a read; the pass after the read finds
    // it false and goes on to marking and confirming. It is set before Identify so that the pass
    // without a sender still does the read.
    if (sender) {
        ReadBeforeWrite = true;
        ResetShownErrors();
        if (Identify(&TInvControlBar::btWriteUserSettingsClick))
            return;
    }
    if (ReadBeforeWrite) {
        ReadBeforeWrite = false;
        // The write goes on once the read has ended well.
        QPointer<TInvControlBar> self(this);
        // While this callback is set, UpdateActionStates counts the bar as busy, so commands that
        // need Idle stay disabled between the read and the write. It is set before the read
        // starts, so that the read finds its follow-up in place.
        m_inv->Reader().WriteAfterRead = [self] {
            if (self)
                self->btWriteUserSettingsClick(nullptr);
        };
        m_inv->Reader().ReadAllActualSettings(NewFlow(eecReadAll_BeforeWrite));
        // The commands wait for the write that follows the read.
        QueueFollow();
        return;
    }
    TOperationContext& op = Op();
    // The read before this point runs asynchronously, and another inverter may have become the
    // active one meanwhile. The write is then dropped, so that no confirmation appears for an
    // inverter the user is not looking at.
    if (op.Owner() && op.ActiveInverter() != m_inv)
        return;
    if (!m_inv->MasterGroup)
        return;
    RWrInfoFlags info;
    QList<TInvParam*> marked;
    m_inv->Writer().MarkUSForWrite(info, std::nullopt, std::nullopt, true, marked);

    auto confirmation = std::make_shared<TWriteConfirmation>(Op());
    const int scriptStep = op.ScriptStep();
    // Script steps 110 and 111 tell the confirmation that a batch script is behind this write. The
    // step is read once here, before it is moved on further down, and the later branches use this
    // same copy.
    confirmation->Prepare(m_inv, marked, scriptStep == 110 || scriptStep == 111);
    if (info.OutOfRange) {
        // The values out of range are not written; the confirmation names them.
        QStringList outOfRange;
        // The list is rebuilt by elimination: a parameter is named if it has a user setting, is
        // writable, active and visible, was not marked for writing, differs from the inverter's
        // value and fails one of the two range checks. One that equals the inverter's value is
        // skipped, because it would not be written anyway.
        for (TInvParam* p : m_inv->Params.Params) {
            if (!p->UserSetting.Valid || !p->IsWriteableAccess() || p->Deactivated ||
                !p->Desc().Visible || marked.contains(p))
                continue;
            const RInverterValue as = p->GetPrimaryAS();
            if (as.Valid && as.Value == p->UserSetting.Value)
                continue;
            int reason = 0;
            if (!p->IsInRange(ehiOFFLineEdit, std::nullopt, reason) ||
                !p->IsInRange(ehiRange, std::nullopt, reason))
                outOfRange << p->Desc().Ident;
        }
        confirmation->Notes << QString()
                            << QStringLiteral("(Einige Parameter sind ausserhalb Bereich)");
        if (!outOfRange.isEmpty())
            confirmation->Notes << GetMLText(mlSomeParamsOR) + QStringLiteral(": ") +
                                       outOfRange.join(QStringLiteral(", "));
        confirmation->UpdateDetails();
    }
    bool cancelled = false;
    // Both sides get the label of the connected inverter, so the question can differ only in the
    // versions: the one held in the parameters against the one the reader found. Any answer but OK
    // cancels the whole write.
    if (!info.NotSupportedText.isEmpty()) {
        TCompatibilityInfo compat;
        const QString label = m_inv->Roles.Label ? m_inv->Roles.Label->GetColumnText(ehiActualValue) : QString();
        compat.ProjectLabel = label;
        compat.ConnectedLabel = label;
        compat.ProjectVersion =
            m_inv->Roles.DefVersion ? m_inv->Roles.DefVersion->GetColumnText(ehiActualValue) : QString();
        compat.ConnectedVersion = m_inv->Reader().ConnectedVersionText;
        compat.Details = info.NotSupportedText;
        cancelled = AskCompatibility(Services(), compat) != MrOK;
    }
    if (!cancelled && m_inv->StoFunctionAssigned) {
        // Each STO terminal against its function and contact type.
        struct TStoPair {
            const char* Terminal;
            qint32 Function;
            const char* Contact;
            qint32 Expected;
        };
        // Read a row as follows: if C003 has function 77, its contact type C013 is expected to be
        // 1. C021 with function 62 expects 0 in C031.
        static const TStoPair pairs[] = {
            {"C003", 77, "C013", 1}, {"C004", 78, "C014", 1}, {"C021", 62, "C031", 0}};
        QList<TInvParam*> touched;
        QStringList conflicts;
        // Collects a parameter in touched even when its value is as expected, so that a confirmed
        // conflict later excludes the terminal together with its contact type. The text gets an
        // entry only for a mismatch.
        auto add = [&](TInvParam* p, qint32 value, qint32 expected) {
            if (!touched.contains(p))
                touched << p;
            if (value != expected)
                conflicts << p->Desc().Ident + QStringLiteral(" (") + QString::number(value) +
                                 QStringLiteral("<>") + QString::number(expected) +
                                 QLatin1Char(')');
        };
        for (const TStoPair& pair : pairs) {
            TInvParam* terminal = m_inv->Params.FindByIdentifier(QLatin1String(pair.Terminal));
            TInvParam* contact = m_inv->Params.FindByIdentifier(QLatin1String(pair.Contact));
            if (!terminal || !contact || !terminal->UserSetting.Valid)
                continue;
            // With something marked, a pair is checked only if the write touches its terminal or
            // its contact type. With nothing marked, all three pairs are checked.
            if (!marked.isEmpty() && !marked.contains(terminal) && !marked.contains(contact))
                continue;
            const RInverterValue as = terminal->GetPrimaryAS();
            // The inverter has the function on this terminal, so the project must not take it
            // away. With 77 in the inverter and 18 in the project, C003 is reported as "C003
            // (18<>77)".
            if (as.Valid && as.Value == pair.Function) {
                add(terminal, terminal->UserSetting.Value, pair.Function);
                if (contact->UserSetting.Valid)
                    add(contact, contact->UserSetting.Value, pair.Expected);
            }
            // The opposite direction: the project assigns the function but the inverter has
            // something else there. With 77 in the project and 18 in the inverter, the entry again
            // reads "C003 (18<>77)".
            if (terminal->UserSetting.Value == pair.Function && as.Valid)
                add(terminal, as.Value, pair.Function);
        }
        if (!conflicts.isEmpty()) {
            const QString text =
                FormatMLText(mlWarn2_STO, {conflicts.join(QStringLiteral(", "))});
            // Any answer but Cancel lets the write go on, but without the collected parameters;
            // the other marked ones are still written.
            if (main.ShowMsgDefault(text, QString(), emdBoldCaption) == MrCancel)
                cancelled = true;
            else
                confirmation->ExcludeParams(true, touched);
        }
    }
    if (cancelled) {
        main.ShowStatusMsg(GetMLText(MLWriteUSCanceled), 1);
        // A batch script waiting for this write would wait for ever.
        if (scriptStep == 110)
            main.AbortBatchScript();
        return;
    }
    if (scriptStep == 110) {
        // A batch script waits for this write: it confirms by itself.
        op.SetScriptStep(111);
        // The delayed call holds the confirmation by shared pointer, so its list of parameters is
        // still there one second later, when this function has long returned. The OK button is
        // hidden because nobody is expected to press it.
        if (confirmation->OkEnabled) {
            confirmation->OkVisible = false;
            main.ShowStatusMsg(FormatMLText(mlScriptConfirmsWrite,
                                            {m_inv->GetDisplayName(), confirmation->Details.value(1)}),
                               1);
            QPointer<TInvControlBar> self(this);
            main.QueueProcDelayed(
                nullptr, 1000,
                [self, confirmation](QObject*) {
                    if (self)
                        self->FinishWrite(MrOK, confirmation->ToWrite(), confirmation->WriteVexo());
                },
                m_guard);
        } else {
            main.ShowStatusMsg(GetMLText(mlScriptNothingToWrite));
            // With nothing to write, no write will ever finish and wake the script, so it is told
            // to continue here.
            op.ContinueScript();
        }
        return;
    }
    const int result = AskWrite(Services(), *confirmation);
    FinishWrite(result, confirmation->ToWrite(), confirmation->WriteVexo());
}

// Three outcomes: cancelled or nothing selected, the sequence program alone, or parameters with
// the program as an optional addition. An OK without parameters and without the program is
// reported as a cancelled write.
void TInvControlBar::FinishWrite(int result, const QList<TInvParam*>& toWrite, bool writeVexo) {
    TMainServices& main = Services();
    if (result != MrOK || (toWrite.isEmpty() && !writeVexo)) {
        main.ShowStatusMsg(GetMLText(MLWriteUSCanceled), 1);
        return;
    }
    if (toWrite.isEmpty()) {
        // The sequence program alone: the owner writes it (reading the
        // label first) once this click has been handled.
        QPointer<TInvControlBar> self(this);
        main.QueueProc(
            nullptr,
            [self](QObject*) {
                if (self)
                    self->Op().WriteVexo(self->m_inv);
            },
            m_guard);
        return;
    }
    m_inv->Writer().WriteUserSettings(NewFlow(eecWriteUS_other), 0, true, true, toWrite, std::nullopt,
                             writeVexo);
}

// --- Direct mode ------------------------------------------------------------------------------

void TInvControlBar::CompareForDirectMode(bool ask) {
    if (!m_inv)
        return;
    // Cleared before anything else, so that this follow-up is not run a second time by a later
    // read.
    m_inv->Reader().DirectFollowUp = nullptr;
    RWrInfoFlags info;
    QList<TInvParam*> marked;
    m_inv->Writer().MarkUSForWrite(info, std::nullopt, std::nullopt, true, marked);
    if (marked.isEmpty()) {
        Op().ContinueWizard(m_inv);
        return;
    }
    if (!ask)
        return;
    QStringList idents;
    for (const TInvParam* p : marked)
        idents << p->Desc().Ident;
    Services().DebugTrace(QStringLiteral("Showing frmMsgConfirmDirectMode"));
    const bool wizard = Op().WizardEntersDirect(m_inv);
    const int answer = AskDirectMode(
        Services(), GetMLText(wizard ? MLDirectReadWriteWiz : MLDirectReadWrite), idents);
    // Yes takes the inverter's values over into the user settings. All goes the other way and
    // writes the marked settings to the inverter; the wizard is not continued from this branch.
    // Any other answer gives up direct mode and brings the earlier mode back.
    if (answer == MrYes) {
        m_inv->StopRun().CopyASToUS(NewFlow(eecDirectModeMovesAsToUs));
        Op().ContinueWizard(m_inv);
    } else if (answer == MrAll) {
        m_inv->Writer().WriteUserSettings(NewFlow(eecWriteUS_directModeSync), 0, false, true, marked,
                                 std::nullopt, false);
    } else {
        m_inv->ReapplyOnlineMode();
    }
}

// --- Store ------------------------------------------------------------------------------------

void TInvControlBar::btStoreClick(QObject* sender) {
    if (!m_inv)
        return;
    TMainServices& main = Services();
    if (sender) {
        ResetShownErrors();
        if (!IsOnLineMode(m_inv->OnLineModeValue()) && Identify(&TInvControlBar::btStoreClick))
            return;
    }
    // Run state 0 means that the state is not known yet. It is read first, and the handler is
    // called again without a sender, which skips the identification. State 1 lets the store go
    // ahead; any other state refuses it with a message.
    const int runState = int(m_inv->GetRunState());
    if (runState == 0) {
        main.ShowStatusMsg(GetMLText(mlRunStRefresh));
        TParamCollection* r = m_inv->NewRecept(erkRunStatusRefresh);
        m_inv->AddRunStatusParamsToRecept(r);
        QPointer<TInvControlBar> self(this);
        r->OnFinished = [self](quintptr) {
            if (self)
                self->btStoreClick(nullptr);
        };
        // OnFinished captures only the bar's QPointer, so the inverter's guard is attached to the
        // batch as well.
        r->CallbackGuard = m_guard;
        return;
    }
    if (runState != 1) {
        main.ShowStatusMsg(GetMLText(mlStoreFailDuringRun) + QStringLiteral(" (b)"), 0, 4);
        return;
    }
    StoreIntoEE(nullptr);
}

void TInvControlBar::StoreIntoEE(std::function<void(bool failed)> callback) {
    if (m_inv)
        m_inv->StopRun().StoreIntoEE(std::move(callback));
}

// --- Run and stop -----------------------------------------------------------------------------

void TInvControlBar::SwitchToOnLineNow() {
    m_inv->SetOnLineMode(eolmOnLine, eolmOnLine);
    Services().ShowStatusMsg(GetMLText(MLOnLineActivated));
    // Values from before the switch would look like current ones. Output frequency, status and the
    // D parameters that have an address are invalidated, so they count as unknown until they have
    // been read again.
    auto noValue = [](TInvParam* p) {
        if (p)
            p->InvalidateAS();
    };
    noValue(m_inv->Roles.OutputFreq);
    noValue(m_inv->Roles.InvStatus1);
    for (TInvParam* p : m_inv->Params.Params)
        if (p->Desc().Ident.startsWith(QLatin1Char('D')) && p->Address >= 0)
            noValue(p);
    RefreshOnLineLook();
    // Set numbers start at 1, so -1 matches none: the next known motor set counts as changed and
    // ShowActiveSetAndSetpoint shows its setpoint afresh.
    LastActiveSet = -1;
    m_inv->Reader().ReadAllActualSettings(NewFlow(eecReadAll_ForGoingToOnline));
    ReadingActualSettings = true;
}

// Modbus drives get the command as a dedicated batch. The others are operated through a key
// parameter, KEY_RUN or KEY_REV, to which 1 is written; if the drive has no such parameter,
// nothing is sent.
void TInvControlBar::SendRunCommand(qint32 direction) {
    if (IsModbusFamily(m_inv)) {
        m_inv->StopRun().ExecuteUSBRunStopCMDRecept(direction, false);
        RunCommandSent = true;
        return;
    }
    // The batch below takes whatever is marked for writing. Marks left over from earlier work are
    // removed first, or they would be sent along with the run command.
    m_inv->ClearWriteMarks();
    TInvParam* command = m_inv->Params.FindByIdentifier(
        direction == CommandKindRun1 ? QStringLiteral("KEY_RUN") : QStringLiteral("KEY_REV"));
    if (!command)
        return;
    command->SetASByUser(1, NewFlow(eecInvCtrlbarCMD));
    TParamCollection* r = m_inv->NewRecept(erkRunStop);
    r->KindArg = direction;
    m_inv->AddMarkedToWriteRecept(r);
}

// The handler argument is the public click method that called this one. Identify needs it to
// resume the same command afterwards with the direction intact, since its callback carries no
// direction of its own.
void TInvControlBar::RunClick(QObject* sender, qint32 direction,
                              void (TInvControlBar::*handler)(QObject*)) {
    if (!m_inv)
        return;
    if (!IsOnLineMode(m_inv->OnLineModeValue())) {
        if (sender) {
            ResetShownErrors();
            if (Identify(handler))
                return;
        }
        SwitchToOnLineNow();
        PressModeButton(eolmOnLine);
    }
    // Tested after the switch to on-line, so a run command refused by the filter still leaves the
    // inverter on-line.
    if (m_inv->ParamFilter.DisableRemoteControl) {
        Services().ShowStatusMsg(GetMLText(mlRemoteCtrlFiltered), 1, 4);
        return;
    }
    SendRunCommand(direction);
}

void TInvControlBar::btRunFwdClick(QObject* sender) {
    RunClick(sender, CommandKindRun1, &TInvControlBar::btRunFwdClick);
}

void TInvControlBar::btRunRevClick(QObject* sender) {
    RunClick(sender, CommandKindRun2, &TInvControlBar::btRunRevClick);
}

void TInvControlBar::btStopClick(QObject* sender) {
    if (!m_inv)
        return;
    if (sender) {
        ResetShownErrors();
        if (!IsOnLineMode(m_inv->OnLineModeValue()) && Identify(&TInvControlBar::btStopClick))
            return;
    }
    // Unlike the run commands, a stop does not look at the remote control filter and does not
    // switch the inverter to on-line mode.
    m_inv->StopRun().StartAsyncStop(false, false, nullptr);
}

void TInvControlBar::Execute(Enum_CBCommand command, QObject* sender) {
    switch (command) {
    case ecbDirect: btDirectOnLineClick(sender); break;
    case ecbOnLine: btSimpleOnLineClick(sender); break;
    case ecbOffLine: btOffLineClick(sender); break;
    case ecbRead: btReadAllUSClick(sender); break;
    case ecbWrite: btWriteUserSettingsClick(sender); break;
    case ecbStore: btStoreClick(sender); break;
    case ecbRunFw: btRunFwdClick(sender); break;
    case ecbRunRev: btRunRevClick(sender); break;
    case ecbStop: btStopClick(sender); break;
    case ecbCount: break;
    }
}

// --- Remote control ---------------------------------------------------------------------------

void TInvControlBar::RecomputeRemoteFlags() {
    const RInvCapabilities& caps = CapsOf(m_inv);
    const TInvParam* freq = SourceParam();
    const TInvParam* run = FindFirst(m_inv, {"AA111", "A02", "A002"});
    RemoteFreq = HasValue(freq) && freq->GetAS().Value == caps.FreqSourceCode;
    RemoteRun = HasValue(run) && run->GetAS().Value == caps.RunSourceCode;
}

void TInvControlBar::btConfigRemoteClick(QObject*) {
    if (!m_inv)
        return;
    RecomputeRemoteFlags();
    const RInvCapabilities& caps = CapsOf(m_inv);
    TInvParam* freq = SourceParam();
    TInvParam* run = FindFirst(m_inv, {"AA111", "A02", "A002"});
    TRemoteControlChoice choice;
    // A source that is already remote appears checked but disabled, and one whose parameter the
    // drive lacks is disabled too. The apply step below requires an enabled box, so it writes
    // neither of them.
    choice.Freq = {!RemoteFreq && freq, RemoteFreq};
    choice.Run = {!RemoteRun && run, RemoteRun};
    choice.FreqCaption = RemoteCaption(GetMLText(mlRemoteFreqControl), true,
                                       caps.NewNamingFlag, caps.FreqSourceCode);
    choice.RunCaption = RemoteCaption(GetMLText(mlRemoteRunControl), false, caps.NewNamingFlag,
                                      caps.RunSourceCode);
    if (AskRemoteControl(Services(), choice) != MrOK)
        return;
    QList<TInvParam*> collected;
    auto apply = [&](const TConfirmBox& box, TInvParam* p, qint32 value) {
        if (box.Enabled && box.Checked && p) {
            p->SetColumnValue(ehiOFFLineEdit, value, NewFlow(eecRemoteCtrtStuff), true, QString(), true);
            collected << p;
        }
    };
    apply(choice.Freq, freq, caps.FreqSourceCode);
    apply(choice.Run, run, caps.RunSourceCode);
    if (collected.isEmpty())
        return;
    // In direct mode the collected parameters go out at once as their own batch, after older marks
    // have been cleared. In the other modes the regular writer takes over with just this list.
    if (m_inv->OnLineModeValue() == eolmDirect) {
        m_inv->ClearWriteMarks();
        TParamCollection* r = m_inv->NewRecept(erkDirectWrite);
        for (TInvParam* p : collected)
            p->RecalcWriteUS(NewFlow(eecWriteUSForRemoteCtrlSettings));
        m_inv->AddMarkedToWriteRecept(r);
    } else {
        m_inv->Writer().WriteUserSettings(NewFlow(eecWriteUS_other), 0, true, true, collected,
                                 std::nullopt, false);
    }
}

// --- Setpoint ---------------------------------------------------------------------------------

TInvParam* TInvControlBar::SetpointParam() const {
    if (!m_inv)
        return nullptr;
    if (IsModbusFamily(m_inv))
        return m_inv->Params.FindByIdentifier(QStringLiteral("INV_Freq_F001"));
    int set = 0;
    bool known = false;
    // A known set selects its own parameter, set 2 for instance A020[1]. A known set outside 1 to
    // 5 gives no setpoint at all rather than a wrong one, while an unknown set falls back to the
    // first.
    if (m_inv->GetActiveMotorSet(set, known) && known) {
        if (set < 1 || set > 5)
            return nullptr;
        return m_inv->Roles.A020[set - 1];
    }
    return m_inv->Roles.A020[0];
}

TInvParam* TInvControlBar::SourceParam() const {
    if (!m_inv)
        return nullptr;
    if (CapsOf(m_inv).NewNamingFlag)
        return m_inv->Params.FindByIdentifier(QStringLiteral("AA101"));
    return FindFirst(m_inv, {"A01", "A001"});
}

qint32 TInvControlBar::ParseSetpoint(bool& ok) const {
    const TInvParam* p = SetpointParam();
    const int magnifier = p ? std::max(1, p->DisplayMagnification) : 1;
    ok = false;
    bool parsed = false;
    const double value = QString(SetpointText).replace(QLatin1Char(','), QLatin1Char('.'))
                             .trimmed()
                             .toDouble(&parsed);
    // The limit of 2e9 lies below the largest 32-bit integer, 2147483647, so the conversion cannot
    // overflow. Bad text leaves ok false and returns the last setpoint, which callers may use
    // without testing ok.
    if (!parsed || !std::isfinite(value) || std::abs(value * magnifier) > 2e9)
        return LastSetpoint;
    ok = true;
    return qint32(std::llround(value * magnifier));
}

// A missing limit does not restrict. With a lower limit of 50, a value of 20 becomes 50, and 0
// becomes 50 as well unless allowZero is set, in which case 0 stays 0.
qint32 TInvControlBar::ClampToRange(qint32 value, bool allowZero) const {
    const TInvParam* p = SetpointParam();
    if (!p)
        return value;
    if (p->RangeHigh.Valid && value > p->RangeHigh.Value)
        value = p->RangeHigh.Value;
    if (p->RangeLow.Valid && value < p->RangeLow.Value && !(allowZero && value == 0))
        value = p->RangeLow.Value;
    return value;
}

// Also records the value as LastSetpoint, the fallback that ParseSetpoint returns when the text is
// later edited into something unreadable.
void TInvControlBar::ShowSetpoint(qint32 value) {
    const TInvParam* p = SetpointParam();
    const int magnifier = p ? std::max(1, p->DisplayMagnification) : 1;
    LastSetpoint = value;
    SetpointText = MagnifiedIntToStr(value, magnifier);
    emit Changed();
}

void TInvControlBar::udSetFreqClick(bool up) {
    if (!m_inv || !HasValue(m_inv->Roles.OutputFreq) || m_inv->OnLineModeValue() == eolmOffLine ||
        !SetFreqEnabled)
        return;
    TInvParam* source = SourceParam();
    // A setpoint sent from here has no effect while the drive takes its frequency from another
    // source, so a known other source is reported. An unread source does not block the click.
    if (HasValue(source) && source->GetAS().Value != CapsOf(m_inv).FreqSourceCode) {
        Services().ShowStatusMsg(FormatMLText(mlA01NotSuitable, {source->Desc().Ident}), 0, 4);
        return;
    }
    const TInvParam* p = SetpointParam();
    if (!p)
        return;
    bool ok = false;
    qint32 value = ParseSetpoint(ok);
    const qint32 m = std::max(1, p->DisplayMagnification);
    const int stepSetting = Op().FrequencyStep();
    if (up) {
        // The room is tested for one displayed unit, but the step can be larger, so the clamp
        // below is still needed. With magnification 100, upper limit 5000 and step 5, a value of
        // 4800 passes the test, becomes 5300 and is clamped to 5000.
        if (!p->RangeHigh.Valid || p->RangeHigh.Value >= value + m)
            value += stepSetting * m;
    } else if (!p->RangeLow.Valid || value - m >= p->RangeLow.Value) {
        value -= stepSetting * m;
    }
    ShowSetpoint(ClampToRange(value, false));
    // Each click restarts the delay, so a quick series of clicks sends only the value reached at
    // the end. Tick does the sending.
    SendCountdown = SetpointSendDelayMs;
}

void TInvControlBar::SetpointEdited(const QString& text) { SetpointText = text; }

void TInvControlBar::ClampSetpoint() {
    const TInvParam* p = SetpointParam();
    if (!m_inv || !p || m_inv->OnLineModeValue() == eolmOffLine || !SetFreqEnabled ||
        !Op().ProjectOpen())
        return;
    bool ok = false;
    const qint32 value = ParseSetpoint(ok);
    // Zero below the lower limit is accepted here if the parameter's definition names 0 as an
    // additional value outside its range.
    ShowSetpoint(ClampToRange(value, p->Desc().RangeAddOnValue.Valid &&
                                         p->Desc().RangeAddOnValue.Value == 0));
}

void TInvControlBar::SendSetpoint() {
    TInvParam* p = SetpointParam();
    if (!m_inv || !p || !HasValue(m_inv->Roles.OutputFreq) ||
        m_inv->OnLineModeValue() == eolmOffLine || !SetFreqEnabled)
        return;
    // The text is read again at the moment of sending, so an edit made during the delay counts.
    // The clamped result is shown before it is written, which keeps display and drive in step.
    bool ok = false;
    const qint32 value = ClampToRange(ParseSetpoint(ok), false);
    ShowSetpoint(value);
    // As with the run command, older write marks are cleared so that the batch carries the
    // setpoint alone.
    m_inv->ClearWriteMarks();
    p->SetColumnValue(ehiOFFLineEdit, value, NewFlow(eecRemoteCtrtStuff), true, QString(), true);
    p->RecalcWriteUS(NewFlow(eecWriteUSRemoteCtrlVal));
    TParamCollection* r = m_inv->NewRecept(erkSetFrequency);
    m_inv->AddMarkedToWriteRecept(r);
    SetpointSent = true;
    Services().ShowStatusMsg(FormatMLText(MLWriteSingleUSStarted, {p->Desc().Ident}));
}

void TInvControlBar::ShowActiveSetAndSetpoint() {
    int set = 0;
    bool known = false;
    if (m_inv->GetActiveMotorSet(set, known) && known)
        ActiveSetText = FormatMLText(mlActiveInvSet, {QString::number(set)});
    // The text is overwritten only when the active set changed or a refresh was asked for. Doing
    // it on each poll would replace what the user is typing.
    if ((known && set != LastActiveSet) || SetpointRefresh) {
        SetpointRefresh = false;
        const TInvParam* p = SetpointParam();
        if (HasValue(p)) {
            // Recorded only once the new set's setpoint has a value. Until then the set still
            // counts as changed, and the next poll tries again.
            LastActiveSet = known ? set : LastActiveSet;
            if (SetFreqEnabled)
                ShowSetpoint(p->GetAS().Value);
            else
                SetpointText.clear();
        }
    }
}

// --- Periodic work ----------------------------------------------------------------------------

void TInvControlBar::Tick(qint32 elapsedMs) {
    if (!m_inv || !m_guard.Alive())
        return;
    // The mode is tested first, so the poll countdown stands still while the inverter is off-line.
    if (IsOnLineMode(m_inv->OnLineModeValue()) && CountdownStep(PollCountdown, elapsedMs)) {
        // This interval applies if no answer comes; an answered poll replaces it with
        // PollAfterReplyMs. Setting it before the batch is created means that a lost reply cannot
        // end the polling.
        PollCountdown = PollRetryMs;
        QList<TInvParam*> poll;
        for (TInvParam* p : {m_inv->Roles.InvStatus1, m_inv->Roles.OutputFreq,
                             m_inv->Roles.RunDirection, m_inv->Roles.InputTerminals,
                             m_inv->Roles.OutputTerminals, m_inv->Roles.MotorSet, SetpointParam()})
            if (p && !poll.contains(p))
                poll << p;
        if (!poll.isEmpty())
            m_inv->CreateRecept(erkStatusPoll, poll);
    }
    // Zero means that no setpoint is waiting. Testing for it first keeps an idle countdown from
    // triggering a send.
    if (SendCountdown > 0 && CountdownStep(SendCountdown, elapsedMs)) {
        QPointer<TInvControlBar> self(this);
        Services().QueueProc(
            nullptr,
            [self](QObject*) {
                if (self)
                    self->SendSetpoint();
            },
            m_guard);
    }
}

// A snapshot by value of what the bar displays, compared by Follow with the previous one. A new
// display field has to be added here as well, or a change in it alone would not be announced by
// Follow.
TInvControlBar::TShown TInvControlBar::Shown() const {
    TShown s;
    s.PressedMode = PressedMode;
    s.Idle = Idle;
    std::copy(std::begin(Enabled), std::end(Enabled), s.Enabled.begin());
    s.Flags = {RemoteGroupEnabled, ConfigRemoteEnabled, SetFreqEnabled, RemoteRun, RemoteFreq,
               LampStoreNeeded, LampAppgNeeded, LampOnLine, LampDirect, LampSto, LampTrip,
               TripDisabled, OnLineLook, ActiveSetEnabled, FrequencyValid, InputRowEnabled,
               OutputRowEnabled};
    s.Texts = {RunStateText, ActiveSetText, SetpointText};
    s.Frequency = Frequency;
    for (const auto* row : {&InputLamps, &OutputLamps})
        for (const TLeddat& lamp : *row)
            s.Lamps.emplace_back(lamp.State, lamp.Label);
    return s;
}

// Combines the direction value with the run state from the status and marks disagreement in
// brackets. Direction forward with run state 0 gives the forward text and "(...st)"; direction 0
// with run state 2 and status 5 gives the stop text and "(<>5st)"; an unknown direction 7 gives
// "?(7d)".
QString TInvControlBar::RunStateFor(std::optional<qint32> direction, int runState,
                                    bool stopFromStatus, qint32 status, qint32 fwValue,
                                    qint32 rvValue) {
    if (!direction)
        return QStringLiteral("--");
    const qint32 d = *direction;
    // A stop reported by the status wins over the direction. A direction of 1 at that moment is
    // shown as the stop text followed by "(<>1d)".
    if (stopFromStatus && runState == 1) {
        QString text = GetMLText(mlD03STOP);
        if (d != 0)
            text += QStringLiteral("(<>") + QString::number(d) + QStringLiteral("d)");
        return text;
    }
    QString text;
    int expected = 0;
    if (d == 0) {
        text = GetMLText(mlD03STOP);
        expected = 1;
    } else if (d == fwValue) {
        text = GetMLText(mlD03FW);
        expected = 2;
    } else if (d == rvValue) {
        text = GetMLText(mlD03RV);
        expected = 2;
    } else {
        return QStringLiteral("?(") + QString::number(d) + QStringLiteral("d)");
    }
    if (stopFromStatus && runState != expected)
        text += runState == 0 ? QStringLiteral("(...st)")
                              : QStringLiteral("(<>") + QString::number(status) +
                                    QStringLiteral("st)");
    return text;
}

void TInvControlBar::NotifyCommReceptAccomplished(TParamCollection* recept) {
    if (!m_inv)
        return;
    PollCountdown = PollAfterReplyMs;
    ShowActiveSetAndSetpoint();
    const RInvCapabilities& caps = CapsOf(m_inv);
    for (TInvParam* p : recept->Params) {
        if (p == m_inv->Roles.InvStatus1) {
            bool trip = false;
            // Without a fresh status the lamp keeps its last state instead of going dark.
            if (m_inv->IsParamToEvalInvTripFresh(trip, false))
                LampTrip = trip;
        } else if (p == m_inv->Roles.RunDirection) {
            const RInverterValue d = p->GetAS();
            const TInvParam* status = m_inv->Roles.InvStatus1;
            RunStateText = RunStateFor(d.Valid ? std::optional<qint32>(d.Value) : std::nullopt,
                                       int(m_inv->GetRunState()), m_inv->StatusShowsStop,
                                       HasValue(status) ? status->GetAS().Value : 0,
                                       caps.ForwardCode, caps.ReverseCode);
        } else if (p == m_inv->Roles.OutputFreq && HasValue(p)) {
            FrequencyValid = true;
            Frequency = double(p->GetAS().Value) / std::max(1, p->DisplayMagnification);
        }
    }
    ShowTerminalStates();
    emit Changed();
}

// Inverters reached through a remote node are left out on both sides. Modbus drives collide when
// they share an address, the others when they share a COM port; a Modbus drive is never compared
// with one of the other kind. Auxiliary and off-line inverters do not count.
bool TInvControlBar::PortConflict() const {
    if (!m_inv->RemoteNodeName.isEmpty())
        return false;
    const bool modbus = IsModbusFamily(m_inv);
    for (TInverter* other : Op().Inverters()) {
        if (other == m_inv || other->Auxiliary || other->OnLineModeValue() == eolmOffLine ||
            !other->RemoteNodeName.isEmpty() || IsModbusFamily(other) != modbus)
            continue;
        if (modbus ? other->GetModbusAddress() == m_inv->GetModbusAddress()
                   : other->GetComPortNumber() == m_inv->GetComPortNumber())
            return true;
    }
    return false;
}

// Gives the reason for a disabled command, and an empty text for an enabled one. The general
// causes are tested first, so the switch below only has to name what is left: for Read the editing
// filter, for Write direct mode.
QString TInvControlBar::BlockedReason(Enum_CBCommand command) const {
    if (command >= ecbCount || Enabled[command])
        return {};
    const QString name = m_inv ? m_inv->GetCaption() : QString();
    if (!m_inv || !Op().Contains(m_inv))
        return GetMLText(mlCtrlBlockNoInverter);
    if (!Idle)
        return FormatMLText(mlCtrlBlockBusy, {name});
    if (PortConflict())
        return FormatMLText(mlCtrlBlockSamePort,
                            {GetMLText(IsModbusFamily(m_inv) ? mlCtrlBlockModbusAddress : mlCtrlBlockPort)});
    switch (command) {
    case ecbRead:
        return FormatMLText(mlCtrlBlockNoEditing, {name});
    case ecbWrite:
        return GetMLText(mlCtrlBlockDirectWrite);
    case ecbRunFw:
    case ecbRunRev:
    case ecbStop:
        if (m_inv->OnLineModeValue() == eolmOffLine)
            return FormatMLText(mlCtrlBlockOffLine, {name});
        if (m_inv->ParamFilter.DisableRemoteControl)
            return FormatMLText(mlCtrlBlockNoRemote, {name});
        return FormatMLText(mlCtrlBlockNotRunSource, {name});
    default:
        return {};
    }
}

void TInvControlBar::UpdateActionStates() {
    TOperationContext& op = Op();
    if (!m_inv || !op.Contains(m_inv)) {
        Idle = false;
        std::fill(std::begin(Enabled), std::end(Enabled), false);
        return;
    }
    // Idle covers more than running batches: a write waiting for its read, a stop before a store,
    // an unfinished write algorithm and a requested mode that has not been reached all count as
    // busy.
    Idle = !m_inv->HasReceptOfKinds(BusyKinds) && !m_inv->IsBusy() && !m_inv->Reader().WriteAfterRead &&
           !StopBeforeStore && m_inv->Writer().WriteAlgoStep() == 0 &&
           m_inv->ReqOnLineMode() == m_inv->OnLineModeValue();
    const bool conflict = PortConflict();
    // Off-line stays available while the bar is busy or its port is shared, so there is a way out
    // of both.
    const bool offLineEnabled = true;
    const bool onLine = offLineEnabled && Idle && !conflict;
    Enabled[ecbOffLine] = offLineEnabled;
    Enabled[ecbOnLine] = onLine;
    Enabled[ecbDirect] = onLine;
    Enabled[ecbStore] = onLine;
    Enabled[ecbRead] = onLine && offLineEnabled && !m_inv->ParamFilter.DisableEditing;
    Enabled[ecbWrite] = onLine && m_inv->OnLineModeValue() != eolmDirect;
    Enabled[ecbDirect] = Enabled[ecbDirect] || PressedMode == eolmDirect;
    Enabled[ecbOnLine] = Enabled[ecbOnLine] || PressedMode == eolmOnLine;
    RecomputeRemoteFlags();
    const bool on = onLine && m_inv->OnLineModeValue() != eolmOffLine;
    if (!IsModbusFamily(m_inv)) {
        Enabled[ecbStop] = on;
    } else {
        // A Modbus drive accepts Stop only while the run source is remote, except during a fresh
        // trip, when Stop is offered regardless of the source. The other drives need nothing
        // beyond being on-line, idle and free of conflict.
        bool trip = false;
        if (CapsOf(m_inv).TripStatusFlag && m_inv->IsParamToEvalInvTripFresh(trip, false) && trip)
            Enabled[ecbStop] = on;
        else
            Enabled[ecbStop] = on && RemoteRun;
    }
    const bool remoteAllowed = !m_inv->ParamFilter.DisableRemoteControl;
    // Run depends on Stop being enabled, so a drive cannot be started from here while the command
    // that stops it is unavailable.
    Enabled[ecbRunFw] = RemoteRun && Enabled[ecbStop] && remoteAllowed;
    Enabled[ecbRunRev] = Enabled[ecbRunFw];
    RemoteGroupEnabled = on && remoteAllowed;
    ConfigRemoteEnabled = on && remoteAllowed && !(RemoteFreq && RemoteRun);
    const bool setFreq = RemoteFreq && on && remoteAllowed;
    // Acts on the change only. Gaining the setpoint control asks for a refresh from the drive's
    // value at the next poll; losing it clears the text. Without the comparison, each update would
    // wipe or reload the field.
    if (setFreq != SetFreqEnabled) {
        SetFreqEnabled = setFreq;
        if (setFreq)
            SetpointRefresh = true;
        else
            SetpointText.clear();
    }
    // Worked out for a caller between follows: the next follow announces it.
    if (Idle != m_idleBefore) {
        m_idleBefore = Idle;
        QueueFollow();
    }
}

QString TInvControlBar::TerminalLabel(const QString& text) {
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // Takes the short name before the colon if it has two to four characters: "FW: Forward" gives
    // "FW". With the colon elsewhere, or missing, the whole text is kept.
    if (colon >= 2 && colon <= 4)
        return text.left(colon);
    return text;
}

void TInvControlBar::CreateTerminalLeds() {
    // The lamps are built once; a filled input row means that this has been done, so callers may
    // call it freely before using the rows.
    if (!m_inv || !InputLamps.empty())
        return;
    const RInvCapabilities& caps = CapsOf(m_inv);
    const bool newest = m_inv->InvClass() == 31;
    // Class 31 gets as many lamps as it has terminals. The other classes get fixed rows of 9 and
    // 6, in which the places beyond the drive's own terminals stay without parameters and so
    // without a label.
    const int inputs = newest ? caps.InputCount : 9;
    const int outputs = newest ? caps.OutputCount : 6;
    auto find = [this](const QString& ident) { return m_inv->Params.FindByIdentifier(ident); };
    auto twoDigits = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    for (int i = 1; i <= inputs; ++i) {
        TLeddat lamp;
        if (i <= caps.InputCount) {
            // Input 3 has its function in CA-03 and its contact type in CA-23 under the new
            // naming, or in C003 and C013 under the old one.
            lamp.Function = find(caps.NewNamingFlag ? QStringLiteral("CA-") + twoDigits(i)
                                                    : QStringLiteral("C00") + QString::number(i));
            lamp.Contact = find(caps.NewNamingFlag ? QStringLiteral("CA-") + twoDigits(i + 20)
                                                   : QStringLiteral("C01") + QString::number(i));
        }
        InputLamps.push_back(lamp);
    }
    for (int j = 1; j <= outputs; ++j) {
        TLeddat lamp;
        int number = 0;
        // Relays follow the outputs in the row but have numbers of their own. With 2 outputs and
        // relay code 6, the third lamp gets 3 - 2 + 6 - 1 = 6, which is C026 in the old naming.
        // Places after the last relay keep 0 and get no parameter.
        if (j <= caps.OutputCount)
            number = j;
        else if (j - caps.OutputCount <= caps.RelayCount)
            number = j - caps.OutputCount + caps.RelayCode - 1;
        if (number > 0)
            lamp.Function = find(caps.NewNamingFlag ? QStringLiteral("CC-") + twoDigits(number)
                                                    : QStringLiteral("C02") + QString::number(number));
        OutputLamps.push_back(lamp);
    }
}

void TInvControlBar::ShowTerminalStates() {
    if (!m_inv)
        return;
    CreateTerminalLeds();
    const RInvCapabilities& caps = CapsOf(m_inv);
    auto label = [&caps](TLeddat& lamp, int number, bool input) {
        if (input && caps.SpecialInput && number == caps.SpecialInput)
            lamp.Label = QStringLiteral("FW");
        else if (lamp.Function && lamp.Function->GetAS().Valid)
            lamp.Label = TerminalLabel(lamp.Function->ValueToText(false, lamp.Function->GetAS(),
                                                                  ehiActualValue));
    };
    auto row = [&](std::vector<TLeddat>& lamps, TInvParam* monitor, int limit, bool input) {
        // A stale or unread monitor makes the whole row unknown, state 0, instead of showing old
        // terminal levels. The labels are still updated, as they come from other parameters.
        const bool fresh = monitor && m_inv->IsParamFresh(monitor, false) && monitor->GetAS().Valid;
        for (size_t i = 0; i < lamps.size(); ++i) {
            TLeddat& lamp = lamps[i];
            label(lamp, int(i) + 1, input);
            if (!fresh) {
                lamp.State = 0;
                continue;
            }
            // Bit i belongs to lamp i, so a monitor value of 5 lights the first and third. Places
            // at or beyond the limit are never read from the value.
            bool lit = int(i) < limit && (monitor->GetAS().Value >> i) & 1;
            if (input && lamp.Contact && lamp.Contact->GetAS().Valid && lamp.Contact->GetAS().Value == 1)
                lit = !lit; // normally closed
            lamp.State = lit ? 2 : 1;
        }
        return fresh;
    };
    InputRowEnabled = row(InputLamps, m_inv->Roles.InputTerminals, InputLimit, true);
    OutputRowEnabled = row(OutputLamps, m_inv->Roles.OutputTerminals, OutputLimit, false);
}

void TInvControlBar::RefreshOnLineLook() {
    if (!m_inv)
        return;
    CreateTerminalLeds();
    auto limit = [](const TInvParam* monitor, size_t lamps) {
        if (!monitor)
            return int(lamps);
        // The number of usable bits comes from the monitor's upper range: 255 gives log2 of about
        // 7.99, plus 1 and truncated 8. A missing or non-positive range counts as 1023, which
        // gives 10. Without a monitor the length of the row is used.
        qint32 u = monitor->Desc().IdfRangeHigh.Valid ? monitor->Desc().IdfRangeHigh.Value : 0;
        if (u <= 0)
            u = 1023;
        return int(std::log2(double(u)) + 1);
    };
    InputLimit = limit(m_inv->Roles.InputTerminals, InputLamps.size());
    OutputLimit = limit(m_inv->Roles.OutputTerminals, OutputLamps.size());
    const bool on = IsOnLineMode(m_inv->OnLineModeValue());
    OnLineLook = on;
    // Follow reads this flag to see whether the off-line look has already been applied.
    TripDisabled = !on;
    // The last run state and frequency are no longer current once the inverter is off-line, so
    // they are withdrawn. On the way to on-line they stay until a poll answer replaces them.
    if (!on) {
        RunStateText = QStringLiteral("--");
        FrequencyValid = false;
    }
    int set = 0;
    bool known = false;
    ActiveSetText = FormatMLText(mlActiveInvSet, {QStringLiteral("--")});
    ActiveSetEnabled = on && m_inv->GetActiveMotorSet(set, known) && known;
    emit Changed();
}
