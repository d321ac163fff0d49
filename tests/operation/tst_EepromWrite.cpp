// The EEPROM options of a class-26 drive against the driver-service
// simulator: the five register writes in their order with their values (the
// simulator logs each), a refused unlock write that ends the sequence, the
// options the service flags offer (none while the unlock value is unset),
// the unlock value read from the machine-wide file, and Execute restarting.

#include "support/DriveRig.h"

#include "comm/DriverServiceLink.h"
#include "common/ConfigFile.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "comm/InvCommDriver.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "operation/EepromWrite.h"
#include "shell/CommServices.h"
#include "comm/CommManager.h"
#include "support/OwnContexts.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr quint16 Unlock = 0x5A3C;

QStringList Definition() {
    return {QStringLiteral("EEPROM option test drive"), QStringLiteral("CRC=$00000000"), QString(),
            QStringLiteral("[inverter]"), QStringLiteral("class=MV52"), QStringLiteral("region=eu"),
            QString(), QStringLiteral("[parameter]"), QStringLiteral("identifier=b012"),
            QStringLiteral("name=en \"Overload\""), QStringLiteral("address=$0010"),
            QStringLiteral("size=2"), QStringLiteral("rangelow=0"), QStringLiteral("rangehigh=65535")};
}

// The option registers as the frames carry them (the documented number
// minus one). The drive takes only its own unlock value: the program's when
// asked, another one (the write of the program's is refused) otherwise.
QByteArray Dump(bool refuseUnlock) {
    QByteArray dump = "# EEPROM option registers\nslave 1\nreg 0010 0064\n";
    for (const char* addr : {"145E", "14AD", "14AE", "14AF", "14B0"})
        dump += QByteArray("reg ") + addr + " 0000\neeprom " + addr + "\n";
    dump += refuseUnlock ? "unlock 14AE 1234\n" : "unlock 14AE 5A3C\n";
    return dump;
}

} // namespace

class TestEepromWrite : public QObject {
    Q_OBJECT

private slots:
    void writesInOrder_data();
    void writesInOrder();
    void offeredOptions_data();
    void offeredOptions();
    void unlockValueFromTheMachineFile_data();
    void unlockValueFromTheMachineFile();
    void executeRestartsAndNeedsBinding();
    void refusedUnlockSaysWhatWasRefused();

private:
    // The simulator's log lines of EEPROM writes, in order.
    static QStringList EepromWrites(QProcess& sim) {
        QStringList writes;
        const QString log = QString::fromUtf8(sim.readAllStandardError());
        for (const QString& line : log.split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("eeprom write")))
                writes << line.section(QLatin1String("eeprom write "), 1).trimmed();
        return writes;
    }
};

void TestEepromWrite::writesInOrder_data() {
    QTest::addColumn<bool>("refuseUnlock");
    QTest::addColumn<int>("option");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<bool>("applied");
    QTest::newRow("150 %") << false << 2
                           << QStringList{"145e 1", "14ad 255", "14ae 23100", "14b0 1", "14af 1500"}
                           << true;
    QTest::newRow("120 %") << false << 1
                           << QStringList{"145e 1", "14ad 255", "14ae 23100", "14b0 1", "14af 1200"}
                           << true;
    // The third write is refused: nothing follows it.
    QTest::newRow("unlock refused") << true << 2 << QStringList{"145e 1", "14ad 255"} << false;
}

void TestEepromWrite::writesInOrder() {
    QFETCH(bool, refuseUnlock);
    QFETCH(int, option);
    QFETCH(QStringList, writes);
    QFETCH(bool, applied);

    qvtest::TDriveRig rig;
    rig.WriteDefinition(QStringLiteral("mv52.idf"), Definition());
    rig.WriteDump(QStringLiteral("mv52.qvdump"), Dump(refuseUnlock));
    QVERIFY(rig.StartServiceSim());
    rig.StartComm();
    rig.ConnectServiceSim();
    TInverter* inv = rig.AddInverter(QStringLiteral("Mv52"));
    QVERIFY(inv);
    TDriverServiceLink* link = rig.comm->Manager()->ServiceLink();
    QTRY_VERIFY_WITH_TIMEOUT(link->LinkState == TDriverServiceLink::lsRegistered, 10000);

    TEepromWrite eeprom(rig.rigServices, &rig.context);
    eeprom.SetUnlockValue(Unlock);
    QVERIFY(eeprom.Bind(inv));
    QCOMPARE(eeprom.SlaveAddress(), 1);
    QSignalSpy appliedSpy(&eeprom, &TEepromWrite::Applied);
    QVERIFY(eeprom.Execute(option));
    QTRY_COMPARE_WITH_TIMEOUT(eeprom.Step(), TEepromWrite::StepIdle, 15000);
    QCOMPARE(appliedSpy.count(), applied ? 1 : 0);
    if (applied)
        QCOMPARE(appliedSpy.first().first().toString(),
                 GetMLText(option == 1 ? mlEEPR120 : mlEEPR150));
    // The simulator's log has had time: the step went idle after its answer.
    QTest::qWait(50);
    QCOMPARE(EepromWrites(*rig.serviceSim), writes);
    // The turns that follow write nothing more.
    QTest::qWait(300);
    QCOMPARE(EepromWrites(*rig.serviceSim), QStringList());
    QCOMPARE(eeprom.Step(), TEepromWrite::StepIdle);
}

void TestEepromWrite::offeredOptions_data() {
    QTest::addColumn<bool>("unlockSet");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QList<int>>("offered");
    QTest::newRow("both") << true << 6 << QList<int>{1, 2};
    QTest::newRow("only 150 %") << true << 4 << QList<int>{2};
    QTest::newRow("only 120 %") << true << 2 << QList<int>{1};
    QTest::newRow("no flag") << true << 1 << QList<int>{};
    QTest::newRow("unlock value unset") << false << 6 << QList<int>{};
}

void TestEepromWrite::offeredOptions() {
    QFETCH(bool, unlockSet);
    QFETCH(int, flags);
    QFETCH(QList<int>, offered);
    TMainServices services;
    TEepromWrite eeprom(services, nullptr);
    if (unlockSet)
        eeprom.SetUnlockValue(Unlock);
    QList<int> values;
    for (const TEepromWrite::ROption& o : eeprom.OfferedOptions(flags))
        values << o.ItemValue;
    QCOMPARE(values, offered);
}

void TestEepromWrite::unlockValueFromTheMachineFile_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("value"); // -1: unset
    QTest::newRow("decimal") << QByteArray("[settings]\nEepromOptionUnlock=23100\n") << 23100;
    QTest::newRow("hexadecimal") << QByteArray("[settings]\nEepromOptionUnlock=0x5A3C\n") << 0x5A3C;
    QTest::newRow("missing") << QByteArray("[settings]\ncbLogEvents=1\n") << -1;
    QTest::newRow("empty") << QByteArray("[settings]\nEepromOptionUnlock=\n") << -1;
    QTest::newRow("too big") << QByteArray("[settings]\nEepromOptionUnlock=65536\n") << -1;
    QTest::newRow("not a number") << QByteArray("[settings]\nEepromOptionUnlock=abc\n") << -1;
}

void TestEepromWrite::unlockValueFromTheMachineFile() {
    QFETCH(QByteArray, file);
    QFETCH(int, value);
    const std::optional<quint16> read =
        TEepromWrite::UnlockValueFrom(TConfigFile::Parse(file, QStringLiteral("qvcommoncfg.ini")));
    QCOMPARE(read.has_value(), value >= 0);
    if (value >= 0)
        QCOMPARE(int(*read), value);
}

void TestEepromWrite::executeRestartsAndNeedsBinding() {
    TMainServices services;
    TEepromWrite eeprom(services, nullptr);
    eeprom.SetUnlockValue(Unlock);
    // Unbound: nothing starts.
    QVERIFY(!eeprom.Execute(2));
    QCOMPARE(eeprom.Step(), TEepromWrite::StepIdle);

    qvtest::TOwnInverterContext otherContext;
    TInverter other(QStringLiteral("Other"), false, nullptr, otherContext);
    QVERIFY(!eeprom.Bind(&other)); // not of class 26
    QCOMPARE(eeprom.SlaveAddress(), -1);
    QVERIFY(!eeprom.Execute(1));

    qvtest::TOwnInverterContext invContext;
    TInverter inv(QStringLiteral("Mv52"), false, nullptr, invContext);
    inv.SetInvClass(eicMV52);
    QVERIFY(eeprom.Bind(&inv));
    QVERIFY(!eeprom.Execute(3)); // no such option
    QVERIFY(eeprom.Execute(2));
    eeprom.AltCommTick();
    QCOMPARE(eeprom.Step(), 10);
    // Execute again: back to the first register.
    QVERIFY(eeprom.Execute(1));
    QCOMPARE(eeprom.Step(), TEepromWrite::StepRequested);
    QCOMPARE(eeprom.TargetValue(), 1200);
    // Without the unlock value nothing starts.
    eeprom.SetUnlockValue(std::nullopt);
    QVERIFY(!eeprom.Execute(2));
}

// The drive refuses the unlock value (exception 22h) after a parameter
// request: the refusal names the option and the register written and the
// drive's answer, not the parameter read before; it says nothing of going
// on, and the inverter's communication error is that refusal, not a
// missing answer.
void TestEepromWrite::refusedUnlockSaysWhatWasRefused() {
    qvtest::TDriveRig rig;
    QStringList status;
    QObject listener;
    connect(&rig.rigServices, &TMainServices::statusLine, &listener,
            [&status](const QString& t) { status << t; });
    rig.WriteDefinition(QStringLiteral("mv52.idf"), Definition());
    rig.WriteDump(QStringLiteral("mv52.qvdump"), Dump(true));
    QVERIFY(rig.StartServiceSim());
    rig.StartComm();
    rig.ConnectServiceSim();
    TInverter* inv = rig.AddInverter(QStringLiteral("Mv52"));
    QVERIFY(inv);
    TDriverServiceLink* link = rig.comm->Manager()->ServiceLink();
    QTRY_VERIFY_WITH_TIMEOUT(link->LinkState == TDriverServiceLink::lsRegistered, 10000);
    // The driver's last parameter request was the parameter's.
    inv->BoundCommDriver->SetRequestParam(inv->Params.FindByIdentifier(QStringLiteral("b012")),
                                          QStringLiteral("b012"), QStringLiteral("100"));

    TEepromWrite eeprom(rig.rigServices, &rig.context);
    eeprom.SetUnlockValue(Unlock);
    QVERIFY(eeprom.Bind(inv));
    QVERIFY(eeprom.Execute(2));
    QTRY_COMPARE_WITH_TIMEOUT(eeprom.Step(), TEepromWrite::StepIdle, 15000);
    const QStringList refused = status.filter(QStringLiteral("refused"));
    QCOMPARE(refused.size(), 1);
    const QString text = refused.first();
    QVERIFY2(text.contains(GetMLText(mlEEPR150) + QStringLiteral(" - register 5295")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("code=$22")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("b012")), qPrintable(text));
    QVERIFY2(!text.contains(QString::number(Unlock)), qPrintable(text)); // the unlock value stays unsaid
    QVERIFY2(!text.contains(QStringLiteral("continues")), qPrintable(text));
    QVERIFY(status.contains(QStringLiteral("EEPROM Option - Kommunikations Fehler")));
    QTRY_COMPARE_WITH_TIMEOUT(inv->CommErrors().Text(2), text, 10000);
}

QTEST_MAIN(TestEepromWrite)
#include "tst_EepromWrite.moc"
