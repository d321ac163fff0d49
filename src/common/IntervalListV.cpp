/*
 * Turns bracketed interval text into closed 32-bit intervals and tests values against them. Parse
 * walks the text once through a small state machine that only marks where each number starts and
 * ends; the digits are converted when a separator completes an item. One bad number undoes
 * everything the call appended, so a caller sees either the earlier list or that list plus the new
 * items. Contains then scans the stored items.
 */
#include "common/IntervalListV.h"
#include "common/Common.h"

namespace {

// A number of the interval text: decimal digits only, at most 2147483647.
bool toBound(QStringView digits, qint32& value) {
    // Leading zeros are accepted up to 64 characters in all; value stays untouched whenever the
    // answer is false.
    if (digits.isEmpty() || digits.size() > 64)
        return false;
    qint64 v = 0;
    for (QChar c : digits) {
        if (!IsAsciiDigit(c))
            return false;
        v = v * 10 + (c.unicode() - u'0');
        // Testing after each digit keeps v at or below 2147483647 before the next multiplication,
        // so the 64-bit sum cannot overflow however long the run is.
        if (v > TIntervalListV::OpenEnd)
            return false;
    }
    value = static_cast<qint32>(v);
    return true;
}

} // namespace

bool TIntervalListV::Parse(QStringView text, QString* error) {
    enum class State { BeforeOpen, BeforeNumber, First, FirstDot, AfterRange, Second, Done };
    // The items are appended as they complete and taken back when the text
    // turns out invalid. The numbers are runs of the text, kept as their
    // start and end.
    const size_t kept = m_items.size();
    // At most one item more than there are commas.
    m_items.reserve(kept + size_t(text.count(u',')) + 1);
    State state = State::BeforeOpen;
    qsizetype firstFrom = 0, firstEnd = 0;
    qsizetype secondFrom = 0, secondEnd = 0;
    QStringView bad;
    bool failed = false;

    // A null highText means an open end. On failure bad keeps the offending run for the error
    // text, and failed stops the loop, since the break after a failed append only leaves the
    // switch.
    auto append = [&](QStringView lowText, const QStringView* highText) {
        TIntervalV iv;
        if (!toBound(lowText, iv.Low)) {
            bad = lowText;
            failed = true;
            return false;
        }
        if (!highText)
            iv.High = OpenEnd;
        else if (!toBound(*highText, iv.High)) {
            bad = *highText;
            failed = true;
            return false;
        }
        m_items.push_back(iv);
        return true;
    };
    auto first = [&] { return text.sliced(firstFrom, firstEnd - firstFrom); };
    auto second = [&] { return text.sliced(secondFrom, secondEnd - secondFrom); };

    for (qsizetype i = 0; i < text.size() && state != State::Done && !failed; ++i) {
        const QChar c = text[i];
        switch (state) {
        case State::BeforeOpen:
            if (c == u'[')
                state = State::BeforeNumber;
            break;
        // Whatever is not a digit is skipped here, the closing bracket included, so "[]" runs to
        // the end of the text and succeeds without items.
        case State::BeforeNumber:
            if (IsAsciiDigit(c)) {
                firstFrom = i;
                firstEnd = i + 1;
                state = State::First;
            }
            break;
        case State::First:
            if (c == u',' || c == u']') {
                // A lone number is its own upper bound: "[5]" becomes 5..5.
                const QStringView f = first();
                if (!append(f, &f))
                    break;
                state = c == u',' ? State::BeforeNumber : State::Done;
            } else if (c == u'.') {
                state = State::FirstDot;
            } else {
                firstEnd = i + 1; // converts only when all are digits
            }
            break;
        case State::FirstDot:
            if (c != u'.') {
                state = State::Done; // a single dot ends the parse
                break;
            }
            state = State::AfterRange;
            break;
        // Characters other than a digit, "," or "]" are passed over, so "3.. 7" reads as 3..7,
        // while "3..," becomes 3..OpenEnd.
        case State::AfterRange:
            if (c == u',' || c == u']') {
                if (!append(first(), nullptr))
                    break;
                state = c == u',' ? State::BeforeNumber : State::Done;
            } else if (IsAsciiDigit(c)) {
                secondFrom = i;
                secondEnd = i + 1;
                state = State::Second;
            }
            break;
        case State::Second: {
            if (IsAsciiDigit(c)) {
                secondEnd = i + 1;
                break;
            }
            const QStringView s = second();
            if (!append(first(), &s))
                break;
            if (c == u',')
                state = State::BeforeNumber;
            else if (c == u']')
                state = State::Done;
            else
                secondEnd = i + 1; // the next non-digit appends from a text that no longer converts
            break;
        }
        case State::Done:
            break;
        }
    }
    if (!failed) {
        if (error)
            error->clear();
        return true;
    }
    m_items.resize(kept);
    // Both arguments go into one arg call, so a "%1" inside the user's text is not taken for a
    // place marker.
    if (error)
        *error = QStringLiteral("\"%1\" is not a valid integer value in the interval list \"%2\"")
                     .arg(bad, text);
    return false;
}

bool TIntervalListV::Contains(qint32 value) const {
    // Items may overlap or repeat, and one with Low above High matches nothing. With "[1, 3..7,
    // 10..]", 8 fails all three, while 12 passes the last because its High is OpenEnd.
    for (const TIntervalV& iv : m_items)
        if (iv.Low <= value && value <= iv.High)
            return true;
    return false;
}
