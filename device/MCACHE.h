#pragma once

#include "app/Types.h"

struct ARM_CPR;

// What the debugger knows of target memory, byte by byte with a state per byte, and of the core
// and coprocessor registers. Plain tables without locking, meant for one thread (the GUI thread).
// Bytes are kept as they lie in target memory; items pass through unchanged.
//
// States: 0 valid, 1 failed, 2 requested, 3 unknown. A combined state is the largest.
// Ranges are (address, length) with the end exclusive; a range whose 32-bit end wraps is refused.

enum MCACHE_STATES : U8
{
    MCACHE_VALID = 0,
    MCACHE_FAILED = 1,
    MCACHE_REQUESTED = 2,
    MCACHE_UNKNOWN = 3,
};

constexpr U32 MCACHE_NUM_PAGES = 0x10000;
constexpr U32 MCACHE_PAGE_SIZE = 0x10000;
constexpr U32 MCACHE_NUM_REGS = 256;
constexpr U32 MCACHE_NUM_CPRS = 16384;
// Pages kept at most unless changed: 256 pages of 64 KB target memory cost 32 MB.
constexpr U32 MCACHE_DEFAULT_PAGE_LIMIT = 256;

// ---- Memory pages ---------------------------------------------------------------------------

// Creates the page (data 0, states 3) when the index is valid and it does not exist.
void MCACHE_AllocPage(U32 page);
// Sets the state of every byte of the range; stops at the first missing page. Bytes set.
U32 MCACHE_SetState(U32 addr, U32 len, U8 state);
// Combined state of n bytes of one page: 1 when the page does not exist, 0 when the piece runs
// past the page.
int MCACHE_GetPageState(U32 page, U32 offset, U32 n);
// Combined state of a range; 1 when its end wraps.
int MCACHE_GetState(U32 addr, U32 len);
// Address of the first byte of the range in the state; -1 none or a wrap, -2 a missing page met.
I64 MCACHE_FindState(U32 addr, U32 len, U8 state);
// Stores n bytes with their states (all 0 without states). 0, or -1 without data, for a piece
// past the page or when the page cannot be created.
int MCACHE_WritePage(U32 page, U32 offset, U32 n, const U8* data, const U8* states);
// Bytes written, stopping at the first failing piece; -1 without data, for len 0 or a wrap.
int MCACHE_WriteRange(U32 addr, U32 len, const U8* data, const U8* states);
// Copies n bytes and/or their states out (either may be null); the combined state of the piece,
// -1 for n 0 or a piece past the page.
int MCACHE_ReadPage(U32 page, U32 offset, U32 n, U8* data, U8* states);
// The combined state of the range; 1 for len 0, a wrap or a failing piece.
int MCACHE_ReadRange(U32 addr, U32 len, U8* data, U8* states);
// An item of 1 to 8 bytes stored valid. 0, or -1 for a bad size, a wrap or a byte not stored.
int MCACHE_WriteItem(U32 addr, U32 size, const void* value);
// The combined state of the item; its bytes are copied to value only when that state is 0.
// 1 for a bad size or a wrap.
int MCACHE_ReadItem(U32 addr, U32 size, void* value);

// Every existing page back to data 0 and state 3; registers and coprocessor registers to value 0
// and state 3; the batch arrays likewise.
void MCACHE_Reset();
// The number of pages kept at most (at least 1); the least recently used page goes first.
void MCACHE_SetPageLimit(U32 pages);
U32 MCACHE_GetPageLimit();
U32 MCACHE_GetPageCount();

// ---- Registers (by probe register index) ----------------------------------------------------

// -1 for an index of 256 or more.
int MCACHE_SetRegValue(U32 index, U32 value);
int MCACHE_SetRegState(U32 index, U8 state);
// For each of n (at most 256) indices the value and state (0 and 1 for an index of 256 or more)
// into the batch arrays, whose addresses are handed out (valid until the next call). The combined
// state; 1 when n is 0, above 256 or indices is null.
int MCACHE_GetRegValues(U32 n, const U32* indices, const U32** values, const U8** states = nullptr);

// ---- Coprocessor registers (CRn, CRm 0 to 15, Op1, Op2 0 to 7) --------------------------------

// -1 for a null id or a field out of range.
int MCACHE_SetCPRState(const ARM_CPR* cpr, U8 state);
// Stores the value with state 0.
int MCACHE_SetCPRValue(const ARM_CPR* cpr, U32 value);
// The entry's state and value (0 when none); 1 for a null id or a field out of range.
int MCACHE_GetCPR(const ARM_CPR* cpr, U32* value);
