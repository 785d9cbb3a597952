#pragma once

#include "probe/StaticTarget.h"
#include "probe/sim/CodePages.h"
#include "probe/sim/SystemModel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct uc_struct;

// The built-in simulated Cortex-M target: a CPU emulator core over the device's memory map,
// with the private peripheral bus of CSystemModel, run control, breakpoints and data
// watchpoints. The emulator belongs to one worker thread: it runs the core in time slices
// and carries out every other access to it as a task between slices. While the worker is
// idle (the core halted) a caller does such work itself under the worker's lock, a step
// and the first slice of a go included. IsHalted reads an atomic flag only. Single steps
// run on a second engine over the same memory (see CreateEngine).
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
    int Go(bool overBreakpoint) override { return GoFor(0, overBreakpoint); }
    void SetHostCallHandler(TARVO_PF_HOST_CALL pfHandler) override { m_pfHostCall.store(pfHandler); }
    // Runs at most numInstructions (0: no limit), then halts as on a request; a breakpoint at the
    // PC is stepped over as Go steps over it.
    int GoFor(U64 numInstructions, bool overBreakpoint = true);
    int Step() override;

    int ReadReg(U32 index, U32* pValue) override;
    int WriteReg(U32 index, U32 value) override;

    U32 ReadMemory(U32 addr, U32 numBytes, U8* pData, U32 width) override;
    U32 WriteMemory(U32 addr, U32 numBytes, const U8* pData, U32 width) override;

    int PlaceBreakpoint(U32 addr, U32 implFlags, bool softAllowed, U32* pPlaced) override;
    int RemoveBreakpoint(U32 addr, U32 placed) override;
    int PlaceDataEvent(const TARVO_DATA_EVENT& event) override;
    int RemoveDataEvent(const TARVO_DATA_EVENT& event) override;

    // ---- Data channels. The instruction trace records executed PCs into a ring and counts
    // per-halfword statistics only while it runs; SWO reads the ITM FIFO; high-speed sampling
    // reads memory blocks at every period of emulated time while the core runs.
    int HasCapability(int capability) override;
    U32 RawTraceCapabilities() override;
    int StraceConfig(const char* sConfig) override;
    int StraceStart() override;
    int StraceStop() override;
    int StraceRead(U32* paPC, U32 maxItems) override;
    int StraceGetInstStats(U64* paWork, U32 start, U32 numEntries, U32 kindA, U32 kindB) override;
    int SwoControl(U32 command, void* pArg) override;
    int SwoEnable(U32 cpuHz, U32 swoHz, U32 mode, U32 portMask) override;
    int SwoDisable(U32 portMask) override;
    int SwoRead(int port, U8* pData, U32 size) override;
    int SwoSpeeds(U32 cpuHz, U32 maxSwoHz, U32* paSpeed, U32 numSpeeds) override;
    int HssStart(const TARVO_HSS_BLOCK* paBlock, int numBlocks, int periodUs) override;
    int HssStop() override;
    int HssRead(void* pData, U32 size) override;
    // "SetSTraceBufferSize <PCs>", "SetSTraceInstStats 0|1", "Test.HssTimestamp <us>",
    // "Test.StepTakesInterrupts 0|1", "Test.StoreShortcut 0|1" (stores to RAM without code go
    // straight to memory; on by default).
    int ExecCommand(const char* sCommand, char* sError, int errorSize) override;

    static constexpr U32 DEFAULT_TRACE_SIZE = 1u << 20; // PCs
    static constexpr U32 MAX_TRACE_SIZE = 1u << 26;
    static constexpr U32 TRACE_MARKER_RESET = 0xFFFFFFF0u;
    static constexpr U32 TRACE_MARKER_OVERFLOW = 0xFFFFFFF1u;
    // Sampling: the shortest period, which a period of 0 ("as fast as possible") takes, the
    // largest record and the probe-side buffer.
    static constexpr U32 HSS_MIN_PERIOD_US = 10;
    static constexpr U32 HSS_MAX_RECORD = 64 * 1024;
    static constexpr size_t HSS_BUFFER_SIZE = 4 * 1024 * 1024;

    // Emulated time in core clock cycles since the target was created.
    U64 EmulatedCycles();
    // Bytes the program wrote to an ITM stimulus port, oldest first, and their removal.
    U32 ItmPeek(U32 port, U8* pData, U32 size);
    void ItmConsume(U32 port, U32 numBytes);

private:
    static constexpr U32 XPSR_T = 0x01000000u; // the Thumb state bit
    static constexpr const char* NO_ANSWER = "Simulator: the simulated core does not answer";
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
        Run
    };
    struct BLOCK_INFO // a translated block as the engine reports it, decoded once; 8 bytes
    {
        static constexpr U16 COUNT = 0x3FFF; // instructions, those an IT block skips included
        static constexpr U16 FPU = 0x4000;   // holds a floating-point instruction
        static constexpr U16 RAM = 0x8000;   // lies in RAM
        U32 addr = 1;                        // never a block's address: an empty entry
        U16 size = 0;
        U16 bits = 0;
        U32 Count() const { return bits & COUNT; }
        bool Fpu() const { return (bits & FPU) != 0; }
        bool Ram() const { return (bits & RAM) != 0; }
    };
    struct BP_MAP // one bit per halfword of a memory region
    {
        U32 start;
        U32 size;
        std::vector<U64> aBits;
    };

    // What the trace records of a translated block: its instructions and, with statistics,
    // their counters.
    struct TRACE_BLOCK
    {
        U32 addr = 1;
        U32 size = 0;
        std::vector<U32> aPc;
        std::vector<U64*> aFetched; // per instruction (statistics only)
        std::vector<U64*> aNotExec; // per instruction inside an IT block, else null (statistics only)
        U32 numInIt = 0;
        U64* pBranchNotExec = nullptr; // the block ends with a conditional branch: its counter
        U32 fallThrough = 0;           // and the address after it
        U32 branchTarget = 0;
    };
    static constexpr U32 STAT_PAGE_HALFWORDS = 2048;
    struct STAT_PAGE
    {
        U64 aFetched[STAT_PAGE_HALFWORDS] = {};
        U64 aNotExec[STAT_PAGE_HALFWORDS] = {};
    };
    struct IT_RANGE // the conditional instructions of one IT block
    {
        U32 first;
        U32 last;
        size_t hook;
    };

    // The engine's callbacks (worker thread, inside an emulation slice).
    friend struct SIM_HOOKS;
    // Tests hold the worker with a task of their own and shorten the callers' wait.
    friend class SimWorker;

    // Worker
    void WorkerMain();
    // Runs fn on the worker (inline when already there), pausing a running core around it.
    // False, with an error logged, when the worker does not take it up in time: fn did not run.
    bool RunOnCore(const std::function<void()>& fn);
    bool OnCore() const;
    bool StopCore(bool withdraw);
    void RunInline(const std::function<void()>& fn);
    void QueueLog(ETarvoLogKind kind, std::string text);
    void FlushLog();

    // Everything below runs on the worker thread.
    uc_struct* OpenEngine();
    int CreateEngine();
    void DestroyEngine();
    int ResetCore();
    ESlice RunSlice(U64 maxInstructions, bool takeInterrupts);
    ESlice Emulate(U64 maxInstructions);
    ESlice StepSlice();
    ESlice FinishSlice(int ucError);
    bool ServeHostCall(U32 trapPc);
    bool ServeHostCallInSlice(U32 trapPc);
    static U32 ReadForHostCall(void* pContext, U32 addr, U32 numBytes, U8* pData);
    U32 ReadOnCore(U32 addr, U32 numBytes, U8* pData, U32 width);
    void BeginSlice(bool takesInterrupts, U64 maxInstructions);
    void StopSlice();
    void NoteFpuAccess();
    void PlanFastPath();
    void StopBeforeBlock(U32 addr);
    bool StepEngineFits(U32 pc);
    void UseEngine(uc_struct* pEngine);
    void NoteRamCode(U32 addr, U32 size);
    bool HasRamCode(U32 addr, U32 size) const;
    void SettleCount(U32 pc);
    void DecodeBlock(BLOCK_INFO& b, U32 addr, U32 size);
    U32 CountInstructions(U32 start, U32 end, bool* pFpu);
    U32 InstructionSize(U32 pc);
    U32 FaultingInstruction(U32 faultAddr);
    bool FpuBlocked(U32 pc);
    bool ConditionPasses();
    void SetExits(U32 stepTarget);
    void ApplyExits(uc_struct* pEngine, std::vector<U64>& aCurrent, std::vector<U64> aExits);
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
    void PlanPeripheralSpans();
    U32 PeripheralSpanLeft(U32 addr) const;
    void NotePeripheralAccess(U32 addr);
    bool ReadGuest(U32 addr, void* pData, U32 size);
    bool WriteGuest(U32 addr, const void* pData, U32 size);
    U32 AccessPpb(U32 addr, U32 numBytes, U8* pData, const U8* pWrite, U32 width);

    // Trace and statistics (worker)
    void RecordBlock(const TRACE_BLOCK& block);
    const TRACE_BLOCK* TraceBlock(U32 addr, U32 size);
    void RecordStep(U32 pc, bool conditionPassed);
    void UndoRecord(U32 numRun);
    void ResolveBranch(U32 nextPc);
    void AppendTrace(const U32* paPc, size_t count);
    void NoteItBlock(U32 itAddr);
    void InstallItHooks();
    void RemoveItHooks();
    void ForgetTraceCode();
    U64* StatCounter(U32 addr, bool notExec);
    bool IsCondBranch(U32 pc, U32* pTarget);
    // Sampling (worker)
    U64 CyclesToNextSample() const;
    U64 SampleDueCycle(U64 index) const;
    void TakeSamples();
    void TakeHaltSample();
    void AppendSample(U32 stampUs);

    uc_struct* m_pUc = nullptr;         // the main engine
    uc_struct* m_pStepUc = nullptr;     // the step engine (worker only)
    uc_struct* m_pRunning = nullptr;    // the engine of the slice running now (worker only)
    uc_struct* m_pCore = nullptr;       // the engine holding the core's state (worker only)
    std::vector<U64> m_aContextBuffer;  // a saved state, moving between the engines
    std::vector<size_t> m_aEngineWords; // of a saved state: the engine's own
    std::vector<U64> m_aMainWords;
    std::vector<U64> m_aStepWords;
    std::vector<std::vector<bool>> m_aRamCode; // per region of m_aBpMap: 1 KB pages the main engine ran
    U64 m_storedCodeFirst = 0;                 // what a step stored into such pages
    U64 m_storedCodeEnd = 0;
    CCodePages m_codePages; // of the main engine
    CSystemModel m_model;
    bool m_hasFpu = false;
    // Peripheral space without a model: reads zero, writes vanish, the first access to each
    // page is logged. The engines keep pointers to the spans while they live.
    struct PERIPHERAL_SPAN
    {
        CSimTarget* pTarget;
        U32 start;
        U32 size;
    };
    static constexpr U32 PERIPHERAL_PAGE = 4096;
    std::vector<PERIPHERAL_SPAN> m_aPeripheral;
    std::unordered_set<U32> m_peripheralPagesLogged; // worker

    // Worker control (m_mutex guards the command, the task slot and m_quit).
    std::thread m_worker;
    std::thread::id m_workerId;
    std::atomic<std::thread::id> m_inlineThread{};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    ECommand m_command = ECommand::None;
    const std::function<void()>* m_pTask = nullptr;
    bool m_taskTaken = false;                    // the worker has started m_pTask
    std::chrono::milliseconds m_waitLimit{2000}; // how long a caller waits for the worker
    bool m_quit = false;
    bool m_sleeping = false; // running, but nothing to do until an event or a request
    std::atomic<bool> m_running{false};
    std::atomic<TARVO_PF_HOST_CALL> m_pfHostCall{nullptr};
    std::atomic<bool> m_haltRequest{false};
    std::atomic<int> m_pauseRequests{0};

    // Slice state (worker thread only)
    U64 m_executed = 0; // instructions of the slice, counted per translated block
    U64 m_budget = 0;
    U64 m_fastBudget = 0; // the block callback's plain path runs below it
    U64 m_accounted = 0;
    U64 m_sliceLimit = 0;
    bool m_sliceTakesInterrupts = false;
    bool m_skipBpOnce = false; // the instruction under the PC runs before its breakpoint counts
    bool m_stepping = false;
    // A step takes a pending interrupt first, as a core whose debugger leaves interrupts unmasked
    // while stepping does: the step ends on the handler's first instruction.
    bool m_stepTakesInterrupts = false;
    int m_blocksRun = 0;
    bool m_hookStop = false;           // a callback ended the slice
    bool m_stoppedBeforeBlock = false; // ... before the block at m_stopBlock ran
    U32 m_stopBlock = 0;
    bool m_exactNeeded = false; // the next block must run one instruction at a time
    U32 m_blockStart = 0;       // the block running now and the count before it
    U32 m_blockEnd = 0;
    U64 m_blockBase = 0;
    bool m_faultAddrValid = false;
    U32 m_faultAddr = 0;
    std::vector<BLOCK_INFO> m_aBlockCache;
    U16 m_slowBlockBits = BLOCK_INFO::FPU | BLOCK_INFO::RAM; // blocks with these take the full look
    std::vector<U64> m_aExits;          // where translation stops: breakpoints and a step's end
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

    // Instruction trace and statistics (worker, or a caller in its place)
    bool m_recording = false;
    bool m_traceStarted = false; // since the first start: reads and statistics answer
    bool m_statsWanted = true;
    bool m_statsOn = false;
    U32 m_traceSize = DEFAULT_TRACE_SIZE;
    std::vector<U32> m_aTrace;
    U64 m_traceHead = 0;        // PCs and markers written since the start
    size_t m_traceWrite = 0;    // its place in the ring
    U64 m_traceFloor = 0;       // the oldest still in the ring
    U64 m_traceCursor = 0;      // where the next read goes on, backwards
    bool m_traceRestart = true; // the core ran: the next read starts at the newest
    bool m_gapDelivered = false;
    const TRACE_BLOCK* m_pRecBlock = nullptr; // the block recorded last and the ring before it
    U64 m_recMark = 0;
    U32 m_lastItPass = 0;
    U64* m_pPendingBranch = nullptr; // a conditional branch ran: taken or not shows at the next PC
    U32 m_pendingFallThrough = 0;
    U32 m_pendingTarget = 0;
    std::vector<TRACE_BLOCK> m_aTraceCache;
    std::unordered_map<U32, std::unique_ptr<STAT_PAGE>> m_statPages;
    std::unordered_set<U32> m_itSlots;            // instructions inside a known IT block
    std::unordered_map<U32, IT_RANGE> m_itRanges; // by the IT instruction's address
    std::vector<U32> m_aItToHook;
    U64 m_totalFetched = 0;
    U64 m_totalNotExec = 0;

    // SWO: the port the last read came from, whose bytes a discard of n bytes releases.
    int m_swoPort = 0;

    // High-speed sampling
    bool m_hssActive = false;
    bool m_hssStarted = false;
    std::vector<TARVO_HSS_BLOCK> m_aHssBlock;
    U32 m_hssRecordSize = 0;
    U32 m_hssPeriodUs = 0;
    U32 m_hssClockHz = 0;
    U64 m_hssStartCycle = 0;
    U64 m_hssIndex = 0; // samples taken since the start
    U64 m_hssNextCycle = 0;
    static constexpr U64 HSS_NO_RECORD = ~U64(0);
    U64 m_hssLastCycle = HSS_NO_RECORD; // the core's cycle count when the newest record was taken
    U32 m_hssStampBase = 0;
    bool m_hssDropLogged = false;
    std::deque<U8> m_hssData;
    std::vector<U8> m_hssRecord; // one record being taken

    // Log lines from the worker wait here for the next call from outside.
    std::mutex m_logMutex;
    std::vector<std::pair<ETarvoLogKind, std::string>> m_aLog;
    std::atomic<bool> m_hasLog{false};
};
