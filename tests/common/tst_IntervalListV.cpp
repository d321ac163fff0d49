/*
 * Checks how a text such as "[1, 3..7, 10..]" becomes a list of integer ranges and how membership
 * is tested against that list. The data functions supply rows, and the test of the same name runs
 * once per row. itemsOf turns a parsed list into plain pairs, so that results compare in order
 * with literals. Every test builds its own list, because Parse adds to what a list already holds.
 */
#include "common/IntervalListV.h"

#include <QTest>

using Intervals = QList<QPair<int, int>>;
// The metatype lets the pairs travel through the QVariant-based test table. The alias is needed
// because the comma in the template arguments would split the macro's argument.
Q_DECLARE_METATYPE(Intervals)

namespace {
constexpr int kOpen = TIntervalListV::OpenEnd;

Intervals itemsOf(const TIntervalListV& list) {
    Intervals out;
    for (const TIntervalV& iv : list.Items())
        out.append({iv.Low, iv.High});
    return out;
}
} // namespace

class tst_IntervalListV : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void contains_data();
    void contains();
    void twoParsesAccumulate();
    void invalidTextLeavesListUnchanged();
};

void tst_IntervalListV::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<Intervals>("intervals");

    QTest::newRow("mixed") << "[1, 3..7, 10..]" << true << Intervals{{1, 1}, {3, 7}, {10, kOpen}};
    // A single dot ends the reading without an error and the number before it is lost: "[3.5]"
    // gives nothing, "[1,3.5]" just the finished 1.
    QTest::newRow("single dot ends") << "[3.5]" << true << Intervals{};
    QTest::newRow("dot after item") << "[1,3.5]" << true << Intervals{{1, 1}};
    QTest::newRow("text around") << "v[2]x" << true << Intervals{{2, 2}};
    QTest::newRow("after close ignored") << "[2][5]" << true << Intervals{{2, 2}};
    QTest::newRow("no bracket") << "1..5" << true << Intervals{};
    // An item is stored when a comma or the closing bracket follows it, so here 1 is kept and 2 is
    // dropped, still without an error.
    QTest::newRow("unfinished item dropped") << "[1,2" << true << Intervals{{1, 1}};
    QTest::newRow("open range at end of text dropped") << "[4.." << true << Intervals{};
    QTest::newRow("reversed range kept") << "[7..3]" << true << Intervals{{7, 3}};
    QTest::newRow("blank after range start") << "[5.. 9]" << true << Intervals{{5, 9}};
    // 2147483647 is the same number as OpenEnd, so as an upper bound it cannot be told from an
    // open range.
    QTest::newRow("largest bound") << "[2147483647]" << true << Intervals{{kOpen, kOpen}};
    QTest::newRow("empty brackets") << "[]" << true << Intervals{};
    // Blanks are accepted before a number, as in "[5.. 9]", but a blank after one makes the whole
    // text invalid.
    QTest::newRow("blank before comma") << "[1 ,2]" << false << Intervals{};
    QTest::newRow("letter in number") << "[1a]" << false << Intervals{};
    QTest::newRow("too large") << "[2147483648]" << false << Intervals{};
    QTest::newRow("junk after second number") << "[1..5x]" << false << Intervals{};
    QTest::newRow("blank after second number") << "[1..5 ]" << false << Intervals{};
}

void tst_IntervalListV::parse() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(Intervals, intervals);
    TIntervalListV list;
    QString error;
    QCOMPARE(list.Parse(text, &error), ok);
    QCOMPARE(error.isEmpty(), ok);
    if (!ok)
        QVERIFY2(error.contains(text), qPrintable(error));
    QCOMPARE(itemsOf(list), intervals);
}

void tst_IntervalListV::contains_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("inside");
    // Both ends of a range belong to it, hence 3 and 7; the open range from 10 reaches up to the
    // largest int.
    for (int v : {1, 3, 7, 10, kOpen})
        QTest::addRow("in %d", v) << v << true;
    for (int v : {2, 8, 9, 0, -1})
        QTest::addRow("out %d", v) << v << false;
}

void tst_IntervalListV::contains() {
    QFETCH(int, value);
    QFETCH(bool, inside);
    TIntervalListV list;
    QVERIFY(list.Parse(QStringLiteral("[1, 3..7, 10..]")));
    QCOMPARE(list.Contains(value), inside);
    QVERIFY(!TIntervalListV().Contains(value));
}

void tst_IntervalListV::twoParsesAccumulate() {
    TIntervalListV list;
    QVERIFY(list.Parse(QStringLiteral("[1]")));
    QVERIFY(list.Parse(QStringLiteral("[5..6]")));
    QCOMPARE(itemsOf(list), (Intervals{{1, 1}, {5, 6}}));
}

void tst_IntervalListV::invalidTextLeavesListUnchanged() {
    TIntervalListV list;
    QVERIFY(list.Parse(QStringLiteral("[1]")));
    // The items 2 and 3..4 are well formed and the error comes last, so Parse must not add
    // anything to the list before the whole text has been read.
    QVERIFY(!list.Parse(QStringLiteral("[2, 3..4, 5 ]")));
    QCOMPARE(itemsOf(list), (Intervals{{1, 1}}));
    QVERIFY(!list.Contains(3));
}

QTEST_GUILESS_MAIN(tst_IntervalListV)
#include "tst_IntervalListV.moc"
