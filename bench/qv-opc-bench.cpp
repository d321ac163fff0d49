// qv-opc-bench: what the data-access server costs while a client watches
// many items, and how a synchronous read of 1000 items compares with a bare
// bus call carrying a payload of the same size.
//
//   dbus-run-session -- qv-opc-bench [--seconds N]
//
// The bench is the server: five inverters of 2000 parameters each (values
// held in the program, no drive behind them), the server collection and its
// bus objects on the session bus. It starts itself once more as the client,
// which subscribes all 10,000 items in ten groups at update rate 0 and counts
// the data notices. Two phases of N seconds (default 30): values unchanged,
// then 500 values a second changing. Output, one "name: value" line each:
// the server's CPU share of one core in each phase (goals: under 5 % and
// under 15 %) and that share against its goal ("cpu ratio:", goal under 1),
// the items delivered per second, then the synchronous read of
// 1000 items against the bare call ("ratio:", goal at most 3).

#include "drivemodel/InvParam.h"
#include "opcserver/OPCBus.h"
#include "opcserver/OPCServerCollection.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kInverters = 5;
constexpr int kParams = 2000;
constexpr int kGroups = 10;
constexpr int kReadItems = 1000;

void out(const QString& text) {
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QString itemId(int inverter, int param) {
    return QStringLiteral("Inv%1.P%2").arg(inverter).arg(param, 4, 10, QLatin1Char('0'));
}

// A bare call with the payload of a read of 1000 items.
class TEcho : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "Quorvel.Bench")
public slots:
    int Echo(const QList<uint>& handles, QVariantList& values, QList<ushort>& qualities,
             QList<qulonglong>& timeStamps, QList<int>& errors) {
        for (qsizetype i = 0; i < handles.size(); ++i) {
            values.append(QVariant::fromValue(qint32(i)));
            qualities.append(192);
            timeStamps.append(133000000000000000ull + quint64(i));
            errors.append(0);
        }
        return 0;
    }
};

void registerTypes() {
    qDBusRegisterMetaType<QList<bool>>();
    qDBusRegisterMetaType<QList<ushort>>();
    qDBusRegisterMetaType<QList<uint>>();
    qDBusRegisterMetaType<QList<int>>();
    qDBusRegisterMetaType<QList<qulonglong>>();
}

// --- The client ---------------------------------------------------------------------

class TBenchClient : public QObject {
    Q_OBJECT
public:
    QDBusConnection bus = QDBusConnection::sessionBus();
    qint64 items = 0;
    qint64 notices = 0;

    QDBusMessage call(const QString& path, const QString& iface, const QString& method, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("Quorvel.DA2"), path, iface, method);
        m.setArguments(args);
        return bus.call(m, QDBus::Block, 60000);
    }

    int run() {
        const QString server = call(QStringLiteral("/Quorvel/DA2"), QStringLiteral("Quorvel.DA2"),
                                    QStringLiteral("CreateServer"), {})
                                   .arguments().value(1).value<QDBusObjectPath>().path();
        if (server.isEmpty())
            return 1;
        QString readGroup;
        QList<uint> readHandles;
        for (int g = 0; g < kGroups; ++g) {
            const QDBusMessage r = call(server, TOPCBus::ServerInterface(), QStringLiteral("AddGroup"),
                                        {QStringLiteral("G%1").arg(g), true, 0u, uint(g),
                                         QVariant::fromValue(QList<int>{}), 0.0, 0u});
            const QString group = r.arguments().value(3).value<QDBusObjectPath>().path();
            QStringList ids;
            QList<bool> active;
            QList<uint> clients;
            QList<ushort> types;
            for (int i = 0; i < kInverters * kParams / kGroups; ++i) {
                const int n = g * (kInverters * kParams / kGroups) + i;
                ids << itemId(n / kParams, n % kParams);
                active << true;
                clients << uint(n);
                types << ushort(0);
            }
            const QDBusMessage added = call(group, TOPCBus::GroupInterface(), QStringLiteral("AddItems"),
                                            {ids, QVariant::fromValue(active), QVariant::fromValue(clients),
                                             QVariant::fromValue(types)});
            if (g == 0) {
                readGroup = group;
                readHandles = qdbus_cast<QList<uint>>(added.arguments().value(1)).mid(0, kReadItems);
            }
            bus.connect(QStringLiteral("Quorvel.DA2"), group, TOPCBus::GroupInterface(), QStringLiteral("OnDataChange"),
                        this, SLOT(onNotice(QDBusMessage)));
            call(group, TOPCBus::GroupInterface(), QStringLiteral("AdviseCallback"), {});
        }
        out(QStringLiteral("ready"));
        // Counts until told to measure the reads.
        QTextStream in(stdin);
        QTimer poll;
        QString command;
        connect(&poll, &QTimer::timeout, this, [&] {
            out(QStringLiteral("count %1 %2").arg(notices).arg(items));
        });
        poll.start(1000);
        QSocketNotifier* stdinWatch = new QSocketNotifier(0, QSocketNotifier::Read, this);
        QEventLoop loop;
        connect(stdinWatch, &QSocketNotifier::activated, &loop, [&] {
            command = in.readLine();
            loop.quit();
        });
        loop.exec();
        poll.stop();

        // Synchronous reads against the bare call, interleaved.
        QElapsedTimer t;
        qint64 readNs = 0, echoNs = 0;
        constexpr int rounds = 20;
        for (int i = 0; i < rounds; ++i) {
            t.start();
            call(readGroup, TOPCBus::GroupInterface(), QStringLiteral("Read"), {2u, QVariant::fromValue(readHandles)});
            readNs += t.nsecsElapsed();
            t.start();
            QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("Quorvel.DA2"), QStringLiteral("/Bench"),
                                                            QStringLiteral("Quorvel.Bench"), QStringLiteral("Echo"));
            m.setArguments({QVariant::fromValue(readHandles)});
            bus.call(m, QDBus::Block, 60000);
            echoNs += t.nsecsElapsed();
        }
        out(QStringLiteral("read %1 %2").arg(readNs / rounds).arg(echoNs / rounds));
        return 0;
    }

public slots:
    void onNotice(const QDBusMessage& message) {
        ++notices;
        items += qdbus_cast<QList<uint>>(message.arguments().value(4)).size();
    }
};

// The items of the bench's parameters, by lower-cased identifier.
class TBenchItems : public TOPCServerOwner {
public:
    QHash<QString, TInvParam*> byId;
    TInvParam* FindItem(const QString& id, TDA2*, bool) override { return byId.value(id.trimmed().toLower()); }
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    registerTypes();
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--client"))) {
        TBenchClient client;
        return client.run();
    }
    int seconds = 30;
    const qsizetype at = args.indexOf(QStringLiteral("--seconds"));
    if (at > 0 && at + 1 < args.size())
        seconds = qMax(1, args[at + 1].toInt());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus: run under dbus-run-session\n");
        return 1;
    }

    // The parameters of five inverters, with values.
    std::vector<std::unique_ptr<TInvParam>> params;
    TBenchItems items;
    for (int inv = 0; inv < kInverters; ++inv)
        for (int p = 0; p < kParams; ++p) {
            RInvParamDescriptor d;
            d.Ident = QStringLiteral("P%1").arg(p, 4, 10, QLatin1Char('0'));
            d.Size = 2;
            params.push_back(TInvParam::CreateForDescriptor(d, nullptr));
            params.back()->SetPrimaryAS(p);
            items.byId.insert(itemId(inv, p).toLower(), params.back().get());
        }
    TOPCServerCollection servers(&items);
    TOPCBus opc(servers, bus);
    QString error;
    if (!opc.Start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    TEcho echo;
    bus.registerObject(QStringLiteral("/Bench"), &echo, QDBusConnection::ExportAllSlots);

    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(app.applicationFilePath(), {QStringLiteral("--client")});
    QString lastCount;
    QString readLine;
    bool ready = false;
    QObject::connect(&client, &QProcess::readyReadStandardOutput, [&] {
        while (client.canReadLine()) {
            const QString line = QString::fromUtf8(client.readLine()).trimmed();
            if (line == QLatin1String("ready"))
                ready = true;
            else if (line.startsWith(QLatin1String("count ")))
                lastCount = line;
            else if (line.startsWith(QLatin1String("read ")))
                readLine = line;
        }
    });
    // Runs the event loop (sleeping between events) until done or the time is up.
    auto waitUntil = [&](const std::function<bool()>& done, int ms) {
        QElapsedTimer t;
        t.start();
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (done() || t.elapsed() >= ms || client.state() == QProcess::NotRunning)
                loop.quit();
        });
        check.start(50);
        loop.exec();
        return done();
    };
    if (!waitUntil([&] { return ready; }, 120000)) {
        std::fprintf(stderr, "the client did not subscribe\n");
        return 1;
    }
    out(QStringLiteral("items: %1").arg(kInverters * kParams));

    // One phase: the server's CPU share and the items the client received.
    auto phase = [&](const char* name, int changesPerSecond, double goalPercent) {
        QTimer changer;
        qsizetype next = 0;
        QObject::connect(&changer, &QTimer::timeout, [&] {
            for (int i = 0; i < changesPerSecond / 40; ++i) {
                TInvParam* p = params[std::size_t(next++ % qsizetype(params.size()))].get();
                p->SetPrimaryAS(p->GetAS().Value + 1);
            }
        });
        if (changesPerSecond > 0)
            changer.start(25);
        waitUntil([] { return false; }, 1500); // settle
        const QStringList before = lastCount.split(QLatin1Char(' '));
        const double cpu0 = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        waitUntil([] { return false; }, seconds * 1000);
        const double cpu = cpuSeconds() - cpu0;
        const double secs = double(wall.elapsed()) / 1000.0;
        const QStringList after = lastCount.split(QLatin1Char(' '));
        changer.stop();
        out(QStringLiteral("%1 cpu %: %2").arg(QLatin1String(name)).arg(100.0 * cpu / secs, 0, 'f', 2));
        // The share against its goal (5 % unchanged, 15 % while values change).
        out(QStringLiteral("%1 cpu ratio: %2")
                .arg(QLatin1String(name))
                .arg(100.0 * cpu / secs / goalPercent, 0, 'f', 2));
        out(QStringLiteral("%1 items per second: %2")
                .arg(QLatin1String(name))
                .arg(double(after.value(2).toLongLong() - before.value(2).toLongLong()) / secs, 0, 'f', 0));
    };
    phase("unchanged", 0, 5.0);
    phase("500 changes/s", 500, 15.0);

    client.write("read\n");
    if (!waitUntil([&] { return !readLine.isEmpty(); }, 120000)) {
        std::fprintf(stderr, "the client did not read\n");
        return 1;
    }
    const QStringList r = readLine.split(QLatin1Char(' '));
    const double readMs = r.value(1).toDouble() / 1e6;
    const double echoMs = r.value(2).toDouble() / 1e6;
    out(QStringLiteral("read 1000 items ms: %1").arg(readMs, 0, 'f', 3));
    out(QStringLiteral("bare call ms: %1").arg(echoMs, 0, 'f', 3));
    out(QStringLiteral("ratio: %1").arg(echoMs > 0 ? readMs / echoMs : 0.0, 0, 'f', 2));
    client.waitForFinished(10000);
    return 0;
}

#include "qv-opc-bench.moc"
