/*
 * Drives the device's memory, register, coprocessor and data-location access against a simulated
 * target. Work goes in by two paths: scheduled jobs, whose results come back as callbacks that the
 * listener turns into strings, and direct device calls run through OnDevice, whose return values
 * and buffers are checked at once. The TARVOARM calls go straight to the probe, so they prepare
 * target contents and verify them independently of the device code under test. Probe commands arm
 * a failure for a named probe call, which shows which call the device chose and how it recovers.
 * The fixture connects, downloads and halts before each test.
 */
#include "TargetTestSupport.h"

#include "device/CopReg.h"
#include "elf/ELF.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <numeric>
#include <thread>

namespace {

// The simulated Cortex-M3: RAM at 0x20000000 for 256 KB with a hole after it, flash from 0.

// Receives the read results as the data provider and everything else as a listener.
class CAccessListener : public CTargetListener
{
public:
    // The strings in the call list carry address and size; the contents are kept here, in order of
    // arrival.
    std::vector<MEM_READ> memReads;
    // Shared by the register reads and the multi-location read, so it holds the values of the
    // latest one. Values are 64 bits wide so that -1 can mark a failure beside any 32-bit register
    // value.
    std::vector<I64> regValues;
    Bytes locBytes;

    // Declared last and so destroyed first, before the vectors that the read callback fills.
    const CScopedDataProvider asProvider{this};

    void OnDeviceReadMemDone(U32 address, U32 size, U8* data, U8* status) override
    {
        // Copies data and status, so a test can compare them after the callback has returned.
        memReads.push_back({address, Bytes(data, data + size), Bytes(status, status + size)});
        Add("ReadMemDone(" + Hex(address) + "," + std::to_string(size) + ")");
    }
    void OnDeviceWriteMemDone(U32 address, U32 size, U8*) override
    {
        Add("WriteMemDone(" + Hex(address) + "," + std::to_string(size) + ")");
    }
    void OnDeviceWriteMemFailed(U32 address, U32 size, U8*) override
    {
        Add("WriteMemFailed(" + Hex(address) + "," + std::to_string(size) + ")");
    }
    // Addresses and data are left out of the string; tests of multiple writes check the memory
    // itself.
    void OnDeviceWriteMemMultipleDone(U32 count, U32*, U8*, U8*) override
    {
        Add("WriteMultipleDone(" + std::to_string(count) + ")");
    }
    void OnDeviceWriteMemMultipleFailed(U32 count, U32*, U8*, U8*) override
    {
        Add("WriteMultipleFailed(" + std::to_string(count) + ")");
    }
    void OnDeviceEndDownloadDone(const char* file) override { Add(std::string("EndDLDone(") + file + ")"); }
    void OnDeviceEndDownloadFailed(const char* file, int result) override
    {
        Add(std::string("EndDLFailed(") + file + "," + std::to_string(result) + ")");
    }
    void OnDeviceReadRegDone(U32 reg, I64 value) override
    {
        regValues = {value};
        Add("ReadRegDone(" + std::to_string(reg) + ")");
    }
    void OnDeviceReadRegsDone(U32 count, U32*, I64* values) override
    {
        regValues.assign(values, values + count);
        Add("ReadRegsDone(" + std::to_string(count) + ")");
    }
    void OnDeviceReadRegsFailed(U32 count, U32*) override
    {
        Add("ReadRegsFailed(" + std::to_string(count) + ")");
    }
    void OnDeviceWriteRegDone(U32 reg, I64 value) override
    {
        Add("WriteRegDone(" + std::to_string(reg) + "," + Hex(U64(value)) + ")");
    }
    void OnDeviceReadCPRDone(const ARM_CPR*, I64 value) override
    {
        Add("ReadCPRDone(" + Hex(U64(value)) + ")");
    }
    // The last id field is part of the string so that a test can tell apart registers that differ
    // in it.
    void OnDeviceReadCPRFailed(const ARM_CPR* id) override
    {
        Add("ReadCPRFailed(" + std::to_string(id->CpNum) + "," + std::to_string(id->Op2) + ")");
    }
    void OnDeviceWriteCPRFailed(const ARM_CPR* id) override
    {
        Add("WriteCPRFailed(" + std::to_string(id->CpNum) + ")");
    }
    void OnDeviceReadLocDone(const ELF_SYM_LOC& loc, U32 size, U8* value) override
    {
        // The raw bytes are kept rather than a number, because their order depends on the target's
        // byte order.
        locBytes.assign(value, value + size);
        Add("ReadLocDone(" + std::to_string(loc.kind) + "," + std::to_string(size) + ")");
    }
    void OnDeviceReadLocFailed(const ELF_SYM_LOC& loc, U32 size) override
    {
        Add("ReadLocFailed(" + std::to_string(loc.kind) + "," + std::to_string(size) + ")");
    }
    // The tag is the number given when the job was scheduled; recording it proves it comes back
    // unchanged.
    void OnDeviceReadLocsDone(U32 count, const ELF_SYM_LOC*, I64* values, U32 tag) override
    {
        regValues.assign(values, values + count);
        Add("ReadLocsDone(" + std::to_string(count) + "," + std::to_string(tag) + ")");
    }
    void OnDeviceWriteLocDone(const ELF_SYM_LOC& loc, U32 size, U64) override
    {
        Add("WriteLocDone(" + std::to_string(loc.kind) + "," + std::to_string(size) + ")");
    }
    void OnDeviceWriteLocFailed(const ELF_SYM_LOC& loc, U32 size, U64) override
    {
        Add("WriteLocFailed(" + std::to_string(loc.kind) + "," + std::to_string(size) + ")");
    }
    // The strings of the four progress callbacks all contain "Progress", which Outcomes relies on
    // to filter them out.
    void OnDeviceSetProgressMsg(const char* text) override { Add(std::string("ProgressMsg(") + text + ")"); }
    void OnDeviceStartProgress(int a, int b) override
    {
        Add("StartProgress(" + std::to_string(a) + "," + std::to_string(b) + ")");
    }
    void OnDeviceSetProgressValue(int value) override { Add("Progress(" + std::to_string(value) + ")"); }
    void OnDeviceEndProgress() override { Add("EndProgress"); }

    // The calls without the progress display.
    std::vector<std::string> Outcomes() const
    {
        std::vector<std::string> out;
        // Matches by substring, so a new callback string containing "Progress" would vanish from
        // the outcomes as well.
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                     [](const std::string& c) { return c.find("Progress") == std::string::npos; });
        return out;
    }
};

class MemoryAccess : public TargetTest
{
protected:
    void SetUp() override
    {
        // The base setup must come first because it provides the device. The final drain takes up
        // the notifications of the download and reset, so a listener made later in a test starts
        // with an empty list.
        TargetTest::SetUp();
        ConnectAndDownload();
        Run(device->ScheduleReset(RM_RESET_HALT));
        ASSERT_TRUE(device->IsHalted());
        Drain();
    }

    // Writes through the probe and past the device, so a wrong device write path cannot hide a
    // wrong device read. A failed assertion leaves this helper but not the calling test.
    void Fill(U32 addr, const Bytes& bytes)
    {
        ASSERT_EQ(TARVOARM_WriteMem(addr, U32(bytes.size()), bytes.data()), 0);
    }

    // Runs a direct read and returns its byte count. Both buffers start as 0xAA, which lets a test
    // tell bytes the device set from bytes it left alone.
    int Read(U32 addr, U32 count, U32 chunk, I8 width, U32 flags, Bytes* data, Bytes* status)
    {
        // One byte more, so that even an empty read has buffers.
        data->assign(count + 1, 0xAA);
        status->assign(count + 1, 0xAA);
        const int n = OnDevice(
            [&] { return device->ReadMem(addr, count, chunk, width, flags, data->data(), status->data()); });
        // Cuts off the extra byte, so the vectors compare directly with expected ones of the
        // requested length.
        data->resize(count);
        status->resize(count);
        return n;
    }

    // Until the device's halt watching has found the core stopped and ended its halt sequence;
    // false after a generous limit.
    bool WaitHaltSeen()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            // The three conditions are read under one job lock, so they describe the same moment.
            // The drain follows outside the lock and also runs on success, so that callbacks of
            // the halt are delivered before the caller goes on.
            device->LockJobs();
            const bool seen = !device->IsRunning() && device->IsHalted() && !device->IsHaltSequenceInProgress();
            device->UnlockJobs();
            Drain();
            if (seen) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

// ---- Reads --------------------------------------------------------------------------------------------

TEST_F(MemoryAccess, ReadJobsCarryTheStatusOfEveryByte)
{
    // RAM ends 16 bytes after the start of this pattern, so the 32-byte read below is half RAM and
    // half hole.
    const Bytes ram = Pattern(16, 0x31);
    Fill(kRamEnd - 16, ram);
    CAccessListener listener;
    // A partly successful read is reported as done with a status for each byte; the next one, with
    // no readable byte at all, is reported as failed.
    Run(device->ScheduleReadMem(kRamEnd - 16, 32, 0, AW_DEFAULT, 0));
    Run(device->ScheduleReadMem(kHole, 8, 0, AW_DEFAULT, 0));
    // An empty read is refused when it is scheduled, so no job runs and no callback follows.
    EXPECT_EQ(device->ScheduleReadMem(kRam, 0, 0, AW_DEFAULT, 0), -1);
    Run(0);
    ASSERT_EQ(listener.calls,
              (std::vector<std::string>{"ReadMemDone(0x2003FFF0,32)", "ReadMemFailed(0x30000000,8)"}));
    // The bytes before the hole are read, the ones in it are zero and marked.
    Bytes data = ram;
    // The expected data is the 16 RAM bytes followed by 16 zeros; in the status, 0 means read and
    // 1 means not read.
    data.resize(32, 0);
    Bytes status(32, 0);
    std::fill(status.begin() + 16, status.end(), 1);
    EXPECT_EQ(listener.memReads[0].data, data);
    EXPECT_EQ(listener.memReads[0].status, status);
}

TEST_F(MemoryAccess, RefusedRangesTransferNothing)
{
    CAccessListener listener;
    Bytes data;
    Bytes status;
    struct Case
    {
        U32 addr;
        U32 count;
        const char* log;
    };
    // The end address has to stay below 0xFFFFFFFF: 0xFFFFFF00 plus 0x200 wraps around, and
    // 0xFFFFFFF0 plus 0x0F gives exactly 0xFFFFFFFF, which is refused too.
    const Case cases[] = {
        {kRam, 0, "ReadMem: byte count is 0"},
        {0xFFFFFF00u, 0x200, "ReadMem: outside address range"},
        {0xFFFFFFF0u, 0x0F, "ReadMem: outside address range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        // Direct memory access returns a byte count, so a refusal is 0 and not -1; the log text
        // tells the reasons apart.
        EXPECT_EQ(Read(c.addr, c.count, 0, 0, 0, &data, &status), 0);
        EXPECT_TRUE(listener.HasLog(c.log));
        // A refused read leaves the buffers as they were.
        EXPECT_TRUE(std::all_of(status.begin(), status.end(), [](U8 s) { return s == 0xAA; }));
    }
    U8 byte = 0;
    // The status buffer is required even for one byte, since the status is how a failed byte is
    // told from a zero.
    EXPECT_EQ(OnDevice([&] { return device->ReadMem(kRam, 1, 0, 0, 0, &byte, nullptr); }), 0);
    EXPECT_TRUE(listener.HasLog("ReadMem: invalid status buffer"));
    EXPECT_EQ(OnDevice([&] { return device->WriteMem(kRam, 4, 0, 0, 0, nullptr); }), 0);
    EXPECT_TRUE(listener.HasLog("WriteMem: invalid data buffer"));
}

// Which probe call serves a read shows in which injected failure makes it fail.
TEST_F(MemoryAccess, ItemReadsOnlyForAlignedItems)
{
    const Bytes ram = Pattern(32, 0x10);
    Fill(kRam, ram);
    // The field failing names the probe call made to fail, and read is the byte count expected
    // then: 0 if the device used that call, the full count if it used another one.
    struct Case
    {
        U32 offset;
        U32 count;
        U32 flags;
        const char* failing;
        int read;
    };
    // Sizes 1, 2, 4 and 8 at a multiple of the size use the matching item call: two bytes at
    // offset 2 survive a failing ReadMemEx but not a failing ReadMemU16. Misaligned items, such as
    // two bytes at offset 1 or four at offset 2, and odd lengths use the block read. The
    // hardware-read flag moves the access to ReadMemHW.
    const Case cases[] = {
        {1, 2, 0, "ReadMemEx", 0},  {2, 2, 0, "ReadMemEx", 2},           {2, 2, 0, "ReadMemU16", 0},
        {2, 4, 0, "ReadMemEx", 0},  {4, 4, 0, "ReadMemU32", 0},          {4, 4, 0, "ReadMemEx", 4},
        {8, 8, 0, "ReadMemU64", 0}, {3, 1, 0, "ReadMemU8", 0},           {3, 1, 0, "ReadMemEx", 1},
        {0, 3, 0, "ReadMemEx", 0},  {1, 3, MAF_HW_READ, "ReadMemHW", 0}, {1, 3, MAF_HW_READ, "ReadMemEx", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.count) + " " + c.failing);
        ProbeCommand((std::string("Test.FailNext ") + c.failing).c_str());
        Bytes data;
        Bytes status;
        EXPECT_EQ(Read(kRam + c.offset, c.count, 0, 0, c.flags, &data, &status), c.read);
        // Disarms the failure. Where the device used another call the failure is still waiting and
        // would hit a later case.
        ProbeCommand((std::string("Test.FailNext ") + c.failing + " 0").c_str());
        // A failed read hands back zeros with status 1, not the 0xAA of the buffer.
        const Bytes expected =
            c.read ? Bytes(ram.begin() + c.offset, ram.begin() + c.offset + c.count) : Bytes(c.count, 0);
        EXPECT_EQ(data, expected);
        EXPECT_EQ(status, Bytes(c.count, c.read ? 0 : 1));
    }
}

TEST_F(MemoryAccess, ChunksShowProgressAboveFourThousandBytes)
{
    // One byte more than the chunk size, the smallest range that needs a second chunk.
    const Bytes ram = Pattern(4001, 0x55);
    Fill(kRam, ram);
    for (U32 count : {4000u, 4001u}) {
        SCOPED_TRACE(count);
        CAccessListener listener;
        // The single read fails, so the chunks of 4000 bytes read the range.
        ProbeCommand("Test.FailNext ReadMemEx");
        Bytes data;
        Bytes status;
        // With 4001 bytes the failed single read is followed by a chunk of 4000 and one of 1, both
        // of which succeed because the armed failure is already spent.
        const int n = Read(kRam, count, 4000, 0, 0, &data, &status);
        if (count == 4000) {
            // One chunk as large as the rest is not read again.
            EXPECT_EQ(n, 0);
            EXPECT_EQ(listener.calls, std::vector<std::string>{"EndProgress"});
        } else {
            // The two chunks give two progress steps, 0 and 1, between the start and the end of
            // the display.
            EXPECT_EQ(n, 4001);
            EXPECT_EQ(data, ram);
            EXPECT_EQ(status, Bytes(count, 0));
            EXPECT_EQ(listener.calls,
                      (std::vector<std::string>{"ProgressMsg(Reading Memory...)", "StartProgress(0,1)",
                                                "Progress(0)", "Progress(1)", "EndProgress"}));
        }
    }
    // With the item-wise retry the rest comes item by item.
    ProbeCommand("Test.FailNext ReadMemEx");
    Bytes data;
    Bytes status;
    // The same length and chunk size gave 0 bytes above; the retry flag makes the difference.
    // Starting at offset 1 also makes the 4-byte items misaligned, and the range ends with the
    // last pattern byte.
    EXPECT_EQ(Read(kRam + 1, 4000, 4000, 4, MAF_ITEMWISE_RETRY, &data, &status), 4000);
    EXPECT_EQ(data, Bytes(ram.begin() + 1, ram.end()));
}

TEST_F(MemoryAccess, ItemWiseRetryReadsUpToTheHole)
{
    // Eight bytes of RAM are followed by the hole, so the 16-byte read below can succeed for its
    // first half.
    const Bytes ram = Pattern(8, 0x70);
    Fill(kRamEnd - 8, ram);
    Bytes data;
    Bytes status;
    // The single read fails outright; the chunks read on and retry item by item up to the hole.
    ProbeCommand("Test.FailNext ReadMemEx");
    // The first two chunks of 4 cover the RAM. The third begins in the hole, where the 2-byte
    // items fail as well, so the count stays at 8.
    EXPECT_EQ(Read(kRamEnd - 8, 16, 4, 2, MAF_ITEMWISE_RETRY, &data, &status), 8);
    Bytes expected = ram;
    expected.resize(16, 0);
    EXPECT_EQ(data, expected);
    // Built as all failed, then the eight bytes before the hole are marked as read.
    Bytes expectedStatus(16, 1);
    std::fill(expectedStatus.begin(), expectedStatus.begin() + 8, 0);
    EXPECT_EQ(status, expectedStatus);
}

TEST_F(MemoryAccess, HaltDuringAccessHaltsARunningCoreAndResumesIt)
{
    CAccessListener listener;
    // A branch to itself keeps the core running.
    Fill(kRam + 0x800, Bytes{0xFE, 0xE7});
    // Points the PC at the branch, so that the continue below starts there and not in the demo
    // program.
    ASSERT_EQ(TARVOARM_WriteReg(15, kRam + 0x800), 0);
    Run(Schedule(JT_CONTINUE, GO_USER));
    // Both views are checked: what the device believes and what the probe reports. The test
    // depends on them agreeing here.
    ASSERT_TRUE(device->IsRunning());
    ASSERT_EQ(TARVOARM_IsHalted(), 0);
    // The device's halt watching finds the core where a failed resume left it; the core runs on
    // through the device, which then knows it runs.
    const auto resume = [&] {
        // The wait comes first because the core stopped behind the device's back; continuing
        // before the halt is noticed would act on a stale state. Assertions in this lambda end
        // just the lambda, so its callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(WaitHaltSeen());
        Run(Schedule(JT_CONTINUE, GO_USER));
        ASSERT_TRUE(device->IsRunning());
        ASSERT_EQ(TARVOARM_IsHalted(), 0);
    };
    Bytes data;
    Bytes status;
    // The resume after the read fails here, so the core stays where the access halted it.
    ProbeCommand("Test.FailNext GoEx");
    // The failed resume does not spoil the result: all 16 bytes are delivered. The core standing
    // still afterwards is the evidence that the access did halt it.
    EXPECT_EQ(Read(kRam, 16, 0, 0, MAF_HALT_DURING_ACCESS, &data, &status), 16);
    EXPECT_EQ(TARVOARM_IsHalted(), 1);
    ASSERT_NO_FATAL_FAILURE(resume());
    // With no failure armed the core runs again after the read, so the halt is invisible from
    // outside.
    EXPECT_EQ(Read(kRam, 16, 0, 0, MAF_HALT_DURING_ACCESS, &data, &status), 16);
    EXPECT_EQ(TARVOARM_IsHalted(), 0);
    Bytes bytes = Pattern(8, 1);
    ProbeCommand("Test.FailNext GoEx");
    // The write takes the same path: halted for the access, data written, and the failed resume
    // leaves the core stopped.
    EXPECT_EQ(OnDevice([&] {
                  return device->WriteMem(kRam + 0x100, 8, 0, 0, MAF_HALT_DURING_ACCESS, bytes.data());
              }),
              8);
    EXPECT_EQ(TARVOARM_IsHalted(), 1);
    EXPECT_EQ(RawRead(kRam + 0x100, 8), bytes);
    // Without the flag nothing halts the core.
    ASSERT_NO_FATAL_FAILURE(resume());
    ProbeCommand("Test.FailNext GoEx");
    // The armed failure has no effect because no resume takes place; a core that is still running
    // shows it was never halted.
    EXPECT_EQ(Read(kRam, 16, 0, 0, 0, &data, &status), 16);
    EXPECT_EQ(TARVOARM_IsHalted(), 0);
    // Disarms the unused failure and stops the endless loop, so the test ends with the core
    // halted.
    ProbeCommand("Test.FailNext GoEx 0");
    ASSERT_EQ(TARVOARM_Halt(), 0);
}

// ---- Writes and the download bracket -------------------------------------------------------------------

TEST_F(MemoryAccess, WriteJobsAndTheDownloadBracket)
{
    // Collects the outcomes of the four scheduled writes below, which are compared as one list so
    // that their order is checked as well.
    CAccessListener listener;
    const Bytes code = Pattern(24, 0x90);
    const Bytes ram = Pattern(13, 0x20);
    // Flash takes writes only inside the bracket; a short write is a failed job.
    Run(device->ScheduleWriteMem(0x8000, 24, code.data(), 0, AW_DEFAULT, 0));
    // The same flash write as before, now with the download flag, which opens and closes the
    // bracket around the data.
    Run(device->ScheduleWriteMem(0x8000, 24, code.data(), 0, AW_DEFAULT, MAF_DOWNLOAD));
    // An unaligned start and a length of 13 that is no multiple of the chunk size 4.
    Run(device->ScheduleWriteMem(kRam + 3, 13, ram.data(), 4, AW_BYTE, 0));
    // Four bytes fit before the end of RAM and nine do not. The job fails, yet the four that fit
    // are written, as the read-back below shows.
    Run(device->ScheduleWriteMem(kRamEnd - 4, 13, ram.data(), 0, AW_DEFAULT, 0));
    // A null buffer is refused at scheduling, so it adds nothing to the list of calls.
    EXPECT_EQ(device->ScheduleWriteMem(kRam, 4, nullptr, 0, AW_DEFAULT, 0), -1);
    EXPECT_EQ(listener.calls,
              (std::vector<std::string>{"WriteMemFailed(0x8000,24)", "ProgressMsg(Writing Memory...)",
                                        "StartProgress(0,0)", "EndProgress", "WriteMemDone(0x8000,24)",
                                        "WriteMemDone(0x20000003,13)", "WriteMemFailed(0x2003FFFC,13)"}));
    EXPECT_EQ(RawRead(0x8000, 24), code);
    EXPECT_EQ(RawRead(kRam + 3, 13), ram);
    EXPECT_EQ(RawRead(kRamEnd - 4, 4), Bytes(ram.begin(), ram.begin() + 4));
    EXPECT_EQ(device->GetDownloadResult(), 0);
}

TEST_F(MemoryAccess, EndDownloadCarriesTheProbeResult)
{
    const Bytes code = Pattern(8, 0x44);
    // Zero is success; the negative results must come through with their own value and not be
    // folded into a general -1.
    for (int result : {0, -1, -2, -3, -4}) {
        SCOPED_TRACE(result);
        CAccessListener listener;
        // Sets what the probe answers when the bracket is closed.
        ProbeCommand(("Test.EndDownloadResult " + std::to_string(result)).c_str());
        Run(device->ScheduleWriteMem(0x8100, 8, code.data(), 0, AW_DEFAULT, MAF_DOWNLOAD));
        // The write job closes its own bracket, so the result is known before the closing job is
        // scheduled.
        EXPECT_EQ(device->GetDownloadResult(), result);
        // The closing job repeats the bracket's result.
        Run(device->ScheduleEndDownload("demo.elf"));
        const std::string end =
            result ? "EndDLFailed(demo.elf," + std::to_string(result) + ")" : "EndDLDone(demo.elf)";
        // Although the data itself went down, a failed closing of the bracket turns the write into
        // a failed one.
        const std::string write = result ? "WriteMemFailed(0x8100,8)" : "WriteMemDone(0x8100,8)";
        EXPECT_EQ(listener.Outcomes(), (std::vector<std::string>{write, end}));
    }
    // Disconnecting changes device state that jobs use, so it is done under the job lock.
    device->LockJobs();
    device->Disconnect();
    device->UnlockJobs();
    CAccessListener listener;
    // Without a connection both ends of the bracket refuse and give their reason in the log.
    EXPECT_EQ(OnDevice([&] { return device->BeginDownload(); }), -1);
    EXPECT_EQ(OnDevice([&] { return device->EndDownload(true); }), -1);
    EXPECT_TRUE(listener.HasLog("BeginDL: not connected"));
    EXPECT_TRUE(listener.HasLog("EndDL: not connected"));
}

// The program goes down through jobs and reads back through jobs.
TEST_F(MemoryAccess, DemoProgramDownloadThroughJobs)
{
    // Spoil the program in the target first.
    ASSERT_EQ(TARVOARM_BeginDownload(0), 0);
    // Overwrites the segments through the probe, so the comparison at the end cannot succeed with
    // what the fixture's download left in place.
    for (const CDemoFirmware::SEGMENT& s : Demo().Segments()) {
        const Bytes junk(s.data.size(), 0x5A);
        ASSERT_EQ(TARVOARM_WriteMem(s.addr, U32(junk.size()), junk.data()), 0);
    }
    ASSERT_EQ(TARVOARM_EndDownload(), 0);

    // The ranges are pairs of start and end address, the end being the first byte after the
    // segment. The image holds the segment data back to back in the same order, with no gaps.
    std::vector<U32> ranges;
    Bytes image;
    for (const CDemoFirmware::SEGMENT& s : Demo().Segments()) {
        ranges.push_back(s.addr);
        ranges.push_back(s.addr + U32(s.data.size()));
        image.insert(image.end(), s.data.begin(), s.data.end());
    }
    CAccessListener listener;
    // Two entries make one range, so the count is half the length of the list.
    const U32 count = U32(ranges.size() / 2);
    Run(device->ScheduleWriteMemMultiple(count, ranges.data(), U32(image.size()), image.data(), 1024, AW_AUTO,
                                         MAF_DOWNLOAD));
    Run(device->ScheduleEndDownload("demo_cm3.elf"));
    EXPECT_EQ(listener.Outcomes(),
              (std::vector<std::string>{"WriteMultipleDone(" + std::to_string(count) + ")",
                                        "EndDLDone(demo_cm3.elf)"}));
    EXPECT_EQ(device->GetDownloadResult(), 0);

    // One read job for each segment, so the results arrive in segment order and can be compared by
    // index.
    for (const CDemoFirmware::SEGMENT& s : Demo().Segments()) {
        Run(device->ScheduleReadMem(s.addr, U32(s.data.size()), 4096, AW_DEFAULT, MAF_ITEMWISE_RETRY));
    }
    // Fatal on purpose: the loop below indexes the results and the segments together.
    ASSERT_EQ(listener.memReads.size(), Demo().Segments().size());
    for (size_t i = 0; i < listener.memReads.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(listener.memReads[i].addr, Demo().Segments()[i].addr);
        EXPECT_EQ(listener.memReads[i].data, Demo().Segments()[i].data);
        EXPECT_EQ(listener.memReads[i].status, Bytes(Demo().Segments()[i].data.size(), 0));
    }
}

TEST_F(MemoryAccess, MultipleWriteStopsAtTheEndOfItsData)
{
    CAccessListener listener;
    // The first two ranges take 4 and 8 bytes, which is all 12; the third would need 4 more.
    const Bytes data = Pattern(12, 0x61);
    // The third range would run past the 12 data bytes.
    const U32 ranges[] = {kRam + 0x200, kRam + 0x204, kRam + 0x300, kRam + 0x308, kRam + 0x400, kRam + 0x404};
    // Clears the third target, so that a write to it would show.
    Fill(kRam + 0x400, Bytes(4, 0));
    // The job still counts as done, and it reports all three ranges although the third received
    // nothing.
    Run(device->ScheduleWriteMemMultiple(3, ranges, 12, data.data(), 0, AW_AUTO, 0));
    EXPECT_EQ(RawRead(kRam + 0x200, 4), Bytes(data.begin(), data.begin() + 4));
    EXPECT_EQ(RawRead(kRam + 0x300, 8), Bytes(data.begin() + 4, data.end()));
    EXPECT_EQ(RawRead(kRam + 0x400, 4), Bytes(4, 0));
    // A range in the hole fails the job.
    const U32 holes[] = {kRam + 0x200, kRam + 0x204, kHole, kHole + 8};
    Run(device->ScheduleWriteMemMultiple(2, holes, 12, data.data(), 0, AW_AUTO, 0));
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"WriteMultipleDone(3)", "WriteMultipleFailed(2)"}));
}

// Items keep the order of target memory whatever the core's byte order.
TEST_F(MemoryAccess, BigEndianTargetKeepsTheMemoryImage)
{
    // The byte order is changed under the job lock so that no job runs while it changes.
    device->LockJobs();
    device->SetConfigParam(DCP_ENDIAN, int(ENDIAN_BIG));
    device->UnlockJobs();
    Drain();
    ASSERT_EQ(device->GetDataEndianess(), int(ENDIAN_BIG));
    const Bytes word = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    Fill(kRam, word);
    U32 probeValue = 0;
    U8 probeStatus = 1;
    // Control read through the probe: memory bytes 11 22 33 44 give the number 0x11223344, which
    // proves the target really works big-endian.
    ASSERT_EQ(TARVOARM_ReadMemU32(kRam, 1, &probeValue, &probeStatus), 1);
    EXPECT_EQ(probeValue, 0x11223344u);
    // Aligned sizes 2, 4 and 8 are the ones served by item calls, where the probe returns numbers;
    // the device has to turn them back into memory order.
    for (U32 count : {2u, 4u, 8u}) {
        Bytes data;
        Bytes status;
        EXPECT_EQ(Read(kRam, count, 0, 0, 0, &data, &status), int(count));
        EXPECT_EQ(data, Bytes(word.begin(), word.begin() + count));
    }
    Bytes written = {0xA1, 0xB2, 0xC3, 0xD4};
    // Writes go the same way in reverse: the bytes must lie in memory as given, not swapped within
    // the word.
    EXPECT_EQ(OnDevice([&] { return device->WriteMem(kRam + 8, 4, 0, 0, 0, written.data()); }), 4);
    EXPECT_EQ(RawRead(kRam + 8, 4), written);
    // A constant has no memory image of its own, so its bytes are laid out in target order: 12 34
    // 56 78 here, against 78 56 34 12 on the little-endian target.
    U8 bytes[4] = {};
    EXPECT_EQ(OnDevice([&] { return device->ReadLoc(Loc(ELF_LOC_CONST, 0x12345678), 4, bytes); }), 0);
    EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0x12, 0x34, 0x56, 0x78}));
    // Puts little-endian back, so that the setting does not last beyond this test.
    device->LockJobs();
    device->SetConfigParam(DCP_ENDIAN, int(ENDIAN_LITTLE));
    device->UnlockJobs();
    Drain();
}

// ---- Registers ------------------------------------------------------------------------------------------

TEST_F(MemoryAccess, RegisterReadsAndWrites)
{
    CAccessListener listener;
    // A Thumb PC reads even.
    ASSERT_EQ(TARVOARM_WriteReg(15, 0x00000301), 0);
    // The top bit is set, so a value wrongly widened as signed would come back negative.
    ASSERT_EQ(TARVOARM_WriteReg(3, 0xCAFE0003), 0);
    I64 value = 0;
    EXPECT_EQ(OnDevice([&] { return device->ReadReg(15, &value); }), 0);
    EXPECT_EQ(value, 0x300);
    // An index outside the register range fails and also overwrites the output with -1, so the
    // earlier 0x300 cannot be mistaken for a result.
    EXPECT_EQ(OnDevice([&] { return device->ReadReg(82, &value); }), -1);
    EXPECT_EQ(value, -1);

    // 64 registers in one job: the first 26 exist on this core, the rest fail one by one.
    std::vector<U32> indices(64);
    std::iota(indices.begin(), indices.end(), 0u);
    // One job takes 1 to 64 registers; 65 and 0 are refused at scheduling.
    Run(device->ScheduleReadRegs(64, indices.data()));
    EXPECT_EQ(device->ScheduleReadRegs(65, indices.data()), -1);
    EXPECT_EQ(device->ScheduleReadRegs(0, indices.data()), -1);
    // The job is done although part of the registers cannot be read; those are marked by -1 in
    // their own place.
    ASSERT_EQ(listener.calls, std::vector<std::string>{"ReadRegsDone(64)"});
    ASSERT_EQ(listener.regValues.size(), 64u);
    EXPECT_EQ(listener.regValues[3], I64(0xCAFE0003));
    EXPECT_EQ(listener.regValues[15], 0x300);
    U32 probeValues[64];
    U8 probeStatus[64];
    // Reads the same registers straight from the probe, in two blocks of 32, as the reference for
    // the job's values.
    ASSERT_EQ(TARVOARM_ReadRegs(indices.data(), probeValues, probeStatus, 32), 0);
    ASSERT_EQ(TARVOARM_ReadRegs(indices.data() + 32, probeValues + 32, probeStatus + 32, 32), 0);
    EXPECT_EQ(probeStatus[63], 1);
    for (U32 i = 0; i < 64; ++i) {
        // The PC may differ from the raw value because the device clears its lowest bit; it was
        // checked above.
        if (i == 15) continue;
        const I64 expected = probeStatus[i] == 0 ? I64(probeValues[i]) : -1;
        EXPECT_EQ(listener.regValues[i], expected) << i;
    }

    // A failed read leaves every value failed.
    listener.Clear();
    // Preset to 0, so that a value of -1 must have been written by the failing call.
    std::vector<I64> values(64, 0);
    ProbeCommand("Test.FailNext ReadRegs");
    EXPECT_EQ(OnDevice([&] { return device->ReadRegs(64, indices.data(), values.data()); }), -1);
    EXPECT_EQ(values, std::vector<I64>(64, -1));
    EXPECT_TRUE(listener.HasLog("ReadRegs: TARVO API call failed"));
    ProbeCommand("Test.FailNext ReadRegs");
    // If the probe call itself fails the whole job is failed, unlike a job in which single
    // registers are missing.
    Run(device->ScheduleReadRegs(2, indices.data()));
    EXPECT_EQ(listener.calls, std::vector<std::string>{"ReadRegsFailed(2)"});

    listener.Clear();
    // The write and the read are separate jobs, so the value is proved by a round trip.
    Run(device->ScheduleWriteReg(4, 0x1234));
    Run(device->ScheduleReadReg(4));
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"WriteRegDone(4,0x1234)", "ReadRegDone(4)"}));
    EXPECT_EQ(listener.regValues, std::vector<I64>{0x1234});
}

TEST_F(MemoryAccess, CoprocessorRegisters)
{
    CAccessListener listener;
    // Two ids that differ in coprocessor number and in the last field, so the failure strings show
    // that each callback got its own id.
    const CCopReg cp15(15, 1, 0, 0, 0);
    const CCopReg cp14(14, 1, 0, 0, 7);
    // The simulated Cortex-M has no coprocessor 15; other coprocessors fail without a word.
    Run(device->ScheduleReadCPR(&cp15));
    Run(device->ScheduleReadCPR(&cp14));
    Run(device->ScheduleWriteCPR(&cp14, 5));
    EXPECT_EQ(listener.calls,
              (std::vector<std::string>{"ReadCPRFailed(15,0)", "ReadCPRFailed(14,7)", "WriteCPRFailed(14)"}));
    I64 value = 0;
    CCopReg id = cp15;
    EXPECT_EQ(OnDevice([&] { return device->ReadCPR(&id, nullptr); }), -1);
    // With a null id the call fails and still sets the output value to -1.
    EXPECT_EQ(OnDevice([&] { return device->ReadCPR(nullptr, &value); }), -1);
    EXPECT_EQ(value, -1);
    device->LockJobs();
    device->Disconnect();
    device->UnlockJobs();
    // A disconnected device refuses both directions before it looks for the register, with
    // different log texts.
    EXPECT_EQ(OnDevice([&] { return device->ReadCPR(&id, &value); }), -1);
    EXPECT_EQ(OnDevice([&] { return device->WriteCPR(&id, 1); }), -1);
    EXPECT_TRUE(listener.HasLog("ReadCPR: not connected"));
    EXPECT_TRUE(listener.HasLog("WriteCpReg: not connected"));
}

// ---- Data locations
// ------------------------------------------------------------------------------------------

TEST_F(MemoryAccess, LocationReads)
{
    Fill(kRam + 0x40, Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    ASSERT_EQ(TARVOARM_WriteReg(18, 0x20001000), 0); // PSP, outside the register cache
    // A negative answer would mean that the cache has no value for R0, and the comparison below
    // needs one.
    const I64 r0 = device->GetRegCache(0);
    ASSERT_GE(r0, 0);
    // The cache answers for R0 without asking the probe.
    ASSERT_EQ(TARVOARM_WriteReg(0, U32(r0) + 1), 0);
    // The length of the expected bytes also sets the buffer size, so the cases with a refused size
    // pass an empty buffer that must not be written.
    struct Case
    {
        ELF_SYM_LOC loc;
        U32 size;
        int result;
        Bytes bytes;
    };
    const U32 r0v = U32(r0);
    // A constant longer than its value is filled up with zeros. Offset 0x43 with 3 bytes gives 4,
    // 5, 6. A hole or an invalid register fails with zeros, while an unsupported kind fails and
    // leaves the 0xEE fill untouched. Register 18 holds 0x20001000, so its low two bytes are 00
    // 10.
    const Case cases[] = {
        {Loc(ELF_LOC_CONST, 0x12345678), 4, 0, {0x78, 0x56, 0x34, 0x12}},
        {Loc(ELF_LOC_CONST, 0x12345678), 6, 0, {0x78, 0x56, 0x34, 0x12, 0, 0}},
        {Loc(ELF_LOC_MEM, kRam + 0x40), 8, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {Loc(ELF_LOC_MEM_OFFSET, kRam + 0x43), 3, 0, {4, 5, 6}},
        {Loc(ELF_LOC_MEM, kHole), 4, -1, {0, 0, 0, 0}},
        {Loc(ELF_LOC_REG, 0, 0), 4, 0, {U8(r0v), U8(r0v >> 8), U8(r0v >> 16), U8(r0v >> 24)}},
        {Loc(ELF_LOC_REG_OFFSET, 0, 18), 2, 0, {0x00, 0x10}},
        {Loc(ELF_LOC_REG, 0, 83), 4, -1, {0, 0, 0, 0}},
        {Loc(ELF_LOC_MEM_INNER, kRam), 4, -1, {0xEE, 0xEE, 0xEE, 0xEE}},
        {Loc(ELF_LOC_MEM, kRam), 9, -1, {}},
        {Loc(ELF_LOC_MEM, kRam), 0, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.loc.kind) + " size " + std::to_string(c.size));
        // The 0xEE fill separates a failure that clears the buffer from a refusal that does not
        // touch it.
        Bytes data(c.bytes.size(), 0xEE);
        EXPECT_EQ(OnDevice([&] { return device->ReadLoc(c.loc, c.size, data.data()); }), c.result);
        EXPECT_EQ(data, c.bytes);
    }

    CAccessListener listener;
    Run(device->ScheduleReadLoc(Loc(ELF_LOC_MEM, kRam + 0x44), 4));
    Run(device->ScheduleReadLoc(Loc(ELF_LOC_MEM, kHole), 2));
    // Jobs are checked when scheduled: more than 8 bytes is refused, and so is a constant,
    // although a direct read of one works.
    EXPECT_EQ(device->ScheduleReadLoc(Loc(ELF_LOC_MEM, kRam), 9), -1);
    EXPECT_EQ(device->ScheduleReadLoc(Loc(ELF_LOC_CONST, 5), 4), -1);
    Drain();
    EXPECT_TRUE(listener.HasLog("ReadLoc: cannot read data locations of size > 8 bytes"));
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"ReadLocDone(2,4)", "ReadLocFailed(2,2)"}));
    EXPECT_EQ(listener.locBytes, (Bytes{5, 6, 7, 8}));

    listener.Clear();
    // A failing location in the middle must not stop the list: memory bytes 01 02 03 04 give
    // 0x04030201, the hole gives -1 and the constant still gives 7.
    const ELF_SYM_LOC locs[] = {Loc(ELF_LOC_MEM, kRam + 0x40), Loc(ELF_LOC_MEM, kHole),
                                Loc(ELF_LOC_CONST, 7)};
    Run(device->ScheduleReadLocs(3, locs, 42));
    EXPECT_EQ(listener.calls, std::vector<std::string>{"ReadLocsDone(3,42)"});
    EXPECT_EQ(listener.regValues, (std::vector<I64>{0x04030201, -1, 7}));
    EXPECT_EQ(OnDevice([&] { return device->ReadLocs(3, nullptr, nullptr); }), -1);
}

TEST_F(MemoryAccess, LocationWrites)
{
    CAccessListener listener;
    // The top bit of the last byte is set, so a 4-byte value also tests that nothing is
    // sign-extended.
    const Bytes value = {0x9A, 0xBC, 0xDE, 0xF0};
    Run(device->ScheduleWriteLoc(Loc(ELF_LOC_MEM, kRam + 0x80), 4, value.data()));
    // Two bytes into a 32-bit register: the value is 0xBC9A and the upper half becomes zero rather
    // than keeping its old content.
    Run(device->ScheduleWriteLoc(Loc(ELF_LOC_REG, 0, 5), 2, value.data()));
    Run(device->ScheduleWriteLoc(Loc(ELF_LOC_MEM, kHole), 4, value.data()));
    // A constant has no place to write to, and 9 bytes exceed the limit of 8; neither gets as far
    // as a job.
    EXPECT_EQ(device->ScheduleWriteLoc(Loc(ELF_LOC_CONST, 1), 4, value.data()), -1);
    EXPECT_EQ(device->ScheduleWriteLoc(Loc(ELF_LOC_MEM, kRam), 9, value.data()), -1);
    EXPECT_EQ(listener.Outcomes(),
              (std::vector<std::string>{"WriteLocDone(2,4)", "WriteLocDone(4,2)", "WriteLocFailed(2,4)"}));
    EXPECT_EQ(RawRead(kRam + 0x80, 4), value);
    EXPECT_EQ(TARVOARM_ReadReg(5), 0xBC9Au);
    // The written register reads back from the cache with its new value.
    U8 bytes[4] = {};
    EXPECT_EQ(OnDevice([&] { return device->ReadLoc(Loc(ELF_LOC_REG, 0, 5), 4, bytes); }), 0);
    EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{0x9A, 0xBC, 0, 0}));
    // A register write the probe refuses is a failed write.
    ProbeCommand("Test.FailNext WriteReg");
    // The armed failure hits the first call; the identical second call succeeds, which shows that
    // the refusal leaves nothing behind that blocks a retry.
    EXPECT_EQ(OnDevice([&] { return device->WriteLoc(Loc(ELF_LOC_REG, 0, 6), 4, value.data()); }), -1);
    EXPECT_EQ(OnDevice([&] { return device->WriteLoc(Loc(ELF_LOC_REG, 0, 6), 4, value.data()); }), 0);
    EXPECT_EQ(TARVOARM_ReadReg(6), 0xF0DEBC9Au);
}

// ---- Single aligned reads ------------------------------------------------------------------------------

TEST_F(MemoryAccess, HalfWordAndWordReads)
{
    // Two little-endian half words, 0x1234 and 0x5678, which read as one word give 0x56781234.
    Fill(kRam + 0x10, Bytes{0x34, 0x12, 0x78, 0x56});
    CAccessListener listener;
    U16 half = 0;
    U32 word = 0;
    EXPECT_EQ(OnDevice([&] { return device->ReadHalfWord(kRam + 0x12, &half); }), 0);
    EXPECT_EQ(half, 0x5678);
    EXPECT_EQ(OnDevice([&] { return device->ReadWord(kRam + 0x10, &word); }), 0);
    EXPECT_EQ(word, 0x56781234u);
    // A misaligned address is refused before the probe is asked, and the output is filled with
    // 0xEE bytes so that a stale value is not taken for a result.
    EXPECT_EQ(OnDevice([&] { return device->ReadHalfWord(kRam + 0x11, &half); }), -1);
    EXPECT_EQ(half, 0xEEEE);
    // An aligned address in the hole passes the checks and fails at the probe instead, which has
    // its own log text.
    EXPECT_EQ(OnDevice([&] { return device->ReadHalfWord(kHole, &half); }), -1);
    EXPECT_EQ(OnDevice([&] { return device->ReadWord(kHole, &word); }), -1);
    EXPECT_EQ(word, 0xEEEEEEEEu);
    EXPECT_TRUE(listener.HasLog("Attempting to read half word unaligned at 20000011"));
    EXPECT_TRUE(listener.HasLog("ReadHalfWord: Tarvo API call failed"));
    EXPECT_TRUE(listener.HasLog("ReadWord: Tarvo API call failed"));
    // Failed reads of missing memory must not be taken for a lost connection.
    EXPECT_FALSE(OnDevice([&] { return device->TestConnectionLost(); }));
}

// A refusal that reports a state (not connected) is a debug line; every other one is a warning.
TEST_F(MemoryAccess, RefusalsAreLoggedAtTheirSeverity)
{
    // The flags are compared as a whole, so a change in any part of them fails the check.
    constexpr U32 kDebug = 0x819;
    constexpr U32 kWarning = 0x81A;
    const U32 badIndex[1] = {0xFFFFFFFFu};
    const U32 goodIndex[1] = {1};
    I64 values[1] = {};
    I64 value = 0;
    U16 half = 0;
    // The calls are stored as functions, so that they run inside the check with its own listener
    // in place and not while the table is built.
    struct Case
    {
        const char* failNext; // probe call made to fail first, or nullptr
        std::function<int()> call;
        const char* text;
        U32 flags;
    };
    // Each entry breaks one rule on a connected device. 0xFFFFFFFD is both odd and at the end of
    // the address space; the range message shows that the range is checked before the alignment.
    const Case connected[] = {
        {nullptr, [&] { return device->ReadReg(82, &value); }, "ReadReg: Index out of bounds", kWarning},
        {nullptr, [&] { return device->ReadRegs(1, badIndex, values); }, "ReadRegs: Invalid register index",
         kWarning},
        {"ReadRegs", [&] { return device->ReadRegs(1, goodIndex, values); },
         "ReadRegs: TARVO API call failed", kWarning},
        {nullptr, [&] { return device->WriteReg(82, 0); }, "WriteReg: Index out of bounds", kWarning},
        {nullptr, [&] { return device->WriteReg(1, -5); }, "WriteReg: invalid register value", kWarning},
        {"WriteReg", [&] { return device->WriteReg(1, 5); }, "WriteReg: TARVO API call failed", kWarning},
        {nullptr, [&] { return device->ReadHalfWord(kRam + 1, &half); },
         "Attempting to read half word unaligned at 20000001", kWarning},
        {nullptr, [&] { return device->ReadHalfWord(0xFFFFFFFDu, &half); },
         "ReadHalfWord: Outside address range", kWarning},
        {nullptr, [&] { return device->ReadHalfWord(kHole, &half); }, "ReadHalfWord: Tarvo API call failed",
         kWarning},
    };
    // The arguments here are valid ones, so the missing connection is the reason left for a
    // refusal.
    const Case disconnected[] = {
        {nullptr, [&] { return device->ReadReg(1, &value); }, "ReadReg: not connected", kDebug},
        {nullptr, [&] { return device->ReadRegs(1, goodIndex, values); }, "ReadRegs: not connected", kDebug},
        {nullptr, [&] { return device->WriteReg(1, 5); }, "WriteReg: Not connected", kDebug},
        {nullptr, [&] { return device->ReadHalfWord(kRam, &half); }, "ReadHalfWord: not connected", kDebug},
    };
    // Runs one case with a fresh listener, so a message from an earlier case cannot satisfy a
    // later one.
    auto check = [&](const Case& c) {
        SCOPED_TRACE(c.text);
        CAccessListener listener;
        if (c.failNext) ProbeCommand((std::string("Test.FailNext ") + c.failNext).c_str());
        EXPECT_EQ(OnDevice(c.call), -1);
        // The log lines must be delivered before they are searched.
        Drain();
        const auto at = std::find(listener.logTexts.begin(), listener.logTexts.end(), c.text);
        // Fatal, because the next line uses the position found. Texts and flags are recorded side
        // by side, so the same index gives the flags of that message.
        ASSERT_NE(at, listener.logTexts.end());
        EXPECT_EQ(listener.logFlags[size_t(at - listener.logTexts.begin())], c.flags);
    };
    for (const Case& c : connected)
        check(c);
    // Disconnecting comes after the first table, since its cases need the connection.
    OnDevice([&] { return device->Disconnect(); });
    for (const Case& c : disconnected)
        check(c);
}

} // namespace
