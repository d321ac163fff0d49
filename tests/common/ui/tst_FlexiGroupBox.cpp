/*
 * Checks a group box that draws only chosen edges and a caption: its default values, the area left
 * for its contents, the pixels it paints and the place of its caption. Expected values are worked
 * out from the box's own font and palette at run time, so they hold under different fonts.
 * Painting is checked by grabbing the widget into an image, which needs a full GUI application.
 */
#include "common/ui/FlexiGroupBox.h"

#include <QFontMetrics>
#include <QImage>
#include <QTest>

namespace {

QRgb Shadow(const QWidget& w) {
    return w.palette().color(QPalette::Dark).rgb();
}

} // namespace

class TestFlexiGroupBox : public QObject {
    Q_OBJECT
private slots:
    void defaultsAndNegativeValues();
    void clientAreaLeavesRoomForCaptionAndEdges_data();
    void clientAreaLeavesRoomForCaptionAndEdges();
    void framesOnlyTheChosenEdges();
    void captionPlacement_data();
    void captionPlacement();
};

void TestFlexiGroupBox::defaultsAndNegativeValues() {
    TFlexiGroupBox box;
    QCOMPARE(box.EdgeBorders(), TEdgeBorders(ebTop));
    QCOMPARE(box.Alignment(), Qt::Alignment(Qt::AlignLeft));
    QCOMPARE(box.Ident(), 8);
    QCOMPARE(box.PadLeft(), 4);
    QCOMPARE(box.PadRight(), 4);
    // Negative values are ignored and the earlier ones stay; they are not clamped to 0, which is
    // itself a valid indent, as the end of this test shows.
    box.SetIdent(-1);
    box.SetPadLeft(-3);
    box.SetPadRight(-3);
    QCOMPARE(box.Ident(), 8);
    QCOMPARE(box.PadLeft(), 4);
    QCOMPARE(box.PadRight(), 4);
    box.SetIdent(0);
    QCOMPARE(box.Ident(), 0);
}

void TestFlexiGroupBox::clientAreaLeavesRoomForCaptionAndEdges_data() {
    QTest::addColumn<int>("edges");
    QTest::addColumn<bool>("ctl3D");
    QTest::addColumn<QMargins>("extra"); // beyond the caption height at the top
    QTest::newRow("none") << 0 << true << QMargins(0, 0, 0, 0);
    // A 3D edge takes 2 pixels from its side and a flat one 1; a side without an edge takes
    // nothing.
    QTest::newRow("top 3D") << int(ebTop) << true << QMargins(0, 2, 0, 0);
    QTest::newRow("all 3D") << int(ebLeft | ebTop | ebRight | ebBottom) << true << QMargins(2, 2, 2, 2);
    QTest::newRow("left bottom flat") << int(ebLeft | ebBottom) << false << QMargins(1, 0, 0, 1);
}

void TestFlexiGroupBox::clientAreaLeavesRoomForCaptionAndEdges() {
    QFETCH(int, edges);
    QFETCH(bool, ctl3D);
    QFETCH(QMargins, extra);
    TFlexiGroupBox box;
    box.resize(200, 100);
    box.SetCtl3D(ctl3D);
    box.SetEdgeBorders(TEdgeBorders(edges));
    const int h = QFontMetrics(box.font()).height();
    // The caption height is taken off the top in every row, even with no edges. With all 3D edges
    // and a height of 16, the area is 196 wide and 100 - 16 - 4 = 80 high.
    QCOMPARE(box.ClientArea(), QRect(0, 0, 200, 100) - QMargins(0, h, 0, 0) - extra);
    // Qt layouts place children inside contentsRect, so it has to agree with ClientArea or
    // children would cover the caption or the edges.
    QCOMPARE(box.contentsRect(), box.ClientArea());
}

void TestFlexiGroupBox::framesOnlyTheChosenEdges() {
    TFlexiGroupBox box;
    box.resize(200, 100);
    box.SetCaption(QStringLiteral("Motor"));
    // The top line runs through the middle of the caption's height, not along the widget's upper
    // border.
    const int h2 = QFontMetrics(box.font()).height() / 2;
    const QRgb shadow = Shadow(box);
    QImage image = box.grab().toImage();
    QCOMPARE(image.pixel(150, h2), shadow); // top line right of the caption
    QVERIFY(image.pixel(0, 60) != shadow);  // no left edge
    QVERIFY(image.pixel(100, 98) != shadow); // no bottom edge
    // The caption box covers the top line.
    QVERIFY(image.pixel(box.CaptionBox().left() + 1, h2) != shadow);

    box.SetEdgeBorders(ebLeft | ebTop | ebRight | ebBottom);
    image = box.grab().toImage();
    QCOMPARE(image.pixel(0, 60), shadow);
    // The dark line of the right edge lies at x 198, one pixel inside the last column 199.
    QCOMPARE(image.pixel(198, 60), shadow);
    QCOMPARE(image.pixel(100, 98), shadow);

    box.SetEdgeBorders({});
    image = box.grab().toImage();
    for (const QPoint p : {QPoint(150, h2), QPoint(0, 60), QPoint(198, 60), QPoint(100, 98)})
        QVERIFY(image.pixel(p) != shadow);
    // The caption is still drawn.
    const QRect cap = box.CaptionBox();
    // One pixel of the exact text colour is enough, so blended pixels at the borders of the
    // letters do not matter.
    bool ink = false;
    const QRgb text = box.palette().color(QPalette::WindowText).rgb();
    for (int x = cap.left(); x <= cap.right(); ++x)
        for (int y = cap.top(); y <= cap.bottom(); ++y)
            ink = ink || image.pixel(x, y) == text;
    QVERIFY(ink);
}

void TestFlexiGroupBox::captionPlacement_data() {
    QTest::addColumn<int>("alignment");
    // The rows name a rule and not a number, because the left position depends on the width of the
    // text in the current font.
    QTest::addColumn<QString>("expectedLeft"); // in terms of W, tw
    QTest::newRow("left") << int(Qt::AlignLeft) << "ident";
    QTest::newRow("right") << int(Qt::AlignRight) << "right";
    QTest::newRow("centre") << int(Qt::AlignHCenter) << "centre";
}

void TestFlexiGroupBox::captionPlacement() {
    QFETCH(int, alignment);
    QFETCH(QString, expectedLeft);
    TFlexiGroupBox box;
    box.resize(201, 80);
    box.SetCaption(QStringLiteral("Ramp"));
    box.SetIdent(10);
    box.SetPadLeft(3);
    box.SetPadRight(5);
    box.SetAlignment(Qt::Alignment(alignment));
    const int tw = QFontMetrics(box.font()).horizontalAdvance(QStringLiteral("Ramp"));
    // The caption box includes both pads. With a text 30 wide it is 38 wide, which gives left 10,
    // right 201 - 38 - 10 = 153 and centre 163 / 2 = 81; the indent plays no part in the centred
    // case.
    const int width = 3 + tw + 5;
    int left = 10;
    if (expectedLeft == QLatin1String("right"))
        left = 201 - width - 10;
    else if (expectedLeft == QLatin1String("centre"))
        left = (201 - width) / 2;
    QCOMPARE(box.CaptionBox(), QRect(left, 0, width, QFontMetrics(box.font()).height()));
}

QTEST_MAIN(TestFlexiGroupBox)
#include "tst_FlexiGroupBox.moc"
