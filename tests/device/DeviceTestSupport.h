#pragma once

#include "app/App.h"
#include "app/SysVar.h"
#include "device/Device.h"
#include "device/DeviceEventListener.h"
#include "device/DeviceEvents.h"

#include <gtest/gtest.h>

#include <QThread>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Reaches the run state that only the device thread writes in the program.
class CDeviceTestAccess
{
public:
    static void SetConnected(bool on) { CDevice::GetInstance()->m_connected.store(on); }
    static void SetHalted(bool on) { CDevice::GetInstance()->m_halted.store(on); }
    static void SetHaltConfirmed(bool on) { CDevice::GetInstance()->m_haltConfirmed.store(on); }
    static void SetHaltUnderReview(bool on) { CDevice::GetInstance()->m_haltUnderReview.store(on); }
    static void SetStepInProgress(bool on) { CDevice::GetInstance()->m_stepInProgress.store(on); }
    static void SetProgramStarted(bool on) { CDevice::GetInstance()->m_programStarted.store(on); }
    static void SetPC(I64 pc) { CDevice::GetInstance()->m_regCache[CDevice::kRegPC].store(pc); }
    static void SetDeviceFamily(int family) { CDevice::GetInstance()->m_deviceFamily.store(family); }
    static void SetCPUMode(int mode) { CDevice::GetInstance()->m_cpuMode.store(mode); }
    static void SetRunning(bool on) { CDevice::GetInstance()->m_running.store(on); }
    static U32 HaltPollPeriodMs() { return CDevice::GetInstance()->GetHaltPollPeriodMs(); }
    static void SetProgramEnded(bool on) { CDevice::GetInstance()->m_programEnded.store(on); }
    static void SetSWOStarted(bool on) { CDevice::GetInstance()->m_swoStarted.store(on); }
    static void SetMeasuredCoreSpeed(U32 hz) { CDevice::GetInstance()->m_coreSpeed.store(hz); }
    static void SetCanAccessMemWhileRunning(bool on)
    {
        CDevice::GetInstance()->m_canAccessMemWhileRunning.store(on);
    }
    static void SetDeviceIndex(int index) { CDevice::GetInstance()->SetConfigValue(DCP_DEVICE_INDEX, index); }
    static void SetTargetIF(int tif) { CDevice::GetInstance()->SetConfigValue(DCP_TARGET_IF, tif); }
    // The core name the probe would report for the selected device.
    static void SetCoreName(const char* name)
    {
        CDevice* device = CDevice::GetInstance();
        std::lock_guard<std::mutex> lock(device->m_configMutex);
        std::strncpy(device->m_coreName, name, sizeof(device->m_coreName) - 1);
        device->m_coreName[sizeof(device->m_coreName) - 1] = '\0';
    }
    // As if the device had just asked the probe whether the core is halted.
    static void StampHaltQuery()
    {
        CDevice* device = CDevice::GetInstance();
        device->m_lastHaltQueryMs.store(device->NowMs());
    }
    // As if the device had not asked since the core last ran: its next poll asks at once.
    static void ForgetHaltQuery() { CDevice::GetInstance()->m_lastHaltQueryMs.store(0); }
    // Runs the device thread again after a stop (a main window built a second time in one test).
    static void RestartThread()
    {
        CDevice* device = CDevice::GetInstance();
        if (device->isRunning()) return;
        device->m_stop.store(false);
        device->start();
    }
    static void SetDLLVersion(int version) { CDevice::GetInstance()->m_dllVersion.store(version); }
    static void SetSWOCapable(bool on) { CDevice::GetInstance()->m_swoCapable.store(on); }
    // The trace, SWO and sampling state and the facts their guards look at.
    struct TRACE_STATE
    {
        bool connected = true;
        bool connectionLost = false;
        bool halted = true;
        bool traceEnabled = true;
        bool traceStarted = false;
        bool traceStartedOnce = false;
        bool traceCapable = true;
        bool streamingCapable = true;
        bool swoCapable = true;
        bool swoStarted = false;
        bool hssStarted = false;
        U32 ramStart = 0x20000000;
        U32 coreSpeed = 0;
    };
    static void SetTraceState(const TRACE_STATE& s)
    {
        CDevice* d = CDevice::GetInstance();
        d->m_connected.store(s.connected);
        d->m_connectionLost.store(s.connectionLost);
        d->m_halted.store(s.halted);
        // The device thread must not watch a target that only the test's state says is there: it
        // leaves the halt state alone while a halt sequence is in progress.
        d->m_running.store(false);
        d->m_haltSeqInProgress.store(s.connected);
        d->m_straceEnabled.store(s.traceEnabled);
        d->m_straceStarted.store(s.traceStarted);
        d->m_straceStartedOnce.store(s.traceStartedOnce);
        d->m_simpleTraceCapable.store(s.traceCapable);
        d->m_streamingTraceCapable.store(s.streamingCapable);
        d->m_swoCapable.store(s.swoCapable);
        d->m_swoStarted.store(s.swoStarted);
        d->m_hssStarted.store(s.hssStarted);
        d->m_ramStart.store(s.ramStart);
        d->m_coreSpeed.store(s.coreSpeed);
    }
    static void SetHaltedSinceTraceRead(bool on) { CDevice::GetInstance()->m_haltedSinceTraceRead.store(on); }
    // The halt handling counts hits; tests set a count directly.
    static void SetBPHitCount(U32 address, U64 count)
    {
        CDevice* device = CDevice::GetInstance();
        std::lock_guard<std::mutex> lock(device->m_bpListMutex);
        const int index = device->BpListFindLocked(address);
        if (index >= 0) device->m_bpList[index].hitCount = count;
    }
    // Lists a breakpoint record directly (state 0 empties the list); the hidden one by its address
    // (-1 none).
    static void SetListedBP(U32 address, BP_STATES state)
    {
        CDevice* device = CDevice::GetInstance();
        std::lock_guard<std::mutex> lock(device->m_bpListMutex);
        if (int(state) == 0) {
            for (DEVICE_BP& bp : device->m_bpList)
                bp = DEVICE_BP{};
            return;
        }
        int index = device->BpListFindLocked(address);
        if (index < 0) index = device->BpListGetInsertPosLocked();
        if (index < 0) return;
        DEVICE_BP& bp = device->m_bpList[index];
        bp = DEVICE_BP{};
        bp.address = address;
        bp.occupied = 1;
        bp.state = state;
        bp.type = BP_TYPE_ANY;
    }
    static void SetHiddenBP(I64 address) { CDevice::GetInstance()->m_hiddenBPAddr.store(address); }
    // The default configuration block and no device selected; without updateFacts the device facts
    // stay unknown, as in a process that has not connected yet.
    static void RestoreDefaultConfig(bool updateFacts = true)
    {
        CDevice* device = CDevice::GetInstance();
        device->LockJobs();
        {
            std::lock_guard<std::mutex> lock(device->m_configMutex);
            memcpy(&device->m_config, &GetDefaultDeviceConfig(), sizeof(device->m_config));
        }
        device->RewriteSettingsText();
        if (updateFacts) {
            device->UpdateDeviceInfo();
        } else {
            device->m_deviceFamily.store(DF_NONE);
            device->m_coreId.store(0);
        }
        device->UnlockJobs();
    }
    // Copies of the queued, not cancelled jobs of the type in ring order; the caller holds the job
    // lock, so the device thread takes none meanwhile.
    static std::vector<DEVICE_JOB> QueuedJobs(U32 type)
    {
        CDevice* device = CDevice::GetInstance();
        std::vector<DEVICE_JOB> jobs;
        std::lock_guard<std::mutex> lock(device->m_slotMutex);
        for (const CDevice::JobRing& ring : device->m_rings) {
            const U32 w = ring.writeIndex.load();
            for (U32 i = ring.readIndex.load(); i != w; i = (i + 1) % CDevice::kRingSize) {
                const CDevice::JobSlot& slot = ring.entries[i];
                if (slot.state.load() != CDevice::SLOT_QUEUED || slot.job.type != type) continue;
                if (slot.job.flags & JOB_FLAG_PENDING) jobs.push_back(slot.job);
            }
        }
        return jobs;
    }
    static void ResetRunState()
    {
        CDevice* device = CDevice::GetInstance();
        device->LockJobs();
        device->ResetState();
        device->UnlockJobs();
    }
};

class CDeviceEventListenerTestAccess
{
public:
    static void SetRegistrationsAside() { CDeviceEventListener::SetRegistrationsAside(); }
    static void RestoreRegistrations() { CDeviceEventListener::RestoreRegistrations(); }
};

// An empty listener list while it lives; the listeners registered before come back after it.
class CRegistrationsAside
{
public:
    CRegistrationsAside() { CDeviceEventListenerTestAccess::SetRegistrationsAside(); }
    ~CRegistrationsAside() { CDeviceEventListenerTestAccess::RestoreRegistrations(); }
    CRegistrationsAside(const CRegistrationsAside&) = delete;
    CRegistrationsAside& operator=(const CRegistrationsAside&) = delete;
};

// Makes a listener the data provider while it lives and then gives the place back to the one
// before: the process's data provider, once made, must hear the read results of the tests after.
// Declared after the listener, so it goes first.
class CScopedDataProvider
{
public:
    explicit CScopedDataProvider(CDeviceEventListener* listener)
        : m_previous(CDeviceEventListener::GetDataProvider())
    {
        CDeviceEventListener::SetDataProvider(listener);
    }
    ~CScopedDataProvider() { CDeviceEventListener::SetDataProvider(m_previous); }
    CScopedDataProvider(const CScopedDataProvider&) = delete;
    CScopedDataProvider& operator=(const CScopedDataProvider&) = delete;

private:
    CDeviceEventListener* m_previous;
};

// Every test starts and ends with empty rings and an empty event ring, on a device whose thread
// runs. The test thread plays the GUI thread.
class DeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        App::SetGuiThreadId(QThread::currentThreadId());
        App::SetDebugMode(false);
        device = CDevice::GetInstance();
        dataProviderAtStart = CDeviceEventListener::GetDataProvider();
        WaitIdle();
        Drain();
    }
    void TearDown() override
    {
        App::SetDebugMode(false);
        device->CancelJobs(JT_ANY, 4);
        WaitIdle();
        Drain();
        CDeviceTestAccess::ResetRunState();
        // A test may make the process's data provider (it names itself when made), but must not
        // leave the place to another listener or to none.
        if (dataProviderAtStart) {
            EXPECT_EQ(CDeviceEventListener::GetDataProvider(), dataProviderAtStart)
                << "the test did not give the data provider's place back";
            CDeviceEventListener::SetDataProvider(dataProviderAtStart);
        }
    }

    // Returns once the device thread has taken every queued job: with the job mutex held it is
    // between batches, so nothing runs while the rings are looked at.
    void WaitIdle()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            device->LockJobs();
            int q = 4;
            const bool idle = device->FindJob(JT_ANY, &q) < 0;
            device->UnlockJobs();
            if (idle) return;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "device thread did not take its jobs";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Delivers the queued events until none is left. Events that keep coming (a listener that
    // answers each event with a job whose event comes back) fail the test after 30 s rather than
    // holding it until the run's time-out.
    static void Drain()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (CDeviceEventProcess(1000) > 0) {
            if (std::chrono::steady_clock::now() < deadline) continue;
            ADD_FAILURE() << "device events kept coming for 30 s";
            return;
        }
    }

    // Queues a zero-filled job of the type; 0 or -1 as ScheduleJob.
    int Schedule(U32 type, U64 arg0 = 0, U32 flags = 0)
    {
        DEVICE_JOB job{};
        job.type = type;
        job.arg0 = arg0;
        job.flags = flags;
        return device->ScheduleJob(&job);
    }

    CDevice* device = nullptr;
    CDeviceEventListener* dataProviderAtStart = nullptr;
};

// A device that is neither connected nor halted, with every system variable at its default: what a
// window sees before any session.
class DisconnectedDeviceTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        SYSVAR_ResetDefaults();
        CDeviceTestAccess::SetConnected(false);
        CDeviceTestAccess::SetHalted(false);
    }
};

// Writes down every call it receives as a short text.
class CRecordingListener : public CDeviceEventListener
{
public:
    std::vector<std::string> calls;

    void Add(const std::string& text) { calls.push_back(text); }
    static std::string Hex(U64 v)
    {
        char text[24];
        snprintf(text, sizeof(text), "0x%llX", v);
        return text;
    }

    void OnDeviceHaltDone(U32 pc, HALT_REASONS reason) override
    {
        Add("HaltDone(" + Hex(pc) + "," + std::to_string(reason) + ")");
    }
    void OnDeviceResumeDone(RESUME_MODES mode) override { Add("ResumeDone(" + std::to_string(mode) + ")"); }
    void OnDeviceResumeFailed(RESUME_MODES mode) override
    {
        Add("ResumeFailed(" + std::to_string(mode) + ")");
    }
    void OnDeviceStepInstDone(U32 pc) override { Add("StepInstDone(" + Hex(pc) + ")"); }
    void OnDeviceStepOverFailed(U32 pc) override { Add("StepOverFailed(" + Hex(pc) + ")"); }
    void OnDeviceStepped(U32 pc) override { Add("Stepped(" + Hex(pc) + ")"); }
    void OnDeviceReadMemDone(U32 address, U32 size, U8*, U8*) override
    {
        Add("ReadMemDone(" + Hex(address) + "," + std::to_string(size) + ")");
    }
    void OnDeviceReadMemFailed(U32 address, U32 size) override
    {
        Add("ReadMemFailed(" + Hex(address) + "," + std::to_string(size) + ")");
    }
    void OnDeviceResetBPsDone() override { Add("ResetBPsDone"); }
    void OnDeviceLogMsg(const char* text, U32 flags) override
    {
        logTexts.push_back(text);
        logFlags.push_back(flags);
    }
    void OnDeviceConfigParamChanged(int id, int value) override
    {
        Add("Config(" + std::to_string(id) + "," + std::to_string(value) + ")");
    }
    void OnDeviceAboutToStep() override { Add("AboutToStep"); }

    std::vector<std::string> logTexts;
    std::vector<U32> logFlags;
};
