// The session's configuration: the data folders the start makes and the
// folders definition files are looked up in, which the open project follows;
// the developer's check switches and the monitors' layouts, which are
// options of the store.

#include "common/DataFolders.h"
#include "common/MainServices.h"
#include "common/SessionLog.h"
#include "common/Settings.h"
#include "common/TroubleReport.h"
#include "inverter/InverterContext.h"
#include "opcserver/Logger.h"
#include "operation/TripHistory.h"
#include "project/QVProject.h"
#include "shell/CommandLine.h"
#include "shell/DataServer.h"
#include "shell/DevKeywords.h"
#include "shell/QvSession.h"
#include "shell/SessionDriveTools.h"
#include "shell/ScriptRun.h"
#include "shell/SessionConfig.h"

#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A session without a window whose settings store keeps its user file in a
// folder of its own.
struct TStore {
    TMainServices services;
    QTemporaryDir dir;
    TTroubleReport trouble;
    std::unique_ptr<TQvSession> session;

    TStore() {
        session = std::make_unique<TQvSession>(services, TClock::System(), trouble);
        session->StartHeadless();
        session->Settings()->SetUserFile(dir.filePath(QStringLiteral("user.conf")));
        session->Settings()->RegisterOptions();
        session->Settings()->Load();
    }
    ~TStore() { session.reset(); }
};

} // namespace

class tst_SessionConfig : public QObject {
    Q_OBJECT

private slots:
    // The program folder and a tool's exit code come with the command line;
    // Create adds the two data folders, and the session's files lie in them.
    void foldersAndExitCodeOfTheStart() {
        TTroubleReport trouble;
        TMainServices services;
        TQvSession session(services, TClock::System(), trouble);
        TCommandLine commandLine;
        commandLine.ProgramFolder = QStringLiteral("/opt/quorvel/bin/");
        commandLine.ExitCode = ExitCodeCheckMatch;
        session.SetCommandLine(commandLine);
        QCOMPARE(session.ScriptRun().ExitCode(), ExitCodeCheckMatch);
        QCOMPARE(session.Config().DataFolders().App, QStringLiteral("/opt/quorvel/bin/"));
        QVERIFY(session.Config().DataFolders().User.isEmpty());
        QVERIFY(session.Config().DataFolders().Common.isEmpty());
        session.Create();
        session.StartHeadless();
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        const TDataFolders& folders = session.Config().DataFolders();
        QCOMPARE(folders.App, QStringLiteral("/opt/quorvel/bin/"));
        QCOMPARE(folders.User, data + QStringLiteral("/Quorvel/"));
        QCOMPARE(folders.Common, data + QStringLiteral("/QuorvelCommonData/"));
        QVERIFY(QFileInfo(folders.User).isDir());
        QVERIFY(QFileInfo(folders.Common).isDir());
        QCOMPARE(session.SessionLog()->FileName(), folders.Common + QStringLiteral("Quorvel.log"));
        QCOMPARE(session.Config().ParamFilterDir(), folders.Common + QStringLiteral("ParameterFilters/"));
        QCOMPARE(session.DataServer().TraceLog()->FileName, folders.User + QStringLiteral("QuorvelDebug.Log"));
        QCOMPARE(session.Config().IdfFolders().SearchFolders().first(), folders.User);
        QVERIFY(session.DriveTools().TripHistory());
        QCOMPARE(session.DriveTools().TripHistory()->FilePath(), folders.Common + QStringLiteral("TripHistory.txt"));
    }

    // The open project looks its definition files up where the
    // configuration says, whenever its folders change; a project made later
    // starts with them.
    void theOpenProjectFollowsTheFolders() {
        TStore s;
        TSessionConfig& config = s.session->Config();
        s.session->Projects().NewProject();
        TQVProject* project = s.session->Project();
        QVERIFY(project);
        const QString own = s.dir.path() + QLatin1Char('/');
        config.SetIdfFolder(own);
        QCOMPARE(project->IdfFolders.Folder, own);
        const QString shared = s.dir.filePath(QStringLiteral("shared"));
        config.SetSharedDataFolder(shared);
        QCOMPARE(config.DataFolders().Shared, shared);
        QCOMPARE(project->IdfFolders.Data.Shared, shared);
        QCOMPARE(project->IdfFolders.Folder, own);
        s.session->Projects().NewProject();
        QVERIFY(s.session->Project());
        QCOMPARE(s.session->Project()->IdfFolders.Folder, own);
        QCOMPARE(s.session->Project()->IdfFolders.Data.Shared, shared);
    }

    // A check switch is on while its setting holds the keyword's word,
    // whoever stores it; the definition loader follows the definition-file
    // switch.
    void checkSwitchesFollowTheirSettings_data() {
        QTest::addColumn<int>("setting");
        QTest::newRow("definition files") << int(TOptionKey::IdfCheckSwitch);
        QTest::newRow("language file") << int(TOptionKey::LngCheckSwitch);
    }
    void checkSwitchesFollowTheirSettings() {
        QFETCH(int, setting);
        const TOptionKey key = TOptionKey(setting);
        const bool idf = key == TOptionKey::IdfCheckSwitch;
        TStore s;
        const auto on = [&] { return idf ? s.session->Config().IgnoreIdfCheck() : s.session->Config().IgnoreLngCheck(); };
        QSignalSpy told(&s.session->Config(), &TSessionConfig::checkSwitchesChanged);
        QVERIFY(!on());
        const QString word = TDevKeywords(s.session->Settings()->MachineFile()).Word(idf ? edkIgnoreIdfCheck : edkIgnoreLngCheck);
        s.session->Settings()->SetOption(key, word);
        QVERIFY(on());
        QCOMPARE(s.session->InverterContext().IgnoreIdfCrc(), idf);
        QCOMPARE(told.size(), 1);
        // Switched off through the session: stored as "-".
        idf ? s.session->Config().SetIgnoreIdfCheck(false) : s.session->Config().SetIgnoreLngCheck(false);
        QVERIFY(!on());
        QVERIFY(!s.session->InverterContext().IgnoreIdfCrc());
        QCOMPARE(s.session->Settings()->Text(key), QStringLiteral("-"));
        QCOMPARE(told.size(), 2);
    }

    // The monitors' default layouts are options: set through the session,
    // stored at once under their classes' names and announced.
    void monitorLayoutsAreStored() {
        TStore s;
        TSettings& settings = *s.session->Settings();
        QSignalSpy spy(&settings, &TSettings::changed);
        QStringList layouts = s.session->Config().ParamMonitorLayouts();
        QCOMPARE(layouts.size(), 32);
        layouts[5] = QStringLiteral("A004;A061;");
        s.session->Config().SetParamMonitorLayouts(layouts);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).value<TOptionKey>(), TOptionKey::ParamMonitorLayouts);
        QCOMPARE(s.session->Config().ParamMonitorLayouts(), layouts);
        QVERIFY(s.session->Config().MonitorLayouts().join(QString()).isEmpty());
        const QSettings stored(settings.UserFileName(), QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("Positions/PMDefLayoutR63P")).toString(), QStringLiteral("A004;A061;"));
        QVERIFY(!stored.contains(QStringLiteral("Positions/PMDefLayout5")));
    }
};

QTEST_MAIN(tst_SessionConfig)
#include "tst_SessionConfig.moc"
