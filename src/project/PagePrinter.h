#pragma once

// The pages of a printout, kept for the preview and for printing: each page
// is a list of drawing operations (text at a place in a font, lines with a
// pen) in printer units. The composer draws through the canvas operations
// below; a page is replayed onto any painter, the printer's or the
// preview's, at the resolution it was composed for. Text is measured at
// that resolution, so a page replays on the printer as it was laid out.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPen>
#include <QPoint>
#include <QSize>
#include <QString>

#include <functional>

class QPainter;

// One drawing operation of a page.
struct RPageOp {
    enum Enum_Kind { Text, Line };
    Enum_Kind Kind = Text;
    QPoint From;   // text: its top left; line: its start
    QPoint To;     // line: its end
    int Baseline = 0; // text: the baseline's y
    QString Str;
    QFont Font;
    QPen Pen;
};

class TPagePrinter {
public:
    // Pages of `pageSize` printer units at `dpi` dots per inch.
    TPagePrinter(QSize pageSize, int dpi);

    QSize PageSize() const { return m_pageSize; }
    int PageWidth() const { return m_pageSize.width(); }
    int PageHeight() const { return m_pageSize.height(); }
    QString Title; // the job title

    // --- Document
    void Clear();
    void SetFont(const QFont& font);
    const QFont& Font() const { return m_font; }
    void BeginDoc();
    void EndDoc() {}
    // Starts a new page and tells OnNewPage.
    void NewPage();
    std::function<void()> OnNewPage;

    // --- The current page's canvas
    int TextWidth(const QString& text) const;
    int TextHeight(const QString& text) const;
    void TextOut(int x, int y, const QString& text);
    void SetPen(Qt::PenStyle style, const QColor& colour);
    void MoveTo(int x, int y) { m_penPos = QPoint(x, y); }
    void LineTo(int x, int y);

    // --- Pages
    int PageCount() const { return int(m_pages.size()); }
    // The operations of page `index` (0 first).
    const QList<RPageOp>& Page(int index) const { return m_pages.at(index); }
    // Draws page `index` with the painter, whose device has this resolution.
    void Paint(QPainter& painter, int index) const;

private:
    QSize m_pageSize;
    int m_dpi;
    QFont m_font;
    QPen m_pen;
    QPoint m_penPos;
    QList<QList<RPageOp>> m_pages;
    // Text is measured on an image of the printer's resolution.
    QImage m_metrics;
};
