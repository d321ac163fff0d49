// The main window's filter menus: the filters that fit the active inverter,
// the checked entry, "*" while the groups were changed by hand, "None" when
// no listed filter is active, "Add Group", "Save Parameter Filter" and the
// name dialog.

#include "support/QvTest.h"
#include "support/ui/MainScene.h"

#include "inverter/Inverter.h"
#include "project/ParamFilters.h"
#include "project/QVProject.h"
#include "project/ProductionLine.h"
#include "project/ui/frmSaveParamFilter.h"
#include "shell/SessionConfig.h"
#include "shell/ui/ParamFilterMenus.h"
#include "shell/ui/frmMain.h"
#include "views/VisualGroup.h"

#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The entries of a menu as the user sees them: caption, "[x]" when checked;
// hidden entries ("None") in parentheses.
QStringList Entries(QMenu* menu) {
    emit menu->aboutToShow();
    QStringList out;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            continue;
        QString text = a->text() + (a->isChecked() ? QStringLiteral(" [x]") : QString());
        out << (a->isVisible() ? text : QLatin1Char('(') + text + QLatin1Char(')'));
    }
    return out;
}

QAction* Entry(QMenu* menu, const QString& text) {
    emit menu->aboutToShow();
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

} // namespace

class tst_ParamFilterMenus : public QObject {
    Q_OBJECT

    struct TScene : qvtest::TMainScene {
        QTemporaryDir dir;
        TInverter* inv = nullptr;
        bool Start() {
            if (!Show())
                return false;
            NewProjectWithLine();
            const QString idf = qvtest::WriteTestDriveDefinition(
                dir, QStringLiteral("kt52.idf"), {{QStringLiteral("A001"), 1}, {QStringLiteral("F001"), 2}});
            inv = form->Session().Projects().AddInverterFromIdf(idf);
            if (!inv)
                return false;
            form->Session().Projects().SetActiveInverter(inv);
            form->UpdateMainActions();
            return true;
        }
        TParamFilterMenus* Menus() const { return TParamFilterMenus::Of(*form); }
        QMenu* Main() const { return Menus()->FilterMenu(); }
        QMenu* Popup() const { return Menus()->PopupMenu(); }
    };

private slots:
    // Each test starts as a first start: no filter folder, which the window
    // makes and fills with the shipped filters.
    void init() {
        qvtest::ResetMainWindowState();
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
             QStringLiteral("/QuorvelCommonData/ParameterFilters"))
            .removeRecursively();
    }

    // The shipped filters are in the folder from the first start; both fit a KT52.
    void checkedEntryAndNone() {
        TScene s;
        QVERIFY(s.Start());
        const QStringList none{"(None [x])", "ABC Groups", "Strukturiert"};
        QCOMPARE(Entries(s.Main()), none);
        QCOMPARE(Entries(s.Popup()), none);
        Entry(s.Popup(), QStringLiteral("Strukturiert"))->trigger();
        QCOMPARE(s.inv->ParamFilter.FilterFile, QStringLiteral("Strukturiert.ppf"));
        QVERIFY(s.inv->Groups.size() > 1);
        const QStringList chosen{"(None)", "ABC Groups", "Strukturiert [x]"};
        QCOMPARE(Entries(s.Main()), chosen);
        QCOMPARE(Entries(s.Popup()), chosen);
        // The entries carry their filter.
        auto* entry = qobject_cast<TParamFilterAction*>(Entry(s.Main(), QStringLiteral("ABC Groups")));
        QVERIFY(entry);
        QCOMPARE(entry->Filter().FilterFile, QStringLiteral("ABCGroups.ppf"));
        QVERIFY(entry->Filter().AnyClass);
        // Its hint names the file, and both menus show hints.
        QVERIFY2(entry->toolTip().contains(QLatin1String("ABCGroups.ppf")), qPrintable(entry->toolTip()));
        QVERIFY(s.Main()->toolTipsVisible() && s.Popup()->toolTipsVisible());
        entry->trigger();
        QCOMPARE(s.inv->ParamFilter.Name, QStringLiteral("ABC Groups"));
    }

    // Add Group makes the filter "User defined"; saved, it is listed and
    // checked; changed again, it shows "*", and choosing another filter
    // asks before the groups go.
    void userDefinedAfterAddGroup() {
        TScene s;
        QVERIFY(s.Start());
        QAction* add = s.Action("mnuCreateNewParameterGrop");
        QAction* save = s.Action("mnuSaveParameterFilter");
        QVERIFY(add && save);
        QVERIFY(add->isEnabled());
        QVERIFY(!save->isEnabled());
        const size_t views = s.inv->Groups.size();
        add->trigger();
        QCOMPARE(s.inv->Groups.size(), views + 1);
        QCOMPARE(s.inv->ParamFilter.Name, QStringLiteral("User defined"));
        // No file of it yet: nothing listed is active.
        QCOMPARE(Entries(s.Main()), (QStringList{"(None [x])", "ABC Groups", "Strukturiert"}));
        QVERIFY(save->isEnabled());
        s.RecordStatusLine();
        save->trigger();
        QVERIFY(!s.inv->ParamFilter.Modified);
        QVERIFY(s.Said(QStringLiteral("Parameter filter saved: ")));
        QVERIFY(QFileInfo::exists(s.form->Session().Config().ParamFilterDir() + QStringLiteral("UserDefined.ppf")));
        QCOMPARE(Entries(s.Main()), (QStringList{"(None)", "ABC Groups", "Strukturiert", "User defined [x]"}));
        add->trigger();
        const QStringList star{"(None)", "ABC Groups", "Strukturiert", "*User defined [x]"};
        QCOMPARE(Entries(s.Main()), star);
        QCOMPARE(Entries(s.Popup()), star);
        // Another filter, or none, would drop the groups changed by hand:
        // the user is asked first, and No keeps them.
        const size_t byHand = s.inv->Groups.size();
        const QString question = QStringLiteral("were changed by hand and are not saved");
        s.prompt.Expect(qvtest::EAsk::MessageBox, question, IDNO);
        Entry(s.Popup(), QStringLiteral("ABC Groups"))->trigger();
        QVERIFY(s.prompt.Verify());
        QCOMPARE(s.inv->Groups.size(), byHand);
        QCOMPARE(s.inv->ParamFilter.FilterFile, QStringLiteral("UserDefined.ppf"));
        QVERIFY(s.inv->ParamFilter.Modified);
        QCOMPARE(Entries(s.Main()), star);
        // Yes: "None" leaves the master view alone.
        s.prompt.Expect(qvtest::EAsk::MessageBox, question, IDYES);
        Entry(s.Popup(), QStringLiteral("None"))->trigger();
        QVERIFY(s.prompt.Verify());
        QCOMPARE(s.inv->Groups.size(), views);
        QVERIFY(s.inv->ParamFilter.Name.isEmpty());
        // Nothing changed by hand: the next filter comes without a question.
        Entry(s.Popup(), QStringLiteral("ABC Groups"))->trigger();
        QCOMPARE(s.inv->ParamFilter.Name, QStringLiteral("ABC Groups"));
        QVERIFY(s.prompt.Texts(qvtest::EAsk::MessageBox).filter(question).size() == 2);
    }

    // A filter without a name is named first; Cancel stores nothing.
    void saveAsksForName() {
        TScene s;
        QVERIFY(s.Start());
        AddNewParamGroup(s.inv);
        s.inv->ParamFilter.Name.clear();
        QStringList asked;
        std::optional<QString> answer;
        s.Menus()->AskName = [&](const QString& preset) {
            asked << preset;
            return answer;
        };
        s.Menus()->SaveParameterFilter(false);
        QCOMPARE(asked, QStringList{QString()});
        QVERIFY(s.inv->ParamFilter.Modified);
        answer = QStringLiteral("Pumps");
        s.Menus()->SaveParameterFilter(false);
        QVERIFY(!s.inv->ParamFilter.Modified);
        QVERIFY(QFileInfo::exists(s.form->Session().Config().ParamFilterDir() + QStringLiteral("Pumps.ppf")));
        QCOMPARE(Entry(s.Main(), QStringLiteral("Pumps [x]")), nullptr); // the caption has no mark
        QVERIFY(Entry(s.Main(), QStringLiteral("Pumps"))->isChecked());
    }

    // The name dialog's OK is enabled only while a name is entered.
    void nameDialog() {
        TfrmSaveParamFilter dialog;
        dialog.SetName(QString());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Save Parameter Filter"));
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("edName"));
        auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("btOK"));
        QVERIFY(edit && ok);
        QVERIFY(!ok->isEnabled());
        QTest::keyClicks(edit, QStringLiteral("Fans"));
        QVERIFY(ok->isEnabled());
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QVERIFY(!ok->isEnabled());
        dialog.hide();
        dialog.SetName(QStringLiteral("Pumps"));
        dialog.show();
        QVERIFY(ok->isEnabled());
        QCOMPARE(edit->selectedText(), QStringLiteral("Pumps"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.Name(), QStringLiteral("Pumps"));
    }
};

QTEST_MAIN(tst_ParamFilterMenus)
#include "tst_ParamFilterMenus.moc"
