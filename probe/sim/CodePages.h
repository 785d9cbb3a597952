#pragma once

#include "app/Types.h"

#include <unordered_set>

// The pages of an engine that hold translated code. The CPU emulator checks every store to RAM for
// translated code on its page: a call out of the translated code per store. While a CCodePages is
// current on the thread that runs its engine (CScope), the engine's entries for writable pages that
// hold no code let stores go straight to memory, and a page joins the set before code on it is
// translated, its entries going then, so that stores to it are checked again. A page never leaves
// the set: keeping its stores checked after its code went is only slower.
class CCodePages
{
public:
    // The engine's page size (a power of two); the set starts empty.
    void Reset(U32 pageSize);
    // Off, stores to every page are checked as the engine does by itself; the set is kept all the
    // same, so the shortcut can come back at any time.
    void SetShortcut(bool on) { m_shortcut = on; }
    bool Shortcut() const { return m_shortcut && Ready(); }
    bool Ready() const { return m_pageBits != 0; }
    bool Holds(U32 addr) const { return m_pages.count(addr >> m_pageBits) != 0; }
    // Adds addr's page; true when it was not in the set.
    bool Add(U32 addr) { return m_pages.insert(addr >> m_pageBits).second; }
    U32 PageSize() const { return 1u << m_pageBits; }

    // The set of the engine this thread runs while it lives.
    class CScope
    {
    public:
        explicit CScope(CCodePages* pages);
        ~CScope();
        CScope(const CScope&) = delete;
        CScope& operator=(const CScope&) = delete;

    private:
        CCodePages* m_pSaved;
    };
    static CCodePages* Current();

private:
    std::unordered_set<U32> m_pages;
    U32 m_pageBits = 0; // 0: no engine yet
    bool m_shortcut = true;
};
