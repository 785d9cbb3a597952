/*
 * Gives scripts their command functions: each turns its arguments into texts, executes one command
 * id and returns the outcome as an int. The plain ones go through Run alone. DebugStart and
 * DebugReset call Execute and then pump events until the work is done or a limit is reached, and
 * the data breakpoint functions run waits chosen by their command. Several enumerated numbers are
 * sent as names, looked up in tables indexed by the script's value. Results of Execute are 64 bits
 * wide and are tested for failure before LowBits narrows them.
 */
#include "script/ScriptApiInternal.h"

#include "app/SysVar.h"
#include "device/Device.h"
#include "gui/framework/Colors.h" // the tables' names only: header-level, no widgets
#include "gui/framework/Fonts.h"
#include "script/TvScript.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <iterator>

using namespace Action;
using namespace ScriptApiDetail;

namespace {

// Larger ids are refused before SYSVAR_GetInfo is asked; up to this one, a null answer from it
// refuses the id.
constexpr int kLastSysVarId = 40;
// The one variable whose script value may be the address of a string instead of a number.
constexpr int kTextSysVarId = 13;
// Upper limits for the two pump loops, two minutes for a connect and one for a reset; past them
// the script gets -1.
constexpr qint64 kConnectWaitMs = 120000;
constexpr qint64 kResetWaitMs = 60000;

// In these name tables the index is the number a script passes, so reset mode 1 becomes
// RM_BREAK_AT_SYMBOL. Reordering entries changes what existing scripts do.
constexpr const char* kResetModeNames[] = {"RM_RESET_HALT", "RM_BREAK_AT_SYMBOL", "RM_RESET_AND_RUN"};
constexpr const char* kConnectModeNames[] = {"CM_DOWNLOAD_RESET", "CM_ATTACH", "CM_ATTACH_HALT"};
constexpr const char* kBpTypeNames[] = {"BP_TYPE_ANY", "BP_TYPE_HARD", "BP_TYPE_SOFT"};
constexpr const char* kAccessTypeNames[] = {"AT_READ_ONLY", "AT_WRITE_ONLY", "AT_READ_WRITE", "AT_NO_ACCESS"};
// Indexed by the access size in bytes: 1, 2 and 4 have names, 0 stands for automatic. Size 3 does
// not exist, and its null entry keeps AW_WORD at index 4.
constexpr const char* kAccessSizeNames[] = {"AW_AUTO", "AW_BYTE", "AW_HALF_WORD", nullptr, "AW_WORD"};

// Expanding the color table itself keeps the names in step with it: a color's id is its position
// there, so a row inserted in the middle shifts the ids after it.
constexpr const char* kColorIdNames[] = {
#define ZELVO_COLOR_NAME(name, value, display, description) #name,
    ZELVO_COLOR_TABLE(ZELVO_COLOR_NAME)
#undef ZELVO_COLOR_NAME
};
constexpr const char* kFontIdNames[] = {
#define ZELVO_FONT_NAME(name, display, description, from) #name,
    ZELVO_FONT_TABLE(ZELVO_FONT_NAME)
#undef ZELVO_FONT_NAME
};

// The name of an enumerated value or table index; empty for a value without one.
template <size_t N> QString NameOf(const char* const (&names)[N], I64 value)
{
    // The null test is needed for gaps such as access size 3. The empty result is still sent as an
    // argument, so turning down an unknown number is left to the command.
    if (value < 0 || value >= I64(N) || !names[value]) return QString();
    return QString::fromLatin1(names[value]);
}

// The project is closing: no loop keeps a script waiting then.
bool IsClosing()
{
    // Checked on each pass of both pump loops, so that closing the project or the application ends
    // a running script's wait at once instead of after the full limit.
    return TvScript::IsCloseRequested() || QCoreApplication::closingDown();
}

// One pass of the connect and reset loops: events without user input for at most 1 ms.
void PumpOnce()
{
    // Leaving out user input keeps clicks and keys from starting another command in the middle of
    // this one. Timers and queued signals still run, so state may change during the call.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
    QThread::yieldCurrentThread();
}

// Keeps the low 32 bits as they are, so a result of 0x80000000 comes back as a negative int.
// Failure must therefore be tested on the 64-bit value first, as the callers do.
int LowBits(I64 result)
{
    return int(U32(U64(result)));
}

} // namespace

// --- Commands with a loop, a table argument or a switch ---

int ScriptApi::DebugStart()
{
    // A negative result means failure and is returned without waiting. Otherwise the connect may
    // still be going on when Execute returns, and it needs the events pumped below to finish.
    const I64 result = Execute(CMD_DebugStart);
    if (result < 0) return int(result);
    QElapsedTimer elapsed;
    elapsed.start();
    // With no connect pending the loop is skipped. Whatever ends the pending state, the value
    // returned afterwards is the command's own result; only the time limit or closing gives -1.
    while (IsConnectPending()) {
        if (elapsed.elapsed() >= kConnectWaitMs || IsClosing()) return -1;
        PumpOnce();
    }
    return LowBits(result);
}

int ScriptApi::DebugReset()
{
    const I64 result = Execute(CMD_DebugReset);
    if (result < 0) return int(result);
    CDevice* device = CDevice::GetInstance();
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        // Completion is tested before the limits, so a reset that finished during the last pass
        // still counts, even if the time has just run out or the device thread has stopped.
        if (device->IsResetComplete()) return LowBits(result);
        // Without a running device thread the wait is given up at once rather than after the full
        // minute.
        if (elapsed.elapsed() >= kResetWaitMs || !device->IsDeviceThreadRunning() || IsClosing()) return -1;
        PumpOnce();
    }
}

int ScriptApi::DebugSetResetMode(int Mode)
{
    return Run(CMD_DebugSetResetMode, NameOf(kResetModeNames, Mode));
}

int ScriptApi::DebugSetConnectMode(int Mode)
{
    return Run(CMD_DebugSetConnectMode, NameOf(kConnectModeNames, Mode));
}

// Stores the value first and then runs the command with the variable's name and the value as text.
// The type of the value is decided here, since a script passes numbers and string addresses in the
// same 64-bit parameter.
int ScriptApi::EditSysVar(int PrefID, I64 Value)
{
    const SYSVAR_INFO* info = PrefID <= kLastSysVarId ? SYSVAR_GetInfo(PrefID) : nullptr;
    if (!info) return -1;
    QString text;
    // Value is used as a pointer only for this one id and only after CheckStringParam accepts it;
    // otherwise it is taken as a number, for this id too.
    if (PrefID == kTextSysVarId && TvScript::CheckStringParam(U64(Value))) {
        SYSVAR_SetText(info, reinterpret_cast<const char*>(quintptr(Value)), 0);
        // Read back from the variable, so the command gets the text as stored.
        text = SYSVAR_GetValueText(info);
    } else {
        // Numbers are cut to 32 bits, both for storing and for the text: 0x100000001 is stored as
        // 1.
        SYSVAR_SetValue(info, U32(U64(Value)), false);
        text = SYSVAR_GetValueText(info, U32(U64(Value)));
    }
    return Run(CMD_EditSysVar, QString::fromLatin1(info->name), text);
}

// Unlike EditSysVar it stores nothing itself: the value is only turned into text, and the change
// is left to the command. There is no string case here, so Value is a number for each id.
int ScriptApi::EditPreference(int PrefID, int Value)
{
    const SYSVAR_INFO* info = PrefID <= kLastSysVarId ? SYSVAR_GetInfo(PrefID) : nullptr;
    if (!info) return -1;
    return Run(CMD_EditPreference, QString::fromLatin1(info->name), SYSVAR_GetValueText(info, U32(Value)));
}

int ScriptApi::EditColor(int ColorID, const char* sColor)
{
    return Run(CMD_EditColor, NameOf(kColorIdNames, ColorID), Str(sColor));
}

int ScriptApi::EditFont(int FontID, const char* sFont)
{
    return Run(CMD_EditFont, NameOf(kFontIdNames, FontID), Str(sFont));
}

int ScriptApi::EditRefreshRate(const char* sSymbol, int FreqHz)
{
    // Stored first, so that executing without arguments keeps them.
    Action::SetArgs(CMD_EditRefreshRate, Str(sSymbol), Dec(FreqHz));
    return Run(CMD_EditRefreshRate);
}

// The command gets OnOff as it is, while Finish is only told on or off: 2 is sent as 2 and counts
// as on.
int ScriptApi::ProjectSetSWO(int OnOff, const char* sSWOFreq, const char* sCpuFreq)
{
    return Finish(CMD_SetSWO, Execute(CMD_SetSWO, Dec(OnOff), Str(sSWOFreq), Str(sCpuFreq)), OnOff != 0);
}

int ScriptApi::ProjectSetKVT(int OnOff)
{
    return Finish(CMD_SetKVT, Execute(CMD_SetKVT, Dec(OnOff)), OnOff != 0);
}

// --- Data and symbol breakpoints ---

namespace {

// A failed command returns without waiting. Otherwise the waits follow from the breakpoint state
// that the command id maps to, so id must be one that BreakActionToBPState knows.
int FinishBreakOnData(int id, I64 result)
{
    if (result < 0) return int(result);
    RunWaits(ScriptApi::GetStateWaits(Action::BreakActionToBPState(id)));
    return LowBits(result);
}

// Access type 1 with size 4 is sent as AT_WRITE_ONLY and AW_WORD. The arguments are positional, so
// their order has to match what the command reads.
I64 ExecuteOnData(int id, U32 Addr, U32 AddrMask, U8 AccessType, U8 AccessSize, U32 MatchValue, U32 ValueMask)
{
    return Execute(id, Hex0x8(Addr), Hex0x8(AddrMask), NameOf(kAccessTypeNames, AccessType),
                   NameOf(kAccessSizeNames, AccessSize), Hex(MatchValue), Hex0x8(ValueMask));
}

// Same argument list as ExecuteOnData, with the symbol name in place of address and address mask;
// keep the last four in step.
I64 ExecuteOnSymbol(int id, const unsigned char* sSymbolName, U8 AccessType, U8 AccessSize, U32 MatchValue,
                    U32 ValueMask)
{
    return Execute(id, Str(sSymbolName), NameOf(kAccessTypeNames, AccessType), NameOf(kAccessSizeNames, AccessSize),
                   Hex(MatchValue), Hex0x8(ValueMask));
}

// The edit commands wait for both watchpoint jobs whatever their result.
int FinishEdit(int id, I64 result)
{
    // Runs before the result is looked at, unlike in FinishBreakOnData, so a failed edit waits as
    // well.
    RunWaits(ScriptApi::GetWaits(id));
    return result < 0 ? int(result) : LowBits(result);
}

} // namespace

// Serves several commands through id, which is used twice: to execute the command and to choose
// its waits. The edit function below has a fixed id and takes its waits from GetWaits instead.
int ScriptApi::BreakOnData(int id, U32 Addr, U32 AddrMask, U8 AccessType, U8 AccessSize, U32 MatchValue,
                           U32 ValueMask)
{
    return FinishBreakOnData(id, ExecuteOnData(id, Addr, AddrMask, AccessType, AccessSize, MatchValue, ValueMask));
}

int ScriptApi::BreakOnSymbol(int id, const unsigned char* sSymbolName, U8 AccessType, U8 AccessSize, U32 MatchValue,
                             U32 ValueMask)
{
    return FinishBreakOnData(id, ExecuteOnSymbol(id, sSymbolName, AccessType, AccessSize, MatchValue, ValueMask));
}

int ScriptApi::BreakEditOnData(U32 Addr, U32 AddrMask, U8 AccessType, U8 AccessSize, U32 MatchValue, U32 ValueMask)
{
    return FinishEdit(CMD_BreakEditOnData,
                      ExecuteOnData(CMD_BreakEditOnData, Addr, AddrMask, AccessType, AccessSize, MatchValue, ValueMask));
}

int ScriptApi::BreakEditOnSymbol(const unsigned char* sSymbolName, U8 AccessType, U8 AccessSize, U32 MatchValue,
                                 U32 ValueMask)
{
    return FinishEdit(CMD_BreakEditOnSymbol,
                      ExecuteOnSymbol(CMD_BreakEditOnSymbol, sSymbolName, AccessType, AccessSize, MatchValue, ValueMask));
}

// --- The common form: texts, Action::Execute, the waits of the table ---

int ScriptApi::FileNewProject()
{
    return Run(CMD_FileNewProject);
}

int ScriptApi::FileNewProjectWizard()
{
    return Run(CMD_FileNewProjectWizard);
}

int ScriptApi::FileOpen(const char* sFileName)
{
    return Run(CMD_FileOpen, Str(sFileName));
}

// The address is always sent, also when it is 0; there is no value here that means none was given.
int ScriptApi::FileLoad(const char* sFileName, U32 Addr)
{
    return Run(CMD_FileLoad, Str(sFileName), Hex0x8(Addr));
}

int ScriptApi::FileClose(const char* sFileName)
{
    return Run(CMD_FileClose, Str(sFileName));
}

int ScriptApi::FileCloseAll()
{
    return Run(CMD_FileCloseAll);
}

int ScriptApi::FileCloseAllButThis()
{
    return Run(CMD_FileCloseAllButThis);
}

int ScriptApi::FileFind(const char* sFileName)
{
    return Run(CMD_FileFind, Str(sFileName));
}

int ScriptApi::FileSaveProjectAs(const char* sFileName)
{
    return Run(CMD_FileSaveProjAs, Str(sFileName));
}

int ScriptApi::FileSaveAll()
{
    return Run(CMD_FileSaveAll);
}

int ScriptApi::FileExit()
{
    return Run(CMD_FileExit);
}

int ScriptApi::EditTarvoSettings()
{
    return Run(CMD_EditTarvoSettings);
}

int ScriptApi::EditTraceSettings()
{
    return Run(CMD_EditTraceSettings);
}

int ScriptApi::EditTerminalSettings()
{
    return Run(CMD_EditTerminalSettings);
}

int ScriptApi::EditDataGraphSettings()
{
    return Run(CMD_EditDataGraphSettings);
}

int ScriptApi::EditPreferences()
{
    return Run(CMD_EditPreferences);
}

int ScriptApi::EditSysVars()
{
    return Run(CMD_EditSysVars);
}

int ScriptApi::EditFind(const char* sFindWhat)
{
    return Run(CMD_EditFind, Str(sFindWhat));
}

int ScriptApi::EditDisplayFormat(const char* sSymbol, int Format)
{
    return Run(CMD_EditDisplayFormat, Str(sSymbol), Dec(Format));
}

int ScriptApi::DebugStop()
{
    return Run(CMD_DebugStop);
}

// Has no pump loop of its own, unlike DebugStart; any waiting is done inside Run.
int ScriptApi::DebugConnect()
{
    return Run(CMD_DebugConnect);
}

int ScriptApi::DebugDisconnect()
{
    return Run(CMD_DebugDisconnect);
}

int ScriptApi::DebugDownload()
{
    return Run(CMD_DebugDownload);
}

int ScriptApi::DebugContinue()
{
    return Run(CMD_DebugContinue);
}

int ScriptApi::DebugHalt()
{
    return Run(CMD_DebugHalt);
}

int ScriptApi::DebugStepInto()
{
    return Run(CMD_DebugStepInto);
}

int ScriptApi::DebugStepOver()
{
    return Run(CMD_DebugStepOver);
}

int ScriptApi::DebugStepOut()
{
    return Run(CMD_DebugStepOut);
}

// The address goes out through Hex8, where FileLoad uses Hex0x8. The text form is part of what a
// command receives, so the two helpers should not be swapped without checking the command.
int ScriptApi::DebugSetNextPC(U32 Addr)
{
    return Run(CMD_DebugSetNextPC, Hex8(Addr));
}

int ScriptApi::DebugSetNextStatement(const char* sAny)
{
    return Run(CMD_DebugSetNextStmnt, Str(sAny));
}

int ScriptApi::DebugRunTo(const char* sAny)
{
    return Run(CMD_DebugRunTo, Str(sAny));
}

// The mode is converted to unsigned first, so -1 is sent as 4294967295 and not with a minus sign.
int ScriptApi::DebugSetSteppingMode(int Mode)
{
    return Run(CMD_DebugSetSteppingMode, UDec(U32(Mode)));
}

int ScriptApi::HelpAbout()
{
    return Run(CMD_HelpAbout);
}

int ScriptApi::HelpManual()
{
    return Run(CMD_HelpManual);
}

int ScriptApi::HelpCommands()
{
    return Run(CMD_HelpCommands);
}

int ScriptApi::UtilSleep(int ms)
{
    return Run(CMD_UtilSleep, Dec(ms));
}

int ScriptApi::UtilLog(const char* sText)
{
    return Run(CMD_UtilLog, Str(sText));
}

int ScriptApi::WindowShow(const char* sWindow)
{
    return Run(CMD_WindowShow, Str(sWindow));
}

int ScriptApi::WindowClose(const char* sWindow)
{
    return Run(CMD_WindowClose, Str(sWindow));
}

int ScriptApi::WindowSetDisplayFormat(const char* sWindow, int Base)
{
    return Run(CMD_WinSetDisplayFormat, Str(sWindow), Dec(Base));
}

int ScriptApi::WindowAdd(const char* sWindow, const char* sSymbol)
{
    return Run(CMD_WindowAdd, Str(sWindow), Str(sSymbol));
}

int ScriptApi::WindowRemove(const char* sWindow, const char* sSymbol)
{
    return Run(CMD_WindowRemove, Str(sWindow), Str(sSymbol));
}

int ScriptApi::WindowClear(const char* sWindow)
{
    return Run(CMD_WindowClear, Str(sWindow));
}

int ScriptApi::WindowExpandAll(const char* sWindow)
{
    return Run(CMD_WindowExpandAll, Str(sWindow));
}

int ScriptApi::WindowCollapseAll(const char* sWindow)
{
    return Run(CMD_WindowCollapseAll, Str(sWindow));
}

int ScriptApi::ToolbarShow(const char* sToolbar)
{
    return Run(CMD_ToolbarShow, Str(sToolbar));
}

int ScriptApi::ToolbarClose(const char* sToolbar)
{
    return Run(CMD_ToolbarClose, Str(sToolbar));
}

int ScriptApi::ProjectSetDevice(const char* sDevice)
{
    return Run(CMD_SetDevice, Str(sDevice));
}

int ScriptApi::ProjectSetTarvoScript(const char* sFile)
{
    return Run(CMD_SetTarvoScript, Str(sFile));
}

int ScriptApi::ProjectSetTarvoLogFile(const char* sFile)
{
    return Run(CMD_SetTarvoLogFile, Str(sFile));
}

int ScriptApi::ProjectAddSvdFile(const char* sFile)
{
    return Run(CMD_ProjAddSvdFile, Str(sFile));
}

int ScriptApi::ProjectSetHostIF(const char* sHostIF, const char* sIdent)
{
    return Run(CMD_SetHostInterface, Str(sHostIF), Str(sIdent));
}

int ScriptApi::ProjectSetTargetIF(const char* sTargetIF)
{
    return Run(CMD_SetTargetInterface, Str(sTargetIF));
}

int ScriptApi::ProjectSetTIFSpeed(const char* sTIFSpeed)
{
    return Run(CMD_SetTIFSpeed, Str(sTIFSpeed));
}

int ScriptApi::ProjectSetTIFScanChain(int DRPre, int IRLen)
{
    return Run(CMD_SetTIFScanChain, Dec(DRPre), Dec(IRLen));
}

// Uses Run for both on and off, so unlike ProjectSetSWO and ProjectSetKVT the waiting is not told
// which of the two was asked for.
int ScriptApi::ProjectSetSemihosting(int OnOff)
{
    return Run(CMD_SetSemihosting, Dec(OnOff));
}

int ScriptApi::ProjectAddRootPath(const char* sRootPath)
{
    return Run(CMD_ProjAddRootPath, Str(sRootPath));
}

int ScriptApi::ProjectAddSearchPath(const char* sSearchPath)
{
    return Run(CMD_ProjAddSearchPath, Str(sSearchPath));
}

int ScriptApi::ProjectAddFileAlias(const char* sOldPath, const char* sNewPath)
{
    return Run(CMD_ProjAddFileAlias, Str(sOldPath), Str(sNewPath));
}

int ScriptApi::ProjectAddPathSubstitute(const char* sPath, const char* sSubstitute)
{
    return Run(CMD_ProjAddPathSubstitute, Str(sPath), Str(sSubstitute));
}

int ScriptApi::ProjectSetOSPlugin(const char* sFile)
{
    return Run(CMD_ProjSetOSPlugin, Str(sFile));
}

// Sends the type as a number, not as a name from kBpTypeNames as BreakSetOnSrcEx does.
int ScriptApi::ProjectSetBPType(int Type)
{
    return Run(CMD_ProjSetBPType, Dec(Type));
}

// Offset is signed, so symbols can be moved down as well as up.
int ScriptApi::ProjectRelocateSymbols(const char* sSymbols, int Offset)
{
    return Run(CMD_ProjRelocateSymbols, Str(sSymbols), Dec(Offset));
}

int ScriptApi::ViewData(const char* sAny)
{
    return Run(CMD_ViewData, Str(sAny));
}

int ScriptApi::ViewSource(const char* sAny)
{
    return Run(CMD_ViewSource, Str(sAny));
}

int ScriptApi::ViewDisassembly(const char* sAny)
{
    return Run(CMD_ViewDisassembly, Str(sAny));
}

int ScriptApi::ViewCallGraph(const char* sFuncName)
{
    return Run(CMD_ViewCalLGraph, Str(sFuncName));
}

int ScriptApi::ViewInstrTrace(int StackPos)
{
    return Run(CMD_ViewInstrTrace, Dec(StackPos));
}

int ScriptApi::ViewMemory(U32 Address)
{
    return Run(CMD_ViewMemory, Hex8(Address));
}

int ScriptApi::ViewLine(int Line)
{
    return Run(CMD_ViewLine, Dec(Line));
}

int ScriptApi::ViewPC()
{
    return Run(CMD_ViewPC);
}

int ScriptApi::ViewPCLine()
{
    return Run(CMD_ViewPCLine);
}

int ScriptApi::ViewNextResult()
{
    return Run(CMD_ViewNextResult);
}

int ScriptApi::ViewPrevResult()
{
    return Run(CMD_ViewPrevResult);
}

int ScriptApi::WatchAdd(const char* Expression)
{
    return Run(CMD_Watch, Str(Expression));
}

int ScriptApi::TraceAdd(const char* Expression)
{
    return Run(CMD_TraceAdd, Str(Expression));
}

int ScriptApi::BreakSetOnSrc(const char* sAny)
{
    return Run(CMD_BreakSetOnSrc, Str(sAny));
}

// Type 1 is sent as BP_TYPE_HARD; a number outside 0 to 2 gives an empty name.
int ScriptApi::BreakSetOnSrcEx(const char* sAny, int Type)
{
    return Run(CMD_BreakSetOnSrcEx, Str(sAny), NameOf(kBpTypeNames, Type));
}

int ScriptApi::BreakClearOnSrc(const char* sAny)
{
    return Run(CMD_BreakClearOnSrc, Str(sAny));
}

int ScriptApi::BreakEnableOnSrc(const char* sAny)
{
    return Run(CMD_BreakEnableOnSrc, Str(sAny));
}

int ScriptApi::BreakDisableOnSrc(const char* sAny)
{
    return Run(CMD_BreakDisableOnSrc, Str(sAny));
}

int ScriptApi::BreakSet(U32 Addr)
{
    return Run(CMD_BreakSet, Hex8(Addr));
}

int ScriptApi::BreakSetEx(U32 Addr, U8 Type)
{
    return Run(CMD_BreakSetEx, Hex8(Addr), NameOf(kBpTypeNames, Type));
}

int ScriptApi::BreakClear(U32 Addr)
{
    return Run(CMD_BreakClear, Hex8(Addr));
}

int ScriptApi::BreakEnable(U32 Addr)
{
    return Run(CMD_BreakEnable, Hex8(Addr));
}

int ScriptApi::BreakDisable(U32 Addr)
{
    return Run(CMD_BreakDisable, Hex8(Addr));
}

int ScriptApi::BreakClearAll()
{
    return Run(CMD_BreakClearAll);
}

int ScriptApi::BreakClearAllOnData()
{
    return Run(CMD_BreakClearAllOnData);
}

// Seven positional texts; a new or moved argument has to be matched in the command. The trigger
// flag and the skip count are sent as decimal numbers.
int ScriptApi::BreakEdit(const unsigned char* sLocation, const char* sCondition, int DoTriggerOnChange, int SkipCount, const char* sTask, const char* sMsg, const char* sMsgBox)
{
    return Run(CMD_BreakEdit, Str(sLocation), Str(sCondition), Dec(DoTriggerOnChange), Dec(SkipCount), Str(sTask), Str(sMsg), Str(sMsgBox));
}

// Type 2 is sent as the number here, whereas BreakSetEx sends BP_TYPE_SOFT for it.
int ScriptApi::BreakSetType(const char* sLocation, U8 Type)
{
    return Run(CMD_BreakSetType, Str(sLocation), Dec(Type));
}

int ScriptApi::ExecConnect()
{
    return Run(CMD_ExecConnect);
}

// Does not poll the device for the end of the reset as DebugReset does.
int ScriptApi::ExecReset()
{
    return Run(CMD_ExecReset);
}

int ScriptApi::ExecDownload(const char* sFileName)
{
    return Run(CMD_ExecDownload, Str(sFileName));
}

int ScriptApi::ExecCommand(const char* sCommand)
{
    return Run(CMD_DebugExec, Str(sCommand));
}

// The address travels in the int's 32 bits. A script that keeps it in an unsigned variable sees -1
// as 0xFFFFFFFF, the value the generated example scripts compare with.
int ScriptApi::ElfGetBaseAddr()
{
    return Run(CMD_ElfGetBaseAddr);
}

// An address from 0x80000000 up comes back as a negative int, so C++ callers should convert to U32
// before comparing or printing it.
int ScriptApi::ElfGetEntryPointPC()
{
    return Run(CMD_ElfGetEntryPointPC);
}

int ScriptApi::ElfGetEntryFuncPC()
{
    return Run(CMD_ElfGetEntryFuncPC);
}

// The result has to fit the int returned: 32 bits are all a script gets of an expression's value.
int ScriptApi::ElfGetExprValue(const char* sExpression)
{
    return Run(CMD_ElfGetExprValue, Str(sExpression));
}

int ScriptApi::ElfGetEndianess()
{
    return Run(CMD_ElfGetEndianess);
}

int ScriptApi::ProfileExclude(const char* sFilterStr)
{
    return Run(CMD_ProfileExclude, Str(sFilterStr));
}

int ScriptApi::ProfileInclude(const char* sFilterStr)
{
    return Run(CMD_ProfileInclude, Str(sFilterStr));
}
