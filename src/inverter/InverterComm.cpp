// The inverter as the communication driver, the scheduler and the
// driver-service link see it (TCommInverter), and its alternative
// communication clients.

#include "comm/CommManager.h"
#include "comm/InvCommDriver.h"
#include "comm/SerialProtocol.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "drivemodel/ReceptKind.h"
#include "common/MainServices.h"

namespace {

// The scheduler the communication services gave the inverters.
TCommManager* SchedulerOf() {
    const TInverterServices& services = InverterServices();
    return services.CommManager ? services.CommManager() : nullptr;
}

} // namespace

// --- Alternative clients -------------------------------------------------------

TAltCommmngrData* TInverter::FindAltCommData(int slot) const {
    for (const auto& data : AltClients)
        if (data->Slot() == slot)
            return data.get();
    return nullptr;
}

TAltCommmngrData* TInverter::AcquireAltCommData(int slot, bool makeUser) {
    TAltCommmngrData* data = FindAltCommData(slot);
    if (!data) {
        AltClients.push_back(std::make_unique<TAltCommmngrData>(this, quint8(slot)));
        data = AltClients.back().get();
    }
    if (makeUser && slot >= 0 && slot < TCommManager::AltSlotCount)
        if (TCommManager* manager = SchedulerOf())
            manager->AltClientInvs[size_t(slot)] = this;
    return data;
}

void TInverter::ReleaseAltCommData(int slot) {
    const TInverterServices& services = InverterServices();
    if (!services.ProjectOpen || !services.ProjectOpen())
        return;
    for (auto it = AltClients.begin(); it != AltClients.end(); ++it) {
        if ((*it)->Slot() != slot)
            continue;
        TAltCommmngrData* data = it->get();
        // No driver may keep the registration as its current client.
        if (TCommManager* manager = SchedulerOf()) {
            if (TDriverCollection* drivers = manager->Env().Drivers)
                for (int k = 0; k < drivers->Count(); ++k)
                    if (drivers->Driver(k)->AltClient == data)
                        drivers->Driver(k)->AltClient = nullptr;
        } else if (BoundCommDriver && BoundCommDriver->AltClient == data) {
            BoundCommDriver->AltClient = nullptr;
        }
        const int index = int(it - AltClients.begin());
        AltClients.erase(it);
        if (AltClientIdx >= index)
            --AltClientIdx;
        return;
    }
}

bool TInverter::NextAltCommData() {
    ++AltClientIdx;
    if (AltClientIdx >= int(AltClients.size()))
        AltClientIdx = -1;
    return AltClientIdx >= 0;
}

TAltCommClient* TInverter::CurrentAltClient() const {
    return AltClientIdx >= 0 && AltClientIdx < int(AltClients.size())
               ? AltClients[size_t(AltClientIdx)].get()
               : nullptr;
}

void TInverter::AltCommDone(TAltCommClient* client) {
    auto* data = static_cast<TAltCommmngrData*>(client);
    if (!data)
        return;
    const int slot = data->Slot();
    if (TCommManager* manager = SchedulerOf()) {
        if (slot >= 0 && slot < TCommManager::AltSlotCount) {
            TCommInverter* user = manager->AltClientInvs[size_t(slot)];
            if (user && user != static_cast<TCommInverter*>(this))
                return;
        }
    }
    if (data->OnTick)
        data->OnTick();
}

int TInverter::GetModbusAddress() const {
    if (!ModbusAdrParam || !ModbusAdrParam->ActualSetting[0].Valid)
        return 1;
    return ParamASIntDef(ModbusAdrParam, 1);
}

// --- What the driver needs ---------------------------------------------------------

Enum_CommRunState TInverter::CommRunState() const {
    switch (GetRunState()) {
    case TRunState::Stopped:
        return ecrsStopped;
    case TRunState::Running:
        return ecrsRunning;
    case TRunState::Unknown:
        break;
    }
    return ecrsUnknown;
}

void TInverter::QueueRunStatusRead() {
    TParamCollection* batch = NewRecept(erkRunStatusRefresh);
    for (TInvParam* p : std::as_const(RunStatusParams))
        p->QueueRead(batch, 0);
}

void TInverter::SetModbusAddress(int address) {
    if (ModbusAdrParam)
        ModbusAdrParam->SetPrimaryAS(address);
}

bool TInverter::IsVersionIdParam(const TInvParam* param) const {
    return param && param->IsVersionId;
}

quint16 TInverter::KeyCodeOf(const TInvParam* param) const {
    if (!param || param->Desc().CommandKind == 0)
        return 0;
    // A command parameter of the definition carries its key code as its
    // address; the built-in ones answer the panel's keys.
    if (param->Address > 0)
        return quint16(param->Address);
    switch (param->Desc().CommandKind) {
    case CommandKindStop:
        return SerialKey::Stop;
    case CommandKindRun1:
    case CommandKindRun2:
        return SerialKey::Run;
    default:
        return 0;
    }
}

void TInverter::CommFailed(quint8 detail, qint32 code, qint32 subCode) {
    // The driver hands the failure over from the deferred-call queue already.
    ReportInvCommError(nullptr, this, detail, code, subCode);
}

void TInverter::CommWritesFailed(const QList<TInvParam*>& params) {
    FailReceptsHolding(params, nullptr);
}

// --- What the scheduler needs --------------------------------------------------------

void TInverter::CommCheckReceptsUpdated() { CheckReceptsUpdated(); }

bool TInverter::HasCommPrepareRecept() const { return HasReceptOfKinds({erkCommPrepare}); }

void TInverter::QueueIdentityRead() {
    if (!Roles.CheckType)
        return;
    TParamCollection* batch = NewRecept(erkCommPrepare);
    Roles.CheckType->QueueRead(batch, 0);
}

bool TInverter::CommTypeMatches() const { return CheckTypeMatches(); }

void TInverter::CommClearAllRequests(qint32 flowReason) {
    // The scheduler has shown its own message (the incompatible drive).
    ClearAllCommRequestsAndShowErrorMsg(NewExecFlow(flowReason), false);
}

void TInverter::CommReportError(qint32 flowReason, quint8 detail) {
    ReportInvCommError(flowReason ? NewExecFlow(flowReason) : nullptr, this, detail, 0, 0);
}
