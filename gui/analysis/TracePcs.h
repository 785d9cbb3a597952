#pragma once

#include "app/Types.h"

#include <QtGlobal>

#include <memory>
#include <vector>

// The PCs of a trace, appended in trace order into fixed-size pieces that never move: millions of
// entries grow without copying what is stored, and a reader's index stays valid.
class CTracePcStore
{
public:
    static constexpr int kPieceShift = 16;
    static constexpr U32 kPieceSize = 1u << kPieceShift;

    U32 Size() const { return m_size; }
    U32 At(U32 index) const { return m_pieces[index >> kPieceShift][index & (kPieceSize - 1)]; }
    void Append(const U32* pcs, U32 count);

private:
    std::vector<std::unique_ptr<U32[]>> m_pieces;
    U32 m_size = 0;
};

// A run of consecutive PCs of a shared store: a trace block's rows without a list of its own.
// Reads like a list of PCs; appending to a slice that does not end the store first copies its
// PCs into a store of its own, so a slice's PCs never change under another slice.
class CTracePcs
{
public:
    class const_iterator
    {
    public:
        const_iterator(const CTracePcs* pcs, qsizetype index) : m_pcs(pcs), m_index(index) {}
        U32 operator*() const { return (*m_pcs)[m_index]; }
        const_iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator==(const const_iterator& other) const = default;

    private:
        const CTracePcs* m_pcs;
        qsizetype m_index;
    };

    CTracePcs() = default;
    CTracePcs(std::shared_ptr<CTracePcStore> store, U32 offset, U32 count)
        : m_store(std::move(store)), m_offset(offset), m_count(count)
    {
    }

    qsizetype size() const { return qsizetype(m_count); }
    bool isEmpty() const { return m_count == 0; }
    U32 operator[](qsizetype row) const { return m_store->At(m_offset + U32(row)); }
    U32 first() const { return (*this)[0]; }
    U32 last() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    void append(U32 pc);

    const CTracePcStore* Store() const { return m_store.get(); }
    U32 Offset() const { return m_offset; }
    // True when the slice's last PC is the store's last one, so the store's next PCs continue it.
    bool EndsStore(const CTracePcStore* store) const
    {
        return m_store.get() == store && m_offset + m_count == store->Size();
    }
    // Takes in the next count PCs of the store; only for a slice that ended the store before
    // they were appended.
    void Extend(U32 count) { m_count += count; }

private:
    std::shared_ptr<CTracePcStore> m_store;
    U32 m_offset = 0;
    U32 m_count = 0;
};
