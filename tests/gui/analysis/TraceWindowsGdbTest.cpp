// Over the GDB backend to QEMU, which has no instruction trace: both windows say "Not supported"
// and neither schedules a read.
#include "RunHaltSupport.h"

#include "../../elf/ICacheTestUtil.h"
#include "elf/ElfWrap.h"
#include "gui/analysis/CodeProfileWindow.h"
#include "gui/analysis/InstrTraceWindow.h"
#include "script/Action.h"

#include <QTest>
#include <QTimer>

#include <memory>

namespace {

class TraceWindowsOverGdb : public RunHaltTest
{
protected:
    void SetUp() override
    {
        RunHaltTest::SetUp();
        std::string why;
        m_server = SelectQemu(device, &why);
        if (!m_server) GTEST_SKIP() << why;
        ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/demo_cm3.elf")), 0);
        m_icache = std::make_unique<CICacheScope>();
        Drain();
    }
    void TearDown() override
    {
        if (profile) Action::UnlinkWindowActions(profile.get());
        profile.reset();
        trace.reset();
        OnDevice([&] { return device->DisableSimpleInstTrace(); });
        RunHaltTest::TearDown();
        m_server.reset();
        m_icache.reset();
        ElfWrap::Close();
    }
    std::unique_ptr<CGdbTestServer> m_server;
    std::unique_ptr<CICacheScope> m_icache;
    std::unique_ptr<CCodeProfileWindow> profile;
    std::unique_ptr<CInstrTraceWindow> trace;
};

TEST_F(TraceWindowsOverGdb, BothWindowsSayNotSupportedAndReadNothing)
{
    CRunListener listener;
    ASSERT_NO_FATAL_FAILURE(ConnectOverGdb(listener));
    profile = std::make_unique<CCodeProfileWindow>();
    trace = std::make_unique<CInstrTraceWindow>();
    for (CWindow* w : {static_cast<CWindow*>(profile.get()), static_cast<CWindow*>(trace.get())}) {
        w->resize(500, 300);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    }
    profile->Init();
    ASSERT_GT(profile->GetProfileModel()->rowCount(), 0);
    // The main window enables the trace; the device starts it before a run.
    DEVICE_JOB job{};
    job.type = JT_ENABLE_SIMPLE_TRACE;
    Run(device->ScheduleJob(&job));
    Run(device->ScheduleStartSimpleInstTrace());
    ASSERT_FALSE(device->IsSimpleTraceStarted());
    ASSERT_FALSE(device->IsSimpleTraceCapable());

    EXPECT_TRUE(profile->IsEmpty());
    EXPECT_EQ(profile->GetEmptyWindowText(CWindow::STATE_HALTED), QStringLiteral("Not supported"));
    EXPECT_TRUE(trace->IsEmpty());
    EXPECT_EQ(trace->GetEmptyWindowText(CWindow::STATE_HALTED), QStringLiteral("Not supported"));

    device->LockJobs();
    profile->StartReadTimer();
    profile->OnReadTimerTimeout();
    trace->OnDeviceHaltDone(device->GetCurrentPC(), HALT_REASONS(0));
    trace->OnReadTimerTimeout();
    trace->OnWorkTimerTimeout();
    EXPECT_TRUE(CDeviceTestAccess::QueuedJobs(JT_READ_SIMPLE_TRACE).empty());
    EXPECT_TRUE(CDeviceTestAccess::QueuedJobs(JT_READ_INST_STATS).empty());
    device->UnlockJobs();
}

} // namespace
