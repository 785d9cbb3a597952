/*
 * Collects PCs in one heap array that doubles as needed up to a fixed limit. capacity is the size
 * the doubling has reached, while m_room is what is really allocated and may be far larger. When
 * the array cannot grow, the stored PCs stay and AddData returns 0, since it compares the count
 * before and after Reserve.
 */
#include "device/InstTraceBuffer.h"

#include <QDebug>

#include <algorithm>
#include <cstdlib>
#include <cstring>

CInstTraceBuffer* CInstTraceBuffer::GetInstance()
{
    static CInstTraceBuffer* instance = new CInstTraceBuffer;
    return instance;
}

void CInstTraceBuffer::Reserve(U32 k, const U32* pcs)
{
    U64 newCapacity = capacity;
    // Equality also grows, so one place stays free below the limit: 3 stored plus 1 new raises a
    // capacity of 4 to 8.
    if (newCapacity <= count + k) {
        if (newCapacity == 0) newCapacity = kFirstCapacity;
        while (newCapacity <= count + k)
            newCapacity *= 2;
        newCapacity = std::min(newCapacity, kMaxPCs);
    }
    if (newCapacity > m_room) {
        // A large trace gets room for the limit in one step: the system gives the array's pages
        // only as PCs are written into them, and no later doubling copies the tens of megabytes
        // stored.
        const U64 room = newCapacity >= kWholeRoomFrom ? kMaxPCs : newCapacity;
        // Kept in a separate pointer because a failed realloc leaves the old block allocated and
        // still owned by PCs.
        U32* grown = static_cast<U32*>(std::realloc(PCs, room * sizeof(U32)));
        if (!grown) return;
        PCs = grown;
        m_room = room;
    }
    capacity = newCapacity;
    const U64 copied = std::min<U64>(k, capacity - count);
    memcpy(PCs + count, pcs, copied * sizeof(U32));
    count += copied;
}

U32 CInstTraceBuffer::AddData(U32 n, const U32* pcs)
{
    if (!pcs) return 0;
    const U32 k = U32(std::min<U64>(n, kMaxPCs - count));
    if (k == 0) return 0;
    const U64 before = count;
    Reserve(k, pcs);
    const U32 added = U32(count - before);
    qDebug().noquote() << "CInstTraceBuffer::AddData: NumPCs: " << Qt::hex << k << " first PC: " << pcs[0]
                       << " last PC: " << pcs[k - 1];
    return added;
}

U32 CInstTraceBuffer::GetData(U32 start, U32 n, U32* out) const
{
    if (!out || start >= count || n == 0) return 0;
    const U64 first = std::min<U64>(start, count - 1);
    // Added in 64 bits so that a huge n cannot wrap. With 10 stored, start 8 and n 5, last is 9
    // and two PCs are copied.
    const U64 last = std::min<U64>(U64(start) + n - 1, count - 1);
    memcpy(out, PCs + first, (last - first + 1) * sizeof(U32));
    return U32(last - first + 1);
}

void CInstTraceBuffer::Clear()
{
    std::free(PCs);
    PCs = nullptr;
    count = 0;
    capacity = 0;
    m_room = 0;
}
