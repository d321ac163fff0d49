// End to end: inverters loaded from a definition file, bound to their driver
// by the communication services, polled by the scheduler through the driver
// and a real port, answered by the pty drive tool.

#include "support/DriveRig.h"
#include "support/JumpClock.h"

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
#include "common/MLConst.h"
#include "common/Settings.h"
#include "common/TroubleReport.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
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
using qvtest::TJumpClock;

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

// The dump's drives on the service simulator (started with simArgs), the
// communication services linked to it and one inverter of the Modbus
// definition, once the link has registered; nullptr when any of it failed.
TInverter* StartUsbDrive(qvtest::TDriveRig& rig, TClock& clock, const QStringList& simArgs = {}) {
    rig.WriteDefinition(QStringLiteral("usb.idf"), UsbDefinitionLines());
    rig.WriteDump(QStringLiteral("usb.qvdump"), UsbDump());
    if (!rig.StartServiceSim(simArgs))
        return nullptr;
    rig.StartComm(clock);
    rig.ConnectServiceSim();
    TInverter* inv = rig.AddInverter(QStringLiteral("UsbDrive"));
    TDriverServiceLink* link = rig.comm->Manager()->ServiceLink();
    const bool registered = QTest::qWaitFor(
        [link] { return link->LinkState == TDriverServiceLink::lsRegistered; }, 10000);
    return registered ? inv : nullptr;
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
    void usbRepliesNeedNoSchedulerCallback();
    void serviceFrozenFromTheStartIsReportedFrozen();
    void requestBeforeARefusedFirstConnectionFails();
    void spoiledUsbRepliesAreResent_data();
    void spoiledUsbRepliesAreResent();
    void staleOrDuplicatedRepliesAreDropped_data();
    void staleOrDuplicatedRepliesAreDropped();
    void halfAReplyThenClosedNamesTheFailure();
    void usbTimeOutSettingIsTheServicesResponseTime_data();
    void usbTimeOutSettingIsTheServicesResponseTime();
};

void TestCommServices::twoInvertersReadOnePtyDrive() {
    qvtest::TDriveRig rig;
    rig.WriteDefinition(QStringLiteral("sched.idf"), DefinitionLines());
    rig.WriteDump(QStringLiteral("drive.txt"), DumpBytes());
    QVERIFY(rig.StartDrive(ComNumber));
    TCommServices& comm = rig.StartComm();
    auto& inverters = rig.inverters;

    for (int n = 0; n < 2; ++n) {
        TInverter* inv = rig.AddInverter(QStringLiteral("Drive%1").arg(n + 1), ComNumber);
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

    auto allRead = [](TInverter* inv) {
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
    QVERIFY(rig.window.Callbacks >= 2 * 3);
    QVERIFY(inverters[0]->CommErrors().Info.Count == 0 && inverters[1]->CommErrors().Info.Count == 0);

    inverters.clear();
    QCOMPARE(comm.Drivers()->Count(), 0);
}

// An inverter that goes away while its driver serves it: the driver forgets
// it, and the scheduler goes on with the others.
void TestCommServices::releasedInverterLeavesTheDriver() {
    TTestClock clock(1000);
    qvtest::TDriveRig rig;
    rig.WriteDefinition(QStringLiteral("sched.idf"), DefinitionLines());
    TCommServices& comm = rig.StartComm(clock, false, false);
    auto& inverters = rig.inverters;
    for (int n = 0; n < 2; ++n)
        QVERIFY(rig.AddInverter(QStringLiteral("D%1").arg(n), ComNumber + 1));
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
    TTestClock clock(1000);
    qvtest::TDriveRig rig;
    rig.WriteDefinition(QStringLiteral("sched.idf"), DefinitionLines());
    TCommServices& comm = rig.StartComm(clock, false, false);
    TInverter* inv = rig.AddInverter(QStringLiteral("D"), ComNumber + 2);
    QVERIFY(inv && inv->BoundCommDriver);
    TParamCollection* r =
        inv->CreateRecept(erkReRead, {inv->Params.FindByIdentifier(QStringLiteral("P001"))});
    QVERIFY(r->Count() == 1);
    while (rig.rigServices.PendingCalls() > 0)
        rig.rigServices.RunDeferredCall();
    QCOMPARE(inv->Recepts.size(), size_t(1));

    if (closeAll) {
        comm.Free();
    } else {
        comm.ReleaseDriver(inv);
        if (rebind) {
            QString simFile;
            QVERIFY(comm.BindDriver(inv, DriverKindSerial, ComNumber + 2, simFile));
        }
    }
    QVERIFY(inv->BoundCommDriver == nullptr || rebind);
    for (int i = 0; i < 100 && rig.rigServices.PendingCalls() > 0; ++i)
        rig.rigServices.RunDeferredCall();
    QCOMPARE(inv->Recepts.empty(), failed);
}

// A drive of the Modbus/USB model: its parameters are read through the
// scheduler, the driver, the driver-service link and the service simulator,
// one is written and read back, and after the simulator was restarted the
// inverter reads again.
void TestCommServices::usbInverterThroughTheServiceSimulator() {
    TJumpClock clock;
    qvtest::TDriveRig rig;
    TInverter* inv = StartUsbDrive(rig, clock);
    QVERIFY(inv);
    QVERIFY(inv->BoundCommDriver);
    QVERIFY(inv->BoundCommDriver->IsUsb());
    const quint16 port = rig.servicePort;
    TDriverServiceLink* link = rig.comm->Manager()->ServiceLink();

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
    QCOMPARE(inv->CommErrors().Info.Count, 0);

    // One write, then the drive's value read back.
    TInvParam* written = params[5];
    written->EEForWrite.Value = 0x4321;
    written->EEForWrite.Valid = true;
    written->SetSuitableCommActionForWriting();
    QVERIFY(written->PendingActions & CommActionMask(ecaWrite));
    QTRY_COMPARE_WITH_TIMEOUT(int(written->PendingActions), 0, 10000);
    readAll();
    QTRY_VERIFY_WITH_TIMEOUT(allRead(5, 0x4321), 10000);
    QCOMPARE(inv->CommErrors().Info.Count, 0);

    // The simulator goes away and comes back on the same port.
    rig.StopServiceSim();
    QTRY_COMPARE_WITH_TIMEOUT(link->LinkState, TDriverServiceLink::lsNotRegistered, 10000);
    QVERIFY(rig.StartServiceSim({}, port));
    QCOMPARE(rig.servicePort, port);
    clock.Jump(TSockConn::ReconnectIntervalMs);
    QTRY_COMPARE_WITH_TIMEOUT(link->LinkState, TDriverServiceLink::lsRegistered, 10000);
    readAll();
    QTRY_VERIFY_WITH_TIMEOUT(allRead(-1, 0), 10000); // the new simulator has the dump's values
    QCOMPARE(inv->CommErrors().Info.Count, 0);
}

// Each USB reply is handled in the deferred call the link queued for it, and
// the scheduler's turn that sends the next request runs in that same call:
// the driver posts no callback for it, which would only wake the event loop
// once more per request to find the driver waiting already.
void TestCommServices::usbRepliesNeedNoSchedulerCallback() {
    TJumpClock clock;
    qvtest::TDriveRig rig;
    TInverter* inv = StartUsbDrive(rig, clock);
    QVERIFY(inv);
    TDriverServiceLink* link = rig.comm->Manager()->ServiceLink();
    QList<TInvParam*> params;
    for (int i = 0; i < UsbParamCount; ++i)
        params << inv->Params.FindByIdentifier(QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0')));
    const int callbacks0 = rig.window.Callbacks;
    const qint32 seq0 = link->SeqCounter;
    TParamCollection* recept = inv->NewRecept(erkParamRead);
    for (TInvParam* p : params) {
        p->EELastRead.Valid = false;
        p->QueueRead(recept, 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(params.begin(), params.end(),
                                         [](const TInvParam* p) {
                                             return p->PendingActions == 0 && p->EELastRead.Valid;
                                         }),
                             10000);
    QCOMPARE(inv->CommErrors().Info.Count, 0);
    QVERIFY(link->SeqCounter > seq0);
    QCOMPARE(rig.window.Callbacks - callbacks0, 0);
}

// The service is killed while a read is under way and comes back on the same
// port: the exchange it lost, and those started while it was away, are sent
// again once the link has registered anew, and the read completes without a
// communication error, however quickly the service came back.
void TestCommServices::usbReadGoesOnWhenTheServiceRestartsDuringIt() {
    TJumpClock clock;
    qvtest::TDriveRig rig;
    // Slow answers, so that the read is still running when the service goes.
    const QStringList slow{QStringLiteral("--delay"), QStringLiteral("150")};
    TInverter* inv = StartUsbDrive(rig, clock, slow);
    QVERIFY(inv);
    const quint16 port = rig.servicePort;
    TDriverServiceLink* link = rig.comm->Manager()->ServiceLink();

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

    rig.StopServiceSim();
    QTRY_COMPARE_WITH_TIMEOUT(link->LinkState, TDriverServiceLink::lsNotRegistered, 10000);
    QVERIFY(rig.StartServiceSim(slow, port));
    QCOMPARE(rig.servicePort, port);
    clock.Jump(TSockConn::ReconnectIntervalMs);
    QTRY_COMPARE_WITH_TIMEOUT(link->LinkState, TDriverServiceLink::lsRegistered, 10000);
    // Well within the exchanges' own wait: nothing waits for a time-out.
    QTRY_COMPARE_WITH_TIMEOUT(readCount(), UsbParamCount, 10000);
    for (int i = 0; i < UsbParamCount; ++i)
        QCOMPARE(params[i]->EELastRead.Value, RegisterValue(i));
    QCOMPARE(inv->CommErrors().Info.Count, 0);
}

// A driver service whose loop counter never moves, from the start. A read
// asked for before the link's first connection is up waits for the link
// (it is not failed as if no service ran), and once the counter has stood
// still too long the service is reported frozen: on the status line, in the
// trouble report and as the inverter's communication error. The same on
// every start.
void TestCommServices::serviceFrozenFromTheStartIsReportedFrozen() {
    for (int run = 0; run < 5; ++run) {
        TJumpClock clock;
        qvtest::TDriveRig rig;
        rig.WriteDefinition(QStringLiteral("usb.idf"), UsbDefinitionLines());
        rig.WriteDump(QStringLiteral("usb.qvdump"), UsbDump());
        QVERIFY(rig.StartServiceSim({QStringLiteral("--freeze-after"), QStringLiteral("0")}));
        rig.StartComm(clock);
        QStringList status;
        QObject listener;
        connect(&rig.rigServices, &TMainServices::statusLine, &listener, [&status](const QString& t) { status << t; });
        rig.ConnectServiceSim();
        TInverter* inv = rig.AddInverter(QStringLiteral("UsbDrive"));
        QVERIFY(inv);
        TDriverServiceLink* link = rig.comm->Manager()->ServiceLink();
        QVERIFY(!link->Connected());
        // At once, before the link has connected.
        TInvParam* p = inv->Params.FindByIdentifier(QStringLiteral("R000"));
        p->EELastRead.Valid = false;
        p->QueueRead(nullptr, 0);
        QTRY_VERIFY_WITH_TIMEOUT(p->EELastRead.Valid || inv->CommErrors().Info.Count > 0, 10000);
        QVERIFY2(inv->CommErrors().Info.Count == 0, qPrintable(status.join(QLatin1Char('|'))));
        QCOMPARE(p->EELastRead.Value, RegisterValue(0));
        QCOMPARE(link->LinkState, quint32(TDriverServiceLink::lsRegistered));

        // The service's statuses: the first starts the watch, one after more
        // than the freeze limit finds the counter where it was.
        clock.Jump(TDriverServiceLink::KeepAliveIntervalMs);
        QTRY_VERIFY_WITH_TIMEOUT(link->LoopWatchActive, 10000);
        clock.Jump(TDriverServiceLink::FreezeLimitMs + TDriverServiceLink::KeepAliveIntervalMs);
        QTRY_VERIFY_WITH_TIMEOUT(link->ServiceFrozen, 10000);
        const QString frozen = link->FreezeText;
        QVERIFY(frozen.startsWith(GetMLText(mlVandrelUsbFreezeA)));
        QVERIFY(status.contains(frozen));
        QVERIFY(rig.context.TroubleReport().Texts().contains(frozen));

        // The next request fails with the freeze, which names the service.
        p->QueueRead(nullptr, 0);
        QTRY_VERIFY_WITH_TIMEOUT(inv->CommErrors().Info.Count > 0, 10000);
        QCOMPARE(int(inv->CommErrors().Info.Detail), int(eCerDrvThreadUsbBlocekd));
        QCOMPARE(inv->CommErrors().Text(2), frozen);
    }
}

// No service listens: a request asked for before the first connection
// attempt has failed waits for it, and ends with the service's failure as
// soon as the attempt is refused (not after its whole wait).
void TestCommServices::requestBeforeARefusedFirstConnectionFails() {
    TJumpClock clock;
    qvtest::TDriveRig rig;
    rig.WriteDefinition(QStringLiteral("usb.idf"), UsbDefinitionLines());
    rig.WriteDump(QStringLiteral("usb.qvdump"), UsbDump());
    // A port nobody listens on: the simulator's, once it has gone.
    QVERIFY(rig.StartServiceSim());
    const quint16 port = rig.servicePort;
    rig.StopServiceSim();
    rig.servicePort = port;
    rig.StartComm(clock);
    rig.ConnectServiceSim();
    TInverter* inv = rig.AddInverter(QStringLiteral("UsbDrive"));
    QVERIFY(inv);
    TInvParam* p = inv->Params.FindByIdentifier(QStringLiteral("R000"));
    p->QueueRead(nullptr, 0);
    QTRY_VERIFY_WITH_TIMEOUT(inv->CommErrors().Info.Count > 0, 10000);
    QCOMPARE(int(inv->CommErrors().Info.Detail), int(eCerVandrelNotWorking));
    QCOMPARE(inv->CommErrors().Text(2), GetMLText(mlConnServiceNok));
}

// The service answers, but every second reply is spoiled: each spoiled one is
// resent once, the read completes with the dump's values and no error, and
// the service is never said to be silent.
void TestCommServices::spoiledUsbRepliesAreResent_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("byte count beyond the frame") << QStringLiteral("huge-count");
    QTest::newRow("Modbus byte count one short") << QStringLiteral("bad-bytecount");
}

void TestCommServices::spoiledUsbRepliesAreResent() {
    QFETCH(QString, mode);
    constexpr int Every = 2;
    TJumpClock clock;
    qvtest::TDriveRig rig;
    TInverter* inv = StartUsbDrive(rig, clock,
                                   {QStringLiteral("--fault"), mode, QStringLiteral("--fault-every"),
                                    QString::number(Every)});
    QVERIFY(inv);
    QStringList status;
    QObject listener;
    connect(&rig.rigServices, &TMainServices::statusLine, &listener, [&status](const QString& t) { status << t; });
    TDriverServiceLink* link = rig.comm->Manager()->ServiceLink();
    TInvCommDriver* driver = inv->BoundCommDriver;
    QVERIFY(driver);
    const qint32 seq0 = link->SeqCounter;
    const quint64 resends0 = driver->InvalidReplyResends;

    QList<TInvParam*> params;
    for (int i = 0; i < UsbParamCount; ++i)
        params << inv->Params.FindByIdentifier(QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0')));
    TParamCollection* recept = inv->NewRecept(erkParamRead);
    for (TInvParam* p : params) {
        p->EELastRead.Valid = false;
        p->QueueRead(recept, 0);
    }
    auto allRead = [&] {
        for (int i = 0; i < UsbParamCount; ++i)
            if (params[i]->PendingActions != 0 || !params[i]->EELastRead.Valid
                || params[i]->EELastRead.Value != RegisterValue(i))
                return false;
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allRead(), 20000);
    QCOMPARE(inv->CommErrors().Info.Count, 0);
    // The simulator spoils every second of the requests it answers (counted
    // since the link registered, none before the read).
    const qint32 requests = link->SeqCounter - seq0;
    const qint32 spoiled = link->SeqCounter / Every - seq0 / Every;
    QVERIFY2(spoiled > 0, qPrintable(QString::number(requests)));
    QCOMPARE(qint64(driver->InvalidReplyResends - resends0), qint64(spoiled));
    const QString silent = GetMLText(mlConnServiceNotResp);
    for (const QString& line : std::as_const(status))
        QVERIFY2(!line.contains(silent), qPrintable(line));
}

// Every reply of the service comes with another that is not the one the
// exchange waits for: the previous reply again just before it, or the reply
// itself twice. Those are dropped without a word: the read completes with
// the dump's values, nothing is resent, no error is shown.
void TestCommServices::staleOrDuplicatedRepliesAreDropped_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("the previous reply first") << QStringLiteral("stale-first");
    QTest::newRow("the reply twice") << QStringLiteral("duplicate");
}

void TestCommServices::staleOrDuplicatedRepliesAreDropped() {
    QFETCH(QString, mode);
    TJumpClock clock;
    qvtest::TDriveRig rig;
    TInverter* inv = StartUsbDrive(rig, clock,
                                   {QStringLiteral("--fault"), mode, QStringLiteral("--fault-every"),
                                    QStringLiteral("1")});
    QVERIFY(inv);
    QStringList status;
    QObject listener;
    connect(&rig.rigServices, &TMainServices::statusLine, &listener, [&status](const QString& t) { status << t; });
    TInvCommDriver* driver = inv->BoundCommDriver;
    QVERIFY(driver);
    const quint64 resends0 = driver->InvalidReplyResends;

    QList<TInvParam*> params;
    for (int i = 0; i < UsbParamCount; ++i)
        params << inv->Params.FindByIdentifier(QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0')));
    // One register a request, so that every value comes in a reply of its own.
    for (TInvParam* p : params) {
        p->EELastRead.Valid = false;
        p->QueueRead(nullptr, 0);
        QTRY_VERIFY_WITH_TIMEOUT(p->PendingActions == 0 && p->EELastRead.Valid, 10000);
    }
    for (int i = 0; i < UsbParamCount; ++i)
        QCOMPARE(params[i]->EELastRead.Value, RegisterValue(i));
    QCOMPARE(inv->CommErrors().Info.Count, 0);
    QCOMPARE(driver->InvalidReplyResends, resends0);
    for (const QString& line : std::as_const(status))
        QVERIFY2(!line.contains(QLatin1String("invalid reply")) && !line.contains(QLatin1String("DCtrlMngr")),
                 qPrintable(line));
}

// The service sends half of every reply and closes the connection: the read
// fails in the end, and the error the user is shown names what failed.
void TestCommServices::halfAReplyThenClosedNamesTheFailure() {
    TJumpClock clock;
    qvtest::TDriveRig rig;
    TInverter* inv = StartUsbDrive(rig, clock,
                                   {QStringLiteral("--fault"), QStringLiteral("half-close"),
                                    QStringLiteral("--fault-every"), QStringLiteral("1")});
    QVERIFY(inv);
    TInvParam* p = inv->Params.FindByIdentifier(QStringLiteral("R003"));
    QVERIFY(p);
    p->QueueRead(nullptr, 0);
    // The link reconnects at once after each loss (the clock jumps its wait).
    QTimer jump;
    connect(&jump, &QTimer::timeout, &jump, [&clock] { clock.Jump(TSockConn::ReconnectIntervalMs); });
    jump.start(50);
    QTRY_VERIFY_WITH_TIMEOUT(inv->CommErrors().Info.Count > 0, 60000);
    jump.stop();
    const QString caption = inv->CommErrors().Text(1);
    const QString text = inv->CommErrors().Text(2);
    QVERIFY2(!text.trimmed().isEmpty(), qPrintable(caption + QStringLiteral(": ") + text));
}

// The USB time-out of the settings store is the response time the driver
// service waits for the drive. The simulated drive answers 600 ms after a
// request: with a shorter time-out the service reports the address as not
// reachable, with a longer one the value arrives. The setting is read with
// each request: one changed after the drivers started holds.
void TestCommServices::usbTimeOutSettingIsTheServicesResponseTime_data() {
    QTest::addColumn<int>("timeOutMs"); // 0: nothing stored
    QTest::addColumn<int>("changedTo"); // before the read; 0: unchanged
    QTest::addColumn<bool>("answered");
    QTest::newRow("longer than the drive takes") << 4000 << 0 << true;
    QTest::newRow("shorter than the drive takes") << 150 << 0 << false;
    QTest::newRow("the setting's default (50 ms)") << 0 << 0 << false;
    QTest::newRow("shortened after the start") << 4000 << 150 << false;
    QTest::newRow("lengthened after the start") << 150 << 4000 << true;
}

void TestCommServices::usbTimeOutSettingIsTheServicesResponseTime() {
    QFETCH(int, timeOutMs);
    QFETCH(int, changedTo);
    QFETCH(bool, answered);
    TJumpClock clock;
    qvtest::TDriveRig rig;
    rig.settings.SetUserFile(rig.dir.filePath(QStringLiteral("user.conf")));
    if (timeOutMs > 0)
        rig.settings.SetOption(TOptionKey::USBTimeOut, timeOutMs);
    TInverter* inv = StartUsbDrive(rig, clock, {QStringLiteral("--drive-delay"), QStringLiteral("600")});
    QVERIFY(inv);
    if (changedTo > 0)
        rig.settings.SetOption(TOptionKey::USBTimeOut, changedTo);
    TInvParam* p = inv->Params.FindByIdentifier(QStringLiteral("R003"));
    QVERIFY(p);
    p->EELastRead.Valid = false;
    p->QueueRead(inv->NewRecept(erkParamRead), 0);
    // Until the exchange has ended one way or the other.
    QVERIFY(QTest::qWaitFor([&] { return p->PendingActions == 0 && inv->Recepts.empty(); }, 60000));
    QCOMPARE(p->EELastRead.Valid, answered);
    if (answered) {
        QCOMPARE(p->EELastRead.Value, RegisterValue(3));
        QCOMPARE(inv->CommErrors().Info.Count, 0);
    } else {
        // The service stopped waiting for the drive and said so.
        QVERIFY2(inv->CommErrors().LastError.contains(QStringLiteral("not reachable")), qPrintable(inv->CommErrors().LastError));
    }
}

QTEST_GUILESS_MAIN(TestCommServices)
#include "tst_CommServices.moc"
