/*
 * Checks the line reader, the unit cipher and the enciphering of whole files against pinned values
 * and round trips. Each file test writes its bytes to its own temporary folder, runs the stream
 * class on that path and compares the lines or bytes that come back. The cipher tests need no
 * file: they compare ciphers that were run forward with ciphers placed by index. Reading deciphers
 * by itself, so the same helper reads plain and enciphered files.
 */
#include "common/CRFileStream.h"
#include "common/QvError.h"
#include "support/QvTest.h"

#include <QTest>

namespace {

// Depends on ReadLine telling a blank line (true, empty text) from the end of the file (false);
// otherwise a file with blank lines would be cut short.
QStringList readAll(TCRFileStream& s) {
    QStringList lines;
    QString line;
    while (s.ReadLine(line))
        lines << line;
    return lines;
}

QStringList readFile(const QString& path) {
    TCRFileStream s;
    s.OpenRead(path);
    return readAll(s);
}

// The UTF-8 byte order mark. Enciphering refuses a source that does not start with it, so the rows
// meant to get past that check put it in front.
const QByteArray kBom8 = "\xEF\xBB\xBF";

} // namespace

class tst_CRFileStream : public QObject {
    Q_OBJECT
private slots:
    void cipherGolden();
    void cipherIsBijectionAndSeekable();
    void readLine_data();
    void readLine();
    void longLineInPieces();
    void positionAndSize();
    void openMissingThrows();
    void scrambleThenRead_data();
    void scrambleThenRead();
    void scrambleGoldenBytes();
    void scrambleLeavesFileUnchanged_data();
    void scrambleLeavesFileUnchanged();
    void scrambleTwiceChangesOnce();
};

// The cipher is part of every enciphered file we ship: these values must never change.
void tst_CRFileStream::cipherGolden() {
    // One cipher runs through all six units, so its state moves on: the first 0041h gives 292Ah,
    // the second 3C38h.
    TCRCipher c;
    QList<quint16> got;
    for (quint16 u : {0x0041, 0x0041, 0x000D, 0x000A, 0x0000, 0xFFFF})
        got << c.Scramble(u);
    QCOMPARE(got, (QList<quint16>{0x292A, 0x3C38, 0xD55D, 0x1418, 0xF34B, 0x9400}));
}

void tst_CRFileStream::cipherIsBijectionAndSeekable() {
    // Every state of the first units maps the 65536 units onto themselves.
    for (qint64 index : {0, 1, 2, 1000, 65537}) {
        // Marks each output already met. With 65536 inputs and no output met twice, every output
        // occurs exactly once, so deciphering has one answer.
        QByteArray seen(65536, 0);
        for (int u = 0; u < 65536; ++u) {
            // Scramble moves the state on, so each unit needs a new cipher placed at the index
            // again.
            TCRCipher c;
            c.SeekToUnit(index);
            const quint16 s = c.Scramble(quint16(u));
            QVERIFY(!seen[s]);
            seen[s] = 1;
            // A second cipher at the same index must undo the first; using the first one again
            // would decipher with the next state.
            TCRCipher d;
            d.SeekToUnit(index);
            QCOMPARE(d.Descramble(s), quint16(u));
        }
    }
    // The state reached by running equals the one computed for the index.
    TCRCipher running;
    // Runs past 65536, so an index calculation that wraps at 16 bits would show: the last
    // comparison is at 69970.
    for (qint64 i = 0; i < 70000; ++i) {
        if (i % 6997 == 0) {
            TCRCipher sought;
            sought.SeekToUnit(i);
            // The comparison uses a copy, because Scramble on the running cipher would put it one
            // unit ahead of i.
            TCRCipher a = running;
            QCOMPARE(sought.Scramble(0x1234), a.Scramble(0x1234));
        }
        running.Scramble(0);
    }
}

void tst_CRFileStream::readLine_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    // Four lines, not five: the line end after the last line opens no further empty line.
    const QStringList abc{"Alpha=1", "", "B", "last"};
    QTest::newRow("8-bit CR LF") << QByteArray("Alpha=1\r\n\r\nB\r\nlast\r\n") << abc;
    QTest::newRow("8-bit CR") << QByteArray("Alpha=1\r\rB\rlast\r") << abc;
    QTest::newRow("utf-8 bom") << kBom8 + "Alpha=1\r\n\r\nB\r\nlast\r\n" << abc;
    QTest::newRow("utf-16 bom") << qvtest::Utf16Le("Alpha=1\r\n\r\nB\r\nlast\r\n") << abc;
    // Without a mark the encoding has to be recognised from the bytes themselves.
    QTest::newRow("utf-16 no bom") << qvtest::Utf16Le("Alpha=1\r\n\r\nB\r\nlast\r\n", false) << abc;
    QTest::newRow("last line without line end") << QByteArray("Alpha=1\r\n\r\nB\r\nlast") << abc;
    QTest::newRow("utf-16 last line without line end")
        << qvtest::Utf16Le("Alpha=1\r\n\r\nB\r\nlast") << abc;
    // LF alone ends no line; the line feeds stay in the text.
    QTest::newRow("LF only: one line") << QByteArray("a\nb\nc\n") << QStringList{"a\nb\nc\n"};
    QTest::newRow("utf-8 text") << QByteArray("\xC4\x8D=\xE2\x82\xAC\r\n")
                                << QStringList{QString::fromUtf8("\xC4\x8D=\xE2\x82\xAC")};
    // B0h followed by C is not valid UTF-8, so the bytes are read as cp1252, where B0h is the
    // degree sign. The literal is split because C would otherwise count as a further hex digit of
    // the escape.
    QTest::newRow("cp1252 text") << QByteArray("5\xB0"
                                               "C\r\n")
                                 << QStringList{QString::fromUtf8("5\xC2\xB0"
                                                                  "C")};
    // U+0D0A is stored as the bytes 0Ah 0Dh. A search by bytes would find a line end inside this
    // character, so the reader must compare whole units.
    QTest::newRow("utf-16 U+0D0A ends no line")
        << qvtest::Utf16Le(QString("x") + QChar(0x0D0A) + "y\r\nz")
        << QStringList{QString("x") + QChar(0x0D0A) + "y", "z"};
    QTest::newRow("empty") << QByteArray() << QStringList{};
    // The single byte left after the last whole unit is dropped, and the unfinished line "cd" is
    // still returned.
    QTest::newRow("utf-16 odd last byte")
        << qvtest::Utf16Le("ab\r\ncd") + 'x' << QStringList{"ab", "cd"};
}

void tst_CRFileStream::readLine() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QTemporaryDir dir;
    QCOMPARE(readFile(qvtest::WriteFile(dir, "f.txt", bytes)), lines);
}

void tst_CRFileStream::longLineInPieces() {
    QTemporaryDir dir;
    for (bool wide : {false, true}) {
        // Three lines come out as long as kMaxLineLength is below 70000 and at least half of it.
        // The rest of the long line comes as a line of its own, and its CR LF adds no empty one.
        const QString text = QString(70000, 'x') + "\r\nend\r\n";
        const QString path =
            qvtest::WriteFile(dir, "long.txt", wide ? qvtest::Utf16Le(text) : text.toLatin1());
        const QStringList lines = readFile(path);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0].size(), TCRFileStream::kMaxLineLength);
        QCOMPARE(lines[1].size(), 70000 - TCRFileStream::kMaxLineLength);
        QCOMPARE(lines[2], QString("end"));
    }
}

void tst_CRFileStream::positionAndSize() {
    TCRFileStream s;
    // A stream that was never opened answers 0 instead of raising an error; after CloseFile it
    // does so again.
    QCOMPARE(s.GetPosition(), 0);
    QCOMPARE(s.GetSize(), 0);
    QTemporaryDir dir;
    s.OpenRead(qvtest::WriteFile(dir, "p.txt", "ab\r\ncd\r\n"));
    QCOMPARE(s.GetSize(), 8);
    QString line;
    QVERIFY(s.ReadLine(line));
    // The position counts bytes and stands behind the whole line end: two letters plus CR LF make
    // 4.
    QCOMPARE(s.GetPosition(), 4);
    s.SetPosition(0);
    QVERIFY(s.ReadLine(line));
    QCOMPARE(line, QString("ab"));
    s.CloseFile();
    QCOMPARE(s.GetPosition(), 0);
    QVERIFY(!s.ReadLine(line));
}

// A path that cannot be opened raises an error in all three calls; ScrambleFile does not report it
// through its result value.
void tst_CRFileStream::openMissingThrows() {
    TCRFileStream s;
    QVERIFY_THROWS_EXCEPTION(EQvError, s.OpenRead("/nonexistent/folder/x.idf"));
    QVERIFY_THROWS_EXCEPTION(EQvError, s.OpenReadWrite("/nonexistent/folder/x.idf"));
    QVERIFY_THROWS_EXCEPTION(EQvError, TCRFileStream::ScrambleFile("/nonexistent/folder/x.idf"));
}

void tst_CRFileStream::scrambleThenRead_data() {
    QTest::addColumn<QString>("lineEnd");
    QTest::newRow("CR LF") << "\r\n";
    QTest::newRow("LF") << "\n";
}

// The lines come back after enciphering, with the marker after the check
// line's paragraph; the source's line ends become CR LF.
void tst_CRFileStream::scrambleThenRead() {
    QFETCH(QString, lineEnd);
    const QStringList plain{"; comment",
                            "crc=$12345678",
                            "Version=3",
                            "",
                            QString::fromUtf8("Text=\xC4\x8D\xE2\x82\xAC"),
                            "",
                            QString(3000, 'w'),
                            "Last=1"};
    QTemporaryDir dir;
    const QString path = qvtest::WriteFile(dir, "s.idf", kBom8 + plain.join(lineEnd).toUtf8());
    QString report;
    QCOMPARE(TCRFileStream::ScrambleFile(path, &report), TScrambleResult::Enciphered);
    QVERIFY(report.isEmpty());
    const QByteArray bytes = qvtest::ReadBytes(path);
    // Nothing of the enciphered part is readable as plain text.
    QVERIFY(!bytes.contains(qvtest::Utf16Le("Text=", false)));
    // The run of 3000 equal letters would show a cipher that leaves repeated text as it is.
    QVERIFY(!bytes.contains(qvtest::Utf16Le("www", false)));
    QStringList expected = plain;
    // Index 4 is the place right after the first blank line. The later blank line gets no marker,
    // and the marker itself is read back as an ordinary line.
    expected.insert(4, "QVENCSIG");
    QCOMPARE(readFile(path), expected);
}

// The whole enciphered form of a small file: the cipher, the encoding and the
// place of the marker line, pinned.
void tst_CRFileStream::scrambleGoldenBytes() {
    QByteArray out;
    QCOMPARE(TCRFileStream::ScrambleBytes(kBom8 + "CRC=$0\r\n\r\nA=1\r\n", out),
             TScrambleResult::Enciphered);
    // Everything up to and including the marker line stays plain, but is rewritten as UTF-16 with
    // its mark.
    const QByteArray plainPart = qvtest::Utf16Le("CRC=$0\r\n\r\nQVENCSIG\r\n");
    QVERIFY(out.startsWith(plainPart));
    // Five units, low byte first, for "A=1" and CR LF. The first is 292Ah, the value cipherGolden
    // has for A at index 0, so the cipher starts counting behind the marker line.
    QCOMPARE(out.mid(plainPart.size()).toHex(' '), QByteArray("2a 29 b8 37 dd db b8 13 0b f4"));
}

void tst_CRFileStream::scrambleLeavesFileUnchanged_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("report");
    QTest::newRow("no utf-8 bom") << QByteArray("CRC=$0\r\n\r\nA=1\r\n")
                                  << int(TScrambleResult::NotUtf8WithBom)
                                  << "UNT8 SIG must be included into ";
    QTest::newRow("utf-16") << qvtest::Utf16Le("CRC=$0\r\n\r\nA=1\r\n")
                            << int(TScrambleResult::NotUtf8WithBom)
                            << "UNT8 SIG must be included into ";
    // The marker is recognised in any case and with a trailing blank.
    QTest::newRow("marker already there") << kBom8 + "CRC=$0\r\n\r\nqvEncSig \r\nA=1\r\n"
                                          << int(TScrambleResult::AlreadyEnciphered) << "";
    QTest::newRow("no check line") << kBom8 + "A=1\r\n\r\nB=2\r\n"
                                   << int(TScrambleResult::NoCheckLineParagraph) << "";
    QByteArray late = kBom8 + "CRC=$0\r\n";
    for (int i = 0; i < 21; ++i)
        late += "Line=" + QByteArray::number(i) + "\r\n";
    late += "\r\nA=1\r\n";
    QTest::newRow("short line after line 22")
        << late << int(TScrambleResult::NoCheckLineParagraph) << "";
}

void tst_CRFileStream::scrambleLeavesFileUnchanged() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, result);
    QFETCH(QString, report);
    QTemporaryDir dir;
    const QString path = qvtest::WriteFile(dir, "u.idf", bytes);
    QString got;
    QCOMPARE(int(TCRFileStream::ScrambleFile(path, &got)), result);
    // The message ends with the path, which is known only at run time, so the rows hold just its
    // beginning. The other refusals leave the report empty.
    QCOMPARE(got, report.isEmpty() ? QString() : report + path);
    QCOMPARE(qvtest::ReadBytes(path), bytes);
}

void tst_CRFileStream::scrambleTwiceChangesOnce() {
    QTemporaryDir dir;
    const QString path = qvtest::WriteFile(dir, "t.idf", kBom8 + "CRC=$0\r\n\r\nA=1\r\n");
    QCOMPARE(TCRFileStream::ScrambleFile(path), TScrambleResult::Enciphered);
    const QByteArray once = qvtest::ReadBytes(path);
    QString report;
    // The first run turned the file into UTF-16 and added the marker. Either is a ground for
    // refusal, and the test leaves open which one is reported.
    QVERIFY(TCRFileStream::ScrambleFile(path, &report) != TScrambleResult::Enciphered);
    QCOMPARE(qvtest::ReadBytes(path), once);
}

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_CRFileStream)
#include "tst_CRFileStream.moc"
