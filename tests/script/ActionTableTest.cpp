/*
 * Checks the command table as plain data, without a window or a linked QAction. Several tests walk
 * the numbers from 0 to CMD_END - 1 through GetRecord and compare tallies with fixed totals, so
 * adding, removing or retyping a command means updating those totals. Others pin single numbers,
 * texts and prototypes that scripts or users see. The last ones cover handler registration, which
 * changes the table while the tests run, and the breakpoint state that belongs to a command.
 */
#include "script/Action.h"

#include <gtest/gtest.h>

#include <QKeySequence>
#include <QMap>
#include <QSet>

namespace {

using namespace Action;

// The prototype supplies the command name, so a record without one cannot be called from a script
// line.
bool IsGuiOnly(const ACTION_INFO& record)
{
    return record.prototype.isEmpty();
}

TEST(ActionTable, NumbersAndEndRecord)
{
    // Stops at the first mismatch, because every other lookup relies on a record's number being
    // its position in the table.
    for (int id = 0; id < CMD_END; ++id)
        ASSERT_EQ(GetRecord(id).id, id);
    // The end number itself, a negative one and one far past the table all give the same empty end
    // record, so callers can look up any number without a range check.
    for (int id : {294, -1, 1000}) {
        const ACTION_INFO end = GetRecord(id);
        EXPECT_EQ(end.id, 294);
        EXPECT_TRUE(end.prototype.isEmpty() && end.objectName.isEmpty() && end.menuText.isEmpty() &&
                    end.description.isEmpty() && end.shortcut.isEmpty() && end.argNames.isEmpty());
        EXPECT_EQ(end.handler, nullptr);
        EXPECT_EQ(end.action, nullptr);
        EXPECT_EQ(end.echo, 0);
    }
    // The command-number names follow the object names.
    EXPECT_EQ(GetRecord(CMD_FileOpen).objectName, "actionFileOpen");
    // Numbers pinned along the table: a record inserted or removed in front of one of them shifts
    // it and fails here.
    EXPECT_EQ(GetRecord(CMD_TargetSetReg).id, 141);
    EXPECT_EQ(GetRecord(CMD_ConsoleHelp).id, 258);
    EXPECT_EQ(GetRecord(CMD_WinSetDisplayFormatHex).id, 293);
}

TEST(ActionTable, NamesTextsAndKinds)
{
    // Names go in as lower case, so two that differ only in case collapse into one entry and show
    // up as a wrong set size or a repeated name.
    QSet<QString> objectNames, commandNames;
    int scriptCallable = 0, withParams = 0, echoGuiOnly = 0, echoAfter = 0;
    QMap<QString, int> paramTypes;
    for (int id = 0; id < CMD_END; ++id) {
        const ACTION_INFO r = GetRecord(id);
        SCOPED_TRACE(r.objectName.toStdString());
        EXPECT_TRUE(r.objectName.startsWith("action"));
        objectNames.insert(r.objectName.toLower());
        EXPECT_FALSE(r.menuText.isEmpty());
        EXPECT_FALSE(r.description.isEmpty());
        if (r.echoAfterPerform) ++echoAfter;
        if (IsGuiOnly(r)) {
            if (r.echo) {
                ++echoGuiOnly;
                // The ranges hold 19 and 4 numbers. Together with the total of 19 + 4 checked
                // below, this means every record in them echoes and no other GUI-only record does.
                EXPECT_TRUE((id >= 52 && id <= 70) || (id >= 81 && id <= 84));
            }
            // Among GUI-only records, exactly the three from 154 to 156 carry argument words.
            EXPECT_EQ(!r.argNames.isEmpty(), id >= 154 && id <= 156);
            continue;
        }
        ++scriptCallable;
        EXPECT_TRUE(r.prototype.startsWith("__api__ int ") && r.prototype.endsWith(");"));
        // Watch and TraceAdd are the only script commands that are not echoed.
        EXPECT_EQ(r.echo, id == CMD_Watch || id == CMD_TraceAdd ? 0 : 1);
        bool ok = false;
        const QString name = ParseName(r.prototype, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(name.count('.'), 1) << name.toStdString();
        // Must come before the insert below, or each name would find itself.
        EXPECT_FALSE(commandNames.contains(name.toLower())) << name.toStdString();
        commandNames.insert(name.toLower());
        const QStringList params = ParseParams(r.prototype);
        if (!params.isEmpty()) ++withParams;
        // Argument words for every command with parameters, but the three edit commands.
        const bool isEdit = id == CMD_BreakEdit || id == CMD_BreakEditOnData || id == CMD_BreakEditOnSymbol;
        EXPECT_EQ(!r.argNames.isEmpty(), !params.isEmpty() && !isEdit);
        for (const QString& param : params) {
            // Declaration: type words, then the parameter name.
            const qsizetype blank = param.lastIndexOf(' ');
            // Position 0 or -1 would mean a parameter with no type in front of its name. For
            // "const char* sFileName" the last blank follows the star, so the type counted is
            // "const char*".
            ASSERT_GT(blank, 0) << param.toStdString();
            paramTypes[param.left(blank).trimmed()]++;
        }
    }
    // Equals the number of records, so no two object names are the same when case is ignored.
    EXPECT_EQ(objectNames.size(), 294);
    EXPECT_EQ(scriptCallable, 135);
    EXPECT_EQ(CMD_END - scriptCallable, 159);
    EXPECT_EQ(withParams, 97);
    EXPECT_EQ(echoGuiOnly, 19 + 4);
    EXPECT_EQ(echoAfter, 1);
    EXPECT_EQ(GetRecord(CMD_FileClose).echoAfterPerform, 1);
    // The counts add up to 177 parameters, spread over the 97 commands that have some. A parameter
    // whose type changes moves from one entry to another and fails here even though the sum stays
    // the same.
    const QMap<QString, int> expectedTypes = {
        {"const char*", 68}, {"unsigned int", 52}, {"int", 29}, {"unsigned char", 22}, {"unsigned char*", 6}};
    EXPECT_EQ(paramTypes, expectedTypes);
}

TEST(ActionTable, Shortcuts)
{
    int withKey = 0;
    for (int id = 0; id < CMD_END; ++id) {
        const ACTION_INFO r = GetRecord(id);
        if (!r.shortcut.isEmpty()) {
            ++withKey;
            EXPECT_FALSE(QKeySequence::fromString(r.shortcut, QKeySequence::PortableText).isEmpty())
                << r.objectName.toStdString();
        }
        // Both sides are truth values: the second key must be empty for every record except
        // CMD_DebugHalt.
        EXPECT_EQ(r.shortcut2.isEmpty(), id != CMD_DebugHalt);
    }
    EXPECT_EQ(withKey, 150);
    EXPECT_EQ(GetRecord(CMD_DebugHalt).shortcut2, "F6");
    // A single blank is a real key, not a missing one, so it is counted in the total above. The
    // next check shows that Qt reads it as the space bar, which CMD_SrcFilesOpen spells "Space".
    EXPECT_EQ(GetRecord(CMD_DataGraphShowGraph).shortcut, " ");
    EXPECT_EQ(QKeySequence::fromString(" ", QKeySequence::PortableText), QKeySequence(Qt::Key_Space));
    // Keys shared by commands of different windows stay as they are.
    EXPECT_EQ(GetRecord(CMD_DebugStart).shortcut, GetRecord(CMD_DebugContinue).shortcut);
}

// Texts the user reads: argument words in the command help, tips of linked actions.
TEST(ActionTable, ArgumentWordsAndTips)
{
    const struct
    {
        int id;
        // A pointer to member lets one table of cases check different text fields of the record.
        QString ACTION_INFO::*field;
        const char* text;
    } cases[] = {
        {CMD_DebugSetNextStmnt, &ACTION_INFO::argNames, "SrcLoc/Func"},
        {CMD_DebugRunTo, &ACTION_INFO::argNames, "SrcLoc/Addr"},
        {CMD_BreakSetOnSrc, &ACTION_INFO::argNames, "Func/SrcLoc"},
        {CMD_BreakSetOnSrcEx, &ACTION_INFO::argNames, "Func/SrcLoc, Type"},
        {CMD_ExecDownload, &ACTION_INFO::description, "Downloads a program to the target device"},
        {CMD_ExecConnect, &ACTION_INFO::description, "Executes Tarvo's firmware connection routine"},
        {CMD_ExecReset, &ACTION_INFO::description, "Executes Tarvo's firmware reset routine"},
        {CMD_DebugExec, &ACTION_INFO::description, "Executes a Tarvo command"},
        {CMD_SrcFilesOpen, &ACTION_INFO::menuText, "Open source document"},
        {CMD_SrcFilesOpen, &ACTION_INFO::description, "Opens a source document"},
        {CMD_SrcFilesOpen, &ACTION_INFO::shortcut, "Space"},
        {CMD_WpOpenDialog, &ACTION_INFO::menuText, "Show data breakpoint dialog"},
        {CMD_WpOpenDialog, &ACTION_INFO::description, "Shows the data breakpoint dialog"},
        {CMD_SymRemove, &ACTION_INFO::menuText, "Remove symbol"},
        {CMD_SymRemove, &ACTION_INFO::description, "Removes a symbol from a window"},
        {CMD_SymAutoMode, &ACTION_INFO::menuText, "Set mode"},
        {CMD_SymAutoMode, &ACTION_INFO::description, "Local data window mode"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetRecord(c.id).*c.field, QLatin1String(c.text))
            << GetRecord(c.id).objectName.toStdString();
    // These four are the commands whose texts are checked above; pinning their numbers ties those
    // texts to fixed places in the table.
    EXPECT_EQ(CMD_SrcFilesOpen, 278);
    EXPECT_EQ(CMD_WpOpenDialog, 270);
    EXPECT_EQ(CMD_SymRemove, 273);
    EXPECT_EQ(CMD_SymAutoMode, 274);
}

TEST(ActionTable, IrregularPrototypesParseLikeRegularOnes)
{
    for (int id : {CMD_DebugConnect, CMD_DebugDisconnect, CMD_ExecConnect, CMD_ExecReset, CMD_ElfGetBaseAddr,
                   CMD_ElfGetEntryPointPC, CMD_ElfGetEntryFuncPC, CMD_ElfGetEndianess}) {
        // Confirms that these prototypes have no blank before the parenthesis, since the zero
        // count below would otherwise not test the irregular form.
        EXPECT_FALSE(GetPrototype(id).contains(" (")) << id;
        EXPECT_EQ(GetParamCount(id), 0) << id;
    }
    EXPECT_EQ(GetCommandName(CMD_DebugConnect), "Debug.Connect");
    EXPECT_EQ(ParseParams(GetPrototype(CMD_ElfGetExprValue)), QStringList{"const char* sExpression"});
    // The doubled blank after the comma must not leak into the result. Comparing with the
    // regularly spaced Set command shows that both lists come out the same, without an extra or
    // padded entry.
    EXPECT_TRUE(GetPrototype(CMD_BreakEditOnData).contains(",  unsigned char AccessType"));
    EXPECT_EQ(ParseParams(GetPrototype(CMD_BreakEditOnData)), ParseParams(GetPrototype(CMD_BreakSetOnData)));
    EXPECT_TRUE(GetPrototype(CMD_BreakEditOnSymbol).contains("sSymbolName,  unsigned"));
    EXPECT_EQ(ParseParams(GetPrototype(CMD_BreakEditOnSymbol)),
              ParseParams(GetPrototype(CMD_BreakSetOnSymbol)));
    EXPECT_EQ(GetPrototype(CMD_FileLoad),
              "__api__ int File.Load (const char* sFileName, unsigned int Addr);");
}

// Only its address is used here, to tell a bound handler slot from an empty one.
int StubA(const U64*, int)
{
    return 1;
}

TEST(ActionTable, HandlerSlotsBindLate)
{
    // The stub stays bound after this test. The neighbouring Disable command is checked to show
    // that only the addressed slot changes.
    EXPECT_EQ(RegisterHandler(CMD_BreakEnableOnSymbol, &StubA), 0);
    EXPECT_EQ(GetRecord(CMD_BreakEnableOnSymbol).handler, &StubA);
    EXPECT_EQ(GetRecord(CMD_BreakDisableOnSymbol).handler, nullptr);
    // GUI-only records, numbers outside the table and null functions are refused.
    EXPECT_EQ(RegisterHandler(CMD_ConsoleHelp, &StubA), -1);
    EXPECT_EQ(GetRecord(CMD_ConsoleHelp).handler, nullptr);
    EXPECT_EQ(RegisterHandler(CMD_END, &StubA), -1);
    EXPECT_EQ(RegisterHandler(-1, &StubA), -1);
    EXPECT_EQ(RegisterHandler(CMD_FileOpen, nullptr), -1);
}

// Set and Enable commands mean on, Disable means disabled and Clear means off. The two Ex forms
// give the unknown state although they are Set commands, as do commands that have nothing to do
// with breakpoints and numbers outside the table.
TEST(ActionTable, BreakActionToBPState)
{
    const std::pair<int, BP_STATES> cases[] = {
        {CMD_BreakSetOnSrc, BP_STATE_ON},      {CMD_BreakEnableOnSymbol, BP_STATE_ON},
        {CMD_BreakEnable, BP_STATE_ON},        {CMD_BreakDisableOnData, BP_STATE_DISABLED},
        {CMD_BreakDisable, BP_STATE_DISABLED}, {CMD_BreakClearOnSymbol, BP_STATE_OFF},
        {CMD_BreakClear, BP_STATE_OFF},        {CMD_BreakSetOnSrcEx, BP_STATE_UNKNOWN},
        {CMD_BreakSetEx, BP_STATE_UNKNOWN},    {CMD_FileOpen, BP_STATE_UNKNOWN},
        {CMD_END, BP_STATE_UNKNOWN},           {-3, BP_STATE_UNKNOWN},
    };
    for (const auto& [id, state] : cases)
        EXPECT_EQ(BreakActionToBPState(id), state) << id;
}

} // namespace
