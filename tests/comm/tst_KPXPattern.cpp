// The display patterns of the remote operator panel and the learned order of
// its function numbers.

#include "comm/KPXPattern.h"

#include <QTest>

namespace {

// A display line: the text, padded with blanks to the panel's 16 characters.
QString DisplayLine(const char* text) {
    // leftJustified pads but does not cut, so a text of more than 16 characters would stay too
    // long.
    return QString::fromLatin1(text).leftJustified(TKPXPattern::DisplayLength, u' ');
}

} // namespace

class tst_KPXPattern : public QObject {
    Q_OBJECT

private slots:
    void matches_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("display");
        QTest::addColumn<bool>("matches");
        QTest::newRow("literal and digits") << "\"A001 [2][1][0]\"" << DisplayLine("A001 123") << true;
        // A single literal character that differs, 2 for 1, is enough to reject the line.
        QTest::newRow("literal differs") << "\"A001 [2][1][0]\"" << DisplayLine("A002 123") << false;
        QTest::newRow("direction F") << "\"F001[/] [1][0]\"" << DisplayLine("F001F 12") << true;
        QTest::newRow("direction R") << "\"F001[/] [1][0]\"" << DisplayLine("F001R 12") << true;
        // The first of the two blanks stands at the direction field, the second is the literal
        // blank of the pattern. Besides a blank the field takes F and R, but not X.
        QTest::newRow("direction blank") << "\"F001[/] [1][0]\"" << DisplayLine("F001  12") << true;
        QTest::newRow("direction other") << "\"F001[/] [1][0]\"" << DisplayLine("F001X 12") << false;
        // Within one bracket only the upper-case F has to appear as it stands; the lower-case x
        // lets the q pass.
        QTest::newRow("upper-case letter in brackets") << "\"[Fx]01\"" << DisplayLine("Fq01") << true;
        QTest::newRow("upper-case letter differs") << "\"[Fx]01\"" << DisplayLine("Gq01") << false;
        // The text itself fits, but the line is one character short of the panel's 16, and that
        // alone rejects it.
        QTest::newRow("display of 15 characters") << "\"A001\"" << QString(15, u' ').replace(0, 4, "A001")
                                                  << false;
    }
    void matches() {
        QFETCH(QString, pattern);
        QFETCH(QString, display);
        QFETCH(bool, matches);
        QCOMPARE(TKPXPattern::Parse(pattern).Matches(display), matches);
    }

    void digitValue_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("display");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("decimals");
        // The number in a bracket is the power of ten of its digit: 1 at [4] gives 10000, 2 at [3]
        // 2000, 3 at [2] 300, 4 at [1] 40 and 5 at [0] 5, together 12345. The point adds nothing
        // to the value, only the count of decimals.
        QTest::newRow("two decimals") << "\"[4][3][2].[1][0]\"" << DisplayLine("123.45") << 12345 << 2;
        // The last place is blank and counts as 0, so the value keeps its scale, 12340, while the
        // decimals drop to the one really shown.
        QTest::newRow("one decimal shown") << "\"[4][3][2].[1][0]\"" << DisplayLine("123.4") << 12340 << 1;
        // The place of [3] is blank, which leaves 4, 7 and 0. Without a point the decimals are -1,
        // not 0.
        QTest::newRow("no point") << "\"A001  [3][2][1][0]\"" << DisplayLine("A001   470") << 470 << -1;
        // Even here value and decimals are written, as 0 and -1, so a caller cannot tell this from
        // a shown 0 by the value alone.
        QTest::newRow("short display reads nothing") << "\"[1][0]\"" << QStringLiteral("12") << 0 << -1;
    }
    void digitValue() {
        QFETCH(QString, pattern);
        QFETCH(QString, display);
        QFETCH(int, value);
        QFETCH(int, decimals);
        // The start values are no expected results, so a row passes only if value and decimals are
        // really written and the distance is left alone.
        qint32 read = -5, distance = 99;
        int seen = 7;
        TKPXPattern::Parse(pattern).MatchValue(display, 0, read, distance, seen);
        QCOMPARE(read, value);
        QCOMPARE(seen, decimals);
        QCOMPARE(distance, 99); // no menu field: untouched
    }

    void menuValue_data() {
        QTest::addColumn<QString>("display");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("distance");
        // The distance is the target's place in the menu less that of the shown entry, here 2 - 0
        // = 2, and negative when the target lies before it. "off" finds 'Off', so case does not
        // matter.
        QTest::newRow("shown, target two on") << DisplayLine("b031 off") << 2 << 0 << 2;
        QTest::newRow("shown, target back") << DisplayLine("b031 Auto") << 0 << 2 << -2;
        QTest::newRow("target shown") << DisplayLine("b031 On") << 1 << 1 << 0;
        // -7777 marks a target that the menu lacks. The shown entry is still read, as 1.
        QTest::newRow("no entry for the target") << DisplayLine("b031 On") << 7 << 1 << -7777;
        // A text that is no entry reads as -1 and takes part in the distance as such: 1 - (-1) =
        // 2. Check the value before using the distance.
        QTest::newRow("text of no entry") << DisplayLine("b031 ???") << 1 << -1 << 2;
    }
    void menuValue() {
        QFETCH(QString, display);
        QFETCH(int, target);
        QFETCH(int, value);
        QFETCH(int, distance);
        // The quoted display pattern comes first, then the menu as value and text pairs.
        const TKPXPattern p = TKPXPattern::Parse(QStringLiteral(
            "\"b031 [$$$$$$$$]\" 0:'Off', 1:'On', 2:'Auto'"));
        QVERIFY(p.HasMenuField());
        QCOMPARE(p.Menu().size(), 3);
        QVERIFY(p.Matches(display));
        qint32 read = 0, dist = 0;
        int seen = 0;
        p.MatchValue(display, target, read, dist, seen);
        QCOMPARE(read, value);
        QCOMPARE(dist, distance);
    }

    void valueEquals_data() {
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("read");
        QTest::addColumn<int>("displayDecimals");
        QTest::addColumn<int>("paramDecimals");
        QTest::addColumn<bool>("equal");
        // -1 for the decimals means that no point was seen; the numbers are then compared whole.
        QTest::newRow("no decimals shown, equal") << 1234 << 1234 << -1 << 2 << true;
        QTest::newRow("no decimals shown, differ") << 1234 << 1230 << -1 << 2 << false;
        QTest::newRow("all decimals, equal") << 1234 << 1234 << 2 << 2 << true;
        QTest::newRow("all decimals, differ") << 1234 << 1235 << 2 << 2 << false;
        // The display shows one decimal of two, so the last digit is left out: 123 equals 123. In
        // the next row 123 meets 124 and fails.
        QTest::newRow("one fewer, agrees") << 1234 << 1230 << 1 << 2 << true;
        QTest::newRow("one fewer, differs before") << 1234 << 1240 << 1 << 2 << false;
        QTest::newRow("one fewer, other length") << 1234 << 123 << 1 << 2 << false;
        // Two decimals are missing on the display but the numbers have only one digit, so nothing
        // is left to compare and 5 and 7 count as equal.
        QTest::newRow("too short to keep a digit") << 5 << 7 << 1 << 3 << true;
        QTest::newRow("more decimals than the parameter") << 1234 << 1234 << 3 << 2 << true;
    }
    void valueEquals() {
        QFETCH(int, target);
        QFETCH(int, read);
        QFETCH(int, displayDecimals);
        QFETCH(int, paramDecimals);
        QFETCH(bool, equal);
        QCOMPARE(TKPXPattern::ValueEquals(target, read, displayDecimals, paramDecimals), equal);
    }

    // The learned order: each row is a list of reading rows, each a list of
    // function numbers read one after the other.
    void learn_data() {
        QTest::addColumn<QList<QList<int>>>("rows");
        QTest::addColumn<QList<int>>("table");
        // -1 in the table marks a place where the neighbour is not known, as at both ends.
        QTest::newRow("F-01 F-02") << QList<QList<int>>{{1, 2}} << QList<int>{-1, 1, 2, -1};
        QTest::newRow("then F-05 alone") << QList<QList<int>>{{1, 2}, {5}}
                                         << QList<int>{-1, 1, 2, 5, -1};
        QTest::newRow("F-02 F-07") << QList<QList<int>>{{2, 7}} << QList<int>{-1, 2, 7, -1};
        // 5 was read without a neighbour. It is put between 2 and 7 by its size, with a marker on
        // either side because other functions may lie between.
        QTest::newRow("then F-05 alone") << QList<QList<int>>{{2, 7}, {5}}
                                         << QList<int>{-1, 2, -1, 5, -1, 7, -1};
        // Reading 5 straight after 2 proves them neighbours and removes the marker between them;
        // the one before 7 stays.
        QTest::newRow("then F-05 after F-02") << QList<QList<int>>{{2, 7}, {5}, {2, 5}}
                                              << QList<int>{-1, 2, 5, -1, 7, -1};
        // The table is kept in rising order whichever way the panel was walked.
        QTest::newRow("downwards") << QList<QList<int>>{{7, 2}} << QList<int>{-1, 2, 7, -1};
        QTest::newRow("known number again") << QList<QList<int>>{{1, 2}, {2}}
                                            << QList<int>{-1, 1, 2, -1};
        QTest::newRow("same number twice in a row") << QList<QList<int>>{{1, 2, 2}}
                                                    << QList<int>{-1, 1, 2, -1};
    }
    void learn() {
        QFETCH(QList<QList<int>>, rows);
        QFETCH(QList<int>, table);
        TKPXNavigation nav;
        for (const QList<int>& row : rows) {
            // Every row starts without a predecessor, while nav keeps what the earlier rows taught
            // it.
            int previous = -1;
            for (int n : row) {
                nav.Learn(previous, n);
                previous = n;
            }
        }
        QCOMPARE(nav.Table(), table);
    }

    void neighboursAndLines() {
        TKPXNavigation nav;
        nav.Learn(-1, 2);
        nav.Learn(2, 5);
        QCOMPARE(nav.Neighbour(2, +1), 5);
        QCOMPARE(nav.Neighbour(5, -1), 2);
        QCOMPARE(nav.Neighbour(5, +1), -1); // a marker: not known
        // A number that is not in the table gives the same -1 as a marker, so the result does not
        // tell the two apart.
        QCOMPARE(nav.Neighbour(9, +1), -1);
        QCOMPARE(nav.Lines(), (QStringList{"....?....", "2", "5", "....?...."}));
    }
};

QTEST_APPLESS_MAIN(tst_KPXPattern)
#include "tst_KPXPattern.moc"
