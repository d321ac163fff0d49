/*
 * Searches parameter menus by value or by nearest number, and builds them from their menu text.
 * The look-ups scan the array in order and mostly go through ValStringIndexOf, so the first of
 * several equal values decides. ParseValStrings runs a TMenuParser over the text: Parse walks it
 * once as a state machine, the first language block creates the entries, and each later block is
 * compared with them position by position. A block in the loaded language also replaces the
 * entries it is compared with. Faults only set the error flag; parsing goes on and the menu is
 * still filled.
 */
#include "common/ValString.h"

#include "common/Common.h"
#include "common/MLConst.h"
#include "common/QvError.h"
#include "common/TextPool.h"

#include <QVarLengthArray>

#include <algorithm>

#include <cmath>
#include <limits>

int ValStringIndexOf(const AR_ValStringArray& menu, qint32 value) {
    for (int i = 0; i < menu.size(); ++i)
        if (menu[i].Value == value)
            return i;
    return -1;
}

QString ValStringText(const AR_ValStringArray& menu, qint32 value) {
    // Searched from the back, so with two entries of value 1, "A" then "B", the answer is "B",
    // while ValStringIndexOf finds "A".
    for (int i = int(menu.size()) - 1; i >= 0; --i)
        if (menu[i].Value == value)
            return menu[i].Text;
    return {};
}

int ValStringAdd(AR_ValStringArray& menu, qint32 value, const QString& text) {
    // Refusing a known value keeps an added entry reachable, since the look-ups by index stop at
    // the first match.
    if (ValStringIndexOf(menu, value) >= 0)
        return -1;
    RValString entry;
    entry.Value = value;
    entry.Text = text;
    menu.append(entry);
    return int(menu.size()) - 1;
}

bool ValStringValueAfter(const AR_ValStringArray& menu, qint32 value, qint32& next) {
    const int i = ValStringIndexOf(menu, value);
    // On false, next keeps what the caller had in it; on true it is set whether or not the
    // following entry is Continued.
    if (i < 0 || i + 1 >= menu.size())
        return false;
    next = menu[i + 1].Value;
    return true;
}

bool ValStringFindChained(const AR_ValStringArray& menu, qint32 value, qint32& next) {
    const int i = ValStringIndexOf(menu, value);
    if (i < 0)
        return false;
    // With the entries 1, 2 (Continued) and 3, value 1 gives 2, and value 2 gives -1 because 3
    // starts a chain of its own. Both answer true; only a missing value answers false.
    next = (i + 1 < menu.size() && menu[i + 1].Continued) ? menu[i + 1].Value : -1;
    return true;
}

int ValStringNearestIndex(const AR_ValStringArray& menu, double x) {
    int best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int i = 0; i < menu.size(); ++i) {
        double number = 0;
        try {
            number = ParseFirstNumber(menu[i].Text);
        } catch (const EQvError&) {
            continue; // a text whose number does not convert is no candidate
        }
        const double distance = std::fabs(number - x);
        // The first number that converts is taken whatever its distance. After that only a
        // strictly smaller distance wins: for x = 15 the texts "10" and "20" are both 5 away, and
        // "10" stays. The result is -1 also when no text converts.
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

QString ValStringValueText(qint32 value, qint32 magnification, const AR_ValStringArray& menu,
                           bool textOnly) {
    const int i = ValStringIndexOf(menu, value);
    if (i < 0)
        return GetMLText(MLValueUnknown) + QStringLiteral(" (")
               + MagnifiedIntToStr(value, magnification) + QLatin1Char(')');
    const RValString& e = menu[i];
    if (textOnly || e.TextOnly)
        return e.Text;
    return MagnifiedIntToStr(value, magnification) + QLatin1Char('-') + e.Text;
}

namespace {

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool isAsciiLetter(QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
           || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

// Whether the text, its ASCII letters in lower case, equals the lower-case name.
bool isOptionName(QStringView text, QLatin1String name) {
    if (text.size() != name.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        if (c != name[i].unicode())
            return false;
    }
    return true;
}

// Number and Tag last as long as their run of digits or letters. Waiting lies between a number and
// its text, where options in brackets may come; the closing quote leads back to Between.
enum class EScan { Between, Number, Waiting, Brackets, Quotes, Tag };

// The value of a run of decimal digits; 0 above 2147483647.
qint32 digitsValue(QStringView digits) {
    qint64 v = 0;
    for (QChar c : digits) {
        v = v * 10 + (c.unicode() - u'0');
        // Checked after each digit, so the 64-bit sum cannot overflow however long the run is.
        if (v > std::numeric_limits<qint32>::max())
            return 0;
    }
    return qint32(v);
}

// Builds the menu from the first language block and checks the later ones.
class TMenuParser {
public:
    TMenuParser(const QString& languageCode, TTextPool* pool)
        : m_language(languageCode), m_pool(pool) {}

    bool error = false;

    // Every token is a run of characters of the text, so it is kept as its
    // start position; only a menu text is copied out.
    void Parse(const QString& text) {
        EScan state = EScan::Between;
        const QChar* d = text.constData();
        const qsizetype n = text.size();
        qsizetype from = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = d[i];
            switch (state) {
            case EScan::Between:
                if (isAsciiDigit(c)) {
                    from = i;
                    state = EScan::Number;
                } else if (isAsciiLetter(c)) {
                    from = i;
                    state = EScan::Tag;
                }
                break;
            case EScan::Number:
                // The character that ends the number is consumed here. A "*" therefore marks the
                // chain only directly behind the digits, and a quote in that place does not open
                // the text.
                if (!isAsciiDigit(c)) {
                    m_entry = RValString();
                    m_entry.Value = digitsValue(QStringView(d + from, i - from));
                    m_entry.Continued = c == QLatin1Char('*');
                    state = EScan::Waiting;
                }
                break;
            case EScan::Waiting:
                if (c == QLatin1Char('[')) {
                    from = i + 1;
                    state = EScan::Brackets;
                } else if (c == QLatin1Char('"')) {
                    from = i + 1;
                    state = EScan::Quotes;
                }
                break;
            case EScan::Brackets:
                if (c == QLatin1Char(']')) {
                    const QStringView option(d + from, i - from);
                    if (isOptionName(option, QLatin1String("user_none_selectable"))) {
                        m_entry.NoneSelectable = true;
                    } else if (isOptionName(option,
                                            QLatin1String("user_none_selectable_valhidden"))) {
                        m_entry.NoneSelectable = true;
                        m_entry.ValueHidden = true;
                    }
                    // Back to Waiting, so several options can precede one text. An unknown option
                    // is skipped without an error.
                    state = EScan::Waiting;
                }
                break;
            case EScan::Quotes:
                // The text runs up to the next quote.
                while (i < n && d[i] != QLatin1Char('"'))
                    ++i;
                // A text with no closing quote runs to the end of the input, and its entry is
                // dropped. That alone sets no error in the first block; in a later block EndBlock
                // notices the entry that did not come.
                if (i < n) {
                    qsizetype textFrom = from;
                    // A mark inside the quotes works like one behind the number: "*Run" is stored
                    // as "Run" and Continued. A lone "*" is kept as the text itself.
                    if (i - from > 1 && d[from] == QLatin1Char('*')) {
                        ++textFrom;
                        m_entry.Continued = true;
                    }
                    // A later language block that only checks the entries
                    // does not need their texts.
                    if (!m_checking || m_replace)
                        m_entry.Text = m_pool ? m_pool->Get(QStringView(d + textFrom, i - textFrom))
                                              : text.mid(textFrom, i - textFrom);
                    StoreEntry();
                    state = EScan::Between;
                }
                break;
            case EScan::Tag:
                if (!isAsciiLetter(c)) {
                    // A tag ended by anything but a colon is a fault, yet its block still starts,
                    // so the entries behind it are compared and not appended to the menu.
                    if (c != QLatin1Char(':'))
                        error = true;
                    StartBlock(QStringView(d + from, i - from));
                    state = EScan::Between;
                }
                break;
            }
        }
        // No further tag follows the last block, so its count has to be checked here.
        EndBlock();
        // Two entries with one value make the menu text faulty.
        QVarLengthArray<qint32, 32> values;
        for (const RValString& e : std::as_const(m_menu))
            values.append(e.Value);
        // The values are sorted in a copy, which brings equal ones together and leaves the menu in
        // its own order.
        std::sort(values.begin(), values.end());
        if (std::adjacent_find(values.begin(), values.end()) != values.end())
            error = true;
    }

private:
    // Decides whether the entries to come define the menu or are checked against it. Entries that
    // stand before any tag already count as the defining block, so the first tag after them starts
    // a checking one. The tag of the defining block is not compared with the language: its texts
    // remain when no later block matches.
    void StartBlock(QStringView tag) {
        if (!m_anyTag && m_menu.isEmpty()) {
            // The text begins with a tag: its block defines the menu.
            m_anyTag = true;
            return;
        }
        m_anyTag = true;
        EndBlock();
        m_checking = true;
        m_position = 0;
        // Compared with case, so "DE" does not match the code "de".
        m_replace = tag == m_language;
    }

    void EndBlock() {
        // Catches a block that is too short: after a first block of three entries, one with two
        // leaves m_position at 2. A block that is too long is caught in StoreEntry.
        if (m_checking && m_position < m_menu.size())
            error = true;
    }

    void StoreEntry() {
        // The entry is made anew for the next number: it can be moved.
        if (!m_checking) {
            m_menu.append(std::move(m_entry));
            return;
        }
        if (m_position >= m_menu.size()) {
            error = true;
            return;
        }
        RValString& target = m_menu[m_position++];
        if (target.Value != m_entry.Value || target.Continued != m_entry.Continued)
            error = true;
        // The whole entry is replaced, with its value and options as well as its text, even when
        // the comparison has just failed.
        if (m_replace)
            target = std::move(m_entry);
    }

public:
    // The entries, collected here and copied into the menu once their
    // number is known.
    QVarLengthArray<RValString, 16> m_menu;

private:
    // Held by reference: the string must outlive the parser.
    const QString& m_language;
    TTextPool* m_pool;
    RValString m_entry;
    bool m_anyTag = false;
    bool m_checking = false;
    bool m_replace = false;
    // Index of the menu entry that the next entry of a checking block is compared with.
    int m_position = 0;
};

} // namespace

void ParseValStrings(AR_ValStringArray& menu, const QString& text, bool& error,
                     const QString& languageCode, TTextPool* pool) {
    menu.clear();
    // Most parameters have no menu: nothing to parse, nothing to allocate.
    if (text.isEmpty()) {
        error = false;
        return;
    }
    TMenuParser parser(languageCode, pool);
    parser.Parse(text);
    if (!parser.m_menu.isEmpty())
        menu.reserve(parser.m_menu.size());
    for (RValString& entry : parser.m_menu)
        menu.append(std::move(entry));
    // Assigned and not merged, so a fault the caller noted earlier in the same variable is lost.
    error = parser.error;
}
