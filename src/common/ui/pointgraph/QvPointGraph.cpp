/*
 * Draws a curve of integer points over a labelled grid and lets the user drag the points. Prepare
 * derives the plot size and any unset grid step; XToPixel and YToPixel map values to pixels and
 * PixelToPoint maps back, so curve, hit test and dragging share one scale. A press picks
 * DragIndex, moves rewrite that point and repaint, and the release applies the last position and
 * ends the drag. Render paints grid, background callback, curve, markers and overlay callback in
 * that order, each over the one before.
 */
#include "common/ui/pointgraph/QvPointGraph.h"

#include <QFontMetrics>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

constexpr int CatchDistance = 5;
constexpr int MarkerHalf = 3;

// Truncating 32-bit results of products that could leave 32 bits on the way.
qint32 MulDiv(qint64 a, qint64 b, qint64 c) {
    // A zero divisor gives 0, so an empty range maps to the plot's edge instead of dividing by
    // zero.
    return c == 0 ? 0 : qint32(a * b / c);
}

// A number in fixed notation with the given decimals; with more integer
// digits than the precision of 5 it is written in scientific notation.
QString FixedText(double value, int decimals) {
    constexpr int Precision = 5;
    // Zero is excluded because it has no logarithm. 12345 has 5 integer digits and stays fixed;
    // 123456 has 6 and becomes 1.2346E+05, with the locale's decimal sign.
    if (value != 0 && std::floor(std::log10(std::fabs(value))) + 1 > Precision)
        return QLocale().toString(value, 'E', Precision - 1);
    return QLocale().toString(value, 'f', decimals);
}

} // namespace

TQvPointGraph::TQvPointGraph(QWidget* parent) : QWidget(parent) {
    Points.reserve(100);
    // Qt then does not clear the background, so Render must fill the whole widget before anything
    // else, even when there is no graph to draw.
    setAttribute(Qt::WA_OpaquePaintEvent);
    Paint();
}

int TQvPointGraph::AddPoint(QPoint point) {
    Points.push_back(point);
    return int(Points.size()) - 1;
}

void TQvPointGraph::Prepare() {
    // A widget of 350 by 230 pixels leaves a plot of 300 by 200; the rest is for labels and
    // margins.
    PlotWidth = width() - 50;
    PlotHeight = height() - 30;
    // A chosen step stays until the owner sets one again.
    if (XStep == 0)
        XStep = qint32((qint64(XMax) - XMin) / 10);
    // A range below 10 divides to 0, and with a step of 0 the grid loops in Render would not
    // advance. A range of 0 to 7 therefore gets step 1, 0 to 1000 gets 100.
    if (XStep == 0)
        XStep = 1;
    if (YStep == 0)
        YStep = qint32((qint64(YMax) - YMin) / 10);
    if (YStep == 0)
        YStep = 1;
}

void TQvPointGraph::Paint() {
    Prepare();
    update();
}

bool TQvPointGraph::CanDraw() const {
    // Render relies on this: non-empty ranges keep its divisors from being zero, and positive
    // steps let its grid loops end.
    return XMax > XMin && YMax > YMin && XStep > 0 && YStep > 0 && width() >= MinWidth &&
           height() >= MinHeight;
}

qint32 TQvPointGraph::XToPixel(qint32 x) const {
    // In this mode points are thousandths of the plot and the range does not matter: x 250 on a
    // plot 300 wide lies 75 pixels right of the margin. Otherwise x 10 in a range of 0 to 50 lies
    // 60 pixels right of it.
    if (PerMille == 1)
        return MulDiv(x, PlotWidth, 1000) + LeftMargin;
    return MulDiv(qint64(x) - XMin, PlotWidth, qint64(XMax) - XMin) + LeftMargin;
}

qint32 TQvPointGraph::YToPixel(qint32 y) const {
    // Values grow upwards but pixel rows grow downwards, hence the subtraction from PlotHeight.
    if (PerMille == 1)
        return PlotHeight - MulDiv(y, PlotHeight, 1000) + TopMargin;
    return PlotHeight - MulDiv(qint64(y) - YMin, PlotHeight, qint64(YMax) - YMin) + TopMargin;
}

QPoint TQvPointGraph::PixelToPoint(qint32 column, qint32 row) const {
    // Takes the margins off again and turns the row round, the reverse of XToPixel and YToPixel.
    // The result is not limited to the ranges.
    const qint64 dx = qint64(column) - LeftMargin;
    const qint64 dy = qint64(PlotHeight) - row + TopMargin;
    if (PerMille == 1)
        return {MulDiv(dx, 1000, PlotWidth), MulDiv(dy, 1000, PlotHeight)};
    // Without a plot the coordinates are the ranges' lower ends.
    return {PlotWidth == 0 ? XMin
                           : qint32(MulDiv(dx, qint64(XMax) - XMin, PlotWidth) + qint64(XMin)),
            PlotHeight == 0 ? YMin
                            : qint32(MulDiv(qint64(YMax) - YMin, dy, PlotHeight) + qint64(YMin))};
}

int TQvPointGraph::PointAt(qint32 column, qint32 row) const {
    bool first = false;
    for (int i = 0; i < PointCount(); ++i) {
        const qint32 px = XToPixel(Points[size_t(i)].x());
        const qint32 py = YToPixel(Points[size_t(i)].y());
        // Both limits are exclusive: a point at column 100 is caught from 96 to 104.
        if (px - CatchDistance < column && column < px + CatchDistance &&
            py - CatchDistance < row && row < py + CatchDistance) {
            // Point 0 gives way to any other point under the cursor: with points 0 and 3 both in
            // reach the result is 3. Among the others the lowest index wins.
            if (i > 0)
                return i;
            first = true;
        }
    }
    return first ? 0 : -1;
}

void TQvPointGraph::ImageMouseDown(qint32 column, qint32 row) {
    if (Draggable != 1)
        return;
    // Becomes -1 when no point is in reach, and ImageMouseMove then does nothing.
    DragIndex = PointAt(column, row);
    setCursor(Qt::ClosedHandCursor);
}

void TQvPointGraph::ImageMouseMove(qint32 column, qint32 row) {
    // The upper limit covers a list that has become shorter during the drag.
    if (DragIndex < 0 || DragIndex >= PointCount())
        return;
    Points[size_t(DragIndex)] = PixelToPoint(column, row);
    // Called before Paint, so what the handler changes in the graph shows in the same repaint.
    if (OnPointMoved)
        OnPointMoved(*this, DragIndex);
    Paint();
}

void TQvPointGraph::ImageMouseUp(qint32 column, qint32 row) {
    if (Draggable == 1)
        setCursor(Qt::PointingHandCursor);
    // Has to run before DragIndex is reset, or the release position would be lost.
    ImageMouseMove(column, row);
    DragIndex = -1;
}

void TQvPointGraph::paintEvent(QPaintEvent*) {
    QPainter canvas(this);
    Render(canvas);
}

void TQvPointGraph::Render(QPainter& canvas) {
    const QColor window = palette().color(QPalette::Base);
    canvas.fillRect(rect(), window);
    // The widget may have been resized since the last Paint, so the plot size is worked out again.
    Prepare();
    // Without a drawable graph neither callback is called.
    if (!CanDraw())
        return;

    canvas.setPen(QPen(Qt::gray, 1));
    canvas.setBrush(Qt::NoBrush);
    const QFontMetrics metrics(canvas.font());
    const auto drawLabel = [&](int left, int top, const QString& text) {
        const QPen grid = canvas.pen();
        canvas.setPen(Qt::black);
        // drawText expects the baseline, so the ascent is added to the top edge.
        canvas.drawText(QPoint(left, top + metrics.ascent()), text);
        canvas.setPen(grid);
    };
    const double divisor = LabelDivisor;

    // Vertical lines; a label where the gap to the previous line leaves room
    // for the last label drawn and 10 pixels more.
    qint32 lastWidth = -50;
    qint32 previous = 0;
    for (qint64 x = XMin;; x += XStep) {
        // The last step is cut to the range's end, which always gets its own line: 0 to 25 by 10
        // gives 0, 10, 20 and 25. The 64-bit counter can step past XMax without overflowing.
        if (x > XMax)
            x = XMax;
        const qint32 column =
            qint32(std::trunc(double(x - XMin) * PlotWidth / (double(XMax) - XMin)));
        canvas.drawLine(column + LeftMargin, TopMargin, column + LeftMargin, PlotHeight + 14);
        // The start value of -50 lets the first label through, as -40 is less than 0. After a
        // label 30 pixels wide the gap must be more than 40.
        if (lastWidth + 10 < column - previous) {
            const QString text = FixedText(double(x) / divisor, 1);
            const int textWidth = metrics.horizontalAdvance(text);
            drawLabel(column - textWidth / 2 + 31, PlotHeight + 15, text);
            lastWidth = textWidth;
        }
        previous = column;
        if (x >= XMax)
            break;
    }

    // Horizontal lines, labelled right-aligned to column 26.
    qint32 lastHeight = -50;
    previous = PlotHeight;
    for (qint64 y = YMin;; y += YStep) {
        if (y > YMax)
            y = YMax;
        const qint32 row =
            PlotHeight - qint32(std::trunc(double(y - YMin) * PlotHeight / (double(YMax) - YMin))) +
            TopMargin;
        canvas.drawLine(27, row, PlotWidth + LeftMargin, row);
        // Rows become smaller as y grows, so the gap is the previous row minus this one.
        if (lastHeight + 2 < previous - row) {
            lastHeight = metrics.height();
            const QString text = FixedText(double(y) / divisor, 0);
            drawLabel(26 - metrics.horizontalAdvance(text), row - lastHeight / 2 - 1, text);
        }
        previous = row;
        if (y >= YMax)
            break;
    }

    // Runs after the grid and before the curve, so the handler can cover the grid but not the
    // points.
    if (OnPaintBackground)
        OnPaintBackground(*this, canvas);

    if (!Points.empty()) {
        canvas.setPen(QPen(Qt::red, 2));
        QPoint from(XToPixel(Points[0].x()), YToPixel(Points[0].y()));
        for (size_t i = 1; i < Points.size(); ++i) {
            const QPoint to(XToPixel(Points[i].x()), YToPixel(Points[i].y()));
            canvas.drawLine(from, to);
            from = to;
        }
    }
    canvas.setPen(QPen(Qt::blue, 1));
    canvas.setBrush(Qt::blue);
    for (const QPoint& p : Points) {
        const int column = XToPixel(p.x());
        const int row = YToPixel(p.y());
        // Both corners belong to the QRect: a marker at column 100 spans 97 to 103, before the
        // outline.
        canvas.drawRect(QRect(QPoint(column - MarkerHalf, row - MarkerHalf),
                              QPoint(column + MarkerHalf, row + MarkerHalf)));
    }
    canvas.setBrush(Qt::NoBrush);

    if (OnPaintOverlay)
        OnPaintOverlay(*this, canvas);
}

void TQvPointGraph::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    ImageMouseDown(at.x(), at.y());
}

void TQvPointGraph::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    ImageMouseMove(at.x(), at.y());
}

void TQvPointGraph::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    ImageMouseUp(at.x(), at.y());
}
