// The readers of DIEs and line programs straight from the section bytes, on hand-made bytes in
// both byte orders: what does not fit where its length says is refused, never read past.
#include "elf/ELF_DieScan.h"

#include <libdwarf/dwarf.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Bytes of a section, numbers stored in the given order.
struct Bytes
{
    bool big = false;
    std::vector<U8> data;
    Bytes& Put(U64 value, U32 count)
    {
        for (U32 i = 0; i < count; i++)
            data.push_back(U8(value >> (8 * (big ? count - 1 - i : i))));
        return *this;
    }
    Bytes& Raw(std::initializer_list<U8> bytes)
    {
        data.insert(data.end(), bytes);
        return *this;
    }
};

// One abbreviation: code 1, a compilation unit without children or attributes.
const U8 kAbbrev[] = {1, DW_TAG_compile_unit, DW_CHILDREN_no, 0, 0, 0};

// The sections of an info section made of the bytes (cut to their size, so that a read past them
// is caught) and an abbreviation table.
template <size_t N>
ELF_DIE_SCAN_SECTIONS InfoSections(Bytes& info, U32 size, const U8 (&abbrev)[N])
{
    info.data.resize(size);
    info.data.shrink_to_fit();
    ELF_DIE_SCAN_SECTIONS s;
    s.bigEndian = info.big;
    s.info = info.data.data();
    s.infoSize = (U32)info.data.size();
    s.abbrev = abbrev;
    s.abbrevSize = N;
    return s;
}

} // namespace

// A unit whose length ends inside its own header is refused: its header is not read past the
// unit nor past the section (the info section here is exactly the unit's bytes).
TEST(ElfDieScan, UnitHeaderMustLieInsideTheUnit)
{
    const struct
    {
        const char* what;
        U16 version;
        U32 length;     // as the unit header says
        U32 sectionEnd; // bytes of the section kept
        bool readable;
    } cases[] = {
        {"version 4, one DIE", 4, 8, 12, true},
        {"version 5, one DIE", 5, 9, 13, true},
        {"version 4, length 2", 4, 2, 11, false},
        {"version 4, length 6", 4, 6, 11, false},
        {"version 5, length 7, section ends before the abbreviation offset's last byte", 5, 7, 11, false},
    };
    for (bool big : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (big ? ", big-endian" : ""));
            Bytes info{big, {}};
            info.Put(c.length, 4).Put(c.version, 2);
            if (c.version == 5)
                info.Put(DW_UT_compile, 1).Put(4, 1).Put(0, 4);
            else
                info.Put(0, 4).Put(4, 1);
            info.Put(1, 1); // the unit DIE
            const U32 dieOffset = c.version == 5 ? 12 : 11;
            const ELF_DIE_SCAN_SECTIONS s = InfoSections(info, c.sectionEnd, kAbbrev);
            ELF_DIE_SCANNER scan;
            const bool readable = scan.Begin(s, 0, dieOffset);
            EXPECT_EQ(readable, c.readable);
            if (!readable || !c.readable) continue;
            ELF_SCANNED_DIE die;
            EXPECT_EQ(scan.Next(&die), ELF_DIE_SCANNER::SCAN_DIE);
            EXPECT_EQ(die.tag, DW_TAG_compile_unit);
            EXPECT_EQ(die.offset, dieOffset);
            EXPECT_EQ(scan.Next(&die), ELF_DIE_SCANNER::SCAN_END);
        }
    }
}

// A DIE's values are read where the whole DIE lies inside its unit, whichever value the unit ends
// in (those of fixed sizes are checked together, those whose sizes the DIE tells one by one); the
// attributes kept point at their own values.
TEST(ElfDieScan, DieValuesMustLieInsideTheUnit)
{
    // A variable: its name, line (not kept), size, location (not kept), sibling and declaration
    // flag (no bytes).
    const U8 abbrev[] = {1, DW_TAG_variable, DW_CHILDREN_no, DW_AT_name, DW_FORM_string, DW_AT_decl_line,
                         DW_FORM_data2, DW_AT_byte_size, DW_FORM_data1, DW_AT_location, DW_FORM_exprloc,
                         DW_AT_sibling, DW_FORM_ref4, DW_AT_declaration, DW_FORM_flag_present, 0, 0, 0};
    const U32 dieOffset = 11, dieSize = 1 + 3 + 2 + 1 + 3 + 4;
    for (bool big : {false, true}) {
        for (U32 size = 0; size <= dieSize; size++) {
            SCOPED_TRACE(std::to_string(size) + " bytes of the DIE" + (big ? ", big-endian" : ""));
            Bytes info{big, {}};
            info.Put(7 + size, 4).Put(4, 2).Put(0, 4).Put(4, 1);
            info.Raw({1, 'a', 'b', 0}).Put(300, 2).Put(7, 1).Raw({2, 0x30, 0x9F}).Put(dieOffset, 4);
            const ELF_DIE_SCAN_SECTIONS s = InfoSections(info, dieOffset + size, abbrev);
            ELF_DIE_SCANNER scan;
            ASSERT_TRUE(scan.Begin(s, 0, dieOffset));
            ELF_SCANNED_DIE die;
            if (size < dieSize) {
                EXPECT_EQ(scan.Next(&die), size ? ELF_DIE_SCANNER::SCAN_FAILED : ELF_DIE_SCANNER::SCAN_END);
                continue;
            }
            ASSERT_EQ(scan.Next(&die), ELF_DIE_SCANNER::SCAN_DIE);
            EXPECT_EQ(scan.Position(), dieOffset + dieSize);
            EXPECT_STREQ(scan.String(die.attrs[ELF_SCAN_NAME]), "ab");
            U64 value = 0;
            EXPECT_EQ(scan.Number(die.attrs[ELF_SCAN_BYTE_SIZE], &value), 1);
            EXPECT_EQ(value, 7u);
            EXPECT_EQ(scan.Number(die.attrs[ELF_SCAN_DECLARATION], &value), 1);
            EXPECT_EQ(value, 1u);
            U32 sibling = 0;
            EXPECT_EQ(scan.Reference(die.attrs[ELF_SCAN_SIBLING], &sibling), 1);
            EXPECT_EQ(sibling, dieOffset);
            EXPECT_EQ(die.attrs[ELF_SCAN_LOW_PC].form, 0);
            EXPECT_EQ(scan.Next(&die), ELF_DIE_SCANNER::SCAN_END);
        }
    }
}

namespace {

// A line section of one program: minimum instruction length 1, one operation per instruction,
// is_stmt, line base -5, line range 14, the standard opcodes' operand counts given, then the
// directory and file tables (none by default), of a version 4 table unless told.
std::vector<U8> LineSection(bool big, const std::vector<U8>& operandCounts, const std::vector<U8>& program,
                            U16 version = 4, const std::vector<U8>& tables = {0, 0})
{
    Bytes header{big, {}};
    header.Raw({1, 1, 1, 0xFB, 14, U8(operandCounts.size() + 1)});
    header.data.insert(header.data.end(), operandCounts.begin(), operandCounts.end());
    header.data.insert(header.data.end(), tables.begin(), tables.end());
    Bytes line{big, {}};
    const size_t addressSizes = version >= 5 ? 2 : 0;
    line.Put(2 + addressSizes + 4 + header.data.size() + program.size(), 4).Put(version, 2);
    if (version >= 5) line.Put(4, 1).Put(0, 1);
    line.Put(header.data.size(), 4);
    line.data.insert(line.data.end(), header.data.begin(), header.data.end());
    line.data.insert(line.data.end(), program.begin(), program.end());
    return line.data;
}

// The program of a line section of one, read from its bytes by a unit with 4-byte addresses.
bool ScanLineSection(bool big, const std::vector<U8>& line, U16* version,
                     std::vector<ELF_SCAN_LINE_ROW>* rows)
{
    ELF_DIE_SCAN_SECTIONS s;
    s.bigEndian = big;
    s.line = line.data();
    s.lineSize = (U32)line.size();
    return ELF_ScanLineProgram(s, 0, 4, version, rows);
}

} // namespace

// A line program is read from the bytes only where libdwarf would read it the same way: line
// numbers stay within 0 and 2^63 - 1 (never overflowing), operations are as long as their
// operands, addresses have the unit's size and the standard opcodes their usual operand counts;
// any other program is left to libdwarf.
TEST(ElfDieScan, LineProgramsReadOnlyAsLibdwarfReadsThem)
{
    const std::vector<U8> kCounts = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
    const std::vector<U8> kEnd = {0, 1, DW_LNE_end_sequence};
    auto join = [](std::vector<U8> a, const std::vector<U8>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<U8> kInt64Max = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::vector<U8> counts13 = kCounts;
    counts13.push_back(0);
    std::vector<U8> copyWithOperand = kCounts;
    copyWithOperand[0] = 1;
    const struct
    {
        const char* what;
        std::vector<U8> counts;
        std::vector<U8> program; // before the end of the sequence
        U32 line;                // of the first row; 0 where the program is refused
    } cases[] = {
        {"plain rows",
         kCounts,
         {DW_LNS_advance_line, 5, DW_LNS_copy, 0, 5, DW_LNE_set_address, 1, 2, 3, 4, 0x14},
         6},
        {"line past 2^63 - 1", kCounts, join({DW_LNS_advance_line}, join(kInt64Max, {DW_LNS_copy})), 0},
        {"special opcode past 2^63 - 1", kCounts,
         join({DW_LNS_advance_line},
              join({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, {26})),
         0},
        {"line below 0", kCounts, {DW_LNS_advance_line, 0x7E, DW_LNS_copy}, 0},
        {"special opcode below 0", kCounts, {13}, 0},
        {"end of sequence longer than its operands", kCounts, {0, 2, DW_LNE_end_sequence, 0}, 0},
        {"discriminator longer than its operand",
         kCounts,
         {0, 3, DW_LNE_set_discriminator, 1, 0, DW_LNS_copy},
         0},
        {"address of 8 bytes in a unit of 4",
         kCounts,
         {0, 9, DW_LNE_set_address, 1, 2, 3, 4, 0, 0, 0, 0, 0x14},
         0},
        {"opcode 13 standard", counts13, {13, DW_LNS_copy}, 0},
        {"copy with an operand", copyWithOperand, {DW_LNS_copy}, 0},
    };
    for (bool big : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (big ? ", big-endian" : ""));
            U16 version = 0;
            std::vector<ELF_SCAN_LINE_ROW> rows;
            const bool read =
                ScanLineSection(big, LineSection(big, c.counts, join(c.program, kEnd)), &version, &rows);
            EXPECT_EQ(read, c.line != 0);
            if (!read || !c.line) continue;
            EXPECT_EQ(version, 4);
            ASSERT_EQ(rows.size(), 3u);
            EXPECT_EQ(rows[0].line, c.line);
            EXPECT_EQ(rows[1].address, big ? 0x01020304u : 0x04030201u);
            EXPECT_TRUE(rows[2].endSequence);
        }
    }
}

// Line records are the rows a program adds, with their flags and the names of their files by file
// number from the table's first (none for a number outside the names), also where operands take
// one, two or three bytes. A sequence starts at file 1 in every version: a version 5 table's first
// row names its second file.
TEST(ElfDieScan, LineRecordsAreTheRowsWithTheNamesOfTheirFiles)
{
    const std::vector<U8> kCounts = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
    const U8 path = DW_LNCT_path, dir = DW_LNCT_directory_index;
    const std::vector<U8> kProgram = {
        DW_LNS_advance_line, 5, DW_LNS_set_column, 3, DW_LNS_copy,
        // lines +10000 and -200, column 400
        DW_LNS_advance_line, 0x90, 0xCE, 0x00, DW_LNS_advance_line, 0xB8, 0x7E, DW_LNS_set_column, 0x90, 0x03,
        DW_LNS_set_file, 2, DW_LNS_set_prologue_end, DW_LNS_copy,
        // address +129
        DW_LNS_advance_pc, 0x81, 0x01, DW_LNS_set_file, 0, DW_LNS_negate_stmt, 0, 2, DW_LNE_set_discriminator,
        4, DW_LNS_copy, DW_LNS_set_file, 9, 0x30, 0, 1, DW_LNE_end_sequence};
    const struct
    {
        U16 version;
        std::vector<U8> tables;
        std::vector<U32> names;         // by file number from the table's first
        std::vector<U32> expectedNames; // of the rows
    } cases[] = {
        {4, {0, 0}, {11, 22}, {11, 22, 0, 0, 0}},
        {5,
         {1, path, DW_FORM_string, 1, 'a', 0, 2, path, DW_FORM_string, dir, DW_FORM_udata, 2, 'f', 0, 0, 'g',
          0, 0},
         {11, 22, 33},
         {22, 33, 11, 0, 0}},
    };
    for (bool big : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE("version " + std::to_string(c.version) + (big ? ", big-endian" : ""));
            const std::vector<U8> line = LineSection(big, kCounts, kProgram, c.version, c.tables);
            ELF_DIE_SCAN_SECTIONS s;
            s.bigEndian = big;
            s.line = line.data();
            s.lineSize = (U32)line.size();
            U16 version = 0, recsVersion = 0;
            std::vector<ELF_SCAN_LINE_ROW> rows;
            std::vector<ELF_LINE_REC> recs;
            ASSERT_TRUE(ELF_ScanLineProgram(s, 0, 4, &version, &rows));
            ASSERT_TRUE(ELF_ScanLineRecs(s, 0, 4, &recsVersion, c.names, &recs));
            EXPECT_EQ(recsVersion, version);
            ASSERT_EQ(rows.size(), 5u);
            EXPECT_EQ(rows[1].line, 9806u);
            EXPECT_EQ(rows[1].column, 400u);
            EXPECT_EQ(rows[2].address, 129u);
            ASSERT_EQ(recs.size(), rows.size());
            for (size_t i = 0; i < rows.size(); i++) {
                SCOPED_TRACE(i);
                const ELF_SCAN_LINE_ROW& row = rows[i];
                EXPECT_EQ(recs[i].address, row.address);
                EXPECT_EQ(recs[i].line, row.line);
                EXPECT_EQ(recs[i].column, row.column);
                EXPECT_EQ(recs[i].srcName, c.expectedNames[i]);
                EXPECT_EQ(recs[i].flags, (row.endSequence ? ELF_LINE_REC_END_SEQUENCE : 0) |
                                             (row.isStmt ? ELF_LINE_REC_IS_STMT : 0) |
                                             (row.prologueEnd ? ELF_LINE_REC_PROLOGUE_END : 0) |
                                             (row.discriminator ? ELF_LINE_REC_DISCRIMINATOR : 0));
            }
            EXPECT_EQ(recs[1].flags, ELF_LINE_REC_IS_STMT | ELF_LINE_REC_PROLOGUE_END);
            EXPECT_EQ(recs[2].flags, ELF_LINE_REC_DISCRIMINATOR);
        }
    }
}

// Which rows name the file a sequence starts with, no DW_LNS_set_file before them in their sequence,
// also in programs the line reader leaves to libdwarf (an epilogue mark, an operation of another
// producer, an opcode past the standard ones with operands of its own); nothing where an operand
// runs past the program.
TEST(ElfDieScan, RowsOnTheFirstFileOfTheirSequence)
{
    const std::vector<U8> kCounts = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
    std::vector<U8> counts14 = kCounts;
    counts14.push_back(2);
    const struct
    {
        const char* what;
        std::vector<U8> counts;
        std::vector<U8> program;
        std::vector<bool> rows; // empty where the program is refused
    } cases[] = {
        {"two sequences, the file set in the first",
         kCounts,
         {DW_LNS_copy, 0x20, DW_LNS_advance_line, 0x7F, DW_LNS_set_file, 0, DW_LNS_copy, 0, 1,
          DW_LNE_end_sequence, DW_LNS_fixed_advance_pc, 0x80, 0x00, 0x21, 0, 1, DW_LNE_end_sequence},
         {true, true, false, false, true, true}},
        {"an explicit file 0 first",
         kCounts,
         {DW_LNS_set_file, 0, DW_LNS_copy, 0, 1, DW_LNE_end_sequence},
         {false, false}},
        {"an epilogue mark and an operation of another producer",
         kCounts,
         {DW_LNS_set_epilogue_begin, DW_LNS_copy, 0, 3, 0x80, 0xFF, 0xFF, DW_LNS_advance_pc, 0x81, 0x01,
          DW_LNS_set_file, 0x82, 0x01, 0x30, 0, 1, DW_LNE_end_sequence},
         {true, false, false}},
        {"opcode 13 with two operands",
         counts14,
         {13, 0x81, 0x01, 5, DW_LNS_copy, 0, 1, DW_LNE_end_sequence},
         {true, true}},
        {"an operand past the program", kCounts, {DW_LNS_copy, DW_LNS_set_file, 0x81}, {}},
        {"an operation longer than the program", kCounts, {DW_LNS_copy, 0, 5, DW_LNE_end_sequence}, {}},
        {"the first opcode of a count not libdwarf's", std::vector<U8>{1}, {DW_LNS_copy}, {}},
    };
    for (bool big : {false, true}) {
        for (U16 version : {4, 5}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(c.what) + ", version " + std::to_string(version) +
                             (big ? ", big-endian" : ""));
                const std::vector<U8> line =
                    LineSection(big, c.counts, c.program, version,
                                version >= 5 ? std::vector<U8>{1, DW_LNCT_path, DW_FORM_string, 0, 1,
                                                               DW_LNCT_path, DW_FORM_string, 0}
                                             : std::vector<U8>{0, 0});
                ELF_DIE_SCAN_SECTIONS s;
                s.bigEndian = big;
                s.line = line.data();
                s.lineSize = (U32)line.size();
                std::vector<bool> rows;
                EXPECT_EQ(ELF_ScanLineDefaultFileRows(s, 0, &rows), !c.rows.empty());
                EXPECT_EQ(rows, c.rows);
            }
        }
    }
}

// A program whose table names a file in a directory the table does not hold, or (version 5) a file
// without a path, is left to libdwarf, which cannot name the table's files.
TEST(ElfDieScan, LineTablesWithFilesOutsideTheirDirectoriesAreLeftToLibdwarf)
{
    const std::vector<U8> kCounts = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
    const std::vector<U8> kProgram = {DW_LNS_copy, 0, 1, DW_LNE_end_sequence};
    const U8 path = DW_LNCT_path, dir = DW_LNCT_directory_index;
    const struct
    {
        const char* what;
        U16 version;
        std::vector<U8> tables; // little-endian, then big-endian where the two differ
        std::vector<U8> bigTables;
        bool read;
    } cases[] = {
        {"file in the first directory", 4, {'d', 0, 0, 'f', 0, 1, 0, 0, 0}, {}, true},
        {"file in the unit's directory", 4, {'d', 0, 0, 'f', 0, 0, 0, 0, 0}, {}, true},
        {"file in a directory past the table", 4, {'d', 0, 0, 'f', 0, 2, 0, 0, 0}, {}, false},
        {"version 5 file in the last directory",
         5,
         {1, path, DW_FORM_string, 2, 'a', 0, 'b', 0, 2, path, DW_FORM_string, dir, DW_FORM_data2, 1, 'f', 0,
          1, 0},
         {1, path, DW_FORM_string, 2, 'a', 0, 'b', 0, 2, path, DW_FORM_string, dir, DW_FORM_data2, 1, 'f', 0,
          0, 1},
         true},
        {"version 5 file in a directory past the table",
         5,
         {1, path, DW_FORM_string, 2, 'a', 0, 'b', 0, 2, path, DW_FORM_string, dir, DW_FORM_udata, 1, 'f', 0,
          2},
         {},
         false},
        {"version 5 file without a path",
         5,
         {1, path, DW_FORM_string, 1, 'a', 0, 1, dir, DW_FORM_udata, 1, 0},
         {},
         false},
    };
    for (bool big : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (big ? ", big-endian" : ""));
            const std::vector<U8> tables = big && !c.bigTables.empty() ? c.bigTables : c.tables;
            U16 version = 0;
            std::vector<ELF_SCAN_LINE_ROW> rows;
            EXPECT_EQ(
                ScanLineSection(big, LineSection(big, kCounts, kProgram, c.version, tables), &version, &rows),
                c.read);
        }
    }
}
