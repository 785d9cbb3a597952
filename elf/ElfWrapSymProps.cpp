// Properties of one symbol handle, cached per handle until Close.

#include "elf/ELF_Internal.h"
#include "elf/ElfWrapPending.h"
#include "elf/ElfWrapState.h"

namespace ElfWrap {

namespace {

// The cached-property pattern: a miss asks the library once and keeps the answer.
template <class T, class Compute> T Cached(QHash<ELF_SYM_HANDLE, T>& cache, ELF_SYM_HANDLE h, Compute compute)
{
    auto it = cache.constFind(h);
    if (it != cache.cend()) return it.value();
    const T value = compute();
    cache.insert(h, value);
    return value;
}

bool IsMemoryLocKind(U32 kind)
{
    return kind == ELF_LOC_MEM || kind == ELF_LOC_MEM_OFFSET || kind == ELF_LOC_MEM_INNER ||
           kind == ELF_LOC_MEM_SP_OFFSET || kind == ELF_LOC_MEM_FB_OFFSET || kind == ELF_LOC_MEM_CFA_OFFSET;
}

} // namespace

int GetSymType(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (h == 0) return 0xFFFF;
    return Cached(State().symTypeCache, h, [h] { return int(ELF_GetSymType(h)); });
}

CAddrRange GetSymAddrRange(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (h == 0) return CAddrRange();
    return Cached(State().symAddrRangeCache, h, [h] { return ComputeSymAddrRange(h); });
}

ELF_SYM_HANDLE GetSymParentFunc(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    return Cached(State().symParentFuncCache, h, [h] { return ELF_GetSymParentFunc(h); });
}

QString GetSymQualifiedName(ELF_SYM_HANDLE h, bool withParentType)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (h == 0) return QString();
    const QString name = Cached(State().symNameCache, h, [h] { return DecodeName(ELF_GetSymName(h)); });
    if (!withParentType || name.isEmpty()) return name;
    const QString parent = GetSymParentTypeName(h);
    return parent.isEmpty() ? name : parent + QStringLiteral("::") + name;
}

QString GetSymParentTypeName(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (h == 0) return QString();
    return Cached(State().symParentTypeNameCache, h, [h] {
        const ELF_SYM_HANDLE parent = ELF_GetSymParentType(h);
        return parent ? GetSymQualifiedName(parent, false) : QString();
    });
}

bool IsFunctionSym(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (h == 0) return false;
    const int type = GetSymType(h);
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
    auto it = s.symLocCache.constFind(h);
    // Functions and locals move with the pc: they are asked again every time.
    if (it != s.symLocCache.cend() && !IsFunctionSym(h) && !IsLocalSym(h)) return it.value();
    const ELF_SYM_LOC loc = _HasRelocations() ? ELF_GetSymLocEx(h, pc) : ELF_GetSymLoc(h, pc);
    s.symLocCache.insert(h, loc);
    return loc;
}

I64 GetSymAddress(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (h == 0) return -1;
    const CAddrRange range = GetSymAddrRange(h);
    if (range.start != 0xFFFFFFFF && !(range == CAddrRange())) return range.start;
    ELF_SYM_LOC loc = GetSymLoc(h, State().scopePC);
    if (IsLocalSym(h)) {
        ELF_SYM_LOC evaluated;
        if (ElfWrapPending::CCallStack_EvalDataLocation(loc, &evaluated) != 0) return -1;
        loc = evaluated;
    }
    return IsMemoryLocKind(loc.kind) ? I64(loc.address) : -1;
}

} // namespace ElfWrap
