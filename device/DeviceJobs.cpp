/*
 * Queues device jobs in fixed rings of reusable slots and reports their outcomes as posted events.
 * ScheduleJob claims a slot, fills it and publishes it as queued; TakeNextJob marks it running,
 * and CompleteJob either posts it or empties its slot. Discarding puts a slot back in the empty
 * state, the only one from which ScheduleJob or PostJobCopy claims it. m_slotMutex covers taking,
 * cancelling and discarding, while separate mutexes serialise schedulers and posters. The pending
 * flag links cancelling and waiting: once it is cleared, a queued job is dropped instead of run
 * and waiters return.
 */
#include "device/Device.h"

#include "device/DeviceEvents.h"

#include <QCoreApplication>

#include <cstring>
#include <new>

namespace {

// The flags word is shared between the thread that runs or cancels a job and the threads that wait
// for it, so every access after publication goes through an atomic view.
std::atomic_ref<U32> Flags(DEVICE_JOB& job)
{
    return std::atomic_ref<U32>(job.flags);
}

// Buffers must come from new[], as in SetJobBuffer. Nulling the pointers makes a second call
// harmless, since delete[] accepts null.
void FreeBuffers(DEVICE_JOB* job)
{
    delete[] job->buffer0;
    delete[] job->buffer1;
    delete[] job->buffer2;
    job->buffer0 = job->buffer1 = job->buffer2 = nullptr;
    job->size0 = job->size1 = job->size2 = 0;
}

} // namespace

// Copies data into one of the record's three buffers, or zero-fills it when data is null. Returns
// -1 on a bad type, index or size, on failed allocation, or if that buffer is already set; an
// existing buffer is never replaced.
int CDevice::SetJobBuffer(DEVICE_JOB* job, U32 index, U32 size, const void* data)
{
    if (!job || job->type == JT_NONE || job->type >= JT_LAST || index >= 3) return -1;
    if (size == 0 || size > JOB_MAX_BUFFER_SIZE) return -1;
    U8** buffers[3] = {&job->buffer0, &job->buffer1, &job->buffer2};
    U32* sizes[3] = {&job->size0, &job->size1, &job->size2};
    if (*buffers[index]) return -1;
    // The extra byte holds a terminating zero and is counted in the stored size: 5 bytes of data
    // are recorded as size 6.
    U8* buffer = new (std::nothrow) U8[size + 1];
    if (!buffer) return -1;
    if (data) {
        memcpy(buffer, data, size);
    } else {
        memset(buffer, 0, size);
    }
    buffer[size] = 0;
    *buffers[index] = buffer;
    *sizes[index] = size + 1;
    return 0;
}

// Maps a job pointer back to its slot by address alone, without reading the job, so a pointer from
// outside the rings and m_posted just yields null.
CDevice::JobSlot* CDevice::SlotOf(const DEVICE_JOB* job) const
{
    if (!job) return nullptr;
    const uintptr_t p = reinterpret_cast<uintptr_t>(job);
    auto find = [p](const JobSlot* entries) -> JobSlot* {
        const uintptr_t base = reinterpret_cast<uintptr_t>(&entries[0].job);
        if (p < base || p >= base + kRingSize * sizeof(JobSlot)) return nullptr;
        // Offsets are measured from the first slot's job member, so only a multiple of the slot
        // size is the start of a job. If a slot took 128 bytes, offset 256 would be slot 2 and
        // offset 260 would be rejected.
        if ((p - base) % sizeof(JobSlot) != 0) return nullptr;
        return const_cast<JobSlot*>(&entries[(p - base) / sizeof(JobSlot)]);
    };
    for (const JobRing& ring : m_rings) {
        if (JobSlot* slot = find(ring.entries.data())) return slot;
    }
    return find(m_posted.data());
}

bool CDevice::IsValidJob(const DEVICE_JOB* job) const
{
    // The slot lookup comes first, so the type is read only once the pointer is known to lie in a
    // slot. A caller's own record is therefore never valid here.
    if (!SlotOf(job) || job->type == JT_NONE) return false;
    return !DeviceJobTable::Get(job->type).needsBuffer || job->buffer0;
}

void CDevice::FreeJobBuffers(DEVICE_JOB* job)
{
    if (!IsValidJob(job)) return;
    std::lock_guard<std::mutex> lock(m_slotMutex);
    FreeBuffers(job);
}

// The caller must hold m_slotMutex. Buffers are freed before the record is wiped, which would lose
// their pointers, and the empty state is stored last with release order so that a scheduler
// claiming the slot sees the finished cleanup.
void CDevice::DiscardSlotLocked(JobSlot* slot)
{
    FreeBuffers(&slot->job);
    memset(&slot->job, 0, sizeof(slot->job));
    slot->state.store(SLOT_EMPTY, std::memory_order_release);
    m_jobsDiscarded.fetch_add(1, std::memory_order_relaxed);
}

void CDevice::DiscardJob(DEVICE_JOB* job)
{
    if (!IsValidJob(job)) return;
    std::lock_guard<std::mutex> lock(m_slotMutex);
    DiscardSlotLocked(SlotOf(job));
}

void CDevice::RetireJob(DEVICE_JOB* job)
{
    DiscardJob(job);
}

// Moves the caller's record into the ring for its type. A null job or bad type returns -1 with the
// buffers untouched; after that check, success hands the buffers to the slot and failure frees
// them, so the caller's record ends up without any.
int CDevice::ScheduleJob(const DEVICE_JOB* job)
{
    if (!job || job->type == JT_NONE || job->type >= JT_LAST) return -1;
    DEVICE_JOB* caller = const_cast<DEVICE_JOB*>(job);
    // A job that needs buffer 0 but has none would sit invalid at its ring's head forever.
    if (DeviceJobTable::Get(job->type).needsBuffer && !job->buffer0) {
        FreeBuffers(caller);
        return -1;
    }
    const U32 q = GetJobQueue(job->type);
    JobRing& ring = m_rings[q];
    JobSlot* slot;
    {
        // This lock only orders schedulers among themselves. Claiming the slot and advancing the
        // index together lets the record be filled in after the lock is released.
        std::lock_guard<std::mutex> lock(m_scheduleMutex);
        const U32 w = ring.writeIndex.load(std::memory_order_relaxed);
        slot = &ring.entries[w];
        // The ring counts as full whenever the slot at the write index is not empty, which
        // includes a job still running or posted but not yet discarded.
        if (slot->state.load(std::memory_order_acquire) != SLOT_EMPTY) slot = nullptr;
        if (slot) {
            slot->state.store(SLOT_CLAIMED, std::memory_order_relaxed);
            ring.writeIndex.store((w + 1) % kRingSize, std::memory_order_relaxed);
        }
    }
    if (!slot) {
        LogWarnMsg("Job %s not scheduled. Queue is full.", GetJobName(job->type));
        FreeBuffers(caller);
        return -1;
    }
    // The slot is ours until it is published; the device thread takes it only after the release.
    slot->job = *job;
    // The sequence number lets WaitForJob notice that a slot has been reused for another job.
    slot->job.sequence = m_sequence.fetch_add(1, std::memory_order_relaxed);
    slot->job.queue = q;
    slot->job.status = 0;
    slot->job.flags |= JOB_FLAG_PENDING;
    // What the user typed is never dropped by the next run-control job.
    if (DeviceJobTable::CarriesUserInput(job->type)) slot->job.flags |= JOB_FLAG_NOT_CANCELLABLE;
    slot->state.store(SLOT_QUEUED, std::memory_order_release);
    // The record's buffers now belong to the slot.
    caller->buffer0 = caller->buffer1 = caller->buffer2 = nullptr;
    caller->size0 = caller->size1 = caller->size2 = 0;
    LogDebugMsg("Job scheduled: %s", GetJobName(job->type));
    m_jobAvailable.Signal();
    return 0;
}

// Looks only at the head of each ring, in ring order, so a job in an earlier ring goes first. A
// null result with *cancelled set means a cancelled job was dropped, not that nothing was queued.
DEVICE_JOB* CDevice::TakeNextJob(bool* cancelled)
{
    *cancelled = false;
    std::lock_guard<std::mutex> lock(m_slotMutex);
    for (JobRing& ring : m_rings) {
        const U32 r = ring.readIndex.load(std::memory_order_relaxed);
        JobSlot& slot = ring.entries[r];
        if (slot.state.load(std::memory_order_acquire) != SLOT_QUEUED) continue;
        ring.readIndex.store((r + 1) % kRingSize, std::memory_order_relaxed);
        if (!(Flags(slot.job).load() & JOB_FLAG_PENDING)) {
            *cancelled = true;
            // The mutex is already held, so DiscardJob, which locks it again, can't be used here.
            DiscardSlotLocked(&slot);
            return nullptr;
        }
        slot.state.store(SLOT_RUNNING, std::memory_order_relaxed);
        return &slot.job;
    }
    return nullptr;
}

// Must be called without m_slotMutex, because retiring a job locks it.
void CDevice::CompleteJob(DEVICE_JOB* job, int result)
{
    const U32 type = job->type;
    // A result of -1 is a failure that can still be posted, while -2 or lower is an error that is
    // retired without an event. Zero and above count as done.
    job->status = result == -1 ? JOB_STATUS_FAILED : result < 0 ? JOB_STATUS_ERROR : JOB_STATUS_DONE;
    if (job->status == JOB_STATUS_ERROR) {
        RetireJob(job);
        return;
    }
    const bool step = DeviceJobTable::IsStepType(type);
    if (type == JT_RESET || step) job->result = GetCurrentPC();
    // These outcomes empty the slot without posting a job event; for steps other than JT_STEP_INST
    // that happens only when the result is 1.
    if (type == JT_HALT || type == JT_RUN_TO || (step && type != JT_STEP_INST && result == 1)) {
        RetireJob(job);
        return;
    }
    if (type == JT_WRITE_REG) SetTargetExecState(0, nullptr);
    if (IsJobEventMuted(type)) {
        RetireJob(job);
        return;
    }
    // Pending is cleared before the hand-over: once the event is out the GUI may empty the slot.
    Flags(*job).fetch_and(~U32(JOB_FLAG_PENDING));
    // The state must be posted before the event goes out, and the job is not touched afterwards
    // because its receiver may already have emptied the slot.
    SlotOf(job)->state.store(SLOT_POSTED, std::memory_order_release);
    m_eventsPosted.fetch_add(1, std::memory_order_relaxed);
    CDevicePostJobDone(job);
}

// Cancels by clearing the pending flag only. The slot stays queued, so ring order is kept and
// TakeNextJob discards it on reaching it. The caller holds m_slotMutex.
int CDevice::CancelInRingLocked(JobRing& ring, U32 type)
{
    int count = 0;
    for (JobSlot& slot : ring.entries) {
        if (slot.state.load(std::memory_order_acquire) != SLOT_QUEUED) continue;
        if (type != JT_ANY && slot.job.type != type) continue;
        std::atomic_ref<U32> flags = Flags(slot.job);
        U32 f = flags.load();
        while ((f & JOB_FLAG_PENDING) && !(f & JOB_FLAG_NOT_CANCELLABLE)) {
            // A failed exchange reloads f, so both flags are tested again before the next try.
            if (flags.compare_exchange_weak(f, f & ~U32(JOB_FLAG_PENDING))) {
                ++count;
                break;
            }
        }
    }
    return count;
}

// Class 4 covers every ring, 3 the ring that belongs to the type, and other values name a ring
// directly; an unknown ring cancels nothing and returns 0.
int CDevice::CancelJobs(U32 type, U32 queueClass)
{
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(m_slotMutex);
        if (queueClass == 4) {
            for (JobRing& ring : m_rings) {
                count += CancelInRingLocked(ring, type);
            }
        } else {
            const U32 q = queueClass == 3 ? GetJobQueue(type) : queueClass;
            if (q < kNumRings) count = CancelInRingLocked(m_rings[q], type);
        }
    }
    m_jobsCancelled.fetch_add(U64(count), std::memory_order_relaxed);
    return count;
}

// Returns a slot index within a ring, or -1, and writes the ring number back through queueClass. A
// null queueClass, or a value that selects no ring, searches them all. The pending flag is not
// checked, so a cancelled job still in its ring can match.
int CDevice::FindJob(U32 type, int* queueClass) const
{
    const int requested = queueClass ? *queueClass : 4;
    U32 first = 0;
    U32 last = kNumRings - 1;
    if (requested == 3) {
        first = last = GetJobQueue(type);
    } else if (requested >= 0 && requested < int(kNumRings)) {
        first = last = U32(requested);
    }
    if (first >= kNumRings) return -1;
    std::lock_guard<std::mutex> lock(m_slotMutex);
    for (U32 q = first; q <= last; ++q) {
        const JobRing& ring = m_rings[q];
        const U32 w = ring.writeIndex.load(std::memory_order_relaxed);
        for (U32 i = ring.readIndex.load(std::memory_order_relaxed); i != w; i = (i + 1) % kRingSize) {
            const JobSlot& slot = ring.entries[i];
            if (slot.state.load(std::memory_order_acquire) != SLOT_QUEUED) continue;
            if (type == JT_ANY || slot.job.type == type) {
                if (queueClass) *queueClass = int(q);
                return int(i);
            }
        }
    }
    return -1;
}

bool CDevice::IsJobQueued(U32 type) const
{
    if (type == JT_ANY_STEP) {
        for (U32 t = JT_STEP_INST; t <= JT_STEP_OUT; ++t) {
            // FindJob overwrites q on a match and reads it as the ring to search, so it is set
            // afresh for each type.
            int q = 0;
            if (FindJob(t, &q) >= 0) return true;
        }
        return false;
    }
    int q = 3;
    return FindJob(type, &q) >= 0;
}

void CDevice::SetJobEventMuted(U32 type, bool muted)
{
    // JT_LAST itself is accepted as an index, so m_muted needs JT_LAST + 1 elements.
    if (type <= JT_LAST) m_muted[type].store(muted);
}

bool CDevice::IsJobEventMuted(U32 type) const
{
    return type <= JT_LAST && m_muted[type].load();
}

// Returns 0 once the job is no longer pending, whether it completed or was cancelled, -1 on
// timeout or when the device stops, and 1 for a bad ring or slot index.
int CDevice::WaitForJob(U32 queueClass, U32 slotIndex, bool pump, U32 timeoutMs)
{
    if (slotIndex >= kRingSize || queueClass >= kNumRings) return 1;
    JobSlot& slot = m_rings[queueClass].entries[slotIndex];
    U32 type = 0;
    U64 sequence = 0;
    // True while the slot still holds the job first seen there with its pending flag set.
    auto stillPending = [&](bool first) {
        std::lock_guard<std::mutex> lock(m_slotMutex);
        const U32 state = slot.state.load(std::memory_order_acquire);
        if (state != SLOT_QUEUED && state != SLOT_RUNNING && state != SLOT_POSTED) return false;
        if (first) {
            type = slot.job.type;
            sequence = slot.job.sequence;
        } else if (slot.job.sequence != sequence) {
            return false;
        }
        return (Flags(slot.job).load() & JOB_FLAG_PENDING) != 0;
    };
    bool pending = stillPending(true);
    // The default timeout depends on the type, which is known only after the first look at the
    // slot.
    if (timeoutMs == 0xFFFFFFFFu) timeoutMs = GetJobTimeout(type);
    const U64 start = NowMs();
    while (pending) {
        // A step wait also ends as soon as no step is in progress, even if the flag is still set.
        if (DeviceJobTable::IsStepType(type) && !IsStepInProgress()) return 0;
        if (!isRunning() || IsStopRequested() || NowMs() - start > timeoutMs) {
            LogWarnMsg("Timeout while waiting for Job %s", GetJobName(type));
            return -1;
        }
        if (pump) QCoreApplication::processEvents();
        // The poll is at most a millisecond apart; the job's end wakes it at once.
        m_jobDone.Wait(1);
        pending = stillPending(false);
    }
    return 0;
}

int CDevice::WaitForJobSlot(U32 type, bool pump, U32 timeoutMs)
{
    int q = 4;
    const int index = FindJob(type, &q);
    if (index < 0) return 1;
    {
        // FindJob has released the lock by now, so the job may have been taken or cancelled since;
        // 1 then means there is nothing to wait for.
        std::lock_guard<std::mutex> lock(m_slotMutex);
        const JobSlot& slot = m_rings[q].entries[index];
        if (slot.state.load(std::memory_order_acquire) != SLOT_QUEUED) return 1;
        if (slot.job.type != type || !(Flags(const_cast<DEVICE_JOB&>(slot.job)).load() & JOB_FLAG_PENDING)) {
            return 1;
        }
    }
    return WaitForJob(U32(q), U32(index), pump, timeoutMs);
}

// Posts an event for a job that did not come through a ring. If the next m_posted slot is still
// occupied, the event is dropped silently.
void CDevice::PostJobCopy(const DEVICE_JOB* job)
{
    if (!job || job->type == JT_NONE || job->type >= JT_LAST || IsJobEventMuted(job->type)) return;
    JobSlot* slot;
    {
        std::lock_guard<std::mutex> lock(m_postMutex);
        slot = &m_posted[m_postedIndex];
        // A slot the GUI has not delivered yet is never overwritten.
        if (slot->state.load(std::memory_order_acquire) != SLOT_EMPTY) return;
        // Claiming under the lock keeps other posters away while the record is copied outside it.
        slot->state.store(SLOT_CLAIMED, std::memory_order_relaxed);
        m_postedIndex = (m_postedIndex + 1) % kRingSize;
    }
    slot->job = *job;
    slot->job.flags &= ~U32(JOB_FLAG_PENDING);
    slot->state.store(SLOT_POSTED, std::memory_order_release);
    m_eventsPosted.fetch_add(1, std::memory_order_relaxed);
    CDevicePostJobDone(&slot->job);
}

void CDevice::PostInternalJob(U32 type, U32 status, U64 arg0, U64 result, U64 result2)
{
    // Value initialisation leaves the buffer pointers null, so discarding the posted copy has
    // nothing to free.
    DEVICE_JOB job{};
    job.type = type;
    job.status = status;
    job.arg0 = arg0;
    job.result = result;
    job.result2 = result2;
    PostJobCopy(&job);
}

CDevice::JobStats CDevice::GetJobStats() const
{
    // Each counter is loaded separately, so the totals may not match one another while jobs are
    // moving.
    return JobStats{m_jobsProcessed.load(), m_jobsCancelled.load(), m_jobsDiscarded.load(),
                    m_eventsPosted.load()};
}
