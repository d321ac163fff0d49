#include "common/Clock.h"
#include "common/MLConst.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "common/MainServices.h"
#include "views/VisualGroup.h"

#include "support/DriveStandIn.h"

#include <QLocale>
#include <QTest>

#include <algorithm>

using qvtest::Receive;
using qvtest::TDriveScene;

namespace {

// How the stand-in drive answers run, stop and reset commands.
void ObeyCommands(TDriveScene& s, int ignoredRuns = 0) {
    auto runs = std::make_shared<int>(0);
    s.drive->OnWrite = [&s, runs, ignoredRuns](const QString& ident, qint32 value) {
        s.events << QStringLiteral("write:") + ident + QLatin1Char('=') + QString::number(value);
        auto& v = s.drive->Values;
        if (ident == QStringLiteral("MODBUS_RUN_STOP")) {
            if (value == 0)
                v[QStringLiteral("D003")] = 0;
            else if (++*runs > ignoredRuns)
                v[QStringLiteral("D003")] = 1;
        }
        if (ident == QStringLiteral("MODBUS_TRIP_RESET"))
            v[QStringLiteral("INV_STATUS1")] = 0;
        return true;
    };
}

} // namespace

class tst_InverterStopRun : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // The stop procedure on a class that checks the run-command source: the
    // program stops the drive itself when the source lets it, resets a trip
    // instead of stopping, and otherwise asks the user or gives up. Every
    // path calls back exactly once.
    void stopProcedure_data() {
        QTest::addColumn<int>("a002");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("stale");
        QTest::addColumn<bool>("interactive");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("asked");
        QTest::newRow("suitable source") << 3 << 1 << 1 << false << true << IDOK << false
                                         << "MODBUS_RUN_STOP=0" << false;
        QTest::newRow("stale source is read first") << 3 << 1 << 1 << true << true << IDOK << false
                                                    << "MODBUS_RUN_STOP=0" << false;
        QTest::newRow("trip is reset") << 3 << 10 << 0 << false << true << IDOK << false
                                       << "MODBUS_TRIP_RESET=1" << false;
        QTest::newRow("unsuitable, already stopped") << 1 << 0 << 0 << false << true << IDOK
                                                     << false << "" << false;
        QTest::newRow("unsuitable, user stops it") << 1 << 1 << 1 << false << true << IDOK << false
                                                   << "" << true;
        QTest::newRow("unsuitable, user cancels") << 1 << 1 << 1 << false << true << IDCANCEL
                                                  << true << "" << true;
        QTest::newRow("unsuitable, nobody to ask") << 1 << 1 << 1 << false << false << IDOK << true
                                                   << "" << false;
    }
    void stopProcedure() {
        QFETCH(int, a002);
        QFETCH(int, status);
        QFETCH(int, direction);
        QFETCH(bool, stale);
        QFETCH(bool, interactive);
        QFETCH(int, answer);
        QFETCH(bool, failed);
        QFETCH(QString, command);
        QFETCH(bool, asked);
        TDriveScene s(m_dir, QStringLiteral("MV52"));
        ObeyCommands(s);
        for (const auto& [ident, value] : {std::pair{"A002", a002}, {"INV_STATUS1", status},
                                           {"D003", direction}}) {
            s.drive->Values[QLatin1String(ident)] = value;
            Receive(s.P(ident), value);
        }
        if (stale)
            s.clock.Advance(5000);
        s.dialogAnswer = answer;
        QList<bool> results;
        s.inv->StopRun().StartAsyncStop(interactive, false, [&results](bool f) { results << f; });
        s.drive->Pump();
        QCOMPARE(results, QList<bool>{failed});
        QVERIFY(s.inv->StopRun().StopRequests.empty());
        QCOMPARE(s.dialogs.contains(GetMLText(mlStopManualy)), asked);
        if (stale)
            QVERIFY(s.drive->Reads.contains(QStringLiteral("A002")));
        if (command.isEmpty()) {
            QVERIFY(s.drive->Writes.isEmpty());
        } else {
            QCOMPARE(s.drive->Writes.first(), command);
            QVERIFY(s.status.contains(GetMLText(mlStopingProgress)));
        }
        if (a002 == 1 && direction == 0)
            QVERIFY(s.status.contains(QStringLiteral("Inverter is already stopped")));
        if (!interactive)
            QVERIFY(s.boxes.contains(FormatMLText(
                mlSTOPNotPossible, {QStringLiteral("Drive"), QStringLiteral("A002"), 3, 1})));
    }

    // Waiting for the stop: a drive that slows down steadily is followed to
    // the end; one whose output frequency does not drop within 4 s fails.
    void slowDrive_data() {
        QTest::addColumn<int>("dropPerRead");
        QTest::addColumn<bool>("failed");
        QTest::newRow("slows down") << 1 << false;
        QTest::newRow("keeps its speed") << 0 << true;
    }
    void slowDrive() {
        QFETCH(int, dropPerRead);
        QFETCH(bool, failed);
        TDriveScene s(m_dir, QStringLiteral("MV52"));
        auto& v = s.drive->Values;
        v[QStringLiteral("D003")] = 1;
        v[QStringLiteral("D001")] = 20;
        Receive(s.P("D003"), 1);
        Receive(s.P("D001"), 20);
        s.drive->StepMs = 1000; // each answer takes a second
        s.drive->OnRead = [&](const QString& ident) {
            if (ident != QStringLiteral("D001"))
                return;
            v[ident] = std::max(0, v[ident] - dropPerRead);
            if (v[ident] == 0)
                v[QStringLiteral("D003")] = 0;
        };
        QList<bool> results;
        s.inv->StopRun().StartAsyncStop(true, true, [&results](bool f) { results << f; });
        s.drive->Pump();
        QCOMPARE(results, QList<bool>{failed});
        QCOMPARE(s.boxes.contains(GetMLText(mlWriteStoppingFailed)), failed);
        QCOMPARE(v.value(QStringLiteral("D003")), failed ? 1 : 0);
    }

    // A definition without the parameters the procedure needs: the caller is
    // called back with a failure instead of waiting for ever.
    void missingParametersFail_data() {
        QTest::addColumn<QString>("omit");
        QTest::addColumn<QString>("message");
        QTest::newRow("no run-command source") << "A002" << "Internal error 442562";
        QTest::newRow("no output-frequency monitor") << "D001" << "Stop Inverter Error";
    }
    void missingParametersFail() {
        QFETCH(QString, omit);
        QFETCH(QString, message);
        TDriveScene s(m_dir, QStringLiteral("MV52"), {omit});
        ObeyCommands(s);
        s.drive->Values[QStringLiteral("D003")] = 1;
        Receive(s.P("D003"), 1);
        QList<bool> results;
        s.inv->StopRun().StartAsyncStop(true, true, [&results](bool f) { results << f; });
        s.drive->Pump();
        QCOMPARE(results, QList<bool>{true});
        QVERIFY2(s.boxes.contains(message), qPrintable(s.boxes.join(QLatin1Char('|'))));
    }

    // Run over USB: verified after the command; a run the drive ignores is
    // repeated once after an intermediate stop, announced in the status line
    // and the log before that stop goes out; a second failure is reported and
    // the drive is stopped.
    void runVerification_data() {
        QTest::addColumn<int>("ignoredRuns");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("repeated");
        QTest::addColumn<QString>("result");
        QTest::newRow("runs at once") << 0 << 1 << false << GetMLText(MLInvCmdFwd);
        QTest::newRow("runs on the repeat") << 1 << 1 << true << GetMLText(MLInvCmdFwd);
        QTest::newRow("never runs") << 2 << 1 << true
                                    << FormatMLText(mlInvRunCmdFailA02, {QStringLiteral("A002")});
        QTest::newRow("in trip") << 1 << 10 << true << GetMLText(mlInvRunCmdFailError);
    }
    void runVerification() {
        QFETCH(int, ignoredRuns);
        QFETCH(int, status);
        QFETCH(bool, repeated);
        QFETCH(QString, result);
        TDriveScene s(m_dir, QStringLiteral("MV52"));
        ObeyCommands(s, ignoredRuns);
        s.drive->Values[QStringLiteral("INV_STATUS1")] = status;
        s.inv->StopRun().RepeatRunCountdown = 1; // as Run Forward sets it
        s.inv->StopRun().ExecuteUSBRunStopCMDRecept(CommandKindRun1, false);
        s.drive->Pump();
        const QString announce = QStringLiteral("log:") + GetMLText(mlUSBrepeatRunCMD);
        const int at = s.events.indexOf(announce);
        QCOMPARE(at >= 0, repeated);
        if (repeated) {
            // Announced, then stop, then the same run command again.
            const QStringList after = s.events.mid(at + 1).filter(QStringLiteral("write:MODBUS_RUN_STOP"));
            QVERIFY(after.size() >= 2);
            QCOMPARE(after[0], QStringLiteral("write:MODBUS_RUN_STOP=0"));
            QCOMPARE(after[1], QStringLiteral("write:MODBUS_RUN_STOP=1"));
        }
        QVERIFY2(s.status.contains(result), qPrintable(s.status.join(QLatin1Char('|'))));
        const bool fails = result != GetMLText(MLInvCmdFwd);
        QCOMPARE(s.boxes.contains(result), fails);
        if (fails)
            QCOMPARE(s.drive->Values.value(QStringLiteral("D003")), 0);
        QCOMPARE(s.inv->StopRun().RepeatRunCmd, 0);
    }

    // Stop pressed before the run's verification is judged: the stopped
    // drive is the stop's doing, so the run is not reported as failed and no
    // second stop goes out.
    void stopOvertakesRunVerification() {
        TDriveScene s(m_dir, QStringLiteral("MV52"));
        ObeyCommands(s);
        s.drive->Values[QStringLiteral("INV_STATUS1")] = 1;
        s.drive->Unserved.insert(QStringLiteral("D003")); // the verification's read waits
        s.inv->StopRun().ExecuteUSBRunStopCMDRecept(CommandKindRun1, false);
        s.drive->Pump();
        QVERIFY(s.inv->HasReceptOfKind(erkRunVerify));
        QCOMPARE(s.drive->Values.value(QStringLiteral("D003")), 1);
        s.inv->StopRun().ExecuteUSBRunStopCMDRecept(CommandKindStop, false);
        s.drive->Pump();
        s.drive->Unserved.clear();
        s.drive->Pump();
        QVERIFY(!s.inv->HasReceptOfKind(erkRunVerify));
        QCOMPARE(s.drive->Values.value(QStringLiteral("D003")), 0);
        QCOMPARE(s.events.filter(QStringLiteral("write:MODBUS_RUN_STOP=0")).size(), 1);
        QVERIFY2(s.boxes.isEmpty(), qPrintable(s.boxes.join(QLatin1Char('|'))));
        QCOMPARE(s.inv->StopRun().RepeatRunCmd, 0);
    }

    // Store: followed by the APPG command when the drive has one and stands
    // still; the APPG notices otherwise; a failed store still calls back.
    void storePaths_data() {
        QTest::addColumn<bool>("appgCommand");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("notice");
        QTest::newRow("APPG follows the store") << true << false << false << "";
        QTest::newRow("APPG during RUN") << true << true << false << GetMLText(mlAPPGiNRunFaile);
        QTest::newRow("no APPG command") << false << false << false << GetMLText(mlACParAPPGFailZ41);
        QTest::newRow("store fails") << true << false << true << "";
    }
    void storePaths() {
        QFETCH(bool, appgCommand);
        QFETCH(bool, running);
        QFETCH(bool, fails);
        QFETCH(QString, notice);
        const QStringList extra =
            appgCommand ? QStringList{"", "[parameter]", "identifier=Inv_APPG", "name=en \"APPG\"",
                                      "address=$2200", "size=2"}
                        : QStringList();
        TDriveScene s(m_dir, QStringLiteral("MV52"), {}, extra);
        ObeyCommands(s);
        if (running) {
            s.drive->Values[QStringLiteral("D003")] = 1;
            Receive(s.P("D003"), 1);
        }
        s.inv->StopRun().AppgPending = true;
        if (fails)
            s.drive->Unserved << QStringLiteral("MODBUS_STORE");
        QList<bool> results;
        s.inv->StopRun().StoreIntoEE([&results](bool f) { results << f; });
        // A caller that waits for the store's success hears of it also when
        // the APPG write finishes the store.
        int successes = 0;
        s.inv->Recepts.back()->OnSuccess = [&successes](quintptr) { ++successes; };
        s.drive->Pump();
        QCOMPARE(successes, fails ? 0 : 1);
        if (fails) {
            QVERIFY(results.isEmpty());
            s.inv->CancelAllRecepts(NewExecFlow(10008)); // the drive is lost
            s.drive->Pump();
        }
        QCOMPARE(results, QList<bool>{fails});
        const QString stored = GetMLText(MLStoreCmdDone);
        QCOMPARE(s.status.contains(stored), !fails);
        // A failed store names the codes of its failure.
        const bool failureBox = std::any_of(s.boxes.begin(), s.boxes.end(), [](const QString& b) {
            return b.startsWith(GetMLText(MLStoreFailed) + QStringLiteral(" (>")) &&
                   b.contains(QStringLiteral("10008"));
        });
        QCOMPARE(failureBox, fails);
        const int appgWrite = s.drive->WriteIndex(QStringLiteral("Inv_APPG=1"));
        QCOMPARE(appgWrite >= 0, appgCommand && !running && !fails);
        if (appgWrite >= 0) {
            QVERIFY(s.drive->WriteIndex(QStringLiteral("MODBUS_STORE=1")) < appgWrite);
            QVERIFY(!s.inv->StopRun().AppgPending);
        }
        if (!notice.isEmpty())
            QVERIFY(s.status.contains(notice));
    }

    // Copying actual to user settings needs a complete actual-settings
    // column; read-only parameters keep their user setting.
    void copyActualToUser_data() {
        QTest::addColumn<bool>("complete");
        QTest::newRow("complete") << true;
        QTest::newRow("incomplete") << false;
    }
    void copyActualToUser() {
        QFETCH(bool, complete);
        TDriveScene s(m_dir, QStringLiteral("MV52"));
        TInvParam* a061 = s.P("A061");
        Receive(a061, 42);
        qvtest::SetUS(a061, 7);
        s.inv->Reader().ASComplete = complete;
        s.inv->StopRun().CopyASToUS(NewFlow(eecReadMovesAsToUs));
        s.drive->Pump();
        QCOMPARE(a061->UserSetting.Value, complete ? 42 : 7);
        QCOMPARE(a061->UserSetting.Changed, !complete);
        QVERIFY(!s.inv->IsCopyingASToUS());
        const QString as = GetMLText(MLHeaderID_ActualValue);
        const QString us = GetMLText(MLHeaderID_OFFLineEdit);
        if (complete) {
            QVERIFY(s.status.contains(FormatMLText(MLCpySuccessfull, {as, us})));
        } else {
            QVERIFY(s.boxes.contains(GetMLText(mlCopyFromASFail)));
            QVERIFY(s.status.contains(FormatMLText(MLCpyUnsuccessfull, {as, us})));
        }
    }
};

QTEST_GUILESS_MAIN(tst_InverterStopRun)
#include "tst_InverterStopRun.moc"
