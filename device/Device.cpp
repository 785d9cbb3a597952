#include "device/Device.h"

#include "device/CallStack.h"

#include "app/App.h"
#include "app/MemImage.h"
#include "app/UTIL.h"
#include "device/CopReg.h"
#include "device/DeviceEvents.h"
#include "device/SemiHostService.h"
#include "elf/ELF.h"
#include "probe/TarvoApi.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>
#include <thread>
#include <type_traits>

namespace {

QElapsedTimer& ProcessClock()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock;
}

bool IsDeviceDebugLogOn()
{
    return App::IsDebugMode() || App::GetLogFilePath() != nullptr;
}

void PostLog(U32 flags, const char* format, va_list args)
{
    char text[2048];
    UTIL_vsnprintf(text, sizeof(text), format, args);
    CDeviceLogMsgCallback(text, flags);
}

bool IsDeviceConnected()
{
    return CDevice::GetInstance()->IsConnected();
}

// Lives in the device thread's thread-local storage: its destruction, at the thread's exit, comes
// after everything QThread does to end the thread.
struct ThreadExitCount
{
    std::atomic<U32>* exits = nullptr;
    ~ThreadExitCount()
    {
        if (exits) exits->fetch_add(1, std::memory_order_release);
    }
};

} // namespace

CDevice* CDevice::GetInstance()
{
    // Destroyed at exit, which stops the thread before the statics it uses go away.
    static std::unique_ptr<CDevice> instance(new CDevice);
    return instance.get();
}

void CDevice::RegisterMetaTypes()
{
    qRegisterMetaType<DEVICE_JOB>("DEVICE_JOB");
    qRegisterMetaType<CCopReg>("CCopReg");
    qRegisterMetaType<ELF_SYM_HANDLE>("ELF_SYM_HANDLE");
    qRegisterMetaType<ELF_SYM_LOC>("ELF_SYM_LOC");
    qRegisterMetaType<ELF_SYM_LOCS>("ELF_SYM_LOCS");
    CCallStack::RegisterMetaType();
}

CDevice::SlotArray::SlotArray() : m_slots(static_cast<JobSlot*>(std::calloc(kRingSize, sizeof(JobSlot))))
{
    static_assert(std::is_trivially_destructible_v<JobSlot>);
    if (!m_slots) throw std::bad_alloc();
}

CDevice::CDevice()
{
    ProcessClock();
    memcpy(&m_config, &GetDefaultDeviceConfig(), sizeof(m_config));
    ResetState();
    ResetExecState();
    RewriteSettingsText();
    // The memory images of the lower layers ask through this whether the target is connected.
    SetTargetConnectedQuery(&IsDeviceConnected);
    start();
}

CDevice::~CDevice()
{
    SetTargetConnectedQuery(nullptr);
    RequestStop();
    while (!WaitDeviceThread(10)) {
        m_jobAvailable.Signal();
    }
    // wait() can return while the thread is still leaving QThread's end-of-thread code, which wakes
    // the waiters on QThread's own condition and releases its lock; both go with this object. The
    // thread's exit follows that code, and its count orders it for the race detector too.
    while (m_threadsExited.load(std::memory_order_acquire) != m_runsStarted.load()) {
        std::this_thread::yield();
    }
    // Jobs still in the rings own buffers.
    for (JobRing& ring : m_rings) {
        for (JobSlot& slot : ring.entries) {
            FreeJobBuffers(&slot.job);
        }
    }
    for (JobSlot& slot : m_posted) {
        FreeJobBuffers(&slot.job);
    }
}

void CDevice::RequestStop()
{
    m_stop.store(true);
    m_jobAvailable.Signal();
}

bool CDevice::IsDeviceThreadRunning() const
{
    if (isRunning()) return true;
    m_runsEnded.load(std::memory_order_acquire);
    return false;
}

bool CDevice::WaitDeviceThread(U32 timeoutMs)
{
    if (!wait(QDeadlineTimer(qint64(timeoutMs)))) return false;
    m_runsEnded.load(std::memory_order_acquire);
    return true;
}

bool CDevice::IsDeviceThread() const
{
    return QThread::currentThreadId() == m_threadId.load();
}

int& CDevice::JobLockDepth()
{
    static thread_local int depth = 0;
    return depth;
}

U64 CDevice::NowMs() const
{
    return U64(ProcessClock().elapsed());
}

// ---- Device thread ------------------------------------------------------------------------------

void CDevice::run()
{
    OnThreadStart();
    while (!m_stop.load()) {
        U32 done;
        {
            std::lock_guard<std::recursive_mutex> lock(m_jobMutex);
            done = ProcessJobs();
        }
        if (m_stop.load()) break;
        // Completions wait for room in the event ring: no new job is taken until they are in it.
        // The wait holds no job lock, since the GUI thread that frees the room may need it.
        if (CDeviceEventHasBacklog()) {
            CDeviceEventWaitForBacklog(kIdleWaitMs);
        } else if (done < kMaxJobsPerBatch) {
            // A source step that runs to its hidden breakpoint is waited for closely: most such runs
            // end within microseconds, and the user waits for every step.
            const U32 period = GetHaltPollPeriodMs();
            if (period == 0) {
                std::this_thread::yield();
            } else {
                m_jobAvailable.Wait(std::min<U32>(period, kIdleWaitMs));
            }
        }
    }
    OnThreadStop();
    m_runsEnded.fetch_add(1, std::memory_order_release);
}

void CDevice::OnThreadStart()
{
    static thread_local ThreadExitCount exitCount;
    exitCount.exits = &m_threadsExited;
    m_runsStarted.fetch_add(1);
    m_threadId.store(QThread::currentThreadId());
    setPriority(QThread::LowestPriority);
    UpdateTarvoDLLVersion();
    UpdateTarvoLibPath();
    UpdateNumDevices();
    UpdateTarvoFuncPtrs();
}

void CDevice::OnThreadStop()
{
    if (IsConnected()) Disconnect();
}

U32 CDevice::ProcessJobs()
{
    U32 count = 0;
    while (count < kMaxJobsPerBatch && !m_stop.load()) {
        CheckHandleNotifications();
        const bool running = m_running.load();
        CheckHandleHalt();
        CheckHandleResume();
        // The target stopped or started on its own: what failed to read may read now.
        if (m_running.load() != running) m_failedReads.Forget();
        if (CDeviceEventHasBacklog()) break;
        bool cancelled = false;
        DEVICE_JOB* job = TakeNextJob(&cancelled);
        if (!job && !cancelled) break;
        // A request left before the job was scheduled (SP and PC after a download, say) is
        // carried out before the job runs.
        if (job) CheckHandleNotifications();
        if (job && (job->type == JT_RUN_TO || DeviceJobTable::IsStepType(job->type)))
            CompleteRequestedHalt(GetJobTimeout(job->type));
        if (job) ProcessJob(job);
        ++count;
    }
    return count;
}

void CDevice::ProcessJob(DEVICE_JOB* job)
{
    m_jobsProcessed.fetch_add(1, std::memory_order_relaxed);
    int result = 0;
    if (PreprocessJob(job) != 1) result = ExecuteJob(job);
    // Run control, writes, breakpoints and configuration change the target (queue 0); reads do not.
    if (DeviceJobTable::Get(job->type).queue == 0) m_failedReads.Forget();
    CompleteJob(job, result);
    m_jobDone.Signal();
}

int CDevice::PreprocessJob(DEVICE_JOB* job)
{
    const U32 type = job->type;
    if (type == JT_HALT && IsTargetHalted()) {
        // A core stopped on its own is not yet a halt the user has seen: while the halt sequence
        // waits for a breakpoint's decision, the request turns a decision to run on into a halt;
        // before the halt watching has seen the stop, the halt goes through as requested.
        if (IsHaltSequenceInProgress()) {
            m_haltRequested.store(true);
            return 1;
        }
        if (!IsRunning()) {
            // A call at the trap that waits for console input runs the target on once answered:
            // after this halt it stays stopped.
            ISemiHostService* service = GetSemiHostService();
            if (service && m_servedTrapPC.load() == I64(GetCurrentPC())) service->SetAutoResume(false);
            return 1;
        }
    }
    if (type == JT_RESET || type == JT_HALT || type == JT_CONTINUE || DeviceJobTable::IsStepType(type)) {
        CancelJobs(JT_ANY, 2);
        CancelJobs(JT_ANY, 1);
    } else if (type == JT_START_HSS) {
        CancelJobs(JT_READ_HSS, 1);
    }
    return 0;
}

int CDevice::StoreResult(DEVICE_JOB* job, int result)
{
    job->result = U64(I64(result));
    return result;
}

int CDevice::ExecuteJob(DEVICE_JOB* j)
{
    switch (j->type) {
#define DEVICE_EXECUTE_X(num, name, queue, timeout, buf, op, ...)                                            \
    case num:                                                                                                \
        return op;
#define DEVICE_EXECUTE_XN(...)
        DEVICE_JOB_TABLE(DEVICE_EXECUTE_X, DEVICE_EXECUTE_XN)
#undef DEVICE_EXECUTE_X
#undef DEVICE_EXECUTE_XN
    case JT_NONE:
        return -1;
    default:
        LogWarnMsg("Scheduler encountered unknown job type %d", int(j->type));
        return -1;
    }
}

int CDevice::JobSetConfigParam(DEVICE_JOB* j)
{
    // A text job without a buffer carries the empty text.
    if (j->arg2 == kConfigTextJob)
        return SetConfigParam(DEV_CONFIG_PARAMS(j->arg0), j->buffer0 ? JobText(j->buffer0) : "");
    if (j->arg0 >= DCP_NUM_VALUES) return -1;
    return SetConfigParam(DEV_CONFIG_PARAMS(j->arg0), int(j->arg1));
}

// ---- State --------------------------------------------------------------------------------------

I64 CDevice::GetRegCache(int index) const
{
    if (index < 0 || index >= kNumRegs) return -1;
    return m_regCache[index].load();
}

U32 CDevice::GetCurrentPC() const
{
    const I64 pc = m_regCache[kRegPC].load();
    return pc < 0 ? 0 : U32(pc);
}

bool CDevice::IsCortexM() const
{
    return IsCortexMFamily(m_deviceFamily.load());
}

bool CDevice::IsCortexMFamily(int family)
{
    return family == DF_CORTEX_M0 || family == DF_CORTEX_M1 || family == DF_CORTEX_M3 ||
           family == DF_CORTEX_M4;
}

bool CDevice::IsArmFamily(int family)
{
    return family == DF_ARM7 || family == DF_CORTEX_A8 || family == DF_ARM9 || family == DF_ARM10 ||
           family == DF_ARM11 || family == DF_CORTEX_R4 || family == DF_CORTEX_A5;
}

bool CDevice::IsMemoryAccessible() const
{
    if (!IsConnected()) return false;
    if (m_canAccessMemWhileRunning.load()) return true;
    if (IsDeviceThread()) return const_cast<CDevice*>(this)->IsTargetHalted();
    return IsHaltConfirmed();
}

void CDevice::ResetState()
{
    m_connected.store(false);
    m_connectionLost.store(false);
    m_programEnded.store(false);
    m_halted.store(false);
    m_haltConfirmed.store(false);
    m_haltUnderReview.store(false);
    m_running.store(true);
    m_resetComplete.store(false);
    m_haltSeqInProgress.store(false);
    m_haltRequested.store(false);
    m_programStarted.store(false);
    m_straceStarted.store(false);
    m_straceStartedOnce.store(false);
    m_haltedSinceTraceRead.store(false);
    m_swoStarted.store(false);
    m_kvtStarted.store(false);
    m_hssStarted.store(false);
    m_stepInProgress.store(false);
    m_pendingJobType.store(0);
    m_lastResetMode.store(0);
    ForgetRunTo();
    ResetExecState();
    m_failedReads.Forget();
}

int CDevice::QueryHaltStatus()
{
    std::lock_guard<std::mutex> lock(m_haltStateMutex);
    m_lastHaltQueryMs.store(NowMs());
    const int status = TARVOARM_IsHalted();
    // Whoever asked, a halt found counts at once: a halt-during-access read must not resume a
    // target that has just stopped on its own.
    if (status >= 1 && IsConnected()) m_halted.store(true);
    return status;
}

// The probe is asked about its halt state at most this often from any caller.
bool CDevice::IsTargetHalted()
{
    if (!IsConnected()) return false;
    if (IsHalted()) return true;
    if (NowMs() - m_lastHaltQueryMs.load() < 51) return false;
    return QueryHaltStatus() >= 1;
}

U32 CDevice::GetHaltPollPeriodMs() const
{
    U64 start = 0;
    if (IsStepRunPending()) {
        start = m_stepRunStartMs.load();
    } else if (m_haltRequested.load() && IsRunning()) {
        // Whoever asked for the halt waits for it: the core is looked at again at once, not a
        // whole poll period after the query that found it running.
        start = m_haltRequestMs.load();
    } else if (m_hostCallRun.load() && IsRunning()) {
        start = m_hostCallRunStartMs.load();
    } else {
        return 50;
    }
    return NowMs() - start < kStepSpinMs ? 0 : kStepPollMs;
}

int CDevice::PollTargetHaltStatus(U32 periodMs)
{
    if (!IsConnected()) return 0;
    if (periodMs && NowMs() - m_lastHaltQueryMs.load() <= periodMs) return -2;
    const int status = QueryHaltStatus();
    return status > 1 ? 1 : status;
}

// ---- Log helpers --------------------------------------------------------------------------------

void CDevice::LogDebugMsg(const char* format, ...)
{
    if (!IsDeviceDebugLogOn()) return;
    va_list args;
    va_start(args, format);
    PostLog(0x819, format, args);
    va_end(args);
}

void CDevice::LogWarnMsg(const char* format, ...)
{
    if (!IsDeviceDebugLogOn()) return;
    va_list args;
    va_start(args, format);
    PostLog(0x81A, format, args);
    va_end(args);
}

void CDevice::LogInfoMsg(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PostLog(0x841, format, args);
    va_end(args);
}

void CDevice::LogErrorMsg(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PostLog(0x844, format, args);
    va_end(args);
}

void CDevice::TarvoLogHandler(const char* text)
{
    CDeviceLogMsgCallback(text, 0x241);
}

void CDevice::TarvoWarnHandler(const char* text)
{
    CDeviceLogMsgCallback(text, 0x242);
}

void CDevice::TarvoErrorHandler(const char* text)
{
    CDeviceLogMsgCallback(text, 0x244);
}
