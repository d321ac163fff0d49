/*
 * Keeps one QString for each distinct short text in a hash table with linear probing, so that a
 * repeated text comes back as a shared copy. Get answers empty and overlong texts without the
 * table, makes room through grow before it probes, then returns the match or fills the free slot
 * where the probe ended. The table size stays a power of two, because the mask stands in for a
 * modulo.
 */
#include "common/TextPool.h"

#include <cstring>

namespace {

// No more texts are kept once the table has this many slots; later texts are
// copied.
constexpr size_t MaxSlots = size_t(1) << 15;

// Eight bytes at a time: the texts are short and hashed often.
size_t hashOf(QStringView text) {
    const auto* p = reinterpret_cast<const char*>(text.utf16());
    size_t n = size_t(text.size()) * sizeof(char16_t);
    quint64 h = 0x9E3779B97F4A7C15ull ^ n;
    auto mix = [&h](quint64 word) {
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    };
    for (; n >= 8; p += 8, n -= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        mix(word);
    }
    if (n > 0) {
        quint64 word = 0;
        // The bytes the tail leaves unfilled must be zero, or equal texts would hash differently.
        std::memcpy(&word, p, n);
        mix(word);
    }
    return size_t(h ^ (h >> 29));
}

} // namespace

QString TTextPool::Get(QStringView text) {
    if (text.isEmpty())
        return QString(QLatin1String(""));
    if (text.size() > MaxPooledLength)
        return text.toString();
    // Half the slots stay free, so a probe must end: with 64 slots, the 33rd text doubles the
    // table first.
    if ((m_count + 1) * 2 > m_slots.size()) {
        if (m_slots.size() >= MaxSlots)
            return text.toString();
        grow();
    }
    const size_t hash = hashOf(text);
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    for (; !m_slots[i].Text.isNull(); i = (i + 1) & mask) {
        const TSlot& slot = m_slots[i];
        if (slot.Hash == hash && slot.Text.size() == text.size()
            && SameUtf16(reinterpret_cast<const char16_t*>(slot.Text.constData()), text.utf16(),
                         size_t(text.size())))
            return slot.Text;
    }
    m_slots[i].Text = text.toString();
    m_slots[i].Hash = hash;
    ++m_count;
    return m_slots[i].Text;
}

void TTextPool::grow() {
    const size_t size = m_slots.empty() ? 64 : m_slots.size() * 2;
    std::vector<TSlot> table(size);
    const size_t mask = size - 1;
    for (TSlot& slot : m_slots) {
        if (slot.Text.isNull())
            continue;
        size_t i = slot.Hash & mask;
        while (!table[i].Text.isNull())
            i = (i + 1) & mask;
        table[i] = std::move(slot);
    }
    m_slots.swap(table);
}
