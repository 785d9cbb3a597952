// The execution state re-read after every halt (register cache, CPU and execution mode, function
// and line at the PC) and the mapping of logical register numbers onto probe register indices.
#include "device/Device.h"

#include "device/DeviceEvents.h"
#include "elf/ELF.h"
#include "elf/ElfWrap.h"
#include "probe/TarvoRegs.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

// Keeps a cached picture of the halted core and translates logical register numbers into probe
// indices. SetTargetExecState runs a refresh in a fixed order: CPSR, the two modes derived from
// it, the remaining registers, whose indices depend on the CPU mode, and last the source position
// at the PC. That picture lives in the device object, while the index map is shared by the process
// behind one mutex. Questions about the loaded program go through a replaceable table of function
// pointers that may be null. The Schedule methods pack the same work into jobs, and
// InitTargetSPandPC starts SP and PC from the program image.
extern const CDevice::PROGRAM_QUERIES g_elfWrapProgramQueries;

namespace {

// Differs from -1, which is itself a cacheable answer: no such register in this mode.
constexpr int kNotComputed = -2;
constexpr int kNumProbeIndices = CDevice::kMaxLogicalReg + 1;

// Process-wide: filled from either thread, so every access is under the mutex. The cache belongs to
// one device selection (index and family, both, so a family change that the index has not caught up
// with yet never leaves a stale entry).
struct RegMapCache
{
    std::mutex mutex;
    // These start values make the first FollowDevice call for a real selection see a change and
    // fill both tables with kNotComputed.
    int deviceIndex = INT_MIN;
    int family = -1;
    // Rows are CPU modes. Forward is indexed by logical register and holds probe indices; reverse
    // is indexed by probe index and holds logical registers.
    int forward[CDevice::kNumCpuModes][kNumProbeIndices];
    int reverse[CDevice::kNumCpuModes][kNumProbeIndices];

    // The caller must hold the mutex and call this before touching an entry, as a changed
    // selection wipes both tables.
    void FollowDevice(int index, int fam)
    {
        if (index == deviceIndex && fam == family) return;
        deviceIndex = index;
        family = fam;
        for (auto& row : forward) {
            std::fill(std::begin(row), std::end(row), kNotComputed);
        }
        for (auto& row : reverse) {
            std::fill(std::begin(row), std::end(row), kNotComputed);
        }
    }
};

RegMapCache& MapCache()
{
    static RegMapCache cache;
    return cache;
}

// Each user loads the pointer once and works on that copy, so a swap between the null check and
// the call does no harm.
std::atomic<const CDevice::PROGRAM_QUERIES*> g_programQueries{&g_elfWrapProgramQueries};

I64 ProgramEntry()
{
    const CDevice::PROGRAM_QUERIES* q = g_programQueries.load();
    return q && q->getEntryAddr ? q->getEntryAddr() : -1;
}

I64 ProgramLowestLoadAddr()
{
    const CDevice::PROGRAM_QUERIES* q = g_programQueries.load();
    return q && q->getLowestLoadAddr ? q->getLowestLoadAddr() : -1;
}

// Addresses travel as 64 bits so that -1 (unknown) stays distinct from 0xFFFFFFFF, which counts as
// valid here.
bool IsValidAddr(I64 addr)
{
    return addr >= 0 && addr <= I64(0xFFFFFFFF);
}

// A PC is kept even (Thumb addresses carry bit 0) unless it is unknown or all ones.
I64 EvenPC(I64 value)
{
    // 0x08000101 becomes 0x08000100. Masking -1 would give -2, which no longer reads as unknown.
    return value > 0 && value != I64(0xFFFFFFFF) ? (value & ~I64(1)) : value;
}

} // namespace

void CDevice::SetProgramQueries(const PROGRAM_QUERIES* queries)
{
    g_programQueries.store(queries);
}

// ---- Register index mapping ---------------------------------------------------------------------

int CDevice::ComputeRegIndex(int family, I64 reg, int mode)
{
    if (reg < 0) return -1;
    // Numbers past the logical range count as probe indices already and pass through unchanged for
    // every family.
    if (reg > kMaxLogicalReg) return int(reg);
    if (IsCortexMFamily(family)) return int(reg);
    if (!IsArmFamily(family)) return -1;
    if (reg <= 7) return int(reg);
    // FIQ has its own R8 to R12: R8 is index 18 there and 10 in the other modes.
    if (reg <= 12) return int(reg) + (mode == MODE_FIQ ? 10 : 2);
    // R13 and R14 are banked: R13 is index 15 in USR and SYS, 26 in SVC, 29 in ABT, 35 in UND, 32
    // in IRQ and 23 in FIQ.
    if (reg <= 14) {
        switch (mode) {
        case MODE_USR:
        case MODE_SYS:
            return int(reg) + 2;
        case MODE_SVC:
            return int(reg) + 13;
        case MODE_ABT:
            return int(reg) + 16;
        case MODE_UND:
            return int(reg) + 22;
        case MODE_IRQ:
            return int(reg) + 19;
        case MODE_FIQ:
            return int(reg) + 10;
        default:
            return -1;
        }
    }
    if (reg == 15) return 9;
    if (reg == 16) return 8;
    // Register 17 exists only in the exception modes, so USR and SYS end at -1.
    if (reg == 17) {
        switch (mode) {
        case MODE_SVC:
            return 25;
        case MODE_ABT:
            return 28;
        case MODE_UND:
            return 34;
        case MODE_IRQ:
            return 31;
        case MODE_FIQ:
            return 17;
        default:
            return -1;
        }
    }
    return -1;
}

int CDevice::MapRegIndex(I64 reg, int mode) const
{
    if (reg < 0) return -1;
    if (reg > kMaxLogicalReg) return int(reg);
    if (mode == kCurrentCpuMode) mode = m_cpuMode.load();
    const int family = m_deviceFamily.load();
    // A mode without a row in the tables cannot be cached and is computed on each call.
    if (mode < 0 || mode >= kNumCpuModes) return ComputeRegIndex(family, reg, mode);
    const int deviceIndex = GetConfigParam(DCP_DEVICE_INDEX);
    RegMapCache& cache = MapCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.FollowDevice(deviceIndex, family);
    int& entry = cache.forward[mode][reg];
    if (entry == kNotComputed) entry = ComputeRegIndex(family, reg, mode);
    return entry;
}

// Returns how many indices were written, 0 when the register cannot be mapped. The caller's array
// must have room for every single register that a VFP register spans.
int CDevice::MapLocRegs(U32 reg, U32* indices) const
{
    U32 single = 0;
    U32 count = 0;
    if (ELF_DwarfVfpReg(reg, &single, &count)) {
        if (!IsCortexMFamily(m_deviceFamily.load())) return 0;
        // With single 4 and count 2 this yields TARVO_CM_REG_S0 + 4 and TARVO_CM_REG_S0 + 5.
        for (U32 i = 0; i < count; ++i)
            indices[i] = TARVO_CM_REG_S0 + single + i;
        return int(count);
    }
    const int index = MapRegIndex(reg, kCurrentCpuMode);
    if (index < 0) return 0;
    indices[0] = U32(index);
    return 1;
}

// The inverse of MapRegIndex for the current CPU mode, found by searching the forward mapping up
// to kRegCPSR. The lowest matching register wins, and the search fills forward entries on its way.
int CDevice::MapRegIndexForMode(I64 probeIndex) const
{
    if (probeIndex < 0 || probeIndex > kMaxLogicalReg) return -1;
    const int mode = m_cpuMode.load();
    const int family = m_deviceFamily.load();
    const int deviceIndex = GetConfigParam(DCP_DEVICE_INDEX);
    RegMapCache& cache = MapCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.FollowDevice(deviceIndex, family);
    const bool cacheable = mode >= 0 && mode < kNumCpuModes;
    if (cacheable && cache.reverse[mode][probeIndex] != kNotComputed) return cache.reverse[mode][probeIndex];
    for (int reg = 0; reg <= kRegCPSR; ++reg) {
        int index;
        if (cacheable) {
            int& entry = cache.forward[mode][reg];
            if (entry == kNotComputed) entry = ComputeRegIndex(family, reg, mode);
            index = entry;
        } else {
            index = ComputeRegIndex(family, reg, mode);
        }
        if (index == probeIndex) {
            if (cacheable) cache.reverse[mode][probeIndex] = reg;
            return reg;
        }
    }
    // A miss is not stored, so the next call for this index searches again.
    return -1;
}

// ---- CPU and execution mode ---------------------------------------------------------------------

// On Cortex-M the low bits of xPSR hold the exception number, not a mode: the core stays in one mode.
int CDevice::GetCPUModeFromCPSR(U32 cpsr)
{
    if (!IsConnected()) return MODE_UND;
    if (!IsTargetHalted()) return MODE_UND;
    if (IsCortexM()) return MODE_USR;
    // The mode is the low five bits: 0x600000D3 gives 0x13, which is MODE_SVC. Unlisted values
    // count as user mode.
    const U32 mode = cpsr & 0x1F;
    switch (mode) {
    case MODE_UND:
    case MODE_FIQ:
    case MODE_SVC:
    case MODE_ABT:
    case MODE_SYS:
    case MODE_IRQ:
        return int(mode);
    default:
        return MODE_USR;
    }
}

int CDevice::GetExecModeFromCPSR(U32 cpsr, ARM_EXEC_MODES* out)
{
    if (!out) return -1;
    // Thumb is the answer except for a halted ARM core with bit 0x20 clear: 0x60000030 means
    // Thumb, 0x60000010 means ARM.
    if (!IsConnected() || !IsArmFamily()) {
        *out = EXEC_MODE_THUMB;
    } else if (IsTargetHalted()) {
        *out = (cpsr & 0x20) ? EXEC_MODE_THUMB : EXEC_MODE_ARM;
    } else {
        *out = EXEC_MODE_THUMB;
    }
    return 0;
}

void CDevice::UpdateCPUMode()
{
    const I64 cpsr = m_regCache[kRegCPSR].load();
    const int mode = GetCPUModeFromCPSR(cpsr < 0 ? 0 : U32(cpsr));
    // The event goes out only on a change and ahead of the store, so a listener should take the
    // mode from the event.
    if (mode != m_cpuMode.load()) CDeviceCPUModeChangedCallback(ARM_CPU_MODES(mode));
    m_cpuMode.store(mode);
}

void CDevice::UpdateExecMode()
{
    const I64 cpsr = m_regCache[kRegCPSR].load();
    ARM_EXEC_MODES mode = EXEC_MODE_THUMB;
    GetExecModeFromCPSR(cpsr < 0 ? 0 : U32(cpsr), &mode);
    if (mode != m_execMode.load()) CDeviceExecModeChangedCallback(mode);
    m_execMode.store(mode);
}

// ---- Register cache and execution state -----------------------------------------------------------

void CDevice::SetRegVal(int reg, I64 value)
{
    if (reg < 0 || reg >= kNumRegs) return;
    m_regCache[reg].store(reg == kRegPC ? EvenPC(value) : value);
}

// Takes over the given values or, with none, reads registers 0 to CPSR from the target. That read
// uses the banked indices of m_cpuMode, which must therefore be current.
void CDevice::UpdateRegs(U32 count, const I64* values)
{
    I64 read[kRegCPSR + 1];
    if (count == 0 || !values) {
        U32 indices[kRegCPSR + 1];
        for (int reg = 0; reg <= kRegCPSR; ++reg) {
            indices[reg] = U32(MapRegIndex(reg, kCurrentCpuMode));
            // A register the read leaves untouched stays -1, unknown.
            read[reg] = -1;
        }
        ReadRegs(kRegCPSR + 1, indices, read);
        values = read;
        count = kRegCPSR + 1;
    }
    for (U32 i = 0; i < count && i < U32(kNumRegs); ++i) {
        SetRegVal(int(i), values[i]);
    }
}

// The modes are stored directly, so no mode events are raised. The registers are cleared first
// because SetStepValue stamps its value with the cached PC and SP.
void CDevice::ResetExecState()
{
    for (std::atomic<I64>& reg : m_regCache) {
        reg.store(-1);
    }
    m_cpuMode.store(MODE_UND);
    m_execMode.store(EXEC_MODE_ARM);
    m_pcFunction.store(0);
    m_pcFileIndex.store(-1);
    m_pcLine.store(-1);
    m_inlinedCallPC.store(-1);
    m_servedTrapPC.store(-1);
    SetStepValue(-1);
}

I64 CDevice::GetStepValue() const
{
    std::lock_guard<std::mutex> lock(m_stepValueMutex);
    // The value holds only at the PC and SP it was recorded for; once either has moved, the answer
    // is -1.
    if (m_stepValue.pc != GetCurrentPC() || I64(m_stepValue.sp) != GetRegCache(kRegSP)) return -1;
    return m_stepValue.value;
}

void CDevice::SetStepValue(I64 value)
{
    SetStepValue(value, GetCurrentPC(), U32(GetRegCache(kRegSP)));
}

void CDevice::SetStepValue(I64 value, U32 pc, U32 sp)
{
    std::lock_guard<std::mutex> lock(m_stepValueMutex);
    m_stepValue = STEP_VALUE{value, pc, sp};
}

int CDevice::ResetTargetExecState()
{
    ResetExecState();
    return 0;
}

int CDevice::SetTargetExecState(U32 count, const I64* values)
{
    if (!IsConnected()) {
        LogDebugMsg("SetTargetExecState: not connected");
        return -1;
    }
    if (!values) count = 0;
    // Registers beyond the supplied count therefore end up as 0, not as unknown.
    for (std::atomic<I64>& reg : m_regCache) {
        reg.store(0);
    }
    I64 cpsr = -1;
    // The CPSR is taken from the values only when they reach that far; otherwise it is read from
    // the target.
    if (count > U32(kRegCPSR)) {
        cpsr = values[kRegCPSR];
    } else {
        const int index = MapRegIndex(kRegCPSR, kCurrentCpuMode);
        if (index >= 0) ReadReg(U32(index), &cpsr);
    }
    // Must precede the mode updates, and those must precede UpdateRegs: after a halt in IRQ mode,
    // R13 has to be read at index 32, not at 15.
    m_regCache[kRegCPSR].store(cpsr);
    UpdateCPUMode();
    UpdateExecMode();
    UpdateRegs(count, values);

    const U32 pc = GetCurrentPC();
    const PROGRAM_QUERIES* q = g_programQueries.load();
    I32 fileIndex = 0;
    I32 line = 0;
    if (!q || !q->getLastSrcLocAt || !q->getLastSrcLocAt(pc, &fileIndex, &line)) {
        fileIndex = 0;
        line = 0;
    }
    // When the PC stands at a recorded inlined call, the call site replaces the position found for
    // the address.
    if (m_inlinedCallPC.load() == I64(pc)) {
        fileIndex = m_inlinedCallFile.load();
        line = m_inlinedCallLine.load();
    }
    m_pcFileIndex.store(fileIndex);
    m_pcLine.store(line);
    m_pcFunction.store(q && q->getOutermostFunctionAt ? q->getOutermostFunctionAt(pc) : 0);
    return 0;
}

bool CDevice::GetPCInlinedCallSite(U32 pc, CSrcLoc* loc, U64* instance) const
{
    if (m_inlinedCallPC.load() != I64(pc)) return false;
    *loc = CSrcLoc(U32(m_inlinedCallFile.load()), U32(m_inlinedCallLine.load()), 0);
    if (instance) *instance = m_inlinedCallInstance.load();
    return true;
}

U64 CDevice::GetShownFunction(U32 pc) const
{
    // Held across the parent lookup and its fallback, so both see the same program.
    QMutexLocker lock(&ElfWrapMutex());
    CSrcLoc site;
    U64 instance = 0;
    if (GetPCInlinedCallSite(pc, &site, &instance) && instance != 0) {
        const ELF_SYM_HANDLE parent = ElfWrap::GetSymParentFunc(instance);
        return parent != 0 ? parent : ElfWrap::GetFuncAtAddr(pc, true);
    }
    return ElfWrap::GetFuncAtAddr(pc, false);
}

int CDevice::JobSetTargetExecState(DEVICE_JOB* j)
{
    return SetTargetExecState(JobI64Count(j), j->buffer0 ? JobI64s(j->buffer0) : nullptr);
}

int CDevice::ScheduleResetTargetExecState()
{
    DEVICE_JOB job{};
    job.type = JT_RESET_TARGET_EXEC_STATE;
    return ScheduleJob(&job);
}

int CDevice::ScheduleSetTargetExecState(U32 count, const I64* values)
{
    // Without values there is nothing to take over: the state is re-read from the target.
    if (!values) count = 0;
    // Adding in 64 bits keeps a huge count from wrapping. The limit is 10000000 / 8 = 1250000
    // slots, so at most 1249999 values.
    if (U64(count) + 1 > JOB_MAX_BUFFER_SIZE / sizeof(I64)) return -1;
    DEVICE_JOB job{};
    job.type = JT_SET_TARGET_EXEC_STATE;
    job.arg0 = count;
    // The spare slot gives the job its required buffer even for a count of 0; 17 values ask for 18
    // * 8 = 144 bytes.
    if (SetJobBuffer(&job, 0, (count + 1) * U32(sizeof(I64)), nullptr) == 0 && count > 0) {
        memcpy(job.buffer0, values, size_t(count) * sizeof(I64));
    }
    return ScheduleJob(&job);
}

// ---- SP and PC from the program -----------------------------------------------------------------

int CDevice::InitTargetSPandPC()
{
    const I64 entry = ProgramEntry();
    const I64 low = ProgramLowestLoadAddr();
    I64 newPC = -1;
    if (IsCortexM()) {
        if (IsValidAddr(low)) {
            // The vector table: the initial stack pointer, then the reset vector.
            U32 value = 0;
            if (ReadWord(U32(low), &value) == 0) {
                const int spIndex = MapRegIndex(kRegSP, kCurrentCpuMode);
                // A failed stack pointer write does not stop the PC setup; the cache takes the
                // value only once the target has it.
                if (spIndex >= 0 && WriteReg(U32(spIndex), value) == 0) SetRegVal(kRegSP, value);
            }
            // Without the reset vector there is no start address, so this failure ends the call.
            // For a lowest address of 0x08000000 the vector is read at 0x08000004.
            if (ReadWord(U32(low) + 4, &value) != 0) return -1;
            newPC = value;
        } else if (IsValidAddr(entry)) {
            newPC = entry;
        } else {
            return -1;
        }
    } else if (IsValidAddr(entry)) {
        newPC = entry;
    } else if (IsValidAddr(low)) {
        newPC = low;
    } else {
        return -1;
    }
    const int pcIndex = MapRegIndex(kRegPC, kCurrentCpuMode);
    if (pcIndex < 0 || WriteReg(U32(pcIndex), newPC) != 0) return -1;
    // The target receives the address with its Thumb bit, while SetRegVal caches it even.
    SetRegVal(kRegPC, newPC);
    // The program starts anew from its entry (after a download): an exit before is over.
    m_programEnded.store(false);
    return 0;
}
