#pragma once

#include "app/Types.h"

#include <cstddef>
#include <deque>

// Exception numbers of the M-profile exception model.
enum SIM_EXCEPTION : U32
{
    SIM_EXC_NONE = 0,
    SIM_EXC_RESET = 1,
    SIM_EXC_NMI = 2,
    SIM_EXC_HARD_FAULT = 3,
    SIM_EXC_MEM_MANAGE = 4,
    SIM_EXC_BUS_FAULT = 5,
    SIM_EXC_USAGE_FAULT = 6,
    SIM_EXC_SVCALL = 11,
    SIM_EXC_DEBUG_MON = 12,
    SIM_EXC_PENDSV = 14,
    SIM_EXC_SYSTICK = 15,
    SIM_EXC_IRQ0 = 16
};

// Fault status bits the core model sets when it raises a fault.
enum SIM_FAULT_STATUS : U32
{
    SIM_CFSR_IBUSERR = 1u << 8,
    SIM_CFSR_PRECISERR = 1u << 9,
    SIM_CFSR_BFARVALID = 1u << 15,
    SIM_CFSR_UNDEFINSTR = 1u << 16,
    SIM_CFSR_INVSTATE = 1u << 17,
    SIM_CFSR_INVPC = 1u << 18,
    SIM_CFSR_NOCP = 1u << 19,
    SIM_HFSR_VECTTBL = 1u << 1,
    SIM_HFSR_FORCED = 1u << 30
};

// The private peripheral bus of a Cortex-M core: SysTick, NVIC, system control block,
// CPUID, DWT cycle counter and ITM stimulus ports, plus the exception bookkeeping they
// feed (pending, active, priorities) and emulated time in core clock cycles. It knows
// nothing of the CPU emulator; the simulated target asks it what to take and when.
class CSystemModel
{
public:
    static constexpr U32 PPB_BASE = 0xE0000000u;
    static constexpr U32 PPB_SIZE = 0x00100000u;
    static constexpr U32 NUM_IRQS = 32;
    static constexpr U32 NUM_EXCEPTIONS = SIM_EXC_IRQ0 + NUM_IRQS;
    static constexpr U32 NUM_ITM_PORTS = 32;
    static constexpr size_t ITM_FIFO_SIZE = 64 * 1024; // per port; the oldest bytes go first
    static constexpr U64 NO_EVENT = ~0ull;
    static constexpr int NO_PRIORITY = 256; // execution priority of thread mode without masks

    // The core's profile from its core id; then a system reset.
    void Init(U32 coreId, bool hasFpu);
    // System reset: every register to its reset value, nothing pending or active. Emulated
    // time goes on.
    void Reset(U32 vtor);

    // ---- Register access by offset into the private peripheral bus. A debugger read has
    // no side effects (COUNTFLAG stays set).
    U32 Read(U32 offset, U32 size, bool debugger);
    void Write(U32 offset, U32 size, U32 value);
    // Writes that can change what is pending or when the next event is (system control
    // space, not ITM).
    static bool AffectsEvents(U32 offset) { return offset >= 0xE000 && offset < 0xF000; }

    // ---- Emulated time
    U64 Cycles() const { return m_cycles; }
    void Advance(U64 cycles);
    // Cycles until SysTick next raises its exception; NO_EVENT when it will not.
    U64 CyclesToNextEvent() const;

    // ---- Exceptions
    void SetPending(U32 exc);
    bool IsPending(U32 exc) const { return exc < NUM_EXCEPTIONS && m_aPending[exc]; }
    bool IsActive(U32 exc) const { return exc < NUM_EXCEPTIONS && m_aActive[exc]; }
    // Whether an exception is pending that could be taken once the masks allow it.
    bool AnyPending() const;
    int Priority(U32 exc) const;
    // Priority of the active exceptions alone (NO_PRIORITY when none is active).
    int ActivePriority() const;
    // The pending exception that preempts code running at executionPriority; 0 when none.
    U32 PendingToTake(int executionPriority) const;
    void Activate(U32 exc);   // pending -> active; IPSR becomes exc
    void Deactivate(U32 exc); // on exception return
    void SetCurrentException(U32 ipsr) { m_ipsr = ipsr & 0x1FF; }
    U32 Vtor() const { return m_vtor; }
    bool StackAlign() const { return (m_ccr & (1u << 9)) != 0; }
    bool FaultEnabled(U32 exc) const;
    // Whether CPACR lets code at this privilege use the floating-point unit (never without one).
    bool FpuAccessible(bool privileged) const;
    void RecordFault(U32 cfsr, U32 hfsr, U32 faultAddr);
    // True once after the program asked for a system reset (AIRCR.SYSRESETREQ).
    bool TakeResetRequest();
    bool ResetRequested() const { return m_resetRequest; }
    // The implemented priority bits (and BASEPRI bits).
    U32 PriorityMask() const { return m_priorityMask; }
    bool IsArmV6M() const { return m_armv6m; }

    // ---- ITM: what the program wrote to the stimulus ports, oldest first.
    U32 ItmPeek(U32 port, U8* pData, U32 size) const;
    void ItmConsume(U32 port, U32 numBytes);
    // A debugger's set-up for SWO: trace enabled (DEMCR.TRCENA), ITM on and the stimulus
    // ports of the mask enabled; and its undoing (ITM off once no port is left).
    void DebuggerEnableItm(U32 portMask);
    void DebuggerDisableItm(U32 portMask);

private:
    U32 ReadWord(U32 offset, bool debugger);
    void WriteWord(U32 offset, U32 value, U32 byteMask);
    U32 SysTickCsr(bool clearFlag);
    U32 CycleCounter() const;
    void SyncCycleCounter();
    void ItmWrite(U32 port, U32 value, U32 size);
    U32 Icsr() const;

    // Profile
    U32 m_cpuid = 0;
    U32 m_priorityMask = 0xF0;
    U32 m_numDwtComps = 4;
    bool m_armv6m = false;
    bool m_hasFpu = false;

    U64 m_cycles = 0;
    // SysTick
    U32 m_systCsr = 0;
    U32 m_systRvr = 0;
    U32 m_systCvr = 0;
    // Exceptions
    bool m_aPending[NUM_EXCEPTIONS] = {};
    bool m_aActive[NUM_EXCEPTIONS] = {};
    bool m_aEnabled[NUM_EXCEPTIONS] = {};
    U8 m_aPriority[NUM_EXCEPTIONS] = {};
    U32 m_ipsr = 0;
    // SCB
    U32 m_vtor = 0;
    U32 m_priGroup = 0;
    U32 m_scr = 0;
    U32 m_ccr = 0;
    U32 m_shcsr = 0;
    U32 m_cfsr = 0;
    U32 m_hfsr = 0;
    U32 m_mmfar = 0;
    U32 m_bfar = 0;
    U32 m_cpacr = 0;
    U32 m_fpccr = 0;
    U32 m_fpcar = 0;
    U32 m_demcr = 0;
    bool m_resetRequest = false;
    // DWT
    U32 m_dwtCtrl = 0;
    U32 m_cyccnt = 0;
    U64 m_cyccntStamp = 0;
    // ITM
    U32 m_itmTer = 0;
    U32 m_itmTpr = 0;
    U32 m_itmTcr = 0;
    std::deque<U8> m_aItmFifo[NUM_ITM_PORTS];
};
