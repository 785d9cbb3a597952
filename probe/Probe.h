#pragma once

#include "app/Types.h"
#include "probe/KvtTerminal.h"
#include "probe/ProbeBackend.h"
#include "probe/TarvoApi.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// API functions whose next call(s) a test can make fail ("Test.FailNext <name> [count]").
#define TARVO_FAILABLE_FUNCS(X)                                                                              \
    X(DEVICE_GetInfo)                                                                                        \
    X(DEVICE_GetIndex)                                                                                       \
    X(SelectUSB)                                                                                             \
    X(SelectIP)                                                                                              \
    X(EMU_SelectByUSBSN) X(Open) X(TIF_Select) X(SetEndian) X(SetSpeed) X(Connect) X(Reset) X(Halt)          \
        X(IsHalted) X(GoEx) X(Step) X(ReadReg) X(ReadRegs) X(WriteReg) X(ReadMem) X(ReadMemEx) X(ReadMemHW)  \
            X(ReadMemU8) X(ReadMemU16) X(ReadMemU32) X(ReadMemU64) X(WriteMem) X(WriteMemEx) X(WriteU8)      \
                X(WriteU16) X(WriteU32) X(WriteU64) X(BeginDownload) X(EndDownload) X(SetBPEx) X(ClrBPEx)    \
                    X(GetBPInfoEx) X(SetDataEvent) X(ClrDataEvent) X(GetWPInfoEx) X(DisassembleInstEx)       \
                        X(STRACE_Start) X(STRACE_Stop) X(STRACE_Read) X(SWO_EnableTarget)                    \
                            X(SWO_ReadStimulus) X(HSS_Start) X(HSS_Read) X(MeasureCPUSpeedEx)                \
                                X(KVTERMINAL_Control) X(KVTERMINAL_Read) X(KVTERMINAL_Write)

enum class ETarvoFunc
{
#define TARVO_FUNC_ENUM(name) name,
    TARVO_FAILABLE_FUNCS(TARVO_FUNC_ENUM)
#undef TARVO_FUNC_ENUM
        Count
};

// The probe and target state behind the C functions: selection, the open backend, the
// settings, the breakpoint and data-event tables, the download bracket, the log outputs,
// the command set and the test hooks. Every public operation takes the one lock.
class CProbe
{
public:
    static CProbe& Get();
    // The "Test." commands fake faults and target states for the tests. They answer only once a
    // test program switched them on: a probe script found beside a project never reaches them.
    static void EnableTestCommands(bool enabled);
    static bool AreTestCommandsEnabled();

    // ---- Library facts and logging
    void SetLogHandler(ETarvoLogKind kind, TARVO_LOG_FUNC pf);
    void SetLogFile(const char* sPath);
    void Log(ETarvoLogKind kind, const char* sText);
    void* GetpFunc(int id);
    int BgMemAccess();
    int GetEndian();

    // ---- Device database
    // Answers from the constant table without the probe's lock, which the device thread holds
    // for the whole of every call: the GUI thread reads the database while a slow probe call runs.
    int DeviceGetInfo(int index, TARVO_DEVICE_INFO* pInfo);
    // How many times DeviceGetInfo was called; tests count the database reads of a window.
    U32 GetDeviceInfoCallCount() const { return m_deviceInfoCalls.load(); }
    int DeviceGetIndex(const char* sName);

    // ---- Connecting
    int SelectUSB(int serialNo);
    int SelectIP(const char* sHost, int port);
    int SelectByUSBSN(U32 serialNo);
    const char* Open();
    U32 GetSN();
    void GetFirmwareString(char* sBuffer, int size);
    int TIFSelect(int tif);
    void ConfigJTAG(int irPre, int drPre);
    void SetCoreIndex(int index);
    int SetEndian(int endian);
    int SetSpeed(U32 kHz);
    U32 GetSpeed();
    int Connect();
    int IsConnected();
    int IsOpen();
    void Close();
    int ExecCommand(const char* sCommand, char* sError, int errorSize);

    // ---- Run control
    void SetResetType(int type);
    void SetResetDelay(int ms);
    void SetInitRegsOnReset(int on);
    int Reset();
    int Halt();
    int IsHalted();
    int GetTargetExitCode(int* pCode);
    int Go(bool overBreakpoint);
    int Step();
    // Any thread; the backend offers host calls of its running core through OfferHostCall.
    void SetHostCallHandler(TARVO_PF_HOST_CALL pfHandler) { m_pfHostCall.store(pfHandler); }

    // ---- Registers and memory
    U32 ReadReg(U32 index);
    int ReadRegs(const U32* paIndex, U32* paValue, U8* paStatus, U32 numRegs);
    int WriteReg(U32 index, U32 value);
    int ReadCp15(U32 crn, U32 crm, U32 op1, U32 op2, U32* pValue);
    int WriteCp15(U32 crn, U32 crm, U32 op1, U32 op2, U32 value);
    int ReadMem(ETarvoFunc func, U32 addr, U32 numBytes, void* pData, U32 width);
    int ReadItems(ETarvoFunc func, U32 addr, U32 numItems, U32 itemSize, void* pItems, U8* pStatus);
    int WriteMem(ETarvoFunc func, U32 addr, U32 numBytes, const void* pData, U32 width);
    int WriteItem(ETarvoFunc func, U32 addr, U64 value, U32 itemSize);
    int BeginDownload(U32 flags);
    int EndDownload();

    // ---- Breakpoints and data events
    void EnableSoftBPs(int on);
    U32 SetBP(U32 addr, U32 implFlags);
    int ClrBP(U32 handle);
    int GetBPInfo(int index, TARVO_BP_INFO* pInfo);
    int SetDataEvent(const TARVO_DATA_EVENT* pEvent, U32* pHandle);
    int ClrDataEvent(U32 handle);
    int GetWPInfo(int index, TARVO_WP_INFO* pInfo);
    int HasCapability(int capability);
    int RawTraceControl(U32 command, U32* pArg);

    // ---- Instruction decoding
    int DisassembleInst(char* sText, U32 size, U32 addr, const TARVO_DISASM_OPTIONS* pOptions);

    // ---- Trace, SWO, sampling, core speed
    int StraceConfig(const char* sConfig);
    int StraceStart();
    int StraceStop();
    int StraceRead(U32* paPC, U32 maxItems);
    int StraceGetInstStats(U64* paWork, U32 start, U32 numEntries, U32 kindA, U32 kindB);
    int SwoControl(U32 command, void* pArg);
    int SwoEnableTarget(U32 cpuHz, U32 swoHz, U32 mode, U32 portMask);
    int SwoDisableTarget(U32 portMask);
    int SwoReadStimulus(int port, U8* pData, U32 size);
    int SwoGetCompatibleSpeeds(U32 cpuHz, U32 maxSwoHz, U32* paSpeed, U32 numSpeeds);
    int HssStart(const TARVO_HSS_BLOCK* paBlock, int numBlocks, int periodUs, int flags);
    int HssStop();
    int HssRead(void* pData, U32 size);
    int MeasureCpuSpeed(U32 ramAddr, int preserveMem, int allowFail);

    // ---- Real-time terminal
    int KvtControl(U32 command, void* pArg);
    int KvtRead(U32 channel, U8* pData, U32 size);
    int KvtWrite(U32 channel, const U8* pData, U32 size);

private:
    enum class EHost
    {
        None,
        Usb,
        Ip
    };
    struct BP_ENTRY
    {
        U32 handle;
        U32 addr;
        U32 reqFlags;
        U32 placed;
    };
    struct WP_ENTRY
    {
        U32 handle;
        TARVO_DATA_EVENT event;
    };
    using Lock = std::lock_guard<std::recursive_mutex>;

    CProbe() = default;
    bool TakeFailure(ETarvoFunc func);
    // The connected backend, or nullptr (not open, not connected or connection lost).
    CProbeBackend* Target();
    const TARVO_DEVICE_ENTRY& SelectedDevice() const;
    void Deselect();
    void ClearDebugTables();
    // Handles are never 0 ("none") nor TARVO_HANDLE_ALL, and never one still in use.
    template <class ENTRY> static U32 NextHandle(U32* pCounter, const std::vector<ENTRY>& aEntry)
    {
        for (;;) {
            U32 h = (*pCounter)++;
            if (h == 0 || h == TARVO_HANDLE_ALL) continue;
            if (std::none_of(aEntry.begin(), aEntry.end(), [h](const ENTRY& e) { return e.handle == h; }))
                return h;
        }
    }
    // TARVO_HANDLE_ALL removes every entry (0); else the entry of the handle (-1 when unknown
    // or when the backend refuses).
    template <class ENTRY, class REMOVE>
    static int RemoveByHandle(std::vector<ENTRY>& aEntry, U32 handle, REMOVE remove)
    {
        if (handle == TARVO_HANDLE_ALL) {
            for (const ENTRY& e : aEntry)
                remove(e);
            aEntry.clear();
            return 0;
        }
        auto it = std::find_if(aEntry.begin(), aEntry.end(),
                               [handle](const ENTRY& e) { return e.handle == handle; });
        if (it == aEntry.end() || remove(*it) < 0) return -1;
        aEntry.erase(it);
        return 0;
    }
    static int CheckDataEvent(const TARVO_DATA_EVENT& event);
    void PublishBPs();
    // The thread that runs the core asks without the lock: the handler, or the plain stop where
    // that would tell a different story (a failure a test armed, words in big-endian order).
    static int OfferHostCall(U32 pc, U32 op, U32 param, TARVO_PF_HOST_READ pfRead, void* pReadContext,
                             U32* pR0);
    bool AnyFailureArmed() const;

    // Command set
    int RunCommand(const char* command, std::string* error);
    int CmdDevice(const std::string& args, std::string* error);
    int CmdScriptFile(const std::string& args, std::string* error);
    int CmdSetKvtAddr(const std::string& args, std::string* error);
    bool KvtReachable(CProbeBackend& backend);
    int CmdReadIntoTraceCache(const std::string& args, std::string* error);
    int CmdFailNext(const std::string& args, std::string* error);
    int CmdSetCoreClock(const std::string& args, std::string* error);
    int CmdEndDownloadResult(const std::string& args, std::string* error);

    std::recursive_mutex m_mutex;
    TARVO_LOG_FUNC m_apfLog[3] = {};
    FILE* m_pLogFile = nullptr;

    EHost m_host = EHost::None;
    int m_usbInstance = 0;
    std::string m_ipHost;
    int m_ipPort = 0;
    std::unique_ptr<CProbeBackend> m_apUsb[TARVO_SIM_NUM_INSTANCES];
    std::unique_ptr<CProbeBackend> m_pIp;
    CProbeBackend* m_pBackend = nullptr; // the open one
    bool m_lost = false;
    int m_deviceIndex = -1; // from "device = <name>"; -1 = the default device

    TARVO_PROBE_SETTINGS m_settings;
    std::atomic<bool> m_bigEndian{false}; // m_settings.endian, for readers without the lock
    std::atomic<TARVO_PF_HOST_CALL> m_pfHostCall{nullptr};
    bool m_softBPs = true;
    std::vector<BP_ENTRY> m_aBP;
    // A copy of m_aBP under a lock of its own: the breakpoint information is asked for on the GUI
    // thread, which must not wait while the device thread holds m_mutex through a probe call (a
    // GDB round trip included). Written with m_mutex held, after every change of m_aBP.
    std::mutex m_bpInfoMutex;
    std::vector<BP_ENTRY> m_aBPInfo;
    std::vector<WP_ENTRY> m_aWP;
    U32 m_nextBpHandle = 1;
    U32 m_nextWpHandle = 1;
    bool m_inDownload = false;
    int m_lastDownloadResult = 0;
    CKvtTerminal m_kvt;
    bool m_kvtRefused = false; // the terminal's refusal while running was logged since its start
    int m_scriptDepth = 0;

    // Test hooks
    // Atomic: the device database is read without the lock.
    std::atomic<U32> m_aFailNext[int(ETarvoFunc::Count)] = {};
    std::atomic<bool> m_namelessNext{false};
    std::atomic<U32> m_deviceInfoCalls{0};
    bool m_hasInjectedDownloadResult = false;
    int m_injectedDownloadResult = 0;
};
