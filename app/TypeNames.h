#pragma once

#include <QString>

// Basic type ids: the small integers naming the scalar C types of target values. The values
// are fixed by the program's data files and scripts; they are our own and are never taken
// from QMetaType, whose numbering differs.
enum BASIC_TYPE : int
{
    BT_NONE = 0,
    BT_BOOL = 1,
    BT_INT = 2,
    BT_UINT = 3,
    BT_LONGLONG = 4,
    BT_ULONGLONG = 5,
    BT_DOUBLE = 6,
    BT_TEXT = 10, // only for text-to-bytes conversion
    BT_POINTER = 16,
    BT_UINT64 = 23, // unnamed 64-bit unsigned value
    BT_VOIDSTAR = 128,
    BT_LONG = 129,
    BT_SHORT = 130,
    BT_CHAR = 131,
    BT_ULONG = 132,
    BT_USHORT = 133,
    BT_UCHAR = 134,
    BT_FLOAT = 135,
};

// Conversions between C type names and basic type ids (target: 32-bit pointers and long).
namespace CUtil {

// Rewrites the long spellings of C base types to their short forms ("unsigned int" -> "uint").
QString NormalizeTypeName(const QString& text);
// The basic type id a C type name ends in; 0 when it names none.
int ParseTypeName(const QString& text);
// The C name of a basic type id; "" for ids without one.
const char* GetTypeName(int type);
// The size of a basic type on the target in bytes; 0 for ids without one.
int GetTypeSize(int type);

} // namespace CUtil
