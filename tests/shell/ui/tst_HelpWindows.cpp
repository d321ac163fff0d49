// The help window of the main window: F1 in the project tree opens the
// program's help at context 1000, and a parameter's help command opens the
// page the parameter help index names for it.

#include "support/QvTest.h"
#include "support/ui/MainScene.h"

#include "common/DataFolders.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "shell/ui/HelpWindows.h"
#include "shell/ui/frmHelp.h"
#include "shell/ui/frmMain.h"
#include "drivemodel/HeaderID.h"
#include "views/ParamGridModel.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"

#include <QAction>
#include <QDir>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTreeView>

#include <optional>

namespace {

// A shared data folder with a parameter help index of the pages and their
// keywords, and the page "Sources".
void WriteParamHelp(const QTemporaryDir& dir, const QByteArray& pagesAndKeywords) {
    QDir(dir.path()).mkpath(QStringLiteral("HelpDat/Params"));
    qvtest::WriteFile(dir, "HelpDat/ParamHelpIndex.ini",
                      "[helpdat]\r\nfilename=Params\r\npagesandkeywords=" + pagesAndKeywords + "\r\n");
    qvtest::WriteFile(dir, "HelpDat/Params/Sources.html", "<html><body>Where the set-point comes from</body></html>");
}

// The shown window's new project with a drive of the parameters, each set
// to 1; its status line is recorded.
TInverter* AddDrive(qvtest::TMainScene& scene, const QTemporaryDir& dir, const QStringList& idents) {
    scene.RecordStatusLine();
    scene.NewProjectWithLine();
    QList<qvtest::RTestDriveParam> params;
    for (const QString& ident : idents)
        params.append({ident, 1});
    return scene.form->Session().Projects().AddInverterFromIdf(
        qvtest::WriteTestDriveDefinition(dir, QStringLiteral("kt52.idf"), params));
}

} // namespace

class TestHelpWindows : public QObject {
    Q_OBJECT
private slots:
    void init() { qvtest::ResetMainWindowState(); }
    void f1InTheTreeOpensContext1000();
    void parameterHelpOpensTheIndexedPage();
    void gridHelpMarkAndF1OpenTheIndexedPage();
};

void TestHelpWindows::f1InTheTreeOpensContext1000() {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("HelpData/Quorvel"));
    qvtest::WriteFile(dir, "HelpData/Quorvel/index.html", "<html><body>Contents</body></html>");
    qvtest::WriteFile(dir, "HelpData/Quorvel/1000.html", "<html><body>First steps</body></html>");
    qvtest::TMainScene scene;
    scene.form.SetSharedDataFolder(dir.path());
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
    WriteParamHelp(dir, "Motor [A1, A3]; Sources [A001]");
    qvtest::TMainScene scene;
    scene.form.SetSharedDataFolder(dir.path());
    QVERIFY(scene.Show());
    TInverter* inv = AddDrive(scene, dir, {QStringLiteral("A001"), QStringLiteral("A002")});
    QVERIFY(inv);
    // A001 is on two pages: the later one is opened.
    TViewHost* host = scene.form->Session().ViewContext().Host();
    QVERIFY(host);
    QVERIFY(host->HasParamHelp(inv->Params.FindByIdentifier(QStringLiteral("A001"))));
    host->ShowParamHelp(inv->Params.FindByIdentifier(QStringLiteral("A001")));
    TfrmHelp* window = THelpWindows::Of(*scene.form)->Window();
    QVERIFY(window && window->isVisible());
    QVERIFY(window->Browser()->toPlainText().contains(QStringLiteral("Where the set-point comes from")));
    // A parameter no page describes says so.
    host->ShowParamHelp(inv->Params.FindByIdentifier(QStringLiteral("A002")));
    QVERIFY(scene.Said(QStringLiteral("No help page for A002")));
}

// In the grid, the name of a parameter the index gives a page carries the
// help mark: a click on it opens the page, as does F1 on its row while the
// model's help has no page of its own for it; a row without a page has no
// mark, and F1 there is the context help.
void TestHelpWindows::gridHelpMarkAndF1OpenTheIndexedPage() {
    QTemporaryDir dir;
    WriteParamHelp(dir, "Sources [A1]; Missing [A3]");
    qvtest::TMainScene scene;
    scene.form.SetSharedDataFolder(dir.path());
    QVERIFY(scene.Show());
    TInverter* inv = AddDrive(scene, dir, {QStringLiteral("A001"), QStringLiteral("A002"), QStringLiteral("A003")});
    QVERIFY(inv);
    QVERIFY(scene.ClickViewInTree(inv->MasterGroup));
    TParamGrid* grid = scene.form->GridOf(inv->MasterGroup);
    QVERIFY(grid);
    int nameColumn = -1;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (inv->MasterGroup->ColumnHeaderID(c) == ehiName)
            nameColumn = c;
    QVERIFY(nameColumn >= 0);
    // The point of the mark in a row's name cell; none when it has no mark.
    const auto markOf = [&](const QString& ident) -> std::optional<QPoint> {
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            const QModelIndex index = grid->model()->index(r, nameColumn);
            const TVGroupEntry* entry = static_cast<const TParamGridModel*>(grid->model())->EntryAt(index);
            if (!entry || entry->Param->Desc().Ident != ident)
                continue;
            const QRect cell = grid->visualRect(index);
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (grid->HelpMarkAt(QPoint(x, cell.center().y())) == entry->Param)
                    return QPoint(x + 8, cell.center().y());
            return std::nullopt;
        }
        return std::nullopt;
    };
    const std::optional<QPoint> mark = markOf(QStringLiteral("A001"));
    QVERIFY(mark);
    QVERIFY(!markOf(QStringLiteral("A002"))); // on no page
    QVERIFY(!markOf(QStringLiteral("A003"))); // its page is not there
    // Under the mouse the mark is hot: drawn as such, with the hand cursor.
    TInvParam* a001 = inv->Params.FindByIdentifier(QStringLiteral("A001"));
    const auto moveTo = [grid](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, grid->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(grid->viewport(), &move);
    };
    moveTo(*mark);
    QCOMPARE(grid->HotHelp(), a001);
    QCOMPARE(grid->viewport()->cursor().shape(), Qt::PointingHandCursor);
    moveTo(QPoint(mark->x() - 40, mark->y()));
    QCOMPARE(grid->HotHelp(), nullptr);
    QCOMPARE(grid->viewport()->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, *mark);
    TfrmHelp* window = THelpWindows::Of(*scene.form)->Window();
    QVERIFY(window && window->isVisible());
    QVERIFY(window->Browser()->toPlainText().contains(QStringLiteral("Where the set-point comes from")));
    window->close();

    // F1 on the row opens the page too; on a row without one it is the
    // context help (here nothing: the folder has no help of its own).
    THelpWindows* help = THelpWindows::Of(*scene.form);
    const auto rowOf = [&](const QString& ident) {
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            const QModelIndex index = grid->model()->index(r, 0);
            if (static_cast<const TParamGridModel*>(grid->model())->EntryAt(index)->Param->Desc().Ident == ident)
                return index;
        }
        return QModelIndex();
    };
    scene.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(scene.form.get()));
    grid->setFocus();
    grid->setCurrentIndex(rowOf(QStringLiteral("A002")));
    QTRY_VERIFY(inv->MasterGroup->IsActiveControl());
    help->acContextHelpExecute();
    QVERIFY(!window->isVisible());
    grid->setCurrentIndex(rowOf(QStringLiteral("A001")));
    help->acContextHelpExecute();
    QVERIFY(window->isVisible());
    QVERIFY(window->Browser()->toPlainText().contains(QStringLiteral("Where the set-point comes from")));

    // With the model's own help page for the parameter, F1 shows that one.
    QDir(dir.path()).mkpath(QStringLiteral("HelpData/KT52"));
    qvtest::WriteFile(dir, "HelpData/KT52.h", "#define\tKT52_A001 1001\n");
    qvtest::WriteFile(dir, "HelpData/KT52/index.html", "<html><body>Contents</body></html>");
    qvtest::WriteFile(dir, "HelpData/KT52/1001.html", "<html><body>Frequency source of the KT52</body></html>");
    help->acContextHelpExecute();
    QVERIFY(window->Browser()->toPlainText().contains(QStringLiteral("Frequency source of the KT52")));
}

QTEST_MAIN(TestHelpWindows)
#include "tst_HelpWindows.moc"
