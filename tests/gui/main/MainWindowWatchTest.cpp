// The main window and the Watched Data window across program files: each file gets back the
// list it had when another file was opened, within one run.
#include "MainWindowSupport.h"

#include "gui/data/WatchWindow.h"
#include "script/ScriptApi.h"
#include "script/TvScript.h"

namespace {

class MainWindowWatchTest : public MainWindowCommandsTest
{
protected:
    void TearDown() override
    {
        CProject::Instance()->SetProgramFileTime(QString());
        MainWindowCommandsTest::TearDown();
    }
    void Open(const char* file)
    {
        ASSERT_EQ(RunCommand(Action::CMD_FileOpen, {QStringLiteral(ZELVO_FIRMWARE_DIR "/") + file}),
                  QString());
        ASSERT_EQ(ElfWrap::GetElfFilePath(), QStringLiteral(ZELVO_FIRMWARE_DIR "/") + file);
    }
    QString Watch(const QString& text) { return RunCommand(Action::CMD_WindowAdd, {"Watched Data", text}); }
};

TEST_F(MainWindowWatchTest, EachProgramFileGetsItsWatchListBack)
{
    auto* watch = window->findChild<CWatchWindow*>();
    ASSERT_NE(watch, nullptr);
    ASSERT_NO_FATAL_FAILURE(Open("demo_cm3.elf"));
    EXPECT_EQ(Watch("g_counter"), "");
    EXPECT_EQ(Watch("g_ticks"), "");
    ASSERT_NO_FATAL_FAILURE(Open("cm4_o0_dw4.elf"));
    EXPECT_TRUE(watch->GetSymbolNames().isEmpty());
    EXPECT_EQ(Watch("g_sink"), "");
    ASSERT_NO_FATAL_FAILURE(Open("demo_cm3.elf"));
    EXPECT_EQ(watch->GetSymbolNames(), (QStringList{"g_counter", "g_ticks"}));
    ASSERT_NO_FATAL_FAILURE(Open("cm4_o0_dw4.elf"));
    EXPECT_EQ(watch->GetSymbolNames(), QStringList{"g_sink"});
}

// Typed in the console, Watch.Add carries its argument: it runs before any connection and while
// halted, as Window.Add does, and leaves the menu's Watch off again without a selection.
TEST_F(MainWindowWatchTest, WatchAddTypedInTheConsoleRuns)
{
    auto* watch = window->findChild<CWatchWindow*>();
    ASSERT_NE(watch, nullptr);
    ASSERT_NO_FATAL_FAILURE(Open("demo_cm3.elf"));
    CConsoleWindow* console = window->GetConsoleWindow();
    window->UpdateActions();
    ASSERT_FALSE(Action::IsEnabled(Action::CMD_Watch));
    TakeConsoleLines(console);
    EXPECT_EQ(console->ExecuteCommand(QStringLiteral("Watch.Add (\"g_counter\");")), 1);
    EXPECT_EQ(watch->GetSymbolNames(), QStringList{"g_counter"});
    EXPECT_FALSE(Action::IsEnabled(Action::CMD_Watch));

    ConnectHalted();
    EXPECT_EQ(console->ExecuteCommand(QStringLiteral("Watch.Add g_ticks")), 1);
    EXPECT_EQ(watch->GetSymbolNames(), (QStringList{"g_counter", "g_ticks"}));
    for (const auto& line : TakeConsoleLines(console))
        EXPECT_FALSE(line.first.contains(QStringLiteral("disabled"))) << line.first.toStdString();
}

// Run from a project script function, Watch.Add carries its argument as a typed one does: it runs
// before any connection, and leaves the menu's Watch off again without a selection.
TEST_F(MainWindowWatchTest, WatchAddRunFromTheProjectScriptRuns)
{
    auto* watch = window->findChild<CWatchWindow*>();
    ASSERT_NE(watch, nullptr);
    ASSERT_NO_FATAL_FAILURE(Open("demo_cm3.elf"));
    ScriptApi::RegisterHandlers();
    window->UpdateActions();
    ASSERT_FALSE(Action::IsEnabled(Action::CMD_Watch));
    ASSERT_EQ(TvScript::Parse("void OnProjectLoad (void) {}\n"
                              "void AfterTargetHalt (void) { Watch.Add (\"g_counter\"); }\n"),
              0);
    EXPECT_GE(window->ExecScriptFunction(TvScript::kAfterTargetHalt), 0);
    EXPECT_EQ(watch->GetSymbolNames(), QStringList{"g_counter"});
    EXPECT_FALSE(Action::IsEnabled(Action::CMD_Watch));
    for (const auto& line : TakeConsoleLines(window->GetConsoleWindow()))
        EXPECT_FALSE(line.first.contains(QStringLiteral("disabled"))) << line.first.toStdString();
    TvScript::Close();
}

} // namespace
