// The auto-tuning assistant end to end, once per class: a class-26 drive of
// the driver service simulator (the scheduler gives slot 5 its turns, A002
// is read and written as its own register whether it is a one- or a
// two-byte parameter, H001 goes out as a Modbus register write, the progress
// register is polled, and the run source is written back while the drive
// refuses it with exception 34 three times after its run), and a class-29
// drive on the pty drive tool with its LED panel (H001 set through the
// panel's keys, RUN, the result pattern on the display, STOP, A002 written
// back). Closing the assistant before any run leaves the drive and the
// inverter's mode as they were. The control bar's buttons are the test's:
// On-line and Off-line switch the inverter's mode, Run Forward sets the
// simulated drive's run coil.

#include "comm/CommManager.h"
#include "comm/DriverServiceLink.h"
#include "comm/InvCommDriver.h"
#include "comm/ModbusRtu.h"
#include "drivemodel/OnLineMode.h"
#include "inverter/Inverter.h"
#include "operation/InvControlBar.h"
#include "shell/CommServices.h"
#include "wizards/AsisAutotuning.h"

#include "support/DriveRig.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include <QtTest>

#include <optional>

namespace {

QStringList Definition(int a002Size = 2) {
    QStringList lines{QStringLiteral("Auto-tuning drive for the assistant test."), QString(),
                      QStringLiteral("[inverter]"), QStringLiteral("class=MV52"),
                      QStringLiteral("region=eu")};
    const auto param = [&lines](const char* ident, int address, int high, int size = 2) {
        lines << QString() << QStringLiteral("[parameter]")
              << QStringLiteral("identifier=") + QLatin1String(ident)
              << QStringLiteral("name=en \"") + QLatin1String(ident) + QLatin1Char('"')
              << QStringLiteral("address=$%1").arg(address, 4, 16, QLatin1Char('0'))
              << QStringLiteral("size=%1").arg(size) << QStringLiteral("rangelow=0")
              << QStringLiteral("rangehigh=%1").arg(high);
    };
    param("A002", 0x1202, 5, a002Size);
    param("H001", 0x1501, 2);
    return lines;
}

// Register addresses as the frames carry them (the definition's minus one):
// A002 as a one-byte register (it refuses values above FFh) or a word, the
// register beside it, the progress register both ways, a motor whose run
// coil the test's Run Forward sets, and A002's refusals once the motor ran.
// `extra` adds lines for the slave.
QByteArray Dump(int a002Size = 2, int a002 = 3, const QByteArray& extra = {}) {
    return "# class-26 auto-tuning drive\n"
           "slave 1\n" +
           QByteArray(a002Size == 1 ? "byte" : "reg") + " 1201 " + QByteArray::number(a002, 16) +
           "\n"
           "reg 1202 77\n"
           "reg 1500 0\n"
           "reg 6 2a\n"
           "reg 7 2a\n"
           "coil 0 0\n"
           "coil 1 0\n"
           "reg 10 0\n"
           "motor 0 1 10\n"
           "refuse 6 1201 22 3\n" +
           extra;
}

// A register of the simulated drive read over a connection of its own.
std::optional<int> SimRegister(quint16 port, int address) {
    const auto bytes = qvtest::ServiceSimExchange(port, TModbusRtu::Read(1, address, 2));
    if (!bytes || bytes->size() != 2)
        return std::nullopt;
    return quint8(bytes->at(0)) << 8 | quint8(bytes->at(1));
}

QStringList SerialDefinition() {
    return {QStringLiteral("Auto-tuning LED-panel drive for the assistant test."),
            QString(),
            QStringLiteral("[inverter]"),
            QStringLiteral("class=KT85D"),
            QStringLiteral("region=eu"),
            QString(),
            QStringLiteral("[parameter]"),
            QStringLiteral("identifier=A002"),
            QStringLiteral("name=en \"A002\""),
            QStringLiteral("address=$0100"),
            QStringLiteral("size=2"),
            QStringLiteral("rangelow=0"),
            QStringLiteral("rangehigh=5"),
            QString(),
            QStringLiteral("[parameter]"),
            QStringLiteral("identifier=H001"),
            QStringLiteral("name=en \"H001\""),
            QStringLiteral("address=$0102"),
            QStringLiteral("size=2"),
            QStringLiteral("rangelow=0"),
            QStringLiteral("rangehigh=2")};
}

// A002 = 2 (the tool's run command on this class), H001 = 0, most
// significant byte first.
QByteArray SerialDump() { return "; class-29 auto-tuning drive\r\nAdr: $100\r\n00020000\r\n"; }

// The control bar as the test plays it; with a service port, Run Forward
// sets the simulated drive's run coil (coil 1 as a parameter gives it).
struct TTestBar final : TAsisAutotuningOwner {
    TTestBar(QStringList& pressed, quint16 port = 0) : bar(pressed), servicePort(port) {}
    void PressBar(TInverter* i, int command) override {
        bar << QString::number(command);
        if (command == ecbOnLine)
            i->SetOnLineMode(eolmOnLine, eolmOnLine);
        if (command == ecbOffLine)
            i->SetOnLineMode(eolmOffLine, eolmOffLine);
        if (command == ecbRunFw && servicePort)
            QVERIFY(qvtest::ServiceSimExchange(servicePort, TModbusRtu::WriteCoil(1, 1, 1)));
    }
    QStringList& bar;
    quint16 servicePort;
};

// The rig with the class-26 drive of the service simulator, registered.
struct TServiceScene {
    qvtest::TDriveRig rig;
    qvtest::TScriptedPrompt prompt{rig.rigServices};
    TInverter* inv = nullptr;

    bool Start(int a002Size, const QByteArray& dump) {
        prompt.Always(qvtest::EAsk::MessageBox, IDOK);
        rig.WriteDefinition(QStringLiteral("mv52.idf"), Definition(a002Size));
        rig.WriteDump(QStringLiteral("mv52.qvdump"), dump);
        if (!rig.StartServiceSim())
            return false;
        rig.StartComm();
        // A project is open: closing the assistant gives its slot up.
        rig.context.projectOpen = true;
        rig.ConnectServiceSim();
        inv = rig.AddInverter(QStringLiteral("Tuned"));
        if (!inv || !inv->BoundCommDriver || !inv->BoundCommDriver->IsUsb())
            return false;
        return rig.ServiceLinkRegistered();
    }
};

} // namespace

class tst_AsisAutotuningDrive : public QObject {
    Q_OBJECT
private slots:
    void class26ThroughTheServiceSimulator_data();
    void class26ThroughTheServiceSimulator();
    void closedBeforeARun_data();
    void closedBeforeARun();
    void class29ThroughTheLedPanel();
};

// A002 of one byte or two, already the tool's run source or changed for the
// run and written back afterwards: the start goes through the A002 read to
// the run, and only A002's own register is read and written.
void tst_AsisAutotuningDrive::class26ThroughTheServiceSimulator_data() {
    QTest::addColumn<int>("a002Size");
    QTest::addColumn<int>("a002");
    QTest::addColumn<bool>("changed");
    QTest::newRow("two bytes, the tool's run source") << 2 << 3 << false;
    QTest::newRow("one byte, the tool's run source") << 1 << 3 << false;
    QTest::newRow("two bytes, changed for the run") << 2 << 1 << true;
    QTest::newRow("one byte, changed for the run") << 1 << 1 << true;
}

void tst_AsisAutotuningDrive::class26ThroughTheServiceSimulator() {
    QFETCH(int, a002Size);
    QFETCH(int, a002);
    QFETCH(bool, changed);
    TServiceScene scene;
    QVERIFY(scene.Start(a002Size, Dump(a002Size, a002)));
    const quint16 port = scene.rig.servicePort;

    QStringList bar;
    TTestBar testBar(bar, port);
    TAsisAutotuning assistant(scene.rig.rigServices, &scene.rig.context, {&testBar});
    QVERIFY(assistant.Bind(scene.inv));
    assistant.SetMethod(2);
    assistant.Start();
    QTRY_COMPARE_WITH_TIMEOUT(assistant.Panel(), TAsisAutotuning::EPanel::Progress, 15000);
    // The progress register's value reaches the title.
    QTRY_VERIFY_WITH_TIMEOUT(assistant.ProgressTitle().endsWith(QStringLiteral(" (42)")), 15000);
    QCOMPARE(assistant.A002Changed(), changed);
    QCOMPARE(assistant.SavedA002(), a002);
    // The drive runs with the tool's run source.
    QCOMPARE(SimRegister(port, 0x1202), std::optional<int>(3));
    assistant.Observe(TAsisAutotuning::ObservedSuccess);
    QTRY_COMPARE_WITH_TIMEOUT(assistant.Panel(), TAsisAutotuning::EPanel::Result, 30000);
    QCOMPARE(assistant.Result(), 1);
    QVERIFY(!assistant.A002Changed());
    QCOMPARE(assistant.RestoreTries(), 4);
    QCOMPARE(bar, (QStringList{QString::number(ecbOnLine), QString::number(ecbRunFw)}));
    QCOMPARE(scene.prompt.Texts(qvtest::EAsk::MessageBox), QStringList());

    // A002 holds the user's value again, the register beside it is as it
    // was, and H001 holds the method: read back from the simulator.
    QCOMPARE(SimRegister(port, 0x1202), std::optional<int>(a002));
    QCOMPARE(SimRegister(port, 0x1203), std::optional<int>(0x77));
    QCOMPARE(SimRegister(port, 0x1501), std::optional<int>(2));
    scene.rig.StopComm();
}

// Closed before any run: never started, or started on a drive that refuses
// to give its A002. Nothing is stopped, and the inverter's mode is what it
// was before (an inverter that Start took on-line goes off-line again).
void tst_AsisAutotuningDrive::closedBeforeARun_data() {
    QTest::addColumn<bool>("onLine");
    QTest::addColumn<bool>("start");
    QTest::addColumn<QStringList>("bar");
    const QString onLine = QString::number(ecbOnLine), offLine = QString::number(ecbOffLine);
    QTest::newRow("never started, on-line") << true << false << QStringList();
    QTest::newRow("never started, off-line") << false << false << QStringList();
    QTest::newRow("A002 unreadable, was on-line") << true << true << QStringList();
    QTest::newRow("A002 unreadable, was off-line") << false << true << QStringList{onLine, offLine};
}

void tst_AsisAutotuningDrive::closedBeforeARun() {
    QFETCH(bool, onLine);
    QFETCH(bool, start);
    QFETCH(QStringList, bar);
    TServiceScene scene;
    // The drive refuses every read of A002's register.
    QVERIFY(scene.Start(1, Dump(1, 1, "error 3 1201 2\n")));
    TInverter* inv = scene.inv;
    const int mode = onLine ? eolmOnLine : eolmOffLine;
    inv->SetOnLineMode(quint8(mode), quint8(mode));

    QStringList pressed;
    TTestBar testBar(pressed, scene.rig.servicePort);
    TAsisAutotuning assistant(scene.rig.rigServices, &scene.rig.context, {&testBar});
    QVERIFY(assistant.Bind(inv));
    if (start) {
        assistant.Start();
        // The refused read is told once; the assistant stays before its
        // first step.
        QTRY_COMPARE_WITH_TIMEOUT(scene.prompt.Texts(qvtest::EAsk::MessageBox).filter(QStringLiteral("Autotuning")),
                                  QStringList{QStringLiteral("Autotuning - Comm error - A002")}, 15000);
        QVERIFY(assistant.Running());
        QCOMPARE(assistant.Step(), 0);
    }
    assistant.Close();
    qvtest::RunDeferredCalls(scene.rig.rigServices);
    QVERIFY(!inv->AltClients().FindAltCommData(eacAsisAutotuning));
    QCOMPARE(pressed, bar);
    QCOMPARE(int(inv->ReqOnLineMode()), mode);
    QCOMPARE(int(inv->OnLineModeValue()), mode);
    // The drive never ran.
    QCOMPARE(SimRegister(scene.rig.servicePort, 0x11), std::optional<int>(0));
    scene.rig.StopComm();
}

void tst_AsisAutotuningDrive::class29ThroughTheLedPanel() {
    constexpr int ComNumber = 31;
    qvtest::TDriveRig rig;
    qvtest::TScriptedPrompt prompt(rig.rigServices);
    prompt.Always(qvtest::EAsk::MessageBox, IDOK);
    prompt.Always(qvtest::EAsk::MsgDefault, 0);
    rig.WriteDefinition(QStringLiteral("kt85d.idf"), SerialDefinition());
    rig.WriteDump(QStringLiteral("kt85d.dmp"), SerialDump());
    // The panel walk counts its display reads and waits 2 s for a blink: the
    // drive answers at the line's pace, as a real line does, not as fast as
    // a pseudo-terminal on a busy machine.
    QProcess* drive = rig.StartDrive(ComNumber, {QStringLiteral("--panel"), QStringLiteral("--pace")});
    QVERIFY(drive);
    rig.StartComm();
    TInverter* inv = rig.AddInverter(QStringLiteral("Panel"), ComNumber);
    QVERIFY(inv);
    QVERIFY(inv->BoundCommDriver && !inv->BoundCommDriver->IsUsb());

    QStringList bar;
    TTestBar testBar(bar);
    TAsisAutotuning assistant(rig.rigServices, &rig.context, {&testBar});
    QVERIFY(assistant.Bind(inv));
    assistant.Start();
    QTRY_COMPARE_WITH_TIMEOUT(assistant.Panel(), TAsisAutotuning::EPanel::Result, 90000);
    QCOMPARE(assistant.Result(), 1);
    QVERIFY(!assistant.A002Changed());
    QCOMPARE(assistant.RestoreTries(), 1);
    QVERIFY(assistant.H002Hint().isEmpty() == false);
    QVERIFY(prompt.Texts(qvtest::EAsk::MessageBox).isEmpty());
    const QString log = QString::fromLatin1(drive->readAllStandardError());
    QVERIFY2(log.contains(QStringLiteral("panel: stored H001 = 1")), qPrintable(log.right(2000)));
    QVERIFY(log.contains(QStringLiteral("panel: auto-tuning with H001 = 1 finished")));
    QVERIFY(log.contains(QStringLiteral("panel: auto-tuning result acknowledged")));
    rig.StopComm();
}

QTEST_MAIN(tst_AsisAutotuningDrive)
#include "tst_AsisAutotuningDrive.moc"
