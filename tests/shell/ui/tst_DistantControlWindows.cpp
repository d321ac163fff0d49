// The main window's distant-control windows: "Show status of connections..."
// in the Communication menu opens the connection-status window, which shows
// the not-configured text without a relay user, and the station controls
// while an inverter of the project is reached through another station.

#include "comm/DistantControl.h"
#include "comm/SockConn.h"
#include "comm/ui/frmDCtrlStatus.h"
#include "inverter/Inverter.h"
#include "shell/QvSession.h"
#include "shell/SessionDistant.h"
#include "shell/ui/DistantControlWindows.h"
#include "shell/ui/frmMain.h"

#include "support/QvTest.h"
#include "support/ui/MainScene.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class tst_DistantControlWindows : public QObject {
    Q_OBJECT

private slots:
    void init() { qvtest::ResetMainWindowState(); }

    void statusWindowFromTheMenu() {
        qvtest::TMainScene s;
        QVERIFY(s.Show());
        QAction* action = s.Action("mnuStatusofConns");
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("Show status of connections..."));
        QVERIFY(s.form->MainMenu(QStringLiteral("mnuCommunication"))->actions().contains(action));
        action->trigger();
        TDistantControlWindows* windows = TDistantControlWindows::Of(*s.form);
        QVERIFY(windows);
        TfrmDCtrlStatus* status = windows->StatusWindow();
        QTRY_VERIFY(status->isVisible());
        QVERIFY(status->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // No relay user in this test's configuration.
        QVERIFY(status->findChild<QLabel*>(QStringLiteral("lbDCtrlNotConfiged"))->isVisible());
        QVERIFY(!status->findChild<QLabel*>(QStringLiteral("lbDCtrlStatus"))->isVisible());
        QVERIFY(!status->findChild<QPushButton*>(QStringLiteral("btAdministrate"))->isVisible());

        // An inverter of the project on another station gets its controls.
        s.NewProjectWithLine();
        QTemporaryDir dir;
        const QString idf = qvtest::WriteTestDriveDefinition(dir, QStringLiteral("kt52.idf"),
                                                             {{QStringLiteral("A001"), 1}});
        TInverter* inv = s.form->Session().Projects().AddInverterFromIdf(idf);
        QVERIFY(inv);
        QVERIFY(!status->HasStationControls());
        inv->RemoteNodeName = QStringLiteral("ST_FAR");
        windows->UpdateDistantStatus();
        QVERIFY(status->HasStationControls());
        QVERIFY(status->findChild<QLabel*>(QStringLiteral("lbDStationStatus"))->text().contains(QStringLiteral("\"ST_FAR\"")));
        inv->RemoteNodeName.clear();
        windows->UpdateDistantStatus();
        QVERIFY(!status->HasStationControls());
        status->close();
    }

    // The status-bar panel shows while an inverter of the project is reached
    // through another station (its own station, in any case, does not
    // count), whether or not the status window was ever opened.
    void remoteStatusPanel_data() {
        QTest::addColumn<QString>("node");
        QTest::addColumn<bool>("shown");
        QTest::newRow("local inverter") << QString() << false;
        QTest::newRow("own station") << QStringLiteral("bench1") << false;
        QTest::newRow("other station") << QStringLiteral("ST_FAR") << true;
    }
    void remoteStatusPanel() {
        QFETCH(QString, node);
        QFETCH(bool, shown);
        qvtest::TMainScene s;
        QVERIFY(s.Show());
        s.form->Session().DistantControl().SetDistantAccount(s.form->Session().DistantControl().DCtrlUserName(), s.form->Session().DistantControl().DCtrlPasswordStored(),
                                           QStringLiteral("Bench1"));
        TDistantControlWindows* windows = TDistantControlWindows::Of(*s.form);
        QVERIFY(windows);
        auto* panel = s.form->findChild<QLabel*>(QStringLiteral("pnStatusRemoteC"));
        QVERIFY(panel);
        QCOMPARE(panel, windows->RemotePanel());
        QVERIFY(!panel->isVisible());
        s.NewProjectWithLine();
        QTemporaryDir dir;
        const QString idf = qvtest::WriteTestDriveDefinition(dir, QStringLiteral("kt52.idf"),
                                                             {{QStringLiteral("A001"), 1}});
        TInverter* inv = s.form->Session().Projects().AddInverterFromIdf(idf);
        QVERIFY(inv);
        inv->RemoteNodeName = node;
        windows->UpdateDistantStatus();
        QCOMPARE(panel->isVisible(), shown);
        // The panel tells whether the relay is reached, its status text as hint.
        TDistantControl* distant = s.form->Session().DistantControl().Client();
        QVERIFY(distant);
        QCOMPARE(panel->text(), QStringLiteral("Connectivity to Distant station: No"));
        distant->Conn().SetStatus(QStringLiteral("Connected, logged in"), QStringLiteral("Yes"));
        QCOMPARE(panel->text(), QStringLiteral("Connectivity to Distant station: Yes"));
        QCOMPARE(panel->toolTip(), QStringLiteral("Connected, logged in"));
        distant->Conn().SetLastError(QStringLiteral("relay gone"));
        QCOMPARE(panel->text(), QStringLiteral("Connectivity to Distant station: No"));
        // Back on the local station, the panel goes.
        inv->RemoteNodeName.clear();
        windows->UpdateDistantStatus();
        QVERIFY(!panel->isVisible());
    }

    // From the settings dialog (modal) the status window is shown modally
    // too, so that it takes input; closing it returns to the settings.
    void statusWindowFromTheSettings() {
        qvtest::TMainScene s;
        QVERIFY(s.Show());
        QStringList shown;
        s.form->DialogRunner() = [&shown](QDialog* dialog) {
            shown << QString::fromLatin1(dialog->metaObject()->className());
            if (shown.last() == QLatin1String("TfrmConfig")) {
                auto* button = dialog->findChild<QPushButton*>(QStringLiteral("btShowConnectionStatus"));
                if (button)
                    button->click();
            }
            return int(QDialog::Rejected);
        };
        QAction* settings = s.Action("mnuSettings");
        QVERIFY(settings);
        settings->trigger();
        QCOMPARE(shown, (QStringList{QStringLiteral("TfrmConfig"), QStringLiteral("TfrmDCtrlStatus")}));
    }
};

QTEST_MAIN(tst_DistantControlWindows)
#include "tst_DistantControlWindows.moc"
