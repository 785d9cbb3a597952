// Source-line queries on the fixture programs; addresses and lines from arm-none-eabi-objdump's
// disassembly and decoded line tables. Cases that the fixtures do not hold use mappings added
// far away from the program's code (0x9000 on).

#include "ElfWrapFixture.h"

#include "elf/ArmInst.h"

namespace {

class ElfWrapLineQueries : public ElfWrapFixture
{
protected:
    void SetUp() override
    {
        ElfWrapFixture::SetUp();
        ASSERT_TRUE(OpenFixture("cm4_o0_dw4"));
        m_main = FileId("main.c");
        ASSERT_NE(m_main, 0xFFFFFFFFu);
    }
    CSrcLoc Line(U32 line) const { return CSrcLoc(m_main, line, 0); }

    U32 m_main = 0;
};

TEST_F(ElfWrapLineQueries, LocationsOfAnAddressAreSortedByLineColumnAndFile)
{
    AddMapping(0x9000, CSrcLoc(7, 12, 3));
    AddMapping(0x9000, CSrcLoc(7, 10, 9));
    AddMapping(0x9100, CSrcLoc(9, 20, 1));
    AddMapping(0x9100, CSrcLoc(4, 20, 1));
    EXPECT_EQ(ElfWrap::GetSrcLocsAtAddr(0x9000), (QSrcLocs{CSrcLoc(7, 10, 9), CSrcLoc(7, 12, 3)}));
    EXPECT_EQ(ElfWrap::GetFirstSrcLocAtAddr(0x9000), CSrcLoc(7, 10, 9));
    EXPECT_EQ(ElfWrap::GetLastSrcLocAtAddr(0x9000), CSrcLoc(7, 12, 3));
    EXPECT_EQ(ElfWrap::LookupSrcLocAtAddr(0x9000), CSrcLoc(7, 12, 3)); // exactly there
    EXPECT_EQ(ElfWrap::LookupSrcLocAtAddr(0x9002), CSrcLoc());
    EXPECT_EQ(ElfWrap::GetFirstSrcLocAtAddr(0x9100), CSrcLoc(4, 20, 1));
    // No fallback outside a function.
    EXPECT_TRUE(ElfWrap::GetSrcLocsAtAddr(0x9002).isEmpty());
    EXPECT_FALSE(ElfWrap::HasSrcLocAtAddr(0x9002));

    AddMapping(0, CSrcLoc(7, 1, 0));
    AddMapping(0xFFFFFFFF, CSrcLoc(7, 2, 0));
    EXPECT_TRUE(ElfWrap::GetSrcLocsAtAddr(0).isEmpty());
    EXPECT_TRUE(ElfWrap::GetSrcLocsAtAddr(0xFFFFFFFF).isEmpty());
    EXPECT_TRUE(ElfWrap::HasSrcLocAtAddr(0)); // the table test comes first
}

TEST_F(ElfWrapLineQueries, AddressesOfALineAndWhereItsRunsStart)
{
    EXPECT_EQ(ElfWrap::GetSrcLineAddrs(Line(11)), (QList<U32>{0x70, 0x7A, 0x80}));
    EXPECT_EQ(ElfWrap::GetSrcLineAddr(Line(51)), 0x200);
    EXPECT_EQ(ElfWrap::GetSrcLineAddr(Line(12)), -1);
    EXPECT_TRUE(ElfWrap::GetSrcLineAddrs(CSrcLoc(12345, 11, 0)).isEmpty());

    // Inside a function an address without an entry takes the line before it.
    EXPECT_EQ(ElfWrap::GetFirstSrcLocAtAddr(0x72).line, 11u);
    EXPECT_TRUE(ElfWrap::HasSrcLocAtAddr(0x72));
    EXPECT_TRUE(ElfWrap::HasSourceFileAtAddr(0x72));

    const std::pair<U32, bool> starts[] = {
        {0x70, true},  {0x7A, false},  {0x72, false},
        {0xCA, true},  {0xD0, false},  {0xE6, true},  // the line's only address
        {0x200, true}, {0x204, false}, {0x2A6, true}, // line 51 again after line 61: the loop's increment
    };
    for (const auto& [addr, start] : starts)
        EXPECT_EQ(ElfWrap::IsLineStartAddr(addr), start) << std::hex << addr;
}

TEST_F(ElfWrapLineQueries, LinesWithCodeAndAddressesWithTheirOwnEntry)
{
    const struct
    {
        CSrcLoc loc;
        bool code;
    } lines[] = {
        {Line(11), true},
        {CSrcLoc(m_main, 11, 7), true}, // the column plays no part
        {Line(12), false},
        {Line(51), true},
        {CSrcLoc(12345, 11, 0), false},
        {CSrcLoc(), false},
        {CSrcLoc(0xFFFFFFFF, 11, 0), false},
    };
    for (const auto& c : lines) {
        EXPECT_EQ(ElfWrap::HasLineCode(c.loc), c.code) << c.loc.file << ":" << c.loc.line;
        if (!c.loc.IsNull()) {
            EXPECT_EQ(ElfWrap::HasLineCode(c.loc.file, c.loc.line), c.code);
        }
    }

    // Only addresses the line table names count as mapped; an address inside a line's run does not.
    const std::pair<U32, bool> addrs[] = {
        {0x70, true}, {0x7A, true}, {0x72, false}, {0x200, true}, {0x9000, false}};
    for (const auto& [addr, mapped] : addrs)
        EXPECT_EQ(ElfWrap::IsAddrMapped(addr), mapped) << std::hex << addr;
    EXPECT_TRUE(ElfWrap::HasSrcLocAtAddr(0x72));
}

TEST_F(ElfWrapLineQueries, RunsFollowInstructionSizesAndDropTrailingData)
{
    // Line 60: a 4-byte BL, then 2-byte instructions up to line 61 at 0x2A2.
    EXPECT_EQ(ElfWrap::GetSrcLineFirstBlock(Line(60)),
              (QList<U32>{0x294, 0x298, 0x29A, 0x29C, 0x29E, 0x2A0}));
    // Line 51 has two runs; 0x204 lies within 4 bytes of 0x200 and 0x2AC inside the second run.
    EXPECT_EQ(ElfWrap::GetSrcLineInstrAddrs(Line(51)),
              (QList<U32>{0x200, 0x202, 0x204, 0x2A6, 0x2A8, 0x2AA, 0x2AC, 0x2AE, 0x2B0}));
    // Line 64 runs on into main's literal pool ($d at 0x2C8) up to the next function, read as
    // Thumb halfwords (0xFC18 at 0x2D8 starts a 4-byte one); the instructions of the line stop
    // before the pool.
    const QList<U32> run64 = Steps(0x2C4, 0x2DA, 2) + Steps(0x2DC, 0x2E8, 2);
    EXPECT_EQ(ElfWrap::GetSrcLineRun(Line(64), 0x2C4), run64);
    EXPECT_EQ(ElfWrap::GetSrcLineInstrAddrs(Line(64)), (QList<U32>{0x2C4, 0x2C6}));
    // CountCalls' last line and its pool.
    EXPECT_EQ(ElfWrap::GetSrcLineInstrAddrs(Line(45)), Steps(0x1E0, 0x1E8, 2));

    // A Thumb mapping symbol after the data makes it code again: nothing is dropped.
    ElfWrap::CElfWrapState& s = ElfWrap::State();
    s.codeTypeByAddr.insert(0x2D0, ELF_CODE_THUMB);
    s.codeTypeAddrList.append(0x2D0);
    std::sort(s.codeTypeAddrList.begin(), s.codeTypeAddrList.end());
    EXPECT_EQ(ElfWrap::GetSrcLineInstrAddrs(Line(64)), run64);

    EXPECT_TRUE(ElfWrap::GetSrcLineRun(Line(64), -1).isEmpty());
    EXPECT_TRUE(ElfWrap::GetSrcLineFirstBlock(Line(12)).isEmpty());
    EXPECT_TRUE(ElfWrap::GetSrcLineInstrAddrs(Line(12)).isEmpty());
}

TEST_F(ElfWrapLineQueries, RunsEndBefore256Bytes)
{
    // Leave only the first line mapping of __adddf3 (0x7CC), so that the whole function is one line.
    ElfWrap::CElfWrapState& s = ElfWrap::State();
    const ELF_SYM_HANDLE add = ElfSym("__adddf3");
    const CAddrRange r = ElfWrap::GetSymAddrRange(add);
    ASSERT_GT(r.size, 300u);
    const CSrcLoc first = ElfWrap::LookupSrcLocAtAddr(r.start);
    for (U32 a = r.start + 2; a < r.GetEnd(); a += 2) {
        s.srcLocsByAddr.remove(a);
        s.lineAddrList.removeAll(a);
    }
    const QList<U32> run = ElfWrap::GetSrcLineRun(first, r.start);
    ASSERT_FALSE(run.isEmpty());
    EXPECT_LT(run.last(), r.start + 256);
    EXPECT_GE(run.last() + ICACHE_DecodeSize(run.last()), r.start + 256);
    // Each step is the size of the instruction it leaves (objdump: push, then two mov.w).
    EXPECT_EQ(run.mid(0, 3), (QList<U32>{0x7CC, 0x7CE, 0x7D2}));
    for (qsizetype i = 1; i < run.size(); i++)
        EXPECT_EQ(run[i] - run[i - 1], ICACHE_DecodeSize(run[i - 1])) << std::hex << run[i];
}

TEST_F(ElfWrapLineQueries, ArmCodeRunsInFourByteSteps)
{
    ASSERT_TRUE(OpenFixture("arm7_le"));
    const U32 util = FileId("util.c");
    // 0x2A8 carries lines 21 and 22 (two columns of 22).
    const QSrcLocs at2a8 = ElfWrap::GetSrcLocsAtAddr(0x2A8);
    ASSERT_GE(at2a8.size(), 2);
    EXPECT_EQ(at2a8.first().line, 21u);
    EXPECT_EQ(at2a8.last().line, 22u);
    EXPECT_EQ(ElfWrap::GetSrcLineFirstBlock(CSrcLoc(util, 22)), (QList<U32>{0x2A8, 0x2AC, 0x2B0, 0x2B4}));
    // Line 24's BX LR is followed by a literal, which is read as Thumb halfwords and dropped.
    EXPECT_EQ(ElfWrap::GetSrcLineFirstBlock(CSrcLoc(util, 24)), (QList<U32>{0x2B8, 0x2BC, 0x2BE}));
    EXPECT_EQ(ElfWrap::GetSrcLineInstrAddrs(CSrcLoc(util, 24)), QList<U32>{0x2B8});
}

TEST_F(ElfWrapLineQueries, NextAndPreviousCodeLines)
{
    EXPECT_EQ(ElfWrap::GetNextCodeLine(Line(11)), Line(13));
    EXPECT_EQ(ElfWrap::GetNextCodeLine(Line(12)), Line(13));
    EXPECT_EQ(ElfWrap::GetNextCodeLine(Line(64)), CSrcLoc());
    EXPECT_EQ(ElfWrap::GetPrevCodeLine(Line(13)), Line(11));
    EXPECT_EQ(ElfWrap::GetPrevCodeLine(Line(11)), CSrcLoc());
    EXPECT_EQ(ElfWrap::GetPrevCodeLine(Line(5000)), Line(64));
    EXPECT_EQ(ElfWrap::GetPrevCodeLine(Line(0xFFFFFFFF)), Line(64));

    AddMapping(0x9000, CSrcLoc(77, 1010, 0));
    EXPECT_EQ(ElfWrap::GetNextCodeLine(CSrcLoc(77, 10, 0)), CSrcLoc(77, 1010, 0));
    EXPECT_EQ(ElfWrap::GetNextCodeLine(CSrcLoc(77, 9, 0)), CSrcLoc());
    EXPECT_EQ(ElfWrap::GetPrevCodeLine(CSrcLoc(77, 1011, 0)), CSrcLoc(77, 1010, 0));

    // Expandable: a valid line with code whose next code line is absent or has other addresses.
    EXPECT_TRUE(ElfWrap::IsExpandableLine(Line(11)));
    EXPECT_TRUE(ElfWrap::IsExpandableLine(Line(64)));
    EXPECT_FALSE(ElfWrap::IsExpandableLine(Line(12)));
    EXPECT_FALSE(ElfWrap::IsExpandableLine(CSrcLoc(0, 0, 0)));
    EXPECT_FALSE(ElfWrap::IsExpandableLine(CSrcLoc(0xFFFFFFFF, 11, 0)));
    EXPECT_TRUE(ElfWrap::IsExpandableLine(CSrcLoc(77, 1010, 0)));
    AddMapping(0x7A, Line(13));
    EXPECT_FALSE(ElfWrap::IsExpandableLine(Line(11)));
}

TEST_F(ElfWrapLineQueries, LineEndAndRangesThatReachALine)
{
    EXPECT_EQ(ElfWrap::GetLineEndAddr(0x70), 0x8A);
    EXPECT_EQ(ElfWrap::GetLineEndAddr(0x7A), 0x8A);
    EXPECT_EQ(ElfWrap::GetLineEndAddr(0x200), 0x206);

    ElfWrap::CElfWrapState& s = ElfWrap::State();
    const U32 end = s.programEnd;
    s.programEnd = 0x88;
    EXPECT_EQ(ElfWrap::GetLineEndAddr(0x70), -1);
    s.programEnd = end;

    s.programEnd = 0x20000;
    AddMapping(0x9000, CSrcLoc(77, 1, 0));
    AddMapping(0x9000 + 998, CSrcLoc(77, 2, 0));
    EXPECT_EQ(ElfWrap::GetLineEndAddr(0x9000), 0x9000 + 998);
    AddMapping(0xA000, CSrcLoc(77, 3, 0));
    AddMapping(0xA000 + 1000, CSrcLoc(77, 4, 0));
    EXPECT_EQ(ElfWrap::GetLineEndAddr(0xA000), -1);
    EXPECT_EQ(ElfWrap::GetLineEndAddr(0xFFFFFF00), -1);

    EXPECT_TRUE(ElfWrap::RangeHasLineAddr(CAddrRange(0x72, 2)));
    AddMapping(0xB000, CSrcLoc(77, 5, 0));
    AddMapping(0xB006, CSrcLoc(77, 6, 0));
    AddMapping(0xC000, CSrcLoc(77, 7, 0));
    AddMapping(0xC008, CSrcLoc(77, 8, 0));
    EXPECT_TRUE(ElfWrap::RangeHasLineAddr(CAddrRange(0xB002, 6)));
    EXPECT_FALSE(ElfWrap::RangeHasLineAddr(CAddrRange(0xC002, 6)));
    EXPECT_FALSE(ElfWrap::RangeHasLineAddr(CAddrRange(0xFFFFFFF0, 0x100)));
}

TEST(ElfWrapLineQueriesClosed, NoFileAnswersNone)
{
    ElfWrap::Close();
    const CSrcLoc loc(1, 10, 0);
    EXPECT_TRUE(ElfWrap::GetSrcLocsAtAddr(0x100).isEmpty());
    EXPECT_FALSE(ElfWrap::HasSrcLocAtAddr(0x100));
    EXPECT_FALSE(ElfWrap::HasSourceFileAtAddr(0x100));
    EXPECT_FALSE(ElfWrap::IsLineStartAddr(0x100));
    EXPECT_FALSE(ElfWrap::IsAddrMapped(0x100));
    EXPECT_FALSE(ElfWrap::HasLineCode(loc));
    EXPECT_EQ(ElfWrap::GetSrcLineRun(loc, 0x100), QList<U32>{0x100});
    EXPECT_TRUE(ElfWrap::GetSrcLineInstrAddrs(loc).isEmpty());
    EXPECT_EQ(ElfWrap::GetNextCodeLine(loc), CSrcLoc());
    EXPECT_EQ(ElfWrap::GetPrevCodeLine(loc), CSrcLoc());
    EXPECT_FALSE(ElfWrap::IsExpandableLine(loc));
    EXPECT_EQ(ElfWrap::GetLineEndAddr(0x100), -1);
    EXPECT_FALSE(ElfWrap::RangeHasLineAddr(CAddrRange(0x100, 4)));
}

// The row covering an address runs from its row's address to the next row's, as gdb keeps the
// table: opt_c.elf's 0x64 only repeats line 18 of 0x60's last row (with a discriminator), so it
// belongs to 0x60's row, which ends at 0x68; between rows an address is in the row before.
TEST_F(ElfWrapLineQueries, RowSpanSkipsRowsThatRepeatTheLineBefore)
{
    ASSERT_TRUE(OpenFixture("opt_c"));
    const struct
    {
        U32 addr;
        CAddrRange row;
    } cases[] = {
        {0x60, CAddrRange(0x60, 8)}, {0x62, CAddrRange(0x60, 8)}, {0x64, CAddrRange(0x60, 8)},
        {0x66, CAddrRange(0x60, 8)}, {0x68, CAddrRange(0x68, 4)}, {0x6e, CAddrRange(0x6e, 2)},
    };
    for (const auto& c : cases) {
        const CAddrRange row = ElfWrap::GetLineRowSpan(c.addr);
        EXPECT_EQ(row, c.row) << std::hex << c.addr << ": " << row.start << " size " << row.size;
    }
    EXPECT_EQ(ElfWrap::GetLineRowSpan(0x00F00000), CAddrRange());
}

// The line rows of a range read in one query are the addresses the single queries find, with the
// line GetLastSrcLocAtAddr gives each: over every function of programs at -O0 to -O2, C and C++
// with inlining, ARM code, from an even and from an odd start.
TEST_F(ElfWrapLineQueries, LineRowsOfARangeMatchTheSingleQueries)
{
    for (const char* program :
         {"cm4_o0_dw4", "cm4_o2_dw5", "lines_cpp_o2_dw4", "inline_cpp", "arm7_le", "opt_c"}) {
        SCOPED_TRACE(program);
        ASSERT_TRUE(OpenFixture(program));
        int rowsSeen = 0;
        for (ELF_SYM_HANDLE h : ElfWrap::GetFunctionList()) {
            const CAddrRange range = ElfWrap::GetSymAddrRange(h);
            if (range.size == 0 || range.size > 100000) continue;
            for (const U32 low : {range.start, range.start + 1}) {
                std::vector<std::pair<U32, CSrcLoc>> expected;
                for (U64 a = low; a < range.GetEnd(); a += 2) {
                    const bool row = a == low ? ElfWrap::IsAddrMapped(low)
                                              : ElfWrap::GetPrevLineAddr(U32(a + 1)) == I64(a);
                    if (row) expected.emplace_back(U32(a), ElfWrap::GetLastSrcLocAtAddr(U32(a)));
                }
                std::vector<std::pair<U32, CSrcLoc>> rows;
                ElfWrap::GetLineRowsInRange(low, range.GetEnd(), rows);
                ASSERT_EQ(rows, expected) << std::hex << low;
                rowsSeen += int(rows.size());
            }
        }
        EXPECT_GT(rowsSeen, 20);
    }
}

} // namespace
