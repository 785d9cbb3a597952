/*
 * Checks the gutter's calculations first as bare tables of inputs and expected numbers, then on
 * main.c of a loaded program. In the second part the fixture opens the document and prepares one
 * Inputs object, each test sets the halt state, PC or breakpoint answers it needs, and Compute
 * turns a range of rows into parallel lists. Entry i of those lists belongs to row first + i, so
 * tests that start at row 0 can index them by document row. Breakpoint states come from maps in
 * the test, and whatever is not in a map counts as off.
 */
#include "gui/source/SourceGutter.h"

#include "CallStackReset.h"
#include "ExpandedRows.h"
#include "ProgramScope.h"

#include "elf/ElfWrap.h"
#include "gui/runcontrol/BreakpointWindow.h"
#include "gui/source/SideBar.h"
#include "gui/source/SourceDocument.h"

#include <QMap>

#include <gtest/gtest.h>

namespace {

TEST(SourceGutter, LineStatesAsOneTable)
{
    constexpr BP_STATES on = BP_STATE_ON, dis = BP_STATE_DISABLED, off = BP_STATE_OFF;
    // While halted, the PC row wins over a call site, and both win over derived: an on breakpoint
    // gives 3, then 2, then 7, and 1 when none applies. When not halted, pcRow and callSite are
    // ignored, so the third row gives 1 although both are set. Disabled follows the same order
    // with 6, 5, 8 and 4. Hidden and unknown states give the same numbers as off here.
    const struct
    {
        BP_STATES bp;
        bool halted, pcRow, callSite, derived;
        int state;
    } cases[] = {
        {on, true, true, true, true, 3},
        {on, true, false, true, true, 2},
        {on, false, true, true, false, 1},
        {on, false, true, true, true, 7},
        {on, true, false, false, true, 7},
        {on, true, false, false, false, 1},
        {dis, true, true, false, false, 6},
        {dis, true, false, true, true, 5},
        {dis, false, true, true, true, 8},
        {dis, false, false, false, false, 4},
        {off, true, true, true, false, 12},
        {off, true, false, true, false, 11},
        {off, false, true, true, false, 14},
        {off, true, false, false, false, 14},
        {BP_STATE_ON_HIDDEN, true, true, false, false, 12},
        {BP_STATE_UNKNOWN, false, false, false, false, 14},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SourceGutter::GetLineState(c.bp, c.halted, c.pcRow, c.callSite, c.derived), c.state)
            << c.bp << c.halted << c.pcRow << c.callSite << c.derived;
    }
}

TEST(SourceGutter, VisibleRowCount)
{
    // A partly visible last row counts: 101 / 10 is rounded up to 11. A row height of 0 acts like
    // 1, so a height of 5 gives 5 rows, while a negative one gives none.
    EXPECT_EQ(SourceGutter::GetVisibleRowCount(100, 10), 10);
    EXPECT_EQ(SourceGutter::GetVisibleRowCount(101, 10), 11);
    EXPECT_EQ(SourceGutter::GetVisibleRowCount(5, 0), 5);
    EXPECT_EQ(SourceGutter::GetVisibleRowCount(100, -3), 0);
    EXPECT_EQ(SourceGutter::GetVisibleRowCount(0, 14), 0);
}

TEST(SourceGutter, ClickActions)
{
    // Button 2 and address 0 give action 0 whatever the state. On a text row an unknown state acts
    // like off (259), and a disabled breakpoint like an enabled one (260). The derived flag
    // matters only where a breakpoint exists: on and disabled become 264 and 263, but off stays
    // 259.
    const struct
    {
        bool textRow;
        U32 address;
        BP_STATES state;
        bool derived;
        int button, action;
    } cases[] = {
        {true, 0x70, BP_STATE_OFF, false, 1, 259},      {true, 0x70, BP_STATE_ON, false, 1, 260},
        {true, 0x70, BP_STATE_DISABLED, false, 1, 260}, {true, 0x70, BP_STATE_UNKNOWN, false, 1, 259},
        {true, 0x70, BP_STATE_ON, false, 2, 0},         {true, 0, BP_STATE_OFF, false, 1, 0},
        {false, 0x72, BP_STATE_ON, true, 1, 264},       {false, 0x72, BP_STATE_DISABLED, true, 1, 263},
        {false, 0x72, BP_STATE_OFF, true, 1, 259},      {false, 0x72, BP_STATE_ON, false, 1, 260},
        {false, 0x72, BP_STATE_DISABLED, true, 2, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SourceGutter::GetClickAction(c.textRow, c.address, c.state, c.derived, c.button), c.action)
            << c.textRow << " " << c.state << " " << c.derived << " " << c.button;
    }
}

// A breakpoint list given by the test.
class FakeBreakpoints : public CBreakpointWindow
{
public:
    BP_STATES GetAddrBPState(U32 address) override { return addrStates.value(address, BP_STATE_OFF); }
    // Only the line is looked up; the file and column are ignored, so the maps suit tests that
    // show a single file.
    BP_STATES GetSrcLocBPState(const CSrcLoc& location) override
    {
        return lineStates.value(location.line, BP_STATE_OFF);
    }
    QMap<U32, BP_STATES> addrStates;
    QMap<U32, BP_STATES> lineStates;
};

class SourceGutterElfTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The call stack is shared between tests, so it is emptied before anything is computed
        // from it.
        CCallStackTestAccess::Clear();
        ASSERT_TRUE(program.opened);
        ASSERT_EQ(document.OpenFile(CProgramScope::PathOf("main.c")), CProgramScope::PathOf("main.c"));
        inputs.fileNo = document.GetFileIndex();
        // Inputs keeps a pointer to the fixture's own list, so a test may fill the maps later, as
        // long as it does so before Compute.
        inputs.breakpoints = &breakpoints;
    }
    // Valid only for lists computed from row 0. The default -1 keeps a missing entry apart from
    // state 0, which means a row without code.
    int StateOfLine(const SourceGutter::Lists& lists, int line) const
    {
        return lists.states.value(document.GetRowOfLine(line), -1);
    }
    // Declared before the document, so the program is still there when the document is destroyed.
    CProgramScope program;
    CSourceDocument document;
    FakeBreakpoints breakpoints;
    SourceGutter::Inputs inputs;
};

TEST_F(SourceGutterElfTest, StatesFollowBreakpointsAndThePC)
{
    breakpoints.lineStates = {{13, BP_STATE_ON}, {18, BP_STATE_UNKNOWN}, {34, BP_STATE_DISABLED}};
    inputs.pcAddress = 0x178;
    inputs.pcLoc = CSrcLoc(inputs.fileNo, 35, 0);
    for (bool halted : {true, false}) {
        inputs.halted = halted;
        const SourceGutter::Lists lists = SourceGutter::Compute(document, 0, document.GetRowCount(), inputs);
        ASSERT_EQ(lists.states.size(), document.GetRowCount());
        EXPECT_EQ(lists.stateRows.value(10), 10);
        EXPECT_EQ(StateOfLine(lists, 1), 0);  // no code
        EXPECT_EQ(StateOfLine(lists, 65), 0); // no code
        EXPECT_EQ(StateOfLine(lists, 11), 14);
        EXPECT_EQ(StateOfLine(lists, 13), 1);
        EXPECT_EQ(StateOfLine(lists, 18), 1); // an unknown state is drawn as on
        EXPECT_EQ(StateOfLine(lists, 34), 4);
        EXPECT_EQ(StateOfLine(lists, 35), halted ? 12 : 14);
        // These are the states that the table above gives only while halted, for the PC row and
        // for call sites.
        if (!halted) {
            for (int state : lists.states)
                EXPECT_TRUE(state != 2 && state != 3 && state != 5 && state != 6 && state != 11 &&
                            state != 12);
        }
    }
    // The rows cache their addresses.
    EXPECT_EQ(document.GetLine(document.GetRowOfLine(11)).address, 0x70u);
}

TEST_F(SourceGutterElfTest, OnlyTheGivenRowsAreComputed)
{
    inputs.halted = true;
    const int first = document.GetRowOfLine(30);
    const SourceGutter::Lists lists = SourceGutter::Compute(document, first, 10, inputs);
    // Rows are numbered from the start of the requested range, not of the document.
    EXPECT_EQ(lists.stateRows, QList<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(lists.rangeRows, lists.stateRows);
    EXPECT_EQ(document.GetLine(document.GetRowOfLine(11)).address, CSourceDocument::kUnknownAddress);
    // Line 34's range runs from its address to its first block's last instruction + 2.
    const int i = document.GetRowOfLine(34) - first;
    EXPECT_EQ(lists.starts.value(i), 0x134u);
    EXPECT_EQ(lists.ends.value(i), document.GetLineLastAddr(first + i) + 2);
    // A row past the end of the document has neither state nor address.
    const SourceGutter::Lists tail = SourceGutter::Compute(document, document.GetRowCount() - 2, 5, inputs);
    EXPECT_EQ(tail.states.value(4), 0);
    EXPECT_EQ(tail.starts.value(4), 0xFFFFFFFFu);
    EXPECT_TRUE(SourceGutter::Compute(document, 0, 0, inputs).states.isEmpty());
}

TEST_F(SourceGutterElfTest, ExpandedPcLineMarksTheInstructionRow)
{
    // Line 18 expanded with two instruction rows; the PC is on the second.
    const int row = document.GetRowOfLine(18);
    const U32 first = U32(document.GetLineAddr(row));
    // The instruction rows follow the source row directly, at row + 1 and row + 2.
    ExpandWithInstructionRows(document, row, 18, {first, first + 2});
    inputs.halted = true;
    inputs.pcAddress = first + 2;
    inputs.pcLoc = CSrcLoc(inputs.fileNo, 18, 0);
    breakpoints.addrStates = {{first, BP_STATE_ON}};
    const SourceGutter::Lists lists = SourceGutter::Compute(document, 0, document.GetRowCount(), inputs);
    EXPECT_EQ(lists.states.value(row), 14);     // the source row is not the PC row
    EXPECT_EQ(lists.states.value(row + 1), 1);  // a breakpoint on the first instruction
    EXPECT_EQ(lists.states.value(row + 2), 12); // the PC instruction
    EXPECT_EQ(lists.starts.value(row + 2), first + 2);
    // An instruction row's range starts and ends at the same address, unlike that of a source
    // line.
    EXPECT_EQ(lists.ends.value(row + 2), first + 2);
}

} // namespace
