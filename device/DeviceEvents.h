#pragma once

#include "app/Types.h"
#include "device/DeviceJob.h"

#include <cstddef>

// The road from device code to the GUI thread: a ring of small events that any thread fills and
// the GUI thread drains, a ring of message texts, and the callbacks that raise each event kind.

// The target events, one row each: number, kind, stem, parameters, how it travels, the two event
// words, and the listener call's arguments (from event, its words a and b as int, and text).
// CDevice<stem>Callback raises the event, OnDevice<stem> hears it, field is its place in the
// callback record. Travel: Push queues it, Immediate delivers at once on the GUI thread, Text
// carries a message text. XJ is the finished job; XU a callback-record place no event uses.
#define TARGET_EVENT_TABLE(X, XJ, XU)                                                                        \
    XJ(1, TE_JOB_DONE, postJobDone)                                                                          \
    X(2, TE_EVAL_BP_CONDITION, EvalBPCondition, evalBPCondition, (U32 address), Push, address, 0,            \
      (U32(event.a)))                                                                                        \
    X(3, TE_CONFIG_PARAM_CHANGED, ConfigParamChanged, configParamChanged, (int id, int value), Push, id,     \
      value, (a, b))                                                                                         \
    X(4, TE_CAPABILITY_MISSING, CapabilityMissing, capabilityMissing, (int a, int b), Push, a, b, (a, b))    \
    X(5, TE_CONNECTION_LOST, ConnectionLost, connectionLost, (), Push, 0, 0, ())                             \
    X(6, TE_ABOUT_TO_DISCONNECT, AboutToDisconnect, aboutToDisconnect, (), Immediate, 0, 0, ())              \
    X(7, TE_ABOUT_TO_RESUME, AboutToResume, aboutToResume, (), Immediate, 0, 0, ())                          \
    X(8, TE_ABOUT_TO_STEP, AboutToStep, aboutToStep, (), Immediate, 0, 0, ())                                \
    X(9, TE_CPU_MODE_CHANGED, CPUModeChanged, cpuModeChanged, (ARM_CPU_MODES mode), Push, mode, 0,           \
      (ARM_CPU_MODES(a)))                                                                                    \
    X(10, TE_EXEC_MODE_CHANGED, ExecModeChanged, execModeChanged, (int mode), Push, mode, 0, (a))            \
    X(11, TE_ENDIANESS_CHANGED, EndianessChanged, endianessChanged, (int dataEndian, int instEndian), Push,  \
      dataEndian, instEndian, (a, b))                                                                        \
    XU(12, unused11)                                                                                         \
    X(13, TE_LOG_MSG, LogMsg, logMsg, (const char* text, U32 flags), Text, text, flags,                      \
      (text, U32(event.b)))                                                                                  \
    X(14, TE_STATUS_MSG, SetStatusMsg, setStatusMsg, (const char* text), Text, text, 0, (text))              \
    X(15, TE_PROGRESS_MSG, SetProgressMsg, setProgressMsg, (const char* text), Text, text, 0, (text))        \
    X(16, TE_START_PROGRESS, StartProgress, startProgress, (int a, int b), Push, a, b, (a, b))               \
    X(17, TE_END_PROGRESS, EndProgress, endProgress, (), Push, 0, 0, ())                                     \
    X(18, TE_PROGRESS_VALUE, SetProgressValue, setProgressValue, (int value), Push, value, 0, (a))

enum TARGET_EVENT_KINDS : U32
{
    TE_NONE = 0,
#define TARGET_EVENT_ENUM_X(num, kind, ...) kind = num,
#define TARGET_EVENT_ENUM_XJ(num, kind, field) kind = num,
#define TARGET_EVENT_ENUM_XU(...)
    TARGET_EVENT_TABLE(TARGET_EVENT_ENUM_X, TARGET_EVENT_ENUM_XJ, TARGET_EVENT_ENUM_XU)
#undef TARGET_EVENT_ENUM_X
#undef TARGET_EVENT_ENUM_XJ
#undef TARGET_EVENT_ENUM_XU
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
#define TARGET_EVENT_CALLBACK_X(num, kind, stem, field, params, ...) void CDevice##stem##Callback params;
#define TARGET_EVENT_CALLBACK_XJ(...)
#define TARGET_EVENT_CALLBACK_XU(...)
TARGET_EVENT_TABLE(TARGET_EVENT_CALLBACK_X, TARGET_EVENT_CALLBACK_XJ, TARGET_EVENT_CALLBACK_XU)
#undef TARGET_EVENT_CALLBACK_X
#undef TARGET_EVENT_CALLBACK_XJ
#undef TARGET_EVENT_CALLBACK_XU

struct DEVICE_CALLBACKS
{
#define TARGET_EVENT_FIELD_X(num, kind, stem, field, params, ...) void(*field) params;
#define TARGET_EVENT_FIELD_XJ(num, kind, field) void (*field)(DEVICE_JOB*);
#define TARGET_EVENT_FIELD_XU(num, field) void (*field)();
    TARGET_EVENT_TABLE(TARGET_EVENT_FIELD_X, TARGET_EVENT_FIELD_XJ, TARGET_EVENT_FIELD_XU)
#undef TARGET_EVENT_FIELD_X
#undef TARGET_EVENT_FIELD_XJ
#undef TARGET_EVENT_FIELD_XU
};

// One function pointer per place, place i for event number i + 1.
#define TARGET_EVENT_LAYOUT_XU(num, field)                                                                   \
    static_assert(offsetof(DEVICE_CALLBACKS, field) == (num - 1) * sizeof(void (*)()));
#define TARGET_EVENT_LAYOUT_X(num, kind, stem, field, ...) TARGET_EVENT_LAYOUT_XU(num, field)
#define TARGET_EVENT_LAYOUT_XJ(num, kind, field) TARGET_EVENT_LAYOUT_XU(num, field)
TARGET_EVENT_TABLE(TARGET_EVENT_LAYOUT_X, TARGET_EVENT_LAYOUT_XJ, TARGET_EVENT_LAYOUT_XU)
#undef TARGET_EVENT_LAYOUT_X
#undef TARGET_EVENT_LAYOUT_XJ
#undef TARGET_EVENT_LAYOUT_XU
static_assert(sizeof(DEVICE_CALLBACKS) == 18 * sizeof(void (*)()));

extern const DEVICE_CALLBACKS g_deviceCallbacks;
