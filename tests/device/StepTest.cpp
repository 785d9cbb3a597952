// Instruction and source-level steps on the simulated target, judged against the line tables of the
// demo and of the Cortex-M4 fixtures.
#include "StepSupport.h"

namespace {

// demo_cm3.elf: the main loop (demo.c lines 53 to 55) and the call chain under Top.
constexpr U32 kDemoTop = 0x6C;
constexpr U32 kDemoCounterLine = 0xDC; // line 54: g_counter++ (no call)
constexpr U32 kDemoCallLine = 0xE2;    // line 55: g_result = Top(g_counter)
constexpr U32 kDemoAfterTop = 0xE8;    // the return address of the call to Top
constexpr U32 kDemoLoopBranch = 0xEA;  // line 53: the branch back
constexpr U32 kDemoTrapLine = 0x9A;    // line 24, before the semihosting trap

using Step = StepTest;

// ---- Step over ------------------------------------------------------------------------------------

TEST_F(Step, OverACallRunsToTheReturnAddressAndGoesOnToTheNextLine)
{
    CStepListener listener;
    StartDemoAt(listener, kDemoCallLine);
    DoStep(listener, JT_STEP_OVER);
    EXPECT_EQ(listener.Outcomes(), Done("StepOver", kDemoLoopBranch)) << Dump(listener);
    EXPECT_TRUE(listener.HasLog("Function was entered"));
    EXPECT_TRUE(listener.HasLog("Stepping out"));
    EXPECT_TRUE(listener.HasLog("Continueing source step after resume/halt cycle"));
    EXPECT_EQ(device->GetPCLine(), 53);

    // The line without a call: two instructions, then a run to the next line's address.
    DoStep(listener, JT_STEP_OVER);
    EXPECT_EQ(listener.Outcomes(), Done("StepOver", kDemoCounterLine));
    DoStep(listener, JT_STEP_OVER);
    EXPECT_EQ(listener.Outcomes(), Done("StepOver", kDemoCallLine));
    EXPECT_TRUE(listener.HasLog("Maximum step count reached"));
    EXPECT_FALSE(listener.HasLog("Function was entered"));
}

TEST_F(Step, OverACallStopsAtAUserBreakpointInTheCallee)
{
    CStepListener listener;
    StartDemoAt(listener, kDemoCallLine);
    Run(device->ScheduleSetBreakpoint(kDemoLeaf, BP_STATE_ON, BP_TYPE_ANY));
    DoStep(listener, JT_STEP_OVER);
    EXPECT_EQ(listener.Outcomes(), std::vector<std::string>{"HaltDone(0x50,2)"}) << Dump(listener);
    EXPECT_EQ(device->GetCurrentPC(), kDemoLeaf);
    EXPECT_LT(device->GetHiddenBPAddress(), 0);
    EXPECT_FALSE(device->IsStepInProgress());
    // The target is halted and idle: the next step starts from the breakpoint.
    DoStep(listener, JT_STEP_INST);
    EXPECT_EQ(listener.Outcomes(), Done("StepInst", kDemoLeaf + 4));
}

TEST_F(Step, OverTheLinesThatStartSysTickEndOnEachNextLine)
{
    CStepListener listener;
    StartAtMain(listener);
    OpenProgram("demo_cm3.elf");
    StepOverTheLinesThatStartSysTick(listener);
}

// A step over a line with semihosting serves the trap it crosses, whether single-stepped or run
// over to the next line's address.
TEST_F(Step, OverTheSemihostingLineServesTheCallOnce)
{
    CFakeSemiHost& service = UseFakeSemiHost();
    CStepListener listener;
    StartAtMain(listener);
    OpenProgram("demo_cm3.elf");
    StepOverTheSemihostingLine(listener, service);
}

// At the call site of an inlined call the PC stands on the call's first instruction: F11 enters its
// body where the PC is, and F10 from there goes on in the body.
TEST_F(Step, IntoAnInlinedCallShownAtItsCallSiteEntersItsBody)
{
    CFakeSemiHost& service = UseFakeSemiHost();
    CStepListener listener;
    StartAtMain(listener);
    OpenProgram("demo_cm3.elf");
    for (int i = 0; i < 4; ++i) {
        ASSERT_NO_FATAL_FAILURE(DoStep(listener, JT_STEP_OVER));
    }
    ASSERT_EQ(device->GetPCLine(), 49);
    // A step into from line 49 also stops at the call site first.
    DoStep(listener, JT_STEP_INTO);
    EXPECT_EQ(listener.Outcomes(), Done("StepInto", kDemoSemihostCall)) << Dump(listener);
    EXPECT_EQ(device->GetPCLine(), 50);
    CSrcLoc site;
    EXPECT_TRUE(device->GetPCInlinedCallSite(kDemoSemihostCall, &site));
    EXPECT_EQ(site.line, 50u);

    DoStep(listener, JT_STEP_INTO);
    EXPECT_EQ(listener.Outcomes(), Done("StepInto", kDemoSemihostCall)) << Dump(listener);
    EXPECT_EQ(device->GetPCLine(), 23);
    EXPECT_FALSE(device->GetPCInlinedCallSite(kDemoSemihostCall, &site));
    EXPECT_EQ(service.calls.load(), 0);

    DoStep(listener, JT_STEP_OVER);
    EXPECT_EQ(listener.Outcomes(), Done("StepOver", kDemoTrapLine)) << Dump(listener);
    EXPECT_EQ(device->GetPCLine(), 24);
    // The trap is line 25's: a step over line 24 ends there and serves it; the next leaves it
    // without serving it again.
    DoStep(listener, JT_STEP_OVER);
    EXPECT_EQ(listener.Outcomes(), Done("StepOver", kDemoTrap)) << Dump(listener);
    EXPECT_EQ(service.calls.load(), 1);
    DoStep(listener, JT_STEP_OVER);
    EXPECT_EQ(service.calls.load(), 1) << Dump(listener);
    EXPECT_NE(device->GetCurrentPC(), kDemoTrap);

    // A run from the call site shows the PC at its own line when it halts there again.
    ASSERT_NO_FATAL_FAILURE(RunToAddr(listener, kDemoSysTickHandler));
    EXPECT_FALSE(device->GetPCInlinedCallSite(kDemoSemihostCall, &site));
}

TEST_F(Step, SourceStepsEndOnTheNextLineWhileInterruptsAreTaken)
{
    CStepListener listener;
    StartDemoAt(listener, kDemoCounterLine);
    ProbeCommand("Test.StepTakesInterrupts 1");
    StepWhileInterruptsAreTaken(listener);

    // The setting ends with the session: in the next, a step runs the instruction again.
    TearDown();
    SetUp();
    StartDemoAt(listener, kDemoCounterLine);
    OnDevice([&] { return TARVOARM_WriteU32(kIcsr, kIcsrPendSysTick); });
    DoStep(listener, JT_STEP_INST);
    EXPECT_EQ(listener.Outcomes(), Done("StepInst", kDemoCounterLine + 2)) << Dump(listener);
}

// A step over that cannot go on (a single step fails; the return from an exception entered cannot
// be run to) leaves the target halted where it is and says why.
TEST_F(Step, AStepOverThatGivesUpLeavesTheTargetHalted)
{
    struct Case
    {
        const char* failure;
        bool interrupt;
        U32 pc;
        const char* why;
    };
    const Case cases[] = {
        {"Test.FailNext Step", false, kDemoCounterLine, "a step failed or the step limit was reached"},
        {"Test.FailNext SetBPEx", true, kDemoSysTickHandler, "the exception's return could not be run to"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        CStepListener listener;
        StartDemoAt(listener, kDemoCounterLine);
        if (c.interrupt) {
            ProbeCommand("Test.StepTakesInterrupts 1");
            OnDevice([&] { return TARVOARM_WriteU32(kIcsr, kIcsrPendSysTick); });
        }
        ProbeCommand(c.failure);
        DoStep(listener, JT_STEP_OVER);
        EXPECT_EQ(listener.Outcomes(), Done("StepOver", c.pc)) << Dump(listener);
        char pc[9];
        snprintf(pc, sizeof(pc), "%08X", c.pc);
        EXPECT_TRUE(listener.HasLog(std::string("Step over stopped at ") + pc +
                                    " before reaching a new source line: " + c.why))
            << testing::PrintToString(listener.logTexts);
        EXPECT_TRUE(listener.Calls("ResumeDone").empty()) << Dump(listener);
        EXPECT_TRUE(device->IsHalted());
        EXPECT_LT(device->GetHiddenBPAddress(), 0);
        TearDown();
        SetUp();
    }
}

TEST_F(Step, FixtureStepOvers)
{
    // step_cm4.elf: main line 13 is 51 branch-free instructions, line 14 starts at 0xB2.
    // cm4_o0_dw4.elf: FillBuffer line 34 is a loop on one line; Chain line 27 calls Chain itself.
    struct Case
    {
        const char* file;
        U32 start;
        U32 end;
        const char* log;
    };
    const Case cases[] = {
        {"step_cm4.elf", 0x4C, 0xB2, "Maximum step count reached"},
        {"cm4_o0_dw4.elf", 0x134, 0x178, "Circular step sequence encountered"},
        {"cm4_o0_dw4.elf", 0x102, 0x110, "Function was entered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CRecordingListener::Hex(c.start));
        CStepListener listener;
        StartFixtureAt(listener, c.file, c.start);
        const U32 sp = Reg(13);
        DoStep(listener, JT_STEP_OVER);
        EXPECT_EQ(listener.Outcomes(), Done("StepOver", c.end)) << Dump(listener);
        EXPECT_TRUE(listener.HasLog(c.log));
        if (c.start == 0x4C) {
            EXPECT_TRUE(listener.HasLog("Stepped a total of 2 machine instruction(s)"));
        }
        if (c.start == 0x102) {
            // Back in the frame it started in, with the value of the calls below: Chain(20) is
            // about to return 20.
            EXPECT_EQ(Reg(13), sp);
            EXPECT_EQ(Reg(3), 20u);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(Step, OverInlinedInstancesAtO2)
{
    // cm4_o2_dw4.elf, Mix: 0x1C8 is the inlined Square (util.c:7), 0x1D0 the inlined SumSquares
    // (util.c:9), both inside line 16; 0x1CC (line 16) and 0x1DA (line 17) are rows that are no
    // statements: the steps pass them, to the call site of SumSquares and to line 17's statement
    // at 0x1E0, as gdb's next does.
    CStepListener listener;
    StartFixtureAt(listener, "cm4_o2_dw4.elf", 0x1C8);
    DoStep(listener, JT_STEP_OVER);
    EXPECT_EQ(listener.Outcomes(), Done("StepOver", 0x1D0)) << Dump(listener);
    EXPECT_EQ(device->GetPCLine(), 16);
    DoStep(listener, JT_STEP_OVER);
    EXPECT_EQ(listener.Outcomes(), Done("StepOver", 0x1E0)) << Dump(listener);
    EXPECT_EQ(device->GetPCLine(), 17);
    EXPECT_FALSE(listener.HasLog("Function was entered"));
}

TEST_F(Step, OverTheLastLineOfALoopBodyGoesBackToTheLoopHead)
{
    // cm4_o0_dw4.elf main: line 61 at 0x2A2 calls TypesTouch; its return address 0x2A6 is line 51,
    // the loop's increment, and the branch back at 0x2B0 stands before line 63 at 0x2B2. The step
    // must not run over that branch to line 63, also when the instruction cache has decoded
    // nothing and the code is read from its opcodes.
    for (bool decoded : {true, false}) {
        SCOPED_TRACE(decoded ? "decoded" : "not decoded");
        CStepListener listener;
        StartFixtureAt(listener, "cm4_o0_dw4.elf", 0x2A2);
        if (!decoded) ICACHE_Clear();
        DoStep(listener, JT_STEP_OVER);
        EXPECT_EQ(listener.Outcomes(), Done("StepOver", 0x2A6)) << Dump(listener);
        EXPECT_EQ(device->GetPCLine(), 51);
        // The loop goes on: the next step reaches the body's first line.
        DoStep(listener, JT_STEP_OVER);
        EXPECT_EQ(listener.Outcomes(), Done("StepOver", 0x206)) << Dump(listener);
        EXPECT_EQ(device->GetPCLine(), 52);
        TearDown();
        SetUp();
    }
}

// ---- Step into ------------------------------------------------------------------------------------

TEST_F(Step, IntoAFunctionWithLinesAndOntoAUserBreakpoint)
{
    CStepListener listener;
    StartDemoAt(listener, kDemoCallLine);
    DoStep(listener, JT_STEP_INTO);
    EXPECT_EQ(listener.Outcomes(), Done("StepInto", kDemoTop)) << Dump(listener);
    EXPECT_TRUE(listener.HasLog("PC is on a new source line"));
    EXPECT_EQ(device->GetPCLine(), 42);

    // Top's line calls Middle: a user breakpoint there ends the step into.
    const U32 middle = 0x58;
    Run(device->ScheduleSetBreakpoint(middle, BP_STATE_ON, BP_TYPE_ANY));
    DoStep(listener, JT_STEP_INTO);
    EXPECT_EQ(listener.Outcomes(), Done("StepInto", middle)) << Dump(listener);
    EXPECT_TRUE(listener.HasLog("User breakpoint hit"));
}

TEST_F(Step, IntoFunctionsWithoutLines)
{
    // step_cm4.elf: line 14 calls NoLines, assembled without line information. cm4_o2_dw4.elf: Mix
    // calls libgcc's __aeabi_d2iz at 0x1C4.
    struct Case
    {
        const char* file;
        U32 start;
        U32 routine;
    };
    for (const Case& c : {Case{"step_cm4.elf", 0xB2, 0x134}, Case{"cm4_o2_dw4.elf", 0x1C0, 0x894}}) {
        SCOPED_TRACE(c.file);
        CStepListener listener;
        StartFixtureAt(listener, c.file, c.start);
        DoStep(listener, JT_STEP_INTO);
        EXPECT_EQ(listener.Outcomes(), Done("StepInto", c.routine)) << Dump(listener);
        EXPECT_EQ(ElfWrap::GetLastSrcLocAtAddr(c.routine).IsNull(), c.routine == 0x134);
        if (ElfWrap::GetLastSrcLocAtAddr(c.routine).IsNull()) {
            EXPECT_TRUE(listener.HasLog("Unknown function was entered") ||
                        listener.HasLog("Function was entered that has no source line info"));
        } else {
            // libgcc's routines carry the line information of their own sources.
            EXPECT_TRUE(listener.HasLog("PC is on a new source line"));
        }
        TearDown();
        SetUp();
    }
}

TEST_F(Step, IntoAcrossAnITBlockAtO2)
{
    // cm4_o2_dw4.elf, Mix line 16 from 0x1AA holds two IT blocks (the inlined Clamp); line 14 at
    // 0x1BC is a row that is no statement, 0x1C0 starts line 16 again: the step goes on into
    // libgcc's __aeabi_d2iz (0x894, with lines of its own), as gdb's step does.
    CStepListener listener;
    StartFixtureAt(listener, "cm4_o2_dw4.elf", 0x1AA);
    DoStep(listener, JT_STEP_INTO);
    EXPECT_EQ(listener.Outcomes(), Done("StepInto", 0x894)) << Dump(listener);
    EXPECT_FALSE(ElfWrap::GetLastSrcLocAtAddr(0x894).IsNull());
}

// ---- Step out -------------------------------------------------------------------------------------

TEST_F(Step, OutWithAndWithoutAKnownReturnAddress)
{
    CStepListener listener;
    StartDemoAt(listener, kDemoTop);
    // Without one: single steps until the PC takes the LR of the start.
    EXPECT_EQ(device->GetStepValue(), -1);
    DoStep(listener, JT_STEP_OUT);
    EXPECT_EQ(listener.Outcomes(), Done("StepOut", kDemoAfterTop)) << Dump(listener);
    EXPECT_TRUE(listener.HasLog("PC adopted LR value"));

    // With one (as the unwinder leaves it): a run to it.
    RunToAddr(listener, kDemoTop);
    OnDevice([&] {
        device->SetStepValue(kDemoAfterTop);
        return 0;
    });
    DoStep(listener, JT_STEP_OUT);
    EXPECT_EQ(listener.Outcomes(), Done("StepOut", kDemoAfterTop)) << Dump(listener);
    EXPECT_FALSE(listener.HasLog("PC adopted LR value"));

    // One an unwind of an earlier halt delivers late (the caller's frame, at the call line) is not
    // the return address of the frame the core is in now: no run to the caller's return.
    RunToAddr(listener, kDemoTop);
    OnDevice([&] {
        device->SetStepValue(0x146, kDemoCallLine, U32(device->GetRegCache(CDevice::kRegSP)) + 8);
        return 0;
    });
    EXPECT_EQ(device->GetStepValue(), -1);
    DoStep(listener, JT_STEP_OUT);
    EXPECT_EQ(listener.Outcomes(), Done("StepOut", kDemoAfterTop)) << Dump(listener);
    EXPECT_TRUE(listener.HasLog("PC adopted LR value"));
}

TEST_F(Step, OutFromPrologueAndEpilogueInstructionsReturnsToTheCaller)
{
    CStepListener listener;
    StartDemoAt(listener, kDemoTop);
    StepOutOfProloguesAndEpilogues(listener);
}

TEST_F(Step, OutFromAUserBreakpointAtAFunctionsEntryReturnsToTheCaller)
{
    CStepListener listener;
    StartDemoAt(listener, kDemoTop);
    StepOutFromAUserBreakpointAtEntry(listener);
}

// ---- Refusals, the instruction step and semihosting -------------------------------------------------

TEST_F(Step, StepWhileARunToIsPendingFails)
{
    CStepListener listener;
    StartDemoAt(listener, kDemoCallLine);
    // A run-to whose resume has not happened yet.
    ASSERT_EQ(OnDevice([&] {
                  const int r = device->RunTo(kDemoAfterTop);
                  device->CancelJobs(JT_CONTINUE, 3);
                  return r;
              }),
              1)
        << Dump(listener) << testing::PrintToString(listener.logTexts);
    ASSERT_EQ(device->GetHiddenBPAddress(), I64(kDemoAfterTop));
    for (U32 type : {U32(JT_STEP_INST), U32(JT_STEP_INTO), U32(JT_STEP_OVER), U32(JT_STEP_OUT)}) {
        SCOPED_TRACE(CDevice::GetJobName(type));
        DoStep(listener, type);
        ASSERT_EQ(listener.Calls("Stepped"), std::vector<std::string>{"Stepped(0xE2)"}) << Dump(listener);
        EXPECT_EQ(listener.Outcomes().size(), 2u) << Dump(listener);
        EXPECT_TRUE(listener.HasLog("cannot step. hidden breakpoint is set"));
    }
    EXPECT_EQ(device->GetCurrentPC(), kDemoCallLine);
    OnDevice([&] {
        device->OnHalted();
        return 0;
    });
}

TEST_F(Step, StepOntoTheSemihostingTrapServesTheCall)
{
    CFakeSemiHost& service = UseFakeSemiHost();
    CStepListener listener;
    StartDemoAt(listener, kDemoTrapLine);
    service.calls.store(0);
    DoStep(listener, JT_STEP_INST);
    EXPECT_EQ(listener.Outcomes(), Done("StepInst", kDemoTrap)) << Dump(listener);
    EXPECT_EQ(service.calls.load(), 1);
    EXPECT_EQ(service.lastPC.load(), kDemoTrap);
    EXPECT_EQ(service.lastR0.load(), 4u);
    EXPECT_FALSE(service.autoResume.load());
    // The next step passes over the trap by its size, then steps the 4-byte instruction after it.
    DoStep(listener, JT_STEP_INST);
    EXPECT_EQ(listener.Outcomes(), Done("StepInst", kDemoTrap + 6)) << Dump(listener);
    EXPECT_EQ(service.calls.load(), 1);
}

TEST_F(Step, StepsFailWithoutAConnection)
{
    CStepListener listener;
    CDeviceTestAccess::SetHaltConfirmed(true);
    CDeviceTestAccess::SetPC(0x3000);
    for (U32 type : {U32(JT_STEP_INST), U32(JT_STEP_INTO), U32(JT_STEP_OUT)}) {
        listener.Clear();
        ASSERT_EQ(Schedule(type), 0);
        WaitIdle();
        Drain();
        EXPECT_EQ(listener.Calls("Stepped"), std::vector<std::string>{"Stepped(0x3000)"});
        EXPECT_TRUE(listener.HasLog("cannot step. target not connected"));
    }
}

} // namespace
