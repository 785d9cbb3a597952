// Breakpoints and data breakpoints on the simulated Cortex-M3 running the demo program.
#include "BreakpointSupport.h"

#include "app/Log.h"

namespace {

// Addresses in demo_cm3.elf (arm-none-eabi-objdump -d).
constexpr U32 kLeaf = 0x50;
constexpr U32 kMiddle = 0x58;
constexpr U32 kTop = 0x6C;
constexpr U32 kMain = 0x80;
constexpr U32 kLoopBase = 0xDA; // ldr r4, =0x20000000, then the counting loop
constexpr U32 kLoopHead = 0xDC;
// r4 holds 0x20000000, so this stores to kCounter. The instruction is two bytes long, which makes
// kCounterStore + 2 the next one.
constexpr U32 kCounterStore = 0xE0; // str r3, [r4, #4]
constexpr U32 kTicks = 0x20000000;
constexpr U32 kCounter = 0x20000004;

class BreakpointTarget : public BreakpointTest
{
protected:
    // The probe's record of the breakpoint at the address; a zero handle when it has none.
    static TARVO_BP_INFO ProbeBP(U32 address)
    {
        TARVO_BP_INFO info = {};
        info.u32Size = TARVO_BP_INFO_SIZE;
        // Index -1 returns the number of breakpoints on the probe; indexes from 0 up then fetch
        // the single records.
        const int count = TARVOARM_GetBPInfoEx(-1, &info);
        for (int i = 0; i < count; ++i) {
            // Cleared for every record so that nothing is left from the one before. This also
            // wipes the size field, which therefore has to be set again before each call.
            info = TARVO_BP_INFO{};
            info.u32Size = TARVO_BP_INFO_SIZE;
            EXPECT_EQ(TARVOARM_GetBPInfoEx(i, &info), 0);
            if (info.u32Addr == address) return info;
        }
        return TARVO_BP_INFO{};
    }
    // Asks the probe and not the device's own list, so a test can see when the two differ, as they
    // do for a disabled breakpoint.
    static int ProbeBPCount() { return TARVOARM_GetBPInfoEx(-1, nullptr); }
    static int ProbeWPCount() { return TARVOARM_GetWPInfoEx(-1, nullptr); }
    U32 Handle(U32 address) { return ProbeBP(address).u32Handle; }
};

TEST_F(BreakpointTarget, SameTypeKeepsTheProbeBreakpointAnotherTypeRecreatesIt)
{
    // The program file supplies the Thumb digit in the request flags: 0xFFFFFFF0 for type ANY
    // becomes 0xFFFFFFF2. Without an open file the digit would be 0.
    ASSERT_EQ(ElfWrap::Open(ZELVO_FIRMWARE_DIR "/demo_cm3.elf"), 0);
    ConnectAndDownload();
    CBreakpointListener listener;
    Run(device->ScheduleSetBreakpoint(kLeaf, BP_STATE_ON, BP_TYPE_ANY));
    const TARVO_BP_INFO first = ProbeBP(kLeaf);
    ASSERT_NE(first.u32Handle, 0u);
    EXPECT_EQ(first.u32ReqFlags, 0xFFFFFFF2u);
    EXPECT_EQ(device->FindProbeBPHandle(kLeaf), first.u32Handle);

    Run(device->ScheduleSetBreakpoint(kLeaf, BP_STATE_ON, BP_TYPE_ANY));
    // An equal handle proves that the breakpoint was left in place and not removed and set again.
    EXPECT_EQ(Handle(kLeaf), first.u32Handle);

    Run(device->ScheduleSetBreakpoint(kLeaf, BP_STATE_ON, BP_TYPE_SOFT));
    const TARVO_BP_INFO soft = ProbeBP(kLeaf);
    EXPECT_NE(soft.u32Handle, 0u);
    EXPECT_NE(soft.u32Handle, first.u32Handle);
    EXPECT_EQ(soft.u32ReqFlags, 0x000000F2u);
    // The count of 1 shows that the old breakpoint was removed when the type changed; a new handle
    // alone would not rule out a second one at the same address.
    EXPECT_EQ(ProbeBPCount(), 1);
    EXPECT_EQ(device->GetBreakpoint(kLeaf).type, BP_TYPE_SOFT);

    // Disabled: off the probe, still listed.
    Run(device->ScheduleSetBreakpoint(kLeaf, BP_STATE_DISABLED, BP_TYPE_SOFT));
    EXPECT_EQ(ProbeBPCount(), 0);
    EXPECT_EQ(device->GetBreakpoint(kLeaf).state, BP_STATE_DISABLED);
    EXPECT_EQ(device->GetBreakpointCount(), 1);
    Run(device->ScheduleSetBreakpoint(kLeaf, BP_STATE_ON, BP_TYPE_HARD));
    EXPECT_EQ(ProbeBP(kLeaf).u32ReqFlags, 0xFFFFFF02u);
    EXPECT_EQ(ProbeBP(kLeaf).u32ImplFlags, TARVO_BP_TYPE_HW);

    Run(device->ScheduleClearBreakpoint(kLeaf));
    EXPECT_EQ(ProbeBPCount(), 0);
    EXPECT_EQ(device->BpListFind(kLeaf), -1);
    EXPECT_EQ(listener.calls,
              (std::vector<std::string>{"SetBPDone(0x50)", "BPStateChanged", "SetBPDone(0x50)",
                                        "BPStateChanged", "SetBPDone(0x50)", "BPStateChanged",
                                        "SetBPDone(0x50)", "BPStateChanged", "SetBPDone(0x50)",
                                        "BPStateChanged", "ClearBPDone(0x50)", "BPStateChanged"}));
}

TEST_F(BreakpointTarget, SeventhHardwareBreakpointFails)
{
    ConnectAndDownload();
    CBreakpointListener listener;
    // These six use up the hardware breakpoints of the simulated core, so the next hard one, at
    // 0xE2, is refused by the probe.
    const U32 addresses[] = {kLeaf, kMiddle, kTop, kMain, kLoopHead, kCounterStore};
    Run(device->ScheduleSetBreakpoints(6, addresses, BP_STATE_ON, BP_TYPE_HARD));
    Run(device->ScheduleSetBreakpoint(kCounterStore + 2, BP_STATE_ON, BP_TYPE_HARD));
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"SetBPsDone(6)", "BPStateChanged",
                                                        "SetBPFailed(0xE2)", "BPStateChanged"}));
    EXPECT_EQ(listener.results.front(), 6);
    EXPECT_EQ(device->GetBreakpointCount(), 6);
    // A new breakpoint that the probe refuses is not kept in the list. This differs from the type
    // change below, where the record already exists and stays as disabled.
    EXPECT_EQ(device->BpListFind(kCounterStore + 2), -1);
    EXPECT_EQ(ProbeBPCount(), 6);
    // Logged as an error, also outside debug mode.
    const auto it =
        std::find(listener.logTexts.begin(), listener.logTexts.end(), "SetBreakpoint: TARVO API call failed");
    ASSERT_NE(it, listener.logTexts.end());
    // logFlags runs parallel to logTexts, so the position of the text also gives the flags of the
    // same message.
    EXPECT_TRUE(listener.logFlags[size_t(it - listener.logTexts.begin())] & MSG_ERROR);

    // A soft one still fits; a type change that the probe refuses leaves the breakpoint disabled.
    Run(device->ScheduleSetBreakpoint(kCounterStore + 2, BP_STATE_ON, BP_TYPE_SOFT));
    EXPECT_EQ(device->GetBreakpoint(kCounterStore + 2).state, BP_STATE_ON);
    Run(device->ScheduleSetBreakpoint(kCounterStore + 2, BP_STATE_ON, BP_TYPE_HARD));
    EXPECT_EQ(device->GetBreakpoint(kCounterStore + 2).state, BP_STATE_DISABLED);
    EXPECT_EQ(device->GetBreakpoint(kCounterStore + 2).type, BP_TYPE_HARD);
    // The soft breakpoint is already gone from the probe when the hard one is refused, and it is
    // not put back. The record therefore has to be disabled, or the list would show a breakpoint
    // that cannot stop the core.
    EXPECT_EQ(Handle(kCounterStore + 2), 0u);
}

TEST_F(BreakpointTarget, ResetClearsTheHiddenBreakpointAndKeepsTheUserOne)
{
    ConnectAndDownload();
    // Alone: gone from the probe after the reset.
    Run(device->ScheduleSetBreakpoint(kTop, BP_STATE_ON_HIDDEN, BP_TYPE_ANY));
    EXPECT_EQ(device->GetHiddenBPAddress(), kTop);
    EXPECT_NE(Handle(kTop), 0u);
    // The hidden breakpoint is on the probe but not counted, since it is kept apart from the list.
    EXPECT_EQ(device->GetBreakpointCount(), 0);
    Run(device->ScheduleReset(RM_RESET_HALT));
    EXPECT_EQ(device->GetHiddenBPAddress(), -1);
    EXPECT_EQ(ProbeBPCount(), 0);

    // Over a user breakpoint: the user's stays, on the probe and with its counters.
    Run(device->ScheduleSetBreakpoint(kLoopHead, BP_STATE_ON, BP_TYPE_ANY));
    ASSERT_EQ(device->SetBPEvaluateFlag(kLoopHead, true), 0);
    CDeviceTestAccess::SetBPHitCount(kLoopHead, 3);
    const U32 handle = Handle(kLoopHead);
    Run(device->ScheduleSetBreakpoint(kLoopHead, BP_STATE_ON_HIDDEN, BP_TYPE_ANY));
    // Both want the same address and type, so the hidden one shares the probe breakpoint that is
    // already there. The reset must therefore not remove it together with the hidden address.
    EXPECT_EQ(Handle(kLoopHead), handle);
    EXPECT_EQ(device->GetHiddenBPAddress(), kLoopHead);
    EXPECT_EQ(device->GetBreakpoint(kLoopHead).state, BP_STATE_ON); // the listed record is shown
    Run(device->ScheduleReset(RM_RESET_HALT));
    EXPECT_EQ(device->GetHiddenBPAddress(), -1);
    const DEVICE_BP bp = device->GetBreakpoint(kLoopHead);
    EXPECT_EQ(bp.state, BP_STATE_ON);
    EXPECT_EQ(bp.evaluate, 1);
    EXPECT_EQ(bp.hitCount, 3u);
    // Only a handle other than zero is required here, not the old one, so the reset may set the
    // breakpoint again.
    EXPECT_NE(Handle(kLoopHead), 0u);
    EXPECT_EQ(ProbeBPCount(), 1);
}

TEST_F(BreakpointTarget, ListsSurviveDisconnection)
{
    CBreakpointListener listener;
    const WP armed = MakeWatchpoint(kCounter, BP_STATE_ON, AT_WRITE_ONLY, AW_WORD);
    const WP disabled = MakeWatchpoint(kTicks, BP_STATE_DISABLED, AT_READ_WRITE, AW_AUTO);
    // Scheduled before any connection, so these jobs fill only the lists; the probe gets the
    // breakpoints when the device connects.
    Run(device->ScheduleSetBreakpoint(kLoopHead, BP_STATE_ON, BP_TYPE_ANY));
    Run(device->ScheduleSetBreakpoint(kTop, BP_STATE_DISABLED, BP_TYPE_ANY));
    Run(ScheduleWatchpointJob(device, JT_SET_WPS, {armed, disabled}));
    EXPECT_EQ(listener.results, (std::vector<I64>{0, 0, 2}));
    // The second round shows that a disconnection keeps enough in the lists to arm the same
    // breakpoints once more.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ConnectAndDownload();
        // Two are listed, but the one at kTop is disabled and must not reach the probe. The same
        // holds for the two data breakpoints.
        EXPECT_EQ(ProbeBPCount(), 1);
        EXPECT_NE(Handle(kLoopHead), 0u);
        EXPECT_EQ(ProbeWPCount(), 1);
        EXPECT_GE(device->FindProbeWPHandle(armed), 0);
        EXPECT_EQ(device->FindProbeWPHandle(disabled), -1);

        Run(Schedule(JT_DISCONNECT));
        EXPECT_FALSE(device->IsConnected());
        EXPECT_EQ(ProbeBPCount(), 0);
        EXPECT_EQ(ProbeWPCount(), 0);
        EXPECT_EQ(device->GetBreakpointCount(), 2);
        std::vector<WP> expected = {armed, disabled};
        EXPECT_EQ(ListedWatchpoints(device), expected);
    }
}

// Room is checked before anything reaches the probe, so a full list leaves nothing behind there.
TEST_F(BreakpointTarget, FullListsPlaceNothing)
{
    ConnectAndDownload();
    // Both lists are filled with disabled records, so they are full while the probe has nothing.
    // Any breakpoint counted there later comes from the jobs below.
    for (U32 i = 0; i < 256; ++i) {
        ASSERT_GE(device->BpListInsert(0x1000 + 2 * i, BP_STATE_DISABLED, BP_TYPE_ANY), 0);
        ASSERT_GE(device->WpListInsert(
                      MakeWatchpoint(0x20001000 + 4 * i, BP_STATE_DISABLED, AT_READ_ONLY, AW_WORD)),
                  0);
    }
    CBreakpointListener listener;
    Run(device->ScheduleSetBreakpoint(kLeaf, BP_STATE_ON, BP_TYPE_ANY));
    Run(ScheduleWatchpointJob(device, JT_SET_WPS,
                              {MakeWatchpoint(kCounter, BP_STATE_ON, AT_WRITE_ONLY, AW_WORD)}));
    EXPECT_EQ(ProbeBPCount(), 0);
    EXPECT_EQ(ProbeWPCount(), 0);
    // For the single breakpoint 0 says nothing about success, so the callback is checked as well.
    // For the data breakpoint 0 is a real count: none was taken.
    EXPECT_EQ(listener.results, (std::vector<I64>{0, 0}));
    EXPECT_EQ(listener.calls[0], "SetBPFailed(0x50)");
    // Run-to and stepping still get their breakpoint.
    Run(device->ScheduleSetBreakpoint(kLeaf, BP_STATE_ON_HIDDEN, BP_TYPE_ANY));
    EXPECT_EQ(ProbeBPCount(), 1);
    EXPECT_EQ(device->GetHiddenBPAddress(), kLeaf);
    // Disabled ones that are listed arm without needing room.
    Run(device->ScheduleSetBreakpoint(0x1000, BP_STATE_ON, BP_TYPE_ANY));
    // One is the hidden breakpoint at kLeaf, the other the listed one at 0x1000, which only
    // changes its state and needs no new record.
    EXPECT_EQ(ProbeBPCount(), 2);
}

TEST_F(BreakpointTarget, DataBreakpointStopsTheRunningDemoAfterTheStore)
{
    ConnectAndDownload();
    Run(device->ScheduleReset(RM_RESET_HALT));
    // Register 15 is the program counter. Starting at the load of r4 and not at the loop head
    // makes sure that the store goes to the counter whatever r4 held after the reset.
    ASSERT_EQ(TARVOARM_WriteReg(15, kLoopBase), 0);
    U32 before = 0;
    ASSERT_EQ(TARVOARM_ReadMemU32(kCounter, 1, &before, nullptr), 1);
    CBreakpointListener listener;
    Run(ScheduleWatchpointJob(device, JT_SET_WPS,
                              {MakeWatchpoint(kCounter, BP_STATE_ON, AT_WRITE_ONLY, AW_WORD)}));
    EXPECT_EQ(listener.results, std::vector<I64>{1});
    Run(Schedule(JT_CONTINUE, GO_USER));
    device->LockJobs();
    EXPECT_EQ(device->WaitForHaltedOrTimeout(20000), 0);
    device->UnlockJobs();
    // The core stops after the store has completed, so the counter has already changed and the
    // program counter is at 0xE0 + 2 = 0xE2. The single increment below shows that the loop was
    // stopped on its first pass.
    EXPECT_EQ(TARVOARM_ReadReg(15), kCounterStore + 2);
    U32 after = 0;
    ASSERT_EQ(TARVOARM_ReadMemU32(kCounter, 1, &after, nullptr), 1);
    EXPECT_EQ(after, before + 1);
}

TEST_F(BreakpointTarget, RefusedComparatorIsRecordedInTheList)
{
    ConnectAndDownload();
    // Four address comparators on this core.
    std::vector<WP> wps;
    // One more than the comparators can hold, so the first four are armed and the fifth is
    // refused.
    for (U32 i = 0; i < 5; ++i) {
        wps.push_back(MakeWatchpoint(0x20000100 + 4 * i, BP_STATE_ON, AT_WRITE_ONLY, AW_WORD));
    }
    CBreakpointListener listener;
    Run(ScheduleWatchpointJob(device, JT_SET_WPS, wps));
    EXPECT_EQ(listener.results, std::vector<I64>{4});
    EXPECT_EQ(listener.jobRecords, wps); // the job's records are left as given
    const std::vector<WP> listed = ListedWatchpoints(device);
    ASSERT_EQ(listed.size(), 5u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(listed[i], wps[i]) << i;
    }
    EXPECT_EQ(listed[4].state, U32(BP_STATE_DISABLED));
    // The code is kept unsigned in the record but logged as a signed number: 0x80000002 is
    // -2147483648 + 2 = -2147483646, the value in the log text below.
    EXPECT_EQ(listed[4].error, 0x80000002u);
    EXPECT_EQ(Util::WatchpointErrorText(int(listed[4].error)), "no more address comparision units");
    EXPECT_TRUE(listener.HasLog("SetWatchpoint: TARVO API call failed with error code -2147483646"));

    // Disabling one frees its comparator: the refused one arms when set again.
    WP off = wps[0];
    off.state = BP_STATE_DISABLED;
    WP again = listed[4];
    again.state = BP_STATE_ON;
    // The order matters: the disabled record comes first, so its comparator is free by the time
    // the refused one is tried again.
    Run(ScheduleWatchpointJob(device, JT_SET_WPS, {off, again}));
    EXPECT_EQ(listener.results.back(), 2);
    EXPECT_EQ(ProbeWPCount(), 4);
    EXPECT_EQ(device->FindProbeWPHandle(wps[0]), -1);
    // Arming successfully also clears the old error; otherwise the record would look armed and
    // refused at once.
    EXPECT_EQ(ListedWatchpoints(device)[4].error, 0u);
    EXPECT_EQ(ListedWatchpoints(device)[4].state, U32(BP_STATE_ON));
}

TEST_F(BreakpointTarget, ProbeMaskOfThreeCountsAsZero)
{
    ConnectAndDownload();
    const WP wp = MakeWatchpoint(kCounter, BP_STATE_ON, AT_READ_WRITE, AW_AUTO);
    TARVO_DATA_EVENT event;
    CDevice::FillDataEvent(wp, &event);
    // The event goes straight to the probe and not through the device, so its mask can differ from
    // that of the record, which is 0.
    event.u32AddrMask = 3;
    U32 handle = 0;
    ASSERT_EQ(TARVOARM_SetDataEvent(&event, &handle), 0);
    EXPECT_EQ(device->FindProbeWPHandle(wp), I64(handle));
    WP masked = wp;
    masked.addrMask = 3;
    EXPECT_EQ(device->FindProbeWPHandle(masked), I64(handle));
    // Only 3 is treated like 0. With 7 the data breakpoint covers a different range and must not
    // match.
    masked.addrMask = 7;
    EXPECT_EQ(device->FindProbeWPHandle(masked), -1);
    // Found, so a clear removes it from the probe.
    device->LockJobs();
    // The data breakpoint was never listed, so the clear has to find it on the probe by its
    // fields. The direct call needs the job lock.
    EXPECT_EQ(device->ClearWatchpoint(wp), 0);
    device->UnlockJobs();
    EXPECT_EQ(ProbeWPCount(), 0);
}

} // namespace
