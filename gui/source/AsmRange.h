#pragma once

#include "app/Types.h"

#include <QList>
#include <QString>

// One row of the disassembly view: a label, a source line or an instruction. Colours below 45
// are colour-table indices, any other value an ARGB colour.
struct CAsmLine
{
    QString text;
    U32 textColor = 0;
    U32 backColor = 0;
    // Label and source rows carry the address of the instruction that follows them.
    U32 address = 0;
};

// Consecutive rows in address order: for one address its labels, then its source rows, then its
// instruction row.
struct CAsmRange
{
    U32 start = 0;
    // Bytes from start to the end of the last instruction.
    U32 size = 0;
    QList<CAsmLine> lines;

    // The rows of the earlier range a followed by those of the later range b; rows of a at or
    // past b's last address give way to b's.
    static CAsmRange Merge(CAsmRange a, const CAsmRange& b);
};

// An instruction-address request as handed to the device.
struct CAsmRequest
{
    U32 address = 0;
    U32 count = 0;
    U32 before = 0;

    bool operator==(const CAsmRequest&) const = default;
};
