// The arithmetic of the getting-started wizard's graphs: the V/f graph's x
// scale by maximum frequency, and the ramp graph's points, ranges and steps
// for single and two ramps, with halves rounded to the even neighbour and
// no curve where a range would be empty.

#include "gswizard/WizGraphCalc.h"

#include <QTest>

using TPoints = QList<QPoint>;
Q_DECLARE_METATYPE(TPoints)

class tst_WizGraphCalc : public QObject {
    Q_OBJECT

private slots:
    void vfScale_data() {
        QTest::addColumn<int>("hz");
        QTest::addColumn<int>("xMax");
        QTest::addColumn<int>("xStep");
        QTest::newRow("0 Hz") << 0 << 110 << 20;
        QTest::newRow("60 Hz") << 60 << 110 << 20;
        QTest::newRow("100 Hz") << 100 << 110 << 20;
        QTest::newRow("101 Hz") << 101 << 210 << 25;
        QTest::newRow("120 Hz") << 120 << 210 << 25;
        QTest::newRow("200 Hz") << 200 << 210 << 25;
        QTest::newRow("201 Hz") << 201 << 310 << 50;
        QTest::newRow("300 Hz") << 300 << 310 << 50;
        QTest::newRow("301 Hz") << 301 << 410 << 50;
        QTest::newRow("400 Hz") << 400 << 410 << 50;
    }
    void vfScale() {
        QFETCH(int, hz);
        QFETCH(int, xMax);
        QFETCH(int, xStep);
        const TVFScale scale = VFScaleOf(hz);
        QCOMPARE(scale.XMax, xMax);
        QCOMPARE(scale.XStep, xStep);
    }

    void rampPoints_data() {
        QTest::addColumn<QList<double>>("in"); // F002 F003 A092 A093 A095 A096 A004
        QTest::addColumn<int>("a094");
        QTest::addColumn<TPoints>("points");
        QTest::addColumn<QList<int>>("axes"); // XMax XStep YMax YStep
        QTest::newRow("single ramps") << QList<double>{10, 5, 20, 10, 25, 25, 50} << 0
                                      << TPoints{{0, 0}, {100, 500}, {100, 500}, {150, 0}, {150, 0}}
                                      << QList<int>{150, 10, 500, 100};
        QTest::newRow("two ramps") << QList<double>{10, 5, 20, 10, 25, 25, 50} << 1
                                   << TPoints{{0, 0}, {50, 250}, {150, 500}, {200, 250}, {225, 0}}
                                   << QList<int>{225, 20, 500, 100};
        // Any value but 0 draws two ramps.
        QTest::newRow("A094 = 2") << QList<double>{10, 5, 20, 10, 25, 25, 50} << 2
                                  << TPoints{{0, 0}, {50, 250}, {150, 500}, {200, 250}, {225, 0}}
                                  << QList<int>{225, 20, 500, 100};
        // 2.5 tenths go to the even 2, 7.5 to the even 8.
        QTest::newRow("halves to even") << QList<double>{0.25, 0.5, 0, 0, 0, 0, 60} << 0
                                        << TPoints{{0, 0}, {2, 600}, {2, 600}, {8, 0}, {8, 0}}
                                        << QList<int>{8, 0, 600, 120};
        QTest::newRow("two ramps, halves") << QList<double>{1, 1, 1, 1, 0.25, 0.75, 1} << 1
                                           << TPoints{{0, 0}, {2, 2}, {10, 10}, {12, 8}, {20, 0}}
                                           << QList<int>{20, 0, 10, 0};
    }
    void rampPoints() {
        QFETCH(QList<double>, in);
        QFETCH(int, a094);
        QFETCH(TPoints, points);
        QFETCH(QList<int>, axes);
        const TRampGraph g = TRampGraph::Of({in[0], in[1], in[2], in[3], in[4], in[5], in[6], a094});
        QVERIFY(g.Drawable);
        QCOMPARE(TPoints(g.Points.begin(), g.Points.end()), points);
        QCOMPARE(g.XMax, axes[0]);
        QCOMPARE(g.XStep, axes[1]);
        QCOMPARE(g.YMax, axes[2]);
        QCOMPARE(g.YStep, axes[3]);
    }

    // Where a range would be empty there is no curve; two ramps without a
    // maximum frequency divide by nothing.
    void emptyRangesDrawNothing_data() {
        QTest::addColumn<QList<double>>("in");
        QTest::addColumn<int>("a094");
        QTest::newRow("ramps round to 0 tenths") << QList<double>{0.01, 0.01, 0, 0, 0, 0, 50} << 0;
        QTest::newRow("no maximum frequency") << QList<double>{10, 5, 20, 10, 25, 25, 0} << 0;
        QTest::newRow("no maximum frequency, two ramps") << QList<double>{10, 5, 20, 10, 25, 25, 0} << 1;
        QTest::newRow("maximum frequency under half a tenth") << QList<double>{10, 5, 20, 10, 0, 0, 0.04} << 1;
    }
    void emptyRangesDrawNothing() {
        QFETCH(QList<double>, in);
        QFETCH(int, a094);
        const TRampGraph g = TRampGraph::Of({in[0], in[1], in[2], in[3], in[4], in[5], in[6], a094});
        QVERIFY(!g.Drawable);
    }
};

QTEST_GUILESS_MAIN(tst_WizGraphCalc)
#include "tst_WizGraphCalc.moc"
