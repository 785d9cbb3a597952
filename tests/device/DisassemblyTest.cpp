// Disassembly into the instruction cache on the simulated target with the demo program: range and
// list jobs, failed addresses, the memory callback's sources, the walk before and after an
// address, the run-state rules and a reader on this thread while the device thread disassembles.

#include "TargetTestSupport.h"

#include "device/ICACHE.h"
#include "device/MCACHE.h"
#include "elf/ElfWrap.h"

#include <QThreadPool>

#include <algorithm>
#include <chrono>

namespace {

// demo_cm3.elf: Leaf 0x50..0x58, Middle 0x58..0x6C, Top 0x6C..0x80 (literal word at 0x7C),
// main 0x80..0xFC (0x82 bl KVT_Init, 0x86 and 0x8A 32-bit, 0x8E 16-bit).
constexpr U32 kLeafStart = 0x50, kLeafEnd = 0x58;
constexpr U32 kMainStart = 0x80, kMainEnd = 0xFC;

class CDisassListener : public CTargetListener
{
public:
    void OnDeviceDisassArangesDone(U32 count, U32*) override
    {
        Add("ArangesDone(" + std::to_string(count) + ")");
    }
    void OnDeviceDisassInstDone(U32 count, U8*) override { Add("InstDone(" + std::to_string(count) + ")"); }
    void OnDeviceDisassInstsExDone(U32 address, U32 count, U32 before, U8* data) override
    {
        Add("InstsExDone(" + Hex(address) + "," + std::to_string(count) + "," + std::to_string(before) + ")");
        const U32* out = reinterpret_cast<const U32*>(data);
        exOut.assign(out, out + std::max(count, before));
    }
    size_t CountLog(const std::string& text) const
    {
        return size_t(std::count_if(logTexts.begin(), logTexts.end(),
                                    [&](const std::string& t) { return t.find(text) != std::string::npos; }));
    }
    std::vector<U32> exOut;
};

class Disassembly : public TargetTest
{
protected:
    void SetUp() override
    {
        TargetTest::SetUp();
        Run(device->ScheduleConnect(CM_DOWNLOAD_RESET));
        ASSERT_TRUE(device->IsConnected());
        DownloadThroughJobs();
        Run(device->ScheduleReset(RM_RESET_HALT));
        ASSERT_TRUE(device->IsHalted());
        ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/demo_cm3.elf")), 0);
        ASSERT_EQ(ICACHE_Init(), 0);
        Drain();
    }
    void TearDown() override
    {
        CDeviceTestAccess::SetCanAccessMemWhileRunning(true);
        device->LockJobs();
        ICACHE_Clear();
        device->UnlockJobs();
        MCACHE_Reset();
        ElfWrap::Close();
        TargetTest::TearDown();
    }

    void DownloadThroughJobs()
    {
        std::vector<U32> ranges;
        std::vector<U8> image;
        for (const CDemoFirmware::SEGMENT& s : Demo().Segments()) {
            ranges.push_back(s.addr);
            ranges.push_back(s.addr + U32(s.data.size()));
            image.insert(image.end(), s.data.begin(), s.data.end());
        }
        Run(device->ScheduleWriteMemMultiple(U32(ranges.size() / 2), ranges.data(), U32(image.size()),
                                             image.data(), 1024, AW_AUTO, MAF_DOWNLOAD));
        Run(device->ScheduleEndDownload("demo_cm3.elf"));
        ASSERT_EQ(device->GetDownloadResult(), 0);
    }
};

TEST_F(Disassembly, RangesFillTexts)
{
    CDisassListener listener;
    const U32 ranges[] = {kMainStart, kMainEnd, kLeafStart, kLeafEnd, 0x100, 0x100, 0x200, 0x100};
    Run(device->ScheduleDisassAranges(4, ranges));
    EXPECT_EQ(listener.calls, std::vector<std::string>{"ArangesDone(4)"});
    for (U32 a : {kMainStart, kLeafStart}) {
        const U32 end = a == kMainStart ? kMainEnd : kLeafEnd;
        for (; a < end; a += 2) {
            if (!ICACHE_IsCodeAddr(a)) continue;
            SCOPED_TRACE(a);
            EXPECT_FALSE(ICACHE_GetInstText(a).isEmpty());
            EXPECT_NE(ICACHE_GetInstText(a), QStringLiteral("?"));
        }
    }
    EXPECT_EQ(ICACHE_GetInstText(0x82), QStringLiteral("BL      <KVT_Init> ;160"));
    EXPECT_EQ(ICACHE_GetInstText(0x5C), QStringLiteral("")); // Middle was not asked
    EXPECT_EQ(ICACHE_GetInstText(0x100), QStringLiteral(""));
    EXPECT_EQ(ICACHE_GetInstText(0x200), QStringLiteral(""));

    const U32 addrs[] = {0x5C, 0x60};
    Run(device->ScheduleDisassInst(2, addrs));
    EXPECT_EQ(listener.calls.back(), "InstDone(2)");
    EXPECT_EQ(ICACHE_GetInstText(0x5C), QStringLiteral("BL      <Leaf> ;50"));
    EXPECT_EQ(device->ScheduleDisassInst(0, addrs), -1);
    EXPECT_EQ(device->ScheduleDisassAranges(1, nullptr), -1);
    EXPECT_EQ(OnDevice([&] { return device->DisassAddrRange(0x100, 0x80); }), -1);
    EXPECT_EQ(OnDevice([&] { return device->DisassAddrRange(0, 1000001); }), -1);
}

TEST_F(Disassembly, FailedAddressIsNotAskedAgainUntilCleared)
{
    CDisassListener listener;
    const std::string failed = "DisassInst: disassembly failed for instruction: 30000000";
    EXPECT_EQ(OnDevice([&] { return device->DisassInst(kHole); }), 2u);
    EXPECT_EQ(ICACHE_GetInstText(kHole), QStringLiteral("?"));
    EXPECT_EQ(listener.CountLog(failed), 1u);
    // The stored "?" answers: the probe is not asked.
    EXPECT_EQ(OnDevice([&] { return device->DisassInst(kHole); }), 2u);
    EXPECT_EQ(listener.CountLog(failed), 1u);
    device->LockJobs();
    ICACHE_Clear();
    device->UnlockJobs();
    EXPECT_EQ(OnDevice([&] { return device->DisassInst(kHole); }), 2u);
    EXPECT_EQ(listener.CountLog(failed), 2u);
}

// The disassembly window asks for the size of the instruction after its last row on every 10 ms
// tick; at an unreadable place (the PC 0xFFFFFFFE of a target without a program) each ask is a
// failed read. It is logged once until the target changes.
TEST_F(Disassembly, ARepeatedFailedReadIsLoggedOnceUntilTheTargetChanges)
{
    CDisassListener listener;
    const std::string half = "ReadHalfWord: Tarvo API call failed";
    const std::string word = "ReadWord: Tarvo API call failed";
    auto ticks = [&](U32 address) {
        for (int tick = 0; tick < 50; ++tick)
            ASSERT_EQ(ICACHE_GetInstSize(address), 2u);
        Drain();
    };
    ticks(kHole);
    EXPECT_EQ(listener.CountLog(half), 1u);
    // The device thread's reads of the place are the same place; another place is logged.
    U16 value16 = 0;
    U32 value32 = 0;
    EXPECT_EQ(OnDevice([&] { return device->ReadHalfWord(kHole, &value16); }), -1);
    EXPECT_EQ(listener.CountLog(half), 1u);
    ticks(kHole + 2);
    EXPECT_EQ(listener.CountLog(half), 2u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(OnDevice([&] { return device->ReadWord(kHole, &value32); }), -1);
    EXPECT_EQ(listener.CountLog(word), 1u);
    // Reads that do not fail and read jobs change nothing.
    EXPECT_EQ(ICACHE_GetInstSize(kMainStart), 2u);
    Run(device->ScheduleReadMem(kHole, 4, 0, AW_DEFAULT, 0));
    ticks(kHole);
    EXPECT_EQ(listener.CountLog(half), 2u);

    // A memory write, a reset, a step and a new connection each make the failure loggable again.
    const U8 data[4] = {1, 2, 3, 4};
    Run(device->ScheduleWriteMem(kRam, 4, data, 0, AW_DEFAULT, 0));
    ticks(kHole);
    EXPECT_EQ(listener.CountLog(half), 3u);
    Run(device->ScheduleReset(RM_RESET_HALT));
    ticks(kHole);
    EXPECT_EQ(listener.CountLog(half), 4u);
    Run(device->ScheduleStepInst());
    ticks(kHole);
    EXPECT_EQ(listener.CountLog(half), 5u);
    OnDevice([&] { return device->Disconnect(); });
    Run(device->ScheduleConnect(CM_ATTACH_HALT));
    ASSERT_TRUE(device->IsConnected());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(OnDevice([&] { return device->ReadHalfWord(kHole, &value16); }), -1);
    EXPECT_EQ(listener.CountLog(half), 6u);
    EXPECT_EQ(listener.CountLog(word), 1u);
}

TEST_F(Disassembly, MemoryCallbackTakesImageThenCacheThenProbe)
{
    const U16 imageValue = 0xB508; // push {r3, lr} at main
    U16 value = 0x1234;
    MCACHE_AllocPage(0);
    MCACHE_AllocPage(kRam >> 16);
    ASSERT_EQ(MCACHE_WriteItem(kMainStart, 2, &value), 0);
    ASSERT_EQ(TARVOARM_WriteU16(kRam + 0x100, 0xBEEF), 0);
    value = 0x5678;
    ASSERT_EQ(MCACHE_WriteItem(kRam + 0x100, 2, &value), 0);

    // The next probe read fails: the image and the cache answer without asking it.
    ProbeCommand("Test.FailNext ReadMemU16");
    EXPECT_EQ(ICACHE_ReadTargetMemory(kMainStart, 2), imageValue);
    EXPECT_EQ(ICACHE_ReadTargetMemory(kRam + 0x100, 2), 0x5678);
    U16 probe = 0;
    U8 status = 0;
    EXPECT_LT(TARVOARM_ReadMemU16(kRam + 0x100, 1, &probe, &status), 1); // the failure was still due

    // Without a valid item the probe answers and the item is kept.
    ASSERT_EQ(TARVOARM_WriteU16(kRam + 0x200, 0xCAFE), 0);
    EXPECT_EQ(ICACHE_ReadTargetMemory(kRam + 0x200, 2), 0xCAFE);
    value = 0;
    EXPECT_EQ(MCACHE_ReadItem(kRam + 0x200, 2, &value), 0);
    EXPECT_EQ(value, 0xCAFE);
    // A word at a halfword address, and what cannot be read.
    ASSERT_EQ(TARVOARM_WriteU32(kRam + 0x300, 0x22221111), 0);
    ASSERT_EQ(TARVOARM_WriteU32(kRam + 0x304, 0x44443333), 0);
    EXPECT_EQ(ICACHE_ReadTargetMemory(kRam + 0x302, 4), 0x33332222);
    EXPECT_EQ(ICACHE_ReadTargetMemory(kHole, 2), -1);
    EXPECT_EQ(ICACHE_ReadTargetMemory(kRam + 0x400, 1), -1);
}

TEST_F(Disassembly, WalksBeforeAndAfterAnAddress)
{
    struct
    {
        U32 addr, count, before, capacity;
        int result;
        std::vector<U32> out;
    } cases[] = {
        {kMainStart, 4, 0, 8, 0, {0x80, 0x82, 0x86, 0x8A}},
        {kMainStart, 4, 0, 2, -1, {0x80, 0x82}},
        {kMainStart, 0, 0, 8, 0, {}},
        {0xFFFFFFFC, 2, 0, 8, 0, {0xFFFFFFFC, 0xFFFFFFFE}},
        {0xFFFFFFFC, 3, 0, 8, -1, {0xFFFFFFFC, 0xFFFFFFFE}},
        {0x8E, 0, 3, 3, 0, {0x82, 0x86, 0x8A}},
        {0x8E, 0, 3, 2, 0, {0x82, 0x86}},
        {0x88, 0, 2, 2, 0, {0x82, 0x86}}, // inside an instruction: the one holding it precedes
        {0x4, 0, 3, 3, -1, {}},           // too close to the start
        {kMainStart, 4, 0, 0, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.addr << " " << c.count << " " << c.before << " " << c.capacity);
        std::vector<U32> out(8, 0xAAAAAAAA);
        EXPECT_EQ(
            OnDevice([&] { return device->DisassInsts(c.addr, c.count, c.before, c.capacity, out.data()); }),
            c.result);
        out.resize(c.out.size());
        EXPECT_EQ(out, c.out);
    }
    EXPECT_EQ(OnDevice([&] { return device->DisassInsts(kMainStart, 1, 0, 1, nullptr); }), -1);

    // As a job, the listener hears of it whatever the result.
    CDisassListener listener;
    Run(device->ScheduleDisassInstsEx(0x8E, 0, 3, true));
    Run(device->ScheduleDisassInstsEx(0x4, 0, 3, false));
    EXPECT_EQ(device->ScheduleDisassInstsEx(0x8E, 0, 0, false), -1);
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"InstsExDone(0x8E,0,3)", "InstsExDone(0x4,0,3)"}));
}

TEST_F(Disassembly, RunningTargetAndMemoryAccessCapability)
{
    CDisassListener listener;
    Run(Schedule(JT_CONTINUE));
    ASSERT_FALSE(device->IsHalted());
    // The simulated target reads memory while it runs.
    EXPECT_EQ(device->DisassInst(kLeafStart), 4u);
    EXPECT_FALSE(ICACHE_GetInstText(kLeafStart).isEmpty());
    // A backend without that capability (the GDB backend) refuses.
    CDeviceTestAccess::SetCanAccessMemWhileRunning(false);
    EXPECT_EQ(device->DisassInst(0x54), 0u);
    EXPECT_EQ(ICACHE_GetInstText(0x54), QStringLiteral(""));
    Drain();
    EXPECT_EQ(listener.CountLog("DisassInst: cannot read memory while target is running"), 1u);
    ASSERT_EQ(TARVOARM_Halt(), 0);
    CDeviceTestAccess::SetHalted(true);
    EXPECT_EQ(device->DisassInst(0x54), 2u);

    device->LockJobs();
    device->Disconnect();
    device->UnlockJobs();
    EXPECT_EQ(device->DisassInst(0x56), 0u);
    Drain();
    EXPECT_TRUE(listener.HasLog("DisassInst: not connected"));
}

// The Thumb kind follows the device family; ARM7 cores have 16-bit Thumb with BL in two halves.
TEST_F(Disassembly, ThumbKindFromTheDeviceFamily)
{
    struct
    {
        int family;
        U32 kind;
        U32 size;
        bool blPrefix;
        U32 mode;
    } cases[] = {
        {DF_ARM7, ICACHE_THUMB_16, 2, true, ICACHE_MODE_THUMB},
        {DF_CORTEX_M3, ICACHE_THUMB_2, 4, false, ICACHE_MODE_THUMB},
        {DF_NONE, ICACHE_THUMB_NONE, 4, false, ICACHE_MODE_ARM},
    };
    const int family = device->GetDeviceFamily();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        CDeviceTestAccess::SetDeviceFamily(c.family);
        ASSERT_EQ(ICACHE_Init(), 0);
        EXPECT_EQ(ICACHE_GetThumbKind(), c.kind);
        // 0x5C bl Leaf, as it reads undecoded.
        EXPECT_EQ(ICACHE_DecodeSize(0x5C), c.size);
        EXPECT_EQ(ICACHE_IsThumbBLPrefix(0x5C), c.blPrefix);
        EXPECT_EQ(ICACHE_DecodeMode(0x5C), c.mode);
    }
    CDeviceTestAccess::SetDeviceFamily(family);
}

// The init with its decoding on a pool thread answers as the whole one: a reader right after it
// finishes the decoding first, one after the pool thread has ended reads what that decoded, and a
// clear stops the parts left.
TEST_F(Disassembly, InitInBackgroundAnswersAsTheWholeInit)
{
    const auto entries = [] {
        std::vector<U64> infos;
        for (U32 a = 0; a < 0x300; a += 2)
            infos.push_back(ICACHE_GetEntryInfo(a));
        return infos;
    };
    ASSERT_EQ(ICACHE_Init(), 0);
    const std::vector<U64> whole = entries();
    ASSERT_GT(std::count_if(whole.begin(), whole.end(), [](U64 info) { return info != 0; }), 50);

    ICACHE_InitInBackground();
    EXPECT_EQ(entries(), whole);
    ICACHE_InitInBackground();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ICACHE_IsInitPending())
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    EXPECT_EQ(entries(), whole);

    ICACHE_InitInBackground();
    device->LockJobs();
    ICACHE_Clear();
    device->UnlockJobs();
    EXPECT_FALSE(ICACHE_IsInitPending());
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(ICACHE_GetEntryInfo(kMainStart), 0u);
}

// This thread reads texts, counts and entries while the device thread disassembles the same
// addresses, and disassembles some of them itself: every address ends with one text.
TEST_F(Disassembly, ReaderWhileTheDeviceThreadDisassembles)
{
    CDisassListener listener;
    constexpr U32 kEnd = 0x300;
    const U32 ranges[] = {0, kEnd};
    ASSERT_EQ(device->ScheduleDisassAranges(1, ranges), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    U32 sweep = 0;
    while (listener.calls.empty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        for (U32 a = 0; a < kEnd; a += 2) {
            (void)ICACHE_GetInstText(a);
            (void)ICACHE_IsConditional(a);
            (void)ICACHE_GetInstSize(a);
        }
        (void)ICACHE_CountInstructions(0, 2 * (sweep % 0x180));
        device->DisassInst((2 * sweep) % kEnd);
        sweep++;
        CDeviceEventProcess(1000);
    }
    EXPECT_EQ(listener.calls, std::vector<std::string>{"ArangesDone(1)"});
    WaitIdle();
    for (U32 a = kMainStart; a < kMainEnd; a += 2) {
        if (ICACHE_IsCodeAddr(a)) {
            EXPECT_FALSE(ICACHE_GetInstText(a).isEmpty()) << a;
        }
    }
}

} // namespace
