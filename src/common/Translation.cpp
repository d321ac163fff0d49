#include "common/Translation.h"

namespace {

bool isTagLetter(QChar c) {
    const int low = c.unicode() & 0xFF;
    return (low >= 'A' && low <= 'Z') || (low >= 'a' && low <= 'z');
}

} // namespace

QStringView PickLangTextView(QStringView text, const QString& code) {
    const QChar* d = text.data();
    const qsizetype n = text.size();
    // The last tag before the next text in quotes, and the first text seen;
    // both as positions, so that only the picked text is copied.
    qsizetype tagFrom = 0;
    qsizetype tagLen = 0;
    qsizetype firstFrom = -1;
    qsizetype firstLen = 0;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = d[i];
        if (isTagLetter(c)) {
            tagFrom = i;
            while (i < n && isTagLetter(d[i]))
                ++i;
            tagLen = i - tagFrom;
            ++i; // the character that ends a tag is consumed with it
            continue;
        }
        ++i;
        if (c != QLatin1Char('"'))
            continue;
        // Quotes right after the opening one do not close an empty text.
        while (i < n && d[i] == QLatin1Char('"'))
            ++i;
        const qsizetype from = i;
        while (i < n && d[i] != QLatin1Char('"'))
            ++i;
        if (i >= n)
            break; // a text that is not closed is not taken
        const qsizetype len = i - from;
        ++i;
        if (tagLen == code.size() && tagLen > 0
            && QStringView(d + tagFrom, tagLen).compare(code, Qt::CaseInsensitive) == 0)
            return text.sliced(from, len);
        if (firstFrom < 0) {
            firstFrom = from;
            firstLen = len;
            // Without a language code no later text can win.
            if (code.isEmpty())
                break;
        }
        tagLen = 0;
    }
    return firstFrom >= 0 ? text.sliced(firstFrom, firstLen) : text;
}

QString PickLangText(const QString& text, const QString& languageCode) {
    const QStringView picked = PickLangTextView(text, languageCode);
    // A text without quotes comes back whole, shared.
    if (picked.size() == text.size())
        return text;
    return picked.toString();
}
