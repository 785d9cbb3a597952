// Memory reads and writes, holes with partial counts and per-item status, the download bracket.
#include "ProbeContract.h"

#include <cstring>
#include <vector>

// Checks the target memory calls against the probe's RAM and flash: values are written in one
// width and read back in another, so byte order and item boundaries show. Ranges that run off the
// end of RAM or flash must yield a count of what was reached, and item reads also mark each item 0
// when read and 1 when not. The last tests cover the result a download bracket reports and read
// failures injected by command.
PROBE_CONTRACT_SUITE(ProbeMemory);

namespace {
}

TEST_P(ProbeMemory, ItemReadsInEveryWidth)
{
    ASSERT_EQ(TARVOARM_WriteU32(TEST_RAM + 0x10, 0x11223344), 0);
    ASSERT_EQ(TARVOARM_WriteU32(TEST_RAM + 0x14, 0x55667788), 0);
    U8 aStatus[8];
    U8 aBytes[8];
    // Filled with a non-zero value so the zeros compared below must come from the call itself.
    memset(aStatus, 0xFF, sizeof(aStatus));
    ASSERT_EQ(TARVOARM_ReadMemU8(TEST_RAM + 0x10, 8, aBytes, aStatus), 8);
    const U8 aExpected[8] = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
    EXPECT_EQ(memcmp(aBytes, aExpected, 8), 0);
    EXPECT_EQ(std::vector<U8>(aStatus, aStatus + 8), std::vector<U8>(8, 0));

    U16 aHalf[2];
    EXPECT_EQ(TARVOARM_ReadMemU16(TEST_RAM + 0x10, 2, aHalf, aStatus), 2);
    EXPECT_EQ(aHalf[0], 0x3344);
    EXPECT_EQ(aHalf[1], 0x1122);
    U64 dword = 0;
    EXPECT_EQ(TARVOARM_ReadMemU64(TEST_RAM + 0x10, 1, &dword, nullptr), 1); // status may be NULL
    // The word at the higher address forms the upper half, as the target is little-endian here.
    EXPECT_EQ(dword, 0x5566778811223344ull);

    EXPECT_EQ(TARVOARM_WriteU8(TEST_RAM + 0x10, 0xAA), 0);
    // Replaces the upper half of the first word. With the byte write before it, memory holds AA 33
    // CC BB, which reads back as 0xBBCC33AA.
    EXPECT_EQ(TARVOARM_WriteU16(TEST_RAM + 0x12, 0xBBCC), 0);
    EXPECT_EQ(TARVOARM_WriteU64(TEST_RAM + 0x18, 0x0102030405060708ull), 0);
    U32 aWords[4];
    EXPECT_EQ(TARVOARM_ReadMemU32(TEST_RAM + 0x10, 4, aWords, aStatus), 4);
    EXPECT_EQ(aWords[0], 0xBBCC33AAu);
    EXPECT_EQ(aWords[2], 0x05060708u);
    EXPECT_EQ(aWords[3], 0x01020304u);
}

TEST_P(ProbeMemory, HolesGivePartialCountsAndStatus)
{
    U8 aBuffer[16];
    memset(aBuffer, 0, sizeof(aBuffer));
    ASSERT_EQ(TARVOARM_WriteMem(RAM_END - 6, 6, "abcdef"), 0);
    EXPECT_EQ(TARVOARM_ReadMemEx(RAM_END - 6, 16, aBuffer, TARVO_AW_AUTO), 6);
    EXPECT_EQ(memcmp(aBuffer, "abcdef", 6), 0);
    EXPECT_EQ(TARVOARM_ReadMemEx(RAM_END + 0x100, 16, aBuffer, TARVO_AW_AUTO), 0);
    // The range would run past the top of the 32-bit address space; it must give 0 bytes and not
    // wrap to address 0.
    EXPECT_EQ(TARVOARM_ReadMemEx(0xFFFFFFF0u, 32, aBuffer, TARVO_AW_AUTO), 0);
    EXPECT_LT(TARVOARM_ReadMemEx(TEST_RAM, 4, aBuffer, 3), 0); // not a width

    // ReadMem and ReadMemHW: 0 only when everything was read.
    EXPECT_EQ(TARVOARM_ReadMem(RAM_END - 6, 6, aBuffer), 0);
    EXPECT_NE(TARVOARM_ReadMem(RAM_END - 6, 7, aBuffer), 0);
    EXPECT_EQ(TARVOARM_ReadMemHW(RAM_END - 6, 6, aBuffer), 0);
    EXPECT_NE(TARVOARM_ReadMemHW(RAM_END - 6, 8, aBuffer), 0);

    // Columns are start address, items asked for, items expected and status per item. Four words
    // from RAM_END - 8 give two that fit and two beyond the end, hence 2 and {0, 0, 1, 1}.
    struct
    {
        U32 addr;
        U32 numItems;
        int result;
        std::vector<U8> status;
    } const aCases[] = {
        {RAM_END - 8, 4, 2, {0, 0, 1, 1}},
        {RAM_END - 2, 2, 0, {1, 1}}, // an item that straddles the end is not read
        {RAM_END, 3, 0, {1, 1, 1}},
        {TEST_FLASH + TEST_FLASH_SIZE - 4, 2, 1, {0, 1}},
    };
    for (const auto& c : aCases) {
        U32 aWords[4];
        U8 aStatus[4];
        memset(aStatus, 0x77, sizeof(aStatus));
        EXPECT_EQ(TARVOARM_ReadMemU32(c.addr, c.numItems, aWords, aStatus), c.result) << std::hex << c.addr;
        EXPECT_EQ(std::vector<U8>(aStatus, aStatus + c.numItems), c.status) << std::hex << c.addr;
    }
    U8 aStatus[4];
    U16 aHalf[4];
    // Halfwords start at -4, -2, 0 and +2 from the end, so item 1 is the last one read and item 2
    // the first refused.
    EXPECT_EQ(TARVOARM_ReadMemU16(RAM_END - 4, 4, aHalf, aStatus), 2);
    EXPECT_EQ(aStatus[1], 0);
    EXPECT_EQ(aStatus[2], 1);
}

TEST_P(ProbeMemory, WritesStopAtHoles)
{
    const U8 aData[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(TARVOARM_WriteMemEx(RAM_END - 3, 8, aData, TARVO_AW_AUTO), 3);
    EXPECT_NE(TARVOARM_WriteMem(RAM_END - 3, 8, aData), 0);
    EXPECT_NE(TARVOARM_WriteU32(RAM_END, 1), 0);
    EXPECT_LT(TARVOARM_WriteMemEx(TEST_RAM, 4, aData, 5), 0);
    // The bytes before the hole stay written although the calls as a whole fell short.
    U8 aBack[3];
    EXPECT_EQ(TARVOARM_ReadMemEx(RAM_END - 3, 3, aBack, TARVO_AW_BYTE), 3);
    EXPECT_EQ(memcmp(aBack, aData, 3), 0);
    EXPECT_NE(TARVOARM_WriteU16(RAM_END - 1, 1), 0);
}

TEST_P(ProbeMemory, BigEndianItems)
{
    ASSERT_EQ(TARVOARM_SetEndian(TARVO_ENDIAN_BIG), 0);
    EXPECT_EQ(TARVOARM_WriteU32(TEST_RAM + 0x20, 0x11223344), 0);
    U8 aBytes[4];
    EXPECT_EQ(TARVOARM_ReadMemEx(TEST_RAM + 0x20, 4, aBytes, TARVO_AW_AUTO), 4);
    EXPECT_EQ(aBytes[0], 0x11);
    EXPECT_EQ(aBytes[3], 0x44);
    U16 half = 0;
    EXPECT_EQ(TARVOARM_ReadMemU16(TEST_RAM + 0x20, 1, &half, nullptr), 1);
    EXPECT_EQ(half, 0x1122);
    // Memory is left untouched by the switch: the bytes 11 22 that read as 0x1122 now read as
    // 0x2211.
    ASSERT_EQ(TARVOARM_SetEndian(TARVO_ENDIAN_LITTLE), 0);
    EXPECT_EQ(TARVOARM_ReadMemU16(TEST_RAM + 0x20, 1, &half, nullptr), 1);
    EXPECT_EQ(half, 0x2211);
}

TEST_P(ProbeMemory, DownloadBracket)
{
    // No bracket was opened in this session: nothing to report.
    EXPECT_EQ(TARVOARM_EndDownload(), 0);

    std::vector<U8> image(300);
    // The product is cut to a byte, so i = 37 gives 259 - 256 = 3. As 7 is odd, values repeat only
    // after 256 bytes, which exposes shifted data.
    for (size_t i = 0; i < image.size(); i++)
        image[i] = U8(i * 7);
    ASSERT_EQ(TARVOARM_BeginDownload(0), 0);
    EXPECT_EQ(TARVOARM_WriteMemEx(TEST_FLASH + 0x400, U32(image.size()), image.data(), TARVO_AW_AUTO), 300);
    EXPECT_EQ(TARVOARM_WriteU32(TEST_RAM + 0x30, 0x600DF00D), 0); // RAM writes inside a bracket
    EXPECT_EQ(TARVOARM_EndDownload(), 0);
    EXPECT_EQ(TARVOARM_EndDownload(), 0); // the device ends every download twice
    std::vector<U8> back(image.size());
    EXPECT_EQ(TARVOARM_ReadMemEx(TEST_FLASH + 0x400, U32(back.size()), back.data(), TARVO_AW_AUTO), 300);
    EXPECT_EQ(back, image);

    // A failed download keeps reporting its error until the next bracket starts.
    for (int code : {-1, -2, -3, -4}) {
        // Sets the result before the bracket opens; both calls that end it must then return the
        // same code.
        ASSERT_EQ(Exec(("Test.EndDownloadResult " + std::to_string(code)).c_str()), "");
        ASSERT_EQ(TARVOARM_BeginDownload(0), 0);
        EXPECT_EQ(TARVOARM_EndDownload(), code);
        EXPECT_EQ(TARVOARM_EndDownload(), code);
    }
    // No result is set for this bracket, so the -4 of the last pass must be gone.
    ASSERT_EQ(TARVOARM_BeginDownload(0), 0);
    EXPECT_EQ(TARVOARM_EndDownload(), 0);
    int r = 0;
    // Only a non-empty error text is expected: -5 lies outside the codes the loop above used.
    EXPECT_NE(Exec("Test.EndDownloadResult -5", &r), "");
}

TEST_P(ProbeMemory, InjectedReadFailureHitsOneCall)
{
    ASSERT_EQ(TARVOARM_WriteU32(TEST_RAM, 7), 0);
    // The 2 is the number of reads to fail: two return no items and status 1, and the third
    // delivers the 7 stored above.
    ASSERT_EQ(Exec("Test.FailNext TARVOARM_ReadMemU32 2"), "");
    U32 word = 0;
    U8 status = 0;
    EXPECT_EQ(TARVOARM_ReadMemU32(TEST_RAM, 1, &word, &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(TARVOARM_ReadMemU32(TEST_RAM, 1, &word, &status), 0);
    EXPECT_EQ(TARVOARM_ReadMemU32(TEST_RAM, 1, &word, &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(word, 7u);
    EXPECT_TRUE(CLogCapture::Contains("injected failure of ReadMemU32"));
}
