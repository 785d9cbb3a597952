#pragma once

#include "app/Types.h"

// Byte order and hex digits: loads and stores of 1 to 8 bytes in either order, and the value of
// one hex digit.

// The value of count bytes (1..8) stored in the given order.
inline U64 ByteOrderLoad(const U8* bytes, U32 count, bool bigEndian)
{
    U64 value = 0;
    for (U32 i = 0; i < count; i++)
        value |= U64(bytes[bigEndian ? count - 1 - i : i]) << (8 * i);
    return value;
}

// Stores the low count bytes (1..8) of value in the given order.
inline void ByteOrderStore(U8* bytes, U64 value, U32 count, bool bigEndian)
{
    for (U32 i = 0; i < count; i++)
        bytes[bigEndian ? count - 1 - i : i] = U8(value >> (8 * i));
}

// 0..15 for a hex digit of either case, else -1.
inline int HexDigitValue(char c)
{
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}
