#include "DwarfTestUtil.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>

using ElfDwarf = DwarfTest;

// Counts from arm-none-eabi-readelf --debug-dump=info: file-scope variable definitions,
// subprogram definitions, inlined subroutines, typedefs and complete aggregates, namespaces.
TEST_F(ElfDwarf, LoadCountsPerFixture)
{
    const struct
    {
        const char* name;
        U32 globals, funcs, inlines, types, namespaces;
        ELF_SRC_LANG lang;
        int version;
    } cases[] = {
        {"cm4_o0_dw4.elf", 22, 54, 0, 35, 0, ELF_SRC_LANG_C, 5},
        {"cm4_o0_dw5.elf", 22, 54, 0, 35, 0, ELF_SRC_LANG_C, 5},
        {"cm4_o2_dw4.elf", 22, 59, 8, 35, 0, ELF_SRC_LANG_C, 5},
        {"cm4_o2_dw5.elf", 22, 59, 8, 35, 0, ELF_SRC_LANG_C, 5},
        {"cm4_o2_dw5_line5.elf", 22, 59, 8, 35, 0, ELF_SRC_LANG_C, 5},
        {"cm4_gc_relocs.elf", 22, 54, 3, 35, 0, ELF_SRC_LANG_C, 5},
        {"cpp_dw4_types.elf", 20, 57, 0, 39, 2, ELF_SRC_LANG_CPP, 5},
        {"cpp_dw5_types.elf", 20, 57, 0, 39, 2, ELF_SRC_LANG_CPP, 5},
        {"arm7_le.elf", 19, 17, 3, 24, 0, ELF_SRC_LANG_C, 4},
        {"arm7_be32.elf", 19, 17, 3, 24, 0, ELF_SRC_LANG_C, 4},
        {"cr4_le.elf", 19, 17, 3, 24, 0, ELF_SRC_LANG_C, 4},
        {"cr4_be8.elf", 19, 17, 3, 24, 0, ELF_SRC_LANG_C, 4},
        {"clang_cm4.elf", 20, 21, 9, 25, 0, ELF_SRC_LANG_C, 5},
        {"asm_cfi.elf", 1, 5, 0, 1, 0, ELF_SRC_LANG_C, 5},
        {"demo_cm3.elf", 7, 12, 2, 11, 0, ELF_SRC_LANG_C, 4},
        {"malformed/cyclic_type.elf", 2, 0, 0, 2, 0, ELF_SRC_LANG_C, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lines().clear();
        ELF_FILE* f = Open(c.name);
        ASSERT_NE(f, nullptr);
        EXPECT_FALSE(Logged("debug info could not be parsed."));
        EXPECT_EQ(_GetDieListCount(f, ELF_LIST_GLOBAL_VARS), c.globals);
        EXPECT_EQ(_GetDieListCount(f, ELF_LIST_FUNCS), c.funcs);
        EXPECT_EQ(_GetDieListCount(f, ELF_LIST_INLINE_FUNCS), c.inlines);
        EXPECT_EQ(_GetDieListCount(f, ELF_LIST_TYPES), c.types);
        EXPECT_EQ(_GetDieListCount(f, ELF_LIST_NAMESPACES), c.namespaces);
        EXPECT_EQ(f->srcLang, c.lang);
        EXPECT_TRUE(Logged(c.lang == ELF_SRC_LANG_CPP ? "Source Language: C++" : "Source Language: C"));
        EXPECT_TRUE(Logged("Dwarf Version: " + std::to_string(c.version)));
        for (const std::string& line : Lines())
            EXPECT_EQ(line.find("libdwarf"), std::string::npos) << line;
        // Every list entry resolves through the DIE table and its handle.
        for (int list = ELF_LIST_GLOBAL_VARS; list <= ELF_LIST_NAMESPACE_EXTS; list++) {
            for (U32 i = 0; i < _GetDieListCount(f, (ELF_DIE_LIST)list); i++) {
                Dwarf_Die die = _GetDieListEntry(f, (ELF_DIE_LIST)list, i);
                ASSERT_NE(die, nullptr);
                EXPECT_EQ(_GetDie(_GetDwarfSymHandle(f, die)), die);
            }
        }
        ELF_CloseFile(f);
    }
}

namespace {

// Everything the load built from the DIE walk, and its log lines without timings.
std::string LoadSnapshot(ELF_FILE* f, const std::vector<std::string>& lines)
{
    std::string text;
    auto add = [&](const char* label, U64 value) {
        text += std::string(label) + std::to_string(value) + "\n";
    };
    for (int list = ELF_LIST_GLOBAL_VARS; list <= ELF_LIST_NAMESPACE_EXTS; list++) {
        for (U32 i = 0; i < _GetDieListCount(f, (ELF_DIE_LIST)list); i++)
            add(("list" + std::to_string(list) + " ").c_str(), _GetDieListId(f, (ELF_DIE_LIST)list, i));
    }
    for (const ELF_SCOPE_MAP* map : {f->localVars, f->members, f->inheritance}) {
        for (U64 entry : map->entries)
            add("scope ", entry);
    }
    for (const ELF_VECTOR<U64>* v : {&f->walkParents, &f->walkKeptInfo, &f->walkKeptTypes}) {
        for (U64 entry : *v)
            add("walk ", entry);
    }
    add("lang ", f->srcLang);
    // Timings differ, and a libdwarf message is logged only when it differs from the last one.
    // The count of DIEs held counts those read as objects too: a name the readers recorded is not
    // read from its DIE.
    for (const std::string& line : lines) {
        if (line.find(" ms") == std::string::npos && line.find("libdwarf:") == std::string::npos &&
            line.find("Dwarf Symbol Count") == std::string::npos)
            text += line + "\n";
    }
    // Names of every list entry (from the names the unit readers read, or read from the DIEs),
    // before any of those DIEs is read as an object below.
    for (int list = ELF_LIST_GLOBAL_VARS; list <= ELF_LIST_NAMESPACE_EXTS; list++) {
        for (U32 i = 0; i < _GetDieListCount(f, (ELF_DIE_LIST)list); i++) {
            const char* name = ELF_GetSymName(_MakeSymHandle((U32)_GetFileSlot(f), ELF_SYM_KIND_DWARF,
                                                             _GetDieListId(f, (ELF_DIE_LIST)list, i)));
            text += std::string("symname ") + (name ? name : "(none)") + "\n";
        }
    }
    // Address ranges of every function and inlined instance and the abstract origin of each
    // instance (recorded with their unit on a reader thread, or read when asked).
    for (U32 i = 0; i < ELF_GetDebugFuncCnt(f) + ELF_GetInlineFuncCnt(f); i++) {
        const U32 funcs = ELF_GetDebugFuncCnt(f);
        const ELF_SYM_HANDLE h = i < funcs ? ELF_GetDebugFuncSym(f, i) : ELF_GetInlineFuncSym(f, i - funcs);
        if (i >= funcs) add("origin ", ELF_GetSymAbstrInstance(h) & ELF_HANDLE_ID_MASK);
        const U32 count = ELF_GetSymAddrRangeCnt(h);
        add("ranges ", count);
        for (U32 n = 0; n <= count; n++)
            add("range ", (U64)ELF_GetSymAddrRangeLo(h, n) << 32 | ELF_GetSymAddrRangeHi(h, n));
    }
    // Line records and the files of each unit (read on a handle of their own while the units are
    // read on other threads) and the main function.
    for (U32 n = 0; n < (U32)f->lineRecs.size(); n++) {
        const char* file = ELF_GetLineSrcName(f, n);
        text += "line " + std::to_string(ELF_GetLineRecAddr(f, n)) + " " +
                std::to_string(ELF_GetLineRecLine(f, n)) + " " + std::to_string(ELF_GetLineRecColumn(f, n)) +
                " " + std::to_string(f->lineRecs[n].flags) + " " + (file ? file : "(none)") + "\n";
    }
    for (U32 n = 0; n < ELF_GetCurFileSrcFileCnt(); n++)
        text += std::string("srcfile ") + ELF_GetCurFileSrcFileName(n) + " " +
                std::to_string(ELF_GetSrcFileUnitCnt(f, n)) + "\n";
    add("main ", ELF_GetCurFileMainSym());
    // The index of definitions by name (names the unit readers read, or read when it is built).
    if (_GetDieListCount(f, ELF_LIST_FUNCS) > 0)
        _GetDefinitionDieByName(_GetDieListEntry(f, ELF_LIST_FUNCS, 0));
    std::vector<std::string> names;
    for (int list = 0; list < 3; list++) {
        for (const auto& [name, id] : f->nameIndex[list])
            names.push_back(std::to_string(list) + " " + name + " " + std::to_string(id));
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        text += "name " + name + "\n";
    return text;
}

// Where two load snapshots part: the line of each there, or nothing when they are equal (a
// comparison of the whole texts prints a diff of every line, which takes too long for them).
std::string SnapshotDifference(const std::string& expected, const std::string& actual)
{
    size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        at++;
    if (at == expected.size() && at == actual.size()) return "";
    const size_t start = expected.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    auto line = [from](const std::string& text) { return text.substr(from, text.find('\n', from) - from); };
    const auto lineNo = std::count(expected.begin(), expected.begin() + (long)from, '\n') + 1;
    return "line " + std::to_string(lineNo) + ": expected \"" + line(expected) + "\", got \"" + line(actual) +
           "\"";
}

// Every function and inlined instance of a loaded file: its list, its index there and its handle.
struct ListedFunc
{
    ELF_DIE_LIST list;
    U32 index;
    ELF_SYM_HANDLE h;
};

std::vector<ListedFunc> ListedFuncs(ELF_FILE* f)
{
    std::vector<ListedFunc> funcs;
    for (ELF_DIE_LIST list : {ELF_LIST_FUNCS, ELF_LIST_INLINE_FUNCS}) {
        for (U32 i = 0; i < _GetDieListCount(f, list); i++) {
            const U32 id = _GetDieListId(f, list, i);
            funcs.push_back({list, i, _MakeSymHandle((U32)_GetFileSlot(f), ELF_SYM_KIND_DWARF, id)});
        }
    }
    return funcs;
}

} // namespace

// Units read on other threads fill the lists and give the address ranges exactly as one thread
// does, damaged units included (a unit whose read meets an error is read again on the loading
// thread, first as one thread reads it: libdwarf's second read of a broken unit on a handle may
// get further than its first); DIEs and line programs read from the section bytes give what
// libdwarf's records of them give, in either byte order and for units the scanner leaves to
// libdwarf.
TEST_F(ElfDwarf, ThreadCountGivesTheSameLoad)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        const char* fixture;
        const char* section;
        U32 first, end, step; // the bytes set to value
        U8 value;
    } damages[] = {
        // Bytes inside the first unit's DIEs broken: reading that unit meets libdwarf errors.
        {"cpp_dw4_types.elf", ".debug_info", 0x40, 0x180, 37, 0x7F},
        // An abbreviation's attribute broken: the unit's walk fails part way.
        {"inline_cpp.elf", ".debug_abbrev", 0x53D, 0x53E, 1, 0xF7},
        // A variable's DW_AT_decl_column of a 3-byte address index form, which libdwarf takes for
        // another size: the DIEs after it are not those the bytes hold.
        {"arm7_be32.elf", ".debug_abbrev", 0x6B, 0x6C, 1, DW_FORM_addrx3},
        // An abbreviation's end taken for an attribute: a pointer type's DW_AT_sibling reads 0,
        // the unit's header, where libdwarf refuses to move back to.
        {"cr4_le.elf", ".debug_abbrev", 0x46, 0x47, 1, 0x9C},
        // startup_cm.c's table running into the next: it defines the unit DIE's code twice, which
        // libdwarf reads as the first definition until a walk of the unit read the second.
        {"clang_cm4.elf", ".debug_abbrev", 0x28E, 0x28F, 1, 0x01},
        // A variable's DW_AT_location turned into attribute 0, whose abbreviation libdwarf
        // refuses to read.
        {"lines_os_dw4.elf", ".debug_abbrev", 0x14C, 0x14D, 1, 0x00},
        // A unit DIE's DW_AT_low_pc turned into another attribute of the same form: the unit has
        // a DW_AT_high_pc and no low bound, so its functions' range lists have no base.
        {"sh_cpp_cm3.elf", ".debug_abbrev", 0x3F7E, 0x3F7F, 1, 0x4C},
    };
    std::vector<std::string> paths = {Fixture("gc_cpp.elf"),     Fixture("cpp_dw5_types.elf"),
                                      Fixture("cm4_o2_dw5.elf"), Fixture("clang_cm4.elf"),
                                      Fixture("arm7_be32.elf"),  Fixture("inline_cpp.elf"),
                                      Fixture("sh_cpp_cm3.elf")};
    for (const auto& d : damages) {
        U32 offset = 0, size = 0;
        QByteArray data = FixtureBytes(d.fixture, d.section, &offset, &size);
        ASSERT_GT(size, d.end);
        for (U32 pos = d.first; pos < d.end; pos += d.step)
            data[(int)(offset + pos)] = (char)d.value;
        paths.push_back(dir.filePath(QString("damaged%1.elf").arg(paths.size())).toStdString());
        QFile out(QString::fromStdString(paths.back()));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(data);
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        // One thread; four reading units whole; four reading every unit in parts of a few DIEs;
        // the first two again with every DIE read through libdwarf.
        const struct
        {
            int threads;
            U32 splitBytes;
            bool scan;
        } loads[] = {{1, 0, true}, {4, 0, true}, {4, 64, true}, {1, 0, false}, {4, 0, false}};
        std::string snapshots[std::size(loads)];
        for (size_t n = 0; n < std::size(loads); n++) {
            _SetDwarfLoadThreads(loads[n].threads);
            _SetDwarfUnitSplitBytes(loads[n].splitBytes);
            _SetDwarfDieScan(loads[n].scan);
            Lines().clear();
            ELF_FILE* f = ELF_OpenFile(path.c_str());
            ASSERT_NE(f, nullptr);
            snapshots[n] = LoadSnapshot(f, Lines());
            ELF_CloseFile(f);
        }
        _SetDwarfLoadThreads(0);
        _SetDwarfUnitSplitBytes(0);
        _SetDwarfDieScan(true);
        EXPECT_GT(snapshots[0].size(), 1000u);
        for (size_t n = 1; n < std::size(loads); n++)
            EXPECT_EQ(SnapshotDifference(snapshots[0], snapshots[n]), "") << n;
    }
}

// A function's or an inlined instance's own range attributes in the combinations a damaged
// abbreviation makes: every load, DIEs read from the bytes or through libdwarf, on one thread or
// several, gives the DIE the ranges libdwarf's reading of one thread gives.
TEST_F(ElfDwarf, DamagedRangeAttributesGiveTheSameLoad)
{
    const struct
    {
        const char* fixture;
        std::vector<std::pair<U32, U8>> abbrev; // offsets in the abbreviation section, new bytes
        const char* name;                       // of the functions or instances whose ranges change
        const char* ranges;                     // theirs, as every load gives them
        const char* what;
    } cases[] = {
        // demo_cm3.elf is DWARF 4, cm4_o2_dw5.elf DWARF 5.
        {"demo_cm3.elf", {}, "Leaf", "0x50-0x58", "undamaged"},
        {"demo_cm3.elf", {{0xA9, DW_AT_virtuality}}, "Leaf", "none", "high constant, no low"},
        {"demo_cm3.elf",
         {{0xA9, DW_AT_virtuality}, {0xAC, DW_FORM_addr}},
         "Leaf",
         "none",
         "high address, no low"},
        {"demo_cm3.elf", {{0xAB, DW_AT_virtuality}}, "Leaf", "none", "low, no high"},
        {"demo_cm3.elf", {{0xAC, DW_FORM_addr}}, "Leaf", "0x50-0x8", "high address below low"},
        {"demo_cm3.elf", {{0xAA, DW_FORM_data4}}, "Leaf", "0x50-0x58", "low constant"},
        {"demo_cm3.elf", {{0xAB, DW_AT_ranges}}, "Leaf", "0x9C-0xA0 0xA2-0xBC", "low and ranges"},
        {"demo_cm3.elf",
         {{0xA9, DW_AT_ranges}, {0xAA, DW_FORM_sec_offset}},
         "Leaf",
         "none",
         "ranges and high"},
        {"demo_cm3.elf", {}, "SemihostWrite", "none | 0x98-0x9E", "undamaged"},
        {"demo_cm3.elf", {{0xC0, DW_AT_virtuality}}, "SemihostWrite", "none | none", "inlined: high, no low"},
        {"cm4_o2_dw5.elf", {}, "FillBuffer", "0x7C-0xBE", "undamaged"},
        {"cm4_o2_dw5.elf", {{0x10C, DW_AT_virtuality}}, "FillBuffer", "none", "high constant, no low"},
        {"cm4_o2_dw5.elf",
         {{0x10E, DW_AT_ranges}, {0x10F, DW_FORM_sec_offset}},
         "FillBuffer",
         "none",
         "low and ranges"},
        {"cm4_o2_dw5.elf", {{0x10F, DW_FORM_addr}}, "FillBuffer", "0x7C-0x42", "high address below low"},
    };
    // The ranges of every function and inlined instance of the name, "none" for one without.
    auto rangesOf = [](ELF_FILE* f, const char* name) {
        std::string text;
        const U32 funcs = ELF_GetDebugFuncCnt(f);
        for (U32 i = 0; i < funcs + ELF_GetInlineFuncCnt(f); i++) {
            const ELF_SYM_HANDLE h =
                i < funcs ? ELF_GetDebugFuncSym(f, i) : ELF_GetInlineFuncSym(f, i - funcs);
            const char* symName = ELF_GetSymName(h);
            if (!symName || strcmp(symName, name) != 0) continue;
            if (!text.empty()) text += " | ";
            const U32 count = ELF_GetSymAddrRangeCnt(h);
            if (count == 0) text += "none";
            for (U32 n = 0; n < count; n++)
                text += (n ? " " : "") + QString::asprintf("0x%X-0x%X", ELF_GetSymAddrRangeLo(h, n),
                                                           ELF_GetSymAddrRangeHi(h, n))
                                             .toStdString();
        }
        return text;
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("ranges.elf");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + ": " + c.what);
        U32 offset = 0, size = 0;
        QByteArray data = FixtureBytes(c.fixture, ".debug_abbrev", &offset, &size);
        for (const auto& [at, value] : c.abbrev) {
            ASSERT_LT(at, size);
            data[(int)(offset + at)] = (char)value;
        }
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(data);
        out.close();
        // libdwarf on one thread first: the reference.
        const struct
        {
            int threads;
            U32 splitBytes;
            bool scan;
        } loads[] = {{1, 0, false}, {4, 0, false}, {1, 0, true}, {4, 0, true}, {4, 64, true}};
        std::string snapshots[std::size(loads)];
        for (size_t n = 0; n < std::size(loads); n++) {
            _SetDwarfLoadThreads(loads[n].threads);
            _SetDwarfUnitSplitBytes(loads[n].splitBytes);
            _SetDwarfDieScan(loads[n].scan);
            Lines().clear();
            ELF_FILE* f = ELF_OpenFile(path.toUtf8().constData());
            ASSERT_NE(f, nullptr);
            snapshots[n] = LoadSnapshot(f, Lines());
            EXPECT_EQ(rangesOf(f, c.name), c.ranges) << n;
            ELF_CloseFile(f);
        }
        _SetDwarfLoadThreads(0);
        _SetDwarfUnitSplitBytes(0);
        _SetDwarfDieScan(true);
        for (size_t n = 1; n < std::size(loads); n++)
            EXPECT_EQ(SnapshotDifference(snapshots[0], snapshots[n]), "") << n;
    }
}

// A line program the reader thread fails to read is read again on the file's handle while the
// reader goes on with the next units; the two never read at once, which garbled file names (and
// overran libdwarf's name buffers). Loaded many times, as the reads meet at random.
TEST_F(ElfDwarf, LineProgramReadAgainWhileTheReaderRunsGivesTheSameLoad)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("line.elf");
    U32 offset = 0, size = 0;
    QByteArray data = FixtureBytes("clang_cm4.elf", ".debug_line", &offset, &size);
    // A file of the first unit's table in a directory the table does not hold.
    ASSERT_GT(size, 0x3Fu);
    data[(int)(offset + 0x3E)] = (char)0x23;
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(data);
    out.close();
    // With every program read through libdwarf, the reader's reads last long enough to meet.
    _SetDwarfDieScan(false);
    auto load = [&](int threads) {
        _SetDwarfLoadThreads(threads);
        Lines().clear();
        ELF_FILE* f = ELF_OpenFile(path.toUtf8().constData());
        std::string snapshot = f ? LoadSnapshot(f, Lines()) : "";
        ELF_CloseFile(f);
        return snapshot;
    };
    const std::string oneThread = load(1);
    EXPECT_GT(oneThread.size(), 1000u);
    for (int n = 0; n < 40; n++)
        ASSERT_EQ(SnapshotDifference(oneThread, load(4)), "") << n;
    _SetDwarfLoadThreads(0);
    _SetDwarfDieScan(true);
}

// Line programs damaged a byte at a time where libdwarf reads them otherwise than the plain
// reading of the bytes would: the load reads each as libdwarf does.
TEST_F(ElfDwarf, DamagedLineProgramsGiveTheSameLoad)
{
    const struct
    {
        const char* fixture;
        U32 offset; // in the line section
        U8 value;
        const char* what;
    } cases[] = {
        {"gc_cpp.elf", 537, 27, "a special opcode taking the line number below 0"},
        {"inline_cpp.elf", 862, 116, "a discriminator operation longer than its operand"},
        {"cm4_o2_dw5.elf", 432, 149, "an epilogue mark after a row"},
        {"arm7_be32.elf", 1225, 216, "an is_stmt default of 216"},
        {"cpp_dw4_types.elf", 0x4BD, 0x6F,
         "a version 5 table whose files 0 and 1 differ, rows on the first file"},
        {"gc_cpp.elf", 0x53A, 0xEC, "a header length past the end of the file table"},
        {"cpp_dw4_types.elf", 0x18C, 0xB0, "a column past 16 bits"},
        {"cpp_dw4_types.elf", 0x2AB, 0x0C, "an ISA past 8 bits"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("line.elf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        U32 offset = 0, size = 0;
        QByteArray data = FixtureBytes(c.fixture, ".debug_line", &offset, &size);
        ASSERT_LT(c.offset, size);
        data[(int)(offset + c.offset)] = (char)c.value;
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(data);
        out.close();
        std::string snapshots[2];
        for (int scan = 0; scan < 2; scan++) {
            _SetDwarfLoadThreads(1);
            _SetDwarfDieScan(scan != 0);
            Lines().clear();
            ELF_FILE* f = ELF_OpenFile(path.toUtf8().constData());
            ASSERT_NE(f, nullptr);
            snapshots[scan] = LoadSnapshot(f, Lines());
            ELF_CloseFile(f);
        }
        _SetDwarfLoadThreads(0);
        _SetDwarfDieScan(true);
        EXPECT_EQ(SnapshotDifference(snapshots[0], snapshots[1]), "");
    }
}

TEST_F(ElfDwarf, FilesWithoutDebugInfoKeepTheirElfSide)
{
    for (const char* name : {"stripped_debug.elf", "stripped_all.elf"}) {
        SCOPED_TRACE(name);
        Lines().clear();
        ELF_FILE* f = Open(name);
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(Logged("debug info could not be parsed."));
        EXPECT_EQ(_GetDieListCount(f, ELF_LIST_FUNCS), 0u);
        EXPECT_EQ(_GetDieByOffset(f, 0x10, true), nullptr);
        EXPECT_EQ(_GetFrameRegRules(f, 0x40, nullptr), 0);
        ELF_CloseFile(f);
    }
    ELF_FILE* f = Open("stripped_debug.elf");
    ASSERT_NE(f, nullptr);
    EXPECT_GT(ELF_GetFuncCnt(f), 0u);
}

TEST_F(ElfDwarf, GlobalsStaticsAndLocals)
{
    for (const char* name : {"cm4_o0_dw4.elf", "cm4_o0_dw5.elf"}) {
        SCOPED_TRACE(name);
        ELF_FILE* f = Open(name);
        ASSERT_NE(f, nullptr);
        std::vector<std::string> globals = Names(f, ELF_LIST_GLOBAL_VARS);
        EXPECT_EQ(CountOf(globals, "count"), 2);   // one file-scope static per unit
        EXPECT_FALSE(Contains(globals, "calls"));  // a static local is no global
        EXPECT_EQ(CountOf(globals, "g_flags"), 1); // the extern declarations are skipped
        Dwarf_Die countCalls = Find(f, ELF_LIST_FUNCS, "CountCalls");
        ASSERT_NE(countCalls, nullptr);
        EXPECT_TRUE(Contains(ScopeNames(f, f->localVars, countCalls), "calls"));
        Dwarf_Die factorial = Find(f, ELF_LIST_FUNCS, "Factorial");
        ASSERT_NE(factorial, nullptr);
        EXPECT_EQ(ScopeNames(f, f->localVars, factorial), std::vector<std::string>{"n"});
        // The unit of a function is its unit DIE.
        EXPECT_EQ(_GetDieTagByOffset(f, _GetDieUnitOffset(factorial), true), DW_TAG_compile_unit);
        // Members of a structure and enumerators of an enumeration, in order.
        Dwarf_Die flags = Find(f, ELF_LIST_TYPES, "Flags");
        ASSERT_NE(flags, nullptr);
        EXPECT_GE(ScopeNames(f, f->members, flags).size(), 3u);
        Dwarf_Die colour = Find(f, ELF_LIST_TYPES, "Colour");
        ASSERT_NE(colour, nullptr);
        EXPECT_FALSE(ScopeNames(f, f->members, colour).empty());
        ELF_CloseFile(f);
    }
}

// A parameter of an inlined subroutine belongs to that inlined subroutine.
TEST_F(ElfDwarf, InlinedParametersBelongToTheInlinedSubroutine)
{
    for (const char* name : {"cm4_o2_dw4.elf", "cm4_o2_dw5.elf"}) {
        SCOPED_TRACE(name);
        ELF_FILE* f = Open(name);
        ASSERT_NE(f, nullptr);
        Dwarf_Die sumSquares = Find(f, ELF_LIST_INLINE_FUNCS, "SumSquares");
        ASSERT_NE(sumSquares, nullptr);
        std::vector<std::string> params = ScopeNames(f, f->localVars, sumSquares);
        EXPECT_EQ(params.size(), 2u);
        EXPECT_TRUE(Contains(params, "a") && Contains(params, "b"));
        Dwarf_Die square = Find(f, ELF_LIST_INLINE_FUNCS, "Square");
        ASSERT_NE(square, nullptr);
        EXPECT_EQ(ScopeNames(f, f->localVars, square), std::vector<std::string>{"v"});
        Dwarf_Die mix = Find(f, ELF_LIST_FUNCS, "Mix");
        ASSERT_NE(mix, nullptr);
        EXPECT_FALSE(Contains(ScopeNames(f, f->localVars, mix), "v"));
        ELF_CloseFile(f);
    }
}

// Type units: the DWARF 4 twin keeps them in ".debug_types" (ids biased by 0x1FFFFFF), the
// DWARF 5 twin in ".debug_info" as type units; both give the same classes and members.
TEST_F(ElfDwarf, TypeUnitsAndClassesOnBothTwins)
{
    const struct
    {
        const char* name;
        bool inTypesSection;
    } cases[] = {{"cpp_dw4_types.elf", true}, {"cpp_dw5_types.elf", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lines().clear();
        ELF_FILE* f = Open(c.name);
        ASSERT_NE(f, nullptr);
        Dwarf_Die shape = Find(f, ELF_LIST_TYPES, "Shape");
        ASSERT_NE(shape, nullptr);
        EXPECT_TRUE(_IsTypeUnitDie(shape));
        EXPECT_EQ(_IsInfoDie(shape), !c.inTypesSection);
        EXPECT_EQ(_GetDieID(shape), _GetDieOffset(shape) + (c.inTypesSection ? 0x1FFFFFFu : 1u));
        EXPECT_EQ(_GetDieByOffset(f, _GetDieOffset(shape), !c.inTypesSection), shape);
        std::vector<std::string> members = ScopeNames(f, f->members, shape);
        // The compiler's own virtual table pointer too, a data member gdb shows.
        for (const char* m : {"Area", "Perimeter", "Id", "s_created", "m_id", "tag", "_vptr.Shape"})
            EXPECT_TRUE(Contains(members, m)) << m;
        Dwarf_Die rect = Find(f, ELF_LIST_TYPES, "Rect");
        ASSERT_NE(rect, nullptr);
        std::vector<std::string> bases = ScopeNames(f, f->inheritance, rect);
        ASSERT_EQ(bases.size(), 1u);
        // The complete class of a type unit, never its declaration stubs, is a type.
        for (U32 i = 0; i < _GetDieListCount(f, ELF_LIST_TYPES); i++)
            EXPECT_FALSE(_HasAttribute(_GetDieListEntry(f, ELF_LIST_TYPES, i), DW_AT_declaration));
        EXPECT_EQ(CountOf(Names(f, ELF_LIST_TYPES), "Tag"), 1);
        Dwarf_Die tag = Find(f, ELF_LIST_TYPES, "Tag");
        ASSERT_NE(tag, nullptr);
        EXPECT_FALSE(ScopeNames(f, f->members, tag).empty());
        EXPECT_TRUE(Contains(Names(f, ELF_LIST_NAMESPACES), "outer"));
        EXPECT_TRUE(Contains(Names(f, ELF_LIST_NAMESPACES), "inner"));
        EXPECT_TRUE(Contains(Names(f, ELF_LIST_GLOBAL_VARS), "g_innerValue"));
        EXPECT_TRUE(Contains(Names(f, ELF_LIST_GLOBAL_VARS), "s_created"));
        ELF_CloseFile(f);
    }
}

TEST_F(ElfDwarf, DeclarationOnlyStructureIsSkipped)
{
    ELF_FILE* f = Open("cpp_dw4_types.elf");
    ASSERT_NE(f, nullptr);
    // In the C++ unit, Shape is only declared (its body is in a type unit); the declaration's
    // member functions are not recorded under it.
    Dwarf_Die measure = Find(f, ELF_LIST_FUNCS, "Measure");
    ASSERT_NE(measure, nullptr);
    U32 count = 0;
    const U64* ids = _GetScopeEntries(f->localVars, measure, &count);
    ASSERT_EQ(count, 1u);
    Dwarf_Die ref = _GetReferenceDie(_GetDieById(f, (U32)ids[0]), DW_AT_type); // const Shape&
    Dwarf_Die constShape = _GetReferenceDie(ref, DW_AT_type);
    Dwarf_Die shapeDecl = _GetReferenceDie(constShape, DW_AT_type);
    ASSERT_NE(shapeDecl, nullptr);
    EXPECT_EQ(Name(shapeDecl), "Shape");
    EXPECT_TRUE(_HasAttribute(shapeDecl, DW_AT_declaration));
    U32 members = 0;
    _GetScopeEntries(f->members, shapeDecl, &members);
    EXPECT_EQ(members, 0u);
    for (U32 i = 0; i < _GetDieListCount(f, ELF_LIST_TYPES); i++)
        EXPECT_NE(_GetDieListEntry(f, ELF_LIST_TYPES, i), shapeDecl);
}

// The abstract origin and the enclosing function the walk recorded for an inlined instance are
// the ones its DIE leads to.
TEST_F(ElfDwarf, RecordedRelationsOfInlinedInstancesAreThoseOfTheDies)
{
    for (const char* name : {"gc_cpp.elf", "cm4_o2_dw4.elf", "cm4_o2_dw5.elf", "clang_cm4.elf"}) {
        SCOPED_TRACE(name);
        ELF_FILE* f = Open(name);
        ASSERT_NE(f, nullptr);
        EXPECT_FALSE(f->inlineRelations[0].empty());
        EXPECT_FALSE(f->inlineRelations[1].empty());
        for (U32 i = 0; i < ELF_GetInlineFuncCnt(f); i++) {
            const ELF_SYM_HANDLE h = ELF_GetInlineFuncSym(f, i);
            const ELF_SYM_HANDLE origin = ELF_GetSymAbstrInstance(h);
            const ELF_SYM_HANDLE parent = ELF_GetSymParentFunc(h);
            EXPECT_NE(parent, 0u) << i;
            EXPECT_EQ(origin, _GetDwarfSymHandle(f, _GetAbstractInstanceOf(_GetDie(h)))) << i;
            EXPECT_EQ(parent, _GetDwarfSymHandle(f, _GetDieParentFunc(_GetDie(h), 0))) << i;
        }
        ELF_CloseFile(f);
    }
}

// The name of every list entry answered from what the unit readers read is the one read from its
// DIE along origins and declarations. Without type units nearly all functions, instances and
// variables are answered so; type units are read first, so the DIEs of a compilation unit before
// them in the section are kept out of walk order and read as objects.
TEST_F(ElfDwarf, RecordedNamesAreThoseOfTheDies)
{
    const struct
    {
        const char* name;
        bool typeUnits;
    } cases[] = {{"gc_cpp.elf", false},
                 {"cm4_o2_dw5.elf", false},
                 {"clang_cm4.elf", false},
                 {"cpp_dw5_types.elf", true}};
    // Read by unit readers, and on the loading thread alone, which records them alike.
    for (const int threads : {4, 1})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(threads) + " threads");
            _SetDwarfLoadThreads(threads);
            ELF_FILE* f = Open(c.name);
            ASSERT_NE(f, nullptr);
            U32 entries = 0, recorded = 0;
            for (int list = ELF_LIST_GLOBAL_VARS; list <= ELF_LIST_NAMESPACES; list++) {
                for (U32 i = 0; i < _GetDieListCount(f, (ELF_DIE_LIST)list); i++) {
                    const U32 id = _GetDieListId(f, (ELF_DIE_LIST)list, i);
                    const ELF_SYM_HANDLE h = _MakeSymHandle((U32)_GetFileSlot(f), ELF_SYM_KIND_DWARF, id);
                    const ELF_KEPT_NAME* entry = _FindKeptName(f, id);
                    if (list != ELF_LIST_TYPES) {
                        entries++;
                        recorded += entry && entry->name ? 1 : 0;
                    }
                    const char* known = ELF_GetSymName(h);
                    const std::string fast = known ? known : "(none)";
                    const char* read = _GetDieName(_GetDie(h), 0);
                    EXPECT_EQ(fast, read ? read : "(none)") << list << " " << i;
                }
            }
            EXPECT_GT(recorded * 10, entries * (c.typeUnits ? 5 : 9)) << recorded << " of " << entries;
            ELF_CloseFile(f);
        }
    _SetDwarfLoadThreads(0);
}

// A kept DIE without a name of its own inherits it along its origin or declaration; where that
// DIE was not kept (a member function declared in its class), the walk records its name too. Each
// such record answers as its DIE does, and the list entries named through one are answered
// without reading a DIE.
TEST_F(ElfDwarf, NamesInheritedFromDiesNotKeptAreRecorded)
{
    _SetDwarfLoadThreads(4);
    for (const char* name : {"gc_cpp.elf", "cpp_dw4_types.elf", "cm4_o2_dw5.elf", "clang_cm4.elf"}) {
        SCOPED_TRACE(name);
        ELF_FILE* f = Open(name);
        ASSERT_NE(f, nullptr);
        const ELF_VECTOR<ELF_KEPT_NAME>& sources = f->sourceNames;
        EXPECT_TRUE(std::adjacent_find(sources.begin(), sources.end(), [](const auto& a, const auto& b) {
                        return a.id >= b.id;
                    }) == sources.end());
        for (const ELF_KEPT_NAME& entry : sources) {
            EXPECT_NE(_FindKeptName(f, entry.id), nullptr) << entry.id;
            const char* known = nullptr;
            if (!_GetKnownDieName(f, entry.id, 0, &known)) continue;
            const std::string fast = known ? known : "(none)";
            const char* read = _GetDieName(_GetDieByOffset(f, entry.id - ELF_DIE_ID_INFO_BIAS, true), 0);
            EXPECT_EQ(fast, read ? read : "(none)") << entry.id;
        }
        // List entries whose name comes from a record of a DIE the walk did not keep.
        auto kept = [f](U32 id) {
            return std::binary_search(
                f->keptNames.begin(), f->keptNames.end(), ELF_KEPT_NAME{id, 0, 0, 0, false, false},
                [](const ELF_KEPT_NAME& a, const ELF_KEPT_NAME& b) { return a.id < b.id; });
        };
        U32 throughSource = 0;
        for (int list = ELF_LIST_GLOBAL_VARS; list <= ELF_LIST_INLINE_FUNCS; list++) {
            for (U32 i = 0; i < _GetDieListCount(f, (ELF_DIE_LIST)list); i++) {
                U32 id = _GetDieListId(f, (ELF_DIE_LIST)list, i);
                for (const ELF_KEPT_NAME* entry = _FindKeptName(f, id); entry && entry->name == 1;) {
                    const U32 next = entry->hasOrigin ? entry->originRef
                                     : entry->hasSpec ? entry->specRef
                                                      : 0;
                    if (!next) break;
                    id = _GetDieIDByOffset(next, true);
                    entry = _FindKeptName(f, id);
                    if (entry && !kept(id)) {
                        throughSource++;
                        break;
                    }
                }
            }
        }
        if (f->srcLang == ELF_SRC_LANG_CPP) {
            EXPECT_GT(throughSource, 0u);
        }
        ELF_CloseFile(f);
    }
    _SetDwarfLoadThreads(0);
}

// What the walk recorded of a kept DIE (its tag, ranges, origin and enclosing function) still
// answers once the DIE was read as an object, and answers as the DIE does.
TEST_F(ElfDwarf, RecordsOfKeptDiesHoldAfterTheirRead)
{
    _SetDwarfLoadThreads(4);
    for (const char* name : {"gc_cpp.elf", "cm4_o2_dw5.elf", "clang_cm4.elf"}) {
        SCOPED_TRACE(name);
        ELF_FILE* f = Open(name);
        ASSERT_NE(f, nullptr);
        U32 related = 0;
        for (const auto& [list, i, h] : ListedFuncs(f)) {
            U32 lo[4] = {}, hi[4] = {};
            const int before = ELF_GetKnownSymAddrRanges(h, lo, hi, 4);
            const ELF_SYM_HANDLE origin = _GetKnownAbstractOrigin(h);
            const ELF_SYM_HANDLE parent = _GetKnownParentFunc(h);
            Dwarf_Die die = _GetDie(h);
            ASSERT_NE(die, nullptr);
            U32 lo2[4] = {}, hi2[4] = {};
            ASSERT_EQ(ELF_GetKnownSymAddrRanges(h, lo2, hi2, 4), before) << list << " " << i;
            for (int n = 0; n < std::min(before, 4); n++) {
                EXPECT_EQ(lo2[n], lo[n]);
                EXPECT_EQ(hi2[n], hi[n]);
            }
            EXPECT_EQ(ELF_GetSymType(h), _GetDieType(die)) << list << " " << i;
            EXPECT_EQ(_GetKnownAbstractOrigin(h), origin) << list << " " << i;
            EXPECT_EQ(_GetKnownParentFunc(h), parent) << list << " " << i;
            if (list != ELF_LIST_INLINE_FUNCS) continue;
            related += origin != 0 && parent != 0 ? 1 : 0;
            if (origin) {
                EXPECT_EQ(origin, _GetDwarfSymHandle(f, _GetAbstractInstanceOf(die))) << i;
            }
            if (parent) {
                EXPECT_EQ(parent, _GetDwarfSymHandle(f, _GetDieParentFunc(die, 0))) << i;
            }
        }
        EXPECT_GT(related, 0u);
        ELF_CloseFile(f);
    }
    _SetDwarfLoadThreads(0);
}

// The facts of a kept DIE read from one look-up of its place are those the separate look-ups
// give: its type, its enclosing function and its recorded ranges. A handle whose DIE the walk did
// not keep gives none.
TEST_F(ElfDwarf, KnownSymFactsAreThoseOfTheSeparateLookups)
{
    for (const char* name : {"gc_cpp.elf", "cm4_o2_dw5.elf", "clang_cm4.elf"}) {
        SCOPED_TRACE(name);
        ELF_FILE* f = Open(name);
        ASSERT_NE(f, nullptr);
        U32 withParent = 0, withRanges = 0;
        for (const auto& [list, i, h] : ListedFuncs(f)) {
            ELF_KNOWN_SYM known;
            ASSERT_TRUE(_GetKnownSym(h, &known)) << list << " " << i;
            EXPECT_EQ(known.tag, ELF_GetSymType(h)) << list << " " << i;
            EXPECT_EQ(known.parentFunc, _GetKnownParentFunc(h)) << list << " " << i;
            U32 lo[64] = {}, hi[64] = {};
            const int count = ELF_GetKnownSymAddrRanges(h, lo, hi, 64);
            ASSERT_EQ(known.rangesKnown, count >= 0) << list << " " << i;
            if (count < 0) continue;
            ASSERT_EQ(known.ranges.count, U32(count)) << list << " " << i;
            for (int n = 0; n < std::min(count, 64); n++) {
                EXPECT_EQ(known.ranges[size_t(n)].low, lo[n]) << list << " " << i << " " << n;
                EXPECT_EQ(known.ranges[size_t(n)].high, hi[n]) << list << " " << i << " " << n;
            }
            withParent += known.parentFunc != 0 ? 1 : 0;
            withRanges += count > 0 ? 1 : 0;
        }
        EXPECT_GT(withParent, 0u);
        EXPECT_GT(withRanges, 0u);
        ELF_KNOWN_SYM none;
        EXPECT_FALSE(_GetKnownSym(0, &none));
        EXPECT_FALSE(_GetKnownSym(ELF_GetSymHandle(f, 1), &none));
        EXPECT_EQ(none.tag, 0);
        EXPECT_FALSE(none.rangesKnown);
        ELF_CloseFile(f);
    }
}

// The ranges a function or inlined instance answers in one call are those it answers range by
// range, whether the load recorded them or not; a short buffer gets only the first ranges.
TEST_F(ElfDwarf, RecordedRangesAreThoseAskedOneByOne)
{
    for (const int threads : {4, 1}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        _SetDwarfLoadThreads(threads);
        U32 recorded = 0, severalRanges = 0, recordedNone = 0;
        for (const char* name : {"gc_cpp.elf", "cm4_o2_dw5.elf", "newlib_o2_cm4.elf", "clang_cm4.elf"}) {
            SCOPED_TRACE(name);
            ELF_FILE* f = Open(name);
            ASSERT_NE(f, nullptr);
            for (const auto& [list, i, h] : ListedFuncs(f)) {
                U32 lo[4] = {}, hi[4] = {};
                const int count = ELF_GetKnownSymAddrRanges(h, lo, hi, 4);
                if (count < 0) continue;
                recorded++;
                // Functions without addresses of their own (abstract instances, declarations) are
                // recorded as having none where the unit shows it.
                recordedNone += count == 0 ? 1 : 0;
                ASSERT_EQ(U32(count), ELF_GetSymAddrRangeCnt(h)) << list << " " << i;
                severalRanges += count > 1 ? 1 : 0;
                for (int n = 0; n < std::min(count, 4); n++) {
                    EXPECT_EQ(lo[n], ELF_GetSymAddrRangeLo(h, U32(n))) << list << " " << i << " " << n;
                    EXPECT_EQ(hi[n], ELF_GetSymAddrRangeHi(h, U32(n))) << list << " " << i << " " << n;
                }
                if (count > 1) {
                    U32 oneLo[2] = {0, 7}, oneHi[2] = {0, 7};
                    EXPECT_EQ(ELF_GetKnownSymAddrRanges(h, oneLo, oneHi, 1), count);
                    EXPECT_EQ(oneLo[0], lo[0]);
                    EXPECT_EQ(oneHi[0], hi[0]);
                    EXPECT_EQ(oneLo[1], 7u);
                    EXPECT_EQ(oneHi[1], 7u);
                }
            }
            ELF_CloseFile(f);
        }
        EXPECT_GT(recorded, 20u);
        EXPECT_GT(severalRanges, 0u);
        EXPECT_GT(recordedNone, 0u);
    }
    _SetDwarfLoadThreads(0);
    U32 lo = 0, hi = 0;
    EXPECT_EQ(ELF_GetKnownSymAddrRanges(0, &lo, &hi, 1), -1);
}

// The tag of any id, kept by the walk in either section or not, is the one the walk's ordered
// lists and the tag table give.
TEST_F(ElfDwarf, KeptDieLookupMatchesTheWalkLists)
{
    for (const char* name : {"cpp_dw4_types.elf", "gc_cpp.elf"}) {
        SCOPED_TRACE(name);
        ELF_FILE* f = Open(name);
        ASSERT_NE(f, nullptr);
        for (const ELF_VECTOR<U64>* kept : {&f->walkKeptInfo, &f->walkKeptTypes}) {
            if (kept->empty()) continue;
            const U32 first = (U32)(kept->front() >> 32) - 1;
            const U32 last = (U32)(kept->back() >> 32) + 65;
            for (U32 id = first; id <= last; id++) {
                auto it = std::lower_bound(kept->begin(), kept->end(), (U64)id << 32);
                U16 expected = (U16)_HashLookup(f->tagTable, id);
                if (!expected && it != kept->end() && (U32)(*it >> 32) == id) expected = (U16)*it;
                ASSERT_EQ(_LookupDieTag(f, id), expected) << id;
            }
        }
        EXPECT_TRUE(qstrcmp(name, "cpp_dw4_types.elf") != 0 || !f->walkKeptTypes.empty());
        ELF_CloseFile(f);
    }
}

// The name record of any id, recorded or not, is the one a search of the ordered records finds:
// the kept DIEs' first, then those of the DIEs they inherit names from.
TEST_F(ElfDwarf, NameRecordLookupMatchesASearchOfTheRecords)
{
    _SetDwarfLoadThreads(4);
    for (const char* name : {"gc_cpp.elf", "cm4_o2_dw5.elf"}) {
        SCOPED_TRACE(name);
        ELF_FILE* f = Open(name);
        ASSERT_NE(f, nullptr);
        ASSERT_FALSE(f->keptNames.empty());
        auto search = [](const ELF_VECTOR<ELF_KEPT_NAME>& records, U32 id) -> const ELF_KEPT_NAME* {
            auto it =
                std::find_if(records.begin(), records.end(), [id](const auto& r) { return r.id == id; });
            return it == records.end() ? nullptr : &*it;
        };
        const U32 last =
            std::max(f->keptNames.back().id, f->sourceNames.empty() ? 0 : f->sourceNames.back().id);
        for (U32 id = 0; id <= last + 3000; id++) {
            const ELF_KEPT_NAME* expected = search(f->keptNames, id);
            if (!expected) expected = search(f->sourceNames, id);
            ASSERT_EQ(_FindKeptName(f, id), expected) << id;
        }
        EXPECT_EQ(_FindKeptName(f, 0xFFFFFFFF), nullptr);
        ELF_CloseFile(f);
    }
    _SetDwarfLoadThreads(0);
}

// A DIE loaded by offset is kept and found in the DIE table on the next request.
TEST_F(ElfDwarf, DieByOffsetIsKeptOnce)
{
    ELF_FILE* f = Open("cm4_o0_dw4.elf");
    ASSERT_NE(f, nullptr);
    Dwarf_Die fillBuffer = Find(f, ELF_LIST_FUNCS, "FillBuffer");
    ASSERT_NE(fillBuffer, nullptr);
    // The base type of a local is a DIE the walk did not keep.
    U32 count = 0;
    const U64* ids = _GetScopeEntries(f->localVars, fillBuffer, &count);
    ASSERT_GT(count, 0u);
    bool found = false;
    // A DIE the walk kept counts once, also once it is read as an object.
    const U32 kept = _GetKeptDieCount(f);
    U32 typeOffset = (U32)_GetAttributeAsU64(_GetDieById(f, (U32)ids[0]), DW_AT_type, &found);
    ASSERT_TRUE(found);
    EXPECT_EQ(_GetKeptDieCount(f), kept);
    U32 before = f->dieTable->entryCnt;
    Dwarf_Die type = _GetDieByOffset(f, typeOffset, true);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(_GetDieOffset(type), typeOffset);
    U32 after = f->dieTable->entryCnt;
    EXPECT_EQ(_GetDieByOffset(f, typeOffset, true), type);
    EXPECT_EQ(f->dieTable->entryCnt, after);
    EXPECT_LE(after, before + 1);
    EXPECT_EQ(_GetKeptDieCount(f), kept + (after - before));
    // An offset inside no unit gives no DIE.
    EXPECT_EQ(_GetDieByOffset(f, 0x7FFFFFF0, true), nullptr);
}

TEST_F(ElfDwarf, NavigationOwnsOneDieAtATime)
{
    ELF_FILE* f = Open("cm4_o0_dw5.elf");
    ASSERT_NE(f, nullptr);
    Dwarf_Die flags = Find(f, ELF_LIST_TYPES, "Flags");
    ASSERT_NE(flags, nullptr);
    std::vector<std::string> names;
    for (Dwarf_Die child = _CreateChild(flags); child; child = _CreateSibling(child, true)) {
        names.push_back(Name(child));
        EXPECT_EQ(_GetParentDie(child), flags);
    }
    EXPECT_EQ(names, ScopeNames(f, f->members, flags));
    Dwarf_Die copy = _CopyDie(flags);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, flags);
    EXPECT_EQ(_GetDieOffset(copy), _GetDieOffset(flags));
    EXPECT_EQ(_GetDieFile(copy), f);
    _DeallocDie(copy);
    _DeallocDie(flags); // a kept DIE stays
    EXPECT_EQ(Find(f, ELF_LIST_TYPES, "Flags"), flags);
    EXPECT_EQ(_GetDieType(flags), DW_TAG_structure_type);
}

TEST_F(ElfDwarf, HandlesOfDies)
{
    ELF_FILE* f = Open("cm4_o0_dw4.elf");
    ASSERT_NE(f, nullptr);
    Dwarf_Die countCalls = Find(f, ELF_LIST_FUNCS, "CountCalls");
    ASSERT_NE(countCalls, nullptr);
    ELF_SYM_HANDLE h = _GetDwarfSymHandle(f, countCalls);
    EXPECT_EQ(h, 0xE0FE0F0020000000ull | _GetDieID(countCalls));
    EXPECT_STREQ(_GetSymName(h), "CountCalls");
    ELF_FILE* file = nullptr;
    Dwarf_Die die = nullptr;
    EXPECT_TRUE(_GetDwarfSymContext(h, &file, &die));
    EXPECT_EQ(file, f);
    EXPECT_EQ(die, countCalls);
    // A local variable through an operation on the handle.
    ELF_DIE_OPERATION firstLocal = [](Dwarf_Die d, int n) -> Dwarf_Die {
        ELF_FILE* owner = _GetDieFile(d);
        U32 count = 0;
        const U64* ids = _GetScopeEntries(owner->localVars, d, &count);
        return n >= 0 && (U32)n < count ? _GetDieById(owner, (U32)ids[n]) : nullptr;
    };
    EXPECT_STREQ(_GetSymName(ELF_ResolveSymHandle(firstLocal, h, 0)), "calls");
    EXPECT_EQ(ELF_ResolveSymHandle(firstLocal, h, 5), 0u);
    EXPECT_EQ(ELF_ResolveSymHandle(firstLocal, ELF_GetSymHandle(f, 1), 0), 0u);
    // Unknown ids and closed files fail.
    EXPECT_EQ(_GetDie(h + 1), nullptr);
    ELF_CloseFile(f);
    EXPECT_EQ(_GetDie(h), nullptr);
    EXPECT_EQ(_GetSymName(h), nullptr);
}

// The load's records lie on the file's own arena (and so go with the file), the source files'
// unit lists and the scope maps included.
TEST_F(ElfDwarf, LoadRecordsLieOnTheFilesArena)
{
    ELF_FILE* f = Open("cpp_dw5_types.elf");
    ASSERT_NE(f, nullptr);
    EXPECT_GT(f->arena.MappedBytes(), 0u);
    for (const ELF_VECTOR<U64>* v : {&f->walkParents, &f->walkKeptInfo, &f->inlineOrigins, &f->inlineRelationBits}) {
        EXPECT_EQ(v->get_allocator().arena, &f->arena);
    }
    EXPECT_FALSE(f->walkParents.empty());
    EXPECT_EQ(f->keptNames.get_allocator().arena, &f->arena);
    EXPECT_FALSE(f->keptNames.empty());
    EXPECT_EQ(f->lineRecs.get_allocator().arena, &f->arena);
    EXPECT_EQ(f->lineRecNames.get_allocator().arena, &f->arena);
    // The units' rows moved to the file's list: none is held twice.
    EXPECT_FALSE(f->lineRecs.empty());
    ASSERT_FALSE(f->lineUnits.empty());
    for (const ELF_LINE_UNIT& unit : f->lineUnits) {
        EXPECT_TRUE(unit.lines.empty());
        EXPECT_TRUE(unit.lineNames.empty());
    }
    ASSERT_FALSE(f->srcFiles.empty());
    for (const ELF_SRC_FILE& file : f->srcFiles)
        EXPECT_EQ(file.units.get_allocator().arena, &f->arena);
    for (const ELF_SCOPE_MAP* map : {f->localVars, f->members, f->inheritance})
        EXPECT_EQ(map->entries.get_allocator().arena, &f->arena);
    for (const ELF_VECTOR<U32>& names : f->listNames)
        EXPECT_EQ(names.get_allocator().arena, &f->arena);
    ELF_CloseFile(f);
}

// A small program is loaded on the opening thread alone, a large one with the machine's threads;
// a count set for the load holds for every program.
TEST_F(ElfDwarf, LoadThreadsFollowTheProgramsSize)
{
    const int machine = std::max(1, QThread::idealThreadCount());
    const struct
    {
        int set;
        const char* name;
        int threads;
    } cases[] = {
        {0, "demo_cm3.elf", 1}, {0, "cm4_o2_dw5.elf", 1},     {0, "many_functions.elf", machine},
        {3, "demo_cm3.elf", 3}, {1, "many_functions.elf", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _SetDwarfLoadThreads(c.set);
        ELF_FILE* f = Open(c.name);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(_GetDwarfLoadThreads(f), c.threads);
        ELF_CloseFile(f);
    }
    _SetDwarfLoadThreads(0);
    EXPECT_EQ(_DwarfLoadThreadsFor(0), 1);
    EXPECT_EQ(_DwarfLoadThreadsFor(1u << 20), machine);
}
