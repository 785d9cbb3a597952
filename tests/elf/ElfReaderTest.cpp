/*
 * Compares what the ELF reader reports about firmware fixtures with fixed numbers. A test opens a
 * file, asks the ELF_ accessors for headers, sections, segments, symbols or relocations by index,
 * and closes the handle. Two index spaces must not be mixed: a position in the sorted function
 * index, and a symbol table index, which ELF_GetFuncSymIdx and FindSym return. Closed handles are
 * queried as well and must still give an answer.
 */
#include "ElfTestUtil.h"

#include <cstring>

using ElfReader = ElfTest;

// Expected values from arm-none-eabi-readelf of the committed fixtures.
TEST_F(ElfReader, EveryFixtureOpens)
{
    // The counts are exact, and later tests lean on them: cm4_o0_dw4.elf has 18 sections and 2
    // segments, so SectionAndSegmentData uses section 18 and segment 2 as the first indexes out of
    // range.
    const struct
    {
        const char* name;
        int encoding;
        U32 entry, segs, sections, syms, funcs, mapSyms;
    } cases[] = {
        {"cm4_o0_dw4.elf", ELF_ENC_LITTLE, 0x508, 2, 18, 146, 40, 25},
        {"cm4_o0_dw5.elf", ELF_ENC_LITTLE, 0x508, 2, 18, 146, 40, 25},
        {"cm4_o2_dw4.elf", ELF_ENC_LITTLE, 0x26C, 2, 20, 143, 36, 24},
        {"cm4_o2_dw5.elf", ELF_ENC_LITTLE, 0x26C, 2, 19, 142, 36, 24},
        {"cm4_o2_dw5_line5.elf", ELF_ENC_LITTLE, 0x26C, 2, 19, 142, 36, 24},
        {"cm4_gc_relocs.elf", ELF_ENC_LITTLE, 0x2A4, 2, 29, 156, 36, 28},
        {"cpp_dw4_types.elf", ELF_ENC_LITTLE, 0x444, 2, 20, 154, 41, 29},
        {"cpp_dw5_types.elf", ELF_ENC_LITTLE, 0x444, 2, 19, 153, 41, 29},
        {"arm7_le.elf", ELF_ENC_LITTLE, 0, 2, 17, 82, 13, 20},
        {"arm7_be32.elf", ELF_ENC_BE32, 0, 2, 17, 82, 13, 20},
        {"cr4_le.elf", ELF_ENC_LITTLE, 0, 2, 17, 71, 13, 9},
        {"cr4_be8.elf", ELF_ENC_BE8, 0, 2, 17, 71, 13, 9},
        {"clang_cm4.elf", ELF_ENC_LITTLE, 0x1C2, 4, 21, 77, 13, 6},
        {"asm_cfi.elf", ELF_ENC_LITTLE, 0x70, 2, 18, 46, 6, 5},
        {"demo_cm3.elf", ELF_ENC_LITTLE, 0xFE, 2, 18, 65, 10, 16},
        {"stripped_debug.elf", ELF_ENC_LITTLE, 0x26C, 2, 10, 122, 36, 24},
        {"stripped_all.elf", ELF_ENC_LITTLE, 0x26C, 2, 8, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ELF_FILE* f = Open(c.name);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(ELF_GetDataEncoding(f), c.encoding);
        EXPECT_EQ(ELF_IsBigEndian(f), c.encoding != ELF_ENC_LITTLE);
        EXPECT_EQ(ELF_GetFileClass(f), ELF_CLASS32);
        EXPECT_EQ(ELF_GetEntryPoint(f), c.entry);
        EXPECT_EQ(ELF_GetSegCnt(f), c.segs);
        EXPECT_EQ(ELF_GetSectionCnt(f), c.sections);
        EXPECT_EQ(ELF_GetSymCnt(f), c.syms);
        EXPECT_EQ(ELF_GetFuncCnt(f), c.funcs);
        EXPECT_EQ(ELF_GetMappingSymCnt(f), c.mapSyms);
        EXPECT_EQ(ELF_GetSectionType(f, (U32)ELF_FindSectionByName(f, ".text")), (U32)ELF_SHT_PROGBITS);
        // The function index is sorted and every entry is found at its own address.
        for (U32 i = 0; i < ELF_GetFuncCnt(f); i++) {
            int idx = ELF_GetFuncSymIdx(f, i);
            const ELF32_SYMBOL* sym = ELF_GetSymRecord(f, (U32)idx);
            ASSERT_NE(sym, nullptr);
            if (sym->st_size) {
                // Bit 0 of a function symbol's value marks Thumb code and is not part of the
                // address: main has the value 0x1F1 and starts at 0x1F0. Comparing with idx also
                // shows that no two sized entries share a start, since one lookup can return only
                // one of them.
                EXPECT_EQ(ELF_GetFuncSymIdxAtAddr(f, sym->st_value & ~1u), idx) << ELF_GetSymStrName(f, idx);
            }
        }
        EXPECT_EQ(ELF_GetFuncSymIdx(f, ELF_GetFuncCnt(f)), -1);
        ELF_CloseFile(f);
    }
}

// The big-endian builds come from the same sources; their code differs a little in size, so
// addresses and sizes are compared within a small distance.
TEST_F(ElfReader, BigEndianFilesReadLikeTheirLittleEndianTwins)
{
    // Subtracts the smaller value from the larger, because the other order would wrap to a huge
    // unsigned number. The limit is exclusive: 0x100 and 0x13F are near, 0x100 and 0x140 are not.
    auto near = [](U32 a, U32 b) { return (a > b ? a - b : b - a) < 0x40; };
    const char* twins[][2] = {{"arm7_le.elf", "arm7_be32.elf"}, {"cr4_le.elf", "cr4_be8.elf"}};
    for (const auto& twin : twins) {
        SCOPED_TRACE(twin[1]);
        ELF_FILE* le = Open(twin[0]);
        ELF_FILE* be = Open(twin[1]);
        ASSERT_TRUE(le && be);
        EXPECT_EQ(le->header.e_machine, be->header.e_machine);
        EXPECT_EQ(le->header.e_type, be->header.e_type);
        // The BE8 bit is set by the byte order of the code, so it is cleared on both sides; the
        // remaining flags must match.
        EXPECT_EQ(le->header.e_flags & ~(U32)ELF_EF_ARM_BE8, be->header.e_flags & ~(U32)ELF_EF_ARM_BE8);
        // The loop takes its limit from the little-endian file and indexes both, so a count
        // mismatch has to end the test first.
        ASSERT_EQ(ELF_GetSegCnt(le), ELF_GetSegCnt(be));
        for (U32 i = 0; i < ELF_GetSegCnt(le); i++) {
            EXPECT_EQ(ELF_GetSegType(le, i), ELF_GetSegType(be, i));
            EXPECT_EQ(ELF_GetSegVAddr(le, i), ELF_GetSegVAddr(be, i));
            EXPECT_TRUE(near(ELF_GetSegFileSize(le, i), ELF_GetSegFileSize(be, i)));
        }
        ASSERT_EQ(ELF_GetSectionCnt(le), ELF_GetSectionCnt(be));
        for (U32 i = 0; i < ELF_GetSectionCnt(le); i++) {
            EXPECT_STREQ(ELF_GetSectionName(le, i), ELF_GetSectionName(be, i));
            EXPECT_EQ(ELF_GetSectionType(le, i), ELF_GetSectionType(be, i));
            EXPECT_EQ(ELF_GetSectionFlags(le, i), ELF_GetSectionFlags(be, i));
            EXPECT_EQ(ELF_GetSectionAddr(le, i), ELF_GetSectionAddr(be, i));
            EXPECT_TRUE(near(ELF_GetSectionSize(le, i), ELF_GetSectionSize(be, i)));
        }
        ASSERT_EQ(ELF_GetSymCnt(le), ELF_GetSymCnt(be));
        for (U32 i = 0; i < ELF_GetSymCnt(le); i++) {
            // Symbols are paired by position, so both builds must also list them in the same
            // order.
            const ELF32_SYMBOL* a = ELF_GetSymRecord(le, i);
            const ELF32_SYMBOL* b = ELF_GetSymRecord(be, i);
            const char* na = ELF_GetSymStrName(le, i);
            EXPECT_STREQ(na, ELF_GetSymStrName(be, i));
            EXPECT_TRUE(near(a->st_value, b->st_value)) << na;
            EXPECT_TRUE(near(a->st_size, b->st_size)) << na;
            EXPECT_EQ(a->st_info, b->st_info);
            EXPECT_EQ(a->st_shndx, b->st_shndx);
        }
        EXPECT_EQ(ELF_GetFuncCnt(le), ELF_GetFuncCnt(be));
        EXPECT_EQ(ELF_GetMappingSymCnt(le), ELF_GetMappingSymCnt(be));
        ELF_CloseFile(le);
        ELF_CloseFile(be);
    }
}

// Scans from symbol 0 and returns the first match, so the lowest index wins when a name occurs
// twice. Symbols without a name string are skipped. The result is -1 when nothing matches, so
// check it before casting to U32.
static int FindSym(ELF_FILE* f, const char* name)
{
    for (U32 i = 0; i < ELF_GetSymCnt(f); i++) {
        const char* s = ELF_GetSymStrName(f, i);
        if (s && strcmp(s, name) == 0) return (int)i;
    }
    return -1;
}

// Values are compared raw, Thumb bit included, while estimated sizes run from the real address.
// __aeabi_drsub starts at 0x7C0 and the next function at 0x7C8, which gives 8; g_asmTable gets 20
// because the next symbol stands at 0x20000014.
TEST_F(ElfReader, SymbolsAndSizeEstimates)
{
    const struct
    {
        const char* file;
        const char* name;
        U32 value, size;
    } cases[] = {
        {"cm4_o0_dw4.elf", "main", 0x1F1, 248},
        {"cm4_o0_dw4.elf", "g_counter", 0x20000000, 4},
        {"cm4_o0_dw4.elf", "_HALVIK_KVT", 0x20000060, 56},
        {"cm4_o0_dw4.elf", "__aeabi_drsub", 0x7C1, 8}, // zero-size Thumb function up to the next one
        {"asm_cfi.elf", "AsmNoSize", 0x59, 6},
        {"asm_cfi.elf", "g_asmTable", 0x20000000, 20}, // zero-size object up to the next symbol
        {"asm_cfi.elf", "g_asmResult", 0x20000018, 0}, // untyped symbols keep size 0
        {"arm7_be32.elf", "_vectors", 0, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ELF_FILE* f = Open(c.file);
        ASSERT_NE(f, nullptr);
        int idx = FindSym(f, c.name);
        ASSERT_GE(idx, 0);
        EXPECT_EQ(ELF_GetSymRecord(f, (U32)idx)->st_value, c.value);
        EXPECT_EQ(ELF_GetSymRecord(f, (U32)idx)->st_size, c.size);
        ELF_CloseFile(f);
    }
}

TEST_F(ElfReader, FunctionAtAddress)
{
    ELF_FILE* f = Open("cm4_o0_dw4.elf");
    ASSERT_NE(f, nullptr);
    const int factorial = FindSym(f, "Factorial"); // 0xC3, 44 bytes
    const int chain = FindSym(f, "Chain");         // 0xEF
    EXPECT_EQ(ELF_GetFuncSymIdxAtAddr(f, 0xC2), factorial);
    // The range is half-open: 0xC2 plus 44 bytes is 0xEE, so 0xED is the last byte of Factorial
    // and 0xEE already belongs to Chain.
    EXPECT_EQ(ELF_GetFuncSymIdxAtAddr(f, 0xED), factorial);
    EXPECT_EQ(ELF_GetFuncSymIdxAtAddr(f, 0xEE), chain);
    // g_counter lives here, but data objects are not in the function index.
    EXPECT_EQ(ELF_GetFuncSymIdxAtAddr(f, 0x20000000), -1);
    // __aeabi_dsub and __subdf3 share a start and size: the lower symbol index stays.
    EXPECT_EQ(ELF_GetFuncSymIdxAtAddr(f, 0x7C8), 113);
    // Default_Handler and its weak aliases: one entry per address, the lowest symbol index.
    int lowest = -1;
    for (U32 i = 0; i < ELF_GetSymCnt(f) && lowest < 0; i++) {
        if (ELF_GetSymRecord(f, i)->st_value == 0x565) lowest = (int)i;
    }
    EXPECT_EQ(ELF_GetFuncSymIdxAtAddr(f, 0x564), lowest);
    // Strictly less: one of the aliases precedes Default_Handler in the symbol table, so the
    // lookup answers with the alias.
    EXPECT_LT(lowest, FindSym(f, "Default_Handler"));
    ELF_CloseFile(f);

    // ARM code linked at address 0: the vector code is a function.
    f = Open("arm7_le.elf");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ELF_GetFuncSymIdxAtAddr(f, 0), FindSym(f, "_vectors"));
    // The last word of the 32-byte vector code still belongs to it.
    EXPECT_EQ(ELF_GetFuncSymIdxAtAddr(f, 0x1C), FindSym(f, "_vectors"));
    EXPECT_EQ(ELF_GetFuncSymIdx(f, 0), FindSym(f, "_vectors"));
    ELF_CloseFile(f);

    f = Open("stripped_all.elf");
    ASSERT_NE(f, nullptr);
    // This is the entry point of the file, yet without symbols no function can be found there.
    EXPECT_EQ(ELF_GetFuncSymIdxAtAddr(f, 0x26C), -1);
    ELF_CloseFile(f);
}

TEST_F(ElfReader, MappingSymbolsAndCodeBlocks)
{
    EXPECT_EQ(ELF_GetMappingSymKind("$a"), ELF_CODE_ARM);
    EXPECT_EQ(ELF_GetMappingSymKind("$t.1"), ELF_CODE_THUMB);
    EXPECT_EQ(ELF_GetMappingSymKind("$d.realdata"), ELF_CODE_DATA);
    // After the letter only the end of the name or a dot is accepted, so a longer word is no
    // mapping symbol.
    EXPECT_EQ(ELF_GetMappingSymKind("$tx"), ELF_CODE_UNKNOWN);
    EXPECT_EQ(ELF_GetMappingSymKind("$"), ELF_CODE_UNKNOWN);
    EXPECT_EQ(ELF_GetMappingSymKind("$x"), ELF_CODE_UNKNOWN);
    EXPECT_EQ(ELF_GetMappingSymKind(nullptr), ELF_CODE_UNKNOWN);

    ELF_FILE* f = Open("asm_cfi.elf");
    ASSERT_NE(f, nullptr);
    // Blocks are half-open, so 0x70 yields the block that starts there and not the literal pool
    // that ends there. The last block has no successor to end it and runs to 0xFFFFFFFF, which is
    // why 0x1000 still gets an answer.
    const struct
    {
        U32 address;
        ELF_CODE_BLOCK block;
    } cases[] = {
        {0x3F, {0, 0, 0}}, // below the first mapping symbol
        {0x40, {0x40, 0x6C, ELF_CODE_THUMB}},
        {0x6E, {0x6C, 0x70, ELF_CODE_DATA}}, // literal pool
        {0x70, {0x70, 0xB8, ELF_CODE_THUMB}},
        {0x1000, {0xCC, 0xFFFFFFFF, ELF_CODE_THUMB}},
    };
    for (const auto& c : cases) {
        ELF_CODE_BLOCK b = ELF_GetCodeBlockAtAddr(f, c.address);
        EXPECT_EQ(b.start, c.block.start) << c.address;
        EXPECT_EQ(b.end, c.block.end) << c.address;
        EXPECT_EQ(b.kind, c.block.kind) << c.address;
    }
    ELF_CloseFile(f);

    f = Open("arm7_be32.elf");
    EXPECT_EQ(ELF_GetCodeBlockAtAddr(f, 0x10).kind, (U32)ELF_CODE_ARM);
    // The 32 bytes of vector code end at 0x20, and the data behind them must start a new block.
    EXPECT_EQ(ELF_GetCodeBlockAtAddr(f, 0x20).kind, (U32)ELF_CODE_DATA);
    ELF_CloseFile(f);

    f = Open("clang_cm4.elf");
    EXPECT_EQ(ELF_GetCodeBlockAtAddr(f, 0xD6).kind, (U32)ELF_CODE_THUMB); // $t.0
    ELF_CloseFile(f);
}

TEST_F(ElfReader, RelocationEntries)
{
    ELF_FILE* f = Open("cm4_gc_relocs.elf");
    ASSERT_NE(f, nullptr);
    int rel = ELF_FindSectionByName(f, ".rel.text");
    ASSERT_EQ(rel, 4);
    // This call takes no file handle, so its answer depends on library state; here just one file
    // is open.
    EXPECT_EQ(ELF_GetSectionEntryCnt((U32)rel), 58u);
    ELF_RELOC_ENTRY r;
    ASSERT_EQ(ELF_GetRelocEntry(f, (U32)rel, 0, &r), 0);
    EXPECT_EQ(r.offset, 0x5Eu);
    EXPECT_EQ(r.type, 10u); // R_ARM_THM_CALL
    EXPECT_EQ(r.symIdx, 0x85u);
    // REL records have no addend field, the addend sits in the patched instruction, so 0 is
    // reported.
    EXPECT_EQ(r.addend, 0);
    EXPECT_STREQ(ELF_GetSymStrName(f, r.symIdx), "Factorial");
    EXPECT_EQ(ELF_GetRelocEntry(f, (U32)rel, 58, &r), -1);
    // A section of another type gives a zeroed record.
    r.offset = 1;
    // The offset was set to 1 beforehand so that the 0 below can only come from this call. A
    // return of 0 therefore does not prove that the section holds relocations, while .text gives
    // -1.
    EXPECT_EQ(ELF_GetRelocEntry(f, (U32)ELF_FindSectionByName(f, ".symtab"), 0, &r), 0);
    EXPECT_EQ(r.offset, 0u);
    EXPECT_EQ(ELF_GetRelocEntry(f, (U32)ELF_FindSectionByName(f, ".text"), 0, &r), -1);
    ELF_CloseFile(f);
}

TEST_F(ElfReader, SectionAndSegmentData)
{
    ELF_FILE* f = Open("cm4_o0_dw4.elf");
    ASSERT_NE(f, nullptr);
    const U8* data = nullptr;
    U32 size = 0;
    int info = ELF_FindSectionByName(f, ".debug_info");
    ASSERT_EQ(info, 5);
    ASSERT_EQ(_GetSectionBytes(f, (U32)info, &data, &size), 0);
    EXPECT_EQ(size, 0x14A4u);
    // The data pointer leads into the file image and is no copy, so it must not outlive the open
    // file.
    EXPECT_EQ(data, f->image + 0x2060);
    const char* name = nullptr;
    U32 address = 1;
    ASSERT_EQ(_GetSectionInfo(f, (U32)info, &name, &address, &size), 0);
    EXPECT_STREQ(name, ".debug_info");
    EXPECT_EQ(address, 0u);
    // NOBITS and out-of-range sections have no data.
    EXPECT_EQ(_GetSectionBytes(f, (U32)ELF_FindSectionByName(f, ".bss"), &data, &size), -1);
    // data still held the .debug_info pointer from the successful call, so a failing call has to
    // reset it.
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(_GetSectionBytes(f, 18, &data, &size), -1);
    EXPECT_EQ(_GetSectionInfo(f, 18, &name, &address, &size), -1);
    EXPECT_EQ(ELF_GetSectionData(f, 2, 0xD10), nullptr);
    // Section 2 starts at file offset 0x1040, and 0x1040 + 0x82 = 0x10C2. It is 0xD10 bytes long,
    // so the offset 0xD10 above is the first one past its end.
    EXPECT_EQ(ELF_GetSectionData(f, 2, 0x82), f->image + 0x10C2);

    EXPECT_EQ(ELF_GetSegType(f, 0), (U32)ELF_PT_LOAD);
    EXPECT_EQ(ELF_GetSegFileSize(f, 0), 0xD50u);
    EXPECT_EQ(ELF_GetSegVAddr(f, 1), 0x20000000u);
    // The data segment runs in RAM but is stored directly behind the 0xD50 bytes of segment 0, so
    // its two addresses differ.
    EXPECT_EQ(ELF_GetSegPAddr(f, 1), 0xD50u);
    EXPECT_EQ(ELF_GetSegData(f, 0), f->image + 0x1000);
    EXPECT_EQ(ELF_GetSegLoadRange(f, 0), 0u);
    EXPECT_EQ(ELF_GetSegData(f, 2), nullptr);
    ELF_CloseFile(f);

    // The closed handle is used on purpose: the accessors must recognise it and answer with empty
    // or invalid values. The class 3 is neither of the two that ELF defines.
    EXPECT_EQ(ELF_GetSegCnt(f), 0u);
    EXPECT_EQ(ELF_GetDataEncoding(f), ELF_ENC_INVALID);
    EXPECT_EQ(ELF_GetFileClass(f), 3);
}
