// Data types of DIEs: type-name texts built along the DW_AT_type chain, sizes, arrays, bit
// fields, sign, members, base classes and the C++ member properties.

#include "elf/ELF_Internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// kMax leaves room for the terminator, so every text buffer handed to the helpers below must hold
// ELF_TYPE_NAME_SIZE bytes.
enum
{
    kMax = ELF_TYPE_NAME_SIZE - 1, // longest text
    kMaxNameNesting = 8,           // parameter lists inside parameter lists
    kMaxMemberDepth = 20,
    kMaxSizeBytes = 10000001, // address ranges this long are no size
};

// One rewriting rule. shortName must not be longer than spelling, because _NormalizeBaseTypeName
// copies it over the text in place.
struct BASE_TYPE_NAME
{
    const char* spelling;
    const char* shortName;
};

// Base-type spellings of the compilers and the short names the debugger shows, in the order the
// rewriting applies them.
constexpr BASE_TYPE_NAME kBaseTypeNames[] = {
    {"unsigned char", "uchar"},
    {"short unsigned int", "ushort"},
    {"unsigned short int", "ushort"},
    {"unsigned short", "ushort"},
    {"unsigned int", "uint"},
    {"long unsigned int", "ulong"},
    {"long uint", "ulong"},
    {"unsigned long int", "ulong"},
    {"unsigned long", "ulong"},
    {"long long unsigned int", "long long uint"},
    {"unsigned long long int", "long long uint"},
    {"unsigned long long", "long long uint"},
    {"signed char", "char"},
    {"short signed int", "short"},
    {"signed short int", "short"},
    {"signed short", "short"},
    {"short int", "short"},
    {"signed int", "int"},
    {"long signed int", "long"},
    {"signed long int", "long"},
    {"signed long", "long"},
    {"long int", "long"},
    {"long long signed int", "long long"},
    {"signed long long int", "long long"},
    {"signed long long", "long long"},
    {"long long int", "long long"},
};

// Replaces the first occurrence unless the result would not fit.
void _ReplaceFirst(char* text, const char* from, const char* to)
{
    char* at = strstr(text, from);
    if (!at) return;
    size_t n = strlen(text), f = strlen(from), t = strlen(to);
    if (n - f + t > kMax) return;
    // The tail is moved with its terminator before the new text is copied, as a longer replacement
    // would otherwise overwrite it. In "long unsigned int x", replacing "unsigned int" by "uint"
    // moves 19 - 5 - 12 + 1 = 3 bytes.
    memmove(at + t, at + f, n - (size_t)(at - text) - f + 1);
    memcpy(at, to, t);
}

// Puts the text in front, keeping at most kMax characters.
void _Prepend(char* out, const char* text)
{
    size_t t = strlen(text), n = strlen(out);
    if (t > kMax) t = kMax;
    // When both do not fit, the new text stays whole and the end of the old one is cut. text must
    // not point into out, whose contents move before the copy.
    size_t keep = t + n > kMax ? kMax - t : n;
    memmove(out + t, out, keep);
    out[t + keep] = 0;
    memcpy(out, text, t);
}

void _Append(char* out, const char* text)
{
    size_t n = strlen(out);
    if (n >= kMax) return;
    strncat(out, text, kMax - n);
}

void _SetText(char* out, const char* text)
{
    // Clearing out first means that text must be a different buffer.
    out[0] = 0;
    _Append(out, text);
}

// A stub that names its type by DW_AT_signature (a type of a type unit) stands for that type.
Dwarf_Die _NextInChain(Dwarf_Die die)
{
    // If the signature does not lead to a type, the stub itself is returned and the walk goes on
    // from there. The chain can contain cycles, so each loop over it is bounded by
    // ELF_MAX_REF_DEPTH.
    Dwarf_Die next = _GetReferenceDie(die, DW_AT_type);
    if (next && _HasAttribute(next, DW_AT_signature)) {
        Dwarf_Die typeUnitDie = _GetReferenceDie(next, DW_AT_signature);
        if (typeUnitDie) next = typeUnitDie;
    }
    return next;
}

U16 _Tag(Dwarf_Die die)
{
    return _GetDieType(die);
}

bool _IsAggregate(U16 tag)
{
    return tag == DW_TAG_class_type || tag == DW_TAG_enumeration_type || tag == DW_TAG_structure_type ||
           tag == DW_TAG_union_type;
}

bool _IsFunctionLike(U16 tag)
{
    return tag == DW_TAG_subroutine_type || tag == DW_TAG_inlined_subroutine || tag == DW_TAG_subprogram;
}

// Declared early because names and parameter lists call each other: a parameter can be a pointer
// to a function with parameters of its own.
int _BuildTypeName(Dwarf_Die die, char* out, int nesting);

// "(type, type)" of the formal parameters that are not artificial.
void _BuildParamList(Dwarf_Die die, char* out, int nesting)
{
    _SetText(out, "(");
    bool first = true;
    bool isInfo = _IsInfoDie(die);
    for (Dwarf_Die child = _HasChildren(die) ? _CreateChild(die) : nullptr; child;
         child = _CreateSibling(child, isInfo)) {
        if (_GetDieType(child) != DW_TAG_formal_parameter) continue;
        bool found = false;
        // Artificial parameters are those the compiler added, such as the this pointer of a member
        // function.
        if (_GetAttributeAsU64(child, DW_AT_artificial, &found) != 0) continue;
        char param[ELF_TYPE_NAME_SIZE];
        // A parameter nested too deeply has no name and is left out together with its comma.
        if (_BuildTypeName(child, param, nesting + 1) < 0 || !param[0]) continue;
        if (!first) _Append(out, ", ");
        _Append(out, param);
        first = false;
    }
    _Append(out, ")");
}

// Wraps a pointer declarator in parentheses before an array or parameter suffix follows it:
// "*" becomes "(*)", so that "int (*)[3]" reads as a pointer to an array.
void _WrapPointerDeclarator(char* decl)
{
    // A declarator that already starts with "(" or "[" needs no parentheses, as suffixes bind in
    // reading order.
    if (decl[0] != '*' && decl[0] != '&') return;
    _Prepend(decl, "(");
    _Append(decl, ")");
}

// The declarator is built from the outermost type inwards, in C syntax: a pointer prepends "*"
// (with the qualifiers that apply to the pointer itself after it), arrays and function types
// append their suffix. Qualifiers of the innermost type go in front of its name.
int _BuildTypeName(Dwarf_Die die, char* out, int nesting)
{
    if (!die || !out) return -1;
    out[0] = 0;
    // The depth grows by one with each parameter list. Without this limit a function type that
    // takes itself as a parameter would recurse without end.
    if (nesting > kMaxNameNesting) return -1;
    char typedefName[ELF_TYPE_NAME_SIZE] = "";
    // Qualifiers wait here because their place is known only at the next step. Pointer, const, int
    // gives "const int*", while const, pointer, int gives "int* const".
    char quals[ELF_TYPE_NAME_SIZE] = ""; // pending qualifiers, in the order met
    char decl[ELF_TYPE_NAME_SIZE] = "";
    char base[ELF_TYPE_NAME_SIZE] = "";
    Dwarf_Die cur = die;
    for (int step = 0; cur && step < ELF_MAX_REF_DEPTH; step++) {
        U16 tag = _Tag(cur);
        // Taken before the branches because a function type without a next type returns void.
        Dwarf_Die next = _NextInChain(cur);
        if (tag == DW_TAG_array_type) {
            char dims[ELF_TYPE_NAME_SIZE] = "[";
            bool firstDim = true;
            bool isInfo = _IsInfoDie(cur);
            for (Dwarf_Die child = _HasChildren(cur) ? _CreateChild(cur) : nullptr; child;
                 child = _CreateSibling(child, isInfo)) {
                if (_GetDieType(child) != DW_TAG_subrange_type) continue;
                char count[16];
                // The dimensions of one array share a pair of brackets, so two subranges with 2
                // and 3 elements give "[2,3]".
                snprintf(count, sizeof(count), "%d", (int)_GetSubrangeElemCnt(child));
                if (!firstDim) _Append(dims, ",");
                _Append(dims, count);
                firstDim = false;
            }
            _Append(dims, "]");
            _WrapPointerDeclarator(decl);
            _Append(decl, dims);
        } else if (_IsAggregate(tag)) {
            // An anonymous aggregate takes the name of the typedef that led to it: an unnamed
            // structure behind typedef Foo becomes "struct Foo". Without either name only the
            // keyword remains.
            const char* name = _OwnName(cur);
            if (name)
                _SetText(base, name);
            else if (typedefName[0])
                _SetText(base, typedefName);
            const char* modifier = _GetTypeModifierStr(cur);
            if (modifier) {
                if (base[0]) _Prepend(base, " ");
                _Prepend(base, modifier);
            }
            break;
        } else if (tag == DW_TAG_pointer_type || tag == DW_TAG_reference_type ||
                   tag == DW_TAG_rvalue_reference_type) {
            // Qualifiers met before the pointer belong to the pointer. They are placed in front of
            // decl with a leading space, and the star goes before them, giving "* const". They are
            // then cleared so that they do not reach the pointed-to type.
            if (quals[0]) {
                _Prepend(decl, quals);
                _Prepend(decl, " ");
                quals[0] = 0;
            }
            _Prepend(decl, tag == DW_TAG_pointer_type ? "*" : (tag == DW_TAG_reference_type ? "&" : "&&"));
        } else if (_IsFunctionLike(tag)) {
            char params[ELF_TYPE_NAME_SIZE];
            _BuildParamList(cur, params, nesting);
            // The parentheses must be in place before the suffix is added: "*" with parameters
            // "(int)" gives "(*)(int)". Without them the text would read as a function that
            // returns a pointer.
            _WrapPointerDeclarator(decl);
            _Append(decl, params);
            if (!next) _SetText(base, "void");
        } else if (tag == DW_TAG_typedef) {
            const char* name = _OwnName(cur);
            // The typedef name is only a fallback. A type with a name of its own replaces it, and
            // a later typedef in the chain overwrites an earlier one.
            _SetText(typedefName, name ? name : "");
        } else if (tag == DW_TAG_base_type) {
            const char* name = _OwnName(cur);
            if (name) {
                _SetText(base, name);
                _NormalizeBaseTypeName(base);
            }
            break;
        } else if (tag == DW_TAG_const_type || tag == DW_TAG_volatile_type) {
            // Each once, "const" before "volatile".
            const bool isConst = tag == DW_TAG_const_type || strstr(quals, "const");
            const bool isVolatile = tag == DW_TAG_volatile_type || strstr(quals, "volatile");
            _SetText(quals, isConst && isVolatile ? "const volatile" : (isConst ? "const" : "volatile"));
        }
        cur = next;
    }
    // A chain that ends without a named type, such as a pointer with no target type, reads as
    // "void", so that a plain pointer gives "void*".
    if (!base[0]) _SetText(base, typedefName[0] ? typedefName : "void");
    if (quals[0]) {
        _Prepend(base, " ");
        _Prepend(base, quals);
    }
    // "int*", "int[4]", "int()", but "int (*)[3]"; a trailing qualifier list ("* const") stays
    // attached to its star.
    _SetText(out, base);
    if (decl[0] == '(' && (decl[1] == '*' || decl[1] == '&')) _Append(out, " ");
    _Append(out, decl);
    // Both prefixes depend on the DIE asked about and not on the type at the end of its chain.
    if (_IsStaticDie(die)) _Prepend(out, "static ");
    if (_GetDieVirtuality(die) != 0) _Prepend(out, "virtual ");
    return 0;
}

// Reads a bound of a subrange: only address, constant (implicit ones too), reference and
// section-offset forms count; an expression or signed bound (a variable-length array) is absent.
U64 _GetBound(Dwarf_Die die, U16 attr, bool* found)
{
    *found = false;
    // found is set by this call when the attribute exists, so it is reset below and becomes true
    // only if a usable value is read.
    Dwarf_Attribute a = _CreateDieAttrEx(die, attr, found, 0);
    if (!a) return 0;
    U16 form = _GetAttrForm(a);
    U64 value = 0;
    *found = false;
    // DW_FORM_implicit_const counts: DWARF 5 producers put a bound shared by the DIEs of one
    // abbreviation there (GCC, for the std::array<T, 4> members of a unit).
    bool usable = form == DW_FORM_addr || form == DW_FORM_ref_addr ||
                  (form >= DW_FORM_ref1 && form <= DW_FORM_ref_udata) || _IsConstantForm(form);
    if (usable) value = _GetAttrValueAsU64(a, found);
    // The attribute is owned here and must be released for unusable forms as well.
    _DeallocAttr(a);
    return value;
}

U32 _GetFileScopeCount(const ELF_SCOPE_MAP* table, Dwarf_Die die)
{
    U32 count = 0;
    _GetScopeEntries(table, die, &count);
    return count;
}

Dwarf_Die _GetScopeEntry(const ELF_SCOPE_MAP* table, Dwarf_Die die, U32 n)
{
    U32 count = 0;
    const U64* ids = _GetScopeEntries(table, die, &count);
    // The table stores DIE ids. They are valid only within one file, so the id is looked up in the
    // file of the parent DIE.
    return n < count ? _GetDieById(_GetDieFile(die), (U32)ids[n]) : nullptr;
}

// The storage unit of a bit-field member: its own DW_AT_byte_size, else the size of its type.
U32 _GetStorageUnitSize(Dwarf_Die die)
{
    bool found = false;
    U64 size = _GetDieAttrValue(die, DW_AT_byte_size, &found);
    // A size of 0 counts as missing, since callers divide by the storage unit.
    if (found && size) return (U32)size;
    return _GetDieSizeRecursive(die);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Type names

void _NormalizeBaseTypeName(char* text)
{
    if (!text) return;
    // Exact matches are tried first, and this is needed: by parts, "long long unsigned int" would
    // become "long long uint" and then "long ulong".
    for (const BASE_TYPE_NAME& row : kBaseTypeNames) {
        if (strcmp(text, row.spelling) == 0) {
            strcpy(text, row.shortName);
            return;
        }
    }
    // Handles spellings inside a longer text. The rules build on each other, so their order
    // counts: "long unsigned int x" becomes "long uint x" and then "ulong x".
    for (const BASE_TYPE_NAME& row : kBaseTypeNames)
        _ReplaceFirst(text, row.spelling, row.shortName);
}

// The results are string literals and must not be freed. Tags without a keyword or sign give null.
const char* _GetTypeModifierStr(Dwarf_Die die)
{
    switch (_GetDieType(die)) {
    case DW_TAG_class_type:
        return "class";
    case DW_TAG_enumeration_type:
        return "enum";
    case DW_TAG_pointer_type:
        return "*";
    case DW_TAG_reference_type:
        return "&";
    case DW_TAG_rvalue_reference_type:
        return "&&";
    case DW_TAG_structure_type:
        return "struct";
    case DW_TAG_union_type:
        return "union";
    case DW_TAG_const_type:
        return "const";
    case DW_TAG_volatile_type:
        return "volatile";
    case DW_TAG_restrict_type:
        return "restrict";
    default:
        return nullptr;
    }
}

int _BuildDieDataTypeName(Dwarf_Die die, char* out)
{
    _TraceDie(__func__, _GetDieOffset(die));
    // out must hold ELF_TYPE_NAME_SIZE bytes. The name starts at nesting 0.
    return _BuildTypeName(die, out, 0);
}

const char* _GetDieTypeStr(Dwarf_Die die)
{
    ELF_FILE* file = _GetDieFile(die);
    if (!file || !file->typeNameTable) return nullptr;
    U32 id = _GetDieID(die);
    // The table holds one text for each DIE id, so the chain is walked only on the first request.
    // The text belongs to the table and callers must not free it.
    const char* cached = (const char*)_HashLookup(file->typeNameTable, id);
    if (cached) return cached;
    char text[ELF_TYPE_NAME_SIZE];
    if (_BuildDieDataTypeName(die, text) < 0) return nullptr;
    size_t length = strlen(text);
    if (length < 1) return nullptr;
    // A name too long for the table is cut and marked rather than lost.
    if (length > ELF_TYPE_NAME_CACHED) strcpy(text + ELF_TYPE_NAME_CACHED - 3, "...");
    char* stored = strdup(text);
    if (!stored) return nullptr;
    // The pointer is stored as a 64-bit number. If the table refuses it, nobody else owns the
    // copy, so it is freed here.
    if (_HashInsert(file->typeNameTable, (U64)stored, id) < 0) {
        free(stored);
        return nullptr;
    }
    return stored;
}

// ---------------------------------------------------------------------------------------------
// Type chain

bool _IsDataTypeDie(Dwarf_Die die)
{
    // Typedefs and qualifiers are missing on purpose of the walk in _GetDataTypeDie, which passes
    // through whatever is not listed here.
    switch (_GetDieType(die)) {
    case DW_TAG_base_type:
    case DW_TAG_array_type:
    case DW_TAG_class_type:
    case DW_TAG_structure_type:
    case DW_TAG_enumeration_type:
    case DW_TAG_union_type:
    case DW_TAG_ptr_to_member_type:
    case DW_TAG_pointer_type:
    case DW_TAG_reference_type:
    case DW_TAG_rvalue_reference_type:
    case DW_TAG_subprogram:
        return true;
    default:
        return false;
    }
}

Dwarf_Die _GetTypeDie(Dwarf_Die die, U16 tag)
{
    for (int step = 0; die && step < ELF_MAX_REF_DEPTH; step++) {
        // The DIE itself is tested first. The walk also passes through pointers and arrays, so a
        // match may be the type of an element or target.
        if (_GetDieType(die) == tag) return die;
        die = _NextInChain(die);
    }
    return nullptr;
}

Dwarf_Die _GetDataTypeDie(Dwarf_Die die, bool resolve)
{
    _TraceDie(__func__, _GetDieOffset(die));
    if (!die) return nullptr;
    // With resolve set, a DIE that is already a data type stands for itself; without it the walk
    // starts at the type it refers to. For a pointer to a structure the first gives the pointer,
    // the second the structure. Declarations are replaced by their definition where one is found.
    if (resolve && _IsDataTypeDie(die)) {
        Dwarf_Die definition = _GetDefinitionDie(die);
        return definition ? definition : die;
    }
    Dwarf_Die cur = _NextInChain(die);
    for (int step = 0; cur && step < ELF_MAX_REF_DEPTH; step++) {
        if (_IsDataTypeDie(cur)) {
            Dwarf_Die definition = _GetDefinitionDie(cur);
            return definition ? definition : cur;
        }
        cur = _NextInChain(cur);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Sizes and arrays

U32 _GetDieByteSize(Dwarf_Die die)
{
    bool found = false;
    U64 size = _GetDieAttrValue(die, DW_AT_byte_size, &found);
    if (found) return (U32)size;
    size = _GetDieAttrValue(die, DW_AT_bit_size, &found);
    // A size given in bits is rounded down to whole bytes, so 12 bits count as 1.
    return found ? (U32)(size / 8) : 0;
}

U32 ELF_DwarfGetLengthSize(ELF_FILE* file)
{
    Dwarf_Half size = 0;
    // 4 bytes, the address size of a 32-bit target, is assumed when the debug data gives no
    // answer.
    if (!file || !file->dwarfDebug || dwarf_get_address_size(file->dwarfDebug, &size, nullptr) != DW_DLV_OK ||
        size == 0)
        return 4;
    return size;
}

U32 _GetDieSize(Dwarf_Die die)
{
    if (!die) return 0;
    U16 tag = _GetDieType(die);
    // A pointer takes the address size of the file, whatever size its DIE states. Arrays are
    // computed from elements and dimensions. Neither step follows the chain for other tags; that
    // is left to _GetDieSizeRecursive.
    if (tag == DW_TAG_pointer_type) return ELF_DwarfGetLengthSize(_GetDieFile(die));
    if (tag == DW_TAG_array_type) return _ParseDieArrayInfo(die).totalSize;
    bool found = false;
    return (U32)_GetDieAttrValue(die, DW_AT_byte_size, &found);
}

U32 _GetDieSizeRecursive(Dwarf_Die die)
{
    _TraceDie(__func__, _GetDieOffset(die));
    Dwarf_Die cur = die;
    for (int step = 0; cur && step < ELF_MAX_REF_DEPTH; step++) {
        U32 size = _GetDieSize(cur);
        // The first size other than 0 along the chain wins, which is how a variable behind
        // typedefs and qualifiers gets the size of its base type.
        if (size) return size;
        // An array's size is its own, also when it has no elements.
        if (_GetDieType(cur) == DW_TAG_array_type) return 0;
        cur = _NextInChain(cur);
    }
    if (!die) return 0;
    U32 count = 0;
    ELF_ADDR_RANGE* ranges = nullptr;
    // Reached only when the chain gave no size. The size is then the span from the lowest to the
    // highest address: 0x100 to 0x120 and 0x200 to 0x210 give 0x110, gap included.
    if (_CreateDieAddrRanges(die, &count, &ranges) < 0) return 0;
    U32 low = 0, high = 0;
    for (U32 i = 0; i < count; i++) {
        // low == 0 stands for not yet set.
        if (low == 0 || ranges[i].low < low) low = ranges[i].low;
        if (ranges[i].high > high) high = ranges[i].high;
    }
    free(ranges);
    if (count == 0 || high < low) return 0;
    U32 size = high - low;
    return size >= kMaxSizeBytes ? 0 : size;
}

U32 _GetSymbolSizeRecursive(ELF_SYM_HANDLE h)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    if (c.isDwarf) return _GetDieSizeRecursive(c.die);
    // For an ELF symbol this may be a size estimated while the file was read.
    return c.isElf ? c.file->syms[c.index].st_size : 0;
}

// Element sizes reach the array's own size only through its element type, so a self-nesting
// array ends at the chain bound of _GetDieSizeRecursive.
ELF_ARRAY_INFO _ParseDieArrayInfo(Dwarf_Die die)
{
    ELF_ARRAY_INFO info = {};
    if (!die || _GetDieType(die) != DW_TAG_array_type) return info;
    bool isInfo = _IsInfoDie(die);
    for (Dwarf_Die child = _HasChildren(die) ? _CreateChild(die) : nullptr; child;
         child = _CreateSibling(child, isInfo)) {
        if (_GetDieType(child) != DW_TAG_subrange_type) continue;
        // Dimensions beyond the capacity of dims are left out of the product as well, which keeps
        // elemCnt in step with the stored list.
        if (info.dimCnt >= std::size(info.dims)) continue;
        U32 count = _GetSubrangeElemCnt(child);
        info.dims[info.dimCnt++] = count;
        // The first dimension sets the count and later ones multiply it. Dimensions 2 and 3 of a
        // 4-byte element give 6 elements and 24 bytes.
        info.elemCnt = info.elemCnt == 0 ? count : info.elemCnt * count;
    }
    Dwarf_Die element = _NextInChain(die);
    info.elemSize = element && element != die ? _GetDieSizeRecursive(element) : 0;
    info.totalSize = info.elemSize * info.elemCnt;
    return info;
}

U32 _GetSubrangeElemCnt(Dwarf_Die die)
{
    bool found = false;
    // DW_AT_count wins over the bounds. Otherwise 0 and 3 give 3 - 0 + 1 = 4, and an upper bound
    // with all bits set gives 0 by wrapping.
    U64 count = _GetBound(die, DW_AT_count, &found);
    if (found) return (U32)count;
    U64 lower = _GetBound(die, DW_AT_lower_bound, &found);
    if (!found) lower = 0;
    U64 upper = _GetBound(die, DW_AT_upper_bound, &found);
    // Without an upper bound the array is treated as if it ended at index 0, so one declared
    // without a size counts one element.
    return found ? (U32)(upper - lower + 1) : (U32)(1 - lower);
}

// ---------------------------------------------------------------------------------------------
// Bit fields, sign, C++ properties

U32 _GetDieBitWidth(Dwarf_Die die)
{
    bool found = false;
    return (U32)_GetAttributeAsU64(die, DW_AT_bit_size, &found);
}

bool _GetDataBitOffsetSplit(Dwarf_Die die, U32* byteOffset, U32* bitOffset)
{
    *byteOffset = 0;
    *bitOffset = 0;
    bool found = false;
    U64 bits = _GetAttributeAsU64(die, DW_AT_data_bit_offset, &found);
    if (!found) return false;
    // The attribute counts bits from the start of the enclosing structure and is split into whole
    // storage units and a rest. Bit 37 with a 4-byte unit gives byte offset 37 / 32 * 4 = 4 and
    // bit offset 5.
    U64 unitBits = (U64)_GetStorageUnitSize(die) * 8;
    // An unknown size is replaced by 8 bits, which also prevents a division by zero.
    if (unitBits == 0) unitBits = 8;
    *byteOffset = (U32)(bits / unitBits * (unitBits / 8));
    *bitOffset = (U32)(bits % unitBits);
    return true;
}

// DWARF 2 to 4 count DW_AT_bit_offset from the most significant bit of the member's own
// storage unit; the result counts from the least significant bit.
U32 _GetDieBitOffset(Dwarf_Die die)
{
    U32 byteOffset = 0, bitOffset = 0;
    // DW_AT_data_bit_offset is tried first; its rest already counts from the start of the storage
    // unit and needs no conversion.
    if (_GetDataBitOffsetSplit(die, &byteOffset, &bitOffset)) return bitOffset;
    bool found = false;
    U32 o = (U32)_GetAttributeAsU64(die, DW_AT_bit_offset, &found);
    if (!found) return 0;
    U32 w = _GetDieBitWidth(die);
    if (w == 0) return o;
    U32 bits = _GetStorageUnitSize(die) * 8;
    // In a 4-byte unit, width 3 at offset 24 gives 32 - 3 - 24 = 5. If the unit is smaller than
    // width plus offset, 32 bits are assumed, which keeps a field in a 1-byte unit with these
    // values at 5.
    return bits < w + o ? 32 - w - o : bits - w - o;
}

int _GetDieSign(Dwarf_Die die)
{
    // A pointer anywhere in the chain makes the result 0, so that a pointer to a signed type is
    // not shown as signed.
    if (_GetTypeDie(die, DW_TAG_pointer_type)) return 0;
    Dwarf_Die base = _GetTypeDie(die, DW_TAG_base_type);
    if (!base) return 0;
    bool found = false;
    I64 encoding = (I64)_GetAttributeAsU64(base, DW_AT_encoding, &found);
    return encoding == DW_ATE_signed || encoding == DW_ATE_signed_char || encoding == DW_ATE_signed_fixed ? 1
                                                                                                          : 0;
}

int _GetDieVirtuality(Dwarf_Die die)
{
    bool found = false;
    U64 value = _GetAttributeAsU64(die, DW_AT_virtuality, &found);
    // Only virtual and pure virtual are passed on, so callers can treat any result other than 0 as
    // virtual.
    return value == DW_VIRTUALITY_virtual || value == DW_VIRTUALITY_pure_virtual ? (int)value : 0;
}

int _GetDieAccessibility(Dwarf_Die die)
{
    if (!die) return 0;
    bool found = false;
    U64 value = _GetAttributeAsU64(die, DW_AT_accessibility, &found);
    if (found) return (int)value;
    // Without the attribute the C++ defaults apply, chosen by the enclosing type: public in
    // structures and unions, private in classes. Elsewhere the result is 0.
    switch (_GetDieType(_GetDieParentType(die, 0))) {
    case DW_TAG_structure_type:
    case DW_TAG_union_type:
        return ELF_ACCESS_PUBLIC;
    case DW_TAG_class_type:
        return ELF_ACCESS_PRIVATE;
    default:
        return 0;
    }
}

bool _IsStaticDie(Dwarf_Die die)
{
    if (!die) return false;
    // Outside a function only functions can be static, and the sign is a missing this pointer, so
    // a free function counts too. Inside a function the DIE is static when it has an address
    // location.
    if (_GetDieParentFuncOff(die, 0) == 0) return _IsFunctionLike(_GetDieType(die)) && !_GetThisPointer(die);
    return _HasAddrLoc(die);
}

// ---------------------------------------------------------------------------------------------
// Members and base classes

U32 _GetDieMemberCount(Dwarf_Die die, int depth)
{
    ELF_FILE* file = _GetDieFile(die);
    // The depth limit ends a chain of definitions that leads back to itself.
    if (!file || depth > kMaxMemberDepth) return 0;
    U32 count = _GetFileScopeCount(file->members, die);
    if (count == 0) {
        // A declaration often has no members of its own, so the count is taken from its
        // definition, and failing that from the DIE's declaration. _GetDieMember does neither; it
        // needs the DIE that holds the members.
        Dwarf_Die definition = _GetDefinitionDie(die);
        if (definition && definition != die) count = _GetDieMemberCount(definition, depth + 1);
    }
    if (count == 0) {
        U32 decl = _GetDeclDieOff(die);
        if (decl) _ScopeLookup(file->members, _GetDieIDByOffset(decl, _IsInfoDie(die)), &count);
    }
    return count;
}

Dwarf_Die _GetDieMember(Dwarf_Die die, U32 n)
{
    ELF_FILE* file = _GetDieFile(die);
    return file ? _GetScopeEntry(file->members, die, n) : nullptr;
}

int _GetDieMemberIdx(Dwarf_Die die, const char* name)
{
    ELF_FILE* file = _GetDieFile(die);
    if (!file || !name) return -1;
    U32 count = _GetFileScopeCount(file->members, die);
    // Searches only the DIE's own entries, without base classes. The first match wins, and the
    // result fits _GetDieMember.
    for (U32 n = 0; n < count; n++) {
        const char* memberName = _GetDieName(_GetScopeEntry(file->members, die, n), 0);
        if (memberName && strcmp(memberName, name) == 0) return (int)n;
    }
    return -1;
}

int _GetDieMemberOff(Dwarf_Die die)
{
    U16 tag = _GetDieType(die);
    if (tag != DW_TAG_member && tag != DW_TAG_subprogram && tag != DW_TAG_enumerator) return -1;
    ELF_SYM_LOC loc = _GetDieLoc(die, 0);
    // Only a location relative to the parent is an offset. Members placed elsewhere, for instance
    // at a fixed address, give -1.
    return loc.kind == ELF_LOC_PARENT_LOC ? loc.offset : -1;
}

U32 _GetInheritedDieCount(Dwarf_Die die)
{
    ELF_FILE* file = _GetDieFile(die);
    // Base classes are kept in a table apart from the members, so they are not included in
    // _GetDieMemberCount.
    return file ? _GetFileScopeCount(file->inheritance, die) : 0;
}

Dwarf_Die _GetInheritedDie(Dwarf_Die die, U32 n)
{
    ELF_FILE* file = _GetDieFile(die);
    // n follows the order of the table entries; an n past the last base class gives null.
    return file ? _GetScopeEntry(file->inheritance, die, n) : nullptr;
}
