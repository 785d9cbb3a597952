// The simulated target's data channels: the instruction trace and its statistics, SWO from
// the ITM FIFO and high-speed sampling, plus the command set that tunes them.
#include "probe/sim/SimTarget.h"

#include "app/ByteOrder.h"
#include "app/UTIL.h"
#include "probe/ProbeText.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

constexpr size_t TRACE_CACHE_SIZE = 4096;

bool IsItInstruction(U16 hw)
{
    return (hw & 0xFF00u) == 0xBF00u && (hw & 0xFu) != 0;
}

// Instructions an IT instruction makes conditional: its mask's lowest set bit ends the block.
U32 ItBlockLength(U16 hw)
{
    U32 mask = hw & 0xFu;
    return (mask & 1) ? 4 : (mask & 2) ? 3 : (mask & 4) ? 2 : 1;
}

} // namespace

// ---- Capabilities -------------------------------------------------------------------------

int CSimTarget::HasCapability(int capability)
{
    if (capability == TARVO_CAP_SWO) return 1;
    return CStaticTarget::HasCapability(capability);
}

U32 CSimTarget::RawTraceCapabilities()
{
    return TARVO_RAWTRACE_CAP_STREAMING;
}

// ---- Instruction trace (caller side) ------------------------------------------------------

int CSimTarget::StraceConfig(const char* sConfig)
{
    std::string text = ProbeText::Trim(sConfig ? sConfig : "");
    size_t eq = text.find('=');
    U32 width = 0;
    // The port width only matters to trace hardware: any sensible one is taken.
    if (eq != std::string::npos &&
        strcasecmp(ProbeText::Trim(text.substr(0, eq)).c_str(), "PortWidth") == 0 &&
        ProbeText::ParseU32(ProbeText::Trim(text.substr(eq + 1)), &width) &&
        (width == 1 || width == 2 || width == 4))
        return 0;
    Log(ETarvoLogKind::Error, UTIL_sprintf("STRACE_Config: unknown setting \"%s\"", text.c_str()));
    return -1;
}

int CSimTarget::StraceStart()
{
    if (!m_pUc) return -1;
    bool done = RunOnCore([&] {
        if (m_aTrace.size() != m_traceSize) {
            m_aTrace.clear();
            m_aTrace.shrink_to_fit();
            m_aTrace.resize(m_traceSize);
        }
        m_traceHead = m_traceFloor = 0;
        m_traceWrite = 0;
        m_traceRestart = true;
        m_gapDelivered = false;
        RemoveItHooks();
        m_aTraceCache.assign(TRACE_CACHE_SIZE, TRACE_BLOCK());
        m_statPages.clear();
        m_totalFetched = m_totalNotExec = 0;
        m_pRecBlock = nullptr;
        m_pPendingBranch = nullptr;
        m_statsOn = m_statsWanted;
        m_recording = true;
        m_traceStarted = true;
    });
    return done ? 0 : -1;
}

// The record stays readable; the per-instruction hooks go.
int CSimTarget::StraceStop()
{
    if (!m_pUc) return -1;
    bool done = RunOnCore([&] {
        m_recording = false;
        m_pPendingBranch = nullptr;
        RemoveItHooks();
    });
    return done ? 0 : -1;
}

// Newest first; each read goes on further back until the core runs again. Where older PCs
// were overwritten, a marker ends the record.
int CSimTarget::StraceRead(U32* paPC, U32 maxItems)
{
    if (!m_pUc || !m_traceStarted || m_running.load()) return -1;
    U32 n = 0;
    RunOnCore([&] {
        if (m_traceRestart) {
            m_traceCursor = m_traceHead;
            m_gapDelivered = false;
            m_traceRestart = false;
        }
        size_t size = m_aTrace.size();
        while (n < maxItems && m_traceCursor > m_traceFloor) {
            m_traceCursor--;
            paPC[n++] = m_aTrace[size_t(m_traceCursor % size)];
        }
        if (n < maxItems && m_traceCursor == m_traceFloor && m_traceFloor > 0 && !m_gapDelivered) {
            paPC[n++] = TRACE_MARKER_OVERFLOW;
            m_gapDelivered = true;
        }
    });
    return int(n);
}

// [n fetched counts, their total, n not-executed counts, their total] for the halfwords from
// start on, n = numEntries / 2 - 1; totals over all addresses since the start.
int CSimTarget::StraceGetInstStats(U64* paWork, U32 start, U32 numEntries, U32 kindA, U32 kindB)
{
    if (!m_pUc || !m_traceStarted || !m_statsOn || kindA != TARVO_STRACE_STAT_EXEC ||
        kindB != TARVO_STRACE_STAT_NOT_EXEC || numEntries < 2)
        return -1;
    U32 n = numEntries / 2 - 1;
    start &= ~1u;
    bool done = RunOnCore([&] {
        const STAT_PAGE* pPage = nullptr;
        U32 pageKey = 0xFFFFFFFFu;
        for (U32 i = 0; i < n; i++) {
            U32 addr = start + 2 * i;
            if (addr / STAT_PAGE_HALFWORDS * 2 != pageKey) {
                pageKey = addr / STAT_PAGE_HALFWORDS * 2;
                auto it = m_statPages.find(pageKey);
                pPage = it == m_statPages.end() ? nullptr : it->second.get();
            }
            U32 slot = (addr % STAT_PAGE_HALFWORDS * 2) / 2;
            paWork[i] = pPage ? pPage->aFetched[slot] : 0;
            paWork[n + 1 + i] = pPage ? pPage->aNotExec[slot] : 0;
        }
        paWork[n] = m_totalFetched;
        paWork[2 * n + 1] = m_totalNotExec;
    });
    return done ? int(2 * n + 2) : -1;
}

// ---- Instruction trace (worker) -----------------------------------------------------------

void CSimTarget::AppendTrace(const U32* paPc, size_t count)
{
    size_t size = m_aTrace.size();
    if (size == 0) return;
    const U32* p = paPc;
    size_t left = count;
    if (left > size) { // only the newest fit
        p += left - size;
        m_traceWrite = (m_traceWrite + (left - size)) % size;
        left = size;
    }
    while (left > 0) {
        size_t chunk = std::min(left, size - m_traceWrite);
        memcpy(&m_aTrace[m_traceWrite], p, chunk * sizeof(U32));
        p += chunk;
        left -= chunk;
        m_traceWrite += chunk;
        if (m_traceWrite == size) m_traceWrite = 0;
    }
    m_traceHead += count;
    if (m_traceHead - m_traceFloor > size) m_traceFloor = m_traceHead - size;
}

U64* CSimTarget::StatCounter(U32 addr, bool notExec)
{
    std::unique_ptr<STAT_PAGE>& pPage = m_statPages[addr / STAT_PAGE_HALFWORDS * 2];
    if (!pPage) pPage = std::make_unique<STAT_PAGE>();
    U32 slot = (addr % STAT_PAGE_HALFWORDS * 2) / 2;
    return notExec ? &pPage->aNotExec[slot] : &pPage->aFetched[slot];
}

// A conditional branch (B<c>, 16 or 32 bits) and where it goes when taken.
bool CSimTarget::IsCondBranch(U32 pc, U32* pTarget)
{
    U16 hw[2] = {0, 0};
    ReadGuest(pc, hw, 2);
    if ((hw[0] & 0xF000u) == 0xD000u && ((hw[0] >> 8) & 0xF) < 0xE) {
        *pTarget = pc + 4 + U32(I32(I8(hw[0] & 0xFF)) * 2);
        return true;
    }
    if ((hw[0] & 0xF800u) != 0xF000u || ((hw[0] >> 6) & 0xF) >= 0xE || !ReadGuest(pc + 2, &hw[1], 2) ||
        (hw[1] & 0xD000u) != 0x8000u)
        return false;
    U32 imm = ((hw[0] & 0x400u) << 10) | ((hw[1] & 0x800u) << 8) | ((hw[1] & 0x2000u) << 5) |
              ((hw[0] & 0x3Fu) << 12) | ((hw[1] & 0x7FFu) << 1);
    *pTarget = pc + 4 + U32((I32(imm << 11)) >> 11);
    return true;
}

// The IT block at itAddr becomes known: its conditional instructions get a hook that tells
// which of them pass.
void CSimTarget::NoteItBlock(U32 itAddr)
{
    if (m_itRanges.count(itAddr)) return;
    U16 hw = 0;
    ReadGuest(itAddr, &hw, 2);
    U32 pc = itAddr + 2, last = pc;
    for (U32 i = 0; i < ItBlockLength(hw); i++) {
        m_itSlots.insert(pc);
        last = pc;
        pc += InstructionSize(pc);
    }
    m_itRanges[itAddr] = IT_RANGE{itAddr + 2, last, 0};
    m_aItToHook.push_back(itAddr);
}

void CSimTarget::RemoveItHooks()
{
    for (auto& entry : m_itRanges) {
        IT_RANGE& r = entry.second;
        if (!r.hook) continue;
        uc_hook_del(m_pUc, r.hook);
        uc_ctl_remove_cache(m_pUc, r.first, U64(r.last) + 4);
    }
    m_itRanges.clear();
    m_itSlots.clear();
    m_aItToHook.clear();
    std::fill(m_aTraceCache.begin(), m_aTraceCache.end(), TRACE_BLOCK());
    m_pRecBlock = nullptr;
}

// The program's code changed: what was decoded from it goes.
void CSimTarget::ForgetTraceCode()
{
    if (m_recording || !m_itRanges.empty()) RemoveItHooks();
}

// The block's instructions and counters, decoded once; nullptr when an IT block in it needs
// its hook first.
const CSimTarget::TRACE_BLOCK* CSimTarget::TraceBlock(U32 addr, U32 size)
{
    TRACE_BLOCK& b = m_aTraceCache[(addr >> 1) & (TRACE_CACHE_SIZE - 1)];
    if (b.addr == addr && b.size == size) return &b;
    TRACE_BLOCK block;
    block.addr = addr;
    block.size = size;
    for (U32 pc = addr; pc < addr + size; pc += InstructionSize(pc)) {
        block.aPc.push_back(pc);
        U16 hw = 0;
        if (m_statsOn && ReadGuest(pc, &hw, 2) && IsItInstruction(hw)) NoteItBlock(pc);
    }
    if (m_statsOn) {
        if (!m_aItToHook.empty()) return nullptr;
        for (U32 pc : block.aPc) {
            block.aFetched.push_back(StatCounter(pc, false));
            bool inIt = m_itSlots.count(pc) != 0;
            block.aNotExec.push_back(inIt ? StatCounter(pc, true) : nullptr);
            block.numInIt += inIt ? 1 : 0;
        }
        U32 target = 0;
        if (!block.aPc.empty() && IsCondBranch(block.aPc.back(), &target)) {
            block.pBranchNotExec = StatCounter(block.aPc.back(), true);
            block.fallThrough = block.aPc.back() + InstructionSize(block.aPc.back());
            block.branchTarget = target;
        }
    }
    b = std::move(block);
    return &b;
}

// The block is about to run: all of it is recorded, and taken back where it stops early.
// Its IT-block instructions count as not executed until their hook says they passed.
void CSimTarget::RecordBlock(const TRACE_BLOCK& block)
{
    m_pRecBlock = &block;
    m_recMark = m_traceHead;
    m_lastItPass = 0;
    AppendTrace(block.aPc.data(), block.aPc.size());
    if (!m_statsOn) return;
    for (U64* p : block.aFetched)
        ++*p;
    m_totalFetched += block.aFetched.size();
    if (block.numInIt) {
        for (U64* p : block.aNotExec)
            if (p) ++*p;
        m_totalNotExec += block.numInIt;
    }
    if (block.pBranchNotExec) {
        m_pPendingBranch = block.pBranchNotExec;
        m_pendingFallThrough = block.fallThrough;
        m_pendingTarget = block.branchTarget;
    }
}

// Only the first numRun instructions of the block recorded last ran.
void CSimTarget::UndoRecord(U32 numRun)
{
    const TRACE_BLOCK& b = *m_pRecBlock;
    m_pRecBlock = nullptr;
    if (numRun >= b.aPc.size()) return;
    m_traceHead = m_recMark + numRun;
    m_traceFloor = std::min(m_traceFloor, m_traceHead);
    if (!m_aTrace.empty()) m_traceWrite = size_t(m_traceHead % m_aTrace.size());
    if (!m_statsOn || b.aFetched.empty()) return;
    for (size_t i = numRun; i < b.aPc.size(); i++) {
        --*b.aFetched[i];
        --m_totalFetched;
        // The instruction the slice stopped at may have passed its hook already.
        if (b.aNotExec[i] && !(i == numRun && b.aPc[i] == m_lastItPass) && *b.aNotExec[i] > 0) {
            --*b.aNotExec[i];
            --m_totalNotExec;
        }
    }
    if (b.pBranchNotExec) m_pPendingBranch = nullptr; // the branch, last of the block, did not run
}

// The conditional branch that ran last fell through when the core goes on after it.
void CSimTarget::ResolveBranch(U32 nextPc)
{
    if (nextPc == m_pendingFallThrough && m_pendingTarget != m_pendingFallThrough) {
        ++*m_pPendingBranch;
        ++m_totalNotExec;
    }
    m_pPendingBranch = nullptr;
}

// One stepped instruction, its IT condition read before it ran.
void CSimTarget::RecordStep(U32 pc, bool conditionPassed)
{
    AppendTrace(&pc, 1);
    if (!m_statsOn) return;
    U16 hw = 0;
    if (ReadGuest(pc, &hw, 2) && IsItInstruction(hw)) NoteItBlock(pc);
    ++*StatCounter(pc, false);
    ++m_totalFetched;
    U32 target = 0;
    bool fellThrough = IsCondBranch(pc, &target) && (Reg(UC_ARM_REG_PC) & ~1u) == pc + InstructionSize(pc) &&
                       target != pc + InstructionSize(pc);
    if (!conditionPassed || fellThrough) {
        ++*StatCounter(pc, true);
        ++m_totalNotExec;
    }
}

// ---- SWO ----------------------------------------------------------------------------------

int CSimTarget::SwoEnable(U32 cpuHz, U32 swoHz, U32 mode, U32 portMask)
{
    if (!m_pUc) return -1;
    return RunOnCore([&] { m_model.DebuggerEnableItm(portMask); }) ? 0 : -1;
}

int CSimTarget::SwoDisable(U32 portMask)
{
    if (!m_pUc) return -1;
    return RunOnCore([&] { m_model.DebuggerDisableItm(portMask); }) ? 0 : -1;
}

// Discards everything, or n bytes of the port read last.
int CSimTarget::SwoControl(U32 command, void* pArg)
{
    if (!m_pUc || command != TARVO_SWO_CMD_DISCARD) return -1;
    bool done = RunOnCore([&] {
        if (!pArg) {
            for (U32 port = 0; port < CSystemModel::NUM_ITM_PORTS; port++)
                m_model.ItmConsume(port, CSystemModel::ITM_FIFO_SIZE);
        } else {
            m_model.ItmConsume(U32(m_swoPort), *static_cast<const U32*>(pArg));
        }
    });
    return done ? 0 : -1;
}

// Reads without consuming: a discard of the bytes read releases them.
int CSimTarget::SwoRead(int port, U8* pData, U32 size)
{
    if (!m_pUc || port < 0 || U32(port) >= CSystemModel::NUM_ITM_PORTS) return -1;
    U32 n = 0;
    RunOnCore([&] {
        m_swoPort = port;
        n = size ? m_model.ItmPeek(U32(port), pData, size) : 0;
    });
    return int(n);
}

// The core clock divided by 1, 2, 3 ..., highest first, none above the maximum (0: any).
int CSimTarget::SwoSpeeds(U32 cpuHz, U32 maxSwoHz, U32* paSpeed, U32 numSpeeds)
{
    if (cpuHz == 0) return -1;
    U32 divider = maxSwoHz && maxSwoHz < cpuHz ? (cpuHz + maxSwoHz - 1) / maxSwoHz : 1;
    U32 n = 0;
    for (; n < numSpeeds && cpuHz / divider > 0; divider++)
        paSpeed[n++] = cpuHz / divider;
    return int(n);
}

// ---- High-speed sampling ------------------------------------------------------------------

int CSimTarget::HssStart(const TARVO_HSS_BLOCK* paBlock, int numBlocks, int periodUs)
{
    if (!m_pUc) return TARVO_HSS_ERR_UNSPECIFIED;
    if (numBlocks > int(TARVO_HSS_MAX_BLOCKS)) return TARVO_HSS_ERR_TOO_MANY_BLOCKS;
    U64 recordSize = 4;
    for (int i = 0; i < numBlocks; i++) {
        const TARVO_HSS_BLOCK& b = paBlock[i];
        const CMemoryMap::REGION* r = Memory().Find(b.u32Addr);
        if (b.u32Size == 0 || !r || U64(b.u32Addr) + b.u32Size > U64(r->start) + r->size) {
            Log(ETarvoLogKind::Error,
                UTIL_sprintf("HSS_Start: block %d (0x%08X, %u bytes) is not in readable memory", i, b.u32Addr,
                             b.u32Size));
            return TARVO_HSS_ERR_UNSPECIFIED;
        }
        recordSize += b.u32Size;
    }
    if (recordSize > HSS_MAX_RECORD) {
        Log(ETarvoLogKind::Error, UTIL_sprintf("HSS_Start: a sample of %llu bytes is larger than %u bytes",
                                               (unsigned long long)recordSize, HSS_MAX_RECORD));
        return TARVO_HSS_ERR_PROBE_MEMORY;
    }
    U32 clockHz = CoreClockHz();
    if (clockHz == 0) {
        Log(ETarvoLogKind::Error, "HSS_Start: the core clock is not known");
        return TARVO_HSS_ERR_UNSPECIFIED;
    }
    bool done = RunOnCore([&] {
        m_aHssBlock.assign(paBlock, paBlock + numBlocks);
        m_hssRecordSize = U32(recordSize);
        m_hssPeriodUs = std::max<U32>(U32(std::max(periodUs, 0)), HSS_MIN_PERIOD_US);
        m_hssClockHz = clockHz;
        m_hssStartCycle = m_model.Cycles();
        m_hssIndex = 0;
        m_hssLastCycle = HSS_NO_RECORD;
        m_hssNextCycle = SampleDueCycle(1);
        m_hssData.clear();
        m_hssDropLogged = false;
        m_hssActive = true;
        m_hssStarted = true;
    });
    return done ? 0 : TARVO_HSS_ERR_UNSPECIFIED;
}

int CSimTarget::HssStop()
{
    if (!m_pUc) return -1;
    return RunOnCore([&] { m_hssActive = false; }) ? 0 : -1;
}

// Whole records only, oldest first.
int CSimTarget::HssRead(void* pData, U32 size)
{
    if (!m_pUc || !m_hssStarted) return -1;
    size_t n = 0;
    RunOnCore([&] {
        n = std::min<size_t>(size / m_hssRecordSize, m_hssData.size() / m_hssRecordSize) * m_hssRecordSize;
        std::copy(m_hssData.begin(), m_hssData.begin() + n, static_cast<U8*>(pData));
        m_hssData.erase(m_hssData.begin(), m_hssData.begin() + n);
    });
    FlushLog();
    return int(n);
}

U64 CSimTarget::SampleDueCycle(U64 index) const
{
    unsigned __int128 cycles = (unsigned __int128)index * m_hssPeriodUs * m_hssClockHz / 1000000u;
    return m_hssStartCycle + U64(cycles);
}

U64 CSimTarget::CyclesToNextSample() const
{
    U64 now = m_model.Cycles() + (m_executed - m_accounted);
    return m_hssNextCycle > now ? m_hssNextCycle - now : 1;
}

// Every sample due by now, each stamped with its own time: [U32 microseconds][the blocks].
void CSimTarget::TakeSamples()
{
    U64 now = m_model.Cycles();
    while (m_hssNextCycle <= now) {
        m_hssIndex++;
        m_hssLastCycle = now;
        AppendSample(m_hssStampBase + U32(m_hssIndex * m_hssPeriodUs));
        m_hssNextCycle = SampleDueCycle(m_hssIndex + 1);
    }
}

// A run that ends in a halt ends with a sample of that moment, stamped with its own time: the
// values the program left are in the record, not only those of the last period. A halt less than a
// microsecond after the newest record shares its stamp; one with no cycle run since adds none (that
// record is of this moment). The periodic samples go on after it at their times, all later.
void CSimTarget::TakeHaltSample()
{
    if (!m_hssActive) return;
    SyncTime();
    const U64 now = m_model.Cycles();
    if (now == m_hssLastCycle) return;
    const I64 us = I64((unsigned __int128)(now - m_hssStartCycle) * 1000000u / m_hssClockHz);
    m_hssLastCycle = now;
    AppendSample(m_hssStampBase + U32(us));
}

// One record of the blocks as they are now; the oldest goes when the buffer is full.
void CSimTarget::AppendSample(U32 stampUs)
{
    size_t capacity = HSS_BUFFER_SIZE / m_hssRecordSize * m_hssRecordSize;
    m_hssRecord.resize(m_hssRecordSize);
    ByteOrderStore(m_hssRecord.data(), stampUs, 4, false);
    U32 offset = 4;
    for (const TARVO_HSS_BLOCK& b : m_aHssBlock) {
        Memory().Read(b.u32Addr, b.u32Size, m_hssRecord.data() + offset);
        offset += b.u32Size;
    }
    m_hssData.insert(m_hssData.end(), m_hssRecord.begin(), m_hssRecord.end());
    if (m_hssData.size() > capacity) {
        m_hssData.erase(m_hssData.begin(), m_hssData.begin() + m_hssRecordSize);
        if (!m_hssDropLogged)
            QueueLog(ETarvoLogKind::Warning,
                     "HSS: the probe-side buffer is full, the oldest samples are dropped");
        m_hssDropLogged = true;
    }
}

// ---- Command set --------------------------------------------------------------------------

int CSimTarget::ExecCommand(const char* sCommand, char* sError, int errorSize)
{
    std::string line = ProbeText::Trim(sCommand ? sCommand : "");
    size_t end = line.find_first_of(" \t=");
    std::string name = line.substr(0, end);
    std::string args = end == std::string::npos ? std::string() : ProbeText::Trim(line.substr(end));
    if (!args.empty() && args[0] == '=') args = ProbeText::Trim(args.substr(1));
    U32 value = 0;
    bool number = ProbeText::ParseU32(args, &value);
    const char* sFailure = nullptr;
    if (strcasecmp(name.c_str(), "SetSTraceBufferSize") == 0) {
        if (number && value > 0 && value <= MAX_TRACE_SIZE)
            sFailure =
                RunOnCore([&] { m_traceSize = value; }) ? nullptr : NO_ANSWER; // taken by the next start
        else
            sFailure = "SetSTraceBufferSize: expected a number of PCs from 1 to 67108864";
    } else if (strcasecmp(name.c_str(), "SetSTraceInstStats") == 0) {
        if (number && value <= 1)
            sFailure = RunOnCore([&] { m_statsWanted = value != 0; }) ? nullptr : NO_ANSWER; // the next start
        else
            sFailure = "SetSTraceInstStats: expected 0 or 1";
    } else if (strcasecmp(name.c_str(), "Test.HssTimestamp") == 0) {
        if (number)
            sFailure = RunOnCore([&] { m_hssStampBase = value; }) ? nullptr : NO_ANSWER; // a start's stamp
        else
            sFailure = "Test.HssTimestamp: expected a time stamp in microseconds";
    } else if (strcasecmp(name.c_str(), "Test.StepTakesInterrupts") == 0) {
        if (number && value <= 1)
            sFailure = RunOnCore([&] { m_stepTakesInterrupts = value != 0; }) ? nullptr : NO_ANSWER;
        else
            sFailure = "Test.StepTakesInterrupts: expected 0 or 1";
    } else if (strcasecmp(name.c_str(), "Test.StoreShortcut") == 0) {
        if (number && value <= 1)
            sFailure = RunOnCore([&] { m_codePages.SetShortcut(value != 0); }) ? nullptr : NO_ANSWER;
        else
            sFailure = "Test.StoreShortcut: expected 0 or 1";
    } else {
        return CStaticTarget::ExecCommand(sCommand, sError, errorSize);
    }
    if (!sFailure) return 0;
    if (sError && errorSize > 0) UTIL_strncpy(sError, sFailure, U32(errorSize));
    return -1;
}
