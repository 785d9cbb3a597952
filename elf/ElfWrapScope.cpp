// Symbol lookup by name and address over all indexes, the local scope, and user texts turned into
// symbols, addresses, source locations and data locations.

#include "elf/ElfWrapState.h"

#include "elf/ELF_ConstValue.h"

#include <QSet>

namespace ElfWrap {

namespace {

constexpr int kTagVariable = 0x34; // DW_TAG_variable

// A text that base-16 conversion accepts whole is a number, even one that reads like a name.
bool ParseNumber(const QString& text, U32* value)
{
    bool ok = false;
    *value = text.toUInt(&ok, 16);
    return ok;
}

} // namespace

QSymHandles CollectSymbolsByName(const QString& name, bool debugSyms, bool localVars, bool types,
                                 bool elfSyms)
{
    QMutexLocker lock(&ElfWrapMutex());
    QSymHandles list;
    if (name.isEmpty()) return list;
    // The index lookups hand back their source list's order; among equal names the symbol the
    // library lists last takes precedence, so each group is taken from its end.
    auto addReversed = [&list](const QSymHandles& found) {
        list.append(QSymHandles(found.crbegin(), found.crend()));
    };
    if (localVars) addReversed(FindLocalSymsByName(name));
    if (debugSyms) addReversed(FindDebugSymsByName(name));
    if (types) addReversed(FindTypesByName(name));
    if (elfSyms) addReversed(FindElfSymsByName(name));
    OrderSymbolList(list);
    return list;
}

ELF_SYM_HANDLE FindSymbolByName(const QString& name, bool debugSyms, bool localVars, bool types, bool elfSyms)
{
    // The debug symbols come first in the list, and main's definition first among them.
    ELF_SYM_HANDLE first = 0;
    if (debugSyms && FindFirstAnswerByName(name, &first)) return first;
    QMutexLocker lock(&ElfWrapMutex());
    const QSymHandles list = CollectSymbolsByName(name, debugSyms, localVars, types, elfSyms);
    return list.isEmpty() ? 0 : list.first();
}

QSymHandles CollectSymsAtAddr(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    QSymHandles list;
    if (addr == 0) return list;
    if (const ELF_SYM_HANDLE local = GetLocalVarAtAddr(addr)) list.append(local);
    list += GetDebugSymsAtAddr(addr);
    list += GetElfSymsAtAddr(addr);
    OrderSymbolList(list);
    return list;
}

ELF_SYM_HANDLE FindSymAtAddr(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    const QSymHandles list = CollectSymsAtAddr(addr);
    return list.isEmpty() ? 0 : list.first();
}

void SetScopePC(U32 pc)
{
    QMutexLocker lock(&ElfWrapMutex());
    SetScopeFunc(State().file ? GetFuncAtAddr(pc, false) : 0, pc);
}

void SetScopeFunc(ELF_SYM_HANDLE func, U32 pc)
{
    QMutexLocker lock(&ElfWrapMutex());
    CElfWrapState& s = State();
    const bool samePC = pc == s.scopePC;
    s.scopePC = pc;
    if (!s.file) return;
    if (func == s.scopeFunc && samePC) {
        // Addresses of locals depend on the frame, which may have changed.
        s.localVarsByAddr.clear();
        return;
    }
    if (func != s.scopeFunc) FillLocalVarScopes(s.functionLocals, func, &s.inheritedLocalScopes);
    // The locals of the blocks that hold the PC, as a name is looked up there: a block the PC is
    // not in may declare one of the same name. A local taken from the abstract function is in the
    // blocks of the instance's variable beside it.
    QSymHandles list;
    list.reserve(s.functionLocals.size());
    for (ELF_SYM_HANDLE h : s.functionLocals)
        if (ELF_IsSymInBlocksAt(s.inheritedLocalScopes.value(h, h), pc) != 0) list.append(h);
    if (func != s.scopeFunc || list != s.localVarList) {
        s.localVarList = list;
        s.localVarsByName.clear();
    }
    s.localVarsByAddr.clear();
    s.scopeFunc = func;
}

QSymHandles GetLocalVars(bool all)
{
    QMutexLocker lock(&ElfWrapMutex());
    const QSymHandles& locals = State().localVarList;
    QSymHandles list;
    list.reserve(locals.size());
    for (ELF_SYM_HANDLE h : locals) {
        // A variable known only by a constant block of bytes (a double the compiler folded) is no
        // local gdb lists; its name still reads.
        if (GetSymType(h) == kTagVariable && ELF_IsSymConstBlock(h) == 1) continue;
        if (all || GetSymAddress(h) != -1) list.append(h);
    }
    return list;
}

QSymHandles GetFunctionList()
{
    QMutexLocker lock(&ElfWrapMutex());
    return State().functionList;
}

QSymHandles GetGlobalVarList()
{
    QMutexLocker lock(&ElfWrapMutex());
    return State().globalVarList;
}

QSymHandles GetInlineInstances(ELF_SYM_HANDLE func)
{
    QMutexLocker lock(&ElfWrapMutex());
    return func ? State().inlinesByOrigin.values(func) : State().inlineFuncList;
}

QSymHandles GetFunctionsWithoutSource()
{
    QMutexLocker lock(&ElfWrapMutex());
    CElfWrapState& s = State();
    if (s.functionsWithoutSource.isEmpty()) {
        for (ELF_SYM_HANDLE h : s.functionList) {
            CAddrRange range = GetSymAddrRange(h);
            // An inline-only function has no code of its own: its code is its inlined instances.
            if (range.size == 0) {
                const QSymHandles instances = s.inlinesByOrigin.values(h);
                if (!instances.isEmpty()) range = GetSymAddrRange(instances.last());
            }
            if (FindFileOfAddr(range.start) == -1) s.functionsWithoutSource.append(h);
        }
    }
    return s.functionsWithoutSource;
}

QSymHandles GetScopeChain(const QSymHandles& symbols)
{
    QMutexLocker lock(&ElfWrapMutex());
    QSymHandles chain;
    if (!State().file) return chain;
    // The parent types met so far: a type's class and namespace entries depend on the type alone,
    // so each is looked at once rather than per function (and the chain is never searched).
    QSet<ELF_SYM_HANDLE> types;
    QSet<ELF_SYM_HANDLE> namespaces;
    for (ELF_SYM_HANDLE h : symbols) {
        if (!h) continue;
        // Only classes are listed, and only the namespace of the enclosing class.
        const ELF_SYM_HANDLE type = GetSymParentType(h);
        if (!type || types.contains(type)) continue;
        types.insert(type);
        if (GetSymType(type) == 2) chain.append(type);
        const ELF_SYM_HANDLE ns = ELF_GetSymParentNamespace(type);
        if (ns && !namespaces.contains(ns) && GetSymType(ns) == 57) {
            namespaces.insert(ns);
            chain.append(ns);
        }
    }
    return chain;
}

QSymHandles GetScopeMembers(const QSymHandles& symbols, ELF_SYM_HANDLE scope)
{
    QMutexLocker lock(&ElfWrapMutex());
    QSymHandles members;
    if (!State().file || !scope) return members;
    const QString name = GetSymQualifiedName(scope, false);
    const bool isNamespace = GetSymType(scope) == 57;
    for (ELF_SYM_HANDLE h : symbols) {
        if (!h) continue;
        const ELF_SYM_HANDLE parent = isNamespace ? ELF_GetSymParentNamespace(h) : GetSymParentType(h);
        if (parent && GetSymQualifiedName(parent, false) == name) members.append(h);
    }
    return members;
}

CSrcLoc ResolveTextToSrcLoc(const QString& text)
{
    QMutexLocker lock(&ElfWrapMutex());
    CSrcLoc loc = CSrcLoc::FromString(text);
    if (!loc.IsNull()) return loc;
    U32 addr = 0;
    if (ParseNumber(text, &addr)) {
        loc = GetLastSrcLocAtAddr(addr);
        if (!loc.IsNull()) return loc;
        const ELF_SYM_HANDLE func = GetFuncAtAddr(addr, true);
        return func ? GetSymSrcLoc(func) : loc;
    }
    for (ELF_SYM_HANDLE h : CollectSymbolsByName(text, true, true, false, true)) {
        loc = GetSymSrcLoc(h);
        if (!loc.IsNull()) return loc;
    }
    return CSrcLoc();
}

I64 ResolveTextToAddr(const QString& text, int* kind)
{
    QMutexLocker lock(&ElfWrapMutex());
    int dummy = 0;
    int& k = kind ? *kind : dummy;
    k = -1;
    U32 number = 0;
    if (ParseNumber(text, &number)) {
        k = 0;
        return number;
    }
    const QSymHandles syms = CollectSymbolsByName(text, true, true, false, true);
    for (ELF_SYM_HANDLE h : syms) {
        const I64 addr = GetSymAddress(h);
        if (addr >= 0) {
            k = 2;
            return addr;
        }
    }
    for (ELF_SYM_HANDLE h : syms) {
        const CSrcLoc decl = GetSymDeclLoc(h);
        if (HasLineCode(decl)) {
            k = 3;
            return GetSrcLineAddr(decl);
        }
    }
    const CSrcLoc loc = ResolveTextToSrcLoc(text);
    if (HasLineCode(loc)) {
        k = 1;
        return GetSrcLineAddr(loc);
    }
    return -1;
}

namespace {

// Where gdb's break plants a breakpoint on each of the functions, ascending, with the function each
// location names: where GetFuncBreakAddr says in each out-of-line copy (the copy), at the start of
// each inlined call (the inlined instance).
QList<QPair<U32, ELF_SYM_HANDLE>> FuncBreakPlaces(const QSymHandles& functions)
{
    QList<QPair<U32, ELF_SYM_HANDLE>> places;
    QSet<ELF_SYM_HANDLE> origins;
    for (ELF_SYM_HANDLE h : functions) {
        if (!IsFunctionSym(h)) continue;
        const I64 addr = GetSymAddress(h);
        if (GetSymType(h) == 29) {
            if (addr >= 0) places.append({U32(addr), h});
            continue;
        }
        if (addr >= 0) places.append({GetFuncBreakAddr(U32(addr)), h});
        origins.insert(h);
    }
    // The calls inlined from each function of the name.
    for (ELF_SYM_HANDLE origin : std::as_const(origins)) {
        for (ELF_SYM_HANDLE h : GetInlineInstances(origin)) {
            const I64 entry = GetSymAddress(h);
            if (entry >= 0) places.append({U32(entry), h});
        }
    }
    // One place per address, the first function listed for it.
    std::stable_sort(places.begin(), places.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    places.erase(std::unique(places.begin(), places.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 places.end());
    return places;
}

QList<U32> FuncBreakAddrs(const QSymHandles& functions)
{
    QList<U32> addrs;
    for (const auto& place : FuncBreakPlaces(functions))
        addrs.append(place.first);
    return addrs;
}

} // namespace

I64 ResolveTextToBreakAddr(const QString& text, int* kind)
{
    QMutexLocker lock(&ElfWrapMutex());
    int dummy = 0;
    int& k = kind ? *kind : dummy;
    const I64 addr = ResolveTextToAddr(text, &k);
    if (addr < 0) {
        // A function named as gdb names it: the first place of them.
        const QList<U32> named = FuncBreakAddrs(FindFuncsByGdbName(text));
        if (!named.isEmpty()) k = 2;
        return named.isEmpty() ? addr : I64(named.first());
    }
    return k == 2 ? I64(GetFuncBreakAddr(U32(addr))) : addr;
}

QList<U32> ResolveTextToBreakAddrs(const QString& text, QSymHandles* functions)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (functions) functions->clear();
    int kind = -1;
    const I64 first = ResolveTextToBreakAddr(text, &kind);
    if (first < 0) return {};
    QList<U32> addrs;
    if (kind == 1) {
        // A source line: where a breakpoint on it is planted, every place of it (gdb's break,
        // until and advance), not the line's first row, which a loop's head may run only once.
        addrs = GetLineBreakAddrs(ResolveTextToSrcLoc(text));
    } else if (kind == 2) {
        QSymHandles named = CollectSymbolsByName(text, true, false, false, true);
        if (named.isEmpty()) named = FindFuncsByGdbName(text);
        for (const auto& [addr, func] : FuncBreakPlaces(named)) {
            addrs.append(addr);
            if (functions) functions->append(func);
        }
    }
    if (addrs.isEmpty()) {
        addrs = {U32(first)};
        if (functions) functions->clear();
    }
    // A line, a number or a declaration line names the innermost function at each address.
    if (functions && functions->size() != addrs.size()) *functions = QSymHandles(addrs.size(), 0);
    return addrs;
}

ELF_SYM_LOC ResolveSymbolText(const QString& text, U32 pc)
{
    QMutexLocker lock(&ElfWrapMutex());
    ELF_SYM_LOC loc{};
    U32 number = 0;
    if (ParseNumber(text, &number)) {
        loc.kind = ELF_LOC_MEM;
        loc.address = number;
        return loc;
    }
    const ELF_SYM_HANDLE h = FindSymbolByName(text, true, true, true, true);
    if (!h) return loc;
    if (IsFunctionSym(h)) {
        loc.kind = ELF_LOC_MEM;
        loc.address = U32(GetSymAddress(h));
        return loc;
    }
    return GetSymLoc(h, pc);
}

} // namespace ElfWrap
