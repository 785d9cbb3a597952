// The timeline's span model over a real trace of the demo on the simulated Cortex-M3, halted in
// Leaf after a known number of loop passes: the frames it builds, chunked feeding, and segments
// at the task switches that the test RTOS plugin reports.
#include "../../script/plugin/PluginTree.h"
#include "DemoTrace.h"
#include "TimelineFixture.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr U32 kTraceCounter = 0x20000004; // g_counter, one more each loop pass

// The trace of one run, made once for the suite: the PC where the core halted, then the traced
// PCs, newest first, as the timeline window feeds them.
struct DEMO_RUN
{
    std::string error;
    std::vector<U32> feed;
    U32 passes = 0;
};

const DEMO_RUN& DemoRun()
{
    static const DEMO_RUN run = [] {
        DEMO_RUN r;
        CDemoTrace demo;
        r.error = demo.Start();
        if (!r.error.empty()) return r;
        // About 30 instructions a pass and a SysTick interrupt every 1000 cycles.
        if (!demo.Run(40000) || !demo.RunTo(demo.Symbol("Leaf"), 200)) {
            r.error = "the demo did not reach Leaf";
            return r;
        }
        r.passes = demo.ReadU32(kTraceCounter);
        r.feed.push_back(demo.Pc());
        const std::vector<U32> traced = demo.ReadTrace();
        r.feed.insert(r.feed.end(), traced.begin(), traced.end());
        return r;
    }();
    return run;
}

// Everything the model holds after a feed, in stored form.
struct SNAPSHOT
{
    std::vector<std::vector<std::tuple<U32, U32, U64, U64>>> tables;
    std::vector<std::tuple<U8, U8, U64, U64, U32>> segments;
    U64 now = 0;
    U8 base = 0;
    U8 top = 0;
    bool operator==(const SNAPSHOT& o) const
    {
        return tables == o.tables && segments == o.segments && now == o.now && base == o.base && top == o.top;
    }
};

SNAPSHOT Snapshot()
{
    SNAPSHOT s;
    for (U32 level = 0; level < TL_LEVEL_COUNT; ++level) {
        const TL_SPAN_TABLE t = TL_GetSpanTable(U8(level));
        s.tables.emplace_back();
        for (U32 i = 0; i < t.count; ++i)
            s.tables.back().emplace_back(t.spans[i].level, t.spans[i].function, t.spans[i].firstTime,
                                         t.spans[i].secondTime);
    }
    U32 count = 0;
    const TL_SEGMENT* segments = TL_GetSegments(&count);
    for (U32 i = 0; i < count; ++i) {
        const TL_SEGMENT& g = segments[i];
        s.segments.emplace_back(g.lowestLevel, g.highestLevel, g.end, g.start, g.function);
    }
    s.now = TL_GetNow();
    s.base = TL_GetBase();
    s.top = TL_GetTop();
    return s;
}

class TimelineTrace : public TimelineDemoTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DemoRun().error.empty()) << DemoRun().error;
        TimelineDemoTest::SetUp();
    }

    // Function index of any PC, by a plain scan.
    U32 FuncOf(U32 pc) const
    {
        U32 count = 0;
        const TL_FUNC_INFO* funcs = TL_GetFuncTable(&count);
        for (U32 i = 0; i < count; ++i)
            if (pc >= funcs[i].start && pc < funcs[i].end) return i;
        return TL_NO_FUNCTION;
    }
    // Stored spans of each function over all levels, of those closed by feed position `until`.
    static std::map<U32, U64> SpansPerFunction(U64 until = ~0ull)
    {
        std::map<U32, U64> counts;
        for (U32 level = 0; level < TL_LEVEL_COUNT; ++level) {
            const TL_SPAN_TABLE t = TL_GetSpanTable(U8(level));
            for (U32 i = 0; i < t.count; ++i)
                if (t.spans[i].firstTime <= until) ++counts[t.spans[i].function];
        }
        return counts;
    }
    // Chunk boundaries about every `every` PCs, each moved on until both sides lie in one
    // function.
    std::vector<size_t> BoundsInsideRuns(const std::vector<U32>& feed, size_t every) const
    {
        std::vector<size_t> bounds;
        for (size_t b = every; b < feed.size(); b += every) {
            while (b < feed.size() && FuncOf(feed[b]) != FuncOf(feed[b - 1]))
                ++b;
            if (b < feed.size()) bounds.push_back(b);
        }
        return bounds;
    }
    static void FeedInChunks(const std::vector<U32>& feed, const std::vector<size_t>& bounds)
    {
        size_t begin = 0;
        for (size_t end : bounds) {
            ASSERT_EQ(TL_AddTraceSamples(U32(end - begin), feed.data() + begin), 0);
            begin = end;
        }
        ASSERT_EQ(TL_AddTraceSamples(U32(feed.size() - begin), feed.data() + begin), 0);
    }
};

TEST_F(TimelineTrace, NewestFramesNestTheCallChainAndLeafRunsTwicePerMiddle)
{
    const DEMO_RUN& run = DemoRun();
    ASSERT_EQ(run.feed.front(), m_demo.Symbol("Leaf"));
    ASSERT_GT(run.passes, 500u);
    ASSERT_EQ(TL_AddTraceSamples(U32(run.feed.size()), run.feed.data()), 0);
    EXPECT_EQ(TL_GetNow(), run.feed.size());

    // The frames still running at the newest position, from the outermost level in.
    std::vector<U32> newest;
    for (U32 k = 0; k + TL_GetBase() <= TL_GetTop(); ++k) {
        TL_FRAME_INFO f;
        for (U32 i = 0; TL_GetSpan(U8(k), i, &f) == 0; ++i) {
            if (f.secondTime == TL_GetNow()) {
                EXPECT_EQ(f.level, newest.size());
                newest.push_back(f.function);
            }
        }
    }
    const U32 mainFn = Func("main");
    const U32 topFn = Func("Top");
    const U32 middleFn = Func("Middle");
    const U32 leafFn = Func("Leaf");
    const U32 tickFn = Func("SysTick_Handler");
    EXPECT_EQ(newest, (std::vector<U32>{mainFn, topFn, middleFn, leafFn}));

    // Up to the newest handler frame: one Top and one Middle frame a pass and two Leaf frames a
    // Middle frame, but for a Middle frame at each end of the window whose Leaf calls it cuts.
    U64 newestTick = ~0ull;
    for (U32 level = 0; level < TL_LEVEL_COUNT; ++level) {
        const TL_SPAN_TABLE t = TL_GetSpanTable(U8(level));
        for (U32 i = 0; i < t.count; ++i)
            if (t.spans[i].function == tickFn) newestTick = std::min(newestTick, t.spans[i].secondTime);
    }
    ASSERT_GT(newestTick, 100u);
    std::map<U32, U64> window = SpansPerFunction(newestTick);
    EXPECT_GT(window[middleFn], 3u);
    EXPECT_NEAR(double(window[topFn]), double(window[middleFn]), 1.0);
    EXPECT_NEAR(double(window[leafFn]), 2.0 * double(window[middleFn]), 4.0);

    // The same over the whole trace, the interrupts taken right after a call or a return
    // included: the frames about them keep their levels, so main stays one frame throughout.
    std::map<U32, U64> spans = SpansPerFunction();
    EXPECT_EQ(spans[mainFn], 1u);
    EXPECT_NEAR(double(spans[topFn]), double(run.passes), 2.0);
    EXPECT_NEAR(double(spans[middleFn]), double(spans[topFn]), 2.0);
    EXPECT_NEAR(double(spans[leafFn]), 2.0 * double(spans[middleFn]), 4.0);
    EXPECT_EQ(TL_GetSpanTable(TL_GetBase()).count, 1u);
    EXPECT_LE(TL_GetTop() - TL_GetBase(), 4);

    U32 count = 0;
    const TL_FUNC_INFO* funcs = TL_GetFuncTable(&count);
    EXPECT_GT(spans[tickFn], 10u);
    EXPECT_EQ(funcs[tickFn].flags, U32(TL_FUNC_EXCEPTION_HANDLER));
    for (U32 fn : {mainFn, topFn, middleFn, leafFn})
        EXPECT_EQ(funcs[fn].flags, 0u) << fn;
    // No task switches without a plugin: one segment over the whole feed.
    U32 segments = 0;
    TL_GetSegments(&segments);
    EXPECT_EQ(segments, 1u);
}

TEST_F(TimelineTrace, ChunksEndingInsideAFunctionRunGiveTheSameModel)
{
    const std::vector<U32>& feed = DemoRun().feed;
    ASSERT_EQ(TL_AddTraceSamples(U32(feed.size()), feed.data()), 0);
    const SNAPSHOT whole = Snapshot();
    ASSERT_GT(whole.tables[whole.base].size(), 0u);

    const std::vector<size_t> bounds = BoundsInsideRuns(feed, 997);
    ASSERT_GT(bounds.size(), 20u);
    TL_Reset();
    FeedInChunks(feed, bounds);
    EXPECT_TRUE(Snapshot() == whole);

    // The outermost frame crosses every boundary and is still one span.
    const TL_SPAN_TABLE outer = TL_GetSpanTable(TL_GetBase());
    ASSERT_EQ(outer.count, 1u);
    EXPECT_EQ(outer.spans[0].secondTime, 0u);
    EXPECT_EQ(outer.spans[0].firstTime, feed.size());
}

TEST_F(TimelineTrace, ReturnsIntoTheReportedTaskSwitchStartSegments)
{
    CPluginTree tree;
    TEST_PLUGIN_STATE* plugin = tree.Load("complete");
    ASSERT_TRUE(plugin);
    const U32 tick = m_demo.Symbol("SysTick_Handler");
    // More than the list holds: only its 16 entries are read, the last of them the handler.
    plugin->timelineCount = 40;
    for (U32 i = 0; i < TEST_PLUGIN_TIMELINE_ADDRESSES; ++i)
        plugin->timelineAddresses[i] = 0xFFFF0000u + i;
    plugin->timelineAddresses[15] = tick;

    const std::vector<U32>& feed = DemoRun().feed;
    ASSERT_EQ(TL_AddTraceSamples(U32(feed.size()), feed.data()), 0);
    const TL_TASK_SWITCH_LIST& list = TL_GetTaskSwitchList();
    EXPECT_EQ(list.count, 16u);
    EXPECT_EQ(list.addresses[15], tick);
    EXPECT_EQ(plugin->timelineHookCalls, 1);

    U32 count = 0;
    const TL_SEGMENT* segments = TL_GetSegments(&count);
    const U32 tickFn = Func("SysTick_Handler");
    const U64 handlerFrames = SpansPerFunction()[tickFn];
    ASSERT_GT(handlerFrames, 10u);
    EXPECT_EQ(count, handlerFrames + 1);
    for (U32 i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(TL_FindSegment(segments[i].start), int(i));
        EXPECT_EQ(TL_FindSegment(segments[i].end - 1), int(i));
        if (i == 0) continue;
        EXPECT_EQ(segments[i].function, tickFn);
        EXPECT_GT(segments[i].start, segments[i - 1].start);
        EXPECT_EQ(segments[i].lowestLevel, segments[i - 1].lowestLevel);
    }
    // Every segment's outermost frame sits on the same level.
    EXPECT_GE(TL_GetSpanTable(TL_GetBase()).count, count);

    // The same trace in chunks gives the same segments.
    const SNAPSHOT whole = Snapshot();
    TL_Reset();
    FeedInChunks(feed, BoundsInsideRuns(feed, 1009));
    EXPECT_TRUE(Snapshot() == whole);

    // Halted inside the handler: the first PC is a task switch already and its segment reaches no
    // level. The segments after it still line up with each other, nothing is thrown far off.
    TL_Reset();
    std::vector<U32> inHandler = {tick + 4, tick + 2, tick};
    inHandler.insert(inHandler.end(), feed.begin(), feed.end());
    ASSERT_EQ(TL_AddTraceSamples(U32(inHandler.size()), inHandler.data()), 0);
    segments = TL_GetSegments(&count);
    ASSERT_EQ(count, handlerFrames + 2);
    EXPECT_EQ(segments[0].lowestLevel, TL_LEVEL_NONE);
    for (U32 i = 2; i < count; ++i)
        EXPECT_EQ(segments[i].lowestLevel, segments[1].lowestLevel) << i;
    EXPECT_LE(TL_GetTop() - TL_GetBase(), 8);
}

} // namespace
