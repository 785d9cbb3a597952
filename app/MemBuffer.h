#pragma once

#include "app/Types.h"

#include <vector>

// The bytes a memory view shows, with one cache state per byte (0 valid, 1 failed, 2 requested,
// 3 not read yet).
class CMemBuffer
{
public:
    static constexpr U8 STATE_NOT_READ = 3;

    void Clear();
    void Resize(U32 newSize);
    void Shift(int delta);

    U32 address = 0;
    U32 size = 0;
    std::vector<U8> data;
    std::vector<U8> status;
};
