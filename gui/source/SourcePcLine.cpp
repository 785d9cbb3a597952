/*
 * Finds the (display column, row) position of the PC or of a selection in the shown document, with
 * (0, 0) as the answer for not found.
 */
#include "gui/source/SourcePcLine.h"

#include "gui/source/SourceDocument.h"
#include "gui/source/SourceGutter.h"

namespace SourcePcLine {

bool IsValidLoc(const CSrcLoc& loc)
{
    return !loc.IsNull();
}

QPoint GetPcTextPos(CSourceDocument& document, U32 pcAddress, const CSrcLoc& pcLoc)
{
    const QPoint atAddress = pcAddress != 0 ? document.GetTextPosOfAddr(pcAddress) : QPoint(0, 0);
    if (atAddress != QPoint(0, 0)) return atAddress;
    // The document holds one file's rows, so a PC location in another file has no position here.
    if (!IsValidLoc(pcLoc) || pcLoc.file != document.GetFileIndex()) return QPoint(0, 0);
    return document.GetTextPosOfLoc(CSrcLoc(pcLoc.file, pcLoc.line, 0));
}

int GetVisibilityMargin(int viewportHeight, int lineHeight, bool centre)
{
    if (!centre) return 1;
    return SourceGutter::GetVisibleRowCount(viewportHeight, lineHeight) / 2;
}

QPoint GetSelectionStart(CSourceDocument& document, int line, int column)
{
    if (line < 1 || line - 1 > document.GetRowCount()) return QPoint(0, 0);
    const int row = document.GetRowOfLine(line);
    // Line count + 1 passes the first test, so the row found is checked too.
    if (row >= document.GetRowCount()) return QPoint(0, 0);
    if (column <= 0) return QPoint(0, row);
    return document.GetDisplayColumn(column, row);
}

} // namespace SourcePcLine
