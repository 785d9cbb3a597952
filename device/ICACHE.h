#pragma once

// The instruction cache as the program initialises it: the table of elf/ICacheTable.h with the
// device's answers installed (code types from the program file, target memory, the core's Thumb
// kind, endianness and the probe's decoder, the execution range around the PC).

#include "elf/ArmInst.h"
#include "elf/ICacheTable.h"

// Clears the cache, installs the device callbacks and pre-decodes the open program file. Holds the
// device job mutex throughout, so the device thread reads no entry meanwhile; the caller must not
// hold ElfWrapMutex (the job mutex comes first). Returns 0.
int ICACHE_Init();
// The same with the pre-decoding left to ICACHE_ContinueInit (elf/ICacheTable.h).
void ICACHE_BeginInit();
// The same with the pre-decoding done on a pool thread in short parts: the caller returns at once,
// and a reader of any entry meanwhile finishes the decoding first, so every answer is the whole
// init's. A clear or another init stops the parts left.
void ICACHE_InitInBackground();

// The memory callback: the program image first; off the device thread a valid memory-cache item;
// then the probe (2 and 4 bytes), whose value is kept in the memory cache when read off the device
// thread. Values from the target are swapped when code and data endianness differ. -1 unreadable.
I64 ICACHE_ReadTargetMemory(U32 addr, U32 size);
