#pragma once

// The target access layer: C-linkage functions the device code calls, their records and
// constants. Every function may be called from any thread; calls are serialised inside.
// Result conventions differ per function on purpose (the callers test exactly these).

#include "app/Types.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Records (little-endian, 64-bit pointers) -------------------------------------------

// Device database record. The caller zero-fills it and sets u32Size to 1368 first.
typedef struct TARVO_DEVICE_INFO
{
    U32 u32Size;         // @0    1368, set by the caller
    U32 u32Reserved0;    // @4
    const char* sName;   // @8    owned by the layer; NULL for a nameless entry
    U32 u32RAMStart;     // @16   0xFFFFFFFF when unknown
    U32 u32FlashStart;   // @20   0xFFFFFFFF when unknown
    U32 u32CoreClockHz;  // @24   default core clock of the device, 0 when unknown
    U32 u32Reserved1;    // @28
    U32 u32FlashSize;    // @32
    U32 u32RAMSize;      // @36
    const char* sManu;   // @40   manufacturer, owned by the layer
    U8 abReserved2[512]; // @48
    U32 u32CoreId;       // @560  TARVO_CORE_*
    U8 abReserved3[804]; // @564
} TARVO_DEVICE_INFO;

// Code breakpoint information.
typedef struct TARVO_BP_INFO
{
    U32 u32Size;        // @0  28, set by the caller
    U32 u32Handle;      // @4  in: handle to look up when called with index -1; out: handle
    U32 u32Addr;        // @8
    U32 u32ImplFlags;   // @12 how it was placed: TARVO_BP_TYPE_*; 0 = not placed
    U32 u32ReqFlags;    // @16 implementation flags given to TARVOARM_SetBPEx
    U32 u32Reserved[2]; // @20
} TARVO_BP_INFO;

// Data breakpoint request.
typedef struct TARVO_DATA_EVENT
{
    U32 u32Size;     // @0  28
    U32 u32Type;     // @4  TARVO_DATA_EVENT_TYPE_BP
    U32 u32Addr;     // @8
    U32 u32AddrMask; // @12 set bits are ignored address bits (2^n - 1)
    U32 u32Data;     // @16 match value
    U32 u32DataMask; // @20 set bits are ignored value bits; 0xFFFFFFFF = no value condition
    U8 u8Access;     // @24 TARVO_DE_ACCESS_*
    U8 u8AccessMask; // @25 set bits of u8Access are ignored
    U16 u16Reserved; // @26
} TARVO_DATA_EVENT;

// Data breakpoint information.
typedef struct TARVO_WP_INFO
{
    U32 u32Size;        // @0  40, set by the caller
    U32 u32Handle;      // @4
    U32 u32Addr;        // @8
    U32 u32AddrMask;    // @12
    U32 u32Data;        // @16
    U32 u32DataMask;    // @20
    U32 u32Ctrl;        // @24 access byte as requested
    U32 u32CtrlMask;    // @28 access mask byte as requested
    U32 u32Reserved[2]; // @32
} TARVO_WP_INFO;

typedef struct TARVO_DISASM_OPTIONS
{
    U32 u32Size;  // @0 8
    U8 u8InstSet; // @4 TARVO_INST_SET_ARM or TARVO_INST_SET_THUMB
    U8 u8ITHint;  // @5 (cond << 1) | 1 inside an IT block, else 0
    U8 abReserved[2];
} TARVO_DISASM_OPTIONS;

typedef struct TARVO_DECODE_RESULT
{
    U8 u8Size;     // @0 instruction size; 0 = take the low byte of the result
    U8 abFlags[4]; // @1 bit 0 of each used: TARVO_DECODE_FLAG_* order
    U8 u8IsCond;   // @5 conditional instruction
    U8 u8IT;       // @6 IT instruction: first condition << 4 | mask; 0 = not IT
    U8 u8Reserved; // @7
} TARVO_DECODE_RESULT;

typedef struct TARVO_HSS_BLOCK
{
    U32 u32Addr;
    U32 u32Size;
    U32 u32Reserved[2];
} TARVO_HSS_BLOCK;

typedef void (*TARVO_LOG_FUNC)(const char* sText);

// Probe functions handed out by TARVO_GetpFunc.
typedef int (*TARVO_PF_BG_MEM_ACCESS)(void); // non-zero: memory accessible while running
typedef int (*TARVO_PF_GET_ENDIAN)(void);    // bit 0 data big-endian, bit 1 code big-endian
typedef int (*TARVO_PF_DECODE_INST)(TARVO_DECODE_RESULT* pResult, const U8* pBytes, U32 numBytes, U32 addr,
                                    U32 instSet); // > 0: decoded

// Reads target memory for a host call served while the core runs: the bytes read before the first
// that could not be.
typedef U32 (*TARVO_PF_HOST_READ)(void* pContext, U32 addr, U32 numBytes, U8* pData);
// A semihosting call of a running target (op from R0, param from R1, the trap at pc), offered on the
// thread that runs the core before the core stops for it. Non-zero: served, *pR0 holds the answer for
// R0 and the core goes on after the trap without stopping; 0: the core stops at the trap as always.
// The handler reads memory through pfRead only and calls no function of this library.
typedef int (*TARVO_PF_HOST_CALL)(U32 pc, U32 op, U32 param, TARVO_PF_HOST_READ pfRead, void* pReadContext,
                                  U32* pR0);

// ---- Constants ----------------------------------------------------------------------------

#define TARVO_DLL_VERSION 70000 // "7.00"; at least 61000 keeps the streaming-trace query

#define TARVO_DEVICE_INFO_SIZE 1368
#define TARVO_BP_INFO_SIZE 28
#define TARVO_DATA_EVENT_SIZE 28
#define TARVO_WP_INFO_SIZE 40
#define TARVO_DISASM_OPTIONS_SIZE 8

// Core ids (the family is the top byte).
#define TARVO_CORE_NONE 0x00000000u
#define TARVO_CORE_CORTEX_M1 0x010000FFu
#define TARVO_CORE_CORTEX_M3 0x030000FFu
#define TARVO_CORE_CORTEX_M3_R1P0 0x03000010u
#define TARVO_CORE_CORTEX_M3_R1P1 0x03000011u
#define TARVO_CORE_CORTEX_M3_R2P0 0x03000020u
#define TARVO_CORE_CORTEX_M0 0x060000FFu
#define TARVO_CORE_CORTEX_M4 0x0E0000FFu
#define TARVO_CORE_CORTEX_M4F 0x0E0100FFu

// TARVO_GetpFunc ids.
#define TARVO_PFUNC_BG_MEM_ACCESS 10
#define TARVO_PFUNC_GET_ENDIAN 12
#define TARVO_PFUNC_CORE_INFO 23 // not offered: NULL
#define TARVO_PFUNC_DECODE_INST 100

// TARVO_DECODE_RESULT.abFlags: index of each flag (bit 0 of the byte).
#define TARVO_DECODE_FLAG_CALL 0     // BL, BLX
#define TARVO_DECODE_FLAG_BRANCH 1   // any other write of the PC, returns included
#define TARVO_DECODE_FLAG_INDIRECT 2 // target from a register or memory
#define TARVO_DECODE_FLAG_RETURN 3   // BX LR, MOV PC, LR, PC loaded from the stack

// Host interfaces / target interfaces / endianness.
#define TARVO_TIF_JTAG 0
#define TARVO_TIF_SWD 1
#define TARVO_ENDIAN_LITTLE 0
#define TARVO_ENDIAN_BIG 1
#define TARVO_SPEED_AUTO 0
#define TARVO_SPEED_ADAPTIVE 65535

// Serial numbers of the built-in simulated probe; TARVOARM_SelectUSB(0) takes the first.
#define TARVO_SIM_SN_FIRST 710000001u
#define TARVO_SIM_NUM_INSTANCES 4

// TARVOARM_GoEx flags: a breakpoint at the PC lets its instruction run before it counts.
#define TARVO_GO_FLAG_OVERSTEP_BP 0x1u

// Memory access widths (TARVOARM_ReadMemEx, TARVOARM_WriteMemEx).
#define TARVO_AW_AUTO 0
#define TARVO_AW_BYTE 1
#define TARVO_AW_HALF_WORD 2
#define TARVO_AW_WORD 4

// TARVOARM_SetBPEx implementation flags: the low nibble is the instruction set, the bits above
// the allowed implementations (any set bit of 0xF0 allows a software breakpoint, any set bit of
// 0xFFFFFF00 a hardware unit).
#define TARVO_BP_MODE_MASK 0x0000000Fu
#define TARVO_BP_MODE_ARM 0x1u
#define TARVO_BP_MODE_THUMB 0x2u
#define TARVO_BP_IMP_SW_MASK 0x000000F0u
#define TARVO_BP_IMP_HW_MASK 0xFFFFFF00u
#define TARVO_BP_IMP_ANY 0xFFFFFFF0u
// Placed implementation, reported in TARVO_BP_INFO.u32ImplFlags.
#define TARVO_BP_TYPE_HW 0x01u
#define TARVO_BP_TYPE_SW_RAM 0x02u
#define TARVO_BP_TYPE_SW_FLASH 0x10u
// "All breakpoints / data events / SWO ports".
#define TARVO_HANDLE_ALL 0xFFFFFFFFu

// Data events.
#define TARVO_DATA_EVENT_TYPE_BP 1
#define TARVO_DE_ACCESS_WRITE 0x01u
#define TARVO_DE_ACCESS_SIZE_BYTE 0x00u
#define TARVO_DE_ACCESS_SIZE_HALF 0x02u
#define TARVO_DE_ACCESS_SIZE_WORD 0x04u
#define TARVO_DE_ACCESS_SIZE_MASK 0x06u
#define TARVO_DE_ACCESS_MASK_ALWAYS 0x10u
#define TARVO_DE_ACCESS_VALID_BITS 0x17u
// Data event error codes: bit 31 plus reasons.
#define TARVO_DE_ERR_UNKNOWN ((int)0x80000000u)
#define TARVO_DE_ERR_NO_MORE_EVENTS ((int)0x80000001u)
#define TARVO_DE_ERR_NO_MORE_ADDR_COMP ((int)0x80000002u)
#define TARVO_DE_ERR_NO_MORE_DATA_COMP ((int)0x80000004u)
#define TARVO_DE_ERR_ADDR_MASK ((int)0x80000020u)
#define TARVO_DE_ERR_DATA_MASK ((int)0x80000040u)
#define TARVO_DE_ERR_ACCESS_MASK ((int)0x80000080u)

// TARVOARM_EndDownload results.
#define TARVO_DL_ERR_UNSPECIFIED -1
#define TARVO_DL_ERR_COMPARE -2
#define TARVO_DL_ERR_PROGRAM -3
#define TARVO_DL_ERR_VERIFY -4

// Capabilities and trace.
#define TARVO_CAP_SWO 23
#define TARVO_RAWTRACE_CMD_GET_CAPS 4
#define TARVO_RAWTRACE_CAP_STREAMING 0x20u
#define TARVO_SWO_CMD_DISCARD 2 // arg: NULL = all, else pointer to the U32 byte count
#define TARVO_STRACE_MARKER_FIRST 0xFFFFFFF0u
#define TARVO_STRACE_STAT_EXEC 8     // fetched count per halfword (condition passed or failed)
#define TARVO_STRACE_STAT_NOT_EXEC 9 // condition-failed count per halfword
#define TARVO_HSS_MAX_BLOCKS 511
#define TARVO_HSS_ERR_UNSPECIFIED -1
#define TARVO_HSS_ERR_PROBE_MEMORY -2
#define TARVO_HSS_ERR_TOO_MANY_BLOCKS -3
#define TARVO_HSS_ERR_NOT_SUPPORTED -4
#define TARVO_KVT_CMD_START 0
#define TARVO_KVT_CMD_STOP 1

#define TARVO_INST_SET_ARM 1
#define TARVO_INST_SET_THUMB 2

// ---- A. Library facts ---------------------------------------------------------------------
int TARVOARM_GetDLLVersion(void);
void* TARVO_GetpFunc(int id);
void TARVOARM_EnableLog(TARVO_LOG_FUNC pfLog);
void TARVOARM_SetErrorOutHandler(TARVO_LOG_FUNC pfError);
void TARVOARM_SetWarnOutHandler(TARVO_LOG_FUNC pfWarn);
void TARVOARM_SetLogFile(const char* sPath);

// ---- B. Device database -------------------------------------------------------------------
int TARVOARM_DEVICE_GetInfo(int index, TARVO_DEVICE_INFO* pInfo);
int TARVOARM_DEVICE_GetIndex(const char* sName);
void TARVOARM_Core2CoreName(U32 coreId, char* sBuffer, int size);

// ---- C. Connecting ------------------------------------------------------------------------
int TARVOARM_SelectUSB(int serialNo);
int TARVOARM_SelectIP(const char* sHost, int port);
int TARVOARM_EMU_SelectByUSBSN(U32 serialNo);
const char* TARVOARM_Open(void);
U32 TARVOARM_GetSN(void);
void TARVOARM_GetFirmwareString(char* sBuffer, int size);
int TARVOARM_TIF_Select(int tif);
void TARVOARM_ConfigJTAG(int irPre, int drPre);
void TARVOARM_SetCoreIndex(int index);
int TARVOARM_SetEndian(int endian);
int TARVOARM_SetSpeed(U32 kHz);
U32 TARVOARM_GetSpeed(void);
int TARVOARM_Connect(void);
int TARVOARM_IsConnected(void);
int TARVOARM_IsOpen(void);
void TARVOARM_Close(void);
int TARVOARM_ExecCommand(const char* sCommand, char* sError, int errorSize);

// ---- D. Run control -----------------------------------------------------------------------
void TARVOARM_SetResetType(int type);
void TARVOARM_SetResetDelay(int ms);
void TARVOARM_SetInitRegsOnReset(int on);
int TARVOARM_Reset(void);
int TARVOARM_Halt(void);
int TARVOARM_IsHalted(void);
// 0 and the code when the program on the target ended and the session with it (a GDB server reported
// its exit); -1 otherwise.
int TARVOARM_GetTargetExitCode(int* pCode);
int TARVOARM_GoEx(U32 maxEmulInsts, U32 flags);
int TARVOARM_Step(void);
// The handler of host calls a running target makes (nullptr: none); only targets that run their core
// in this library offer calls to it.
void TARVOARM_SetHostCallHandler(TARVO_PF_HOST_CALL pfHandler);

// ---- E. Registers and memory --------------------------------------------------------------
U32 TARVOARM_ReadReg(U32 index);
int TARVOARM_ReadRegs(const U32* paIndex, U32* paValue, U8* paStatus, U32 numRegs);
int TARVOARM_WriteReg(U32 index, U32 value);
int TARVOARM_CP15_ReadEx(U32 crn, U32 crm, U32 op1, U32 op2, U32* pValue);
int TARVOARM_CP15_WriteEx(U32 crn, U32 crm, U32 op1, U32 op2, U32 value);
int TARVOARM_ReadMem(U32 addr, U32 numBytes, void* pData);
int TARVOARM_ReadMemEx(U32 addr, U32 numBytes, void* pData, U32 width);
int TARVOARM_ReadMemHW(U32 addr, U32 numBytes, void* pData);
int TARVOARM_ReadMemU8(U32 addr, U32 numItems, U8* pData, U8* pStatus);
int TARVOARM_ReadMemU16(U32 addr, U32 numItems, U16* pData, U8* pStatus);
int TARVOARM_ReadMemU32(U32 addr, U32 numItems, U32* pData, U8* pStatus);
int TARVOARM_ReadMemU64(U32 addr, U32 numItems, U64* pData, U8* pStatus);
int TARVOARM_WriteMem(U32 addr, U32 numBytes, const void* pData);
int TARVOARM_WriteMemEx(U32 addr, U32 numBytes, const void* pData, U32 width);
int TARVOARM_WriteU8(U32 addr, U8 value);
int TARVOARM_WriteU16(U32 addr, U16 value);
int TARVOARM_WriteU32(U32 addr, U32 value);
int TARVOARM_WriteU64(U32 addr, U64 value);
int TARVOARM_BeginDownload(U32 flags);
int TARVOARM_EndDownload(void);

// ---- F. Breakpoints and data events -------------------------------------------------------
void TARVOARM_EnableSoftBPs(int on);
U32 TARVOARM_SetBPEx(U32 addr, U32 implFlags);
int TARVOARM_ClrBPEx(U32 handle);
int TARVOARM_GetBPInfoEx(int index, TARVO_BP_INFO* pInfo);
int TARVOARM_SetDataEvent(const TARVO_DATA_EVENT* pEvent, U32* pHandle);
int TARVOARM_ClrDataEvent(U32 handle);
int TARVOARM_GetWPInfoEx(int index, TARVO_WP_INFO* pInfo);
int TARVOARM_EMU_HasCapEx(int capability);
int TARVOARM_RAWTRACE_Control(U32 command, U32* pArg);

// ---- G. Instruction decoding --------------------------------------------------------------
int TARVOARM_DisassembleInstEx(char* sText, U32 size, U32 addr, const TARVO_DISASM_OPTIONS* pOptions);

// ---- H. Trace, SWO, sampling, core speed --------------------------------------------------
int TARVO_STRACE_Config(const char* sConfig);
int TARVO_STRACE_Start(void);
int TARVO_STRACE_Stop(void);
int TARVO_STRACE_Read(U32* paPC, U32 maxItems);
int TARVO_STRACE_GetInstStats(U64* paWork, U32 startAddr, U32 numEntries, U32 kindA, U32 kindB);
int TARVOARM_SWO_Control(U32 command, void* pArg);
int TARVOARM_SWO_EnableTarget(U32 cpuHz, U32 swoHz, U32 mode, U32 portMask);
int TARVOARM_SWO_DisableTarget(U32 portMask);
int TARVOARM_SWO_ReadStimulus(int port, U8* pData, U32 size);
int TARVOARM_SWO_GetCompatibleSpeeds(U32 cpuHz, U32 maxSwoHz, U32* paSpeed, U32 numSpeeds);
int TARVO_HSS_Start(const TARVO_HSS_BLOCK* paBlock, int numBlocks, int periodUs, int flags);
int TARVO_HSS_Stop(void);
int TARVO_HSS_Read(void* pData, U32 size);
int TARVOARM_MeasureCPUSpeedEx(U32 ramAddr, int preserveMem, int allowFail);

// ---- I. Real-time terminal ----------------------------------------------------------------
int TARVO_KVTERMINAL_Control(U32 command, void* pArg);
int TARVO_KVTERMINAL_Read(U32 channel, U8* pData, U32 size);
int TARVO_KVTERMINAL_Write(U32 channel, const U8* pData, U32 size);

#ifdef __cplusplus
} // extern "C"

static_assert(sizeof(void*) == 8, "records are laid out for 64-bit pointers");
static_assert(sizeof(TARVO_DEVICE_INFO) == TARVO_DEVICE_INFO_SIZE);
static_assert(offsetof(TARVO_DEVICE_INFO, sName) == 8);
static_assert(offsetof(TARVO_DEVICE_INFO, u32RAMStart) == 16);
static_assert(offsetof(TARVO_DEVICE_INFO, u32FlashStart) == 20);
static_assert(offsetof(TARVO_DEVICE_INFO, u32FlashSize) == 32);
static_assert(offsetof(TARVO_DEVICE_INFO, u32RAMSize) == 36);
static_assert(offsetof(TARVO_DEVICE_INFO, sManu) == 40);
static_assert(offsetof(TARVO_DEVICE_INFO, u32CoreId) == 560);
static_assert(sizeof(TARVO_BP_INFO) == TARVO_BP_INFO_SIZE);
static_assert(offsetof(TARVO_BP_INFO, u32Handle) == 4 && offsetof(TARVO_BP_INFO, u32Addr) == 8);
static_assert(offsetof(TARVO_BP_INFO, u32ImplFlags) == 12);
static_assert(sizeof(TARVO_DATA_EVENT) == TARVO_DATA_EVENT_SIZE);
static_assert(offsetof(TARVO_DATA_EVENT, u32AddrMask) == 12 && offsetof(TARVO_DATA_EVENT, u32Data) == 16);
static_assert(offsetof(TARVO_DATA_EVENT, u32DataMask) == 20 && offsetof(TARVO_DATA_EVENT, u8Access) == 24);
static_assert(offsetof(TARVO_DATA_EVENT, u8AccessMask) == 25);
static_assert(sizeof(TARVO_WP_INFO) == TARVO_WP_INFO_SIZE);
static_assert(offsetof(TARVO_WP_INFO, u32Ctrl) == 24 && offsetof(TARVO_WP_INFO, u32CtrlMask) == 28);
static_assert(sizeof(TARVO_DISASM_OPTIONS) == TARVO_DISASM_OPTIONS_SIZE);
static_assert(offsetof(TARVO_DISASM_OPTIONS, u8InstSet) == 4 &&
              offsetof(TARVO_DISASM_OPTIONS, u8ITHint) == 5);
static_assert(offsetof(TARVO_DECODE_RESULT, u8IsCond) == 5 && offsetof(TARVO_DECODE_RESULT, u8IT) == 6);
static_assert(sizeof(TARVO_HSS_BLOCK) == 16);
#endif
