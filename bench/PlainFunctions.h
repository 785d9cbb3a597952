#pragma once

#include "app/Types.h"

#include <algorithm>
#include <vector>

// The plain peers' function lookup: address ranges sorted by start, the last range found looked at
// first, else a binary search.
class CPlainFunctions
{
public:
    static constexpr U32 kNone = 0xFFFFFFFF;

    // A function's range [start, end) and the index the caller knows it by; empty ones are left out.
    void Add(U32 start, U32 end, U32 index)
    {
        if (end > start) m_funcs.push_back({start, end, index});
    }
    void Sort()
    {
        std::sort(m_funcs.begin(), m_funcs.end(),
                  [](const FUNC& a, const FUNC& b) { return a.start < b.start; });
    }

    // The index of the function holding pc; kNone when none does.
    U32 Find(U32 pc)
    {
        if (m_last < m_funcs.size() && pc >= m_funcs[m_last].start && pc < m_funcs[m_last].end)
            return m_funcs[m_last].index;
        const auto after = std::upper_bound(m_funcs.begin(), m_funcs.end(), pc,
                                            [](U32 v, const FUNC& f) { return v < f.start; });
        if (after == m_funcs.begin() || pc >= (after - 1)->end) return kNone;
        m_last = size_t(after - 1 - m_funcs.begin());
        return m_funcs[m_last].index;
    }

private:
    struct FUNC
    {
        U32 start;
        U32 end;
        U32 index;
    };
    std::vector<FUNC> m_funcs;
    size_t m_last = ~size_t(0);
};
