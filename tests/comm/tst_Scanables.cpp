#include "comm/Scanables.h"

#include "common/MainServices.h"

#include <QSignalSpy>
#include <QTest>

#include <condition_variable>
#include <mutex>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A pseudo-terminal pair; the slave side stands for a serial port.
struct TPty {
    int Master = -1;
    QString Slave;
    TPty() {
        Master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (Master >= 0 && ::grantpt(Master) == 0 && ::unlockpt(Master) == 0)
            Slave = QString::fromLocal8Bit(::ptsname(Master));
    }
    ~TPty() {
        if (Master >= 0)
            ::close(Master);
    }
};

// A gate the lister or probe waits at until the test opens it.
struct TGate {
    std::mutex Mutex;
    std::condition_variable Changed;
    bool Open = false;
    int Waiting = 0;
    void Wait() {
        std::unique_lock lock(Mutex);
        ++Waiting;
        Changed.notify_all();
        Changed.wait(lock, [this] { return Open; });
    }
    void Release() {
        std::lock_guard lock(Mutex);
        Open = true;
        Changed.notify_all();
    }
    int Count() {
        std::lock_guard lock(Mutex);
        return Waiting;
    }
    bool WaitForWaiter(int count) {
        std::unique_lock lock(Mutex);
        return Changed.wait_for(lock, std::chrono::seconds(20), [&] { return Waiting >= count; });
    }
};

struct TRig {
    TTestClock clock{1000};
    TMainServices services{clock};
    QStringList status;
    QObject listener; // the status line is recorded while the rig lives
    TRig() {
        QObject::connect(&services, &TMainServices::statusLine, &listener, [this](const QString& t) { status << t; });
    }
};

TScannedPort Result(const TScanPortEntry& e, TPortScanState state, const QString& group = {}) {
    TScannedPort p;
    p.ComNumber = e.ComNumber;
    p.Device = e.Device;
    p.State = state;
    p.Group = group;
    p.Reason = state == TPortScanState::Openable ? QString() : QStringLiteral("reason");
    return p;
}

} // namespace

class TestScanables : public QObject {
    Q_OBJECT
private slots:
    // The real probe on pseudo-terminals: a free port opens, one that another
    // program holds is in use, a missing device fails; the port's line
    // settings are as they were afterwards.
    void probeOnPseudoTerminals() {
        TPty free;
        TPty held;
        QVERIFY(!free.Slave.isEmpty() && !held.Slave.isEmpty());
        const int other = ::open(held.Slave.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(other >= 0);
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);

        // The free port carries settings of another program: 19200 baud, raw.
        const int setter = ::open(free.Slave.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(setter >= 0);
        termios before{};
        QCOMPARE(::tcgetattr(setter, &before), 0);
        ::cfmakeraw(&before);
        ::cfsetspeed(&before, B19200);
        QCOMPARE(::tcsetattr(setter, TCSANOW, &before), 0);
        QCOMPARE(::tcgetattr(setter, &before), 0);

        const TScannedPort ok = ProbeSerialPort({3, free.Slave}, 10);
        QCOMPARE(int(ok.State), int(TPortScanState::Openable));
        termios after{};
        QCOMPARE(::tcgetattr(setter, &after), 0);
        QCOMPARE(::cfgetospeed(&after), ::cfgetospeed(&before));
        QCOMPARE(after.c_cflag, before.c_cflag);
        QCOMPARE(after.c_lflag, before.c_lflag);
        QCOMPARE(after.c_iflag, before.c_iflag);
        ::close(setter);

        const TScannedPort busy = ProbeSerialPort({4, held.Slave}, 10);
        QCOMPARE(int(busy.State), int(TPortScanState::InUse));
        QVERIFY(!busy.Reason.isEmpty());
        ::close(other);

        const TScannedPort missing = ProbeSerialPort({5, QStringLiteral("/dev/qv-no-such-tty")}, 10);
        QCOMPARE(int(missing.State), int(TPortScanState::Failed));
    }

    // A whole scan through the worker: ports from the lister, results back on
    // the main thread, the ports of this program's drivers added.
    void scanOfListedPorts() {
        TRig rig;
        TPty a;
        TPty b;
        QList<TScanPortEntry> listed{{1, a.Slave}, {2, QStringLiteral("/dev/qv-no-such-tty")}, {7, b.Slave}};
        // The program's drivers hold ports 2 and 9 open.
        struct THolder final : TScanablesOwner {
            QList<int> PortsInUse() const override { return {2, 9}; }
        } holder;
        TScanables scan(rig.services, [listed] { return listed; }, ProbeSerialPort, true, &holder);
        QSignalSpy done(&scan, &TScanables::ScanDone);
        QSignalSpy progress(&scan, &TScanables::ScanProgress);
        const qint32 request = scan.RequestScan();
        QTRY_VERIFY_WITH_TIMEOUT(scan.IsScanDone(request), 20000);
        QCOMPARE(scan.OpenablePorts(), (QList<int>{1, 7, 2, 9}));
        QCOMPARE(scan.Ports().size(), 3);
        QCOMPARE(int(scan.Ports()[1].State), int(TPortScanState::Failed));
        QVERIFY(scan.CurrentPort().isEmpty());
        QStringList tried;
        for (const auto& args : progress)
            tried << args.first().toString();
        QVERIFY(tried.contains(QStringLiteral("com1")) && tried.contains(QStringLiteral("com7")));
    }

    // Requests made while a scan runs lead to exactly one further scan, and
    // the last of them is done only after it.
    void requestsDuringAScanCollapseIntoOne() {
        TRig rig;
        auto gate = std::make_shared<TGate>();
        std::atomic<int> scans{0};
        TScanables scan(rig.services, [gate, &scans] {
            if (++scans == 1)
                gate->Wait();
            return QList<TScanPortEntry>{};
        });
        const qint32 first = scan.RequestScan();
        QVERIFY(gate->WaitForWaiter(1));
        qint32 last = 0;
        for (int i = 0; i < 5; ++i)
            last = scan.RequestScan();
        QCOMPARE(last, first + 5);
        QVERIFY(!scan.IsScanDone(first));
        gate->Release();
        QTRY_VERIFY_WITH_TIMEOUT(scan.IsScanDone(last), 20000);
        QCOMPARE(scans.load(), 2);
        // Nothing more is pending.
        QTest::qWait(100);
        QCOMPARE(scans.load(), 2);
    }

    // A port that hangs on open is abandoned after the time allowed; the scan
    // finishes, and the hanging port is not tried again while it hangs.
    void hangingPortIsAbandoned() {
        TRig rig;
        auto gate = std::make_shared<TGate>();
        const QList<TScanPortEntry> listed{{1, QStringLiteral("/dev/hangs")}, {2, QStringLiteral("/dev/fine")}};
        TScanables scan(
            rig.services, [listed] { return listed; },
            [gate](const TScanPortEntry& e, int) {
                if (e.Device == QLatin1String("/dev/hangs"))
                    gate->Wait();
                return Result(e, TPortScanState::Openable);
            });
        scan.ProbeTimeoutMs = 200;
        const qint32 request = scan.RequestScan();
        QTRY_VERIFY_WITH_TIMEOUT(scan.IsScanDone(request), 20000);
        QCOMPARE(int(scan.Ports()[0].State), int(TPortScanState::Hung));
        QCOMPARE(scan.OpenablePorts(), QList<int>{2});
        const qint32 again = scan.RequestScan();
        QTRY_VERIFY_WITH_TIMEOUT(scan.IsScanDone(again), 20000);
        QCOMPARE(int(scan.Ports()[0].State), int(TPortScanState::Hung));
        QCOMPARE(gate->Count(), 1);
        gate->Release();
    }

    // A device the user may not open is told once, with the way to access.
    void missingAccessIsToldOnce() {
        TRig rig;
        const QList<TScanPortEntry> listed{{4, QStringLiteral("/dev/ttyUSB0")}};
        TScanables scan(
            rig.services, [listed] { return listed; },
            [](const TScanPortEntry& e, int) { return Result(e, TPortScanState::NoAccess, QStringLiteral("dialout")); });
        for (int i = 0; i < 2; ++i) {
            const qint32 request = scan.RequestScan();
            QTRY_VERIFY_WITH_TIMEOUT(scan.IsScanDone(request), 20000);
        }
        QStringList told;
        for (const QString& line : rig.status)
            if (line.contains(QStringLiteral("/dev/ttyUSB0")))
                told << line;
        QCOMPARE(told.size(), 1);
        QVERIFY(told.first().contains(QStringLiteral("\"dialout\"")));
        QVERIFY(told.first().contains(QStringLiteral("usermod -a -G dialout")));
        QVERIFY(scan.OpenablePorts().isEmpty());
    }

    // The service instance numbers requests but never scans.
    void serviceInstanceNeverScans() {
        TRig rig;
        std::atomic<int> scans{0};
        TScanables scan(
            rig.services,
            [&scans] {
                ++scans;
                return QList<TScanPortEntry>{};
            },
            ProbeSerialPort, false);
        QCOMPARE(scan.RequestScan(), 1);
        QCOMPARE(scan.RequestScan(), 2);
        QTest::qWait(100);
        QVERIFY(!scan.IsScanDone(1));
        QCOMPARE(scans.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestScanables)
#include "tst_Scanables.moc"
