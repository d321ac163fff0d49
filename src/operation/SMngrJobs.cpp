// The initialisation ("InitInv") and the Parameter-Store ("PStore")
// procedures of the step manager, and the waits they share: a single write,
// the store into EEPROM and the read of all settings, each resumed by its
// own completion whatever its outcome, so a failure ends the job with its
// message instead of leaving it waiting.

#include "operation/SMngr.h"

#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/QvError.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "operation/Operation.h"

#include <QPointer>

namespace {

// The order of the identifiers is the order of preference: the second is looked up only when the
// drive has no parameter with the first. The result is nullptr when none is found, which callers
// must expect.
TInvParam* FindFirstOf(const TInverter* inv, std::initializer_list<const char*> idents) {
    for (const char* ident : idents)
        if (TInvParam* p = inv->Params.FindByIdentifier(QLatin1String(ident)))
            return p;
    return nullptr;
}

// The drive-mode parameter written with the first requested value.
TInvParam* DriveModeParam(const TInverter* inv) { return FindFirstOf(inv, {"b049", "Ub-03"}); }
// The parameter that starts the initialisation, and the one that says what
// it clears.
TInvParam* InitTriggerParam(const TInverter* inv) { return FindFirstOf(inv, {"b180", "Ub-05"}); }
TInvParam* InitModeParam(const TInverter* inv) { return FindFirstOf(inv, {"b084", "Ub-01"}); }

// The pause a drive of the class needs after the trigger before it answers
// again (the sequence program takes longer to clear).
qint32 InitPauseMs(const TInverter* inv, qint32 mode) {
    // The two parts add up: mode 4 on an eicBEX_9 pauses 4000 ms, mode 4 on a class not listed
    // here 2000 ms, and mode 2 on such a class not at all.
    const int cls = inv->InvClass();
    qint32 pause = (cls == eicBEX_9 || cls == eicKT85D) ? 2000 : 0;
    if (mode == 4)
        pause += 2000;
    return pause;
}

// Searches from the end of the list, so of several batches of the kind the last one wins. The
// pointer is borrowed; the inverter's list keeps the batch.
TParamCollection* NewestReceptOfKind(const TInverter* inv, Enum_ReceptKind kind) {
    for (auto it = inv->Recepts.rbegin(); it != inv->Recepts.rend(); ++it)
        if ((*it)->Kind == kind)
            return it->get();
    return nullptr;
}

} // namespace

// --- Shared waits ----------------------------------------------------------------------------

void TSMngr::Fail(TSHolder* job, const QString& text) {
    // The text and the outcome are set before Finish, which ends the job. Callers must leave the
    // step right after this call and neither queue nor wait again.
    job->FailText = text;
    Services().ShowStatusMsg(job->Name + QStringLiteral(": ") + text, 1, job->QuietFailure ? 0 : 4);
    job->Success = false;
    Finish(job);
}

// Needs a job with a Target. The callbacks are attached and the wait is set before an empty batch
// is handed to the inverter's check; such a batch has no read whose reply could bring about its
// end.
void TSMngr::WaitForBatch(TSHolder* job, TParamCollection* r, qint32 timeoutMs,
                          const QString& what) {
    WatchBatch(job, r, SWaitReadBatch, QStringLiteral("Reading for script executed"));
    Wait(job, SWaitReadBatch, timeoutMs, what);
    if (r->Count() == 0)
        job->Target->QueueCheckReceptsUpdated();
}

// LastReadOk starts false and only OnSuccess raises it, so a batch that fails leaves it false for
// the next step to see. The callbacks hold the bare job pointer; the batch's CallbackGuard ties
// them to the job's lifetime, and the QPointer covers the manager's.
void TSMngr::WatchBatch(TSHolder* job, TParamCollection* r, qint32 step, const QString& trace) {
    job->LastReadOk = false;
    QPointer<TSMngr> self(this);
    r->CallbackGuard = job->CallGuard();
    r->OnSuccess = [job](quintptr) { job->LastReadOk = true; };
    // The order is harmless because Resume only queues the next step. Were the step run directly
    // here, it would still see LastReadOk false after a good batch.
    r->OnFinished = [self, job, step, trace](quintptr) {
        // OnSuccess runs after this call but before the job's next step.
        if (self && self->Resume(job, step))
            self->Services().DebugTrace(trace);
    };
}

// Callers set SubStep before the call, since the resumed job continues there. When the parameter
// is missing, the job has already been failed on return, so a caller that simply breaks out of its
// case needs no further handling.
bool TSMngr::WriteForJob(TSHolder* job, TInvParam* param, qint32 value) {
    TInverter* inv = job->Target;
    if (!param) {
        Fail(job, QStringLiteral("Internal error 444243 nil"));
        return false;
    }
    // Every write a procedure makes to a drive is written to the session log.
    Services().ShowStatusMsg(job->Name + QStringLiteral(": ") + inv->GetDisplayName() +
                                 QStringLiteral(": ") + param->Desc().Ident +
                                 QStringLiteral(" := ") + QString::number(value),
                             1);
    TParamCollection* r = inv->NewRecept(erkDirectWrite);
    // The value and the write action are put on the parameter before it joins the batch.
    param->SetEEForWrite(value);
    param->SetSuitableCommActionForWriting();
    inv->AddParamToRecept(r, param, 0);
    WatchBatch(job, r, SWaitDirectWrite, QStringLiteral("StoreViaS Ended"));
    Wait(job, SWaitDirectWrite, WriteWaitMs,
         QStringLiteral("the write of ") + param->Desc().Ident);
    return true;
}

void TSMngr::StoreForJob(TSHolder* job) {
    // The store's own end resumes the job at 700 on success; the callback
    // resumes it on failure (and on success when nobody else did).
    job->LastReadOk = true;
    // The wait is set before the store starts, so a store that ends at once finds the job waiting.
    Wait(job, SWaitStore, WriteWaitMs, QStringLiteral("the store"));
    QPointer<TSMngr> self(this);
    const TCallGuard guard = job->CallGuard();
    // The guard is tested before the job is touched, because the callback can come after the job
    // was freed and holds only its bare pointer.
    job->Target->StopRun().StoreIntoEE([self, job, guard](bool failed) {
        if (!self || !guard.Alive())
            return;
        // Only a job still waiting at 700 takes the failure; a late one must not spoil the outcome
        // of a later wait. LastReadOk starts true here, unlike in WatchBatch, because a resume
        // from elsewhere leaves no outcome behind.
        if (failed && job->Step == SWaitStore)
            job->LastReadOk = false;
        // Has no effect when the store's own end has resumed the job already: the counter is then
        // past 700.
        self->Resume(job, SWaitStore);
    });
}

// The wait is set first, before it is known whether a read starts. On false the job therefore
// still stands at 750, and the caller has to fail it; both callers do.
bool TSMngr::ReadAllForJob(TSHolder* job, TInverter* inverter, int origin) {
    Wait(job, SWaitReadAll, ReadAllWaitMs,
         QStringLiteral("the read of ") + inverter->GetDisplayName());
    job->LastReadOk = false;
    if (origin == eecReadAll_UserClick) {
        // As the control bar's Read: the user is asked before edited values
        // are overwritten.
        if (!inverter->Reader().ConfirmAndReadAllActualSettings(eecReadAll_UserClick))
            return false;
    } else {
        inverter->Reader().ReadAllActualSettings(NewFlow(Enum_ExecFlowCode(origin)));
    }
    // The calls above do not hand back their batch, so the newest one of the kind is taken as the
    // read just started. Without one, nothing would resume the job.
    TParamCollection* r = NewestReceptOfKind(inverter, erkReadAllAS);
    if (!r)
        return false;
    QPointer<TSMngr> self(this);
    r->CallbackGuard = job->CallGuard();
    // The inverter resumes the job at 750 after a successful read, before
    // these callbacks run; a failed read is resumed here.
    r->OnSuccess = [job](quintptr) { job->LastReadOk = true; };
    r->OnFinished = [self, job](quintptr) {
        if (self)
            self->Resume(job, SWaitReadAll);
    };
    // An empty batch has no reply to wait for, so the check is queued by hand, as in WaitForBatch.
    if (r->Count() == 0)
        inverter->QueueCheckReceptsUpdated();
    return true;
}

// --- Initialisation ("InitInv") ----------------------------------------------------------------

TSHolder* TSMngr::StartInitInv(TInverter* inverter, qint32 driveMode, qint32 operatingMode,
                               bool clearCalibration, qint32 initMode, bool checkRunState,
                               std::function<void()> callback, TCallGuard callbackGuard) {
    auto job = std::make_unique<TSHolder>(estInitInv, QStringLiteral("InitInv"));
    job->Target = inverter;
    // The job keeps a bare pointer to the inverter; this guard is what tells each step whether the
    // pointer may still be used.
    job->TargetGuard = inverter->CallGuard();
    job->Values[0] = driveMode;
    job->Values[1] = operatingMode;
    job->ClearCalibration = clearCalibration;
    job->InitMode = initMode;
    job->CheckRunState = checkRunState;
    job->SuccessCallback = std::move(callback);
    job->SuccessGuard = callbackGuard;
    // Stops a running initialisation first, also one for another inverter, since Start goes by the
    // kind of job only.
    return Start(std::move(job), true);
}

// Cases 1 and 2 confirm the operating mode and its trigger, 4 and 5 the drive mode and its store,
// 7 and 8 the initialisation mode and its trigger, 9 and 10 read the settings again. Case 20 is
// the run-state check, which leads back to 0. The case after a write looks at its outcome before
// anything further is written, so a failed write stops the sequence there.
void TSMngr::StepInitInv(TSHolder* job) {
    TMainServices& main = Services();
    TInverter* inv = job->Target;
    if (!inv || !job->TargetGuard.Alive()) {
        Fail(job, QStringLiteral("the inverter was removed"));
        return;
    }
    // On failure the job is already finished when this answers false, and the case must break at
    // once. Callers repeat the lookup they wrote with, so the parameter named in the message is
    // the one that was written.
    auto written = [this, job, inv](const TInvParam* param) {
        if (job->LastReadOk)
            return true;
        Fail(job, QStringLiteral("writing ") + param->Desc().Ident + QStringLiteral(" to ") +
                      inv->GetDisplayName() + QStringLiteral(" failed"));
        return false;
    };
    switch (job->SubStep) {
    case 0:
        if (job->CheckRunState) {
            // Nothing is written to a drive that runs or is tripped.
            main.ShowStatusMsg(GetMLText(mlRunStRefresh), 1);
            TParamCollection* r = inv->NewRecept(erkRunStatusRefresh);
            inv->AddRunStatusParamsToRecept(r);
            job->SubStep = 20;
            WaitForBatch(job, r, TSHolder::DefaultWaitMs, QStringLiteral("the run status"));
            break;
        }
        // -1 means not chosen: the job then skips the b171 write and its trigger and goes straight
        // to case 3.
        if (job->Values[1] != -1) {
            job->SubStep = 1;
            WriteForJob(job, inv->Params.FindByIdentifier(QStringLiteral("b171")), job->Values[1]);
        } else {
            job->SubStep = 3;
            QueueStep(job);
        }
        break;
    case 1:
        if (!written(inv->Params.FindByIdentifier(QStringLiteral("b171"))))
            break;
        job->SubStep = 2;
        // The operating mode gets a trigger write of its own, apart from the one in case 7.
        WriteForJob(job, InitTriggerParam(inv), 1);
        break;
    case 2:
        if (!written(InitTriggerParam(inv)))
            break;
        job->SubStep = 3;
        QueueStep(job);
        break;
    case 3:
        if (job->Values[0] != -1) {
            job->SubStep = 4;
            WriteForJob(job, DriveModeParam(inv), job->Values[0]);
        } else {
            job->SubStep = 6;
            QueueStep(job);
        }
        break;
    case 4:
        if (!written(DriveModeParam(inv)))
            break;
        // The project may have been closed, or the inverter taken out of it, while the write was
        // under way; the store is not started then.
        if (!m_op.ProjectOpen() || !m_op.Contains(inv)) {
            Fail(job, QStringLiteral("Internal error 444531"));
            break;
        }
        job->SubStep = 5;
        StoreForJob(job);
        break;
    case 5:
        if (!job->LastReadOk) {
            Fail(job, GetMLText(MLStoreFailed));
            break;
        }
        job->SubStep = 6;
        QueueStep(job);
        break;
    case 6: {
        // With mode 0 the job ends here with the options written; without options either, it
        // succeeds without having written anything.
        if (job->InitMode <= 0) {
            job->Success = true;
            Finish(job);
            break;
        }
        TInvParam* mode = InitModeParam(inv);
        // Both parameters are checked before the first write, so that no mode is left in a drive
        // that has no trigger to act on it.
        if (!mode || !InitTriggerParam(inv)) {
            Fail(job, inv->GetDisplayName() +
                          QStringLiteral(" has no initialisation parameters, nothing written"));
            break;
        }
        main.ShowStatusMsg(GetMLText(mlPrgsInitInv) + QStringLiteral("..."), 1);
        job->SubStep = 7;
        WriteForJob(job, mode, job->InitMode);
        break;
    }
    case 7:
        if (!written(InitModeParam(inv)))
            break;
        job->SubStep = 8;
        // Written only after the mode was confirmed; the other way round, the drive would start
        // with whatever mode it held before.
        WriteForJob(job, InitTriggerParam(inv), 1);
        break;
    case 8: {
        if (!written(InitTriggerParam(inv)))
            break;
        // Mode 1 ends with the confirmed trigger. Modes from 2 up go on to the pause and the
        // re-read.
        if (job->InitMode <= 1) {
            job->Success = true;
            Finish(job);
            break;
        }
        // The drive initialises itself: the settings are read again once it
        // answers, without overwriting the project's values.
        job->SubStep = 9;
        const qint32 pause = InitPauseMs(inv, job->InitMode);
        if (pause <= 0) {
            QueueStep(job);
            break;
        }
        QPointer<TSMngr> self(this);
        // SubStep is 9 by now, so the delayed call enters the re-read. The job can be stopped
        // during the pause, hence the tests before it is run. RunStep is called directly, as this
        // already is a deferred call.
        main.QueueProcDelayed(
            nullptr, pause,
            [self, job](QObject*) {
                if (self && self->Contains(job) && !job->Disposed)
                    self->RunStep(job);
            },
            job->CallGuard());
        break;
    }
    case 9:
        job->SubStep = 10;
        // A false answer means no read is under way, and without Fail the job would sit at 750
        // until the time-out of ReadAllWaitMs, five minutes.
        if (!ReadAllForJob(job, inv, eecReadAll_AfterParamInitWithout_US_Overwrite))
            Fail(job, GetMLText(MLReadActualFail));
        break;
    case 10:
        if (!job->LastReadOk) {
            Fail(job, GetMLText(MLReadActualFail));
            break;
        }
        job->Success = true;
        Finish(job);
        break;
    case 20:
        if (!job->LastReadOk) {
            Fail(job, QStringLiteral("the run status of ") + inv->GetDisplayName() +
                          QStringLiteral(" could not be read"));
            break;
        }
        // The trip is tested before the run state so that it gets its own message. It counts only
        // on drives with the capability flag and with a valid value; otherwise the run state alone
        // decides.
        if (inv->Caps().TripAssistantFlag && inv->Roles.InvStatus1 &&
            inv->Roles.InvStatus1->GetAS().Valid && inv->Roles.InvStatus1->GetAS().Value == 10) {
            Fail(job, GetMLText(mlInitFailDuringTrip));
            break;
        }
        if (inv->GetRunState() != TRunState::Stopped) {
            Fail(job, GetMLText(mlInitFailDuringRun));
            break;
        }
        // Cleared so that case 0 now takes the writing branch; left set, it would read the run
        // status again and again.
        job->CheckRunState = false;
        job->SubStep = 0;
        QueueStep(job);
        break;
    default:
        UnexpectedCase(job);
        break;
    }
}

// --- Parameter-Store ("PStore") ----------------------------------------------------------------

TSHolder* TSMngr::StartPStore(TInverter* target) {
    auto job = std::make_unique<TSHolder>(estPStore, QStringLiteral("PStore"));
    // The target may be nullptr. StepPStore takes its inverters from the operation context, not
    // from here.
    job->Target = target;
    if (target)
        job->TargetGuard = target->CallGuard();
    return Start(std::move(job), true);
}

// Case 0 takes the list, 1 starts the read of one inverter, 2 judges the read and may add the
// sequence program, 3 writes the report, 4 moves to the next inverter and back to 1, and 5 saves
// the copy once the list is through. The place in the list is kept in Attempts, as local variables
// do not last from one step to the next.
void TSMngr::StepPStore(TSHolder* job) {
    const TOperationContext& op = m_op;
    TOperationOwner* owner = op.Owner();
    // The index of the inverter under work.
    qint32& index = job->Attempts;
    // Items holds bare pointers taken at the start. The pointer is only compared with the
    // context's inverters, not followed, until it is known to be still there; a removed inverter
    // gives nullptr.
    auto current = [job, &index, &op]() -> TInverter* {
        if (index < 0 || index >= job->Items.size())
            return nullptr;
        TInverter* inv = job->Items[index];
        return op.Contains(inv) ? inv : nullptr;
    };
    try {
        switch (job->SubStep) {
        case 0:
            if (owner)
                owner->PStorePrepare();
            // A copy of the list: an inverter added during the run is not visited and the indexes
            // stay put. With no inverters LastItem is -1, and case 1 goes straight to 5.
            job->Items = op.Inverters();
            job->LastItem = qint32(job->Items.size()) - 1;
            index = 0;
            job->Result = 0;
            job->SubStep = 1;
            QueueStep(job);
            break;
        case 1: {
            // With two inverters LastItem is 1: indexes 0 and 1 are worked on, and index 2 leads
            // to the saving step.
            if (index > job->LastItem) {
                job->SubStep = 5;
                QueueStep(job);
                break;
            }
            TInverter* inv = current();
            // An inverter removed before its turn is passed over like an auxiliary one. Removed
            // later, between its read and its report, it ends the whole run.
            if (!inv || inv->Auxiliary) {
                job->SubStep = 4;
                QueueStep(job);
                break;
            }
            if (!op.ProjectOpen()) {
                Fail(job, QStringLiteral("Internal error 454531"));
                break;
            }
            job->SubStep = 2;
            // Also false when the confirmation for overwriting edited values is not given; that
            // ends the run for the remaining inverters too.
            if (!ReadAllForJob(job, inv, eecReadAll_UserClick))
                Fail(job, GetMLText(MLReadActualFail) + QStringLiteral(" (") +
                              inv->GetDisplayName() + QLatin1Char(')'));
            break;
        }
        case 2: {
            TInverter* inv = current();
            if (!inv) {
                Fail(job, GetMLText(MLReadActualFail));
                break;
            }
            if (!job->LastReadOk) {
                // A drive that does not answer gets no report; the run goes
                // on with the others and the result names it.
                Services().ShowStatusMsg(job->Name + QStringLiteral(": ") +
                                             GetMLText(MLReadActualFail) + QStringLiteral(" (") +
                                             inv->GetDisplayName() + QLatin1Char(')'),
                                         1);
                job->NotRead << inv->GetDisplayName();
                if (owner)
                    owner->PStoreReadFailed(inv);
                job->SubStep = 4;
                QueueStep(job);
                break;
            }
            job->SubStep = 3;
            if (inv->Caps().SequenceProgramFlag && owner) {
                // The wait is set before the read starts: a read that ends
                // at once finds the job waiting.
                const qint32 step = job->Step;
                const qint64 deadline = job->WaitDeadlineMs;
                const QString what = job->WaitWhat;
                Wait(job, SWaitReadVexo, ReadAllWaitMs, QStringLiteral("the sequence program"));
                // On true the job stays at 790 until the end of that read resumes it, and then
                // goes on with the report in case 3.
                if (owner->PStoreReadSequenceProgram(inv))
                    break;
                // No read was started: the job goes on without waiting.
                job->Step = step;
                // The wait is undone field by field; otherwise the queued job would still count as
                // waiting at 790, with a deadline running.
                job->WaitDeadlineMs = deadline;
                job->WaitWhat = what;
            }
            QueueStep(job);
            break;
        }
        case 3: {
            TInverter* inv = current();
            if (!inv) {
                Fail(job, QStringLiteral("the inverter was removed"));
                break;
            }
            // A missing owner counts as a report that was not written, since nobody else can write
            // one.
            if (!owner || !owner->PStoreReport(inv)) {
                Fail(job, QStringLiteral("the report of ") + inv->GetDisplayName() +
                              QStringLiteral(" was not written"));
                break;
            }
            // Counts the reports written; case 5 uses it to tell whether any drive answered.
            ++job->Result;
            job->SubStep = 4;
            QueueStep(job);
            break;
        }
        case 4:
            // The index refers to the job's Attempts, so the increase is still there in the next
            // step.
            ++index;
            job->SubStep = 1;
            QueueStep(job);
            break;
        case 5:
            // Two silent drives give Result 0 and two names, and the job fails naming both. If one
            // of them answers, Result is 1 and the copy is saved. With only auxiliary inverters
            // NotRead is empty, and the copy is saved as well.
            if (job->Result == 0 && !job->NotRead.isEmpty()) {
                // No drive answered: there is nothing to keep a copy for.
                Fail(job, GetMLText(MLReadActualFail) + QStringLiteral(" (") +
                              job->NotRead.join(QStringLiteral(", ")) + QLatin1Char(')'));
                break;
            }
            if (!owner || !owner->PStoreSaveProject()) {
                Fail(job, QStringLiteral("the copy of the project was not saved"));
                break;
            }
            job->SubStep = 6;
            // The job also succeeds when some drives did not answer; NotRead still holds their
            // names at the end.
            job->Success = true;
            Finish(job);
            break;
        default:
            UnexpectedCase(job);
            break;
        }
    } catch (const std::exception& e) {
        // A report or project writer that throws stops the procedure.
        Fail(job, QString::fromUtf8(e.what()));
    }
}
