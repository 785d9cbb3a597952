#pragma once

#include "app/Types.h"

#include <QMetaType>
#include <QString>

// A source location: file id (hash of the resolved source path), line from 1, column (0 unknown).
class CSrcLoc
{
public:
    // Answers that only the debug-information layer and the source-text holder can give. They are
    // registered by those layers at start-up; until then paths, ids and texts are unknown.
    typedef QString (*FilePathQuery)(U32 file);
    typedef U32 (*FileIndexQuery)(const QString& name); // 0xFFFFFFFF when unknown
    typedef QString (*FileTextQuery)(const QString& path, bool open);

    CSrcLoc() = default;
    CSrcLoc(U32 file, U32 line, U32 column = 0) : file(file), line(line), column(column) {}

    bool IsNull() const { return (file == 0 && line == 0) || file == 0xFFFFFFFF; }
    bool operator==(const CSrcLoc&) const = default;

    static CSrcLoc FromString(const QString& text);
    QString ToString() const;
    QString GetDisplayText() const;
    QString GetFilePath() const;
    QString GetFileText(bool open) const;
    QString GetLineText() const;

    static void SetFileQueries(FilePathQuery path, FileIndexQuery index);
    // Returns the query it replaces.
    static FileTextQuery SetFileTextQuery(FileTextQuery text);

    U32 file = 0;
    U32 line = 0;
    U32 column = 0;
};

Q_DECLARE_METATYPE(CSrcLoc)
