// The instruction cache's table: pre-decoding of fixture programs against objdump's listing,
// IT blocks, the texts as shown and the range counts.

#include "ElfWrapFixture.h"
#include "ICacheTestUtil.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class ICacheTable : public ElfWrapFixture
{
protected:
    void TearDown() override
    {
        ICACHE_Clear();
        ElfWrapFixture::TearDown();
    }
};

U32 Size(U64 info)
{
    return U32(info & ICACHE_INFO_SIZE_MASK);
}

U32 Mode(U64 info)
{
    return U32(info >> ICACHE_INFO_MODE_SHIFT) & 3;
}

// objdump's listing of a function, one letter per item: t Thumb 16 bits, w Thumb 32 bits, a ARM,
// d a literal word.
struct FUNC_CASE
{
    const char* fixture;
    const char* func;
    U32 start;
    U32 end;
    const char* items;
    U32 count;
};

const FUNC_CASE s_aFuncCase[] = {
    {"demo_cm3", "main", 0x80, 0xFC, "twwwttttttttwwwtwwwtttwttttwttttwtttttwttdddd", 41},
    {"demo_cm3", "Leaf", 0x50, 0x58, "wtt", 3},
    {"demo_cm3", "KVT_Read", 0x1F8, 0x244, "ttttttwtttttttwwtttttttttttttttttd", 33},
    {"cm4_o2_dw4", "main", 0xD4, 0x174, "wttwtwwtttwwtttwwttwtttttwwtttttttttttwtwttwtttttwtttdddddd", 53},
    {"cm4_o2_dw4", "Mix", 0x174, 0x1FC, "wtwtwttttttwtwttwttwwtttttttttwwwwwttttttwtwtwwdd", 47},
    {"cm4_o2_dw4", "TypesTouch", 0x20C, 0x268, "tttttwwwttwtwwwwtwttwwwtttttttttd", 32},
    {"cr4_le", "main", 0xBE, 0x16A, "wwwwwtttwwtwwwttwttttwtwtwwwttttwttwttwtwttttwtwtwtttwwwtttt", 60},
    {"cr4_le", "Factorial", 0x38, 0x50, "tttttwwttt", 10},
    {"cr4_le", "Chain", 0x50, 0x6A, "ttwwtttwtt", 10},
    {"cr4_le", "Reset_Handler", 0x228, 0x270, "aaaaaaaaaaaaaaaaaa", 18},
};

TEST_F(ICacheTable, PreDecodingMatchesTheListing)
{
    const char* open = "";
    std::unique_ptr<CICacheScope> cache;
    for (const FUNC_CASE& c : s_aFuncCase) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.func);
        if (strcmp(open, c.fixture) != 0) {
            cache.reset();
            ASSERT_TRUE(OpenFixture(c.fixture));
            cache = std::make_unique<CICacheScope>();
            open = c.fixture;
        }
        U32 a = c.start;
        for (const char* p = c.items; *p; p++) {
            SCOPED_TRACE(a);
            const U64 info = ICACHE_GetEntryInfo(a);
            if (*p == 'd') {
                EXPECT_FALSE(ICACHE_IsCodeAddr(a));
                a += 4;
                continue;
            }
            const U32 size = *p == 't' ? 2 : 4;
            EXPECT_EQ(Size(info), size);
            EXPECT_EQ(Mode(info), U32(*p == 'a' ? ICACHE_MODE_ARM : ICACHE_MODE_THUMB));
            EXPECT_TRUE(ICACHE_IsCodeAddr(a));
            // Only the first halfword of an instruction has an entry.
            if (size == 4) {
                EXPECT_EQ(ICACHE_GetEntryInfo(a + 2), 0u);
            }
            a += size;
        }
        EXPECT_EQ(a, c.end);
        EXPECT_EQ(ICACHE_CountInstructions(c.start, c.end), c.count);
    }
}

// Every entry of the first 16 KB, where the fixtures' code lies.
std::vector<U64> Entries()
{
    std::vector<U64> entries;
    for (U32 a = 0; a < 0x4000; a += 2)
        entries.push_back(ICACHE_GetEntryInfo(a));
    return entries;
}

TEST_F(ICacheTable, PreDecodingInPartsAnswersAsTheWhole)
{
    const struct
    {
        const char* fixture;
        U32 main;
    } cases[] = {{"demo_cm3", 0x80}, {"cm4_o2_dw4", 0xD4}, {"cr4_le", 0xBE}};
    for (const auto& [fixture, main] : cases) {
        SCOPED_TRACE(fixture);
        ASSERT_TRUE(OpenFixture(fixture));
        ICACHE_InitTable(CICacheScope::Callbacks());
        const std::vector<U64> whole = Entries();
        const U32 mainCount = ICACHE_CountInstructions(0, 0x4000);
        ASSERT_GT(mainCount, 0u);

        // A function at a time, each continue with no time to spare.
        ICACHE_BeginInitTable(CICacheScope::Callbacks());
        int parts = 1;
        while (!ICACHE_ContinueInit(0))
            parts++;
        EXPECT_GT(parts, 3);
        EXPECT_FALSE(ICACHE_IsInitPending());
        EXPECT_EQ(Entries(), whole);
        EXPECT_EQ(ICACHE_CountInstructions(0, 0x4000), mainCount);

        // A reader before the end, mid-way or at the start, gets the whole answer.
        for (const int before : {0, 2}) {
            ICACHE_BeginInitTable(CICacheScope::Callbacks());
            for (int i = 0; i < before; i++)
                ASSERT_FALSE(ICACHE_ContinueInit(0));
            EXPECT_TRUE(ICACHE_IsInitPending());
            EXPECT_EQ(ICACHE_CountInstructions(0, 0x4000), mainCount) << before;
            EXPECT_FALSE(ICACHE_IsInitPending());
            EXPECT_EQ(Entries(), whole) << before;
            EXPECT_TRUE(ICACHE_ContinueInit(0));
        }

        // A reader of one entry decodes only the functions that can change it; the rest is left
        // to the parts or to the readers of its entries.
        ICACHE_BeginInitTable(CICacheScope::Callbacks());
        EXPECT_EQ(ICACHE_GetEntryInfo(main), whole[main / 2]);
        EXPECT_NE(whole[main / 2], 0u);
        EXPECT_TRUE(ICACHE_IsInitPending());
        EXPECT_EQ(Entries(), whole);
        EXPECT_FALSE(ICACHE_IsInitPending());

        // What a reader found decoded holds until the next init: after it, the reader's next
        // entry near the last is decoded again (the init freed the pages).
        ICACHE_BeginInitTable(CICacheScope::Callbacks());
        EXPECT_EQ(ICACHE_GetEntryInfo(main), whole[main / 2]);
        ICACHE_BeginInitTable(CICacheScope::Callbacks());
        EXPECT_TRUE(ICACHE_IsInitPending());
        EXPECT_EQ(ICACHE_GetEntryInfo(main), whole[main / 2]);
        EXPECT_EQ(ICACHE_GetEntryInfo(main + 2), whole[main / 2 + 1]);

        // A clear drops what was left.
        ICACHE_BeginInitTable(CICacheScope::Callbacks());
        ICACHE_Clear();
        EXPECT_FALSE(ICACHE_IsInitPending());
        EXPECT_EQ(ICACHE_GetEntryInfo(0x80), 0u);
    }
}

// The probe's decoder, held on another thread at one address until released: a part of the
// pre-decoding stopped in the middle of a group, as a preempted pool thread is.
class CHeldDecoder
{
public:
    static const ICACHE_CALLBACKS* Callbacks()
    {
        static const ICACHE_CALLBACKS callbacks = {nullptr, nullptr, &DecoderInfo, nullptr, nullptr};
        return &callbacks;
    }
    static void HoldAt(U32 addr)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_holdAt = addr;
        s_held = s_released = s_timedOut = false;
    }
    // Waits until the other thread is held; false after a minute.
    static bool WaitHeld()
    {
        std::unique_lock<std::mutex> lock(s_mutex);
        return s_changed.wait_for(lock, std::chrono::seconds(60), [] { return s_held; });
    }
    static void Release()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_released = true;
        s_changed.notify_all();
    }
    static bool IsReleased()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_released;
    }
    // True when the held thread gave up waiting for the release.
    static bool TimedOut()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_timedOut;
    }

private:
    static void DecoderInfo(ICACHE_DECODER_INFO* info)
    {
        CICacheScope::Callbacks()->getDecoderInfo(info);
        s_decode = info->pfDecode;
        info->pfDecode = &Decode;
    }
    static int Decode(TARVO_DECODE_RESULT* result, const U8* bytes, U32 n, U32 addr, U32 set)
    {
        if (addr == s_holdAt.load() && std::this_thread::get_id() != s_mainThread) {
            std::unique_lock<std::mutex> lock(s_mutex);
            if (!s_held) {
                s_held = true;
                s_changed.notify_all();
                s_timedOut = !s_changed.wait_for(lock, std::chrono::seconds(60), [] { return s_released; });
            }
        }
        return s_decode.load()(result, bytes, n, addr, set);
    }
    static inline std::atomic<TARVO_PF_DECODE_INST> s_decode{nullptr};
    static inline std::atomic<U32> s_holdAt{0};
    static inline const std::thread::id s_mainThread = std::this_thread::get_id();
    static inline std::mutex s_mutex;
    static inline std::condition_variable s_changed;
    static inline bool s_held = false;
    static inline bool s_released = false;
    static inline bool s_timedOut = false;
};

// A part of the pre-decoding held on another thread in the middle of main's group: a reader of
// main's entries meanwhile gets the whole decoding's entries at once (none missing, none from
// half a group), without waiting for the held part; the part's late result changes nothing, and
// after a clear it puts nothing back.
TEST_F(ICacheTable, ReaderDoesNotWaitForAHeldPart)
{
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "cleared while held" : "held");
        ASSERT_TRUE(OpenFixture("cm4_o2_dw4")); // main 0xD4..0x174
        constexpr U32 kMain = 0xD4, kMainEnd = 0x174;
        ICACHE_InitTable(CICacheScope::Callbacks());
        const std::vector<U64> whole = Entries();
        // An instruction well inside main.
        U32 hold = kMain + 0x20;
        while (whole[hold / 2] == 0)
            hold += 2;

        CHeldDecoder::HoldAt(hold);
        ICACHE_BeginInitTable(CHeldDecoder::Callbacks());
        std::thread part([] { ICACHE_ContinueInit(-1); });
        ASSERT_TRUE(CHeldDecoder::WaitHeld());
        for (U32 a = kMain; a < kMainEnd; a += 2)
            EXPECT_EQ(ICACHE_GetEntryInfo(a), whole[a / 2]) << a;
        if (clear) ICACHE_Clear();
        CHeldDecoder::Release();
        part.join();
        EXPECT_FALSE(CHeldDecoder::TimedOut());
        EXPECT_FALSE(ICACHE_IsInitPending());
        if (clear) {
            EXPECT_EQ(Entries(), std::vector<U64>(whole.size(), 0));
        } else {
            EXPECT_EQ(Entries(), whole);
        }
    }
}

// The pre-decoding's pool task held in the middle of a group: a clear (as at a program's close
// and at exit) returns only once the task has ended, so it never outlives the state it writes.
TEST_F(ICacheTable, AClearWaitsForTheBackgroundTask)
{
    ASSERT_TRUE(OpenFixture("cm4_o2_dw4"));
    ICACHE_InitTable(CICacheScope::Callbacks());
    const std::vector<U64> whole = Entries();
    U32 hold = 0xD4 + 0x20;
    while (whole[hold / 2] == 0)
        hold += 2;
    CHeldDecoder::HoldAt(hold);
    ICACHE_BeginInitTable(CHeldDecoder::Callbacks());
    ICACHE_ContinueInitInBackground(4);
    ASSERT_TRUE(CHeldDecoder::WaitHeld());

    std::mutex mutex;
    std::condition_variable changed;
    bool cleared = false;
    bool releasedFirst = false;
    std::thread clearer([&] {
        ICACHE_Clear();
        std::lock_guard<std::mutex> lock(mutex);
        releasedFirst = CHeldDecoder::IsReleased();
        cleared = true;
        changed.notify_all();
    });
    {
        // A clear that does not wait returns at once; one that waits is let go after a while.
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return cleared; });
    }
    CHeldDecoder::Release();
    clearer.join();
    EXPECT_TRUE(releasedFirst) << "the clear returned while the pool task was decoding";
    EXPECT_FALSE(CHeldDecoder::TimedOut());
    EXPECT_FALSE(ICACHE_IsInitPending());
    EXPECT_EQ(Entries(), std::vector<U64>(whole.size(), 0));
}

TEST_F(ICacheTable, ItBlocksMarkConditions)
{
    ASSERT_TRUE(OpenFixture("cm4_o2_dw4"));
    CICacheScope cache;
    // 0x108 it ge; 0x10A movge.w; 0x10E mov. 0x112 ite ge; 0x114 addge; 0x116 addlt; 0x118 bl.
    struct
    {
        U32 addr;
        bool conditional;
        U32 cond;
    } cases[] = {{0x108, false, 0},  {0x10A, true, 0xA}, {0x10E, false, 0}, {0x112, false, 0},
                 {0x114, true, 0xA}, {0x116, true, 0xB}, {0x118, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.addr);
        EXPECT_EQ(ICACHE_IsConditional(c.addr), c.conditional);
        EXPECT_EQ(ICACHE_GetCondition(c.addr), c.cond);
    }
    EXPECT_FALSE(ICACHE_IsConditional(0x20000000)); // not decoded
    EXPECT_FALSE(ICACHE_IsConditional(-2));
}

// Hand-assembled: an IT instruction, three MOVS, a fourth after the block.
TEST_F(ICacheTable, ItMasksOfHandAssembledWords)
{
    CICacheScope cache;
    struct
    {
        U8 it;        // first condition << 4 | mask
        U32 conds[4]; // condition of each following instruction, 16 = not conditional
    } cases[] = {
        {0xA4, {0xA, 0xA, 16, 16}}, // mask 0100: two, the second with bit 0 of GE cleared
        {0xAC, {0xA, 0xB, 16, 16}}, // mask 1100: the second with bit 0 set
        {0x14, {1, 0, 16, 16}},     // NE, mask 0100
        {0x08, {0, 16, 16, 16}},    // mask 1000: one
        {0x02, {0, 0, 0, 16}},      // mask 0010: three
        {0x13, {1, 0, 0, 1}},       // mask 0011: four, bit 0 from mask bits 3, 2, 1
    };
    U32 base = 0x20000000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.it);
        const U8 bytes[] = {c.it, 0xBF, 0x01, 0x20, 0x02, 0x20, 0x03, 0x20, 0x04, 0x20};
        ICACHE_DecodeBlock(base, bytes, sizeof(bytes));
        EXPECT_FALSE(ICACHE_IsConditional(base));
        for (U32 i = 0; i < 4; i++) {
            const U32 a = base + 2 + 2 * i;
            EXPECT_EQ(Size(ICACHE_GetEntryInfo(a)), 2u);
            EXPECT_EQ(ICACHE_IsConditional(a), c.conds[i] != 16) << i;
            if (c.conds[i] != 16) {
                EXPECT_EQ(ICACHE_GetCondition(a), c.conds[i]) << i;
            }
        }
        base += 0x100;
    }
}

TEST_F(ICacheTable, DecodingWithoutDecoderTakesSizesFromOpcodes)
{
    ASSERT_TRUE(OpenFixture("cr4_le"));
    CICacheScope cache(ICACHE_THUMB_2, false);
    EXPECT_EQ(ICACHE_GetDecoderInfo().pfDecode, nullptr);
    EXPECT_EQ(ICACHE_GetEntryInfo(0x42), 4u | (ICACHE_MODE_THUMB << 4)); // bl Factorial
    EXPECT_EQ(ICACHE_GetEntryInfo(0x228), 4u | (ICACHE_MODE_ARM << 4));
    EXPECT_EQ(ICACHE_CountInstructions(0x38, 0x50), 10u);
}

// ---- Texts ------------------------------------------------------------------------------------------

TEST_F(ICacheTable, TextsAsShown)
{
    ASSERT_TRUE(OpenFixture("cm4_o2_dw4")); // main 0xD4..0x174, Mix from 0x174
    struct
    {
        U32 addr;
        const char* raw;
        const char* shown;
    } cases[] = {
        {0x100, "B #-8", "B       <main>+0x28 ;FC"},
        {0x100, "BL #+0x70", "BL      <Mix> ;174"},
        {0x100, "BEQ.W #+0x10000000", "BEQ.W   0x10000104"},
        {0x100, "B #-0xC6", "B       0x0000003E"},
        {0x100, "LDR R0, [PC, #16]", "LDR     R0, [0x00000114]"},
        {0x100, "LDR.W R0, [PC, #-0x10]", "LDR.W   R0, [0x000000F4]"},
        {0x100, "ADR R0, PC, #+0x8", "ADR     R0, 0x0000010C"},
        {0x100, "VCVT.F32.S32 S0, S0", "VCVT.F32.S32S0, S0"},
        {0x100, "VMOV.F32 S0, S1", "VMOV.F32S0, S1"},
        {0x100, "ADDS   R0, #1   ; comment", "ADDS    R0, #1   "},
        {0x100, "SVC 171", "SVC     171"},
        {0x100, "NOP", "NOP"},
        {0x100, "B #0.5", "B       #0.5"},
        {0xFFFFFFF0, "B #+0x10", "B       #+0x10"}, // past the last address
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(ICACHE_FormatInstText(c.addr, c.raw), QByteArray(c.shown));
    }

    // A text is stored once; the first one stays.
    ICACHE_SetInstText(0x100, "B #-8");
    ICACHE_SetInstText(0x100, "NOP");
    EXPECT_EQ(ICACHE_GetInstText(0x100), QStringLiteral("B       <main>+0x28 ;FC"));
    ICACHE_SetInstText(0x102, "");
    ICACHE_SetInstText(-2, "NOP");
    EXPECT_FALSE(ICACHE_HasInstText(0x102));
    EXPECT_EQ(ICACHE_GetInstText(0x102), QString(""));
    EXPECT_EQ(ICACHE_GetInstText(-2), QString(""));
    ICACHE_Clear();
    EXPECT_EQ(ICACHE_GetInstText(0x100), QString(""));
}

TEST(ICacheNumbers, SignedCNumbers)
{
    struct
    {
        const char* text;
        bool ok;
        I64 value;
    } cases[] = {
        {"-8", true, -8},  {"+0x10", true, 16},       {"-0xC6", true, -0xC6},
        {"16", true, 16},  {"0X1f", true, 31},        {"0", true, 0},
        {"", false, 0},    {"+", false, 0},           {"0x", false, 0},
        {"--1", false, 0}, {"8a", false, 0},          {"0.5", false, 0},
        {"R0", false, 0},  {"0x100000000", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        I64 value = 0;
        EXPECT_EQ(ICACHE_ParseNumber(c.text, &value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

// ---- Range counts --------------------------------------------------------------------------------------

TEST_F(ICacheTable, RangeCountsPerRange)
{
    CICacheScope cache;
    const U32 a = 0x20000000;
    std::vector<U8> movs;
    for (int i = 0; i < 33; i++) {
        movs.push_back(0x01);
        movs.push_back(0x20);
    }
    ICACHE_DecodeBlock(a, movs.data(), U32(movs.size()));
    // Ranges whose keys would collide as (lo + 713) x 31 + hi are counted apart.
    EXPECT_EQ(ICACHE_CountInstructions(a + 2, a + 4), 1u);
    EXPECT_EQ(ICACHE_CountInstructions(a, a + 66), 33u);
    EXPECT_EQ(ICACHE_CountInstructions(a, a), 0u);
    EXPECT_EQ(ICACHE_CountInstructions(a + 4, a), 0u);
    EXPECT_EQ(ICACHE_CountInstructions(a, a + 1000001), 0u);
    EXPECT_EQ(ICACHE_CountInstructions(a, a + 1000000), 33u);
    const U32 list[] = {a, a + 66, a + 2, a + 4};
    EXPECT_EQ(ICACHE_CountInstructionsList(list, 2), 34u);
    EXPECT_EQ(ICACHE_CountInstructionsList(list + 2, 1), 1u);
    EXPECT_EQ(ICACHE_CountInstructionsList(list, 0), 0u);

    // A count is not computed again, even after more has been decoded.
    const U32 b = 0x20001000;
    ICACHE_DecodeBlock(b, movs.data(), 4);
    EXPECT_EQ(ICACHE_CountInstructions(b, b + 8), 2u);
    const U32 listB[] = {b, b + 8};
    EXPECT_EQ(ICACHE_CountInstructionsList(listB, 1), 2u);
    ICACHE_DecodeBlock(b + 4, movs.data(), 4);
    EXPECT_EQ(ICACHE_CountInstructions(b, b + 8), 2u);
    EXPECT_EQ(ICACHE_CountInstructionsList(listB, 1), 2u);
    EXPECT_EQ(ICACHE_CountInstructions(b, b + 6), 3u);
    // Clearing forgets entries and counts.
    ICACHE_Clear();
    EXPECT_EQ(ICACHE_CountInstructions(b, b + 8), 0u);
    EXPECT_EQ(ICACHE_GetThumbKind(), U32(ICACHE_THUMB_2));
}

U32 ProgramTypeAt(U32 addr)
{
    return ElfWrap::GetCodeTypeAtAddr(addr);
}

U32 ProgramTypeSpanAt(U32 addr, U64* end)
{
    return ElfWrap::GetCodeTypeSpanAtAddr(addr, end);
}

void CortexM4(ICACHE_DECODER_INFO* info)
{
    CICacheScope::Callbacks()->getDecoderInfo(info);
}

TEST_F(ICacheTable, CodeTypesAskedPerRunAnswerAsPerAddress)
{
    // The program's own code types, the program's types through a callback with runs, and without
    // them (asked per address). Literal pools inside functions and addresses before the first and
    // past the last mapping symbol; walked up, down and at random.
    const ICACHE_CALLBACKS withRuns = {&ProgramTypeAt, nullptr, &CortexM4, nullptr, &ProgramTypeSpanAt};
    const ICACHE_CALLBACKS withoutRuns = {&ProgramTypeAt, nullptr, &CortexM4, nullptr, nullptr};
    for (const char* fixture : {"cm4_o2_dw4", "cr4_le", "demo_cm3"}) {
        ASSERT_TRUE(OpenFixture(fixture));
        const CAddrRange extent = ElfWrap::GetProgramExtent();
        ASSERT_GT(extent.size, 0u);
        std::vector<U32> addrs;
        for (U64 a = extent.start; a < U64(extent.GetEnd()) + 0x40; ++a)
            addrs.push_back(U32(a));
        std::vector<U32> down(addrs.rbegin(), addrs.rend());
        std::vector<U32> scattered;
        for (size_t k = 0; k < addrs.size(); ++k)
            scattered.push_back(addrs[(k * 7919) % addrs.size()]);
        for (const ICACHE_CALLBACKS* callbacks : {CICacheScope::Callbacks(), &withRuns, &withoutRuns}) {
            SCOPED_TRACE(std::string(fixture) + (callbacks == &withRuns ? " runs" : " no runs"));
            ICACHE_InitTable(callbacks);
            int data = 0;
            int code = 0;
            for (const std::vector<U32>* walk : {&addrs, &down, &scattered}) {
                CCodeAddrTest test;
                // The last run asked for: its type holds at every address in it.
                U64 runStart = 1;
                U64 runEnd = 0;
                U32 runType = 0;
                for (U32 a : *walk) {
                    const U32 type = ICACHE_GetCodeType(a);
                    if (a >= runStart && a < runEnd) {
                        ASSERT_EQ(type, runType) << a << " from " << runStart;
                    }
                    U64 end = 0;
                    ASSERT_EQ(ICACHE_GetCodeTypeSpan(a, &end), type) << a;
                    ASSERT_GT(end, U64(a)) << a;
                    if (a < runStart || a >= runEnd) {
                        runStart = a;
                        runEnd = end;
                        runType = type;
                    }
                    ASSERT_EQ(test.IsCode(a), ICACHE_IsCodeAddr(a)) << a;
                    data += type == 4;
                    code += test.IsCode(a);
                }
            }
            EXPECT_GT(data, 0);
            EXPECT_GT(code, 0);
            // Range counts as the addresses' one by one.
            for (U32 lo = extent.start; lo < extent.GetEnd(); lo += 0x36) {
                U32 expected = 0;
                for (U32 a = lo; a < lo + 0x90; a += 2)
                    expected += ICACHE_IsCodeAddr(a);
                EXPECT_EQ(ICACHE_CountInstructions(lo, lo + 0x90), expected) << lo;
            }
        }
        ICACHE_Clear();
        ElfWrap::Close();
    }
}

// A clear forgets the entries of every page, wherever it lies, and again after the pages made
// since the last clear.
TEST_F(ICacheTable, ClearForgetsEveryPage)
{
    const U32 addrs[] = {0x0, 0x20000000, 0x80001234, 0xFFFFFFF0};
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        for (const U32 a : addrs)
            ICACHE_SetInstText(a, "nop");
        for (const U32 a : addrs)
            EXPECT_TRUE(ICACHE_HasInstText(a)) << a;
        ICACHE_Clear();
        for (const U32 a : addrs)
            EXPECT_FALSE(ICACHE_HasInstText(a)) << a;
    }
}

} // namespace
