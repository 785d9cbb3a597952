#pragma once

#include "app/Types.h"

#include <QMetaType>

#include <algorithm>
#include <array>

// Records defined by their own modules; the job machinery only passes pointers to them.
struct ELF_SYM_LOC;
struct ARM_CPR;
struct CWatchpoint;
typedef CWatchpoint WP;

// ---- Value sets of the device interface ---------------------------------------------------

enum CONNECT_MODES : int
{
    CM_DOWNLOAD_RESET = 0,
    CM_ATTACH = 1,
    CM_ATTACH_HALT = 2,
    CM_PROBE_ONLY = 3,       // opens and connects the probe only; the caller waits for it
    CM_PROBE_ONLY_QUIET = 4, // the same, never delivered either
};

enum RESET_MODES : int
{
    RM_RESET_HALT = 0,
    RM_BREAK_AT_SYMBOL = 1,
    RM_RESET_AND_RUN = 2,
    RM_BEFORE_DOWNLOAD = 3,
    RM_HARDWARE_ONLY = 4,
    RM_EXEC_STATE_SET = 5,
};

enum RESUME_MODES : int
{
    GO_USER = 0,
    GO_RUN_TO = 1,
};

enum HALT_REASONS : int
{
    HALT_REASON_PLAIN = 0,
    HALT_REASON_PC_SET = 1,
    HALT_REASON_BREAKPOINT = 2,
    HALT_REASON_RUN_TO = 3,
};

enum BP_STATES : int
{
    BP_STATE_OFF = 0,
    BP_STATE_ON = 1,
    BP_STATE_ON_HIDDEN = 2,
    BP_STATE_DISABLED = 3,
    BP_STATE_UNKNOWN = 4,
};

enum BP_TYPES : int
{
    BP_TYPE_ANY = 0,
    BP_TYPE_HARD = 1,
    BP_TYPE_SOFT = 2,
};

enum ARM_CPU_MODES : int
{
    MODE_USR = 16,
    MODE_FIQ = 17,
    MODE_IRQ = 18,
    MODE_SVC = 19,
    MODE_ABT = 23,
    MODE_UND = 27,
    MODE_SYS = 31,
};

enum ARM_EXEC_MODES : int
{
    EXEC_MODE_ARM = 1,
    EXEC_MODE_THUMB = 2,
};

enum ARM_ENDIAN : int
{
    ENDIAN_LITTLE = 0,
    ENDIAN_BIG = 1,
};

// Configuration parameters: 0 to 14 numbers, 16 to 19 texts.
enum DEV_CONFIG_PARAMS : int
{
    DCP_DEVICE_INDEX = 0,
    DCP_CORE_INDEX = 1,
    DCP_USB_SERIAL_NO = 2,
    DCP_USE_SERIAL_NO = 3,
    DCP_HOST_IF = 4,
    DCP_TARGET_IF = 5,
    DCP_SPEED = 6,
    DCP_USE_MAX_SPEED = 7,
    DCP_USE_ADAPTIVE_SPEED = 8,
    DCP_ENDIAN = 9,
    DCP_DR_PRE = 10,
    DCP_IR_PRE = 11,
    DCP_MULTIPLE_TARGETS = 12,
    DCP_RESERVED_13 = 13,
    DCP_BREAK_AT_SYMBOL_ADDR = 14,
    DCP_NUM_VALUES = 15,
    DCP_HOST_NAME = 16,
    DCP_DEVICE_NAME = 17,
    DCP_SCRIPT_FILE = 18,
    DCP_LOG_FILE = 19,
};

// MEM_ACCESS_FLAGS: the flag word of memory jobs and cached reads.
enum MEM_ACCESS_FLAGS : U32
{
    MAF_HW_READ = 2,             // the probe's direct hardware read instead of its width-aware one
    MAF_NO_CACHE = 4,            // cached reads only: bypass the data cache
    MAF_ITEMWISE_RETRY = 8,      // bytes a block access did not transfer are tried item by item
    MAF_HALT_DURING_ACCESS = 16, // a running core is halted for the access and resumed after it
    MAF_DOWNLOAD = 32,           // writes only: inside the probe's download bracket
};

// Access widths of memory jobs (a signed byte in the job). Builders take 255 for the configured one.
enum ACCESS_WIDTHS : int
{
    AW_AUTO = 0,
    AW_BYTE = 1,
    AW_HALF_WORD = 2,
    AW_WORD = 4,
    AW_DEFAULT = 255,
};

// Device families (the top byte of a probe core id maps onto these).
enum DEVICE_FAMILIES : int
{
    DF_NONE = 0,
    DF_CORTEX_M1 = 1,
    DF_CORTEX_M3 = 3,
    DF_CORTEX_M0 = 6,
    DF_ARM7 = 7,
    DF_CORTEX_A8 = 8,
    DF_ARM9 = 9,
    DF_ARM10 = 10,
    DF_ARM11 = 11,
    DF_CORTEX_R4 = 12,
    DF_CORTEX_M4 = 14,
    DF_CORTEX_A5 = 15,
};

// ---- The job record -----------------------------------------------------------------------

enum DEVICE_JOB_FLAGS : U32
{
    JOB_FLAG_PENDING = 0x1,
    JOB_FLAG_NOT_CANCELLABLE = 0x2,
};

enum DEVICE_JOB_STATUS : U32
{
    JOB_STATUS_DONE = 0,
    JOB_STATUS_FAILED = 1,
    JOB_STATUS_ERROR = 2, // retired without an event
};

// A target operation as the device thread runs it. Copied by value into and out of the rings;
// the three buffers belong to the job (data plus one terminating zero; sizes count the zero).
struct DEVICE_JOB
{
    U32 type;
    U32 queue;
    U64 sequence;
    U32 status;
    U32 flags;
    U64 result;
    U64 result2;
    U64 result3;
    U64 arg0;
    U64 arg1;
    U32 arg2;
    U32 width; // access width as a signed byte, or an output capacity
    U32 arg3;
    U8* buffer0;
    U8* buffer1;
    U8* buffer2;
    U32 size0;
    U32 size1;
    U32 size2;
};

Q_DECLARE_METATYPE(DEVICE_JOB)

constexpr U32 JOB_MAX_BUFFER_SIZE = 10000000;
// JT_SET_CONFIG_PARAM's arg2 for a text parameter, whose text may be empty (no buffer).
constexpr U32 kConfigTextJob = 1;

// ---- The job table ------------------------------------------------------------------------
//
// One row per job type, the only place these facts are written:
//   X(number, NAME, queue class, wait timeout in ms, buffer 0 required, operation,
//     listener stem, Done parameters, Done arguments, Failed parameters, Failed arguments)
//   XN(number, NAME, queue class, wait timeout in ms, buffer 0 required): a type without an
//     operation or listener calls.
// The operation is an expression over `j` (DEVICE_JOB*) evaluated inside CDevice; the listener
// arguments are expressions over the same `j` evaluated inside CDeviceEventListener. Both may use
// the helpers JobText, JobLoc and (in the operation) StoreResult.
// clang-format off
#define DEVICE_JOB_TABLE(X, XN) \
    X(1, JT_CONNECT, 0, 120000, 0, Connect(CONNECT_MODES(j->arg0)), \
      Connect, (CONNECT_MODES mode), (CONNECT_MODES(j->arg0)), (CONNECT_MODES mode), (CONNECT_MODES(j->arg0))) \
    X(2, JT_DISCONNECT, 0, 5000, 0, Disconnect(), \
      Disconnect, (), (), (), ()) \
    X(3, JT_RESET, 0, 60000, 0, Reset(RESET_MODES(j->arg0)), \
      Reset, (U32 pc, RESET_MODES mode), (U32(j->result), RESET_MODES(j->arg0)), \
             (U32 pc, RESET_MODES mode), (U32(j->result), RESET_MODES(j->arg0))) \
    X(4, JT_HALT, 0, 5000, 0, Halt(), \
      Halt, (U32 pc, HALT_REASONS reason), (U32(j->result), HALT_REASONS(j->result2)), (), ()) \
    X(5, JT_CONTINUE, 0, 5000, 0, Continue(), \
      Resume, (RESUME_MODES mode), (RESUME_MODES(j->arg0)), (RESUME_MODES mode), (RESUME_MODES(j->arg0))) \
    X(6, JT_STEP_INST, 0, 5000, 0, JobStepInst(), \
      StepInst, (U32 pc), (U32(j->result)), (U32 pc), (U32(j->result))) \
    X(7, JT_STEP_INTO, 0, 5000, 0, StepInto(), \
      StepInto, (U32 pc), (U32(j->result)), (U32 pc), (U32(j->result))) \
    X(8, JT_STEP_OVER, 0, 5000, 0, StepOver(1), \
      StepOver, (U32 pc), (U32(j->result)), (U32 pc), (U32(j->result))) \
    X(9, JT_STEP_OUT, 0, 5000, 0, StepOut(), \
      StepOut, (U32 pc), (U32(j->result)), (U32 pc), (U32(j->result))) \
    X(11, JT_RUN_TO, 0, 5000, 0, RunToJob(j), \
      RunToSymbol, (U32 pc), (U32(j->result)), (U32 pc), (U32(j->result))) \
    X(12, JT_EXEC_TARVO_CMD, 0, 60000, 1, \
      StoreResult(j, ExecTarvoCmd(JobText(j->buffer0), j->size1, reinterpret_cast<char*>(j->buffer1))), \
      ExecTarvoCmd, (const char* command), (JobText(j->buffer0)), \
                    (const char* command, char* answer), (JobText(j->buffer0), reinterpret_cast<char*>(j->buffer1))) \
    XN(13, JT_EDIT_BP, 0, 5000, 0) \
    X(14, JT_SET_BP, 0, 5000, 0, SetBreakpoint(U32(j->arg0), BP_STATES(j->arg1), BP_TYPES(j->arg2)), \
      SetBP, (U32 address), (U32(j->arg0)), (U32 address), (U32(j->arg0))) \
    X(15, JT_SET_BPS, 0, 5000, 1, \
      StoreResult(j, SetBreakpoints(JobItemCount(j, sizeof(U32)), JobU32s(j->buffer0), BP_STATES(j->arg1), BP_TYPES(j->arg2))), \
      SetBPs, (U32 count, U32* addresses), (U32(j->arg0), JobU32s(j->buffer0)), \
              (U32 count, U32* addresses), (U32(j->arg0), JobU32s(j->buffer0))) \
    X(16, JT_CLEAR_BP, 0, 5000, 0, ClearBreakpoint(U32(j->arg0)), \
      ClearBP, (U32 address), (U32(j->arg0)), (U32 address), (U32(j->arg0))) \
    X(17, JT_CLEAR_BPS, 0, 5000, 1, StoreResult(j, ClearBreakpoints(JobItemCount(j, sizeof(U32)), JobU32s(j->buffer0))), \
      ClearBPs, (U32 count, U32* addresses), (U32(j->arg0), JobU32s(j->buffer0)), \
                (U32 count, U32* addresses), (U32(j->arg0), JobU32s(j->buffer0))) \
    X(18, JT_CLEAR_ALL_BPS, 0, 5000, 0, ClearAllBreakpoints(), \
      ClearAllBPs, (), (), (), ()) \
    X(19, JT_RESET_BPS, 0, 5000, 0, ResetBreakpointHitCounts(), \
      ResetBPs, (), (), (), ()) \
    X(20, JT_SET_WPS, 0, 5000, 1, StoreResult(j, SetWatchpoints(JobItemCount(j, sizeof(WP)), JobWPs(j->buffer0))), \
      SetWPs, (U32 count, WP* wps), (U32(j->arg0), JobWPs(j->buffer0)), \
              (U32 count, WP* wps), (U32(j->arg0), JobWPs(j->buffer0))) \
    X(21, JT_CLEAR_WPS, 0, 5000, 1, StoreResult(j, ClearWatchpoints(JobItemCount(j, sizeof(WP)), JobWPs(j->buffer0))), \
      ClearWPs, (U32 count, WP* wps), (U32(j->arg0), JobWPs(j->buffer0)), \
                (U32 count, WP* wps), (U32(j->arg0), JobWPs(j->buffer0))) \
    X(22, JT_CLEAR_ALL_WPS, 0, 5000, 0, ClearAllWatchpoints(), \
      ClearAllWPs, (), (), (), ()) \
    X(23, JT_READ_REG, 1, 5000, 0, ReadReg(U32(j->arg0), reinterpret_cast<I64*>(&j->result)), \
      ReadReg, (U32 reg, I64 value), (U32(j->arg0), I64(j->result)), \
               (U32 reg, I64 value), (U32(j->arg0), I64(j->result))) \
    X(24, JT_WRITE_REG, 0, 5000, 0, WriteReg(U32(j->arg0), I64(j->arg1)), \
      WriteReg, (U32 reg, I64 value), (U32(j->arg0), I64(j->arg1)), (U32 reg), (U32(j->arg0))) \
    X(25, JT_READ_CP_REG, 1, 5000, 1, ReadCPR(JobCPR(j->buffer0), reinterpret_cast<I64*>(&j->result)), \
      ReadCPR, (const ARM_CPR* id, I64 value), (JobCPR(j->buffer0), I64(j->result)), \
               (const ARM_CPR* id), (JobCPR(j->buffer0))) \
    X(26, JT_WRITE_CP_REG, 0, 5000, 1, WriteCPR(JobCPR(j->buffer0), U32(j->arg0)), \
      WriteCPR, (const ARM_CPR* id, I64 value), (JobCPR(j->buffer0), I64(j->result)), \
                (const ARM_CPR* id), (JobCPR(j->buffer0))) \
    X(27, JT_READ_REGS, 1, 5000, 1, ReadRegs(U32(j->arg0), JobU32s(j->buffer0), JobI64s(j->buffer1)), \
      ReadRegs, (U32 count, U32* regs, I64* values), (U32(j->arg0), JobU32s(j->buffer0), JobI64s(j->buffer1)), \
                (U32 count, U32* regs), (U32(j->arg0), JobU32s(j->buffer0))) \
    X(28, JT_END_DOWNLOAD, 0, 120000, 0, JobEndDownload(j), \
      EndDownload, (const char* file), (JobText(j->buffer0)), \
                   (const char* file, int result), (JobText(j->buffer0), int(I64(j->result)))) \
    X(29, JT_READ_MEM, 1, 10000, 0, JobReadMem(j), \
      ReadMem, (U32 address, U32 size, U8* data, U8* status), (U32(j->arg0), U32(j->arg1), j->buffer0, j->buffer1), \
               (U32 address, U32 size), (U32(j->arg0), U32(j->arg1))) \
    X(30, JT_WRITE_MEM, 0, 120000, 1, JobWriteMem(j), \
      WriteMem, (U32 address, U32 size, U8* data), (U32(j->arg0), U32(j->arg1), j->buffer0), \
                (U32 address, U32 size, U8* data), (U32(j->arg0), U32(j->arg1), j->buffer0)) \
    X(31, JT_WRITE_MEM_MULTIPLE, 0, 5000, 1, JobWriteMemMultiple(j), \
      WriteMemMultiple, (U32 count, U32* addresses, U8* data, U8* extra), \
                        (U32(j->arg0), JobU32s(j->buffer0), j->buffer1, j->buffer2), \
                        (U32 count, U32* addresses, U8* data, U8* extra), \
                        (U32(j->arg0), JobU32s(j->buffer0), j->buffer1, j->buffer2)) \
    XN(32, JT_READ_BYTE, 0, 5000, 0) \
    XN(33, JT_WRITE_BYTE, 0, 5000, 0) \
    X(34, JT_RESET_TARGET_EXEC_STATE, 0, 5000, 0, ResetTargetExecState(), \
      ResetTargetExecState, (), (), (), ()) \
    X(35, JT_SET_TARGET_EXEC_STATE, 0, 5000, 1, JobSetTargetExecState(j), \
      SetTargetExecState, (U32 count, I64* values), (JobI64Count(j), JobI64s(j->buffer0)), \
                          (U32 count, I64* values), (JobI64Count(j), JobI64s(j->buffer0))) \
    X(36, JT_READ_LOCATION, 1, 5000, 1, JobReadLoc(j), \
      ReadLoc, (const ELF_SYM_LOC& loc, U32 size, U8* value), \
               (JobLoc(j->buffer0), U32(j->arg0), reinterpret_cast<U8*>(&j->result)), \
               (const ELF_SYM_LOC& loc, U32 size), (JobLoc(j->buffer0), U32(j->arg0))) \
    X(37, JT_READ_LOCS, 1, 5000, 1, ReadLocs(U32(j->arg0), JobLocs(j->buffer0), JobI64s(j->buffer1)), \
      ReadLocs, (U32 count, const ELF_SYM_LOC* locs, I64* values, U32 arg1), \
                (U32(j->arg0), JobLocs(j->buffer0), JobI64s(j->buffer1), U32(j->arg1)), \
                (U32 count, const ELF_SYM_LOC* locs, U32 arg1), (U32(j->arg0), JobLocs(j->buffer0), U32(j->arg1))) \
    X(38, JT_WRITE_LOCATION, 0, 5000, 1, JobWriteLoc(j), \
      WriteLoc, (const ELF_SYM_LOC& loc, U32 size, U64 arg1), (JobLoc(j->buffer0), U32(j->arg0), j->arg1), \
                (const ELF_SYM_LOC& loc, U32 size, U64 arg1), (JobLoc(j->buffer0), U32(j->arg0), j->arg1)) \
    X(39, JT_SET_SH_INPUT_TEXT, 1, 5000, 1, SetSemihostingInputText(U32(j->arg0), JobText(j->buffer0)), \
      SetSemihostingInputText, (U32 length, const char* text), (U32(j->arg0), JobText(j->buffer0)), \
                               (U32 length, const char* text), (U32(j->arg0), JobText(j->buffer0))) \
    X(40, JT_DISASS_INST, 1, 5000, 1, JobDisassemble(j), \
      DisassInst, (U32 address, U8* data), (U32(j->arg0), j->buffer0), (U32 address, U8* data), (U32(j->arg0), j->buffer0)) \
    X(41, JT_DISASS_INSTRS_EX, 1, 5000, 1, JobDisassemble(j), \
      DisassInstsEx, (U32 address, U32 count, U32 flags, U8* data), (U32(j->arg0), U32(j->arg1), j->arg2, j->buffer0), \
                     (U32 address, U32 count, U32 flags), (U32(j->arg0), U32(j->arg1), j->arg2)) \
    X(42, JT_DISASS_ARANGES, 1, 5000, 1, DisassAranges(U32(j->arg0), JobU32s(j->buffer0)), \
      DisassAranges, (U32 count, U32* ranges), (U32(j->arg0), JobU32s(j->buffer0)), \
                     (U32 count, U32* ranges), (U32(j->arg0), JobU32s(j->buffer0))) \
    X(43, JT_ENABLE_SIMPLE_TRACE, 0, 5000, 0, EnableSimpleInstTrace(), \
      EnableSimpleTrace, (), (), (), ()) \
    X(44, JT_DISABLE_SIMPLE_TRACE, 0, 5000, 0, DisableSimpleInstTrace(), \
      DisableSimpleTrace, (), (), (), ()) \
    X(45, JT_START_SIMPLE_TRACE, 0, 5000, 0, JobFailureAsFailed(StoreResult(j, StartSimpleInstTrace())), \
      StartSimpleTrace, (), (), (), ()) \
    X(46, JT_STOP_SIMPLE_TRACE, 0, 5000, 0, JobFailureAsFailed(StoreResult(j, StopSimpleInstTrace())), \
      StopSimpleTrace, (), (), (), ()) \
    X(47, JT_READ_SIMPLE_TRACE, 1, 5000, 1, JobReadSimpleTrace(j), \
      ReadSimpleTrace, (U32 maximum, U32 count, U32 allRead, U32 haltedSinceRead, U32* pcs), \
                       (U32(j->arg0), U32(j->result), U32(j->result2), U32(j->result3), JobU32s(j->buffer0)), \
                       (U32 maximum), (U32(j->arg0))) \
    X(48, JT_READ_INST_STATS, 1, 5000, 1, JobReadInstStats(j), \
      ReadInstStats, (U32 arg0, U32* addresses, U32 result, U64 result2, U64 result3, U8* stats1, U8* stats2), \
                     (U32(j->arg0), JobU32s(j->buffer0), U32(j->result), j->result2, j->result3, j->buffer1, j->buffer2), \
                     (U32 arg0, U32* addresses), (U32(j->arg0), JobU32s(j->buffer0))) \
    X(49, JT_FLUSH_STRACE_BUFFER, 0, 5000, 0, FlushSimpleInstTraceBuffer(), \
      FlushStraceBuffer, (), (), (), ()) \
    X(50, JT_START_SWO_TRACE, 0, 10000, 0, StartSWOTrace(U32(j->arg0), U32(j->arg1), j->arg2), \
      StartSWOTrace, (U32 arg0, U32 arg1, U32 arg2), (U32(j->arg0), U32(j->arg1), j->arg2), \
                     (U32 arg0, U32 arg1, U32 arg2), (U32(j->arg0), U32(j->arg1), j->arg2)) \
    X(51, JT_STOP_SWO_TRACE, 0, 10000, 0, StopSWOTrace(U32(j->arg0)), \
      StopSWOTrace, (U32 arg0), (U32(j->arg0)), (U32 arg0), (U32(j->arg0))) \
    X(52, JT_READ_SWO_TRACE, 1, 5000, 1, JobReadSWOTrace(j), \
      ReadSWOTrace, (U32 arg0, U32 arg1, U32 count, U8* data), (U32(j->arg0), U32(j->arg1), U32(j->result), j->buffer0), \
                    (U32 arg0, U32 arg1), (U32(j->arg0), U32(j->arg1))) \
    X(53, JT_SWO_GET_COMPAT_SPEEDS, 0, 5000, 1, JobGetSWOSpeeds(j), \
      SWOGetCompatSpeeds, (U32 arg0, U32 arg1, U32* speeds), (U32(j->arg0), U32(j->arg1), JobU32s(j->buffer0)), \
                          (U32 arg0, U32 arg1, U32* speeds), (U32(j->arg0), U32(j->arg1), JobU32s(j->buffer0))) \
    X(54, JT_START_KVT, 0, 10000, 0, StartKVT(), \
      StartKVT, (), (), (), ()) \
    X(55, JT_STOP_KVT, 0, 10000, 0, StopKVT(), \
      StopKVT, (), (), (), ()) \
    X(56, JT_FLUSH_KVT, 1, 10000, 0, JobFlushKVT(), \
      FlushKVT, (), (), (), ()) \
    X(57, JT_READ_KVT, 1, 5000, 1, StoreResult(j, ReadKVT(U32(j->arg0), U32(j->arg1), j->buffer0)), \
      ReadKVT, (U32 channel, U32 size, U32 count, U8* data), (U32(j->arg0), U32(j->arg1), U32(j->result), j->buffer0), \
               (U32 channel, U32 size), (U32(j->arg0), U32(j->arg1))) \
    X(58, JT_WRITE_KVT, 1, 5000, 0, StoreResult(j, WriteKVT(U32(j->arg0), U32(j->arg1), j->buffer0)), \
      WriteKVT, (U32 channel, U32 size, U8* data), (U32(j->arg0), U32(j->arg1), j->buffer0), \
                (U32 channel, U32 size, U8* data), (U32(j->arg0), U32(j->arg1), j->buffer0)) \
    X(59, JT_START_HSS, 0, 10000, 0, JobStartHSS(j), \
      StartHSS, (U32 arg0, U32* blocks, int arg1, int arg2), (U32(j->arg0), JobU32s(j->buffer0), int(j->arg1), int(j->arg2)), \
                (U32 arg0, U32* blocks, int arg1, int arg2), (U32(j->arg0), JobU32s(j->buffer0), int(j->arg1), int(j->arg2))) \
    X(60, JT_STOP_HSS, 0, 10000, 0, StopHSS(), \
      StopHSS, (), (), (), ()) \
    X(61, JT_READ_HSS, 1, 5000, 1, JobReadHSS(j), \
      ReadHSS, (U32 arg0, U32 count, U8* data), (U32(j->arg0), U32(j->result), j->buffer0), (U32 arg0), (U32(j->arg0))) \
    X(62, JT_CONFIGURE, 0, 60000, 1, Configure(JobText(j->buffer0)), \
      Configure, (const char* text), (JobText(j->buffer0)), (const char* text), (JobText(j->buffer0))) \
    X(63, JT_SET_CONFIG_PARAM, 0, 5000, 0, JobSetConfigParam(j), \
      SetConfigParam, (DEV_CONFIG_PARAMS id, const char* text), (DEV_CONFIG_PARAMS(j->arg0), JobText(j->buffer0)), \
                      (DEV_CONFIG_PARAMS id, const char* text), (DEV_CONFIG_PARAMS(j->arg0), JobText(j->buffer0))) \
    X(64, JT_GET_DEVICE_INFO, 1, 5000, 1, GetDeviceInfo(JobText(j->buffer0), j->size1, reinterpret_cast<char*>(j->buffer1)), \
      GetDeviceInfo, (const char* name, char* coreName), (JobText(j->buffer0), reinterpret_cast<char*>(j->buffer1)), \
                     (const char* name), (JobText(j->buffer0))) \
    X(65, JT_MEASURE_CORE_SPEED, 2, 5000, 0, StoreResult(j, MeasureCoreSpeed()), \
      MeasureCoreSpeed, (U32 speed), (U32(j->result)), (), ())
// clang-format on

enum JOB_TYPES : U32
{
    JT_NONE = 0,
#define DEVICE_JOB_ENUM_X(num, name, ...) name = num,
#define DEVICE_JOB_ENUM_XN(num, name, ...) name = num,
    DEVICE_JOB_TABLE(DEVICE_JOB_ENUM_X, DEVICE_JOB_ENUM_XN)
#undef DEVICE_JOB_ENUM_X
#undef DEVICE_JOB_ENUM_XN
        JT_ANY_STEP = 10, // any of the four step types (IsJobQueued)
    JT_ANY = 66,          // any type (FindJob, CancelJobs)
    JT_LAST = 67,
};

struct DEVICE_JOB_INFO
{
    const char* name = "Unknown";
    U32 queue = 1;
    U32 timeout = 5000;
    bool needsBuffer = false;
    bool hasListenerCalls = false;
};

namespace DeviceJobTable {

constexpr std::array<DEVICE_JOB_INFO, JT_LAST + 1> Build()
{
    std::array<DEVICE_JOB_INFO, JT_LAST + 1> table{};
    table[JT_NONE].queue = 2;
    table[JT_LAST].name = "Last";
    table[JT_LAST].queue = 2;
#define DEVICE_JOB_INFO_X(num, name, queue, timeout, buf, ...)                                               \
    table[num] = {#name, queue, timeout, buf != 0, true};
#define DEVICE_JOB_INFO_XN(num, name, queue, timeout, buf)                                                   \
    table[num] = {#name, queue, timeout, buf != 0, false};
    DEVICE_JOB_TABLE(DEVICE_JOB_INFO_X, DEVICE_JOB_INFO_XN)
#undef DEVICE_JOB_INFO_X
#undef DEVICE_JOB_INFO_XN
    return table;
}

inline constexpr std::array<DEVICE_JOB_INFO, JT_LAST + 1> kTable = Build();
inline constexpr DEVICE_JOB_INFO kOutside{};

// The row of a type; values outside the table get the defaults (name "Unknown", queue 1).
constexpr const DEVICE_JOB_INFO& Get(U32 type)
{
    return type <= JT_LAST ? kTable[type] : kOutside;
}

constexpr bool IsStepType(U32 type)
{
    return type >= JT_STEP_INST && type <= JT_STEP_OUT;
}

// The jobs that change the target's memory or registers.
constexpr bool IsWriteType(U32 type)
{
    return type == JT_WRITE_REG || type == JT_WRITE_CP_REG || type == JT_WRITE_MEM ||
           type == JT_WRITE_MEM_MULTIPLE || type == JT_WRITE_BYTE || type == JT_WRITE_LOCATION;
}

// The jobs that carry what the user typed for the target (console input, terminal input) and the
// terminal's flush: run-control jobs do not cancel them.
constexpr bool CarriesUserInput(U32 type)
{
    return type == JT_SET_SH_INPUT_TEXT || type == JT_WRITE_KVT || type == JT_FLUSH_KVT;
}

} // namespace DeviceJobTable

// Views of a job's buffers as the listener and the operations take them.
inline const char* JobText(const U8* p)
{
    return reinterpret_cast<const char*>(p);
}
inline U32* JobU32s(U8* p)
{
    return reinterpret_cast<U32*>(p);
}
inline I64* JobI64s(U8* p)
{
    return reinterpret_cast<I64*>(p);
}
// The value count a job asks for, never more than its first buffer holds (one slot is spare).
inline U32 JobI64Count(const DEVICE_JOB* j)
{
    const U32 held = j->buffer0 && j->size0 > 0 ? U32((j->size0 - 1) / sizeof(I64)) : 0;
    return std::min(U32(j->arg0), held);
}
inline WP* JobWPs(U8* p)
{
    return reinterpret_cast<WP*>(p);
}
inline ARM_CPR* JobCPR(U8* p)
{
    return reinterpret_cast<ARM_CPR*>(p);
}
inline const ELF_SYM_LOC* JobLocs(const U8* p)
{
    return reinterpret_cast<const ELF_SYM_LOC*>(p);
}
inline const ELF_SYM_LOC& JobLoc(const U8* p)
{
    return *reinterpret_cast<const ELF_SYM_LOC*>(p);
}
