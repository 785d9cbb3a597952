// The simulated target's exception model: taking pending exceptions between slices, stacking
// and unstacking frames, and the return from an exception.
#include "probe/sim/SimTarget.h"

#include "probe/CoreRegisters.h"

#include "app/UTIL.h"

#include <unicorn/unicorn.h>

#include <algorithm>

namespace {

// While an exception waits behind a mask, slices stay short so it is taken soon after the
// mask opens (the core does not report a write of PRIMASK or BASEPRI).
constexpr U64 MASKED_PENDING_SLICE = 64;
constexpr U32 XPSR_ALIGNED = 1u << 9;
constexpr U32 CONTROL_FPCA = 0x4;
constexpr U32 BASIC_FRAME = 0x20;
constexpr U32 EXTENDED_FRAME = 0x68;

} // namespace

// ---- Exception model (worker) -------------------------------------------------------------

// Instructions until the slice must look at the system again: the next timer event, soon
// when an exception waits behind a mask, at most the slice's limit.
U64 CSimTarget::PlanBudget() const
{
    // In instructions from now: no event is the largest count, which must not wrap.
    U64 left = std::min(m_sliceLimit - std::min(m_sliceLimit, m_executed), m_model.CyclesToNextEvent());
    if (m_model.AnyPending()) left = std::min(left, MASKED_PENDING_SLICE);
    if (m_hssActive) left = std::min(left, CyclesToNextSample());
    return m_executed + std::max<U64>(left, 1);
}

// The budget ran out inside a slice that may take interrupts: catch up time and take what
// is pending. False when the slice has to end (its limit, a reset request, a lockup).
bool CSimTarget::ServeEventInSlice(U32 pc, bool* entered)
{
    if (!m_sliceTakesInterrupts || m_lockedUp || m_executed >= m_sliceLimit) return false;
    SyncTime();
    if (m_model.ResetRequested()) return false;
    U32 exc = m_model.PendingToTake(ExecutionPriority());
    if (exc) {
        m_model.Activate(exc);
        if (!EnterException(exc, pc) || m_lockedUp) return false;
        *entered = true;
    }
    m_budget = PlanBudget();
    PlanFastPath();
    return true;
}

int CSimTarget::ExecutionPriority()
{
    int priority = m_model.ActivePriority();
    U32 mask = m_model.PriorityMask();
    if (!m_model.IsArmV6M()) {
        U32 basepri = Reg(UC_ARM_REG_BASEPRI) & mask;
        if (basepri) priority = std::min(priority, int(basepri));
        if (Reg(UC_ARM_REG_FAULTMASK) & 1) priority = std::min(priority, -1);
    }
    if (Reg(UC_ARM_REG_PRIMASK) & 1) priority = std::min(priority, 0);
    return priority;
}

// Takes the pending exception that preempts the current code; false when the core locked up.
bool CSimTarget::TakeInterrupt()
{
    if (!m_model.AnyPending()) return true;
    U32 exc = m_model.PendingToTake(ExecutionPriority());
    if (!exc) return true;
    m_model.Activate(exc);
    return EnterException(exc, Reg(UC_ARM_REG_PC));
}

// Exception entry as the core does it: the frame on the current stack, EXC_RETURN in LR,
// handler mode on the main stack, the PC from the vector table. The exception is already
// active in the system model.
bool CSimTarget::EnterException(U32 exc, U32 returnAddr)
{
    U32 xpsr = Reg(UC_ARM_REG_XPSR);
    U32 control = Reg(UC_ARM_REG_CONTROL);
    bool handlerMode = (xpsr & 0x1FF) != 0;
    bool usePsp = !handlerMode && (control & CONTROL_SPSEL);
    bool fpFrame = m_hasFpu && (control & CONTROL_FPCA);
    U32 sp = Reg(usePsp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP);
    U32 frameSize = fpFrame ? EXTENDED_FRAME : BASIC_FRAME;
    U32 frameSp = sp - frameSize;
    bool realigned = false;
    if (m_model.StackAlign() && (frameSp & 4)) {
        frameSp -= 4;
        realigned = true;
    }
    U32 frame[EXTENDED_FRAME / 4] = {};
    static const int s_aStacked[] = {UC_ARM_REG_R0, UC_ARM_REG_R1,  UC_ARM_REG_R2,
                                     UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};
    for (int i = 0; i < 6; i++)
        frame[i] = Reg(s_aStacked[i]);
    frame[6] = returnAddr & ~1u;
    frame[7] = (xpsr & ~XPSR_ALIGNED) | (realigned ? XPSR_ALIGNED : 0);
    if (fpFrame) {
        for (int i = 0; i < 16; i++)
            frame[8 + i] = Reg(UC_ARM_REG_S0 + i);
        frame[24] = Reg(UC_ARM_REG_FPSCR);
    }
    if (!WriteGuest(frameSp, frame, frameSize)) {
        LockUp("stacking an exception frame failed", returnAddr);
        return false;
    }
    U32 vector = 0;
    if (!ReadGuest(m_model.Vtor() + 4 * exc, &vector, 4)) {
        LockUp("the vector table is not readable", returnAddr);
        return false;
    }
    SetReg(usePsp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP, frameSp);
    SetReg(UC_ARM_REG_CONTROL, control & ~(CONTROL_SPSEL | CONTROL_FPCA));
    SetReg(UC_ARM_REG_XPSR, (xpsr & 0xF80F0000u) | XPSR_T | exc);
    SetReg(UC_ARM_REG_IPSR, exc);
    U32 excReturn = handlerMode ? 0xFFFFFFF1u : usePsp ? 0xFFFFFFFDu : 0xFFFFFFF9u;
    if (fpFrame) excReturn &= ~0x10u;
    SetReg(UC_ARM_REG_LR, excReturn);
    SetReg(UC_ARM_REG_PC, vector | 1);
    m_model.SetCurrentException(exc);
    if (!(vector & 1)) return RaiseFault(SIM_EXC_USAGE_FAULT, SIM_CFSR_INVSTATE, 0, vector);
    return true;
}

// The handler branched to an EXC_RETURN value: unstack and go back to the interrupted code.
bool CSimTarget::ReturnFromException(U32 excReturn)
{
    U32 xpsr = Reg(UC_ARM_REG_XPSR);
    U32 ipsr = xpsr & 0x1FF;
    bool toThread = (excReturn & 0x8) != 0;
    bool usePsp = (excReturn & 0x4) != 0;
    bool fpFrame = !(excReturn & 0x10);
    bool valid = ipsr != 0 && (excReturn & 0x0FFFFFE3u) == 0x0FFFFFE1u && !(usePsp && !toThread) &&
                 (m_hasFpu || !fpFrame) && m_model.IsActive(ipsr);
    if (!valid) return RaiseFault(SIM_EXC_USAGE_FAULT, SIM_CFSR_INVPC, 0, excReturn & ~1u);
    U32 sp = Reg(usePsp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP);
    U32 frameSize = fpFrame ? EXTENDED_FRAME : BASIC_FRAME;
    U32 frame[EXTENDED_FRAME / 4] = {};
    m_model.Deactivate(ipsr);
    if (!ReadGuest(sp, frame, frameSize)) {
        LockUp("unstacking an exception frame failed", excReturn);
        return false;
    }
    static const int s_aStacked[] = {UC_ARM_REG_R0, UC_ARM_REG_R1,  UC_ARM_REG_R2,
                                     UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};
    for (int i = 0; i < 6; i++)
        SetReg(s_aStacked[i], frame[i]);
    if (fpFrame) {
        for (int i = 0; i < 16; i++)
            SetReg(UC_ARM_REG_S0 + i, frame[8 + i]);
        SetReg(UC_ARM_REG_FPSCR, frame[24]);
    }
    U32 stackedPsr = frame[7];
    sp += frameSize;
    if (stackedPsr & XPSR_ALIGNED) sp |= 4;
    SetReg(usePsp ? UC_ARM_REG_PSP : UC_ARM_REG_MSP, sp);
    U32 newIpsr = toThread ? 0 : (stackedPsr & 0x1FF);
    SetReg(UC_ARM_REG_XPSR, (stackedPsr & ~(XPSR_ALIGNED | 0x1FFu)) | XPSR_T | newIpsr);
    SetReg(UC_ARM_REG_IPSR, newIpsr);
    U32 control = Reg(UC_ARM_REG_CONTROL) & ~(CONTROL_SPSEL | CONTROL_FPCA);
    if (toThread && usePsp) control |= CONTROL_SPSEL;
    if (fpFrame) control |= CONTROL_FPCA;
    SetReg(UC_ARM_REG_CONTROL, control);
    SetReg(UC_ARM_REG_PC, frame[6] | 1);
    m_model.SetCurrentException(newIpsr);
    return true;
}

// A synchronous fault: its own handler when enabled and allowed, else HardFault; a fault
// at HardFault priority or above locks the core up.
bool CSimTarget::RaiseFault(U32 exc, U32 cfsr, U32 faultAddr, U32 returnAddr)
{
    int executionPriority = ExecutionPriority();
    m_model.RecordFault(cfsr, 0, faultAddr);
    if (exc != SIM_EXC_HARD_FAULT &&
        (!m_model.FaultEnabled(exc) || m_model.Priority(exc) >= executionPriority)) {
        exc = SIM_EXC_HARD_FAULT;
        m_model.RecordFault(0, SIM_HFSR_FORCED, 0);
    }
    if (exc == SIM_EXC_HARD_FAULT && executionPriority <= -1) {
        LockUp("a fault at HardFault priority", returnAddr);
        return false;
    }
    m_model.Activate(exc);
    return EnterException(exc, returnAddr);
}

// The core cannot go on. A real core would spin in lockup; the simulated one halts so the
// debugger shows where. (The PC is set once the slice has ended: a PC written inside the
// emulator's callbacks makes it go on rather than stop.)
CSimTarget::ESlice CSimTarget::ShowLockup()
{
    SetReg(UC_ARM_REG_PC, m_lockedUpAt | 1);
    return ESlice::Halted;
}

void CSimTarget::LockUp(const char* why, U32 pc)
{
    m_lockedUp = true;
    m_fastBudget = 0;
    m_lockedUpAt = pc & ~1u;
    // A debugger that keeps trying to run a broken program hears of it once per place.
    if (m_lockupLogged && m_lockupPc == (pc & ~1u)) return;
    m_lockupLogged = true;
    m_lockupPc = pc & ~1u;
    QueueLog(ETarvoLogKind::Error, UTIL_sprintf("Simulator: core locked up at 0x%08X: %s", pc & ~1u, why));
}
