#pragma once

// The instruction cache: what is known about each instruction of the target (size, instruction
// set, the decoder's flags, its condition inside an IT block, its disassembly text), one entry per
// halfword address in pages created on first use, and the counts of decoded instructions per
// range. The instruction analysis (elf/ArmInst.h) reads it; the device side fills the callback
// table when it initialises the cache.
//
// Threads: the entry table takes no lock. Info words are atomic and a text is published once, so
// the GUI thread may read entries while the device thread writes them. Clearing frees the pages:
// it runs while no other thread reads the cache (the device side holds the device job mutex).
// The range counts are kept under the cache's own mutex, never held across a callback.

#include "app/Types.h"
#include "probe/TarvoApi.h"

#include <QString>

// Entry info word.
enum : U64
{
    ICACHE_INFO_FLAGS_SHIFT = 6,        // bits 6-9: the decoder's four flags
    ICACHE_INFO_CONDITIONAL = 1u << 10, // inside an IT block, or conditional by the decoder
    ICACHE_INFO_COND_SHIFT = 11,        // bits 11-14: condition code inside an IT block
};

// What the decoder needs of the core.
struct ICACHE_DECODER_INFO
{
    U32 thumbKind;  // ICACHE_THUMB_* of elf/ArmInst.h
    U32 instEndian; // 0 little, 1 big
    U32 dataEndian;
    TARVO_PF_DECODE_INST pfDecode; // null when the probe offers none
};

// The answers the cache asks of the rest of the program. A null member keeps the program-file
// default: code types from the mapping symbols, memory from the program image, a Thumb-2 core of
// unknown endianness without decoder, no execution range.
struct ICACHE_CALLBACKS
{
    U32 (*getCodeType)(U32 addr);                      // 1 ARM, 2 Thumb, 3 undefined code, 4 data
    I64 (*readMemory)(U32 addr, U32 size);             // -1 when unreadable
    void (*getDecoderInfo)(ICACHE_DECODER_INFO* info); // filled once by the init
    void (*getExecRange)(U32* mode, U32* start, U32* end);
    // getCodeType's answer for addr, and in *end the end of the addresses from addr on that share
    // it; null asks getCodeType address by address.
    U32 (*getCodeTypeSpan)(U32 addr, U64* end);
};

// Clears everything, installs the callbacks, takes the decoder information and pre-decodes every
// function of the open program file that the program image holds. Returns 0.
int ICACHE_InitTable(const ICACHE_CALLBACKS* callbacks);
// The same in parts: the begin does all but the pre-decoding with the decoder, which each continue
// carries on for about budgetMs (at least one group of overlapping functions; negative: to the
// end) and which is done when it returns true. Until then a reader of an entry (and a decoded
// block) first decodes the functions that can change it, so every answer is the whole one's; it
// does not wait for a continue on another thread, which decodes without holding a lock.
void ICACHE_BeginInitTable(const ICACHE_CALLBACKS* callbacks);
bool ICACHE_ContinueInit(qint64 budgetMs);
// Carries the pre-decoding on in a pool task, in parts of about partMs. A clear, and the end of
// the process, stops the task and waits for it.
void ICACHE_ContinueInitInBackground(qint64 partMs);
bool ICACHE_IsInitPending();
// Frees every page and text, forgets the callbacks and the decoder, empties the range counts. A
// pre-decoding under way stops first: its pool tasks have ended when this returns.
void ICACHE_Clear();
// A number that changes whenever an entry or the callbacks may have changed (a clear, an init, a
// decoded block): a reader that keeps what it learnt of the entries knows when to learn again.
U32 ICACHE_GetGeneration();
// The decoder information in use.
ICACHE_DECODER_INFO ICACHE_GetDecoderInfo();

// Pre-decodes [start, start + n) from bytes as they lie in the image (swapped to little-endian
// instruction order when the code is big-endian), with the decoder or, without one, from the
// opcodes. Existing entries are overwritten.
void ICACHE_DecodeBlock(U32 start, const U8* bytes, U32 n);

// Formats and stores the disassembly text of the instruction at addr; nothing when it has one
// already, the text is empty or addr is no 32-bit address.
void ICACHE_SetInstText(I64 addr, const char* raw);
QString ICACHE_GetInstText(I64 addr); // "" when none
bool ICACHE_HasInstText(I64 addr);
// Bit 10 of a decoded entry; false when not decoded.
bool ICACHE_IsConditional(I64 addr);
// Condition code (bits 11-14) of a decoded entry.
U32 ICACHE_GetCondition(I64 addr);

// Decoded instruction starts in [lo, hi), halfword by halfword; computed once per range. 0 when
// hi < lo or the range is longer than 1,000,000 bytes.
U32 ICACHE_CountInstructions(I64 lo, I64 hi);
// The same count taken with the caller's code test and not remembered: for many ranges walked in
// address order once.
class CCodeAddrTest;
U32 ICACHE_CountInstructionsWith(CCodeAddrTest& code, I64 lo, I64 hi);

// The text shown for a raw disassembler text at address a: mnemonic padded to eight characters,
// comment cut, a leading "#n" operand as the symbol of a + 4 + n and "PC, #n" as its address.
QByteArray ICACHE_FormatInstText(U32 a, const char* raw);
// "<name>+0x.. ;addr" for an address inside a function or at a symbol, else "0x" and 8 digits.
QByteArray ICACHE_GetSymbolicAddr(I64 t);
// A signed C number as the disassembler writes it: [+-] then decimal or 0x hexadecimal digits.
bool ICACHE_ParseNumber(const QByteArray& text, I64* value);
