#pragma once

#include "app/Types.h"

// A source location: file id (hash of the resolved source path), line from 1, column (0 unknown).
class CSrcLoc
{
public:
    CSrcLoc() = default;
    CSrcLoc(U32 file, U32 line, U32 column = 0) : file(file), line(line), column(column) {}

    bool IsNull() const { return (file == 0 && line == 0) || file == 0xFFFFFFFF; }
    bool operator==(const CSrcLoc&) const = default;

    U32 file = 0;
    U32 line = 0;
    U32 column = 0;
};
