#pragma once

// Short texts that recur many times in one file (units, values, menu texts),
// kept once: a text equal to one handed out before comes back shared, without
// a new copy. Meant for the duration of one read.

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstring>
#include <vector>

// Whether n UTF-16 units at a and at b are equal: eight bytes at a time, done
// in place (the texts compared are short, and a call to memcmp costs more
// than the comparison).
inline bool SameUtf16(const char16_t* a, const char16_t* b, size_t n) {
    for (; n >= 4; a += 4, b += 4, n -= 4) {
        quint64 x;
        quint64 y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y)
            return false;
    }
    for (; n > 0; ++a, ++b, --n)
        if (*a != *b)
            return false;
    return true;
}

class TTextPool {
public:
    // Longer texts are rarely repeated; they are copied without a look-up.
    static constexpr qsizetype MaxPooledLength = 32;

    // A string equal to `text` (never null).
    QString Get(QStringView text);

private:
    void grow();

    struct TSlot {
        QString Text; // null: a free slot
        size_t Hash = 0;
    };
    std::vector<TSlot> m_slots; // open addressing; size a power of two, or empty
    size_t m_count = 0;
};
