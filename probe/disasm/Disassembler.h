#pragma once

#include "app/Types.h"
#include "probe/TarvoApi.h"

// ARM and Thumb instructions for the probe API: the text of one instruction and the result
// block of the pre-decoder. Bytes come in little-endian instruction order (the caller swaps
// big-endian code). Safe on any thread: each thread keeps its own decoder handles.
//
// Text: upper-case mnemonic, one blank, operands. Numbers that the display turns into code
// addresses (a leading "#n" operand, and "PC, #n") are offsets from the instruction address
// plus 4, whatever the instruction set, so that address + 4 + n is the real target. Exception
// numbers and other leading immediates carry no "#"; label operands that are not first (CBZ,
// ADR) are written as absolute addresses.
class CDisassembler
{
public:
    // Length (2 or 4) with the text in sText, or 0 when the bytes hold no instruction.
    // itHint: (cond << 1) | 1 for a Thumb instruction inside an IT block, else 0.
    static int Disassemble(char* sText, U32 size, const U8* pBytes, U32 numBytes, U32 addr, U32 instSet,
                           U8 itHint);

    // TARVO_PF_DECODE_INST: the length (> 0) with the block filled, or 0 when the bytes hold
    // no instruction of the set. Never reads past numBytes.
    static int Decode(TARVO_DECODE_RESULT* pResult, const U8* pBytes, U32 numBytes, U32 addr, U32 instSet);

    // Loads the decoder's library now, on the calling thread, rather than at the first
    // instruction: a background thread takes that wait off the thread that decodes next.
    // Whether the library is there.
    static bool LoadDecoder();
};
