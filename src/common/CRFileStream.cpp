/*
 * Reads a text file line by line, detecting its encoding on the way, and deciphers the part that
 * follows a marker line. ReadLine collects what readChar delivers from a buffer that ensure keeps
 * filled, and switches to TCRCipher after the marker. The cipher state depends on the unit's index
 * alone, which lets SetPosition jump inside the enciphered part. ScrambleBytes produces the
 * matching layout, and ScrambleFile applies it to a file. Reader and writer must agree on the
 * marker, the byte order and the first enciphered unit.
 */
#include "common/CRFileStream.h"

#include "common/Common.h"
#include "common/CommonUtils.h"
#include "common/DataFileKeys.h"
#include "common/QvError.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>

namespace {

constexpr qsizetype kBlockSize = 32768;
// The check line, the short line after it and an existing marker are all looked for within this
// many lines from the top.
constexpr int kMarkerSearchLines = 22;
constexpr char16_t kCR = 0x0D;
constexpr char16_t kLF = 0x0A;

// The cast drops what the shift pushes above 16 bits: 0x8001 rotated by 1 gives 0x0003. rotr16
// undoes it for the same count.
quint16 rotl16(quint16 v, unsigned r) {
    return quint16((v << r) | (v >> (16 - r)));
}
quint16 rotr16(quint16 v, unsigned r) {
    return quint16((v >> r) | (v << (16 - r)));
}

// Trims every character up to U+0020 from both ends.
QStringView trimControl(QStringView s) {
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 0x20)
        ++b;
    while (e > b && s[e - 1].unicode() <= 0x20)
        --e;
    return s.sliced(b, e - b);
}

// The whole line has to be the marker, apart from case and surrounding blanks or control
// characters; a line that merely contains it does not count.
bool isMarkerLine(QStringView line) {
    return trimControl(line).compare(u"qvencsig", Qt::CaseInsensitive) == 0;
}

QString decodeEightBit(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end an error too. Bytes C3 A9 decode as UTF-8,
    // while a lone E9 is an error and sends the whole piece through Windows-1252.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return DecodeWindows1252(bytes);
    return text;
}

// Splits a text into lines at CR LF, LF or CR; a line end at the very end
// adds no empty line.
QStringList splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c != kCR && c != kLF)
            continue;
        // Empty lines inside the text are kept: "a", CR LF, LF, "b" gives "a", "" and "b".
        lines.append(text.mid(start, i - start));
        if (c == kCR && i + 1 < n && text[i + 1].unicode() == kLF)
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

} // namespace

// ---- TCRCipher ----

void TCRCipher::Reset() {
    m_a = DataFileKeys::kCipherA0;
    m_b = DataFileKeys::kCipherB0;
}

void TCRCipher::SeekToUnit(qint64 index) {
    // a(n) = A0 + n*S; b(n) = B0 + n*A0 + S*n*(n-1)/2, all modulo 2^16.
    const quint64 n = quint64(index < 0 ? 0 : index);
    // The even one of n and n-1 is halved before the reduction to 16 bits, since halving
    // afterwards would lose a bit. For n = 3 this is 3 * 1 = 3, for n = 4 it is 2 * 3 = 6.
    const quint64 half = (n % 2 == 0) ? ((n / 2) & 0xFFFF) * ((n - 1) & 0xFFFF)
                                      : (n & 0xFFFF) * (((n - 1) / 2) & 0xFFFF);
    m_a = quint16(DataFileKeys::kCipherA0 + (n & 0xFFFF) * DataFileKeys::kCipherStepA);
    m_b = quint16(DataFileKeys::kCipherB0 + (n & 0xFFFF) * DataFileKeys::kCipherA0 +
                  (half & 0xFFFF) * DataFileKeys::kCipherStepA);
}

// m_b must take the old m_a before m_a moves on; the closed formula in SeekToUnit relies on this
// order.
void TCRCipher::advance() {
    m_b = quint16(m_b + m_a);
    m_a = quint16(m_a + DataFileKeys::kCipherStepA);
}

// Exclusive-or with m_a, rotate, add m_b. Descramble undoes these steps in reverse order, and both
// advance once per unit whatever the data is, so the two sides stay in step.
quint16 TCRCipher::Scramble(quint16 plain) {
    const quint16 c = quint16(rotl16(quint16(plain ^ m_a), DataFileKeys::kCipherRotate) + m_b);
    advance();
    return c;
}

quint16 TCRCipher::Descramble(quint16 cipher) {
    const quint16 p = quint16(rotr16(quint16(cipher - m_b), DataFileKeys::kCipherRotate) ^ m_a);
    advance();
    return p;
}

// ---- TCRFileStream ----

TCRFileStream::TCRFileStream() = default;
TCRFileStream::~TCRFileStream() = default;

bool TCRFileStream::OpenRead(const QString& fileName) {
    return open(fileName, false);
}
bool TCRFileStream::OpenReadWrite(const QString& fileName) {
    return open(fileName, true);
}

bool TCRFileStream::open(const QString& fileName, bool write) {
    CloseFile();
    ResetState();
    // The file is kept in a local until it is open, so a failure throws and leaves the stream
    // closed. The method returns true or throws.
    auto file = std::make_unique<QFile>(fileName);
    // Unbuffered: the reader keeps its own buffer.
    if (!file->open((write ? QIODevice::ReadWrite : QIODevice::ReadOnly) | QIODevice::Unbuffered))
        throw EQvError(QStringLiteral("Cannot open file: %1").arg(file->errorString()), fileName);
    m_file = std::move(file);
    return true;
}

void TCRFileStream::CloseFile() {
    m_file.reset();
    m_buf.clear();
    m_bufPos = 0;
    m_bufFilePos = 0;
}

// The place of the next unread byte, which lies before the QFile's own position while the buffer
// holds unread data.
qint64 TCRFileStream::GetPosition() const {
    return m_file ? m_bufFilePos + m_bufPos : 0;
}

qint64 TCRFileStream::GetSize() const {
    return m_file ? m_file->size() : 0;
}

void TCRFileStream::ResetState() {
    m_buf.clear();
    m_bufPos = 0;
    m_bufFilePos = m_file ? m_file->pos() : 0;
    m_eof = false;
    m_wide = false;
    m_enciphered = false;
    m_encStart = 0;
    m_cipher.Reset();
    m_pendingBytes.clear();
}

// Negative positions become 0. The buffer is dropped and the end-of-file mark cleared, so reading
// can resume after the end was reached.
void TCRFileStream::SetPosition(qint64 position) {
    if (!m_file)
        return;
    position = qMax<qint64>(0, position);
    m_file->seek(position);
    m_buf.resize(0); // keeps its storage
    m_bufPos = 0;
    m_bufFilePos = position;
    m_eof = false;
    // Each enciphered unit takes two bytes: with the part starting at 100, position 106 means unit
    // 3. A position before the part turns deciphering off, and ReadLine turns it on again on
    // meeting the marker line.
    if (m_enciphered) {
        if (position >= m_encStart)
            m_cipher.SeekToUnit((position - m_encStart) / 2);
        else
            m_enciphered = false;
    }
}

// Enters the enciphered part without reading the marker line. Both fields must be set before
// SetPosition, which uses them to place the cipher at unit 0.
void TCRFileStream::SkipToEncipheredPart(qint64 offset) {
    m_enciphered = true;
    m_encStart = offset;
    SetPosition(offset);
}

// Makes `count` bytes available after the read position unless the file ends first.
bool TCRFileStream::ensure(qsizetype count) {
    // Loops because one refill may bring fewer bytes than asked for. False means that the file
    // ended first; what remains can still be read.
    while (m_buf.size() - m_bufPos < count && !m_eof)
        if (!RefillReadBuffer(*m_file, m_buf, m_bufPos, m_bufFilePos, kBlockSize))
            m_eof = true;
    return m_buf.size() - m_bufPos >= count;
}

// The next character: an 8-bit byte (isByte) or a 16-bit unit.
bool TCRFileStream::readChar(char16_t& ch, bool& isByte) {
    for (;;) {
        if (m_wide || m_enciphered) {
            if (!ensure(2)) {
                m_bufPos = m_buf.size(); // a lone last byte is no character
                return false;
            }
            const auto* p = reinterpret_cast<const uchar*>(m_buf.constData() + m_bufPos);
            // Low byte first: 41 00 gives 0x0041. Deciphering works on the assembled unit, not on
            // single bytes.
            quint16 u = quint16(p[0] | (p[1] << 8));
            m_bufPos += 2;
            if (m_enciphered)
                u = m_cipher.Descramble(u);
            ch = u;
            isByte = false;
            return true;
        }
        // Three bytes are needed to recognise the UTF-8 mark. The result is ignored because one or
        // two last bytes are still valid characters.
        ensure(3);
        const qsizetype avail = m_buf.size() - m_bufPos;
        if (avail < 1)
            return false;
        const auto* p = reinterpret_cast<const uchar*>(m_buf.constData() + m_bufPos);
        const bool atStart = m_bufFilePos + m_bufPos == 0;
        if (avail >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
            // A byte-order mark; at the start it says the text is UTF-16.
            m_bufPos += 2;
            if (atStart)
                m_wide = true;
            continue;
        }
        if (atStart && avail >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
            m_bufPos += 3;
            continue;
        }
        if (avail >= 2 && p[1] == 0) {
            // A character followed by a zero byte: UTF-16 from here on.
            m_wide = true;
            m_bufPos += 2;
            ch = p[0];
            isByte = false;
            return true;
        }
        ch = p[0];
        ++m_bufPos;
        isByte = true;
        return true;
    }
}

// Bytes are gathered and decoded together, since one UTF-8 character can span several of them. A
// wide character flushes them first to keep the text in order.
void TCRFileStream::flushBytes(QString& line) {
    if (m_pendingBytes.isEmpty())
        return;
    line.append(decodeEightBit(m_pendingBytes));
    m_pendingBytes.clear();
}

// Returns false only when there is no file or nothing was left to read; a last line without a line
// end is still delivered. CR ends a line, while an LF that does not follow a CR stays in the text.
bool TCRFileStream::ReadLine(QString& line) {
    line.clear();
    m_pendingBytes.clear();
    if (!m_file)
        return false;
    bool any = false;
    int count = 0;
    for (;;) {
        char16_t ch = 0;
        bool isByte = false;
        if (!readChar(ch, isByte)) {
            flushBytes(line);
            return any;
        }
        any = true;
        if (ch == kCR) {
            // Skip an LF that follows, read in the mode of the line it ends.
            ensure(4);
            // Looking ahead can advance the cipher and switch to wide mode, so these are saved
            // along with the position. If the next character is not an LF, all three are put back
            // and it starts the next line.
            const qint64 savedPos = GetPosition();
            const TCRCipher savedCipher = m_cipher;
            const bool savedWide = m_wide;
            char16_t next = 0;
            bool nextIsByte = false;
            if (readChar(next, nextIsByte) && next != kLF) {
                m_cipher = savedCipher;
                m_wide = savedWide;
                if (savedPos >= m_bufFilePos && savedPos <= m_bufFilePos + m_buf.size())
                    m_bufPos = savedPos - m_bufFilePos;
                else
                    SetPosition(savedPos);
            }
            flushBytes(line);
            // Tested after the LF has been skipped, so the enciphered part begins right behind the
            // marker's complete line end, as ScrambleBytes writes it.
            if (!m_enciphered && isMarkerLine(line)) {
                m_enciphered = true;
                m_encStart = GetPosition();
                m_cipher.Reset();
            }
            return true;
        }
        if (isByte) {
            m_pendingBytes.append(char(ch));
        } else {
            flushBytes(line);
            line.append(QChar(ch));
        }
        // A longer line is delivered in pieces; the next call continues where this one stopped.
        if (++count >= kMaxLineLength) {
            flushBytes(line);
            return true;
        }
    }
}

TScrambleResult TCRFileStream::ScrambleBytes(const QByteArray& in, QByteArray& out) {
    out.clear();
    if (in.size() >= 2 && !(uchar(in[0]) == 0xEF && uchar(in[1]) == 0xBB))
        return TScrambleResult::NotUtf8WithBom;
    QStringList lines = splitLines(DecodeTextBytes(in));
    const int searched = qMin<int>(kMarkerSearchLines, lines.size());
    for (int i = 0; i < searched; ++i)
        if (isMarkerLine(lines[i]))
            return TScrambleResult::AlreadyEnciphered;
    int crcLine = -1;
    for (int i = 0; i < searched && crcLine < 0; ++i)
        if (lines[i].left(5).compare(u"crc=$", Qt::CaseInsensitive) == 0)
            crcLine = i;
    int endLine = -1;
    // Searches below the check line for the first line of at most one character, which closes the
    // paragraph. The marker goes right after it: with that line at index 5, the marker gets index
    // 6.
    for (int i = crcLine + 1; crcLine >= 0 && i < searched && endLine < 0; ++i)
        if (lines[i].size() <= 1)
            endLine = i;
    if (endLine < 0)
        return TScrambleResult::NoCheckLineParagraph;
    lines.insert(endLine + 1, QStringLiteral("QVENCSIG"));

    // UTF-16 little-endian with byte-order mark, every line ended by CR LF;
    // the units after the marker line's line end are enciphered.
    QString text;
    qsizetype encFrom = 0;
    for (int i = 0; i < lines.size(); ++i) {
        text += lines[i];
        text += u"\r\n";
        if (i == endLine + 1)
            encFrom = text.size();
    }
    // Two bytes for the byte-order mark and two per unit: 10 units need 22 bytes, and unit i
    // starts at 2 + 2 * i.
    out.resize(2 + 2 * text.size());
    auto* o = reinterpret_cast<uchar*>(out.data());
    o[0] = 0xFF;
    o[1] = 0xFE;
    TCRCipher cipher;
    for (qsizetype i = 0; i < text.size(); ++i) {
        quint16 u = text[i].unicode();
        if (i >= encFrom)
            u = cipher.Scramble(u);
        o[2 + 2 * i] = uchar(u & 0xFF);
        o[3 + 2 * i] = uchar(u >> 8);
    }
    return TScrambleResult::Enciphered;
}

// The result is built completely in memory before the file is replaced, so a refused text leaves
// the file untouched. A missing UTF-8 mark and a failed write add a line to the report; the other
// refusals are told by the return value alone.
TScrambleResult TCRFileStream::ScrambleFile(const QString& fileName, QString* report) {
    const QByteArray bytes = ReadFileBytes(fileName);
    QByteArray enciphered;
    const TScrambleResult result = ScrambleBytes(bytes, enciphered);
    if (result == TScrambleResult::NotUtf8WithBom)
        AppendReportLine(report, QStringLiteral("UNT8 SIG must be included into ") + fileName);
    if (result != TScrambleResult::Enciphered)
        return result;
    QString error;
    if (!SaveFileAtomically(fileName, enciphered, error)) {
        AppendReportLine(report, QStringLiteral("Write Fail!\n%1: %2").arg(fileName, error));
        return TScrambleResult::WriteFailed;
    }
    return result;
}
