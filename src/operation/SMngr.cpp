/*
 * Runs the longer drive procedures as jobs that advance one queued step at a time instead of
 * blocking. Start takes ownership of a job and queues its first step, and RunStep hands each step
 * to the code for the job's kind. A job that needs an answer records a step number and a deadline
 * through Wait; Resume carries it on, or CheckTimeouts ends it. Finish queues the callbacks and
 * only marks the job as disposed, and the object is destroyed at a later Purge. The identification
 * of a connected drive is the procedure written out in full here.
 */
#include "operation/SMngr.h"

#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "operation/Operation.h"
#include "operation/StatesMngr.h"

#include <QPointer>

namespace {

const char* KindName(Enum_StmTypes kind) {
    // Indexed by the enum value, so the names must stay in the order of Enum_StmTypes, with
    // estBatchScript last.
    static const char* const names[] = {"estUnknown",  "estCheckLabel", "estADetect",
                                        "estInitInv",  "estPStore",     "estBatchScript"};
    return kind <= estBatchScript ? names[kind] : "?";
}

// The marker of a job's own requests in their flows.
constexpr qint32 CheckLabelFlow = 10007;

} // namespace

// --- TSHolder -----------------------------------------------------------------------------

TSHolder::TSHolder(Enum_StmTypes kind, const QString& name) : Name(name), Kind(kind) {}

TSHolder::~TSHolder() = default;

QString TSHolder::Describe() const {
    // A store job at step 3 reads "stm:estPStore; st:3;".
    return QStringLiteral("stm:") + QLatin1String(KindName(Kind)) + QStringLiteral("; st:") +
           QString::number(Step) + QLatin1Char(';');
}

// --- TSMngr -------------------------------------------------------------------------------

TSMngr::TSMngr(TOperationContext& operation, TClock& clock, QObject* parent)
    : QObject(parent), m_op(operation), m_clock(clock) {}

TMainServices& TSMngr::Services() const { return m_op.Services(); }

TSMngr::~TSMngr() {
    // The context may meanwhile point to another manager, which must stay registered.
    if (m_op.Procedures() == this)
        m_op.SetProcedures(nullptr);
}

// Compares addresses without looking into `job`, so it can be asked about a pointer whose job may
// already be freed.
bool TSMngr::Contains(const TSHolder* job) const {
    for (const auto& j : m_jobs)
        if (j.get() == job)
            return true;
    return false;
}

TSHolder* TSMngr::Start(std::unique_ptr<TSHolder> job, bool stopSameKind) {
    // Jobs of the same kind are dropped without Finish, so their callbacks are not queued. They
    // are only marked inside the loop; erasing them there would invalidate the iteration, so Purge
    // does it afterwards.
    if (stopSameKind)
        for (const auto& j : m_jobs)
            if (j->Kind == job->Kind && !j->Disposed) {
                Services().DebugTrace(QStringLiteral("Calling Stm.StopAndFree of ") +
                                      j->Describe());
                j->Disposed = true;
            }
    Purge();
    TSHolder* added = job.get();
    if (Contains(added)) {
        Services().ShowStatusMsg(QStringLiteral("Internal error 7784232"));
        return added;
    }
    m_jobs.push_back(std::move(job));
    // The job starts from zero whatever its maker left in these fields, and its first step is
    // queued rather than run inside Start. The returned pointer is borrowed: m_jobs owns the job.
    added->SubStep = 0;
    added->Step = 0;
    QueueStep(added);
    return added;
}

void TSMngr::QueueStep(TSHolder* job) {
    if (!job || job->IsFinished())
        return;
    // The manager may be destroyed before the queued call arrives; the pointer is then null and
    // the call does nothing.
    QPointer<TSMngr> self(this);
    Services().QueueHolderCallback<TSHolder>(
        job,
        [self](TSHolder* j) {
            if (self)
                self->RunStep(j);
        },
        TCallGuard(this));
}

void TSMngr::RunStep(TSHolder* job) {
    // The job may have ended between queueing and this call. Contains has to come first, because
    // the other two tests read the job itself.
    if (!Contains(job) || job->IsFinished() || job->Disposed)
        return;
    switch (job->Kind) {
    case estCheckLabel:
        StepCheckLabel(job);
        break;
    case estInitInv:
        StepInitInv(job);
        break;
    case estPStore:
        StepPStore(job);
        break;
    case estADetect:
        StepADetect(job);
        break;
    case estBatchScript:
        // Script steps are carried out by the operation's owner; without an owner the step does
        // nothing.
        if (TOperationOwner* owner = m_op.Owner())
            owner->RunScriptStep(job);
        break;
    default:
        Services().ShowStatusMsg(QStringLiteral("Error 23453 (stm: ") + QString::number(job->Kind) +
                                     QLatin1Char(')'),
                                 0, 4);
        break;
    }
}

void TSMngr::Wait(TSHolder* job, qint32 step, qint32 timeoutMs, const QString& what) {
    job->Step = step;
    job->WaitWhat = what;
    // 0 stands for no deadline and is skipped by CheckTimeouts. With the clock at 5000, a timeout
    // of 3000 expires from 8000 on.
    job->WaitDeadlineMs = timeoutMs > 0 ? m_clock.MonotonicMs() + timeoutMs : 0;
}

bool TSMngr::Resume(TSHolder* job, qint32 step) {
    // The step number ties an answer to the wait it belongs to. A job waiting at step 20 moves to
    // 21, so a second answer for step 20 is refused.
    if (!Contains(job) || job->Disposed || job->Step != step)
        return false;
    job->Step = step + 1;
    job->WaitDeadlineMs = 0;
    QueueStep(job);
    return true;
}

bool TSMngr::ResumeAt(qint32 step, const TInverter* inverter) {
    // The newest job first, as the search does; a job waiting for another
    // inverter is left alone.
    for (auto it = m_jobs.rbegin(); it != m_jobs.rend(); ++it) {
        TSHolder* job = it->get();
        if (job->Disposed || job->Step != step)
            continue;
        // A null `inverter` matches any job, and a job without a target matches any inverter.
        if (inverter && job->Target && job->Target != inverter)
            continue;
        return Resume(job, step);
    }
    return false;
}

void TSMngr::CheckTimeouts() {
    const qint64 now = m_clock.MonotonicMs();
    // The expired jobs are gathered first, so the walk over m_jobs is finished before messages are
    // shown and jobs are ended.
    std::vector<TSHolder*> expired;
    for (const auto& j : m_jobs)
        if (!j->Disposed && !j->IsFinished() && j->WaitDeadlineMs != 0 && now >= j->WaitDeadlineMs)
            expired.push_back(j.get());
    for (TSHolder* job : expired) {
        // Set before Finish, which copies the text for the end callback. With WaitWhat "the drive
        // type read" it becomes "waiting for the drive type read timed out, procedure cancelled".
        job->FailText = QStringLiteral("waiting for ") + job->WaitWhat +
                        QStringLiteral(" timed out, procedure cancelled");
        Services().ShowStatusMsg(job->Name + QStringLiteral(": ") + job->FailText, 1,
                                 job->QuietFailure ? 0 : 2);
        job->WaitDeadlineMs = 0;
        job->Success = false;
        if (job->Kind == estBatchScript)
            Services().AbortBatchScript();
        Finish(job);
    }
}

bool TSMngr::FindAtStep(qint32 step) {
    // The result is left in m_current, null if nothing matches. The search runs from the newest
    // job and keeps the first match; further ones are only reported.
    m_current = nullptr;
    for (auto it = m_jobs.rbegin(); it != m_jobs.rend(); ++it) {
        if ((*it)->Step != step)
            continue;
        if (!m_current) {
            m_current = it->get();
        } else {
            Services().ShowStatusMsg(
                QStringLiteral("Internal error 334: S race condition1 with first match ") +
                    QString::number(m_current->Kind) + QLatin1Char('.') + m_current->Name +
                    QStringLiteral("; st:") + QString::number(step),
                0, 2);
        }
    }
    return m_current != nullptr;
}

bool TSMngr::FindRunningOfType(Enum_StmTypes kind) {
    m_current = nullptr;
    for (auto it = m_jobs.rbegin(); it != m_jobs.rend(); ++it) {
        // Disposed jobs stay in the list until the next Purge and must not count as running.
        if ((*it)->Kind != kind || (*it)->Disposed)
            continue;
        if (!m_current) {
            m_current = it->get();
        } else {
            Services().ShowStatusMsg(
                QStringLiteral("Internal error 361: S race condition1 with first match ") +
                    QString::number(m_current->Kind) + QLatin1Char('.') + m_current->Name +
                    QStringLiteral("; st:") + QString::number(m_current->Step),
                0, 2);
        }
    }
    return m_current != nullptr;
}

// Ends a job without Finish: no callback is queued and nobody is told of the result. The job is
// destroyed before this returns, so the caller must not use the pointer afterwards.
void TSMngr::StopAndFree(TSHolder* job) {
    if (!job)
        return;
    Services().DebugTrace(QStringLiteral("Calling Stm.StopAndFree of ") + job->Describe());
    job->Disposed = true;
    Purge();
}

void TSMngr::StopAndFreeType(Enum_StmTypes kind) {
    // Stops one job, the newest of this kind; an older one of the same kind would go on.
    if (FindRunningOfType(kind))
        StopAndFree(m_current);
}

void TSMngr::Purge() {
    // m_current is a plain pointer into m_jobs, so it has to be cleared before the job it points
    // to is erased.
    if (m_current && m_current->Disposed)
        m_current = nullptr;
    std::erase_if(m_jobs, [](const std::unique_ptr<TSHolder>& j) { return j->Disposed; });
}

void TSMngr::TraceList() {
    TMainServices& main = Services();
    main.DebugTrace(QStringLiteral("S List start..."));
    for (const auto& j : m_jobs)
        main.DebugTrace(j->Name + QStringLiteral("; Disposed: ") + QString::number(j->Disposed) +
                        QStringLiteral("; iSt: ") + QString::number(j->Step));
    main.DebugTrace(QStringLiteral("...list done."));
}

// Ends a job but leaves the object in m_jobs, so the step that called this can still return
// through it. Success and FailText must be set beforehand, as the callbacks get the values they
// have now.
void TSMngr::Finish(TSHolder* job) {
    TMainServices& main = Services();
    if (job->Kind == estCheckLabel && job->Target && job->TargetGuard.Alive())
        if (TStatesMngr* states = m_op.States())
            states->SyncModeButtons(job->Target);
    // The callback, result and text are copied into the queued call, because the fields are reset
    // below and the job may be purged before the call runs. The end callback is queued for success
    // and failure alike, ahead of the success callback.
    if (job->EndCallback)
        main.QueueProcUndelayed(
            nullptr,
            [cb = job->EndCallback, ok = job->Success, text = job->FailText](QObject*) {
                cb(ok, text);
            },
            job->SuccessGuard);
    if (job->Success) {
        if (job->SuccessCallback)
            main.QueueProcUndelayed(
                nullptr, [cb = job->SuccessCallback](QObject*) { cb(); }, job->SuccessGuard);
        if (job->HolderCallback)
            main.QueueHolderCallback<TSHolder>(job, job->HolderCallback);
    }
    // From here on QueueStep and RunStep turn the job away. Success is cleared after a good end
    // too, so the outcome has to be taken from the callbacks and not from the job.
    job->Step = SJobFinished;
    job->SubStep = 0;
    job->Success = false;
    job->Disposed = true;
    job->WaitDeadlineMs = 0;
}

// --- Identification ("CheckLabelFirst") ------------------------------------------------

TSHolder* TSMngr::StartCheckLabelFirst(TInverter* inverter, bool verify,
                                       std::function<void()> callback, TCallGuard callbackGuard) {
    auto job = std::make_unique<TSHolder>(estCheckLabel, QStringLiteral("CheckLabelFirst"));
    // `inverter` must not be null, since its guard is taken here. The guard lets later steps
    // notice that the inverter has gone.
    job->Target = inverter;
    job->TargetGuard = inverter->CallGuard();
    job->Verify = verify;
    // Runs on success only; a failed identification does not call it.
    job->SuccessCallback = std::move(callback);
    job->SuccessGuard = callbackGuard;
    // Stops a running identification first, also one for another inverter, and that one's callback
    // is then not called.
    return Start(std::move(job), true);
}

void TSMngr::ReadForJob(TSHolder* job, int kind, bool compatibility) {
    TInverter* inv = job->Target;
    if (compatibility && !inv->Reader().ModelDefined()) {
        // Without its model the drive cannot be identified: the job ends
        // before the user is told, since the box runs the event loop, which
        // may free the job or the inverter meanwhile.
        job->FailText = GetMLText(MLDefineInverterFirst);
        Finish(job);
        inv->Reader().RequireModelDefined();
        return;
    }
    // The type read asks for a single parameter, while the compatibility read takes the set that
    // the reader puts into the batch.
    TParamCollection* r = inv->NewRecept(Enum_ReceptKind(kind));
    if (compatibility)
        inv->Reader().AddCompatibilityCheckToRecept(r);
    else
        inv->AddParamToRecept(r, inv->Roles.CheckType, 0);
    WaitForBatch(job, r, TSHolder::DefaultWaitMs,
                 compatibility ? QStringLiteral("the identification read")
                               : QStringLiteral("the drive type read"));
}

void TSMngr::StepCheckLabel(TSHolder* job) {
    TMainServices& main = Services();
    TInverter* inv = job->Target;
    // The inverter may have ended while the job waited; the guard is tested before anything below
    // uses `inv`.
    if (!inv || !job->TargetGuard.Alive()) {
        Finish(job);
        return;
    }
    // One round goes from 1 (ask for the type) to 2 (judge it, ask for the identification) and 3
    // (compare). If a value was adapted, 4 starts another round at 1.
    switch (job->SubStep) {
    case 0:
        job->Success = false;
        job->Result = 0;
        main.DebugTrace(QStringLiteral("Started"));
        job->Attempts = 1;
        job->SubStep = 1;
        QueueStep(job);
        break;
    case 1:
        // Attempts starts at 1 and grows in sub-step 4, so rounds 1 to 5 read the drive and the
        // sixth entry gives up.
        if (job->Attempts > 5) {
            job->SubStep = 5;
            QueueStep(job);
            break;
        }
        // Set before the read because the answer is handled in the next sub-step. ReadForJob may
        // also finish the job, so nothing may change its state afterwards.
        job->SubStep = 2;
        ReadForJob(job, erkReRead, false);
        break;
    case 2:
        if (!job->LastReadOk) {
            // The drive did not answer: the communication layer took the
            // inverter off-line. The identification has failed.
            main.DebugTrace(QStringLiteral("CheckLabelFirst: drive type not read"));
            job->FailText = QStringLiteral("the drive type was not read");
            ReportIdentificationReadFailed(job);
            Finish(job);
            break;
        }
        if (inv->Reader().CheckTypeMatches()) {
            job->Result = 1;
            job->SubStep = 3;
            ReadForJob(job, erkScript, true);
            break;
        }
        inv->RequestOnLineMode(eolmOffLine);
        if (!inv->Auxiliary) {
            main.ShowStatusMsg(GetMLText(MLInverterClassMissMatch), 1,
                               inv->Sched.IncompatibleShown ? 0 : 4);
            // Kept with the inverter and not with the job, so later identifications still know
            // that the mismatch was shown.
            inv->Sched.IncompatibleShown = true;
        }
        main.DebugTrace(
            QStringLiteral("  NeedAnyPreparationBeforeExecuteComAction ClearAll on InvPtr: ") +
            QString::number(quintptr(inv), 16) + QStringLiteral("; Class: ") +
            InvClassName(inv->InvClass()) + QLatin1Char(';'));
        inv->CommErrors().ClearAllRequests(NewExecFlow(CheckLabelFlow), false);
        // A drive of another type ends the identification.
        job->FailText = GetMLText(MLInverterClassMissMatch);
        Finish(job);
        break;
    case 3: {
        if (!job->LastReadOk) {
            main.DebugTrace(QStringLiteral("CheckLabelFirst: identification not read"));
            job->FailText = QStringLiteral("the identification was not read");
            ReportIdentificationReadFailed(job);
            Finish(job);
            break;
        }
        // Without Verify, a drive of the right type whose identification could be read is enough;
        // the values are not compared.
        if (!job->Verify) {
            job->Success = true;
            Finish(job);
            break;
        }
        int answer = 0;
        TInvParam* param = nullptr;
        // The first argument is true in rounds 1 to 4 and false in round 5, after which no further
        // comparison follows.
        if (inv->Reader().VerifyConnectedIdentity(job->Attempts < 5, answer, param)) {
            main.ClearStatusMsg();
            job->Success = true;
            Finish(job);
            break;
        }
        // Without an answer or a valid value to take over, the job ends with Success still false
        // from sub-step 0.
        if (answer == 0 || !param || !param->ActualSetting[1].Valid) {
            Finish(job);
            break;
        }
        if (answer == 1) {
            // The parameter takes over the value held in ActualSetting[1]. The drive is then read
            // and compared again from the start, since other identification values may still
            // differ.
            param->SetAS(param->ActualSetting[1].Value, true, NewFlow(eecCompatyAdaptsPrj));
        } else {
            main.ShowStatusMsg(QStringLiteral("Internal error: Writing of ") +
                                   param->Desc().Ident +
                                   QStringLiteral(" currently not supported"),
                               0, 4);
            Finish(job);
            break;
        }
        job->SubStep = 4;
        QueueStep(job);
        break;
    }
    case 4:
        ++job->Attempts;
        job->SubStep = 1;
        QueueStep(job);
        break;
    case 5:
        // Reached only when the rounds are used up. Despite the trace text this is a failure:
        // Success is still false, so the success callback is not queued.
        main.DebugTrace(QStringLiteral("Done"));
        job->SubStep = 6;
        Finish(job);
        break;
    default:
        UnexpectedCase(job);
        break;
    }
}

void TSMngr::ReportIdentificationReadFailed(const TSHolder* job) {
    TInverter* inv = job->Target;
    if (!inv || inv->Auxiliary)
        return;
    // The command the user gave ends here: the status line says why. A
    // driver shows the communication error in its own box; an inverter that
    // no driver serves has nobody else to say it.
    const bool noDriver = !inv->BoundCommDriver;
    QString text = GetMLText(MLReadActualFail) + QStringLiteral(" (") + inv->GetDisplayName() +
                   QLatin1Char(')');
    // The communication error is added only when no driver is bound, giving the failure text, the
    // inverter's name in brackets, then ": " and the error.
    if (noDriver && !inv->CommErrors().LastError.isEmpty())
        text += QStringLiteral(": ") + inv->CommErrors().LastError;
    Services().ShowStatusMsg(text, 1, noDriver && !job->QuietFailure ? 2 : 0);
}

void TSMngr::UnexpectedCase(const TSHolder* job) {
    Services().ShowStatusMsg(QStringLiteral("Unexpected Case ") + QString::number(job->SubStep) +
                                 QLatin1Char(';'),
                             0, 4);
}
