// The inverter as the communication driver, the scheduler and the
// driver-service link see it (TCommInverter), and its alternative
// communication clients.

#include "comm/CommManager.h"
#include "inverter/AltCommHooks.h"
#include "comm/InvCommDriver.h"
#include "comm/KPLPMaster.h"
#include "comm/SerialProtocol.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterAltClients.h"
#include "drivemodel/ReceptKind.h"
#include "common/MainServices.h"
#include "common/MLConst.h"


// The fallback is 1 in three cases: the definition has no address parameter, its first setting was
// never valid, or ParamASIntDef cannot turn the value into a number.
int TInverter::GetModbusAddress() const {
    if (!ModbusAdrParam || !ModbusAdrParam->ActualSetting[0].Valid)
        return 1;
    return ParamASIntDef(ModbusAdrParam, 1);
}

int TInverter::GetComPortParam() const {
    if (!ComPortParam || !ComPortParam->ActualSetting[0].Valid)
        return 1;
    return ParamASIntDef(ComPortParam, 1);
}

// --- What the driver needs ---------------------------------------------------------

Enum_CommRunState TInverter::CommRunState() const {
    // There is no default case, so Unknown and a value outside the enumeration both end in
    // ecrsUnknown.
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

// Without an address parameter nothing is stored, and GetModbusAddress keeps answering 1.
void TInverter::SetModbusAddress(int address) {
    if (ModbusAdrParam)
        ModbusAdrParam->SetPrimaryAS(address);
}

bool TInverter::IsVersionIdParam(const TInvParam* param) const {
    return param && param->IsVersionId;
}

// Answers 0 for anything that is not a command. A command at address 0 takes its code from its
// kind, so both CommandKindRun1 and CommandKindRun2 give SerialKey::Run. An address is narrowed to
// 16 bits.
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

// The flag is lowered before the report, because the failure is no longer waiting.
// ReportInvCommError returns early when the program is closing or the inverter is not registered,
// so batches can still be queued afterwards.
void TInverter::CommFailed(quint8 detail, qint32 code, qint32 subCode) {
    // The driver hands the failure over from the deferred-call queue already.
    Batch.CommFailureQueued = false;
    ReportInvCommError(nullptr, this, detail, code, subCode);
    // Batches the failure did not cancel are checked again.
    if (!Recepts.empty())
        PostCheckReceptsUpdated();
}

// Only lowering the flag posts a check, and only when batches are waiting; raising it just records
// that a failure is on its way.
void TInverter::CommFailureQueued(bool queued) {
    Batch.CommFailureQueued = queued;
    if (!queued && !Recepts.empty())
        PostCheckReceptsUpdated();
}

void TInverter::CommWritesFailed(const QList<TInvParam*>& params) {
    FailReceptsHolding(params, nullptr);
}

// --- What the scheduler needs --------------------------------------------------------

void TInverter::CommCheckReceptsUpdated() { CheckReceptsUpdated(); }

bool TInverter::HasCommPrepareRecept() const { return HasReceptOfKinds({erkCommPrepare}); }

// The batch has the kind HasCommPrepareRecept looks for, which is how the scheduler can see that
// the identity read is pending. Without a check-type parameter no batch is made.
void TInverter::QueueIdentityRead() {
    if (!Roles.CheckType)
        return;
    TParamCollection* batch = NewRecept(erkCommPrepare);
    Roles.CheckType->QueueRead(batch, 0);
}

bool TInverter::CommTypeMatches() const { return Reader().CheckTypeMatches(); }

void TInverter::CommClearAllRequests(qint32 flowReason) {
    // The scheduler has shown its own message (the incompatible drive).
    CommErrors().ClearAllRequests(NewExecFlow(flowReason), false);
}

// A flowReason of 0 means no flow at all, not a flow with reason 0.
void TInverter::CommReportError(qint32 flowReason, quint8 detail) {
    ReportInvCommError(flowReason ? NewExecFlow(flowReason) : nullptr, this, detail, 0, 0);
}

// --- The driver's rotation over the alternative clients --------------------------

bool TInverter::NextAltCommData() { return m_altClients->Next(); }

TAltCommClient* TInverter::CurrentAltClient() const { return m_altClients->Current(); }

void TInverter::AltCommDone(TAltCommClient* client) { m_altClients->Done(client); }


// --- Alternative clients -------------------------------------------------------

TAltCommmngrData* TInverterAltClients::FindAltCommData(int slot) const {
    // A linear search is enough: AcquireAltCommData adds a slot only after this search failed, so
    // a slot occurs once.
    for (const auto& data : Clients)
        if (data->Slot() == slot)
            return data.get();
    return nullptr;
}

// Finds or makes the registration of a slot. Clients owns it, so the returned pointer holds only
// until ReleaseAltCommData erases it. The slot must fit in a byte, since it is narrowed to quint8.
// Hooks are set only when the registration is made; a later call returns it as it stands.
TAltCommmngrData* TInverterAltClients::AcquireAltCommData(int slot, bool makeUser) {
    TAltCommmngrData* data = FindAltCommData(slot);
    if (!data) {
        Clients.push_back(std::make_unique<TAltCommmngrData>(&m_inv, quint8(slot)));
        data = Clients.back().get();
        // A slot with a client window reaches the window bound to it; the
        // registration's own hooks, where set, go first.
        if (const RAltClientSlot* row = AltClientSlotRow(slot)) {
            // The hooks are looked up at each call instead of being captured, so a window may bind
            // or go away after the registration was made. Ticks pause while the tool clients are
            // held after a reported line failure.
            data->OnTick = [this, slot] {
                if (m_inv.ToolClientsHeld())
                    return;
                if (TAltCommHooks* hooks = m_inv.Context().AltClients().Hooks(slot))
                    hooks->AltCommTick();
            };
            // Copied out of the row so that the closure keeps its own value. With Never,
            // OnReceived stays unset.
            const EAltReplyRoute route = row->Replies;
            if (route != EAltReplyRoute::Never)
                data->OnReceived = [this, slot, route](const QByteArray& reply) {
                    if (route == EAltReplyRoute::WithCurrentInverter
                        && !(m_inv.BoundCommDriver && m_inv.BoundCommDriver->CurrentInverter()))
                        return;
                    if (TAltCommHooks* hooks = m_inv.Context().AltClients().Hooks(slot))
                        hooks->AltCommReceived(reply);
                };
            data->OnFailed = [this, slot](bool& allow) {
                if (TAltCommHooks* hooks = m_inv.Context().AltClients().Hooks(slot))
                    hooks->AltCommFailed(allow);
            };
        }
    }
    // Runs for an existing registration too, so a second inverter acquiring the same slot takes it
    // over. Done compares against this owner before it ticks.
    if (makeUser)
        if (TCommManager* manager = m_inv.Context().CommManager())
            manager->AltClientInvs.Set(slot, &m_inv);
    return data;
}

// Drivers hold bare pointers to the registration, so it is detached from them first and erased
// after. Without an open project the registration stays.
void TInverterAltClients::ReleaseAltCommData(int slot) {
    if (!m_inv.Context().ProjectOpen())
        return;
    for (auto it = Clients.begin(); it != Clients.end(); ++it) {
        if ((*it)->Slot() != slot)
            continue;
        TAltCommmngrData* data = it->get();
        // No driver may keep the registration as its current client.
        // An exchange of the client still in flight is left to end by itself
        // (DetachClient); it never becomes the inverter's own request.
        if (TCommManager* manager = m_inv.Context().CommManager()) {
            // With a manager every driver is asked, not just the bound one; detaching only there
            // could leave a dangling pointer in another.
            if (TDriverCollection* drivers = manager->Env().Drivers)
                for (int k = 0; k < drivers->Count(); ++k)
                    drivers->Driver(k)->DetachClient(data);
        } else if (m_inv.BoundCommDriver) {
            m_inv.BoundCommDriver->DetachClient(data);
        }
        // The position is taken before the erase, which invalidates the iterator. Stepping Index
        // back keeps the rotation from skipping a client: with three clients and Index 1, erasing
        // position 0 or 1 gives Index 0, and Next then reaches the former third client at position
        // 1.
        const int index = int(it - Clients.begin());
        Clients.erase(it);
        if (Index >= index)
            --Index;
        return;
    }
}

// Deferred so that a client can ask for this from its own callback; erasing at once would destroy
// the function being run. The closure holds a bare this, hence the inverter's call guard.
void TInverterAltClients::QueueReleaseAltCommData(int slot) {
    m_inv.Context().Services().QueueProc(
        nullptr, [this, slot](QObject*) { ReleaseAltCommData(slot); }, m_inv.CallGuard());
}

// One step of the rotation. With two clients and Index at -1, the calls give 0, 1, then -1 with
// false, which ends the round; with no clients each call gives false.
bool TInverterAltClients::Next() {
    ++Index;
    if (Index >= int(Clients.size()))
        Index = -1;
    return Index >= 0;
}

TAltCommClient* TInverterAltClients::Current() const {
    return Index >= 0 && Index < int(Clients.size())
               ? Clients[size_t(Index)].get()
               : nullptr;
}

// The cast is unchecked, so the client must be one made by AcquireAltCommData. A slot owned by
// another inverter gets no tick here; a slot without an owner does.
void TInverterAltClients::Done(TAltCommClient* client) {
    auto* data = static_cast<TAltCommmngrData*>(client);
    if (!data)
        return;
    const int slot = data->Slot();
    if (TCommManager* manager = m_inv.Context().CommManager()) {
        TCommInverter* user = manager->AltClientInvs.Owner(slot);
        if (user && user != static_cast<TCommInverter*>(&m_inv))
            return;
    }
    if (data->OnTick)
        data->OnTick();
}

// --- Direct exchanges of the alternative clients --------------------------------

bool TInverterAltClients::WritesViaLedPanel(const TInvParam* param) const {
    // The null test also keeps a missing role, itself a null pointer, from matching. B084 and B180
    // qualify in both classes, ModeSetting and H001 only in eicKT85D.
    if (!param)
        return false;
    const Enum_InvClass cls = m_inv.InvClass();
    if (cls == eicKT85D && (param == m_inv.Roles.ModeSetting || param == m_inv.Roles.H001))
        return true;
    return (cls == eicBEX_9 || cls == eicKT85D) && (param == m_inv.Roles.B084 || param == m_inv.Roles.B180);
}

// The message or trace comes before the checks, so it appears even when no driver or current
// client lets the write go out.
void TInverterAltClients::DirectWrite(TInvParam* param, qint32 value, bool log) {
    TMainServices& main = m_inv.Context().Services();
    const QString ident = param ? param->Desc().Ident : QString();
    if (log)
        main.ShowStatusMsg(FormatMLText(MLDirectWrite, {ident}) + QStringLiteral(" (")
                               + QString::number(value) + QStringLiteral(") (dir)"),
                           1);
    else
        main.DebugTrace(QStringLiteral("DirectWrite: ") + ident + QStringLiteral(" (")
                        + QString::number(value) + QLatin1Char(')'));
    TInvCommDriver* driver = m_inv.BoundCommDriver;
    if (!param || !driver || !driver->AltClient)
        return;
    // Cleared before sending, so that a refusal left from an earlier exchange is not taken for the
    // answer to this one.
    driver->AltClient->ExceptionReceived = false;
    driver->AltClient->ExceptionCode = 0;
    // Tested first because these parameters take the panel route whatever the driver's kind.
    if (WritesViaLedPanel(param)) {
        driver->KplpMaster().StartSetValue(2, QChar::fromLatin1(param->GroupLetter),
                                           param->Desc().WriteDelayMs, value, param->GroupNumber,
                                           ident);
    } else if (driver->IsUsb()) {
        driver->SetRequestParam(param, ident, param->ValueAsText(value));
        driver->ModbWrite(quint8(m_inv.GetModbusAddress()), param->Address, value, param->Desc().Size);
        driver->RefusalIsFatal = true;
    } else if (m_inv.InvClass() == eicKT85D) {
        driver->Cmd01WriteBin(param->Address, value, param->Desc().Size);
    } else {
        main.ShowStatusMsg(QStringLiteral("Internal error 44632"), 0, 2);
    }
}

void TInverterAltClients::DirectReadParam(TInvParam* param) {
    if (!param)
        return;
    TInvCommDriver* driver = m_inv.BoundCommDriver;
    int size = param->Desc().Size;
    // Modbus reads whole registers: a one-byte parameter is the register
    // that holds it, at the parameter's own address, as the block reads of
    // the inverter's own requests take it.
    if (driver && driver->IsUsb() && size == 1)
        size = 2;
    DirectRead(param, param->Address, size);
}

void TInverterAltClients::DirectReadRegister(int address, int size) { DirectRead(nullptr, address, size); }

// Shared end of both direct reads. The old value and its valid mark are wiped before CaptureValue
// is set, so a reader must look at ValueValid before using CapturedValue.
void TInverterAltClients::DirectRead(TInvParam* param, int address, int size) {
    TInvCommDriver* driver = m_inv.BoundCommDriver;
    if (!driver || !driver->AltClient)
        return;
    TAltCommClient* client = driver->AltClient;
    client->ExceptionReceived = false;
    client->ExceptionCode = 0;
    client->CapturedValue = 0;
    client->ValueValid = false;
    client->CaptureValue = true;
    if (driver->IsUsb()) {
        // A refusal names the parameter read; a bare register read names
        // none, not the one of the request before it.
        if (param)
            driver->SetRequestParam(param, param->Desc().Ident, param->GetValueText());
        else
            driver->SetRequestParam(nullptr, {}, {});
        driver->ModbRead(quint8(m_inv.GetModbusAddress()), address, size);
    } else if (m_inv.InvClass() == eicKT85D) {
        driver->Cmd05ReadBin(address, size);
    } else {
        m_inv.Context().Services().ShowStatusMsg(QStringLiteral("Internal error 4682"), 0, 2);
    }
}

// Starts a write that runs through DirectWviaSState: 0 idle, 1 requested, 2 sent, 3 almost done,
// then 0 again. A request in any state but 0 is refused and resets the state, so the next one is
// accepted.
bool TInverterAltClients::RequestDirectWriteViaSeq(TInvParam* param, qint32 value) {
    if (DirectWviaSState != 0) {
        m_inv.Context().Services().ShowStatusMsg(QStringLiteral("Internal error 474243; st: ") +
                                               QString::number(DirectWviaSState) +
                                               QStringLiteral(", que needed?"),
                                           0, 2);
        DirectWviaSState = 0;
        return false;
    }
    // The slot's registration is made when it is first needed; the scheduler
    // gives it turns only while a write is requested.
    AcquireAltCommData(eacDirectWviaS, false)->OnTick = [this] { DirectWriteViaSeqTick(); };
    // The parameter is kept as a bare pointer and must live until the tick that sends it.
    m_directWviaSParam = param;
    m_directWviaSValue = value;
    DirectWviaSState = 1;
    return true;
}

void TInverterAltClients::DirectWriteViaSeqTick() {
    TMainServices& main = m_inv.Context().Services();
    if (DirectWviaSState == 1) {
        // Moved on before the write, because DirectWriteViaSeqAlmostDone ignores any state but 2.
        // Ticks in state 2 do nothing.
        DirectWviaSState = 2;
        DirectWrite(m_directWviaSParam, m_directWviaSValue, true);
        main.DebugTrace(QStringLiteral("DirectWviaS: Started on ")
                        + (m_directWviaSParam ? m_directWviaSParam->Desc().Ident : QString()));
    } else if (DirectWviaSState == 3) {
        // Idle again before the procedure advances, so that a following step can request its own
        // write without being refused.
        DirectWviaSState = 0;
        if (m_inv.Context().AdvanceScriptAt(210))
            main.DebugTrace(QStringLiteral("StoreViaS Ended"));
    }
}

// Only marks the end; the next tick advances the waiting procedure.
void TInverterAltClients::DirectWriteViaSeqAlmostDone() {
    if (DirectWviaSState != 2)
        return;
    DirectWviaSState = 3;
    m_inv.Context().Services().DebugTrace(QStringLiteral("DirectWviaS: Almost done;"));
}
