// The protocol test window on the pty drive: it works on the driver the
// scheduler last polled; "Do IT!" writes each address to the debug address
// parameter (most significant byte first) and logs the result word read back;
// a drive that does not answer ends the dump by the time-out; the SetKey
// buttons send their key with 09h or 13h as chosen.

#include "comm/CommManager.h"
#include "comm/InvCommDriver.h"
#include "comm/ui/frmTest.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "inverter/Inverter.h"

#include "support/DriveRig.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace {

constexpr int ComNumber = 31;

QStringList Definition() {
    QStringList lines{QStringLiteral("Definition of a small serial drive"), QStringLiteral("CRC=$00000000"),
                      QString(), QStringLiteral("[inverter]"), QStringLiteral("class=KT63"),
                      QStringLiteral("region=eu")};
    for (int i = 0; i < 2; ++i)
        lines << QString() << QStringLiteral("[parameter]")
              << QStringLiteral("identifier=A%1").arg(i + 1, 3, 10, QLatin1Char('0'))
              << QStringLiteral("name=en \"A%1\"").arg(i + 1)
              << QStringLiteral("address=$%1").arg(0x100 + 2 * i, 4, 16, QLatin1Char('0'))
              << QStringLiteral("size=2") << QStringLiteral("rangelow=0") << QStringLiteral("rangehigh=400");
    return lines;
}

struct TFixture : qvtest::TDriveRig {
    TInverter* inv = nullptr;
    qvtest::TScriptedPrompt prompt{rigServices};
    QStringList logged;
    QString toolLog;

    // The drive answers its debug result word $FA14 with 1234h.
    bool Start(const QStringList& toolArgs) {
        WriteDefinition(QStringLiteral("drive.idf"), Definition());
        WriteDump(QStringLiteral("drive.txt"), "; drive\r\nAdr: $100\r\n01000200\r\nAdr: $FA14\r\n1234\r\n");
        if (!StartDrive(ComNumber, toolArgs))
            return false;
        prompt.Always(qvtest::EAsk::MsgDefault, [](const qvtest::TAsked&) { return 0; });
        prompt.Always(qvtest::EAsk::MessageBox, [](const qvtest::TAsked&) { return IDOK; });
        StartComm();
        inv = AddInverter(QStringLiteral("Drive"), ComNumber);
        return inv && inv->BoundCommDriver;
    }
    TfrmTest::TContext Context() {
        TfrmTest::TContext c;
        c.Driver = [this] { return comm->Manager()->LastPolledDriver(); };
        c.DriverExists = [this](const TInvCommDriver* d) { return comm->Manager()->DriverExists(d); };
        c.LogLine = [this](const QString& line) { logged << line; };
        return c;
    }
    // The scheduler has polled the inverter's driver.
    bool Polled() { return comm->Manager()->LastPolledDriver() == inv->BoundCommDriver; }
    QStringList Commands() {
        toolLog += QString::fromUtf8(drives.front()->readAllStandardError());
        QStringList lines;
        for (const QString& line : toolLog.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (line.startsWith(QLatin1String("command: ")))
                lines << line.mid(9);
        return lines;
    }
};

} // namespace

class TestFrmTest : public QObject {
    Q_OBJECT
private slots:
    void dumpWithDefaults();
    void silentDriveEndsDumpByTimeOut();
    void setKeyCommand_data();
    void setKeyCommand();
    void nothingWithoutDriver();
};

// Five words, at 0000 to 0008; each address goes to $FA16 high byte first.
void TestFrmTest::dumpWithDefaults() {
    TFixture f;
    QVERIFY(f.Start({QStringLiteral("--log-commands")}));
    TfrmTest window(f.Context());
    QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
    QTRY_VERIFY_WITH_TIMEOUT(f.Polled(), 20000);
    window.findChild<QPushButton*>(QStringLiteral("btDoIt"))->click();
    const QStringList expected{QStringLiteral("Read CORE start----"), QStringLiteral("Adr$0000: $1234"),
                               QStringLiteral("Adr$0002: $1234"),     QStringLiteral("Adr$0004: $1234"),
                               QStringLiteral("Adr$0006: $1234"),     QStringLiteral("Adr$0008: $1234")};
    QCOMPARE(f.logged, expected);
    QCOMPARE(window.DumpLog(), expected);
    QTRY_VERIFY_WITH_TIMEOUT(f.Commands().size() >= 10, 20000);
    const QStringList commands = f.Commands();
    QCOMPARE(commands.first(), QStringLiteral("01h data 02 16 FA 00 00"));
    QCOMPARE(commands.at(1), QStringLiteral("05h data 02 14 FA"));
    QCOMPARE(commands.at(8), QStringLiteral("01h data 02 16 FA 00 08"));
}

// A drive that never answers: the dump ends with the time-out line instead of
// waiting for ever.
void TestFrmTest::silentDriveEndsDumpByTimeOut() {
    TFixture f;
    QVERIFY(f.Start({QStringLiteral("--fault"), QStringLiteral("silent")}));
    TfrmTest window(f.Context());
    window.ExchangeTimeOutMs = 300;
    QTRY_VERIFY_WITH_TIMEOUT(f.Polled(), 20000);
    window.btDoItClick();
    QCOMPARE(f.logged, (QStringList{QStringLiteral("Read CORE start----"),
                                    FormatMLText(mlTestDumpNoAnswer, {300})}));
}

void TestFrmTest::setKeyCommand_data() {
    QTest::addColumn<bool>("uses13");
    QTest::addColumn<QString>("sent");
    QTest::newRow("09h, the default") << false << "09h key 1000h";
    QTest::newRow("13h chosen") << true << "13h key 1000h";
}

// "SetKey Up" sends 1000h with the command chosen.
void TestFrmTest::setKeyCommand() {
    QFETCH(bool, uses13);
    QFETCH(QString, sent);
    TFixture f;
    QVERIFY(f.Start({QStringLiteral("--log-commands")}));
    TfrmTest window(f.Context());
    QTRY_VERIFY_WITH_TIMEOUT(f.Polled(), 20000);
    if (uses13)
        window.findChild<QRadioButton*>(QStringLiteral("SetKeyUses13"))->click();
    window.findChild<QPushButton*>(QStringLiteral("btSetKeyUp"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!f.Commands().isEmpty(), 20000);
    QCOMPARE(f.Commands(), QStringList{sent});
}

// Before any poll there is no driver: the buttons send nothing.
void TestFrmTest::nothingWithoutDriver() {
    TfrmTest::TContext c;
    c.Driver = [] { return nullptr; };
    QStringList logged;
    c.LogLine = [&logged](const QString& line) { logged << line; };
    TfrmTest window(std::move(c));
    window.findChild<QPushButton*>(QStringLiteral("btDoIt"))->click();
    window.findChild<QPushButton*>(QStringLiteral("btSetKeyUp"))->click();
    QVERIFY(logged.isEmpty());
}

QTEST_MAIN(TestFrmTest)
#include "tst_frmTest.moc"
