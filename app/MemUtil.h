#pragma once

#include "app/AddrRange.h"
#include "app/MemBlock.h"

#include <QHash>

// Operations over address ranges, memory blocks and raw bytes. They work on the caller's data only.
namespace CUtil {

// Sorts by start and merges ranges that overlap, touch or lie at most gap bytes apart.
void MergeAddrRanges(QAddrRanges& ranges, U32 gap);
// The parts of ranges that no range of remove covers, sorted by start; ranges unchanged when
// remove is empty.
QAddrRanges SubtractRanges(const QAddrRanges& ranges, const QAddrRanges& remove);
// Folds the blocks into sorted, non-overlapping, non-touching blocks; where blocks overlap the
// one later in address order (list order for equal addresses) gives the bytes.
void NormalizeMemBlocks(QMemBlocks& blocks);

template <class Key> void BumpHashCounters(QHash<Key, int>& counters)
{
    for (auto it = counters.begin(); it != counters.end(); ++it)
        ++it.value();
}

// The first n (1..8) bytes read as a little-endian number plus delta, written back as n bytes.
void AddToByteArrayValue(QByteArray& bytes, U64 delta, int n);
// Writes the value at source with its byte order reversed; width 2, 4 or 8.
bool SwapBytes(int width, void* destination, const void* source);
// Writes n upper-case hexadecimal digits and a terminator; returns the position after it.
char* ToHex(char* destination, U32 value, int n);

} // namespace CUtil
