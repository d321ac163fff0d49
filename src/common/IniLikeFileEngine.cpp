#include "common/IniLikeFileEngine.h"

#include "common/CRFileStream.h"
#include "common/Common.h"
#include "common/CommonUtils.h"
#include "common/QvError.h"
#include "common/RegularFile.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstring>
#include <utility>

namespace {

constexpr char16_t kCR = 0x0D;
constexpr char16_t kLF = 0x0A;
constexpr char16_t kBom = 0xFEFF;
constexpr qsizetype kStreamChunk = 65536;

inline bool isLineEnd(char16_t c) {
    return c <= kCR && (c == kCR || c == kLF);
}

inline char16_t lowerUnit(char16_t c) {
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    return char16_t(QChar::toLower(char32_t(c)));
}

// Gives a string the size n and answers its units. When the string's own
// storage is unshared and large enough this is done in place, as
// QString::resize would, without the call: entries are read line by line into
// the same strings, and this is the reader's hottest path.
inline char16_t* sizedUnits(QString& s, qsizetype n) {
    QString::DataPointer& d = s.data_ptr();
    if (!d.needsDetach() && n <= d.freeSpaceAtEnd() + d.size) {
        d.size = n;
        d.data()[n] = 0;
        return reinterpret_cast<char16_t*>(d.data());
    }
    s.resize(n);
    return reinterpret_cast<char16_t*>(s.data());
}

// Empties a string and keeps its storage (clear() would free it): the
// callers' strings are reused from line to line.
inline void makeEmpty(QString& s) {
    if (!s.isEmpty())
        sizedUnits(s, 0);
}

// dst = src, reusing dst's storage when it is not shared.
void assign(QString& dst, QStringView src) {
    char16_t* out = sizedUnits(dst, src.size());
    const char16_t* in = src.utf16();
    if (src.size() <= 32) {
        for (qsizetype i = 0; i < src.size(); ++i)
            out[i] = in[i];
    } else {
        std::memcpy(out, in, size_t(src.size()) * sizeof(char16_t));
    }
}

// dst = src lower-cased, one character at a time. ASCII letters are done
// without branches; the rare other characters are mapped afterwards.
void assignLower(QString& dst, QStringView src) {
    char16_t* out = sizedUnits(dst, src.size());
    const char16_t* in = src.utf16();
    const qsizetype n = src.size();
    char16_t all = 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight units at a time: those in 'A'..'Z' get 32 added.
    const __m128i bias = _mm_set1_epi16(short(0x8000 - u'A'));
    const __m128i limit = _mm_set1_epi16(short(0x8000 + 26));
    const __m128i step = _mm_set1_epi16(32);
    __m128i any = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        any = _mm_or_si128(any, v);
        // Signed compare of (c - 'A') shifted into the signed range: c - 'A' < 26.
        const __m128i upper = _mm_cmplt_epi16(_mm_add_epi16(v, bias), limit);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_add_epi16(v, _mm_and_si128(upper, step)));
    }
    alignas(16) char16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), any);
    for (char16_t lane : lanes)
        all |= lane;
#endif
    for (; i < n; ++i) {
        const char16_t c = in[i];
        all |= c;
        out[i] = char16_t(c + (char16_t(c - u'A') < 26 ? 32 : 0));
    }
    if (all >= 0x80) {
        for (qsizetype i = 0; i < n; ++i)
            if (in[i] >= 0x80)
                out[i] = lowerUnit(in[i]);
    }
}

QString lowered(QStringView src) {
    QString s;
    assignLower(s, src);
    return s;
}

// A leading byte-order mark counts as a blank; every character up to U+0020
// is trimmed from both ends.
QStringView trimLine(QStringView s) {
    qsizetype b = 0, e = s.size();
    if (e > 0 && s[0].unicode() == kBom)
        b = 1;
    while (b < e && s[b].unicode() <= 0x20)
        ++b;
    while (e > b && s[e - 1].unicode() <= 0x20)
        --e;
    return s.sliced(b, e - b);
}

// The cleaning of an entry line: leading blanks go only when the line starts
// with a blank (a leading tab stays); at the end one blank goes, and all
// trailing white space when the second-last character is a blank.
QStringView cleanEntryLine(QStringView s) {
    qsizetype b = 0, e = s.size();
    if (e > 0 && (s[0].unicode() == u' ' || s[0].unicode() == kBom)) {
        b = 1;
        while (b < e && s[b].unicode() <= 0x20)
            ++b;
    }
    if (e - b > 1) {
        if (s[e - 2].unicode() == u' ') {
            while (e > b && s[e - 1].unicode() <= 0x20)
                --e;
        } else if (s[e - 1].unicode() == u' ') {
            --e;
        }
    }
    return s.sliced(b, e - b);
}

bool isMarker(QStringView line) {
    return line.size() == 8 && line.compare(u"qvencsig", Qt::CaseInsensitive) == 0;
}

bool isAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

QString decodeUtf8Line(const char* data, qsizetype size) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(data, size));
    if (utf8.hasError())
        return DecodeWindows1252(QByteArray(data, size));
    return text;
}

} // namespace

TIniLikeFileEngine::TIniLikeFileEngine() : XmlPath(QStringLiteral("xml/")) {}

TIniLikeFileEngine::~TIniLikeFileEngine() = default;

// ---- sources ----

void TIniLikeFileEngine::releaseReading() {
    m_lastRaw = {};
    m_text = QString();
    m_pos = 0;
    m_lastLineEnd = 0;
    m_newlines = 0;
    m_lineNumber = 0;
    m_file.reset();
    m_decoder.reset();
    m_fileSize = 0;
    m_bytes = QByteArray();
    m_blockUnit = 0;
    m_blockByte = 0;
    m_blockBytes = 0;
    m_blockNewlines = 0;
    m_firstByte = 0;
    m_fileEof = false;
    m_cp1252 = false;
    m_blockEndsInsideLine = false;
    m_nulFree = false;
    m_stream = nullptr;
    m_streamBuf = QByteArray();
    m_streamBufPos = 0;
    m_streamBufDevicePos = 0;
    m_streamEof = false;
    m_streamAtStart = false;
    m_reader.reset();
    m_ended = false;
    Enciphered = false;
    m_source = TSource::None;
}

void TIniLikeFileEngine::resetForSource() {
    releaseReading();
    LineMark = 0;
    Section.clear();
    PrevSection.clear();
    m_lastError.clear();
}

bool TIniLikeFileEngine::LoadFromFile(const QString& fileName) {
    resetForSource();
    FileName = fileName;
    QString error;
    if (!ReadFileAsUTF16(fileName, m_text, &error)) {
        if (!error.isEmpty())
            m_lastError = QStringLiteral("Could not open file ") + fileName;
        m_text = QString();
        return false;
    }
    m_source = TSource::Text;
    return true;
}

bool TIniLikeFileEngine::LoadFromBytes(const QByteArray& bytes, const QString& fileName) {
    resetForSource();
    FileName = fileName;
    m_text = bytes.isEmpty() ? QString() : DecodeTextBytes(bytes);
    if (m_text.isEmpty()) {
        // Nothing after the byte-order mark is a read error, as for a file.
        if (!bytes.isEmpty())
            m_lastError = QStringLiteral("Could not open file ") + fileName;
        m_text = QString();
        return false;
    }
    m_source = TSource::Text;
    return true;
}

bool TIniLikeFileEngine::OpenFile(const QString& fileName, qint64 maxSize) {
    resetForSource();
    FileName = fileName;
    m_maxFileSize = maxSize;
    if (restartBlocks())
        return true;
    if (m_lastError.isEmpty())
        m_lastError = QStringLiteral("Could not open file ") + fileName;
    releaseReading();
    return false;
}

// (Re)opens the file of OpenFile and decodes its first block; false with the
// reason in m_lastError, or with none when the file holds no text.
bool TIniLikeFileEngine::restartBlocks() {
    const QString fileName = FileName;
    const qint64 maxSize = m_maxFileSize;
    releaseReading();
    m_lastError.clear();
    auto file = std::make_unique<TRegularFileReader>();
    QString why;
    if (!file->Open(fileName, maxSize, why)) {
        m_lastError = QStringLiteral("Could not open file %1 (%2)").arg(fileName, why);
        return false;
    }
    m_fileSize = file->Size();
    m_file = std::move(file);
    m_source = TSource::Blocks;
    m_bytes.reserve(2 * FileBlockSize);
    // The byte-order mark decides the coding; a UTF-16 file is loaded whole.
    while (m_bytes.size() < 3 && !m_fileEof) {
        if (!readMore(why)) {
            m_lastError = QStringLiteral("Could not open file %1 (%2)").arg(fileName, why);
            return false;
        }
    }
    if (m_bytes.startsWith("\xFF\xFE")) {
        // The rest through the same open file, with its checks.
        while (!m_fileEof) {
            if (!readMore(why)) {
                m_lastError = QStringLiteral("Could not open file %1 (%2)").arg(fileName, why);
                return false;
            }
        }
        const QByteArray all = std::move(m_bytes);
        releaseReading();
        m_text = DecodeTextBytes(all);
        m_source = TSource::Text;
        return !m_text.isEmpty();
    }
    if (m_bytes.startsWith("\xEF\xBB\xBF")) {
        m_bytes.remove(0, 3);
        m_firstByte = 3;
    }
    m_blockByte = m_firstByte;
    m_decoder = std::make_unique<QStringDecoder>(QStringDecoder::Utf8);
    m_nulFree = true;
    m_text.reserve(FileBlockSize + 1);
    // Nothing after the byte-order mark is a read error, as for a file.
    return nextBlock() && !m_text.isEmpty();
}

namespace {
// Where a block of whole lines can end in `bytes`: after the last line end
// whose next byte is known and ends no line (so that a CR LF pair or a run of
// line ends stays in one block); 0 when there is none at or after `from`.
qsizetype blockCut(const QByteArray& bytes, qsizetype from) {
    const char* b = bytes.constData();
    for (qsizetype k = bytes.size() - 2; k >= from; --k)
        if ((b[k] == '\n' || b[k] == '\r') && b[k + 1] != '\n' && b[k + 1] != '\r')
            return k + 1;
    return 0;
}
} // namespace

// Appends up to a block of the file's bytes to m_bytes; at the end of the
// file sets m_fileEof and checks that the file did not change. False with the
// reason in `why` on a read error or a change.
bool TIniLikeFileEngine::readMore(QString& why) {
    const qsizetype have = m_bytes.size();
    m_bytes.resize(have + FileBlockSize);
    const qsizetype got = m_file->Read(m_bytes.data() + have, FileBlockSize, why);
    m_bytes.resize(have + qMax<qsizetype>(got, 0));
    if (got != 0)
        return got > 0;
    m_fileEof = true;
    return m_file->Finish(why);
}

// Replaces the block, all of whose lines have been read, by the next one;
// false at the end of the file or when it could not be read (m_lastError).
bool TIniLikeFileEngine::nextBlock() {
    m_blockUnit += m_text.size();
    m_blockByte += m_blockBytes;
    m_blockBytes = 0;
    m_blockNewlines = m_newlines;
    m_pos = 0;
    m_lastLineEnd = 0;
    makeEmpty(m_text);
    QString why;
    qsizetype cut = 0;
    qsizetype searched = 0;
    for (;;) {
        cut = blockCut(m_bytes, searched);
        if (cut > 0 || m_fileEof)
            break;
        // A line longer than what is read so far: read on.
        searched = qMax<qsizetype>(0, m_bytes.size() - 1);
        if (!readMore(why)) {
            m_lastError = QStringLiteral("Could not read file %1 (%2)").arg(FileName, why);
            m_bytes.clear();
            m_ended = true;
            return false;
        }
    }
    if (cut == 0)
        cut = m_bytes.size(); // the end of the file: the rest
    if (cut == 0)
        return false;
    const char* bytes = m_bytes.constData();
    if (m_nulFree && std::memchr(bytes, 0, size_t(cut)))
        m_nulFree = false;
    if (!m_cp1252) {
        char16_t* out = sizedUnits(m_text, m_decoder->requiredSpace(cut));
        QChar* end = m_decoder->appendToBuffer(reinterpret_cast<QChar*>(out),
                                               QByteArrayView(bytes, cut));
        m_cp1252 = m_decoder->hasError();
        if (!m_cp1252)
            sizedUnits(m_text, end - reinterpret_cast<QChar*>(out));
    }
    if (m_cp1252)
        assign(m_text, DecodeWindows1252(QByteArray(bytes, cut)));
    m_blockBytes = cut;
    m_blockEndsInsideLine = !m_text.isEmpty() && !isLineEnd(m_text.back().unicode());
    // The bytes after the block move to the front; the storage stays.
    const qsizetype rest = m_bytes.size() - cut;
    std::memmove(m_bytes.data(), m_bytes.constData() + cut, size_t(rest));
    m_bytes.resize(rest);
    return true;
}

bool TIniLikeFileEngine::EndsInsideLine() const {
    if (m_source == TSource::Blocks)
        return m_blockEndsInsideLine;
    return !m_text.isEmpty() && !isLineEnd(m_text.back().unicode());
}

qint64 TIniLikeFileEngine::newlinesBefore(qsizetype pos) const {
    return m_blockNewlines + QStringView(m_text).first(pos).count(u'\n');
}

bool TIniLikeFileEngine::OpenStream(QIODevice* stream) {
    resetForSource();
    FileName.clear();
    if (!stream || !stream->isOpen() || !stream->isReadable()) {
        m_lastError = QStringLiteral("The stream is not open for reading");
        return false;
    }
    m_stream = stream;
    m_streamBufDevicePos = stream->pos();
    m_streamAtStart = m_streamBufDevicePos == 0;
    m_coding = TStreamCoding::Utf8;
    m_source = TSource::Stream;
    return true;
}

bool TIniLikeFileEngine::OpenForWrite(const QString& fileName) {
    m_lastError.clear();
    m_out = nullptr;
    m_pending.clear();
    m_writeFailed = false;
    // Copies an earlier save of this file left when it was killed go first
    // (they take room on a disk that may be full).
    RemoveSaveLeftovers(fileName);
    auto file = std::make_unique<QSaveFile>(fileName);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        m_lastError = file->errorString();
        return false;
    }
    m_saveFile = std::move(file);
    m_out = m_saveFile.get();
    return true;
}

std::unique_ptr<QBuffer> TIniLikeFileEngine::OpenMemoryForWrite() {
    m_lastError.clear();
    auto buffer = std::make_unique<QBuffer>();
    buffer->open(QIODevice::WriteOnly);
    m_out = buffer.get();
    return buffer;
}

bool TIniLikeFileEngine::Close() {
    releaseReading();
    bool ok = true;
    if (m_saveFile) {
        flushPending();
        if (m_writeFailed) {
            // The old file stays; m_lastError says why.
            m_saveFile->cancelWriting();
            m_saveFile->commit();
            ok = false;
        } else if (!m_saveFile->commit()) {
            m_lastError = m_saveFile->errorString();
            ok = false;
        }
        m_saveFile.reset();
        m_pending.clear();
    }
    m_out = nullptr;
    return ok;
}

// ---- raw lines ----

bool TIniLikeFileEngine::nextTextLine(QStringView& line) {
    while (m_pos >= m_text.size()) {
        if (m_source != TSource::Blocks || m_ended || !nextBlock())
            return false;
    }
    const qsizetype n = m_text.size();
    LineMark = (m_blockUnit + m_pos) * 2;
    m_lineNumber = m_newlines + 1;
    const char16_t* d = reinterpret_cast<const char16_t*>(m_text.constData());
    // One pass finds the line end and the line's first "=".
    qsizetype i = m_pos;
    qsizetype eq = -1;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi16(short(kCR));
    const __m128i lf = _mm_set1_epi16(short(kLF));
    const __m128i equals = _mm_set1_epi16(short(u'='));
    while (i + 8 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const unsigned ends = unsigned(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf))));
        if (eq < 0) {
            const unsigned eqs = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, equals)));
            if (eqs && (!ends || std::countr_zero(eqs) < std::countr_zero(ends)))
                eq = i + std::countr_zero(eqs) / 2;
        }
        if (ends) {
            i += std::countr_zero(ends) / 2;
            goto found;
        }
        i += 8;
    }
#endif
    for (; i < n && !isLineEnd(d[i]); ++i) {
        if (eq < 0 && d[i] == u'=')
            eq = i;
    }
#if defined(__SSE2__)
found:
#endif
    line = QStringView(d + m_pos, i - m_pos);
    m_lineEq = eq < 0 ? -1 : eq - m_pos;
    m_lastLineEnd = i;
    if (i < n) {
        m_newlines += d[i] == kLF;
        ++i;
        // CR LF, LF CR and two equal line ends count as one.
        if (i < n && isLineEnd(d[i])) {
            m_newlines += d[i] == kLF;
            ++i;
        }
    }
    m_pos = i;
    return true;
}

void TIniLikeFileEngine::streamDetectCoding() {
    m_streamAtStart = false;
    while (m_streamBuf.size() - m_streamBufPos < 3 && streamFill()) {
    }
    const QByteArrayView head = QByteArrayView(m_streamBuf).sliced(m_streamBufPos);
    if (head.startsWith("\xEF\xBB\xBF")) {
        m_coding = TStreamCoding::Utf8;
        m_streamBufPos += 3;
    } else if (head.startsWith("\xFF\xFE")) {
        m_coding = TStreamCoding::Utf16Le;
        m_streamBufPos += 2;
    } else if (head.startsWith("\xFE\xFF")) {
        m_coding = TStreamCoding::Utf16Be;
        m_streamBufPos += 2;
    } else {
        m_coding = TStreamCoding::Utf8;
    }
}

// Reads more of the device behind what is buffered; false at its end.
bool TIniLikeFileEngine::streamFill() {
    if (m_streamEof)
        return false;
    if (!RefillReadBuffer(*m_stream, m_streamBuf, m_streamBufPos, m_streamBufDevicePos,
                          kStreamChunk)) {
        m_streamEof = true;
        return false;
    }
    return true;
}

void TIniLikeFileEngine::streamSeek(qint64 position) {
    position = qMax<qint64>(0, position);
    m_stream->seek(position);
    m_streamBuf.resize(0); // keeps its storage
    m_streamBufPos = 0;
    m_streamBufDevicePos = position;
    m_streamEof = false;
    m_streamAtStart = position == 0;
}

bool TIniLikeFileEngine::nextStreamLine(QStringView& line) {
    if (m_streamAtStart)
        streamDetectCoding();
    const int unit = m_coding == TStreamCoding::Utf8 ? 1 : 2;
    const int lowByte = m_coding == TStreamCoding::Utf16Be ? 1 : 0;
    auto unitAt = [&](qsizetype rel) -> char16_t {
        const auto* p =
            reinterpret_cast<const uchar*>(m_streamBuf.constData() + m_streamBufPos + rel);
        if (unit == 1)
            return p[0];
        return char16_t(p[lowByte] | (p[1 - lowByte] << 8));
    };
    auto available = [&]() {
        return m_streamBuf.size() - m_streamBufPos;
    };

    if (available() < unit && !streamFill())
        return false;
    while (available() < unit && streamFill()) {
    }
    if (available() < unit)
        return false;
    LineMark = m_streamBufDevicePos + m_streamBufPos;

    // Find the line end; positions are relative to the read position, which
    // stays valid while more is read.
    qsizetype i = 0;
    bool found = false;
    for (;;) {
        while (i + unit <= available()) {
            if (isLineEnd(unitAt(i))) {
                found = true;
                break;
            }
            i += unit;
        }
        if (found || !streamFill())
            break;
    }
    const char* data = m_streamBuf.constData() + m_streamBufPos;
    if (unit == 1) {
        m_line = decodeUtf8Line(data, i);
    } else {
        m_line.resize(i / 2);
        auto* out = reinterpret_cast<char16_t*>(m_line.data());
        for (qsizetype k = 0; k < i / 2; ++k)
            out[k] = unitAt(2 * k);
    }
    qsizetype next = found ? i + unit : available();
    if (found) {
        if (next + unit > available())
            streamFill();
        if (next + unit <= available() && isLineEnd(unitAt(next)))
            next += unit;
    }
    m_streamBufPos += next;
    line = m_line;
    return true;
}

bool TIniLikeFileEngine::nextRawLine(QStringView& line) {
    m_lineEq = kEqUnknown;
    if (m_ended)
        return false;
    switch (m_source) {
    case TSource::Text:
    case TSource::Blocks:
        return nextTextLine(line);
    case TSource::Stream:
        return nextStreamLine(line);
    case TSource::Enciphered:
        LineMark = m_reader->GetPosition();
        if (!m_reader->ReadLine(m_line))
            return false;
        line = m_line;
        return true;
    case TSource::None:
        break;
    }
    return false;
}

void TIniLikeFileEngine::switchToEnciphered() {
    if ((m_source != TSource::Text && m_source != TSource::Blocks) || FileName.isEmpty()) {
        m_ended = true; // only a loaded file can go on into its enciphered part
        return;
    }
    // The enciphered part begins right after the marker line's line end.
    qsizetype units = m_lastLineEnd;
    const qsizetype n = m_text.size();
    if (units < n && m_text[units].unicode() == kCR) {
        ++units;
        if (units < n && m_text[units].unicode() == kLF)
            ++units;
    } else if (units < n && m_text[units].unicode() == kLF) {
        ++units;
    }
    // Map the position in the text to the byte offset in the file, which
    // depends on how the file was decoded.
    qint64 offset = -1;
    if (m_source == TSource::Blocks) {
        // The block's bytes are known: UTF-8, or one byte per character.
        const QStringView head = QStringView(m_text).first(units);
        offset = m_blockByte + (m_cp1252 ? qint64(units) : head.toUtf8().size());
    } else {
        QFile file(FileName);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray head = file.peek(3);
            if (head.startsWith("\xFF\xFE")) {
                offset = 2 + qint64(units) * 2;
            } else {
                const qint64 bom = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
                const QByteArray prefix = QStringView(m_text).first(units).toUtf8();
                file.seek(bom);
                const bool utf8 = file.read(prefix.size()) == prefix;
                offset = bom + (utf8 ? prefix.size() : qint64(units));
            }
        }
    }
    const QString fileName = FileName;
    const qint64 lineNumber = m_lineNumber; // reports go on naming the marker's line
    releaseReading();
    m_lineNumber = lineNumber;
    if (offset < 0) {
        m_ended = true;
        return;
    }
    auto reader = std::make_unique<TCRFileStream>();
    try {
        reader->OpenRead(fileName);
    } catch (const EQvError&) {
        m_ended = true;
        return;
    }
    reader->SkipToEncipheredPart(offset);
    m_reader = std::move(reader);
    m_source = TSource::Enciphered;
    Enciphered = true;
    LineMark = offset;
}

// ---- reading ----

bool TIniLikeFileEngine::ReadLine(QString& line) {
    QStringView raw;
    for (;;) {
        if (!nextRawLine(raw))
            return false;
        tookLine(raw);
        const QStringView s = trimLine(raw);
        if (s.isEmpty())
            continue;
        assign(line, s);
        if (isMarker(s)) {
            switchToEnciphered();
            m_lastRaw = line;
        }
        return true;
    }
}

bool TIniLikeFileEngine::ParseEntry(QString& key, QString& value, bool& isSection) {
    QStringView raw;
    QStringView s;
    for (;;) {
        // The loaded text, the common source, without the detour.
        const bool got =
            (m_source == TSource::Text || m_source == TSource::Blocks) && !m_ended
                ? nextTextLine(raw)
                : nextRawLine(raw);
        if (!got)
            return false;
        tookLine(raw);
        s = cleanEntryLine(raw);
        if (!s.isEmpty())
            break;
    }
    if (isMarker(s)) {
        m_markerLine = s.toString(); // the view dies with the text
        switchToEnciphered();
        s = m_markerLine;
        raw = s;
        m_lastRaw = raw;
        m_lineEq = -1;
    }

    isSection = false;
    XmlHasValue = false;
    XmlClosedPath.clear();
    XmlClosedTag.clear();
    XmlValue.clear();

    qsizetype closeFrom = 0;
    if (XmlMode && s.size() > 5 && s[0] == u'<' && isAsciiLetter(s[1])) {
        const qsizetype gt = s.indexOf(u'>');
        if (gt > 0) {
            XmlPath += lowered(s.sliced(1, gt - 1));
            XmlPath += u'/';
            XmlOpenPath = XmlPath;
            ++XmlDepth;
            const qsizetype lt = s.indexOf(u'<', gt + 1);
            if (lt >= 0) {
                XmlValue = s.sliced(gt + 1, lt - gt - 1).toString();
                XmlValuePath = XmlPath;
                XmlHasValue = true;
                closeFrom = lt;
            } else {
                closeFrom = gt + 1;
            }
        }
    }

    if (XmlDepth < 1) {
        if (s[0] == u'[') {
            const qsizetype close = s.indexOf(u']');
            if (close > 0) {
                assignLower(key, s.sliced(1, close - 1));
                isSection = true;
                // Copies, not shared strings: each keeps its own storage.
                std::swap(PrevSection, Section);
                assign(Section, key);
            } else {
                makeEmpty(key);
            }
            makeEmpty(value);
            return true;
        }
        qsizetype eq = 0;
        if (m_lineEq == kEqUnknown) {
            while (eq < s.size() && s[eq] != u'=')
                ++eq;
        } else {
            // Found while the line was split; cleaning never removes an "=".
            eq = m_lineEq < 0 ? s.size() : m_lineEq - (s.utf16() - raw.utf16());
        }
        if (eq < s.size()) {
            assignLower(key, s.first(eq));
            assign(value, s.sliced(eq + 1));
        } else {
            assign(key, s);
            makeEmpty(value);
        }
        return true;
    }

    makeEmpty(key);
    makeEmpty(value);

    if (XmlMode) {
        // Does the line close the innermost open element?
        const qsizetype open = s.indexOf(u"</", closeFrom);
        const qsizetype gt = open >= 0 ? s.indexOf(u'>', open + 2) : -1;
        if (gt >= 0) {
            const QString name = lowered(s.sliced(open + 2, gt - open - 2));
            const qsizetype cut = XmlPath.lastIndexOf(u'/', XmlPath.size() - 2);
            if (cut >= 0 &&
                QStringView(XmlPath).sliced(cut + 1, XmlPath.size() - cut - 2) == name) {
                XmlClosedTag = name;
                XmlClosedPath = XmlPath;
                --XmlDepth;
                XmlPath.truncate(cut + 1);
            }
        }
    }
    return true;
}

bool TIniLikeFileEngine::ReadEntry(QString& key, QString& value, bool& isSection) {
    const bool ok = ParseEntry(key, value, isSection);
    if (ok && !isSection && XmlMode && XmlDepth == 0 && !XmlClosedPath.isEmpty())
        return ParseEntry(key, value, isSection);
    return ok;
}

bool TIniLikeFileEngine::ReadKeywordLine(QString& keyword, QString& rest) {
    if (m_source != TSource::Text && m_source != TSource::Stream)
        return false;
    QStringView raw;
    QStringView s;
    for (;;) {
        if (!nextRawLine(raw))
            return false;
        tookLine(raw);
        s = trimLine(raw);
        if (!s.isEmpty())
            break;
    }
    qsizetype i = 0;
    while (i < s.size() && s[i] != u' ' && s[i] != u'\t')
        ++i;
    if (i == s.size()) {
        assign(keyword, s);
        rest.clear();
        return true;
    }
    assignLower(keyword, s.first(i));
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t'))
        ++i;
    assign(rest, s.sliced(i));
    return true;
}

void TIniLikeFileEngine::ReadUntil(const QString& endMark, const QString& separator,
                                   QString& text) {
    text.clear();
    QString line;
    while (ReadLine(line)) {
        if (line.contains(endMark, Qt::CaseInsensitive))
            return;
        text += line;
        text += separator;
    }
}

void TIniLikeFileEngine::Rewind() {
    if (m_source == TSource::Enciphered) {
        // Back to the plain start of the file; the marker switches again.
        const QString fileName = FileName;
        releaseReading();
        if (ReadFileAsUTF16(fileName, m_text))
            m_source = TSource::Text;
        return;
    }
    SetPosition(0);
}

void TIniLikeFileEngine::RewindLine() {
    if (RawLines && !RawLines->isEmpty())
        RawLines->removeLast();
    SetPosition(LineMark);
}

void TIniLikeFileEngine::SetPosition(qint64 position) {
    switch (m_source) {
    case TSource::Text:
        m_ended = false;
        m_pos = qMin<qsizetype>(qsizetype(quint32(position) / 2), m_text.size());
        m_newlines = newlinesBefore(m_pos);
        break;
    case TSource::Blocks: {
        // Positions count characters, as in a loaded text. One before the
        // block starts the file again and reads up to it.
        const qint64 unit = qMax<qint64>(0, position / 2);
        if (unit < m_blockUnit && !restartBlocks()) {
            m_ended = true;
            return;
        }
        while (unit > m_blockUnit + m_text.size()) {
            m_pos = m_text.size();
            m_newlines = newlinesBefore(m_pos);
            if (!nextBlock())
                return;
        }
        m_pos = qsizetype(unit - m_blockUnit);
        m_newlines = newlinesBefore(m_pos);
        break;
    }
    case TSource::Stream:
        m_ended = false;
        streamSeek(position);
        break;
    case TSource::Enciphered:
        m_reader->SetPosition(position);
        break;
    case TSource::None:
        break;
    }
}

qint64 TIniLikeFileEngine::GetPosition() const {
    switch (m_source) {
    case TSource::Enciphered:
        return m_reader->GetPosition();
    case TSource::Text:
        return qint64(m_pos) * 2;
    case TSource::Blocks:
        return (m_blockUnit + qint64(m_pos)) * 2;
    case TSource::Stream:
        return m_streamBufDevicePos + m_streamBufPos;
    case TSource::None:
        break;
    }
    return m_out ? m_out->pos() + m_pending.size() : -1;
}

qint64 TIniLikeFileEngine::GetSize() const {
    switch (m_source) {
    case TSource::Enciphered:
        return m_reader->GetSize();
    case TSource::Text:
        return qint64(m_text.size()) * 2;
    case TSource::Blocks:
        // Once all is decoded, the text's size; before, the most it can be
        // (the text of a plain ASCII file).
        if (m_fileEof && m_bytes.isEmpty())
            return (m_blockUnit + m_text.size()) * 2;
        return (m_fileSize - m_firstByte) * 2;
    case TSource::Stream:
        return m_stream->size();
    case TSource::None:
        break;
    }
    return m_out ? m_out->size() + m_pending.size() : -1;
}

bool TIniLikeFileEngine::PathStartsWith(const QString& text) const {
    return !text.isEmpty() && text.size() <= XmlValuePath.size() &&
           XmlValuePath.startsWith(text, Qt::CaseSensitive);
}

bool TIniLikeFileEngine::PathEndsWith(const QString& text) const {
    return !text.isEmpty() && text.size() <= XmlValuePath.size() &&
           XmlValuePath.endsWith(text, Qt::CaseSensitive);
}

// ---- writing ----

namespace {
// Bytes gathered before a file is written to.
constexpr qsizetype WriteChunk = 64 * 1024;
} // namespace

bool TIniLikeFileEngine::write(const QByteArray& bytes) {
    if (!m_out) {
        m_lastError = QStringLiteral("Nothing is open for writing");
        return false;
    }
    if (m_writeFailed)
        return false;
    if (m_saveFile) {
        m_pending.append(bytes);
        return m_pending.size() < WriteChunk || flushPending();
    }
    if (m_out->write(bytes) != bytes.size()) {
        m_lastError = m_out->errorString();
        return false;
    }
    return true;
}

bool TIniLikeFileEngine::flushPending() {
    if (m_writeFailed || m_pending.isEmpty())
        return !m_writeFailed;
    // The file is unbuffered: its descriptor is written directly, and a
    // write the disk stops partway is continued until the kernel says why
    // (a full disk), which the callers pass on to the user.
    if (!WriteAll(m_saveFile->handle(), m_pending.constData(), m_pending.size(), WriteCall,
                  m_lastError))
        m_writeFailed = true;
    m_pending.clear();
    return !m_writeFailed;
}

bool TIniLikeFileEngine::WriteLine(const QString& text) {
    QByteArray bytes = text.toUtf8();
    bytes.append("\r\n", 2);
    return write(bytes);
}

bool TIniLikeFileEngine::WriteValue(const QString& name, const QVariant& value) {
    QString text;
    if (value.typeId() == QMetaType::Int) {
        text = QString::number(value.toInt());
    } else {
        QVariant converted = value;
        if (!converted.isValid() || !converted.convert(QMetaType::fromType<QString>())) {
            m_lastError = QStringLiteral("Conversion to string failed");
            return false;
        }
        text = converted.toString();
    }
    return WriteLine(name + u'=' + text);
}
