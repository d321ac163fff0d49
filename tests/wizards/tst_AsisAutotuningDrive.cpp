// The auto-tuning assistant end to end, once per class: a class-26 drive of
// the driver service simulator (the scheduler gives slot 5 its turns, A002
// and H001 go out as Modbus register writes, the progress register is
// polled, and the run source is written back while the drive refuses it with
// exception 34 three times), and a class-29 drive on the pty drive tool with
// its LED panel (H001 set through the panel's keys, RUN, the result pattern
// on the display, STOP, A002 written back). The control bar's buttons are the
// test's: On-line switches the inverter's mode, the run itself is the
// simulator's business.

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

namespace {

QStringList Definition() {
    QStringList lines{QStringLiteral("Auto-tuning drive for the assistant test."), QString(),
                      QStringLiteral("[inverter]"), QStringLiteral("class=MV52"),
                      QStringLiteral("region=eu")};
    const auto param = [&lines](const char* ident, int address, int high) {
        lines << QString() << QStringLiteral("[parameter]")
              << QStringLiteral("identifier=") + QLatin1String(ident)
              << QStringLiteral("name=en \"") + QLatin1String(ident) + QLatin1Char('"')
              << QStringLiteral("address=$%1").arg(address, 4, 16, QLatin1Char('0'))
              << QStringLiteral("size=2") << QStringLiteral("rangelow=0")
              << QStringLiteral("rangehigh=%1").arg(high);
    };
    param("A002", 0x1202, 5);
    param("H001", 0x1501, 2);
    return lines;
}

// Register addresses as the frames carry them (the definition's minus one),
// the progress register both ways, and A002's refusals after the drive was
// told to run.
QByteArray Dump() {
    return "# class-26 auto-tuning drive\n"
           "slave 1\n"
           "reg 1201 3\n"
           "reg 1500 0\n"
           "reg 6 2a\n"
           "reg 7 2a\n"
           "refuse 6 1201 22 3\n";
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

TAsisAutotuning::TContext TestBar(QStringList& bar) {
    TAsisAutotuning::TContext context;
    context.PressBar = [&bar](TInverter* i, int command) {
        bar << QString::number(command);
        if (command == ecbOnLine)
            i->SetOnLineMode(eolmOnLine, eolmOnLine);
    };
    return context;
}

} // namespace

class tst_AsisAutotuningDrive : public QObject {
    Q_OBJECT
private slots:
    void class26ThroughTheServiceSimulator();
    void class29ThroughTheLedPanel();
};

void tst_AsisAutotuningDrive::class26ThroughTheServiceSimulator() {
    qvtest::TDriveRig rig;
    qvtest::TScriptedPrompt prompt;
    prompt.Always(qvtest::EAsk::MessageBox, IDOK);
    rig.WriteDefinition(QStringLiteral("mv52.idf"), Definition());
    rig.WriteDump(QStringLiteral("mv52.qvdump"), Dump());
    QVERIFY(rig.StartServiceSim());
    rig.StartComm();
    rig.ConnectServiceSim();
    TInverter* inv = rig.AddInverter(QStringLiteral("Tuned"));
    QVERIFY(inv);
    QVERIFY(inv->BoundCommDriver && inv->BoundCommDriver->IsUsb());
    TDriverServiceLink* link = rig.comm->Manager()->ServiceLink();
    QTRY_COMPARE_WITH_TIMEOUT(link->LinkState, TDriverServiceLink::lsRegistered, 10000);

    QStringList bar;
    TAsisAutotuning assistant(TestBar(bar));
    QVERIFY(assistant.Bind(inv));
    assistant.SetMethod(2);
    assistant.Start();
    QTRY_COMPARE_WITH_TIMEOUT(assistant.Panel(), TAsisAutotuning::EPanel::Progress, 15000);
    // The progress register's value reaches the title.
    QTRY_VERIFY_WITH_TIMEOUT(assistant.ProgressTitle().endsWith(QStringLiteral(" (42)")), 15000);
    QVERIFY(!assistant.A002Changed());
    assistant.Observe(TAsisAutotuning::ObservedSuccess);
    QTRY_COMPARE_WITH_TIMEOUT(assistant.Panel(), TAsisAutotuning::EPanel::Result, 30000);
    QCOMPARE(assistant.Result(), 1);
    QCOMPARE(assistant.RestoreTries(), 4);
    QCOMPARE(bar, (QStringList{QString::number(ecbOnLine), QString::number(ecbRunFw)}));
    QVERIFY(prompt.Texts(qvtest::EAsk::MessageBox).isEmpty());

    // H001 holds the method: read back from the simulator.
    const auto h001 = qvtest::ServiceSimExchange(rig.servicePort, TModbusRtu::Read(1, 0x1501, 2));
    QVERIFY(h001);
    QCOMPARE(h001->size(), 2);
    QCOMPARE(int(quint8(h001->at(1))), 2);
    rig.StopComm();
}

void tst_AsisAutotuningDrive::class29ThroughTheLedPanel() {
    constexpr int ComNumber = 31;
    qvtest::TDriveRig rig;
    qvtest::TScriptedPrompt prompt;
    prompt.Always(qvtest::EAsk::MessageBox, IDOK);
    prompt.Always(qvtest::EAsk::MsgDefault, 0);
    rig.WriteDefinition(QStringLiteral("kt85d.idf"), SerialDefinition());
    rig.WriteDump(QStringLiteral("kt85d.dmp"), SerialDump());
    QProcess* drive = rig.StartDrive(ComNumber, {QStringLiteral("--panel")});
    QVERIFY(drive);
    rig.StartComm();
    TInverter* inv = rig.AddInverter(QStringLiteral("Panel"), ComNumber);
    QVERIFY(inv);
    QVERIFY(inv->BoundCommDriver && !inv->BoundCommDriver->IsUsb());

    QStringList bar;
    TAsisAutotuning assistant(TestBar(bar));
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
