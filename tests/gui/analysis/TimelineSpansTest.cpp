// The timeline's span model over demo_cm3.elf's function table and instruction cache (program
// image only), fed PCs made by the tests, newest first.
#include "TimelineFixture.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// A handed-out frame with its function by name.
struct SPAN
{
    U32 level;
    std::string function;
    U64 start;
    U64 end;
    bool operator==(const SPAN& o) const
    {
        return level == o.level && function == o.function && start == o.start && end == o.end;
    }
};

void PrintTo(const SPAN& s, std::ostream* os)
{
    *os << "{" << s.level << ", " << s.function << ", " << s.start << ", " << s.end << "}";
}

const char* const kDemoFunctions[] = {"SysTick_Handler", "Leaf", "Middle", "Top", "main"};

class TimelineSpans : public TimelineDemoTest
{
protected:
    TimelineSpans() = default;
    TimelineSpans(const char* file, std::vector<const char*> names)
        : TimelineDemoTest(file), m_names(std::move(names))
    {
    }
    std::string Name(U32 func) const
    {
        for (const char* name : m_names)
            if (Func(name) == func) return name;
        return func == TL_NO_FUNCTION ? "none" : "#" + std::to_string(func);
    }
    // Every span as handed out, level by level from the base.
    std::vector<SPAN> Spans() const
    {
        std::vector<SPAN> spans;
        for (U32 k = 0; k + TL_GetBase() <= TL_GetTop(); ++k) {
            TL_FRAME_INFO f;
            for (U32 i = 0; TL_GetSpan(U8(k), i, &f) == 0; ++i)
                spans.push_back({f.level, Name(f.function), f.firstTime, f.secondTime});
        }
        return spans;
    }
    static int Feed(const std::vector<U32>& pcs) { return TL_AddTraceSamples(U32(pcs.size()), pcs.data()); }

    std::vector<const char*> m_names{std::begin(kDemoFunctions), std::end(kDemoFunctions)};
};

// Demo addresses (arm-none-eabi-objdump -d demo_cm3.elf).
constexpr U32 kTickStart = 0x40, kTickBxLr = 0x48;
constexpr U32 kLeafStart = 0x50, kLeafBxLr = 0x56;
constexpr U32 kMiddleStart = 0x58, kMiddleCallsLeaf = 0x5C;
constexpr U32 kTopPopPc = 0x78;
constexpr U32 kMainCounterLoad = 0xDC, kMainAfterTop = 0xE8;

TEST_F(TimelineSpans, FunctionTableHoldsTheDemoFunctions)
{
    U32 count = 0;
    const TL_FUNC_INFO* funcs = TL_GetFuncTable(&count);
    ASSERT_GT(count, 5u);
    const U32 leaf = Func("Leaf");
    ASSERT_NE(leaf, TL_NO_FUNCTION);
    EXPECT_EQ(funcs[leaf].start, kLeafStart);
    EXPECT_EQ(funcs[leaf].end, kLeafStart + 8);
    EXPECT_EQ(funcs[leaf].flags, 0u);
    for (const char* name : kDemoFunctions)
        EXPECT_NE(Func(name), TL_NO_FUNCTION) << name;
}

TEST_F(TimelineSpans, EachFeedGivesItsFrames)
{
    const struct
    {
        const char* name;
        std::vector<U32> feed; // newest first
        std::vector<SPAN> spans;
        U8 base;
        bool handler = false; // SysTick_Handler flagged as an exception handler
    } cases[] = {
        {"the first PC after a reset opens level 128; one function gives one span",
         {kLeafBxLr, 0x54, kLeafStart},
         {{0, "Leaf", 0, 3}},
         128},
        {"a call seen for a caller never visited opens it from the segment start",
         {kLeafBxLr, 0x54, kLeafStart, kMiddleCallsLeaf, 0x5A, kMiddleStart},
         {{0, "Middle", 0, 6}, {1, "Leaf", 3, 6}},
         127},
        // main is open at 128 when Top's return is seen; the call seen next comes from Middle, so
        // main's frame ends where level 128 last descended (position 1) and Middle's opens there.
        {"a caller level holding another function ends that frame at the level's last descent",
         {kMainAfterTop, kTopPopPc, 0x76, 0x74, 0x72, kMiddleCallsLeaf, 0x5A, kMiddleStart},
         {{0, "main", 7, 8}, {0, "Middle", 0, 7}, {1, "Top", 3, 7}},
         128},
        {"an exception entry without a branch",
         {0xE2, 0xE0, kTickBxLr, 0x46, 0x44, 0x42, kTickStart, 0xDE, kMainCounterLoad},
         {{0, "main", 0, 9}, {1, "SysTick_Handler", 2, 7}},
         128,
         true},
        // Taken between Middle's call and Leaf's first instruction: the handler nests in Leaf,
        // which Middle called.
        {"an exception entry right after a call",
         {kLeafBxLr, 0x54, kLeafStart, kTickBxLr, 0x46, 0x44, 0x42, kTickStart, kMiddleCallsLeaf, 0x5A,
          kMiddleStart},
         {{0, "Middle", 0, 11}, {1, "Leaf", 3, 11}, {2, "SysTick_Handler", 3, 8}},
         127,
         true},
        // Taken between Leaf's return and Middle's next instruction: the handler nests in Middle,
        // beside the Leaf frame that ended just before it.
        {"an exception entry right after a return",
         {0x62, 0x60, kTickBxLr, 0x46, 0x44, 0x42, kTickStart, kLeafBxLr, 0x54, kLeafStart, kMiddleCallsLeaf},
         {{0, "Middle", 0, 11}, {1, "SysTick_Handler", 4, 9}, {1, "Leaf", 1, 4}},
         128,
         true},
        // 0x20 and 0x1C are reserved (zero) vector table words.
        {"PCs of no known function are frames too",
         {kLeafBxLr, 0x20, 0x1C, kMiddleStart},
         {{0, "Leaf", 3, 4}, {0, "none", 1, 3}, {0, "Middle", 0, 1}},
         128},
        {"a frame that was never opened is not stored",
         {0x20, 0x5A, kMiddleStart},
         {{0, "Middle", 0, 2}},
         127},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TL_Reset();
        ASSERT_EQ(Feed(c.feed), 0);
        EXPECT_EQ(TL_GetNow(), c.feed.size());
        EXPECT_EQ(TL_GetBase(), c.base);
        EXPECT_EQ(Spans(), c.spans);
        EXPECT_EQ(TL_GetTotal(), c.spans.size());
        U32 count = 0;
        const TL_FUNC_INFO* funcs = TL_GetFuncTable(&count);
        EXPECT_EQ(funcs[Func("SysTick_Handler")].flags, c.handler ? U32(TL_FUNC_EXCEPTION_HANDLER) : 0u);
        EXPECT_EQ(funcs[Func("main")].flags, 0u);
    }
}

TEST_F(TimelineSpans, NoPcsAndBadQueriesGiveMinusOne)
{
    const U32 pc = kLeafStart;
    EXPECT_EQ(TL_AddTraceSamples(0, &pc), -1);
    EXPECT_EQ(TL_AddTraceSamples(1, nullptr), -1);
    EXPECT_EQ(TL_GetNow(), 0u);
    TL_FRAME_INFO f;
    EXPECT_EQ(TL_GetSpan(0, 0, &f), -1);
    EXPECT_EQ(TL_FindSpan(128, 0), -1);
    EXPECT_EQ(TL_FindSegment(0), -1);

    ASSERT_EQ(Feed({kLeafBxLr, 0x54, kLeafStart}), 0);
    EXPECT_EQ(TL_AddTraceSamples(0, &pc), -1);
    EXPECT_EQ(TL_GetNow(), 3u);
    EXPECT_EQ(Spans(), (std::vector<SPAN>{{0, "Leaf", 0, 3}}));
    EXPECT_EQ(TL_GetSpan(0, 1, &f), -1);
    EXPECT_EQ(TL_GetSpan(0, 0, nullptr), -1);
    EXPECT_EQ(TL_GetSpan(U8(255 - TL_GetBase()), 0, &f), -1); // level 255
    EXPECT_EQ(TL_FindSpan(255, 0), -1);
    EXPECT_EQ(TL_FindSpan(127, 0), -1); // empty level
    U64 first = 7;
    EXPECT_EQ(TL_GetSpanRange(127, 3, 0, &first, nullptr), -1);
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(TL_GetSpanTable(255).count, 0u);
    EXPECT_EQ(TL_GetSpanTable(128).count, 1u);
    EXPECT_EQ(TL_GetSpanTable(128).capacity, 4u);
}

// Nine calls of Leaf fill its table past two doublings (4, 8, 16): every record reads back in
// order, through the table view and the queries alike.
TEST_F(TimelineSpans, AGrowingTableReadsBackInOrder)
{
    std::vector<U32> feed;
    for (int i = 0; i < 9; ++i)
        feed.insert(feed.end(), {kLeafBxLr, 0x54, kLeafStart, kMiddleCallsLeaf, 0x5A});
    ASSERT_EQ(Feed(feed), 0);
    const U8 leafLevel = TL_GetTop();
    const TL_SPAN_TABLE table = TL_GetSpanTable(leafLevel);
    ASSERT_EQ(table.count, 9u);
    EXPECT_EQ(table.capacity, 16u);
    for (U32 i = 0; i < table.count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table.spans[i].function, Func("Leaf"));
        EXPECT_EQ(table.spans[i].secondTime, 5u * i);
        EXPECT_EQ(table.spans[i].firstTime, 5u * i + 3);
        EXPECT_EQ(TL_FindSpan(leafLevel, 5u * i + 1), int(i));
        TL_FRAME_INFO f;
        ASSERT_EQ(TL_GetSpan(U8(leafLevel - TL_GetBase()), i, &f), 0);
        EXPECT_EQ(f.secondTime, TL_GetNow() - 5u * i);
    }
}

TEST_F(TimelineSpans, QueriesFindSpansRangesAndCallees)
{
    // main at 128 [0, 1), Middle at 128 [1, 8), Top at 129 [1, 5), in feed positions.
    ASSERT_EQ(Feed({kMainAfterTop, kTopPopPc, 0x76, 0x74, 0x72, kMiddleCallsLeaf, 0x5A, kMiddleStart}), 0);
    const struct
    {
        U8 level;
        U64 pos;
        int index;
    } finds[] = {{128, 0, 0}, {128, 1, 1},  {128, 5, 1}, {128, 100, 1},
                 {129, 1, 0}, {129, 0, -1}, {130, 1, -1}};
    for (const auto& c : finds)
        EXPECT_EQ(TL_FindSpan(c.level, c.pos), c.index) << int(c.level) << " " << c.pos;

    U64 first = 0;
    U64 last = 0;
    ASSERT_EQ(TL_GetSpanRange(128, 8, 0, &first, &last), 0);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(last, 1u);
    ASSERT_EQ(TL_GetSpanRange(128, 1, 0, &first, &last), 0);
    EXPECT_EQ(last, 0u);
    EXPECT_EQ(TL_GetSpanRange(129, 1, 0, &first, &last), -1);

    // Middle's frame as handed out has Top below it; Top has nothing deeper and leaves the
    // outputs as they were.
    TL_FRAME_INFO middle;
    ASSERT_EQ(TL_GetSpan(0, 1, &middle), 0);
    U64 count = 0;
    U64 time = 0;
    ASSERT_EQ(TL_GetCalleeStats(&middle, &count, &time), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(time, 4u);
    TL_FRAME_INFO top;
    ASSERT_EQ(TL_GetSpan(1, 0, &top), 0);
    count = 77;
    time = 78;
    EXPECT_EQ(TL_GetCalleeStats(&top, &count, &time), -1);
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(time, 78u);
    EXPECT_EQ(TL_GetCalleeStats(nullptr, &count, &time), -1);

    U32 segments = 0;
    const TL_SEGMENT* list = TL_GetSegments(&segments);
    ASSERT_EQ(segments, 1u);
    EXPECT_EQ(list[0].start, 0u);
    EXPECT_EQ(list[0].end, 8u);
    EXPECT_EQ(list[0].lowestLevel, 128);
    EXPECT_EQ(list[0].highestLevel, 129);
    EXPECT_EQ(TL_FindSegment(0), 0);
    EXPECT_EQ(TL_FindSegment(5), 0);
}

TEST_F(TimelineSpans, ResetKeepsTheFunctionTable)
{
    const std::vector<U32> feed = {0xE2,       0xE0, kTickBxLr,       0x46, 0x44, 0x42,
                                   kTickStart, 0xDE, kMainCounterLoad};
    ASSERT_EQ(Feed(feed), 0);
    const std::vector<SPAN> spans = Spans();
    U32 before = 0;
    const TL_FUNC_INFO* funcs = TL_GetFuncTable(&before);
    ASSERT_EQ(funcs[Func("SysTick_Handler")].flags, U32(TL_FUNC_EXCEPTION_HANDLER));

    ASSERT_EQ(TL_Reset(), 0);
    U32 after = 0;
    funcs = TL_GetFuncTable(&after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(funcs[Func("SysTick_Handler")].flags, 0u);
    EXPECT_EQ(TL_GetNow(), 0u);
    EXPECT_EQ(TL_GetTotal(), 0u);
    EXPECT_EQ(TL_GetSpanTable(128).count, 0u);
    U32 segments = 1;
    TL_GetSegments(&segments);
    EXPECT_EQ(segments, 0u);

    ASSERT_EQ(Feed(feed), 0);
    EXPECT_EQ(Spans(), spans);

    TL_Exit();
    TL_GetFuncTable(&after);
    EXPECT_EQ(after, 0u);
    EXPECT_EQ(TL_GetFile(), nullptr);
}

// The first step of a chunk has no previous PC: the exception entry split there is seen as a
// sideways jump, so the handler is not flagged and the caller's frame opens anew one level up.
TEST_F(TimelineSpans, AStepOnAChunkBoundaryIsClassifiedWithoutThePreviousPc)
{
    ASSERT_EQ(Feed({0xE2, 0xE0, kTickBxLr, 0x46, 0x44, 0x42, kTickStart}), 0);
    ASSERT_EQ(Feed({0xDE, kMainCounterLoad}), 0);
    EXPECT_EQ(TL_GetNow(), 9u);
    EXPECT_EQ(Spans(),
              (std::vector<SPAN>{{0, "main", 0, 9}, {1, "SysTick_Handler", 2, 7}, {1, "main", 0, 2}}));
    U32 count = 0;
    EXPECT_EQ(TL_GetFuncTable(&count)[Func("SysTick_Handler")].flags, 0u);
}

// A chunk that opened no frame leaves nothing to continue: the next chunk starts as after a reset,
// with its positions counted on.
TEST_F(TimelineSpans, AChunkOfUnknownCodeLeavesNothingToResume)
{
    ASSERT_EQ(Feed({0x20, 0x1C}), 0);
    EXPECT_EQ(TL_GetNow(), 2u);
    EXPECT_EQ(TL_GetTotal(), 0u);
    ASSERT_EQ(Feed({kLeafBxLr, 0x54, kLeafStart}), 0);
    EXPECT_EQ(TL_GetNow(), 5u);
    EXPECT_EQ(TL_GetBase(), 128);
    EXPECT_EQ(Spans(), (std::vector<SPAN>{{0, "Leaf", 0, 3}}));
}

// frames_cm4f.elf's RunOnProcessStack calls its thread through r0 (blx r0 at 0xEA); its
// SysTick_Handler is in the vector table.
class TimelineRegisterCall : public TimelineSpans
{
protected:
    TimelineRegisterCall()
        : TimelineSpans("frames_cm4f.elf", {"RunOnProcessStack", "FloatThread", "SysTick_Handler"})
    {
    }
};

TEST_F(TimelineRegisterCall, AHandlerAfterARegisterCallIsToldByWhereItReturns)
{
    constexpr U32 kRunCall = 0xEA, kRunAfterCall = 0xEC, kThreadStart = 0x40;
    constexpr U32 kTickStart = 0x78, kTickBxLr = 0x80;
    const struct
    {
        const char* name;
        std::vector<U32> feed; // newest first
        std::vector<SPAN> spans;
        bool handler;
    } cases[] = {
        // The handler returns into the called thread's first instruction: an exception taken
        // between the call and it, nesting in the thread.
        {"an exception entry right after a register call",
         {0x42, kThreadStart, kTickBxLr, 0x7E, 0x7C, 0x7A, kTickStart, kRunCall, 0xE6},
         {{0, "RunOnProcessStack", 0, 9}, {1, "FloatThread", 2, 9}, {2, "SysTick_Handler", 2, 7}},
         true},
        // The handler returns right after the call: the call entered it.
        {"a register call into a handler",
         {kRunAfterCall, kTickBxLr, 0x7E, 0x7C, 0x7A, kTickStart, kRunCall, 0xE6},
         {{0, "RunOnProcessStack", 0, 8}, {1, "SysTick_Handler", 2, 7}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TL_Reset();
        ASSERT_EQ(Feed(c.feed), 0);
        EXPECT_EQ(Spans(), c.spans);
        U32 count = 0;
        EXPECT_EQ(TL_GetFuncTable(&count)[Func("SysTick_Handler")].flags,
                  c.handler ? U32(TL_FUNC_EXCEPTION_HANDLER) : 0u);
    }
}

} // namespace
