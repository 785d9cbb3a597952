#include "app/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Eight distinct bytes as they lie in memory; each size reads the first count of them.
const U8 kBytes[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

struct OrderCase
{
    U32 count;
    U64 little;
    U64 big;
};

const OrderCase kOrderCases[] = {
    {1, 0x01, 0x01},
    {2, 0x2301, 0x0123},
    {3, 0x452301, 0x012345},
    {4, 0x67452301, 0x01234567},
    {5, 0x8967452301, 0x0123456789},
    {6, 0xAB8967452301, 0x0123456789AB},
    {7, 0xCDAB8967452301, 0x0123456789ABCD},
    {8, 0xEFCDAB8967452301, 0x0123456789ABCDEF},
};

TEST(ByteOrder, LoadsAndStoresEverySizeInBothOrders)
{
    for (const OrderCase& c : kOrderCases) {
        EXPECT_EQ(ByteOrderLoad(kBytes, c.count, false), c.little) << c.count;
        EXPECT_EQ(ByteOrderLoad(kBytes, c.count, true), c.big) << c.count;
        for (bool bigEndian : {false, true}) {
            // Only the low count bytes of the value are stored, and nothing past them.
            U8 out[9];
            memset(out, 0x5A, sizeof(out));
            ByteOrderStore(out, (bigEndian ? c.big : c.little) | (c.count < 8 ? ~0ull << (8 * c.count) : 0),
                           c.count, bigEndian);
            EXPECT_EQ(memcmp(out, kBytes, c.count), 0) << c.count << " big " << bigEndian;
            for (U32 i = c.count; i < sizeof(out); i++)
                EXPECT_EQ(out[i], 0x5A) << c.count << " big " << bigEndian;
        }
    }
    // Bytes with the top bit set do not spread into the bytes above them.
    const U8 high[4] = {0xFF, 0x80, 0x00, 0x00};
    EXPECT_EQ(ByteOrderLoad(high, 4, false), 0x80FFu);
    EXPECT_EQ(ByteOrderLoad(high, 2, true), 0xFF80u);
}

TEST(ByteOrder, HexDigitValues)
{
    const struct
    {
        char c;
        int value;
    } cases[] = {
        {'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'g', -1},  {'G', -1},
        {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {' ', -1}, {'x', -1}, {'\0', -1}, {'\xC1', -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexDigitValue(c.c), c.value) << int(U8(c.c));
}

} // namespace
