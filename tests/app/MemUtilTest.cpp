/*
 * Checks the merging and subtracting of address ranges, the joining of memory blocks and a few
 * byte helpers. Fixed cases pin down the edges; random rounds compare the results with slow,
 * simple models. For ranges, Coverage turns a list into one bit per address, so two lists can be
 * compared whatever their order or splitting, and separate checks then look at the shape of the
 * result. For blocks, an array of byte values plays the same part. The generators have fixed
 * seeds, so a failing round number points to the same draws on the next run.
 */
#include "app/MemUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// A range joins the one before it when its start is at most that one's end plus the gap. {0x100,
// 0x10} ends at 0x110, so a start of 0x114 joins with gap 4 and stays apart with gap 3. Sizes are
// rebuilt from the saturated end, which is why 0xFFFFFF00 with size 0x100 comes back with size
// 0xFF.
TEST(MergeAddrRanges, Cases)
{
    const struct
    {
        QAddrRanges in;
        U32 gap;
        QAddrRanges out;
    } cases[] = {
        {{{0x100, 0x10}, {0x110, 0x10}}, 0, {{0x100, 0x20}}},
        {{{0x100, 0x10}, {0x114, 0x10}}, 3, {{0x100, 0x10}, {0x114, 0x10}}},
        {{{0x100, 0x10}, {0x114, 0x10}}, 4, {{0x100, 0x24}}},
        {{{0x114, 0x10}, {0x100, 0x10}}, 4, {{0x100, 0x24}}},
        {{{0xFFFFFF00, 0x100}, {0xFFFFFF10, 0x10}}, 0, {{0xFFFFFF00, 0xFF}}},
        {{{0x100, 0x100}, {0x120, 0x10}, {0x300, 1}}, 0, {{0x100, 0x100}, {0x300, 1}}},
        // The reach of a range ending at the top of memory must not wrap around to 0.
        {{{0xFFFFFFF0, 0x10}, {0xFFFFFFFE, 1}}, 0x10, {{0xFFFFFFF0, 0xF}}},
        {{}, 0, {}},
    };
    for (const auto& c : cases) {
        QAddrRanges ranges = c.in;
        CUtil::MergeAddrRanges(ranges, c.gap);
        EXPECT_EQ(ranges, c.out);
    }
}

TEST(SubtractRanges, Cases)
{
    EXPECT_EQ(CUtil::SubtractRanges({{0, 100}}, {{10, 10}}), QAddrRanges({{0, 10}, {20, 80}}));
    EXPECT_EQ(CUtil::SubtractRanges({{0, 10}, {50, 10}}, {{0, 5}}), QAddrRanges({{5, 5}, {50, 10}}));
    const QAddrRanges unsorted = {{50, 10}, {0, 10}};
    // Subtracting an empty list returns the input in its own order, while a non-empty list that
    // hits nothing still gives a sorted result.
    EXPECT_EQ(CUtil::SubtractRanges(unsorted, {}), unsorted);
    EXPECT_EQ(CUtil::SubtractRanges({{50, 10}, {0, 10}}, {{200, 1}}), QAddrRanges({{0, 10}, {50, 10}}));
    EXPECT_EQ(CUtil::SubtractRanges({{0, 10}}, {{0, 10}}), QAddrRanges());
    // A range that ends at the top of memory keeps its last piece.
    EXPECT_EQ(CUtil::SubtractRanges({{0xFFFFFF00, 0x100}}, {{0xFFFFFF00, 0x10}}),
              QAddrRanges({{0xFFFFFF10, 0xEF}}));
}

// Byte-bitmap model over a small window of the address space: the covered bytes of a list.
std::vector<bool> Coverage(const QAddrRanges& ranges, U32 base, U32 span)
{
    std::vector<bool> bits(span, false);
    for (const CAddrRange& r : ranges) {
        // The counter has 64 bits so that it cannot wrap at the top of memory. For an address
        // below base, a - base wraps to a huge value and ends the loop, so ranges have to start at
        // base or above to be counted.
        for (U64 a = r.start; a < r.GetEnd() && a - base < span; ++a)
            bits[a - base] = true;
    }
    return bits;
}

// Sorted then shuffled, free of overlaps; near the top of memory a range may run past the end.
QAddrRanges RandomDisjoint(std::mt19937& rng, U32 base, U32 span)
{
    QAddrRanges ranges;
    // The 64-bit position can pass 0xFFFFFFFF and end the loop instead of starting again at 0. A
    // step of 0 makes neighbours touch, and a size of 0 gives empty ranges.
    for (U64 pos = base + rng() % 6; pos < U64(base) + span; pos += rng() % 6) {
        const U32 size = rng() % 8;
        ranges.append(CAddrRange(U32(pos), size));
        pos += size;
    }
    // The shuffle makes the tested function do its own sorting.
    std::shuffle(ranges.begin(), ranges.end(), rng);
    return ranges;
}

void ExpectSortedNonEmptyDisjoint(const QAddrRanges& ranges)
{
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        EXPECT_GT(ranges[i].size, 0u);
        if (i > 0) {
            // Equality is allowed because subtraction may leave touching pieces unjoined.
            EXPECT_LE(ranges[i - 1].GetEnd(), ranges[i].start);
        }
    }
}

TEST(SubtractRanges, MatchesBitmapModel)
{
    std::mt19937 rng(12345);
    for (U32 base : {0u, 0xFFFFFFC0u}) {
        const U32 span = base ? 0x40 : 80; // the top window ends at 0xFFFFFFFF
        for (int round = 0; round < 500; ++round) {
            const QAddrRanges a = RandomDisjoint(rng, base, span);
            const QAddrRanges b = RandomDisjoint(rng, base, span);
            const QAddrRanges r = CUtil::SubtractRanges(a, b);
            std::vector<bool> expected = Coverage(a, base, span);
            const std::vector<bool> removed = Coverage(b, base, span);
            // With nothing to subtract the result keeps the shuffled order of a, so the order
            // check applies only when b has entries.
            if (!b.isEmpty()) {
                for (U32 i = 0; i < span; ++i)
                    expected[i] = expected[i] && !removed[i];
                ExpectSortedNonEmptyDisjoint(r);
            }
            ASSERT_EQ(Coverage(r, base, span), expected) << "round " << round;
        }
    }
}

TEST(MergeAddrRanges, MatchesBitmapModel)
{
    std::mt19937 rng(777);
    for (int round = 0; round < 500; ++round) {
        QAddrRanges ranges;
        // The highest end is 59 + 9 = 68, inside the window of 80, so no covered byte escapes the
        // comparison.
        for (int n = rng() % 8; n > 0; --n)
            ranges.append(CAddrRange(rng() % 60, rng() % 10));
        const std::vector<bool> expected = Coverage(ranges, 0, 80);
        CUtil::MergeAddrRanges(ranges, 0);
        ASSERT_EQ(Coverage(ranges, 0, 80), expected);
        // The comparison is strict, since with gap 0 touching ranges have to be joined.
        for (qsizetype i = 1; i < ranges.size(); ++i)
            EXPECT_LT(ranges[i - 1].GetEnd(), ranges[i].start);
    }
}

// Long lists, whose sort counts bytes of the starts: starts that differ in any byte, repeats of
// one start, passes where all starts share a byte and ends saturated at the top merge as a plain
// comparison sort and one walk merge them.
TEST(MergeAddrRanges, LongListsMatchAComparisonSortModel)
{
    std::mt19937 rng(4242);
    for (int round = 0; round < 40; ++round) {
        const U32 gap = round % 3 == 0 ? 0x10 : 0;
        const int count = 256 + int(rng() % 2000);
        QAddrRanges ranges;
        for (int n = 0; n < count; ++n) {
            // Every fourth round gives the ordinary starts the same top byte, 0x08; the other
            // rounds draw it from 0x00, 0x10 and 0x20.
            const U32 high = round % 4 == 0 ? 0x08000000u : (rng() % 3) << 28;
            // Every seventh entry repeats the start before it; the test for n > 0 keeps the index
            // n - 1 valid.
            U32 start = n % 7 == 0 && n > 0 ? ranges[n - 1].start : high | (rng() & 0x00FFFFF0u);
            // These starts lie at 0xFFFFFF00 to 0xFFFFFF7F, and sizes go up to 0x3FF, so many ends
            // saturate. Entry 0 is one of them.
            if (n % 97 == 0) start = 0xFFFFFF00u + rng() % 0x80;
            ranges.append(CAddrRange(start, rng() % 0x400));
        }
        QAddrRanges model = ranges;
        std::stable_sort(model.begin(), model.end(),
                         [](const CAddrRange& a, const CAddrRange& b) { return a.start < b.start; });
        QAddrRanges expected;
        for (const CAddrRange& r : std::as_const(model)) {
            // The sum is made in 64 bits: 0xFFFFFFFF + 0x10 would wrap to 0xF in 32 bits and keep
            // ranges at the top apart.
            if (!expected.isEmpty() && U64(r.start) <= U64(expected.last().GetEnd()) + gap) {
                const U32 end = std::max(expected.last().GetEnd(), r.GetEnd());
                expected.last().size = end - expected.last().start;
            } else {
                // Taking the size from the saturated end shortens a range that runs past the top,
                // as the tested function does.
                expected.append(CAddrRange(r.start, r.GetEnd() - r.start));
            }
        }
        CUtil::MergeAddrRanges(ranges, gap);
        ASSERT_EQ(ranges, expected) << "round " << round;
    }
}

TEST(NormalizeMemBlocks, JoinsAndLaterDataWins)
{
    // The blocks are listed in falling address order, so joining them also needs a sort that moves
    // the data along.
    QMemBlocks touching = {{0x1004, 4, QByteArray("efgh")}, {0x1000, 4, QByteArray("abcd")}};
    CUtil::NormalizeMemBlocks(touching);
    ASSERT_EQ(touching.size(), 1);
    EXPECT_EQ(touching[0].address, 0x1000u);
    EXPECT_EQ(touching[0].size, 8u);
    EXPECT_EQ(touching[0].data, QByteArray("abcdefgh"));

    QMemBlocks overlap = {{0x1000, 8, QByteArray("abcdefgh")}, {0x1002, 2, QByteArray("XY")}};
    // The later start lies inside the first block, so its two bytes replace offsets 2 and 3 and
    // the length stays 8.
    CUtil::NormalizeMemBlocks(overlap);
    ASSERT_EQ(overlap.size(), 1);
    EXPECT_EQ(overlap[0].data, QByteArray("abXYefgh"));

    // Equal addresses keep their list order, so the later block gives the bytes.
    QMemBlocks same = {{0x10, 2, QByteArray("aa")}, {0x10, 2, QByteArray("bb")}, {0x30, 1, QByteArray("c")}};
    CUtil::NormalizeMemBlocks(same);
    ASSERT_EQ(same.size(), 2);
    EXPECT_EQ(same[0].data, QByteArray("bb"));
    EXPECT_EQ(same[1].address, 0x30u);
    EXPECT_EQ(same[1].size, 1u);
}

TEST(NormalizeMemBlocks, MatchesByteMapModel)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
        QMemBlocks blocks;
        // -1 marks an address without a byte. The highest index used is 47 + 8 = 55, so 64 entries
        // are enough.
        std::vector<int> model(64, -1);
        for (int n = rng() % 6; n > 0; --n) {
            const U32 address = rng() % 48;
            QByteArray data;
            for (int k = rng() % 10; k > 0; --k)
                data.append(char(rng() % 256));
            blocks.append(CMemBlock(address, U32(data.size()), data));
        }
        // Later in sorted (stable) order wins.
        QMemBlocks order = blocks;
        std::stable_sort(order.begin(), order.end(),
                         [](const CMemBlock& x, const CMemBlock& y) { return x.address < y.address; });
        // Writing the blocks in this order lets a later one overwrite an earlier one. The cast to
        // U8 keeps bytes from 0x80 up from turning negative, where 0xFF would look like the -1 of
        // an empty place.
        for (const CMemBlock& b : order) {
            for (int k = 0; k < b.data.size(); ++k)
                model[b.address + k] = U8(b.data[k]);
        }
        CUtil::NormalizeMemBlocks(blocks);
        std::vector<int> got(64, -1);
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].size, U32(blocks[i].data.size()));
            if (i > 0) {
                // Strictly less: blocks that touch have to come back as one.
                EXPECT_LT(blocks[i - 1].address + blocks[i - 1].size, blocks[i].address);
            }
            for (int k = 0; k < blocks[i].data.size(); ++k)
                got[blocks[i].address + k] = U8(blocks[i].data[k]);
        }
        ASSERT_EQ(got, model) << "round " << round;
    }
}

TEST(ByteOperations, AddToByteArrayValue)
{
    // The length is given because the literal holds a zero byte, which would otherwise end the
    // text.
    QByteArray v("\xFF\x00", 2);
    // The lowest byte comes first: FF 00 is 255, plus 1 is 256, stored as 00 01.
    CUtil::AddToByteArrayValue(v, 1, 2);
    EXPECT_EQ(v, QByteArray("\x00\x01", 2));
    v = QByteArray("\xFF\x00", 2);
    // Width 1 cuts the array to one byte and drops the carry.
    CUtil::AddToByteArrayValue(v, 1, 1);
    EXPECT_EQ(v, QByteArray("\x00", 1));
    v = QByteArray("\x05", 1); // missing high bytes count as zero
    // 5 - 6 is -1, which fills all four bytes with FF.
    CUtil::AddToByteArrayValue(v, U64(-6), 4);
    EXPECT_EQ(v, QByteArray("\xFF\xFF\xFF\xFF", 4));
    v = QByteArray(8, char(0xFF));
    CUtil::AddToByteArrayValue(v, 1, 8);
    EXPECT_EQ(v, QByteArray(8, 0));
    // A width above the 8 bytes of a U64 empties the array.
    CUtil::AddToByteArrayValue(v, 1, 9);
    EXPECT_TRUE(v.isEmpty());
}

TEST(ByteOperations, SwapBytes)
{
    const U8 src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    U8 dst[8] = {};
    EXPECT_TRUE(CUtil::SwapBytes(4, dst, src));
    EXPECT_EQ(dst[0], 4);
    EXPECT_EQ(dst[3], 1);
    U8 same[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Source and destination may be the same array; a plain forward copy would overwrite bytes it
    // still has to read.
    EXPECT_TRUE(CUtil::SwapBytes(8, same, same));
    EXPECT_EQ(same[0], 8);
    EXPECT_EQ(same[7], 1);
    U8 untouched[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // A width of 3 is refused and the destination stays as it was.
    EXPECT_FALSE(CUtil::SwapBytes(3, untouched, src));
    EXPECT_EQ(untouched[0], 9);
    EXPECT_FALSE(CUtil::SwapBytes(2, untouched, nullptr));
}

TEST(ByteOperations, ToHex)
{
    char buffer[32];
    char* next = CUtil::ToHex(buffer, 0x1A2B, 4);
    EXPECT_STREQ(buffer, "1A2B");
    // The returned pointer is past the terminating zero, 4 digits + 1 = 5, so texts can be laid
    // one after another in one buffer.
    EXPECT_EQ(next, buffer + 5);
    next = CUtil::ToHex(next, 0xDEADBEEF, 8);
    EXPECT_STREQ(buffer + 5, "DEADBEEF");
    // Digits that do not fit the width are cut from the left, so 0x123 with width 1 gives 3.
    CUtil::ToHex(next, 0x123, 1);
    EXPECT_STREQ(next, "3");
}

TEST(ByteOperations, BumpHashCounters)
{
    QHash<U64, int> counters = {{1, 0}, {0xFFFFFFFFFF, 5}};
    CUtil::BumpHashCounters(counters);
    EXPECT_EQ(counters[1], 1);
    EXPECT_EQ(counters[0xFFFFFFFFFF], 6);
}

} // namespace
