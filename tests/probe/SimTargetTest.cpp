// The simulated target on its own: ITM capture, emulated time, the process stack and the
// floating-point frame, and a reset the program asks for.
#include "SimFixture.h"
#include "SystemRegs.h"
#include "probe/TarvoRegs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr U32 RAM = 0x20000000;
constexpr U32 CODE = RAM + 0x8000;
constexpr U32 VECTORS = RAM + 0x9000;
constexpr U32 ITM_TER = 0xE0000E00u;
constexpr U32 ITM_TCR = 0xE0000E80u;
constexpr U32 DWT_CTRL = 0xE0001000u;
constexpr U32 DWT_CYCCNT = 0xE0001004u;
constexpr U32 SYST_CVR = 0xE000E018u;
constexpr U32 SCB_VTOR = 0xE000ED08u;

class SimTarget : public SimFixture
{
protected:
    void LoadDemo()
    {
        Use("Cortex-M3");
        LoadFirmware("demo_cm3.elf");
    }
};

} // namespace

// Holds the worker of a running core inside a task until released.
class SimWorker : public SimFixture
{
protected:
    void HoldWorker()
    {
        m_holder = std::thread([this] {
            m_target.RunOnCore([this] {
                m_held = true;
                while (!m_release)
                    std::this_thread::yield();
            });
        });
        while (!m_held)
            std::this_thread::yield();
    }
    // The same, with the core halting (as at a breakpoint) as the worker takes the task up,
    // and its PC moved to pc.
    void HoldWorkerHalted(U32 pc)
    {
        m_holder = std::thread([this, pc] {
            m_target.RunOnCore([this, pc] {
                {
                    std::lock_guard<std::mutex> lock(m_target.m_mutex);
                    m_target.m_command = CSimTarget::ECommand::None;
                    m_target.m_running = false;
                }
                EXPECT_EQ(m_target.WriteReg(TARVO_CM_REG_PC, pc), 0);
                m_held = true;
                while (!m_release)
                    std::this_thread::yield();
            });
        });
        while (!m_held)
            std::this_thread::yield();
    }
    void ReleaseWorker()
    {
        m_release = true;
        m_holder.join();
    }
    // Until the worker has nothing left to do but run the core.
    bool WaitWorkerIdle()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_target.m_mutex);
                if (!m_target.m_pTask && m_target.m_pauseRequests.load() == 0 &&
                    m_target.m_command == CSimTarget::ECommand::None)
                    return true;
            }
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    void SetWaitLimit(std::chrono::milliseconds limit) { m_target.m_waitLimit = limit; }
    std::thread m_holder;
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_release{false};
};

namespace {

TEST_F(SimTarget, ItmWritesLandInTheFifo)
{
    LoadDemo();
    SetWord(ITM_TCR, 1);
    SetWord(ITM_TER, 1);
    U32 placed = 0;
    ASSERT_EQ(m_target.PlaceBreakpoint(m_fw.Symbol("KVT_Write"), TARVO_BP_IMP_ANY | 2, true, &placed), 0);
    RunToHalt(); // the semihosting trap
    ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_PC, Reg(TARVO_CM_REG_PC) + 2), 0);
    RunToHalt();
    ASSERT_EQ(Reg(TARVO_CM_REG_PC), m_fw.Symbol("KVT_Write"));
    char sText[64] = {};
    EXPECT_EQ(m_target.ItmPeek(0, reinterpret_cast<U8*>(sText), sizeof(sText) - 1), 15u);
    EXPECT_STREQ(sText, "Hello from ITM\n");
    m_target.ItmConsume(0, 6);
    std::string rest(15, 0);
    EXPECT_EQ(m_target.ItmPeek(0, reinterpret_cast<U8*>(rest.data()), 15), 9u);
    EXPECT_EQ(rest.c_str(), std::string("from ITM\n"));
    EXPECT_EQ(m_target.ItmPeek(1, reinterpret_cast<U8*>(sText), 8), 0u) << "other ports stay empty";

    // With ITM off the program skips its output.
    ASSERT_EQ(m_target.Reset(), 0);
    m_target.ItmConsume(0, 100);
    RunToHalt();
    ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_PC, Reg(TARVO_CM_REG_PC) + 2), 0);
    RunToHalt();
    EXPECT_EQ(m_target.ItmPeek(0, reinterpret_cast<U8*>(sText), 8), 0u);
}

TEST_F(SimTarget, CycleCounterAndSysTickFollowEmulatedTime)
{
    Use("Cortex-M3");
    Code(CODE, {0xE7FE}); // b .
    ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_PC, CODE), 0);
    SetWord(DWT_CTRL, 1);
    U64 start = m_target.EmulatedCycles();
    RunToHalt(12345);
    EXPECT_EQ(Word(DWT_CYCCNT), 12345u);
    EXPECT_EQ(m_target.EmulatedCycles() - start, 12345u);

    // SysTick without its interrupt: reload 999, counting from zero.
    SetWord(SYST_RVR, 999);
    SetWord(SYST_CVR, 0);
    SetWord(SYST_CSR, 5);
    RunToHalt(2500);
    EXPECT_EQ(Word(SYST_CVR), 500u);
    EXPECT_NE(Word(SYST_CSR) & (1u << 16), 0u) << "wrapped";
    EXPECT_NE(Word(SYST_CSR) & (1u << 16), 0u) << "a debugger read leaves COUNTFLAG";
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), CODE);
}

// Thread mode on the process stack with floating-point state: the extended frame goes on
// PSP, the handler runs on MSP, and the return brings back S0, PSP and CONTROL.
TEST_F(SimTarget, ProcessStackAndFloatingPointFrame)
{
    Use("Cortex-M4F");
    U32 handler = CODE + 0x40;
    Code(CODE, {0xEE00, 0x0A10, 0xDF01, 0xE7FE}); // vmov s0, r0; svc 1; b .
    Code(handler, {0xEE00, 0x1A10, 0x4770});      // vmov s0, r1; bx lr
    SetWord(VECTORS, RAM + 0x10000);
    SetWord(VECTORS + 4 * 11, handler | 1);
    SetWord(SCB_VTOR, VECTORS);
    SetWord(SCB_CPACR, 0xFu << 20); // CP10 and CP11: full access
    const U32 psp = RAM + 0xA000, msp = RAM + 0xC000;
    ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_MSP, msp), 0);
    ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_PSP, psp), 0);
    ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_CONTROL, 2), 0);
    EXPECT_EQ(Reg(TARVO_CM_REG_SP), psp);
    ASSERT_EQ(m_target.WriteReg(0, 0x3F800000u), 0);
    ASSERT_EQ(m_target.WriteReg(1, 0x40000000u), 0);
    ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_PC, CODE), 0);

    ASSERT_EQ(m_target.Step(), 0); // vmov: the core now has floating-point context
    EXPECT_EQ(Reg(TARVO_CM_REG_CONTROL), 6u);
    ASSERT_EQ(m_target.Step(), 0); // svc
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), handler);
    EXPECT_EQ(Reg(TARVO_CM_REG_IPSR), 11u);
    EXPECT_EQ(Reg(TARVO_CM_REG_LR), 0xFFFFFFEDu);
    EXPECT_EQ(Reg(TARVO_CM_REG_CONTROL), 0u);
    EXPECT_EQ(Reg(TARVO_CM_REG_SP), msp);
    EXPECT_EQ(Reg(TARVO_CM_REG_PSP), psp - 0x68);
    EXPECT_EQ(Word(psp - 0x68 + 24), CODE + 6) << "return address";
    EXPECT_EQ(Word(psp - 0x68 + 32), 0x3F800000u) << "S0 in the extended frame";

    ASSERT_EQ(m_target.Step(), 0); // vmov s0, r1
    EXPECT_EQ(Reg(TARVO_CM_REG_S0), 0x40000000u);
    ASSERT_EQ(m_target.Step(), 0); // bx lr
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), CODE + 6);
    EXPECT_EQ(Reg(TARVO_CM_REG_IPSR), 0u);
    EXPECT_EQ(Reg(TARVO_CM_REG_CONTROL), 6u);
    EXPECT_EQ(Reg(TARVO_CM_REG_PSP), psp);
    EXPECT_EQ(Reg(TARVO_CM_REG_SP), psp);
    EXPECT_EQ(Reg(TARVO_CM_REG_MSP), msp);
    EXPECT_EQ(Reg(TARVO_CM_REG_S0), 0x3F800000u);
}

TEST_F(SimTarget, SystemResetRequestedByTheProgram)
{
    LoadDemo();
    U32 placed = 0;
    ASSERT_EQ(m_target.PlaceBreakpoint(m_fw.Symbol("Reset_Handler"), TARVO_BP_IMP_ANY | 2, true, &placed), 0);
    Code(CODE, {0x6001, 0xE7FE}); // str r1, [r0]; b .
    ASSERT_EQ(m_target.WriteReg(0, 0xE000ED0Cu), 0);
    ASSERT_EQ(m_target.WriteReg(1, 0x05FA0004u), 0); // AIRCR: key and SYSRESETREQ
    ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_PC, CODE), 0);
    ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_MSP, RAM + 0x1000), 0);
    RunToHalt();
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), m_fw.Symbol("Reset_Handler"));
    EXPECT_EQ(Reg(TARVO_CM_REG_SP), m_fw.Symbol("__stack_top"));
    EXPECT_EQ(Reg(0), 0u);

    // The debugger's request resets at once.
    ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_PC, CODE), 0);
    SetWord(0xE000ED0Cu, 0x05FA0004u);
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), m_fw.Symbol("Reset_Handler"));
}

// Erased flash: the core locks up at once. A debugger that keeps stepping hears of it once.
TEST_F(SimTarget, LockupOnErasedFlashIsReportedOnce)
{
    std::vector<std::string> aLog;
    m_target.SetLogSink([&aLog](ETarvoLogKind, const char* sText) { aLog.push_back(sText); });
    Use("Cortex-M3");
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(m_target.Step(), 0);
    EXPECT_EQ(m_target.IsHalted(), 1);
    int numLockups = 0;
    for (const std::string& line : aLog)
        numLockups += line.find("locked up") != std::string::npos ? 1 : 0;
    EXPECT_EQ(numLockups, 1);
    m_target.SetLogSink(nullptr);
}

// A caller whose work the worker does not take up within the limit gets an error and its
// work never runs; once the worker is free the core answers again.
TEST_F(SimWorker, CallerWaitsForABusyWorkerOnlyUpToTheLimit)
{
    Use("Cortex-M3");
    Code(CODE, {0xE7FE}); // b .
    ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_PC, CODE | 1), 0);
    ASSERT_EQ(m_target.GoFor(0), 0);
    HoldWorker();
    SetWaitLimit(std::chrono::milliseconds(20));
    U32 word = 0x12345678u;
    EXPECT_EQ(m_target.WriteMemory(RAM, 4, reinterpret_cast<const U8*>(&word), 4), 0u);
    U32 placed = 0;
    EXPECT_EQ(m_target.PlaceBreakpoint(CODE, TARVO_BP_IMP_ANY | 2, true, &placed), -1);
    EXPECT_EQ(m_target.IsHalted(), 0);
    ReleaseWorker();
    SetWaitLimit(std::chrono::milliseconds(2000));
    EXPECT_EQ(Word(RAM), 0u) << "the withdrawn write never happened";
    EXPECT_EQ(m_target.Halt(), 0);
    EXPECT_EQ(m_target.PlaceBreakpoint(CODE, TARVO_BP_IMP_ANY | 2, true, &placed), 0);
    RunToHalt();
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), CODE);
}

// A step the worker does not take up within the limit fails and never happens: the core
// stays where its caller was told it is, and the next step moves it by one instruction.
TEST_F(SimWorker, StepTheWorkerDoesNotTakeUpNeverHappens)
{
    Use("Cortex-M3");
    Code(CODE, {0x2001, 0x2002, 0xE7FE}); // movs r0, #1; movs r0, #2; b .
    ASSERT_EQ(m_target.WriteReg(0, 0), 0);
    ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_PC, (CODE + 4) | 1), 0);
    ASSERT_EQ(m_target.GoFor(0), 0);
    HoldWorkerHalted(CODE);
    SetWaitLimit(std::chrono::milliseconds(20));
    EXPECT_EQ(m_target.IsHalted(), 1);
    EXPECT_EQ(m_target.Step(), -1);
    ReleaseWorker();
    SetWaitLimit(std::chrono::milliseconds(2000));
    ASSERT_TRUE(WaitWorkerIdle());
    EXPECT_EQ(m_target.IsHalted(), 1);
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), CODE) << "the failed step happened after all";
    EXPECT_EQ(Reg(0), 0u);
    EXPECT_EQ(m_target.Step(), 0);
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), CODE + 2);
    EXPECT_EQ(Reg(0), 1u);
}

// A halt the worker does not carry out within the limit fails and is withdrawn: the core
// runs on, as its caller was told, and stops at the next halt.
TEST_F(SimWorker, HaltTheWorkerDoesNotCarryOutIsWithdrawn)
{
    Use("Cortex-M3");
    // loop: adds r0, #1; str r0, [r1]; b loop
    Code(CODE, {0x3001, 0x6008, 0xE7FC});
    ASSERT_EQ(m_target.WriteReg(0, 0), 0);
    ASSERT_EQ(m_target.WriteReg(1, RAM), 0);
    ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_PC, CODE | 1), 0);
    ASSERT_EQ(m_target.GoFor(0), 0);
    HoldWorker();
    SetWaitLimit(std::chrono::milliseconds(20));
    EXPECT_EQ(m_target.Halt(), -1);
    ReleaseWorker();
    SetWaitLimit(std::chrono::milliseconds(2000));
    const U32 counted = Word(RAM);
    // The core counts on; a stale request would halt it before its next slice.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m_target.IsHalted() == 0 && Word(RAM) == counted && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    EXPECT_EQ(m_target.IsHalted(), 0) << "the failed halt happened after all";
    EXPECT_NE(Word(RAM), counted);
    EXPECT_EQ(m_target.Halt(), 0);
    EXPECT_EQ(m_target.IsHalted(), 1);
}

// A store stepped in flash code rewrites code in RAM the core has run before: the next run
// executes the new instructions, not a stale translation of the old ones.
TEST_F(SimTarget, SteppedStoreRewritesCodeTheCoreRanBefore)
{
    constexpr U32 STORE = 0x1000;
    Use("Cortex-M3");
    ASSERT_EQ(m_target.BeginDownload(), 0);
    Code(STORE, {0x6011, 0xE7FE}); // str r1, [r2]; b .
    ASSERT_EQ(m_target.EndDownload(), 0);
    Code(CODE, {0x2001, 0xBEAB}); // movs r0, #1; bkpt 0xAB
    ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_PC, CODE | 1), 0);
    RunToHalt();
    ASSERT_EQ(Reg(TARVO_CM_REG_PC), CODE + 2);
    ASSERT_EQ(Reg(0), 1u);

    ASSERT_EQ(m_target.WriteReg(1, 0xBEAB2002u), 0); // movs r0, #2; bkpt 0xAB
    ASSERT_EQ(m_target.WriteReg(2, CODE), 0);
    ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_PC, STORE | 1), 0);
    ASSERT_EQ(m_target.Step(), 0);
    ASSERT_EQ(Reg(TARVO_CM_REG_PC), STORE + 2);
    ASSERT_EQ(Word(CODE), 0xBEAB2002u);

    ASSERT_EQ(m_target.WriteReg(0, 0), 0);
    ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_PC, CODE | 1), 0);
    RunToHalt();
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), CODE + 2);
    EXPECT_EQ(Reg(0), 2u);
}

// A program stores a function into RAM, calls it, stores a new one over it and calls it again:
// the second call runs the new code, whether the storing code lies in flash or on the function's
// own page in RAM, with stores to RAM taking the engine's shortcut or not, to the same end. Each
// run uses pages of its own that neither code nor the debugger has touched before, so the first
// store to the function's page is the program's own.
TEST_F(SimTarget, ProgramRewritesCodeInRamAndRunsTheNewCode)
{
    constexpr U32 FLASH_WRITER = 0x1000;
    constexpr U32 PAGE = 0x400;         // the engine's smallest page
    constexpr U32 FIRST = 0x47702001u;  // movs r0, #1; bx lr
    constexpr U32 SECOND = 0x47702002u; // movs r0, #2; bx lr
    // str r1, [r2]; adds r4, r2, #1; blx r4; movs r5, r0; str r3, [r2]; blx r4; bkpt 0xAB
    const std::vector<U16> writer = {0x6011, 0x1C54, 0x47A0, 0x0005, 0x6013, 0x47A0, 0xBEAB};
    Use("Cortex-M3");
    ASSERT_EQ(m_target.BeginDownload(), 0);
    Code(FLASH_WRITER, writer);
    ASSERT_EQ(m_target.EndDownload(), 0);
    struct END
    {
        U32 r0, r5, pcOffset, function; // the PC from the writer's start
        U64 cycles;
        bool operator==(const END& o) const
        {
            return r0 == o.r0 && r5 == o.r5 && pcOffset == o.pcOffset && function == o.function &&
                   cycles == o.cycles;
        }
    };
    U32 freshPage = CODE;
    for (bool inRam : {false, true}) {
        std::vector<END> ends;
        for (bool shortcut : {true, false}) {
            SCOPED_TRACE(std::string(inRam ? "writer in RAM" : "writer in flash") +
                         (shortcut ? ", shortcut" : ", every store checked"));
            char sError[128] = {};
            ASSERT_EQ(m_target.ExecCommand(shortcut ? "Test.StoreShortcut 1" : "Test.StoreShortcut 0", sError,
                                           sizeof(sError)),
                      0)
                << sError;
            const U32 start = inRam ? freshPage : FLASH_WRITER;
            const U32 function = inRam ? freshPage + 0x40 : freshPage;
            freshPage += PAGE;
            if (inRam) Code(start, writer);
            const U32 regs[][2] = {{1, FIRST}, {2, function}, {3, SECOND}, {0, 0}, {5, 0}};
            for (const auto& r : regs)
                ASSERT_EQ(m_target.WriteReg(r[0], r[1]), 0);
            ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_PC, start | 1), 0);
            const U64 before = m_target.EmulatedCycles();
            RunToHalt();
            ends.push_back({Reg(0), Reg(5), Reg(TARVO_CM_REG_PC) - start, Word(function),
                            m_target.EmulatedCycles() - before});
            EXPECT_EQ(ends.back().r5, 1u);
            EXPECT_EQ(ends.back().r0, 2u);
            EXPECT_EQ(ends.back().pcOffset, 12u);
            EXPECT_EQ(ends.back().function, SECOND);
        }
        EXPECT_TRUE(ends[0] == ends[1]) << ends[0].cycles << " " << ends[1].cycles;
    }
}

// main's loop in cm4_o0_dw4.elf ends on `cmp r3, #2; ble 0x206` at 0x2AE, the counter at
// [r7]. The branch is stepped when the free-running core has already run it (or not), and
// after steps up to it.
TEST_F(SimTarget, SteppedLoopBranchMovesThePc)
{
    constexpr U32 BRANCH = 0x2B0, LOOP_HEAD = 0x206, AFTER_LOOP = 0x2B2;
    struct CASE
    {
        int pass;      // how often the core reaches the branch before the step
        bool stepToIt; // the last instructions before it stepped
        U32 expectPc;
    };
    const CASE aCase[] = {
        {1, false, LOOP_HEAD}, {2, false, LOOP_HEAD}, {3, false, LOOP_HEAD}, {4, false, AFTER_LOOP},
        {1, true, LOOP_HEAD},  {2, true, LOOP_HEAD},  {3, true, LOOP_HEAD},  {4, true, AFTER_LOOP},
    };
    Use("Cortex-M4");
    for (const CASE& c : aCase) {
        SCOPED_TRACE(testing::Message() << "pass " << c.pass << (c.stepToIt ? ", stepped to it" : ""));
        LoadFirmware("cm4_o0_dw4.elf");
        U32 stop = c.stepToIt ? BRANCH - 4 : BRANCH;
        U32 placed = 0;
        ASSERT_EQ(m_target.PlaceBreakpoint(stop, TARVO_BP_IMP_ANY | 2, true, &placed), 0);
        for (int i = 0; i < c.pass; i++) {
            RunToHalt();
            ASSERT_EQ(Reg(TARVO_CM_REG_PC), stop);
        }
        ASSERT_EQ(m_target.RemoveBreakpoint(stop, placed), 0);
        for (U32 pc = stop; pc != BRANCH; pc += 2) {
            ASSERT_EQ(m_target.Step(), 0);
            ASSERT_EQ(Reg(TARVO_CM_REG_PC), pc + 2);
        }
        ASSERT_EQ(m_target.Step(), 0);
        EXPECT_EQ(Reg(TARVO_CM_REG_PC), c.expectPc);
    }
}

// Runs long enough to leave a go's first slice, on the caller's thread, behind and go on on
// the worker. A request, a write to the system control space or a fault must stop them at an
// instruction boundary, keeping every instruction run before it.
class SimFreeRun : public SimFixture
{
protected:
    static constexpr U32 LOOPS = 50000;    // ~150,000 instructions
    static constexpr U32 PROGRAM = 0x1000; // in flash, where the engines keep code longest
    static constexpr U32 TAIL = PROGRAM + 6;
    static constexpr U32 HANDLER = PROGRAM + 0x100;
    static constexpr U32 MSP = RAM + 0xC000;

    static U16 Branch(U32 from, U32 to) { return U16(0xE000 | (((to - from - 4) >> 1) & 0x7FF)); }
    void Flash(U32 addr, const std::vector<U16>& aCode)
    {
        ASSERT_EQ(m_target.BeginDownload(), 0);
        Code(addr, aCode);
        ASSERT_EQ(m_target.EndDownload(), 0);
    }
    // r0 counts to r3 = LOOPS, then the tail runs; every exception halts on a BKPT.
    void Load(const std::vector<U16>& aTail)
    {
        Use("Cortex-M4");
        ASSERT_EQ(m_target.Reset(), 0);
        Flash(PROGRAM, {0x3001, 0x4298, 0xD1FC}); // loop: adds r0, #1; cmp r0, r3; bne loop
        Flash(TAIL, aTail);
        Flash(HANDLER, {0xBE00}); // bkpt #0
        SetWord(VECTORS, MSP);
        for (U32 exc = 2; exc < 16; exc++)
            SetWord(VECTORS + 4 * exc, HANDLER | 1);
        SetWord(SCB_VTOR, VECTORS);
        Start();
    }
    void Start()
    {
        for (U32 r : {0u, 1u, 2u, 6u})
            ASSERT_EQ(m_target.WriteReg(r, 0), 0);
        ASSERT_EQ(m_target.WriteReg(3, LOOPS), 0);
        ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_MSP, MSP), 0);
        ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_PC, PROGRAM), 0);
    }
    U32 Stacked(U32 index) { return Word(Reg(TARVO_CM_REG_SP) + 4 * index); }
};

// Halts and reads while the core runs a block with a store in its middle: every stop shows a
// whole state, registers, PC and memory after the same instructions.
TEST_F(SimFreeRun, HaltAndReadsWhileRunningLeaveNoBlockHalfRun)
{
    constexpr U32 COUNTER = RAM + 0x100;
    Use("Cortex-M4");
    Flash(PROGRAM,
          {0x3001, 0x6008, 0x3201, Branch(PROGRAM + 6, PROGRAM)}); // adds r0; str r0, [r1]; adds r2; b
    SetWord(COUNTER, 0);
    Start();
    ASSERT_EQ(m_target.WriteReg(1, COUNTER), 0);
    for (int i = 0; i < 60; i++) {
        ASSERT_EQ(m_target.Go(true), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(500)); // past the go's first slice
        if (i % 2) Word(COUNTER);                                    // a read pauses the core
        ASSERT_EQ(m_target.Halt(), 0);
        U32 pc = Reg(TARVO_CM_REG_PC), r0 = Reg(0), r2 = Reg(2), stored = Word(COUNTER);
        SCOPED_TRACE(testing::Message() << "stop " << i << " at 0x" << std::hex << pc);
        bool afterAdd = pc == PROGRAM + 2 || pc == PROGRAM + 4;
        ASSERT_EQ(r0, r2 + (afterAdd ? 1 : 0));
        ASSERT_EQ(stored, r0 - (pc == PROGRAM + 2 ? 1 : 0));
    }
}

// Go, a wait, Halt, again and again with nothing read in between: each halt keeps what the
// core ran, so the loop's counter soon passes ten times what the go's first slice (20,000
// instructions, 5,000 passes of the four-instruction loop) could give per cycle. The waits
// double until the worker has run long enough, however loaded the host; only the time limit
// depends on it.
TEST_F(SimFreeRun, GoHaltCyclesKeepEveryInstructionRun)
{
    constexpr U32 COUNTER = RAM + 0x100;
    constexpr U64 FIRST_SLICE_PASSES = 20000 / 4;
    Use("Cortex-M4");
    Flash(PROGRAM,
          {0x3001, 0x6008, 0x3201, Branch(PROGRAM + 6, PROGRAM)}); // adds r0; str r0, [r1]; adds r2; b
    SetWord(COUNTER, 0);
    Start();
    ASSERT_EQ(m_target.WriteReg(1, COUNTER), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto wait = std::chrono::microseconds(500);
    U64 cycles = 0;
    while (Word(COUNTER) <= 10 * FIRST_SLICE_PASSES * cycles) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline)
            << cycles << " cycles ran only " << Word(COUNTER) << " passes";
        ASSERT_EQ(m_target.Go(true), 0);
        std::this_thread::sleep_for(wait);
        ASSERT_EQ(m_target.Halt(), 0);
        cycles++;
        wait *= 2;
    }
    // The halts landed between two instructions.
    EXPECT_EQ(Word(COUNTER), Reg(0) - (Reg(TARVO_CM_REG_PC) == PROGRAM + 2 ? 1 : 0));
}

// A breakpoint set inside a block the engine translated before stops there.
TEST_F(SimFreeRun, BreakpointInsideABlockTranslatedBefore)
{
    Load({0x3201, 0x3601, 0xBE00}); // adds r2, #1; adds r6, #1; bkpt #0
    RunToHalt();
    ASSERT_EQ(Reg(TARVO_CM_REG_PC), TAIL + 4);
    ASSERT_EQ(Reg(6), 1u);
    U32 placed = 0;
    ASSERT_EQ(m_target.PlaceBreakpoint(TAIL + 2, TARVO_BP_IMP_ANY | 2, true, &placed), 0);
    Start();
    RunToHalt();
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), TAIL + 2);
    EXPECT_EQ(Reg(0), LOOPS);
    EXPECT_EQ(Reg(2), 1u);
    EXPECT_EQ(Reg(6), 0u);
}

// A store that pends PendSV in the middle of a block: the instructions before it run once,
// the block ends, then the handler runs.
TEST_F(SimFreeRun, SystemControlWriteInsideABlock)
{
    Load({0x3201, 0x602C, 0x3601, 0xE7FE});       // adds r2, #1; str r4, [r5]; adds r6, #1; b .
    ASSERT_EQ(m_target.WriteReg(4, 1u << 28), 0); // ICSR.PENDSVSET
    ASSERT_EQ(m_target.WriteReg(5, 0xE000ED04u), 0);
    RunToHalt();
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), HANDLER);
    EXPECT_EQ(Reg(TARVO_CM_REG_IPSR), 14u);
    EXPECT_EQ(Reg(2), 1u) << "the instruction before the store ran once";
    EXPECT_EQ(Reg(6), 1u);
    EXPECT_EQ(Stacked(6), TAIL + 6);
}

// SysTick started by the program during such a run: its first tick comes at the same
// instruction as in a run counted from the start (a bounded one).
TEST_F(SimFreeRun, SysTickStartedDuringTheRunTicksOnTime)
{
    Load({0x602C, 0x3101, 0xE7FD}); // str r4, [r5]; count: adds r1, #1; b count
    std::vector<U32> aRun[2];
    for (int bounded = 0; bounded < 2; bounded++) {
        ASSERT_EQ(m_target.Reset(), 0);
        SetWord(SCB_VTOR, VECTORS);
        SetWord(SYST_RVR, 999);
        SetWord(SYST_CVR, 0);
        Start();
        ASSERT_EQ(m_target.WriteReg(4, 7), 0); // ENABLE | TICKINT | CLKSOURCE
        ASSERT_EQ(m_target.WriteReg(5, SYST_CSR), 0);
        RunToHalt(bounded ? 1ull << 40 : 0);
        aRun[bounded] = {Reg(TARVO_CM_REG_PC), Reg(TARVO_CM_REG_IPSR), Reg(1), Stacked(6)};
    }
    EXPECT_EQ(aRun[0], aRun[1]);
    EXPECT_EQ(aRun[0][0], HANDLER);
    EXPECT_EQ(aRun[0][1], 15u);
}

// A store that faults after many passes: the fault is precise, the loop ran each pass once.
TEST_F(SimFreeRun, BusFaultAfterALongRun)
{
    constexpr U32 RAM_END = 0x20040000u;
    Load({0x3601, 0x6011, 0x3204, 0xE7FB}); // tail: adds r6, #1; str r1, [r2]; adds r2, #4; b tail
    SetWord(0xE000ED24u, 1u << 17);         // SHCSR.BUSFAULTENA
    ASSERT_EQ(m_target.WriteReg(2, RAM_END - 4 * 1000), 0);
    RunToHalt();
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), HANDLER);
    EXPECT_EQ(Reg(TARVO_CM_REG_IPSR), 5u);
    EXPECT_EQ(Word(0xE000ED38u), RAM_END); // BFAR
    EXPECT_EQ(Stacked(6), TAIL + 2) << "the store is the return address";
    EXPECT_EQ(Stacked(0), LOOPS);
    EXPECT_EQ(Reg(6), 1001u);
}

// A floating-point instruction on a core without the unit, met after a long run, in flash
// and in RAM: NOCP, with the instruction as the return address.
TEST_F(SimFreeRun, FloatingPointWithoutTheUnitFaults)
{
    const std::vector<U16> aVfp = {0xEE00, 0x0A10, 0xBE00}; // vmov s0, r0; bkpt #0
    for (bool inRam : {false, true}) {
        SCOPED_TRACE(inRam ? "in RAM" : "in flash");
        Load(inRam ? std::vector<U16>{0x4738} : aVfp); // bx r7, or the instruction itself
        if (inRam) Code(CODE, aVfp);
        ASSERT_EQ(m_target.WriteReg(7, CODE | 1), 0);
        RunToHalt();
        EXPECT_EQ(Reg(TARVO_CM_REG_PC), HANDLER);
        EXPECT_EQ(Reg(TARVO_CM_REG_IPSR), 3u);
        EXPECT_EQ(Word(SCB_CFSR) & SIM_CFSR_NOCP, SIM_CFSR_NOCP);
        EXPECT_EQ(Stacked(6), inRam ? CODE : TAIL);
        EXPECT_EQ(Stacked(0), LOOPS);
    }
}

} // namespace
