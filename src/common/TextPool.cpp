#include "common/TextPool.h"

namespace {

// No more texts are kept once the table has this many slots; later texts are
// copied.
constexpr size_t MaxSlots = size_t(1) << 15;

size_t hashOf(QStringView text) {
    size_t h = 1469598103934665603ull;
    for (QChar c : text) {
        h ^= c.unicode();
        h *= 1099511628211ull;
    }
    return h ^ (h >> 29);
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
