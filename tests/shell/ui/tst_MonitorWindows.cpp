// The main window's "Find Parameter" and "Monitor" windows: their actions
// are there from the start, the windows are made when first shown and
// shown again from then on; the closing steps make neither.

#include "support/QvTest.h"
#include "support/ui/MainScene.h"

#include "operation/ui/frmParamMonitor.h"
#include "shell/ui/MonitorWindows.h"
#include "shell/ui/frmMain.h"
#include "views/ui/frmFindParam.h"

#include <QAction>
#include <QtTest>

class tst_MonitorWindows : public QObject {
    Q_OBJECT

private slots:
    void init() { qvtest::ResetMainWindowState(); }

    void windowsMadeAtFirstShow() {
        qvtest::TMainScene s;
        QVERIFY(s.Show());
        QVERIFY(s.Action("acMonitor") && s.Action("acFindParameter"));
        TMonitorWindows* windows = TMonitorWindows::Of(*s.form);
        QVERIFY(windows);
        QVERIFY(s.form->findChildren<TfrmParamMonitor*>().isEmpty());
        QVERIFY(s.form->findChildren<TfrmFindParam*>().isEmpty());

        TMonitorWindows::ShowMonitor(*s.form);
        const QList<TfrmParamMonitor*> monitors = s.form->findChildren<TfrmParamMonitor*>();
        QCOMPARE(monitors.size(), 1);
        QVERIFY(monitors.front()->isVisible());
        // Its grid is the session's monitor's, made at the first show.
        QVERIFY(monitors.front()->findChild<QWidget*>(QStringLiteral("vgMonitor")));
        QVERIFY(s.form->findChildren<TfrmFindParam*>().isEmpty());
        monitors.front()->close();
        TMonitorWindows::ShowMonitor(*s.form);
        QCOMPARE(s.form->findChildren<TfrmParamMonitor*>(), monitors);
        QVERIFY(monitors.front()->isVisible());

        TMonitorWindows::ShowFind(*s.form);
        const QList<TfrmFindParam*> finds = s.form->findChildren<TfrmFindParam*>();
        QCOMPARE(finds.size(), 1);
        QVERIFY(finds.front()->isVisible());
        QCOMPARE(windows->Find(), finds.front());

        // The closing steps close the open monitor as the user would.
        QVERIFY(s.form->close());
        QVERIFY(!monitors.front()->isVisible());
    }

    void closingMakesNoWindow() {
        qvtest::TMainScene s;
        QVERIFY(s.Show());
        QVERIFY(s.form->close());
        QVERIFY(s.form->findChildren<TfrmParamMonitor*>().isEmpty());
        QVERIFY(s.form->findChildren<TfrmFindParam*>().isEmpty());
    }
};

QTEST_MAIN(tst_MonitorWindows)
#include "tst_MonitorWindows.moc"
