// Reading an item's value for the evaluator: from a memory image or, with none, the target.
#include "SymbolTestSupport.h"

#include "app/MemImage.h"

#include <atomic>

namespace {

std::atomic<bool> s_connected{false};

bool StubConnected()
{
    return s_connected.load();
}

class SymbolRead : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_connected = false;
        // The device registers its own query for the whole process: it comes back afterwards.
        previous = SetTargetConnectedQuery(&StubConnected);
        image.ranges = {CAddrRange(0x1000, 4), CAddrRange(0x2000, 4)};
        image.data = bytes;
        image.size = sizeof(bytes);
    }
    void TearDown() override { SetTargetConnectedQuery(previous); }

    U8 bytes[8] = {1, 2, 3, 4, 0xA, 0xB, 0xC, 0xD};
    CMemImage image;
    CMemImage none;
    TargetConnectedQuery previous = nullptr;
};

TEST_F(SymbolRead, RefusesCountsAndUnreadableLocations)
{
    CSymbol item = PlainItem("v", "int", 4, MakeSymLoc(ELF_LOC_MEM, 0x1000));
    EXPECT_EQ(item.ReadValue(0x1000, 0, image), -1);
    EXPECT_EQ(item.ReadValue(0x1000, 12, image), -5);
    // A memory image while the target is disconnected supplies nothing.
    EXPECT_EQ(item.ReadValue(0x1000, 4, image), -4);
    EXPECT_TRUE(item.GetValueData().isEmpty());

    s_connected = true;
    for (const ELF_SYM_LOC& loc :
         {MakeSymLoc(ELF_LOC_NONE), MakeSymLoc(ELF_LOC_MEM, 0), MakeSymLoc(ELF_LOC_SP_OFFSET, 0, 0, 4),
          MakeSymLoc(ELF_LOC_REG, 0, ELF_REG_UNDEFINED)}) {
        CSymbol unreadable = PlainItem("u", "int", 4, loc);
        EXPECT_EQ(unreadable.ReadValue(-1, 4, none), -2) << loc.kind;
        EXPECT_TRUE(unreadable.GetValueData().isEmpty());
    }
}

TEST_F(SymbolRead, TakesBytesFromTheImage)
{
    s_connected = true;
    CSymbol item = PlainItem("v", "int", 4, MakeSymLoc(ELF_LOC_MEM, 0x2000));
    EXPECT_EQ(item.ReadValue(0x2000, 4, image), 0);
    EXPECT_EQ(item.GetValueData(), ByteList({0xA, 0xB, 0xC, 0xD}));
    EXPECT_EQ(item.ReadValue(0x1002, 2, image), 0); // widened to the item's size
    EXPECT_EQ(item.GetValueData(), ByteList({3, 4, 0, 0}));
    // Outside the image's ranges the bytes read as 0.
    EXPECT_EQ(item.ReadValue(0x1002, 4, image), 0);
    EXPECT_EQ(item.GetValueData(), ByteList({0, 0, 0, 0}));
}

TEST_F(SymbolRead, DisconnectedWithoutImageReadsZeros)
{
    CSymbol item = PlainItem("v", "short", 2, MakeSymLoc(ELF_LOC_MEM, 0x2000));
    item.SetValueData(ByteList({7, 7}));
    EXPECT_EQ(item.ReadValue(0x2000, 2, none), 0);
    EXPECT_EQ(item.GetValueData(), ByteList({0, 0}));
}

TEST_F(SymbolRead, ArrayValueIsItsAddress)
{
    CSymbol array = PlainItem("a", "int [4]", 4, MakeSymLoc(ELF_LOC_MEM, 0x20000010));
    CSymbolTestAccess::SetArray(array, ELF_ARRAY_INFO{16, 4, 4, 1, {4}});
    EXPECT_EQ(array.ReadValue(-1, 16, none), 0); // no byte limit for arrays
    EXPECT_EQ(array.GetValueData(), ByteList({0x10, 0, 0, 0x20}));
    EXPECT_EQ(array.GetReferencedAddress(), 0x20000010);
}

} // namespace
