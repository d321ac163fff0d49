// The Wizards menu: which items the user sees for the active inverter, what
// an external item starts (only programs of the Wizards folder, or of the
// developer folder when one is set), and the manuals of the Help menu.

#include "support/QvTest.h"
#include "shell/DataServer.h"
#include "support/ui/MainScene.h"

#include "common/DataFolders.h"
#include "common/MainServices.h"
#include "drivemodel/InvClasses.h"
#include "shell/WizardBridge.h"
#include "shell/ui/WizardMenu.h"
#include "shell/ui/WizardWindows.h"
#include "shell/ui/frmMain.h"

#include <QAction>
#include <QDesktopServices>
#include <QScopeGuard>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QDialog>
#include <QTest>
#include <QUrl>

// Checks the menu at two levels. Some tests build a TWizardMenu over a bare QMenu, load external
// entries, update it with a hand-made state and read the actions back; others show the whole main
// window and judge it by status lines, message boxes, programs started and files opened. Dialogs
// and the desktop's file opener are replaced by recorders, so nothing blocks or leaves the test.
// The metatype declaration lets a menu state travel as a column of test data.
Q_DECLARE_METATYPE(TWizardMenuState)

namespace {

// FileName is what follows the last slash: "/opt/two" gives "two". Without a slash lastIndexOf
// returns -1, so mid(0) keeps the whole path, as for "first".
TExtWizardMenuEntry Entry(const QString& caption, const QString& path, QSet<int> classes) {
    TExtWizardMenuEntry entry;
    entry.Caption = caption;
    entry.ProgramPath = path;
    entry.FileName = path.mid(path.lastIndexOf(u'/') + 1);
    entry.Classes = std::move(classes);
    return entry;
}

// Asks each action for its own visible flag, so the menu need not be popped up; the texts come in
// menu order.
QStringList ShownTexts(const QMenu& menu) {
    QStringList shown;
    for (QAction* item : menu.actions())
        if (item->isVisible())
            shown << item->text();
    return shown;
}

// Describes an active inverter; the state without one is a default TWizardMenuState.
TWizardMenuState State(int invClass, bool busy = false) {
    TWizardMenuState state;
    state.Inverter = true;
    state.InvClass = invClass;
    state.ControlBarBusy = busy;
    return state;
}

const QString NoWizard = QStringLiteral("No related Wizard for this Inverter");

// A program that ends at once.
QString WriteProgram(const QString& path) {
    // Opening a file for writing does not create its folder, so the parents are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Aborts the run instead of going on: a program that was never written would look just like
    // one the menu refused to start.
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\nexit 0\n") < 0)
        qFatal("cannot write %s", qPrintable(path));
    // Closed before anyone runs it: the script must be flushed, and Unix systems may refuse to
    // execute a file still open for writing.
    file.close();
    // The owner's execute bit is added to the permissions the file already has; a newly created
    // file has none.
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

} // namespace

// QtTest runs private slots as tests. openFile is a public slot so that QDesktopServices can call
// it by name without QtTest taking it for a test.
class TestWizardMenu : public QObject {
    Q_OBJECT
public slots:
    // The desktop's file opener, stood in for.
    void openFile(const QUrl& url) { m_opened << url.toLocalFile(); }

private slots:
    void init() { qvtest::ResetMainWindowState(); }
    // A URL handler is registered for the whole process. Removing it here, which also happens
    // after a failed test, keeps later tests from reaching this object through it.
    void cleanup() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    void itemsStandInTheirOrder();
    void visibility_data();
    void visibility();
    void externalItemStartsItsEntry();
    void wizardsStartOnlyFromTheirFolders_data();
    void wizardsStartOnlyFromTheirFolders();
    void olderDrivesItemOpensItsWizard();
    void manualCaptionWithoutAmpersandNamesTheFile();
    void documentEntriesOpenTheDocumentsFolder();

private:
    // Local paths handed to openFile, oldest first. One object serves all tests, so a test clears
    // the list before it counts.
    QStringList m_opened;
};

void TestWizardMenu::itemsStandInTheirOrder() {
    QMenu menu;
    TWizardMenu wizards(menu, nullptr);
    // "Second" has no classes and yet gets an action: the order is checked over hidden items too.
    wizards.LoadExternal({Entry("First", "first", {4}), Entry("Second", "second", {})});
    QStringList texts;
    for (QAction* item : menu.actions())
        texts << item->text();
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    QCOMPARE(texts, (QStringList{NoWizard, "PID - R52-2/KT52-2 Wizard", "PID - R52/KT52 Wizard",
                                 "PID - R63P/KT63 Wizard", "Autotuning - KT41 Wizard", "Autotuning - MV52",
                                 "Autotuning - KT85D", "First", "Second"}));
    // Loading again replaces the external items.
    wizards.LoadExternal({Entry("Third", "third", {4})});
    // Seven fixed items and "Third"; had the two earlier entries stayed, there would be ten.
    QCOMPARE(menu.actions().size(), 8);
    QCOMPARE(menu.actions().last()->text(), QStringLiteral("Third"));
}

// Each row pairs a state with the texts expected from the entries that visibility() loads. Fixed
// items come before external ones, and external ones keep their loading order.
void TestWizardMenu::visibility_data() {
    QTest::addColumn<TWizardMenuState>("state");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("no inverter") << TWizardMenuState{} << QStringList{NoWizard};
    QTest::newRow("class 26: its assistant and its external wizards")
        << State(eicMV52) << QStringList{"Autotuning - MV52", "Tuning helper", "KT52 and MV52"};
    QTest::newRow("class 29") << State(eicKT85D) << QStringList{"Autotuning - KT85D"};
    QTest::newRow("class 2, idle control bar") << State(eicKT41) << QStringList{"Autotuning - KT41 Wizard", "KT41 tool"};
    // A busy control bar takes away the built-in KT41 assistant but not the external tool. For
    // eicPN3, which has no external entry here, the same state leaves nothing, so the "no wizard"
    // line returns.
    QTest::newRow("class 2, busy control bar: only the external item")
        << State(eicKT41, true) << QStringList{"KT41 tool"};
    QTest::newRow("class 7, busy control bar: nothing applies") << State(eicPN3, true) << QStringList{NoWizard};
    QTest::newRow("class 7, idle control bar") << State(eicPN3) << QStringList{"Autotuning - KT41 Wizard"};
    QTest::newRow("class 4") << State(eicKT52) << QStringList{"PID - R52/KT52 Wizard", "KT52 and MV52"};
    QTest::newRow("class 19") << State(eicKT52_2) << QStringList{"PID - R52-2/KT52-2 Wizard"};
    QTest::newRow("class 14") << State(eicPN4) << QStringList{"PID - R63P/KT63 Wizard"};
    QTest::newRow("class 0") << State(eicUnknown) << QStringList{NoWizard};
    QTest::newRow("class above 31") << State(40) << QStringList{NoWizard};
}

void TestWizardMenu::visibility() {
    QFETCH(TWizardMenuState, state);
    QMenu menu;
    TWizardMenu wizards(menu, nullptr);
    // A line without model names is never shown, whatever the class.
    wizards.LoadExternal({Entry("Tuning helper", "tuner", {eicMV52}), Entry("No models", "nomodels", {}),
                          Entry("KT41 tool", "kt41tool", {eicKT41}),
                          Entry("KT52 and MV52", "both", {eicKT52, eicMV52})});
    wizards.Update(state);
    // QTEST compares with the "shown" column of the current row.
    QTEST(ShownTexts(menu), "shown");
    // Back to no inverter: the "no wizard" line alone, disabled.
    wizards.Update({});
    QCOMPARE(ShownTexts(menu), QStringList{NoWizard});
    QVERIFY(!wizards.NoWizardItem()->isEnabled());
}

void TestWizardMenu::externalItemStartsItsEntry() {
    QMenu menu;
    TWizardMenu wizards(menu, nullptr);
    wizards.LoadExternal({Entry("One", "/opt/one", {4}), Entry("Two", "/opt/two", {4})});
    QStringList started;
    // Records the entry in place of starting a process.
    wizards.StartExternal = [&started](const TExtWizardMenuEntry& entry) { started << entry.ProgramPath; };
    wizards.Update(State(eicKT52));
    // The second of two entries valid for the same class is triggered, which shows that an item
    // hands over its own entry and not simply the first match.
    wizards.ExternalItems().at(1)->trigger();
    QCOMPARE(started, QStringList{"/opt/two"});
}

// "@" stands for the test's temporary folder, whose path is not known when the rows are made; the
// test puts it in.
void TestWizardMenu::wizardsStartOnlyFromTheirFolders_data() {
    QTest::addColumn<QString>("fileName");    // the program file the line names
    QTest::addColumn<QString>("programPath"); // the full path the line names
    QTest::addColumn<QString>("devFolder");   // the developer folder setting ("" none)
    QTest::addColumn<QString>("started");     // the program started, relative to the test folder; "" none
    QTest::newRow("Wizards folder, other case") << "TOOL.sh" << "C:\\x\\TOOL.sh" << "" << "app/Wizards/tool.sh";
    QTest::newRow("only beside the line's path, no developer folder")
        << "devtool.sh" << "@/dev/devtool.sh" << "" << "";
    QTest::newRow("beside the line's path inside the developer folder")
        << "devtool.sh" << "@/dev/devtool.sh" << "@/dev" << "dev/devtool.sh";
    // As text this path begins with the developer folder, but it resolves to elsewhere/, where a
    // program of that name does exist. A plain prefix comparison would let it through.
    QTest::newRow("line's path leaving the developer folder")
        << "devtool.sh" << "@/dev/../elsewhere/devtool.sh" << "@/dev" << "";
    QTest::newRow("line's path outside the developer folder")
        << "devtool.sh" << "@/elsewhere/devtool.sh" << "@/dev" << "";
    QTest::newRow("relative line's path") << "devtool.sh" << "dev/devtool.sh" << "@/dev" << "";
    QTest::newRow("file name leaving the Wizards folder") << ".." << "@/app/Wizards/.." << "" << "";
    // The test creates this folder, so the name is found on disk; existing is not enough to be
    // started.
    QTest::newRow("folder of the Wizards folder is no program") << "sub" << "sub" << "" << "";
}

void TestWizardMenu::wizardsStartOnlyFromTheirFolders() {
    QFETCH(QString, fileName);
    QFETCH(QString, programPath);
    QFETCH(QString, devFolder);
    QFETCH(QString, started);
    QTemporaryDir dir;
    const QString root = dir.path();
    // All the candidate programs exist in every row, so a refusal comes from the folder rule and
    // not from a missing file.
    WriteProgram(root + "/app/Wizards/tool.sh");
    QDir().mkpath(root + "/app/Wizards/sub");
    WriteProgram(root + "/dev/devtool.sh");
    WriteProgram(root + "/elsewhere/devtool.sh");

    qvtest::TMainScene scene;
    QVERIFY(scene.Show());
    // Recording begins before the start, or the message checked below would be missed.
    scene.RecordStatusLine();
    TExtWizardMenuEntry entry;
    entry.Caption = QStringLiteral("Pump set-up");
    entry.FileName = fileName;
    entry.ProgramPath = QString(programPath).replace("@", root);
    const bool ran = scene.form->WizardWindows().StartFromMenu(entry, root + "/app/", QString(devFolder).replace("@", root));
    TWizardBridge& bridge = *scene.form->Session().DataServer().WizardBridge();
    // The start is told first, with the menu caption the user chose.
    QVERIFY2(scene.status.contains(QStringLiteral("Started external wizard Pump set-up")), qPrintable(scene.status.join(u'|')));
    QCOMPARE(ran, !started.isEmpty());
    // A refused start gives exactly one box, and there is no process to wait for.
    if (started.isEmpty()) {
        QCOMPARE(scene.boxes, QStringList{"External wizard not found"});
        return;
    }
    QVERIFY(scene.boxes.isEmpty());
    // Canonical paths are compared because the temporary folder may be reached through a link. The
    // expected file exists, so its canonical path is not empty and two missing files cannot pass
    // as equal.
    QCOMPARE(QFileInfo(bridge.ProgramPath).canonicalFilePath(), QFileInfo(root + "/" + started).canonicalFilePath());
    // Waits until the program has ended and the bridge has let go of its process, before the scene
    // and the temporary folder are destroyed.
    QTRY_VERIFY_WITH_TIMEOUT(!bridge.WizardRunning() && !bridge.Process(), 30000);
}

void TestWizardMenu::olderDrivesItemOpensItsWizard() {
    qvtest::TMainScene scene;
    QVERIFY(scene.Show());
    QAction* item = TWizardMenu::Of(*scene.form)->Item(QStringLiteral("mnuWizAT_KT41"));
    QVERIFY(item);
    QStringList shown;
    // Notes the dialog's class and returns at once; a real modal loop would wait for a user.
    scene.form->DialogRunner() = [&shown](QDialog* dialog) {
        shown << QString::fromLatin1(dialog->metaObject()->className());
        return 0;
    };
    scene.NewProjectWithLine();
    QTemporaryDir dir;
    const QStringList kt41{"[inverter]", "class=KT41", "region=eu", "", "[parameter]", "identifier=IDENT_Label",
                           "name=Model", "defaultvalue=1", "displaykind=MenuOnly", "valuestrings=1:\"M-004\"",
                           "inverterproperty=1", "", "[parameter]", "identifier=A004", "name=Maximum frequency",
                           "address=$0100", "size=2", "rangelow=30", "rangehigh=400", ""};
    TInverter* inv = scene.form->Session().Projects().AddInverterFromIdf(qvtest::WriteStampedIdf(dir, QStringLiteral("kt41.idf"), kt41));
    QVERIFY(inv);
    scene.form->Session().Projects().SetActiveInverter(inv);
    // Shown once the inverter's control bar has found itself idle.
    QTRY_VERIFY((scene.form->UpdateMainActions(), item->isVisible()));
    // In Direct mode already, the wizard opens at once (else the inverter
    // goes there first: the service windows' test runs that on a drive).
    inv->SetOnLineMode(eolmDirect, eolmDirect);
    item->trigger();
    QCOMPARE(shown, QStringList{"TfrmWizAT_KT41"});
    QVERIFY(scene.boxes.isEmpty());
}

// The "&" counts as a menu mnemonic and is not part of the name looked up: "R&D Guide" finds "rd
// guide.PDF", with case ignored as well.
void TestWizardMenu::manualCaptionWithoutAmpersandNamesTheFile() {
    QTemporaryDir dir;
    qvtest::WriteFile(dir, "Manual.mnu", "R&D Guide.pdf\nMissing.pdf\n");
    // On disk in another case: found all the same.
    qvtest::WriteFile(dir, "rd guide.PDF", "%PDF-1.4\n");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openFile");
    m_opened.clear();
    qvtest::TMainScene scene;
    // Set before Show(), so that the window's Help menu is filled from this folder's Manual.mnu.
    scene.form.SetSharedDataFolder(dir.path());
    QVERIFY(scene.Show());
    QList<QAction*> help = scene.form->findChild<QMenu*>(QStringLiteral("mnuHelp"))->actions();
    // The first line of Manual.mnu stands second in the menu, below "Missing".
    QCOMPARE(help.value(1)->text(), QStringLiteral("R&D Guide"));
    help.value(1)->trigger();
    // The path opened has the spelling on disk, not that of the menu line.
    QCOMPARE(m_opened, QStringList{dir.filePath("rd guide.PDF")});
    QVERIFY(scene.boxes.isEmpty());
    help.value(0)->trigger();
    // Still one: a missing manual is reported without calling the opener.
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(scene.boxes, QStringList{"File not found \"" + dir.path() + "/Missing.pdf\""});
}

// The Help menu's fixed entries open the drives' manuals from the documents
// folder a moment after the click (found ignoring case), say when one is
// missing, and open the folder itself; the manuals of "Manual.mnu" stand
// above them.
void TestWizardMenu::documentEntriesOpenTheDocumentsFolder() {
    QTemporaryDir dir;
    qvtest::WriteFile(dir, "Manual.mnu", "Guide.pdf\n");
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("docs")));
    // Only this one of the fixed manuals is put on disk; the MV52 one stays missing for the error
    // case below.
    const QString manual = qvtest::WriteFile(dir, "docs/ibn_kt-q9.PDF", "%PDF-1.4\n");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openFile");
    m_opened.clear();
    qvtest::TMainScene scene;
    scene.form.SetSharedDataFolder(dir.path());
    QVERIFY(scene.Show());
    QStringList captions;
    for (QAction* item : scene.form->findChild<QMenu*>(QStringLiteral("mnuHelp"))->actions())
        captions << item->text();
    // A separator would appear here as an empty text, so the list also fixes that there is none.
    QCOMPARE(captions, (QStringList{"Guide", "KT-Q9 Commissioning Manual", "MV52 Product Manual (German)",
                                    "MQ52 Product Manual (German)", "BE-X9 Commissioning Manual (German)",
                                    "Documents Folder...", "Help", "&About..."}));

    scene.form->MainAction(QStringLiteral("mnuDocKTQ9"))->trigger();
    QVERIFY(m_opened.isEmpty()); // not yet: the menu closes first
    QTRY_COMPARE(m_opened, QStringList{manual});
    QVERIFY(scene.boxes.isEmpty());

    scene.form->MainAction(QStringLiteral("mnuDocMV52"))->trigger();
    // With no file found there is no spelling on disk to take over, so the message shows the
    // program's own "Docs", although the folder is named "docs".
    QTRY_COMPARE(scene.boxes, QStringList{"File not found \"" + dir.path() + "/Docs/PHB_MV52_DE.PDF\""});
    QCOMPARE(m_opened.size(), 1);

    scene.form->MainAction(QStringLiteral("mnuDocsFolder"))->trigger();
    // Checked without waiting: unlike the manuals, the folder is opened within the trigger itself.
    // It is the second path recorded, and value(1) gives an empty string, a plain mismatch, if
    // nothing was opened.
    QCOMPARE(m_opened.value(1), dir.filePath(QStringLiteral("docs")));
}

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included here as well.
QTEST_MAIN(TestWizardMenu)
#include "tst_WizardMenu.moc"
