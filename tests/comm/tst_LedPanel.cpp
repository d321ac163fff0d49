// The LED operator panel: decoding a reading and the blink evaluation.

#include "comm/LedPanel.h"

#include <QTest>

namespace {

// A 34h reply: byte 0, the four digit patterns, the unit LEDs, further LEDs.
QByteArray Reading(const char* digitsHex, quint8 leds = 0) {
    // Seven bytes in all, the least that counts as a complete reading, provided the hex text holds
    // four digits.
    return QByteArray(1, '\x34') + QByteArray::fromHex(digitsHex) + QByteArray(1, '\0') +
           QByteArray(1, char(leds));
}

// A reading with so many lit digits ("8") and the rest blank.
TLedPanelReading Lit(int lit) {
    // Digits are lit from the right, so Lit(2) leaves the two left ones blank. lit must stay
    // within 0 to 4, since 5 would write before the array.
    QByteArray digits(4, '\0');
    for (int i = 0; i < lit; ++i)
        digits[3 - i] = '\x7F';
    return DecodeLedPanel(QByteArray(1, '\x34') + digits + QByteArray(2, '\0'));
}

} // namespace

class tst_LedPanel : public QObject {
    Q_OBJECT

private slots:
    void decode_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("value"); // -1: none
        QTest::newRow("parameter A001") << Reading("773F3F06") << "A001" << "A" << 1 << -1;
        QTest::newRow("letter and dashes") << Reading("71404040") << "F---" << "F" << -10441 << -1;
        // Blank digits leave no trace in the text. With digits only there is no letter and no
        // parameter number, just the value 50.
        QTest::newRow("value with blanks") << Reading("00006D3F") << "50" << "" << -1 << 50;
        // The word "no" on the display is a valid value too and reads as 255.
        QTest::newRow("no") << Reading("0808545C") << "__no" << "" << -1 << 255;
        QTest::newRow("autotuning ok") << Reading("0808085C") << "____AutotuningOK____" << ""
                                       << -1 << -1;
        QTest::newRow("autotuning error") << Reading("0808080C") << "____AutotuningError____"
                                          << "" << -1 << -1;
        QTest::newRow("letter U") << Reading("3E3F3F06") << "U001" << "U" << 1 << -1;
        // The first pattern is no character and is left out, so three characters remain. That is
        // not a parameter code, and letter and number stay unset.
        QTest::newRow("unknown pattern adds nothing") << Reading("01773F06") << "A01" << "" << -1
                                                      << -1;
        // All four digit patterns are there, but with five bytes instead of seven nothing is
        // decoded.
        QTest::newRow("short reply") << QByteArray::fromHex("34773F3F06") << "" << "" << -1 << -1;
    }
    void decode() {
        QFETCH(QByteArray, reply);
        QFETCH(QString, text);
        QFETCH(QString, letter);
        QFETCH(int, number);
        QFETCH(int, value);
        const TLedPanelReading r = DecodeLedPanel(reply);
        QCOMPARE(r.Text, text);
        // A null QChar would make a string of one character, not an empty one, so it has to be
        // turned into an empty string for the comparison.
        QCOMPARE(r.Letter.isNull() ? QString() : QString(r.Letter), letter);
        QCOMPARE(r.Number, number);
        // The column uses -1 for a reading without a value; Value is compared only when it is
        // valid.
        QCOMPARE(r.Value.Valid, value >= 0);
        if (value >= 0)
            QCOMPARE(r.Value.Value, value);
        QCOMPARE(r.Complete, reply.size() >= 7);
    }

    void countsHexAndLedBit() {
        const TLedPanelReading r = DecodeLedPanel(Reading("00006D3F", 0x10));
        QCOMPARE(r.BlankDigits, 2);
        QCOMPARE(r.LitDigits, 2);
        // Hex holds the whole reply, with byte 0 and the LED bytes, not just the digits.
        QCOMPARE(r.Hex, QStringLiteral("3400006D3F0010"));
        QVERIFY(r.LedBit);
        // 0xEF sets every bit of the last byte except 0x10, which shows that LedBit looks at that
        // bit alone.
        QVERIFY(!DecodeLedPanel(Reading("00006D3F", 0xEF)).LedBit);
    }

    void blink_data() {
        QTest::addColumn<int>("litBefore");
        QTest::addColumn<int>("litAfter");
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<int>("result");
        // A change by one digit between none and one is kept apart from 3 to 2, where other digits
        // stay lit, because a lonely digit may be all that the display shows.
        QTest::newRow("one digit appears") << 0 << 1 << 300 << int(TLedBlinkEvaluation::OneDigitToggles);
        QTest::newRow("one digit goes") << 1 << 0 << 300 << int(TLedBlinkEvaluation::OneDigitToggles);
        QTest::newRow("one of several blinks") << 3 << 2 << 300
                                               << int(TLedBlinkEvaluation::OneDigitBlinks);
        QTest::newRow("all digits go") << 4 << 0 << 300 << int(TLedBlinkEvaluation::AllDigitsBlink);
        QTest::newRow("all digits come") << 0 << 3 << 300 << int(TLedBlinkEvaluation::AllDigitsBlink);
        // Neither count is 0 and they differ by two, so this is neither one digit nor the whole
        // display blinking.
        QTest::newRow("two more lit") << 2 << 4 << 300 << int(TLedBlinkEvaluation::OtherChange);
        QTest::newRow("unchanged 1999 ms") << 2 << 2 << 1999 << int(TLedBlinkEvaluation::StillRunning);
        // The limit is inclusive: with an unchanged count the evaluation is still open at 1999 ms
        // and decided at 2000 ms.
        QTest::newRow("unchanged 2000 ms") << 2 << 2 << 2000 << int(TLedBlinkEvaluation::NoBlink);
    }
    void blink() {
        QFETCH(int, litBefore);
        QFETCH(int, litAfter);
        QFETCH(int, afterMs);
        QFETCH(int, result);
        // Ticks near the wrap of the 32-bit counter.
        const quint32 start = 0xFFFFFF00u;
        TLedBlinkEvaluation eval;
        QCOMPARE(int(eval.State()), int(TLedBlinkEvaluation::Idle));
        eval.Start();
        // The first reading after Start only sets the count and time to compare with, so it cannot
        // give a verdict, whatever is lit.
        QCOMPARE(int(eval.Feed(Lit(litBefore), start)), int(TLedBlinkEvaluation::StillRunning));
        QVERIFY(eval.Trace().startsWith(QLatin1String("EvalBlink started; ")));
        // start lies 256 ticks before the wrap, so 300 ms later the counter stands at 44. Only an
        // unsigned difference still gives 300.
        QCOMPARE(int(eval.Feed(Lit(litAfter), start + quint32(afterMs))), result);
        // Any verdict ends the evaluation, and it takes another Start to run the next one.
        QCOMPARE(int(eval.State()), result == TLedBlinkEvaluation::StillRunning
                                        ? int(TLedBlinkEvaluation::Running)
                                        : int(TLedBlinkEvaluation::Idle));
    }
};

QTEST_APPLESS_MAIN(tst_LedPanel)
#include "tst_LedPanel.moc"
