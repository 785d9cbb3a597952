// The simulated core where compiled firmware meets it often: IT blocks under single steps,
// breakpoints and a fast SysTick; the floating-point unit behind CPACR; the fault address
// of a precise BusFault. The fixture is itblocks_cm4.elf (tests/firmware/src/itblocks.S).
#include "GdbTestServer.h"
#include "SimFixture.h"
#include "SystemRegs.h"
#include "probe/TarvoApi.h"
#include "probe/TarvoRegs.h"

#include <vector>

namespace {

constexpr U32 ITERATIONS = 64;
constexpr U32 SCB_SHCSR = 0xE000ED24u;
constexpr U32 SCB_BFAR = 0xE000ED38u;
constexpr U32 SHCSR_BUSFAULTENA = 1u << 17;
constexpr U32 SHCSR_USGFAULTENA = 1u << 18;

// Offsets from ItLoop of every instruction of one pass, in order: a step stops at each,
// those whose IT condition fails included (from arm-none-eabi-objdump -d).
const U32 s_aLoopPass[] = {0x00, 0x04, 0x06, 0x08, 0x0A, 0x0C, 0x0E, 0x10, 0x12, 0x14, 0x16,
                           0x18, 0x1A, 0x1E, 0x20, 0x24, 0x28, 0x2A, 0x2C, 0x2E, 0x30, 0x32,
                           0x34, 0x38, 0x3A, 0x3C, 0x3E, 0x40, 0x42, 0x46, 0x48, 0x4A, 0x4C};
constexpr U32 DONE_OFFSET = 0x50;

// The loop's checksum, written out in C.
U32 ReferenceChecksum()
{
    U32 r4 = 0;
    for (U32 r5 = 0; r5 < ITERATIONS; r5++) {
        U32 r0 = r5 & 3;
        if (r0 == 1) r4 += 1;
        r4 += r0 > 1 ? 2 : 3;
        if (r0 >= 2) {
            r4 += 5;
            r4 ^= r5;
        } else {
            r4 -= 1;
        }
        if (r5 & 1) {
            r4 = (r4 + 0x100) << 1;
        } else {
            r4 = (r4 + 0x200) >> 1;
        }
        if (r0 < 3) r4 = (r4 + 2 * r0) ^ 0x55;
        if (r0 != 0) {
            r4 += 4;
            r4 = (r4 >> 3) | (r4 << 29);
        }
    }
    return r4;
}

class SimCore : public SimFixture
{
protected:
    void Load(const char* sDevice = "Cortex-M4F", U32 sysTickReload = 0)
    {
        Use(sDevice);
        LoadFirmware("itblocks_cm4.elf");
        ASSERT_EQ(m_target.WriteReg(0, sysTickReload), 0);
        m_loop = m_fw.Symbol("ItLoop");
    }
    // r0-r6, xPSR: what an instruction of the loop can change.
    std::vector<U32> State()
    {
        std::vector<U32> a;
        for (U32 r = 0; r <= 6; r++)
            a.push_back(Reg(r));
        a.push_back(Reg(TARVO_CM_REG_XPSR));
        return a;
    }
    void StepTo(U32 addr)
    {
        for (int i = 0; i < 200 && Reg(TARVO_CM_REG_PC) != addr; i++)
            ASSERT_EQ(m_target.Step(), 0);
        ASSERT_EQ(Reg(TARVO_CM_REG_PC), addr);
    }

    U32 m_loop = 0;
};

// Four passes cover every condition of every block both ways; the state at each stop is
// the reference for the breakpoint test below.
TEST_F(SimCore, StepStopsAtEveryInstructionOfAnItBlock)
{
    Load();
    StepTo(m_loop);
    for (U32 pass = 0; pass < 4; pass++) {
        for (U32 offset : s_aLoopPass) {
            ASSERT_EQ(Reg(TARVO_CM_REG_PC), m_loop + offset) << "pass " << pass;
            ASSERT_EQ(m_target.Step(), 0);
        }
    }
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), m_loop) << "the taken branch at the end of a block";
    EXPECT_EQ(Reg(5), 4u);
}

// A breakpoint on each instruction of the first pass halts before it: the registers are
// those a single step saw there, so the instruction has not run, condition true or false.
TEST_F(SimCore, BreakpointInsideAnItBlockHaltsBeforeItsInstruction)
{
    Load();
    StepTo(m_loop);
    std::vector<std::vector<U32>> aExpected;
    for (U32 offset : s_aLoopPass) {
        ASSERT_EQ(Reg(TARVO_CM_REG_PC), m_loop + offset);
        aExpected.push_back(State());
        ASSERT_EQ(m_target.Step(), 0);
    }
    for (size_t i = 0; i < std::size(s_aLoopPass); i++) {
        U32 addr = m_loop + s_aLoopPass[i];
        ASSERT_EQ(m_target.Reset(), 0);
        ASSERT_EQ(m_target.WriteReg(0, 0), 0);
        U32 placed = 0;
        ASSERT_EQ(m_target.PlaceBreakpoint(addr, TARVO_BP_IMP_ANY | 2, true, &placed), 0);
        RunToHalt();
        EXPECT_EQ(Reg(TARVO_CM_REG_PC), addr);
        EXPECT_EQ(State(), aExpected[i]) << "breakpoint at ItLoop+0x" << std::hex << s_aLoopPass[i];
        // Going on from it runs the instruction and halts there again on the next pass.
        RunToHalt();
        EXPECT_EQ(Reg(TARVO_CM_REG_PC), addr);
        EXPECT_EQ(Reg(5), aExpected[i][5] + 1);
        ASSERT_EQ(m_target.RemoveBreakpoint(addr, placed), 0);
    }
}

// SysTick every few cycles lands inside the blocks over and over: the handler runs each
// time, the IT state goes on the stack and comes back, and the checksum is right.
TEST_F(SimCore, FastSysTickInsideItBlocksKeepsTheProgramRight)
{
    const U32 aReload[] = {0, 11, 18, 29}; // the handler's 8 instructions must fit
    for (U32 reload : aReload) {
        Load("Cortex-M4F", reload);
        RunToHalt();
        EXPECT_EQ(Reg(TARVO_CM_REG_PC), m_loop + DONE_OFFSET) << "reload " << reload;
        EXPECT_EQ(Reg(5), ITERATIONS) << "reload " << reload;
        EXPECT_EQ(Reg(4), ReferenceChecksum()) << "reload " << reload;
        U32 ticks = Word(m_fw.Symbol("g_ticks"));
        if (reload == 0)
            EXPECT_EQ(ticks, 0u);
        else
            EXPECT_GT(ticks, 20u) << "reload " << reload;
    }
}

// Stepping from a stop inside a block with an exception pending: the exception is taken
// there and its return resumes the block with the rest of its conditions.
TEST_F(SimCore, ExceptionReturnResumesTheItBlock)
{
    Load();
    StepTo(m_loop + 0x0E); // eorge, the last of the itet block
    U32 xpsr = Reg(TARVO_CM_REG_XPSR);
    ASSERT_NE(xpsr & 0x0600FC00u, 0u) << "inside the block";
    const U32 ICSR = 0xE000ED04u;
    SetWord(ICSR, 1u << 26); // pend SysTick
    RunToHalt(1);
    EXPECT_EQ(Reg(TARVO_CM_REG_IPSR), 15u);
    U32 sp = Reg(TARVO_CM_REG_SP);
    EXPECT_EQ(Word(sp + 24), m_loop + 0x0E) << "return address";
    EXPECT_EQ(Word(sp + 28) & 0x0600FC00u, xpsr & 0x0600FC00u) << "the IT state on the stack";
    StepTo(m_loop + 0x12);
    EXPECT_EQ(Reg(TARVO_CM_REG_XPSR) & 0x0600FC00u, 0u);
    EXPECT_EQ(Word(m_fw.Symbol("g_ticks")), 1u);
}

// CPACR decides whether a floating-point instruction runs; without access it raises a
// UsageFault NOCP, escalated to HardFault when UsageFault is off. A core without an FPU
// faults whatever CPACR says.
TEST_F(SimCore, FloatingPointWithoutAccessRaisesNocp)
{
    struct CASE
    {
        const char* sDevice;
        U32 cpacr;
        U32 shcsr;
        bool faults;
        U32 ipsr; // of the handler
    };
    const CASE aCase[] = {
        {"Cortex-M4F", 0, 0, true, 3},
        {"Cortex-M4F", 0, SHCSR_USGFAULTENA, true, 6},
        {"Cortex-M4F", 0x5u << 20, 0, false, 0}, // privileged access is enough here
        {"Cortex-M4F", 0xFu << 20, 0, false, 0},
        {"Cortex-M4F", 0x3u << 20, 0, true, 3}, // CP10 alone is not enough
        {"Cortex-M4", 0xFu << 20, SHCSR_USGFAULTENA, true, 6},
    };
    for (const CASE& c : aCase) {
        SCOPED_TRACE(testing::Message() << c.sDevice << " CPACR 0x" << std::hex << c.cpacr);
        Load(c.sDevice);
        SetWord(SCB_CPACR, c.cpacr);
        SetWord(SCB_SHCSR, c.shcsr);
        U32 vfp = m_fw.Symbol("VfpStart");
        ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_PC, vfp), 0);
        RunToHalt();
        if (!c.faults) {
            EXPECT_EQ(Reg(TARVO_CM_REG_PC), vfp + 8);
            EXPECT_EQ(Reg(TARVO_CM_REG_IPSR), 0u);
            continue;
        }
        EXPECT_EQ(Reg(TARVO_CM_REG_PC), m_fw.Symbol("Fault_Handler"));
        EXPECT_EQ(Reg(TARVO_CM_REG_IPSR), c.ipsr);
        EXPECT_EQ(Word(SCB_CFSR) & SIM_CFSR_NOCP, SIM_CFSR_NOCP);
        EXPECT_EQ(Word(SCB_HFSR) & SIM_HFSR_FORCED, c.ipsr == 3 ? U32(SIM_HFSR_FORCED) : 0u);
        EXPECT_EQ(Word(Reg(TARVO_CM_REG_SP) + 24), vfp) << "the faulting instruction is the return address";
    }
}

// Floating-point code the core ran while the program's own CPACR write granted access
// faults once the debugger takes the access away (libm_o2_cm4f.elf opens CPACR in main,
// then calls sinf in a loop: the code after the call starts with a VMOV).
TEST_F(SimCore, FloatingPointCodeRunBeforeFaultsOnceCpacrCloses)
{
    Use("Cortex-M4F");
    LoadFirmware("libm_o2_cm4f.elf");
    U32 sinf = m_fw.Symbol("sinf"), handler = m_fw.Symbol("Default_Handler");
    U32 placed = 0;
    for (U32 addr : {sinf, handler})
        ASSERT_EQ(m_target.PlaceBreakpoint(addr, TARVO_BP_IMP_ANY | 2, true, &placed), 0);
    for (int call = 0; call < 2; call++) {
        RunToHalt();
        ASSERT_EQ(Reg(TARVO_CM_REG_PC), sinf);
    }
    ASSERT_EQ(Word(SCB_CPACR) & (0xFu << 20), 0xFu << 20);
    U32 back = Reg(TARVO_CM_REG_LR) & ~1u; // ran after the first call
    ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_PC, back), 0);
    SetWord(SCB_CPACR, 0);
    RunToHalt();
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), handler);
    EXPECT_EQ(Reg(TARVO_CM_REG_IPSR), 3u);
    EXPECT_EQ(Word(SCB_CFSR) & SIM_CFSR_NOCP, SIM_CFSR_NOCP);
    EXPECT_EQ(Word(Reg(TARVO_CM_REG_SP) + 24), back) << "the VMOV is the return address";
}

// Stepping onto the instruction faults the same way.
TEST_F(SimCore, StepOntoFloatingPointWithoutAccessFaults)
{
    Load();
    ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_PC, m_fw.Symbol("VfpStart")), 0);
    ASSERT_EQ(m_target.Step(), 0);
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), m_fw.Symbol("Fault_Handler"));
    EXPECT_EQ(Word(SCB_CFSR) & SIM_CFSR_NOCP, SIM_CFSR_NOCP);
}

TEST_F(SimCore, PreciseBusFaultRecordsTheAddress)
{
    for (U32 shcsr : {0u, SHCSR_BUSFAULTENA}) {
        Load();
        SetWord(SCB_SHCSR, shcsr);
        U32 store = m_fw.Symbol("StoreUnmapped");
        ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_PC, store), 0);
        RunToHalt();
        EXPECT_EQ(Reg(TARVO_CM_REG_PC), m_fw.Symbol("Fault_Handler"));
        EXPECT_EQ(Reg(TARVO_CM_REG_IPSR), shcsr ? 5u : 3u);
        const U32 precise = SIM_CFSR_PRECISERR | SIM_CFSR_BFARVALID;
        EXPECT_EQ(Word(SCB_CFSR) & precise, precise);
        EXPECT_EQ(Word(SCB_BFAR), 0x30000010u);
        EXPECT_EQ(Word(Reg(TARVO_CM_REG_SP) + 24), store + 2) << "the store is the return address";
    }
}

// A loop whose store walks off the end of RAM: the store faults on a pass through code
// the engine has chained from the block before, where it keeps no PC of its own.
TEST_F(SimCore, BusFaultInAChainedBlockReturnsToTheStore)
{
    Load("Cortex-M4");
    SetWord(SCB_SHCSR, SHCSR_BUSFAULTENA);
    const U32 code = 0x20001000u, ramEnd = 0x20040000u;
    Code(code, {
                   0x3001, // loop: adds r0, #1
                   0xE000, //       b store
                   0xBF00, //       nop
                   0x6011, // store: str r1, [r2]
                   0x3240, //       adds r2, #0x40
                   0xE7F9, //       b loop
               });
    ASSERT_EQ(m_target.WriteReg(2, ramEnd - 4 * 0x40), 0);
    ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_SP, 0x20030000u), 0);
    ASSERT_EQ(m_target.WriteReg(TARVO_CM_REG_PC, code), 0);
    RunToHalt();
    EXPECT_EQ(Reg(TARVO_CM_REG_PC), m_fw.Symbol("Fault_Handler"));
    EXPECT_EQ(Reg(TARVO_CM_REG_IPSR), 5u);
    EXPECT_EQ(Word(SCB_BFAR), ramEnd);
    EXPECT_EQ(Word(Reg(TARVO_CM_REG_SP) + 24), code + 6) << "the store is the return address";
    EXPECT_EQ(Word(Reg(TARVO_CM_REG_SP) + 0), 5u) << "r0: the loop's five passes";
}

// QEMU, stepped over the GDB backend with instruction-counted time, stops at the same
// places through the same blocks (SysTick off).
TEST_F(SimCore, StepSequenceMatchesQemuOverGdb)
{
    Load();
    StepTo(m_loop);
    std::vector<U32> aSim;
    for (int i = 0; i < 4 * int(std::size(s_aLoopPass)); i++) {
        aSim.push_back(Reg(TARVO_CM_REG_PC));
        aSim.push_back(Reg(4));
        ASSERT_EQ(m_target.Step(), 0);
    }

    std::string why;
    std::unique_ptr<CGdbTestServer> pServer = StartQemu(&why, "itblocks_cm4.elf");
    if (!pServer) GTEST_SKIP() << "no comparison with QEMU: " << why;
    ASSERT_TRUE(SelectAndOpenGdb(pServer->Port(), &why)) << why;
    char sError[513] = "";
    ASSERT_EQ(TARVOARM_ExecCommand("device = Cortex-M3", sError, sizeof(sError)), 0) << sError;
    ASSERT_EQ(TARVOARM_Connect(), 0);
    ASSERT_EQ(TARVOARM_Halt(), 0);
    ASSERT_EQ(TARVOARM_Reset(), 0);
    ASSERT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_R0, 0), 0);
    std::vector<U32> aQemu;
    for (int i = 0; i < 200 && TARVOARM_ReadReg(TARVO_CM_REG_PC) != m_loop; i++)
        ASSERT_EQ(TARVOARM_Step(), 0);
    for (size_t i = 0; i < aSim.size() / 2; i++) {
        aQemu.push_back(TARVOARM_ReadReg(TARVO_CM_REG_PC));
        aQemu.push_back(TARVOARM_ReadReg(TARVO_CM_REG_R0 + 4));
        ASSERT_EQ(TARVOARM_Step(), 0);
    }
    TARVOARM_Close();
    EXPECT_EQ(aSim, aQemu);
}

} // namespace
