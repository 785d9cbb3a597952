// Names of functions as a backtrace shows them: the linkage name demangled, made when a name is
// shown and cached per handle until Close.

#include "elf/ELF_Internal.h"
#include "elf/ElfWrapState.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace ElfWrap {

namespace {

// Where the identifier "operator" starts at i (not inside a longer identifier).
bool IsOperatorWordAt(const QString& text, qsizetype i)
{
    static const QString word = QStringLiteral("operator");
    // Asked of every character of long names: most are told apart by the first letter.
    if (text[i] != u'o' || !QStringView(text).mid(i).startsWith(word)) return false;
    const auto isIdent = [](QChar c) { return c.isLetterOrNumber() || c == u'_'; };
    if (i > 0 && isIdent(text[i - 1])) return false;
    const qsizetype end = i + word.size();
    return end >= text.size() || !isIdent(text[end]);
}

// The start of the parameter list that ends the demangled text, or -1 where it does not end in
// one: qualifiers of the function (" const", " &&") and a clone's suffix are passed over.
qsizetype DemangledParamsStart(const QString& text)
{
    qsizetype last = text.size();
    static const QString kTails[] = {QStringLiteral(" const"), QStringLiteral(" volatile"),
                                     QStringLiteral(" &&"), QStringLiteral(" &"),
                                     QStringLiteral(" noexcept")};
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        const QStringView head = QStringView(text).left(last);
        for (const QString& tail : kTails) {
            if (head.endsWith(tail)) {
                last -= tail.size();
                trimmed = true;
            }
        }
        if (head.endsWith(u']') && head.lastIndexOf(QStringLiteral(" [clone ")) > 0) {
            last = head.lastIndexOf(QStringLiteral(" [clone "));
            trimmed = true;
        }
    }
    if (last == 0 || text[last - 1] != u')') return -1;
    int depth = 0;
    for (qsizetype i = last - 1; i >= 0; --i) {
        if (text[i] == u')') depth++;
        if (text[i] == u'(' && --depth == 0) return i;
    }
    return -1;
}

enum class EBracket
{
    None,
    Opened,
    Closed
};

// Keeps the brackets open before a demangled name's next character: inside parentheses only
// parentheses count (an expression's "<"). Says whether c opened or closed one.
EBracket TrackBracket(QString& open, QChar c)
{
    switch (c.unicode()) {
    case u'(':
    case u')':
    case u'[':
    case u']':
    case u'{':
    case u'}':
    case u'<':
    case u'>':
        break;
    default:
        return EBracket::None;
    }
    const bool inParens = !open.isEmpty() && open.back() == u'(';
    if (c == u'(' || c == u'[' || c == u'{' || (c == u'<' && !inParens)) {
        open.append(c);
        return EBracket::Opened;
    }
    if (!open.isEmpty() && ((c == u')' && open.back() == u'(') || (c == u']' && open.back() == u'[') ||
                            (c == u'}' && open.back() == u'{') || (c == u'>' && open.back() == u'<'))) {
        open.chop(1);
        return EBracket::Closed;
    }
    return EBracket::None;
}

// Where the function's name starts in "[return type ]name": after the last blank outside
// brackets before the name's operator, if any (a template instance's return type comes first).
qsizetype DemangledNameStart(const QString& head)
{
    // Only a template instance's text starts with its return type, and its name ends in its
    // arguments (or an ABI tag after them): the others are not read through.
    if (!head.endsWith(u'>') && !head.endsWith(u']')) return 0;
    qsizetype start = 0;
    QString open;
    qsizetype i = 0;
    // A return type of decltype: its expression is read through to the blank after it, which a
    // blank after a parenthesis otherwise is not taken for.
    static const QString kDecltype = QStringLiteral("decltype (");
    if (head.startsWith(kDecltype)) {
        for (i = kDecltype.size() - 1; i < head.size(); ++i) {
            TrackBracket(open, head[i]);
            if (open.isEmpty()) break;
        }
        if (i + 1 < head.size() && head[i + 1] == u' ') start = i + 2;
        open.clear();
        i = start;
    }
    for (; i < head.size(); ++i) {
        const QChar c = head[i];
        if (open.isEmpty() && IsOperatorWordAt(head, i)) break;
        if (TrackBracket(open, c) == EBracket::None && open.isEmpty() && c == u' ' && i > 0 &&
            head[i - 1] != u')') {
            // Not the blank before a local name's function qualifiers ("f() const::{lambda...").
            start = i + 1;
        }
    }
    return start;
}

// A linkage name the C++ runtime's demangler reads; empty where it cannot.
QString DemangleLinkageName(const char* mangled)
{
    if (!mangled || mangled[0] != '_' || mangled[1] != 'Z') return QString();
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> text(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && text ? QString::fromUtf8(text.get()) : QString();
}

// The linkage name of a function's DIE, through the function it is an instance of and its
// declaration.
const char* FuncDieLinkageName(Dwarf_Die die)
{
    constexpr int kMaxDepth = 8;
    for (int depth = 0; die && depth < kMaxDepth; depth++) {
        const char* name = _OwnString(die, DW_AT_linkage_name);
        if (!name) name = _OwnString(die, DW_AT_MIPS_linkage_name);
        if (name) return name;
        Dwarf_Die next = _GetReferenceDie(die, DW_AT_abstract_origin);
        if (!next) next = _GetReferenceDie(die, DW_AT_specification);
        if (next == die) break;
        die = next;
    }
    return nullptr;
}

// The length of the operator's symbols at the start of text: the longest of C++'s operator tokens
// ("operator-<T>" is operator- with template arguments), 0 where none starts there.
qsizetype OperatorTokenLength(QStringView text)
{
    static const char16_t* const kTokens[] = {
        u"->*", u"<<=", u">>=", u"<=>", u"->", u"<<", u">>", u"<=", u">=", u"==", u"!=", u"&&", u"||",
        u"++",  u"--",  u"+=",  u"-=",  u"*=", u"/=", u"%=", u"^=", u"&=", u"|=", u"+",  u"-",  u"*",
        u"/",   u"%",   u"^",   u"&",   u"|",  u"~",  u"!",  u"=",  u"<",  u">",  u",",
    };
    for (const char16_t* token : kTokens) {
        const QStringView t(token);
        if (text.startsWith(t)) return t.size();
    }
    return 0;
}

// The parts of a function's name between the "::" outside brackets, each without its template
// argument lists where asked ("std::array<short, 4u>::operator[]": "std::array::operator[]"), and
// without blanks: an operator's symbols ("operator<", "operator()") are no brackets.
QStringList FuncNameParts(const QString& name, bool withoutArgs)
{
    QStringList parts(QString{});
    QString open;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (open.isEmpty() && IsOperatorWordAt(name, i)) {
            qsizetype end = i + 8;
            if (QStringView(name).mid(end).startsWith(u"()") || QStringView(name).mid(end).startsWith(u"[]"))
                end += 2;
            else if (end < name.size() && name[end] == u' ' &&
                     !(end + 1 < name.size() && name[end + 1] == u'<'))
                end = name.size(); // new, delete, a conversion: the rest of the name
            else
                end += OperatorTokenLength(QStringView(name).mid(end));
            parts.last() += name.mid(i, end - i);
            i = end - 1;
            continue;
        }
        const EBracket bracket = TrackBracket(open, c);
        if (bracket == EBracket::Closed) {
            if (withoutArgs && c == u'>' && !open.contains(u'<')) continue;
        } else if (bracket == EBracket::None && open.isEmpty() && c == u':' && i + 1 < name.size() &&
                   name[i + 1] == u':') {
            parts.append(QString());
            ++i;
            continue;
        }
        if (withoutArgs && open.contains(u'<')) continue;
        if (c != u' ') parts.last() += c;
    }
    return parts;
}

// Whether gdb's break takes the name for the function shown as frameName: the name's parts are
// the last of the function's, each the same or without template arguments where the function's
// has some; a name starting with "::" names all of them.
bool BreakNameMatches(const QString& name, const QString& frameName)
{
    const bool anchored = name.startsWith(QStringLiteral("::"));
    const QStringList wanted = FuncNameParts(anchored ? name.mid(2) : name, false);
    const QStringList plainWanted = FuncNameParts(anchored ? name.mid(2) : name, true);
    const QStringList parts = FuncNameParts(frameName, false);
    const QStringList plainParts = FuncNameParts(frameName, true);
    if (wanted.size() > parts.size() || (anchored && wanted.size() != parts.size())) return false;
    const qsizetype skip = parts.size() - wanted.size();
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        const QString& part = parts[skip + i];
        if (wanted[i] != part && !(wanted[i] == plainWanted[i] && plainParts[skip + i] == wanted[i]))
            return false;
    }
    return true;
}

// DWARF's inlined subroutine.
constexpr int kInlinedKind = 29;

// Where the last "::" outside brackets before end stands, not looking past a function name's
// operator; -1 where there is none.
qsizetype LastScopeSeparator(const QString& text, qsizetype end)
{
    // Read from the end where no operator's symbols can unbalance the brackets: a name's last part
    // is short beside its scope.
    if (!QStringView(text).left(end).contains(QStringLiteral("operator"))) {
        char closed[64];
        int depth = 0;
        for (qsizetype i = end - 1; i > 0; --i) {
            const QChar c = text[i];
            const bool inParens = depth > 0 && closed[depth - 1] == ')';
            if (c == u')' || c == u']' || c == u'}' || (c == u'>' && !inParens)) {
                if (depth == int(sizeof(closed))) break; // deeper than names go: read from the start
                closed[depth++] = char(c.unicode());
            } else if (depth > 0 &&
                       ((c == u'(' && inParens) || (c == u'[' && closed[depth - 1] == ']') ||
                        (c == u'{' && closed[depth - 1] == '}') || (c == u'<' && closed[depth - 1] == '>'))) {
                --depth;
            } else if (depth == 0 && c == u':' && text[i - 1] == u':') {
                return i - 1;
            }
            if (i == 1) return -1;
        }
    }
    qsizetype last = -1;
    QString open;
    for (qsizetype i = 0; i + 1 < end; ++i) {
        if (open.isEmpty() && IsOperatorWordAt(text, i)) break;
        const QChar c = text[i];
        if (TrackBracket(open, c) == EBracket::None && open.isEmpty() && c == u':' && text[i + 1] == u':') {
            last = i;
            ++i;
        }
    }
    return last;
}

// The full name of a function with code from the symbol-table name at its entry, demangled,
// without the debug information's DIEs: a clone as the function it is a clone of, a lambda's
// member without its scope, as gdb's symbol tables name it ("operator()(int) const"); empty where
// that symbol is not mangled or names another function.
QString SymbolTableFullName(ELF_SYM_HANDLE h)
{
    const CAddrRange range = GetSymAddrRange(h);
    if (range.size == 0) return QString();
    const ELF_SYM_HANDLE symbol = State().elfSymsByAddr.value(range.start & ~1u, 0);
    QString name = symbol != 0 ? DemangleLinkageName(ELF_GetSymName(symbol)) : QString();
    const qsizetype clone = name.endsWith(u']') ? name.indexOf(QStringLiteral(" [clone ")) : -1;
    if (clone > 0) name.truncate(clone);
    const qsizetype params = DemangledParamsStart(name);
    if (params <= 0) return QString();
    name = name.mid(DemangledNameStart(name.left(params)));
    const qsizetype last = LastScopeSeparator(name, DemangledParamsStart(name));
    const QStringView member = QStringView(name).mid(last < 0 ? 0 : last + 2);
    // The debug information's name up to its template arguments, which it spells otherwise.
    const QString own = GetSymQualifiedName(h, false);
    const qsizetype arguments = own.indexOf(u'<', own.startsWith(QStringLiteral("operator")) ? 9 : 0);
    if (own.isEmpty() ||
        !member.startsWith(arguments < 0 ? QStringView(own) : QStringView(own).left(arguments)))
        return QString();
    const bool lambda = last > 0 && QStringView(name).left(last).endsWith(u'}') &&
                        QStringView(name).left(last).contains(QStringLiteral("{lambda("));
    return lambda ? member.toString() : name;
}

// Whether a function's DIE is of a C++ unit.
bool IsCppDie(Dwarf_Die die)
{
    const Dwarf_Die unit = _GetDieByOffset(_GetDieFile(die), _GetDieUnitOffset(die), _IsInfoDie(die));
    return unit && _GetSrcLanguage(unit) == ELF_SRC_LANG_CPP;
}

// Whether a function's DIE has no parameters but artificial ones.
bool HasNoParams(Dwarf_Die die)
{
    const bool isInfo = _IsInfoDie(die);
    bool params = false;
    for (Dwarf_Die child = _HasChildren(die) ? _CreateChild(die) : nullptr; child;
         child = _CreateSibling(child, isInfo)) {
        bool found = false;
        if (_GetDieType(child) == DW_TAG_formal_parameter &&
            _GetAttributeAsU64(child, DW_AT_artificial, &found) == 0)
            params = true;
    }
    return !params;
}

// The full name of a function that the symbol table does not name by a mangled name: in C its
// qualified name; in C++ the demangled linkage name of the debug information, else the scoped
// name with "()" where it has no parameters, as gdb names such a function ("main()").
QString UnlinkedFullName(ELF_SYM_HANDLE h, Dwarf_Die die)
{
    if (!IsCppDie(die)) return GetSymQualifiedName(h, true);
    QString name = FullNameOfDemangled(DemangleLinkageName(FuncDieLinkageName(die)));
    if (!name.isEmpty()) return name;
    name = GetSymScopedName(h);
    if (!name.isEmpty() && HasNoParams(die)) name += QStringLiteral("()");
    return name;
}

} // namespace

QSymHandles FindFuncsByGdbName(const QString& name)
{
    QMutexLocker lock(&ElfWrapMutex());
    QSymHandles found;
    const QStringList plain = FuncNameParts(name.trimmed(), true);
    if (plain.last().isEmpty()) return found;
    // The functions inlined too: one inlined everywhere may be known by its instances alone.
    const CElfWrapState& state = State();
    QSymHandles candidates = state.functionList;
    const qsizetype listed = candidates.size();
    for (const auto& entry : state.inlinesByOrigin)
        if (candidates.size() == listed || candidates.last() != entry.key) candidates.append(entry.key);
    for (ELF_SYM_HANDLE h : candidates) {
        if (ELF_IsElfSymbol(h)) continue;
        // Only functions whose own name is the last part's: the others' names are not made.
        const char* own = nullptr;
        size_t length = 0;
        const QString text = ELF_GetRecordedSymName(h, &own, &length)
                                 ? QString::fromUtf8(own, qsizetype(own ? length : 0))
                                 : GetSymQualifiedName(h, false);
        if (FuncNameParts(text, true).last() != plain.last()) continue;
        if (BreakNameMatches(name.trimmed(), GetSymScopedName(h))) found.append(h);
    }
    return found;
}

QString FullNameOfDemangled(const QString& demangled)
{
    const qsizetype params = DemangledParamsStart(demangled);
    return params <= 0 ? demangled : demangled.mid(DemangledNameStart(demangled.left(params)));
}

QString GetSymFullScope(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (h == 0) return QString();
    CElfWrapState& s = State();
    auto it = s.symFullScopeCache.constFind(h);
    if (it == s.symFullScopeCache.cend())
        it = s.symFullScopeCache.insert(h, ScopeOfFullName(GetSymFullName(h)));
    return it.value();
}

QString ScopeOfFullName(const QString& name)
{
    const qsizetype params = DemangledParamsStart(name);
    const qsizetype last = LastScopeSeparator(name, params > 0 ? params : name.size());
    return last > 0 ? name.left(last) : QString();
}

QString FrameNameOfDemangled(const QString& demangled)
{
    const qsizetype params = DemangledParamsStart(demangled);
    if (params <= 0) return demangled;
    const QString head = demangled.left(params);
    const qsizetype start = DemangledNameStart(head);
    // A name with a lambda's or an unnamed type's number or an ABI tag keeps its parameters and
    // qualifiers, as gdb's name parser, which cannot read those, leaves it.
    const QStringView name = QStringView(demangled).mid(start);
    if (name.contains(u'{') || name.contains(QStringLiteral("[abi:"))) return name.toString();
    return head.mid(start);
}

QString GetSymScopedName(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (h == 0) return QString();
    CElfWrapState& s = State();
    auto it = s.symScopedNameCache.constFind(h);
    if (it != s.symScopedNameCache.cend()) return it.value();
    QString name;
    const ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    if (c.isDwarf) {
        name = FrameNameOfDemangled(DemangleLinkageName(FuncDieLinkageName(c.die)));
    } else if (c.isElf) {
        // A symbol without debug information: its demangled name with the parameters.
        name = DemangleLinkageName(ELF_GetSymName(h));
    }
    if (name.isEmpty()) {
        // An instance is named by the function it is an instance of, in that function's scope.
        const ELF_SYM_HANDLE origin = ELF_GetSymAbstrInstance(h);
        const ELF_SYM_HANDLE named = origin != 0 && origin != h ? origin : h;
        // A member of a nested type is named by the types enclosing its own too.
        name = WithEnclosingTypes(ELF_GetSymParentType(named), GetSymQualifiedName(named, true));
        const QString prefix = GetSymScopePrefix(named);
        if (!prefix.isEmpty() && !name.isEmpty()) name = prefix + QStringLiteral("::") + name;
    }
    s.symScopedNameCache.insert(h, name);
    return name;
}

namespace {

// A text as its lower-case form compares: an ASCII text lowered letter by letter as it is read,
// any other by its QString::toLower, whose length may differ from the text's.
struct CLowerKey
{
    QString text;
    bool lowered = false;
};

CLowerKey LowerKeyOf(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) return {text.toLower(), true};
    }
    return {text, false};
}

// Three-way comparison of the lower-case forms, by UTF-16 code units as QString's operator<.
int CompareLower(const CLowerKey& a, const CLowerKey& b)
{
    const qsizetype n = std::min(a.text.size(), b.text.size());
    const QChar* x = a.text.constData();
    const QChar* y = b.text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        char16_t p = x[i].unicode();
        char16_t q = y[i].unicode();
        if (!a.lowered && p >= u'A' && p <= u'Z') p = char16_t(p + 32);
        if (!b.lowered && q >= u'A' && q <= u'Z') q = char16_t(q + 32);
        if (p != q) return p < q ? -1 : 1;
    }
    return a.text.size() == b.text.size() ? 0 : a.text.size() < b.text.size() ? -1 : 1;
}

std::vector<qsizetype> OrderOfKeys(const std::vector<CLowerKey>& keys)
{
    std::vector<qsizetype> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = qsizetype(i);
    std::stable_sort(order.begin(), order.end(), [&keys](qsizetype a, qsizetype b) {
        return CompareLower(keys[size_t(a)], keys[size_t(b)]) < 0;
    });
    return order;
}

CSymList MakeSymList(const QSymHandles& symbols, bool full)
{
    std::vector<QString> names;
    std::vector<CLowerKey> keys;
    names.reserve(size_t(symbols.size()));
    keys.reserve(size_t(symbols.size()));
    for (ELF_SYM_HANDLE h : symbols) {
        names.push_back(full ? GetSymFullName(h) : GetSymQualifiedName(h, false));
        keys.push_back(LowerKeyOf(names.back()));
    }
    const std::vector<qsizetype> order = OrderOfKeys(keys);
    auto list = std::make_shared<std::vector<CSymListEntry>>();
    list->reserve(order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        // Stable: of a run of equal names, the last is the latest symbol.
        if (k + 1 < order.size() && CompareLower(keys[size_t(order[k + 1])], keys[size_t(order[k])]) == 0)
            continue;
        const ELF_SYM_HANDLE h = symbols[order[k]];
        ESymListKind kind = ESymListKind::Other;
        if (IsFunctionSym(h))
            kind = ESymListKind::Function;
        else if (const int type = GetSymType(h); type == 2)
            kind = ESymListKind::Class;
        else if (type == 57)
            kind = ESymListKind::Namespace;
        list->push_back({h, std::move(names[size_t(order[k])]), kind});
    }
    return list;
}

} // namespace

std::vector<qsizetype> OrderByLowerCase(const QStringList& texts)
{
    std::vector<CLowerKey> keys;
    keys.reserve(size_t(texts.size()));
    for (const QString& text : texts)
        keys.push_back(LowerKeyOf(text));
    return OrderOfKeys(keys);
}

CSymList SortSymsByName(const QSymHandles& symbols, bool full)
{
    QMutexLocker lock(&ElfWrapMutex());
    std::vector<CElfWrapState::CKeptSymList>& kept = State().keptSymLists;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].full != full || kept[i].symbols != symbols) continue;
        std::rotate(kept.begin(), kept.begin() + qsizetype(i), kept.begin() + qsizetype(i) + 1);
        return kept.front().list;
    }
    CSymList list = MakeSymList(symbols, full);
    if (kept.size() == kSymListsKept) kept.pop_back();
    kept.insert(kept.begin(), {symbols, full, list});
    return list;
}

QString GetSymFullName(ELF_SYM_HANDLE h)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (h == 0) return QString();
    CElfWrapState& s = State();
    // A C program's names stay the compiler's.
    if (!s.file || ELF_GetSrcLanguage(s.file) != ELF_SRC_LANG_CPP) return GetSymQualifiedName(h, true);
    auto it = s.symFullNameCache.constFind(h);
    if (it != s.symFullNameCache.cend()) return it.value();
    QString name;
    const ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    if (c.isDwarf) {
        const ELF_SYM_HANDLE origin = ELF_GetSymAbstrInstance(h);
        if (GetSymType(h) == kInlinedKind && origin != 0 && origin != h) {
            // An inlined instance is named by the function it is an instance of.
            name = GetSymFullName(origin);
        } else {
            name = SymbolTableFullName(h);
            if (name.isEmpty()) name = UnlinkedFullName(h, c.die);
        }
    } else if (c.isElf) {
        name = FullNameOfDemangled(DemangleLinkageName(ELF_GetSymName(h)));
    }
    if (name.isEmpty()) name = GetSymScopedName(h);
    s.symFullNameCache.insert(h, name);
    return name;
}

} // namespace ElfWrap
