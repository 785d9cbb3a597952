/*
 * Exercises TvScript through real project files and parsed texts: opening, parsing, saving,
 * running event functions and taking in changes that arrive while one runs. The base fixture
 * clears the loaded script, the console lines, the recorded calls and the captured Qt messages, so
 * a test can compare whole lists exactly. Script commands end in the recording natives of
 * TestNatives, and the tests check what was recorded along with result codes, error texts and
 * messages. The file fixture adds a project file in a temporary directory, which tests rewrite
 * from a hook while the script is still running.
 */
#include "TvScriptTestNatives.h"

#include "app/ConsoleLines.h"
#include "app/ScriptConst.h"
#include "app/SysVar.h"
#include "gui/framework/Colors.h"
#include "gui/framework/Fonts.h"
#include "script/Action.h"
#include "script/TvScript.h"
#include "script/TvScriptEngine.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using TestNatives::ReadFile;
using TestNatives::WriteFile;

using namespace Action;
using TestNatives::DataPath;

// Global because a Qt message handler is a plain function pointer and carries no user data.
QStringList g_messages;

// Drops the message type and context and forwards nothing to the previous handler, so tests can
// match the text alone and the message does not reach the normal output.
void CaptureMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_messages << text;
}

class TvScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Binding takes effect once per process, but the recorded calls and the hook are statics
        // that outlive a test, so they are reset every time.
        TestNatives::Bind();
        TestNatives::Reset();
        TvScript::Close();
        // Take hands over the collected lines and removes them; discarding the result drops what
        // earlier tests or the Close above left behind.
        CConsoleLines::Take();
        g_messages.clear();
        // Installed last, so g_messages starts empty and holds only what the test itself causes.
        m_previousHandler = qInstallMessageHandler(&CaptureMessage);
    }
    void TearDown() override
    {
        // Restored before the cleanup below, whose messages then go to the normal handler again.
        qInstallMessageHandler(m_previousHandler);
        // Hooks capture locals of the test body by reference. Those are gone by now, so the hook
        // must be dropped before anything could call it.
        TestNatives::Reset();
        TvScript::Close();
    }

    // Drains the console: a second call returns only the lines written since the first, which
    // tests with several checks rely on.
    static QStringList ConsoleTexts()
    {
        QStringList texts;
        for (const CConsoleLines::Line& line : CConsoleLines::Take())
            texts << line.text;
        return texts;
    }

    QtMessageHandler m_previousHandler = nullptr;
};

// Every kind of bad file gives the same result, -1, so the error text is what tells them apart.
TEST_F(TvScriptTest, OpenReportsEachKindOfBadProjectFile)
{
    const struct
    {
        const char* file;
        int result;
        const char* error; // GetErrorText; null for none
    } cases[] = {
        {"minimal.tvdebug", 0, nullptr},
        {"no_onprojectload.tvdebug", -1, "Required user function missing: void OnProjectLoad (void);"},
        {"empty.tvdebug", -1, "empty file"},
        {"missing.tvdebug", -1, "file not found"},
        {"syntax_error.tvdebug", -1, "Syntax error at line 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Starts each case without a script or error from the one before; a missing file, for
        // instance, would otherwise leave the previous script loaded.
        TvScript::Close();
        EXPECT_EQ(TvScript::Open(DataPath(QLatin1String(c.file))), c.result);
        EXPECT_EQ(TvScript::HasError(), c.error != nullptr);
        EXPECT_EQ(TvScript::GetErrorText(), QLatin1String(c.error ? c.error : ""));
        // A script with an error runs nothing; a valid one runs its load routine.
        EXPECT_EQ(TvScript::ExecuteUserFunction(TvScript::kOnProjectLoad), c.error ? -1 : 0);
    }
    // The messages pile up over all the cases, so these two checks show that some case logged
    // them, not which one.
    EXPECT_TRUE(g_messages.contains(QStringLiteral("Script file not parsed. could not create globals")));
    EXPECT_TRUE(g_messages.contains(QStringLiteral("TvScript::Load: could not load project file")));
}

TEST_F(TvScriptTest, MissingFileKeepsTheLoadedScript)
{
    ASSERT_EQ(TvScript::Open(DataPath(QStringLiteral("minimal.tvdebug"))), 0);
    // Loads over an open script without closing it first. The error is set, yet the old text must
    // still be there.
    EXPECT_EQ(TvScript::Load(DataPath(QStringLiteral("missing.tvdebug"))), -1);
    EXPECT_EQ(TvScript::GetErrorText(), QStringLiteral("file not found"));
    EXPECT_FALSE(TvScript::GetText().isEmpty());
}

// A project file larger than 16 MB is refused by its size, before any of it is read: the loaded
// script stays. One at the limit is not too large.
TEST_F(TvScriptTest, AProjectFileOver16MBIsRefusedUnread)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(TvScript::Open(DataPath(QStringLiteral("minimal.tvdebug"))), 0);
    // Kept as a copy to compare with after the refused load; a mere check for non-empty text would
    // also pass if the new file had replaced it.
    const QByteArray loaded = TvScript::GetText();
    const QString huge = dir.filePath(QStringLiteral("huge.tvdebug"));
    WriteFile(huge, "void OnProjectLoad (void) {\n}\n");
    // Growing the file keeps the valid script at its start, so a refusal can only come from the
    // size. One byte over the limit is the smallest size refused.
    ASSERT_TRUE(QFile::resize(huge, TvScript::kMaxProjectFileSize + 1));
    EXPECT_TRUE(TvScript::IsProjectFileTooLarge(huge));
    EXPECT_EQ(TvScript::Load(huge), -1);
    EXPECT_EQ(TvScript::GetErrorText(), QStringLiteral("project file is larger than 16 MB"));
    EXPECT_EQ(TvScript::GetText(), loaded);
    ASSERT_TRUE(QFile::resize(huge, TvScript::kMaxProjectFileSize));
    EXPECT_FALSE(TvScript::IsProjectFileTooLarge(huge));
}

TEST_F(TvScriptTest, RunTimeErrorStopsFurtherEventFunctions)
{
    ASSERT_EQ(TvScript::Open(DataPath(QStringLiteral("runtime_error.tvdebug"))), 0);
    EXPECT_TRUE(TvScript::HasUserFunction(4));
    // The division by zero happens inside the function, after a clean Open: parsing does not find
    // it, and the call itself reports -1.
    EXPECT_EQ(TvScript::ExecuteUserFunction(4), -1);
    EXPECT_TRUE(TvScript::HasError());
    EXPECT_EQ(TvScript::GetErrorText(), QStringLiteral("Division by zero at line 7"));
    // OnProjectLoad does exist, or Open would have failed, but once an error is set no function
    // runs and HasUserFunction denies them all.
    EXPECT_EQ(TvScript::ExecuteUserFunction(TvScript::kOnProjectLoad), -1);
    EXPECT_FALSE(TvScript::HasUserFunction(TvScript::kOnProjectLoad));
    // The failed call must still unwind: level 0 and running function -1 mean that nothing is on
    // the call stack.
    EXPECT_EQ(TvScript::GetCallLevel(), 0);
    EXPECT_EQ(TvScript::GetRunningFunction(), -1);
}

TEST_F(TvScriptTest, CommandsReachBoundNativesWithTextsNumbersLegacyNamesAndConstants)
{
    ASSERT_EQ(TvScript::Open(DataPath(QStringLiteral("commands.tvdebug"))), 0);
    ASSERT_EQ(TvScript::ExecuteUserFunction(TvScript::kOnProjectLoad), 0)
        << TvScript::GetErrorText().toStdString();
    // Looked up by name rather than written as numbers, so the test follows the constant table.
    // The recorder turns non-text arguments into decimal strings, hence QString::number.
    const QString rmBreakAtSymbol = QString::number(Script::FindConst("RM_BREAK_AT_SYMBOL")->value);
    const QString cmAttach = QString::number(Script::FindConst("CM_ATTACH")->value);
    const std::vector<SCRIPT_CALL_RECORD> expected = {
        {CMD_UtilLog, {QStringLiteral("C:\\fw\\app")}},
        {CMD_SetDevice, {QStringLiteral("STM32F407VG")}},
        {CMD_EditSysVar, {QString::number(VAR_CONNECT_MODE), cmAttach}},
        {CMD_EditColor, {QString::number(Gui::COLOR_LOGGING_ERROR), QStringLiteral("#FF0000")}},
        {CMD_EditFont, {QString::number(Gui::FONT_CONSOLE), QStringLiteral("Courier,10")}},
        {CMD_DebugSetResetMode, {rmBreakAtSymbol}},
        {CMD_Watch, {QStringLiteral("g_counter")}},
        {CMD_ProjAddSvdFile, {QStringLiteral("regs.svd")}},
        {CMD_WinSetDisplayFormat, {QStringLiteral("Memory1"), QStringLiteral("16")}},
    };
    const auto& calls = TestNatives::Calls();
    // Must be an ASSERT: the loop below indexes calls by the size of expected and would read past
    // the end of a shorter list.
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(calls[i].id, expected[i].id) << i;
        EXPECT_EQ(calls[i].args, expected[i].args) << i;
    }
    // A text argument that is refused writes a console line, so an empty console shows that every
    // text was accepted.
    EXPECT_TRUE(ConsoleTexts().isEmpty());
}

TEST_F(TvScriptTest, ConstantsCoverTheTablesInOrder)
{
    // The smallest valid script; it is parsed only to get a context in which the constants are
    // registered.
    ASSERT_EQ(TvScript::Parse(QStringLiteral("void OnProjectLoad (void) {\n}\n")), 0);
    SCRIPT_CONTEXT* ctx = TvScript_GetContext();
    ASSERT_NE(ctx, nullptr);
    const struct
    {
        const char* name;
        I64 value;
    } cases[] = {
        {"RM_BREAK_AT_MAIN", Script::FindConst("RM_BREAK_AT_SYMBOL")->value},
        {"VAR_RESET_MODE", 0},
        {"VAR_CONNECT_MODE", 1},
        {"COLOR_HIGHLIGHT_DARK", 0},
        {"COLOR_INLINE_ASM_BACKG_ALTERNATE", 44},
        {"FONT_APP", 0},
        {"FONT_EXEC_COUNTERS", 10},
    };
    for (const auto& c : cases) {
        // The length is passed separately, without the terminating null.
        const SCRIPT_SYMBOL* s = TvScript_FindIdentifier(ctx, c.name, U32(std::strlen(c.name)));
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->kind, SK_CONSTANT) << c.name;
        EXPECT_EQ(I64(s->value), c.value) << c.name;
    }
    int constants = 0;
    // Walks the linked list of globals and adds 1 for each constant, leaving out names that begin
    // with two underscores.
    for (const SCRIPT_SYMBOL* s = ctx->globals.head; s; s = s->next)
        constants += s->kind == SK_CONSTANT && std::strncmp(s->name, "__", 2) != 0;
    // A lower bound of 215, so added constants do not break the test. The last two terms fit the
    // cases above: colours run from 0 to 44, which makes 45, and fonts from 0 to 10, which makes
    // 11.
    EXPECT_GE(constants, 117 + 1 + 41 + 45 + 11);
}

// Every command the script may call must register, or binding its stub would break every load.
TEST_F(TvScriptTest, EveryPrototypeAndLegacyPrototypeRegisters)
{
    ASSERT_EQ(TvScript::Parse(QStringLiteral("void OnProjectLoad (void) {\n}\n")), 0);
    SCRIPT_CONTEXT* ctx = TvScript_GetContext();
    // Captures nothing, so it converts to the plain function pointer that registration takes. It
    // is registered but not called here.
    const SCRIPT_NATIVE_FUNC native = [](const U64*, int) { return 0; };
    for (int id = 0; id < CMD_END; ++id) {
        // A command may have a current prototype, a legacy one, both or neither; an empty text
        // means there is nothing to register.
        for (const QString& prototype : {GetPrototype(id), GetLegacyPrototype(id)}) {
            if (prototype.isEmpty()) continue;
            EXPECT_EQ(TvScript_RegisterApiFunction(ctx, prototype.toUtf8().constData(), native), 0)
                << prototype.toStdString();
        }
    }
    EXPECT_FALSE(TvScript::HasError()) << TvScript::GetErrorText().toStdString();
}

// Each reason for not running has its own mix of result, message and error state, and callers have
// to tell them apart: 0 does not always mean that the function ran.
TEST_F(TvScriptTest, RefusalsOfExecuteUserFunction)
{
    EXPECT_EQ(TvScript::ExecuteUserFunction(TvScript::kOnProjectLoad), -1); // no engine
    ASSERT_EQ(TvScript::Open(DataPath(QStringLiteral("minimal.tvdebug"))), 0);
    // Valid ids run from 1 to 15. The two neighbours differ: 0 gives -1, while 16 gives 0, so
    // there only the logged message shows that nothing ran.
    EXPECT_EQ(TvScript::ExecuteUserFunction(0), -1);
    EXPECT_TRUE(g_messages.contains(QStringLiteral("Cannot execute unknown script function")));
    EXPECT_EQ(TvScript::ExecuteUserFunction(16), 0);
    EXPECT_TRUE(g_messages.contains(QStringLiteral("Cannot execute script function: invalid function ID")));
    // An optional function the script does not define.
    EXPECT_EQ(TvScript::ExecuteUserFunction(4), -2);
    EXPECT_FALSE(TvScript::HasError());
    EXPECT_FALSE(TvScript::HasUserFunction(4));
    EXPECT_TRUE(TvScript::HasUserFunction(TvScript::kOnProjectLoad));
    // After the request the engine counts as closing: a call returns 0 without running, and
    // functions that were there a moment ago are reported as absent.
    TvScript::RequestClose();
    EXPECT_EQ(TvScript::ExecuteUserFunction(TvScript::kOnProjectLoad), 0);
    EXPECT_FALSE(TvScript::HasUserFunction(TvScript::kOnProjectLoad));
}

// Function 3 is BeforeTargetReset. It calls Exec.Reset, whose hook calls function 3 again, so the
// depth grows until TvScript refuses a call.
TEST_F(TvScriptTest, NestingStopsAfterElevenCalls)
{
    ASSERT_EQ(TvScript::Open(DataPath(QStringLiteral("nested.tvdebug"))), 0);
    std::vector<int> results;
    // Exec.Reset runs BeforeTargetReset again, as a reset run from a script would.
    TestNatives::ResetHook() = [&results] {
        const int result = TvScript::ExecuteUserFunction(3);
        // Pushed after the nested call has returned, so the results are ordered from the innermost
        // call outwards.
        results.push_back(result);
        return 0;
    };
    EXPECT_EQ(TvScript::ExecuteUserFunction(3), 0);
    // Eleven calls run and each records one Exec.Reset. The eleventh hook tries a twelfth call,
    // which is refused before it records anything.
    EXPECT_EQ(TestNatives::Calls().size(), 11u);
    ASSERT_EQ(results.size(), 11u);
    EXPECT_EQ(results.front(), -1); // the innermost call was refused
    EXPECT_EQ(TvScript::GetCallLevel(), 0);
    // Reaching the limit is not a script error: the hooks return 0, the outer calls finish
    // normally and the script stays usable.
    EXPECT_FALSE(TvScript::HasError());
    const QString text =
        QStringLiteral("Error executing script function \"BeforeTargetReset\": maximum call level reached.");
    EXPECT_EQ(ConsoleTexts(), QStringList{text});
    EXPECT_TRUE(g_messages.contains(text));
}

TEST_F(TvScriptTest, NumberGivenForTextIsRefused)
{
    ASSERT_EQ(TvScript::Parse(QStringLiteral("void OnProjectLoad (void) {\n  Util.Log(12);\n}\n")), 0);
    // The recorder notes the refused argument and still returns 0, so the script completes and the
    // call is recorded.
    EXPECT_EQ(TvScript::ExecuteUserFunction(TvScript::kOnProjectLoad), 0);
    ASSERT_EQ(TestNatives::Calls().size(), 1u);
    EXPECT_EQ(TestNatives::Calls()[0].args, QStringList{QStringLiteral("<invalid>")});
    EXPECT_EQ(ConsoleTexts(), QStringList{QStringLiteral("Invalid user function parameter: 0xC (12)")});
    // As an unsigned value, -5 has its upper bits set. The message then leaves the hexadecimal
    // part empty, which explains the two spaces, and shows the signed decimal.
    EXPECT_FALSE(TvScript::CheckStringParam(U64(-5)));
    EXPECT_EQ(ConsoleTexts(), QStringList{QStringLiteral("Invalid user function parameter:  (-5)")});
}

TEST_F(TvScriptTest, EventTableTexts)
{
    const auto table = TvScript::GetEventTable();
    ASSERT_EQ(table.size(), 15u);
    EXPECT_EQ(TvScript::GetEventFunctionName(1), QStringLiteral("OnProjectLoad"));
    EXPECT_EQ(TvScript::GetEventFunctionName(15), QStringLiteral("BeforeTargetResume"));
    EXPECT_EQ(TvScript::GetUserFunctionName(11), QStringLiteral("AfterTargetDownload"));
    // 0 and 16 lie just outside the table and give an empty name instead of a failure.
    EXPECT_TRUE(TvScript::GetEventFunctionName(0).isEmpty());
    EXPECT_TRUE(TvScript::GetEventFunctionName(16).isEmpty());
    const std::pair<int, const char*> named[] = {
        {TvScript::kTargetReset, "TargetReset"},
        {TvScript::kAfterTargetReset, "AfterTargetReset"},
        {TvScript::kDebugStart, "DebugStart"},
        {TvScript::kTargetConnect, "TargetConnect"},
        {TvScript::kAfterTargetConnect, "AfterTargetConnect"},
        {TvScript::kTargetDownload, "TargetDownload"},
        {TvScript::kAfterTargetDisconnect, "AfterTargetDisconnect"},
        {TvScript::kAfterTargetHalt, "AfterTargetHalt"},
        {TvScript::kBeforeTargetResume, "BeforeTargetResume"},
    };
    for (const auto& [id, name] : named)
        EXPECT_EQ(TvScript::GetEventFunctionName(id), QLatin1String(name));
    for (const PROJ_EVENT_INFO& info : table) {
        SCOPED_TRACE(info.id);
        // For id 1 this gives "void OnProjectLoad (void);", the same text that the error for a
        // missing required function quotes.
        EXPECT_EQ(info.prototype, QStringLiteral("void ") + TvScript::GetEventFunctionName(info.id) +
                                      QStringLiteral(" (void);"));
        // Each non-empty comment line must be exactly 70 characters wide, so that the comment
        // boxes line up in a generated file.
        for (const QString& line : info.comment.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            EXPECT_EQ(line.size(), 70);
    }
    // Pins the length of two function bodies by their line breaks; editing a body in the table
    // means adjusting the count.
    EXPECT_EQ(table[1].body.count(QLatin1Char('\n')), 21);
    EXPECT_EQ(table[10].body.count(QLatin1Char('\n')), 19);
}

TEST_F(TvScriptTest, GeneratedFileMatchesGoldenAndRunsItsCommands)
{
    // The path is escaped twice: four backslashes here are two in the script text, and the script
    // parser makes one of them. The native therefore sees C:\fw\app.elf.
    const QStringList lines = {QStringLiteral("Project.SetDevice (\"STM32F407VG\");"),
                               QStringLiteral("Project.SetHostIF (\"USB\", \"\");"),
                               QStringLiteral("Project.SetTIFSpeed (\"4 MHz\");"),
                               QStringLiteral("File.Open (\"C:\\\\fw\\\\app.elf\");")};
    const QString text = TvScript::BuildProjectFileText(lines);
    // Compares bytes, so spacing and line endings count too. A wanted change to the generated
    // layout needs a new generated.tvdebug.
    EXPECT_EQ(text.toUtf8(), ReadFile(DataPath(QStringLiteral("generated.tvdebug"))));
    EXPECT_TRUE(text.startsWith(QLatin1Char('\n')));

    ASSERT_EQ(TvScript::Parse(text), 0) << TvScript::GetErrorText().toStdString();
    // The generated file must offer only OnProjectLoad as a function to run; the other fourteen
    // ids have to be reported as absent.
    for (int id = 2; id <= 15; ++id)
        EXPECT_FALSE(TvScript::HasUserFunction(id)) << id;
    ASSERT_EQ(TvScript::ExecuteUserFunction(TvScript::kOnProjectLoad), 0);
    const std::vector<SCRIPT_CALL_RECORD> expected = {
        {CMD_SetDevice, {QStringLiteral("STM32F407VG")}},
        {CMD_SetHostInterface, {QStringLiteral("USB"), QString()}},
        {CMD_SetTIFSpeed, {QStringLiteral("4 MHz")}},
        {CMD_FileOpen, {QStringLiteral("C:\\fw\\app.elf")}},
    };
    const auto& calls = TestNatives::Calls();
    ASSERT_EQ(calls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(calls[i].id, expected[i].id) << i;
        EXPECT_EQ(calls[i].args, expected[i].args) << i;
    }
}

// Opens a script that calls Exec.Reset and then Util.Log. A hook can change the file or the script
// during the first command, and the number of recorded calls shows whether the second still ran.
class TvScriptFileTest : public TvScriptTest
{
protected:
    void SetUp() override
    {
        // Has to come first: it closes any script and clears the state, which would undo the Open
        // below.
        TvScriptTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("p.tvdebug"));
        WriteFile(m_path, "void OnProjectLoad (void) {\n  Exec.Reset();\n  Util.Log(\"after\");\n}\n");
        ASSERT_EQ(TvScript::Open(m_path), 0);
    }

    QTemporaryDir m_dir;
    QString m_path;
    // Unlike the opened file, this text defines AfterTargetHalt, id 14, so HasUserFunction(14)
    // tells which of the two is loaded.
    const QByteArray m_changed = "void OnProjectLoad (void) {\n}\nvoid AfterTargetHalt (void) {\n}\n";
};

TEST_F(TvScriptFileTest, ReloadsOnlyChangedText)
{
    EXPECT_FALSE(TvScript::HasFileChanged());
    // LoadProjectFile returns 0 when there is nothing new to load and 1 when it has replaced the
    // script.
    EXPECT_EQ(TvScript::LoadProjectFile(), 0);
    // A saved copy becomes the project file; another writer changes it.
    const QString saved = m_dir.filePath(QStringLiteral("saved.tvdebug"));
    ASSERT_EQ(TvScript::SaveProjectFile(saved), 0);
    EXPECT_EQ(TvScript::LoadProjectFile(), 0);
    // Written past TvScript, as another program would do, so only a comparison with the file can
    // reveal the change.
    WriteFile(saved, m_changed);
    EXPECT_TRUE(TvScript::HasFileChanged());
    EXPECT_EQ(TvScript::LoadProjectFile(), 1);
    EXPECT_TRUE(TvScript::HasUserFunction(14));
    EXPECT_EQ(TvScript::GetText(), m_changed);
    // The reload has made the new text the known one, so the same file does not count as changed
    // twice.
    EXPECT_EQ(TvScript::LoadProjectFile(), 0);
}

TEST_F(TvScriptFileTest, ChangeSeenWhileRunningIsTakenAfterReturn)
{
    // Starts at a value that LoadProjectFile is not expected to return, so the 0 checked below
    // also proves that the hook ran.
    int reloaded = -1;
    TestNatives::ResetHook() = [&] {
        WriteFile(m_path, m_changed);
        // The script is running, so it cannot be replaced now: the result is 0, the change is kept
        // as pending and the run is aborted.
        reloaded = TvScript::LoadProjectFile();
        return 0;
    };
    EXPECT_EQ(TvScript::ExecuteUserFunction(TvScript::kOnProjectLoad), 0);
    EXPECT_EQ(reloaded, 0);
    // The abort stopped the running function before its next command.
    EXPECT_EQ(TestNatives::Calls().size(), 1u);
    EXPECT_TRUE(TvScript::HasPendingParse());
    EXPECT_FALSE(TvScript::HasUserFunction(14));
    // Called directly in place of waiting for a timer. Nothing is running any more, so the pending
    // text is parsed here.
    TvScript::OnPendingTimeout();
    EXPECT_FALSE(TvScript::HasPendingParse());
    EXPECT_FALSE(TvScript::HasError());
    EXPECT_TRUE(TvScript::HasUserFunction(14));
    EXPECT_EQ(TvScript::GetFilePath(), m_path);
}

TEST_F(TvScriptFileTest, ParseWhileRunningIsDeferredWithoutError)
{
    int parsed = 0;
    TestNatives::ResetHook() = [&] {
        // Returns -1 because a function is running, but the text is kept for later and no error is
        // set, so -1 alone does not mean that the text is bad.
        parsed = TvScript::Parse(QString::fromUtf8(m_changed));
        TvScript::OnPendingTimeout(); // still running: nothing happens
        return 0;
    };
    EXPECT_EQ(TvScript::ExecuteUserFunction(TvScript::kOnProjectLoad), 0);
    EXPECT_EQ(parsed, -1);
    EXPECT_FALSE(TvScript::HasError());
    EXPECT_TRUE(TvScript::HasPendingParse());
    EXPECT_EQ(TvScript::ExecuteUserFunction(TvScript::kOnProjectLoad), 0); // close requested
    TvScript::OnPendingTimeout();
    EXPECT_TRUE(TvScript::HasUserFunction(14));
    EXPECT_EQ(TvScript::GetText(), m_changed);
}

TEST_F(TvScriptFileTest, FailedSaveKeepsOldFileAndState)
{
    const QByteArray before = ReadFile(m_path);
    // A regular file stands where the target path needs a directory, so the save cannot succeed.
    const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
    WriteFile(blocker, "x");
    const QString target = blocker + QStringLiteral("/p.tvdebug");
    EXPECT_EQ(TvScript::SaveProjectFile(target), -1);
    ASSERT_FALSE(g_messages.isEmpty());
    // Only the start is compared; the reason after the colon is left open.
    EXPECT_TRUE(g_messages.last().startsWith(QStringLiteral("Could not save project file ") + target + ": "));
    EXPECT_EQ(ReadFile(m_path), before);
    EXPECT_EQ(TvScript::GetFilePath(), m_path);
    EXPECT_FALSE(TvScript::HasFileChanged());

    const QString copy = m_dir.filePath(QStringLiteral("copy.tvdebug"));
    // A later save to a good path writes the unchanged text, which shows that the failure did not
    // harm the loaded script. Only this successful save moves the project path.
    EXPECT_EQ(TvScript::SaveProjectFile(copy), 0);
    EXPECT_EQ(ReadFile(copy), before);
    EXPECT_EQ(TvScript::GetFilePath(), copy);
    EXPECT_FALSE(TvScript::HasFileChanged());
}

} // namespace
