// Request batches ("recepts") of an inverter: creation, the completion check,
// the dispatch of finished, failed and cancelled batches, and their callbacks.
//
// A batch only marks its parameters with pending actions; the scheduler and
// the driver serve them on their own. The check runs on every scheduling turn
// of the inverter and whenever a value arrives; a batch whose parameters are
// all served is taken off the list and dispatched once. Everything runs on
// the main thread; callbacks always run later from the deferred-call queue.

#include "comm/InvCommDriver.h"
#include "common/ExecFlow.h"
#include "common/TroubleReport.h"
#include "common/MLConst.h"
#include "common/ProgressLayers.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "views/VisualGroup.h"
#include "common/MainServices.h"

#include <algorithm>

namespace {

// Every batch of the process gets the next number.
qint32 g_receptCounter = 0;

// Flow markers of failed batches.
constexpr qint32 CancelledReceptMarker = 10012;
// The inverter has no driver that could serve the batch.
constexpr qint32 NoDriverMarker = 10014;

// The kinds whose batches write to the drive.
constexpr Enum_ReceptKind WriteReceptKinds[] = {
    erkSetFrequency, erkAlgoWrite, erkDirectWrite, erkStore, erkAPPGWrite, erkRunStop, erkOPCWrite,
};

bool IsWriteKind(Enum_ReceptKind kind) {
    return std::find(std::begin(WriteReceptKinds), std::end(WriteReceptKinds), kind) !=
           std::end(WriteReceptKinds);
}

// The batch data of the entry at index; nullptr when a parameter was added
// without it.
const TParams_ReceptSpecific_Data* ReceptDataAt(const TParamCollection* r, int index) {
    return size_t(index) < r->ReceptData.size() ? r->ReceptData[size_t(index)].get() : nullptr;
}

bool identIs(const TInvParam* param, const char* ident) {
    return param && param->Desc().Ident.compare(QLatin1String(ident), Qt::CaseInsensitive) == 0;
}

// An inverter property whose value comes from the drive (it has a register or
// is read without one); the others are the project's own properties.
bool IsDriveProperty(const TInvParam* param) {
    return param->Desc().InverterProperty &&
           (param->Address >= 0 || param->Desc().ReadWithoutAddress ||
            param->Desc().ModbusCoil != -1);
}

} // namespace

quint64 TInverter::DriverStamp() const {
    return BoundCommDriver ? BoundCommDriver->GetTaskStamp().second : 0;
}

void TInverter::NoteA020Write(qint32 value) {
    Reader().A020Check = true;
    Reader().A020Written = value;
}

// --- Creation --------------------------------------------------------------------------

TParamCollection* TInverter::NewRecept(bool isWrite) {
    auto recept = std::make_unique<TParamCollection>();
    recept->ReceptMode = true;
    recept->ReceptId = ++g_receptCounter;
    recept->IsWrite = isWrite;
    // The parameters take their receive times from the inverter's clock, so
    // the batch does too; the driver's counter stamps the writes.
    recept->StartMs = m_clock.MonotonicMs();
    recept->StartTime = m_clock.WallTime();
    recept->StartStamp = DriverStamp();
    recept->MakeGuardToken();
    Recepts.push_back(std::move(recept));
    // A check follows once the caller has filled the batch: a batch left
    // empty (nothing to write) is finished then, without waiting for a
    // scheduler tick that an idle scheduler does not run; without a driver
    // nothing will serve the batch, and the check fails it unless it is empty.
    PostCheckReceptsUpdated();
    emit m_notifier->WorkChanged();
    return Recepts.back().get();
}

TParamCollection* TInverter::NewRecept(Enum_ReceptKind kind) {
    TParamCollection* recept = NewRecept(IsWriteKind(kind));
    recept->Kind = kind;
    if (kind == erkRunStop)
        StopRun().LastCommandRecept = recept->ReceptId;
    return recept;
}

Enum_ReceptKind TInverter::ReceptKindOf(const TParamCollection* recept) const {
    return recept ? Enum_ReceptKind(recept->Kind) : erkNone;
}

TParamCollection* TInverter::CreateRecept(Enum_ReceptKind kind, const QList<TInvParam*>& params) {
    TParamCollection* recept = NewRecept(false);
    recept->Kind = kind;
    for (TInvParam* p : params)
        AddParamToRecept(recept, p, 0);
    return recept;
}

TParamCollection* TInverter::CreateReceptOf(Enum_ReceptKind kind,
                                            std::initializer_list<TInvParam*> params) {
    QList<TInvParam*> list;
    for (TInvParam* p : params)
        if (p)
            list.append(p);
    return CreateRecept(kind, list);
}

void TInverter::AddParamToRecept(TParamCollection* recept, TInvParam* param, qint32 auxiliary) {
    if (!recept || !param || param->Inverter != this)
        return;
    if (param->AvailableOnVersions && Reader().ConnectedVersion != -1 &&
        !param->AvailableOnVersions->Contains(Reader().ConnectedVersion)) {
        Context().Services().DebugTrace(
            QStringLiteral("Invversion issue: Param: ") + param->Desc().Ident +
            QStringLiteral(" will not be read because connected Inv is of "
                           "version ") +
            QString::number(Reader().ConnectedVersion) + QLatin1Char(';'));
        return;
    }
    const int before = recept->Count();
    const int index = recept->Add(param);
    if (index < 0)
        return;
    const bool added = index >= before;
    if (added) {
        auto data = std::make_unique<TParams_ReceptSpecific_Data>();
        data->IsAuxiliary = auxiliary != 0;
        recept->ReceptData.resize(size_t(recept->Count()));
        recept->ReceptData[size_t(index)] = std::move(data);
    } else if (auxiliary == 0) {
        if (TParams_ReceptSpecific_Data* data = recept->ReceptDataOf(param))
            data->IsAuxiliary = false;
    }
    if (!recept->IsWrite) {
        param->SetSuitableCommActionForReading();
        // A parameter already in the batch brought its dependencies with it.
        if (added)
            for (TInvParam* p : param->Links().MyScriptReadASAssignmentsDependOfFollowingParameters)
                p->QueueRead(recept, 1);
    }
}

void TInverter::AddRunStatusParamsToRecept(TParamCollection* recept) {
    for (TInvParam* p : RunStatusParams)
        p->QueueRead(recept, 0);
}

TParamCollection* TInverter::FindReceptOfKind(Enum_ReceptKind kind) const {
    for (const auto& r : Recepts)
        if (r->Kind == kind)
            return r.get();
    return nullptr;
}

bool TInverter::HasReceptOfKind(Enum_ReceptKind kind) const {
    return FindReceptOfKind(kind) != nullptr;
}

QString TInverter::ReceptToText(const TParamCollection* recept, const TExecFlow* flow) const {
    if (!recept)
        return QStringLiteral("null");
    QString text = QString::number(recept->Kind) + QStringLiteral(" Cnt:") +
                   QString::number(recept->Count()) + FlowToText(flow);
    for (const TInvParam* p : recept->Params)
        text += QLatin1Char(',') + p->Desc().Ident;
    return text;
}

// --- Completion check ------------------------------------------------------------------

void TInverter::PostCheckReceptsUpdated() {
    if (Batch.CheckQueued)
        return;
    Batch.CheckQueued = true;
    Context().Services().QueueProc(
        nullptr, [this](QObject*) { CheckReceptsUpdated(); }, CallGuard());
}

void TInverter::QueueCheckReceptsUpdated() {
    PostCheckReceptsUpdated();
}

namespace {

// Takes a batch off a list; empty when the list does not hold it.
std::unique_ptr<TParamCollection> TakeFrom(std::vector<std::unique_ptr<TParamCollection>>& list,
                                           const TParamCollection* recept) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == recept) {
            std::unique_ptr<TParamCollection> taken = std::move(*it);
            list.erase(it);
            return taken;
        }
    }
    return {};
}

} // namespace

void TInverter::CheckReceptsUpdated() {
    Batch.CheckQueued = false;
    // A failed exchange released its reads with invalid values; the batches
    // waiting for them fail with the failure, which is on its way.
    if (Batch.CommFailureQueued)
        return;
    TMainServices& main = Context().Services();
    // Newest first. A dispatch may remove other batches or add new ones; the
    // walk visits only those present now and still queued when their turn comes.
    std::vector<TParamCollection*> walk;
    walk.reserve(Recepts.size());
    for (auto it = Recepts.rbegin(); it != Recepts.rend(); ++it)
        walk.push_back(it->get());

    for (TParamCollection* r : walk) {
        const bool queued = std::any_of(Recepts.begin(), Recepts.end(),
                                        [r](const auto& q) { return q.get() == r; });
        if (!queued)
            continue;
        ++r->CheckCount;
        const Enum_ReceptKind kind = Enum_ReceptKind(r->Kind);
        const bool vexoTrace = kind == erkReadVexo;
        if (vexoTrace)
            main.DebugTrace(QStringLiteral("checking if updated..."));

        // A write needs its post-write delay to run out before it counts.
        if ((kind == erkAlgoWrite || kind == erkStore) && BoundCommDriver &&
            dynamic_cast<TInverter*>(BoundCommDriver->CurrentInverter()) == this &&
            BoundCommDriver->PostDelayMs() > 0)
            continue;

        const int count = r->Count();
        int finished = 0;
        for (int i = 0; i < count; ++i) {
            TInvParam* p = r->Params[i];
            bool done = false;
            if (r->IsWrite) {
                done = p->IsUpdatedSince(r, r->StartStamp);
            } else {
                // Monotonic milliseconds: a wall clock set back does not hold
                // the batch open.
                done = (p->ReadTime.isValid() && p->ReadMs >= r->StartMs) ||
                       (p->Address < 0 && p != Roles.VexoProxy &&
                        !identIs(p, "MODBUS_VEXOPROXY"));
                if (vexoTrace)
                    main.DebugTrace(QStringLiteral("read ") + p->Desc().Ident +
                                    (done ? QStringLiteral(" done") : QStringLiteral(" pending")));
            }
            if (done) {
                ++finished;
                continue;
            }
            if (vexoTrace)
                main.DebugTrace(QStringLiteral("not updated: ") + p->Desc().Ident);
            if (r->IsWrite || kind != erkReadAllAS)
                break;
        }
        if (vexoTrace)
            main.DebugTrace(QStringLiteral("updated ") + QString::number(finished) +
                            QStringLiteral(" of ") + QString::number(count));

        if (kind == erkReadAllAS)
            Context().Services().Progress().SetLayerProgress(
                Context().Services().Progress().ReadAllLayer, finished);
        else if (kind == erkAlgoWrite && count > 1)
            main.UpdateProgress(0, r, 0, count, finished);

        if (finished < count) {
            // Nobody serves a batch of an inverter without a driver: it fails
            // now instead of holding its waiters for ever.
            if (!BoundCommDriver) {
                std::unique_ptr<TParamCollection> taken = TakeFrom(Recepts, r);
                main.DebugTrace(QStringLiteral("Recept not served, no driver: ") +
                                ReceptToText(r, r->ReceptFlow.get()));
                CommErrors().LastError = GetMLText(mlComNoResponse);
                taken->KeepAlive = false;
                DispatchFinishedRecept(r, NewExecFlow(NoDriverMarker));
                if (taken->KeepAlive)
                    KeptRecepts.push_back(std::move(taken));
            }
            continue;
        }
        if (r->IsWrite && Writer().WriteAlgoVerifyPending(r))
            continue;
        if (kind == erkAlgoWrite) {
            QString idents;
            for (const TInvParam* p : r->Params)
                idents += QLatin1Char(' ') + p->Desc().Ident;
            main.DebugTrace(QStringLiteral("WriteRecept Ef") + idents);
        }
        std::unique_ptr<TParamCollection> taken = TakeFrom(Recepts, r);
        taken->KeepAlive = false;
        DispatchFinishedRecept(r, nullptr);
        if (taken->KeepAlive)
            KeptRecepts.push_back(std::move(taken));
    }
}

// --- Dispatch --------------------------------------------------------------------------

namespace {

// The on-line state manager continues a read of the going-to-Direct
// transition; it keeps the batch until then.
void HandToStatesMngr(TInverter* inverter, TParamCollection* recept, bool ok) {
    if (!inverter->Context().ContinuesDirectReads() ||
        !FlowContains(recept->ReceptFlow.get(), eecReadAll_ForGoingToDirect))
        return;
    recept->KeepAlive = true;
    inverter->Context().Services().QueueReceptProc<TInverter, TParamCollection>(
        inverter, recept, ok, [](TInverter* inv, TParamCollection* r, bool success) {
            inv->Context().DirectReadDone(inv, r, success);
        });
}

} // namespace

void TInverter::DispatchFinishedRecept(TParamCollection* r, TExecFlow* flow) {
    if (!r)
        return;
    TMainServices& main = Context().Services();
    TInverterContext& context = Context();
    const bool ok = flow == nullptr;
    const Enum_ReceptKind kind = Enum_ReceptKind(r->Kind);
    main.EndProgress(r);

    if (!ok)
        HandToStatesMngr(this, r, false);

    if (ok && !r->IsWrite) {
        // A script's read lands in value slot 1, so that it leaves the
        // project's values alone.
        QList<TInvParam*> slotOne;
        if (kind == erkScript) {
            for (TInvParam* p : r->Params) {
                AddParamOnce(p, slotOne);
                for (TInvParam* q : p->Links().MyScriptIncludesFollowingParameters)
                    AddParamOnce(q, slotOne);
            }
            for (TInvParam* p : slotOne)
                p->ActiveSlot = 1;
        }
        // The project's own properties count as evaluated after a read, but
        // not in a script's read (its slot 1 stays open for the script) nor
        // in the add-inverter dialog's detection read.
        if (kind != erkScript && kind != erkAutoDetect)
            for (TInvParam* p : r->Params)
                if (p->Desc().InverterProperty && !IsDriveProperty(p))
                    p->MarkEvaluated();
        if (kind == erkCommPrepare)
            Batch.CommPrepared = true;
        if (HasProtect && Roles.Protect && r->IndexOf(Roles.Protect) >= 0 &&
            Roles.Protect->EELastRead.Valid) {
            const qint32 value = Roles.Protect->EELastRead.Value;
            const RInverterValue& us = Roles.Protect->UserSetting;
            Batch.PasswordNeeded = value != 0 && (!us.Valid || us.Value != value);
        }

        // The read results, in two passes: the inverter's properties that
        // come from the drive first, so the other scripts see them.
        TExecFlow* readFlow = r->ReceptFlow.get();
        if (!readFlow)
            readFlow = NewFlow(eecReaddone);
        // Each parameter's reasons go after the batch's own: the positions
        // cut the flow back before every addition.
        qint32 donePos = 0;
        qint32 changePos = 0;
        if (FlowContains(readFlow, eecReadAllReceptStart)) {
            for (int i = 0; i < r->Count(); ++i) {
                TInvParam* p = r->Params[i];
                const TParams_ReceptSpecific_Data* data = ReceptDataAt(r, i);
                if (!IsDriveProperty(p) || (data && data->IsAuxiliary))
                    continue;
                const RInverterValue before = p->GetAS();
                p->RecalcReadAS(AddToFlow(readFlow, eecReaddone, &donePos));
                const RInverterValue after = p->GetAS();
                if (after.Valid != before.Valid || after.Value != before.Value ||
                    after.Text() != before.Text())
                    p->SetAS(after.Value, after.Valid,
                             AddToFlow(readFlow, eecReaddone_InvPropChange, &changePos));
            }
        }
        const bool online = OnLineModeValue() != eolmOffLine;
        for (int i = 0; i < r->Count(); ++i) {
            TInvParam* p = r->Params[i];
            const TParams_ReceptSpecific_Data* data = ReceptDataAt(r, i);
            if (data && data->IsAuxiliary)
                continue;
            p->ActualSetting[p->ActiveSlot].Changed = false;
            p->RecalcReadAS(AddToFlow(readFlow, eecReaddone, &donePos));
            const RInverterValue value = p->GetAS();
            if (value.Valid) {
                // The monitor window keeps its own rows' samples; the
                // inverter's on-line monitor line keeps its samples here.
                emit m_notifier->ValueRead(p, online);
                if (online && MonitorLineGroup && MonitorLineGroup->FindEntry(p))
                    p->AddSample(value.Value, 1);
                if (online)
                    emit context.OnLineValueRead(this, p);
            }
        }
        for (TInvParam* p : slotOne)
            p->ActiveSlot = 0;
        HandToStatesMngr(this, r, true);
    }

    // The windows waiting for batches look at the kind themselves.
    emit context.ReceptDispatched(this, r, ok);
    emit m_notifier->ReceptAccomplished(r, ok);
    emit m_notifier->WorkChanged();

    if (kind != erkStore && kind != erkAPPGWrite)
        RunReceptCallbacks(r, ok);
    if (kind == erkReadAllAS)
        Reader().ReadAllDone(r, ok);
    if (kind == erkReadVexo && ok && context.AdvanceScriptAt(790))
        main.DebugTrace(QStringLiteral("ReadVexoviaS Ended"));
    if (kind == erkStore || kind == erkAPPGWrite)
        StopRun().StoreReceptDone(r, ok, flow);
    if (kind == erkAlgoWrite && ok)
        Writer().AlgoWriteUserSettings();
    if (const int step = Writer().WriteAlgoStep(); step != 0 && !ok) {
        const QString failed = GetMLText(MLWriteUSFail) + QStringLiteral(" (") + QString::number(step) +
                               QLatin1Char(';') + ReceptToText(r, flow) + QLatin1Char(')');
        main.ShowStatusMsg(failed, 0, 2);
        Context().TroubleReport().AddError(failed);
        Writer().WriteAlgoReceptFailed(r);
        main.AbortBatchScript();
    }
    if (kind == erkSetFrequency && Batch.FreqSetPending) {
        Batch.FreqSetPending = false;
        TParamCollection* reread = NewRecept(false);
        reread->Kind = erkReadAllAS;
        for (TInvParam* p : Roles.A020)
            if (p)
                p->QueueRead(reread, 0);
    }
    if (kind == erkRunStop || kind == erkRunVerify)
        StopRun().RunStopReceptDone(r, ok);
    if (kind == erkRunStatusRefresh)
        Writer().RunStatusRefreshDone(ok);

    // Batches finished meanwhile go out now, but a dispatch further up the
    // call chain does that itself.
    if (!Batch.InDispatch) {
        Batch.InDispatch = true;
        struct TReset {
            bool& Flag;
            ~TReset() { Flag = false; }
        } reset{Batch.InDispatch};
        CheckReceptsUpdated();
    }
}

void TInverter::RunReceptCallbacks(TParamCollection* r, bool ok) {
    TMainServices& main = Context().Services();
    if (r->OnDone) {
        main.QueueProcUndelayed(
            nullptr, [done = r->OnDone](QObject*) { done(); }, r->CallbackGuard);
    }
    if (r->OnFinished) {
        if (Writer().WriteAlgoStep() == 405)
            main.DebugTrace(QStringLiteral("intrnl_call_Recepts_callbacks 2"));
        main.QueueProc(
            nullptr, [cb = r->OnFinished, arg = r->CallbackArg](QObject*) { cb(arg); },
            r->CallbackGuard);
    }
    if (ok && r->OnSuccess) {
        main.QueueProc(
            nullptr, [cb = r->OnSuccess, arg = r->CallbackArg](QObject*) { cb(arg); },
            r->CallbackGuard);
    }
}

void TInverter::FreeKeptRecept(TParamCollection* recept) {
    TakeFrom(KeptRecepts, recept);
}

// --- Cancelling ------------------------------------------------------------------------

void TInverter::CancelAllRecepts(TExecFlow* flow) {
    TExecFlow* failFlow = nullptr;
    std::vector<TParamCollection*> walk;
    for (auto it = Recepts.rbegin(); it != Recepts.rend(); ++it)
        walk.push_back(it->get());
    for (TParamCollection* r : walk) {
        std::unique_ptr<TParamCollection> taken = TakeFrom(Recepts, r);
        if (!taken)
            continue;
        if (r->Count() > 0 && !failFlow)
            failFlow = AddToExecFlow(flow, CancelledReceptMarker);
        taken->KeepAlive = false;
        DispatchFinishedRecept(r, r->Count() > 0 ? failFlow : nullptr);
        if (taken->KeepAlive)
            KeptRecepts.push_back(std::move(taken));
    }
}

void TInverter::FailReceptsHolding(const QList<TInvParam*>& params, TExecFlow* flow,
                                   bool writesOnly) {
    TExecFlow* failFlow = nullptr;
    std::vector<TParamCollection*> walk;
    for (auto it = Recepts.rbegin(); it != Recepts.rend(); ++it)
        if ((!writesOnly || (*it)->IsWrite) && std::any_of(params.begin(), params.end(),
                        [&](const TInvParam* p) { return (*it)->IndexOf(p) >= 0; }))
            walk.push_back(it->get());
    for (TParamCollection* r : walk) {
        std::unique_ptr<TParamCollection> taken = TakeFrom(Recepts, r);
        if (!taken)
            continue;
        if (!failFlow)
            failFlow = AddToExecFlow(flow, CancelledReceptMarker);
        taken->KeepAlive = false;
        DispatchFinishedRecept(r, failFlow);
        if (taken->KeepAlive)
            KeptRecepts.push_back(std::move(taken));
    }
}
