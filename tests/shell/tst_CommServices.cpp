// End to end: inverters loaded from a definition file, bound to their driver
// by the communication services, polled by the scheduler through the driver
// and a real port, answered by the pty drive tool.

#include "support/CallbackWindow.h"
#include "support/QvTest.h"

#include "comm/ComPort.h"
#include "comm/CommManager.h"
#include "comm/DriverServiceLink.h"
#include "comm/SockConn.h"
#include "comm/InvCommDriver.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ReceptKind.h"
#include "platform/SerialPortMap.h"
#include "shell/CommServices.h"
#include "common/MainServices.h"
#include "common/PrivateMessages.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int ParamCount = 12;
constexpr int FirstAddress = 0x100;
constexpr int ComNumber = 9;

// The value the dump holds for parameter i (2 bytes, least significant first
// on this model).
int DumpValue(int i) { return 0x1000 + 17 * i; }

// A definition of `count` two-byte parameters named prefix000, prefix001...
// at `addressStep` apart from `firstAddress`.
QStringList DefinitionLines(const QString& title, const QString& invClass, QChar prefix,
                            const QString& nameWord, int count, int firstAddress,
                            int addressStep) {
    QStringList lines{title, QStringLiteral("CRC=$00000000"), QString(),
                      QStringLiteral("[inverter]"), QStringLiteral("class=") + invClass,
                      QStringLiteral("region=eu")};
    for (int i = 0; i < count; ++i)
        lines << QString() << QStringLiteral("[parameter]")
              << QStringLiteral("identifier=%1%2").arg(prefix).arg(i, 3, 10, QLatin1Char('0'))
              << QStringLiteral("name=en \"%1 %2\"").arg(nameWord).arg(i)
              << QStringLiteral("address=$%1")
                     .arg(firstAddress + addressStep * i, 4, 16, QLatin1Char('0'))
              << QStringLiteral("size=2") << QStringLiteral("rangelow=0")
              << QStringLiteral("rangehigh=65535");
    return lines;
}

QStringList DefinitionLines() {
    return DefinitionLines(QStringLiteral("Definition for the scheduler test"),
                           QStringLiteral("KT52"), u'P', QStringLiteral("Setting"), ParamCount,
                           FirstAddress, 2);
}

QByteArray DumpBytes() {
    QByteArray data;
    for (int i = 0; i < ParamCount; ++i) {
        data.append(char(DumpValue(i) & 0xFF));
        data.append(char(DumpValue(i) >> 8));
    }
    return "; two-inverter test drive\r\nAdr: $" + QByteArray::number(FirstAddress, 16) + "\r\n"
           + data.toHex().toUpper() + "\r\n";
}

// Real time plus a jump the test asks for (to skip the link's reconnect pause).
class TJumpClock final : public TClock {
public:
    TJumpClock() { m_timer.start(); }
    qint64 MonotonicMs() const override { return m_timer.elapsed() + m_offset; }
    QDateTime WallTime() const override { return QDateTime::currentDateTime(); }
    void Jump(qint64 ms) { m_offset += ms; }

private:
    QElapsedTimer m_timer;
    qint64 m_offset = 0;
};

constexpr int UsbParamCount = 20;

QStringList UsbDefinitionLines() {
    return DefinitionLines(QStringLiteral("Modbus definition for the scheduler test"),
                           QStringLiteral("MQ52"), u'R', QStringLiteral("Register"),
                           UsbParamCount, 0x1001, 1);
}

int RegisterValue(int i) { return 0x2000 + 3 * i; }

QByteArray UsbDump() {
    QByteArray dump = "# registers of the scheduler test\nslave 1\n";
    for (int i = 0; i < UsbParamCount; ++i)
        dump += QStringLiteral("reg %1 %2\n")
                    .arg(0x1000 + i, 4, 16, QLatin1Char('0'))
                    .arg(RegisterValue(i), 4, 16, QLatin1Char('0'))
                    .toLatin1();
    return dump;
}

using qvtest::StartServiceSim;

using TInverterList = std::vector<std::unique_ptr<TInverter>>;

// The inverter collection as the communication services see it.
std::function<QList<TInverter*>()> CollectionOf(const TInverterList& inverters) {
    return [&inverters] {
        QList<TInverter*> list;
        for (const auto& inv : inverters)
            list << inv.get();
        return list;
    };
}

// A serial inverter loaded from `idf` and bound to the driver of COM `com`;
// nullptr when the definition does not load.
TInverter* AddSerialInverter(TInverterList& inverters, const QString& name, const QString& idf,
                             int com) {
    inverters.push_back(std::make_unique<TInverter>(name, false, nullptr));
    TInverter* inv = inverters.back().get();
    if (!inv->LoadIdf(idf))
        return nullptr;
    inv->ComPortParam->SetPrimaryAS(com);
    inv->OnBuiltInParamChanged(inv->ComPortParam, nullptr);
    return inv;
}

} // namespace

class TestCommServices : public QObject {
    Q_OBJECT

private slots:
    void twoInvertersReadOnePtyDrive();
    void releasedInverterLeavesTheDriver();
    void batchesWithoutDriverFail_data();
    void batchesWithoutDriverFail();
    void usbInverterThroughTheServiceSimulator();
    void usbReadGoesOnWhenTheServiceRestartsDuringIt();
};

void TestCommServices::twoInvertersReadOnePtyDrive() {
    QTemporaryDir dir;
    const QString idf = qvtest::WriteStampedIdf(dir, QStringLiteral("sched.idf"), DefinitionLines());
    const QString dump = qvtest::WriteFile(dir, QStringLiteral("drive.txt"), DumpBytes());

    QProcess tool;
    QVERIFY(qvtest::StartPtyDrive(tool, dump, ComNumber));

    TInverterList inverters;
    TCallbackWindow window;
    TCommServices comm(TClock::System(), CollectionOf(inverters), &window);
    window.Comm = &comm;
    comm.InstallInverterServices();
    comm.CreateScheduler(false);

    for (int n = 0; n < 2; ++n) {
        TInverter* inv =
            AddSerialInverter(inverters, QStringLiteral("Drive%1").arg(n + 1), idf, ComNumber);
        QVERIFY(inv && inv->BoundCommDriver);
    }
    // One port, one driver for both.
    QCOMPARE(comm.Drivers()->Count(), 1);
    QCOMPARE(inverters[0]->BoundCommDriver, inverters[1]->BoundCommDriver);
    QCOMPARE(inverters[0]->BoundCommDriver->UseCount, 2);

    for (const auto& inv : inverters)
        for (int i = 0; i < ParamCount; ++i)
            inv->Params.FindByIdentifier(QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0')))
                ->QueueRead(nullptr, 0);

    auto allRead = [&inverters](TInverter* inv) {
        for (int i = 0; i < ParamCount; ++i) {
            const TInvParam* p =
                inv->Params.FindByIdentifier(QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0')));
            if (p->PendingActions != 0 || !p->EELastRead.Valid || p->EELastRead.Value != DumpValue(i))
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allRead(inverters[0].get()) && allRead(inverters[1].get()), 15000);
    // Both got a reply of their own; the steps of every exchange ran the
    // scheduler at once.
    QVERIFY(inverters[0]->LastReplyMs > 0);
    QVERIFY(inverters[1]->LastReplyMs > 0);
    QVERIFY(window.Callbacks >= 2 * 3);
    QVERIFY(inverters[0]->CommErrInfo.Count == 0 && inverters[1]->CommErrInfo.Count == 0);

    inverters.clear();
    QCOMPARE(comm.Drivers()->Count(), 0);
    comm.Free();
    tool.kill();
    tool.waitForFinished(5000);
}

// An inverter that goes away while its driver serves it: the driver forgets
// it, and the scheduler goes on with the others.
void TestCommServices::releasedInverterLeavesTheDriver() {
    QTemporaryDir dir;
    const QString idf = qvtest::WriteStampedIdf(dir, QStringLiteral("sched.idf"), DefinitionLines());
    TInverterList inverters;
    TTestClock clock(1000);
    TCommServices comm(clock, CollectionOf(inverters), nullptr);
    comm.InstallInverterServices();
    comm.CreateScheduler(false, false);
    for (int n = 0; n < 2; ++n)
        QVERIFY(AddSerialInverter(inverters, QStringLiteral("D%1").arg(n), idf, ComNumber + 1));
    TInvCommDriver* driver = inverters[0]->BoundCommDriver;
    driver->SetCurrentInverter(inverters[0].get());
    driver->SetCycleState(eccStarted, 500);
    inverters.erase(inverters.begin());
    QCOMPARE(driver->UseCount, 1);
    QVERIFY(driver->CurrentInverter() == nullptr);
    clock.Advance(15);
    comm.Manager()->TimerTick(); // must not touch the freed inverter
    QCOMPARE(driver->WaitMs(), 0);
    comm.Free();
    QVERIFY(inverters[0]->BoundCommDriver == nullptr);
}

// A batch queued on an inverter whose driver is taken away (the port was
// released, or the drivers closed with the main window) fails at the next
// check instead of waiting for ever; one bound again meanwhile is served.
void TestCommServices::batchesWithoutDriverFail_data() {
    QTest::addColumn<bool>("closeAll");
    QTest::addColumn<bool>("rebind");
    QTest::addColumn<bool>("failed");
    QTest::newRow("driver released") << false << false << true;
    QTest::newRow("drivers closed") << true << false << true;
    QTest::newRow("bound again before the check") << false << true << false;
}

void TestCommServices::batchesWithoutDriverFail() {
    QFETCH(bool, closeAll);
    QFETCH(bool, rebind);
    QFETCH(bool, failed);
    QTemporaryDir dir;
    const QString idf = qvtest::WriteStampedIdf(dir, QStringLiteral("sched.idf"), DefinitionLines());
    TInverterList inverters;
    TTestClock clock(1000);
    TCommServices comm(clock, CollectionOf(inverters), nullptr);
    comm.InstallInverterServices();
    comm.CreateScheduler(false, false);
    TInverter* inv = AddSerialInverter(inverters, QStringLiteral("D"), idf, ComNumber + 2);
    QVERIFY(inv && inv->BoundCommDriver);
    TParamCollection* r =
        inv->CreateRecept(erkReRead, {inv->Params.FindByIdentifier(QStringLiteral("P001"))});
    QVERIFY(r->Count() == 1);
    while (MainServices().PendingCalls() > 0)
        MainServices().RunDeferredCall();
    QCOMPARE(inv->Recepts.size(), size_t(1));

    if (closeAll) {
        comm.Free();
    } else {
        InverterServices().ReleaseDriver(inv);
        if (rebind) {
            QString simFile;
            QVERIFY(InverterServices().BindDriver(inv, DriverKindSerial, ComNumber + 2, simFile));
        }
    }
    QVERIFY(inv->BoundCommDriver == nullptr || rebind);
    for (int i = 0; i < 100 && MainServices().PendingCalls() > 0; ++i)
        MainServices().RunDeferredCall();
    QCOMPARE(inv->Recepts.empty(), failed);
    inverters.clear();
    comm.Free();
}

// A drive of the Modbus/USB model: its parameters are read through the
// scheduler, the driver, the driver-service link and the service simulator,
// one is written and read back, and after the simulator was restarted the
// inverter reads again.
void TestCommServices::usbInverterThroughTheServiceSimulator() {
    QTemporaryDir dir;
    const QString idf = qvtest::WriteStampedIdf(dir, QStringLiteral("usb.idf"), UsbDefinitionLines());
    const QString dump = qvtest::WriteFile(dir, QStringLiteral("usb.qvdump"), UsbDump());
    quint16 port = 0;
    std::unique_ptr<QProcess> sim = StartServiceSim(dump, 0, port);
    QVERIFY(sim);

    TJumpClock clock;
    TInverterList inverters;
    TCallbackWindow window;
    TCommServices comm(clock, CollectionOf(inverters), &window);
    window.Comm = &comm;
    comm.InstallInverterServices();
    comm.CreateScheduler(false);
    comm.Manager()->CreateServiceLink(QStringLiteral("127.0.0.1"), port);
    TDriverServiceLink* link = comm.Manager()->ServiceLink();

    inverters.push_back(std::make_unique<TInverter>(QStringLiteral("UsbDrive"), false, nullptr));
    TInverter* inv = inverters.back().get();
    QVERIFY(inv->LoadIdf(idf));
    QVERIFY(inv->BoundCommDriver);
    QVERIFY(inv->BoundCommDriver->IsUsb());
    QTRY_COMPARE_WITH_TIMEOUT(link->LinkState, TDriverServiceLink::lsRegistered, 10000);

    QList<TInvParam*> params;
    for (int i = 0; i < UsbParamCount; ++i)
        params << inv->Params.FindByIdentifier(QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0')));
    auto readAll = [&] {
        TParamCollection* recept = inv->NewRecept(erkParamRead);
        for (TInvParam* p : params) {
            p->EELastRead.Valid = false;
            p->QueueRead(recept, 0);
        }
    };
    auto allRead = [&](int changed, int value) {
        for (int i = 0; i < UsbParamCount; ++i) {
            const TInvParam* p = params[i];
            const int want = i == changed ? value : RegisterValue(i);
            if (p->PendingActions != 0 || !p->EELastRead.Valid || p->EELastRead.Value != want)
                return false;
        }
        return true;
    };
    readAll();
    QTRY_VERIFY_WITH_TIMEOUT(allRead(-1, 0), 10000);
    QCOMPARE(inv->CommErrInfo.Count, 0);

    // One write, then the drive's value read back.
    TInvParam* written = params[5];
    written->EEForWrite.Value = 0x4321;
    written->EEForWrite.Valid = true;
    written->SetSuitableCommActionForWriting();
    QVERIFY(written->PendingActions & CommActionMask(ecaWrite));
    QTRY_COMPARE_WITH_TIMEOUT(int(written->PendingActions), 0, 10000);
    readAll();
    QTRY_VERIFY_WITH_TIMEOUT(allRead(5, 0x4321), 10000);
    QCOMPARE(inv->CommErrInfo.Count, 0);

    // The simulator goes away and comes back on the same port.
    sim->kill();
    sim->waitForFinished(5000);
    QTRY_COMPARE_WITH_TIMEOUT(link->LinkState, TDriverServiceLink::lsNotRegistered, 10000);
    quint16 again = 0;
    sim = StartServiceSim(dump, port, again);
    QVERIFY(sim);
    QCOMPARE(again, port);
    clock.Jump(TSockConn::ReconnectIntervalMs);
    QTRY_COMPARE_WITH_TIMEOUT(link->LinkState, TDriverServiceLink::lsRegistered, 10000);
    readAll();
    QTRY_VERIFY_WITH_TIMEOUT(allRead(-1, 0), 10000); // the new simulator has the dump's values
    QCOMPARE(inv->CommErrInfo.Count, 0);

    inverters.clear();
    comm.Free();
    sim->kill();
    sim->waitForFinished(5000);
}

// The service is killed while a read is under way and comes back on the same
// port: the exchange it lost, and those started while it was away, are sent
// again once the link has registered anew, and the read completes without a
// communication error, however quickly the service came back.
void TestCommServices::usbReadGoesOnWhenTheServiceRestartsDuringIt() {
    QTemporaryDir dir;
    const QString idf = qvtest::WriteStampedIdf(dir, QStringLiteral("usb.idf"), UsbDefinitionLines());
    const QString dump = qvtest::WriteFile(dir, QStringLiteral("usb.qvdump"), UsbDump());
    // Slow answers, so that the read is still running when the service goes.
    const QStringList slow{QStringLiteral("--delay"), QStringLiteral("150")};
    quint16 port = 0;
    std::unique_ptr<QProcess> sim = StartServiceSim(dump, 0, port, slow);
    QVERIFY(sim);

    TJumpClock clock;
    TInverterList inverters;
    TCallbackWindow window;
    TCommServices comm(clock, CollectionOf(inverters), &window);
    window.Comm = &comm;
    comm.InstallInverterServices();
    comm.CreateScheduler(false);
    comm.Manager()->CreateServiceLink(QStringLiteral("127.0.0.1"), port);
    TDriverServiceLink* link = comm.Manager()->ServiceLink();
    inverters.push_back(std::make_unique<TInverter>(QStringLiteral("UsbDrive"), false, nullptr));
    TInverter* inv = inverters.back().get();
    QVERIFY(inv->LoadIdf(idf));
    QTRY_COMPARE_WITH_TIMEOUT(link->LinkState, TDriverServiceLink::lsRegistered, 10000);

    QList<TInvParam*> params;
    for (int i = 0; i < UsbParamCount; ++i)
        params << inv->Params.FindByIdentifier(QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0')));
    TParamCollection* recept = inv->NewRecept(erkParamRead);
    for (TInvParam* p : params) {
        p->EELastRead.Valid = false;
        p->QueueRead(recept, 0);
    }
    auto readCount = [&] {
        int n = 0;
        for (const TInvParam* p : params)
            n += p->PendingActions == 0 && p->EELastRead.Valid ? 1 : 0;
        return n;
    };
    // A request is on its way (its answer comes 150 ms later).
    QTRY_VERIFY_WITH_TIMEOUT(inv->BoundCommDriver->WaitMs() > 0, 10000);
    QVERIFY(readCount() < UsbParamCount);

    sim->kill();
    sim->waitForFinished(5000);
    QTRY_COMPARE_WITH_TIMEOUT(link->LinkState, TDriverServiceLink::lsNotRegistered, 10000);
    quint16 again = 0;
    sim = StartServiceSim(dump, port, again, slow);
    QVERIFY(sim);
    QCOMPARE(again, port);
    clock.Jump(TSockConn::ReconnectIntervalMs);
    QTRY_COMPARE_WITH_TIMEOUT(link->LinkState, TDriverServiceLink::lsRegistered, 10000);
    // Well within the exchanges' own wait: nothing waits for a time-out.
    QTRY_COMPARE_WITH_TIMEOUT(readCount(), UsbParamCount, 10000);
    for (int i = 0; i < UsbParamCount; ++i)
        QCOMPARE(params[i]->EELastRead.Value, RegisterValue(i));
    QCOMPARE(inv->CommErrInfo.Count, 0);

    inverters.clear();
    comm.Free();
    sim->kill();
    sim->waitForFinished(5000);
}

QTEST_GUILESS_MAIN(TestCommServices)
#include "tst_CommServices.moc"
