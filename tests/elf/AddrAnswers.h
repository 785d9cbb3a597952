#pragma once

// Our answers for an address in the form make_addr2line.py records addr2line's, and the
// comparison of an open program with such a record. Shared by the tests and the check program.

#include "app/Types.h"

#include <QString>
#include <QStringList>

namespace AddrAnswers {

// "<name> <file>:<line>" frames, innermost function first, joined with " | ".
QString FrameChain(U32 addr);

struct CAgreement
{
    int funcTotal = 0;  // function symbols with a size
    int funcAgree = 0;  // ... that the function list holds with that start and size
    int addrTotal = 0;  // recorded addresses
    int addrAgree = 0;  // ... whose whole frame chain agrees, known addr2line faults included
    QStringList misses; // one line per disagreement
    QStringList faults; // agreements only once a known fault of addr2line is allowed for
};

// Compares the open program with a record file; an alias (another symbol name at the same
// start) counts as the same function. Known faults of addr2line are allowed for and listed:
// - it names an inlined instance whose function is declared in a namespace and defined outside
//   it by the caller's name;
// - its symbol-table fallback ignores sizes: padding after a function takes that function's name;
// - at the first address of an assembly function inside another one it names the outer one.
CAgreement Compare(const QString& recordPath);

} // namespace AddrAnswers
