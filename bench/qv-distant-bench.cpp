// qv-distant-bench: reads forwarded through distant control, requester ->
// relay -> service instance -> pty drive and back, against the 30 ms tick
// that carries them.
//
//   qv-distant-bench [--params N] [--reads N]
//
// The bench writes a serial definition of N parameters (default 200) and a
// dump that fits it (with qv-readall-bench --generate), starts the pty drive
// tool on the dump without pacing, the relay simulator, and the program as
// the service instance of station ST_SVC (-ASSERVICEINSTANCE, folders of its
// own, the drive on its COM 1). This process is the requesting station: its
// relay client runs on a 30 ms timer, its inverter names ST_SVC as its
// remote node. It reads all parameters through the relay, then reads one
// parameter N times (default 100) one after the other, then stops the
// service instance and reads all parameters straight from the drive.
//
// Output: "name: value" lines: the remote and the local read-all in ms, the
// mean forwarded read (its round trip), the mean tick period measured in the
// same run and, last, "ratio: X" (mean round trip / tick period; goal at
// most 3). Exit code 0 when every read ended.

#include "comm/CommManager.h"
#include "comm/DistantControl.h"
#include "comm/InvCommDriver.h"
#include "comm/ComPort.h"
#include "comm/Phrase.h"
#include "common/ExecFlow.h"
#include "common/MainServices.h"
#include "common/PrivateMessages.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ReceptKind.h"
#include "inverter/Inverter.h"
#include "platform/SerialPortMap.h"
#include "shell/CommServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

void out(const QString& text) {
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}
void err(const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); }

QString ToolPath(const QString& name) {
    const QString dir = qEnvironmentVariable("QV_TOOLS_DIR");
    if (!dir.isEmpty())
        return dir + QLatin1Char('/') + name + QLatin1Char('/') + name;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../") + name + QLatin1Char('/') + name;
}

QString ProgramPath() {
    const QString path = qEnvironmentVariable("QV_PROGRAM");
    return !path.isEmpty() ? path
                           : QCoreApplication::applicationDirPath() + QStringLiteral("/../../src/app/quorvel");
}

class TCallbackWindow : public QObject {
public:
    TCommServices* Comm = nullptr;
    bool event(QEvent* e) override {
        if (e->type() != WM_MYMSG_COMMMANAGERCALLBACK)
            return QObject::event(e);
        if (Comm && Comm->Manager())
            Comm->Manager()->TimerTick();
        return true;
    }
};

// Serves the event loop until the condition holds; false after limitMs.
bool WaitFor(const std::function<bool()>& condition, qint64 limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

struct TProcess {
    QProcess P;
    QStringList Lines;
    ~TProcess() { Stop(); }
    void Stop() {
        if (P.state() == QProcess::NotRunning)
            return;
        P.terminate();
        if (!P.waitForFinished(3000)) {
            P.kill();
            P.waitForFinished(3000);
        }
    }
    bool Printed(const QString& line) {
        while (P.canReadLine())
            Lines << QString::fromUtf8(P.readLine()).trimmed();
        return Lines.contains(line);
    }
    QString FirstLine() {
        if (!P.waitForStarted(10000))
            return {};
        QElapsedTimer wait;
        wait.start();
        while (!P.canReadLine() && wait.elapsed() < 10000 && P.state() == QProcess::Running)
            P.waitForReadyRead(200);
        return QString::fromUtf8(P.readLine()).trimmed();
    }
};

// The requesting station: the scheduler, the relay client on a 30 ms timer
// and one inverter of the definition, over the bench's services.
struct TRequester {
    TMainServices& Services;
    // The inverters bind through the services below, on station ST_BENCH.
    struct TStationContext : TCommInverterContext {
        using TCommInverterContext::TCommInverterContext;
        QString StationName() const override { return QStringLiteral("ST_BENCH"); }
    } Context{Services};
    std::vector<std::unique_ptr<TInverter>> Inverters;
    TCallbackWindow Window;
    TCommServices Comm;
    // What the client asks: the bench's login and the station's inverters;
    // its troubles stay off the status line.
    struct TClientOwner final : TDistantControlOwner {
        explicit TClientOwner(const TCommServices& comm) : Comm(comm) {}
        TDCtrlLogin Login() const override {
            TDCtrlLogin login;
            login.UserName = QStringLiteral("bench");
            login.PasswordDigest = HashPhrase(QStringLiteral("bench_pw1"));
            login.StationName = QStringLiteral("ST_BENCH");
            return login;
        }
        QList<TCommInverter*> Inverters() const override { return Comm.CommInverters(); }
        bool LoggingAllowed() const override { return false; }
        const TCommServices& Comm;
    } Owner{Comm};
    std::unique_ptr<TDistantControl> Client;
    QTimer Tick;
    QElapsedTimer SinceStart;
    qint64 FirstTickMs = -1, LastTickMs = -1;
    qint64 Ticks = 0;

    explicit TRequester(TMainServices& services)
        : Services(services),
          Comm(
              services, TClock::System(),
              [this] {
                  QList<TInverter*> list;
                  for (const auto& inv : Inverters)
                      list << inv.get();
                  return list;
              },
              &Window) {
        Window.Comm = &Comm;
        Context.SetComm(&Comm);
        Comm.CreateScheduler(false);
    }
    ~TRequester() {
        Tick.stop();
        Inverters.clear();
        Comm.DriverEnv().Distant = nullptr;
        Client.reset();
        Comm.Free();
    }
    void StartClient(quint16 relayPort) {
        TDistantControlEnv env;
        env.Host = QStringLiteral("127.0.0.1");
        env.Port = relayPort;
        Client = std::make_unique<TDistantControl>(Services, env, &Owner);
        Comm.DriverEnv().Distant = Client.get();
        Tick.setInterval(30);
        Tick.setTimerType(Qt::PreciseTimer);
        SinceStart.start();
        QObject::connect(&Tick, &QTimer::timeout, [this] {
            const qint64 now = SinceStart.elapsed();
            if (FirstTickMs < 0)
                FirstTickMs = now;
            LastTickMs = now;
            ++Ticks;
            Client->Tick();
        });
        Tick.start();
    }
    double TickPeriodMs() const {
        return Ticks > 1 ? double(LastTickMs - FirstTickMs) / double(Ticks - 1) : 0;
    }
    TInverter* Add(const QString& definition, const QString& remote, const QString& device) {
        Inverters.push_back(std::make_unique<TInverter>(QStringLiteral("Bench%1").arg(Inverters.size()), false,
                                                        nullptr, Context));
        TInverter* inv = Inverters.back().get();
        if (!inv->LoadIdf(definition))
            return nullptr;
        inv->RemoteNodeName = remote;
        inv->ComPortParam->SetPrimaryAS(1);
        inv->OnBuiltInParamChanged(inv->ComPortParam, nullptr);
        if (!inv->BoundCommDriver)
            return nullptr;
        if (!device.isEmpty())
            inv->BoundCommDriver->Port()->SetPort(device);
        return inv;
    }
};

// Reads all actual settings; the time in ms, -1 when it did not end.
double ReadAll(TInverter* inv) {
    QElapsedTimer timer;
    timer.start();
    inv->Reader().ReadAllActualSettings(NewFlow(eecReadAll_UserClick));
    if (!WaitFor([inv] { return !inv->HasReceptOfKind(erkReadAllAS); }, 600000))
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
}

TInvParam* FirstSetting(TInverter* inv) {
    for (TInvParam* p : inv->Params.Params)
        if (p->IsRegularParamForRead() && p->Address >= 0x100)
            return p;
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int params = 200, reads = 100;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--params") && i + 1 < args.size())
            params = args[++i].toInt();
        else if (args[i] == QLatin1String("--reads") && i + 1 < args.size())
            reads = args[++i].toInt();
        else {
            err(QStringLiteral("usage: qv-distant-bench [--params N] [--reads N]"));
            return 2;
        }
    }
    // The services the requesters go through: quiet, the developer trace off.
    TMainServices services;
    services.LoggingAllowed = false;
    QObject::connect(&services, &TMainServices::statusLine, [](const QString&) {});
    QObject::connect(&services, &TMainServices::logLine, [](const QString&) {});
    QTemporaryDir dir, config, data, runtime;
    const QString def = dir.filePath(QStringLiteral("distant.idf"));
    const QString dump = dir.filePath(QStringLiteral("distant.txt"));
    if (QProcess::execute(ToolPath(QStringLiteral("qv-readall-bench")),
                          {QStringLiteral("--generate"), QString::number(params), def, dump}) != 0) {
        err(QStringLiteral("cannot generate the definition"));
        return 1;
    }

    TProcess drive;
    drive.P.start(ToolPath(QStringLiteral("qv-drivesim")), {QStringLiteral("--dump"), dump});
    const QString ptyLine = drive.FirstLine();
    if (!ptyLine.startsWith(QLatin1String("pty: "))) {
        err(QStringLiteral("the drive tool did not start"));
        return 1;
    }
    const QString pty = ptyLine.mid(5);

    const QString users = dir.filePath(QStringLiteral("users.txt"));
    {
        QFile f(users);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(QStringLiteral("svc %1\nbench %2\n")
                    .arg(HashPhrase(QStringLiteral("svc_pw111")), HashPhrase(QStringLiteral("bench_pw1")))
                    .toLatin1());
    }
    TProcess relay;
    relay.P.start(ToolPath(QStringLiteral("qv-relaysim")),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--users"), users});
    const QString portLine = relay.FirstLine();
    if (!portLine.startsWith(QLatin1String("port: "))) {
        err(QStringLiteral("the relay simulator did not start"));
        return 1;
    }
    const quint16 relayPort = quint16(portLine.mid(6).toUInt());

    // The service instance with folders of its own: the drive on its COM 1,
    // its relay login in its common configuration file.
    {
        QSettings map(config.filePath(QStringLiteral("Veltrona/Quorvel.conf")), QSettings::IniFormat);
        map.setValue(QStringLiteral("SerialPortMap/") + ComPortName(1), pty);
        map.sync();
        QDir(data.path()).mkpath(QStringLiteral("QuorvelCommonData"));
        QFile f(data.filePath(QStringLiteral("QuorvelCommonData/qvcommoncfg.ini")));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(QStringLiteral("[dctrl]\r\nusrname=svc\r\npwdhash=%1\r\nstname=ST_SVC\r\n")
                    .arg(ScramblePhrase(HashPhrase(QStringLiteral("svc_pw111"))))
                    .toLatin1());
    }
    TProcess service;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    service.P.setProcessEnvironment(env);
    service.P.setStandardOutputFile(QProcess::nullDevice());
    service.P.setStandardErrorFile(QProcess::nullDevice());
    service.P.start(ProgramPath(), {QStringLiteral("-ASSERVICEINSTANCE"), QStringLiteral("-DCTRLALTHOST"),
                                    QStringLiteral("127.0.0.1:%1").arg(relayPort)});
    if (!WaitFor([&] { return relay.Printed(QStringLiteral("login svc at ST_SVC")); }, 60000)) {
        err(QStringLiteral("the service instance (%1) did not log in").arg(ProgramPath()));
        return 1;
    }

    bool ok = true;
    double remoteMs = -1, localMs = -1, meanRead = -1, tickMs = 0;
    {
        TRequester requester(services);
        requester.StartClient(relayPort);
        if (!WaitFor([&] { return requester.Client->LoggedIn(); }, 60000)) {
            err(QStringLiteral("the requester did not log in"));
            return 1;
        }
        TInverter* inv = requester.Add(def, QStringLiteral("ST_SVC"), {});
        if (!inv || !inv->UsesDistantControl()) {
            err(QStringLiteral("the remote inverter got no driver"));
            return 1;
        }
        remoteMs = ReadAll(inv);
        ok = ok && remoteMs >= 0;
        TInvParam* p = FirstSetting(inv);
        QElapsedTimer timer;
        double total = 0;
        int done = 0;
        for (int k = 0; p && k < reads; ++k) {
            p->EELastRead.Valid = false;
            timer.start();
            p->QueueRead(nullptr, 0);
            if (!WaitFor([p] { return p->EELastRead.Valid; }, 20000))
                break;
            total += double(timer.nsecsElapsed()) / 1e6;
            ++done;
        }
        ok = ok && done == reads;
        meanRead = done ? total / done : -1;
        tickMs = requester.TickPeriodMs();
    }
    service.Stop();
    {
        TRequester requester(services);
        TInverter* inv = requester.Add(def, {}, pty);
        localMs = inv ? ReadAll(inv) : -1;
        ok = ok && localMs >= 0;
    }
    out(QStringLiteral("parameters: %1").arg(params));
    out(QStringLiteral("remote read-all ms: %1").arg(remoteMs, 0, 'f', 1));
    out(QStringLiteral("local read-all ms: %1").arg(localMs, 0, 'f', 1));
    out(QStringLiteral("forwarded reads: %1").arg(reads));
    out(QStringLiteral("forwarded read mean ms: %1").arg(meanRead, 0, 'f', 2));
    out(QStringLiteral("tick period ms: %1").arg(tickMs, 0, 'f', 2));
    out(QStringLiteral("ratio: %1").arg(tickMs > 0 && meanRead > 0 ? meanRead / tickMs : -1, 0, 'f', 2));
    return ok ? 0 : 1;
}
