// The monitor's trend drawing as pure functions: where a value lands in its
// band, when it turns red, the redraw period the thread keeps, and the walk
// over a sample buffer that places the segments and drops what has left the
// pane.

#include "operation/TrendDrawing.h"

#include "common/Clock.h"
#include "support/GridTestInverter.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <limits>

namespace {

constexpr int None = std::numeric_limits<int>::min();

// A buffer of samples given as (value, spacing) pairs, oldest first.
TParamGraphData Buffer(std::initializer_list<std::pair<int, int>> samples, int redraws) {
    TParamGraphData b;
    for (const auto& [value, spacing] : samples)
        b.Samples.append(TParamSample{value, spacing});
    b.Count = int(b.Samples.size());
    b.Marker = redraws;
    return b;
}

} // namespace

class tst_TrendDrawing : public QObject {
    Q_OBJECT
private slots:
    void y_data();
    void y();
    void colour_data();
    void colour();
    void period_data();
    void period();
    void range_data();
    void range();
    void walk();
    void pruning_data();
    void pruning();
    void lockedBandStaysEmpty();
    void bandWithoutLimits_data();
    void bandWithoutLimits();
    void scaleTexts_data();
    void scaleTexts();
    void scaleDrawnAtTheLeft();
};

void tst_TrendDrawing::y_data() {
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("v");
    QTest::addColumn<int>("y");
    // c = h - 4: the low limit sits at c + 2, the high limit at 2.
    QTest::newRow("low") << 0 << 60 << 0 << 100 << 0 << 58;
    QTest::newRow("high") << 0 << 60 << 0 << 100 << 100 << 2;
    QTest::newRow("middle") << 0 << 60 << 0 << 100 << 50 << 30;
    QTest::newRow("band offset") << 100 << 60 << 0 << 100 << 50 << 130;
    // (56 / 3) * 1 = 18.67, truncated to 18.
    QTest::newRow("truncated") << 0 << 60 << 0 << 3 << 1 << 40;
    QTest::newRow("below low clamps") << 0 << 60 << 0 << 100 << -50 << 59;
    QTest::newRow("above high clamps") << 0 << 60 << 0 << 100 << 500 << 1;
    QTest::newRow("negative range") << 0 << 30 << -100 << 100 << 0 << 15;
    // An empty or inverted range is scaled over 0..65535.
    QTest::newRow("empty range") << 0 << 60 << 0 << 0 << 0 << 58;
    QTest::newRow("inverted range") << 0 << 60 << 10 << 0 << 0 << 58;
}

void tst_TrendDrawing::y() {
    QFETCH(int, top);
    QFETCH(int, h);
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(int, v);
    QFETCH(int, y);
    QCOMPARE(TrendY(top, h, low, high, v), y);
}

void tst_TrendDrawing::colour_data() {
    QTest::addColumn<bool>("addOnValid");
    QTest::addColumn<int>("addOn");
    QTest::addColumn<int>("v");
    QTest::addColumn<bool>("normal");
    QTest::newRow("inside") << false << 0 << 50 << true;
    QTest::newRow("at low") << false << 0 << 10 << true;
    QTest::newRow("at high") << false << 0 << 100 << true;
    QTest::newRow("below") << false << 0 << 9 << false;
    QTest::newRow("above") << false << 0 << 101 << false;
    QTest::newRow("add-on value") << true << 999 << 999 << true;
    QTest::newRow("other than add-on") << true << 999 << 998 << false;
    QTest::newRow("add-on not valid") << false << 999 << 999 << false;
}

void tst_TrendDrawing::colour() {
    QFETCH(bool, addOnValid);
    QFETCH(int, addOn);
    QFETCH(int, v);
    QFETCH(bool, normal);
    RTrendRange range;
    range.Low = 10;
    range.High = 100;
    range.AddOnValid = addOnValid;
    range.AddOn = addOn;
    QCOMPARE(TrendValueNormal(range, v), normal);
}

void tst_TrendDrawing::period_data() {
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("effective");
    QTest::newRow("rate 0") << TrendRatePeriodsMs[0] << 80;
    QTest::newRow("rate 1") << TrendRatePeriodsMs[1] << 320;
    QTest::newRow("rate 2") << TrendRatePeriodsMs[2] << 1040;
    QTest::newRow("a step") << 80 << 80;
    QTest::newRow("initial 45") << 45 << 80;
    QTest::newRow("one more") << 81 << 160;
}

void tst_TrendDrawing::period() {
    QFETCH(int, period);
    QFETCH(int, effective);
    QCOMPARE(EffectiveTrendPeriodMs(period), effective);
}

void tst_TrendDrawing::range_data() {
    QTest::addColumn<int>("low"); // None: no limit
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("wantLow");
    QTest::addColumn<int>("wantHigh");
    QTest::newRow("limits") << 10 << 500 << 10 << 500;
    QTest::newRow("low not below high") << 7 << 7 << 0 << 65535;
    QTest::newRow("no low") << None << 500 << 0 << 65535;
    QTest::newRow("no high") << 10 << None << 0 << 65535;
}

void tst_TrendDrawing::range() {
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(int, wantLow);
    QFETCH(int, wantHigh);
    qvtest::TGridTestInverter inv;
    qvtest::RTestParam t{QStringLiteral("A001")};
    if (low != None)
        t.Low = low;
    if (high != None)
        t.High = high;
    TInvParam* p = inv.Add(t);
    RTrendRange r = TrendRangeOf(*p);
    QCOMPARE(r.Low, wantLow);
    QCOMPARE(r.High, wantHigh);
    QCOMPARE(r.Limits, low != None && high != None && low < high);
    QVERIFY(!r.Locked);
    inv.Locked = true;
    QVERIFY(TrendRangeOf(*p).Locked);
}

void tst_TrendDrawing::walk() {
    // Three samples: 0 (oldest), 100 two redraws later, 50 one redraw later;
    // one redraw since: the newest stands at offset 0 (this redraw counts).
    TParamGraphData b = Buffer({{0, 0}, {100, 2}, {50, 1}}, 0);
    RTrendRange range;
    range.Low = 0;
    range.High = 100;
    TTrendSegments s;
    CollectTrendBand(b, range, 200, 10, 60, s);
    QCOMPARE(b.Marker, 1);
    QCOMPARE(b.Count, 3);
    const int y50 = TrendY(10, 60, 0, 100, 50);
    const int y100 = TrendY(10, 60, 0, 100, 100);
    const int y0 = TrendY(10, 60, 0, 100, 0);
    QCOMPARE(s.Normal.size(), 2);
    QCOMPARE(s.Normal[0], QLine(198, y50, 198, y100));
    QCOMPARE(s.Normal[1], QLine(197, y100, 196, y0));
    QCOMPARE(s.Markers.size(), 2);
    QCOMPARE(s.Markers[0], QLine(199, y50 - 1, 199, y50 + 2));
    QCOMPARE(s.Markers[1], QLine(198, y100 - 1, 198, y100 + 2));
    QVERIFY(s.Red.isEmpty());

    // A value outside the range draws its segment red.
    TParamGraphData red = Buffer({{0, 0}, {200, 1}}, 0);
    s.clear();
    CollectTrendBand(red, range, 200, 10, 60, s);
    QCOMPARE(s.Red.size(), 1);
    QVERIFY(s.Normal.isEmpty());
}

void tst_TrendDrawing::pruning_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("redraws");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("firstValue");
    // Samples 1..5, each one redraw after the previous; the newest at offset
    // redraws (counting this one) - 1.
    QTest::newRow("all inside") << 100 << 0 << 5 << 1;
    // Width 5: offsets 2, 3, 4, 5: the sample at offset 4 (value 3) is the
    // first past width - 2 = 3; it and the newer ones stay.
    QTest::newRow("oldest leave") << 5 << 2 << 3 << 3;
    // The newest itself is past the edge: fewer than two remain, none stay.
    QTest::newRow("all leave") << 5 << 10 << 0 << 0;
}

void tst_TrendDrawing::pruning() {
    QFETCH(int, width);
    QFETCH(int, redraws);
    QFETCH(int, count);
    QFETCH(int, firstValue);
    TParamGraphData b = Buffer({{1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}, redraws);
    TTrendSegments s;
    CollectTrendBand(b, RTrendRange(), width, 0, 60, s);
    QCOMPARE(b.Count, count);
    if (count > 0) {
        QCOMPARE(b.Samples[0].Value, firstValue);
        QCOMPARE(b.Samples[count - 1].Value, 5);
    }
}

void tst_TrendDrawing::lockedBandStaysEmpty() {
    TParamGraphData b = Buffer({{1, 0}, {2, 1}, {3, 1}}, 0);
    RTrendRange range;
    range.Locked = true;
    TTrendSegments s;
    CollectTrendBand(b, range, 100, 0, 60, s);
    QVERIFY(s.Normal.isEmpty() && s.Red.isEmpty() && s.Markers.isEmpty());
    QImage image(100, 60, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        PaintTrendSegments(painter, s, WindowTrendColours());
    }
    QImage black(100, 60, QImage::Format_RGB32);
    black.fill(Qt::black);
    QCOMPARE(image, black);
}

// A parameter without limits (the output frequency, two decimals) is drawn
// over the values sampled so far: its step from 0 to 23.45 Hz crosses the
// band; a single value stands in its middle; with limits nothing changes.
void tst_TrendDrawing::bandWithoutLimits_data() {
    QTest::addColumn<bool>("limits");
    QTest::addColumn<QList<int>>("values"); // sampled, oldest first
    QTest::addColumn<int>("wantLow");
    QTest::addColumn<int>("wantHigh");
    QTest::newRow("step from 0 to 23.45") << false << QList<int>{0, 0, 2345} << 0 << 2345;
    QTest::newRow("one value") << false << QList<int>{500, 500} << 499 << 501;
    QTest::newRow("negative values") << false << QList<int>{-20, 30, 10} << -20 << 30;
    QTest::newRow("with limits") << true << QList<int>{0, 2345} << 0 << 10000;
}

void tst_TrendDrawing::bandWithoutLimits() {
    QFETCH(bool, limits);
    QFETCH(QList<int>, values);
    QFETCH(int, wantLow);
    QFETCH(int, wantHigh);
    qvtest::TGridTestInverter inv;
    qvtest::RTestParam t{QStringLiteral("d001")};
    t.DecimalPlaces = 2;
    if (limits) {
        t.Low = 0;
        t.High = 10000;
    }
    TInvParam* p = inv.Add(t);
    TTestClock clock(1000);
    p->Clock = &clock;
    for (int v : values) {
        clock.Advance(50); // the monitor keeps samples 50 ms apart
        p->AddSample(v, 0);
    }
    TParamGraphData& b = p->SampleBuffers(0);
    QCOMPARE(b.Range.DecimalPlaces, 2);
    const RTrendRange r = BandTrendRange(b);
    QCOMPARE(r.Low, wantLow);
    QCOMPARE(r.High, wantHigh);
    // Every value lies inside: nothing is drawn red.
    TTrendSegments s;
    CollectTrendBand(b, r, 200, 0, 24, s);
    QVERIFY(s.Red.isEmpty());
    if (!limits && values.last() == 2345) {
        // The step spans the band: from its bottom to its top.
        const QLine step = s.Normal.first();
        QCOMPARE(step.y1(), TrendY(0, 24, r.Low, r.High, 2345));
        QCOMPARE(step.y2(), TrendY(0, 24, r.Low, r.High, 0));
        QVERIFY2(step.y2() - step.y1() >= 24 - 4, qPrintable(QStringLiteral("%1..%2").arg(step.y1()).arg(step.y2())));
    }
}

void tst_TrendDrawing::scaleTexts_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("places");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 60 << 0 << "60";
    QTest::newRow("two places") << 2345 << 2 << "23.45";
    QTest::newRow("leading zeros") << 5 << 2 << "0.05";
    QTest::newRow("negative") << -5 << 1 << "-0.5";
    QTest::newRow("lowest") << std::numeric_limits<int>::min() << 0 << "-2147483648";
}

void tst_TrendDrawing::scaleTexts() {
    QFETCH(int, value);
    QFETCH(int, places);
    QFETCH(QString, text);
    QCOMPARE(TrendScaleText(value, places), text);
}

// The ends of the scale are written at the band's left, where a row is high
// enough to read them; not in a band too low, nor while the drive is locked.
void tst_TrendDrawing::scaleDrawnAtTheLeft() {
    const auto draw = [](int h, bool locked) {
        QImage image(200, 60, QImage::Format_RGB32);
        image.fill(Qt::black);
        RTrendRange r;
        r.Low = 0;
        r.High = 2345;
        r.DecimalPlaces = 2;
        r.Locked = locked;
        QPainter painter(&image);
        PaintTrendScale(painter, r, 10, h, Qt::white);
        return image;
    };
    const auto litIn = [](const QImage& image, const QRect& area) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.pixelColor(x, y) != QColor(Qt::black))
                    return true;
        return false;
    };
    const QImage tall = draw(24, false);
    QVERIFY(litIn(tall, QRect(0, 10, 60, 12)));  // the high end in the upper half
    QVERIFY(litIn(tall, QRect(0, 22, 60, 12)));  // the low end in the lower half
    QVERIFY(!litIn(tall, QRect(100, 0, 100, 60))); // the trend's side stays free
    QVERIFY(!litIn(tall, QRect(0, 35, 200, 25)));  // nothing below the band
    QVERIFY(!litIn(draw(10, false), QRect(0, 0, 200, 60)));
    QVERIFY(!litIn(draw(24, true), QRect(0, 0, 200, 60)));
}

QTEST_MAIN(tst_TrendDrawing)
#include "tst_TrendDrawing.moc"
