// The real-time terminal over a control block written into target RAM.
#include "ProbeContract.h"

#include "app/UTIL.h"
#include "probe/KvtLayout.h"

#include <cstring>
#include <string>
#include <vector>

PROBE_CONTRACT_SUITE(ProbeKvt);

namespace {

constexpr U32 BLOCK = TEST_RAM + 0x1000;
constexpr U32 UP_BUF = TEST_RAM + 0x1100;
constexpr U32 UP_SIZE = 64;
constexpr U32 DOWN_BUF = TEST_RAM + 0x1200;
constexpr U32 DOWN_SIZE = 16;
constexpr U32 UP_RING = BLOCK + KVT_OFF_CHANNELS + KVT_CHANNEL_OFF_UP;
constexpr U32 DOWN_RING = BLOCK + KVT_OFF_CHANNELS + KVT_CHANNEL_OFF_DOWN;

void WriteBlock()
{
    ASSERT_EQ(TARVOARM_WriteMem(BLOCK, KVT_SIGNATURE_SIZE, KVT_SIGNATURE), 0);
    ASSERT_EQ(TARVOARM_WriteU32(BLOCK + KVT_OFF_NUM_CHANNELS, 1), 0);
    const U32 aRings[8] = {UP_BUF, UP_SIZE, 0, 0, DOWN_BUF, DOWN_SIZE, 0, 0};
    ASSERT_EQ(TARVOARM_WriteMem(UP_RING, sizeof(aRings), aRings), 0);
}

U32 RingWord(U32 addr)
{
    U32 v = 0xDEADBEEF;
    TARVOARM_ReadMemU32(addr, 1, &v, nullptr);
    return v;
}

// The target's side of the up ring: put text at head and advance it.
void TargetPuts(const std::string& text)
{
    U32 head = RingWord(UP_RING + KVT_RING_OFF_HEAD);
    for (char c : text) {
        TARVOARM_WriteU8(UP_BUF + head, U8(c));
        head = (head + 1) % UP_SIZE;
    }
    TARVOARM_WriteU32(UP_RING + KVT_RING_OFF_HEAD, head);
}

std::string HostRead()
{
    U8 aData[4000];
    int n = TARVO_KVTERMINAL_Read(0, aData, sizeof(aData));
    return n < 0 ? std::string("<error>") : std::string(reinterpret_cast<char*>(aData), size_t(n));
}

} // namespace

TEST_P(ProbeKvt, UpChannelWithWrapAround)
{
    WriteBlock();
    U8 aTwo[2];
    EXPECT_LT(TARVO_KVTERMINAL_Read(0, aTwo, 2), 0) << "not started";
    ASSERT_EQ(Exec(UTIL_sprintf("SetKVTAddr 0x%x", BLOCK)), "");
    ASSERT_EQ(TARVO_KVTERMINAL_Control(TARVO_KVT_CMD_START, nullptr), 0);
    EXPECT_EQ(HostRead(), "");
    TargetPuts("hello");
    EXPECT_EQ(HostRead(), "hello");
    EXPECT_EQ(RingWord(UP_RING + KVT_RING_OFF_TAIL), 5u);
    EXPECT_EQ(HostRead(), "");

    // Move the ring near its end so the next text wraps.
    TARVOARM_WriteU32(UP_RING + KVT_RING_OFF_HEAD, 60);
    TARVOARM_WriteU32(UP_RING + KVT_RING_OFF_TAIL, 60);
    TargetPuts("0123456789");
    EXPECT_EQ(TARVO_KVTERMINAL_Read(0, aTwo, 2), 2);
    EXPECT_EQ(HostRead(), "23456789");
    EXPECT_EQ(RingWord(UP_RING + KVT_RING_OFF_TAIL), 6u);

    EXPECT_LT(TARVO_KVTERMINAL_Read(1, aTwo, 2), 0) << "one channel only";
    EXPECT_EQ(TARVO_KVTERMINAL_Control(TARVO_KVT_CMD_STOP, nullptr), 0);
    EXPECT_LT(TARVO_KVTERMINAL_Read(0, aTwo, 2), 0);
    EXPECT_LT(TARVO_KVTERMINAL_Control(7, nullptr), 0);
}

TEST_P(ProbeKvt, DownChannelLeavesOneByteFree)
{
    WriteBlock();
    ASSERT_EQ(Exec(UTIL_sprintf("SetKVTAddr 0x%x", BLOCK)), "");
    ASSERT_EQ(TARVO_KVTERMINAL_Control(TARVO_KVT_CMD_START, nullptr), 0);
    const char* sText = "abcdefghijklmnopqrstuvwxyz";
    EXPECT_EQ(TARVO_KVTERMINAL_Write(0, reinterpret_cast<const U8*>(sText), 26), int(DOWN_SIZE - 1));
    EXPECT_EQ(TARVO_KVTERMINAL_Write(0, reinterpret_cast<const U8*>(sText), 26), 0);
    EXPECT_EQ(RingWord(DOWN_RING + KVT_RING_OFF_HEAD), DOWN_SIZE - 1);
    char aBack[DOWN_SIZE - 1];
    ASSERT_EQ(TARVOARM_ReadMemEx(DOWN_BUF, sizeof(aBack), aBack, 0), int(sizeof(aBack)));
    EXPECT_EQ(std::string(aBack, sizeof(aBack)), std::string(sText, DOWN_SIZE - 1));
    // The target consumed 4 bytes: room for 4 more, wrapping around.
    TARVOARM_WriteU32(DOWN_RING + KVT_RING_OFF_TAIL, 4);
    EXPECT_EQ(TARVO_KVTERMINAL_Write(0, reinterpret_cast<const U8*>("WXYZ!"), 5), 4);
    EXPECT_EQ(RingWord(DOWN_RING + KVT_RING_OFF_HEAD), 3u);
}

TEST_P(ProbeKvt, FindsTheBlockWithoutAnAddressAndRefusesBadBlocks)
{
    // A program run by an earlier test may have left its own block lower in RAM.
    const std::vector<U8> aClear(BLOCK - TEST_RAM, 0);
    ASSERT_EQ(TARVOARM_WriteMem(TEST_RAM, U32(aClear.size()), aClear.data()), 0);
    WriteBlock();
    // A fresh session knows no address: the layer searches RAM for the signature.
    ASSERT_EQ(TARVO_KVTERMINAL_Control(TARVO_KVT_CMD_START, nullptr), 0);
    TargetPuts("found");
    EXPECT_EQ(HostRead(), "found");

    // No block at the address given (the target may set it up later): reads find nothing and
    // writes fail until it is there.
    ASSERT_EQ(Exec(UTIL_sprintf("SetKVTAddr 0x%x", BLOCK + 4)), "");
    ASSERT_EQ(TARVO_KVTERMINAL_Control(TARVO_KVT_CMD_START, nullptr), 0);
    EXPECT_EQ(HostRead(), "");
    EXPECT_LT(TARVO_KVTERMINAL_Write(0, reinterpret_cast<const U8*>("x"), 1), 0);
    EXPECT_TRUE(CLogCapture::Contains("no control block at the given address"));

    ASSERT_EQ(Exec(UTIL_sprintf("SetKVTAddr 0x%x", BLOCK)), "");
    ASSERT_EQ(TARVO_KVTERMINAL_Control(TARVO_KVT_CMD_START, nullptr), 0);
    TARVOARM_WriteU32(UP_RING + KVT_RING_OFF_HEAD, 999); // beyond the ring
    EXPECT_EQ(HostRead(), "<error>");
    EXPECT_TRUE(CLogCapture::Contains("corrupt"));
    TARVOARM_WriteU32(UP_RING + KVT_RING_OFF_HEAD, 0);
    TARVOARM_WriteU32(UP_RING + KVT_RING_OFF_TAIL, 0);
    // Leave no signature behind for other tests' searches.
    TARVOARM_WriteU32(BLOCK, 0);
}

// A start at connect comes before the program sets its block up: the next read after it did
// finds the block and what the target wrote.
TEST_P(ProbeKvt, ABlockSetUpAfterTheStartIsFoundByTheNextRead)
{
    TARVOARM_WriteU32(BLOCK, 0);
    ASSERT_EQ(Exec(UTIL_sprintf("SetKVTAddr 0x%x", BLOCK)), "");
    ASSERT_EQ(TARVO_KVTERMINAL_Control(TARVO_KVT_CMD_START, nullptr), 0);
    EXPECT_EQ(HostRead(), "");
    WriteBlock();
    TargetPuts("late");
    EXPECT_EQ(HostRead(), "late");
    EXPECT_EQ(TARVO_KVTERMINAL_Control(TARVO_KVT_CMD_STOP, nullptr), 0);
    TARVOARM_WriteU32(BLOCK, 0);
}
