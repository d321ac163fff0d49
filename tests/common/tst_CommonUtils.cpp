/*
 * Checks the free functions of common/CommonUtils.h by fixed examples, from text search and
 * parsing to child processes and thread shutdown. Most slots come in pairs: Qt Test calls the slot
 * ending in _data to build a table, then runs the slot of the same name once for each row, which
 * fetches the columns, calls the function and compares. Two things are shared between slots, the
 * default locale, which is put back after every run, and the fake tick count that the timing test
 * advances by hand. The process tests expect a Unix system with /bin/sh, and the timeout test
 * looks in /proc.
 */
#include "common/CommonUtils.h"
#include "common/QvError.h"
#include "common/zqWideStringList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

// One locale writes a decimal point and the other a decimal comma, so a number parser that leans
// on the default locale gives different results under the two.
const QLocale kPointLocale(QLocale::English, QLocale::UnitedStates);
const QLocale kCommaLocale(QLocale::German, QLocale::Germany);

// Every character is one unit wide.
double fixedWidth(const QString& s) { return double(s.size()); }

// The counter is handed over as a plain function pointer, which cannot carry captured state, so
// its value has to live at namespace scope.
qint64 g_fakeCount = 0;
qint64 fakeCounter() { return g_fakeCount; }

} // namespace

// Qt Test finds test slots by name among the private slots. A table slot must therefore be called
// exactly like its test plus _data, and each QFETCH must repeat a column's name and type,
// otherwise the run aborts instead of failing a comparison.
class tst_CommonUtils : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void posTextEx_data();
    void posTextEx();
    void textBetween_data();
    void textBetween();
    void replaceAllText_data();
    void replaceAllText();
    void compareText_data();
    void compareText();
    void countdownStep_data();
    void countdownStep();
    void strToFloatAnySep_data();
    void strToFloatAnySep();
    void hexBytes();
    void smallTextRoutines();

    void compareVersionStr_data();
    void compareVersionStr();
    void splitUrl_data();
    void splitUrl();
    void pathElements_data();
    void pathElements();
    void createDirectoryPath_data();
    void createDirectoryPath();
    void createDirectoryPath_blocked();

    void parseMonthDayYear_data();
    void parseMonthDayYear();
    void systemTimes();

    void wrappedLine_data();
    void wrappedLine();
    void wrappedWideLine_data();
    void wrappedWideLine();

    void akumReport();

    void execAndCapture_data();
    void execAndCapture();
    void execAndCapture_notStarted();
    void execAndCapture_killedOnTimeout();
    void execAndCapture_boundedCapture();

    void shutDownSubsystem_cooperative();
    void shutDownSubsystem_stubborn();
    void shutDownSubsystem_neverStartedAndNoGo();

    void isAnyProcessRunning();
};

void tst_CommonUtils::initTestCase() { QLocale::setDefault(kPointLocale); }
// Runs after each table row, even a failed one. A comparison that fails returns from its slot at
// once, so this is what stops a German locale left by strToFloatAnySep from reaching later tests.
void tst_CommonUtils::cleanup() { QLocale::setDefault(kPointLocale); }

// Positions count from 1 and -1 means not found. In "xAB" the pattern "ab" matches at 2 whatever
// its case. An empty pattern is not found either, rather than matching at the start position.
void tst_CommonUtils::posTextEx_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("pos");
    QTest::newRow("case folded") << "xAB" << "ab" << 1 << 2;
    QTest::newRow("empty pattern") << "xAB" << "" << 1 << -1;
    QTest::newRow("empty text") << "" << "a" << 1 << -1;
    QTest::newRow("at start") << "abab" << "ab" << 3 << 3;
    // The start position is 4, the final "b", so the match beginning at 3 no longer counts.
    QTest::newRow("past last") << "abab" << "ab" << 4 << -1;
    // The text is a lower-case a umlaut and the pattern its capital. They must not match, because
    // only ASCII letters are folded.
    QTest::newRow("only ascii folded") << QString::fromUtf8("\xC3\xA4") << QString::fromUtf8("\xC3\x84") << 1 << -1;
}

void tst_CommonUtils::posTextEx() {
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(int, start);
    QFETCH(int, pos);
    QCOMPARE(PosTextEx(text, pattern, start), pos);
    int len = 0, at = 0;
    // FindTextFrom has to agree with PosTextEx on every row and must also store -1 in its position
    // argument when nothing is found. The length it is given room for is not compared here.
    QCOMPARE(FindTextFrom(text, pattern, start, len, at), pos >= 1);
    QCOMPARE(at, pos);
}

// The after column is the position, counted from 1, of the first character behind the start mark.
// In "a<b>c</b>" the mark covers 2 to 4, so after is 5 and the result is "c". An empty end mark
// takes the rest of the text.
void tst_CommonUtils::textBetween_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("startMark");
    QTest::addColumn<QString>("endMark");
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("after");
    QTest::newRow("between") << "a<b>c</b>" << "<B>" << "</b>" << 1 << true << "c" << 5;
    QTest::newRow("empty end mark") << "key=value" << "=" << "" << 1 << true << "value" << 5;
    // With the start mark found but no end mark, the call fails and clears the result, yet the
    // position is still moved to 5.
    QTest::newRow("missing end") << "a<b>c" << "<b>" << "</b>" << 1 << false << "" << 5;
    // Without a start mark the position is left alone, so this row expects the -7 that the test
    // puts in beforehand.
    QTest::newRow("missing start") << "abc" << "<b>" << "" << 1 << false << "" << -7;
    // Searching from 2 passes over the first bracket, finds the next one at 4 and so reports 5.
    QTest::newRow("from skips first") << "[1][2]" << "[" << "]" << 2 << true << "2" << 5;
}

void tst_CommonUtils::textBetween() {
    QFETCH(QString, text);
    QFETCH(QString, startMark);
    QFETCH(QString, endMark);
    QFETCH(int, from);
    QFETCH(bool, found);
    QFETCH(QString, result);
    QFETCH(int, after);
    // The stale text and the -7 make it visible whether the function wrote to its outputs: a
    // failed search must clear the text.
    QString got = QStringLiteral("stale");
    int gotAfter = -7;
    QCOMPARE(TextBetween(text, startMark, endMark, from, got, gotAfter), found);
    QCOMPARE(got, result);
    QCOMPARE(gotAfter, after);
}

void tst_CommonUtils::replaceAllText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("result");
    // Inserted text must not be searched again. Each "a" becomes "aa" once, giving "aaXaa";
    // rescanning the replacement would find the pattern without end.
    QTest::newRow("replacement holds pattern") << "aXa" << "a" << "aa" << "aaXaa";
    QTest::newRow("case folded") << "One one ONE" << "one" << "1" << "1 1 1";
    QTest::newRow("to empty") << "a-b-c" << "-" << "" << "abc";
    QTest::newRow("absent") << "abc" << "x" << "y" << "abc";
}

void tst_CommonUtils::replaceAllText() {
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(QString, replacement);
    QFETCH(QString, result);
    ReplaceAllText(text, pattern, replacement);
    QCOMPARE(text, result);
}

// A sign column of 1, 0 or -1 asks only for the direction of the result, while a larger number
// asks for that exact value. With one side empty the result is the length of the other, positive
// when the first is empty: "" against "abc" gives 3.
void tst_CommonUtils::compareText_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("ansiSign");
    QTest::addColumn<int>("wideSign");
    QTest::newRow("empty vs three") << "" << "abc" << 3 << 3;
    QTest::newRow("three vs empty") << "abc" << "" << -3 << -3;
    QTest::newRow("case only") << "Abc" << "aBC" << 0 << 0;
    QTest::newRow("less") << "abc" << "abd" << -1 << -1;
    QTest::newRow("prefix") << "ab" << "abc" << -1 << -1;
    QTest::newRow("greater") << "b" << "A" << 1 << 1;
}

void tst_CommonUtils::compareText() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, ansiSign);
    QFETCH(int, wideSign);
    auto sgn = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    const int ansi = CompareAnsiText(a, b);
    // Reduces the result to its sign unless the row expects more than 1 in size, since the amount
    // returned for an ordinary difference is not fixed by this test.
    QCOMPARE(qAbs(ansiSign) > 1 ? ansi : sgn(ansi), ansiSign);
    const int wide = CompareWideText(a, b);
    QCOMPARE(qAbs(wideSign) > 1 ? wide : sgn(wide), wideSign);
}

// Running out is reported only on the step that brings a positive counter to zero. 1000 less 300
// leaves 700 and reports nothing, 100 less 300 stops at 0 and reports, and a counter already at 0
// or -1 is left as it is without reporting again.
void tst_CommonUtils::countdownStep_data() {
    QTest::addColumn<int>("counter");
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("ranOut");
    QTest::addColumn<int>("rest");
    QTest::newRow("exact") << 300 << 300 << true << 0;
    QTest::newRow("overshoot") << 100 << 300 << true << 0;
    QTest::newRow("partial") << 1000 << 300 << false << 700;
    QTest::newRow("zero stays") << 0 << 300 << false << 0;
    QTest::newRow("negative stays") << -1 << 300 << false << -1;
}

void tst_CommonUtils::countdownStep() {
    QFETCH(int, counter);
    QFETCH(int, step);
    QFETCH(bool, ranOut);
    QFETCH(int, rest);
    qint32 c = counter;
    QCOMPARE(CountdownStep(c, step), ranOut);
    QCOMPARE(c, rest);
}

void tst_CommonUtils::strToFloatAnySep_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("point") << "12.5" << true << 12.5;
    QTest::newRow("comma") << "-0,25" << true << -0.25;
    QTest::newRow("integer") << "7" << true << 7.0;
    QTest::newRow("letters") << "1.5x" << false << 0.0;
    // Two different separators are refused; the point is not taken as a thousands mark, which
    // would have given 1000.5.
    QTest::newRow("two separators") << "1.000,5" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
}

void tst_CommonUtils::strToFloatAnySep() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    for (const QLocale& locale : {kPointLocale, kCommaLocale}) {
        // Each text is tried under both locales, because the result must not depend on which
        // separator the default locale uses.
        QLocale::setDefault(locale);
        if (ok)
            QCOMPARE(StrToFloatAnySep(text), value);
        else
            QVERIFY_THROWS_EXCEPTION(EQvError, StrToFloatAnySep(text));
    }
}

void tst_CommonUtils::hexBytes() {
    const quint8 bytes[] = {0x00, 0xAB, 0x5F};
    // The prefix is put in front unchanged, and in spaced form a blank follows every byte,
    // including the last.
    QCOMPARE(BytesToHex(QStringLiteral(">"), bytes, 3, true), QStringLiteral(">00 AB 5F "));
    QCOMPARE(BytesToHex(QString(), bytes, 3, false), QStringLiteral("00AB5F"));

    // Filled with 9 so that bytes the conversion skips would show up. All four must be written,
    // even though the text covers fewer.
    quint8 buf[4] = {9, 9, 9, 9};
    HexToBytes(QStringLiteral("0aZZ7"), buf, 4);
    // "0a" gives 0x0A, the unreadable pair "ZZ" gives 0, the single last digit gives 0x07 and the
    // rest is filled with 0. The explicit length is needed because the expected bytes contain
    // zeros, at which a plain C string would end.
    QCOMPARE(QByteArray(reinterpret_cast<char*>(buf), 4), QByteArray("\x0A\x00\x07\x00", 4));
    quint8 small[2] = {9, 9};
    // Three bytes of text for a buffer of two: the third must be dropped, not written past the
    // end.
    HexToBytes(QStringLiteral("112233"), small, 2);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(small), 2), QByteArray("\x11\x22"));
}

void tst_CommonUtils::smallTextRoutines() {
    QCOMPARE(PadToWidth(5, true, QStringLiteral("ab")), QStringLiteral("   ab"));
    QCOMPARE(PadToWidth(5, false, QStringLiteral("ab")), QStringLiteral("ab   "));
    // Text already wider than the field is returned whole, not cut.
    QCOMPARE(PadToWidth(2, true, QStringLiteral("abc")), QStringLiteral("abc"));
    // Counting starts at position 2 and stops at the first character that is no hex digit, so "1f"
    // gives 2. A start beyond the text gives 0.
    QCOMPARE(CountHexDigits(QStringLiteral("x1fG"), 2), 2);
    QCOMPARE(CountHexDigits(QStringLiteral("x1f"), 9), 0);
    int pos = 0;
    QVERIFY(FindFirstDigit(QStringLiteral("ab3c4"), 1, pos));
    QCOMPARE(pos, 3);
    // The search starts at 4, behind the only digit, so it must not go back to the one at 3.
    QVERIFY(!FindFirstDigit(QStringLiteral("ab3c"), 4, pos));
    // The literal is split before the 9 because a hex escape takes in all hex digits that follow
    // it. The umlaut counts as one character and is replaced, since only ASCII letters and digits
    // are kept.
    QCOMPARE(ReplaceNonAlnum(QString::fromUtf8("a b-\xC3\xA4" "9")), QStringLiteral("a_b__9"));
    QCOMPARE(LabeledIntStr(QStringLiteral("Count"), -3), QStringLiteral("Count -3;"));
    QVERIFY(TextInArray(QStringLiteral("LNG"), {QStringLiteral("idf"), QStringLiteral("lng")}));
    QVERIFY(!TextInArray(QStringLiteral("ln"), {QStringLiteral("lng")}));
    // The tick counter wrapped between the two readings: 0xFFFFFFFB is 5 short of the wrap, and 5
    // more ticks followed, so the difference is 10.
    QCOMPARE(TickDiff(5, 0xFFFFFFFBu), 10);
}

// Versions are compared part by part as numbers. Parts that are missing or not numeric count as 0,
// and only the first five parts matter. 1.12.44 is above 1.9.5 because 12 is greater than 9,
// although as text it would sort lower.
void tst_CommonUtils::compareVersionStr_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("result");
    QTest::newRow("last part") << "0.12.124" << "0.12.123" << 1;
    QTest::newRow("single") << "5" << "6" << -1;
    QTest::newRow("equal") << "1.2.3" << "1.2.3" << 0;
    QTest::newRow("not a number counts 0") << "1.2.x" << "1.2.0" << 0;
    QTest::newRow("numeric not textual") << "1.12.44" << "1.9.5" << 1;
    QTest::newRow("two digits") << "61" << "51" << 1;
    QTest::newRow("missing parts are 0") << "2" << "2.0.0.0" << 0;
    QTest::newRow("sixth part ignored") << "1.1.1.1.1.9" << "1.1.1.1.1.2" << 0;
    QTest::newRow("fifth part counts") << "1.1.1.1.2" << "1.1.1.1.1" << 1;
}

void tst_CommonUtils::compareVersionStr() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, result);
    QCOMPARE(CompareVersionStr(a, b), result);
    // Swapping the arguments must exactly flip the sign, which doubles as a check of the opposite
    // case for each row.
    QCOMPARE(CompareVersionStr(b, a), -result);
}

// The scheme comes back in lower case, and a text without a scheme is taken as a host.
void tst_CommonUtils::splitUrl_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("path");
    QTest::newRow("full") << "HTTP://updates.example.org/q/list.xml" << true << "http"
                          << "updates.example.org" << "/q/list.xml";
    QTest::newRow("bare host") << "example.org" << true << "" << "example.org" << "";
    QTest::newRow("host only with scheme") << "http://example.org" << true << "http" << "example.org" << "";
    QTest::newRow("no slashes after colon") << "http:example.org" << false << "" << "" << "";
    // A port makes the host invalid and the call fail, but scheme and path are still handed back.
    // Failure therefore does not mean that all outputs are empty, unlike the row with no slashes
    // after the colon.
    QTest::newRow("port") << "http://example.org:8080/x" << false << "http" << "" << "/x";
    QTest::newRow("empty host") << "http:///x" << false << "http" << "" << "/x";
}

void tst_CommonUtils::splitUrl() {
    QFETCH(QString, url);
    QFETCH(bool, found);
    QFETCH(QString, scheme);
    QFETCH(QString, host);
    QFETCH(QString, path);
    QString s, h, p;
    QCOMPARE(SplitUrl(url, s, h, p), found);
    QCOMPARE(s, scheme);
    QCOMPARE(h, host);
    QCOMPARE(p, path);
}

void tst_CommonUtils::pathElements_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("withSlash");
    QTest::newRow("trailing slash") << "a/b/" << "b" << "" << "a/b/";
    QTest::newRow("no separator") << "file.LNG" << "" << "lng" << "file.LNG/";
    QTest::newRow("empty") << "" << "" << "" << "";
    // Outer blanks are treated differently by the three functions: the last element is trimmed,
    // while the extension and the path with its slash keep them.
    QTest::newRow("backslash") << " x\\y.Idf " << "y.Idf " << "idf " << " x\\y.Idf /";
    // The extension is whatever follows the last dot, even across a separator, so a dot in a
    // folder name yields "b/c".
    QTest::newRow("dot in folder") << "/a.b/c" << "c" << "b/c" << "/a.b/c/";
    QTest::newRow("url") << "http://h/p/list.xml" << "list.xml" << "xml" << "http://h/p/list.xml/";
}

void tst_CommonUtils::pathElements() {
    QFETCH(QString, path);
    QFETCH(QString, last);
    QFETCH(QString, ext);
    QFETCH(QString, withSlash);
    QCOMPARE(ExtractLastPathElement(path), last.trimmed());
    QCOMPARE(ExtractExtLower(path), ext);
    // Despite the name, a forward slash is what gets added. A path that already ends in one stays
    // as it is, and an empty path stays empty.
    QCOMPARE(AddTrailingBackslash(path), withSlash);
}

// Whatever follows the last slash is taken as a file name and not created. "one/two" therefore
// makes only "one", while "one/two/" makes both folders.
void tst_CommonUtils::createDirectoryPath_data() {
    QTest::addColumn<QString>("relPath");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("created");
    QTest::addColumn<QStringList>("notCreated");
    QTest::newRow("closing slash") << "one/two/" << true << QStringList{"one", "one/two"} << QStringList{};
    QTest::newRow("last is a file name") << "one/two" << true << QStringList{"one"} << QStringList{"one/two"};
    QTest::newRow("hidden folder") << ".cfg/_x y/file.ini" << true << QStringList{".cfg", ".cfg/_x y"}
                                   << QStringList{".cfg/_x y/file.ini"};
    QTest::newRow("existing") << "." << true << QStringList{} << QStringList{};
}

void tst_CommonUtils::createDirectoryPath() {
    QFETCH(QString, relPath);
    QFETCH(bool, ok);
    QFETCH(QStringList, created);
    QFETCH(QStringList, notCreated);
    // Each row gets its own empty folder, removed at the end of the slot, so folders from one row
    // cannot satisfy the next.
    QTemporaryDir dir;
    const QString absolute = dir.path() + u'/' + relPath;
    QCOMPARE(CreateDirectoryPath(absolute), ok);
    for (const QString& c : created)
        QVERIFY2(QFileInfo(dir.filePath(c)).isDir(), qPrintable(c));
    for (const QString& c : notCreated)
        QVERIFY2(!QFileInfo::exists(dir.filePath(c)), qPrintable(c));
}

void tst_CommonUtils::createDirectoryPath_blocked() {
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // An ordinary file stands where a folder would be needed, so creation has to fail. An empty
    // path counts as failure too.
    QVERIFY(!CreateDirectoryPath(dir.filePath(QStringLiteral("file/sub/"))));
    QVERIFY(!CreateDirectoryPath(QString()));
}

// The text must have exactly the form MM/DD/YYYY. Failing rows expect 1, 1, 1, the values the
// structure holds before the call, so a refused text must leave the date unchanged.
void tst_CommonUtils::parseMonthDayYear_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::newRow("valid") << "05/21/2018" << true << 2018 << 5 << 21;
    QTest::newRow("short") << "5/21/2018" << false << 1 << 1 << 1;
    QTest::newRow("wrong separator") << "05-21-2018" << false << 1 << 1 << 1;
    QTest::newRow("letters") << "05/2x/2018" << false << 1 << 1 << 1;
    // The length and the slashes are right here, and a usual number conversion would accept
    // "-018", so the digits themselves have to be checked.
    QTest::newRow("sign") << "05/21/-018" << false << 1 << 1 << 1;
}

void tst_CommonUtils::parseMonthDayYear() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    TSystemTime t{1, 1, 1, 13, 14, 15, 16};
    QCOMPARE(ParseMonthDayYear(text, t), ok);
    QCOMPARE(t.Year, year);
    QCOMPARE(t.Month, month);
    QCOMPARE(t.Day, day);
    // The time of day must survive in both outcomes, since only the date part may be written.
    QCOMPARE(t.Hour, 13);
}

void tst_CommonUtils::systemTimes() {
    const TSystemTime a{2024, 2, 29, 10, 5, 1, 7};
    TSystemTime b = a;
    QCOMPARE(CompareSystemTime(a, b), 0);
    b.Milliseconds = 8;
    QCOMPARE(CompareSystemTime(a, b), -1);
    // The earlier month now outweighs the later milliseconds, so the larger unit decides and the
    // result turns from -1 to 1.
    b.Month = 1;
    QCOMPARE(CompareSystemTime(a, b), 1);

    QCOMPARE(SystemTimeToStr(a, false), QStringLiteral("10:05:01"));
    QCOMPARE(SystemTimeToStr(a, true), QStringLiteral("2/29/24, 10:05:01"));
    // 2023 is no leap year, so 29 February does not exist and a question mark is returned. The
    // next check does the same for hour 25 with the date left out.
    QCOMPARE(SystemTimeToStr(TSystemTime{2023, 2, 29, 0, 0, 0, 0}, true), QStringLiteral("?"));
    QCOMPARE(SystemTimeToStr(TSystemTime{2023, 2, 1, 25, 0, 0, 0}, false), QStringLiteral("?"));
}

// A piece ends behind the last break mark that still fits, or at the width if there is none. For
// "a,b.cdef" and width 5, "a,b.c" fits and the last mark in it is the full stop, which leaves
// "a,b." and "cdef".
void tst_CommonUtils::wrappedLine_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("break after blank") << "ab cd" << 4 << QStringList{"ab ", "cd"};
    QTest::newRow("no break mark") << "abcdef" << 4 << QStringList{"abcd", "ef"};
    QTest::newRow("last mark wins") << "a,b.cdef" << 5 << QStringList{"a,b.", "cdef"};
    QTest::newRow("single rest") << "abcdx" << 4 << QStringList{"abcd", "x"};
    QTest::newRow("blank rest dropped") << "abcd   " << 4 << QStringList{"abcd"};
    // A piece holds at least one character even if none fits; otherwise the position would not
    // advance and the caller's loop would not end.
    QTest::newRow("narrower than a character") << "abc" << 0 << QStringList{"a", "b", "c"};
    QTest::newRow("empty") << "" << 4 << QStringList{};
}

void tst_CommonUtils::wrappedLine() {
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QStringList, pieces);
    QStringList got;
    int pos = 0;
    QString piece;
    while (GetWrappedLine(text, fixedWidth, width, pos, piece)) {
        got << piece;
        // Stops a wrapper that makes no progress: no text can give more pieces than it has
        // characters.
        QVERIFY(got.size() <= text.size());
    }
    QCOMPARE(got, pieces);
}

void tst_CommonUtils::wrappedWideLine_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("words") << "ab cd ef" << 6 << QStringList{"ab cd ", "ef"};
    QTest::newRow("fits whole") << "ab cd" << 9 << QStringList{"ab cd"};
    // The word is longer than the line and is cut into "abc" and "def". Its remaining "g" then
    // shares a line with the next word, as "g h" is exactly 3 wide.
    QTest::newRow("long word cut") << "abcdefg h" << 3 << QStringList{"abc", "def", "g h"};
    // Not even one character fits: the piece runs to the break it was measured at.
    QTest::newRow("one character too wide") << "ab c" << 0 << QStringList{"ab ", "c"};
}

void tst_CommonUtils::wrappedWideLine() {
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QStringList, pieces);
    QStringList got;
    // This function counts positions from 1, whereas GetWrappedLine starts at 0.
    int pos = 1;
    QString piece;
    double pieceWidth = -1;
    for (;;) {
        const int before = pos;
        if (!GetWrappedWideLine(pos, text, fixedWidth, width, QByteArray(" ,"), piece, pieceWidth))
            break;
        QVERIFY(pos > before);
        // The reported width must belong to the piece actually returned, also when that is wider
        // than the line: "ab " reports 3 for a width of 0.
        QCOMPARE(pieceWidth, double(piece.size()));
        got << piece;
        QVERIFY(got.size() <= text.size());
    }
    QCOMPARE(got, pieces);
}

void tst_CommonUtils::akumReport() {
    SetAkumCounter(&fakeCounter);
    // Starts away from zero, so that a result taken from the raw count instead of the difference
    // would be wrong.
    g_fakeCount = 1000;
    AkumStart(7);
    g_fakeCount += 12345;
    QCOMPARE(AkumStop(7), qint64(12345));
    QCOMPARE(AkumStop(99), qint64(0)); // never started: no accumulator
    // Stopping returns the raw count, but the report shows thousands, rounded down: 12345 appears
    // as 12.
    QCOMPARE(AkumReport(), QStringLiteral("Accuviz;  Id7=12; "));
    AkumStart(3);
    // A measurement still running is marked NOK! and shows the total so far, here 0. The entries
    // stand in the order they were first started, 7 before 3.
    QCOMPARE(AkumReport(), QStringLiteral("Accuviz;  Id7=12; NOK! Id3=0; "));
    g_fakeCount += 2000;
    AkumStop(3);
    AkumStart(7);
    g_fakeCount += 1000;
    AkumStop(7);
    // Repeated runs of one id add up before rounding: 12345 plus 1000 is 13345, shown as 13. The
    // 2000 counted while 7 was stopped go to 3 alone.
    QCOMPARE(AkumReport(), QStringLiteral("Accuviz;  Id7=13;  Id3=2; "));
    SetAkumCounter(nullptr);
}

void tst_CommonUtils::execAndCapture_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("stdout and stderr") << "echo out; echo err >&2; exit 3" << 3 << QStringList{"out", "err"};
    // cat ends at once only if the child's input is empty or closed. Otherwise it would wait until
    // the time limit and the exit code would not be 0.
    QTest::newRow("no input to read") << "cat; echo done" << 0 << QStringList{"done"};
    // Blanks and the carriage return are cut from each line, the empty line in the middle is kept,
    // and the last line counts without a closing line break.
    QTest::newRow("trimmed, empty kept") << "printf '  a \\r\\n\\r\\nb'" << 0 << QStringList{"a", "", "b"};
    // The shell receives the argument after the script as $0. Were the arguments joined into one
    // command line, the semicolon would split it into a second command.
    QTest::newRow("arguments stay literal") << "printf '%s' \"$0\"" << 0 << QStringList{"x; rm -rf y"};
}

void tst_CommonUtils::execAndCapture() {
    QFETCH(QString, script);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lines);
    TzqWideStringList out;
    QCOMPARE(ExecAndCapture(QStringLiteral("/bin/sh"),
                            {QStringLiteral("-c"), script, QStringLiteral("x; rm -rf y")},
                            QString(), &out, 20000),
             exitCode);
    QCOMPARE(out.Lines(), lines);
}

void tst_CommonUtils::execAndCapture_notStarted() {
    QTemporaryDir dir;
    TzqWideStringList out;
    // Put in beforehand to show that a program which cannot be started leaves the caller's list
    // untouched.
    out.Add(QStringLiteral("kept"));
    QCOMPARE(ExecAndCapture(dir.filePath(QStringLiteral("missing")), {}, QString(), &out),
             kExecNotStarted);
    QCOMPARE(out.Lines(), QStringList{"kept"});

    TzqWideStringList wd;
    QCOMPARE(ExecAndCapture(QStringLiteral("/bin/pwd"), {}, dir.path(), &wd), 0);
    // The temporary path may lead through symbolic links, which pwd resolves, so the expected path
    // is resolved as well.
    QCOMPARE(wd.Lines(), QStringList{QFileInfo(dir.path()).canonicalFilePath()});
}

void tst_CommonUtils::execAndCapture_killedOnTimeout() {
    TzqWideStringList out;
    QCOMPARE(ExecAndCapture(QStringLiteral("/bin/sh"),
                            {QStringLiteral("-c"), QStringLiteral("echo $$; exec sleep 60")},
                            QString(), &out, 300),
             kExecStillActive);
    QCOMPARE(out.Count(), 1);
    const QString pid = out.Get(0);
    QVERIFY(!pid.isEmpty());
    // A killed child keeps its /proc entry until its parent has collected it, so this also checks
    // that the call waited for the child after killing it.
    QVERIFY2(!QFileInfo::exists(QStringLiteral("/proc/") + pid), "child still alive");
}

void tst_CommonUtils::execAndCapture_boundedCapture() {
    TzqWideStringList out;
    // 2 MB of output: the first 1 MiB is kept, the rest drained so the child ends.
    QCOMPARE(ExecAndCapture(QStringLiteral("/bin/sh"),
                            {QStringLiteral("-c"),
                             QStringLiteral("yes 0123456789abcde | head -c 2097152")},
                            QString(), &out, 20000),
             0);
    qsizetype chars = 0;
    // Adds 1 for the line break removed from each line. A line is 15 characters plus its break, so
    // 65536 lines of 16 make up exactly 1048576.
    for (const QString& l : out.Lines())
        chars += l.size() + 1;
    QCOMPARE(chars, kExecCaptureLimit);
}

namespace {

// Has no event loop and ends only through an interruption request, which it notices within about 5
// ms.
class TCooperativeThread : public QThread {
    void run() override {
        while (!isInterruptionRequested())
            msleep(5);
    }
};

// Reacts to neither quit nor an interruption request. The test must release the semaphore and wait
// before the object goes, because destroying a running QThread ends the program.
class TStubbornThread : public QThread {
public:
    QSemaphore release;
    void run() override { release.acquire(); }
};

} // namespace

void tst_CommonUtils::shutDownSubsystem_cooperative() {
    QStringList reports;
    auto report = [&](const QString& s) { reports << s; };

    TCooperativeThread worker;
    worker.start();
    QVERIFY(ShutDownSubsystem(&worker, QStringLiteral("Scan"), true, true, 5000, report));
    QVERIFY(worker.isFinished());

    // The counterpart to the worker above: the default run ignores interruption requests and needs
    // quit, so a shutdown has to use both ways.
    QThread loop; // runs an event loop until quit
    loop.start();
    QVERIFY(ShutDownSubsystem(&loop, QStringLiteral("Loop"), true, true, 5000, report));
    QVERIFY(loop.isFinished());
    QCOMPARE(reports, QStringList{});
}

void tst_CommonUtils::shutDownSubsystem_stubborn() {
    QStringList reports;
    TStubbornThread worker;
    worker.start();
    QVERIFY(!ShutDownSubsystem(&worker, QStringLiteral("Download"), true, true, 200,
                               [&](const QString& s) { reports << s; }));
    QCOMPARE(reports,
             QStringList{QStringLiteral("Subsystem \"Download\" failed to shut down properly")});
    // After the 200 ms the thread is reported but left running, not terminated by force, so its
    // owner still has to bring it to an end.
    QVERIFY(worker.isRunning());
    worker.release.release();
    QVERIFY(worker.wait(5000));
}

void tst_CommonUtils::shutDownSubsystem_neverStartedAndNoGo() {
    QStringList reports;
    auto report = [&](const QString& s) { reports << s; };
    QThread idle;
    // A thread that was never started counts as shut down, hence the true result, but is still
    // reported.
    QVERIFY(ShutDownSubsystem(&idle, QStringLiteral("Idle"), false, true, 200, report));
    QCOMPARE(reports, QStringList{QStringLiteral("Subsys \"Idle\" was never started correctly")});

    reports.clear();
    TCooperativeThread worker;
    worker.start();
    // With both flags false the call must do nothing: it returns false, reports nothing and sends
    // no interruption request. The test then has to stop the worker itself.
    QVERIFY(!ShutDownSubsystem(&worker, QStringLiteral("Scan"), false, false, 200, report));
    QVERIFY(!worker.isInterruptionRequested());
    QCOMPARE(reports, QStringList{});
    worker.requestInterruption();
    QVERIFY(worker.wait(5000));
}

void tst_CommonUtils::isAnyProcessRunning() {
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // The test looks for its own executable, which is certain to be running. Upper case shows that
    // case is ignored, and the unknown name in front shows that one match in the list is enough.
    QVERIFY(IsAnyProcessRunning({QStringLiteral("no-such-program.exe"), self.toUpper()}));
    QVERIFY(!IsAnyProcessRunning({QStringLiteral("no-such-program.exe")}));
    QVERIFY(!IsAnyProcessRunning({}));
}

// Creates a QCoreApplication without a GUI, which the lookup of the program's own path needs. The
// moc output is included below because the class with Q_OBJECT is declared in a source file, not a
// header.
QTEST_GUILESS_MAIN(tst_CommonUtils)
#include "tst_CommonUtils.moc"
