#include "DeviceTestSupport.h"

#include "app/Log.h"
#include "device/DeviceEventWorker.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>

namespace {

using DeviceEvents = DeviceTest;

TEST_F(DeviceEvents, BurstOfStepCompletionsDeliversOnlyTheLast)
{
    CRecordingListener listener;
    CDeviceTestAccess::SetHaltConfirmed(true);
    CDeviceTestAccess::SetPC(0x1000);
    for (int i = 0; i < 3; ++i) {
        device->PostInternalJob(JT_STEP_INST, JOB_STATUS_DONE, 0, 0x1000, 0);
    }
    Drain();
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"StepInstDone(0x1000)", "Stepped(0x1000)"}));
}

TEST_F(DeviceEvents, HaltResultIsDroppedOnceThePCHasMoved)
{
    CRecordingListener listener;
    CDeviceTestAccess::SetHaltConfirmed(true);
    CDeviceTestAccess::SetPC(0x2000);
    device->PostInternalJob(JT_HALT, JOB_STATUS_DONE, 0, 0x1F00, HALT_REASON_BREAKPOINT);
    Drain();
    EXPECT_TRUE(listener.calls.empty());

    device->PostInternalJob(JT_HALT, JOB_STATUS_DONE, 0, 0x2000, HALT_REASON_BREAKPOINT);
    Drain();
    EXPECT_EQ(listener.calls, std::vector<std::string>{"HaltDone(0x2000,2)"});
}

TEST_F(DeviceEvents, ReadResultsReachOnlyTheDataProvider)
{
    CRecordingListener window;
    CRecordingListener provider;
    const CScopedDataProvider asProvider(&provider);
    device->PostInternalJob(JT_READ_MEM, JOB_STATUS_FAILED, 0x20000000, 0, 0);
    device->PostInternalJob(JT_CONTINUE, JOB_STATUS_DONE, GO_RUN_TO, 0, 0);
    Drain();
    EXPECT_EQ(provider.calls, (std::vector<std::string>{"ReadMemFailed(0x20000000,0)", "ResumeDone(1)"}));
    EXPECT_EQ(window.calls, std::vector<std::string>{"ResumeDone(1)"});
}

TEST_F(DeviceEvents, FailedStepIsFollowedBySteppedWithThePC)
{
    CRecordingListener listener;
    CDeviceTestAccess::SetHaltConfirmed(true);
    CDeviceTestAccess::SetPC(0x3000);
    // Runs on the device thread: without a connection the step fails and carries the cached PC.
    ASSERT_EQ(Schedule(JT_STEP_OVER), 0);
    WaitIdle();
    Drain();
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"StepOverFailed(0x3000)", "Stepped(0x3000)"}));
}

TEST_F(DeviceEvents, LogTextIsCutTo512Characters)
{
    CRecordingListener listener;
    const std::string text(600, 'x');
    CDeviceLogMsgCallback(text.c_str(), 0x841);
    App::SetDebugMode(false);
    CDevice::LogDebugMsg("hidden %d", 1); // debug lines only in debug mode or with a log file
    CDevice::LogInfoMsg("shown %d", 2);
    Drain();
    ASSERT_EQ(listener.logTexts.size(), 2u);
    EXPECT_EQ(listener.logTexts[0], std::string(512, 'x'));
    EXPECT_EQ(listener.logFlags[0], 0x841u);
    EXPECT_EQ(listener.logTexts[1], "shown 2");
}

TEST_F(DeviceEvents, AboutToStepOnTheGuiThreadIsDeliveredAtOnce)
{
    CRecordingListener listener;
    CDeviceAboutToStepCallback();
    EXPECT_EQ(listener.calls, std::vector<std::string>{"AboutToStep"});
    Drain();
    EXPECT_EQ(listener.calls.size(), 1u);
}

TEST_F(DeviceEvents, FreedHeadPlaceIsTakenByTheNextListener)
{
    // The data provider and the call stacks, made by earlier tests of the process, stay registered.
    const CRegistrationsAside aside;
    auto first = std::make_unique<CRecordingListener>();
    CRecordingListener second;
    first.reset();
    CRecordingListener third;
    const std::vector<CDeviceEventListener*> list = CDeviceEventListener::GetListeners();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], &third);
    EXPECT_EQ(list[1], &second);
}

class CProgressListener : public CRecordingListener
{
public:
    void OnDeviceSetProgressValue(int value) override { progress.push_back(value); }
    std::vector<int> progress;
};

// A full ring loses only log and status texts; every other event waits and arrives in order.
TEST_F(DeviceEvents, FullEventRingDropsOnlyTextsAndKeepsOrder)
{
    CProgressListener listener;
    U32 pushed = 0;
    while (CDeviceEventQueuePush(TE_PROGRESS_VALUE, pushed, 0) == 0) {
        ++pushed;
    }
    EXPECT_EQ(pushed, kTargetEventRingSize); // the push after these waits
    EXPECT_TRUE(CDeviceEventHasBacklog());
    const U64 dropped = CDeviceEventDroppedCount();
    CDevice::LogInfoMsg("lost");
    CDeviceSetStatusMsgCallback("lost too");
    EXPECT_EQ(CDeviceEventDroppedCount(), dropped + 2);
    CDeviceConfigParamChangedCallback(1, 2);
    EXPECT_EQ(CDeviceEventQueuePush(TE_NONE, 0, 0), -1);

    Drain();
    EXPECT_FALSE(CDeviceEventHasBacklog());
    std::vector<int> expected(kTargetEventRingSize + 1);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(listener.progress, expected);
    EXPECT_EQ(listener.calls, std::vector<std::string>{"Config(1,2)"});
    // The loss is reported once, as a warning that always shows; with room again, texts pass.
    CDevice::LogInfoMsg("kept");
    Drain();
    EXPECT_EQ(listener.logTexts,
              (std::vector<std::string>{"Target event queue was full. 2 log and status messages dropped.",
                                        "kept"}));
    EXPECT_EQ(listener.logFlags[0], U32(MSG_WARNING | MSG_TO_ALL | MSG_FROM_DEVICE));
    EXPECT_EQ(CDeviceEventDroppedCount(), dropped + 2);
}

} // namespace

namespace {

TEST_F(DeviceEvents, WorkerDeliversOnTheEventLoop)
{
    CRecordingListener listener;
    CDevice::LogInfoMsg("through the timer");
    CDeviceEventWorker worker;
    QElapsedTimer clock;
    clock.start();
    while (listener.logTexts.empty() && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(listener.logTexts, std::vector<std::string>{"through the timer"});
}

} // namespace

namespace {

// A listener whose every log line takes longer than a tick may spend.
class CSlowListener : public CRecordingListener
{
public:
    void OnDeviceLogMsg(const char* text, U32 flags) override
    {
        CRecordingListener::OnDeviceLogMsg(text, flags);
        QElapsedTimer spent;
        spent.start();
        while (spent.elapsed() < 20) {
        }
    }
};

class CTickingWorker : public CDeviceEventWorker
{
public:
    void Tick() { timerEvent(nullptr); }
};

// A slow event ends its tick, and the tick after it delivers nothing, so that the event loop's
// paints and other timers run between two slow ticks.
TEST_F(DeviceEvents, WorkerSpreadsSlowEventsOverTicks)
{
    CSlowListener listener;
    CTickingWorker worker;
    worker.stop();
    for (const char* text : {"one", "two", "three"})
        CDevice::LogInfoMsg(text);
    const size_t deliveredAfterTick[] = {1, 1, 2, 2, 3};
    for (const size_t delivered : deliveredAfterTick) {
        worker.Tick();
        EXPECT_EQ(listener.logTexts.size(), delivered);
    }
    EXPECT_EQ(listener.logTexts, (std::vector<std::string>{"one", "two", "three"}));
}

} // namespace
