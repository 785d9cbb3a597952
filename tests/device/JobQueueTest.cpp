#include "DeviceTestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace {

using JobQueue = DeviceTest;

TEST_F(JobQueue, TheJobBeyondAFullRingIsRefusedWithItsMessage)
{
    CRecordingListener listener;
    device->LockJobs();
    for (U32 i = 0; i < CDevice::kRingSize; ++i) {
        ASSERT_EQ(Schedule(JT_READ_MEM, i), 0) << i;
    }
    Drain();
    App::SetDebugMode(true);
    DEVICE_JOB job{};
    job.type = JT_READ_MEM;
    ASSERT_EQ(CDevice::SetJobBuffer(&job, 0, 16, nullptr), 0);
    EXPECT_EQ(device->ScheduleJob(&job), -1);
    EXPECT_EQ(job.buffer0, nullptr); // the refused job's buffers are freed
    App::SetDebugMode(false);
    // The other rings are not affected.
    EXPECT_EQ(Schedule(JT_RESET_BPS), 0);
    Drain();
    ASSERT_EQ(listener.logTexts.size(), 1u);
    EXPECT_EQ(listener.logTexts[0], "Job JT_READ_MEM not scheduled. Queue is full.");
    EXPECT_EQ(listener.logFlags[0], 0x81Au);

    EXPECT_EQ(device->CancelJobs(JT_READ_MEM, 3), int(CDevice::kRingSize));
    device->UnlockJobs();
    WaitIdle();
    Drain();
    EXPECT_EQ(listener.calls, std::vector<std::string>{"ResetBPsDone"});
}

TEST_F(JobQueue, RunControlJobCancelsTheReadsQueuedBeforeIt)
{
    CRecordingListener provider;
    std::optional<CScopedDataProvider> asProvider(std::in_place, &provider);
    const CDevice::JobStats before = device->GetJobStats();
    device->LockJobs();
    for (U32 i = 0; i < 50; ++i) {
        DEVICE_JOB job{};
        job.type = JT_READ_MEM;
        job.arg0 = 0x20000000 + i;
        job.arg1 = 4;
        ASSERT_EQ(device->ScheduleJob(&job), 0);
    }
    DEVICE_JOB kept{};
    kept.type = JT_READ_MEM;
    kept.arg0 = 0x30000000;
    kept.arg1 = 8;
    kept.flags = JOB_FLAG_NOT_CANCELLABLE;
    ASSERT_EQ(device->ScheduleJob(&kept), 0);
    ASSERT_EQ(Schedule(JT_CONTINUE, GO_USER), 0);
    EXPECT_TRUE(device->IsJobQueued(JT_CONTINUE));
    EXPECT_FALSE(device->IsJobQueued(JT_ANY_STEP));
    device->UnlockJobs();
    WaitIdle();
    Drain();
    asProvider.reset();

    const CDevice::JobStats after = device->GetJobStats();
    EXPECT_EQ(after.cancelled - before.cancelled, 50u);
    // Ring 0 runs first: the resume fails (no connection) and the kept read after it.
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"ResumeFailed(0)", "ReadMemFailed(0x30000000,8)"}));
}

TEST_F(JobQueue, MutedTypeRaisesNoEventUntilUnmuted)
{
    CRecordingListener listener;
    device->SetJobEventMuted(JT_RESET_BPS, true);
    ASSERT_EQ(Schedule(JT_RESET_BPS), 0);
    WaitIdle();
    Drain();
    EXPECT_TRUE(listener.calls.empty());

    device->SetJobEventMuted(JT_RESET_BPS, false);
    ASSERT_EQ(Schedule(JT_RESET_BPS), 0);
    WaitIdle();
    Drain();
    EXPECT_EQ(listener.calls, std::vector<std::string>{"ResetBPsDone"});
}

TEST_F(JobQueue, WaitForJobReturnsOnCompletionAndOnTimeout)
{
    // Frozen: the wait runs out while the job stays queued.
    device->LockJobs();
    ASSERT_EQ(Schedule(JT_RESET_BPS), 0);
    int q = 3;
    const int slot = device->FindJob(JT_RESET_BPS, &q);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(q, 0);
    EXPECT_EQ(device->WaitForJob(U32(q), U32(slot), false, 20), -1);
    EXPECT_TRUE(device->IsJobQueued(JT_RESET_BPS));
    device->UnlockJobs();
    // Running: the same job completes and the wait with the type's default timeout sees it.
    EXPECT_EQ(device->WaitForJob(U32(q), U32(slot), false, 0xFFFFFFFF), 0);
    EXPECT_EQ(device->WaitForJobSlot(JT_RESET_BPS, false, 0xFFFFFFFF), 1); // nothing queued any more
    EXPECT_EQ(device->WaitForJob(0, CDevice::kRingSize, false, 10), 1);
}

TEST_F(JobQueue, WaitForStepEndsWhenNoStepIsInProgress)
{
    device->LockJobs();
    ASSERT_EQ(Schedule(JT_STEP_INTO), 0);
    EXPECT_TRUE(device->IsJobQueued(JT_ANY_STEP));
    int q = 0;
    const int slot = device->FindJob(JT_STEP_INTO, &q);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(device->WaitForJob(U32(q), U32(slot), false, 1000), 0);
    EXPECT_EQ(device->CancelJobs(JT_STEP_INTO, 3), 1);
    device->UnlockJobs();
}

TEST_F(JobQueue, HaltOnAHaltedTargetIsSkippedWithoutEvent)
{
    CRecordingListener listener;
    device->LockJobs();
    CDeviceTestAccess::SetConnected(true);
    CDeviceTestAccess::SetHalted(true);
    ASSERT_EQ(Schedule(JT_HALT), 0);
    device->UnlockJobs();
    WaitIdle();
    CDeviceTestAccess::ResetRunState();
    Drain();
    EXPECT_TRUE(listener.calls.empty());
}

TEST_F(JobQueue, BufferedTypeWithoutItsBufferIsRefused)
{
    EXPECT_EQ(Schedule(JT_WRITE_MEM), -1);
    EXPECT_EQ(Schedule(JT_NONE), -1);
    EXPECT_EQ(Schedule(JT_LAST), -1);
    EXPECT_EQ(device->ScheduleJob(nullptr), -1);
}

// Two threads schedule jobs while the device thread runs them and this thread delivers the events.
// Every job must end exactly once: delivered (done or failed) or cancelled.
class CCountingListener : public CDeviceEventListener
{
public:
    explicit CCountingListener(U32 n) : seen(n, 0) {}
    void OnJobEvent(DEVICE_JOB* job) override
    {
        const U64 id = job->type == JT_CONTINUE ? job->arg1 : job->arg0;
        if (id < seen.size()) ++seen[id];
        ++delivered;
    }
    std::vector<U8> seen;
    U64 delivered = 0;
};

TEST_F(JobQueue, StressEveryJobEndsExactlyOnce)
{
    constexpr U32 kJobs = 1000000;
    CCountingListener counter(kJobs);
    std::optional<CScopedDataProvider> asProvider(std::in_place, &counter);
    const CDevice::JobStats before = device->GetJobStats();
    std::atomic<U64> finished{0};
    std::atomic<bool> failed{false};

    auto producer = [&](U32 first, U32 step) {
        for (U32 id = first; id < kJobs && !failed.load(); id += step) {
            DEVICE_JOB job{};
            if (first == 0) {
                job.type = JT_READ_MEM; // ring 1, fails without a connection
                job.arg0 = id;
            } else if (id % 997 == 1) {
                job.type = JT_CONTINUE; // ring 0, cancels the queued reads
                job.arg1 = id;
            } else {
                job.type = JT_RESET_BPS; // ring 0, succeeds
                job.arg0 = id;
            }
            // A full ring waits for the device thread, which needs the core more than this loop.
            while (device->ScheduleJob(&job) != 0 && !failed.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    };
    std::thread a(producer, 0, 2);
    std::thread b(producer, 1, 2);

    // The machine's load sets the pace, so the whole run has no time budget: only a run that
    // stops ending jobs for a long while fails.
    const auto kStalled = std::chrono::seconds(120);
    U64 progress = 0;
    auto progressed = std::chrono::steady_clock::now();
    for (;;) {
        // The GUI's pace: the two rings' completions outrun it and overfill the event ring.
        const int delivered = CDeviceEventProcess(kMaxEventsPerTick);
        const U64 cancelled = device->GetJobStats().cancelled - before.cancelled;
        finished.store(counter.delivered + cancelled);
        if (finished.load() >= kJobs) break;
        const auto now = std::chrono::steady_clock::now();
        if (finished.load() != progress) {
            progress = finished.load();
            progressed = now;
        } else if (now - progressed > kStalled) {
            failed.store(true);
            break;
        }
        if (delivered == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    a.join();
    b.join();
    asProvider.reset();
    ASSERT_FALSE(failed.load()) << "finished " << finished.load() << " of " << kJobs;

    WaitIdle();
    Drain();
    const U64 cancelled = device->GetJobStats().cancelled - before.cancelled;
    EXPECT_EQ(counter.delivered + cancelled, U64(kJobs));
    U32 twice = 0;
    U64 once = 0;
    for (U8 n : counter.seen) {
        if (n > 1) ++twice;
        once += n == 1;
    }
    EXPECT_EQ(twice, 0u);
    EXPECT_EQ(once, counter.delivered);
}

// A burst of fast jobs far beyond the event ring: the device thread stops taking jobs while the
// ring is full, and every completion arrives, late but exactly once.
TEST_F(JobQueue, BurstBeyondTheEventRingDeliversEveryCompletion)
{
    constexpr U32 kJobs = 50000;
    CCountingListener counter(kJobs);
    std::optional<CScopedDataProvider> asProvider(std::in_place, &counter);
    auto schedule = [this](U32 id) {
        DEVICE_JOB job{};
        job.type = id % 2 ? JT_READ_MEM : JT_RESET_BPS; // rings 1 and 0, both fast
        job.arg0 = id;
        return device->ScheduleJob(&job);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Nothing is delivered yet: both job rings fill, and their completions overfill the event ring.
    U32 next = 0;
    while (next < 2 * CDevice::kRingSize && schedule(next) == 0) {
        ++next;
    }
    ASSERT_EQ(next, 2 * CDevice::kRingSize);
    while (!CDeviceEventHasBacklog()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the event ring never filled";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int queueClass = 4;
    EXPECT_GE(device->FindJob(JT_ANY, &queueClass), 0); // the device thread waits for room

    // Delivered at the GUI's pace while the rest of the burst is scheduled.
    while (counter.delivered < kJobs) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "delivered " << counter.delivered;
        if (CDeviceEventProcess(kMaxEventsPerTick) == 0) std::this_thread::yield();
        while (next < kJobs && schedule(next) == 0) {
            ++next;
        }
    }
    asProvider.reset();
    WaitIdle();
    Drain();
    EXPECT_EQ(counter.delivered, U64(kJobs));
    EXPECT_EQ(std::count(counter.seen.begin(), counter.seen.end(), U8(1)), std::ptrdiff_t(kJobs));
    EXPECT_FALSE(CDeviceEventHasBacklog());
}

} // namespace
