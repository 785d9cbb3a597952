// The instruction step and the source-level steps into, over and out of functions. A source step
// single-steps the core and watches the PC against the line table and the function ranges until it
// reaches another line; branch-free stretches and called functions are not stepped but run to with
// a hidden breakpoint, and the halt sequence hands that halt back here to finish or go on.
#include "device/Device.h"

#include "device/CallStack.h"
#include "device/DeviceEvents.h"
#include "device/SemiHostService.h"
#include "elf/ArmInst.h"
#include "elf/ElfWrap.h"
#include "probe/TarvoApi.h"
#include "probe/TarvoRegs.h"

#include <algorithm>
#include <vector>

namespace {

constexpr U32 kMaxStepPCs = 1000;
constexpr U32 kMaxSteppedInsts = 1000;
constexpr int kSymTagInlined = 29;

// The source step under way: where it started and the PCs it has passed. Device thread only.
struct SRC_STEP_CONTEXT
{
    U32 count = 0; // instructions stepped
    U32 startPC = 0;
    U32 startSP = 0;
    I64 startRetAddr = -1;
    // The line stepped: at first the one shown at the start, then as the step's rules take
    // another (none: any statement ends the step).
    CSrcLoc startLoc;
    bool startHasLine = false;
    ELF_SYM_HANDLE startFunc = 0;
    ELF_SYM_HANDLE retAddrFunc = 0;
    // The return address of the call last entered and the SP at the call: the caller's frame is
    // back when the SP is there again at that address.
    I64 callRetAddr = -1;
    U32 callSP = 0;
    // Where the exception entered by the last single step returns to, with the SP there; set while
    // the step runs to it.
    U32 excRetAddr = 0;
    U32 excSP = 0;
    bool toExcReturn = false;
    // The function or inlined instance whose code is stepped (the frame shown at the start; where
    // the step goes on in another without stopping, that one), and the addresses of the line
    // table's row stepped: a PC in them goes on without a look.
    ELF_SYM_HANDLE frame = 0;
    CAddrRange row;
    // Where the step ended by its own rules: the PC, and the inlined instance at whose call site
    // it is shown there (0: at its own location). Any stop hides the inlined calls it enters,
    // but where a step into goes one call further in.
    I64 judgedPC = -1;
    ELF_SYM_HANDLE shownCall = 0;
    // The job a run of the step completes: a step over, or a step out of an inlined call, which
    // goes on as a step over in the caller.
    U32 jobType = JT_STEP_OVER;
    std::vector<U32> visited;

    bool WasVisited(U32 pc) const
    {
        for (U32 v : visited) {
            if (v == pc) return true;
        }
        return false;
    }
    // Records the PC and, for the first half of a 32-bit Thumb call, the halfword after it, which
    // a return from the callee never lands on but a circular sequence must not be confused by.
    void Record(U32 pc)
    {
        visited.push_back(pc);
        if (ICACHE_IsThumbBLPrefix(pc) && ICACHE_IsCall(pc)) visited.push_back(pc + 2);
    }
    bool IsFull() const { return visited.size() >= kMaxStepPCs; }
    bool IsOnLine(const CSrcLoc& loc) const
    {
        return startHasLine && loc.file == startLoc.file && loc.line == startLoc.line;
    }
    void SetLine(const CSrcLoc& loc)
    {
        startHasLine = !loc.IsNull() && loc.line > 0;
        startLoc = startHasLine ? CSrcLoc(loc.file, loc.line, 0) : CSrcLoc();
    }
};

SRC_STEP_CONTEXT s_step;

// The last source location at the address; null when it has no line information.
CSrcLoc LineAt(U32 pc)
{
    return ElfWrap::GetLastSrcLocAtAddr(pc);
}

// Whether pc lies on another source line than the start: any line after a start without one,
// else another file or line.
bool IsOnOtherLine(const SRC_STEP_CONTEXT& step, U32 pc)
{
    const CSrcLoc loc = LineAt(pc);
    if (loc.IsNull()) return false;
    if (!step.startHasLine) return true;
    return loc.file != step.startLoc.file || loc.line != step.startLoc.line;
}

// Whether a source step ends at pc: it starts a statement of another line than the start. The
// middle of a line, and a row the compiler did not flag a statement (optimised code moved there
// from another line), are passed as gdb passes them.
bool IsOnNewLine(const SRC_STEP_CONTEXT& step, U32 pc)
{
    return IsOnOtherLine(step, pc) && ElfWrap::IsStatementStartAddr(pc);
}

bool FuncHasLines(ELF_SYM_HANDLE func)
{
    if (func == 0) return false;
    for (const CAddrRange& range : ElfWrap::GetSymAddrRanges(func)) {
        if (ElfWrap::RangeHasLineAddr(range)) return true;
    }
    return false;
}

bool InSymRanges(ELF_SYM_HANDLE func, U32 addr)
{
    for (const CAddrRange& range : ElfWrap::GetSymAddrRanges(func)) {
        if (addr >= range.start && addr < range.GetEnd()) return true;
    }
    return false;
}

// Whether a stop at pc enters the inlined instance that holds pc: pc is its entry (the start of
// its first range) or the address before lies outside it. Within the instance, a range that goes
// on from the one before is no entry.
bool EntersInstanceAt(ELF_SYM_HANDLE func, U32 pc)
{
    const QAddrRanges ranges = ElfWrap::GetSymAddrRanges(func);
    const auto first =
        std::find_if(ranges.cbegin(), ranges.cend(), [](const CAddrRange& r) { return r.size != 0; });
    if (first == ranges.cend()) return false;
    return first->start == pc || (pc > 0 && !InSymRanges(func, pc - 1));
}

// The functions and inlined instances at pc (enclosing first) and how many of the innermost a stop
// there hides: the inlined instances it enters, from the innermost outward up to the first it
// does not.
struct FRAMES_AT
{
    QSymHandles funcs;
    qsizetype hidden = 0;

    explicit FRAMES_AT(U32 pc) : funcs(ElfWrap::GetFuncsAtAddr(pc))
    {
        for (qsizetype k = funcs.size() - 1; k >= 0; --k) {
            const ELF_SYM_HANDLE func = funcs[k];
            if (func == 0 || ElfWrap::GetSymType(func) != kSymTagInlined || !EntersInstanceAt(func, pc))
                break;
            ++hidden;
        }
    }
    // The innermost function or instance not hidden: the frame a stop shows; 0 none.
    ELF_SYM_HANDLE Shown() const
    {
        const qsizetype k = funcs.size() - hidden - 1;
        return k >= 0 ? funcs[k] : 0;
    }
    // The outermost instance hidden, whose call site a stop shows, and the one inside it; 0 none.
    ELF_SYM_HANDLE OutermostHidden() const { return hidden > 0 ? funcs[funcs.size() - hidden] : 0; }
    ELF_SYM_HANDLE NextHidden() const { return hidden > 1 ? funcs[funcs.size() - hidden + 1] : 0; }
};

// Whether the inlined instance func lies inside outer, within the same out-of-line function.
bool IsInlinedWithin(ELF_SYM_HANDLE func, ELF_SYM_HANDLE outer)
{
    if (func == 0 || outer == 0) return false;
    for (int depth = 0; depth < 64 && ElfWrap::GetSymType(func) == kSymTagInlined; ++depth) {
        func = ElfWrap::GetSymParentFunc(func);
        if (func == outer) return true;
    }
    return false;
}

// The row of the line table at pc; two bytes at pc where no row covers it.
CAddrRange RowAt(U32 pc)
{
    const CAddrRange row = ElfWrap::GetLineRowSpan(pc);
    return row.size != 0 ? row : CAddrRange(pc, 2);
}

enum class StepVerdict
{
    kGoOn,
    kStop,
};

// gdb's rules for a source step's next PC in the code of the step's frame (sameFrame: no call was
// entered or returned from on the way there), with the step's row, line and frame:
// - a PC in the row stepped goes on;
// - entering inlined calls made by the frame's code: a step over goes on through them when their
//   call site is the line stepped, else stops shown at that call site; a step into stops, one
//   call further in when the call site is the line stepped;
// - a PC in an instance inlined in the frame goes on for a step over (its code is part of the
//   line stepped), and stops a step into;
// - the start of a statement row of another line stops;
// - otherwise the step goes on with the new row. The new line and frame are taken, except on a
//   row that is no statement: in the same frame its line is passed over (a later statement of it
//   still ends the step); in another frame (out of an inlined call) the line is forgotten, so the
//   next statement ends the step.
StepVerdict JudgeStep(SRC_STEP_CONTEXT& step, U32 pc, bool into, bool sameFrame)
{
    step.judgedPC = -1;
    step.shownCall = 0;
    if (pc >= step.row.start && pc < step.row.GetEnd()) return StepVerdict::kGoOn;
    const FRAMES_AT frames(pc);
    const ELF_SYM_HANDLE shown = frames.Shown();
    if (sameFrame && frames.hidden > 0 && shown == step.frame) {
        const ELF_SYM_HANDLE outermost = frames.OutermostHidden();
        const bool sameLine = step.IsOnLine(ElfWrap::GetSymCallLoc(outermost));
        if (!into && sameLine) return StepVerdict::kGoOn;
        step.judgedPC = pc;
        step.shownCall = into && sameLine ? frames.NextHidden() : outermost;
        return StepVerdict::kStop;
    }
    if (shown != step.frame && IsInlinedWithin(shown, step.frame)) {
        if (!into) return StepVerdict::kGoOn;
        step.judgedPC = pc;
        step.shownCall = frames.OutermostHidden();
        return StepVerdict::kStop;
    }
    CSrcLoc line = LineAt(pc);
    const CAddrRange row = ElfWrap::GetLineRowSpan(pc);
    bool takeLine = true;
    if (row.size != 0 && row.start == pc && !line.IsNull() && !step.IsOnLine(line)) {
        if (ElfWrap::IsStatementStartAddr(pc)) {
            step.judgedPC = pc;
            step.shownCall = frames.OutermostHidden();
            return StepVerdict::kStop;
        }
        if (shown == step.frame) {
            takeLine = false;
        } else {
            line = CSrcLoc();
        }
    }
    step.row = RowAt(pc);
    if (takeLine) {
        step.frame = shown;
        step.SetLine(line);
    }
    return StepVerdict::kGoOn;
}

// The inlined instance whose call site the PC is shown at, with that PC. Device thread only.
ELF_SYM_HANDLE s_shownInstance = 0;
U32 s_shownInstancePC = 0;

// The inlined instances hidden at pc when the PC is shown at the call site of the outermost of
// them, that one first; none otherwise.
QSymHandles InstancesEnteredAt(const CDevice* device, U32 pc)
{
    QSymHandles entered;
    CSrcLoc site;
    if (s_shownInstance == 0 || s_shownInstancePC != pc || !device->GetPCInlinedCallSite(pc, &site))
        return entered;
    for (ELF_SYM_HANDLE func : ElfWrap::GetFuncsAtAddr(pc)) {
        if (func == s_shownInstance || !entered.isEmpty()) entered.append(func);
    }
    return entered;
}

// Starts the step's frame and row where the PC is shown: in the function around the outermost
// inlined call hidden there, the row ending no later than that call's code; else in the innermost
// function, in the row at the PC.
void StartFrame(SRC_STEP_CONTEXT& step, const CDevice* device, U32 pc)
{
    const QSymHandles entered = InstancesEnteredAt(device, pc);
    step.frame =
        entered.isEmpty() ? ElfWrap::GetFuncAtAddr(pc, false) : ElfWrap::GetSymParentFunc(entered.first());
    step.row = RowAt(pc);
    if (!entered.isEmpty()) {
        U32 end = 0;
        for (const CAddrRange& range : ElfWrap::GetSymAddrRanges(entered.first()))
            end = std::max(end, range.GetEnd());
        if (end > step.row.start && end < step.row.GetEnd()) step.row.size = end - step.row.start;
    }
}

// Exceptions whose handler returns to the code it interrupted: NMI, SVCall, PendSV, SysTick and
// the external interrupts. A fault stops the step where the core reports it.
bool ReturnsToInterruptedCode(U32 exception)
{
    return exception == 2 || exception == 11 || exception == 14 || exception >= 15;
}

} // namespace

// ---- Checks and the single step -------------------------------------------------------------------

bool CDevice::CanStep()
{
    if (!IsConnected()) {
        LogDebugMsg("cannot step. target not connected");
        return false;
    }
    if (!IsTargetHalted()) {
        LogDebugMsg("cannot step. target not halted");
        return false;
    }
    if (HasProgramEnded()) {
        LogDebugMsg("cannot step. the program has exited");
        return false;
    }
    if (m_runToAddress.load() >= 0) {
        LogWarnMsg("cannot step. hidden breakpoint is set");
        return false;
    }
    return true;
}

U32 CDevice::ReadCorePC()
{
    return U32(TARVOARM_ReadReg(U32(MapRegIndex(kRegPC, kCurrentCpuMode)))) & ~1u;
}

U32 CDevice::ReadCoreSP()
{
    return U32(TARVOARM_ReadReg(U32(MapRegIndex(kRegSP, kCurrentCpuMode))));
}

int CDevice::StepInstBasic()
{
    if (!IsConnected()) return -1;
    // A trap the step came to is served before it is left, as a run serves it on its halt there.
    if (PassSemihostingTrap(GetCurrentPC(), false) != 0) return -1;
    m_inlinedCallPC.store(-1);
    const int result = TARVOARM_Step();
    m_servedTrapPC.store(-1);
    SetStepValue(-1);
    m_haltedSinceTraceRead.store(true);
    if (result != 0 && QueryHaltStatus() < 0) OnInvalidHaltStatus();
    return result;
}

int CDevice::StepInstForSrcStep()
{
    const U32 pc = GetCurrentPC();
    // The trap's call is served and the core goes on after it, which a source step must see.
    if (pc == 0 || GetSemihostingTrapSize(pc) == 0) return StepInstBasic();
    m_inlinedCallPC.store(-1);
    return PassSemihostingTrap(pc, false);
}

int CDevice::StepInst()
{
    if (!CanStep()) return -1;
    const int result = StepInstBasic();
    OnStepped();
    return result == 0 ? 0 : -1;
}

int CDevice::JobStepInst()
{
    return StepInst();
}

bool CDevice::SteppedIntoException(I64* xpsr, U32* returnAddr, U32* returnSP)
{
    if (!IsCortexM()) return false;
    const I64 before = *xpsr;
    const int xpsrIndex = MapRegIndex(kRegCPSR, kCurrentCpuMode);
    if (xpsrIndex < 0 || ReadReg(U32(xpsrIndex), xpsr) != 0) {
        *xpsr = -1;
        return false;
    }
    const U32 exception = U32(*xpsr) & 0x1FF;
    if (before < 0 || exception == 0 || exception == (U32(before) & 0x1FF) ||
        !ReturnsToInterruptedCode(exception))
        return false;
    // On entry the LR holds the EXC_RETURN code, which names the stack the frame went to.
    I64 lr = -1;
    const int lrIndex = MapRegIndex(14, kCurrentCpuMode);
    if (lrIndex < 0 || ReadReg(U32(lrIndex), &lr) != 0 || !CCallFrame::IsExcReturnCode(lr)) return false;
    I64 frame = ReadCoreSP();
    if ((lr & 4) && ReadReg(TARVO_CM_REG_PSP, &frame) != 0) return false;
    U32 words[8] = {};
    if (TARVOARM_ReadMemU32(U32(frame), 8, words, nullptr) != 8) return false;
    // The basic frame is 8 words, the one with the floating-point state 26; bit 9 of the stacked
    // xPSR says an alignment word was added.
    const U32 frameWords = ((lr & 0x10) ? 8 : 26) + ((words[7] & 0x200) ? 1 : 0);
    *returnAddr = words[6] & ~1u;
    *returnSP = U32(frame) + 4 * frameWords;
    LogDebugMsg("Exception %d was entered", int(exception));
    return true;
}

bool CDevice::RunToExceptionReturn(U32 type)
{
    SRC_STEP_CONTEXT& step = s_step;
    LogDebugMsg("Running to the return from the exception");
    step.callRetAddr = step.excRetAddr;
    step.callSP = step.excSP;
    step.toExcReturn = true;
    if (RunToForStep(type, step.excRetAddr)) return true;
    step.toExcReturn = false;
    return false;
}

void CDevice::OnStepped()
{
    UpdateTargetExecState();
    ServeSemihostingAfterStep();
}

void CDevice::ServeSemihostingAfterStep()
{
    const U32 pc = GetCurrentPC();
    if (GetSemihostingTrapSize(pc) != 0) ServeSemihostingTrapOnce(pc, false);
}

void CDevice::PresentInlinedCallSite(U32 pc)
{
    // Where the step's rules stopped it, they said what is shown; any other stop hides every
    // inlined call it enters at pc.
    const ELF_SYM_HANDLE func =
        s_step.judgedPC == I64(pc) ? s_step.shownCall : FRAMES_AT(pc).OutermostHidden();
    const CSrcLoc call = func != 0 ? ElfWrap::GetSymCallLoc(func) : CSrcLoc();
    ShowInlinedCallSite(func, pc, call.IsNull() ? CSrcLoc() : CSrcLoc(call.file, call.line, 0));
}

void CDevice::ShowInlinedCallSite(ELF_SYM_HANDLE func, U32 pc, const CSrcLoc& site)
{
    s_shownInstance = 0;
    m_inlinedCallPC.store(-1);
    if (site.IsNull()) return;
    s_shownInstance = func;
    s_shownInstancePC = pc;
    m_inlinedCallInstance.store(func);
    m_inlinedCallFile.store(I32(site.file));
    m_inlinedCallLine.store(I32(site.line));
    m_inlinedCallPC.store(pc);
    m_pcFileIndex.store(I32(site.file));
    m_pcLine.store(I32(site.line));
    LogDebugMsg("PC is shown at the call site of the inlined call it enters");
}

// ---- Step into ------------------------------------------------------------------------------------

int CDevice::StepIntoSimple(U8 start)
{
    SRC_STEP_CONTEXT& step = s_step;
    if (start) {
        step = SRC_STEP_CONTEXT{};
        step.startPC = GetCurrentPC();
        step.startSP = U32(GetRegCache(kRegSP));
        step.startHasLine = GetPCLine() > 0;
        step.startLoc = CSrcLoc(U32(GetPCFileIndex()), U32(std::max(GetPCLine(), 0)), 0);
        step.startFunc = GetPCFunction();
        StartFrame(step, this, step.startPC);
    }
    U32 pc = GetCurrentPC();
    I64 xpsr = GetRegCache(kRegCPSR);
    int reason = 0;
    for (;;) {
        if (step.IsFull()) break;
        const U32 lastPC = pc;
        step.Record(pc);
        if (StepInstForSrcStep() != 0) break;
        ++step.count;
        pc = ReadCorePC();
        const U32 sp = ReadCoreSP();
        SetRegVal(kRegPC, pc);
        if (SteppedIntoException(&xpsr, &step.excRetAddr, &step.excSP)) {
            reason = kStepExceptionEntered;
            break;
        }
        const DEVICE_BP bp = GetBreakpoint(pc);
        if (bp.occupied && bp.state == BP_STATE_ON && IsOnOtherLine(step, pc)) {
            LogDebugMsg("User breakpoint hit");
            break;
        }
        if (step.WasVisited(pc)) {
            LogDebugMsg("Circular step sequence encountered");
            break;
        }
        const ELF_SYM_HANDLE func = ElfWrap::GetFuncAtAddr(pc, true);
        const bool viaCall = ICACHE_IsCall(lastPC) && pc != lastPC + ICACHE_GetInstSize(lastPC);
        const bool returned = !viaCall && func != 0 && func != step.startFunc && sp > step.startSP;
        if (!viaCall && (func == step.startFunc || returned)) {
            // The step's function, or its caller returned to.
            if (JudgeStep(step, pc, true, !returned) == StepVerdict::kStop) {
                LogDebugMsg("PC is on a new source line or enters an inlined call");
                break;
            }
            if (returned) {
                step.startFunc = func;
                step.startSP = sp;
            }
        } else if (IsOnNewLine(step, pc) || FRAMES_AT(pc).hidden > 0) {
            // A function called: the step stops at its first statement, or where inlined calls
            // begin.
            LogDebugMsg("PC is on a new source line");
            break;
        }
        if (func == 0 && step.startFunc != 0) {
            LogDebugMsg("Unknown function was entered");
            break;
        }
        if (func != 0 && !FuncHasLines(func)) {
            LogDebugMsg("Function was entered that has no source line info");
            break;
        }
        if (IsStopRequested() || step.count >= kMaxSteppedInsts) break;
    }
    LogDebugMsg("Stepped %d machine instruction(s)", int(step.count));
    SetRegVal(kRegPC, pc);
    return reason;
}

int CDevice::StepInto(U8 start)
{
    if (!CanStep()) return -1;
    LogDebugMsg("-------------------- Step Into -------------------------");
    m_stepInProgress.store(true);
    const QSymHandles entered = start ? InstancesEnteredAt(this, GetCurrentPC()) : QSymHandles();
    if (!entered.isEmpty()) {
        // Shown at an inlined call's site: the step enters the call's body where the PC stands,
        // one call at a time: at the site of the next call inlined there, when that is another line.
        LogDebugMsg("Inlined call was entered");
        const U32 pc = GetCurrentPC();
        const ELF_SYM_HANDLE next = entered.size() > 1 ? entered[1] : 0;
        const CSrcLoc call = next != 0 ? ElfWrap::GetSymCallLoc(next) : CSrcLoc();
        const CSrcLoc body = LineAt(pc);
        const bool otherLine = !call.IsNull() && (call.file != body.file || call.line != body.line);
        ShowInlinedCallSite(next, pc, otherLine ? CSrcLoc(call.file, call.line, 0) : CSrcLoc());
        UpdateTargetExecState();
        m_stepInProgress.store(false);
        return 0;
    }
    if (StepIntoSimple(start) == kStepExceptionEntered && RunToExceptionReturn(JT_STEP_INTO)) return 1;
    PresentInlinedCallSite(GetCurrentPC());
    OnStepped();
    m_stepInProgress.store(false);
    return 0;
}

// ---- Step over ------------------------------------------------------------------------------------

int CDevice::StepOverSimple(U32 maximum)
{
    SRC_STEP_CONTEXT& step = s_step;
    U32 pc = GetCurrentPC();
    U32 sp = U32(GetRegCache(kRegSP));
    I64 xpsr = GetRegCache(kRegCPSR);
    I64 retAddr = -1;
    int reason = -1;
    for (;;) {
        if (step.IsFull()) break;
        const U32 lastPC = pc;
        const U32 lastSP = sp;
        step.Record(pc);
        if (StepInstForSrcStep() != 0) break;
        ++step.count;
        pc = ReadCorePC();
        sp = ReadCoreSP();
        SetRegVal(kRegPC, pc);
        if (SteppedIntoException(&xpsr, &step.excRetAddr, &step.excSP)) {
            reason = kStepExceptionEntered;
            break;
        }
        const ELF_SYM_HANDLE func = ElfWrap::GetFuncAtAddr(pc, true);
        // A call instruction that did not fall through entered a function, also the start one
        // (recursion). Otherwise another function counts, except the one returned to.
        const bool viaCall = ICACHE_IsCall(lastPC) && pc != lastPC + ICACHE_GetInstSize(lastPC);
        const bool called = func != 0 && sp <= step.startSP &&
                            (viaCall || (func != step.startFunc && func != step.retAddrFunc));
        const DEVICE_BP bp = GetBreakpoint(pc);
        if (bp.occupied && bp.state == BP_STATE_ON && IsOnOtherLine(step, pc)) {
            LogDebugMsg("User breakpoint hit");
            reason = 0;
            break;
        }
        if (step.WasVisited(pc)) {
            LogDebugMsg("Circular step sequence encountered");
            reason = 2;
            break;
        }
        if (called) {
            retAddr = lastPC + ICACHE_GetInstSize(lastPC);
            step.callSP = lastSP;
            LogDebugMsg("Function was entered");
            reason = 1;
            break;
        }
        if (func == 0 && step.startFunc != 0) {
            retAddr = lastPC + ICACHE_GetInstSize(lastPC);
            step.callSP = lastSP;
            LogDebugMsg("Unknown function was entered");
            reason = 1;
            break;
        }
        // Returned to the caller: from here on its calls are the ones stepped over.
        const bool returned = func != 0 && sp > step.startSP && func != step.startFunc;
        if (JudgeStep(step, pc, false, !returned) == StepVerdict::kStop) {
            LogDebugMsg("PC is on a new source line or enters an inlined call");
            reason = 0;
            break;
        }
        if (returned) {
            step.startSP = sp;
            step.startFunc = func;
            step.retAddrFunc = 0;
        }
        if (!FuncHasLines(func)) {
            LogDebugMsg("Function was entered that has no source line info");
            reason = 0;
            break;
        }
        // Not on a semihosting trap: the run that may follow would pass it unchecked, and the
        // next line can start right after it.
        if (step.count >= maximum && GetSemihostingTrapSize(pc) == 0) {
            LogDebugMsg("Maximum step count reached");
            reason = 3;
            break;
        }
        if (IsStopRequested() || step.visited.size() > kMaxStepPCs) break;
    }
    LogDebugMsg("Stepped a total of %d machine instruction(s)", int(step.count));
    step.callRetAddr = retAddr >= 0 ? (retAddr & ~I64(1)) : -1;
    SetRegVal(kRegSP, sp);
    SetRegVal(kRegPC, pc);
    if (retAddr >= 0) SetStepValue(retAddr & ~I64(1));
    return reason;
}

I64 CDevice::FindNextLineAddr(U32 startPC, const CSrcLoc& startLoc)
{
    if (startLoc.IsNull()) return -1;
    const CSrcLoc next = ElfWrap::GetNextCodeLine(startLoc);
    if (next.IsNull()) return -1;
    const I64 target = ElfWrap::GetSrcLineAddr(next);
    if (target < 0 || target <= I64(startPC) || !ElfWrap::IsStatementStartAddr(U32(target))) return -1;
    const CAddrRange program = ElfWrap::GetProgramExtent();
    if (target < I64(program.start) || target >= I64(program.GetEnd())) return -1;
    if (!ICACHE_RangeHasNoBranch(startPC, target)) return -1;
    const ELF_SYM_HANDLE func = ElfWrap::GetFuncAtAddr(startPC, true);
    if (func == 0 || ElfWrap::GetFuncAtAddr(U32(target), true) != func) return -1;
    // Optimised code need not run in line order: a statement of another line on the way ends the
    // step before the target.
    std::vector<std::pair<U32, CSrcLoc>> rows;
    ElfWrap::GetLineRowsInRange(startPC + 2, U64(target), rows);
    for (const auto& [addr, loc] : rows) {
        if (addr <= startPC || addr >= U32(target)) continue;
        const bool otherLine = loc.file != startLoc.file || loc.line != startLoc.line;
        if (otherLine && ElfWrap::IsStatementStartAddr(addr)) return -1;
    }
    // A recursive call on the way would meet the target in a deeper frame first: such a line is
    // stepped into and left through the return address, where the frame is checked. Code of
    // another inlined call on the way, or an inlined call entered, is judged instruction by
    // instruction.
    for (U32 a = startPC; a < U32(target);) {
        if (ICACHE_IsCall(a)) {
            const I64 callee = ICACHE_GetBranchTarget(a);
            if (callee >= 0 && ElfWrap::GetFuncAtAddr(U32(callee) & ~1u, true) == func) return -1;
        }
        a += std::max<U32>(ICACHE_GetInstSize(a), 2);
        const FRAMES_AT frames(a);
        if (frames.hidden > 0 || frames.Shown() != s_step.frame) return -1;
    }
    return target;
}

// Runs to the address for the pending step type: true when the completion follows through the halt
// sequence.
bool CDevice::RunToForStep(U32 type, U32 address)
{
    m_pendingJobType.store(type);
    m_stepRunStartMs.store(NowMs());
    if (RunTo(address) == 1) return true;
    m_pendingJobType.store(0);
    return false;
}

int CDevice::StepOver(U8 start)
{
    if (!CanStep()) return -1;
    LogDebugMsg("-------------------- Step Over -------------------------");
    m_stepInProgress.store(true);
    SRC_STEP_CONTEXT& step = s_step;
    if (start) {
        step = SRC_STEP_CONTEXT{};
        step.startPC = GetCurrentPC();
        step.startSP = U32(GetRegCache(kRegSP));
        step.startRetAddr = GetStepValue();
        step.startHasLine = GetPCLine() > 0;
        step.startLoc = CSrcLoc(U32(GetPCFileIndex()), U32(std::max(GetPCLine(), 0)), 0);
        step.startFunc = ElfWrap::GetFuncAtAddr(step.startPC, true);
        StartFrame(step, this, step.startPC);
        step.retAddrFunc = step.startRetAddr >= 0 ? ElfWrap::GetFuncAtAddr(U32(step.startRetAddr), true) : 0;
    }
    return StepOverOn();
}

int CDevice::StepOverOn()
{
    SRC_STEP_CONTEXT& step = s_step;
    const U32 type = step.jobType;
    int r = StepOverSimple(2);
    // Still on the line in the step's frame after two instructions: a run to the next line where
    // the way there is plain. A failed step or a limit hit (-1) ends the step where it is.
    if (r == 3) {
        const I64 target = FindNextLineAddr(GetCurrentPC(), step.startLoc);
        if (target > I64(GetCurrentPC()) && RunToForStep(type, U32(target))) return 1;
    }
    if (r == 3) r = StepOverSimple(kMaxSteppedInsts);
    if (r == kStepExceptionEntered && RunToExceptionReturn(type)) return 1;
    CDeviceSetStatusMsgCallback("CPU halted");
    const U32 pc = GetCurrentPC();
    if (r == 1) {
        LogDebugMsg("Stepping out");
        const I64 retAddr = GetStepValue();
        if (retAddr != I64(pc)) {
            if (retAddr < 0) return StepOut();
            if (RunToForStep(type, U32(retAddr))) return 1;
        }
    } else if (r == 2) {
        LogDebugMsg("Stepping out of circular instruction sequence");
        const I64 end = ElfWrap::GetLineEndAddr(pc);
        if (end >= 0 && ElfWrap::GetFuncAtAddr(U32(end), true) == ElfWrap::GetFuncAtAddr(pc, true) &&
            RunToForStep(type, U32(end))) {
            return 1;
        }
    }
    if (r == 3 || r == -1 || r == kStepExceptionEntered) {
        // Given up: the target stays halted where the last single step left it.
        LogWarnMsg("Step over stopped at %08X before reaching a new source line: %s", pc,
                   r == 3    ? "maximum step count reached"
                   : r == -1 ? "a step failed or the step limit was reached"
                             : "the exception's return could not be run to");
    }
    PresentInlinedCallSite(pc);
    OnStepped();
    m_stepInProgress.store(false);
    return 0;
}

// ---- Step out -------------------------------------------------------------------------------------

int CDevice::StepOutSimple()
{
    const U32 startPC = GetCurrentPC();
    const U32 startSP = U32(GetRegCache(kRegSP));
    const U32 startLR = U32(GetRegCache(14)) & ~1u;
    const bool startInFunc = ElfWrap::GetFuncAtAddr(startPC, true) != 0;
    U32 pc = startPC;
    U32 sp = startSP;
    U32 count = 0;
    while (count < kMaxSteppedInsts && !IsStopRequested()) {
        if (StepInstForSrcStep() != 0) break;
        ++count;
        pc = ReadCorePC();
        sp = ReadCoreSP();
        SetRegVal(kRegPC, pc);
        if (sp > startSP) {
            LogDebugMsg("Function was exited");
            break;
        }
        if (pc == startLR) {
            LogDebugMsg("PC adopted LR value");
            break;
        }
        // Back at the start's stack level and from code of no program function into one: a
        // handler or library routine has returned into the program.
        if (sp == startSP && !startInFunc && ElfWrap::GetFuncAtAddr(pc, true) != 0) {
            LogDebugMsg("PC entered a program function from a non-program function");
            break;
        }
    }
    LogDebugMsg("Stepped %d machine instruction(s)", int(count));
    SetRegVal(kRegPC, pc);
    SetRegVal(kRegSP, sp);
    return 0;
}

void CDevice::PresentReturnToInlinedCalls(U32 pc)
{
    // Back at the start of inlined calls (the caller goes on into them): shown at the call site of
    // the outermost, as a halt there is.
    PresentStop(pc, {});
}

void CDevice::PresentStop(U32 pc, const std::vector<U64>& names)
{
    const auto named = [&names](ELF_SYM_HANDLE func) {
        return std::find(names.begin(), names.end(), func) != names.end();
    };
    ELF_SYM_HANDLE outermost = 0;
    if (!named(0)) {
        const QSymHandles funcs = ElfWrap::GetFuncsAtAddr(pc);
        for (auto it = funcs.crbegin(); it != funcs.crend(); ++it) {
            const ELF_SYM_HANDLE func = *it;
            if (named(func) || ElfWrap::GetSymType(func) != kSymTagInlined || !EntersInstanceAt(func, pc))
                break;
            outermost = func;
        }
    }
    const CSrcLoc call = outermost != 0 ? ElfWrap::GetSymCallLoc(outermost) : CSrcLoc();
    ShowInlinedCallSite(outermost, pc, call.IsNull() ? CSrcLoc() : CSrcLoc(call.file, call.line, 0));
}

int CDevice::StepOut()
{
    if (!CanStep()) return -1;
    LogDebugMsg("-------------------- Step Out -------------------------");
    CDeviceSetStatusMsgCallback("Stepping out...");
    m_stepInProgress.store(true);
    SRC_STEP_CONTEXT& step = s_step;
    step = SRC_STEP_CONTEXT{};
    const U32 pc = GetCurrentPC();
    const ELF_SYM_HANDLE shown = GetShownFunction(pc);
    if (shown != 0 && ElfWrap::GetSymType(shown) == kSymTagInlined) {
        // Out of an inlined call: a step over in the function or instance around it, from no line,
        // so that it ends at the caller's next statement or at the next inlined call it enters.
        LogDebugMsg("Stepping out of an inlined call");
        step.startPC = pc;
        step.startSP = U32(GetRegCache(kRegSP));
        step.startRetAddr = GetStepValue();
        step.startFunc = ElfWrap::GetFuncAtAddr(pc, true);
        step.retAddrFunc = step.startRetAddr >= 0 ? ElfWrap::GetFuncAtAddr(U32(step.startRetAddr), true) : 0;
        step.frame = ElfWrap::GetSymParentFunc(shown);
        step.row = CAddrRange(pc, 0);
        step.jobType = JT_STEP_OUT;
        return StepOverOn();
    }
    const I64 retAddr = GetStepValue();
    if (retAddr >= 0 && RunToForStep(JT_STEP_OUT, U32(retAddr))) return 1;
    StepOutSimple();
    PresentReturnToInlinedCalls(GetCurrentPC());
    OnStepped();
    m_stepInProgress.store(false);
    return 0;
}

// ---- Completion through the halt sequence ---------------------------------------------------------

int CDevice::CompleteSrcStepOnHiddenBP(U32 pc)
{
    const U32 pending = m_pendingJobType.load();
    const bool sourceStep = pending == JT_STEP_INTO || pending == JT_STEP_OVER ||
                            (pending == JT_STEP_OUT && s_step.jobType == JT_STEP_OUT);
    if (sourceStep && I64(pc) == s_step.callRetAddr && ReadCoreSP() < s_step.callSP) {
        // A deeper call of the same code (recursion, or a handler running it) came here first: run
        // on to the return to the frame stepped; the hidden breakpoint stays.
        LogDebugMsg("Return address reached in a deeper frame");
        ForgetRunTo();
        if (RunToForStep(pending, pc)) return 1;
    }
    // Back from an exception taken on the way, the PC may be where the step started: that is
    // no end of it.
    const bool fromException = s_step.toExcReturn;
    s_step.toExcReturn = false;
    // Back where the step started (a loop run through), it ends; elsewhere the step's rules judge
    // the PC as if stepped to.
    const bool complete = !sourceStep || (pc == s_step.startPC && !fromException) ||
                          JudgeStep(s_step, pc, pending == JT_STEP_INTO, true) == StepVerdict::kStop;
    if (!complete) {
        LogDebugMsg("Continueing source step after resume/halt cycle");
        ClearAllBreakpoints(BP_STATE_ON_HIDDEN);
        ForgetRunTo();
        RestoreSavedBPs();
        // A step into goes on as one; any other continuation is a step over.
        if ((pending == JT_STEP_INTO ? StepInto(0) : StepOver(0)) == 1) return 1;
        // The step ended on its own after more single steps: the halt sequence reports it where
        // the PC is now, as if the hidden breakpoint had been there.
        m_runToAddress.store(GetCurrentPC());
        m_pendingJobType.store(pending);
        return 0;
    }
    // The halt sequence has just read the execution state at this PC.
    if (sourceStep) {
        PresentInlinedCallSite(pc);
    } else if (pending == JT_STEP_OUT) {
        PresentReturnToInlinedCalls(pc);
    }
    ServeSemihostingAfterStep();
    m_stepInProgress.store(false);
    return 0;
}

void CDevice::CompleteSrcStepAndContHaltSeq(U32 pc)
{
    if (!IsRunToAddress(pc) || !IsHaltSequenceInProgress()) {
        OnHalted();
        return;
    }
    if (CompleteSrcStepOnHiddenBP(pc) == 0) {
        OnHalted();
    } else {
        m_haltSeqInProgress.store(false);
    }
}

// ---- Builders -------------------------------------------------------------------------------------

int CDevice::ScheduleStepInst()
{
    CDeviceAboutToStepCallback();
    DEVICE_JOB job{};
    job.type = JT_STEP_INST;
    return ScheduleJob(&job);
}

int CDevice::ScheduleStepOut()
{
    CDeviceAboutToStepCallback();
    DEVICE_JOB job{};
    job.type = JT_STEP_OUT;
    return ScheduleJob(&job);
}
