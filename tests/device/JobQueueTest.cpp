#include "DeviceTestSupport.h"

#include <atomic>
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
    CDeviceEventListener::SetDataProvider(&provider);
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
    CDeviceEventListener::SetDataProvider(nullptr);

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
    // Completions wait in the rings until delivered; keeping fewer in flight than the event ring
    // holds means no completion is lost to a full event ring.
    constexpr U64 kMaxInFlight = 8000;
    CCountingListener counter(kJobs);
    CDeviceEventListener::SetDataProvider(&counter);
    const CDevice::JobStats before = device->GetJobStats();
    std::atomic<U64> scheduled{0};
    std::atomic<U64> finished{0};
    std::atomic<bool> failed{false};

    auto producer = [&](U32 first, U32 step) {
        for (U32 id = first; id < kJobs && !failed.load(); id += step) {
            while (scheduled.load() - finished.load() >= kMaxInFlight && !failed.load()) {
                std::this_thread::yield();
            }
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
            while (device->ScheduleJob(&job) != 0 && !failed.load()) {
                std::this_thread::yield();
            }
            scheduled.fetch_add(1);
        }
    };
    std::thread a(producer, 0, 2);
    std::thread b(producer, 1, 2);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    for (;;) {
        CDeviceEventProcess(1000);
        const U64 cancelled = device->GetJobStats().cancelled - before.cancelled;
        finished.store(counter.delivered + cancelled);
        if (finished.load() >= kJobs) break;
        if (std::chrono::steady_clock::now() > deadline) {
            failed.store(true);
            break;
        }
        std::this_thread::yield();
    }
    a.join();
    b.join();
    CDeviceEventListener::SetDataProvider(nullptr);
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

} // namespace
