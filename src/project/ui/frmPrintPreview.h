#pragma once

// "Print Preview": the composed pages in a QPrintPreviewWidget with the
// program's own controls around it: Print, the zoom list (200 % .. 50 %,
// starting at 125 %; a typed whole number above 0 is taken), the page
// number with "of" and the page count, First, Previous, Next and Last
// (Page Up and Page Down act as Previous and Next while enabled) and
// Close. Without a printer it shows "-No Printer present-" instead of the
// pages. Print closes the window with the print request set; the print
// dialog then prints.

#include <QDialog>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPrintPreviewWidget;
class QPrinter;
class TPagePrinter;

class TfrmPrintPreview : public QDialog {
    Q_OBJECT
public:
    // The zoom entries, in list order.
    static constexpr int ZoomSteps[] = {200, 175, 150, 125, 100, 75, 50};
    static constexpr int StartZoom = 125;

    TfrmPrintPreview(QPrinter& printer, QWidget* parent = nullptr);
    ~TfrmPrintPreview() override;

    // Shows these pages (nullptr or `printerPresent` false: the no-printer
    // panel); the zoom is applied again, the page edit limited to the
    // digits of the page count and the print request cleared.
    void ShowPages(const TPagePrinter* pages, bool printerPresent);

    bool PrintRequested() const { return m_printRequested; }
    int CurrentPage() const; // 1 first; 0 without pages
    int PageCount() const;
    int Zoom() const { return m_zoom; }
    // A zoom text from the list or typed: taken when it is a whole number
    // above 0 (a "%" at its end allowed); false refuses it.
    bool SetZoomText(const QString& text);
    // A page number typed: taken from 1 to the page count.
    bool SetPageText(const QString& text);
    void miFirstClick();
    void miPreviousClick();
    void miNextClick();
    void miLastClick();
    void miPrintClick();

    QPrintPreviewWidget* Preview() const { return m_preview; }
    QLabel* NoPrinterPanel() const { return m_noPrinter; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void paintPages(QPrinter* printer);
    void showPage(int page);
    void updateNavigation();
    void applyZoom();

    QPrinter& m_printer;
    const TPagePrinter* m_pages = nullptr;
    QPrintPreviewWidget* m_preview = nullptr;
    QLabel* m_noPrinter = nullptr;
    QComboBox* m_zoomBox = nullptr;
    QLineEdit* m_pageEdit = nullptr;
    QLabel* m_pageCount = nullptr;
    QAction* m_print = nullptr;
    QAction* m_first = nullptr;
    QAction* m_previous = nullptr;
    QAction* m_next = nullptr;
    QAction* m_last = nullptr;
    QAction* m_close = nullptr;
    int m_zoom = StartZoom;
    int m_page = 1;
    bool m_printRequested = false;
};
