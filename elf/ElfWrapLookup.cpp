// Name and address indexes over the symbol lists, filled on first use and kept until Close.

#include "elf/ElfWrapState.h"

#include <QThread>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <system_error>
#include <thread>

namespace ElfWrap {

namespace {

enum
{
    kTagInlined = 29,
    kTagNamespace = 57,
};

// The text a symbol is indexed under: its plain name, or its namespace prefix in a list of
// namespaces.
QString KeyText(ELF_SYM_HANDLE h, bool namespaceKeyed)
{
    return namespaceKeyed ? BuildScopePrefix(h) : GetSymQualifiedName(h, false);
}

// HashText of an ASCII name given as length bytes; 0 for no name, an empty one or one with
// other characters (those take the string path).
U32 HashAsciiName(const char* name, size_t length)
{
    if (!name || length == 0) return 0;
    U32 h = 2166136261u;
    for (const unsigned char *p = (const unsigned char*)name, *end = p + length; p < end; p++) {
        if (*p >= 0x80) return 0;
        h ^= *p;
        h *= 16777619u;
    }
    return h;
}

// For each symbol not named in the cache, the hash of the ASCII name the load recorded for it;
// 0 where the name must be found the long way. Runs on several threads for a long list: it only
// reads the load's records and the cache.
ELF_LARGE_VECTOR<U32> HashRecordedNames(const QSymHandles& list, const QHash<ELF_SYM_HANDLE, QString>& cache)
{
    ELF_LARGE_VECTOR<U32> hashes(size_t(list.size()), 0);
    const auto hashPart = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; i++) {
            const ELF_SYM_HANDLE h = list[i];
            const char* name = nullptr;
            size_t length = 0;
            if (h != 0 && !cache.contains(h) && ELF_GetRecordedSymName(h, &name, &length))
                hashes[size_t(i)] = HashAsciiName(name, length);
        }
    };
    constexpr qsizetype kPart = 16384;
    const qsizetype threads = std::min<qsizetype>(
        {qsizetype(std::max(1, QThread::idealThreadCount())), 4, list.size() / kPart + 1});
    std::vector<std::thread> helpers;
    const qsizetype step = (list.size() + threads - 1) / threads;
    for (qsizetype t = 1; t < threads; t++) {
        try {
            helpers.emplace_back(hashPart, t * step, std::min(list.size(), (t + 1) * step));
        } catch (const std::system_error&) {
            hashPart(t * step, std::min(list.size(), (t + 1) * step));
        }
    }
    hashPart(0, std::min(list.size(), step));
    for (std::thread& helper : helpers)
        helper.join();
    return hashes;
}

// The candidates under the name's hash whose key text really is the name: two names may share a
// 32-bit hash.
QSymHandles MatchName(const CNameIndex& index, const QString& name)
{
    QSymHandles found = index.Find(HashText(name));
    found.removeIf([&name](ELF_SYM_HANDLE h) {
        return KeyText(h, false) != name && !(GetSymType(h) == kTagNamespace && BuildScopePrefix(h) == name);
    });
    return found;
}

// Stable sort by hash: three counting passes over 11, 11 and 10 bits.
void SortByHash(CNameEntries& entries)
{
    CNameEntries sorted(entries.size());
    for (int shift = 0; shift < 32; shift += 11) {
        U32 start[2049] = {};
        for (const auto& e : entries)
            start[((e.first >> shift) & 0x7FF) + 1]++;
        for (int i = 1; i <= 2048; i++)
            start[i] += start[i - 1];
        for (const auto& e : entries)
            sorted[start[(e.first >> shift) & 0x7FF]++] = e;
        entries.swap(sorted);
    }
}

void FillNameIndex(CNameIndex& index, const QSymHandles& list)
{
    if (index.isEmpty() && !list.isEmpty()) BuildNameHash(list, index);
}

// The whole scope a symbol sits in: its namespaces, then its enclosing types, outermost first
// ("ns::Outer::Inner").
QString FullScope(ELF_SYM_HANDLE h)
{
    // A function's out-of-line instance (a constructor's, placed outside its namespace) sits in
    // the scope of the function it is an instance of.
    const ELF_SYM_HANDLE origin = ELF_GetSymAbstrInstance(h);
    if (origin != 0 && origin != h) h = origin;
    QString text = GetSymParentTypeName(h);
    const ELF_SYM_HANDLE type = ELF_GetSymParentType(h);
    // A type found by the symbol's own name is the symbol itself, no scope of it.
    if (type == 0 && !text.isEmpty() && FindTypesByName(text).contains(h)) text.clear();
    text = WithEnclosingTypes(type, text);
    const QString spaces = BuildScopePrefix(h);
    if (spaces.isEmpty()) return text;
    return text.isEmpty() ? spaces : spaces + QStringLiteral("::") + text;
}

// Whether a symbol sits in the scope: the scope names the innermost levels of its whole scope, or,
// anchored (the name began with "::"), all of them.
bool InScope(ELF_SYM_HANDLE h, const QString& scope, bool anchored)
{
    const QString full = FullScope(h);
    if (full == scope) return true;
    return !anchored && !scope.isEmpty() && full.endsWith(QStringLiteral("::") + scope);
}

// The scoped lookup shared by the debug symbols, locals and types. A name is split at its last
// "::": the member is a plain name, the scope may hold namespaces and types at any depth; a
// leading "::" names the global scope.
QSymHandles FindScoped(CNameIndex& index, const QSymHandles& list, const QString& name)
{
    const bool anchored = name.startsWith(QStringLiteral("::"));
    const QString path = anchored ? name.mid(2) : name;
    const qsizetype at = path.lastIndexOf(QStringLiteral("::"));
    const QString member = at < 0 ? path : path.mid(at + 2);
    const QString scope = at < 0 ? QString() : path.left(at);
    FillNameIndex(index, list);
    QSymHandles found = MatchName(index, member);
    if (anchored || !scope.isEmpty()) {
        found.removeIf([&scope, anchored](ELF_SYM_HANDLE h) { return !InScope(h, scope, anchored); });
    }
    return found;
}

} // namespace

QSymHandles CNameIndex::Find(U32 hash) const
{
    const auto range =
        std::equal_range(entries.cbegin(), entries.cend(), std::make_pair(hash, ELF_SYM_HANDLE(0)),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    QSymHandles found;
    found.reserve(range.second - range.first);
    for (auto it = range.first; it != range.second; ++it)
        found.append(it->second);
    return found;
}

void BuildNameHash(const QSymHandles& list, CNameIndex& index)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (list.isEmpty()) return;
    const bool namespaceKeyed = GetSymType(list.first()) == kTagNamespace;
    const CElfWrapState& s = State();
    CNameEntries entries;
    // Sized once: a symbol adds at most one name.
    entries.reserve(size_t(list.size()));
    // A plain name not read before is hashed from the library's text: an ASCII text hashes as its
    // UTF-16 form does, without a string object per symbol.
    const ELF_LARGE_VECTOR<U32> recorded =
        namespaceKeyed ? ELF_LARGE_VECTOR<U32>() : HashRecordedNames(list, s.symNameCache);
    for (qsizetype i = 0; i < list.size(); i++) {
        const ELF_SYM_HANDLE h = list[i];
        if (h == 0) continue;
        if (!namespaceKeyed && recorded[size_t(i)] != 0) {
            entries.emplace_back(recorded[size_t(i)], h);
            continue;
        }
        if (!namespaceKeyed && !s.symNameCache.contains(h)) {
            const char* name = ELF_GetSymName(h);
            const U32 hash = HashAsciiName(name, name ? std::strlen(name) : 0);
            if (hash != 0) {
                entries.emplace_back(hash, h);
                continue;
            }
        }
        const QString text = KeyText(h, namespaceKeyed);
        if (!text.isEmpty()) entries.emplace_back(HashText(text), h);
    }
    // The symbols of one hash stay in the order they were added, those of an earlier fill first.
    SortByHash(entries);
    if (index.entries.empty()) {
        index.entries = std::move(entries);
        return;
    }
    CNameEntries both;
    both.reserve(index.entries.size() + entries.size());
    std::merge(index.entries.cbegin(), index.entries.cend(), entries.cbegin(), entries.cend(),
               std::back_inserter(both), [](const auto& a, const auto& b) { return a.first < b.first; });
    index.entries = std::move(both);
}

void BuildAddrHash(const QSymHandles& list, QHash<U32, ELF_SYM_HANDLE>& index)
{
    QMutexLocker lock(&ElfWrapMutex());
    for (ELF_SYM_HANDLE h : list) {
        const I64 addr = GetSymAddress(h);
        if (addr >= 0) index.insert(U32(addr), h);
    }
}

QString WithEnclosingTypes(ELF_SYM_HANDLE type, QString text)
{
    QMutexLocker lock(&ElfWrapMutex());
    constexpr int kMaxTypeDepth = 32;
    for (int depth = 0; type != 0 && depth < kMaxTypeDepth; depth++) {
        const ELF_SYM_HANDLE outer = ELF_GetSymParentType(type);
        if (outer == 0 || outer == type) break;
        text = GetSymQualifiedName(outer, false) + QStringLiteral("::") + text;
        type = outer;
    }
    return text;
}

QString BuildScopePrefix(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    QString text;
    ELF_SYM_HANDLE p = ELF_GetSymParentNamespace(h);
    while (p != 0) {
        const QString name = GetSymQualifiedName(p, false);
        text = text.isEmpty() ? name : name + QStringLiteral("::") + text;
        const ELF_SYM_HANDLE next = ELF_GetSymParentNamespace(p);
        if (next == p) break;
        p = next;
    }
    return text;
}

QPair<QString, QString> SplitScopedName(const QString& name)
{
    const qsizetype i = name.indexOf(QStringLiteral("::"));
    if (i < 0) return {name, QString()};
    return {name.mid(i + 2), name.left(i)};
}

QSymHandles FindDebugSymsByName(const QString& name)
{
    QMutexLocker lock(&ElfWrapMutex());
    CElfWrapState& s = State();
    return FindScoped(s.debugSymsByName, s.debugSymList, name);
}

QSymHandles FindTypesByName(const QString& name)
{
    QMutexLocker lock(&ElfWrapMutex());
    CElfWrapState& s = State();
    return FindScoped(s.typesByName, s.typeList, name);
}

QSymHandles FindLocalSymsByName(const QString& name)
{
    QMutexLocker lock(&ElfWrapMutex());
    CElfWrapState& s = State();
    if (s.scopeFunc != 0 && name == QStringLiteral("this")) {
        const ELF_SYM_HANDLE self = GetThisPointerSym(s.scopeFunc);
        if (self != 0) return {self};
    }
    QSymHandles found = FindScoped(s.localVarsByName, s.localVarList, name);
    // A template instance's value parameter is known by name in its body, as a constant.
    if (found.isEmpty() && s.scopeFunc != 0 && !name.contains(u':')) {
        const ELF_SYM_HANDLE parameter = FindTemplateValueParam(s.scopeFunc, name);
        if (parameter != 0) found.append(parameter);
    }
    return found;
}

QSymHandles FindElfSymsByName(const QString& name)
{
    QMutexLocker lock(&ElfWrapMutex());
    CElfWrapState& s = State();
    FillNameIndex(s.elfSymsByName, s.elfSymList);
    return MatchName(s.elfSymsByName, name);
}

ELF_SYM_HANDLE GetLocalVarAtAddr(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    CElfWrapState& s = State();
    if (s.localVarsByAddr.isEmpty() && !s.localVarList.isEmpty())
        BuildAddrHash(s.localVarList, s.localVarsByAddr);
    return s.localVarsByAddr.value(addr, 0);
}

QSymHandles GetDebugSymsAtAddr(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    CElfWrapState& s = State();
    if (s.debugSymsByAddr.isEmpty() && !s.debugSymList.isEmpty())
        BuildAddrHash(s.debugSymList, s.debugSymsByAddr);
    auto it = s.debugSymsByAddr.constFind(addr);
    if (it == s.debugSymsByAddr.cend()) return {};
    return {it.value()};
}

void OrderSymbolList(QSymHandles& list)
{
    QMutexLocker lock(&ElfWrapMutex());
    QSymHandles debugSyms;
    QSymHandles elfSyms;
    for (ELF_SYM_HANDLE h : list) {
        if (ELF_IsElfSymbol(h))
            elfSyms.append(h);
        else if (GetSymType(h) == kTagInlined)
            debugSyms.prepend(h);
        else
            debugSyms.append(h);
    }
    list = debugSyms + elfSyms;
}

} // namespace ElfWrap
