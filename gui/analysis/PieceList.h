#pragma once

#include <QtGlobal>

#include <memory>
#include <vector>

// A list of values kept in fixed-size pieces that never move: millions of values grow without
// copying the ones stored, each new piece a small allocation. Reads like a QList; a copy shares
// the pieces, and a change copies only the piece it changes while another list shares it.
template <class T, int PieceShift = 12> class CPieceList
{
    static constexpr qsizetype kPieceSize = qsizetype(1) << PieceShift;
    static constexpr qsizetype kMask = kPieceSize - 1;
    struct CPiece
    {
        T values[kPieceSize];
    };

public:
    template <class List, class Value> class Iterator
    {
    public:
        Iterator(List* list, qsizetype index) : m_list(list), m_index(index) {}
        Value& operator*() const { return m_list->Get(m_index); }
        Value* operator->() const { return &m_list->Get(m_index); }
        Iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_index == other.m_index; }

    private:
        List* m_list;
        qsizetype m_index;
    };
    using iterator = Iterator<CPieceList, T>;
    using const_iterator = Iterator<const CPieceList, const T>;

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    const T& operator[](qsizetype i) const { return Get(i); }
    const T& at(qsizetype i) const { return Get(i); }
    const T& first() const { return Get(0); }
    const T& front() const { return Get(0); }
    const T& last() const { return Get(m_size - 1); }
    T& operator[](qsizetype i) { return Get(i); }
    T& first() { return Get(0); }
    T& last() { return Get(m_size - 1); }

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_size}; }
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, m_size}; }

    // A new value at the end, as T{} makes it.
    T& emplaceBack()
    {
        if ((m_size & kMask) == 0 && qsizetype(m_pieces.size()) == (m_size >> PieceShift))
            m_pieces.push_back(std::make_shared<CPiece>());
        return Get(m_size++);
    }
    void removeLast()
    {
        Q_ASSERT(m_size > 0);
        // The slot is made new: what the value held goes now, and the next emplaceBack finds T{}.
        Get(m_size - 1) = T{};
        --m_size;
    }
    void clear()
    {
        m_pieces.clear();
        m_size = 0;
    }

private:
    const T& Get(qsizetype i) const
    {
        Q_ASSERT(i >= 0 && i < m_size);
        return m_pieces[size_t(i >> PieceShift)]->values[i & kMask];
    }
    T& Get(qsizetype i)
    {
        Q_ASSERT(i >= 0 && i < m_size + 1);
        std::shared_ptr<CPiece>& piece = m_pieces[size_t(i >> PieceShift)];
        if (piece.use_count() > 1) piece = std::make_shared<CPiece>(*piece);
        return piece->values[i & kMask];
    }

    std::vector<std::shared_ptr<CPiece>> m_pieces;
    qsizetype m_size = 0;
};
