// ARM and Thumb instruction analysis: one table of encodings with their size and classes, then
// the same questions at addresses of the fixture programs (objdump's disassembly), where the
// instruction set comes from the mapping symbols and the bytes from the program image.

#include "ElfWrapFixture.h"
#include "ICacheTestUtil.h"

#include "elf/ArmInst.h"

namespace {

enum
{
    CALL = 1,
    BRANCH = 2,
    BX = 4,
    BXLR = 8,
    POPPC = 16,
    TRAP = 32,
};

struct Encoding
{
    const char* text;
    U32 mode;
    U32 hw1; // ARM: the instruction word
    U32 hw2;
    U32 size;
    U32 classes;
    I64 target; // from 0x1000, -1 for none
};

const Encoding kEncodings[] = {
    // ARM
    {"bl .", 1, 0xEBFFFFFE, 0, 4, CALL, 0x1000},
    {"blne .+8", 1, 0x1B000000, 0, 4, CALL, 0x1008},
    {"b .", 1, 0xEAFFFFFE, 0, 4, BRANCH, 0x1000},
    {"beq .+8", 1, 0x0A000000, 0, 4, BRANCH, 0x1008},
    {"blx #+8 (H=0)", 1, 0xFA000000, 0, 4, CALL | BRANCH, 0x1008},
    {"blx #+10 (H=1)", 1, 0xFB000000, 0, 4, CALL, 0x100A},
    {"bx lr", 1, 0xE12FFF1E, 0, 4, BX | BXLR, -1}, // a return, not a call
    {"bxj lr", 1, 0xE12FFF2E, 0, 4, BX | BXLR, -1},
    {"bx r3", 1, 0xE12FFF13, 0, 4, BX, -1},
    {"blx r3", 1, 0xE12FFF33, 0, 4, CALL, -1},
    {"pop {r4, pc}", 1, 0xE8BD8010, 0, 4, POPPC, -1},
    {"pop {r4, lr}", 1, 0xE8BD4010, 0, 4, 0, -1},
    {"ldr pc, [sp], #4", 1, 0xE49DF004, 0, 4, POPPC, -1},
    {"ldr r0, [sp], #4", 1, 0xE49D0004, 0, 4, 0, -1},
    {"svc 0x123456", 1, 0xEF123456, 0, 4, TRAP, -1},
    {"svc 0xab", 1, 0xEF0000AB, 0, 4, TRAP, -1},
    {"svcne 0x123456", 1, 0x1F123456, 0, 4, 0, -1},
    {"mov r0, r0", 1, 0xE1A00000, 0, 4, 0, -1},
    // Thumb, 16-bit
    {"b . (T2)", 2, 0xE7FE, 0, 2, BRANCH, 0x1000},
    {"b .+2 (T2, offset 0x7FF)", 2, 0xE7FF, 0, 2, BRANCH, 0x1002},
    {"beq . (T1)", 2, 0xD0FE, 0, 2, BRANCH, 0x1000},
    {"bne .+0x100", 2, 0xD17E, 0, 2, BRANCH, 0x1100},
    {"bx lr", 2, 0x4770, 0, 2, BX | BXLR, -1},
    {"bx r3", 2, 0x4718, 0, 2, BX, -1},
    {"blx r3", 2, 0x4798, 0, 2, CALL | BX, -1},
    {"blx lr", 2, 0x47F0, 0, 2, CALL | BX | BXLR, -1},
    {"pop {r4, pc}", 2, 0xBD10, 0, 2, BRANCH | POPPC, -1}, // the whole 0xBxxx group counts as branch
    {"pop {r4}", 2, 0xBC10, 0, 2, BRANCH, -1},
    {"cbz r0, .+4", 2, 0xB100, 0, 2, BRANCH, -1},
    {"bkpt 0xab", 2, 0xBEAB, 0, 2, BRANCH | TRAP, -1},
    {"bkpt 0x01", 2, 0xBE01, 0, 2, BRANCH, -1},
    {"svc 0xab", 2, 0xDFAB, 0, 2, BRANCH | TRAP, 0xF5A}, // SVC shares the conditional-branch row
    {"udf 0", 2, 0xDE00, 0, 2, BRANCH, 0x1004},
    {"movs r0, #1", 2, 0x2001, 0, 2, 0, -1},
    {"nop", 2, 0xBF00, 0, 2, BRANCH, -1},
    // Thumb, 32-bit
    {"bl .+4", 2, 0xF000, 0xF800, 4, CALL, 0x1004},
    {"bl .", 2, 0xF7FF, 0xFFFE, 4, CALL, 0x1000},
    {"blx .+4", 2, 0xF000, 0xE800, 4, CALL, 0x1004},
    {"b.w .+4", 2, 0xF000, 0xB800, 4, BRANCH, 0x1004},
    {"b.w .-0xFFC", 2, 0xF7FF, 0xB800, 4, BRANCH, 0x4},
    {"beq.w .+4", 2, 0xF000, 0x8000, 4, BRANCH, 0x1004},
    {"beq.w .", 2, 0xF43F, 0xAFFE, 4, BRANCH, 0x1000},
    {"tbb [r0, r1]", 2, 0xE8D0, 0xF001, 4, BRANCH, -1},
    {"pop.w {r4, pc}", 2, 0xE8BD, 0x8010, 4, POPPC, -1},
    {"pop.w {r4, r5}", 2, 0xE8BD, 0x0030, 4, 0, -1},
    {"ldr pc, [sp], #4", 2, 0xF85D, 0xFB04, 4, POPPC, -1},
    {"ldr r0, [sp], #4", 2, 0xF85D, 0x0B04, 4, 0, -1},
    {"ldr pc, [sp, #4]!", 2, 0xF85D, 0xFF04, 4, 0, -1},
    {"bxj r0", 2, 0xF3C0, 0x8F00, 4, BRANCH | BX, 0x81E04}, // inside the 32-bit branch row
    {"0xF000 with any second half", 2, 0xF000, 0x0000, 4, 0, -1},
    {"ldr.w r0, [r1]", 2, 0xF8D1, 0x0000, 4, 0, -1},
};

// The 4-byte value at the instruction: for Thumb the first halfword in the low half.
U32 Value(const Encoding& e)
{
    return e.mode == ICACHE_MODE_ARM ? e.hw1 : e.hw1 | (e.hw2 << 16);
}

// The value ICACHE_ReadOpcode gives.
U32 Opcode(const Encoding& e)
{
    if (e.mode == ICACHE_MODE_ARM) return e.hw1;
    return e.size == 2 ? e.hw1 : (e.hw1 << 16) | e.hw2;
}

class ArmInstAtAddr : public ElfWrapFixture
{
};

TEST(ArmInst, EncodingTable)
{
    for (const Encoding& e : kEncodings) {
        SCOPED_TRACE(e.text);
        const U32 v = Value(e);
        if (e.mode == ICACHE_MODE_THUMB) {
            EXPECT_EQ(ICACHE_Thumb2Size(e.hw1), e.size);
            EXPECT_EQ(ICACHE_IsThumbBranchOpcode(e.hw1, e.hw2), (e.classes & BRANCH) != 0);
            EXPECT_EQ(ICACHE_IsThumbPopPC(e.hw1, e.hw2), (e.classes & POPPC) != 0);
        }
        EXPECT_EQ(ICACHE_IsCallOpcode(e.mode, v), (e.classes & CALL) != 0);
        EXPECT_EQ(ICACHE_IsBranchOpcode(e.mode, v), (e.classes & BRANCH) != 0);
        EXPECT_EQ(ICACHE_IsBranchExchangeOpcode(e.mode, v), (e.classes & BX) != 0);
        EXPECT_EQ(ICACHE_IsBxLrOpcode(e.mode, v), (e.classes & BXLR) != 0);
        EXPECT_EQ(ICACHE_IsPopPCOpcode(e.mode, v), (e.classes & POPPC) != 0);
        EXPECT_EQ(ICACHE_IsSemihostingTrapOpcode(Opcode(e)), (e.classes & TRAP) != 0);
        EXPECT_EQ(ICACHE_GetBranchTargetOpcode(e.mode, 0x1000, v), e.target);
    }
}

TEST(ArmInst, ThumbBranchOffsets)
{
    struct Case
    {
        U32 hw1, hw2;
        int result;
        I32 offset;
    } cases[] = {
        {0xD0FE, 0, 0, -4},
        {0xD07F, 0, 0, 254},
        {0xD080, 0, 0, -256},
        {0xE7FF, 0, 0, -2},
        {0xE3FF, 0, 0, 2046},
        {0xE400, 0, 0, -2048},
        {0xF000, 0x8000, 0, 0},
        {0xF43F, 0xAFFE, 0, -4},
        {0xF03F, 0x87FF, 0, 0x3FFFE},
        {0xF000, 0xB800, 0, 0},
        {0xF7FF, 0xBFFE, 0, -4},
        {0xF400, 0x9000, 0, -0x1000000},
        {0xF3FF, 0x97FF, 0, 0xFFFFFE},
        {0xF000, 0xF800, 1, 0},
        {0xB100, 0, 1, 0},
        {0x4770, 0, 1, 0},
    };
    for (const Case& c : cases) {
        I32 offset = 0;
        EXPECT_EQ(ICACHE_DecodeThumbBranchOffset(c.hw1, c.hw2, &offset), c.result) << std::hex << c.hw1;
        if (c.result == 0) {
            EXPECT_EQ(offset, c.offset) << std::hex << c.hw1 << " " << c.hw2;
        }
    }
}

TEST_F(ArmInstAtAddr, ThumbProgram)
{
    ASSERT_TRUE(OpenFixture("cm4_o0_dw4"));
    struct Case
    {
        U32 addr;
        U32 size;
        U32 classes;
        I64 target;
    } cases[] = {
        {0x294, 4, CALL, 0x434},   // bl UtilCount
        {0x298, 2, 0, -1},         // mov r3, r0
        {0x204, 2, BRANCH, 0x2AC}, // b.n
        {0x2B0, 2, BRANCH, 0x206}, // ble.n
        {0x1E6, 2, BX | BXLR, -1}, // bx lr
        {0x1E4, 2, BRANCH, -1},    // pop {r7}
        {0x1F0, 2, BRANCH, -1},    // push {r4, r5, r7, lr}
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addr);
        EXPECT_EQ(ICACHE_GetInstMode(c.addr), U32(ICACHE_MODE_THUMB));
        EXPECT_EQ(ICACHE_DecodeSize(c.addr), c.size);
        EXPECT_EQ(ICACHE_GetInstSize(c.addr), c.size);
        EXPECT_EQ(ICACHE_IsCall(c.addr), (c.classes & CALL) != 0);
        EXPECT_EQ(ICACHE_IsBranch(c.addr), (c.classes & BRANCH) != 0);
        EXPECT_EQ(ICACHE_IsBranchExchange(c.addr), (c.classes & BX) != 0);
        EXPECT_EQ(ICACHE_IsBxLr(c.addr), (c.classes & BXLR) != 0);
        EXPECT_EQ(ICACHE_IsPopPC(c.addr), false);
        EXPECT_EQ(ICACHE_GetBranchTarget(c.addr), c.target);
    }
    EXPECT_EQ(ICACHE_ReadOpcode(0x294), 0xF000F8CEll);
    EXPECT_EQ(ICACHE_ReadOpcode(0x298), 0x4603ll);
    const U32 addrs[] = {0x298, 0x294, 0x29A};
    EXPECT_EQ(ICACHE_GetMaxInstSize(3, addrs), 4u);
    EXPECT_EQ(ICACHE_GetMaxInstSize(0, addrs), 0u);
    // A 4-byte read across the boundary of a data block is cut to 2.
    EXPECT_EQ(ICACHE_ClipInstSize(0x1E4, 4), 2u);
    EXPECT_EQ(ICACHE_ClipInstSize(0x294, 4), 4u);
    EXPECT_EQ(ICACHE_ClipInstSize(0x294, 2), 2u);
    // Nothing has been decoded into the cache: no address counts as a decoded instruction, yet
    // a range is read from its opcodes and finds the same branches as a decoded one.
    EXPECT_FALSE(ICACHE_IsCodeAddr(0x294));
    const auto checkRanges = [] {
        // main: the loop's entry branch at 0x204 and its branch back at 0x2B0; the call to
        // TypesTouch at 0x2A2 is no branch.
        EXPECT_FALSE(ICACHE_RangeHasNoBranch(0x1F0, 0x2B2));
        EXPECT_FALSE(ICACHE_RangeHasNoBranch(0x2A2, 0x2B2));
        EXPECT_TRUE(ICACHE_RangeHasNoBranch(0x2A2, 0x2B0));
        EXPECT_TRUE(ICACHE_RangeHasNoBranch(0x294, 0x29A));
    };
    checkRanges();
    {
        CICacheScope cache;
        EXPECT_TRUE(ICACHE_IsCodeAddr(0x294));
        EXPECT_FALSE(ICACHE_IsCodeAddr(0x296)); // second half of the BL
        checkRanges();
    }
    EXPECT_FALSE(ICACHE_IsThumbBLPrefix(0x294)); // only on cores with 16-bit Thumb
}

TEST_F(ArmInstAtAddr, ArmProgram)
{
    ASSERT_TRUE(OpenFixture("arm7_le"));
    EXPECT_EQ(ICACHE_GetInstMode(0x68), U32(ICACHE_MODE_ARM));
    EXPECT_EQ(ICACHE_GetInstSize(0x68), 4u);
    EXPECT_TRUE(ICACHE_IsCall(0x68)); // bl Factorial
    EXPECT_EQ(ICACHE_GetBranchTarget(0x68), 0x54);
    EXPECT_FALSE(ICACHE_IsPopPC(0x70)); // pop {r4, lr}
    EXPECT_TRUE(ICACHE_IsBranch(0x4));
    EXPECT_EQ(ICACHE_GetBranchTarget(0x4), 0x4);
    EXPECT_TRUE(ICACHE_IsBxLr(0x2B8));
    EXPECT_FALSE(ICACHE_IsCall(0x2B8));
    EXPECT_EQ(ICACHE_ReadOpcode(0x2B8), 0xE12FFF1Ell);
    EXPECT_EQ(ICACHE_ClipInstSize(0x2B8, 4), 2u); // data follows at 0x2BC
    EXPECT_EQ(ICACHE_ClipInstSize(0x2A8, 4), 4u);

    // Big-endian code reads the same instructions.
    ASSERT_TRUE(OpenFixture("arm7_be32"));
    EXPECT_EQ(ICACHE_ReadOpcode(0x2B8), 0xE12FFF1Ell);
    EXPECT_TRUE(ICACHE_IsCall(0x68));
}

TEST_F(ArmInstAtAddr, MixedProgramAndUnreadableAddresses)
{
    ASSERT_TRUE(OpenFixture("cr4_le"));
    EXPECT_EQ(ICACHE_GetInstMode(0x0), U32(ICACHE_MODE_ARM));
    EXPECT_EQ(ICACHE_GetInstMode(0x34), U32(ICACHE_MODE_THUMB));
    EXPECT_TRUE(ICACHE_IsCall(0x34));  // blx r3
    EXPECT_TRUE(ICACHE_IsPopPC(0x36)); // pop {r3, pc}
    EXPECT_TRUE(ICACHE_IsCall(0x42));  // bl Factorial
    EXPECT_EQ(ICACHE_GetBranchTarget(0x42), 0x38);
    EXPECT_EQ(ICACHE_GetInstSize(0x42), 4u);

    for (I64 addr : {I64(-2), I64(0x30000000)}) {
        SCOPED_TRACE(addr);
        EXPECT_EQ(ICACHE_ReadOpcode(addr), -1);
        EXPECT_FALSE(ICACHE_IsCall(addr));
        EXPECT_FALSE(ICACHE_IsSemihostingTrap(addr));
        EXPECT_EQ(ICACHE_GetBranchTarget(addr), -1);
    }
    EXPECT_EQ(ICACHE_GetInstSize(-2), 0u);
    EXPECT_EQ(ICACHE_GetInstMode(-2), 0u);
    EXPECT_EQ(ICACHE_DecodeSize(0x30000000), 2u); // unreadable, unknown type: the core's Thumb
    EXPECT_FALSE(ICACHE_RangeHasNoBranch(-2, 4));
    EXPECT_FALSE(ICACHE_RangeHasNoBranch(0, 2000000));
}

} // namespace
