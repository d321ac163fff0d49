#include "common/MLConst.h"

#include <QLocale>
#include <QtDebug>

#include <array>

namespace {

#include "common/MLConstTable.inc"

// Ids 41 to 43 are their prefix followed by the texts of ids 26 to 28.
constexpr int kComposedFirst = 41;
constexpr int kComposedLast = 43;
constexpr int kComposedSourceOffset = 15;

std::array<QString, MLConstCount> g_texts;
bool g_filled = false;

void ensureFilled() {
    if (!g_filled) {
        InitMLTexts();
        g_filled = true;
    }
}

bool validId(quint16 id, const char* caller) {
    if (id < MLConstCount)
        return true;
    qWarning("%s: message id %u does not exist (highest is %d)", caller, unsigned(id),
             int(MLConstHigh()));
    return false;
}

QString invalidIdText(quint16 id) { return QStringLiteral("[message id %1]").arg(id); }

// One placeholder as read from the format text.
struct TPlaceholder {
    int index = -1;      // explicit argument index, -1 for the next one
    bool left = false;   // "-": pad on the right
    int width = -1;
    int precision = -1;
    QChar type;
};

// Reads a placeholder that starts at format[pos] == '%'. Answers the position
// after it, or -1 when the text there is no placeholder this formatter reads.
qsizetype parsePlaceholder(const QString& format, qsizetype pos, TPlaceholder& ph) {
    qsizetype i = pos + 1;
    auto readNumber = [&](int& out) {
        const qsizetype start = i;
        qint64 value = 0;
        while (i < format.size() && format[i].isDigit() && format[i].unicode() < 128) {
            value = value * 10 + (format[i].unicode() - '0');
            if (value > 9999)
                return false; // no sensible width, precision or index
            ++i;
        }
        if (i == start)
            return true;
        out = int(value);
        return true;
    };
    int number = -1;
    if (!readNumber(number))
        return -1;
    if (number >= 0 && i < format.size() && format[i] == QLatin1Char(':')) {
        ph.index = number;
        number = -1;
        ++i;
    }
    if (number < 0 && i < format.size() && format[i] == QLatin1Char('-')) {
        ph.left = true;
        ++i;
    }
    if (number < 0 && !readNumber(number))
        return -1;
    ph.width = number;
    if (i < format.size() && format[i] == QLatin1Char('.')) {
        ++i;
        int precision = -1;
        if (!readNumber(precision) || precision < 0)
            return -1;
        ph.precision = precision;
    }
    if (i >= format.size())
        return -1;
    const QChar type = format[i].toLower();
    if (!QStringLiteral("dusxefgnmp").contains(type))
        return -1;
    ph.type = type;
    return i + 1;
}

QString integerText(qint64 value, int base, int minDigits) {
    const bool negative = value < 0 && base == 10;
    QString digits;
    if (base == 16) // hexadecimal shows the two's complement of a negative 32-bit value
        digits = QString::number(value >= INT32_MIN && value < 0 ? quint64(quint32(value))
                                                                  : quint64(value),
                                 16)
                     .toUpper();
    else
        digits = QString::number(negative ? -(value + 1) + quint64(1) : quint64(value));
    if (minDigits > digits.size())
        digits = QString(minDigits - digits.size(), QLatin1Char('0')) + digits;
    return negative ? QLatin1Char('-') + digits : digits;
}

QString floatText(double value, QChar type, int precision) {
    QLocale locale;
    if (type == QLatin1Char('n') || type == QLatin1Char('m')) {
        locale.setNumberOptions(QLocale::DefaultNumberOptions);
        return locale.toString(value, 'f', precision < 0 ? 2 : precision);
    }
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    if (type == QLatin1Char('f'))
        return locale.toString(value, 'f', precision < 0 ? 2 : precision);
    if (type == QLatin1Char('e'))
        return locale.toString(value, 'E', precision < 0 ? 15 : qMax(precision - 1, 0));
    return locale.toString(value, 'g', precision < 0 ? 15 : qMax(precision, 1));
}

// The argument shown in its own form, whatever the placeholder asked for.
QString naturalText(const TMLArg& arg) {
    switch (arg.kind()) {
    case TMLArg::Text:
        return arg.text();
    case TMLArg::Integer:
        return QString::number(arg.integer());
    case TMLArg::Float:
        return floatText(arg.number(), QLatin1Char('g'), -1);
    }
    return {};
}

// Renders one argument; `fits` tells whether its kind is the one asked for.
QString renderArg(const TPlaceholder& ph, const TMLArg& arg, bool& fits) {
    const char t = char(ph.type.unicode());
    fits = true;
    switch (t) {
    case 's': {
        fits = arg.kind() == TMLArg::Text;
        QString s = naturalText(arg);
        if (ph.precision >= 0 && s.size() > ph.precision)
            s.truncate(ph.precision);
        return s;
    }
    case 'd':
    case 'u':
    case 'x':
    case 'p':
        if (arg.kind() != TMLArg::Integer) {
            fits = false;
            return naturalText(arg);
        }
        if (t == 'd')
            return integerText(arg.integer(), 10, ph.precision);
        if (t == 'u')
            return integerText(arg.integer() < 0 && arg.integer() >= INT32_MIN
                                   ? qint64(quint32(arg.integer()))
                                   : arg.integer(),
                               10, ph.precision);
        return integerText(arg.integer(), 16, t == 'p' ? 8 : ph.precision);
    default: // e f g n m
        if (arg.kind() == TMLArg::Text) {
            fits = false;
            return arg.text();
        }
        return floatText(arg.kind() == TMLArg::Float ? arg.number() : double(arg.integer()),
                         ph.type, ph.precision);
    }
}

// A translated text may not match the arguments its caller passes: a
// placeholder without an argument shows nothing (not even its own text), an
// argument without a placeholder is left out.
QString formatSafe(quint16 id, const QString& format, const QList<TMLArg>& args) {
    QString out;
    out.reserve(format.size() + 32);
    qsizetype next = 0;
    bool reported = false;
    auto report = [&](const char* what) {
        if (!reported)
            qWarning("message %u (%s): %s", unsigned(id), qPrintable(MLConstName(id)), what);
        reported = true;
    };
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format[i];
        if (c != QLatin1Char('%')) {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i += 2;
            continue;
        }
        TPlaceholder ph;
        const qsizetype end = parsePlaceholder(format, i, ph);
        if (end < 0) { // not a placeholder: keep the percent sign as text
            out += c;
            ++i;
            continue;
        }
        const qsizetype argIndex = ph.index >= 0 ? ph.index : next;
        if (argIndex >= args.size()) {
            // A translated text may ask for more than its caller gives: the
            // placeholder shows nothing (its width still pads).
            report("a placeholder has no argument");
            if (ph.width > 0)
                out += QString(ph.width, QLatin1Char(' '));
            i = end;
            continue;
        }
        next = argIndex + 1;
        bool fits = true;
        QString s = renderArg(ph, args[argIndex], fits);
        if (!fits)
            report("an argument is not of the kind its placeholder asks for");
        if (ph.width > s.size()) {
            const QString pad(ph.width - s.size(), QLatin1Char(' '));
            s = ph.left ? s + pad : pad + s;
        }
        out += s;
        i = end;
    }
    return out;
}

} // namespace

void InitMLTexts() {
    g_texts[0].clear();
    for (int id = 1; id < MLConstCount; ++id) {
        g_texts[id] = QString::fromUtf16(kMLDefaultTexts[id]);
        if (id >= kComposedFirst && id <= kComposedLast)
            g_texts[id] += g_texts[id - kComposedSourceOffset];
    }
}

QString GetMLText(quint16 id) {
    if (!validId(id, "GetMLText"))
        return invalidIdText(id);
    ensureFilled();
    return g_texts[id];
}

QByteArray GetMLTextA(quint16 id) { return GetMLText(id).toUtf8(); }

QString FormatMLText(quint16 id, const QList<TMLArg>& args) {
    if (!validId(id, "FormatMLText"))
        return invalidIdText(id);
    ensureFilled();
    return formatSafe(id, g_texts[id], args);
}

void SetMLText(quint16 id, const QString& text) {
    if (!validId(id, "SetMLText"))
        return;
    ensureFilled();
    g_texts[id] = text;
}

QString MLConstName(quint16 id) {
    return id < MLConstCount ? QString::fromLatin1(kMLConstNames[id]) : QString();
}
