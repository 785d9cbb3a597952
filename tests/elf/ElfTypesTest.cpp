/*
 * Checks the type information the library derives from DWARF: names, sizes, signs, members,
 * bit-fields, arrays, functions and classes. The usual path is to find a DIE by list and name,
 * turn it into an ELF_SYM_HANDLE, and pass that to the ELF_GetSym accessors; the handle 0 means
 * that nothing was found. Array records and local variables are reached through internal functions
 * that work on the DIE itself. Tables are run over several fixtures, so a changed source type
 * needs a new row value and all listed builds regenerated.
 */
#include "DwarfTestUtil.h"

#include <cstring>

// Expected values from arm-none-eabi-readelf --debug-dump=info of the fixtures. Every table runs
// on the DWARF 4 and the DWARF 5 build of the same sources with the same rows.
class ElfTypes : public DwarfTest
{
protected:
    static ELF_SYM_HANDLE Global(ELF_FILE* f, const char* name)
    {
        return _GetDwarfSymHandle(f, Find(f, ELF_LIST_GLOBAL_VARS, name));
    }
    static ELF_SYM_HANDLE Func(ELF_FILE* f, const char* name, U32 n = 0)
    {
        return _GetDwarfSymHandle(f, Find(f, ELF_LIST_FUNCS, name, n));
    }
    static ELF_SYM_HANDLE Type(ELF_FILE* f, const char* name)
    {
        return _GetDwarfSymHandle(f, Find(f, ELF_LIST_TYPES, name));
    }
    // A null name becomes a visible text, because building a std::string from a null pointer is
    // undefined and would end the run instead of failing one check.
    static std::string TypeName(ELF_SYM_HANDLE h)
    {
        const char* text = ELF_GetSymDataTypeName(h);
        return text ? text : "(none)";
    }
    static std::string SymName(ELF_SYM_HANDLE h)
    {
        const char* text = ELF_GetSymName(h);
        return text ? text : "(none)";
    }
    // The member of a type with that name.
    static ELF_SYM_HANDLE Member(ELF_SYM_HANDLE type, const char* name)
    {
        // The index is tested while it is still signed; -1 cast to U32 would ask for member
        // 0xFFFFFFFF.
        int n = ELF_GetSymMemberIdx(type, name);
        return n < 0 ? 0 : ELF_GetSymMember(type, (U32)n);
    }
};

// The order of the rewrite rules matters, because some spellings contain others. If "long unsigned
// int" were replaced first, "long long unsigned int" would become "long ulong"; if "signed char"
// came before "unsigned char", the latter would turn into "unchar". Both cases are in the table,
// so a reordering shows up here.
TEST_F(ElfTypes, BaseTypeNamesAreShortened)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"long long unsigned int", "long long uint"},
        {"long unsigned int", "ulong"},
        {"short unsigned int", "ushort"},
        {"signed char", "char"},
        {"long long int", "long long"},
        {"unsigned char", "uchar"},
        {"long int", "long"},
        {"float", "float"},
        {"_Bool", "_Bool"},
        // Not a spelling of its own: the rows rewrite the first occurrence each.
        {"complex long unsigned int", "complex ulong"},
        {"__int128 unsigned", "__int128 unsigned"},
    };
    for (const auto& c : cases) {
        // The name is rewritten in place, so the buffer needs the full ELF_TYPE_NAME_SIZE that the
        // function works with.
        char text[ELF_TYPE_NAME_SIZE];
        strcpy(text, c.in);
        _NormalizeBaseTypeName(text);
        EXPECT_STREQ(text, c.out) << c.in;
    }
    // A replacement that would not fit is skipped.
    char text[ELF_TYPE_NAME_SIZE];
    memset(text, 'x', sizeof(text));
    // Copies five characters without a terminator, so the x run goes on behind them and the string
    // fills the buffer up to its last byte. A single extra character would not fit.
    memcpy(text, "uint ", 5);
    text[ELF_TYPE_NAME_SIZE - 1] = 0;
    std::string before = text;
    _NormalizeBaseTypeName(text);
    EXPECT_EQ(before, text);
}

TEST_F(ElfTypes, GlobalVariablesOnTwins)
{
    // Array sizes are the product of all dimensions: g_matrix is 3 * 4 * 4 = 48 bytes, and
    // g_vectors has 16 pointers of 4 bytes, 64 in all. An array takes its sign from the element
    // type, so g_matrix has 1 and g_text has 0. Structures, unions and pointers have 0.
    const struct
    {
        const char* name;
        const char* type;
        U32 size;
        int sign;
    } rows[] = {
        {"_HALVIK_KVT", "struct KVT_CONTROL_BLOCK", 56, 0},
        {"g_counter", "int", 4, 1},
        {"g_text", "const char[8]", 8, 0}, // char is unsigned on ARM
        {"g_sink", "volatile int", 4, 1},
        {"g_flags", "struct Flags", 8, 0},
        {"g_word", "union Word", 4, 0},
        {"g_matrix", "int[3,4]", 48, 1},
        {"g_origin", "struct POINT", 4, 0},                // typedef of an anonymous structure
        {"s_status", "const volatile ulong", 4, 0},        // uint32_t is long unsigned int here
        {"g_status", "const volatile ulong* const", 4, 0}, // C declarator syntax
        {"g_control", "volatile ulong*", 4, 0},
        {"g_op", "int (*)(int, int)", 4, 0},
        {"g_colour", "enum Colour", 1, 1}, // short enums; signed char underneath
        {"s_packetStorage", "uchar[8]", 8, 0},
        {"g_packet", "struct Packet*", 4, 0},
        {"g_empty", "struct Empty", 4, 0},
        {"g_vectors", "void (* const[16])()", 64, 0},
    };
    for (const char* fixture : {"cm4_o0_dw4.elf", "cm4_o0_dw5.elf", "cm4_o2_dw4.elf", "cm4_o2_dw5.elf"}) {
        SCOPED_TRACE(fixture);
        ELF_FILE* f = Open(fixture);
        ASSERT_NE(f, nullptr);
        for (const auto& r : rows) {
            SCOPED_TRACE(r.name);
            ELF_SYM_HANDLE h = Global(f, r.name);
            ASSERT_NE(h, 0u);
            // The handle is that of the variable, yet name, size and sign describe its type; no
            // separate step to the type is needed.
            EXPECT_EQ(TypeName(h), r.type);
            EXPECT_EQ(ELF_GetSymSize(h), r.size);
            EXPECT_EQ(ELF_GetSymSign(h), r.sign);
            EXPECT_EQ(ELF_GetSymAccessibility(h), 0); // not a member
        }
        ELF_CloseFile(f);
    }
}

TEST_F(ElfTypes, MembersAndBitFieldsOnTwins)
{
    // A bitWidth of 0 means a plain member. For level, DWARF 4 counts 16 bits down from the top of
    // the 32-bit unit, and 32 - 16 - 12 gives bit 4. For delta, DWARF 5 counts 37 bits from the
    // start of the structure, which splits into byte offset 4 and bit 5. Each group of bit-fields
    // fills its word: 1 + 3 + 12 + 16 = 32 and 5 + 7 + 20 = 32.
    const struct
    {
        const char* var;
        const char* member;
        const char* type;
        U32 size;
        int offset;
        U32 bitWidth, bitOffset;
        int sign;
    } rows[] = {
        // DWARF 4 counts DW_AT_bit_offset from the top of the member's own 4-byte unit; DWARF 5
        // gives DW_AT_data_bit_offset from the start of the structure: both end here.
        {"g_flags", "ready", "ulong", 4, 0, 1, 0, 0},
        {"g_flags", "mode", "ulong", 4, 0, 3, 1, 0},
        {"g_flags", "level", "ulong", 4, 0, 12, 4, 0},
        {"g_flags", "first", "ulong", 4, 0, 16, 16, 0},
        {"g_flags", "second", "ulong", 4, 4, 5, 0, 0},
        {"g_flags", "delta", "long", 4, 4, 7, 5, 1},
        {"g_flags", "tail", "ulong", 4, 4, 20, 12, 0},
        {"g_word", "u32", "ulong", 4, 0, 0, 0, 0},
        {"g_word", "u16", "ushort[2]", 4, 0, 0, 0, 0},
        {"g_word", "u8", "uchar[4]", 4, 0, 0, 0, 0},
        {"g_word", "f", "float", 4, 0, 0, 0, 0},
        {"g_origin", "x", "ushort", 2, 0, 0, 0, 0},
        {"g_origin", "y", "ushort", 2, 2, 0, 0, 0},
        {"g_empty", "count", "int", 4, 0, 0, 0, 1},
        {"g_empty", "none", "char[0]", 0, 4, 0, 0, 0}, // zero-length array: no bytes
        {"g_packet", "kind", "uchar", 1, 0, 0, 0, 0},
        {"g_packet", "length", "ushort", 2, 2, 0, 0, 0},
        {"g_packet", "payload", "uchar[1]", 1, 4, 0, 0, 0}, // flexible array counts 1
    };
    for (const char* fixture :
         {"cm4_o0_dw4.elf", "cm4_o0_dw5.elf", "cpp_dw4_types.elf", "cpp_dw5_types.elf"}) {
        SCOPED_TRACE(fixture);
        ELF_FILE* f = Open(fixture);
        ASSERT_NE(f, nullptr);
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.var) + "." + r.member);
            ELF_SYM_HANDLE type = ELF_GetSymDataType(Global(f, r.var), 1);
            // g_packet is a pointer and has no members itself, so one more step leads to the
            // structure.
            if (ELF_GetSymType(type) == DW_TAG_pointer_type) type = ELF_GetSymDataType(type, 0);
            ELF_SYM_HANDLE m = Member(type, r.member);
            ASSERT_NE(m, 0u);
            EXPECT_EQ(SymName(m), r.member);
            EXPECT_EQ(TypeName(m), r.type);
            EXPECT_EQ(ELF_GetSymSize(m), r.size);
            EXPECT_EQ(ELF_GetSymMemberOffset(m), r.offset);
            EXPECT_EQ(ELF_GetSymBitWidth(m), r.bitWidth);
            EXPECT_EQ(ELF_GetSymBitOffset(m), r.bitOffset);
            EXPECT_EQ(ELF_GetSymSign(m), r.sign);
            EXPECT_EQ(ELF_GetSymAccessibility(m), ELF_ACCESS_PUBLIC); // structure members
            // Comparing handles directly works only if the same type yields the same handle
            // whichever way it was reached.
            EXPECT_EQ(ELF_GetSymParentType(m), type);
        }
        ELF_SYM_HANDLE flags = ELF_GetSymDataType(Global(f, "g_flags"), 1);
        EXPECT_EQ(ELF_GetSymMemberCount(flags), 7u);
        EXPECT_EQ(ELF_GetSymMemberIdx(flags, "tail"), 6);
        EXPECT_EQ(ELF_GetSymMemberIdx(flags, "nope"), -1);
        // Indexes run from 0 to 6, so 7 is the first one without a member.
        EXPECT_EQ(ELF_GetSymMember(flags, 7), 0u);
        ELF_CloseFile(f);
    }
}

TEST_F(ElfTypes, ArrayRecords)
{
    for (const char* fixture : {"cm4_o0_dw4.elf", "cm4_o0_dw5.elf", "clang_cm4.elf"}) {
        SCOPED_TRACE(fixture);
        ELF_FILE* f = Open(fixture);
        ASSERT_NE(f, nullptr);
        // The record is read from the DIE of the array type, so the variable's DIE is first
        // resolved to its type.
        ELF_ARRAY_INFO matrix =
            _ParseDieArrayInfo(_GetDataTypeDie(Find(f, ELF_LIST_GLOBAL_VARS, "g_matrix"), false));
        EXPECT_EQ(matrix.totalSize, 48u);
        EXPECT_EQ(matrix.elemSize, 4u);
        EXPECT_EQ(matrix.elemCnt, 12u);
        ASSERT_EQ(matrix.dimCnt, 2u);
        EXPECT_EQ(matrix.dims[0], 3u);
        EXPECT_EQ(matrix.dims[1], 4u);
        Dwarf_Die buffer = nullptr;
        Dwarf_Die fill = Find(f, ELF_LIST_FUNCS, "FillBuffer");
        // The local is searched by name because its position may differ between compilers. If none
        // matches, buffer stays null and the assertion below ends the test.
        for (U32 i = 0; i < _GetLocalVarCount(fill); i++) {
            if (Name(_GetLocalVar(fill, (int)i)) == "buffer") buffer = _GetLocalVar(fill, (int)i);
        }
        ASSERT_NE(buffer, nullptr);
        ELF_ARRAY_INFO info = _ParseDieArrayInfo(_GetDataTypeDie(buffer, false));
        // Equal byte and element counts mean elements of one byte.
        EXPECT_EQ(info.totalSize, 600u);
        EXPECT_EQ(info.elemCnt, 600u);
        EXPECT_EQ(info.dimCnt, 1u);
        // Not an array: all zero.
        ELF_ARRAY_INFO none = _ParseDieArrayInfo(Find(f, ELF_LIST_GLOBAL_VARS, "g_counter"));
        EXPECT_EQ(none.dimCnt + none.totalSize + none.elemCnt, 0u);
        ELF_CloseFile(f);
    }
}

TEST_F(ElfTypes, FunctionTypeNames)
{
    for (const char* fixture : {"cm4_o0_dw4.elf", "cm4_o0_dw5.elf"}) {
        SCOPED_TRACE(fixture);
        ELF_FILE* f = Open(fixture);
        ASSERT_NE(f, nullptr);
        // Functions without a this pointer are static.
        EXPECT_EQ(TypeName(Func(f, "main")), "static int()");
        EXPECT_EQ(TypeName(Func(f, "Apply")), "static int(int (*)(int, int), int, int)");
        EXPECT_EQ(TypeName(Func(f, "TypesTouch")), "static void()");
        EXPECT_EQ(TypeName(Type(f, "BINARY_OP")), "int (*)(int, int)");
        // A static local lives at a fixed address.
        Dwarf_Die countCalls = Find(f, ELF_LIST_FUNCS, "CountCalls");
        // The lookup below takes local 0, so the count is fixed first to be sure that it is the
        // static one.
        ASSERT_EQ(_GetLocalVarCount(countCalls), 1u);
        EXPECT_EQ(TypeName(ELF_ResolveSymHandle(_GetLocalVar, _GetDwarfSymHandle(f, countCalls), 0)),
                  "static int");
        // An ordinary local for contrast: same base type, but no "static" in front.
        EXPECT_EQ(TypeName(ELF_ResolveSymHandle(_GetLocalVar, Func(f, "Factorial"), 0)), "int");
        // The typedef of a base type shows the base type.
        EXPECT_EQ(TypeName(Type(f, "uint32_t")), "ulong");
        // The type-name table answers the second time with the same text.
        const char* first = ELF_GetSymDataTypeName(Func(f, "Apply"));
        // Both sides are char pointers, so this compares addresses and not characters. The second
        // call must return the stored string itself; a fresh copy with equal text would fail.
        EXPECT_EQ(ELF_GetSymDataTypeName(Func(f, "Apply")), first);
        ELF_CloseFile(f);
    }
}

TEST_F(ElfTypes, ClassesOnTwins)
{
    // The offset -1 means that a member has no place in the object, as for functions and the
    // static s_created. The others add up to the class sizes checked below: Shape keeps 4 bytes
    // for its virtual table pointer, then tag at 4, m_id at 8 and m_secret at 12, 16 bytes in all.
    // Rect starts its own members behind that base, at 16 and 20, and ends at 24.
    const struct
    {
        const char* type;
        const char* member;
        const char* typeName;
        int access;
        int offset;
    } rows[] = {
        {"Shape", "Shape", "class Shape*(int)", ELF_ACCESS_PUBLIC, -1}, // constructors return this
        {"Shape", "Area", "virtual int()", ELF_ACCESS_PUBLIC, -1},      // pure virtual
        {"Shape", "Perimeter", "virtual int()", ELF_ACCESS_PUBLIC, -1},
        {"Shape", "Id", "int()", ELF_ACCESS_PUBLIC, -1}, // has a this pointer: not static
        {"Shape", "s_created", "int", ELF_ACCESS_PUBLIC, -1},
        {"Shape", "tag", "class Tag", ELF_ACCESS_PUBLIC, 4},
        {"Shape", "m_id", "int", ELF_ACCESS_PROTECTED, 8},
        {"Shape", "m_secret", "int", ELF_ACCESS_PRIVATE, 12},
        {"Rect", "Scale", "int(int)", ELF_ACCESS_PUBLIC, -1},
        {"Rect", "m_w", "int", ELF_ACCESS_PRIVATE, 16},
        {"Rect", "m_h", "int", ELF_ACCESS_PRIVATE, 20},
        {"Tag", "code", "uchar", ELF_ACCESS_PUBLIC, 0},
        {"Tag", "mode", "enum Mode", ELF_ACCESS_PUBLIC, 1},
    };
    for (const char* fixture : {"cpp_dw4_types.elf", "cpp_dw5_types.elf"}) {
        SCOPED_TRACE(fixture);
        ELF_FILE* f = Open(fixture);
        ASSERT_NE(f, nullptr);
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.type) + "::" + r.member);
            // Types are found by their plain name, although Rect lies in the namespace outer.
            ELF_SYM_HANDLE m = Member(Type(f, r.type), r.member);
            ASSERT_NE(m, 0u);
            EXPECT_EQ(TypeName(m), r.typeName);
            EXPECT_EQ(ELF_GetSymAccessibility(m), r.access);
            EXPECT_EQ(ELF_GetSymMemberOffset(m), r.offset);
        }
        ELF_SYM_HANDLE rect = Type(f, "Rect"), shape = Type(f, "Shape");
        EXPECT_EQ(ELF_GetSymSize(rect), 24u);
        EXPECT_EQ(ELF_GetSymSize(shape), 16u);
        EXPECT_EQ(SymName(ELF_GetSymParentNamespace(rect)), "outer");
        ASSERT_EQ(ELF_GetSymInheritanceCnt(rect), 1u);
        ELF_SYM_HANDLE base = ELF_GetSymInheritance(rect, 0);
        // The handle stands for the inheritance entry: its type name is that of the base class,
        // and its accessibility is that of the derivation.
        EXPECT_EQ(TypeName(base), "class Shape");
        EXPECT_EQ(ELF_GetSymAccessibility(base), ELF_ACCESS_PUBLIC);
        EXPECT_EQ(ELF_GetSymLoc(base, 0).kind, (U32)ELF_LOC_PARENT_LOC);
        EXPECT_EQ(ELF_GetSymInheritanceCnt(shape), 0u);
        EXPECT_EQ(TypeName(Type(f, "Mode")), "enum Mode");
        EXPECT_EQ(ELF_GetSymSize(Type(f, "Mode")), 1u);
        // A local of a type-unit class, referenced through a signature stub.
        Dwarf_Die mainDie = Find(f, ELF_LIST_FUNCS, "main");
        ELF_SYM_HANDLE local = ELF_ResolveSymHandle(_GetLocalVar, _GetDwarfSymHandle(f, mainDie), 0);
        EXPECT_EQ(SymName(local), "rect");
        EXPECT_EQ(TypeName(local), "class Rect");
        EXPECT_EQ(ELF_GetSymSize(local), 24u);
        EXPECT_EQ(TypeName(Func(f, "Measure")), "static int(const class Shape&)");
        ELF_CloseFile(f);
    }
}

// A type chain that refers back to itself ends.
TEST_F(ElfTypes, CyclicChainsEnd)
{
    ELF_FILE* f = Open("malformed/cyclic_type.elf");
    ASSERT_NE(f, nullptr);
    for (const char* name : {"g_loop", "g_ring"}) {
        ELF_SYM_HANDLE h = Global(f, name);
        ASSERT_NE(h, 0u) << name;
        // Several results are dropped on purpose. What counts is that each call returns, since
        // following such a chain without a limit would hang or exhaust the stack before an
        // expectation could fail.
        ELF_GetSymDataTypeName(h);
        // No exact size is expected for a type without an end, only one that has not grown with
        // every round.
        EXPECT_EQ(ELF_GetSymSize(h) < 1000u, true);
        ELF_GetSymSign(h);
        ELF_GetSymDataType(h, 1);
        ELF_GetSymMemberCount(h);
    }
    ELF_CloseFile(f);
}
