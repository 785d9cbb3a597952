/*
 * Checks the text side of the commands: splitting a typed line or a prototype into name and
 * arguments, choosing the command, and writing a command back as text. The ActionCommandText tests
 * work on plain strings and numbers, while the ActionCommandLine tests first build a window that
 * links QActions. Arguments travel through those QActions: ParseCommandLine and SetArgList store
 * them there, and GetArgs and GetCommandText read them back. Source locations also need the
 * fixture's two file queries, which turn file numbers into names and back.
 */
#include "ActionTestWindow.h"

#include "app/SrcLoc.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace Action;

// A return type in front of the name and anything from the first blank or parenthesis after it are
// dropped. The rows that must fail have no dotted name in front of their arguments.
TEST(ActionCommandText, ParseName)
{
    struct Case
    {
        const char* text;
        const char* name; // nullptr: the parse fails
    };
    const Case cases[] = {
        {"Debug.Connect(void)", "Debug.Connect"},
        {"__api__ int Debug.Connect(void);", "Debug.Connect"},
        {"__api__ int File.Load (const char* sFileName, unsigned int Addr);", "File.Load"},
        {"Target.WriteU32 0x400 5", "Target.WriteU32"},
        {"   Debug.Halt", "Debug.Halt"},
        {"trace.add  (x)", "trace.add"},
        {"X(1)", nullptr},
        {"int X (1)", nullptr},
        {"(a)", nullptr},
        {"   (a)", nullptr},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected result, so a parser that left the flag untouched
        // would fail on good and bad rows alike.
        bool ok = !c.name;
        EXPECT_EQ(ParseName(c.text, &ok), c.name ? c.name : "") << c.text;
        EXPECT_EQ(ok, c.name != nullptr) << c.text;
    }
}

// Inside parentheses commas separate the arguments; without parentheses blanks do. Two separators
// in a row give an empty argument, so both "(a,,b)" and "a  b" yield three entries. Quotes protect
// commas and blanks and are removed, and the inner parentheses of $(ProjectDir) do not end the
// list. An unclosed or reversed pair yields no arguments.
TEST(ActionCommandText, ParseParams)
{
    struct Case
    {
        const char* text;
        QStringList params;
    };
    const Case cases[] = {
        {"Debug.Halt (void)", {}},
        {"Debug.Halt ( VoID )", {}},
        {"Debug.Halt()", {}},
        {"Debug.Halt( )", {}},
        {"Debug.Halt", {}},
        {"Debug.Halt (x", {}},
        {"Debug.Halt )x(", {}},
        {"F (a,,b)", {"a", "", "b"}},
        {"Target.WriteU32 (0x400, 5)", {"0x400", "5"}},
        {"Target.WriteU32 0x400 5", {"0x400", "5"}},
        {"  Target.WriteU32 0x400 5  ", {"0x400", "5"}},
        {"Util.Log a  b", {"a", "", "b"}},
        {"Util.Log (\"a, b\")", {"a, b"}},
        {"File.Open \"C:/my dir/x.elf\"", {"C:/my dir/x.elf"}},
        {"File.Open ($(ProjectDir)/x.elf)", {"$(ProjectDir)/x.elf"}},
        {"File.Load (\"$(ProjectDir)/a b.hex\", 0x8000000)", {"$(ProjectDir)/a b.hex", "0x8000000"}},
        {"__api__ int Edit.Color (int ColorID, const char* sColor);", {"int ColorID", "const char* sColor"}},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(ParseParams(c.text, &ok), c.params) << c.text;
        // Malformed lists count as success too: "Debug.Halt (x" gives an empty list with the flag
        // set.
        EXPECT_TRUE(ok);
    }
}

// An alias may lack the dot that ordinary names have, as "Trace" does. Commands without an alias
// and the end number give empty text, for the name and the prototype alike.
TEST(ActionCommandText, LegacyAliasesBothWays)
{
    const std::pair<int, const char*> cases[] = {
        {CMD_TraceAdd, "Trace"},
        {CMD_Watch, "Watch"},
        {CMD_WinSetDisplayFormat, "Window.SetNumberBase"},
        {CMD_BreakEdit, "Edit.Break"},
        {CMD_ProjAddSvdFile, "Project.SetPeripheralFile"},
        {CMD_ProjAddRootPath, "Project.SetRootPath"},
        {CMD_DebugSetNextStmnt, "Debug.SetNextStmnt"},
        {CMD_FileOpen, ""},
        {CMD_ConsoleHelp, ""},
        {CMD_END, ""},
    };
    for (const auto& [id, alias] : cases)
        EXPECT_EQ(GetLegacyAlias(id), alias) << id;
    EXPECT_EQ(GetLegacyPrototype(CMD_TraceAdd), "__api__ int Trace (const char* Expression);");
    EXPECT_TRUE(
        GetLegacyPrototype(CMD_BreakEdit).startsWith("__api__ int Edit.Break (unsigned char* sLocation,"));
    EXPECT_EQ(GetLegacyPrototype(CMD_FileOpen), "");
}

class ActionCommandLine : public ::testing::Test
{
protected:
    // Only file 7 has a path. Any other number gives an empty one, which the "3:10" row of the
    // formatting test depends on.
    static QString FilePath(U32 file) { return file == 7 ? QStringLiteral("/work/src/main.c") : QString(); }
    static U32 FileIndex(const QString& name) { return name == "main.c" ? 7 : 0xFFFFFFFF; }

    void SetUp() override
    {
        // The queries are set on the class, not on an object, so they would outlive the test if
        // TearDown did not reset them.
        CSrcLoc::SetFileQueries(&FilePath, &FileIndex);
        // Tests depend on what is in this list and what is not. The Elf commands must stay out, as
        // they serve as the unlinked examples. HelpTable expects 13 rows: these 16 names less
        // Watch, TraceAdd and WindowShowConsole.
        window = std::make_unique<CActionTestWindow>(QStringList{
            "actionWatch", "actionTraceAdd", "actionBreakEdit", "actionFileClose", "actionUtilLog",
            "actionTargetWriteU32", "actionEditSysVar", "actionDebugSetResetMode", "actionDebugHalt",
            "actionFileOpen", "actionBreakSetOnSrc", "actionEditRefreshRate", "actionFileLoad",
            "actionUtilSleep", "actionWindowShowConsole", "actionBreakSetOnSymbol"});
    }
    void TearDown() override { CSrcLoc::SetFileQueries(nullptr, nullptr); }

    std::unique_ptr<CActionTestWindow> window;
};

TEST_F(ActionCommandLine, ParamTypes)
{
    EXPECT_EQ(GetParamCount(CMD_FileLoad), 2);
    EXPECT_EQ(GetParamCount(CMD_DebugHalt), 0);
    // A GUI-only command has no prototype, so it counts as having no parameters.
    EXPECT_EQ(GetParamCount(CMD_ConsoleHelp), 0);
    EXPECT_TRUE(IsTextParam(CMD_FileLoad, 0));
    EXPECT_FALSE(IsTextParam(CMD_FileLoad, 1));
    // An index past the last parameter is not text for a linked command, whereas the unlinked
    // command and the end number below answer true.
    EXPECT_FALSE(IsTextParam(CMD_FileLoad, 5));
    EXPECT_TRUE(IsTextParam(CMD_BreakSetOnSymbol, 0)); // unsigned char*
    EXPECT_TRUE(IsTextParam(CMD_ElfGetEndianess, 1));  // unlinked
    EXPECT_TRUE(IsTextParam(CMD_END, 0));
}

TEST_F(ActionCommandLine, ChoosesCommandByNameAliasAndCount)
{
    struct Case
    {
        const char* line;
        int id;
        // A line without arguments must leave an invalid QVariant here, not an empty list;
        // File.Close shows this with and without parentheses.
        QVariant data; // what the QAction holds afterwards
    };
    const Case cases[] = {
        {"Watch x", CMD_Watch, QStringList{"x"}},
        {"Edit.Break (\"main.c:3\", \"i > 2\")", CMD_BreakEdit, QStringList{"main.c:3", "i > 2"}},
        {"trace.add (counter)", CMD_TraceAdd, QStringList{"counter"}},
        {"TRACE counter", CMD_TraceAdd, QStringList{"counter"}},
        {"Util.Log (\"a, b\")", CMD_UtilLog, QStringList{"a, b"}},
        {"Target.WriteU32 1 2 3", CMD_TargetWriteU32, QStringList{"1", "2", "3"}},
        {"File.Close", CMD_FileClose, QVariant()},
        {"File.Close ()", CMD_FileClose, QVariant()},
    };
    for (const Case& c : cases) {
        // Stores an old argument first, so the data check below also proves that parsing replaces
        // or clears what an earlier call left.
        SetArgList(c.id, {"stale"});
        bool ok = false;
        const ACTION_INFO record = ParseCommandLine(c.line, &ok);
        EXPECT_TRUE(ok) << c.line;
        EXPECT_EQ(record.id, c.id) << c.line;
        EXPECT_EQ(record.action, GetQAction(c.id));
        EXPECT_EQ(GetQAction(c.id)->data(), c.data) << c.line;
    }
    // Each of these must give the end record and reset the flag. Window.ShowConsole is linked but
    // GUI-only, so it has no command name that a line could match.
    for (const char* line : {"Nope.Cmd 1", "(x)", "X(1)", "Open", "Window.ShowConsole"}) {
        bool ok = true;
        EXPECT_EQ(ParseCommandLine(line, &ok).id, CMD_END) << line;
        EXPECT_FALSE(ok) << line;
    }
    // The typed count is checked by the slot.
    window->bodies[CMD_TargetWriteU32] = [](int id) { CheckParamCount(id, -1); };
    bool ok = false;
    const ACTION_INFO record = ParseCommandLine("Target.WriteU32 1 2 3", &ok);
    // Three arguments meet two parameters. With -1 the slot's check wants the exact count, so it
    // stores an error, and the console line shows empty parentheses instead of the three values.
    Trigger(record.id);
    EXPECT_EQ(window->console.last(), "Target.WriteU32(): wrong parameter count");
}

// Goes round in a circle: store arguments, format them, parse the text, and compare the command
// and its arguments. Formatting follows the parameter type: text is quoted, numbers are not. Known
// words become script values, so "yes" turns into 1 and "12 kHz" into 12000, while "4 MHz" becomes
// a named constant. Unknown words such as "fast" and numbers such as "010" pass unchanged.
// "7:42:3" loses its last field and gets the file's name. Two arguments for the single parameter
// of Util.Sleep are left out altogether.
TEST_F(ActionCommandLine, FormatCommandTextParsesBack)
{
    struct Case
    {
        int id;
        QStringList args;
        const char* text;
        QStringList shown; // arguments the line carries
    };
    const Case cases[] = {
        {CMD_TargetWriteU32, {"0x400", "5"}, "Target.WriteU32 (0x400, 5);", {"0x400", "5"}},
        {CMD_EditSysVar, {"5", "yes"}, "Edit.SysVar (5, 1);", {"5", "1"}},
        {CMD_DebugSetResetMode, {"Reset & Halt"}, "Debug.SetResetMode (RM_RESET_HALT);", {"RM_RESET_HALT"}},
        {CMD_DebugHalt, {}, "Debug.Halt();", {}},
        {CMD_FileOpen, {"C:/my dir/app.elf"}, "File.Open (\"C:/my dir/app.elf\");", {"C:/my dir/app.elf"}},
        {CMD_FileOpen, {"\"C:/q.elf\""}, "File.Open (\"C:/q.elf\");", {"C:/q.elf"}},
        {CMD_BreakSetOnSrc, {"7:42:3"}, "Break.SetOnSrc (\"main.c:42\");", {"main.c:42"}},
        {CMD_BreakSetOnSrc, {"main.c:42"}, "Break.SetOnSrc (\"main.c:42\");", {"main.c:42"}},
        // A location whose file has no name keeps its text.
        {CMD_BreakSetOnSrc, {"3:10"}, "Break.SetOnSrc (\"3:10\");", {"3:10"}},
        {CMD_EditRefreshRate, {"sym", "12 kHz"}, "Edit.RefreshRate (\"sym\", 12000);", {"sym", "12000"}},
        {CMD_EditRefreshRate,
         {"sym", "4 MHz"},
         "Edit.RefreshRate (\"sym\", FREQ_4_MHZ);",
         {"sym", "FREQ_4_MHZ"}},
        {CMD_EditRefreshRate, {"sym", "fast"}, "Edit.RefreshRate (\"sym\", fast);", {"sym", "fast"}},
        {CMD_FileLoad,
         {"$(ProjectDir)/a.hex", "010"},
         "File.Load (\"$(ProjectDir)/a.hex\", 010);",
         {"$(ProjectDir)/a.hex", "010"}},
        {CMD_UtilSleep, {"1", "2"}, "Util.Sleep();", {}},
    };
    for (const Case& c : cases) {
        SetArgList(c.id, c.args);
        const QString text = GetCommandText(c.id);
        EXPECT_EQ(text, c.text);
        bool ok = false;
        EXPECT_EQ(ParseCommandLine(text, &ok).id, c.id) << c.text;
        // Parsing has replaced the list stored at the top of the loop, so this reads what the text
        // carried, not the original arguments.
        EXPECT_EQ(GetArgs(c.id), c.shown) << c.text;
    }
    EXPECT_EQ(GetCommandText(CMD_ElfGetBaseAddr), "Elf.GetBaseAddr();"); // unlinked: no arguments
    EXPECT_EQ(GetCommandText(CMD_WindowShowConsole), "");                // GUI-only: no text
    EXPECT_EQ(GetCommandText(CMD_END), "");
}

TEST_F(ActionCommandLine, HelpTable)
{
    const QStringList lines = PrintCommandTable();
    const QString rule(150, '-');
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], rule);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "Command                      Arguments              Hotkey          Description");
    EXPECT_EQ(lines[3], rule);
    const QStringList rows = lines.mid(4);
    // Sorts a copy, so the comparison proves that the table itself comes out in case-sensitive
    // order.
    QStringList sorted = rows;
    sorted.sort(Qt::CaseSensitive);
    EXPECT_EQ(rows, sorted);
    // Util.Sleep has no hotkey, so blanks must fill that column to keep the description in its
    // place.
    EXPECT_TRUE(rows.contains("Util.Sleep                   Milliseconds                           "
                              "Pauses the current thread for a given amount of time"));
    EXPECT_TRUE(rows.contains(
        "File.Open                    File                   Ctrl+O          Opens a document"));
    // A field that reaches the next column is followed directly by the next one.
    EXPECT_TRUE(rows.contains("Break.SetOnSymbol            Symbol, AccessType, AccessSize, MatchValue, "
                              "ValueMaskSets a data breakpoint on a symbol"));
    // Linked echoed commands with a name only: no Watch.Add, Trace.Add, GUI-only or unlinked ones.
    EXPECT_EQ(rows.size(), 13);
    // The row count alone would still match if a wrong command took the place of a right one, so
    // the excluded names are checked as well.
    for (const QString& row : rows)
        EXPECT_FALSE(row.startsWith("Watch.Add") || row.startsWith("Trace.Add") || row.startsWith("Elf."));
}

} // namespace
