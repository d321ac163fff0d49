// The main window's printing and text report: the File menu's commands,
// enabled with a project; "&Print Parameters..." opens the print dialog in
// parameter mode, which prints the project to a PDF file; the trip history's
// "Print..." opens it in trip mode; "&Make text report..." opens the report
// dialog unless a drive password is still pending.

#include "inverter/Inverter.h"
#include "operation/ui/frmTripHistory.h"
#include "project/ui/frmExportDialog.h"
#include "project/ui/frmPrint.h"
#include "shell/ui/PrintWindows.h"
#include "shell/ui/frmMain.h"

#include "support/QvTest.h"
#include "support/ui/MainScene.h"

#include <QAction>
#include <QMenu>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class tst_PrintWindows : public QObject {
    Q_OBJECT

    struct TScene : qvtest::TMainScene {
        QTemporaryDir dir;
        TInverter* inv = nullptr;
        QList<QDialog*> shown;
        bool Start(bool withProject = true) {
            if (!Show())
                return false;
            Windows()->RunDialog = [this](QDialog& d) { shown << &d; };
            if (!withProject)
                return true;
            NewProjectWithLine();
            const QString idf = qvtest::WriteTestDriveDefinition(
                dir, QStringLiteral("kt52.idf"), {{QStringLiteral("A001"), 1}, {QStringLiteral("F001"), 2}});
            inv = form->Session().Projects().AddInverterFromIdf(idf);
            form->UpdateMainActions();
            return inv != nullptr;
        }
        TPrintWindows* Windows() const { return TPrintWindows::Of(*form); }
    };

private slots:
    void init() { qvtest::ResetMainWindowState(); }

    void commandsInFileMenu() {
        TScene s;
        QVERIFY(s.Start(false));
        QMenu* file = s.form->MainMenu(QStringLiteral("mnuFile"));
        QAction* print = s.Action("mnuPrintParameters");
        QAction* report = s.Action("acDataExport");
        QVERIFY(print && report);
        QVERIFY(file->actions().contains(print) && file->actions().contains(report));
        QCOMPARE(print->text(), QStringLiteral("&Print Parameters..."));
        QCOMPARE(print->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
        QCOMPARE(report->text(), QStringLiteral("&Make text report..."));
        QVERIFY(!print->isEnabled() && !report->isEnabled());
        s.NewProjectWithLine();
        s.form->UpdateMainActions();
        QVERIFY(print->isEnabled() && report->isEnabled());
    }

    // The print dialog and its printer are made when printing is first
    // asked for, not at the start: the open main window holds none.
    void printDialogMadeWhenAsked() {
        TScene s;
        QVERIFY(s.Start());
        QVERIFY(!s.form->findChild<TfrmPrint*>());
        QVERIFY(!s.form->findChild<TfrmExportDialog*>());
        s.Action("mnuPrintParameters")->trigger();
        QCOMPARE(s.form->findChildren<TfrmPrint*>().size(), 1);
        QCOMPARE(s.shown, QList<QDialog*>{s.Windows()->PrintDialog()});
        // Asked again: the same dialog.
        s.Action("mnuPrintParameters")->trigger();
        QCOMPARE(s.form->findChildren<TfrmPrint*>().size(), 1);
    }

    // Print Parameters: the dialog in parameter mode; printed to a PDF file.
    void printParameters() {
        TScene s;
        QVERIFY(s.Start());
        TfrmPrint* dialog = s.Windows()->PrintDialog();
        const QString pdf = s.dir.filePath(QStringLiteral("params.pdf"));
        dialog->Printer().setOutputFormat(QPrinter::PdfFormat);
        dialog->Printer().setOutputFileName(pdf);
        dialog->AskPrint = [](QPrinter&, int) { return true; };
        s.Action("mnuPrintParameters")->trigger();
        QCOMPARE(s.shown, QList<QDialog*>{dialog});
        QCOMPARE(dialog->Mode(), TfrmPrint::epmParameters);
        dialog->show();
        dialog->findChild<QPushButton*>(QStringLiteral("btPrint"))->click();
        QVERIFY(qvtest::ReadBytes(pdf).startsWith("%PDF"));
        QStringList texts;
        for (const RPageOp& op : dialog->Pages()->Page(0))
            texts << op.Str;
        QVERIFY(texts.contains(QStringLiteral("Inverter name: ") + s.inv->Name()));
        QVERIFY(texts.contains(QStringLiteral("F001")));
    }

    // The trip history's Print button: the dialog in trip mode, over the
    // trip history (not under it, over the main window).
    void tripHistoryPrint() {
        TScene s;
        QVERIFY(s.Start());
        auto* trips = s.form->TripHistoryWindow();
        QVERIFY(trips);
        trips->show();
        trips->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(trips));
        auto* button = trips->Button("btPrintTrips");
        QVERIFY(button && !button->isHidden());
        button->click();
        TfrmPrint* dialog = s.Windows()->PrintDialog();
        QCOMPARE(s.shown, QList<QDialog*>{dialog});
        QCOMPARE(dialog->Mode(), TfrmPrint::epmTrips);
        QVERIFY(dialog->windowHandle());
        QCOMPARE(dialog->windowHandle()->transientParent(), trips->windowHandle());
    }

    // The text report: a pending drive password whose dialog was left with
    // Cancel refuses it quietly; without one the dialog shows.
    void textReport() {
        TScene s;
        QVERIFY(s.Start());
        s.inv->Batch.PasswordNeeded = true;
        s.prompt.Expect(qvtest::EAsk::InverterPassword, s.inv->Name(), IDCANCEL);
        s.Action("acDataExport")->trigger();
        QVERIFY(s.prompt.Verify());
        QVERIFY(s.shown.isEmpty());
        s.inv->Batch.PasswordNeeded = false;
        s.Action("acDataExport")->trigger();
        QCOMPARE(s.shown, QList<QDialog*>{s.Windows()->ExportDialog()});
    }
};

QTEST_MAIN(tst_PrintWindows)
#include "tst_PrintWindows.moc"
