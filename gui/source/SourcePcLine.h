#pragma once

#include "app/SrcLoc.h"
#include "app/Types.h"

#include <QPoint>

class CSourceDocument;

// Positions the source window computes when it follows the PC and selects locations, from the
// document of the shown file. Positions are QPoint (display column, row).
namespace SourcePcLine {

// Whether a location names a line: not the empty location and not file -1.
bool IsValidLoc(const CSrcLoc& loc);

// The PC's position: the instruction row of the PC address when its line is expanded, else the
// position of the PC's source location; (0, 0) when neither is shown.
QPoint GetPcTextPos(CSourceDocument& document, U32 pcAddress, const CSrcLoc& pcLoc);

// Rows kept around a row made visible: half the visible rows when centring (the viewport height
// divided by the line height, rounded up; a line height of 0 counts as 1, a negative one gives
// 0), else 1.
int GetVisibilityMargin(int viewportHeight, int lineHeight, bool centre);

// Where a selection of (line, column) starts: the row of the line and the column converted to a
// display column, column 0 at the row's start; (0, 0) for a line below 1 or beyond the document.
QPoint GetSelectionStart(CSourceDocument& document, int line, int column);

} // namespace SourcePcLine
