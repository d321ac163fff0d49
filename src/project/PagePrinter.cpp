/*
 * Records a printout as lists of drawing operations and replays them page by page. BeginDoc clears
 * the old pages and opens the first; TextOut and LineTo append to the last page, using the font,
 * pen and pen position set before. Paint replays one page and ignores an index out of range.
 */
#include "project/PagePrinter.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

constexpr double InchesPerMetre = 39.3700787;

} // namespace

TPagePrinter::TPagePrinter(QSize pageSize, int dpi)
    : m_pageSize(pageSize), m_dpi(dpi > 0 ? dpi : 96), m_metrics(1, 1, QImage::Format_RGB32) {
    // Images hold their resolution in dots per metre: 300 dpi gives 11811.
    const int dpm = int(m_dpi * InchesPerMetre + 0.5);
    m_metrics.setDotsPerMeterX(dpm);
    m_metrics.setDotsPerMeterY(dpm);
}

void TPagePrinter::Clear() {
    m_pages.clear();
    m_pen = QPen();
    m_penPos = QPoint();
}

void TPagePrinter::SetFont(const QFont& font) { m_font = font; }

void TPagePrinter::BeginDoc() {
    Clear();
    NewPage();
}

void TPagePrinter::NewPage() {
    // The page is added before OnNewPage runs, so a callback that draws finds it instead of
    // starting yet another page.
    m_pages.append(QList<RPageOp>());
    if (OnNewPage)
        OnNewPage();
}

int TPagePrinter::TextWidth(const QString& text) const {
    return QFontMetrics(m_font, &m_metrics).horizontalAdvance(text);
}

int TPagePrinter::TextHeight(const QString&) const { return QFontMetrics(m_font, &m_metrics).height(); }

void TPagePrinter::TextOut(int x, int y, const QString& text) {
    if (m_pages.isEmpty())
        NewPage();
    RPageOp op;
    op.Kind = RPageOp::Text;
    op.From = QPoint(x, y);
    // Painters place text by its baseline: y 100 with an ascent of 12 is stored as 112.
    op.Baseline = y + QFontMetrics(m_font, &m_metrics).ascent();
    op.Str = text;
    op.Font = m_font;
    m_pages.last().append(op);
}

void TPagePrinter::SetPen(Qt::PenStyle style, const QColor& colour) {
    // Width 0 makes a cosmetic pen, one pixel wide at any scaling.
    m_pen = QPen(colour, 0, style);
}

void TPagePrinter::LineTo(int x, int y) {
    if (m_pages.isEmpty())
        NewPage();
    RPageOp op;
    op.Kind = RPageOp::Line;
    op.From = m_penPos;
    op.To = QPoint(x, y);
    op.Pen = m_pen;
    m_pages.last().append(op);
    m_penPos = op.To;
}

void TPagePrinter::Paint(QPainter& painter, int index) const {
    if (index < 0 || index >= m_pages.size())
        return;
    for (const RPageOp& op : m_pages[index]) {
        if (op.Kind == RPageOp::Line) {
            painter.setPen(op.Pen);
            painter.drawLine(op.From, op.To);
        } else {
            painter.setPen(QPen(Qt::black));
            painter.setFont(op.Font);
            painter.drawText(QPoint(op.From.x(), op.Baseline), op.Str);
        }
    }
}
