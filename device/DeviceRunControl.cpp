// Letting the target run, stopping it, running it to an address, noticing every halt and deciding
// what it means, the requests other code leaves for the device thread and the handling of a lost
// connection.
#include "device/Device.h"

#include "app/SysVar.h"
#include "device/DeviceEvents.h"
#include "device/SemiHostService.h"
#include "elf/ArmInst.h"
#include "probe/TarvoApi.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

std::atomic<ISemiHostService*> s_semiHost{nullptr};

constexpr U64 kStopForNewPCTimeoutMs = 2000;

enum HALT_SEQ_END : int
{
    HALT_SEQ_END_NONE = 0,
    HALT_SEQ_END_STAY_HALTED = 1,
    HALT_SEQ_END_CONTINUE = 2,
};

BP_TYPES ConfiguredBPType()
{
    U32 value = BP_TYPE_ANY;
    if (SYSVAR_GetValue(SYSVAR_GetInfo(VAR_BREAKPOINT_TYPE), &value) != 0 || value > BP_TYPE_SOFT)
        return BP_TYPE_ANY;
    return BP_TYPES(value);
}

} // namespace

int CDevice::ServeHostCallWhileRunning(U32 pc, U32 op, U32 param, TARVO_PF_HOST_READ pfRead,
                                       void* pReadContext, U32* pR0)
{
    CDevice* device = GetInstance();
    // Counted before the look at the flag: a session's end that sets it then waits for this call.
    device->m_hostCallsInFlight.fetch_add(1);
    ISemiHostService* service = s_semiHost.load();
    const bool served = service && !device->m_hostCallsClosed.load() && device->IsConnected() &&
                        !device->HasProgramEnded() && !device->IsHaltRequested() &&
                        service->ServeRunning(pc, op, param, pfRead, pReadContext, pR0);
    device->m_hostCallsInFlight.fetch_sub(1);
    return served ? 1 : 0;
}

void CDevice::CloseHostCallsWhileRunning()
{
    m_hostCallsClosed.store(true);
    // A call being served is short work that never waits for this thread.
    while (m_hostCallsInFlight.load() != 0)
        std::this_thread::yield();
    if (ISemiHostService* service = GetSemiHostService()) service->DeliverServedWhileRunning();
}

void CDevice::SetSemiHostService(ISemiHostService* service)
{
    s_semiHost.store(service);
    TARVOARM_SetHostCallHandler(service ? &CDevice::ServeHostCallWhileRunning : nullptr);
}

ISemiHostService* CDevice::GetSemiHostService()
{
    return s_semiHost.load();
}

// ---- Resume and halt -----------------------------------------------------------------------------

void CDevice::GoAndClearHalted(bool overBreakpoint)
{
    std::lock_guard<std::mutex> lock(m_haltStateMutex);
    TARVOARM_GoEx(0, overBreakpoint ? TARVO_GO_FLAG_OVERSTEP_BP : 0);
    m_halted.store(false);
    // A query before the resume says nothing of this run: its first poll asks at once, so a target
    // that stops again before the call returns (a semihosting call, a breakpoint close by) is seen
    // without a wait of a poll period.
    m_lastHaltQueryMs.store(0);
}

int CDevice::Continue()
{
    if (!IsConnected()) {
        LogDebugMsg("Continue: not connected");
        return -1;
    }
    if (IsConnectionLost()) {
        LogDebugMsg("Continue: connection lost");
        return -1;
    }
    if (HasProgramEnded()) {
        // The core stays at the exit: a run would go on past the served trap.
        LogDebugMsg("Continue: the program has exited");
        return -1;
    }
    if (!RunsDeviceWork()) {
        // The GUI ends a condition evaluation: the device thread resumes the target.
        m_pendingHaltSeqEnd.store(HALT_SEQ_END_CONTINUE);
        m_jobAvailable.Signal();
        return 0;
    }
    if (!IsTargetHalted()) {
        LogDebugMsg("Continue: not halted");
        return 0;
    }
    LogDebugMsg("Resuming target...");
    const U32 pc = GetCurrentPC();
    // A trap here was served when the target came to it (halt or step); the run goes on after it.
    const U32 trap = pc ? GetSemihostingTrapSize(pc) : 0;
    const bool pastTrap = trap && TARVOARM_WriteReg(GetPCProbeIndex(), pc + trap) == 0;
    if (pastTrap) SetRegVal(kRegPC, pc + trap);
    if (pc == 0) TARVOARM_Step();
    m_servedTrapPC.store(-1);
    m_inlinedCallPC.store(-1);
    // Only a breakpoint the program stopped at is stepped over: one on the instruction after a
    // served trap has not been reached yet and stops the run there.
    GoAndClearHalted(!pastTrap);
    m_haltUnderReview.store(false);
    m_hostCallRun.store(false);
    m_running.store(true);
    m_haltConfirmed.store(false);
    m_haltRequested.store(false);
    // A resume ends any halt sequence: polling must not stay paused behind it.
    m_haltSeqInProgress.store(false);
    if (m_lastResetMode.load() == RM_RESET_AND_RUN) m_resetComplete.store(true);
    return 0;
}

int CDevice::Halt()
{
    if (!IsConnected()) {
        LogDebugMsg("Halt: not connected");
        return -1;
    }
    if (TARVOARM_Halt() != 0) {
        LogWarnMsg("Halt: TARVO API call failed");
        if (QueryHaltStatus() < 0) OnInvalidHaltStatus();
        return -1;
    }
    m_haltRequestMs.store(NowMs());
    m_haltRequested.store(true);
    return 0;
}

int CDevice::RunTo(U32 address)
{
    return RunTo(1, &address);
}

int CDevice::RunTo(U32 count, const U32* addresses)
{
    if (!CanStep()) {
        LogDebugMsg("run to: target not ready");
        return -1;
    }
    if (count == 0 || !addresses) return -1;
    const size_t savedBefore = m_savedBPs.size();
    for (U32 i = 0; i < count; ++i) {
        const U32 address = addresses[i];
        const DEVICE_BP bp = GetBreakpoint(address);
        const BP_STATES state = bp.occupied ? bp.state : BP_STATE_OFF;
        if (state == BP_STATE_DISABLED) m_savedBPs.push_back(bp);
        if (state != BP_STATE_ON && state != BP_STATE_ON_HIDDEN && IsConnected() &&
            SetBreakpoint(address, BP_STATE_ON_HIDDEN, ConfiguredBPType()) != 0) {
            LogWarnMsg("RunTo: could not set breakpoint on address %x", address);
            // The hidden breakpoints set for the addresses before go again.
            if (i > 0) {
                ClearAllBreakpoints(BP_STATE_ON_HIDDEN);
                RestoreSavedBPs();
            }
            m_savedBPs.resize(std::min(m_savedBPs.size(), savedBefore));
            return -1;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_runToMutex);
        m_runToOthers.assign(addresses + 1, addresses + count);
    }
    m_runToAddress.store(addresses[0]);
    U32 none = 0;
    m_pendingJobType.compare_exchange_strong(none, JT_RUN_TO);
    ScheduleContinue(GO_RUN_TO);
    return 1;
}

int CDevice::RunToJob(const DEVICE_JOB* job)
{
    const U32 count = job->buffer0 && job->size0 > 0 ? std::min(U32(job->arg1), (job->size0 - 1) / 4) : 0;
    if (count > 0) return RunTo(count, JobU32s(job->buffer0));
    return RunTo(U32(job->arg0));
}

bool CDevice::IsRunToAddress(U32 pc) const
{
    if (m_runToAddress.load() == I64(pc)) return true;
    std::lock_guard<std::mutex> lock(m_runToMutex);
    return std::find(m_runToOthers.begin(), m_runToOthers.end(), pc) != m_runToOthers.end();
}

void CDevice::ForgetRunTo()
{
    m_runToAddress.store(-1);
    std::lock_guard<std::mutex> lock(m_runToMutex);
    m_runToOthers.clear();
}

void CDevice::RestoreSavedBPs()
{
    std::vector<DEVICE_BP> saved;
    saved.swap(m_savedBPs);
    for (const DEVICE_BP& bp : saved) {
        if (bp.state != BP_STATE_OFF) SetBreakpoint(bp.address, bp.state, bp.type);
    }
}

int CDevice::SetSemihostingInputText(U32 length, const char* text)
{
    if (!text || strlen(text) != length) return -1;
    if (ISemiHostService* service = GetSemiHostService()) service->SetInputText(text);
    return 0;
}

// ---- Builders -------------------------------------------------------------------------------------

int CDevice::ScheduleContinue(RESUME_MODES mode)
{
    CDeviceAboutToResumeCallback();
    DEVICE_JOB job{};
    job.type = JT_CONTINUE;
    job.arg0 = U64(mode);
    return ScheduleJob(&job);
}

int CDevice::ScheduleHalt()
{
    DEVICE_JOB job{};
    job.type = JT_HALT;
    return ScheduleJob(&job);
}

int CDevice::ScheduleRunTo(U32 address)
{
    {
        std::lock_guard<std::mutex> lock(m_locationFuncsMutex);
        m_runToLocationFuncs.clear();
    }
    DEVICE_JOB job{};
    job.type = JT_RUN_TO;
    job.arg0 = address;
    return ScheduleJob(&job);
}

int CDevice::ScheduleRunTo(U32 count, const U32* addresses, const U64* functions)
{
    if (count == 0 || !addresses || U64(count) * 4 > JOB_MAX_BUFFER_SIZE) return -1;
    if (count == 1 && !functions) return ScheduleRunTo(addresses[0]);
    {
        // The target is halted: no run-to is under way that the names could belong to.
        std::lock_guard<std::mutex> lock(m_locationFuncsMutex);
        m_runToLocationFuncs.clear();
        for (U32 i = 0; functions && i < count; ++i) {
            if (functions[i] != 0) m_runToLocationFuncs[addresses[i]] = functions[i];
        }
    }
    if (count == 1) {
        DEVICE_JOB job{};
        job.type = JT_RUN_TO;
        job.arg0 = addresses[0];
        return ScheduleJob(&job);
    }
    DEVICE_JOB job{};
    job.type = JT_RUN_TO;
    job.arg0 = addresses[0];
    job.arg1 = count;
    if (SetJobBuffer(&job, 0, count * 4, addresses) != 0) return -1;
    return ScheduleJob(&job);
}

int CDevice::ScheduleSetSemihostingInputText(const char* text)
{
    const size_t length = text ? strlen(text) : 0;
    if (length > JOB_MAX_BUFFER_SIZE) return -1;
    DEVICE_JOB job{};
    job.type = JT_SET_SH_INPUT_TEXT;
    job.arg0 = length;
    SetJobBuffer(&job, 0, U32(length), text);
    return ScheduleJob(&job);
}

// ---- Halt watching --------------------------------------------------------------------------------

int CDevice::WaitForHaltedOrTimeout(U64 ms)
{
    const U64 start = NowMs();
    for (;;) {
        if (!IsConnected()) {
            // Nothing can connect while this thread waits: no halt will come.
            m_halted.store(false);
            return -1;
        }
        const bool halted = IsHalted() || (NowMs() - m_lastHaltQueryMs.load() > 50 && QueryHaltStatus() >= 1);
        m_halted.store(halted);
        if (halted) return 0;
        if (NowMs() - start >= ms) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void CDevice::CheckHandleResume()
{
    if (!IsConnected() || IsRunning() || IsHaltSequenceInProgress()) return;
    const int status = PollTargetHaltStatus(5000);
    if (status == -1) {
        OnInvalidHaltStatus();
    } else if (status == 0) {
        // Something else let the target run.
        m_running.store(true);
        m_halted.store(false);
        m_haltConfirmed.store(false);
        PostInternalJob(JT_CONTINUE, JOB_STATUS_DONE, GO_USER, 0, 0);
    }
}

void CDevice::CheckHandleHalt(bool pollNow)
{
    if (!IsRunning() || !IsConnected()) return;
    if (IsHaltSequenceInProgress() && !m_haltRequested.load()) return;
    const int status = PollTargetHaltStatus(pollNow ? 0 : GetHaltPollPeriodMs());
    if (status == -1) {
        OnInvalidHaltStatus();
        m_haltSeqInProgress.store(false);
        return;
    }
    if (status != 1) return;
    // Texts of host calls served while the core ran come before anything this halt brings.
    if (ISemiHostService* service = GetSemiHostService()) service->DeliverServedWhileRunning();
    m_haltSeqInProgress.store(true);
    const bool requested = m_haltRequested.exchange(false);
    // Marked before the halt is published: a window that looks while a host call is served must not
    // take the stop for a halt, since no event follows the run that goes on after it.
    m_haltUnderReview.store(!requested);
    m_running.store(false);
    m_halted.store(true);
    LogDebugMsg("Target has halted. Evaluating halt conditions...");
    const U32 pc = TARVOARM_ReadReg(GetPCProbeIndex()) & ~1u;
    SetRegVal(kRegPC, pc);
    if (requested) {
        PassTrapOfRequestedHalt(pc);
        HandleUnconditionalHalt();
        return;
    }
    const bool runsOn = ResumeWhenSHIRQIsDiscarded(pc) || CheckHandleSemihostingIRQ(pc);
    m_haltUnderReview.store(false);
    if (runsOn) {
        m_haltSeqInProgress.store(false);
    } else if (m_haltRequested.exchange(false)) {
        // A halt asked for while the call was served: the core stays after the trap.
        HandleUnconditionalHalt();
    } else {
        UpdateTargetExecState();
        EvalBPCondAndContinueHaltSeq(pc);
    }
}

void CDevice::CompleteRequestedHalt(U64 timeoutMs)
{
    const U64 start = NowMs();
    while (m_haltRequested.load() && IsRunning() && IsConnected() && !m_stop.load()) {
        CheckHandleHalt(true);
        if (!m_haltRequested.load() || NowMs() - start >= timeoutMs) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// ---- The halt sequence ----------------------------------------------------------------------------

U32 CDevice::GetSemihostingTrapSize(U32 pc)
{
    U16 half = 0;
    if (ReadHalfWord(pc & ~1u, &half) != 0) return 0;
    const bool thumb = IsCortexM() || GetExecMode() == EXEC_MODE_THUMB;
    if (thumb) return ICACHE_IsSemihostingTrapOpcode(half) ? 2 : 0;
    U32 word = 0;
    if (ReadWord(pc & ~3u, &word) != 0) return 0;
    return ICACHE_IsSemihostingTrapOpcode(word) ? 4 : 0;
}

bool CDevice::ResumeWhenSHIRQIsDiscarded(U32 pc)
{
    ISemiHostService* service = GetSemiHostService();
    if (service && service->IsEnabled()) return false;
    if (IsRunToAddress(pc)) return false;
    const DEVICE_BP bp = GetBreakpoint(pc);
    if (bp.occupied && bp.state == BP_STATE_ON) return false;
    if (GetSemihostingTrapSize(pc) == 0 || StopAfterTrapForHalt(pc)) return false;
    Continue();
    return true;
}

bool CDevice::IsHaltWaiting() const
{
    return m_haltRequested.load() || IsJobQueued(JT_HALT);
}

bool CDevice::StopAfterTrapForHalt(U32 pc)
{
    if (!IsHaltWaiting()) return false;
    // A halt asked for while the target stood at the trap (its job waits behind the call) stops
    // the run right after it: the core is left where that halt would have found it, the call's
    // answer in place.
    PassSemihostingTrap(pc, false);
    m_haltRequested.store(true);
    return true;
}

void CDevice::PassTrapOfRequestedHalt(U32 pc)
{
    const U32 trap = GetSemihostingTrapSize(pc);
    if (trap == 0) return;
    // The halt found the core at a trap: the call is served now, since a resume goes on after
    // it. A breakpoint or run-to address on the trap keeps the core there, as a stop at it would.
    const DEVICE_BP bp = GetBreakpoint(pc);
    if ((bp.occupied && bp.state == BP_STATE_ON) || IsRunToAddress(pc)) {
        ServeSemihostingTrapOnce(pc, false);
    } else {
        PassSemihostingTrap(pc, false);
    }
}

bool CDevice::CheckHandleSemihostingIRQ(U32 pc)
{
    ISemiHostService* service = GetSemiHostService();
    if (!service || !service->IsEnabled() || GetSemihostingTrapSize(pc) == 0) return false;
    const DEVICE_BP bp = GetBreakpoint(pc);
    const bool userBP = bp.occupied && bp.state == BP_STATE_ON;
    service->SetAutoResume(!userBP && !IsRunToAddress(pc));
    return HandleSemihostingIRQ(pc);
}

int CDevice::ServeSemihostingTrapOnce(U32 pc, bool resumeAfterInput)
{
    if (m_servedTrapPC.load() == I64(pc)) return 0;
    ISemiHostService* service = GetSemiHostService();
    if (!service || !service->IsEnabled()) return 0;
    service->SetAutoResume(resumeAfterInput);
    // Handed over, whatever the answer: the trap is not served again before it is left.
    m_servedTrapPC.store(pc);
    const char answer = HandOverSemihostingCall(service, pc);
    return answer == ISemiHostService::kWaiting || answer == ISemiHostService::kExited ? 1 : 0;
}

char CDevice::HandOverSemihostingCall(ISemiHostService* service, U32 pc)
{
    const char answer = service->HandleInterrupt(pc);
    // A service that did not mark the exit before its note: marked now.
    if (answer == ISemiHostService::kExited) MarkProgramEnded();
    return answer;
}

void CDevice::MarkProgramEnded()
{
    // The core stays halted at the exit for inspection; no run command leaves it before a reset
    // or a new session starts the program again.
    if (!m_programEnded.exchange(true)) LogDebugMsg("Target program has exited");
}

int CDevice::PassSemihostingTrap(U32 pc, bool resumeAfterInput)
{
    const U32 trap = pc ? GetSemihostingTrapSize(pc) : 0;
    if (trap == 0) return 0;
    if (HasProgramEnded() || ServeSemihostingTrapOnce(pc, resumeAfterInput) == 1) {
        LogDebugMsg("Semihosting call keeps the target at its trap");
        return -1;
    }
    if (TARVOARM_WriteReg(GetPCProbeIndex(), pc + trap) == 0) SetRegVal(kRegPC, pc + trap);
    m_servedTrapPC.store(-1);
    return 0;
}

bool CDevice::HandleSemihostingIRQ(U32 pc)
{
    ISemiHostService* service = GetSemiHostService();
    if (!service) return false;
    // Handed over, whatever the answer: leaving the trap does not serve it again.
    m_servedTrapPC.store(pc);
    if (HandOverSemihostingCall(service, pc) != ISemiHostService::kServed || !service->IsAutoResuming())
        return false;
    // The halt at the trap was never shown: the run goes on as if there had been none, so no
    // window hears of a resume.
    if (StopAfterTrapForHalt(pc) || Continue() != 0) return false;
    m_hostCallRunStartMs.store(NowMs());
    m_hostCallRun.store(true);
    return true;
}

void CDevice::EvalBPCondAndContinueHaltSeq(U32 pc)
{
    bool evaluate = false;
    bool listedOn = false;
    {
        std::lock_guard<std::mutex> lock(m_bpListMutex);
        const int index = BpListFindLocked(pc);
        if (index >= 0 && m_bpList[index].state == BP_STATE_ON) {
            listedOn = true;
            ++m_bpList[index].hitCount;
            evaluate = m_bpList[index].evaluate != 0;
        }
    }
    if (evaluate) {
        // The sequence stays in progress until the GUI side ends it.
        CDeviceEvalBPConditionCallback(pc);
        return;
    }
    if (!listedOn && GetBreakpoint(pc).state == BP_STATE_ON_HIDDEN) {
        LogDebugMsg("Target has halted on invisible BP");
        CompleteSrcStepAndContHaltSeq(pc);
        return;
    }
    OnHalted();
}

void CDevice::HandleUnconditionalHalt()
{
    UpdateTargetExecState();
    OnHalted();
}

void CDevice::OnHalted()
{
    if (!RunsDeviceWork()) {
        m_pendingHaltSeqEnd.store(HALT_SEQ_END_STAY_HALTED);
        m_jobAvailable.Signal();
        return;
    }
    const U32 pc = GetCurrentPC();
    const DEVICE_BP bp = GetBreakpoint(pc);
    const bool atBreakpoint = bp.occupied && bp.state == BP_STATE_ON;
    const bool atRunTo = m_runToAddress.load() >= 0 && IsRunToAddress(pc);
    // A source step has shown its stop; any other stop hides the inlined calls beginning at the
    // PC up to the function its breakpoint's or run-to's location names (a halt: every one).
    if (!atRunTo || !DeviceJobTable::IsStepType(m_pendingJobType.load())) {
        std::vector<U64> names;
        {
            std::lock_guard<std::mutex> lock(m_locationFuncsMutex);
            const auto runTo = m_runToLocationFuncs.find(pc);
            if (atRunTo) names.push_back(runTo != m_runToLocationFuncs.end() ? runTo->second : 0);
            m_runToLocationFuncs.clear();
        }
        if (atBreakpoint) names.push_back(GetBreakLocationFunc(pc));
        PresentStop(pc, names);
    }
    ForgetRunTo();
    m_halted.store(true);
    m_haltConfirmed.store(true);
    m_haltRequested.store(false);
    m_haltedSinceTraceRead.store(true);
    LogDebugMsg("Target has halted and all halt conditions were passed");
    // The hidden breakpoints go; a user breakpoint one shared the address with comes back.
    ClearAllBreakpoints(BP_STATE_ON_HIDDEN);
    if (atRunTo) {
        RestoreSavedBPs();
        const U32 pending = m_pendingJobType.load();
        if (DeviceJobTable::IsStepType(pending)) {
            // The step is over before its completion is out: the GUI drops step events that arrive
            // while a step is in progress.
            m_stepInProgress.store(false);
            PostInternalJob(pending, JOB_STATUS_DONE, 0, pc, 0);
        } else if (pending == JT_RUN_TO) {
            if (pc == U32(GetConfigParam(DCP_BREAK_AT_SYMBOL_ADDR))) {
                m_resetComplete.store(true);
                m_programStarted.store(true);
                PostInternalJob(JT_RUN_TO, JOB_STATUS_DONE, 0, pc, 0);
            }
            PostInternalJob(JT_HALT, JOB_STATUS_DONE, 0, pc, HALT_REASON_RUN_TO);
        }
    } else {
        m_savedBPs.clear();
        if (IsProgramStarted())
            PostInternalJob(JT_HALT, JOB_STATUS_DONE, 0, pc,
                            atBreakpoint ? HALT_REASON_BREAKPOINT : HALT_REASON_PLAIN);
    }
    m_pendingJobType.store(0);
    m_haltSeqInProgress.store(false);
    m_stepInProgress.store(false);
}

void CDevice::CarryOutHaltSeqEnd()
{
    switch (m_pendingHaltSeqEnd.exchange(HALT_SEQ_END_NONE)) {
    case HALT_SEQ_END_STAY_HALTED:
        OnHalted();
        break;
    case HALT_SEQ_END_CONTINUE:
        // A halt requested while the decision was pending stops the run it would have resumed.
        if (m_haltRequested.exchange(false))
            OnHalted();
        else
            Continue();
        break;
    default:
        break;
    }
}

// ---- Requests and connection loss -----------------------------------------------------------------

void CDevice::CheckHandleNotifications()
{
    CarryOutHaltSeqEnd();
    const int connectMode = m_pendingConnectMode.exchange(-1);
    if (connectMode >= 0) {
        FinishConnect(CONNECT_MODES(connectMode));
        PostInternalJob(JT_CONNECT, IsConnected() ? JOB_STATUS_DONE : JOB_STATUS_FAILED, U64(connectMode),
                        GetCurrentPC(), 0);
    }
    const int resetMode = m_pendingResetMode.exchange(-1);
    if (resetMode >= 0) {
        FinishReset(RESET_MODES(resetMode));
        PostInternalJob(JT_RESET, JOB_STATUS_DONE, U64(resetMode), GetCurrentPC(), 0);
    }
    if (m_pendingInitSPandPC.exchange(false)) {
        // SP and PC go into a stopped core: a running one (after a Reset & Run, or a download that
        // let it run on) is halted first, without a halt sequence, as the halt at the new PC is
        // the one reported.
        if (IsConnected() && IsRunning() && (QueryHaltStatus() >= 1 || TARVOARM_Halt() == 0)) {
            if (WaitForHaltedOrTimeout(kStopForNewPCTimeoutMs) == 0) {
                // Seen here: the halt watching must not take this halt for one of its own.
                m_running.store(false);
                m_haltRequested.store(false);
                UpdateTargetExecState();
            } else {
                LogErrorMsg("Target did not halt for setting SP and PC");
            }
        }
        InitTargetSPandPC();
        // The target stands at the new PC: that is the halt the listeners are told of.
        if (IsTargetHalted()) m_haltConfirmed.store(true);
        PostInternalJob(JT_HALT, JOB_STATUS_DONE, 0, GetCurrentPC(), HALT_REASON_PC_SET);
    }
}

void CDevice::OnInvalidHaltStatus()
{
    if (!IsConnected()) return;
    // Logged once per loss: the polls go on after it.
    if (m_connectionLost.exchange(true)) return;
    CloseHostCallsWhileRunning();
    int code = 0;
    if (TARVOARM_GetTargetExitCode(&code) == 0) {
        // The program ended and the server with it: no loss, the session is over.
        m_programEnded.store(true);
        LogDebugMsg("Target program exited with code %d", code);
        if (ISemiHostService* service = GetSemiHostService()) service->OnTargetExited(code);
    } else {
        LogWarnMsg("Invalid connection status received");
    }
    m_haltConfirmed.store(false);
    CancelJobs(JT_ANY, 4);
    CDeviceConnectionLostCallback();
}
