/*
 * Caches target memory in 64 KB pages found by the upper 16 address bits, with a state byte for
 * each data byte, and keeps core and coprocessor registers as value and state pairs. Range
 * functions split their work into pieces within one page. Existing looks a page up and Create also
 * makes a missing one, which can evict the least recently used page. The tables are plain statics
 * without a lock of their own, so callers must keep calls from overlapping.
 */
#include "device/MCACHE.h"

#include "device/CopReg.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// A page is its data bytes followed by their state bytes.
constexpr U32 kPageBytes = 2 * MCACHE_PAGE_SIZE;

// A null mem marks a slot without a page. lastUse holds the clock value of the latest access, and
// the smallest one is evicted first.
struct PAGE
{
    U8* mem = nullptr;
    U64 lastUse = 0;
};

struct ITEM
{
    U32 value = 0;
    U8 state = MCACHE_UNKNOWN;
};

PAGE s_pages[MCACHE_NUM_PAGES];
U32 s_pageCount = 0;
U32 s_pageLimit = MCACHE_DEFAULT_PAGE_LIMIT;
U64 s_useClock = 0;
ITEM s_regs[MCACHE_NUM_REGS];
ITEM s_cprs[MCACHE_NUM_CPRS];
// Result storage for MCACHE_GetRegValues, which hands out pointers to it; the next call overwrites
// what they show.
U32 s_batchValues[MCACHE_NUM_REGS];
U8 s_batchStates[MCACHE_NUM_REGS];

U8* Data(PAGE& page)
{
    return page.mem;
}

U8* States(PAGE& page)
{
    return page.mem + MCACHE_PAGE_SIZE;
}

void ClearPage(U8* mem)
{
    memset(mem, 0, MCACHE_PAGE_SIZE);
    memset(mem + MCACHE_PAGE_SIZE, MCACHE_UNKNOWN, MCACHE_PAGE_SIZE);
}

void FreePage(U32 index)
{
    // The page must exist, as the count drops unconditionally.
    delete[] s_pages[index].mem;
    s_pages[index].mem = nullptr;
    --s_pageCount;
}

// Frees least recently used pages until fewer than the limit remain, never the one kept.
void EvictDownTo(U32 limit, U32 keep)
{
    // Stops at exactly limit pages, so MCACHE_AllocPage passes one less than its limit to make
    // room for the new page.
    while (s_pageCount > limit) {
        U32 oldest = MCACHE_NUM_PAGES;
        for (U32 i = 0; i < MCACHE_NUM_PAGES; ++i) {
            if (!s_pages[i].mem || i == keep) continue;
            if (oldest == MCACHE_NUM_PAGES || s_pages[i].lastUse < s_pages[oldest].lastUse) oldest = i;
        }
        // Only the kept page is left, so nothing more can be freed.
        if (oldest == MCACHE_NUM_PAGES) return;
        FreePage(oldest);
    }
}

// The page, used now; null when it does not exist.
PAGE* Existing(U32 index)
{
    if (index >= MCACHE_NUM_PAGES || !s_pages[index].mem) return nullptr;
    // State queries come through here too, so merely asking about a page protects it from eviction
    // for a while.
    s_pages[index].lastUse = ++s_useClock;
    return &s_pages[index];
}

// The page, created when missing; null when the index is invalid or memory ran out.
PAGE* Create(U32 index)
{
    // Does nothing for a page that exists. A failed allocation shows up as null from Existing.
    MCACHE_AllocPage(index);
    return Existing(index);
}

// Pieces stay inside one page.
bool PieceFits(U32 offset, U32 n)
{
    // The offset is tested first so that the subtraction cannot go below zero, and no sum is
    // formed that could overflow.
    return offset < MCACHE_PAGE_SIZE && n <= MCACHE_PAGE_SIZE - offset;
}

bool Wraps(U32 addr, U32 len)
{
    // A range ending exactly at 2^32 is refused as well: 0xFFFFFFFC with length 4 fails,
    // 0xFFFFFFFB with length 4 passes.
    return U64(addr) + len > 0xFFFFFFFFull;
}

// Calls fn(page, offset, n) for each non-empty piece of the range in address order; stops when fn
// returns false.
template <typename Fn> void ForEachPiece(U32 addr, U32 len, Fn fn)
{
    U64 a = addr;
    const U64 end = U64(addr) + len;
    while (a < end) {
        const U32 page = U32(a >> 16);
        const U32 offset = U32(a & 0xFFFF);
        // Four bytes at 0x1FFFE become two pieces: page 1, offset 0xFFFE, 2 bytes, then page 2,
        // offset 0, 2 bytes.
        const U32 n = U32(std::min<U64>(end - a, MCACHE_PAGE_SIZE - offset));
        if (!fn(page, offset, n)) return;
        a += n;
    }
}

int CombinedState(const U8* states, U32 n)
{
    // The order is the ranking: one unknown byte outweighs requested ones, and those outweigh
    // failed ones. An empty piece counts as valid.
    for (int state : {MCACHE_UNKNOWN, MCACHE_REQUESTED, MCACHE_FAILED}) {
        if (memchr(states, state, n)) return state;
    }
    return MCACHE_VALID;
}

int CPRIndex(const ARM_CPR* cpr)
{
    if (!cpr || cpr->CRn > 15 || cpr->CRm > 15 || cpr->Op1 > 7 || cpr->Op2 > 7) return -1;
    // Gives each register its own index from 0 to 16383. CRm counts 1024, CRn 64, Op1 8 and Op2 1,
    // so CRn 1 with the rest 0 is index 64.
    return int(((cpr->CRm * 16 + cpr->CRn) * 8 + cpr->Op1) * 8 + cpr->Op2);
}

} // namespace

void MCACHE_AllocPage(U32 page)
{
    if (page >= MCACHE_NUM_PAGES || s_pages[page].mem) return;
    // Room is made before the allocation, so the evicted page is gone even if the allocation then
    // fails. MCACHE_SetPageLimit keeps the limit at 1 or more, so the subtraction cannot wrap.
    EvictDownTo(s_pageLimit - 1, page);
    U8* mem = new (std::nothrow) U8[kPageBytes];
    if (!mem) return;
    ClearPage(mem);
    s_pages[page].mem = mem;
    s_pages[page].lastUse = ++s_useClock;
    ++s_pageCount;
}

U32 MCACHE_SetState(U32 addr, U32 len, U8 state)
{
    if (Wraps(addr, len)) return 0;
    U32 done = 0;
    ForEachPiece(addr, len, [&](U32 index, U32 offset, U32 n) {
        PAGE* page = Existing(index);
        // Pages are not created just to hold a state. The work stops at the first missing one, and
        // the result tells how many bytes before it were set.
        if (!page) return false;
        memset(States(*page) + offset, state, n);
        done += n;
        return true;
    });
    return done;
}

int MCACHE_GetPageState(U32 page, U32 offset, U32 n)
{
    PAGE* p = Existing(page);
    if (!p) return MCACHE_FAILED;
    if (!PieceFits(offset, n)) return MCACHE_VALID;
    return CombinedState(States(*p) + offset, n);
}

int MCACHE_GetState(U32 addr, U32 len)
{
    if (Wraps(addr, len)) return MCACHE_FAILED;
    int state = MCACHE_VALID;
    ForEachPiece(addr, len, [&](U32 page, U32 offset, U32 n) {
        // A missing page counts as failed. The walk continues regardless, so every existing page
        // in the range is marked as used.
        state = std::max(state, MCACHE_GetPageState(page, offset, n));
        return true;
    });
    return state;
}

I64 MCACHE_FindState(U32 addr, U32 len, U8 state)
{
    if (Wraps(addr, len)) return -1;
    I64 found = -1;
    ForEachPiece(addr, len, [&](U32 index, U32 offset, U32 n) {
        PAGE* page = Existing(index);
        if (!page) {
            // Tells a missing page (-2) from a range searched to its end without a match (-1).
            found = -2;
            return false;
        }
        const U8* states = States(*page) + offset;
        if (const void* hit = memchr(states, state, n)) {
            // For page 2, offset 0x10 and a hit 3 bytes further on, the address is 0x20013.
            found = I64((U64(index) << 16) + offset + U32(static_cast<const U8*>(hit) - states));
            return false;
        }
        return true;
    });
    return found;
}

int MCACHE_WritePage(U32 page, U32 offset, U32 n, const U8* data, const U8* states)
{
    if (!data || !PieceFits(offset, n)) return -1;
    PAGE* p = Create(page);
    // A byte the cache cannot hold was not stored.
    if (!p) return -1;
    memcpy(Data(*p) + offset, data, n);
    if (states) {
        memcpy(States(*p) + offset, states, n);
    } else {
        memset(States(*p) + offset, MCACHE_VALID, n);
    }
    return 0;
}

int MCACHE_WriteRange(U32 addr, U32 len, const U8* data, const U8* states)
{
    if (!data || len == 0 || Wraps(addr, len)) return -1;
    U32 done = 0;
    ForEachPiece(addr, len, [&](U32 page, U32 offset, U32 n) {
        // Earlier pieces stay written when a later page cannot be created; the caller sees this as
        // a count below len.
        if (MCACHE_WritePage(page, offset, n, data + done, states ? states + done : nullptr) != 0)
            return false;
        done += n;
        return true;
    });
    return int(done);
}

int MCACHE_ReadPage(U32 page, U32 offset, U32 n, U8* data, U8* states)
{
    if (n == 0 || !PieceFits(offset, n)) return -1;
    // Reading creates the page too, so memory not cached yet reads as zeros in the unknown state.
    // Only when no page can be had are the bytes reported as failed.
    PAGE* p = Create(page);
    if (!p) {
        if (data) memset(data, 0, n);
        if (states) memset(states, MCACHE_FAILED, n);
        return MCACHE_FAILED;
    }
    if (data) memcpy(data, Data(*p) + offset, n);
    if (states) memcpy(states, States(*p) + offset, n);
    return CombinedState(States(*p) + offset, n);
}

int MCACHE_ReadRange(U32 addr, U32 len, U8* data, U8* states)
{
    if (len == 0 || Wraps(addr, len)) return MCACHE_FAILED;
    int state = MCACHE_VALID;
    U32 done = 0;
    ForEachPiece(addr, len, [&](U32 page, U32 offset, U32 n) {
        const int s =
            MCACHE_ReadPage(page, offset, n, data ? data + done : nullptr, states ? states + done : nullptr);
        if (s < 0) {
            state = MCACHE_FAILED;
            return false;
        }
        state = std::max(state, s);
        done += n;
        return true;
    });
    return state;
}

int MCACHE_WriteItem(U32 addr, U32 size, const void* value)
{
    if (!value || size == 0 || size > 8 || Wraps(addr, size)) return -1;
    // An item across two pages may be stored in part; that is an error here, though the first
    // bytes remain valid in the cache.
    return MCACHE_WriteRange(addr, size, static_cast<const U8*>(value), nullptr) == int(size) ? 0 : -1;
}

int MCACHE_ReadItem(U32 addr, U32 size, void* value)
{
    if (size == 0 || size > 8 || Wraps(addr, size)) return MCACHE_FAILED;
    // Read into a local buffer first, so the caller's value stays untouched unless all bytes are
    // valid.
    U8 bytes[8];
    const int state = MCACHE_ReadRange(addr, size, bytes, nullptr);
    if (state == MCACHE_VALID && value) memcpy(value, bytes, size);
    return state;
}

void MCACHE_Reset()
{
    // Up to the last page there is: the table has 64K slots, most of them empty.
    U32 left = s_pageCount;
    for (U32 i = 0; i < MCACHE_NUM_PAGES && left > 0; ++i) {
        if (!s_pages[i].mem) continue;
        // Pages are cleared but stay allocated, so the page count and the limit survive a reset.
        ClearPage(s_pages[i].mem);
        --left;
    }
    std::fill(std::begin(s_regs), std::end(s_regs), ITEM{});
    std::fill(std::begin(s_cprs), std::end(s_cprs), ITEM{});
    std::fill(std::begin(s_batchValues), std::end(s_batchValues), 0u);
    std::fill(std::begin(s_batchStates), std::end(s_batchStates), U8(MCACHE_UNKNOWN));
}

void MCACHE_SetPageLimit(U32 pages)
{
    s_pageLimit = std::clamp<U32>(pages, 1, MCACHE_NUM_PAGES);
    // The index one past the last page matches no slot, so no page is exempt from eviction.
    EvictDownTo(s_pageLimit, MCACHE_NUM_PAGES);
}

U32 MCACHE_GetPageLimit()
{
    return s_pageLimit;
}

U32 MCACHE_GetPageCount()
{
    return s_pageCount;
}

int MCACHE_SetRegValue(U32 index, U32 value)
{
    if (index >= MCACHE_NUM_REGS) return -1;
    s_regs[index] = ITEM{value, MCACHE_VALID};
    return 0;
}

int MCACHE_SetRegState(U32 index, U8 state)
{
    if (index >= MCACHE_NUM_REGS) return -1;
    // The old value stays, and a later read returns it together with the new state.
    s_regs[index].state = state;
    return 0;
}

int MCACHE_GetRegValues(U32 n, const U32* indices, const U32** values, const U8** states)
{
    // Set before the checks, so the pointers are usable even on failure, but the arrays then still
    // hold an earlier call's results.
    if (values) *values = s_batchValues;
    if (states) *states = s_batchStates;
    if (n == 0 || n > MCACHE_NUM_REGS || !indices) return MCACHE_FAILED;
    int combined = MCACHE_VALID;
    for (U32 i = 0; i < n; ++i) {
        const bool known = indices[i] < MCACHE_NUM_REGS;
        s_batchValues[i] = known ? s_regs[indices[i]].value : 0;
        // An index out of range gives value 0 and a failed state for its entry without stopping
        // the others.
        s_batchStates[i] = known ? s_regs[indices[i]].state : U8(MCACHE_FAILED);
        combined = std::max<int>(combined, s_batchStates[i]);
    }
    return combined;
}

int MCACHE_SetCPRState(const ARM_CPR* cpr, U8 state)
{
    const int index = CPRIndex(cpr);
    if (index < 0) return -1;
    s_cprs[index].state = state;
    return 0;
}

int MCACHE_SetCPRValue(const ARM_CPR* cpr, U32 value)
{
    const int index = CPRIndex(cpr);
    if (index < 0) return -1;
    s_cprs[index] = ITEM{value, MCACHE_VALID};
    return 0;
}

int MCACHE_GetCPR(const ARM_CPR* cpr, U32* value)
{
    if (value) *value = 0;
    const int index = CPRIndex(cpr);
    if (index < 0) return MCACHE_FAILED;
    // The value is handed out in whatever state it is, so the caller must check the returned state
    // before using it.
    if (value) *value = s_cprs[index].value;
    return s_cprs[index].state;
}
