// qv-keypad-bench: the keypad emulation's round trip on the pty drive, from a
// key click to the first display picture drawn after it, through the real
// scheduler, the slot's turns, the driver and the line without pacing.
//
//   qv-keypad-bench [--rounds N]
//
// Anchor: the same two exchanges (key 33h, then the display read 34h) sent
// straight through the driver, one after the other, in the same run. Output:
// "name: value" lines, the last one "ratio: X" (keypad round trip / the two
// exchanges straight; goal at most 2). Exit code 0 when every round ended.

#include "comm/ComPort.h"
#include "comm/CommManager.h"
#include "comm/InvCommDriver.h"
#include "common/DataFileCrc.h"
#include "common/MainServices.h"
#include "common/PrivateMessages.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "operation/KT63Operator.h"
#include "shell/CommServices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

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
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../") + name
           + QLatin1Char('/') + name;
}

// Runs the scheduler's tick on WM_MYMSG_COMMMANAGERCALLBACK, as the main
// window does.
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

// The client of the straight exchanges: counts the replies.
class TStraightClient : public TAltCommClient {
public:
    int Slot() const override { return eacOperatorPanel; }
    void AltCommReceived(const QByteArray&) override { ++Replies; }
    void AltCommFailed(bool& clear) override {
        clear = false;
        ++Failures;
    }
    int Replies = 0;
    int Failures = 0;
};

bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

bool WriteDefinition(const QString& fileName) {
    const QStringList lines{QStringLiteral("Definition of the keypad bench drive"),
                            QStringLiteral("CRC=$00000000"), QString(), QStringLiteral("[inverter]"),
                            QStringLiteral("class=KT63"), QStringLiteral("region=eu"), QString(),
                            QStringLiteral("[parameter]"), QStringLiteral("identifier=A001"),
                            QStringLiteral("name=en \"A001\""), QStringLiteral("address=$0100"),
                            QStringLiteral("size=2"), QStringLiteral("rangelow=0"),
                            QStringLiteral("rangehigh=400")};
    QSaveFile def(fileName);
    const QByteArray bytes = lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
    if (!def.open(QIODevice::WriteOnly) || def.write(bytes) != bytes.size() || !def.commit())
        return false;
    QString error;
    if (!StampIdfCrc(fileName, false, &error)) {
        err(error);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int rounds = 50;
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--rounds"));
    if (at > 0 && at + 1 < args.size())
        rounds = std::max(1, args.at(at + 1).toInt());

    QTemporaryDir dir;
    const QString idf = dir.filePath(QStringLiteral("keypad.idf"));
    const QString dump = dir.filePath(QStringLiteral("keypad.txt"));
    QSaveFile dumpFile(dump);
    if (!WriteDefinition(idf) || !dumpFile.open(QIODevice::WriteOnly)) {
        err(QStringLiteral("cannot write the drive's files"));
        return 1;
    }
    dumpFile.write("; keypad bench drive\r\nAdr: $100\r\n0100\r\n");
    dumpFile.commit();

    QProcess tool;
    tool.setStandardErrorFile(QProcess::nullDevice()); // the panel's log lines
    tool.start(ToolPath(QStringLiteral("qv-drivesim")),
               {QStringLiteral("--dump"), dump, QStringLiteral("--panel")});
    if (!tool.waitForStarted(5000) || !WaitFor([&tool] { return tool.canReadLine(); }, 10000)) {
        err(QStringLiteral("qv-drivesim did not start"));
        return 1;
    }
    const QString line = QString::fromUtf8(tool.readLine()).trimmed();
    if (!line.startsWith(QLatin1String("pty: "))) {
        err(QStringLiteral("qv-drivesim printed no pty"));
        return 1;
    }

    // The inverter binds through the services below; a project is open (the
    // keypad gives its slot up).
    TMainServices services;
    struct TProjectContext : TCommInverterContext {
        using TCommInverterContext::TCommInverterContext;
        bool ProjectOpen() const override { return true; }
    } context{services};
    std::vector<std::unique_ptr<TInverter>> inverters;
    bool scheduled = false;
    TCallbackWindow window;
    TCommServices comm(
        services, TClock::System(),
        [&inverters, &scheduled] {
            QList<TInverter*> list;
            if (scheduled)
                for (const auto& inv : inverters)
                    list << inv.get();
            return list;
        },
        &window);
    window.Comm = &comm;
    context.SetComm(&comm);
    // The anchor's scheduler never ticks: its timer is not enabled, so no
    // work (the exchanges below) starts it. A ticking scheduler would give
    // the inverter its own turn between two exchanges, which takes the
    // driver from the client before the second reply.
    comm.CreateScheduler(false, false);
    inverters.push_back(
        std::make_unique<TInverter>(QStringLiteral("Bench"), false, nullptr, context));
    TInverter* inv = inverters.back().get();
    if (!inv->LoadIdf(idf)) {
        err(QStringLiteral("cannot load the definition"));
        return 1;
    }
    inv->ComPortParam->SetPrimaryAS(1);
    inv->OnBuiltInParamChanged(inv->ComPortParam, nullptr);
    TInvCommDriver* d = inv->BoundCommDriver;
    if (!d) {
        err(QStringLiteral("the inverter got no driver"));
        return 1;
    }
    d->Port()->SetPort(line.mid(5));

    // The anchor: key and display read straight through the driver. The
    // inverter is in the scheduler's list (a reply counts only for an
    // inverter the scheduler serves), but nothing ticks.
    scheduled = true;
    window.Comm = nullptr;
    TStraightClient straight;
    d->SetCurrentInverter(inv);
    d->AltClient = &straight;
    double straightMs = 0;
    bool ok = true;
    for (int r = 0; r <= rounds && ok; ++r) {
        QElapsedTimer t;
        t.start();
        const int before = straight.Replies;
        d->Cmd33SendKey(TKT63Operator::KeyUp, 0);
        ok = WaitFor([&] { return straight.Replies > before; });
        d->Cmd34ReadLCD(0);
        ok = ok && WaitFor([&] { return straight.Replies > before + 1; });
        if (r > 0) // the first round opens the port
            straightMs += double(t.nsecsElapsed()) / 1e6;
    }
    d->AltClient = nullptr;
    if (!ok) {
        err(QStringLiteral("the straight exchanges got no reply"));
        return 1;
    }

    // The keypad: click to the first picture after it, through a scheduler
    // that ticks as the program's does.
    comm.CreateScheduler(false);
    TKT63Operator panel(&inv->Context());
    panel.Bind(inv);
    window.Comm = &comm;
    bool drawn = false;
    bool waiting = false;
    QObject::connect(&panel, &TKT63Operator::Changed, [&] {
        if (waiting && panel.PendingKey() == 0 && d->SerialCommand == 0x34)
            drawn = true;
    });
    WaitFor([&] { return d->LedPanelReadings > 2; });
    double keypadMs = 0;
    for (int r = 0; r < rounds && ok; ++r) {
        // Let a display poll run between clicks, as a user's clicks would.
        const int readings = d->LedPanelReadings;
        WaitFor([&] { return d->LedPanelReadings > readings; });
        drawn = false;
        waiting = true;
        QElapsedTimer t;
        t.start();
        panel.PressKey(TKT63Operator::KeyUp);
        ok = WaitFor([&] { return drawn; });
        keypadMs += double(t.nsecsElapsed()) / 1e6;
        waiting = false;
    }
    scheduled = false;
    panel.Release(true);
    tool.kill();
    tool.waitForFinished(3000);
    if (!ok) {
        err(QStringLiteral("a keypad round did not end"));
        return 1;
    }
    const double keypad = keypadMs / rounds;
    const double direct = straightMs / rounds;
    out(QStringLiteral("rounds: %1").arg(rounds));
    out(QStringLiteral("keypad ms: %1").arg(keypad, 0, 'f', 2));
    out(QStringLiteral("straight ms: %1").arg(direct, 0, 'f', 2));
    out(QStringLiteral("ratio: %1").arg(keypad / direct, 0, 'f', 3));
    return 0;
}
