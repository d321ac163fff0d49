#pragma once

// A lean hash index of non-owning pointers: open addressing with linear
// probing over a table of pointers, at most half full. The key of an item is
// derived from the item itself (KeyTraits::Hash of the item, KeyTraits::Equal
// of an item and a searched key), so the table holds nothing but pointers.
// Items are only added; removing one means rebuilding (Clear and add again).
// Used where a list that grows to thousands of items is searched once per
// added item (the parameters of an inverter, the entries of a view).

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
        place(item);
        ++m_count;
    }

    // The item whose key equals `key`; nullptr when there is none.
    template <typename Key>
    T* Find(const Key& key) const {
        if (m_count == 0)
            return nullptr;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = KeyTraits::HashKey(key) & mask;; i = (i + 1) & mask) {
            T* item = m_slots[i];
            if (!item)
                return nullptr;
            if (KeyTraits::Equal(item, key))
                return item;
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
    void place(T* item) {
        const size_t mask = m_slots.size() - 1;
        size_t i = KeyTraits::HashItem(item) & mask;
        while (m_slots[i])
            i = (i + 1) & mask;
        m_slots[i] = item;
    }
    void grow() { rehash(m_slots.empty() ? 16 : m_slots.size() * 2); }
    void rehash(size_t atLeast) {
        size_t size = 16;
        while (size < atLeast)
            size *= 2;
        std::vector<T*> old;
        old.swap(m_slots);
        m_slots.assign(size, nullptr);
        for (T* item : old)
            if (item)
                place(item);
    }

    std::vector<T*> m_slots; // size a power of two, or empty
    size_t m_count = 0;
};
