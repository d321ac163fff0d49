#pragma once

// A lean hash index of non-owning pointers: open addressing with linear
// probing over a table of pointers with their hashes, at most half full. The
// key of an item is derived from the item itself (KeyTraits::HashItem of the
// item, KeyTraits::HashKey of a searched key, KeyTraits::Equal of an item and
// a searched key; optionally KeyTraits::ExactHash of a hash, true when no
// two keys share that hash, which spares Equal). The stored hash spares most
// Equal calls, each of which would reach into another item, and lets the
// table grow without hashing the items again. Items are only added;
// removing one means rebuilding (Clear and add again). Used where a list
// that grows to thousands of items is searched once per added item (the
// parameters of an inverter, the entries of a view).

#include <QtGlobal>

#include <cstddef>
#include <vector>

template <typename T, typename KeyTraits>
class TPtrHashIndex {
public:
    // Adds an item; the caller makes sure that no equal item is present.
    void Insert(T* item) {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        place(TSlot{item, KeyTraits::HashItem(item)});
        ++m_count;
    }

    // The item whose key equals `key`, which is the item's own key; when
    // there is none, adds the item and answers nullptr. One look-up where
    // Find and Insert would make two.
    template <typename Key>
    T* FindOrInsert(T* item, const Key& key) {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        const size_t mask = m_slots.size() - 1;
        const size_t hash = KeyTraits::HashKey(key);
        size_t i = hash & mask;
        for (; m_slots[i].Item; i = (i + 1) & mask)
            if (same(m_slots[i], hash, key))
                return m_slots[i].Item;
        m_slots[i] = TSlot{item, hash};
        ++m_count;
        return nullptr;
    }

    // The item whose key equals `key`; nullptr when there is none.
    template <typename Key>
    T* Find(const Key& key) const {
        if (m_count == 0)
            return nullptr;
        const size_t mask = m_slots.size() - 1;
        const size_t hash = KeyTraits::HashKey(key);
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const TSlot& slot = m_slots[i];
            if (!slot.Item)
                return nullptr;
            if (same(slot, hash, key))
                return slot.Item;
        }
    }

    void Clear() {
        m_slots.clear();
        m_count = 0;
    }
    size_t Count() const { return m_count; }
    void Reserve(size_t count) {
        if (count * 2 > m_slots.size())
            rehash(count * 2);
    }

private:
    struct TSlot {
        T* Item = nullptr;
        size_t Hash = 0;
    };
    template <typename Key>
    static bool same(const TSlot& slot, size_t hash, const Key& key) {
        if (slot.Hash != hash)
            return false;
        if constexpr (requires { KeyTraits::ExactHash(hash); }) {
            if (KeyTraits::ExactHash(hash))
                return true;
        }
        return KeyTraits::Equal(slot.Item, key);
    }
    void place(const TSlot& slot) {
        const size_t mask = m_slots.size() - 1;
        size_t i = slot.Hash & mask;
        while (m_slots[i].Item)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
    void grow() { rehash(m_slots.empty() ? 16 : m_slots.size() * 2); }
    void rehash(size_t atLeast) {
        size_t size = 16;
        while (size < atLeast)
            size *= 2;
        std::vector<TSlot> old;
        old.swap(m_slots);
        m_slots.assign(size, TSlot{});
        for (const TSlot& slot : old)
            if (slot.Item)
                place(slot);
    }

    std::vector<TSlot> m_slots; // size a power of two, or empty
    size_t m_count = 0;
};
