/*
 * Checks the parsing of menu texts into value entries, the lookups and chain steps on such a menu,
 * the display text of a value, and the search for the entry whose number lies nearest to a given
 * one. Parsing is compared through describe, which flattens a menu into one string, while menuOf
 * builds menus without the parser, so that lookups and display texts are tested independently of
 * it.
 */
#include "common/ValString.h"

#include <QLocale>
#include <QTest>

// A menu as "value=text" items joined by "|"; flags follow the value:
// "*" continued, "!" not selectable, "h" value hidden.
static QString describe(const AR_ValStringArray& menu) {
    QStringList items;
    for (const RValString& e : menu) {
        QString flags;
        if (e.Continued)
            flags += QLatin1Char('*');
        if (e.NoneSelectable)
            flags += QLatin1Char('!');
        if (e.ValueHidden)
            flags += QLatin1Char('h');
        // Flags and text are filled in by one arg call, so a percent sign with a digit in either
        // is not taken for a placeholder.
        items << QStringLiteral("%1%2=%3").arg(e.Value).arg(flags, e.Text);
    }
    return items.join(QLatin1Char('|'));
}

// Entries are appended directly, not through ValStringAdd, which refuses a value already present;
// lookups needs a menu with the value 1 twice.
static AR_ValStringArray menuOf(std::initializer_list<std::pair<qint32, const char*>> entries) {
    AR_ValStringArray menu;
    for (const auto& [value, text] : entries) {
        RValString e;
        e.Value = value;
        e.Text = QString::fromUtf8(text);
        menu.append(e);
    }
    return menu;
}

class tst_ValString : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this once before the tests. The C locale fixes the decimal point that valueText
    // expects, as in "0.1-Forward".
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void parse_data();
    void parse();
    void parseReplacesOldMenu();
    void lookups();
    void chain();
    void valueText_data();
    void valueText();
    void nearest_data();
    void nearest();
};

void tst_ValString::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<bool>("error");

    QTest::newRow("empty") << "" << "" << "" << false;
    QTest::newRow("no number") << "-- ; ," << "" << "" << false;
    QTest::newRow("plain entries") << R"(0:"Stop", 1:"Forward",2:"Reverse")" << ""
                                   << "0=Stop|1=Forward|2=Reverse" << false;
    QTest::newRow("any separator") << R"(10:"a";;11:"b" // 12:"c")" << ""
                                   << "10=a|11=b|12=c" << false;
    QTest::newRow("text without escape") << R"(1:"say 'hi' [x]")" << "" << "1=say 'hi' [x]" << false;
    // The quote right behind the digits ends the number; the text starts at
    // the next quote, so 8 is never seen as an entry.
    QTest::newRow("quote behind digits") << R"(7"Seven", 8:"Eight")" << "" << "7=, 8:" << true;
    // Without a colon the bracket sets no flag; the same option behind "1:" in the options row
    // gives "1!".
    QTest::newRow("bracket behind digits") << R"(4[user_none_selectable]"x")" << ""
                                           << "4=x" << false;
    QTest::newRow("star mark") << R"(3*"Chained")" << "" << "3*=Chained" << false;
    QTest::newRow("star in text") << R"(3:"*More")" << "" << "3*=More" << false;
    // A star that is the whole text stays as text and marks nothing, unlike the leading star in
    // the row before.
    QTest::newRow("lone star text") << R"(3:"*")" << "" << "3=*" << false;
    // Option names are matched in either case, and an unknown option is passed over without an
    // error.
    QTest::newRow("options") << R"(1:[user_none_selectable]"A",2: [USER_NONE_SELECTABLE_VALHIDDEN] "B",3:[other]"C")"
                             << "" << "1!=A|2!h=B|3=C" << false;
    QTest::newRow("two options") << R"(5:[x][user_none_selectable]"E")" << "" << "5!=E" << false;
    // Both entries stay in the menu, but the repeated value is reported as an error.
    QTest::newRow("duplicate values kept") << R"(1:"A",1:"B")" << "" << "1=A|1=B" << true;

    const QString twoLang = R"(1:"One",2:"Two" DE: 1:"Eins",2:"Zwei")";
    QTest::newRow("block of current language") << twoLang << "DE" << "1=Eins|2=Zwei" << false;
    QTest::newRow("block of other language") << twoLang << "FR" << "1=One|2=Two" << false;
    // Language tags, unlike option names, must match in case: "de" does not find the DE block, so
    // the first block is used.
    QTest::newRow("tag compared with case") << twoLang << "de" << "1=One|2=Two" << false;
    QTest::newRow("first block tagged")
        << R"(EN: 1:"One" DE: 1:"Eins")" << "DE" << "1=Eins" << false;
    QTest::newRow("first block tagged, own language")
        << R"(EN: 1:"One" DE: 1:"Eins")" << "EN" << "1=One" << false;
    QTest::newRow("current language last")
        << R"(1:"One" FR: 1:"Un" DE: 1:"Eins")" << "DE" << "1=Eins" << false;
    // The FR block is not the one asked for, yet its missing entry 2 still sets the error.
    QTest::newRow("block one entry short")
        << R"(1:"One",2:"Two" FR: 1:"Un")" << "DE" << "1=One|2=Two" << true;
    // The first block sets the entries, and the language block replaces their texts. Entry 2 has
    // no German text, so it keeps "Two".
    QTest::newRow("short block of current language")
        << R"(1:"One",2:"Two" DE: 1:"Eins")" << "DE" << "1=Eins|2=Two" << true;
    // The complete DE block supplies both texts, but it does not take back the error raised by the
    // short FR block.
    QTest::newRow("short block followed by another")
        << R"(1:"One",2:"Two" FR: 1:"Un" DE: 1:"Eins",2:"Zwei")" << "DE" << "1=Eins|2=Zwei" << true;
    QTest::newRow("block with other value")
        << R"(1:"One",2:"Two" FR: 1:"Un",3:"Trois")" << "DE" << "1=One|2=Two" << true;
    // The star on 2 is missing in the FR block, which counts as a mismatch; the first block's mark
    // stays.
    QTest::newRow("block with other mark")
        << R"(1:"One",2*"Two" FR: 1:"Un",2:"Deux")" << "DE" << "1=One|2*=Two" << true;
    // An entry beyond those of the first block is dropped: 2 does not appear in the menu.
    QTest::newRow("block too long")
        << R"(1:"One" DE: 1:"Eins",2:"Zwei")" << "DE" << "1=Eins" << true;
    QTest::newRow("tag without colon") << R"(1:"One" DE 1:"Eins")" << "DE" << "1=Eins" << true;
}

void tst_ValString::parse() {
    QFETCH(QString, text);
    QFETCH(QString, language);
    QFETCH(QString, menu);
    QFETCH(bool, error);
    AR_ValStringArray parsed;
    // Starting from the opposite of the expected result shows that the parser sets the flag in
    // both cases, not only on failure.
    bool gotError = !error;
    ParseValStrings(parsed, text, gotError, language);
    QCOMPARE(describe(parsed), menu);
    QCOMPARE(gotError, error);
}

void tst_ValString::parseReplacesOldMenu() {
    AR_ValStringArray menu = menuOf({{9, "old"}});
    bool error = true;
    ParseValStrings(menu, QStringLiteral(R"(1:"new")"), error, QString());
    QCOMPARE(describe(menu), QStringLiteral("1=new"));
    QVERIFY(!error);
}

void tst_ValString::lookups() {
    // With 1 present twice the two lookups differ: the index is that of the first entry, 0, while
    // the text is that of the last, "second".
    AR_ValStringArray menu = menuOf({{1, "first"}, {2, "two"}, {1, "second"}});
    QCOMPARE(ValStringIndexOf(menu, 1), 0);
    QCOMPARE(ValStringText(menu, 1), QStringLiteral("second"));
    QCOMPARE(ValStringIndexOf(menu, 7), -1);
    QCOMPARE(ValStringText(menu, 7), QString());

    // A value already present is refused with -1 and the menu keeps its size. A new one returns
    // its index, here 3.
    QCOMPARE(ValStringAdd(menu, 2, QStringLiteral("again")), -1);
    QCOMPARE(menu.size(), 3);
    QCOMPARE(ValStringAdd(menu, 5, QStringLiteral("five")), 3);
    QCOMPARE(ValStringText(menu, 5), QStringLiteral("five"));

    qint32 next = 99;
    QVERIFY(ValStringValueAfter(menu, 1, next));
    QCOMPARE(next, 2);
    // When there is no following entry, the output must stay untouched, so 99 is still there after
    // both failed calls.
    next = 99;
    QVERIFY(!ValStringValueAfter(menu, 5, next)); // last entry
    QVERIFY(!ValStringValueAfter(menu, 8, next)); // absent
    QCOMPARE(next, 99);
}

void tst_ValString::chain() {
    AR_ValStringArray menu;
    bool error = false;
    // The star belongs to the entry that continues its predecessor: 1 leads to 2 and 2 to 3. The
    // return value tells only whether the start value exists; the end of a chain is reported by
    // next being -1.
    ParseValStrings(menu, QStringLiteral(R"(1:"a",2*"b",3*"c",4:"d")"), error, QString());
    QVERIFY(!error);
    qint32 next = 0;
    QVERIFY(ValStringFindChained(menu, 1, next));
    QCOMPARE(next, 2);
    QVERIFY(ValStringFindChained(menu, 2, next));
    QCOMPARE(next, 3);
    QVERIFY(ValStringFindChained(menu, 3, next));
    QCOMPARE(next, -1); // 4 does not continue the chain
    QVERIFY(ValStringFindChained(menu, 4, next));
    QCOMPARE(next, -1);
    QVERIFY(!ValStringFindChained(menu, 9, next));
}

void tst_ValString::valueText_data() {
    QTest::addColumn<qint32>("value");
    QTest::addColumn<qint32>("magnification");
    QTest::addColumn<bool>("textOnly");
    QTest::addColumn<bool>("entryTextOnly");
    QTest::addColumn<QString>("expected");

    QTest::newRow("number and text") << 1 << 1 << false << false << "1-Forward";
    QTest::newRow("text only asked") << 1 << 1 << true << false << "Forward";
    QTest::newRow("entry text only") << 1 << 1 << false << true << "Forward";
    // The entry is looked up by the raw value 1, and only the printed number is divided: 1 / 10
    // gives 0.1.
    QTest::newRow("scaled number") << 1 << 10 << false << false << "0.1-Forward";
    QTest::newRow("no entry") << 15 << 10 << false << false << "unknown (1.5)";
    // With no entry there is no text to show alone, so the number appears although only text was
    // asked for.
    QTest::newRow("no entry, text only") << 15 << 1 << true << false << "unknown (15)";
}

void tst_ValString::valueText() {
    QFETCH(qint32, value);
    QFETCH(qint32, magnification);
    QFETCH(bool, textOnly);
    QFETCH(bool, entryTextOnly);
    QFETCH(QString, expected);
    AR_ValStringArray menu = menuOf({{1, "Forward"}});
    // The entry's own flag works like the textOnly argument: either one is enough to drop the
    // number.
    menu[0].TextOnly = entryTextOnly;
    QCOMPARE(ValStringValueText(value, magnification, menu, textOnly), expected);
}

void tst_ValString::nearest_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("index");
    const QStringList steps{"10 Hz", "20 Hz", "-30 Hz"};
    QTest::newRow("nearest") << steps << 16.0 << 1;
    // 15 is 5 away from both 10 and 20, so the earlier index 0 wins.
    QTest::newRow("tie goes to the first") << steps << 15.0 << 0;
    QTest::newRow("negative") << steps << -100.0 << 2;
    QTest::newRow("fraction") << QStringList{"0,5 s", "1.5 s"} << 1.2 << 1;
    QTest::newRow("text without number counts as 0") << QStringList{"Off", "5"} << 1.0 << 0;
    // Read as 1, the first text would match x exactly and win. It is left out instead, so index 1
    // is expected.
    QTest::newRow("broken number skipped") << QStringList{"1.x5", "3"} << 1.0 << 1;
    QTest::newRow("empty menu") << QStringList{} << 1.0 << -1;
}

void tst_ValString::nearest() {
    QFETCH(QStringList, texts);
    QFETCH(double, x);
    QFETCH(int, index);
    AR_ValStringArray menu;
    // The loop index serves as a distinct value, so no text is refused as a duplicate. The search
    // goes by the numbers in the texts.
    for (int i = 0; i < texts.size(); ++i)
        ValStringAdd(menu, i, texts[i]);
    QCOMPARE(ValStringNearestIndex(menu, x), index);
}

QTEST_GUILESS_MAIN(tst_ValString)
#include "tst_ValString.moc"
