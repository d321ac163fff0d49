#pragma once

// Lists of integer intervals written as bracketed text such as
// "[1, 3..7, 10..]"; definition files state with them for which firmware
// versions a case applies.

#include <QString>
#include <cstdint>
#include <limits>
#include <vector>

// One closed interval; an open upper end is stored as the largest 32-bit value.
struct TIntervalV {
    qint32 Low = 0;
    qint32 High = 0;
    friend bool operator==(const TIntervalV&, const TIntervalV&) = default;
};

class TIntervalListV {
public:
    static constexpr qint32 OpenEnd = std::numeric_limits<qint32>::max();

    // Appends the intervals that text describes; the list is not cleared first.
    // Everything before the first "[" and after the closing "]" is ignored.
    // Items are N, N..M or N.. separated by ","; blanks after a comma are
    // allowed. A single "." after a number (as in "[3.5]") ends the parse
    // quietly, keeping the items completed before it; so does the end of the
    // text, dropping an unfinished item. A number that does not convert (a
    // blank before a comma, a letter, a value above 2147483647) makes the
    // whole text invalid: the answer is false, error says why, and nothing of
    // this text is appended. No check that N <= M is made.
    bool Parse(QStringView text, QString* error = nullptr);

    // True when some interval holds value (both bounds inclusive).
    bool Contains(qint32 value) const;

    int Count() const { return static_cast<int>(m_items.size()); }
    const TIntervalV& operator[](int index) const { return m_items.at(static_cast<size_t>(index)); }
    const std::vector<TIntervalV>& Items() const { return m_items; }

private:
    std::vector<TIntervalV> m_items;
};
