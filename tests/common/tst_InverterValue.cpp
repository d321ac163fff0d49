/*
 * Checks integers that carry a decimal scale: how decimals become factors, and how a value
 * compares with a limit stored at another scale. It also checks how IPv4 and IPv6 addresses are
 * written and that copies of a value do not share later changes to text or float. The two
 * table-driven tests take their inputs and expected results from the data functions of the same
 * name; the other two hold their cases inline.
 */
#include "common/InverterValue.h"

#include <QTest>

class tst_InverterValue : public QObject {
    Q_OBJECT
private slots:
    void magnification_data();
    void magnification();
    void compareAcrossScales_data();
    void compareAcrossScales();
    void addresses();
    void textAndFloatCopies();
};

void tst_InverterValue::magnification_data() {
    QTest::addColumn<int>("decimals");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("magnification");
    QTest::addColumn<int>("display");
    QTest::addColumn<int>("divisor");

    // A shown count of -1 means that the defined decimals are displayed as they are, so the
    // display factor equals the magnification and the divisor stays 1.
    QTest::newRow("none") << 0 << -1 << 1 << 1 << 1;
    QTest::newRow("two as defined") << 2 << -1 << 100 << 100 << 1;
    // Three defined decimals give 1000 and one shown gives 10, so the stored number is divided by
    // 1000 / 10 = 100 before display.
    QTest::newRow("three shown as one") << 3 << 1 << 1000 << 10 << 100;
    QTest::newRow("three shown as none") << 3 << 0 << 1000 << 1 << 1000;
    QTest::newRow("six") << 6 << -1 << 1000000 << 1000000 << 1;
    // Six decimals is the largest count that scales; 7 and negative counts fall back to factor 1
    // instead of failing.
    QTest::newRow("seven is none") << 7 << -1 << 1 << 1 << 1;
    QTest::newRow("negative is none") << -2 << -1 << 1 << 1 << 1;
    // A shown count of 6 has no effect: the display factor stays at the 100 of the two defined
    // decimals.
    QTest::newRow("shown six ignored") << 2 << 6 << 100 << 100 << 1;
    // With more decimals shown than defined, 10 / 1000 would be below one; the divisor stays at 1
    // and never becomes 0.
    QTest::newRow("shown more than defined") << 1 << 3 << 10 << 1000 << 1;
}

void tst_InverterValue::magnification() {
    QFETCH(int, decimals);
    QFETCH(int, shown);
    QFETCH(int, magnification);
    QFETCH(int, display);
    QFETCH(int, divisor);
    const RMagnification m = CalcMagnification(decimals, shown);
    QCOMPARE(m.Magnification, magnification);
    QCOMPARE(m.DisplayMagnification, display);
    QCOMPARE(m.DisplayDivisor, divisor);
    QCOMPARE(DecimalsToMagnification(decimals), magnification);
}

void tst_InverterValue::compareAcrossScales_data() {
    QTest::addColumn<bool>("vValid");
    QTest::addColumn<qint32>("v");
    QTest::addColumn<bool>("limitValid");
    QTest::addColumn<qint32>("limit");
    QTest::addColumn<qint32>("magnV");
    QTest::addColumn<qint32>("magnLimit");
    QTest::addColumn<bool>("above");
    QTest::addColumn<bool>("below");

    QTest::newRow("same scale above") << true << 11 << true << 10 << 1 << 1 << true << false;
    QTest::newRow("same scale equal") << true << 10 << true << 10 << 1 << 1 << false << false;
    // The limit is brought to the scale of the value: 10 at factor 1 is 1000 at factor 100, so
    // 1001 is above it and 1000 in the next row is equal.
    QTest::newRow("limit coarser") << true << 1001 << true << 10 << 100 << 1 << true << false;
    QTest::newRow("limit coarser, equal") << true << 1000 << true << 10 << 100 << 1 << false << false;
    // Scaling down drops the fraction: 199 / 100 gives 1, so a value of 1 is neither above nor
    // below, while 0 in the next row is below.
    QTest::newRow("limit finer, truncated") << true << 1 << true << 199 << 1 << 100 << false << false;
    QTest::newRow("limit finer, below") << true << 0 << true << 199 << 1 << 100 << false << true;
    QTest::newRow("limit scaled past 32 bits")
        << true << 2000000000 << true << 2147483 << 1000 << 1 << false << true;
    // If either side is not valid, both comparisons are false, so "not above" does not imply
    // "below or equal".
    QTest::newRow("no value") << false << 99 << true << 10 << 1 << 1 << false << false;
    QTest::newRow("no limit") << true << 99 << false << 10 << 1 << 1 << false << false;
}

void tst_InverterValue::compareAcrossScales() {
    QFETCH(bool, vValid);
    QFETCH(qint32, v);
    QFETCH(bool, limitValid);
    QFETCH(qint32, limit);
    QFETCH(qint32, magnV);
    QFETCH(qint32, magnLimit);
    QFETCH(bool, above);
    QFETCH(bool, below);
    RInverterValue a = RInverterValue::Of(v);
    // Of is given the number first and the flag is set afterwards, so an invalid cell still
    // carries a number that would satisfy the comparison.
    a.Valid = vValid;
    RInverterValue l = RInverterValue::Of(limit);
    l.Valid = limitValid;
    QCOMPARE(InvValueAbove(a, l, magnV, magnLimit), above);
    QCOMPARE(InvValueBelow(a, l, magnV, magnLimit), below);
}

void tst_InverterValue::addresses() {
    QCOMPARE(FormatIpv4Addr(192, 168, 0, 10), QStringLiteral("192.168.0.10"));
    // Groups are padded to four upper-case hex digits, 0x1 to 0001, and runs of zero groups are
    // written out, not shortened to "::".
    QCOMPARE(FormatIpv6Addr({0xfe80, 0, 0, 0, 0x1, 0xab, 0xFFFF, 0x10}),
             QStringLiteral("FE80:0000:0000:0000:0001:00AB:FFFF:0010"));
}

// A cell's text and float are kept apart and shared between copies: a change
// to one copy never shows in another, and clearing leaves nothing behind.
void tst_InverterValue::textAndFloatCopies() {
    RInverterValue a = RInverterValue::Of(5);
    a.SetText(QStringLiteral("drive 7"));
    a.SetFloatValue(1.5);
    a.SetHasFloat(true);
    RInverterValue b = a;
    QVERIFY(b.SameAs(a));
    b.SetText(QStringLiteral("drive 8"));
    b.SetFloatValue(2.5);
    QCOMPARE(a.Text(), QStringLiteral("drive 7"));
    QCOMPARE(a.FloatValue(), 1.5);
    QCOMPARE(b.Text(), QStringLiteral("drive 8"));
    QCOMPARE(b.FloatValue(), 2.5);
    QVERIFY(!b.SameAs(a));

    RInverterValue c = a;
    // An empty text removes the text alone; the float flag of this copy stays set until Clear.
    c.SetText(QString());
    QVERIFY(c.Text().isEmpty());
    QVERIFY(c.HasFloat());
    QCOMPARE(a.Text(), QStringLiteral("drive 7"));
    c.Clear();
    // After Clear the cell must equal a newly built one, so no trace of the former text or float
    // may take part in SameAs.
    QVERIFY(c.SameAs(RInverterValue()));
    QVERIFY(!c.Valid);
    QCOMPARE(c.FloatValue(), 0.0);
    QVERIFY(a.HasFloat());
}

QTEST_GUILESS_MAIN(tst_InverterValue)
#include "tst_InverterValue.moc"
