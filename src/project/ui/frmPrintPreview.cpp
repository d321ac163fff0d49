/*
 * Keeps a page number, a zoom and the enabled state of the buttons in step with Qt's preview
 * widget. ShowPages hands in the composed pages; the widget then asks for them through
 * paintRequested, and paintPages answers with the whole set. The buttons and the page edit end in
 * showPage, while scrolling in the widget comes back through previewChanged. updateNavigation
 * derives the controls from m_page and the page count, so it has to run after a change to either.
 * The pages are borrowed and must outlive their use here.
 */
#include "project/ui/frmPrintPreview.h"

#include "common/ui/TranslateForm.h"
#include "project/PagePrinter.h"

#include <QAction>
#include <QComboBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QToolBar>
#include <QVBoxLayout>

TfrmPrintPreview::TfrmPrintPreview(QPrinter& printer, QWidget* parent) : QDialog(parent), m_printer(printer) {
    setObjectName(QStringLiteral("frmPrintPreview"));
    setWindowTitle(QStringLiteral("Print Preview"));
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("tbPreview"));
    m_print = bar->addAction(QStringLiteral("&Print"));
    m_print->setObjectName(QStringLiteral("miPrint"));
    bar->addSeparator();
    auto* zoomLabel = new QLabel(QStringLiteral("Zoom:"), bar);
    zoomLabel->setObjectName(QStringLiteral("lbZoom"));
    bar->addWidget(zoomLabel);
    m_zoomBox = new QComboBox(bar);
    m_zoomBox->setObjectName(QStringLiteral("cbZoom"));
    m_zoomBox->setEditable(true);
    // Typed zooms stay out of the list, which keeps just the fixed steps.
    m_zoomBox->setInsertPolicy(QComboBox::NoInsert);
    for (int step : ZoomSteps)
        m_zoomBox->addItem(QStringLiteral("%1%").arg(step));
    m_zoomBox->setCurrentText(QStringLiteral("%1%").arg(StartZoom));
    bar->addWidget(m_zoomBox);
    bar->addSeparator();
    m_first = bar->addAction(QStringLiteral("First"));
    m_first->setObjectName(QStringLiteral("miFirst"));
    m_previous = bar->addAction(QStringLiteral("Previous"));
    m_previous->setObjectName(QStringLiteral("miPrevious"));
    m_pageEdit = new QLineEdit(bar);
    m_pageEdit->setObjectName(QStringLiteral("ePageNum"));
    m_pageEdit->setMaximumWidth(60);
    bar->addWidget(m_pageEdit);
    auto* of = new QLabel(QStringLiteral(" of "), bar);
    of->setObjectName(QStringLiteral("lOf"));
    bar->addWidget(of);
    m_pageCount = new QLabel(bar);
    m_pageCount->setObjectName(QStringLiteral("lPageCount"));
    bar->addWidget(m_pageCount);
    m_next = bar->addAction(QStringLiteral("Next"));
    m_next->setObjectName(QStringLiteral("miNext"));
    m_last = bar->addAction(QStringLiteral("Last"));
    m_last->setObjectName(QStringLiteral("miLast"));
    bar->addSeparator();
    m_close = bar->addAction(QStringLiteral(" Close "));
    m_close->setObjectName(QStringLiteral("tbxClose"));
    // Page Up and Page Down go before the focused control's own use of
    // them, and only while Previous and Next are enabled.
    m_previous->setShortcut(QKeySequence(Qt::Key_PageUp));
    m_next->setShortcut(QKeySequence(Qt::Key_PageDown));
    for (QAction* a : {m_previous, m_next})
        a->setShortcutContext(Qt::WindowShortcut);

    m_preview = new QPrintPreviewWidget(&m_printer, this);
    m_preview->setObjectName(QStringLiteral("pvPages"));
    m_preview->setViewMode(QPrintPreviewWidget::SinglePageView);
    m_noPrinter = new QLabel(QStringLiteral("-No Printer present-"), this);
    m_noPrinter->setObjectName(QStringLiteral("pnNoPrinter"));
    m_noPrinter->setAlignment(Qt::AlignCenter);
    m_noPrinter->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar);
    layout->addWidget(m_preview, 1);
    layout->addWidget(m_noPrinter, 1);

    connect(m_preview, &QPrintPreviewWidget::paintRequested, this, &TfrmPrintPreview::paintPages);
    // The widget can change its page by itself, for example by scrolling; m_page then follows. A
    // page of 0 or below is ignored, so m_page stays 1 or more.
    connect(m_preview, &QPrintPreviewWidget::previewChanged, this, [this] {
        if (m_pages && m_preview->currentPage() != m_page && m_preview->currentPage() > 0) {
            m_page = m_preview->currentPage();
            updateNavigation();
        }
    });
    connect(m_print, &QAction::triggered, this, &TfrmPrintPreview::miPrintClick);
    connect(m_close, &QAction::triggered, this, &QDialog::reject);
    connect(m_first, &QAction::triggered, this, &TfrmPrintPreview::miFirstClick);
    connect(m_previous, &QAction::triggered, this, &TfrmPrintPreview::miPreviousClick);
    connect(m_next, &QAction::triggered, this, &TfrmPrintPreview::miNextClick);
    connect(m_last, &QAction::triggered, this, &TfrmPrintPreview::miLastClick);
    // A refused text is overwritten with the zoom still in force.
    connect(m_zoomBox, &QComboBox::textActivated, this, [this](const QString& text) {
        if (!SetZoomText(text))
            m_zoomBox->setCurrentText(QStringLiteral("%1%").arg(m_zoom));
    });
    // A refused number is replaced by the page on show, since updateNavigation rewrites the edit.
    connect(m_pageEdit, &QLineEdit::editingFinished, this, [this] {
        if (!SetPageText(m_pageEdit->text()))
            updateNavigation();
    });
    // No pages are set yet, so this starts with an empty page edit, a count of 0 and the
    // navigation and Print disabled.
    updateNavigation();
    TranslateStartupForm(this);
}

TfrmPrintPreview::~TfrmPrintPreview() = default;

// The caller keeps ownership of `pages`. A missing printer is stored as a null m_pages, so the
// rest of the class has one condition to test.
void TfrmPrintPreview::ShowPages(const TPagePrinter* pages, bool printerPresent) {
    m_printRequested = false;
    m_pages = printerPresent ? pages : nullptr;
    m_preview->setVisible(m_pages != nullptr);
    m_noPrinter->setVisible(m_pages == nullptr);
    m_page = 1;
    if (m_pages) {
        // The widget answers this by emitting paintRequested, so m_pages must already be set or
        // paintPages would draw nothing.
        m_preview->updatePreview();
        // 120 pages give a limit of 3 characters. Text cut by a shorter limit does no harm, as
        // updateNavigation writes the edit anew below.
        const int digits = int(QString::number(PageCount()).size());
        m_pageEdit->setMaxLength(digits);
        // The lower bound on the count keeps the range from becoming 1 to 0 for an empty set of
        // pages.
        m_pageEdit->setValidator(new QIntValidator(1, std::max(1, PageCount()), m_pageEdit));
        applyZoom();
        showPage(1);
    }
    // Needed where showPage did not run or returned early: without a printer, or with an empty set
    // of pages.
    updateNavigation();
}

int TfrmPrintPreview::PageCount() const { return m_pages ? m_pages->PageCount() : 0; }

int TfrmPrintPreview::CurrentPage() const { return m_pages ? m_page : 0; }

// Paints the whole set in one go, as the widget expects. The printer starts on a fresh page, so
// newPage comes before the second and later pages only: 3 pages take 2 calls, and one more would
// leave a blank sheet. Indexes given to Paint start at 0, unlike m_page, which starts at 1.
void TfrmPrintPreview::paintPages(QPrinter* printer) {
    if (!m_pages)
        return;
    QPainter painter(printer);
    for (int i = 0; i < m_pages->PageCount(); ++i) {
        if (i > 0)
            printer->newPage();
        m_pages->Paint(painter, i);
    }
}

// Trims before and after dropping the percent sign, so " 80 % " becomes "80 %", then "80 ", then
// 80. "12.5%" is refused because it is no whole number. On refusal m_zoom and the box stay as they
// were; there is no upper limit besides the range of int.
bool TfrmPrintPreview::SetZoomText(const QString& text) {
    QString digits = text.trimmed();
    if (digits.endsWith(QLatin1Char('%')))
        digits.chop(1);
    bool ok = false;
    const int zoom = digits.trimmed().toInt(&ok);
    if (!ok || zoom <= 0)
        return false;
    m_zoom = zoom;
    m_zoomBox->setCurrentText(QStringLiteral("%1%").arg(zoom));
    applyZoom();
    return true;
}

// Without pages PageCount is 0, so every number is refused.
bool TfrmPrintPreview::SetPageText(const QString& text) {
    bool ok = false;
    const int page = text.trimmed().toInt(&ok);
    if (!ok || page < 1 || page > PageCount())
        return false;
    showPage(page);
    return true;
}

// The widget takes a factor rather than a percentage: 125 becomes 1.25. Custom mode keeps it from
// fitting the page to the window instead.
void TfrmPrintPreview::applyZoom() {
    m_preview->setZoomMode(QPrintPreviewWidget::CustomZoom);
    m_preview->setZoomFactor(m_zoom / 100.0);
}

// Numbers out of range are dropped here, so the click handlers can pass m_page - 1 or m_page + 1
// unchecked.
void TfrmPrintPreview::showPage(int page) {
    if (!m_pages || page < 1 || page > PageCount())
        return;
    // Set before the widget is told, so that a previewChanged raised by the call is compared with
    // the new page.
    m_page = page;
    m_preview->setCurrentPage(page);
    updateNavigation();
}

// On page 1 of 3, First and Previous are off, Next and Last on; on page 3 it is the reverse.
// Setting the edit's text from code does not emit editingFinished, so this cannot loop back into
// SetPageText.
void TfrmPrintPreview::updateNavigation() {
    const int count = PageCount();
    m_pageEdit->setText(count ? QString::number(m_page) : QString());
    m_pageCount->setText(QString::number(count));
    m_first->setEnabled(count && m_page > 1);
    m_previous->setEnabled(count && m_page > 1);
    m_next->setEnabled(count && m_page < count);
    m_last->setEnabled(count && m_page < count);
    m_print->setEnabled(count > 0);
}

void TfrmPrintPreview::miFirstClick() { showPage(1); }
void TfrmPrintPreview::miPreviousClick() { showPage(m_page - 1); }
void TfrmPrintPreview::miNextClick() { showPage(m_page + 1); }
void TfrmPrintPreview::miLastClick() { showPage(PageCount()); }

// The flag is set before the dialog closes so that the caller can read it afterwards; Close goes
// through reject and leaves it false.
void TfrmPrintPreview::miPrintClick() {
    m_printRequested = true;
    accept();
}

void TfrmPrintPreview::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (m_pages)
        applyZoom();
}
