/*
 * Holds a window of memory as bytes plus a state per byte, and slides it without losing the part
 * that stays in view.
 */
#include "app/MemBuffer.h"

#include <algorithm>
#include <cstdlib>

void CMemBuffer::Clear()
{
    // Swapping with an empty vector releases the storage; clear() would keep the capacity.
    std::vector<U8>().swap(data);
    std::vector<U8>().swap(status);
    address = 0;
    size = 0;
}

void CMemBuffer::Resize(U32 newSize)
{
    data.resize(newSize, 0);
    status.resize(newSize, STATE_NOT_READ);
    size = newSize;
}

void CMemBuffer::Shift(int delta)
{
    if (data.size() != size || status.size() != size) Resize(size);
    // Never move past either end of the address space, nor by more than the window itself.
    U64 n = std::min<U64>(std::llabs(I64(delta)), size);
    if (delta > 0) {
        const U32 end = U32(std::min<U64>(U64(address) + size, 0xFFFFFFFFull));
        // A window of 0x80 at 0xFFFFFF00 ends at 0xFFFFFF80, so it moves up by at most 0x7F.
        n = std::min<U64>(n, 0xFFFFFFFFu - end);
    } else {
        n = std::min<U64>(n, address);
    }
    if (n == 0) return;
    const auto keep = std::ptrdiff_t(size - n);
    if (delta > 0) {
        address += U32(n);
        std::move(data.begin() + std::ptrdiff_t(n), data.end(), data.begin());
        std::move(status.begin() + std::ptrdiff_t(n), status.end(), status.begin());
        std::fill(data.begin() + keep, data.end(), 0);
        std::fill(status.begin() + keep, status.end(), STATE_NOT_READ);
    } else {
        address -= U32(n);
        // Moves from the end, since the ranges can overlap and a forward move would overwrite
        // bytes not yet moved.
        std::move_backward(data.begin(), data.begin() + keep, data.end());
        std::move_backward(status.begin(), status.begin() + keep, status.end());
        std::fill(data.begin(), data.end() - keep, 0);
        std::fill(status.begin(), status.end() - keep, STATE_NOT_READ);
    }
}
