// The script API layer through the script engine: stubs bound to the commands, the argument
// texts the command slots read and the device waits that follow each command.
#include "device/DeviceTestSupport.h"
#include "script/ActionTestWindow.h"

#include "app/ConsoleLines.h"
#include "app/SysVar.h"
#include "device/Device.h"
#include "device/DeviceEventListener.h"
#include "device/DeviceEvents.h"
#include "script/ScriptApi.h"
#include "script/TvScript.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>

#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace Action;
using Wait = std::pair<U32, bool>;
using Waits = std::vector<Wait>;

// Job type and pump flag of each wait, in the order they happened; global because the observer is
// set as a plain function.
Waits g_waits;

void RecordWait(U32 jobType, bool pump)
{
    g_waits.emplace_back(jobType, pump);
}

// Runs script text through the real stubs into the slots of a test window. The window notes which
// commands ran and the argument texts they saw, the observer notes the device waits, and logs
// collects what the script reports.
class ScriptApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ScriptApi::RegisterHandlers();
        QStringList names;
        for (int id = 0; id < CMD_END; ++id) {
            const ACTION_INFO info = GetRecord(id);
            // Commands with a script prototype are the ones a script can call, so the window gets
            // actions for just these.
            if (!info.prototype.isEmpty()) names << info.objectName;
        }
        window = std::make_unique<CActionTestWindow>(names);
        window->bodies[CMD_UtilLog] = [this](int id) { logs << GetSingleArg(id); };
        g_waits.clear();
        ScriptApi::SetWaitObserver(&RecordWait);
        CConsoleLines::Take();
    }
    void TearDown() override
    {
        // Removed first, so closing the script cannot add to the waits. The window goes last, as
        // its slots serve the script's commands.
        ScriptApi::SetWaitObserver(nullptr);
        TvScript::Close();
        window.reset();
    }

    // Runs the lines as the body of OnProjectLoad; the commands' slots run in window.
    void RunScript(const QString& lines)
    {
        const QString text = QStringLiteral("void OnProjectLoad (void) {\n") + lines + QStringLiteral("\n}\n");
        ASSERT_EQ(TvScript::Parse(text), 0) << TvScript::GetErrorText().toStdString();
        // Cleared after parsing, so the lists hold only what this run of the function causes.
        logs.clear();
        window->ran.clear();
        window->argsSeen.clear();
        g_waits.clear();
        // The result is not checked: scripts report through Util.Log, and tests look at logs, ran
        // and the waits.
        TvScript::ExecuteUserFunction(TvScript::kOnProjectLoad);
    }
    // The slot of the command leaves this result.
    void SetSlotResult(int id, I64 result)
    {
        // Replaces the slot's body until it is set again, so a test that runs one command with
        // several results sets it before every run.
        window->bodies[id] = [result](int cmd) { SetResult(cmd, result); };
    }
    static QStringList ConsoleTexts()
    {
        QStringList texts;
        for (const CConsoleLines::Line& line : CConsoleLines::Take()) texts << line.text;
        return texts;
    }

    std::unique_ptr<CActionTestWindow> window;
    QStringList logs; // texts of Util.Log, the script's way to report
};

TEST_F(ScriptApiTest, EveryScriptCommandAndNoGuiOnlyCommandHasAStub)
{
    int bound = 0;
    for (int id = 0; id < CMD_END; ++id) {
        const ACTION_INFO info = GetRecord(id);
        SCOPED_TRACE(info.objectName.toStdString());
        // Both directions matter: a callable command without a stub would fail in scripts, and a
        // stub without a prototype could not be reached.
        EXPECT_EQ(info.handler != nullptr, !info.prototype.isEmpty());
        EXPECT_EQ(info.handler, ScriptApi::GetStub(id));
        bound += info.handler != nullptr;
    }
    // Guards against commands silently losing their stub; adding a scriptable command means
    // raising this number.
    EXPECT_EQ(bound, 135);
}

TEST_F(ScriptApiTest, ArgumentTextsByKind)
{
    const SYSVAR_INFO* resetMode = SYSVAR_GetInfo(0);
    ASSERT_NE(resetMode, nullptr);
    // The stub turns raw numbers into the texts a slot reads. A lone address becomes eight hex
    // digits without a prefix, a known constant becomes its name, and a value without a name
    // becomes an empty text, as colour 45 and font 11 do. Data is cut to the access width:
    // WriteU16 turns 0x12345 into 0x2345, and FillMemory turns 0x1AB into 0xAB.
    const struct
    {
        const char* line;
        int id;
        QStringList args;
    } cases[] = {
        {"Break.Set(0x20000010);", CMD_BreakSet, {"20000010"}},
        {"View.Memory(0x10);", CMD_ViewMemory, {"00000010"}},
        {"File.Load(\"fw.bin\", 0x8000);", CMD_FileLoad, {"fw.bin", "0x00008000"}},
        {"Break.SetOnData(0x20000000, 0xFFFFFFFF, 2, 4, 0x1F, 0xFF);",
         CMD_BreakSetOnData,
         {"0x20000000", "0xFFFFFFFF", "AT_READ_WRITE", "AW_WORD", "0x1F", "0x000000FF"}},
        // Access type and size without a name; the match value keeps all 32 bits.
        {"Break.EditOnSymbol(\"g_counter\", 9, 3, 0x80000000, 0xFFFF);",
         CMD_BreakEditOnSymbol,
         {"g_counter", "", "", "0x80000000", "0x0000FFFF"}},
        {"Debug.SetConnectMode(1);", CMD_DebugSetConnectMode, {"CM_ATTACH"}},
        {"Debug.SetConnectMode(3);", CMD_DebugSetConnectMode, {""}},
        {"Debug.SetResetMode(2);", CMD_DebugSetResetMode, {"RM_RESET_AND_RUN"}},
        // The type is taken as one byte: 0x102 is 2.
        {"Break.SetEx(0x100, 0x102);", CMD_BreakSetEx, {"00000100", "BP_TYPE_SOFT"}},
        {"Break.SetType(\"main\", 0x101);", CMD_BreakSetType, {"main", "1"}},
        {"Debug.SetSteppingMode(0xFFFFFFFF);", CMD_DebugSetSteppingMode, {"4294967295"}},
        {"Edit.Color(COLOR_LOGGING_ERROR, \"#FF0000\");", CMD_EditColor, {"COLOR_LOGGING_ERROR", "#FF0000"}},
        {"Edit.Color(45, \"#FF0000\");", CMD_EditColor, {"", "#FF0000"}},
        {"Edit.Font(FONT_APP, \"Sans,9\");", CMD_EditFont, {"FONT_APP", "Sans,9"}},
        {"Edit.Font(11, \"Sans,9\");", CMD_EditFont, {"", "Sans,9"}},
        {"Edit.SysVar(0, 2);", CMD_EditSysVar, {"VAR_RESET_MODE", SYSVAR_GetValueText(resetMode, 2)}},
        {"Edit.SysVar(VAR_BREAK_AT_THIS_SYMBOL, \"app_main\");",
         CMD_EditSysVar,
         {"VAR_BREAK_AT_THIS_SYMBOL", "app_main"}},
        {"Edit.RefreshRate(\"g_tick\", 10);", CMD_EditRefreshRate, {"g_tick", "10"}},
        {"Break.Edit(\"main\", \"x > 1\", 1, 3, \"\", \"hit\", \"\");",
         CMD_BreakEdit,
         {"main", "x > 1", "1", "3", "", "hit", ""}},
        {"Target.SetAccessWidth(2);", CMD_TargetSetAccessWidth, {"2"}},
        {"Target.WriteU16(0x20000000, 0x12345);", CMD_TargetWriteU16, {"20000000", "0x2345"}},
        {"Target.FillMemory(0x20000000, 0x40, 0x1AB);", CMD_TargetFillMemory, {"20000000", "0x40", "0xAB"}},
        {"Target.SetReg(\"r0\", 0xFFFFFFFF);", CMD_TargetSetReg, {"r0", "0xFFFFFFFF"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        RunScript(QString::fromLatin1(c.line));
        // Exactly one slot may run per line, which also rules out a command being routed to a
        // second one.
        EXPECT_EQ(window->ran, QList<int>{c.id});
        EXPECT_EQ(window->argsSeen, c.args);
    }
    // The Edit.SysVar case with a text must have reached the variable itself, not just the
    // argument texts.
    EXPECT_EQ(SYSVAR_GetValueText(SYSVAR_GetInfo(13)), "app_main");
    EXPECT_EQ(ConsoleTexts(), QStringList());
}

TEST_F(ScriptApiTest, WaitsByKindOfCommand)
{
    // Not a queued job but the wait for the halted state, which follows the halt job.
    const Wait halted{ScriptApi::kWaitHalted, false};
    // Waits depend on the command, its slot's result and sometimes its first argument. A failed
    // Debug.Halt or Break.SetOnData waits for nothing, while Break.EditOnData waits even after -3.
    // Project.SetSWO waits for the stop job with 0 and for the start job with 1.
    const struct
    {
        const char* line;
        int id;
        I64 result; // the slot's result
        Waits waits;
    } cases[] = {
        {"Util.Sleep(1);", CMD_UtilSleep, 0, {}},
        {"Debug.Continue();", CMD_DebugContinue, 0, {{JT_CONTINUE, false}}},
        {"Debug.Connect();", CMD_DebugConnect, 0, {{JT_CONNECT, true}}},
        {"Edit.SysVar(0, 1);", CMD_EditSysVar, 0, {{JT_SET_CONFIG_PARAM, true}}},
        {"Debug.Halt();", CMD_DebugHalt, 0, {{JT_HALT, false}, halted}},
        {"Debug.Halt();", CMD_DebugHalt, -2, {}},
        {"Debug.StepOver();", CMD_DebugStepOver, 0, {{JT_STEP_OVER, false}, {JT_STEP_INST, false}}},
        {"Break.EditOnData(0, 0, 0, 0, 0, 0);", CMD_BreakEditOnData, -3, {{JT_CLEAR_WPS, false}, {JT_SET_WPS, false}}},
        {"Break.SetOnData(0, 0, 0, 0, 0, 0);", CMD_BreakSetOnData, -3, {}},
        {"Break.SetOnData(0, 0, 0, 0, 0, 0);", CMD_BreakSetOnData, 0, {{JT_SET_WPS, false}}},
        {"Break.ClearOnData(0, 0, 0, 0, 0, 0);", CMD_BreakClearOnData, 0, {{JT_CLEAR_WPS, false}}},
        {"Break.DisableOnData(0, 0, 0, 0, 0, 0);", CMD_BreakDisableOnData, 0, {{JT_SET_WPS, false}}},
        {"Break.EnableOnSymbol(\"x\", 0, 0, 0, 0);", CMD_BreakEnableOnSymbol, 0, {{JT_SET_WPS, false}}},
        {"Project.SetSWO(0, \"\", \"\");", CMD_SetSWO, 0, {{JT_STOP_SWO_TRACE, false}}},
        {"Project.SetSWO(1, \"\", \"\");", CMD_SetSWO, 0, {{JT_START_SWO_TRACE, false}}},
        {"Project.SetKVT(0);", CMD_SetKVT, 0, {{JT_STOP_KVT, false}}},
        {"Project.SetKVT(1);", CMD_SetKVT, 0, {{JT_START_KVT, false}}},
        {"Target.WriteU32(0x20000000, 1);", CMD_TargetWriteU32, 0, {{JT_WRITE_MEM, false}, {JT_END_DOWNLOAD, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        SCOPED_TRACE(c.result);
        SetSlotResult(c.id, c.result);
        RunScript(QString::fromLatin1(c.line));
        EXPECT_EQ(window->ran, QList<int>{c.id});
        // Compares the order as well: editing a data breakpoint, for example, waits for the clear
        // job before the set job.
        EXPECT_EQ(g_waits, c.waits);
    }
}

// File.Open returns once the open has started: its waits run before the function's next command,
// and not at all when the function ends with it, so the window takes input while the program opens.
TEST_F(ScriptApiTest, FileOpenWaitsBeforeTheNextCommandOfItsFunction)
{
    const Waits openWaits{{ScriptApi::kWaitProgramOpened, true}, {JT_END_DOWNLOAD, false}};
    Waits beforeLog;
    // Takes a snapshot of the waits when Util.Log runs, which shows what happened before that
    // command rather than by the end of the function.
    window->bodies[CMD_UtilLog] = [&](int) { beforeLog = g_waits; };
    SetSlotResult(CMD_FileOpen, 0);
    RunScript("if (File.Open(\"fw.elf\") == 0) { Util.Log(\"next\"); }");
    EXPECT_EQ(window->ran, (QList<int>{CMD_FileOpen, CMD_UtilLog}));
    EXPECT_EQ(beforeLog, openWaits);

    RunScript("File.Open(\"fw.elf\");");
    // File.Open was the last command, so its waits are dropped instead of being carried out at the
    // end.
    EXPECT_EQ(g_waits, Waits());
    // A later function does not wait for it.
    RunScript("Util.Log(\"later\");");
    EXPECT_EQ(g_waits, Waits());

    // A refused open has nothing to wait for.
    SetSlotResult(CMD_FileOpen, -1);
    RunScript("File.Open(\"fw.elf\"); Util.Log(\"next\");");
    EXPECT_EQ(beforeLog, Waits());
}

TEST_F(ScriptApiTest, ResultsReachTheScriptAsTheirLowBitsSignExtended)
{
    // Results are cut to 32 bits and read as signed: 0x100000005 loses its upper part and becomes
    // 5, 0xFFFFFFFF becomes -1 and 0x80000000 becomes negative.
    const struct
    {
        I64 result;
        const char* test;
    } cases[] = {
        {0xFFFFFFFF, "== (0 - 1)"},
        {0x100000005, "== 5"},
        {0x80000000, "< 0"},
        {-7, "== (0 - 7)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.test);
        SetSlotResult(CMD_ElfGetExprValue, c.result);
        RunScript(QStringLiteral("if (Elf.GetExprValue(\"x\") %1) { Util.Log(\"yes\"); }").arg(c.test));
        EXPECT_EQ(logs, QStringList{"yes"});
    }
}

TEST_F(ScriptApiTest, RefusalsReturnMinusOneAndRunNothing)
{
    // The number 5 is no valid text, so the stub returns -1 before the slot is reached; only the
    // Util.Log that reports it runs.
    RunScript("if (Window.Show(5) == (0 - 1)) { Util.Log(\"refused\"); }");
    EXPECT_EQ(logs, QStringList{"refused"});
    EXPECT_EQ(window->ran, QList<int>{CMD_UtilLog});
    EXPECT_EQ(ConsoleTexts(), QStringList{"Invalid user function parameter: 0x5 (5)"});

    // The first text parameter that fails stops the call before the second is looked at.
    RunScript("if (Window.Add(7, 8) == (0 - 1)) { Util.Log(\"refused\"); }");
    EXPECT_EQ(logs, QStringList{"refused"});
    EXPECT_EQ(ConsoleTexts(), QStringList{"Invalid user function parameter: 0x7 (7)"});

    // A disabled action is refused like a bad argument: -1, no slot and no wait, but with a
    // console line that names the command.
    SetEnabled(window->Find("actionDebugHalt"), false);
    RunScript("if (Debug.Halt() == (0 - 1)) { Util.Log(\"disabled\"); }");
    EXPECT_EQ(logs, QStringList{"disabled"});
    EXPECT_EQ(window->ran, QList<int>{CMD_UtilLog});
    EXPECT_EQ(g_waits, Waits());
    EXPECT_EQ(ConsoleTexts(), QStringList{"Debug.Halt: Command disabled"});

    // The calls are nested so that the report appears only when both of them return -1.
    RunScript("if (Edit.SysVar(41, 1) == (0 - 1)) { if (Edit.Preference(41, 1) == (0 - 1)) { Util.Log(\"refused\"); } }");
    EXPECT_EQ(logs, QStringList{"refused"});
    EXPECT_EQ(window->ran, QList<int>{CMD_UtilLog});
}

// Counts the configuration events it is handed.
class CConfigListener : public CDeviceEventListener
{
public:
    void OnDeviceConfigParamChanged(int, int) override { ++count; }
    int count = 0;
};

TEST_F(ScriptApiTest, WaitForAJobNotQueuedDeliversUpToTenPendingEvents)
{
    CConfigListener listener;
    // Empties the queue of events left from earlier work, which would otherwise use up part of the
    // ten deliveries counted below.
    while (CDeviceEventProcess(100) > 0) {
    }
    // Two more than one wait delivers, so the limit shows: the first call hands over 10 and the
    // second the remaining 2.
    for (int i = 0; i < 12; ++i) ASSERT_EQ(CDeviceEventQueuePush(TE_CONFIG_PARAM_CHANGED, 1, 2), 0);
    EXPECT_EQ(ScriptApi::WaitForDeviceJob(JT_HALT, false), 1);
    EXPECT_EQ(listener.count, 10);
    EXPECT_EQ(ScriptApi::WaitForDeviceJob(JT_HALT, false), 1);
    EXPECT_EQ(listener.count, 12);
}

TEST_F(ScriptApiTest, HaltWaitFollowsTheHaltedFlag)
{
    // The flag is set directly, so both outcomes can be tested without a target that really halts.
    CDeviceTestAccess::SetHalted(true);
    EXPECT_TRUE(ScriptApi::WaitUntilHalted());
    CDeviceTestAccess::SetHalted(false);
    EXPECT_FALSE(ScriptApi::WaitUntilHalted());
    EXPECT_FALSE(ScriptApi::IsConnectPending());
    EXPECT_TRUE(ScriptApi::IsDeviceThreadRunning());
}

TEST_F(ScriptApiTest, TargetAccessWithTheDeviceThreadStopped)
{
    CDevice* device = CDevice::GetInstance();
    device->RequestStop();
    // The script below must meet a stopped thread, so the test ends here if the thread does not
    // finish in time.
    ASSERT_TRUE(device->WaitDeviceThread(30000));
    // The failures look different to a script: Target.ReadU8 yields 0, like a real zero byte,
    // while the other three commands return -1.
    RunScript("if (Target.ReadU8(0x20000000) == 0) { Util.Log(\"zero\"); }\n"
              "if (Target.SaveMemory(\"mem.bin\", 0x20000000, 4) == (0 - 1)) { Util.Log(\"refused\"); }\n"
              "if (Target.GetReg(\"r0\") == (0 - 1)) { Util.Log(\"no register\"); }\n"
              "if (Debug.Reset() == (0 - 1)) { Util.Log(\"no reset\"); }");
    EXPECT_EQ(logs, QStringList({"zero", "refused", "no register", "no reset"}));
    // Debug.Reset is the only one of the four whose slot runs; its -1 comes after that, whereas
    // the others finish without a slot.
    EXPECT_EQ(window->ran, QList<int>({CMD_UtilLog, CMD_UtilLog, CMD_UtilLog, CMD_DebugReset, CMD_UtilLog}));
    U8 byte = 0;
    // At this level the failed read does return -1, which a script cannot see from the 0 of
    // Target.ReadU8.
    EXPECT_EQ(ScriptApi::ReadTargetMemory(0x20000000, 1, &byte), -1);
}

} // namespace
