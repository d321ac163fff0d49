#include "common/Common.h"

#include "common/QvError.h"

#include <QFile>
#include <QLocale>
#include <QStringDecoder>

namespace {

// Code points of Windows-1252 bytes 0x80..0x9F; the rest equal Latin-1.
// Unassigned bytes keep their C1 control code point.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString decodeUtf16Le(const char* data, qsizetype size) {
    const qsizetype units = size / 2;
    QString text(units, Qt::Uninitialized);
    auto* out = reinterpret_cast<char16_t*>(text.data());
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    for (qsizetype i = 0; i < units; ++i)
        out[i] = static_cast<char16_t>(in[2 * i] | (in[2 * i + 1] << 8));
    return text;
}

} // namespace

QString DecodeWindows1252(const QByteArray& bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    auto* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : char16_t(b);
    }
    return text;
}

QString DecodeTextBytes(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE"))
        return decodeUtf16Le(bytes.constData() + 2, bytes.size() - 2);
    const QByteArrayView body = bytes.startsWith("\xEF\xBB\xBF")
                                    ? QByteArrayView(bytes).sliced(3)
                                    : QByteArrayView(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (utf8.hasError())
        return DecodeWindows1252(body.toByteArray());
    return text;
}

bool ReadFileAsUTF16(const QString& fileName, QString& text, QString* error) {
    text.clear();
    if (error)
        error->clear();
    QFile file(fileName);
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (bytes.isEmpty())
        return false;
    text = DecodeTextBytes(bytes);
    if (text.isEmpty()) {
        if (error)
            *error = QStringLiteral("no text after the byte-order mark");
        return false;
    }
    return true;
}

// ---- Numbers with implied decimals ----------------------------------------

namespace {

bool isDecDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool isMagnifier(qint32 m) {
    return m == 1 || m == 10 || m == 100 || m == 1000 || m == 10000 || m == 100000 ||
           m == 1000000;
}

} // namespace

qint32 MagnifiedStrToInt(const QString& text, qint32 magnifier, bool& ok) {
    if (!isMagnifier(magnifier))
        throw EQvError(QStringLiteral("StrToInt magnifier out of reach on %1 (%2)")
                           .arg(text)
                           .arg(magnifier));
    ok = false;
    qsizetype sep = text.size();
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == u'.' || text[i] == u',') {
            sep = i;
            break;
        }

    constexpr qint64 kMaxMagnitude = qint64(1) << 31; // 2147483648 for negatives
    qint64 value = 0;
    qint64 weight = magnifier;
    bool negative = false;
    bool anyDigit = false;
    for (qsizetype i = sep - 1; i >= 0; --i) {
        const QChar c = text[i];
        if (isDecDigit(c)) {
            const int d = c.unicode() - u'0';
            anyDigit = true;
            if (d != 0) {
                if (weight > kMaxMagnitude)
                    return 0;
                value += d * weight;
                if (value > kMaxMagnitude)
                    return 0;
            }
            if (weight <= kMaxMagnitude)
                weight *= 10;
        } else if (c == u'-' && i == 0) {
            negative = true;
        } else {
            return 0;
        }
    }
    if (sep < text.size()) {
        qint64 w = magnifier / 10;
        for (qsizetype i = sep + 1; i < text.size(); ++i) {
            const QChar c = text[i];
            if (!isDecDigit(c))
                return 0;
            anyDigit = true;
            value += (c.unicode() - u'0') * w;
            w /= 10;
            if (w == 0)
                break;
        }
    }
    if (!anyDigit)
        return 0;
    if (value > kMaxMagnitude || (!negative && value == kMaxMagnitude))
        return 0;
    ok = true;
    return static_cast<qint32>(negative ? -value : value);
}

QString MagnifiedIntToStr(qint32 value, qint32 magnifier) {
    if (magnifier <= 0)
        return QString();
    const qint64 magnitude = value < 0 ? -qint64(value) : qint64(value);
    QString text = QString::number(magnitude / magnifier);
    if (value < 0)
        text.prepend(u'-');
    if (magnifier == 1 || magnifier > 1000000)
        return text;
    int digits = 1;
    for (qint32 limit = 10; magnifier > limit; limit *= 10)
        ++digits;
    return text + QLocale().decimalPoint() +
           QStringLiteral("%1").arg(magnitude % magnifier, digits, 10, QLatin1Char('0'));
}

// ---- Dates and times as the user reads them -------------------------------

QString LocalDateText(const QDate& date) { return QLocale().toString(date, QLocale::ShortFormat); }

QString LocalTimeText(const QTime& time) {
    return QLocale().toString(time, QStringLiteral("HH:mm:ss"));
}
