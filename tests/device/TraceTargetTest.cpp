// The trace, statistics, SWO, sampling and core-speed jobs on the simulated
// Cortex-M3 running the demo program, and their refusals over the GDB backend
// to QEMU.
#include "RunHaltSupport.h"

#include "device/HSSBuffer.h"
#include "device/InstTraceBuffer.h"
#include "probe/sim/SimTarget.h"

#include <cstring>
#include <string>

namespace {

constexpr U32 kDemoLoopEnd = 0xEC; // the loop of main is 0xDC to 0xEA
constexpr U32 kTraceRead = CDevice::kMaxTraceRead;

// Plays the windows: the trace window appends what a trace read delivers, the
// data graph what a sampling read delivers.
class CChannelListener : public CRunListener
{
public:
    CHSSBuffer* samples = nullptr;
    std::vector<U32> appended; // what each trace read's append took
    std::vector<U64> stats1;
    std::vector<U64> stats2;
    std::string swoText;
    U32 sampleBytes = 0;

    void OnDeviceReadSimpleTraceDone(U32 maximum, U32 count, U32 fewer, U32 halted, U32* pcs) override
    {
        appended.push_back(CInstTraceBuffer::GetInstance()->AddData(count, pcs));
        Add("TraceDone(" + std::to_string(maximum) + "," + std::to_string(count) + "," +
            std::to_string(fewer) + "," + std::to_string(halted) + ")");
    }
    void OnDeviceReadSimpleTraceFailed(U32 maximum) override
    {
        Add("TraceFailed(" + std::to_string(maximum) + ")");
    }
    void OnDeviceStartSimpleTraceDone() override { Add("StartTraceDone"); }
    void OnDeviceStartSimpleTraceFailed() override { Add("StartTraceFailed"); }
    void OnDeviceCapabilityMissing(int a, int b) override
    {
        Add("Missing(" + std::to_string(a) + "," + std::to_string(b) + ")");
    }
    void OnDeviceReadInstStatsDone(U32 count, U32*, U32 entries, U64 last1, U64 last2, U8* s1,
                                   U8* s2) override
    {
        stats1.assign(entries, 0);
        stats2.assign(entries, 0);
        memcpy(stats1.data(), s1, entries * 8);
        memcpy(stats2.data(), s2, entries * 8);
        Add("StatsDone(" + std::to_string(count) + "," + std::to_string(entries) + ")");
    }
    void OnDeviceReadInstStatsFailed(U32 count, U32*) override
    {
        Add("StatsFailed(" + std::to_string(count) + ")");
    }
    void OnDeviceStartSWOTraceDone(U32, U32, U32) override { Add("StartSWODone"); }
    void OnDeviceStartSWOTraceFailed(U32, U32, U32) override { Add("StartSWOFailed"); }
    void OnDeviceReadSWOTraceDone(U32, U32, U32 count, U8* data) override
    {
        swoText.append(reinterpret_cast<char*>(data), count);
        Add("SWODone(" + std::to_string(count) + ")");
    }
    void OnDeviceMeasureCoreSpeedDone(U32 speed) override { Add("CoreSpeed(" + std::to_string(speed) + ")"); }
    void OnDeviceMeasureCoreSpeedFailed() override { Add("CoreSpeedFailed"); }
    void OnDeviceStartHSSDone(U32 count, U32*, int period, int) override
    {
        Add("StartHSSDone(" + std::to_string(count) + "," + std::to_string(period) + ")");
    }
    void OnDeviceStartHSSFailed(U32 count, U32*, int, int) override
    {
        Add("StartHSSFailed(" + std::to_string(count) + ")");
    }
    void OnDeviceReadHSSDone(U32, U32 count, U8* data) override
    {
        sampleBytes += count;
        if (samples && count) samples->AddData(data, count);
    }
};

class TraceTarget : public RunHaltTest
{
protected:
    void SetUp() override
    {
        RunHaltTest::SetUp();
        CInstTraceBuffer::GetInstance()->Clear();
        CDevice::SetSemiHostService(&m_semiHost); // answers 0: the demo runs on past its trap
    }
    void TearDown() override
    {
        OnDevice([&] { return device->DisableSimpleInstTrace(); });
        CInstTraceBuffer::GetInstance()->Clear();
        RunHaltTest::TearDown();
    }
    void RunToAndWait(CChannelListener& listener, U32 address)
    {
        listener.Clear();
        Run(device->ScheduleRunTo(address));
        ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
        ASSERT_EQ(listener.Calls("HaltDone"),
                  std::vector<std::string>{"HaltDone(" + CRunListener::Hex(address) + ",3)"});
    }
    void StartTrace(CChannelListener& listener)
    {
        DEVICE_JOB job{};
        job.type = JT_ENABLE_SIMPLE_TRACE;
        Run(device->ScheduleJob(&job));
        ASSERT_TRUE(WaitFor([&] { return listener.Has("StartTraceDone"); })) << Dump(listener);
        ASSERT_TRUE(device->IsSimpleTraceStarted());
    }

    CFakeSemiHost m_semiHost;
};

TEST_F(TraceTarget, TraceOfARunToABreakpointFillsTheBufferNewestFirst)
{
    CChannelListener listener;
    StartAtMain(listener);
    RunToAndWait(listener, kDemoLeaf);
    StartTrace(listener);
    // Leaf: add.w r0, r0, r0, lsl #1 / adds r0, #1 / bx lr. The run stops before
    // the bx.
    RunToAndWait(listener, kDemoLeaf + 6);
    listener.Clear();
    Run(device->ScheduleReadSimpleInstTrace());
    Run(device->ScheduleReadSimpleInstTrace());
    EXPECT_EQ(listener.calls,
              (std::vector<std::string>{"TraceDone(100000,2,1,1)", "TraceDone(100000,0,1,0)"}));
    CInstTraceBuffer* buffer = CInstTraceBuffer::GetInstance();
    ASSERT_EQ(buffer->count, 2u);
    EXPECT_EQ(buffer->PCs[0], kDemoLeaf + 4);
    EXPECT_EQ(buffer->PCs[1], kDemoLeaf);
    // A second trace start is a no-op; a second enable is refused.
    EXPECT_EQ(OnDevice([&] { return device->StartSimpleInstTrace(); }), 0);
    EXPECT_EQ(OnDevice([&] { return device->EnableSimpleInstTrace(); }), -1);
}

// Three halts at the counter store of the main loop with the trace started at
// the first: every instruction of the loop ran twice since, the second halfword
// of the call none.
TEST_F(TraceTarget, StatisticsOfTheMainLoop)
{
    CChannelListener listener;
    StartAtMain(listener);
    ASSERT_TRUE(device->IsStreamingTraceCapable());
    Run(device->ScheduleSetBreakpoint(kDemoCounterStore, BP_STATE_ON, BP_TYPE_ANY));
    for (int i = 0; i < 3; ++i) {
        if (i == 1) StartTrace(listener);
        listener.Clear();
        Run(device->ScheduleContinue(GO_USER));
        ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
        ASSERT_EQ(listener.Calls("HaltDone"), std::vector<std::string>{"HaltDone(0xE0,2)"});
    }
    listener.Clear();
    const U32 ranges[] = {kDemoLoopHead, kDemoLoopEnd};
    Run(device->ScheduleReadSimpleTraceInstStats(1, ranges));
    ASSERT_EQ(listener.calls, std::vector<std::string>{"StatsDone(1,8)"});
    // 0xDC ldr, 0xDE adds, 0xE0 str, 0xE2 ldr, 0xE4 bl (two halfwords), 0xE8 str,
    // 0xEA b.
    EXPECT_EQ(listener.stats1, (std::vector<U64>{2, 2, 2, 2, 2, 0, 2, 2}));
    EXPECT_EQ(listener.stats2, (std::vector<U64>(8, 0)));
}

TEST_F(TraceTarget, CoreSpeedThenSWOTextOfTheDemo)
{
    CChannelListener listener;
    StartAtMain(listener);
    ASSERT_TRUE(device->IsSWOCapable());
    // Before any measurement the core speed is unknown.
    Run(device->ScheduleStartSWOTrace(0, 0, 1));
    EXPECT_EQ(listener.calls, std::vector<std::string>{"StartSWOFailed"});
    EXPECT_EQ(device->GetErrorMsg(ERR_MSG_SWO), "SWO trace cannot be started: invalid core frequency");
    listener.Clear();
    Run(device->ScheduleMeasureCoreSpeed());
    ASSERT_GT(device->GetMeasuredCoreSpeed(), 0u);
    EXPECT_EQ(listener.calls,
              std::vector<std::string>{"CoreSpeed(" + std::to_string(device->GetMeasuredCoreSpeed()) + ")"});
    listener.Clear();
    Run(device->ScheduleStartSWOTrace(0, 0, 1));
    EXPECT_EQ(listener.calls, std::vector<std::string>{"StartSWODone"});
    EXPECT_TRUE(device->IsSWOStarted());
    RunToAndWait(listener, kDemoLoopHead);
    Run(device->ScheduleReadSWOTrace());
    Run(device->ScheduleReadSWOTrace());
    EXPECT_EQ(listener.swoText, "Hello from ITM\n");
    EXPECT_EQ(listener.Calls("SWODone"), (std::vector<std::string>{"SWODone(15)", "SWODone(0)"}));
}

// g_counter and g_ticks every 100 us from a stamp just below the 32-bit wrap:
// the ring's stamps rise by 100 each, past 2^32, and so does the counter.
TEST_F(TraceTarget, SamplingAcrossTheStampWrap)
{
    CChannelListener listener;
    CHSSBuffer samples;
    listener.samples = &samples;
    StartAtMain(listener);
    const U32 counter = Demo().Symbol("g_counter");
    const U32 ticks = Demo().Symbol("g_ticks");
    samples.SetSymbols({CAddrRange(counter, 4), CAddrRange(ticks, 4)});
    ProbeCommand("Test.HssTimestamp = 0xFFFFFE00");
    const U32 ranges[] = {counter, counter + 4, ticks, ticks + 4};
    Run(device->ScheduleStartHSS(2, ranges, 100));
    ASSERT_EQ(listener.calls, std::vector<std::string>{"StartHSSDone(2,100)"});
    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(WaitFor([&] {
        if (!device->IsJobQueued(JT_READ_HSS)) device->ScheduleReadHSS();
        return samples.GetCount() >= 40;
    })) << samples.GetCount();
    Run(device->ScheduleHalt());
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    Run(device->ScheduleReadHSS());
    DEVICE_JOB stop{};
    stop.type = JT_STOP_HSS;
    Run(device->ScheduleJob(&stop));
    EXPECT_FALSE(device->IsHSSStarted());

    // The records of every period, and between them one of each halt at its own time: the demo's
    // host call early in main (served and run on from) and the halt at the end.
    const U64 count = samples.GetCount();
    ASSERT_GE(count, 40u);
    EXPECT_EQ(samples.GetFirstIndex(), 0u);
    std::vector<U64> periodic;
    U32 lastCounter = 0;
    for (U64 i = 0; i < count; ++i) {
        const U64 stamp = samples.GetTimestamp(i);
        if (i > 0) {
            EXPECT_GT(stamp, samples.GetTimestamp(i - 1)) << i;
        }
        U32 value;
        memcpy(&value, samples.GetRecord(i).values, 4);
        if ((stamp - 0xFFFFFE00ull) % 100 == 0) {
            EXPECT_EQ(stamp, 0xFFFFFE00ull + 100 * (periodic.size() + 1)) << i;
            if (!periodic.empty()) {
                EXPECT_GT(value, lastCounter) << i;
            }
            periodic.push_back(i);
        } else {
            EXPECT_GE(value, lastCounter) << i;
        }
        lastCounter = value;
    }
    EXPECT_LE(count - periodic.size(), 3u) << "the halts";
    EXPECT_GT(samples.GetTimestamp(count - 1), 0xFFFFFFFFull);
    U64 time = 0x100000000ull;
    ASSERT_GT(periodic.size(), 5u);
    EXPECT_EQ(samples.FindSampleByTime(&time), periodic[5]);
    EXPECT_EQ(time, 0x100000000ull + 88);
}

// The trace ring holds more than the buffer: reads of 100,000 PCs fill it to
// exactly 10,000,000, the next read's PCs are refused, and the array has never
// grown past 40,000,000 bytes.
TEST_F(TraceTarget, TenMillionPCs)
{
    CChannelListener listener;
    StartAtMain(listener);
    // The simulated probe keeps its trace settings from one connection to the next: the tests
    // after this one get the defaults back.
    struct CDefaultTraceSettings
    {
        ~CDefaultTraceSettings()
        {
            ProbeCommand(("SetSTraceBufferSize = " + std::to_string(CSimTarget::DEFAULT_TRACE_SIZE)).c_str());
            ProbeCommand("SetSTraceInstStats = 1");
        }
    } const restore;
    ProbeCommand("SetSTraceBufferSize = 10200000");
    ProbeCommand("SetSTraceInstStats = 0");
    StartTrace(listener);
    Run(device->ScheduleContinue(GO_USER));
    // About 30 instructions a round of the main loop: 450,000 rounds pass
    // 10,100,000 PCs.
    ASSERT_TRUE(WaitFor(
        [&] {
            U32 value = 0;
            TARVOARM_ReadMemU32(kDemoCounter, 1, &value, nullptr);
            return value >= 450000;
        },
        600));
    listener.Clear();
    Run(device->ScheduleHalt());
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    CInstTraceBuffer* buffer = CInstTraceBuffer::GetInstance();
    for (int i = 0; i < 101; ++i)
        Run(device->ScheduleReadSimpleInstTrace());
    ASSERT_EQ(listener.appended.size(), 101u);
    EXPECT_EQ(listener.Calls("TraceDone(100000,100000,0,").size(), 101u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(listener.appended[size_t(i)], kTraceRead) << i;
    EXPECT_EQ(listener.appended[100], 0u);
    EXPECT_EQ(buffer->count, CInstTraceBuffer::kMaxPCs);
    EXPECT_EQ(buffer->capacity, CInstTraceBuffer::kMaxPCs);
    EXPECT_EQ(buffer->capacity * sizeof(U32), 40000000u);
    for (U64 i = 0; i < buffer->count; i += 99991)
        EXPECT_EQ(buffer->PCs[i] & 1u, 0u);
}

} // namespace

namespace {

class TraceTargetGdb : public TraceTarget
{
protected:
    void SetUp() override
    {
        TraceTarget::SetUp();
        std::string why;
        m_server = SelectQemu(device, &why);
        if (!m_server) GTEST_SKIP() << why;
        Drain();
    }
    void TearDown() override
    {
        TraceTarget::TearDown();
        m_server.reset();
    }

    std::unique_ptr<CGdbTestServer> m_server;
};

// A GDB server gives none of the channels: each start fails with its text, and
// the missing trace is told once.
TEST_F(TraceTargetGdb, EachStartIsRefusedWithItsText)
{
    CChannelListener listener;
    ConnectAndStartAtMain(listener);
    listener.Clear();
    DEVICE_JOB enable{};
    enable.type = JT_ENABLE_SIMPLE_TRACE;
    Run(device->ScheduleJob(&enable));
    Run(device->ScheduleStartSimpleInstTrace());
    EXPECT_EQ(listener.calls,
              (std::vector<std::string>{"Missing(3,0)", "StartTraceFailed", "StartTraceFailed"}));
    EXPECT_EQ(device->GetErrorMsg(ERR_MSG_SIMPLE_TRACE), "hardware does not support instruction trace");
    EXPECT_FALSE(device->IsSimpleTraceCapable());

    listener.Clear();
    const U32 ranges[] = {kDemoLoopHead, kDemoLoopEnd};
    Run(device->ScheduleReadSimpleTraceInstStats(1, ranges));
    Run(device->ScheduleStartSWOTrace(25000000, 0, 1));
    Run(device->ScheduleStartHSS(1, ranges, 100));
    Run(device->ScheduleMeasureCoreSpeed());
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"StatsFailed(1)", "StartSWOFailed",
                                                        "StartHSSFailed(1)", "CoreSpeedFailed"}));
    EXPECT_TRUE(listener.HasLog("ReadSimpleInstTraceInstStats: instruction trace not started"));
    EXPECT_TRUE(listener.HasLog("StartHSS: Target hardware does not support HSS "
                                "(only available on Cortex-M and RX)"));
    EXPECT_EQ(device->GetErrorMsg(ERR_MSG_SWO), "could not determine core frequency");
    EXPECT_FALSE(device->IsHSSStarted());
}

} // namespace
