#pragma once

#include "gui/source/SourceDocument.h"

#include <QList>

// Expands a text row by hand: one instruction row per address follows it, as the expansion would
// insert them.
inline void ExpandWithInstructionRows(CSourceDocument& document, int row, int lineNumber,
                                      const QList<U32>& addresses)
{
    QList<SourceLine>& rows = document.Rows();
    rows[row].isExpanded = 1;
    for (int child = 1; child <= int(addresses.size()); ++child) {
        SourceLine line;
        line.lineNumber = lineNumber;
        line.childIndex = child;
        line.address = addresses[child - 1];
        line.lastAddress = -1;
        rows.insert(row + child, line);
        rows[row].childCount = child;
    }
}
