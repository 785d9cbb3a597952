// Over the GDB backend to QEMU, which has no instruction trace: the profile and trace windows say
// "Not supported", the timeline shows its empty text, and none of them schedules a read.
#include "RunHaltSupport.h"

#include "../../elf/ICacheTestUtil.h"
#include "elf/ElfWrap.h"
#include "gui/analysis/CodeProfileWindow.h"
#include "gui/analysis/InstrTraceWindow.h"
#include "gui/analysis/TimelineSpans.h"
#include "gui/analysis/TimelineWindow.h"
#include "script/Action.h"

#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Each test connects through ConnectOverGdb, creates just the windows it needs, enables the trace
// and then calls the windows' handlers directly. The windows are members rather than locals so
// that TearDown can destroy them in a fixed order even when an assertion ends the test early.
class TraceWindowsOverGdb : public RunHaltTest
{
protected:
    void SetUp() override
    {
        RunHaltTest::SetUp();
        std::string why;
        m_server = SelectQemu(device, &why);
        // The skip leaves SetUp before the ELF is opened, but TearDown still runs, so it has to
        // cope with null members.
        if (!m_server) GTEST_SKIP() << why;
        ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/demo_cm3.elf")), 0);
        m_icache = std::make_unique<CICacheScope>();
        Drain();
    }
    void TearDown() override
    {
        // Null unless the test made a profile window. The actions are unlinked while the window
        // they refer to is still alive.
        if (profile) Action::UnlinkWindowActions(profile.get());
        profile.reset();
        trace.reset();
        timeline.reset();
        TL_Exit();
        // The trace setting lives in the device, not in the windows, so it is turned off here
        // before the base class tears down. The server is released only after that.
        OnDevice([&] { return device->DisableSimpleInstTrace(); });
        RunHaltTest::TearDown();
        m_server.reset();
        m_icache.reset();
        ElfWrap::Close();
    }
    // As the main window does while a trace window is open; the device starts the trace before a
    // run and finds the backend without one.
    void EnableTrace()
    {
        // Enabling and starting are separate jobs: after both, IsSimpleTraceEnabled is true while
        // IsSimpleTraceStarted stays false.
        DEVICE_JOB job{};
        job.type = JT_ENABLE_SIMPLE_TRACE;
        Run(device->ScheduleJob(&job));
        Run(device->ScheduleStartSimpleInstTrace());
    }
    std::unique_ptr<CGdbTestServer> m_server;
    std::unique_ptr<CICacheScope> m_icache;
    std::unique_ptr<CCodeProfileWindow> profile;
    std::unique_ptr<CInstrTraceWindow> trace;
    std::unique_ptr<CTimelineWindow> timeline;
};

TEST_F(TraceWindowsOverGdb, BothWindowsSayNotSupportedAndReadNothing)
{
    CRunListener listener;
    // A fatal assertion inside the helper returns only from the helper; this wrapper ends the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(ConnectOverGdb(listener));
    profile = std::make_unique<CCodeProfileWindow>();
    trace = std::make_unique<CInstrTraceWindow>();
    for (CWindow* w : {static_cast<CWindow*>(profile.get()), static_cast<CWindow*>(trace.get())}) {
        w->resize(500, 300);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    }
    profile->Init();
    // The profile has rows from the ELF, so the empty state checked below does not come from a
    // lack of functions.
    ASSERT_GT(profile->GetProfileModel()->rowCount(), 0);
    EnableTrace();
    ASSERT_FALSE(device->IsSimpleTraceStarted());
    ASSERT_FALSE(device->IsSimpleTraceCapable());

    EXPECT_TRUE(profile->IsEmpty());
    EXPECT_EQ(profile->GetEmptyWindowText(CWindow::STATE_HALTED), QStringLiteral("Not supported"));
    EXPECT_TRUE(trace->IsEmpty());
    EXPECT_EQ(trace->GetEmptyWindowText(CWindow::STATE_HALTED), QStringLiteral("Not supported"));

    // With the job queue locked, a job scheduled by a handler stays queued where QueuedJobs can
    // see it, instead of being run before the check.
    device->LockJobs();
    profile->StartReadTimer();
    // Timer handlers are called by hand, so the test neither waits for an interval nor depends on
    // the timer having been started.
    profile->OnReadTimerTimeout();
    trace->OnDeviceHaltDone(device->GetCurrentPC(), HALT_REASONS(0));
    trace->OnReadTimerTimeout();
    trace->OnWorkTimerTimeout();
    EXPECT_TRUE(CDeviceTestAccess::QueuedJobs(JT_READ_SIMPLE_TRACE).empty());
    EXPECT_TRUE(CDeviceTestAccess::QueuedJobs(JT_READ_INST_STATS).empty());
    device->UnlockJobs();
}

TEST_F(TraceWindowsOverGdb, TheTimelineShowsItsEmptyTextAndReadsNothing)
{
    CRunListener listener;
    ASSERT_NO_FATAL_FAILURE(ConnectOverGdb(listener));
    timeline = std::make_unique<CTimelineWindow>();
    timeline->resize(500, 300);
    timeline->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(timeline.get()));
    EnableTrace();
    // Enabled but not capable: the windows must go by the capability, since the enabled flag alone
    // would suggest that there is data to read.
    ASSERT_TRUE(device->IsSimpleTraceEnabled());
    ASSERT_FALSE(device->IsSimpleTraceCapable());
    timeline->Init();

    EXPECT_TRUE(timeline->IsEmpty());
    EXPECT_TRUE(timeline->centralWidget()->isHidden());
    EXPECT_EQ(timeline->GetEmptyWindowText(CWindow::STATE_HALTED), QStringLiteral("No data"));

    // Nothing the window does when shown, halted, scrolled, zoomed or told of an empty read asks
    // for trace.
    device->LockJobs();
    timeline->OnVisibilityChanged(true);
    timeline->OnDeviceHaltDone(device->GetCurrentPC(), HALT_REASONS(0));
    timeline->OnDoWorkTimerTimeout();
    timeline->SetDivSizeX(3);
    timeline->ScrollToLeft();
    timeline->OnDeviceReadSimpleTraceDone(100000, 0, 0, 0, nullptr);
    // Runs the work step again after the empty read, which could otherwise leave a follow-up read
    // pending; the inactive timer shows that no further step is due.
    timeline->OnDoWorkTimerTimeout();
    EXPECT_FALSE(timeline->GetWorkTimer()->isActive());
    EXPECT_TRUE(CDeviceTestAccess::QueuedJobs(JT_READ_SIMPLE_TRACE).empty());
    device->UnlockJobs();
    // The timeline's time is still 0, although the empty read was reported with 100000 as its
    // first argument.
    EXPECT_EQ(TL_GetNow(), 0u);
}

} // namespace
