/*
 * Stores PCs for all slices that share a store, and lets a slice grow by one PC without disturbing
 * the others.
 */
#include "gui/analysis/TracePcs.h"

#include <algorithm>
#include <cstring>

void CTracePcStore::Append(const U32* pcs, U32 count)
{
    while (count > 0) {
        const U32 within = m_size & (kPieceSize - 1);
        if (within == 0 && (m_size >> kPieceShift) == m_pieces.size())
            m_pieces.push_back(std::make_unique_for_overwrite<U32[]>(kPieceSize));
        // Fills only the rest of the current piece: with m_size 65530 and count 10, 6 PCs go here
        // and 4 into a new piece.
        const U32 n = std::min(count, kPieceSize - within);
        std::memcpy(m_pieces[m_size >> kPieceShift].get() + within, pcs, size_t(n) * sizeof(U32));
        m_size += n;
        pcs += n;
        count -= n;
    }
}

void CTracePcs::append(U32 pc)
{
    if (!m_store || !EndsStore(m_store.get())) {
        // Another slice may read the PCs after this one's end: continue in a store of its own.
        auto own = std::make_shared<CTracePcStore>();
        // The rows are read through the old store and offset, so both are replaced only after the
        // copy.
        for (qsizetype row = 0; row < size(); ++row) {
            const U32 old = (*this)[row];
            own->Append(&old, 1);
        }
        m_store = std::move(own);
        m_offset = 0;
    }
    m_store->Append(&pc, 1);
    ++m_count;
}
