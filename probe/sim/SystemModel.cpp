/*
 * Keeps the state behind a Cortex-M core's system registers: SysTick, pending and active
 * exceptions, fault status, the cycle counter and the ITM ports. Register accesses come in through
 * Read and Write, which turn bytes and halfwords into aligned words for ReadWord and WriteWord.
 * Time moves only when Advance is called, and a SysTick wrap there can leave an exception pending.
 * The simulator then asks PendingToTake what may preempt, calls Activate and does the stacking
 * itself. Init must run before the rest, because it picks the core variant that Reset and the
 * register code depend on.
 */
#include "probe/sim/SystemModel.h"

#include <algorithm>
#include <cstring>

namespace {

// Offsets into the private peripheral bus.
constexpr U32 ITM_STIM_END = 0x0080;
constexpr U32 ITM_TER = 0x0E00;
constexpr U32 ITM_TPR = 0x0E40;
constexpr U32 ITM_TCR = 0x0E80;
constexpr U32 TCR_ITMENA = 1u << 0;
constexpr U32 DEMCR_TRCENA = 1u << 24;
constexpr U32 DWT_CTRL = 0x1000;
constexpr U32 DWT_CYCCNT = 0x1004;
constexpr U32 SCS_ICTR = 0xE004;
constexpr U32 SYST_CSR = 0xE010;
constexpr U32 SYST_RVR = 0xE014;
constexpr U32 SYST_CVR = 0xE018;
constexpr U32 SYST_CALIB = 0xE01C;
constexpr U32 NVIC_ISER = 0xE100;
constexpr U32 NVIC_ICER = 0xE180;
constexpr U32 NVIC_ISPR = 0xE200;
constexpr U32 NVIC_ICPR = 0xE280;
constexpr U32 NVIC_IABR = 0xE300;
constexpr U32 NVIC_IPR = 0xE400;
// One priority byte per interrupt; the end is exclusive.
constexpr U32 NVIC_IPR_END = NVIC_IPR + CSystemModel::NUM_IRQS;
constexpr U32 SCB_CPUID = 0xED00;
constexpr U32 SCB_ICSR = 0xED04;
constexpr U32 SCB_VTOR = 0xED08;
constexpr U32 SCB_AIRCR = 0xED0C;
constexpr U32 SCB_SCR = 0xED10;
constexpr U32 SCB_CCR = 0xED14;
constexpr U32 SCB_SHPR1 = 0xED18;
constexpr U32 SCB_SHPR_END = 0xED24;
constexpr U32 SCB_SHCSR = 0xED24;
constexpr U32 SCB_CFSR = 0xED28;
constexpr U32 SCB_HFSR = 0xED2C;
constexpr U32 SCB_MMFAR = 0xED34;
constexpr U32 SCB_BFAR = 0xED38;
constexpr U32 SCB_CPACR = 0xED88;
constexpr U32 SCB_DHCSR = 0xEDF0;
constexpr U32 SCB_DEMCR = 0xEDFC;
constexpr U32 NVIC_STIR = 0xEF00;
constexpr U32 FPU_FPCCR = 0xEF34;
constexpr U32 FPU_FPCAR = 0xEF38;

constexpr U32 CSR_ENABLE = 1u << 0;
constexpr U32 CSR_TICKINT = 1u << 1;
constexpr U32 CSR_CLKSOURCE = 1u << 2;
constexpr U32 CSR_COUNTFLAG = 1u << 16;
constexpr U32 SYST_MAX = 0x00FFFFFFu;

constexpr U32 ICSR_PENDSTCLR = 1u << 25;
constexpr U32 ICSR_PENDSTSET = 1u << 26;
constexpr U32 ICSR_PENDSVCLR = 1u << 27;
constexpr U32 ICSR_PENDSVSET = 1u << 28;
constexpr U32 ICSR_NMIPENDSET = 1u << 31;

constexpr U32 AIRCR_VECTKEY = 0x05FAu;
// The key field reads back as the complement of the key a write needs: 0xFA05 against 0x05FA.
constexpr U32 AIRCR_VECTKEYSTAT = 0xFA050000u;
constexpr U32 AIRCR_VECTCLRACTIVE = 1u << 1;
constexpr U32 AIRCR_SYSRESETREQ = 1u << 2;

// The enables of MemManage, BusFault and UsageFault, bits 16 to 18. They are the part of SHCSR
// that is stored; ReadWord works out the active and pended bits from the exception flags.
constexpr U32 SHCSR_ENABLE_BITS = 0x00070000u;

// Widens a mask of byte lanes to a mask of bits: 0b0110 gives 0x00FFFF00.
U32 LaneBits(U32 byteMask)
{
    U32 bits = 0;
    for (U32 i = 0; i < 4; i++) {
        if (byteMask & (1u << i)) bits |= 0xFFu << (8 * i);
    }
    return bits;
}

// The first flag set in a[from, count), count when none: one fast scan over the flags, which
// are all clear most of the time (looked at around every exception).
U32 NextSet(const bool* a, U32 from, U32 count)
{
    // Loops pass exc + 1, which reaches count after the last exception; without this test a larger
    // from would wrap the length below.
    if (from >= count) return count;
    const void* p = memchr(a + from, true, count - from);
    return p ? U32(static_cast<const bool*>(p) - a) : count;
}

} // namespace

// Selects the variant by the top byte of coreId; an unknown one gets the ARMv7-M defaults.
void CSystemModel::Init(U32 coreId, bool hasFpu)
{
    m_hasFpu = hasFpu;
    switch (coreId >> 24) {
    case 0x01:
    case 0x06: // ARMv6-M: 2 priority bits, 2 watchpoints, no cycle counter
        m_cpuid = 0x410CC200u;
        m_priorityMask = 0xC0;
        m_numDwtComps = 2;
        m_armv6m = true;
        break;
    case 0x0E:
        m_cpuid = 0x410FC241u;
        m_priorityMask = 0xF0;
        m_numDwtComps = 4;
        m_armv6m = false;
        break;
    default:
        m_cpuid = 0x412FC231u;
        m_priorityMask = 0xF0;
        m_numDwtComps = 4;
        m_armv6m = false;
        break;
    }
    // Emptied here and not in Reset, so output the program wrote before a target reset can still
    // be read.
    for (std::deque<U8>& fifo : m_aItmFifo)
        fifo.clear();
    // Has to come last: Reset derives its values from m_armv6m and m_hasFpu.
    Reset(0);
}

// Puts the registers back to their reset values. m_cycles runs on, so times measured against it
// stay monotonic across a reset. The ITM enables are cleared as well, and ItmWrite drops data
// until they are set again.
void CSystemModel::Reset(U32 vtor)
{
    m_systCsr = m_armv6m ? 0 : CSR_CLKSOURCE;
    m_systRvr = 0;
    m_systCvr = 0;
    std::fill(std::begin(m_aPending), std::end(m_aPending), false);
    std::fill(std::begin(m_aActive), std::end(m_aActive), false);
    std::fill(std::begin(m_aEnabled), std::end(m_aEnabled), false);
    std::fill(std::begin(m_aPriority), std::end(m_aPriority), U8(0));
    m_ipsr = 0;
    // The table base is a multiple of 128: 0x08001234 becomes 0x08001200.
    m_vtor = vtor & 0xFFFFFF80u;
    m_priGroup = 0;
    m_scr = 0;
    m_ccr = m_armv6m ? 0x208u : 0x200u;
    m_shcsr = 0;
    m_cfsr = m_hfsr = m_mmfar = m_bfar = 0;
    m_cpacr = 0;
    m_fpccr = m_hasFpu ? 0xC0000000u : 0;
    m_fpcar = 0;
    m_demcr = 0;
    m_resetRequest = false;
    m_dwtCtrl = 0;
    m_cyccnt = 0;
    m_cyccntStamp = m_cycles;
    m_itmTer = m_itmTpr = m_itmTcr = 0;
}

// ---- Time ---------------------------------------------------------------------------------

void CSystemModel::Advance(U64 cycles)
{
    // Moves time on and works out the SysTick counter arithmetically instead of cycle by cycle.
    // With a count of 3, a reload of 9 and 5 cycles, 3 cycles reach zero, the fourth reloads 9 and
    // the fifth leaves 8.
    if (cycles == 0) return;
    m_cycles += cycles;
    if (!(m_systCsr & CSR_ENABLE)) return;
    bool wrapped = false;
    U64 n = cycles;
    if (m_systCvr > 0) {
        // Strictly less: arriving exactly at zero counts as a wrap, so it must fall through.
        if (n < m_systCvr) {
            m_systCvr -= U32(n);
            return;
        }
        n -= m_systCvr;
        m_systCvr = 0;
        wrapped = true;
    }
    // At zero: every further period reloads (one cycle) and counts down to zero again.
    if (n > 0 && m_systRvr > 0) {
        U64 period = U64(m_systRvr) + 1;
        U64 rest = n % period;
        // Starting from zero, the first reload is no wrap; it takes a whole period to come back to
        // zero.
        if (n >= period) wrapped = true;
        m_systCvr = rest == 0 ? 0 : m_systRvr - U32(rest - 1);
    }
    // Several wraps within one call leave a single pending SysTick, since the flag does not count.
    // Callers that want each tick must not advance past CyclesToNextEvent.
    if (wrapped) {
        m_systCsr |= CSR_COUNTFLAG;
        if (m_systCsr & CSR_TICKINT) m_aPending[SIM_EXC_SYSTICK] = true;
    }
}

U64 CSystemModel::CyclesToNextEvent() const
{
    // A timer that runs without its interrupt raises no exception, so no slice has to end for it.
    if ((m_systCsr & (CSR_ENABLE | CSR_TICKINT)) != (CSR_ENABLE | CSR_TICKINT)) return NO_EVENT;
    if (m_systCvr > 0) return m_systCvr;
    // From zero, one cycle reloads and the rest count down: a reload of 99 gives 100 cycles.
    return m_systRvr > 0 ? U64(m_systRvr) + 1 : NO_EVENT;
}

// Nothing is incremented as time passes: the value is the stored count plus the cycles since its
// stamp, cut to 32 bits so that it wraps as the register does. While disabled, the stored count
// stands still.
U32 CSystemModel::CycleCounter() const
{
    if (m_armv6m) return 0;
    return (m_dwtCtrl & 1) ? U32(m_cyccnt + (m_cycles - m_cyccntStamp)) : m_cyccnt;
}

// Folds the elapsed cycles into the stored count. Call it before the enable bit changes, or cycles
// from before the change would be judged by the new setting.
void CSystemModel::SyncCycleCounter()
{
    m_cyccnt = CycleCounter();
    m_cyccntStamp = m_cycles;
}

// ---- Exceptions ---------------------------------------------------------------------------

void CSystemModel::SetPending(U32 exc)
{
    // A disabled interrupt may be made pending too; it waits until it is enabled.
    if (exc > SIM_EXC_RESET && exc < NUM_EXCEPTIONS) m_aPending[exc] = true;
}

// Tells whether something waits, whatever its priority, so it can be true while PendingToTake
// returns 0. The slice planner relies on that to keep slices short while an exception is masked.
bool CSystemModel::AnyPending() const
{
    for (U32 exc = NextSet(m_aPending, SIM_EXC_NMI, NUM_EXCEPTIONS); exc < NUM_EXCEPTIONS;
         exc = NextSet(m_aPending, exc + 1, NUM_EXCEPTIONS)) {
        if (exc < SIM_EXC_IRQ0 || m_aEnabled[exc]) return true;
    }
    return false;
}

// Lower numbers are more urgent, and the fixed negative ones beat every configurable priority.
// With m_priGroup 5 the group mask is 0xC0, so 0x50 and 0x70 both become 0x40 and neither preempts
// the other.
int CSystemModel::Priority(U32 exc) const
{
    switch (exc) {
    case SIM_EXC_RESET:
        return -3;
    case SIM_EXC_NMI:
        return -2;
    case SIM_EXC_HARD_FAULT:
        return -1;
    default:
        break;
    }
    // Only the group priority decides preemption.
    U32 groupMask = m_armv6m ? 0xFFu : (0xFFu << (m_priGroup + 1)) & 0xFFu;
    return exc < NUM_EXCEPTIONS ? int(m_aPriority[exc] & m_priorityMask & groupMask) : NO_PRIORITY;
}

// The most urgent of the active exceptions, including handlers that were themselves preempted;
// NO_PRIORITY when none is active.
int CSystemModel::ActivePriority() const
{
    int priority = NO_PRIORITY;
    for (U32 exc = NextSet(m_aActive, 1, NUM_EXCEPTIONS); exc < NUM_EXCEPTIONS;
         exc = NextSet(m_aActive, exc + 1, NUM_EXCEPTIONS))
        priority = std::min(priority, Priority(exc));
    return priority;
}

// Returns 0 when nothing may preempt. The strict comparison makes an exception of equal priority
// wait, and among equals the lowest exception number wins because the scan goes upwards.
U32 CSystemModel::PendingToTake(int executionPriority) const
{
    U32 best = 0;
    int bestPriority = executionPriority;
    for (U32 exc = NextSet(m_aPending, SIM_EXC_NMI, NUM_EXCEPTIONS); exc < NUM_EXCEPTIONS;
         exc = NextSet(m_aPending, exc + 1, NUM_EXCEPTIONS)) {
        if (exc >= SIM_EXC_IRQ0 && !m_aEnabled[exc]) continue;
        int priority = Priority(exc);
        if (priority < bestPriority) {
            best = exc;
            bestPriority = priority;
        }
    }
    return best;
}

// Clearing the pending flag at entry lets the same exception become pending again while its
// handler runs.
void CSystemModel::Activate(U32 exc)
{
    if (exc >= NUM_EXCEPTIONS) return;
    m_aPending[exc] = false;
    m_aActive[exc] = true;
    m_ipsr = exc;
}

// Leaves m_ipsr alone: the exception return sets the new current exception once the frame is
// unstacked.
void CSystemModel::Deactivate(U32 exc)
{
    if (exc < NUM_EXCEPTIONS) m_aActive[exc] = false;
}

// ARMv6-M has no separate fault handlers, so false here makes RaiseFault escalate to HardFault.
bool CSystemModel::FaultEnabled(U32 exc) const
{
    if (m_armv6m) return false;
    switch (exc) {
    case SIM_EXC_MEM_MANAGE:
        return (m_shcsr & (1u << 16)) != 0;
    case SIM_EXC_BUS_FAULT:
        return (m_shcsr & (1u << 17)) != 0;
    case SIM_EXC_USAGE_FAULT:
        return (m_shcsr & (1u << 18)) != 0;
    default:
        return true;
    }
}

bool CSystemModel::FpuAccessible(bool privileged) const
{
    // CP10 and CP11 must both grant access: 0b01 privileged only, 0b11 full.
    U32 cp10 = (m_cpacr >> 20) & 3, cp11 = (m_cpacr >> 22) & 3;
    // A CPACR of 0x00500000 therefore lets in privileged code alone, 0x00F00000 everyone.
    auto grants = [privileged](U32 field) { return field == 3 || (field == 1 && privileged); };
    return m_hasFpu && grants(cp10) && grants(cp11);
}

// Status bits pile up until the program writes ones to clear them. The address is taken only with
// its valid flag, so the second call of an escalation does not overwrite it.
void CSystemModel::RecordFault(U32 cfsr, U32 hfsr, U32 faultAddr)
{
    m_cfsr |= cfsr;
    m_hfsr |= hfsr;
    if (cfsr & SIM_CFSR_BFARVALID) m_bfar = faultAddr;
}

// Reading the request also clears it, so one request leads to one reset.
bool CSystemModel::TakeResetRequest()
{
    bool r = m_resetRequest;
    m_resetRequest = false;
    return r;
}

U32 CSystemModel::Icsr() const
{
    U32 v = m_ipsr;
    U32 pending = 0;
    int best = NO_PRIORITY + 1;
    bool isrPending = false;
    for (U32 exc = SIM_EXC_NMI; exc < NUM_EXCEPTIONS; exc++) {
        if (!m_aPending[exc]) continue;
        if (exc >= SIM_EXC_IRQ0) isrPending = true;
        if (Priority(exc) < best) {
            best = Priority(exc);
            pending = exc;
        }
    }
    int numActive = int(std::count(std::begin(m_aActive), std::end(m_aActive), true));
    // Set with no active exception or just one, when a return would lead back to thread level.
    if (numActive <= 1) v |= 1u << 11; // RETTOBASE
    v |= pending << 12;
    if (isrPending) v |= 1u << 22;
    if (m_aPending[SIM_EXC_SYSTICK]) v |= ICSR_PENDSTSET;
    if (m_aPending[SIM_EXC_PENDSV]) v |= ICSR_PENDSVSET;
    if (m_aPending[SIM_EXC_NMI]) v |= ICSR_NMIPENDSET;
    return v;
}

// ---- Register access ----------------------------------------------------------------------

U32 CSystemModel::Read(U32 offset, U32 size, bool debugger)
{
    // A byte read at 0xE403 fetches the word at 0xE400 and shifts it by 24, giving the priority of
    // interrupt 3.
    U32 shift = (offset & 3) * 8;
    U32 word = ReadWord(offset & ~3u, debugger);
    word >>= shift;
    // Full words skip the mask, as a shift by 32 would be undefined.
    return size >= 4 ? word : word & ((1u << (8 * size)) - 1);
}

void CSystemModel::Write(U32 offset, U32 size, U32 value)
{
    // Handled before the lane logic because the access size matters here: it decides how many
    // bytes enter the FIFO.
    if (offset < ITM_STIM_END) {
        ItmWrite(offset / 4, value, size);
        return;
    }
    U32 lane = offset & 3;
    if (size >= 4) {
        WriteWord(offset & ~3u, value, 0xF);
        return;
    }
    // A byte written at lane 2 gives the mask 0b0100 and a value shifted by 16.
    U32 byteMask = ((1u << size) - 1) << lane;
    WriteWord(offset & ~3u, value << (8 * lane), byteMask & 0xF);
}

// A read by the program clears COUNTFLAG but still returns it; a debugger's read must not take the
// flag away from the program.
U32 CSystemModel::SysTickCsr(bool clearFlag)
{
    U32 v = m_systCsr;
    if (clearFlag) m_systCsr &= ~CSR_COUNTFLAG;
    return v;
}

U32 CSystemModel::ReadWord(U32 offset, bool debugger)
{
    if (offset < ITM_STIM_END) return 1; // stimulus ports are always ready
    if (offset >= NVIC_IPR && offset < NVIC_IPR_END) {
        U32 exc = SIM_EXC_IRQ0 + (offset - NVIC_IPR);
        U32 v = 0;
        for (U32 i = 0; i < 4; i++)
            v |= U32(m_aPriority[exc + i] & m_priorityMask) << (8 * i);
        return v;
    }
    if (offset >= SCB_SHPR1 && offset < SCB_SHPR_END) {
        // The first byte belongs to exception 4, so the word at 0xED20 holds exceptions 12 to 15,
        // SysTick in the top byte.
        U32 exc = 4 + (offset - SCB_SHPR1);
        U32 v = 0;
        for (U32 i = 0; i < 4; i++)
            v |= U32(m_aPriority[exc + i] & m_priorityMask) << (8 * i);
        return v;
    }
    auto bitsOf = [](const bool* pFlags) {
        U32 v = 0;
        for (U32 i = 0; i < NUM_IRQS; i++) {
            if (pFlags[SIM_EXC_IRQ0 + i]) v |= 1u << i;
        }
        return v;
    };
    switch (offset) {
    case ITM_TER:
        return m_itmTer;
    case ITM_TPR:
        return m_itmTpr;
    case ITM_TCR:
        return m_itmTcr;
    case DWT_CTRL:
        // The comparator count sits in the top four bits. Bit 25 tells ARMv6-M software that there
        // is no cycle counter.
        return (m_numDwtComps << 28) | (m_armv6m ? (1u << 25) : (m_dwtCtrl & 1));
    case DWT_CYCCNT:
        return CycleCounter();
    case SCS_ICTR:
        return 0; // 32 interrupt lines
    case SYST_CSR:
        return SysTickCsr(!debugger);
    case SYST_RVR:
        return m_systRvr;
    case SYST_CVR:
        return m_systCvr;
    case SYST_CALIB:
        return 0xC0000000u; // no reference clock, no calibration value
    case NVIC_ISER:
    case NVIC_ICER:
        return bitsOf(m_aEnabled);
    case NVIC_ISPR:
    case NVIC_ICPR:
        return bitsOf(m_aPending);
    case NVIC_IABR:
        return bitsOf(m_aActive);
    case SCB_CPUID:
        return m_cpuid;
    case SCB_ICSR:
        return Icsr();
    case SCB_VTOR:
        return m_vtor;
    case SCB_AIRCR:
        return AIRCR_VECTKEYSTAT | (m_priGroup << 8);
    case SCB_SCR:
        return m_scr;
    case SCB_CCR:
        return m_ccr;
    case SCB_SHCSR: {
        U32 v = m_shcsr & SHCSR_ENABLE_BITS;
        // Pairs of exception number and its active bit in SHCSR.
        static const U32 s_aActiveBits[][2] = {
            {SIM_EXC_MEM_MANAGE, 0}, {SIM_EXC_BUS_FAULT, 1}, {SIM_EXC_USAGE_FAULT, 3}, {SIM_EXC_SVCALL, 7},
            {SIM_EXC_DEBUG_MON, 8},  {SIM_EXC_PENDSV, 10},   {SIM_EXC_SYSTICK, 11}};
        for (const auto& bit : s_aActiveBits) {
            if (m_aActive[bit[0]]) v |= 1u << bit[1];
        }
        if (m_aPending[SIM_EXC_SVCALL]) v |= 1u << 15;
        return v;
    }
    case SCB_CFSR:
        return m_cfsr;
    case SCB_HFSR:
        return m_hfsr;
    case SCB_MMFAR:
        return m_mmfar;
    case SCB_BFAR:
        return m_bfar;
    case SCB_CPACR:
        return m_cpacr;
    case SCB_DHCSR:
        return 1; // C_DEBUGEN: a debugger is attached
    case SCB_DEMCR:
        return m_demcr;
    case FPU_FPCCR:
        return m_fpccr;
    case FPU_FPCAR:
        return m_fpcar;
    default:
        return 0;
    }
}

// Expects the value already shifted to its lanes, with byteMask naming the bytes really written.
// Registers that the switch does not list ignore the write.
void CSystemModel::WriteWord(U32 offset, U32 value, U32 byteMask)
{
    U32 lanes = LaneBits(byteMask);
    auto perByte = [&](U32 firstExc) {
        for (U32 i = 0; i < 4; i++) {
            // Unimplemented priority bits are dropped: 0xFF reads back as 0xF0 on an ARMv7-M core,
            // which is how software finds their number.
            if (byteMask & (1u << i)) m_aPriority[firstExc + i] = U8(value >> (8 * i)) & U8(m_priorityMask);
        }
    };
    if (offset >= NVIC_IPR && offset < NVIC_IPR_END) {
        perByte(SIM_EXC_IRQ0 + (offset - NVIC_IPR));
        return;
    }
    if (offset >= SCB_SHPR1 && offset < SCB_SHPR_END) {
        perByte(4 + (offset - SCB_SHPR1));
        return;
    }
    // Set/clear registers act on the written bits only.
    auto setBits = [&](bool* pFlags, bool state) {
        U32 bits = value & lanes;
        for (U32 i = 0; i < NUM_IRQS; i++) {
            if (bits & (1u << i)) pFlags[SIM_EXC_IRQ0 + i] = state;
        }
    };
    // Bytes not written keep their present value: 0x12 at lane 1 over 0xAABBCCDD gives 0xAABB12DD.
    // Reading as the debugger keeps this from clearing COUNTFLAG.
    U32 merged = (ReadWord(offset, true) & ~lanes) | (value & lanes);
    switch (offset) {
    case ITM_TER:
        m_itmTer = merged;
        break;
    case ITM_TPR:
        m_itmTpr = merged & 0xF;
        break;
    case ITM_TCR:
        m_itmTcr = merged & 0x00FF3F1Fu;
        break;
    case DWT_CTRL:
        SyncCycleCounter();
        m_dwtCtrl = merged & 1;
        break;
    case DWT_CYCCNT:
        m_cyccnt = merged;
        m_cyccntStamp = m_cycles;
        break;
    case SYST_CSR:
        // COUNTFLAG comes from the present state, so a write can neither set nor clear it.
        m_systCsr = (m_systCsr & CSR_COUNTFLAG) | (merged & (CSR_ENABLE | CSR_TICKINT | CSR_CLKSOURCE));
        break;
    case SYST_RVR:
        // The running count goes on; the new value counts from the next reload.
        m_systRvr = merged & SYST_MAX;
        break;
    case SYST_CVR: // any write clears the counter and COUNTFLAG
        // No SysTick becomes pending here; the next cycle reloads from the reload register.
        m_systCvr = 0;
        m_systCsr &= ~CSR_COUNTFLAG;
        break;
    case NVIC_ISER:
        setBits(m_aEnabled, true);
        break;
    case NVIC_ICER:
        setBits(m_aEnabled, false);
        break;
    case NVIC_ISPR:
        setBits(m_aPending, true);
        break;
    case NVIC_ICPR:
        setBits(m_aPending, false);
        break;
    case SCB_ICSR:
        // Tests the written value, not merged: merged also holds the pending bits just read back,
        // so a byte write elsewhere in the register would set them again. When set and clear are
        // written together, clear wins.
        if (value & ICSR_NMIPENDSET) m_aPending[SIM_EXC_NMI] = true;
        if (value & ICSR_PENDSVSET) m_aPending[SIM_EXC_PENDSV] = true;
        if (value & ICSR_PENDSVCLR) m_aPending[SIM_EXC_PENDSV] = false;
        if (value & ICSR_PENDSTSET) m_aPending[SIM_EXC_SYSTICK] = true;
        if (value & ICSR_PENDSTCLR) m_aPending[SIM_EXC_SYSTICK] = false;
        break;
    case SCB_VTOR:
        if (!m_armv6m) m_vtor = merged & 0xFFFFFF80u;
        break;
    case SCB_AIRCR:
        if ((value >> 16) != AIRCR_VECTKEY || byteMask != 0xF) break; // a write without the key is ignored
        if (!m_armv6m) m_priGroup = (value >> 8) & 7;
        if (value & AIRCR_VECTCLRACTIVE) std::fill(std::begin(m_aActive), std::end(m_aActive), false);
        // Only noted here; the simulator ends the slice and performs the reset outside the
        // register write.
        if (value & AIRCR_SYSRESETREQ) m_resetRequest = true;
        break;
    case SCB_SCR:
        m_scr = merged & 0x16;
        break;
    case SCB_CCR:
        if (!m_armv6m) m_ccr = merged & 0x31B;
        break;
    case SCB_SHCSR:
        m_shcsr = merged & SHCSR_ENABLE_BITS;
        break;
    case SCB_CFSR: // write one to clear
        // Uses the written lanes alone, since merged would carry the set flags of untouched bytes
        // and clear them too.
        m_cfsr &= ~(value & lanes);
        break;
    case SCB_HFSR:
        m_hfsr &= ~(value & lanes);
        break;
    case SCB_MMFAR:
        m_mmfar = merged;
        break;
    case SCB_BFAR:
        m_bfar = merged;
        break;
    case SCB_CPACR:
        // Without an FPU this stays 0, as the missing coprocessors grant no access.
        if (m_hasFpu) m_cpacr = merged & 0x00F00000u;
        break;
    case SCB_DEMCR:
        m_demcr = merged & 0x010F07F1u;
        break;
    case NVIC_STIR:
        if ((value & 0x1FF) < NUM_IRQS) m_aPending[SIM_EXC_IRQ0 + (value & 0x1FF)] = true;
        break;
    case FPU_FPCCR:
        if (m_hasFpu) m_fpccr = (m_fpccr & 0x3FFFFFFFu) | (merged & 0xC0000000u);
        break;
    case FPU_FPCAR:
        if (m_hasFpu) m_fpcar = merged & ~7u;
        break;
    default:
        break;
    }
}

// ---- ITM ----------------------------------------------------------------------------------

void CSystemModel::ItmWrite(U32 port, U32 value, U32 size)
{
    // Data for a disabled ITM or port is dropped silently, as the program sees its ports as ready
    // in either case.
    if (port >= NUM_ITM_PORTS || !(m_itmTcr & 1) || !(m_itmTer & (1u << port))) return;
    std::deque<U8>& fifo = m_aItmFifo[port];
    for (U32 i = 0; i < size && i < 4; i++)
        fifo.push_back(U8(value >> (8 * i)));
    // When the port is full the oldest bytes go, so a reader that falls behind finds the newest
    // output.
    while (fifo.size() > ITM_FIFO_SIZE)
        fifo.pop_front();
}

// Copies without removing, so the same bytes come again until ItmConsume releases them.
U32 CSystemModel::ItmPeek(U32 port, U8* pData, U32 size) const
{
    if (port >= NUM_ITM_PORTS || !pData) return 0;
    const std::deque<U8>& fifo = m_aItmFifo[port];
    U32 n = U32(std::min<size_t>(size, fifo.size()));
    std::copy(fifo.begin(), fifo.begin() + n, pData);
    return n;
}

void CSystemModel::ItmConsume(U32 port, U32 numBytes)
{
    if (port >= NUM_ITM_PORTS) return;
    std::deque<U8>& fifo = m_aItmFifo[port];
    // The count is clamped, so asking for ITM_FIFO_SIZE bytes empties the port.
    fifo.erase(fifo.begin(), fifo.begin() + std::min<size_t>(numBytes, fifo.size()));
}

void CSystemModel::DebuggerEnableItm(U32 portMask)
{
    m_demcr |= DEMCR_TRCENA;
    m_itmTcr |= TCR_ITMENA;
    // Adds to the ports already enabled, including those the program switched on itself.
    m_itmTer |= portMask;
}

void CSystemModel::DebuggerDisableItm(U32 portMask)
{
    m_itmTer &= ~portMask;
    // The ITM stays on while a port is left: disabling 0x1 out of 0x3 keeps port 1 going.
    if (m_itmTer == 0) m_itmTcr &= ~TCR_ITMENA;
}
