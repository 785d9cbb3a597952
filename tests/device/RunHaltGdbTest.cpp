// Run, halt and the halt sequence over the GDB backend to QEMU running the demo program.
#include "RunHaltSupport.h"

#include "device/DeviceDataProvider.h"
#include "probe/TarvoRegs.h"

namespace {

class RunHaltGdb : public RunHaltTest
{
protected:
    void SetUp() override
    {
        RunHaltTest::SetUp();
        std::string why;
        m_server = SelectQemu(device, &why);
        if (!m_server) GTEST_SKIP() << why;
        Drain();
    }
    void TearDown() override
    {
        RunHaltTest::TearDown();
        m_server.reset();
    }

    std::unique_ptr<CGdbTestServer> m_server;
};

TEST_F(RunHaltGdb, BreakpointRunToAndRequestedHalt)
{
    CRunListener listener;
    ConnectAndStartAtMain(listener);
    ASSERT_FALSE(device->CanAccessMemWhileRunning());
    // Halted: the GUI thread may read memory.
    EXPECT_TRUE(device->IsMemoryAccessible());

    Run(device->ScheduleSetBreakpoint(kDemoCounterStore, BP_STATE_ON, BP_TYPE_ANY));
    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    EXPECT_EQ(listener.Calls("HaltDone"), std::vector<std::string>{"HaltDone(0xE0,2)"});
    EXPECT_EQ(device->GetBreakpoint(kDemoCounterStore).hitCount, 1u);
    EXPECT_TRUE(device->IsMemoryAccessible());
    Run(device->ScheduleClearAllBreakpoints());

    listener.Clear();
    Run(device->ScheduleRunTo(kDemoLeaf));
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    EXPECT_EQ(listener.Calls("HaltDone"), std::vector<std::string>{"HaltDone(0x50,3)"});

    listener.Clear();
    Run(device->ScheduleContinue(GO_USER));
    EXPECT_FALSE(device->IsMemoryAccessible());
    Run(device->ScheduleHalt());
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    EXPECT_EQ(listener.Calls("HaltDone"),
              std::vector<std::string>{"HaltDone(" + CRunListener::Hex(device->GetCurrentPC()) + ",0)"});
}

TEST_F(RunHaltGdb, SemihostingCallReachesTheService)
{
    if (!m_server || !m_server->ForwardsSemihosting()) GTEST_SKIP() << "no File-I/O semihosting";
    CFakeSemiHost& service = UseFakeSemiHost();
    CRunListener listener;
    ConnectAndStartAtMain(listener);
    Run(device->ScheduleSetBreakpoint(kDemoCounterStore, BP_STATE_ON, BP_TYPE_ANY));
    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    EXPECT_EQ(service.calls.load(), 1);
    EXPECT_EQ(service.lastPC.load(), kDemoTrap);
    EXPECT_EQ(service.lastR0.load(), 4u);
    EXPECT_EQ(listener.Calls("HaltDone"), std::vector<std::string>{"HaltDone(0xE0,2)"});
}

TEST_F(RunHaltGdb, EmulatorKilledWhileRunning)
{
    CRunListener listener;
    ConnectAndStartAtMain(listener);
    Run(device->ScheduleContinue(GO_USER));
    m_server->Kill();
    ASSERT_TRUE(WaitFor([&] { return listener.Has("ConnectionLost"); })) << Dump(listener);
    WaitIdle();
    Drain();
    EXPECT_EQ(listener.Count("ConnectionLost"), 1);
    EXPECT_EQ(
        std::count(listener.logTexts.begin(), listener.logTexts.end(), "Invalid connection status received"),
        1);
    listener.Clear();
    Run(device->ScheduleContinue(GO_USER));
    EXPECT_TRUE(listener.HasLog("Continue: connection lost"));
    Run(Schedule(JT_DISCONNECT));
    EXPECT_FALSE(device->IsConnected());
}

// A register the server does not describe (QEMU 7.2: MSP, PSP) is not available, never 0, as gdb
// shows it void; SP reads.
TEST_F(RunHaltGdb, RegistersTheServerDoesNotDescribeAreNotAvailable)
{
    if (m_server->DescribesSystemRegisters()) GTEST_SKIP() << "the server describes MSP and PSP";
    CRunListener listener;
    ConnectAndStartAtMain(listener);
    for (U32 index : {U32(TARVO_CM_REG_MSP), U32(TARVO_CM_REG_PSP)}) {
        I64 value = 0;
        EXPECT_EQ(OnDevice([&] { return device->ReadReg(index, &value); }), -1) << index;
        EXPECT_EQ(value, -1) << index;
    }
    I64 sp = -1;
    EXPECT_EQ(OnDevice([&] { return device->ReadReg(TARVO_CM_REG_SP, &sp); }), 0);
    EXPECT_EQ(sp, 0x2000FFF8);
}

// The register window's read through the target data cache: MSP and PSP, which the server does not
// describe, are answered as not available beside SP, at the first stop, after an instruction step
// and after a run and a halt.
TEST_F(RunHaltGdb, CachedRegisterAnswerKeepsUndescribedRegistersNotAvailable)
{
    if (m_server->DescribesSystemRegisters()) GTEST_SKIP() << "the server describes MSP and PSP";
    class CRegsListener : public CDeviceEventListener
    {
    public:
        std::vector<I64> values;
        void OnDeviceReadRegsDone(U32 count, U32*, I64* answered) override
        {
            values.assign(answered, answered + count);
        }
    };
    CDeviceDataProvider* provider = CDeviceDataProvider::GetInstance();
    CRunListener listener;
    ConnectAndStartAtMain(listener);
    const U32 wanted[] = {TARVO_CM_REG_SP, TARVO_CM_REG_MSP, TARVO_CM_REG_PSP};
    auto answer = [&] {
        CRegsListener regs;
        std::copy(std::begin(wanted), std::end(wanted), CDeviceDataProvider::GetRegIndices());
        if (provider->ReadRegs(&regs, 3) == 2) {
            WaitIdle();
            Drain();
        }
        return regs.values;
    };
    provider->Reset();
    std::vector<I64> values = answer();
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0], 0x2000FFF8);
    EXPECT_EQ(values[1], -1);
    EXPECT_EQ(values[2], -1);
    // Answered from the cache the second time, the same.
    EXPECT_EQ(answer(), values);

    Run(device->ScheduleStepInst());
    values = answer();
    ASSERT_EQ(values.size(), 3u);
    EXPECT_GE(values[0], 0);
    EXPECT_EQ(values[1], -1);
    EXPECT_EQ(values[2], -1);

    Run(device->ScheduleContinue(GO_USER));
    Run(device->ScheduleHalt());
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    values = answer();
    ASSERT_EQ(values.size(), 3u);
    EXPECT_GE(values[0], 0);
    EXPECT_EQ(values[1], -1);
    EXPECT_EQ(values[2], -1);
}

// A breakpoint the user set before the session began is planted on the connect and must hold
// through the download, the reset and the run to main.
TEST_F(RunHaltGdb, BreakpointSetBeforeTheConnectIsHit)
{
    CRunListener listener;
    Run(device->ScheduleSetBreakpoint(kDemoCounterStore, BP_STATE_ON, BP_TYPE_ANY));
    StartAtMain(listener);
    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    EXPECT_EQ(listener.Calls("HaltDone"), std::vector<std::string>{"HaltDone(0xE0,2)"});
}

} // namespace
