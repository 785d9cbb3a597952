// Run control on a backend with a CPU, driven as the device code drives it, over the
// runnable demo program: reset, breakpoints, stepping, the semihosting trap, SysTick,
// halting, data watchpoints, exceptions and faults.
#include "DemoDownload.h"
#include "DemoFirmware.h"
#include "ProbeContract.h"
#include "SystemRegs.h"
#include "probe/TarvoRegs.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr U32 BKPT_SEMIHOSTING = 0xBEABu;
constexpr U32 SCB_CPUID = 0xE000ED00u;

U16 HalfWord(U32 addr)
{
    U16 v = 0;
    EXPECT_EQ(TARVOARM_ReadMemU16(addr, 1, &v, nullptr), 1);
    return v;
}

// The demo downloaded to flash and the core reset, halted at the reset vector.
class ProbeRunControl : public ProbeContract
{
protected:
    void SetUp() override
    {
        ProbeContract::SetUp();
        if (HasFatalFailure()) return;
        if (!GetParam().hasCpu) GTEST_SKIP() << "the backend has no CPU";
        ASSERT_TRUE(m_fw.Load("demo_cm3.elf"));
        ASSERT_EQ(DownloadThroughApi(m_fw), 0);
        ASSERT_EQ(TARVOARM_Reset(), 0);
        ASSERT_EQ(TARVOARM_IsHalted(), 1);
    }
    // A word read while the core runs; without background access in a short halt.
    U32 WordWhileRunning(U32 addr)
    {
        if (GetParam().memoryWhileRunning) return Word(addr);
        EXPECT_EQ(TARVOARM_Halt(), 0);
        U32 v = Word(addr);
        EXPECT_EQ(TARVOARM_GoEx(0, 1), 0);
        return v;
    }
    U32 Sym(const char* sName) const
    {
        U32 addr = m_fw.Symbol(sName);
        EXPECT_NE(addr, 0xFFFFFFFFu) << sName;
        return addr;
    }
    static U32 SetBP(U32 addr, U32 kind = TARVO_BP_IMP_ANY)
    {
        U32 h = TARVOARM_SetBPEx(addr, kind | TARVO_BP_MODE_THUMB);
        EXPECT_NE(h, 0u);
        return h;
    }
    static void RunToHalt()
    {
        ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
        ASSERT_TRUE(WaitHalted());
    }
    // From reset into the main loop: the semihosting trap halts the way; the device steps
    // the PC past it and runs on.
    void RunIntoMainLoop()
    {
        RunToHalt();
        ASSERT_EQ(HalfWord(Reg(TARVO_CM_REG_PC)), BKPT_SEMIHOSTING);
        ASSERT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_PC, Reg(TARVO_CM_REG_PC) + 2), 0);
        U32 h = SetBP(Sym("Top"));
        RunToHalt();
        ASSERT_EQ(Reg(TARVO_CM_REG_PC), Sym("Top"));
        ASSERT_EQ(TARVOARM_ClrBPEx(h), 0);
    }
    // Hand-made Thumb code in RAM, with the PC on its first instruction.
    static void RunFrom(const std::vector<U16>& aCode)
    {
        ASSERT_EQ(TARVOARM_WriteMem(SCRATCH_CODE, U32(aCode.size() * 2), aCode.data()), 0);
        ASSERT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_PC, SCRATCH_CODE), 0);
    }
    CDemoFirmware m_fw;
};

INSTANTIATE_TEST_SUITE_P(Backends, ProbeRunControl, ::testing::ValuesIn(ProbeBackends()),
                         [](const ::testing::TestParamInfo<PROBE_BACKEND>& info) {
                             return std::string(info.param.sName);
                         });

TEST_P(ProbeRunControl, ResetTakesStackPointerAndPcFromTheVectorTable)
{
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), Sym("Reset_Handler"));
    EXPECT_EQ(Reg(TARVO_CM_REG_SP), Sym("__stack_top"));
    EXPECT_EQ(Reg(TARVO_CM_REG_MSP), Sym("__stack_top"));
    EXPECT_EQ(Reg(TARVO_CM_REG_IPSR), 0u);
    EXPECT_NE(Reg(TARVO_CM_REG_XPSR) & TARVO_XPSR_THUMB, 0u);
    EXPECT_EQ(Reg(TARVO_CM_REG_LR), 0xFFFFFFFFu);
    EXPECT_EQ(Word(SCB_CPUID), 0x412FC231u); // Cortex-M3 r2p1

    // Registers changed, then reset again: all back.
    ASSERT_EQ(TARVOARM_WriteReg(0, 0x1234), 0);
    ASSERT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_PC, 0x100), 0);
    ASSERT_EQ(TARVOARM_Reset(), 0);
    EXPECT_EQ(Reg(0), 0u);
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), Sym("Reset_Handler"));
}

TEST_P(ProbeRunControl, BreakpointAtMainThenStepsAndRunsOverBreakpointsAtThePc)
{
    U32 main = Sym("main");
    U32 h = SetBP(main);
    RunToHalt();
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), main);
    U32 sp = Reg(TARVO_CM_REG_SP);
    ASSERT_EQ(TARVOARM_Step(), 0); // push {r3, lr}, over the breakpoint
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), main + 2);
    EXPECT_EQ(Reg(TARVO_CM_REG_SP), sp - 8);
    EXPECT_EQ(TARVOARM_ClrBPEx(h), 0);

    // Leaf is called twice per loop: running from a breakpoint at the PC goes on to the next hit.
    RunToHalt(); // the semihosting trap
    ASSERT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_PC, Reg(TARVO_CM_REG_PC) + 2), 0);
    SetBP(Sym("Leaf"));
    RunToHalt();
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), Sym("Leaf"));
    U32 firstReturn = Reg(TARVO_CM_REG_LR);
    RunToHalt();
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), Sym("Leaf"));
    EXPECT_NE(Reg(TARVO_CM_REG_LR), firstReturn);
    EXPECT_EQ(Reg(TARVO_CM_REG_LR) & ~1u, (firstReturn & ~1u) + 8); // the second call in Middle
}

TEST_P(ProbeRunControl, SemihostingTrapHaltsAtTheTrapWithItsArguments)
{
    RunToHalt();
    U32 pc = Reg(TARVO_CM_REG_PC);
    EXPECT_EQ(HalfWord(pc), BKPT_SEMIHOSTING);
    EXPECT_EQ(Reg(0), 4u); // SYS_WRITE0
    char sText[32] = {};
    ASSERT_EQ(TARVOARM_ReadMem(Reg(1), 23, sText), 0);
    EXPECT_STREQ(sText, "Hello from semihosting\n");
    // Stepping at the trap does not get past it; the device moves the PC itself.
    ASSERT_EQ(TARVOARM_Step(), 0);
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), pc);
    ASSERT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_PC, pc + 2), 0);
    ASSERT_EQ(TARVOARM_Step(), 0);
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), pc + 6); // past the 32-bit instruction after the trap
}

TEST_P(ProbeRunControl, RunsUntilSysTickHasCountedAndHaltsOnRequest)
{
    RunIntoMainLoop();
    ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
    EXPECT_EQ(TARVOARM_IsHalted(), 0);
    // The memory stays readable while the core runs.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (WordWhileRunning(Sym("g_ticks")) < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(WordWhileRunning(Sym("g_ticks")), 5u);
    EXPECT_EQ(TARVOARM_IsHalted(), 0);
    EXPECT_EQ(TARVOARM_Halt(), 0);
    EXPECT_EQ(TARVOARM_IsHalted(), 1);
    EXPECT_EQ(TARVOARM_Halt(), 0); // halting a halted core is fine
    U32 pc = Reg(TARVO_CM_REG_PC);
    EXPECT_LT(pc, Sym("signature.0")) << "halted in the program's code";
    EXPECT_GT(Word(Sym("g_counter")), 0u);
    // Roughly 1000 cycles per tick, one per instruction: the loop ran about that often over the
    // ticks completed before the last one (the halt may land just after a tick was counted).
    U32 ticks = Word(Sym("g_ticks"));
    EXPECT_GE(Word(Sym("g_counter")), (ticks - 1) * 1000 / 40);
}

TEST_P(ProbeRunControl, DataWatchpointHaltsAfterTheAccess)
{
    RunIntoMainLoop();
    U32 counter = Sym("g_counter");
    U32 before = Word(counter);
    TARVO_DATA_EVENT onWrite = DataEvent(counter, 1, 4);
    U32 handle = 0;
    ASSERT_GE(TARVOARM_SetDataEvent(&onWrite, &handle), 0);
    RunToHalt();
    U32 pc = Reg(TARVO_CM_REG_PC);
    EXPECT_EQ(Word(counter), before + 1) << "the store is complete";
    EXPECT_EQ(HalfWord(pc - 2), 0x6063u) << "halted right after str r3, [r4, #4]";
    EXPECT_EQ(Reg(3), before + 1);
    ASSERT_EQ(TARVOARM_ClrDataEvent(handle), 0);

    // With a value: only the store of that value halts.
    if (GetParam().valueWatchpoints) {
        TARVO_DATA_EVENT onValue = DataEvent(counter, 1, 0, 0, before + 7, 0);
        ASSERT_GE(TARVOARM_SetDataEvent(&onValue, &handle), 0);
        RunToHalt();
        EXPECT_EQ(Word(counter), before + 7);
        ASSERT_EQ(TARVOARM_ClrDataEvent(handle), 0);
    }

    // A read of g_ticks (in Top) with any size.
    TARVO_DATA_EVENT onRead = DataEvent(Sym("g_ticks"), 0, 0);
    ASSERT_GE(TARVOARM_SetDataEvent(&onRead, &handle), 0);
    RunToHalt();
    pc = Reg(TARVO_CM_REG_PC);
    EXPECT_TRUE(pc > Sym("Top") && pc < Sym("main")) << std::hex << pc;
    EXPECT_EQ(Reg(3), Word(Sym("g_ticks"))) << "the loaded value is in r3";
    ASSERT_EQ(TARVOARM_ClrDataEvent(handle), 0);

    // No watchpoint left: the core runs free and halts on request.
    ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (WordWhileRunning(counter) < before + 100 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(TARVOARM_Halt(), 0);
    EXPECT_GE(Word(counter), before + 100);
}

TEST_P(ProbeRunControl, DebugUnitLimitsOfTheCore)
{
    struct CASE
    {
        const char* sDevice;
        int numBp;
        int numWatch;
        int numValueWatch;
    };
    const CASE aCases[] = {{"Cortex-M3", 6, 4, 1}, {"Cortex-M4", 6, 4, 1}, {"Cortex-M0", 4, 2, 0}};
    for (const CASE& c : aCases) {
        if (!GetParam().deviceSetsCore && strcmp(c.sDevice, "Cortex-M3") != 0) continue;
        SCOPED_TRACE(c.sDevice);
        ASSERT_EQ(Exec((std::string("device = ") + c.sDevice).c_str()), "");
        for (int i = 0; i < c.numBp; i++)
            EXPECT_NE(TARVOARM_SetBPEx(0x100 + 2 * U32(i), TARVO_BP_IMP_HW_MASK | TARVO_BP_MODE_THUMB), 0u);
        EXPECT_EQ(TARVOARM_SetBPEx(0x200, TARVO_BP_IMP_HW_MASK | TARVO_BP_MODE_THUMB), 0u);
        EXPECT_NE(TARVOARM_SetBPEx(0x200, TARVO_BP_IMP_ANY | TARVO_BP_MODE_THUMB), 0u) << "software instead";

        U32 handle = 0;
        // A backend that compares addresses only refuses every value comparison.
        const int numValueWatch = GetParam().valueWatchpoints ? c.numValueWatch : 0;
        for (int i = 0; i < numValueWatch; i++) {
            TARVO_DATA_EVENT ev = DataEvent(TEST_RAM + 0x100, 1, 0, 0, U32(i), 0);
            EXPECT_GE(TARVOARM_SetDataEvent(&ev, &handle), 0);
        }
        TARVO_DATA_EVENT value = DataEvent(TEST_RAM + 0x100, 1, 0, 0, 99, 0);
        EXPECT_EQ(TARVOARM_SetDataEvent(&value, &handle),
                  GetParam().valueWatchpoints ? TARVO_DE_ERR_NO_MORE_DATA_COMP : TARVO_DE_ERR_DATA_MASK);
        for (int i = numValueWatch; i < c.numWatch; i++) {
            TARVO_DATA_EVENT ev = DataEvent(TEST_RAM + 0x200 + 4 * U32(i), 1, 0);
            EXPECT_GE(TARVOARM_SetDataEvent(&ev, &handle), 0);
        }
        TARVO_DATA_EVENT more = DataEvent(TEST_RAM + 0x300, 1, 0);
        EXPECT_EQ(TARVOARM_SetDataEvent(&more, &handle), TARVO_DE_ERR_NO_MORE_ADDR_COMP);
        EXPECT_EQ(TARVOARM_ClrBPEx(TARVO_HANDLE_ALL), 0);
        EXPECT_EQ(TARVOARM_ClrDataEvent(TARVO_HANDLE_ALL), 0);
    }
}

// SysTick taken in software: frame on the main stack, IPSR, EXC_RETURN; the handler's return
// unstacks everything.
TEST_P(ProbeRunControl, ExceptionEntryAndReturn)
{
    RunIntoMainLoop();
    U32 handler = Sym("SysTick_Handler");
    U32 h = SetBP(handler);
    RunToHalt();
    ASSERT_EQ(Reg(TARVO_CM_REG_PC), handler);
    EXPECT_EQ(Reg(TARVO_CM_REG_IPSR), 15u);
    EXPECT_EQ(Reg(TARVO_CM_REG_LR), 0xFFFFFFF9u);
    U32 sp = Reg(TARVO_CM_REG_SP);
    EXPECT_EQ(sp & 7, 0u);
    U32 frame[8];
    ASSERT_EQ(TARVOARM_ReadMemU32(sp, 8, frame, nullptr), 8);
    EXPECT_TRUE(frame[6] >= Sym("Leaf") && frame[6] < Sym("Default_Handler")) << std::hex << frame[6];
    EXPECT_NE(frame[7] & TARVO_XPSR_THUMB, 0u);
    EXPECT_EQ(frame[7] & TARVO_IPSR_MASK, 0u);
    ASSERT_EQ(TARVOARM_ClrBPEx(h), 0);

    for (int i = 0; i < 5; i++) // through the handler and its bx lr
        ASSERT_EQ(TARVOARM_Step(), 0);
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), frame[6]);
    EXPECT_EQ(Reg(TARVO_CM_REG_IPSR), 0u);
    EXPECT_EQ(Reg(TARVO_CM_REG_SP), sp + 0x20 + ((frame[7] >> 9) & 1) * 4);
    EXPECT_EQ(Reg(0), frame[0]);
    EXPECT_EQ(Reg(3), frame[3]);
    EXPECT_EQ(Reg(12), frame[4]);
    EXPECT_EQ(Reg(TARVO_CM_REG_LR), frame[5]);
    EXPECT_EQ(Reg(TARVO_CM_REG_XPSR) & 0xF0000000u, frame[7] & 0xF0000000u);
}

TEST_P(ProbeRunControl, SvcEntersItsHandler)
{
    RunFrom({0xDF05, 0xBF00}); // svc 5; nop
    ASSERT_EQ(TARVOARM_Step(), 0);
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), Sym("SVC_Handler"));
    EXPECT_EQ(Reg(TARVO_CM_REG_IPSR), 11u);
    EXPECT_EQ(Word(Reg(TARVO_CM_REG_SP) + 24), SCRATCH_CODE + 2) << "returns after the SVC";
}

TEST_P(ProbeRunControl, MemoryFaultsEscalateToHardFault)
{
    struct CASE
    {
        const char* sWhat;
        std::vector<U16> aCode;
        U32 cfsrBit;
    };
    const CASE aCases[] = {
        {"load from a hole", {0x6813}, 1u << 9},       // ldr r3, [r2]; above peripheral space
        {"store to flash", {0x6013}, 1u << 9},         // str r3, [r2]
        {"undefined instruction", {0xDE00}, 1u << 16}, // udf
    };
    U32 flashWord = Word(0x100);
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.sWhat);
        ASSERT_EQ(TARVOARM_Reset(), 0);
        RunFrom(c.aCode);
        ASSERT_EQ(TARVOARM_WriteReg(2, c.aCode[0] == 0x6813 ? 0x60000000u : 0x100u), 0);
        ASSERT_EQ(TARVOARM_Step(), 0);
        EXPECT_EQ(Reg(TARVO_CM_REG_PC), Sym("HardFault_Handler"));
        EXPECT_EQ(Reg(TARVO_CM_REG_IPSR), 3u);
        EXPECT_EQ(Word(Reg(TARVO_CM_REG_SP) + 24), SCRATCH_CODE) << "returns to the faulting instruction";
        EXPECT_NE(Word(SCB_CFSR) & c.cfsrBit, 0u);
        EXPECT_NE(Word(SCB_HFSR) & (1u << 30), 0u) << "forced";
    }
    EXPECT_EQ(Word(0x100), flashWord) << "the program cannot write flash";
}

TEST_P(ProbeRunControl, WaitForInterruptSleepsUntilSysTick)
{
    RunFrom({0xBF30, 0xE7FD}); // wfi; b wfi
    ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
    EXPECT_EQ(TARVOARM_IsHalted(), 0) << "asleep, not halted";
    ASSERT_EQ(TARVOARM_Halt(), 0);
    // Halted asleep after the wfi, or before it when the core had not started yet.
    const U32 pc = Reg(TARVO_CM_REG_PC);
    EXPECT_TRUE(pc == SCRATCH_CODE + 2 || pc == SCRATCH_CODE) << std::hex << pc;

    // With SysTick running the core wakes up in its handler.
    ASSERT_EQ(TARVOARM_WriteU32(SYST_RVR, 99), 0);
    ASSERT_EQ(TARVOARM_WriteU32(SYST_CSR, 7), 0);
    SetBP(Sym("SysTick_Handler"));
    RunToHalt();
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), Sym("SysTick_Handler"));
    U32 returnAddr = Word(Reg(TARVO_CM_REG_SP) + 24);
    EXPECT_TRUE(returnAddr == SCRATCH_CODE + 2 || returnAddr == SCRATCH_CODE) << std::hex << returnAddr;
}

// The device thread runs and halts while the GUI thread reads memory and polls.
TEST_P(ProbeRunControl, RunAndHaltWhileAnotherThreadReads)
{
    RunIntoMainLoop();
    std::atomic<bool> done{false};
    std::atomic<int> errors{0};
    std::thread gui([&] {
        while (!done) {
            U32 v[2] = {};
            // Without background access a read may meet the running core and fail.
            if (TARVOARM_ReadMemU32(TEST_RAM, 2, v, nullptr) != 2 && GetParam().memoryWhileRunning) errors++;
            if (TARVOARM_IsHalted() < 0) errors++;
        }
    });
    for (int i = 0; i < 50; i++) {
        if (TARVOARM_GoEx(0, 1) != 0) errors++;
        if (TARVOARM_Halt() != 0 || TARVOARM_IsHalted() != 1) errors++;
        if (TARVOARM_Step() != 0) errors++;
    }
    done = true;
    gui.join();
    EXPECT_EQ(errors.load(), 0);
    EXPECT_GT(Word(Sym("g_counter")), 0u);
}

} // namespace
