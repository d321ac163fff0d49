/*
 * Puts the data-access server on the session bus: a root object hands out server objects, and
 * these hand out group objects. A call from the bus does not run at once; RunsNow checks its owner
 * and queues it, serveTurn takes one call per client in rotation, and runCall invokes the same
 * slot again and sends the reply. The slots convert between the bus's types and the server's types
 * and answer exceptions with E_FAIL. Later results go back as signals addressed to one client.
 * When a client leaves the bus, ReleaseClient gives back what it held.
 */
#include "opcserver/OPCBus.h"

#include "common/QvError.h"
#include "opcserver/DA2.h"
#include "opcserver/OPCBusObjects.h"
#include "opcserver/OPCGroup.h"
#include "opcserver/OPCItem.h"
#include "opcserver/OPCServerCollection.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMetaMethod>
#include <QScopeGuard>

namespace {

// With these options a new slot in one of the exported classes can be called from the bus at once.
// It therefore has to begin with the ownership and turn check, as the existing slots do.
constexpr auto kObjectOptions = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals;

// Runs a server call; a failure inside answers E_FAIL instead of reaching
// the bus library.
template <class F> int guarded(F&& call) {
    // Outputs assigned before a throw keep their values. Slots whose outputs must be valid even
    // after a failure preset them before they enter here.
    try {
        return call();
    } catch (...) {
        return E_FAIL;
    }
}

// Error lists travel as plain int arrays, one of the list types registered in the TOPCBus
// constructor.
QList<int> toInts(const QList<HRESULT>& errors) {
    return QList<int>(errors.begin(), errors.end());
}

// The client's shutdown sink: a signal sent to the client alone.
class TBusShutdownSink final : public TOPCShutdownSink {
public:
    TBusShutdownSink(QDBusConnection connection, QString client, QString path)
        : m_connection(std::move(connection)), m_client(std::move(client)), m_path(std::move(path)) {}
    void ShutdownRequest(const QString& reason) override {
        // The path is that of the server object the client advised on, so the signal appears to
        // come from that object.
        QDBusMessage signal = QDBusMessage::createTargetedSignal(
            m_client, m_path, TOPCBus::ServerInterface(), QStringLiteral("ShutdownRequest"));
        signal << reason;
        // send() only queues the message, and false means that not even this worked. Here that
        // becomes an exception for the caller, while the data callback and the advise sink below
        // ignore the result.
        if (!m_connection.send(signal))
            throw EQvError(QStringLiteral("The shutdown request did not reach %1").arg(m_client));
    }

private:
    QDBusConnection m_connection;
    QString m_client;
    QString m_path;
};

// The client's data callback: signals sent to the client alone.
class TBusDataCallback final : public TOPCDataCallback {
public:
    TBusDataCallback(QDBusConnection connection, QString client, QString path)
        : m_connection(std::move(connection)), m_client(std::move(client)), m_path(std::move(path)) {}
    void OnDataChange(const TOPCNotice& n) override { sendValues(QStringLiteral("OnDataChange"), n); }
    void OnReadComplete(const TOPCNotice& n) override { sendValues(QStringLiteral("OnReadComplete"), n); }
    // A finished write has no values, qualities or time stamps to report, so this signal has a
    // shorter argument list and does not go through sendValues.
    void OnWriteComplete(const TOPCNotice& n) override {
        QDBusMessage m = signal(QStringLiteral("OnWriteComplete"));
        m << n.TransactionID << n.ClientGroup << int(n.MasterError)
          << QVariant::fromValue(QList<uint>(n.ClientHandles.begin(), n.ClientHandles.end()))
          << QVariant::fromValue(toInts(n.Errors));
        m_connection.send(m);
    }
    void OnCancelComplete(quint32 transactionID, quint32 clientGroup) override {
        QDBusMessage m = signal(QStringLiteral("OnCancelComplete"));
        m << transactionID << clientGroup;
        m_connection.send(m);
    }

private:
    QDBusMessage signal(const QString& name) const {
        return QDBusMessage::createTargetedSignal(m_client, m_path, TOPCBus::GroupInterface(), name);
    }
    // OnDataChange and OnReadComplete share this list of nine arguments: transaction, client
    // group, master quality, master error, client handles, values, qualities, time stamps, errors.
    // Receivers read them by position, so the order is part of the protocol.
    void sendValues(const QString& name, const TOPCNotice& n) {
        QDBusMessage m = signal(name);
        QVariantList values;
        for (const QVariant& v : n.Values)
            values.append(QVariant::fromValue(QDBusVariant(OPCBusValue(v))));
        m << n.TransactionID << n.ClientGroup << int(n.MasterQuality) << int(n.MasterError)
          << QVariant::fromValue(QList<uint>(n.ClientHandles.begin(), n.ClientHandles.end()))
          << QVariant::fromValue(values)
          << QVariant::fromValue(QList<ushort>(n.Qualities.begin(), n.Qualities.end()))
          << QVariant::fromValue(QList<qulonglong>(n.TimeStamps.begin(), n.TimeStamps.end()))
          << QVariant::fromValue(toInts(n.Errors));
        m_connection.send(m);
    }

    QDBusConnection m_connection;
    QString m_client;
    QString m_path;
};

// The sink of an older-style advise connection: a signal to the client alone.
class TBusAdviseSink final : public TOPCAdviseSink {
public:
    TBusAdviseSink(QDBusConnection connection, QString client, QString path)
        : m_connection(std::move(connection)), m_client(std::move(client)), m_path(std::move(path)) {}
    // The block goes out as raw bytes with its format name beside it; nothing here interprets it.
    // The connection number comes first, so that a client with several connections can tell them
    // apart.
    void OnData(quint32 connection, const QString& format, const QByteArray& block) override {
        QDBusMessage m = QDBusMessage::createTargetedSignal(m_client, m_path, TOPCBus::GroupInterface(),
                                                            QStringLiteral("OnAdviseData"));
        m << connection << format << block;
        m_connection.send(m);
    }

private:
    QDBusConnection m_connection;
    QString m_client;
    QString m_path;
};

} // namespace

// --- TOPCBus ------------------------------------------------------------------------

QString TOPCBus::ServiceName() { return QString::fromLatin1(OPCProgID); }
// Clients spell this path and the two interface names again in DataServerBus.h. A change here
// needs the same change there, or calls and signals no longer meet.
QString TOPCBus::RootPath() { return QStringLiteral("/Quorvel/DA2"); }
QString TOPCBus::ServerInterface() { return QStringLiteral("Quorvel.DA2.Server"); }
QString TOPCBus::GroupInterface() { return QStringLiteral("Quorvel.DA2.Group"); }

// Nothing is visible on the bus until Start. Two events lead to a release from outside a client's
// call: the watcher reports a client that left the bus, and ServerDisconnected reports a server
// that the collection ended itself.
TOPCBus::TOPCBus(TOPCServerCollection& servers, const QDBusConnection& connection, QObject* parent)
    : QObject(parent), m_servers(servers), m_connection(connection) {
    // The types of the objects' arguments, known by name to the bus layer.
    qRegisterMetaType<QDBusObjectPath>();
    // runCall looks up a slot's parameter types by their spelled names and reads arrays through
    // the bus type system; both need the type registered. A new slot with another list type needs
    // a line here, or its calls are answered with "Unknown type".
    qDBusRegisterMetaType<QList<QDBusObjectPath>>();
    qDBusRegisterMetaType<QList<bool>>();
    qDBusRegisterMetaType<QList<ushort>>();
    qDBusRegisterMetaType<QList<uint>>();
    qDBusRegisterMetaType<QList<int>>();
    qDBusRegisterMetaType<QList<qulonglong>>();
    m_root = new TOPCBusRoot(*this, this);
    m_watcher = new QDBusServiceWatcher(this);
    m_watcher->setConnection(m_connection);
    m_watcher->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            [this](const QString& client) { ReleaseClient(client); });
    // The connection is kept so that the destructor can cut it before it starts to release servers
    // itself.
    m_disconnects = connect(&m_servers, &TOPCServerCollection::ServerDisconnected, this,
                            [this](TDA2* server) { dropServerObject(server); });
}

// Owners are gathered from both maps, because a client may still hold a group after its server
// object has gone. Duplicates are removed so that each owner is released once; an empty owner,
// from a server created without a bus client, is released the same way.
TOPCBus::~TOPCBus() {
    disconnect(m_disconnects);
    QStringList clients;
    for (TOPCBusServer* object : std::as_const(m_serverObjects))
        clients << object->Owner;
    for (TOPCBusGroup* object : std::as_const(m_groupObjects))
        clients << object->Owner;
    clients.removeDuplicates();
    for (const QString& client : std::as_const(clients))
        ReleaseClient(client);
    if (m_started) {
        m_connection.unregisterService(ServiceName());
        m_connection.unregisterObject(RootPath());
    }
}

// The root object is registered before the name is claimed, so a client that sees the name appear
// finds the object already there. On failure the reason goes to `error`, which may be null.
bool TOPCBus::Start(QString* error) {
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!m_connection.isConnected())
        return fail(QStringLiteral("The session bus is not available"));
    if (!m_connection.registerObject(RootPath(), m_root, kObjectOptions))
        return fail(QStringLiteral("The object %1 is taken on the session bus").arg(RootPath()));
    // Set before the name is claimed: if the name turns out to be taken, the destructor still has
    // to unregister the root object.
    m_started = true;
    if (!m_connection.registerService(ServiceName())) {
        return fail(QStringLiteral("The name %1 is owned by another program: %2")
                        .arg(ServiceName(), m_connection.lastError().message()));
    }
    return true;
}

// Returns the path of the new server object, or an empty path if the client already holds its
// limit. An empty client name skips the limit, the watch and the process lookup.
QString TOPCBus::CreateServer(const QString& client) {
    if (!client.isEmpty()) {
        qsizetype held = 0;
        // Counted afresh from the live objects, so a released server frees its place at once and
        // there is no separate counter to keep in step.
        for (const TOPCBusServer* object : std::as_const(m_serverObjects))
            held += object->Owner == client ? 1 : 0;
        if (held >= MaxServersPerClient) {
            m_servers.LogSession(QStringLiteral("Client %1 refused: it holds %2 server objects already")
                                     .arg(client)
                                     .arg(held));
            return {};
        }
    }
    TDA2* server = m_servers.CreateServer();
    server->BusClient = client;
    // Numbers run on and are not handed out again after a release. A client that still uses the
    // path of a released Server1 gets an error, not somebody else's later object.
    const QString path = RootPath() + QStringLiteral("/Server%1").arg(m_nextServerId++);
    auto* object = new TOPCBusServer(*this, server, client, path);
    m_serverObjects.insert(server, object);
    m_connection.registerObject(path, object, kObjectOptions);
    if (!client.isEmpty()) {
        m_watcher->addWatchedService(client);
        // The bus knows the process behind the connection; the wizard
        // channel serves only the program the main program started.
        if (QDBusConnectionInterface* bus = m_connection.interface()) {
            // This asks the bus and waits for the answer. Without a valid one ClientPid keeps the
            // value it was created with.
            const QDBusReply<uint> pid = bus->servicePid(client);
            if (pid.isValid())
                server->ClientPid = qint64(pid.value());
            // A client that left before its call ran is not watched going:
            // what it was given goes at once.
            const QDBusReply<bool> there = bus->isServiceRegistered(client);
            // The watcher reports only departures that happen after the watch began, hence the
            // explicit question. The release is queued because the new object and its path are
            // still in use by the call that is running here.
            if (there.isValid() && !there.value())
                QMetaObject::invokeMethod(this, [this, client] { ReleaseClient(client); }, Qt::QueuedConnection);
        }
    }
    return path;
}

// The bus object of a group is made when its path is first asked for and then kept, so later
// requests for the same group give the same path. The path is empty if the group has no server or
// that server has no bus object.
QString TOPCBus::GroupPath(TOPCGroup* group) {
    if (TOPCBusGroup* object = m_groupObjects.value(group))
        return object->Path;
    // The server object of the group's client names the group's owner.
    TOPCBusServer* serverObject = group->Server ? m_serverObjects.value(group->Server) : nullptr;
    if (!serverObject)
        return {};
    // Handle 7 under /Quorvel/DA2/Server3 becomes /Quorvel/DA2/Server3/Group7. The group object
    // takes its owner from the server object, so calls on both are checked against the same
    // client.
    const QString path = serverObject->Path + QStringLiteral("/Group%1").arg(group->Handle);
    auto* object = new TOPCBusGroup(*this, group, serverObject->Owner, path);
    m_groupObjects.insert(group, object);
    m_connection.registerObject(path, object, kObjectOptions);
    return path;
}

// Removes the bus object and leaves the references of the group alone; those are the caller's
// business. deleteLater is needed because this can run inside a slot of that very object, as in
// Release.
void TOPCBus::dropGroupObject(TOPCGroup* group) {
    if (TOPCBusGroup* object = m_groupObjects.take(group)) {
        m_connection.unregisterObject(object->Path);
        object->deleteLater();
    }
}

// Taking the entry out of the map first makes a second call for the same server harmless. That
// matters because the Release below may end the server and bring ServerDisconnected back to this
// function.
void TOPCBus::dropServerObject(TDA2* server) {
    TOPCBusServer* object = m_serverObjects.take(server);
    if (!object)
        return;
    m_connection.unregisterObject(object->Path);
    object->deleteLater();
    // The client's one reference of the server object.
    server->Release();
}

// Gives back one reference. With the last one the bus object must go first, because it and the map
// key hold a plain pointer to the group. With two references, the first Release leaves the path
// working and the second removes it.
void TOPCBus::ReleaseGroup(TOPCBusGroup* object) {
    TOPCGroup* group = object->Group;
    if (group->RefCount() <= 1)
        dropGroupObject(group);
    group->Release();
}

void TOPCBus::ReleaseServer(TOPCBusServer* object) { dropServerObject(object->Server); }

// Also runs for clients that hold nothing, in which case the loops find no match. It must stay
// safe to call twice, since the watcher and the check in CreateServer can both report the same
// departure.
void TOPCBus::ReleaseClient(const QString& client) {
    // Groups first: their server objects may go with them.
    const QList<TOPCBusGroup*> groups = m_groupObjects.values();
    // The loops walk copies of the maps, because dropping an object changes the map itself. The
    // pointers in the copy stay valid meanwhile, as dropped objects are deleted only later by the
    // event loop.
    for (TOPCBusGroup* object : groups) {
        if (object->Owner != client)
            continue;
        TOPCGroup* group = object->Group;
        dropGroupObject(group);
        // The count is read once before the loop: after its last release the group may no longer
        // exist and must not be asked again.
        for (int refs = group->RefCount(); refs > 0; --refs)
            group->Release();
    }
    const QList<TOPCBusServer*> servers = m_serverObjects.values();
    for (TOPCBusServer* object : servers)
        if (object->Owner == client)
            dropServerObject(object->Server);
    m_watcher->removeWatchedService(client);
    // Its calls that wait for their turn go unanswered.
    m_waiting.remove(client);
    m_turns.removeAll(client);
}

QStringList TOPCBus::WatchedClients() const { return m_watcher->watchedServices(); }

// --- Turns between the clients ----------------------------------------------------------

bool TOPCBus::RunsNow(QObject* object, const QDBusContext& context, const QString& owner,
                      const QString& refusal) {
    // A slot passes here twice. When the bus delivers the call there is a bus context, and the
    // call is refused or queued. When runCall invokes the slot later there is none, so the answer
    // is true and the slot does its work.
    if (!context.calledFromDBus())
        return true;
    // Owner is the bus name of the client the object was made for and must equal the sender of the
    // message. A null owner, as the root object passes, opens the call to every client.
    if (!owner.isNull() && context.message().service() != owner) {
        context.sendErrorReply(QDBusError::AccessDenied, refusal);
        return false;
    }
    // Without this the bus layer would send a reply as soon as the slot returns, with the slot's
    // placeholder result. The real reply is sent by runCall, or an error by QueueCall.
    context.setDelayedReply(true);
    QueueCall(object, context.message());
    return false;
}

// Calls of one client keep their order of arrival. A client at its limit gets an error reply for
// the new call, while the calls it queued earlier stay in place; other clients are not affected.
void TOPCBus::QueueCall(QObject* object, const QDBusMessage& message) {
    const QString client = message.service();
    std::deque<TWaitingCall>& calls = m_waiting[client];
    if (calls.size() >= MaxWaitingCallsPerClient) {
        m_connection.send(message.createErrorReply(
            QDBusError::LimitsExceeded,
            QStringLiteral("Too many calls of %1 wait for their turn").arg(client)));
        return;
    }
    calls.push_back({object, message});
    // A client stands in m_turns once, however many calls it has waiting. A second entry would
    // give it two calls per round.
    if (!m_turns.contains(client))
        m_turns.append(client);
    scheduleTurn();
}

qsizetype TOPCBus::WaitingCalls() const {
    qsizetype count = 0;
    for (const auto& calls : m_waiting)
        count += qsizetype(calls.size());
    return count;
}

// At most one turn is pending in the event loop, which m_turnScheduled records. Queuing each turn
// separately lets the program handle its other events between two client calls.
void TOPCBus::scheduleTurn() {
    if (m_turnScheduled || m_turns.isEmpty())
        return;
    // Behind whatever the event loop holds already: the calls that came
    // meanwhile join their clients' queues before the next turn.
    m_turnScheduled = true;
    QMetaObject::invokeMethod(this, &TOPCBus::serveTurn, Qt::QueuedConnection);
}

// Runs one call and puts its client at the back. If A has a1 and a2 waiting and B has b1, the
// turns are A, B: a1 runs, A moves behind B, then b1 runs, then a2. A client with many calls thus
// delays another by one call per round, not by its whole queue.
void TOPCBus::serveTurn() {
    m_turnScheduled = false;
    if (m_turns.isEmpty())
        return;
    const QString client = m_turns.takeFirst();
    auto it = m_waiting.find(client);
    // A client without waiting calls costs no turn: its entry is cleared and the next client is
    // scheduled.
    if (it == m_waiting.end() || it->empty()) {
        m_waiting.remove(client);
        scheduleTurn();
        return;
    }
    // The call is moved out before the queue changes, because erasing the client's entry destroys
    // the queue that held it.
    const TWaitingCall call = std::move(it->front());
    it->pop_front();
    if (it->empty())
        m_waiting.erase(it);
    else
        m_turns.append(client);
    // Scheduled before the call runs, so the remaining clients are still served if that call runs
    // an event loop of its own.
    scheduleTurn();
    // CreateServer on the root object learns from m_servingClient whom it works for. The previous
    // value is restored on every way out, so a turn nested inside another does not leave the outer
    // one with the wrong client.
    const QString outer = std::exchange(m_servingClient, client);
    const auto restore = qScopeGuard([&] { m_servingClient = outer; });
    runCall(call);
}

namespace {

// The type a slot's parameter is declared with, without a reference mark;
// `out` tells an output parameter (a non-const reference).
QMetaType parameterType(const QByteArray& declared, bool& out) {
    // Qt's normalized signatures drop "const" and "&" from constant references, so only outputs
    // still end in '&'. "QString" is an input, while "QList<uint>&" is an output of type
    // QList<uint>.
    out = declared.endsWith('&');
    return QMetaType::fromName(out ? declared.chopped(1) : declared);
}

} // namespace

// Runs a waiting call as the bus layer would have: the slot of the call's
// name with the call's arguments, then the reply of its result and its
// output parameters, in order.
void TOPCBus::runCall(const TWaitingCall& call) {
    const QDBusMessage& message = call.Message;
    auto fail = [&](QDBusError::ErrorType type, const QString& text) {
        m_connection.send(message.createErrorReply(type, text));
    };
    // The object can be gone by the time its call gets its turn, for example when an earlier call
    // in the queue released it. The client then gets the error for an unknown path.
    QObject* object = call.Object;
    if (!object) {
        fail(QDBusError::UnknownObject, QStringLiteral("No such object path '%1'").arg(message.path()));
        return;
    }
    const QVariantList args = message.arguments();
    const QMetaObject* meta = object->metaObject();
    QMetaMethod method;
    // Starts at the class's own methods, so slots inherited from QObject, such as deleteLater,
    // cannot be reached from the bus. The first slot with the right name and number of inputs is
    // taken.
    for (int i = meta->methodOffset(); i < meta->methodCount() && !method.isValid(); ++i) {
        const QMetaMethod candidate = meta->method(i);
        if (candidate.methodType() != QMetaMethod::Slot || candidate.name() != message.member().toLatin1())
            continue;
        // Outputs are not part of what the client sends. AddGroup has ten parameters, three of
        // them outputs, so it matches a call with seven arguments.
        qsizetype inputs = 0;
        for (const QByteArray& type : candidate.parameterTypes())
            inputs += type.endsWith('&') ? 0 : 1;
        if (inputs == args.size())
            method = candidate;
    }
    if (!method.isValid()) {
        fail(QDBusError::UnknownMethod, QStringLiteral("No method %1 with these arguments").arg(message.member()));
        return;
    }
    const QList<QByteArray> declared = method.parameterTypes();
    std::vector<QMetaType> types;
    std::vector<void*> storage;
    // Frees the parameter values on every way out, including the early error returns. It pairs
    // types[i] with storage[i], so both lists must grow together.
    const auto freeStorage = qScopeGuard([&] {
        for (std::size_t i = 0; i < storage.size(); ++i)
            types[i].destroy(storage[i]);
    });
    std::vector<bool> outputs;
    qsizetype input = 0;
    for (const QByteArray& name : declared) {
        bool out = false;
        const QMetaType type = parameterType(name, out);
        if (!type.isValid()) {
            fail(QDBusError::InternalError, QStringLiteral("Unknown type %1").arg(QString::fromLatin1(name)));
            return;
        }
        // Default-constructed, so outputs start empty or zero. The value is stored in the lists
        // before it is filled, which puts it under the guard if the conversion below fails.
        void* data = type.create();
        types.push_back(type);
        storage.push_back(data);
        outputs.push_back(out);
        if (out)
            continue;
        const QVariant& arg = args.at(input++);
        bool ok = true;
        // An argument of the exact type is copied; the default value is destroyed first, as a
        // second construction on top of it would leak what it holds. Arrays the bus layer has not
        // read yet arrive as QDBusArgument and are read into the declared list type. Anything else
        // goes through Qt's conversion, and a failure there answers InvalidArgs.
        if (arg.metaType() == type)
            type.destruct(data), type.construct(data, arg.constData());
        else if (arg.metaType() == QMetaType::fromType<QDBusArgument>())
            ok = QDBusMetaType::demarshall(arg.value<QDBusArgument>(), type, data);
        else
            ok = QMetaType::convert(arg.metaType(), arg.constData(), type, data);
        if (!ok) {
            fail(QDBusError::InvalidArgs, QStringLiteral("Invalid arguments for %1").arg(message.member()));
            return;
        }
    }
    int result = 0;
    // A metacall expects the address for the return value first and then one address per
    // parameter, in order of declaration. Outputs are written straight into storage.
    std::vector<void*> argv{&result};
    argv.insert(argv.end(), storage.begin(), storage.end());
    QMetaObject::metacall(object, QMetaObject::InvokeMetaMethod, method.methodIndex(), argv.data());
    // A client may send a call and ask for no reply; the call has still been run.
    if (!message.isReplyRequired())
        return;
    // The result code comes first, then the outputs. For AddGroup that makes four values: result,
    // server group, revised rate and group path. Only the message and the stored values are used
    // here, so the reply also works after a Release that dropped the object.
    QVariantList reply{result};
    for (std::size_t i = 0; i < storage.size(); ++i)
        if (outputs[i])
            reply.append(QVariant(types[i], storage[i]));
    m_connection.send(message.createReply(reply));
}

// --- Root -----------------------------------------------------------------------------

int TOPCBusRoot::CreateServer(QDBusObjectPath& server) {
    // A null owner lets every client in. The E_FAIL is not sent to a bus client, whose reply comes
    // after the queued run.
    if (!m_bus.RunsNow(this, *this, QString(), QString()))
        return E_FAIL;
    return guarded([&] {
        // On that second run the serving client is the sender of the queued call, and so becomes
        // the owner of the new object.
        const QString path = m_bus.CreateServer(m_bus.ServingClient());
        if (path.isEmpty()) {
            server = QDBusObjectPath(QStringLiteral("/")); // an empty path cannot be sent
            return int(E_OUTOFMEMORY);
        }
        server = QDBusObjectPath(path);
        return int(S_OK);
    });
}

// --- Server object --------------------------------------------------------------

TOPCBusServer::TOPCBusServer(TOPCBus& bus, TDA2* server, const QString& owner, const QString& path)
    : QObject(&bus), Server(server), Owner(owner), Path(path), m_bus(bus) {}

// When this is false, the call has been queued or has already been answered with an error. The
// E_ACCESSDENIED that the slots then return is a placeholder that does not reach the client.
bool TOPCBusServer::runsNow() {
    return m_bus.RunsNow(this, *this, Owner,
                         QStringLiteral("The server object %1 belongs to another client").arg(Path));
}

// The path stops answering at once, but the object lives on until the event loop deletes it, so
// this slot can still return normally.
int TOPCBusServer::Release() {
    if (!runsNow())
        return E_ACCESSDENIED;
    m_bus.ReleaseServer(this);
    return S_OK;
}

int TOPCBusServer::AddGroup(const QString& name, bool active, uint requestedUpdateRate,
                            uint clientGroup, const QList<int>& timeBias, double percentDeadband,
                            uint lcid, uint& serverGroup, uint& revisedUpdateRate,
                            QDBusObjectPath& group) {
    if (!runsNow())
        return E_ACCESSDENIED;
    // Preset outside guarded, so the reply is well formed even if the server throws. "/" stands
    // for "no group", since the bus does not accept an empty object path.
    serverGroup = 0;
    revisedUpdateRate = 0;
    group = QDBusObjectPath(QStringLiteral("/"));
    return guarded([&] {
        // The list plays the part of an optional argument, which the bus does not have. An empty
        // list means that no bias was given, [60] means 60, and two or more entries are refused
        // before the server is asked.
        if (timeBias.size() > 1)
            return E_INVALIDARG;
        TOPCGroup* created = nullptr;
        std::optional<qint32> bias;
        if (!timeBias.isEmpty())
            bias = timeBias.front();
        const HRESULT hr = Server->AddGroup(name, active, requestedUpdateRate, clientGroup, bias,
                                            float(percentDeadband), lcid, serverGroup,
                                            revisedUpdateRate, created);
        if (created)
            group = QDBusObjectPath(m_bus.GroupPath(created));
        return hr;
    });
}

// The locale is accepted but has no effect on the text.
int TOPCBusServer::GetErrorString(int error, uint /*locale*/, QString& text) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] { return Server->GetErrorString(error, text); });
}

int TOPCBusServer::GetGroupByName(const QString& name, QDBusObjectPath& group) {
    if (!runsNow())
        return E_ACCESSDENIED;
    group = QDBusObjectPath(QStringLiteral("/"));
    return guarded([&] {
        TOPCGroup* found = nullptr;
        // A group that already has a bus object is returned under its existing path; otherwise
        // GroupPath creates the object now.
        const HRESULT hr = Server->GetGroupByName(name, found);
        if (found)
            group = QDBusObjectPath(m_bus.GroupPath(found));
        return hr;
    });
}

int TOPCBusServer::GetStatus(qulonglong& startTime, qulonglong& currentTime,
                             qulonglong& lastUpdateTime, uint& serverState, uint& groupCount,
                             uint& bandWidth, ushort& majorVersion, ushort& minorVersion,
                             ushort& buildNumber, QString& vendorInfo) {
    if (!runsNow())
        return E_ACCESSDENIED;
    // The fields are copied whatever the result code is, so after a failure they hold whatever the
    // status structure then contains. Clients have to look at the code first.
    return guarded([&] {
        TOPCServerStatus status;
        const HRESULT hr = Server->GetStatus(status);
        startTime = status.StartTime;
        currentTime = status.CurrentTime;
        lastUpdateTime = status.LastUpdateTime;
        serverState = status.ServerState;
        groupCount = status.GroupCount;
        bandWidth = status.BandWidth;
        majorVersion = status.MajorVersion;
        minorVersion = status.MinorVersion;
        buildNumber = status.BuildNumber;
        vendorInfo = status.VendorInfo;
        return hr;
    });
}

int TOPCBusServer::RemoveGroup(uint serverGroup, bool force) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] { return Server->RemoveGroup(serverGroup, force); });
}

int TOPCBusServer::CreateGroupEnumerator(uint scope, const QString& interfaceName,
                                         QStringList& names, QList<QDBusObjectPath>& groups) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] {
        // The interface name selects the form of the listing. An unknown name is passed on as
        // Other and not refused here, which leaves the choice of error code to the server.
        const TEnumKind kind = interfaceName == QLatin1String("IEnumString")    ? TEnumKind::Strings
                               : interfaceName == QLatin1String("IEnumUnknown") ? TEnumKind::Unknown
                                                                                : TEnumKind::Other;
        QList<TOPCGroup*> found;
        const HRESULT hr = Server->CreateGroupEnumerator(scope, kind, names, found);
        // Listing has a side effect: groups found without a bus object get one, because the client
        // needs a path to call them.
        for (TOPCGroup* group : std::as_const(found))
            groups.append(QDBusObjectPath(m_bus.GroupPath(group)));
        return hr;
    });
}

int TOPCBusServer::SetLocaleID(uint lcid) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] { return Server->SetLocaleID(lcid); });
}

int TOPCBusServer::GetLocaleID(uint& lcid) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] {
        quint32 value = 0;
        const HRESULT hr = Server->GetLocaleID(value);
        lcid = value;
        return hr;
    });
}

int TOPCBusServer::QueryAvailableLocaleIDs(QList<uint>& lcids) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] {
        QList<quint32> values;
        const HRESULT hr = Server->QueryAvailableLocaleIDs(values);
        lcids = QList<uint>(values.begin(), values.end());
        return hr;
    });
}

int TOPCBusServer::SetClientName(const QString& name) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] { return Server->SetClientName(name); });
}

int TOPCBusServer::AdviseShutdown() {
    if (!runsNow())
        return E_ACCESSDENIED;
    // The sink carries the owner and the path of this object, so a later shutdown request goes to
    // this client alone. It is handed over as a shared pointer, so it does not depend on this bus
    // object staying alive.
    return guarded([&] {
        return Server->AdviseShutdown(
            std::make_shared<TBusShutdownSink>(m_bus.Connection(), Owner, Path));
    });
}

int TOPCBusServer::UnadviseShutdown() {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] { return Server->UnadviseShutdown(); });
}

// --- Group object -------------------------------------------------------------------

TOPCBusGroup::TOPCBusGroup(TOPCBus& bus, TOPCGroup* group, const QString& owner, const QString& path)
    : QObject(&bus), Group(group), Owner(owner), Path(path), m_bus(bus) {}

bool TOPCBusGroup::runsNow() {
    return m_bus.RunsNow(this, *this, Owner,
                         QStringLiteral("The group object %1 belongs to another client").arg(Path));
}

// One Release gives back one reference; the path stays valid as long as the group has others.
int TOPCBusGroup::Release() {
    if (!runsNow())
        return E_ACCESSDENIED;
    m_bus.ReleaseGroup(this);
    return S_OK;
}

int TOPCBusGroup::GetState(uint& updateRate, int& active, QString& name, int& timeBias,
                           double& percentDeadband, uint& lcid, uint& clientGroup,
                           uint& serverGroup) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] {
        TOPCGroupState state;
        const HRESULT hr = Group->GetState(state);
        updateRate = state.UpdateRate;
        active = state.Active;
        name = state.Name;
        timeBias = state.TimeBias;
        percentDeadband = state.PercentDeadband;
        lcid = state.LCID;
        clientGroup = state.ClientGroup;
        serverGroup = state.ServerGroup;
        return hr;
    });
}

int TOPCBusGroup::SetState(const QVariantMap& fields, uint& revisedUpdateRate) {
    if (!runsNow())
        return E_ACCESSDENIED;
    // Starts with the current rate, so a request refused for a bad field still reports the rate in
    // force.
    revisedUpdateRate = Group->UpdateRate;
    return guarded([&] {
        TOPCGroupStateChange change;
        // The map names just the fields to change, and absent ones stay unset in `change`. All
        // fields are gathered before the group is touched: a map with a good "Active" and an
        // unknown key answers E_INVALIDARG and changes nothing. A number that does not convert,
        // such as "abc" for "UpdateRate", is refused the same way.
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            bool ok = true;
            const QString& key = it.key();
            const QVariant& v = it.value();
            if (key == QLatin1String("UpdateRate"))
                change.UpdateRate = v.toUInt(&ok);
            else if (key == QLatin1String("Active"))
                change.Active = v.toBool();
            else if (key == QLatin1String("TimeBias"))
                change.TimeBias = v.toInt(&ok);
            else if (key == QLatin1String("PercentDeadband"))
                change.PercentDeadband = v.toFloat(&ok);
            else if (key == QLatin1String("LCID"))
                change.LCID = v.toUInt(&ok);
            else if (key == QLatin1String("ClientGroup"))
                change.ClientGroup = v.toUInt(&ok);
            else
                ok = false;
            if (!ok)
                return E_INVALIDARG;
        }
        quint32 revised = 0;
        const HRESULT hr = Group->SetState(change, &revised);
        revisedUpdateRate = revised;
        return hr;
    });
}

int TOPCBusGroup::SetName(const QString& name) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] { return Group->SetName(name); });
}

int TOPCBusGroup::CloneGroup(const QString& name, QDBusObjectPath& clone) {
    if (!runsNow())
        return E_ACCESSDENIED;
    clone = QDBusObjectPath(QStringLiteral("/"));
    // The clone gets its own object and path, under the server object that the new group belongs
    // to.
    return guarded([&] {
        TOPCGroup* created = nullptr;
        const HRESULT hr = Group->CloneGroup(name, created);
        if (created)
            clone = QDBusObjectPath(m_bus.GroupPath(created));
        return hr;
    });
}

int TOPCBusGroup::AddItems(const QStringList& itemIds, const QList<bool>& active,
                           const QList<uint>& clientHandles, const QList<ushort>& requestedTypes,
                           QList<uint>& serverHandles, QList<ushort>& canonicalTypes,
                           QList<uint>& accessRights, QList<int>& errors) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] {
        // The four input lists describe the items side by side, so their lengths must agree. Three
        // item IDs with two active flags are refused before an item is added. Four empty lists
        // agree and go on to the group.
        const qsizetype n = itemIds.size();
        if (active.size() != n || clientHandles.size() != n || requestedTypes.size() != n)
            return E_INVALIDARG;
        QList<TOPCItemDef> defs;
        for (qsizetype i = 0; i < n; ++i)
            defs.append({itemIds[i], {}, active[i], clientHandles[i], requestedTypes[i]});
        QList<TOPCItemResult> results;
        QList<HRESULT> codes;
        const HRESULT hr = Group->AddItems(defs, results, codes);
        // Outputs are appended in the order of the group's results, so position i in the three
        // lists is the same result. The errors come from a list of their own.
        for (const TOPCItemResult& r : std::as_const(results)) {
            serverHandles.append(r.ServerHandle);
            canonicalTypes.append(r.CanonicalType);
            accessRights.append(r.AccessRights);
        }
        errors = toInts(codes);
        return hr;
    });
}

int TOPCBusGroup::ValidateItems(const QStringList& itemIds, const QList<ushort>& requestedTypes,
                                bool /*blobUpdate*/, QList<ushort>& canonicalTypes,
                                QList<uint>& accessRights, QList<int>& errors) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] {
        if (requestedTypes.size() != itemIds.size())
            return E_INVALIDARG;
        QList<TOPCItemDef> defs;
        for (qsizetype i = 0; i < itemIds.size(); ++i)
            defs.append({itemIds[i], {}, true, 0, requestedTypes[i]});
        QList<TOPCItemResult> results;
        QList<HRESULT> codes;
        const HRESULT hr = Group->ValidateItems(defs, results, codes);
        for (const TOPCItemResult& r : std::as_const(results)) {
            canonicalTypes.append(r.CanonicalType);
            accessRights.append(r.AccessRights);
        }
        errors = toInts(codes);
        return hr;
    });
}

int TOPCBusGroup::RemoveItems(const QList<uint>& serverHandles, QList<int>& errors) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] {
        QList<HRESULT> codes;
        // The reply holds one overall code and a list of codes from the group, so a client can see
        // which handles failed and not just that something did.
        const HRESULT hr = Group->RemoveItems(QList<quint32>(serverHandles.begin(), serverHandles.end()), codes);
        errors = toInts(codes);
        return hr;
    });
}

int TOPCBusGroup::SetActiveState(const QList<uint>& serverHandles, bool active, QList<int>& errors) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] {
        QList<HRESULT> codes;
        const HRESULT hr =
            Group->SetActiveState(QList<quint32>(serverHandles.begin(), serverHandles.end()), active, codes);
        errors = toInts(codes);
        return hr;
    });
}

int TOPCBusGroup::SetClientHandles(const QList<uint>& serverHandles,
                                   const QList<uint>& clientHandles, QList<int>& errors) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] {
        QList<HRESULT> codes;
        const HRESULT hr = Group->SetClientHandles(
            QList<quint32>(serverHandles.begin(), serverHandles.end()),
            QList<quint32>(clientHandles.begin(), clientHandles.end()), codes);
        errors = toInts(codes);
        return hr;
    });
}

int TOPCBusGroup::SetDatatypes(const QList<uint>& serverHandles,
                               const QList<ushort>& requestedTypes, QList<int>& errors) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] {
        QList<HRESULT> codes;
        const HRESULT hr = Group->SetDatatypes(
            QList<quint32>(serverHandles.begin(), serverHandles.end()),
            QList<quint16>(requestedTypes.begin(), requestedTypes.end()), codes);
        errors = toInts(codes);
        return hr;
    });
}

int TOPCBusGroup::CreateEnumerator(const QString& interfaceName, QStringList& itemIds,
                                   QList<bool>& active, QList<uint>& clientHandles,
                                   QList<uint>& serverHandles, QList<uint>& accessRights,
                                   QList<ushort>& requestedTypes, QList<ushort>& canonicalTypes) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] {
        QList<TOPCItem*> items;
        const HRESULT hr =
            Group->CreateEnumerator(interfaceName == QLatin1String("IEnumOPCItemAttributes"), items);
        // Each item adds one entry to every list, so position i describes the same item in all
        // seven. The lists are a snapshot; later changes to the items do not reach the client
        // through them.
        for (const TOPCItem* item : std::as_const(items)) {
            itemIds.append(item->ItemID);
            active.append(item->Active);
            clientHandles.append(item->ClientHandle);
            serverHandles.append(item->Handle);
            accessRights.append(item->AccessRights());
            requestedTypes.append(item->RequestedType);
            canonicalTypes.append(item->CanonicalType());
        }
        return hr;
    });
}

int TOPCBusGroup::AdviseCallback() {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] {
        // The callback holds the owner and path of this group, so data signals go to this client
        // and appear to come from this object.
        return Group->AdviseCallback(std::make_shared<TBusDataCallback>(m_bus.Connection(), Owner, Path));
    });
}

int TOPCBusGroup::UnadviseCallback() {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] { return Group->UnadviseCallback(); });
}

int TOPCBusGroup::Read(uint source, const QList<uint>& serverHandles, QVariantList& values,
                       QList<ushort>& qualities, QList<qulonglong>& timeStamps, QList<int>& errors) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] {
        QList<TOPCItemState> states;
        QList<HRESULT> codes;
        const HRESULT hr =
            Group->SyncRead(source, QList<quint32>(serverHandles.begin(), serverHandles.end()), states, codes);
        // Value, quality and time stamp of a state are appended together and keep the same
        // position. Values pass through OPCBusValue, since some server types cannot travel on the
        // bus as they are.
        for (const TOPCItemState& state : std::as_const(states)) {
            values.append(OPCBusValue(state.Value));
            qualities.append(state.Quality);
            timeStamps.append(state.TimeStamp);
        }
        errors = toInts(codes);
        return hr;
    });
}

int TOPCBusGroup::Write(const QList<uint>& serverHandles, const QVariantList& values, QList<int>& errors) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] {
        // Elements of a variant array can arrive wrapped in QDBusVariant, a type of the bus layer.
        // They are unwrapped here so that the group sees plain values.
        QList<QVariant> plain;
        for (const QVariant& v : values)
            plain.append(OPCValueFromBus(v));
        QList<HRESULT> codes;
        const HRESULT hr =
            Group->SyncWrite(QList<quint32>(serverHandles.begin(), serverHandles.end()), plain, codes);
        errors = toInts(codes);
        return hr;
    });
}

QVariant OPCBusValue(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        // The bus has no empty variant, so an empty list takes its place. The value keeps its
        // position in the array, and the entries after it do not shift.
        return QVariant::fromValue(QVariantList());
    case QMetaType::SChar: // the bus has no signed byte
        return QVariant::fromValue(qint16(value.value<qint8>()));
    case QMetaType::Float:
        return QVariant::fromValue(double(value.toFloat()));
    default:
        return value;
    }
}

QVariant OPCValueFromBus(const QVariant& value) {
    // The exact type is compared because canConvert alone would accept other types that merely
    // convert. The recursion removes several layers: a wrapped variant that itself wraps 5 gives
    // 5.
    if (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>())
        return OPCValueFromBus(value.value<QDBusVariant>().variant());
    return value;
}

int TOPCBusGroup::AsyncRead(const QList<uint>& serverHandles, uint transactionID, uint& cancelID,
                            QList<int>& errors) {
    if (!runsNow())
        return E_ACCESSDENIED;
    // Zero is what the client gets if the group throws before it assigns a number.
    cancelID = 0;
    return guarded([&] {
        QList<HRESULT> codes;
        quint32 id = 0;
        // The client chooses transactionID, and the group returns the cancel ID. The reply carries
        // that ID and the error codes but no values.
        const HRESULT hr = Group->AsyncRead2(QList<quint32>(serverHandles.begin(), serverHandles.end()),
                                             transactionID, id, codes);
        cancelID = id;
        errors = toInts(codes);
        return hr;
    });
}

int TOPCBusGroup::AsyncWrite(const QList<uint>& serverHandles, const QVariantList& values,
                             uint transactionID, uint& cancelID, QList<int>& errors) {
    if (!runsNow())
        return E_ACCESSDENIED;
    cancelID = 0;
    return guarded([&] {
        // The values are unwrapped before the group takes over, as in Write, so that both ways of
        // writing pass on the same kinds of values.
        QList<QVariant> plain;
        for (const QVariant& v : values)
            plain.append(OPCValueFromBus(v));
        QList<HRESULT> codes;
        quint32 id = 0;
        const HRESULT hr = Group->AsyncWrite2(QList<quint32>(serverHandles.begin(), serverHandles.end()),
                                              plain, transactionID, id, codes);
        cancelID = id;
        errors = toInts(codes);
        return hr;
    });
}

int TOPCBusGroup::Refresh2(uint source, uint transactionID, uint& cancelID) {
    if (!runsNow())
        return E_ACCESSDENIED;
    cancelID = 0;
    return guarded([&] {
        quint32 id = 0;
        // There is no list of handles and no list of errors, so one code tells the result of the
        // whole refresh.
        const HRESULT hr = Group->Refresh2(source, transactionID, id);
        cancelID = id;
        return hr;
    });
}

int TOPCBusGroup::Cancel2(uint cancelID) {
    if (!runsNow())
        return E_ACCESSDENIED;
    // Takes the cancel ID that AsyncRead, AsyncWrite or Refresh2 gave back, not the client's own
    // transaction number.
    return guarded([&] { return Group->Cancel2(cancelID); });
}

int TOPCBusGroup::SetEnable(bool enable) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] { return Group->SetEnable(enable); });
}

int TOPCBusGroup::GetEnable(int& enable) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] {
        qint32 value = 0;
        // Read into a local and copied after the call, so the output keeps its default if the
        // group throws.
        const HRESULT hr = Group->GetEnable(value);
        enable = value;
        return hr;
    });
}

int TOPCBusServer::QueryOrganization(uint& nameSpaceType) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] {
        quint32 type = 0;
        const HRESULT hr = Server->QueryOrganization(type);
        nameSpaceType = type;
        return hr;
    });
}

int TOPCBusServer::ChangeBrowsePosition(uint direction, const QString& name) {
    if (!runsNow())
        return E_ACCESSDENIED;
    // The position belongs to the server object, so it affects what later browse calls on the same
    // object return. Calls of one client run in order, which lets it send a move and then a browse
    // without waiting in between.
    return guarded([&] { return Server->ChangeBrowsePosition(direction, name); });
}

int TOPCBusServer::BrowseOPCItemIDs(uint filterType, const QString& filterCriteria,
                                    ushort dataTypeFilter, uint accessRightsFilter, QStringList& names) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] {
        return Server->BrowseOPCItemIDs(filterType, filterCriteria, dataTypeFilter, accessRightsFilter, names);
    });
}

int TOPCBusServer::GetItemID(const QString& itemDataId, QString& itemId) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] { return Server->GetItemID(itemDataId, itemId); });
}

int TOPCBusServer::BrowseAccessPaths(const QString& itemId, QStringList& paths) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] { return Server->BrowseAccessPaths(itemId, paths); });
}

int TOPCBusServer::QueryAvailableProperties(const QString& itemId, QList<uint>& propertyIds,
                                            QStringList& descriptions, QList<ushort>& dataTypes) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] {
        QList<TOPCItemProperty> properties;
        const HRESULT hr = Server->QueryAvailableProperties(itemId, properties);
        // A property is split into three lists, with its ID, description and type at the same
        // position in each.
        for (const TOPCItemProperty& p : std::as_const(properties)) {
            propertyIds.append(p.ID);
            descriptions.append(p.Description);
            dataTypes.append(p.Type);
        }
        return hr;
    });
}

int TOPCBusServer::GetItemProperties(const QString& itemId, const QList<uint>& propertyIds,
                                     QVariantList& values, QList<int>& errors) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] {
        QList<QVariant> got;
        QList<HRESULT> codes;
        const HRESULT hr =
            Server->GetItemProperties(itemId, QList<quint32>(propertyIds.begin(), propertyIds.end()), got, codes);
        // A property without a value goes out as an empty list, so the values stay in step with
        // what the server returned.
        for (const QVariant& v : std::as_const(got))
            values.append(OPCBusValue(v));
        errors = toInts(codes);
        return hr;
    });
}

int TOPCBusServer::LookupItemIDs(const QString& itemId, const QList<uint>& propertyIds,
                                 QStringList& newItemIds, QList<int>& errors) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] {
        QList<HRESULT> codes;
        // The new item IDs go straight into the output, as strings need no conversion for the bus;
        // just the codes do.
        const HRESULT hr =
            Server->LookupItemIDs(itemId, QList<quint32>(propertyIds.begin(), propertyIds.end()), newItemIds, codes);
        errors = toInts(codes);
        return hr;
    });
}

int TOPCBusGroup::DAdvise(const QString& format, uint& connection) {
    if (!runsNow())
        return E_ACCESSDENIED;
    // The DA1 calls below take a connection number as their first argument, and zero is what a
    // failed advise reports.
    connection = 0;
    return guarded([&] {
        quint32 number = 0;
        // Each DAdvise makes a sink of its own, so a group can serve several connections, unlike
        // AdviseCallback, whose counterpart UnadviseCallback takes no number.
        const HRESULT hr =
            Group->DAdvise(format, std::make_shared<TBusAdviseSink>(m_bus.Connection(), Owner, Path), number);
        connection = number;
        return hr;
    });
}

int TOPCBusGroup::DUnadvise(uint connection) {
    if (!runsNow())
        return E_ACCESSDENIED;
    return guarded([&] { return Group->DUnadvise(connection); });
}

int TOPCBusGroup::DA1Read(uint connection, uint source, const QList<uint>& serverHandles,
                          uint& transactionID, QList<int>& errors) {
    if (!runsNow())
        return E_ACCESSDENIED;
    transactionID = 0;
    return guarded([&] {
        quint32 id = 0;
        QList<HRESULT> codes;
        // In contrast to AsyncRead, the transaction number is an output here: the group picks it,
        // and there is no separate cancel ID.
        const HRESULT hr = Group->AsyncRead1(connection, source,
                                             QList<quint32>(serverHandles.begin(), serverHandles.end()), id, codes);
        transactionID = id;
        errors = toInts(codes);
        return hr;
    });
}

int TOPCBusGroup::DA1Write(uint connection, const QList<uint>& serverHandles, const QVariantList& values,
                           uint& transactionID, QList<int>& errors) {
    if (!runsNow())
        return E_ACCESSDENIED;
    transactionID = 0;
    return guarded([&] {
        // Unwrapping comes before AsyncWrite1 for the same reason as in Write.
        QList<QVariant> plain;
        for (const QVariant& v : values)
            plain.append(OPCValueFromBus(v));
        quint32 id = 0;
        QList<HRESULT> codes;
        const HRESULT hr = Group->AsyncWrite1(connection, QList<quint32>(serverHandles.begin(), serverHandles.end()),
                                              plain, id, codes);
        transactionID = id;
        errors = toInts(codes);
        return hr;
    });
}

int TOPCBusGroup::DA1Refresh(uint connection, uint source, uint& transactionID) {
    if (!runsNow())
        return E_ACCESSDENIED;
    transactionID = 0;
    return guarded([&] {
        quint32 id = 0;
        // Like Refresh2 it covers no list of handles, but its data belongs to the given
        // connection.
        const HRESULT hr = Group->Refresh1(connection, source, id);
        transactionID = id;
        return hr;
    });
}

int TOPCBusGroup::DA1Cancel(uint transactionID) {
    if (!runsNow())
        return E_ACCESSDENIED;
    // Expects the transaction number returned by DA1Read, DA1Write or DA1Refresh. Cancel IDs of
    // the newer calls go to Cancel2.
    return guarded([&] { return Group->Cancel1(transactionID); });
}
