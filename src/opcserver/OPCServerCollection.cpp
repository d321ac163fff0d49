/*
 * Keeps the list of server objects and the table of group handles, and drives the groups' updates
 * from one timer, which runs only while it is enabled and a server is listed. Each timeout goes
 * through the servers and their groups and calls UpdateTick on those that can be updated. Client
 * calls made on the way may remove servers or groups, so the loops walk copies and look each entry
 * up in the live list first. It also unbinds items from parameters and inverters that are about to
 * go.
 */
#include "opcserver/OPCServerCollection.h"

#include "common/Common.h"
#include "common/QvError.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "opcserver/DA2.h"
#include "opcserver/OPCGroup.h"
#include "opcserver/OPCItem.h"

#include <QTimer>

TOPCServerCollection::TOPCServerCollection(TOPCServerOwner* owner, TClock& clock, std::unique_ptr<TLogger> trace,
                                           QObject* parent)
    : QObject(parent), ItemBound(TOPCGroup::MaxItemsInAll), m_owner(owner), m_clock(clock),
      m_trace(std::move(trace)) {
    Timer = new QTimer(this);
    Timer->setInterval(TimerInterval);
    connect(Timer, &QTimer::timeout, this, &TOPCServerCollection::TimerTick);
}

void TOPCServerCollection::SetTimerEnabled(bool enabled) {
    m_timerEnabled = enabled;
    updateTimer();
}

void TOPCServerCollection::updateTimer() {
    if (m_timerEnabled && !Servers.isEmpty()) {
        // Starting a running QTimer would begin its interval anew, so a server added meanwhile
        // would delay the next step.
        if (!Timer->isActive())
            Timer->start();
    } else {
        Timer->stop();
    }
}

TOPCServerCollection::~TOPCServerCollection() {
    // The transport has released every client's objects before this point;
    // whatever is left no longer finds its server.
    for (TOPCGroup* group : std::as_const(m_groups))
        group->Server = nullptr;
}

void TOPCServerCollection::EndTrace() {
    if (!m_trace)
        return;
    m_trace->EndSession();
    m_trace.reset();
}

int TOPCServerCollection::QualityOf(const TInvParam& param) const {
    return param.OPCQuality(OptBadQualityWithoutValue, OptUncertainQualityWithoutValue);
}

TDA2* TOPCServerCollection::CreateServer() {
    auto* server = new TDA2(*this);
    // A new object has a count of 0; this first reference belongs to the caller, whose Release
    // gives it back.
    server->AddRef();
    return server;
}

// Counts the items of a client over all its server objects: two servers with the same BusClient
// that hold 30 and 20 items give 50 for either. With an empty BusClient only the server's own
// groups count.
qsizetype TOPCServerCollection::ClientItemCount(const TDA2* server) const {
    qsizetype held = 0;
    for (const TOPCGroup* group : m_groups) {
        const TDA2* owner = group->Server;
        if (owner && (owner == server ||
                      (!server->BusClient.isEmpty() && owner->BusClient == server->BusClient)))
            held += qsizetype(group->Items.size());
    }
    return held;
}

qsizetype TOPCServerCollection::ItemCount() const {
    qsizetype held = 0;
    for (const TOPCGroup* group : m_groups)
        held += qsizetype(group->Items.size());
    return held;
}

void TOPCServerCollection::ServerCreated(TDA2* server) {
    Servers.append(server);
    updateTimer();
}

void TOPCServerCollection::ServerDestroyed(TDA2* server) {
    // Sent first, while the groups still point to the server.
    emit ServerGoing(server);
    for (TOPCGroup* group : std::as_const(m_groups))
        if (group->Server == server)
            group->Server = nullptr;
    // A server that DisconnectServer already took off the list is not found here, so
    // LastServerGone is not sent a second time for it.
    const bool wasListed = Servers.removeOne(server);
    updateTimer();
    if (wasListed && Servers.isEmpty())
        emit LastServerGone();
}

void TOPCServerCollection::DisconnectServer(int index) {
    if (index < 0 || index >= Servers.size())
        return;
    // Off the list before the signals, so receivers see the list without it. The object itself is
    // not freed here.
    TDA2* server = Servers.takeAt(index);
    updateTimer();
    emit ServerDisconnected(server);
    if (Servers.isEmpty())
        emit LastServerGone();
}

void TOPCServerCollection::SendShutdownRequest(const QString& reason) {
    const QList<TDA2*> servers = Servers;
    for (qsizetype i = servers.size() - 1; i >= 0; --i) {
        // A client told earlier in the loop may have made this server go. The check compares only
        // the pointer and does not touch the object.
        if (!Servers.contains(servers[i]))
            continue;
        try {
            servers[i]->SendShutdownRequest(reason);
        } catch (...) {
            // One client that fails must not keep the others from hearing it.
        }
    }
}

void TOPCServerCollection::TimerTick() {
    // Read once, so that all groups of this step measure their periods against the same tick.
    const quint32 tick = m_clock.TickCount();
    Timer->stop();
    // An exception that gets this far ends the step for the remaining groups too; they get their
    // turn on the next timeout, as updateTimer runs in either case.
    try {
        const QList<TDA2*> servers = Servers;
        for (qsizetype i = servers.size() - 1; i >= 0; --i) {
            TDA2* server = servers[i];
            if (!Servers.contains(server))
                continue;
            // Purging comes before the copy is taken, so the copy does not hold the groups it
            // removes.
            server->PurgeDeletedGroups();
            const QList<TOPCGroup*> groups = server->Groups;
            for (TOPCGroup* group : groups) {
                if (!server->Groups.contains(group))
                    continue;
                if (!group->Deleted && !group->AddingItems && !group->Items.empty() &&
                    group->RefCount() > 0)
                    group->UpdateTick(tick);
            }
        }
    } catch (const std::exception& e) {
        LogSession(QStringLiteral("OPC update step failed: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        LogSession(QStringLiteral("OPC update step failed"));
    }
    updateTimer();
}

// The items stay in their groups without a parameter; their notices then report
// OPC_E_UNKNOWNITEMID.
void TOPCServerCollection::UnbindParams(const std::function<bool(const TInvParam*)>& goingAway) {
    for (TOPCGroup* group : std::as_const(m_groups))
        for (const auto& item : group->Items)
            if (item->Param() && goingAway(item->Param()))
                item->BindParam(nullptr);
}

void TOPCServerCollection::UnbindInverter(const TParamOwner* inverter) {
    // Items without an inverter return null from Inverter(), so a null argument would match and
    // unbind all of them.
    if (!inverter)
        return;
    for (TOPCGroup* group : std::as_const(m_groups))
        for (const auto& item : group->Items)
            if (item->Inverter() == inverter)
                item->BindParam(nullptr);
}

void TOPCServerCollection::WatchInverter(const TParamOwner* inverter) {
    TInverterNotifier* notifier = inverter ? inverter->Notifier() : nullptr;
    // BindParam calls this for every item, so the set keeps it to one connection per inverter.
    if (!notifier || m_watchedInverters.contains(inverter))
        return;
    m_watchedInverters.insert(inverter);
    connect(notifier, &TInverterNotifier::Destroying, this, [this, inverter] {
        // Forgotten together with the inverter; otherwise a new one at the same address would pass
        // for watched and never be connected.
        m_watchedInverters.remove(inverter);
        UnbindInverter(inverter);
    });
}

void TOPCServerCollection::LogSession(const QString& line) {
    emit SessionLogLine(line);
}

QString TOPCServerCollection::Now() const { return TimeDateToStr(m_clock.WallTime()); }

TInvParam* TOPCServerCollection::Resolve(const QString& itemId, TDA2* server,
                                         bool mayCreate) const {
    return m_owner ? m_owner->FindItem(itemId, server, mayCreate) : nullptr;
}

quint32 TOPCServerCollection::AddGroupHandle(TOPCGroup* group) {
    // Handles count up and skip 0 and those still in use; a handle is only
    // given again after the counter went once round all 32 bits.
    while (m_nextGroupHandle == 0 || m_groups.contains(m_nextGroupHandle))
        ++m_nextGroupHandle;
    // After handle 4294967295 the counter wraps to 0, and the next call moves on to 1 or the first
    // free handle after it.
    const quint32 handle = m_nextGroupHandle++;
    m_groups.insert(handle, group);
    return handle;
}

void TOPCServerCollection::RemoveGroupHandle(quint32 handle) { m_groups.remove(handle); }

TOPCGroup* TOPCServerCollection::GroupByHandle(quint32 handle) const {
    return m_groups.value(handle, nullptr);
}
