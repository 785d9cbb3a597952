/*
 * Looks up target addresses in a captured image, but only while the registered query, kept in an
 * atomic so that threads can swap and read it, reports the target as connected.
 */
#include "app/MemImage.h"

#include <atomic>

namespace {
std::atomic<TargetConnectedQuery> s_connected{nullptr};
}

TargetConnectedQuery SetTargetConnectedQuery(TargetConnectedQuery query)
{
    return s_connected.exchange(query);
}

bool IsTargetDisconnected()
{
    const TargetConnectedQuery query = s_connected.load();
    return !query || !query();
}

void FindAddrRange(const CMemImage& image, U32 address, U32& count, U8** pointer)
{
    *pointer = nullptr;
    if (count > 1000) count = 1000;
    if (IsTargetDisconnected() || !image.data) return;
    U64 offset = 0;
    const U64 last = U64(address) + count;
    for (const CAddrRange& range : image.ranges) {
        if (range.start <= address && last <= range.GetEnd()) {
            // With ranges of 16 bytes at 0x100 and 0x200, address 0x204 lies at buffer position 16
            // + 4 = 20.
            const U64 pos = offset + (address - range.start);
            // The range list may promise more bytes than the buffer holds.
            if (pos + count <= image.size) *pointer = image.data + pos;
            return;
        }
        offset += range.size;
    }
}
