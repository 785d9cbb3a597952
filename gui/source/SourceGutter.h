#pragma once

#include "app/SrcLoc.h"
#include "app/Types.h"
#include "device/DeviceJob.h"

#include <QList>

class CBreakpointWindow;
class CSourceDocument;

// The marker states and address ranges the source window hands to its gutter, and what a click
// on the gutter does. The window gathers the inputs once per update; everything here reads the
// document's rows, the breakpoint list and the call stack, and changes nothing but the rows'
// cached code addresses.
namespace SourceGutter {

// The picture of a row (CSideBar::STATE) from its breakpoint state and what the row is.
int GetLineState(BP_STATES breakpoint, bool halted, bool pcRow, bool callSite, bool derived);

// The number of rows a viewport shows: its height divided by the line height, rounded up; a line
// height of 0 counts as 1, a negative one gives no rows.
int GetVisibleRowCount(int viewportHeight, int lineHeight);

// What an update reads of the target, taken once.
struct Inputs
{
    bool halted = false;
    U32 fileNo = 0; // the shown file's number
    U32 pcAddress = 0;
    CSrcLoc pcLoc;
    CBreakpointWindow* breakpoints = nullptr; // none: every row without breakpoint
};

// The two lists of the gutter: a state per visible row, and an address range per visible row
// (start 0xFFFFFFFF for a row without code address, which the gutter ignores).
struct Lists
{
    QList<int> stateRows;
    QList<int> states;
    QList<int> rangeRows;
    QList<U32> starts;
    QList<U32> ends;
};

// Whether a text row's line has code that inline disassembly can show; cached in the row.
bool IsExpandable(CSourceDocument& document, int row);

// The lists for count rows from firstRow on (row i of the view is document row firstRow + i).
Lists Compute(CSourceDocument& document, int firstRow, int count, const Inputs& inputs);

// The breakpoint action a click runs: 259 set, 260 clear, 263 enable, 264 disable, or 0 for
// none (the right button, or no address). state is the breakpoint state of the row (the source
// line's for a text row, the address's for an instruction row).
int GetClickAction(bool textRow, U32 address, BP_STATES state, bool derived, int button);

} // namespace SourceGutter
