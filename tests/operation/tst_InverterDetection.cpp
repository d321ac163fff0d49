// Detection of connected drives as the add-inverter dialog runs it: the
// definition folder's listing, probes over two pseudo-terminals (one with a
// drive, one silent) and over the driver-service simulator with two slave
// addresses, and a run that has no definition for its family.

#include "support/DriveRig.h"

#include "comm/CommManager.h"
#include "comm/DriverServiceLink.h"
#include "comm/Scanables.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/Settings.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/BatchScript.h"
#include "operation/InverterDetection.h"
#include "operation/SMngr.h"
#include "platform/SerialPortMap.h"
#include "shell/CommServices.h"
#include "support/ScriptedPrompt.h"
#include "support/TestOperationOwner.h"
#include "support/TestScriptOwner.h"

#include <QProcess>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

constexpr int DrivePort = 21;
constexpr int SilentPort = 22;
constexpr int GonePort = 20;

// A definition: the drive type check, the label menu and one variation.
QStringList Definition(const QString& invClass, const QString& region, int checkAddress,
                       int labelAddress, const QString& labels) {
    auto hex = [](int a) { return QStringLiteral("$%1").arg(a, 4, 16, QLatin1Char('0')); };
    return {QStringLiteral("[inverter]"),
            QStringLiteral("class=") + invClass,
            QStringLiteral("region=") + region,
            QString(),
            QStringLiteral("[parameter]"),
            QStringLiteral("identifier=IDENT_CheckType"),
            QStringLiteral("name=en \"Type\""),
            QStringLiteral("address=") + hex(checkAddress),
            QStringLiteral("size=2"),
            QStringLiteral("rangelow=0"),
            QStringLiteral("rangehigh=65535"),
            QStringLiteral("accesstype=Readonly"),
            QString(),
            QStringLiteral("[parameter]"),
            QStringLiteral("identifier=IDENT_Label"),
            QStringLiteral("name=en \"Label\""),
            QStringLiteral("address=") + hex(labelAddress),
            QStringLiteral("size=2"),
            QStringLiteral("displaykind=MenuOnly"),
            QStringLiteral("valuestrings=") + labels,
            QStringLiteral("inverterproperty=1"),
            QString(),
            QStringLiteral("[parameter]"),
            QStringLiteral("identifier=IDENT_Voltage"),
            QStringLiteral("name=en \"Voltage\""),
            QStringLiteral("address=") + hex(labelAddress + 2),
            QStringLiteral("size=2"),
            QStringLiteral("displaykind=MenuOnly"),
            QStringLiteral("valuestrings=0:\"200 V\",1:\"400 V\""),
            QStringLiteral("inverterproperty=1"),
            QStringLiteral("changeableinvvariation=1")};
}

// A serial drive of class KT52 (type check 51): label 2, 400 V.
QStringList SerialDefinition(const QString& region = QStringLiteral("eu")) {
    return Definition(QStringLiteral("KT52"), region, 0x200, 0x202,
                      QStringLiteral("1:\"KT52-004\",2:\"KT52-007\",3:\"KT52-015\""));
}
const QByteArray SerialDump = "; detection test drive\r\nAdr: $200\r\n330002000100\r\n";

// A Modbus drive of class MQ52 (type check 97); label 2 continues in 3 and 4.
QStringList UsbDefinition() {
    return Definition(QStringLiteral("MQ52"), QStringLiteral("global"), 0x1001, 0x1003,
                      QStringLiteral("1:\"MQ52-A\",2:\"MQ52-B\",3:\"*MQ52-B2\",4:\"*MQ52-B3\",5:\"MQ52-C\""));
}
const QByteArray UsbDump = "# two drives\n"
                           "slave 1\nreg 1000 0061\nreg 1001 0000\nreg 1002 0001\nreg 1003 0000\nreg 1004 0000\n"
                           "slave 2\nreg 1000 0061\nreg 1001 0000\nreg 1002 0002\nreg 1003 0000\nreg 1004 0001\n";

// The detection with the program parts it talks to: the inverter collection
// polled by the scheduler, the procedure manager, the port scanner over the
// test's ports, and a project whose inverters are made from definitions.
struct TScene : qvtest::TDriveRig, TInverterDetectionOwner {
    TInverterCollection collection;
    TTestClock procedureClock{1000000}; // the procedures' waits run out only when moved
    // The session's side of the procedures: the batch script a test runs.
    qvtest::TTestOperationOwner owner{rigServices};
    TSMngr manager{owner.Context(), procedureClock};
    // The manager the detection is handed (the scene's own from its start
    // to its end).
    TSMngr* procedures = nullptr;
    std::unique_ptr<TScanables> scanner;
    TInverterDetection detection{*this};
    // The session's housekeeping round: the procedures' time-outs and the
    // detection's tick (unless a test checks the run's end itself).
    QTimer housekeeping;
    bool ticksDetection = true;
    QList<int> scanPorts;
    QStringList status;
    bool modified = false;
    bool usbPresent = true;
    QObject listener; // records the status line (and the trace) until the scene ends

    // What the detection asks of its owner.
    TInverterCollection* Inverters() const override { return const_cast<TInverterCollection*>(&collection); }
    TSMngr* Procedures() const override { return procedures; }
    TDriverServiceLink* ServiceLink() const override { return comm->Manager()->ServiceLink(); }
    TScanables* Scanner() const override { return scanner.get(); }
    bool IsUSBInverterPresent() const override { return usbPresent; }
    bool ProjectModified() const override { return modified; }
    void SetProjectModified(bool m) override { modified = m; }
    QString programDrive; // the program's simulated drive (-PRIVMODE)
    bool developer = false;
    QString SimulatedDriveName(bool) const override { return programDrive; }
    bool DeveloperMode() const override { return developer; }
    TMainServices& Services() const override { return const_cast<TMainServices&>(rigServices); }
    TInverter* AddInverterFromIdf(const QString& path) override {
        auto made = std::make_unique<TInverter>(QFileInfo(path).completeBaseName(), false, nullptr,
                                                context);
        if (!made->LoadIdf(path))
            return nullptr;
        return collection.Add(std::move(made));
    }

    TScene() {
        inverterList = [this] { return collection.Items(); };
        collection.SetContext(&context); // its inverters bind through the rig's services
        StartComm();
        procedures = &manager;
        scanner = std::make_unique<TScanables>(rigServices, [this] {
            QList<TScanPortEntry> list;
            for (int n : scanPorts)
                list.append({n, MappedSerialDevice(TSettings(), n)});
            return list;
        });
        QObject::connect(&rigServices, &TMainServices::statusLine, &listener,
                         [this](const QString& t) { status << t; });
        if (qEnvironmentVariableIsSet("QV_TEST_TRACE")) {
            rigServices.DeveloperMode = true;
            QObject::connect(&rigServices, &TMainServices::traceLine, &listener,
                             [](const QString& t) { qInfo("trace: %s", qPrintable(t)); });
        }
        detection.DefinitionFolders = {dir.path()};
        detection.ShowAll = true;
        detection.AttachScanner(scanner.get());
        // A probe the drivers cannot serve cancels the run's probes.
        driverOwner.detectionRunning = [this] { return detection.Running(); };
        driverOwner.cancelDetection = [this] { detection.CancelDetection(); };
        housekeeping.setInterval(300);
        QObject::connect(&housekeeping, &QTimer::timeout, [this] {
            manager.CheckTimeouts();
            if (ticksDetection)
                detection.Tick();
        });
        housekeeping.start();
    }
    ~TScene() {
        detection.StopDetection();
        detection.FreeTemporaryInverters();
        while (!collection.Items().isEmpty())
            collection.RemoveAndFree(collection.Items().last());
        StopComm();
        procedures = nullptr;
        QObject::disconnect(&rigServices, nullptr, &listener, nullptr);
    }
    void Write(const QString& name, const QStringList& lines) { qvtest::WriteStampedIdf(dir, name, lines); }
    QStringList Detected() const {
        QStringList rows;
        for (const RInvListRowData& r : detection.Rows())
            if (r.Detected())
                rows << QStringLiteral("%1: %2 %3").arg(r.ConnectionText, r.DetectedLabel, r.VariationText);
        return rows;
    }
    int AuxiliaryInverters() const {
        int n = 0;
        for (TInverter* inv : collection.Items())
            n += inv->Auxiliary ? 1 : 0;
        return n;
    }
    bool Finished() const { return !detection.Running() && !detection.ProgressShown; }
    // The service simulator on the dump, and the detection on its link.
    bool ConnectUsb(const QByteArray& dumpBytes, bool deviceArrived = true) {
        WriteDump(QStringLiteral("usb.qvdump"), dumpBytes);
        if (!StartServiceSim())
            return false;
        ConnectServiceSim();
        TDriverServiceLink* link = comm->Manager()->ServiceLink();
        detection.AttachServiceLink(link);
        if (!QTest::qWaitFor([link] { return link->LinkState == TDriverServiceLink::lsRegistered; }, 10000))
            return false;
        if (deviceArrived)
            link->ReqModbAdrDetect = true; // as the arrival of a USB drive asks
        return true;
    }
};

} // namespace

class tst_InverterDetection : public QObject {
    Q_OBJECT

private slots:
    void listingFollowsRegionsAndFilter_data();
    void listingFollowsRegionsAndFilter();
    void serialDriveFoundOnOnePortOfTwo();
    void portThatDoesNotOpenEndsItsPass();
    void twoSlavesOverTheDriverService();
    void passWithoutMatchingDefinitionEndsAtOnce();
    void usbWithoutServiceDoesNotStart();
    void usbAloneAsksTheServiceWhenTheSystemListsNoDrive();
    void unknownLabelIsReported();
    void runWhoseWaitTimesOutEndsCleanly_data();
    void runWhoseWaitTimesOutEndsCleanly();
    void scriptWaitsForTheRun_data();
    void scriptWaitsForTheRun();
    void simulatedDriveOfTheProgramOrTheDeveloper_data();
    void simulatedDriveOfTheProgramOrTheDeveloper();
    void usbDetailHeardOnceBesideOtherListeners();
};

// The detection shows the link's USB detail beside the link's other
// listeners, and hears each of its tells once however often it is attached.
void tst_InverterDetection::usbDetailHeardOnceBesideOtherListeners() {
    TScene s;
    s.ConnectServiceSim(); // a link; no service answers it
    TDriverServiceLink* link = s.comm->Manager()->ServiceLink();
    QVERIFY(link);
    QObject listener;
    QStringList other;
    connect(link, &TDriverServiceLink::UsbDetectInfoChanged, &listener,
            [&other](const QString& text) { other << text; });
    s.detection.AttachServiceLink(link);
    s.detection.AttachServiceLink(link);
    QSignalSpy changed(&s.detection, &TInverterDetection::Changed);
    const QByteArray frame =
        qvtest::ServiceFrame(TDriverServiceLink::CmdDetectedModbAdrs, qvtest::Le32(2) + QByteArray::fromHex("0103"));
    TRxTxBuff rx(0, 4096);
    rx.RxAppend(frame.constData(), int(frame.size()));
    link->OnData(rx);
    QCOMPARE(s.detection.UsbDetectInfo, QStringLiteral("1, 3"));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(other, QStringList{QStringLiteral("1, 3")});
    QCOMPARE(s.detection.UsbAddresses(), (QList<int>{1, 3}));
}

// The program's simulated drive stands for every family; without one, only
// the owner's developer mode lets the developer's choice in.
void tst_InverterDetection::simulatedDriveOfTheProgramOrTheDeveloper_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("developer");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("usb");
    QTest::newRow("none") << QString() << false << QString() << QString();
    QTest::newRow("developer's choice") << QString() << true << "ser.txt" << "usb.txt";
    QTest::newRow("program's drive") << "prog.txt" << true << "prog.txt" << "prog.txt";
}

void tst_InverterDetection::simulatedDriveOfTheProgramOrTheDeveloper() {
    QFETCH(QString, program);
    QFETCH(bool, developer);
    TScene s;
    s.programDrive = program;
    s.developer = developer;
    s.detection.ChosenSerialDrive = QStringLiteral("ser.txt");
    s.detection.ChosenUsbDrive = QStringLiteral("usb.txt");
    QTEST(s.detection.SimulatedDriveName(false), "serial");
    QTEST(s.detection.SimulatedDriveName(true), "usb");
}

void tst_InverterDetection::listingFollowsRegionsAndFilter_data() {
    QTest::addColumn<bool>("eu");
    QTest::addColumn<bool>("showAll");
    QTest::addColumn<QStringList>("visible");
    // eu.idf (KT52, eu), us.idf (KT52, us), global.idf (MQ52, global),
    // none.idf (KT52, no region).
    QTest::newRow("eu on, all models") << true << true
                                       << QStringList{"eu", "none", "global"};
    QTest::newRow("eu off, all models") << false << true << QStringList{"none", "global"};
    QTest::newRow("up-to-date models only") << true << false << QStringList{"global"};
}

void tst_InverterDetection::listingFollowsRegionsAndFilter() {
    QFETCH(bool, eu);
    QFETCH(bool, showAll);
    QFETCH(QStringList, visible);
    TScene s;
    s.Write(QStringLiteral("eu.idf"), SerialDefinition(QStringLiteral("eu")));
    s.Write(QStringLiteral("us.idf"), SerialDefinition(QStringLiteral("us")));
    s.Write(QStringLiteral("global.idf"), UsbDefinition());
    QStringList noRegion = SerialDefinition();
    noRegion.removeAt(2);
    s.Write(QStringLiteral("none.idf"), noRegion);
    qvtest::WriteFile(s.dir, QStringLiteral("notes.txt"), "not a definition");
    s.detection.ShowAll = showAll;
    TRegionChoice regions;
    regions.EU = eu;
    s.detection.ListDefinitionFiles(regions);
    QStringList shown;
    for (const RInvListRowData& row : s.detection.Rows())
        if (!row.Hidden)
            shown << s.detection.Entries().at(size_t(row.Entry))->BaseName();
    QCOMPARE(shown, visible);
    for (const auto& e : s.detection.Entries())
        QVERIFY(e->CheckPassed);
}

void tst_InverterDetection::serialDriveFoundOnOnePortOfTwo() {
    TScene s;
    s.Write(QStringLiteral("KT52-test.idf"), SerialDefinition());
    s.WriteDump(QStringLiteral("drive.txt"), SerialDump);
    QVERIFY(s.StartDrive(DrivePort));
    QVERIFY(s.StartDrive(SilentPort, {QStringLiteral("--fault"), QStringLiteral("silent")}));
    s.scanPorts = {DrivePort, SilentPort};
    s.detection.ListDefinitionFiles({});
    s.detection.ScanRequest = s.scanner->RequestScan();
    s.modified = true;

    QVERIFY(s.detection.StartDetection(false, false, true));
    QVERIFY(QTest::qWaitFor([&s] { return s.Finished(); }, 60000));

    QCOMPARE(s.Detected(), QStringList{QStringLiteral("Serial Com 21 (Local Computer): KT52-007 (400 V)")});
    QVERIFY2(s.status.join('\n').contains(QStringLiteral("Nothing detected on Serial Com 22 (Local Computer)")),
             qPrintable(s.status.join('\n')));
    QCOMPARE(s.AuxiliaryInverters(), 0); // the probes are gone with the run
    QVERIFY(s.modified);                 // the project's flag is as it was

    int row = -1;
    for (int i = 0; i < int(s.detection.Rows().size()); ++i)
        if (s.detection.Rows()[size_t(i)].Detected())
            row = i;
    TInverter* inv = s.detection.AddSelectedInverter(row, -1);
    QVERIFY(inv);
    QVERIFY(!inv->Auxiliary);
    QCOMPARE(inv->ComPortParam->GetAS().Value, DrivePort);
    QCOMPARE(inv->Roles.Label->GetPrimaryAS().Value, 2);
    QVERIFY(s.status.contains(QStringLiteral("Inverter %1 added to project").arg(inv->Name())));
    QVERIFY(s.status.filter(QStringLiteral("already in the project")).isEmpty());
    // Added again (as "Detect && add all" adds every detected drive): the
    // status line names the inverter the project already has there.
    TInverter* again = s.detection.AddSelectedInverter(row, -1);
    QVERIFY(again && again != inv);
    const QString said = QStringLiteral("%1: already in the project on %2 as %3")
                             .arg(again->Name(), again->GetConnectionText(), inv->Name());
    QVERIFY2(s.status.contains(said), qPrintable(s.status.join('\n')));
}

// The first port goes away after the scan found it: its first probe does
// not open it, which cancels the other probe of the pass; the run goes on
// and finds the drive on the second port.
void tst_InverterDetection::portThatDoesNotOpenEndsItsPass() {
    TScene s;
    s.Write(QStringLiteral("KT52-a.idf"), SerialDefinition());
    s.Write(QStringLiteral("KT52-b.idf"), SerialDefinition());
    s.WriteDump(QStringLiteral("drive.txt"), SerialDump);
    QProcess* gone = s.StartDrive(GonePort);
    QVERIFY(gone);
    QVERIFY(s.StartDrive(DrivePort));
    s.scanPorts = {GonePort, DrivePort};
    s.detection.ListDefinitionFiles({});
    s.detection.ScanRequest = s.scanner->RequestScan();
    QVERIFY(QTest::qWaitFor([&s] { return s.detection.SerialScanDone(); }, 10000));
    QCOMPARE(s.detection.SerialPorts(), (QList<int>{GonePort, DrivePort}));
    s.StopTool(*gone);
    // The device node goes with the device. (The pty's own number would
    // soon be reused by a drive of another test running beside this one.)
    TSettings store;
    QVERIFY(TSerialPortMap(store).Assign(GonePort, s.dir.filePath(QStringLiteral("gone-tty"))));

    QVERIFY(s.detection.StartDetection(false, false, true));
    QVERIFY(QTest::qWaitFor([&s] { return s.Finished(); }, 60000));

    const QString failed = QStringLiteral("Com port \"COM%1\" failed to open, therefor cancel autodetection").arg(GonePort);
    QCOMPARE(s.status.count(failed), 1);
    QVERIFY(s.status.contains(QStringLiteral("Nothing detected on Serial Com %1 (Local Computer)").arg(GonePort)));
    QCOMPARE(s.Detected(), (QStringList{QStringLiteral("Serial Com 21 (Local Computer): KT52-007 (400 V)"),
                                        QStringLiteral("Serial Com 21 (Local Computer): KT52-007 (400 V)")}));
    QCOMPARE(s.AuxiliaryInverters(), 0);
}

void tst_InverterDetection::twoSlavesOverTheDriverService() {
    TScene s;
    s.Write(QStringLiteral("MQ52-test.idf"), UsbDefinition());
    QVERIFY(s.ConnectUsb(UsbDump));
    s.detection.ListDefinitionFiles({});

    QSignalSpy closeWithOk(&s.detection, &TInverterDetection::CloseWithOk);
    QVERIFY(s.detection.StartDetection(true, true, false));
    // "Add all" adds every drive found after the run, then the list closes.
    QVERIFY(QTest::qWaitFor([&s] { return s.collection.UserInverters().size() == 4; }, 60000));
    QCOMPARE(closeWithOk.count(), 1);

    QCOMPARE(s.Detected(), (QStringList{QStringLiteral("USB adr 1 (Local Computer): MQ52-A (200 V)"),
                                        QStringLiteral("USB adr 2 (Local Computer): MQ52-B (400 V)"),
                                        QStringLiteral("USB adr 2 (Local Computer): MQ52-B2 (400 V)"),
                                        QStringLiteral("USB adr 2 (Local Computer): MQ52-B3 (400 V)")}));
    QStringList added;
    for (TInverter* inv : s.collection.UserInverters())
        added << QStringLiteral("%1 %2").arg(inv->ModbusAdrParam->GetAS().Value).arg(inv->Roles.Label->GetPrimaryAS().Value);
    QCOMPARE(added, (QStringList{"1 1", "2 2", "2 3", "2 4"}));
    QCOMPARE(s.AuxiliaryInverters(), 0);
}

void tst_InverterDetection::passWithoutMatchingDefinitionEndsAtOnce() {
    // Only serial definitions, but a USB run over two addresses: no pass has
    // anything to read, so the run ends without waiting for any drive.
    TScene s;
    s.Write(QStringLiteral("KT52-test.idf"), SerialDefinition());
    QVERIFY(s.ConnectUsb(UsbDump));
    QVERIFY(QTest::qWaitFor([&s] { return s.comm->Manager()->ServiceLink()->DetectedModbAdrs.size() == 2; }, 10000));
    s.detection.ListDefinitionFiles({});

    QVERIFY(s.detection.StartDetection(false, true, false));
    qvtest::RunDeferredCalls(s.rigServices); // the run's steps, without any wait for a drive
    QVERIFY(s.Finished());
    QVERIFY(s.Detected().isEmpty());
    QCOMPARE(s.AuxiliaryInverters(), 0);
}

void tst_InverterDetection::usbWithoutServiceDoesNotStart() {
    TScene s;
    s.Write(QStringLiteral("MQ52-test.idf"), UsbDefinition());
    s.detection.ListDefinitionFiles({});
    qvtest::TScriptedPrompt prompt(s.rigServices);
    prompt.Expect(qvtest::EAsk::MessageBox, QStringLiteral("\"Quorvel_Services\" not working"), IDOK);
    QVERIFY(!s.detection.StartDetection(false, true, true));
    QVERIFY(!s.detection.Running());
    QVERIFY(prompt.Verify());
    QVERIFY(prompt.Asked.first().Text.startsWith(QStringLiteral("\"Quorvel_Services\" not working")));
}

// The system lists no drive of the maker (the driver-service simulator
// stands for it, as in the demo), yet the project's USB drives answer
// through the service: a detection on USB alone asks the service which
// addresses it reaches and finds the drives there.
void tst_InverterDetection::usbAloneAsksTheServiceWhenTheSystemListsNoDrive() {
    TScene s;
    s.usbPresent = false;
    s.Write(QStringLiteral("MQ52-test.idf"), UsbDefinition());
    QVERIFY(s.ConnectUsb(UsbDump, false));
    s.detection.ListDefinitionFiles({});
    QVERIFY(s.detection.StartDetection(false, true, false));
    QVERIFY(QTest::qWaitFor([&s] { return s.Finished(); }, 60000));
    QCOMPARE(s.Detected(), (QStringList{QStringLiteral("USB adr 1 (Local Computer): MQ52-A (200 V)"),
                                        QStringLiteral("USB adr 2 (Local Computer): MQ52-B (400 V)"),
                                        QStringLiteral("USB adr 2 (Local Computer): MQ52-B2 (400 V)"),
                                        QStringLiteral("USB adr 2 (Local Computer): MQ52-B3 (400 V)")}));
}

void tst_InverterDetection::unknownLabelIsReported() {
    TScene s;
    s.Write(QStringLiteral("MQ52-test.idf"), UsbDefinition());
    QVERIFY(s.ConnectUsb("slave 7\nreg 1000 0061\nreg 1001 0000\nreg 1002 0009\n"
                         "reg 1003 0000\nreg 1004 0000\n"));
    s.detection.ListDefinitionFiles({});
    QVERIFY(s.detection.StartDetection(false, true, false));
    QVERIFY(QTest::qWaitFor([&s] { return s.Finished(); }, 30000));
    QVERIFY(s.Detected().isEmpty());
    QCOMPARE(s.detection.LastUnknownValue, QStringLiteral("9"));
    QVERIFY(s.status.contains(QStringLiteral(
        "Unknown inverter detected. Please open Tools/settings, and check selected regions. \"9\"")));
}

void tst_InverterDetection::runWhoseWaitTimesOutEndsCleanly_data() {
    QTest::addColumn<bool>("byItself"); // the owner's housekeeping ticks the end watch, else checks by hand
    QTest::newRow("checked by hand") << false;
    QTest::newRow("end watch") << true;
}

void tst_InverterDetection::runWhoseWaitTimesOutEndsCleanly() {
    QFETCH(bool, byItself);
    TScene s;
    s.ticksDetection = byItself;
    s.Write(QStringLiteral("KT52-test.idf"), SerialDefinition());
    s.WriteDump(QStringLiteral("drive.txt"), SerialDump);
    QVERIFY(s.StartDrive(SilentPort, {QStringLiteral("--fault"), QStringLiteral("silent")}));
    s.scanPorts = {SilentPort};
    s.detection.ListDefinitionFiles({});
    s.detection.ScanRequest = s.scanner->RequestScan();
    QVERIFY(s.detection.StartDetection(false, false, true));
    auto probing = [&s] {
        for (const auto& job : s.manager.Jobs())
            if (job->Kind == estADetect && job->Step == SWaitProbe)
                return true;
        return false;
    };
    QVERIFY(QTest::qWaitFor(probing, 20000));
    s.procedureClock.Advance(TSHolder::DefaultWaitMs + 1);
    s.manager.CheckTimeouts();
    QVERIFY(s.status.last().contains(QStringLiteral("timed out")));
    QVERIFY(!s.detection.Running());
    QVERIFY(s.detection.EndWatchActive());
    if (byItself) {
        // No window ticks: the owner's housekeeping puts the detection back
        // to idle.
        QTRY_VERIFY(!s.detection.ProgressShown);
    } else {
        s.detection.CheckEnded();
        QVERIFY(s.detection.ProgressShown); // a normal end would still come
        s.detection.CheckEnded();
        QVERIFY(!s.detection.ProgressShown);
    }
    QCOMPARE(s.AuxiliaryInverters(), 0);
    QVERIFY(!s.detection.EndWatchActive());
}

// A batch script's detection: the script goes on once the run has ended
// with the drive found; a run the user stops ends the script there.
void tst_InverterDetection::scriptWaitsForTheRun_data() {
    QTest::addColumn<bool>("drive"); // a drive on the port, else a silent one
    QTest::addColumn<bool>("stop");
    QTest::newRow("run ends") << true << false;
    QTest::newRow("run stopped by the user") << false << true;
}

void tst_InverterDetection::scriptWaitsForTheRun() {
    QFETCH(bool, drive);
    QFETCH(bool, stop);
    TScene s;
    s.Write(QStringLiteral("KT52-test.idf"), SerialDefinition());
    s.WriteDump(QStringLiteral("drive.txt"), SerialDump);
    QVERIFY(s.StartDrive(DrivePort,
                         drive ? QStringList() : QStringList{QStringLiteral("--fault"), QStringLiteral("silent")}));
    s.scanPorts = {DrivePort};
    qvtest::TTestScriptOwner scriptOwner;
    TBatchScript script(s.manager, scriptOwner);
    // The session's script, as the operation context asks for its steps.
    s.owner.script = &script;
    const auto forget = qScopeGuard([&s] { s.owner.script = nullptr; });
    QObject::connect(&s.rigServices, &TMainServices::abortBatchScriptRequested, &script,
                     [&script] { script.Abort(); });
    // What the session does for the script at its show and its detect: the
    // list is made, and the run's end moves the script on.
    QObject::connect(&s.detection, &TInverterDetection::RunEnded, &script,
                     [&script](bool finished) { script.DetectionEnded(finished); });
    scriptOwner.showAddInverter = [&s, &script](QString&) {
        s.detection.PrepareShow();
        s.detection.ListDefinitionFiles({});
        script.AddInverterShown();
        return true;
    };
    scriptOwner.detectInverters = [&s](QString& error) {
        if (s.detection.StartDetection(false, false, true))
            return true;
        error = s.detection.StartRefusal;
        return false;
    };
    QStringList after{QStringLiteral("(not reached)")}; // the rows found when the script went on
    scriptOwner.newProject = [&s, &after] { after = s.Detected(); };
    QVERIFY(script.Start({QStringLiteral("addinvwnd_show();"), QStringLiteral("addinvwnd_detect();"),
                          QStringLiteral("newprj();")}));
    if (stop) {
        QVERIFY(QTest::qWaitFor([&s] { return s.manager.FindAtStep(SWaitProbe); }, 20000));
        s.detection.StopDetection();
    }
    QVERIFY(QTest::qWaitFor([&script] { return !script.Running(); }, 60000));
    QVERIFY(s.status.contains(GetMLText(mlScriptEnd)));
    QVERIFY2(!s.status.join('\n').contains(QStringLiteral("Script error")), qPrintable(s.status.join('\n')));
    QCOMPARE(after, QStringList{stop ? QStringLiteral("(not reached)")
                                     : QStringLiteral("Serial Com 21 (Local Computer): KT52-007 (400 V)")});
}

QTEST_MAIN(tst_InverterDetection)
#include "tst_InverterDetection.moc"
