/*
 * Exposes the probe to C callers as flat functions, grouped by task from library facts to the
 * terminal. A call picks up the probe object through P(), adds whatever the C signature leaves
 * implicit, such as an item size, an access width or a function tag, and returns the result
 * unchanged. No state is held here, so settings, handles and the connection live in the probe
 * object. A usual session selects a probe, opens it, chooses a device by command, connects and
 * finally closes.
 */
#include "probe/TarvoApi.h"

#include "probe/DeviceDatabase.h"
#include "probe/Probe.h"

// The C functions only forward to the one probe object, which serialises them.

namespace {
// Fetched on each call, so this code has no static object of its own whose initialisation order
// could matter.
CProbe& P()
{
    return CProbe::Get();
}
} // namespace

extern "C" {

// ---- A. Library facts
int TARVOARM_GetDLLVersion(void)
{
    // A constant that needs neither the probe object nor an open probe.
    return TARVO_DLL_VERSION;
}
void* TARVO_GetpFunc(int id)
{
    // The pointer comes back untyped, so the caller must cast it to the signature that belongs to
    // the id.
    return P().GetpFunc(id);
}
// This and the next two setters share one facade method; the kind argument alone decides which
// messages a handler is for.
void TARVOARM_EnableLog(TARVO_LOG_FUNC pfLog)
{
    P().SetLogHandler(ETarvoLogKind::Info, pfLog);
}
void TARVOARM_SetErrorOutHandler(TARVO_LOG_FUNC pfError)
{
    P().SetLogHandler(ETarvoLogKind::Error, pfError);
}
void TARVOARM_SetWarnOutHandler(TARVO_LOG_FUNC pfWarn)
{
    P().SetLogHandler(ETarvoLogKind::Warning, pfWarn);
}
void TARVOARM_SetLogFile(const char* sPath)
{
    P().SetLogFile(sPath);
}

// ---- B. Device database
int TARVOARM_DEVICE_GetInfo(int index, TARVO_DEVICE_INFO* pInfo)
{
    return P().DeviceGetInfo(index, pInfo);
}
int TARVOARM_DEVICE_GetIndex(const char* sName)
{
    return P().DeviceGetIndex(sName);
}
// Goes straight to the device database, past the probe object, so its lock does not cover this
// call.
void TARVOARM_Core2CoreName(U32 coreId, char* sBuffer, int size)
{
    CDeviceDatabase::CoreName(coreId, sBuffer, size);
}

// ---- C. Connecting
int TARVOARM_SelectUSB(int serialNo)
{
    return P().SelectUSB(serialNo);
}
int TARVOARM_SelectIP(const char* sHost, int port)
{
    return P().SelectIP(sHost, port);
}
int TARVOARM_EMU_SelectByUSBSN(U32 serialNo)
{
    return P().SelectByUSBSN(serialNo);
}
const char* TARVOARM_Open(void)
{
    return P().Open();
}
U32 TARVOARM_GetSN(void)
{
    return P().GetSN();
}
void TARVOARM_GetFirmwareString(char* sBuffer, int size)
{
    P().GetFirmwareString(sBuffer, size);
}
int TARVOARM_TIF_Select(int tif)
{
    return P().TIFSelect(tif);
}
void TARVOARM_ConfigJTAG(int irPre, int drPre)
{
    P().ConfigJTAG(irPre, drPre);
}
void TARVOARM_SetCoreIndex(int index)
{
    P().SetCoreIndex(index);
}
int TARVOARM_SetEndian(int endian)
{
    return P().SetEndian(endian);
}
int TARVOARM_SetSpeed(U32 kHz)
{
    return P().SetSpeed(kHz);
}
U32 TARVOARM_GetSpeed(void)
{
    return P().GetSpeed();
}
int TARVOARM_Connect(void)
{
    return P().Connect();
}
int TARVOARM_IsConnected(void)
{
    return P().IsConnected();
}
int TARVOARM_IsOpen(void)
{
    return P().IsOpen();
}
void TARVOARM_Close(void)
{
    P().Close();
}
// A negative result means failure, with the reason in sError. The buffer is emptied first, so it
// is an empty string after success; a null buffer or a size of 0 just drops the text.
int TARVOARM_ExecCommand(const char* sCommand, char* sError, int errorSize)
{
    return P().ExecCommand(sCommand, sError, errorSize);
}

// ---- D. Run control
void TARVOARM_SetResetType(int type)
{
    P().SetResetType(type);
}
void TARVOARM_SetResetDelay(int ms)
{
    P().SetResetDelay(ms);
}
void TARVOARM_SetInitRegsOnReset(int on)
{
    P().SetInitRegsOnReset(on);
}
int TARVOARM_Reset(void)
{
    return P().Reset();
}
int TARVOARM_Halt(void)
{
    return P().Halt();
}
int TARVOARM_IsHalted(void)
{
    return P().IsHalted();
}
int TARVOARM_GetTargetExitCode(int* pCode)
{
    return P().GetTargetExitCode(pCode);
}
int TARVOARM_GoEx(U32 maxEmulInsts, U32 flags)
{
    // Reduces the flag to a bool. When set, the instruction at the PC runs even if a breakpoint
    // sits on it; otherwise resuming from a breakpoint would stop at the same place again.
    return P().Go((flags & TARVO_GO_FLAG_OVERSTEP_BP) != 0);
}
int TARVOARM_Step(void)
{
    return P().Step();
}
// Backends expect the handler while they are closed, so install it before opening the probe.
void TARVOARM_SetHostCallHandler(TARVO_PF_HOST_CALL pfHandler)
{
    P().SetHostCallHandler(pfHandler);
}

// ---- E. Registers and memory
U32 TARVOARM_ReadReg(U32 index)
{
    // The value is the return value, which leaves no separate place for a failure; ReadRegs has
    // paStatus for that.
    return P().ReadReg(index);
}
int TARVOARM_ReadRegs(const U32* paIndex, U32* paValue, U8* paStatus, U32 numRegs)
{
    return P().ReadRegs(paIndex, paValue, paStatus, numRegs);
}
int TARVOARM_WriteReg(U32 index, U32 value)
{
    return P().WriteReg(index, value);
}
int TARVOARM_CP15_ReadEx(U32 crn, U32 crm, U32 op1, U32 op2, U32* pValue)
{
    return P().ReadCp15(crn, crm, op1, op2, pValue);
}
int TARVOARM_CP15_WriteEx(U32 crn, U32 crm, U32 op1, U32 op2, U32 value)
{
    return P().WriteCp15(crn, crm, op1, op2, value);
}
int TARVOARM_ReadMem(U32 addr, U32 numBytes, void* pData)
{
    // The tag names the C function that was called. It lets "Test.FailNext ReadMem" address this
    // function apart from ReadMemEx and ReadMemHW, although all three share one facade method.
    return P().ReadMem(ETarvoFunc::ReadMem, addr, numBytes, pData, TARVO_AW_AUTO);
}
int TARVOARM_ReadMemEx(U32 addr, U32 numBytes, void* pData, U32 width)
{
    return P().ReadMem(ETarvoFunc::ReadMemEx, addr, numBytes, pData, width);
}
int TARVOARM_ReadMemHW(U32 addr, U32 numBytes, void* pData)
{
    return P().ReadMem(ETarvoFunc::ReadMemHW, addr, numBytes, pData, TARVO_AW_AUTO);
}
int TARVOARM_ReadMemU8(U32 addr, U32 numItems, U8* pData, U8* pStatus)
{
    // The number is the item size in bytes and must match the type of pData, since the facade
    // method serves all four widths. Three items take 3 bytes here and 12 in ReadMemU32.
    return P().ReadItems(ETarvoFunc::ReadMemU8, addr, numItems, 1, pData, pStatus);
}
int TARVOARM_ReadMemU16(U32 addr, U32 numItems, U16* pData, U8* pStatus)
{
    return P().ReadItems(ETarvoFunc::ReadMemU16, addr, numItems, 2, pData, pStatus);
}
int TARVOARM_ReadMemU32(U32 addr, U32 numItems, U32* pData, U8* pStatus)
{
    return P().ReadItems(ETarvoFunc::ReadMemU32, addr, numItems, 4, pData, pStatus);
}
int TARVOARM_ReadMemU64(U32 addr, U32 numItems, U64* pData, U8* pStatus)
{
    return P().ReadItems(ETarvoFunc::ReadMemU64, addr, numItems, 8, pData, pStatus);
}
int TARVOARM_WriteMem(U32 addr, U32 numBytes, const void* pData)
{
    return P().WriteMem(ETarvoFunc::WriteMem, addr, numBytes, pData, TARVO_AW_AUTO);
}
int TARVOARM_WriteMemEx(U32 addr, U32 numBytes, const void* pData, U32 width)
{
    return P().WriteMem(ETarvoFunc::WriteMemEx, addr, numBytes, pData, width);
}
int TARVOARM_WriteU8(U32 addr, U8 value)
{
    // The last argument gives the width in bytes: the value 0x12 is written as one byte here and
    // as four by WriteU32.
    return P().WriteItem(ETarvoFunc::WriteU8, addr, value, 1);
}
int TARVOARM_WriteU16(U32 addr, U16 value)
{
    return P().WriteItem(ETarvoFunc::WriteU16, addr, value, 2);
}
int TARVOARM_WriteU32(U32 addr, U32 value)
{
    return P().WriteItem(ETarvoFunc::WriteU32, addr, value, 4);
}
int TARVOARM_WriteU64(U32 addr, U64 value)
{
    return P().WriteItem(ETarvoFunc::WriteU64, addr, value, 8);
}
// Opens a bracket that EndDownload must close. The target model marks the writes in between as
// download writes.
int TARVOARM_BeginDownload(U32 flags)
{
    return P().BeginDownload(flags);
}
// The result matters: a backend may report here, as TARVO_DL_ERR_*, a failure that the single
// writes did not show.
int TARVOARM_EndDownload(void)
{
    return P().EndDownload();
}

// ---- F. Breakpoints and data events
void TARVOARM_EnableSoftBPs(int on)
{
    P().EnableSoftBPs(on);
}
// Returns a handle, and ClrBPEx takes that handle rather than the address, because one address may
// carry several breakpoints.
U32 TARVOARM_SetBPEx(U32 addr, U32 implFlags)
{
    return P().SetBP(addr, implFlags);
}
int TARVOARM_ClrBPEx(U32 handle)
{
    return P().ClrBP(handle);
}
int TARVOARM_GetBPInfoEx(int index, TARVO_BP_INFO* pInfo)
{
    return P().GetBPInfo(index, pInfo);
}
// The handle comes back through pHandle because the return value carries the error code, for
// example when no comparator is free.
int TARVOARM_SetDataEvent(const TARVO_DATA_EVENT* pEvent, U32* pHandle)
{
    return P().SetDataEvent(pEvent, pHandle);
}
int TARVOARM_ClrDataEvent(U32 handle)
{
    return P().ClrDataEvent(handle);
}
int TARVOARM_GetWPInfoEx(int index, TARVO_WP_INFO* pInfo)
{
    return P().GetWPInfo(index, pInfo);
}
int TARVOARM_EMU_HasCapEx(int capability)
{
    return P().HasCapability(capability);
}
int TARVOARM_RAWTRACE_Control(U32 command, U32* pArg)
{
    return P().RawTraceControl(command, pArg);
}

// ---- G. Instruction decoding
int TARVOARM_DisassembleInstEx(char* sText, U32 size, U32 addr, const TARVO_DISASM_OPTIONS* pOptions)
{
    // The backend interface has no call for decoding, so this is the facade's own work.
    return P().DisassembleInst(sText, size, addr, pOptions);
}

// ---- H. Trace, SWO, sampling, core speed
int TARVO_STRACE_Config(const char* sConfig)
{
    // The functions with the shorter prefix can be named in Test.FailNext like the others, since
    // it strips either one.
    return P().StraceConfig(sConfig);
}
int TARVO_STRACE_Start(void)
{
    return P().StraceStart();
}
int TARVO_STRACE_Stop(void)
{
    return P().StraceStop();
}
int TARVO_STRACE_Read(U32* paPC, U32 maxItems)
{
    return P().StraceRead(paPC, maxItems);
}
int TARVO_STRACE_GetInstStats(U64* paWork, U32 startAddr, U32 numEntries, U32 kindA, U32 kindB)
{
    return P().StraceGetInstStats(paWork, startAddr, numEntries, kindA, kindB);
}
int TARVOARM_SWO_Control(U32 command, void* pArg)
{
    return P().SwoControl(command, pArg);
}
int TARVOARM_SWO_EnableTarget(U32 cpuHz, U32 swoHz, U32 mode, U32 portMask)
{
    return P().SwoEnableTarget(cpuHz, swoHz, mode, portMask);
}
int TARVOARM_SWO_DisableTarget(U32 portMask)
{
    return P().SwoDisableTarget(portMask);
}
int TARVOARM_SWO_ReadStimulus(int port, U8* pData, U32 size)
{
    return P().SwoReadStimulus(port, pData, size);
}
int TARVOARM_SWO_GetCompatibleSpeeds(U32 cpuHz, U32 maxSwoHz, U32* paSpeed, U32 numSpeeds)
{
    return P().SwoGetCompatibleSpeeds(cpuHz, maxSwoHz, paSpeed, numSpeeds);
}
int TARVO_HSS_Start(const TARVO_HSS_BLOCK* paBlock, int numBlocks, int periodUs, int flags)
{
    // The flags go no further than the facade; a backend's HssStart has no parameter for them.
    return P().HssStart(paBlock, numBlocks, periodUs, flags);
}
int TARVO_HSS_Stop(void)
{
    return P().HssStop();
}
int TARVO_HSS_Read(void* pData, U32 size)
{
    return P().HssRead(pData, size);
}
int TARVOARM_MeasureCPUSpeedEx(U32 ramAddr, int preserveMem, int allowFail)
{
    // A backend receives only ramAddr, so preserveMem and allowFail are for the facade to handle.
    return P().MeasureCpuSpeed(ramAddr, preserveMem, allowFail);
}

// ---- I. Real-time terminal
int TARVO_KVTERMINAL_Control(U32 command, void* pArg)
{
    return P().KvtControl(command, pArg);
}
// Terminal access is not part of the backend interface; the facade handles it, and the SetKVTAddr
// command can give it the address.
int TARVO_KVTERMINAL_Read(U32 channel, U8* pData, U32 size)
{
    return P().KvtRead(channel, pData, size);
}
int TARVO_KVTERMINAL_Write(U32 channel, const U8* pData, U32 size)
{
    return P().KvtWrite(channel, pData, size);
}

} // extern "C"
