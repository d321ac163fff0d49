// Drive commands of an inverter: the asynchronous stop procedure, run, stop
// and trip reset over USB with their verification and one automatic repeat,
// the store into the drive's EEPROM with the follow-up APPG command, and the
// copy of the actual settings into the user settings.

#include "inverter/InverterStopRun.h"

#include "inverter/Inverter.h"

#include "common/Common.h"
#include "common/MLConst.h"
#include "common/QvError.h"
#include "drivemodel/InvParam.h"
#include "common/MainServices.h"
#include "views/VisualGroup.h"

#include <QHash>

#include <exception>
#include <memory>

namespace {

// How long a value read from the drive counts as current for the stop checks.
constexpr quint32 StopProgressMs = 4000;

// INV_STATUS1 while the drive is in trip.
constexpr qint32 TripStatus = 10;

// Whether a failed store was reported to the callback of a store batch, by
// batch id. The APPG write that finishes a store takes the entry over.
QHash<qint32, std::shared_ptr<bool>>& StoreFailures() {
    static QHash<qint32, std::shared_ptr<bool>> failures;
    // The map is created on the first call and shared by the stop-run objects of all inverters.
    // Batch ids can serve as keys because they come from one counter for the whole process.
    return failures;
}

} // namespace

// --- Stop procedure --------------------------------------------------------------------

void TInverterStopRun::StartAsyncStop(bool interactive, bool waitForStop,
                               TAsync_InvStop::TCallback callback) {
    // StopRequests owns the request, which is put on the list before it is processed. The first
    // step may already finish it, so the callback can run before this method returns, and the raw
    // pointer must not be used after ProcessAsyncStop.
    auto request = std::make_unique<TAsync_InvStop>(interactive, waitForStop, std::move(callback));
    request->Id = ++NextStopId;
    TAsync_InvStop* s = request.get();
    StopRequests.push_back(std::move(request));
    ProcessAsyncStop(s);
}

// Deferred callbacks hold the request's id rather than its pointer, because the request may have
// been finished and destroyed by the time they run. nullptr then means that there is nothing left
// to continue.
TAsync_InvStop* TInverterStopRun::FindStopRequest(qint32 id) const {
    for (const auto& r : StopRequests)
        if (r->Id == id)
            return r.get();
    return nullptr;
}

// Ends a request exactly once and tells its caller the result. The request is destroyed in here,
// so every caller in this file returns without touching it again.
void TInverterStopRun::FinishStop(TAsync_InvStop* request, bool failed) {
    if (!request || request->Finished)
        return;
    request->Finished = true;
    request->WaitingRecept = 0;
    // The callback and the id are copied out because erase_if destroys the request they live in.
    // The callback runs last, when the list no longer holds the request, so it may start a new
    // stop itself.
    const TAsync_InvStop::TCallback callback = request->Callback;
    const qint32 id = request->Id;
    std::erase_if(StopRequests, [id](const auto& r) { return r->Id == id; });
    if (callback)
        callback(failed);
}

// Parks the request until a read batch has ended; ProcessAsyncStop then goes on at the given
// state. The batch id in WaitingRecept ties the two together, so that a late callback of an
// earlier batch cannot move a request that already waits for another one.
void TInverterStopRun::ResumeStop(TAsync_InvStop* request, Enum_ReceptKind kind,
                           const QList<TInvParam*>& params, qint32 state) {
    request->StopState = state;
    TParamCollection* recept = m_inv.CreateRecept(kind, params);
    const qint32 id = request->Id;
    const qint32 receptId = recept->ReceptId;
    request->WaitingRecept = receptId;
    recept->CallbackGuard = m_inv.CallGuard();
    recept->OnSuccess = [this, id, receptId](quintptr) {
        TAsync_InvStop* s = FindStopRequest(id);
        if (!s || s->WaitingRecept != receptId)
            return;
        // Cleared before the processing goes on: the deferred failure check of this batch then
        // finds either 0 or the id of a newer batch, and leaves the request alone.
        s->WaitingRecept = 0;
        ProcessAsyncStop(s);
    };
    // OnFinished runs before OnSuccess; a request still waiting for this
    // batch once both have had their turn lost it to a failure.
    recept->OnFinished = [this, id, receptId](quintptr) {
        m_inv.Context().Services().QueueProc(
            nullptr,
            [this, id, receptId](QObject*) {
                TAsync_InvStop* s = FindStopRequest(id);
                if (s && s->WaitingRecept == receptId)
                    FinishStop(s, true);
            },
            m_inv.CallGuard());
    };
}

// Queues the stop and returns at once; the drive gets it when the batch is served. Only the
// ModbusUsb classes tell a trip reset from a stop, the others write KEY_STOP in both cases.
void TInverterStopRun::SendStopCommand(bool tripReset) {
    if (InvClassRowOf(m_inv.InvClass()).ModbusUsb) {
        ExecuteUSBRunStopCMDRecept(CommandKindStop, tripReset);
        return;
    }
    m_inv.ClearWriteMarks();
    if (TInvParam* keyStop = m_inv.Params.FindByIdentifier(QStringLiteral("KEY_STOP")))
        keyStop->SetASByUser(1, NewFlow(eecInvCtrlbarCMD));
    TParamCollection* recept = m_inv.NewRecept(erkRunStop);
    // RunStopReceptDone hands this kind on to the verification batch, which reports and repeats
    // run commands but leaves a stop alone.
    recept->KindArg = CommandKindStop;
    m_inv.Writer().AddMarkedToWriteRecept(recept, false);
}

// One step of the stop's state machine, entered again after each batch the request waited for.
// State 0 checks whether the PC can stop the drive, 10 continues after the run status was read,
// and 20 waits for the standstill. The blocks below follow each other without else, so one call
// can pass from state 0 straight to 20. Each path ends in FinishStop or in ResumeStop.
void TInverterStopRun::ProcessAsyncStop(TAsync_InvStop* s) {
    if (!s || s->Finished)
        return;
    TMainServices& main = m_inv.Context().Services();
    // Whatever goes wrong, the caller hears of it: a write algorithm or a
    // script waiting for the stop is never left waiting.
    try {
        TInvParam* source = m_inv.Roles.RunSource;
        TInvParam* status = m_inv.Roles.InvStatus1;
        if (s->StopState == 0 && m_inv.Caps().StopRefreshFlag) {
            if (!source) {
                main.ShowErrorBox(QStringLiteral("Internal error 442562"));
                FinishStop(s, true);
                return;
            }
            // One refresh: a value the drive does not send is not asked for again.
            if (!s->Refreshed &&
                (!m_inv.IsParamFresh(source, false) || (status && !m_inv.IsParamFresh(status, false)))) {
                // The batch resumes at state 0, so this same check runs again. Without the flag, a
                // value that stays stale would make the request read for ever.
                s->Refreshed = true;
                main.DebugTrace(QStringLiteral("Refreshing A002"));
                QList<TInvParam*> params{source};
                AddParamOnce(status, params);
                ResumeStop(s, erkReRead, params, 0);
                return;
            }
            const RInverterValue st = status ? status->GetAS() : RInverterValue();
            // A drive in trip is reset whatever its run source is, so the A002 comparison is left
            // out and PCCanStop keeps its value.
            if (m_inv.Caps().TripStatusFlag && st.Valid && st.Value == TripStatus) {
                s->TripReset = true;
            } else {
                // The stop command can only work while the run source parameter holds the code
                // this inverter class expects. With 0 passed as the default, a missing value
                // counts as unsuitable unless the expected code is 0 itself.
                s->RequiredA002 = m_inv.Caps().RunSourceCode;
                s->CurrentA002 = ParamASIntDef(source, 0);
                if (s->RequiredA002 != s->CurrentA002) {
                    main.ShowStatusMsg(QStringLiteral("A002 not suitable"));
                    s->PCCanStop = false;
                }
            }
        }
        if ((s->StopState == 0 || s->StopState == 10) && !s->PCCanStop && s->Interactive) {
            const TRunState runState = m_inv.GetRunState();
            // The status is read only once: in state 10 a run state that is still unknown takes
            // the else branch below and is treated as running, so the user is asked to stop the
            // drive.
            if (runState == TRunState::Unknown && s->StopState == 0) {
                main.ShowStatusMsg(GetMLText(mlRunStRefresh) + QStringLiteral(" (b)"));
                ResumeStop(s, erkRunStatusRefresh, m_inv.RunStatusParams, 10);
                return;
            }
            if (runState == TRunState::Stopped) {
                s->MustStop = false;
                main.ShowStatusMsg(QStringLiteral("Inverter is already stopped"));
            } else {
                main.ShowStatusMsg(QStringLiteral("Inverter is running"));
            }
        }
        if (s->StopState == 0 || s->StopState == 10) {
            if (s->PCCanStop) {
                // Uses up the automatic repeat, so that the verification of an earlier run command
                // cannot start the drive again after this stop.
                if (InvClassRowOf(m_inv.InvClass()).ModbusUsb)
                    RepeatRunCountdown = 0;
                SendStopCommand(s->TripReset);
                main.ShowStatusMsg(GetMLText(mlStopingProgress), 1);
                if (!s->WaitForStop) {
                    // Success here means only that the command was queued, not that the drive
                    // stands still.
                    FinishStop(s, false);
                    return;
                }
                s->StopState = 20;
                s->WaitStarted = false;
            } else if (!s->MustStop) {
                main.DebugTrace(QStringLiteral("Inverter cant't be stopped but that's not even "
                                               "needed since it is not even started"));
                FinishStop(s, false);
                return;
            } else if (s->Interactive) {
                main.NormalCursor = true;
                const int answer =
                    main.ShowMsgDefault(GetMLText(mlStopManualy), QString(), emdStopInverter);
                // Confirming without WaitForStop ends the request as a success on the user's word;
                // any other answer is a failure. Only a confirmed request that waits goes on to
                // state 20, where the drive's own values decide.
                if (answer != IDOK || !s->WaitForStop) {
                    FinishStop(s, answer != IDOK);
                    return;
                }
                s->StopState = 20;
                s->WaitStarted = false;
            } else {
                main.ShowStatusMsg(FormatMLText(mlSTOPNotPossible,
                                                {m_inv.GetDisplayName(), ParamIdentOrDash(source),
                                                 s->RequiredA002, s->CurrentA002}),
                                   1, 2);
                FinishStop(s, true);
                return;
            }
        }
        if (s->StopState == 20) {
            // The throw ends in the handler below, which shows the text and finishes the request
            // as failed.
            if (!m_inv.Roles.RunDirection || !m_inv.Roles.OutputFreq)
                throw EQvError(QStringLiteral("Stop Inverter Error"));
            if (m_inv.GetRunState() == TRunState::Stopped) {
                FinishStop(s, false);
                return;
            }
            const quint32 now = m_inv.Clock().TickCount();
            // Done on the first pass only. Later passes come back through ResumeStop with state 20
            // and must keep the starting values, otherwise the time limit would never run out.
            if (!s->WaitStarted) {
                s->WaitStarted = true;
                s->LastCheckTick = now;
                s->LastFrequency = s->FirstFrequency = ParamASInt(m_inv.Roles.OutputFreq);
            }
            // There is no limit on the whole stop, only on progress: the frequency must be lower
            // at each check, more than 4000 ms apart. For example, 5000 then 3000 goes on waiting,
            // but 3000 again at the next check counts as a failed stop, and so does any rise.
            if (ElapsedTicks(now, s->LastCheckTick) > StopProgressMs) {
                const qint32 frequency = ParamASInt(m_inv.Roles.OutputFreq);
                if (frequency >= s->LastFrequency) {
                    main.ShowStatusMsg(GetMLText(mlWriteStoppingFailed), 1, 2);
                    FinishStop(s, true);
                    return;
                }
                s->LastFrequency = frequency;
                s->LastCheckTick = now;
            }
            QList<TInvParam*> params;
            for (TInvParam* p : {m_inv.Roles.RunDirection, m_inv.Roles.InvStatus1, m_inv.Roles.OutputFreq})
                AddParamOnce(p, params);
            // This closes the waiting loop: each successful read enters state 20 again, and a
            // failed one ends the request through OnFinished.
            ResumeStop(s, erkRunStatusRefresh, params, 20);
        }
    } catch (const std::exception& e) {
        main.ShowStatusMsg(QString::fromUtf8(e.what()), 1, 2);
        FinishStop(s, true);
    }
}

// --- Run, stop and trip reset over USB ----------------------------------------------------

void TInverterStopRun::ExecuteUSBRunStopCMDRecept(qint32 kind, bool tripReset) {
    TMainServices& main = m_inv.Context().Services();
    // Old marks are dropped before the values are set, because the batch below is filled from the
    // marked parameters and would otherwise carry unrelated writes along with the command.
    m_inv.ClearWriteMarks();
    if (tripReset) {
        main.DebugTrace(QStringLiteral("USB_Trip_Reset"));
        if (TInvParam* reset = m_inv.Params.FindByIdentifier(QStringLiteral("MODBUS_TRIP_RESET")))
            reset->SetASByUser(1, NewFlow(eecUSBRunStop));
    } else {
        main.DebugTrace(QStringLiteral("USB_RUN/STOP"));
        if (TInvParam* runStop = m_inv.Params.FindByIdentifier(QStringLiteral("MODBUS_RUN_STOP"))) {
            const bool run = kind == CommandKindRun1 || kind == CommandKindRun2;
            main.DebugTrace(run ? QStringLiteral("ExecuteUSBRunStopCMDRecept 1")
                                : QStringLiteral("ExecuteUSBRunStopCMDRecept 0"));
            runStop->SetASByUser(run ? 1 : 0, NewFlow(eecUSBRunStop));
        }
        // Only CommandKindRun2 gives 1. A stop writes direction 0 together with run/stop 0, just
        // as CommandKindRun1 writes 0 together with 1.
        if (TInvParam* direction = m_inv.Params.FindByIdentifier(QStringLiteral("MODBUS_DIRECTION")))
            direction->SetASByUser(kind == CommandKindRun2 ? 1 : 0, NewFlow(eecUSBRunStop));
    }
    // NewRecept also records the id of this batch as the last command, which lets verifications of
    // older commands recognise that they are outdated.
    TParamCollection* recept = m_inv.NewRecept(erkRunStop);
    recept->KindArg = kind;
    m_inv.Writer().AddMarkedToWriteRecept(recept, false);
}

// Called for two kinds of batch in turn: a finished command starts a verification read, and the
// finished read judges the command. A failed batch ends the sequence here, without a verification
// or a repeat.
void TInverterStopRun::RunStopReceptDone(TParamCollection* recept, bool ok) {
    if (!ok)
        return;
    TMainServices& main = m_inv.Context().Services();
    const bool usb = InvClassRowOf(m_inv.InvClass()).ModbusUsb;
    TInverterStopRun& sr = *this;
    if (m_inv.ReceptKindOf(recept) == erkRunStop) {
        main.DebugTrace(QStringLiteral("RunStop done; iRepeatedRunStopCmdOnUSBInverter_KindOfCmd: ") +
                        QString::number(sr.RepeatRunCmd) + QLatin1Char(';'));
        // The finished batch was an intermediate stop, and the command noted for afterwards goes
        // out now. The note is cleared first, so that the completion of that command leads to a
        // verification and not to another repeat.
        if (sr.RepeatRunCmd != 0 && usb) {
            const qint32 kind = sr.RepeatRunCmd;
            sr.RepeatRunCmd = 0;
            ExecuteUSBRunStopCMDRecept(kind, false);
            return;
        }
        TParamCollection* verify = m_inv.NewRecept(erkRunVerify);
        verify->KindArg = recept->KindArg;
        m_inv.AddRunStatusParamsToRecept(verify);
        return;
    }
    if (m_inv.ReceptKindOf(recept) != erkRunVerify)
        return;
    // A command sent since (the user pressed Stop right after Run) has
    // overtaken this one: the drive's state now says nothing about it.
    if (sr.LastCommandRecept > recept->ReceptId) {
        main.DebugTrace(QStringLiteral("Verify run skipped: a later command was sent"));
        return;
    }
    const qint32 kind = recept->KindArg;
    const TRunState runState = m_inv.GetRunState();
    const bool run = kind == CommandKindRun1 || kind == CommandKindRun2;
    if (usb && run) {
        main.DebugTrace(QStringLiteral("Verify run; CurrRunStatus: ") + QString::number(int(runState)) +
                        QStringLiteral("; Requested: ") + QString::number(kind) +
                        QStringLiteral("; iRepeatedRunStopCmdOnUSBInverter_KindOfCmd: ") +
                        QString::number(sr.RepeatRunCmd) +
                        QStringLiteral("; iRepeatedRunStopCmdOnUSBInverterCountDownMax: ") +
                        QString::number(sr.RepeatRunCountdown) + QLatin1Char(';'));
        // With a countdown of 1, a run that did not start lowers it to 0, notes the run kind and
        // sends a stop. The completion of that stop sends the run again, and if the next
        // verification fails too, the countdown of 0 lets it fall through to the failure messages
        // below.
        if (runState != TRunState::Running && sr.RepeatRunCmd == 0 && sr.RepeatRunCountdown > 0) {
            --sr.RepeatRunCountdown;
            // Shown and logged before the intermediate stop goes out.
            main.ShowStatusMsg(GetMLText(mlUSBrepeatRunCMD), 1);
            sr.RepeatRunCmd = kind;
            ExecuteUSBRunStopCMDRecept(CommandKindStop, false);
            return;
        }
    }
    // Also ends the sequence after the stops sent below, whose verification arrives here with the
    // stop kind.
    if (kind == CommandKindStop)
        return;
    const RInverterValue status = m_inv.Roles.InvStatus1 ? m_inv.Roles.InvStatus1->GetAS() : RInverterValue();
    if (status.Valid && status.Value == TripStatus) {
        SendStopCommand(false);
        // Over USB the completion of the first stop finds this note and sends a second one.
        // Setting it after SendStopCommand is early enough, because batches are dispatched later
        // from the deferred-call queue.
        sr.RepeatRunCmd = CommandKindStop;
        main.ShowStatusMsg(GetMLText(mlInvRunCmdFailError), 1, 2);
    } else if (runState == TRunState::Running) {
        main.ShowStatusMsg(GetMLText(kind == CommandKindRun1 ? MLInvCmdFwd : MLInvCmdRev), 1);
    } else {
        SendStopCommand(false);
        sr.RepeatRunCmd = CommandKindStop;
        const int family = m_inv.Family();
        const quint16 id = family == 3 || family == 4 || family == 24 ? mlInvRunCmdFailA02Z52
                                                                       : mlInvRunCmdFailA02;
        main.ShowStatusMsg(FormatMLText(id, {ParamIdentOrDash(m_inv.Roles.RunSource)}), 1, 2);
    }
}

// --- Store ---------------------------------------------------------------------------------

void TInverterStopRun::StoreIntoEE(std::function<void(bool failed)> callback) {
    m_inv.ClearWriteMarks();
    TInvParam* store =
        m_inv.Params.FindByIdentifier(InvClassRowOf(m_inv.InvClass()).ModbusUsb ? QStringLiteral("MODBUS_STORE")
                                                                    : QStringLiteral("0F_COMMAND"));
    if (!store) {
        // A drive definition without a store parameter has nothing to write, so this counts as a
        // success. The callback still comes from the queue, as it does after a real store, and
        // never from within this call.
        StoreFinished();
        if (callback)
            m_inv.Context().Services().QueueProc(
                nullptr, [callback](QObject*) { callback(false); }, m_inv.CallGuard());
        return;
    }
    store->SetASByUser(1, NewFlow(eecInvCtrlbarCMD));
    TParamCollection* recept = m_inv.NewRecept(erkStore);
    // OnFinished is not told how the batch ended. StoreReceptDone finds this shared flag by the
    // batch id and sets it before the callbacks are queued, so the caller gets the right result.
    auto failed = std::make_shared<bool>(false);
    StoreFailures().insert(recept->ReceptId, failed);
    recept->OnFinished = [callback, failed](quintptr) {
        if (callback)
            callback(*failed);
    };
    recept->CallbackGuard = m_inv.CallGuard();
    m_inv.Writer().AddMarkedToWriteRecept(recept, false);
    m_inv.Context().Services().ShowStatusMsg(GetMLText(mlStoreIntoEE), 1);
}

// Notes that a change still needs the APPG command. A null parameter sets the pending state alone,
// and one already listed does not bring the notice back.
void TInverter::ActionProcessChanged(TInvParam* param) {
    StopRun().AppgPending = true;
    // The notice shows again once the list of affected parameters changed.
    if (param && !AppgParams.contains(param)) {
        AppgParams.append(param);
        StopRun().AppgNotice = true;
    }
}

void TInverterStopRun::ShowAppgNotice(const QString& text) {
    TMainServices& main = m_inv.Context().Services();
    main.ShowStatusMsg(text, 1);
    if (!AppgNotice)
        return;
    // Cleared before the notice is queued, so further calls show only the status line until a new
    // parameter is added or an APPG write succeeds.
    AppgNotice = false;
    QStringList params;
    for (const TInvParam* p : m_inv.AppgParams)
        params << p->Desc().Ident;
    // The text and the names are captured by value, since AppgParams may be cleared before the
    // queued call runs.
    main.QueueProc(
        nullptr, [&main, text, params](QObject*) { main.ShowAppgNotice(text, params); },
        m_inv.CallGuard());
}

// Ends a store or an APPG batch. The dispatcher leaves the callbacks of these two kinds to this
// method, so each path must either run them or hand them to the following APPG batch.
void TInverterStopRun::StoreReceptDone(TParamCollection* recept, bool ok, const TExecFlow* failure) {
    TMainServices& main = m_inv.Context().Services();
    // Takes the entry out of the map, so none is left behind for a finished batch. The pointer is
    // null for a batch that StoreIntoEE did not start, which is why it is tested before use.
    const std::shared_ptr<bool> failed = StoreFailures().take(recept->ReceptId);
    if (!ok) {
        main.ShowStatusMsg(GetMLText(MLStoreFailed) + FlowToText(failure), 1, 2);
        // The caller of the store hears of the failure; nothing it waits for
        // is left hanging.
        if (failed)
            *failed = true;
        m_inv.RunReceptCallbacks(recept, false);
        return;
    }
    // The batch wrote the APPG parameter itself, so the pending changes are settled and the next
    // one shows the notice again.
    if (m_inv.Roles.Appg && recept->IndexOf(m_inv.Roles.Appg) >= 0) {
        AppgPending = false;
        m_inv.AppgParams.clear();
        AppgNotice = true;
    }
    bool appgStarted = false;
    const qint32 step = qint32(m_inv.Writer().Algo.AlgoStep);
    // The kind test keeps a finished APPG batch from starting another one. During steps 1 to 49 of
    // the write algorithm no APPG command follows, and the store ends directly.
    if (m_inv.ReceptKindOf(recept) == erkStore && (step == 0 || step >= 50)) {
        if (m_inv.Roles.Appg) {
            // The command is sent only to a stopped drive. Otherwise the store still succeeds, and
            // the user is told only if changes are waiting for APPG.
            if (m_inv.GetRunStateOrLast() == TRunState::Stopped) {
                m_inv.ClearWriteMarks();
                m_inv.Roles.Appg->SetASByUser(1, NewFlow(eecReaddone));
                TParamCollection* appg = m_inv.NewRecept(erkAPPGWrite);
                // The store is finished only with the APPG write, so that
                // batch calls the store's caller back, on success too.
                appg->OnDone = recept->OnDone;
                appg->OnFinished = recept->OnFinished;
                appg->OnSuccess = recept->OnSuccess;
                appg->CallbackArg = recept->CallbackArg;
                appg->CallbackGuard = recept->CallbackGuard;
                // The flag moves to the id of the new batch, so a failing APPG write reaches the
                // store's caller as a failed store.
                if (failed)
                    StoreFailures().insert(appg->ReceptId, failed);
                m_inv.Writer().AddMarkedToWriteRecept(appg, false);
                appgStarted = true;
            } else if (AppgPending) {
                ShowAppgNotice(GetMLText(mlAPPGiNRunFaile));
            }
        } else if (AppgPending) {
            ShowAppgNotice(GetMLText(mlACParAPPGFailZ41));
        }
    }
    // When an APPG batch was started, it now owns the callbacks; running them here as well would
    // call the store's caller twice.
    if (!appgStarted) {
        StoreFinished();
        m_inv.RunReceptCallbacks(recept, true);
    }
}

void TInverterStopRun::StoreFinished() {
    TMainServices& main = m_inv.Context().Services();
    main.ShowStatusMsg(GetMLText(MLStoreCmdDone), 1);
    if (m_inv.Context().AdvanceScriptAt(700))
        main.DebugTrace(QStringLiteral("DirectWviaS Ended"));
}

// --- Copy actual to user settings ------------------------------------------------------------

void TInverterStopRun::CopyASToUS(TExecFlow* flow) {
    TMainServices& main = m_inv.Context().Services();
    const QString as = GetMLText(MLHeaderID_ActualValue);
    const QString us = GetMLText(MLHeaderID_OFFLineEdit);
    // Nothing is copied from an incomplete read, since empty actual values would replace the
    // user's settings.
    if (!m_inv.Reader().ASComplete) {
        main.ShowStatusMsg(GetMLText(mlCopyFromASFail), 1, 1);
        main.ShowStatusMsg(FormatMLText(MLCpyUnsuccessfull, {as, us}), 1);
        return;
    }
    main.ShowStatusMsg(FormatMLText(MLCpySuccessfull, {as, us}), 1);
    QList<TInvParam*> params;
    if (m_inv.InvClass() == eicKT_Q9) {
        for (TInvParam* p : m_inv.Params.Params)
            if (p->IsRegularParamForRead())
                params.append(p);
    } else if (m_inv.MasterGroup) {
        for (const TVGroupEntry* e : m_inv.MasterGroup->Entries())
            if (e->Param)
                params.append(e->Param);
    }
    // The destructor takes the flag back on every way out, also when a column write throws, so
    // CopyingASToUS is true only while the loop runs.
    struct TCopyScope {
        bool& flag;
        explicit TCopyScope(bool& f) : flag(f) { flag = true; }
        ~TCopyScope() { flag = false; }
    } scope(CopyingASToUS);
    TExecFlow* copyFlow = AddToFlow(flow, eecCall_ColumnCopy);
    for (TInvParam* p : params) {
        // Parameters that are read-only, constant or not supported by this variation keep their
        // user setting.
        const quint8 access = p->CurAccessType;
        if (access == eatReadonly || access == eatConstant ||
            access == eatNotSupportedByInvVariation)
            continue;
        const RInverterValue value = p->GetAS();
        // The validity goes along with number and text, so an invalid actual value is passed on as
        // invalid and not as a plain number.
        p->SetColumnValue(ehiOFFLineEdit, value.Value, copyFlow, true, value.Text(), value.Valid);
        p->SetColumnValue(ehiUnit, 0, copyFlow, false, p->UnitAS, true);
        // Cleared after both column writes, so that a mark they may have set does not remain and
        // the copied value does not count as changed.
        p->UserSetting.Changed = false;
    }
}
