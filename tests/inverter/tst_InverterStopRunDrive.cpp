// Run, stop and store end to end: the commands go through the scheduler, the
// serial driver and a real port to the pty drive tool, and what the drive
// tool then reports is read back over the same line.

#include "support/DriveRig.h"

#include "comm/CommManager.h"
#include "common/MLConst.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "platform/SerialPortMap.h"
#include "shell/CommServices.h"
#include "common/MainServices.h"
#include "common/PrivateMessages.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int ComNumber = 12;
// The drive tool starts its motor on this key code.
constexpr int DriveRunKey = 0x0001;

// A serial drive whose direction and output-frequency monitors sit where the
// drive tool answers its run values: the run flag at $40BA, the frequency
// (4 bytes) at $408C. No INV_STATUS1, so the direction monitor tells the run
// state.
QStringList DefinitionLines() {
    return {QStringLiteral("Definition for the stop and run test"),
            QStringLiteral("CRC=$00000000"),
            QString(),
            QStringLiteral("[inverter]"),
            QStringLiteral("class=KT52"),
            QStringLiteral("region=eu"),
            QString(),
            QStringLiteral("[parameter]"),
            QStringLiteral("identifier=D003"),
            QStringLiteral("name=en \"Direction\""),
            QStringLiteral("address=$40BA"),
            QStringLiteral("size=2"),
            QStringLiteral("rangelow=0"),
            QStringLiteral("rangehigh=65535"),
            QStringLiteral("accesstype=Readonly"),
            QString(),
            QStringLiteral("[parameter]"),
            QStringLiteral("identifier=D001"),
            QStringLiteral("name=en \"Output frequency\""),
            QStringLiteral("address=$408C"),
            QStringLiteral("size=4"),
            QStringLiteral("rangelow=0"),
            QStringLiteral("rangehigh=2147483647"),
            QStringLiteral("accesstype=Readonly"),
            QString(),
            QStringLiteral("[parameter]"),
            QStringLiteral("identifier=A061"),
            QStringLiteral("name=en \"Upper limit\""),
            QStringLiteral("address=$0100"),
            QStringLiteral("size=2"),
            QStringLiteral("rangelow=0"),
            QStringLiteral("rangehigh=1000")};
}

QByteArray DumpBytes() { return "; stop and run test drive\r\nAdr: $100\r\n0A00\r\n"; }

// The drive tool on a pty mapped to a COM number, one inverter bound to it,
// and what the user sees.
struct TStopRunDrive : qvtest::TDriveRig {
    TInverter* inv = nullptr;
    QStringList status;
    QObject recorder; // records the status line while the drive lives

    bool Start() {
        WriteDefinition(QStringLiteral("stoprun.idf"), DefinitionLines());
        WriteDump(QStringLiteral("drive.txt"), DumpBytes());
        if (!StartDrive(ComNumber))
            return false;

        QObject::connect(&rigServices, &TMainServices::statusLine, &recorder,
                         [this](const QString& t) { status << t; });
        StartComm();
        inv = AddInverter();
        if (!inv)
            return false;
        // The run key of this drive: a command parameter sends its address
        // as the key code.
        P("KEY_RUN")->Address = DriveRunKey;
        return BindToPort(*inv, ComNumber);
    }
    TInvParam* P(const char* ident) const {
        return inv->Params.FindByIdentifier(QLatin1String(ident));
    }
    // Presses RUN as the control bar does on a serial drive; the run is
    // verified by reading the run state back.
    void PressRun() {
        inv->ClearWriteMarks();
        P("KEY_RUN")->SetASByUser(1, NewFlow(eecInvCtrlbarCMD));
        TParamCollection* recept = inv->NewRecept(erkRunStop);
        recept->KindArg = CommandKindRun1;
        inv->Writer().AddMarkedToWriteRecept(recept, false);
    }
    // What the drive tool reports now: its run flag and output frequency.
    bool ReadRunValues() {
        for (const char* ident : {"D003", "D001"})
            P(ident)->QueueRead(nullptr, 0);
        return QTest::qWaitFor([this] { return inv->Recepts.empty(); }, 30000);
    }
    qint32 Read(const char* ident) const { return P(ident)->EELastRead.Value; }
};

} // namespace

class tst_InverterStopRunDrive : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // A drive started with its run key and verified as running is stopped
    // by the stop procedure, with or without waiting for the stop: the
    // caller hears of success once, and the drive tool then reports its
    // motor stopped.
    void stopsTheRunningDrive_data() {
        QTest::addColumn<bool>("waitForStop");
        QTest::newRow("waits for the stop") << true;
        QTest::newRow("only sends the stop") << false;
    }
    void stopsTheRunningDrive() {
        QFETCH(bool, waitForStop);
        TStopRunDrive d;
        QVERIFY(d.Start());

        d.PressRun();
        QTRY_VERIFY_WITH_TIMEOUT(d.inv->Recepts.empty(), 30000);
        QVERIFY2(d.status.contains(GetMLText(MLInvCmdFwd)),
                 qPrintable(d.status.join(QLatin1Char('|'))));
        QVERIFY(d.ReadRunValues());
        QCOMPARE(d.Read("D003"), 1);
        QVERIFY(d.Read("D001") != 0);

        QList<bool> results;
        d.inv->StopRun().StartAsyncStop(true, waitForStop, [&results](bool failed) { results << failed; });
        QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty() && d.inv->Recepts.empty(), 30000);
        QCOMPARE(results, QList<bool>{false});
        QVERIFY(d.inv->StopRun().StopRequests.empty());
        QVERIFY(d.status.contains(GetMLText(mlStopingProgress)));
        if (waitForStop)
            QVERIFY(d.inv->GetRunState() == TRunState::Stopped);

        QVERIFY(d.ReadRunValues());
        QCOMPARE(d.Read("D003"), 0);
        QCOMPARE(d.Read("D001"), 0);
        QCOMPARE(d.inv->CommErrors().Info.Count, 0);
    }

    // A store over the line: the drive tool takes the store command, the
    // caller hears of success once and the user sees the store done.
    void storesIntoTheDrive() {
        TStopRunDrive d;
        QVERIFY(d.Start());
        QList<bool> results;
        d.inv->StopRun().StoreIntoEE([&results](bool failed) { results << failed; });
        QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty() && d.inv->Recepts.empty(), 30000);
        QCOMPARE(results, QList<bool>{false});
        QVERIFY2(d.status.contains(GetMLText(MLStoreCmdDone)),
                 qPrintable(d.status.join(QLatin1Char('|'))));
        QCOMPARE(d.inv->CommErrors().Info.Count, 0);
    }
};

QTEST_GUILESS_MAIN(tst_InverterStopRunDrive)
#include "tst_InverterStopRunDrive.moc"
