// Reads and writes of a group's items.

#include "opcserver/OPCGroup.h"

#include "common/Common.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ParamOwner.h"
#include "opcserver/Logger.h"
#include "opcserver/OPCItem.h"
#include "opcserver/OPCServerCollection.h"
#include "project/WizardOPCInterface.h"

#include <QHash>

#include <algorithm>

namespace {

// Serves synchronous reads from the values held at the moment and applies synchronous writes item
// by item, without waiting for a drive. SyncRead takes each state through ItemState and then has
// QueueDriveReads ask the inverters for fresh values, which benefit later reads. A write passes
// CheckWrite first and then WriteItem; the older-style write uses the same pair. Per-item errors
// line up with the handles by index, so one bad handle does not stop the others.
constexpr quint16 kQualityGood = 192;

} // namespace

void TOPCGroup::QueueDriveReads(const QList<TInvParam*>& params) {
    QHash<TParamOwner*, TParamCollection*> batches;
    for (TInvParam* param : params) {
        // Pseudo-parameters have no drive; an inverter off-line cannot be asked.
        if (!ParamDriveOnLine(param))
            continue;
        TParamOwner* inverter = param->Inverter;
        // A reference into the hash, so the batch created below is stored for the inverter's next
        // parameter.
        TParamCollection*& batch = batches[inverter];
        if (!batch)
            batch = inverter->Batches().NewRecept(erkParamRead);
        // Without a batch the parameter is skipped; the inverter's next one tries to get a batch
        // again.
        if (batch)
            param->QueueRead(batch, 0);
    }
}

TOPCItemState TOPCGroup::ItemState(const TOPCItem& item, bool qualityIndependent) const {
    TOPCItemState state;
    state.ClientHandle = item.ClientHandle;
    state.Value = item.GetValue();
    // Reports good quality and the present time, whatever the item's real quality and age.
    if (qualityIndependent) {
        state.Quality = kQualityGood;
        state.TimeStamp = DateTimeToUtcFileTime(Owner.Clock().WallTime());
    } else {
        state.Quality = item.Quality();
        state.TimeStamp = item.TimeStamp();
    }
    return state;
}

HRESULT TOPCGroup::SyncRead(quint32 /*source*/, const QList<quint32>& serverHandles,
                            QList<TOPCItemState>& states, QList<HRESULT>& errors) {
    static const char call[] = "IOPCSyncIO::Read";
    OPCTraceStart(Owner.Trace(), call);
    states.clear();
    errors.clear();
    if (serverHandles.isEmpty())
        return OPCTraceEnd(Owner.Trace(), call, E_INVALIDARG);
    // One state per handle, so a failed handle keeps a default entry at its own index.
    states.resize(serverHandles.size());
    errors.fill(S_OK, serverHandles.size());
    QList<TInvParam*> toRead;
    for (qsizetype i = 0; i < serverHandles.size(); ++i) {
        const TOPCItem* item = ItemByHandle(serverHandles[i]);
        if (!item || !item->Param()) {
            errors[i] = OPC_E_INVALIDHANDLE;
            continue;
        }
        states[i] = ItemState(*item, Owner.OptSyncReadQualityIndependent);
        toRead.append(item->Param());
    }
    // Queued once after the loop, so that items of one inverter share a batch.
    QueueDriveReads(toRead);
    return OPCTraceEnd(Owner.Trace(), call, OPCAnyFailed(errors));
}

// The caller must have found Param() non-null. Rights are tested first, so a read-only item gives
// OPC_E_BADRIGHTS even for a value that would not convert.
HRESULT TOPCGroup::CheckWrite(const TOPCItem& item, const QVariant& value) {
    if (!item.IsWriteable())
        return OPC_E_BADRIGHTS;
    const TInvParam* param = item.Param();
    // Text has no numeric range to check.
    if (param->OpcVarType == VT_BSTR)
        return S_OK;
    QVariant number;
    // The converted number serves the checks alone; WriteItem gets the client's original value.
    if (!OPCChangeType(value, VT_I4, number))
        return OPC_E_BADTYPE;
    // The wizard channel's items take any 32-bit number (handles, values).
    if (param->WizardInterface)
        return S_OK;
    int reason = 0;
    if (!param->IsInRange(ehiActualValue, number.toInt(), reason))
        return OPC_E_RANGE;
    return S_OK;
}

bool TOPCGroup::WriteItem(TOPCItem& item, const QVariant& value) {
    TInvParam* param = item.Param();
    if (!param->WriteFromOPC(value))
        return false;
    // Runs after the value is stored, and not at all when the store failed.
    if (param->WizardInterface)
        param->WizardInterface->ParamWritten(param);
    return true;
}

HRESULT TOPCGroup::SyncWrite(const QList<quint32>& serverHandles, const QList<QVariant>& values,
                             QList<HRESULT>& errors) {
    static const char call[] = "IOPCSyncIO::Write";
    OPCTraceStart(Owner.Trace(), call);
    errors.clear();
    if (serverHandles.isEmpty() || values.size() != serverHandles.size())
        return OPCTraceEnd(Owner.Trace(), call, E_INVALIDARG);
    errors.fill(S_OK, serverHandles.size());
    for (qsizetype i = 0; i < serverHandles.size(); ++i) {
        TOPCItem* item = ItemByHandle(serverHandles[i]);
        if (!item || !item->Param()) {
            errors[i] = OPC_E_INVALIDHANDLE;
            continue;
        }
        // Entries are applied as they come, with no rollback: if the second of three is out of
        // range, the first stays written and the third is still tried.
        errors[i] = CheckWrite(*item, values[i]);
        if (errors[i] == S_OK && !WriteItem(*item, values[i]))
            errors[i] = OPC_E_BADTYPE;
    }
    return OPCTraceEnd(Owner.Trace(), call, OPCAnyFailed(errors));
}
