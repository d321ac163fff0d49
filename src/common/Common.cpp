#include "common/Common.h"

#include "common/MLConst.h"
#include "common/QvError.h"
#include "common/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <limits>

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

QByteArray EncodeWindows1252(const QString& text) {
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        char b = '?';
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            b = char(u);
        } else {
            for (int k = 0; k < 32; ++k) {
                // The unassigned bytes decode to their C1 code point; only
                // real characters map back.
                if (kCp1252High[k] == u && u > 0xFF) {
                    b = char(0x80 + k);
                    break;
                }
            }
        }
        bytes[i] = b;
    }
    return bytes;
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

QByteArray ReadFileBytes(const QString& fileName) {
    QByteArray bytes;
    QString error;
    if (!ReadRegularFile(fileName, MaxReadFileSize, bytes, error))
        throw EQvError(QStringLiteral("Cannot read file: %1").arg(error), fileName);
    return bytes;
}

bool SaveFileAtomically(const QString& fileName, const QByteArray& bytes, QString& error) {
    RemoveSaveLeftovers(fileName);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

void AppendReportLine(QString* report, const QString& text) {
    if (!report)
        return;
    if (!report->isEmpty())
        report->append(QLatin1Char('\n'));
    report->append(text);
}

bool ReadFileAsUTF16(const QString& fileName, QString& text, QString* error) {
    text.clear();
    if (error)
        error->clear();
    if (!QFileInfo::exists(fileName))
        return false;
    QByteArray bytes;
    QString why;
    if (!ReadRegularFile(fileName, MaxReadFileSize, bytes, why)) {
        if (error)
            *error = why;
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

qint32 MagnifiedStrToInt(QStringView text, qint32 magnifier, bool& ok) {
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

// ---- Serial protocol and bytes ---------------------------------------------

quint8 XorBcc(const quint8* bytes, int n) {
    if (!bytes || n <= 0)
        return 0;
    quint8 x = bytes[0];
    for (int i = 1; i < n; ++i)
        x ^= bytes[i];
    return x;
}

quint32 ElapsedTicks(quint32 now, quint32 start) {
    // Unsigned arithmetic is modulo 2^32, which is what a wrapping counter needs.
    return now - start;
}

qint32 BaudCodeToRate(qint32 code) {
    for (const TSerialSpeed& s : SerialSpeeds)
        if (s.Code == code)
            return s.Rate;
    return SerialSpeeds[0].Rate;
}

// ---- More numbers ----------------------------------------------------------

double LocaleToDouble(const QString& text) {
    QLocale locale;
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = locale.toDouble(text, &ok);
    if (!ok)
        throw EQvError(QStringLiteral("\"%1\" is not a valid floating point value").arg(text));
    return value;
}


namespace {

// Optional sign and decimal digits within 32 bits.
bool parseDecimal(QStringView text, qint32& value) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    if (i >= text.size())
        return false;
    qint64 v = 0;
    for (; i < text.size(); ++i) {
        if (!isDecDigit(text[i]))
            return false;
        v = v * 10 + (text[i].unicode() - u'0');
        if (v > (qint64(1) << 31))
            return false;
    }
    if (negative)
        v = -v;
    if (v > std::numeric_limits<qint32>::max())
        return false;
    value = static_cast<qint32>(v);
    return true;
}

qint32 scaleToInt(int n, double x, int roundFrom) {
    if (n < 0 || n > 7)
        return 0;
    const bool negative = x < 0;
    const double ax = std::fabs(x);
    const double whole = std::trunc(ax);
    const qint64 digits = static_cast<qint64>(std::trunc((ax - whole) * std::pow(10.0, n + 2)));
    qint64 r = qint64(whole) * qint64(std::pow(10.0, n)) + digits / 100;
    if (digits % 100 >= roundFrom)
        ++r;
    return static_cast<qint32>(negative ? -r : r);
}

} // namespace

bool ParseDollarHex(QStringView text, qint32& value) {
    if (text.size() < 2 || text[0] != u'$')
        return false;
    quint64 v = 0;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const int d = HexDigitValue(text[i]);
        if (d < 0)
            return false;
        v = v * 16 + quint64(d);
        if (v > 0xFFFFFFFFull)
            return false;
    }
    value = static_cast<qint32>(static_cast<quint32>(v));
    return true;
}

qint64 StrToFixed6(const QString& text) {
    auto fail = [&]() -> qint64 {
        throw EQvError(QStringLiteral("String \"%1\" is not a number!").arg(text));
    };
    bool negative = false;
    bool inFraction = false;
    int fractionDigits = 0;
    qint64 whole = 0;
    qint64 fraction = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'-' && i == 0) {
            negative = true;
        } else if (c == u'.' || c == u',') {
            if (inFraction || i == 0)
                return fail();
            inFraction = true;
        } else if (isDecDigit(c)) {
            const int d = c.unicode() - u'0';
            if (!inFraction) {
                if (whole > (std::numeric_limits<qint64>::max() / 1000000 - d) / 10)
                    return fail();
                whole = whole * 10 + d;
            } else if (fractionDigits < 6) {
                fraction = fraction * 10 + d;
                ++fractionDigits;
            }
        } else {
            return fail();
        }
    }
    for (int i = fractionDigits; i < 6; ++i)
        fraction *= 10;
    const qint64 value = whole * 1000000 + fraction;
    return negative ? -value : value;
}

float ParseFirstNumber(const QString& text) {
    qsizetype firstDigit = -1;
    qsizetype firstMinus = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isDecDigit(text[i])) {
            firstDigit = i;
            break;
        }
        if (text[i] == u'-' && firstMinus < 0)
            firstMinus = i;
    }
    if (firstDigit < 0)
        return 0;
    const qsizetype start = firstMinus >= 0 ? firstMinus : firstDigit;
    qsizetype i = firstDigit;
    while (i < text.size() && isDecDigit(text[i]))
        ++i;
    if (i < text.size() && (text[i] == u'.' || text[i] == u',')) {
        ++i;
        while (i < text.size() && !isDecDigit(text[i]))
            ++i;
        if (i >= text.size())
            return 0;
        while (i < text.size() && isDecDigit(text[i]))
            ++i;
    }
    return static_cast<float>(StrToFloatDecSep(text.mid(start, i - start)));
}

double StrToFloatDecSep(const QString& text) {
    const QString sep = QLocale().decimalPoint();
    QString t = text;
    const qsizetype at = t.indexOf(sep == QStringLiteral(".") ? u',' : u'.');
    if (at >= 0)
        t.replace(at, 1, sep);
    return LocaleToDouble(t);
}

qint32 TryHexStrToInt(const QString& text, bool& ok) {
    qint32 value = 0;
    ok = !text.isEmpty() &&
         ParseDollarHex(text.startsWith(u'$') ? text : u'$' + text, value);
    return ok ? value : 0;
}

QString ZeroPadInt(qint32 n, int width) {
    return QString::number(n).rightJustified(width, u'0');
}

qint32 Pow10Int(int n) {
    if (n < 0)
        return 0;
    if (n > 9)
        return std::numeric_limits<qint32>::max();
    qint32 r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

qint32 MulTrunc(qint32 a, double x) { return static_cast<qint32>(std::trunc(a * x)); }

double IntRatio(qint32 a, qint32 b) { return double(a) / double(b); }

qint32 ScaleSingleToInt(int n, float x) { return scaleToInt(n, double(x), 90); }

qint32 ScaleDoubleToInt(int n, double x) { return scaleToInt(n, x, 50); }

bool SameWithin2Percent(double a, double b) {
    if (a == 0 && b == 0)
        return true;
    if (a == 0 || b == 0)
        return false;
    const double r = b / a;
    return r >= 0.98 && r <= 1.02;
}

// ---- Value cells -----------------------------------------------------------

bool InvValueIsZero(const RInverterValue& v) { return v.Valid && v.Value == 0; }

void ClearInverterValue(RInverterValue& v) { v.Clear(); }

QString InvValueToStr(const RInverterValue& v) {
    return v.Valid ? QString::number(v.Value) : QStringLiteral(" ");
}

QString InvValueToMagnifiedStr(const RInverterValue& v, qint32 magnifier) {
    return v.Valid ? MagnifiedIntToStr(v.Value, magnifier) : QString();
}

RInverterValue& StrToInvValue(QStringView text, bool cutComment, RInverterValue& v) {
    v.Clear();
    if (text.isEmpty())
        return v;
    QStringView t = text;
    if (cutComment) {
        const qsizetype comment = t.indexOf(u"//");
        if (comment >= 0)
            t = t.left(comment).trimmed();
    }
    qint32 value = 0;
    const bool ok = t.startsWith(u'$') ? ParseDollarHex(t, value) : parseDecimal(t, value);
    if (ok) {
        v.Valid = true;
        v.Changed = true;
        v.Value = value;
    }
    return v;
}

qint32 RescaleInvValue(qint32 targetMagnifier, const RInverterValue& v, int decimals,
                       RInverterValue& result) {
    result = v;
    const qint64 source = decimals < 0 ? 1 : Pow10Int(decimals);
    qint64 value = v.Value;
    if (targetMagnifier > 0 && source > 0) {
        if (source > targetMagnifier)
            value /= source / targetMagnifier;
        else
            value *= targetMagnifier / source;
    }
    value = std::clamp<qint64>(value, std::numeric_limits<qint32>::min(),
                               std::numeric_limits<qint32>::max());
    result.Value = static_cast<qint32>(value);
    return result.Value;
}

AR_ValStringArray MakeValStringArray(std::initializer_list<std::pair<QString, qint32>> entries) {
    AR_ValStringArray menu;
    menu.reserve(qsizetype(entries.size()));
    for (const auto& [text, value] : entries) {
        RValString entry;
        entry.Text = text;
        entry.Value = value;
        menu.append(entry);
    }
    return menu;
}

// ---- Texts ------------------------------------------------------------------

bool SafeStrToBool(const QString& text, bool def) {
    // A single digit, the usual form, needs no number parsing.
    if (text.size() == 1 && text[0] >= u'0' && text[0] <= u'9')
        return text[0] != u'0';
    if (QString::compare(text, QStringLiteral("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (QString::compare(text, QStringLiteral("false"), Qt::CaseInsensitive) == 0)
        return false;
    try {
        return StrToFloatDecSep(text.trimmed()) != 0;
    } catch (const EQvError&) {
        return def;
    }
}

QString BoolToYesNo(bool b) { return b ? QStringLiteral("Yes") : QStringLiteral("No"); }

QString TimeDateToStr(const QDateTime& time) {
    if (!time.isValid())
        return LocalTimeText(QTime(0, 0));
    return LocalTimeText(time.time()) + QStringLiteral("  ") + LocalDateText(time.date());
}

QString RepeatChar(QChar c, int n) {
    if (n < 0)
        throw EQvError(QStringLiteral("Assertion failed: RepeatChar count %1").arg(n));
    return QString(n, c);
}

QString CopyLeft(const QString& text, int n) { return n <= 0 ? QString() : text.left(n); }

void AddToCommaList(QString& list, const QString& item) {
    if (!list.isEmpty())
        list += QStringLiteral(", ");
    list += item;
}

bool StrInArray(const QString& text, const QStringList& array) { return array.contains(text); }

bool NextDelimited(const QString& text, int& position, QChar delimiter, QString& token) {
    if (position < 1)
        position = 1;
    if (position > text.size())
        return false;
    const qsizetype from = position - 1;
    qsizetype at = text.indexOf(delimiter, from);
    if (at < 0)
        at = text.size();
    token = text.mid(from, at - from);
    position = static_cast<int>(at + 2);
    return true;
}

QString MakeValidFileName(const QString& name) {
    QString out = name;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        const bool keep = u == u' ' || u == u'-' || (u >= u'0' && u <= u'9') ||
                          (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
        if (!keep)
            c = u'_';
    }
    return out.trimmed();
}

QString ExtractFileBaseName(const QString& path) {
    const qsizetype sep = qMax(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const QString name = path.mid(sep + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

QString LastTwoPathParts(const QString& path) {
    if (path.size() <= 2)
        return path;
    int seen = 0;
    for (qsizetype i = path.size() - 1; i >= 0; --i)
        if (path[i] == u'/' || path[i] == u'\\')
            if (++seen == 2)
                return path.mid(i + 1);
    return path;
}

int FontStylesToInt(const QFont& font) {
    return (font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) | (font.underline() ? 4 : 0) |
           (font.strikeOut() ? 8 : 0);
}

void IntToFontStyles(int styles, QFont& font) {
    font.setBold(styles & 1);
    font.setItalic(styles & 2);
    font.setUnderline(styles & 4);
    font.setStrikeOut(styles & 8);
}

quint64 DateTimeToUtcFileTime(const QDateTime& time) {
    constexpr quint64 kEpochOffset = 116444736000000000ull; // 1601-01-01 to 1970-01-01
    return kEpochOffset + quint64(time.toMSecsSinceEpoch()) * 10000ull;
}

// ---- Folders and files ------------------------------------------------------

QString GetPersonalFolder() {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return path.isEmpty() ? QString() : path + u'/';
}

QString FindFileIgnoringCase(const QString& folder, const QString& name) {
    QString current = folder.isEmpty() ? QStringLiteral(".") : folder;
    const QStringList parts = QString(name).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QString();
    for (const QString& part : parts) {
        const QDir dir(current);
        if (QFileInfo::exists(dir.filePath(part))) {
            current = dir.filePath(part);
            continue;
        }
        const QStringList entries =
            dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDir::Name);
        QString found;
        for (const QString& e : entries)
            if (QString::compare(e, part, Qt::CaseInsensitive) == 0) {
                found = e;
                break;
            }
        if (found.isEmpty())
            return QString();
        current = dir.filePath(found);
    }
    return current;
}

// ---- Serial port choices ----------------------------------------------------

QStringList ComPortComboItems(bool withDefault) {
    QStringList items;
    if (withDefault)
        items << GetMLText(mlSTDComPort);
    for (int n = 1; n <= 32; ++n)
        items << QStringLiteral("Com %1").arg(n);
    return items;
}
