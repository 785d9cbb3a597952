/*
 * Checks the value types for address ranges and memory blocks, the moving and resizing of a buffer
 * that holds a status for each data byte, and the lookup of target bytes in an image. MakeBuffer
 * fills data with its own index and status with 0, so after a move a byte still tells its old
 * position, and status 3 marks a place without a known byte. The lookup tests share a fixture that
 * installs a stub for the connection query; the stub answers from one flag, which a test may flip
 * midway.
 */
#include "app/MemBlock.h"
#include "app/MemBuffer.h"
#include "app/MemImage.h"
#include "app/ValueTypes.h"

#include <gtest/gtest.h>

#include <QVariant>

namespace {

TEST(AddrRange, EndSaturates)
{
    // 0xFFFFFF00 + 0x100 is 2^32 and does not fit in 32 bits, so the end stops at 0xFFFFFFFF.
    EXPECT_EQ(CAddrRange(0xFFFFFF00, 0x100).GetEnd(), 0xFFFFFFFFu);
    EXPECT_EQ(CAddrRange(0x1000, 0x10).GetEnd(), 0x1010u);
    EXPECT_EQ(CAddrRange(0xFFFFFFFF, 0xFFFFFFFF).GetEnd(), 0xFFFFFFFFu);
}

TEST(MemBlock, FourArgumentConstructorSetsRunAddress)
{
    const CMemBlock block(0x800, 3, QByteArray("abc"));
    EXPECT_EQ(block.virtAddress, 0x800u);
    EXPECT_EQ(CMemBlock().virtAddress, 0u);
}

CMemBuffer MakeBuffer(U32 address, U32 size)
{
    CMemBuffer buffer;
    buffer.address = address;
    buffer.Resize(size);
    for (U32 i = 0; i < size; ++i) {
        buffer.data[i] = U8(i);
        buffer.status[i] = 0;
    }
    return buffer;
}

TEST(MemBuffer, ShiftForward)
{
    CMemBuffer b = MakeBuffer(0x1000, 64);
    b.Shift(16);
    EXPECT_EQ(b.address, 0x1010u);
    ASSERT_EQ(b.size, 64u);
    for (U32 i = 0; i < 48; ++i) {
        EXPECT_EQ(b.data[i], i + 16);
        EXPECT_EQ(b.status[i], 0);
    }
    // The last 16 places have no old byte to take over, so they read as 0 with status 3.
    for (U32 i = 48; i < 64; ++i) {
        EXPECT_EQ(b.data[i], 0);
        EXPECT_EQ(b.status[i], 3);
    }
}

TEST(MemBuffer, ShiftBackIsLimitedBySizeAndAddress)
{
    CMemBuffer b = MakeBuffer(0x1000, 64);
    // The step is cut to the buffer size: 0x1000 - 0x40 = 0xFC0, and no old byte stays inside.
    b.Shift(-0x2000);
    EXPECT_EQ(b.address, 0xFC0u);
    for (U32 i = 0; i < 64; ++i)
        EXPECT_EQ(b.status[i], 3) << i;

    CMemBuffer c = MakeBuffer(0x80, 4096);
    // Here the address is the tighter limit: only 0x80 bytes lie below, so old byte 0 lands at
    // index 0x80.
    c.Shift(-0x100);
    EXPECT_EQ(c.address, 0u);
    EXPECT_EQ(c.status[0x7F], 3);
    EXPECT_EQ(c.status[0x80], 0);
    EXPECT_EQ(c.data[0x80], 0);
    EXPECT_EQ(c.data[0x81], 1);

    CMemBuffer d = MakeBuffer(0, 16);
    d.Shift(-4);
    EXPECT_EQ(d.address, 0u);
    EXPECT_EQ(d.data[5], 5);
}

TEST(MemBuffer, ShiftStopsAtTopOfAddressSpace)
{
    CMemBuffer b = MakeBuffer(0xFFFFFF00, 0x40);
    b.Shift(0x1000);
    EXPECT_EQ(b.address, 0xFFFFFF40u); // moved by its own size
    CMemBuffer c = MakeBuffer(0xFFFFFFE0, 0x10);
    // The end is 0xFFFFFFF0, which leaves room for a step of 0xF, not 0x40. One old byte, number
    // 0xF, remains at index 0.
    c.Shift(0x40);
    EXPECT_EQ(c.address, 0xFFFFFFEFu); // end reaches 0xFFFFFFFF
    EXPECT_EQ(c.data[0], 0xF);
    EXPECT_EQ(c.status[1], 3);
    c.Shift(1);
    EXPECT_EQ(c.address, 0xFFFFFFEFu);
}

TEST(MemBuffer, ResizeClearAndCopy)
{
    CMemBuffer b = MakeBuffer(0x2000, 64);
    b.Resize(128);
    EXPECT_EQ(b.address, 0x2000u);
    ASSERT_EQ(b.data.size(), 128u);
    EXPECT_EQ(b.data[63], 63);
    EXPECT_EQ(b.status[63], 0);
    EXPECT_EQ(b.data[64], 0);
    EXPECT_EQ(b.status[127], 3);
    b.Resize(16);
    EXPECT_EQ(b.size, 16u);
    EXPECT_EQ(b.data[15], 15);

    CMemBuffer copy = b;
    copy.data[0] = 0xAA;
    EXPECT_EQ(b.data[0], 0);

    b.Clear();
    EXPECT_EQ(b.address, 0u);
    EXPECT_EQ(b.size, 0u);
    EXPECT_TRUE(b.data.empty());
}

bool s_connected = false;
bool StubConnected()
{
    return s_connected;
}

class FindAddrRangeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_connected = true;
        SetTargetConnectedQuery(&StubConnected);
        for (size_t i = 0; i < sizeof(bytes); ++i)
            bytes[i] = U8(i);
        // The bytes of the ranges lie back to back in data, so 0x2000 starts at offset 16 and
        // 0x8000 at offset 24.
        image.ranges = {{0x1000, 16}, {0x2000, 8}, {0x8000, 1200}};
        image.data = bytes;
        image.size = sizeof(bytes);
    }
    void TearDown() override { SetTargetConnectedQuery(nullptr); }

    U8* Find(U32 address, U32 count)
    {
        // A pointer that is neither null nor valid shows that a null result was really written by
        // the call.
        U8* p = reinterpret_cast<U8*>(1);
        FindAddrRange(image, address, count, &p);
        return p;
    }

    U8 bytes[16 + 8 + 1200];
    CMemImage image;
};

TEST_F(FindAddrRangeTest, FindsBytesOfLaterRanges)
{
    EXPECT_EQ(Find(0x1000, 16), bytes);
    EXPECT_EQ(Find(0x2004, 4), bytes + 16 + 4);
    EXPECT_EQ(Find(0x100E, 4), nullptr); // runs past the range
    EXPECT_EQ(Find(0x0FFF, 1), nullptr);
    EXPECT_EQ(Find(0x3000, 1), nullptr);
}

TEST_F(FindAddrRangeTest, CountIsLimitedTo1000)
{
    U32 count = 5000;
    U8* p = nullptr;
    // The limit is applied before the range check, as 5000 bytes would run past the 1200 of this
    // range.
    FindAddrRange(image, 0x8000, count, &p);
    EXPECT_EQ(count, 1000u);
    EXPECT_EQ(p, bytes + 24);
}

TEST_F(FindAddrRangeTest, NothingWhileDisconnectedOrWithoutBytes)
{
    s_connected = false;
    U32 count = 2000;
    U8* p = bytes;
    // The count is cut to 1000 and the pointer cleared even though nothing is looked up.
    FindAddrRange(image, 0x1000, count, &p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(count, 1000u);
    EXPECT_TRUE(IsTargetDisconnected());

    s_connected = true;
    EXPECT_FALSE(IsTargetDisconnected());
    image.data = nullptr;
    EXPECT_EQ(Find(0x1000, 4), nullptr);
}

TEST_F(FindAddrRangeTest, BufferShorterThanRangesIsNotRead)
{
    // Offset 16 plus 4 just fits in 20 bytes; 0x2002 needs bytes 18 to 21, although its range
    // covers them.
    image.size = 20;
    EXPECT_EQ(Find(0x2000, 4), bytes + 16);
    EXPECT_EQ(Find(0x2002, 4), nullptr);
}

TEST(TargetState, DisconnectedUntilTheDeviceAnswers)
{
    SetTargetConnectedQuery(nullptr);
    EXPECT_TRUE(IsTargetDisconnected());
}

TEST(ValueTypes, RegisteredUnderTheirNames)
{
    RegisterValueMetaTypes();
    // Lookup by name goes by the exact spelling, so the alias and the written-out list type are
    // both checked.
    for (const char* name : {"CSrcLoc", "CAddrRange", "QList<CAddrRange>", "QAddrRanges", "CMemBlock",
                             "QList<CMemBlock>", "QMemBlocks"}) {
        EXPECT_TRUE(QMetaType::fromName(name).isValid()) << name;
    }
    const QMemBlocks blocks = {CMemBlock(4, 2, QByteArray("xy"))};
    const QVariant v = QVariant::fromValue(blocks);
    EXPECT_EQ(v.value<QMemBlocks>().first().data, QByteArray("xy"));
}

} // namespace
