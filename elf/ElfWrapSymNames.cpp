// Names of functions as a backtrace shows them: the linkage name demangled, made when a name is
// shown and cached per handle until Close.

#include "elf/ELF_Internal.h"
#include "elf/ElfWrapState.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace ElfWrap {

namespace {

// Where the identifier "operator" starts at i (not inside a longer identifier).
bool IsOperatorWordAt(const QString& text, qsizetype i)
{
    static const QString word = QStringLiteral("operator");
    if (!QStringView(text).mid(i).startsWith(word)) return false;
    const auto isIdent = [](QChar c) { return c.isLetterOrNumber() || c == u'_'; };
    if (i > 0 && isIdent(text[i - 1])) return false;
    const qsizetype end = i + word.size();
    return end >= text.size() || !isIdent(text[end]);
}

// The start of the parameter list that ends the demangled text, or -1 where it does not end in
// one: qualifiers of the function (" const", " &&") and a clone's suffix are passed over.
qsizetype DemangledParamsStart(const QString& text, qsizetype* end)
{
    qsizetype last = text.size();
    static const QString kTails[] = {QStringLiteral(" const"), QStringLiteral(" volatile"),
                                     QStringLiteral(" &&"), QStringLiteral(" &"), QStringLiteral(" noexcept")};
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
        if (text[i] == u'(' && --depth == 0) {
            *end = last;
            return i;
        }
    }
    return -1;
}

// Where the function's name starts in "[return type ]name": after the last blank outside
// brackets before the name's operator, if any (a template instance's return type comes first).
qsizetype DemangledNameStart(const QString& head)
{
    qsizetype start = 0;
    // Brackets open; inside parentheses only parentheses count (an expression's "<").
    QString open;
    for (qsizetype i = 0; i < head.size(); ++i) {
        const QChar c = head[i];
        const bool inParens = !open.isEmpty() && open.back() == u'(';
        if (open.isEmpty() && IsOperatorWordAt(head, i)) break;
        if (c == u'(' || c == u'[' || c == u'{' || (c == u'<' && !inParens)) {
            open.append(c);
        } else if (!open.isEmpty() && ((c == u')' && open.back() == u'(') || (c == u']' && open.back() == u'[') ||
                                       (c == u'}' && open.back() == u'{') || (c == u'>' && open.back() == u'<'))) {
            open.chop(1);
        } else if (open.isEmpty() && c == u' ') {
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
    const std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                          &std::free);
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

} // namespace

QString FrameNameOfDemangled(const QString& demangled)
{
    // A name with a lambda's or an unnamed type's number or an ABI tag is shown whole, as gdb's
    // name parser, which cannot read those, leaves it.
    if (demangled.contains(u'{') || demangled.contains(QStringLiteral("[abi:"))) return demangled;
    qsizetype end = 0;
    const qsizetype params = DemangledParamsStart(demangled, &end);
    if (params <= 0) return demangled;
    const QString head = demangled.left(params);
    return head.mid(DemangledNameStart(head));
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

} // namespace ElfWrap
