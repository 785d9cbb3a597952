/*
 * Tests the device data provider, which answers memory, register, coprocessor and location reads
 * from a cache or from jobs run on a simulated target. Raw helpers read and change the target
 * directly, so that a test can tell a cached answer from a fresh one. A read goes from the
 * provider into the device's job queue; the device thread runs the job, and draining its events on
 * the test's thread fills the cache and calls the listeners. Asynchronous reads return 0 when the
 * cache answered within the call and 2 when the answer comes later. The provider, its cache and
 * the warning list are shared by the whole process, so the fixture clears them before each test.
 */
#include "TargetTestSupport.h"

#include "device/CopReg.h"
#include "device/DeviceDataProvider.h"
#include "device/MCACHE.h"
#include "elf/ELF.h"

#include <QString>

#include <functional>
#include <set>

// Lengthens the waits, so that no result depends on how fast a loaded host answers.
class CDeviceDataProviderTestAccess
{
public:
    // Static, so the value holds for later tests too until TearDown sets kWaitMs again.
    static void SetWaitMs(U32 ms) { CDeviceDataProvider::s_waitMs = ms; }
    // The requests waiting, with the answers being handed out.
    static int PendingCount()
    {
        const CDeviceDataProvider* provider = CDeviceDataProvider::GetInstance();
        int count = int(provider->m_pending.size());
        for (const CDeviceDataProvider::ANSWER_BATCH* batch : provider->m_batches) {
            // An entry of a batch whose listener is null waits for nothing any more, so only the
            // others are added to those still in m_pending.
            count += int(std::count_if(batch->requests.begin(), batch->requests.end(),
                                       [](const auto& r) { return r.listener != nullptr; }));
        }
        return count;
    }
};

namespace {

// The simulated Cortex-M3: RAM at 0x20000000 for 256 KB with a hole after it.
constexpr U32 kArea = 0x20010000;
// A minute is far more than the simulated target needs. A test that wants a timeout sets the wait
// back to kWaitMs first.
constexpr U32 kGenerousWaitMs = 60000;

using Range = std::pair<U32, U32>;

// Writes straight to the target and leaves the host's cache as it was, which is how tests make the
// two differ. A failed assertion ends only this helper, not the calling test.
void RawWrite(U32 addr, const Bytes& bytes)
{
    ASSERT_EQ(TARVOARM_WriteMem(addr, U32(bytes.size()), bytes.data()), 0);
}

std::vector<std::string>& Warnings()
{
    // The message handler is a plain function without captures, so it shares the list with the
    // tests through this static.
    static std::vector<std::string> warnings;
    return warnings;
}

void CaptureWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg) Warnings().push_back(text.toStdString());
}

// Writes down the answers it gets; onAnswer runs after each (and may delete the listener).
class CDataListener : public CDeviceEventListener
{
public:
    std::vector<MEM_READ> mem;
    std::vector<U32> regs;
    std::vector<I64> regValues;
    std::vector<I64> cprValues;
    std::vector<Bytes> locs;
    std::function<void(CDataListener*)> onAnswer;

    // Register answers overwrite each other, so together they add at most one, while the other
    // kinds add one per answer.
    int Answers() const { return int(mem.size() + (regs.empty() ? 0 : 1) + cprValues.size() + locs.size()); }

    void OnDeviceReadMemDone(U32 address, U32 size, U8* data, U8* status) override
    {
        // Copies the bytes, so that a test can compare them long after the call has returned.
        mem.push_back({address, Bytes(data, data + size), Bytes(status, status + size)});
        Answered();
    }
    void OnDeviceReadRegDone(U32 reg, I64 value) override
    {
        regs = {reg};
        regValues = {value};
        Answered();
    }
    void OnDeviceReadRegsDone(U32 count, U32* indices, I64* values) override
    {
        regs.assign(indices, indices + count);
        regValues.assign(values, values + count);
        Answered();
    }
    void OnDeviceReadCPRDone(const ARM_CPR*, I64 value) override
    {
        cprValues.push_back(value);
        Answered();
    }
    void OnDeviceReadLocDone(const ELF_SYM_LOC&, U32 size, U8* value) override
    {
        locs.emplace_back(value, value + size);
        Answered();
    }

private:
    // Has to stay the last step of every handler: onAnswer may have deleted this object, and
    // nothing may touch its members afterwards.
    void Answered()
    {
        if (onAnswer) onAnswer(this);
    }
};

class DataProvider : public TargetTest
{
protected:
    void SetUp() override
    {
        TargetTest::SetUp();
        provider = CDeviceDataProvider::GetInstance();
        // Read results are delivered to the registered data provider alone, so without this the
        // provider would never see its jobs finish.
        CDeviceEventListener::SetDataProvider(provider);
        CDeviceDataProviderTestAccess::SetWaitMs(kGenerousWaitMs);
        ConnectAndDownload();
        // Register reads are refused unless the target is halted, so every test starts from a
        // halted core.
        Run(device->ScheduleReset(RM_RESET_HALT));
        ASSERT_TRUE(device->IsHalted());
        // Comes after the connection and the reset, so that nothing they left in the cache can
        // answer a test's first read.
        provider->Reset();
        Warnings().clear();
        previousHandler = qInstallMessageHandler(&CaptureWarning);
    }
    void TearDown() override
    {
        // Puts the old handler back first, so that messages from the rest of the teardown are
        // shown again and not collected.
        qInstallMessageHandler(previousHandler);
        CDeviceDataProviderTestAccess::SetWaitMs(CDeviceDataProvider::kWaitMs);
        provider->Reset();
        TargetTest::TearDown();
    }

    // Runs fn with the device thread held between batches; the read jobs it queued.
    std::vector<Range> QueuedReads(const std::function<void()>& fn)
    {
        device->LockJobs();
        fn();
        std::vector<Range> reads;
        for (const DEVICE_JOB& job : CDeviceTestAccess::QueuedJobs(JT_READ_MEM)) {
            reads.emplace_back(U32(job.arg0), U32(job.arg1));
        }
        device->UnlockJobs();
        return reads;
    }
    // Lets the device thread run the queued jobs and delivers their results.
    void Deliver()
    {
        // The order matters: once the thread is idle all results are in the event queue, and one
        // drain hands them out. Draining first would miss those of jobs still running.
        WaitIdle();
        Drain();
    }
    static bool HasWarning(const std::string& text)
    {
        return std::find(Warnings().begin(), Warnings().end(), text) != Warnings().end();
    }
    // Asks the cache for the state alone and starts no read, so a check does not change what it
    // checks.
    static int RegState(U32 index)
    {
        const U32* values = nullptr;
        return MCACHE_GetRegValues(1, &index, &values);
    }

    CDeviceDataProvider* provider = nullptr;
    QtMessageHandler previousHandler = nullptr;
};

// ---- Memory -------------------------------------------------------------------------------------------

TEST_F(DataProvider, MemoryMissesBecomeFewAlignedJobs)
{
    struct Case
    {
        const char* name;
        std::vector<Range> valid; // already cached
        U32 addr;
        U32 len;
        std::vector<Range> jobs;
    };
    // In the first case bytes 10-11 and 30-31 are cached, which leaves the runs 0-9, 12-29 and
    // 32-63. Six cached bytes leave seven runs; the first five get a job each, and one job for all
    // 70 bytes covers the rest. The short run at 2 with 4 bytes starts at 0 and so grows to 6. The
    // run at 5 with 3 bytes starts at 3, a multiple of its length as kArea divides by 3; that
    // makes 5 bytes, and one more makes the count even.
    const std::vector<Case> cases = {
        {"three runs",
         {{kArea + 10, 2}, {kArea + 30, 2}},
         kArea,
         64,
         {{kArea, 10}, {kArea + 12, 18}, {kArea + 32, 32}}},
        {"seven runs: five and the whole range",
         {{kArea + 10, 1},
          {kArea + 20, 1},
          {kArea + 30, 1},
          {kArea + 40, 1},
          {kArea + 50, 1},
          {kArea + 60, 1}},
         kArea,
         70,
         {{kArea, 10}, {kArea + 11, 9}, {kArea + 21, 9}, {kArea + 31, 9}, {kArea + 41, 9}, {kArea, 70}}},
        {"short run moved to its alignment", {}, kArea + 2, 4, {{kArea, 6}}},
        {"odd run after the move gets one byte more", {}, kArea + 5, 3, {{kArea + 3, 6}}},
        {"exactly five runs",
         {{kArea + 4, 4}, {kArea + 12, 4}, {kArea + 20, 4}, {kArea + 28, 4}},
         kArea,
         40,
         {{kArea, 4}, {kArea + 8, 4}, {kArea + 16, 4}, {kArea + 24, 4}, {kArea + 32, 8}}},
        {"fully cached", {{kArea, 8}}, kArea, 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        provider->Reset();
        RawWrite(kArea, Pattern(128, 0x11));
        for (const auto& [addr, len] : c.valid) {
            // Caches the target's true bytes, so the answer put together from cached and fetched
            // parts can be compared with one raw read of the range.
            MCACHE_WriteRange(addr, len, RawRead(addr, len).data(), nullptr);
        }
        CDataListener listener;
        int result = -1;
        EXPECT_EQ(
            QueuedReads([&] { result = provider->ReadMemEx(&listener, c.addr, c.len, 0, AW_DEFAULT, 0); }),
            c.jobs);
        // With no job to wait for, the listener has already been called when ReadMemEx returns.
        EXPECT_EQ(result, c.jobs.empty() ? 0 : 2);
        Deliver();
        ASSERT_EQ(listener.mem.size(), 1u);
        EXPECT_EQ(listener.mem[0].addr, c.addr);
        EXPECT_EQ(listener.mem[0].data, RawRead(c.addr, c.len));
        EXPECT_EQ(listener.mem[0].status, Bytes(c.len, 0));
        EXPECT_EQ(CDeviceDataProviderTestAccess::PendingCount(), 0);
    }
}

TEST_F(DataProvider, CachedReadOfAHaltedTargetNeedsNoJob)
{
    RawWrite(kArea, Pattern(4, 0x21));
    U8 data[4] = {};
    ASSERT_EQ(provider->ReadMem(kArea, 4, AW_DEFAULT, data), 0);
    EXPECT_EQ(Bytes(data, data + 4), Pattern(4, 0x21));
    // The target changes behind the cache's back: a halted target's cache is trusted.
    RawWrite(kArea, Pattern(4, 0x77));
    CDataListener listener;
    int result = -1;
    // Both checks are needed: the old bytes show where the answer came from, and the empty job
    // list shows that no refresh was started.
    EXPECT_TRUE(
        QueuedReads([&] { result = provider->ReadMemEx(&listener, kArea, 4, 0, AW_DEFAULT, 0); }).empty());
    EXPECT_EQ(result, 0);
    ASSERT_EQ(listener.mem.size(), 1u);
    EXPECT_EQ(listener.mem[0].data, Pattern(4, 0x21));
    // Unless the caller bypasses it.
    EXPECT_EQ(QueuedReads([&] {
                  result = provider->ReadMemEx(&listener, kArea, 4, 0, AW_DEFAULT, MAF_NO_CACHE);
              }).size(),
              1u);
    EXPECT_EQ(result, 2);
    Deliver();
    ASSERT_EQ(listener.mem.size(), 2u);
    EXPECT_EQ(listener.mem[1].data, Pattern(4, 0x77));
}

TEST_F(DataProvider, IdenticalPendingRequestIsListedOnce)
{
    CDataListener listener;
    CDataListener other;
    // The second call repeats listener and range and adds nothing. The third has another listener,
    // so it adds a request, but the range is already on its way and needs no second job: one job,
    // two requests.
    const auto jobs = QueuedReads([&] {
        EXPECT_EQ(provider->ReadMemEx(&listener, kArea, 16, 0, AW_DEFAULT, 0), 2);
        EXPECT_EQ(provider->ReadMemEx(&listener, kArea, 16, 0, AW_DEFAULT, 0), 2);
        EXPECT_EQ(provider->ReadMemEx(&other, kArea, 16, 0, AW_DEFAULT, 0), 2);
    });
    EXPECT_EQ(jobs, (std::vector<Range>{{kArea, 16}}));
    EXPECT_EQ(CDeviceDataProviderTestAccess::PendingCount(), 2);
    Deliver();
    EXPECT_EQ(listener.mem.size(), 1u);
    EXPECT_EQ(other.mem.size(), 1u);
    EXPECT_EQ(CDeviceDataProviderTestAccess::PendingCount(), 0);
}

TEST_F(DataProvider, HoleBytesArriveFailedWithTheirStatus)
{
    CDataListener listener;
    // The first 8 bytes are the last of the RAM and the other 8 lie in the hole, so one answer
    // carries both good and failed bytes.
    EXPECT_EQ(provider->ReadMemEx(&listener, kRamEnd - 8, 16, 0, AW_DEFAULT, 0), 2);
    Deliver();
    ASSERT_EQ(listener.mem.size(), 1u);
    Bytes status(16, 0);
    std::fill(status.begin() + 8, status.end(), 1);
    EXPECT_EQ(listener.mem[0].status, status);
    // Failed bytes are not read again; a read wholly in the hole fails at once.
    U8 data[4];
    EXPECT_EQ(provider->ReadMem(kRamEnd, 4, AW_DEFAULT, data), 1);
    EXPECT_TRUE(QueuedReads([&] {
                    EXPECT_EQ(provider->ReadMemEx(&listener, kRamEnd, 8, 0, AW_DEFAULT, 0), 0);
                }).empty());
    EXPECT_EQ(listener.mem.back().status, Bytes(8, 1));
    // So does a range that wraps past the end of the address space, every byte of it.
    EXPECT_TRUE(QueuedReads([&] {
                    // 0xFFFFFF00 + 0x200 is 0x100 in 32 bits. The first 0x100 bytes would still
                    // fit below the end, yet they fail with the others.
                    EXPECT_EQ(provider->ReadMemEx(&listener, 0xFFFFFF00, 0x200, 0, AW_DEFAULT, 0), 0);
                }).empty());
    EXPECT_EQ(listener.mem.back().status, Bytes(0x200, 1));
}

TEST_F(DataProvider, SynchronousReadOfARunningTargetReadsFresh)
{
    RawWrite(kArea, Pattern(8, 0x31));
    U8 data[8] = {};
    ASSERT_EQ(provider->ReadMem(kArea, 8, AW_DEFAULT, data), 0);
    RawWrite(kArea, Pattern(8, 0x41));
    // Seen as running: the range is read again although it is cached.
    CDeviceTestAccess::SetHalted(false);
    EXPECT_EQ(provider->ReadMem(kArea, 8, AW_DEFAULT, data), 0);
    CDeviceTestAccess::SetHalted(true);
    EXPECT_EQ(Bytes(data, data + 8), Pattern(8, 0x41));
}

TEST_F(DataProvider, CancelDropsListenerRequestsAndTheirJobs)
{
    CDataListener listener;
    // Keeps both jobs in the queue, so that the cancel finds them there and the empty list below
    // is its doing, not the device thread's.
    device->LockJobs();
    EXPECT_EQ(provider->ReadMemEx(&listener, kArea, 16, 0, AW_DEFAULT, 0), 2);
    EXPECT_EQ(provider->ReadMemEx(&listener, kArea + 64, 16, 0, AW_DEFAULT, 0), 2);
    provider->CancelMemRequests();
    EXPECT_TRUE(CDeviceTestAccess::QueuedJobs(JT_READ_MEM).empty());
    device->UnlockJobs();
    EXPECT_EQ(CDeviceDataProviderTestAccess::PendingCount(), 0);
    Deliver();
    EXPECT_TRUE(listener.mem.empty());
    // The dropped ranges are unknown again and are read anew.
    EXPECT_EQ(MCACHE_GetState(kArea, 16), MCACHE_UNKNOWN);
    EXPECT_EQ(provider->ReadMemEx(&listener, kArea, 16, 0, AW_DEFAULT, 0), 2);
    Deliver();
    EXPECT_EQ(listener.mem.size(), 1u);
}

// ---- Cache lifetime -----------------------------------------------------------------------------------

TEST_F(DataProvider, StateChangesMakeTheNextReadFetchAgain)
{
    struct Case
    {
        const char* name;
        std::function<void()> change;
        bool programStarted;
    };
    const Bytes word = Pattern(4, 0x61);
    // Register write, memory writes and reset run on the target; run, halt and step are only
    // posted as finished jobs, which is enough to send their events. The writes touch register 1
    // and kArea + 32, while the checks look at register 0 and kArea, so a change has to drop the
    // whole cache and not just what was written.
    const std::vector<Case> cases = {
        {"register write", [&] { Run(device->ScheduleWriteReg(1, 0x1234)); }, true},
        {"memory write", [&] { Run(device->ScheduleWriteMem(kArea + 32, 4, word.data(), 0, AW_DEFAULT, 0)); },
         true},
        {"memory write before the program started",
         [&] { Run(device->ScheduleWriteMem(kArea + 32, 4, word.data(), 0, AW_DEFAULT, 0)); }, false},
        {"run", [&] { device->PostInternalJob(JT_CONTINUE, JOB_STATUS_DONE, GO_USER, 0, 0); }, true},
        {"halt", [&] { device->PostInternalJob(JT_HALT, JOB_STATUS_DONE, 0, device->GetCurrentPC(), 0); },
         true},
        {"step",
         [&] { device->PostInternalJob(JT_STEP_INST, JOB_STATUS_DONE, 0, device->GetCurrentPC(), 0); }, true},
        {"reset", [&] { Run(device->ScheduleReset(RM_RESET_HALT)); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDeviceTestAccess::SetProgramStarted(c.programStarted);
        U8 data[4];
        U32 value = 0;
        // Fills the cache first; otherwise the unknown states checked after the change would prove
        // nothing.
        ASSERT_EQ(provider->ReadMem(kArea, 4, AW_DEFAULT, data), 0);
        ASSERT_EQ(provider->ReadReg(0, &value), 0);
        c.change();
        Deliver();
        EXPECT_EQ(MCACHE_GetState(kArea, 4), MCACHE_UNKNOWN);
        EXPECT_EQ(RegState(0), MCACHE_UNKNOWN);
        CDataListener listener;
        EXPECT_EQ(QueuedReads([&] {
                      EXPECT_EQ(provider->ReadMemEx(&listener, kArea, 4, 0, AW_DEFAULT, 0), 2);
                  }).size(),
                  1u);
        Deliver();
    }
}

// ---- Registers, coprocessor registers, locations ------------------------------------------------------

TEST_F(DataProvider, RegisterReads)
{
    // Synchronous: read once, then answered from the cache.
    U32 value = 0;
    ASSERT_EQ(provider->ReadReg(13, &value), 0);
    EXPECT_EQ(value, TARVOARM_ReadReg(13));
    EXPECT_EQ(provider->ReadReg(256, &value), 1);

    // Asynchronous over the shared index array, one job for the unknown ones.
    const U32 wanted[] = {0, 1, 2, 13, 15};
    // ReadRegs takes only a count and finds the register numbers in this shared array, so it must
    // be filled before the call. Later calls in this test that don't fill it use what is left
    // here.
    std::copy(std::begin(wanted), std::end(wanted), CDeviceDataProvider::GetRegIndices());
    CDataListener listener;
    EXPECT_EQ(provider->ReadRegs(&listener, 5), 2);
    Deliver();
    ASSERT_EQ(listener.regs, std::vector<U32>(std::begin(wanted), std::end(wanted)));
    for (size_t i = 0; i < listener.regValues.size(); ++i) {
        EXPECT_EQ(listener.regValues[i], I64(TARVOARM_ReadReg(wanted[i]))) << i;
    }
    CDataListener again;
    EXPECT_EQ(provider->ReadRegs(&again, 5), 0);
    EXPECT_EQ(again.regValues, listener.regValues);
    EXPECT_EQ(provider->ReadRegs(&again, 65), 1);

    // A failed multi-register read answers its requests with the registers failed.
    provider->Reset();
    CDataListener failed;
    // Uses the first two entries left in the shared array, registers 0 and 1.
    EXPECT_EQ(provider->ReadRegs(&failed, 2), 2);
    U32 regs[] = {0, 1};
    // Calls the failure handler by hand while the request still waits, since the real job's result
    // is not delivered before the drain in Deliver.
    provider->OnDeviceReadRegsFailed(2, regs);
    EXPECT_EQ(failed.regs, std::vector<U32>({0, 1}));
    // Values are passed as I64, so -1 cannot be mistaken for a register holding 0xFFFFFFFF, which
    // arrives as 4294967295.
    EXPECT_EQ(failed.regValues, std::vector<I64>({-1, -1}));
    EXPECT_EQ(RegState(0), MCACHE_FAILED);
    Deliver();
    EXPECT_EQ(failed.Answers(), 1);

    // A register that failed beside good ones is answered as not available, not with the value
    // the cache held for it before.
    MCACHE_SetRegValue(2, 0x1234);
    MCACHE_SetRegValue(3, 0x5678);
    MCACHE_SetRegState(3, MCACHE_FAILED);
    const U32 mixed[] = {2, 3};
    std::copy(std::begin(mixed), std::end(mixed), CDeviceDataProvider::GetRegIndices());
    CDataListener partly;
    // One failed register makes the result 1, but the listener is still answered, with the good
    // value in its place.
    EXPECT_EQ(provider->ReadRegs(&partly, 2), 1);
    EXPECT_EQ(partly.regValues, std::vector<I64>({0x1234, -1}));

    // Not halted: nothing to read.
    CDeviceTestAccess::SetHalted(false);
    EXPECT_EQ(provider->ReadReg(13, &value), 1);
    EXPECT_EQ(provider->ReadRegs(&listener, 1), 1);
    CDeviceTestAccess::SetHalted(true);
}

TEST_F(DataProvider, TimedOutRegisterReadIsCachedWhenItArrives)
{
    // The read below is meant to time out, and with the fixture's wait that would take a minute.
    CDeviceDataProviderTestAccess::SetWaitMs(CDeviceDataProvider::kWaitMs);
    U32 value = 0;
    device->LockJobs();
    EXPECT_EQ(provider->ReadReg(2, &value), 1);
    device->UnlockJobs();
    EXPECT_TRUE(HasWarning("Timeout while waiting for register data arrival"));
    // The timeout gave up only the wait, not the job, which now runs and leaves its value in the
    // cache.
    Deliver();
    // Held again: an answer now cannot have come from the device.
    device->LockJobs();
    EXPECT_EQ(provider->ReadReg(2, &value), 0);
    device->UnlockJobs();
    EXPECT_EQ(value, TARVOARM_ReadReg(2));
}

TEST_F(DataProvider, CoprocessorReadsAreRefusedOnCortexM)
{
    const ARM_CPR cpr{15, 1, 0, 0, 0};
    CDataListener listener;
    // Starts at 7, so that the 0 expected below shows the call wrote it.
    U32 value = 7;
    EXPECT_EQ(provider->GetCPRValue(&cpr, &value, &listener), MCACHE_UNKNOWN);
    EXPECT_EQ(value, 0u);
    // The listener was already given to GetCPRValue for the same register, yet it gets a single
    // answer once the wait is over.
    EXPECT_EQ(provider->ReadCPR(&listener, &cpr), 2);
    EXPECT_TRUE(provider->WaitForCPRData(&cpr));
    EXPECT_EQ(listener.cprValues, std::vector<I64>{0});
    // The failure is remembered: the second read waits for nothing and answers within the call.
    EXPECT_EQ(provider->ReadCPR(&listener, &cpr), 1);
    EXPECT_EQ(listener.cprValues.size(), 2u);
    // An id outside the table counts as failed.
    const ARM_CPR bad{15, 16, 0, 0, 0};
    EXPECT_EQ(provider->ReadCPR(&listener, &bad), 1);
    EXPECT_TRUE(provider->WaitForCPRData(&bad));
    Deliver();
    EXPECT_EQ(listener.cprValues.size(), 3u);
}

TEST_F(DataProvider, LocationReads)
{
    RawWrite(kArea, Pattern(8, 0x51));
    const U32 sp = TARVOARM_ReadReg(13);
    // Gives the bytes in the target's little-endian order, for example 0x11223344 as 44 33 22 11.
    const auto word = [](U32 v) { return Bytes{U8(v), U8(v >> 8), U8(v >> 16), U8(v >> 24)}; };
    // The address lies in the hole, so a read of memory would fail and the expected bytes can only
    // come from the data the location carries.
    ELF_SYM_LOC carried = Loc(ELF_LOC_MEM, kRamEnd);
    memcpy(carried.data, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    struct Case
    {
        const char* name;
        ELF_SYM_LOC loc;
        U32 size;
        int sync;    // ReadLoc
        int async;   // ReadLocEx
        Bytes bytes; // the answer
    };
    // A location answer has no status, so a listener sees zeros for bytes that could not be read,
    // and only ReadLoc's 1 tells them from real zeros. The hole gives 2 at first, as a job has to
    // find out that it fails.
    const std::vector<Case> cases = {
        {"memory", Loc(ELF_LOC_MEM, kArea), 4, 0, 2, Pattern(4, 0x51)},
        {"memory of 8 bytes", Loc(ELF_LOC_MEM_OFFSET, kArea), 8, 0, 2, Pattern(8, 0x51)},
        {"register", Loc(ELF_LOC_REG, 0, 13), 4, 0, 2, word(sp)},
        {"unspecified register", Loc(ELF_LOC_REG, 0, ELF_REG_UNDEFINED), 4, 1, 0, Bytes(4, 0)},
        {"same as caller", Loc(ELF_LOC_REG_OFFSET, 0, ELF_REG_SAME_VALUE), 4, 1, 0, Bytes(4, 0)},
        {"constant", Loc(ELF_LOC_CONST, 0x11223344), 4, 0, 0, word(0x11223344)},
        {"carries its value", carried, 3, 0, 0, Bytes{1, 2, 3}},
        {"memory hole", Loc(ELF_LOC_MEM, kRamEnd), 4, 1, 2, Bytes(4, 0)},
        {"other kind", Loc(ELF_LOC_FB_OFFSET, 0), 4, 1, 0, Bytes(4, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        provider->Reset();
        CDataListener listener;
        EXPECT_EQ(provider->ReadLocEx(&listener, c.loc, c.size), c.async);
        Deliver();
        ASSERT_EQ(listener.locs.size(), 1u);
        EXPECT_EQ(listener.locs[0], c.bytes);
        // Now from the cache, and the same through the synchronous read, first without the cache.
        EXPECT_EQ(provider->ReadLocEx(&listener, c.loc, c.size), 0);
        EXPECT_EQ(listener.locs.size(), 2u);
        // The fill differs from all expected bytes, so a read that reports success without writing
        // its buffer is noticed.
        Bytes data(c.size, 0xEE);
        EXPECT_EQ(provider->ReadLoc(c.loc, c.size, data.data()), c.sync);
        // With the cache empty, the synchronous read has to fetch the value itself.
        provider->Reset();
        Bytes fresh(c.size, 0xEE);
        EXPECT_EQ(provider->ReadLoc(c.loc, c.size, fresh.data()), c.sync);
        if (c.sync == 0) {
            EXPECT_EQ(data, c.bytes);
            EXPECT_EQ(fresh, c.bytes);
        }
    }
    Bytes data(9);
    // Eight bytes are read in the table above; nine are refused with -1, apart from the 1 for data
    // that is not available.
    EXPECT_EQ(provider->ReadLoc(Loc(ELF_LOC_MEM, kArea), 9, data.data()), -1);
    // A running target: register locations are read from the device, memory ones afresh.
    CDeviceTestAccess::SetHalted(false);
    // Differs from ReadReg, which returns 1 for a target that is not halted.
    EXPECT_EQ(provider->ReadLoc(Loc(ELF_LOC_REG, 0, 13), 4, data.data()), 0);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 4), word(sp));
    RawWrite(kArea, Pattern(4, 0x99));
    EXPECT_EQ(provider->ReadLoc(Loc(ELF_LOC_MEM, kArea), 4, data.data()), 0);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 4), Pattern(4, 0x99));
    CDeviceTestAccess::SetHalted(true);
}

// ---- Listeners that read, cancel, reset or go away inside their answers -----------------------------

TEST_F(DataProvider, NestedSynchronousReadsAreBounded)
{
    // Each listener reads another range synchronously inside its answer; the answers of the later
    // listeners arrive inside the earlier ones' waits, so the waits nest.
    constexpr int kListeners = 6;
    std::vector<std::unique_ptr<CDataListener>> listeners;
    std::vector<int> results(kListeners, -1);
    std::vector<Bytes> data(kListeners, Bytes(16));
    RawWrite(kArea, Pattern(0x400, 0x71));
    for (int i = 0; i < kListeners; ++i) {
        listeners.push_back(std::make_unique<CDataListener>());
        listeners.back()->onAnswer = [&, i](CDataListener*) {
            // The ranges are 16 bytes long, 32 apart and clear of those first asked for, so no
            // nested read is answered by another one's data.
            results[i] = provider->ReadMem(kArea + 0x100 + 32 * i, 16, AW_DEFAULT, data[i].data());
        };
    }
    for (int i = 0; i < kListeners; ++i) {
        ASSERT_EQ(provider->ReadMemEx(listeners[i].get(), kArea + 16 * i, 16, 0, AW_DEFAULT, 0), 2);
    }
    // Lets all six results queue up before the first is handed out. Listener 0 then waits in its
    // read, listener 1 is answered inside that wait and starts its own, and so on down to the
    // limit.
    WaitIdle();
    Drain();
    Deliver();
    const int deepest = CDeviceDataProvider::kMaxWaitDepth;
    for (int i = 0; i < kListeners; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(listeners[i]->mem.size(), 1u);
        // Past the deepest wait the read answers from the cache, where nothing is yet.
        EXPECT_EQ(results[i], i < deepest ? 0 : 1);
        if (i < deepest) {
            EXPECT_EQ(data[i], RawRead(kArea + 0x100 + 32 * i, 16));
        }
    }
    EXPECT_TRUE(HasWarning("Target data reads nested too deeply; answered from the cache"));
    EXPECT_EQ(CDeviceDataProviderTestAccess::PendingCount(), 0);
}

TEST_F(DataProvider, AnswersSurviveListenersThatChangeThePendingList)
{
    enum Action
    {
        DeleteSelfAndNext,
        ResetInside,
        CancelInside,
        ReadInside,
    };
    struct Case
    {
        const char* name;
        Action action;
        std::vector<int> answers; // per listener of the shared range, then the one elsewhere
    };
    // Deleted listeners count as -1. Reset and cancel drop everyone after the first, including the
    // two whose data had already arrived. Reading again gives listener 0 three answers: the first
    // one, one from the cache within the call, and one for the new range.
    const std::vector<Case> cases = {
        {"delete itself and the next", DeleteSelfAndNext, {-1, -1, 1, 1}},
        {"reset", ResetInside, {1, 0, 0, 0}},
        {"cancel", CancelInside, {1, 0, 0, 0}},
        {"read again", ReadInside, {3, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        provider->Reset();
        // Three listeners wait for the same range, a fourth for another one; the fourth's answer
        // comes later.
        std::set<const CDataListener*> alive;
        std::vector<CDataListener*> listeners;
        std::vector<int> answers(4, 0);
        for (int i = 0; i < 4; ++i) {
            listeners.push_back(new CDataListener);
            alive.insert(listeners.back());
        }
        // Takes the listener out of alive, so that the loop at the end of the case deletes only
        // those that are left.
        const auto gone = [&](int i) {
            alive.erase(listeners[size_t(i)]);
            answers[size_t(i)] = -1;
            delete listeners[size_t(i)];
        };
        for (int i = 0; i < 4; ++i) {
            listeners[size_t(i)]->onAnswer = [&, i](CDataListener* self) {
                ASSERT_TRUE(alive.count(self));
                ++answers[size_t(i)];
                // Only the first answer of listener 0 acts. The read from the cache calls this
                // function again from within itself, with answers[0] at 2, and would recurse
                // without end if it acted too.
                if (i != 0 || answers[0] > 1) return;
                switch (c.action) {
                case DeleteSelfAndNext:
                    gone(1);
                    // Listener 0 goes last because it owns the running function; once it is
                    // deleted, the captures used here are gone.
                    gone(0);
                    break;
                case ResetInside:
                    provider->Reset();
                    break;
                case CancelInside:
                    provider->CancelMemRequests();
                    break;
                case ReadInside: {
                    // Answered at once from the cache, then a new range that arrives later.
                    EXPECT_EQ(provider->ReadMemEx(self, kArea, 16, 0, AW_DEFAULT, 0), 0);
                    EXPECT_EQ(provider->ReadMemEx(self, kArea + 0x200, 8, 0, AW_DEFAULT, 0), 2);
                    break;
                }
                }
            };
        }
        // Holds the device thread until all four requests are listed, so that the first three
        // share one job and are answered together.
        device->LockJobs();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(provider->ReadMemEx(listeners[size_t(i)], kArea, 16, 0, AW_DEFAULT, 0), 2);
        }
        EXPECT_EQ(provider->ReadMemEx(listeners[3], kArea + 0x100, 16, 0, AW_DEFAULT, 0), 2);
        device->UnlockJobs();
        Deliver();
        // The range asked for inside an answer gets its job only during the first delivery, so its
        // result needs a second one.
        Deliver();
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(CDeviceDataProviderTestAccess::PendingCount(), 0);
        for (int i = 0; i < 4; ++i) {
            if (alive.count(listeners[size_t(i)])) delete listeners[size_t(i)];
        }
    }
}

TEST_F(DataProvider, CancelInsideASynchronousReadStillAnswersIt)
{
    // The answer comes inside the read's wait; the cancel may drop the read's queued job, which
    // must then be asked for again.
    RawWrite(kArea, Pattern(32, 0x23));
    CDataListener listener;
    listener.onAnswer = [&](CDataListener*) { provider->CancelMemRequests(); };
    ASSERT_EQ(provider->ReadMemEx(&listener, kArea, 8, 0, AW_DEFAULT, 0), 2);
    // The first answer is now ready but not handed out, so it arrives while the read below waits,
    // and its cancel hits that read's own job.
    WaitIdle();
    U8 data[16] = {};
    EXPECT_EQ(provider->ReadMem(kArea + 16, 16, AW_DEFAULT, data), 0);
    EXPECT_EQ(Bytes(data, data + 16), RawRead(kArea + 16, 16));
    EXPECT_EQ(listener.mem.size(), 1u);
    Deliver();
    EXPECT_EQ(CDeviceDataProviderTestAccess::PendingCount(), 0);
}

} // namespace
