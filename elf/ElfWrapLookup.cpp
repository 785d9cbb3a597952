// Name and address indexes over the symbol lists, filled on first use and kept until Close.

#include "elf/ElfWrapState.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <vector>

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
    const unsigned char* p = (const unsigned char*)name;
    // The bytes' top bits eight bytes at a time, then the hash byte by byte.
    U64 high = 0;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        U64 word;
        std::memcpy(&word, p + i, 8);
        high |= word;
    }
    for (; i < length; i++)
        high |= p[i];
    if (high & 0x8080808080808080ull) return 0;
    U32 h = 2166136261u;
    for (i = 0; i + 4 <= length; i += 4) {
        h = (h ^ p[i]) * 16777619u;
        h = (h ^ p[i + 1]) * 16777619u;
        h = (h ^ p[i + 2]) * 16777619u;
        h = (h ^ p[i + 3]) * 16777619u;
    }
    for (; i < length; i++)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

// Numbers given in order of first use to 64-bit keys (not 0): open addressing over a power of two
// of slots, grown at half full.
class CKeyNumbers
{
public:
    static constexpr U32 kNone = 0xFFFFFFFF;

    CKeyNumbers() { Resize(1024); }

    // The number under the key, kNone until the caller sets it.
    U32& At(U64 key)
    {
        if (m_used * 2 >= m_keys.size()) Resize(m_keys.size() * 2);
        const size_t i = Slot(key);
        if (m_keys[i] == 0) {
            m_keys[i] = key;
            m_numbers[i] = kNone;
            m_used++;
        }
        return m_numbers[i];
    }

private:
    size_t Slot(U64 key) const
    {
        const size_t mask = m_keys.size() - 1;
        size_t i = size_t((key * 0x9E3779B97F4A7C15ull) >> m_shift) & mask;
        while (m_keys[i] != 0 && m_keys[i] != key)
            i = (i + 1) & mask;
        return i;
    }

    __attribute__((noinline)) void Resize(size_t size)
    {
        std::vector<U64> keys(size, 0);
        std::vector<U32> numbers(size, kNone);
        keys.swap(m_keys);
        numbers.swap(m_numbers);
        m_shift = 64 - std::countr_zero(size);
        for (size_t i = 0; i < keys.size(); i++) {
            if (keys[i] == 0) continue;
            const size_t j = Slot(keys[i]);
            m_keys[j] = keys[i];
            m_numbers[j] = numbers[i];
        }
    }

    std::vector<U64> m_keys;
    std::vector<U32> m_numbers;
    size_t m_used = 0;
    int m_shift = 64;
};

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
    const size_t n = size_t(list.size());
    // The symbols go to groups of one hash each, numbered in order of first use.
    constexpr U32 kNone = CKeyNumbers::kNone;
    ELF_LARGE_VECTOR<U32> groupOf(n, kNone);
    std::vector<U32> groupHash;
    CKeyNumbers byHash;
    const auto groupFor = [&](U32 hash) {
        U32& group = byHash.At(U64(hash) + 1);
        if (group == kNone) {
            group = U32(groupHash.size());
            groupHash.push_back(hash);
        }
        return group;
    };
    // A plain name is hashed from the library's text: an ASCII text hashes as its UTF-16 form
    // does, without a string object per symbol, and a name the cache holds was decoded from that
    // same text. Symbols named after one DIE share its text, which is hashed once.
    if (!namespaceKeyed) {
        ELF_LARGE_VECTOR<U32> textOf(n);
        ELF_LARGE_VECTOR<const char*> texts(n);
        ELF_LARGE_VECTOR<U32> lengths(n);
        const U32 textCount = ELF_GetSymNameTexts(list.constData(), n, textOf.data(), texts.data(), lengths.data());
        std::vector<U32> groupOfText(textCount);
        for (U32 t = 0; t < textCount; t++) {
            const U32 hash = HashAsciiName(texts[t], lengths[t]);
            groupOfText[t] = hash != 0 ? groupFor(hash) : kNone;
        }
        for (size_t i = 0; i < n; i++) {
            if (textOf[i] < textCount) groupOf[i] = groupOfText[textOf[i]];
        }
    }
    for (size_t i = 0; i < n; i++) {
        const ELF_SYM_HANDLE h = list[qsizetype(i)];
        if (h == 0 || groupOf[i] != kNone) continue;
        if (!namespaceKeyed && !s.symNameCache.contains(h)) {
            const char* name = ELF_GetSymName(h);
            const U32 hash = HashAsciiName(name, name ? std::strlen(name) : 0);
            if (hash != 0) {
                groupOf[i] = groupFor(hash);
                continue;
            }
        }
        const QString text = KeyText(h, namespaceKeyed);
        if (!text.isEmpty()) groupOf[i] = groupFor(HashText(text));
    }
    // The groups in rising hashes, each group's symbols in list order: a counting sort by group.
    std::vector<U32> order(groupHash.size());
    for (U32 g = 0; g < U32(order.size()); g++)
        order[g] = g;
    std::sort(order.begin(), order.end(), [&groupHash](U32 a, U32 b) { return groupHash[a] < groupHash[b]; });
    std::vector<U32> next(groupHash.size(), 0);
    for (size_t i = 0; i < n; i++) {
        if (groupOf[i] != kNone) next[groupOf[i]]++;
    }
    U32 total = 0;
    for (U32 g : order) {
        const U32 size = next[g];
        next[g] = total;
        total += size;
    }
    CNameEntries entries(total);
    for (size_t i = 0; i < n; i++) {
        const U32 group = groupOf[i];
        if (group != kNone) entries[next[group]++] = {groupHash[group], list[qsizetype(i)]};
    }
    // The symbols of one hash stay in the order they were added, those of an earlier fill first.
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
