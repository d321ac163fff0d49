#include "common/MainServices.h"
#include "common/Settings.h"
#include "comm/UsbDetection.h"
#include "common/WindowPlacement.h"
#include "operation/ui/frmSelectInverter.h"
#include "shell/MainInstance.h"
#include "shell/SessionConfig.h"
#include "shell/SessionInstance.h"
#include "shell/SessionPorts.h"
#include "shell/ui/frmMain.h"
#include "support/ui/MainWindow.h"
#include "shell/ui/QvApplication.h"
#include "support/QvTest.h"

#include "common/MLConst.h"
#include "support/ScriptedPrompt.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace {

QSettings Store() { return QSettings(QStringLiteral("Veltrona"), QStringLiteral("Quorvel")); }

// The user configuration file in the user's data folder, where the session's
// start-up reads it (made with the folder).
QString UserConfigFile() {
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quorvel/");
    QDir().mkpath(folder);
    return folder + QStringLiteral("qvcfg.ini");
}

// USB devices of the test, none attached.
class TNoUsb : public TUsbDeviceSource {
public:
    bool Start() override { return true; }
    std::optional<QList<TUsbDeviceInfo>> Enumerate() override { return QList<TUsbDeviceInfo>{}; }
};

struct TWindow {
    TTestClock clock{1000};
    TMainServices services{clock};
    qvtest::TMainWindow form;
    QStringList steps;
    QObject recorder; // goes before `steps`, and with it what records into them
    QStringList status;
    qvtest::TScriptedPrompt prompt{services};

    TWindow() {
        prompt.Always(qvtest::EAsk::MessageBox, IDOK);
        // What the session's start-up does and says is recorded from its
        // first step on.
        form.SetBeforeStart([this](TQvSession& session) {
            QObject::connect(&session, &TQvSession::stepRun, &recorder,
                             [this](const QString& step) { steps << step; });
            session.Ports().SetUsbDeviceSource([] { return std::make_unique<TNoUsb>(); });
            QObject::connect(&services, &TMainServices::statusLine, &recorder,
                             [this](const QString& text) { status << text; });
            // The window installed its own prompt as it was made.
            services.SetPrompt(&prompt);
        });
        form.Make(services, clock);
    }
    void ShowAndStart() {
        form->show();
        QTRY_VERIFY(form->StartupFinished());
        QCoreApplication::sendPostedEvents();
        // The window's timers and the session's.
        for (QTimer* timer : form->findChildren<QTimer*>() + form->Session().findChildren<QTimer*>())
            if (timer->objectName().startsWith(QLatin1String("tm")))
                timer->stop();
    }
    bool StatusContains(const QString& part) const {
        for (const QString& line : status)
            if (line.contains(part))
                return true;
        return false;
    }
};

// Where a window is, and how large, when its native window is made.
class TCreationWatch : public QObject {
public:
    std::optional<QRect> Place;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WinIdChange && !Place)
            if (auto* widget = qobject_cast<QWidget*>(watched))
                Place = QRect(widget->pos(), widget->size());
        return false;
    }
};

} // namespace

class TestfrmMainConfig : public QObject {
    Q_OBJECT
    QTemporaryDir m_data;

private slots:
    void initTestCase() {
        QVERIFY(m_data.isValid());
        // The data folders (with the user configuration file) of this test alone.
        qputenv("XDG_DATA_HOME", m_data.path().toLocal8Bit());
    }
    void init() {
        const QFileInfo store(Store().fileName());
        QFile::remove(store.filePath());
        for (const QString& kept : store.dir().entryList({store.fileName() + QStringLiteral(".bad-*")}))
            QFile::remove(store.dir().filePath(kept));
        QDir(m_data.path()).removeRecursively();
        QDir().mkpath(m_data.path());
        // The built-in texts, which the cases read: a new store that says
        // so (written as a file: a case may have moved the last one aside
        // behind the back of this process's settings objects).
        QDir().mkpath(store.path());
        QFile fresh(store.filePath());
        QVERIFY(fresh.open(QIODevice::WriteOnly));
        fresh.write("[Settings]\nSettID222=NativeLNG\n");
        // A case whose store was damaged ran on the defaults, the shipped
        // language among them: its texts leave with it.
        InitMLTexts();
    }

    // A window that was never resized keeps the size it has, not 0 x 0, and
    // opens with it next time.
    void neverResizedWindowSavesItsSize() {
        QSize shown;
        QPoint place;
        {
            TWindow w;
            w.ShowAndStart();
            shown = w.form->size();
            place = w.form->pos();
            w.form->close();
        }
        QSettings store = Store();
        QCOMPARE(store.value(QStringLiteral("Positions/frmW")).toInt(), shown.width());
        QCOMPARE(store.value(QStringLiteral("Positions/frmH")).toInt(), shown.height());
        QVERIFY(shown.width() >= 100 && shown.height() >= 100);
        TWindow again;
        again.ShowAndStart();
        // As saved, fitted to the screen there is (which may be smaller than
        // the window's design size).
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(again.form->size(), FitToWorkArea(QRect(place, shown), work).size());
    }

    // Positions stored as 0 x 0 by an earlier version open like a first start.
    void zeroSizeIsNotRestored() {
        {
            QSettings store = Store();
            for (const char* key : {"frmW", "frmH", "frmT", "frmL", "frmState"})
                store.setValue(QStringLiteral("Positions/") + QLatin1String(key), 0);
        }
        TWindow w;
        w.ShowAndStart();
        // Most of the screen (up to 1280 x 860), so that the tree, the grid
        // and the control bar show side by side.
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(w.form->width(), std::min(work.width() * 9 / 10, 1280));
        QCOMPARE(w.form->height(), std::min(work.height() * 9 / 10, 860));
        // Centred on the screen (the window system may add its frame).
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(qAbs(w.form->x() - (area.left() + (area.width() - w.form->width()) / 2)) <= 4);
        QVERIFY(qAbs(w.form->y() - (area.top() + (area.height() - w.form->height()) / 2)) <= 4);
    }

    void startupOptionsComeFromTheStore_data() {
        QTest::addColumn<QVariant>("startupAction");
        QTest::addColumn<QVariant>("showLog");
        QTest::addColumn<bool>("project");
        QTest::addColumn<bool>("logShown");
        QTest::addColumn<bool>("refused");
        QTest::newRow("defaults: new project, no log") << QVariant() << QVariant() << true << false << false;
        QTest::newRow("do nothing, log shown") << QVariant(0) << QVariant(1) << false << true << false;
        QTest::newRow("out of range: the default") << QVariant(7) << QVariant() << true << false << true;
    }
    void startupOptionsComeFromTheStore() {
        QFETCH(QVariant, startupAction);
        QFETCH(QVariant, showLog);
        QFETCH(bool, project);
        QFETCH(bool, logShown);
        QFETCH(bool, refused);
        {
            QSettings store = Store();
            if (startupAction.isValid())
                store.setValue(QStringLiteral("Settings/cbStartupAction"), startupAction);
            if (showLog.isValid())
                store.setValue(QStringLiteral("Settings/cbShowDebugLog"), showLog);
        }
        TWindow w;
        w.ShowAndStart();
        QTRY_COMPARE(w.form->Session().Project() != nullptr, project);
        QCOMPARE(w.form->findChild<QWidget*>(QStringLiteral("pnlLog"))->isVisibleTo(w.form.get()), logShown);
        QCOMPARE(w.StatusContains(QStringLiteral("cbStartupAction")), refused);
        QVERIFY(w.form->Session().Ports().Scanables());
        QVERIFY(w.form->Session().Ports().UsbDetection());
        QVERIFY(!w.form->Session().Ports().IsUSBInverterPresent());
    }

    // Configuration files that do not parse are reported with name and line;
    // the program starts on defaults and the files stay as they were.
    void damagedConfigurationFiles() {
        const QByteArray damagedStore = "[Settings]\ncbStartupAction=0\nthis line is damaged\n";
        {
            QFile store(Store().fileName());
            QDir().mkpath(QFileInfo(store).path());
            QVERIFY(store.open(QIODevice::WriteOnly));
            store.write(damagedStore);
        }
        const QString userFile = UserConfigFile();
        QFile user(userFile);
        QVERIFY(user.open(QIODevice::WriteOnly));
        user.write("[autopdates]\nurl=http://h/l.xml\n[broken\n");
        user.close();
        TWindow probe;
        QCOMPARE(probe.form->Session().Config().DataFolders().User + QStringLiteral("qvcfg.ini"), userFile);
        probe.ShowAndStart();
        QVERIFY(probe.StatusContains(QStringLiteral("qvcfg.ini\" does not parse at line 3")));
        QVERIFY(probe.StatusContains(QStringLiteral("Quorvel.conf\" does not parse at line 3")));
        QVERIFY(!probe.StatusContains(QStringLiteral("Auto Update URL")));
        QVERIFY(probe.form->Session().Project()); // the default start-up action, not the damaged store's
        QCOMPARE(qvtest::ReadBytes(userFile), QByteArray("[autopdates]\nurl=http://h/l.xml\n[broken\n"));
        const QStringList kept = QDir(QFileInfo(Store().fileName()).path())
                                     .entryList({QFileInfo(Store().fileName()).fileName() + QStringLiteral(".bad-*")});
        QCOMPARE(kept.size(), 1);
        QCOMPARE(qvtest::ReadBytes(QFileInfo(Store().fileName()).path() + QLatin1Char('/') + kept.first()),
                 damagedStore);
    }

    void userConfigurationFileSetsTheUpdateList() {
        QFile user(UserConfigFile());
        QVERIFY(user.open(QIODevice::WriteOnly));
        user.write("[autopdates]\nurl=http://h/l.xml\nmanual_proxy_server_enabled=true\nmanual_proxy_server_value= p:8 \n");
        user.close();
        TWindow w;
        QCOMPARE(w.form->Session().Config().DataFolders().User + QStringLiteral("qvcfg.ini"), UserConfigFile());
        w.ShowAndStart();
        const TUserConfig& config = w.form->Session().Config().UserConfig();
        QCOMPARE(config.UpdateListURL, QStringLiteral("http://h/l.xml"));
        QVERIFY(config.ManualProxyEnabled);
        QCOMPARE(config.ManualProxyValue, QStringLiteral("p:8"));
        QVERIFY(w.StatusContains(QStringLiteral("Auto Update URL: \"http://h/l.xml\"")));
        QVERIFY(w.StatusContains(QStringLiteral("Auto Update Proxy Server fixed to: \"p:8\"")));
    }

    // The command line of a later start opens its project, unless one is
    // open or the add-inverter dialog is.
    void laterStartOpensItsProject() {
        Store().setValue(QStringLiteral("Settings/cbStartupAction"), 0);
        TWindow w;
        w.ShowAndStart();
        QVERIFY(!w.form->Session().Project());
        // Nor while the add-inverter dialog is open.
        w.form->AddInverterDialog()->show();
        w.form->MainInstanceOpenFile(QStringLiteral("/nonexistent/a.qvp"));
        QVERIFY(!w.steps.contains(QStringLiteral("Project:open")));
        QVERIFY(w.StatusContains(QStringLiteral("Please close current project first")));
        w.form->AddInverterDialog()->hide();
        w.form->MainInstanceOpenFile(QStringLiteral("/nonexistent/a.qvp"));
        QVERIFY(w.steps.contains(QStringLiteral("Project:open")));
        w.steps.clear();
        w.form->Session().Projects().NewProject();
        w.form->MainInstanceOpenFile(QStringLiteral("/p/b.qvp"));
        QVERIFY(!w.steps.contains(QStringLiteral("Project:open")));
        QVERIFY(w.StatusContains(QStringLiteral("Please close current project first")));
    }

    // The session holds the single-instance guard and answers a later start
    // for the window: more instances only in developer mode, the handed-over
    // command line opened by the window from the event loop, a restore
    // request bringing the hidden window back.
    void laterStartReachesTheWindowThroughTheSession() {
        Store().setValue(QStringLiteral("Settings/cbStartupAction"), 0);
        QTemporaryDir runtime;
        TWindow w;
        w.ShowAndStart();
        TQvSession& session = w.form->Session();
        session.Instance().AdoptInstanceGuard(std::make_unique<TMainInstance>(runtime.path()));
        TMainInstance& guard = *session.Instance().InstanceGuard();
        w.services.DeveloperMode = false;
        QVERIFY(!guard.MultiInstancesAllowed());
        w.services.DeveloperMode = true;
        QVERIFY(guard.MultiInstancesAllowed());

        guard.OpenFile(QStringLiteral("/nonexistent/a.qvp"));
        QVERIFY(!w.steps.contains(QStringLiteral("MainInstanceOpenFile")));
        QTRY_VERIFY(w.steps.contains(QStringLiteral("Project:open")));

        w.form->hide();
        guard.RestoreFromTray();
        QTRY_VERIFY(w.form->isVisible());
    }

    // The layout and the recent files outlive the run.
    // The stored place comes back and is stored again as it was. It is the
    // window's frame (what pos() reads back), so the window takes it before
    // it is made: once made, a position would place the client area below
    // the frame a window manager adds, lower with every start. Switching the
    // message log on in the settings leaves the place alone.
    void storedPlaceRoundTrips_data() {
        QTest::addColumn<QPoint>("offset"); // from the work area's top left corner
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("showLog");
        QTest::newRow("inside the screen") << QPoint(30, 25) << QSize(600, 420) << false;
        // Sizes above the least the window's bars allow (about 500 wide,
        // depending on the texts they show), which no stored size overrides.
        QTest::newRow("at the corner") << QPoint(0, 0) << QSize(560, 320) << false;
        QTest::newRow("message log switched on") << QPoint(40, 20) << QSize(620, 440) << true;
    }
    void storedPlaceRoundTrips() {
        QFETCH(QPoint, offset);
        QFETCH(QSize, size);
        QFETCH(bool, showLog);
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect place(work.topLeft() + offset, size);
        {
            QSettings store = Store();
            store.setValue(QStringLiteral("Positions/frmL"), place.left());
            store.setValue(QStringLiteral("Positions/frmT"), place.top());
            store.setValue(QStringLiteral("Positions/frmW"), place.width());
            store.setValue(QStringLiteral("Positions/frmH"), place.height());
            store.setValue(QStringLiteral("Positions/frmState"), 0);
        }
        {
            TWindow w;
            TCreationWatch creation;
            w.form->installEventFilter(&creation);
            w.ShowAndStart();
            QCOMPARE(creation.Place, std::optional<QRect>(place));
            QCOMPARE(QRect(w.form->pos(), w.form->size()), place);
            if (showLog) {
                auto* log = w.form->findChild<QWidget*>(QStringLiteral("pnlLog"));
                QVERIFY(log && !log->isVisible());
                // What the settings dialog's OK does with the box ticked.
                w.form->Session().Settings()->SetOption(TOptionKey::ShowDebugLog, true);
                QVERIFY(w.form->Session().Config().SaveOptions());
                QVERIFY(log->isVisible());
                QCoreApplication::processEvents();
            }
            w.form->close();
        }
        QSettings store = Store();
        const QRect saved(store.value(QStringLiteral("Positions/frmL")).toInt(),
                          store.value(QStringLiteral("Positions/frmT")).toInt(),
                          store.value(QStringLiteral("Positions/frmW")).toInt(),
                          store.value(QStringLiteral("Positions/frmH")).toInt());
        QCOMPARE(saved, place);
        QCOMPARE(store.value(QStringLiteral("Positions/frmState")).toInt(), 0);
    }

    void layoutAndRecentFilesRoundTrip() {
        {
            TWindow w;
            w.ShowAndStart();
            w.form->Session().Projects().RecentFiles().Add(QStringLiteral("/p/one.qvp"));
            w.form->Session().Projects().RecentFiles().Add(QStringLiteral("/p/two.qvp"));
            w.form->Session().Settings()->SetOption(TOptionKey::FrequencyStep, 60); // beyond the up-down's 50
            w.form->close();
        }
        TWindow w;
        w.ShowAndStart();
        QCOMPARE(w.form->Session().Projects().RecentFiles().Items(), (QStringList{"/p/two.qvp", "/p/one.qvp"}));
        QCOMPARE(w.form->Session().Settings()->Int(TOptionKey::FrequencyStep), 50);
        QCOMPARE(w.form->Session().Settings()->GetValue(223).toInt(), 50);
    }
};

QTEST_MAIN(TestfrmMainConfig)
#include "tst_frmMainConfig.moc"
