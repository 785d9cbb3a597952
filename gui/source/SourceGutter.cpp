/*
 * Works out what the gutter draws beside each visible row and which command a click on it runs.
 * Compute takes each row's address from RowAddress, decides whether the row is the PC, a call site
 * or a breakpoint, by different rules for text and instruction rows, and lets GetLineState choose
 * the picture. The document's rows serve as a cache, so these calls can write to the document. A
 * row without code still gets an entry, which keeps the lists in step with the view.
 */
#include "gui/source/SourceGutter.h"

#include "device/CallStack.h"
#include "elf/ElfWrap.h"
#include "gui/runcontrol/BreakpointWindow.h"
#include "gui/source/SideBar.h"
#include "gui/source/SourceDocument.h"

#include <cmath>

namespace SourceGutter {

namespace {

// The row's code address, computed once and kept in the row; negative when it has none.
I64 RowAddress(CSourceDocument& document, int row)
{
    const SourceLine& line = document.GetLine(row);
    if (line.textOffset < 0) return -1; // beyond the document
    if (!line.isText) return I64(line.address);
    const U64 address = document.GetLineAddr(row);
    // The document's marker for an unknown address becomes -1, so callers need only test the sign.
    return address == CSourceDocument::kUnknownAddress ? -1 : I64(address);
}

} // namespace

// The breakpoint state picks the group, then the PC wins over a call site and a call site over a
// derived breakpoint. PC and call site count only while halted: an enabled breakpoint on a halted
// row that is both gives STATE_BP_PC.
int GetLineState(BP_STATES breakpoint, bool halted, bool pcRow, bool callSite, bool derived)
{
    // A derived breakpoint at the PC or a call site shows as the plain one there.
    switch (breakpoint) {
    case BP_STATE_ON:
        if (halted && pcRow) return CSideBar::STATE_BP_PC;
        if (halted && callSite) return CSideBar::STATE_BP_CALL_SITE;
        return derived ? CSideBar::STATE_INST_BP : CSideBar::STATE_BP;
    case BP_STATE_DISABLED:
        if (halted && pcRow) return CSideBar::STATE_BP_DISABLED_PC;
        if (halted && callSite) return CSideBar::STATE_BP_DISABLED_CALL_SITE;
        return derived ? CSideBar::STATE_INST_BP_DISABLED : CSideBar::STATE_BP_DISABLED;
    // BP_STATE_UNKNOWN lands here too and is drawn like no breakpoint.
    default:
        if (halted && pcRow) return CSideBar::STATE_PC;
        if (halted && callSite) return CSideBar::STATE_CALL_SITE;
        return CSideBar::STATE_CODE;
    }
}

int GetVisibleRowCount(int viewportHeight, int lineHeight)
{
    if (lineHeight < 0) return 0;
    if (lineHeight == 0) lineHeight = 1;
    // A partly visible last row counts: 245 pixels at 16 per line are 15.3 rows, so 16. Dividing
    // as double keeps the fraction for ceil.
    return int(std::ceil(double(std::max(viewportHeight, 0)) / lineHeight));
}

bool IsExpandable(CSourceDocument& document, int row)
{
    SourceLine* line = row >= 0 && row < document.GetRowCount() ? &document.Rows()[row] : nullptr;
    if (line == nullptr || !line->isText) return false;
    // -1 and -2 both stand for not yet determined. The answer is stored as 0 or 1, so later calls
    // skip the look-up.
    if (line->expandable == -1 || line->expandable == -2)
        line->expandable =
            ElfWrap::IsExpandableLine(CSrcLoc(document.GetFileIndex(), U32(line->lineNumber), 0)) ? 1 : 0;
    return line->expandable != 0;
}

Lists Compute(CSourceDocument& document, int firstRow, int count, const Inputs& inputs)
{
    Lists lists;
    if (document.GetRowCount() == 0) return lists;
    // Both 0 and 0xFFFFFFFF are treated as having no PC.
    const bool pcValid = inputs.pcAddress != 0 && inputs.pcAddress != 0xFFFFFFFF;
    CCallStack* stack = CCallStack::GetInstance();
    CBreakpointWindow* breakpoints = inputs.breakpoints;
    CBreakpointsDataModel* model = breakpoints ? breakpoints->GetBreakpointsModel() : nullptr;

    for (int i = 0; i < count; ++i) {
        const int row = firstRow + i;
        const I64 address = RowAddress(document, row);
        const SourceLine& line = document.GetLine(row);
        int state = CSideBar::STATE_NONE;
        if (line.textOffset >= 0 && address >= 0) {
            const bool mapped = ElfWrap::IsAddrMapped(U32(address)) && pcValid;
            if (!line.isText) {
                const bool callSite = stack->IsPCInCallers(U32(address)) && !mapped;
                const BP_STATES bp = breakpoints ? breakpoints->GetAddrBPState(U32(address)) : BP_STATE_OFF;
                const bool derived = model != nullptr && model->HasDerivedBP(address);
                // Rows with a childIndex below 2 do not get the PC mark, even at its address.
                const bool pcRow = line.childIndex >= 2 && U32(address) == inputs.pcAddress;
                state = GetLineState(bp, inputs.halted, pcRow, callSite, derived);
            } else if (IsExpandable(document, row)) {
                const CSrcLoc loc(inputs.fileNo, U32(line.lineNumber), 0);
                // An expanded line with several children and an unmapped address leaves the call
                // site mark to its instruction rows, which take it under the same !mapped
                // condition.
                const bool callSite =
                    !(line.isExpanded && line.childCount > 1 && !mapped) && stack->IsSrcLocInCallers(loc);
                BP_STATES bp = breakpoints ? breakpoints->GetSrcLocBPState(loc) : BP_STATE_OFF;
                // GetLineState would draw the unknown state as no breakpoint; on a source line it
                // is to show as set.
                if (bp == BP_STATE_UNKNOWN) bp = BP_STATE_ON;
                // A collapsed line is marked when the PC's location names it. Once expanded, its
                // own address must match as well: with the line at 0x100 and the PC at 0x104, the
                // text row loses the mark.
                const bool pcRow = (!line.isExpanded || U32(address) == inputs.pcAddress) &&
                                   !inputs.pcLoc.IsNull() && !loc.IsNull() && loc.file == inputs.pcLoc.file &&
                                   loc.line == inputs.pcLoc.line;
                state = GetLineState(bp, inputs.halted, pcRow, callSite, false);
            }
        }
        lists.stateRows.append(i);
        lists.states.append(state);
    }

    for (int i = 0; i < count; ++i) {
        const int row = firstRow + i;
        const I64 address = RowAddress(document, row);
        // An address of -1 turns into 0xFFFFFFFF here, the start value the gutter ignores.
        const U32 start = U32(address);
        // A text row ends 2 past its last address, so 0x106 gives 0x108; other rows get an empty
        // range.
        const U32 end =
            document.GetLine(row).isText && address >= 0 ? document.GetLineLastAddr(row) + 2 : start;
        lists.rangeRows.append(i);
        lists.starts.append(start);
        lists.ends.append(end);
    }
    return lists;
}

int GetClickAction(bool textRow, U32 address, BP_STATES state, bool derived, int button)
{
    if (address == 0 || button == 2) return 0;
    // A derived breakpoint on an instruction row is switched on and off, not cleared: enabled
    // gives 264, otherwise 263. The same disabled state on a text row gives 260.
    if (!textRow && derived && state != BP_STATE_OFF) return state == BP_STATE_ON ? 264 : 263;
    return state != BP_STATE_OFF && state != BP_STATE_UNKNOWN ? 260 : 259;
}

} // namespace SourceGutter
