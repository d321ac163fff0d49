/*
 * Exercises TIniLikeFileEngine from outside: text goes in through a file, bytes, a stream or a
 * file read in blocks, and comes back as lines, key/value/section entries, keywords or XML state.
 * Most tests take a row from their data function, build bytes, open a source, read to the end and
 * compare both the results and the engine's fields, which describe the line just read. The write
 * tests go the other way and compare the finished bytes. Each test builds its own engine, so no
 * reading state passes between them. The anonymous-namespace helpers drain an engine and must be
 * given one that is already open.
 */
#include "common/CRFileStream.h"
#include "common/Common.h"
#include "common/IniLikeFileEngine.h"
#include "support/QvTest.h"

#include <QBuffer>
#include <QDir>
#include <QPoint>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Gives the bytes of a text in the coding a data row names. A new coding name needs a branch here,
// because an unknown one ends in qFatal.
QByteArray encode(const QString& text, const QString& coding) {
    if (coding == "utf8")
        return text.toUtf8();
    if (coding == "utf8bom")
        return "\xEF\xBB\xBF" + text.toUtf8();
    if (coding == "utf16")
        return qvtest::Utf16Le(text);
    if (coding == "utf16be") {
        QByteArray out("\xFE\xFF", 2);
        // High byte first: U+010D becomes 01 0D. A reader looking for line ends byte by byte would
        // take that 0D for a CR, which is what the rows with such letters check.
        for (QChar c : text) {
            out.append(char(c.unicode() >> 8));
            out.append(char(c.unicode() & 0xFF));
        }
        return out;
    }
    // qFatal ends the process, so no return value is needed after it and a mistyped row cannot
    // pass unnoticed.
    qFatal("unknown coding");
}

// Reads from the engine's present position, not from the start, until ReadLine returns false. A
// second call without a rewind therefore gives an empty list.
QStringList readAllLines(TIniLikeFileEngine& e) {
    QStringList lines;
    QString line;
    while (e.ReadLine(line))
        lines << line;
    return lines;
}

struct Entry {
    QString key, value;
    bool section;
    // QCOMPARE needs this for single entries and, through QList, for whole lists. All three parts
    // count, so a section "a" differs from a key "a" with an empty value.
    bool operator==(const Entry& o) const {
        return key == o.key && value == o.value && section == o.section;
    }
};

// One Entry serves all calls and is copied into the list after each success. Its section flag has
// no initial value, so it may be read only once ReadEntry has returned true.
QList<Entry> readAllEntries(TIniLikeFileEngine& e) {
    QList<Entry> entries;
    Entry x;
    while (e.ReadEntry(x.key, x.value, x.section))
        entries << x;
    return entries;
}

} // namespace

namespace QTest {
// QCOMPARE calls this to print both sides when they differ. QTest frees the result with delete[],
// which is why the temporary UTF-8 bytes are copied by qstrdup and not returned directly.
template <> char* toString(const Entry& e) {
    return qstrdup(QStringLiteral("{%1|%2|%3}").arg(e.key, e.value).arg(e.section).toUtf8());
}
} // namespace QTest

// QTest runs the private slots as tests. A slot ending in _data is not a test itself: it fills the
// table for the slot of the same name, which then runs once for each row.
class tst_IniLikeFileEngine : public QObject {
    Q_OBJECT
private slots:
    void parseEntry_data();
    void parseEntry();
    void sectionNames();
    void lineEndsAndCodings_data();
    void lineEndsAndCodings();
    void xmlBlock();
    void xmlOpeningTagLength_data();
    void xmlOpeningTagLength();
    void xmlPathCompare_data();
    void xmlPathCompare();
    void readKeywordLine_data();
    void readKeywordLine();
    void readUntil();
    void rewindAndPositions_data();
    void rewindAndPositions();
    void loadFailures();
    void blocksReadAsWholeText_data();
    void blocksReadAsWholeText();
    void blocksRefuseChangedFile_data();
    void blocksRefuseChangedFile();
    void writeMemory();
    void writeValueConversionFails();
    void writeFileReplacedOnlyAtClose();
    void openForWriteFails();
    void writeFailureKeepsOldFile_data();
    void writeFailureKeepsOldFile();
    void encipheredPart_data();
    void encipheredPart();
    void encipheredPartRewindLine();
    void markerEndsStream();
};

// One line of text, what ParseEntry makes of it.
void tst_IniLikeFileEngine::parseEntry_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("section");

    QTest::newRow("section") << "[General]"
                             << "general"
                             << "" << true;
    QTest::newRow("section with tail") << "[A]tail"
                                       << "a"
                                       << "" << true;
    QTest::newRow("section name not trimmed") << "[ My Sec ]"
                                              << " my sec "
                                              << "" << true;
    // ParseEntry still returns true for this line, with key and value both empty. An empty key
    // therefore does not mean the end of the text.
    QTest::newRow("bracket without close") << "[General"
                                           << ""
                                           << "" << false;
    // Keys are lower-cased eight characters at a time: the letters' edges
    // and non-ASCII letters in and after such a run.
    QTest::newRow("long key, letter edges")
        << QString::fromUtf8("@AZ[`az{\xC3\x84" "ANNAB_Z09\xC3\x96=V")
        << QString::fromUtf8("@az[`az{\xC3\xA4" "annab_z09\xC3\xB6") << "V" << false;
    // Blanks around the first = belong to the key and the value: "Name = Value " gives "name " and
    // " Value". Only the blank at the end of the line is lost.
    QTest::newRow("blanks around =") << "Name = Value "
                                     << "name "
                                     << " Value" << false;
    // This row and the next two differ only in what follows "k=v". A tab after blanks goes with
    // them, a tab alone stays in the value.
    QTest::newRow("two blanks and tab lost") << "k=v  \t"
                                             << "k"
                                             << "v" << false;
    QTest::newRow("tab alone kept") << "k=v\t"
                                    << "k"
                                    << "v\t" << false;
    QTest::newRow("two trailing blanks") << "k=v  "
                                         << "k"
                                         << "v" << false;
    QTest::newRow("leading blanks") << "   Key=1"
                                    << "key"
                                    << "1" << false;
    QTest::newRow("leading tab kept") << "\tKey=1"
                                      << "\tkey"
                                      << "1" << false;
    // The test puts blank lines before this one, so the mark is dropped at the start of a line
    // inside the file, not just at the file's first character.
    QTest::newRow("byte-order mark") << QString(QChar(0xFEFF)) + "Key=1"
                                     << "key"
                                     << "1" << false;
    // Lower-casing needs a =. "JustAWord" keeps its case, while "Key=" in a row below becomes
    // "key", although both have an empty value.
    QTest::newRow("no =, own case") << "JustAWord"
                                    << "JustAWord"
                                    << "" << false;
    QTest::newRow("first = splits") << "A=b=c"
                                    << "a"
                                    << "b=c" << false;
    QTest::newRow("empty value") << "Key="
                                 << "key"
                                 << "" << false;
    QTest::newRow("empty key") << "=v"
                               << ""
                               << "v" << false;
    // Only the key is lower-cased: the same capital letter stands on both sides of the = and stays
    // a capital in the value.
    QTest::newRow("non-ascii key lower-cased")
        << QString::fromUtf8("\xC3\x84Z=\xC3\x84") << QString::fromUtf8("\xC3\xA4z")
        << QString::fromUtf8("\xC3\x84") << false;
    // XmlMode is off by default, so the tag is treated like any other line without a =, case
    // included.
    QTest::newRow("xml off: tag is a key") << "<InvSettings>"
                                           << "<InvSettings>"
                                           << "" << false;
}

// The row's line stands between blank lines and "next=1". Getting "next" from the second call
// shows that the first call took exactly one line.
void tst_IniLikeFileEngine::parseEntry() {
    QFETCH(QString, line);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, section);
    QTemporaryDir dir;
    // Blank lines before it are skipped.
    TIniLikeFileEngine e;
    QVERIFY(e.LoadFromFile(
        qvtest::WriteFile(dir, "a.ini", ("   \r\n\r\n" + line + "\r\nnext=1").toUtf8())));
    Entry got;
    QVERIFY(e.ParseEntry(got.key, got.value, got.section));
    QCOMPARE(got, (Entry{key, value, section}));
    QVERIFY(e.ParseEntry(got.key, got.value, got.section));
    QCOMPARE(got, (Entry{"next", "1", false}));
    // The last line has no line end. It still counts as an entry, and only the call after it
    // returns false.
    QVERIFY(!e.ParseEntry(got.key, got.value, got.section));
}

// Section holds the name of the section being read and PrevSection the one before it, both
// lower-cased. After "[One]" and "[Two]" they are "two" and "one", and they keep these values when
// the text ends.
void tst_IniLikeFileEngine::sectionNames() {
    QBuffer buf;
    buf.setData("[One]\r\na=1\r\n[Two]\r\nb=2\r\n");
    buf.open(QIODevice::ReadOnly);
    TIniLikeFileEngine e;
    QVERIFY(e.OpenStream(&buf));
    QCOMPARE(e.Section, QString());
    const QList<Entry> entries = readAllEntries(e);
    QCOMPARE(entries.size(), 4);
    QCOMPARE(e.Section, QString("two"));
    QCOMPARE(e.PrevSection, QString("one"));
    // A new source starts without sections.
    buf.seek(0);
    // The engine is opened again without a Close in between, so OpenStream itself has to clear the
    // names left by the first reading.
    QVERIFY(e.OpenStream(&buf));
    QCOMPARE(e.Section, QString());
    QCOMPARE(e.PrevSection, QString());
}

// Every coding and line-end style, read from a file and from a stream, gives
// the same lines.
void tst_IniLikeFileEngine::lineEndsAndCodings_data() {
    QTest::addColumn<QString>("coding");
    QTest::addColumn<QString>("lineEnd");
    QTest::addColumn<bool>("stream");
    const QStringList codings{"utf8", "utf8bom", "utf16", "utf16be"};
    const QStringList ends{"\r\n", "\n", "\r", "\n\r"};
    for (bool stream : {false, true})
        for (const QString& c : codings)
            for (const QString& le : ends) {
                if (c == "utf16be" && !stream)
                    continue; // files are UTF-16 little-endian
                // Two sources, four codings and four line ends make 32 combinations, less the 4
                // skipped above: 28 rows. The line end is spelled out because control characters
                // would garble the row name; replace works in place, so it needs a copy.
                QTest::addRow("%s %s %s", stream ? "stream" : "file", qPrintable(c),
                              qPrintable(QString(le).replace("\r", "CR").replace("\n", "LF")))
                    << c << le << stream;
            }
}

// The lines are joined with the row's line end, encoded, and read back from a file or a buffer.
// The expected list is the same for every row, so a coding or line end that changes the result
// shows up by its row name.
void tst_IniLikeFileEngine::lineEndsAndCodings() {
    QFETCH(QString, coding);
    QFETCH(QString, lineEnd);
    QFETCH(bool, stream);
    // U+010D and U+0A0D hold the bytes of CR and LF but end no line; the last
    // line has no line end.
    const QStringList lines{QString::fromUtf8("[Sekce \xC4\x8D]"),
                            QString::fromUtf8("k\xC4\x8D=\xE0\xA8\x8D v"), "  padded  ", "last=1"};
    const QString text = lines.join(lineEnd);
    const QByteArray bytes = encode(text, coding);
    QTemporaryDir dir;
    QBuffer buf;
    TIniLikeFileEngine e;
    if (stream) {
        buf.setData(bytes);
        buf.open(QIODevice::ReadOnly);
        QVERIFY(e.OpenStream(&buf));
    } else {
        QVERIFY(e.LoadFromFile(qvtest::WriteFile(dir, "f.ini", bytes)));
    }
    // ReadLine trims the blanks around "  padded  ". With LF CR as line end no empty line may
    // appear between the others either.
    QCOMPARE(readAllLines(e), (QStringList{lines[0], lines[1], "padded", "last=1"}));
    QCOMPARE(e.GetPosition(), e.GetSize());
}

// A block as the wizard result text and the project files hold it.
void tst_IniLikeFileEngine::xmlBlock() {
    const QByteArray text = "<InvSettings>\r\n"
                            "  <RemoteNodeName>ST1</RemoteNodeName>\r\n"
                            "  <Speed>\r\n"
                            "    <Max>50</Max>\r\n"
                            "  </Other>\r\n"
                            "  </Speed>\r\n"
                            "</InvSettings>\r\n"
                            "After=1\r\n"
                            "<Single>x</Single>\r\n"
                            "Last=2\r\n";
    QBuffer buf;
    buf.setData(text);
    buf.open(QIODevice::ReadOnly);
    TIniLikeFileEngine e;
    e.XmlMode = true;
    QVERIFY(e.OpenStream(&buf));
    QString key, value;
    // Starts as true so that the check for false after the first ReadEntry proves that the call
    // sets it.
    bool section = true;

    QVERIFY(e.ReadEntry(key, value, section));
    QCOMPARE(e.XmlDepth, 1);
    // Paths start at the fixed root "xml/"; each open element adds its lower-cased name and a
    // slash.
    QCOMPARE(e.XmlPath, QString("xml/invsettings/"));
    QCOMPARE(e.XmlOpenPath, QString("xml/invsettings/"));
    // An opening tag is reported as a successful read with an empty key and value. A caller in XML
    // mode has to look at the Xml fields to learn what the line was.
    QVERIFY(key.isEmpty() && value.isEmpty() && !section);
    QVERIFY(!e.XmlHasValue);

    // An element on one line opens and closes in a single call. The depth stays 1 and XmlPath
    // remains the parent's, while the open, value and closed paths all name the element itself.
    QVERIFY(e.ReadEntry(key, value, section));
    QVERIFY(e.XmlHasValue);
    QCOMPARE(e.XmlValue, QString("ST1"));
    QCOMPARE(e.XmlValuePath, QString("xml/invsettings/remotenodename/"));
    QCOMPARE(e.XmlOpenPath, QString("xml/invsettings/remotenodename/"));
    QCOMPARE(e.XmlClosedTag, QString("remotenodename"));
    QCOMPARE(e.XmlClosedPath, QString("xml/invsettings/remotenodename/"));
    QCOMPARE(e.XmlDepth, 1);
    QCOMPARE(e.XmlPath, QString("xml/invsettings/"));

    QVERIFY(e.ReadEntry(key, value, section)); // <Speed>
    QCOMPARE(e.XmlDepth, 2);
    // XmlHasValue and XmlClosedPath describe the last line only, but XmlValuePath keeps the
    // previous element's path. Check XmlHasValue before relying on the value path.
    QVERIFY(!e.XmlHasValue);
    QVERIFY(e.XmlClosedPath.isEmpty());
    QCOMPARE(e.XmlValuePath, QString("xml/invsettings/remotenodename/")); // kept

    QVERIFY(e.ReadEntry(key, value, section)); // <Max>50</Max>
    QCOMPARE(e.XmlValue, QString("50"));
    QCOMPARE(e.XmlValuePath, QString("xml/invsettings/speed/max/"));
    QCOMPARE(e.XmlDepth, 2);

    // A closing tag that does not match the innermost open element is consumed without closing
    // anything: depth stays 2 and "speed" stays open, so the real closing tag that follows still
    // matches.
    QVERIFY(e.ReadEntry(key, value, section)); // </Other>: not the open element
    QCOMPARE(e.XmlDepth, 2);
    QVERIFY(e.XmlClosedTag.isEmpty());
    QCOMPARE(e.XmlPath, QString("xml/invsettings/speed/"));

    QVERIFY(e.ReadEntry(key, value, section)); // </Speed>
    QCOMPARE(e.XmlClosedTag, QString("speed"));
    QCOMPARE(e.XmlDepth, 1);

    // The line closing the outermost element is passed over.
    QVERIFY(e.ReadEntry(key, value, section));
    QCOMPARE(key, QString("after"));
    QCOMPARE(value, QString("1"));
    QCOMPARE(e.XmlDepth, 0);
    QCOMPARE(e.XmlPath, QString("xml/"));

    // So is a top-level element on one line.
    QVERIFY(e.ReadEntry(key, value, section));
    QCOMPARE(key, QString("last"));
    QVERIFY(!e.ReadEntry(key, value, section));
}

void tst_IniLikeFileEngine::xmlOpeningTagLength_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("key");
    // The length counts the angle brackets: "<Abcd>" has 6 characters and opens an element,
    // "<Abc>" has 5 and comes back as a key in its own case.
    QTest::newRow("6 characters open") << "<Abcd>" << 1 << "";
    QTest::newRow("5 characters are a key") << "<Abc>" << 0 << "<Abc>";
    QTest::newRow("no letter after <") << "<1bcde>" << 0 << "<1bcde>";
    QTest::newRow("no >") << "<Abcdef" << 0 << "<Abcdef";
}

void tst_IniLikeFileEngine::xmlOpeningTagLength() {
    QFETCH(QString, line);
    QFETCH(int, depth);
    QFETCH(QString, key);
    QBuffer buf;
    buf.setData(line.toUtf8());
    buf.open(QIODevice::ReadOnly);
    TIniLikeFileEngine e;
    e.XmlMode = true;
    QVERIFY(e.OpenStream(&buf));
    QString k, v;
    bool s;
    // The call succeeds in every row, tag or not; depth and key tell the two cases apart.
    QVERIFY(e.ParseEntry(k, v, s));
    QCOMPARE(e.XmlDepth, depth);
    QCOMPARE(k, key);
}

void tst_IniLikeFileEngine::xmlPathCompare_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("starts");
    QTest::addColumn<bool>("ends");
    // The texts are compared with the path "xml/a/bc/" that the test assigns below, not with the
    // path it reads from the buffer.
    QTest::newRow("whole path") << "xml/a/bc/" << true << true;
    QTest::newRow("start") << "xml/a/" << true << false;
    QTest::newRow("end") << "bc/" << false << true;
    QTest::newRow("case differs") << "XML/a/" << false << false;
    // An empty text matches neither end. QString's startsWith and endsWith would return true here,
    // so they cannot simply stand in for these two methods.
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("longer than path") << "xml/a/bc/x" << false << false;
}

void tst_IniLikeFileEngine::xmlPathCompare() {
    QFETCH(QString, text);
    QFETCH(bool, starts);
    QFETCH(bool, ends);
    QBuffer buf;
    buf.setData("<Root>\r\n<Bc>v</Bc>\r\n");
    buf.open(QIODevice::ReadOnly);
    TIniLikeFileEngine e;
    e.XmlMode = true;
    QVERIFY(e.OpenStream(&buf));
    QString k, v;
    bool s;
    QVERIFY(e.ParseEntry(k, v, s));
    QVERIFY(e.ParseEntry(k, v, s));
    // The parsed path is checked first, then overwritten. Both compare methods work on whatever
    // XmlValuePath holds at the time of the call.
    QCOMPARE(e.XmlValuePath, QString("xml/root/bc/"));
    e.XmlValuePath = "xml/a/bc/";
    QCOMPARE(e.PathStartsWith(text), starts);
    QCOMPARE(e.PathEndsWith(text), ends);
}

void tst_IniLikeFileEngine::readKeywordLine_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("rest");
    // The whole run of blanks after the keyword is dropped, but the text after it is left alone:
    // "speed 50" keeps its inner blank.
    QTest::newRow("blank") << "SET  speed 50"
                           << "set"
                           << "speed 50";
    QTest::newRow("tab") << "Goto\t\t Label"
                         << "goto"
                         << "Label";
    QTest::newRow("trimmed") << "  \tEnd x \t"
                             << "end"
                             << "x";
    // As with an entry that has no =, a word without a separator is not lower-cased. A caller that
    // looks for a keyword standing alone has to allow for its case.
    QTest::newRow("no separator keeps case") << "Stop"
                                             << "Stop"
                                             << "";
    QTest::newRow("byte-order mark") << QString(QChar(0xFEFF)) + "Run now"
                                     << "run"
                                     << "now";
}

void tst_IniLikeFileEngine::readKeywordLine() {
    QFETCH(QString, line);
    QFETCH(QString, keyword);
    QFETCH(QString, rest);
    QTemporaryDir dir;
    TIniLikeFileEngine e;
    // An empty line and a line holding one blank come first; both must be skipped, or the first
    // call would return an empty keyword.
    QVERIFY(e.LoadFromFile(qvtest::WriteFile(dir, "k.txt", ("\r\n \r\n" + line).toUtf8())));
    QString k, r;
    QVERIFY(e.ReadKeywordLine(k, r));
    QCOMPARE(k, keyword);
    QCOMPARE(r, rest);
    QVERIFY(!e.ReadKeywordLine(k, r));
}

void tst_IniLikeFileEngine::readUntil() {
    QBuffer buf;
    buf.setData(" one \r\n\r\ntwo\r\n  --end-- here\r\nafter\r\nmore\r\n");
    buf.open(QIODevice::ReadOnly);
    TIniLikeFileEngine e;
    QVERIFY(e.OpenStream(&buf));
    QString text;
    // The mark is found despite its case, the blanks before it and the text after it. Lines are
    // collected trimmed, blank ones are dropped, and the separator follows each line, the last one
    // too: "one|two|".
    e.ReadUntil("--END--", "|", text);
    QCOMPARE(text, QString("one|two|"));
    // Without the mark: everything up to the end.
    e.ReadUntil("nowhere", ";", text);
    QCOMPARE(text, QString("after;more;"));
}

void tst_IniLikeFileEngine::rewindAndPositions_data() {
    QTest::addColumn<bool>("stream");
    QTest::addColumn<bool>("blocks");
    QTest::newRow("file") << false << false;
    QTest::newRow("stream") << true << false;
    QTest::newRow("file in blocks") << false << true;
}

// Runs the same moves over a file, a stream and a file in blocks, so that going back works alike
// for all three. The 19 bytes lie well below the limit of 100 given to OpenFile.
void tst_IniLikeFileEngine::rewindAndPositions() {
    QFETCH(bool, stream);
    QFETCH(bool, blocks);
    const QByteArray bytes = "\xEF\xBB\xBF"
                             "a=1\r\n\r\nb=\xC3\xA4\r\nc=3";
    QTemporaryDir dir;
    QBuffer buf;
    TIniLikeFileEngine e;
    // -1 means that no source is open. The same value comes back after Close, so it can be told
    // from position 0.
    QCOMPARE(e.GetPosition(), -1);
    QCOMPARE(e.GetSize(), -1);
    if (stream) {
        buf.setData(bytes);
        buf.open(QIODevice::ReadOnly);
        QVERIFY(e.OpenStream(&buf));
    } else if (blocks) {
        e.FileBlockSize = 3; // every line is a block of its own
        QVERIFY(e.OpenFile(qvtest::WriteFile(dir, "p.ini", bytes), 100));
    } else {
        QVERIFY(e.LoadFromFile(qvtest::WriteFile(dir, "p.ini", bytes)));
    }
    QString k, v;
    bool s;
    QVERIFY(e.ParseEntry(k, v, s));
    // Kept for SetPosition below, which must bring back the line "b" even though reading has gone
    // on past it.
    const qint64 afterFirst = e.GetPosition();
    QVERIFY(e.ParseEntry(k, v, s));
    QCOMPARE(k, QString("b"));
    // The mark is the start of the last line read, not the blank line before.
    e.RewindLine();
    QVERIFY(e.ParseEntry(k, v, s));
    QCOMPARE(k, QString("b"));
    QCOMPARE(v, QString::fromUtf8("\xC3\xA4"));
    e.SetPosition(afterFirst);
    QVERIFY(e.ParseEntry(k, v, s));
    QCOMPARE(k, QString("b"));
    QVERIFY(e.ParseEntry(k, v, s));
    QCOMPARE(k, QString("c"));
    QVERIFY(!e.ParseEntry(k, v, s));
    // The text has been read to its end here; Rewind has to make reading possible again, not just
    // move the position.
    e.Rewind();
    QVERIFY(e.ParseEntry(k, v, s));
    QCOMPARE(k, QString("a")); // the byte-order mark is skipped again
    e.Close();
    QCOMPARE(e.GetPosition(), -1);
    QVERIFY(!e.ParseEntry(k, v, s));
}

// For a missing or an empty file LoadFromFile fails without an error text. OpenFile differs: it
// gives a text in both cases, as blocksRefuseChangedFile checks.
void tst_IniLikeFileEngine::loadFailures() {
    QTemporaryDir dir;
    TIniLikeFileEngine e;
    QVERIFY(!e.LoadFromFile(dir.filePath("missing.ini")));
    QVERIFY(e.LastError().isEmpty());
    QVERIFY(!e.LoadFromFile(qvtest::WriteFile(dir, "empty.ini", QByteArray())));
    QVERIFY(e.LastError().isEmpty());
    // A file that exists but cannot be read: its text for the trouble report.
    QVERIFY(!e.LoadFromFile(dir.path()));
    QCOMPARE(e.LastError(), "Could not open file " + dir.path());
    QVERIFY(!e.OpenStream(nullptr));
    // The buffer was never opened. OpenStream does not open the device itself but refuses it, so
    // the caller must do that first.
    QBuffer closed;
    QVERIFY(!e.OpenStream(&closed));
}

// A file read block by block gives what the loaded file gives, whatever the
// block size: entries, positions, line numbers and whether its last line is
// cut off.
void tst_IniLikeFileEngine::blocksReadAsWholeText_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray longValue = QString(300, QChar(0x10D)).toUtf8(); // 600 bytes, one line
    QTest::newRow("CR LF and runs of blank lines")
        << QByteArray("[General]\r\n\r\n\r\nA=1\r\n\r\n[S2]\r\nB = 2 \r\n");
    QTest::newRow("LF, CR, LF CR") << QByteArray("a=1\nb=2\rc=3\n\rd=4\n\n\ne=5\n");
    QTest::newRow("byte-order mark, last line cut")
        << QByteArray("\xEF\xBB\xBF[X]\r\nk=\xC3\xA4\xE2\x82\xAC\r\nlast=9");
    // The long line takes 605 bytes without its line end, so with blocks of 1, 5 or 64 bytes it
    // has to be pieced together from many of them.
    QTest::newRow("line longer than a block") << "[L]\r\nlong=" + longValue + "\r\nafter=1\r\n";
    QTest::newRow("XML block")
        << QByteArray("[Inverter]\r\n<InvSettings>\r\n  <Name>ST1</Name>\r\n</InvSettings>\r\n"
                      "k=v\r\n");
    // The byte FC cannot occur in UTF-8, so the coding is settled by the first line, and the later
    // byte 80 must be decoded the same way.
    QTest::newRow("Windows-1252 from the first line")
        << QByteArray("name=M\xFCller\r\n[S]\r\nx=\x80\r\n");
    QTest::newRow("UTF-16") << qvtest::Utf16Le(QString::fromUtf8("[U]\r\nk=\xC4\x8D\r\nz=1"));
    QTest::newRow("line ends only") << QByteArray("\r\n\r\n\n");
}

void tst_IniLikeFileEngine::blocksReadAsWholeText() {
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = qvtest::WriteFile(dir, "b.ini", bytes);
    // The lists run parallel: element i of Marks and Numbers belongs to entry i. Cut is about the
    // text as a whole.
    struct TRead {
        QList<Entry> Entries;
        QList<qint64> Marks, Numbers;
        bool Cut = false;
    };
    auto readAll = [](TIniLikeFileEngine& e) {
        TRead r;
        Entry x;
        while (e.ReadEntry(x.key, x.value, x.section)) {
            r.Entries << x;
            // LineMark and LineNumber refer to the line last read, so they have to be taken before
            // the next ReadEntry.
            r.Marks << e.LineMark;
            r.Numbers << e.LineNumber();
        }
        r.Cut = e.EndsInsideLine();
        return r;
    };
    TIniLikeFileEngine whole;
    whole.XmlMode = true;
    // The result is kept, not required to be true. For a text of line ends only, OpenFile merely
    // has to agree with LoadFromBytes.
    const bool loaded = whole.LoadFromBytes(bytes, path);
    const TRead expected = readAll(whole);
    // Line numbers count the LF characters before the line's start.
    const QString text = DecodeTextBytes(bytes);
    // Marks are byte offsets into UTF-16 text, so half a mark is a character index. In
    // "a=1\nb=2\rc=3" the line "c=3" starts at character 8, mark 16; one LF lies before it, so its
    // number is 2. The CR does not count.
    for (qsizetype i = 0; i < expected.Marks.size(); ++i)
        QCOMPARE(expected.Numbers[i], text.first(expected.Marks[i] / 2).count(u'\n') + 1);
    // A block of 1 byte splits every multi-byte character and every CR LF pair, 5 and 64 split at
    // odd places, and 262144 bytes hold any of these files whole.
    for (const qsizetype block : {qsizetype(1), qsizetype(5), qsizetype(64), qsizetype(1) << 18}) {
        TIniLikeFileEngine e;
        e.XmlMode = true;
        e.FileBlockSize = block;
        QCOMPARE(e.OpenFile(path, 1 << 20), loaded);
        const TRead got = readAll(e);
        QCOMPARE(got.Entries, expected.Entries);
        QCOMPARE(got.Marks, expected.Marks);
        QCOMPARE(got.Numbers, expected.Numbers);
        QCOMPARE(got.Cut, expected.Cut);
        // A reading that breaks off also ends with false, so only the empty error text shows that
        // the end of the file was really reached.
        QVERIFY(e.LastError().isEmpty());
        QCOMPARE(e.GetPosition(), e.GetSize());
    }
}

// A file cut or extended by another program while it is read ends the
// reading with the reason; so do a missing and an empty file at the open.
void tst_IniLikeFileEngine::blocksRefuseChangedFile_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("reason");
    QTest::newRow("grown") << "grow"
                           << "the file changed while it was read";
    QTest::newRow("cut") << "cut"
                         << "the file changed while it was read";
    QTest::newRow("missing") << "missing"
                             << "No such file or directory";
    // Without a reason the expected message has no parentheses, which is why the test tells the
    // two forms apart.
    QTest::newRow("empty") << "empty" << QString();
    QTest::newRow("over the limit") << "limit"
                                    << "the file is larger than 100 bytes";
}

void tst_IniLikeFileEngine::blocksRefuseChangedFile() {
    QFETCH(QString, change);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QByteArray bytes;
    // Ten lines of 12 bytes and ten of 13 make 250 bytes: over the limit of 100 in the "limit" row
    // and under the 1000 used otherwise.
    for (int i = 0; i < 20; ++i)
        bytes += "key" + QByteArray::number(i) + "=value\r\n"; // 240 bytes and more
    const QString path = dir.filePath("c.ini");
    if (change != "missing")
        qvtest::WriteFile(dir, "c.ini", change == "empty" ? QByteArray() : bytes);
    TIniLikeFileEngine e;
    // Small blocks leave most of the file unread after the first entry. If one block held it all,
    // the change below would come too late to matter.
    e.FileBlockSize = 16;
    const qint64 limit = change == "limit" ? 100 : 1000;
    if (change == "missing" || change == "empty" || change == "limit") {
        QVERIFY(!e.OpenFile(path, limit));
        QCOMPARE(e.LastError(), reason.isEmpty()
                                    ? "Could not open file " + path
                                    : QStringLiteral("Could not open file %1 (%2)").arg(path, reason));
        return;
    }
    QVERIFY(e.OpenFile(path, limit));
    QString k, v;
    bool s;
    QVERIFY(e.ReadEntry(k, v, s));
    QCOMPARE(k, QString("key0"));
    QFile file(path);
    if (change == "grow") {
        QVERIFY(file.open(QIODevice::Append));
        file.write("more=1\r\n");
    } else {
        // 100 bytes end 4 bytes into the line of "key8", since the eight lines before it take 96.
        QVERIFY(file.resize(100));
    }
    // Closing writes out what QFile still buffers, so the change is on disk before the engine
    // reads on.
    file.close();
    int entries = 1;
    while (e.ReadEntry(k, v, s))
        ++entries;
    // The count starts at 1 for "key0", read before the change. A cut file must give fewer than 20
    // entries; for a grown one the number is left open and only the error text counts.
    QVERIFY(entries < 20 || change == "grow");
    QCOMPARE(e.LastError(), QStringLiteral("Could not read file %1 (%2)").arg(path, reason));
}

void tst_IniLikeFileEngine::writeMemory() {
    TIniLikeFileEngine e;
    // The caller owns the buffer and the engine writes into it. It stays readable after Close,
    // which is where the test takes the bytes from.
    std::unique_ptr<QBuffer> mem = e.OpenMemoryForWrite();
    QVERIFY(mem);
    QVERIFY(e.WriteLine(QString::fromUtf8("[Sekce \xC4\x8D]")));
    QVERIFY(e.WriteValue("Count", 42));
    QVERIFY(e.WriteValue("Neg", -7));
    QVERIFY(e.WriteValue("Name", QString::fromUtf8("\xC3\xA4x")));
    QVERIFY(e.WriteValue("Empty", QString()));
    // Too large for 32 bits, so a narrowing conversion on the way would change the digits.
    QVERIFY(e.WriteValue("Big", qint64(5000000000)));
    QVERIFY(e.Close());
    // The output is UTF-8 without a byte-order mark, and each line ends in CR LF, the last one
    // too. An empty string gives "Empty=".
    QCOMPARE(mem->data(),
             QByteArray("[Sekce \xC4\x8D]\r\nCount=42\r\nNeg=-7\r\nName=\xC3\xA4x\r\nEmpty=\r\n"
                        "Big=5000000000\r\n"));
    QVERIFY(!e.WriteLine("after close"));
}

void tst_IniLikeFileEngine::writeValueConversionFails() {
    TIniLikeFileEngine e;
    std::unique_ptr<QBuffer> mem = e.OpenMemoryForWrite();
    QVERIFY(e.WriteValue("a", 1));
    // A QPoint has no string form in QVariant. The call fails before anything is written and does
    // not block later calls: "b=2" follows "a=1" directly. An invalid QVariant fails too, unlike
    // an empty string.
    QVERIFY(!e.WriteValue("p", QPoint(1, 2)));
    QCOMPARE(e.LastError(), QString("Conversion to string failed"));
    QVERIFY(!e.WriteValue("n", QVariant()));
    QVERIFY(e.WriteValue("b", 2));
    e.Close();
    QCOMPARE(mem->data(), QByteArray("a=1\r\nb=2\r\n"));
}

void tst_IniLikeFileEngine::writeFileReplacedOnlyAtClose() {
    QTemporaryDir dir;
    const QString path = qvtest::WriteFile(dir, "cfg.ini", "old=1\r\n");
    {
        TIniLikeFileEngine e;
        QVERIFY(e.OpenForWrite(path));
        QVERIFY(e.WriteLine("new=1"));
        // Destroyed without Close: the old file stays.
    }
    QCOMPARE(qvtest::ReadBytes(path), QByteArray("old=1\r\n"));
    TIniLikeFileEngine e;
    QVERIFY(e.OpenForWrite(path));
    QVERIFY(e.WriteLine("new=1"));
    // The new line has been accepted, yet the path still shows the old content. Only a successful
    // Close puts the new file in place, so its result has to be checked.
    QCOMPARE(qvtest::ReadBytes(path), QByteArray("old=1\r\n"));
    QVERIFY(e.Close());
    QCOMPARE(qvtest::ReadBytes(path), QByteArray("new=1\r\n"));
}

void tst_IniLikeFileEngine::openForWriteFails() {
    QTemporaryDir dir;
    TIniLikeFileEngine e;
    QVERIFY(!e.OpenForWrite(dir.filePath("no/such/folder/x.ini")));
    QVERIFY(!e.LastError().isEmpty());
    // After a failed open the engine has no target, and writing returns false instead of doing
    // nothing silently.
    QVERIFY(!e.WriteLine("x"));
}

// A write that fails part-way (a full disk, here a file-size limit) is
// reported at Close and leaves the old file as it was: the part written
// never replaces it, whether the failure comes with a line or at the end.
void tst_IniLikeFileEngine::writeFailureKeepsOldFile_data() {
    QTest::addColumn<int>("lines");
    // 40 lines make 380 bytes, ten of 8 and thirty of 10. That is over the limit of 256 but little
    // enough to stay in a buffer until Close.
    QTest::newRow("small file, fails at Close") << 40;
    // 20000 lines make 297780 bytes, too much to be held back until the end, so the failure comes
    // while lines are still being written.
    QTest::newRow("large file, fails while writing") << 20000;
}

void tst_IniLikeFileEngine::writeFailureKeepsOldFile() {
    QFETCH(int, lines);
    QTemporaryDir dir;
    const QString path = qvtest::WriteFile(dir, "cfg.ini", "old=1\r\n");
    TIniLikeFileEngine e;
    QVERIFY(e.OpenForWrite(path));
    // By default SIGXFSZ ends the process when a write passes the file-size limit. Ignored, it
    // lets the write fail with an error that the engine can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so that the process may
    // raise the soft one again afterwards.
    limited.rlim_cur = 256;
    setrlimit(RLIMIT_FSIZE, &limited);
    for (int i = 0; i < lines; ++i)
        e.WriteValue(QStringLiteral("key%1").arg(i), i);
    // The result is stored and the limit restored before any check. A failing QVERIFY leaves the
    // function at once and would leave the limit in force for the tests that follow.
    const bool closed = e.Close();
    setrlimit(RLIMIT_FSIZE, &saved);
    QVERIFY(!closed);
    QVERIFY(!e.LastError().isEmpty());
    QCOMPARE(qvtest::ReadBytes(path), QByteArray("old=1\r\n"));
    // The old file must be the only one left, so the partly written data may not remain beside it
    // under another name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"cfg.ini"});
}

// A plain part in several codings and line-end styles, a marker line, and an
// enciphered part: reading resumes right after the marker line.
void tst_IniLikeFileEngine::encipheredPart_data() {
    QTest::addColumn<QString>("coding");
    QTest::addColumn<QString>("lineEnd");
    QTest::newRow("utf16 CR LF") << "utf16"
                                 << "\r\n";
    QTest::newRow("utf16 LF") << "utf16"
                              << "\n";
    QTest::newRow("utf8 CR LF") << "utf8bom"
                                << "\r\n";
    QTest::newRow("utf8 LF") << "utf8bom"
                             << "\n";
    QTest::newRow("utf8 without bom CR") << "utf8"
                                         << "\r";
}

void tst_IniLikeFileEngine::encipheredPart() {
    QFETCH(QString, coding);
    QFETCH(QString, lineEnd);
    // Encipher a plain file, then rebuild its plain part in the row's form.
    const QStringList plainHead{"CRC=$00000000", "", "QVENCSIG"};
    const QStringList body{QString::fromUtf8("[Param \xC4\x8D]"), "Id=A01", "Name = Speed ", "",
                           "Max=50"};
    QTemporaryDir dir;
    const QString path = qvtest::WriteFile(
        dir, "d.idf",
        "\xEF\xBB\xBF" + QString("CRC=$00000000\r\n\r\n" + body.join("\r\n") + "\r\n").toUtf8());
    QCOMPARE(TCRFileStream::ScrambleFile(path), TScrambleResult::Enciphered);
    const QByteArray scrambled = qvtest::ReadBytes(path);
    // ScrambleFile writes its head in UTF-16 whatever the input's coding. This rebuilds that head
    // to learn its length in bytes; the startsWith check must hold, or the cut below would fall in
    // the wrong place.
    const QByteArray plainUtf16 = qvtest::Utf16Le(plainHead.join("\r\n") + "\r\n");
    QVERIFY(scrambled.startsWith(plainUtf16));
    // Non-ASCII text before the marker shifts byte offsets against characters.
    const QString head = QString::fromUtf8("Title=\xC4\x8D\xE2\x82\xAC") + lineEnd +
                         plainHead.join(lineEnd) + lineEnd;
    // The new head in the row's coding is joined to the untouched enciphered bytes. The engine
    // must work out the byte where the marker line ends from the head's coding and line ends.
    const QByteArray bytes = encode(head, coding) + scrambled.mid(plainUtf16.size());
    qvtest::WriteFile(dir, "d.idf", bytes);

    TIniLikeFileEngine e;
    QVERIFY(e.LoadFromFile(path));
    QStringList lines;
    QString line;
    while (e.ReadLine(line)) {
        lines << line;
        // The blank line is not returned, so the marker is the third line after the title and the
        // CRC line. The flag is already set when the marker itself is returned.
        QCOMPARE(e.Enciphered, lines.size() >= 3); // from the marker line on
    }
    // An 8-bit file with an enciphered part is no valid UTF-8 as a whole, so its
    // plain part reads as Windows-1252; the offsets must match either way.
    const QString decoded = DecodeTextBytes(bytes);
    // The title is taken from the decoded bytes and not from the head above, because in a
    // Windows-1252 reading its non-ASCII letters come out as other characters.
    qsizetype end = 0;
    while (end < decoded.size() && decoded[end] != u'\r' && decoded[end] != u'\n')
        ++end;
    const QString title = decoded.left(end);
    QCOMPARE(lines, (QStringList{title, "CRC=$00000000", "QVENCSIG", body[0], "Id=A01",
                                 "Name = Speed", "Max=50"}));
    QCOMPARE(e.GetPosition(), e.GetSize());
    QCOMPARE(e.GetSize(), qint64(bytes.size()));

    // The same through entries: the marker line yields itself as key.
    TIniLikeFileEngine e2;
    QVERIFY(e2.LoadFromFile(path));
    QList<Entry> entries;
    Entry x;
    while (e2.ReadEntry(x.key, x.value, x.section))
        entries << x;
    // mid(6) drops "Title=". The marker has no = and so keeps its capitals, while keys from the
    // enciphered part are lower-cased like any others.
    QCOMPARE(entries, (QList<Entry>{{"title", title.mid(6), false},
                                    {"crc", "$00000000", false},
                                    {"QVENCSIG", "", false},
                                    {QString::fromUtf8("param \xC4\x8D"), "", true},
                                    {"id", "A01", false},
                                    {"name ", " Speed", false},
                                    {"max", "50", false}}));
    QVERIFY(e2.Close());
    // Close clears the flag, so it does not carry over to the next source.
    QVERIFY(!e2.Enciphered);
}

void tst_IniLikeFileEngine::encipheredPartRewindLine() {
    QTemporaryDir dir;
    const QString path = qvtest::WriteFile(dir, "r.idf",
                                           "\xEF\xBB\xBF"
                                           "CRC=$00000000\r\n\r\nA=1\r\nB=2\r\nC=3\r\n");
    QCOMPARE(TCRFileStream::ScrambleFile(path), TScrambleResult::Enciphered);
    TIniLikeFileEngine e;
    QVERIFY(e.LoadFromFile(path));
    QString k, v;
    bool s;
    // Reads on through the plain head and the marker until the entry "b". The QVERIFY inside ends
    // the test if the text runs out first.
    do {
        QVERIFY(e.ParseEntry(k, v, s));
    } while (k != "b");
    QVERIFY(e.Enciphered);
    // Going back one line inside the enciphered part must give "B=2" again and then "C=3", so
    // deciphering has to pick up at the right place.
    e.RewindLine();
    QVERIFY(e.ParseEntry(k, v, s));
    QCOMPARE(k + v, QString("b2"));
    QVERIFY(e.ParseEntry(k, v, s));
    QCOMPARE(k + v, QString("c3"));
    // Rewind leads out of the enciphered part: the next entry is the plain first line of the file.
    e.Rewind();
    QVERIFY(e.ParseEntry(k, v, s));
    QCOMPARE(k, QString("crc"));
}

// A stream cannot go on into an enciphered part: its text ends at the marker.
void tst_IniLikeFileEngine::markerEndsStream() {
    QBuffer buf;
    // The marker is recognised despite its mixed case and the blanks around it. It is still
    // returned as a line, trimmed and in its own case, but "b=2" after it never is.
    buf.setData("a=1\r\n qvEncSig \r\nb=2\r\n");
    buf.open(QIODevice::ReadOnly);
    TIniLikeFileEngine e;
    QVERIFY(e.OpenStream(&buf));
    QCOMPARE(readAllLines(e), (QStringList{"a=1", "qvEncSig"}));
    QVERIFY(!e.Enciphered);
}

// Creates a main without a GUI application, so the tests run without a display. The moc output has
// to be included below because the Q_OBJECT class is declared in a source file and not in a
// header.
QTEST_GUILESS_MAIN(tst_IniLikeFileEngine)
#include "tst_IniLikeFileEngine.moc"
