/*
 * Drives the wizard channel of the data-access server from a text script over D-Bus. Run lets
 * Connect create a server object, a group and its items, then hands the lines to RunLine in order
 * and releases both objects at the end. RunLine writes and reads items through the handles that
 * Connect stored in m_handles, so it needs a successful Connect. Exit notices arrive separately in
 * onDataChange, which sets m_exitSeen for the waitexit line. The highest code met so far is kept
 * in m_exitCode and becomes the result.
 */
#include "WizardScript.h"

#include "opcserver/DataServerBus.h"

#include "opcserver/OPCDefs.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <csignal>

namespace {

const QString& kService = DataServerBus::Service;
const QString& kRoot = DataServerBus::Root;
const QString& kRootInterface = DataServerBus::RootInterface;
const QString& kServerInterface = DataServerBus::ServerInterface;
const QString& kGroupInterface = DataServerBus::GroupInterface;
const QString kPrefix = QStringLiteral("Sys.WizardInterface.");

// The position in this list decides the client handle: Connect gives item i the handle i + 1, and
// onDataChange works out the handle of WizardExit the same way. WizardExit is at index 9, so its
// handle is 10.
const QStringList kItems{
    QStringLiteral("WizardTerminal"),           QStringLiteral("WizardTerminalResultStr"),
    QStringLiteral("WizardTerminalResultNum0"), QStringLiteral("WizardTerminalResultNum1"),
    QStringLiteral("WizardTerminalResultNum2"), QStringLiteral("WizardTerminalResultNum3"),
    QStringLiteral("WizardTerminalTagID"),      QStringLiteral("WizardTerminalTagVal"),
    QStringLiteral("WizardPing"),               QStringLiteral("WizardExit")};

QVariantList variants(const QVariant& argument) { return DataServerBus::Variants(argument); }

// Values taken from the bus may still be wrapped in a QDBusVariant; a plain value passes through
// unchanged, so callers need not know which form they hold.
QVariant unwrap(const QVariant& value) {
    return value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
}

} // namespace

TWizardScript::TWizardScript(QDBusConnection bus, std::function<void(const QString&)> output)
    : m_bus(std::move(bus)), m_out(std::move(output)) {
    // The typed lists in the calls below need their D-Bus conversion registered before they are
    // sent or read. Registering a type again does no harm, so this also works after main has done
    // it.
    qDBusRegisterMetaType<QList<bool>>();
    qDBusRegisterMetaType<QList<ushort>>();
    qDBusRegisterMetaType<QList<uint>>();
    qDBusRegisterMetaType<QList<int>>();
    qDBusRegisterMetaType<QList<qulonglong>>();
}

// A file that ends with a newline gives an empty last entry, which RunLine skips. When the file
// cannot be opened, lines is left as it was.
bool TWizardScript::ReadScript(const QString& path, QStringList& lines) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    return true;
}

QDBusMessage TWizardScript::Call(const QString& path, const QString& interface, const QString& method,
                                 const QVariantList& args) {
    return DataServerBus::Call(m_bus, path, interface, method, args);
}

// Tells two kinds of failure apart: a D-Bus error gives code 1, a negative result in the first
// argument gives code 2. Results above zero pass as success, so after a list call the caller still
// has to look at the error of each item. qMax keeps a worse code from an earlier step.
bool TWizardScript::Ok(const QDBusMessage& reply, const QString& what) {
    if (reply.type() == QDBusMessage::ErrorMessage) {
        m_out(QStringLiteral("%1: %2").arg(what, reply.errorMessage()));
        m_exitCode = qMax(m_exitCode, 1);
        return false;
    }
    const int hr = reply.arguments().value(0).toInt();
    if (hr < 0) {
        m_out(QStringLiteral("%1: %2").arg(what, OPCResultName(hr)));
        m_exitCode = qMax(m_exitCode, 2);
        return false;
    }
    return true;
}

// Each step needs the path or handles from the one before. The paths are stored as soon as they
// are known, so that after a failure halfway Release can still free what was made.
bool TWizardScript::Connect() {
    const QDBusMessage server = Call(kRoot, kRootInterface, QStringLiteral("CreateServer"), {});
    if (!Ok(server, QStringLiteral("server")))
        return false;
    m_server = server.arguments().value(1).value<QDBusObjectPath>().path();
    // The reply is not looked at: a refused client name does not stop the script.
    Call(m_server, kServerInterface, QStringLiteral("SetClientName"), {QStringLiteral("wizard script")});
    // Update rate 0: notices as often as the server sends them.
    const QDBusMessage group = Call(m_server, kServerInterface, QStringLiteral("AddGroup"),
                                    {QStringLiteral("wizard"), true, 0u, 1u,
                                     QVariant::fromValue(QList<int>{}), 0.0, 0u});
    if (!Ok(group, QStringLiteral("group")))
        return false;
    m_group = group.arguments().value(3).value<QDBusObjectPath>().path();

    QStringList ids;
    QList<bool> active;
    QList<uint> clients;
    QList<ushort> types;
    for (qsizetype i = 0; i < kItems.size(); ++i) {
        ids << kPrefix + kItems[i];
        active << true;
        clients << uint(i + 1);
        // VT_EMPTY asks for no particular type, which in OPC leaves the item in its own canonical
        // type.
        types << ushort(VT_EMPTY);
    }
    const QDBusMessage added = Call(m_group, kGroupInterface, QStringLiteral("AddItems"),
                                    {ids, QVariant::fromValue(active), QVariant::fromValue(clients),
                                     QVariant::fromValue(types)});
    if (!Ok(added, QStringLiteral("add")))
        return false;
    // The reply lists run parallel to the items sent: entry i of the handles and of the errors
    // belongs to kItems[i].
    const auto handles = qdbus_cast<QList<uint>>(added.arguments().value(1));
    const auto errors = qdbus_cast<QList<int>>(added.arguments().value(4));
    bool all = true;
    for (qsizetype i = 0; i < kItems.size(); ++i) {
        // An error list that is too short counts as E_FAIL for the entries it lacks. The loop goes
        // on after a failure so that each refused item is reported, not just the first.
        if (errors.value(i, E_FAIL) != S_OK) {
            m_out(QStringLiteral("%1: %2").arg(ids[i], OPCResultName(errors.value(i, E_FAIL))));
            all = false;
            continue;
        }
        // Keys are in lower case, and Write and Read lower the names they are given, so a script
        // may say "set wizardping 1".
        m_handles.insert(kItems[i].toLower(), handles.value(i));
    }
    if (!all) {
        m_exitCode = qMax(m_exitCode, 2);
        return false;
    }
    // The signal is connected before AdviseCallback asks for notices; the other way round, a
    // notice sent at once could be missed.
    m_bus.connect(kService, m_group, kGroupInterface, QStringLiteral("OnDataChange"), this,
                  SLOT(onDataChange(QDBusMessage)));
    return Ok(Call(m_group, kGroupInterface, QStringLiteral("AdviseCallback"), {}), QStringLiteral("advise"));
}

// Frees the group before the server object it was made from. Empty paths are skipped, so this also
// works after a Connect that failed early.
void TWizardScript::Release() {
    if (!m_group.isEmpty())
        Call(m_group, kGroupInterface, QStringLiteral("Release"), {});
    if (!m_server.isEmpty())
        Call(m_server, kServerInterface, QStringLiteral("Release"), {});
}

// Prints nothing and leaves m_exitCode alone: the reason goes into failure, and RunLine builds the
// output line and the code from it.
bool TWizardScript::Write(const QString& item, const QVariant& value, QString& failure) {
    const QString key = item.toLower();
    if (!m_handles.contains(key)) {
        failure = QStringLiteral("no such item");
        return false;
    }
    // The server takes parallel lists, here with one handle and one value. QDBusVariant lets the
    // value carry its own type inside the list.
    const QDBusMessage reply =
        Call(m_group, kGroupInterface, QStringLiteral("Write"),
             {QVariant::fromValue(QList<uint>{m_handles[key]}), QVariantList{QVariant::fromValue(QDBusVariant(value))}});
    if (reply.type() == QDBusMessage::ErrorMessage) {
        failure = reply.errorMessage();
        return false;
    }
    const auto errors = qdbus_cast<QList<int>>(reply.arguments().value(1));
    // The error of the item counts first; the overall result stands in when the error list is
    // empty. Anything but S_OK is a failure here, results above zero included.
    const int error = errors.value(0, reply.arguments().value(0).toInt());
    if (error != S_OK) {
        failure = OPCResultName(error);
        return false;
    }
    return true;
}

bool TWizardScript::Read(const QStringList& items, QVariantList& values) {
    QList<uint> handles;
    for (const QString& item : items)
        handles << m_handles.value(item.toLower());
    const QDBusMessage reply =
        Call(m_group, kGroupInterface, QStringLiteral("Read"), {2u, QVariant::fromValue(handles)});
    if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().value(0).toInt() < 0)
        return false;
    values.clear();
    for (const QVariant& v : variants(reply.arguments().value(1)))
        values << unwrap(v);
    // RunLine indexes the values by position, so a reply with a different number of values is
    // treated as a failed read.
    return values.size() == items.size();
}

void TWizardScript::onDataChange(const QDBusMessage& message) {
    const QVariantList a = message.arguments();
    // Arguments 4 and 5 are the parallel lists of client handles and values; a shorter message is
    // ignored before they are indexed.
    if (a.size() < 9)
        return;
    const auto clients = qdbus_cast<QList<uint>>(a[4]);
    const QVariantList values = variants(a[5]);
    const uint exitClient = uint(kItems.indexOf(QStringLiteral("WizardExit")) + 1);
    for (qsizetype i = 0; i < clients.size(); ++i)
        if (clients[i] == exitClient && unwrap(values.value(i)).toInt() == 1)
            m_exitSeen = true;
}

// Returns the code for this one line: 0 done or skipped, 2 a failed item or call, 3 a wrong line,
// 4 no exit in time. Run decides which of them end the script.
int TWizardScript::RunLine(const QString& raw) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
        return 0;
    // Splits at the first space: "set WizardPing 5" gives the verb "set" and the rest "WizardPing
    // 5".
    const qsizetype space = line.indexOf(QLatin1Char(' '));
    const QString verb = space < 0 ? line : line.left(space);
    QString rest = space < 0 ? QString() : line.mid(space + 1).trimmed();
    // Resolves "$n" to the number a cmd line kept under n; a name not kept before makes ok false,
    // as does text that is not a whole number.
    auto valueOf = [this](const QString& text, bool& ok) -> qint32 {
        if (text.startsWith(QLatin1Char('$'))) {
            ok = m_vars.contains(text.mid(1));
            return m_vars.value(text.mid(1));
        }
        return text.toInt(&ok);
    };

    if (verb == QLatin1String("cmd")) {
        QString var;
        // The last arrow counts, so the text itself may contain one: "cmd A -> B -> x" writes "A
        // -> B" and keeps the number in x.
        const qsizetype arrow = rest.lastIndexOf(QLatin1String(" -> "));
        if (arrow >= 0) {
            var = rest.mid(arrow + 4).trimmed();
            rest = rest.left(arrow);
        }
        QString failure;
        if (!Write(QStringLiteral("WizardTerminal"), rest, failure)) {
            m_out(QStringLiteral("%1 => failed: %2").arg(rest, failure));
            return 2;
        }
        // The results are in place when the write returned.
        QVariantList v;
        if (!Read({QStringLiteral("WizardTerminalResultStr"), QStringLiteral("WizardTerminalResultNum0"),
                   QStringLiteral("WizardTerminalResultNum1"), QStringLiteral("WizardTerminalResultNum2"),
                   QStringLiteral("WizardTerminalResultNum3")},
                  v)) {
            m_out(QStringLiteral("%1 => read failed").arg(rest));
            return 2;
        }
        m_out(QStringLiteral("%1 => \"%2\" %3 %4 %5 %6")
                  .arg(rest, v[0].toString())
                  .arg(v[1].toInt())
                  .arg(v[2].toInt())
                  .arg(v[3].toInt())
                  .arg(v[4].toInt()));
        if (!var.isEmpty())
            m_vars.insert(var, v[1].toInt());
        return 0;
    }
    if (verb == QLatin1String("set") || verb == QLatin1String("ping")) {
        QString item = QStringLiteral("WizardPing");
        qint32 value = 1;
        if (verb == QLatin1String("set")) {
            const QStringList parts = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            bool ok = false;
            // The size is tested first, so parts[1] is read only when it exists. The comma then
            // makes valueOf run and set ok before ok is tested.
            if (parts.size() != 2 || (value = valueOf(parts[1], ok), !ok)) {
                m_out(QStringLiteral("bad line: %1").arg(line));
                return 3;
            }
            item = parts[0];
        }
        QString failure;
        const bool written = Write(item, value, failure);
        m_out(QStringLiteral("%1=%2 %3").arg(item).arg(value).arg(written ? QStringLiteral("ok") : failure));
        return written ? 0 : 2;
    }
    if (verb == QLatin1String("waitexit")) {
        bool ok = false;
        const int seconds = rest.toInt(&ok);
        if (!ok || seconds <= 0) {
            m_out(QStringLiteral("bad line: %1").arg(line));
            return 3;
        }
        const QDeadlineTimer deadline(seconds * 1000);
        // Waits in slices of 50 ms, because the notice can reach onDataChange only while an event
        // loop runs. m_exitSeen is not reset, so a notice handled earlier ends the wait at once.
        while (!m_exitSeen && !deadline.hasExpired()) {
            QEventLoop loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
        }
        m_out(m_exitSeen ? QStringLiteral("WizardExit=1") : QStringLiteral("no exit"));
        return m_exitSeen ? 0 : 4;
    }
    if (verb == QLatin1String("hold")) {
        m_out(QStringLiteral("holding"));
        // A wizard that ignores both the exit signal and the request to
        // terminate: only a kill ends it.
        std::signal(SIGTERM, SIG_IGN);
        // No code here quits this loop, so lines after "hold" are not run and Run does not get to
        // its Release.
        QEventLoop loop;
        loop.exec();
        return 0;
    }
    m_out(QStringLiteral("bad line: %1").arg(line));
    return 3;
}

// A failed item or call (2) does not stop the script, but the codes 1, 3 and 4 do. Lines that give
// 2, 0, 3 and 0 end after the third, and the result is 3, the highest code.
int TWizardScript::Run(const QStringList& lines) {
    if (!Connect()) {
        Release();
        // A failed Connect gives at least 1, even if no step had set a code.
        return qMax(m_exitCode, 1);
    }
    for (const QString& line : lines) {
        const int code = RunLine(line);
        m_exitCode = qMax(m_exitCode, code);
        if (code == 1 || code == 3 || code == 4)
            break;
    }
    Release();
    return m_exitCode;
}
