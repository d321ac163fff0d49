// Reading all parameters and identifying the drive end to end: an inverter
// loaded from a definition file, bound to its serial driver by the
// communication services, served by the scheduler and answered by the pty
// drive tool.

#include "support/DriveRig.h"

#include "comm/CommManager.h"
#include "comm/InvCommDriver.h"
#include "common/ExecFlow.h"
#include "common/ProgressLayers.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "platform/SerialPortMap.h"
#include "shell/CommServices.h"
#include "common/MainServices.h"
#include "common/PrivateMessages.h"
#include "support/ScriptedPrompt.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

constexpr int ParamCount = 12;
constexpr int FirstAddress = 0x100;
constexpr int LabelAddress = FirstAddress + 2 * ParamCount;
constexpr int ComNumber = 11;
constexpr int DriveLabel = 3; // "KT52-015"

int DumpValue(int i) { return 0x0200 + 31 * i; }

QString Ident(int i) { return QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0')); }

QStringList DefinitionLines() {
    QStringList lines{QStringLiteral("Definition for the read-all test"),
                      QStringLiteral("CRC=$00000000"), QString(), QStringLiteral("[inverter]"),
                      QStringLiteral("class=KT52"), QStringLiteral("region=eu"), QString(),
                      QStringLiteral("[parameter]"), QStringLiteral("identifier=IDENT_Label"),
                      QStringLiteral("name=en \"Model\""),
                      QStringLiteral("address=$%1").arg(LabelAddress, 4, 16, QLatin1Char('0')),
                      QStringLiteral("size=2"), QStringLiteral("displaykind=MenuOnly"),
                      QStringLiteral("valuestrings=1:\"KT52-004\",2:\"KT52-007\",3:\"KT52-015\""),
                      QStringLiteral("inverterproperty=1")};
    for (int i = 0; i < ParamCount; ++i)
        lines << QString() << QStringLiteral("[parameter]") << QStringLiteral("identifier=") + Ident(i)
              << QStringLiteral("name=en \"Setting %1\"").arg(i)
              << QStringLiteral("address=$%1").arg(FirstAddress + 2 * i, 4, 16, QLatin1Char('0'))
              << QStringLiteral("size=2") << QStringLiteral("rangelow=0")
              << QStringLiteral("rangehigh=65535");
    return lines;
}

QByteArray DumpBytes() {
    QByteArray data;
    auto add = [&data](int value) {
        data.append(char(value & 0xFF));
        data.append(char(value >> 8));
    };
    for (int i = 0; i < ParamCount; ++i)
        add(DumpValue(i));
    add(DriveLabel);
    return "; read-all test drive\r\nAdr: $" + QByteArray::number(FirstAddress, 16) + "\r\n"
           + data.toHex().toUpper() + "\r\n";
}

// The drive tool on a pty mapped to COM11, one inverter on it, and what the
// user sees.
struct TDriveFixture : qvtest::TDriveRig {
    TInverter* inv = nullptr;
    QStringList status;
    QStringList dialogs; // layout + ": " + text
    QList<int> answers;
    qvtest::TScriptedPrompt prompt{rigServices};
    QObject recorder; // records the status line while the fixture lives

    bool Start(const QStringList& toolArgs = {}) {
        WriteDefinition(QStringLiteral("readall.idf"), DefinitionLines());
        WriteDump(QStringLiteral("drive.txt"), DumpBytes());
        if (!StartDrive(ComNumber, toolArgs))
            return false;

        QObject::connect(&rigServices, &TMainServices::statusLine, &recorder,
                         [this](const QString& text) { status << text; });
        prompt.Always(qvtest::EAsk::MsgDefault, [this](const qvtest::TAsked& q) {
            dialogs << QString::number(q.Flags) + QStringLiteral(": ") + q.Text;
            return answers.isEmpty() ? 0 : answers.takeFirst();
        });
        StartComm();
        inv = AddInverter(QStringLiteral("Drive"), ComNumber);
        return inv && inv->BoundCommDriver != nullptr;
    }
    // The identification read: the label read from the drive lands in the
    // label's second value slot.
    bool Identify() {
        TParamCollection* r = inv->NewRecept(false);
        r->Kind = erkScript;
        inv->Reader().AddCompatibilityCheckToRecept(r);
        return QTest::qWaitFor([this] { return !inv->HasReceptOfKind(erkScript); }, 30000);
    }
};

} // namespace

class tst_InverterReadAllDrive : public QObject {
    Q_OBJECT

private slots:
    // Every parameter is read from the drive, the batch completes, its
    // progress layer closes and the user hears of the success.
    void readAll() {
        TDriveFixture f;
        QVERIFY(f.Start());
        f.inv->Reader().ReadAllActualSettings(NewFlow(eecReadAll_UserClick));
        QVERIFY(f.inv->HasReceptOfKind(erkReadAllAS));
        QVERIFY(f.rigServices.Progress().ReadAllLayer != 0);
        QTRY_VERIFY_WITH_TIMEOUT(!f.inv->HasReceptOfKind(erkReadAllAS), 30000);
        for (int i = 0; i < ParamCount; ++i) {
            const TInvParam* p = f.inv->Params.FindByIdentifier(Ident(i));
            QCOMPARE(p->GetPrimaryAS().Value, DumpValue(i));
            QVERIFY(p->GetPrimaryAS().Valid);
        }
        QCOMPARE(f.rigServices.Progress().ReadAllLayer, quint32(0));
        QVERIFY(f.status.contains(QStringLiteral("Reading actual settings successful")));
        QCOMPARE(f.inv->CommErrors().Info.Count, 0);
    }

    // The drive on the line carries another label than the project: the
    // user is shown both, refuses, and the inverter goes off-line.
    void identityMismatch() {
        TDriveFixture f;
        QVERIFY(f.Start());
        f.inv->Roles.Label->SetPrimaryAS(1);
        f.inv->RequestOnLineMode(eolmOnLine);
        QVERIFY(f.Identify());
        QCOMPARE(f.inv->Roles.Label->ActualSetting[1].Value, DriveLabel);
        QCOMPARE(f.inv->Roles.Label->ActualSetting[0].Value, 1);
        int choice = -1;
        TInvParam* mismatch = nullptr;
        f.answers = {0};
        QVERIFY(!f.inv->Reader().VerifyConnectedIdentity(true, choice, mismatch));
        QCOMPARE(mismatch, f.inv->Roles.Label);
        QCOMPARE(choice, 0);
        QCOMPARE(f.dialogs.size(), 1);
        QVERIFY2(f.dialogs[0].contains(QStringLiteral("Project setting: ")) &&
                     f.dialogs[0].contains(QStringLiteral("KT52-004")),
                 qPrintable(f.dialogs[0]));
        QVERIFY2(f.dialogs[0].contains(QStringLiteral("KT52-015")), qPrintable(f.dialogs[0]));
        QCOMPARE(f.inv->ReqOnLineMode(), quint8(3));
    }

    // A drive that does not answer: the identification read fails with a
    // communication error, and the unknown drive does not pass as the
    // project's.
    void unreadableLabel() {
        TDriveFixture f;
        QVERIFY(f.Start({QStringLiteral("--fault"), QStringLiteral("silent")}));
        f.inv->Roles.Label->SetPrimaryAS(DriveLabel);
        f.inv->RequestOnLineMode(eolmOnLine);
        QVERIFY(f.Identify());
        QVERIFY(f.inv->CommErrors().Info.Count > 0);
        QVERIFY(!f.inv->Roles.Label->ActualSetting[1].Valid);
        int choice = -1;
        TInvParam* mismatch = nullptr;
        f.answers = {1};
        QVERIFY(!f.inv->Reader().VerifyConnectedIdentity(true, choice, mismatch));
        QCOMPARE(choice, 0);
        QVERIFY(f.dialogs.last().startsWith(QString::number(emdInvPcCancel) + QLatin1Char(':')));
        QCOMPARE(f.inv->ReqOnLineMode(), quint8(3));
    }
};

QTEST_GUILESS_MAIN(tst_InverterReadAllDrive)
#include "tst_InverterReadAllDrive.moc"
