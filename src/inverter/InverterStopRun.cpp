// Drive commands of an inverter: the asynchronous stop procedure, run, stop
// and trip reset over USB with their verification and one automatic repeat,
// the store into the drive's EEPROM with the follow-up APPG command, and the
// copy of the actual settings into the user settings.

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
    return failures;
}

} // namespace

// --- Stop procedure --------------------------------------------------------------------

void TInverter::StartAsyncStop(bool interactive, bool waitForStop,
                               TAsync_InvStop::TCallback callback) {
    auto request = std::make_unique<TAsync_InvStop>(interactive, waitForStop, std::move(callback));
    request->Id = ++StopRun.NextStopId;
    TAsync_InvStop* s = request.get();
    StopRun.StopRequests.push_back(std::move(request));
    ProcessAsyncStop(s);
}

TAsync_InvStop* TInverter::FindStopRequest(qint32 id) const {
    for (const auto& r : StopRun.StopRequests)
        if (r->Id == id)
            return r.get();
    return nullptr;
}

void TInverter::FinishStop(TAsync_InvStop* request, bool failed) {
    if (!request || request->Finished)
        return;
    request->Finished = true;
    request->WaitingRecept = 0;
    const TAsync_InvStop::TCallback callback = request->Callback;
    const qint32 id = request->Id;
    std::erase_if(StopRun.StopRequests, [id](const auto& r) { return r->Id == id; });
    if (callback)
        callback(failed);
}

void TInverter::ResumeStop(TAsync_InvStop* request, Enum_ReceptKind kind,
                           const QList<TInvParam*>& params, qint32 state) {
    request->StopState = state;
    TParamCollection* recept = CreateRecept(kind, params);
    const qint32 id = request->Id;
    const qint32 receptId = recept->ReceptId;
    request->WaitingRecept = receptId;
    recept->CallbackGuard = CallGuard();
    recept->OnSuccess = [this, id, receptId](quintptr) {
        TAsync_InvStop* s = FindStopRequest(id);
        if (!s || s->WaitingRecept != receptId)
            return;
        s->WaitingRecept = 0;
        ProcessAsyncStop(s);
    };
    // OnFinished runs before OnSuccess; a request still waiting for this
    // batch once both have had their turn lost it to a failure.
    recept->OnFinished = [this, id, receptId](quintptr) {
        Context().Services().QueueProc(
            nullptr,
            [this, id, receptId](QObject*) {
                TAsync_InvStop* s = FindStopRequest(id);
                if (s && s->WaitingRecept == receptId)
                    FinishStop(s, true);
            },
            CallGuard());
    };
}

void TInverter::SendStopCommand(bool tripReset) {
    if (InvClassRowOf(InvClass()).ModbusUsb) {
        ExecuteUSBRunStopCMDRecept(CommandKindStop, tripReset);
        return;
    }
    ClearWriteMarks();
    if (TInvParam* keyStop = Params.FindByIdentifier(QStringLiteral("KEY_STOP")))
        keyStop->SetASByUser(1, NewFlow(eecInvCtrlbarCMD));
    TParamCollection* recept = NewRecept(erkRunStop);
    recept->KindArg = CommandKindStop;
    AddMarkedToWriteRecept(recept, false);
}

void TInverter::ProcessAsyncStop(TAsync_InvStop* s) {
    if (!s || s->Finished)
        return;
    TMainServices& main = Context().Services();
    // Whatever goes wrong, the caller hears of it: a write algorithm or a
    // script waiting for the stop is never left waiting.
    try {
        TInvParam* source = Roles.RunSource;
        TInvParam* status = Roles.InvStatus1;
        if (s->StopState == 0 && Caps().StopRefreshFlag) {
            if (!source) {
                main.ShowErrorBox(QStringLiteral("Internal error 442562"));
                FinishStop(s, true);
                return;
            }
            // One refresh: a value the drive does not send is not asked for again.
            if (!s->Refreshed &&
                (!IsParamFresh(source, false) || (status && !IsParamFresh(status, false)))) {
                s->Refreshed = true;
                main.DebugTrace(QStringLiteral("Refreshing A002"));
                QList<TInvParam*> params{source};
                AddParamOnce(status, params);
                ResumeStop(s, erkReRead, params, 0);
                return;
            }
            const RInverterValue st = status ? status->GetAS() : RInverterValue();
            if (Caps().TripStatusFlag && st.Valid && st.Value == TripStatus) {
                s->TripReset = true;
            } else {
                s->RequiredA002 = Caps().RunSourceCode;
                s->CurrentA002 = ParamASIntDef(source, 0);
                if (s->RequiredA002 != s->CurrentA002) {
                    main.ShowStatusMsg(QStringLiteral("A002 not suitable"));
                    s->PCCanStop = false;
                }
            }
        }
        if ((s->StopState == 0 || s->StopState == 10) && !s->PCCanStop && s->Interactive) {
            const TRunState runState = GetRunState();
            if (runState == TRunState::Unknown && s->StopState == 0) {
                main.ShowStatusMsg(GetMLText(mlRunStRefresh) + QStringLiteral(" (b)"));
                ResumeStop(s, erkRunStatusRefresh, RunStatusParams, 10);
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
                if (InvClassRowOf(InvClass()).ModbusUsb)
                    StopRun.RepeatRunCountdown = 0;
                SendStopCommand(s->TripReset);
                main.ShowStatusMsg(GetMLText(mlStopingProgress), 1);
                if (!s->WaitForStop) {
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
                if (answer != IDOK || !s->WaitForStop) {
                    FinishStop(s, answer != IDOK);
                    return;
                }
                s->StopState = 20;
                s->WaitStarted = false;
            } else {
                main.ShowStatusMsg(FormatMLText(mlSTOPNotPossible,
                                                {GetDisplayName(), ParamIdentOrDash(source),
                                                 s->RequiredA002, s->CurrentA002}),
                                   1, 2);
                FinishStop(s, true);
                return;
            }
        }
        if (s->StopState == 20) {
            if (!Roles.RunDirection || !Roles.OutputFreq)
                throw EQvError(QStringLiteral("Stop Inverter Error"));
            if (GetRunState() == TRunState::Stopped) {
                FinishStop(s, false);
                return;
            }
            const quint32 now = Clock().TickCount();
            if (!s->WaitStarted) {
                s->WaitStarted = true;
                s->LastCheckTick = now;
                s->LastFrequency = s->FirstFrequency = ParamASInt(Roles.OutputFreq);
            }
            if (ElapsedTicks(now, s->LastCheckTick) > StopProgressMs) {
                const qint32 frequency = ParamASInt(Roles.OutputFreq);
                if (frequency >= s->LastFrequency) {
                    main.ShowStatusMsg(GetMLText(mlWriteStoppingFailed), 1, 2);
                    FinishStop(s, true);
                    return;
                }
                s->LastFrequency = frequency;
                s->LastCheckTick = now;
            }
            QList<TInvParam*> params;
            for (TInvParam* p : {Roles.RunDirection, Roles.InvStatus1, Roles.OutputFreq})
                AddParamOnce(p, params);
            ResumeStop(s, erkRunStatusRefresh, params, 20);
        }
    } catch (const std::exception& e) {
        main.ShowStatusMsg(QString::fromUtf8(e.what()), 1, 2);
        FinishStop(s, true);
    }
}

// --- Run, stop and trip reset over USB ----------------------------------------------------

void TInverter::ExecuteUSBRunStopCMDRecept(qint32 kind, bool tripReset) {
    TMainServices& main = Context().Services();
    ClearWriteMarks();
    if (tripReset) {
        main.DebugTrace(QStringLiteral("USB_Trip_Reset"));
        if (TInvParam* reset = Params.FindByIdentifier(QStringLiteral("MODBUS_TRIP_RESET")))
            reset->SetASByUser(1, NewFlow(eecUSBRunStop));
    } else {
        main.DebugTrace(QStringLiteral("USB_RUN/STOP"));
        if (TInvParam* runStop = Params.FindByIdentifier(QStringLiteral("MODBUS_RUN_STOP"))) {
            const bool run = kind == CommandKindRun1 || kind == CommandKindRun2;
            main.DebugTrace(run ? QStringLiteral("ExecuteUSBRunStopCMDRecept 1")
                                : QStringLiteral("ExecuteUSBRunStopCMDRecept 0"));
            runStop->SetASByUser(run ? 1 : 0, NewFlow(eecUSBRunStop));
        }
        if (TInvParam* direction = Params.FindByIdentifier(QStringLiteral("MODBUS_DIRECTION")))
            direction->SetASByUser(kind == CommandKindRun2 ? 1 : 0, NewFlow(eecUSBRunStop));
    }
    TParamCollection* recept = NewRecept(erkRunStop);
    recept->KindArg = kind;
    AddMarkedToWriteRecept(recept, false);
}

void TInverter::RunStopReceptDone(TParamCollection* recept, bool ok) {
    if (!ok)
        return;
    TMainServices& main = Context().Services();
    const bool usb = InvClassRowOf(InvClass()).ModbusUsb;
    TStopRunState& sr = StopRun;
    if (ReceptKindOf(recept) == erkRunStop) {
        main.DebugTrace(QStringLiteral("RunStop done; iRepeatedRunStopCmdOnUSBInverter_KindOfCmd: ") +
                        QString::number(sr.RepeatRunCmd) + QLatin1Char(';'));
        if (sr.RepeatRunCmd != 0 && usb) {
            const qint32 kind = sr.RepeatRunCmd;
            sr.RepeatRunCmd = 0;
            ExecuteUSBRunStopCMDRecept(kind, false);
            return;
        }
        TParamCollection* verify = NewRecept(erkRunVerify);
        verify->KindArg = recept->KindArg;
        AddRunStatusParamsToRecept(verify);
        return;
    }
    if (ReceptKindOf(recept) != erkRunVerify)
        return;
    // A command sent since (the user pressed Stop right after Run) has
    // overtaken this one: the drive's state now says nothing about it.
    if (sr.LastCommandRecept > recept->ReceptId) {
        main.DebugTrace(QStringLiteral("Verify run skipped: a later command was sent"));
        return;
    }
    const qint32 kind = recept->KindArg;
    const TRunState runState = GetRunState();
    const bool run = kind == CommandKindRun1 || kind == CommandKindRun2;
    if (usb && run) {
        main.DebugTrace(QStringLiteral("Verify run; CurrRunStatus: ") + QString::number(int(runState)) +
                        QStringLiteral("; Requested: ") + QString::number(kind) +
                        QStringLiteral("; iRepeatedRunStopCmdOnUSBInverter_KindOfCmd: ") +
                        QString::number(sr.RepeatRunCmd) +
                        QStringLiteral("; iRepeatedRunStopCmdOnUSBInverterCountDownMax: ") +
                        QString::number(sr.RepeatRunCountdown) + QLatin1Char(';'));
        if (runState != TRunState::Running && sr.RepeatRunCmd == 0 && sr.RepeatRunCountdown > 0) {
            --sr.RepeatRunCountdown;
            // Shown and logged before the intermediate stop goes out.
            main.ShowStatusMsg(GetMLText(mlUSBrepeatRunCMD), 1);
            sr.RepeatRunCmd = kind;
            ExecuteUSBRunStopCMDRecept(CommandKindStop, false);
            return;
        }
    }
    if (kind == CommandKindStop)
        return;
    const RInverterValue status = Roles.InvStatus1 ? Roles.InvStatus1->GetAS() : RInverterValue();
    if (status.Valid && status.Value == TripStatus) {
        SendStopCommand(false);
        sr.RepeatRunCmd = CommandKindStop;
        main.ShowStatusMsg(GetMLText(mlInvRunCmdFailError), 1, 2);
    } else if (runState == TRunState::Running) {
        main.ShowStatusMsg(GetMLText(kind == CommandKindRun1 ? MLInvCmdFwd : MLInvCmdRev), 1);
    } else {
        SendStopCommand(false);
        sr.RepeatRunCmd = CommandKindStop;
        const int family = Family();
        const quint16 id = family == 3 || family == 4 || family == 24 ? mlInvRunCmdFailA02Z52
                                                                       : mlInvRunCmdFailA02;
        main.ShowStatusMsg(FormatMLText(id, {ParamIdentOrDash(Roles.RunSource)}), 1, 2);
    }
}

// --- Store ---------------------------------------------------------------------------------

void TInverter::StoreIntoEE(std::function<void(bool failed)> callback) {
    ClearWriteMarks();
    TInvParam* store =
        Params.FindByIdentifier(InvClassRowOf(InvClass()).ModbusUsb ? QStringLiteral("MODBUS_STORE")
                                                                    : QStringLiteral("0F_COMMAND"));
    if (!store) {
        StoreFinished();
        if (callback)
            Context().Services().QueueProc(
                nullptr, [callback](QObject*) { callback(false); }, CallGuard());
        return;
    }
    store->SetASByUser(1, NewFlow(eecInvCtrlbarCMD));
    TParamCollection* recept = NewRecept(erkStore);
    auto failed = std::make_shared<bool>(false);
    StoreFailures().insert(recept->ReceptId, failed);
    recept->OnFinished = [callback, failed](quintptr) {
        if (callback)
            callback(*failed);
    };
    recept->CallbackGuard = CallGuard();
    AddMarkedToWriteRecept(recept, false);
    Context().Services().ShowStatusMsg(GetMLText(mlStoreIntoEE), 1);
}

void TInverter::ShowAppgNotice(const QString& text) {
    TMainServices& main = Context().Services();
    main.ShowStatusMsg(text, 1);
    if (!StopRun.AppgNotice)
        return;
    StopRun.AppgNotice = false;
    QStringList params;
    for (const TInvParam* p : AppgParams)
        params << p->Desc().Ident;
    main.QueueProc(
        nullptr, [&main, text, params](QObject*) { main.ShowAppgNotice(text, params); },
        CallGuard());
}

void TInverter::StoreReceptDone(TParamCollection* recept, bool ok, const TExecFlow* failure) {
    TMainServices& main = Context().Services();
    const std::shared_ptr<bool> failed = StoreFailures().take(recept->ReceptId);
    if (!ok) {
        main.ShowStatusMsg(GetMLText(MLStoreFailed) + FlowToText(failure), 1, 2);
        // The caller of the store hears of the failure; nothing it waits for
        // is left hanging.
        if (failed)
            *failed = true;
        RunReceptCallbacks(recept, false);
        return;
    }
    if (Roles.Appg && recept->IndexOf(Roles.Appg) >= 0) {
        StopRun.AppgPending = false;
        AppgParams.clear();
        StopRun.AppgNotice = true;
    }
    bool appgStarted = false;
    const qint32 step = qint32(WriteAlgo.AlgoStep);
    if (ReceptKindOf(recept) == erkStore && (step == 0 || step >= 50)) {
        if (Roles.Appg) {
            if (GetRunStateOrLast() == TRunState::Stopped) {
                ClearWriteMarks();
                Roles.Appg->SetASByUser(1, NewFlow(eecReaddone));
                TParamCollection* appg = NewRecept(erkAPPGWrite);
                // The store is finished only with the APPG write, so that
                // batch calls the store's caller back, on success too.
                appg->OnDone = recept->OnDone;
                appg->OnFinished = recept->OnFinished;
                appg->OnSuccess = recept->OnSuccess;
                appg->CallbackArg = recept->CallbackArg;
                appg->CallbackGuard = recept->CallbackGuard;
                if (failed)
                    StoreFailures().insert(appg->ReceptId, failed);
                AddMarkedToWriteRecept(appg, false);
                appgStarted = true;
            } else if (StopRun.AppgPending) {
                ShowAppgNotice(GetMLText(mlAPPGiNRunFaile));
            }
        } else if (StopRun.AppgPending) {
            ShowAppgNotice(GetMLText(mlACParAPPGFailZ41));
        }
    }
    if (!appgStarted) {
        StoreFinished();
        RunReceptCallbacks(recept, true);
    }
}

void TInverter::StoreFinished() {
    TMainServices& main = Context().Services();
    main.ShowStatusMsg(GetMLText(MLStoreCmdDone), 1);
    if (Context().AdvanceScriptAt(700))
        main.DebugTrace(QStringLiteral("DirectWviaS Ended"));
}

// --- Copy actual to user settings ------------------------------------------------------------

void TInverter::CopyASToUS(TExecFlow* flow) {
    TMainServices& main = Context().Services();
    const QString as = GetMLText(MLHeaderID_ActualValue);
    const QString us = GetMLText(MLHeaderID_OFFLineEdit);
    if (!Batch.ASComplete) {
        main.ShowStatusMsg(GetMLText(mlCopyFromASFail), 1, 1);
        main.ShowStatusMsg(FormatMLText(MLCpyUnsuccessfull, {as, us}), 1);
        return;
    }
    main.ShowStatusMsg(FormatMLText(MLCpySuccessfull, {as, us}), 1);
    QList<TInvParam*> params;
    if (InvClass() == eicKT_Q9) {
        for (TInvParam* p : Params.Params)
            if (p->IsRegularParamForRead())
                params.append(p);
    } else if (MasterGroup) {
        for (const TVGroupEntry* e : MasterGroup->Entries())
            if (e->Param)
                params.append(e->Param);
    }
    struct TCopyScope {
        bool& flag;
        explicit TCopyScope(bool& f) : flag(f) { flag = true; }
        ~TCopyScope() { flag = false; }
    } scope(StopRun.CopyingASToUS);
    TExecFlow* copyFlow = AddToFlow(flow, eecCall_ColumnCopy);
    for (TInvParam* p : params) {
        const quint8 access = p->CurAccessType;
        if (access == eatReadonly || access == eatConstant ||
            access == eatNotSupportedByInvVariation)
            continue;
        const RInverterValue value = p->GetAS();
        p->SetColumnValue(ehiOFFLineEdit, value.Value, copyFlow, true, value.Text(), value.Valid);
        p->SetColumnValue(ehiUnit, 0, copyFlow, false, p->UnitAS, true);
        p->UserSetting.Changed = false;
    }
}
