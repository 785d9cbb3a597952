#pragma once

#include "app/Types.h"
#include "script/ScriptNative.h"

#include <span>

// The layer between the project-script engine and the command registry. Each script-callable
// command has a stub (the native the engine calls) and an implementation here that turns the
// script's values into the texts the command's slot reads, runs the command through
// Action::Execute and waits for the device jobs the command queues, delivering device events, so
// that a script goes on in step with the target. GUI thread only, except ReadTargetMemory.
namespace ScriptApi {

// --- Waits ---

// A wait of the table: a job type and whether Qt events are pumped while it runs. The job type
// kWaitHalted stands for WaitUntilHalted, kWaitProgramOpened for WaitUntilProgramOpened.
struct API_WAIT
{
    U32 jobType;
    bool pump;
};
constexpr U32 kWaitHalted = 0xFFFFFFFF;
constexpr U32 kWaitProgramOpened = 0xFFFFFFFE;

// The waits of a command after a non-negative result, in order. variant selects between the two
// rows of the commands that switch something on or off (0 off, 1 on); other commands ignore it.
std::span<const API_WAIT> GetWaits(int id, int variant = 0);
// The waits of a data or symbol breakpoint command that leaves the given breakpoint state.
std::span<const API_WAIT> GetStateWaits(int bpState);

// Waits for the first job of the type still queued, then delivers at most ten pending device
// events. 0 the job finished, 1 none was queued, -1 timeout or device thread gone.
int WaitForDeviceJob(U32 jobType, bool processEvents);
// True as soon as the device reports the target halted; false after 100 ms.
bool WaitUntilHalted();
// Pumps events until the program file being opened is in the windows (at once when none is);
// false when the application or the project closes first.
bool WaitUntilProgramOpened();
// A File.Open run by a script returns once the open has started: its waits run before the next
// command of the same script function, so the window takes input during an open the function
// ends with. RunPutOffWaits runs them (every stub calls it first); ForgetPutOffWaits drops them
// when the function that ran File.Open has returned (callLevel is the level left running).
void RunPutOffWaits();
void ForgetPutOffWaits(int callLevel);
// A connect job still waits in the run-control ring, the program has not started and the
// device thread runs.
bool IsConnectPending();
bool IsDeviceThreadRunning();

// Tests watch the waits: the function is called with every wait as it starts. Null: none.
void SetWaitObserver(void (*observer)(U32 jobType, bool pump));

// --- Target access ---

// 0 with the register's value, -1 when it cannot be read. The name is a register number in C
// notation, a register name of the register window or a coprocessor register name.
int ReadRegister(const char* name, U32* value);
// size when the bytes were read, 0 when the read failed, -1 for a size outside 1 to 63999999 or
// a stopped device thread.
int ReadTargetMemory(U32 address, I32 size, U8* buffer);
// The width every memory read of a script uses (AW_AUTO 0, AW_BYTE 1, AW_HALF_WORD 2, AW_WORD 4);
// AW_AUTO at start. Set by the slot of Target.SetAccessWidth.
U8 GetAccessWidth();
void SetAccessWidth(U8 width);

// --- Registration ---

// Binds the stub of every script-callable command to its record.
void RegisterHandlers();
// The stub bound to a command; null for a command without a prototype.
SCRIPT_NATIVE_FUNC GetStub(int id);

// --- Implementations: the command's result, or a negative value when it did not run ---

// The data and symbol breakpoint commands share these; id is the command to execute.
int BreakOnData(int id, U32 Addr, U32 AddrMask, U8 AccessType, U8 AccessSize, U32 MatchValue, U32 ValueMask);
int BreakOnSymbol(int id, const unsigned char* sSymbolName, U8 AccessType, U8 AccessSize, U32 MatchValue,
                  U32 ValueMask);

int FileNewProject();
int FileNewProjectWizard();
int FileOpen(const char* sFileName);
int FileLoad(const char* sFileName, U32 Addr);
int FileClose(const char* sFileName);
int FileCloseAll();
int FileCloseAllButThis();
int FileFind(const char* sFileName);
int FileSaveProjectAs(const char* sFileName);
int FileSaveAll();
int FileExit();
int EditTarvoSettings();
int EditTraceSettings();
int EditTerminalSettings();
int EditDataGraphSettings();
int EditPreferences();
int EditSysVars();
int EditPreference(int PrefID, int Value);
// Value is the whole script value: for the text variable it is the address of a script string.
int EditSysVar(int PrefID, I64 Value);
int EditColor(int ColorID, const char* sColor);
int EditFont(int FontID, const char* sFont);
int EditFind(const char* sFindWhat);
int EditRefreshRate(const char* sSymbol, int FreqHz);
int EditDisplayFormat(const char* sSymbol, int Format);
int DebugStart();
int DebugStop();
int DebugConnect();
int DebugDisconnect();
int DebugDownload();
int DebugContinue();
int DebugHalt();
int DebugReset();
int DebugStepInto();
int DebugStepOver();
int DebugStepOut();
int DebugSetNextPC(U32 Addr);
int DebugSetNextStatement(const char* sAny);
int DebugRunTo(const char* sAny);
int DebugSetResetMode(int Mode);
int DebugSetConnectMode(int Mode);
int DebugSetSteppingMode(int Mode);
int HelpAbout();
int HelpManual();
int HelpCommands();
int UtilSleep(int ms);
int UtilLog(const char* sText);
int WindowShow(const char* sWindow);
int WindowClose(const char* sWindow);
int WindowSetDisplayFormat(const char* sWindow, int Base);
int WindowAdd(const char* sWindow, const char* sSymbol);
int WindowRemove(const char* sWindow, const char* sSymbol);
int WindowClear(const char* sWindow);
int WindowExpandAll(const char* sWindow);
int WindowCollapseAll(const char* sWindow);
int ToolbarShow(const char* sToolbar);
int ToolbarClose(const char* sToolbar);
int ProjectSetDevice(const char* sDevice);
int ProjectSetTarvoScript(const char* sFile);
int ProjectSetTarvoLogFile(const char* sFile);
int ProjectAddSvdFile(const char* sFile);
int ProjectSetHostIF(const char* sHostIF, const char* sIdent);
int ProjectSetTargetIF(const char* sTargetIF);
int ProjectSetTIFSpeed(const char* sTIFSpeed);
int ProjectSetTIFScanChain(int DRPre, int IRLen);
int ProjectSetSWO(int OnOff, const char* sSWOFreq, const char* sCpuFreq);
int ProjectSetSemihosting(int OnOff);
int ProjectSetKVT(int OnOff);
int ProjectAddRootPath(const char* sRootPath);
int ProjectAddSearchPath(const char* sSearchPath);
int ProjectAddFileAlias(const char* sOldPath, const char* sNewPath);
int ProjectAddPathSubstitute(const char* sPath, const char* sSubstitute);
int ProjectSetOSPlugin(const char* sFile);
int ProjectSetBPType(int Type);
int ProjectRelocateSymbols(const char* sSymbols, int Offset);
int ViewData(const char* sAny);
int ViewSource(const char* sAny);
int ViewDisassembly(const char* sAny);
int ViewCallGraph(const char* sFuncName);
int ViewInstrTrace(int StackPos);
int ViewMemory(U32 Address);
int ViewLine(int Line);
int ViewPC();
int ViewPCLine();
int ViewNextResult();
int ViewPrevResult();
int WatchAdd(const char* Expression);
int TraceAdd(const char* Expression);
int BreakSetOnSrc(const char* sAny);
int BreakSetOnSrcEx(const char* sAny, int Type);
int BreakClearOnSrc(const char* sAny);
int BreakEnableOnSrc(const char* sAny);
int BreakDisableOnSrc(const char* sAny);
int BreakSet(U32 Addr);
int BreakSetEx(U32 Addr, U8 Type);
int BreakClear(U32 Addr);
int BreakEnable(U32 Addr);
int BreakDisable(U32 Addr);
int BreakClearAll();
int BreakClearAllOnData();
int BreakEdit(const unsigned char* sLocation, const char* sCondition, int DoTriggerOnChange, int SkipCount,
              const char* sTask, const char* sMsg, const char* sMsgBox);
int BreakEditOnData(U32 Addr, U32 AddrMask, U8 AccessType, U8 AccessSize, U32 MatchValue, U32 ValueMask);
int BreakEditOnSymbol(const unsigned char* sSymbolName, U8 AccessType, U8 AccessSize, U32 MatchValue,
                      U32 ValueMask);
int BreakSetType(const char* sLocation, U8 Type);
int TargetSetReg(const char* sRegName, U32 Value);
int TargetGetReg(const char* sRegName);
int TargetWriteU32(U32 Address, U32 Value);
int TargetWriteU16(U32 Address, U16 Value);
int TargetWriteU8(U32 Address, U8 Value);
int TargetReadU32(U32 Address);
int TargetReadU16(U32 Address);
int TargetReadU8(U32 Address);
int TargetFillMemory(U32 Addr, U32 Size, U8 Value);
int TargetSaveMemory(const char* sFileName, U32 Addr, U32 Size);
int TargetLoadMemory(const char* sFileName, U32 Addr);
int TargetSetAccessWidth(int Width);
int TargetSetEndianess(int BigEndian);
int ExecConnect();
int ExecReset();
int ExecDownload(const char* sFileName);
int ExecCommand(const char* sCommand);
int ElfGetBaseAddr();
int ElfGetEntryPointPC();
int ElfGetEntryFuncPC();
int ElfGetExprValue(const char* sExpression);
int ElfGetEndianess();
int ProfileExclude(const char* sFilterStr);
int ProfileInclude(const char* sFilterStr);

} // namespace ScriptApi
