#include "gui/analysis/Profile.h"

#include "../../elf/ICacheTestUtil.h"
#include "elf/ArmInst.h"
#include "elf/ElfWrap.h"
#include "elf/ICacheTable.h"
#include "files/FileFinder.h"
#include "gui/framework/Colors.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QPair>

#include <memory>

namespace {

constexpr U32 kBase = 0x20000100;

void SetCounters(U32 address, U64 fetched, U64 notExecuted)
{
    PROF_SetCount(PROF_TABLE_FETCH, address, fetched);
    PROF_SetCount(PROF_TABLE_NOT_EXEC, address, notExecuted);
    Profile::ClearCaches();
}

class ProfileTest : public testing::Test
{
protected:
    void SetUp() override { Profile::ResetCounts(); }
    void TearDown() override { Profile::ResetCounts(); }
};

TEST_F(ProfileTest, CountersAnswerNothingBeforeAProfileIsRead)
{
    EXPECT_EQ(Profile::GetTotalCount(), 0u);
    EXPECT_EQ(Profile::GetInstExecCount(0x80), 0u);
    EXPECT_EQ(Profile::GetRangeFetchCount(0x80, 0x100), 0u);
    EXPECT_EQ(Profile::GetRangeNotExecCount(0x80, 0x80), 0u);
    EXPECT_EQ(Profile::GetRangeCoverageColor(0x80, 0x100), 0xff000000u);
}

TEST_F(ProfileTest, RangeSumsFollowTheHalfwordRulesAndTheLengthGuard)
{
    SetCounters(kBase, 7, 1);
    SetCounters(kBase + 2, 11, 0);
    SetCounters(kBase + 64, 13, 0);
    SetCounters(kBase + 1000000, 17, 0); // just past a 1,000,000-byte range from kBase
    struct Row
    {
        U32 lo, hi;
        U64 fetched, notExecuted;
    } rows[] = {
        {kBase, kBase, 7, 1},            // lo == hi: the one halfword at lo
        {kBase, kBase + 2, 7, 1},        // the same value
        {kBase + 1, kBase + 1, 7, 1},    // an odd address shares the counter below it
        {kBase, kBase + 66, 31, 1},      // a function of 66 bytes
        {kBase + 2, kBase + 2, 11, 0},   // one instruction inside it
        {kBase, kBase + 1000000, 31, 1}, // 1,000,000 bytes: summed
        {kBase, kBase + 1000002, 0, 0},  // 1,000,002 bytes: 0
        {kBase + 4, kBase + 2, 0, 0},    // reversed
        {0xFFFFFFFF, 0xFFFFFFFF, 0, 0},  // no address
        {0x30000000, 0x30000100, 0, 0},  // a page never written
    };
    for (const Row& row : rows) {
        // Asked twice: the second answer comes from the caches.
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_EQ(Profile::GetRangeFetchCount(row.lo, row.hi), row.fetched)
                << std::hex << row.lo << " " << row.hi;
            EXPECT_EQ(Profile::GetRangeNotExecCount(row.lo, row.hi), row.notExecuted) << std::hex << row.lo;
        }
    }
    // The cache keeps the function and the instruction inside it apart in either order.
    Profile::ClearCaches();
    EXPECT_EQ(Profile::GetRangeFetchCount(kBase + 2, kBase + 2), 11u);
    EXPECT_EQ(Profile::GetRangeFetchCount(kBase, kBase + 66), 31u);
    EXPECT_EQ(Profile::GetRangesFetchCount({{kBase, 66}, {kBase + 64, 2}}), 44u);
    EXPECT_EQ(Profile::GetRangesFetchCount({{kBase + 64, 2}, {kBase, 66}}), 44u);
    EXPECT_EQ(Profile::GetRangesFetchCount({{kBase + 64, 2}}), 13u);
    EXPECT_EQ(Profile::GetRangesFetchCount({}), 0u);
    EXPECT_EQ(Profile::GetRangeReachedInstCount({kBase, 66}), 3u);
    EXPECT_EQ(Profile::GetRangeReachedInstCount({kBase, 0}), 0u);
    EXPECT_EQ(Profile::GetRangeReachedInstCount({kBase, 1000002}), 0u);
}

TEST_F(ProfileTest, InstructionStatesAndExecutedCounts)
{
    struct Row
    {
        U64 fetched, notExecuted;
        int state;
        U64 executed;
    } rows[] = {{0, 0, 0, 0}, {5, 5, 1, 0}, {5, 7, 1, 0}, {5, 0, 2, 5}, {5, 2, 3, 3}};
    for (const Row& row : rows) {
        SetCounters(kBase, row.fetched, row.notExecuted);
        EXPECT_EQ(Profile::GetInstState(kBase), row.state) << row.fetched << "/" << row.notExecuted;
        EXPECT_EQ(Profile::GetInstExecCount(kBase), row.executed);
    }
    EXPECT_EQ(Profile::GetInstExecCount(0xFFFFFFFF), 0u);
    EXPECT_EQ(Profile::GetFetchCount(0xFFFFFFFF), 0u);
}

TEST_F(ProfileTest, StatisticsBlocksOverwriteCountersAndTotal)
{
    const U64 fetched[] = {4, 0, 9};
    const U64 notExecuted[] = {1, 0, 9};
    PROF_IncCount(kBase + 2);
    Profile::SetCounts(kBase, 3, 1234, 10, fetched, notExecuted);
    EXPECT_EQ(Profile::GetTotalCount(), 1234u);
    EXPECT_EQ(Profile::GetFetchCount(kBase + 2), 0u);
    EXPECT_EQ(Profile::GetRangeFetchCount(kBase, kBase + 6), 13u);
    EXPECT_EQ(Profile::GetRangeNotExecCount(kBase, kBase + 6), 10u);
    // Refused blocks change nothing.
    Profile::SetCounts(kBase, 0, 1, 1, fetched, notExecuted);
    Profile::SetCounts(0xFFFFFFFF, 3, 1, 1, fetched, notExecuted);
    Profile::SetCounts(kBase, Profile::kMaxStatsCount + 1, 1, 1, fetched, notExecuted);
    EXPECT_EQ(Profile::GetTotalCount(), 1234u);
    EXPECT_EQ(Profile::GetRangeFetchCount(kBase, kBase + 6), 13u);
    // Reset: every query 0, every colour none.
    Profile::ResetCounts();
    EXPECT_EQ(Profile::GetTotalCount(), 0u);
    EXPECT_EQ(Profile::GetRangeFetchCount(kBase, kBase + 6), 0u);
    EXPECT_EQ(Profile::GetRangeNotExecCount(kBase, kBase + 6), 0u);
    EXPECT_EQ(Profile::GetFetchCount(kBase), 0u);
    EXPECT_EQ(Profile::GetRangeCoveredInstCount(kBase, kBase + 6), 0u);
    EXPECT_EQ(Profile::GetInstCoverageColor(kBase), Profile::kNoColor);
    EXPECT_EQ(Profile::GetRangeCoverageColor(kBase, kBase + 6), Profile::kNoColor);
}

// A line is covered when each of its instruction starts in the range was fetched; the line of an
// instruction is that of the nearest line row at or before it in the range. Checked against that
// plain reading, one lookup per halfword, over every function of an -O0 and an -O2 program, with
// every instruction fetched, none, and two of each three.
TEST_F(ProfileTest, CoveredLinesAreThoseWithEveryInstructionFetched)
{
    for (const char* file : {"demo_cm3.elf", "cm4_o2_dw4.elf"}) {
        TvFile::ClearFileFinder();
        ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/") + QLatin1String(file)), 0) << file;
        auto icache = std::make_unique<CICacheScope>();
        int checked = 0;
        for (int pattern : {0, 1, 3}) {
            Profile::ResetCounts();
            U32 n = 0;
            for (ELF_SYM_HANDLE h : ElfWrap::GetFunctionList()) {
                const CAddrRange r = ElfWrap::GetSymAddrRange(h);
                if (r.size == 0 || r.size > Profile::kMaxRangeBytes) continue;
                for (U32 a = r.start & ~1u; a < r.GetEnd(); a += 2)
                    if (ICACHE_IsCodeAddr(a) && (++n, pattern == 0 || n % pattern != 0))
                        PROF_SetCount(PROF_TABLE_FETCH, a, 1);
            }
            Profile::ClearCaches();
            for (ELF_SYM_HANDLE h : ElfWrap::GetFunctionList()) {
                const CAddrRange r = ElfWrap::GetSymAddrRange(h);
                if (r.size == 0 || r.size > Profile::kMaxRangeBytes) continue;
                QHash<U32, QPair<int, int>> lines; // starts, fetched
                bool haveLine = false;
                U32 line = 0;
                for (U32 a = r.start & ~1u; a < r.GetEnd(); a += 2) {
                    if (!ICACHE_IsCodeAddr(a)) continue;
                    const CSrcLoc loc = ElfWrap::LookupSrcLocAtAddr(a);
                    if (!loc.IsNull()) {
                        line = loc.line;
                        haveLine = true;
                    }
                    if (!haveLine) continue;
                    ++lines[line].first;
                    if (Profile::GetFetchCount(a) != 0) ++lines[line].second;
                }
                U64 expected = 0;
                for (const QPair<int, int>& counts : std::as_const(lines))
                    expected += counts.second != 0 && counts.second == counts.first;
                // The figures of one walk, then the single queries, each on empty caches.
                const U32 lo = r.start & ~1u;
                Profile::ClearCaches();
                const Profile::CRangeFigures figures = Profile::GetRangeFigures(lo, r.GetEnd());
                EXPECT_EQ(figures.coveredLines, expected);
                Profile::ClearCaches();
                EXPECT_EQ(figures.fetches, Profile::GetRangeFetchCount(lo, r.GetEnd()));
                EXPECT_EQ(figures.coveredInsts, Profile::GetRangeCoveredInstCount(lo, r.GetEnd()));
                Profile::ClearCaches();
                EXPECT_EQ(Profile::GetRangeCoveredLineCount(r.start & ~1u, r.GetEnd()), expected)
                    << file << " " << ElfWrap::GetSymQualifiedName(h, false).toStdString() << " pattern "
                    << pattern;
                checked += expected != 0;
            }
        }
        EXPECT_GT(checked, 10) << file;
        icache.reset();
        ElfWrap::Close();
    }
}

// The IT blocks program: conditional instructions are known to the instruction cache.
class ProfileCodeTest : public ProfileTest
{
protected:
    void SetUp() override
    {
        ProfileTest::SetUp();
        TvFile::ClearFileFinder();
        ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/itblocks_cm4.elf")), 0);
        m_icache = std::make_unique<CICacheScope>();
        const QSymHandles syms = ElfWrap::FindElfSymsByName(QStringLiteral("Reset_Handler"));
        ASSERT_FALSE(syms.isEmpty());
        range = ElfWrap::GetSymAddrRange(syms.first());
        ASSERT_NE(range.size, 0u);
        for (U32 a = range.start & ~1u; a < range.GetEnd(); a += 2) {
            if (!ICACHE_IsCodeAddr(a)) continue;
            (ICACHE_IsConditional(a) ? conditional : plain).push_back(a);
        }
        ASSERT_FALSE(conditional.empty());
        ASSERT_GE(plain.size(), 2u);
    }
    void TearDown() override
    {
        m_icache.reset();
        ElfWrap::Close();
        ProfileTest::TearDown();
    }
    // Every instruction of the function fetched once and executed.
    void FetchAll()
    {
        for (U32 a : plain)
            SetCounters(a, 1, 0);
        for (U32 a : conditional)
            SetCounters(a, 2, 1);
    }

    std::unique_ptr<CICacheScope> m_icache; // a Thumb-2 core
    CAddrRange range;
    std::vector<U32> conditional;
    std::vector<U32> plain;
};

TEST_F(ProfileCodeTest, ConditionalInstructionsTakenOneWayMakeTheRangePartial)
{
    const U32 lo = range.start & ~1u;
    const U32 hi = range.GetEnd();
    const U32 good = Gui::GetColor(Gui::COLOR_EXEC_PROFILE_GOOD_INSTR).rgba();
    const U32 bad = Gui::GetColor(Gui::COLOR_EXEC_PROFILE_BAD_INSTR).rgba();
    EXPECT_EQ(Profile::GetRangeCoverageState(lo, hi), 0);
    FetchAll();
    EXPECT_EQ(Profile::GetRangeCoverageState(lo, hi), 1);
    EXPECT_EQ(Profile::GetRangeCoverageColor(lo, hi), good);
    EXPECT_EQ(Profile::GetRangeCoveredInstCount(lo, hi), U64(plain.size() + conditional.size()));
    // A plain instruction in state 2 keeps the range full.
    SetCounters(plain[1], 3, 0);
    EXPECT_EQ(Profile::GetRangeCoverageState(lo, hi), 1);
    EXPECT_EQ(Profile::GetInstCoverageColor(plain[1]), good);
    // A conditional one in state 2 makes it partial and is not covered itself.
    SetCounters(conditional[0], 3, 0);
    EXPECT_EQ(Profile::GetRangeFigures(lo, hi).coveredInsts, U64(plain.size() + conditional.size() - 1));
    EXPECT_EQ(Profile::GetRangeCoverageState(lo, hi), 2);
    EXPECT_EQ(Profile::GetRangeCoverageColor(lo, hi), bad);
    EXPECT_EQ(Profile::GetInstCoverageColor(conditional[0]), bad);
    EXPECT_EQ(Profile::GetRangeCoveredInstCount(lo, hi), U64(plain.size() + conditional.size() - 1));
    // So does an instruction never reached.
    FetchAll();
    SetCounters(plain[1], 0, 0);
    EXPECT_EQ(Profile::GetRangeCoverageState(lo, hi), 2);

    // Fetched and not executed counts of a plain and a conditional instruction: covered only when
    // executed, a conditional one when also not executed once.
    const struct
    {
        U64 fetched;
        U64 notExecuted;
        bool plain;
        bool conditional;
    } states[] = {{0, 0, false, false},
                  {1, 1, false, false},
                  {1, 2, false, false},
                  {2, 0, true, false},
                  {2, 1, true, true}};
    for (const auto& state : states) {
        for (const bool isConditional : {false, true}) {
            const U32 a = isConditional ? conditional[0] : plain[0];
            SetCounters(a, state.fetched, state.notExecuted);
            const U64 covered = isConditional ? state.conditional : state.plain;
            EXPECT_EQ(Profile::IsInstCovered(a), covered != 0) << state.fetched << " " << state.notExecuted;
            EXPECT_EQ(Profile::GetRangeFigures(a, a + 2).coveredInsts, covered) << state.fetched;
            EXPECT_EQ(Profile::GetRangeCoveredInstCount(a, a + 2), covered) << state.fetched;
        }
    }
}

} // namespace
