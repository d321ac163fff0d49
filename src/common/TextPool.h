#pragma once

// Short texts that recur many times in one file (units, values, menu texts),
// kept once: a text equal to one handed out before comes back shared, without
// a new copy. Meant for the duration of one read.

#include <QString>
#include <QStringView>

#include <cstddef>
#include <vector>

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
