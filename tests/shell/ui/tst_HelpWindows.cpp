// The help window of the main window: F1 in the project tree opens the
// program's help at context 1000, and a parameter's help command opens the
// page the parameter help index names for it.

#include "support/QvTest.h"
#include "support/ui/MainScene.h"

#include "common/DataFolders.h"
#include "common/StartupGlobals.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "shell/ui/HelpWindows.h"
#include "shell/ui/frmHelp.h"
#include "shell/ui/frmMain.h"
#include "views/ViewServices.h"

#include <QAction>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTreeView>

class TestHelpWindows : public QObject {
    Q_OBJECT
private slots:
    void init() { qvtest::ResetMainWindowState(); }
    void cleanup() { SetSharedDataFolder(QString()); }
    void f1InTheTreeOpensContext1000();
    void parameterHelpOpensTheIndexedPage();
};

void TestHelpWindows::f1InTheTreeOpensContext1000() {
    QTemporaryDir dir;
    SetSharedDataFolder(dir.path());
    QDir(dir.path()).mkpath(QStringLiteral("HelpData/Quorvel"));
    qvtest::WriteFile(dir, "HelpData/Quorvel/index.html", "<html><body>Contents</body></html>");
    qvtest::WriteFile(dir, "HelpData/Quorvel/1000.html", "<html><body>First steps</body></html>");
    qvtest::TMainScene scene;
    QVERIFY(scene.Show());
    scene.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(scene.form.get()));
    auto* tree = scene.form->findChild<QTreeView*>(QStringLiteral("tvView"));
    QVERIFY(tree);
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_F1);
    THelpWindows* help = THelpWindows::Of(*scene.form);
    QVERIFY(help && help->Window());
    QTRY_VERIFY(help->Window()->isVisible());
    QCOMPARE(QFileInfo(help->Window()->PageFile()).canonicalFilePath(),
             QFileInfo(dir.filePath("HelpData/Quorvel/1000.html")).canonicalFilePath());
    QVERIFY(help->Window()->Browser()->toPlainText().contains(QStringLiteral("First steps")));
    QVERIFY(scene.boxes.isEmpty());
}

void TestHelpWindows::parameterHelpOpensTheIndexedPage() {
    QTemporaryDir dir;
    SetSharedDataFolder(dir.path());
    QDir(dir.path()).mkpath(QStringLiteral("HelpDat/Params"));
    qvtest::WriteFile(dir, "HelpDat/ParamHelpIndex.ini",
                      "[helpdat]\r\nfilename=Params\r\npagesandkeywords=Motor [A1, A3]; Sources [A001]\r\n");
    qvtest::WriteFile(dir, "HelpDat/Params/Sources.html", "<html><body>Where the set-point comes from</body></html>");
    qvtest::TMainScene scene;
    QVERIFY(scene.Show());
    scene.RecordStatusLine();
    scene.NewProjectWithLine();
    TInverter* inv = scene.form->AddInverterFromIdf(qvtest::WriteTestDriveDefinition(
        dir, QStringLiteral("kt52.idf"), {{QStringLiteral("A001"), 1}, {QStringLiteral("A002"), 1}}));
    QVERIFY(inv);
    // A001 is on two pages: the later one is opened.
    QVERIFY(ViewServices().ShowParamHelp);
    ViewServices().ShowParamHelp(inv->Params.FindByIdentifier(QStringLiteral("A001")));
    TfrmHelp* window = THelpWindows::Of(*scene.form)->Window();
    QVERIFY(window && window->isVisible());
    QVERIFY(window->Browser()->toPlainText().contains(QStringLiteral("Where the set-point comes from")));
    // A parameter no page describes says so.
    ViewServices().ShowParamHelp(inv->Params.FindByIdentifier(QStringLiteral("A002")));
    QVERIFY(scene.Said(QStringLiteral("No help page for A002")));
}

QTEST_MAIN(TestHelpWindows)
#include "tst_HelpWindows.moc"
