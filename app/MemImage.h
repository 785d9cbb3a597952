#pragma once

#include "app/AddrRange.h"

// Target memory captured in a buffer: the bytes of the ranges stored back to back in list order.
// The buffer belongs to the image's owner.
class CMemImage
{
public:
    QAddrRanges ranges;
    U8* data = nullptr;
    U32 size = 0; // bytes in data; lookups never reach past it
};

// Finds [address, address + count) in the image; count is limited to 1000 bytes. The pointer is
// null when the target is disconnected or no range holds all the bytes.
void FindAddrRange(const CMemImage& image, U32 address, U32& count, U8** pointer);

// The device layer registers how to read its connected flag; until then the target counts as
// disconnected. Returns the query it replaces.
typedef bool (*TargetConnectedQuery)();
TargetConnectedQuery SetTargetConnectedQuery(TargetConnectedQuery query);
bool IsTargetDisconnected();
