#include "ActionTestWindow.h"

#include "app/ConsoleLines.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QKeySequence>

#include <memory>

namespace {

using namespace Action;

QStringList TakeConsoleLines()
{
    QStringList texts;
    for (const CConsoleLines::Line& line : CConsoleLines::Take())
        texts.append(line.text);
    return texts;
}

QStringList g_warnings;

void CollectWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg) g_warnings.append(text);
}

class ActionRegistry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TakeConsoleLines();
        window = std::make_unique<CActionTestWindow>(
            QStringList{"actionFILEOPEN", "actionUtilSleep", "actionTargetWriteU32", "actionTargetReadU32",
                        "actionEditRefreshRate", "actionDebugHalt", "actionFileClose", "actionUtilLog"});
    }

    std::unique_ptr<CActionTestWindow> window;
};

TEST_F(ActionRegistry, LinkingSetsKeysTipsAndFlag)
{
    QAction* open = window->Find("actionFILEOPEN");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(GetQAction(CMD_FileOpen), open); // object names match ignoring case
    EXPECT_EQ(GetIdByQAction(open), CMD_FileOpen);
    EXPECT_EQ(open->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(open->toolTip(), "Open document (Ctrl+O)");
    EXPECT_EQ(open->statusTip(), "Opens a document");
    EXPECT_EQ(GetShortcut(CMD_FileOpen), "Ctrl+O");
    EXPECT_TRUE(IsEnabled(CMD_FileOpen));

    QAction* sleep = window->Find("actionUtilSleep");
    EXPECT_EQ(sleep->toolTip(), "Sleep");
    EXPECT_TRUE(sleep->shortcut().isEmpty());
    EXPECT_EQ(GetShortcut(CMD_ElfGetBaseAddr), ""); // not linked
    EXPECT_EQ(GetIdByQAction(nullptr), -1);

    // A form's own key is replaced by the record's (none); a disabled QAction links disabled.
    CActionTestWindow second({"actionUtilSleep", "actionfileopen"}, false);
    second.Find("actionUtilSleep")->setShortcut(QKeySequence("Ctrl+K"));
    second.Find("actionfileopen")->setEnabled(false);
    LinkWindowActions(&second);
    EXPECT_TRUE(second.Find("actionUtilSleep")->shortcut().isEmpty());
    // The record drives the QAction linked last; the earlier one takes over its enabled state
    // and still finds its command.
    EXPECT_EQ(GetQAction(CMD_FileOpen), second.Find("actionfileopen"));
    EXPECT_FALSE(IsEnabled(CMD_FileOpen));
    EXPECT_FALSE(open->isEnabled());
    EXPECT_EQ(GetIdByQAction(open), CMD_FileOpen);

    // Unlinking a window whose QAction the record no longer drives leaves the record linked.
    CActionTestWindow third({"actionUtilLog"});
    QAction* log = third.Find("actionUtilLog");
    UnlinkWindowActions(window.get());
    EXPECT_EQ(GetQAction(CMD_UtilLog), log);
    EXPECT_EQ(GetQAction(CMD_FileOpen), second.Find("actionfileopen"));
    EXPECT_EQ(GetQAction(CMD_TargetWriteU32), nullptr);
    EXPECT_EQ(GetIdByQAction(open), -1);
    UnlinkWindowActions(&third);
    EXPECT_EQ(GetQAction(CMD_UtilLog), nullptr);

    // Unlinking the window whose QAction the record drives hands the command back to the live one
    // linked before it (a second window of a kind closing while the first stays).
    CActionTestWindow fourth({"actionfileopen"});
    UnlinkWindowActions(&fourth);
    EXPECT_EQ(GetQAction(CMD_FileOpen), second.Find("actionfileopen"));
}

// A window's constructors link its actions once per level of its class: linking again puts back
// the record's texts, keeps the enabled flag and leaves one link per QAction, which one unlink
// undoes.
TEST_F(ActionRegistry, LinkingAWindowAgainKeepsOneLinkPerAction)
{
    QAction* const first = window->Find("actionUtilSleep");
    auto later = std::make_unique<CActionTestWindow>(QStringList{"actionUtilSleep"});
    QAction* sleep = later->Find("actionUtilSleep");
    sleep->setToolTip(QStringLiteral("changed"));
    sleep->setStatusTip(QStringLiteral("changed"));
    sleep->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
    SetEnabled(sleep, false);
    for (int i = 0; i < 2; ++i)
        LinkWindowActions(later.get());
    EXPECT_EQ(GetQAction(CMD_UtilSleep), sleep);
    EXPECT_EQ(GetIdByQAction(sleep), CMD_UtilSleep);
    EXPECT_EQ(sleep->toolTip(), "Sleep");
    EXPECT_EQ(sleep->statusTip(), GetRecord(CMD_UtilSleep).description);
    EXPECT_TRUE(sleep->shortcut().isEmpty());
    EXPECT_FALSE(IsEnabled(CMD_UtilSleep));
    EXPECT_EQ(Execute(CMD_UtilSleep, 1), -1);
    SetEnabled(sleep, true);
    EXPECT_EQ(Execute(CMD_UtilSleep, 1), 0);
    EXPECT_EQ(later->ran, QList<int>{CMD_UtilSleep});
    EXPECT_TRUE(window->ran.isEmpty());

    UnlinkWindowActions(later.get());
    EXPECT_EQ(GetQAction(CMD_UtilSleep), first);
    EXPECT_EQ(GetIdByQAction(sleep), -1);
    later.reset();
    EXPECT_EQ(GetQAction(CMD_UtilSleep), first);
    TakeConsoleLines();
}

// A QAction that dies without being unlinked hands its command back to the one linked before
// it, and never leaves the command pointing at it.
TEST_F(ActionRegistry, DestroyedQActionHandsItsCommandBack)
{
    QAction* const before = GetQAction(CMD_UtilSleep);
    auto first = std::make_unique<QAction>();
    auto second = std::make_unique<QAction>();
    LinkAction(first.get(), CMD_UtilSleep);
    LinkAction(second.get(), CMD_UtilSleep);
    EXPECT_EQ(GetQAction(CMD_UtilSleep), second.get());
    second.reset();
    EXPECT_EQ(GetQAction(CMD_UtilSleep), first.get());
    // Linking again after the death touches only live QActions.
    auto third = std::make_unique<QAction>();
    LinkAction(third.get(), CMD_UtilSleep);
    EXPECT_EQ(GetQAction(CMD_UtilSleep), third.get());
    third.reset();
    first.reset();
    EXPECT_EQ(GetQAction(CMD_UtilSleep), before);
}

TEST_F(ActionRegistry, UnknownObjectNamesAreReportedOnce)
{
    CActionTestWindow odd({"actionNoSuchCommand", "actionAnotherUnknown", "actionNoSuchCommand", ""});
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(&CollectWarning);
    ReportUnlinkedActions();
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_warnings.count("Unknown GUI action could not be linked: actionNoSuchCommand"), 1);
    const qsizetype another =
        g_warnings.indexOf("Unknown GUI action could not be linked: actionAnotherUnknown");
    EXPECT_GE(another, 0);
    EXPECT_LT(another, g_warnings.indexOf("Unknown GUI action could not be linked: actionNoSuchCommand"));
    EXPECT_FALSE(g_warnings.contains("Unknown GUI action could not be linked: "));
}

TEST_F(ActionRegistry, ExecuteAndTrigger)
{
    window->bodies[CMD_TargetReadU32] = [](int id) { SetResult(id, 0x1234); };
    EXPECT_EQ(Execute(CMD_END), -1);
    EXPECT_EQ(Execute(-1), -1);
    EXPECT_EQ(Trigger(CMD_END), -1);
    EXPECT_EQ(Execute(CMD_UtilSleep, 10), 0); // no result stored
    EXPECT_EQ(window->argsSeen, QStringList{"10"});
    EXPECT_EQ(Execute(CMD_TargetReadU32, 0x400), 0x1234);
    EXPECT_EQ(GetResult(CMD_TargetReadU32), 0x1234);

    // Without arguments an earlier list stays: a caller may store them with SetArgs first.
    SetArgs(CMD_EditRefreshRate, "\"main.counter\"", 10);
    EXPECT_EQ(Execute(CMD_EditRefreshRate), 0);
    EXPECT_EQ(window->argsSeen, (QStringList{"main.counter", "10"}));
    EXPECT_EQ(window->ran, (QList<int>{CMD_UtilSleep, CMD_TargetReadU32, CMD_EditRefreshRate}));
    EXPECT_TRUE(TakeConsoleLines().isEmpty());
}

TEST_F(ActionRegistry, DisabledCommandsDoNotRunAndKeepNoArguments)
{
    // The flag decides, not the QAction's own enabled state.
    QAction* sleep = window->Find("actionUtilSleep");
    SetEnabled(sleep, false);
    EXPECT_FALSE(sleep->isEnabled());
    sleep->setEnabled(true);
    EXPECT_EQ(Execute(CMD_UtilSleep, 5), -1);
    EXPECT_TRUE(GetArgs(CMD_UtilSleep).isEmpty());
    SetArgs(CMD_UtilSleep, 7);
    EXPECT_EQ(Trigger(CMD_UtilSleep), -1);
    EXPECT_TRUE(window->ran.isEmpty());
    // An unlinked command counts as disabled.
    EXPECT_EQ(Execute(CMD_ElfGetBaseAddr), -1);
    EXPECT_EQ(TakeConsoleLines(), (QStringList{"Util.Sleep: Command disabled", "Util.Sleep: Command disabled",
                                               "Elf.GetBaseAddr: Command disabled"}));

    // A later menu trigger reads no stale arguments.
    SetEnabled(sleep, true);
    sleep->trigger();
    EXPECT_EQ(window->ran, QList<int>{CMD_UtilSleep});
    EXPECT_TRUE(window->argsSeen.isEmpty());
}

// The preparer runs before a command is judged, with the arguments stored: a command whose window
// enables it once built runs through Execute and Trigger alike.
TEST_F(ActionRegistry, ThePreparerRunsBeforeTheCommandIsJudged)
{
    static QList<QPair<int, QStringList>> prepared;
    prepared.clear();
    QAction* sleep = window->Find("actionUtilSleep");
    SetEnabled(sleep, false);
    SetCommandPreparer([](int id) {
        prepared.append({id, GetArgs(id)});
        if (id == CMD_UtilSleep) SetEnabled(GetQAction(id), true);
    });
    EXPECT_EQ(Execute(CMD_UtilSleep, 5), 0);
    SetEnabled(sleep, false);
    SetArgs(CMD_UtilSleep, 7);
    EXPECT_EQ(Trigger(CMD_UtilSleep), 0);
    EXPECT_EQ(Trigger(CMD_END), -1);
    SetCommandPreparer(nullptr);
    SetEnabled(sleep, false);
    EXPECT_EQ(Execute(CMD_UtilSleep, 9), -1);
    EXPECT_EQ(window->ran, (QList<int>{CMD_UtilSleep, CMD_UtilSleep}));
    EXPECT_EQ(prepared, (QList<QPair<int, QStringList>>{{CMD_UtilSleep, {"5"}}, {CMD_UtilSleep, {"7"}}}));
    EXPECT_EQ(TakeConsoleLines(), QStringList{"Util.Sleep: Command disabled"});
}

TEST_F(ActionRegistry, ArgumentsErrorsAndSilentMarker)
{
    const int id = CMD_TargetWriteU32;
    SetArgList(id, {"\"a b\"", "x\"y"});
    EXPECT_EQ(GetArgs(id), (QStringList{"a b", "xy"}));
    SetArgs(id, "\"quoted\"", QVariant(), "in\"side");
    EXPECT_EQ(GetQAction(id)->data().toStringList(), (QStringList{"quoted", "in\"side"}));
    SetArgs(id);
    EXPECT_EQ(GetQAction(id)->data(), QVariant(QStringList()));

    // The single argument: one entry, else an error; no list is no error.
    struct SingleCase
    {
        QVariant data;
        QString arg, error;
    };
    const SingleCase singles[] = {
        {QStringList{"\"C:/x y.c\""}, "C:/x y.c", ""},
        {QStringList{"a", "b"}, "", "wrong parameter count"},
        {QStringList{}, "", "wrong parameter count"},
        {QVariant(), "", ""},
        {0, "", ""},
    };
    for (const SingleCase& c : singles) {
        ClearArgs(id);
        GetQAction(id)->setData(c.data);
        EXPECT_EQ(GetSingleArg(id), c.arg);
        EXPECT_EQ(GetError(id), c.error);
    }

    // The detail names the offending argument only where there are several.
    struct ErrorCase
    {
        QStringList args;
        QString detail, error;
    };
    const ErrorCase errors[] = {
        {{"0x400", "5"}, "Addr", "invalid parameter: Addr"},
        {{"0x400"}, "Addr", "invalid parameter"},
        {{"0x400", "5"}, "", "invalid parameter"},
    };
    for (const ErrorCase& c : errors) {
        SetArgList(id, c.args);
        SetError(id, "invalid parameter", c.detail);
        EXPECT_EQ(GetError(id), c.error);
    }
    ClearArgs(id);
    EXPECT_TRUE(GetError(id).isEmpty());
    EXPECT_EQ(GetQAction(id)->data(), QVariant());

    SetSilent(id);
    EXPECT_TRUE(IsSilent(id));
    EXPECT_TRUE(GetArgs(id).isEmpty());
    SetArgs(id, 0);
    EXPECT_FALSE(IsSilent(id)); // the argument "0" is no marker

    // Unlinked: nothing is stored, getters are empty.
    SetArgs(CMD_ElfGetExprValue, "x");
    SetError(CMD_ElfGetExprValue, "invalid parameter");
    SetSilent(CMD_ElfGetExprValue);
    EXPECT_TRUE(GetArgs(CMD_ElfGetExprValue).isEmpty());
    EXPECT_TRUE(GetError(CMD_ElfGetExprValue).isEmpty());
    EXPECT_FALSE(IsSilent(CMD_ElfGetExprValue));
}

TEST_F(ActionRegistry, CheckParamCount)
{
    // Target.WriteU32 has two parameters.
    struct Case
    {
        int minimum;
        bool fits[4]; // for 0..3 stored arguments
    };
    const Case cases[] = {
        {-1, {false, false, true, false}}, {1, {false, true, true, false}}, {0, {true, true, true, false}}};
    for (const Case& c : cases) {
        for (int n = 0; n < 4; ++n) {
            ClearArgs(CMD_TargetWriteU32);
            if (n > 0) SetArgList(CMD_TargetWriteU32, QStringList(n, "1"));
            EXPECT_EQ(CheckParamCount(CMD_TargetWriteU32, c.minimum), c.fits[n]) << c.minimum << " " << n;
            EXPECT_EQ(GetError(CMD_TargetWriteU32), c.fits[n] ? "" : "wrong parameter count");
        }
    }
    EXPECT_TRUE(CheckParamCount(CMD_ElfGetExprValue, -1)); // unlinked passes
}

TEST_F(ActionRegistry, SecondShortcutIsMatchedAsExactText)
{
    const ACTION_INFO halt = FindBySecondShortcut("F6");
    EXPECT_EQ(halt.id, CMD_DebugHalt);
    EXPECT_EQ(halt.action, window->Find("actionDebugHalt"));
    for (const char* text : {"f6", "", "Ctrl+F5", " F6"}) {
        const ACTION_INFO none = FindBySecondShortcut(text);
        EXPECT_EQ(none.id, CMD_END) << text;
        EXPECT_EQ(none.action, nullptr);
    }
}

TEST_F(ActionRegistry, SlotsLeaveErrorsAndMarkersForTheConsole)
{
    window->bodies[CMD_TargetWriteU32] = [](int id) {
        if (!CheckParamCount(id, -1)) return;
        SetError(id, "not connected");
    };
    window->bodies[CMD_FileClose] = [](int id) { SetArgList(id, {"C:/src/main.c"}); };
    window->bodies[CMD_UtilLog] = [](int id) { SetSilent(id); };

    Execute(CMD_TargetWriteU32, "0x400", 5);
    Execute(CMD_TargetWriteU32, 1, 2, 3);
    Execute(CMD_FileClose);
    Execute(CMD_UtilLog, "hello");
    EXPECT_EQ(window->console, (QStringList{
                                   "Target.WriteU32 (0x400, 5);",
                                   "Target.WriteU32 (0x400, 5): not connected",
                                   "Target.WriteU32();",
                                   "Target.WriteU32(): wrong parameter count",
                                   "File.Close (\"C:/src/main.c\");",
                                   "Util.Log (\"hello\");",
                               }));
    // Arguments and errors are gone after every run.
    for (int id : {CMD_TargetWriteU32, CMD_FileClose, CMD_UtilLog}) {
        EXPECT_EQ(GetQAction(id)->data(), QVariant()) << id;
        EXPECT_TRUE(GetError(id).isEmpty());
    }
}

} // namespace
