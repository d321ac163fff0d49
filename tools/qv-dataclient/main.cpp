// qv-dataclient: speaks the data-access server's bus interface, for tests and
// for users who want to check the server from a shell. One run is one client:
// it creates its own server object, runs the commands in order and releases
// everything when it ends.
//
//   qv-dataclient [--rate MS] COMMAND [ARGS] [-- COMMAND [ARGS]]...
//     status                the server status
//     add GROUP ITEM...     adds a group (update rate --rate, default 1000 ms)
//                           and items to it
//     groups                the names of this client's groups
//     read ITEM...          reads the items
//     write ITEM VALUE      writes a value (a number, or text for a text item)
//     watch SECONDS ITEM... prints the value notices of the items for a while
//     browse                the inverters and their parameters
//     wizard FILE           runs a wizard script against the wizard channel
//                           (see WizardScript.h); alone on the command line
//
// Every answer is printed as "name: result" lines. Exit code 0 when every
// call succeeded, 1 when the bus or the server cannot be reached, 2 when a
// call or an item failed, 3 for a wrong command line (a wizard script: 3 for a
// wrong script line, 4 when no exit signal came in time).

#include "opcserver/OPCDefs.h"
#include "opcserver/OPCEnumerator.h"

#include "opcserver/DataServerBus.h"
#include "WizardScript.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace {

const QString& kService = DataServerBus::Service;
const QString& kRoot = DataServerBus::Root;
const QString& kRootInterface = DataServerBus::RootInterface;
const QString& kServerInterface = DataServerBus::ServerInterface;
const QString& kGroupInterface = DataServerBus::GroupInterface;

// Flushes after each line, so that a reader on a pipe sees the notices of a watch as they come and
// not when the buffer fills. Wizard scripts print through it too.
void out(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

void err(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
}

// The session bus the client uses, as the environment names it.
QString BusAddress() {
    // The address is used for messages only; the connection itself is chosen by
    // QDBusConnection::sessionBus.
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    return address.isEmpty() ? QStringLiteral("(the default one)") : address;
}

QString resultText(int hr) {
    return OPCResultName(hr);
}

// One client of the server, with the objects it made there. Connect must succeed before any
// command, because the commands call the object at m_server; Release ends the run. Groups are
// cached by name and stay until Release, so several commands on one command line share them.
// Failures are printed where they occur and leave their mark in ExitCode.
class TClient : public QObject {
    Q_OBJECT
public:
    explicit TClient(QDBusConnection connection) : m_bus(std::move(connection)) {}

    // Sent when a group is made, so it has to be set before the first command that needs a group;
    // groups already made are not changed by it.
    quint32 Rate = 1000;
    // Holds 2 after a failed item or result, while later commands still run. A bus error sets 1,
    // even over an earlier 2, and main stops the commands on it.
    int ExitCode = 0;

    // Creates this client's own server object and keeps its path. It checks for a bus error
    // itself, ahead of ok, to give a fuller message about the cause.
    bool Connect() {
        const QDBusMessage reply = call(kRoot, kRootInterface, QStringLiteral("CreateServer"), {});
        if (reply.type() == QDBusMessage::ErrorMessage) {
            // Say why the server cannot be reached: nobody serves the name on
            // this bus (the program runs on another bus, or not at all), or
            // the server did not answer.
            const QString name = reply.errorName();
            // The two Spawn errors mean that the bus tried to start the service and its process
            // ended, which also leaves nobody behind the name.
            if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
                name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
                name == QLatin1String("org.freedesktop.DBus.Error.Spawn.ChildExited") ||
                name == QLatin1String("org.freedesktop.DBus.Error.Spawn.ChildSignaled"))
                err(QStringLiteral("qv-dataclient: no data server %1 on the session bus %2: is Quorvel "
                                   "running on this bus? (%3)")
                        .arg(kService, BusAddress(), reply.errorMessage()));
            else
                err(QStringLiteral("qv-dataclient: the data server %1 did not answer: %2 (%3)")
                        .arg(kService, reply.errorMessage().isEmpty() ? name : reply.errorMessage(), BusAddress()));
            // No server object exists yet at this point, so main can return this code without
            // calling Release.
            ExitCode = 1;
            return false;
        }
        // The call got through, but its result may still be a failure; ok then prints it and sets
        // the code 2.
        if (!ok(reply, QStringLiteral("server")))
            return false;
        m_server = reply.arguments().value(1).value<QDBusObjectPath>().path();
        // The reply is dropped on purpose of order only: without the name the client can still
        // work, so a failure here does not fail Connect.
        call(m_server, kServerInterface, QStringLiteral("SetClientName"),
             {QStringLiteral("qv-dataclient")});
        return true;
    }

    // Releases the groups before the server object they were made from. The replies are not looked
    // at, so a failure here does not change ExitCode.
    void Release() {
        for (const QString& group : std::as_const(m_groupPaths))
            call(group, kGroupInterface, QStringLiteral("Release"), {});
        if (!m_server.isEmpty())
            call(m_server, kServerInterface, QStringLiteral("Release"), {});
    }

    void Status() {
        const QDBusMessage reply = call(m_server, kServerInterface, QStringLiteral("GetStatus"), {});
        if (!ok(reply, QStringLiteral("status")))
            return;
        // The status comes as a flat list of arguments after the result: 1 and 2 are the times, 4
        // the state, 5 the group count, 6 the bandwidth, 7 to 9 the version and 10 the vendor.
        const QVariantList a = reply.arguments();
        out(QStringLiteral("status: %1").arg(resultText(a[0].toInt())));
        out(QStringLiteral("vendor: %1").arg(a[10].toString()));
        out(QStringLiteral("version: %1.%2.%3").arg(a[7].toUInt()).arg(a[8].toUInt()).arg(a[9].toUInt()));
        // State 1 is printed as a word; other states are printed as the value the server sent.
        out(QStringLiteral("state: %1").arg(a[4].toUInt() == 1 ? QStringLiteral("running") : a[4].toString()));
        out(QStringLiteral("groups: %1").arg(a[5].toUInt()));
        out(QStringLiteral("bandwidth: %1").arg(a[6].toUInt()));
        out(QStringLiteral("start time: %1").arg(fileTimeText(a[1].toULongLong())));
        out(QStringLiteral("current time: %1").arg(fileTimeText(a[2].toULongLong())));
    }

    void Groups() {
        const QDBusMessage reply = call(m_server, kServerInterface, QStringLiteral("CreateGroupEnumerator"),
                                        {6u, QStringLiteral("IEnumString")});
        if (!ok(reply, QStringLiteral("groups")))
            return;
        // The reply carries the names themselves as a string list, so no further calls are needed
        // to walk them. Without groups the line ends after the colon.
        out(QStringLiteral("groups: %1").arg(reply.arguments().value(1).toStringList().join(QStringLiteral(", "))));
    }

    // Adds the items to the group (made on first use); the handles of the
    // items added, by identifier.
    QHash<QString, quint32> Add(const QString& groupName, const QStringList& items) {
        const QString group = Group(groupName);
        QHash<QString, quint32> handles;
        // Group has already printed the failure and set ExitCode; the empty result tells the
        // caller to stop.
        if (group.isEmpty())
            return handles;
        // AddItems takes parallel lists, so each list gets exactly one entry for each item.
        QList<bool> active;
        QList<uint> clients;
        QList<ushort> types;
        for (qsizetype i = 0; i < items.size(); ++i) {
            active << true;
            // The numbers run on over all groups of this client and are not used twice, so
            // onDataChange can find the item from the handle alone, without asking which group
            // sent the notice.
            clients << uint(m_nextClientHandle++);
            // VT_EMPTY asks for no particular type; the type the server reports back is printed
            // below.
            types << ushort(VT_EMPTY);
        }
        const QDBusMessage reply = call(group, kGroupInterface, QStringLiteral("AddItems"),
                                        {items, QVariant::fromValue(active), QVariant::fromValue(clients),
                                         QVariant::fromValue(types)});
        if (!ok(reply, QStringLiteral("add")))
            return handles;
        const QVariantList a = reply.arguments();
        // Entry i of each reply list belongs to items[i]: server handle, type, access rights and
        // error.
        const auto server = qdbus_cast<QList<uint>>(a[1]);
        const auto canonical = qdbus_cast<QList<ushort>>(a[2]);
        const auto rights = qdbus_cast<QList<uint>>(a[3]);
        const auto errors = qdbus_cast<QList<int>>(a[4]);
        for (qsizetype i = 0; i < items.size(); ++i) {
            // One refused item does not spoil the others: it is printed, gives the code 2 and is
            // left out of the handles.
            if (errors.value(i) != S_OK) {
                out(QStringLiteral("%1: %2").arg(items[i], resultText(errors.value(i))));
                ExitCode = qMax(ExitCode, 2);
                continue;
            }
            // Keyed by identifier, so an item named twice in one call is added twice on the
            // server, but the result holds the later handle.
            handles.insert(items[i], server.value(i));
            m_clientToItem.insert(clients[i], items[i]);
            out(QStringLiteral("%1: handle %2, type %3, rights %4")
                    .arg(items[i])
                    .arg(server.value(i))
                    .arg(canonical.value(i))
                    .arg(rights.value(i)));
        }
        return handles;
    }

    // The handles of the items in the group: those this client added to it
    // before, the others added now (once per group, so that a command
    // repeated on one command line neither grows the group nor times its
    // adding again).
    QHash<QString, quint32> Added(const QString& groupName, const QStringList& items) {
        // The reference stays valid while Add runs below, because Add does not touch m_added. A
        // change that makes Add insert into m_added could move the entry and break this.
        QHash<QString, quint32>& added = m_added[groupName];
        // Collects each new item once: with A already added, "A B B" leaves just B. Items the
        // server refused are not in added, so a later command tries them again.
        QStringList missing;
        for (const QString& item : items)
            if (!added.contains(item) && !missing.contains(item))
                missing << item;
        if (!missing.isEmpty())
            added.insert(Add(groupName, missing));
        // Holds just the items asked for now, not the whole group, and lacks those that were
        // refused. Callers must check for an item before they use its handle.
        QHash<QString, quint32> handles;
        for (const QString& item : items)
            if (added.contains(item))
                handles.insert(item, added.value(item));
        return handles;
    }

    // Reads through a group of its own that stays for the whole run, so a second read of the same
    // items goes straight to the Read call.
    void Read(const QStringList& items) {
        const QHash<QString, quint32> handles = Added(QStringLiteral("qv-dataclient read"), items);
        if (handles.isEmpty())
            return;
        // Built from the command line and not from the hash, which has no order and holds a name
        // once. "read A B A" therefore gives three handles and three lines in that order, and
        // names[i] matches entry i of the reply.
        QList<uint> list;
        QStringList names;
        for (const QString& item : items)
            if (handles.contains(item)) {
                list << handles[item];
                names << item;
            }
        // The group exists by now, since Added got handles from it; Group just returns the cached
        // path.
        const QDBusMessage reply = call(Group(QStringLiteral("qv-dataclient read")), kGroupInterface,
                                        QStringLiteral("Read"), {2u, QVariant::fromValue(list)});
        if (!ok(reply, QStringLiteral("read")))
            return;
        const QVariantList a = reply.arguments();
        // The reply lists run parallel to the handles sent: 1 values, 2 qualities, 4 errors.
        const QVariantList values = variants(a[1]);
        const auto qualities = qdbus_cast<QList<ushort>>(a[2]);
        const auto errors = qdbus_cast<QList<int>>(a[4]);
        for (qsizetype i = 0; i < names.size(); ++i) {
            // The call as a whole can succeed while single items fail; those print their error in
            // place of a value.
            if (errors.value(i) != S_OK) {
                out(QStringLiteral("%1: %2").arg(names[i], resultText(errors.value(i))));
                ExitCode = qMax(ExitCode, 2);
                continue;
            }
            out(QStringLiteral("%1: %2 (quality %3)")
                    .arg(names[i], valueText(values.value(i)))
                    .arg(qualities.value(i)));
        }
    }

    void Write(const QString& item, const QString& value) {
        const QHash<QString, quint32> handles = Added(QStringLiteral("qv-dataclient write"), {item});
        // Add has printed why the item was refused, now or in the same call, and set ExitCode.
        if (!handles.contains(item))
            return;
        // The whole text must be a decimal number that fits 32 bits to be sent as a number. "42"
        // goes as the number 42, while "4.5" and "3000000000" go as text.
        bool isNumber = false;
        const qint32 number = value.toInt(&isNumber);
        const QVariant v = isNumber ? QVariant::fromValue(QDBusVariant(number))
                                    : QVariant::fromValue(QDBusVariant(value));
        const QDBusMessage reply =
            call(Group(QStringLiteral("qv-dataclient write")), kGroupInterface, QStringLiteral("Write"),
                 {QVariant::fromValue(QList<uint>{handles[item]}), QVariantList{v}});
        if (!ok(reply, QStringLiteral("write")))
            return;
        const auto errors = qdbus_cast<QList<int>>(reply.arguments().value(1));
        // Takes the error of the one item, or the overall result when the reply has no error list.
        // The line is printed for success as well.
        const int error = errors.value(0, reply.arguments().value(0).toInt());
        out(QStringLiteral("%1: %2").arg(item, resultText(error)));
        if (error != S_OK)
            ExitCode = qMax(ExitCode, 2);
    }

    // Prints notices for the given time. It goes on when some items were refused, as long as at
    // least one was added.
    void Watch(int seconds, const QStringList& items) {
        const QString name = QStringLiteral("qv-dataclient watch");
        // Calls Add and not Added, so each watch adds its items anew, with new client handles in
        // m_clientToItem.
        if (Add(name, items).isEmpty())
            return;
        const QString group = Group(name);
        // Connected before AdviseCallback, so that the first notices, which may follow at once,
        // find a receiver.
        m_bus.connect(kService, group, kGroupInterface, QStringLiteral("OnDataChange"), this,
                      SLOT(onDataChange(QDBusMessage)));
        const QDBusMessage reply = call(group, kGroupInterface, QStringLiteral("AdviseCallback"), {});
        if (!ok(reply, QStringLiteral("watch")))
            return;
        // The notices are delivered to onDataChange by this loop; without it nothing would be
        // printed. The timer ends it after the given seconds.
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // Walks two levels: the inverters at the starting position, then the parameters below each
    // one. The browse position is kept by the server object, so each step down has to be matched
    // by a step up.
    void Browse() {
        const QStringList inverters = BrowseNames(1);
        for (const QString& inverter : inverters) {
            const QDBusMessage down = call(m_server, kServerInterface, QStringLiteral("ChangeBrowsePosition"),
                                           {2u, inverter});
            // After a failed step down the position is unchanged, so the step up must be skipped
            // as well.
            if (!ok(down, QStringLiteral("browse %1").arg(inverter)))
                continue;
            out(QStringLiteral("%1: %2").arg(inverter, BrowseNames(2).join(QStringLiteral(", "))));
            // Goes back up before the next inverter, whose name would otherwise be looked up below
            // this one.
            call(m_server, kServerInterface, QStringLiteral("ChangeBrowsePosition"), {1u, QString()});
        }
        // An empty list also comes from a failed browse; ExitCode 0 shows that no failure was
        // reported before, so the list really is empty.
        if (inverters.isEmpty() && ExitCode == 0)
            out(QStringLiteral("browse: no inverters"));
    }

private slots:
    // Called by the event loop in Watch. Arguments 4, 5 and 6 are parallel lists of client
    // handles, values and qualities, so one notice can print several lines. The time printed is
    // the client's clock when it handles the notice, not a time from the server.
    void onDataChange(const QDBusMessage& message) {
        const QVariantList a = message.arguments();
        if (a.size() < 9)
            return;
        const auto clients = qdbus_cast<QList<uint>>(a[4]);
        const QVariantList values = variants(a[5]);
        const auto qualities = qdbus_cast<QList<ushort>>(a[6]);
        for (qsizetype i = 0; i < clients.size(); ++i)
            out(QStringLiteral("%1 %2: %3 (quality %4)")
                    .arg(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")),
                         m_clientToItem.value(clients[i]), valueText(values.value(i)))
                    .arg(qualities.value(i)));
    }

private:
    // The names at the browse position, walked in steps as an enumerator.
    QStringList BrowseNames(uint filter) {
        const QDBusMessage reply = call(m_server, kServerInterface, QStringLiteral("BrowseOPCItemIDs"),
                                        {filter, QString(), QVariant::fromValue(ushort(0)), 0u});
        if (!ok(reply, QStringLiteral("browse")))
            return {};
        // The reply already holds the whole list; the enumerator walks it locally, without more
        // bus calls.
        TOPCEnumerator<QString> names(reply.arguments().value(1).toStringList());
        QStringList all, chunk;
        HRESULT hr = S_OK;
        do {
            // By the COM convention for enumerators, Next gives S_OK only for a full step. 40
            // names come as 16, 16 and 8, and the last step ends the loop, so the chunk has to be
            // added before hr is tested.
            hr = names.Next(16, chunk);
            all += chunk;
        } while (hr == S_OK);
        return all;
    }

    // Returns the path of the group with this name and makes the group on first use. A failure
    // gives an empty path and is not cached, so the next call tries again.
    QString Group(const QString& name) {
        if (m_groupPaths.contains(name))
            return m_groupPaths[name];
        const QDBusMessage reply =
            call(m_server, kServerInterface, QStringLiteral("AddGroup"),
                 {name, true, Rate, 1u, QVariant::fromValue(QList<int>{}), 0.0, 0u});
        if (!ok(reply, QStringLiteral("group %1").arg(name)))
            return {};
        // Argument 3 of the reply is the path of the new group object; later calls and Release use
        // it.
        const QString path = reply.arguments().value(3).value<QDBusObjectPath>().path();
        m_groupPaths.insert(name, path);
        return path;
    }

    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& args) {
        return DataServerBus::Call(m_bus, path, interface, method, args);
    }

    // Sorts a reply into bus error, failed result or success. A bus error goes to stderr with code
    // 1; a negative result goes to stdout as an answer of the server with code 2. Results above
    // zero pass, so the callers that send lists check the error of each item themselves.
    bool ok(const QDBusMessage& reply, const QString& what) {
        if (reply.type() == QDBusMessage::ErrorMessage) {
            err(QStringLiteral("%1: %2").arg(what, reply.errorMessage()));
            ExitCode = 1;
            return false;
        }
        const int hr = reply.arguments().value(0).toInt();
        if (hr < 0) {
            out(QStringLiteral("%1: %2").arg(what, resultText(hr)));
            ExitCode = qMax(ExitCode, 2);
            return false;
        }
        return true;
    }

    static QVariantList variants(const QVariant& argument) { return DataServerBus::Variants(argument); }

    // Accepts both a value still wrapped for the bus and a plain one.
    static QString valueText(const QVariant& value) {
        const QVariant v = value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
        return v.toString();
    }

    // Turns a Windows file time, in steps of 100 ns, into local time. The offset moves the start
    // to 1970 and the division by 10000 gives milliseconds: kEpochOffset + 10000000 becomes 1000
    // ms, one second after the start of 1970.
    static QString fileTimeText(qulonglong fileTime) {
        constexpr qulonglong kEpochOffset = 116444736000000000ull;
        // Also catches 0, a time that is not set; without the test the unsigned subtraction below
        // would wrap around to a huge number.
        if (fileTime < kEpochOffset)
            return QStringLiteral("-");
        return QDateTime::fromMSecsSinceEpoch(qint64((fileTime - kEpochOffset) / 10000)).toString(Qt::ISODate);
    }

    QDBusConnection m_bus;
    // Path of this client's server object; empty until Connect has succeeded, which Release relies
    // on.
    QString m_server;
    // Paths by group name, for the groups that were really made. Release walks this list, so a
    // group left out of it would not be released one by one.
    QHash<QString, QString> m_groupPaths;
    // The items added to each group by Added, with their handles.
    QHash<QString, QHash<QString, quint32>> m_added;
    // Client handle to item name, over all groups; filled by Add for accepted items and read by
    // onDataChange.
    QHash<uint, QString> m_clientToItem;
    quint32 m_nextClientHandle = 1;
};

// Returns the exit code for a wrong command line, so that main can print the help and leave in one
// statement.
int usage() {
    err(QStringLiteral("usage: qv-dataclient [--rate MS] COMMAND [ARGS] [-- COMMAND [ARGS]]...\n"
                       "commands: status | groups | browse | add GROUP ITEM... | read ITEM... | "
                       "write ITEM VALUE | watch SECONDS ITEM... | wizard FILE"));
    return 3;
}

} // namespace

// Checks the whole command line before it touches the bus, then runs the commands in order on one
// client. The wizard command takes its own way out before the commands are split.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<QList<bool>>();
    qDBusRegisterMetaType<QList<ushort>>();
    qDBusRegisterMetaType<QList<uint>>();
    qDBusRegisterMetaType<QList<int>>();
    qDBusRegisterMetaType<QList<qulonglong>>();
    QStringList args = app.arguments().mid(1);
    quint32 rate = 1000;
    // The option counts only in first place. A lone "--rate" without a number falls through to the
    // command check and is refused there as an unknown command.
    if (args.size() >= 2 && args[0] == QLatin1String("--rate")) {
        bool okRate = false;
        // Negative numbers and text make okRate false; 0 is accepted.
        rate = args[1].toUInt(&okRate);
        if (!okRate)
            return usage();
        args = args.mid(2);
    }
    if (!args.isEmpty() && args[0] == QLatin1String("wizard")) {
        if (args.size() != 2)
            return usage();
        QStringList lines;
        // The script is read before the bus is opened, so an unreadable file gives 3 whether or
        // not a server is running.
        if (!TWizardScript::ReadScript(args[1], lines)) {
            err(QStringLiteral("Cannot read %1").arg(args[1]));
            return 3;
        }
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            err(QStringLiteral("The session bus is not available"));
            return 1;
        }
        TWizardScript script(bus, out);
        return script.Run(lines);
    }
    // Starts with one empty command for the first words to go into. "status -- read A B" becomes
    // "status" and "read A B"; a "--" at the end leaves an empty command, which is refused below.
    QList<QStringList> commands{{}};
    for (const QString& a : std::as_const(args)) {
        if (a == QLatin1String("--"))
            commands.append(QStringList());
        else
            commands.back().append(a);
    }
    // All commands are checked before the first one runs, so a mistake in the last does not leave
    // the earlier ones, such as a write, already done.
    for (const QStringList& c : std::as_const(commands)) {
        if (c.isEmpty())
            return usage();
        const QString& name = c[0];
        // The sizes include the command's own name. They also guard the indexing in the loop that
        // runs the commands. For watch, toInt gives 0 for text that is not a number, so the one
        // test refuses both text and zero.
        const bool valid = (name == QLatin1String("status") && c.size() == 1) ||
                           (name == QLatin1String("groups") && c.size() == 1) ||
                           (name == QLatin1String("browse") && c.size() == 1) ||
                           (name == QLatin1String("add") && c.size() >= 3) ||
                           (name == QLatin1String("read") && c.size() >= 2) ||
                           (name == QLatin1String("write") && c.size() == 3) ||
                           (name == QLatin1String("watch") && c.size() >= 3 && c[1].toInt() > 0);
        if (!valid)
            return usage();
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // The reason may be empty; the message then leaves that part out together with its colon.
        const QString reason = bus.lastError().message();
        err(QStringLiteral("qv-dataclient: no session bus to reach the data server on%1%2. Run the client "
                           "on the program's bus (DBUS_SESSION_BUS_ADDRESS; scripts/run writes the demo's "
                           "to build/demo-home/session-bus when it started one)")
                .arg(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
                         ? QStringLiteral(" (DBUS_SESSION_BUS_ADDRESS is not set)")
                         : QStringLiteral(" at ") + BusAddress(),
                     reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
        return 1;
    }
    TClient client(bus);
    client.Rate = rate;
    if (!client.Connect())
        return client.ExitCode;
    // One client serves all commands, so "add" followed by "groups" shows the group just made.
    for (const QStringList& c : std::as_const(commands)) {
        const QString& name = c[0];
        if (name == QLatin1String("status"))
            client.Status();
        else if (name == QLatin1String("groups"))
            client.Groups();
        else if (name == QLatin1String("browse"))
            client.Browse();
        else if (name == QLatin1String("add"))
            client.Add(c[1], c.mid(2));
        else if (name == QLatin1String("read"))
            client.Read(c.mid(1));
        else if (name == QLatin1String("write"))
            client.Write(c[1], c[2]);
        else if (name == QLatin1String("watch"))
            client.Watch(c[1].toInt(), c.mid(2));
        // Code 1 means that a call failed on the bus itself, so the remaining commands are
        // skipped. Code 2 concerns an item or a result, and the next command may still succeed.
        if (client.ExitCode == 1)
            break;
    }
    // Reached after a break as well, so that the groups and the server object are released in
    // either case.
    client.Release();
    return client.ExitCode;
}

#include "main.moc"
