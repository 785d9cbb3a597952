#pragma once

// Contract tests of the probe API, run against every backend. A backend joins by adding a
// PROBE_BACKEND row to ProbeBackends(): how to select it, and what it can do.

#include "probe/TarvoApi.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

struct PROBE_BACKEND
{
    const char* sName;
    std::function<bool()> select; // selects the probe through the API (before Open)
    bool hasCpu;                  // run and step work
    bool memoryWhileRunning;      // background memory access
    bool fpuRegisters;            // floating-point registers on cores with an FPU
    bool valueWatchpoints;        // data events that compare the value
    bool measuresSpeed;           // the core clock is measured
    bool deviceSetsCore;          // the selected device sets the core's debug unit (else a Cortex-M3)
    std::function<void()> start;  // a fresh target for each test, before select (may be empty)
};

std::vector<PROBE_BACKEND> ProbeBackends();

inline void PrintTo(const PROBE_BACKEND& backend, std::ostream* pOut)
{
    *pOut << backend.sName;
}

// Generic Cortex-M3 map used by the tests.
constexpr U32 TEST_FLASH = 0x00000000;
constexpr U32 TEST_FLASH_SIZE = 0x00100000;
constexpr U32 TEST_RAM = 0x20000000;
constexpr U32 TEST_RAM_SIZE = 0x00040000;
constexpr U32 RAM_END = TEST_RAM + TEST_RAM_SIZE;
constexpr U32 SCRATCH_CODE = TEST_RAM + 0x8000; // free RAM of the demo for hand-made code

// Reads through the API; a failed memory read fails the test.
inline U32 Reg(U32 index)
{
    return TARVOARM_ReadReg(index);
}
inline U32 Word(U32 addr)
{
    U32 v = 0xDEADBEEFu;
    EXPECT_EQ(TARVOARM_ReadMemU32(addr, 1, &v, nullptr), 1) << std::hex << addr;
    return v;
}
// Polls until the core halts; false when it still runs after ms.
bool WaitHalted(int ms = 10000);

// The device's encoding of a data breakpoint (access type 0 read, 1 write, 2 read/write;
// size 0 any, 1, 2, 4).
TARVO_DATA_EVENT DataEvent(U32 addr, U32 accessType, U32 accessSize, U32 addrMask = 0, U32 data = 0,
                           U32 dataMask = 0xFFFFFFFF);

// Collects what the three log handlers receive.
class CLogCapture
{
public:
    static void Install();
    static void Clear();
    static std::vector<std::string> Lines(); // "I: text", "W: text", "E: text"
    static bool Contains(const char* sText);

private:
    static void OnInfo(const char* s);
    static void OnWarn(const char* s);
    static void OnError(const char* s);
    static void Add(char kind, const char* s);
    static std::mutex s_mutex;
    static std::vector<std::string> s_lines;
};

// Selected, opened, configured for the generic Cortex-M3 over SWD and connected.
class ProbeContract : public ::testing::TestWithParam<PROBE_BACKEND>
{
protected:
    void SetUp() override;
    void TearDown() override;
    static std::string Exec(const char* sCommand, int* pResult = nullptr);
};

#define PROBE_CONTRACT_SUITE(Suite)                                                                          \
    class Suite : public ProbeContract                                                                       \
    {                                                                                                        \
    };                                                                                                       \
    INSTANTIATE_TEST_SUITE_P(                                                                                \
        Backends, Suite, ::testing::ValuesIn(ProbeBackends()),                                               \
        [](const ::testing::TestParamInfo<PROBE_BACKEND>& info) { return std::string(info.param.sName); })
