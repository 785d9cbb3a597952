#pragma once

#include "app/Types.h"

#include <QPoint>
#include <QString>

// One source file of the program: its file number, its code figures from the debug information
// and, for a file open in the source window, its text and saved view position. A value type.
class CSrcFile
{
public:
    CSrcFile() = default;
    // An empty path gives the default record.
    explicit CSrcFile(const QString& path);

    // Whether the open program's debug information names the path as one of its sources: such a
    // file is a source whatever its extension (the C++ library's headers have none).
    static bool IsProgramSource(const QString& path);

    // Whether the debug information places code in the file.
    bool HasCode() const { return startAddr != endAddr; }
    // "compiled", "included" or "missing".
    QString GetStatusText() const;
    // Fills the shared tool tip with the file's figures and returns its text.
    QString GetToolTipText() const;
    // The line count of the source window's record of the file; 0 when it is not open there.
    U32 GetOpenLineCount() const;

    U32 fileNo = 0; // hash of the lower-case path, as the debug information numbers files
    U32 lineCount = 0;
    U32 textHash = 0;
    U32 startAddr = 0xFFFFFFFF;
    U32 endAddr = 0;
    U32 instCount = 0;
    U32 codeLineCount = 0;
    I32 topLine = 0;
    QPoint cursor;
    QString typeText;
    QString suffix;
    QString text;
    QString plainText; // text with comments blanked, same length and line offsets
    QString fileName;
    QString originName; // file name of the path this one is an alias for
    QString path;
    bool exists = false;
};
