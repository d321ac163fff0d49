/*
 * Keeps recordings in one list ordered by last use and searched by key. A lookup also changes the
 * list: a hit moves to the back, and an entry whose bytes differ is dropped.
 */
#include "drivemodel/IdfCache.h"

#include <algorithm>

namespace {

bool SameKey(const TIdfCacheKey& a, const TIdfCacheKey& b) {
    return a.FileName == b.FileName && a.LanguageCode == b.LanguageCode && a.HeadOnly == b.HeadOnly;
}

} // namespace

std::shared_ptr<const TIdfRecording> TIdfCache::Find(const TIdfCacheKey& key,
                                                     const QByteArray& bytes) {
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const TEntry& e) { return SameKey(e.Key, key); });
    if (it == m_entries.end())
        return nullptr;
    if (it->Bytes != bytes) {
        // The file changed since: its recording is of no use any more.
        m_entries.erase(it);
        return nullptr;
    }
    // Most recently used last.
    std::rotate(it, it + 1, m_entries.end());
    // After the rotation `it` may point at another entry, so the hit is read from the back.
    return m_entries.back().Recording;
}

void TIdfCache::Store(const TIdfCacheKey& key, const QByteArray& bytes,
                      std::shared_ptr<const TIdfRecording> recording) {
    // Removing the key's old entry first keeps keys unique and spares the others: with 8 held,
    // storing one again evicts nothing.
    std::erase_if(m_entries, [&](const TEntry& e) { return SameKey(e.Key, key); });
    if (int(m_entries.size()) >= MaxFiles)
        m_entries.erase(m_entries.begin());
    m_entries.push_back(TEntry{key, bytes, std::move(recording)});
}

void TIdfCache::Clear() {
    m_entries.clear();
}

TIdfCache& IdfCache() {
    static TIdfCache cache;
    return cache;
}
