#include "probe/sim/SimTarget.h"

#include "app/ByteOrder.h"
#include "app/MemUtil.h"
#include "app/UTIL.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>

namespace {

// A slice ends at the latest after this many instructions: each start of the engine costs
// a good part of a millisecond, and requests reach a running slice at its next block anyway.
constexpr U64 MAX_SLICE = 1u << 26;
constexpr U64 INLINE_SLICE = 20000; // instructions a go runs on the caller's thread first
constexpr size_t BLOCK_CACHE_SIZE = 8192;
// An exit no code reaches: the engine wants at least one.
constexpr U64 NO_EXIT = 0xFFFFFFFEu;
constexpr U32 EXC_RETURN_BASE = 0xFFFFFFE0u;
constexpr auto HALTED_SPIN = std::chrono::microseconds(200);

// Exception numbers the emulator reports to the interrupt hook.
constexpr U32 EXCP_UDEF = 1;
constexpr U32 EXCP_SWI = 2;
constexpr U32 EXCP_PREFETCH_ABORT = 3;
constexpr U32 EXCP_DATA_ABORT = 4;
constexpr U32 EXCP_BKPT = 7;
constexpr U32 EXCP_EXCEPTION_EXIT = 8;
constexpr U32 EXCP_NOCP = 17;
constexpr U32 EXCP_INVSTATE = 18;

int UcRegOf(U32 index)
{
    static const int s_aCore[] = {UC_ARM_REG_R0,   UC_ARM_REG_R1,  UC_ARM_REG_R2,  UC_ARM_REG_R3,
                                  UC_ARM_REG_R4,   UC_ARM_REG_R5,  UC_ARM_REG_R6,  UC_ARM_REG_R7,
                                  UC_ARM_REG_R8,   UC_ARM_REG_R9,  UC_ARM_REG_R10, UC_ARM_REG_R11,
                                  UC_ARM_REG_R12,  UC_ARM_REG_SP,  UC_ARM_REG_LR,  UC_ARM_REG_PC,
                                  UC_ARM_REG_XPSR, UC_ARM_REG_MSP, UC_ARM_REG_PSP};
    if (index < sizeof(s_aCore) / sizeof(s_aCore[0])) return s_aCore[index];
    switch (index) {
    case TARVO_CM_REG_PRIMASK:
        return UC_ARM_REG_PRIMASK;
    case TARVO_CM_REG_BASEPRI:
        return UC_ARM_REG_BASEPRI;
    case TARVO_CM_REG_FAULTMASK:
        return UC_ARM_REG_FAULTMASK;
    case TARVO_CM_REG_CONTROL:
        return UC_ARM_REG_CONTROL;
    case TARVO_CM_REG_FPSCR:
        return UC_ARM_REG_FPSCR;
    default:
        break;
    }
    if (index >= TARVO_CM_REG_S0 && index <= TARVO_CM_REG_S31)
        return UC_ARM_REG_S0 + int(index - TARVO_CM_REG_S0);
    return -1;
}

int UcCpuModel(U32 coreId)
{
    switch (coreId >> 24) {
    case 0x01:
    case 0x06:
        return UC_CPU_ARM_CORTEX_M0;
    case 0x0E:
        return UC_CPU_ARM_CORTEX_M4;
    default:
        return UC_CPU_ARM_CORTEX_M3;
    }
}

// The program's stores never reach flash: they fault as on a real bus.
U32 RegionProtection(const CMemoryMap::REGION& r)
{
    return r.kind == ETargetMemKind::Flash ? (UC_PROT_READ | UC_PROT_EXEC) : UC_PROT_ALL;
}

bool InPpb(U32 addr)
{
    return addr - CSystemModel::PPB_BASE < CSystemModel::PPB_SIZE;
}

} // namespace

// ---- Engine callbacks ---------------------------------------------------------------------

struct SIM_HOOKS
{
    // Once per translated block, before it runs: counts its instructions and ends the slice
    // where the core must look at the system. A slice stopped here ends before the block,
    // so a stop, an exception entry or a timer event always falls between two instructions,
    // never inside the engine's run of an IT block.
    static void Block(uc_engine* pUc, uint64_t addr, uint32_t size, void* pUser)
    {
        // The common case in few instructions and no call: a block decoded before, not in RAM
        // and without floating-point instructions the unit might refuse, while nothing is due
        // or asked for (see PlanFastPath).
        CSimTarget* t = static_cast<CSimTarget*>(pUser);
        const CSimTarget::BLOCK_INFO& b = t->m_aBlockCache[(addr >> 1) & (BLOCK_CACHE_SIZE - 1)];
        if (b.addr == U32(addr) && b.size == size && !(b.bits & t->m_slowBlockBits) &&
            t->m_executed < t->m_fastBudget && !t->m_haltRequest.load(std::memory_order_relaxed) &&
            t->m_pauseRequests.load(std::memory_order_relaxed) == 0) {
            t->m_blockBase = t->m_executed;
            t->m_blockStart = U32(addr);
            t->m_blockEnd = U32(addr) + size;
            t->m_executed += b.Count();
            return;
        }
        AnyBlock(pUc, addr, size, pUser);
    }

    [[gnu::noinline]] static void AnyBlock(uc_engine* pUc, uint64_t addr, uint32_t size, void* pUser)
    {
        CSimTarget* t = static_cast<CSimTarget*>(pUser);
        if (t->m_pPendingBranch) t->ResolveBranch(U32(addr));
        if (t->m_stepping) {
            // The step's one instruction starts the first block; whatever follows it waits.
            if (t->m_blocksRun++ != 0) {
                t->StopBeforeBlock(U32(addr));
                return;
            }
            t->m_blockBase = t->m_executed;
            t->m_blockStart = U32(addr);
            t->m_blockEnd = U32(addr) + t->InstructionSize(U32(addr));
            t->m_executed += 1;
            return;
        } else {
            if (t->m_watchHit || t->m_lockedUp || t->m_haltRequest.load(std::memory_order_relaxed) ||
                t->m_pauseRequests.load(std::memory_order_relaxed) != 0) {
                t->StopBeforeBlock(U32(addr));
                return;
            }
            if (t->m_executed >= t->m_budget) {
                // A timer event: served here, without leaving the emulator, when nothing else
                // needs the slice to end.
                bool entered = false;
                if (!t->ServeEventInSlice(U32(addr), &entered)) {
                    t->StopBeforeBlock(U32(addr));
                    return;
                }
                if (entered) { // the PC moved to a handler; this block does not run
                    t->m_blockStart = t->m_blockEnd = 0;
                    return;
                }
            }
        }
        CSimTarget::BLOCK_INFO& b = t->m_aBlockCache[(addr >> 1) & (BLOCK_CACHE_SIZE - 1)];
        if (b.addr != U32(addr) || b.size != size) t->DecodeBlock(b, U32(addr), size);
        if (b.Ram()) t->NoteRamCode(U32(addr), size);
        if ((b.Fpu() && t->FpuBlocked(0)) || (t->m_bounded && t->m_executed + b.Count() > t->m_sliceLimit)) {
            // A floating-point instruction that faults, or a bounded run's end, inside the block:
            // it runs one instruction at a time.
            t->m_exactNeeded = true;
            t->StopBeforeBlock(U32(addr));
            return;
        }
        if (t->m_recording) {
            // A block with an IT block not yet watched runs again once its hook is in place.
            const CSimTarget::TRACE_BLOCK* pBlock = t->TraceBlock(U32(addr), size);
            if (!pBlock) {
                t->StopBeforeBlock(U32(addr));
                return;
            }
            t->RecordBlock(*pBlock);
        }
        t->m_blockBase = t->m_executed;
        t->m_blockStart = U32(addr);
        t->m_blockEnd = U32(addr) + size;
        t->m_executed += b.Count();
    }

    // Only while a watchpoint is set: its hit stops the core at the next instruction, after
    // the access is complete; the instructions of the block from here on did not run.
    static void Code(uc_engine* pUc, uint64_t addr, uint32_t size, void* pUser)
    {
        CSimTarget* t = static_cast<CSimTarget*>(pUser);
        if (!t->m_watchHit) return;
        t->SettleCount(U32(addr));
        t->StopSlice();
    }

    // Only over the conditional instructions of IT blocks while statistics are counted: the
    // engine calls it for those whose condition passes. The block counted each of them as
    // not executed beforehand.
    static void ItPass(uc_engine* pUc, uint64_t addr, uint32_t size, void* pUser)
    {
        CSimTarget* t = static_cast<CSimTarget*>(pUser);
        if (t->m_stepping || !t->m_statsOn) return;
        U64* pNotExec = t->StatCounter(U32(addr), true);
        if (pNotExec && *pNotExec > 0) {
            --*pNotExec;
            --t->m_totalNotExec;
        }
        t->m_lastItPass = U32(addr);
    }

    // A data access to nothing, or a store to flash: the fault address for BFAR.
    static bool BadAccess(uc_engine* pUc, uc_mem_type type, uint64_t addr, int size, int64_t value,
                          void* pUser)
    {
        CSimTarget* t = static_cast<CSimTarget*>(pUser);
        if (type != UC_MEM_FETCH_UNMAPPED && type != UC_MEM_FETCH_PROT) {
            t->m_faultAddrValid = true;
            t->m_faultAddr = U32(addr);
        }
        return false;
    }

    // Only on the step engine: a store into RAM whose code the main engine has run; that
    // engine's translation of it goes after the step.
    static void StepWrite(uc_engine* pUc, uc_mem_type type, uint64_t addr, int size, int64_t value,
                          void* pUser)
    {
        CSimTarget* t = static_cast<CSimTarget*>(pUser);
        if (!t->HasRamCode(U32(addr), U32(size))) return;
        t->m_storedCodeFirst = std::min<U64>(t->m_storedCodeFirst, addr);
        t->m_storedCodeEnd = std::max<U64>(t->m_storedCodeEnd, addr + U64(size));
    }

    static void Interrupt(uc_engine* pUc, uint32_t intNo, void* pUser)
    {
        CSimTarget* t = static_cast<CSimTarget*>(pUser);
        U32 pc = 0;
        uc_reg_read(pUc, UC_ARM_REG_PC, &pc);
        if ((intNo == EXCP_PREFETCH_ABORT || intNo == EXCP_EXCEPTION_EXIT) && pc >= EXC_RETURN_BASE &&
            !t->m_stepping) {
            // A handler returns: unstack and go on with the interrupted code in this slice.
            if (t->ReturnFromException(pc | 1) && !t->m_lockedUp) {
                if (t->m_model.AnyPending()) { // tail-chain
                    t->m_budget = std::min(t->m_budget, t->m_executed);
                    t->PlanFastPath();
                }
                return;
            }
            uc_emu_stop(pUc);
            return;
        }
        if (intNo == EXCP_BKPT && t->ServeHostCallInSlice(pc)) return;
        t->m_trap = CSimTarget::ETrap::Interrupt;
        t->m_trapNo = intNo;
        t->m_trapPc = pc;
        t->SettleCount(pc);
        t->StopSlice();
    }

    // A watchpoint stops the core at the next instruction, after the access is complete.
    static void DataAccess(uc_engine* pUc, uc_mem_type type, uint64_t addr, int size, int64_t value,
                           void* pUser)
    {
        CSimTarget* t = static_cast<CSimTarget*>(pUser);
        if (t->WatchMatches(addr, size, type == UC_MEM_WRITE, U32(value))) {
            t->m_watchHit = true;
            t->m_fastBudget = 0;
        }
    }

    static uint64_t PpbRead(uc_engine* pUc, uint64_t offset, unsigned size, void* pUser)
    {
        CSimTarget* t = static_cast<CSimTarget*>(pUser);
        t->SyncTime();
        return t->m_model.Read(U32(offset), size, false);
    }

    static uint64_t PeripheralRead(uc_engine* pUc, uint64_t offset, unsigned size, void* pUser)
    {
        const CSimTarget::PERIPHERAL_SPAN* p = static_cast<const CSimTarget::PERIPHERAL_SPAN*>(pUser);
        p->pTarget->NotePeripheralAccess(p->start + U32(offset));
        return 0;
    }

    static void PeripheralWrite(uc_engine* pUc, uint64_t offset, unsigned size, uint64_t value, void* pUser)
    {
        const CSimTarget::PERIPHERAL_SPAN* p = static_cast<const CSimTarget::PERIPHERAL_SPAN*>(pUser);
        p->pTarget->NotePeripheralAccess(p->start + U32(offset));
    }

    static void PpbWrite(uc_engine* pUc, uint64_t offset, unsigned size, uint64_t value, void* pUser)
    {
        CSimTarget* t = static_cast<CSimTarget*>(pUser);
        t->SyncTime();
        t->m_model.Write(U32(offset), size, U32(value));
        t->NoteFpuAccess();
        // The write may pend an exception or move the next timer event: plan again.
        if (CSystemModel::AffectsEvents(U32(offset))) {
            t->m_budget = t->m_executed;
            t->PlanFastPath();
        }
    }
};

// ---- Lifecycle and worker -----------------------------------------------------------------

CSimTarget::CSimTarget(U32 serialNumber) : CStaticTarget(serialNumber)
{
    m_worker = std::thread([this] { WorkerMain(); });
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [this] { return m_workerId != std::thread::id(); });
}

CSimTarget::~CSimTarget()
{
    StopCore(false);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_cv.notify_all();
    m_worker.join();
    DestroyEngine(); // the worker is gone: no one else touches the engine
}

const char* CSimTarget::FirmwareText() const
{
    return "Zelvo simulated Cortex-M V1.00 compiled " __DATE__;
}

void CSimTarget::WorkerMain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_workerId = std::this_thread::get_id();
    m_cv.notify_all();
    for (;;) {
        m_cv.wait(lock, [this] {
            if (m_quit || m_pTask) return true;
            if (m_pauseRequests.load() > 0) return false; // a task is on its way
            return m_command == ECommand::Run && (!m_sleeping || m_haltRequest.load());
        });
        if (m_quit) break;
        if (m_pTask) {
            const std::function<void()>* pTask = m_pTask;
            m_taskTaken = true; // from here on its caller waits for the end
            lock.unlock();
            (*pTask)();
            lock.lock();
            m_pTask = nullptr;
            m_sleeping = false; // the task may have made an exception pending
            m_cv.notify_all();
            continue;
        }
        if (m_haltRequest.load()) {
            TakeHaltSample();
            m_command = ECommand::None;
            m_haltRequest = false;
            m_running = false;
            m_cv.notify_all();
            continue;
        }
        lock.unlock();
        ESlice r = RunSlice(MAX_SLICE, true);
        if (r == ESlice::Halted) TakeHaltSample(); // the core is still this thread's
        lock.lock();
        if (r == ESlice::Halted) {
            m_command = ECommand::None;
            m_running = false;
            m_cv.notify_all();
            // A debugger that has just seen the core halt often starts it again at once: the
            // worker looks out for that a short while before it sleeps, so that start needs
            // no wake-up.
            lock.unlock();
            auto until = std::chrono::steady_clock::now() + HALTED_SPIN;
            while (!m_running.load() && m_pauseRequests.load() == 0 &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            lock.lock();
        }
        m_sleeping = r == ESlice::Sleeping;
    }
}

bool CSimTarget::RunOnCore(const std::function<void()>& fn)
{
    if (OnCore()) {
        fn();
        return true;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    // With the core halted the worker touches nothing: the caller does the work itself,
    // under the lock the worker needs before it can take anything up.
    if (!m_running.load() && m_command == ECommand::None && !m_pTask) {
        RunInline(fn);
        return true;
    }
    // The task lives on this stack: the worker may use it only from the moment it takes it
    // until it clears the slot. One it has not taken by the deadline is withdrawn; one it has
    // taken is short work, and this call waits for its end.
    m_pauseRequests++;
    auto deadline = std::chrono::steady_clock::now() + m_waitLimit;
    bool done = m_cv.wait_until(lock, deadline, [this] { return m_pTask == nullptr; });
    if (done) {
        m_pTask = &fn;
        m_taskTaken = false;
        m_cv.notify_all();
        if (m_cv.wait_until(lock, deadline, [this, &fn] { return m_pTask != &fn || m_taskTaken; })) {
            m_cv.wait(lock, [this, &fn] { return m_pTask != &fn; });
        } else {
            m_pTask = nullptr;
            done = false;
        }
    }
    m_pauseRequests--;
    m_cv.notify_all();
    lock.unlock();
    if (!done) Log(ETarvoLogKind::Error, NO_ANSWER);
    return done;
}

// Whether this thread has the core now: the worker, or a caller doing work in its place.
bool CSimTarget::OnCore() const
{
    std::thread::id self = std::this_thread::get_id();
    return self == m_workerId || self == m_inlineThread.load();
}

// Runs fn on the calling thread in the worker's place; m_mutex is held.
void CSimTarget::RunInline(const std::function<void()>& fn)
{
    m_inlineThread = std::this_thread::get_id();
    fn();
    m_inlineThread = std::thread::id();
}

void CSimTarget::QueueLog(ETarvoLogKind kind, std::string text)
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_aLog.emplace_back(kind, std::move(text));
    m_hasLog = true;
}

// The log sink may take the caller's locks, so the worker never calls it itself.
void CSimTarget::FlushLog()
{
    if (!m_hasLog.load() || OnCore()) return;
    std::vector<std::pair<ETarvoLogKind, std::string>> aLog;
    {
        std::lock_guard<std::mutex> lock(m_logMutex);
        aLog.swap(m_aLog);
        m_hasLog = false;
    }
    for (const auto& line : aLog)
        Log(line.first, line.second.c_str());
}

// ---- Engine -------------------------------------------------------------------------------

// An engine over the device's memory and the private peripheral bus, with the callbacks
// both engines share.
uc_struct* CSimTarget::OpenEngine()
{
    uc_engine* pUc = nullptr;
    if (uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &pUc) != UC_ERR_OK) return nullptr;
    uc_ctl_set_cpu_model(pUc, UcCpuModel(Device()->coreId));
    bool ok = true;
    for (CMemoryMap::REGION& r : Memory().Regions())
        ok = ok && uc_mem_map_ptr(pUc, r.start, r.size, RegionProtection(r), r.data.data()) == UC_ERR_OK;
    ok = ok && uc_mmio_map(pUc, CSystemModel::PPB_BASE, CSystemModel::PPB_SIZE, &SIM_HOOKS::PpbRead, this,
                           &SIM_HOOKS::PpbWrite, this) == UC_ERR_OK;
    for (PERIPHERAL_SPAN& p : m_aPeripheral)
        ok = ok && uc_mmio_map(pUc, p.start, p.size, &SIM_HOOKS::PeripheralRead, &p,
                               &SIM_HOOKS::PeripheralWrite, &p) == UC_ERR_OK;
    uc_hook hook;
    ok = ok && uc_hook_add(pUc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&SIM_HOOKS::Block), this, 1,
                           0) == UC_ERR_OK;
    ok = ok && uc_hook_add(pUc, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&SIM_HOOKS::BadAccess),
                           this, 1, 0) == UC_ERR_OK;
    ok = ok && uc_hook_add(pUc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&SIM_HOOKS::Interrupt), this, 1,
                           0) == UC_ERR_OK;
    // Breakpoints and a step's end are places where translation stops: the engine halts
    // before such an instruction even inside an IT block.
    ok = ok && uc_ctl_exits_enable(pUc) == UC_ERR_OK;
    U64 noExit = NO_EXIT;
    ok = ok && uc_ctl_set_exits(pUc, &noExit, 1) == UC_ERR_OK;
    if (!ok) {
        uc_close(pUc);
        return nullptr;
    }
    return pUc;
}

// Two engines over the same memory. The main one runs the core. The step engine carries
// the engine's own instruction counter, which puts a callback before every instruction of
// the code it translates: it runs single instructions out of its cache, where the main
// engine would have to translate again after every change of its stop addresses. The
// core's state moves to it for a step and back.
int CSimTarget::CreateEngine()
{
    if (!Device()) return -1;
    m_hasFpu = m_units.hasFpu;
    m_model.Init(Device()->coreId, m_hasFpu);
    m_aTraceCache.clear();
    m_aBlockCache.assign(BLOCK_CACHE_SIZE, BLOCK_INFO());
    m_aExits.assign(1, NO_EXIT);
    m_exitsAreBreakpoints = false;
    for (CMemoryMap::REGION& r : Memory().Regions()) {
        BP_MAP map{r.start, r.size, std::vector<U64>((r.size / 2 + 63) / 64, 0)};
        m_aBpMap.push_back(std::move(map));
    }
    m_aRamCode.assign(m_aBpMap.size(), {});
    PlanPeripheralSpans();
    m_pUc = OpenEngine();
    m_pCore = m_pUc;
    U32 pageSize = 0;
    if (m_pUc && uc_ctl_get_page_size(m_pUc, &pageSize) != UC_ERR_OK) pageSize = 0;
    m_codePages.Reset(pageSize);
    m_pStepUc = m_pUc ? OpenEngine() : nullptr;
    uc_hook hook;
    bool ok =
        m_pStepUc && uc_hook_add(m_pStepUc, &hook, UC_HOOK_MEM_WRITE,
                                 reinterpret_cast<void*>(&SIM_HOOKS::StepWrite), this, 1, 0) == UC_ERR_OK;
    uc_context* pMainSaved = nullptr;
    uc_context* pStepSaved = nullptr;
    ok = ok && uc_context_alloc(m_pUc, &pMainSaved) == UC_ERR_OK;
    ok = ok && uc_context_alloc(m_pStepUc, &pStepSaved) == UC_ERR_OK;
    ok = ok && uc_context_size(m_pUc) == uc_context_size(m_pStepUc);
    if (ok) {
        // A saved state holds a few words of the engine's own (pointers to its allocations):
        // those that differ between the two engines' fresh states stay with each engine.
        size_t size = uc_context_size(m_pUc);
        uc_context_save(m_pUc, pMainSaved);
        uc_context_save(m_pStepUc, pStepSaved);
        const U64* pMain = reinterpret_cast<const U64*>(pMainSaved);
        const U64* pStep = reinterpret_cast<const U64*>(pStepSaved);
        m_aEngineWords.clear();
        m_aMainWords.clear();
        m_aStepWords.clear();
        for (size_t i = 0; i < size / 8; i++) {
            if (pMain[i] == pStep[i]) continue;
            m_aEngineWords.push_back(i);
            m_aMainWords.push_back(pMain[i]);
            m_aStepWords.push_back(pStep[i]);
        }
        m_aContextBuffer.assign(size / 8 + 1, 0);
        memcpy(m_aContextBuffer.data(), pMainSaved, size);
    }
    if (pMainSaved) uc_context_free(pMainSaved);
    if (pStepSaved) uc_context_free(pStepSaved);
    if (!ok) {
        QueueLog(ETarvoLogKind::Error, "Simulator: the CPU emulator cannot be set up for the device");
        DestroyEngine();
        return -1;
    }
    return 0;
}

void CSimTarget::DestroyEngine()
{
    if (m_pStepUc) uc_close(m_pStepUc);
    m_pStepUc = nullptr;
    m_pCore = nullptr;
    if (m_pUc) {
        RemoveItHooks();
        uc_close(m_pUc);
    }
    m_aRamCode.clear();
    m_codePages.Reset(0);
    m_recording = false;
    m_hssActive = false;
    m_pUc = nullptr;
    m_aBpMap.clear();
    m_bpCount.clear();
    m_aWatch.clear();
    m_hookWatchWrite = m_hookWatchRead = m_hookWatchCode = 0;
    m_aExits.clear();
    m_exitsAreBreakpoints = false;
    m_lockedUp = false;
    m_lockupLogged = false;
}

// The peripheral and vendor regions, less the device's memory and the parts its bus faults
// on, in whole pages.
void CSimTarget::PlanPeripheralSpans()
{
    constexpr U32 PAGE_MASK = PERIPHERAL_PAGE - 1;
    QAddrRanges spaces, taken;
    U32 count = 0;
    const TARVO_ADDR_SPAN* paSpace = CDeviceDatabase::PeripheralSpaces(&count);
    for (U32 i = 0; i < count; i++)
        spaces.append(CAddrRange(paSpace[i].start, paSpace[i].size));
    auto take = [&](U32 start, U32 size) {
        U64 first = start & ~PAGE_MASK;
        U64 end = (U64(start) + size + PAGE_MASK) & ~U64(PAGE_MASK);
        if (size) taken.append(CAddrRange(U32(first), U32(std::min<U64>(end - first, 0xFFFFFFFFull))));
    };
    for (const CMemoryMap::REGION& r : Memory().Regions())
        take(r.start, r.size);
    for (U32 i = 0; i < Device()->numFaulting; i++)
        take(Device()->paFaulting[i].start, Device()->paFaulting[i].size);
    m_aPeripheral.clear();
    for (const CAddrRange& r : CUtil::SubtractRanges(spaces, taken))
        m_aPeripheral.push_back({this, r.start, r.size});
    m_peripheralPagesLogged.clear();
}

// Bytes from addr to the end of its span of peripheral space without a model; 0 outside.
U32 CSimTarget::PeripheralSpanLeft(U32 addr) const
{
    for (const PERIPHERAL_SPAN& p : m_aPeripheral) {
        if (addr - p.start < p.size) return p.size - (addr - p.start);
    }
    return 0;
}

// A program that waits for a status bit here waits for good: the line tells the user why.
void CSimTarget::NotePeripheralAccess(U32 addr)
{
    U32 page = addr & ~(PERIPHERAL_PAGE - 1);
    if (!m_peripheralPagesLogged.insert(page).second) return;
    QueueLog(
        ETarvoLogKind::Warning,
        UTIL_sprintf("Simulator: no model for peripheral access at 0x%08X; reads as zero, writes are ignored",
                     addr));
}

U32 CSimTarget::Reg(int ucReg)
{
    U32 v = 0;
    uc_reg_read(m_pCore, ucReg, &v);
    return v;
}

void CSimTarget::SetReg(int ucReg, U32 value)
{
    uc_reg_write(m_pCore, ucReg, &value);
}

// Stacking goes straight to the storage the emulator maps: going through the emulator would
// make its following stores to the page take the slow path of code-change detection.
bool CSimTarget::ReadGuest(U32 addr, void* pData, U32 size)
{
    return Memory().Read(addr, size, static_cast<U8*>(pData)) == size;
}

bool CSimTarget::WriteGuest(U32 addr, const void* pData, U32 size)
{
    // The core's own stores never reach flash.
    const CMemoryMap::REGION* r = Memory().Find(addr);
    if (!r || r->kind != ETargetMemKind::Ram || U64(addr) + size > U64(r->start) + r->size) return false;
    return Memory().Write(addr, size, static_cast<const U8*>(pData), false) == size;
}

// System reset: the core and the system registers to their reset values, SP and PC from
// the vector table.
int CSimTarget::ResetCore()
{
    if (!m_pUc && CreateEngine() < 0) return -1;
    U32 vtor = VectorTableAddress();
    m_model.Reset(vtor);
    if (m_recording) {
        const U32 marker = TRACE_MARKER_RESET;
        AppendTrace(&marker, 1);
        m_pPendingBranch = nullptr;
    }
    m_lockedUp = false;
    m_watchHit = false;
    U32 vectors[2] = {0, 0};
    if (Memory().Read(vtor, 8, reinterpret_cast<U8*>(vectors)) != 8)
        QueueLog(ETarvoLogKind::Warning, UTIL_sprintf("Reset: vector table at 0x%08X is not readable", vtor));
    for (int r = UC_ARM_REG_R0; r <= UC_ARM_REG_R12; r++)
        SetReg(r, 0);
    SetReg(UC_ARM_REG_IPSR, 0);
    SetReg(UC_ARM_REG_CONTROL, 0);
    SetReg(UC_ARM_REG_PRIMASK, 0);
    if (!m_model.IsArmV6M()) {
        SetReg(UC_ARM_REG_BASEPRI, 0);
        SetReg(UC_ARM_REG_FAULTMASK, 0);
    }
    SetReg(UC_ARM_REG_PSP, 0);
    SetReg(UC_ARM_REG_MSP, vectors[0] & ~3u);
    SetReg(UC_ARM_REG_LR, 0xFFFFFFFFu);
    SetReg(UC_ARM_REG_XPSR, (vectors[1] & 1) ? XPSR_T : 0);
    SetReg(UC_ARM_REG_PC, vectors[1] | 1);
    m_waitingForInterrupt = false;
    if (!(vectors[1] & 1))
        QueueLog(ETarvoLogKind::Warning,
                 UTIL_sprintf("Reset: reset vector 0x%08X is not a Thumb address, the core will fault",
                              vectors[1]));
    return 0;
}

void CSimTarget::SyncTime()
{
    m_model.Advance(m_executed - m_accounted);
    m_accounted = m_executed;
    if (m_hssActive && m_model.Cycles() >= m_hssNextCycle) TakeSamples();
}

// ---- Run control (caller side) ------------------------------------------------------------

int CSimTarget::SelectDevice(const TARVO_DEVICE_ENTRY& device)
{
    if (Device() == &device && m_pUc) return 0;
    if (!StopCore(true)) return -1;
    int r = -1;
    RunOnCore([&] {
        DestroyEngine();
        r = CStaticTarget::SelectDevice(device); // resets, which creates the engine
        if (r == 0 && !m_pUc) r = -1;
    });
    FlushLog();
    return r;
}

void CSimTarget::Disconnect()
{
    // A simulated target nobody watches would only burn host time: it stops with the probe,
    // later if the worker cannot stop it now.
    StopCore(false);
    RunOnCore([&] { // a test's settings end with its session
        m_stepTakesInterrupts = false;
        m_codePages.SetShortcut(true);
    });
    FlushLog();
    CStaticTarget::Disconnect();
}

int CSimTarget::Reset()
{
    if (!StopCore(true)) return -1;
    int r = -1;
    RunOnCore([&] { r = ResetCore(); });
    FlushLog();
    return r;
}

int CSimTarget::Halt()
{
    return StopCore(true) ? 0 : -1;
}

// Asks the worker to halt the core and waits for that up to the limit. A request that is not
// carried out by then is withdrawn where the caller is told the core runs on (withdraw), so it
// cannot stop the core later; otherwise it stays for the worker to carry out when it can.
bool CSimTarget::StopCore(bool withdraw)
{
    if (!m_running.load()) return true;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_haltRequest = true;
    m_cv.notify_all();
    bool halted = m_cv.wait_for(lock, m_waitLimit, [this] { return !m_running.load(); });
    if (!halted && withdraw) m_haltRequest = false;
    lock.unlock();
    FlushLog();
    if (!halted) Log(ETarvoLogKind::Error, "Halt: the simulated core does not stop");
    return halted;
}

int CSimTarget::IsHalted()
{
    FlushLog();
    return m_running.load() ? 0 : 1;
}

int CSimTarget::GoFor(U64 numInstructions, bool overBreakpoint)
{
    FlushLog();
    if (!m_pUc) return -1;
    if (m_running.load()) return 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    // The worker is idle: it reads these once it takes the command, under the same lock.
    m_skipBpOnce = overBreakpoint;
    m_bounded = numInstructions != 0;
    m_runLimit = numInstructions;
    m_haltRequest = false;
    m_sleeping = false;
    m_running = true;
    if (m_command == ECommand::None && !m_pTask) {
        // The run starts on this thread: a program that halts again soon (a semihosting call,
        // a breakpoint nearby) needs no hand-off to the worker at all.
        ESlice r = ESlice::Continue;
        RunInline([&] {
            r = RunSlice(INLINE_SLICE, true);
            if (r == ESlice::Halted) TakeHaltSample();
        });
        if (r == ESlice::Halted) {
            m_running = false;
            lock.unlock();
            FlushLog();
            return 0;
        }
        m_sleeping = r == ESlice::Sleeping;
    }
    m_command = ECommand::Run;
    m_cv.notify_all();
    return 0;
}

int CSimTarget::Step()
{
    if (!m_pUc) return -1;
    // The step is a task like any other: one the worker does not take up in time is withdrawn
    // and never happens, one it has taken is waited for to its end.
    bool running = m_running.load();
    bool done = !running && RunOnCore([&] {
        running = m_running.load();
        if (!running) RunSlice(1, false);
    });
    FlushLog();
    if (running) Log(ETarvoLogKind::Error, "Step: the target is running");
    return done && !running ? 0 : -1;
}

// ---- One slice of execution (worker) ------------------------------------------------------

CSimTarget::ESlice CSimTarget::RunSlice(U64 maxInstructions, bool takeInterrupts)
{
    if (!m_pUc || m_lockedUp) return ESlice::Halted;
    if (!takeInterrupts) {
        m_skipBpOnce = false;
        if (m_stepTakesInterrupts) {
            const U32 pc = Reg(UC_ARM_REG_PC);
            if (!TakeInterrupt()) return ShowLockup();
            if (Reg(UC_ARM_REG_PC) != pc) return ESlice::Continue; // entered: the handler's first instruction
        }
        return StepSlice();
    }
    ESlice r = ESlice::Continue;
    if (m_bounded && m_runLimit == 0) return ESlice::Halted;
    m_traceRestart = true;
    bool fromBreakpoint = m_skipBpOnce && IsBreakpoint(Reg(UC_ARM_REG_PC) & ~1u);
    m_skipBpOnce = false;
    if (fromBreakpoint) {
        // Going on from a breakpoint: its instruction runs first, before any exception.
        r = StepSlice();
    } else {
        if (m_waitingForInterrupt) {
            // Time jumps to the next timer event.
            if (!m_model.PendingToTake(ExecutionPriority())) {
                U64 next = m_model.CyclesToNextEvent();
                if (next == CSystemModel::NO_EVENT) return ESlice::Sleeping;
                m_model.Advance(next);
                if (m_hssActive) TakeSamples();
            }
            m_waitingForInterrupt = false;
        }
        if (!TakeInterrupt()) return ShowLockup();
        if (m_exactNeeded) {
            m_exactNeeded = false;
            r = StepSlice();
        } else {
            r = Emulate(m_bounded ? std::min(maxInstructions, m_runLimit) : maxInstructions);
        }
    }
    if (m_bounded) m_runLimit -= std::min(m_runLimit, m_executed);
    if (m_lockedUp) return ShowLockup();
    if (r == ESlice::Continue && m_model.TakeResetRequest()) ResetCore();
    return r;
}

// A slice of a run on the main engine: its block callback counts the instructions, stops
// at the next timer event and on requests; translation exits stop it at breakpoints.
CSimTarget::ESlice CSimTarget::Emulate(U64 maxInstructions)
{
    BeginSlice(true, maxInstructions);
    m_budget = PlanBudget();
    PlanFastPath();
    SetExits(0);
    if (!m_aItToHook.empty()) InstallItHooks();
    UseEngine(m_pUc);
    U32 pc = Reg(UC_ARM_REG_PC);
    m_pRunning = m_pUc;
    CCodePages::CScope codePages(&m_codePages);
    int err = uc_emu_start(m_pUc, pc | 1, 0, 0, 0);
    return FinishSlice(err);
}

// One instruction. On the step engine its counter stops the core before the next one. The
// main engine takes instructions the counter cannot stop after (it cannot stop inside an IT
// block, and skips condition-failed instructions) and code in RAM, whose stores it watches
// itself: translation ends after the instruction, and the block hook stops whatever comes
// next (a branch's target, a handler). A condition-failed instruction is one step too.
CSimTarget::ESlice CSimTarget::StepSlice()
{
    U32 pc = Reg(UC_ARM_REG_PC) & ~1u;
    BeginSlice(false, 1);
    m_budget = 1;
    m_waitingForInterrupt = false; // a step leaves the sleep
    if (FpuBlocked(pc)) {
        RaiseFault(SIM_EXC_USAGE_FAULT, SIM_CFSR_NOCP, 0, pc);
        return m_lockedUp ? ShowLockup() : ESlice::Continue;
    }
    bool onStepEngine = StepEngineFits(pc);
    if (!onStepEngine) SetExits(pc + InstructionSize(pc));
    // A step is recorded whole afterwards: an IT block's condition is read before it.
    bool passes = !m_recording || ConditionPasses();
    m_traceRestart = true;
    m_stepping = true;
    PlanFastPath();
    m_blocksRun = 0;
    int err = UC_ERR_OK;
    m_pRunning = onStepEngine ? m_pStepUc : m_pUc;
    UseEngine(m_pRunning);
    if (onStepEngine) {
        m_storedCodeFirst = ~0ull;
        m_storedCodeEnd = 0;
        err = uc_emu_start(m_pStepUc, pc | 1, 0, 0, 1);
        if (m_storedCodeEnd > m_storedCodeFirst) {
            uc_ctl_remove_cache(m_pUc, m_storedCodeFirst, m_storedCodeEnd);
        }
    } else {
        CCodePages::CScope codePages(&m_codePages);
        err = uc_emu_start(m_pUc, pc | 1, 0, 0, 0);
    }
    m_stepping = false;
    ESlice r = FinishSlice(err);
    if (m_recording && m_executed > 0) RecordStep(pc, passes);
    return r;
}

void CSimTarget::BeginSlice(bool takesInterrupts, U64 maxInstructions)
{
    m_executed = 0;
    m_accounted = 0;
    m_trap = ETrap::None;
    m_hookStop = false;
    m_stoppedBeforeBlock = false;
    m_faultAddrValid = false;
    m_blockStart = m_blockEnd = 0;
    m_sliceTakesInterrupts = takesInterrupts;
    m_sliceLimit = maxInstructions;
    m_fastBudget = 0;
    NoteFpuAccess();
}

// The block callback's plain path counts up to the budget, but not while something wants a
// look at every block: a step, a watchpoint hit, a lockup, a bounded run, the trace, a branch
// whose outcome the statistics wait for.
void CSimTarget::PlanFastPath()
{
    bool look = m_stepping || m_watchHit || m_lockedUp || m_bounded || m_recording || m_pPendingBranch;
    m_fastBudget = look ? 0 : m_budget;
}

// With CPACR open to every mode, floating-point instructions need no look before they run.
void CSimTarget::NoteFpuAccess()
{
    m_slowBlockBits = U16(BLOCK_INFO::RAM | (m_model.FpuAccessible(false) ? 0 : BLOCK_INFO::FPU));
}

void CSimTarget::StopSlice()
{
    m_hookStop = true;
    m_blockStart = m_blockEnd = 0; // the block that was about to run did not
    uc_emu_stop(m_pRunning);
}

// The engine leaves the PC where it last wrote it when it stops in a block callback: after a
// jump chained straight from the block before, that is the jump's own address (the step
// engine, whose instruction counter keeps the PC at each instruction, shows it).
void CSimTarget::StopBeforeBlock(U32 addr)
{
    m_stoppedBeforeBlock = true;
    m_stopBlock = addr;
    StopSlice();
}

// The core's state moves to pEngine if the other engine holds it, with the words of
// pEngine's own kept. The buffer is a copy of a saved state that no engine knows as its own:
// only the state itself moves through it.
void CSimTarget::UseEngine(uc_struct* pEngine)
{
    if (m_pCore == pEngine) return;
    uc_context* pBuffer = reinterpret_cast<uc_context*>(m_aContextBuffer.data());
    uc_context_save(m_pCore, pBuffer);
    const std::vector<U64>& aKeep = pEngine == m_pUc ? m_aMainWords : m_aStepWords;
    for (size_t i = 0; i < m_aEngineWords.size(); i++)
        m_aContextBuffer[m_aEngineWords[i]] = aKeep[i];
    uc_context_restore(pEngine, pBuffer);
    m_pCore = pEngine;
}

// Whether the step engine can step the instruction at pc: outside IT blocks (neither an IT
// instruction nor under one) and in flash.
bool CSimTarget::StepEngineFits(U32 pc)
{
    if (!m_pStepUc) return false;
    const CMemoryMap::REGION* r = Memory().Find(pc);
    if (!r || r->kind != ETargetMemKind::Flash || pc + 2 > r->start + U64(r->size)) return false;
    U32 xpsr = Reg(UC_ARM_REG_XPSR);
    if (((xpsr >> 8) & 0xFC) | ((xpsr >> 25) & 3)) return false;
    U16 hw = U16(r->data[pc - r->start] | (r->data[pc - r->start + 1] << 8));
    return (hw & 0xFF00) != 0xBF00 || (hw & 0x000F) == 0;
}

// Code ran from RAM in the main engine: per 1 KB page of its region.
void CSimTarget::NoteRamCode(U32 addr, U32 size)
{
    for (size_t i = 0; i < m_aBpMap.size(); i++) {
        U32 offset = addr - m_aBpMap[i].start;
        if (offset >= m_aBpMap[i].size) continue;
        std::vector<bool>& pages = m_aRamCode[i];
        if (pages.empty()) pages.resize((m_aBpMap[i].size >> 10) + 1);
        for (U32 page = offset >> 10; page <= (offset + size - 1) >> 10 && page < pages.size(); page++)
            pages[page] = true;
        return;
    }
}

bool CSimTarget::HasRamCode(U32 addr, U32 size) const
{
    for (size_t i = 0; i < m_aBpMap.size(); i++) {
        U32 offset = addr - m_aBpMap[i].start;
        if (offset >= m_aBpMap[i].size) continue;
        const std::vector<bool>& pages = m_aRamCode[i];
        for (U32 page = offset >> 10; page <= (offset + size - 1) >> 10 && page < pages.size(); page++)
            if (pages[page]) return true;
        return false;
    }
    return false;
}

// The slice ended inside the block counted last: only the instructions before pc ran.
void CSimTarget::SettleCount(U32 pc)
{
    pc &= ~1u;
    if (pc < m_blockStart || pc >= m_blockEnd) return;
    U32 numRun = CountInstructions(m_blockStart, pc, nullptr);
    m_executed = m_blockBase + numRun;
    if (m_pRecBlock && m_pRecBlock->addr == m_blockStart) UndoRecord(numRun);
    m_blockStart = m_blockEnd = 0;
}

CSimTarget::ESlice CSimTarget::FinishSlice(int ucError)
{
    if (m_stoppedBeforeBlock) SetReg(UC_ARM_REG_PC, m_stopBlock | 1);
    U32 pc = Reg(UC_ARM_REG_PC);
    // A precise data BusFault names its address when the access reported it.
    U32 busStatus = SIM_CFSR_PRECISERR | (m_faultAddrValid ? U32(SIM_CFSR_BFARVALID) : 0u);
    U32 busAddr = m_faultAddrValid ? m_faultAddr : 0;
    if (ucError != UC_ERR_OK && m_faultAddrValid && m_blockEnd > m_blockStart) {
        // The faulting access lies in the block counted last. The engine leaves the PC where
        // it last wrote it: that block's start, or the start of one before that jumped to it
        // directly.
        pc = FaultingInstruction(m_faultAddr);
        SetReg(UC_ARM_REG_PC, pc | 1);
    }
    // An instruction that faulted or trapped into the debugger did not complete (SVC did).
    SettleCount(m_trap == ETrap::Interrupt ? m_trapPc : pc);
    m_pRecBlock = nullptr;
    if (m_pPendingBranch) ResolveBranch(pc & ~1u);
    SyncTime();
    if (m_watchHit) {
        m_watchHit = false;
        m_trap = ETrap::None;
        return ESlice::Halted;
    }
    if (m_trap == ETrap::Interrupt) {
        U32 trapPc = m_trapPc;
        switch (m_trapNo) {
        case EXCP_BKPT: // semihosting or debug event: halted with the PC at the BKPT
            if (ServeHostCall(trapPc)) return ESlice::Continue;
            SetReg(UC_ARM_REG_PC, trapPc | 1);
            return ESlice::Halted;
        case EXCP_SWI: // the PC is past the SVC, which is the return address
            if (m_model.Priority(SIM_EXC_SVCALL) < ExecutionPriority()) {
                m_model.Activate(SIM_EXC_SVCALL);
                return EnterException(SIM_EXC_SVCALL, trapPc) ? ESlice::Continue : ESlice::Halted;
            }
            m_model.RecordFault(0, SIM_HFSR_FORCED, 0);
            return RaiseFault(SIM_EXC_HARD_FAULT, 0, 0, trapPc) ? ESlice::Continue : ESlice::Halted;
        case EXCP_PREFETCH_ABORT:
        case EXCP_EXCEPTION_EXIT:
            if (trapPc >= EXC_RETURN_BASE)
                return ReturnFromException(trapPc | 1) ? ESlice::Continue : ESlice::Halted;
            return RaiseFault(SIM_EXC_BUS_FAULT, SIM_CFSR_IBUSERR, 0, trapPc) ? ESlice::Continue
                                                                              : ESlice::Halted;
        case EXCP_DATA_ABORT:
            return RaiseFault(SIM_EXC_BUS_FAULT, busStatus, busAddr, trapPc) ? ESlice::Continue
                                                                             : ESlice::Halted;
        case EXCP_UDEF:
            return RaiseFault(SIM_EXC_USAGE_FAULT, SIM_CFSR_UNDEFINSTR, 0, trapPc) ? ESlice::Continue
                                                                                   : ESlice::Halted;
        case EXCP_NOCP:
            return RaiseFault(SIM_EXC_USAGE_FAULT, SIM_CFSR_NOCP, 0, trapPc) ? ESlice::Continue
                                                                             : ESlice::Halted;
        default:
            return RaiseFault(SIM_EXC_USAGE_FAULT, SIM_CFSR_INVSTATE, 0, trapPc) ? ESlice::Continue
                                                                                 : ESlice::Halted;
        }
    }
    switch (ucError) {
    case UC_ERR_OK:
        break;
    case UC_ERR_FETCH_UNMAPPED:
    case UC_ERR_FETCH_PROT:
    case UC_ERR_FETCH_UNALIGNED:
        if (pc >= EXC_RETURN_BASE) return ReturnFromException(pc | 1) ? ESlice::Continue : ESlice::Halted;
        return RaiseFault(SIM_EXC_BUS_FAULT, SIM_CFSR_IBUSERR, 0, pc) ? ESlice::Continue : ESlice::Halted;
    case UC_ERR_INSN_INVALID:
        return RaiseFault(SIM_EXC_USAGE_FAULT, SIM_CFSR_UNDEFINSTR, 0, pc) ? ESlice::Continue
                                                                           : ESlice::Halted;
    default: // data access to a hole, a store to flash, an unaligned access
        return RaiseFault(SIM_EXC_BUS_FAULT, busStatus, busAddr, pc) ? ESlice::Continue : ESlice::Halted;
    }
    if (m_hookStop || m_stepping) return ESlice::Continue;
    // The engine stopped by itself: at a breakpoint, or after WFI or WFE. The next slice
    // takes the interrupt or lets time jump to the next event.
    if (!m_bpCount.empty() && IsBreakpoint(pc & ~1u)) {
        m_trap = ETrap::Breakpoint;
        return ESlice::Halted;
    }
    if (IsWaitInstruction(pc)) m_waitingForInterrupt = true;
    return ESlice::Continue;
}

// A semihosting call the handler answers while the core runs: the core goes on after the trap
// as it would after a stop there that the debugger served and resumed, with the sample such a
// stop takes. Steps, bounded runs and a run asked to halt stop at the trap as always.
bool CSimTarget::ServeHostCall(U32 trapPc)
{
    constexpr U16 SEMIHOSTING_BKPT = 0xBEAB;
    TARVO_PF_HOST_CALL pfHandler = m_pfHostCall.load();
    if (!pfHandler || !m_sliceTakesInterrupts || m_bounded || m_haltRequest.load()) return false;
    U16 hw = 0;
    if (!ReadGuest(trapPc, &hw, 2) || hw != SEMIHOSTING_BKPT) return false;
    U32 r0 = 0;
    if (!pfHandler(trapPc, Reg(UC_ARM_REG_R0), Reg(UC_ARM_REG_R1), &ReadForHostCall, this, &r0)) return false;
    TakeHaltSample();
    SetReg(UC_ARM_REG_R0, r0);
    SetReg(UC_ARM_REG_PC, (trapPc + 2) | 1);
    // The run goes on after the trap as the resume after a served stop there does: a breakpoint on
    // the next instruction stops it.
    m_skipBpOnce = false;
    return true;
}

// The same, without leaving the emulator: the slice goes on after the trap. Only where the
// slice's end and the next slice's start would add nothing: no event due and nothing pending
// (the next slice would look at them first), no breakpoint right after the trap (a resume passes
// it), no trace, statistics or sampling (they take the slice's end as a stop), nothing waiting
// for the core. Anything else ends the slice at the trap, which ServeHostCall then serves.
bool CSimTarget::ServeHostCallInSlice(U32 trapPc)
{
    if (m_pRunning != m_pUc || m_executed >= m_budget || m_recording || m_statsOn || m_pPendingBranch ||
        m_hssActive || m_watchHit || m_lockedUp || m_model.AnyPending() ||
        m_pauseRequests.load(std::memory_order_relaxed) != 0 || IsBreakpoint(trapPc + 2))
        return false;
    SettleCount(trapPc);
    if (!ServeHostCall(trapPc)) return false;
    m_skipBpOnce = false; // no resume follows
    return true;
}

// The handler reads inside the slice, on the thread that has the core: straight from memory.
U32 CSimTarget::ReadForHostCall(void* pContext, U32 addr, U32 numBytes, U8* pData)
{
    CSimTarget* t = static_cast<CSimTarget*>(pContext);
    return t->OnCore() ? t->ReadOnCore(addr, numBytes, pData, TARVO_AW_AUTO)
                       : t->ReadMemory(addr, numBytes, pData, TARVO_AW_AUTO);
}

// ---- Decoding for the block count, a step's end and the FPU check -------------------------

U32 CSimTarget::InstructionSize(U32 pc)
{
    U16 hw = 0;
    ReadGuest(pc & ~1u, &hw, 2);
    return (hw >> 11) >= 0x1D ? 4 : 2;
}

// Instructions in [start, end); pFpu tells whether one of them is a floating-point one
// (coprocessors 10 and 11).
U32 CSimTarget::CountInstructions(U32 start, U32 end, bool* pFpu)
{
    const CMemoryMap::REGION* r = Memory().Find(start);
    if (pFpu) *pFpu = false;
    if (!r || end <= start) return 0;
    U32 count = 0;
    U32 limit = std::min<U64>(end, U64(r->start) + r->size) - r->start;
    for (U32 off = start - r->start; off + 1 < limit; count++) {
        U16 hw = U16(r->data[off] | (r->data[off + 1] << 8));
        if ((hw >> 11) < 0x1D) {
            off += 2;
            continue;
        }
        if (pFpu && (hw & 0xEC00u) == 0xEC00u && off + 3 < limit && ((r->data[off + 3] & 0x0E) == 0x0A))
            *pFpu = true;
        off += 4;
    }
    return count;
}

// The load or store of the block counted last whose access covers faultAddr, from the
// registers as the engine left them (exact up to the faulting instruction); the first
// memory instruction when none is found.
U32 CSimTarget::FaultingInstruction(U32 faultAddr)
{
    U32 first = 0;
    for (U32 pc = m_blockStart; pc < m_blockEnd; pc += InstructionSize(pc)) {
        U16 hw[2] = {0, 0};
        ReadGuest(pc, hw, InstructionSize(pc));
        auto r = [this](U32 n) { return n == 15 ? 0u : Reg(UcRegOf(n)); };
        U32 h = hw[0];
        U32 base = 0, span = 0; // the access [base, base + span); span 0: not a memory instruction
        if (h >= 0x4800 && h < 0x5000) {
            base = ((pc + 4) & ~3u) + (h & 0xFF) * 4;
            span = 4;
        } else if (h >= 0x5000 && h < 0x6000) {
            base = r((h >> 3) & 7) + r((h >> 6) & 7);
            span = 4;
        } else if (h >= 0x6000 && h < 0x9000) {
            U32 scale = h < 0x7000 ? 4 : h < 0x8000 ? 1 : 2;
            base = r((h >> 3) & 7) + ((h >> 6) & 31) * scale;
            span = scale;
        } else if (h >= 0x9000 && h < 0xA000) {
            base = r(13) + (h & 0xFF) * 4;
            span = 4;
        } else if ((h & 0xFE00) == 0xB400 || (h & 0xFE00) == 0xBC00 || (h & 0xF000) == 0xC000) {
            U32 n = __builtin_popcount(h & 0x1FF);
            bool push = (h & 0xFE00) == 0xB400;
            base = (h & 0xF000) == 0xC000 ? r((h >> 8) & 7) : push ? r(13) - 4 * n : r(13);
            span = 4 * n;
        } else if ((h & 0xFE00) == 0xF800) {
            U32 rn = r(h & 0xF), h2 = hw[1];
            if (h & 0x80)
                base = rn + (h2 & 0xFFF);
            else if (h2 & 0x800)
                base = (h2 & 0x400) ? ((h2 & 0x200) ? rn + (h2 & 0xFF) : rn - (h2 & 0xFF)) : rn;
            else
                base = rn + (r(h2 & 0xF) << ((h2 >> 4) & 3));
            if ((h & 0xF) == 15) base = ((pc + 4) & ~3u) + ((h & 0x80) ? (h2 & 0xFFF) : -(h2 & 0xFFF));
            span = 4;
        } else if ((h & 0xFE00) == 0xE800) {
            base = r(h & 0xF) - 64 * 4; // multiple, dual and exclusive: near the base register
            span = 128 * 4;
        }
        if (!span) continue;
        if (!first) first = pc;
        if (faultAddr - base < span) return pc;
    }
    return first ? first : m_blockStart;
}

void CSimTarget::DecodeBlock(BLOCK_INFO& b, U32 addr, U32 size)
{
    b.addr = addr;
    b.size = U16(size);
    bool fpu = false;
    // A block never holds more instructions than COUNT: the engine ends one within two pages.
    b.bits = U16(std::min<U32>(CountInstructions(addr, addr + size, &fpu), BLOCK_INFO::COUNT));
    const CMemoryMap::REGION* r = Memory().Find(addr);
    if (fpu) b.bits |= BLOCK_INFO::FPU;
    if (r && r->kind == ETargetMemKind::Ram) b.bits |= BLOCK_INFO::RAM;
}

// The instruction at pc (0: any) uses the floating-point unit while CPACR denies it, and
// would execute (its IT condition passes).
bool CSimTarget::FpuBlocked(U32 pc)
{
    if (m_model.FpuAccessible(false)) return false; // full access: no need to ask the mode
    bool privileged = (Reg(UC_ARM_REG_IPSR) & 0x1FF) != 0 || !(Reg(UC_ARM_REG_CONTROL) & 1);
    if (m_model.FpuAccessible(privileged)) return false;
    if (pc == 0) return true;
    bool fpu = false;
    CountInstructions(pc, pc + InstructionSize(pc), &fpu);
    return fpu && ConditionPasses();
}

// Whether the instruction under the PC executes as the IT state and the flags say.
bool CSimTarget::ConditionPasses()
{
    U32 xpsr = Reg(UC_ARM_REG_XPSR);
    U32 it = ((xpsr >> 8) & 0xFC) | ((xpsr >> 25) & 3);
    if ((it & 0xF) == 0) return true;
    U32 cond = it >> 4;
    bool n = xpsr >> 31 & 1, z = xpsr >> 30 & 1, c = xpsr >> 29 & 1, v = xpsr >> 28 & 1;
    bool pass = true;
    switch (cond >> 1) {
    case 0:
        pass = z;
        break;
    case 1:
        pass = c;
        break;
    case 2:
        pass = n;
        break;
    case 3:
        pass = v;
        break;
    case 4:
        pass = c && !z;
        break;
    case 5:
        pass = n == v;
        break;
    case 6:
        pass = !z && n == v;
        break;
    default:
        return true;
    }
    return (cond & 1) ? !pass : pass;
}

// Translation stops at every breakpoint and at a step's end (0: none). The engine drops the
// code translated over a changed place.
void CSimTarget::SetExits(U32 stepTarget)
{
    if (stepTarget == 0 && m_exitsAreBreakpoints) return;
    m_exitsAreBreakpoints = stepTarget == 0;
    std::vector<U64> aExits;
    aExits.reserve(m_bpCount.size() + 2);
    if (!m_stepping && stepTarget == 0)
        for (const auto& bp : m_bpCount)
            aExits.push_back(bp.first);
    if (stepTarget) aExits.push_back(stepTarget);
    ApplyExits(m_pUc, m_aExits, std::move(aExits));
}

// Code translated before a place became an exit, or stopped being one, must go.
void CSimTarget::ApplyExits(uc_struct* pEngine, std::vector<U64>& aCurrent, std::vector<U64> aExits)
{
    if (aExits.empty()) aExits.push_back(NO_EXIT);
    std::sort(aExits.begin(), aExits.end());
    if (aExits == aCurrent) return;
    std::vector<U64> aChanged;
    std::set_symmetric_difference(aExits.begin(), aExits.end(), aCurrent.begin(), aCurrent.end(),
                                  std::back_inserter(aChanged));
    for (U64 addr : aChanged)
        if (addr != NO_EXIT) uc_ctl_remove_cache(pEngine, addr, addr + 2);
    aCurrent = std::move(aExits);
    uc_ctl_set_exits(pEngine, aCurrent.data(), aCurrent.size());
}

bool CSimTarget::IsWaitInstruction(U32 pc)
{
    U16 h[2] = {0, 0};
    if (pc >= 2 && ReadGuest(pc - 2, &h[1], 2) && (h[1] == 0xBF30 || h[1] == 0xBF20)) return true;
    // WFI.W / WFE.W
    return pc >= 4 && ReadGuest(pc - 4, h, 4) && h[0] == 0xF3AF && (h[1] == 0x8003 || h[1] == 0x8002);
}

// ---- Registers ----------------------------------------------------------------------------

int CSimTarget::ReadReg(U32 index, U32* pValue)
{
    if (!m_pUc) return CStaticTarget::ReadReg(index, pValue);
    if (!pValue || index >= TARVO_CM_NUM_REGS || m_running.load()) return -1;
    if (g_aTarvoCmRegs[index].kind == ETarvoRegKind::Fpu && !m_hasFpu) return -1;
    int r = -1;
    RunOnCore([&] {
        U32 mask = TarvoPsrViewMask(index);
        int ucReg = mask ? UC_ARM_REG_XPSR : UcRegOf(index);
        U32 v = 0;
        if (ucReg < 0 || uc_reg_read(m_pCore, ucReg, &v) != UC_ERR_OK) return;
        if (mask) v &= mask;
        *pValue = v;
        r = 0;
    });
    return r;
}

int CSimTarget::WriteReg(U32 index, U32 value)
{
    if (!m_pUc) return CStaticTarget::WriteReg(index, value);
    if (index >= TARVO_CM_NUM_REGS || m_running.load()) return -1;
    if (g_aTarvoCmRegs[index].kind == ETarvoRegKind::Fpu && !m_hasFpu) return -1;
    int r = -1;
    RunOnCore([&] {
        U32 mask = TarvoPsrViewMask(index);
        int ucReg = mask ? UC_ARM_REG_XPSR : UcRegOf(index);
        U32 v = value;
        if (mask) v = (Reg(UC_ARM_REG_XPSR) & ~mask) | (value & mask);
        if (index == TARVO_CM_REG_PC) v |= 1; // the core stays in Thumb state
        if (index == TARVO_CM_REG_SP || index == TARVO_CM_REG_MSP || index == TARVO_CM_REG_PSP) v &= ~3u;
        if (ucReg < 0 || uc_reg_write(m_pCore, ucReg, &v) != UC_ERR_OK) return;
        if (ucReg == UC_ARM_REG_XPSR) m_model.SetCurrentException(Reg(UC_ARM_REG_XPSR));
        if (index == TARVO_CM_REG_PC) m_lockedUp = false; // moved out of the lockup
        r = 0;
    });
    return r;
}

// ---- Memory -------------------------------------------------------------------------------

// Debugger access to the private peripheral bus, in the given width where aligned.
U32 CSimTarget::AccessPpb(U32 addr, U32 numBytes, U8* pData, const U8* pWrite, U32 width)
{
    U32 done = 0;
    while (done < numBytes && InPpb(addr + done)) {
        U32 a = addr + done;
        U32 size = width == TARVO_AW_AUTO ? 4 : width;
        while (size > 1 && ((a & (size - 1)) || numBytes - done < size || !InPpb(a + size - 1)))
            size /= 2;
        U32 offset = a - CSystemModel::PPB_BASE;
        if (pWrite) {
            m_model.Write(offset, size, U32(ByteOrderLoad(pWrite + done, size, false)));
        } else {
            ByteOrderStore(pData + done, m_model.Read(offset, size, true), size, false);
        }
        done += size;
    }
    return done;
}

U32 CSimTarget::ReadMemory(U32 addr, U32 numBytes, U8* pData, U32 width)
{
    if (!m_pUc) return CStaticTarget::ReadMemory(addr, numBytes, pData, width);
    U32 done = 0;
    RunOnCore([&] { done = ReadOnCore(addr, numBytes, pData, width); });
    return done;
}

U32 CSimTarget::ReadOnCore(U32 addr, U32 numBytes, U8* pData, U32 width)
{
    U32 done = 0;
    while (done < numBytes) {
        U32 a = addr + done;
        U32 n = 0;
        if (InPpb(a)) {
            n = AccessPpb(a, numBytes - done, pData + done, nullptr, width);
        } else if (U32 left = PeripheralSpanLeft(a)) {
            n = std::min(left, numBytes - done); // as the core reads it
            memset(pData + done, 0, n);
        } else {
            n = Memory().Read(a, numBytes - done, pData + done);
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

U32 CSimTarget::WriteMemory(U32 addr, U32 numBytes, const U8* pData, U32 width)
{
    if (!m_pUc) return CStaticTarget::WriteMemory(addr, numBytes, pData, width);
    U32 done = 0;
    bool allowFlash = m_inDownload;
    RunOnCore([&] {
        while (done < numBytes) {
            U32 a = addr + done;
            U32 n = 0;
            if (InPpb(a)) {
                n = AccessPpb(a, numBytes - done, nullptr, pData + done, width);
            } else if (U32 left = PeripheralSpanLeft(a)) {
                n = std::min(left, numBytes - done); // ignored, as the core's stores are
            } else {
                n = Memory().Write(a, numBytes - done, pData + done, allowFlash);
                // Code translated from the old bytes must go; a new program may lock up anew.
                if (n) {
                    uc_ctl_remove_cache(m_pUc, a, U64(a) + n);
                    uc_ctl_remove_cache(m_pStepUc, a, U64(a) + n);
                    // The same bytes where an alias shows them.
                    for (const auto& [start, size] : Memory().AliasSpans(a, n)) {
                        uc_ctl_remove_cache(m_pUc, start, U64(start) + size);
                        uc_ctl_remove_cache(m_pStepUc, start, U64(start) + size);
                    }
                    std::fill(m_aBlockCache.begin(), m_aBlockCache.end(), BLOCK_INFO());
                    ForgetTraceCode();
                }
                m_lockupLogged = false;
            }
            if (n == 0) break;
            done += n;
        }
        // A reset requested through AIRCR happens at once; a running core runs on from it.
        if (m_model.TakeResetRequest()) ResetCore();
    });
    return done;
}

U64 CSimTarget::EmulatedCycles()
{
    U64 cycles = 0;
    RunOnCore([&] { cycles = m_model.Cycles(); });
    return cycles;
}

U32 CSimTarget::ItmPeek(U32 port, U8* pData, U32 size)
{
    U32 n = 0;
    RunOnCore([&] { n = m_model.ItmPeek(port, pData, size); });
    return n;
}

void CSimTarget::ItmConsume(U32 port, U32 numBytes)
{
    RunOnCore([&] { m_model.ItmConsume(port, numBytes); });
}

// ---- Breakpoints --------------------------------------------------------------------------

bool CSimTarget::IsBreakpoint(U32 addr) const
{
    for (const BP_MAP& map : m_aBpMap) {
        U32 offset = addr - map.start;
        if (offset < map.size) return (map.aBits[offset >> 7] >> ((offset >> 1) & 63)) & 1;
    }
    return false;
}

void CSimTarget::SetBreakpointBit(U32 addr, bool on)
{
    for (BP_MAP& map : m_aBpMap) {
        U32 offset = addr - map.start;
        if (offset >= map.size) continue;
        U64 bit = 1ull << ((offset >> 1) & 63);
        if (on)
            map.aBits[offset >> 7] |= bit;
        else
            map.aBits[offset >> 7] &= ~bit;
    }
}

int CSimTarget::PlaceBreakpoint(U32 addr, U32 implFlags, bool softAllowed, U32* pPlaced)
{
    int r = CStaticTarget::PlaceBreakpoint(addr, implFlags, softAllowed, pPlaced);
    if (r < 0 || !m_pUc) return r;
    bool done = RunOnCore([&] {
        U32 a = addr & ~1u;
        if (m_bpCount[a]++ == 0) SetBreakpointBit(a, true);
        m_exitsAreBreakpoints = false;
    });
    if (!done) CStaticTarget::RemoveBreakpoint(addr, pPlaced ? *pPlaced : 0);
    return done ? 0 : -1;
}

int CSimTarget::RemoveBreakpoint(U32 addr, U32 placed)
{
    CStaticTarget::RemoveBreakpoint(addr, placed);
    if (!m_pUc) return 0;
    bool done = RunOnCore([&] {
        U32 a = addr & ~1u;
        auto it = m_bpCount.find(a);
        if (it == m_bpCount.end()) return;
        if (--it->second == 0) {
            SetBreakpointBit(a, false);
            m_bpCount.erase(it);
            m_exitsAreBreakpoints = false;
        }
    });
    return done ? 0 : -1;
}

// ---- Data watchpoints ---------------------------------------------------------------------

bool CSimTarget::WatchMatches(U64 addr, int size, bool write, U32 value) const
{
    U32 sizeCode = size == 2 ? TARVO_DE_ACCESS_SIZE_HALF : size >= 4 ? TARVO_DE_ACCESS_SIZE_WORD : 0;
    U32 actual = (write ? TARVO_DE_ACCESS_WRITE : 0) | sizeCode;
    for (const TARVO_DATA_EVENT& w : m_aWatch) {
        U64 base = w.u32Addr & ~w.u32AddrMask;
        U64 end = base + U64(w.u32AddrMask) + 1;
        if (addr >= end || addr + U64(size) <= base) continue;
        if ((actual ^ w.u8Access) & ~U32(w.u8AccessMask) & 0x07u) continue;
        if (w.u32DataMask != 0xFFFFFFFFu) {
            U32 v = size >= 4 ? value : value & ((1u << (8 * size)) - 1);
            if ((v ^ w.u32Data) & ~w.u32DataMask) continue;
        }
        return true;
    }
    return false;
}

// Memory hooks and the per-instruction callback slow every access down, so they exist only
// while a watchpoint does.
void CSimTarget::UpdateWatchHooks()
{
    bool want = !m_aWatch.empty();
    bool have = m_hookWatchWrite != 0;
    if (want == have) return;
    if (want) {
        uc_hook_add(m_pUc, &m_hookWatchWrite, UC_HOOK_MEM_WRITE,
                    reinterpret_cast<void*>(&SIM_HOOKS::DataAccess), this, 1, 0);
        uc_hook_add(m_pUc, &m_hookWatchRead, UC_HOOK_MEM_READ_AFTER,
                    reinterpret_cast<void*>(&SIM_HOOKS::DataAccess), this, 1, 0);
        uc_hook_add(m_pUc, &m_hookWatchCode, UC_HOOK_CODE, reinterpret_cast<void*>(&SIM_HOOKS::Code), this, 1,
                    0);
    } else {
        uc_hook_del(m_pUc, m_hookWatchWrite);
        uc_hook_del(m_pUc, m_hookWatchRead);
        uc_hook_del(m_pUc, m_hookWatchCode);
        m_hookWatchWrite = m_hookWatchRead = m_hookWatchCode = 0;
    }
    // Code translated and accesses resolved to host memory before must take the hooked path
    // from now on. (Flushing the whole TLB costs seconds; re-protecting the regions does the
    // same for the pages that matter.)
    for (const CMemoryMap::REGION& r : Memory().Regions()) {
        uc_ctl_remove_cache(m_pUc, r.start, U64(r.start) + r.size);
        uc_mem_protect(m_pUc, r.start, r.size, RegionProtection(r));
    }
}

// Hooks over the IT blocks met while statistics are counted; the code translated over them
// goes so the hooks take effect.
void CSimTarget::InstallItHooks()
{
    for (U32 itAddr : m_aItToHook) {
        IT_RANGE& r = m_itRanges[itAddr];
        if (r.hook) continue;
        uc_hook_add(m_pUc, &r.hook, UC_HOOK_CODE, reinterpret_cast<void*>(&SIM_HOOKS::ItPass), this, r.first,
                    r.last);
        uc_ctl_remove_cache(m_pUc, r.first, U64(r.last) + 4);
    }
    m_aItToHook.clear();
}

int CSimTarget::PlaceDataEvent(const TARVO_DATA_EVENT& event)
{
    int r = CStaticTarget::PlaceDataEvent(event);
    if (r < 0 || !m_pUc) return r;
    bool done = RunOnCore([&] {
        m_aWatch.push_back(event);
        UpdateWatchHooks();
    });
    if (!done) CStaticTarget::RemoveDataEvent(event);
    return done ? 0 : -1;
}

int CSimTarget::RemoveDataEvent(const TARVO_DATA_EVENT& event)
{
    CStaticTarget::RemoveDataEvent(event);
    if (!m_pUc) return 0;
    bool done = RunOnCore([&] {
        auto it = std::find_if(m_aWatch.begin(), m_aWatch.end(),
                               [&](const TARVO_DATA_EVENT& w) { return memcmp(&w, &event, sizeof(w)) == 0; });
        if (it != m_aWatch.end()) m_aWatch.erase(it);
        UpdateWatchHooks();
    });
    return done ? 0 : -1;
}
