// Runs of the simulated core compared stop by stop: a fixture program runs once as a debugger
// drives it (goes that run on the worker, halts and reads from this thread while the core
// runs, breakpoints) and once with every go bounded, which counts and looks at every block.
// Each stop of the first run must show the registers and RAM of the second stopped after the
// same number of instructions, where the program's own progress counter and the PC agree, and
// both runs must reach the program's end with the same output.
#include "DemoFirmware.h"
#include "probe/DeviceDatabase.h"
#include "probe/TarvoRegs.h"
#include "probe/sim/SimTarget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace simrun {

constexpr U32 RAM = 0x20000000;
constexpr U32 RAM_SIZE = 256 * 1024; // the generic Cortex-M4's
constexpr U64 NO_LIMIT = 1ull << 40;
constexpr int STOPS = 30;

enum class EStop
{
    Halt,             // go, a short wait, halt
    ReadWhileRunning, // go, reads while the core runs, halt
    Breakpoint        // go to a breakpoint at the start of a pass
};

struct STATE
{
    U64 cycles = 0;
    std::vector<U32> aRegs; // every core register; ~0 where it does not read
    std::vector<U8> ram;
};

// One simulated core running a fixture program, serving its semihosting writes.
class CRun
{
public:
    explicit CRun(const CDemoFirmware& program)
    {
        EXPECT_EQ(m_target.SelectDevice(*CDeviceDatabase::Get(CDeviceDatabase::FindIndex("Cortex-M4"))), 0);
        EXPECT_EQ(m_target.Connect(), 0);
        EXPECT_EQ(m_target.BeginDownload(), 0);
        for (const CDemoFirmware::SEGMENT& s : program.Segments())
            EXPECT_EQ(m_target.WriteMemory(s.addr, U32(s.data.size()), s.data.data(), 0), s.data.size());
        EXPECT_EQ(m_target.EndDownload(), 0);
        EXPECT_EQ(m_target.Reset(), 0);
    }
    CSimTarget& Target() { return m_target; }
    const std::string& Output() const { return m_output; }
    bool WaitHalted()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_target.IsHalted() != 1) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    U32 Reg(U32 index)
    {
        U32 v = ~0u;
        m_target.ReadReg(index, &v);
        return v;
    }
    U32 Word(U32 addr)
    {
        U32 v = 0;
        EXPECT_EQ(m_target.ReadMemory(addr, 4, reinterpret_cast<U8*>(&v), 4), 4u);
        return v;
    }
    U16 Halfword(U32 addr)
    {
        U16 v = 0;
        EXPECT_EQ(m_target.ReadMemory(addr, 2, reinterpret_cast<U8*>(&v), 2), 2u);
        return v;
    }
    STATE State()
    {
        STATE s;
        s.cycles = m_target.EmulatedCycles();
        for (U32 i = 0; i < TARVO_CM_NUM_REGS; i++)
            s.aRegs.push_back(Reg(i));
        s.ram.resize(RAM_SIZE);
        EXPECT_EQ(m_target.ReadMemory(RAM, RAM_SIZE, s.ram.data(), 0), RAM_SIZE);
        return s;
    }
    // Halted on a semihosting trap: SYS_WRITE0's text joins the output and the PC moves past
    // the trap, as a debugger serves it.
    bool ServeTrap()
    {
        const U32 pc = Reg(TARVO_CM_REG_PC);
        if (Halfword(pc) != 0xBEAB) return false;
        if (Reg(0) == 0x04) {
            for (U32 addr = Reg(1);; addr++) {
                U8 c = 0;
                EXPECT_EQ(m_target.ReadMemory(addr, 1, &c, 0), 1u);
                if (c == 0 || m_output.size() > 100000) break;
                m_output += char(c);
            }
        }
        EXPECT_EQ(m_target.WriteReg(TARVO_CM_REG_PC, pc + 2), 0);
        return true;
    }
    // Runs on (counted, bounded) until `cycles` instructions have run since the target was
    // created, serving the traps on the way.
    void RunCountedTo(U64 cycles)
    {
        for (;;) {
            U64 now = m_target.EmulatedCycles();
            ASSERT_LE(now, cycles);
            if (now == cycles) return;
            ASSERT_EQ(m_target.GoFor(cycles - now), 0);
            ASSERT_TRUE(WaitHalted());
            if (m_target.EmulatedCycles() < cycles) {
                ASSERT_TRUE(ServeTrap()) << "a stop before its time";
            }
        }
    }
    // Takes the interrupt that is due without running an instruction: a halt can land just
    // after an exception entry, on the handler's first instruction.
    void TakeDueInterrupt()
    {
        char sError[256] = "";
        ASSERT_EQ(m_target.ExecCommand("Test.StepTakesInterrupts 1", sError, sizeof(sError)), 0) << sError;
        U64 cycles = m_target.EmulatedCycles();
        ASSERT_EQ(m_target.Step(), 0);
        EXPECT_EQ(m_target.EmulatedCycles(), cycles) << "the step ran an instruction";
        ASSERT_EQ(m_target.ExecCommand("Test.StepTakesInterrupts 0", sError, sizeof(sError)), 0) << sError;
    }
    // Runs to the program's end, serving the traps; every go bounded (counted) or not.
    void RunToEnd(U32 done, bool counted)
    {
        for (int i = 0; i < 100000; i++) {
            ASSERT_EQ(counted ? m_target.GoFor(NO_LIMIT) : m_target.Go(true), 0);
            ASSERT_TRUE(WaitHalted());
            if (Reg(TARVO_CM_REG_PC) == done) return;
            ASSERT_TRUE(ServeTrap()) << "halted at 0x" << std::hex << Reg(TARVO_CM_REG_PC);
        }
        FAIL() << "the program does not end";
    }

private:
    CSimTarget m_target{1};
    std::string m_output;
};

// The first RAM address where two images differ, for a readable failure.
std::string FirstDifference(const std::vector<U8>& a, const std::vector<U8>& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); i++)
        if (a[i] != b[i])
            return testing::PrintToString(testing::Message()
                                          << "RAM differs first at 0x" << std::hex << RAM + i);
    return a.size() == b.size() ? std::string() : "RAM sizes differ";
}

void ExpectSameState(const STATE& shipped, const STATE& counted, U32 progressAddr)
{
    EXPECT_EQ(shipped.cycles, counted.cycles);
    EXPECT_EQ(shipped.aRegs[TARVO_CM_REG_PC], counted.aRegs[TARVO_CM_REG_PC]);
    U32 progress[2] = {};
    memcpy(&progress[0], &shipped.ram[progressAddr - RAM], 4);
    memcpy(&progress[1], &counted.ram[progressAddr - RAM], 4);
    EXPECT_EQ(progress[0], progress[1]) << "the progress counter";
    for (U32 i = 0; i < TARVO_CM_NUM_REGS; i++)
        EXPECT_EQ(shipped.aRegs[i], counted.aRegs[i]) << "register " << g_aTarvoCmRegs[i].sName;
    EXPECT_EQ(FirstDifference(shipped.ram, counted.ram), "");
}

struct PROGRAM_CASE
{
    const char* sFile;
    bool prints;
};

} // namespace simrun

using simrun::PROGRAM_CASE;

class SimRunsAlike : public ::testing::TestWithParam<PROGRAM_CASE>
{
};

TEST_P(SimRunsAlike, EveryStopShowsTheCountedRunsState)
{
    using namespace simrun;
    CDemoFirmware program;
    ASSERT_TRUE(program.Load(GetParam().sFile));
    const U32 progressAddr = program.Symbol("g_progress");
    const U32 done = program.Symbol("Done") & ~1u;
    const U32 pass = program.Symbol("Pass") & ~1u;
    ASSERT_NE(progressAddr, 0u);
    ASSERT_NE(done, 0u);
    ASSERT_NE(pass, 0u);

    // The program as a debugger runs it.
    CRun shipped(program);
    std::vector<STATE> aStops;
    std::vector<EStop> aKinds;
    for (int i = 0; i < STOPS; i++) {
        EStop kind = EStop(i % 3);
        U32 placed = 0;
        if (kind == EStop::Breakpoint) {
            ASSERT_EQ(shipped.Target().PlaceBreakpoint(pass, TARVO_BP_IMP_ANY | 2, true, &placed), 0);
        }
        ASSERT_EQ(shipped.Target().Go(true), 0);
        if (kind == EStop::Breakpoint) {
            ASSERT_TRUE(shipped.WaitHalted());
            ASSERT_EQ(shipped.Target().RemoveBreakpoint(pass, placed), 0);
        } else {
            // The wait decides only where the stop lands.
            std::this_thread::sleep_for(std::chrono::microseconds(300 * (i % 7 + 1)));
            if (kind == EStop::ReadWhileRunning)
                for (int r = 0; r < 3; r++) {
                    shipped.Word(progressAddr);
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            ASSERT_EQ(shipped.Target().Halt(), 0);
        }
        aStops.push_back(shipped.State());
        aKinds.push_back(kind);
        shipped.ServeTrap();
        if (shipped.Reg(TARVO_CM_REG_PC) == done) break;
    }
    shipped.RunToEnd(done, false);
    if (HasFatalFailure()) return;
    const STATE shippedEnd = shipped.State();

    // The same program with every go counted, stopped after the same instructions.
    CRun counted(program);
    for (size_t i = 0; i < aStops.size(); i++) {
        SCOPED_TRACE(testing::Message() << "stop " << i << " (" << int(aKinds[i]) << ") after "
                                        << aStops[i].cycles << " cycles");
        counted.RunCountedTo(aStops[i].cycles);
        if (HasFatalFailure()) return;
        if (counted.Reg(TARVO_CM_REG_IPSR) != aStops[i].aRegs[TARVO_CM_REG_IPSR]) counted.TakeDueInterrupt();
        if (HasFatalFailure()) return;
        ExpectSameState(aStops[i], counted.State(), progressAddr);
        if (HasFailure()) return;
        counted.ServeTrap();
    }
    counted.RunToEnd(done, true);
    if (HasFatalFailure()) return;
    SCOPED_TRACE("at the end");
    ExpectSameState(shippedEnd, counted.State(), progressAddr);
    EXPECT_EQ(shipped.Output(), counted.Output());
    if (GetParam().prints) {
        EXPECT_NE(shipped.Output().find("pass 0 state"), std::string::npos) << shipped.Output();
        EXPECT_NE(shipped.Output().find("done 3000 "), std::string::npos) << shipped.Output();
    }
    // The stops fell in the program's run, not all at its start or end.
    U32 first = 0, last = 0;
    memcpy(&first, &aStops.front().ram[progressAddr - RAM], 4);
    memcpy(&last, &aStops.back().ram[progressAddr - RAM], 4);
    EXPECT_LT(first, last);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SimRunsAlike,
    ::testing::Values(PROGRAM_CASE{"progress_cm4.elf", false}, PROGRAM_CASE{"progress_tick_cm4.elf", false},
                      PROGRAM_CASE{"progress_sh_cm4.elf", true}),
    [](const testing::TestParamInfo<PROGRAM_CASE>& info) {
        return std::string(info.param.sFile).substr(0, std::string(info.param.sFile).find('.'));
    });
