// The GDB remote backend against a real GDB server (QEMU with the demo firmware).
#include "GdbTestServer.h"
#include "ProbeContract.h"
#include "SystemRegs.h"

#include "probe/TarvoRegs.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Addresses in demo_cm3.elf (arm-none-eabi-objdump -d).
constexpr U32 RESET_HANDLER = 0xFE;
constexpr U32 STACK_TOP = 0x20010000;
constexpr U32 SEMIHOST_TRAP = 0x9C; // bkpt 0xab in main, SYS_WRITE0
constexpr U32 HELLO_TEXT = 0x254;
constexpr U32 LOOP_HEAD = 0xDC;     // ldr r3, [r4, #4]
constexpr U32 COUNTER_STORE = 0xE0; // str r3, [r4, #4]
constexpr U32 LEAF = 0x50;
constexpr U32 MIDDLE = 0x58;
constexpr U32 TOP = 0x6C;
constexpr U32 G_TICKS = 0x20000000;
constexpr U32 G_COUNTER = 0x20000004;
constexpr U32 G_RESULT = 0x20000008;
constexpr U32 ICSR = 0xE000ED04;
constexpr U32 ICSR_PENDSTCLR = 1u << 25;

using Clock = std::chrono::steady_clock;

// Polls as the device does; 1 halted, 0 still running after the time, negative lost.
int PollHalted(int timeoutMs = 3000)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int r = TARVOARM_IsHalted();
        if (r != 0 || Clock::now() > deadline) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Lets the target run in short bursts until the condition holds while it is halted; false
// when it never does within the (generous) time.
bool RunUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        if (TARVOARM_GoEx(0, 1) != 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (TARVOARM_Halt() != 0) return false;
        if (done()) return true;
    }
    return false;
}

U32 ReadU32(U32 addr)
{
    U32 v = 0xDEADBEEF;
    EXPECT_EQ(TARVOARM_ReadMemU32(addr, 1, &v, nullptr), 1) << std::hex << addr;
    return v;
}

TARVO_DATA_EVENT WordEvent(U32 addr, U32 accessType)
{
    TARVO_DATA_EVENT ev;
    memset(&ev, 0, sizeof(ev));
    ev.u32Size = TARVO_DATA_EVENT_SIZE;
    ev.u32Type = TARVO_DATA_EVENT_TYPE_BP;
    ev.u32Addr = addr;
    ev.u32DataMask = 0xFFFFFFFF;
    ev.u8Access = U8((accessType == 1 ? 1 : 0) | TARVO_DE_ACCESS_SIZE_WORD);
    ev.u8AccessMask = U8((accessType == 2 ? 1 : 0) | TARVO_DE_ACCESS_MASK_ALWAYS);
    return ev;
}

} // namespace

class GdbBackend : public ::testing::TestWithParam<GDB_SERVER_KIND>
{
protected:
    void SetUp() override
    {
        CLogCapture::Install();
        CLogCapture::Clear();
        std::string why;
        m_pServer = GetParam().pfStart(&why);
        if (!m_pServer) GTEST_SKIP() << why;
        ASSERT_TRUE(SelectAndOpenGdb(m_pServer->Port(), &why)) << why;
        char sError[513] = "";
        ASSERT_EQ(TARVOARM_ExecCommand("device = Cortex-M3", sError, sizeof(sError)), 0) << sError;
        TARVOARM_SetEndian(TARVO_ENDIAN_LITTLE);
        ASSERT_EQ(TARVOARM_Connect(), 0);
        TARVOARM_EnableSoftBPs(1);
        ASSERT_EQ(TARVOARM_Halt(), 0);
        ASSERT_EQ(TARVOARM_Reset(), 0);
        ASSERT_EQ(PollHalted(), 1);
    }
    void TearDown() override
    {
        if (HasFailure()) {
            for (const std::string& line : CLogCapture::Lines())
                printf("  log: %s\n", line.c_str());
        }
        TARVOARM_ClrBPEx(TARVO_HANDLE_ALL);
        TARVOARM_ClrDataEvent(TARVO_HANDLE_ALL);
        TARVOARM_Close();
        m_pServer.reset();
    }

    // The device's semihosting road for SYS_WRITE0: the target halted at the trap, the call is
    // read through R0/R1 and memory, R0 is answered and the PC moved past the trap.
    std::string ServeWrite0()
    {
        EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_PC), SEMIHOST_TRAP);
        U16 trap = 0;
        EXPECT_EQ(TARVOARM_ReadMemU16(SEMIHOST_TRAP, 1, &trap, nullptr), 1);
        EXPECT_EQ(trap, 0xBEAB);
        EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_R0), 4u);
        U32 text = TARVOARM_ReadReg(TARVO_CM_REG_R1);
        char sText[129] = "";
        EXPECT_EQ(TARVOARM_ReadMem(text, 128, sText), 0);
        EXPECT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_R0, 0), 0);
        EXPECT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_PC, SEMIHOST_TRAP + 2), 0);
        return sText;
    }

    // From reset to the head of the main loop, the semihosting call served on the way.
    void RunToLoop()
    {
        ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
        ASSERT_EQ(PollHalted(), 1);
        ServeWrite0();
        U32 bp = TARVOARM_SetBPEx(LOOP_HEAD, TARVO_BP_IMP_ANY | TARVO_BP_MODE_THUMB);
        ASSERT_NE(bp, 0u);
        ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
        ASSERT_EQ(PollHalted(), 1);
        ASSERT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_PC), LOOP_HEAD);
        ASSERT_EQ(TARVOARM_ClrBPEx(bp), 0);
    }

    std::unique_ptr<CGdbTestServer> m_pServer;
};

// Run control against the emulator; the stub over the simulated target meets the same
// expectations in the probe contract suites.
class GdbQemu : public GdbBackend
{
};

TEST_P(GdbBackend, ResetHaltsAtTheResetVectorWithRegistersByName)
{
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_PC), RESET_HANDLER);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_SP), STACK_TOP);
    EXPECT_NE(TARVOARM_ReadReg(TARVO_CM_REG_XPSR) & TARVO_XPSR_THUMB, 0u);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_EPSR), TARVO_XPSR_THUMB);

    for (U32 i = TARVO_CM_REG_R0; i <= TARVO_CM_REG_R12; i++)
        ASSERT_EQ(TARVOARM_WriteReg(i, 0x1000 + i), 0);
    ASSERT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_LR, 0xFFFFFFF9), 0);
    ASSERT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_APSR, 0x80000000), 0);
    for (U32 i = TARVO_CM_REG_R0; i <= TARVO_CM_REG_R12; i++)
        EXPECT_EQ(TARVOARM_ReadReg(i), 0x1000 + i);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_LR), 0xFFFFFFF9u);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_XPSR), 0x81000000u);

    // Registers a server does not describe (QEMU 7.2: the system registers) are not available
    // rather than zero.
    const U32 aIndex[] = {TARVO_CM_REG_R1,      TARVO_CM_REG_PC,      TARVO_CM_REG_MSP, TARVO_CM_REG_PSP,
                          TARVO_CM_REG_PRIMASK, TARVO_CM_REG_CONTROL, TARVO_CM_REG_S0};
    constexpr U32 N = sizeof(aIndex) / sizeof(aIndex[0]);
    U32 aValue[N];
    U8 aStatus[N];
    memset(aStatus, 0xFF, sizeof(aStatus));
    ASSERT_EQ(TARVOARM_ReadRegs(aIndex, aValue, aStatus, N), 0);
    if (m_pServer->DescribesSystemRegisters()) {
        EXPECT_EQ(std::vector<U8>(aStatus, aStatus + N), (std::vector<U8>{0, 0, 0, 0, 0, 0, 1}));
        EXPECT_EQ(aValue[2], STACK_TOP);
    } else {
        EXPECT_EQ(std::vector<U8>(aStatus, aStatus + N), (std::vector<U8>{0, 0, 1, 1, 1, 1, 1}));
        EXPECT_LT(TARVOARM_WriteReg(TARVO_CM_REG_MSP, 0x20000000), 0);
    }

    // A reset after changes starts over.
    ASSERT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_PC, 0x50), 0);
    ASSERT_EQ(TARVOARM_Reset(), 0);
    EXPECT_EQ(PollHalted(), 1);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_PC), RESET_HANDLER);
}

TEST_P(GdbBackend, MemoryWithAnUnmappedHole)
{
    const U32 end = m_pServer->RamEnd();
    ASSERT_EQ(TARVOARM_WriteU32(G_RESULT, 0x11223344), 0);
    EXPECT_EQ(ReadU32(G_RESULT), 0x11223344u);
    ASSERT_EQ(TARVOARM_WriteMem(end - 6, 6, "abcdef"), 0);

    U8 aBuffer[3000];
    memset(aBuffer, 0, sizeof(aBuffer));
    EXPECT_EQ(TARVOARM_ReadMemEx(end - 6, 16, aBuffer, TARVO_AW_AUTO), 6);
    EXPECT_EQ(memcmp(aBuffer, "abcdef", 6), 0);
    // More than one packet, the hole in the last one.
    EXPECT_EQ(TARVOARM_ReadMemEx(end - 2501, 3000, aBuffer, TARVO_AW_AUTO), 2501);
    EXPECT_EQ(memcmp(aBuffer + 2495, "abcdef", 6), 0);
    EXPECT_EQ(TARVOARM_ReadMemEx(end, 16, aBuffer, TARVO_AW_AUTO), 0);
    EXPECT_EQ(TARVOARM_ReadMemEx(0xFFFFFFF0u, 32, aBuffer, TARVO_AW_AUTO), 0);
    EXPECT_NE(TARVOARM_ReadMem(end - 6, 7, aBuffer), 0);

    U32 aWords[4];
    U8 aStatus[4];
    memset(aStatus, 0x77, sizeof(aStatus));
    EXPECT_EQ(TARVOARM_ReadMemU32(end - 8, 4, aWords, aStatus), 2);
    EXPECT_EQ(std::vector<U8>(aStatus, aStatus + 4), (std::vector<U8>{0, 0, 1, 1}));

    // Flash of the board: the vector table.
    EXPECT_EQ(ReadU32(0), STACK_TOP);
}

TEST_P(GdbQemu, HardAndSoftBreakpoints)
{
    U32 hard = TARVOARM_SetBPEx(LEAF, TARVO_BP_IMP_HW_MASK | TARVO_BP_MODE_THUMB);
    ASSERT_NE(hard, 0u);
    TARVO_BP_INFO info;
    memset(&info, 0, sizeof(info));
    info.u32Size = TARVO_BP_INFO_SIZE;
    info.u32Handle = hard;
    TARVOARM_GetBPInfoEx(-1, &info);
    EXPECT_EQ(info.u32ImplFlags, TARVO_BP_TYPE_HW);

    ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
    ASSERT_EQ(PollHalted(), 1);
    ServeWrite0();
    ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
    ASSERT_EQ(PollHalted(), 1);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_PC), LEAF);
    U32 firstReturn = TARVOARM_ReadReg(TARVO_CM_REG_LR);
    // Going on from the breakpoint runs past it to its next hit: Middle calls Leaf twice.
    ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
    ASSERT_EQ(PollHalted(), 1);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_PC), LEAF);
    EXPECT_NE(TARVOARM_ReadReg(TARVO_CM_REG_LR), firstReturn);
    ASSERT_EQ(TARVOARM_ClrBPEx(hard), 0);

    U32 soft = TARVOARM_SetBPEx(MIDDLE, TARVO_BP_IMP_SW_MASK | TARVO_BP_MODE_THUMB);
    ASSERT_NE(soft, 0u);
    info.u32Handle = soft;
    TARVOARM_GetBPInfoEx(-1, &info);
    EXPECT_EQ(info.u32ImplFlags, TARVO_BP_TYPE_SW_FLASH);
    // Two placements at one address are removed one by one.
    U32 second = TARVOARM_SetBPEx(MIDDLE, TARVO_BP_IMP_SW_MASK | TARVO_BP_MODE_THUMB);
    ASSERT_NE(second, 0u);
    ASSERT_EQ(TARVOARM_ClrBPEx(second), 0);
    ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
    ASSERT_EQ(PollHalted(), 1);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_PC), MIDDLE);
    ASSERT_EQ(TARVOARM_ClrBPEx(soft), 0);

    // A breakpoint set while the target runs is hit.
    ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
    EXPECT_EQ(TARVOARM_IsHalted(), 0);
    U32 top = TARVOARM_SetBPEx(TOP, TARVO_BP_IMP_ANY | TARVO_BP_MODE_THUMB);
    ASSERT_NE(top, 0u);
    ASSERT_EQ(PollHalted(), 1);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_PC), TOP);
}

TEST_P(GdbQemu, WatchpointsHaltAfterTheAccess)
{
    RunToLoop();
    U32 before = ReadU32(G_COUNTER);
    U32 handle = 0;
    TARVO_DATA_EVENT write = WordEvent(G_COUNTER, 1);
    ASSERT_GE(TARVOARM_SetDataEvent(&write, &handle), 0);
    ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
    ASSERT_EQ(PollHalted(), 1);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_PC), COUNTER_STORE + 2);
    EXPECT_EQ(ReadU32(G_COUNTER), before + 1); // the value written is there
    ASSERT_EQ(TARVOARM_ClrDataEvent(handle), 0);

    TARVO_DATA_EVENT read = WordEvent(G_COUNTER, 0);
    ASSERT_GE(TARVOARM_SetDataEvent(&read, &handle), 0);
    ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
    ASSERT_EQ(PollHalted(), 1);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_PC), COUNTER_STORE + 4);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_R0), before + 1);
    ASSERT_EQ(TARVOARM_ClrDataEvent(handle), 0);

    TARVO_DATA_EVENT access = WordEvent(G_RESULT, 2);
    ASSERT_GE(TARVOARM_SetDataEvent(&access, &handle), 0);
    ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
    ASSERT_EQ(PollHalted(), 1);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_PC), COUNTER_STORE + 10); // after str r0, [r4, #8]
    EXPECT_EQ(ReadU32(G_RESULT), TARVOARM_ReadReg(TARVO_CM_REG_R0));
    ASSERT_EQ(TARVOARM_ClrDataEvent(handle), 0);

    // Servers match addresses, not values.
    TARVO_DATA_EVENT value = WordEvent(G_COUNTER, 1);
    value.u32DataMask = 0;
    EXPECT_EQ(TARVOARM_SetDataEvent(&value, &handle), TARVO_DE_ERR_DATA_MASK);
}

TEST_P(GdbQemu, StepsOneInstructionAlsoFromABreakpoint)
{
    RunToLoop();
    U32 bp = TARVOARM_SetBPEx(LOOP_HEAD + 2, TARVO_BP_IMP_ANY | TARVO_BP_MODE_THUMB);
    ASSERT_NE(bp, 0u);
    const U32 aPath[] = {LOOP_HEAD + 2, LOOP_HEAD + 4, LOOP_HEAD + 6, LOOP_HEAD + 8, TOP};
    for (U32 pc : aPath) {
        ASSERT_EQ(TARVOARM_Step(), 0);
        EXPECT_EQ(TARVOARM_IsHalted(), 1);
        EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_PC), pc);
    }
}

TEST_P(GdbQemu, ContinueAndHalt)
{
    RunToLoop();
    U32 before = ReadU32(G_COUNTER);
    ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
    EXPECT_EQ(TARVOARM_IsHalted(), 0);
    // All-stop: nothing is read while the target runs.
    U32 word = 0;
    U8 status = 0;
    EXPECT_EQ(TARVOARM_ReadMemU32(G_COUNTER, 1, &word, &status), 0);
    EXPECT_EQ(status, 1);
    auto pfBg = reinterpret_cast<TARVO_PF_BG_MEM_ACCESS>(TARVO_GetpFunc(TARVO_PFUNC_BG_MEM_ACCESS));
    EXPECT_EQ(pfBg(), 0);
    ASSERT_EQ(TARVOARM_Halt(), 0);
    EXPECT_EQ(TARVOARM_IsHalted(), 1);
    EXPECT_EQ(TARVOARM_Halt(), 0); // halting a halted target is no error
    // The loop counts and the SysTick interrupt comes, however long each burst ran.
    EXPECT_TRUE(RunUntil([&] { return ReadU32(G_COUNTER) > before && ReadU32(G_TICKS) > 0; }));
}

TEST_P(GdbBackend, SemihostingIsServedThroughTheHaltAtTheTrap)
{
    ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
    ASSERT_EQ(PollHalted(), 1);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_R1), HELLO_TEXT);
    EXPECT_EQ(ServeWrite0(), "Hello from semihosting\n");
    // The answer resumes the target behind the trap; it reaches its loop.
    EXPECT_TRUE(RunUntil([] { return ReadU32(G_COUNTER) > 0; }));
    U32 pc = TARVOARM_ReadReg(TARVO_CM_REG_PC);
    EXPECT_TRUE(pc >= 0x40 && pc < 0x100) << std::hex << pc;

    // Stepping from a forwarded call: the call is answered and the PC is behind the trap.
    if (!m_pServer->ForwardsSemihosting()) return;
    ASSERT_EQ(TARVOARM_Reset(), 0);
    ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
    ASSERT_EQ(PollHalted(), 1);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_PC), SEMIHOST_TRAP);
    ASSERT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_R0, 0), 0);
    // The SysTick the firmware has just started would make the emulator's steps take turns
    // with its interrupt: stop it and drop what is pending.
    ASSERT_EQ(TARVOARM_WriteU32(SYST_CSR, 0), 0);
    ASSERT_EQ(TARVOARM_WriteU32(ICSR, ICSR_PENDSTCLR), 0);
    ASSERT_EQ(TARVOARM_Step(), 0);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_PC), SEMIHOST_TRAP + 2);
    ASSERT_EQ(TARVOARM_Step(), 0);
    EXPECT_EQ(TARVOARM_ReadReg(TARVO_CM_REG_PC), SEMIHOST_TRAP + 6);
}

TEST_P(GdbBackend, ServerKilledWhileRunningIsALostConnection)
{
    RunToLoop();
    ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
    EXPECT_EQ(TARVOARM_IsHalted(), 0);
    m_pServer->Kill();
    auto start = Clock::now();
    EXPECT_LT(PollHalted(1000), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_LT(TARVOARM_IsHalted(), 0);
    EXPECT_FALSE(TARVOARM_IsConnected());
    EXPECT_TRUE(CLogCapture::Contains("lost"));
    U32 word = 0;
    EXPECT_EQ(TARVOARM_ReadMemU32(G_COUNTER, 1, &word, nullptr), 0);
    EXPECT_LT(TARVOARM_Step(), 0);
    start = Clock::now();
    TARVOARM_Close();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
}

TEST_P(GdbBackend, MonitorCommandsOnlyFromTheAllowList)
{
    char sError[513] = "";
    EXPECT_EQ(TARVOARM_ExecCommand("Monitor info version", sError, sizeof(sError)), 0) << sError;
    EXPECT_LT(TARVOARM_ExecCommand("Monitor quit", sError, sizeof(sError)), 0);
    EXPECT_NE(strstr(sError, "not a command"), nullptr);
    sError[0] = 0;
    EXPECT_LT(TARVOARM_ExecCommand("Monitor system_reset; quit", sError, sizeof(sError)), 0);
    EXPECT_GT(strlen(sError), 0u);
    // The server is still there.
    EXPECT_EQ(TARVOARM_IsHalted(), 1);
}

INSTANTIATE_TEST_SUITE_P(Servers, GdbBackend,
                         ::testing::Values(GDB_SERVER_KIND{"Qemu", &StartQemu},
                                           GDB_SERVER_KIND{"Sim", &StartSimStub}),
                         [](const ::testing::TestParamInfo<GDB_SERVER_KIND>& info) {
                             return std::string(info.param.sName);
                         });
INSTANTIATE_TEST_SUITE_P(Servers, GdbQemu, ::testing::Values(GDB_SERVER_KIND{"Qemu", &StartQemu}),
                         [](const ::testing::TestParamInfo<GDB_SERVER_KIND>& info) {
                             return std::string(info.param.sName);
                         });
