// The server on a session bus of the test's own: a client creates its server
// object, a group and items; another client's objects are its own; a client
// that leaves the bus loses its references; what connections hold is bounded
// one by one and together, and one client's flood of calls does not hold the
// others back; the shutdown request reaches the advising client alone; the
// command-line client speaks the interface; a call to the name starts the
// program with -Embedding, which ends with its last client, or soon when no
// client comes, unless a start by the user took it over.

#include "support/OPCTestFixture.h"
#include "support/PrivateBus.h"
#include "support/QvTest.h"

#include "opcserver/OPCBus.h"
#include "opcserver/OPCGroup.h"
#include "opcserver/OPCItem.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QDir>
#include <QProcess>
#include <QThread>

#include <signal.h>

namespace {

const QString kService = QStringLiteral("Quorvel.DA2");

// Receives the shutdown signal of a server object.
class TSignalCatcher : public QObject {
    Q_OBJECT
public:
    QStringList reasons;
    QList<QDBusMessage> notices;
public slots:
    void shutdown(const QString& reason) { reasons << reason; }
    void notice(const QDBusMessage& message) { notices << message; }
};

} // namespace

class tst_OPCBus : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void clientCreatesServerGroupAndItems();
    void secondClientsObjectsAreItsOwn();
    void clientThatLeavesLosesItsReferences();
    void releaseThroughTheBus();
    void cyclesLeaveNothingBehind_data();
    void cyclesLeaveNothingBehind();
    void oneConnectionIsBounded();
    void allConnectionsAreBounded();
    void oneClientsFloodDoesNotHoldOthersBack();
    void clientGoneBeforeItsCallRuns();
    void shutdownReachesAdvisingClientOnly();
    void noticesReachTheGroupsClient();
    void commandLineClient();
    void callStartsEmbeddedProgram();
    void probeWithoutClientEndsTheStartedProgram();
    void userStartTakesOverTheStartedProgram();

private:
    QDBusConnection client(const QString& name);
    QDBusMessage call(QDBusConnection& bus, const QString& path, const QString& interface,
                      const QString& method, const QVariantList& args = {});
    QString createServer(QDBusConnection& bus);

    std::unique_ptr<TPrivateBus> m_bus;
    std::unique_ptr<TOPCTestFixture> f;
    std::unique_ptr<TOPCBus> m_server;
    QStringList m_clients;
};

void tst_OPCBus::initTestCase() {
    qDBusRegisterMetaType<QMap<QString, QString>>();
    m_bus = std::make_unique<TPrivateBus>();
    QVERIFY2(m_bus->Start(), "dbus-daemon does not start");
}

void tst_OPCBus::init() {
    f = std::make_unique<TOPCTestFixture>();
    QDBusConnection serverSide = QDBusConnection::connectToBus(m_bus->Address(), QStringLiteral("server"));
    QVERIFY(serverSide.isConnected());
    m_server = std::make_unique<TOPCBus>(f->servers, serverSide);
    QString error;
    QVERIFY2(m_server->Start(&error), qPrintable(error));
}

void tst_OPCBus::cleanup() {
    for (const QString& name : std::as_const(m_clients))
        QDBusConnection::disconnectFromBus(name);
    m_clients.clear();
    m_server.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("server"));
    f.reset();
}

QDBusConnection tst_OPCBus::client(const QString& name) {
    m_clients << name;
    return QDBusConnection::connectToBus(m_bus->Address(), name);
}

QDBusMessage tst_OPCBus::call(QDBusConnection& bus, const QString& path, const QString& interface,
                              const QString& method, const QVariantList& args) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(args);
    // The server answers from this thread's event loop.
    return bus.call(message, QDBus::BlockWithGui, 20000);
}

QString tst_OPCBus::createServer(QDBusConnection& bus) {
    const QDBusMessage reply = call(bus, QStringLiteral("/Quorvel/DA2"), QStringLiteral("Quorvel.DA2"),
                                    QStringLiteral("CreateServer"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().value(0).toInt() != S_OK) {
        qWarning() << "CreateServer:" << reply.errorName() << reply.errorMessage();
        return {};
    }
    return reply.arguments().value(1).value<QDBusObjectPath>().path();
}

namespace {
QVariantList addGroupArgs(const QString& name, uint rate) {
    return {name, true, rate, 5u, QVariant::fromValue(QList<int>{}), 0.0, 0u};
}
QVariantList addItemsArgs(const QStringList& ids) {
    QList<bool> active;
    QList<uint> clients;
    QList<ushort> types;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        active << true;
        clients << uint(i + 1);
        types << ushort(0);
    }
    return {ids, QVariant::fromValue(active), QVariant::fromValue(clients), QVariant::fromValue(types)};
}
} // namespace

void tst_OPCBus::clientCreatesServerGroupAndItems() {
    QDBusConnection bus = client(QStringLiteral("c1"));
    const QString server = createServer(bus);
    QVERIFY(server.startsWith(QLatin1String("/Quorvel/DA2/Server")));

    QDBusMessage reply = call(bus, server, TOPCBus::ServerInterface(), QStringLiteral("AddGroup"),
                              addGroupArgs(QStringLiteral("Pumps"), 110));
    QCOMPARE(reply.arguments().value(0).toInt(), OPC_S_UNSUPPORTEDRATE); // success codes travel
    QCOMPARE(reply.arguments().value(2).toUInt(), 125u);
    const QString group = reply.arguments().value(3).value<QDBusObjectPath>().path();
    QVERIFY(group.startsWith(server + QLatin1String("/Group")));

    reply = call(bus, group, TOPCBus::GroupInterface(), QStringLiteral("AddItems"),
                 addItemsArgs({QStringLiteral("Inv1.A001"), QStringLiteral("Inv1.NAME"), QStringLiteral("Inv1")}));
    QCOMPARE(reply.arguments().value(0).toInt(), S_FALSE);
    QCOMPARE(qdbus_cast<QList<int>>(reply.arguments().value(4)),
             (QList<int>{S_OK, S_OK, OPC_E_INVALIDITEMID}));
    QCOMPARE(qdbus_cast<QList<ushort>>(reply.arguments().value(2)), (QList<ushort>{3, 8, 0}));
    QCOMPARE(f->param(QStringLiteral("Inv1.A001"))->OpcInfo, 1);

    reply = call(bus, server, TOPCBus::ServerInterface(), QStringLiteral("GetStatus"));
    QCOMPARE(reply.arguments().value(0).toInt(), S_OK);
    QCOMPARE(reply.arguments().value(5).toUInt(), 1u);
    QCOMPARE(reply.arguments().value(10).toString(), QStringLiteral("Quorvel OPC Data Access Server"));

    // A call that fails answers its code, not a bus error.
    reply = call(bus, server, TOPCBus::ServerInterface(), QStringLiteral("SetLocaleID"), {1033u});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(reply.arguments().value(0).toInt(), E_INVALIDARG);

    // The objects describe themselves.
    QDBusMessage introspect = QDBusMessage::createMethodCall(
        kService, group, QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    const QString xml = bus.call(introspect, QDBus::BlockWithGui).arguments().value(0).toString();
    QVERIFY(xml.contains(QLatin1String("<method name=\"AddItems\">")));
    QVERIFY(xml.contains(QLatin1String("Quorvel.DA2.Group")));
}

void tst_OPCBus::secondClientsObjectsAreItsOwn() {
    QDBusConnection first = client(QStringLiteral("c1"));
    QDBusConnection second = client(QStringLiteral("c2"));
    const QString server1 = createServer(first);
    const QString server2 = createServer(second);
    QVERIFY(!server1.isEmpty() && !server2.isEmpty() && server1 != server2);
    QDBusMessage reply = call(first, server1, TOPCBus::ServerInterface(), QStringLiteral("AddGroup"),
                              addGroupArgs(QStringLiteral("Mine"), 100));
    const QString group1 = reply.arguments().value(3).value<QDBusObjectPath>().path();

    // The second client cannot reach the first one's objects.
    reply = call(second, server1, TOPCBus::ServerInterface(), QStringLiteral("RemoveGroup"),
                 {reply.arguments().value(1).toUInt(), true});
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    reply = call(second, group1, TOPCBus::GroupInterface(), QStringLiteral("SetName"), {QStringLiteral("x")});
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);

    // Its own server has no groups, and the same name is free there.
    reply = call(second, server2, TOPCBus::ServerInterface(), QStringLiteral("GetStatus"));
    QCOMPARE(reply.arguments().value(5).toUInt(), 0u);
    reply = call(second, server2, TOPCBus::ServerInterface(), QStringLiteral("AddGroup"),
                 addGroupArgs(QStringLiteral("Mine"), 100));
    QCOMPARE(reply.arguments().value(0).toInt(), S_OK);
    QCOMPARE(f->servers.Servers.size(), 2);
}

void tst_OPCBus::clientThatLeavesLosesItsReferences() {
    QDBusConnection stays = client(QStringLiteral("stays"));
    const QString kept = createServer(stays);
    {
        QDBusConnection leaves = client(QStringLiteral("leaves"));
        const QString server = createServer(leaves);
        QDBusMessage reply = call(leaves, server, TOPCBus::ServerInterface(), QStringLiteral("AddGroup"),
                                  addGroupArgs(QStringLiteral("G"), 100));
        const QString group = reply.arguments().value(3).value<QDBusObjectPath>().path();
        call(leaves, group, TOPCBus::GroupInterface(), QStringLiteral("AddItems"),
             addItemsArgs({QStringLiteral("Inv1.A002")}));
        // A second reference of the group, as GetGroupByName gives.
        call(leaves, server, TOPCBus::ServerInterface(), QStringLiteral("GetGroupByName"), {QStringLiteral("G")});
        QCOMPARE(f->param(QStringLiteral("Inv1.A002"))->OpcInfo, 1);
        QCOMPARE(f->servers.Servers.size(), 2);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("leaves"));
    m_clients.removeAll(QStringLiteral("leaves"));
    QTRY_COMPARE(f->servers.Servers.size(), 1);
    QCOMPARE(f->param(QStringLiteral("Inv1.A002"))->OpcInfo, 0);
    QVERIFY(f->servers.AllGroups().isEmpty());
    // The client that stays keeps its server object.
    QDBusMessage reply = call(stays, kept, TOPCBus::ServerInterface(), QStringLiteral("GetStatus"));
    QCOMPARE(reply.arguments().value(0).toInt(), S_OK);
}

void tst_OPCBus::releaseThroughTheBus() {
    QDBusConnection bus = client(QStringLiteral("c1"));
    const QString server = createServer(bus);
    QDBusMessage reply = call(bus, server, TOPCBus::ServerInterface(), QStringLiteral("AddGroup"),
                              addGroupArgs(QStringLiteral("G"), 100));
    const uint handle = reply.arguments().value(1).toUInt();
    const QString group = reply.arguments().value(3).value<QDBusObjectPath>().path();
    reply = call(bus, server, TOPCBus::ServerInterface(), QStringLiteral("GetGroupByName"), {QStringLiteral("G")});
    QCOMPARE(reply.arguments().value(1).value<QDBusObjectPath>().path(), group);
    reply = call(bus, server, TOPCBus::ServerInterface(), QStringLiteral("RemoveGroup"), {handle, false});
    QCOMPARE(reply.arguments().value(0).toInt(), OPC_S_INUSE);
    QCOMPARE(call(bus, group, TOPCBus::GroupInterface(), QStringLiteral("Release")).arguments().value(0).toInt(), S_OK);
    reply = call(bus, server, TOPCBus::ServerInterface(), QStringLiteral("RemoveGroup"), {handle, false});
    QCOMPARE(reply.arguments().value(0).toInt(), S_OK);
    QCOMPARE(call(bus, group, TOPCBus::GroupInterface(), QStringLiteral("Release")).arguments().value(0).toInt(), S_OK);
    QVERIFY(f->servers.AllGroups().isEmpty());
    // The released group's object is gone from the bus.
    reply = call(bus, group, TOPCBus::GroupInterface(), QStringLiteral("SetName"), {QStringLiteral("x")});
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(call(bus, server, TOPCBus::ServerInterface(), QStringLiteral("Release")).arguments().value(0).toInt(), S_OK);
    QVERIFY(f->servers.Servers.isEmpty());
}

// A client that creates its server object, a group and items and lets them
// go again, over and over: every table of the server is back to where it
// started after each cycle, whichever way the client lets go.
void tst_OPCBus::cyclesLeaveNothingBehind_data() {
    QTest::addColumn<QString>("ending");
    QTest::newRow("releases group and server") << "release";
    QTest::newRow("removes the group, releases both") << "remove";
    QTest::newRow("releases the server only, then leaves") << "server";
    QTest::newRow("leaves the bus") << "leave";
}
void tst_OPCBus::cyclesLeaveNothingBehind() {
    QFETCH(QString, ending);
    QDBusConnection stays = client(QStringLiteral("stays"));
    QVERIFY(!createServer(stays).isEmpty());
    const qsizetype servers = f->servers.Servers.size();
    const qsizetype serverObjects = m_server->ServerObjectCount();
    const QStringList watched = m_server->WatchedClients();
    QStringList paths;
    constexpr int Cycles = 40;
    const bool leaves = ending == QLatin1String("server") || ending == QLatin1String("leave");
    for (int cycle = 0; cycle < Cycles; ++cycle) {
        const QString name = QStringLiteral("cycle%1").arg(cycle);
        {
            QDBusConnection bus = client(name);
            const QString server = createServer(bus);
            QDBusMessage reply = call(bus, server, TOPCBus::ServerInterface(), QStringLiteral("AddGroup"),
                                      addGroupArgs(QStringLiteral("G"), 100));
            const uint handle = reply.arguments().value(1).toUInt();
            const QString group = reply.arguments().value(3).value<QDBusObjectPath>().path();
            reply = call(bus, group, TOPCBus::GroupInterface(), QStringLiteral("AddItems"),
                         addItemsArgs({QStringLiteral("Inv1.A001"), QStringLiteral("Inv1.A002")}));
            QCOMPARE(reply.arguments().value(0).toInt(), S_OK);
            paths << server << group;
            auto release = [&](const QString& path, const QString& interface) {
                QCOMPARE(call(bus, path, interface, QStringLiteral("Release")).arguments().value(0).toInt(), S_OK);
            };
            if (ending == QLatin1String("remove"))
                QCOMPARE(call(bus, server, TOPCBus::ServerInterface(), QStringLiteral("RemoveGroup"),
                              {handle, false})
                             .arguments()
                             .value(0)
                             .toInt(),
                         S_OK);
            if (ending == QLatin1String("release") || ending == QLatin1String("remove"))
                release(group, TOPCBus::GroupInterface());
            if (ending != QLatin1String("leave"))
                release(server, TOPCBus::ServerInterface());
            if (!leaves) {
                // Released, still on the bus: nothing of it is left but the watch.
                QCOMPARE(f->servers.Servers.size(), servers);
                QCOMPARE(m_server->WatchedClients().size(), watched.size() + 1);
            }
        }
        QDBusConnection::disconnectFromBus(name);
        m_clients.removeAll(name);
        QTRY_COMPARE(m_server->WatchedClients(), watched);
        QCOMPARE(f->servers.Servers.size(), servers);
        QCOMPARE(f->servers.AllGroups().size(), 0);
        QCOMPARE(m_server->ServerObjectCount(), serverObjects);
        QCOMPARE(m_server->GroupObjectCount(), 0);
        QCOMPARE(f->param(QStringLiteral("Inv1.A001"))->OpcInfo, 0);
    }
    // Nothing of the cycles is left on the bus.
    QDBusConnection serverSide(QStringLiteral("server"));
    for (const QString& path : std::as_const(paths))
        QVERIFY2(!serverSide.objectRegisteredAt(path), qPrintable(path));
}

// One connection can hold only so many server objects, and its items count
// together over all of them; another connection has its own budget, and what
// a connection held is given back when it leaves.
void tst_OPCBus::oneConnectionIsBounded() {
    QDBusConnection modest = client(QStringLiteral("modest"));
    {
        QDBusConnection greedy = client(QStringLiteral("greedy"));
        QStringList servers;
        for (qsizetype i = 0; i < TOPCBus::MaxServersPerClient; ++i) {
            servers << createServer(greedy);
            QVERIFY(!servers.last().isEmpty());
        }
        QDBusMessage reply = call(greedy, QStringLiteral("/Quorvel/DA2"), QStringLiteral("Quorvel.DA2"),
                                  QStringLiteral("CreateServer"));
        QCOMPARE(reply.arguments().value(0).toInt(), int(E_OUTOFMEMORY));
        QCOMPARE(m_server->ServerObjectCount(), TOPCBus::MaxServersPerClient);

        // The items of all the connection's server objects share one budget:
        // spread over several of them, the whole is still bounded.
        const QStringList full(TOPCGroup::MaxItemsPerCall, QStringLiteral("Inv1.A001"));
        QStringList groups;
        for (const QString& server : std::as_const(servers)) {
            reply = call(greedy, server, TOPCBus::ServerInterface(), QStringLiteral("AddGroup"),
                         addGroupArgs(QStringLiteral("G"), 100));
            groups << reply.arguments().value(3).value<QDBusObjectPath>().path();
        }
        for (qsizetype i = 0, added = 0; added < TOPCGroup::MaxItemsPerClient; ++i, added += full.size()) {
            reply = call(greedy, groups[i % groups.size()], TOPCBus::GroupInterface(),
                         QStringLiteral("AddItems"), addItemsArgs(full));
            QCOMPARE(reply.arguments().value(0).toInt(), S_OK);
        }
        reply = call(greedy, groups.last(), TOPCBus::GroupInterface(), QStringLiteral("AddItems"),
                     addItemsArgs({QStringLiteral("Inv1.A002")}));
        QCOMPARE(reply.arguments().value(0).toInt(), S_FALSE);
        QCOMPARE(qdbus_cast<QList<int>>(reply.arguments().value(4)), QList<int>{int(E_OUTOFMEMORY)});

        // Another connection is not held back.
        const QString own = createServer(modest);
        QVERIFY(!own.isEmpty());
        reply = call(modest, own, TOPCBus::ServerInterface(), QStringLiteral("AddGroup"),
                     addGroupArgs(QStringLiteral("M"), 100));
        reply = call(modest, reply.arguments().value(3).value<QDBusObjectPath>().path(), TOPCBus::GroupInterface(),
                     QStringLiteral("AddItems"), addItemsArgs({QStringLiteral("Inv1.A002")}));
        QCOMPARE(reply.arguments().value(0).toInt(), S_OK);
    }
    // The greedy connection leaves: its objects and items go with it.
    QDBusConnection::disconnectFromBus(QStringLiteral("greedy"));
    m_clients.removeAll(QStringLiteral("greedy"));
    QTRY_COMPARE(m_server->ServerObjectCount(), 1);
    QCOMPARE(f->servers.Servers.size(), 1);
    QCOMPARE(f->servers.AllGroups().size(), 1);
    QCOMPARE(m_server->GroupObjectCount(), 1);
    QCOMPARE(f->param(QStringLiteral("Inv1.A001"))->OpcInfo, 0);
}

// The items of all connections together are bounded too: many connections,
// each within its own budget, do not add up to more; a clone that would pass
// the bound is refused; what a connection gives back can be taken again.
void tst_OPCBus::allConnectionsAreBounded() {
    f->servers.ItemBound = 30;
    auto group = [this](QDBusConnection& bus) {
        const QDBusMessage reply = call(bus, createServer(bus), TOPCBus::ServerInterface(), QStringLiteral("AddGroup"),
                                        addGroupArgs(QStringLiteral("G"), 100));
        return reply.arguments().value(3).value<QDBusObjectPath>().path();
    };
    auto add = [this](QDBusConnection& bus, const QString& path, int count) {
        return call(bus, path, TOPCBus::GroupInterface(), QStringLiteral("AddItems"),
                    addItemsArgs(QStringList(count, QStringLiteral("Inv1.A001"))));
    };
    QDBusConnection second = client(QStringLiteral("second"));
    QDBusConnection third = client(QStringLiteral("third"));
    const QString g2 = group(second), g3 = group(third);
    {
        QDBusConnection first = client(QStringLiteral("first"));
        QCOMPARE(add(first, group(first), 20).arguments().value(0).toInt(), S_OK);
    }
    QDBusMessage reply = add(second, g2, 15);
    QCOMPARE(reply.arguments().value(0).toInt(), S_FALSE);
    QList<int> expected(10, S_OK);
    expected += QList<int>(5, int(E_OUTOFMEMORY));
    QCOMPARE(qdbus_cast<QList<int>>(reply.arguments().value(4)), expected);
    QCOMPARE(qdbus_cast<QList<int>>(add(third, g3, 1).arguments().value(4)), QList<int>{int(E_OUTOFMEMORY)});
    reply = call(second, g2, TOPCBus::GroupInterface(), QStringLiteral("CloneGroup"), {QString()});
    QCOMPARE(reply.arguments().value(0).toInt(), int(E_OUTOFMEMORY));
    QCOMPARE(f->servers.ItemCount(), qsizetype(30));

    // The first connection leaves: its items can be held by others.
    QDBusConnection::disconnectFromBus(QStringLiteral("first"));
    m_clients.removeAll(QStringLiteral("first"));
    QTRY_COMPARE(f->servers.ItemCount(), qsizetype(10));
    QCOMPARE(add(third, g3, 20).arguments().value(0).toInt(), S_OK);
    QCOMPARE(f->servers.ItemCount(), qsizetype(30));
}

// A client that floods the server with calls gets one call served in its
// turn like every other client: a call of another client that comes behind
// the flood is served within the first turns, not after the flood.
void tst_OPCBus::oneClientsFloodDoesNotHoldOthersBack() {
    QDBusConnection greedy = client(QStringLiteral("greedy"));
    QDBusConnection modest = client(QStringLiteral("modest"));
    const QString greedyServer = createServer(greedy);
    const QString modestServer = createServer(modest);
    // The order in which the server runs the calls: each names its client.
    QStringList served;
    connect(&f->servers, &TOPCServerCollection::SessionLogLine, this, [&served](const QString& line) {
        if (line.startsWith(QLatin1String("Client identifies itself as ")))
            served << line.mid(28);
    });
    auto nameCall = [](const QString& server, const QString& name) {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, server, TOPCBus::ServerInterface(),
                                                        QStringLiteral("SetClientName"));
        m << name;
        return m;
    };
    constexpr int Flood = 60;
    QList<QDBusPendingCall> calls;
    for (int i = 0; i < Flood; ++i)
        calls << greedy.asyncCall(nameCall(greedyServer, QStringLiteral("greedy")));
    // The flood reaches the server's queue before the other client calls;
    // the server (this thread) serves nothing meanwhile.
    QThread::msleep(300);
    calls << modest.asyncCall(nameCall(modestServer, QStringLiteral("modest")));
    QThread::msleep(100);
    QTRY_COMPARE(served.size(), Flood + 1);
    const qsizetype turn = served.indexOf(QStringLiteral("modest"));
    QVERIFY2(turn >= 0 && turn <= 2, qPrintable(QString::number(turn)));
    for (QDBusPendingCall& c : calls) {
        c.waitForFinished();
        QCOMPARE(QDBusPendingReply<int>(c).value(), S_OK);
    }
}

// A client that leaves the bus while its call to create a server object
// still waits holds nothing once the call has run.
void tst_OPCBus::clientGoneBeforeItsCallRuns() {
    {
        QDBusConnection hasty = client(QStringLiteral("hasty"));
        hasty.asyncCall(QDBusMessage::createMethodCall(kService, QStringLiteral("/Quorvel/DA2"),
                                                       QStringLiteral("Quorvel.DA2"), QStringLiteral("CreateServer")));
        // The call reaches the server's queue; the server (this thread)
        // serves nothing meanwhile.
        QThread::msleep(200);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("hasty"));
    m_clients.removeAll(QStringLiteral("hasty"));
    QThread::msleep(200);
    // Whether the call ran or was dropped, nothing of it stays.
    QTest::qWait(300);
    QTRY_COMPARE(m_server->ServerObjectCount(), 0);
    QCOMPARE(f->servers.Servers.size(), 0);
    QCOMPARE(m_server->WaitingCalls(), 0);
    QVERIFY(m_server->WatchedClients().isEmpty());
}

void tst_OPCBus::shutdownReachesAdvisingClientOnly() {
    QDBusConnection advised = client(QStringLiteral("advised"));
    QDBusConnection other = client(QStringLiteral("other"));
    const QString server1 = createServer(advised);
    const QString server2 = createServer(other);
    TSignalCatcher catcher1, catcher2;
    QVERIFY(advised.connect(kService, server1, TOPCBus::ServerInterface(), QStringLiteral("ShutdownRequest"),
                            &catcher1, SLOT(shutdown(QString))));
    // The other client listens to the first one's object: a signal sent to
    // the advising client alone does not reach it.
    QVERIFY(other.connect(kService, server1, TOPCBus::ServerInterface(), QStringLiteral("ShutdownRequest"),
                          &catcher2, SLOT(shutdown(QString))));
    QCOMPARE(call(advised, server1, TOPCBus::ServerInterface(), QStringLiteral("AdviseShutdown")).arguments().value(0).toInt(), S_OK);
    QCOMPARE(call(advised, server1, TOPCBus::ServerInterface(), QStringLiteral("AdviseShutdown")).arguments().value(0).toInt(),
             CONNECT_E_ADVISELIMIT);
    Q_UNUSED(server2);
    f->servers.SendShutdownRequest(QStringLiteral("Quorvel server is shutting down"));
    QTRY_COMPARE(catcher1.reasons, QStringList{QStringLiteral("Quorvel server is shutting down")});
    QTest::qWait(100);
    QVERIFY(catcher2.reasons.isEmpty());
}

void tst_OPCBus::noticesReachTheGroupsClient() {
    QDBusConnection bus = client(QStringLiteral("c1"));
    const QString server = createServer(bus);
    QDBusMessage reply = call(bus, server, TOPCBus::ServerInterface(), QStringLiteral("AddGroup"),
                              addGroupArgs(QStringLiteral("G"), 0));
    const QString group = reply.arguments().value(3).value<QDBusObjectPath>().path();
    f->param(QStringLiteral("Inv1.NAME"))->SetPrimaryASString(QStringLiteral("Pump 7"));
    call(bus, group, TOPCBus::GroupInterface(), QStringLiteral("AddItems"), addItemsArgs({QStringLiteral("Inv1.NAME")}));
    TSignalCatcher changes, blocks;
    QVERIFY(bus.connect(kService, group, TOPCBus::GroupInterface(), QStringLiteral("OnDataChange"), &changes,
                        SLOT(notice(QDBusMessage))));
    QVERIFY(bus.connect(kService, group, TOPCBus::GroupInterface(), QStringLiteral("OnAdviseData"), &blocks,
                        SLOT(notice(QDBusMessage))));
    QCOMPARE(call(bus, group, TOPCBus::GroupInterface(), QStringLiteral("AdviseCallback")).arguments().value(0).toInt(), S_OK);
    reply = call(bus, group, TOPCBus::GroupInterface(), QStringLiteral("DAdvise"), {QStringLiteral("OPCSTMFORMATDATA")});
    QCOMPARE(reply.arguments().value(0).toInt(), S_OK);
    QCOMPARE(reply.arguments().value(1).toUInt(), 2u);
    for (int i = 0; i < 3; ++i) {
        f->clock.Advance(25);
        f->servers.TimerTick();
    }
    QTRY_VERIFY(!changes.notices.isEmpty() && !blocks.notices.isEmpty());
    const QVariantList a = changes.notices[0].arguments();
    QCOMPARE(a.value(1).toUInt(), 5u); // the group's client handle
    QCOMPARE(qdbus_cast<QList<uint>>(a.value(4)), QList<uint>{1});
    const QVariantList values = qdbus_cast<QVariantList>(a.value(5));
    QCOMPARE(values.value(0).value<QDBusVariant>().variant().toString(), QStringLiteral("Pump 7"));
    QCOMPARE(blocks.notices[0].arguments().value(1).toString(), QStringLiteral("OPCSTMFORMATDATA"));
    QVERIFY(blocks.notices[0].arguments().value(2).toByteArray().size() > 20 + 12 + 16);
}

void tst_OPCBus::commandLineClient() {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->Address());
    tool.setProcessEnvironment(env);
    QSignalSpy finished(&tool, &QProcess::finished);
    tool.start(qvtest::ToolPath(QStringLiteral("qv-dataclient")),
               {QStringLiteral("add"), QStringLiteral("Pumps"), QStringLiteral("Inv1.A001"),
                QStringLiteral("Inv9.A001"), QStringLiteral("--"), QStringLiteral("groups"),
                QStringLiteral("--"), QStringLiteral("status"), QStringLiteral("--"),
                QStringLiteral("read"), QStringLiteral("Inv1.A001"), QStringLiteral("--"),
                QStringLiteral("read"), QStringLiteral("Inv1.A001")});
    QVERIFY(finished.wait(30000));
    const QString out = QString::fromLocal8Bit(tool.readAllStandardOutput());
    QCOMPARE(tool.exitCode(), 2); // one item failed
    QVERIFY2(out.contains(QLatin1String("Inv1.A001: handle ")), qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("Inv9.A001: OPC_E_UNKNOWNITEMID\n")), qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("groups: Pumps\n")), qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("status: S_OK\n")), qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("version: 1.8.0\n")), qPrintable(out));
    // Both reads read the item, which was added to the reads' group once
    // (and to "Pumps" before).
    QCOMPARE(out.count(QLatin1String("Inv1.A001: handle ")), 2);
    QCOMPARE(out.count(QLatin1String(" (quality ")), 2);
    // The tool released everything when it ended.
    QTRY_VERIFY(f->servers.Servers.isEmpty());
    QCOMPARE(f->param(QStringLiteral("Inv1.A001"))->OpcInfo, 0);
}

namespace {

// A bus of its own, where the name has no owner yet and a call to it starts
// the program with -Embedding; the started program talks to this bus and
// keeps its files (settings, data, the single-instance guard) in the
// test's folders.
struct TActivationBus {
    TPrivateBus Bus;
    QString Connection = QStringLiteral("activation");

    bool Start() {
        if (!Bus.Start())
            return false;
        QFile service(Bus.ServiceDir() + QStringLiteral("/Quorvel.DA2.service"));
        if (!service.open(QIODevice::WriteOnly))
            return false;
        service.write(QStringLiteral("[D-BUS Service]\nName=Quorvel.DA2\nExec=\"%1\" -Embedding\n")
                          .arg(QFileInfo(qvtest::AppPath()).absoluteFilePath())
                          .toUtf8());
        service.close();
        QDBusMessage update = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
        update << QVariant::fromValue(Environment());
        QDBusConnection c = Client();
        return c.call(update).type() == QDBusMessage::ReplyMessage && !c.interface()->isServiceRegistered(kService);
    }
    ~TActivationBus() { QDBusConnection::disconnectFromBus(Connection); }
    QMap<QString, QString> Environment() const {
        QDir().mkpath(Bus.TempPath(QStringLiteral("runtime")));
        return {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), Bus.Address()},
                {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")},
                {QStringLiteral("XDG_CONFIG_HOME"), Bus.TempPath(QStringLiteral("config"))},
                {QStringLiteral("XDG_DATA_HOME"), Bus.TempPath(QStringLiteral("data"))},
                {QStringLiteral("XDG_RUNTIME_DIR"), Bus.TempPath(QStringLiteral("runtime"))}};
    }
    QDBusConnection Client() const { return QDBusConnection::connectToBus(Bus.Address(), Connection); }
    QDBusMessage Call(const QString& path, const QString& interface, const QString& method, int timeoutMs = 20000) {
        QDBusConnection c = Client();
        return c.call(QDBusMessage::createMethodCall(kService, path, interface, method), QDBus::Block, timeoutMs);
    }
    // Starts the program through the bus with a call that creates a server
    // object; the server's path, and the pid of the started program.
    QString CreateServer(uint& pid) {
        // A loaded machine may take a while to start the program.
        const QDBusMessage reply =
            Call(QStringLiteral("/Quorvel/DA2"), QStringLiteral("Quorvel.DA2"), QStringLiteral("CreateServer"), 150000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().value(0).toInt() != S_OK)
            return {};
        pid = Client().interface()->servicePid(kService);
        return reply.arguments().value(1).value<QDBusObjectPath>().path();
    }
};

bool Running(uint pid) { return pid != 0 && QFile::exists(QStringLiteral("/proc/%1").arg(pid)); }

} // namespace

void tst_OPCBus::callStartsEmbeddedProgram() {
    TActivationBus bus;
    QVERIFY(bus.Start());
    uint pid = 0;
    const QString server = bus.CreateServer(pid);
    QVERIFY(!server.isEmpty());
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    QVERIFY(cmdline.readAll().split('\0').contains("-Embedding"));

    // The started program ends once its last client released the server.
    QCOMPARE(bus.Call(server, TOPCBus::ServerInterface(), QStringLiteral("Release")).arguments().value(0).toInt(), S_OK);
    QTRY_VERIFY_WITH_TIMEOUT(!Running(pid), 30000);
}

// A call that asks for no server object starts the program all the same;
// with no client to serve it ends by itself.
void tst_OPCBus::probeWithoutClientEndsTheStartedProgram() {
    TActivationBus bus;
    QVERIFY(bus.Start());
    QDBusConnection c = bus.Client();
    const QDBusMessage ping = QDBusMessage::createMethodCall(kService, QStringLiteral("/Quorvel/DA2"),
                                                             QStringLiteral("org.freedesktop.DBus.Peer"),
                                                             QStringLiteral("Ping"));
    QCOMPARE(c.call(ping, QDBus::Block, 150000).type(), QDBusMessage::ReplyMessage);
    const uint pid = c.interface()->servicePid(kService);
    QVERIFY(Running(pid));
    QTRY_VERIFY_WITH_TIMEOUT(!Running(pid), 60000);
    QVERIFY(!c.interface()->isServiceRegistered(kService));
}

// The user starts the program while an instance the bus started for a
// client runs: the start hands over to that instance, which becomes the
// user's program: it serves on and stays when its client goes.
void tst_OPCBus::userStartTakesOverTheStartedProgram() {
    TActivationBus bus;
    QVERIFY(bus.Start());
    uint pid = 0;
    const QString server = bus.CreateServer(pid);
    QVERIFY(!server.isEmpty());
    // The program has the user's window now: it ends with the test.
    struct TReaper {
        uint Pid;
        ~TReaper() {
            if (Running(Pid))
                ::kill(pid_t(Pid), SIGKILL);
        }
    } reaper{pid};

    QProcess user;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QMap<QString, QString> vars = bus.Environment();
    for (auto it = vars.begin(); it != vars.end(); ++it)
        env.insert(it.key(), it.value());
    user.setProcessEnvironment(env);
    user.start(qvtest::AppPath(), {});
    QVERIFY(user.waitForFinished(60000));
    QCOMPARE(user.exitStatus(), QProcess::NormalExit);
    QCOMPARE(user.exitCode(), 0);

    // The client goes; the program stays and serves the next one.
    QCOMPARE(bus.Call(server, TOPCBus::ServerInterface(), QStringLiteral("Release")).arguments().value(0).toInt(), S_OK);
    QTest::qWait(1500);
    QVERIFY(Running(pid));
    uint again = 0;
    QVERIFY(!bus.CreateServer(again).isEmpty());
    QCOMPARE(again, pid);
}

QTEST_GUILESS_MAIN(tst_OPCBus)
#include "tst_OPCBus.moc"
