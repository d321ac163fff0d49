#include "common/DataFileCrc.h"

#include "common/CRFileStream.h"
#include "common/Common.h"
#include "common/DataFileKeys.h"
#include "common/QvError.h"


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
// start within the check line before its CR.
quint32 sumWords32(QByteArrayView bytes, const TCrc32Line& line) {
    quint32 sum = DataFileKeys::kCrc32Seed;
    quint32 counter = 0;
    const auto* d = reinterpret_cast<const uchar*>(bytes.data());
    for (qsizetype block = 0; block < bytes.size(); block += kBlockSize) {
        const qsizetype len = qMin(kBlockSize, bytes.size() - block);
        for (qsizetype w = 0; w + 4 <= len; w += 4) {
            if (block == 0 && w >= line.start && w < line.cr)
                continue;
            const uchar* p = d + block + w;
            const quint32 word = quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) |
                                 (quint32(p[3]) << 24);
            sum += word + counter % DataFileKeys::kCrc32Modulus;
            ++counter;
        }
    }
    return sum;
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
    AppendReportLine(report, QStringLiteral("IDF %1 validated successfully").arg(fileName) +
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
