// The breakpoint actions that the code windows offer act on the location or address the code
// windows announced last, through the Break commands.
#include "ProgramScope.h"
#include "gui/runcontrol/BreakCommandRecorder.h"

#include "gui/runcontrol/BreakpointWindow.h"
#include "script/Action.h"

#include <QAction>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(BreakpointActions, RunTheBreakCommandsOnTheLastSelection)
{
    CProgramScope program;
    ASSERT_TRUE(program.opened);
    const U32 file = ElfWrap::GetFileIndexByName(CProgramScope::PathOf("main.c"));
    CBreakpointWindow window;
    CBreakCommandRecorder recorder({Action::CMD_BreakSet, Action::CMD_BreakSetOnSrc, Action::CMD_BreakClear,
                                    Action::CMD_BreakClearOnSrc, Action::CMD_BreakEnable,
                                    Action::CMD_BreakEnableOnSrc, Action::CMD_BreakDisable,
                                    Action::CMD_BreakDisableOnSrc});

    // Nothing selected yet: nothing runs. (The slots are called directly: which of the actions
    // are enabled is the other test's.)
    window.OnActionBPSetTriggered();
    EXPECT_TRUE(recorder.ran.isEmpty());

    window.OnSrcLocSelected(CSrcLoc(file, 13, 4));
    const QString loc = CSrcLoc(file, 13, 4).ToString();
    EXPECT_EQ(window.GetCurrentLocationText(), loc);
    window.OnActionBPSetTriggered();
    window.OnActionBPClearTriggered();
    window.OnActionBPEnableTriggered();
    window.OnActionBPDisableTriggered();

    window.OnInstrSelected(0x1a2);
    EXPECT_EQ(window.GetCurrentLocationText(), QStringLiteral("0x000001A2"));
    window.OnActionBPSetTriggered();
    window.OnActionBPClearTriggered();
    window.OnActionBPEnableTriggered();
    window.OnActionBPDisableTriggered();
    EXPECT_EQ(recorder.ran,
              QStringList({"Break.SetOnSrc " + loc, "Break.ClearOnSrc " + loc, "Break.EnableOnSrc " + loc,
                           "Break.DisableOnSrc " + loc, "Break.Set 0x000001A2", "Break.Clear 0x000001A2",
                           "Break.Enable 0x000001A2", "Break.Disable 0x000001A2"}));

    // A line without code stands for the next line with code.
    window.OnSrcLocSelected(CSrcLoc(file, 12, 0));
    EXPECT_EQ(CSrcLoc::FromString(window.GetCurrentLocationText()),
              ElfWrap::GetNextCodeLine(CSrcLoc(file, 12, 0)));
    window.OnInstrSelected(-1);
    EXPECT_TRUE(window.GetCurrentLocationText().isEmpty());
}

// The enabled actions follow the state of the selected row.
class StatedBreakpoints : public CBreakpointWindow
{
public:
    BP_STATES GetAddrBPState(U32) override { return state; }
    BP_STATES GetSrcLocBPState(const CSrcLoc&) override { return state; }
    BP_STATES state = BP_STATE_OFF;
};

TEST(BreakpointActions, EnabledByTheSelectedRowsState)
{
    StatedBreakpoints window;
    const struct
    {
        BP_STATES state;
        const char* enabled; // set, clear, enable, disable, edit
    } cases[] = {
        {BP_STATE_OFF, "10000"},     {BP_STATE_ON, "01011"},        {BP_STATE_DISABLED, "01101"},
        {BP_STATE_UNKNOWN, "01111"}, {BP_STATE_ON_HIDDEN, "01001"},
    };
    for (const auto& c : cases) {
        window.state = c.state;
        window.OnInstrSelected(0x100);
        QString enabled;
        for (QAction* a : {window.actionBpSet, window.actionBpClear, window.actionBpEnable,
                           window.actionBpDisable, window.actionBpEditDialog})
            enabled += a->isEnabled() ? u'1' : u'0';
        EXPECT_EQ(enabled, QLatin1String(c.enabled)) << c.state;
    }
    window.OnInstrSelected(-1);
    EXPECT_FALSE(window.actionBpSet->isEnabled());
}

} // namespace
