#pragma once

#include "app/SrcLoc.h"
#include "app/Types.h"

#include <QList>
#include <QString>

#include <memory>

// One row of the Breakpoints window's tree: a source-location breakpoint with one child row per
// derived code address, or an address breakpoint that belongs to no source location. Rows are
// shared between the model's list and the window's saved rows, so a row outlives the list that
// replaced it for as long as someone still holds it. GUI thread only.
class CBreakpointItem
{
public:
    typedef std::shared_ptr<CBreakpointItem> Ptr;

    I64 address = -1; // -1: no row; a source row: its first derived address, 0 without code
    U32 sequence = 0; // position in the flattened display order
    U32 state = 0;    // BP_STATES; a source row's combined state (4 when its addresses differ)
    U32 type = 0;     // BP_TYPES; a source row's common type, 0 when they differ
    I32 indexInParent = -1;
    I32 skipCount = 0; // a source row: -1 when its children differ
    bool isSrcRow = false;
    CSrcLoc requestedLocation; // the location as selected in another window (current row only)
    CSrcLoc location;
    QString permittedImpl;
    QString actualImpl;
    QString context;
    QString taskFilter;
    QString condition;
    QList<Ptr> children;
    CBreakpointItem* parent = nullptr;

    // The row of nothing: address -1, index in parent -1, everything else empty.
    static const CBreakpointItem kEmpty;

    // A source row's location display text, with the number of child rows in parentheses when
    // asked; an address row's eight hexadecimal digits, with "0x" when asked; empty for a
    // negative address.
    static QString GetLocationText(const CBreakpointItem& row, bool withCount, bool withPrefix);
    // The row's tool tip: location, context, implementation, state, hit count and properties.
    static QString GetToolTipText(const CBreakpointItem& row);
};
