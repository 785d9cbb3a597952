/*
 * Translates between C type spellings, basic type ids and target sizes. Towards an id, a spelling
 * is first reduced to short forms by an ordered list of replacements, then matched by its ending.
 * From an id, one constant table supplies both name and size. The order of the replacement and
 * ending tables is part of the logic, so a new row must be placed with care.
 */
#include "app/TypeNames.h"

namespace {

struct TYPE_INFO
{
    int type;
    const char* name;
    int size;
};

// Ids must be unique here, since the search stops at the first match. Names need not be:
// BT_POINTER and BT_VOIDSTAR share "void*", which parses back as BT_VOIDSTAR.
constexpr TYPE_INFO kTypes[] = {
    {BT_BOOL, "bool", 1},
    {BT_INT, "int", 4},
    {BT_UINT, "unsigned int", 4},
    {BT_LONGLONG, "long long int", 8},
    {BT_ULONGLONG, "long long unsigned int", 8},
    {BT_DOUBLE, "double", 8},
    {BT_TEXT, "", 0},
    {BT_POINTER, "void*", 4},
    {BT_UINT64, "", 8},
    {BT_VOIDSTAR, "void*", 4},
    {BT_LONG, "long int", 4},
    {BT_SHORT, "short", 2},
    {BT_CHAR, "char", 1},
    {BT_ULONG, "long unsigned int", 4},
    {BT_USHORT, "unsigned short", 2},
    {BT_UCHAR, "unsigned char", 1},
    {BT_FLOAT, "float", 4},
};

// Null for an id without a row, BT_NONE included; the callers turn that into "" or 0.
const TYPE_INFO* FindType(int type)
{
    for (const TYPE_INFO& info : kTypes) {
        if (info.type == type) return &info;
    }
    return nullptr;
}

struct REPLACEMENT
{
    const char* from;
    const char* to;
    const char* notAfter = nullptr; // an occurrence right after this text stays
};

// Every long form comes before the shorter forms it contains, so that e.g.
// "long long unsigned int" is not first cut down by "unsigned int" or "long int".
constexpr REPLACEMENT kReplacements[] = {
    {"long long unsigned int", "long long uint"},
    {"unsigned long long int", "long long uint"},
    {"unsigned long long", "long long uint"},
    {"long long signed int", "long long"},
    {"signed long long int", "long long"},
    {"signed long long", "long long"},
    {"long long int", "long long"},
    {"unsigned char", "uchar"},
    {"signed char", "char"},
    {"short unsigned int", "ushort"},
    {"unsigned short int", "ushort"},
    {"unsigned short", "ushort"},
    {"long unsigned int", "ulong"},
    {"unsigned long int", "ulong"},
    {"unsigned long", "ulong"},
    {"unsigned int", "uint"},
    {"long uint", "ulong", "long "}, // keeps "long long uint"
    {"short signed int", "short"},
    {"signed short int", "short"},
    {"signed short", "short"},
    {"short int", "short"},
    {"long signed int", "long"},
    {"signed long int", "long"},
    {"signed long", "long"},
    {"long int", "long"},
    {"signed int", "int"},
};

void Replace(QString& text, const REPLACEMENT& r)
{
    const QLatin1StringView from(r.from), to(r.to);
    if (!r.notAfter) {
        text.replace(from, to);
        return;
    }
    const QLatin1StringView guard(r.notAfter);
    qsizetype pos = 0;
    while ((pos = text.indexOf(from, pos)) >= 0) {
        // The guard must stand directly before the match: in "long long uint" the match at 5
        // follows "long " and stays, while a plain "long uint" matches at 0 and becomes "ulong".
        if (pos >= guard.size() && QStringView(text).mid(pos - guard.size(), guard.size()) == guard) {
            pos += from.size();
            continue;
        }
        text.replace(pos, from.size(), to);
        // Continues behind the inserted text, so a replacement is not itself searched again.
        pos += to.size();
    }
}

bool IsTypeNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// True when the text ends in the word (not merely in its letters: "struct point" does not end
// in the word "int").
bool EndsWithWord(const QString& text, const char* word)
{
    const QLatin1StringView w(word);
    if (!text.endsWith(w)) return false;
    const qsizetype before = text.size() - w.size() - 1;
    // A negative index means the word is the whole text. "uint" does not end in the word "int",
    // because a letter precedes it.
    return before < 0 || !IsTypeNameChar(text.at(before));
}

} // namespace

namespace CUtil {

QString NormalizeTypeName(const QString& text)
{
    QString result = text;
    // Each row works on the result of the rows before it. Were "signed char" applied before
    // "unsigned char", the latter would turn into "unchar".
    for (const REPLACEMENT& r : kReplacements) {
        Replace(result, r);
    }
    return result;
}

int ParseTypeName(const QString& text)
{
    QString name = text;
    for (const char* qualifier : {"const", "volatile", "register", "static"}) {
        name.remove(QLatin1StringView(qualifier));
    }
    // Normalizing first lets the endings below list short forms only: "const unsigned int" becomes
    // " uint" and gives BT_UINT.
    name = NormalizeTypeName(name);

    static constexpr struct
    {
        const char* ending;
        int type;
    } kEndings[] = {
        {"bool", BT_BOOL},
        {"_Bool", BT_BOOL},
        {"uchar", BT_UCHAR},
        {"char", BT_CHAR},
        {"ushort", BT_USHORT},
        {"short", BT_SHORT},
        {"long long uint", BT_ULONGLONG},
        {"long long", BT_LONGLONG},
        {"uint", BT_UINT},
        {"ulong", BT_ULONG},
        {"int", BT_INT},
        {"long", BT_LONG},
        {"float", BT_FLOAT},
        {"double", BT_DOUBLE},
    };
    // The first match wins, so "long long uint" must precede "uint" and "long long" must precede
    // "long"; a blank counts as a word boundary, and the shorter ending would match too.
    for (const auto& e : kEndings) {
        if (EndsWithWord(name, e.ending)) return e.type;
    }
    // Reached by pointers, as a trailing "*" defeats the endings above: "char*" gives BT_VOIDSTAR,
    // not BT_CHAR.
    if (name.endsWith(u'*')) return BT_VOIDSTAR;
    return BT_NONE;
}

// The result is never null and points to constant text that the caller must not free.
const char* GetTypeName(int type)
{
    const TYPE_INFO* info = FindType(type);
    return info ? info->name : "";
}

// BT_TEXT has a row but also yields 0, so a caller that divides by the size must check it first.
int GetTypeSize(int type)
{
    const TYPE_INFO* info = FindType(type);
    return info ? info->size : 0;
}

} // namespace CUtil
