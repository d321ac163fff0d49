/*
 * Owns the program's inverters in a list and hands out raw pointers that stay valid until the
 * inverter is removed. Add fills in the shared script monitor and host where an inverter has none,
 * and the finders scan in insertion order, so the first match wins. Two kinds of inverter live
 * side by side: those the user sees, and forwarders or auxiliary ones, which the user listings and
 * the bulk clearing skip. Forwarders are lent out per serial port, with their last use time
 * deciding which may be moved to another port.
 */
#include "inverter/InverterCollection.h"

#include "comm/InvCommDriver.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/TViewNodeHandler.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"

#include <algorithm>

namespace {

bool OwnsNode(const std::unique_ptr<TTViewNodeHandler>& handler, const QModelIndex& node) {
    return handler && handler->Node.isValid() && handler->Node == node;
}

// Whether the inverter is bound to the serial driver of the port.
bool ServesSerialPort(const TInverter* inv, int port) {
    return inv->DriverKind == DriverKindSerial && inv->DriverPort == port;
}

} // namespace

bool IsUserInverter(const TInverter* inverter) {
    return inverter && !inverter->IsForwarder && !inverter->Auxiliary;
}

// Destroys the inverters one at a time, last added first; the vector's own destructor promises no
// such order.
TInverterCollection::~TInverterCollection() {
    while (!m_items.empty())
        m_items.pop_back();
}

// Moves only the inverters still on the collection's old host; one given a different host, or
// none, keeps that state. The old host is needed for the comparison, so m_host changes last.
void TInverterCollection::SetHost(TInverterHost* host) {
    for (const std::unique_ptr<TInverter>& inv : m_items)
        if (inv->Host() && inv->Host() == m_host)
            inv->SetHost(host);
    m_host = host;
}

TInverter* TInverterCollection::Add(std::unique_ptr<TInverter> inverter) {
    if (!inverter)
        return nullptr;
    // Taken before the move, which leaves the unique_ptr empty.
    TInverter* inv = inverter.get();
    m_items.push_back(std::move(inverter));
    if (!inv->ScriptMonitor())
        inv->SetScriptMonitor(m_scriptMonitor);
    if (!inv->Host())
        inv->SetHost(m_host);
    // A simulation file already set on the driver takes precedence over the dump.
    const QString dump = inv->Context().PrivModeDump();
    if (!dump.isEmpty() && inv->BoundCommDriver && inv->BoundCommDriver->SimulationFile.isEmpty())
        inv->Context().SetDriverSimulationFile(inv, dump);
    return inv;
}

// Compares addresses only and never dereferences the argument, so it can be asked about a pointer
// whose object may be gone.
bool TInverterCollection::Contains(const void* object) const {
    return object && std::any_of(m_items.begin(), m_items.end(),
                                 [object](const auto& item) { return item.get() == object; });
}

int TInverterCollection::IndexOf(const TInverter* inverter) const {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() == inverter)
            return int(i);
    return -1;
}

TInverter* TInverterCollection::GetItem(int index) const {
    return index >= 0 && size_t(index) < m_items.size() ? m_items[size_t(index)].get() : nullptr;
}

QList<TInverter*> TInverterCollection::Items() const {
    QList<TInverter*> list;
    list.reserve(qsizetype(m_items.size()));
    for (const auto& item : m_items)
        list.append(item.get());
    return list;
}

QList<TInverter*> TInverterCollection::UserInverters() const {
    QList<TInverter*> list;
    for (const auto& item : m_items)
        if (IsUserInverter(item.get()))
            list.append(item.get());
    return list;
}

TInverter* TInverterCollection::FindByName(const QString& name) const {
    for (const auto& item : m_items)
        if (item->Name().compare(name, Qt::CaseInsensitive) == 0)
            return item.get();
    return nullptr;
}

TInverter* TInverterCollection::FindByInvNo(qint32 invNo) const {
    for (const auto& item : m_items)
        if (item->InvNo == invNo)
            return item.get();
    return nullptr;
}

TInverter* TInverterCollection::FindByTreeNode(const QModelIndex& node) const {
    if (!node.isValid())
        return nullptr;
    for (const auto& item : m_items)
        if (OwnsNode(item->TreeNode, node) || OwnsNode(item->SubTreeNode, node))
            return item.get();
    return nullptr;
}

// Numbering starts at 2 and is appended to the whole stem: with "Drive" and "Drive_2" present,
// "Drive" gives "Drive_3", while "Drive_2" gives "Drive_2_2". Names differing only in case count
// as taken.
QString TInverterCollection::MakeUniqueName(const QString& base) const {
    const QString stem = base.isEmpty() ? GetMLText(MLInverterDefaultName) : base;
    if (!FindByName(stem))
        return stem;
    for (int n = 2;; ++n) {
        const QString name = stem + QLatin1Char('_') + QString::number(n);
        if (!FindByName(name))
            return name;
    }
}

void TInverterCollection::RemoveAndFree(TInverter* inverter) {
    const int at = IndexOf(inverter);
    if (at < 0 || !inverter)
        return;
    // Out of the list first: whatever the inverter's destructor triggers
    // (windows, driver release) no longer finds it in the collection.
    std::unique_ptr<TInverter> owned = std::move(m_items[size_t(at)]);
    m_items.erase(m_items.begin() + at);
    owned.reset();
}

void TInverterCollection::ClearUserInverters() {
    // Runs backwards because RemoveAndFree erases the entry at i, which shifts only entries
    // already visited.
    for (int i = Count() - 1; i >= 0; --i) {
        TInverter* inv = m_items[size_t(i)].get();
        if (!inv) {
            if (m_context)
                m_context->Services().DebugTrace(
                    QStringLiteral("While clearing, found in Inverter list a \"nil\"!?"));
            continue;
        }
        if (IsUserInverter(inv))
            RemoveAndFree(inv);
    }
}

TInverter* TInverterCollection::GetDistantInverterForPort(int port) const {
    QList<TInverter*> buffers;
    for (const auto& item : m_items)
        if (item->IsForwarder && !InvClassRowOf(item->InvClass()).ModbusUsb)
            buffers.append(item.get());
    if (buffers.isEmpty())
        return nullptr;
    // Port 0 stands for the default port, taken from the first forwarder's context.
    if (port == 0)
        port = buffers.first()->Context().DefaultComPort();
    // A forwarder already on the port is reused however recently it served, and its idle time
    // starts anew.
    for (TInverter* buffer : buffers) {
        if (ServesSerialPort(buffer, port)) {
            buffer->LastUseTime = buffer->Clock().WallTime();
            return buffer;
        }
    }
    for (TInverter* buffer : buffers) {
        const QDateTime now = buffer->Clock().WallTime();
        // Both sides are cut to whole minutes before comparing: with a limit of 300000 ms, 5 min
        // 59 s gives 5 > 5 and is still busy, 6 min is idle. A forwarder never used counts as
        // idle.
        const bool idle = !buffer->LastUseTime.isValid() ||
                          buffer->LastUseTime.msecsTo(now) / 60000 > ForwarderIdleMs / 60000;
        if (!idle)
            continue;
        // The driver fields are read again after this call, since they show whether the port
        // change took effect.
        buffer->ComPortParam->SetAS(port, true, NewFlow(eecSettingsChanged));
        if (buffer->DriverKind == DriverKindNone)
            continue; // no driver for the port through this buffer: try the next
        // A driver that is bound, but not to this serial port, ends the search instead of trying
        // the next forwarder.
        if (!ServesSerialPort(buffer, port)) {
            buffer->Context().Services().ShowStatusMsg(
                QStringLiteral("Error: For DistantControl, change of ComPort not accepted!?"), 1);
            return nullptr;
        }
        buffer->LastUseTime = now;
        return buffer;
    }
    return nullptr;
}
