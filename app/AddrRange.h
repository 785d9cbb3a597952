#pragma once

#include "app/Types.h"

#include <QList>
#include <QMetaType>

// A range of target addresses; its end saturates at the top of the 32-bit address space.
class CAddrRange
{
public:
    CAddrRange() = default;
    CAddrRange(U32 start, U32 size) : start(start), size(size) {}

    U32 GetEnd() const
    {
        const U64 end = U64(start) + size;
        return end > 0xFFFFFFFFull ? 0xFFFFFFFF : U32(end);
    }
    bool operator==(const CAddrRange&) const = default;

    U32 start = 0;
    U32 size = 0;
};

typedef QList<CAddrRange> QAddrRanges;

Q_DECLARE_METATYPE(CAddrRange)
