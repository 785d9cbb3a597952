#pragma once

// Questions about single ARM and Thumb instructions, answered from their opcodes without a
// disassembler: the instruction set at an address, the size of the instruction there, whether
// it calls, branches, branches through a register, returns, loads the PC from the stack or traps
// for semihosting, and where a direct branch goes. The functions keep no state; they read the
// instruction cache's entries and callbacks (below) and may run on any thread. A negative
// address answers false, 0 or -1.
//
// Opcode values: a 4-byte read holds, for Thumb, the first halfword in the low 16 bits and the
// next one in the high 16 bits; ICACHE_ReadOpcode instead gives a 32-bit Thumb instruction as
// (hw1 << 16) | hw2.

#include "app/Types.h"

// Instruction sets.
enum
{
    ICACHE_MODE_ARM = 1,
    ICACHE_MODE_THUMB = 2,
};

// Thumb kinds of a core.
enum
{
    ICACHE_THUMB_NONE = 0, // no device known: everything is ARM
    ICACHE_THUMB_16 = 1,   // all Thumb instructions 16 bits, a BL is two halves
    ICACHE_THUMB_2 = 2,    // Thumb-2: 16- and 32-bit instructions
};

// Entry info word: size in bits 0-3 (0 = not decoded), instruction set in bits 4-5.
enum
{
    ICACHE_INFO_SIZE_MASK = 0xF,
    ICACHE_INFO_MODE_SHIFT = 4,
};

// ---------------------------------------------------------------------------------------------
// What the analysis reads of the instruction cache: its entry table and the answers of the
// callbacks that initialising the cache installs (code type of an address, target memory, the
// core's Thumb kind, its execution mode and the function range around the PC).

U64 ICACHE_GetEntryInfo(U32 addr);
// 1 ARM, 2 Thumb, 3 code of undefined type, 4 data; 0 when unknown.
U32 ICACHE_GetCodeType(U32 addr);
// The same, and in *end (above addr) the end of the addresses from addr on that have that type.
U32 ICACHE_GetCodeTypeSpan(U32 addr, U64* end);
// The size-byte value at addr (1, 2 or 4 bytes), -1 when unreadable.
I64 ICACHE_ReadMemory(U32 addr, U32 size);
U32 ICACHE_GetThumbKind();
// Execution mode and [start, end) of the function holding the PC; mode 2 and an empty range when
// no core is known.
void ICACHE_GetExecRange(U32* mode, U32* start, U32* end);
// Decoded instruction starts in n {start, end} pairs (2 n words): the sum of the range counts of
// elf/ICacheTable.h, computed once per list.
U32 ICACHE_CountInstructionsList(const U32* pairs, U32 n);

// The size-byte value at a load address from the program image (relocated when the file has
// relocations), -1 when the image does not hold it.
I64 ICACHE_ReadImage(U32 addr, U32 size);

// ---------------------------------------------------------------------------------------------
// Instruction analysis

I64 ICACHE_ReadOpcodeBytes(I64 addr, U32 n);
I64 ICACHE_ReadOpcode(I64 addr);
U32 ICACHE_GetInstMode(I64 addr);
U32 ICACHE_DecodeMode(I64 addr);
U32 ICACHE_GetInstSize(I64 addr);
// Derived from the opcode; stores nothing.
U32 ICACHE_DecodeSize(I64 addr);
U32 ICACHE_ClipInstSize(I64 addr, U32 size);
U32 ICACHE_GetMaxInstSize(U32 n, const U32* addrs);
bool ICACHE_IsCodeAddr(I64 addr);
// ICACHE_IsCodeAddr over many addresses, near ones mostly: the code type is asked once per run
// of addresses that share it instead of once per address.
class CCodeAddrTest
{
public:
    bool IsCode(I64 addr);

private:
    U64 m_start = 1;
    U64 m_end = 0;
    bool m_data = false;
};
bool ICACHE_IsThumbBLPrefix(I64 addr);

bool ICACHE_IsCall(I64 addr);
bool ICACHE_IsBranch(I64 addr);
bool ICACHE_IsBranchExchange(I64 addr);
bool ICACHE_IsBxLr(I64 addr);
bool ICACHE_IsPopPC(I64 addr);
bool ICACHE_IsThumbBranchOpcode(U32 hw1, U32 hw2);
bool ICACHE_IsThumbPopPC(U32 hw1, U32 hw2);

// -1 when the instruction is no direct branch or call.
I64 ICACHE_GetBranchTarget(I64 addr);
// 0 with the byte offset of a Thumb branch encoding, non-zero when it has none.
int ICACHE_DecodeThumbBranchOffset(U32 hw1, U32 hw2, I32* offset);
bool ICACHE_IsSemihostingTrap(I64 addr);
// True when no branch-like instruction (calls do not count) starts in [lo, hi).
bool ICACHE_RangeHasNoBranch(I64 lo, I64 hi);

// The classifications of one opcode value in a given instruction set, for callers that hold the
// bytes already (v as a 4-byte read gives it).
bool ICACHE_IsCallOpcode(U32 mode, U32 v);
bool ICACHE_IsBranchOpcode(U32 mode, U32 v);
bool ICACHE_IsBranchExchangeOpcode(U32 mode, U32 v);
bool ICACHE_IsBxLrOpcode(U32 mode, U32 v);
bool ICACHE_IsPopPCOpcode(U32 mode, U32 v);
// -1 when v is no direct branch or call.
I64 ICACHE_GetBranchTargetOpcode(U32 mode, U32 addr, U32 v);
bool ICACHE_IsSemihostingTrapOpcode(U32 v);
// 2 or 4 for the first halfword of a Thumb-2 instruction.
U32 ICACHE_Thumb2Size(U32 hw1);
