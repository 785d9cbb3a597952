// Selections in any window become the arguments of the View, Watch and Trace commands, and the
// commands are enabled while they carry one; on the demo program.
#include "MainWindowSupport.h"

#include "elf/ElfWrap.h"
#include "gui/source/FunctionsWindow.h"
#include "gui/source/SourceWindow.h"

#include <functional>

namespace {

using namespace Action;

class MainWindowSelectionTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        ASSERT_EQ(ElfWrap::Open(QString(ZELVO_FIRMWARE_DIR) + "/demo_cm3.elf"), 0);
        // Connects the windows' selection signals to the handlers under test; the tests then emit
        // these signals directly instead of clicking in the windows.
        window->ConnectSelectionSignals();
    }
    void TearDown() override
    {
        ElfWrap::Close();
        MainWindowTest::TearDown();
    }
};

// The demo's source line as the argument text of a location.
QString DemoLine(U32 line)
{
    // Column 0 is a placeholder, as the table test compares such locations by file and line alone.
    return CSrcLoc(ElfWrap::GetFileIndexByName(QStringLiteral("demo.c")), line, 0).ToString();
}

TEST_F(MainWindowSelectionTest, SelectionsGiveTheCommandsTheirArguments)
{
    CWindow* source = window->GetSourceWindow();
    CWindow* globals = window->FindWindow(QStringLiteral("Global Data"));
    CWindow* functions = window->findChild<CFunctionsWindow*>();
    ASSERT_TRUE(globals && functions);
    const ELF_SYM_HANDLE leaf = ElfWrap::FindSymbolByName(QStringLiteral("Leaf"), true, false, false, true);
    ASSERT_NE(leaf, 0u);
    // Only the digits are turned to upper case and the prefix stays as it is, so 0x1ac becomes
    // "0x1AC". The text has to match the command's argument exactly.
    const QString leafAddress =
        QStringLiteral("0x") + QString::number(ElfWrap::GetSymAddress(leaf), 16).toUpper();
    const CSrcLoc mainLine(ElfWrap::GetFileIndexByName(QStringLiteral("demo.c")), 54, 0);
    const QString mainLineText = mainLine.ToString();

    using Args = QMap<int, QStringList>;
    const int commands[] = {CMD_ViewData,      CMD_ViewSource, CMD_ViewDisassembly,
                            CMD_ViewCalLGraph, CMD_Watch,      CMD_TraceAdd};
    const struct
    {
        const char* what;
        std::function<void()> select;
        // QMap::value returns an empty list for a missing key, so a command that is not named is
        // still compared, against no arguments.
        Args expected; // commands not named carry nothing
    } cases[] = {
        {"a global's address",
         [&] { emit globals->SymbolSelected(0x20000004); },
         {{CMD_ViewData, {"20000004"}},
          {CMD_Watch, {"g_counter"}},
          {CMD_TraceAdd, {"g_counter"}},
          {CMD_ViewSource, {DemoLine(15)}}}},
        {"an address without a symbol", [&] { emit globals->SymbolSelected(0x30000000); }, {}},
        {"a source line with code",
         [&] { emit source->SrcLocSelected(mainLine, 0); },
         {{CMD_ViewSource, {mainLineText}},
          {CMD_ViewDisassembly, {mainLineText}},
          {CMD_ViewCalLGraph, {"main"}}}},
        {"a function",
         [&] { emit functions->FuncSelected(leaf); },
         {{CMD_ViewSource, {DemoLine(38)}},
          {CMD_ViewDisassembly, {leafAddress}},
          {CMD_ViewCalLGraph, {"Leaf"}}}},
        {"an instruction of a source line",
         [&] { emit source->InstrSelected(ElfWrap::GetSymAddress(leaf)); },
         {{CMD_ViewData, {leafAddress}},
          {CMD_ViewSource, {leafAddress}},
          {CMD_ViewDisassembly, {leafAddress}},
          {CMD_ViewCalLGraph, {"Leaf"}}}},
        {"a negative instruction address", [&] { emit source->InstrSelected(-1); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, arguments from the previous row could pass for the result of the current
        // selection.
        for (int id : commands)
            ClearArgs(id);
        c.select();
        for (int id : commands) {
            SCOPED_TRACE(GetCommandName(id).toStdString());
            const QStringList expected = c.expected.value(id);
            const CSrcLoc location = CSrcLoc::FromString(expected.value(0));
            // The colon tells a location from an address: an address such as "0x1AC" is compared
            // exactly in the other branch, a location by file and line.
            if (id == CMD_ViewSource && !location.IsNull() && expected.value(0).contains(':')) {
                // A declaration or body line: the column is the compiler's.
                const CSrcLoc given = CSrcLoc::FromString(GetArgs(id).value(0));
                EXPECT_EQ(given.file, location.file);
                EXPECT_EQ(given.line, location.line);
            } else {
                EXPECT_EQ(GetArgs(id), expected);
            }
            // For the other four commands, being enabled has to agree with having arguments; for
            // these two only the arguments are compared.
            if (id != CMD_TraceAdd && id != CMD_ViewDisassembly) {
                EXPECT_EQ(IsEnabled(id), c.expected.contains(id));
            }
        }
    }
}

TEST_F(MainWindowSelectionTest, LocationSelectedWithAFlagKeepsTheDisassemblyArgument)
{
    const CSrcLoc line(ElfWrap::GetFileIndexByName(QStringLiteral("demo.c")), 54, 0);
    // A marker that no selection in this test would produce, so finding it afterwards proves that
    // the argument was left untouched.
    SetArgs(CMD_ViewDisassembly, QStringLiteral("0x100"));
    emit window->GetSourceWindow()->SrcLocSelected(line, 1);
    // The second signal argument makes the difference: with 0, as in the table test, the same line
    // would replace the disassembly argument.
    EXPECT_EQ(GetArgs(CMD_ViewDisassembly), QStringList{"0x100"});
    EXPECT_EQ(GetArgs(CMD_ViewSource), QStringList{line.ToString()});
    // A line without code names no disassembly and no function beyond the next code line's.
    emit window->GetSourceWindow()->SrcLocSelected(CSrcLoc(0xFFFFFFFF, 3, 0), 0);
    // The file index 0xFFFFFFFF names no file. Sent with flag 0, this selection also clears the
    // "0x100" that survived the first signal.
    EXPECT_TRUE(GetArgs(CMD_ViewSource).isEmpty());
    EXPECT_TRUE(GetArgs(CMD_ViewDisassembly).isEmpty());
}

} // namespace
