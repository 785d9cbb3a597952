// Symbol-side caches of Open (symbol lists, symbol table, function list, interval trees, file
// functions) and the readers over them.

#include "elf/ELF_Internal.h"
#include "elf/ElfWrapState.h"

#include <QDebug>
#include <QSet>

#include <algorithm>

namespace ElfWrap {

namespace {

bool IsElfFuncType(U32 type)
{
    return type == ELF_STT_FUNC || type == ELF_STT_ARM_TFUNC;
}

void WarnNullHandles(const QSymHandles& list)
{
    const qsizetype nulls = list.count(ELF_SYM_HANDLE(0));
    if (nulls > 0) qWarning() << "Warning: found " << nulls << " null pointers in symbol list";
}

// Whether a symbol-table symbol lies in code: an executable section, or no section index.
bool InExecutableSection(ELF_FILE* file, ELF_SYM_HANDLE h)
{
    const int section = ELF_GetSymSectionIdx(h);
    return section == -1 || (ELF_GetSectionFlags(file, U32(section)) & ELF_SHF_EXECINSTR) != 0;
}

bool HasRange(const CAddrRange& r)
{
    return r.start != 0 && r.size != 0;
}

// {start, last halfword, handle}; the end saturates at the top of the address space.
CInterval FuncInterval(const CAddrRange& r, ELF_SYM_HANDLE h)
{
    return CInterval{r.start, U32(r.GetEnd() - 2), h};
}

QString NameOf(ELF_SYM_HANDLE h)
{
    const char* name = ELF_GetSymName(h);
    return name ? QString::fromUtf8(name) : QString();
}

// The lexical block a variable is declared in; nullptr for one declared in its function.
Dwarf_Die EnclosingBlock(Dwarf_Die die)
{
    ELF_FILE* file = die ? _GetDieFile(die) : nullptr;
    if (!file) return nullptr;
    const bool isInfo = _IsInfoDie(die);
    const U32 offset = _GetParentOffById(file, _GetDieIDByOffset(_GetDieOffset(die), isInfo));
    const Dwarf_Die parent = offset ? _GetDieByOffset(file, offset, isInfo) : nullptr;
    return parent && _GetDieType(parent) == DW_TAG_lexical_block ? parent : nullptr;
}

U64 DieOffsetOf(U64 h)
{
    const Dwarf_Die die = h ? _GetDie(ELF_SYM_HANDLE(h)) : nullptr;
    return die ? U64(_GetDieOffset(die)) : 0;
}

} // namespace

void FillSymbolList(QSymHandles& list, U32 (*count)(ELF_FILE*), ELF_SYM_HANDLE (*item)(ELF_FILE*, U32))
{
    QMutexLocker lock(&ElfWrapMutex());
    ELF_FILE* file = State().file;
    const U32 n = count(file);
    list = QSymHandles();
    list.reserve(n);
    for (U32 i = 0; i < n; i++)
        list.append(item(file, i));
    WarnNullHandles(list);
}

void FillLocalVarList(QSymHandles& list, ELF_SYM_HANDLE func)
{
    FillLocalVarScopes(list, func, nullptr);
}

void FillLocalVarScopes(QSymHandles& list, ELF_SYM_HANDLE func, QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE>* scopes)
{
    QMutexLocker lock(&ElfWrapMutex());
    const Dwarf_Die die = _GetDie(func);
    const U32 n = die ? _GetLocalVarCount(die) : 0;
    list = QSymHandles();
    list.reserve(n);
    if (scopes) scopes->clear();
    for (U32 i = 0; i < n; i++)
        list.append(ELF_ResolveSymHandle(&_GetLocalVar, func, int(i)));
    // A variable without a name (an unnamed parameter) cannot be shown or named.
    list.removeIf([](ELF_SYM_HANDLE h) { return h && NameOf(h).isEmpty(); });
    // An inlined or out-of-line instance of an abstract function gives places to some of its
    // variables only; the others it lists as the abstract function's, not available here, in the
    // instance's block made from theirs (in the function where it has none). A name the instance
    // declares itself is not listed twice.
    const ELF_SYM_HANDLE origin = func ? ELF_GetSymAbstrInstance(func) : 0;
    const Dwarf_Die originDie = origin && origin != func ? _GetDie(origin) : nullptr;
    const U32 inherited = originDie ? _GetLocalVarCount(originDie) : 0;
    if (inherited > 0) {
        QSet<ELF_SYM_HANDLE> given;
        QSet<QString> names;
        QHash<U32, ELF_SYM_HANDLE> blockVariable;
        for (ELF_SYM_HANDLE h : list) {
            if (h == 0) continue;
            names.insert(NameOf(h));
            if (const ELF_SYM_HANDLE o = ELF_GetSymAbstrInstance(h)) given.insert(o);
            const Dwarf_Die block = EnclosingBlock(_GetDie(h));
            const Dwarf_Die blockOrigin = block ? _GetAbstractInstanceOf(block) : nullptr;
            if (blockOrigin) blockVariable.insert(_GetDieOffset(blockOrigin), h);
        }
        for (U32 i = 0; i < inherited; i++) {
            const ELF_SYM_HANDLE h = ELF_ResolveSymHandle(&_GetLocalVar, origin, int(i));
            if (h == 0 || given.contains(h)) continue;
            const QString name = NameOf(h);
            if (name.isEmpty() || names.contains(name)) continue;
            list.append(h);
            const Dwarf_Die block = EnclosingBlock(_GetDie(h));
            const ELF_SYM_HANDLE sibling = block ? blockVariable.value(_GetDieOffset(block), 0) : 0;
            if (sibling && scopes) scopes->insert(h, sibling);
        }
    }
    WarnNullHandles(list);
}

// Step 10
void BuildDebugSymbolLists()
{
    CElfWrapState& s = State();
    FillSymbolList(s.inlineFuncList, &ELF_GetInlineFuncCnt, &ELF_GetInlineFuncSym);
    FillSymbolList(s.debugFuncList, &ELF_GetDebugFuncCnt, &ELF_GetDebugFuncSym);
    FillSymbolList(s.globalVarList, &ELF_GetGlobalVarCnt, &ELF_GetGlobalVarSym);
    FillSymbolList(s.namespaceList, &ELF_GetNamespaceCnt, &ELF_GetNamespaceSym);
    FillSymbolList(s.typeList, &ELF_GetTypeCnt, &ELF_GetTypeSym);
    s.debugSymList.reserve(s.inlineFuncList.size() + s.debugFuncList.size() + s.globalVarList.size() +
                           s.namespaceList.size());
    s.debugSymList << s.inlineFuncList << s.debugFuncList << s.globalVarList << s.namespaceList;
}

// Step 11
void HashInlineExpansions(QSymHandles inlineFuncs)
{
    CElfWrapState& s = State();
    const qsizetype n = inlineFuncs.size();
    QSymHandles origins;
    origins.reserve(n);
    for (ELF_SYM_HANDLE h : inlineFuncs)
        origins.append(ELF_GetSymAbstrInstance(h));
    // Added in the map's own order (by function, the instances listed last first), so that it
    // needs no sort of its own: where the functions' handles differ only in their ids (one
    // file's DIEs), by a stable sort of the ids in two passes of counts over the instances taken
    // last first; as pairs otherwise.
    constexpr ELF_SYM_HANDLE kIdMask = 0x3FFFFFF; // 26 bits
    const auto known = std::find_if(origins.cbegin(), origins.cend(), [](ELF_SYM_HANDLE h) { return h != 0; });
    const ELF_SYM_HANDLE common = known == origins.cend() ? 0 : *known & ~kIdMask;
    std::vector<U32> order;
    if (n <= 0x7FFFFFFF && std::all_of(origins.cbegin(), origins.cend(), [common](ELF_SYM_HANDLE h) {
            return h == 0 || (h & ~kIdMask) == common;
        })) {
        // The key of no function (0) comes first, as its handle does.
        const size_t count = size_t(n);
        std::vector<U32> keys(count);
        for (qsizetype i = 0; i < n; i++)
            keys[size_t(i)] = origins[i] ? U32(origins[i] & kIdMask) + 1 : 0;
        std::vector<U32> from(count);
        for (qsizetype i = 0; i < n; i++)
            from[size_t(i)] = U32(n - 1 - i);
        order.resize(count);
        const auto pass = [&keys](const std::vector<U32>& in, std::vector<U32>& out, int shift, U32 buckets) {
            std::vector<U32> at(buckets + 1, 0);
            for (U32 i : in)
                at[((keys[i] >> shift) & (buckets - 1)) + 1]++;
            for (U32 b = 0; b < buckets; b++)
                at[b + 1] += at[b];
            for (U32 i : in)
                out[at[(keys[i] >> shift) & (buckets - 1)]++] = i;
        };
        pass(from, order, 0, 1u << 14);
        pass(order, from, 14, 1u << 13);
        order.swap(from);
    } else {
        order.resize(size_t(n));
        for (qsizetype i = 0; i < n; i++)
            order[size_t(i)] = U32(i);
        std::sort(order.begin(), order.end(), [&origins](U32 a, U32 b) {
            return origins[a] != origins[b] ? origins[a] < origins[b] : a > b;
        });
    }
    s.inlinesByOrigin.reserve(n);
    for (U32 i : order)
        s.inlinesByOrigin.insert(origins[i], inlineFuncs[i], i);
    s.inlinesByOrigin.Skip(U32(n));
    s.inlineFuncList = QSymHandles();
}

// Step 12
void BuildSymbolTable()
{
    CElfWrapState& s = State();
    s.elfFuncTmpList.clear();
    s.elfSymsByAddr.clear();
    s.elfSymList.clear();
    s.elfSymAddrList.clear();
    QSet<U32> addrs;
    const bool relocated = _HasRelocations();
    const U32 n = ELF_GetSymCnt(s.file);
    for (U32 i = 0; i < n; i++) {
        const ELF_SYM_HANDLE h = ELF_GetSymHandle(s.file, i);
        if (h == 0 || !InExecutableSection(s.file, h)) continue;
        U32 value = ELF_GetSymValue(h);
        if (relocated) value = ELF_LinkToLoadAddr(value, 1, 0);
        if (value < 2) continue;
        const U32 a = value & ~1u;
        if (IsElfFuncType(ELF_GetSymType(h))) {
            const QString name = GetSymQualifiedName(h, false);
            if (name.startsWith(QLatin1Char('?')) || name.startsWith(QLatin1Char('$'))) continue;
            s.elfFuncTmpList.append(h);
        }
        s.elfSymsByAddr.insert(a, h);
        s.elfSymList.append(h);
        addrs.insert(a);
    }
    s.elfSymAddrList = addrs.values();
    std::sort(s.elfSymAddrList.begin(), s.elfSymAddrList.end());
    // A function symbol leads the symbols of its address, even where it shares the address with
    // labels or mapping symbols listed before it.
    for (U32 a : s.elfSymAddrList) {
        const QSymHandles syms = s.elfSymsByAddr.values(a);
        if (IsElfFuncType(ELF_GetSymType(syms.first()))) continue;
        for (ELF_SYM_HANDLE h : syms) {
            if (IsElfFuncType(ELF_GetSymType(h))) {
                s.elfSymsByAddr.insert(a, h);
                break;
            }
        }
    }
}

CInlineRanges CollectInlineRanges(bool withRanges)
{
    CElfWrapState& s = State();
    CInlineRanges inlines;
    const size_t n = size_t(s.inlinesByOrigin.size());
    inlines.origins.reserve(n);
    inlines.handles.reserve(n);
    inlines.extents.reserve(n);
    // The instances of one function follow each other.
    const auto end = s.inlinesByOrigin.end();
    for (auto it = s.inlinesByOrigin.begin(); it != end; ++it) {
        if (inlines.origins.empty() || inlines.origins.back() != it->key)
            inlines.firstByOrigin.emplace_back(it->key, qsizetype(inlines.origins.size()));
        inlines.origins.push_back(it->key);
        inlines.handles.push_back(it->value);
        inlines.extents.push_back(withRanges ? CAddrRange() : GetSymAddrRange(it->value));
    }
    std::sort(inlines.firstByOrigin.begin(), inlines.firstByOrigin.end());
    if (!withRanges) return inlines;
    // Read in the order of the handles: the library keeps its records by DIE, so that neighbours
    // share cache lines. The instances were added in the library's list order, mostly the
    // handles' order already.
    ELF_LARGE_VECTOR<std::pair<ELF_SYM_HANDLE, qsizetype>> order(n, {0, -1});
    bool placed = true;
    qsizetype k = 0;
    for (auto it = s.inlinesByOrigin.begin(); it != end; ++it, ++k) {
        if (it->seq < n && order[it->seq].second < 0)
            order[it->seq] = {it->value, k};
        else
            placed = false;
    }
    if (!placed) {
        for (size_t i = 0; i < n; i++)
            order[i] = {inlines.handles[i], qsizetype(i)};
    }
    if (!std::is_sorted(order.begin(), order.end())) std::sort(order.begin(), order.end());
    s.inlineOuterCache.Reserve(n);
    inlines.rangeStarts.resize(n);
    inlines.rangeEnds.resize(n);
    // Most instances have one range. Read under one lock, straight into the list.
    inlines.ranges.reserve(n);
    QMutexLocker lock(&ElfWrapMutex());
    for (const auto& [h, i] : std::as_const(order)) {
        inlines.rangeStarts[i] = U32(inlines.ranges.size());
        if (h != 0) AppendSymRanges(h, &inlines.extents[i], inlines.ranges);
        inlines.rangeEnds[i] = U32(inlines.ranges.size());
    }
    return inlines;
}

// Step 13
void BuildFunctionList()
{
    BuildFunctionList(CollectInlineRanges(false));
}

void BuildFunctionList(const CInlineRanges& inlines)
{
    CElfWrapState& s = State();
    s.functionList.clear();
    s.functionsWithoutSource.clear();
    QHash<U32, U32> sizeByStart;
    QHash<U32, ELF_SYM_HANDLE> funcByStart;
    for (ELF_SYM_HANDLE h : s.debugFuncList) {
        const qsizetype first = inlines.FirstOf(h);
        if (first < 0) {
            const CAddrRange r = GetSymAddrRange(h);
            if (!HasRange(r)) continue;
            auto known = sizeByStart.constFind(r.start);
            if (known != sizeByStart.cend() && known.value() >= r.size) continue;
            sizeByStart.insert(r.start, r.size);
            funcByStart.insert(r.start, h);
            continue;
        }
        // The instances as the map lists them, the one added last first. An inline-only
        // function never takes the place of an out-of-line function starting there.
        for (size_t i = size_t(first); i < inlines.origins.size() && inlines.origins[i] == h; i++) {
            const CAddrRange& r = inlines.extents[i];
            if (!HasRange(r)) continue;
            if (!sizeByStart.contains(r.start)) funcByStart.insert(r.start, h);
            break;
        }
    }
    s.debugFuncList = QSymHandles();
    for (ELF_SYM_HANDLE h : s.elfFuncTmpList) {
        const CAddrRange r = GetSymAddrRange(h);
        if (!HasRange(r) || sizeByStart.contains(r.start)) continue;
        funcByStart.insert(r.start, h);
        sizeByStart.insert(r.start, r.size);
    }
    s.elfFuncTmpList = QSymHandles();
    s.functionList = funcByStart.values();
}

// Step 14
void BuildFuncIntervalTree(const CInlineRanges& inlines)
{
    CElfWrapState& s = State();
    // The tree keeps its own copies: the list it is built from goes with the step.
    ELF_LARGE_VECTOR<CInterval> intervals;
    intervals.reserve(size_t(s.functionList.size()) + inlines.ranges.size());
    for (ELF_SYM_HANDLE h : s.functionList) {
        if (!IsFunctionSym(h)) continue;
        const CAddrRange r = GetSymAddrRange(h);
        if (HasRange(r)) intervals.push_back(FuncInterval(r, h));
    }
    // Every inlined instance with code, also those whose function lost its start address in the
    // function list to another inlined function starting there (nested inlines often share their
    // first instruction).
    // An instance with several ranges gets one interval per range: its gaps belong to others.
    for (size_t i = 0; i < inlines.rangeEnds.size(); i++) {
        for (U32 k = inlines.rangeStarts[i]; k < inlines.rangeEnds[i]; k++) {
            if (HasRange(inlines.ranges[k]))
                intervals.push_back(FuncInterval(inlines.ranges[k], inlines.handles[i]));
        }
    }
    s.funcIntervalTree = CIntervalTree(intervals.data(), qsizetype(intervals.size()));
}

// Step 15
void BuildFileIntervalTree()
{
    CElfWrapState& s = State();
    s.fileIntervals.clear();
    for (U32 id : GetFileIndexList()) {
        const CAddrRange span = GetFileSpan(id);
        if (span.size != 0) s.fileIntervals.append(CInterval{span.start, U32(span.GetEnd() - 2), id});
    }
    s.fileIntervalTree = CIntervalTree(s.fileIntervals);
}

// Step 16
void HashFileFunctions(const CInlineRanges& inlines)
{
    CElfWrapState& s = State();
    auto hashAt = [&s](ELF_SYM_HANDLE h, U32 start) {
        if (start == 0) return;
        const I64 file = FindFileOfAddr(start);
        if (file >= 0) s.funcsByFileId.insert(U32(file), h);
    };
    for (ELF_SYM_HANDLE h : s.functionList)
        hashAt(h, GetSymAddrRange(h).start);
    for (size_t i = 0; i < inlines.handles.size(); i++)
        hashAt(inlines.handles[i], inlines.extents[i].start);
}

QSymHandles GetFuncsAtAddr(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    CElfWrapState& s = State();
    if (s.funcsByAddr.contains(addr)) return s.funcsByAddr.values(addr);
    QIntervals found;
    s.funcIntervalTree.Query(addr, addr, found);
    // Outermost first, whatever the tree's layout: by start, the longer first, and at equal
    // extents the enclosing DIE (lower offset) first.
    std::sort(found.begin(), found.end(), [](const CInterval& a, const CInterval& b) {
        if (a.start != b.start) return a.start < b.start;
        if (a.stop != b.stop) return a.stop > b.stop;
        return DieOffsetOf(a.value) < DieOffsetOf(b.value);
    });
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
