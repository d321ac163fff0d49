/*
 * Sets up and runs a printout of either the parameters or the error history, on one QPrinter that
 * the preview window shares. LoadOptions and StoreOptions move the controls from and to the
 * settings, while btFontClick stores the font at once. BuildPages lays out m_pages for the
 * printer, mode and options of the moment; preview and print both call it, and PrintPages then
 * paints a range of the result. The print, font and preview dialogs run through the callbacks
 * AskPrint, AskFont and RunPreview, which the constructor fills with the real ones.
 */
#include "project/ui/frmPrint.h"

#include "common/Clock.h"
#include "common/MainServices.h"
#include "common/Settings.h"
#include "common/ui/LayoutUtils.h"
#include "common/ui/TranslateForm.h"
#include "project/TextReport.h"
#include "project/ui/frmPrintPreview.h"
#include "views/ColumnLayout.h"
#include "views/HeaderColumn.h"
#include "views/ui/frColumnOrder.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFontDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// Font style bits of setting 236.
constexpr int StyleBold = 1;
// The bits are powers of two, so styles combine by OR: bold with italic is 3.
constexpr int StyleItalic = 2;
constexpr int StyleUnderline = 4;
constexpr int StyleStrikeOut = 8;
constexpr int DialogWidth = 499;

const QString NoPrinterName = QStringLiteral("-No Printer present-");

QCheckBox* checkBox(const char* name, const QString& text, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

QPushButton* button(const char* name, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    // Keeps Enter on btPrint, which the constructor makes the default, even when another of these
    // buttons has the focus.
    b->setAutoDefault(false);
    return b;
}

} // namespace

// `settings` may be null; the controls then keep their initial state and nothing is stored.
TfrmPrint::TfrmPrint(TSettings* settings, TContext context, TMainServices& services,
                     QWidget* parent)
    : QDialog(parent), m_settings(settings), m_services(services), m_context(std::move(context)),
      m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
    setObjectName(QStringLiteral("frmPrint"));
    setWindowTitle(QStringLiteral("Print..."));
    // Without a print queue Qt's own PDF target is the printer.
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        // The PDF target needs a file name to write to, here in the user's documents folder.
        // PrinterNameText still shows it as no printer.
        m_printer->setOutputFormat(QPrinter::PdfFormat);
        m_printer->setOutputFileName(
            QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                .filePath(QStringLiteral("Quorvel printout.pdf")));
    }

    auto* nameLabel = new QLabel(QStringLiteral("Printer Name:"), this);
    nameLabel->setObjectName(QStringLiteral("lbPrinterNameLabel"));
    m_printerName = new QLabel(this);
    m_printerName->setObjectName(QStringLiteral("lbPrinterNameShow"));
    auto* properties = button("btProperties", QStringLiteral("&Properties"), this);

    m_paramPanel = new QWidget(this);
    m_paramPanel->setObjectName(QStringLiteral("pnPrintParamOptions"));
    m_columns = new TfrColumnOrder(m_paramPanel);
    m_columns->SetCaption(QStringLiteral("Printed columns"));
    m_onlyCurrent = checkBox("cbPrintOnlyCurrentInverter", QStringLiteral("Print only Active Inverter"), m_paramPanel);
    m_onlyGroups = checkBox("cbPrintOnlyParameterGroups", QStringLiteral("Print only Parameter Groups"), m_paramPanel);
    m_mark = checkBox("cbMarkDifferentFromDefault", QStringLiteral("Mark * different from Default"), m_paramPanel);
    m_differences = checkBox("cbDiferencesOnly", QStringLiteral("Differences only"), m_paramPanel);
    m_grid = checkBox("cbGrid", QStringLiteral("Print with grid"), m_paramPanel);
    auto* font = button("btFont", QStringLiteral("&Font..."), m_paramPanel);
    auto* options = new QVBoxLayout;
    // The element type is spelled out because the list mixes check boxes and a button, from which
    // no common pointer type can be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{m_onlyCurrent, m_onlyGroups, m_mark, m_differences, m_grid, font})
        options->addWidget(w);
    options->addStretch();
    auto* paramLayout = new QHBoxLayout(m_paramPanel);
    paramLayout->setContentsMargins(0, 0, 0, 0);
    paramLayout->addWidget(m_columns, 1);
    paramLayout->addLayout(options);

    m_tripPanel = new QWidget(this);
    m_tripPanel->setObjectName(QStringLiteral("pnPrintTrips"));
    auto* tripLabel = new QLabel(QStringLiteral("Printing Error History"), m_tripPanel);
    tripLabel->setObjectName(QStringLiteral("lbPrintTrips"));
    auto* tripFont = button("btFontTrips", QStringLiteral("&Font..."), m_tripPanel);
    auto* tripLayout = new QVBoxLayout(m_tripPanel);
    tripLayout->setContentsMargins(0, 0, 0, 0);
    tripLayout->addWidget(tripLabel);
    tripLayout->addWidget(tripFont);
    tripLayout->addStretch();

    auto* preview = button("btnPreview", QStringLiteral("Pre&view..."), this);
    auto* print = button("btPrint", QStringLiteral("&Print..."), this);
    print->setDefault(true);
    auto* cancel = button("btCancel", QStringLiteral("Cancel"), this);

    auto* top = new QHBoxLayout;
    top->addWidget(nameLabel);
    top->addWidget(m_printerName, 1);
    top->addWidget(properties);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(preview);
    buttons->addWidget(print);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_paramPanel, 1);
    layout->addWidget(m_tripPanel, 1);
    layout->addLayout(buttons);

    m_previewWindow = new TfrmPrintPreview(*m_printer, this);

    connect(properties, &QPushButton::clicked, this, &TfrmPrint::btPropertiesClick);
    connect(font, &QPushButton::clicked, this, &TfrmPrint::btFontClick);
    connect(tripFont, &QPushButton::clicked, this, &TfrmPrint::btFontClick);
    connect(preview, &QPushButton::clicked, this, &TfrmPrint::btnPreviewClick);
    connect(print, &QPushButton::clicked, this, &TfrmPrint::btPrintClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The dialog writes the chosen range and copies into `printer`, where btPrintClick and
    // PrintPages read them back.
    AskPrint = [this](QPrinter& printer, int pageCount) {
        QPrintDialog dialog(&printer, this);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange);
        dialog.setOption(QAbstractPrintDialog::PrintCollateCopies);
        // Page numbers here are 1-based and include both ends, as in PrintPages.
        dialog.setMinMax(1, pageCount);
        dialog.setFromTo(1, pageCount);
        return dialog.exec() == QDialog::Accepted;
    };
    // `font` is both the starting choice and the result; a cancel leaves it untouched.
    AskFont = [this](QFont& font) {
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, font, this);
        if (ok)
            font = chosen;
        return ok;
    };
    RunPreview = [](TfrmPrintPreview& window) {
        // Maximized is added to the state, so other flags the window has stay set.
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
        window.exec();
    };
    SetMode(epmParameters);
    TranslateStartupForm(this);
}

TfrmPrint::~TfrmPrint() {
    // The preview uses the printer, a member that goes before the child
    // windows would: the preview goes first.
    delete m_previewWindow;
}

// Exactly one of the two panels is shown for these two modes. The mode also picks the layout in
// BuildPages.
void TfrmPrint::SetMode(Enum_PrintMode mode) {
    m_mode = mode;
    m_paramPanel->setVisible(mode == epmParameters);
    m_tripPanel->setVisible(mode == epmTrips);
}

void TfrmPrint::showEvent(QShowEvent* event) {
    // The width goes back to 499 at each show; the height stays as it is.
    resize(DialogWidth, height());
    SetMode(m_mode);
    LoadOptions();
    QDialog::showEvent(event);
}

// HasPrinter, when set, overrides the printer's own answer.
bool TfrmPrint::PrinterPresent() const { return HasPrinter ? HasPrinter() : m_printer->isValid(); }

// Gives a dash when nothing can print, NoPrinterName for the PDF target or a printer without a
// name, and otherwise the printer's name. The label can therefore read as no printer while
// PrinterPresent() is true and printing goes ahead.
QString TfrmPrint::PrinterNameText() const {
    if (!PrinterPresent())
        return QStringLiteral("-");
    if (m_printer->outputFormat() == QPrinter::PdfFormat || m_printer->printerName().isEmpty())
        return NoPrinterName;
    return m_printer->printerName();
}

void TfrmPrint::LoadOptions() {
    // Stands before the settings check, so the name is refreshed even without settings.
    m_printerName->setText(PrinterNameText());
    if (!m_settings)
        return;
    m_columns->SetColumnOrder(m_settings->Option(TOptionKey::PrintColumns).value<TSettingArray>());
    m_differences->setChecked(m_settings->Option(TOptionKey::PrintDifferencesOnly).toBool());
    m_mark->setChecked(m_settings->Option(TOptionKey::PrintMarkDifferences).toBool());
    m_onlyCurrent->setChecked(m_settings->Option(TOptionKey::PrintOnlyActive).toBool());
    m_onlyGroups->setChecked(m_settings->Option(TOptionKey::PrintOnlyGroups).toBool());
    m_grid->setChecked(m_settings->Option(TOptionKey::PrintGrid).toBool());
    // Only the enabling depends on compare mode. The tick was loaded above in either case, so
    // StoreOptions does not lose it.
    m_differences->setEnabled(m_context.CompareMode && m_context.CompareMode());
}

// The font is not among these options, as btFontClick stores it by itself.
void TfrmPrint::StoreOptions() {
    if (!m_settings)
        return;
    m_settings->SetOption(TOptionKey::PrintColumns, QVariant::fromValue(TSettingArray(m_columns->GetColumnOrder())));
    m_settings->SetOption(TOptionKey::PrintDifferencesOnly, m_differences->isChecked());
    m_settings->SetOption(TOptionKey::PrintMarkDifferences, m_mark->isChecked());
    m_settings->SetOption(TOptionKey::PrintOnlyActive, m_onlyCurrent->isChecked());
    m_settings->SetOption(TOptionKey::PrintOnlyGroups, m_onlyGroups->isChecked());
    m_settings->SetOption(TOptionKey::PrintGrid, m_grid->isChecked());
}

// Builds the print font from the stored name, size and style, or a 10 point default without
// settings. BuildPages asks for it on each build, so a newly chosen font counts from the next
// preview or print.
QFont TfrmPrint::PrintFont() const {
    QFont font;
    if (m_settings) {
        const QString name = m_settings->Option(TOptionKey::PrintFontName).toString();
        if (!name.isEmpty())
            font.setFamily(name);
        const int size = m_settings->Option(TOptionKey::PrintFontSize).toInt();
        // A size of 0 or less, which is also what toInt gives for a value that is no number,
        // becomes 10 points.
        font.setPointSize(size > 0 ? size : 10);
        const int style = m_settings->Option(TOptionKey::PrintFontStyle).toInt();
        // Each bit is tested by itself: a style of 5 is bold and underlined.
        font.setBold(style & StyleBold);
        font.setItalic(style & StyleItalic);
        font.setUnderline(style & StyleUnderline);
        font.setStrikeOut(style & StyleStrikeOut);
    } else {
        font.setPointSize(10);
    }
    // The printout uses the system's UI face in the chosen size and style.
    SetUIFont(font);
    return font;
}

void TfrmPrint::btFontClick() {
    QFont font = PrintFont();
    // PrintFont ends by setting the interface face, so the stored family is put back here for the
    // font dialog to open on the user's last choice.
    if (m_settings) {
        const QString name = m_settings->Option(TOptionKey::PrintFontName).toString();
        if (!name.isEmpty())
            font.setFamily(name);
    }
    // A cancel leaves the stored font as it was.
    if (!AskFont || !AskFont(font) || !m_settings)
        return;
    m_settings->SetOption(TOptionKey::PrintFontName, font.family());
    // pointSize() is -1 for a font sized in pixels; 10 is stored then.
    m_settings->SetOption(TOptionKey::PrintFontSize, font.pointSize() > 0 ? font.pointSize() : 10);
    // The reverse of the tests in PrintFont: bold, italic and struck out give 1 + 2 + 8 = 11.
    m_settings->SetOption(TOptionKey::PrintFontStyle, (font.bold() ? StyleBold : 0) | (font.italic() ? StyleItalic : 0)
                                               | (font.underline() ? StyleUnderline : 0)
                                               | (font.strikeOut() ? StyleStrikeOut : 0));
}

void TfrmPrint::btPropertiesClick() {
    QPageSetupDialog dialog(m_printer.get(), this);
    dialog.exec();
    // The dialog works on m_printer itself, so the name shown may be out of date by now.
    m_printerName->setText(PrinterNameText());
}

// Reads the controls and not the settings, so a preview follows ticks that have not been stored
// yet.
RPrintOptions TfrmPrint::options() const {
    RPrintOptions o;
    o.Columns = m_columns->GetColumnOrder();
    o.DifferencesOnly = m_differences->isChecked();
    o.MarkDifferent = m_mark->isChecked();
    o.OnlyActiveInverter = m_onlyCurrent->isChecked();
    o.OnlyParameterGroups = m_onlyGroups->isChecked();
    o.Grid = m_grid->isChecked();
    // The widths the user gave the printed columns in the grids.
    for (int headerId : CheckedColumnsOf(o.Columns)) {
        // Each checked column gets a weight: the stored width if there are settings and the header
        // has a width key, else the default width of that column.
        const auto key = ColumnWidthKey(headerId);
        o.ColumnWeights.insert(headerId, m_settings && key ? m_settings->Int(*key) : DefaultColumnWidth(headerId));
    }
    return o;
}

QString TfrmPrint::stamp() const {
    // Taken anew for each build, so a preview and a print made later can bear different times.
    const QDateTime now = Clock ? Clock->WallTime() : QDateTime::currentDateTime();
    return TTextReport::Stamp(now, Locale);
}

// Replaces m_pages with a fresh layout. Returns false only when there is no printer, and then
// drops the old pages so that no stale layout is shown or printed.
bool TfrmPrint::BuildPages() {
    if (!PrinterPresent()) {
        m_pages.reset();
        return false;
    }
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Size and resolution are read from the printer now, so a paper format chosen under Properties
    // takes effect with the next build.
    m_pages = std::make_unique<TPagePrinter>(QSize(m_printer->width(), m_printer->height()),
                                             m_printer->resolution());
    TPrintComposer composer(*m_pages);
    composer.Begin(PrintFont());
    // Callbacks that are not set are replaced by an empty table, name or list, a null active
    // inverter and compare mode off.
    if (m_mode == epmTrips) {
        composer.LayoutTrips(m_context.TripTable ? m_context.TripTable() : RPrintTripTable(), stamp());
    } else {
        composer.LayoutParameters(m_context.ProjectName ? m_context.ProjectName() : QString(),
                                  m_context.Inverters ? m_context.Inverters() : QList<TInverter*>(),
                                  m_context.ActiveInverter ? m_context.ActiveInverter() : nullptr, options(),
                                  stamp(), m_context.CompareMode && m_context.CompareMode());
    }
    composer.End();
    // The title is read after End, from the finished layout, and becomes the name of the print
    // job.
    m_printer->setDocName(m_pages->Title);
    QGuiApplication::restoreOverrideCursor();
    return true;
}

// Paints pages `from` to `to`, 1-based with both ends included, from what BuildPages left in
// m_pages. Returns false when there are no pages, the printer cannot be started or a page feed
// fails.
bool TfrmPrint::PrintPages(int from, int to) {
    if (!m_pages)
        return false;
    // Pulls the range into the pages there are: with 5 pages, 0 to 9 becomes 1 to 5.
    from = std::max(from, 1);
    to = std::min(to, m_pages->PageCount());
    QPainter painter;
    if (!painter.begin(m_printer.get()))
        return false;
    // A printer that makes copies itself gets each page once.
    const int copies = m_printer->supportsMultipleCopies() ? 1 : std::max(1, m_printer->copyCount());
    // The full sequence is laid down first, so the paint loop need not know about copies. Pages 1
    // to 3 in two copies give 1 2 3 1 2 3 when collated, else 1 1 2 2 3 3.
    QList<int> order;
    if (m_printer->collateCopies()) {
        for (int c = 0; c < copies; ++c)
            for (int p = from; p <= to; ++p)
                order << p;
    } else {
        for (int p = from; p <= to; ++p)
            for (int c = 0; c < copies; ++c)
                order << p;
    }
    for (qsizetype i = 0; i < order.size(); ++i) {
        // begin() has already opened the first page, so a feed is needed only between pages; one
        // at the start would put out a blank sheet.
        if (i > 0 && !m_printer->newPage())
            return false;
        // The sequence holds 1-based page numbers, while Paint counts from 0.
        m_pages->Paint(painter, order[i] - 1);
    }
    // The result of closing the job decides the return value, so the caller does not report
    // success before that.
    return painter.end();
}

void TfrmPrint::btPrintClick() {
    // Comes before StoreOptions, so changed options are not kept on this way out.
    if (!PrinterPresent()) {
        m_services.MsgBox(QStringLiteral("No Printer"), windowTitle(), MB_OK);
        reject();
        return;
    }
    // Stored before the print dialog opens, so the options are kept even if the user cancels
    // there.
    StoreOptions();
    // The pages must be laid out first, as the print dialog needs their count for its limits.
    BuildPages();
    const int count = m_pages ? m_pages->PageCount() : 0;
    // The printer object keeps its state between runs; without this the page range mode of an
    // earlier print would still stand.
    m_printer->setPrintRange(QPrinter::AllPages);
    if (!AskPrint || !AskPrint(*m_printer, count))
        return;
    // All pages, unless the user chose a range. An end of 0 means the last page: from 3 with no
    // end, on 8 pages, prints 3 to 8.
    int from = 1, to = count;
    if (m_printer->printRange() == QPrinter::PageRange && m_printer->fromPage() > 0) {
        from = m_printer->fromPage();
        to = m_printer->toPage() > 0 ? m_printer->toPage() : count;
    }
    // On failure the dialog stays open for another try; it is accepted only once PrintPages
    // succeeds.
    if (!PrintPages(from, to)) {
        m_services.ShowErrorBox(QStringLiteral("Printing failed"));
        return;
    }
    accept();
}

void TfrmPrint::btnPreviewClick() {
    BuildPages();
    // The window gets a bare pointer to pages that m_pages owns. Each build replaces them, so
    // ShowPages must follow BuildPages before the window is run again.
    m_previewWindow->ShowPages(m_pages.get(), PrinterPresent());
    if (RunPreview)
        RunPreview(*m_previewWindow);
    // A print asked for in the preview waits until that window has closed. Pending events are
    // handled first, so it can vanish from the screen before the print dialog opens; btPrintClick
    // then lays the pages out anew.
    if (m_previewWindow->PrintRequested()) {
        QCoreApplication::processEvents();
        btPrintClick();
    }
}
