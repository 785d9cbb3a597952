#pragma once

#include <QPoint>
#include <QString>

// Text search over source files. GUI thread only.
class CFindReplaceDialog
{
public:
    // The next occurrence of the word in the text, plain and case-sensitive, from the start of the
    // word after the position (x column, y line, both 0-based), wrapping once to the start of the
    // text. Returns the match's length and moves the position to its start; 0 when there is none.
    static int FindInText(const QString& text, QPoint& position, const QString& word);
};
