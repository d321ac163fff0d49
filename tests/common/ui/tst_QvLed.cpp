/*
 * Tests the round lamp and the captioned lamp that contains it, both by state and by the colours
 * in a grabbed picture. In TQvLed, ONOFF() is the state last set and Led()->LedOn() is what the
 * lamp shows; the two can differ while the widget is disabled. Time comes from a TTestClock moved
 * by hand, so nothing has to wait: Blink() lights the lamp, the clock is moved, and then
 * BlinkTick() or the step message decides whether it goes out. The clock is declared before the
 * lamp that reads it and so outlives it.
 */
#include "common/Clock.h"
#include "common/PrivateMessages.h"
#include "common/ui/QvAdvLed.h"
#include "common/ui/QvLed.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {

// The colour at the lamp's centre in a picture of the widget.
QColor CentrePixel(QWidget& w) {
    // grab() paints the widget into a pixmap even when it was never shown. The centre is taken
    // from the image size, so it holds at any pixel ratio.
    const QImage image = w.grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

QColor LampCentre(TQvLed& led) {
    const QImage image = led.grab().toImage();
    // The lamp's geometry is relative to the TQvLed, which makes it usable as a position in the
    // picture as long as one widget unit is one pixel.
    const QPoint centre = led.Led()->geometry().center();
    return image.pixelColor(centre);
}

// The colour tests use wide bands instead of exact values, leaving room for shading. The bands for
// lit and dark green cannot overlap, since one needs green above 150 and the other below 120.
bool IsLitGreen(const QColor& c) {
    return c.green() > 150 && c.red() < 120 && c.blue() < 120;
}
bool IsDarkGreen(const QColor& c) {
    return c.green() < 120 && c.green() > c.red() + 20 && c.green() > c.blue() + 20;
}
bool IsLitRed(const QColor& c) {
    return c.red() > 170 && c.green() < 100;
}
bool IsGrey(const QColor& c) {
    // A channel spread below 12 keeps this apart from dark green, which needs green to lead by
    // more than 20.
    return qAbs(c.red() - c.green()) < 12 && qAbs(c.green() - c.blue()) < 12 && c.red() > 110;
}

} // namespace

class TestQvLed : public QObject {
    Q_OBJECT
private slots:
    void advLedReportsRealSwitchesOnly();
    void advLedPaintsItsState_data();
    void advLedPaintsItsState();
    void ledLayoutAndDefaults();
    void disabledLampStaysDark();
    void blinkEndsAfterItsIntervals_data();
    void blinkEndsAfterItsIntervals();
    void blinkOnLitLampChangesNothing();
    void blinkStepMessageTicks();
};

void TestQvLed::advLedReportsRealSwitchesOnly() {
    TQvAdvLed led;
    QSignalSpy spy(&led, &TQvAdvLed::OnLedStateChanged);
    led.SetLedOn(false); // the current state: nothing
    QCOMPARE(spy.count(), 0);
    led.SetLedOn(true);
    led.SetLedOn(true);
    led.SetLedOn(false);
    // Four calls, two real switches. The third signal argument is a running count of the switches,
    // so it reads 1 and then 2.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(1).toBool(), true);
    QCOMPARE(spy.at(0).at(2).toInt(), 1);
    QCOMPARE(spy.at(1).at(1).toBool(), false);
    QCOMPARE(spy.at(1).at(2).toInt(), 2);
    QCOMPARE(spy.at(0).at(0).value<QObject*>(), &led);
    QCOMPARE(led.size(), QSize(14, 14));
}

void TestQvLed::advLedPaintsItsState_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("look");
    QTest::newRow("green on") << int(ltGREEN) << true << true << "lit green";
    QTest::newRow("green off") << int(ltGREEN) << false << true << "dark green";
    QTest::newRow("red on") << int(ltRED) << true << true << "lit red";
    QTest::newRow("red off") << int(ltRED) << false << true << "dark red";
    // The lamp is on here, yet being disabled must win over both its state and its colour.
    QTest::newRow("disabled on") << int(ltRED) << true << false << "grey";
}

void TestQvLed::advLedPaintsItsState() {
    QFETCH(int, type);
    QFETCH(bool, on);
    QFETCH(bool, enabled);
    QFETCH(QString, look);
    TQvAdvLed led;
    led.SetLedType(TLedType(type));
    led.SetLedOn(on);
    led.setEnabled(enabled);
    const QColor c = CentrePixel(led);
    // The texts must match the look column exactly, because a text that matches no branch is
    // tested as grey.
    if (look == QLatin1String("lit green"))
        QVERIFY2(IsLitGreen(c), qPrintable(c.name()));
    else if (look == QLatin1String("dark green"))
        QVERIFY2(IsDarkGreen(c), qPrintable(c.name()));
    else if (look == QLatin1String("lit red"))
        QVERIFY2(IsLitRed(c), qPrintable(c.name()));
    else if (look == QLatin1String("dark red"))
        QVERIFY2(c.red() < 140 && c.red() > c.green() + 20, qPrintable(c.name()));
    else
        QVERIFY2(IsGrey(c), qPrintable(c.name()));
    // The corner is outside the round lamp: the background shows there.
    const QImage image = led.grab().toImage();
    QVERIFY(image.pixelColor(0, 0) != c);
}

void TestQvLed::ledLayoutAndDefaults() {
    TTestClock clock;
    TQvLed led(nullptr, clock);
    QCOMPARE(led.size(), QSize(150, 20));
    QCOMPARE(led.Caption(), QStringLiteral("TQvLed"));
    QCOMPARE(led.Led()->pos(), QPoint(4, 2));
    QCOMPARE(led.Label()->x(), 20);
    QCOMPARE(led.Label()->width(), 150 - 24);
    QCOMPARE(led.LedType(), ltGREEN);
    QVERIFY(!led.ONOFF());
    QVERIFY(!led.Led()->LedOn());
    led.SetCaption(QStringLiteral("Tx"));
    led.show();
    // Qt sends the resize event at once only to a visible widget, hence the show() before it. The
    // label must then follow: 20 pixels stay free on its left and 4 on its right.
    led.resize(80, 30);
    QCOMPARE(led.Label()->text(), QStringLiteral("Tx"));
    QCOMPARE(led.Label()->width(), 80 - 24);
    QCOMPARE(led.Label()->y(), (30 - led.Label()->height()) / 2);
    led.SetONOFF(true);
    QVERIFY(IsLitGreen(LampCentre(led)));
}

void TestQvLed::disabledLampStaysDark() {
    TTestClock clock;
    TQvLed led(nullptr, clock);
    led.SetONOFF(true);
    QVERIFY(led.Led()->LedOn());
    led.SetDisabled(true);
    QVERIFY(!led.ONOFF()); // disabling clears the state
    QVERIFY(!led.Led()->LedOn());
    QVERIFY(!led.Label()->isEnabled());
    QVERIFY(IsGrey(LampCentre(led)));
    led.SetONOFF(true); // remembered, not shown
    QVERIFY(led.ONOFF());
    QVERIFY(!led.Led()->LedOn());
    QVERIFY(IsGrey(LampCentre(led)));
    led.SetDisabled(false);
    QVERIFY(led.Label()->isEnabled());
    QVERIFY(led.Led()->LedOn()); // the state set last shows
    QVERIFY(IsLitGreen(LampCentre(led)));

    // Disabled and enabled again without a new state: the lamp is off.
    led.SetDisabled(true);
    led.SetDisabled(false);
    QVERIFY(!led.Led()->LedOn());
    QVERIFY(IsDarkGreen(LampCentre(led)));
}

void TestQvLed::blinkEndsAfterItsIntervals_data() {
    QTest::addColumn<int>("intervals");
    QTest::addColumn<QList<int>>("tickTimes"); // ms after the blink
    QTest::addColumn<int>("outAtTick");        // 1-based tick that puts it out
    // A tick counts only when more than 90 ms have passed: 50 and 90 are too early, 91 puts the
    // lamp out, and the tick at 300 checks that it stays out.
    QTest::newRow("1 interval, first tick too early") << 1 << QList<int>{50, 90, 91, 300} << 3;
    QTest::newRow("1 interval, late first tick") << 1 << QList<int>{200, 400} << 1;
    // The tick at 50 does not count; those at 200, 400 and 600 use up the three intervals, so the
    // fourth tick puts the lamp out.
    QTest::newRow("3 intervals") << 3 << QList<int>{50, 200, 400, 600, 800} << 4;
}

void TestQvLed::blinkEndsAfterItsIntervals() {
    QFETCH(int, intervals);
    QFETCH(QList<int>, tickTimes);
    QFETCH(int, outAtTick);
    // Starting at 1000 instead of 0 makes the test depend on the time since the blink, not on the
    // absolute clock value.
    TTestClock clock(1000);
    TQvLed led(nullptr, clock);
    led.SetBlinkIntervals(intervals);
    led.Blink();
    QVERIFY(led.ONOFF());
    QVERIFY(led.Led()->LedOn());
    for (int i = 0; i < tickTimes.size(); ++i) {
        clock.Set(1000 + tickTimes[i]);
        led.BlinkTick();
        // i is 0-based and outAtTick 1-based. Ticks after that one are checked too, and the lamp
        // must still be dark.
        const bool shouldBeOn = i + 1 < outAtTick;
        QCOMPARE(led.Led()->LedOn(), shouldBeOn);
    }
    // The next blink lights it again.
    led.Blink();
    QVERIFY(led.Led()->LedOn());
}

void TestQvLed::blinkOnLitLampChangesNothing() {
    TTestClock clock(500);
    TQvLed led(nullptr, clock);
    led.Blink();
    clock.Advance(100);
    // No interval count was set, so this also shows the default: a single tick after 100 ms ends
    // the blink.
    led.BlinkTick();
    QVERIFY(!led.ONOFF());
    led.SetONOFF(true);
    // The spy starts after SetONOFF(true), so that switch is not counted.
    QSignalSpy spy(led.Led(), &TQvAdvLed::OnLedStateChanged);
    led.Blink(); // already on: no blink starts
    clock.Advance(1000);
    // Had Blink() started on the lit lamp, these ticks would have put it out and the spy would
    // have seen the switch.
    for (int i = 0; i < 3; ++i)
        led.BlinkTick();
    QCOMPARE(spy.count(), 0);
    QVERIFY(led.Led()->LedOn());
}

void TestQvLed::blinkStepMessageTicks() {
    TTestClock clock(0);
    TQvLed led(nullptr, clock);
    led.Blink();
    clock.Advance(150);
    QEvent step(WM_MYMSG_LEDBLINKSTEP);
    // sendEvent() delivers before it returns and does not take ownership, so the event may live on
    // the stack and the lamp can be checked right after.
    QCoreApplication::sendEvent(&led, &step);
    QVERIFY(!led.Led()->LedOn());
}

QTEST_MAIN(TestQvLed)
#include "tst_QvLed.moc"
