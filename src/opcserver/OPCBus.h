#pragma once

// The session-bus transport of the data-access server. One well-known name
// (the ProgID); a root object whose CreateServer gives the calling client a
// server object of its own; the client's groups as objects below it. Every
// method answers its result code first. Only the client that created an
// object may call it; the references a client holds (server, groups) are
// released when it calls Release or leaves the bus, as a dead client's would
// be. Shutdown requests reach the client that advised as a signal sent to it
// alone.

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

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

    // The bus objects of the clients' servers and groups, and the clients
    // whose leaving the bus is watched.
    qsizetype ServerObjectCount() const { return m_serverObjects.size(); }
    qsizetype GroupObjectCount() const { return m_groupObjects.size(); }
    QStringList WatchedClients() const;

private:
    struct TClient;
    void dropServerObject(TDA2* server);
    void dropGroupObject(TOPCGroup* group);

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
};
