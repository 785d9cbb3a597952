#pragma once

#include "app/Types.h"
#include "device/DeviceJob.h"

// The road from device code to the GUI thread: a ring of small events that any thread fills and
// the GUI thread drains, a ring of message texts, and the callbacks that raise each event kind.

enum TARGET_EVENT_KINDS : U32
{
    TE_NONE = 0,
    TE_JOB_DONE = 1,
    TE_EVAL_BP_CONDITION = 2,
    TE_CONFIG_PARAM_CHANGED = 3,
    TE_CAPABILITY_MISSING = 4,
    TE_CONNECTION_LOST = 5,
    TE_ABOUT_TO_DISCONNECT = 6,
    TE_ABOUT_TO_RESUME = 7,
    TE_ABOUT_TO_STEP = 8,
    TE_CPU_MODE_CHANGED = 9,
    TE_EXEC_MODE_CHANGED = 10,
    TE_ENDIANESS_CHANGED = 11,
    TE_LOG_MSG = 13,
    TE_STATUS_MSG = 14,
    TE_PROGRESS_MSG = 15,
    TE_START_PROGRESS = 16,
    TE_END_PROGRESS = 17,
    TE_PROGRESS_VALUE = 18,
};

struct TARGET_EVENT
{
    U32 kind; // 0: free slot
    U64 a;
    U64 b;
};

constexpr U32 kTargetEventRingSize = 10000;
constexpr U32 kTargetTextRingSize = 1000;
constexpr U32 kTargetTextMax = 512;
constexpr int kMaxEventsPerTick = 10;

// 0 queued. When the ring is full, a log or status text is dropped (-1; counted, and reported once
// when the ring has room again) and any other event waits in a backlog that enters the ring as the
// GUI thread frees slots (1). -1 also for kind 0.
int CDeviceEventQueuePush(U32 kind, U64 a, U64 b);
// True while events wait for room in the ring.
bool CDeviceEventHasBacklog();
// Waits up to timeoutMs for the backlog to enter the ring; true when it has. Holds no lock the GUI
// thread needs while it waits.
bool CDeviceEventWaitForBacklog(U32 timeoutMs);
// Log and status texts lost to a full ring so far.
U64 CDeviceEventDroppedCount();
// The next event, or all zeros when the ring is empty. GUI thread.
void CDeviceEventQueuePop(TARGET_EVENT* out);
// Delivers one event to the listeners. GUI thread.
void CDeviceEventDispatch(const TARGET_EVENT& event);
// Pops and dispatches up to maxEvents, stopping at the first empty pop; returns how many.
int CDeviceEventProcess(int maxEvents);
// True when a finished job no longer fits the target's state and must not be delivered.
bool CDeviceEventIsStaleJob(const DEVICE_JOB* job);

// Counters of pushed and popped events.
U64 CDeviceEventPushCount();
U64 CDeviceEventPopCount();

// ---- Callbacks: entry i raises event kind i + 1 ---------------------------------------------
void CDevicePostJobDone(DEVICE_JOB* job);
void CDeviceEvalBPConditionCallback(U32 address);
void CDeviceConfigParamChangedCallback(int id, int value);
void CDeviceCapabilityMissingCallback(int a, int b);
void CDeviceConnectionLostCallback();
void CDeviceAboutToDisconnectCallback();
void CDeviceAboutToResumeCallback();
void CDeviceAboutToStepCallback();
void CDeviceCPUModeChangedCallback(ARM_CPU_MODES mode);
void CDeviceExecModeChangedCallback(int mode);
void CDeviceEndianessChangedCallback(int dataEndian, int instEndian);
void CDeviceLogMsgCallback(const char* text, U32 flags);
void CDeviceSetStatusMsgCallback(const char* text);
void CDeviceSetProgressMsgCallback(const char* text);
void CDeviceStartProgressCallback(int a, int b);
void CDeviceEndProgressCallback();
void CDeviceSetProgressValueCallback(int value);

struct DEVICE_CALLBACKS
{
    void (*postJobDone)(DEVICE_JOB*);
    void (*evalBPCondition)(U32);
    void (*configParamChanged)(int, int);
    void (*capabilityMissing)(int, int);
    void (*connectionLost)();
    void (*aboutToDisconnect)();
    void (*aboutToResume)();
    void (*aboutToStep)();
    void (*cpuModeChanged)(ARM_CPU_MODES);
    void (*execModeChanged)(int);
    void (*endianessChanged)(int, int);
    void (*unused11)();
    void (*logMsg)(const char*, U32);
    void (*setStatusMsg)(const char*);
    void (*setProgressMsg)(const char*);
    void (*startProgress)(int, int);
    void (*endProgress)();
    void (*setProgressValue)(int);
};

extern const DEVICE_CALLBACKS g_deviceCallbacks;
