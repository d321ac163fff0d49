// Asynchronous calls of a group and the update step that sends their
// completions and the data-change notices.

#include "opcserver/OPCGroup.h"

#include "common/Common.h"
#include "drivemodel/InvParam.h"
#include "opcserver/Logger.h"
#include "opcserver/OPCItem.h"
#include "opcserver/OPCServerCollection.h"

namespace {

// The quality an entry starts with in MakeNotice; it stays for writes and failed entries, and
// replaces the quality of a device value that came too late.
constexpr quint16 kQualityBad = 0;

// The parameter holds a value read or set since `sinceMs`.
bool freshSince(const TInvParam* param, qint64 sinceMs) {
    // ASMs and the transaction times come from the monotonic clock, so a change of the wall time
    // does not matter. A value of the same millisecond counts as fresh: for a transaction created
    // at 5000, 5000 passes and 4999 does not.
    return param->ASTime.isValid() && param->ASMs >= sinceMs;
}

// Callbacks to the client: traced to `trace` (null: not traced), and a
// client that fails loses only its notice.
template <class F> void callClient(const char* label, TLogger* trace, F&& send) {
    OPCTraceStart(trace, label);
    try {
        send();
    } catch (...) {
    }
    OPCTraceEnd(trace, label, S_OK);
}

} // namespace

// Sorts the handles of a read call: `errors` keeps one entry per given handle at the same index,
// while the returned list holds just the accepted ones and may be shorter. If of {3, 0, 9} only 3
// finds an item, `errors` is {S_OK, OPC_E_UNKNOWNITEMID, OPC_E_INVALIDHANDLE} and {3} is returned.
// A handle given twice joins twice and gets two entries in the notice.
QList<quint32> TOPCGroup::JoinForRead(const QList<quint32>& serverHandles, QList<HRESULT>& errors) {
    errors.fill(S_OK, serverHandles.size());
    QList<quint32> joined;
    QList<TInvParam*> toRead;
    for (qsizetype i = 0; i < serverHandles.size(); ++i) {
        // Only handles of this group's items join: another could never be
        // completed.
        const TOPCItem* item = ItemByHandle(serverHandles[i]);
        if (!item) {
            errors[i] = serverHandles[i] == 0 ? OPC_E_UNKNOWNITEMID : OPC_E_INVALIDHANDLE;
            continue;
        }
        joined.append(item->Handle);
        toRead.append(item->Param());
    }
    QueueDriveReads(toRead);
    return joined;
}

// The refresh counterpart of JoinForRead. The client names no handles here, so there are no errors
// to return; an empty list means that no item is active.
QList<quint32> TOPCGroup::JoinActiveForRead() {
    QList<quint32> joined;
    QList<TInvParam*> toRead;
    for (const auto& item : Items) {
        if (!item->Active)
            continue;
        joined.append(item->Handle);
        toRead.append(item->Param());
    }
    QueueDriveReads(toRead);
    return joined;
}

// Appends a pending transaction that a later UpdateTick sends. The result refers into
// Transactions, so callers must finish filling it before another entry is added or erased.
// CreatedMs is both the start of the timeout and the limit that freshSince compares with.
TOPCTransaction& TOPCGroup::NewTransaction(quint8 kind, quint32 source, quint32 transactionID) {
    TOPCTransaction t;
    t.CancelID = Owner.NextCancelID();
    t.CreatedMs = Owner.Clock().MonotonicMs();
    t.Kind = kind;
    t.Source = source;
    t.TransactionID = transactionID;
    t.IsWrite = kind == TOPCTransaction::Write;
    Transactions.push_back(std::move(t));
    return Transactions.back();
}

// --- Calls -------------------------------------------------------------------------

HRESULT TOPCGroup::AsyncRead2(const QList<quint32>& serverHandles, quint32 transactionID,
                              quint32& cancelID, QList<HRESULT>& errors) {
    static const char call[] = "IOPCAsyncIO2::Read";
    OPCTraceStart(Owner.Trace(), call);
    errors.clear();
    cancelID = 0;
    // Completions go only to Callback, so without one the call is refused before a drive read is
    // queued.
    if (!Callback)
        return OPCTraceEnd(Owner.Trace(), call, CONNECT_E_NOCONNECTION);
    if (serverHandles.isEmpty())
        return OPCTraceEnd(Owner.Trace(), call, E_INVALIDARG);
    const QList<quint32> joined = JoinForRead(serverHandles, errors);
    // With nothing joined there is no transaction, so no completion follows and cancelID stays 0;
    // `errors` still tells the reason for each handle.
    if (joined.isEmpty())
        return OPCTraceEnd(Owner.Trace(), call, E_FAIL);
    TOPCTransaction& t = NewTransaction(TOPCTransaction::Read, OPC_DS_DEVICE, transactionID);
    t.Items = joined;
    cancelID = t.CancelID;
    return OPCTraceEnd(Owner.Trace(), call, OPCAnyFailed(errors));
}

// Hands the values to WriteItem within the call itself; the transaction only carries the
// completion, which TransactionReady lets through on the next update step without waiting for the
// drive.
HRESULT TOPCGroup::AsyncWrite2(const QList<quint32>& serverHandles, const QList<QVariant>& values,
                               quint32 transactionID, quint32& cancelID, QList<HRESULT>& errors) {
    static const char call[] = "IOPCAsyncIO2::Write";
    OPCTraceStart(Owner.Trace(), call);
    errors.clear();
    cancelID = 0;
    if (!Callback)
        return OPCTraceEnd(Owner.Trace(), call, CONNECT_E_NOCONNECTION);
    // Values and handles are paired by index, so lists of different lengths are refused before
    // anything is written.
    if (serverHandles.isEmpty() || values.size() != serverHandles.size())
        return OPCTraceEnd(Owner.Trace(), call, E_INVALIDARG);
    errors.fill(S_OK, serverHandles.size());
    QList<quint32> joined;
    for (qsizetype i = 0; i < serverHandles.size(); ++i) {
        TOPCItem* item = ItemByHandle(serverHandles[i]);
        if (!item || !item->Param()) {
            errors[i] = OPC_E_UNKNOWNITEMID;
            continue;
        }
        // WriteItem runs only after CheckWrite has accepted the value, and only items that passed
        // both join the completion. One refused item does not stop the others.
        errors[i] = CheckWrite(*item, values[i]);
        if (errors[i] == S_OK && !WriteItem(*item, values[i]))
            errors[i] = OPC_E_BADTYPE;
        if (errors[i] == S_OK)
            joined.append(item->Handle);
    }
    if (joined.isEmpty())
        return OPCTraceEnd(Owner.Trace(), call, E_FAIL);
    TOPCTransaction& t = NewTransaction(TOPCTransaction::Write, OPC_DS_DEVICE, transactionID);
    t.Items = joined;
    cancelID = t.CancelID;
    return OPCTraceEnd(Owner.Trace(), call, OPCAnyFailed(errors));
}

HRESULT TOPCGroup::Refresh2(quint32 source, quint32 transactionID, quint32& cancelID) {
    static const char call[] = "IOPCAsyncIO2::Refresh2";
    OPCTraceStart(Owner.Trace(), call);
    cancelID = 0;
    if (!Callback)
        return OPCTraceEnd(Owner.Trace(), call, CONNECT_E_NOCONNECTION);
    // An inactive group can be refreshed from the device but not from the cache.
    if (!Active && source == OPC_DS_CACHE)
        return OPCTraceEnd(Owner.Trace(), call, E_FAIL);
    // The reads are queued for both sources. A cache refresh does not wait for them and goes out
    // on the next update step; a device refresh waits in TransactionReady.
    const QList<quint32> joined = JoinActiveForRead();
    if (joined.isEmpty())
        return OPCTraceEnd(Owner.Trace(), call, E_FAIL);
    TOPCTransaction& t = NewTransaction(TOPCTransaction::Refresh, source, transactionID);
    t.Items = joined;
    cancelID = t.CancelID;
    return OPCTraceEnd(Owner.Trace(), call, S_OK);
}

// Cancelling only marks the transaction. The next update step drops it without its completion, and
// the appended CancelNotice sends OnCancelComplete instead. An unknown ID, a second cancel of the
// same ID and the ID of a CancelNotice give E_FAIL.
HRESULT TOPCGroup::Cancel2(quint32 cancelID) {
    static const char call[] = "IOPCAsyncIO2::Cancel2";
    OPCTraceStart(Owner.Trace(), call);
    for (TOPCTransaction& t : Transactions) {
        if (t.CancelID == cancelID && !t.Cancelled && t.Kind != TOPCTransaction::CancelNotice) {
            t.Cancelled = true;
            // `t` refers into Transactions, to which NewTransaction appends, so the ID is copied
            // first and the loop is left right afterwards.
            const quint32 transactionID = t.TransactionID;
            NewTransaction(TOPCTransaction::CancelNotice, 0, transactionID);
            return OPCTraceEnd(Owner.Trace(), call, S_OK);
        }
    }
    return OPCTraceEnd(Owner.Trace(), call, E_FAIL);
}

HRESULT TOPCGroup::SetEnable(bool enable) {
    // UpdateTick looks at the flag when a period expires. A data-change notice already due and the
    // completions of reads, writes and refreshes are still sent.
    CallbacksEnabled = enable;
    return OPCTraceCall(Owner.Trace(), "IOPCAsyncIO2::SetEnable", S_OK);
}

HRESULT TOPCGroup::GetEnable(qint32& enable) {
    enable = CallbacksEnabled ? -1 : 0;
    return OPCTraceCall(Owner.Trace(), "IOPCAsyncIO2::GetEnable", S_OK);
}

// --- Notices ---------------------------------------------------------------------------

bool TOPCGroup::TransactionReady(const TOPCTransaction& t) const {
    // Only device reads and device refreshes have something to wait for. A cancelled transaction
    // counts as ready so that UpdateTick removes it at once.
    if (t.IsWrite || t.Source != OPC_DS_DEVICE || t.Cancelled)
        return true;
    // After the timeout the transaction goes out with whatever is there, and MakeNotice marks the
    // values that were not read in time as bad.
    if (Owner.Clock().MonotonicMs() - t.CreatedMs >= DeviceReadTimeoutMs)
        return true;
    // The client gets one notice for the whole transaction, so a single item still without a fresh
    // value holds back all of them.
    for (quint32 handle : t.Items) {
        const TOPCItem* item = ItemByHandle(handle);
        // A removed item waits for nothing; a drive that went off-line
        // cannot answer any more.
        if (!item || !item->Param() || ParamDriveOffLine(item->Param()))
            continue;
        if (!freshSince(item->Param(), t.CreatedMs))
            return false;
    }
    return true;
}

// Builds the parallel lists of a notice: each handle of the transaction adds one entry to every
// list, even when it fails, so the indexes stay in step. `stale` only turns on the check of the
// value's age; a value read since the transaction was created keeps its quality.
TOPCNotice TOPCGroup::MakeNotice(const TOPCTransaction& t, bool stale) const {
    TOPCNotice n;
    n.TransactionID = t.TransactionID;
    n.ClientGroup = ClientHandle;
    for (quint32 handle : t.Items) {
        // Looked up again by handle, because the item may have been removed or unbound since the
        // transaction was created.
        const TOPCItem* item = ItemByHandle(handle);
        HRESULT error = S_OK;
        QVariant value;
        quint16 quality = kQualityBad;
        quint64 time = 0;
        quint32 client = 0;
        if (!item || !item->Param()) {
            error = OPC_E_UNKNOWNITEMID;
        } else if (t.IsWrite) {
            // A write's entry carries no value; it reports only whether the item is still there
            // and writeable.
            client = item->ClientHandle;
            if (!item->IsWriteable())
                error = OPC_E_BADRIGHTS;
        } else if ((item->AccessRights() & 1) == 0) {
            error = OPC_E_BADRIGHTS;
        } else {
            try {
                const TOPCItemState state = ItemState(*item, false);
                client = state.ClientHandle;
                value = state.Value;
                quality = state.Quality;
                time = state.TimeStamp;
                // A device read the drive did not answer in time.
                if (stale && !freshSince(item->Param(), t.CreatedMs))
                    quality = kQualityBad;
            } catch (...) {
                error = E_FAIL;
            }
        }
        n.ClientHandles.append(client);
        n.Values.append(value);
        n.Qualities.append(quality);
        n.TimeStamps.append(time);
        n.Errors.append(error);
        if (error != S_OK) {
            n.MasterError = S_FALSE;
            n.MasterQuality = S_FALSE;
        } else if (!t.IsWrite && (quality & 0xC0) != 0xC0) {
            // The two high bits of the low byte hold the OPC quality class, and 11 means good.
            // 0xD8 & 0xC0 is 0xC0 and passes; 0x40, uncertain, gives 0x40 and lowers the master
            // quality. Writes are left out because their bad quality is only the starting value.
            n.MasterQuality = S_FALSE;
        }
    }
    return n;
}

void TOPCGroup::SendTransaction(const TOPCTransaction& t) {
    // The local reference keeps the sink alive even if the client disconnects, and Callback is
    // reset, during the call.
    const std::shared_ptr<TOPCDataCallback> sink = Callback;
    if (!sink || t.Cancelled)
        return;
    TLogger* trace = Owner.TraceCallbacks ? Owner.Trace() : nullptr;
    const bool stale = t.Source == OPC_DS_DEVICE && !t.IsWrite;
    switch (t.Kind) {
    case TOPCTransaction::DataChange:
        // The notice is built inside the guarded call, so an exception from MakeNotice is caught
        // there as well.
        callClient("IOPCDataCallBack::OnDataChange", trace, [&] { sink->OnDataChange(MakeNotice(t, false)); });
        break;
    case TOPCTransaction::Refresh:
        callClient("IOPCDataCallBack::OnDataChange(Refresh)", trace,
                   [&] { sink->OnDataChange(MakeNotice(t, stale)); });
        break;
    case TOPCTransaction::Read:
        callClient("IOPCDataCallBack::OnReadComplete", trace,
                   [&] { sink->OnReadComplete(MakeNotice(t, stale)); });
        break;
    case TOPCTransaction::Write:
        callClient("IOPCDataCallBack::OnWriteComplete", trace,
                   [&] { sink->OnWriteComplete(MakeNotice(t, false)); });
        break;
    case TOPCTransaction::CancelNotice:
        callClient("IOPCDataCallBack::OnCancelComplete", Owner.Trace(),
                   [&] { sink->OnCancelComplete(t.TransactionID, ClientHandle); });
        break;
    }
}

// One update step of the group. The due flags set in part 4 are used by part 3 of the next step,
// which gives the drive reads queued in part 5 time to arrive before the notice is built.
void TOPCGroup::UpdateTick(quint32 tick) {
    // 1. Pending transactions, newest first: each one that is ready is sent
    // (unless cancelled) and removed.
    for (qsizetype i = qsizetype(Transactions.size()) - 1; i >= 0; --i) {
        // The index is checked against the size again because a client called in an earlier round
        // may have changed the list.
        if (i >= qsizetype(Transactions.size()) || !TransactionReady(Transactions[std::size_t(i)]))
            continue;
        // Copied and erased before sending, so a client that calls back into the group no longer
        // finds this transaction. One it adds meanwhile lands at the end, behind the loop, and
        // waits for the next step.
        const TOPCTransaction t = Transactions[std::size_t(i)];
        Transactions.erase(Transactions.begin() + i);
        SendTransaction(t);
    }

    // 2. Pending older-style requests: read, write, refresh.
    CompleteDA1Requests();

    // 3. The notices of the period that expired on the last step.
    if (DataChangeDue || AdviseDue) {
        QList<quint32> changed;
        const bool forced = Owner.OptForcedOnChange;
        // HasChanged records the value it reports, so it is asked once and both kinds of notice
        // share the list; a second query would find nothing new. It stands before `forced` so that
        // the value is recorded in forced mode too.
        if (Active)
            for (const auto& item : Items)
                if (item->Active && (item->HasChanged() || forced))
                    changed.append(item->Handle);
        if (AdviseDue) {
            SendDA1Notice(0, changed, OPC_DS_DEVICE, 0);
            SendDA1Notice(1, changed, OPC_DS_DEVICE, 0);
        }
        if (DataChangeDue && Callback && !changed.isEmpty()) {
            // This transaction is never put into Transactions: it is sent at once, and Cancel2
            // cannot find its ID.
            TOPCTransaction t;
            t.CancelID = Owner.NextCancelID();
            t.CreatedMs = Owner.Clock().MonotonicMs();
            t.Kind = TOPCTransaction::DataChange;
            t.Items = changed;
            SendTransaction(t);
        }
        DataChangeDue = false;
        AdviseDue = false;
    }

    // 4. The update period.
    if (tick - LastUpdateTick < UpdateRate)
        return;
    // The next period counts from this step, not from when it was due: at a rate of 1000, a period
    // noticed at 1040 makes the next one due from 2040. Late steps are not caught up.
    LastUpdateTick = tick;
    if (CallbacksEnabled && Callback)
        DataChangeDue = true;
    if (AdviseSlots[0].Sink || AdviseSlots[1].Sink)
        AdviseDue = true;

    // 5. Fresh values of the active items for the next notice, from the
    // drives that can answer.
    if (!Active)
        return;
    QList<TInvParam*> toRead;
    for (const auto& item : Items)
        if (item->Active && ParamDriveOnLine(item->Param()))
            toRead.append(item->Param());
    if (!toRead.isEmpty())
        QueueDriveReads(toRead);
}
