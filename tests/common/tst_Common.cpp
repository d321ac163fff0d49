/*
 * Checks the shared helper functions: conversions between text and scaled integers, byte and tick
 * arithmetic, inverter values, paths, dates and the reading of text files. Most tests come in
 * pairs, where the function ending in _data fills a table and its partner runs once for each row,
 * fetching the columns by name and type. The state they share is the default locale, which several
 * tests switch between point and comma. It is put back after every run, so a test may leave it
 * changed.
 */
#include "common/Common.h"
#include "common/QvError.h"
#include "support/QvTest.h"

#include <QDir>
#include <QFont>
#include <QLocale>
#include <QTest>
#include <QTimeZone>

// Qt Test runs the private slots in the order declared here and finds a table by the name of its
// test plus _data; renaming one without the other detaches the rows.
class tst_Common : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test, so results do not depend on the locale of the
    // machine.
    void initTestCase();
    // Qt Test calls this after each test function and each row, also after a failed one, so a
    // comma locale cannot leak into the next test.
    void cleanup();

    void magnifiedStrToInt_data();
    void magnifiedStrToInt();
    void magnifiedStrToInt_badMagnifierRaises();
    void magnifiedIntToStr_data();
    void magnifiedIntToStr();
    void magnifiedRoundTrip_data();
    void magnifiedRoundTrip();

    void bytesAndBauds();

    void strToFixed6_data();
    void strToFixed6();
    void parseFirstNumber_data();
    void parseFirstNumber();
    void tryHexStrToInt_data();
    void tryHexStrToInt();
    void scaleToInt_data();
    void scaleToInt();
    void smallNumbers();

    void strToInvValue_data();
    void strToInvValue();
    void rescaleInvValue_data();
    void rescaleInvValue();
    void valueCellTexts();

    void nextDelimited();
    void pathTexts_data();
    void pathTexts();
    void otherTexts();
    void dates();
    void findFileIgnoringCase_data();
    void findFileIgnoringCase();

    void readFileAsUTF16_data();
    void readFileAsUTF16();
    void readFileAsUTF16_missingFile();
};

namespace {
// The two locales swap the roles of point and comma as decimal and group separator, so a
// conversion that wrongly follows the locale fails in one of them.
const QLocale kPointLocale(QLocale::English, QLocale::UnitedStates);
const QLocale kCommaLocale(QLocale::German, QLocale::Germany);
} // namespace

void tst_Common::initTestCase() { QLocale::setDefault(kPointLocale); }
void tst_Common::cleanup() { QLocale::setDefault(kPointLocale); }

void tst_Common::magnifiedStrToInt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("magnifier");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");

    QTest::newRow("point") << "12.5" << 100 << true << 1250;
    QTest::newRow("comma negative") << "-0,05" << 100 << true << -5;
    // Digits finer than the magnifier are cut, not rounded: 1.234 times 10 is 12.34 and gives 12.
    QTest::newRow("cut below resolution") << "1.234" << 10 << true << 12;
    QTest::newRow("negative tenth") << "-12.3" << 10 << true << -123;
    QTest::newRow("fraction only") << ".5" << 10 << true << 5;
    QTest::newRow("negative fraction only") << "-.5" << 10 << true << -5;
    QTest::newRow("trailing separator") << "7." << 10 << true << 70;
    // With magnifier 1 no fraction digit counts, so reading ends at the first one and the x behind
    // it is not looked at. In the next row the x stands where that first digit should be, and the
    // text is refused.
    QTest::newRow("magnifier 1 stops at first fraction digit") << "1.2x" << 1 << true << 1;
    QTest::newRow("magnifier 1 non-digit fraction") << "1.x" << 1 << false << 0;
    QTest::newRow("letter") << "1a" << 1 << false << 0;
    QTest::newRow("leading blank") << " 1" << 1 << false << 0;
    QTest::newRow("trailing blank") << "1 " << 1 << false << 0;
    QTest::newRow("minus after digit") << "1-" << 1 << false << 0;
    QTest::newRow("double minus") << "--1" << 1 << false << 0;
    // A text without any digit is refused, whatever sign or separator it has.
    QTest::newRow("empty") << "" << 10 << false << 0;
    QTest::newRow("lone minus") << "-" << 10 << false << 0;
    QTest::newRow("lone point") << "." << 10 << false << 0;
    QTest::newRow("lone comma") << "," << 10 << false << 0;
    QTest::newRow("minus point") << "-." << 10 << false << 0;
    QTest::newRow("largest") << "2147483647" << 1 << true << 2147483647;
    // The cast gives the value the int type of its column; the literal itself is wider than int,
    // and Qt Test checks the type of each cell.
    QTest::newRow("smallest") << "-2147483648" << 1 << true << int(-2147483648LL);
    // 21474.83647 times 100000 is exactly the largest int, so the limit applies to the scaled
    // value and not to the text.
    QTest::newRow("largest magnified") << "21474.83647" << 100000 << true << 2147483647;
    QTest::newRow("one past largest") << "2147483648" << 1 << false << 0;
    // The scaled value is 2999999999: ten digits, like the largest int, but beyond it. A sum kept
    // in 32 bits would wrap to a negative number here.
    QTest::newRow("past 32 bits with weight 1e9") << "29999999.99" << 100 << false << 0;
    // The whole part gives 2147483640, which still fits; adding the 8 of the fraction gives
    // 2147483648, one too many.
    QTest::newRow("fraction carries past largest") << "214748364.8" << 10 << false << 0;
    QTest::newRow("eleven digits") << "12345678901" << 1 << false << 0;
    // Leading zeros do not count towards the number of digits, so fifteen characters are accepted
    // here while eleven real digits are not.
    QTest::newRow("leading zeros") << "000000000000012" << 1 << true << 12;
    QTest::newRow("six decimals") << "0.000001" << 1000000 << true << 1;
}

void tst_Common::magnifiedStrToInt() {
    QFETCH(QString, text);
    QFETCH(int, magnifier);
    QFETCH(bool, ok);
    QFETCH(int, value);
    // Both separators must be accepted under either locale.
    for (const QLocale& locale : {kPointLocale, kCommaLocale}) {
        QLocale::setDefault(locale);
        // Starts with the opposite of the expected flag, so the test fails if the function leaves
        // it unwritten.
        bool gotOk = !ok;
        QCOMPARE(MagnifiedStrToInt(text, magnifier, gotOk), value);
        QCOMPARE(gotOk, ok);
    }
}

void tst_Common::magnifiedStrToInt_badMagnifierRaises() {
    bool ok = true;
    // Accepted magnifiers are the powers of ten from 1 to 1000000. 10000000 is a power of ten too,
    // but lies above that range.
    for (int magnifier : {0, 5, 20, 10000000, -10}) {
        try {
            MagnifiedStrToInt(QStringLiteral("1"), magnifier, ok);
            // Reached only if nothing was raised. The exception is caught by hand because its text
            // is compared as well.
            QFAIL("no error");
        } catch (const EQvError& e) {
            QCOMPARE(e.message(),
                     QStringLiteral("StrToInt magnifier out of reach on 1 (%1)").arg(magnifier));
        }
    }
}

void tst_Common::magnifiedIntToStr_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("magnifier");
    QTest::addColumn<QString>("point");
    QTest::addColumn<QString>("comma");

    QTest::newRow("thousandths") << 7 << 1000 << "0.007" << "0,007";
    // -5 / 10 is 0 in whole numbers and loses the sign, so the minus has to be written separately.
    QTest::newRow("negative below one") << -5 << 10 << "-0.5" << "-0,5";
    QTest::newRow("hundredths") << 1250 << 100 << "12.50" << "12,50";
    QTest::newRow("magnifier 1") << -42 << 1 << "-42" << "-42";
    // Magnifier 0 gives an empty text and no division by zero; unlike the reverse conversion, this
    // one raises no error.
    QTest::newRow("magnifier 0") << 42 << 0 << "" << "";
    QTest::newRow("six decimals") << 1 << 1000000 << "0.000001" << "0,000001";
    // Above 1000000 the decimals are left out: 12.3456789 becomes 12.
    QTest::newRow("above million") << 123456789 << 10000000 << "12" << "12";
    // The smallest int has no positive counterpart in 32 bits, so simply negating it would
    // overflow.
    QTest::newRow("smallest") << int(-2147483648LL) << 100 << "-21474836.48" << "-21474836,48";
    // The thousands must stay ungrouped, otherwise the text could not be read back.
    QTest::newRow("no grouping") << 123456789 << 10 << "12345678.9" << "12345678,9";
}

void tst_Common::magnifiedIntToStr() {
    QFETCH(int, value);
    QFETCH(int, magnifier);
    QFETCH(QString, point);
    QFETCH(QString, comma);
    QLocale::setDefault(kPointLocale);
    QCOMPARE(MagnifiedIntToStr(value, magnifier), point);
    QLocale::setDefault(kCommaLocale);
    QCOMPARE(MagnifiedIntToStr(value, magnifier), comma);
}

void tst_Common::magnifiedRoundTrip_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("magnifier");
    // Seven magnifiers by eight values give 56 rows, each named value/magnifier so that a failure
    // shows its input.
    for (int magnifier : {1, 10, 100, 1000, 10000, 100000, 1000000})
        for (int value : {0, 1, -1, 9, -10, 123456, 2147483647, int(-2147483648LL)})
            QTest::addRow("%d/%d", value, magnifier) << value << magnifier;
}

void tst_Common::magnifiedRoundTrip() {
    QFETCH(int, value);
    QFETCH(int, magnifier);
    for (const QLocale& locale : {kPointLocale, kCommaLocale}) {
        QLocale::setDefault(locale);
        bool ok = false;
        // The way back is exact because the text carries every decimal of these magnifiers, so
        // nothing is cut in reading.
        QCOMPARE(MagnifiedStrToInt(MagnifiedIntToStr(value, magnifier), magnifier, ok), value);
        QVERIFY(ok);
    }
}

void tst_Common::bytesAndBauds() {
    const quint8 frame[] = {0x05, 0x03, 0x00};
    // 05h xor 03h is 06h, and the final 00h changes nothing. The second argument is the number of
    // bytes; with none the result is 0.
    QCOMPARE(XorBcc(frame, 3), quint8(0x06));
    QCOMPARE(XorBcc(frame, 1), quint8(0x05));
    QCOMPARE(XorBcc(frame, 0), quint8(0x00));
    QCOMPARE(BaudCodeToRate(8), 4800);
    // The codes do not simply double the rate: from 8 to 9 it goes from 4800 straight to 19200.
    QCOMPARE(BaudCodeToRate(9), 19200);
    QCOMPARE(BaudCodeToRate(10), 38400);
    QCOMPARE(HiByteOf(0x1234), quint8(0x12));
    QCOMPARE(LoByteOf(0x1234), quint8(0x34));
    // The top bit of the first argument is ignored, that of the second is not: 86h counts as 06h
    // on the left, so 86h on the right does not match.
    QVERIFY(LedSegmentsEqual(0x86, 0x06));
    QVERIFY(!LedSegmentsEqual(0x86, 0x86));
    QVERIFY(HasAllBits(0b1110, 0b0110));
    // 1010b lacks bit 2 of the mask; sharing bit 1 is not enough.
    QVERIFY(!HasAllBits(0b1010, 0b0110));
    QCOMPARE(ElapsedTicks(150, 100), 50u);
    // 16 ticks up to the wrap, 5 after it.
    QCOMPARE(ElapsedTicks(5, 0xFFFFFFF0u), 21u);
    QCOMPARE(ElapsedTicks(0, 0xFFFFFFFFu), 1u);
    QCOMPARE(ElapsedTicks(7, 7), 0u);
}

void tst_Common::strToFixed6_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");
    // The result counts millionths, so 1.5 becomes 1500000.
    QTest::newRow("point") << "1.5" << true << qint64(1500000);
    QTest::newRow("comma negative micro") << "-0,000001" << true << qint64(-1);
    // A separator may follow a minus directly, but may not open the text, as the row with ".5"
    // shows.
    QTest::newRow("minus then separator") << "-.5" << true << qint64(-500000);
    // An empty text counts as 0 here, while MagnifiedStrToInt refuses it.
    QTest::newRow("empty") << "" << true << qint64(0);
    // Digits after the sixth are dropped without rounding, but they must still be digits, as the
    // next row shows.
    QTest::newRow("seventh digit ignored") << "0.1234569" << true << qint64(123456);
    QTest::newRow("seventh must be digit") << "0.1234560x" << false << qint64(0);
    QTest::newRow("leading separator") << ".5" << false << qint64(0);
    QTest::newRow("second separator") << "1.2.3" << false << qint64(0);
    QTest::newRow("minus inside") << "1-2" << false << qint64(0);
    QTest::newRow("blank") << "1 " << false << qint64(0);
    // Scaled by a million this is 9.0e18, just below the 64-bit limit of about 9.22e18; the next
    // row reaches 9.3e18 and is refused.
    QTest::newRow("large") << "9000000000000" << true << qint64(9000000000000000000LL);
    QTest::newRow("too large") << "9300000000000" << false << qint64(0);
}

void tst_Common::strToFixed6() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qint64, value);
    if (ok) {
        // Good rows end here; the value column of the bad rows is not compared.
        QCOMPARE(StrToFixed6(text), value);
        return;
    }
    try {
        StrToFixed6(text);
        QFAIL("no error");
    } catch (const EQvError& e) {
        QCOMPARE(e.message(), QStringLiteral("String \"%1\" is not a number!").arg(text));
    }
}

void tst_Common::parseFirstNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<float>("value");
    QTest::newRow("inside text") << "Temp -12,5 C" << true << -12.5f;
    QTest::newRow("point") << "v1.25x" << true << 1.25f;
    // Reading stops after the first number, so the 7 is not seen.
    QTest::newRow("integer") << "abc 42 def 7" << true << 42.0f;
    // A text without a digit gives 0 and no error, so a caller cannot tell it from a real 0.
    QTest::newRow("no digit") << "abc" << true << 0.0f;
    // A separator with no digit behind it makes the whole result 0; the 12 in front is lost.
    QTest::newRow("separator without digits") << "12." << true << 0.0f;
    QTest::newRow("separator then letters and end") << "12.ab" << true << 0.0f;
    // Letters between the separator and a later digit raise an error, whereas letters up to the
    // end of the text, as in the row above, give 0.
    QTest::newRow("letters inside fraction") << "12.ab5" << false << 0.0f;
    QTest::newRow("letters after minus") << "-x5" << false << 0.0f;
    // After a digit the minus ends the number, so the result is 5 and the 3 is ignored.
    QTest::newRow("minus after a digit is not the sign") << "5-3" << true << 5.0f;
}

void tst_Common::parseFirstNumber() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(float, value);
    for (const QLocale& locale : {kPointLocale, kCommaLocale}) {
        QLocale::setDefault(locale);
        if (ok)
            QCOMPARE(ParseFirstNumber(text), value);
        else
            QVERIFY_THROWS_EXCEPTION(EQvError, ParseFirstNumber(text));
    }
}

void tst_Common::tryHexStrToInt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("with dollar") << "$1F" << true << 31;
    QTest::newRow("without dollar") << "ff" << true << 255;
    // All 32 bits are taken as the bit pattern of an int, hence -1. Larger texts are refused
    // instead of being cut.
    QTest::newRow("32 bits") << "FFFFFFFF" << true << -1;
    QTest::newRow("33 bits") << "1FFFFFFFF" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("lone dollar") << "$" << false << 0;
    QTest::newRow("not hex") << "1G" << false << 0;
    // The dollar sign is the one prefix accepted; the x is not a hex digit.
    QTest::newRow("0x prefix") << "0x10" << false << 0;
}

void tst_Common::tryHexStrToInt() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    bool gotOk = !ok;
    QCOMPARE(TryHexStrToInt(text, gotOk), value);
    QCOMPARE(gotOk, ok);
}

void tst_Common::scaleToInt_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("single");
    QTest::addColumn<int>("dbl");
    // The two functions round differently. 1.25 with one decimal is 12.5: the single version cuts
    // to 12, the double version rounds to 13.
    QTest::newRow("1.25") << 1 << 1.25 << 12 << 13;
    QTest::newRow("1.2499") << 1 << 1.2499 << 12 << 12;
    QTest::newRow("1.2951") << 2 << 1.2951 << 129 << 130;
    // The single version is not a pure cut: 0.95 becomes 1, while 0.7 in the next row stays 0.
    QTest::newRow("0.95 rounds both") << 0 << 0.95 << 1 << 1;
    QTest::newRow("0.7 rounds double only") << 0 << 0.7 << 0 << 1;
    // Negative numbers mirror positive ones: -12.5 gives -12 when cut and -13 when rounded away
    // from zero.
    QTest::newRow("negative") << 1 << -1.25 << -12 << -13;
    QTest::newRow("no decimals") << 0 << 7.6 << 7 << 8;
    // 1.0 with eight decimals would still fit an int, so it is the number of decimals that is
    // refused; the answer is 0, without an error.
    QTest::newRow("n too large") << 8 << 1.0 << 0 << 0;
    QTest::newRow("n negative") << -1 << 1.0 << 0 << 0;
    // As a float, 2.3 lies slightly below 2.3, so a plain cut of ten times that value could give
    // 22.
    QTest::newRow("2.3 double") << 1 << 2.3 << 23 << 23;
}

void tst_Common::scaleToInt() {
    QFETCH(int, n);
    QFETCH(double, x);
    QFETCH(int, single);
    QFETCH(int, dbl);
    QCOMPARE(ScaleSingleToInt(n, float(x)), single);
    QCOMPARE(ScaleDoubleToInt(n, x), dbl);
}

void tst_Common::smallNumbers() {
    // The zeros go in front of the whole text, sign included. A number longer than the width, as
    // in the next line, is not shortened.
    QCOMPARE(ZeroPadInt(-5, 4), QStringLiteral("00-5"));
    QCOMPARE(ZeroPadInt(123, 2), QStringLiteral("123"));
    QCOMPARE(Pow10Int(0), 1);
    QCOMPARE(Pow10Int(9), 1000000000);
    // A negative exponent gives 0, not a fraction; callers must not divide by the result
    // unchecked.
    QCOMPARE(Pow10Int(-1), 0);
    // 12.9 is cut towards zero, and so is -12.9, which gives -12 and not -13.
    QCOMPARE(MulTrunc(10, 1.29), 12);
    QCOMPARE(MulTrunc(-10, 1.29), -12);
    // Against a first value of 0 the allowed difference is 0 too, so just an exact 0 matches.
    QVERIFY(!SameWithin2Percent(0, 5));
    QVERIFY(SameWithin2Percent(0, 0));
    QVERIFY(SameWithin2Percent(100, 101.9));
    QVERIFY(!SameWithin2Percent(100, 102.1));
    // The tolerance uses the size of the number, not its sign: 1.5 away from -100 is within the
    // limit of 2.
    QVERIFY(SameWithin2Percent(-100, -98.5));
    // Under the comma locale the point would be a group separator, yet it must be read as the
    // decimal one; below, the same is checked the other way round.
    QLocale::setDefault(kCommaLocale);
    QCOMPARE(StrToFloatDecSep(QStringLiteral("1.5")), 1.5);
    QVERIFY_THROWS_EXCEPTION(EQvError, StrToFloatDecSep(QStringLiteral("1.5.2")));
    QLocale::setDefault(kPointLocale);
    QCOMPARE(StrToFloatDecSep(QStringLiteral("1,5")), 1.5);
    QVERIFY_THROWS_EXCEPTION(EQvError, StrToFloatDecSep(QStringLiteral("1,000,5")));
}

void tst_Common::strToInvValue_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    // Cutting the comment also removes the blank in front of it. Without the cut, a blank behind
    // the number makes the text invalid.
    QTest::newRow("comment cut") << "15 // speed" << true << true << 15;
    QTest::newRow("comment kept") << "15 // speed" << false << false << 0;
    QTest::newRow("hex") << "$FF" << false << true << 255;
    QTest::newRow("negative") << "-7" << true << true << -7;
    QTest::newRow("empty") << "" << true << false << 0;
    QTest::newRow("only comment") << "// x" << true << false << 0;
    QTest::newRow("trailing blank without cut") << "15 " << false << false << 0;
    QTest::newRow("too large") << "2147483648" << false << false << 0;
}

void tst_Common::strToInvValue() {
    QFETCH(QString, text);
    QFETCH(bool, cut);
    QFETCH(bool, valid);
    QFETCH(int, value);
    // Starts with a valid 99 and an old text, so a refused input must be seen to clear the value,
    // the flags and the text.
    RInverterValue v = RInverterValue::Of(99);
    v.SetText(QStringLiteral("old"));
    StrToInvValue(text, cut, v);
    QCOMPARE(v.Valid, valid);
    QCOMPARE(v.Changed, valid);
    QCOMPARE(v.Value, value);
    QVERIFY(v.Text().isEmpty());
}

void tst_Common::rescaleInvValue_data() {
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<int>("result");
    // 15 with one decimal is 1.5, which is 150 in hundredths.
    QTest::newRow("finer") << 100 << 15 << 1 << 150;
    // 1234 with three decimals is 1.234; in tenths this is 12.34, cut to 12.
    QTest::newRow("coarser") << 10 << 1234 << 3 << 12;
    QTest::newRow("same") << 100 << 7 << 2 << 7;
    // A negative number of decimals counts as 0: 3 times 10 is 30.
    QTest::newRow("negative decimals") << 10 << 3 << -2 << 30;
    // 5000 times 1000000 is beyond an int and stops at the largest one instead of wrapping.
    QTest::newRow("clamped") << 1000000 << 5000 << 0 << 2147483647;
}

void tst_Common::rescaleInvValue() {
    QFETCH(int, target);
    QFETCH(int, value);
    QFETCH(int, decimals);
    QFETCH(int, result);
    RInverterValue v = RInverterValue::Of(value);
    v.Changed = true;
    RInverterValue out;
    QCOMPARE(RescaleInvValue(target, v, decimals, out), result);
    QCOMPARE(out.Value, result);
    // Changed was set on the source above and has to arrive in the target together with Valid.
    QVERIFY(out.Valid && out.Changed);
}

void tst_Common::valueCellTexts() {
    RInverterValue none;
    RInverterValue zero = RInverterValue::Of(0);
    RInverterValue v = RInverterValue::Of(-1250);
    QVERIFY(InvValueIsZero(zero));
    // An unset value is not zero, although its number may be 0; validity has to be tested first.
    QVERIFY(!InvValueIsZero(none));
    // An unset value gives one blank here but an empty text from the magnified version; code
    // comparing cell texts must keep the two apart.
    QCOMPARE(InvValueToStr(none), QStringLiteral(" "));
    QCOMPARE(InvValueToStr(v), QStringLiteral("-1250"));
    QCOMPARE(InvValueToMagnifiedStr(none, 100), QString());
    QCOMPARE(InvValueToMagnifiedStr(v, 100), QStringLiteral("-12.50"));
    ClearInverterValue(v);
    QVERIFY(!v.Valid && v.Value == 0);

    const AR_ValStringArray menu =
        MakeValStringArray({{QStringLiteral("Off"), 0}, {QStringLiteral("On"), 1}});
    QCOMPARE(menu.size(), 2);
    QCOMPARE(menu[1].Text, QStringLiteral("On"));
    QCOMPARE(menu[1].Value, 1);
}

void tst_Common::nextDelimited() {
    const QString text = QStringLiteral("a;;bc");
    int pos = 0;
    QString token;
    QStringList tokens;
    // pos is the caller's cursor, which each call moves behind the delimiter. The empty token
    // between the two semicolons is delivered as well.
    while (NextDelimited(text, pos, u';', token))
        tokens << token;
    QCOMPARE(tokens, (QStringList{"a", "", "bc"}));
    token = QStringLiteral("kept");
    // 6 lies beyond the text's length of 5, so the call returns false and must leave the token as
    // it was.
    pos = 6;
    QVERIFY(!NextDelimited(text, pos, u';', token));
    QCOMPARE(token, QStringLiteral("kept"));
}

void tst_Common::pathTexts_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("lastTwo");
    // Both kinds of separator are recognised on every platform, and the original one is kept in
    // the result.
    QTest::newRow("windows path") << "C:\\a\\b\\c.txt" << "c" << "b\\c.txt";
    // Just the last extension is removed, so x.v2 remains.
    QTest::newRow("linux path") << "/data/idf/x.v2.idf" << "x.v2" << "idf/x.v2.idf";
    QTest::newRow("one separator") << "a/b.c" << "b" << "a/b.c";
    QTest::newRow("short") << "ab" << "ab" << "ab";
    // The dot belongs to the folder and must not be taken as the start of an extension.
    QTest::newRow("no extension") << "dir.d/name" << "name" << "dir.d/name";
}

void tst_Common::pathTexts() {
    QFETCH(QString, path);
    QFETCH(QString, base);
    QFETCH(QString, lastTwo);
    QCOMPARE(ExtractFileBaseName(path), base);
    QCOMPARE(LastTwoPathParts(path), lastTwo);
}

void tst_Common::otherTexts() {
    // Outer blanks are removed and inner ones stay. The characters #, : and / as well as the
    // non-ASCII letter each become one underscore.
    QCOMPARE(MakeValidFileName(QString::fromUtf8(" Drive #1: M\xC3\xBCller/x ")),
             QStringLiteral("Drive _1_ M_ller_x"));
    QCOMPARE(RepeatChar(u'*', 3), QStringLiteral("***"));
    QCOMPARE(RepeatChar(u'*', 0), QString());
    QVERIFY_THROWS_EXCEPTION(EQvError, RepeatChar(u'*', -1));
    QCOMPARE(CopyLeft(QStringLiteral("abc"), 2), QStringLiteral("ab"));
    QString list;
    AddToCommaList(list, QStringLiteral("a"));
    AddToCommaList(list, QStringLiteral("b"));
    QCOMPARE(list, QStringLiteral("a, b"));
    QVERIFY(StrInArray(QStringLiteral("a"), {QStringLiteral("b"), QStringLiteral("a")}));
    QVERIFY(!StrInArray(QStringLiteral("A"), {QStringLiteral("a")}));
    QCOMPARE(BoolToYesNo(true), QStringLiteral("Yes"));
    // The default is the opposite of the expected answer, so these calls prove that the text was
    // understood. "maybe" is not, and returns the default.
    QVERIFY(SafeStrToBool(QStringLiteral("TRUE"), false));
    QVERIFY(!SafeStrToBool(QStringLiteral("false"), true));
    QVERIFY(SafeStrToBool(QStringLiteral("2"), false));
    QVERIFY(!SafeStrToBool(QStringLiteral("0"), true));
    QVERIFY(SafeStrToBool(QStringLiteral("maybe"), true));
    QVERIFY(!SafeStrToBool(QStringLiteral(""), false));

    QFont font;
    IntToFontStyles(1 | 8, font);
    QVERIFY(font.bold() && font.strikeOut() && !font.italic() && !font.underline());
    QCOMPARE(FontStylesToInt(font), 9);
    // The bit above the four styles is ignored, leaving 6. The bold and strike-out set before must
    // also be switched off, or 9 would be mixed in.
    IntToFontStyles(0x106, font);
    QCOMPARE(FontStylesToInt(font), 6);
}

void tst_Common::dates() {
    const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7));
    // The time has a fixed form, while the date follows the short format of the default locale:
    // month first here, day first in the German one below.
    QCOMPARE(TimeDateToStr(t), QStringLiteral("05:06:07  3/4/26"));
    // An invalid date gives the zero time without any date part.
    QCOMPARE(TimeDateToStr(QDateTime()), QStringLiteral("00:00:00"));
    QLocale::setDefault(kCommaLocale);
    QCOMPARE(TimeDateToStr(t), QStringLiteral("05:06:07  04.03.26"));

    const QDateTime utc(QDate(1970, 1, 1), QTime(0, 0, 1), QTimeZone::utc());
    // A Windows file time counts steps of 100 ns from 1601 in UTC. 1970 begins at
    // 116444736000000000, and one second adds 10000000. The argument is in local time, so a
    // function that skipped the conversion would be wrong by the zone's offset.
    QCOMPARE(DateTimeToUtcFileTime(utc.toLocalTime()), 116444736010000000ull);
}

void tst_Common::findFileIgnoringCase_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("found");
    QTest::newRow("exact") << "IDFTran/deCommon.iln" << "IDFTran/deCommon.iln";
    // Folder and file name are both matched without regard to case, and a backslash separates
    // folders too. The result has the spelling found on disk.
    QTest::newRow("other case") << "idftran\\DECOMMON.ILN" << "IDFTran/deCommon.iln";
    QTest::newRow("file only") << "QVCFG.INI" << "qvcfg.ini";
    QTest::newRow("missing") << "idftran/none.iln" << "";
    QTest::newRow("empty") << "" << "";
}

void tst_Common::findFileIgnoringCase() {
    QFETCH(QString, name);
    QFETCH(QString, found);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("IDFTran")));
    qvtest::WriteFile(dir, QStringLiteral("IDFTran/deCommon.iln"), "x");
    qvtest::WriteFile(dir, QStringLiteral("qvcfg.ini"), "x");
    const QString got = FindFileIgnoringCase(dir.path(), name);
    // An empty cell stands for "not found", for which the function returns an empty text and not
    // the folder.
    QCOMPARE(got, found.isEmpty() ? QString() : dir.path() + u'/' + found);
}

void tst_Common::readFileAsUTF16_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");

    // The literal is split because a and b are hex digits and would be read as part of the escape
    // before them.
    QTest::newRow("utf8 with bom") << QByteArray("\xEF\xBB\xBF" "ab") << true << "ab";
    QTest::newRow("utf8 without bom") << QByteArray("a\xC3\xA4z") << true << QString::fromUtf8("a\xC3\xA4z");
    QTest::newRow("utf16 le") << qvtest::Utf16Le(QString::fromUtf8("x\xC4\x8Dy")) << true
                              << QString::fromUtf8("x\xC4\x8Dy");
    // A last byte that forms no whole unit is dropped without an error.
    QTest::newRow("utf16 odd byte dropped") << (qvtest::Utf16Le("ab") + 'c') << true << "ab";
    // B0h cannot start a UTF-8 character, so the whole text is read as cp1252, in which 80h is the
    // euro sign.
    QTest::newRow("cp1252 fallback") << QByteArray("5\xB0" "C \x80") << true
                                     << QString::fromUtf8("5\xC2\xB0" "C \xE2\x82\xAC");
    // A file without any text counts as a failure, and one holding nothing but a byte order mark
    // is treated alike.
    QTest::newRow("empty") << QByteArray() << false << "";
    QTest::newRow("only utf16 bom") << QByteArray("\xFF\xFE") << false << "";
    QTest::newRow("only utf8 bom") << QByteArray("\xEF\xBB\xBF") << false << "";
}

void tst_Common::readFileAsUTF16() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString path = qvtest::WriteFile(dir, "f.txt", bytes);
    QString got;
    QCOMPARE(ReadFileAsUTF16(path, got), ok);
    QCOMPARE(got, text);
}

void tst_Common::readFileAsUTF16_missingFile() {
    QString got, error;
    QVERIFY(!ReadFileAsUTF16(QStringLiteral("/nonexistent/x.idf"), got, &error));
    // The error text stays empty for a path that does not exist, so the caller learns of it from
    // the return value alone.
    QVERIFY(error.isEmpty());
}

QTEST_GUILESS_MAIN(tst_Common)
#include "tst_Common.moc"
