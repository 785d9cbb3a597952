#pragma once

// The constant value of a symbol, apart from ELF.h because it hands out Qt bytes rather than the
// library's shared buffer. Called with ElfWrapMutex held, like the other library calls.

#include "elf/ELF.h"

#include <QByteArray>

// The bytes of the symbol's constant value (4 for a number, the block for other forms, at most
// 256); empty when it has none. A copy, which later library calls leave alone.
QByteArray ELF_GetSymConstValueData(ELF_SYM_HANDLE h);
// 1 when the symbol's constant value is a block of bytes rather than a number; 0 otherwise.
int ELF_IsSymConstBlock(ELF_SYM_HANDLE h);
