#include "common/DataFileCrc.h"

#include "common/CRFileStream.h"
#include "common/Common.h"
#include "common/DataFileKeys.h"
#include "common/MLConst.h"
#include "common/QvError.h"

#include <QtEndian>

#include <cstring>

namespace {

// The check line is looked for in the first block; sums go block by block.
constexpr qsizetype kBlockSize = 32768;

int hexDigit(uchar c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

uchar lowerAscii(uchar c) {
    return (c >= 'A' && c <= 'Z') ? uchar(c + 32) : c;
}

// Matches "crc=$", `digits` hexadecimal digits and CR one byte at a time; a
// byte that breaks the pattern is tried again as its first character.
class TCrcLineMatcher {
public:
    explicit TCrcLineMatcher(int digits) : m_digits(digits) {}

    // Feeds one byte; true when it began a new match.
    bool Feed(uchar raw, bool& complete) {
        complete = false;
        const uchar c = lowerAscii(raw);
        if (accepts(m_index, c)) {
            const bool began = m_index == 0;
            take(c);
            complete = m_index == 6 + m_digits;
            return began;
        }
        Restart();
        if (accepts(0, c)) {
            take(c);
            return true;
        }
        return false;
    }
    void Restart() {
        m_index = 0;
        m_value = 0;
    }
    int Index() const { return m_index; }
    quint32 Value() const { return m_value; }

private:
    bool accepts(int index, uchar c) const {
        if (index < 5)
            return c == "crc=$"[index];
        if (index < 5 + m_digits)
            return hexDigit(c) >= 0;
        return c == '\r';
    }
    void take(uchar c) {
        if (m_index >= 5 && m_index < 5 + m_digits)
            m_value = (m_value << 4) | quint32(hexDigit(c));
        ++m_index;
    }

    int m_digits;
    int m_index = 0;
    quint32 m_value = 0;
};

struct TCrc32Line {
    bool found = false;
    bool wide = false;   // found as UTF-16 text
    qsizetype start = 0; // byte of its "C"
    qsizetype cr = 0;    // byte of its CR
    quint32 stored = 0;
};

// The first 32-bit check line in the first block. Once a match has begun,
// zero bytes are skipped and mark the line as UTF-16 text.
TCrc32Line findCrcLine32(QByteArrayView bytes) {
    TCrc32Line line;
    TCrcLineMatcher matcher(8);
    const qsizetype n = qMin(bytes.size(), kBlockSize);
    qsizetype start = 0;
    bool wide = false;
    for (qsizetype i = 0; i < n; ++i) {
        const uchar b = uchar(bytes[i]);
        if (b == 0 && matcher.Index() >= 1) {
            wide = true;
            continue;
        }
        bool complete = false;
        if (matcher.Feed(b, complete)) {
            start = i;
            wide = false;
        }
        if (!complete)
            continue;
        // A line whose zero bytes do not make it plain UTF-16 is no check line.
        if (i - start != (wide ? 26 : 13)) {
            matcher.Restart();
            wide = false;
            continue;
        }
        line.found = true;
        line.wide = wide;
        line.start = start;
        line.cr = i;
        line.stored = matcher.Value();
        break;
    }
    return line;
}

// The sum of the file's little-endian 32-bit words, leaving out those that
// start within the check line before its CR (in the first block), each word
// added with the count of words summed before it modulo kCrc32Modulus; all
// modulo 2^32. The words are added up in 64 bits, two at a time, and the
// counts' share has a closed form.
quint32 sumWords32(QByteArrayView bytes, const TCrc32Line& line) {
    const auto* d = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype words = bytes.size() / 4;
    // The words left out: offsets from the line's start up to its CR.
    const qsizetype skipEnd = qMin(words, (qMin(line.cr, kBlockSize) + 3) / 4);
    const qsizetype skipFrom = qMin(skipEnd, (qMax<qsizetype>(line.start, 0) + 3) / 4);
    auto sumRange = [d](qsizetype from, qsizetype to) {
        quint64 low = 0;  // the first word of each pair
        quint64 high = 0; // the second word of each pair
        qsizetype i = from;
        for (; i + 2 <= to; i += 2) {
            quint64 pair;
            std::memcpy(&pair, d + 4 * i, 8);
            pair = qFromLittleEndian(pair);
            low += pair & 0xFFFFFFFFu;
            high += pair >> 32;
        }
        if (i < to) {
            quint32 word;
            std::memcpy(&word, d + 4 * i, 4);
            low += qFromLittleEndian(word);
        }
        return low + high;
    };
    const quint64 wordSum = sumRange(0, skipFrom) + sumRange(skipEnd, words);
    const quint64 counted = quint64(words - (skipEnd - skipFrom));
    constexpr quint64 m = DataFileKeys::kCrc32Modulus;
    const quint64 rounds = counted / m;
    const quint64 rest = counted % m;
    const quint64 counterSum = rounds * (m * (m - 1) / 2) + (rest > 0 ? rest * (rest - 1) / 2 : 0);
    return quint32(DataFileKeys::kCrc32Seed + wordSum + counterSum);
}

bool validCrc32(QByteArrayView bytes) {
    const TCrc32Line line = findCrcLine32(bytes);
    return line.found && sumWords32(bytes, line) == line.stored;
}

bool validCrc16(QByteArrayView bytes) {
    quint16 sum = DataFileKeys::kCrc16SeedIdf;
    quint32 position = 0;
    quint16 savedSum = sum;
    quint32 savedPosition = 0;
    bool found = false;
    quint16 stored = 0;
    TCrcLineMatcher matcher(4);
    for (qsizetype block = 0; block < bytes.size(); block += kBlockSize) {
        const qsizetype len = qMin(kBlockSize, bytes.size() - block);
        for (qsizetype i = 0; i < len; ++i) {
            const uchar b = uchar(bytes[block + i]);
            if (block == 0 && !found) {
                bool complete = false;
                if (matcher.Feed(b, complete)) {
                    savedSum = sum;
                    savedPosition = position;
                }
                if (complete) {
                    found = true;
                    stored = quint16(matcher.Value());
                }
            }
            Crc16Step(b, sum, position);
            ++position;
        }
        // The first block counts only up to the check line's first character.
        if (block == 0 && found) {
            sum = savedSum;
            position = savedPosition;
        }
    }
    return found && sum == stored;
}

} // namespace

void Crc16Step(quint8 byte, quint16& sum, quint32 position) {
    sum = quint16(sum + DataFileKeys::kCrc16Multipliers[position % 16] *
                            quint16(byte ^ DataFileKeys::kCrc16ByteMask));
}

quint16 Crc16Buffer(QByteArrayView bytes, quint16 seed) {
    quint16 sum = seed;
    for (qsizetype i = 0; i < bytes.size(); ++i)
        Crc16Step(quint8(bytes[i]), sum, quint32(i));
    return sum;
}

bool CheckIdfCrc16(const QString& fileName) {
    return validCrc16(ReadFileBytes(fileName));
}

bool StampIdfCrc(const QString& fileName, bool scramble, QString* report) {
    const QByteArray original = ReadFileBytes(fileName);
    QByteArray bytes = original;
    if (scramble) {
        QByteArray enciphered;
        switch (TCRFileStream::ScrambleBytes(original, enciphered)) {
        case TScrambleResult::Enciphered:
            bytes = enciphered;
            break;
        case TScrambleResult::NotUtf8WithBom:
            AppendReportLine(report, QStringLiteral("UNT8 SIG must be included into ") + fileName);
            break;
        default:
            break;
        }
    }
    const TCrc32Line line = findCrcLine32(bytes);
    if (!line.found) {
        // Nothing is written, so nothing is enciphered either.
        AppendReportLine(report, QStringLiteral("CRC section not found, first insert manualy "
                                            "\"CRC=$00000000\" into IDF file ") +
                                 fileName);
        return false;
    }
    auto put = [&](const QByteArray& text) {
        for (qsizetype k = 0; k < text.size(); ++k) {
            if (line.wide) {
                bytes[line.start + 2 * k] = text[k];
                bytes[line.start + 2 * k + 1] = '\0';
            } else {
                bytes[line.start + k] = text[k];
            }
        }
    };
    // The letters go in first: a summed word may hold some of them, and the
    // line must be valid as it is written.
    put("CRC=$");
    put("CRC=$" + QByteArray::number(sumWords32(bytes, line), 16).toUpper().rightJustified(8, '0'));
    if (bytes != original) {
        QString error;
        if (!SaveFileAtomically(fileName, bytes, error)) {
            AppendReportLine(report, QStringLiteral("Cannot write %1: %2").arg(fileName, error));
            return false;
        }
    }
    AppendReportLine(report, FormatMLText(mlInvValidationSuccess, {fileName}) +
                             (line.wide ? QString() : QStringLiteral(" (utf8)")));
    return true;
}

bool CheckIdfCrc(const QString& fileName, bool write, QString* report) {
    if (write)
        return StampIdfCrc(fileName, true, report);
    return CheckIdfCrcBytes(ReadFileBytes(fileName));
}

bool CheckIdfCrcBytes(QByteArrayView bytes) {
    return validCrc32(bytes) || validCrc16(bytes);
}
