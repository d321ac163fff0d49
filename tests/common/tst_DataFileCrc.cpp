/*
 * Tests the "CRC=$" check line of a data file: how it is stamped, how it is checked, and what
 * result and report the caller gets. The file tests put a small file or a fixture copy into their
 * own temporary folder, run CheckIdfCrc or CheckIdfCrc16 on its path, and compare the return
 * value, the report and often the raw bytes on disk. The second argument of CheckIdfCrc picks the
 * mode: true stamps the file, false checks the line it already has. The last test goes through the
 * qv-stamp program instead and judges it by exit code and file content.
 */
#include "common/DataFileCrc.h"
#include "common/DataFileKeys.h"
#include "common/IniLikeFileEngine.h"
#include "common/MLConst.h"
#include "common/QvError.h"
#include "support/QvTest.h"

#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

const QByteArray kBom8 = "\xEF\xBB\xBF";

// The tests patch this copy, so the fixture keeps its valid stamp and rows that use the same
// fixture cannot affect each other.
QString copyFixture(const QTemporaryDir& dir, const QString& name) {
    return qvtest::WriteFile(dir, name, qvtest::ReadBytes(qvtest::Fixture("datafiles/" + name)));
}

// The file with the byte at `offset` replaced.
void patchByte(const QString& path, qsizetype offset, char byte) {
    // The offset counts raw bytes from the start of the file, a byte-order mark included. The file
    // is written back whole at the same length, so later offsets stay valid. A failing QVERIFY
    // ends only this helper: the calling test is marked as failed but runs on.
    QByteArray bytes = qvtest::ReadBytes(path);
    QVERIFY(offset < bytes.size());
    bytes[offset] = byte;
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Reports are compared letter by letter, so this wording must equal the library's exactly. The
// line comes first in the report of a file that does not start with the UTF-8 mark, UTF-16 files
// included.
QString notUtf8Report(const QString& path) {
    return "UNT8 SIG must be included into " + path;
}

QString notFoundReport(const QString& path) {
    return "CRC section not found, first insert manualy \"CRC=$00000000\" into IDF file " + path;
}

} // namespace

class tst_DataFileCrc : public QObject {
    Q_OBJECT
private slots:
    void crc16Golden();
    void stampGolden_data();
    void stampGolden();
    void stampedFixture_data();
    void stampedFixture();
    void letterCaseOfCheckLine();
    void digitsDoNotCount();
    void checkLineTooLate();
    void sevenDigitsAreNoLine();
    void trailingBytes_data();
    void trailingBytes();
    void fallbackToCrc16_data();
    void fallbackToCrc16();
    void writeWithoutCheckLine_data();
    void writeWithoutCheckLine();
    void writeEnciphers();
    void writeEightBitFile();
    void missingFileThrows();
    void stampTool();
};

// The 16-bit checksum and its constants: these values must never change.
// (They follow from the formula and constants in DataFileKeys.h.)
void tst_DataFileCrc::crc16Golden() {
    QCOMPARE(Crc16Buffer("123456789", DataFileKeys::kCrc16SeedIdf), quint16(0x788F));
    QCOMPARE(Crc16Buffer("123456789", DataFileKeys::kCrc16SeedLng), quint16(0x555B));
    // Forty bytes run past positions 16 and 32, so this value also pins what happens when the
    // position wraps.
    QByteArray all;
    for (int i = 0; i < 40; ++i)
        all.append(char(i));
    QCOMPARE(Crc16Buffer(all, DataFileKeys::kCrc16SeedIdf), quint16(0x7D21));
    // With no bytes to add, the seed itself is the result.
    QCOMPARE(Crc16Buffer({}, 0x1234), quint16(0x1234));
    // The position counts modulo 16.
    quint16 a = 0, b = 0;
    // 19 is 16 + 3, so both steps must turn the same start value into the same sum.
    Crc16Step(0x5A, a, 3);
    Crc16Step(0x5A, b, 19);
    QCOMPARE(a, b);
}

// Stamping writes exactly these bytes: the 32-bit sum and its constants, pinned.
void tst_DataFileCrc::stampGolden_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("stamped");
    QTest::addColumn<QString>("report");
    // The check line is the second line here, so it need not open the file. Only its eight digits
    // change, and without a UTF-8 mark the text stays plain.
    QTest::newRow("8-bit") << QByteArray("Id=1\r\nCRC=$00000000\r\n\r\nA=1\r\n")
                           << QByteArray("Id=1\r\nCRC=$3BC32698\r\n\r\nA=1\r\n") << " (utf8)";
    // A lower-case line is found too, but is written back as "CRC=$" with upper-case digits. The
    // success line of this row has no " (utf8)" at its end.
    QTest::newRow("utf-16") << qvtest::Utf16Le("Id=1\r\ncrc=$ffffffff\r\n\r\nA=1\r\n")
                            << qvtest::Utf16Le("Id=1\r\nCRC=$6E607A3B\r\n\r\nA=1\r\n") << "";
}

// Stamps the file, compares report and bytes with the pinned ones, then checks the result again in
// read mode, so that both modes must agree on the sum.
void tst_DataFileCrc::stampGolden() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, stamped);
    QFETCH(QString, report);
    QTemporaryDir dir;
    const QString path = qvtest::WriteFile(dir, "g.idf", bytes);
    QString got;
    QVERIFY(CheckIdfCrc(path, true, &got));
    QCOMPARE(got, notUtf8Report(path) + "\nIDF " + path + " validated successfully" + report);
    QCOMPARE(qvtest::ReadBytes(path), stamped);
    QVERIFY(CheckIdfCrc(path, false));
}

// Fixtures stamped with qv-stamp (plain 8-bit, and enciphered UTF-16): valid,
// and invalid after one changed digit.
void tst_DataFileCrc::stampedFixture_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("digitOffset");
    QTest::addColumn<char>("digit");
    // "CRC=$" takes bytes 0 to 4, so the eight digits lie at bytes 5 to 12.
    QTest::newRow("8-bit first digit") << "Stamped.idf" << 5 << '0';
    QTest::newRow("8-bit last digit") << "Stamped.idf" << 12 << 'A';
    // Two bytes of byte-order mark come first, then two bytes per character. The first digit is
    // character 5, at 2 + 10 = 12; the last is character 12, at 2 + 24 = 26. The low byte comes
    // first, so patching that one byte changes the digit.
    QTest::newRow("enciphered first digit") << "Enciphered.idf" << 2 + 10 << '1';
    QTest::newRow("enciphered last digit") << "Enciphered.idf" << 2 + 24 << '0';
}

void tst_DataFileCrc::stampedFixture() {
    QFETCH(QString, name);
    QFETCH(int, digitOffset);
    QFETCH(char, digit);
    QTemporaryDir dir;
    const QString path = copyFixture(dir, name);
    QVERIFY(CheckIdfCrc(path, false));
    // If the fixture is stamped anew and already has this digit, the patch would change nothing.
    // This check then fails here and shows that the row needs another digit.
    QVERIFY(qvtest::ReadBytes(path)[digitOffset] != digit);
    patchByte(path, digitOffset, digit);
    QVERIFY(!CheckIdfCrc(path, false));
}

void tst_DataFileCrc::letterCaseOfCheckLine() {
    // The check line starts the file, so its letters lie in no summed word.
    QTemporaryDir dir;
    const QString path = copyFixture(dir, "Stamped.idf");
    const QByteArray digits = qvtest::ReadBytes(path).mid(5, 8);
    patchByte(path, 0, 'c');
    patchByte(path, 2, 'c');
    if (digits.contains('C')) // a hex letter among the digits
        patchByte(path, 5 + digits.indexOf('C'), 'c');
    QVERIFY(CheckIdfCrc(path, false));
}

// Two files that differ only in their old digits must get the same stamp. Otherwise a second
// stamping would give a new value each time.
void tst_DataFileCrc::digitsDoNotCount() {
    QTemporaryDir dir;
    const QByteArray body = "\r\n\r\n[General]\r\nModel=X\r\n";
    const QString a = qvtest::WriteFile(dir, "a.idf", "CRC=$00000000" + body);
    const QString b = qvtest::WriteFile(dir, "b.idf", "CRC=$9ABCDEF1" + body);
    QVERIFY(CheckIdfCrc(a, true));
    QVERIFY(CheckIdfCrc(b, true));
    QCOMPARE(qvtest::ReadBytes(a), qvtest::ReadBytes(b));
}

void tst_DataFileCrc::checkLineTooLate() {
    QTemporaryDir dir;
    QByteArray bytes;
    // 3276 lines of 10 bytes make 32760; the 8 bytes added below fill the block of 32768 exactly.
    while (bytes.size() < 32760)
        bytes += "Filler=1\r\n";
    bytes += "Fill12\r\n"; // the check line starts at byte 32768
    QCOMPARE(bytes.size(), 32768);
    bytes += "CRC=$00000000\r\n\r\n";
    const QString path = qvtest::WriteFile(dir, "late.idf", bytes);
    QString report;
    QVERIFY(!CheckIdfCrc(path, true, &report));
    QCOMPARE(report, notUtf8Report(path) + "\n" + notFoundReport(path));
    QCOMPARE(qvtest::ReadBytes(path), bytes);
    // Found when it ends within the first block.
    const QString early = qvtest::WriteFile(dir, "early.idf", bytes.mid(14));
    QVERIFY(CheckIdfCrc(early, true));
    QVERIFY(CheckIdfCrc(early, false));
    // One byte further on, the last digit is byte 32767 and the carriage return falls outside the
    // block. That is enough for the line not to be found.
    const QString tooLate = qvtest::WriteFile(dir, "late2.idf", bytes.mid(13));
    QVERIFY(!CheckIdfCrc(tooLate, true));
}

// A check line needs all eight digits. With seven, stamping fails and must not pad or rewrite the
// line.
void tst_DataFileCrc::sevenDigitsAreNoLine() {
    QTemporaryDir dir;
    const QByteArray bytes = "CRC=$1234567\r\n\r\nA=1\r\n";
    const QString path = qvtest::WriteFile(dir, "seven.idf", bytes);
    QVERIFY(!CheckIdfCrc(path, true));
    QCOMPARE(qvtest::ReadBytes(path), bytes);
}

void tst_DataFileCrc::trailingBytes_data() {
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<bool>("valid");
    // The sum takes whole words of four bytes. After a body of 24 bytes, one to three more bytes
    // fill no word and go unnoticed, while a fourth completes one and breaks the stamp.
    QTest::newRow("1 byte") << QByteArray("x") << true;
    QTest::newRow("2 bytes") << QByteArray("xy") << true;
    QTest::newRow("3 bytes") << QByteArray("xyz") << true;
    QTest::newRow("4 bytes") << QByteArray("wxyz") << false;
}

void tst_DataFileCrc::trailingBytes() {
    QFETCH(QByteArray, tail);
    QFETCH(bool, valid);
    QTemporaryDir dir;
    const QByteArray body = "CRC=$00000000\r\n\r\nA=123\r\n"; // 24 bytes
    QCOMPARE(body.size() % 4, 0);
    const QString path = qvtest::WriteFile(dir, "t.idf", body);
    QVERIFY(CheckIdfCrc(path, true));
    qvtest::WriteFile(dir, "t.idf", qvtest::ReadBytes(path) + tail);
    QCOMPARE(CheckIdfCrc(path, false), valid);
}

// A file without a valid 32-bit line is valid with a valid 16-bit line. Its
// value is the checksum of the bytes before the line, followed by those after
// the first block.
void tst_DataFileCrc::fallbackToCrc16_data() {
    QTest::addColumn<int>("afterBlock");
    QTest::newRow("one block") << 0;
    QTest::newRow("two blocks") << 5000;
}

void tst_DataFileCrc::fallbackToCrc16() {
    QFETCH(int, afterBlock);
    const QByteArray head = "; generated\r\n";
    QByteArray rest = "\r\n\r\n[General]\r\n";
    // 13 bytes of head and 9 of check line leave 32746 for the rest of the first block, so the
    // file is 32768 bytes long plus afterBlock.
    while (rest.size() < 32768 - head.size() - 9 + afterBlock)
        rest += "Line=abc\r\n";
    rest.truncate(32768 - head.size() - 9 + afterBlock);
    QByteArray bytes = head + "CRC=$0000" + rest;
    // The bytes between the check line and the end of the first block are not part of the sum. The
    // zeros still standing in the line therefore do not matter, and the value can be filled in
    // afterwards.
    const quint16 value = Crc16Buffer(head + bytes.mid(32768), DataFileKeys::kCrc16SeedIdf);
    bytes.replace(head.size() + 5, 4, QByteArray::number(value, 16).rightJustified(4, '0'));
    QTemporaryDir dir;
    const QString path = qvtest::WriteFile(dir, "f16.idf", bytes);
    QVERIFY(CheckIdfCrc16(path));
    QVERIFY(CheckIdfCrc(path, false));
    // Any changed byte before the line or after the first block is noticed.
    patchByte(path, 2, 'G');
    QVERIFY(!CheckIdfCrc(path, false));
    // The first byte is put back, so that the next failure can come only from the change near the
    // end of the file.
    patchByte(path, 2, 'g');
    if (afterBlock > 0) {
        patchByte(path, bytes.size() - 3, '#');
        QVERIFY(!CheckIdfCrc16(path));
    }
}

// Writing needs a 32-bit check line; without one the file stays as it was,
// not even enciphered.
void tst_DataFileCrc::writeWithoutCheckLine_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8Bom");
    QTest::newRow("8-bit") << QByteArray("A=1\r\n\r\nB=2\r\n") << false;
    // A 16-bit line is good enough for checking but not for writing. The UTF-8 mark removes the
    // first report line, and the file must still not be enciphered.
    QTest::newRow("utf-8 with 16-bit line") << kBom8 + "CRC=$ABCD\r\n\r\nA=1\r\n" << true;
}

void tst_DataFileCrc::writeWithoutCheckLine() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, utf8Bom);
    QTemporaryDir dir;
    const QString path = qvtest::WriteFile(dir, "n.idf", bytes);
    QString report;
    QVERIFY(!CheckIdfCrc(path, true, &report));
    QCOMPARE(report, (utf8Bom ? QString() : notUtf8Report(path) + "\n") + notFoundReport(path));
    QCOMPARE(qvtest::ReadBytes(path), bytes);
}

// A UTF-8 file with byte-order mark is enciphered and stamped; its entries
// read back through the engine.
void tst_DataFileCrc::writeEnciphers() {
    QTemporaryDir dir;
    const QString path = qvtest::WriteFile(
        dir, "e.idf", kBom8 + "CRC=$00000000\r\n\r\n[Param]\r\nId=A01\r\nMax=50\r\n");
    QString report;
    QVERIFY(CheckIdfCrc(path, true, &report));
    QCOMPARE(report, "IDF " + path + " validated successfully");
    QVERIFY(qvtest::ReadBytes(path).startsWith("\xFF\xFE"));
    QVERIFY(CheckIdfCrc(path, false));
    TIniLikeFileEngine e;
    QVERIFY(e.LoadFromFile(path));
    QStringList lines;
    QString line;
    while (e.ReadLine(line))
        lines << line;
    QVERIFY(e.Enciphered);
    // The check line is left out because its digits are a computed sum. The signature line that
    // enciphering adds follows it, and the blank line of the source does not come back.
    QCOMPARE(lines.mid(1), (QStringList{"QVENCSIG", "[Param]", "Id=A01", "Max=50"}));
    // Stamped again: only the check line could change, and it does not.
    const QByteArray once = qvtest::ReadBytes(path);
    QVERIFY(CheckIdfCrc(path, true));
    QCOMPARE(qvtest::ReadBytes(path), once);
}

// An 8-bit file without byte-order mark is stamped but not enciphered, and
// writing reports success even when its old line did not match.
void tst_DataFileCrc::writeEightBitFile() {
    QTemporaryDir dir;
    const QString path = qvtest::WriteFile(dir, "p.idf", "CRC=$12345678\r\n\r\nA=1\r\n");
    QVERIFY(!CheckIdfCrc(path, false));
    QString report;
    QVERIFY(CheckIdfCrc(path, true, &report));
    QCOMPARE(report, notUtf8Report(path) + "\nIDF " + path + " validated successfully (utf8)");
    QVERIFY(CheckIdfCrc(path, false));
    QVERIFY(qvtest::ReadBytes(path).endsWith("\r\n\r\nA=1\r\n"));
    // The success line is the message table's, so a language file words it.
    const QString english = GetMLText(mlInvValidationSuccess);
    // The message table is shared by the whole program. The old text is put back before the report
    // is compared, because a failing QCOMPARE leaves the function at once.
    SetMLText(mlInvValidationSuccess, QStringLiteral("IDF %s erfolgreich geprüft"));
    report.clear();
    QVERIFY(CheckIdfCrc(path, true, &report));
    SetMLText(mlInvValidationSuccess, english);
    QCOMPARE(report, notUtf8Report(path) + "\nIDF " + path + QStringLiteral(" erfolgreich geprüft (utf8)"));
}

// A file that cannot be opened is an error in both modes, not a false result, so callers can tell
// it from a wrong sum.
void tst_DataFileCrc::missingFileThrows() {
    QVERIFY_THROWS_EXCEPTION(EQvError, CheckIdfCrc("/nonexistent/x.idf", false));
    QVERIFY_THROWS_EXCEPTION(EQvError, CheckIdfCrc("/nonexistent/x.idf", true));
    QVERIFY_THROWS_EXCEPTION(EQvError, CheckIdfCrc16("/nonexistent/x.idf"));
}

void tst_DataFileCrc::stampTool() {
    QTemporaryDir dir;
    const QString plain = qvtest::WriteFile(dir, "a.idf", kBom8 + "CRC=$00000000\r\n\r\nA=1\r\n");
    const QString other = qvtest::WriteFile(dir, "b.idf", kBom8 + "CRC=$00000000\r\n\r\nA=1\r\n");
    // Returns the exit code, or -1 if the tool does not start, crashes or takes over 30 seconds.
    // As -1 is neither 0 nor 1, a crash cannot pass for an expected failure.
    auto run = [](const QStringList& args) {
        QProcess p;
        p.start(qvtest::ToolPath("qv-stamp"), args);
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
            return -1;
        return p.exitCode();
    };
    QCOMPARE(run({"--check", plain}), 1);
    QCOMPARE(run({plain}), 0);
    QVERIFY(qvtest::ReadBytes(plain).startsWith(kBom8 + "CRC=$")); // not enciphered
    QCOMPARE(run({"--scramble", other}), 0);
    QVERIFY(qvtest::ReadBytes(other).startsWith("\xFF\xFE"));
    QCOMPARE(run({"--check", plain, other}), 0);
    // Three bytes of mark and five of "CRC=$" put the first digit at 8, so 9 is the second. The
    // new digit is chosen to differ from the present one, and one bad file among two must fail the
    // whole run.
    patchByte(plain, 3 + 6, '9' == qvtest::ReadBytes(plain)[3 + 6] ? '8' : '9');
    QCOMPARE(run({"--check", plain, other}), 1);
    QCOMPARE(run({"--check", dir.filePath("missing.idf")}), 1);
    // The two options exclude each other, and a run without files is an error as well.
    QCOMPARE(run({"--check", "--scramble", plain}), 1);
    QCOMPARE(run({}), 1);
}

QTEST_GUILESS_MAIN(tst_DataFileCrc)
#include "tst_DataFileCrc.moc"
