#include "DwarfTestUtil.h"

using ElfDieAttr = DwarfTest;

namespace {

const char* const kCTwins[][2] = {
    {"cm4_o0_dw4.elf", "cm4_o0_dw5.elf"},
    {"cm4_o2_dw4.elf", "cm4_o2_dw5.elf"},
    {"cpp_dw4_types.elf", "cpp_dw5_types.elf"},
};

// The first child of a DIE with that tag and name, kept in the DIE table.
Dwarf_Die FindChild(Dwarf_Die parent, U16 tag, const char* name)
{
    ELF_FILE* f = _GetDieFile(parent);
    for (Dwarf_Die child = _CreateChild(parent); child; child = _CreateSibling(child, _IsInfoDie(parent))) {
        const char* n = _GetDieName(child, 0);
        if (_GetDieType(child) == tag && n && strcmp(n, name) == 0) {
            Dwarf_Die kept = _GetDieByOffset(f, _GetDieOffset(child), _IsInfoDie(child));
            _DeallocDie(child);
            return kept;
        }
    }
    return nullptr;
}

U64 Attr(Dwarf_Die die, U16 attr, bool* found)
{
    return _GetAttributeAsU64(die, attr, found);
}

} // namespace

// Names and address ranges of every function and inlined subroutine agree between the DWARF 4
// and the DWARF 5 twin of each fixture.
TEST_F(ElfDieAttr, TwinsGiveTheSameNamesAndRanges)
{
    for (const auto& twin : kCTwins) {
        SCOPED_TRACE(twin[0]);
        std::vector<std::string> seen[2];
        for (int i = 0; i < 2; i++) {
            ELF_FILE* f = Open(twin[i]);
            ASSERT_NE(f, nullptr);
            for (ELF_DIE_LIST list :
                 {ELF_LIST_FUNCS, ELF_LIST_INLINE_FUNCS, ELF_LIST_GLOBAL_VARS, ELF_LIST_TYPES}) {
                for (U32 n = 0; n < _GetDieListCount(f, list); n++) {
                    Dwarf_Die die = _GetDieListEntry(f, list, n);
                    seen[i].push_back(Name(die) + Ranges(die));
                }
            }
            ELF_CloseFile(f);
        }
        EXPECT_EQ(seen[0], seen[1]);
    }
}

// Expected ranges from readelf: DW_AT_low_pc with a DW_AT_high_pc length, .debug_ranges and
// .debug_rnglists lists.
TEST_F(ElfDieAttr, AddressRanges)
{
    const struct
    {
        const char* file;
        ELF_DIE_LIST list;
        const char* name;
        U32 nth;
        const char* ranges;
    } cases[] = {
        {"cm4_o0_dw4.elf", ELF_LIST_FUNCS, "main", 0, "[1f0-2e8)"},
        {"cm4_o0_dw5.elf", ELF_LIST_FUNCS, "Factorial", 0, "[c2-ee)"},
        {"cm4_o2_dw4.elf", ELF_LIST_FUNCS, "CountCalls", 0, "none"}, // abstract instance
        // Empty entries ([126-126) in the list) hold no code and are left out.
        {"cm4_o2_dw4.elf", ELF_LIST_INLINE_FUNCS, "CountCalls", 0, "[11c-120)[122-124)[128-12c)[132-134)"},
        {"cm4_o2_dw5.elf", ELF_LIST_INLINE_FUNCS, "CountCalls", 0, "[11c-120)[122-124)[128-12c)[132-134)"},
        {"cm4_o2_dw4.elf", ELF_LIST_INLINE_FUNCS, "Apply", 1, "[fe-fe)"},
        {"cm4_o2_dw5.elf", ELF_LIST_INLINE_FUNCS, "SumSquares", 0, "[1c8-1cc)[1d0-1d4)"},
        // readelf prints clang's offset pairs before adding the unit base 0x40.
        {"clang_cm4.elf", ELF_LIST_INLINE_FUNCS, "Clamp", 0, "[132-13c)[170-178)"},
        {"clang_cm4.elf", ELF_LIST_FUNCS, "main", 0, "[d6-1be)"}, // DW_FORM_addrx
        {"cr4_be8.elf", ELF_LIST_FUNCS, "main", 0, "[be-16a)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.name);
        ELF_FILE* f = Open(c.file);
        ASSERT_NE(f, nullptr);
        Dwarf_Die die = Find(f, c.list, c.name, c.nth);
        ASSERT_NE(die, nullptr);
        EXPECT_EQ(Ranges(die), c.ranges);
        if (std::string(c.ranges) == "none") {
            EXPECT_EQ(_GetDieAddrRangeCnt(die), 0u);
            EXPECT_EQ(_GetDieAddrRangeLo(die, 0), 0xFFFFFFFFu);
            EXPECT_EQ(_GetDieAddrRangeHi(die, 0), 0u);
        } else {
            U32 count = _GetDieAddrRangeCnt(die);
            EXPECT_GT(count, 0u);
            EXPECT_EQ(_GetDieAddrRangeLo(die, count), 0xFFFFFFFFu);
            EXPECT_EQ(_GetDieAddrRangeHi(die, count), 0xFFFFFFFFu);
            ELF_SYM_HANDLE h = _GetDwarfSymHandle(f, die);
            EXPECT_EQ(_GetSymbolAddrRangeCnt(h), count);
            EXPECT_EQ(_GetSymbolAddrRangeLo(h, 0), _GetDieAddrRangeLo(die, 0));
        }
        ELF_CloseFile(f);
    }
}

// Units of several sections: their ranges come from .debug_ranges, based on DW_AT_low_pc 0.
TEST_F(ElfDieAttr, UnitRangesFromSeveralSections)
{
    ELF_FILE* f = Open("cm4_gc_relocs.elf");
    ASSERT_NE(f, nullptr);
    Dwarf_Die main = Find(f, ELF_LIST_FUNCS, "main");
    ASSERT_NE(main, nullptr);
    Dwarf_Die unit = _GetDieAncestor(main);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(_GetDieType(unit), DW_TAG_compile_unit);
    EXPECT_EQ(_GetDieAncestorOff(main), _GetDieOffset(unit));
    bool found = false;
    EXPECT_EQ(_GetDieBaseAddr(main, &found), 0u);
    EXPECT_TRUE(found);
    EXPECT_EQ(Ranges(unit), "[40-44)[44-48)[48-54)[54-6c)[6c-84)[84-c2)[c4-e0)[e0-194)");
    ELF_SYM_HANDLE h = ELF_GetSymHandle(f, 1);
    EXPECT_EQ(_GetSymbolAddrRangeCnt(h), 1u);
    EXPECT_EQ(_GetSymbolAddrRangeLo(h, 7), ELF_GetSymRecord(f, 1)->st_value);
    EXPECT_EQ(_GetSymbolAddrRangeHi(h, 7),
              ELF_GetSymRecord(f, 1)->st_value + ELF_GetSymRecord(f, 1)->st_size);
}

// An inlined instance answers its name, type and declaration line from its abstract DIE.
TEST_F(ElfDieAttr, AbstractOriginIsFollowed)
{
    for (const char* name : {"cm4_o2_dw4.elf", "cm4_o2_dw5.elf"}) {
        SCOPED_TRACE(name);
        ELF_FILE* f = Open(name);
        ASSERT_NE(f, nullptr);
        Dwarf_Die square = Find(f, ELF_LIST_INLINE_FUNCS, "Square");
        ASSERT_NE(square, nullptr);
        EXPECT_FALSE(_HasAttribute(square, DW_AT_name));
        Dwarf_Die abstract = _GetAbstractInstanceOf(square);
        ASSERT_NE(abstract, nullptr);
        EXPECT_EQ(Name(abstract), "Square");
        bool found = false;
        EXPECT_EQ(Attr(square, DW_AT_decl_line, &found), 7u); // implicit_const in DWARF 5
        EXPECT_TRUE(found);
        EXPECT_EQ(Name(_GetReferenceDie(square, DW_AT_type)), "int");
        // Links that are themselves never followed.
        _GetDieAttrValue(square, DW_AT_decl_line, &found);
        EXPECT_FALSE(found);
        Attr(square, DW_AT_declaration, &found);
        EXPECT_FALSE(found);
        // The parameter of the inlined instance lies in it; its enclosing function is the
        // inlined subroutine.
        U32 count = 0;
        const U64* ids = _GetScopeEntries(f->localVars, square, &count);
        ASSERT_EQ(count, 1u);
        Dwarf_Die v = _GetDieById(f, (U32)ids[0]);
        EXPECT_EQ(Name(v), "v");
        EXPECT_EQ(_GetDieParentFunc(v, 0), square);
        EXPECT_TRUE(_IsLocalDie(v));
        EXPECT_FALSE(_IsLocalDie(square) && _GetDieParentFunc(square, 0) == square);
        ELF_CloseFile(f);
    }
}

// Member functions defined outside their class answer through the declaration; type units are
// reached through their signatures; namespaces enclose through declarations.
TEST_F(ElfDieAttr, SpecificationSignatureAndScopes)
{
    for (const char* name : {"cpp_dw4_types.elf", "cpp_dw5_types.elf"}) {
        SCOPED_TRACE(name);
        ELF_FILE* f = Open(name);
        ASSERT_NE(f, nullptr);
        Dwarf_Die perimeter = nullptr;
        for (U32 n = 0; Find(f, ELF_LIST_FUNCS, "Perimeter", n); n++) {
            Dwarf_Die def = Find(f, ELF_LIST_FUNCS, "Perimeter", n);
            if (Name(_GetDieParentType(def, 0)) == "Rect") perimeter = def;
        }
        ASSERT_NE(perimeter, nullptr);
        EXPECT_FALSE(_HasAttribute(perimeter, DW_AT_name));
        EXPECT_TRUE(_IsDeclarationDie(perimeter));
        EXPECT_NE(_GetDeclDieOff(perimeter), 0u);
        bool found = false;
        EXPECT_EQ(Attr(perimeter, DW_AT_decl_line, &found), 60u);
        EXPECT_EQ(Name(_GetReferenceDie(perimeter, DW_AT_type)), "int");
        Dwarf_Die self = _GetThisPointer(perimeter);
        ASSERT_NE(self, nullptr);
        EXPECT_EQ(Name(self), "this");
        EXPECT_EQ(_GetDieParentFunc(self, 0), perimeter);
        EXPECT_NE(Ranges(perimeter), "none");
        // The declaration names its definition.
        Dwarf_Die decl = _GetDieByOffset(f, _GetDeclDieOff(perimeter), _IsInfoDie(perimeter));
        ASSERT_NE(decl, nullptr);
        EXPECT_EQ(_GetDefinitionDie(decl), perimeter);

        // The unit's declaration of Shape carries the signature of its type unit.
        Dwarf_Die shapeDecl = _GetDieParentType(decl, 0);
        ASSERT_NE(shapeDecl, nullptr);
        EXPECT_EQ(Name(shapeDecl), "Rect");
        Dwarf_Die base = _GetReferenceDie(shapeDecl, DW_AT_containing_type);
        ASSERT_NE(base, nullptr);
        Dwarf_Die shape = _GetReferenceDie(base, DW_AT_signature);
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape, Find(f, ELF_LIST_TYPES, "Shape"));
        EXPECT_TRUE(_IsTypeUnitDie(shape));
        EXPECT_EQ(Attr(shape, DW_AT_byte_size, &found), 16u);
        // A declaration finds its complete type by name once the file is loaded.
        EXPECT_EQ(_GetDefinitionDie(base), shape);

        Dwarf_Die innerValue = Find(f, ELF_LIST_GLOBAL_VARS, "g_innerValue");
        ASSERT_NE(innerValue, nullptr);
        Dwarf_Die inner = _GetDieParentNamespace(innerValue);
        EXPECT_EQ(Name(inner), "inner");
        EXPECT_EQ(Name(_GetDieParentNamespace(inner)), "outer");
        EXPECT_EQ(_GetDieParentFunc(innerValue, 0), nullptr);
        EXPECT_EQ(_FindDieNamespaceExt(inner), -1);
        // A namespace's type-unit copy lies under the type unit's namespace stub.
        EXPECT_EQ(Name(_GetDieParentNamespace(shape)), "outer");
        Dwarf_Die tag = Find(f, ELF_LIST_TYPES, "Tag");
        EXPECT_EQ(Name(_GetDieParentType(tag, 0)), "Shape");
        ELF_CloseFile(f);
    }
}

TEST_F(ElfDieAttr, FormsAsNumbers)
{
    for (const char* name : {"cm4_o0_dw4.elf", "cm4_o0_dw5.elf", "clang_cm4.elf"}) {
        SCOPED_TRACE(name);
        ELF_FILE* f = Open(name);
        ASSERT_NE(f, nullptr);
        bool found = false;
        Dwarf_Die main = Find(f, ELF_LIST_FUNCS, "main");
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(Attr(main, DW_AT_external, &found), 1u); // flag_present
        EXPECT_TRUE(found);
        EXPECT_EQ(Attr(main, DW_AT_decl_line, &found), 47u);
        Attr(main, DW_AT_name, &found); // a string has no number
        EXPECT_FALSE(found);
        Attr(main, DW_AT_frame_base, &found); // nor an expression
        EXPECT_FALSE(found);
        Attr(main, DW_AT_bit_size, &found);
        EXPECT_FALSE(found);
        U32 typeOffset = (U32)Attr(main, DW_AT_type, &found); // a reference is a section offset
        EXPECT_TRUE(found);
        EXPECT_EQ(typeOffset, _GetDieOffset(_GetReferenceDie(main, DW_AT_type)));
        // A negative enumerator reads as its signed value.
        Dwarf_Die colour = Find(f, ELF_LIST_TYPES, "Colour");
        ASSERT_NE(colour, nullptr);
        Dwarf_Die black = FindChild(colour, DW_TAG_enumerator, "COLOUR_BLACK");
        ASSERT_NE(black, nullptr);
        EXPECT_EQ((I64)Attr(black, DW_AT_const_value, &found), -1);
        EXPECT_TRUE(found);
        EXPECT_EQ(_GetAttributeData(black), 0u);
        // Members have no base address; functions take their unit's.
        Dwarf_Die flags = Find(f, ELF_LIST_TYPES, "Flags");
        U32 count = 0;
        const U64* members = _GetScopeEntries(f->members, flags, &count);
        ASSERT_GT(count, 0u);
        EXPECT_EQ(_GetDieBaseAddr(_GetDieById(f, (U32)members[0]), &found), 0u);
        EXPECT_EQ(_GetDieParentType(_GetDieById(f, (U32)members[0]), 0), flags);
        ELF_CloseFile(f);
    }
}

// The extern declaration of a variable finds the definition that names it through
// DW_AT_specification (a declaration finding its definition by name is covered with the C++
// classes above).
TEST_F(ElfDieAttr, ExternDeclarationFindsItsDefinition)
{
    ELF_FILE* f = Open("cm4_o0_dw5.elf");
    ASSERT_NE(f, nullptr);
    Dwarf_Die touch = Find(f, ELF_LIST_FUNCS, "TypesTouch");
    Dwarf_Die unit = _GetDieAncestor(touch);
    ASSERT_NE(unit, nullptr);
    Dwarf_Die decl = FindChild(unit, DW_TAG_variable, "g_flags");
    ASSERT_NE(decl, nullptr);
    EXPECT_TRUE(_HasAttribute(decl, DW_AT_declaration));
    Dwarf_Die definition = _GetDefinitionDie(decl);
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition, Find(f, ELF_LIST_GLOBAL_VARS, "g_flags"));
    EXPECT_EQ(_GetDieOffset(decl), _GetDeclDieOff(definition));
    // Attributes the declaration lacks come from the definition.
    bool found = false;
    EXPECT_FALSE(_HasAttribute(decl, DW_AT_location));
    Dwarf_Attribute location = _CreateDieAttrEx(decl, DW_AT_location, &found, 0);
    EXPECT_TRUE(found);
    _DeallocAttr(location);
    // A complete type is its own definition.
    EXPECT_EQ(_GetDefinitionDie(Find(f, ELF_LIST_TYPES, "Flags")), nullptr);
}

// Reference cycles of a hand-made file end every walk.
TEST_F(ElfDieAttr, CyclicTypesEndEveryWalk)
{
    ELF_FILE* f = Open("malformed/cyclic_type.elf");
    ASSERT_NE(f, nullptr);
    Dwarf_Die self = Find(f, ELF_LIST_TYPES, "self_t");
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(_GetReferenceDie(self, DW_AT_type), self);
    Dwarf_Die ring = Find(f, ELF_LIST_TYPES, "ring_t");
    ASSERT_NE(ring, nullptr);
    Dwarf_Die die = ring;
    for (int i = 0; i < 10 && die; i++)
        die = _GetReferenceDie(die, DW_AT_type);
    EXPECT_NE(die, nullptr); // the cycle goes on; the caller's bound ends it
    bool found = false;
    EXPECT_EQ(Attr(ring, DW_AT_byte_size, &found), 0u);
    EXPECT_FALSE(found);
    EXPECT_EQ(Attr(ring, DW_AT_artificial, &found), 0u);
    for (const char* var : {"g_loop", "g_ring"}) {
        Dwarf_Die v = Find(f, ELF_LIST_GLOBAL_VARS, var);
        ASSERT_NE(v, nullptr) << var;
        EXPECT_EQ(Ranges(v), "none");
        EXPECT_EQ(_GetDieParentType(v, 0), nullptr);
        EXPECT_EQ(_GetDieParentNamespace(v), nullptr);
    }
}

// The per-DIE range records: DIEs recorded in rising offsets and out of that order are found
// alike, the first record of a DIE stays, a DIE without ranges is remembered as such, and the
// ranges a record gave stay where they are while many more (and runs longer than a block) are
// added; on the heap and on a file's arena alike.
static void CheckRangeTable(ELF_ARENA* arena)
{
    ELF_DIE_RANGE_TABLE table(arena);
    std::vector<ELF_DIE_RANGES> given;
    std::vector<ELF_ADDR_RANGE> ranges;
    for (U32 i = 0; i < 6000; i++)
        ranges.push_back({0x1000 + 4 * i, 0x1002 + 4 * i});
    // Rising offsets in .debug_info; one record of 5000 ranges among them.
    for (U32 n = 0; n < 3000; n++) {
        const size_t count = n == 1500 ? 5000 : 1 + n % 3;
        given.push_back(table.Insert(100 + 10 * n, true, n % 7 != 0, ranges.data() + n % 900, count));
    }
    // Out of order: between recorded DIEs, below the first, and in the other section at the same
    // offsets.
    const ELF_DIE_RANGES between = table.Insert(105, true, true, ranges.data(), 2);
    const ELF_DIE_RANGES below = table.Insert(7, true, true, ranges.data() + 1, 1);
    const ELF_DIE_RANGES types = table.Insert(100, false, true, ranges.data() + 2, 1);
    // A second record of a DIE keeps the first, in and out of order.
    const ELF_DIE_RANGES again = table.Insert(100, true, true, ranges.data() + 5, 3);
    const ELF_DIE_RANGES againBetween = table.Insert(105, true, false, nullptr, 0);

    for (U32 n = 0; n < 3000; n++) {
        ELF_DIE_RANGES found;
        ASSERT_TRUE(table.Find(100 + 10 * n, true, &found)) << n;
        const bool has = n % 7 != 0;
        const size_t count = n == 1500 ? 5000 : 1 + n % 3;
        ASSERT_EQ(found.found, has) << n;
        ASSERT_EQ(found.size(), has ? count : 0u) << n;
        ASSERT_EQ(found.data, given[n].data) << n;
        for (size_t i = 0; i < found.size(); i++) {
            ASSERT_EQ(found[i].low, ranges[n % 900 + i].low) << n;
            ASSERT_EQ(found[i].high, ranges[n % 900 + i].high) << n;
        }
    }
    ELF_DIE_RANGES found;
    ASSERT_TRUE(table.Find(105, true, &found));
    EXPECT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].low, ranges[1].low);
    EXPECT_EQ(againBetween.data, between.data);
    EXPECT_TRUE(againBetween.found);
    ASSERT_TRUE(table.Find(7, true, &found));
    EXPECT_EQ(found.data, below.data);
    EXPECT_EQ(found[0].low, ranges[1].low);
    ASSERT_TRUE(table.Find(100, false, &found));
    EXPECT_EQ(found.data, types.data);
    EXPECT_EQ(found[0].low, ranges[2].low);
    EXPECT_EQ(again.data, given[0].data);
    EXPECT_FALSE(again.found);
    EXPECT_FALSE(table.Find(101, true, &found));
    EXPECT_FALSE(table.Find(110, false, &found));
    EXPECT_FALSE(table.Find(100000, true, &found));
}

TEST(ElfDieRangeTable, RecordsInAndOutOfOrderAndKeepTheirRanges)
{
    ELF_ARENA arena;
    for (ELF_ARENA* on : {(ELF_ARENA*)nullptr, &arena}) {
        SCOPED_TRACE(on ? "arena" : "heap");
        CheckRangeTable(on);
    }
}
