// Disassembly through the probe API: opcodes read from target memory (the fixture firmware
// downloaded into the target), the options block, byte order, and the decoder handed out by
// TARVO_GetpFunc.
#include "DemoFirmware.h"
#include "DemoDownload.h"
#include "ProbeContract.h"

#include <cstring>
#include <string>
#include <vector>

PROBE_CONTRACT_SUITE(ProbeDisassembly);

namespace {

std::string Disasm(U32 addr, int* pLength, U8 itHint = 0, U32 instSet = TARVO_INST_SET_THUMB)
{
    TARVO_DISASM_OPTIONS opt = {TARVO_DISASM_OPTIONS_SIZE, U8(instSet), itHint, {0, 0}};
    char sText[1024];
    memset(sText, 'x', sizeof(sText));
    *pLength = TARVOARM_DisassembleInstEx(sText, sizeof(sText), addr, &opt);
    return sText;
}

} // namespace

TEST_P(ProbeDisassembly, FixtureFirmwareFromTargetMemory)
{
    CDemoFirmware fw;
    ASSERT_TRUE(fw.Load("demo_cm3.elf"));
    ASSERT_EQ(DownloadThroughApi(fw), 0);
    // The listing the addresses below come from.
    ASSERT_EQ(fw.Symbol("Leaf"), 0x50u);
    ASSERT_EQ(fw.Symbol("main"), 0x80u);
    ASSERT_EQ(fw.Symbol("Reset_Handler"), 0xFEu);

    // Addresses from the listing of demo_cm3.elf.
    static const struct
    {
        U32 addr;
        int length;
        const char* sText;
    } s_aExpected[] = {
        {0x40, 2, "LDR R2, [PC, #+8]"}, // literal at 0x4C
        {0x42, 2, "LDR R3, [R2]"},
        {0x48, 2, "BX LR"},
        {0x50, 4, "ADD.W R0, R0, R0, LSL #1"},
        {0x58, 2, "PUSH {R3-R5, LR}"},
        {0x5c, 4, "BL #-0x10"}, // Leaf at 0x50
        {0x6a, 2, "POP {R3-R5, PC}"},
        {0x86, 4, "MOV.W R3, #0xE000E000"},
        {0x8a, 4, "MOVW R2, #0x3E7"},
        {0x9a, 2, "LDR R1, [PC, #+0x4E]"}, // literal at 0xEC from a halfword-aligned load
        {0x9c, 2, "BKPT 0xAB"},
        {0xa2, 4, "LDR.W R3, [R3, #+0xE80]"},
        {0xaa, 2, "BEQ #+0x24"}, // to 0xD2
        {0xca, 4, "LDRB R1, [R0, #+1]!"},
        {0xea, 2, "B #-0x12"}, // to 0xDC
        {0xfc, 2, "B #-4"},
        {0x116, 4, "LDR R1, [R3], #+4"},
        {0x142, 4, "BL #-0xC6"}, // main at 0x80
    };
    for (const auto& e : s_aExpected) {
        int length = 0;
        EXPECT_EQ(Disasm(e.addr, &length), e.sText) << std::hex << e.addr;
        EXPECT_EQ(length, e.length) << std::hex << e.addr;
    }

    // Walking the code of Leaf, Middle, main (up to its literal pool) and Reset_Handler lands
    // on each end, and the decoder agrees with every length on the program image.
    auto pfDecode = reinterpret_cast<TARVO_PF_DECODE_INST>(TARVO_GetpFunc(TARVO_PFUNC_DECODE_INST));
    ASSERT_NE(pfDecode, nullptr);
    const std::vector<U8>& image = fw.Segments()[0].data;
    ASSERT_EQ(fw.Segments()[0].addr, 0u);
    static const U32 s_aRange[][2] = {{0x50, 0x58}, {0x58, 0x6c}, {0x80, 0xec}, {0xfe, 0x148}};
    int numInst = 0;
    for (const auto& range : s_aRange) {
        U32 a = range[0];
        while (a < range[1]) {
            int length = 0;
            std::string text = Disasm(a, &length);
            ASSERT_TRUE(length == 2 || length == 4) << std::hex << a;
            EXPECT_FALSE(text.empty());
            TARVO_DECODE_RESULT r;
            EXPECT_EQ(pfDecode(&r, image.data() + a, U32(image.size() - a), a, TARVO_INST_SET_THUMB), length);
            a += U32(length);
            numInst++;
        }
        EXPECT_EQ(a, range[1]);
    }
    EXPECT_GT(numInst, 60);

    // The decoder's classes on the image: the BL in Middle, the return of Middle.
    TARVO_DECODE_RESULT r;
    ASSERT_EQ(pfDecode(&r, image.data() + 0x5c, 4, 0x5c, TARVO_INST_SET_THUMB), 4);
    EXPECT_EQ(r.abFlags[TARVO_DECODE_FLAG_CALL], 1);
    ASSERT_EQ(pfDecode(&r, image.data() + 0x6a, 2, 0x6a, TARVO_INST_SET_THUMB), 2);
    EXPECT_EQ(r.abFlags[TARVO_DECODE_FLAG_RETURN], 1);
}

TEST_P(ProbeDisassembly, OptionsBlockAndMemoryEdges)
{
    // ITTE EQ; MOVS R0, #1; ADDS R1, R1, R2; MOVS R0, #2; then half of a 32-bit instruction
    // in the last halfword of RAM.
    const U8 aCode[] = {0x06, 0xBF, 0x01, 0x20, 0x89, 0x18, 0x02, 0x20};
    ASSERT_EQ(TARVOARM_WriteMem(TEST_RAM, sizeof(aCode), aCode), 0);
    int length = 0;
    EXPECT_EQ(Disasm(TEST_RAM, &length), "ITTE EQ");
    EXPECT_EQ(Disasm(TEST_RAM + 2, &length, (0x0 << 1) | 1), "MOVEQ R0, #1");
    EXPECT_EQ(Disasm(TEST_RAM + 6, &length, (0x1 << 1) | 1), "MOVNE R0, #2");
    EXPECT_EQ(length, 2);
    EXPECT_EQ(Disasm(TEST_RAM + 6, &length), "MOVS R0, #2");

    // A 16-bit instruction in the last halfword of RAM reads fine; a 32-bit one cannot.
    ASSERT_EQ(TARVOARM_WriteMem(RAM_END - 2, 2, "\x70\x47"), 0); // BX LR
    EXPECT_EQ(Disasm(RAM_END - 2, &length), "BX LR");
    EXPECT_EQ(length, 2);
    ASSERT_EQ(TARVOARM_WriteMem(RAM_END - 2, 2, "\xFF\xF7"), 0); // first half of a BL
    EXPECT_EQ(Disasm(RAM_END - 2, &length), "");
    EXPECT_EQ(length, 0);
    EXPECT_EQ(Disasm(RAM_END + 0x100, &length), "");
    EXPECT_EQ(length, 0);

    // Options: wrong size, no block, unknown instruction set; no text buffer.
    TARVO_DISASM_OPTIONS opt = {4, TARVO_INST_SET_THUMB, 0, {0, 0}};
    char sText[64] = "old";
    EXPECT_EQ(TARVOARM_DisassembleInstEx(sText, sizeof(sText), TEST_RAM, &opt), 0);
    EXPECT_STREQ(sText, "");
    EXPECT_EQ(TARVOARM_DisassembleInstEx(sText, sizeof(sText), TEST_RAM, nullptr), 0);
    EXPECT_EQ(Disasm(TEST_RAM, &length, 0, 0), "");
    opt.u32Size = TARVO_DISASM_OPTIONS_SIZE;
    EXPECT_EQ(TARVOARM_DisassembleInstEx(nullptr, 0, TEST_RAM, &opt), 0);

    // ARM code needs a word-aligned address.
    ASSERT_EQ(TARVOARM_WriteMem(TEST_RAM + 0x10, 4, "\x1E\xFF\x2F\xE1"), 0); // BX LR
    EXPECT_EQ(Disasm(TEST_RAM + 0x10, &length, 0, TARVO_INST_SET_ARM), "BX LR");
    EXPECT_EQ(length, 4);
    EXPECT_EQ(Disasm(TEST_RAM + 0x12, &length, 0, TARVO_INST_SET_ARM), "");
}

TEST_P(ProbeDisassembly, BigEndianCodeAndNoConnection)
{
    ASSERT_EQ(TARVOARM_SetEndian(TARVO_ENDIAN_BIG), 0);
    auto pfEndian = reinterpret_cast<TARVO_PF_GET_ENDIAN>(TARVO_GetpFunc(TARVO_PFUNC_GET_ENDIAN));
    ASSERT_NE(pfEndian, nullptr);
    bool codeBig = (pfEndian() & 2) != 0;
    // B.W to itself, then an ARM B to itself, in the code byte order the target reports.
    const U8 aThumbLe[] = {0xFF, 0xF7, 0xFE, 0xBF};
    const U8 aThumbBe[] = {0xF7, 0xFF, 0xBF, 0xFE};
    const U8 aArmLe[] = {0xFE, 0xFF, 0xFF, 0xEA};
    const U8 aArmBe[] = {0xEA, 0xFF, 0xFF, 0xFE};
    ASSERT_EQ(TARVOARM_WriteMem(TEST_RAM, 4, codeBig ? aThumbBe : aThumbLe), 0);
    ASSERT_EQ(TARVOARM_WriteMem(TEST_RAM + 4, 4, codeBig ? aArmBe : aArmLe), 0);
    int length = 0;
    EXPECT_EQ(Disasm(TEST_RAM, &length), "B.W #-4");
    EXPECT_EQ(length, 4);
    EXPECT_EQ(Disasm(TEST_RAM + 4, &length, 0, TARVO_INST_SET_ARM), "B #-4");
    TARVOARM_SetEndian(TARVO_ENDIAN_LITTLE);

    // An injected failure, then no connection at all: failures with an empty text.
    Exec("Test.FailNext DisassembleInstEx");
    EXPECT_EQ(Disasm(TEST_RAM, &length), "");
    EXPECT_EQ(length, 0);
    TARVOARM_Close();
    EXPECT_EQ(Disasm(TEST_RAM, &length), "");
    EXPECT_EQ(length, 0);
}
