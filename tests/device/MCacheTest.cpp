/*
 * Checks the target memory and register cache through its free MCACHE_ functions. Memory is held
 * in pages of 64 KB, so the upper 16 bits of an address name the page and the lower 16 the offset,
 * and a state byte goes with each data byte. The tables are global and outlive a test, which is
 * why the fixture first brings them to a known start. Tests then put data in with the write or set
 * functions and ask the same addresses back through several readers, which must agree on data, on
 * combined state and on whether a page exists.
 */
#include "device/MCACHE.h"
#include "device/CopReg.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<U8>;

// Every test starts with one far page only and every state unknown.
class MCache : public ::testing::Test
{
protected:
    // The second to last page number, far from the low addresses the tests use, so its presence
    // does not disturb their page checks.
    static constexpr U32 kKeptPage = 0xFFFE;

    void SetUp() override
    {
        // The order matters: with a limit of 1, allocating the kept page pushes out whatever an
        // earlier test left. The default limit then gives the test room, and the reset clears the
        // kept page and the register tables too.
        MCACHE_SetPageLimit(1);
        MCACHE_AllocPage(kKeptPage);
        MCACHE_SetPageLimit(MCACHE_DEFAULT_PAGE_LIMIT);
        MCACHE_Reset();
        ASSERT_EQ(MCACHE_GetPageCount(), 1u);
    }
    // One test ends with a limit of 1, which would otherwise stay in force in the global tables.
    void TearDown() override { MCACHE_SetPageLimit(MCACHE_DEFAULT_PAGE_LIMIT); }

    // No test stores the state 0xFF, so an existing page answers -1 (no match) and a missing one
    // -2. The search does not create the page, unlike a range read.
    static bool PageExists(U32 page) { return MCACHE_FindState(page << 16, 1, 0xFF) != -2; }
};

TEST_F(MCache, FreshPageReadsZeroAndUnknown)
{
    // The 0xAA fill proves that the zeros and the states below were written by the read and not
    // left over.
    Bytes data(8, 0xAA);
    Bytes states(8, 0xAA);
    // Reading never-fetched memory creates its page and reports it unknown.
    EXPECT_EQ(MCACHE_ReadRange(0x20000000, 8, data.data(), states.data()), MCACHE_UNKNOWN);
    EXPECT_EQ(data, Bytes(8, 0));
    EXPECT_EQ(states, Bytes(8, MCACHE_UNKNOWN));
    EXPECT_TRUE(PageExists(0x2000));
    EXPECT_EQ(MCACHE_GetState(0x20000000, 0x10000), MCACHE_UNKNOWN);
    // A hit returns the address of the first matching byte; -1 means the page is there but holds
    // no such state.
    EXPECT_EQ(MCACHE_FindState(0x20000000, 16, MCACHE_UNKNOWN), 0x20000000);
    EXPECT_EQ(MCACHE_FindState(0x20000000, 16, MCACHE_VALID), -1);
}

TEST_F(MCache, MissingPages)
{
    // State queries and state writes do not allocate: after these three calls the page count is
    // still 1.
    EXPECT_EQ(MCACHE_GetPageState(0x1234, 0, 4), MCACHE_FAILED);
    EXPECT_EQ(MCACHE_GetState(0x12340000, 4), MCACHE_FAILED);
    EXPECT_EQ(MCACHE_SetState(0x12340000, 0x20000, MCACHE_REQUESTED), 0u);
    EXPECT_EQ(MCACHE_GetPageCount(), 1u);
    // A missing first page ends the search even when a later page holds a match.
    MCACHE_AllocPage(0x1235);
    EXPECT_EQ(MCACHE_FindState(0x12340000, 0x20000, MCACHE_UNKNOWN), -2);
    // The range starts on the last byte of missing page 0x1234 and ends in existing page 0x1235;
    // the answer is still -2.
    EXPECT_EQ(MCACHE_FindState(0x1234FFFF, 2, MCACHE_UNKNOWN), -2);
    EXPECT_EQ(MCACHE_FindState(0x12350000, 2, MCACHE_UNKNOWN), 0x12350000);
    // Setting states stops at the first missing page.
    MCACHE_AllocPage(0x1233);
    // 0x1233FFF0 leaves 0x10 bytes in page 0x1233; the other 0x10 would fall into missing page
    // 0x1234, so the returned count is 0x10.
    EXPECT_EQ(MCACHE_SetState(0x1233FFF0, 0x20, MCACHE_REQUESTED), 0x10u);
    EXPECT_FALSE(PageExists(0x1234));
    // Page numbers end at 0xFFFF, so 0x10000 is refused rather than wrapped to page 0.
    EXPECT_EQ(MCACHE_GetPageState(0x10000, 0, 1), MCACHE_FAILED);
}

TEST_F(MCache, RangesAcrossAPageBoundary)
{
    // Eight bytes from 0x1FFFC put four in page 1 and four in page 2. The state 1 at index 3 lands
    // on 0x1FFFF and the state 2 at index 5 on 0x20001, which are the addresses the searches must
    // return.
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes states = {0, 0, 0, 1, 0, 2, 0, 0};
    EXPECT_EQ(MCACHE_WriteRange(0x1FFFC, 8, data.data(), states.data()), 8);
    Bytes outData(8);
    Bytes outStates(8);
    EXPECT_EQ(MCACHE_ReadRange(0x1FFFC, 8, outData.data(), outStates.data()), MCACHE_REQUESTED);
    EXPECT_EQ(outData, data);
    EXPECT_EQ(outStates, states);
    EXPECT_EQ(MCACHE_FindState(0x1FFFC, 8, MCACHE_REQUESTED), 0x20001);
    EXPECT_EQ(MCACHE_FindState(0x1FFFC, 8, MCACHE_FAILED), 0x1FFFF);
    EXPECT_EQ(MCACHE_GetState(0x1FFFC, 3), MCACHE_VALID);
    // Covers 0x1FFFE to 0x20001, two bytes on either side of the boundary, and so replaces both
    // the failed and the requested byte.
    EXPECT_EQ(MCACHE_SetState(0x1FFFE, 4, MCACHE_UNKNOWN), 4u);
    EXPECT_EQ(MCACHE_GetState(0x1FFFC, 8), MCACHE_UNKNOWN);
    // A range ending at the page boundary stays in its page.
    const Bytes sixteen(16, 3);
    // Without a state array the bytes written become valid. The range ends exactly at 0x40000, so
    // page 4 must not be touched.
    EXPECT_EQ(MCACHE_WriteRange(0x3FFF0, 16, sixteen.data(), nullptr), 16);
    EXPECT_FALSE(PageExists(4));
    EXPECT_EQ(MCACHE_GetState(0x3FFF0, 16), MCACHE_VALID);
    // Both buffers may be null when just the combined state is wanted.
    EXPECT_EQ(MCACHE_ReadRange(0x3FFF8, 8, nullptr, nullptr), MCACHE_VALID);
    EXPECT_FALSE(PageExists(4));
}

TEST_F(MCache, CombinedStateIsTheLargest)
{
    struct Case
    {
        Bytes states;
        int combined;
    };
    // The largest state value wins wherever it stands in the range: a single requested byte (2)
    // outweighs failed ones (1), and a 3 outweighs a 2.
    const Case cases[] = {
        {{0, 0, 0}, 0}, {{0, 1, 0}, 1}, {{1, 2, 1}, 2}, {{2, 3, 0}, 3}, {{3, 0, 0}, 3}, {{0, 0, 2}, 2},
    };
    const Bytes data(3, 9);
    for (const Case& c : cases) {
        // Each case overwrites the same three bytes; page 5 at offset 0 is address 0x50000, so all
        // three readers look at the same states.
        ASSERT_EQ(MCACHE_WriteRange(0x50000, 3, data.data(), c.states.data()), 3);
        EXPECT_EQ(MCACHE_GetState(0x50000, 3), c.combined);
        EXPECT_EQ(MCACHE_GetPageState(5, 0, 3), c.combined);
        EXPECT_EQ(MCACHE_ReadRange(0x50000, 3, nullptr, nullptr), c.combined);
    }
}

TEST_F(MCache, RefusedRangesAndItems)
{
    const U8 data[16] = {};
    EXPECT_EQ(MCACHE_WriteRange(0x1000, 0, data, nullptr), -1);
    EXPECT_EQ(MCACHE_WriteRange(0x1000, 4, nullptr, nullptr), -1);
    // The end address must itself fit in 32 bits: 0xFFFFFFF0 plus 16 wraps to 0 and is refused,
    // plus 15 gives 0xFFFFFFFF and is accepted.
    EXPECT_EQ(MCACHE_WriteRange(0xFFFFFFF0u, 16, data, nullptr), -1);
    EXPECT_EQ(MCACHE_WriteRange(0xFFFFFFF0u, 15, data, nullptr), 15);
    EXPECT_EQ(MCACHE_ReadRange(0x1000, 0, nullptr, nullptr), MCACHE_FAILED);
    EXPECT_EQ(MCACHE_ReadRange(0xFFFFFFFFu, 2, nullptr, nullptr), MCACHE_FAILED);
    EXPECT_EQ(MCACHE_GetState(0xFFFFFF00u, 0x200), MCACHE_FAILED);
    // A range that wraps gives -1 here, not the -2 of a missing page.
    EXPECT_EQ(MCACHE_FindState(0xFFFFFF00u, 0x200, MCACHE_VALID), -1);
    // The page functions do not spill into the next page: offset 0xFFFF has room for one byte, not
    // two.
    EXPECT_EQ(MCACHE_WritePage(1, 0xFFFF, 2, data, nullptr), -1);
    EXPECT_EQ(MCACHE_WritePage(0x10000, 0, 2, data, nullptr), -1);
    EXPECT_EQ(MCACHE_ReadPage(1, 0, 0, nullptr, nullptr), -1);
    EXPECT_EQ(MCACHE_ReadPage(1, 0xFFFF, 2, nullptr, nullptr), -1);
    EXPECT_EQ(MCACHE_GetPageState(kKeptPage, 0xFFFF, 2), MCACHE_VALID);
    U64 value = 0;
    // Items are 1 to 8 bytes long, so the sizes just outside that range are tried.
    for (U32 size : {0u, 9u}) {
        EXPECT_EQ(MCACHE_WriteItem(0x1000, size, &value), -1);
        EXPECT_EQ(MCACHE_ReadItem(0x1000, size, &value), MCACHE_FAILED);
    }
    EXPECT_EQ(MCACHE_WriteItem(0xFFFFFFFEu, 4, &value), -1);
    EXPECT_EQ(MCACHE_ReadItem(0xFFFFFFFEu, 4, &value), MCACHE_FAILED);
}

TEST_F(MCache, ItemsAreCopiedOnlyWhenValid)
{
    const U32 word = 0x11223344;
    // The item straddles pages 6 and 7: on a little-endian host 0x44 and 0x33 end page 6, and 0x22
    // and 0x11 begin page 7.
    ASSERT_EQ(MCACHE_WriteItem(0x6FFFE, 4, &word), 0);
    U32 out = 0;
    EXPECT_EQ(MCACHE_ReadItem(0x6FFFE, 4, &out), MCACHE_VALID);
    EXPECT_EQ(out, word);
    U8 byte = 0;
    EXPECT_EQ(MCACHE_ReadItem(0x70000, 1, &byte), MCACHE_VALID);
    EXPECT_EQ(byte, 0x22); // bytes lie as given
    // One failed byte: the item is failed and the caller's buffer untouched.
    ASSERT_EQ(MCACHE_SetState(0x6FFFF, 1, MCACHE_FAILED), 1u);
    // A marker value, so that a partial copy of the three good bytes would show.
    out = 0xDEADBEEF;
    EXPECT_EQ(MCACHE_ReadItem(0x6FFFE, 4, &out), MCACHE_FAILED);
    EXPECT_EQ(out, 0xDEADBEEFu);
    EXPECT_EQ(MCACHE_ReadItem(0x80000, 2, &out), MCACHE_UNKNOWN);
    EXPECT_EQ(out, 0xDEADBEEFu);
    const U64 big = 0x0102030405060708ull;
    ASSERT_EQ(MCACHE_WriteItem(0x90000, 8, &big), 0);
    U64 bigOut = 0;
    EXPECT_EQ(MCACHE_ReadItem(0x90000, 8, &bigOut), MCACHE_VALID);
    EXPECT_EQ(bigOut, big);
}

TEST_F(MCache, ResetMakesEverythingUnknownAndKeepsThePages)
{
    const U32 word = 7;
    ASSERT_EQ(MCACHE_WriteItem(0xA0000, 4, &word), 0);
    // The last page of the table too.
    ASSERT_EQ(MCACHE_WriteItem(kKeptPage << 16, 4, &word), 0);
    // The reset must also reach the register and coprocessor tables, so both get a valid nonzero
    // value first.
    ASSERT_EQ(MCACHE_SetRegValue(3, 9), 0);
    const CCopReg cpr(15, 1, 0, 0, 0);
    ASSERT_EQ(MCACHE_SetCPRValue(&cpr, 5), 0);
    MCACHE_Reset();
    U8 data[4] = {1, 1, 1, 1};
    U8 states[4] = {};
    EXPECT_EQ(MCACHE_ReadRange(0xA0000, 4, data, states), MCACHE_UNKNOWN);
    EXPECT_EQ(Bytes(data, data + 4), Bytes(4, 0));
    EXPECT_EQ(MCACHE_ReadRange(kKeptPage << 16, 4, data, states), MCACHE_UNKNOWN);
    // Page 0xA and the kept page: the reset clears contents without freeing pages.
    EXPECT_EQ(MCACHE_GetPageCount(), 2u);
    const U32 index = 3;
    const U32* values = nullptr;
    EXPECT_EQ(MCACHE_GetRegValues(1, &index, &values), MCACHE_UNKNOWN);
    EXPECT_EQ(values[0], 0u);
    U32 value = 1;
    EXPECT_EQ(MCACHE_GetCPR(&cpr, &value), MCACHE_UNKNOWN);
    EXPECT_EQ(value, 0u);
}

// The least recently used page goes; every answer stays one the tables give for unknown memory.
TEST_F(MCache, PageLimitDropsTheLeastRecentlyUsedPage)
{
    // The kept page counts toward the limit, so it takes one of the two places until the second
    // write.
    MCACHE_SetPageLimit(2);
    const U32 a = 0x11, b = 0x22;
    ASSERT_EQ(MCACHE_WriteItem(0x110000, 4, &a), 0);
    ASSERT_EQ(MCACHE_WriteItem(0x220000, 4, &b), 0); // drops the oldest, the kept page
    EXPECT_EQ(MCACHE_GetPageCount(), 2u);
    EXPECT_FALSE(PageExists(kKeptPage));
    U32 out = 0;
    EXPECT_EQ(MCACHE_ReadItem(0x110000, 4, &out), MCACHE_VALID); // page 0x11 used again
    MCACHE_AllocPage(0x33);                                      // page 0x22 is the oldest now
    EXPECT_EQ(MCACHE_GetPageCount(), 2u);
    EXPECT_FALSE(PageExists(0x22));
    EXPECT_EQ(MCACHE_ReadItem(0x110000, 4, &out), MCACHE_VALID);
    // Page 0x11 was read again after page 0x33 was allocated, so re-creating page 0x22 below
    // pushes out 0x33 and not 0x11.
    EXPECT_EQ(out, a);
    // A dropped page answers as memory never read.
    EXPECT_EQ(MCACHE_ReadItem(0x220000, 4, &out), MCACHE_UNKNOWN);
    EXPECT_EQ(MCACHE_GetState(0x330000, 4), MCACHE_FAILED); // page 0x33 made room for it
    MCACHE_SetPageLimit(3);
    // A range larger than the limit still reads and writes whole.
    std::vector<U8> data(5 * 0x10000, 0x5A);
    // The data covers pages 0x100 to 0x104 with room for three, so early pages are dropped during
    // the write. The full length is still reported, and the last page, 0x104, is still held
    // afterwards.
    EXPECT_EQ(MCACHE_WriteRange(0x1000000, U32(data.size()), data.data(), nullptr), int(data.size()));
    EXPECT_LE(MCACHE_GetPageCount(), 3u);
    EXPECT_EQ(MCACHE_GetState(0x1040000, 0x10000), MCACHE_VALID);
    // Lowering the limit drops pages at once, without waiting for the next allocation.
    MCACHE_SetPageLimit(1);
    EXPECT_EQ(MCACHE_GetPageCount(), 1u);
    EXPECT_EQ(MCACHE_GetPageLimit(), 1u);
}

TEST_F(MCache, RegisterTable)
{
    ASSERT_EQ(MCACHE_SetRegValue(0, 0x100), 0);
    ASSERT_EQ(MCACHE_SetRegValue(15, 0x200), 0);
    ASSERT_EQ(MCACHE_SetRegState(16, MCACHE_REQUESTED), 0);
    // The register table has 256 entries, so 255 is the last index.
    EXPECT_EQ(MCACHE_SetRegValue(256, 1), -1);
    EXPECT_EQ(MCACHE_SetRegState(256, 0), -1);
    // One bad index does not spoil the others: registers 0 and 15 still deliver their values,
    // while index 300 gives value 0 and state failed, which makes the combined state failed.
    const U32 indices[] = {0, 15, 300};
    const U32* values = nullptr;
    const U8* states = nullptr;
    EXPECT_EQ(MCACHE_GetRegValues(3, indices, &values, &states), MCACHE_FAILED);
    EXPECT_EQ(values[0], 0x100u);
    EXPECT_EQ(values[1], 0x200u);
    EXPECT_EQ(values[2], 0u);
    EXPECT_EQ(states[2], MCACHE_FAILED);
    EXPECT_EQ(MCACHE_GetRegValues(2, indices, &values), MCACHE_VALID);
    const U32 requested[] = {0, 16};
    EXPECT_EQ(MCACHE_GetRegValues(2, requested, &values), MCACHE_REQUESTED);
    EXPECT_EQ(MCACHE_GetRegValues(0, indices, &values), MCACHE_FAILED);
    EXPECT_EQ(MCACHE_GetRegValues(2, nullptr, &values), MCACHE_FAILED);
    // All 257 entries name valid register 0, so it is the count alone that is refused.
    std::vector<U32> many(257, 0);
    EXPECT_EQ(MCACHE_GetRegValues(257, many.data(), &values), MCACHE_FAILED);
}

TEST_F(MCache, CoprocessorTable)
{
    struct Case
    {
        CCopReg id;
        bool accepted;
    };
    // The second and third fields run up to 15 and the last two up to 7; each refused case has one
    // field a single step too large.
    const Case cases[] = {
        {{15, 0, 0, 0, 0}, true},   {{15, 15, 15, 7, 7}, true}, {{14, 1, 0, 0, 0}, true},
        {{15, 0, 0, 8, 0}, false},  {{15, 0, 0, 0, 8}, false},  {{15, 16, 0, 0, 0}, false},
        {{15, 0, 16, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.ToString().toStdString());
        EXPECT_EQ(MCACHE_SetCPRValue(&c.id, 0x77), c.accepted ? 0 : -1);
        // Changing the state leaves the stored value alone, so an accepted register reads back as
        // requested with 0x77. A refused one sets the output to 0, which the preset 1 makes
        // visible.
        EXPECT_EQ(MCACHE_SetCPRState(&c.id, MCACHE_REQUESTED), c.accepted ? 0 : -1);
        U32 value = 1;
        EXPECT_EQ(MCACHE_GetCPR(&c.id, &value), c.accepted ? MCACHE_REQUESTED : MCACHE_FAILED);
        EXPECT_EQ(value, c.accepted ? 0x77u : 0u);
    }
    EXPECT_EQ(MCACHE_SetCPRValue(nullptr, 1), -1);
    EXPECT_EQ(MCACHE_SetCPRState(nullptr, 1), -1);
    // The coprocessor number is not part of the entry.
    const CCopReg a(15, 2, 3, 4, 5);
    const CCopReg b(14, 2, 3, 4, 5);
    ASSERT_EQ(MCACHE_SetCPRValue(&a, 0x99), 0);
    U32 value = 0;
    EXPECT_EQ(MCACHE_GetCPR(&b, &value), MCACHE_VALID);
    EXPECT_EQ(value, 0x99u);
}

} // namespace
