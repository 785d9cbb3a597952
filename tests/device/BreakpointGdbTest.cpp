// Data breakpoints and capability flags of a device connected over the GDB backend to QEMU.
#include "BreakpointSupport.h"

namespace {

constexpr U32 kGdbCounter = 0x20000004;

// The simulated target's settings, but over IP to the emulator's GDB server.
class BreakpointGdb : public BreakpointTest
{
protected:
    // The base SetUp comes first, so the lists are empty before the host settings change. When
    // QEMU cannot run, the skip leaves m_server null; the test body is not run, but TearDown still
    // is.
    void SetUp() override
    {
        BreakpointTest::SetUp();
        std::string why;
        m_server = SelectQemu(device, &why);
        if (!m_server) GTEST_SKIP() << why;
        Drain();
    }
    // The base TearDown asserts that the device is disconnected, so the server is destroyed only
    // after the connection to it has ended.
    void TearDown() override
    {
        BreakpointTest::TearDown();
        m_server.reset();
    }

    std::unique_ptr<CGdbTestServer> m_server;
};

TEST_F(BreakpointGdb, ValueMatchRefusedAndCapabilities)
{
    CBreakpointListener listener;
    // The emulator takes a moment before it listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A failed attempt is repeated after 20 ms until the deadline; the do loop makes sure of at
    // least one attempt.
    do {
        ASSERT_EQ(device->ScheduleConnect(CM_ATTACH_HALT), 0);
        WaitIdle();
        Drain();
        if (!device->IsConnected()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (!device->IsConnected() && std::chrono::steady_clock::now() < deadline);
    ASSERT_TRUE(device->IsConnected()) << testing::PrintToString(listener.logTexts);
    EXPECT_FALSE(device->CanAccessMemWhileRunning());
    EXPECT_FALSE(device->IsSWOCapable());
    EXPECT_EQ(device->GetErrorMsg(ERR_MSG_SWO), "Tarvo emulator does not support SWO.");
    EXPECT_FALSE(device->IsStreamingTraceCapable());
    EXPECT_EQ(device->GetErrorMsg(ERR_MSG_STREAMING_TRACE), "");
    EXPECT_TRUE(device->IsSimpleTraceCapable());

    // A server compares addresses only.
    const WP match = MakeWatchpoint(kGdbCounter, BP_STATE_ON, AT_WRITE_ONLY, AW_WORD, 0);
    // The default value mask 0xFFFFFFFF ignores the value, while the mask 0 of match asks for a
    // comparison of every bit.
    const WP plain = MakeWatchpoint(kGdbCounter + 4, BP_STATE_ON, AT_WRITE_ONLY, AW_WORD);
    ASSERT_EQ(ScheduleWatchpointJob(device, JT_SET_WPS, {match, plain}), 0);
    WaitIdle();
    Drain();
    EXPECT_EQ(listener.results, std::vector<I64>{1});
    const std::vector<WP> listed = ListedWatchpoints(device);
    ASSERT_EQ(listed.size(), 2u);
    // The refused record is still listed, but disabled and with the error code, so the job result
    // counts just the plain one.
    EXPECT_EQ(listed[0].error, 0x80000040u);
    EXPECT_EQ(listed[0].state, U32(BP_STATE_DISABLED));
    EXPECT_EQ(Util::WatchpointErrorText(int(listed[0].error)),
              "value mask invalid or not supported by target device");
    EXPECT_EQ(listed[1], plain);
    EXPECT_GE(device->FindProbeWPHandle(plain), 0);
}

} // namespace
