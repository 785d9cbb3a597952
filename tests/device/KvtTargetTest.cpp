// The real-time terminal jobs against the simulated target running the demo program.
#include "BreakpointSupport.h"
#include "RunHaltSupport.h"

#include "app/SysVar.h"
#include "probe/KvtLayout.h"

#include <algorithm>
#include <cstring>

namespace {

class CKvtListener : public CRunListener
{
public:
    std::string received; // the bytes of every finished read
    std::vector<I64> readCounts;

    void OnDeviceStartKVTDone() override { Add("StartKVTDone"); }
    void OnDeviceStartKVTFailed() override { Add("StartKVTFailed"); }
    void OnDeviceStopKVTDone() override { Add("StopKVTDone"); }
    void OnDeviceFlushKVTDone() override { Add("FlushKVTDone"); }
    void OnDeviceFlushKVTFailed() override { Add("FlushKVTFailed"); }
    void OnDeviceReadKVTDone(U32 channel, U32 size, U32 count, U8* data) override
    {
        Add("ReadKVTDone(" + std::to_string(channel) + "," + std::to_string(size) + ")");
        readCounts.push_back(count);
        received.append(reinterpret_cast<const char*>(data), count);
    }
    void OnDeviceReadKVTFailed(U32 channel, U32 size) override
    {
        Add("ReadKVTFailed(" + std::to_string(channel) + "," + std::to_string(size) + ")");
    }
    void OnDeviceWriteKVTDone(U32 channel, U32 size, U8* data) override
    {
        Add("WriteKVTDone(" + std::to_string(channel) + "," + std::to_string(size) + "," +
            std::string(reinterpret_cast<const char*>(data), size) + ")");
    }
    void OnDeviceWriteKVTFailed(U32 channel, U32 size, U8*) override
    {
        Add("WriteKVTFailed(" + std::to_string(channel) + "," + std::to_string(size) + ")");
    }
    void OnDeviceSetSemihostingInputTextDone(U32, const char* text) override
    {
        Add(std::string("InputTextDone(") + text + ")");
    }
};

constexpr U32 kDemoKvtBlock = 0x2000000C; // _HALVIK_KVT in demo_cm3.elf
constexpr U32 kDecoyBlock = 0x20030000;   // a second control block where the demo keeps nothing

void SetCapture(bool on)
{
    ASSERT_EQ(SYSVAR_SetValue(SYSVAR_GetInfo(VAR_KVT_ENABLED), on ? 1 : 0, false), 0);
}

// A one-channel control block whose up ring holds the text.
void WriteDecoyBlock(const std::string& text)
{
    const U32 upBuffer = kDecoyBlock + 0x100;
    const U32 downBuffer = kDecoyBlock + 0x200;
    ASSERT_EQ(TARVOARM_WriteMem(kDecoyBlock, KVT_SIGNATURE_SIZE, KVT_SIGNATURE), 0);
    ASSERT_EQ(TARVOARM_WriteU32(kDecoyBlock + KVT_OFF_NUM_CHANNELS, 1), 0);
    const U32 rings[8] = {upBuffer, 64, U32(text.size()), 0, downBuffer, 16, 0, 0};
    ASSERT_EQ(TARVOARM_WriteMem(kDecoyBlock + KVT_OFF_CHANNELS, sizeof(rings), rings), 0);
    ASSERT_EQ(TARVOARM_WriteMem(upBuffer, U32(text.size()), text.data()), 0);
}

class Kvt : public RunHaltTest
{
protected:
    void SetUp() override
    {
        RunHaltTest::SetUp();
        SetCapture(true);
    }
    void TearDown() override
    {
        SetCapture(false);
        ElfWrap::Close();
        RunHaltTest::TearDown();
    }

    // The demo halted at the head of its main loop: its control block is set up and holds
    // "Hello from KVT\n".
    void ReachLoop(CKvtListener& listener)
    {
        StartAtMain(listener);
        Run(device->ScheduleRunTo(kDemoLoopHead));
        ASSERT_TRUE(WaitFor([&] { return listener.Has("HaltDone(0xDC,3)"); })) << Dump(listener);
        listener.Clear();
    }

    // Starts the terminal through its job; true when it started.
    bool Start(CKvtListener& listener)
    {
        listener.Clear();
        EXPECT_EQ(Schedule(JT_START_KVT), 0);
        WaitIdle();
        Drain();
        return listener.Has("StartKVTDone");
    }

    // Reads through the job until the text has arrived (or a generous limit has passed).
    bool ReadUntil(CKvtListener& listener, const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (listener.received.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || device->ScheduleReadKVT() != 0) return false;
            WaitIdle();
            Drain();
        }
        return true;
    }
};

TEST_F(Kvt, DemoOutputIsReadWhileTheTargetRunsAndInputLandsInTheDownRing)
{
    ASSERT_EQ(ElfWrap::Open(ZELVO_FIRMWARE_DIR "/demo_cm3.elf"), 0);
    CKvtListener listener;
    ReachLoop(listener);
    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(device->IsRunning());
    ASSERT_TRUE(Start(listener)) << Dump(listener);
    EXPECT_TRUE(device->IsKVTStarted());
    EXPECT_TRUE(listener.HasLog("Starting KVT"));
    ASSERT_TRUE(ReadUntil(listener, "Hello from KVT\n")) << Dump(listener);
    EXPECT_EQ(listener.received, "Hello from KVT\n");
    EXPECT_TRUE(device->IsRunning());
    // Nothing more comes: a read of 4000 bytes that finds nothing is done with 0 bytes.
    listener.Clear();
    listener.readCounts.clear();
    Run(device->ScheduleReadKVT());
    EXPECT_EQ(listener.Calls("ReadKVT"), std::vector<std::string>{"ReadKVTDone(0,4000)"});
    EXPECT_EQ(listener.readCounts, std::vector<I64>{0});

    Run(device->ScheduleWriteKVT(3, reinterpret_cast<const U8*>("abc")));
    EXPECT_EQ(listener.Calls("WriteKVT"), std::vector<std::string>{"WriteKVTDone(0,3,abc)"});
    const U32 downRing = kDemoKvtBlock + KVT_OFF_CHANNELS + KVT_CHANNEL_OFF_DOWN;
    U32 ring[4] = {};
    ASSERT_EQ(TARVOARM_ReadMemU32(downRing, 4, ring, nullptr), 4);
    EXPECT_EQ(ring[2], 3u) << "head";
    EXPECT_EQ(RawRead(ring[0], 3), (Bytes{'a', 'b', 'c'}));

    // A flush of a started channel stops and starts it again.
    listener.Clear();
    Run(Schedule(JT_FLUSH_KVT));
    EXPECT_TRUE(listener.Has("FlushKVTDone")) << Dump(listener);
    EXPECT_TRUE(listener.HasLog("Stopping KVT"));
    EXPECT_TRUE(listener.HasLog("Starting KVT"));
    EXPECT_TRUE(device->IsKVTStarted());
}

TEST_F(Kvt, TheProgramsControlBlockIsNamedToTheProbeOnlyWhenItHasOne)
{
    CKvtListener listener;
    ReachLoop(listener);
    // The demo's own block loses its signature; a second block elsewhere is what a search finds.
    ASSERT_EQ(TARVOARM_WriteU32(kDemoKvtBlock, 0), 0);
    WriteDecoyBlock("decoy");

    // No program file open: the probe searches and finds the second block.
    ASSERT_TRUE(Start(listener)) << Dump(listener);
    ASSERT_TRUE(ReadUntil(listener, "decoy")) << Dump(listener);

    // The demo names its block, which has no signature now: the probe looks there only. The start
    // succeeds, as a program that sets its block up later needs, but the second block is not read.
    ASSERT_EQ(ElfWrap::Open(ZELVO_FIRMWARE_DIR "/demo_cm3.elf"), 0);
    EXPECT_TRUE(Start(listener)) << Dump(listener);
    WriteDecoyBlock("again");
    listener.received.clear();
    ASSERT_EQ(device->ScheduleReadKVT(), 0);
    WaitIdle();
    Drain();
    EXPECT_EQ(listener.received.find("again"), std::string::npos) << Dump(listener);
    ASSERT_EQ(TARVOARM_WriteU32(kDecoyBlock, 0), 0);
}

TEST_F(Kvt, RefusalsComeInTheirOrder)
{
    CKvtListener listener;
    U8 data[8] = {};
    struct Case
    {
        const char* name;
        bool connect;
        bool capture;
        bool start;
        bool read;
        U32 size;
        bool buffer;
        const char* text;
    };
    const Case cases[] = {
        // Disconnected with capture off: a read reports the capture first, a write the connection.
        {"read disconnected", false, false, false, true, 8, true, "ReadKVT: not enabled"},
        {"write disconnected", false, false, false, false, 8, true, "WriteKVT: Not connected"},
        {"read not started", false, true, false, true, 8, true, "ReadKVT: not started"},
        {"read no buffer", false, false, false, true, 8, false, "ReadKVT: invalid data buffer"},
        {"read size 0", false, false, false, true, 0, true, "ReadKVT: invalid transfer size: 0"},
        {"read size too big", false, false, false, true, 1000000, true,
         "ReadKVT: invalid transfer size: 1000000"},
        {"write no buffer", false, false, false, false, 8, false, "WriteKVT: invalid data buffer"},
        {"write size too big", false, false, false, false, 1000000, true, "WriteKVT: invalid transfer size"},
        {"read connected, capture off", true, false, true, true, 8, true, "ReadKVT: not enabled"},
        {"write connected, capture off", true, false, true, false, 8, true, "WriteKVT: not enabled"},
        {"write connected, not started", true, true, false, false, 8, true, "WriteReadKVT: not started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.connect && !device->IsConnected()) ReachLoop(listener);
        if (c.start) {
            ASSERT_TRUE(Start(listener));
        }
        if (!c.start && device->IsKVTStarted()) OnDevice([&] { return device->StopKVT(); });
        SetCapture(c.capture);
        listener.Clear();
        const int result = OnDevice([&] {
            return c.read ? device->ReadKVT(0, c.size, c.buffer ? data : nullptr)
                          : device->WriteKVT(0, c.size, c.buffer ? data : nullptr);
        });
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(listener.HasLog(c.text)) << testing::PrintToString(listener.logTexts);
    }
    // A stopped channel: stop and start report as the device is.
    OnDevice([&] { return device->Disconnect(); });
    EXPECT_EQ(OnDevice([&] { return device->StartKVT(); }), -1);
    EXPECT_EQ(OnDevice([&] { return device->StopKVT(); }), -1);
}

TEST_F(Kvt, FlushingAStoppedChannelLeavesItStopped)
{
    CKvtListener listener;
    StartAtMain(listener);
    listener.Clear();
    Run(Schedule(JT_FLUSH_KVT));
    EXPECT_TRUE(listener.Has("FlushKVTDone")) << Dump(listener);
    EXPECT_FALSE(listener.HasLog("Starting KVT"));
    EXPECT_FALSE(device->IsKVTStarted());
}

TEST_F(Kvt, TypedInputOutlivesTheNextRunControlJob)
{
    CKvtListener listener;
    ReachLoop(listener);
    ASSERT_TRUE(Start(listener));
    listener.Clear();
    // Queued before a resume: a run-control job cancels the pending reads, not the typed input.
    device->LockJobs();
    ASSERT_EQ(device->ScheduleReadKVT(), 0);
    ASSERT_EQ(device->ScheduleWriteKVT(2, reinterpret_cast<const U8*>("xy")), 0);
    ASSERT_EQ(Schedule(JT_FLUSH_KVT), 0);
    ASSERT_EQ(device->ScheduleSetSemihostingInputText("typed"), 0);
    ASSERT_EQ(device->ScheduleContinue(GO_USER), 0);
    device->UnlockJobs();
    WaitIdle();
    Drain();
    EXPECT_TRUE(listener.Calls("ReadKVT").empty()) << Dump(listener);
    EXPECT_EQ(listener.Calls("WriteKVT"), std::vector<std::string>{"WriteKVTDone(0,2,xy)"});
    EXPECT_TRUE(listener.Has("FlushKVTDone"));
    EXPECT_TRUE(listener.Has("InputTextDone(typed)"));
}


// Over a GDB server the target's memory cannot be read while it runs: the terminal's read fails
// and says why once.
TEST_F(Kvt, ReadWhileRunningOverAGdbServerFailsWithItsReason)
{
    std::string why;
    const std::unique_ptr<CGdbTestServer> server = SelectQemu(device, &why);
    if (!server) GTEST_SKIP() << why;
    ASSERT_EQ(ElfWrap::Open(ZELVO_FIRMWARE_DIR "/demo_cm3.elf"), 0);
    CKvtListener listener;
    ConnectOverGdb(listener);
    // The demo sets its control block up before its main loop.
    Run(device->ScheduleRunTo(kDemoLoopHead));
    ASSERT_TRUE(WaitFor([&] { return device->IsHalted() && device->GetCurrentPC() == kDemoLoopHead; }))
        << Dump(listener);
    ASSERT_TRUE(Start(listener)) << Dump(listener);
    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(device->IsRunning());
    listener.Clear();
    Run(device->ScheduleReadKVT());
    Run(device->ScheduleReadKVT());
    EXPECT_EQ(listener.Calls("ReadKVT"), (std::vector<std::string>{"ReadKVTFailed(0,4000)", "ReadKVTFailed(0,4000)"}))
        << Dump(listener);
    const char* reason = "The terminal needs memory access while the target runs, which a GDB server does not give.";
    EXPECT_EQ(std::count_if(listener.logTexts.begin(), listener.logTexts.end(),
                            [&](const std::string& t) { return t.find(reason) != std::string::npos; }),
              1)
        << testing::PrintToString(listener.logTexts);
    Run(device->ScheduleHalt());
}

} // namespace
