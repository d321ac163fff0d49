// The options the main window takes from the settings store and follows
// while it is shown: the units of the value texts (the parameter grid and the
// template window), the grid lines of the parameter grids, the data server's
// quality and update options and the session's log file, from the user's
// choice over the machine-wide file; the message log; the settings pages
// the window's parts add.

#include "support/QvTest.h"
#include "shell/DataServer.h"
#include "support/ui/MainScene.h"

#include "common/ExecFlow.h"
#include "common/MainServices.h"
#include "common/SessionLog.h"
#include "common/Settings.h"
#include "common/TroubleReport.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "opcserver/OPCServerCollection.h"
#include "project/QVProject.h"
#include "project/Template.h"
#include "project/ui/frmTemplate.h"
#include "shell/SessionConfig.h"
#include "shell/ui/ConfigCommand.h"
#include "shell/ui/frmMain.h"
#include "support/ui/MainWindow.h"
#include "views/ParamGridModel.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString DemoProject = QStringLiteral(QV_SOURCE_DATA_DIR "/demo/Demo.qvp");

// The main window on the demo project (its definitions beside the program,
// where the build puts them), its first drive's parameters shown.
struct TScene : qvtest::TMainScene {
    TInverter* inv = nullptr;

    ~TScene() override {
        form.reset();
    }
    bool Start(const QString& machineFile = {}) {
        // The machine file is read as the session starts.
        if (!machineFile.isEmpty())
            form.SetBeforeStart(
                [machineFile](TQvSession& session) { session.Settings()->SetMachineFile(machineFile); });
        Form().Session().Config().SetIdfFolder(QStringLiteral(QV_SOURCE_DATA_DIR "/"));
        TCommandLine commandLine;
        commandLine.Items = {DemoProject};
        Form().Session().SetCommandLine(commandLine);
        if (!Show() || !QTest::qWaitFor([this] { return form->Session().Project() != nullptr; }, 10000))
            return false;
        inv = form->Session().Project()->InvertersInTreeOrder().value(0);
        return inv && ClickViewInTree(inv->MasterGroup);
    }
    TParamGrid* Grid() const { return form->GridOf(inv->MasterGroup); }
    TInvParam* Param(const char* ident) const { return inv->Params.FindByIdentifier(QLatin1String(ident)); }
};

// What the template window's grid shows in the parameter's row.
QString TemplateCell(TfrmTemplate* window, const char* ident, int headerId) {
    TVisualGroup& view = window->Grid()->View();
    const TVGroupEntry* e = view.FindTemplateRow(window->Template()->FindRow(QLatin1String(ident)));
    int column = -1;
    if (!e || !view.FindColumn(headerId, column))
        return QStringLiteral("<no cell>");
    return view.Model()->index(int(view.RowOf(e)), column).data().toString();
}

} // namespace

class tst_frmMainOptions : public QObject {
    Q_OBJECT

private slots:
    void init() { qvtest::ResetMainWindowState(); }
    void cleanup() {
        // Whatever the test stored is gone before the next one.
        TSettings store;
        store.RemoveStored(QStringLiteral("MachineSettings"));
        store.RemoveStored(QStringLiteral("Settings"), QStringLiteral("cbShowUnits"));
    }

    // With units off the value texts are the bare numbers, in the grid and
    // in the template window; switched while shown, both follow.
    void unitsFollowTheOption_data() {
        QTest::addColumn<bool>("units");
        QTest::newRow("units on") << true;
        QTest::newRow("units off") << false;
    }
    void unitsFollowTheOption() {
        QFETCH(bool, units);
        TSettings().SetOption(TOptionKey::ShowUnits, units);
        TScene scene;
        QVERIFY(scene.Start());
        const TInvParam* a004 = scene.Param("A004");
        QVERIFY(a004);
        QCOMPARE(scene.Cell(a004, ehiDefault), units ? QStringLiteral("50Hz") : QStringLiteral("50"));
        QCOMPARE(scene.Cell(a004, ehiRange), units ? QStringLiteral("50...400Hz") : QStringLiteral("50...400"));

        // A template of the drive's maximum frequency, opened for it.
        QTemporaryDir dir;
        TInvParam* max = scene.inv->Params.FindByIdentifier(QStringLiteral("A004"));
        max->SetColumnValue(4, 60, NewFlow(eecUserClickOrPressChangesValue), false, {}, true);
        QCOMPARE(scene.Cell(a004, ehiOFFLineEdit), units ? QStringLiteral("60Hz") : QStringLiteral("60"));
        auto t = TTemplate::Create(nullptr, scene.inv);
        t->AddParam(0, scene.Param("A004"));
        const QString file = dir.filePath(QStringLiteral("max.ptm"));
        QString error;
        QVERIFY2(t->SaveToFile(file, error), qPrintable(error));
        t.reset();
        scene.form->Session().Projects().SetActiveInverter(scene.inv);
        // Opened for the drive, the template is converted to it; the report
        // is confirmed.
        scene.prompt.Always(qvtest::EAsk::ConfirmConversion, IDOK);
        QVERIFY(scene.form->OpenTemplateFile(file));
        TfrmTemplate* window = scene.form->TemplateWindow();
        const QString shown = TemplateCell(window, "A004", ehiRange);
        QCOMPARE(shown, units ? QStringLiteral("50...400Hz") : QStringLiteral("50...400"));
        // The template's value reads as the grid's user setting does.
        QCOMPARE(TemplateCell(window, "A004", ehiTemplateSetting), scene.Cell(a004, ehiOFFLineEdit));
        QCOMPARE(TemplateCell(window, "A004", ehiTemplateSetting).endsWith(QStringLiteral("Hz")), units);

        // The option changed while both are shown.
        scene.form->Session().Settings()->SetOption(TOptionKey::ShowUnits, !units);
        QCOMPARE(scene.Cell(a004, ehiDefault), !units ? QStringLiteral("50Hz") : QStringLiteral("50"));
        QCOMPARE(TemplateCell(window, "A004", ehiRange),
                 !units ? QStringLiteral("50...400Hz") : QStringLiteral("50...400"));
        QCOMPARE(TemplateCell(window, "A004", ehiTemplateSetting).endsWith(QStringLiteral("Hz")), !units);
        QCOMPARE(TemplateCell(window, "A004", ehiTemplateSetting), scene.Cell(a004, ehiOFFLineEdit));
    }

    // The grids draw lines as the option says: the user's choice, else the
    // machine-wide file, else on; a change while shown redraws them.
    void gridLinesFollowTheOption_data() {
        QTest::addColumn<QByteArray>("machine"); // the machine-wide file
        QTest::addColumn<QVariant>("user");      // the user's choice (none: invalid)
        QTest::addColumn<bool>("lines");
        QTest::newRow("default") << QByteArray("[settings]\n") << QVariant() << true;
        QTest::newRow("off machine-wide") << QByteArray("[settings]\ncbShowGridLines=false\n") << QVariant() << false;
        QTest::newRow("off by the user") << QByteArray("[settings]\n") << QVariant(false) << false;
        QTest::newRow("the user's choice over the machine's")
            << QByteArray("[settings]\ncbShowGridLines=false\n") << QVariant(true) << true;
    }
    void gridLinesFollowTheOption() {
        QFETCH(QByteArray, machine);
        QFETCH(QVariant, user);
        QFETCH(bool, lines);
        QTemporaryDir dir;
        if (user.isValid())
            TSettings().SetOption(TOptionKey::ShowGridLines, user);
        TScene scene;
        QVERIFY(scene.Start(qvtest::WriteFile(dir, QStringLiteral("quorvel.ini"), machine)));
        QTRY_VERIFY(scene.Grid() && scene.Grid()->isVisible());
        TParamGrid* grid = scene.Grid();
        QCOMPARE(grid->GridLinesShown(), lines);
        scene.form->Session().Settings()->SetOption(TOptionKey::ShowGridLines, !lines);
        QCOMPARE(grid->GridLinesShown(), !lines);
    }

    // With "Create log file" on, the log file starts with the program: the
    // gap between sessions, where the file is, and every line from then on.
    void logFileStartsWithTheProgram_data() {
        QTest::addColumn<QByteArray>("machine");
        QTest::addColumn<QVariant>("user");
        QTest::addColumn<bool>("file");
        QTest::newRow("off") << QByteArray("[settings]\n") << QVariant() << false;
        QTest::newRow("on machine-wide") << QByteArray("[settings]\ncbLogEvents=1\n") << QVariant() << true;
        QTest::newRow("on by the user") << QByteArray("[settings]\n") << QVariant(true) << true;
        QTest::newRow("off by the user over the machine's")
            << QByteArray("[settings]\ncbLogEvents=true\n") << QVariant(false) << false;
    }
    void logFileStartsWithTheProgram() {
        QFETCH(QByteArray, machine);
        QFETCH(QVariant, user);
        QFETCH(bool, file);
        QTemporaryDir dir;
        if (user.isValid())
            TSettings().SetOption(TOptionKey::LogEvents, user);
        qvtest::TMainScene scene;
        const QString machineFile = qvtest::WriteFile(dir, QStringLiteral("quorvel.ini"), machine);
        QString log;
        // The machine file is read as the session starts.
        scene.form.SetBeforeStart([&log, machineFile](TQvSession& session) {
            session.Settings()->SetMachineFile(machineFile);
            log = SessionLogFileName(session.Config().DataFolders(), false);
            QFile::remove(log); // an earlier row's
        });
        QVERIFY(scene.Show());
        scene.services.ShowStatusMsg(QStringLiteral("A line after the start"), 1, 0);
        QCOMPARE(QFileInfo::exists(log), file);
        if (!file)
            return;
        const QByteArray written = qvtest::ReadBytes(log);
        QVERIFY2(written.startsWith("\r\n"), written.left(200).constData());
        QVERIFY(written.contains(" Log file saved as " + log.toUtf8() + "\r\n"));
        QVERIFY(written.contains(" A line after the start\r\n"));
        // Only the user may read it.
        QCOMPARE(QFileInfo(log).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }

    // The settings dialog shows the pages the window's parts add (the
    // Parameter-Store's folder, before "Additional") with their options;
    // the message log follows its switch whoever sets it.
    void partsPagesAndWindowOptions() {
        qvtest::TMainScene scene;
        QVERIFY(scene.Show());
        TSettings& settings = *scene.form->Session().Settings();
        settings.SetOption(TOptionKey::PStoreFolder, QStringLiteral("/data/pstore/"));
        int at = -1;
        int additional = -1;
        QString folder;
        scene.form->DialogRunner() = [&](QDialog* dialog) {
            dialog->show();
            auto* pages = dialog->findChild<QTabWidget*>(QStringLiteral("pcConfig"));
            at = pages->indexOf(dialog->findChild<QWidget*>(QStringLiteral("tsPStore")));
            additional = pages->indexOf(dialog->findChild<QWidget*>(QStringLiteral("tsAdditional")));
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("edPStoreFolder")))
                folder = edit->text();
            dialog->reject();
            return int(QDialog::Rejected);
        };
        QVERIFY(TConfigCommand::Of(*scene.form));
        TConfigCommand::Of(*scene.form)->mnuSettingsClick();
        QVERIFY(at > 0);
        QCOMPARE(additional, at + 1);
        QCOMPARE(folder, QStringLiteral("/data/pstore/"));
        auto* log = scene.form->findChild<QWidget*>(QStringLiteral("pnlLog"));
        QVERIFY(log);
        for (bool on : {true, false, true}) {
            settings.SetOption(TOptionKey::ShowDebugLog, on);
            QCOMPARE(log->isVisibleTo(scene.form.get()), on);
        }
        // The monitor line views' trends follow theirs.
        for (bool on : {false, true}) {
            settings.SetOption(TOptionKey::UseDrawHistory, on);
            QCOMPARE(scene.form->Session().ViewContext().ShowMonitorGraph(), on);
        }
    }

    // "Create log file" switched on while the program runs, whoever stores
    // it: the log file starts then, with the lines from then on.
    void logFileFollowsTheOption() {
        qvtest::TMainScene scene;
        QVERIFY(scene.Show());
        const TDataFolders& folders = scene.form->Session().Config().DataFolders();
        QVERIFY(!folders.Common.isEmpty());
        const QString log = SessionLogFileName(folders, false);
        // An earlier test's; the option is off, so the session has no log
        // file open.
        QFile::remove(log);
        QVERIFY(!QFileInfo::exists(log));
        scene.form->Session().Settings()->SetOption(TOptionKey::LogEvents, true);
        scene.services.ShowStatusMsg(QStringLiteral("A line after the switch"), 1, 0);
        const QByteArray written = qvtest::ReadBytes(log);
        QVERIFY2(written.startsWith("\r\n"), written.left(200).constData());
        QCOMPARE(written.count(" Log file saved as "), 1);
        QVERIFY(written.contains(" A line after the switch\r\n"));
    }

    // The data server takes its quality options as the settings dialog
    // stores them, over the machine-wide file, at its start and when they
    // change.
    void serverQualityOptions_data() {
        QTest::addColumn<QByteArray>("machine");
        QTest::addColumn<QVariantMap>("user"); // by option name in "MachineSettings"
        // uncertain, bad, forced on change, sync read independent of quality
        QTest::addColumn<QList<bool>>("options");
        QTest::newRow("defaults") << QByteArray("[settings]\n") << QVariantMap{}
                                  << QList<bool>{true, true, false, false};
        QTest::newRow("machine-wide file")
            << QByteArray("[settings]\ncbEnableUncertain=false\ncbEnableBAD=0\ncbForcedOnChange=true\n"
                          "cbQualityIndependetSyncRead=1\n")
            << QVariantMap{} << QList<bool>{false, false, true, true};
        QTest::newRow("the user's choices")
            << QByteArray("[settings]\n")
            << QVariantMap{{"cbEnableUncertain", false}, {"cbForcedOnChange", true}}
            << QList<bool>{false, true, true, false};
        QTest::newRow("the user's choices over the machine's")
            << QByteArray("[settings]\ncbEnableBAD=false\ncbQualityIndependetSyncRead=true\n")
            << QVariantMap{{"cbEnableBAD", true}, {"cbQualityIndependetSyncRead", false}}
            << QList<bool>{true, true, false, false};
    }
    void serverQualityOptions() {
        QFETCH(QByteArray, machine);
        QFETCH(QVariantMap, user);
        QFETCH(QList<bool>, options);
        QTemporaryDir dir;
        {
            // As the settings dialog stores them.
            TSettings store;
            for (auto it = user.cbegin(); it != user.cend(); ++it)
                store.SetStoredValue(QStringLiteral("MachineSettings"), it.key(), it.value());
        }
        TTestClock clock{1000};
        TMainServices services{clock};
        TTroubleReport troubleReport;
        qvtest::TMainWindow window;
        window.Make(services, clock, troubleReport);
        TfrmMain& form = *window;
        QVERIFY(form.Session().DataServer().Servers());
        form.Session().Settings()->SetMachineFile(qvtest::WriteFile(dir, QStringLiteral("quorvel.ini"), machine));
        const auto server = [&] {
            return QList<bool>{form.Session().DataServer().Servers()->OptUncertainQualityWithoutValue,
                               form.Session().DataServer().Servers()->OptBadQualityWithoutValue,
                               form.Session().DataServer().Servers()->OptForcedOnChange,
                               form.Session().DataServer().Servers()->OptSyncReadQualityIndependent};
        };
        QCOMPARE(server(), options);
        // A choice made while the server runs reaches it.
        form.Session().Settings()->SetOption(TOptionKey::ForcedOnChange, !options[2]);
        form.Session().Settings()->SetOption(TOptionKey::EnableUncertain, !options[0]);
        QCOMPARE(server(), (QList<bool>{!options[0], options[1], !options[2], options[3]}));
    }
};

QTEST_MAIN(tst_frmMainOptions)
#include "tst_frmMainOptions.moc"
