// The PID wizard in the main window: its Wizards-menu item shows for the
// classes it serves only (and "No related Wizard" otherwise); the item opens
// the wizard modally, once made it is reused, and its "Finish..." goes
// through the program's wizard result preview: Apply there writes the
// result into the active inverter, Cancel writes nothing.

#include "support/QvTest.h"
#include "support/ui/MainScene.h"

#include "common/DataFolders.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "opcserver/ui/frmWizardPreview.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "project/Template.h"
#include "shell/ui/PIDWizardWindows.h"
#include "shell/ui/WizardWindows.h"
#include "shell/ui/frmMain.h"
#include "wizards/ui/frmWizPID_z52.h"

#include <QDir>
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Only the class line varies, so rows that differ in class name run against the same parameters.
// IDENT_Label has no address and is marked as an inverter property. A004, A061 and A071 are the
// three that AddInverter sets and that the preview is later expected to list, so renaming or
// dropping one breaks both places.
QStringList Definition(const QString& className) {
    return {"[inverter]",
            "class=" + className,
            "region=eu",
            "",
            "[parameter]",
            "identifier=IDENT_Label",
            "name=Model",
            "defaultvalue=1",
            "displaykind=MenuOnly",
            "valuestrings=1:\"M-004\",2:\"M-007\"",
            "inverterproperty=1",
            "",
            "[parameter]",
            "identifier=A004",
            "name=Maximum frequency",
            "address=$0100",
            "size=2",
            "unit=Hz",
            "rangelow=30",
            "rangehigh=400",
            "",
            "[parameter]",
            "identifier=A061",
            "name=Upper limit",
            "address=$0101",
            "size=2",
            "decimalplaces=1",
            "rangelow=0",
            "rangehigh=1000",
            "",
            "[parameter]",
            "identifier=A071",
            "name=PID",
            "address=$0102",
            "size=2",
            "displaykind=Menu",
            "valuestrings=0:\"Off\",1:\"On\""};
}

// Gives object names in menu order, so a test can compare the whole list and catch an extra item
// as well as a missing one. Separators are not skipped: a visible one would add its object name
// too.
QStringList ShownItems(TfrmMain& form) {
    QStringList shown;
    for (QAction* item : form.findChild<QMenu*>(QStringLiteral("mnuWizards"))->actions())
        if (item->isVisible())
            shown << item->objectName();
    return shown;
}

// Looks the button up by object name through all nested children. The result is null if none
// matches, and the callers click it without a check, so the names must match the forms exactly.
QPushButton* Button(const QWidget* form, const char* name) {
    return form->findChild<QPushButton*>(QLatin1String(name));
}

// A shared data folder that holds nothing: the built-in wizard menu items
// alone, no external wizard menu file.
QString NoSuchFolder() { return QDir::tempPath() + QStringLiteral("/qv-no-such-folder/"); }

} // namespace

class TestPIDWizardWindows : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row, so window state
    // kept by one row does not reach the next.
    void init() { qvtest::ResetMainWindowState(); }
    void menuItemFollowsTheClass_data();
    void menuItemFollowsTheClass();
    void finishGoesThroughThePreview_data();
    void finishGoesThroughThePreview();
    void eachItemOpensItsWindow_data();
    void eachItemOpensItsWindow();

private:
    TInverter* AddInverter(qvtest::TMainScene& scene, const QString& className);
    // Lives as long as the test object, so the definition files stay on disk through all rows. A
    // class used by several rows, such as KT52, is written under the same file name each time.
    QTemporaryDir m_dir;
};

// Returns null when the definition cannot be loaded, which callers turn into a test failure. The
// scene must already be shown by the caller; a project is made only if there is none yet.
TInverter* TestPIDWizardWindows::AddInverter(qvtest::TMainScene& scene, const QString& className) {
    TfrmMain& form = *scene.form;
    if (!form.Session().Project())
        scene.NewProjectWithLine();
    const QString idf =
        qvtest::WriteStampedIdf(m_dir, className + QStringLiteral(".idf"), Definition(className));
    TInverter* inv = form.Session().Projects().AddInverterFromIdf(idf);
    if (!inv)
        return nullptr;
    // Known starting values, each inside its range in Definition: 50 in 30 to 400, 900 in 0 to
    // 1000. A071 starts at 0 ("Off"), so a later 1 can only come from an applied wizard result.
    const std::pair<const char*, int> settings[] = {{"A004", 50}, {"A061", 900}, {"A071", 0}};
    for (const auto& [ident, value] : settings)
        inv->Params.FindByIdentifier(QLatin1String(ident))->UserSetting = RInverterValue::Of(value);
    // The inverter has to be active before the actions are updated, since the Wizards menu is
    // expected to follow the active inverter's class.
    form.Session().Projects().SetActiveInverter(inv);
    form.UpdateMainActions();
    return inv;
}

void TestPIDWizardWindows::menuItemFollowsTheClass_data() {
    QTest::addColumn<QString>("className");
    QTest::addColumn<QStringList>("shown");
    // An empty class name makes the test skip AddInverter, so this row has no project either.
    QTest::newRow("no inverter") << QString() << QStringList{"mnuNoWizard"};
    QTest::newRow("class 3") << "R52" << QStringList{"mnuWizPID_z52"};
    QTest::newRow("class 4") << "KT52" << QStringList{"mnuWizPID_z52"};
    QTest::newRow("class 5") << "R63P" << QStringList{"mnuWizPID_z63"};
    QTest::newRow("class 6") << "KT63" << QStringList{"mnuWizPID_z63"};
    // Served by the R63P/KT63 wizard, but not offered on the menu.
    QTest::newRow("class 9") << "R63IP" << QStringList{"mnuNoWizard"};
    QTest::newRow("class 10") << "PN31" << QStringList{"mnuWizPID_z52_2"};
    QTest::newRow("class 18") << "R52-2" << QStringList{"mnuWizPID_z52_2"};
    QTest::newRow("class 19") << "KT52-2" << QStringList{"mnuWizPID_z52_2"};
    QTest::newRow("class 24") << "Z52" << QStringList{"mnuNoWizard"};
}

void TestPIDWizardWindows::menuItemFollowsTheClass() {
    QFETCH(QString, className);
    QFETCH(QStringList, shown);
    qvtest::TMainScene scene;
    scene.form.SetSharedDataFolder(NoSuchFolder());
    QVERIFY(scene.Show());
    if (!className.isEmpty())
        QVERIFY(AddInverter(scene, className));
    // Comparing the full list also proves that "mnuNoWizard" is hidden whenever a wizard is
    // offered. For "KT63" the list must be exactly "mnuWizPID_z63".
    QCOMPARE(ShownItems(*scene.form), shown);
    // The three texts are checked in every row, because findChild also finds actions that are
    // hidden for the current class.
    QAction* item = scene.form->findChild<QAction*>(QStringLiteral("mnuWizPID_z52"));
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("PID - R52/KT52 Wizard"));
    item = scene.form->findChild<QAction*>(QStringLiteral("mnuWizPID_z52_2"));
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("PID - R52-2/KT52-2 Wizard"));
    item = scene.form->findChild<QAction*>(QStringLiteral("mnuWizPID_z63"));
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("PID - R63P/KT63 Wizard"));
}

void TestPIDWizardWindows::finishGoesThroughThePreview_data() {
    QTest::addColumn<bool>("apply");
    QTest::addColumn<int>("a071");
    QTest::newRow("applied") << true << 1;
    QTest::newRow("cancelled") << false << 0;
}

void TestPIDWizardWindows::finishGoesThroughThePreview() {
    QFETCH(bool, apply);
    QFETCH(int, a071);
    qvtest::TMainScene scene;
    scene.form.SetSharedDataFolder(NoSuchFolder());
    QVERIFY(scene.Show());
    TInverter* inv = AddInverter(scene, QStringLiteral("KT52"));
    QVERIFY(inv);
    TfrmMain& form = *scene.form;
    QStringList seen;
    QStringList previewRows;
    // Stands in for running a dialog modally: the form hands each dialog over and goes on with the
    // returned code. One trigger of the menu item is expected to come through here twice, first
    // with the wizard and then with the preview.
    form.DialogRunner() = [&](QDialog* dialog) {
        if (auto* wizard = qobject_cast<TfrmWizPID_z52*>(dialog)) {
            seen << QStringLiteral("wizard");
            wizard->show();
            Button(wizard, "btFinish")->click();
            // Read before hide(), which would make it false in any case. A wizard still visible
            // after "Finish..." did not close, so it is reported as rejected and its own result is
            // not used.
            const bool open = wizard->isVisible();
            wizard->hide();
            return open ? int(QDialog::Rejected) : wizard->result();
        }
        if (auto* preview = qobject_cast<TfrmWizardPreview*>(dialog)) {
            seen << QStringLiteral("preview");
            preview->show();
            // The rows are copied before a button is clicked, as the preview no longer holds the
            // template once the run is over.
            if (preview->Template())
                for (const auto& row : preview->Template()->Rows())
                    previewRows << row->Identifier;
            Button(preview, apply ? "btApply" : "btCancel")->click();
            return preview->result();
        }
        return 0;
    };
    QAction* item = form.findChild<QAction*>(QStringLiteral("mnuWizPID_z52"));
    item->trigger();
    QCOMPARE(seen, QStringList({"wizard", "preview"}));
    QCOMPARE(previewRows, QStringList({"A004", "A061", "A071"}));
    // No wizard input is changed before "Finish...", yet its result sets A071 to 1. Applied, the
    // inverter goes from 0 to 1; cancelled, it keeps the 0 from AddInverter.
    QCOMPARE(inv->Params.FindByIdentifier(QStringLiteral("A071"))->UserSetting.Value, a071);
    // The preview let go of the wizard's template.
    QVERIFY(!form.WizardWindows().Preview().Template());
    // The window is made once.
    TfrmWizPID_z52* made = TPIDWizardWindows::Of(form)->WizPID_z52();
    QVERIFY(made);
    seen.clear();
    // Runs the whole sequence a second time, so the pointer comparison shows that the same wizard
    // was used again.
    item->trigger();
    QCOMPARE(TPIDWizardWindows::Of(form)->WizPID_z52(), made);
    QCOMPARE(seen.first(), QStringLiteral("wizard"));
}

void TestPIDWizardWindows::eachItemOpensItsWindow_data() {
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("window");
    QTest::newRow("R52-2") << "R52-2" << "mnuWizPID_z52_2" << "TfrmWizPID_z52_2";
    QTest::newRow("KT63") << "KT63" << "mnuWizPID_z63" << "TfrmWizPID_z63";
}

void TestPIDWizardWindows::eachItemOpensItsWindow() {
    QFETCH(QString, className);
    QFETCH(QString, item);
    QFETCH(QString, window);
    qvtest::TMainScene scene;
    scene.form.SetSharedDataFolder(NoSuchFolder());
    QVERIFY(scene.Show());
    QVERIFY(AddInverter(scene, className));
    TfrmMain& form = *scene.form;
    QStringList seen;
    form.DialogRunner() = [&](QDialog* dialog) {
        seen << QLatin1String(dialog->metaObject()->className());
        // The expected list needs the title and state entries for both rows, so both windows must
        // derive from TfrmWizPID_z52 for this cast to succeed.
        if (auto* wizard = qobject_cast<TfrmWizPID_z52*>(dialog)) {
            wizard->show();
            seen << wizard->windowTitle() << (wizard->Rejected ? "rejected" : "accepted");
            wizard->hide();
        }
        // Rejecting ends the run at the wizard. A preview opened after it would add its class name
        // to the list and fail the comparison.
        return int(QDialog::Rejected);
    };
    form.findChild<QAction*>(item)->trigger();
    QCOMPARE(seen, QStringList({window, "PID Wizard: step 1 of 5", "accepted"}));
}

QTEST_MAIN(TestPIDWizardWindows)
#include "tst_PIDWizardWindows.moc"
