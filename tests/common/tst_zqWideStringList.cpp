/*
 * Checks a list of text lines: how a text is split into lines, how lines are joined under a prefix
 * with an optional cut, what a wrong index does and how one list is appended to another. The split
 * and join tests are driven by rows from their _data functions, each run on a new list, so no row
 * depends on another.
 */
#include "common/QvError.h"
#include "common/zqWideStringList.h"

#include <QTest>

class tst_zqWideStringList : public QObject {
    Q_OBJECT
private slots:
    void addText_data();
    void addText();
    void join_data();
    void join();
    void getOutsideRangeRaises();
    void addListCopiesInOrder();
};

void tst_zqWideStringList::addText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("trim");
    QTest::addColumn<bool>("skipEmpty");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("no break") << "one line" << false << false << QStringList{"one line"};
    QTest::newRow("empty text") << "" << false << false << QStringList{};
    QTest::newRow("cr lf") << "a\r\nb" << false << false << QStringList{"a", "b"};
    // Either order of the two characters is one break, so no empty line appears between a and b.
    QTest::newRow("lf cr") << "a\n\rb" << false << false << QStringList{"a", "b"};
    QTest::newRow("lone cr") << "a\rb" << false << false << QStringList{"a", "b"};
    QTest::newRow("cr lf twice") << "a\r\n\r\nb" << false << false << QStringList{"a", "", "b"};
    QTest::newRow("lf twice") << "a\n\nb" << false << false << QStringList{"a", "", "b"};
    // Two equal characters are two breaks, which leaves an empty line between them.
    QTest::newRow("cr cr") << "a\r\rb" << false << false << QStringList{"a", "", "b"};
    QTest::newRow("trailing break adds nothing") << "a\r\n" << false << false << QStringList{"a"};
    QTest::newRow("leading break") << "\r\na" << false << false << QStringList{"", "a"};
    QTest::newRow("skip empty") << "a\n\nb" << false << true << QStringList{"a", "b"};
    // The second line holds only blanks; it is empty once trimmed and is then skipped, so trimming
    // has to come before the test for empty.
    QTest::newRow("trim and skip") << "  x \t\r\n   " << true << true << QStringList{"x"};
    // Trimming empties the first line, but without skipEmpty it still counts as a line.
    QTest::newRow("trim keeps empty") << " \r\n x" << true << false << QStringList{"", "x"};
    QTest::newRow("no trim keeps blanks") << " x \r\n" << false << false << QStringList{" x "};
}

void tst_zqWideStringList::addText() {
    QFETCH(QString, text);
    QFETCH(bool, trim);
    QFETCH(bool, skipEmpty);
    QFETCH(QStringList, lines);
    TzqWideStringList list;
    // A line already in the list shows that AddText appends and does not replace.
    list.Add(QStringLiteral("kept"));
    list.AddText(text, trim, skipEmpty);
    QCOMPARE(list.Lines(), QStringList{"kept"} + lines);
}

void tst_zqWideStringList::join_data() {
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("maxIndex");
    QTest::addColumn<QString>("more");
    QTest::addColumn<QString>("joined");

    // The mark follows as soon as the line with index 5 is written, even though nothing is left
    // out after it.
    QTest::newRow("six lines reach the mark")
        << 6 << "  " << 5 << "..." << "  L0\r\n  L1\r\n  L2\r\n  L3\r\n  L4\r\n  L5\r\n  ...";
    QTest::newRow("seven lines cut after the sixth")
        << 7 << "  " << 5 << "..." << "  L0\r\n  L1\r\n  L2\r\n  L3\r\n  L4\r\n  L5\r\n  ...";
    QTest::newRow("five lines no mark")
        << 5 << "  " << 5 << "..." << "  L0\r\n  L1\r\n  L2\r\n  L3\r\n  L4";
    // A maximum of 0 means no limit, not a cut after the first line.
    QTest::newRow("max index 0 never marks") << 3 << "-" << 0 << "..." << "-L0\r\n-L1\r\n-L2";
    // The cut after index 1 still applies, but an empty mark adds no line break at the end.
    QTest::newRow("empty mark") << 3 << "" << 1 << "" << "L0\r\nL1";
    QTest::newRow("no lines") << 0 << "  " << 5 << "..." << "";
}

void tst_zqWideStringList::join() {
    QFETCH(int, lineCount);
    QFETCH(QString, prefix);
    QFETCH(int, maxIndex);
    QFETCH(QString, more);
    QFETCH(QString, joined);
    TzqWideStringList list;
    for (int i = 0; i < lineCount; ++i)
        list.Add(QStringLiteral("L%1").arg(i));
    QCOMPARE(list.Join(prefix, maxIndex, more), joined);
}

void tst_zqWideStringList::getOutsideRangeRaises() {
    TzqWideStringList list;
    list.Add(QStringLiteral("a"));
    QCOMPARE(list.Get(0), QStringLiteral("a"));
    // With one line only index 0 is valid; an index equal to the count raises just as a negative
    // one does.
    QVERIFY_THROWS_EXCEPTION(EQvError, list.Get(1));
    QVERIFY_THROWS_EXCEPTION(EQvError, list.Get(-1));
}

void tst_zqWideStringList::addListCopiesInOrder() {
    TzqWideStringList a, b;
    a.Add(QStringLiteral("1"));
    b.AddText(QStringLiteral("2\n3"), false, false);
    a.AddList(b);
    // Emptying the source after the copy shows that the target keeps its own lines.
    b.Clear();
    QCOMPARE(a.Lines(), (QStringList{"1", "2", "3"}));
    QCOMPARE(b.Count(), 0);
}

QTEST_GUILESS_MAIN(tst_zqWideStringList)
#include "tst_zqWideStringList.moc"
