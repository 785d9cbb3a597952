#include "gui/analysis/TracePcs.h"
#include "gui/analysis/PieceList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<U32> Read(const CTracePcs& pcs)
{
    std::vector<U32> out;
    for (U32 pc : pcs)
        out.push_back(pc);
    return out;
}

// Slices across the store's piece boundary read what was appended, and a store that grows by
// whole chunks keeps what earlier slices read.
TEST(TracePcs, SlicesReadAcrossPiecesWhileTheStoreGrows)
{
    auto store = std::make_shared<CTracePcStore>();
    const U32 total = CTracePcStore::kPieceSize * 2 + 100;
    std::vector<U32> pcs(total);
    for (U32 i = 0; i < total; ++i)
        pcs[i] = 0x08000000u + 2 * i;
    store->Append(pcs.data(), 5);
    store->Append(pcs.data() + 5, total - 5);
    ASSERT_EQ(store->Size(), total);
    const struct
    {
        U32 offset;
        U32 count;
    } cases[] = {{0, 5}, {CTracePcStore::kPieceSize - 3, 7}, {0, total}, {total - 1, 1}, {17, 0}};
    for (const auto& c : cases) {
        const CTracePcs slice(store, c.offset, c.count);
        EXPECT_EQ(Read(slice), std::vector<U32>(pcs.begin() + c.offset, pcs.begin() + c.offset + c.count))
            << c.offset << "+" << c.count;
        EXPECT_EQ(slice.isEmpty(), c.count == 0);
        if (c.count > 0) {
            EXPECT_EQ(slice.last(), pcs[c.offset + c.count - 1]);
        }
    }
}

// Appending to a slice never changes another slice's PCs: one that ends the store grows in
// place, one that does not continues in a store of its own.
TEST(TracePcs, AppendKeepsOtherSlicesIntact)
{
    CTracePcs a;
    a.append(1);
    a.append(2);
    CTracePcs b = a;
    a.append(3);
    EXPECT_EQ(a.Store(), b.Store()) << "the slice ending the store grows in place";
    b.append(9);
    EXPECT_NE(a.Store(), b.Store());
    EXPECT_EQ(Read(a), (std::vector<U32>{1, 2, 3}));
    EXPECT_EQ(Read(b), (std::vector<U32>{1, 2, 9}));
    CTracePcs first(std::make_shared<CTracePcStore>(), 0, 0);
    first.append(4);
    CTracePcs second = first;
    second.append(5);
    first.append(6);
    EXPECT_EQ(Read(first), (std::vector<U32>{4, 6}));
    EXPECT_EQ(Read(second), (std::vector<U32>{4, 5}));
}

// A list in pieces of four: values stay where they were put as it grows over pieces, and a copy
// keeps what it had while the list it came from changes in a shared piece.
TEST(PieceList, GrowsOverPiecesAndACopyKeepsItsValues)
{
    using List = CPieceList<std::vector<int>, 2>;
    const auto values = [](const List& list) {
        std::vector<int> out;
        for (const std::vector<int>& v : list)
            out.push_back(v.empty() ? -1 : v.front());
        return out;
    };
    List list;
    for (int i = 0; i < 9; ++i)
        list.emplaceBack() = {i};
    const std::vector<int>* third = &list.at(2);
    list.emplaceBack() = {9};
    EXPECT_EQ(&list.at(2), third);
    ASSERT_EQ(list.size(), 10);
    EXPECT_EQ(values(list), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    const List copy = list;
    list[1] = {11};
    list.removeLast();
    list.emplaceBack();
    list.last() = {19};
    list.emplaceBack() = {20};
    EXPECT_EQ(values(copy), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(values(list), (std::vector<int>{0, 11, 2, 3, 4, 5, 6, 7, 8, 19, 20}));
    // A removed value is gone: the slot it leaves is new when taken again.
    list.removeLast();
    EXPECT_TRUE(list.emplaceBack().empty());
    list.clear();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(copy.size(), 10);
}

} // namespace
