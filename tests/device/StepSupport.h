#pragma once

// Stepping tests: a listener that writes down the step completions, and the program files the
// steps are judged against (the line table and the instruction cache are those of the program the
// target runs).
#include "CallStackSupport.h"
#include "RunHaltSupport.h"

#include "device/ICACHE.h"

extern const CDevice::PROGRAM_QUERIES g_elfWrapProgramQueries;

constexpr U32 kDemoSysTickHandler = 0x40;
// Line 50's address: the first instruction of the inlined SemihostWrite.
constexpr U32 kDemoSemihostCall = 0x98;
constexpr U32 kDemoTicks = 0x20000000; // g_ticks, counted by the SysTick handler
// The interrupt control register and its bit that makes SysTick pending.
constexpr U32 kIcsr = 0xE000ED04;
constexpr U32 kIcsrPendSysTick = 1u << 26;

class CStepListener : public CRunListener
{
public:
    void OnDeviceStepInstFailed(U32 pc) override { Add("StepInstFailed(" + Hex(pc) + ")"); }
    void OnDeviceStepIntoDone(U32 pc) override { Add("StepIntoDone(" + Hex(pc) + ")"); }
    void OnDeviceStepIntoFailed(U32 pc) override { Add("StepIntoFailed(" + Hex(pc) + ")"); }
    void OnDeviceStepOverDone(U32 pc) override { Add("StepOverDone(" + Hex(pc) + ")"); }
    void OnDeviceStepOutDone(U32 pc) override { Add("StepOutDone(" + Hex(pc) + ")"); }
    void OnDeviceStepOutFailed(U32 pc) override { Add("StepOutFailed(" + Hex(pc) + ")"); }

    // The completions and halts heard: what a step must produce exactly one of.
    std::vector<std::string> Outcomes() const
    {
        std::vector<std::string> out;
        for (const std::string& call : calls) {
            if (call.rfind("Step", 0) == 0 || call.rfind("HaltDone", 0) == 0) out.push_back(call);
        }
        return out;
    }
};

class StepTest : public RunHaltTest
{
protected:
    void TearDown() override
    {
        RunHaltTest::TearDown();
        ICACHE_Clear();
    }

    // Opens the program file for the line and function questions and fills the instruction cache
    // for the connected core.
    void OpenProgram(const char* name)
    {
        ASSERT_EQ(ElfWrap::Open(QString(ZELVO_FIRMWARE_DIR "/") + name), 0);
        ASSERT_EQ(ICACHE_Init(), 0);
        CDevice::SetProgramQueries(&g_elfWrapProgramQueries);
        OnDevice([&] { return device->UpdateTargetExecState(); });
    }

    // Runs the target to the address and forgets what that was heard of.
    void RunToAddr(CStepListener& listener, U32 address)
    {
        listener.Clear();
        Run(device->ScheduleRunTo(address));
        const std::string halt = "HaltDone(" + CRecordingListener::Hex(address) + ",3)";
        ASSERT_TRUE(WaitFor([&] { return listener.Has(halt); })) << Dump(listener);
        WaitIdle();
        Drain();
        listener.Clear();
    }

    // The demo runs on the simulated Cortex-M3 and stands at the address.
    void StartDemoAt(CStepListener& listener, U32 address)
    {
        StartAtMain(listener);
        OpenProgram("demo_cm3.elf");
        RunToAddr(listener, address);
    }

    // A fixture downloaded into the simulated core and reset, the program counting as started so
    // that halts are reported, then run to the address.
    void StartFixtureAt(CStepListener& listener, const char* name, U32 address,
                        const char* core = "Cortex-M4")
    {
        device->LockJobs();
        device->SetConfigParam(DCP_DEVICE_NAME, core);
        device->UnlockJobs();
        CDemoFirmware fw;
        ASSERT_TRUE(fw.Load(name));
        ConnectAndDownload(fw);
        OpenProgram(name);
        CDeviceTestAccess::SetProgramStarted(true);
        RunToAddr(listener, address);
    }

    U32 Reg(int reg)
    {
        return OnDevice([&] { return U32(TARVOARM_ReadReg(U32(reg))); });
    }

    // Schedules a step as the source window or the builders do and waits for its outcome: a
    // completion followed by OnDeviceStepped, or a halt.
    void DoStep(CStepListener& listener, U32 type)
    {
        listener.Clear();
        if (type == JT_STEP_INST) {
            ASSERT_EQ(device->ScheduleStepInst(), 0);
        } else if (type == JT_STEP_OUT) {
            ASSERT_EQ(device->ScheduleStepOut(), 0);
        } else {
            CDeviceAboutToStepCallback();
            ASSERT_EQ(Schedule(type), 0);
        }
        ASSERT_TRUE(WaitFor([&] {
            return (listener.Has("Stepped(" + CRecordingListener::Hex(device->GetCurrentPC()) + ")") ||
                    !listener.Calls("HaltDone").empty()) &&
                   !device->IsStepInProgress() && !device->IsRunning();
        })) << Dump(listener);
        WaitIdle();
        Drain();
    }

    // From main's first line, F10 over demo.c lines 45 to 49: line 46 calls KVT_Init, line 49
    // starts SysTick, line 50 is the call site of the inlined SemihostWrite. Each step ends on the
    // next line's address with the target halted; then SysTick's handler is reached.
    void StepOverTheLinesThatStartSysTick(CStepListener& listener)
    {
        struct Line
        {
            U32 pc;
            int line;
        };
        for (const Line& next :
             {Line{0x82, 46}, Line{0x86, 47}, Line{0x90, 48}, Line{0x94, 49}, Line{0x98, 50}}) {
            SCOPED_TRACE(next.line);
            ASSERT_NO_FATAL_FAILURE(DoStep(listener, JT_STEP_OVER));
            EXPECT_EQ(listener.Outcomes(), Done("StepOver", next.pc)) << Dump(listener);
            // Line 50's address is also the first of SemihostWrite's lines, the last location there.
            EXPECT_EQ(ElfWrap::GetSrcLineAddr(CSrcLoc(U32(device->GetPCFileIndex()), U32(next.line), 0)),
                      I64(next.pc));
            // There the step shows the call site, not the inlined body's first line.
            EXPECT_EQ(device->GetPCLine(), next.line);
            EXPECT_TRUE(device->IsHalted());
            EXPECT_FALSE(device->IsRunning());
        }
        EXPECT_EQ(OnDevice([&] { return ReadWord(0xE000E010); }) & 1u, 1u) << "SysTick enabled";
        ASSERT_NO_FATAL_FAILURE(RunToAddr(listener, 0x40));
    }

    // From main, F10 onto line 50 (shown at the call site of the inlined SemihostWrite), then F10
    // over it: the step crosses the semihosting trap, which is served once, and ends on line 51
    // (the call site of the inlined ItmWrite).
    void StepOverTheSemihostingLine(CStepListener& listener, CFakeSemiHost& service)
    {
        for (int i = 0; i < 5; ++i) {
            ASSERT_NO_FATAL_FAILURE(DoStep(listener, JT_STEP_OVER));
        }
        ASSERT_EQ(device->GetCurrentPC(), kDemoSemihostCall) << Dump(listener);
        EXPECT_EQ(device->GetPCLine(), 50);
        const U32 file = U32(device->GetPCFileIndex());
        const I64 line51 = ElfWrap::GetSrcLineAddr(CSrcLoc(file, 51, 0));
        ASSERT_GT(line51, I64(kDemoTrap));
        service.calls.store(0);
        ASSERT_NO_FATAL_FAILURE(DoStep(listener, JT_STEP_OVER));
        EXPECT_EQ(listener.Outcomes(), Done("StepOver", U32(line51))) << Dump(listener);
        EXPECT_EQ(device->GetPCLine(), 51);
        EXPECT_EQ(service.calls.load(), 1);
        EXPECT_EQ(service.lastPC.load(), kDemoTrap);
        EXPECT_EQ(service.lastR0.load(), 4u);
        EXPECT_TRUE(device->IsHalted());
    }

    // With a core that takes pending interrupts on a single step (the step ends on the handler's
    // first instruction), every source step from the demo's line 54 ends on the line it would
    // without them: the handler runs to its return and the step goes on. SysTick is made pending
    // before each step, so the first single step enters it and returns to the start PC.
    void StepWhileInterruptsAreTaken(CStepListener& listener)
    {
        const U32 ticks = OnDevice([&] { return ReadWord(kDemoTicks); });
        struct Case
        {
            U32 type;
            const char* stem;
            U32 end;
            int line;
        };
        const Case cases[] = {
            {JT_STEP_OVER, "StepOver", 0xE2, 55}, {JT_STEP_OVER, "StepOver", 0xEA, 53},
            {JT_STEP_OVER, "StepOver", 0xDC, 54}, {JT_STEP_INTO, "StepInto", 0xE2, 55},
            {JT_STEP_INTO, "StepInto", 0x6C, 42}, // Top
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.line);
            OnDevice([&] { return TARVOARM_WriteU32(kIcsr, kIcsrPendSysTick); });
            ASSERT_NO_FATAL_FAILURE(DoStep(listener, c.type));
            EXPECT_EQ(listener.Outcomes(), Done(c.stem, c.end)) << Dump(listener);
            EXPECT_EQ(device->GetPCLine(), c.line);
            EXPECT_TRUE(listener.HasLog("Exception 15 was entered"));
            EXPECT_TRUE(listener.HasLog("Running to the return from the exception"));
            EXPECT_FALSE(device->IsRunning());
        }
        EXPECT_GE(OnDevice([&] { return ReadWord(kDemoTicks); }), ticks + std::size(cases));
        // The instruction step is the core's own: it ends on the handler's first instruction.
        OnDevice([&] { return TARVOARM_WriteU32(kIcsr, kIcsrPendSysTick); });
        ASSERT_NO_FATAL_FAILURE(DoStep(listener, JT_STEP_INST));
        EXPECT_EQ(listener.Outcomes(), Done("StepInst", kDemoSysTickHandler)) << Dump(listener);
    }

    static U32 ReadWord(U32 address)
    {
        U32 value = 0;
        EXPECT_EQ(TARVOARM_ReadMemU32(address, 1, &value, nullptr), 1);
        return value;
    }

    // demo_cm3.elf: Middle pushes four registers at 0x58 and pops them with the PC at 0x6A; Top
    // calls it at 0x6E, it returns to 0x72. Leaf (no frame) is called from Middle at 0x5C and 0x64
    // and returns to 0x60 and 0x68. Step out from each, with and without the unwinder's return
    // address, returns to the caller as gdb's finish does. The cases follow the program's order.
    void StepOutOfPrologueAndEpilogueCases(CStepListener& listener, bool unwound);
    // A breakpoint on Leaf, the program continued onto it, the stack unwound as the windows do:
    // one step out returns to Middle over the breakpoint still planted there, after its first
    // call of Leaf, then after its second.
    void StepOutFromAUserBreakpointAtEntry(CStepListener& listener)
    {
        Run(device->ScheduleSetBreakpoint(kDemoLeaf, BP_STATE_ON, BP_TYPE_ANY));
        for (const auto& [unwound, back] :
             {std::pair{false, 0x60u}, std::pair{true, 0x68u}, std::pair{true, 0x60u}}) {
            SCOPED_TRACE(unwound ? "unwound" : "not unwound");
            listener.Clear();
            Run(device->ScheduleContinue(GO_USER));
            ASSERT_TRUE(WaitFor([&] { return listener.Has("HaltDone(0x50,2)"); })) << Dump(listener);
            WaitIdle();
            Drain();
            if (unwound) UnwindFromDevice([this](auto done) { return WaitFor(done); });
            DoStep(listener, JT_STEP_OUT);
            EXPECT_EQ(listener.Outcomes(), Done("StepOut", back)) << Dump(listener);
        }
        Run(device->ScheduleSetBreakpoint(kDemoLeaf, BP_STATE_OFF, BP_TYPE_ANY));
    }

    void StepOutOfProloguesAndEpilogues(CStepListener& listener)
    {
        for (bool unwound : {false, true})
            StepOutOfPrologueAndEpilogueCases(listener, unwound);
    }

    static std::vector<std::string> Done(const char* stem, U32 pc)
    {
        const std::string hex = CRecordingListener::Hex(pc);
        return {std::string(stem) + "Done(" + hex + ")", "Stepped(" + hex + ")"};
    }
};

inline void StepTest::StepOutOfPrologueAndEpilogueCases(CStepListener& listener, bool unwound)
{
    const struct
    {
        U32 at;
        U32 back;
    } cases[] = {{kDemoLeaf, 0x60}, {0x54, 0x68}, {0x58, 0x72}, {0x5A, 0x72}, {0x56, 0x60}, {0x6A, 0x72}};
    for (const auto& c : cases) {
        SCOPED_TRACE(CRecordingListener::Hex(c.at) + (unwound ? " unwound" : ""));
        RunToAddr(listener, c.at);
        if (unwound) UnwindFromDevice([this](auto done) { return WaitFor(done); });
        DoStep(listener, JT_STEP_OUT);
        EXPECT_EQ(listener.Outcomes(), Done("StepOut", c.back)) << Dump(listener);
    }
}
