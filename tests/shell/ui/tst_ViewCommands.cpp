// The main window's parameter-view commands: compare on and off with the
// sort it restores, the compare-with lists following the views, comparing
// with another inverter's view, and the clipboard's cut in an edit.

#include "inverter/Inverter.h"
#include "project/ParamFilters.h"
#include "project/UndoEngine.h"
#include "shell/ui/ViewCommands.h"
#include "shell/ui/frmMain.h"
#include "support/QvTest.h"
#include "support/ui/MainScene.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct TScene : qvtest::TMainScene {
    QTemporaryDir dir;
    TInverter* first = nullptr;
    TInverter* second = nullptr;
    bool Start() {
        if (!Show())
            return false;
        NewProjectWithLine();
        const QString idf = qvtest::WriteTestDriveDefinition(
            dir, QStringLiteral("kt52.idf"), {{QStringLiteral("A001"), 1}, {QStringLiteral("F001"), 2}});
        first = form->Session().Projects().AddInverterFromIdf(idf);
        second = form->Session().Projects().AddInverterFromIdf(idf);
        if (!first || !second)
            return false;
        form->Session().Projects().SetActiveInverter(first);
        form->UpdateMainActions();
        return ClickViewInTree(first->MasterGroup);
    }
    TViewCommands* Commands() const { return TViewCommands::Of(*form); }
    // The captions of a compare-with list as the user sees it, "[x]" when checked.
    QStringList Items(QActionGroup* group, QMenu* menu) const {
        emit menu->aboutToShow();
        QStringList out;
        for (QAction* a : group->actions())
            out << a->text() + (a->isChecked() ? QStringLiteral(" [x]") : QString());
        return out;
    }
    QMenu* DropDown() const { return Action("acDoCompare")->menu(); }
    QMenu* EditList() const {
        return form->findChild<QMenu*>(QStringLiteral("mnuCompareToOtherInverter"));
    }
    QString Master(const TInverter* inv) const {
        return inv->Name() + QStringLiteral(".") + inv->MasterGroup->Name;
    }
};

} // namespace

class tst_ViewCommands : public QObject {
    Q_OBJECT
private slots:
    void init() { qvtest::ResetMainWindowState(); }

    // Compare on without another view: the view's own columns, "Column
    // compare" and "None" checked, the differences sorted first; off again
    // sorts by the column that sorted before.
    void compareOnAndOffRestoresSort() {
        TScene s;
        QVERIFY(s.Start());
        s.RecordStatusLine();
        TVisualGroup* view = s.first->MasterGroup;
        QCOMPARE(s.form->ActiveGroup(), view);
        view->SortByColumn(ehiName);
        s.Action("acDoCompare")->trigger();
        QVERIFY(s.Action("acDoCompare")->isChecked());
        QVERIFY(s.Action("mnuTogleCompare")->isChecked());
        QVERIFY(s.form->Session().ViewContext().CompareMode());
        QCOMPARE(view->SortHeaderID(), int(ehiOFFLineEdit));
        QVERIFY(!view->Columns().contains(ehiSeparator));
        QCOMPARE(view->CompareGlyph(ehiOFFLineEdit), 51);
        QVERIFY(s.form->findChild<QAction*>(QStringLiteral("itColumnCompare"))->isChecked());
        QVERIFY(s.form->findChild<QAction*>(QStringLiteral("mnuCmpToInvNone"))->isChecked());
        QVERIFY(s.Said(QStringLiteral("Compare: no differences")));
        s.Action("acDoCompare")->trigger();
        QVERIFY(!s.Action("acDoCompare")->isChecked());
        QVERIFY(!s.form->Session().ViewContext().CompareMode());
        QCOMPARE(view->SortHeaderID(), int(ehiName));
        QCOMPARE(view->SavedSortColumn, -1);
        QCOMPARE(view->CompareGlyph(ehiOFFLineEdit), 0);
        QVERIFY(s.Said(QStringLiteral("Compare off")));
    }

    // The compare-with lists list every master view and group of the
    // project's inverters, follow a new group, its new name, and its end.
    void compareListsFollowViews() {
        TScene s;
        QVERIFY(s.Start());
        TViewCommands* c = s.Commands();
        const QStringList masters{s.Master(s.first), s.Master(s.second)};
        QCOMPARE(s.Items(c->ToolbarCompareGroup(), s.DropDown()),
                 QStringList{QStringLiteral("Column compare")} + masters);
        QCOMPARE(s.Items(c->MenuCompareGroup(), s.EditList()), QStringList{QStringLiteral("None")} + masters);
        TVisualGroup* group = AddNewParamGroup(s.second);
        group->Name = QStringLiteral("Mine");
        const QString mine = s.second->Name() + QStringLiteral(".Mine");
        QVERIFY(s.Items(c->ToolbarCompareGroup(), s.DropDown()).contains(mine));
        QVERIFY(s.Items(c->MenuCompareGroup(), s.EditList()).contains(mine));
        group->Name = QStringLiteral("Renamed");
        const QString renamed = s.second->Name() + QStringLiteral(".Renamed");
        QVERIFY(s.Items(c->ToolbarCompareGroup(), s.DropDown()).contains(renamed));
        QVERIFY(!s.Items(c->MenuCompareGroup(), s.EditList()).contains(mine));
        QVERIFY(s.Items(c->MenuCompareGroup(), s.EditList()).contains(renamed));
        // Freed, its items go at once (no menu shown in between).
        s.second->RemoveVisualGroup(group);
        for (QActionGroup* list : {c->ToolbarCompareGroup(), c->MenuCompareGroup()})
            for (QAction* a : list->actions())
                QVERIFY(a->text() != renamed);
    }

    // Comparing with the other inverter's view: its copies follow a
    // separator, both lists check its items, the caption names both; the
    // source going switches compare off.
    void compareWithOtherInverter() {
        TScene s;
        QVERIFY(s.Start());
        TViewCommands* c = s.Commands();
        TVisualGroup* view = s.first->MasterGroup;
        s.Items(c->MenuCompareGroup(), s.EditList());
        QAction* item = nullptr;
        for (QAction* a : c->ToolbarCompareGroup()->actions())
            if (a->text() == s.Master(s.second))
                item = a;
        QVERIFY(item);
        item->trigger();
        QVERIFY(s.Action("acDoCompare")->isChecked());
        QCOMPARE(s.form->Session().ViewContext().CompareGroup(), s.second->MasterGroup);
        QVERIFY(view->Columns().contains(ehiSeparator));
        QVERIFY(view->Columns().contains(ehiComparedOFFLineEdit));
        QVERIFY(s.Items(c->MenuCompareGroup(), s.EditList()).contains(s.Master(s.second) + QStringLiteral(" [x]")));
        QVERIFY(s.form->findChild<QLabel*>(QStringLiteral("lbViewCaption"))->text().contains(s.Master(s.second)));
        // The same item again: compare off, the copies go.
        item->trigger();
        QVERIFY(!s.Action("acDoCompare")->isChecked());
        QVERIFY(!view->Columns().contains(ehiSeparator));
    }

    // Cut in an edit: abcdef with cd selected leaves abef, the caret after b.
    void cutInAnEdit() {
        TScene s;
        QVERIFY(s.Start());
        auto* edit = new QLineEdit(s.form.get());
        edit->setText(QStringLiteral("abcdef"));
        edit->show();
        s.form->activateWindow();
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        edit->setSelection(2, 2);
        QVERIFY(s.Commands()->Clipboard().CanCopyOrCut(1));
        s.Action("acCut")->trigger();
        QCOMPARE(edit->text(), QStringLiteral("abef"));
        QCOMPARE(edit->cursorPosition(), 2);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("cd"));
        // With the edit active, text on the clipboard may be pasted.
        QString caption;
        QVERIFY(s.Commands()->Clipboard().CanPaste(caption));
        QCOMPARE(caption, QStringLiteral("Paste value"));
    }
};

QTEST_MAIN(tst_ViewCommands)
#include "tst_ViewCommands.moc"
