#pragma once

#include "probe/ProbeBackend.h"
#include "probe/TarvoRegs.h"
#include "probe/gdb/GdbComm.h"
#include "probe/gdb/GdbTargetDesc.h"

#include <map>
#include <string>
#include <tuple>
#include <vector>

// The target behind a GDB server (QEMU's gdbstub, OpenOCD and the like), reached over the
// remote serial protocol. All-stop: registers and memory only while halted; stop replies are
// collected when the halt state is polled. Semihosting that the server forwards as File-I/O
// requests is shown as a halt at the semihosting trap, and the device's answer becomes the
// File-I/O reply.
class CGdbBackend : public CProbeBackend
{
public:
    CGdbBackend(const char* sHost, int port);
    ~CGdbBackend() override;

    const char* FirmwareText() const override;
    U32 SerialNumber() const override { return U32(m_port); }
    const char* Open() override;
    void Close() override { Disconnect(); }
    int SelectDevice(const TARVO_DEVICE_ENTRY& device) override;
    int Connect() override;
    void Disconnect() override;
    bool IsConnected() override { return m_connected && !m_comm.IsLost(); }

    int Reset() override;
    int Halt() override;
    int IsHalted() override;
    int Go(bool overBreakpoint) override;
    int Step() override;

    int ReadReg(U32 index, U32* pValue) override;
    int WriteReg(U32 index, U32 value) override;

    U32 ReadMemory(U32 addr, U32 numBytes, U8* pData, U32 width) override;
    U32 WriteMemory(U32 addr, U32 numBytes, const U8* pData, U32 width) override;
    bool CanAccessMemoryWhileRunning() override { return false; }
    int BeginDownload() override;
    int EndDownload() override;

    int PlaceBreakpoint(U32 addr, U32 implFlags, bool softAllowed, U32* pPlaced) override;
    int RemoveBreakpoint(U32 addr, U32 placed) override;
    int PlaceDataEvent(const TARVO_DATA_EVENT& event) override;
    int RemoveDataEvent(const TARVO_DATA_EVENT& event) override;

    int ExecCommand(const char* sCommand, char* sError, int errorSize) override;

    // Data channels an all-stop server cannot give: each is refused with its text in the error
    // log, once per connection, and with the answer the callers already handle.
    int StraceConfig(const char* sConfig) override { return Refuse(CHANNEL_TRACE, -1); }
    int StraceStart() override { return Refuse(CHANNEL_TRACE, -1); }
    int StraceStop() override { return Refuse(CHANNEL_TRACE, -1); }
    int StraceRead(U32* paPC, U32 maxItems) override { return Refuse(CHANNEL_TRACE, -1); }
    int StraceGetInstStats(U64* paWork, U32 start, U32 numEntries, U32 kindA, U32 kindB) override
    {
        return Refuse(CHANNEL_STATS, -1);
    }
    int SwoControl(U32 command, void* pArg) override { return Refuse(CHANNEL_SWO, -1); }
    int SwoEnable(U32 cpuHz, U32 swoHz, U32 mode, U32 portMask) override { return Refuse(CHANNEL_SWO, -1); }
    int SwoDisable(U32 portMask) override { return Refuse(CHANNEL_SWO, -1); }
    int SwoRead(int port, U8* pData, U32 size) override { return Refuse(CHANNEL_SWO, -1); }
    int SwoSpeeds(U32 cpuHz, U32 maxSwoHz, U32* paSpeed, U32 numSpeeds) override
    {
        return Refuse(CHANNEL_SWO, -1);
    }
    int HssStart(const TARVO_HSS_BLOCK* paBlock, int numBlocks, int periodUs) override
    {
        return Refuse(CHANNEL_HSS, TARVO_HSS_ERR_NOT_SUPPORTED);
    }
    int HssStop() override { return Refuse(CHANNEL_HSS, -1); }
    int HssRead(void* pData, U32 size) override { return Refuse(CHANNEL_HSS, -1); }

    bool IsQemu() const { return m_isQemu; }
    bool GetExitCode(int* pCode) override
    {
        if (m_exitCode < 0) return false;
        *pCode = m_exitCode;
        return true;
    }

private:
    // Where a probe register lives on the server: the register found when mapping (its number,
    // width and place in the 'g' block) and a byte range of it.
    struct REG_PLACE
    {
        int regnum = -1;
        U32 offset = 0;
        U32 size = 0;
        U32 regBytes = 0;
        U32 gOffset = 0;
    };
    // A semihosting call the server forwarded as a File-I/O request and the client still owes.
    struct HOST_CALL
    {
        bool active = false;
        std::string call;
        std::vector<U64> aArg;
        U32 trapPc = 0;
        U32 paramAddr = 0; // R1: the call's parameter block
        U32 handle = 0;    // the handle the device knows the server's file descriptor by
        bool hasHandle = false;
        bool skipTrap = false; // the device moved the PC past the trap
        bool answered = false; // the device wrote R0
        U32 r0 = 0;
        // An interrupt taken right after the trap: the call's R0 and R1 sit in its frame.
        bool inFrame = false;
        U32 frame = 0;
    };
    struct POINT
    {
        int type;
        U32 addr;
        U32 kind;
        U32 count;
    };
    struct SEGMENT
    {
        U32 addr;
        std::vector<U8> data;
    };

    enum EChannel
    {
        CHANNEL_TRACE,
        CHANNEL_STATS,
        CHANNEL_SWO,
        CHANNEL_HSS,
        NUM_CHANNELS
    };
    int Refuse(EChannel channel, int result);

    int Handshake(const char** psError);
    void MapRegisters();
    bool Usable();
    void OnConnectionLost();

    // Run control helpers
    void InvalidateRegisters();
    int ProcessStop(const GDB_STOP_REPLY& reply);
    static bool IsInterruptStop(const GDB_STOP_REPLY& reply);
    int StepOnce(GDB_STOP_REPLY* pReply);
    int WaitStop(GDB_STOP_REPLY* pReply);
    int StepPastWatchpoint();
    int Resume(bool overBreakpoint);
    // Stops a running target for a change of break- or watchpoints. 1 when it must be resumed
    // afterwards, 0 when it stays halted, -1 when the connection is gone.
    int Pause();
    EGdbResult QueryHaltReasonKeepingPoints(GDB_STOP_REPLY* pReply);
    void ResumeAfterPause(int paused);

    // Semihosting over File-I/O
    void PresentHostCall(const GDB_STOP_REPLY& reply);
    int FinishHostCall(bool stayHalted);

    // Registers
    int ReadServerReg(const REG_PLACE& place, U32* pValue);
    int WriteServerReg(const REG_PLACE& place, U32 value);
    int LoadRegisterCache();

    // Memory
    template <class OP> U32 Transfer(U32 addr, U32 numBytes, OP op);
    int ChangePoint(int type, U32 addr, U32 kind, bool insert);

    std::string m_host;
    int m_port;
    std::string m_firmware;
    CGdbComm m_comm;
    GDB_SERVER_FEATURES m_features;
    CGdbTargetDesc m_desc;
    const TARVO_DEVICE_ENTRY* m_pDevice = nullptr;
    bool m_isQemu = false;
    bool m_connected = false;
    bool m_running = false;
    bool m_lostReported = false;
    int m_exitCode = -1;                // the program's exit code once the server reported its end
    bool m_aRefused[NUM_CHANNELS] = {}; // the channel's refusal was logged on this connection

    REG_PLACE m_aRegPlace[TARVO_CM_NUM_REGS];
    std::vector<U8> m_regBlock;
    std::vector<U8> m_regAvail;
    bool m_regBlockValid = false;
    bool m_gWorks = true;

    HOST_CALL m_hostCall;
    bool m_recheckStep = false; // the first step after answering a host call may not move
    // The last stop was the answer to our interrupt: a breakpoint at its PC has not been hit yet
    // (the interrupt came first) and the next run must not step over it.
    bool m_interrupted = false;
    std::vector<POINT> m_aPoint;
    bool m_inDownload = false;
    std::vector<SEGMENT> m_aFlashWrite;
};
