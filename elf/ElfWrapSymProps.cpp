// Properties of one symbol handle, cached per handle until Close.

#include "elf/ELF_Internal.h"
#include "elf/ElfWrapBases.h"
#include "elf/ElfWrapState.h"

#include "app/SourceText.h"

#include <QFile>

#include <atomic>

namespace ElfWrap {

namespace {

// The cached-property pattern: a miss asks the library once and keeps the answer.
template <class T, class Compute> T Cached(QHash<ELF_SYM_HANDLE, T>& cache, ELF_SYM_HANDLE h, Compute compute)
{
    // The caller must already hold ElfWrapMutex, since nothing is locked here. An empty or zero
    // answer is cached like any other, so a failed lookup is not repeated.
    auto it = cache.constFind(h);
    if (it != cache.cend()) return it.value();
    // compute may call other cached getters, as GetSymParentTypeName does. The iterator is not
    // used after this point, so a rehash caused by such a call does not matter.
    const T value = compute();
    cache.insert(h, value);
    return value;
}

// The location kinds whose address field GetSymAddress can return as a memory address. For
// ELF_LOC_MEM_OFFSET the caller still has to add the offset.
bool IsMemoryLocKind(U32 kind)
{
    return kind == ELF_LOC_MEM || kind == ELF_LOC_MEM_OFFSET || kind == ELF_LOC_MEM_INNER ||
           kind == ELF_LOC_MEM_SP_OFFSET || kind == ELF_LOC_MEM_FB_OFFSET || kind == ELF_LOC_MEM_CFA_OFFSET;
}

} // namespace

// A null handle gives 0xFFFF and leaves the cache alone, so callers can compare the result without
// a separate null test.
int GetSymType(ELF_SYM_HANDLE h)
{
    // The mutex has to be recursive: getters here call each other while holding it, as GetSymLoc
    // does with IsFunctionSym.
    QMutexLocker lock(&ElfWrapMutex());
    if (h == 0) return 0xFFFF;
    return Cached(State().symTypeCache, h, [h] { return int(ELF_GetSymType(h)); });
}

// The result runs parallel to handles: a null handle still takes up a place, as 0xFFFF, so that
// types[i] belongs to handles[i].
std::vector<int> GetSymTypes(const QSymHandles& handles)
{
    QMutexLocker lock(&ElfWrapMutex());
    const QHash<ELF_SYM_HANDLE, int>& cache = State().symTypeCache;
    std::vector<int> types;
    types.reserve(size_t(handles.size()));
    for (ELF_SYM_HANDLE h : handles) {
        if (h == 0) {
            types.push_back(0xFFFF);
            continue;
        }
        const auto known = cache.constFind(h);
        // A miss is answered by the library but not added to the cache, which this batch reader
        // only reads.
        types.push_back(known != cache.cend() ? known.value() : int(ELF_GetSymType(h)));
    }
    return types;
}

CAddrRange GetSymAddrRange(ELF_SYM_HANDLE h)
{
    // A range found here is returned before this function takes the mutex or looks in
    // symAddrRangeCache. Only a miss goes on to the computed and cached range.
    CAddrRange first;
    if (FindFirstSymAddrRange(h, &first)) return first;
    QMutexLocker lock(&ElfWrapMutex());
    if (h == 0) return CAddrRange();
    return Cached(State().symAddrRangeCache, h, [h] { return ComputeSymAddrRange(h); });
}

// A result of 0 is cached too, and IsLocalSym reads it as "not inside a function".
ELF_SYM_HANDLE GetSymParentFunc(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    return Cached(State().symParentFuncCache, h, [h] { return ELF_GetSymParentFunc(h); });
}

// Only the bare name is cached. The parent type is put in front on each call, so "Run" in type
// "Task" gives "Task::Run" with withParentType and "Run" without. GetSymParentTypeName calls back
// with false, which keeps the two from recursing without end.
QString GetSymQualifiedName(ELF_SYM_HANDLE h, bool withParentType)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (h == 0) return QString();
    const QString name = Cached(State().symNameCache, h, [h] { return DecodeName(ELF_GetSymName(h)); });
    if (!withParentType || name.isEmpty()) return name;
    const QString parent = GetSymParentTypeName(h);
    return parent.isEmpty() ? name : parent + QStringLiteral("::") + name;
}

std::vector<bool> HaveSymNames(const QSymHandles& handles)
{
    QMutexLocker lock(&ElfWrapMutex());
    const size_t n = size_t(handles.size());
    std::vector<bool> named(n, false);
    std::vector<U32> textOf(n);
    std::vector<const char*> texts(n);
    std::vector<U32> lengths(n);
    // The library answers for all handles in one call: textOf[i] is the index of handle i's text,
    // and lengths is indexed by text, not by handle.
    const U32 textCount =
        ELF_GetSymNameTexts(handles.constData(), n, textOf.data(), texts.data(), lengths.data());
    for (size_t i = 0; i < n; i++) {
        // An index at or past textCount means that the batch has no text for this handle, so its
        // name is fetched singly. With textCount 3, textOf[i] = 1 reads lengths[1], while
        // textOf[i] = 3 takes the slower way.
        if (textOf[i] < textCount)
            named[i] = lengths[textOf[i]] != 0;
        else
            named[i] = !GetSymQualifiedName(handles[qsizetype(i)], false).isEmpty();
    }
    return named;
}

ELF_SYM_HANDLE GetSymParentType(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (h == 0) return 0;
    return Cached(State().symParentTypeCache, h, [h] { return ELF_GetSymParentType(h); });
}

// An empty result is cached as well, so the search by type name runs at most once per handle while
// the entry stands. Of several types with the same name the first one listed is taken.
QString GetSymParentTypeName(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (h == 0) return QString();
    return Cached(State().symParentTypeNameCache, h, [h] {
        ELF_SYM_HANDLE parent = GetSymParentType(h);
        // A symbol outside any type but named like one takes that type as its scope.
        if (parent == 0) parent = FindTypesByName(GetSymQualifiedName(h, false)).value(0, 0);
        return parent ? GetSymQualifiedName(parent, false) : QString();
    });
}

bool IsFunctionSym(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (h == 0) return false;
    const int type = GetSymType(h);
    // GetSymType returns two sets of numbers in one int, so the handle's origin decides which set
    // to compare with: the ELF_STT_ constants for symbol-table symbols, the plain numbers for the
    // others. Mixing the sets would mistake one kind of symbol for another.
    if (ELF_IsElfSymbol(h)) return type == ELF_STT_FUNC || type == ELF_STT_ARM_TFUNC;
    return type == 46 || type == 29 || type == 21;
}

bool IsLocalSym(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    return h != 0 && GetSymParentFunc(h) != 0;
}

ELF_SYM_LOC GetSymLoc(ELF_SYM_HANDLE h, U32 pc)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (h == 0) return ELF_SYM_LOC{};
    CElfWrapState& s = State();
    // The key is the handle without the pc, so for a symbol that is neither function nor local the
    // first answer serves every later pc. The two tests below fill other caches, not this one, so
    // the iterator stays valid across them.
    auto it = s.symLocCache.constFind(h);
    // Functions and locals move with the pc: they are asked again every time.
    if (it != s.symLocCache.cend() && !IsFunctionSym(h) && !IsLocalSym(h)) return it.value();
    const ELF_SYM_LOC loc = _HasRelocations() ? ELF_GetSymLocEx(h, pc) : ELF_GetSymLoc(h, pc);
    s.symLocCache.insert(h, loc);
    return loc;
}

bool GetLocExpr(const ELF_SYM_LOC& loc, ELF_EXPR* out)
{
    return ELF_GetLocExpr(loc, out);
}

// callPC only selects the function; the call site within it is looked up by returnAddress. Without
// a function at callPC the result is a default location.
ELF_SYM_LOC GetCallSiteValue(U32 callPC, U32 returnAddress, U32 reg)
{
    QMutexLocker lock(&ElfWrapMutex());
    const ELF_SYM_HANDLE function = GetFuncAtAddr(callPC, true);
    if (function == 0) return ELF_SYM_LOC{};
    return ELF_GetCallSiteValue(function, returnAddress, reg);
}

ELF_SYM_LOC GetCallSiteTarget(U32 callPC, U32 returnAddress)
{
    QMutexLocker lock(&ElfWrapMutex());
    const ELF_SYM_HANDLE function = GetFuncAtAddr(callPC, true);
    return function == 0 ? ELF_SYM_LOC{} : ELF_GetCallSiteTarget(function, returnAddress);
}

std::vector<ELF_CALL_SITE> GetCallSites(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    const ELF_SYM_HANDLE function = GetFuncAtAddr(addr, true);
    if (function == 0) return {};
    // Keyed by the function and not by addr, so all addresses that resolve to the same function
    // share one entry.
    return Cached(State().callSitesCache, function, [function] { return ELF_GetCallSites(function); });
}

namespace {
// Atomic because SetLocalLocEvaluator stores it without taking ElfWrapMutex. Until one is set,
// GetSymAddress returns -1 for a local that has no address range.
std::atomic<LocalLocEvaluator> s_localLocEvaluator{nullptr};
} // namespace

void SetLocalLocEvaluator(LocalLocEvaluator evaluator)
{
    s_localLocEvaluator.store(evaluator);
}

// Tries the start of the address range first and the symbol's location second. The result is 64
// bits wide so that -1 for "no address" stays apart from every 32-bit address.
I64 GetSymAddress(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (h == 0) return -1;
    const CAddrRange range = GetSymAddrRange(h);
    if (range.start != 0xFFFFFFFF && !(range == CAddrRange())) return range.start;
    // Evaluated at the current scope pc, so the address of a local holds for that scope only and
    // may differ after the scope moves.
    ELF_SYM_LOC loc = GetSymLoc(h, State().scopePC);
    if (IsLocalSym(h)) {
        ELF_SYM_LOC evaluated;
        // Loaded once, so that the null test and the call use the same pointer even if another
        // thread stores a new one in between. The evaluator reports success as 0.
        const LocalLocEvaluator evaluate = s_localLocEvaluator.load();
        if (!evaluate || evaluate(loc, &evaluated) != 0) return -1;
        loc = evaluated;
    }
    if (!IsMemoryLocKind(loc.kind)) return -1;
    // The sum wraps at 32 bits before it is widened, which makes negative offsets work: 0x20000010
    // with offset -16 gives 0x20000000.
    return I64(loc.kind == ELF_LOC_MEM_OFFSET ? U32(loc.address + U32(loc.offset)) : loc.address);
}

int GetSymSize(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (h == 0) return 0;
    return Cached(State().symSizeCache, h, [h] { return int(ELF_GetSymSize(h)); });
}

int GetSymAccessibility(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (h == 0) return 0;
    return Cached(State().symAccessibilityCache, h, [h] { return ELF_GetSymAccessibility(h); });
}

CSrcLoc GetSymDeclLoc(ELF_SYM_HANDLE h)
{
    CSrcLoc first;
    if (FindFirstDeclLoc(h, &first)) return first;
    QMutexLocker lock(&ElfWrapMutex());
    if (h == 0) return CSrcLoc();
    return Cached(State().symDeclLocCache, h, [h] { return ResolveSymSrcLoc(h, kDeclLine); });
}

// Kept in a cache of its own, apart from the declaration's, because one handle can have both a
// call location and a declaration location.
CSrcLoc GetSymCallLoc(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (h == 0) return CSrcLoc();
    return Cached(State().symCallLocCache, h, [h] { return ResolveSymSrcLoc(h, kCallLine); });
}

QString GetSymScopePrefix(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (h == 0) return QString();
    return Cached(State().symScopePrefixCache, h, [h] { return BuildScopePrefix(h); });
}

// Null handles are skipped, so the result can be shorter than list and its indexes need not match,
// unlike those of GetSymTypes.
QStringList GetSymNames(const QSymHandles& list)
{
    QMutexLocker lock(&ElfWrapMutex());
    QStringList names;
    for (ELF_SYM_HANDLE h : list) {
        if (h == 0) continue;
        const QString name = GetSymQualifiedName(h, false);
        names.append(name.isEmpty() ? DecodeName(ELF_GetSymName(h)) : name);
    }
    return names;
}

QString GetBaseClassText(ELF_SYM_HANDLE type)
{
    QMutexLocker lock(&ElfWrapMutex());
    QStringList names;
    const U32 count = ELF_GetSymInheritanceCnt(type);
    for (U32 i = 0; i < count; i++) {
        // An inheritance entry is a symbol of its own; the class name comes from its data type.
        // Bases without a name are left out of the text.
        const QString name = DecodeName(ELF_GetSymDataTypeName(ELF_GetSymInheritance(type, i)));
        if (!name.isEmpty()) names.append(name);
    }
    return names.join(QStringLiteral(", "));
}

int GetSymSign(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    return ELF_GetSymSign(h);
}

ELF_SYM_HANDLE GetSymDataType(ELF_SYM_HANDLE h, bool resolve)
{
    QMutexLocker lock(&ElfWrapMutex());
    return ELF_GetSymDataType(h, resolve ? 1 : 0);
}

QString GetSymDataTypeName(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    return DecodeName(ELF_GetSymDataTypeName(h));
}

ELF_ARRAY_INFO GetSymArrayInfo(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    const ELF_SYM_CONTEXT c = _ResolveSym("ELF_GetSymArrayInfo", h);
    // Only DWARF symbols carry array information; a symbol-table symbol gets a default
    // ELF_ARRAY_INFO.
    return c.isDwarf ? _ParseDieArrayInfo(c.die) : ELF_ARRAY_INFO{};
}

ELF_SYM_HANDLE GetThisPointerSym(ELF_SYM_HANDLE func)
{
    QMutexLocker lock(&ElfWrapMutex());
    const ELF_SYM_CONTEXT c = _ResolveSym("ELF_GetThisPointerSym", func);
    if (!c.isDwarf) return 0;
    const Dwarf_Die self = _GetThisPointer(c.die);
    return self ? _GetDwarfSymHandle(c.file, self) : 0;
}

ELF_SYM_HANDLE FindTemplateValueParam(ELF_SYM_HANDLE func, const QString& name)
{
    QMutexLocker lock(&ElfWrapMutex());
    const ELF_SYM_CONTEXT c = _ResolveSym("ELF_FindTemplateValueParam", func);
    if (!c.isDwarf || name.isEmpty()) return 0;
    const QByteArray wanted = name.toUtf8();
    // The function's own DIE, then its declaration (GCC lists a template's parameters there).
    Dwarf_Die die = c.die;
    for (int step = 0; die && step < 2; step++) {
        // Asked anew for each step's DIE, because _CreateSibling needs the value that belongs to
        // the DIE whose children are being walked.
        const bool isInfo = _IsInfoDie(die);
        for (Dwarf_Die child = _HasChildren(die) ? _CreateChild(die) : nullptr; child;
             child = _CreateSibling(child, isInfo)) {
            if (_GetDieType(child) != DW_TAG_template_value_param) continue;
            const char* own = _OwnName(child);
            if (!own || wanted != own) continue;
            // The handle is made while the DIE is still allocated; the two calls must keep this
            // order.
            const ELF_SYM_HANDLE found = _GetDwarfSymHandle(c.file, child);
            _DeallocDie(child);
            return found;
        }
        // A function without a separate declaration yields no DIE here, which ends the loop before
        // its second step.
        die = _GetReferenceDie(die, DW_AT_specification);
    }
    return 0;
}

// Looks only at the members of type itself and returns -1 when there is none of that name.
// FindInheritedMembers relies on that -1 to go on into the bases.
int GetSymMemberIdx(ELF_SYM_HANDLE type, const QString& name)
{
    QMutexLocker lock(&ElfWrapMutex());
    CElfWrapState& s = State();
    const QPair<ELF_SYM_HANDLE, QString> key(type, name);
    auto it = s.memberIdxCache.constFind(key);
    if (it != s.memberIdxCache.cend()) return it.value();
    const int idx = ELF_GetSymMemberIdx(type, QFile::encodeName(name).constData());
    // A miss is asked again: the name may be typed in before its type is complete.
    if (idx != -1) s.memberIdxCache.insert(key, idx);
    return idx;
}

namespace {

// Every base subobject that declares the member, depth first through the bases in their order: the
// bases from type down to it, its index there and the declaring class. A base that declares it
// hides its own bases' members of that name. Bases deeper or more than any real hierarchy has (a
// class that names itself as its base, twice) end the search.
struct CInherited
{
    CBaseClassMember found;
    ELF_SYM_HANDLE declaring = 0;
};

// path and budget are shared by the whole recursion. Each append is undone by a removeLast, so
// path is on return what it was on entry, and a match stores a copy of it. A member at index 3 of
// the second base's first base is recorded as path {1, 0} with member 3.
void FindInheritedMembers(ELF_SYM_HANDLE type, const QString& name, QList<int>& path, int* budget,
                          QList<CInherited>& out)
{
    if (path.size() > 32) return;
    const U32 count = ELF_GetSymInheritanceCnt(type);
    // Each base visited, null ones included, uses up one unit. Once the budget reaches 0 it stays
    // at or below it, so the loops of all outer levels stop too.
    for (U32 i = 0; i < count && --*budget > 0; i++) {
        const ELF_SYM_HANDLE base = ELF_GetSymInheritance(type, i);
        if (base == 0) continue;
        const ELF_SYM_HANDLE baseType = ELF_GetSymDataType(base, 0);
        path.append(int(i));
        const int idx = GetSymMemberIdx(baseType, name);
        if (idx != -1)
            out.append({{path, idx}, baseType});
        else
            FindInheritedMembers(baseType, name, path, budget, out);
        path.removeLast();
    }
}

} // namespace

// The search starts at the bases: a member that type declares itself is not looked for, so callers
// have to check that first if it matters to them.
CBaseClassMember FindInheritedMember(ELF_SYM_HANDLE type, const QString& name)
{
    QMutexLocker lock(&ElfWrapMutex());
    QList<CInherited> candidates;
    QList<int> path;
    int budget = 4096;
    FindInheritedMembers(type, name, path, &budget, candidates);
    if (candidates.isEmpty()) return {};
    // Members of two different classes are ambiguous, as the language's lookup says; one class
    // reached on two paths is taken as a virtual base, one object.
    for (const CInherited& c : candidates)
        if (c.declaring != candidates[0].declaring) return {{}, -1, true};
    return candidates[0].found;
}

QPair<int, int> FindBaseClassMember(ELF_SYM_HANDLE type, const QString& name)
{
    const CBaseClassMember found = FindInheritedMember(type, name);
    // Only a member of a direct base fits into a pair. Bases {1} with member 3 give (1, 3); a
    // deeper path such as {0, 2}, an ambiguous name or no match give (-1, -1).
    return found.bases.size() == 1 ? qMakePair(found.bases[0], found.member) : qMakePair(-1, -1);
}

// Falls back step by step: the call location for type 29, the declaration, the line at the
// symbol's address, and last the declaration of the enclosing function. The order matters, as the
// first location that is not null wins.
CSrcLoc GetSymSrcLoc(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (h == 0) return CSrcLoc();
    if (GetSymType(h) == 29) {
        const CSrcLoc call = GetSymCallLoc(h);
        if (!call.IsNull()) return call;
    }
    const CSrcLoc decl = GetSymDeclLoc(h);
    if (!decl.IsNull()) return decl;
    const I64 addr = GetSymAddress(h);
    // The sign test must come before the cast, which would turn the -1 for "no address" into
    // 0xFFFFFFFF.
    if (addr >= 0 && HasSrcLocAtAddr(U32(addr))) {
        const CSrcLoc loc = GetFirstSrcLocAtAddr(U32(addr));
        if (!loc.IsNull()) return loc;
    }
    const CSrcLoc parent = GetSymDeclLoc(GetSymParentFunc(h));
    return parent.IsNull() ? CSrcLoc() : parent;
}

// Takes the first opening brace at or after begin as the start of the body. Each step hands on a
// failure as -1, so a position outside the text, a missing brace or an unmatched one all end in a
// null location.
CSrcLoc GetBodyEndLoc(const CSrcLoc& begin)
{
    const QString text = begin.GetFileText(false);
    const U32 offset = SrcLocToTextOffset(begin, text);
    const qsizetype open = offset == 0xFFFFFFFF ? -1 : text.indexOf(QLatin1Char('{'), qsizetype(offset));
    const qint64 close = open < 0 ? -1 : FindMatchingBrace(text, U32(open));
    return close < 0 ? CSrcLoc() : TextOffsetToSrcLoc(text, begin.file, close);
}

QPair<CSrcLoc, CSrcLoc> GetFuncSrcLineRange(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    // Only types 46 and 29 have a line range here; any other type gets a pair of null locations,
    // even one that IsFunctionSym accepts.
    const U32 type = ELF_GetSymType(h);
    if (type != 46 && type != 29) return {};
    const CAddrRange range = GetSymAddrRange(h);
    CSrcLoc begin = GetSymDeclLoc(h);
    if (begin.IsNull()) {
        // Without a declaration the range begins at the line of the first instruction, or at the
        // next address that has a line if the start has none.
        const I64 a = HasSrcLocAtAddr(range.start) ? I64(range.start) : GetNextLineAddr(range.start);
        if (a >= 0) begin = GetFirstSrcLocAtAddr(U32(a));
        if (begin.IsNull()) return {};
    }
    // The last line is the later of the two last line addresses: an epilogue may sit on an earlier
    // line than the closing brace.
    I64 last = GetPrevLineAddr(range.GetEnd());
    if (last >= 0) {
        const I64 before = GetPrevLineAddr(U32(last));
        if (before >= 0 && GetLastSrcLocAtAddr(U32(before)).line > GetLastSrcLocAtAddr(U32(last)).line)
            last = before;
    }
    CSrcLoc end;
    if (last < 0) {
        // No line address to go by: the brace that closes the body in the source text.
        end = GetBodyEndLoc(begin);
        // The beginning is still useful by itself, so callers must be ready for a valid first
        // location with a null second one.
        if (end.IsNull()) return {begin, CSrcLoc()};
    } else {
        end = GetLastSrcLocAtAddr(U32(last));
    }
    if (end.IsNull()) return {begin, CSrcLoc()};
    // Both ends are given in the file of begin; from the end only the position is kept, whatever
    // file its address belongs to.
    end.file = begin.file;
    return {begin, end};
}

// Narrower than IsMemoryLocKind: of the memory kinds only two count, and only with an address
// other than 0. A register counts unless it is marked undefined or same-value.
bool IsLocAvailable(const ELF_SYM_LOC& loc)
{
    switch (loc.kind) {
    case ELF_LOC_MEM:
    case ELF_LOC_MEM_OFFSET:
        return loc.address != 0;
    case ELF_LOC_REG:
    case ELF_LOC_REG_OFFSET:
        return loc.reg != ELF_REG_UNDEFINED && loc.reg != ELF_REG_SAME_VALUE;
    default:
        return false;
    }
}

namespace {

// Compares only the fields that kind gives a meaning to. Offsets 4 and 8 at the same address are
// the same place for ELF_LOC_MEM but two places for ELF_LOC_MEM_OFFSET.
bool IsPlaceDifferent(U32 kind, U32 address, U32 reg, I32 offset, U32 otherAddress, U32 otherReg,
                      I32 otherOffset)
{
    switch (kind) {
    case ELF_LOC_REG:
        return reg != otherReg;
    case ELF_LOC_REG_OFFSET:
        return reg != otherReg || offset != otherOffset;
    case ELF_LOC_MEM:
    case ELF_LOC_MEM_INNER:
    case ELF_LOC_MEM_SP_OFFSET:
    case ELF_LOC_MEM_FB_OFFSET:
    case ELF_LOC_MEM_CFA_OFFSET:
        return address != otherAddress;
    case ELF_LOC_MEM_OFFSET:
        return address != otherAddress || offset != otherOffset;
    case ELF_LOC_SP_OFFSET:
    case ELF_LOC_FB_OFFSET:
    case ELF_LOC_CFA_OFFSET:
    case ELF_LOC_PARENT_VALUE:
    case ELF_LOC_PARENT_LOC:
        return offset != otherOffset;
    default:
        // A kind that is not listed cannot be compared, so it counts as different, even from an
        // identical location.
        return true;
    }
}

} // namespace

bool IsLocDifferent(const ELF_SYM_LOC& a, const ELF_SYM_LOC& b)
{
    if (a.kind != ELF_LOC_ENTRY_VALUE)
        return IsPlaceDifferent(a.kind, a.address, a.reg, a.offset, b.address, b.reg, b.offset);
    // An entry value is compared by its inner location. The inner fields describe one level only,
    // so an entry value inside another counts as different.
    if (a.innerKind != b.innerKind || a.innerKind == ELF_LOC_ENTRY_VALUE) return true;
    return IsPlaceDifferent(a.innerKind, a.innerAddress, a.innerReg, a.innerOffset, b.innerAddress,
                            b.innerReg, b.innerOffset);
}

} // namespace ElfWrap

namespace Util {

// Any other code gives an empty string, including the 0 that GetSymAccessibility returns for a
// null handle.
QString AccessibilityText(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("public");
    case 2:
        return QStringLiteral("protected");
    case 3:
        return QStringLiteral("private");
    default:
        return QString();
    }
}

} // namespace Util
