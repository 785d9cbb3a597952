// The execution counters filled from device jobs on the simulated Cortex-M3: the simple trace of
// the demo counted PC by PC, and instruction statistics of the IT blocks program stored as read.
#include "RunHaltSupport.h"

#include "../../elf/ICacheTestUtil.h"
#include "device/InstTraceBuffer.h"
#include "gui/analysis/Profile.h"
#include "gui/framework/Colors.h"

#include <cstring>
#include <memory>

namespace {

// Counts every traced PC into the counters, as the code profile window does, and stores every
// statistics read.
class CProfileListener : public CRunListener
{
public:
    // Collects the PCs of successive reads in the order delivered. Clear() is not overridden here,
    // so a test can empty the call record between steps and keep the PCs.
    std::vector<U32> pcs;
    // Address of the first counter in the next statistics block. The callback ignores the ranges
    // it is handed, so this must be set before the read is scheduled.
    U32 statsStart = 0;

    void OnDeviceReadSimpleTraceDone(U32, U32 count, U32, U32, U32* traced) override
    {
        for (U32 i = 0; i < count; ++i) {
            pcs.push_back(traced[i]);
            PROF_IncCount(traced[i]);
        }
        // The total grows by the whole block, which keeps it equal to the size of pcs while only
        // trace reads feed the counters.
        Profile::SetTotalCount(Profile::GetTotalCount() + count);
        // Range queries are answered from cached sums once asked, so the caches are dropped after
        // the counters change.
        Profile::ClearCaches();
        Add("TraceDone(" + std::to_string(count) + ")");
    }
    void OnDeviceStartSimpleTraceDone() override { Add("StartTraceDone"); }
    void OnDeviceReadInstStatsDone(U32, U32*, U32 entries, U64 last1, U64 last2, U8* s1, U8* s2) override
    {
        // The statistics come as raw bytes, 8 per entry, and are copied into properly aligned U64
        // arrays before use.
        std::vector<U64> fetched(entries);
        std::vector<U64> notExecuted(entries);
        memcpy(fetched.data(), s1, entries * 8);
        memcpy(notExecuted.data(), s2, entries * 8);
        // Overwrites the counters of the block and takes last1 as the new total, so a second read
        // replaces the first instead of adding to it.
        Profile::SetCounts(statsStart, entries, last1, last2, fetched.data(), notExecuted.data());
        Add("StatsDone(" + std::to_string(entries) + ")");
    }
    void OnDeviceReadInstStatsFailed(U32, U32*) override { Add("StatsFailed"); }
};

class ProfileTarget : public RunHaltTest
{
protected:
    void SetUp() override
    {
        RunHaltTest::SetUp();
        Profile::ResetCounts();
        CInstTraceBuffer::GetInstance()->Clear();
        CDevice::SetSemiHostService(&m_semiHost); // answers 0: the demo runs on past its trap
    }
    void TearDown() override
    {
        // Tracing goes off first, then the buffer and counters that all tests share are emptied
        // for the next one.
        OnDevice([&] { return device->DisableSimpleInstTrace(); });
        CInstTraceBuffer::GetInstance()->Clear();
        Profile::ResetCounts();
        m_icache.reset();
        RunHaltTest::TearDown();
    }
    void RunToAndWait(CProfileListener& listener, U32 address)
    {
        // Without this a HaltDone recorded by an earlier run would end the wait below at once.
        listener.Clear();
        Run(device->ScheduleRunTo(address));
        ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    }
    void StartTrace(CProfileListener& listener)
    {
        DEVICE_JOB job{};
        job.type = JT_ENABLE_SIMPLE_TRACE;
        Run(device->ScheduleJob(&job));
        ASSERT_TRUE(WaitFor([&] { return listener.Has("StartTraceDone"); })) << Dump(listener);
    }
    void OpenProgram(const char* file)
    {
        ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/") + QLatin1String(file)), 0);
        m_icache = std::make_unique<CICacheScope>();
    }

    CFakeSemiHost m_semiHost;
    // Stays null in a test that does not call OpenProgram; the reset in TearDown is then a no-op.
    std::unique_ptr<CICacheScope> m_icache;
};

TEST_F(ProfileTarget, TracedPCsOfTheDemoSumOverLeaf)
{
    CProfileListener listener;
    StartAtMain(listener);
    StartTrace(listener);
    RunToAndWait(listener, Demo().Symbol("Middle") + 0);
    RunToAndWait(listener, kDemoLeaf + 6);
    listener.Clear();
    do {
        Run(device->ScheduleReadSimpleInstTrace());
    } while (listener.Has("TraceDone(100000)"));
    ASSERT_FALSE(listener.pcs.empty());
    // Counted straight from the PCs as an independent check on the range sum. The end is exclusive
    // in both: offsets 0, 2, 4 and 6 belong to the 8 bytes, offset 8 does not.
    U64 inLeaf = 0;
    for (U32 pc : listener.pcs)
        if (pc >= kDemoLeaf && pc < kDemoLeaf + 8) ++inLeaf;
    EXPECT_GT(inLeaf, 0u);
    EXPECT_EQ(Profile::GetRangeFetchCount(kDemoLeaf, kDemoLeaf + 8), inLeaf);
    EXPECT_EQ(Profile::GetTotalCount(), U64(listener.pcs.size()));
}

// One pass of the loop takes every IT instruction one way only: partial coverage on them, full
// coverage elsewhere. Over all passes each condition went both ways: the loop is fully covered.
TEST_F(ProfileTarget, StatisticsOfTheItBlocksGivePartialCoverageOnOneWayConditions)
{
    CProfileListener listener;
    CDemoFirmware program;
    ASSERT_TRUE(program.Load("itblocks_cm4.elf"));
    OpenProgram("itblocks_cm4.elf");
    ConnectAndDownload(program);
    const U32 loop = program.Symbol("ItLoop");
    const U32 done = program.Symbol("ItDone");
    ASSERT_LT(loop, done);
    const U32 good = Gui::GetColor(Gui::COLOR_EXEC_PROFILE_GOOD_INSTR).rgba();
    const U32 bad = Gui::GetColor(Gui::COLOR_EXEC_PROFILE_BAD_INSTR).rgba();
    // A start and end pair; the 1 passed with it below is the number of pairs, not of array
    // elements.
    const U32 ranges[] = {loop, done};
    auto readStats = [&] {
        listener.Clear();
        listener.statsStart = loop;
        Run(device->ScheduleReadSimpleTraceInstStats(1, ranges));
        // Exactly one callback with one entry per halfword is expected: a loop of 32 bytes would
        // give StatsDone(16).
        ASSERT_EQ(listener.calls,
                  std::vector<std::string>{"StatsDone(" + std::to_string((done - loop) / 2) + ")"});
    };
    // Halting at the loop before the trace starts keeps the startup code out of the statistics.
    RunToAndWait(listener, loop);
    StartTrace(listener);
    RunToAndWait(listener, done - 4); // the loop's closing branch (bne.w)
    readStats();
    int conditional = 0;
    int plain = 0;
    for (U32 a = loop; a < done - 4; a += 2) { // the closing branch has not run yet
        // Skips halfwords where no instruction starts, such as the second half of a 32-bit one.
        if (!ICACHE_IsCodeAddr(a)) continue;
        const int state = Profile::GetInstState(a);
        if (ICACHE_IsConditional(a)) {
            ++conditional;
            // After a single pass an instruction was either fetched and skipped (1) or fetched and
            // executed (2); state 3, a mix of both, needs at least two fetches.
            EXPECT_TRUE(state == 1 || state == 2) << std::hex << a << " " << state;
            EXPECT_EQ(Profile::GetInstCoverageColor(a), bad) << std::hex << a;
        } else {
            ++plain;
            EXPECT_EQ(state, 2) << std::hex << a;
            EXPECT_EQ(Profile::GetInstCoverageColor(a), good) << std::hex << a;
        }
    }
    EXPECT_GT(conditional, 4);
    EXPECT_GT(plain, 4);
    // Range states are numbered differently from instruction states: here 2 means partial and 1
    // full.
    EXPECT_EQ(Profile::GetRangeCoverageState(loop, done), 2);
    EXPECT_EQ(Profile::GetRangeCoverageColor(loop, done), bad);

    // The trace is not restarted, so the remaining passes add the outcomes the first one lacked.
    RunToAndWait(listener, done);
    readStats();
    // The bound is now done itself, since the closing branch has run too.
    for (U32 a = loop; a < done; a += 2) {
        if (!ICACHE_IsCodeAddr(a)) continue;
        EXPECT_TRUE(Profile::IsInstCovered(a)) << std::hex << a;
        EXPECT_EQ(Profile::GetInstCoverageColor(a), good) << std::hex << a;
    }
    EXPECT_EQ(Profile::GetRangeCoverageState(loop, done), 1);
    EXPECT_EQ(Profile::GetRangeCoveredInstCount(loop, done), U64(ICACHE_CountInstructions(loop, done)));
}

} // namespace
