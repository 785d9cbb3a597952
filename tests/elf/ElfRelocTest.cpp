#include "ElfTestUtil.h"

using ElfReloc = ElfTest;

TEST_F(ElfReloc, EmptyListTranslatesNothing)
{
    for (U32 a : {0u, 0x1000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(ELF_LinkToLoadAddr(a, 1, 0), a);
        EXPECT_EQ(ELF_LoadToLinkAddr(a, 0, 1), a);
    }
}

TEST_F(ElfReloc, TranslationTable)
{
    ELF_FILE* f = Open("cm4_o0_dw4.elf"); // .text is [0x40, 0xD50)
    ASSERT_NE(f, nullptr);
    ELF_AddRelocation(".text", 0x20000000);
    const struct
    {
        U32 link;
        int start, end;
        U32 load;
    } toLoad[] = {
        {0x140, 1, 0, 0x20000140}, {0x40, 1, 0, 0x20000040}, {0x3F, 1, 0, 0x3F}, // before the range
        {0xD50, 1, 0, 0xD50},      // the end is exclusive for a start address
        {0xD50, 0, 1, 0x20000D50}, // and inclusive for an end address
        {0x40, 0, 1, 0x40},        // the start is exclusive for an end address
    };
    for (const auto& c : toLoad) {
        EXPECT_EQ(ELF_LinkToLoadAddr(c.link, c.start, c.end), c.load) << c.link;
        EXPECT_EQ(ELF_LoadToLinkAddr(c.load, c.start, c.end), c.link) << c.load;
    }
    ELF_CloseFile(f);
}

TEST_F(ElfReloc, WildcardPatternDoesNotWrap)
{
    ELF_AddRelocation("*", -0x1000);
    EXPECT_EQ(ELF_LinkToLoadAddr(0x500, 1, 0), 0x500u);
    EXPECT_EQ(ELF_LinkToLoadAddr(0x1500, 1, 0), 0x500u);
    EXPECT_EQ(ELF_LoadToLinkAddr(0x500, 1, 0), 0x1500u);
    EXPECT_EQ(ELF_LoadToLinkAddr(0xFFFFF800, 1, 0), 0xFFFFF800u); // would pass 0xFFFFFFFF
    ELF_FILE* f = Open("asm_cfi.elf");
    ELF_CloseFile(f); // closing empties the list
    EXPECT_EQ(_GetRelocCount(), 0u);
    EXPECT_EQ(ELF_LinkToLoadAddr(0x1500, 1, 0), 0x1500u);
}

TEST_F(ElfReloc, PatternsResolve)
{
    // Records added before the open are resolved against the opened file.
    ELF_AddRelocation("AsmLeaf", 0x100); // Thumb function 0x41, 4 bytes: [0x40, 0x44)
    ELF_AddRelocation("0x8000-0x9000", 0x10);
    ELF_AddRelocation("0-0", 0x10);          // both 0: nothing
    ELF_AddRelocation("12zz-0x20", 0x10);    // not a number: nothing
    ELF_AddRelocation("no_such_name", 0x10); // nothing
    ELF_AddRelocation("", 0x10);
    EXPECT_EQ(_GetRelocCount(), 6u);
    EXPECT_EQ(ELF_LinkToLoadAddr(0x42, 1, 0), 0x42u);
    ELF_FILE* f = Open("asm_cfi.elf");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ELF_LinkToLoadAddr(0x42, 1, 0), 0x142u);
    EXPECT_EQ(ELF_LinkToLoadAddr(0x44, 1, 0), 0x44u);
    EXPECT_EQ(ELF_LinkToLoadAddr(0x8FFF, 1, 0), 0x900Fu);
    EXPECT_EQ(ELF_LinkToLoadAddr(0x10, 1, 0), 0x10u);
    EXPECT_EQ(ELF_LinkToLoadAddr(0x0, 0, 1), 0x0u);
    // Relocation-aware lookups take load addresses.
    EXPECT_EQ(ELF_GetFuncSymIdxAtAddr(f, 0x142), 45);
    EXPECT_EQ(ELF_GetCodeBlockAtAddr(f, 0x142).start, 0x40u);
    ELF_CloseFile(f);
}

TEST_F(ElfReloc, ImageReadsFollowTheByteOrder)
{
    // The first ARM instruction at 0 reads the same from every byte order.
    for (const char* name : {"arm7_le.elf", "arm7_be32.elf", "cr4_be8.elf"}) {
        SCOPED_TRACE(name);
        ELF_FILE* f = Open(name);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(ELF_ReadImageValue(0, 4), 0xE59FF018ll);
        EXPECT_EQ(ELF_ReadImageValue(0, 1),
                  ELF_IsBigEndian(f) && ELF_GetDataEncoding(f) == ELF_ENC_BE32 ? 0xE5 : 0x18);
        ELF_CloseFile(f);
    }
    ELF_FILE* f = Open("cm4_o0_dw4.elf"); // bytes 80 b5 82 b0 at 0xC2; segments [0, 0xD50) and
                                          // [0x20000000, 0x20000060)
    ASSERT_NE(f, nullptr);
    const struct
    {
        U32 address, size;
        I64 value;
    } cases[] = {
        {0xC2, 1, 0x80},       {0xC2, 2, 0xB580},
        {0xC2, 4, 0xB082B580}, {0xD4E, 4, -1}, // runs past the segment end
        {0x20000000, 4, 5},                    // g_counter's initial value in the data segment
        {0xD50, 1, -1},                        // the data's load copy is not a segment start
        {0x10000, 4, -1},      {0xC2, 0, -1},
        {0xC2, 9, -1},         {0xFFFFFFFE, 4, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ELF_ReadImageValue(c.address, c.size), c.value) << std::hex << c.address << " " << c.size;
    }
    const U8* p = ELF_GetImageOffset(0xC2, 0xC6);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0x80);
    EXPECT_EQ(ELF_GetImageOffset(0xC6, 0xC2), nullptr);
    EXPECT_EQ(ELF_GetImageOffset(0xD40, 0xD60), nullptr);
    ELF_CloseFile(f);
    EXPECT_EQ(ELF_ReadImageValue(0xC2, 2), -1); // the image went with the file
}

TEST_F(ElfReloc, SymbolExtent)
{
    ELF_FILE* f = Open("asm_cfi.elf");
    ASSERT_NE(f, nullptr);
    ELF_SYM_EXTENT e = ELF_GetSymExtent();
    EXPECT_EQ(e.count, 46u);
    EXPECT_EQ(e.lo, 0u);          // the null symbol counts
    EXPECT_EQ(e.hi, 0x20010000u); // __stack_top
    ELF_CloseFile(f);
    e = ELF_GetSymExtent();
    EXPECT_EQ(e.count, 0u);
    EXPECT_EQ(e.lo, 0xFFFFFFFFu);
    EXPECT_EQ(e.hi, 0u);
}

TEST_F(ElfReloc, UnresolvedPatternIsReportedButKept)
{
    EXPECT_EQ(ELF_AddRelocation("later_symbol", 0x10), 0); // no file yet: resolved at open
    EXPECT_EQ(ELF_AddRelocation("12zz-0x20", 0x10), -1);  // never a range
    ELF_FILE* f = Open("asm_cfi.elf");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ELF_AddRelocation("AsmLeaf", 0x100), 0);
    EXPECT_EQ(ELF_AddRelocation("no_such_name", 0x10), -1);
    EXPECT_EQ(ELF_AddRelocation("*", 0x10), 0);
    EXPECT_EQ(_GetRelocCount(), 5u);
    ELF_CloseFile(f);
}
