// The print dialog and its preview, offscreen: a fixture project printed to
// a PDF file through QPrinter gives the composed page count (a page range
// and collated copies too), the preview pages forward and back with its
// buttons and Page Up / Page Down and refuses bad zoom and page texts,
// Print in the preview prints, the options go to and come from the
// settings, and without a printer "No Printer" is shown and nothing printed.

#include "common/MainServices.h"
#include "common/Settings.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "project/ui/frmPrint.h"
#include "project/ui/frmPrintPreview.h"
#include "common/Settings.h"
#include "views/ui/frColumnOrder.h"

#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A KT52 with 90 parameters: more than one page.
QStringList ManyParams() {
    // The identifiers run from F000 to F089, padded to three digits, and the addresses from $0100
    // to $0159 in hexadecimal. Each default equals the parameter's index and so stays within the
    // range 0 to 1000.
    QStringList lines{QStringLiteral("[inverter]"), QStringLiteral("class=KT52"), QStringLiteral("region=eu")};
    for (int i = 0; i < 90; ++i)
        lines << QStringLiteral("[parameter]") << QStringLiteral("identifier=F%1").arg(i, 3, 10, QLatin1Char('0'))
              << QStringLiteral("name=Setting number %1").arg(i)
              << QStringLiteral("description=What setting %1 does, in a few words").arg(i)
              << QStringLiteral("address=$%1").arg(0x100 + i, 4, 16, QLatin1Char('0')) << QStringLiteral("size=2")
              << QStringLiteral("rangelow=0") << QStringLiteral("rangehigh=1000")
              << QStringLiteral("defaultvalue=%1").arg(i);
    return lines;
}

// The pages of a PDF file: its page objects.
int PdfPageCount(const QString& path) {
    // Latin-1 turns each byte into one character, so the binary parts of the file cannot upset the
    // search. The \b keeps the page tree out of the count: in /Type /Pages a letter follows
    // "Page", so there is no word boundary. The count relies on the page objects standing
    // uncompressed in the file.
    const QByteArray bytes = qvtest::ReadBytes(path);
    return int(QString::fromLatin1(bytes).count(QRegularExpression(QStringLiteral("/Type\\s*/Page\\b"))));
}

// Looks a control or action up by object name and type at any depth, and ends the test program
// through qFatal if there is none, so callers need no null check.
template <class T>
T* Child(const QObject& parent, const char* name) {
    T* child = parent.findChild<T*>(QLatin1String(name));
    if (!child)
        qFatal("no child %s", name);
    return child;
}

// One project with one inverter, and a print dialog whose output goes to a PDF file in the scene's
// own folder. The members are destroyed in reverse order, so the dialog, whose callbacks point
// back into the scene, goes before the project, the inverters and the settings it uses.
struct TScene {
    qvtest::TOwnServices own;
    TMainServices& services = own.services;
    QTemporaryDir dir;
    TSettings settings;
    TInverterCollection inverters;
    TQVProject project{inverters, services};
    TInverter* inv = nullptr;
    bool compare = false;
    std::unique_ptr<TfrmPrint> dialog;
    qvtest::TScriptedPrompt prompt{services};
    // Counts the calls of the AskPrint set in the constructor; a test that sets its own AskPrint
    // leaves it at 0.
    int asked = 0;
    QString pdf;

    explicit TScene(const QString& idf) {
        settings.SetUserFile(dir.filePath(QStringLiteral("config.ini")));
        settings.RegisterOptions(TSettingDefaults{});
        settings.Load();
        auto made = std::make_unique<TInverter>(QStringLiteral("Fan"), false, project.AddLine(), project.InverterContext());
        // On success the collection owns the inverter and inv only points to it; if the template
        // does not load, inv stays null.
        if (made->LoadIdf(idf))
            inv = inverters.Add(std::move(made));
        TfrmPrint::TContext context;
        context.ProjectName = [] { return QStringLiteral("Plant"); };
        context.Inverters = [this] { return project.InvertersInTreeOrder(); };
        // This and CompareMode read the scene at the time of the call, so changes made after the
        // dialog was built still count.
        context.ActiveInverter = [this] { return inv; };
        context.CompareMode = [this] { return compare; };
        // The smallest table with both kinds of row: a heading row (true) that has a name and no
        // cells, and a data row (false) that has no name and one cell for each caption.
        context.TripTable = [] {
            RPrintTripTable table;
            table.Captions = {"Cause", "Time"};
            table.Widths = {60, 80};
            table.Rows = {{true, "Fan  (KT52)", {}}, {false, {}, {"E07", "12 h"}}};
            return table;
        };
        dialog = std::make_unique<TfrmPrint>(&settings, context, services);
        pdf = dir.filePath(QStringLiteral("out.pdf"));
        // A PDF target with a known name lets the tests run without a real printer and tell from
        // the file whether, and how much, was printed.
        dialog->Printer().setOutputFormat(QPrinter::PdfFormat);
        dialog->Printer().setOutputFileName(pdf);
        dialog->Printer().setResolution(150);
        // These three callbacks take the place of dialogs that would wait for a user. By default
        // the print question is accepted, the font question is declined and the preview returns at
        // once; tests replace them as needed.
        dialog->AskPrint = [this](QPrinter&, int) {
            ++asked;
            return true;
        };
        dialog->AskFont = [](QFont&) { return false; };
        dialog->RunPreview = [](TfrmPrintPreview&) {};
    }
};

} // namespace

class tst_frmPrint : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale::c());
        QVERIFY(m_dir.isValid());
        m_idf = qvtest::WriteStampedIdf(m_dir, QStringLiteral("Many KT52.idf"), ManyParams());
    }

    // Printed to PDF: the file has the composed pages, or the range asked
    // for, each copy of it collated or not.
    void printToPdf_data() {
        QTest::addColumn<int>("from"); // 0: all pages
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("copies");
        QTest::addColumn<bool>("collate");
        // The rows give, besides the full print, 2 pages for the range 2..3, and 2 pages times 2
        // copies, so 4, for each of the last two.
        QTest::newRow("all pages") << 0 << 0 << 1 << false;
        QTest::newRow("pages 2..3") << 2 << 3 << 1 << false;
        QTest::newRow("two copies collated") << 1 << 2 << 2 << true;
        QTest::newRow("two copies not collated") << 1 << 2 << 2 << false;
    }
    void printToPdf() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, copies);
        QFETCH(bool, collate);
        TScene scene(m_idf);
        QVERIFY(scene.inv);
        scene.dialog->show();
        int offered = 0;
        // Plays the user in the print dialog: notes the page count offered and sets the range and
        // copies on the printer. It replaces the callback of the scene and is only called by the
        // click below.
        scene.dialog->AskPrint = [&](QPrinter& printer, int pageCount) {
            offered = pageCount;
            if (from > 0) {
                printer.setPrintRange(QPrinter::PageRange);
                printer.setFromTo(from, to);
            }
            printer.setCopyCount(copies);
            printer.setCollateCopies(collate);
            return true;
        };
        Child<QPushButton>(*scene.dialog, "btPrint")->click();
        QCOMPARE(scene.dialog->result(), int(QDialog::Accepted));
        const int pages = scene.dialog->Pages()->PageCount();
        // The range 2..3 exists only with three pages or more, so a shorter printout would make
        // that row meaningless.
        QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
        QCOMPARE(offered, pages);
        // Both ends of the range are printed, hence the + 1: pages 2..3 give 3 - 2 + 1 = 2.
        // Collating changes the order of the pages but not their number, so both rows with copies
        // expect the same.
        const int printed = from > 0 ? to - from + 1 : pages;
        QCOMPARE(PdfPageCount(scene.pdf), printed * copies);
        // Every page carries its number.
        for (int p = 0; p < pages; ++p) {
            // Pages are indexed from 0 but numbered from 1. The whole text of an operation must
            // match, so "Page 10" does not pass for "Page 1".
            bool numbered = false;
            for (const RPageOp& op : scene.dialog->Pages()->Page(p))
                numbered = numbered || op.Str == QStringLiteral("Page %1").arg(p + 1);
            QVERIFY(numbered);
        }
    }

    // Cancel in the print dialog prints nothing and keeps the dialog.
    void printCancelled() {
        TScene scene(m_idf);
        scene.dialog->show();
        // Returning false is the user's Cancel. The file must not even be created, so printing may
        // not begin before the answer.
        scene.dialog->AskPrint = [](QPrinter&, int) { return false; };
        Child<QPushButton>(*scene.dialog, "btPrint")->click();
        QVERIFY(scene.dialog->isVisible());
        QVERIFY(!QFile::exists(scene.pdf));
    }

    // The preview pages forward and back; Print in it prints.
    void preview() {
        TScene scene(m_idf);
        scene.dialog->show();
        int pageCount = 0;
        // Runs inside the click on btnPreview, in place of the window's own loop. A failing check
        // in here leaves only this function, so the page count is handed out through pageCount and
        // checked again after the click.
        scene.dialog->RunPreview = [&](TfrmPrintPreview& w) {
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            pageCount = w.PageCount();
            auto* edit = Child<QLineEdit>(w, "ePageNum");
            auto* count = Child<QLabel>(w, "lPageCount");
            auto* zoom = Child<QComboBox>(w, "cbZoom");
            auto* first = Child<QAction>(w, "miFirst");
            auto* previous = Child<QAction>(w, "miPrevious");
            auto* next = Child<QAction>(w, "miNext");
            auto* last = Child<QAction>(w, "miLast");
            QCOMPARE(count->text(), QString::number(pageCount));
            QCOMPARE(w.Preview()->pageCount(), pageCount);
            // The zoom the preview opens with, shown in the box with a percent sign and given by
            // Zoom() as the bare number.
            QCOMPARE(zoom->currentText(), QStringLiteral("125%"));
            QCOMPARE(zoom->count(), 7);
            QCOMPARE(w.Zoom(), 125);
            QCOMPARE(edit->text(), QStringLiteral("1"));
            // On the first page both ways back are disabled and both ways forward enabled; on the
            // last page it is the other way round.
            QVERIFY(!first->isEnabled() && !previous->isEnabled());
            QVERIFY(next->isEnabled() && last->isEnabled());
            next->trigger();
            QCOMPARE(w.CurrentPage(), 2);
            // The window's own count, the preview widget and the edit field must agree after each
            // move, since each holds the page number for itself.
            QCOMPARE(w.Preview()->currentPage(), 2);
            QCOMPARE(edit->text(), QStringLiteral("2"));
            QTest::keyClick(&w, Qt::Key_PageDown);
            QCOMPARE(w.CurrentPage(), 3);
            QTest::keyClick(&w, Qt::Key_PageUp);
            QCOMPARE(w.CurrentPage(), 2);
            last->trigger();
            QCOMPARE(w.CurrentPage(), pageCount);
            QVERIFY(!next->isEnabled() && !last->isEnabled());
            QTest::keyClick(&w, Qt::Key_PageDown); // Next disabled: stays
            QCOMPARE(w.CurrentPage(), pageCount);
            first->trigger();
            QCOMPARE(w.CurrentPage(), 1);
            // Page Up on the first page is the counterpart of Page Down on the last: the page
            // stays.
            QTest::keyClick(&w, Qt::Key_PageUp);
            QCOMPARE(w.CurrentPage(), 1);
            // Page numbers outside 1..count and other texts are refused.
            QVERIFY(!w.SetPageText(QString::number(pageCount + 1)));
            QVERIFY(!w.SetPageText(QStringLiteral("0")));
            QVERIFY(!w.SetPageText(QStringLiteral("two")));
            QVERIFY(w.SetPageText(QStringLiteral("3")));
            QCOMPARE(w.CurrentPage(), 3);
            // The field takes only as many characters as the highest page number has digits: one
            // for up to 9 pages, two for 10 to 99.
            QCOMPARE(edit->maxLength(), int(QString::number(pageCount).size()));
            // Zoom: a list entry, a typed whole number above 0; not text or 0.
            QVERIFY(w.SetZoomText(QStringLiteral("50%")));
            QCOMPARE(w.Zoom(), 50);
            // The percent sign may be left out. The preview widget works with a factor, so 80
            // becomes 0.8.
            QVERIFY(w.SetZoomText(QStringLiteral("80")));
            QCOMPARE(w.Zoom(), 80);
            QCOMPARE(w.Preview()->zoomFactor(), 0.8);
            QVERIFY(!w.SetZoomText(QStringLiteral("big")));
            QVERIFY(!w.SetZoomText(QStringLiteral("0")));
            // A refused text leaves the zoom as it was.
            QCOMPARE(w.Zoom(), 80);
            // Print in the preview sets PrintRequested. By the time the click on btnPreview
            // returns, the print question has been asked exactly once and the file holds all the
            // pages.
            Child<QAction>(w, "miPrint")->trigger();
            QVERIFY(w.PrintRequested());
        };
        Child<QPushButton>(*scene.dialog, "btnPreview")->click();
        QVERIFY(pageCount >= 3);
        QCOMPARE(scene.asked, 1);
        QCOMPARE(PdfPageCount(scene.pdf), pageCount);
    }

    // Closing the preview prints nothing.
    void previewClosed() {
        TScene scene(m_idf);
        scene.dialog->show();
        // Closes the window without touching Print; unlike in the test above, neither a print
        // question nor a file may follow.
        scene.dialog->RunPreview = [](TfrmPrintPreview& w) { Child<QAction>(w, "tbxClose")->trigger(); };
        Child<QPushButton>(*scene.dialog, "btnPreview")->click();
        QCOMPARE(scene.asked, 0);
        QVERIFY(!QFile::exists(scene.pdf));
    }

    // Without a printer: "No Printer" on Print, the dialog closes; the
    // preview shows "-No Printer present-".
    void noPrinter() {
        TScene scene(m_idf);
        // Has to be set before show, which fills in the printer's name; "-" is the text for no
        // printer at all.
        scene.dialog->HasPrinter = [] { return false; };
        scene.dialog->show();
        QCOMPARE(Child<QLabel>(*scene.dialog, "lbPrinterNameShow")->text(), QStringLiteral("-"));
        bool panelShown = false;
        scene.dialog->RunPreview = [&](TfrmPrintPreview& w) {
            // isHidden is asked instead of isVisible because the window itself is not shown here:
            // isVisible would be false for both widgets, while isHidden tells which of them was
            // hidden or left to show with the window.
            panelShown = !w.NoPrinterPanel()->isHidden() && w.Preview()->isHidden();
            QCOMPARE(w.NoPrinterPanel()->text(), QStringLiteral("-No Printer present-"));
        };
        Child<QPushButton>(*scene.dialog, "btnPreview")->click();
        QVERIFY(panelShown);
        scene.prompt.Expect(qvtest::EAsk::MessageBox, QStringLiteral("No Printer"), IDOK);
        Child<QPushButton>(*scene.dialog, "btPrint")->click();
        QVERIFY(scene.prompt.Verify());
        QCOMPARE(scene.dialog->result(), int(QDialog::Rejected));
        QCOMPARE(scene.asked, 0);
        QVERIFY(!QFile::exists(scene.pdf));
    }

    // The PDF target without a print queue is named as no printer.
    void pdfTargetName() {
        TScene scene(m_idf);
        scene.dialog->show();
        QCOMPARE(Child<QLabel>(*scene.dialog, "lbPrinterNameShow")->text(), QStringLiteral("-No Printer present-"));
    }

    // The options come from the settings at show and go back at Print;
    // "Differences only" is enabled only while Compare is on.
    void options_data() {
        QTest::addColumn<bool>("compare");
        QTest::newRow("compare off") << false;
        QTest::newRow("compare on") << true;
    }
    void options() {
        QFETCH(bool, compare);
        TScene scene(m_idf);
        scene.compare = compare;
        // Pairs of a column number and 100 or 0 for checked or not: column 15 checked, then column
        // 0 unchecked.
        scene.settings.SetValue(231, QVariant::fromValue(TSettingArray{15, 100, 0, 0}));
        scene.settings.SetValue(258, true);
        scene.settings.SetValue(246, false);
        scene.dialog->show();
        auto* differences = Child<QCheckBox>(*scene.dialog, "cbDiferencesOnly");
        QCOMPARE(differences->isEnabled(), compare);
        QVERIFY(Child<QCheckBox>(*scene.dialog, "cbPrintOnlyCurrentInverter")->isChecked());
        QVERIFY(!Child<QCheckBox>(*scene.dialog, "cbGrid")->isChecked());
        // Nothing above sets this option, so the check mark comes from the registered default.
        QVERIFY(Child<QCheckBox>(*scene.dialog, "cbMarkDifferentFromDefault")->isChecked());
        QCOMPARE(scene.dialog->ColumnOrder()->GetColumnOrder().mid(0, 4), (QList<qint32>{15, 100, 0, 0}));
        QCOMPARE(scene.dialog->width(), 499);
        // Checks the second column, so the stored list ends in 0, 100 instead of 0, 0.
        scene.dialog->ColumnOrder()->List()->item(1)->setCheckState(Qt::Checked);
        Child<QCheckBox>(*scene.dialog, "cbPrintOnlyParameterGroups")->setChecked(false);
        Child<QCheckBox>(*scene.dialog, "cbMarkDifferentFromDefault")->setChecked(false);
        // The AskPrint of the scene accepts, so this click both stores the options and composes
        // the pages examined below.
        Child<QPushButton>(*scene.dialog, "btPrint")->click();
        QCOMPARE(scene.settings.GetValue(231).value<TSettingArray>().mid(0, 4), (TSettingArray{15, 100, 0, 100}));
        QCOMPARE(scene.settings.GetValue(257).toBool(), false);
        QCOMPARE(scene.settings.GetValue(258).toBool(), true);
        // The printout has the two columns in that order.
        const QList<RPageOp>& page = scene.dialog->Pages()->Page(0);
        // -1 means the caption was not found. Column 15 is printed as "Name" and column 0 as
        // "Identifier", so the order in the settings asks for Name on the left. Once nameX is 0 or
        // more, identX > nameX also proves that Identifier was found.
        int nameX = -1, identX = -1;
        for (const RPageOp& op : page) {
            if (op.Str == QStringLiteral("Name"))
                nameX = op.From.x();
            if (op.Str == QStringLiteral("Identifier"))
                identX = op.From.x();
        }
        QVERIFY(nameX >= 0 && identX > nameX);
    }

    // The font dialog's choice goes to settings 234-236.
    void font() {
        TScene scene(m_idf);
        scene.dialog->show();
        // The callback changes the font it is given in place, and true accepts the change; the one
        // from the scene returns false and leaves the font alone.
        scene.dialog->AskFont = [](QFont& f) {
            f.setFamily(QStringLiteral("DejaVu Serif"));
            f.setPointSize(14);
            f.setBold(true);
            f.setItalic(true);
            return true;
        };
        Child<QPushButton>(*scene.dialog, "btFont")->click();
        QCOMPARE(scene.settings.GetValue(234).toString(), QStringLiteral("DejaVu Serif"));
        QCOMPARE(scene.settings.GetValue(235).toInt(), 14);
        // Bold and italic share one number, which is 3 when both are set.
        QCOMPARE(scene.settings.GetValue(236).toInt(), 3);
        // The font used for printing must follow the new choice within the same dialog, without
        // showing it again.
        const QFont printed = scene.dialog->PrintFont();
        QCOMPARE(printed.pointSize(), 14);
        QVERIFY(printed.bold() && printed.italic());
    }

    // Trip mode prints the trip history.
    void tripMode() {
        TScene scene(m_idf);
        // The mode is chosen before show, so the trip panel is there in place of the parameter
        // options from the start.
        scene.dialog->SetMode(TfrmPrint::epmTrips);
        scene.dialog->show();
        QVERIFY(Child<QWidget>(*scene.dialog, "pnPrintTrips")->isVisible());
        QVERIFY(!Child<QWidget>(*scene.dialog, "pnPrintParamOptions")->isVisible());
        Child<QPushButton>(*scene.dialog, "btPrint")->click();
        QStringList texts;
        for (const RPageOp& op : scene.dialog->Pages()->Page(0))
            texts << op.Str;
        QVERIFY(texts.contains(QStringLiteral("Error History")));
        QVERIFY(texts.contains(QStringLiteral("E07")));
        // F000 is the first parameter of the template, so its absence shows that the parameter
        // list was not printed along with the trips.
        QVERIFY(!texts.contains(QStringLiteral("F000")));
        // The table has only two rows and fits on one page, while the parameter list of the same
        // inverter takes at least three.
        QCOMPARE(PdfPageCount(scene.pdf), 1);
    }

private:
    // Keeps the template file for the whole run; the folder is deleted together with the test
    // object.
    QTemporaryDir m_dir;
    QString m_idf;
};

QTEST_MAIN(tst_frmPrint)
#include "tst_frmPrint.moc"
