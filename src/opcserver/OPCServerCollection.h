#pragma once

// Every live data-access server object (one per client connection) and the
// 25 ms update timer that drives every group of every server. One instance,
// made by the main window before the first client can call and kept until the
// program ends. The transport (the session bus) and the tests call the server
// objects; nothing here knows about the transport.

#include "common/Clock.h"
#include "opcserver/Logger.h"
#include "opcserver/OPCDefs.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

class QTimer;
class TDA2;
class TInvParam;
class TParamOwner;
class TOPCGroup;

// What the servers ask of whoever owns the project and its inverters (the
// session): the parameter an item identifier names, and the address space
// clients browse.
class TOPCServerOwner {
public:
    virtual ~TOPCServerOwner() = default;
    // Resolves an item identifier for a client's server object (null for
    // queries without one). With mayCreate false nothing is created on the
    // way (the wizard interfaces).
    virtual TInvParam* FindItem(const QString& itemId, TDA2* server, bool mayCreate) = 0;
    // The address space: whether a project is open; the names of the
    // inverters clients may browse (collection order); the name of the
    // inverter called `name` without regard to case (empty when none); the
    // identifiers of an inverter's parameters in browse order. An owner
    // without one has no project open and nothing to browse.
    virtual bool ProjectOpen() const { return false; }
    virtual QStringList BrowseInverters() const { return {}; }
    virtual QString FindInverter(const QString& /*name*/) const { return {}; }
    virtual QStringList BrowseParams(const QString& /*inverter*/) const { return {}; }
};

class TOPCServerCollection : public QObject {
    Q_OBJECT
public:
    static constexpr int TimerInterval = 25;

    // `owner` answers what the servers ask (null: no item resolves, there is
    // nothing to browse); it outlives the collection. `trace` is the call
    // trace every server object and group of this collection writes its
    // calls to (null: calls are not traced).
    explicit TOPCServerCollection(TOPCServerOwner* owner, TClock& clock = TClock::System(),
                                  std::unique_ptr<TLogger> trace = nullptr, QObject* parent = nullptr);
    ~TOPCServerCollection() override;

    // The call trace; null when there is none or it has ended.
    TLogger* Trace() const { return m_trace.get(); }
    // Closes the trace's session and lets it go: calls from now on are not
    // traced.
    void EndTrace();
    // Callbacks to clients are written to the call trace.
    bool TraceCallbacks = false;
    // Runs while server objects exist, so an idle program is not woken.
    QTimer* Timer = nullptr;
    // Tests that drive TimerTick themselves switch the timer off.
    void SetTimerEnabled(bool enabled);
    // Every live server object in creation order; the list holds no reference.
    QList<TDA2*> Servers;

    // The answers of the owner; the empty ones without an owner.
    bool ProjectOpen() const { return m_owner && m_owner->ProjectOpen(); }
    QStringList BrowseInverters() const { return m_owner ? m_owner->BrowseInverters() : QStringList(); }
    QString FindInverter(const QString& name) const { return m_owner ? m_owner->FindInverter(name) : QString(); }
    QStringList BrowseParams(const QString& inverter) const {
        return m_owner ? m_owner->BrowseParams(inverter) : QStringList();
    }
    // "Quality independent SyncRead (Wizcon)": synchronous reads report good
    // quality and the current time.
    bool OptSyncReadQualityIndependent = false;
    // "Forced OnChange value updates (RSView)": every notice holds every
    // active item.
    bool OptForcedOnChange = false;
    // The quality of an item whose parameter has no value: bad, or
    // uncertain; bad when neither is set (TInvParam::OPCQuality).
    bool OptBadQualityWithoutValue = false;
    bool OptUncertainQualityWithoutValue = false;
    int QualityOf(const TInvParam& param) const;
    // When the program started (reported by the server status).
    QDateTime StartTime;
    // The main window was shown: client disconnections are logged.
    bool LogDisconnects = false;

    TClock& Clock() const { return m_clock; }

    // A new server object for a client, holding the client's one reference.
    TDA2* CreateServer();
    // Takes the server at `index` out of the list and has the transport drop
    // its client. An index outside the list does nothing.
    void DisconnectServer(int index);
    // Asks every server's client to shut down, last server first. A client
    // that fails does not keep the others from being asked.
    void SendShutdownRequest(const QString& reason);
    // One step of the update timer.
    void TimerTick();
    // Unbinds the items bound to parameters that are about to be freed.
    void UnbindParams(const std::function<bool(const TInvParam*)>& goingAway);
    // Unbinds the items bound to parameters of an inverter that is being
    // freed; its parameters are not looked at.
    void UnbindInverter(const TParamOwner* inverter);
    // Follows an inverter that items are bound to: its items are unbound
    // while it is being freed, whoever frees it. Once per inverter.
    void WatchInverter(const TParamOwner* inverter);

    // --- Used by the server and group objects -----------------------------
    void LogSession(const QString& line);
    QString Now() const; // the current time as the session-log lines show it
    TInvParam* Resolve(const QString& itemId, TDA2* server, bool mayCreate) const;
    // Group handles are indexes into one table of the program; 0 is never one.
    quint32 AddGroupHandle(TOPCGroup* group);
    void RemoveGroupHandle(quint32 handle);
    TOPCGroup* GroupByHandle(quint32 handle) const;
    QList<TOPCGroup*> AllGroups() const { return m_groups.values(); }
    // The items held in the groups of `server` and of every other server
    // object of the same bus connection.
    qsizetype ClientItemCount(const TDA2* server) const;
    // The items held in every group of every client.
    qsizetype ItemCount() const;
    // Items all clients may hold together (TOPCGroup::MaxItemsInAll).
    qsizetype ItemBound;
    // Cancel ids of asynchronous transactions: one counter of the program.
    quint32 NextCancelID() { return ++m_cancelIDs; }
    // Transaction ids of older-style requests: one counter of the program
    // from 1, never 0.
    quint32 NextDA1TransactionID() {
        if (m_da1Ids == 0)
            m_da1Ids = 1;
        return m_da1Ids++;
    }
    void ServerCreated(TDA2* server);
    void ServerDestroyed(TDA2* server);

signals:
    // A session-log line.
    void SessionLogLine(const QString& line);
    // A server object is being destroyed (its client released it or left).
    void ServerGoing(TDA2* server);
    // The last server object went away (an embedded instance then ends).
    void LastServerGone();
    // DisconnectServer took the server object out of the list: the
    // transport forcibly drops every reference its client holds.
    void ServerDisconnected(TDA2* server);

private:
    TOPCServerOwner* m_owner;
    TClock& m_clock;
    std::unique_ptr<TLogger> m_trace;
    QHash<quint32, TOPCGroup*> m_groups;
    QSet<const TParamOwner*> m_watchedInverters;
    void updateTimer();

    bool m_timerEnabled = true;
    quint32 m_nextGroupHandle = 1;
    quint32 m_cancelIDs = 0;
    quint32 m_da1Ids = 1;
};
