// The breakpoint and data-breakpoint lists, the probe records built from them and the capability
// flags, without a target.
#include "BreakpointSupport.h"

#include <functional>
#include <set>

namespace {

// Not connected: the jobs change only the lists.
using BreakpointLists = BreakpointTest;

TEST_F(BreakpointLists, CodeListStaysCompactAndKeepsCountersOnUpdate)
{
    // The insert returns the index of the record, so on an empty list the first three addresses
    // get 0, 1 and 2.
    EXPECT_EQ(device->BpListInsert(0x100, BP_STATE_ON, BP_TYPE_ANY), 0);
    EXPECT_EQ(device->BpListInsert(0x200, BP_STATE_ON, BP_TYPE_HARD), 1);
    EXPECT_EQ(device->BpListInsert(0x300, BP_STATE_DISABLED, BP_TYPE_SOFT), 2);
    ASSERT_EQ(device->SetBPEvaluateFlag(0x200, true), 0);
    EXPECT_EQ(device->SetBPEvaluateFlag(0x400, true), -1);
    // Nothing runs here that could hit a breakpoint, so the count is planted directly to see
    // whether the update below keeps it.
    CDeviceTestAccess::SetBPHitCount(0x200, 7);

    // An update keeps the place, the hit count and the evaluate flag.
    EXPECT_EQ(device->BpListInsert(0x200, BP_STATE_DISABLED, BP_TYPE_SOFT), 1);
    DEVICE_BP bp = device->GetBreakpoint(0x200);
    EXPECT_EQ(bp.address, 0x200u);
    EXPECT_EQ(bp.hitCount, 7u);
    EXPECT_EQ(bp.evaluate, 1);
    EXPECT_EQ(bp.occupied, 1);
    EXPECT_EQ(bp.state, BP_STATE_DISABLED);
    EXPECT_EQ(bp.type, BP_TYPE_SOFT);
    EXPECT_EQ(device->GetBreakpointCount(), 3);

    // Removal moves the later records down.
    EXPECT_EQ(device->BpListRemove(0), 0);
    // With index 0 removed, 0x200 moves from 1 to 0 and 0x300 from 2 to 1. An index kept from
    // before a removal is therefore stale and has to be looked up again.
    EXPECT_EQ(device->BpListFind(0x200), 0);
    EXPECT_EQ(device->BpListFind(0x300), 1);
    EXPECT_EQ(device->BpListFind(0x100), -1);
    EXPECT_EQ(device->BpListOccupied(2), 0);
    EXPECT_EQ(device->BpListGetInsertPos(), 2);
    EXPECT_EQ(device->GetBreakpointCount(), 2);

    // Two records are left, at 0 and 1. So 2 is the first free place, 255 the last place of the
    // list, and 256 and -1 lie outside it; all four must be refused without changing anything.
    const int refused[] = {2, 255, 256, -1};
    for (int index : refused) {
        EXPECT_EQ(device->BpListRemove(index), -1) << index;
    }
    EXPECT_EQ(device->BpListOccupied(256), 0);

    // Hit counters to 0, the rest kept.
    EXPECT_EQ(device->ResetBreakpointHitCounts(), 0);
    EXPECT_EQ(device->GetBreakpoint(0x200).hitCount, 0u);
    EXPECT_EQ(device->GetBreakpoint(0x200).evaluate, 1);

    // Not listed: all zero.
    bp = device->GetBreakpoint(0x100);
    // Zero is also a possible breakpoint address, so a caller has to look at occupied to tell a
    // missing record from a real one.
    EXPECT_EQ(bp.address, 0u);
    EXPECT_EQ(bp.occupied, 0);
    EXPECT_EQ(bp.state, BP_STATE_OFF);
}

TEST_F(BreakpointLists, FullCodeListAndOneRemoved)
{
    // Fills the list to its capacity with the addresses 0x1000 to 0x13FC, so 0x8000 below is
    // certain to be a new one. The jobs are not used, only the list itself.
    for (U32 i = 0; i < 256; ++i) {
        ASSERT_EQ(device->BpListInsert(0x1000 + 4 * i, BP_STATE_DISABLED, BP_TYPE_ANY), int(i));
    }
    EXPECT_EQ(device->BpListGetInsertPos(), -1);
    EXPECT_EQ(device->BpListInsert(0x8000, BP_STATE_ON, BP_TYPE_ANY), -1);
    EXPECT_EQ(device->BpListInsert(0x1000, BP_STATE_ON, BP_TYPE_ANY), 0); // an update still works
    EXPECT_EQ(device->GetBreakpointCount(), 256);

    // Index 100 holds 0x1190. Once it is gone, 0x1194 moves from 101 to 100 and the last address,
    // 0x13FC, from 255 to 254, which leaves 255 as the only free place.
    ASSERT_EQ(device->BpListRemove(100), 0);
    EXPECT_EQ(device->GetBreakpointCount(), 255);
    for (int i = 0; i < 255; ++i) {
        EXPECT_EQ(device->BpListOccupied(i), 1) << i;
    }
    EXPECT_EQ(device->BpListOccupied(255), 0);
    EXPECT_EQ(device->BpListGetInsertPos(), 255);
    EXPECT_EQ(device->BpListFind(0x1000 + 4 * 101), 100);
    EXPECT_EQ(device->BpListFind(0x1000 + 4 * 255), 254);
}

// While disconnected a set changes only the list; a full list refuses a new address, but never the
// hidden breakpoint.
TEST_F(BreakpointLists, FullListRefusesNewAddressesButNotTheHiddenBreakpoint)
{
    // The records are disabled and go straight into the list, so the listener created afterwards
    // sees just the three jobs that follow.
    for (U32 i = 0; i < 256; ++i) {
        ASSERT_GE(device->BpListInsert(0x1000 + 4 * i, BP_STATE_DISABLED, BP_TYPE_ANY), 0);
    }
    CBreakpointListener listener;
    Run(device->ScheduleSetBreakpoint(0x8000, BP_STATE_ON, BP_TYPE_ANY));
    Run(device->ScheduleSetBreakpoint(0x1004, BP_STATE_ON, BP_TYPE_HARD));
    Run(device->ScheduleSetBreakpoint(0x9000, BP_STATE_ON_HIDDEN, BP_TYPE_ANY));
    // A failed job is followed by BPStateChanged just like a successful one, so that call alone
    // does not mean that the list has changed.
    EXPECT_EQ(listener.calls,
              (std::vector<std::string>{"SetBPFailed(0x8000)", "BPStateChanged", "SetBPDone(0x1004)",
                                        "BPStateChanged", "SetBPDone(0x9000)", "BPStateChanged"}));
    EXPECT_TRUE(listener.HasLog("SetBreakpoint: breakpoint list full"));
    EXPECT_EQ(device->GetBreakpoint(0x1004).state, BP_STATE_ON);
    EXPECT_EQ(device->GetHiddenBPAddress(), 0x9000);
    const DEVICE_BP hidden = device->GetBreakpoint(0x9000);
    EXPECT_EQ(hidden.state, BP_STATE_ON_HIDDEN);
    EXPECT_EQ(hidden.occupied, 1);
    EXPECT_EQ(hidden.type, BP_TYPE_ANY);
    // The hidden breakpoint lives outside the 256 records. GetBreakpoint finds it by its address,
    // but BpListFind does not, and this is why a full list cannot refuse it.
    EXPECT_EQ(device->BpListFind(0x9000), -1);

    // Clearing the hidden address forgets it.
    Run(device->ScheduleClearBreakpoint(0x9000));
    EXPECT_EQ(device->GetHiddenBPAddress(), -1);
    EXPECT_EQ(device->GetBreakpoint(0x9000).occupied, 0);
}

TEST_F(BreakpointLists, JobsWhileDisconnectedChangeOnlyTheList)
{
    CBreakpointListener listener;
    const U32 addresses[] = {0x10, 0x20, 0x30};
    Run(device->ScheduleSetBreakpoints(3, addresses, BP_STATE_ON, BP_TYPE_SOFT));
    // Clearing through a set is reported as SetBPDone and not as ClearBPDone, because the report
    // follows the job type and not its effect.
    Run(device->ScheduleSetBreakpoint(0x20, BP_STATE_OFF, BP_TYPE_ANY)); // OFF clears
    // 9 is not an accepted state, so the job fails and 0x40 is not listed. BP_STATE_UNKNOWN
    // further down does pass the same check and is reported as done.
    Run(device->ScheduleSetBreakpoint(0x40, BP_STATES(9), BP_TYPE_ANY));
    Run(device->ScheduleClearBreakpoints(3, addresses));
    Run(device->ScheduleSetBreakpoint(0x50, BP_STATE_UNKNOWN, BP_TYPE_ANY));
    Run(device->ScheduleClearAllBreakpoints());
    EXPECT_EQ(listener.calls, (std::vector<std::string>{
                                  "SetBPsDone(3)", "BPStateChanged", "SetBPDone(0x20)", "BPStateChanged",
                                  "SetBPFailed(0x40)", "BPStateChanged", "ClearBPsDone(3)", "BPStateChanged",
                                  "SetBPDone(0x50)", "BPStateChanged", "ClearAllBPsDone", "BPStateChanged"}));
    // Three set, three cleared (an address that is not listed clears too).
    EXPECT_EQ(listener.results, (std::vector<I64>{3, 0, 0, 3, 0, 0}));
    EXPECT_TRUE(listener.HasLog("SetBreakpoint: invalid state or type"));
    EXPECT_EQ(device->GetBreakpointCount(), 0);

    // A job whose count exceeds its buffer takes only what the buffer holds.
    DEVICE_JOB job{};
    job.type = JT_SET_BPS;
    // The count claims 1000 addresses, but the 8-byte buffer holds two 4-byte ones, 0x10 and 0x20.
    // The job has to limit the count to the buffer, or it would read past its end; hence the
    // result 2.
    job.arg0 = 1000;
    job.arg1 = BP_STATE_DISABLED;
    ASSERT_EQ(CDevice::SetJobBuffer(&job, 0, 8, addresses), 0);
    Run(device->ScheduleJob(&job));
    EXPECT_EQ(listener.results.back(), 2);
    EXPECT_EQ(device->GetBreakpointCount(), 2);
}

TEST_F(BreakpointLists, DataListKeepsHolesAndIdentity)
{
    const WP a = MakeWatchpoint(0x20000000, BP_STATE_ON, AT_WRITE_ONLY, AW_WORD);
    const WP b = MakeWatchpoint(0x20000004, BP_STATE_ON, AT_READ_WRITE, AW_AUTO);
    const WP c = MakeWatchpoint(0x20000008, BP_STATE_DISABLED, AT_READ_ONLY, AW_BYTE);
    EXPECT_EQ(device->WpListInsert(a), 0);
    EXPECT_EQ(device->WpListInsert(b), 1);
    EXPECT_EQ(device->WpListInsert(c), 2);
    // A default record describes no data breakpoint and is refused instead of taking up a place.
    EXPECT_EQ(device->WpListInsert(WP{}), -1);

    // Differing only in state, error and the passed-through field: the same data breakpoint.
    WP a2 = a;
    a2.state = BP_STATE_DISABLED;
    a2.error = 0x80000002u;
    a2.reserved = 5;
    // The lookup ignores the three changed fields, so the insert that follows updates index 0 in
    // place instead of adding a fourth record.
    EXPECT_EQ(device->WpListFind(a2), 0);
    EXPECT_EQ(device->WpListInsert(a2), 0);
    // Any of fields 1 to 4, 8 and 9 makes another one.
    const std::vector<std::function<void(WP&)>> changes = {
        [](WP& w) { w.address += 4; },
        [](WP& w) { w.addrMask = 3; },
        [](WP& w) { w.value = 1; },
        [](WP& w) { w.valueMask = 0; },
        [](WP& w) { w.access = AT_READ_ONLY; },
        [](WP& w) { w.size = AW_BYTE; },
    };
    // Each change is applied to a fresh copy of a, so exactly one field differs at a time and a
    // failure names the field by its index. The first change even gives the address of b, which
    // still does not match because access and size differ.
    for (size_t i = 0; i < changes.size(); ++i) {
        WP other = a;
        changes[i](other);
        EXPECT_EQ(device->WpListFind(other), -1) << i;
    }

    // A removal leaves a hole that the next insert fills; the copy has no holes.
    EXPECT_EQ(device->WpListRemove(1), 0);
    // Unlike the code list, this one does not move later records down: c stays at index 2 while
    // index 1 is free.
    EXPECT_EQ(device->WpListOccupied(1), 0);
    EXPECT_EQ(device->WpListOccupied(2), 1);
    // Holes are left out of the copy, so c is second there although its list index is 2. A
    // position in the copy must not be used as a list index.
    EXPECT_EQ(ListedWatchpoints(device), (std::vector<WP>{a2, c}));
    EXPECT_EQ(device->WpListGetInsertPos(), 1);
    // Index 1 was freed just above, so a second removal of the same record is refused in the same
    // way as an index outside the list.
    const int refused[] = {1, 256, 300, -1};
    for (int index : refused) {
        EXPECT_EQ(device->WpListRemove(index), -1) << index;
    }
    EXPECT_EQ(device->WpListOccupied(256), 0);
    EXPECT_EQ(device->WpListInsert(b), 1);
    EXPECT_EQ(ListedWatchpoints(device), (std::vector<WP>{a2, b, c}));
}

TEST_F(BreakpointLists, SetJobsTakeTheFirst256RecordsOnCopies)
{
    std::vector<WP> wps;
    for (U32 i = 0; i < 300; ++i) {
        wps.push_back(MakeWatchpoint(0x20000000 + 4 * i, BP_STATE_ON, AT_WRITE_ONLY, AW_WORD));
    }
    CBreakpointListener listener;
    Run(ScheduleWatchpointJob(device, JT_SET_WPS, wps));
    // The callback repeats the requested count, 300, while the job result says how many records
    // were taken, 256. A caller that wants to know what was really listed has to use the result.
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"SetWPsDone(300)", "WPStateChanged"}));
    EXPECT_EQ(listener.results, std::vector<I64>{256});
    const std::vector<WP> listed = ListedWatchpoints(device);
    ASSERT_EQ(listed.size(), 256u);
    // Records are taken in the order given, so the last one listed is number 255 at 0x200003FC and
    // the 44 after it are dropped.
    EXPECT_EQ(listed.back().address, 0x20000000u + 4 * 255);
    // All 300 records come back unchanged, which shows that the job works on copies and does not
    // write state or error into its buffer.
    EXPECT_EQ(listener.jobRecords, wps);

    // Full: a new data breakpoint is refused, a listed one still changes.
    listener.Clear();
    // Clear is inherited and does not know this vector, so the results are emptied separately.
    listener.results.clear();
    WP known = wps[3];
    known.state = BP_STATE_DISABLED;
    // wps[299] was among the dropped records and finds no room. The refusal does not end the job:
    // the known record after it is still updated, which gives the result 1.
    Run(ScheduleWatchpointJob(device, JT_SET_WPS, {wps[299], known}));
    EXPECT_EQ(listener.results, std::vector<I64>{1});
    EXPECT_TRUE(listener.HasLog("SetBreakpoint: breakpoint list full"));
    EXPECT_EQ(device->WpListFind(wps[299]), -1);
    EXPECT_EQ(ListedWatchpoints(device)[3].state, U32(BP_STATE_DISABLED));

    // Clearing: state OFF through a set, a clear job, then everything.
    WP off = wps[0];
    off.state = BP_STATE_OFF;
    Run(ScheduleWatchpointJob(device, JT_SET_WPS, {off}));
    // wps[299] is not listed, yet it counts as cleared, so the result is 3 although just two
    // records leave the list.
    Run(ScheduleWatchpointJob(device, JT_CLEAR_WPS, {wps[1], wps[2], wps[299]}));
    // One record went through state OFF and two through the clear job: 256 - 3 = 253. The
    // temporary vector lives until the end of the statement, long enough to receive the copy.
    EXPECT_EQ(device->GetWatchpoints(std::vector<WP>(256).data()), 253);
    EXPECT_EQ(device->WpListOccupied(0), 0);
    EXPECT_EQ(device->WpListOccupied(3), 1);
    // ClearAllWatchpoints is called directly here and not through a job, so the test thread itself
    // has to hold the job lock.
    device->LockJobs();
    // With a state given, only records in that state go. Index 3 was disabled above and is the
    // only match, while the armed ones stay.
    EXPECT_EQ(device->ClearAllWatchpoints(BP_STATE_DISABLED), 1);
    device->UnlockJobs();
    EXPECT_EQ(device->WpListOccupied(3), 0);
    Run(device->ScheduleClearAllWatchpoints());
    // The last 0 comes from the clear-all job. It does not report a count, although 252 records
    // were still listed, whereas the direct call above returned how many it removed.
    EXPECT_EQ(listener.results, (std::vector<I64>{1, 1, 3, 0}));
    EXPECT_TRUE(ListedWatchpoints(device).empty());
}

TEST_F(BreakpointLists, DataEventBytes)
{
    struct Case
    {
        U32 access;
        U32 size;
        U8 accessByte;
        U8 maskByte;
    };
    // The rows show how the two bytes are built. Bit 0 of the access byte is set for write-only,
    // and bits 1 and 2 hold the size: 0 for byte, 1 for half word, 2 for word. The same bits in
    // the mask byte mark what is left open: read/write adds 0x01 and AUTO adds 0x06, so both
    // together turn 0x10 into 0x17.
    const Case cases[] = {
        {AT_WRITE_ONLY, AW_WORD, 0x05, 0x10}, {AT_READ_WRITE, AW_AUTO, 0x00, 0x17},
        {AT_READ_WRITE, AW_WORD, 0x04, 0x11}, {AT_READ_ONLY, AW_HALF_WORD, 0x02, 0x10},
        {AT_WRITE_ONLY, AW_BYTE, 0x01, 0x10}, {AT_READ_ONLY, AW_AUTO, 0x00, 0x16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.access << "/" << c.size);
        WP wp = MakeWatchpoint(0x20000010, BP_STATE_ON, c.access, c.size, 0xFF00FF00);
        wp.addrMask = 3;
        wp.value = 0x12345678;
        TARVO_DATA_EVENT event;
        // The filler makes a byte that FillDataEvent does not write show up as 0xCC, which also
        // covers the two bytes at the end that must be 0.
        memset(&event, 0xCC, sizeof(event));
        CDevice::FillDataEvent(wp, &event);
        U8 bytes[TARVO_DATA_EVENT_SIZE];
        memcpy(bytes, &event, sizeof(bytes));
        // The fields are little-endian: address 0x20000010 appears as 10 00 00 20, and value
        // 0x12345678 as 78 56 34 12. Comparing raw bytes also catches a changed field order or
        // padding, which a comparison by member would miss.
        const U8 expected[TARVO_DATA_EVENT_SIZE] = {
            28,   0,    0,    0,    1,    0,    0,    0,    0x10,         0,          0, 0x20, 3, 0, 0, 0,
            0x78, 0x56, 0x34, 0x12, 0x00, 0xFF, 0x00, 0xFF, c.accessByte, c.maskByte, 0, 0};
        EXPECT_EQ(std::vector<U8>(bytes, bytes + 28), std::vector<U8>(expected, expected + 28));
    }
}

TEST_F(BreakpointLists, ImplementationFlagsFromTheProgramFile)
{
    struct Case
    {
        const char* file;
        U32 address;
        BP_TYPES type;
        U32 flags;
    };
    // The lowest hex digit comes from the program file: 2 for Thumb code, 1 for ARM code, and 0
    // for data, RAM or no file. The digits above it depend on the type alone: 0x000000F for SOFT,
    // 0xFFFFFF0 for HARD and 0xFFFFFFF for ANY.
    const Case cases[] = {
        {nullptr, 0x24, BP_TYPE_SOFT, 0x000000F0},      // no program file
        {"cr4_le.elf", 0x24, BP_TYPE_SOFT, 0x000000F2}, // Thumb
        {"cr4_le.elf", 0x0, BP_TYPE_HARD, 0xFFFFFF01},  // ARM start-up
        {"cr4_le.elf", 0x228, BP_TYPE_ANY, 0xFFFFFFF1},
        {"cr4_le.elf", 0x20, BP_TYPE_ANY, 0xFFFFFFF0},        // literal data
        {"cr4_le.elf", 0x40000010, BP_TYPE_HARD, 0xFFFFFF00}, // RAM
        {"demo_cm3.elf", 0xDC, BP_TYPE_SOFT, 0x000000F2},
        {"demo_cm3.elf", 0x80, BP_TYPE_HARD, 0xFFFFFF02},
        {"demo_cm3.elf", 0x20000004, BP_TYPE_ANY, 0xFFFFFFF0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.file ? c.file : "none") << " 0x" << std::hex << c.address);
        // The open program file is global state, so a row without a file has to close the one that
        // may still be open, or its answer would come from there.
        if (c.file) {
            ASSERT_EQ(ElfWrap::Open(QString(ZELVO_FIRMWARE_DIR "/") + c.file), 0);
        } else {
            ElfWrap::Close();
        }
        EXPECT_EQ(CDevice::GetTarvoBPImplFlags(c.address, c.type), c.flags);
    }
    ElfWrap::Close();
}

// The capability queries answer from these.
int g_hasSWO = 0;
// The query functions below capture nothing, so the test cases hand them their answers through
// these globals.
U32 g_rawTraceCaps = 0;
// Counts the calls, so a case can show that the probe was not asked at all and not merely that the
// answer came out as expected.
int g_rawTraceCalls = 0;
const CDevice::CAPABILITY_QUERIES kTestQueries = {
    [](int capability) { return capability == TARVO_CAP_SWO ? g_hasSWO : 0; },
    [](U32 command, U32* arg) {
        ++g_rawTraceCalls;
        *arg = command == TARVO_RAWTRACE_CMD_GET_CAPS ? g_rawTraceCaps : 0;
        return 0;
    },
};

TEST_F(BreakpointLists, CapabilityBranches)
{
    struct SwoCase
    {
        bool connected;
        int family;
        int tif;
        int hasSWO;
        bool capable;
        const char* errorText;
        const char* log;
    };
    // The rows follow the order of the checks: connection, core family, target interface, then the
    // probe itself. Each failing row passes the checks before its own. The wrong interface is only
    // logged and leaves the error text empty, while the other two failures set both.
    const SwoCase swoCases[] = {
        {false, DF_NONE, TARVO_TIF_JTAG, 0, true, "", nullptr},
        {true, DF_CORTEX_A8, TARVO_TIF_SWD, 1, false, "ReadSWOTraceCapability: not a Cortex-M target device",
         "ReadSWOTraceCapability: not a Cortex-M target device"},
        {true, DF_CORTEX_M3, TARVO_TIF_JTAG, 1, false, "",
         "ReadSWOTraceCapability: target interface not set to SWD"},
        {true, DF_CORTEX_M3, TARVO_TIF_SWD, 0, false, "Tarvo emulator does not support SWO.",
         "Tarvo emulator does not support SWO."},
        {true, DF_CORTEX_M4, TARVO_TIF_SWD, 1, true, "", nullptr},
    };
    struct StreamingCase
    {
        bool connected;
        int version;
        U32 caps;
        bool capable;
        int queries;
    };
    // 60999 is not asked although the caps would say yes; 61000 is the first version that is. 0xDF
    // has every one of the low eight bits except 0x20, which shows that this bit alone decides.
    const StreamingCase streamingCases[] = {
        {false, 50000, 0, true, 0},
        {true, 60999, 0x20, false, 0}, // too old to be asked
        {true, 61000, 0x20, true, 1},
        {true, 70000, 0xDF, false, 1},
    };
    CDevice::SetCapabilityQueries(&kTestQueries);
    // Held until the faked connection state has been taken back, since jobs depend on the same
    // state.
    device->LockJobs();
    for (const SwoCase& c : swoCases) {
        SCOPED_TRACE(testing::Message() << "SWO " << c.family << " " << c.tif << " " << c.hasSWO);
        CRecordingListener listener;
        CDeviceTestAccess::SetConnected(c.connected);
        CDeviceTestAccess::SetDeviceFamily(c.family);
        CDeviceTestAccess::SetTargetIF(c.tif);
        g_hasSWO = c.hasSWO;
        // The old text shows that the read replaces or clears it. Setting it is logged too, which
        // is why the first log entry is removed before the comparison.
        device->SetErrorMsg(ERR_MSG_SWO, "left from before");
        EXPECT_EQ(device->ReadSWOTraceCapability(), c.capable);
        EXPECT_EQ(device->GetErrorMsg(ERR_MSG_SWO), QByteArray(c.errorText));
        Drain();
        std::vector<std::string> logs = listener.logTexts;
        EXPECT_EQ(logs.front(), "left from before");
        logs.erase(logs.begin());
        EXPECT_EQ(logs, c.log ? std::vector<std::string>{c.log} : std::vector<std::string>{});
    }
    for (const StreamingCase& c : streamingCases) {
        SCOPED_TRACE(testing::Message() << "streaming " << c.version << " " << c.caps);
        CDeviceTestAccess::SetConnected(c.connected);
        CDeviceTestAccess::SetDLLVersion(c.version);
        g_rawTraceCaps = c.caps;
        g_rawTraceCalls = 0;
        device->SetErrorMsg(ERR_MSG_STREAMING_TRACE, "left from before");
        EXPECT_EQ(device->ReadStreamingTraceCapability(), c.capable);
        EXPECT_EQ(g_rawTraceCalls, c.queries);
        EXPECT_EQ(device->GetErrorMsg(ERR_MSG_STREAMING_TRACE), QByteArray());
    }

    // The whole refresh: only while connected.
    CDeviceTestAccess::SetConnected(true);
    CDeviceTestAccess::SetDeviceFamily(DF_CORTEX_M3);
    CDeviceTestAccess::SetTargetIF(TARVO_TIF_SWD);
    g_hasSWO = 1;
    g_rawTraceCaps = 0x20;
    device->UpdateHWCapabilityFlags();
    EXPECT_TRUE(device->IsSWOCapable());
    EXPECT_TRUE(device->IsStreamingTraceCapable());
    EXPECT_TRUE(device->IsSimpleTraceCapable());
    g_hasSWO = 0;
    CDeviceTestAccess::SetConnected(false);
    device->UpdateHWCapabilityFlags();
    // The probe would now answer 0, but a refresh without a connection does not take that over;
    // the flag changes only with the connected refresh that follows.
    EXPECT_TRUE(device->IsSWOCapable());
    CDeviceTestAccess::SetConnected(true);
    device->UpdateHWCapabilityFlags();
    EXPECT_FALSE(device->IsSWOCapable());
    CDeviceTestAccess::SetConnected(false);
    device->UnlockJobs();

    CDevice::SetCapabilityQueries(nullptr);
    // The streaming cases left a faked version behind, so the real one is read again before other
    // tests use the device.
    device->UpdateTarvoDLLVersion();
    CDeviceTestAccess::RestoreDefaultConfig();
    Drain();
}

// The GUI thread reads both lists (and sets evaluate flags) while the device thread changes them.
TEST_F(BreakpointLists, ReadersOnOtherThreads)
{
    constexpr U32 kRounds = 400;
    const WP wp = MakeWatchpoint(0x20000100, BP_STATE_ON, AT_READ_WRITE, AW_WORD);
    std::set<U32> listed;
    for (U32 i = 0; i < kRounds; ++i) {
        const U32 address = 0x100 + 2 * (i % 8);
        ASSERT_EQ(device->ScheduleSetBreakpoint(address, BP_STATE_ON, BP_TYPE_ANY), 0);
        WP w = wp;
        w.address += 4 * (i % 8);
        ASSERT_EQ(ScheduleWatchpointJob(device, JT_SET_WPS, {w}), 0);
        listed.insert(w.address);
        ASSERT_EQ(device->ScheduleClearBreakpoint(address), 0);
        // The set mirrors what must be left at the end. For each address the last of the 400
        // rounds decides: these are rounds 392 to 399, of which 393, 396 and 399 are divisible by
        // 3 and clear theirs, so five data breakpoints remain.
        if (i % 3 == 0) {
            ASSERT_EQ(ScheduleWatchpointJob(device, JT_CLEAR_WPS, {w}), 0);
            listed.erase(w.address);
        }
    }
    int reads = 0;
    std::vector<WP> wps(CDevice::kMaxWatchpoints);
    for (;;) {
        int q = 4;
        // Taken before the reads, so the loop still makes one full pass after the queue was first
        // seen empty.
        const bool busy = device->FindJob(JT_ANY, &q) >= 0;
        for (U32 k = 0; k < 8; ++k) {
            const U32 address = 0x100 + 2 * k;
            const DEVICE_BP bp = device->GetBreakpoint(address);
            // The breakpoint may be set or cleared at any moment, so a zero record is as valid as
            // the right one. Any other address would mean that a record was read while it was
            // being changed.
            EXPECT_TRUE(bp.address == 0 || bp.address == address);
            // The device thread may remove the breakpoint between the two calls, so the result of
            // the second is deliberately not checked.
            if (device->BpListFind(address) >= 0) device->SetBPEvaluateFlag(address, true);
        }
        const int n = device->GetWatchpoints(wps.data());
        ASSERT_LE(n, 8);
        for (int k = 0; k < n; ++k) {
            EXPECT_EQ(wps[size_t(k)].access, U32(AT_READ_WRITE));
        }
        ++reads;
        if (!busy) break;
    }
    WaitIdle();
    Drain();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(device->GetBreakpointCount(), 0);
    EXPECT_EQ(ListedWatchpoints(device).size(), listed.size());
}

} // namespace
