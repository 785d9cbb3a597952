#pragma once

#include "app/SrcLoc.h"
#include "app/Types.h"
#include "app/Watchpoint.h"
#include "device/DeviceBP.h"
#include "device/DeviceConfig.h"
#include "device/DeviceJob.h"
#include "device/FailedReads.h"
#include "device/JobSignal.h"
#include "probe/TarvoApi.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct TARVO_DATA_EVENT;
struct TARVO_HSS_BLOCK;
class ISemiHostService;

// The one object through which the program reaches the target. It owns the device thread, which
// takes jobs out of three rings (0 run control, breakpoints and writes; 1 reads; 2 core speed),
// runs them against the probe and hands every finished job back to the GUI thread as an event.
class CDevice : public QThread
{
    Q_OBJECT

public:
    static constexpr U32 kRingSize = 10000;
    static constexpr U32 kNumRings = 3;
    static constexpr U32 kMaxJobsPerBatch = 100;
    static constexpr U32 kIdleWaitMs = 50;
    // How long the device thread polls without pausing while a source step runs to its target, and
    // the poll period after that.
    static constexpr U64 kStepSpinMs = 10;
    static constexpr U32 kStepPollMs = 5;
    static constexpr int kNumRegs = 30;
    static constexpr int kRegSP = 13;
    static constexpr int kRegPC = 15;
    static constexpr int kRegCPSR = 16;
    // Logical register numbers and CPU modes of the register index mapping.
    static constexpr int kMaxLogicalReg = 82;
    static constexpr int kNumCpuModes = 171;
    static constexpr int kCurrentCpuMode = 170;

    // Creates the object and starts its thread on first use.
    static CDevice* GetInstance();
    // Registers DEVICE_JOB for queued signals under its own name.
    static void RegisterMetaTypes();
    ~CDevice() override;

    // ---- Jobs ---------------------------------------------------------------------------------
    // Copies the record into its ring; 0 queued, -1 refused (the caller's buffers are freed then).
    int ScheduleJob(const DEVICE_JOB* job);
    // GUI-side waits: 0 done, -1 timeout or device thread gone, 1 nothing to wait for. A timeout
    // of 0xFFFFFFFF takes the type's default.
    int WaitForJob(U32 queueClass, U32 slot, bool pump, U32 timeoutMs);
    int WaitForJobSlot(U32 type, bool pump, U32 timeoutMs);
    // Attaches a copy of size bytes (zeros for null data) plus a terminating zero as buffer index.
    static int SetJobBuffer(DEVICE_JOB* job, U32 index, U32 size, const void* data);
    void FreeJobBuffers(DEVICE_JOB* job);
    void DiscardJob(DEVICE_JOB* job);
    bool IsValidJob(const DEVICE_JOB* job) const;
    // Slot index of the first queued job of the type (JT_ANY: any) or -1. queueClass: 0 to 2 one
    // ring, 3 the type's own ring, 4 or null all rings; receives the ring where it was found.
    int FindJob(U32 type, int* queueClass = nullptr) const;
    bool IsJobQueued(U32 type) const;
    // Clears the pending flag of every cancellable queued job of the type (JT_ANY: all) in the ring
    // (3 the type's own, 4 all); returns how many were cancelled.
    int CancelJobs(U32 type, U32 queueClass);

    static U32 GetJobQueue(U32 type) { return DeviceJobTable::Get(type).queue; }
    static U32 GetJobTimeout(U32 type) { return DeviceJobTable::Get(type).timeout; }
    static const char* GetJobName(U32 type) { return DeviceJobTable::Get(type).name; }

    // Completions of a muted type are retired without an event.
    void SetJobEventMuted(U32 type, bool muted);
    bool IsJobEventMuted(U32 type) const;

    // Device-made completions (run-control outcomes no queued job carries).
    void PostJobCopy(const DEVICE_JOB* job);
    void PostInternalJob(U32 type, U32 status, U64 arg0, U64 result, U64 result2);

    // The recursive job mutex: held by the device thread for a batch, by the GUI while it opens a
    // program file.
    void LockJobs()
    {
        m_jobMutex.lock();
        ++JobLockDepth();
    }
    void UnlockJobs()
    {
        --JobLockDepth();
        m_jobMutex.unlock();
    }
    // True on the device thread and for a caller that holds the job lock (the device thread is
    // between batches then): there the probe and the lists may be driven.
    bool RunsDeviceWork() const { return IsDeviceThread() || JobLockDepth() > 0; }

    // Asks the device thread to end and wakes it; IsDeviceThreadRunning tells when it has, and
    // WaitDeviceThread waits for that. Once either says so, everything the thread did is ordered
    // before the caller's next step.
    void RequestStop();
    bool IsStopRequested() const { return m_stop.load(); }
    bool IsDeviceThreadRunning() const;
    bool WaitDeviceThread(U32 timeoutMs);
    bool IsDeviceThread() const;

    struct JobStats
    {
        U64 processed;
        U64 cancelled;
        U64 discarded;
        U64 posted;
    };
    JobStats GetJobStats() const;

    // ---- Run state (written by the device thread, read anywhere) ---------------------------------
    bool IsConnected() const { return m_connected.load(); }
    bool IsConnectionLost() const { return m_connectionLost.load(); }
    // The target's program has ended. Over a GDB server the session ends with it (the server
    // served the exit and is gone): reported as a connection loss all the same. On the simulated
    // target the core stays halted at the exit, connected, and refuses to run or step until a
    // reset or a new session.
    bool HasProgramEnded() const { return m_programEnded.load(); }
    // The semihosting service served the program's exit: marked before its note goes out, so
    // whoever reads the note finds the program ended.
    void MarkProgramEnded();
    bool IsHalted() const { return m_halted.load(); }
    bool IsHaltConfirmed() const { return m_haltConfirmed.load(); }
    // The core has stopped and the device thread has not yet decided whether the stop is shown:
    // a host call it serves and runs on from is not. Windows count such a stop as running.
    bool IsHaltUnderReview() const { return m_haltUnderReview.load(); }
    bool IsRunning() const { return m_running.load(); }
    // A halt was asked for and the device thread has not yet seen the core stop for it.
    bool IsHaltRequested() const { return m_haltRequested.load(); }
    bool IsResetComplete() const { return m_resetComplete.load(); }
    bool IsProgramStarted() const { return m_programStarted.load(); }
    // Set by the main window once a downloaded program is ready (the halted timer then runs the
    // project's AfterTargetHalt).
    void SetProgramStarted(bool started) { m_programStarted.store(started); }
    bool IsStepInProgress() const { return m_stepInProgress.load(); }
    bool IsHaltSequenceInProgress() const { return m_haltSeqInProgress.load(); }
    bool IsSimpleTraceStarted() const { return m_straceStarted.load(); }
    bool IsKVTStarted() const { return m_kvtStarted.load(); }
    bool IsHSSStarted() const { return m_hssStarted.load(); }
    bool IsSWOStarted() const { return m_swoStarted.load(); }
    bool IsMemoryAccessible() const;
    bool IsTargetHalted();

    // Register cache by logical register number, -1 when unknown.
    I64 GetRegCache(int index) const;
    // The cached PC, 0 when unknown.
    U32 GetCurrentPC() const;
    int GetDeviceFamily() const { return m_deviceFamily.load(); }
    bool IsCortexM() const;
    bool IsArmFamily() const { return IsArmFamily(m_deviceFamily.load()); }
    static bool IsCortexMFamily(int family);
    static bool IsArmFamily(int family);
    // The probe register index of the PC for the current core.
    U32 GetPCProbeIndex() const { return IsCortexM() ? 15 : 9; }

    // ---- Execution state (written by the device thread after every halt, read anywhere) --------
    int GetCPUMode() const { return m_cpuMode.load(); }
    int GetExecMode() const { return m_execMode.load(); }
    // The function symbol at the PC (0 none) and the last source location there (-1 none).
    U64 GetPCFunction() const { return m_pcFunction.load(); }
    I32 GetPCFileIndex() const { return m_pcFileIndex.load(); }
    I32 GetPCLine() const { return m_pcLine.load(); }
    // Whether the PC at pc is shown at the call site of an inlined call, as after a source step
    // that stopped on the call's first instruction coming from another line, or a stop that hides
    // the inlined calls beginning there; loc takes the site, instance (when given) the outermost
    // inlined instance hidden (0 when not known).
    bool GetPCInlinedCallSite(U32 pc, CSrcLoc* loc, U64* instance = nullptr) const;
    // The function shown as current at pc: the function around the hidden inlined calls when the
    // PC is shown at a call site, else the innermost function there (inlined ones too). GUI thread
    // or device thread; takes the program's lock.
    U64 GetShownFunction(U32 pc) const;
    // The return address of the frame the core is halted in (-1 unknown). It holds for the PC and
    // SP it was found at only: an unwind of an earlier halt that delivers its answer late does not
    // pass for the frame the core is in now.
    I64 GetStepValue() const;
    // For the cached PC and SP.
    void SetStepValue(I64 value);
    void SetStepValue(I64 value, U32 pc, U32 sp);

    // Probe register index of a logical register (0 to 82) in a CPU mode (kCurrentCpuMode: the
    // current one); -1 when the core has no such register. Any thread.
    int MapRegIndex(I64 reg, int mode) const;
    // The probe registers a register location's register covers, in the current mode: one for a
    // core register, one or two single-precision registers for a floating-point one (its DWARF
    // number: s0 = 64, d0 = 256). Writes them to indices (room for 2) and returns their number, 0
    // when the core has none of them. Any thread.
    int MapLocRegs(U32 reg, U32* indices) const;
    // The logical register (0 to 16) that the probe index stands for in the current mode, or -1.
    int MapRegIndexForMode(I64 probeIndex) const;
    // The mapping itself for a family, without the caches.
    static int ComputeRegIndex(int family, I64 reg, int mode);
    int GetCPUModeFromCPSR(U32 cpsr);
    int GetExecModeFromCPSR(U32 cpsr, ARM_EXEC_MODES* out);

    // What the execution state needs of the open program file. The debug-information layer installs
    // its answers once; until then (and for a null member) every query answers "none".
    struct PROGRAM_QUERIES
    {
        I64 (*getEntryAddr)();      // -1 when no program file is open
        I64 (*getLowestLoadAddr)(); // lowest start of the loaded segments, -1 when none
        // The last source location at the address; false when there is no line information.
        bool (*getLastSrcLocAt)(U32 addr, I32* fileIndex, I32* line);
        U64 (*getOutermostFunctionAt)(U32 addr); // symbol handle, 0 none
    };
    // The queries must live as long as the process (or until replaced).
    static void SetProgramQueries(const PROGRAM_QUERIES* queries);

    // ---- Requests left for the device thread by code that connected, reset or downloaded itself --
    void SetPendingConnectMode(int mode) { m_pendingConnectMode.store(mode); }
    void SetPendingResetMode(int mode) { m_pendingResetMode.store(mode); }
    void RequestInitSPandPC() { m_pendingInitSPandPC.store(true); }
    int GetPendingConnectMode() const { return m_pendingConnectMode.load(); }
    int GetPendingResetMode() const { return m_pendingResetMode.load(); }

    // ---- Configuration (device thread through jobs; readers take copies) -------------------------
    int Configure(const char* settingsText);
    int SetConfigParam(DEV_CONFIG_PARAMS id, int value);
    int SetConfigParam(DEV_CONFIG_PARAMS id, const char* text);
    static void GetSettingsXml(const DEVICE_CONFIG& config, QByteArray& out);
    int SetTIFSpeed(U32 speedHz);
    void UpdateTIFSpeed();
    void UpdateEndianess();
    void ApplyDataEndianess(ARM_ENDIAN endian);
    int ScheduleConfigure(const char* settingsText);
    int ScheduleSetConfigParam(DEV_CONFIG_PARAMS id, int value);
    int ScheduleSetConfigParamStr(DEV_CONFIG_PARAMS id, const char* text);

    DEVICE_CONFIG GetConfig() const;
    int GetConfigParam(DEV_CONFIG_PARAMS id) const;
    QByteArray GetSettingsText() const;
    U32 GetTIFSpeedInUse() const { return m_speedInUse.load(); }
    int GetDataEndianess() const { return m_dataEndian.load(); }
    int GetInstEndianess() const { return m_instEndian.load(); }

    // Live values of the system variables for the interface speed and the scan chain.
    I32 GetTIFSpeedHz() const { return GetConfigParam(DCP_SPEED); }
    void SetTIFSpeedHz(I32 value) { SetConfigValue(DCP_SPEED, value); }
    I32 GetScanChainPos() const { return GetConfigParam(DCP_DR_PRE); }
    void SetScanChainPos(I32 value) { SetConfigValue(DCP_DR_PRE, value); }
    I32 GetScanChainLen() const { return GetConfigParam(DCP_IR_PRE); }
    void SetScanChainLen(I32 value) { SetConfigValue(DCP_IR_PRE, value); }

    // ---- Probe facts ----------------------------------------------------------------------------
    int UpdateDeviceInfo();
    void UpdateTarvoFuncPtrs();
    void UpdateTarvoLibPath();
    void UpdateTarvoDLLVersion();
    void UpdateFirmwareString();
    void UpdateSerialNumber();
    void UpdateNumDevices();
    int GetTarvoDLLVersion() const { return m_dllVersion.load(); }
    int GetNumDevices() const { return m_numDevices.load(); }
    U32 GetSerialNumber() const { return m_serialNo.load(); }
    U32 GetCoreId() const { return m_coreId.load(); }
    int GetCoreClass() const { return m_coreClass.load(); }
    U32 GetRAMStart() const { return m_ramStart.load(); }
    U32 GetRAMSize() const { return m_ramSize.load(); }
    U32 GetCoreInfoValue() const { return m_coreInfoValue.load(); }
    QByteArray GetCoreName() const;
    QByteArray GetFirmwareString() const;
    QString GetTarvoLibPath() const;
    // "6.10b" for 61002; empty when not connected. Any thread.
    QString GetTarvoLibVersionString() const;
    static QString FormatTarvoLibVersion(int version);
    // Device family of a probe core id (DF_NONE for ids outside the table).
    static int CoreIdToFamily(U32 coreId);

    // ---- Device log helpers (printf-style through the own formatter) -----------------------------
    static void LogDebugMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void LogWarnMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void LogInfoMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void LogErrorMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void LogAPICall(const char*, ...) {}
    // The handlers given to the probe library for its own output.
    static void TarvoLogHandler(const char* text);
    static void TarvoWarnHandler(const char* text);
    static void TarvoErrorHandler(const char* text);

    // ---- Connection, reset and probe commands ---------------------------------------------------
    int ScheduleConnect(CONNECT_MODES mode);
    int ScheduleReset(RESET_MODES mode);
    int ScheduleExecTarvoCmd(const char* command);
    int ScheduleGetDeviceInfo(const char* deviceName);
    int ScheduleResetTargetExecState();
    int ScheduleSetTargetExecState(U32 count, const I64* values);
    int ConnectSimple();
    int FinishConnect(CONNECT_MODES mode);
    int ResetHardware();
    int FinishReset(RESET_MODES mode);
    int ExecTarvoScript(const char* path);
    // 0 halted, -1 time out.
    int WaitForHaltedOrTimeout(U64 ms);

    // ---- Execution state operations (device thread) --------------------------------------------
    int UpdateTargetExecState() { return SetTargetExecState(0, nullptr); }
    void UpdateRegs(U32 count, const I64* values);
    void UpdateCPUMode();
    void UpdateExecMode();
    void SetRegVal(int reg, I64 value);
    // 0 when the PC was written, -1 otherwise.
    int InitTargetSPandPC();
    // 0, or -1 when the read failed (value 0xEEEEEEEE then).
    int ReadWord(U32 address, U32* value);
    // 0, or -1 when the read failed (value 0xEEEE then).
    int ReadHalfWord(U32 address, U16* value);
    // True when the probe reports an invalid halt status; the lost connection is handled then.
    bool TestConnectionLost();

    // ---- Memory, register and location access (device thread; ReadLoc also on the GUI thread) --
    // The configured access width (the system variable), AW_AUTO when there is none.
    static I8 GetDefaultAccessWidth();
    // 0 when the access may proceed, else -1 with the reason logged.
    int ValidateMemoryAccessParams(bool read, U32 address, U32 count, I8 width, U8* data, U8* status);
    // Reads return the bytes read and leave one status byte per data byte (0 read, 1 not).
    int ReadMemSimple(U32 address, U32 count, I8 width, U32 flags, U8* data, U8* status);
    int ReadMemItemWise(U32 address, U32 count, I8 width, U32 flags, U8* data, U8* status);
    int ReadMemChunkWise(U32 address, U32 count, U32 chunk, I8 width, U32 flags, U8* data, U8* status);
    // Writes return the bytes written.
    int WriteMemSimple(U32 address, U32 count, I8 width, U8* data);
    int WriteMemItemWise(U32 address, U32 count, I8 width, U8* data);
    int WriteMemChunkWise(U32 address, U32 count, U32 chunk, I8 width, U32 flags, U8* data);
    // Opens the probe's download bracket: its answer, or -1 when not connected.
    int BeginDownload();
    // The last end-of-download result of the probe (0 or negative).
    int GetDownloadResult() const { return m_downloadResult.load(); }
    // 1 to 8 bytes of a data location (kinds 1 to 5) in target byte order. 0 or -1.
    int ReadLoc(const ELF_SYM_LOC& loc, U32 size, U8* data);
    // Writes 1 to 8 bytes to a memory or register location. 0 or -1.
    int WriteLoc(const ELF_SYM_LOC& loc, U32 size, const U8* data);

    // ---- Builders of memory, register and location jobs (any thread). 0 queued, -1 not -------
    int ScheduleReadReg(U32 index);
    int ScheduleWriteReg(U32 index, I64 value);
    int ScheduleReadRegs(U32 count, const U32* indices);
    int ScheduleReadCPR(const ARM_CPR* cpr);
    int ScheduleWriteCPR(const ARM_CPR* cpr, U32 value);
    int ScheduleReadLoc(const ELF_SYM_LOC& loc, U32 size);
    int ScheduleReadLocs(U32 count, const ELF_SYM_LOC* locs, U32 tag);
    int ScheduleWriteLoc(const ELF_SYM_LOC& loc, U32 size, const U8* data);
    int ScheduleEndDownload(const char* text);
    // width: an ACCESS_WIDTHS value, AW_DEFAULT for the configured one.
    int ScheduleReadMem(U32 address, U32 count, U32 chunk, U8 width, U32 flags);
    int ScheduleWriteMem(U32 address, U32 count, const U8* data, U32 chunk, U8 width, U32 flags);
    // ranges: count {start, end} pairs (end exclusive) whose bytes follow each other in data.
    int ScheduleWriteMemMultiple(U32 count, const U32* ranges, U32 total, const U8* data, U32 chunk, U8 width,
                                 U32 flags);

    // ---- Target operations run by jobs ---------------------------------------------------------
    int Connect(CONNECT_MODES mode);
    int Disconnect();
    int Reset(RESET_MODES mode);
    int Halt();
    int Continue();
    int RunTo(U32 address);
    // Runs until the core reaches any of the addresses (a function's copies and inlined calls): a
    // hidden breakpoint at each, the halt at any of them the run-to's end.
    int RunTo(U32 count, const U32* addresses);
    int ExecTarvoCmd(const char* command, U32 answerSize, char* answer);
    int SetBreakpoint(U32 address, BP_STATES state, BP_TYPES type);
    int SetBreakpoints(U32 count, U32* addresses, BP_STATES state, BP_TYPES type);
    int ClearBreakpoint(U32 address);
    int ClearBreakpoints(U32 count, U32* addresses);
    int ClearAllBreakpoints();
    // Clears the listed breakpoints of one state; the count cleared, negative on failure.
    int ClearAllBreakpoints(BP_STATES state);
    int ResetBreakpointHitCounts();
    int SetWatchpoints(U32 count, WP* wps);
    int ClearWatchpoints(U32 count, WP* wps);
    int ClearAllWatchpoints();
    int ReadReg(U32 index, I64* value);
    int WriteReg(U32 index, I64 value);
    int ReadCPR(ARM_CPR* id, I64* value);
    int WriteCPR(ARM_CPR* id, U32 value);
    int ReadRegs(U32 count, const U32* indices, I64* values);
    int EndDownload(bool haltAndResume);
    int ReadMem(U32 address, U32 count, U32 chunk, I8 width, U32 flags, U8* data, U8* status);
    int WriteMem(U32 address, U32 count, U32 chunk, I8 width, U32 flags, U8* data);
    int WriteMemMultiple(U32 count, U32* ranges, U32 total, U8* data, U32 chunk, I8 width, U32 flags);
    int ResetTargetExecState();
    int SetTargetExecState(U32 count, const I64* values);
    int ReadLocs(U32 count, const ELF_SYM_LOC* locs, I64* values);
    int SetSemihostingInputText(U32 length, const char* text);
    // ---- Disassembly into the instruction cache (device thread; also callable on the GUI thread) --
    // The size to advance by, 0 when refused.
    U32 DisassInst(U32 address);
    // The number of addresses disassembled.
    int DisassInsts(U32 count, const U32* addresses);
    // The addresses of count instructions from address (before = 0) or of the before instructions
    // preceding it, into out (capacity entries). 0, or -1 when they do not fit or cannot be found.
    int DisassInsts(U32 address, U32 count, U32 before, U32 capacity, U32* out);
    // count {start, end} pairs. 0.
    int DisassAranges(U32 count, U32* ranges);
    // 0, or -1 for hi < lo or a range over 1,000,000 bytes.
    int DisassAddrRange(U32 lo, U32 hi);
    int ScheduleDisassInst(U32 count, const U32* addresses);
    int ScheduleDisassInstsEx(U32 address, U32 count, U32 before, bool notCancellable);
    int ScheduleDisassAranges(U32 count, const U32* ranges);
    // ---- Instruction trace, statistics, SWO, sampling and core speed (device thread) -------------
    // 0, or -1 (a start, stop or flush may also give the probe's negative answer).
    int EnableSimpleInstTrace();
    int DisableSimpleInstTrace();
    int StartSimpleInstTrace();
    int StopSimpleInstTrace();
    int FlushSimpleInstTraceBuffer();
    // The PCs delivered (markers dropped, bit 0 cleared, at most kMaxTraceRead), 0 or -1.
    int ReadSimpleInstTrace(U32 maximum, U32* pcs);
    // count {start, end} ranges; the per-halfword counts of each range follow each other in stats1
    // (executed) and stats2 (not executed), at most maximum entries. The entries delivered, or -1.
    int ReadSimpleTraceInstStats(U32 count, U32* ranges, U32 maximum, U8* stats1, U8* stats2, U64* last1,
                                 U64* last2);
    int StartSWOTrace(U32 coreSpeed, U32 swoSpeed, U32 portMask);
    int StopSWOTrace(U32 portMask);
    // Bytes read, or -1.
    int ReadSWOTrace(U32 port, U32 size, U8* data);
    // The number of speeds, or -1.
    int GetCompatibleSWOSpeeds(U32 coreSpeed, U32 maximum, U32* speeds);
    int StartKVT();
    int StopKVT();
    int ReadKVT(U32 channel, U32 size, U8* data);
    int WriteKVT(U32 channel, U32 size, U8* data);
    // Builders of the terminal's channel-0 transfers (any thread): a read of up to 4000 bytes, a
    // write of a copy of the data. 0 queued, -1 not.
    int ScheduleReadKVT();
    int ScheduleWriteKVT(U32 size, const U8* data);
    // ranges: count {start, end} pairs. 0, or -1 or the probe's negative answer.
    int StartHSS(U32 count, U8* ranges, int period, int flags);
    int StopHSS();
    // Bytes read; 0 on any failure.
    int ReadHSS(U32 size, U8* data);
    int GetDeviceInfo(const char* deviceName, U32 size, char* coreName);
    // The speed in Hz (also kept as the measured speed), or -1.
    int MeasureCoreSpeed();
    bool IsSimpleTraceEnabled() const { return m_straceEnabled.load(); }
    // 0 until a measurement succeeded.
    U32 GetMeasuredCoreSpeed() const { return m_coreSpeed.load(); }

    static constexpr U32 kMaxTraceRead = 100000;
    static constexpr U32 kMaxSWORead = 4000;
    static constexpr U32 kMaxHSSRead = 1000000;
    static constexpr U32 kMaxHSSRanges = 511;
    static constexpr U32 kMaxSWOSpeeds = 10;
    // Builders (any thread). 0 queued, -1 not.
    int ScheduleStartSimpleInstTrace();
    int ScheduleReadSimpleInstTrace();
    int ScheduleReadSimpleTraceInstStats(U32 count, const U32* ranges);
    int ScheduleFlushSimpleInstTraceBuffer();
    int ScheduleStartSWOTrace(U32 coreSpeed, U32 swoSpeed, U32 portMask);
    int ScheduleReadSWOTrace();
    int ScheduleGetCompatibleSWOSpeeds(U32 coreSpeed);
    int ScheduleStartHSS(U32 count, const U32* ranges, int period);
    int ScheduleReadHSS();
    int ScheduleMeasureCoreSpeed();
    // The probe calls of these channels; tests install their own (null: the probe's).
    struct TRACE_PROBE_CALLS
    {
        int (*straceConfig)(const char* config);
        int (*straceStart)();
        int (*straceStop)();
        int (*straceRead)(U32* pcs, U32 maximum);
        int (*straceGetInstStats)(U64* work, U32 start, U32 count, U32 kindA, U32 kindB);
        int (*swoControl)(U32 command, void* arg);
        int (*swoEnableTarget)(U32 coreSpeed, U32 swoSpeed, U32 mode, U32 portMask);
        int (*swoDisableTarget)(U32 portMask);
        int (*swoReadStimulus)(int port, U8* data, U32 size);
        int (*swoGetCompatibleSpeeds)(U32 coreSpeed, U32 maximum, U32* speeds, U32 count);
        int (*hssStart)(const TARVO_HSS_BLOCK* blocks, int count, int period, int flags);
        int (*hssStop)();
        int (*hssRead)(void* data, U32 size);
        int (*measureCPUSpeed)(U32 ramAddress, int preserveMem, int allowFail);
    };
    static void SetTraceProbeCalls(const TRACE_PROBE_CALLS* calls);

    // ---- Breakpoint and data-breakpoint lists ----------------------------------------------------
    // Both lists survive disconnection and are written on the device thread only, under a small
    // lock that readers on other threads take too; they get copies.
    static constexpr int kMaxBreakpoints = 256;
    static constexpr int kMaxWatchpoints = 256;
    // Code breakpoints, kept compact: listed records first, in insertion order.
    int BpListOccupied(int index) const;
    int BpListFind(U32 address) const;
    int BpListGetInsertPos() const;
    int BpListInsert(U32 address, BP_STATES state, BP_TYPES type);
    int BpListRemove(int index);
    int GetBreakpointCount() const;
    // The listed record of the address; for the hidden breakpoint's address a made-up record of
    // state BP_STATE_ON_HIDDEN; else all zero. Any thread.
    DEVICE_BP GetBreakpoint(U32 address) const;
    // Copies the listed records in list order to out (room for 256); their number. Any thread.
    int GetBreakpoints(DEVICE_BP* out) const;
    // Sets the evaluate flag of the listed record of the address; -1 when it is not listed. Any
    // thread.
    int SetBPEvaluateFlag(U32 address, bool on);
    // The address of run-to and source steps, -1 when there is none; a run to several addresses
    // has its first here.
    I64 GetHiddenBPAddress() const { return m_hiddenBPAddr.load(); }
    // The probe's handle of a breakpoint at the address, 0 when it has none.
    U32 FindProbeBPHandle(U32 address);
    // Implementation flags for the probe: the allowed kinds of the type plus the instruction set
    // the program file gives the address.
    static U32 GetTarvoBPImplFlags(U32 address, BP_TYPES type);
    // Data breakpoints: a removed record leaves a hole.
    int WpListOccupied(int index) const;
    int WpListFind(const WP& wp) const;
    int WpListGetInsertPos() const;
    int WpListInsert(const WP& wp);
    int WpListRemove(int index);
    // Copies the listed records in slot order to out (room for 256); their number. Any thread.
    int GetWatchpoints(WP* out) const;
    // The number of listed data breakpoints. Any thread.
    int GetWatchpointCount() const;
    // The probe's handle of the data breakpoint, -1 when it has none.
    I64 FindProbeWPHandle(const WP& wp);
    // The 28-byte data event of a record and its access and access-mask bytes.
    static void FillDataEvent(const WP& wp, TARVO_DATA_EVENT* event);
    static U8 GetDataEventAccess(const WP& wp);
    static U8 GetDataEventAccessMask(const WP& wp);
    // Lists the record, and arms or disarms it in the probe when connected; its error code (which
    // it also writes into the record), or -1 when the list has no room.
    int SetWatchpoint(WP& wp);
    int ClearWatchpoint(const WP& wp);
    // Clears the listed data breakpoints of one state; the count cleared.
    int ClearAllWatchpoints(BP_STATES state);

    // Builders of breakpoint jobs (any thread). 0 queued, -1 not.
    int ScheduleSetBreakpoint(U32 address, BP_STATES state, BP_TYPES type);
    int ScheduleSetBreakpoints(U32 count, const U32* addresses, BP_STATES state, BP_TYPES type);
    // The function each breakpoint address's location names (as gdb keeps it with the location):
    // a stop on the breakpoint hides the inlined calls beginning at the PC, innermost first, up to
    // that function. 0 names the innermost function at the address, as a breakpoint on a line or
    // an address does, and hides none; an address never named is 0. Any thread.
    void SetBreakLocationFuncs(U32 count, const U32* addresses, const U64* functions);
    U64 GetBreakLocationFunc(U32 address) const;
    int ScheduleClearBreakpoint(U32 address);
    int ScheduleClearBreakpoints(U32 count, const U32* addresses);
    int ScheduleClearAllBreakpoints();
    int ScheduleClearAllWatchpoints();

    // ---- Hardware capabilities (refreshed at connect) and the last-error texts -------------------
    bool CanAccessMemWhileRunning() const { return m_canAccessMemWhileRunning.load(); }
    bool IsSWOCapable() const { return m_swoCapable.load(); }
    bool IsStreamingTraceCapable() const { return m_streamingTraceCapable.load(); }
    bool IsSimpleTraceCapable() const { return m_simpleTraceCapable.load(); }
    bool ReadSWOTraceCapability();
    bool ReadStreamingTraceCapability();
    // id: DEVICE_ERR_MSGS. A text that is not empty is logged as a warning.
    void SetErrorMsg(int id, const char* text);
    QByteArray GetErrorMsg(int id) const;
    // The probe's capability answers; tests install their own (null: the probe's).
    struct CAPABILITY_QUERIES
    {
        int (*hasCapability)(int capability);
        int (*rawTraceControl)(U32 command, U32* arg);
    };
    static void SetCapabilityQueries(const CAPABILITY_QUERIES* queries);

    // ---- Run control and the halt sequence --------------------------------------------------------
    // Builders (any thread). 0 queued, -1 not.
    int ScheduleContinue(RESUME_MODES mode);
    int ScheduleHalt();
    int ScheduleRunTo(U32 address);
    // One run-to job to whichever of the addresses the core reaches first; functions (may be null)
    // name the function of each address's location, as SetBreakLocationFuncs.
    int ScheduleRunTo(U32 count, const U32* addresses, const U64* functions = nullptr);
    int ScheduleSetSemihostingInputText(const char* text);
    // Ends a halt sequence that waits for a breakpoint condition: the target stays halted. Called
    // off the device thread, it leaves a request that the device thread carries out.
    void OnHalted();
    void HandleUnconditionalHalt();
    void EvalBPCondAndContinueHaltSeq(U32 pc);
    // True when the target was resumed or will be.
    bool ResumeWhenSHIRQIsDiscarded(U32 pc);
    bool CheckHandleSemihostingIRQ(U32 pc);
    bool HandleSemihostingIRQ(U32 pc);
    // A halt is asked for and not yet taken: requested of the probe, or its job queued.
    bool IsHaltWaiting() const;
    // Before the run goes on from the trap at pc, once the call is dealt with: true when a halt
    // waits, which leaves the core after the trap and the halt requested.
    bool StopAfterTrapForHalt(U32 pc);
    // A requested halt that found the core at a trap serves the call and leaves the trap.
    void PassTrapOfRequestedHalt(U32 pc);
    // The size of the semihosting trap at pc (2 or 4), 0 when there is none. Device thread.
    U32 GetSemihostingTrapSize(U32 pc);
    // The session ends: calls of a running core are served at stops only from now on (until the
    // next connect), and the texts of those served so far go out before anything the end brings.
    void CloseHostCallsWhileRunning();
    // The semihosting service the halt sequence hands calls to; null: semihosting is off.
    static void SetSemiHostService(ISemiHostService* service);
    static ISemiHostService* GetSemiHostService();
    // The probe's handler of host calls a running simulated core makes, on the thread that runs it
    // (see TARVO_PF_HOST_CALL). The halt sequence would hand such a call to the service and resume
    // at once: the service serves it without the stop unless the program has ended or a halt is
    // asked for, where the stop decides as always.
    static int ServeHostCallWhileRunning(U32 pc, U32 op, U32 param, TARVO_PF_HOST_READ pfRead,
                                         void* pReadContext, U32* pR0);

    // ---- Stepping (device thread) -----------------------------------------------------------------
    // Jobs: 0 done, 1 (source steps) a run-to is pending and the completion follows through the
    // halt sequence, -1 stepping is not possible.
    int StepInst();
    // start: a new step; 0 goes on with the step after a halt at its hidden breakpoint.
    int StepInto(U8 start = 1);
    int StepOver(U8 start);
    int StepOut();
    // The step over under way (a step out of an inlined call is one in the caller) from the PC:
    // single steps, and runs to the next line, over a call or out of a loop.
    int StepOverOn();
    // The probe's answer to one instruction step, -1 when not connected.
    int StepInstBasic();
    // One instruction of a source step: a semihosting trap at the PC is served and passed as the
    // instruction, else StepInstBasic.
    int StepInstForSrcStep();
    // The source steps' reason for a stop on the first instruction of an exception handler that
    // returns to the code stepped; where it returns to is kept for the run there.
    static constexpr int kStepExceptionEntered = 4;
    // start as for StepInto. 0, or kStepExceptionEntered.
    int StepIntoSimple(U8 start);
    // Why it stopped: 0 another line, 1 a function was entered (its return address is the step
    // value), 2 a circular sequence, 3 maximum instructions stepped, kStepExceptionEntered, -1 a
    // failed step or a limit.
    int StepOverSimple(U32 maximum);
    int StepOutSimple();
    // The lowest address of the next source line with code when the way there from startPC (where
    // the step stands) is branch-free and stays in the function and the step's frame; -1
    // otherwise.
    I64 FindNextLineAddr(U32 startPC, const CSrcLoc& startLoc);
    // A halt at the hidden breakpoint of a source step: 0 the step is complete, 1 it goes on with
    // another run-to.
    int CompleteSrcStepOnHiddenBP(U32 pc);
    void CompleteSrcStepAndContHaltSeq(U32 pc);
    // Re-reads the execution state after a step and serves a semihosting call at the new PC.
    void OnStepped();
    // Builders (any thread). 0 queued, -1 not.
    int ScheduleStepInst();
    int ScheduleStepOut();

    // ---- Halt watching used by the run loop ------------------------------------------------------
    // 0 not connected or running, 1 halted, -1 invalid status, -2 asked too recently (period 0:
    // asks every time).
    int PollTargetHaltStatus(U32 periodMs);
    // A source step has let the target run to its hidden breakpoint and waits for the halt.
    bool IsStepRunPending() const { return IsStepInProgress() && IsRunning(); }
    // How often the halt watching asks the probe while the target runs: at every round in the
    // first moments of a step's run or of a run on from a served host call (most end within
    // microseconds), every few ms for the rest of it, else every 50 ms.
    U32 GetHaltPollPeriodMs() const;
    void CheckHandleNotifications();
    // pollNow asks the probe whatever the poll period.
    void CheckHandleHalt(bool pollNow = false);
    // A halt that an earlier job asked for is only noticed by the halt watching at its next poll.
    // A job that needs the halted core first waits (up to timeoutMs) for that halt and lets its
    // halt sequence run, so the sequence cannot end the job's own run-to or step afterwards.
    void CompleteRequestedHalt(U64 timeoutMs);
    void CheckHandleResume();
    void OnInvalidHaltStatus();
    void ResetState();
    void ResetExecState();
    void UpdateHWCapabilityFlags();

protected:
    CDevice();
    void run() override;

private:
    friend class CDeviceTestAccess;

    enum SlotState : U32
    {
        SLOT_EMPTY = 0,
        SLOT_CLAIMED = 1, // a scheduler is copying the record in
        SLOT_QUEUED = 2,  // published: the device thread may take it
        SLOT_RUNNING = 3, // taken by the device thread
        SLOT_POSTED = 4,  // handed to the GUI thread, emptied when delivered
    };
    struct JobSlot
    {
        std::atomic<U32> state{SLOT_EMPTY};
        DEVICE_JOB job{};
    };
    // kRingSize slots in a zeroed allocation (all bytes zero is an empty slot): a slot's page
    // is mapped when the slot is first used, not when the device is made.
    class SlotArray
    {
    public:
        SlotArray();
        ~SlotArray() { std::free(m_slots); }
        SlotArray(const SlotArray&) = delete;
        SlotArray& operator=(const SlotArray&) = delete;
        JobSlot& operator[](size_t i) { return m_slots[i]; }
        const JobSlot& operator[](size_t i) const { return m_slots[i]; }
        JobSlot* data() const { return m_slots; }
        JobSlot* begin() { return m_slots; }
        JobSlot* end() { return m_slots + kRingSize; }

    private:
        JobSlot* m_slots;
    };
    struct JobRing
    {
        SlotArray entries;
        std::atomic<U32> readIndex{0};
        std::atomic<U32> writeIndex{0};
    };

    void OnThreadStart();
    void OnThreadStop();
    U32 ProcessJobs();
    // The job at the head of the first ring that has one; a cancelled head is discarded instead.
    DEVICE_JOB* TakeNextJob(bool* cancelled);
    void ProcessJob(DEVICE_JOB* job);
    int PreprocessJob(DEVICE_JOB* job);
    int ExecuteJob(DEVICE_JOB* job);
    void CompleteJob(DEVICE_JOB* job, int result);
    void RetireJob(DEVICE_JOB* job);
    JobSlot* SlotOf(const DEVICE_JOB* job) const;
    void DiscardSlotLocked(JobSlot* slot);
    int CancelInRingLocked(JobRing& ring, U32 type);

    static int StoreResult(DEVICE_JOB* job, int result);
    int JobStepInst();
    int JobReadLoc(DEVICE_JOB* job);
    int JobWriteLoc(DEVICE_JOB* job);
    bool HaltForAccess(U32* flags);
    void ResumeAfterAccess(bool resume);
    int JobReadMem(DEVICE_JOB* job);
    int JobWriteMem(DEVICE_JOB* job);
    int JobWriteMemMultiple(DEVICE_JOB* job);
    int JobEndDownload(DEVICE_JOB* job);
    // Items move between job buffers and the probe's item calls in target byte order.
    U64 GetTargetValue(const U8* bytes, U32 size) const;
    void PutTargetValue(U8* bytes, U64 value, U32 size) const;
    int JobDisassemble(DEVICE_JOB* job);
    int JobReadSimpleTrace(DEVICE_JOB* job);
    int JobReadInstStats(DEVICE_JOB* job);
    int JobReadSWOTrace(DEVICE_JOB* job);
    int JobGetSWOSpeeds(DEVICE_JOB* job);
    int JobStartHSS(DEVICE_JOB* job);
    int JobReadHSS(DEVICE_JOB* job);
    // A failed start reaches the listeners whatever the probe's code (kept in the job's result).
    static int JobFailureAsFailed(int result) { return result < 0 ? -1 : result; }
    int JobFlushKVT();
    int JobSetConfigParam(DEVICE_JOB* job);
    int JobSetTargetExecState(DEVICE_JOB* job);
    // The item count of a list job, limited to the items its buffer 0 holds.
    static U32 JobItemCount(const DEVICE_JOB* job, U32 itemSize);
    // List operations for callers that hold m_bpListMutex.
    int BpListFindLocked(U32 address) const;
    int BpListGetInsertPosLocked() const;
    void BpListRemoveLocked(int index);
    int WpListFindLocked(const WP& wp) const;
    int WpListGetInsertPosLocked() const;
    void WpListRemoveLocked(int index);
    // Whether the address, or the data breakpoint, is listed or a slot is free for it.
    bool HasBPRoomFor(U32 address) const;
    bool HasWPRoomFor(const WP& wp) const;
    // Asks the probe whether the core is halted and stamps the shared query time; a halt found is
    // stored in the halted flag at once.
    int QueryHaltStatus();
    // Resumes the target and clears the halted flags, in step with QueryHaltStatus; with
    // overBreakpoint, a breakpoint at the PC lets its instruction run first.
    void GoAndClearHalted(bool overBreakpoint);
    void CarryOutHaltSeqEnd();
    bool CanStep();
    // JT_RUN_TO: to arg0, or to the arg1 addresses of buffer 0.
    int RunToJob(const DEVICE_JOB* job);
    // Whether the PC is where the pending run-to ends (its address or one of its others).
    bool IsRunToAddress(U32 pc) const;
    // No run-to pending.
    void ForgetRunTo();
    // The user breakpoints a run-to's hidden ones displaced go back.
    void RestoreSavedBPs();
    // The core's PC (bit 0 cleared) and SP, read from the probe.
    U32 ReadCorePC();
    U32 ReadCoreSP();
    // Sets the pending step type and runs to the address; true when the completion follows through
    // the halt sequence.
    bool RunToForStep(U32 type, U32 address);
    // After a single step on a Cortex-M core: whether it entered an exception that returns to the
    // code stepped (not a fault, where the step stays), with the address and the SP that code goes
    // on with. xpsr holds the value before the step and takes the new one (-1 unknown).
    bool SteppedIntoException(I64* xpsr, U32* returnAddr, U32* returnSP);
    // Runs the source step of the type to the return of the exception its last single step
    // entered; true when the completion follows through the halt sequence.
    bool RunToExceptionReturn(U32 type);
    // The semihosting part of OnStepped, for a PC whose execution state is fresh.
    void ServeSemihostingAfterStep();
    // Serves the semihosting call of the trap at pc unless it was served since the target came
    // there; resumeAfterInput: a call that waits for input lets the target run on once it has it.
    // 1 the call keeps the core at the trap (it waits for input, or the program exited), else 0.
    int ServeSemihostingTrapOnce(U32 pc, bool resumeAfterInput);
    // The service's answer to the call at pc; an exit marks the program ended.
    char HandOverSemihostingCall(ISemiHostService* service, U32 pc);
    // Before the target leaves pc: serves a semihosting trap there (once) and moves the PC past it.
    // -1 the PC stays: the call waits for input, or the program has exited.
    int PassSemihostingTrap(U32 pc, bool resumeAfterInput);
    // At the end of a source step: shows the PC at the call site of the inlined call the step's
    // rules stopped it at, else of the outermost inlined call entered at pc, else at its own
    // location.
    void PresentInlinedCallSite(U32 pc);
    // Shows the PC at the call site of the inlined instance func (a null site: at its own location).
    void ShowInlinedCallSite(U64 func, U32 pc, const CSrcLoc& site);
    // At the end of a step out: shows the PC at the call site of the outermost inlined call that
    // starts at pc.
    void PresentReturnToInlinedCalls(U32 pc);
    // The presentation of a stop (gdb's rule for every stop but an instruction step): the inlined
    // calls that begin at pc are hidden from the innermost outward up to the first function that
    // one of names names (0: the innermost, so none is hidden); no names hides every one.
    void PresentStop(U32 pc, const std::vector<U64>& names);
    bool ConfigureProbe(const DEVICE_CONFIG& config);
    // Sets every breakpoint and data breakpoint of the device's lists again in the probe.
    void RestoreTargetBreakpoints();

    void SetConfigValue(DEV_CONFIG_PARAMS id, I32 value);
    void ApplySpeedFlags(DEV_CONFIG_PARAMS id, int value);
    void RewriteSettingsText();
    U64 NowMs() const;
    // How often this thread holds the job lock through LockJobs.
    static int& JobLockDepth();

    // Job machinery.
    JobRing m_rings[kNumRings];
    SlotArray m_posted;
    U32 m_postedIndex = 0; // under m_postMutex
    std::mutex m_scheduleMutex;
    std::mutex m_postMutex;
    // Serialises the decisions on a queued slot (take, cancel, discard) between threads.
    mutable std::mutex m_slotMutex;
    std::recursive_mutex m_jobMutex;
    CJobSignal m_jobAvailable;
    // Raised after each job the device thread has run: a wait for a job wakes at its end rather
    // than at its next poll.
    CJobSignal m_jobDone;
    std::atomic<bool> m_stop{false};
    // Counts the ends of run(): QThread's own end-of-thread handshake is made inside Qt, so a
    // stopper acquires this as well for the race detector to see the order.
    std::atomic<U32> m_runsEnded{0};
    // Count the starts of run() and the exits of the threads that ran it: a thread is out of
    // QThread's end-of-thread code only at its exit, which can come after wait() has returned. The
    // destructor waits for the exit before QThread's members go.
    std::atomic<U32> m_runsStarted{0};
    std::atomic<U32> m_threadsExited{0};
    std::atomic<U64> m_sequence{0};
    std::atomic<U64> m_jobsProcessed{0};
    std::atomic<U64> m_jobsCancelled{0};
    std::atomic<U64> m_jobsDiscarded{0};
    std::atomic<U64> m_eventsPosted{0};
    std::atomic<bool> m_muted[JT_LAST + 1] = {};
    std::atomic<Qt::HANDLE> m_threadId{nullptr};

    // Run state.
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_connectionLost{false};
    std::atomic<bool> m_programEnded{false};
    std::atomic<bool> m_halted{false};
    std::atomic<bool> m_haltConfirmed{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_resetComplete{false};
    std::atomic<bool> m_haltSeqInProgress{false};
    std::atomic<bool> m_haltRequested{false};
    std::atomic<bool> m_programStarted{false};
    std::atomic<bool> m_straceEnabled{false};
    std::atomic<bool> m_straceStarted{false};
    std::atomic<bool> m_straceStartedOnce{false};
    std::atomic<bool> m_haltedSinceTraceRead{false};
    std::atomic<bool> m_swoStarted{false};
    std::atomic<bool> m_kvtStarted{false};
    std::atomic<bool> m_hssStarted{false};
    std::atomic<U32> m_coreSpeed{0};
    std::atomic<bool> m_stepInProgress{false};
    std::atomic<bool> m_canAccessMemWhileRunning{true};
    std::atomic<bool> m_swoCapable{true};
    std::atomic<bool> m_streamingTraceCapable{true};
    std::atomic<bool> m_simpleTraceCapable{true};
    std::atomic<I64> m_regCache[kNumRegs];
    std::atomic<int> m_cpuMode{MODE_UND};
    std::atomic<int> m_execMode{EXEC_MODE_ARM};
    std::atomic<U64> m_pcFunction{0};
    std::atomic<I32> m_pcFileIndex{-1};
    std::atomic<I32> m_pcLine{-1};
    // The PC shown at an inlined call's site (-1 none) and that site.
    std::atomic<I64> m_inlinedCallPC{-1};
    std::atomic<I32> m_inlinedCallFile{-1};
    std::atomic<I32> m_inlinedCallLine{-1};
    std::atomic<U64> m_inlinedCallInstance{0};
    // The function each breakpoint location and each address of the pending run-to names.
    mutable std::mutex m_locationFuncsMutex;
    std::map<U32, U64> m_breakLocationFuncs; // under m_locationFuncsMutex
    std::map<U32, U64> m_runToLocationFuncs; // under m_locationFuncsMutex
    // The semihosting trap whose call was served since the target came to it (-1 none).
    std::atomic<I64> m_servedTrapPC{-1};
    // Set as a session ends (CloseHostCallsWhileRunning); calls being served on the running core's
    // thread meanwhile.
    std::atomic<bool> m_hostCallsClosed{false};
    std::atomic<int> m_hostCallsInFlight{0};
    struct STEP_VALUE
    {
        I64 value = -1;
        U32 pc = 0;
        U32 sp = 0;
    };
    mutable std::mutex m_stepValueMutex;
    STEP_VALUE m_stepValue;
    std::atomic<I64> m_runToAddress{-1};
    // The other addresses of a run to several.
    mutable std::mutex m_runToMutex;
    std::vector<U32> m_runToOthers; // under m_runToMutex
    std::atomic<U64> m_stepRunStartMs{0};
    // The target runs on from a served host call: its next halt, most often the next call, is
    // watched for as closely as a source step's.
    std::atomic<bool> m_hostCallRun{false};
    std::atomic<bool> m_haltUnderReview{false};
    std::atomic<U64> m_hostCallRunStartMs{0};
    // When the probe was last asked to halt the running core: the halt is watched for closely.
    std::atomic<U64> m_haltRequestMs{0};
    std::atomic<U32> m_pendingJobType{0};
    std::atomic<int> m_lastResetMode{0};
    std::atomic<int> m_pendingConnectMode{-1};
    std::atomic<int> m_pendingResetMode{-1};
    std::atomic<bool> m_pendingInitSPandPC{false};
    std::atomic<U64> m_lastHaltQueryMs{0};
    // A halt sequence end asked for off the device thread (HALT_SEQ_END_*).
    std::atomic<int> m_pendingHaltSeqEnd{0};
    // Orders a halt seen by a probe query against a resume: a stale "halted" is never stored.
    std::mutex m_haltStateMutex;
    // Failed single reads already logged; forgotten whenever the target changes.
    CFailedReads m_failedReads;
    // The disabled user breakpoints the run-to's hidden breakpoints displaced.
    std::vector<DEVICE_BP> m_savedBPs; // device thread only
    std::atomic<int> m_downloadResult{0};

    // Configuration and probe facts. Numbers are atomics; texts and the settings text are guarded by
    // m_configMutex and handed out as copies.
    mutable std::mutex m_configMutex;
    DEVICE_CONFIG m_config;
    QByteArray m_settingsText;
    std::atomic<U32> m_speedInUse{0};
    std::atomic<int> m_dataEndian{0};
    std::atomic<int> m_instEndian{0};
    std::atomic<int> m_dllVersion{0};
    std::atomic<int> m_numDevices{0};
    std::atomic<int> m_deviceFamily{DF_NONE};
    std::atomic<U32> m_coreId{0};
    std::atomic<int> m_coreClass{0};
    std::atomic<U32> m_ramStart{0};
    std::atomic<U32> m_ramSize{0};
    char m_coreName[65] = {};  // under m_configMutex
    char m_firmware[257] = {}; // under m_configMutex
    char m_libPath[2049] = {}; // under m_configMutex
    std::atomic<U32> m_serialNo{0};
    std::atomic<void*> m_pfGetEndian{nullptr};
    std::atomic<void*> m_pfBgMemAccess{nullptr};
    std::atomic<void*> m_pfCoreInfo{nullptr};
    std::atomic<U32> m_coreInfoValue{0};

    // Breakpoint and data-breakpoint lists.
    mutable std::mutex m_bpListMutex;
    DEVICE_BP m_bpList[kMaxBreakpoints] = {}; // under m_bpListMutex
    int m_bpCount = 0;                        // under m_bpListMutex
    WP m_wpList[kMaxWatchpoints] = {};        // under m_bpListMutex
    int m_wpCount = 0;                        // under m_bpListMutex
    std::atomic<I64> m_hiddenBPAddr{-1};
    // The hidden breakpoints beside m_hiddenBPAddr's (a run to several addresses).
    std::vector<U32> m_moreHiddenBPs; // under m_bpListMutex

    // Last-error texts.
    mutable std::mutex m_errorMsgMutex;
    char m_errorMsgs[ERR_MSG_COUNT][2049] = {}; // under m_errorMsgMutex
};
