#pragma once

// The session-bus transport of the data-access server. One well-known name
// (the ProgID); a root object whose CreateServer gives the calling client a
// server object of its own; the client's groups as objects below it. Every
// method answers its result code first. Only the client that created an
// object may call it; the references a client holds (server, groups) are
// released when it calls Release or leaves the bus, as a dead client's would
// be. Shutdown requests reach the client that advised as a signal sent to it
// alone.
//
// The calls of the clients are served by turns: a call from the bus is
// queued with its client, and each turn runs the next call of the next
// client that waits, so that one client's flood of calls does not keep the
// others waiting behind it.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QPointer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>

class QDBusContext;
class QDBusServiceWatcher;
class TDA2;
class TOPCGroup;
class TOPCServerCollection;
class TOPCBusRoot;
class TOPCBusServer;
class TOPCBusGroup;

class TOPCBus : public QObject {
    Q_OBJECT
public:
    // The well-known name of the server on the session bus.
    static QString ServiceName();
    static QString RootPath();
    static QString ServerInterface();
    static QString GroupInterface();

    TOPCBus(TOPCServerCollection& servers, const QDBusConnection& connection,
            QObject* parent = nullptr);
    // Releases every client's objects.
    ~TOPCBus() override;

    // Registers the root object and the well-known name. False (with the
    // reason) when the bus is not there or another program owns the name.
    bool Start(QString* error = nullptr);
    QDBusConnection& Connection() { return m_connection; }
    TOPCServerCollection& Servers() { return m_servers; }

    // --- Used by the bus objects ------------------------------------------------
    // Server objects one bus connection may hold at once.
    static constexpr qsizetype MaxServersPerClient = 32;
    // A new server object for `client`; its object path. Empty when the
    // client holds MaxServersPerClient already.
    QString CreateServer(const QString& client);
    // The path of a group's object, registering it on first use.
    QString GroupPath(TOPCGroup* group);
    // Releases one of the client's references of a server or group object.
    void ReleaseServer(TOPCBusServer* object);
    void ReleaseGroup(TOPCBusGroup* object);
    // Every reference `client` holds.
    void ReleaseClient(const QString& client);
    // Calls one client may have waiting for their turn; a call past it is
    // refused with the bus's LimitsExceeded error.
    static constexpr std::size_t MaxWaitingCallsPerClient = 256;
    // Whether a slot of a bus object runs its call now: a call of the
    // program itself or one in its client's turn does. A call from the bus
    // is refused with `refusal` when `owner` (not null) did not make it,
    // else queued for its client's turn (QueueCall) and answered then.
    bool RunsNow(QObject* object, const QDBusContext& context, const QString& owner,
                 const QString& refusal);
    // Queues a call that came from the bus for its client's turn; the
    // object answers it then (its reply is delayed). `object` is one of
    // this transport's bus objects.
    void QueueCall(QObject* object, const QDBusMessage& message);
    // The client whose call runs in the current turn (empty between turns).
    const QString& ServingClient() const { return m_servingClient; }
    // The calls waiting for their turn.
    qsizetype WaitingCalls() const;

    // The bus objects of the clients' servers and groups, and the clients
    // whose leaving the bus is watched.
    qsizetype ServerObjectCount() const { return m_serverObjects.size(); }
    qsizetype GroupObjectCount() const { return m_groupObjects.size(); }
    QStringList WatchedClients() const;

private:
    struct TClient;
    void dropServerObject(TDA2* server);
    void dropGroupObject(TOPCGroup* group);
    struct TWaitingCall {
        QPointer<QObject> Object;
        QDBusMessage Message;
    };
    void scheduleTurn();
    void serveTurn();
    void runCall(const TWaitingCall& call);

    TOPCServerCollection& m_servers;
    // The collection's disconnections of server objects, followed until
    // this transport begins to go.
    QMetaObject::Connection m_disconnects;
    QDBusConnection m_connection;
    TOPCBusRoot* m_root = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QHash<TDA2*, TOPCBusServer*> m_serverObjects;
    QHash<TOPCGroup*, TOPCBusGroup*> m_groupObjects;
    quint32 m_nextServerId = 1;
    bool m_started = false;
    // The calls of each client in their order, and the clients in the order
    // of their turns.
    QHash<QString, std::deque<TWaitingCall>> m_waiting;
    QStringList m_turns;
    bool m_turnScheduled = false;
    QString m_servingClient;
};
