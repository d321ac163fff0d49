#include "common/DataFolders.h"
#include "shell/DataServer.h"
#include "common/QvError.h"
#include "common/Settings.h"
#include "common/LanguageFile.h"
#include "common/MLConst.h"
#include "common/Translation.h"
#include "comm/CommManager.h"
#include "comm/PrivInv.h"
#include "common/Common.h"
#include "shell/CommServices.h"
#include "common/TroubleReport.h"
#include "common/ui/frmTroubleReport.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/PrivateMessages.h"
#include "common/SessionLog.h"
#include "shell/CommandLine.h"
#include "shell/MainInstance.h"
#include "shell/ui/QvApplication.h"
#include "shell/ui/UpdateCommand.h"
#include "shell/ui/frmMain.h"
#include "support/ui/MainWindow.h"
#include "shell/WizardBridge.h"
#include "support/QvTest.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "inverter/Inverter.h"
#include "support/ScriptedPrompt.h"
#include "operation/TripHistory.h"
#include "operation/ui/frmTripHistory.h"
#include "opcserver/DA2.h"
#include "opcserver/Logger.h"
#include "opcserver/OPCServerCollection.h"
#include "shell/QvSession.h"
#include "shell/SessionDriveTools.h"
#include "shell/SessionInstance.h"
#include "shell/SessionConfig.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QDialog>
#include <QDockWidget>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

QSettings UserConfig() { return QSettings(QStringLiteral("Veltrona"), QStringLiteral("Quorvel")); }

// The program folder of the windows: one that holds nothing, so no menu
// files, manuals, help pages or helper programs are found.
QString NoSuchFolder() { return QDir::tempPath() + QStringLiteral("/qv-no-such-folder/"); }

// A main window over its own services and test clock, with every step it
// runs recorded and message boxes answered from a script.
struct TWindow {
    TTestClock clock{1000};
    TMainServices services{clock};
    qvtest::TMainWindow form;
    QStringList steps;
    QStringList boxes;
    QList<int> answers; // answers in order; IDOK once they run out
    qvtest::TScriptedPrompt prompt{services};

    TTroubleReport troubleReport;

    // No menu files, manuals or help pages unless a test writes them into
    // the shared data folder it hands in (empty: the shipped data).
    explicit TWindow(TCommandLine commandLine = {}, const QString& sharedDataFolder = NoSuchFolder()) {
        if (commandLine.ProgramFolder.isEmpty())
            commandLine.ProgramFolder = NoSuchFolder();
        form.SetSharedDataFolder(sharedDataFolder);
        prompt.Always(qvtest::EAsk::MessageBox, [this](const qvtest::TAsked& q) {
            boxes << q.Text;
            return answers.isEmpty() ? IDOK : answers.takeFirst();
        });
        // Every step of the session's start-up is recorded, and its questions
        // are answered here.
        form.SetBeforeStart([this](TQvSession& session) {
            // The application object reports the event loop's exceptions to
            // the window, as the program's entry sets it up.
            if (auto* app = qobject_cast<TQvApplication*>(QCoreApplication::instance()))
                app->SetMainForm(form.get());
            QObject::connect(&session, &TQvSession::stepRun, form.get(),
                             [this](const QString& step) { steps << step; });
            // The window installed its own prompt as it was made.
            services.SetPrompt(&prompt);
        });
        QObject::connect(&services, &TMainServices::statusLine, &services,
                         [this](const QString& text) { statusLines << text; });
        form.Make(services, clock, troubleReport, std::move(commandLine));
    }
    ~TWindow() {
        form.reset();
    }
    // Shows the window and waits until the start-up has finished; the timers
    // are stopped so that only the test drives the housekeeping.
    void ShowAndStart() {
        form->show();
        QTRY_VERIFY(form->StartupFinished());
        QCoreApplication::sendPostedEvents();
        StopTimers();
    }
    void StopTimers() {
        // The window's timers and the session's.
        for (QTimer* timer : form->findChildren<QTimer*>() + form->Session().findChildren<QTimer*>())
            if (timer->objectName().startsWith(QLatin1String("tm")))
                timer->stop();
    }
    QString Status() const { return form->findChild<QLabel*>(QStringLiteral("lbStatus"))->text(); }
    // The status lines shown since the window was made, in order (the label
    // keeps only the last, which a progress layer may have replaced).
    QStringList statusLines;
    QString Memo() const { return form->findChild<QPlainTextEdit*>(QStringLiteral("memLog"))->toPlainText(); }
    QStringList StepsFrom(const QString& prefix) const {
        QStringList found;
        for (const QString& step : steps)
            if (step.startsWith(prefix))
                found << step;
        return found;
    }
};

// Resizes the window, then drags it to a place, as a user would.
void PlaceWindow(TfrmMain& form, int left, int top, int width, int height) {
    form.resize(width, height);
    QTRY_COMPARE(form.LastGeometry().width(), width);
    form.move(left, top);
    QTRY_COMPARE(form.LastGeometry().left(), form.x());
    QTRY_COMPARE(form.LastGeometry().top(), form.y());
}

// Hands the session its command line as the program's entry does, the
// current one changed by `edit`.
template <class F> void EditCommandLine(TQvSession& session, F edit) {
    TCommandLine line = session.CommandLine();
    edit(line);
    session.SetCommandLine(std::move(line));
}

} // namespace

class TestfrmMain : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void firstShowRunsTheStartUpOnceInOrder();
    void commandLineIsHeldBeforeTheSessionIsCreated_data();
    void commandLineIsHeldBeforeTheSessionIsCreated();
    void startupAction_data();
    void startupAction();
    void closeQuery_data();
    void closeQuery();
    void closingStepsRunInOrderAndStopTheQueue();
    void hiddenWindowClosesWithoutQuestions();
    void traceLimitClosesTheWindow();
    void delayedCallWaitsForTheHousekeepingTick();
    void updateCheckCountdown_data();
    void updateCheckCountdown();
    void idleProgressIsEndedAfterSevenSeconds();
    void mainPanelAppearsAfterStartUpHasSettled();
    void toldWizardIsEndedWhenItsCountdownRunsOut();
    void privateMessagesReachTheirHandlers_data();
    void privateMessagesReachTheirHandlers();
    void schedulerCallbackIsTheSessions();
    void sentMessagesAnswer_data();
    void sentMessagesAnswer();
    void restoreFromTrayIsSwallowedWhileEmbeddedAndHidden();
    void laterStartTakesOverAnEmbeddedInstance();
    void exceptionInAnEventHandlerIsReportedAndTheProgramGoesOn();
    void exceptionInTheHousekeepingTickIsReportedOnce();
    void exceptionInADeferredCallIsReported();
    void sizeAndPositionMemory_data();
    void sizeAndPositionMemory();
    void positionsAreSavedWhenTheEventLoopEndsWithoutClosing();
    void storedRectangleIsFittedToTheWorkArea();
    void longStatusTextIsCutNotTheWindowWidened();
    void treeAndViewsShareTheWidth_data();
    void treeAndViewsShareTheWidth();
    void menuFilesFillTheMenus();
    void menuBarHoldsEachMenuOnceInOrder();
    void languageFileChosenAtStartUp_data();
    void languageFileChosenAtStartUp();
    void menuItemsStandInTheirMenus_data();
    void menuItemsStandInTheirMenus();
    void exitClosesTheWindow();
    void aboutBoxOpensModally();
    void errorHistoryShowsItsWindow_data();
    void errorHistoryShowsItsWindow();
    void titleIsTheCaptionAloneAndTheVersionOne();
    void captionLeavesTheDataFolderInPlace();
    void viewTogglesHideAndAreKept_data();
    void viewTogglesHideAndAreKept();
    void troubleReportShowsOnceOnlyWithErrors_data();
    void troubleReportShowsOnceOnlyWithErrors();
    void secondRequestWhileTheReportIsOpenOpensNothing();
    void windowsNotAskedForAreMadeAtFirstUse();
    void statusLineTraceAndProgressReachTheWindow();
    void doubleClickEmptiesTheMessageLog();
    void messageBoxesAnswerWithThePressedButton_data();
    void messageBoxesAnswerWithThePressedButton();
    void openBoxesCloseWithTheMainWindow();
};

void TestfrmMain::init() {
    UserConfig().clear();
    // Built-in texts unless a test chooses a language file.
    UserConfig().setValue(QStringLiteral("Settings/SettID222"), QStringLiteral("NativeLNG"));
}

void TestfrmMain::cleanup() {
    UserConfig().clear();
    // What a language file loaded at start-up changed.
    InitMLTexts();
    SetKeptLngLines({});
}

void TestfrmMain::firstShowRunsTheStartUpOnceInOrder() {
    UserConfig().setValue(QStringLiteral("Settings/cbStartupAction"), 0);
    TWindow w;
    w.ShowAndStart();
    const QStringList expected{
        QStringLiteral("Show:session started"),
        QStringLiteral("Show:fonts"),
        QStringLiteral("Show:trace switch"),
        QStringLiteral("Show:settings and configuration"),
        QStringLiteral("Show:toolbar captions"),
        QStringLiteral("Show:data folder status"),
        QStringLiteral("Show:update countdown"),
        QStringLiteral("Show:layout"),
        QStringLiteral("Show:recent files"),
        QStringLiteral("Show:message log"),
        QStringLiteral("Show:menu files"),
        QStringLiteral("Show:started"),
        QStringLiteral("Show:machine options"),
        QStringLiteral("Show:window position"),
        QStringLiteral("Show:add-inverter dialog"),
        QStringLiteral("Show:queue start-up action"),
    };
    QCOMPARE(w.StepsFrom(QStringLiteral("Show:")), expected);
    // The session's start ran first, in its order, with port scanning and
    // USB detection.
    const QStringList sessionStart{
        QStringLiteral("Start:scheduler"),     QStringLiteral("Start:settings"),
        QStringLiteral("Start:inverters"),     QStringLiteral("Start:distant control"),
        QStringLiteral("Start:operation"),     QStringLiteral("Start:port scanning"),
        QStringLiteral("Start:USB detection"),
    };
    QCOMPARE(w.StepsFrom(QStringLiteral("Start:")), sessionStart);
    QVERIFY(w.steps.indexOf(QStringLiteral("Start:USB detection")) <
            w.steps.indexOf(QStringLiteral("Show:session started")));
    // The queued start-up action runs first, then the finished message with its housekeeping round.
    const qsizetype action = w.steps.indexOf(QStringLiteral("StartupAction"));
    const qsizetype finished = w.steps.indexOf(QStringLiteral("StartupFinished"));
    QVERIFY(action > w.steps.indexOf(QStringLiteral("Show:queue start-up action")));
    QVERIFY(finished > action);
    QCOMPARE(w.steps.value(finished + 1), QStringLiteral("Tick:deferred calls"));
    QVERIFY(w.form->Started());
    QVERIFY(w.Memo().contains(QStringLiteral("Current User: \"")));

    // A second show repeats none of it.
    w.steps.clear();
    w.form->hide();
    w.form->show();
    QCoreApplication::processEvents();
    QVERIFY(w.StepsFrom(QStringLiteral("Show:")).isEmpty());
    QVERIFY(!w.steps.contains(QStringLiteral("StartupFinished")));
}

void TestfrmMain::startupAction_data() {
    QTest::addColumn<QString>("scriptFile");
    QTest::addColumn<QString>("scriptLine");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("setting"); // -1: not stored (default)
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("projectOpen");

    const QString script = QStringLiteral("StartupAction:script");
    const QString open = QStringLiteral("StartupAction:open project");
    const QString newProject = QStringLiteral("StartupAction:new project");
    const QString last = QStringLiteral("StartupAction:open last project");

    QTest::newRow("script file wins over the setting")
        << "run.qvs" << "" << QStringList{"x.qvp"} << 2 << QStringList{script} << false;
    // The scripts wait: a script that ends or fails ends the program.
    QTest::newRow("script line") << "" << "sleep(600000); msgdbglog(\"started\");" << QStringList{} << 1
                                 << QStringList{script} << false;
    QTest::newRow("one project file") << "" << "" << QStringList{"/data/plant.qvp"} << 2
                                      << QStringList{open, "Project:open"} << false;
    QTest::newRow("extension in capitals") << "" << "" << QStringList{"PLANT.QVP"} << 0
                                           << QStringList{open, "Project:open"} << false;
    QTest::newRow("two files: the setting decides") << "" << "" << QStringList{"a.qvp", "b.qvp"} << 0
                                                    << QStringList{} << false;
    QTest::newRow("other extension: the setting decides")
        << "" << "" << QStringList{"notes.txt"} << 1 << QStringList{newProject, "Project:new"} << true;
    QTest::newRow("default creates a new project") << "" << "" << QStringList{} << -1
                                                   << QStringList{newProject, "Project:new"} << true;
    QTest::newRow("do nothing") << "" << "" << QStringList{} << 0 << QStringList{} << false;
    QTest::newRow("open last project without recent files") << "" << "" << QStringList{} << 2
                                                            << QStringList{last} << false;
}

void TestfrmMain::startupAction() {
    QFETCH(QString, scriptFile);
    QFETCH(QString, scriptLine);
    QFETCH(QStringList, items);
    QFETCH(int, setting);
    QFETCH(QStringList, expected);
    QFETCH(bool, projectOpen);
    QTemporaryDir scriptDir;
    if (!scriptFile.isEmpty())
        scriptFile = qvtest::WriteFile(scriptDir, scriptFile, "sleep(600000);\r\n");
    if (setting >= 0)
        UserConfig().setValue(QStringLiteral("Settings/cbStartupAction"), setting);

    TWindow w;
    EditCommandLine(w.form->Session(), [&](TCommandLine& line) {
        line.ScriptFile = scriptFile;
        line.ScriptLine = scriptLine;
        line.Items = items;
    });
    w.ShowAndStart();
    QCoreApplication::processEvents();

    QStringList seen = w.StepsFrom(QStringLiteral("StartupAction:")) + w.StepsFrom(QStringLiteral("Project:"));
    QCOMPARE(seen, expected);
    QCOMPARE(w.form->Session().Project() != nullptr, projectOpen);
    if (!scriptFile.isEmpty())
        QVERIFY2(!w.statusLines.filter(scriptFile).isEmpty(), qPrintable(w.statusLines.join('\n')));
    if (!scriptLine.isEmpty())
        QVERIFY2(!w.statusLines.filter(scriptLine.left(30) + QStringLiteral("...")).isEmpty(),
                 qPrintable(w.statusLines.join('\n')));
}

void TestfrmMain::closeQuery_data() {
    QTest::addColumn<bool>("modified");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<int>("boxCount");

    QTest::newRow("unmodified: no question") << false << IDCANCEL << true << 0;
    QTest::newRow("modified, Cancel keeps the window") << true << IDCANCEL << false << 1;
    QTest::newRow("modified, No closes") << true << IDNO << true << 1;
    // Saving fails (the project's folder does not exist), so the project
    // stays modified and the window stays.
    QTest::newRow("modified, Yes with a failing save keeps the window") << true << IDYES << false << 1;
}

void TestfrmMain::closeQuery() {
    QFETCH(bool, modified);
    QFETCH(int, answer);
    QFETCH(bool, closes);
    QFETCH(int, boxCount);

    TWindow w;
    w.ShowAndStart();
    w.form->Session().Projects().SetProjectUnannounced(
        std::make_unique<TQVProject>(*w.form->Session().Inverters(), w.form->Session().Services()));
    w.form->Session().Project()->FileName = QStringLiteral("/nonexistent-folder/plant.qvp");
    w.form->Session().Project()->SetModified(modified, 0);
    w.answers = {answer};

    QCOMPARE(w.form->close(), closes);
    QCOMPARE(w.form->isVisible(), !closes);
    QCOMPARE(w.form->Session().Services().Closing, closes);
    QCOMPARE(w.boxes.size(), boxCount);
    if (boxCount > 0)
        QCOMPARE(w.boxes.first(), QStringLiteral("Project changed, save changes?"));
}

void TestfrmMain::closingStepsRunInOrderAndStopTheQueue() {
    TWindow w;
    w.ShowAndStart();
    w.form->Session().findChild<QTimer*>(QStringLiteral("tmTimer"))->start();
    w.form->Session().Projects().SetProjectUnannounced(
        std::make_unique<TQVProject>(*w.form->Session().Inverters(), w.form->Session().Services()));
    w.steps.clear();
    QVERIFY(w.form->close());
    const QStringList expected{
        QStringLiteral("Close:status"),         QStringLiteral("Close:closing"),
        QStringLiteral("Close:stop port scan"),
        QStringLiteral("Close:stop housekeeping"), QStringLiteral("Close:update"),
        QStringLiteral("Close:log 10"),
        QStringLiteral("Close:save layout"),    QStringLiteral("Close:deselect"),
        QStringLiteral("Close:save settings"),  QStringLiteral("Close:save positions"),
        QStringLiteral("Close:free project"),   QStringLiteral("Close:free communication"),
        QStringLiteral("Close:log 90"),
    };
    QCOMPARE(w.StepsFrom(QStringLiteral("Close:")), expected);
    QVERIFY(!w.form->Session().findChild<QTimer*>(QStringLiteral("tmTimer"))->isActive());
    QVERIFY(!w.form->Session().Project());
    QVERIFY(w.Memo().contains(QStringLiteral("Quorvel is closing...")));
    QVERIFY(w.Memo().contains(QStringLiteral("FormClose 90")));
    QCOMPARE(UserConfig().value(QStringLiteral("Positions/FirstStart")).toBool(), false);

    // Nothing queued after closing has begun runs.
    bool ran = false;
    w.services.QueueProc(nullptr, [&ran](QObject*) { ran = true; });
    QCoreApplication::sendPostedEvents();
    QVERIFY(!ran);
}

void TestfrmMain::hiddenWindowClosesWithoutQuestions() {
    TWindow w;
    w.ShowAndStart();
    w.form->Session().Projects().SetProjectUnannounced(
        std::make_unique<TQVProject>(*w.form->Session().Inverters(), w.form->Session().Services()));
    w.form->Session().Project()->SetModified(true, 0);
    w.form->hide();
    w.steps.clear();
    QVERIFY(w.form->close());
    QVERIFY(w.boxes.isEmpty());
    QVERIFY(w.steps.isEmpty());
    QVERIFY(!w.form->Session().Services().Closing);
}

// The trace's line limit closes the program: the session hands it to the
// window, which closes with its closing steps.
void TestfrmMain::traceLimitClosesTheWindow() {
    TWindow w;
    w.ShowAndStart();
    w.steps.clear();
    emit w.services.closeMainWindowRequested();
    QVERIFY(!w.form->isVisible());
    QVERIFY(w.services.Closing);
    QVERIFY(w.StepsFrom(QStringLiteral("Close:")).contains(QStringLiteral("Close:log 90")));
}

void TestfrmMain::delayedCallWaitsForTheHousekeepingTick() {
    TWindow w;
    w.ShowAndStart();
    QStringList order;
    w.services.QueueProcDelayed(nullptr, 100, [&order](QObject*) { order << "delayed"; });
    w.services.QueueProcUndelayed(nullptr, [&order](QObject*) { order << "undelayed"; });
    QCoreApplication::sendPostedEvents();
    QCOMPARE(order, QStringList{"undelayed"});
    w.form->Session().HousekeepingTimerTick();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(order, (QStringList{"undelayed", "delayed"}));
}

void TestfrmMain::updateCheckCountdown_data() {
    QTest::addColumn<bool>("updatesAvailable");
    QTest::addColumn<bool>("lookForUpdates");
    QTest::addColumn<bool>("serviceInstance");
    QTest::addColumn<bool>("switchedOffShown");

    QTest::newRow("updates possible, option off") << true << false << false << true;
    QTest::newRow("no update object") << false << false << false << false;
    QTest::newRow("service instance") << true << false << true << false;
}

// The window hands its command line to the session before the session
// creates its parts: the service instance's session log and the data
// server's call trace are chosen by it as the window is made.
void TestfrmMain::commandLineIsHeldBeforeTheSessionIsCreated_data() {
    QTest::addColumn<bool>("service");
    QTest::addColumn<bool>("debugLog");
    QTest::newRow("no switches") << false << false;
    QTest::newRow("service instance") << true << false;
    QTest::newRow("debug log") << false << true;
}

void TestfrmMain::commandLineIsHeldBeforeTheSessionIsCreated() {
    QFETCH(bool, service);
    QFETCH(bool, debugLog);
    TCommandLine commandLine;
    commandLine.ServiceInstance = service;
    commandLine.DebugLog = debugLog;
    TWindow w(commandLine);
    TQvSession& session = w.form->Session();
    QCOMPARE(session.CommandLine().ServiceInstance, service);
    QVERIFY(session.SessionLog());
    // The log lies in the common data folder the session made.
    const QString common =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/QuorvelCommonData/");
    QCOMPARE(session.Config().DataFolders().Common, common);
    QCOMPARE(session.SessionLog()->FileName(), SessionLogFileName(session.Config().DataFolders(), service));
    QVERIFY(session.DataServer().TraceLog());
    QCOMPARE(session.DataServer().TraceLog()->Enabled, debugLog);
    QCOMPARE(session.DataServer().Servers()->TraceCallbacks, debugLog);
}

void TestfrmMain::updateCheckCountdown() {
    QFETCH(bool, updatesAvailable);
    QFETCH(bool, lookForUpdates);
    QFETCH(bool, serviceInstance);
    QFETCH(bool, switchedOffShown);
    UserConfig().setValue(QStringLiteral("Settings/cbCheckForUpdates"), lookForUpdates);

    TWindow w;
    w.ShowAndStart();
    EditCommandLine(w.form->Session(), [&](TCommandLine& line) { line.ServiceInstance = serviceInstance; });
    // Without the update object nobody follows the session's countdown.
    if (!updatesAvailable)
        delete TUpdateCommand::Of(*w.form);
    // Start-up set 3000 ms; the finished message ran one round already.
    QCOMPARE(w.form->Session().UpdateCheckCountdown(), 2700);
    for (int i = 0; i < 8; ++i)
        w.form->Session().HousekeepingTick(300);
    QVERIFY(w.StepsFrom(QStringLiteral("Tick:update check due")).isEmpty());
    w.form->Session().HousekeepingTick(300);
    QCOMPARE(w.StepsFrom(QStringLiteral("Tick:update check due")).size(), 1);
    QCOMPARE(w.Status() == QStringLiteral("Check for updates switched off"), switchedOffShown);
    w.form->Session().HousekeepingTick(300);
    QCOMPARE(w.StepsFrom(QStringLiteral("Tick:update check due")).size(), 1);
}

void TestfrmMain::idleProgressIsEndedAfterSevenSeconds() {
    TWindow w;
    w.ShowAndStart();
    auto* bar = w.form->findChild<QProgressBar*>(QStringLiteral("pbMain"));
    int owner = 0;
    w.services.UpdateProgress(0, &owner, 0, 100, 0);
    QVERIFY(!bar->isHidden());
    w.clock.Advance(7000);
    w.form->Session().HousekeepingTick(300);
    QVERIFY(!bar->isHidden());
    QCOMPARE(w.services.ProgressOwner(), &owner);
    w.clock.Advance(1);
    w.form->Session().HousekeepingTick(300);
    QVERIFY(bar->isHidden());
    QCOMPARE(w.services.ProgressOwner(), nullptr);
    QCOMPARE(w.StepsFrom(QStringLiteral("Tick:end idle progress")).size(), 1);
}

void TestfrmMain::mainPanelAppearsAfterStartUpHasSettled() {
    TWindow w;
    w.form->show();
    QTRY_VERIFY(w.form->StartupFinished());
    w.StopTimers();
    QWidget* panel = w.form->findChild<QWidget*>(QStringLiteral("pnlMain"));
    // The finished message ran a round at once: too early for the panel.
    QVERIFY(panel->isHidden());
    w.clock.Advance(100);
    w.form->Session().HousekeepingTick(300);
    QVERIFY(panel->isHidden());
    w.clock.Advance(1);
    w.form->Session().HousekeepingTick(300);
    QVERIFY(!panel->isHidden());
}

void TestfrmMain::toldWizardIsEndedWhenItsCountdownRunsOut() {
    TWindow w;
    w.ShowAndStart();
    // A wizard program that keeps running until it is ended.
    QTemporaryDir dir;
    const QString path = qvtest::WriteFile(dir, QStringLiteral("wizard.sh"), "#!/bin/sh\nexec sleep 30\n");
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    TWizardBridge& bridge = *w.form->Session().DataServer().WizardBridge();
    QVERIFY(bridge.RunExternalWizard(path));
    QTRY_VERIFY(!w.form->isEnabled());
    bridge.StartTerminationCountdown();
    w.clock.Advance(9700);
    w.form->Session().HousekeepingTick(300);
    QCOMPARE(bridge.Process()->state(), QProcess::Running);
    QCOMPARE(bridge.CountdownLeft(), 300);
    w.clock.Advance(300);
    w.form->Session().HousekeepingTick(300);
    QTRY_VERIFY_WITH_TIMEOUT(!bridge.WizardRunning(), 10000);
    QCOMPARE(bridge.CountdownLeft(), 0);
    QVERIFY(!bridge.Process());
    QTRY_VERIFY(w.form->isEnabled());
}

void TestfrmMain::privateMessagesReachTheirHandlers_data() {
    // Each private message and what it does to the window, seen from outside.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("effect");

    QTest::newRow("0x401") << int(WM_MYMSG_MINIMIZETOTRAY) << "hidden";
    QTest::newRow("0x404") << int(WM_MYMSG_MULTIINSTANCESALLOWED) << "answers 1";
    QTest::newRow("0x406") << int(WM_MYMSG_RESTOREFROMTRAY) << "shown again";
    QTest::newRow("0x407") << int(WM_MYMSG_INSTANCEENABLESHOW) << "answers 1";
    QTest::newRow("0x409") << int(WM_MYMSG_MAXIMIZE) << "maximized";
    QTest::newRow("0x40B") << int(WM_MYMSG_OPENLASTPROJECT) << "housekeeping ran";
    QTest::newRow("0x40C") << int(WM_MYMSG_STARTUPFINISHED) << "start-up finished";
    QTest::newRow("0x40E") << int(WM_MYMSG_SHOWTROUBLEREPORT) << "report request taken";
    QTest::newRow("0x40F") << int(WM_MYMSG_NEWPROJECT) << "new project";
}

void TestfrmMain::privateMessagesReachTheirHandlers() {
    QFETCH(int, type);
    QFETCH(QString, effect);
    TWindow w;
    w.ShowAndStart();
    w.form->Session().Services().DeveloperMode = true; // several instances allowed: the answer 1
    w.form->Session().Projects().RecentFiles().Clear();
    w.form->Session().Projects().SetProjectUnannounced(nullptr);
    if (effect == QLatin1String("shown again"))
        w.form->hide();
    if (effect == QLatin1String("report request taken"))
        w.troubleReport.ShowRequested = true; // without errors: nothing to show
    w.steps.clear();

    TPrivateMessageEvent message(QEvent::Type(type), 12345);
    QVERIFY(QCoreApplication::sendEvent(w.form.get(), &message));

    if (effect == QLatin1String("hidden")) {
        QVERIFY(!w.form->isVisible());
    } else if (effect == QLatin1String("answers 1")) {
        QCOMPARE(message.Result, 1);
    } else if (effect == QLatin1String("shown again")) {
        QVERIFY(w.form->isVisible());
    } else if (effect == QLatin1String("maximized")) {
        QVERIFY(w.form->windowState() & Qt::WindowMaximized);
    } else if (effect == QLatin1String("housekeeping ran")) {
        QVERIFY(w.steps.contains(QStringLiteral("Tick:deferred calls")));
        QVERIFY(!w.form->Session().Project()); // no recent project to open
    } else if (effect == QLatin1String("start-up finished")) {
        // The flag is the window's own (set by this handler at the start);
        // the handler's round of housekeeping shows that it ran again.
        QVERIFY(w.form->StartupFinished());
        QVERIFY(w.steps.contains(QStringLiteral("Tick:deferred calls")));
    } else if (effect == QLatin1String("report request taken")) {
        QVERIFY(!w.troubleReport.ShowRequested);
        QVERIFY(w.StepsFrom(QStringLiteral("TroubleReport:")).isEmpty());
    } else if (effect == QLatin1String("new project")) {
        QVERIFY(w.form->Session().Project());
    }
    // Handled by the window, not passed on as an unknown event.
    QVERIFY(!w.steps.isEmpty());
}

// The scheduler's callback is posted to the session, which runs one cycle
// of the scheduler on it; the window has no route of its own for it.
void TestfrmMain::schedulerCallbackIsTheSessions() {
    TWindow w;
    w.ShowAndStart();
    TCommManager* scheduler = w.form->Session().Comm() ? w.form->Session().Comm()->Manager() : nullptr;
    QVERIFY(scheduler);
    const int ticks = scheduler->TickCount();
    QEvent message(WM_MYMSG_COMMMANAGERCALLBACK);
    QVERIFY(QCoreApplication::sendEvent(&w.form->Session(), &message));
    QCOMPARE(scheduler->TickCount(), ticks + 1);
    w.steps.clear();
    QEvent toWindow(WM_MYMSG_COMMMANAGERCALLBACK);
    QCoreApplication::sendEvent(w.form.get(), &toWindow);
    QCOMPARE(scheduler->TickCount(), ticks + 1);
    QVERIFY(w.steps.isEmpty());
}

void TestfrmMain::sentMessagesAnswer_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("developer");
    QTest::addColumn<bool>("embeddedHidden");
    QTest::addColumn<bool>("trayOption");
    QTest::addColumn<int>("answer");

    QTest::newRow("several instances, user") << int(WM_MYMSG_MULTIINSTANCESALLOWED) << false << false << true << 0;
    QTest::newRow("several instances, developer") << int(WM_MYMSG_MULTIINSTANCESALLOWED) << true << false << true << 1;
    QTest::newRow("show, visible window") << int(WM_MYMSG_INSTANCEENABLESHOW) << false << false << false << 1;
    QTest::newRow("show, hidden embedded without tray") << int(WM_MYMSG_INSTANCEENABLESHOW) << false << true << false << 0;
    QTest::newRow("show, hidden embedded with tray") << int(WM_MYMSG_INSTANCEENABLESHOW) << false << true << true << 1;
}

void TestfrmMain::sentMessagesAnswer() {
    QFETCH(int, type);
    QFETCH(bool, developer);
    QFETCH(bool, embeddedHidden);
    QFETCH(bool, trayOption);
    TWindow w;
    w.ShowAndStart();
    w.form->Session().Services().DeveloperMode = developer;
    w.form->Session().Settings()->SetOption(TOptionKey::ShowTrayIcon, trayOption);
    if (embeddedHidden) {
        EditCommandLine(w.form->Session(), [](TCommandLine& line) { line.Embedded = true; });
        w.form->hide();
    }
    TPrivateMessageEvent message(QEvent::Type(type), 0, 0);
    QCoreApplication::sendEvent(w.form.get(), &message);
    QTEST(int(message.Result), "answer");
}

void TestfrmMain::restoreFromTrayIsSwallowedWhileEmbeddedAndHidden() {
    TWindow w;
    w.ShowAndStart();
    EditCommandLine(w.form->Session(), [](TCommandLine& line) { line.Embedded = true; });
    w.form->Session().Settings()->SetOption(TOptionKey::ShowTrayIcon, false);
    QCoreApplication::postEvent(w.form.get(), new QEvent(WM_MYMSG_MINIMIZETOTRAY));
    QCoreApplication::sendPostedEvents(w.form.get(), 0);
    QVERIFY(!w.form->isVisible());
    QCoreApplication::postEvent(w.form.get(), new QEvent(WM_MYMSG_RESTOREFROMTRAY));
    QCoreApplication::sendPostedEvents(w.form.get(), 0);
    QVERIFY(!w.form->isVisible());
    QVERIFY(w.steps.contains(QStringLiteral("Swallowed")));

    // With the tray option on, the same message brings the window back.
    w.form->Session().Settings()->SetOption(TOptionKey::ShowTrayIcon, true);
    QCoreApplication::postEvent(w.form.get(), new QEvent(WM_MYMSG_RESTOREFROMTRAY));
    QCoreApplication::sendPostedEvents(w.form.get(), 0);
    QVERIFY(w.form->isVisible());
}

// A later start of the program reaches an instance the bus started for a
// data-server client (hidden, no tray icon): that instance becomes the
// user's program: its window shows, and it no longer ends with its clients.
void TestfrmMain::laterStartTakesOverAnEmbeddedInstance() {
    TWindow w;
    w.ShowAndStart();
    QTemporaryDir runtime;
    w.form->Session().Instance().AdoptInstanceGuard(std::make_unique<TMainInstance>(runtime.path()));
    EditCommandLine(w.form->Session(), [](TCommandLine& line) {
        line.Embedded = true;
        line.HideAtStart = true;
    });
    w.form->Session().Settings()->SetOption(TOptionKey::ShowTrayIcon, false);
    QCoreApplication::postEvent(w.form.get(), new QEvent(WM_MYMSG_MINIMIZETOTRAY));
    QCoreApplication::sendPostedEvents(w.form.get(), 0);
    QVERIFY(!w.form->isVisible());

    // What the guard does for a later start (with no command line to open).
    w.form->Session().Instance().InstanceGuard()->RestoreFromTray();
    QCoreApplication::sendPostedEvents(w.form.get(), 0);
    QVERIFY(w.form->isVisible());
    QVERIFY(!w.form->Session().CommandLine().Embedded);
    QVERIFY(!w.steps.contains(QStringLiteral("Swallowed")));

    // Its last data-server client going leaves the program running.
    QStringList log;
    QObject watch;
    QObject::connect(&w.form->Session(), &TQvSession::logLine, &watch, [&log](const QString& line) { log << line; });
    TOPCServerCollection* servers = w.form->Session().DataServer().Servers();
    QVERIFY(servers);
    servers->CreateServer()->Release();
    QVERIFY(servers->Servers.isEmpty());
    QVERIFY2(log.filter(QStringLiteral("data-server clients ends")).isEmpty(), qPrintable(log.join(QLatin1Char('\n'))));
}

void TestfrmMain::exceptionInAnEventHandlerIsReportedAndTheProgramGoesOn() {
    TWindow w;
    w.ShowAndStart();
    QTimer::singleShot(0, w.form.get(), [] { throw EQvError(QStringLiteral("handler failed")); });
    QTRY_COMPARE(w.boxes, QStringList{QStringLiteral("handler failed")});
    QCOMPARE(w.Status(), QStringLiteral("handler failed"));
    QVERIFY(w.Memo().contains(QStringLiteral("Unhandled exception: handler failed at ")));

    // A plain standard exception too, and the event loop still runs afterwards.
    QTimer::singleShot(0, w.form.get(), [] { throw std::runtime_error("out of range"); });
    QTRY_COMPARE(w.boxes.size(), 2);
    bool later = false;
    QTimer::singleShot(0, w.form.get(), [&later] { later = true; });
    QTRY_VERIFY(later);

    // The clipboard failure goes to the log only.
    QTimer::singleShot(0, w.form.get(), [] { throw EQvError(QStringLiteral("Cannot open CLIPBOARD")); });
    QTRY_VERIFY(w.Memo().contains(QStringLiteral("Cannot open CLIPBOARD")));
    QCOMPARE(w.boxes.size(), 2);
}

void TestfrmMain::exceptionInTheHousekeepingTickIsReportedOnce() {
    TWindow w;
    w.ShowAndStart();
    QObject::connect(&w.form->Session(), &TQvSession::stepRun, w.form.get(), [](const QString& step) {
        if (step == QLatin1String("Tick:deferred calls"))
            throw EQvError(QStringLiteral("tick failed"));
    });
    w.form->Session().HousekeepingTimerTick();
    const QString report = QStringLiteral("Unhandled exception in the housekeeping timer: tick failed");
    QCOMPARE(w.Status(), report);
    QVERIFY(w.form->Session().findChild<QTimer*>(QStringLiteral("tmTimer"))->isActive());
    QVERIFY(w.boxes.isEmpty());

    w.services.ShowStatusMsg(QStringLiteral("something else"));
    w.form->Session().HousekeepingTimerTick();
    QCOMPARE(w.Status(), QStringLiteral("something else"));
    QCOMPARE(w.Memo().count(report), 1);
}

void TestfrmMain::exceptionInADeferredCallIsReported() {
    TWindow w;
    w.ShowAndStart();
    w.services.QueueProc(nullptr, [](QObject*) { throw EQvError(QStringLiteral("queued failed")); });
    bool next = false;
    w.services.QueueProc(nullptr, [&next](QObject*) { next = true; });
    QTRY_VERIFY(next);
    QVERIFY(w.Status().contains(QStringLiteral("queued failed")) || w.Memo().contains(QStringLiteral("queued failed")));
}

void TestfrmMain::sizeAndPositionMemory_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("sizeKept");
    QTest::addColumn<bool>("positionKept");

    QTest::newRow("drag by the caption") << "move" << true << false;
    QTest::newRow("resize by the left edge") << "left edge" << false << true;
    QTest::newRow("resize by the right edge") << "right edge" << false << true;
    QTest::newRow("maximise") << "maximise" << true << true;
    QTest::newRow("minimise") << "minimise" << true << true;
}

void TestfrmMain::sizeAndPositionMemory() {
    QFETCH(QString, change);
    QFETCH(bool, sizeKept);
    QFETCH(bool, positionKept);
    TWindow w;
    w.ShowAndStart();
    PlaceWindow(*w.form, 100, 80, 500, 400);
    const int width = w.form->LastGeometry().width(), height = w.form->LastGeometry().height();
    const int top = w.form->LastGeometry().top(), left = w.form->LastGeometry().left();

    if (change == QLatin1String("move")) {
        w.form->move(w.form->x() + 30, w.form->y() + 20);
        QTRY_COMPARE(w.form->LastGeometry().left(), left + 30);
        QCOMPARE(w.form->LastGeometry().top(), top + 20);
    } else if (change == QLatin1String("left edge")) {
        const QRect g = w.form->geometry();
        w.form->setGeometry(g.x() - 40, g.y(), g.width() + 40, g.height());
        QTRY_COMPARE(w.form->LastGeometry().width(), width + 40);
    } else if (change == QLatin1String("right edge")) {
        w.form->resize(w.form->width() + 25, w.form->height() + 15);
        QTRY_COMPARE(w.form->LastGeometry().width(), width + 25);
        QCOMPARE(w.form->LastGeometry().height(), height + 15);
    } else if (change == QLatin1String("maximise")) {
        w.form->showMaximized();
        QTRY_VERIFY(w.form->windowState() & Qt::WindowMaximized);
        QCoreApplication::processEvents();
    } else {
        w.form->showMinimized();
        QTRY_VERIFY(w.form->windowState() & Qt::WindowMinimized);
        QCoreApplication::processEvents();
    }
    QCOMPARE(w.form->LastGeometry().width() == width && w.form->LastGeometry().height() == height, sizeKept);
    QCOMPARE(w.form->LastGeometry().top() == top && w.form->LastGeometry().left() == left, positionKept);
}

void TestfrmMain::positionsAreSavedWhenTheEventLoopEndsWithoutClosing() {
    TWindow w;
    w.ShowAndStart();
    PlaceWindow(*w.form, 120, 90, 520, 410);
    // The event loop ends (as when the last client of an embedded instance
    // leaves) without the window closing.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    QSettings config = UserConfig();
    QCOMPARE(config.value(QStringLiteral("Positions/frmW")).toInt(), 520);
    QCOMPARE(config.value(QStringLiteral("Positions/frmH")).toInt(), 410);
    QCOMPARE(config.value(QStringLiteral("Positions/frmL")).toInt(), w.form->LastGeometry().left());
    QCOMPARE(config.value(QStringLiteral("Positions/frmT")).toInt(), w.form->LastGeometry().top());
    QCOMPARE(config.value(QStringLiteral("Positions/FirstStart"), true).toBool(), false);
    QVERIFY2(w.steps.contains(QStringLiteral("SessionEnd:save")), qPrintable(w.steps.join(", ")));
}

// The project tree and the view holder beside it: at the first start the
// tree takes about a quarter of the window and the views the rest; a stored
// tree width is kept; when the window grows, the views take the new room.
void TestfrmMain::treeAndViewsShareTheWidth_data() {
    QTest::addColumn<int>("stored"); // the stored tree width; 0: none
    QTest::newRow("first start") << 0;
    QTest::newRow("stored width") << 330;
}

void TestfrmMain::treeAndViewsShareTheWidth() {
    QFETCH(int, stored);
    if (stored > 0)
        UserConfig().setValue(QStringLiteral("Settings/SettID207"), stored);
    TWindow w;
    w.ShowAndStart();
    auto* tree = w.form->findChild<QWidget*>(QStringLiteral("tvView"));
    auto* views = w.form->findChild<QWidget*>(QStringLiteral("pnlMain"));
    QVERIFY(tree && views);
    // With a project open, the tree and then the views appear (housekeeping).
    w.form->Session().Projects().NewProject();
    for (int i = 0; i < 3; ++i) {
        w.clock.Advance(300);
        w.form->Session().HousekeepingTick(300);
        w.form->mainActionsUpdate(); // as when the event loop is idle: shows the tree
    }
    QVERIFY(w.form->Session().Project());
    const int width = w.form->width();
    QTRY_VERIFY(views->width() > 100);
    const int treeWidth = tree->width();
    if (stored > 0)
        QCOMPARE(treeWidth, stored);
    else
        QVERIFY2(treeWidth >= width / 5 && treeWidth <= width / 3,
                 qPrintable(QStringLiteral("%1 of %2").arg(treeWidth).arg(width)));
    QVERIFY2(views->width() > treeWidth, qPrintable(QStringLiteral("%1 %2").arg(treeWidth).arg(views->width())));

    const int viewsWidth = views->width();
    w.form->resize(width + 300, w.form->height());
    QTRY_COMPARE(w.form->width(), width + 300);
    QTRY_COMPARE(views->width(), viewsWidth + 300);
    QCOMPARE(tree->width(), treeWidth);
}

// A status text longer than the status line is cut where the line ends;
// the main window keeps its width (the whole text is the line's tooltip).
void TestfrmMain::longStatusTextIsCutNotTheWindowWidened() {
    TWindow w;
    w.ShowAndStart();
    w.form->resize(640, 480);
    QTRY_COMPARE(w.form->width(), 640);
    const QString text = QStringLiteral("PStore: Reading actual settings failed (KT52-007) ").repeated(30);
    w.services.ShowStatusMsg(text);
    QCoreApplication::processEvents();
    QCOMPARE(w.form->width(), 640);
    QVERIFY(w.form->minimumSizeHint().width() <= 640);
    auto* line = w.form->findChild<QLabel*>(QStringLiteral("lbStatus"));
    QCOMPARE(line->text(), text);
    QCOMPARE(line->toolTip(), text);
}

void TestfrmMain::storedRectangleIsFittedToTheWorkArea() {
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    QSettings config = UserConfig();
    config.setValue(QStringLiteral("Positions/frmW"), work.width() + 700);
    config.setValue(QStringLiteral("Positions/frmH"), work.height() + 500);
    config.setValue(QStringLiteral("Positions/frmT"), work.top() + 40);
    config.setValue(QStringLiteral("Positions/frmL"), work.left() + 60);
    config.setValue(QStringLiteral("Positions/frmState"), 0);
    config.sync();
    TWindow w;
    w.ShowAndStart();
    // The window system reports the fitted geometry by its own events, which
    // a loaded machine may deliver after the start-up.
    QTRY_COMPARE(w.form->LastGeometry().width(), work.width());
    QTRY_COMPARE(w.form->LastGeometry().height(), work.height());
    QTRY_COMPARE(w.form->LastGeometry().left(), work.left());
    QTRY_COMPARE(w.form->LastGeometry().top(), work.top());
}

void TestfrmMain::menuFilesFillTheMenus() {
    QTemporaryDir dir;
    qvtest::WriteFile(dir, "Wizards.mnu",
                      "First wizard=/opt/w/first\nabc\nSecond wizard=/opt/w/second,R41\n"
                      "Third wizard=/opt/w/third,MV52,KT52\n");
    qvtest::WriteFile(dir, "Manual.mnu", "Start guide.pdf\nReference.pdf\n");
    TWindow w({}, dir.path());
    w.ShowAndStart();
    auto* wizardMenu = w.form->findChild<QMenu*>(QStringLiteral("mnuWizards"));
    const auto texts = [wizardMenu](bool onlyShown) {
        QStringList found;
        for (QAction* item : wizardMenu->actions())
            if (!onlyShown || item->isVisible())
                found << item->text() + (item->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
        return found;
    };
    const QString none = QStringLiteral("No related Wizard for this Inverter (disabled)");
    // The program's own wizards stand before the wizards of the file.
    QCOMPARE(texts(false), (QStringList{none, "PID - R52-2/KT52-2 Wizard (disabled)",
                                        "PID - R52/KT52 Wizard (disabled)",
                                        "PID - R63P/KT63 Wizard (disabled)", "Autotuning - KT41 Wizard (disabled)",
                                        "Autotuning - MV52 (disabled)", "Autotuning - KT85D (disabled)",
                                        "First wizard (disabled)",
                                        "Second wizard (disabled)", "Third wizard (disabled)"}));
    // No inverter selected: only the "no wizard" line.
    QCOMPARE(texts(true), QStringList{none});
    // A KT52: the item that names its class; a wizard line without classes
    // is never shown.
    w.form->Session().Projects().SetProjectUnannounced(
        std::make_unique<TQVProject>(*w.form->Session().Inverters(), w.form->Session().Services()));
    w.form->Session().Project()->Lines.append(new TProductionLine(w.form->Session().Project()->MakeUniqueLineName(),
                                                                       w.form->Session().ViewContext()));
    const QString idf = qvtest::WriteTestDriveDefinition(dir, QStringLiteral("kt52.idf"), {{QStringLiteral("A001"), 1}});
    TInverter* inv = w.form->Session().Projects().AddInverterFromIdf(idf);
    QVERIFY(inv);
    w.form->Session().Projects().SetActiveInverter(inv);
    w.form->UpdateMainActions();
    QCOMPARE(texts(true), (QStringList{"PID - R52/KT52 Wizard", "Third wizard"}));
    // Its program is looked for in the program's Wizards folder.
    wizardMenu->actions().last()->trigger();
    QCOMPARE(w.boxes, QStringList{"External wizard not found"});
    QVERIFY(!w.form->Session().DataServer().WizardBridge()->WizardRunning());
    w.boxes.clear();
    w.form->Session().Projects().SetActiveInverter(nullptr);
    w.form->UpdateMainActions();
    QCOMPARE(texts(true), QStringList{none});

    const QList<QAction*> help = w.form->findChild<QMenu*>(QStringLiteral("mnuHelp"))->actions();
    QVERIFY(help.size() >= 2);
    QCOMPARE(help[0]->text(), QStringLiteral("Reference"));
    QCOMPARE(help[1]->text(), QStringLiteral("Start guide"));
    // A manual that is not beside the program is named in an error box.
    help[1]->trigger();
    QCOMPARE(w.boxes, QStringList{"File not found \"" + dir.path() + "/Start guide.pdf\""});
}

void TestfrmMain::menuBarHoldsEachMenuOnceInOrder() {
    TWindow w;
    w.ShowAndStart();
    QMenuBar* bar = w.form->menuBar();
    QStringList titles;
    for (QAction* action : bar->actions())
        if (action->menu())
            titles << action->text();
    QCOMPARE(titles, (QStringList{"&File", "&Edit", "&View", "&Project", "&Communication", "&Operate",
                                  "&Wizards", "&Help"}));
    // Asking for a menu again gives the one on the bar; Edit (filled by the
    // parameter-view commands) stands after File.
    QCOMPARE(w.form->MainMenu(QStringLiteral("mnuProject")), w.form->findChild<QMenu*>(QStringLiteral("mnuProject")));
    QMenu* edit = w.form->MainMenu(QStringLiteral("mnuEdit"));
    QVERIFY(edit);
    QCOMPARE(bar->actions().value(1), edit->menuAction());
    QVERIFY(!w.form->MainMenu(QStringLiteral("mnuNoSuchMenu")));

    // The control-bar item keeps its caption when the bar's title follows
    // the selected inverter, and shows and hides the bar.
    auto* floating = w.form->findChild<QDockWidget*>();
    QVERIFY(floating);
    floating->setWindowTitle(QStringLiteral("Control bar - Conveyor Serial Com 1"));
    QMenu* view = w.form->MainMenu(QStringLiteral("mnuView"));
    QAction* item = w.form->MainAction(QStringLiteral("acShowInverterControlBar"));
    QVERIFY(view->actions().contains(item));
    QCOMPARE(item->text(), QStringLiteral("&Controlbar"));
    const bool shown = floating->isVisible();
    QCOMPARE(item->isChecked(), shown);
    item->trigger();
    QCOMPARE(floating->isVisible(), !shown);
    QCOMPARE(item->isChecked(), !shown);
    floating->toggleViewAction()->trigger();
    QCOMPARE(item->isChecked(), shown);
}

void TestfrmMain::languageFileChosenAtStartUp_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("fileMenu");
    QTest::addColumn<QString>("code");
    QTest::newRow("no language file") << "NativeLNG" << "&File" << "";
    QTest::newRow("the shipped file") << "Deutsch.lng" << "&Datei" << "DE";
    QTest::newRow("empty entry: the default file") << "" << "&Datei" << "DE";
    QTest::newRow("missing file: the default file") << "Missing.lng" << "&Datei" << "DE";
}

void TestfrmMain::languageFileChosenAtStartUp() {
    QFETCH(QString, entry);
    QFETCH(QString, fileMenu);
    QFETCH(QString, code);
    UserConfig().setValue(QStringLiteral("Settings/SettID222"), entry);
    TWindow w({}, QString()); // the shipped language file
    w.ShowAndStart();
    QCOMPARE(w.form->findChild<QMenu*>(QStringLiteral("mnuFile"))->title(), fileMenu);
    QCOMPARE(w.form->Session().Config().LanguageCode(), code);
    // The shipped file passes its check: no mark for the caption.
    QVERIFY(!w.form->Session().Config().LanguageCheckFailed());
    if (!code.isEmpty()) {
        // Menus the start-up made after loading the file are translated too,
        // and so are the message texts.
        QCOMPARE(w.form->MainMenu(QStringLiteral("mnuProject"))->title(), QStringLiteral("&Projekt"));
        QCOMPARE(w.form->MainAction(QStringLiteral("acNewProject"))->text(), QStringLiteral("&Neues Projekt"));
        QCOMPARE(GetMLText(MLProjectUntitled), QStringLiteral("Unbenannt"));
        // The control bar made at start-up is translated from the kept lines.
        auto* read = w.form->findChild<QPushButton*>(QStringLiteral("btReadAllUS"));
        QVERIFY(read);
        QCOMPARE(read->text(), QStringLiteral("Vom Umrichter lesen (F9)"));
        QCOMPARE(read->toolTip(), QStringLiteral("Parameter vom Umrichter lesen"));
    }
}

void TestfrmMain::menuItemsStandInTheirMenus_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("new project") << "acNewProject" << "mnuFile" << "&New Project" << QKeySequence(Qt::CTRL | Qt::Key_N);
    QTest::newRow("exit") << "mnuExitMain" << "mnuFile" << "E&xit" << QKeySequence(Qt::ALT | Qt::Key_X);
    QTest::newRow("add inverter") << "acAddInverter" << "mnuProject" << "&Add Inverter..."
                                  << QKeySequence(Qt::CTRL | Qt::Key_I);
    QTest::newRow("open template") << "acOpenTemplate" << "mnuProject" << "Open Template..."
                                   << QKeySequence(Qt::CTRL | Qt::Key_T);
    QTest::newRow("new template") << "acNewtemplate" << "mnuProject" << "New Template"
                                  << QKeySequence(Qt::CTRL | Qt::Key_W);
    QTest::newRow("convert") << "acDirectInvConv" << "mnuProject" << "Convert to..." << QKeySequence();
    QTest::newRow("on-line") << "acCBSimpleOnLine" << "mnuCommunication" << "On-line" << QKeySequence(Qt::Key_F3);
    QTest::newRow("run forward") << "acCBRunFw" << "mnuOperate" << "Run Forward" << QKeySequence(Qt::Key_F5);
    QTest::newRow("control bar") << "acShowInverterControlBar" << "mnuView" << "&Controlbar" << QKeySequence();
    QTest::newRow("tool bar") << "mnuVSToolbar" << "mnuView" << "&Toolbar" << QKeySequence();
    QTest::newRow("about") << "mnuAbout" << "mnuHelp" << "&About..." << QKeySequence();
    QTest::newRow("error history") << "acErrorHistory" << "mnuOperate" << "E&rror History..." << QKeySequence();
    QTest::newRow("compare with inverter") << "acCompareWithInverter" << "mnuOperate"
                                           << "Compare with inverter..." << QKeySequence();
    QTest::newRow("classic operator panel") << "mnuClassicKplPanel" << "mnuOperate"
                                            << "Classic Operator Panel" << QKeySequence();
    QTest::newRow("parameter store: tool bar only") << "acPStore" << "" << "Parameter-Store" << QKeySequence();
}

void TestfrmMain::menuItemsStandInTheirMenus() {
    QFETCH(QString, action);
    QFETCH(QString, menu);
    QFETCH(QString, caption);
    QFETCH(QKeySequence, keys);
    TWindow w;
    w.ShowAndStart();
    QAction* item = w.form->MainAction(action);
    QVERIFY(item);
    QCOMPARE(item->text(), caption);
    QCOMPARE(item->shortcut(), keys);
    QStringList holders;
    for (QMenu* m : w.form->menuBar()->findChildren<QMenu*>())
        if (m->actions().contains(item))
            holders << m->objectName();
    QCOMPARE(holders, menu.isEmpty() ? QStringList() : QStringList{menu});
}

void TestfrmMain::exitClosesTheWindow() {
    TWindow w;
    w.ShowAndStart();
    QAction* exit = w.form->MainAction(QStringLiteral("mnuExitMain"));
    QVERIFY(exit);
    exit->trigger();
    QVERIFY(!w.form->isVisible());
    QVERIFY(w.steps.contains(QStringLiteral("CloseQuery")));
}

// "Error History..." shows the trip history window, made then; new trips
// ask for it from the event loop (made then when it was not); its Read
// follows the action table (an on-line inverter with a control bar).
void TestfrmMain::errorHistoryShowsItsWindow_data() {
    QTest::addColumn<bool>("byHistory"); // the history asks first, else the user
    QTest::newRow("user") << false;
    QTest::newRow("history") << true;
}

void TestfrmMain::errorHistoryShowsItsWindow() {
    QFETCH(bool, byHistory);
    TWindow w;
    w.ShowAndStart();
    QAction* item = w.form->MainAction(QStringLiteral("acErrorHistory"));
    QVERIFY(item);
    QVERIFY(!w.form->findChild<TfrmTripHistory*>());
    if (byHistory) {
        emit w.form->Session().DriveTools().TripHistory()->showRequested();
        QVERIFY(!w.form->findChild<TfrmTripHistory*>());
        QTRY_VERIFY(w.form->findChild<TfrmTripHistory*>());
    } else {
        item->trigger();
    }
    auto* window = w.form->findChild<TfrmTripHistory*>();
    QVERIFY(window);
    QCOMPARE(w.form->findChildren<TfrmTripHistory*>().size(), 1);
    QVERIFY(window->isVisible());
    w.form->UpdateMainActions();
    QVERIFY(!window->ReadAction()->isEnabled());
    QVERIFY(!window->findChild<QPushButton*>(QStringLiteral("btReadNew"))->isEnabled());
    window->close();
    emit w.form->Session().DriveTools().TripHistory()->showRequested();
    QVERIFY(!window->isVisible());
    QTRY_VERIFY(window->isVisible());
}

void TestfrmMain::aboutBoxOpensModally() {
    TWindow w;
    w.ShowAndStart();
    QStringList shown;
    w.form->DialogRunner() = [&shown](QDialog* dialog) {
        shown << dialog->windowTitle();
        return int(QDialog::Accepted);
    };
    w.form->MainAction(QStringLiteral("mnuAbout"))->trigger();
    QCOMPARE(shown, QStringList{"About..."});
}

// The window system appends the application's display name to a title that
// does not already end with it: the caption names the program itself, so
// the title shows the caption alone. The version the About box shows is the
// one -GETVERSION encodes as a number.
void TestfrmMain::titleIsTheCaptionAloneAndTheVersionOne() {
    TWindow w;
    w.ShowAndStart();
    w.form->Session().Projects().NewProject();
    const QString title = w.form->windowTitle();
    QCOMPARE(title, QStringLiteral("Quorvel - ") + GetMLText(MLProjectUntitled));
    QVERIFY2(title.endsWith(QGuiApplication::applicationDisplayName()),
             qPrintable(QGuiApplication::applicationDisplayName()));
    QCOMPARE(TMainServices::GetVersionText(), GetFileVersionText());
    const QStringList parts = GetFileVersionText().split(QLatin1Char('.'));
    QCOMPARE(parts.size(), 4);
    QCOMPARE(GetAppVersionNumber(), parts[0].toInt() * 100000000 + parts[1].toInt() * 1000000 +
                                        parts[2].toInt() * 1000 + parts[3].toInt());
}

// The caption names the program for the user only: the application's own
// name, which places its data folders (the default dump folder among them),
// is the same whichever project is open.
void TestfrmMain::captionLeavesTheDataFolderInPlace() {
    const QString name = QCoreApplication::applicationName();
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString dumpFolder = PrivInvDumpFolder(nullptr);
    TWindow w;
    w.ShowAndStart();
    for (const QString& file : {QStringLiteral("/srv/a/One.qvp"), QStringLiteral("/srv/b/Two.qvp")}) {
        w.form->Session().Projects().NewProject();
        w.form->Session().Project()->FileName = file;
        w.form->UpdateCaption();
        QCOMPARE(QGuiApplication::applicationDisplayName(), w.form->windowTitle());
        QVERIFY(w.form->windowTitle().endsWith(LastTwoPathParts(file)));
        QCOMPARE(QCoreApplication::applicationName(), name);
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), dataFolder);
        QCOMPARE(PrivInvDumpFolder(nullptr), dumpFolder);
    }
}

void TestfrmMain::viewTogglesHideAndAreKept_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("part"); // object name of what it shows
    QTest::newRow("tool bar") << "mnuVSToolbar" << "tbMain";
    QTest::newRow("status bar") << "mnuVSStatusbar" << "sbMain";
    QTest::newRow("project tree") << "mnuVSProjectTree" << "tvView";
    QTest::newRow("legend") << "acShowLegend" << "pnLegend";
}

void TestfrmMain::viewTogglesHideAndAreKept() {
    QFETCH(QString, item);
    QFETCH(QString, part);
    UserConfig().setValue(QStringLiteral("Settings/cbStartupAction"), 1); // a new project: the tree shows
    const auto shown = [&part](TWindow& w) {
        w.clock.Advance(1000);
        w.form->mainActionsUpdate();
        return w.form->findChild<QWidget*>(part)->isVisible();
    };
    {
        TWindow w;
        w.ShowAndStart();
        QTRY_VERIFY(w.form->Session().Project());
        QAction* toggle = w.form->MainAction(item);
        QVERIFY(toggle && toggle->isCheckable());
        QVERIFY(toggle->isChecked());
        QVERIFY(shown(w));
        if (part == QLatin1String("pnLegend")) {
            // One line high in a tall window: the tree and the views keep the height.
            QWidget* legend = w.form->findChild<QWidget*>(part);
            w.form->resize(1000, 900);
            QTRY_COMPARE(legend->height(), legend->sizeHint().height());
        }
        toggle->trigger();
        QVERIFY(!toggle->isChecked());
        QVERIFY(!shown(w));
        QVERIFY(w.form->close());
    }
    {
        // The next start keeps it hidden; the item shows it again.
        TWindow w;
        w.ShowAndStart();
        QTRY_VERIFY(w.form->Session().Project());
        QAction* toggle = w.form->MainAction(item);
        QVERIFY(!toggle->isChecked());
        QVERIFY(!shown(w));
        toggle->trigger();
        QVERIFY(toggle->isChecked());
        QVERIFY(shown(w));
    }
}

void TestfrmMain::troubleReportShowsOnceOnlyWithErrors_data() {
    QTest::addColumn<bool>("project");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("stillRequested");

    QTest::newRow("an error") << true << QStringList{"note"} << QStringList{"bad check line"} << 1 << false;
    QTest::newRow("only plain lines") << true << QStringList{"note", "other"} << QStringList{} << 0 << false;
    QTest::newRow("nothing added") << true << QStringList{} << QStringList{} << 0 << false;
    QTest::newRow("no project: the request waits") << false << QStringList{} << QStringList{"bad menu"} << 0 << true;
}

void TestfrmMain::troubleReportShowsOnceOnlyWithErrors() {
    QFETCH(bool, project);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, errors);
    QFETCH(int, shown);
    QFETCH(bool, stillRequested);
    UserConfig().setValue(QStringLiteral("Settings/cbStartupAction"), 0);
    TWindow w;
    w.ShowAndStart();
    int shows = 0;
    QString memo;
    TfrmTroubleReport* window = w.form->TroubleReportWindow();
    // Each time the report opens it is read and closed again.
    auto closer = std::make_unique<QTimer>();
    QObject::connect(closer.get(), &QTimer::timeout, window, [&] {
        if (window->isVisible()) {
            ++shows;
            memo = window->MemoText();
            window->accept();
        }
    });
    closer->start(5);

    if (project)
        w.form->Session().Projects().SetProjectUnannounced(std::make_unique<TQVProject>(
            *w.form->Session().Inverters(), w.form->Session().Services()));
    // A load: the loader clears the report, adds its lines and asks to show it.
    w.troubleReport.Clear();
    for (const QString& line : lines)
        w.troubleReport.AddLine(line);
    for (const QString& error : errors)
        w.troubleReport.AddError(error);
    w.troubleReport.RequestShow();

    // The program falls idle a few times.
    for (int i = 0; i < 3; ++i) {
        w.clock.Advance(5);
        w.form->mainActionsUpdate();
        QCoreApplication::sendPostedEvents(w.form.get(), 0);
    }
    QCOMPARE(shows, shown);
    QCOMPARE(w.troubleReport.ShowRequested, stillRequested);
    if (shown > 0)
        QCOMPARE(memo, (lines + errors).join(u'\n'));
}

void TestfrmMain::secondRequestWhileTheReportIsOpenOpensNothing() {
    TWindow w;
    w.ShowAndStart();
    w.form->Session().Projects().SetProjectUnannounced(
        std::make_unique<TQVProject>(*w.form->Session().Inverters(), w.form->Session().Services()));
    TfrmTroubleReport* window = w.form->TroubleReportWindow();
    int shows = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, window, [&] {
        if (!window->isVisible())
            return;
        if (++shows == 1) {
            // While it is open, another load asks again and the message arrives.
            w.troubleReport.AddError(QStringLiteral("second load"));
            w.troubleReport.RequestShow();
            w.form->ShowTroubleReport();
        }
        window->accept();
    });
    closer.start(5);
    w.troubleReport.AddError(QStringLiteral("first load"));
    w.troubleReport.RequestShow();
    QCoreApplication::postEvent(w.form.get(), new QEvent(WM_MYMSG_SHOWTROUBLEREPORT));
    QCoreApplication::sendPostedEvents(w.form.get(), 0);
    w.clock.Advance(5);
    w.form->mainActionsUpdate();
    QCoreApplication::sendPostedEvents(w.form.get(), 0);
    QCOMPARE(shows, 1);
}

// The start-up makes no window the user has not asked for yet: the trouble
// report, the wizard result preview, the operation questions. The first
// report shown makes its window over the main window, with the report's text.
void TestfrmMain::windowsNotAskedForAreMadeAtFirstUse() {
    UserConfig().setValue(QStringLiteral("Settings/cbStartupAction"), 0);
    TWindow w;
    w.ShowAndStart();
    const QStringList notYet{"TfrmTroubleReport",         "TfrmWizardPreview",
                             "TfrmMsgConfirmRead",        "TfrmMsgConfirmWriteToInverter",
                             "TfrmMsgConfirmDirectMode",  "TfrmMsgVersionCompatyMode",
                             "TfrmEnableRemoteControl",   "TfrmMsgStoppingInverter",
                             "TfrmMsgOffLineStoreNeeded", "TfrmMsgAPPGNeeded"};
    QStringList made;
    for (const QWidget* widget : QApplication::allWidgets())
        if (notYet.contains(QLatin1String(widget->metaObject()->className())))
            made << QLatin1String(widget->metaObject()->className());
    QCOMPARE(made, QStringList());

    // Read and closed from the report's own modal loop.
    struct TReader : QObject {
        QStringList Texts;
        bool eventFilter(QObject* watched, QEvent* e) override {
            auto* window = qobject_cast<TfrmTroubleReport*>(watched);
            if (window && e->type() == QEvent::Show)
                QMetaObject::invokeMethod(this, [this, window] {
                    Texts << window->MemoText();
                    window->reject();
                }, Qt::QueuedConnection);
            return false;
        }
    } reader;
    qApp->installEventFilter(&reader);
    w.troubleReport.AddError(QStringLiteral("bad line"));
    w.troubleReport.RequestShow();
    w.form->ShowTroubleReport();
    qApp->removeEventFilter(&reader);
    QCOMPARE(reader.Texts, QStringList{QStringLiteral("bad line")});
    const QList<TfrmTroubleReport*> reports = w.form->findChildren<TfrmTroubleReport*>();
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.first(), w.form->TroubleReportWindow());
    QVERIFY(!w.troubleReport.ShowRequested);
}

void TestfrmMain::statusLineTraceAndProgressReachTheWindow() {
    TWindow w;
    w.ShowAndStart();
    w.services.ShowStatusMsg(QStringLiteral("first"), 0, 0);
    w.services.ShowStatusMsg(QStringLiteral("second"), 1, 0);
    QCOMPARE(w.Status(), QStringLiteral("second"));
    QVERIFY(!w.Memo().contains(QStringLiteral("first")));
    QVERIFY(w.Memo().contains(QStringLiteral("second")));

    w.services.DeveloperMode = true;
    w.services.DebugTrace(QStringLiteral("traced line"));
    QVERIFY(w.Memo().contains(QStringLiteral("_d_ traced line")));

    auto* bar = w.form->findChild<QProgressBar*>(QStringLiteral("pbMain"));
    int owner = 0;
    w.services.UpdateProgress(0, &owner, 0, 200, 0);
    w.services.UpdateProgress(0, &owner, 0, 200, 100);
    QCOMPARE(bar->maximum(), 200);
    QCOMPARE(bar->value(), 100);
    QVERIFY(!bar->isHidden());
    w.services.EndProgress(&owner);
    QVERIFY(bar->isHidden());
}

void TestfrmMain::doubleClickEmptiesTheMessageLog() {
    TWindow w;
    w.ShowAndStart();
    w.services.ShowStatusMsg(QStringLiteral("a logged line"), 1, 0);
    QVERIFY(w.Memo().contains(QStringLiteral("a logged line")));
    auto* memo = w.form->findChild<QPlainTextEdit*>(QStringLiteral("memLog"));
    QTest::mouseDClick(memo->viewport(), Qt::LeftButton);
    QVERIFY(w.Memo().isEmpty());
    // The log goes on after it was emptied.
    w.services.ShowStatusMsg(QStringLiteral("next line"), 1, 0);
    QVERIFY(w.Memo().contains(QStringLiteral("next line")));
}

void TestfrmMain::messageBoxesAnswerWithThePressedButton_data() {
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("press"); // QMessageBox::StandardButton, NoButton: Esc
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<int>("answer");

    QTest::newRow("OK") << (MB_OK | MB_ICONERROR) << int(QMessageBox::Ok) << int(QMessageBox::Ok) << IDOK;
    QTest::newRow("OK by Esc") << MB_OK << int(QMessageBox::NoButton) << int(QMessageBox::Ok) << IDOK;
    QTest::newRow("Yes/No/Cancel: No") << (MB_YESNOCANCEL | MB_ICONINFORMATION) << int(QMessageBox::No)
                                       << int(QMessageBox::Yes) << IDNO;
    QTest::newRow("Yes/No/Cancel by Esc") << MB_YESNOCANCEL << int(QMessageBox::NoButton) << int(QMessageBox::Yes)
                                          << IDCANCEL;
    QTest::newRow("Yes/No, second default") << (MB_YESNO | MB_DEFBUTTON2) << int(QMessageBox::Yes)
                                            << int(QMessageBox::No) << IDYES;
    QTest::newRow("Abort/Retry/Ignore") << (MB_ABORTRETRYIGNORE | MB_DEFBUTTON3) << int(QMessageBox::Retry)
                                        << int(QMessageBox::Ignore) << IDRETRY;
    QTest::newRow("Retry/Cancel by Esc") << MB_RETRYCANCEL << int(QMessageBox::NoButton)
                                         << int(QMessageBox::Retry) << IDCANCEL;
}

void TestfrmMain::messageBoxesAnswerWithThePressedButton() {
    QFETCH(int, flags);
    QFETCH(int, press);
    QFETCH(int, defaultButton);
    TTestClock clock;
    TMainServices services(clock);
    // The window puts its message boxes in place of the services' defaults.
    qvtest::TMainWindow window(services, clock);
    int seenDefault = -1;
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, &presser, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        presser.stop();
        seenDefault = int(box->standardButton(box->defaultButton()));
        if (press == QMessageBox::NoButton)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->button(QMessageBox::StandardButton(press))->click();
    });
    presser.start(5);
    const int answer = services.MsgBox(QStringLiteral("Drive did not answer"), QStringLiteral("Error"), flags);
    QTEST(answer, "answer");
    QCOMPARE(seenDefault, defaultButton);
}

// A port's message window and an error box are open (the box shown from a
// deferred call, its own event loop running) when the user closes the main
// window: both close with it, the box's loop ends, and no window is left
// that would keep the program running.
void TestfrmMain::openBoxesCloseWithTheMainWindow() {
    TTestClock clock;
    TMainServices services(clock);
    qvtest::TMainWindow window(services, clock);
    TfrmMain& form = *window;
    form.show();
    QTRY_VERIFY(form.StartupFinished());
    // The port's message window shows itself and waits for nobody.
    services.ShowMsgDefault(QStringLiteral("No response (COM1)"), QStringLiteral("Serial port COM1"),
                            emdComPort);
    bool seen = false;
    bool closed = false;
    // Inside the box's event loop, once the box is up, the user closes the
    // main window.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &closer, [&] {
        seen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
        if (!seen)
            return;
        closer.stop();
        closed = form.close();
    });
    closer.start(5);
    // A box that stays open is closed here, late, so that a failure ends the test.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &guard, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->reject();
    });
    guard.start(20000);
    const int answer = services.MsgBox(QStringLiteral("No response (COM1)"), QStringLiteral("Error"),
                                       MB_OK | MB_ICONERROR);
    QVERIFY(seen);
    QVERIFY(closed);
    QVERIFY(guard.isActive()); // the box closed with the window, not by the guard
    QCOMPARE(answer, IDOK);
    QVERIFY(!form.isVisible());
    QStringList open;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            open << window->metaObject()->className() + QStringLiteral(" ") + window->windowTitle();
    QCOMPARE(open, QStringList());
}

int main(int argc, char** argv) {
    QStandardPaths::setTestModeEnabled(true);
    TQvApplication app(argc, argv);
    TestfrmMain test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_frmMain.moc"
