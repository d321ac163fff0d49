/*
 * Checks a numeric edit with up and down buttons: first the two free functions that convert
 * between text and integer, then the control itself. The magnifier scales the decimal text to an
 * integer, 12.5 at 100 being 1250, and the limits and GetIntValue() use that scaled unit. Text
 * outside the limits may stand in the edit and is marked red; it is rewritten to the nearest limit
 * on EditExit() or by a step. The tests set the magnifier before the text, because setting it
 * later does not reformat what is there.
 */
#include "common/QvError.h"
#include "common/ui/UpDownEdit.h"

#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

class TestUpDownEdit : public QObject {
    Q_OBJECT
private slots:
    // Fixes the locale for all tests, so the decimal point expected in the texts does not depend
    // on the machine.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void textToInt_data();
    void textToInt();
    void intToText_data();
    void intToText();
    void unsupportedMagnifierRaises();
    void defaultsAndLayout();
    void valTextIsQuietAndUnclamped();
    void rangeColourAndClamping_data();
    void rangeColourAndClamping();
    void stepsByOneUnit_data();
    void stepsByOneUnit();
    void typingRaisesChange();
};

// Surplus fraction digits are cut, not rounded: 12.567 at 100 gives 1256. One fraction character
// more than the magnifier has zeros is still checked, though it adds nothing to the value: at 100
// the third character makes "12.56x" invalid, while the fourth in "12.567x" goes unread. At 1 the
// same rule refuses "7.x".
void TestUpDownEdit::textToInt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("magnifier");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("valid");
    QTest::newRow("12.5 m100") << "12.5" << 100 << 1250 << true;
    QTest::newRow("12,50 m100") << "12,50" << 100 << 1250 << true;
    QTest::newRow("12.567 cut") << "12.567" << 100 << 1256 << true;
    QTest::newRow("12.5678 cut") << "12.5678" << 100 << 1256 << true;
    QTest::newRow("4th fraction char unread") << "12.567x" << 100 << 1256 << true;
    QTest::newRow("12.5x") << "12.5x" << 100 << 0 << false;
    QTest::newRow("12.56x third char checked") << "12.56x" << 100 << 0 << false;
    QTest::newRow("-3.1") << "-3.1" << 100 << -310 << true;
    QTest::newRow("inner blank") << "1 2" << 100 << 0 << false;
    QTest::newRow("blank before minus") << " -1" << 100 << 0 << false;
    QTest::newRow("minus inside") << "1-2" << 1 << 0 << false;
    QTest::newRow("7.9 m1") << "7.9" << 1 << 7 << true;
    QTest::newRow("7.x m1") << "7.x" << 1 << 0 << false;
    QTest::newRow("empty") << "" << 100 << 0 << true;
    // Whole digits and the zeros of the magnifier may add up to nine at most, which keeps results
    // within 999999999 and so inside an int. A tenth digit is refused by count, even for
    // 1000000000, which would still fit.
    QTest::newRow("9 digits m1") << "999999999" << 1 << 999999999 << true;
    QTest::newRow("10 digits m1") << "1000000000" << 1 << 0 << false;
    QTest::newRow("8 digits m10") << "99999999.9" << 10 << 999999999 << true;
    QTest::newRow("9 digits m10") << "100000000" << 10 << 0 << false;
    QTest::newRow("6 digits m1000") << "123456" << 1000 << 123456000 << true;
    QTest::newRow("7 digits m1000") << "1234567" << 1000 << 0 << false;
    QTest::newRow("5 digits m10000") << "-99999.9999" << 10000 << -999999999 << true;
    QTest::newRow("6 digits m10000") << "100000" << 10000 << 0 << false;
    QTest::newRow("fraction only") << ".5" << 10 << 5 << true;
    // The whole part is 0 here, so the sign cannot be taken from its value and has to be
    // remembered separately.
    QTest::newRow("-0.05 m100") << "-0.05" << 100 << -5 << true;
}

void TestUpDownEdit::textToInt() {
    QFETCH(QString, text);
    QFETCH(int, magnifier);
    QFETCH(int, value);
    QFETCH(bool, valid);
    // Starts as the opposite of the expected result, so the test fails if the function does not
    // set it.
    bool ok = !valid;
    QCOMPARE(UpDownTextToInt(text, magnifier, &ok), value);
    QCOMPARE(ok, valid);
}

// The text has as many fraction digits as the magnifier has zeros, padded with zeros on the left:
// 7 at 1000 gives "0.007".
void TestUpDownEdit::intToText_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("magnifier");
    QTest::addColumn<QString>("text");
    QTest::newRow("7 m1") << 7 << 1 << "7";
    QTest::newRow("-7 m1") << -7 << 1 << "-7";
    QTest::newRow("-5 m10") << -5 << 10 << "-0.5";
    QTest::newRow("1250 m100") << 1250 << 100 << "12.50";
    QTest::newRow("7 m1000") << 7 << 1000 << "0.007";
    QTest::newRow("123456 m10000") << 123456 << 10000 << "12.3456";
    QTest::newRow("-1 m100000") << -1 << 100000 << "-0.00001";
    QTest::newRow("0 m100") << 0 << 100 << "0.00";
    // The magnitude of the smallest int does not fit an int, so plain negation would overflow. The
    // text has nine whole digits where reading at 10 takes eight, hence its exclusion from the
    // read-back check.
    QTest::newRow("min int m10") << int(INT32_MIN) << 10 << "-214748364.8";
    QTest::newRow("magnifier 0") << 5 << 0 << "";
}

void TestUpDownEdit::intToText() {
    QFETCH(int, value);
    QFETCH(int, magnifier);
    QFETCH(QString, text);
    QCOMPARE(UpDownIntToText(value, magnifier), text);
    // What the edit writes it reads back alike (magnifiers it reads).
    if (magnifier >= 1 && magnifier <= 10000 && value != INT32_MIN)
        QCOMPARE(UpDownTextToInt(text, magnifier), value);
}

// Reading takes the magnifiers 1, 10, 100, 1000 and 10000 in these tests; 100000 can be written by
// UpDownIntToText but not read. The control has to keep the error inside, since Qt does not
// support exceptions leaving event handlers.
void TestUpDownEdit::unsupportedMagnifierRaises() {
    for (int magnifier : {0, 5, 100000, -10}) {
        try {
            UpDownTextToInt(QStringLiteral("1"), magnifier);
            QFAIL("no error");
        } catch (const EQvError& e) {
            QCOMPARE(e.message(), QStringLiteral("StrToInt magnifier out of reach (%1)").arg(magnifier));
        }
    }
    // The control's own handlers do not raise.
    TUpDownEdit edit;
    edit.SetMagnifier(3);
    edit.StepUp();
    edit.EditExit();
    edit.Edit()->setText(QStringLiteral("4"));
    QCOMPARE(edit.ValText(), QStringLiteral("4"));
}

void TestUpDownEdit::defaultsAndLayout() {
    TUpDownEdit edit;
    QCOMPARE(edit.size(), QSize(150, 21));
    QCOMPARE(edit.ValText(), QStringLiteral("0"));
    QCOMPARE(edit.MaxVal(), 1000000);
    QCOMPARE(edit.MinVal(), 0);
    QCOMPARE(edit.Magnifier(), 1);
    QVERIFY(!edit.RangeLowWithZero());
    // The edit covers columns 0 to 132 and the buttons start at 134, which leaves one free column
    // between them. The height of 21 is odd, so the two buttons cannot be equally high.
    QCOMPARE(edit.Edit()->geometry(), QRect(0, 0, 150 - 17, 21));
    QCOMPARE(edit.UpButton()->x(), 150 - 16);
    QCOMPARE(edit.UpButton()->width(), 16);
    QCOMPARE(edit.UpButton()->height() + edit.DownButton()->height(), 21);
    QVERIFY(!edit.ShowsOutOfRange());
}

void TestUpDownEdit::valTextIsQuietAndUnclamped() {
    TUpDownEdit edit;
    edit.SetMagnifier(100);
    edit.SetMinVal(100);
    edit.SetMaxVal(5000);
    QSignalSpy changes(&edit, &TUpDownEdit::OnChange);
    // "75,5" reads as 7550, above the maximum of 5000, which is 50.00 in the text.
    edit.SetValText(QStringLiteral("75,5"));
    QCOMPARE(edit.ValText(), QStringLiteral("75.50")); // canonical, not clamped
    QVERIFY(edit.ShowsOutOfRange());
    QCOMPARE(changes.count(), 0);
    // The red edit shows red in its picture.
    const QImage picture = edit.grab().toImage();
    const QColor inside = picture.pixelColor(edit.Edit()->width() - 6, edit.height() / 2);
    QVERIFY2(inside.red() > 200 && inside.green() < 60, qPrintable(inside.name()));
    // Only the returned number is clamped; the text keeps 75.50 until EditExit() rewrites it and
    // raises the one change.
    QCOMPARE(edit.GetIntValue(), 5000);
    edit.EditExit();
    QCOMPARE(edit.ValText(), QStringLiteral("50.00"));
    QCOMPARE(changes.count(), 1);
    QVERIFY(!edit.ShowsOutOfRange());
    // Setting the magnifier alone does not reformat.
    edit.SetMagnifier(10);
    QCOMPARE(edit.ValText(), QStringLiteral("50.00"));
}

void TestUpDownEdit::rangeColourAndClamping_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("lowWithZero");
    QTest::addColumn<bool>("red");
    QTest::addColumn<int>("intValue");
    // magnifier 100, range 1.00 .. 20.00
    QTest::newRow("inside") << "5.25" << false << false << 525;
    QTest::newRow("above") << "20.01" << false << true << 2000;
    QTest::newRow("below") << "0.99" << false << true << 100;
    QTest::newRow("zero below") << "0" << false << true << 100;
    // The flag admits exactly zero besides the range. 0.5 reads as 50, lies between zero and the
    // minimum of 100, and is still red and clamped to 100.
    QTest::newRow("zero allowed") << "0" << true << false << 0;
    QTest::newRow("other below with zero allowed") << "0.5" << true << true << 100;
    QTest::newRow("invalid reads 0") << "abc" << true << false << 0;
    QTest::newRow("negative") << "-3" << false << true << 100;
}

void TestUpDownEdit::rangeColourAndClamping() {
    QFETCH(QString, text);
    QFETCH(bool, lowWithZero);
    QFETCH(bool, red);
    QFETCH(int, intValue);
    TUpDownEdit edit;
    edit.SetMagnifier(100);
    edit.SetMinVal(100);
    edit.SetMaxVal(2000);
    edit.SetRangeLowWithZero(lowWithZero);
    // Text set straight into the inner edit has to be judged at once, without EditExit().
    edit.Edit()->setText(text);
    QCOMPARE(edit.ShowsOutOfRange(), red);
    QCOMPARE(edit.GetIntValue(), intValue);
}

// A step is one whole unit of the text, which is the magnifier in scaled terms: 525 becomes 625.
// The result is then clamped, so 1950 + 100 = 2050 ends at 2000 and 150 - 100 = 50 at 100. With
// zero allowed, 100 - 100 = 0 is kept.
void TestUpDownEdit::stepsByOneUnit_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("up");
    QTest::addColumn<bool>("lowWithZero");
    QTest::addColumn<QString>("result");
    // magnifier 100, range 1.00 .. 20.00
    QTest::newRow("up") << "5.25" << true << false << "6.25";
    QTest::newRow("down") << "5.25" << false << false << "4.25";
    QTest::newRow("up to max") << "19.50" << true << false << "20.00";
    QTest::newRow("down to min") << "1.50" << false << false << "1.00";
    QTest::newRow("down from min to zero") << "1.00" << false << true << "0.00";
    QTest::newRow("down from min stays") << "1.00" << false << false << "1.00";
    QTest::newRow("up from zero to min") << "0" << true << true << "1.00";
}

void TestUpDownEdit::stepsByOneUnit() {
    QFETCH(QString, start);
    QFETCH(bool, up);
    QFETCH(bool, lowWithZero);
    QFETCH(QString, result);
    TUpDownEdit edit;
    edit.SetMagnifier(100);
    edit.SetMinVal(100);
    edit.SetMaxVal(2000);
    edit.SetRangeLowWithZero(lowWithZero);
    edit.SetValText(start);
    QSignalSpy changes(&edit, &TUpDownEdit::OnChange);
    (up ? edit.UpButton() : edit.DownButton())->click();
    QCOMPARE(edit.ValText(), result);
    // The start text is brought into canonical form before comparing, "0" becoming "0.00", as
    // SetValText() does. A step that leaves the text alike, such as down from the minimum, must
    // raise no change; the others raise one.
    QCOMPARE(changes.count(), edit.ValText() == UpDownIntToText(UpDownTextToInt(start, 100), 100) ? 0 : 1);
    QVERIFY(!edit.ShowsOutOfRange());
}

void TestUpDownEdit::typingRaisesChange() {
    TUpDownEdit edit;
    edit.SetMagnifier(10);
    edit.SetMaxVal(100);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    // Cleared before the spy exists, so that only the two key presses are counted.
    edit.Edit()->clear();
    QSignalSpy changes(&edit, &TUpDownEdit::OnChange);
    QTest::keyClicks(edit.Edit(), QStringLiteral("12"));
    QCOMPARE(changes.count(), 2);
    QVERIFY(edit.ShowsOutOfRange()); // 12.0 > 10.0
    // Typing is not clamped, since a half-typed number may be out of range; leaving the edit turns
    // 120 into the maximum of 100, shown as 10.0.
    edit.EditExit();
    QCOMPARE(edit.ValText(), QStringLiteral("10.0"));
    QVERIFY(!edit.ShowsOutOfRange());
}

QTEST_MAIN(TestUpDownEdit)
#include "tst_UpDownEdit.moc"
