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
    if ((m_count + 1) * 2 > m_slots.size()) {
        if (m_slots.size() >= MaxSlots)
            return text.toString();
        grow();
    }
    const size_t hash = hashOf(text);
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    for (; !m_slots[i].isNull(); i = (i + 1) & mask)
        if (m_hashes[i] == hash && QStringView(m_slots[i]) == text)
            return m_slots[i];
    m_slots[i] = text.toString();
    m_hashes[i] = hash;
    ++m_count;
    return m_slots[i];
}

void TTextPool::grow() {
    const size_t size = m_slots.empty() ? 64 : m_slots.size() * 2;
    std::vector<QString> table(size);
    std::vector<size_t> hashes(size);
    const size_t mask = size - 1;
    for (size_t k = 0; k < m_slots.size(); ++k) {
        if (m_slots[k].isNull())
            continue;
        size_t i = m_hashes[k] & mask;
        while (!table[i].isNull())
            i = (i + 1) & mask;
        table[i] = std::move(m_slots[k]);
        hashes[i] = m_hashes[k];
    }
    m_slots.swap(table);
    m_hashes.swap(hashes);
}
