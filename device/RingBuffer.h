#pragma once

#include "app/Types.h"

#include <algorithm>
#include <cstring>
#include <memory>

// A fixed ring of items that overwrites its oldest data once full. Positions and counts are in
// items; the capacity may be less than the allocated size (a derived ring keeps whole records).
template <typename T> class CRingBufferOf
{
public:
    explicit CRingBufferOf(U64 size) : allocatedSize(size), data(new T[size]()) {}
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
        std::fill_n(data.get(), allocatedSize, T());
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
    std::unique_ptr<T[]> data;
};

typedef CRingBufferOf<U8> CRingBuffer;
