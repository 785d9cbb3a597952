// The data channels through the probe API: instruction trace and statistics, SWO, high-speed
// sampling and the terminal on the simulated target with the demo program; their refusals
// over the GDB backend.
#include "DemoDownload.h"
#include "DemoFirmware.h"
#include "GdbTestServer.h"
#include "ProbeContract.h"
#include "SystemRegs.h"
#include "probe/KvtLayout.h"
#include "probe/TarvoRegs.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr U32 CORE_CLOCK = 25000000;

using Clock = std::chrono::steady_clock;

std::vector<U32> ReadTrace(U32 maxItems)
{
    std::vector<U32> aPc(maxItems + 1, 0xDEADBEEFu);
    int n = TARVO_STRACE_Read(aPc.data(), maxItems);
    EXPECT_GE(n, 0);
    EXPECT_EQ(aPc[maxItems], 0xDEADBEEFu) << "more PCs than asked for";
    aPc.resize(size_t(std::max(n, 0)));
    return aPc;
}

// The simulated target with the demo downloaded and the core at the reset vector.
class SimChannels : public ProbeContract
{
protected:
    void SetUp() override
    {
        ProbeContract::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(m_fw.Load("demo_cm3.elf"));
        ASSERT_EQ(DownloadThroughApi(m_fw), 0);
        ASSERT_EQ(TARVOARM_Reset(), 0);
    }
    void TearDown() override
    {
        TARVOARM_Halt();
        TARVO_STRACE_Stop();
        TARVO_HSS_Stop();
        ProbeContract::TearDown();
    }
    U32 Sym(const char* sName) const
    {
        U32 addr = m_fw.Symbol(sName);
        EXPECT_NE(addr, 0xFFFFFFFFu) << sName;
        return addr;
    }
    static void RunToHalt()
    {
        ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
        ASSERT_TRUE(WaitHalted(20000));
    }
    // Runs to a breakpoint at addr and removes it.
    static void RunTo(U32 addr)
    {
        U32 h = TARVOARM_SetBPEx(addr, TARVO_BP_IMP_ANY | TARVO_BP_MODE_THUMB);
        ASSERT_NE(h, 0u);
        RunToHalt();
        ASSERT_EQ(Reg(TARVO_CM_REG_PC), addr);
        ASSERT_EQ(TARVOARM_ClrBPEx(h), 0);
    }
    // From reset past the semihosting trap (as the device serves it) to Top in the main loop.
    void RunIntoMainLoop()
    {
        RunToHalt();
        ASSERT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_PC, Reg(TARVO_CM_REG_PC) + 2), 0);
        RunTo(Sym("Top"));
    }
    CDemoFirmware m_fw;
};

INSTANTIATE_TEST_SUITE_P(Sim, SimChannels, ::testing::Values(ProbeBackends()[0]),
                         [](const ::testing::TestParamInfo<PROBE_BACKEND>& info) {
                             return std::string(info.param.sName);
                         });

// ---- Instruction trace --------------------------------------------------------------------

TEST_P(SimChannels, TraceOfLeafNewestFirstReadOnBackwardsAndRestartedByARun)
{
    RunIntoMainLoop();
    ASSERT_EQ(TARVOARM_WriteU32(SYST_CSR, 0), 0); // no SysTick handler in between
    RunTo(Sym("Leaf"));
    U32 ret = Reg(TARVO_CM_REG_LR) & ~1u;
    EXPECT_EQ(TARVO_STRACE_Config("PortWidth=4"), 0);
    ASSERT_EQ(TARVO_STRACE_Start(), 0);
    RunTo(ret);
    // Leaf: add.w r0, r0, r0, lsl #1 / adds r0, #1 / bx lr
    const U32 leaf = Sym("Leaf");
    EXPECT_EQ(ReadTrace(2), (std::vector<U32>{leaf + 6, leaf + 4}));
    EXPECT_EQ(ReadTrace(100), (std::vector<U32>{leaf}));
    EXPECT_TRUE(ReadTrace(100).empty());
    ASSERT_EQ(TARVOARM_Step(), 0);
    EXPECT_EQ(ReadTrace(100), (std::vector<U32>{ret, leaf + 6, leaf + 4, leaf}));
    // Stopped, the record stays; the core runs on unrecorded.
    ASSERT_EQ(TARVO_STRACE_Stop(), 0);
    ASSERT_EQ(TARVOARM_Step(), 0);
    EXPECT_EQ(ReadTrace(100).size(), 4u);
    EXPECT_EQ(TARVO_STRACE_Config("Speed=4"), -1);
}

TEST_P(SimChannels, OverflowAndResetLeaveMarkers)
{
    RunIntoMainLoop();
    ASSERT_EQ(Exec("SetSTraceBufferSize = 8"), "");
    ASSERT_EQ(TARVO_STRACE_Start(), 0);
    U32 pcs = 0;
    ASSERT_EQ(TARVOARM_Step(), 0); // one PC: no gap yet
    EXPECT_EQ(ReadTrace(100).size(), 1u);
    RunTo(Sym("Leaf"));
    RunTo(Sym("Leaf")); // its second call from Middle: 11 PCs since the start
    std::vector<U32> aPc = ReadTrace(100);
    ASSERT_EQ(aPc.size(), 9u);
    EXPECT_EQ(aPc[8], 0xFFFFFFF1u) << "the ring overwrote older PCs";
    for (U32 i = 0; i < 8; i++)
        EXPECT_LT(aPc[i], TARVO_STRACE_MARKER_FIRST);
    ASSERT_EQ(TARVOARM_Reset(), 0);
    ASSERT_EQ(TARVOARM_Step(), 0);
    pcs = Reg(TARVO_CM_REG_PC);
    aPc = ReadTrace(3);
    ASSERT_EQ(aPc.size(), 3u);
    EXPECT_LT(aPc[0], pcs);
    EXPECT_EQ(aPc[1], 0xFFFFFFF0u) << "the reset";
    EXPECT_EQ(aPc[2], Sym("Middle") + 0xC) << "the call of Leaf before the reset";
    EXPECT_EQ(Exec("SetSTraceBufferSize = 0"),
              "SetSTraceBufferSize: expected a number of PCs from 1 to 67108864");
}

// Hand-made code: a loop of 10 rounds whose IT block takes one way 4 times and the other 6
// times, closed by a conditional branch that falls through once.
TEST_P(SimChannels, StatisticsCountFetchedAndConditionFailedPerHalfword)
{
    const std::vector<U16> aCode = {
        0x200A,         // 0x00 movs r0, #10
        0x2100,         // 0x02 movs r1, #0
        0x3101,         // 0x04 loop: adds r1, #1
        0x2905,         // 0x06 cmp r1, #5
        0xBFB4,         // 0x08 ite lt
        0x3201,         // 0x0A addlt r2, #1
        0x3301,         // 0x0C addge r3, #1
        0x3801,         // 0x0E subs r0, #1
        0xD1F8,         // 0x10 bne loop
        0xF8DF, 0x4000, // 0x12 ldr.w r4, [pc, #0]: a 32-bit instruction
        0xBE00,         // 0x16 bkpt: halts
    };
    const std::vector<U64> aFetched = {1, 1, 10, 10, 10, 10, 10, 10, 10, 1, 0, 0, 0};
    const std::vector<U64> aNotExec = {0, 0, 0, 0, 0, 6, 4, 0, 1, 0, 0, 0, 0};
    const U32 n = U32(aFetched.size());
    ASSERT_EQ(TARVOARM_WriteMem(SCRATCH_CODE, U32(aCode.size() * 2), aCode.data()), 0);
    U32 caps = 0;
    ASSERT_EQ(TARVOARM_RAWTRACE_Control(TARVO_RAWTRACE_CMD_GET_CAPS, &caps), 0);
    EXPECT_TRUE(caps & TARVO_RAWTRACE_CAP_STREAMING);
    // Run, then stepped instruction by instruction: the same counts.
    for (bool step : {false, true}) {
        SCOPED_TRACE(step ? "stepped" : "run");
        ASSERT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_PC, SCRATCH_CODE), 0);
        ASSERT_EQ(TARVO_STRACE_Start(), 0);
        if (step) {
            while (Reg(TARVO_CM_REG_PC) != SCRATCH_CODE + 0x16)
                ASSERT_EQ(TARVOARM_Step(), 0);
        } else {
            RunToHalt();
            ASSERT_EQ(Reg(TARVO_CM_REG_PC), SCRATCH_CODE + 0x16);
        }
        EXPECT_EQ(Reg(2), step ? 8u : 4u);
        std::vector<U64> aWork(2 * n + 2 + 1, 0xABCDu);
        ASSERT_EQ(TARVO_STRACE_GetInstStats(aWork.data(), SCRATCH_CODE, 2 * n + 2, 8, 9), int(2 * n + 2));
        EXPECT_EQ(std::vector<U64>(aWork.begin(), aWork.begin() + n), aFetched);
        EXPECT_EQ(aWork[n], 73u) << "total fetched";
        EXPECT_EQ(std::vector<U64>(aWork.begin() + n + 1, aWork.begin() + 2 * n + 1), aNotExec);
        EXPECT_EQ(aWork[2 * n + 1], 11u) << "total not executed";
        EXPECT_EQ(aWork[2 * n + 2], 0xABCDu) << "more entries than asked for";
        // The trace holds the condition-failed instructions too, newest first.
        EXPECT_EQ(ReadTrace(4), (std::vector<U32>{SCRATCH_CODE + 0x12, SCRATCH_CODE + 0x10,
                                                  SCRATCH_CODE + 0x0E, SCRATCH_CODE + 0x0C}));
        ASSERT_EQ(TARVO_STRACE_Stop(), 0);
    }
    U64 aWork[4];
    EXPECT_EQ(TARVO_STRACE_GetInstStats(aWork, SCRATCH_CODE, 4, 8, 8), -1) << "kinds other than 8 and 9";
}

// ---- SWO ----------------------------------------------------------------------------------

TEST_P(SimChannels, SwoReadsTheItmTextAndDiscards)
{
    EXPECT_EQ(TARVOARM_EMU_HasCapEx(TARVO_CAP_SWO), 1);
    ASSERT_EQ(TARVOARM_SWO_EnableTarget(CORE_CLOCK, CORE_CLOCK / 4, 0, 1), 0);
    RunIntoMainLoop();
    char sText[64] = {};
    ASSERT_EQ(TARVOARM_SWO_ReadStimulus(0, reinterpret_cast<U8*>(sText), sizeof(sText) - 1), 15);
    EXPECT_STREQ(sText, "Hello from ITM\n");
    memset(sText, 0, sizeof(sText));
    ASSERT_EQ(TARVOARM_SWO_ReadStimulus(0, reinterpret_cast<U8*>(sText), 6), 6) << "nothing consumed yet";
    U32 n = 6;
    ASSERT_EQ(TARVOARM_SWO_Control(TARVO_SWO_CMD_DISCARD, &n), 0);
    memset(sText, 0, sizeof(sText));
    ASSERT_EQ(TARVOARM_SWO_ReadStimulus(0, reinterpret_cast<U8*>(sText), sizeof(sText) - 1), 9);
    EXPECT_STREQ(sText, "from ITM\n");
    ASSERT_EQ(TARVOARM_SWO_Control(TARVO_SWO_CMD_DISCARD, nullptr), 0);
    EXPECT_EQ(TARVOARM_SWO_ReadStimulus(0, reinterpret_cast<U8*>(sText), sizeof(sText)), 0);
    EXPECT_EQ(TARVOARM_SWO_ReadStimulus(32, reinterpret_cast<U8*>(sText), sizeof(sText)), -1);
    EXPECT_EQ(TARVOARM_SWO_DisableTarget(0xFFFFFFFFu), 0);
    EXPECT_EQ(Word(0xE0000E80u) & 1u, 0u) << "ITM off";
}

TEST_P(SimChannels, SwoSpeedsAreTheClockDividedWithinTheMaximum)
{
    struct CASE
    {
        U32 cpuHz, maxHz, count;
        int result;
        std::vector<U32> aSpeed;
    };
    const CASE aCase[] = {
        {25000000, 0, 4, 4, {25000000, 12500000, 8333333, 6250000}},
        {25000000, 10000000, 3, 3, {8333333, 6250000, 5000000}},
        {25000000, 12500000, 2, 2, {12500000, 8333333}},
        {3, 0, 10, 3, {3, 1, 1}},
        {0, 0, 4, -1, {}},
    };
    for (const CASE& c : aCase) {
        std::vector<U32> aSpeed(c.count + 1, 0);
        int r = TARVOARM_SWO_GetCompatibleSpeeds(c.cpuHz, c.maxHz, aSpeed.data(), c.count);
        EXPECT_EQ(r, c.result) << c.cpuHz << " " << c.maxHz;
        if (r > 0) {
            EXPECT_EQ(std::vector<U32>(aSpeed.begin(), aSpeed.begin() + r), c.aSpeed);
        }
        EXPECT_EQ(aSpeed[c.count], 0u);
    }
    EXPECT_EQ(TARVOARM_MeasureCPUSpeedEx(TEST_RAM, 1, 1), int(CORE_CLOCK)) << "the emulated clock";
}

// ---- High-speed sampling ------------------------------------------------------------------

TEST_P(SimChannels, SamplingEveryPeriodOfEmulatedTimeAcrossTheStampWrap)
{
    RunIntoMainLoop();
    const TARVO_HSS_BLOCK aBlock[2] = {{Sym("g_counter"), 4, {0, 0}}, {Sym("g_ticks"), 4, {0, 0}}};
    ASSERT_EQ(Exec("Test.HssTimestamp = 0xFFFFFE00"), "");
    ASSERT_EQ(TARVO_HSS_Start(aBlock, 2, 100, 1), 0);
    // Whole 12-byte records only, whatever the size asked for.
    std::vector<U8> data;
    ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (data.size() < 40 * 12 && Clock::now() < deadline) {
        U8 buffer[12 * 3 + 5];
        int n = TARVO_HSS_Read(buffer, sizeof(buffer));
        ASSERT_GE(n, 0);
        ASSERT_EQ(n % 12, 0);
        data.insert(data.end(), buffer, buffer + n);
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(TARVOARM_Halt(), 0);
    U8 rest[4096];
    int n = 0;
    while ((n = TARVO_HSS_Read(rest, sizeof(rest))) > 0)
        data.insert(data.end(), rest, rest + n);
    EXPECT_EQ(TARVO_HSS_Read(rest, sizeof(rest)), 0) << "nothing while halted";
    ASSERT_GE(data.size(), 40u * 12);
    // The last record holds the values of the halt. It is the halt's own, from the last period on
    // and before the next (sharing the period's stamp when less than a microsecond after it),
    // unless no cycle ran since a period's record was taken: then that record is the halt's moment.
    const size_t last = data.size() - 12;
    U32 haltStamp, haltCounter;
    memcpy(&haltStamp, &data[last], 4);
    memcpy(&haltCounter, &data[last + 4], 4);
    EXPECT_EQ(haltCounter, Word(Sym("g_counter")));
    const U32 haltUs = U32(haltStamp - 0xFFFFFE00u);
    if (haltUs != U32(last / 12 + 1) * 100u) {
        EXPECT_GE(haltUs, U32(last / 12) * 100u);
        EXPECT_LT(haltUs, U32(last / 12 + 1) * 100u);
        data.resize(last);
    }
    bool wrapped = false;
    for (size_t i = 0; i + 12 <= data.size(); i += 12) {
        U32 stamp, counter, ticks;
        memcpy(&stamp, &data[i], 4);
        memcpy(&counter, &data[i + 4], 4);
        memcpy(&ticks, &data[i + 8], 4);
        EXPECT_EQ(stamp, 0xFFFFFE00u + U32(i / 12 + 1) * 100u) << i / 12;
        wrapped = wrapped || stamp < 0x1000;
        if (i == 0) continue;
        U32 lastCounter, lastTicks;
        memcpy(&lastCounter, &data[i - 8], 4);
        memcpy(&lastTicks, &data[i - 4], 4);
        EXPECT_GT(counter, lastCounter);
        // 100 us are 2500 cycles at 25 MHz, SysTick counts every 1000.
        EXPECT_GE(ticks - lastTicks, 2u);
        EXPECT_LE(ticks - lastTicks, 3u);
    }
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(TARVO_HSS_Stop(), 0);
}

// A run that halts (a breakpoint, a request) ends with one record of that moment, stamped with its
// own time; a step, or a halt with no time passed, adds none, and the periods go on after it.
TEST_P(SimChannels, AHaltEndsTheRecordsWithASampleOfItsOwnTime)
{
    RunIntoMainLoop();
    const U32 counter = Sym("g_counter");
    const TARVO_HSS_BLOCK block = {counter, 4, {0, 0}};
    ASSERT_EQ(Exec("Test.HssTimestamp = 0"), "");
    ASSERT_EQ(TARVO_HSS_Start(&block, 1, 1000, 1), 0);
    struct RECORD
    {
        U32 stamp;
        U32 value;
    };
    const auto readAll = [] {
        std::vector<RECORD> records;
        RECORD buffer[64];
        int n = 0;
        while ((n = TARVO_HSS_Read(buffer, sizeof(buffer))) > 0)
            records.insert(records.end(), buffer, buffer + n / 8);
        return records;
    };
    // One loop of main takes far less than the period of 1 ms: only the halts give records.
    std::vector<RECORD> halts;
    for (int round = 0; round < 3; ++round) {
        RunTo(Sym("Top"));
        const std::vector<RECORD> records = readAll();
        ASSERT_EQ(records.size(), 1u) << round;
        EXPECT_EQ(records[0].value, Word(counter)) << round;
        if (!halts.empty()) {
            EXPECT_GT(records[0].stamp, halts.back().stamp) << round;
        }
        halts.push_back(records[0]);
    }
    EXPECT_GT(halts[0].stamp, 0u);
    EXPECT_LT(halts[2].stamp, 1000u);
    ASSERT_EQ(TARVOARM_Step(), 0);
    ASSERT_EQ(TARVOARM_Halt(), 0);
    EXPECT_TRUE(readAll().empty()) << "a step and a halt of a halted core take no sample";

    // Run for several periods and halt on request: the periods from the start, then the halt's.
    ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
    std::vector<RECORD> records;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (records.size() < 5 && Clock::now() < deadline) {
        const std::vector<RECORD> more = readAll();
        records.insert(records.end(), more.begin(), more.end());
        if (more.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(TARVOARM_Halt(), 0);
    const std::vector<RECORD> more = readAll();
    records.insert(records.end(), more.begin(), more.end());
    ASSERT_GE(records.size(), 5u);
    // The last record is a period's own when it has the stamp of the period after those before
    // it: a halt with no cycle run since that record adds none.
    const bool haltsOwn = records.back().stamp != U32(records.size()) * 1000u;
    const size_t periods = haltsOwn ? records.size() - 1 : records.size();
    for (size_t i = 0; i < periods; ++i)
        EXPECT_EQ(records[i].stamp, U32(i + 1) * 1000u) << i;
    if (haltsOwn) {
        EXPECT_GE(records.back().stamp, U32(periods) * 1000u);
        EXPECT_LT(records.back().stamp, U32(periods + 1) * 1000u);
    }
    EXPECT_EQ(records.back().value, Word(counter));
}

TEST_P(SimChannels, SamplingRefusals)
{
    std::vector<TARVO_HSS_BLOCK> aBlock(512, TARVO_HSS_BLOCK{TEST_RAM, 4, {0, 0}});
    EXPECT_EQ(TARVO_HSS_Start(aBlock.data(), 512, 100, 1), TARVO_HSS_ERR_TOO_MANY_BLOCKS);
    aBlock[3] = TARVO_HSS_BLOCK{TEST_RAM + TEST_RAM_SIZE - 2, 4, {0, 0}};
    CLogCapture::Clear();
    EXPECT_EQ(TARVO_HSS_Start(aBlock.data(), 4, 100, 1), TARVO_HSS_ERR_UNSPECIFIED);
    EXPECT_TRUE(CLogCapture::Contains("HSS_Start: block 3 (0x2003FFFE, 4 bytes) is not in readable memory"));
    // A period of 0 samples at the floor.
    ASSERT_EQ(TARVO_HSS_Start(aBlock.data(), 1, 0, 1), 0);
    ASSERT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_PC, SCRATCH_CODE), 0);
    const U16 aLoop[] = {0xE7FE}; // b .
    ASSERT_EQ(TARVOARM_WriteMem(SCRATCH_CODE, 2, aLoop), 0);
    ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
    U8 data[16] = {};
    auto deadline = Clock::now() + std::chrono::seconds(20);
    int n = 0;
    while ((n = TARVO_HSS_Read(data, sizeof(data))) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(n, 16);
    U32 aStamp[2];
    memcpy(&aStamp[0], data, 4);
    memcpy(&aStamp[1], data + 8, 4);
    EXPECT_EQ(aStamp[1] - aStamp[0], 10u);
}

// ---- Terminal -----------------------------------------------------------------------------

TEST_P(SimChannels, TerminalWhileTheTargetRuns)
{
    RunIntoMainLoop();
    ASSERT_EQ(TARVO_KVTERMINAL_Control(TARVO_KVT_CMD_START, nullptr), 0);
    ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
    char sText[64] = {};
    ASSERT_EQ(TARVO_KVTERMINAL_Read(0, reinterpret_cast<U8*>(sText), sizeof(sText) - 1), 15);
    EXPECT_STREQ(sText, "Hello from KVT\n");
    ASSERT_EQ(TARVO_KVTERMINAL_Write(0, reinterpret_cast<const U8*>("ping"), 4), 4);
    EXPECT_EQ(TARVOARM_IsHalted(), 0);
    ASSERT_EQ(TARVOARM_Halt(), 0);
    const U32 down = Sym("_HALVIK_KVT") + KVT_OFF_CHANNELS + KVT_CHANNEL_OFF_DOWN;
    EXPECT_EQ(Word(down + KVT_RING_OFF_HEAD), 4u);
    char sDown[5] = {};
    ASSERT_EQ(TARVOARM_ReadMem(Word(down + KVT_RING_OFF_BUFFER), 4, sDown), 0);
    EXPECT_STREQ(sDown, "ping");
    // Leave no signature behind for other tests' searches.
    ASSERT_EQ(TARVOARM_WriteU32(Sym("_HALVIK_KVT"), 0), 0);
}

// ---- Over a GDB server --------------------------------------------------------------------

class GdbChannels : public ::testing::TestWithParam<GDB_SERVER_KIND>
{
protected:
    void SetUp() override
    {
        CLogCapture::Install();
        CLogCapture::Clear();
        std::string why;
        m_pServer = GetParam().pfStart(&why);
        if (!m_pServer) GTEST_SKIP() << why;
        ASSERT_TRUE(SelectAndOpenGdb(m_pServer->Port(), &why)) << why;
        char sError[513] = "";
        ASSERT_EQ(TARVOARM_ExecCommand("device = Cortex-M3", sError, sizeof(sError)), 0) << sError;
        ASSERT_EQ(TARVOARM_Connect(), 0);
        ASSERT_EQ(TARVOARM_Halt(), 0);
    }
    void TearDown() override
    {
        TARVOARM_Close();
        m_pServer.reset();
    }
    static size_t Count(const char* sText)
    {
        size_t n = 0;
        for (const std::string& line : CLogCapture::Lines())
            n += line == std::string("E: ") + sText ? 1 : 0;
        return n;
    }
    std::unique_ptr<CGdbTestServer> m_pServer;
};

INSTANTIATE_TEST_SUITE_P(Servers, GdbChannels,
                         ::testing::Values(GDB_SERVER_KIND{"SimStub", &StartSimStub},
                                           GDB_SERVER_KIND{"Qemu", &StartQemu}),
                         [](const ::testing::TestParamInfo<GDB_SERVER_KIND>& info) {
                             return std::string(info.param.sName);
                         });

TEST_P(GdbChannels, EachChannelIsRefusedWithItsTextOncePerConnection)
{
    U32 caps = 0xFFu;
    EXPECT_EQ(TARVOARM_RAWTRACE_Control(TARVO_RAWTRACE_CMD_GET_CAPS, &caps), 0);
    EXPECT_EQ(caps, 0u);
    EXPECT_EQ(TARVOARM_EMU_HasCapEx(TARVO_CAP_SWO), 0);
    U32 aPc[4];
    U64 aWork[4];
    U8 data[16];
    const TARVO_HSS_BLOCK block = {TEST_RAM, 4, {0, 0}};
    for (int round = 0; round < 2; round++) {
        EXPECT_EQ(TARVO_STRACE_Config("PortWidth=4"), -1);
        EXPECT_EQ(TARVO_STRACE_Start(), -1);
        EXPECT_EQ(TARVO_STRACE_Read(aPc, 4), -1);
        EXPECT_EQ(TARVO_STRACE_GetInstStats(aWork, TEST_FLASH, 4, 8, 9), -1);
        EXPECT_EQ(TARVOARM_SWO_EnableTarget(CORE_CLOCK, 1000000, 0, 1), -1);
        EXPECT_EQ(TARVOARM_SWO_ReadStimulus(0, data, sizeof(data)), -1);
        EXPECT_EQ(TARVO_HSS_Start(&block, 1, 100, 1), TARVO_HSS_ERR_NOT_SUPPORTED);
        EXPECT_EQ(TARVO_HSS_Read(data, sizeof(data)), -1);
    }
    EXPECT_EQ(Count("Instruction trace is not available through a GDB server."), 1u);
    EXPECT_EQ(Count("Instruction statistics are not available through a GDB server."), 1u);
    EXPECT_EQ(Count("SWO is not available through a GDB server."), 1u);
    EXPECT_EQ(Count("High-speed sampling is not available through a GDB server."), 1u);

    // The terminal, started while halted over a control block of our own: reads and writes
    // while the target runs are refused once per start.
    const char* sKvt =
        "The terminal needs memory access while the target runs, which a GDB server does not give.";
    const U32 cb = SCRATCH_CODE + 0x100, loop = SCRATCH_CODE;
    U8 control[KVT_OFF_CHANNELS + KVT_CHANNEL_SIZE] = {};
    memcpy(control, KVT_SIGNATURE, KVT_SIGNATURE_SIZE);
    const U32 aWord[] = {1, 0, cb + 0x100, 64, 0, 0, cb + 0x200, 64, 0, 0};
    memcpy(control + KVT_OFF_NUM_CHANNELS, aWord, sizeof(aWord));
    ASSERT_EQ(TARVOARM_WriteMem(cb, sizeof(control), control), 0);
    const U16 aLoop[] = {0xE7FE}; // b .
    ASSERT_EQ(TARVOARM_WriteMem(loop, sizeof(aLoop), aLoop), 0);
    ASSERT_EQ(TARVOARM_WriteReg(TARVO_CM_REG_PC, loop), 0);
    char sError[513] = "";
    ASSERT_EQ(TARVOARM_ExecCommand("SetKVTAddr 0x20008100", sError, sizeof(sError)), 0) << sError;
    for (int start = 1; start <= 2; start++) {
        ASSERT_EQ(TARVOARM_Halt(), 0);
        ASSERT_EQ(TARVO_KVTERMINAL_Control(TARVO_KVT_CMD_START, nullptr), 0);
        EXPECT_EQ(TARVO_KVTERMINAL_Read(0, data, sizeof(data)), 0) << "halted, the rings are reached";
        ASSERT_EQ(TARVOARM_GoEx(0, 1), 0);
        for (int poll = 0; poll < 3; poll++) {
            EXPECT_EQ(TARVO_KVTERMINAL_Read(0, data, sizeof(data)), -1);
            EXPECT_EQ(TARVO_KVTERMINAL_Write(0, data, 1), -1);
        }
        EXPECT_EQ(Count(sKvt), size_t(start));
    }
    EXPECT_EQ(TARVOARM_Halt(), 0);
}

} // namespace
