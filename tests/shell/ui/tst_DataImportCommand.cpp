// The main window's "&Import...": the file asked for, the preview of the
// values recognised, the size question, and the new view of user settings.
#include "support/QvTest.h"
#include "support/ui/MainScene.h"

#include "common/MLConst.h"
#include "common/Settings.h"
#include "common/ui/WidgetPrompt.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "project/ui/frmImportPreview.h"
#include "shell/QvSession.h"
#include "common/Settings.h"
#include "shell/ui/DataImportCommand.h"
#include "shell/ui/frmMain.h"
#include "views/VisualGroup.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds the text of a definition file for a made-up drive: an [inverter] header, then one block
// per parameter, each closed by an empty string that becomes a blank line. The class goes in as
// given, so the same parameters can be offered under a family that may import and one that may
// not.
QStringList DriveLines(const QString& invClass, bool withLabel) {
    QStringList lines{"[inverter]", "class=" + invClass, "region=eu", ""};
    // The label's two menu entries name the sizes 55 and 75. They are what a size in the import
    // file is compared with, so dropping this block gives an inverter whose size can't be checked.
    if (withLabel)
        lines << QStringList{"[parameter]", "identifier=IDENT_Label", "name=Model", "defaultvalue=1",
                             "displaykind=MenuOnly", "valuestrings=1:\"R63P 55 hf\",2:\"R63P 75 hf\"",
                             "inverterproperty=1", ""};
    // A001 holds whole numbers with two decimal places: the upper limit 40000 stands for 400.00,
    // and an imported 12.50 must arrive as 1250. A041 is a menu, so its stored value is the entry
    // number, not the text.
    return lines + QStringList{"[parameter]", "identifier=A001", "name=Frequency", "address=$0001", "size=2", "decimalplaces=2",
            "rangelow=0", "rangehigh=40000", "defaultvalue=0", "",
            "[parameter]", "identifier=A041", "name=Torque boost", "address=$0002", "size=1",
            "displaykind=Menu", "valuestrings=0:\"Manual\",1:\"Automatic\"", "defaultvalue=0", ""};
}

} // namespace

// Each test builds its own scene, queues the answers to the dialogs it expects, replaces the
// preview's modal run with a lambda and triggers the real menu action. The checks can follow
// directly because the import has finished when trigger() returns.
class tst_DataImportCommand : public QObject {
    Q_OBJECT
    struct TScene : qvtest::TMainScene {
        QTemporaryDir dir;
        // Not owned here. It stays null until Start has added the inverter, and P() dereferences
        // it unchecked, so call P() only after Start returned true.
        TInverter* inv = nullptr;
        // The order matters: the window and a project come first, then the inverter is added,
        // given its size, made active, and only then are the actions refreshed. Returns false if
        // the window can't be shown or the definition isn't accepted.
        bool Start(const QString& invClass, bool withLabel = true) {
            if (!Show())
                return false;
            NewProjectWithLine();
            const QString idf = qvtest::WriteStampedIdf(dir, invClass + QStringLiteral(".idf"), DriveLines(invClass, withLabel));
            inv = form->Session().Projects().AddInverterFromIdf(idf);
            if (!inv)
                return false;
            // The size as identified on the drive.
            if (withLabel)
                inv->Params.FindByIdentifier(QStringLiteral("IDENT_Label"))->SetAS(1, true, nullptr);
            form->Session().Projects().SetActiveInverter(inv);
            // Brings the menu in line with the newly active inverter; the import action is
            // expected to be enabled from here on.
            form->UpdateMainActions();
            // Recording starts last, so that Said() looks at messages of the import rather than
            // those of the set-up.
            RecordStatusLine();
            return true;
        }
        TDataImportCommand* Command() const { return TDataImportCommand::Of(*form); }
        TInvParam* P(const char* ident) const { return inv->Params.FindByIdentifier(QLatin1String(ident)); }
    };

private slots:
    // Qt Test calls this before every test function and again before every data row, so no row
    // sees window state kept by the one before.
    void init() { qvtest::ResetMainWindowState(); }

    // The file's values become user settings of a new view named after it,
    // which is selected; the folder is kept for the next import.
    void importsIntoANewView() {
        TScene s;
        QVERIFY(s.Start(QStringLiteral("R63P")));
        QAction* action = s.Action("acDataImport");
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("&Import..."));
        QVERIFY(action->isEnabled());
        const QString file = qvtest::WriteFile(
            s.dir, QStringLiteral("Line 3.TXT"), "Backup\r\nR63P-55-hf\r\nA041 B = Automatische\r\nA001 F = 12.50\r\n");
        s.prompt.Expect(qvtest::EAsk::OpenFile, QStringLiteral("Import..."), file);
        QStringList preview;
        // Stands in for showing the dialog: it reads the preview, presses OK and hands back the
        // dialog's result as a modal run would. Entries are collected in the view's own order, so
        // the comparison below checks the sorting too.
        s.Command()->ShowPreview = [&preview](TfrmImportPreview& dialog) {
            TVisualGroup* view = dialog.PreviewView();
            for (TVGroupEntry* e = view->FirstEntry(); e; e = view->NextEntry(e))
                preview << e->Param->Desc().Ident + QLatin1Char('=') + view->CellText(e, ehiPreviewSetting);
            preview << dialog.findChild<QLabel*>(QStringLiteral("lbInverterValue"))->text();
            dialog.btOKClick();
            return dialog.result();
        };
        // Counted beforehand because the inverter may already have views; only the difference is
        // checked.
        const size_t views = s.inv->Groups.size();
        action->trigger();
        QVERIFY(s.prompt.Verify());
        // Sorted by the imported value's text; the label fits, so nothing is asked.
        QCOMPARE(preview, (QStringList{"A001=12.50", "A041=1-Automatic", "R63P-55-hf"}));
        QCOMPARE(s.inv->Groups.size(), views + 1);
        TVisualGroup* made = s.inv->Groups.back().get();
        QCOMPARE(made->Name, QStringLiteral("Line 3.TXT"));
        // 12.50 at two decimal places is stored as 1250.
        QCOMPARE(s.P("A001")->UserSetting.Value, 1250);
        // The file says "Automatische", not the menu's exact "Automatic", and still resolves to
        // entry 1.
        QCOMPARE(s.P("A041")->UserSetting.Value, 1);
        QVERIFY(s.Said(GetMLText(MLRavikFileSuccessfull)));
        QCOMPARE(s.form->Session().Settings()->Option(TOptionKey::LastImportFolder).toString(), s.dir.path() + QLatin1Char('/'));
    }

    // What stops the import before anything changes, and the size question.
    void refusalsAndTheSizeQuestion_data() {
        QTest::addColumn<QString>("invClass");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("sizeAnswer"); // 0: not asked
        QTest::addColumn<QString>("said");
        QTest::addColumn<int>("a001");
        // The empty file name means that no file dialog is expected: the family is refused before
        // a file is asked for.
        QTest::newRow("family cannot import") << "KT52" << "" << QByteArray() << 0
                                              << GetMLText(mlImportInvNotSupport) << 0;
        // Class and size would fit here, which leaves the file name's extension as the reason for
        // the refusal.
        QTest::newRow("not a text file") << "R63P" << "line.csv" << QByteArray("x\nR63P 55\nA001 F = 1") << 0
                                         << GetMLText(mlImportFileNotSupport) << 0;
        QTest::newRow("other class") << "R63P" << "l.txt" << QByteArray("x\nKT63 55\nA001 F = 1") << 0
                                     << "not compatible with active inverter" << 0;
        // This row and the next import the same file into a drive identified as size 55; only the
        // answer differs. A "no" must leave A001 at 0, a "yes" stores 1 as 100.
        QTest::newRow("other size, no") << "R63P" << "l.txt" << QByteArray("x\nR63P 75\nA001 F = 1") << IDNO
                                        << "" << 0;
        QTest::newRow("other size, yes") << "R63P" << "l.txt" << QByteArray("x\nR63P 75\nA001 F = 1") << IDYES
                                         << GetMLText(MLRavikFileSuccessfull) << 100;
    }
    void refusalsAndTheSizeQuestion() {
        QFETCH(QString, invClass);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(int, sizeAnswer);
        QFETCH(QString, said);
        QFETCH(int, a001);
        TScene s;
        QVERIFY(s.Start(invClass));
        if (!fileName.isEmpty())
            s.prompt.Expect(qvtest::EAsk::OpenFile, QStringLiteral("Import..."),
                            qvtest::WriteFile(s.dir, fileName, content));
        if (sizeAnswer)
            s.prompt.Expect(qvtest::EAsk::MessageBox,
                            GetMLText(MLImportTxtSizeMissed) + QStringLiteral("\"R63P 75\". Do you want to proceed?"),
                            sizeAnswer);
        bool previewShown = false;
        s.Command()->ShowPreview = [&previewShown](TfrmImportPreview& dialog) {
            previewShown = true;
            dialog.btOKClick();
            return dialog.result();
        };
        const size_t views = s.inv->Groups.size();
        s.Action("acDataImport")->trigger();
        QVERIFY(s.prompt.Verify());
        // The preview appears in both size rows, even when the answer is "no", while the three
        // refusals end before it.
        QCOMPARE(previewShown, sizeAnswer != 0);
        // The size question is captioned "Information", with that icon.
        for (const qvtest::TAsked& asked : std::as_const(s.prompt.Asked)) {
            if (asked.Kind != qvtest::EAsk::MessageBox || !asked.Text.startsWith(GetMLText(MLImportTxtSizeMissed)))
                continue;
            QCOMPARE(asked.Caption, QStringLiteral("Information"));
            // This box is never shown; it is filled from the recorded text, caption and flags to
            // see which title and icon the user would get.
            QMessageBox box;
            TWidgetPrompt::PrepareBox(box, asked.Text, asked.Caption, asked.Flags);
            QCOMPARE(box.windowTitle(), QStringLiteral("Information"));
            QCOMPARE(box.icon(), QMessageBox::Information);
        }
        if (!said.isEmpty())
            QVERIFY2(s.Said(said), qPrintable(s.status.join(QLatin1Char('|'))));
        QCOMPARE(s.P("A001")->UserSetting.Value, a001);
        // The expected value doubles as a flag: 100 means that one view was added, 0 that none
        // was.
        QCOMPARE(s.inv->Groups.size(), views + (a001 ? 1 : 0));
    }

    // An inverter without a label: OK says why it takes nothing, the
    // preview stays open, and nothing changes.
    void withoutLabelOkSaysWhy() {
        TScene s;
        QVERIFY(s.Start(QStringLiteral("R63P"), false));
        s.prompt.Expect(qvtest::EAsk::OpenFile, QStringLiteral("Import..."),
                        qvtest::WriteFile(s.dir, QStringLiteral("l.txt"), "x\nR63P 55\nA001 F = 1"));
        s.prompt.Expect(qvtest::EAsk::MessageBox, TfrmImportPreview::NoSizeLabelText(), IDOK);
        // Neither Rejected (0) nor Accepted (1), so the check below also proves that the lambda
        // ran.
        int result = -1;
        s.Command()->ShowPreview = [&result](TfrmImportPreview& dialog) {
            dialog.btOKClick();
            // Read right after OK is pressed: a result still at Rejected shows that OK did not
            // accept the dialog.
            result = dialog.result();
            return QDialog::Rejected; // the user then cancels
        };
        const size_t views = s.inv->Groups.size();
        s.Action("acDataImport")->trigger();
        QVERIFY(s.prompt.Verify());
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(TfrmImportPreview::NoSizeLabelText().contains(QLatin1String("IDENT_Label")));
        QCOMPARE(s.prompt.Asked.last().Caption, GetMLText(mlDlgError));
        QCOMPARE(s.P("A001")->UserSetting.Value, 0);
        QCOMPARE(s.inv->Groups.size(), views);
    }
};

// Supplies main() with the application object the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(tst_DataImportCommand)
#include "tst_DataImportCommand.moc"
