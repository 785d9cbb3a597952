/*
 * Sets the page shift and keeps a per-thread current set, which nested scopes save and restore.
 */
#include "probe/sim/CodePages.h"

namespace {

thread_local CCodePages* t_pCurrent = nullptr;

} // namespace

void CCodePages::Reset(U32 pageSize)
{
    m_pages.clear();
    m_pageBits = 0;
    // A size of 4096 gives 12; one that is no power of two leaves 0.
    if (pageSize >= 2 && (pageSize & (pageSize - 1)) == 0)
        while ((1u << m_pageBits) != pageSize)
            ++m_pageBits;
}

CCodePages::CScope::CScope(CCodePages* pages) : m_pSaved(t_pCurrent)
{
    t_pCurrent = pages;
}

CCodePages::CScope::~CScope()
{
    t_pCurrent = m_pSaved;
}

CCodePages* CCodePages::Current()
{
    return t_pCurrent;
}
