// The main window's commands on the rows of the shown view and of the
// on-line monitor strip: which are enabled for the active inverter (none,
// off-line, on-line), the view shown and the rows the user selected, and
// how they follow a selection and a change of the on-line mode without
// the window's tick.

#include "inverter/Inverter.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "shell/QvSession.h"
#include "shell/ui/frmMain.h"
#include "support/QvTest.h"
#include "support/ui/MainScene.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <algorithm>

namespace {

// The commands whose states depend on the view, its rows and the monitor.
const char* const Watched[] = {"acSetFocusedParamToDefault", "acAddParamToViewFilter", "acDelParamFromGroup",
                               "acRenameParameterGroup",     "acOLMAddParam",          "acOLMDeleteParam",
                               "acMonitor"};

// A shown main window with a project of one inverter ("A001" to "A003"),
// a parameter group "Mine" of two of its parameters, and "A003" on its
// monitor line.
struct TScene : qvtest::TMainScene {
    QTemporaryDir dir;
    TInverter* inv = nullptr;
    TVisualGroup* group = nullptr;

    bool Start() {
        Form().resize(1000, 700);
        if (!Show())
            return false;
        NewProjectWithLine();
        const QString idf = qvtest::WriteTestDriveDefinition(
            dir, QStringLiteral("drive.idf"),
            {{QStringLiteral("A001"), 1}, {QStringLiteral("A002"), 2}, {QStringLiteral("A003"), 3}});
        inv = form->Session().Projects().AddInverterFromIdf(idf);
        if (!inv || !inv->MonitorLineGroup)
            return false;
        auto made = std::make_unique<TVisualGroup>(QList<int>{ehiIdentifier, ehiName}, inv, evgParamGroup,
                                                   inv->Context().Views());
        made->Name = QStringLiteral("Mine");
        made->AddParam(inv->Params.FindByIdentifier(QStringLiteral("A001")));
        made->AddParam(inv->Params.FindByIdentifier(QStringLiteral("A002")));
        inv->Groups.push_back(std::move(made));
        group = inv->Groups.back().get();
        inv->RefreshTreeNodes();
        inv->MonitorLineGroup->AddParam(inv->Params.FindByIdentifier(QStringLiteral("A003")));
        form->mainActionsUpdate(); // the tree is shown once there is a project
        // The views' panel appears once the start-up has settled.
        return QTest::qWaitFor([this] { return form->findChild<QWidget*>(QStringLiteral("pnlMain"))->isVisible(); },
                               10000);
    }
    // Sets the mode as the state manager does when it reaches it (nothing
    // here talks to a drive).
    void SetMode(quint8 mode) { inv->SetOnLineMode(mode, mode); }
    bool ShowNode(const TTreeNode& object) {
        auto* tree = form->findChild<QTreeView*>(QStringLiteral("tvView"));
        if (!QTest::qWaitFor([&] { return form->NodeOf(object).isValid(); }, 10000))
            return false;
        tree->setCurrentIndex(form->NodeOf(object));
        return tree->currentIndex() == form->NodeOf(object);
    }
    TParamGrid* MonitorGrid() const { return dynamic_cast<TParamGrid*>(inv->MonitorLineGroup->Grid); }
    // Clicks the first column of the grid's row, as the user selects a row.
    static bool ClickRow(TParamGrid* grid, int row) {
        if (!grid || !grid->isVisible() || !grid->model() || row >= grid->model()->rowCount())
            return false;
        // Laid out once the event loop has run.
        if (!QTest::qWaitFor([&] { 
                return grid->viewport()->rect().contains(grid->visualRect(grid->model()->index(row, 0)).center());
            }, 5000))
            return false;
        const QRect cell = grid->visualRect(grid->model()->index(row, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        return grid->selectionModel()->isRowSelected(row, QModelIndex());
    }
    QStringList Enabled() const {
        QStringList names;
        for (const char* name : Watched)
            if (QAction* a = Action(name); a && a->isEnabled())
                names << QString::fromLatin1(name);
        return names;
    }
};

QStringList Names(const char* spaced) { return QString::fromLatin1(spaced).split(QLatin1Char(' '), Qt::SkipEmptyParts); }

} // namespace

class tst_MainActionWatch : public QObject {
    Q_OBJECT

private slots:
    void init() { qvtest::ResetMainWindowState(); }

    void states_data() {
        QTest::addColumn<QString>("inverter"); // none (the project's node), off, on
        QTest::addColumn<QString>("view");     // project, master, group
        QTest::addColumn<bool>("rowSelected");
        QTest::addColumn<bool>("monitorRowSelected");
        QTest::addColumn<QString>("enabled");
        QTest::newRow("no inverter") << "none" << "project" << false << false << "acRenameParameterGroup";
        QTest::newRow("off-line, master view") << "off" << "master" << false << false << "acRenameParameterGroup";
        QTest::newRow("off-line, master view, row")
            << "off" << "master" << true << false << "acSetFocusedParamToDefault acRenameParameterGroup";
        QTest::newRow("off-line, group") << "off" << "group" << false << false
                                         << "acAddParamToViewFilter acRenameParameterGroup";
        QTest::newRow("off-line, group, row")
            << "off" << "group" << true << false
            << "acSetFocusedParamToDefault acAddParamToViewFilter acDelParamFromGroup acRenameParameterGroup";
        QTest::newRow("on-line, master view")
            << "on" << "master" << false << false << "acRenameParameterGroup acOLMAddParam acMonitor";
        QTest::newRow("on-line, master view, monitor row")
            << "on" << "master" << false << true
            << "acRenameParameterGroup acOLMAddParam acOLMDeleteParam acMonitor";
        QTest::newRow("on-line, group, both rows")
            << "on" << "group" << true << true
            << "acSetFocusedParamToDefault acAddParamToViewFilter acDelParamFromGroup acRenameParameterGroup "
               "acOLMAddParam acOLMDeleteParam acMonitor";
    }
    void states() {
        QFETCH(QString, inverter);
        QFETCH(QString, view);
        QFETCH(bool, rowSelected);
        QFETCH(bool, monitorRowSelected);
        QFETCH(QString, enabled);
        TScene s;
        QVERIFY(s.Start());
        if (inverter == QLatin1String("on"))
            s.SetMode(eolmOnLine);
        if (view == QLatin1String("project"))
            QVERIFY(s.ShowNode(s.form->Session().Project()));
        else
            QVERIFY(s.ClickViewInTree(view == QLatin1String("group") ? s.group : s.inv->MasterGroup));
        QCOMPARE(s.form->Session().Projects().ActiveInverter(), inverter == QLatin1String("none") ? nullptr : s.inv);
        // A view shown selects its first row; the user may let it go.
        TParamGrid* grid = s.form->GridOf(s.form->ActiveGroup());
        QVERIFY(grid);
        grid->clearSelection();
        if (rowSelected)
            QVERIFY(TScene::ClickRow(grid, 0));
        if (TParamGrid* monitor = s.MonitorGrid(); monitor && monitor->isVisible())
            monitor->clearSelection();
        if (monitorRowSelected)
            QVERIFY(TScene::ClickRow(s.MonitorGrid(), 0));
        QCOMPARE(s.Enabled(), Names(qPrintable(enabled)));
    }

    // A row selected or let go changes the commands at once; the on-line
    // mode on the next turn of the event loop, without the window's tick.
    // Del in the monitor strip takes the selected parameter off it.
    void followsTheRowsAndTheMode() {
        TScene s;
        QVERIFY(s.Start());
        s.SetMode(eolmOnLine);
        QVERIFY(s.ClickViewInTree(s.group));
        TParamGrid* grid = s.form->GridOf(s.group);
        QVERIFY(TScene::ClickRow(grid, 1));
        QVERIFY(s.Action("acDelParamFromGroup")->isEnabled());
        grid->clearSelection();
        QVERIFY(!s.Action("acDelParamFromGroup")->isEnabled());
        QVERIFY(!s.Action("acSetFocusedParamToDefault")->isEnabled());

        TParamGrid* monitor = s.MonitorGrid();
        QVERIFY(monitor);
        monitor->clearSelection();
        QVERIFY(!s.Action("acOLMDeleteParam")->isEnabled());
        QVERIFY(TScene::ClickRow(monitor, 0));
        QVERIFY(s.Action("acOLMDeleteParam")->isEnabled());
        QTest::keyClick(monitor, Qt::Key_Delete);
        QCOMPARE(s.inv->MonitorLineGroup->RowCount(), 0);
        QVERIFY(!s.Action("acOLMDeleteParam")->isEnabled());

        s.SetMode(eolmOffLine);
        QCoreApplication::processEvents();
        QVERIFY(!s.Action("acOLMAddParam")->isEnabled());
        QVERIFY(!s.Action("acMonitor")->isEnabled());
        s.SetMode(eolmOnLine);
        QCoreApplication::processEvents();
        QVERIFY(s.Action("acOLMAddParam")->isEnabled());
        QVERIFY(s.Action("acMonitor")->isEnabled());
    }

    // The parameter group goes while a row of it is selected: the commands
    // on its rows are disabled, and the selection of the view shown next
    // counts.
    void viewGoesWithItsSelection() {
        TScene s;
        QVERIFY(s.Start());
        QVERIFY(s.ClickViewInTree(s.group));
        QVERIFY(TScene::ClickRow(s.form->GridOf(s.group), 0));
        QVERIFY(s.Action("acDelParamFromGroup")->isEnabled());
        s.Action("mnuDeleteParameterGroup")->trigger();
        const auto groupGone = [&] {
            return std::none_of(s.inv->Groups.begin(), s.inv->Groups.end(),
                                [&](const auto& g) { return g.get() == s.group; });
        };
        QTRY_VERIFY(groupGone());
        QTRY_VERIFY(!s.Action("acDelParamFromGroup")->isEnabled());
        QVERIFY(s.ClickViewInTree(s.inv->MasterGroup));
        QVERIFY(TScene::ClickRow(s.form->GridOf(s.inv->MasterGroup), 0));
        QVERIFY(s.Action("acSetFocusedParamToDefault")->isEnabled());
        QVERIFY(!s.Action("acDelParamFromGroup")->isEnabled());
    }
};

QTEST_MAIN(tst_MainActionWatch)
#include "tst_MainActionWatch.moc"
