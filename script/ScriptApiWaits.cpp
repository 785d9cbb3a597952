/*
 * Lets a script call return only after the device work it started is done. Finish takes a
 * command's result, looks up its waits by command id and variant, and RunWaits performs them in
 * table order as a device job, a halt or a program opening. File.Open inside a script function is
 * the exception: only its call level is noted, and RunPutOffWaits catches up on the waits later.
 * ForgetPutOffWaits drops that note once the function has returned.
 */
#include "script/ScriptApiInternal.h"

#include "device/Device.h"
#include "device/DeviceEvents.h"
#include "script/Action.h"
#include "script/Project.h"
#include "script/TvScript.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <iterator>

using namespace Action;

namespace {

// Up to two job waits per command; rows of the switching commands exist once per variant.
struct WAIT_ROW
{
    int id;
    int variant;
    ScriptApi::API_WAIT waits[2];
    // Number of used entries in waits. With 1 the second entry is only zero-filled and must not be
    // run.
    int count;
};

constexpr ScriptApi::API_WAIT W(U32 type, bool pump = false)
{
    return {type, pump};
}

// The first row matching both id and variant wins, and a command without a row waits for nothing.
// Order within a row matters: a halt command first waits for its job and then for the halted
// state.
constexpr WAIT_ROW kWaitTable[] = {
    {CMD_FileOpen, 0, {W(ScriptApi::kWaitProgramOpened, true), W(JT_END_DOWNLOAD)}, 2},
    {CMD_FileLoad, 0, {W(JT_END_DOWNLOAD)}, 1},
    // The finder's rules open the program file again.
    {CMD_ProjAddRootPath, 0, {W(ScriptApi::kWaitProgramOpened, true)}, 1},
    {CMD_ProjAddSearchPath, 0, {W(ScriptApi::kWaitProgramOpened, true)}, 1},
    {CMD_ProjAddFileAlias, 0, {W(ScriptApi::kWaitProgramOpened, true)}, 1},
    {CMD_DebugDownload, 0, {W(JT_END_DOWNLOAD)}, 1},
    {CMD_EditTarvoSettings, 0, {W(JT_CONFIGURE)}, 1},
    {CMD_EditTerminalSettings, 0, {W(JT_START_SWO_TRACE), W(JT_STOP_SWO_TRACE)}, 2},
    {CMD_EditDataGraphSettings, 0, {W(JT_START_SWO_TRACE), W(JT_STOP_SWO_TRACE)}, 2},
    {CMD_EditSysVar, 0, {W(JT_SET_CONFIG_PARAM, true)}, 1},
    {CMD_DebugSetSteppingMode, 0, {W(JT_SET_CONFIG_PARAM)}, 1},
    {CMD_SetDevice, 0, {W(JT_SET_CONFIG_PARAM)}, 1},
    {CMD_SetTarvoScript, 0, {W(JT_SET_CONFIG_PARAM)}, 1},
    {CMD_SetTarvoLogFile, 0, {W(JT_SET_CONFIG_PARAM)}, 1},
    {CMD_SetHostInterface, 0, {W(JT_SET_CONFIG_PARAM)}, 1},
    {CMD_SetTargetInterface, 0, {W(JT_SET_CONFIG_PARAM)}, 1},
    {CMD_SetTIFSpeed, 0, {W(JT_SET_CONFIG_PARAM)}, 1},
    {CMD_SetTIFScanChain, 0, {W(JT_SET_CONFIG_PARAM)}, 1},
    {CMD_DebugConnect, 0, {W(JT_CONNECT, true)}, 1},
    {CMD_ExecConnect, 0, {W(JT_CONNECT, true)}, 1},
    {CMD_DebugStop, 0, {W(JT_DISCONNECT)}, 1},
    {CMD_DebugDisconnect, 0, {W(JT_DISCONNECT)}, 1},
    {CMD_DebugContinue, 0, {W(JT_CONTINUE)}, 1},
    {CMD_DebugHalt, 0, {W(JT_HALT), W(ScriptApi::kWaitHalted)}, 2},
    {CMD_ExecReset, 0, {W(JT_RESET), W(ScriptApi::kWaitHalted)}, 2},
    {CMD_DebugStepInto, 0, {W(JT_STEP_INTO), W(JT_STEP_INST)}, 2},
    {CMD_DebugStepOver, 0, {W(JT_STEP_OVER), W(JT_STEP_INST)}, 2},
    {CMD_DebugStepOut, 0, {W(JT_STEP_OUT), W(JT_STEP_INST)}, 2},
    {CMD_DebugSetNextPC, 0, {W(JT_WRITE_REG)}, 1},
    {CMD_DebugSetNextStmnt, 0, {W(JT_WRITE_REG)}, 1},
    {CMD_DebugRunTo, 0, {W(JT_RUN_TO)}, 1},
    {CMD_SetSWO, 0, {W(JT_STOP_SWO_TRACE)}, 1},
    {CMD_SetSWO, 1, {W(JT_START_SWO_TRACE)}, 1},
    {CMD_SetKVT, 0, {W(JT_STOP_KVT)}, 1},
    {CMD_SetKVT, 1, {W(JT_START_KVT)}, 1},
    {CMD_BreakSetOnSrc, 0, {W(JT_SET_BP), W(JT_SET_BPS)}, 2},
    {CMD_BreakSetOnSrcEx, 0, {W(JT_SET_BP), W(JT_SET_BPS)}, 2},
    {CMD_BreakEnableOnSrc, 0, {W(JT_SET_BP), W(JT_SET_BPS)}, 2},
    {CMD_BreakDisableOnSrc, 0, {W(JT_SET_BP), W(JT_SET_BPS)}, 2},
    {CMD_BreakSetType, 0, {W(JT_SET_BP), W(JT_SET_BPS)}, 2},
    {CMD_BreakClearOnSrc, 0, {W(JT_CLEAR_BP), W(JT_CLEAR_BPS)}, 2},
    {CMD_BreakSet, 0, {W(JT_SET_BP)}, 1},
    {CMD_BreakSetEx, 0, {W(JT_SET_BP)}, 1},
    {CMD_BreakEnable, 0, {W(JT_SET_BP)}, 1},
    {CMD_BreakDisable, 0, {W(JT_SET_BP)}, 1},
    {CMD_BreakClear, 0, {W(JT_CLEAR_BP)}, 1},
    {CMD_BreakClearAll, 0, {W(JT_CLEAR_ALL_BPS)}, 1},
    {CMD_BreakClearAllOnData, 0, {W(JT_CLEAR_ALL_WPS)}, 1},
    {CMD_BreakEdit, 0, {W(JT_EDIT_BP)}, 1},
    {CMD_BreakEditOnData, 0, {W(JT_CLEAR_WPS), W(JT_SET_WPS)}, 2},
    {CMD_BreakEditOnSymbol, 0, {W(JT_CLEAR_WPS), W(JT_SET_WPS)}, 2},
    {CMD_ExecDownload, 0, {W(JT_WRITE_MEM), W(JT_END_DOWNLOAD)}, 2},
    {CMD_DebugExec, 0, {W(JT_EXEC_TARVO_CMD)}, 1},
    // Target access
    {CMD_TargetSetReg, 0, {W(JT_WRITE_REG), W(JT_WRITE_CP_REG)}, 2},
    {CMD_TargetWriteU32, 0, {W(JT_WRITE_MEM), W(JT_END_DOWNLOAD)}, 2},
    {CMD_TargetWriteU16, 0, {W(JT_WRITE_MEM), W(JT_END_DOWNLOAD)}, 2},
    {CMD_TargetWriteU8, 0, {W(JT_WRITE_MEM), W(JT_END_DOWNLOAD)}, 2},
    {CMD_TargetFillMemory, 0, {W(JT_WRITE_MEM), W(JT_END_DOWNLOAD)}, 2},
    {CMD_TargetSaveMemory, 0, {W(JT_READ_MEM)}, 1},
    {CMD_TargetLoadMemory, 0, {W(JT_WRITE_MEM), W(JT_END_DOWNLOAD)}, 2},
    {CMD_TargetSetAccessWidth, 0, {W(JT_SET_CONFIG_PARAM)}, 1},
    {CMD_TargetSetEndianess, 0, {W(JT_SET_CONFIG_PARAM)}, 1},
};

// Data and symbol breakpoints wait by the state their command leaves.
constexpr ScriptApi::API_WAIT kSetWps[] = {W(JT_SET_WPS)};
constexpr ScriptApi::API_WAIT kClearWps[] = {W(JT_CLEAR_WPS)};

// Limits how many device events one wait dispatches, so a steady stream of them cannot hold the
// script.
constexpr int kMaxEventsPerWait = 10;
// Longest wait for the halted state; after it the script goes on regardless.
constexpr qint64 kHaltWaitMs = 100;

std::atomic<void (*)(U32, bool)> g_observer{nullptr};

// The script call level of the function whose File.Open waits are put off; 0: none.
int g_putOffLevel = 0;

// The pointer is loaded once into a local, so an observer removed between the test and the call
// cannot turn into a null call.
void Observe(U32 jobType, bool pump)
{
    if (auto* observer = g_observer.load()) observer(jobType, pump);
}

} // namespace

namespace ScriptApi {

// The span points into the constant table and stays valid for the whole run. For CMD_SetSWO,
// variant 1 yields the start job and variant 0 the stop job; a variant without a row yields an
// empty span.
std::span<const API_WAIT> GetWaits(int id, int variant)
{
    for (const WAIT_ROW& row : kWaitTable) {
        if (row.id == id && row.variant == variant) return {row.waits, size_t(row.count)};
    }
    return {};
}

std::span<const API_WAIT> GetStateWaits(int bpState)
{
    switch (bpState) {
    case BP_STATE_ON:
    // A disabled breakpoint waits for the set job just like an enabled one; only switching it off
    // waits for the clear job.
    case BP_STATE_DISABLED:
        return kSetWps;
    case BP_STATE_OFF:
        return kClearWps;
    default:
        return {};
    }
}

void SetWaitObserver(void (*observer)(U32 jobType, bool pump))
{
    g_observer.store(observer);
}

// Waits for the job, then dispatches pending device events on the calling thread, so their
// handlers have run before the script continues. The return value is that of the wait; the events
// do not change it.
int WaitForDeviceJob(U32 jobType, bool processEvents)
{
    Observe(jobType, processEvents);
    CDevice* device = CDevice::GetInstance();
    const int result = device->WaitForJobSlot(jobType, processEvents, 0xFFFFFFFF);
    for (int i = 0; i < kMaxEventsPerWait; ++i) {
        TARGET_EVENT event{};
        CDeviceEventQueuePop(&event);
        // The event starts zeroed, and kind 0 marks an empty queue. With 12 events queued, 10 are
        // dispatched here and 2 stay for later.
        if (event.kind == 0) break;
        CDeviceEventDispatch(event);
    }
    return result;
}

// Polls about once a millisecond without processing events. A device that is already halted
// returns true without any sleep, and false means the time limit passed.
bool WaitUntilHalted()
{
    Observe(kWaitHalted, false);
    CDevice* device = CDevice::GetInstance();
    QDeadlineTimer deadline(kHaltWaitMs);
    for (;;) {
        if (device->IsHalted()) return true;
        QThread::msleep(1);
        if (deadline.hasExpired()) return false;
    }
}

bool WaitUntilProgramOpened()
{
    Observe(kWaitProgramOpened, true);
    while (CProject::Instance()->IsProgramOpening()) {
        // Leaves the loop when the script is to close or the application is shutting down, as the
        // opening may then never finish.
        if (TvScript::IsCloseRequested() || QCoreApplication::closingDown()) return false;
        // The opening needs the event loop to make progress, so events are processed here, without
        // user input.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
        QThread::yieldCurrentThread();
    }
    return true;
}

void RunPutOffWaits()
{
    if (g_putOffLevel == 0) return;
    // Cleared before waiting, because the wait processes events that can lead back here; a nested
    // call then finds 0 and returns instead of waiting again.
    g_putOffLevel = 0;
    ScriptApiDetail::RunWaits(GetWaits(CMD_FileOpen));
}

// callLevel is the level left after a function returned. A note from level 2 is dropped when the
// level falls to 1, while a note from level 1 survives the return of a nested function.
void ForgetPutOffWaits(int callLevel)
{
    if (g_putOffLevel > callLevel) g_putOffLevel = 0;
}

bool IsConnectPending()
{
    CDevice* device = CDevice::GetInstance();
    int ring = 0;
    // All three must hold: a connect job is still found, the program has not started, and the
    // device thread is there to serve the job.
    return device->FindJob(JT_CONNECT, &ring) >= 0 && !device->IsProgramStarted() &&
           device->IsDeviceThreadRunning();
}

bool IsDeviceThreadRunning()
{
    return CDevice::GetInstance()->IsDeviceThreadRunning();
}

} // namespace ScriptApi

namespace ScriptApiDetail {

// The results of the waits are ignored: a halt that timed out does not stop the waits after it or
// change what the command returns.
void RunWaits(std::span<const ScriptApi::API_WAIT> waits)
{
    for (const ScriptApi::API_WAIT& wait : waits) {
        if (wait.jobType == ScriptApi::kWaitHalted) {
            ScriptApi::WaitUntilHalted();
        } else if (wait.jobType == ScriptApi::kWaitProgramOpened) {
            ScriptApi::WaitUntilProgramOpened();
        } else {
            ScriptApi::WaitForDeviceJob(wait.jobType, wait.pump);
        }
    }
}

int Finish(int id, I64 result, int variant)
{
    // A failed command is returned at once without waiting. The test is made on 64 bits, so a
    // value of 0x80000000 counts as success here and turns negative only in the cast to int.
    if (result < 0) return int(result);
    // The open goes on in the background; what the script runs next waits for it first.
    if (id == CMD_FileOpen && TvScript::GetCallLevel() > 0) {
        // One level is kept for all put-off opens, so a later File.Open replaces the note of an
        // earlier one.
        g_putOffLevel = TvScript::GetCallLevel();
        return int(U32(U64(result)));
    }
    RunWaits(ScriptApi::GetWaits(id, variant));
    return int(U32(U64(result)));
}

} // namespace ScriptApiDetail
