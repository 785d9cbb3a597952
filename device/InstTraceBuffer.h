#pragma once

#include "app/Types.h"

// The PCs the simple instruction trace delivered, in the order the device read them (newest
// first). One process-wide record, made on first use and never freed. GUI thread only.
class CInstTraceBuffer
{
public:
    static constexpr U64 kMaxPCs = 10000000;
    static constexpr U64 kFirstCapacity = 4;

    static CInstTraceBuffer* GetInstance();

    // Appends as many of the n PCs as keep the buffer at kMaxPCs; the number appended.
    U32 AddData(U32 n, const U32* pcs);
    // Copies the PCs from start on, at most n of them, into out; the number copied.
    U32 GetData(U32 start, U32 n, U32* out) const;
    // Frees the array and zeroes the record.
    void Clear();

    U64 count = 0;
    U64 capacity = 0;
    // Has room for at least capacity PCs.
    U32* PCs = nullptr;

private:
    // From this capacity on the array takes room for kMaxPCs at once.
    static constexpr U64 kWholeRoomFrom = U64(1) << 18;

    CInstTraceBuffer() = default;
    // Grows the capacity for k more PCs (doubling from kFirstCapacity, at most kMaxPCs) and copies
    // what fits.
    void Reserve(U32 k, const U32* pcs);

    // The PCs the array has room for.
    U64 m_room = 0;
};
