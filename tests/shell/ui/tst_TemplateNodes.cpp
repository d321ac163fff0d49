// The templates stored with a project's inverter in the main window: each
// has a node under its inverter, after its views, captioned with its name;
// selecting one makes it the active template and shows the template frame
// in the view holder; the node's caption follows a rename in the template
// window; the frame's Remove takes the node away, and a duplicate stored
// with the project gets a node of its own. The template commands of the
// main window act for the active inverter: Ctrl+W makes a new template,
// "Open Template..." starts in the folder a template was last opened from.

#include "support/QvTest.h"
#include "support/ui/MainScene.h"

#include "common/Common.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/TroubleReport.h"
#include "inverter/Inverter.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "project/Template.h"
#include "project/ui/frmTemplate.h"
#include "project/ui/frmTemplateFrame.h"
#include "shell/QvSession.h"
#include "shell/SessionConfig.h"
#include "shell/ui/TemplateNodes.h"
#include "shell/ui/frmMain.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QToolButton>

#include <memory>

namespace {

// 2026-03-01 12:30, as the days since 1899-12-30 a template keeps.
constexpr double AppliedDays = 46082.0 + 0.5 + 1.0 / 48;

// A shown main window with a project of one inverter that keeps two
// templates, "Day" (never applied) and "Night" (applied), as a project read
// from its file keeps them.
struct TScene : qvtest::TMainScene {
    QTemporaryDir dir;
    TInverter* inv = nullptr;
    TTemplate* day = nullptr;
    TTemplate* night = nullptr;

    bool Start() {
        const QString idf = qvtest::WriteTestDriveDefinition(
            dir, QStringLiteral("drive.idf"), {{QStringLiteral("A001"), 1}, {QStringLiteral("A002"), 2}});
        Form().Session().Config().SetIdfFolder(dir.path() + QLatin1Char('/'));
        if (!Show())
            return false;
        form->Session().Projects().NewProject();
        inv = form->Session().Projects().AddInverterFromIdf(idf, form->Session().Project()->AddLine());
        if (!inv)
            return false;
        day = Keep(QStringLiteral("Day"), 0);
        night = Keep(QStringLiteral("Night"), AppliedDays);
        form->Session().Project()->SetModified(false);
        Tick();
        return node(night).isValid();
    }
    TTemplate* Keep(const QString& name, double applied) {
        auto t = TTemplate::Create(nullptr, inv);
        t->TName = name;
        t->AppliedTime = applied;
        t->Description = {name + QStringLiteral(" settings")};
        t->AddParam(0, inv->Params.FindByIdentifier(QStringLiteral("A001")));
        return form->Session().Project()->AttachTemplate(std::move(t));
    }
    ~TScene() override {
        form.reset();
    }
    void Tick() {
        QCoreApplication::processEvents();
        form->Session().HousekeepingTick(TQvSession::HousekeepingMs);
    }
    QTreeView* tree() const { return form->findChild<QTreeView*>(QStringLiteral("tvView")); }
    QModelIndex node(const TTreeNode& object) const { return form->NodeOf(object); }
    QList<TTreeNode> Children(const TTreeNode& object) const {
        QList<TTreeNode> objects;
        const QModelIndex parent = node(object);
        for (int r = 0; r < form->TreeModel()->rowCount(parent); ++r)
            objects << TreeNodeObject(form->TreeModel()->index(r, 0, parent));
        return objects;
    }
    bool Select(const TTreeNode& object) {
        const QModelIndex n = node(object);
        if (!n.isValid())
            return false;
        tree()->setCurrentIndex(n);
        return tree()->currentIndex() == n;
    }
    TTemplate* Active() const {
        const TTemplateNodes* nodes = TTemplateNodes::Of(*form);
        return nodes ? nodes->ActiveTemplate() : nullptr;
    }
    TfrmTemplateFrame* Frame() const {
        const TTemplateNodes* nodes = TTemplateNodes::Of(*form);
        return nodes ? nodes->Frame() : nullptr;
    }
    bool FrameShown() const {
        auto* holder = form->findChild<QStackedWidget*>(QStringLiteral("pnVisualGroupHolder"));
        return Frame() && holder && holder->currentWidget() == Frame() && !Frame()->isHidden();
    }
    QString FrameText(const char* label) const {
        auto* l = Frame() ? Frame()->findChild<QLabel*>(QLatin1String(label)) : nullptr;
        return l ? l->text() : QStringLiteral("<none>");
    }
    void Click(const char* button) const {
        Frame()->findChild<QPushButton*>(QLatin1String(button))->click();
    }
    // Starts and opens the template window from the night template's frame;
    // window is set once it shows.
    void OpenNightTemplate(TfrmTemplate*& window) {
        QVERIFY(Start());
        QVERIFY(Select(night));
        Click("btShowTemplate");
        QTRY_VERIFY(form->TemplateWindow()->isVisible());
        window = form->TemplateWindow();
    }
};

} // namespace

class TestTemplateNodes : public QObject {
    Q_OBJECT

private slots:
    void init() {
        qvtest::ResetMainWindowState();
    }

    // Two templates kept with the inverter: two nodes after its views, in
    // the order the inverter keeps them, captioned "Template - " and the name.
    void twoTemplatesTwoNodes() {
        TScene s;
        QVERIFY(s.Start());
        QCOMPARE(s.Children(s.inv), (QList<TTreeNode>{s.inv->MasterGroup, s.day, s.night}));
        QCOMPARE(s.node(s.day).data().toString(), GetMLText(mlTemplBaseCaption) + QStringLiteral("Day"));
        QCOMPARE(s.node(s.night).data().toString(), GetMLText(mlTemplBaseCaption) + QStringLiteral("Night"));
        QCOMPARE(TreeNodeKind(s.node(s.day)), ETreeNodeKind::Template);
        QCOMPARE(TreeNodeImage(s.node(s.day)), int(tiTemplate));
    }

    // Selecting a template's node makes it the active template and its
    // inverter the active inverter, and shows the frame with its name, its
    // description and when it was last applied ("-" when never); another
    // node takes the frame away again.
    void selectingShowsTheFrame_data() {
        QTest::addColumn<bool>("applied");
        QTest::newRow("never applied") << false;
        QTest::newRow("applied") << true;
    }
    void selectingShowsTheFrame() {
        QFETCH(bool, applied);
        TScene s;
        QVERIFY(s.Start());
        TTemplate* t = applied ? s.night : s.day;
        QVERIFY(s.Select(t));
        QCOMPARE(s.Active(), t);
        QCOMPARE(s.form->Session().Projects().ActiveInverter(), s.inv);
        QVERIFY(s.FrameShown());
        QCOMPARE(s.FrameText("lbName"), t->TName);
        QCOMPARE(s.FrameText("lbAppliedTime"),
                 applied ? TimeDateToStr(QDateTime(QDate(2026, 3, 1), QTime(12, 30))) : QStringLiteral("-"));
        QCOMPARE(s.Frame()->findChild<QPlainTextEdit*>(QStringLiteral("memDescription"))->toPlainText(),
                 t->TName + QStringLiteral(" settings"));
        QCOMPARE(s.form->findChild<QLabel*>(QStringLiteral("lbViewCaption"))->text(),
                 QLatin1Char(' ') + GetTemplateCaption(t));
        // Double-clicked, the node opens its template in the template window.
        emit s.tree()->doubleClicked(s.node(t));
        QVERIFY(s.form->TemplateWindow()->isVisible());
        QCOMPARE(s.form->TemplateWindow()->Template(), t);
        s.form->TemplateWindow()->close();

        QVERIFY(s.Select(s.inv->MasterGroup));
        QCOMPARE(s.Active(), nullptr);
        QVERIFY(!s.FrameShown());
        QCOMPARE(s.form->ActiveGroup(), s.inv->MasterGroup);
    }

    // Closing runs the tree's selection once more for the selected node; a
    // template node then shows no frame (nor does anything else) while the
    // window goes.
    void closingShowsNoFrame() {
        TScene s;
        QVERIFY(s.Start());
        QVERIFY(s.Select(s.day));
        QVERIFY(s.FrameShown());
        s.Frame()->hide();
        struct TShowWatch : QObject {
            int shows = 0;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Show)
                    ++shows;
                return false;
            }
        } watch;
        s.Frame()->installEventFilter(&watch);
        s.form->Session().Project()->SetModified(false);
        QStringList steps;
        QObject recorder;
        QObject::connect(&s.form->Session(), &TQvSession::stepRun, &recorder,
                         [&steps](const QString& step) { steps << step; });
        QVERIFY(s.form->close());
        QVERIFY(steps.contains(QStringLiteral("Close:deselect")));
        QCOMPARE(watch.shows, 0);
        QVERIFY(s.Frame()->isHidden());
    }

    // The template window is a tool window of the main window that stays on
    // top; its first show places it beside the project tree, measured from
    // the main window's left edge.
    void templateWindowBesideTheTree() {
        TScene s;
        TfrmTemplate* window = nullptr;
        s.OpenNightTemplate(window);
        QVERIFY(window);
        QCOMPARE(window->parentWidget(), s.form.get());
        QVERIFY(window->isWindow());
        QCOMPARE(window->windowType(), Qt::Tool);
        QVERIFY(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        const int treeWidth = s.tree()->width();
        QTRY_COMPARE(window->x(), s.form->geometry().left() + treeWidth + 100);
        window->close();
    }

    // Renamed in the template window, the template's node shows the new
    // name, and the project is modified (the name is stored with it).
    void renameChangesTheCaption() {
        TScene s;
        TfrmTemplate* window = nullptr;
        s.OpenNightTemplate(window);
        QVERIFY(window);
        QCOMPARE(window->Template(), s.night);
        window->StartRename();
        auto* edit = window->findChild<QLineEdit*>(QStringLiteral("edRename"));
        QTest::keyClicks(edit, QStringLiteral("Evening"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(s.night->TName, QStringLiteral("Evening"));
        QCOMPARE(s.node(s.night).data().toString(), GetMLText(mlTemplBaseCaption) + QStringLiteral("Evening"));
        QVERIFY(s.form->Session().Project()->IsModified());
        window->close();
        QCOMPARE(s.FrameText("lbName"), QStringLiteral("Evening"));
    }

    // Remove asks message 305; OK takes the template and its node away (the
    // selection goes to the inverter), Cancel keeps both.
    void removeTakesTheNode_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("OK") << int(IDOK);
        QTest::newRow("Cancel") << int(IDCANCEL);
    }
    void removeTakesTheNode() {
        QFETCH(int, answer);
        const bool removed = answer == IDOK;
        TScene s;
        QVERIFY(s.Start());
        QVERIFY(s.Select(s.day));
        s.prompt.Expect(qvtest::EAsk::MessageBox, GetMLText(mlPFilterDeleteConf), answer);
        s.Click("btRemoveTemplate");
        QVERIFY(s.prompt.Verify());
        s.Tick();
        if (!removed) {
            QCOMPARE(s.Children(s.inv), (QList<TTreeNode>{s.inv->MasterGroup, s.day, s.night}));
            QCOMPARE(s.Active(), s.day);
            QVERIFY(s.FrameShown());
            return;
        }
        QCOMPARE(s.inv->Templates, QList<TTemplate*>{s.night});
        QCOMPARE(s.form->Session().Project()->TemplateCount(), 1);
        QCOMPARE(s.Children(s.inv), (QList<TTreeNode>{s.inv->MasterGroup, s.night}));
        QCOMPARE(TreeNodeObject(s.tree()->currentIndex()), TTreeNode(s.inv));
        QCOMPARE(s.Active(), nullptr);
        QVERIFY(!s.FrameShown());
        QVERIFY(s.form->Session().Project()->IsModified());
    }

    // Duplicate shows the copy in the template window, not yet stored;
    // stored with the project it gets a node of its own.
    void duplicateAddsANode() {
        TScene s;
        QVERIFY(s.Start());
        QVERIFY(s.Select(s.night));
        s.Click("btDuplicateTemplate");
        TfrmTemplate* window = s.form->TemplateWindow();
        QVERIFY(window->isVisible());
        TTemplate* copy = window->Template();
        QVERIFY(copy && copy != s.night);
        s.Tick();
        QCOMPARE(s.Children(s.inv).size(), 3);
        QVERIFY(window->SaveToProject());
        s.Tick();
        QCOMPARE(s.Children(s.inv), (QList<TTreeNode>{s.inv->MasterGroup, s.day, s.night, copy}));
        QCOMPARE(s.node(copy).data().toString(),
                 GetMLText(mlTemplBaseCaption) + GetMLText(mlTemplDuplCaptPref) + QStringLiteral(" Night"));
        QVERIFY(s.Select(copy));
        QCOMPARE(s.Active(), copy);
    }

    // Ctrl+W ("New Template") shows a new, empty template of the window's
    // own for the active inverter, though the window showed a stored one
    // before; the stored one stays with its inverter.
    void newTemplateByKey() {
        TScene s;
        QVERIFY(s.Start());
        QVERIFY(s.Select(s.night));
        TfrmTemplate* window = s.form->TemplateWindow();
        QCOMPARE(window->Template(), nullptr);
        window->ShowTemplate(s.night);
        window->close();
        QCOMPARE(window->Template(), s.night); // the tree's template again
        QTRY_VERIFY(s.Action("acNewtemplate")->isEnabled());
        s.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.form.get()));
        QTest::keyClick(s.form.get(), Qt::Key_W, Qt::ControlModifier);
        QVERIFY(window->isVisible());
        TTemplate* fresh = window->Template();
        QVERIFY(fresh && fresh != s.night);
        QVERIFY(window->OwnsTemplate());
        QCOMPARE(fresh->Inverter(), s.inv);
        QCOMPARE(fresh->RowCount(), 0);
        QCOMPARE(s.inv->Templates, (QList<TTemplate*>{s.day, s.night}));
    }

    // "Open Template..." asks in the folder of the last template opened
    // (setting 208) and keeps the folder of the one chosen.
    void openTemplateStartsInTheLastFolder() {
        TScene s;
        QVERIFY(s.Start());
        QVERIFY(s.Select(s.inv->MasterGroup));
        QVERIFY(QDir(s.dir.path()).mkpath(QStringLiteral("kept")));
        const QString file = s.dir.filePath(QStringLiteral("kept/day.ptm"));
        QString error;
        QVERIFY2(s.day->SaveToFile(file, error), qPrintable(error));
        s.prompt.Always(qvtest::EAsk::ConfirmConversion, IDOK);
        QStringList folders;
        for (int i = 0; i < 2; ++i) {
            s.prompt.Expect(qvtest::EAsk::OpenFile, QStringLiteral("Open Template"), [&](const qvtest::TAsked& q) {
                folders << q.Caption;
                return i == 0 ? file : QString();
            });
            QTRY_VERIFY(s.Action("acOpenTemplate")->isEnabled());
            s.Action("acOpenTemplate")->trigger();
            QVERIFY(s.prompt.Verify());
            s.form->TemplateWindow()->hide();
        }
        QCOMPARE(folders.size(), 2);
        QVERIFY2(folders[0] != s.dir.filePath(QStringLiteral("kept")), qPrintable(folders[0]));
        QCOMPARE(folders[1], s.dir.filePath(QStringLiteral("kept")));
    }
};

QTEST_MAIN(TestTemplateNodes)
#include "tst_TemplateNodes.moc"
