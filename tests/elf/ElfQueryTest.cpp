/*
 * Checks the queries on symbol handles, on a file and on the file currently open against known
 * values of small programs. A symbol can be reached through a DWARF handle, which leads to its
 * DIE, or an ELF handle, which leads to its symbol-table entry, and the two answer different
 * questions. The Expect helpers hold the failure values in one place; they run before a file is
 * opened and again after it is closed, with the handles it gave out.
 */
#include "DwarfTestUtil.h"

#include <cstring>

// Symbol values from arm-none-eabi-readelf --syms and --debug-dump=info of cm4_o0_dw4.elf:
// Add is FUNC GLOBAL 0x71 size 26 in section 2 (DWARF low_pc 0x70), g_counter OBJECT GLOBAL
// 0x20000000 size 4 in section 3, the entry point 0x509.
class ElfQuery : public DwarfTest
{
protected:
    // Gives 0, the invalid handle, when the name is unknown. The lookup uses the currently open
    // file while the handle is made for `f`, so `f` has to be that file.
    static ELF_SYM_HANDLE ElfSym(ELF_FILE* f, const char* name)
    {
        int index = _FindSymIdxByName(name);
        return index < 0 ? 0 : ELF_GetSymHandle(f, (U32)index);
    }
    // Every handle operation gives its failure value.
    static void ExpectFailures(ELF_SYM_HANDLE h)
    {
        // The helper runs on many handles, so a failure has to show which one it was.
        SCOPED_TRACE(h);
        EXPECT_EQ(ELF_GetSymName(h), nullptr);
        EXPECT_EQ(ELF_GetSymType(h), 65535u);
        // A binding has four bits in the symbol-table entry and ends at 15, so 16 cannot be a real
        // one, whereas 0 would mean a local symbol.
        EXPECT_EQ(_GetSymBinding(h), 16u);
        // 0 alone does not prove a bad handle: DwarfAndElfHandles gets it for a valid DWARF
        // function too.
        EXPECT_EQ(ELF_GetSymValue(h), 0u);
        EXPECT_EQ(_GetSymValue(h), 0u);
        EXPECT_EQ(ELF_GetSymSize(h), 0u);
        EXPECT_EQ(ELF_GetSymSectionIdx(h), -1);
        EXPECT_EQ(ELF_GetSymSign(h), 0);
        EXPECT_EQ(ELF_GetSymAccessibility(h), 0);
        EXPECT_EQ(ELF_GetSymBitWidth(h), 0u);
        EXPECT_EQ(ELF_GetSymBitOffset(h), 0u);
        EXPECT_EQ(ELF_GetSymDataTypeName(h), nullptr);
        EXPECT_EQ(ELF_GetSymDataType(h, 1), 0u);
        EXPECT_EQ(ELF_GetSymLoc(h, 0x100).kind, 0u);
        EXPECT_EQ(ELF_GetSymLocEx(h, 0x100).kind, 0u);
        EXPECT_EQ(ELF_GetSymDeclFileName(h), nullptr);
        EXPECT_EQ(ELF_GetSymCallFileName(h), nullptr);
        EXPECT_EQ(ELF_GetSymDeclLine(h), -1);
        EXPECT_EQ(ELF_GetSymCallLine(h), -1);
        EXPECT_EQ(ELF_GetSymParentFunc(h), 0u);
        EXPECT_EQ(ELF_GetSymParentType(h), 0u);
        EXPECT_EQ(ELF_GetSymParentNamespace(h), 0u);
        EXPECT_EQ(ELF_GetSymAbstrInstance(h), 0u);
        EXPECT_EQ(ELF_GetSymMemberCount(h), 0u);
        EXPECT_EQ(ELF_GetSymMember(h, 0), 0u);
        EXPECT_EQ(ELF_GetSymMemberIdx(h, "x"), -1);
        EXPECT_EQ(ELF_GetSymMemberOffset(h), -1);
        EXPECT_EQ(ELF_GetSymInheritanceCnt(h), 0u);
        EXPECT_EQ(ELF_GetSymInheritance(h, 0), 0u);
        EXPECT_EQ(ELF_GetSymAddrRangeCnt(h), 0u);
        // A bad handle gives 0, while a valid function asked for a range it does not have gives
        // 0xFFFFFFFF.
        EXPECT_EQ(ELF_GetSymAddrRangeLo(h, 0), 0u);
        EXPECT_EQ(ELF_GetSymAddrRangeHi(h, 0), 0u);
        EXPECT_EQ(ELF_IsElfSymbol(h), 0);
        EXPECT_EQ(ELF_ResolveSymHandle(_GetLocalVar, h, 0), 0u);
    }
    static void ExpectFileFailures(ELF_FILE* f)
    {
        EXPECT_EQ(ELF_GetGlobalVarCnt(f), 0u);
        EXPECT_EQ(ELF_GetGlobalVarSym(f, 0), 0u);
        EXPECT_EQ(ELF_GetDebugFuncCnt(f), 0u);
        EXPECT_EQ(ELF_GetDebugFuncSym(f, 0), 0u);
        EXPECT_EQ(ELF_GetInlineFuncCnt(f), 0u);
        EXPECT_EQ(ELF_GetInlineFuncSym(f, 0), 0u);
        EXPECT_EQ(ELF_GetTypeCnt(f), 0u);
        EXPECT_EQ(ELF_GetTypeSym(f, 0), 0u);
        EXPECT_EQ(ELF_GetNamespaceCnt(f), 0u);
        EXPECT_EQ(ELF_GetNamespaceSym(f, 0), 0u);
        EXPECT_EQ(ELF_FindKvtControlBlock(f), -1);
        EXPECT_EQ(ELF_GetSrcLanguage(f), 0u);
        // Address queries on a file fail with 0xFFFFFFFF, since 0 can be a real address; counts
        // and handles fail with 0.
        EXPECT_EQ(ELF_GetRelocEntryPoint(f), 0xFFFFFFFFu);
        EXPECT_EQ(ELF_GetLineRecAddr(f, 0), 0xFFFFFFFFu);
        EXPECT_EQ(ELF_GetLineRecLine(f, 0), -1);
        EXPECT_EQ(ELF_GetLineRecColumn(f, 0), 0xFFFFFFFFu);
        EXPECT_EQ(ELF_GetLineSrcName(f, 0), nullptr);
        EXPECT_EQ(ELF_GetSrcFileUnitCnt(f, 0), 0u);
        EXPECT_EQ(ELF_GetSrcFileUnit(f, 0, 0), 0u);
    }
    // These take no file and depend on the one that is open. Without one even the addresses are 0,
    // unlike the 0xFFFFFFFF of the queries that take a file.
    static void ExpectCurrentFileFailures()
    {
        EXPECT_EQ(ELF_GetCurFileMainSym(), 0u);
        EXPECT_EQ(ELF_GetCurFileLineCnt(), 0u);
        EXPECT_EQ(ELF_GetLineAddr(0), 0u);
        EXPECT_EQ(ELF_GetCurFileSrcFileCnt(), 0u);
        EXPECT_EQ(ELF_GetCurFileSrcFileName(0), nullptr);
        EXPECT_EQ(ELF_GetFdeStart(0), 0u);
        EXPECT_EQ(ELF_GetFdeEnd(0), 0u);
    }
};

TEST_F(ElfQuery, DwarfAndElfHandles)
{
    ELF_FILE* f = Open("cm4_o0_dw4.elf");
    ASSERT_NE(f, nullptr);
    ELF_SYM_HANDLE dwarfFunc = _GetDwarfSymHandle(f, Find(f, ELF_LIST_FUNCS, "Add"));
    ELF_SYM_HANDLE dwarfVar = _GetDwarfSymHandle(f, Find(f, ELF_LIST_GLOBAL_VARS, "g_counter"));
    ELF_SYM_HANDLE elfFunc = ElfSym(f, "Add"), elfVar = ElfSym(f, "g_counter");
    ASSERT_TRUE(dwarfFunc && dwarfVar && elfFunc && elfVar);

    // A DWARF handle answers with the tag of its DIE, 0x2e for a subprogram and 0x34 for a
    // variable, an ELF handle with the symbol-table type. The numbers come from different sets, so
    // check ELF_IsElfSymbol before reading them.
    EXPECT_EQ(ELF_GetSymType(dwarfFunc), 0x2eu);
    EXPECT_EQ(ELF_IsElfSymbol(dwarfFunc), 0);
    EXPECT_EQ(ELF_GetSymType(elfFunc), (U32)ELF_STT_FUNC);
    EXPECT_EQ(ELF_IsElfSymbol(elfFunc), 1);
    EXPECT_EQ(ELF_GetSymType(dwarfVar), 0x34u);
    EXPECT_EQ(ELF_GetSymType(elfVar), (U32)ELF_STT_OBJECT);

    EXPECT_EQ(ELF_GetSymValue(dwarfFunc), 0u);
    // The symbol value has the Thumb bit set, 0x71 for code at 0x70. The DWARF range does not: it
    // runs from 0x70 to 0x70 + 26 = 0x8a, with the end exclusive.
    EXPECT_EQ(ELF_GetSymValue(elfFunc), 0x71u);
    EXPECT_EQ(_GetSymValue(elfVar), 0x20000000u);
    EXPECT_EQ(_GetSymBinding(dwarfFunc), 16u);
    EXPECT_EQ(_GetSymBinding(elfFunc), 1u);
    EXPECT_EQ(ELF_GetSymAddrRangeCnt(dwarfFunc), 1u);
    EXPECT_EQ(ELF_GetSymAddrRangeLo(dwarfFunc, 0), 0x70u);
    EXPECT_EQ(ELF_GetSymAddrRangeHi(dwarfFunc, 0), 0x8au);
    EXPECT_EQ(ELF_GetSymAddrRangeLo(dwarfFunc, 1), 0xFFFFFFFFu); // N out of range
    // An ELF symbol counts as one range from its value to value plus size, so the Thumb bit is
    // part of both bounds: 0x71 and 0x8b.
    EXPECT_EQ(ELF_GetSymAddrRangeCnt(elfFunc), 1u);
    EXPECT_EQ(ELF_GetSymAddrRangeLo(elfFunc, 5), 0x71u); // any N
    EXPECT_EQ(ELF_GetSymAddrRangeHi(elfFunc, 5), 0x71u + 26);

    EXPECT_EQ(ELF_GetSymSize(elfFunc), 26u);
    EXPECT_EQ(ELF_GetSymSize(dwarfVar), 4u);
    // The section of a DWARF handle is the one that holds the DIE, not the one where the variable
    // is stored.
    EXPECT_EQ(ELF_GetSymSectionIdx(dwarfVar), ELF_FindSectionByName(f, ".debug_info"));
    EXPECT_EQ(ELF_GetSymSectionIdx(elfVar), 3);

    // ELF symbols answer only what a symbol-table entry knows.
    EXPECT_EQ(ELF_GetSymDataTypeName(elfVar), nullptr);
    EXPECT_EQ(ELF_GetSymDataType(elfVar, 1), 0u);
    EXPECT_EQ(ELF_GetSymDeclLine(elfVar), -1);
    EXPECT_EQ(ELF_GetSymDeclFileName(elfVar), nullptr);
    EXPECT_EQ(ELF_GetSymMemberIdx(elfVar, "x"), -1);
    EXPECT_EQ(ELF_GetSymMemberOffset(elfVar), -1);
    EXPECT_EQ(ELF_GetSymLoc(elfVar, 0).kind, (U32)ELF_LOC_MEM);
    EXPECT_EQ(ELF_GetSymLoc(elfVar, 0).address, 0x20000000u);
    EXPECT_STREQ(ELF_GetSymName(elfVar), "g_counter");
    EXPECT_STREQ(ELF_GetSymName(dwarfVar), "g_counter");

    // Handles come back as DWARF handles of the same file.
    ELF_SYM_HANDLE param = ELF_ResolveSymHandle(_GetLocalVar, dwarfFunc, 1);
    EXPECT_STREQ(ELF_GetSymName(param), "b");
    // Compares the handle values themselves, so the way back to the function must produce the same
    // handle it started from.
    EXPECT_EQ(ELF_GetSymParentFunc(param), dwarfFunc);
    // `Add` has two parameters and no other locals, so 2 is the first index out of range.
    EXPECT_EQ(ELF_ResolveSymHandle(_GetLocalVar, dwarfFunc, 2), 0u);
    EXPECT_EQ(ELF_ResolveSymHandle(_GetLocalVar, dwarfFunc, -1), 0u);
    EXPECT_EQ(_GetLocalVarCount(_GetDie(dwarfFunc)), 2u);
    ELF_CloseFile(f);
}

TEST_F(ElfQuery, FailureValuesForBadAndClosedHandles)
{
    // The first round runs before this test opens a file, so no handle can refer to anything.
    ExpectFailures(0);
    ExpectFailures(0x00000000E0FE0F00ull); // tag in the wrong half
    ExpectFailures(0xE0FE0F0060000000ull); // kind 3
    ExpectFailures(0xE0FE0F0028000001ull); // DWARF handle of empty slot 2
    ExpectFileFailures(nullptr);
    ExpectCurrentFileFailures();

    ELF_FILE* f = Open("cm4_o0_dw4.elf");
    ASSERT_NE(f, nullptr);
    ELF_SYM_HANDLE handles[] = {
        _GetDwarfSymHandle(f, Find(f, ELF_LIST_FUNCS, "Apply")),
        _GetDwarfSymHandle(f, Find(f, ELF_LIST_GLOBAL_VARS, "g_flags")),
        _GetDwarfSymHandle(f, Find(f, ELF_LIST_TYPES, "Flags")),
        ElfSym(f, "Add"),
        ElfSym(f, "g_counter"),
    };
    // Taken while the file is open, so that a handle reached through another handle is tested
    // after closing as well.
    ELF_SYM_HANDLE member = ELF_GetSymMember(handles[2], 0);
    // Each handle has to work first, otherwise its failure after closing would show nothing.
    for (ELF_SYM_HANDLE h : handles)
        ASSERT_NE(ELF_GetSymType(h), 65535u);
    // A DIE id that is not known.
    ExpectFailures((handles[0] & ~ELF_HANDLE_ID_MASK) | 0x3FFFFFE);
    ELF_CloseFile(f);
    for (ELF_SYM_HANDLE h : handles)
        ExpectFailures(h);
    ExpectFailures(member);
    // The pointer is stale here, so the queries have to recognise it as no open file before they
    // read anything through it.
    ExpectFileFailures(f);
    ExpectCurrentFileFailures();
}

TEST_F(ElfQuery, ListsKvtLanguageAndEntryPoint)
{
    ELF_FILE* f = Open("cm4_o0_dw4.elf");
    ASSERT_NE(f, nullptr);
    // The three arrays run in parallel: entry i of each belongs to the same list. A new list needs
    // an entry in all of them and a higher loop bound.
    const ELF_DIE_LIST lists[] = {ELF_LIST_GLOBAL_VARS, ELF_LIST_FUNCS, ELF_LIST_INLINE_FUNCS, ELF_LIST_TYPES,
                                  ELF_LIST_NAMESPACES};
    U32(*counts[])
    (ELF_FILE*) = {ELF_GetGlobalVarCnt, ELF_GetDebugFuncCnt, ELF_GetInlineFuncCnt, ELF_GetTypeCnt,
                   ELF_GetNamespaceCnt};
    ELF_SYM_HANDLE(*syms[])
    (ELF_FILE*, U32) = {ELF_GetGlobalVarSym, ELF_GetDebugFuncSym, ELF_GetInlineFuncSym, ELF_GetTypeSym,
                        ELF_GetNamespaceSym};
    for (int i = 0; i < 5; i++) {
        U32 count = counts[i](f);
        EXPECT_EQ(count, _GetDieListCount(f, lists[i]));
        for (U32 n = 0; n < count; n++)
            ASSERT_EQ(_GetDie(syms[i](f, n)), _GetDieListEntry(f, lists[i], n));
        EXPECT_EQ(syms[i](f, count), 0u);
    }
    // The result is an index into the global variables, not a handle, and -1 means none, so it is
    // checked before the cast.
    int kvt = ELF_FindKvtControlBlock(f);
    ASSERT_GE(kvt, 0);
    EXPECT_STREQ(ELF_GetSymName(ELF_GetGlobalVarSym(f, (U32)kvt)), "_HALVIK_KVT");
    EXPECT_EQ(ELF_GetSrcLanguage(f), (ELF_SRC_LANG)ELF_SRC_LANG_C);
    EXPECT_EQ(ELF_GetRelocEntryPoint(f), 0x508u); // Thumb bit cleared
    // The range contains the entry point, which moves to 0x508 + 0x1000 = 0x1508. The relocation
    // also takes effect after an earlier query.
    ELF_AddRelocation("0x500-0x600", 0x1000);
    EXPECT_EQ(ELF_GetRelocEntryPoint(f), 0x1508u);
    ELF_CloseFile(f);

    f = Open("demo_cm3.elf");
    ASSERT_NE(f, nullptr);
    kvt = ELF_FindKvtControlBlock(f);
    ASSERT_GE(kvt, 0);
    EXPECT_STREQ(ELF_GetSymName(ELF_GetGlobalVarSym(f, (U32)kvt)), "_HALVIK_KVT");
    ELF_CloseFile(f);

    f = Open("cpp_dw5_types.elf");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ELF_FindKvtControlBlock(f), -1); // no such variable
    EXPECT_EQ(ELF_GetSrcLanguage(f), (ELF_SRC_LANG)ELF_SRC_LANG_CPP);
    EXPECT_EQ(ELF_GetNamespaceCnt(f), 2u);
    ELF_CloseFile(f);
}

TEST_F(ElfQuery, FdeRangesAsLoadAddresses)
{
    ELF_FILE* f = Open("asm_cfi.elf");
    ASSERT_NE(f, nullptr);
    // Without any FDE the loop would check nothing, and FDE 0, used further down, would not exist.
    ASSERT_GT(f->fdeCnt, 0u);
    for (U32 n = 0; n < f->fdeCnt; n++) {
        U32 start = 0, end = 0;
        ASSERT_EQ(_GetFdeRange(f, n, &start, &end), 0);
        // No relocation has been added yet, so load and link addresses are equal.
        EXPECT_EQ(ELF_GetFdeStart(n), start);
        EXPECT_EQ(ELF_GetFdeEnd(n), end);
    }
    EXPECT_EQ(ELF_GetFdeStart(f->fdeCnt), 0u);
    U32 start = 0, end = 0;
    _GetFdeRange(f, 0, &start, &end);
    char pattern[32];
    // The relocation spans exactly FDE 0, which puts the end of the FDE on the range's upper
    // bound.
    snprintf(pattern, sizeof(pattern), "0x%x-0x%x", start, end);
    ELF_AddRelocation(pattern, 0x100);
    EXPECT_EQ(ELF_GetFdeStart(0), start + 0x100);
    EXPECT_EQ(ELF_GetFdeEnd(0), end + 0x100); // an end address: the range end itself moves
    ELF_CloseFile(f);
}

// Names with the same hash keep records of their own.
TEST_F(ElfQuery, SourceFileNamesWithOneHash)
{
    const char* a = "src/aC";
    const char* b = "src/b\"";
    // The names were chosen to collide. If the hash function changes, this stops the test, which
    // would otherwise no longer exercise a collision; a new pair is then needed.
    ASSERT_EQ(_HashFileName(a), _HashFileName(b));
    ELF_FILE* f = Open("asm_cfi.elf");
    ASSERT_NE(f, nullptr);
    // The program brings source files of its own, so the new records are counted and indexed from
    // here.
    U32 before = ELF_GetCurFileSrcFileCnt();
    EXPECT_EQ(_AddSrcFileName(f, a, 11), 0);
    EXPECT_EQ(_AddSrcFileName(f, b, 22), 0);
    // A known name adds its unit to the existing record, and "<built-in>" is accepted without
    // getting a record, so four calls make two new records.
    EXPECT_EQ(_AddSrcFileName(f, a, 33), 0);
    EXPECT_EQ(_AddSrcFileName(f, "<built-in>", 44), 0);
    ASSERT_EQ(ELF_GetCurFileSrcFileCnt(), before + 2);
    EXPECT_STREQ(ELF_GetCurFileSrcFileName(before), a);
    EXPECT_STREQ(ELF_GetCurFileSrcFileName(before + 1), b);
    // Units stay in the order they were added. If names were told apart by hash alone, 22 would
    // appear between 11 and 33.
    EXPECT_EQ(std::vector<U32>(f->srcFiles[before].units.begin(), f->srcFiles[before].units.end()),
              (std::vector<U32>{11, 33}));
    EXPECT_EQ(std::vector<U32>(f->srcFiles[before + 1].units.begin(), f->srcFiles[before + 1].units.end()),
              (std::vector<U32>{22}));
    ELF_CloseFile(f);
}
