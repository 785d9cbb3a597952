#pragma once

#include "app/Types.h"
#include "probe/TarvoApi.h"

#include <functional>

struct TARVO_DEVICE_ENTRY;

enum class ETarvoLogKind
{
    Info,
    Warning,
    Error
};

// Interface settings the facade stores and hands to the backend before it connects and
// whenever they change.
struct TARVO_PROBE_SETTINGS
{
    int tif = TARVO_TIF_JTAG;
    int endian = TARVO_ENDIAN_LITTLE;
    U32 speedKHz = TARVO_SPEED_AUTO;
    int coreIndex = 0;
    int irPre = 0;
    int drPre = 0;
    int resetType = 0;
    int resetDelayMs = 0;
    bool initRegsOnReset = true;
};

// One way of reaching a target: the simulated core, a GDB server, or the core-less target
// model. The facade (CProbe) serialises every call, keeps the handle tables, the download
// bracket and the settings, and validates arguments; a backend only does the target work.
// Anything a backend cannot do answers with the failure the callers already handle.
class CProbeBackend
{
public:
    using LogSink = std::function<void(ETarvoLogKind kind, const char* sText)>;

    virtual ~CProbeBackend() = default;
    void SetLogSink(LogSink sink) { m_logSink = std::move(sink); }
    // Where a backend that runs the core itself offers the semihosting calls of the running core
    // (see TARVO_PF_HOST_CALL); others never call it. Set while the backend is closed.
    virtual void SetHostCallHandler(TARVO_PF_HOST_CALL pfHandler) {}

    // ---- Facts and lifecycle
    // The text may carry " compiled <date>" at its end.
    virtual const char* FirmwareText() const = 0;
    virtual U32 SerialNumber() const = 0;
    // nullptr on success, else a fixed error text.
    virtual const char* Open() = 0;
    virtual void Close() = 0;
    // The device chosen with "device = <name>"; the memory map and the core follow it.
    virtual int SelectDevice(const TARVO_DEVICE_ENTRY& device) = 0;
    virtual void ApplySettings(const TARVO_PROBE_SETTINGS& settings) { m_settings = settings; }
    virtual int Connect() = 0; // 0 = connected
    virtual void Disconnect() = 0;
    virtual bool IsConnected() = 0;

    // ---- Run control
    virtual int Reset() = 0; // halted at the reset vector afterwards
    virtual int Halt() = 0;
    // 1 halted, 0 running, negative: status invalid (connection lost). Must not block.
    virtual int IsHalted() = 0;
    // True with the code when the target's program ended and the session with it.
    virtual bool GetExitCode(int* pCode) { return false; }
    // With overBreakpoint, a breakpoint at the PC lets its instruction run first (the resume from a
    // stop there); without, it stops the core before that instruction as it would in a run.
    virtual int Go(bool overBreakpoint) = 0;
    virtual int Step() = 0; // one instruction, synchronous; also over a breakpoint at the PC

    // ---- Registers (indices of TarvoRegs.h)
    virtual int ReadReg(U32 index, U32* pValue) = 0; // 0 or -1 (not available)
    virtual int WriteReg(U32 index, U32 value) = 0;
    virtual int ReadCp15(U32 crn, U32 crm, U32 op1, U32 op2, U32* pValue) { return -1; }
    virtual int WriteCp15(U32 crn, U32 crm, U32 op1, U32 op2, U32 value) { return -1; }

    // ---- Memory: bytes transferred before the first that could not be (a partial count)
    virtual U32 ReadMemory(U32 addr, U32 numBytes, U8* pData, U32 width) = 0;
    virtual U32 WriteMemory(U32 addr, U32 numBytes, const U8* pData, U32 width) = 0;
    virtual bool CanAccessMemoryWhileRunning() = 0;
    virtual int BeginDownload() = 0;
    virtual int EndDownload() = 0; // 0 or TARVO_DL_ERR_*

    // ---- Code breakpoints: place one at addr as the implementation flags allow (see
    // TARVO_BP_IMP_*); *pPlaced receives TARVO_BP_TYPE_*. One address may be placed more
    // than once; each placement is removed on its own.
    virtual int PlaceBreakpoint(U32 addr, U32 implFlags, bool softAllowed, U32* pPlaced) = 0;
    virtual int RemoveBreakpoint(U32 addr, U32 placed) = 0;
    // ---- Data events (already checked for form): 0, or TARVO_DE_ERR_* on refusal.
    virtual int PlaceDataEvent(const TARVO_DATA_EVENT& event) = 0;
    virtual int RemoveDataEvent(const TARVO_DATA_EVENT& event) = 0;

    // ---- Capabilities
    virtual int HasCapability(int capability) { return 0; }
    virtual U32 RawTraceCapabilities() { return 0; }
    virtual int Endianness() { return m_settings.endian == TARVO_ENDIAN_BIG ? 3 : 0; }
    virtual U32 CoreClockHz() { return 0; }
    virtual void SetCoreClockHz(U32 hz) {}
    virtual int MeasureCpuSpeed(U32 ramAddr) { return -1; }

    // ---- Trace, SWO, sampling: failures by default
    virtual int StraceConfig(const char* sConfig) { return -1; }
    virtual int StraceStart() { return -1; }
    virtual int StraceStop() { return -1; }
    virtual int StraceRead(U32* paPC, U32 maxItems) { return -1; }
    virtual int StraceGetInstStats(U64* paWork, U32 start, U32 numEntries, U32 kindA, U32 kindB)
    {
        return -1;
    }
    virtual int SwoControl(U32 command, void* pArg) { return -1; }
    virtual int SwoEnable(U32 cpuHz, U32 swoHz, U32 mode, U32 portMask) { return -1; }
    virtual int SwoDisable(U32 portMask) { return -1; }
    virtual int SwoRead(int port, U8* pData, U32 size) { return -1; }
    virtual int SwoSpeeds(U32 cpuHz, U32 maxSwoHz, U32* paSpeed, U32 numSpeeds) { return -1; }
    virtual int HssStart(const TARVO_HSS_BLOCK* paBlock, int numBlocks, int periodUs)
    {
        return TARVO_HSS_ERR_NOT_SUPPORTED;
    }
    virtual int HssStop() { return -1; }
    virtual int HssRead(void* pData, U32 size) { return -1; }

    // ---- Backend commands (for example an allow-listed monitor command): 1 when the
    // command is not one of this backend's, else 0 or negative with sError filled.
    virtual int ExecCommand(const char* sCommand, char* sError, int errorSize) { return 1; }

protected:
    void Log(ETarvoLogKind kind, const char* sText) const
    {
        if (m_logSink) m_logSink(kind, sText);
    }
    TARVO_PROBE_SETTINGS m_settings;

private:
    LogSink m_logSink;
};
