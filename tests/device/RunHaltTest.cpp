// Run, halt and the halt sequence on the simulated Cortex-M3 running the demo program.
#include "RunHaltSupport.h"

extern const CDevice::PROGRAM_QUERIES g_elfWrapProgramQueries;

namespace {

using RunHalt = RunHaltTest;

TEST_F(RunHalt, BreakAtMainAfterResetStartsTheProgram)
{
    CRunListener listener;
    ConnectAndDownload();
    EXPECT_FALSE(device->IsProgramStarted());
    SetBreakAtSymbol(kDemoMain);
    listener.breakAt = kDemoMain;
    Run(device->ScheduleReset(RM_BREAK_AT_SYMBOL));
    ASSERT_TRUE(WaitFor([&] { return listener.Has("HaltDone(0x80,3)"); })) << Dump(listener);
    const auto symbol = std::find(listener.calls.begin(), listener.calls.end(), "RunToSymbolDone(0x80)");
    const auto halt = std::find(listener.calls.begin(), listener.calls.end(), "HaltDone(0x80,3)");
    EXPECT_TRUE(symbol < halt) << Dump(listener);
    EXPECT_EQ(listener.Count("RunToSymbolDone(0x80)"), 1);
    EXPECT_TRUE(device->IsProgramStarted());
    EXPECT_TRUE(device->IsResetComplete());
    EXPECT_TRUE(device->IsHaltConfirmed());
    EXPECT_EQ(device->GetCurrentPC(), kDemoMain);
    // The run-to breakpoint is gone from the probe and was never listed.
    EXPECT_EQ(TARVOARM_GetBPInfoEx(-1, nullptr), 0);
    EXPECT_EQ(device->GetBreakpointCount(), 0);
    EXPECT_EQ(device->GetHiddenBPAddress(), -1);
}

TEST_F(RunHalt, HaltBeforeTheProgramStartedIsSilent)
{
    CRunListener listener;
    ConnectAndDownload();
    Run(device->ScheduleReset(RM_RESET_HALT));
    listener.Clear();
    Run(device->ScheduleContinue(GO_USER));
    EXPECT_EQ(listener.Calls("Resume"), std::vector<std::string>{"ResumeDone(0)"});
    Run(device->ScheduleHalt());
    ASSERT_TRUE(WaitFor([&] { return device->IsHaltConfirmed(); }));
    EXPECT_FALSE(device->IsProgramStarted());
    EXPECT_EQ(listener.Calls("HaltDone"), std::vector<std::string>{}) << Dump(listener);
}

TEST_F(RunHalt, ContinueAndRequestedHalt)
{
    CRunListener listener;
    StartAtMain(listener);
    Run(device->ScheduleContinue(GO_USER));
    EXPECT_EQ(listener.Calls("Resume"), std::vector<std::string>{"ResumeDone(0)"});
    EXPECT_TRUE(device->IsRunning());
    EXPECT_FALSE(device->IsHaltConfirmed());
    Run(device->ScheduleHalt());
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    const U32 pc = device->GetCurrentPC();
    EXPECT_EQ(listener.Calls("HaltDone"),
              std::vector<std::string>{"HaltDone(" + CRunListener::Hex(pc) + ",0)"});
    EXPECT_EQ(TARVOARM_ReadReg(15) & ~1u, pc);
    EXPECT_TRUE(device->IsHaltConfirmed());
    EXPECT_FALSE(device->IsRunning());

    // A halt on a target the poll already found halted is skipped without an event.
    listener.Clear();
    Run(device->ScheduleHalt());
    EXPECT_EQ(listener.calls, std::vector<std::string>{});
    // Two polls within 50 ms: the second is not answered.
    const std::pair<int, int> polls = OnDevice([&] {
        int first = -2;
        while (first == -2)
            first = device->PollTargetHaltStatus(0);
        return std::make_pair(first, device->PollTargetHaltStatus(50));
    });
    EXPECT_EQ(polls, std::make_pair(1, -2));
}

// A run-to scheduled right behind the halt of a running core (the main window's run to the break
// symbol) starts from the halted core: the halt sequence of that halt does not end it.
TEST_F(RunHalt, RunToRightBehindAHaltOfTheRunningCore)
{
    CRunListener listener;
    StartAtMain(listener);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Run(device->ScheduleContinue(GO_USER));
        listener.Clear();
        ASSERT_EQ(device->ScheduleHalt(), 0);
        Run(device->ScheduleRunTo(kDemoLoopHead));
        ASSERT_TRUE(WaitFor([&] { return listener.Has("HaltDone(0xDC,3)"); })) << Dump(listener);
        EXPECT_EQ(device->GetCurrentPC(), kDemoLoopHead);
        EXPECT_EQ(device->GetHiddenBPAddress(), -1);
        EXPECT_FALSE(listener.HasLog("run to: target not ready"));
    }
}

TEST_F(RunHalt, UserBreakpointHitPassesTheDisabledSemihostingTrap)
{
    CRunListener listener;
    StartAtMain(listener);
    Run(device->ScheduleSetBreakpoint(kDemoCounterStore, BP_STATE_ON, BP_TYPE_ANY));
    listener.Clear();
    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    // The trap on the way was stepped over without a word.
    EXPECT_EQ(listener.Calls("HaltDone"), std::vector<std::string>{"HaltDone(0xE0,2)"});
    EXPECT_EQ(device->GetBreakpoint(kDemoCounterStore).hitCount, 1u);
    EXPECT_EQ(device->GetCurrentPC(), kDemoCounterStore);
}

TEST_F(RunHalt, RunToAnAddressAndOverADisabledBreakpoint)
{
    CRunListener listener;
    StartAtMain(listener);
    Run(device->ScheduleSetBreakpoint(kDemoLoopHead, BP_STATE_DISABLED, BP_TYPE_SOFT));
    listener.Clear();
    Run(device->ScheduleRunTo(kDemoLoopHead));
    ASSERT_TRUE(WaitFor([&] { return listener.Has("HaltDone(0xDC,3)"); })) << Dump(listener);
    EXPECT_EQ(listener.Calls("HaltDone"), std::vector<std::string>{"HaltDone(0xDC,3)"});
    EXPECT_EQ(listener.Calls("RunToSymbol"), std::vector<std::string>{});
    const DEVICE_BP bp = device->GetBreakpoint(kDemoLoopHead);
    EXPECT_EQ(bp.state, BP_STATE_DISABLED);
    EXPECT_EQ(bp.type, BP_TYPE_SOFT);
    EXPECT_EQ(device->GetBreakpointCount(), 1);
    EXPECT_EQ(TARVOARM_GetBPInfoEx(-1, nullptr), 0);

    // A second run-to while the first is pending is refused. Both are queued before the device
    // takes either: the first one's run may end before a later job comes.
    listener.Clear();
    device->LockJobs();
    const int first = device->ScheduleRunTo(kDemoLeaf);
    const int second = device->ScheduleRunTo(kDemoMain);
    device->UnlockJobs();
    ASSERT_EQ(first, 0);
    Run(second);
    ASSERT_TRUE(WaitFor([&] { return listener.Has("HaltDone(0x50,3)"); })) << Dump(listener);
    EXPECT_TRUE(listener.HasLog("run to: target not ready"));
    EXPECT_EQ(listener.Calls("HaltDone"), std::vector<std::string>{"HaltDone(0x50,3)"});
    EXPECT_EQ(listener.Calls("Resume"), std::vector<std::string>{"ResumeDone(1)"});
}

// A run to several addresses (a function's copies and inlined calls) halts at whichever the core
// reaches first, as a run-to; its hidden breakpoints all go, a disabled user breakpoint at one of
// them stays. From main the loop head comes before Leaf.
TEST_F(RunHalt, RunToSeveralAddressesEndsAtTheFirstReached)
{
    CRunListener listener;
    StartAtMain(listener);
    Run(device->ScheduleSetBreakpoint(kDemoLeaf, BP_STATE_DISABLED, BP_TYPE_SOFT));
    listener.Clear();
    const U32 leafOrLoop[] = {kDemoLeaf, kDemoLoopHead};
    Run(device->ScheduleRunTo(2, leafOrLoop));
    ASSERT_TRUE(WaitFor([&] { return listener.Has("HaltDone(0xDC,3)"); })) << Dump(listener);
    EXPECT_EQ(listener.Calls("HaltDone"), std::vector<std::string>{"HaltDone(0xDC,3)"});
    EXPECT_EQ(device->GetHiddenBPAddress(), -1);
    EXPECT_EQ(TARVOARM_GetBPInfoEx(-1, nullptr), 0);
    EXPECT_EQ(device->GetBreakpoint(kDemoLeaf).state, BP_STATE_DISABLED);
    EXPECT_EQ(device->GetBreakpointCount(), 1);

    // The first of the addresses reached: a run-to as well.
    listener.Clear();
    const U32 leafOrMain[] = {kDemoLeaf, kDemoMain};
    Run(device->ScheduleRunTo(2, leafOrMain));
    ASSERT_TRUE(WaitFor([&] { return listener.Has("HaltDone(0x50,3)"); })) << Dump(listener);
    EXPECT_EQ(listener.Calls("Resume"), std::vector<std::string>{"ResumeDone(1)"});
    EXPECT_EQ(device->GetBreakpoint(kDemoMain).occupied, 0u);
    EXPECT_EQ(device->GetBreakpoint(kDemoLeaf).state, BP_STATE_DISABLED);
    EXPECT_EQ(TARVOARM_GetBPInfoEx(-1, nullptr), 0);
}

// The breakpoint window answers from the GUI thread while the device thread polls.
TEST_F(RunHalt, ConditionalBreakpointAnsweredFromTheGuiThread)
{
    CRunListener listener;
    StartAtMain(listener);
    Run(device->ScheduleSetBreakpoint(kDemoCounterStore, BP_STATE_ON, BP_TYPE_ANY));
    ASSERT_EQ(device->SetBPEvaluateFlag(kDemoCounterStore, true), 0);
    listener.condition = [&](U32) { return listener.evaluations >= 3; };
    listener.Clear();
    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    WaitIdle();
    Drain();
    EXPECT_EQ(listener.evaluations, 3);
    EXPECT_EQ(listener.Calls("HaltDone"), std::vector<std::string>{"HaltDone(0xE0,2)"});
    EXPECT_EQ(device->GetBreakpoint(kDemoCounterStore).hitCount, 3u);
    EXPECT_TRUE(device->IsHaltConfirmed());
    EXPECT_FALSE(device->IsHaltSequenceInProgress());
}

// A halt requested while a conditional breakpoint's decision is pending finds the core stopped but
// no halt shown: a decision to run on must not swallow it.
TEST_F(RunHalt, HaltRequestedWhileAConditionIsDecidedStopsTheRun)
{
    CRunListener listener;
    StartAtMain(listener);
    Run(device->ScheduleSetBreakpoint(kDemoCounterStore, BP_STATE_ON, BP_TYPE_ANY));
    ASSERT_EQ(device->SetBPEvaluateFlag(kDemoCounterStore, true), 0);
    listener.condition = [&](U32) {
        // The user presses Halt; the device takes the request before the answer comes.
        if (listener.evaluations == 1) {
            EXPECT_EQ(device->ScheduleHalt(), 0);
            WaitIdle();
        }
        return false;
    };
    listener.Clear();
    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty() || listener.evaluations > 1; }))
        << Dump(listener);
    WaitIdle();
    Drain();
    EXPECT_EQ(listener.evaluations, 1);
    EXPECT_EQ(listener.Calls("HaltDone"), std::vector<std::string>{"HaltDone(0xE0,2)"}) << Dump(listener);
    EXPECT_FALSE(device->IsRunning());
    EXPECT_TRUE(device->IsHaltConfirmed());
    EXPECT_FALSE(device->IsHaltSequenceInProgress());

    // The next run is not stopped by the request already served.
    listener.condition = [&](U32) { return listener.evaluations >= 3; };
    listener.evaluations = 0;
    listener.Clear();
    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    EXPECT_EQ(listener.evaluations, 3);
}

TEST_F(RunHalt, SemihostingCallReachesTheService)
{
    CFakeSemiHost& service = UseFakeSemiHost();
    struct Case
    {
        int answer;
        bool runsOn;
    };
    for (const Case c : {Case{0, true}, Case{1, false}}) {
        SCOPED_TRACE(c.answer);
        CRunListener listener;
        StartAtMain(listener);
        Run(device->ScheduleSetBreakpoint(kDemoCounterStore, BP_STATE_ON, BP_TYPE_ANY));
        service.answer.store(c.answer);
        service.calls.store(0);
        listener.Clear();
        Run(device->ScheduleContinue(GO_USER));
        ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
        EXPECT_EQ(service.calls.load(), 1);
        EXPECT_EQ(service.lastPC.load(), kDemoTrap);
        EXPECT_EQ(service.lastR0.load(), 4u);
        if (c.runsOn) {
            EXPECT_EQ(listener.Calls("HaltDone"), std::vector<std::string>{"HaltDone(0xE0,2)"});
            // The run on from a served call is no resume of the user's: windows hear nothing of it.
            EXPECT_EQ(listener.Calls("Resume"), std::vector<std::string>{"ResumeDone(0)"});
        } else {
            EXPECT_EQ(listener.Calls("HaltDone"), std::vector<std::string>{"HaltDone(0x9C,0)"});
            EXPECT_EQ(TARVOARM_ReadReg(15) & ~1u, kDemoTrap);
        }
        Run(device->ScheduleClearAllBreakpoints());
    }
    // After a served call the next halt is watched for closely, as long as the target runs on.
    CRunListener listener;
    StartAtMain(listener);
    service.answer.store(0);
    service.calls.store(0);
    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(WaitFor([&] { return service.calls.load() == 1; }));
    WaitIdle();
    EXPECT_TRUE(device->IsRunning());
    EXPECT_LE(CDeviceTestAccess::HaltPollPeriodMs(), CDevice::kStepPollMs);
    Run(device->ScheduleHalt());
    ASSERT_TRUE(WaitFor([&] { return !device->IsRunning(); }));
    Run(device->ScheduleContinue(GO_USER));
    EXPECT_EQ(CDeviceTestAccess::HaltPollPeriodMs(), 50u) << "a resume of the user's is watched as usual";
    Run(device->ScheduleHalt());
    // Input text goes to the service; a length that is not the text's is refused.
    Run(device->ScheduleSetSemihostingInputText("abc"));
    {
        std::lock_guard<std::mutex> lock(service.inputMutex);
        EXPECT_EQ(service.input, "abc");
    }
    EXPECT_EQ(OnDevice([&] { return device->SetSemihostingInputText(2, "abc"); }), -1);
}

// A halt asked for while the core stands at the trap stops it right after the call, the call's
// answer in place: whether the request comes while the call is served, reaches the device before
// its poll sees the stop or before the halt watching does, and whether the call is served or
// discarded.
TEST_F(RunHalt, HaltAskedForAtAHostCallStopsRightAfterIt)
{
    CFakeSemiHost& service = UseFakeSemiHost();
    constexpr U32 kAnswer = 0x5A;
    enum WHEN
    {
        DURING_THE_CALL,
        BEFORE_THE_POLL,         // queued while the device has not looked at the core since it stopped
        BEFORE_THE_STOP_IS_SEEN, // the halt job finds the core running by the last poll
    };
    struct Case
    {
        bool served;
        WHEN when;
    };
    for (const Case c :
         {Case{true, DURING_THE_CALL}, Case{true, BEFORE_THE_POLL}, Case{true, BEFORE_THE_STOP_IS_SEEN},
          Case{false, BEFORE_THE_POLL}, Case{false, BEFORE_THE_STOP_IS_SEEN}}) {
        SCOPED_TRACE(testing::Message() << "served " << c.served << " when " << c.when);
        CRunListener listener;
        StartAtMain(listener);
        service.enabled.store(c.served);
        service.answer.store(0);
        service.result.store(kAnswer);
        service.calls.store(0);
        service.onCall = nullptr;
        if (c.when == DURING_THE_CALL) {
            // The call is held open until the halt is queued.
            service.onCall = [&] { EXPECT_EQ(device->ScheduleHalt(), 0); };
            Run(device->ScheduleContinue(GO_USER));
        } else {
            device->LockJobs();
            ASSERT_NO_FATAL_FAILURE(RunToTheTrapUnseen());
            if (c.when == BEFORE_THE_POLL) {
                CDeviceTestAccess::ForgetHaltQuery();
            } else {
                CDeviceTestAccess::StampHaltQuery();
            }
            ASSERT_EQ(device->ScheduleHalt(), 0);
            device->UnlockJobs();
        }
        ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
        WaitIdle();
        Drain();
        EXPECT_EQ(listener.Calls("HaltDone"), std::vector<std::string>{"HaltDone(0x9E,0)"}) << Dump(listener);
        EXPECT_EQ(TARVOARM_ReadReg(15) & ~1u, kDemoTrap + 2);
        EXPECT_EQ(device->GetCurrentPC(), kDemoTrap + 2);
        EXPECT_EQ(service.calls.load(), c.served ? 1 : 0);
        if (c.served) {
            EXPECT_EQ(TARVOARM_ReadReg(0), kAnswer);
        }
        EXPECT_FALSE(device->IsRunning());
        EXPECT_TRUE(device->IsHaltConfirmed());
        EXPECT_FALSE(device->IsHaltSequenceInProgress());
    }
}

// The halt job is followed at once by a look at the core, not a poll period after the last one.
TEST_F(RunHalt, RequestedHaltIsSeenAtTheNextLook)
{
    CRunListener listener;
    StartAtMain(listener);
    Run(device->ScheduleContinue(GO_USER));
    listener.Clear();
    const bool halted = OnDevice([&] {
        // The device has just found the core running.
        CDeviceTestAccess::StampHaltQuery();
        EXPECT_EQ(device->Halt(), 0);
        device->CheckHandleHalt();
        return device->IsHalted();
    });
    EXPECT_TRUE(halted);
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    EXPECT_EQ(listener.Calls("HaltDone"),
              std::vector<std::string>{"HaltDone(" + CRunListener::Hex(device->GetCurrentPC()) + ",0)"});
}

// Halt-during-access reads of the demo's counter while the core stands at the breakpoint on its
// store, which the device has not seen yet: the core stays there and the halt is reported once.
class RunHaltAccess : public RunHaltTest
{
protected:
    // probeCommand runs before the reads; the counter must not move and one halt be reported.
    void ExpectReadsKeepTheHalt(int reads, const char* probeCommand)
    {
        CRunListener listener;
        StartAtMain(listener);
        Run(device->ScheduleSetBreakpoint(kDemoCounterStore, BP_STATE_ON, BP_TYPE_ANY));
        listener.Clear();
        Run(device->ScheduleContinue(GO_USER));
        U32 counter = 0;
        device->LockJobs();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (TARVOARM_IsHalted() != 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(TARVOARM_IsHalted(), 1);
        EXPECT_EQ(TARVOARM_ReadMemU32(kDemoCounter, 1, &counter, nullptr), 1);
        // The last poll is recent: the device has not seen the halt yet.
        CDeviceTestAccess::StampHaltQuery();
        if (probeCommand) ProbeCommand(probeCommand);
        for (int i = 0; i < reads; ++i)
            ReadCounterHaltingForAccess();
        device->UnlockJobs();
        ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
        EXPECT_EQ(listener.Calls("HaltDone"), std::vector<std::string>{"HaltDone(0xE0,2)"});
        U32 after = 0;
        EXPECT_EQ(TARVOARM_ReadMemU32(kDemoCounter, 1, &after, nullptr), 1);
        EXPECT_EQ(after, counter);
        EXPECT_EQ(device->GetBreakpoint(kDemoCounterStore).hitCount, 1u);
    }

    void ReadCounterHaltingForAccess()
    {
        U8 data[4] = {};
        U8 status[4] = {};
        EXPECT_EQ(device->ReadMem(kDemoCounter, 4, 0, AW_AUTO, MAF_HALT_DURING_ACCESS, data, status), 4);
    }
};

// A target stopped at a breakpoint since the last poll stays there through halt-during-access reads.
TEST_F(RunHaltAccess, HaltDuringAccessReadsKeepAFreshHalt)
{
    ExpectReadsKeepTheHalt(3, nullptr);
}

// The device's query before its halt misses the stop (the core reached the breakpoint after the
// answer): the halt finds the core at the breakpoint, and the read does not resume it past it.
TEST_F(RunHaltAccess, AHaltForAccessThatFindsABreakpointHitKeepsIt)
{
    ExpectReadsKeepTheHalt(1, "Test.FailNext IsHalted");
}

// The device's query before its halt misses the core's stop at a host call: the read resumes the
// core at the trap, which stops there again for the call to be served, and the run goes on.
TEST_F(RunHaltAccess, AHaltForAccessThatFindsAHostCallLeavesItToBeServed)
{
    CFakeSemiHost& service = UseFakeSemiHost();
    CRunListener listener;
    StartAtMain(listener);
    Run(device->ScheduleSetBreakpoint(kDemoCounterStore, BP_STATE_ON, BP_TYPE_ANY));
    listener.Clear();
    device->LockJobs();
    ASSERT_NO_FATAL_FAILURE(RunToTheTrapUnseen());
    CDeviceTestAccess::StampHaltQuery();
    ProbeCommand("Test.FailNext IsHalted");
    ReadCounterHaltingForAccess();
    device->UnlockJobs();
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    EXPECT_EQ(listener.Calls("HaltDone"), std::vector<std::string>{"HaltDone(0xE0,2)"});
    EXPECT_EQ(service.calls.load(), 1);
    EXPECT_EQ(service.lastPC.load(), kDemoTrap);
}

TEST_F(RunHalt, ConnectionLossIsReportedOnce)
{
    CRunListener listener;
    StartAtMain(listener);
    Run(device->ScheduleContinue(GO_USER));
    listener.Clear();
    device->LockJobs();
    ProbeCommand("Test.LoseConnection");
    for (U32 i = 0; i < 3; ++i)
        ASSERT_EQ(device->ScheduleReadReg(i), 0);
    const U64 cancelled = device->GetJobStats().cancelled;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!device->IsConnectionLost() && std::chrono::steady_clock::now() < deadline) {
        device->CheckHandleHalt();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(device->IsConnectionLost());
    EXPECT_EQ(device->GetJobStats().cancelled - cancelled, 3u);
    // Later polls find the same loss.
    device->OnInvalidHaltStatus();
    device->UnlockJobs();
    WaitIdle();
    Drain();
    EXPECT_EQ(listener.Count("ConnectionLost"), 1);
    EXPECT_EQ(
        std::count(listener.logTexts.begin(), listener.logTexts.end(), "Invalid connection status received"),
        1);
    Run(device->ScheduleContinue(GO_USER));
    EXPECT_TRUE(listener.HasLog("Continue: connection lost"));
    EXPECT_EQ(listener.Calls("Resume"), std::vector<std::string>{"ResumeFailed(0)"});
    Run(Schedule(JT_DISCONNECT));
    EXPECT_FALSE(device->IsConnected());
}

TEST_F(RunHalt, InitialisingSPAndPCIsReportedAsAHalt)
{
    CRunListener listener;
    ASSERT_EQ(ElfWrap::Open(ZELVO_FIRMWARE_DIR "/demo_cm3.elf"), 0);
    CDevice::SetProgramQueries(&g_elfWrapProgramQueries);
    ConnectAndDownload();
    Run(device->ScheduleReset(RM_RESET_HALT));
    // Somewhere else, so that the request has something to set.
    OnDevice([&] { return device->WriteReg(15, kDemoMain); });
    listener.Clear();
    device->RequestInitSPandPC();
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    const U32 pc = VectorWord(1) & ~1u;
    EXPECT_EQ(listener.Calls("HaltDone"),
              std::vector<std::string>{"HaltDone(" + CRunListener::Hex(pc) + ",1)"});
}

} // namespace
