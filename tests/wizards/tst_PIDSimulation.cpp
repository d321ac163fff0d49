// The PID wizard's simulation tick as a pure function: the 1000-point wrap,
// the limits simulation of each family (missing or reversed limits, no
// deviation limit, limits in percent of A004 and an unknown A004), the
// slider range, and the outputs simulation with the second-stage hysteresis
// and the deviation warning.

#include "wizards/PIDSimulation.h"

#include <QTest>

#include <cmath>

// Checks single ticks of the simulation by building a state, calling TPIDSimulation on it and
// comparing the returned series, flags or slider range with values worked out by hand. The
// simulation's only inputs here are the state fields, so a test can jump to any point count
// without running the ticks before it. Rows come from the paired _data slots, and EPIDSimKind is
// declared as a metatype so that it can be one of their columns. The hysteresis test also chains
// ticks, handing each returned stage flag back in the next state.
Q_DECLARE_METATYPE(EPIDSimKind)

namespace {

// Takes the sine in radians, so `period` is a divisor and not the length of a wave: a full wave
// takes 2 pi * period points, about 314 for 50 and 440 for 70. The sum is done in double and
// narrowed once at the end.
float Sine(int n, double period) {
    return float(std::sin(double(n) / period));
}

} // namespace

// Qt Test pairs a slot with its _data slot by name and runs it once per row. Row values are
// streamed in column order and must have the column's exact type, hence the f suffixes; QFETCH
// looks columns up by name, so a renamed column must change in both slots.
class TestPIDSimulation : public QObject {
    Q_OBJECT
private slots:
    void wrapsAtThousandPoints_data();
    void wrapsAtThousandPoints();
    void limits_data();
    void limits();
    void sliderRange_data();
    void sliderRange();
    void secondStageHysteresis_data();
    void secondStageHysteresis();
    void deviationWarning_data();
    void deviationWarning();
};

void TestPIDSimulation::wrapsAtThousandPoints_data() {
    QTest::addColumn<EPIDSimKind>("kind");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<int>("series");
    QTest::addColumn<float>("expected");
    // No deviation limit: the virtual output is 50 + 50 sin(n / 50) with n
    // the count read before emptying.
    QTest::newRow("first") << EPIDSimKind::Limits << 0 << false << 5 << 50.0f;
    // 999 is still drawn without emptying; the next row, 1000, asks for it.
    QTest::newRow("last before wrap")
        << EPIDSimKind::Limits << 999 << false << 5 << 50 + 50 * Sine(999, 50);
    QTest::newRow("wrap keeps n") << EPIDSimKind::Limits << 1000 << true << 5
                                  << 50 + 50 * Sine(1000, 50);
    QTest::newRow("after wrap") << EPIDSimKind::Limits << 1 << false << 5 << 50 + 50 * Sine(1, 50);
    // This family returns four series, so its output is at index 3 and not 5.
    QTest::newRow("z63 wrap") << EPIDSimKind::Limits63 << 1000 << true << 3
                              << 50 + 50 * Sine(1000, 50);
    QTest::newRow("outputs wrap") << EPIDSimKind::Outputs << 1000 << true << 5
                                  << 50 + 50 * Sine(1000, 70);
}

void TestPIDSimulation::wrapsAtThousandPoints() {
    QFETCH(EPIDSimKind, kind);
    QFETCH(int, points);
    QFETCH(bool, empty);
    QFETCH(int, series);
    QFETCH(float, expected);
    // One state serves every kind in the rows: A061 = 100 keeps the upper limit from cutting the
    // sine, and C052 and C053 are there for the outputs row.
    TPIDSimState state;
    state.Kind = kind;
    state.Points = points;
    state.Setpoint = 50;
    state.A061 = 100;
    state.C052 = 70;
    state.C053 = 30;
    const TPIDSimStep step = TPIDSimulation::Tick(state);
    QCOMPARE(step.Empty, empty);
    // Must come before the indexing below: a failed QVERIFY leaves the function, so a series that
    // was not returned is never read.
    QVERIFY(series < step.SeriesCount);
    QCOMPARE(step.Values[size_t(series)], expected);
}

// Expected values are in series order: setpoint, upper limit, lower limit, setpoint plus
// deviation, setpoint minus deviation, virtual output. With a deviation limit the output swings by
// A078 around the setpoint: 50 + 10 * 0.389 = 53.9 at n = 20.
void TestPIDSimulation::limits_data() {
    QTest::addColumn<EPIDSimKind>("kind");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("setpoint");
    QTest::addColumn<float>("a004");
    QTest::addColumn<float>("a061");
    QTest::addColumn<float>("a062");
    QTest::addColumn<float>("a078");
    QTest::addColumn<QList<float>>("expected");
    const float s20 = Sine(20, 50); // sin(0.4)
    QTest::newRow("limits and deviation")
        << EPIDSimKind::Limits << 20 << 50 << 0.0f << 90.0f << 10.0f << 10.0f
        << QList<float>{50, 90, 10, 60, 40, 50 + 10 * s20};
    // Only the drawn setpoint is cut to 90; the deviation lines still start from the entered 95,
    // giving 105 and 85, and may leave the scale.
    QTest::newRow("setpoint above the upper limit")
        << EPIDSimKind::Limits << 0 << 95 << 0.0f << 90.0f << 10.0f << 10.0f
        << QList<float>{90, 90, 10, 105, 85, 90};
    QTest::newRow("A061 = 0: upper limit 100")
        << EPIDSimKind::Limits << 0 << 50 << 0.0f << 0.0f << 0.0f << 10.0f
        << QList<float>{50, 100, 0, 60, 40, 50};
    // Without a deviation limit the output swings around 50, not around the setpoint 30: 50 + 50 *
    // 0.389 = 69.5. The next row has the same wave, cut to 60.
    QTest::newRow("A078 = 0: no deviation limit")
        << EPIDSimKind::Limits << 20 << 30 << 0.0f << 100.0f << 0.0f << 0.0f
        << QList<float>{30, 100, 0, 100, 0, 50 + 50 * s20};
    QTest::newRow("A078 = 100: no deviation limit, output cut by A061")
        << EPIDSimKind::Limits << 20 << 30 << 0.0f << 60.0f << 0.0f << 100.0f
        << QList<float>{30, 60, 0, 100, 0, 60};
    // With reversed limits the lower one wins: 50 and 53.9 both exceed 40, yet both end at 60.
    QTest::newRow("A062 above A061: setpoint and output stay at A062")
        << EPIDSimKind::Limits << 20 << 50 << 0.0f << 40.0f << 60.0f << 10.0f
        << QList<float>{60, 40, 60, 60, 40, 60};
    // The limits are converted to percent: 40 / 50 gives 80 and 5 / 50 gives 10. A078 is not
    // scaled, so the deviation lines stay at 50 plus and minus 10.
    QTest::newRow("percent of A004")
        << EPIDSimKind::LimitsOfA004 << 0 << 50 << 50.0f << 40.0f << 5.0f << 10.0f
        << QList<float>{50, 80, 10, 60, 40, 50};
    QTest::newRow("A004 = 0: limits 100 and 0")
        << EPIDSimKind::LimitsOfA004 << 0 << 50 << 0.0f << 40.0f << 5.0f << 10.0f
        << QList<float>{50, 100, 0, 60, 40, 50};
    QTest::newRow("A004 below 0: limits 100 and 0")
        << EPIDSimKind::LimitsOfA004 << 0 << 95 << -5.0f << 40.0f << 5.0f << 100.0f
        << QList<float>{95, 100, 0, 100, 0, 50};
    QTest::newRow("z63: setpoint not limited")
        << EPIDSimKind::Limits63 << 20 << 95 << 0.0f << 60.0f << 10.0f << 0.0f
        << QList<float>{95, 60, 10, 60};
    // The output is 50 at n = 0 although the setpoint is 20.
    QTest::newRow("z63: A061 = 0")
        << EPIDSimKind::Limits63 << 0 << 20 << 0.0f << 0.0f << 0.0f << 0.0f
        << QList<float>{20, 100, 0, 50};
}

void TestPIDSimulation::limits() {
    QFETCH(EPIDSimKind, kind);
    QFETCH(int, n);
    QFETCH(int, setpoint);
    QFETCH(float, a004);
    QFETCH(float, a061);
    QFETCH(float, a062);
    QFETCH(float, a078);
    QFETCH(QList<float>, expected);
    TPIDSimState state;
    state.Kind = kind;
    state.Points = n;
    state.Setpoint = setpoint;
    state.A004 = a004;
    state.A061 = a061;
    state.A062 = a062;
    state.A078 = a078;
    const TPIDSimStep step = TPIDSimulation::Tick(state);
    QCOMPARE(step.Empty, false);
    // Also keeps expected[i] in range in the loop below.
    QCOMPARE(step.SeriesCount, int(expected.size()));
    // qFuzzyCompare is relative and fails when exactly one side is 0, so both sides are shifted by
    // 1; several expected limits are 0.
    for (int i = 0; i < step.SeriesCount; ++i)
        QVERIFY2(qFuzzyCompare(step.Values[size_t(i)] + 1, expected[i] + 1),
                 qPrintable(QStringLiteral("series %1: %2, expected %3")
                                .arg(i)
                                .arg(step.Values[size_t(i)])
                                .arg(expected[i])));
}

void TestPIDSimulation::sliderRange_data() {
    QTest::addColumn<EPIDSimKind>("kind");
    QTest::addColumn<float>("a061");
    QTest::addColumn<float>("a062");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::newRow("z52: whole scale") << EPIDSimKind::Limits << 40.0f << 10.0f << 0 << 100;
    // Fractions are dropped, not rounded: 80.9 gives 80 and 10.5 gives 10.
    QTest::newRow("z63: the output limits") << EPIDSimKind::Limits63 << 80.9f << 10.5f << 10 << 80;
    QTest::newRow("z63: A061 = 0") << EPIDSimKind::Limits63 << 0.0f << 10.0f << 10 << 100;
}

void TestPIDSimulation::sliderRange() {
    QFETCH(EPIDSimKind, kind);
    QFETCH(float, a061);
    QFETCH(float, a062);
    QFETCH(int, low);
    QFETCH(int, high);
    TPIDSimState state;
    state.Kind = kind;
    state.A061 = a061;
    state.A062 = a062;
    const std::array<int, 2> range = TPIDSimulation::SliderRange(state);
    QCOMPARE(range[0], low);
    QCOMPARE(range[1], high);
}

void TestPIDSimulation::secondStageHysteresis_data() {
    // C052 = 70 switches on, C053 = 30 off; the virtual output is
    // 50 + 50 sin(n / 70).
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("after");
    // This row and the next differ only in the stage before the tick: between the two levels the
    // previous stage decides.
    QTest::newRow("50, off stays off") << 0 << false << false;
    QTest::newRow("50, on stays on") << 0 << true << true;
    QTest::newRow("64, below the on level") << 20 << false << false;
    QTest::newRow("71 passes 70: on") << 30 << false << true;
    QTest::newRow("36 falling, still on") << 240 << true << true;
    QTest::newRow("31 falling, still on") << 247 << true << true;
    QTest::newRow("29.2 below 30: off") << 250 << true << false;
}

void TestPIDSimulation::secondStageHysteresis() {
    QFETCH(int, n);
    QFETCH(bool, before);
    QFETCH(bool, after);
    TPIDSimState state;
    state.Kind = EPIDSimKind::Outputs;
    state.Points = n;
    state.Setpoint = 50;
    state.C052 = 70;
    state.C053 = 30;
    state.C044 = 100;
    state.SecondStage = before;
    const TPIDSimStep step = TPIDSimulation::Tick(state);
    QCOMPARE(step.SecondStage, after);
    QCOMPARE(step.Values[1], 70.0f);
    QCOMPARE(step.Values[2], 30.0f);

    // A whole period: the lamp comes on at the first value above 70 and
    // goes off only at the first one below 30.
    bool lamp = false;
    int switches = 0;
    // 440 points are one wave of period 70. The output first passes 70 at n = 29 (70.1) and first
    // drops below 30 at n = 249 (29.8).
    for (int i = 0; i < 440; ++i) {
        state.Points = i;
        // The stage is carried by hand from one tick to the next; without this every tick would
        // start from the row's `before`.
        state.SecondStage = lamp;
        const TPIDSimStep s = TPIDSimulation::Tick(state);
        if (s.SecondStage != lamp) {
            ++switches;
            QVERIFY(s.SecondStage ? s.Values[5] > 70 : s.Values[5] < 30);
        }
        // Between the levels, both included, the stage must not change. `lamp` still holds the
        // previous stage here, so it may be updated only after this check.
        if (s.Values[5] >= 30 && s.Values[5] <= 70)
            QCOMPARE(s.SecondStage, lamp);
        lamp = s.SecondStage;
    }
    // The lamp starts off in every row, so two switches mean one on and one off.
    QCOMPARE(switches, 2);
}

void TestPIDSimulation::deviationWarning_data() {
    QTest::addColumn<float>("c044");
    QTest::addColumn<int>("n");
    QTest::addColumn<float>("upper");
    QTest::addColumn<float>("lower");
    QTest::addColumn<bool>("warning");
    QTest::newRow("C044 = 0, output at the setpoint") << 0.0f << 0 << 100.0f << 0.0f << false;
    // With C044 = 0 the lines are drawn at 100 and 0, yet the warning has no tolerance: 53.6
    // against a setpoint of 50 already sets it.
    QTest::newRow("C044 = 0, output off the setpoint") << 0.0f << 5 << 100.0f << 0.0f << true;
    // At n = 110 the sine is at its peak and the output is about 100, the largest deviation from
    // 50 the wave reaches.
    QTest::newRow("C044 = 100: never") << 100.0f << 110 << 100.0f << 0.0f << false;
    QTest::newRow("C044 = 10, inside") << 10.0f << 5 << 60.0f << 40.0f << false;
    QTest::newRow("C044 = 10, above") << 10.0f << 30 << 60.0f << 40.0f << true;
    QTest::newRow("C044 = 10, below") << 10.0f << 250 << 60.0f << 40.0f << true;
}

void TestPIDSimulation::deviationWarning() {
    QFETCH(float, c044);
    QFETCH(int, n);
    QFETCH(float, upper);
    QFETCH(float, lower);
    QFETCH(bool, warning);
    TPIDSimState state;
    state.Kind = EPIDSimKind::Outputs;
    state.Points = n;
    state.Setpoint = 50;
    state.C044 = c044;
    state.C052 = 70;
    state.C053 = 30;
    const TPIDSimStep step = TPIDSimulation::Tick(state);
    QCOMPARE(step.SeriesCount, 6);
    QCOMPARE(step.Values[0], 50.0f);
    QCOMPARE(step.Values[3], upper);
    QCOMPARE(step.Values[4], lower);
    // The output is the plain wave in every row; the deviation lines do not cut it, so it can
    // leave the band and raise the warning.
    QCOMPARE(step.Values[5], 50 + 50 * Sine(n, 70));
    QCOMPARE(step.DeviationWarning, warning);
}

QTEST_GUILESS_MAIN(TestPIDSimulation)
#include "tst_PIDSimulation.moc"
