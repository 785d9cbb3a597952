#include "DwarfTestUtil.h"

#include <QFile>
#include <QTemporaryDir>

#include <random>
#include <set>

using ElfDwarfMutation = DwarfTest;

namespace {

struct Section
{
    U32 headerOffset; // of its section header in the file
    U32 offset, size;
};

// Asks a symbol everything the query interface knows.
void ExerciseSymbol(ELF_SYM_HANDLE h)
{
    ELF_GetSymName(h);
    ELF_GetSymDataTypeName(h);
    ELF_GetSymSize(h);
    ELF_GetSymSign(h);
    ELF_GetSymAccessibility(h);
    ELF_GetSymBitOffset(h);
    ELF_GetSymMemberOffset(h);
    ELF_GetSymDeclFileName(h);
    ELF_GetSymDeclLine(h);
    ELF_GetSymCallFileName(h);
    ELF_GetSymMemberCount(h);
    ELF_GetSymInheritanceCnt(h);
    ELF_GetSymDataType(h, 1);
    ELF_GetSymLoc(h, 0);
    U32 low = ELF_GetSymAddrRangeLo(h, 0);
    ELF_GetSymLoc(h, low + 2);
    _GetDieConstValueData(_GetDie(h));
}

// Reads every answer the DWARF side can give about a file.
void Exercise(ELF_FILE* f)
{
    for (int list = ELF_LIST_GLOBAL_VARS; list <= ELF_LIST_NAMESPACE_EXTS; list++) {
        for (U32 i = 0; i < _GetDieListCount(f, (ELF_DIE_LIST)list); i++) {
            Dwarf_Die die = _GetDieListEntry(f, (ELF_DIE_LIST)list, i);
            _GetDieName(die, 0);
            U32 count = 0;
            ELF_ADDR_RANGE* ranges = nullptr;
            if (_CreateDieAddrRanges(die, &count, &ranges) == 0) free(ranges);
            _GetDieParentFunc(die, 0);
            _GetDieParentType(die, 0);
            _GetDieParentNamespace(die);
            _GetDefinitionDie(die);
            bool found = false;
            _GetAttributeAsU64(die, DW_AT_byte_size, &found);
            Dwarf_Die type = die;
            for (int depth = 0; type && depth < ELF_MAX_REF_DEPTH; depth++)
                type = _GetReferenceDie(type, DW_AT_type);
            for (const ELF_SCOPE_MAP* table : {f->localVars, f->members, f->inheritance}) {
                const U64* ids = _GetScopeEntries(table, die, &count);
                for (U32 n = 0; n < count; n++)
                    ExerciseSymbol(_GetDwarfSymHandle(f, _GetDieById(f, (U32)ids[n])));
            }
            ExerciseSymbol(_GetDwarfSymHandle(f, die));
        }
    }
    for (U32 n = 0; n < ELF_GetCurFileLineCnt(); n++) {
        ELF_GetLineRecAddr(f, n);
        ELF_GetLineRecLine(f, n);
        ELF_GetLineRecColumn(f, n);
        ELF_GetLineSrcName(f, n);
    }
    for (U32 n = 0; n < ELF_GetCurFileSrcFileCnt(); n++) {
        ELF_GetCurFileSrcFileName(n);
        for (U32 k = 0; k < ELF_GetSrcFileUnitCnt(f, n); k++)
            ELF_GetSrcFileUnit(f, n, k);
    }
    ELF_GetCurFileMainSym();
    ELF_SYM_LOC rules[ELF_FRAME_REG_RULES];
    for (U32 n = 0; n < f->fdeCnt; n++) {
        U32 start = 0, end = 0;
        _GetFdeRange(f, n, &start, &end);
        _GetFdeMaxCfaOffset(f, start);
        _GetFrameRegRules(f, start + 2, rules);
        _GetCfaRule(f, start + 2);
    }
}

} // namespace

// Damaged debug sections (bytes changed, sizes cut) never crash or hang the load and the
// queries; a file either opens with what can be read or reports that its debug information
// could not be parsed.
TEST_F(ElfDwarfMutation, DamagedDebugSectionsEndCleanly)
{
    static const char* const kDebugSections[] = {".debug_info",        ".debug_abbrev", ".debug_types",
                                                 ".debug_frame",       ".debug_ranges", ".debug_rnglists",
                                                 ".debug_str_offsets", ".debug_addr",   ".debug_str",
                                                 ".debug_loclists",    ".debug_loc",    ".debug_line"};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("mutated.elf");
    std::mt19937 random(4321);
    for (const char* name : {"cm4_o2_dw4.elf", "cpp_dw5_types.elf", "clang_cm4.elf", "cpp_dw4_types.elf"}) {
        SCOPED_TRACE(name);
        QFile good(QString::fromStdString(Fixture(name)));
        ASSERT_TRUE(good.open(QIODevice::ReadOnly));
        const QByteArray original = good.readAll();
        ELF_FILE* f = Open(name);
        ASSERT_NE(f, nullptr);
        std::vector<Section> sections;
        for (const char* s : kDebugSections) {
            int index = ELF_FindSectionByName(f, s);
            if (index < 0 || ELF_GetSectionSize(f, (U32)index) == 0) continue;
            sections.push_back({f->header.e_shoff + (U32)index * f->header.e_shentsize,
                                ELF_GetSectionOffset(f, (U32)index), ELF_GetSectionSize(f, (U32)index)});
        }
        ELF_CloseFile(f);
        ASSERT_GE(sections.size(), 4u);

        for (int round = 0; round < 40; round++) {
            QByteArray data = original;
            const Section& s = sections[random() % sections.size()];
            if (round % 3 == 0) {
                // Cut the section short.
                U32 size = s.size ? (U32)(random() % s.size) : 0;
                memcpy(data.data() + s.headerOffset + 20, &size, 4);
            } else {
                for (int n = 0; n < 6; n++)
                    data[(int)(s.offset + random() % s.size)] = (char)(random() & 0xFF);
            }
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(data);
            out.close();
            f = ELF_OpenFile(path.toUtf8().constData());
            ASSERT_NE(f, nullptr) << round;
            Exercise(f);
            ELF_CloseFile(f);
        }
    }
}

// A range-list section with a damaged table header is not read at all: the DIEs whose ranges
// live there have none, everything else loads.
TEST_F(ElfDwarfMutation, DamagedRangeListHeaderIsSkipped)
{
    QFile good(QString::fromStdString(Fixture("cm4_o2_dw5.elf")));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    QByteArray data = good.readAll();
    ELF_FILE* f = Open("cm4_o2_dw5.elf");
    ASSERT_NE(f, nullptr);
    int index = ELF_FindSectionByName(f, ".debug_rnglists");
    ASSERT_GE(index, 0);
    U32 offset = ELF_GetSectionOffset(f, (U32)index);
    EXPECT_NE(Ranges(Find(f, ELF_LIST_INLINE_FUNCS, "CountCalls")), "none");
    ELF_CloseFile(f);
    data[(int)offset + 4] = 4; // table version 4

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("rnglists.elf");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(data);
    out.close();
    Lines().clear();
    f = ELF_OpenFile(path.toUtf8().constData());
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(Logged("Section .debug_rnglists is damaged and was skipped."));
    EXPECT_EQ(_GetDieListCount(f, ELF_LIST_FUNCS), 59u);
    EXPECT_EQ(Ranges(Find(f, ELF_LIST_INLINE_FUNCS, "CountCalls")), "none");
    EXPECT_EQ(Ranges(Find(f, ELF_LIST_FUNCS, "Mix")), "[174-1fc)");
    ELF_CloseFile(f);
}

// Hand-made damage kept in the fuzz corpus, each a byte or two off cpp_dw5_types.elf: the file
// opens with what can still be read, answers every query and loses no memory (these tests run
// with leak detection on).
TEST_F(ElfDwarfMutation, CraftedFilesOpenWithWhatCanBeRead)
{
    ELF_FILE* f = Open("cpp_dw5_types.elf");
    ASSERT_NE(f, nullptr);
    const std::vector<std::string> functions = Names(f, ELF_LIST_FUNCS);
    ELF_CloseFile(f);
    const U32 kCountDie = 0x97e; // a global whose location is damaged in one of the files
    const struct
    {
        const char* file;
        const char* logged;
        bool allFunctions; // no debug information lost
        bool countHasLocation;
    } cases[] = {
        {"section0_offset_past_end.elf", "Section 0 lies outside the file and was left out.", true, true},
        {"bad_location_operator.elf", nullptr, true, false},   // the location's operation is unknown
        {"bad_abbrev_name_form.elf", nullptr, false, true},    // names of a form that holds no string
        {"frame_instr_undecodable.elf", nullptr, false, true}, // call-frame instructions that do not decode
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Lines().clear();
        f = ELF_OpenFile((std::string(ZELVO_SOURCE_DIR "/tests/fuzz/corpus/elf/") + c.file).c_str());
        ASSERT_NE(f, nullptr);
        if (c.logged) {
            EXPECT_TRUE(Logged(c.logged));
        }
        if (c.allFunctions) {
            EXPECT_EQ(Names(f, ELF_LIST_FUNCS), functions);
        }
        Exercise(f);
        for (U32 i = 0; i < _GetDieListCount(f, ELF_LIST_GLOBAL_VARS); i++) {
            Dwarf_Die die = _GetDieListEntry(f, ELF_LIST_GLOBAL_VARS, i);
            if (_GetDieOffset(die) != kCountDie) continue;
            const ELF_SYM_LOC loc = ELF_GetSymLoc(_GetDwarfSymHandle(f, die), 0);
            EXPECT_EQ(loc.kind, c.countHasLocation ? ELF_LOC_MEM : ELF_LOC_NONE);
        }
        ELF_CloseFile(f);
    }
}

// A line program that names a file past its table (util.c's first rows, 0x224 to 0x24a, name
// file 127 of 4): libdwarf builds such a row's name from memory past the table, which overflowed
// its buffer now and then. Those rows have no file; the unit's other rows keep theirs. The file
// opens several times since what lies past the table differs between runs.
TEST_F(ElfDwarfMutation, LineRowsNamingAFilePastTheTableHaveNoFile)
{
    const std::string path = ZELVO_SOURCE_DIR "/tests/fuzz/corpus/elf/line_file_number_past_table.elf";
    for (int pass = 0; pass < 64; pass++) {
        ELF_FILE* f = ELF_OpenFile(path.c_str());
        ASSERT_NE(f, nullptr);
        U32 unnamed = 0, namedUtil = 0;
        for (U32 n = 0; n < ELF_GetCurFileLineCnt(); n++) {
            const U32 address = ELF_GetLineRecAddr(f, n);
            const char* name = ELF_GetLineSrcName(f, n);
            const std::string text = name ? name : "";
            if (address >= 0x224 && address <= 0x24a) {
                EXPECT_EQ(text, "") << std::hex << address;
                unnamed++;
            } else if (text.find("util.c") != std::string::npos) {
                namedUtil++;
            }
        }
        EXPECT_EQ(unnamed, 7u);
        EXPECT_GT(namedUtil, 0u);
        ELF_CloseFile(f);
        if (HasFailure()) break;
    }
}

// A line table whose file lies in a directory the table does not hold: libdwarf checks the number
// against its count of directories, which a version 5 table numbers from 0, and builds the name of
// one equal to the count (or of any file of a table without directories) from memory past its list,
// which crashed the load now and then. Rows of such a file have no name, the other files keep
// theirs, on the file's handle and the line reader's alike.
TEST_F(ElfDwarfMutation, LineFilesInADirectoryPastTheTableHaveNoName)
{
    const struct
    {
        const char* fixture;
        U32 offset;                 // in the line section
        const char *before, *after; // the bytes there, in hexadecimal
        const char* what;
    } cases[] = {
        {"cm4_o0_dw4.elf", 0x52D, "01", "02", "version 5: ieee754-df.S in directory 2 of 0 and 1"},
        {"clang_cm4.elf", 0x3E, "00", "04", "version 5: the primary file in directory 4 of 0 to 3"},
        // The tables keep their size: the files' directory numbers give way to sizes held in
        // 5-byte numbers.
        {"cm4_o0_dw4.elf", 0x512,
         "01011f02000000006800000002011f020f02"
         "8c00000001"
         "8c00000001",
         "01011f00"
         "02011f040f02"
         "8c0000008080808000"
         "8c0000008080808000",
         "version 5: no directories, files naming none"},
    };
    // The names of the rows and of the source files a load gives.
    auto names = [](ELF_FILE* f) {
        std::set<std::string> texts;
        for (U32 n = 0; n < (U32)f->lineRecs.size(); n++) {
            const char* name = ELF_GetLineSrcName(f, n);
            texts.insert(name ? name : "");
        }
        for (U32 n = 0; n < ELF_GetCurFileSrcFileCnt(); n++)
            texts.insert(ELF_GetCurFileSrcFileName(n));
        return texts;
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("line.elf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ELF_FILE* f = Open(c.fixture);
        ASSERT_NE(f, nullptr);
        std::set<std::string> intact = names(f);
        intact.insert(""); // the damaged file's rows
        const size_t rows = f->lineRecs.size();
        ELF_CloseFile(f);
        U32 offset = 0, size = 0;
        QByteArray data = FixtureBytes(c.fixture, ".debug_line", &offset, &size);
        const QByteArray before = QByteArray::fromHex(c.before), after = QByteArray::fromHex(c.after);
        ASSERT_EQ(before.size(), after.size());
        ASSERT_LE(c.offset + before.size(), size);
        ASSERT_EQ(data.mid((int)(offset + c.offset), before.size()), before);
        data.replace((int)(offset + c.offset), after.size(), after);
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(data);
        out.close();
        for (int threads : {1, 4}) {
            _SetDwarfLoadThreads(threads);
            f = ELF_OpenFile(path.toUtf8().constData());
            ASSERT_NE(f, nullptr);
            const std::set<std::string> damaged = names(f);
            EXPECT_EQ(f->lineRecs.size(), rows);
            for (const std::string& name : damaged)
                EXPECT_TRUE(intact.count(name)) << threads << " " << name;
            EXPECT_GT(damaged.size(), 2u);
            ELF_CloseFile(f);
        }
        _SetDwarfLoadThreads(0);
    }
}
