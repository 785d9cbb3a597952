#pragma once

// Multi-maps in one flat array sorted by key, for the line tables: millions of small entries
// made once per program file, where node-based hashes spend their time allocating. Entries added
// go to an unsorted tail that the next query sorts in; the values of one key come newest first.
// Readers hold ElfWrapMutex (the sort on first query writes). The arrays are the library's large
// lists (ELF_LARGE_ALLOCATOR): huge pages rather than a heap's 4 KB pages faulted in one by one.

#include "app/Types.h"
#include "elf/ELF_Arena.h"

#include <QList>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

template <class K, class V, class KeyLess> class CFlatMultiMap
{
public:
    struct CEntry
    {
        K key;
        V value;
        U32 seq; // order of insertion
    };
    typedef typename ELF_LARGE_VECTOR<CEntry>::const_iterator const_iterator;

    void insert(const K& key, const V& value) { m_entries.push_back(CEntry{key, value, m_nextSeq++}); }
    // Adds an entry age steps after the entries so far, for a batch added out of its own order:
    // among equal keys the higher age counts as newer. Skip(n) then moves past a batch of n.
    void insert(const K& key, const V& value, U32 age)
    {
        m_entries.push_back(CEntry{key, value, m_nextSeq + age});
    }
    void Skip(U32 n) { m_nextSeq += n; }
    void reserve(qsizetype n) { m_entries.reserve(size_t(n)); }
    void clear()
    {
        m_entries = {};
        m_sorted = 0;
        m_nextSeq = 0;
    }
    qsizetype size() const { return qsizetype(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }

    // Every entry, by key, the values of a key newest first.
    const_iterator begin() const
    {
        Sort();
        return m_entries.cbegin();
    }
    const_iterator end() const
    {
        Sort();
        return m_entries.cend();
    }
    // The entries of key, newest first.
    std::pair<const_iterator, const_iterator> Find(const K& key) const
    {
        Sort();
        const auto lo = std::lower_bound(m_entries.cbegin(), m_entries.cend(), key,
                                         [](const CEntry& e, const K& k) { return KeyLess()(e.key, k); });
        auto hi = lo;
        while (hi != m_entries.cend() && !KeyLess()(key, hi->key))
            ++hi;
        return {lo, hi};
    }
    // The first entry whose key is not below key.
    const_iterator LowerBound(const K& key) const
    {
        Sort();
        return std::lower_bound(m_entries.cbegin(), m_entries.cend(), key,
                                [](const CEntry& e, const K& k) { return KeyLess()(e.key, k); });
    }
    bool contains(const K& key) const
    {
        const auto [lo, hi] = Find(key);
        return lo != hi;
    }
    bool contains(const K& key, const V& value) const
    {
        const auto [lo, hi] = Find(key);
        return std::any_of(lo, hi, [&value](const CEntry& e) { return e.value == value; });
    }
    qsizetype count(const K& key) const
    {
        const auto [lo, hi] = Find(key);
        return qsizetype(hi - lo);
    }
    // The newest value of key, or V().
    V value(const K& key) const
    {
        const auto [lo, hi] = Find(key);
        return lo == hi ? V() : lo->value;
    }
    QList<V> values(const K& key) const
    {
        const auto [lo, hi] = Find(key);
        QList<V> out;
        out.reserve(hi - lo);
        for (auto it = lo; it != hi; ++it)
            out.append(it->value);
        return out;
    }
    QList<K> uniqueKeys() const
    {
        Sort();
        QList<K> keys;
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
            if (it == m_entries.cbegin() || KeyLess()((it - 1)->key, it->key)) keys.append(it->key);
        }
        return keys;
    }
    qsizetype remove(const K& key)
    {
        const auto [lo, hi] = Find(key);
        const qsizetype n = qsizetype(hi - lo);
        m_entries.erase(lo, hi);
        m_sorted = m_entries.size();
        return n;
    }
    // Removes every entry pred holds for, in one pass; the order of the rest stays.
    template <class Pred> void RemoveIf(Pred pred)
    {
        Sort();
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), pred), m_entries.end());
        m_sorted = m_entries.size();
    }
    // Sorts the entries added since the last query in; the array is then searched in place.
    void Sort() const
    {
        if (m_sorted == m_entries.size()) return;
        const auto before = [](const CEntry& a, const CEntry& b) {
            if (KeyLess()(a.key, b.key)) return true;
            if (KeyLess()(b.key, a.key)) return false;
            return a.seq > b.seq;
        };
        const auto mid = m_entries.begin() + qsizetype(m_sorted);
        // A tail added in order is neither sorted nor merged again; with nothing before it
        // there is nothing to merge (the merge would take a buffer as large as the array).
        if (!std::is_sorted(mid, m_entries.end(), before)) std::sort(mid, m_entries.end(), before);
        if (m_sorted != 0 && before(*mid, *(mid - 1)))
            std::inplace_merge(m_entries.begin(), mid, m_entries.end(), before);
        m_sorted = m_entries.size();
    }

private:
    mutable ELF_LARGE_VECTOR<CEntry> m_entries;
    mutable size_t m_sorted = 0; // entries [0, m_sorted) are in order
    U32 m_nextSeq = 0;
};

// A map in one flat sorted array: a key added again replaces its value.
template <class K, class V> class CFlatMap
{
public:
    void insert(const K& key, const V& value)
    {
        m_entries.emplace_back(key, value);
        m_compact = false;
    }
    void clear()
    {
        m_entries = {};
        m_compact = true;
    }
    void reserve(qsizetype n) { m_entries.reserve(size_t(n)); }
    qsizetype size() const
    {
        Compact();
        return qsizetype(m_entries.size());
    }
    bool isEmpty() const { return m_entries.empty(); }
    // The value of key, or nullptr.
    const V* Find(const K& key) const
    {
        Compact();
        const auto at = std::lower_bound(m_entries.cbegin(), m_entries.cend(), key,
                                         [](const std::pair<K, V>& e, const K& k) { return e.first < k; });
        return at == m_entries.cend() || key < at->first ? nullptr : &at->second;
    }
    V value(const K& key) const
    {
        const V* v = Find(key);
        return v ? *v : V();
    }
    // The entries in key order from the first whose key is not below key.
    using const_iterator = typename ELF_LARGE_VECTOR<std::pair<K, V>>::const_iterator;
    const_iterator LowerBound(const K& key) const
    {
        Compact();
        return std::lower_bound(m_entries.cbegin(), m_entries.cend(), key,
                                [](const std::pair<K, V>& e, const K& k) { return e.first < k; });
    }
    const_iterator end() const
    {
        Compact();
        return m_entries.cend();
    }
    // Sorts added entries in, keeping only the newest value of each key.
    void Compact() const
    {
        if (m_compact) return;
        // Entries added in strictly ascending order are already compact.
        m_compact = std::adjacent_find(m_entries.cbegin(), m_entries.cend(),
                                       [](const std::pair<K, V>& a, const std::pair<K, V>& b) {
                                           return !(a.first < b.first);
                                       }) == m_entries.cend();
        if (m_compact) return;
        std::stable_sort(
            m_entries.begin(), m_entries.end(),
            [](const std::pair<K, V>& a, const std::pair<K, V>& b) { return a.first < b.first; });
        size_t out = 0;
        for (size_t i = 0; i < m_entries.size(); i++) {
            if (i + 1 < m_entries.size() && !(m_entries[i].first < m_entries[i + 1].first)) continue;
            m_entries[out++] = m_entries[i];
        }
        m_entries.resize(out);
        m_compact = true;
    }

private:
    mutable ELF_LARGE_VECTOR<std::pair<K, V>> m_entries;
    mutable bool m_compact = true;
};
