#pragma once

#include "probe/StaticTarget.h"
#include "probe/sim/SystemModel.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct uc_struct;

// The built-in simulated Cortex-M target: a CPU emulator core over the device's memory map,
// with the private peripheral bus of CSystemModel, run control, breakpoints and data
// watchpoints. The emulator belongs to one worker thread: it runs the core in time slices
// and carries out every other access to it as a task between slices, so callers on any
// thread never touch the emulator themselves. IsHalted reads an atomic flag only.
class CSimTarget : public CStaticTarget
{
public:
    explicit CSimTarget(U32 serialNumber);
    ~CSimTarget() override;
    CSimTarget(const CSimTarget&) = delete;
    CSimTarget& operator=(const CSimTarget&) = delete;

    const char* FirmwareText() const override;
    int SelectDevice(const TARVO_DEVICE_ENTRY& device) override;
    void Disconnect() override;

    int Reset() override;
    int Halt() override;
    int IsHalted() override;
    int Go() override { return GoFor(0); }
    // Runs at most numInstructions (0: no limit), then halts as on a request.
    int GoFor(U64 numInstructions);
    int Step() override;

    int ReadReg(U32 index, U32* pValue) override;
    int WriteReg(U32 index, U32 value) override;

    U32 ReadMemory(U32 addr, U32 numBytes, U8* pData, U32 width) override;
    U32 WriteMemory(U32 addr, U32 numBytes, const U8* pData, U32 width) override;

    int PlaceBreakpoint(U32 addr, U32 implFlags, bool softAllowed, U32* pPlaced) override;
    int RemoveBreakpoint(U32 addr, U32 placed) override;
    int PlaceDataEvent(const TARVO_DATA_EVENT& event) override;
    int RemoveDataEvent(const TARVO_DATA_EVENT& event) override;

    // Emulated time in core clock cycles since the target was created.
    U64 EmulatedCycles();
    // Bytes the program wrote to an ITM stimulus port, oldest first, and their removal.
    U32 ItmPeek(U32 port, U8* pData, U32 size);
    void ItmConsume(U32 port, U32 numBytes);

private:
    static constexpr U32 XPSR_T = 0x01000000u; // the Thumb state bit
    enum class ETrap
    {
        None,
        Breakpoint,
        Interrupt
    };
    enum class ESlice
    {
        Continue,
        Halted,
        Sleeping
    };
    enum class ECommand
    {
        None,
        Run,
        Step
    };
    struct BLOCK_INFO // a translated block as the engine reports it, decoded once
    {
        U32 addr = 1; // never a block's address: an empty entry
        U32 size = 0;
        U32 count = 0;     // instructions, those an IT block skips included
        bool fpu = false;  // holds a floating-point instruction
    };
    struct BP_MAP // one bit per halfword of a memory region
    {
        U32 start;
        U32 size;
        std::vector<U64> aBits;
    };

    // The engine's callbacks (worker thread, inside an emulation slice).
    friend struct SIM_HOOKS;

    // Worker
    void WorkerMain();
    // Runs fn on the worker (inline when already there), pausing a running core around it.
    void RunOnCore(const std::function<void()>& fn);
    bool OnCore() const;
    void RunInline(const std::function<void()>& fn);
    void QueueLog(ETarvoLogKind kind, std::string text);
    void FlushLog();

    // Everything below runs on the worker thread.
    int CreateEngine();
    void DestroyEngine();
    int ResetCore();
    ESlice RunSlice(U64 maxInstructions, bool takeInterrupts);
    ESlice Emulate(U64 maxInstructions);
    ESlice StepSlice();
    ESlice FinishSlice(int ucError);
    void BeginSlice(bool takesInterrupts, U64 maxInstructions);
    void StopSlice();
    void SettleCount(U32 pc);
    const BLOCK_INFO& BlockInfo(U32 addr, U32 size);
    U32 CountInstructions(U32 start, U32 end, bool* pFpu);
    U32 InstructionSize(U32 pc);
    U32 FaultingInstruction(U32 faultAddr);
    bool FpuBlocked(U32 pc);
    bool ConditionPasses();
    void SetExits(U32 stepTarget);
    U64 PlanBudget() const;
    bool ServeEventInSlice(U32 pc, bool* entered);
    void SyncTime();
    U32 Reg(int ucReg);
    void SetReg(int ucReg, U32 value);
    int ExecutionPriority();
    bool TakeInterrupt();
    bool EnterException(U32 exc, U32 returnAddr);
    bool ReturnFromException(U32 excReturn);
    bool RaiseFault(U32 exc, U32 cfsr, U32 faultAddr, U32 returnAddr);
    void LockUp(const char* why, U32 pc);
    ESlice ShowLockup();
    bool IsWaitInstruction(U32 pc);
    bool IsBreakpoint(U32 addr) const;
    void SetBreakpointBit(U32 addr, bool on);
    bool WatchMatches(U64 addr, int size, bool write, U32 value) const;
    void UpdateWatchHooks();
    bool ReadGuest(U32 addr, void* pData, U32 size);
    bool WriteGuest(U32 addr, const void* pData, U32 size);
    U32 AccessPpb(U32 addr, U32 numBytes, U8* pData, const U8* pWrite, U32 width);

    uc_struct* m_pUc = nullptr;
    CSystemModel m_model;
    bool m_hasFpu = false;

    // Worker control (m_mutex guards the command, the task slot and m_quit).
    std::thread m_worker;
    std::thread::id m_workerId;
    std::atomic<std::thread::id> m_inlineThread{};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    ECommand m_command = ECommand::None;
    const std::function<void()>* m_pTask = nullptr;
    bool m_quit = false;
    bool m_sleeping = false; // running, but nothing to do until an event or a request
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_haltRequest{false};
    std::atomic<int> m_pauseRequests{0};

    // Slice state (worker thread only)
    U64 m_executed = 0; // instructions of the slice, counted per translated block
    U64 m_budget = 0;
    U64 m_accounted = 0;
    U64 m_sliceLimit = 0;
    bool m_sliceTakesInterrupts = false;
    bool m_skipBpOnce = false; // the instruction under the PC runs before its breakpoint counts
    bool m_stepping = false;
    int m_blocksRun = 0;
    bool m_hookStop = false;   // a callback ended the slice
    bool m_exactNeeded = false; // the next block must run one instruction at a time
    U32 m_blockStart = 0;      // the block running now and the count before it
    U32 m_blockEnd = 0;
    U64 m_blockBase = 0;
    bool m_faultAddrValid = false;
    U32 m_faultAddr = 0;
    std::vector<BLOCK_INFO> m_aBlockCache;
    std::vector<U64> m_aExits; // where translation stops: breakpoints and a step's end
    bool m_exitsAreBreakpoints = false; // m_aExits holds the breakpoints as they are
    ETrap m_trap = ETrap::None;
    U32 m_trapNo = 0;
    U32 m_trapPc = 0;
    bool m_watchHit = false;
    bool m_lockedUp = false;
    U32 m_lockedUpAt = 0;
    bool m_lockupLogged = false;
    U32 m_lockupPc = 0;
    bool m_waitingForInterrupt = false; // after WFI/WFE
    U64 m_runLimit = 0;                 // instructions left of a bounded run; 0 = no bound
    bool m_bounded = false;

    // Breakpoints and watchpoints (changed by tasks only)
    std::vector<BP_MAP> m_aBpMap;
    std::map<U32, U32> m_bpCount;
    std::vector<TARVO_DATA_EVENT> m_aWatch;
    size_t m_hookWatchWrite = 0;
    size_t m_hookWatchRead = 0;
    size_t m_hookWatchCode = 0;

    // Log lines from the worker wait here for the next call from outside.
    std::mutex m_logMutex;
    std::vector<std::pair<ETarvoLogKind, std::string>> m_aLog;
    std::atomic<bool> m_hasLog{false};
};
