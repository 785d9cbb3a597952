#include "TargetTestSupport.h"
#include "elf/ElfWrap.h"

extern const CDevice::PROGRAM_QUERIES g_elfWrapProgramQueries;

namespace {

// ---- Register index mapping ------------------------------------------------------------------------

struct MapCase
{
    int family;
    I64 reg;
    int mode;
    int index;
};

TEST(RegIndexMapping, Table)
{
    std::vector<MapCase> cases;
    for (int family : {DF_CORTEX_M0, DF_CORTEX_M1, DF_CORTEX_M3, DF_CORTEX_M4}) {
        for (int mode : {0, int(MODE_USR), int(MODE_SVC), int(MODE_FIQ), 169}) {
            for (I64 reg = 0; reg <= 82; ++reg) {
                cases.push_back({family, reg, mode, int(reg)});
            }
        }
    }
    const int modes[] = {MODE_USR, MODE_FIQ, MODE_IRQ, MODE_SVC, MODE_ABT, MODE_UND, MODE_SYS, 0};
    // Banked R13, R14 and SPSR per mode; 8 to 12 are banked in FIQ only.
    const int r13[] = {15, 23, 32, 26, 29, 35, 15, -1};
    const int r14[] = {16, 24, 33, 27, 30, 36, 16, -1};
    const int r8to12Fiq[] = {18, 19, 20, 21, 22};
    const int r8to12[] = {10, 11, 12, 13, 14};
    const int spsr[] = {-1, 17, 31, 25, 28, 34, -1, -1};
    for (int family : {DF_ARM7, DF_CORTEX_A8, DF_ARM9, DF_ARM10, DF_ARM11, DF_CORTEX_R4, DF_CORTEX_A5}) {
        for (int m = 0; m < 8; ++m) {
            const int mode = modes[m];
            for (I64 reg = 0; reg <= 7; ++reg) {
                cases.push_back({family, reg, mode, int(reg)});
            }
            for (int i = 0; i < 5; ++i) {
                cases.push_back({family, 8 + i, mode, mode == MODE_FIQ ? r8to12Fiq[i] : r8to12[i]});
            }
            cases.push_back({family, 13, mode, r13[m]});
            cases.push_back({family, 14, mode, r14[m]});
            cases.push_back({family, 15, mode, 9});
            cases.push_back({family, 16, mode, 8});
            cases.push_back({family, 17, mode, spsr[m]});
            for (I64 reg = 18; reg <= 82; ++reg) {
                cases.push_back({family, reg, mode, -1});
            }
        }
    }
    for (int family : {0, 2, 13, 16}) {
        for (I64 reg : {0, 13, 15, 16, 82}) {
            cases.push_back({family, reg, MODE_USR, -1});
        }
    }
    // Outside the numbering: negative is none, above 82 unchanged, whatever the core.
    for (int family : {DF_NONE, DF_CORTEX_M3, DF_ARM7}) {
        cases.push_back({family, -1, MODE_USR, -1});
        cases.push_back({family, 83, MODE_USR, 83});
        cases.push_back({family, 1000, MODE_SVC, 1000});
    }
    for (const MapCase& c : cases) {
        EXPECT_EQ(CDevice::ComputeRegIndex(c.family, c.reg, c.mode), c.index)
            << "family " << c.family << " reg " << c.reg << " mode " << c.mode;
    }
}

class RegIndexCache : public DeviceTest
{
protected:
    void TearDown() override
    {
        CDeviceTestAccess::SetDeviceIndex(-1);
        CDeviceTestAccess::SetDeviceFamily(DF_NONE);
        CDeviceTestAccess::SetCPUMode(MODE_UND);
        DeviceTest::TearDown();
    }
    void Select(int index, int family, int mode)
    {
        CDeviceTestAccess::SetDeviceIndex(index);
        CDeviceTestAccess::SetDeviceFamily(family);
        CDeviceTestAccess::SetCPUMode(mode);
    }
};

TEST_F(RegIndexCache, FollowsTheSelectedDeviceAndTheCurrentMode)
{
    Select(3, DF_CORTEX_M3, MODE_SVC);
    EXPECT_EQ(device->MapRegIndex(15, CDevice::kCurrentCpuMode), 15);
    EXPECT_EQ(device->MapRegIndex(13, MODE_SVC), 13);
    EXPECT_EQ(device->MapRegIndex(16, MODE_USR), 16);
    EXPECT_EQ(device->MapRegIndexForMode(16), 16);
    EXPECT_EQ(device->MapRegIndexForMode(17), -1); // only R0 to the status register come back

    // Another device: nothing of the Cortex-M entries is reused.
    Select(7, DF_ARM7, MODE_SVC);
    EXPECT_EQ(device->MapRegIndex(13, MODE_SVC), 26);
    EXPECT_EQ(device->MapRegIndex(15, MODE_SVC), 9);
    EXPECT_EQ(device->MapRegIndex(13, MODE_USR), 15);
    EXPECT_EQ(device->MapRegIndex(17, MODE_USR), -1);
    EXPECT_EQ(device->MapRegIndex(14, CDevice::kCurrentCpuMode), 27);
    EXPECT_EQ(device->MapRegIndexForMode(26), 13);
    EXPECT_EQ(device->MapRegIndexForMode(9), 15);
    EXPECT_EQ(device->MapRegIndexForMode(8), 16);
    EXPECT_EQ(device->MapRegIndexForMode(25), -1); // the SPSR is not among the 17
    EXPECT_EQ(device->MapRegIndexForMode(15), -1); // the user R13 is not the current one
    EXPECT_EQ(device->MapRegIndexForMode(-1), -1);
    EXPECT_EQ(device->MapRegIndexForMode(1000), -1);
    CDeviceTestAccess::SetCPUMode(MODE_FIQ);
    EXPECT_EQ(device->MapRegIndexForMode(18), 8);
    EXPECT_EQ(device->MapRegIndexForMode(23), 13);
    EXPECT_EQ(device->MapRegIndex(12, CDevice::kCurrentCpuMode), 22);

    // Back to a Cortex-M device: the ARM answers are gone again.
    Select(3, DF_CORTEX_M3, MODE_SVC);
    EXPECT_EQ(device->MapRegIndex(13, MODE_SVC), 13);
    EXPECT_EQ(device->MapRegIndexForMode(26), -1);
}

// ---- CPU and execution mode --------------------------------------------------------------------------

class CpuMode : public DeviceTest
{
protected:
    void TearDown() override
    {
        CDeviceTestAccess::SetDeviceFamily(DF_NONE);
        DeviceTest::TearDown();
    }
};

TEST_F(CpuMode, FromTheStatusRegister)
{
    EXPECT_EQ(device->GetCPUModeFromCPSR(0x13), int(MODE_UND)); // not connected
    ARM_EXEC_MODES exec = EXEC_MODE_ARM;
    EXPECT_EQ(device->GetExecModeFromCPSR(0, &exec), 0);
    EXPECT_EQ(exec, EXEC_MODE_THUMB);
    EXPECT_EQ(device->GetExecModeFromCPSR(0, nullptr), -1);

    device->LockJobs();
    CDeviceTestAccess::SetConnected(true);
    CDeviceTestAccess::SetHalted(true);
    CDeviceTestAccess::SetDeviceFamily(DF_ARM7);
    const std::pair<U32, int> modes[] = {
        {0x10, MODE_USR}, {0x11, MODE_FIQ}, {0x12, MODE_IRQ}, {0x13, MODE_SVC}, {0x17, MODE_ABT},
        {0x1B, MODE_UND}, {0x1F, MODE_SYS}, {0x1D, MODE_USR}, {0x00, MODE_USR}, {0xF3, MODE_SVC},
    };
    for (const auto& m : modes) {
        EXPECT_EQ(device->GetCPUModeFromCPSR(m.first), m.second) << std::hex << m.first;
    }
    EXPECT_EQ(device->GetExecModeFromCPSR(0x33, &exec), 0);
    EXPECT_EQ(exec, EXEC_MODE_THUMB);
    EXPECT_EQ(device->GetExecModeFromCPSR(0x13, &exec), 0);
    EXPECT_EQ(exec, EXEC_MODE_ARM);

    // Cortex-M: the low bits are the exception number; the core stays in one mode and in Thumb.
    CDeviceTestAccess::SetDeviceFamily(DF_CORTEX_M3);
    for (U32 xpsr : {0x01000000u, 0x0100000Fu, 0x01000013u, 0x01000011u}) {
        EXPECT_EQ(device->GetCPUModeFromCPSR(xpsr), int(MODE_USR)) << std::hex << xpsr;
    }
    EXPECT_EQ(device->GetExecModeFromCPSR(0x13, &exec), 0);
    EXPECT_EQ(exec, EXEC_MODE_THUMB);
    CDeviceTestAccess::ResetRunState();
    device->UnlockJobs();
}

// ---- The execution state on the simulated target ----------------------------------------------------

using ExecState = TargetTest;

// Every reset mode halts the core at the reset vector and fills the register cache from it.
TEST_F(ExecState, ResetInEveryModeHaltsAndFillsTheRegisterCache)
{
    ConnectAndDownload();
    const U32 resetPC = VectorWord(1) & ~1u;
    const std::string pc = CRecordingListener::Hex(resetPC);
    struct Case
    {
        RESET_MODES mode;
        std::vector<std::string> events;
        bool resetComplete;
    };
    const Case cases[] = {
        {RM_RESET_HALT, {"ResetDone(" + pc + ",0)", "HaltDone(" + pc + ",0)"}, true},
        {RM_BREAK_AT_SYMBOL, {"ResetDone(" + pc + ",1)", "HaltDone(" + pc + ",0)"}, false},
        {RM_RESET_AND_RUN, {"ResetDone(" + pc + ",2)", "HaltDone(" + pc + ",0)"}, false},
        {RM_BEFORE_DOWNLOAD, {"ResetDone(" + pc + ",3)", "HaltDone(" + pc + ",0)"}, false},
        {RM_HARDWARE_ONLY, {}, false}, // never delivered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Leave the reset state first, and let the core run where it can.
        ASSERT_EQ(TARVOARM_WriteReg(15, resetPC + 0x10), 0);
        ASSERT_EQ(TARVOARM_WriteReg(0, 0x1234), 0);
        ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
        CTargetListener listener;
        Run(device->ScheduleReset(c.mode));
        EXPECT_EQ(listener.calls, c.events);
        EXPECT_EQ(TARVOARM_IsHalted(), 1);
        EXPECT_EQ(TARVOARM_ReadReg(15) & ~1u, resetPC);
        EXPECT_EQ(TARVOARM_ReadReg(0), 0u);
        if (c.mode == RM_HARDWARE_ONLY) continue;
        EXPECT_TRUE(device->IsHalted());
        EXPECT_EQ(device->IsResetComplete(), c.resetComplete);
        EXPECT_EQ(device->GetRegCache(CDevice::kRegPC), I64(resetPC));
        EXPECT_EQ(device->GetRegCache(CDevice::kRegSP), I64(VectorWord(0)));
        EXPECT_EQ(device->GetRegCache(CDevice::kRegCPSR), 0x01000000);
        EXPECT_EQ(device->GetRegCache(0), 0);
        EXPECT_EQ(device->GetRegCache(14), 0xFFFFFFFF);
        EXPECT_EQ(device->GetCPUMode(), int(MODE_USR));
        EXPECT_EQ(device->GetExecMode(), int(EXEC_MODE_THUMB));
        // No program information yet: no line and no function at the PC.
        EXPECT_EQ(device->GetPCLine(), 0);
        EXPECT_EQ(device->GetPCFunction(), 0u);
    }
}

// A project that names no device: the device side takes the probe's default device, so the registers
// map and the reset reads the real SP and PC. The settings keep the empty name.
TEST_F(ExecState, ResetWithoutADeviceNameReadsSPAndPC)
{
    device->LockJobs();
    device->SetConfigParam(DCP_DEVICE_NAME, "");
    device->UnlockJobs();
    Drain();
    EXPECT_EQ(device->GetDeviceFamily(), int(DF_CORTEX_M3));
    ConnectAndDownload();
    const U32 resetPC = VectorWord(1) & ~1u;
    const std::string pc = CRecordingListener::Hex(resetPC);
    CTargetListener listener;
    Run(device->ScheduleReset(RM_RESET_HALT));
    EXPECT_EQ(listener.calls,
              (std::vector<std::string>{"ResetDone(" + pc + ",0)", "HaltDone(" + pc + ",0)"}));
    EXPECT_EQ(device->GetRegCache(CDevice::kRegPC), I64(resetPC));
    EXPECT_EQ(device->GetRegCache(CDevice::kRegSP), I64(VectorWord(0)));
    EXPECT_EQ(device->GetRegCache(CDevice::kRegCPSR), 0x01000000);
    EXPECT_STREQ(device->GetConfig().deviceName, "");
    EXPECT_EQ(device->GetConfigParam(DCP_DEVICE_INDEX), -1);
}

TEST_F(ExecState, ResetFailures)
{
    CTargetListener listener;
    Run(device->ScheduleReset(RM_RESET_HALT)); // not connected
    ConnectAndDownload();
    ProbeCommand("Test.FailNext Reset");
    Run(device->ScheduleReset(RM_RESET_HALT));
    // The halt watching has read the state of the halted core after the connect.
    EXPECT_EQ(listener.calls,
              (std::vector<std::string>{"ResetFailed(0)", "HaltDone(0x0,0)", "ConnectDone(0)", "CPUMode(16)",
                                        "ExecMode(2)", "ResetFailed(0)", "HaltDone(0xFE,0)"}));
    EXPECT_TRUE(listener.HasLog("Reset: not connected"));
    EXPECT_TRUE(listener.HasLog("Reset: TARVO API call failed"));
}

TEST_F(ExecState, SetFromValuesOrReadFromTheTarget)
{
    ConnectAndDownload();
    Run(device->ScheduleReset(RM_RESET_HALT));
    CTargetListener listener;
    I64 values[17];
    for (int i = 0; i < 17; ++i) {
        values[i] = 0x100 + i;
    }
    values[15] = 0x2001; // a Thumb PC is kept even
    values[16] = 0x01000000;
    Run(device->ScheduleSetTargetExecState(17, values));
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(device->GetRegCache(i), 0x100 + i) << i;
    }
    EXPECT_EQ(device->GetRegCache(CDevice::kRegPC), 0x2000);
    EXPECT_EQ(device->GetRegCache(CDevice::kRegCPSR), 0x01000000);
    EXPECT_EQ(device->GetRegCache(20), 0); // beyond the 17: set to 0 first

    // Count 0 (and no values) reads the registers from the target again.
    Run(device->ScheduleSetTargetExecState(0, nullptr));
    Run(device->ScheduleSetTargetExecState(5, nullptr));
    EXPECT_EQ(device->GetRegCache(CDevice::kRegPC), I64(VectorWord(1) & ~1u));
    EXPECT_EQ(device->GetRegCache(CDevice::kRegSP), I64(VectorWord(0)));
    const std::string pc = CRecordingListener::Hex(VectorWord(1) & ~1u);
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"ExecStateDone(17)", "ResetDone(0x2000,5)",
                                                        "ExecStateDone(0)", "ResetDone(" + pc + ",5)",
                                                        "ExecStateDone(0)", "ResetDone(" + pc + ",5)"}));

    // A job whose count claims more values than its buffer holds takes only what is there.
    DEVICE_JOB job{};
    job.type = JT_SET_TARGET_EXEC_STATE;
    job.arg0 = 100000;
    const I64 two[2] = {7, 8};
    ASSERT_EQ(CDevice::SetJobBuffer(&job, 0, sizeof(two), two), 0);
    Run(device->ScheduleJob(&job));
    EXPECT_EQ(device->GetRegCache(0), 7);
    EXPECT_EQ(device->GetRegCache(1), 8);
    EXPECT_EQ(device->GetRegCache(CDevice::kRegPC), 0);            // set to 0, given no value
    EXPECT_EQ(device->GetRegCache(CDevice::kRegCPSR), 0x01000000); // read from the target

    listener.Clear();
    Run(device->ScheduleResetTargetExecState());
    EXPECT_EQ(listener.calls, std::vector<std::string>{"ResetExecStateDone"});
    for (int i = 0; i < CDevice::kNumRegs; ++i) {
        EXPECT_EQ(device->GetRegCache(i), -1) << i;
    }
    EXPECT_EQ(device->GetCPUMode(), int(MODE_UND));
    EXPECT_EQ(device->GetExecMode(), int(EXEC_MODE_ARM));
    EXPECT_EQ(device->GetPCLine(), -1);
    EXPECT_EQ(device->GetPCFileIndex(), -1);
    EXPECT_EQ(device->GetStepValue(), -1);

    Run(Schedule(JT_DISCONNECT));
    listener.Clear();
    Run(device->ScheduleSetTargetExecState(0, nullptr));
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"ExecStateFailed(0)", "ResetDone(0x0,5)"}));
    EXPECT_TRUE(listener.HasLog("SetTargetExecState: not connected"));
}

// What the test tells the device about the open program.
struct ProgramFacts
{
    static inline std::atomic<I64> entry{-1};
    static inline std::atomic<I64> low{-1};
    static I64 Entry() { return entry.load(); }
    static I64 Low() { return low.load(); }
    static bool SrcLoc(U32 pc, I32* file, I32* line)
    {
        *file = 3;
        *line = I32(pc & 0xFFFF);
        return true;
    }
    static U64 Function(U32 pc) { return 0x5000 + pc; }
};

const CDevice::PROGRAM_QUERIES kProgramQueries = {&ProgramFacts::Entry, &ProgramFacts::Low,
                                                  &ProgramFacts::SrcLoc, &ProgramFacts::Function};

TEST_F(ExecState, SPAndPCFromTheProgram)
{
    ConnectAndDownload();
    Run(device->ScheduleReset(RM_RESET_HALT));
    CDevice::SetProgramQueries(&kProgramQueries);
    const U32 sp = VectorWord(0);
    const U32 pc = VectorWord(1) & ~1u;
    struct Case
    {
        const char* name;
        I64 entry, low;
        int result;
        U32 sp, pc; // expected in the target afterwards
    };
    const Case cases[] = {
        // On Cortex-M the vector table wins over the entry address.
        {"vector table", 0x1234, I64(LowestLoadAddr()), 0, sp, pc},
        {"entry only", 0x1234, -1, 0, 0x20000F00, 0x1234},
        {"nothing", -1, -1, -1, 0x20000F00, 0x2000},
        // An unreadable vector table changes neither register.
        {"unreadable table", 0x1234, 0x60000000, -1, 0x20000F00, 0x2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(TARVOARM_WriteReg(13, 0x20000F00), 0);
        ASSERT_EQ(TARVOARM_WriteReg(15, 0x2000), 0);
        CDeviceTestAccess::SetPC(0x2000);
        ProgramFacts::entry = c.entry;
        ProgramFacts::low = c.low;
        device->LockJobs();
        EXPECT_EQ(device->InitTargetSPandPC(), c.result);
        device->UnlockJobs();
        EXPECT_EQ(TARVOARM_ReadReg(13), c.sp);
        EXPECT_EQ(TARVOARM_ReadReg(15) & ~1u, c.pc);
        EXPECT_EQ(device->GetRegCache(CDevice::kRegPC), I64(c.pc));
        if (c.result == 0 && c.low >= 0) {
            EXPECT_EQ(device->GetRegCache(CDevice::kRegSP), I64(sp));
        }
    }

    // The program also gives the line and the function at the PC.
    Run(device->ScheduleSetTargetExecState(0, nullptr));
    EXPECT_EQ(device->GetCurrentPC(), 0x2000u);
    EXPECT_EQ(device->GetPCFileIndex(), 3);
    EXPECT_EQ(device->GetPCLine(), 0x2000);
    EXPECT_EQ(device->GetPCFunction(), 0x7000u);
}

} // namespace

// With the program file open, a halt records the source line and function at the PC.
TEST_F(ExecState, LineAndFunctionAtThePcComeFromTheProgramFile)
{
    ASSERT_EQ(ElfWrap::Open(QString(ZELVO_FIRMWARE_DIR) + "/demo_cm3.elf"), 0);
    CDevice::SetProgramQueries(&g_elfWrapProgramQueries);
    ConnectAndDownload();
    Run(device->ScheduleReset(RM_RESET_HALT));
    EXPECT_GT(device->GetPCLine(), 0);
    EXPECT_NE(device->GetPCFunction(), 0u);
    EXPECT_EQ(ElfWrap::GetSymQualifiedName(device->GetPCFunction(), false), "Reset_Handler");
    ElfWrap::Close();
}
