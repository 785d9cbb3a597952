/*
 * Runs trace, SWO and sampling calls of a CDevice against a scripted fake probe and compares the
 * result, the texts left behind and the probe calls made. The guard tests are tables of rows: a
 * row prepares a STATE and the probe's static answers, RunRows installs them, makes the call and
 * compares. Further tests check how data is converted, what the Schedule functions put into their
 * jobs, and what listeners receive once queued jobs have run. The device state, the fake probe's
 * answers and the buffers below are shared by the rows, so the order of reset, setup and call
 * matters. Job tests queue their work first, then unlock the queue, wait until it is idle and
 * drain the events before comparing.
 */
#include "TraceSupport.h"

#include "app/SysVar.h"

#include <algorithm>
#include <cstring>

namespace {

using STATE = CDeviceTestAccess::TRACE_STATE;

// One row per refusal or answer: the state, the call, its result, the text it leaves (in an error
// slot, or -1: the log only) and the probe calls it made.
struct GUARD_ROW
{
    const char* name;
    // Runs before the state is installed, so it may edit the STATE it is given and set static
    // answers of the fake probe at the same time.
    void (*setup)(STATE& s);
    // A plain function pointer accepts just lambdas without captures, which is why the rows work
    // on namespace-scope buffers and static probe members instead of locals of the test.
    int (*call)(CDevice* device);
    // Some calls fold a flag into the result as r * 10 + flag: 0 and started gives 1, -3 and
    // stopped gives -30, so one number checks both.
    int result;
    // Null means the text is not checked; it does not claim that the call logged nothing.
    const char* text;
    int errorSlot;
    // An empty string demands that no probe call was made, while null skips the check. A refusal
    // that must come before the probe is touched therefore needs "" here.
    const char* probeCalls;
};

// Room for the largest accepted trace read with 8 entries to spare. Rows that ask for too much
// still pass a real buffer, so the size is the sole reason for the refusal.
U32 g_pcs[CDevice::kMaxTraceRead + 8];
// Shared by the SWO reads (up to 4000 bytes) and the sampling reads (up to 1,000,000 bytes), so it
// follows the larger limit.
U8 g_bytes[CDevice::kMaxHSSRead + 8];
U32 g_speeds[16];
// Raw bytes holding 64 counts of 8 bytes each; the statistics test copies them into U64 arrays
// before comparing.
U8 g_stats1[64 * 8];
U8 g_stats2[64 * 8];
U64 g_last1;
U64 g_last2;
// Start and end addresses in pairs, 1024 pairs in total. The contents outlive a row, so a row that
// depends on certain ranges has to see them written first.
U32 g_ranges[1024 * 2];

// Setup for rows that run on the default STATE, which is connected, capable, enabled and not
// started: the plain "start" row succeeds from it, and "stop: not started" is refused.
void Keep(STATE&) {}

// Takes its ranges from g_ranges, so fill that array first. count is the number of start/end
// pairs, maximum the number of entries the outputs may receive per half.
int ReadStats(CDevice* d, U32 count, U32 maximum)
{
    return d->ReadSimpleTraceInstStats(count, g_ranges, maximum, g_stats1, g_stats2, &g_last1, &g_last2);
}

// Takes the rows in order and reports mismatches with EXPECT, so one failing row does not keep the
// following rows from running.
void RunRows(TraceTest* test, CDevice* device, const std::vector<GUARD_ROW>& rows)
{
    for (const GUARD_ROW& row : rows) {
        SCOPED_TRACE(row.name);
        STATE state;
        // Has to come before setup, since setup writes the row's answers into the same static
        // members and a later reset could wipe them.
        CFakeTraceProbe::Reset();
        row.setup(state);
        CDeviceTestAccess::SetTraceState(state);
        // Drops whatever was recorded while the state was being installed, so that the comparison
        // below sees the probe calls of the tested call alone.
        CFakeTraceProbe::calls.clear();
        // Empties the error slots, so a text found in one afterwards was put there by this row and
        // not by an earlier row with the same refusal.
        for (int id = 0; id < ERR_MSG_COUNT; ++id)
            device->SetErrorMsg(id, "");
        CRecordingListener listener;
        // Handles events that are still pending from before the call; the loop ends when
        // processing reports no more events.
        while (CDeviceEventProcess(1000) > 0) {
        }
        EXPECT_EQ(row.call(device), row.result);
        // Texts reach the listener through events, so the queue has to be emptied again before
        // logTexts is searched.
        while (CDeviceEventProcess(1000) > 0) {
        }
        if (row.text) {
            const bool logged = std::any_of(listener.logTexts.begin(), listener.logTexts.end(),
                                            [&](const std::string& t) { return t == row.text; });
            EXPECT_TRUE(logged) << "not logged: " << row.text;
            // The slot is an additional check: a row with a slot needs the same text both in the
            // log and in the slot.
            if (row.errorSlot >= 0) {
                EXPECT_EQ(device->GetErrorMsg(row.errorSlot), QByteArray(row.text));
            }
        }
        if (row.probeCalls) {
            EXPECT_EQ(CFakeTraceProbe::Joined(), row.probeCalls);
        }
    }
    (void)test;
}

using TraceGuards = TraceTest;

TEST_F(TraceGuards, SimpleTraceStartStopFlushAndEnable)
{
    // Starting a trace that already runs counts as success with a text and no probe call, whereas
    // enabling twice, disabling twice or stopping an idle trace gives -1.
    const std::vector<GUARD_ROW> rows = {
        {"second enable", Keep, [](CDevice* d) { return d->EnableSimpleInstTrace(); }, -1,
         "EnableSimpleInstTrace: simple instruction trace already enabled", -1, ""},
        {"disable when disabled", [](STATE& s) { s.traceEnabled = false; },
         [](CDevice* d) { return d->DisableSimpleInstTrace(); }, -1,
         "DisableSimpleInstTrace: simple instruction trace already disabled", -1, ""},
        {"start: not connected", [](STATE& s) { s.connected = false; },
         [](CDevice* d) { return d->StartSimpleInstTrace(); }, -1, "StartSimpleInstTrace: not connected", -1,
         ""},
        {"start: no capability", [](STATE& s) { s.traceCapable = false; },
         [](CDevice* d) { return d->StartSimpleInstTrace(); }, -1,
         "hardware does not support instruction trace", ERR_MSG_SIMPLE_TRACE, ""},
        {"start: disabled", [](STATE& s) { s.traceEnabled = false; },
         [](CDevice* d) { return d->StartSimpleInstTrace(); }, -1,
         "StartSimpleInstTrace: instruction tracing disabled", -1, ""},
        {"start: already started", [](STATE& s) { s.traceStarted = true; },
         [](CDevice* d) { return d->StartSimpleInstTrace(); }, 0,
         "StartSimpleInstTrace: trace already started", -1, ""},
        {"start", Keep, [](CDevice* d) { return d->StartSimpleInstTrace(); }, 0, nullptr, -1,
         "Config(PortWidth=2) Start"},
        {"stop: not connected", [](STATE& s) { s.connected = false; },
         [](CDevice* d) { return d->StopSimpleInstTrace(); }, -1, "StopSimpleInstTrace: not connected", -1,
         ""},
        {"stop: no capability", [](STATE& s) { s.traceCapable = false; },
         [](CDevice* d) { return d->StopSimpleInstTrace(); }, -1, "HW does not support instruction trace",
         ERR_MSG_SIMPLE_TRACE, ""},
        {"stop: not started", Keep, [](CDevice* d) { return d->StopSimpleInstTrace(); }, -1,
         "StopSimpleInstTrace: instruction trace not started", -1, ""},
        {"stop: connection lost",
         [](STATE& s) {
             // With the connection lost, even a running trace is not stopped through the probe:
             // the call gives -1 and the recorded probe calls stay empty.
             s.traceStarted = true;
             s.connectionLost = true;
         },
         [](CDevice* d) { return d->StopSimpleInstTrace(); }, -1, nullptr, -1, ""},
        {"stop", [](STATE& s) { s.traceStarted = true; },
         [](CDevice* d) {
             const int r = d->StopSimpleInstTrace();
             // Gives 0 when the stop succeeded and the started flag is off; a flag left on would
             // give 1.
             return r * 10 + d->IsSimpleTraceStarted();
         },
         0, nullptr, -1, "Stop"},
        {"stop: the probe's failure, the trace stopped",
         [](STATE& s) {
             // The started flag must go off although the probe reports -3: -3 * 10 + 0 is the
             // expected -30, and a trace still marked as started would give -29.
             s.traceStarted = true;
             CFakeTraceProbe::straceStop = -3;
         },
         [](CDevice* d) {
             const int r = d->StopSimpleInstTrace();
             CFakeTraceProbe::straceStop = 0;
             return r * 10 + d->IsSimpleTraceStarted();
         },
         -30, nullptr, -1, "Stop"},
        {"flush: not connected", [](STATE& s) { s.connected = false; },
         [](CDevice* d) { return d->FlushSimpleInstTraceBuffer(); }, -1, nullptr, -1, ""},
        {"flush: no capability", [](STATE& s) { s.traceCapable = false; },
         [](CDevice* d) { return d->FlushSimpleInstTraceBuffer(); }, -1,
         "HW does not support instruction trace", ERR_MSG_SIMPLE_TRACE, ""},
        {"flush: SWO enabled", [](STATE& s) { s.traceStartedOnce = true; },
         [](CDevice* d) {
             // The variable is global and outlives the row, so it is set back to 0 before
             // returning. Left at 1, it would make the flush rows that follow fail with the SWO
             // refusal.
             SYSVAR_SetValue(SYSVAR_GetInfo(VAR_SWO_ENABLED), 1, false);
             const int r = d->FlushSimpleInstTraceBuffer();
             SYSVAR_SetValue(SYSVAR_GetInfo(VAR_SWO_ENABLED), 0, false);
             return r;
         },
         -1, "Instruction trace cannot be used while SWO trace is active", ERR_MSG_SIMPLE_TRACE, ""},
        {"flush: never started", Keep, [](CDevice* d) { return d->FlushSimpleInstTraceBuffer(); }, -1,
         nullptr, -1, ""},
        {"flush while running",
         [](STATE& s) {
             // A flush stops and restarts the trace. Running before means running afterwards, so
             // two probe calls are enough; the "flush while stopped" row needs a third call, Stop,
             // to return to the stopped state.
             s.traceStartedOnce = true;
             s.traceStarted = true;
         },
         [](CDevice* d) { return d->FlushSimpleInstTraceBuffer(); }, 0, nullptr, -1, "Stop Start"},
        {"flush while stopped", [](STATE& s) { s.traceStartedOnce = true; },
         [](CDevice* d) { return d->FlushSimpleInstTraceBuffer(); }, 0, nullptr, -1, "Stop Start Stop"},
        {"flush: the last call fails", [](STATE& s) { s.traceStartedOnce = true; },
         [](CDevice* d) {
             // Both Stop calls get this failure, yet three calls are expected: a failed first Stop
             // does not end the flush, and the -1 is the result of the last call.
             CFakeTraceProbe::straceStop = -1;
             const int r = d->FlushSimpleInstTraceBuffer();
             CFakeTraceProbe::straceStop = 0;
             return r;
         },
         -1, nullptr, -1, "Stop Start Stop"},
    };
    RunRows(this, device, rows);
}

TEST_F(TraceGuards, SimpleTraceRead)
{
    // The size limits are tested just outside the accepted range: 0 and 100001 are refused, while
    // 100000 is the size the queued read uses. The rows about sizes start the trace, so that "not
    // started" cannot be the cause.
    const std::vector<GUARD_ROW> rows = {
        {"null buffer", [](STATE& s) { s.traceStarted = true; },
         [](CDevice* d) { return d->ReadSimpleInstTrace(10, nullptr); }, -1, nullptr, -1, ""},
        {"maximum 0", [](STATE& s) { s.traceStarted = true; },
         [](CDevice* d) { return d->ReadSimpleInstTrace(0, g_pcs); }, -1, "Invalid read size",
         ERR_MSG_SIMPLE_TRACE, ""},
        {"maximum 100001", [](STATE& s) { s.traceStarted = true; },
         [](CDevice* d) { return d->ReadSimpleInstTrace(100001, g_pcs); }, -1, "Invalid read size",
         ERR_MSG_SIMPLE_TRACE, ""},
        {"not connected",
         [](STATE& s) {
             // With the trace marked as started, the missing connection is the remaining reason
             // for the refusal.
             s.traceStarted = true;
             s.connected = false;
         },
         [](CDevice* d) { return d->ReadSimpleInstTrace(10, g_pcs); }, -1, nullptr, -1, ""},
        {"not started", Keep, [](CDevice* d) { return d->ReadSimpleInstTrace(10, g_pcs); }, -1,
         "ReadSimpleInstTrace: instruction trace not started", -1, ""},
        {"no capability",
         [](STATE& s) {
             s.traceStarted = true;
             s.traceCapable = false;
         },
         [](CDevice* d) { return d->ReadSimpleInstTrace(10, g_pcs); }, -1,
         "hardware does not support instruction trace", ERR_MSG_SIMPLE_TRACE, ""},
        {"disabled",
         [](STATE& s) {
             s.traceStarted = true;
             s.traceEnabled = false;
         },
         [](CDevice* d) { return d->ReadSimpleInstTrace(10, g_pcs); }, -1,
         "ReadSimpleInstTrace: instruction trace diasabled", -1, ""},
        {"running",
         [](STATE& s) {
             s.traceStarted = true;
             // The target counts as running here. The empty list of probe calls shows that the
             // read is refused before the probe is asked for trace data.
             s.halted = false;
             CDeviceTestAccess::StampHaltQuery();
         },
         [](CDevice* d) { return d->ReadSimpleInstTrace(10, g_pcs); }, -1,
         "ReadSimpleInstTrace :target not halted", -1, ""},
        {"probe fails",
         [](STATE& s) {
             s.traceStarted = true;
             // -1 from the probe is turned into an error text. In the next row -2 with an empty
             // pcs list ends as a successful read of 0 instructions, so the two negative values
             // must be kept apart.
             CFakeTraceProbe::straceRead = -1;
         },
         [](CDevice* d) { return d->ReadSimpleInstTrace(10, g_pcs); }, -1, "TARVO API call failed",
         ERR_MSG_SIMPLE_TRACE, "Read(10)"},
        {"nothing recorded",
         [](STATE& s) {
             s.traceStarted = true;
             CFakeTraceProbe::straceRead = -2;
             CFakeTraceProbe::pcs.clear();
         },
         [](CDevice* d) { return d->ReadSimpleInstTrace(10, g_pcs); }, 0,
         "ReadSimpleInstTrace: 0 instructions read", -1, "Read(10)"},
    };
    RunRows(this, device, rows);
}

// An odd PC, a marker and an even PC give two PCs: the odd one made even, then the even one.
TEST_F(TraceGuards, TraceReadDropsMarkersAndClearsBitZero)
{
    // Members not named in the initializer keep their defaults, so the device is connected,
    // capable and enabled as well.
    CDeviceTestAccess::SetTraceState(STATE{.traceStarted = true});
    struct CASE
    {
        std::vector<U32> answer;
        std::vector<U32> delivered;
    };
    // The cases pin the border between markers and addresses: 0xFFFFFFF0 and the larger values
    // used here are dropped, while 0xFFFFFFEF is still an address and arrives as 0xFFFFFFEE.
    // Address 0 is kept, and an answer made of a marker alone gives 0 instead of an error.
    const CASE cases[] = {
        {{0x08000101, 0xFFFFFFF0, 0x08000200}, {0x08000100, 0x08000200}},
        {{0xFFFFFFFF, 0xFFFFFFF5, 0x0}, {0x0}},
        {{0xFFFFFFEF, 0x3}, {0xFFFFFFEE, 0x2}},
        {{0xFFFFFFF0}, {}},
    };
    for (const CASE& c : cases) {
        CFakeTraceProbe::pcs = c.answer;
        const int n = device->ReadSimpleInstTrace(100, g_pcs);
        // Must be fatal on a mismatch, because the next line uses n as a length: a negative n
        // would form an invalid range.
        ASSERT_EQ(n, int(c.delivered.size()));
        EXPECT_EQ(std::vector<U32>(g_pcs, g_pcs + n), c.delivered);
    }
}

TEST_F(TraceGuards, FailedStartClearsTheCapabilityAndTellsOnce)
{
    // Adds the missing-capability callback to the recorded calls, so that the test can count how
    // often listeners are told.
    struct CAPS : CRecordingListener
    {
        void OnDeviceCapabilityMissing(int a, int b) override
        {
            Add("Missing(" + std::to_string(a) + "," + std::to_string(b) + ")");
        }
    } listener;
    CDeviceTestAccess::SetTraceState(STATE{});
    // Makes the probe refuse the start. The device takes this as missing hardware support and
    // clears its capability flag, which changes how the next start is handled.
    CFakeTraceProbe::straceStart = -1;
    EXPECT_EQ(device->StartSimpleInstTrace(), -1);
    EXPECT_FALSE(device->IsSimpleTraceCapable());
    EXPECT_FALSE(device->IsSimpleTraceStarted());
    EXPECT_EQ(device->GetErrorMsg(ERR_MSG_SIMPLE_TRACE), "hardware does not support instruction trace");
    // The second start is refused by the cleared flag before the probe is reached, which is why
    // the next line still finds a single Config and Start pair.
    EXPECT_EQ(device->StartSimpleInstTrace(), -1);
    EXPECT_EQ(CFakeTraceProbe::Joined(), "Config(PortWidth=2) Start");
    // The notification travels as an event, so it has to be drained before the recorded calls are
    // compared. One entry after two failed starts shows that the second was silent.
    Drain();
    EXPECT_EQ(listener.calls, std::vector<std::string>{"Missing(3,0)"});
}

TEST_F(TraceGuards, EnableWhileConnectedQueuesTheStartAndDisableTheStop)
{
    CDeviceTestAccess::SetTraceState(STATE{.traceEnabled = false});
    EXPECT_EQ(device->EnableSimpleInstTrace(), 0);
    EXPECT_TRUE(device->IsSimpleTraceEnabled());
    // The job is looked up while it is still waiting; nothing in this test unlocks the queue,
    // unlike the tests that want their jobs to run.
    EXPECT_EQ(CDeviceTestAccess::QueuedJobs(JT_START_SIMPLE_TRACE).size(), 1u);
    EXPECT_EQ(device->DisableSimpleInstTrace(), 0);
    EXPECT_FALSE(device->IsSimpleTraceEnabled());
    EXPECT_EQ(CDeviceTestAccess::QueuedJobs(JT_STOP_SIMPLE_TRACE).size(), 1u);
    // Removes the jobs of the first half. Otherwise the queued start would still be found by the
    // last check, which expects none.
    device->CancelJobs(JT_ANY, 4);
    // Not connected: only the flag changes.
    CDeviceTestAccess::SetTraceState(STATE{.connected = false, .traceEnabled = false});
    // Without a connection enabling still succeeds with 0, but no start job may appear in the
    // queue.
    EXPECT_EQ(device->EnableSimpleInstTrace(), 0);
    EXPECT_TRUE(CDeviceTestAccess::QueuedJobs(JT_START_SIMPLE_TRACE).empty());
}

TEST_F(TraceGuards, StatisticsGuards)
{
    // Ranges that cannot be read are treated differently from bad arguments: a null pointer or a
    // count of 0 gives -1, while unusable ranges are passed over and the call gives 0 entries.
    const std::vector<GUARD_ROW> rows = {
        {"null ranges", [](STATE& s) { s.traceStarted = true; },
         [](CDevice* d) {
             return d->ReadSimpleTraceInstStats(1, nullptr, 10, g_stats1, g_stats2, &g_last1, &g_last2);
         },
         -1, nullptr, -1, ""},
        {"count 0", [](STATE& s) { s.traceStarted = true; }, [](CDevice* d) { return ReadStats(d, 0, 10); },
         -1, "ReadSimpleInstTraceInstStats: invalid request size", -1, ""},
        {"not connected",
         [](STATE& s) {
             s.traceStarted = true;
             s.connected = false;
         },
         [](CDevice* d) { return ReadStats(d, 1, 10); }, -1, "ReadSimpleInstTraceInstStats: not connected",
         -1, ""},
        {"not started", Keep, [](CDevice* d) { return ReadStats(d, 1, 10); }, -1,
         "ReadSimpleInstTraceInstStats: instruction trace not started", -1, ""},
        {"no streaming trace",
         [](STATE& s) {
             s.traceStarted = true;
             s.streamingCapable = false;
         },
         [](CDevice* d) { return ReadStats(d, 1, 10); }, -1, "hardware does not support streaming trace",
         ERR_MSG_STREAMING_TRACE, ""},
        {"ranges skipped: unused, empty, too large",
         [](STATE& s) {
             s.traceStarted = true;
             // Four pairs: a start of 0xFFFFFFFF marks an unused one, 0x2000 to 0x2000 is empty,
             // 0x3000 to 0x2000 ends before it starts, and 0 to 1000000 is too large. The last one
             // leaves the text, and the probe is not called for any of the four.
             const U32 ranges[] = {0xFFFFFFFF, 0x100, 0x2000, 0x2000, 0x3000, 0x2000, 0x0, 1000000};
             memcpy(g_ranges, ranges, sizeof(ranges));
         },
         [](CDevice* d) { return ReadStats(d, 4, 10); }, 0, "request exceeds block size",
         ERR_MSG_STREAMING_TRACE, ""},
    };
    RunRows(this, device, rows);
}

// Two halves of per-halfword counts, each followed by its total, copied range after range.
TEST_F(TraceGuards, StatisticsCopyBothHalvesPerRange)
{
    CDeviceTestAccess::SetTraceState(STATE{.traceStarted = true});
    // Every request answers 4 executed counts, a total, 4 not-executed counts, a total.
    CFakeTraceProbe::stats = {1, 2, 3, 4, 100, 5, 6, 7, 8, 200};
    // Both ranges span 8 bytes, which is 4 halfwords and so 4 counts per half. With the two totals
    // the probe has to deliver 2 * (4 + 1) = 10 values per range.
    const U32 ranges[] = {0x1000, 0x1008, 0x2000, 0x2008};
    memcpy(g_ranges, ranges, sizeof(ranges));
    memset(g_stats1, 0, sizeof(g_stats1));
    memset(g_stats2, 0, sizeof(g_stats2));
    // The result counts entries per half without the totals: 2 ranges of 4 give 8.
    EXPECT_EQ(ReadStats(device, 2, 10), 8);
    // One request goes out per range; 4096 and 8192 are 0x1000 and 0x2000, and 10 matches the
    // number of values worked out above.
    EXPECT_EQ(CFakeTraceProbe::Joined(), "Stats(4096,10,8,9) Stats(8192,10,8,9)");
    U64 s1[8], s2[8];
    memcpy(s1, g_stats1, sizeof(s1));
    memcpy(s2, g_stats2, sizeof(s2));
    EXPECT_EQ(std::vector<U64>(s1, s1 + 8), (std::vector<U64>{1, 2, 3, 4, 1, 2, 3, 4}));
    EXPECT_EQ(std::vector<U64>(s2, s2 + 8), (std::vector<U64>{5, 6, 7, 8, 5, 6, 7, 8}));
    // The totals are not added up over the ranges: both answers carry 100 and 200, and these come
    // back unchanged.
    EXPECT_EQ(g_last1, 100u);
    EXPECT_EQ(g_last2, 200u);

    // A short answer gives fewer entries per half; one answer of a single value gives none.
    CFakeTraceProbe::calls.clear();
    // Six values split into halves of three, {1, 2, 50} and {7, 8, 60}. The last value of a half
    // is its total, which leaves 2 counts per half.
    CFakeTraceProbe::statsResult = 6;
    CFakeTraceProbe::stats = {1, 2, 50, 7, 8, 60};
    EXPECT_EQ(ReadStats(device, 1, 10), 2);
    EXPECT_EQ(g_last1, 50u);
    EXPECT_EQ(g_last2, 60u);
    // One value cannot be split: 1 / 2 is 0, so there is neither a count nor a total to take, and
    // the result is 0 instead of an error.
    CFakeTraceProbe::statsResult = 1;
    EXPECT_EQ(ReadStats(device, 1, 10), 0);

    // The output holds fewer entries than the ranges give: the request stops with its text.
    CFakeTraceProbe::statsResult = -2;
    CFakeTraceProbe::stats = {1, 2, 3, 4, 100, 5, 6, 7, 8, 200};
    // The first range fills 4 of the 6 entries; the second would need 4 + 4 = 8, so it is left
    // out. The result is the 4 entries already copied, and the shortage shows in the error slot.
    EXPECT_EQ(ReadStats(device, 2, 6), 4);
    EXPECT_EQ(device->GetErrorMsg(ERR_MSG_STREAMING_TRACE), "request exceeds output buffer size");
}

// A start first disables SWO with 4294967295, which is 0xFFFFFFFF, and discards old data, and just
// then enables it. The failure rows cut this sequence after each step, and the recorded calls show
// that nothing later was sent.
TEST_F(TraceGuards, SWOStartStopReadAndSpeeds)
{
    // The speed query at the end of the table has a limit as well: 12 speeds offered for 10 asked
    // give 10, whereas no speed at all gives -1 and not 0.
    const std::vector<GUARD_ROW> rows = {
        {"start: not connected", [](STATE& s) { s.connected = false; },
         [](CDevice* d) { return d->StartSWOTrace(48000000, 0, 1); }, -1, nullptr, -1, ""},
        {"start: no SWO", [](STATE& s) { s.swoCapable = false; },
         [](CDevice* d) { return d->StartSWOTrace(48000000, 0, 1); }, -1, "SWO trace not supported",
         ERR_MSG_SWO, ""},
        {"start: trace started", [](STATE& s) { s.traceStarted = true; },
         [](CDevice* d) { return d->StartSWOTrace(48000000, 0, 1); }, -1,
         "SWO trace cannot be used in conjunction with instruction trace", ERR_MSG_SWO, ""},
        {"start: disable fails", [](STATE&) { CFakeTraceProbe::swoDisable = -1; },
         [](CDevice* d) {
             const int r = d->StartSWOTrace(48000000, 0, 1);
             CFakeTraceProbe::swoDisable = 0;
             return r;
         },
         -1, nullptr, -1, "Disable(4294967295)"},
        {"start: discard fails", [](STATE&) { CFakeTraceProbe::swoControl = -1; },
         [](CDevice* d) {
             const int r = d->StartSWOTrace(48000000, 0, 1);
             CFakeTraceProbe::swoControl = 0;
             return r;
         },
         -1, nullptr, -1, "Disable(4294967295) Control(2,all)"},
        {"start: core speed 0 before any measurement", Keep,
         [](CDevice* d) { return d->StartSWOTrace(0, 0, 1); }, -1,
         "SWO trace cannot be started: invalid core frequency", ERR_MSG_SWO,
         "Disable(4294967295) Control(2,all)"},
        {"start: the measured speed and the first compatible SWO speed",
         [](STATE& s) {
             // Both speeds are passed as 0 in this row. The core speed is then taken from the
             // measured 72000000, and the SWO speed is the first one in the probe's list, 6000000.
             s.coreSpeed = 72000000;
             CFakeTraceProbe::swoSpeeds = {6000000, 3000000};
         },
         [](CDevice* d) {
             const int r = d->StartSWOTrace(0, 0, 1);
             return r * 10 + d->IsSWOStarted();
         },
         1, nullptr, -1,
         "Disable(4294967295) Control(2,all) Speeds(72000000,0,10) Enable(72000000,6000000,0,1)"},
        {"start: enable fails", [](STATE&) { CFakeTraceProbe::swoEnable = -1; },
         [](CDevice* d) {
             // With both speeds given there is no Speeds call between the discard and the enable.
             // The failed enable must leave SWO off: -1 * 10 + 0 is -10.
             const int r = d->StartSWOTrace(48000000, 2000000, 3);
             CFakeTraceProbe::swoEnable = 0;
             return r * 10 + d->IsSWOStarted();
         },
         -10, "Tarvo API call failed", ERR_MSG_SWO,
         "Disable(4294967295) Control(2,all) Enable(48000000,2000000,0,3)"},
        {"stop: connection lost", [](STATE& s) { s.connectionLost = true; },
         [](CDevice* d) { return d->StopSWOTrace(1); }, -1, nullptr, -1, ""},
        {"stop: trace started", [](STATE& s) { s.traceStarted = true; },
         [](CDevice* d) { return d->StopSWOTrace(1); }, -1,
         "SWO trace cannot be used in conjunction with instruction trace", ERR_MSG_SWO, ""},
        {"stop", [](STATE& s) { s.swoStarted = true; },
         [](CDevice* d) {
             // The argument 1 is handed on to the probe as Disable(1), unlike the disable inside a
             // start, which uses the full mask.
             const int r = d->StopSWOTrace(1);
             return r * 10 + d->IsSWOStarted();
         },
         0, nullptr, -1, "Disable(1)"},
        {"read: no buffer", [](STATE& s) { s.swoStarted = true; },
         [](CDevice* d) { return d->ReadSWOTrace(0, 10, nullptr); }, -1, "ReadSWOTrace: invaid data buffer",
         -1, ""},
        {"read: size 0", [](STATE& s) { s.swoStarted = true; },
         [](CDevice* d) { return d->ReadSWOTrace(0, 0, g_bytes); }, -1,
         "ReadSWOTrace: invalid read request size", -1, ""},
        {"read: size 4001", [](STATE& s) { s.swoStarted = true; },
         [](CDevice* d) { return d->ReadSWOTrace(0, 4001, g_bytes); }, -1,
         "ReadSWOTrace: invalid read request size", -1, ""},
        {"read: not connected",
         [](STATE& s) {
             // SWO is marked as started so that the missing connection decides the outcome, not
             // the check for a started trace.
             s.swoStarted = true;
             s.connected = false;
         },
         [](CDevice* d) { return d->ReadSWOTrace(0, 10, g_bytes); }, -1, "ReadSWOTrace: not connected.", -1,
         ""},
        {"read: no SWO",
         [](STATE& s) {
             s.swoStarted = true;
             s.swoCapable = false;
         },
         [](CDevice* d) { return d->ReadSWOTrace(0, 10, g_bytes); }, -1, "SWO trace not supported",
         ERR_MSG_SWO, ""},
        {"read: not started", Keep, [](CDevice* d) { return d->ReadSWOTrace(0, 10, g_bytes); }, -1,
         "ReadSWOTrace: SWO trace not started", -1, ""},
        {"read: trace started",
         [](STATE& s) {
             // Both traces are marked as started. The read gets past the "not started" check and
             // is then refused because of the instruction trace.
             s.swoStarted = true;
             s.traceStarted = true;
         },
         [](CDevice* d) { return d->ReadSWOTrace(0, 10, g_bytes); }, -1,
         "SWO trace cannot be used in conjunction with instruction trace", ERR_MSG_SWO, ""},
        {"read: nothing", [](STATE& s) { s.swoStarted = true; },
         [](CDevice* d) { return d->ReadSWOTrace(0, 10, g_bytes); }, 0, "ReadSWOTrace: 0 bytes read", -1,
         "ReadSWO(0,10)"},
        {"read: the bytes read are released",
         [](STATE& s) {
             // Five bytes are delivered for a request of 4000, and the release names those 5, not
             // the requested size. The row before reads nothing and accordingly has no Control
             // call.
             s.swoStarted = true;
             CFakeTraceProbe::swoBytes = "Hello";
         },
         [](CDevice* d) { return d->ReadSWOTrace(0, 4000, g_bytes); }, 5, nullptr, -1,
         "ReadSWO(0,4000) Control(2,5)"},
        {"speeds: no buffer", Keep, [](CDevice* d) { return d->GetCompatibleSWOSpeeds(1000, 10, nullptr); },
         -1, "GetCompatibleSWOFreqs: invalid input buffer", -1, ""},
        {"speeds: count 0", Keep, [](CDevice* d) { return d->GetCompatibleSWOSpeeds(1000, 0, g_speeds); }, -1,
         "GetCompatibleSWOFreqs: invalid input buffer", -1, ""},
        {"speeds: not connected", [](STATE& s) { s.connected = false; },
         [](CDevice* d) { return d->GetCompatibleSWOSpeeds(1000, 10, g_speeds); }, -1,
         "GetCompatibleSWOFreqs: not connected", -1, ""},
        {"speeds: no SWO", [](STATE& s) { s.swoCapable = false; },
         [](CDevice* d) { return d->GetCompatibleSWOSpeeds(1000, 10, g_speeds); }, -1,
         "GetCompatibleSWOFreqs: SWO not supported", -1, ""},
        {"speeds: no core speed", Keep, [](CDevice* d) { return d->GetCompatibleSWOSpeeds(0, 10, g_speeds); },
         -1, nullptr, -1, ""},
        {"speeds: more than asked", [](STATE&) { CFakeTraceProbe::swoSpeeds = std::vector<U32>(12, 1000); },
         [](CDevice* d) { return d->GetCompatibleSWOSpeeds(12000, 10, g_speeds); }, 10, nullptr, -1,
         "Speeds(12000,0,10)"},
        {"speeds: none", Keep, [](CDevice* d) { return d->GetCompatibleSWOSpeeds(12000, 10, g_speeds); }, -1,
         nullptr, -1, "Speeds(12000,0,10)"},
    };
    RunRows(this, device, rows);
}

TEST_F(TraceGuards, CoreSpeed)
{
    const std::vector<GUARD_ROW> rows = {
        {"RAM start unknown",
         [](STATE& s) {
             // Two reasons to refuse are set at once. The expected text is the one about RAM, so
             // the address is checked before the connection.
             s.ramStart = 0xFFFFFFFF;
             s.connected = false;
         },
         [](CDevice* d) { return d->MeasureCoreSpeed(); }, -1, "MeasureCoreSpeed: invalid RAM address",
         ERR_MSG_SWO, ""},
        {"not connected", [](STATE& s) { s.connected = false; },
         [](CDevice* d) { return d->MeasureCoreSpeed(); }, -1, "MeasureCoreSpeed: not connected", -1, ""},
        {"running",
         [](STATE& s) {
             s.halted = false;
             CDeviceTestAccess::StampHaltQuery();
         },
         [](CDevice* d) { return d->MeasureCoreSpeed(); }, -1, "MeasureCoreSpeed: not halted", -1, ""},
        {"trace started", [](STATE& s) { s.traceStarted = true; },
         [](CDevice* d) { return d->MeasureCoreSpeed(); }, -1,
         "SWO trace cannot be used in conjunction with instruction trace", ERR_MSG_SWO, ""},
        {"RAM at 0", [](STATE& s) { s.ramStart = 0; }, [](CDevice* d) { return d->MeasureCoreSpeed(); }, -1,
         "could not determine core frequency", ERR_MSG_SWO, ""},
        {"no answer", Keep, [](CDevice* d) { return d->MeasureCoreSpeed(); }, -1,
         "could not determine core frequency", ERR_MSG_SWO, "Measure(536870912,1,1)"},
        {"measured", [](STATE&) { CFakeTraceProbe::measure = 48000000; },
         [](CDevice* d) {
             // The measured value is returned and also kept for later. If the two differed, -2
             // would come back, so a single result checks both. The RAM address in the recorded
             // call, 536870912, is 0x20000000.
             const int r = d->MeasureCoreSpeed();
             CFakeTraceProbe::measure = 0;
             return r == int(d->GetMeasuredCoreSpeed()) ? r : -2;
         },
         48000000, "Core speed measured at 48000000 Hz", -1, "Measure(536870912,1,1)"},
    };
    RunRows(this, device, rows);
}

TEST_F(TraceGuards, SamplingStartStopRead)
{
    // The number of ranges is tested at both ends: 0 and 512 are refused before the probe is
    // called, 511 is accepted. The probe's negative codes are returned as they are, with a text
    // chosen by code.
    const std::vector<GUARD_ROW> rows = {
        {"start: no ranges", Keep, [](CDevice* d) { return d->StartHSS(1, nullptr, 100, 1); }, -1,
         "StartHSS: invalid address range input", -1, ""},
        {"start: count 0", Keep,
         [](CDevice* d) { return d->StartHSS(0, reinterpret_cast<U8*>(g_ranges), 100, 1); }, -1,
         "StartHSS: invalid address range input", -1, ""},
        {"start: 512 ranges", Keep,
         [](CDevice* d) { return d->StartHSS(512, reinterpret_cast<U8*>(g_ranges), 100, 1); }, -1,
         "StartHSS: invalid address range input", -1, ""},
        {"start: not connected", [](STATE& s) { s.connected = false; },
         [](CDevice* d) { return d->StartHSS(1, reinterpret_cast<U8*>(g_ranges), 100, 1); }, -1,
         "StartHSS: not connected", -1, ""},
        {"start: 511 ranges, a negative period as 0",
         [](STATE&) {
             // Writes 511 ranges of 4 bytes, 8 bytes apart: range 1 runs from 0x20000008 to
             // 0x2000000C. The later start rows pass a count of 1 and so use the first of these
             // ranges.
             for (U32 i = 0; i < 511; ++i) {
                 g_ranges[2 * i] = 0x20000000 + 8 * i;
                 g_ranges[2 * i + 1] = 0x20000004 + 8 * i;
             }
         },
         [](CDevice* d) {
             // The period of -5 reaches the probe as 0, as in HssStart(511,0,1). The expected 1 is
             // 0 * 10 plus the started flag.
             const int r = d->StartHSS(511, reinterpret_cast<U8*>(g_ranges), -5, 1);
             return r * 10 + d->IsHSSStarted();
         },
         1, "Starting HSS", -1, "HssStart(511,0,1)"},
        {"start: -1", [](STATE&) { CFakeTraceProbe::hssStart = -1; },
         [](CDevice* d) { return d->StartHSS(1, reinterpret_cast<U8*>(g_ranges), 100, 1); }, -1,
         "StartHSS: Unspecified error", -1, "HssStart(1,100,1)"},
        {"start: -2", [](STATE&) { CFakeTraceProbe::hssStart = -2; },
         [](CDevice* d) { return d->StartHSS(1, reinterpret_cast<U8*>(g_ranges), 100, 1); }, -2,
         "StartHSS: Failed to allocate memory for one or more buffers on the debug probe side", -1, nullptr},
        {"start: -3", [](STATE&) { CFakeTraceProbe::hssStart = -3; },
         [](CDevice* d) { return d->StartHSS(1, reinterpret_cast<U8*>(g_ranges), 100, 1); }, -3,
         "StartHSS: Too many memory blocks specified", -1, nullptr},
        {"start: -4", [](STATE&) { CFakeTraceProbe::hssStart = -4; },
         [](CDevice* d) {
             const int r = d->StartHSS(1, reinterpret_cast<U8*>(g_ranges), 100, 1);
             // A refused start must not mark sampling as started: -4 * 10 + 0 gives -40.
             return r * 10 + d->IsHSSStarted();
         },
         -40, "StartHSS: Target hardware does not support HSS (only available on Cortex-M and RX)", -1,
         nullptr},
        {"start: -9", [](STATE&) { CFakeTraceProbe::hssStart = -9; },
         [](CDevice* d) {
             // -9 has no text of its own and shares the one of -1, but the code itself is still
             // returned to the caller.
             const int r = d->StartHSS(1, reinterpret_cast<U8*>(g_ranges), 100, 1);
             CFakeTraceProbe::hssStart = 0;
             return r;
         },
         -9, "StartHSS: Unspecified error", -1, nullptr},
        {"stop: not connected", [](STATE& s) { s.connected = false; },
         [](CDevice* d) { return d->StopHSS(); }, -1, "StopHSS: Not connected", -1, ""},
        {"stop: not started", Keep, [](CDevice* d) { return d->StopHSS(); }, -1,
         "StopHSS: hss data capture not active", -1, ""},
        {"stop: probe fails",
         [](STATE& s) {
             // As with the instruction trace, a failed stop leaves the device marked as stopped,
             // which gives -10; with the flag still on it would be -9.
             s.hssStarted = true;
             CFakeTraceProbe::hssStop = -1;
         },
         [](CDevice* d) {
             const int r = d->StopHSS();
             CFakeTraceProbe::hssStop = 0;
             return r * 10 + d->IsHSSStarted();
         },
         -10, "StopHSS: TARVO API call failed", -1, "HssStop"},
        {"stop", [](STATE& s) { s.hssStarted = true; }, [](CDevice* d) { return d->StopHSS(); }, 0,
         "Stopping HSS", -1, "HssStop"},
        {"read: no buffer", [](STATE& s) { s.hssStarted = true; },
         [](CDevice* d) { return d->ReadHSS(10, nullptr); }, 0, "ReadHSS: invalid data buffer", -1, ""},
        {"read: size 0", [](STATE& s) { s.hssStarted = true; },
         [](CDevice* d) { return d->ReadHSS(0, g_bytes); }, 0, "ReadHSS: invalid transfer size: 0", -1, ""},
        {"read: size 1,000,001", [](STATE& s) { s.hssStarted = true; },
         [](CDevice* d) { return d->ReadHSS(1000001, g_bytes); }, 0,
         "ReadHSS: invalid transfer size: 1000001", -1, ""},
        {"read: not started", Keep, [](CDevice* d) { return d->ReadHSS(10, g_bytes); }, 0,
         "ReadHSS: not started", -1, ""},
        {"read: not connected",
         [](STATE& s) {
             // Refused sampling reads give 0 and not -1, so the result alone cannot be told from a
             // read without data; the logged text makes the difference.
             s.hssStarted = true;
             s.connected = false;
         },
         [](CDevice* d) { return d->ReadHSS(10, g_bytes); }, 0, "ReadHSS: not connected", -1, ""},
        {"read: probe fails",
         [](STATE& s) {
             s.hssStarted = true;
             CFakeTraceProbe::hssRead = -1;
         },
         [](CDevice* d) {
             const int r = d->ReadHSS(10, g_bytes);
             // Puts the static back to the value that lets the following row answer from hssBytes;
             // with -1 left in place that read could fail as well.
             CFakeTraceProbe::hssRead = -2;
             return r;
         },
         0, "ReadHSS: TARVO API call failed", -1, "HssRead(10)"},
        {"read: 1,000,000 bytes",
         [](STATE& s) {
             // The largest accepted request, 1,000,000 bytes, is answered with 16. The result is
             // the number of bytes delivered, not the number requested.
             s.hssStarted = true;
             CFakeTraceProbe::hssBytes.assign(16, 7);
         },
         [](CDevice* d) { return d->ReadHSS(1000000, g_bytes); }, 16, nullptr, -1, "HssRead(1000000)"},
    };
    RunRows(this, device, rows);
}

TEST_F(TraceGuards, SamplingBlocksAreRangesWithTheirSizes)
{
    CDeviceTestAccess::SetTraceState(STATE{});
    // Callers give start and end, the probe wants start and size: 0x20000004 - 0x20000000 is 4,
    // and 0x20000102 - 0x20000100 is 2.
    const U32 ranges[] = {0x20000000, 0x20000004, 0x20000100, 0x20000102};
    EXPECT_EQ(device->StartHSS(2, reinterpret_cast<U8*>(const_cast<U32*>(ranges)), 100, 1), 0);
    // Fatal on a mismatch, since the lines below index the first two blocks.
    ASSERT_EQ(CFakeTraceProbe::hssBlocks.size(), 2u);
    EXPECT_EQ(CFakeTraceProbe::hssBlocks[0].u32Addr, 0x20000000u);
    EXPECT_EQ(CFakeTraceProbe::hssBlocks[0].u32Size, 4u);
    EXPECT_EQ(CFakeTraceProbe::hssBlocks[1].u32Addr, 0x20000100u);
    EXPECT_EQ(CFakeTraceProbe::hssBlocks[1].u32Size, 2u);
    EXPECT_EQ(CFakeTraceProbe::hssBlocks[1].u32Reserved[0], 0u);
}

// ---- Builders -----------------------------------------------------------------------------------

TEST_F(TraceGuards, BuildersFillTheirJobs)
{
    // The jobs are inspected while they wait in the queue and are cancelled without being run, so
    // the fake probe needs no answers here.
    CDeviceTestAccess::SetTraceState(Idle());
    // Three pairs: 16 bytes, an unused one and one with an odd length of 3 bytes. The job has to
    // carry the unused pair along unchanged.
    const U32 statsRanges[] = {0x1000, 0x1010, 0xFFFFFFFF, 0, 0x2000, 0x2003};
    const U32 hssRanges[] = {0x20000000, 0x20000004, 0x20000010, 0x20000012};
    struct ROW
    {
        const char* name;
        // Gets both arrays as parameters because a lambda without captures cannot reach the locals
        // of the test; a row ignores what it does not need.
        int (*build)(CDevice* d, const U32* stats, const U32* hss);
        U32 type;
        U64 arg0;
        U64 arg1;
        U32 arg2;
        U32 size0;
        U32 size1;
        U32 size2;
    };
    // The sizes are one byte larger than the data: 100000 PCs of 4 bytes give 400001, 3 pairs of 8
    // bytes give 25, and 11 counts of 8 bytes give 89 for both statistics buffers. A builder that
    // changes its maximum therefore changes arg and size together.
    const ROW rows[] = {
        {"start trace", [](CDevice* d, const U32*, const U32*) { return d->ScheduleStartSimpleInstTrace(); },
         JT_START_SIMPLE_TRACE, 0, 0, 0, 0, 0, 0},
        {"read trace", [](CDevice* d, const U32*, const U32*) { return d->ScheduleReadSimpleInstTrace(); },
         JT_READ_SIMPLE_TRACE, 100000, 0, 0, 400001, 0, 0},
        {"statistics",
         [](CDevice* d, const U32* s, const U32*) { return d->ScheduleReadSimpleTraceInstStats(3, s); },
         JT_READ_INST_STATS, 3, 8 + 1 + 1 + 1, 0, 25, 89, 89},
        {"flush", [](CDevice* d, const U32*, const U32*) { return d->ScheduleFlushSimpleInstTraceBuffer(); },
         JT_FLUSH_STRACE_BUFFER, 0, 0, 0, 0, 0, 0},
        {"start SWO",
         [](CDevice* d, const U32*, const U32*) { return d->ScheduleStartSWOTrace(48000000, 2000000, 5); },
         JT_START_SWO_TRACE, 48000000, 2000000, 5, 0, 0, 0},
        {"read SWO", [](CDevice* d, const U32*, const U32*) { return d->ScheduleReadSWOTrace(); },
         JT_READ_SWO_TRACE, 0, 4000, 0, 4001, 0, 0},
        {"SWO speeds",
         [](CDevice* d, const U32*, const U32*) { return d->ScheduleGetCompatibleSWOSpeeds(72000000); },
         JT_SWO_GET_COMPAT_SPEEDS, 72000000, 10, 0, 41, 0, 0},
        {"start sampling",
         [](CDevice* d, const U32*, const U32* h) { return d->ScheduleStartHSS(2, h, 100); }, JT_START_HSS, 2,
         100, 1, 17, 0, 0},
        {"read sampling", [](CDevice* d, const U32*, const U32*) { return d->ScheduleReadHSS(); },
         JT_READ_HSS, 250000, 0, 0, 250001, 0, 0},
        {"core speed", [](CDevice* d, const U32*, const U32*) { return d->ScheduleMeasureCoreSpeed(); },
         JT_MEASURE_CORE_SPEED, 0, 0, 0, 0, 0, 0},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(row.build(device, statsRanges, hssRanges), 0);
        const std::vector<DEVICE_JOB> jobs = CDeviceTestAccess::QueuedJobs(row.type);
        // Checked fatally before jobs[0] is used. It also catches a builder that queues its job
        // twice.
        ASSERT_EQ(jobs.size(), 1u);
        const DEVICE_JOB& job = jobs[0];
        EXPECT_EQ(job.arg0, row.arg0);
        EXPECT_EQ(job.arg1, row.arg1);
        EXPECT_EQ(job.arg2, row.arg2);
        EXPECT_EQ(job.size0, row.size0);
        EXPECT_EQ(job.size1, row.size1);
        EXPECT_EQ(job.size2, row.size2);
        if (row.type == JT_READ_INST_STATS) {
            // Compares the contents, 3 pairs of 8 bytes, without the extra byte at the end of the
            // buffer.
            EXPECT_EQ(memcmp(job.buffer0, statsRanges, 24), 0);
        }
        if (row.type == JT_START_HSS) {
            // Two pairs of 8 bytes; here too the additional 17th byte of the buffer is left out.
            EXPECT_EQ(memcmp(job.buffer0, hssRanges, 16), 0);
        }
        // Takes the job out again, so that it does not stay queued while the next row is checked.
        device->CancelJobs(row.type, 3);
    }
    EXPECT_EQ(CDevice::GetJobQueue(JT_MEASURE_CORE_SPEED), 2u);
}

// ---- Through the job queue ----------------------------------------------------------------------

class CTraceListener : public CRecordingListener
{
public:
    // Turns the callback into one line of text with the PCs at the end, so a test can compare
    // order, arguments and data of several callbacks in one vector. Just the first count entries
    // of the buffer are read.
    void OnDeviceReadSimpleTraceDone(U32 maximum, U32 count, U32 fewer, U32 halted, U32* pcs) override
    {
        std::string text = "TraceDone(" + std::to_string(maximum) + "," + std::to_string(count) + "," +
                           std::to_string(fewer) + "," + std::to_string(halted);
        for (U32 i = 0; i < count; ++i)
            text += "," + Hex(pcs[i]);
        Add(text + ")");
    }
    void OnDeviceReadSimpleTraceFailed(U32 maximum) override
    {
        Add("TraceFailed(" + std::to_string(maximum) + ")");
    }
    void OnDeviceStartHSSDone(U32 count, U32*, int period, int) override
    {
        Add("StartHSSDone(" + std::to_string(count) + "," + std::to_string(period) + ")");
    }
    void OnDeviceStartHSSFailed(U32 count, U32*, int, int) override
    {
        Add("StartHSSFailed(" + std::to_string(count) + ")");
    }
    void OnDeviceReadHSSDone(U32 requested, U32 count, U8*) override
    {
        Add("ReadHSSDone(" + std::to_string(requested) + "," + std::to_string(count) + ")");
    }
    void OnDeviceReadSWOTraceDone(U32 port, U32 size, U32 count, U8* data) override
    {
        // The text is built from exactly count bytes, so the data needs no terminating zero.
        Add("SWODone(" + std::to_string(port) + "," + std::to_string(size) + "," +
            std::string(reinterpret_cast<char*>(data), count) + ")");
    }
    // Records the numbers alone; the two count buffers are not compared here, as the direct
    // statistics test does that.
    void OnDeviceReadInstStatsDone(U32 count, U32*, U32 entries, U64 last1, U64 last2, U8*, U8*) override
    {
        Add("StatsDone(" + std::to_string(count) + "," + std::to_string(entries) + "," +
            std::to_string(last1) + "," + std::to_string(last2) + ")");
    }
};

using TraceJobs = TraceTest;

TEST_F(TraceJobs, TraceReadJobTellsFewerThanAskedAndTheHaltSinceTheLastRead)
{
    CTraceListener listener;
    CDeviceTestAccess::SetTraceState(STATE{.traceStarted = true});
    // The first of the two reads reports this flag as 1 and uses it up, so the second one, with no
    // halt in between, reports 0.
    CDeviceTestAccess::SetHaltedSinceTraceRead(true);
    CFakeTraceProbe::pcs = {0x101, 0xFFFFFFF0, 0x200};
    // Queued twice on purpose for the halt flag. Both deliver 2 PCs for a maximum of 100000, which
    // sets the "fewer" value to 1.
    ASSERT_EQ(device->ScheduleReadSimpleInstTrace(), 0);
    ASSERT_EQ(device->ScheduleReadSimpleInstTrace(), 0);
    // A job whose maximum is larger than its buffer is refused rather than overrun.
    DEVICE_JOB job{};
    job.type = JT_READ_SIMPLE_TRACE;
    job.arg0 = 100;
    // 100 PCs need 400 bytes, but the buffer gets 40. The job is still accepted by the queue and
    // fails when it runs, which shows as TraceFailed(100).
    CDevice::SetJobBuffer(&job, 0, 40, nullptr);
    ASSERT_EQ(device->ScheduleJob(&job), 0);
    // The three jobs are in the queue before it is released, so the expected order of the
    // callbacks follows the order of scheduling.
    Unlock();
    WaitIdle();
    Drain();
    EXPECT_EQ(listener.calls,
              (std::vector<std::string>{"TraceDone(100000,2,1,1,0x100,0x200)",
                                        "TraceDone(100000,2,1,0,0x100,0x200)", "TraceFailed(100)"}));
}

TEST_F(TraceJobs, FailedSamplingStartReachesTheListenersAndAStartCancelsQueuedReads)
{
    CTraceListener listener;
    // Sampling is already on, so the two reads would be able to deliver their 8 bytes; their
    // absence from the callbacks is then due to the start job.
    CDeviceTestAccess::SetTraceState(STATE{.hssStarted = true});
    CFakeTraceProbe::hssBytes.assign(8, 1);
    const U32 ranges[] = {0x20000000, 0x20000004};
    ASSERT_EQ(device->ScheduleReadHSS(), 0);
    ASSERT_EQ(device->ScheduleReadHSS(), 0);
    CFakeTraceProbe::hssStart = -4;
    ASSERT_EQ(device->ScheduleStartHSS(1, ranges, 100), 0);
    // Released only after the reads and the start are queued. Unlocking earlier could let a read
    // finish before the start is there to cancel it.
    Unlock();
    WaitIdle();
    Drain();
    // The reads queued when the start ran are cancelled; a read after it runs (sampling is still on
    // from before, as the state was set).
    EXPECT_EQ(listener.calls, std::vector<std::string>{"StartHSSFailed(1)"});
    ASSERT_EQ(device->ScheduleReadHSS(), 0);
    WaitIdle();
    Drain();
    // The listener keeps its earlier entries, so the first callback appears again. The new read
    // asks for 250000 bytes and gets the 8 that were set.
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"StartHSSFailed(1)", "ReadHSSDone(250000,8)"}));
}

TEST_F(TraceJobs, SWOAndStatisticsReadsArriveWithTheirData)
{
    CTraceListener listener;
    // Statistics need a started instruction trace, whereas SWO reads are refused while one is
    // started. The two halves therefore run one after the other with a new state in between.
    CDeviceTestAccess::SetTraceState(STATE{.traceStarted = true});
    CFakeTraceProbe::stats = {1, 2, 3, 4, 100, 5, 6, 7, 8, 200};
    const U32 ranges[] = {0x1000, 0x1008};
    ASSERT_EQ(device->ScheduleReadSimpleTraceInstStats(1, ranges), 0);
    Unlock();
    WaitIdle();
    Drain();
    // Holds the queue while state and probe answers are exchanged, so that the SWO job cannot run
    // before both are in place.
    device->LockJobs();
    CDeviceTestAccess::SetTraceState(STATE{.swoStarted = true});
    CFakeTraceProbe::swoBytes = "Hello from ITM\n";
    ASSERT_EQ(device->ScheduleReadSWOTrace(), 0);
    device->UnlockJobs();
    WaitIdle();
    Drain();
    // The range of 8 bytes gives 4 entries with the totals 100 and 200; the SWO read of up to 4000
    // bytes hands over the text that was set, including its line break.
    EXPECT_EQ(listener.calls,
              (std::vector<std::string>{"StatsDone(1,4,100,200)", "SWODone(0,4000,Hello from ITM\n)"}));
}

} // namespace
