// Register reads and writes with the Cortex-M probe indices.
#include "ProbeContract.h"

#include "probe/TarvoRegs.h"

#include <cstring>
#include <vector>

// Defines an empty fixture on ProbeContract and instantiates it over ProbeBackends(), so each
// TEST_P below runs once per backend on a connected Cortex-M3.
PROBE_CONTRACT_SUITE(ProbeRegisters);

TEST_P(ProbeRegisters, CoreRegistersReadBackWhatWasWritten)
{
    // Each register gets a value of its own, index 5 for example 0x1005, and all are written
    // before the first is read, so a write that lands in the wrong register shows up.
    for (U32 i = TARVO_CM_REG_R0; i <= TARVO_CM_REG_R12; i++)
        ASSERT_EQ(TARVOARM_WriteReg(i, 0x1000 + i), 0);
    ASSERT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_LR, 0xFFFFFFF9), 0);
    ASSERT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_PC, 0x200), 0);
    for (U32 i = TARVO_CM_REG_R0; i <= TARVO_CM_REG_R12; i++)
        EXPECT_EQ(TARVOARM_ReadReg(i), 0x1000 + i);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_LR), 0xFFFFFFF9u);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_PC), 0x200u);

    EXPECT_LT(TARVOARM_WriteReg(TARVO_MAX_REG_INDEX, 1), 0);
    // A read has no status to return, so a bad index gives 0.
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_MAX_REG_INDEX), 0u);
}

TEST_P(ProbeRegisters, StackPointerFollowsControlAndPsrViews)
{
    // The core keeps its state from one connection to the next, and a handler always runs on the
    // main stack: start in thread mode, whatever halt an earlier test left behind.
    ASSERT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_XPSR, 0x01000000), 0);
    ASSERT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_CONTROL, 0), 0);
    ASSERT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_MSP, 0x20000100), 0);
    ASSERT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_PSP, 0x20000200), 0);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_SP), 0x20000100u);
    // Bit 1 of CONTROL makes the process stack current in thread mode. SP is a view of the current
    // stack pointer, so the write below must land in PSP and leave MSP alone.
    ASSERT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_CONTROL, 2), 0);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_SP), 0x20000200u);
    ASSERT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_SP, 0x20000300), 0);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_PSP), 0x20000300u);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_MSP), 0x20000100u);
    ASSERT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_CONTROL, 0), 0);

    // The three views split this word: flags 0xF0000000, Thumb bit 0x01000000, exception number
    // 0x23. Writing APSR then replaces the flags only, which gives 0x41000023.
    ASSERT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_XPSR, 0xF1000023), 0);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_APSR), 0xF0000000u);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_EPSR), 0x01000000u);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_IPSR), 0x23u);
    ASSERT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_APSR, 0x40000000), 0);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_XPSR), 0x41000023u);
}

TEST_P(ProbeRegisters, ReadRegsGivesAStatusPerRegister)
{
    ASSERT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_R1, 0x11), 0);
    const U32 aIndex[] = {TARVO_CM_REG_R1,
                          TARVO_CM_REG_PC,
                          TARVO_CM_REG_XPSR,
                          TARVO_CM_REG_MSP,
                          TARVO_CM_REG_PSP,
                          TARVO_CM_REG_FPSCR,
                          100,
                          0xFFFFFFFF};
    constexpr U32 N = sizeof(aIndex) / sizeof(aIndex[0]);
    U32 aValue[N];
    U8 aStatus[N];
    // Neither 0 nor 1, so a status the call leaves unwritten fails the comparison.
    memset(aStatus, 0xFF, sizeof(aStatus));
    ASSERT_EQ(TARVOARM_ReadRegs(aIndex, aValue, aStatus, N), 0);
    // FPSCR fails because the Cortex-M3 has no FPU, the last two because no such register exists.
    // The call as a whole still returns 0, so callers must look at each status.
    EXPECT_EQ(std::vector<U8>(aStatus, aStatus + N), (std::vector<U8>{0, 0, 0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(aValue[0], 0x11u);

    std::vector<U32> many(64, 0), values(64);
    std::vector<U8> status(64);
    // The count may run from 1 to 63; 64 and 0 are refused, and so is a null index array.
    EXPECT_LT(TARVOARM_ReadRegs(many.data(), values.data(), status.data(), 64), 0);
    EXPECT_EQ(TARVOARM_ReadRegs(many.data(), values.data(), status.data(), 63), 0);
    EXPECT_LT(TARVOARM_ReadRegs(many.data(), values.data(), status.data(), 0), 0);
    EXPECT_LT(TARVOARM_ReadRegs(nullptr, values.data(), status.data(), 1), 0);
}

TEST_P(ProbeRegisters, FloatingPointRegistersOnlyOnCoresWithAnFpu)
{
    if (GetParam().fpuRegisters) {
        ASSERT_EQ(Exec("device = Cortex-M4F"), "");
        ASSERT_EQ(TARVOARM_Connect(), 0);
        EXPECT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_S0 + 5, 0x3F800000), 0);
        EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_S0 + 5), 0x3F800000u);
        EXPECT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_FPSCR, 0x03000000), 0);
    }
    // Runs for every backend and also takes the core back from the Cortex-M4F chosen above. The
    // new device is followed by another Connect before its registers are tried.
    ASSERT_EQ(Exec("device = Cortex-M3"), "");
    ASSERT_EQ(TARVOARM_Connect(), 0);
    EXPECT_LT(TARVOARM_WriteReg(TARVO_CM_REG_S0, 1), 0);
}

TEST(ProbeRegisterTable, IndicesTheDeviceRelies)
{
    EXPECT_EQ(TARVO_CM_REG_SP, 13u);
    EXPECT_EQ(TARVO_CM_REG_PC, 15u);
    EXPECT_EQ(TARVO_CM_REG_XPSR, 16u);
    EXPECT_EQ(TARVO_CM_REG_MSP, 17u);
    EXPECT_EQ(TARVO_CM_REG_PSP, 18u);
    EXPECT_EQ(TARVO_CM_REG_APSR, 21u);
    EXPECT_EQ(TARVO_CM_REG_EPSR, 22u);
    EXPECT_EQ(TARVO_CM_REG_IPSR, 23u);
    EXPECT_LE(TARVO_CM_NUM_REGS, TARVO_MAX_REG_INDEX);
    // Entry i must describe register i, so that the table can be indexed directly without a
    // search.
    for (U32 i = 0; i < TARVO_CM_NUM_REGS; i++)
        EXPECT_EQ(g_aTarvoCmRegs[i].index, i);
}
