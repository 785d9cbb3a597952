#pragma once

#include "app/Types.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

// A fixed ring of items that overwrites its oldest data once full. Positions and counts are in
// items; the capacity may be less than the allocated size (a derived ring keeps whole records).
// The items start as zeros without being written: a large ring costs nothing until it is used,
// and emptying it clears only what was written.
template <typename T> class CRingBufferOf
{
    static_assert(std::is_trivially_copyable_v<T>, "items are cleared and copied as bytes");

    struct FreeItems
    {
        void operator()(T* items) const { std::free(items); }
    };

public:
    using Items = std::unique_ptr<T[], FreeItems>;

    // size items of zeros; null when there is no memory for them.
    static Items AllocateZeroed(U64 size)
    {
        return Items(static_cast<T*>(std::calloc(size_t(std::max<U64>(size, 1)), sizeof(T))));
    }

    // Without memory for the items the ring holds nothing (capacity 0).
    explicit CRingBufferOf(U64 size) : allocatedSize(size), data(AllocateZeroed(size))
    {
        if (!data) allocatedSize = 0;
    }
    virtual ~CRingBufferOf() = default;
    CRingBufferOf(const CRingBufferOf&) = delete;
    CRingBufferOf& operator=(const CRingBufferOf&) = delete;

    virtual U64 GetCapacity() const { return allocatedSize; }

    // Appends n items (at most the capacity: the first ones); the number written, 0 when nothing
    // was.
    U64 Write(const T* items, U64 n)
    {
        const U64 capacity = GetCapacity();
        if (!items || capacity == 0) return 0;
        n = std::min(n, capacity);
        const U64 first = std::min(n, capacity - writePosition);
        std::copy_n(items, first, data.get() + writePosition);
        std::copy_n(items + first, n - first, data.get());
        writtenEnd = n > first ? capacity : std::max(writtenEnd, writePosition + first);
        writePosition = (writePosition + n) % capacity;
        fill += n;
        totalWritten += n;
        if (fill > capacity) {
            oldestPosition = writePosition;
            fill = capacity;
        }
        return n;
    }

    // Zero-fills the data and forgets everything written.
    void Empty()
    {
        std::fill_n(data.get(), std::min(writtenEnd, allocatedSize), T());
        writtenEnd = 0;
        totalWritten = 0;
        fill = 0;
        oldestPosition = 0;
        writePosition = 0;
    }

    U64 totalWritten = 0;
    U64 fill = 0;
    U64 allocatedSize = 0;
    U64 oldestPosition = 0;
    U64 writePosition = 0;
    // Items past this have not been written since the data was last all zeros.
    U64 writtenEnd = 0;
    Items data;
};

typedef CRingBufferOf<U8> CRingBuffer;
