/*
 * Turns the raw U64 argument array of a script call into a typed call of the matching ScriptApi
 * function. One template generates a separate stub for each command at compile time, and a
 * constant table pairs these stubs with the command ids. RegisterHandlers hands the whole table to
 * the command registry, while GetStub searches the same table for a single id. At run time a stub
 * pads the arguments with zeros, runs the waits an earlier File.Open put off, checks the text
 * addresses, narrows the values and returns the implementation's int as the result. The code here
 * keeps no changeable state of its own.
 */
#include "script/ScriptApi.h"

#include "script/Action.h"
#include "script/TvScript.h"

#include <algorithm>
#include <type_traits>
#include <utility>

using namespace Action;

namespace {

// Must be at least the parameter count of the longest implementation, because Check reads one slot
// per parameter without a bounds test. BreakEdit, with seven parameters, is the longest in the
// table.
constexpr int kMaxArgs = 8;

// Every pointer type counts as text, so a pointer parameter of another kind would also go through
// the string check. An I64 that carries an address, as in EditSysVar, is no pointer and gets no
// check in the stub.
template <typename T> constexpr bool kIsText = std::is_pointer_v<T>;

// A script value as the implementation's parameter: text parameters are addresses in the script
// heap; numbers keep their low bits (32 for int, 16 and 8 for the narrower types). An I64
// parameter takes the whole value.
template <typename T> T Narrow(U64 value)
{
    // The branches must be if constexpr: std::make_unsigned_t does not accept a pointer type, so
    // the last branch may not be instantiated for text parameters.
    if constexpr (kIsText<T>) {
        return reinterpret_cast<T>(quintptr(value));
    } else if constexpr (std::is_same_v<T, I64>) {
        return I64(value);
    } else {
        // Going through the unsigned type of the same width drops the upper bits first and then
        // reinterprets the sign: 0x1FFFFFFFF becomes 0xFFFFFFFF and then -1 for an int, and 0x1FF
        // becomes 0xFF for a U8. A bool parameter would not compile here.
        return T(std::make_unsigned_t<T>(value));
    }
}

// The stub of an implementation: every text parameter checked in order (the first that fails
// ends the call with -1), then the implementation with the narrowed values.
template <auto Impl> struct STUB;
// The primary template has no definition, so only functions returning int can get a stub; another
// return type fails to compile. The parameter list is deduced from the function pointer, so a
// changed signature changes the checks and conversions along with it.
template <typename... Params, int (*Impl)(Params...)> struct STUB<Impl>
{
    static int Call(const U64* args, int count)
    {
        // Slots the script did not fill stay zero: a missing number arrives as 0, and a missing
        // text reaches the string check as address 0.
        U64 values[kMaxArgs] = {};
        // A null array or a negative count copies nothing, and arguments after the eighth are
        // dropped. BreakSetEx called with count 1 therefore gets its address and Type 0.
        if (args) std::copy_n(args, std::clamp(count, 0, kMaxArgs), values);
        return Check(values, std::index_sequence_for<Params...>());
    }

private:
    // The index sequence runs from 0 to the parameter count minus one, which pairs each parameter
    // type with the slot at its position.
    template <size_t... I> static int Check(const U64* values, std::index_sequence<I...>)
    {
        // Comes before the string check, so the waits left by File.Open run even when this call is
        // then rejected. It also means the texts are checked after those waits have delivered
        // their events, right before they are used.
        ScriptApi::RunPutOffWaits();
        // The comma fold goes from left to right, and the && stops further checks after a failure.
        // For BreakEdit the texts are slots 0, 1, 4, 5 and 6; if slot 1 fails, 4 to 6 are not
        // looked at. Without parameters the fold is empty and ok stays true.
        bool ok = true;
        ((ok = ok && (!kIsText<Params> || TvScript::CheckStringParam(values[I]))), ...);
        if (!ok) return -1;
        return Impl(Narrow<Params>(values[I])...);
    }
};

// The data and symbol breakpoint commands run the shared implementation with their own id.
template <int Id> int OnData(U32 Addr, U32 AddrMask, U8 AccessType, U8 AccessSize, U32 MatchValue, U32 ValueMask)
{
    // A native receives only the values and their count, not the command it was called for. Making
    // the id a template argument gives each command a function of its own, and so a stub that
    // knows its id.
    return ScriptApi::BreakOnData(Id, Addr, AddrMask, AccessType, AccessSize, MatchValue, ValueMask);
}
template <int Id>
int OnSymbol(const unsigned char* sSymbolName, U8 AccessType, U8 AccessSize, U32 MatchValue, U32 ValueMask)
{
    return ScriptApi::BreakOnSymbol(Id, sSymbolName, AccessType, AccessSize, MatchValue, ValueMask);
}

// One command id and the native that serves it.
struct STUB_ROW
{
    int id;
    SCRIPT_NATIVE_FUNC stub;
};

// Takes the implementation as a single macro argument, so a template with several arguments
// separated by commas could not be passed directly.
#define STUB_OF(impl) &STUB<&impl>::Call

// Rows are found by id, so their order carries no meaning. The edit commands for data and symbol
// breakpoints have implementations of their own and do not go through OnData or OnSymbol.
constexpr STUB_ROW kStubs[] = {
    {CMD_FileNewProject, STUB_OF(ScriptApi::FileNewProject)},
    {CMD_FileNewProjectWizard, STUB_OF(ScriptApi::FileNewProjectWizard)},
    {CMD_FileOpen, STUB_OF(ScriptApi::FileOpen)},
    {CMD_FileLoad, STUB_OF(ScriptApi::FileLoad)},
    {CMD_FileClose, STUB_OF(ScriptApi::FileClose)},
    {CMD_FileCloseAll, STUB_OF(ScriptApi::FileCloseAll)},
    {CMD_FileCloseAllButThis, STUB_OF(ScriptApi::FileCloseAllButThis)},
    {CMD_FileFind, STUB_OF(ScriptApi::FileFind)},
    {CMD_FileSaveProjAs, STUB_OF(ScriptApi::FileSaveProjectAs)},
    {CMD_FileSaveAll, STUB_OF(ScriptApi::FileSaveAll)},
    {CMD_FileExit, STUB_OF(ScriptApi::FileExit)},
    {CMD_EditTarvoSettings, STUB_OF(ScriptApi::EditTarvoSettings)},
    {CMD_EditTraceSettings, STUB_OF(ScriptApi::EditTraceSettings)},
    {CMD_EditTerminalSettings, STUB_OF(ScriptApi::EditTerminalSettings)},
    {CMD_EditDataGraphSettings, STUB_OF(ScriptApi::EditDataGraphSettings)},
    {CMD_EditPreferences, STUB_OF(ScriptApi::EditPreferences)},
    {CMD_EditSysVars, STUB_OF(ScriptApi::EditSysVars)},
    {CMD_EditPreference, STUB_OF(ScriptApi::EditPreference)},
    {CMD_EditSysVar, STUB_OF(ScriptApi::EditSysVar)},
    {CMD_EditColor, STUB_OF(ScriptApi::EditColor)},
    {CMD_EditFont, STUB_OF(ScriptApi::EditFont)},
    {CMD_EditFind, STUB_OF(ScriptApi::EditFind)},
    {CMD_EditRefreshRate, STUB_OF(ScriptApi::EditRefreshRate)},
    {CMD_EditDisplayFormat, STUB_OF(ScriptApi::EditDisplayFormat)},
    {CMD_DebugStart, STUB_OF(ScriptApi::DebugStart)},
    {CMD_DebugStop, STUB_OF(ScriptApi::DebugStop)},
    {CMD_DebugConnect, STUB_OF(ScriptApi::DebugConnect)},
    {CMD_DebugDisconnect, STUB_OF(ScriptApi::DebugDisconnect)},
    {CMD_DebugDownload, STUB_OF(ScriptApi::DebugDownload)},
    {CMD_DebugContinue, STUB_OF(ScriptApi::DebugContinue)},
    {CMD_DebugHalt, STUB_OF(ScriptApi::DebugHalt)},
    {CMD_DebugReset, STUB_OF(ScriptApi::DebugReset)},
    {CMD_DebugStepInto, STUB_OF(ScriptApi::DebugStepInto)},
    {CMD_DebugStepOver, STUB_OF(ScriptApi::DebugStepOver)},
    {CMD_DebugStepOut, STUB_OF(ScriptApi::DebugStepOut)},
    {CMD_DebugSetNextPC, STUB_OF(ScriptApi::DebugSetNextPC)},
    {CMD_DebugSetNextStmnt, STUB_OF(ScriptApi::DebugSetNextStatement)},
    {CMD_DebugRunTo, STUB_OF(ScriptApi::DebugRunTo)},
    {CMD_DebugSetResetMode, STUB_OF(ScriptApi::DebugSetResetMode)},
    {CMD_DebugSetConnectMode, STUB_OF(ScriptApi::DebugSetConnectMode)},
    {CMD_DebugSetSteppingMode, STUB_OF(ScriptApi::DebugSetSteppingMode)},
    {CMD_HelpAbout, STUB_OF(ScriptApi::HelpAbout)},
    {CMD_HelpManual, STUB_OF(ScriptApi::HelpManual)},
    {CMD_HelpCommands, STUB_OF(ScriptApi::HelpCommands)},
    {CMD_UtilSleep, STUB_OF(ScriptApi::UtilSleep)},
    {CMD_UtilLog, STUB_OF(ScriptApi::UtilLog)},
    {CMD_WindowShow, STUB_OF(ScriptApi::WindowShow)},
    {CMD_WindowClose, STUB_OF(ScriptApi::WindowClose)},
    {CMD_WinSetDisplayFormat, STUB_OF(ScriptApi::WindowSetDisplayFormat)},
    {CMD_WindowAdd, STUB_OF(ScriptApi::WindowAdd)},
    {CMD_WindowRemove, STUB_OF(ScriptApi::WindowRemove)},
    {CMD_WindowClear, STUB_OF(ScriptApi::WindowClear)},
    {CMD_WindowExpandAll, STUB_OF(ScriptApi::WindowExpandAll)},
    {CMD_WindowCollapseAll, STUB_OF(ScriptApi::WindowCollapseAll)},
    {CMD_ToolbarShow, STUB_OF(ScriptApi::ToolbarShow)},
    {CMD_ToolbarClose, STUB_OF(ScriptApi::ToolbarClose)},
    {CMD_SetDevice, STUB_OF(ScriptApi::ProjectSetDevice)},
    {CMD_SetTarvoScript, STUB_OF(ScriptApi::ProjectSetTarvoScript)},
    {CMD_SetTarvoLogFile, STUB_OF(ScriptApi::ProjectSetTarvoLogFile)},
    {CMD_ProjAddSvdFile, STUB_OF(ScriptApi::ProjectAddSvdFile)},
    {CMD_SetHostInterface, STUB_OF(ScriptApi::ProjectSetHostIF)},
    {CMD_SetTargetInterface, STUB_OF(ScriptApi::ProjectSetTargetIF)},
    {CMD_SetTIFSpeed, STUB_OF(ScriptApi::ProjectSetTIFSpeed)},
    {CMD_SetTIFScanChain, STUB_OF(ScriptApi::ProjectSetTIFScanChain)},
    {CMD_SetSWO, STUB_OF(ScriptApi::ProjectSetSWO)},
    {CMD_SetSemihosting, STUB_OF(ScriptApi::ProjectSetSemihosting)},
    {CMD_SetKVT, STUB_OF(ScriptApi::ProjectSetKVT)},
    {CMD_ProjAddRootPath, STUB_OF(ScriptApi::ProjectAddRootPath)},
    {CMD_ProjAddSearchPath, STUB_OF(ScriptApi::ProjectAddSearchPath)},
    {CMD_ProjAddFileAlias, STUB_OF(ScriptApi::ProjectAddFileAlias)},
    {CMD_ProjAddPathSubstitute, STUB_OF(ScriptApi::ProjectAddPathSubstitute)},
    {CMD_ProjSetOSPlugin, STUB_OF(ScriptApi::ProjectSetOSPlugin)},
    {CMD_ProjSetBPType, STUB_OF(ScriptApi::ProjectSetBPType)},
    {CMD_ProjRelocateSymbols, STUB_OF(ScriptApi::ProjectRelocateSymbols)},
    {CMD_ViewData, STUB_OF(ScriptApi::ViewData)},
    {CMD_ViewSource, STUB_OF(ScriptApi::ViewSource)},
    {CMD_ViewDisassembly, STUB_OF(ScriptApi::ViewDisassembly)},
    {CMD_ViewCalLGraph, STUB_OF(ScriptApi::ViewCallGraph)},
    {CMD_ViewInstrTrace, STUB_OF(ScriptApi::ViewInstrTrace)},
    {CMD_ViewMemory, STUB_OF(ScriptApi::ViewMemory)},
    {CMD_ViewLine, STUB_OF(ScriptApi::ViewLine)},
    {CMD_ViewPC, STUB_OF(ScriptApi::ViewPC)},
    {CMD_ViewPCLine, STUB_OF(ScriptApi::ViewPCLine)},
    {CMD_ViewNextResult, STUB_OF(ScriptApi::ViewNextResult)},
    {CMD_ViewPrevResult, STUB_OF(ScriptApi::ViewPrevResult)},
    {CMD_Watch, STUB_OF(ScriptApi::WatchAdd)},
    {CMD_TraceAdd, STUB_OF(ScriptApi::TraceAdd)},
    {CMD_BreakSetOnSrc, STUB_OF(ScriptApi::BreakSetOnSrc)},
    {CMD_BreakSetOnSrcEx, STUB_OF(ScriptApi::BreakSetOnSrcEx)},
    {CMD_BreakClearOnSrc, STUB_OF(ScriptApi::BreakClearOnSrc)},
    {CMD_BreakEnableOnSrc, STUB_OF(ScriptApi::BreakEnableOnSrc)},
    {CMD_BreakDisableOnSrc, STUB_OF(ScriptApi::BreakDisableOnSrc)},
    {CMD_BreakSetOnData, STUB_OF(OnData<CMD_BreakSetOnData>)},
    {CMD_BreakClearOnData, STUB_OF(OnData<CMD_BreakClearOnData>)},
    {CMD_BreakEnableOnData, STUB_OF(OnData<CMD_BreakEnableOnData>)},
    {CMD_BreakDisableOnData, STUB_OF(OnData<CMD_BreakDisableOnData>)},
    {CMD_BreakSetOnSymbol, STUB_OF(OnSymbol<CMD_BreakSetOnSymbol>)},
    {CMD_BreakClearOnSymbol, STUB_OF(OnSymbol<CMD_BreakClearOnSymbol>)},
    {CMD_BreakEnableOnSymbol, STUB_OF(OnSymbol<CMD_BreakEnableOnSymbol>)},
    {CMD_BreakDisableOnSymbol, STUB_OF(OnSymbol<CMD_BreakDisableOnSymbol>)},
    {CMD_BreakSet, STUB_OF(ScriptApi::BreakSet)},
    {CMD_BreakSetEx, STUB_OF(ScriptApi::BreakSetEx)},
    {CMD_BreakClear, STUB_OF(ScriptApi::BreakClear)},
    {CMD_BreakEnable, STUB_OF(ScriptApi::BreakEnable)},
    {CMD_BreakDisable, STUB_OF(ScriptApi::BreakDisable)},
    {CMD_BreakClearAll, STUB_OF(ScriptApi::BreakClearAll)},
    {CMD_BreakClearAllOnData, STUB_OF(ScriptApi::BreakClearAllOnData)},
    {CMD_BreakEdit, STUB_OF(ScriptApi::BreakEdit)},
    {CMD_BreakEditOnData, STUB_OF(ScriptApi::BreakEditOnData)},
    {CMD_BreakEditOnSymbol, STUB_OF(ScriptApi::BreakEditOnSymbol)},
    {CMD_BreakSetType, STUB_OF(ScriptApi::BreakSetType)},
    {CMD_TargetSetReg, STUB_OF(ScriptApi::TargetSetReg)},
    {CMD_TargetGetReg, STUB_OF(ScriptApi::TargetGetReg)},
    {CMD_TargetWriteU32, STUB_OF(ScriptApi::TargetWriteU32)},
    {CMD_TargetWriteU16, STUB_OF(ScriptApi::TargetWriteU16)},
    {CMD_TargetWriteU8, STUB_OF(ScriptApi::TargetWriteU8)},
    {CMD_TargetReadU32, STUB_OF(ScriptApi::TargetReadU32)},
    {CMD_TargetReadU16, STUB_OF(ScriptApi::TargetReadU16)},
    {CMD_TargetReadU8, STUB_OF(ScriptApi::TargetReadU8)},
    {CMD_TargetFillMemory, STUB_OF(ScriptApi::TargetFillMemory)},
    {CMD_TargetSaveMemory, STUB_OF(ScriptApi::TargetSaveMemory)},
    {CMD_TargetLoadMemory, STUB_OF(ScriptApi::TargetLoadMemory)},
    {CMD_TargetSetAccessWidth, STUB_OF(ScriptApi::TargetSetAccessWidth)},
    {CMD_TargetSetEndianess, STUB_OF(ScriptApi::TargetSetEndianess)},
    {CMD_ExecConnect, STUB_OF(ScriptApi::ExecConnect)},
    {CMD_ExecReset, STUB_OF(ScriptApi::ExecReset)},
    {CMD_ExecDownload, STUB_OF(ScriptApi::ExecDownload)},
    {CMD_DebugExec, STUB_OF(ScriptApi::ExecCommand)},
    {CMD_ElfGetBaseAddr, STUB_OF(ScriptApi::ElfGetBaseAddr)},
    {CMD_ElfGetEntryPointPC, STUB_OF(ScriptApi::ElfGetEntryPointPC)},
    {CMD_ElfGetEntryFuncPC, STUB_OF(ScriptApi::ElfGetEntryFuncPC)},
    {CMD_ElfGetExprValue, STUB_OF(ScriptApi::ElfGetExprValue)},
    {CMD_ElfGetEndianess, STUB_OF(ScriptApi::ElfGetEndianess)},
    {CMD_ProfileExclude, STUB_OF(ScriptApi::ProfileExclude)},
    {CMD_ProfileInclude, STUB_OF(ScriptApi::ProfileInclude)},
};
// Adding or removing a command means changing this number too. Only the row count is tested: a
// repeated id or a stub paired with the wrong id still compiles.
static_assert(std::size(kStubs) == 135, "one stub per script-callable command");

#undef STUB_OF

} // namespace

namespace ScriptApi {

void RegisterHandlers()
{
    for (const STUB_ROW& row : kStubs) Action::RegisterHandler(row.id, row.stub);
}

// Reads the constant table directly, so it gives the same answer before and after RegisterHandlers
// has run.
SCRIPT_NATIVE_FUNC GetStub(int id)
{
    // A linear search; if an id appeared twice, the first row would win.
    for (const STUB_ROW& row : kStubs) {
        if (row.id == id) return row.stub;
    }
    return nullptr;
}

} // namespace ScriptApi
