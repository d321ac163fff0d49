// The project tree of the main window: its nodes follow the session's and the
// inverters' signals (never made by the code that changes the project), the
// "Show production line" option, carry their pictures and the inverters'
// node buttons; the selection shows the node's view and is kept with the
// project; only parameter groups may be renamed; an inverter dragged onto a
// line or another inverter moves there; parameter rows dragged from a grid
// onto a node join the node's view or, after the question, are copied to
// another inverter.

#include "support/QvTest.h"
#include "support/ui/MainScene.h"

#include "common/Common.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/TroubleReport.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/ui/frmSelectInverter.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "project/UndoEngine.h"
#include "common/Settings.h"
#include "shell/QvSession.h"
#include "shell/SessionConfig.h"
#include "shell/ui/frmMain.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QDropEvent>
#include <QMimeData>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTest>
#include <QTreeView>

#include <memory>

namespace {

// A shown main window with a project of two lines: "drive" and "drive_2" on
// the first, "drive_3" on the second. Message boxes are answered by script.
struct TTreeScene : qvtest::TMainScene {
    QTemporaryDir dir;
    QString idf;
    TProductionLine* line1 = nullptr;
    TProductionLine* line2 = nullptr;
    QList<TInverter*> inv;
    QString saveAs;

    bool Start() {
        idf = qvtest::WriteTestDriveDefinition(dir, QStringLiteral("drive.idf"),
                                               {{QStringLiteral("A001"), 1}, {QStringLiteral("A002"), 2}});
        if (!Show())
            return false;
        prompt.Always(qvtest::EAsk::SaveFile, [this](const qvtest::TAsked&) { return saveAs; });
        form->Session().Config().SetIdfFolder(dir.path());
        form->Session().Settings()->SetOption(TOptionKey::UseProductionLine, true);
        // Nothing below lets the event loop run: the tree has seen none of it.
        form->Session().Projects().NewProject();
        line1 = form->Session().Project()->AddLine();
        line2 = form->Session().Project()->AddLine();
        for (TProductionLine* line : {line1, line1, line2})
            inv << form->Session().Projects().AddInverterFromIdf(idf, line);
        // What the idle time does: the tree is shown once there is a project.
        form->mainActionsUpdate();
        return !inv.contains(nullptr);
    }
    ~TTreeScene() override {
        form.reset();
    }
    QTreeView* tree() const { return form->findChild<QTreeView*>(QStringLiteral("tvView")); }
    QStandardItemModel* model() const { return form->TreeModel(); }
    QModelIndex node(const TTreeNode& object) const { return form->NodeOf(object); }
    TTreeNode selected() const { return TreeNodeObject(tree()->currentIndex()); }
    // One turn of the event loop, where the tree follows what it heard.
    static void Turn() { QCoreApplication::processEvents(); }
    // The window's tick, as it runs inside the event loop.
    void Tick() {
        Turn();
        form->Session().HousekeepingTick(TQvSession::HousekeepingMs);
    }
    // The objects a node's children show, in tree order.
    QList<TTreeNode> Children(const TTreeNode& object) const {
        QList<TTreeNode> objects;
        const QModelIndex parent = object ? node(object) : QModelIndex();
        for (int r = 0; r < model()->rowCount(parent); ++r)
            objects << TreeNodeObject(model()->index(r, 0, parent));
        return objects;
    }
    // The view a parameter group of the inverter, named `name`.
    TVisualGroup* AddGroup(TInverter* inverter, const QString& name) {
        auto group = std::make_unique<TVisualGroup>(QList<int>{ehiIdentifier, ehiName}, inverter, evgParamGroup,
                                                    inverter->Context().Views());
        group->Name = name;
        inverter->Groups.push_back(std::move(group));
        inverter->RefreshTreeNodes();
        return inverter->Groups.back().get();
    }
};

} // namespace

class tst_frmMainTree : public QObject {
    Q_OBJECT

private slots:
    void init() {
        qvtest::ResetMainWindowState();
    }

    // The nodes appear on the next turn of the event loop, not before: the
    // project, its lines with their inverters in adding order, each
    // inverter with its master view, each with its picture; an inverter's
    // text leaves room for its button.
    void treeIsBuiltOnTheNextTurn() {
        TTreeScene s;
        QVERIFY(s.Start());
        for (const TTreeNode& object : {TTreeNode(s.form->Session().Project()), TTreeNode(s.line1), TTreeNode(s.inv[2])})
            QVERIFY(!s.node(object).isValid());

        s.Turn();
        TQVProject* project = s.form->Session().Project();
        QCOMPARE(s.Children(nullptr), QList<TTreeNode>{project});
        QCOMPARE(s.Children(project), (QList<TTreeNode>{s.line1, s.line2}));
        QCOMPARE(s.Children(s.line1), (QList<TTreeNode>{s.inv[0], s.inv[1]}));
        QCOMPARE(s.Children(s.line2), QList<TTreeNode>{s.inv[2]});
        QCOMPARE(s.node(project).data().toString(), project->Name());
        QCOMPARE(s.node(s.line2).data().toString(), s.line2->Name());
        for (TInverter* inv : s.inv) {
            QCOMPARE(s.Children(inv), QList<TTreeNode>{inv->MasterGroup});
            const QString text = s.node(inv).data().toString();
            QCOMPARE(text.trimmed(), inv->GetDisplayName());
            QVERIFY2(text.startsWith(QStringLiteral("  ")), qPrintable(text));
            QVERIFY(s.tree()->isExpanded(s.node(inv)));
            QVERIFY(s.form->NodeButtonOf(inv));
        }
        QCOMPARE(TreeNodeImage(s.node(project)), int(tiProject));
        QCOMPARE(TreeNodeImage(s.node(s.line1)), int(tiLine));
        QCOMPARE(TreeNodeImage(s.node(s.inv[0])), int(tiInverter));
        QCOMPARE(TreeNodeImage(s.node(s.inv[0]->MasterGroup)), int(tiMasterView));
        // The pictures differ where the user tells them apart.
        const QImage inverter = s.node(s.inv[0]).data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage();
        const QImage line = s.node(s.line1).data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage();
        QVERIFY(!inverter.isNull());
        QVERIFY(inverter != line);

        // An inverter added later gets its node on the next turn; a renamed
        // one its new text.
        TInverter* added = s.form->Session().Projects().AddInverterFromIdf(s.idf);
        QVERIFY(!s.node(added).isValid());
        s.inv[1]->NameParam->SetASString(QStringLiteral("Pump"));
        s.inv[1]->OnBuiltInParamChanged(s.inv[1]->NameParam, nullptr);
        s.Turn();
        QVERIFY(s.node(added).isValid());
        QCOMPARE(s.node(s.inv[1]).data().toString().trimmed(), QStringLiteral("Pump"));
        QVERIFY(s.node(s.inv[1]).data().toString().startsWith(QStringLiteral("  ")));
        // A freed inverter takes its node and its button along.
        s.form->Session().Inverters()->RemoveAndFree(added);
        s.Turn();
        QCOMPARE(s.Children(s.line1).size(), 2);
        QVERIFY(!s.form->NodeButtonOf(added));
    }

    // Through the session, with only the event loop turning: an added
    // inverter or line gets its node, a removed one loses it, a renamed inverter's
    // node shows the new name at once.
    void treeFollowsTheSession() {
        TTreeScene s;
        QVERIFY(s.Start());
        s.Turn();
        TQvSession& session = s.form->Session();

        TInverter* added = session.Projects().AddInverterFromIdf(s.idf, s.line2);
        QVERIFY(added);
        s.Turn();
        QCOMPARE(s.Children(s.line2), (QList<TTreeNode>{s.inv[2], added}));
        QVERIFY(s.form->NodeButtonOf(added));
        TProductionLine* line3 = session.Projects().AddProductionLine();
        QVERIFY(line3);
        s.Turn();
        QCOMPARE(s.Children(s.form->Session().Project()), (QList<TTreeNode>{s.line1, s.line2, line3}));
        QCOMPARE(s.node(line3).data().toString(), line3->Name());

        added->NameParam->SetASString(QStringLiteral("Fan"));
        added->OnBuiltInParamChanged(added->NameParam, nullptr);
        const QString text = s.node(added).data().toString();
        QCOMPARE(text.trimmed(), QStringLiteral("Fan"));
        QVERIFY2(text.startsWith(QStringLiteral("  ")), qPrintable(text));

        int reports = 0;
        session.Projects().RemoveInverters({added}, nullptr, [&](bool removed) { reports += removed ? 1 : 100; });
        QTRY_COMPARE(reports, 1);
        s.Turn();
        QCOMPARE(s.Children(s.line2), QList<TTreeNode>{s.inv[2]});
        QVERIFY(!s.form->NodeButtonOf(added));
        reports = 0;
        session.Projects().RemoveProductionLine(line3, [&](bool removed) { reports += removed ? 1 : 100; });
        QTRY_COMPARE(reports, 1);
        s.Turn();
        QCOMPARE(s.Children(s.form->Session().Project()), (QList<TTreeNode>{s.line1, s.line2}));
        QCOMPARE(s.Children(s.line1), (QList<TTreeNode>{s.inv[0], s.inv[1]}));
    }

    // The node selected goes with its object: the selection goes up to the
    // node that held it, never over to a neighbour, and the active objects
    // follow that node once (a deleted line leaves no active line behind).
    void selectionOfARemovedNodeGoesUp() {
        TTreeScene s;
        QVERIFY(s.Start());
        s.Turn();
        TQvSession& session = s.form->Session();
        auto* holder = s.form->findChild<QStackedWidget*>(QStringLiteral("pnVisualGroupHolder"));
        int reports = 0;
        const auto done = [&](bool removed) { reports += removed ? 1 : 100; };

        // An inverter whose view is selected: its line's node takes over.
        s.tree()->setCurrentIndex(s.node(s.inv[1]->MasterGroup));
        QCOMPARE(s.form->Session().Projects().ActiveInverter(), s.inv[1]);
        session.Projects().RemoveInverters({s.inv[1]}, nullptr, done);
        QTRY_COMPARE(reports, 1);
        s.Turn();
        QCOMPARE(s.selected(), TTreeNode(s.line1));
        QCOMPARE(s.form->Session().Projects().ActiveInverter(), nullptr);
        QCOMPARE(s.form->ActiveLine(), s.line1);
        QCOMPARE(s.form->ActiveGroup(), s.line1->PropertyGroup.get());

        // A line whose inverter is selected; its neighbour stays unselected.
        s.tree()->setCurrentIndex(s.node(s.inv[2]));
        QCOMPARE(s.form->ActiveLine(), s.line2);
        reports = 0;
        session.Projects().RemoveProductionLine(s.line2, done);
        QTRY_COMPARE(reports, 1);
        s.Turn();
        QCOMPARE(s.selected(), TTreeNode(s.form->Session().Project()));
        QCOMPARE(s.form->ActiveLine(), nullptr);
        QCOMPARE(s.form->Session().Projects().ActiveInverter(), nullptr);
        QCOMPARE(s.form->ActiveGroup(), s.form->Session().Project()->PropertyGroup.get());
        QCOMPARE(holder->currentWidget(), s.form->GridOf(s.form->Session().Project()->PropertyGroup.get()));

        // Without line nodes an inverter's node hangs from the project's.
        TInverter* added = session.Projects().AddInverterFromIdf(s.idf, s.line1);
        QVERIFY(added);
        s.form->Session().Settings()->SetOption(TOptionKey::UseProductionLine, false);
        s.Turn();
        QCOMPARE(s.Children(s.form->Session().Project()), (QList<TTreeNode>{s.inv[0], added}));
        s.tree()->setCurrentIndex(s.node(s.inv[0]));
        QCOMPARE(s.form->ActiveLine(), s.line1);
        reports = 0;
        session.Projects().RemoveInverters({s.inv[0]}, nullptr, done);
        QTRY_COMPARE(reports, 1);
        s.Turn();
        QCOMPARE(s.selected(), TTreeNode(s.form->Session().Project()));
        QCOMPARE(s.form->Session().Projects().ActiveInverter(), nullptr);
        QCOMPARE(s.form->ActiveLine(), nullptr);
    }

    // Switched off, the line nodes go and their inverters move under the
    // project's node; switched on again, they go back under their lines.
    void lineNodesFollowTheOption() {
        TTreeScene s;
        QVERIFY(s.Start());
        s.Tick();
        s.form->Session().Settings()->SetOption(TOptionKey::UseProductionLine, false);
        s.Tick();
        TQVProject* project = s.form->Session().Project();
        QCOMPARE(s.Children(project), (QList<TTreeNode>{s.inv[0], s.inv[1], s.inv[2]}));
        QVERIFY(!s.node(s.line1).isValid());
        s.form->Session().Settings()->SetOption(TOptionKey::UseProductionLine, true);
        s.Tick();
        QCOMPARE(s.Children(project), (QList<TTreeNode>{s.line1, s.line2}));
        QCOMPARE(s.Children(s.line1), (QList<TTreeNode>{s.inv[0], s.inv[1]}));
        QCOMPARE(s.Children(s.line2), QList<TTreeNode>{s.inv[2]});
    }

    // An inverter of the project file whose definition file is missing
    // stays in the tree under its line, marked as not loaded with the
    // reason, and follows the line option.
    void unloadedInverterIsMarked() {
        TTreeScene s;
        QVERIFY(s.Start());
        s.saveAs = s.dir.filePath(QStringLiteral("Tree.qvp"));
        QVERIFY(s.form->Session().Projects().SaveProjectTo(s.saveAs, true));
        QByteArray text = qvtest::ReadBytes(s.saveAs);
        const qsizetype second = text.indexOf("IDF=drive.idf", text.indexOf("IDF=drive.idf") + 1);
        QVERIFY(second > 0);
        text.replace(second, 13, "IDF=gone.idf");
        qvtest::WriteFile(s.dir, QStringLiteral("Tree.qvp"), text);
        QVERIFY(s.form->Session().Projects().LoadProjectFile(s.saveAs));
        // The report of the missing definition is not the point here.
        s.form->Session().TroubleReportModel().ShowRequested = false;
        s.Tick();
        TQVProject* project = s.form->Session().Project();
        QCOMPARE(project->Unloaded.size(), size_t(1));
        const TUnloadedInverter* gone = project->Unloaded.front().get();
        const QList<TInverter*> loaded = project->InvertersInTreeOrder();
        QCOMPARE(loaded.size(), 2);
        QCOMPARE(s.Children(project->Lines[0]), (QList<TTreeNode>{loaded[0], gone}));
        QCOMPARE(s.node(gone).data().toString(),
                 QStringLiteral("drive_2 (not loaded: definition file gone.idf not found)"));
        s.form->Session().Settings()->SetOption(TOptionKey::UseProductionLine, false);
        s.Tick();
        const QList<TTreeNode> top = s.Children(project);
        QCOMPARE(top.size(), 3);
        QVERIFY(top.contains(TTreeNode(gone)));
    }

    // Selecting a node shows its view and sets the active objects; the
    // other way, an object (or a row of an inverter's properties) selected
    // through the window selects its node.
    void selectionFollowsBothWays() {
        TTreeScene s;
        QVERIFY(s.Start());
        s.Tick();
        auto* holder = s.form->findChild<QStackedWidget*>(QStringLiteral("pnVisualGroupHolder"));
        auto* caption = s.form->findChild<QLabel*>(QStringLiteral("lbViewCaption"));

        TVisualGroup* master = s.inv[1]->MasterGroup;
        s.tree()->setCurrentIndex(s.node(master));
        QCOMPARE(s.form->ActiveGroup(), master);
        QCOMPARE(s.form->Session().Projects().ActiveInverter(), s.inv[1]);
        QCOMPARE(s.form->ActiveLine(), s.line1);
        QCOMPARE(holder->currentWidget(), s.form->GridOf(master));
        QCOMPARE(caption->text(), QLatin1Char(' ') + master->Name);

        s.tree()->setCurrentIndex(s.node(s.line2));
        QCOMPARE(s.form->ActiveGroup(), s.line2->PropertyGroup.get());
        QCOMPARE(s.form->Session().Projects().ActiveInverter(), nullptr);
        QCOMPARE(s.form->ActiveLine(), s.line2);
        // The properties of a line or of the project are captioned with the node.
        QCOMPARE(caption->text(), QLatin1Char(' ') + s.line2->Name());
        s.tree()->setCurrentIndex(s.node(s.form->Session().Project()));
        QCOMPARE(s.form->ActiveGroup(), s.form->Session().Project()->PropertyGroup.get());
        QCOMPARE(caption->text(), QLatin1Char(' ') + s.form->Session().Project()->Name());

        // A row of the properties, as the identification selects it.
        s.inv[2]->Host()->SelectInTree(s.inv[2], s.inv[2]->RegionParam);
        QCOMPARE(s.selected(), s.inv[2]);
        QCOMPARE(s.form->ActiveGroup(), s.inv[2]->PropertyGroup.get());
        QVERIFY(s.inv[2]->PropertyGroup->FocusedEntry());
        QCOMPARE(s.inv[2]->PropertyGroup->FocusedEntry()->Param, s.inv[2]->RegionParam);

        // A view shown by other means: selecting it again selects its node.
        s.form->SelectGroup(s.inv[0]->MasterGroup);
        QVERIFY(s.form->SelectTreeObject(s.inv[0]->MasterGroup));
        QCOMPARE(s.selected(), s.inv[0]->MasterGroup);
        QCOMPARE(s.form->Session().Projects().ActiveInverter(), s.inv[0]);
        QVERIFY(!s.form->SelectTreeObject(nullptr));
        QCOMPARE(s.selected(), s.inv[0]->MasterGroup);

        // After a wizard: an inverter not showing its parameters shows its
        // master view; one that does keeps its view.
        TVisualGroup* group = s.AddGroup(s.inv[2], QStringLiteral("Motor"));
        s.Tick();
        s.tree()->setCurrentIndex(s.node(group));
        s.inv[2]->Host()->FocusInverter(s.inv[2]);
        QCOMPARE(s.selected(), group);
        s.tree()->setCurrentIndex(s.node(s.inv[2]));
        s.inv[2]->Host()->FocusInverter(s.inv[2]);
        QCOMPARE(s.selected(), s.inv[2]->MasterGroup);
    }

    // Below an inverter's properties, "Go to Parmeters ->" leads to the view
    // of that inverter shown last, else its first view; other nodes' views
    // have no such button.
    void goToParamsShowsTheLastView() {
        TTreeScene s;
        QVERIFY(s.Start());
        TVisualGroup* motor = s.AddGroup(s.inv[0], QStringLiteral("Motor"));
        s.Tick();
        auto* button = s.form->findChild<QPushButton*>(QStringLiteral("btGoToParams"));
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Go to Parmeters ->"));
        s.tree()->setCurrentIndex(s.node(s.line1));
        QVERIFY(button->isHidden());
        // No view of the inverter shown yet: its first one.
        s.tree()->setCurrentIndex(s.node(s.inv[0]));
        QVERIFY(!button->isHidden());
        button->click();
        QCOMPARE(s.selected(), s.inv[0]->MasterGroup);
        QVERIFY(button->isHidden());
        // Another view shown, then another inverter's: the button goes back
        // to this inverter's own last view.
        s.tree()->setCurrentIndex(s.node(motor));
        s.tree()->setCurrentIndex(s.node(s.inv[1]->MasterGroup));
        s.tree()->setCurrentIndex(s.node(s.inv[0]));
        button->click();
        QCOMPARE(s.selected(), motor);
        QCOMPARE(s.form->ActiveGroup(), motor);
        // The view gone from the tree: the first view again.
        s.inv[0]->RemoveVisualGroup(motor);
        s.Tick();
        s.tree()->setCurrentIndex(s.node(s.inv[0]));
        button->click();
        QCOMPARE(s.selected(), s.inv[0]->MasterGroup);
    }

    // The tree's pop-up menu offers the inverter and line commands that suit
    // the selected node.
    void popUpMenuFollowsTheSelection() {
        TTreeScene s;
        QVERIFY(s.Start());
        s.Tick();
        QCOMPARE(s.tree()->contextMenuPolicy(), Qt::ActionsContextMenu);
        const auto offered = [&s] {
            QStringList texts;
            for (QAction* action : s.tree()->actions())
                texts << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
            return texts;
        };
        s.tree()->setCurrentIndex(s.node(s.line2));
        QCOMPARE(offered().mid(0, 4), (QStringList{"&Add Inverter...", "Delete Inverter (disabled)",
                                                   "Add Production Line", "Delete Production Line"}));
        s.tree()->setCurrentIndex(s.node(s.inv[0]->MasterGroup));
        QCOMPARE(offered().mid(0, 4),
                 (QStringList{"&Add Inverter...", "Delete Inverter", "Add Production Line", "Delete Production Line"}));
        s.tree()->setCurrentIndex(s.node(s.form->Session().Project()));
        QCOMPARE(offered().mid(0, 4), (QStringList{"&Add Inverter...", "Delete Inverter (disabled)",
                                                   "Add Production Line", "Delete Production Line (disabled)"}));
        // Then Paste and Rename Parameter Group, the main window's own actions.
        QStringList names;
        for (QAction* action : s.tree()->actions())
            names << action->objectName();
        QCOMPARE(names.mid(4), (QStringList{"acPaste", "acRenameParameterGroup"}));
        QCOMPARE(s.tree()->actions().at(4), s.Action("acPaste"));
    }

    // Paste on the tree's pop-up menu: a parameter list on the clipboard
    // becomes a new view of the selected inverter; the menu's Paste follows
    // the clipboard as it opens. Rename edits a parameter group's node only.
    void popUpMenuPastesAndRenames() {
        TTreeScene s;
        QVERIFY(s.Start());
        s.Tick();
        auto* data = new QMimeData;
        data->setData(QLatin1String(TUndoEngine::TemplateMime),
                      "TemplateName=Pair\r\n\r\n[parameter]\r\nIdentifier=A002\r\n");
        QGuiApplication::clipboard()->setMimeData(data);
        s.tree()->setCurrentIndex(s.node(s.inv[1]->MasterGroup));
        s.form->mainActionsUpdate();
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), s.tree()->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(s.tree(), &menu);
        QAction* paste = s.tree()->actions().at(4);
        QCOMPARE(paste->text(), GetMLText(MLPasteTemplate));
        QVERIFY(paste->isEnabled());
        const size_t views = s.inv[1]->Groups.size();
        paste->trigger();
        QCOMPARE(s.inv[1]->Groups.size(), views + 1);
        TVisualGroup* made = s.inv[1]->Groups.back().get();
        QCOMPARE(made->Count(), 1);
        QCOMPARE(made->FirstEntry()->Param->Desc().Ident, QStringLiteral("A002"));

        QAction* rename = s.tree()->actions().at(5);
        s.Tick();
        s.tree()->setCurrentIndex(s.node(made));
        s.form->mainActionsUpdate();
        QVERIFY(rename->isEnabled());
        QVERIFY(!s.tree()->viewport()->findChild<QLineEdit*>());
        rename->trigger();
        auto* editor = s.tree()->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        QCOMPARE(editor->text(), made->Name);
    }

    // An inverter added by the user is marked: its node is selected when
    // the tree makes it, even among many new nodes (where the tree would
    // otherwise keep the first inverter selected).
    void newInverterIsSelected() {
        TTreeScene s;
        QVERIFY(s.Start());
        s.inv[2]->SelectNodeOnCreate = true;
        s.Tick();
        QCOMPARE(s.selected(), s.inv[2]);
        QCOMPARE(s.form->Session().Projects().ActiveInverter(), s.inv[2]);
        QVERIFY(!s.inv[2]->SelectNodeOnCreate);

        // Through "Add Inverter..." (the definition file picked): the new
        // node is selected at once, its inverter the active one.
        s.form->DialogRunner() = [&s](QDialog* dialog) {
            if (!qobject_cast<TfrmSelectInverter*>(dialog))
                return dialog->exec();
            if (TInverter* added = s.form->Session().Projects().AddInverterFromIdf(s.idf, s.line1))
                added->SelectNodeOnCreate = true; // as the dialog marks what it adds
            return int(QDialog::Accepted);
        };
        s.form->acAddInverterExecute();
        TInverter* added = s.form->Session().Inverters()->UserInverters().last();
        QCOMPARE(s.selected(), added);
        QCOMPARE(s.form->Session().Projects().ActiveInverter(), added);
        QCOMPARE(s.Children(s.line1).last(), added);
    }

    // A new project of the user asks for its first inverter half a second
    // after its node appears; the start-up's new project does not, nor one
    // that got an inverter meanwhile.
    void emptyProjectOpensAddInverter_data() {
        QTest::addColumn<bool>("byUser");
        QTest::addColumn<bool>("inverterAdded");
        QTest::addColumn<int>("dialogs");
        QTest::newRow("new project") << true << false << 1;
        QTest::newRow("start-up's new project") << false << false << 0;
        QTest::newRow("inverter added meanwhile") << true << true << 0;
    }
    void emptyProjectOpensAddInverter() {
        QFETCH(bool, byUser);
        QFETCH(bool, inverterAdded);
        QFETCH(int, dialogs);
        TTreeScene s;
        QVERIFY(s.Start());
        s.Tick();
        int shown = 0;
        s.form->DialogRunner() = [&shown](QDialog* dialog) {
            if (!qobject_cast<TfrmSelectInverter*>(dialog))
                return dialog->exec();
            ++shown;
            return int(QDialog::Rejected);
        };
        s.answers = {IDNO}; // the save question of the project being replaced
        if (byUser)
            s.form->MainAction(QStringLiteral("acNewProject"))->trigger();
        else
            s.form->Session().Projects().NewProject();
        QVERIFY(!s.form->Session().Project()->HasInverters());
        s.Tick(); // the node appears
        qvtest::RunDeferredCalls(s.services);
        QCOMPARE(shown, 0);
        if (inverterAdded)
            s.form->Session().Projects().AddInverterFromIdf(s.idf);
        s.Tick();
        qvtest::RunDeferredCalls(s.services);
        QCOMPARE(shown, dialogs);
        s.Tick();
        s.Tick();
        qvtest::RunDeferredCalls(s.services);
        QCOMPARE(shown, dialogs);
    }

    // Only a parameter group may be renamed; the new name is the view's and
    // the project is modified.
    void renameOnlyParameterGroups_data() {
        QTest::addColumn<QString>("node");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("project") << "project" << false;
        QTest::newRow("line") << "line" << false;
        QTest::newRow("inverter") << "inverter" << false;
        QTest::newRow("master view") << "master" << false;
        QTest::newRow("parameter group") << "group" << true;
    }
    void renameOnlyParameterGroups() {
        QFETCH(QString, node);
        QFETCH(bool, allowed);
        TTreeScene s;
        QVERIFY(s.Start());
        TVisualGroup* group = s.AddGroup(s.inv[0], QStringLiteral("Motor"));
        s.Tick();
        s.form->Session().Project()->SetModified(false);
        const std::map<QString, TTreeNode> objects{{QStringLiteral("project"), s.form->Session().Project()},
                                                     {QStringLiteral("line"), s.line1},
                                                     {QStringLiteral("inverter"), s.inv[0]},
                                                     {QStringLiteral("master"), s.inv[0]->MasterGroup},
                                                     {QStringLiteral("group"), group}};
        QTRY_VERIFY(s.tree()->viewport()->width() > 0); // laid out
        const QModelIndex index = s.node(objects.at(node));
        const QString before = index.data().toString();
        // What "Rename Parameter Group" and a click on the selected node ask.
        s.tree()->setCurrentIndex(index);
        s.tree()->edit(index);
        auto* editor = s.tree()->viewport()->findChild<QLineEdit*>();
        QCOMPARE(editor != nullptr && editor->isVisible(), allowed);
        if (editor) {
            editor->setText(QStringLiteral("Pumps"));
            QTest::keyClick(editor, Qt::Key_Return);
            QTRY_VERIFY(!s.tree()->viewport()->findChild<QLineEdit*>()); // committed and closed
        }
        QCOMPARE(s.node(objects.at(node)).data().toString(), allowed ? QStringLiteral("Pumps") : before);
        QCOMPARE(group->Name, allowed ? QStringLiteral("Pumps") : QStringLiteral("Motor"));
        QCOMPARE(s.form->Session().Project()->IsModified(), allowed);
        if (allowed)
            QCOMPARE(s.form->findChild<QLabel*>(QStringLiteral("lbViewCaption"))->text(), QStringLiteral(" Pumps"));
    }

    // Dragging an inverter onto a line makes it that line's first; onto
    // another inverter it goes in front of it (dragged up) or behind it
    // (dragged down) and takes its line. The project is modified; the
    // collection keeps its order. Onto itself it is not accepted.
    void dragMovesAnInverter_data() {
        QTest::addColumn<int>("dragged");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QList<int>>("line1");
        QTest::addColumn<QList<int>>("line2");
        QTest::newRow("onto a line") << 0 << "line2" << true << QList<int>{1} << QList<int>{0, 2};
        QTest::newRow("up, onto an inverter") << 2 << "inv0" << true << QList<int>{2, 0, 1} << QList<int>{};
        QTest::newRow("down, onto an inverter") << 0 << "inv1" << true << QList<int>{1, 0} << QList<int>{2};
        QTest::newRow("down, onto another line's") << 0 << "inv2" << true << QList<int>{1} << QList<int>{2, 0};
        QTest::newRow("onto itself") << 1 << "inv1" << false << QList<int>{0, 1} << QList<int>{2};
    }
    void dragMovesAnInverter() {
        QFETCH(int, dragged);
        QFETCH(QString, target);
        QFETCH(bool, accepted);
        QFETCH(QList<int>, line1);
        QFETCH(QList<int>, line2);
        TTreeScene s;
        QVERIFY(s.Start());
        s.Tick();
        s.form->Session().Project()->SetModified(false);
        const QList<TInverter*> order = s.form->Session().Inverters()->UserInverters();
        const TTreeNode onto = target == QLatin1String("line2") ? TTreeNode(s.line2)
                                                                : TTreeNode(s.inv[target.mid(3).toInt()]);

        // What the tree does with a drop: the model's drag data of the node,
        // dropped on the target node.
        QStandardItemModel* model = s.model();
        std::unique_ptr<QMimeData> data(model->mimeData({s.node(s.inv[dragged])}));
        QVERIFY(data);
        const QModelIndex targetNode = s.node(onto);
        QCOMPARE(model->canDropMimeData(data.get(), Qt::MoveAction, -1, -1, targetNode), accepted);
        model->dropMimeData(data.get(), Qt::MoveAction, -1, -1, targetNode);

        auto objects = [&s](const QList<int>& indexes) {
            QList<TTreeNode> list;
            for (int i : indexes)
                list << s.inv[i];
            return list;
        };
        QCOMPARE(s.Children(s.line1), objects(line1));
        QCOMPARE(s.Children(s.line2), objects(line2));
        QCOMPARE(s.inv[dragged]->ProductionLine, line1.contains(dragged) ? s.line1 : s.line2);
        QCOMPARE(s.form->Session().Project()->IsModified(), accepted);
        QCOMPARE(s.form->Session().Inverters()->UserInverters(), order);
        // The next tick keeps the node where it was dropped.
        s.Tick();
        QCOMPARE(s.Children(s.line1), objects(line1));
        QCOMPARE(s.Children(s.line2), objects(line2));
    }

    // Rows A001 and A002 of the first inverter's master view dragged onto a
    // node: onto a view of the same inverter (a group's node, the inverter's
    // node for its property view) they are added to it and selected, without
    // a question; onto another inverter's view they are converted and, after
    // "Copy Parameters", applied there (Cancel changes nothing); views of
    // other kinds and nodes without a view take no rows.
    void rowsDroppedOnTheTree_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("answer"); // 0: no question
        QTest::newRow("group of the same inverter") << "group" << true << 0;
        QTest::newRow("node of the same inverter") << "inv0" << true << 0;
        QTest::newRow("another inverter, OK") << "master1" << true << int(IDOK);
        QTest::newRow("another inverter's node, Cancel") << "inv1" << true << int(IDCANCEL);
        QTest::newRow("a monitor view") << "monitor" << false << 0;
        QTest::newRow("a line") << "line2" << false << 0;
    }
    void rowsDroppedOnTheTree() {
        QFETCH(QString, target);
        QFETCH(bool, accepted);
        QFETCH(int, answer);
        TTreeScene s;
        QVERIFY(s.Start());
        TVisualGroup* group = s.AddGroup(s.inv[0], QStringLiteral("Motor"));
        auto monitor = std::make_unique<TVisualGroup>(QList<int>{ehiIdentifier, ehiName}, s.inv[1], evgMonitor,
                                                      s.inv[1]->Context().Views());
        monitor->Name = QStringLiteral("Trend");
        TVisualGroup* trend = monitor.get();
        s.inv[1]->Groups.push_back(std::move(monitor));
        s.inv[1]->RefreshTreeNodes();
        s.Tick();
        s.RecordStatusLine();
        TInvParam* a001 = s.inv[0]->Params.FindByIdentifier(QStringLiteral("A001"));
        TInvParam* a002 = s.inv[0]->Params.FindByIdentifier(QStringLiteral("A002"));
        a001->SetColumnValue(4, 7, NewFlow(eecUserClickOrPressChangesValue), false, {}, true);
        TInvParam* copied = s.inv[1]->Params.FindByIdentifier(QStringLiteral("A001"));
        const qint32 before = copied->UserSetting.Value;
        QVERIFY(before != 7);

        // The rows the user selected in the shown master view, and what the
        // grid's drag carries.
        TVisualGroup* master = s.inv[0]->MasterGroup;
        QVERIFY(s.ClickViewInTree(master));
        TParamGrid* grid = s.form->GridOf(master);
        QVERIFY(grid);
        master->UnselectAll();
        master->SelectParam(a001);
        master->SelectParam(a002);
        std::unique_ptr<QMimeData> data(grid->DragData());
        QVERIFY(data);

        const std::map<QString, TTreeNode> nodes{{QStringLiteral("group"), group},
                                                 {QStringLiteral("inv0"), s.inv[0]},
                                                 {QStringLiteral("master1"), s.inv[1]->MasterGroup},
                                                 {QStringLiteral("inv1"), s.inv[1]},
                                                 {QStringLiteral("monitor"), trend},
                                                 {QStringLiteral("line2"), s.line2}};
        const QModelIndex node = s.node(nodes.at(target));
        QVERIFY(node.isValid());
        s.tree()->scrollTo(node);
        const QPoint at = s.tree()->visualRect(node).center();
        QStringList details;
        if (answer != 0) {
            s.prompt.Always(qvtest::EAsk::ConfirmConversion, IDOK);
            s.prompt.Expect(qvtest::EAsk::ConfirmCopyPaste,
                            FormatMLText(MLCpySuccessConf, {s.inv[0]->Name(), s.inv[1]->Name()}),
                            [answer, &details](const qvtest::TAsked& q) {
                                details = q.Lines;
                                return qvtest::TAnswer(answer);
                            });
        }
        QWidget* viewport = s.tree()->viewport();
        QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &enter);
        QVERIFY(enter.isAccepted());
        QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &move);
        QCOMPARE(move.isAccepted(), accepted);
        QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &drop);
        QCOMPARE(drop.isAccepted(), accepted);
        QTRY_COMPARE(s.services.PendingCalls(), qsizetype(0));
        QVERIFY(s.prompt.Verify());
        if (answer != 0) {
            QCOMPARE(details.value(0), GetMLText(MLCpyParamList));
            QVERIFY2(details.contains(QStringLiteral("A001 (7)")), qPrintable(details.join(QLatin1Char('|'))));
        }

        const bool sameInverter = target == QLatin1String("group") || target == QLatin1String("inv0");
        QCOMPARE(copied->UserSetting.Value, answer == IDOK ? 7 : before);
        if (sameInverter) {
            TVisualGroup* view = target == QLatin1String("group") ? group : s.inv[0]->PropertyGroup.get();
            QList<TInvParam*> selected;
            for (TVGroupEntry* e : view->SelectedEntries())
                selected << e->Param;
            QCOMPARE(selected, (QList<TInvParam*>{a001, a002}));
            QVERIFY(s.Said(FormatMLText(MLNParametersAdded, {QStringLiteral("2")})));
            // A group is shown; the property view has no node of its own.
            QCOMPARE(s.selected(), target == QLatin1String("group") ? TTreeNode(group) : TTreeNode(master));
        } else if (answer == IDOK) {
            QCOMPARE(s.selected(), TTreeNode(s.inv[1]->MasterGroup));
        } else {
            QCOMPARE(s.selected(), TTreeNode(master));
        }
        QCOMPARE(group->Count(), target == QLatin1String("group") ? 2 : 0);
        QCOMPARE(trend->Count(), 0);
    }

    // The selection kept with the project names the view, the line and the
    // inverter; restored, positions that no longer fit fall back to the
    // inverter, the line, or the project.
    void savedSelectionIsRestored_data() {
        QTest::addColumn<int>("view");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("inverter");
        QTest::addColumn<QString>("selected");
        QTest::newRow("a view") << 1 << 1 << 2 << "view of inv1";
        QTest::newRow("view gone") << 7 << 1 << 2 << "inv1";
        QTest::newRow("inverter gone") << 1 << 2 << 9 << "line2";
        QTest::newRow("nothing") << 0 << 0 << 0 << "project";
        QTest::newRow("too large for its field") << 0 << 4096 << 0 << "project";
    }
    void savedSelectionIsRestored() {
        QFETCH(int, view);
        QFETCH(int, line);
        QFETCH(int, inverter);
        QFETCH(QString, selected);
        TTreeScene s;
        QVERIFY(s.Start());
        s.Tick();
        s.form->Session().Project()->FocusPosition = PackFocusPosition(view, line, inverter);
        s.form->RestoreTreeSelection();
        const std::map<QString, TTreeNode> objects{{QStringLiteral("view of inv1"), s.inv[1]->MasterGroup},
                                                     {QStringLiteral("inv1"), s.inv[1]},
                                                     {QStringLiteral("line2"), s.line2},
                                                     {QStringLiteral("project"), s.form->Session().Project()}};
        QCOMPARE(s.selected(), objects.at(selected));
    }

    // Saved and opened again, the project selects what was selected and
    // keeps which inverter nodes were open. Then: modified, "Close Project"
    // answered with Cancel keeps the project, its tree and its selection.
    void selectionAndExpandStateOutliveTheFile() {
        TTreeScene s;
        QVERIFY(s.Start());
        s.Tick();
        s.tree()->setCurrentIndex(s.node(s.inv[2]->MasterGroup));
        QCOMPARE(s.form->Session().Project()->FocusPosition, PackFocusPosition(1, 2, 3));
        s.tree()->collapse(s.node(s.inv[0]));
        s.saveAs = s.dir.filePath(QStringLiteral("Plant.qvp"));
        s.form->MainAction(QStringLiteral("acSaveProjectAS"))->trigger();
        QVERIFY(QFile::exists(s.saveAs));

        QVERIFY(s.form->Session().Projects().LoadProjectFile(s.saveAs));
        s.Tick();
        const QList<TInverter*> loaded = s.form->Session().Project()->InvertersInTreeOrder();
        QCOMPARE(loaded.size(), 3);
        QCOMPARE(s.selected(), loaded[2]->MasterGroup);
        QCOMPARE(s.form->ActiveGroup(), loaded[2]->MasterGroup);
        QVERIFY(!s.tree()->isExpanded(s.node(loaded[0])));
        QVERIFY(s.tree()->isExpanded(s.node(loaded[1])));
        QVERIFY(s.tree()->isExpanded(s.node(loaded[2])));
        QCOMPARE(s.form->windowTitle(), QStringLiteral("Quorvel - ") + LastTwoPathParts(s.saveAs));

        TProductionLine* first = s.form->Session().Project()->Lines.first();
        std::unique_ptr<QMimeData> data(s.model()->mimeData({s.node(loaded[2])}));
        s.model()->dropMimeData(data.get(), Qt::MoveAction, -1, -1, s.node(first));
        QVERIFY(s.form->Session().Project()->IsModified());
        const QList<TTreeNode> lineNodes = s.Children(first);
        s.answers = {IDCANCEL};
        s.form->MainAction(QStringLiteral("acCloseProject"))->trigger();
        QTRY_COMPARE(s.boxes.size(), 1);
        QVERIFY(s.form->Session().Project());
        QVERIFY(s.form->Session().Project()->IsModified());
        s.Tick();
        QCOMPARE(s.Children(first), lineNodes);
        QCOMPARE(s.selected(), loaded[2]->MasterGroup);
        QTRY_COMPARE(s.form->windowTitle(), QStringLiteral("Quorvel - *") + LastTwoPathParts(s.saveAs));
    }

    // A drive's answer shows the receiving picture on its inverter's node
    // for half a second of ticks.
    void receivingPictureFades() {
        TTreeScene s;
        QVERIFY(s.Start());
        s.Tick();
        s.form->ActivateRxLed(s.inv[1]);
        QCOMPARE(TreeNodeImage(s.node(s.inv[1])), int(tiReceiving));
        QCOMPARE(TreeNodeImage(s.node(s.inv[0])), int(tiInverter));
        s.form->SyncProjectTree(300);
        QCOMPARE(TreeNodeImage(s.node(s.inv[1])), int(tiReceiving));
        s.form->SyncProjectTree(300);
        QCOMPARE(TreeNodeImage(s.node(s.inv[1])), int(tiInverter));
    }

    // Below the view, the on-line monitor strip shows the selected
    // inverter's monitor line while it is not off-line, captioned with its
    // name and connection.
    void onLineMonitorStripFollowsTheMode() {
        TTreeScene s;
        QVERIFY(s.Start());
        s.Tick();
        QWidget* strip = s.form->OnLineMonitorStrip();
        auto* caption = strip->findChild<QLabel*>(QStringLiteral("lbOnLineMonitor"));
        auto* grids = strip->findChild<QStackedWidget*>(QStringLiteral("pnOnLineMonitorGrids"));
        QVERIFY(caption && grids);
        s.tree()->setCurrentIndex(s.node(s.inv[1]));
        QVERIFY(strip->isHidden());

        // Nothing talks to a drive here: the mode is set, and the strip
        // follows on the next turn of the event loop, without a tick.
        auto setMode = [](TInverter* inv, quint8 mode) { inv->SetOnLineMode(mode, mode); };
        setMode(s.inv[1], eolmOnLine);
        s.Turn();
        QVERIFY(!strip->isHidden());
        QCOMPARE(caption->text(), QStringLiteral(" On-line Monitor ") + s.inv[1]->GetCaption());
        QVERIFY(s.inv[1]->GetCaption().contains(s.inv[1]->GetConnectionText()));
        QVERIFY(grids->currentWidget());
        QCOMPARE(grids->currentWidget(), dynamic_cast<QWidget*>(s.inv[1]->MonitorLineGroup->Grid));
        QVERIFY(s.inv[1]->MonitorLineGroup->MonitorActive);

        // Another inverter, off-line: no strip; back: the strip again.
        s.tree()->setCurrentIndex(s.node(s.inv[0]));
        QVERIFY(strip->isHidden());
        QVERIFY(!s.inv[1]->MonitorLineGroup->MonitorActive);
        s.tree()->setCurrentIndex(s.node(s.inv[1]->MasterGroup));
        QVERIFY(!strip->isHidden());
        setMode(s.inv[1], eolmOffLine);
        s.Turn();
        QVERIFY(strip->isHidden());
    }

    // The strip opens with the height stored from the last session, and the
    // height the user gave it is stored when the window closes.
    void onLineMonitorHeightIsKept() {
        QSettings config(QStringLiteral("Veltrona"), QStringLiteral("Quorvel"));
        config.setValue(QStringLiteral("Settings/SettID248"), 150);
        config.sync();
        {
            TTreeScene s;
            QVERIFY(s.Start());
            s.form->resize(900, 700);
            s.Tick();
            QWidget* strip = s.form->OnLineMonitorStrip();
            s.tree()->setCurrentIndex(s.node(s.inv[1]));
            s.inv[1]->SetOnLineMode(eolmOnLine, eolmOnLine);
            s.Turn();
            QVERIFY(!strip->isHidden());
            auto* splitter = qobject_cast<QSplitter*>(strip->parentWidget());
            QVERIFY(splitter);
            QCOMPARE(splitter->sizes().value(1), 150);
            // The user drags it higher.
            const int total = splitter->sizes().value(0) + splitter->sizes().value(1);
            splitter->setSizes({total - 210, 210});
            QCOMPARE(strip->height(), 210);
            // Hidden, it keeps the height it had.
            s.inv[1]->SetOnLineMode(eolmOffLine, eolmOffLine);
            s.Turn();
            QVERIFY(strip->isHidden());
            s.answers = {IDNO, IDNO}; // the project is not saved
            QVERIFY(s.form->close());
        }
        config.sync();
        QCOMPARE(config.value(QStringLiteral("Settings/SettID248")).toInt(), 210);
    }

    // Each inverter's node carries a small button on its text; it hides
    // with its node, and a click selects the inverter.
    void nodeButtonSitsOnItsNode() {
        TTreeScene s;
        QVERIFY(s.Start());
        s.Tick();
        QTRY_VERIFY(s.tree()->viewport()->width() > 0); // laid out
        s.tree()->expand(s.node(s.line1));
        s.tree()->expand(s.node(s.line2));
        qvtest::RunDeferredCalls(s.services);
        for (TInverter* inv : s.inv) {
            QWidget* button = s.form->NodeButtonOf(inv);
            QVERIFY(button);
            QTRY_VERIFY(button->isVisible());
            const QRect rect = s.tree()->visualRect(s.node(inv));
            QVERIFY(rect.contains(button->geometry().center()));
            QVERIFY(button->geometry().left() > rect.left());
        }
        s.tree()->collapse(s.node(s.line1));
        qvtest::RunDeferredCalls(s.services);
        QVERIFY(!s.form->NodeButtonOf(s.inv[0])->isVisible());
        QVERIFY(s.form->NodeButtonOf(s.inv[2])->isVisible());

        s.tree()->setCurrentIndex(s.node(s.line2));
        auto* button = qobject_cast<QAbstractButton*>(s.form->NodeButtonOf(s.inv[2]));
        QVERIFY(button);
        button->click();
        QCOMPARE(s.selected(), s.inv[2]);
        QCOMPARE(s.form->Session().Projects().ActiveInverter(), s.inv[2]);
    }
};

QTEST_MAIN(tst_frmMainTree)
#include "tst_frmMainTree.moc"
