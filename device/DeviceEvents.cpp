#include "device/DeviceEvents.h"

#include "app/App.h"
#include "app/Log.h"
#include "app/UTIL.h"
#include "device/Device.h"
#include "device/DeviceEventListener.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>

namespace {

// One ring slot. The kind is the hand-over point: a pusher writes a and b before it stores the kind
// (release), the popper reads them after it loaded the kind (acquire) and frees the slot by storing
// kind 0 last.
struct EventSlot
{
    std::atomic<U32> kind{0};
    U64 a = 0;
    U64 b = 0;
};

EventSlot g_events[kTargetEventRingSize];
U32 g_pushIndex = 0;            // under g_pushMutex
std::atomic<U32> g_popIndex{0}; // advanced under g_popMutex, peeked by the stale filter
std::atomic<U64> g_pushed{0};
std::atomic<U64> g_popped{0};
std::mutex g_pushMutex;
std::mutex g_popMutex;

// Texts travel apart from the events; a slot is reused after kTargetTextRingSize further texts.
// Writers and the reader copy under one lock, so a reused slot is never read half-written.
char g_texts[kTargetTextRingSize][kTargetTextMax + 1];
std::atomic<U32> g_textIndex{0};
std::mutex g_textMutex;

// Copies the text into the next text slot and returns the slot.
U32 StoreText(const char* text)
{
    const U32 slot = g_textIndex.fetch_add(1) % kTargetTextRingSize;
    std::lock_guard<std::mutex> lock(g_textMutex);
    UTIL_strncpy(g_texts[slot], text ? text : "", kTargetTextMax + 1);
    return slot;
}

void PushText(U32 kind, const char* text, U64 b)
{
    CDeviceEventQueuePush(kind, StoreText(text), b);
}

void CopyText(U64 slot, char* out)
{
    std::lock_guard<std::mutex> lock(g_textMutex);
    memcpy(out, g_texts[slot % kTargetTextRingSize], kTargetTextMax + 1);
    out[kTargetTextMax] = 0;
}

// Events that found the ring full. Only log and status texts may be lost; every other event waits
// here, in order, and enters the ring as the GUI thread frees slots. While it holds anything, every
// new event queues behind it.
std::deque<TARGET_EVENT> g_backlog;   // under g_pushMutex
std::atomic<size_t> g_backlogSize{0}; // its size, read without the lock
std::condition_variable g_backlogEmptied;
std::atomic<U64> g_dropped{0};
std::atomic<U64> g_droppedUnreported{0}; // changed under g_pushMutex

bool IsDroppable(U32 kind)
{
    return kind == TE_LOG_MSG || kind == TE_STATUS_MSG;
}

// Fills the slot at the push index when it is free.
bool PutLocked(U32 kind, U64 a, U64 b)
{
    EventSlot& slot = g_events[g_pushIndex];
    if (slot.kind.load(std::memory_order_acquire) != TE_NONE) return false;
    g_pushIndex = (g_pushIndex + 1) % kTargetEventRingSize;
    // Claimed: no other pusher reaches this slot before the popper has freed it again.
    slot.a = a;
    slot.b = b;
    slot.kind.store(kind, std::memory_order_release);
    g_pushed.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// Moves waiting events into the ring while it has room. Once all are in and a slot is still free,
// one warning tells how many texts were lost meanwhile.
void FlushBacklogLocked()
{
    while (!g_backlog.empty()) {
        const TARGET_EVENT& event = g_backlog.front();
        if (!PutLocked(event.kind, event.a, event.b)) break;
        g_backlog.pop_front();
    }
    g_backlogSize.store(g_backlog.size());
    const U64 dropped = g_droppedUnreported.load();
    if (dropped == 0 || !g_backlog.empty()) return;
    if (g_events[g_pushIndex].kind.load(std::memory_order_acquire) != TE_NONE) return;
    char text[96];
    UTIL_snprintf(text, sizeof(text), "Target event queue was full. %llu log and status messages dropped.",
                  dropped);
    PutLocked(TE_LOG_MSG, StoreText(text), MSG_WARNING | MSG_TO_ALL | MSG_FROM_DEVICE);
    g_droppedUnreported.store(0);
}

// The notifications that a GUI-side caller must hear before it goes on are delivered at once.
void RaiseImmediate(U32 kind, I64, I64)
{
    if (App::IsGuiThread()) {
        CDeviceEventDispatch(TARGET_EVENT{kind, 0, 0});
    } else {
        CDeviceEventQueuePush(kind, 0, 0);
    }
}

bool IsReadResult(U32 type)
{
    return type == JT_READ_REG || type == JT_READ_REGS || type == JT_READ_MEM || type == JT_READ_LOCATION;
}

void DeliverJob(DEVICE_JOB* job)
{
    CDevice* device = CDevice::GetInstance();
    if (!device->IsValidJob(job)) return;
    if (CDeviceEventIsStaleJob(job)) {
        CDevice::LogDebugMsg("Skipping job event %s", CDevice::GetJobName(job->type));
        return;
    }
    if (IsReadResult(job->type)) {
        if (CDeviceEventListener* provider = CDeviceEventListener::GetDataProvider()) {
            if (CDeviceEventListener::IsRegistered(provider)) provider->OnJobEvent(job);
        }
        return;
    }
    for (CDeviceEventListener* listener : CDeviceEventListener::GetListeners()) {
        // A listener may go away while an earlier one is called.
        if (CDeviceEventListener::IsRegistered(listener)) listener->OnJobEvent(job);
    }
}

// The listener calls carry the message text when the event has one.
constexpr bool kCarriesText[] = {
    false,
#define TARGET_EVENT_TEXT_X(num, kind, stem, field, params, travel, ...) TARGET_EVENT_TRAVEL_##travel,
#define TARGET_EVENT_TEXT_XJ(...) false,
#define TARGET_EVENT_TEXT_XU(...) false,
#define TARGET_EVENT_TRAVEL_Push false
#define TARGET_EVENT_TRAVEL_Immediate false
#define TARGET_EVENT_TRAVEL_Text true
    TARGET_EVENT_TABLE(TARGET_EVENT_TEXT_X, TARGET_EVENT_TEXT_XJ, TARGET_EVENT_TEXT_XU)
#undef TARGET_EVENT_TEXT_X
#undef TARGET_EVENT_TEXT_XJ
#undef TARGET_EVENT_TEXT_XU
#undef TARGET_EVENT_TRAVEL_Push
#undef TARGET_EVENT_TRAVEL_Immediate
#undef TARGET_EVENT_TRAVEL_Text
};

void Notify(const TARGET_EVENT& event)
{
    char text[kTargetTextMax + 1] = {};
    if (event.kind < std::size(kCarriesText) && kCarriesText[event.kind]) CopyText(event.a, text);
    const int a = int(event.a);
    const int b = int(event.b);
    for (CDeviceEventListener* l : CDeviceEventListener::GetListeners()) {
        if (!CDeviceEventListener::IsRegistered(l)) continue;
        switch (event.kind) {
#define TARGET_EVENT_NOTIFY_X(num, kind, stem, field, params, travel, wordA, wordB, args)                    \
    case kind:                                                                                               \
        l->OnDevice##stem args;                                                                              \
        break;
#define TARGET_EVENT_NOTIFY_XJ(...)
#define TARGET_EVENT_NOTIFY_XU(...)
            TARGET_EVENT_TABLE(TARGET_EVENT_NOTIFY_X, TARGET_EVENT_NOTIFY_XJ, TARGET_EVENT_NOTIFY_XU)
#undef TARGET_EVENT_NOTIFY_X
#undef TARGET_EVENT_NOTIFY_XJ
#undef TARGET_EVENT_NOTIFY_XU
        default:
            break;
        }
    }
}

// How each callback sends its event on.
void RaisePush(U32 kind, I64 a, I64 b)
{
    CDeviceEventQueuePush(kind, U64(a), U64(b));
}

void RaiseText(U32 kind, const char* text, U32 b)
{
    PushText(kind, text, b);
}

} // namespace

int CDeviceEventQueuePush(U32 kind, U64 a, U64 b)
{
    if (kind == TE_NONE) return -1;
    int result = 0;
    {
        std::lock_guard<std::mutex> lock(g_pushMutex);
        FlushBacklogLocked();
        if (g_backlog.empty() && PutLocked(kind, a, b)) {
            result = 0;
        } else if (IsDroppable(kind)) {
            g_droppedUnreported.fetch_add(1);
            g_dropped.fetch_add(1, std::memory_order_relaxed);
            result = -1;
        } else {
            g_backlog.push_back(TARGET_EVENT{kind, a, b});
            g_backlogSize.store(g_backlog.size());
            result = 1;
        }
    }
    return result;
}

bool CDeviceEventHasBacklog()
{
    return g_backlogSize.load() != 0;
}

bool CDeviceEventWaitForBacklog(U32 timeoutMs)
{
    std::unique_lock<std::mutex> lock(g_pushMutex);
    FlushBacklogLocked();
    return g_backlogEmptied.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [] { return g_backlog.empty(); });
}

U64 CDeviceEventDroppedCount()
{
    return g_dropped.load();
}

void CDeviceEventQueuePop(TARGET_EVENT* out)
{
    if (!out) return;
    *out = TARGET_EVENT{0, 0, 0};
    std::unique_lock<std::mutex> lock(g_popMutex);
    const U32 index = g_popIndex.load(std::memory_order_relaxed);
    EventSlot& slot = g_events[index];
    const U32 kind = slot.kind.load(std::memory_order_acquire);
    if (kind == TE_NONE) return;
    *out = TARGET_EVENT{kind, slot.a, slot.b};
    slot.a = 0;
    slot.b = 0;
    g_popIndex.store((index + 1) % kTargetEventRingSize, std::memory_order_relaxed);
    slot.kind.store(TE_NONE, std::memory_order_release);
    g_popped.fetch_add(1, std::memory_order_relaxed);
    lock.unlock();
    // The freed slot goes to the oldest waiting event, or to the report of lost texts.
    if (g_backlogSize.load() != 0 || g_droppedUnreported.load() != 0) {
        std::lock_guard<std::mutex> pushLock(g_pushMutex);
        FlushBacklogLocked();
        if (g_backlog.empty()) g_backlogEmptied.notify_all();
    }
}

void CDeviceEventDispatch(const TARGET_EVENT& event)
{
    if (event.kind == TE_JOB_DONE) {
        DEVICE_JOB* job = reinterpret_cast<DEVICE_JOB*>(event.a);
        DeliverJob(job);
        CDevice::GetInstance()->DiscardJob(job);
        return;
    }
    if (event.kind >= TE_EVAL_BP_CONDITION && event.kind <= TE_PROGRESS_VALUE) Notify(event);
}

int CDeviceEventProcess(int maxEvents)
{
    int n = 0;
    while (n < maxEvents) {
        TARGET_EVENT event;
        CDeviceEventQueuePop(&event);
        if (event.kind == TE_NONE) break;
        CDeviceEventDispatch(event);
        ++n;
    }
    return n;
}

bool CDeviceEventIsStaleJob(const DEVICE_JOB* job)
{
    if (!job || job->type >= JT_LAST) return true;
    CDevice* device = CDevice::GetInstance();
    const U32 type = job->type;
    if (type == JT_CONNECT && (job->arg0 == CM_PROBE_ONLY || job->arg0 == CM_PROBE_ONLY_QUIET)) return true;
    if (type == JT_RESET && job->arg0 == RM_HARDWARE_ONLY) return true;
    const bool moved = !device->IsHaltConfirmed() || device->GetCurrentPC() != U32(job->result);
    if (type == JT_HALT) return moved;
    if (!DeviceJobTable::IsStepType(type)) return false;
    if (moved || device->IsStepInProgress()) return true;
    // Only the last of a burst of steps is shown: look at the events queued behind this one. The
    // slots are read through their kind, so a half-pushed event is not looked at.
    const U32 pop = g_popIndex.load(std::memory_order_relaxed);
    for (U32 i = 0; i < U32(kMaxEventsPerTick); ++i) {
        const EventSlot& slot = g_events[(pop + i) % kTargetEventRingSize];
        if (slot.kind.load(std::memory_order_acquire) != TE_JOB_DONE) continue;
        const DEVICE_JOB* next = reinterpret_cast<const DEVICE_JOB*>(slot.a);
        if (next != job && next && next->type >= JT_STEP_INST && next->type <= JT_ANY_STEP) return true;
    }
    return false;
}

U64 CDeviceEventPushCount()
{
    return g_pushed.load();
}

U64 CDeviceEventPopCount()
{
    return g_popped.load();
}

// ---- Callbacks -----------------------------------------------------------------------------------

void CDevicePostJobDone(DEVICE_JOB* job)
{
    CDevice* device = CDevice::GetInstance();
    if (!device->IsValidJob(job)) return;
    if (CDeviceEventQueuePush(TE_JOB_DONE, reinterpret_cast<U64>(job), 0) < 0) device->DiscardJob(job);
}

#define TARGET_EVENT_RAISE_X(num, kind, stem, field, params, travel, wordA, wordB, args)                     \
    void CDevice##stem##Callback params                                                                      \
    {                                                                                                        \
        Raise##travel(kind, wordA, wordB);                                                                   \
    }
#define TARGET_EVENT_RAISE_XJ(...)
#define TARGET_EVENT_RAISE_XU(...)
TARGET_EVENT_TABLE(TARGET_EVENT_RAISE_X, TARGET_EVENT_RAISE_XJ, TARGET_EVENT_RAISE_XU)
#undef TARGET_EVENT_RAISE_X
#undef TARGET_EVENT_RAISE_XJ
#undef TARGET_EVENT_RAISE_XU

const DEVICE_CALLBACKS g_deviceCallbacks = {
#define TARGET_EVENT_ENTRY_X(num, kind, stem, ...) CDevice##stem##Callback,
#define TARGET_EVENT_ENTRY_XJ(...) CDevicePostJobDone,
#define TARGET_EVENT_ENTRY_XU(...) nullptr,
    TARGET_EVENT_TABLE(TARGET_EVENT_ENTRY_X, TARGET_EVENT_ENTRY_XJ, TARGET_EVENT_ENTRY_XU)
#undef TARGET_EVENT_ENTRY_X
#undef TARGET_EVENT_ENTRY_XJ
#undef TARGET_EVENT_ENTRY_XU
};
