// End to end: a changed user setting written by the write algorithm through
// the scheduler, the serial driver and a real port to the pty drive tool,
// with the drive's temporarily altered settings restored afterwards.

#include "support/DriveRig.h"

#include "comm/CommManager.h"
#include "common/MLConst.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "platform/SerialPortMap.h"
#include "shell/CommServices.h"
#include "common/MainServices.h"
#include "common/PrivateMessages.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

constexpr int FirstAddress = 0x100;
constexpr int ComNumber = 11;

// The parameters of the drive with their register index and dump value.
const QList<qvtest::RTestDriveParam> DriveParams = {
    {"INV_STATUS1", 0, true}, {"D001", 0, true}, {"D003", 0, true}, {"D005", 0, true},
    {"A002", 1, false},       {"A202", 1, false}, {"b031", 0, false}, {"A061", 10, false},
    {"A062", 5, false},
};

} // namespace

class tst_InverterWriteEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void writesToThePtyDrive() {
        QStringList status;
        qvtest::TDriveRig rig;
        rig.WriteTestDrive(QStringLiteral("write.idf"), QStringLiteral("drive.txt"), DriveParams,
                           FirstAddress);
        QVERIFY(rig.StartDrive(ComNumber));

        QObject listener;
        connect(&rig.rigServices, &TMainServices::statusLine, &listener, [&status](const QString& t) { status << t; });
        rig.StartComm();
        TInverter* inv = rig.AddInverter(QStringLiteral("Drive"), ComNumber);
        QVERIFY(inv && inv->BoundCommDriver);
        auto param = [inv](const char* ident) {
            return inv->Params.FindByIdentifier(QLatin1String(ident));
        };

        // Read everything and take the drive's values as the user settings.
        inv->Reader().ReadAllActualSettings(NewFlow(eecReadAll_UserClick));
        QTRY_VERIFY_WITH_TIMEOUT(inv->Recepts.empty() && param("A061")->UserSetting.Valid &&
                                     param("A061")->UserSetting.Value == 10,
                                 20000);

        param("A061")->SetColumnValue(ehiOFFLineEdit, 50,
                                      NewFlow(eecUserClickOrPressChangesValue), true, QString(),
                                      true);
        inv->Writer().WriteUserSettings(NewFlow(eecWriteUS_other), 0, false, true, {}, {}, false);
        QTRY_VERIFY_WITH_TIMEOUT(status.contains(GetMLText(mlWriteUserSettDone)) ||
                                     status.contains(GetMLText(MLWriteUSCanceled)) ||
                                     status.contains(GetMLText(MLWriteUSFail)),
                                 60000);
        QVERIFY2(status.contains(GetMLText(mlWriteUserSettDone)),
                 qPrintable(status.join(QLatin1Char('|'))));
        QTRY_COMPARE_WITH_TIMEOUT(int(inv->Writer().Algo.AlgoStep), 0, 5000);

        // What the drive holds now, read back: the new value, and the
        // temporarily altered settings as they were.
        for (const char* ident : {"A061", "A002", "A202", "b031"})
            param(ident)->QueueRead(nullptr, 0);
        QTRY_VERIFY_WITH_TIMEOUT(inv->Recepts.empty(), 20000);
        QCOMPARE(param("A061")->EELastRead.Value, 50);
        QCOMPARE(param("A002")->EELastRead.Value, 1);
        QCOMPARE(param("A202")->EELastRead.Value, 1);
        QCOMPARE(param("b031")->EELastRead.Value, 0);
    }
};

QTEST_GUILESS_MAIN(tst_InverterWriteEndToEnd)
#include "tst_InverterWriteEndToEnd.moc"
