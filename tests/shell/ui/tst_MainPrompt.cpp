// The main window's prompt answers a batch script's progress commands with
// the window's progress window: the caption and the step's text are shown,
// and the wait for the user shows Next and Cancel, or Done alone.

#include "common/MLConst.h"
#include "common/ui/frmProgress.h"
#include "shell/ui/MainPrompt.h"
#include "shell/ui/frmMain.h"
#include "support/QvTest.h"
#include "support/ui/MainScene.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

class tst_MainPrompt : public QObject {
    Q_OBJECT
private slots:
    void init() { qvtest::ResetMainWindowState(); }

    void progressWindowTakesTheScriptsSteps_data() {
        QTest::addColumn<bool>("done");
        QTest::addColumn<bool>("nextShown");
        QTest::addColumn<QString>("cancelText");
        QTest::newRow("wait for Next") << false << true << GetMLText(mlDefFrmCancel);
        QTest::newRow("wait for Done") << true << false << GetMLText(mlDefDone);
    }
    void progressWindowTakesTheScriptsSteps() {
        QFETCH(bool, done);
        QFETCH(bool, nextShown);
        QFETCH(QString, cancelText);
        qvtest::TMainScene scene;
        QVERIFY(scene.Show());
        TfrmMain& form = *scene.form;
        TfrmProgress* progress = form.ProgressWindow();
        QVERIFY(progress);
        TMainPrompt prompt(form.Session(), form);

        QVERIFY(prompt.ScriptProgressStep(QStringLiteral("Line 4"), QStringLiteral("Connect the drive")));
        QCOMPARE(progress->windowTitle(), QStringLiteral("Line 4"));
        QCOMPARE(progress->findChild<QLabel*>(QStringLiteral("lbTitle"))->text(), QStringLiteral("Connect the drive"));

        QVERIFY(prompt.ScriptProgressWait(done));
        auto* next = progress->findChild<QPushButton*>(QStringLiteral("btNext"));
        auto* cancel = progress->findChild<QPushButton*>(QStringLiteral("btCancel"));
        QCOMPARE(!next->isHidden(), nextShown);
        QVERIFY(!cancel->isHidden());
        QCOMPARE(cancel->text(), cancelText);
    }
};

QTEST_MAIN(tst_MainPrompt)
#include "tst_MainPrompt.moc"
