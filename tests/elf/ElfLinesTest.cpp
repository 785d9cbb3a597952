#include "DwarfTestUtil.h"

#include "elf/ELF_DieScan.h"

#include <QTemporaryDir>

#include <set>

// Line records from arm-none-eabi-readelf --debug-dump=decodedline, in its order (which is the
// order of the line programs); columns from llvm-dwarfdump --debug-line.
class ElfLines : public DwarfTest
{
protected:
    static std::string BaseName(const char* path)
    {
        std::string text = path ? path : "";
        size_t slash = text.rfind('/');
        return slash == std::string::npos ? text : text.substr(slash + 1);
    }
    static bool EndsWith(const char* text, const std::string& end)
    {
        std::string t = text ? text : "";
        return t.size() >= end.size() && t.compare(t.size() - end.size(), end.size(), end) == 0;
    }
    static ELF_SYM_HANDLE Handle(ELF_FILE* f, ELF_DIE_LIST list, const char* name)
    {
        return _GetDwarfSymHandle(f, Find(f, list, name));
    }
};

TEST_F(ElfLines, RecordsMatchReadelf)
{
    const int kEnd = -2; // end of a sequence: readelf shows no line
    const struct
    {
        const char* fixture;
        U32 count;
        struct
        {
            U32 index;
            const char* file;
            int line;
            U32 address;
        } rows[5];
    } cases[] = {
        {"cm4_o0_dw4.elf",
         773,
         {{0, "common.h", 9, 0x40},
          {7, "main.c", 11, 0x70},
          {99, "util.c", 13, 0x38a},
          {771, "ieee754-df.S", 1413, 0xd42},
          {772, "ieee754-df.S", kEnd, 0xd44}}},
        {"cm4_o2_dw5_line5.elf", // version 5 line table
         875,
         {{0, "main.c", 11, 0x40},
          {7, "main.c", 13, 0x46},
          {99, "main.c", 26, 0x10e},
          {873, "ieee754-df.S", 1413, 0xa9e},
          {874, "ieee754-df.S", kEnd, 0xaa0}}},
        {"clang_cm4.elf",
         171,
         {{0, "main.c", 11, 0x40},
          {7, "main.c", 15, 0x4e},
          {99, "startup_cm.c", 38, 0x1ec},
          {169, "util.c", 23, 0x326},
          {170, "util.c", kEnd, 0x328}}},
        {"cpp_dw5_types.elf",
         761,
         {{0, "classes.cpp", 22, 0x164},
          {7, "classes.cpp", 24, 0x1a0},
          {99, "util.c", 21, 0x370},
          {759, "ieee754-df.S", 1413, 0xc7e},
          {760, "ieee754-df.S", kEnd, 0xc80}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        ELF_FILE* f = Open(c.fixture);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(ELF_GetCurFileLineCnt(), c.count);
        for (const auto& r : c.rows) {
            SCOPED_TRACE(r.index);
            EXPECT_EQ(BaseName(ELF_GetLineSrcName(f, r.index)), r.file);
            if (r.line != kEnd) {
                EXPECT_EQ(ELF_GetLineRecLine(f, r.index), r.line);
            }
            EXPECT_EQ(ELF_GetLineRecAddr(f, r.index), r.address);
            EXPECT_EQ(ELF_GetLineAddr(r.index), r.address); // no relocation list
        }
        // Every record names a file of the source-file list.
        std::set<std::string> names;
        for (U32 n = 0; n < ELF_GetCurFileSrcFileCnt(); n++)
            names.insert(ELF_GetCurFileSrcFileName(n));
        for (U32 n = 0; n < c.count; n++)
            ASSERT_TRUE(names.count(ELF_GetLineSrcName(f, n))) << n << " " << ELF_GetLineSrcName(f, n);
        // Out of range.
        EXPECT_EQ(ELF_GetLineRecAddr(f, c.count), 0xFFFFFFFFu);
        EXPECT_EQ(ELF_GetLineAddr(c.count), 0xFFFFFFFFu);
        EXPECT_EQ(ELF_GetLineRecLine(f, c.count), -1);
        EXPECT_EQ(ELF_GetLineRecColumn(f, c.count), 0xFFFFFFFFu);
        EXPECT_EQ(ELF_GetLineSrcName(f, c.count), nullptr);
        ELF_CloseFile(f);
    }
}

TEST_F(ElfLines, ColumnsAndRelocatedAddresses)
{
    ELF_FILE* f = Open("cm4_o0_dw4.elf");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ELF_GetLineRecColumn(f, 0), 1u);
    EXPECT_EQ(ELF_GetLineRecColumn(f, 1), 8u);
    EXPECT_EQ(ELF_GetLineRecColumn(f, 7), 23u);
    ELF_AddRelocation("0x40-0x100", 0x1000);
    EXPECT_EQ(ELF_GetLineRecAddr(f, 7), 0x70u); // link address
    EXPECT_EQ(ELF_GetLineAddr(7), 0x1070u);
    EXPECT_EQ(ELF_GetLineAddr(99), 0x38au); // outside the moved range
    ELF_CloseFile(f);
    EXPECT_EQ(ELF_GetCurFileLineCnt(), 0u);
    EXPECT_EQ(ELF_GetLineAddr(0), 0u);
    EXPECT_EQ(ELF_GetCurFileSrcFileCnt(), 0u);
}

// A header included by three units is one source file listing the three units in load order;
// a version 5 table naming the primary file twice lists its unit once.
TEST_F(ElfLines, SharedHeaderListsEveryUnit)
{
    for (const char* fixture :
         {"cm4_o0_dw4.elf", "cm4_o0_dw5.elf", "cm4_o2_dw5_line5.elf", "clang_cm4.elf"}) {
        SCOPED_TRACE(fixture);
        ELF_FILE* f = Open(fixture);
        ASSERT_NE(f, nullptr);
        std::set<std::string> names;
        int common = -1, mainFile = -1;
        for (U32 n = 0; n < ELF_GetCurFileSrcFileCnt(); n++) {
            const char* name = ELF_GetCurFileSrcFileName(n);
            ASSERT_NE(name, nullptr);
            EXPECT_TRUE(names.insert(name).second) << name; // listed once
            EXPECT_EQ(std::string(name).find("<built-in>"), std::string::npos);
            if (EndsWith(name, "/common.h")) common = (int)n;
            if (EndsWith(name, "/main.c")) mainFile = (int)n;
        }
        ASSERT_GE(common, 0);
        ASSERT_GE(mainFile, 0);
        ASSERT_EQ(ELF_GetSrcFileUnitCnt(f, common), 3u);
        const char* units[] = {"main.c", "types.c", "util.c"};
        std::set<std::string> seen;
        for (U32 k = 0; k < 3; k++) {
            ELF_SYM_HANDLE unit = ELF_GetSrcFileUnit(f, common, k);
            EXPECT_EQ(ELF_GetSymType(unit), (U32)DW_TAG_compile_unit);
            seen.insert(BaseName(ELF_GetSymName(unit)));
        }
        EXPECT_EQ(seen, std::set<std::string>(std::begin(units), std::end(units)));
        EXPECT_EQ(BaseName(ELF_GetSymName(ELF_GetSrcFileUnit(f, common, 0))), "main.c"); // load order
        EXPECT_EQ(ELF_GetSrcFileUnit(f, common, 3), 0u);
        EXPECT_EQ(ELF_GetSrcFileUnitCnt(f, mainFile), 1u);
        EXPECT_EQ(ELF_GetSrcFileUnitCnt(f, ELF_GetCurFileSrcFileCnt()), 0u);
        EXPECT_EQ(ELF_GetCurFileSrcFileName(ELF_GetCurFileSrcFileCnt()), nullptr);
        ELF_CloseFile(f);
    }
}

// Line tables of version 2 to 4 number files from 1, version 5 from 0; the DWARF 5 build of GCC
// keeps a version 3 line table.
TEST_F(ElfLines, DeclarationAndCallSites)
{
    const struct
    {
        ELF_DIE_LIST list;
        const char* name;
        const char* file;
        int line;
    } rows[] = {
        {ELF_LIST_FUNCS, "Clamp", "/common.h", 8},
        {ELF_LIST_FUNCS, "Mix", "/util.c", 11},
        {ELF_LIST_GLOBAL_VARS, "g_counter", "/main.c", 6},
        {ELF_LIST_GLOBAL_VARS, "g_flags", "/types.c", 4},
        {ELF_LIST_TYPES, "Flags", "/common.h", 39},
        {ELF_LIST_GLOBAL_VARS, "_HALVIK_KVT", "/main.c", 5},
    };
    for (const char* fixture :
         {"cm4_o0_dw4.elf", "cm4_o0_dw5.elf", "cm4_o2_dw4.elf", "cm4_o2_dw5_line5.elf", "clang_cm4.elf"}) {
        SCOPED_TRACE(fixture);
        ELF_FILE* f = Open(fixture);
        ASSERT_NE(f, nullptr);
        for (const auto& r : rows) {
            SCOPED_TRACE(r.name);
            ELF_SYM_HANDLE h = Handle(f, r.list, r.name);
            ASSERT_NE(h, 0u);
            EXPECT_TRUE(EndsWith(ELF_GetSymDeclFileName(h), r.file)) << ELF_GetSymDeclFileName(h);
            EXPECT_EQ(ELF_GetSymDeclLine(h), r.line);
            EXPECT_EQ(ELF_GetSymCallLine(h), -1);
        }
        // Without DW_AT_decl_file: the unit's own name; without DW_AT_decl_line: -1.
        Dwarf_Die colour = _GetDataTypeDie(Find(f, ELF_LIST_GLOBAL_VARS, "g_colour"), true);
        ELF_SYM_HANDLE black = _GetDwarfSymHandle(f, _GetDieMember(colour, 0));
        EXPECT_TRUE(EndsWith(ELF_GetSymDeclFileName(black), "/types.c"));
        EXPECT_EQ(ELF_GetSymDeclLine(black), -1);
        ELF_CloseFile(f);
    }
    // The call site of an inlined subroutine.
    for (const char* fixture : {"cm4_o2_dw4.elf", "cm4_o2_dw5_line5.elf"}) {
        SCOPED_TRACE(fixture);
        ELF_FILE* f = Open(fixture);
        ASSERT_NE(f, nullptr);
        ELF_SYM_HANDLE apply = Handle(f, ELF_LIST_INLINE_FUNCS, "Apply");
        EXPECT_TRUE(EndsWith(ELF_GetSymCallFileName(apply), "/main.c"));
        EXPECT_EQ(ELF_GetSymCallLine(apply), 52);
        EXPECT_TRUE(EndsWith(ELF_GetSymDeclFileName(apply), "/main.c")); // through the abstract origin
        EXPECT_EQ(ELF_GetSymDeclLine(apply), 15);
        ELF_CloseFile(f);
    }
}

TEST_F(ElfLines, MainFunction)
{
    for (const char* fixture : {"cm4_o0_dw4.elf", "cpp_dw5_types.elf", "clang_cm4.elf"}) {
        ELF_FILE* f = Open(fixture);
        ASSERT_NE(f, nullptr);
        ELF_SYM_HANDLE h = ELF_GetCurFileMainSym();
        EXPECT_EQ(ELF_GetSymName(h), std::string("main")) << fixture;
        EXPECT_EQ(ELF_GetSymType(h), (U32)DW_TAG_subprogram);
        ELF_CloseFile(f);
        EXPECT_EQ(ELF_GetCurFileMainSym(), 0u);
    }
    // Without debug information there are no lines, files or main function.
    ELF_FILE* f = Open("stripped_debug.elf");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ELF_GetCurFileLineCnt(), 0u);
    EXPECT_EQ(ELF_GetCurFileSrcFileCnt(), 0u);
    EXPECT_EQ(ELF_GetCurFileMainSym(), 0u);
    ELF_CloseFile(f);
}

// A unit's file names made from its line table's bytes are those dwarf_srcfiles makes: the
// compilation directory, the file's directory and its path, where the directory is not a full path;
// directory 0 is the compilation directory before version 5, a version 5 table's first entry from
// version 5 on; a directory past the table's makes no names, nor does a table without files.
TEST_F(ElfLines, FileNamesFromTheTableAsLibdwarfMakesThem)
{
    const std::vector<const char*> dirs = {"/abs/inc", "rel/inc", ""};
    const struct
    {
        U16 version;
        const char* compDir;
        ELF_SCAN_LINE_FILE file;
        const char* name; // nullptr: none made
    } cases[] = {
        {4, "/build", {"main.c", 0}, "/build/main.c"},
        {4, "", {"main.c", 0}, "main.c"},
        {4, "/build", {"/usr/include/stdio.h", 2}, "/usr/include/stdio.h"},
        {4, "/build", {"C:/src/a.c", 0}, "C:/src/a.c"},
        {4, "/build", {"stdio.h", 1}, "/abs/inc/stdio.h"},
        {4, "/build", {"x.h", 2}, "/build/rel/inc/x.h"},
        {4, "", {"x.h", 2}, "rel/inc/x.h"},
        {4, "/build", {"y.h", 3}, "/build/y.h"},
        {4, "/build", {"z.h", 4}, nullptr},
        {5, "/build", {"main.c", 0}, "/abs/inc/main.c"},
        {5, "/build", {"x.h", 1}, "/build/rel/inc/x.h"},
        {5, "/build", {"y.h", 2}, "/build/y.h"},
        {5, "/build", {"z.h", 3}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file.path) + " in directory " + std::to_string(c.file.dir) + ", version " +
                     std::to_string(c.version));
        ELF_LINE_UNIT unit = {};
        const bool made = _MakeLineFileNames(c.version, dirs, {c.file}, c.compDir, &unit);
        ASSERT_EQ(made, c.name != nullptr);
        if (!made) continue;
        ASSERT_EQ(unit.fileCnt, 1);
        EXPECT_STREQ(unit.files[0], c.name);
        _FreeLineUnit(unit);
    }
    ELF_LINE_UNIT unit = {};
    EXPECT_FALSE(_MakeLineFileNames(4, dirs, {}, "/build", &unit));
}

// A line sequence starts at file 1 in a version 5 table too, as gdb and objdump read it, where the
// table's files 0 and 1 differ (the file table of cpp_dw4_types.elf's ieee754-df.S changed so that
// file 1 is "./../../../libgcc/config/arm"; its rows set no file); clang's explicit DW_LNS_set_file 0
// keeps file 0 (main.c). The same whether the programs are read from the bytes or by libdwarf.
TEST_F(ElfLines, Version5SequencesStartAtFileOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("line.elf");
    U32 offset = 0, size = 0;
    QByteArray data = FixtureBytes("cpp_dw4_types.elf", ".debug_line", &offset, &size);
    ASSERT_GT(size, 0x4BDu);
    ASSERT_EQ((U8)data[(int)(offset + 0x4BD)], 0x8C) << "file 1's name: ieee754-df.S";
    data[(int)(offset + 0x4BD)] = (char)0x6F;
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(data);
    out.close();
    const struct
    {
        std::string path;
        U32 address;
        const char* file; // of the row at the address
    } cases[] = {
        {path.toStdString(), 0x4AA, "/libgcc/config/arm/./../../../libgcc/config/arm"},
        {path.toStdString(), 0x4EA, "/libgcc/config/arm/./../../../libgcc/config/arm"},
        {Fixture("cpp_dw4_types.elf"), 0x4AA, "/ieee754-df.S"},
        {Fixture("clang_cm4.elf"), 0x40, "/main.c"},
        {Fixture("clang_cm4.elf"), 0x242, "/types.c"},
    };
    for (bool scan : {true, false}) {
        _SetDwarfDieScan(scan);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path + (scan ? "" : ", libdwarf"));
            ELF_FILE* f = ELF_OpenFile(c.path.c_str());
            ASSERT_NE(f, nullptr);
            U32 rows = 0;
            for (U32 n = 0; n < ELF_GetCurFileLineCnt(); n++) {
                if (ELF_GetLineRecAddr(f, n) != c.address) continue;
                EXPECT_TRUE(EndsWith(ELF_GetLineSrcName(f, n), c.file)) << ELF_GetLineSrcName(f, n);
                rows++;
            }
            EXPECT_GT(rows, 0u);
            ELF_CloseFile(f);
        }
    }
    _SetDwarfDieScan(true);
}
