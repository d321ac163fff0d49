// The main road through the main window, as a user meets it: a project with
// a serial drive (the pty drive) opens, the drive is selected in the project
// tree, goes on-line, is read, a value is edited in the grid (its change
// script moves a second one), written, stored, the motor runs and stops,
// Direct mode writes an edit at once, the drive goes off-line, the project
// is saved, closed and opened again with everything kept. And the same road
// with a drive that stops answering before the write.

#include "support/OperationDrive.h"
#include "support/QvTest.h"
#include "support/ui/PumpScene.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/ui/frmProgress.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/Operation.h"
#include "operation/OperationDialogs.h"
#include "operation/ui/frInvControlBarPanel.h"
#include "project/QVProject.h"
#include "shell/ui/frmMain.h"
#include "views/VisualGroup.h"

#include <QAction>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>

namespace {

constexpr int DriveCom = 23;

using qvtest::Idents;

// The pump scene, whose drive tool also takes commands that cut the line
// and restore it.
struct TRoad : qvtest::TPumpScene {
    TRoad() : TPumpScene(DriveCom) {}
    ~TRoad() override {
        if (tool.state() != QProcess::NotRunning)
            ToolCommand("restore", "line: restored");
    }

    // Gives the drive tool a command line on its standard input and waits
    // (without running the program's events) until its log shows logLine:
    // from then on the command is in force.
    bool ToolCommand(const QByteArray& command, const QByteArray& logLine) {
        const qsizetype from = toolLog.size();
        tool.write(command + '\n');
        tool.setReadChannel(QProcess::StandardError);
        while (toolLog.indexOf(logLine, from) < 0) {
            if (tool.bytesAvailable() == 0 && !tool.waitForReadyRead(30000))
                break;
            toolLog += tool.readAllStandardError();
        }
        tool.setReadChannel(QProcess::StandardOutput);
        return toolLog.indexOf(logLine, from) >= 0;
    }
    QByteArray toolLog;
};

} // namespace

class tst_MainRoad : public QObject {
    Q_OBJECT

private slots:
    void init() { qvtest::ResetMainWindowState(); }

    void mainRoad() {
        TRoad r;
        QVERIFY(r.Start());
        QVERIFY(r.OpenSelectOnLineRead());
        TInverter* inv = r.Pump();
        TfrInvControlBarPanel* panel = r.Panel();
        QVERIFY(panel->LampLit("plSimpleOnLine"));
        // The read: progress shown, the actual settings in the grid, success said.
        QVERIFY2(r.readProgress.startsWith(GetMLText(mlPrgsReadAllAS)), qPrintable(r.readProgress));
        QTRY_VERIFY(!r.form->ProgressWindow()->isVisible());
        QCOMPARE(r.Cell("A062", ehiActualValue), QStringLiteral("20"));
        QVERIFY(r.Said(GetMLText(MLReadActualSuccess)));

        // An edit in the grid: A062 follows by the change script.
        QVERIFY(r.Type("A061", QStringLiteral("32")));
        QCOMPARE(r.Cell("A061", ehiOFFLineEdit), QStringLiteral("32"));
        QCOMPARE(r.Cell("A062", ehiOFFLineEdit), QStringLiteral("64"));
        QCOMPARE(r.Cell("A061", ehiActualValue), QStringLiteral("10")); // not written yet

        QVERIFY(r.Press(ecbWrite)); // F10
        QTRY_VERIFY_WITH_TIMEOUT(!r.confirmed.isEmpty() && r.Idle(), 30000);
        QCOMPARE(r.confirmed, QStringList{QStringLiteral("A061 A062")});
        QCOMPARE(r.DriveValue("A061").value_or(-1), 32);
        QCOMPARE(r.DriveValue("A062").value_or(-1), 64);
        QTRY_COMPARE(r.Cell("A061", ehiActualValue), QStringLiteral("32"));

        QVERIFY(r.Press(ecbStore)); // F11
        QTRY_VERIFY_WITH_TIMEOUT(r.Said(GetMLText(MLStoreCmdDone)) && r.Idle(), 30000);
        QVERIFY(inv->UnstoredParams().isEmpty());
        QTRY_VERIFY(!panel->LampLit("plStoreNeeded"));

        // F5 runs forward (the drive tool starts its motor on key code 1,
        // which the run command sends as its address), F7 stops it; the run
        // state follows, and nothing is reported as failed.
        inv->Params.FindByIdentifier(QStringLiteral("KEY_RUN"))->Address = 1;
        const qsizetype boxesBeforeRun = r.boxes.size();
        QVERIFY(r.Press(ecbRunFw)); // F5
        QTRY_VERIFY_WITH_TIMEOUT(r.Said(GetMLText(MLInvCmdFwd)), 30000);
        QCOMPARE(r.DriveValue("D003").value_or(-1), 1);
        QTRY_COMPARE(panel->RunStateText(), GetMLText(mlD03FW));
        QVERIFY(r.Press(ecbStop)); // F7
        QTRY_VERIFY_WITH_TIMEOUT(r.Idle() && inv->StopRun().StopRequests.empty(), 30000);
        QCOMPARE(r.DriveValue("D003").value_or(-1), 0);
        QTRY_COMPARE_WITH_TIMEOUT(panel->RunStateText(), GetMLText(mlD03STOP), 10000);

        QVERIFY2(r.boxes.size() == boxesBeforeRun, qPrintable(r.boxes.join(QLatin1Char('|'))));
        inv->Params.FindByIdentifier(QStringLiteral("KEY_RUN"))->Address = -1;

        // F2: Direct mode (nothing differs, nothing asked); an edit goes to
        // the drive at once and is read back.
        QVERIFY(r.Press(ecbDirect));
        QTRY_VERIFY_WITH_TIMEOUT(inv->OnLineModeValue() == eolmDirect && r.Idle(), 30000);
        QVERIFY(panel->LampLit("plDirectOnLine") || QTest::qWaitFor([&] { return panel->LampLit("plDirectOnLine"); }));
        QCOMPARE(r.directQuestions, QStringList());
        QVERIFY(r.Type("P001", QStringLiteral("7")));
        QVERIFY(r.Said(FormatMLText(MLWriteSingleUSStarted, {QStringLiteral("P001")})));
        QTRY_VERIFY_WITH_TIMEOUT(r.Cell("P001", ehiActualValue) == QLatin1String("7") && r.Idle(), 30000);
        QCOMPARE(r.DriveValue("P001").value_or(-1), 7);

        QVERIFY(r.Press(ecbOffLine)); // F4
        QTRY_VERIFY_WITH_TIMEOUT(inv->OnLineModeValue() == eolmOffLine && r.Idle(), 30000);
        QTRY_VERIFY(!panel->LampLit("plDirectOnLine") && !panel->LampLit("plSimpleOnLine"));

        // Save, close, open again: the edits and the drive's place are kept;
        // the drive comes back off-line.
        QVERIFY(r.form->Session().Project()->IsModified());
        r.Action("acSaveProject")->trigger();
        QVERIFY(!r.form->Session().Project()->IsModified());
        const qsizetype boxesBeforeClose = r.boxes.size();
        r.Action("acCloseProject")->trigger();
        QTRY_VERIFY(!r.form->Session().Project());
        QCOMPARE(r.boxes.size(), boxesBeforeClose); // saved: nothing asked
        QVERIFY(r.form->OpenProject(r.projectFile));
        inv = r.Pump();
        QVERIFY(inv);
        QCOMPARE(inv->Name(), QStringLiteral("Pump"));
        QCOMPARE(inv->OnLineModeValue(), eolmOffLine);
        QCOMPARE(inv->GetComPortNumber(), DriveCom);
        for (const auto& [ident, value] : {std::pair{"A061", 32}, {"A062", 64}, {"P001", 7}}) {
            QCOMPARE(r.P(ident)->UserSetting.Value, value);
            QVERIFY(r.P(ident)->UserSetting.Valid);
        }
    }

    // The drive stops answering once the user has confirmed the write: the
    // write ends with the communication error, the drive is off-line,
    // nothing counts as written, and the drive still holds the old value.
    void driveStopsAnsweringBeforeTheWrite() {
        TRoad r;
        QVERIFY(r.Start());
        QVERIFY(r.OpenSelectOnLineRead());
        TInverter* inv = r.Pump();
        QVERIFY(r.Type("A061", QStringLiteral("32")));
        QCOMPARE(r.Cell("A062", ehiOFFLineEdit), QStringLiteral("64"));
        bool cut = false;
        r.prompt.Always(qvtest::EAsk::ConfirmWrite, [&r, &cut](const qvtest::TAsked& q) {
            TWriteConfirmation& c = *q.Confirmation;
            r.confirmed << Idents(c.ToWrite());
            cut = r.ToolCommand("cut", "line: cut");
            return MrOK;
        });
        r.boxes.clear();
        QVERIFY(r.Press(ecbWrite)); // F10
        // The write fails, and the communication error says why.
        auto shown = [&r](const QString& start) {
            return std::any_of(r.boxes.begin(), r.boxes.end(), [&](const QString& b) { return b.startsWith(start); });
        };
        const QString noResponse = GetMLText(mlComNoResponse) + QStringLiteral(" (COM%1)").arg(DriveCom);
        QTRY_VERIFY_WITH_TIMEOUT(shown(noResponse), 60000);
        QVERIFY(cut);
        QVERIFY2(shown(GetMLText(MLWriteUSFail)), qPrintable(r.boxes.join('|')));
        QTRY_VERIFY_WITH_TIMEOUT(inv->OnLineModeValue() == eolmOffLine && r.Idle(), 30000);
        QVERIFY(!r.Panel()->LampLit("plSimpleOnLine"));
        // Nothing counts as written: no success said, the drive's value is
        // still shown as the actual setting, the edit is still a change to
        // write. A write sent but not answered may have reached the drive:
        // the error warns that it is not stored.
        const QString box = r.boxes.filter(noResponse).value(0);
        QVERIFY2(box.endsWith(GetMLText(mlTimeOutStrNeeded) + QStringLiteral(" (A061)")), qPrintable(box));
        QVERIFY(r.P("A061")->UserSetting.Changed);
        QVERIFY(!r.Said(FormatMLText(MLSingleWriteSuccess, {QStringLiteral("A061")})));
        QCOMPARE(r.Cell("A061", ehiOFFLineEdit), QStringLiteral("32")); // the edit stays to be written
        QCOMPARE(r.Cell("A061", ehiActualValue), QStringLiteral("10"));

        // The line is whole again. The drive took none of the write's frames
        // (the line was cut before the first was sent, and what it carried
        // meanwhile is lost): on-line, it still holds the old values, and a
        // read shows them.
        QVERIFY(r.ToolCommand("restore", "line: restored"));
        QVERIFY(r.Press(ecbOnLine));
        QTRY_VERIFY_WITH_TIMEOUT(inv->OnLineModeValue() == eolmOnLine && r.Idle(), 30000);
        QCOMPARE(r.DriveValue("A061").value_or(-1), 10);
        QCOMPARE(r.DriveValue("A062").value_or(-1), 20);
        r.status.clear();
        QVERIFY(r.Press(ecbRead)); // F9
        QTRY_VERIFY_WITH_TIMEOUT(r.Idle() && r.Said(GetMLText(mlReadUSSuccess)), 30000);
        QCOMPARE(r.Cell("A061", ehiActualValue), QStringLiteral("10"));
        QCOMPARE(r.Cell("A062", ehiActualValue), QStringLiteral("20"));
    }
};

QTEST_MAIN(tst_MainRoad)
#include "tst_MainRoad.moc"
