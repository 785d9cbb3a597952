// Symbol-side caches of Open (symbol lists, symbol table, function list, interval trees, file
// functions) and the readers over them.

#include "elf/ElfWrapState.h"

#include <algorithm>

namespace ElfWrap {

// Build steps 10 to 16. Not built yet: they leave their lists, hashes and trees empty, so the
// queries over them answer "none".
void BuildDebugSymbolLists() {}
void HashInlineExpansions(QSymHandles) {}
void BuildSymbolTable() {}
void BuildFunctionList() {}
void BuildFuncIntervalTree() {}
void BuildFileIntervalTree() {}
void HashFileFunctions() {}

QSymHandles GetFuncsAtAddr(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    CElfWrapState& s = State();
    if (s.funcsByAddr.contains(addr)) return s.funcsByAddr.values(addr);
    QIntervals found;
    s.funcIntervalTree.Query(addr, addr, found);
    if (found.isEmpty()) {
        s.funcsByAddr.insert(addr, 0);
    } else {
        // Inserted last to first, so that the values list them in the tree's order.
        for (qsizetype i = found.size() - 1; i >= 0; --i) {
            if (IsFunctionSym(found[i].value)) s.funcsByAddr.insert(addr, found[i].value);
        }
    }
    return s.funcsByAddr.values(addr);
}

int FindElfSymAddrIndex(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    return FindBlockIndex(State().elfSymAddrList, addr);
}

QSymHandles GetElfSymsAtAddr(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    return State().elfSymsByAddr.values(addr);
}

ELF_SYM_HANDLE GetElfSymAtAddr(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    return State().elfSymsByAddr.value(addr, 0);
}

} // namespace ElfWrap
