// The point graph: the integer mapping of both modes and its inverse, which
// point a click catches, the grid step chosen for a step of 0 (and kept),
// the grid lines and labels as drawn, the drags (coinciding points, a graph
// that may not be dragged, a point dragged off the plot, the owner's
// correction, a press beside every point, the release), and the cases that
// only draw the background instead of dividing by zero or looping.

#include "common/ui/pointgraph/QvPointGraph.h"

#include <QImage>
#include <QPainter>
#include <QTest>

namespace {

// 150 x 130 pixels: a plot of 100 x 100.
constexpr QSize Size100{150, 130};

// Draws the graph into an image of its own size without showing it, which lets the tests compare
// single pixels. Widget and image coordinates are the same here.
QImage Render(TQvPointGraph& graph) {
    QImage image(graph.size(), QImage::Format_RGB32);
    // A new QImage holds undefined pixels. Magenta makes each pixel that the graph failed to paint
    // stand out in a comparison.
    image.fill(Qt::magenta);
    graph.render(&image);
    return image;
}

bool IsGrey(QRgb c) {
    // The match is exact, so a blended or antialiased line pixel does not count as grid grey.
    return QColor(c) == QColor(Qt::gray);
}

// Any dark (text) pixel in the rectangle.
bool HasText(const QImage& image, QRect area) {
    // Clipping keeps pixel() within the image. An area wholly outside becomes empty, the loops do
    // not run and the result is false. Grid grey has a qGray() of 160 and is not taken for text,
    // but pure red (87) and blue (39) would be, so the area must stay clear of curve and markers.
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 100)
                return true;
    return false;
}

} // namespace

// Each slot builds its own graph, and the _data slots feed rows to the slot they are named after.
// The expected pixels rest on fixed margins: the plot starts at column 30 and row 10, and is 50
// pixels narrower and 30 lower than the widget. At 150 x 130 the origin is therefore at pixel (30,
// 110) and the top right corner at (130, 10).
class TestQvPointGraph : public QObject {
    Q_OBJECT
private slots:
    void defaults();
    void mapping_data();
    void mapping();
    void pixelToPoint_data();
    void pixelToPoint();
    void pointAt_data();
    void pointAt();
    void stepChoice_data();
    void stepChoice();
    void gridLineColumns();
    void labelsNeedRoom_data();
    void labelsNeedRoom();
    void callbacksInOrder();
    void onlyBackground_data();
    void onlyBackground();
    void dragCoincidingPointsTakesTheSecond();
    void dragNotAllowed();
    void dragOffThePlotIsNotClamped();
    void ownerCorrectsTheMovedPoint();
    void pressBesidePointsMovesNothing();
    void releaseMovesAndEndsTheDrag();
};

void TestQvPointGraph::defaults() {
    TQvPointGraph graph;
    QCOMPARE(graph.PointCount(), 0);
    QCOMPARE(graph.XMin, 0);
    QCOMPARE(graph.XMax, 100);
    QCOMPARE(graph.YMin, 0);
    QCOMPARE(graph.YMax, 100);
    // QCOMPARE needs the same type on both sides, hence the cast for this byte-sized flag.
    QCOMPARE(graph.PerMille, quint8(1));
    QCOMPARE(graph.LabelDivisor, 1);
    QCOMPARE(graph.Draggable, quint8(1));
    QCOMPARE(graph.DragIndex, -1);
    // AddPoint() returns the index of the new point, the same index that PointAt(), DragIndex and
    // OnPointMoved use.
    QCOMPARE(graph.AddPoint({1, 2}), 0);
    QCOMPARE(graph.AddPoint({3, 4}), 1);
    QCOMPARE(graph.PointCount(), 2);
}

void TestQvPointGraph::mapping_data() {
    QTest::addColumn<int>("perMille");
    QTest::addColumn<QRect>("range"); // x: left..right, y: top..bottom as min..max
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QPoint>("pixel");
    // A plot of 303 x 207 pixels (widget 353 x 237).
    const QRect none(0, 0, 101, 101);
    // The odd plot size makes the divisions leave a remainder: 500 * 303 / 1000 = 151 and 30 + 151
    // = 181; 500 * 207 / 1000 = 103 and 217 - 103 = 114. Row 217 is the bottom of the plot, since
    // y grows upward.
    QTest::newRow("per mille, middle") << 1 << none << QPoint(500, 500) << QPoint(181, 114);
    QTest::newRow("per mille, origin") << 1 << none << QPoint(0, 0) << QPoint(30, 217);
    QTest::newRow("per mille, top right") << 1 << none << QPoint(1000, 1000) << QPoint(333, 10);
    // -7 * 303 / 1000 is -2.1 and becomes -2, giving 28; rounding down would give 27. For y, -1.4
    // becomes -1, one row below the plot's bottom at 217.
    QTest::newRow("per mille, below zero truncates toward zero")
        << 1 << none << QPoint(-7, -7) << QPoint(28, 218);
    // The offset from the minimum is scaled by the range: (7 - 4) * 303 / 16 = 56, so x is 86, and
    // 33 * 207 / 100 = 68, so y is 217 - 68 = 149.
    QTest::newRow("axis units 4..20")
        << 0 << QRect(QPoint(4, 0), QPoint(20, 100)) << QPoint(7, 33) << QPoint(86, 149);
    // Values below the minimum are mapped on, not clamped: (3 - 4) * 303 / 16 = -18 puts x at 12,
    // left of the plot.
    QTest::newRow("axis units below the range")
        << 0 << QRect(QPoint(4, 0), QPoint(20, 100)) << QPoint(3, -1) << QPoint(12, 219);
}

void TestQvPointGraph::mapping() {
    QFETCH(int, perMille);
    QFETCH(QRect, range);
    QFETCH(QPoint, point);
    QFETCH(QPoint, pixel);
    TQvPointGraph graph;
    graph.resize(353, 237);
    graph.PerMille = quint8(perMille);
    // The rectangle serves as a pair of ranges. right() is left + width - 1, so the 101 wide
    // default stands for 0..100, and a rectangle built from two corners returns them unchanged.
    graph.XMin = range.left();
    graph.XMax = range.right();
    graph.YMin = range.top();
    graph.YMax = range.bottom();
    // Paint() comes after the size and the ranges are set, because the plot size checked next must
    // belong to them: 353 - 50 and 237 - 30.
    graph.Paint();
    QCOMPARE(graph.PlotWidth, 303);
    QCOMPARE(graph.PlotHeight, 207);
    QCOMPARE(graph.XToPixel(point.x()), pixel.x());
    QCOMPARE(graph.YToPixel(point.y()), pixel.y());
}

void TestQvPointGraph::pixelToPoint_data() {
    QTest::addColumn<int>("perMille");
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QPoint>("point");
    // The way back truncates as well, so a round trip loses a little: 500 became pixel 181, and
    // 151 * 1000 / 303 gives 498. For y, 103 * 1000 / 207 gives 497.
    QTest::newRow("per mille, middle") << 1 << QPoint(181, 114) << QPoint(498, 497);
    // Pixels outside the plot give values outside 0..1000: -30 * 1000 / 303 = -99 and (217 - 300)
    // * 1000 / 207 = -400, again cut toward zero.
    QTest::newRow("per mille, left of the plot") << 1 << QPoint(0, 300) << QPoint(-99, -400);
    QTest::newRow("per mille, above the plot") << 1 << QPoint(400, 0) << QPoint(1221, 1048);
    // (86 - 30) * 16 / 303 = 2, plus the minimum 4, is 6, although the value 7 was drawn at this
    // pixel.
    QTest::newRow("axis units") << 0 << QPoint(86, 149) << QPoint(6, 32);
    // The truncation comes before the minimum is added: -30 * 16 / 303 = -1 and -1 + 4 = 3.
    QTest::newRow("axis units, left of the plot") << 0 << QPoint(0, 250) << QPoint(3, -15);
}

void TestQvPointGraph::pixelToPoint() {
    QFETCH(int, perMille);
    QFETCH(QPoint, pixel);
    QFETCH(QPoint, point);
    TQvPointGraph graph;
    graph.resize(353, 237);
    graph.PerMille = quint8(perMille);
    // This range is set for the per mille rows too. Their results do not depend on it, which shows
    // that the axis range plays no part in that mode.
    graph.XMin = 4;
    graph.XMax = 20;
    graph.Paint();
    QCOMPARE(graph.PixelToPoint(pixel.x(), pixel.y()), point);
}

void TestQvPointGraph::pointAt_data() {
    QTest::addColumn<QList<QPoint>>("points"); // per mille; plot 100 x 100, so 10 per pixel
    QTest::addColumn<QPoint>("mouse");
    QTest::addColumn<int>("index");
    // Point (500, 500) lies at pixel (80, 60).
    const QList<QPoint> one{{500, 500}};
    QTest::newRow("on the point") << one << QPoint(80, 60) << 0;
    // The reach is less than 5 pixels on each axis by itself, so 4 off on both axes still hits,
    // while 5 off on one axis misses.
    QTest::newRow("4 pixels off on both axes") << one << QPoint(84, 56) << 0;
    QTest::newRow("5 pixels off is outside") << one << QPoint(85, 60) << -1;
    QTest::newRow("5 pixels off upward is outside") << one << QPoint(80, 55) << -1;
    const QList<QPoint> four(4, QPoint(500, 500));
    // The search order shows when several points are in reach: the lowest index from 1 upward
    // wins, and point 0 is taken when no other point fits.
    QTest::newRow("four on one pixel: the second") << four << QPoint(80, 60) << 1;
    QTest::newRow("point 0 only when alone")
        << QList<QPoint>{{500, 500}, {900, 900}} << QPoint(80, 60) << 0;
    // Points 0, 2 and 3 lie at (80, 60), (82, 58) and (83, 57), all in reach of the mouse. Index 2
    // wins as the first hit after point 0; point 1 is far away at (30, 110).
    QTest::newRow("a later point before point 0")
        << QList<QPoint>{{500, 500}, {0, 0}, {520, 520}, {530, 530}} << QPoint(81, 59) << 2;
    QTest::newRow("none") << QList<QPoint>{} << QPoint(80, 60) << -1;
}

void TestQvPointGraph::pointAt() {
    QFETCH(QList<QPoint>, points);
    QFETCH(QPoint, mouse);
    QFETCH(int, index);
    TQvPointGraph graph;
    graph.resize(Size100);
    for (const QPoint& p : points)
        graph.AddPoint(p);
    graph.Paint();
    QCOMPARE(graph.PointAt(mouse.x(), mouse.y()), index);
}

void TestQvPointGraph::stepChoice_data() {
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("step"); // set by the owner before the first paint
    QTest::addColumn<int>("chosen");
    QTest::newRow("0..10 takes 1") << 10 << 0 << 1;
    // The chosen step is a tenth of the range, 250 / 10 = 25. Here 5 / 10 would be 0, with which
    // the grid would never advance, so 1 is the least.
    QTest::newRow("0..5 takes 1, not 0") << 5 << 0 << 1;
    QTest::newRow("0..250 takes 25") << 250 << 0 << 25;
    QTest::newRow("a step set stays") << 250 << 7 << 7;
}

void TestQvPointGraph::stepChoice() {
    QFETCH(int, max);
    QFETCH(int, step);
    QFETCH(int, chosen);
    TQvPointGraph graph;
    graph.resize(Size100);
    graph.XMax = max;
    graph.YMax = max;
    graph.XStep = step;
    graph.YStep = step;
    graph.Paint();
    QCOMPARE(graph.XStep, chosen);
    QCOMPARE(graph.YStep, chosen);
    // The chosen step is kept when the range changes without a new step.
    graph.XMax = 1000;
    graph.YMax = 1000;
    graph.Paint();
    Render(graph);
    QCOMPARE(graph.XStep, chosen);
    QCOMPARE(graph.YStep, chosen);
}

void TestQvPointGraph::gridLineColumns() {
    TQvPointGraph graph;
    graph.resize(Size100);
    graph.XMin = 4;
    graph.XMax = 20;
    graph.XStep = 3; // lines at 4, 7, ... 19 and the last one cut to 20
    // Gives lines at 0, 40 and 80 and a last one cut to 100, at rows 110, 70, 30 and 10.
    graph.YStep = 40;
    graph.Paint();
    const QImage image = Render(graph);
    // column = trunc((x - 4) * 100 / 16) + 30; row 50 lies between the
    // horizontal lines (110, 70, 30, 10).
    const QList<int> lines{30, 48, 67, 86, 105, 123, 130};
    for (int x = 0; x < image.width(); ++x)
        QVERIFY2(IsGrey(image.pixel(x, 50)) == lines.contains(x), qPrintable(QString::number(x)));
    // The lines reach from row 10 to 4 pixels below the plot.
    QVERIFY(IsGrey(image.pixel(48, 10)));
    // The plot ends at row 110, and the lines run on as tick marks to row 114.
    QVERIFY(IsGrey(image.pixel(48, 114)));
    QVERIFY(!IsGrey(image.pixel(48, 9)));
    QVERIFY(!IsGrey(image.pixel(48, 115)));
    // Horizontal lines start at column 27 and end at the plot's right edge.
    QVERIFY(IsGrey(image.pixel(27, 70)));
    QVERIFY(!IsGrey(image.pixel(26, 70)) || qGray(image.pixel(26, 70)) < 100);
    QVERIFY(IsGrey(image.pixel(130, 70)));
    QVERIFY(!IsGrey(image.pixel(131, 70)));
}

void TestQvPointGraph::labelsNeedRoom_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<QList<bool>>("labelled"); // at the columns 0, 50 and 100 of the plot
    // The range 0..100 spans 100 pixels, so the step is also the distance between lines in pixels.
    // Labels need more than 10 pixels, and 50 are enough; the first label is drawn in each case.
    QTest::newRow("100 lines: the first only") << 1 << QList<bool>{true, false, false};
    QTest::newRow("10 pixels apart: too close") << 10 << QList<bool>{true, false, false};
    QTest::newRow("50 pixels apart: all") << 50 << QList<bool>{true, true, true};
}

void TestQvPointGraph::labelsNeedRoom() {
    QFETCH(int, step);
    QFETCH(QList<bool>, labelled);
    TQvPointGraph graph;
    graph.resize(Size100);
    graph.LabelDivisor = 10;
    graph.XStep = step;
    graph.YStep = 100; // keeps the y labels to the left edge
    graph.Paint();
    const QImage image = Render(graph);
    // The x labels stand below the plot (from row 115), centred on their line.
    const QList<int> columns{0, 50, 100};
    for (int i = 0; i < columns.size(); ++i) {
        const int centre = columns[i] + 31;
        // For the first column the area would start at 31 - 8 = 23. It is cut to 27 to keep the y
        // labels at the left edge from counting as an x label.
        QCOMPARE(HasText(image, QRect(QPoint(qMax(27, centre - 8), 115), QPoint(centre + 8, 129))),
                 labelled[i]);
    }
}

void TestQvPointGraph::callbacksInOrder() {
    TQvPointGraph graph;
    graph.resize(Size100);
    graph.AddPoint({0, 0});
    graph.AddPoint({1000, 1000});
    QStringList calls;
    graph.OnPaintBackground = [&](TQvPointGraph& g, QPainter& canvas) {
        QCOMPARE(&g, &graph);
        calls << "background";
        // Drawn under the curve: the curve's red covers it.
        canvas.fillRect(QRect(70, 60, 21, 21), Qt::green);
    };
    graph.OnPaintOverlay = [&](TQvPointGraph&, QPainter& canvas) {
        calls << "overlay";
        // Drawn over the end point's marker.
        canvas.fillRect(QRect(127, 7, 7, 7), Qt::yellow);
    };
    // Paint() is not called in this slot, so both callbacks come from this one drawing, and the
    // list also proves that each ran once.
    const QImage image = Render(graph);
    QCOMPARE(calls, QStringList({"background", "overlay"}));
    // The curve runs from (30, 110) to (130, 10), so it crosses the green square at (80, 60).
    // Pixel (72, 78) is in the square but off the curve and stays green.
    QCOMPARE(QColor(image.pixel(80, 60)), QColor(Qt::red));
    QCOMPARE(QColor(image.pixel(72, 78)), QColor(Qt::green));
    // The overlay's yellow hides the blue marker of the end point, while the marker at the start,
    // which the overlay does not touch, is still blue.
    QCOMPARE(QColor(image.pixel(130, 10)), QColor(Qt::yellow));
    QCOMPARE(QColor(image.pixel(30, 110)), QColor(Qt::blue));
}

void TestQvPointGraph::onlyBackground_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("range");
    QTest::addColumn<int>("xStep");
    QTest::newRow("empty x range") << Size100 << QRect(QPoint(5, 0), QPoint(5, 100)) << 0;
    QTest::newRow("empty y range") << Size100 << QRect(QPoint(0, 7), QPoint(100, 7)) << 0;
    // QRect does not reorder its corners, so right() returns 10 with left() at 50 and the range
    // stays reversed.
    QTest::newRow("reversed x range") << Size100 << QRect(QPoint(50, 0), QPoint(10, 100)) << 0;
    QTest::newRow("negative step") << Size100 << QRect(QPoint(0, 0), QPoint(100, 100)) << -5;
    // With margins of 50 and 30 pixels, this size leaves a plot width of 0 and the next one a plot
    // height of 0.
    QTest::newRow("50 x 130 pixels")
        << QSize(50, 130) << QRect(QPoint(0, 0), QPoint(100, 100)) << 0;
    QTest::newRow("150 x 30 pixels")
        << QSize(150, 30) << QRect(QPoint(0, 0), QPoint(100, 100)) << 0;
}

void TestQvPointGraph::onlyBackground() {
    QFETCH(QSize, size);
    QFETCH(QRect, range);
    QFETCH(int, xStep);
    TQvPointGraph graph;
    graph.resize(size);
    // In axis units the mapping divides by the range, so an empty range matters here; in per mille
    // mode the divisor is 1000.
    graph.PerMille = 0;
    graph.XMin = range.left();
    graph.XMax = range.right();
    graph.YMin = range.top();
    graph.YMax = range.bottom();
    graph.XStep = xStep;
    graph.AddPoint({5, 7});
    graph.AddPoint({10, 50});
    bool painted = false;
    graph.OnPaintBackground = [&](TQvPointGraph&, QPainter&) {
        painted = true;
    };
    graph.Paint();
    QVERIFY(!graph.CanDraw());
    const QImage image = Render(graph);
    // Each pixel must have this colour, so neither a grid line, marker or label nor the magenta
    // fill may show through.
    const QRgb window = graph.palette().color(QPalette::Base).rgb();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(image.pixel(x, y), window);
    // The owner's background callback is skipped too, not just the grid and the curve.
    QVERIFY(!painted);
    // The mapping answers without dividing by zero.
    graph.XToPixel(5);
    graph.YToPixel(7);
    graph.PixelToPoint(40, 40);
    graph.PointAt(40, 40);
}

void TestQvPointGraph::dragCoincidingPointsTakesTheSecond() {
    TQvPointGraph graph;
    graph.resize(Size100);
    for (int i = 0; i < 4; ++i)
        graph.AddPoint({500, 500});
    graph.Paint();
    QList<int> moved;
    graph.OnPointMoved = [&](TQvPointGraph&, int index) {
        moved << index;
    };
    QTest::mousePress(&graph, Qt::LeftButton, {}, QPoint(80, 60));
    // All four points share pixel (80, 60), and the press takes index 1 as PointAt() does.
    QCOMPARE(graph.DragIndex, 1);
    QCOMPARE(graph.cursor().shape(), Qt::ClosedHandCursor);
    // A move event has no button that changed, so that argument is NoButton, while the left button
    // is listed as held.
    QMouseEvent move(QEvent::MouseMove, QPointF(90, 40), graph.mapToGlobal(QPointF(90, 40)),
                     Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&graph, &move);
    QTest::mouseRelease(&graph, Qt::LeftButton, {}, QPoint(100, 30));
    // One call comes from the move and one from the release; the press makes none. The release
    // sets the final place: (100 - 30) * 10 = 700 and (110 - 30) * 10 = 800.
    QCOMPARE(moved, QList<int>({1, 1}));
    QCOMPARE(graph.Points[1], QPoint(700, 800));
    for (int i : {0, 2, 3})
        QCOMPARE(graph.Points[size_t(i)], QPoint(500, 500));
    QCOMPARE(graph.DragIndex, -1);
    QCOMPARE(graph.cursor().shape(), Qt::PointingHandCursor);
}

void TestQvPointGraph::dragNotAllowed() {
    TQvPointGraph graph;
    graph.resize(Size100);
    graph.AddPoint({500, 500});
    graph.Draggable = 0;
    graph.Paint();
    // The shape is read before the press, so the test does not need to know which cursor a fixed
    // graph has.
    const Qt::CursorShape before = graph.cursor().shape();
    bool moved = false;
    graph.OnPointMoved = [&](TQvPointGraph&, int) {
        moved = true;
    };
    QTest::mousePress(&graph, Qt::LeftButton, {}, QPoint(80, 60));
    QTest::mouseRelease(&graph, Qt::LeftButton, {}, QPoint(100, 30));
    QCOMPARE(graph.DragIndex, -1);
    QCOMPARE(graph.Points[0], QPoint(500, 500));
    QVERIFY(!moved);
    QCOMPARE(graph.cursor().shape(), before);
}

void TestQvPointGraph::dragOffThePlotIsNotClamped() {
    TQvPointGraph graph;
    graph.resize(Size100);
    graph.AddPoint({500, 500});
    graph.Paint();
    QTest::mousePress(&graph, Qt::LeftButton, {}, QPoint(80, 60));
    QTest::mouseRelease(&graph, Qt::LeftButton, {}, QPoint(145, 125));
    // The release lies right of and below the plot: (145 - 30) * 10 = 1150 and (110 - 125) * 10 =
    // -150.
    QCOMPARE(graph.Points[0], QPoint(1150, -150));
    // A point off the plot can still be caught, as (1150, -150) maps back to this pixel. The next
    // release gives (2 - 30) * 10 = -280 and (110 - 3) * 10 = 1070.
    QTest::mousePress(&graph, Qt::LeftButton, {}, QPoint(145, 125));
    QTest::mouseRelease(&graph, Qt::LeftButton, {}, QPoint(2, 3));
    QCOMPARE(graph.Points[0], QPoint(-280, 1070));
}

void TestQvPointGraph::ownerCorrectsTheMovedPoint() {
    TQvPointGraph graph;
    graph.resize(Size100);
    graph.AddPoint({0, 0});
    graph.AddPoint({500, 500});
    graph.Paint();
    // The owner clamps to the plot and moves the neighbour along; the
    // repaint shows the corrected points.
    graph.OnPointMoved = [](TQvPointGraph& g, int index) {
        // The callback gets a point that has already moved and writes to the stored one through
        // this reference, so its changes last.
        QPoint& p = g.Points[size_t(index)];
        p = QPoint(qBound(0, p.x(), 1000), qBound(0, p.y(), 1000));
        g.Points[0].setY(p.y());
    };
    QTest::mousePress(&graph, Qt::LeftButton, {}, QPoint(80, 60));
    // This release alone would give (1190, 1100); the callback brings it back to (1000, 1000) and
    // lifts point 0 to the same y.
    QTest::mouseRelease(&graph, Qt::LeftButton, {}, QPoint(149, 0));
    QCOMPARE(graph.Points[1], QPoint(1000, 1000));
    QCOMPARE(graph.Points[0], QPoint(0, 1000));
    const QImage image = Render(graph);
    QCOMPARE(QColor(image.pixel(130, 10)), QColor(Qt::blue));
    // Point 0 is now drawn at the top left corner of the plot, so the neighbour's change reached
    // the picture as well.
    QCOMPARE(QColor(image.pixel(30, 10)), QColor(Qt::blue));
}

void TestQvPointGraph::pressBesidePointsMovesNothing() {
    TQvPointGraph graph;
    graph.resize(Size100);
    graph.AddPoint({500, 500});
    graph.Paint();
    bool moved = false;
    graph.OnPointMoved = [&](TQvPointGraph&, int) {
        moved = true;
    };
    QTest::mousePress(&graph, Qt::LeftButton, {}, QPoint(40, 100));
    QCOMPARE(graph.DragIndex, -1);
    // The drag cursor shows all the same.
    QCOMPARE(graph.cursor().shape(), Qt::ClosedHandCursor);
    // The release is right on the point, yet nothing moves: the press decides which point is
    // dragged.
    QTest::mouseRelease(&graph, Qt::LeftButton, {}, QPoint(80, 60));
    QVERIFY(!moved);
    QCOMPARE(graph.Points[0], QPoint(500, 500));
}

void TestQvPointGraph::releaseMovesAndEndsTheDrag() {
    TQvPointGraph graph;
    graph.resize(Size100);
    graph.PerMille = 0;
    graph.XMin = 4;
    graph.XMax = 20;
    graph.AddPoint({12, 50});
    graph.Paint();
    // The point (12, 50) lies at 30 + 8 * 100 / 16 = 80 and 110 - 50 = 60. The right button drags
    // just as the left one does.
    QTest::mousePress(&graph, Qt::RightButton, {}, QPoint(80, 60));
    QCOMPARE(graph.DragIndex, 0);
    QTest::mouseRelease(&graph, Qt::RightButton, {}, QPoint(55, 35));
    // x = 25 * 16 / 100 + 4, y = 100 * 75 / 100
    QCOMPARE(graph.Points[0], QPoint(8, 75));
    QCOMPARE(graph.DragIndex, -1);
    // Moving afterwards changes nothing.
    graph.ImageMouseMove(100, 100);
    // With the drag still active, the move to (100, 100) would have given (15, 10).
    QCOMPARE(graph.Points[0], QPoint(8, 75));
}

// QTEST_MAIN creates the application object that widgets need before any slot runs. The moc
// include below it is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestQvPointGraph)
#include "tst_QvPointGraph.moc"
