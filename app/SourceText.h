#pragma once

#include "app/SrcLoc.h"
#include "app/Types.h"

#include <QString>

// Conversions between source locations and character offsets in a source text.

// Offset of (line, column) in the text: the start of the line plus column - 1 (column 0
// counts as 1). An empty text means the text of the location's file
// (CSrcLoc::GetFileText, without opening it). 0xFFFFFFFF when the text has fewer
// lines or the line is 0.
U32 SrcLocToTextOffset(const CSrcLoc& location, const QString& text);
// {file, line, column} of the offset, 1-based; an offset on a line feed gives the next line
// with column 0. The null location for an offset outside the text.
CSrcLoc TextOffsetToSrcLoc(const QString& text, U32 file, qint64 offset);
// Offset of the "}" closing the "{" at offset, counting nested braces; -1 when there is no
// "{" at offset or it is never closed.
qint64 FindMatchingBrace(const QString& text, U32 offset);
// The text of the location's line in its file's text (the open file's comment-free text);
// empty when the file is not open or has no such line.
QString GetSrcLineText(const CSrcLoc& location);
// The text from the first location up to, not including, the second, cut from the given text
// or, when it is empty, from the first location's file text. A first location outside the text
// cuts from the text's start; an end before the start gives
// the empty text.
QString GetTextBetweenSrcLocs(const CSrcLoc& from, const CSrcLoc& to, const QString& text);
