#include "common/IntervalListV.h"
#include "common/Common.h"

namespace {

// A number of the interval text: decimal digits only, at most 2147483647.
bool toBound(const QString& digits, qint32& value) {
    if (digits.isEmpty() || digits.size() > 64)
        return false;
    qint64 v = 0;
    for (QChar c : digits) {
        if (!IsAsciiDigit(c))
            return false;
        v = v * 10 + (c.unicode() - u'0');
        if (v > TIntervalListV::OpenEnd)
            return false;
    }
    value = static_cast<qint32>(v);
    return true;
}

} // namespace

bool TIntervalListV::Parse(const QString& text, QString* error) {
    enum class State { BeforeOpen, BeforeNumber, First, FirstDot, AfterRange, Second, Done };
    std::vector<TIntervalV> parsed;
    State state = State::BeforeOpen;
    QString first;
    QString second;
    QString bad;
    bool failed = false;

    auto append = [&](const QString& lowText, const QString* highText) {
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
        parsed.push_back(iv);
        return true;
    };

    for (qsizetype i = 0; i < text.size() && state != State::Done && !failed; ++i) {
        const QChar c = text[i];
        switch (state) {
        case State::BeforeOpen:
            if (c == u'[')
                state = State::BeforeNumber;
            break;
        case State::BeforeNumber:
            if (IsAsciiDigit(c)) {
                first = c;
                state = State::First;
            }
            break;
        case State::First:
            if (c == u',' || c == u']') {
                if (!append(first, &first))
                    break;
                state = c == u',' ? State::BeforeNumber : State::Done;
            } else if (c == u'.') {
                state = State::FirstDot;
            } else {
                first += c; // converts only when all are digits
            }
            break;
        case State::FirstDot:
            if (c != u'.') {
                state = State::Done; // a single dot ends the parse
                break;
            }
            state = State::AfterRange;
            break;
        case State::AfterRange:
            if (c == u',' || c == u']') {
                if (!append(first, nullptr))
                    break;
                state = c == u',' ? State::BeforeNumber : State::Done;
            } else if (IsAsciiDigit(c)) {
                second = c;
                state = State::Second;
            }
            break;
        case State::Second:
            if (IsAsciiDigit(c)) {
                second += c;
                break;
            }
            if (!append(first, &second))
                break;
            if (c == u',')
                state = State::BeforeNumber;
            else if (c == u']')
                state = State::Done;
            else
                second += c; // the next non-digit appends from a text that no longer converts
            break;
        case State::Done:
            break;
        }
    }
    if (!failed) {
        m_items.insert(m_items.end(), parsed.begin(), parsed.end());
        if (error)
            error->clear();
        return true;
    }
    if (error)
        *error = QStringLiteral("\"%1\" is not a valid integer value in the interval list \"%2\"")
                     .arg(bad, text);
    return false;
}

bool TIntervalListV::Contains(qint32 value) const {
    for (const TIntervalV& iv : m_items)
        if (iv.Low <= value && value <= iv.High)
            return true;
    return false;
}
