// Library facts and the device database; neither needs an open probe.
#include "GdbTestServer.h"
#include "probe/Probe.h"
#include "probe/TarvoApi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

// These records are filled through the API as raw memory, so their sizes and offsets are part of
// the contract. A field that moves stops the build here.
static_assert(sizeof(TARVO_DEVICE_INFO) == 1368 && offsetof(TARVO_DEVICE_INFO, u32CoreId) == 560);
static_assert(offsetof(TARVO_DEVICE_INFO, sName) == 8 && offsetof(TARVO_DEVICE_INFO, sManu) == 40);
static_assert(offsetof(TARVO_DEVICE_INFO, u32FlashSize) == 32 &&
              offsetof(TARVO_DEVICE_INFO, u32RAMSize) == 36);
static_assert(sizeof(TARVO_BP_INFO) == 28 && offsetof(TARVO_BP_INFO, u32Addr) == 8);
static_assert(sizeof(TARVO_DATA_EVENT) == 28 && offsetof(TARVO_DATA_EVENT, u8AccessMask) == 25);
static_assert(sizeof(TARVO_WP_INFO) == 40 && offsetof(TARVO_WP_INFO, u32CtrlMask) == 28);
static_assert(sizeof(TARVO_DISASM_OPTIONS) == 8 && sizeof(TARVO_HSS_BLOCK) == 16);

namespace {

TARVO_DEVICE_INFO Info(int index, int* pResult = nullptr)
{
    // Zeroing first makes any field the call leaves alone read as 0 or null. The size has to be
    // set before the call, because the library fills the record only that far.
    TARVO_DEVICE_INFO info;
    memset(&info, 0, sizeof(info));
    info.u32Size = TARVO_DEVICE_INFO_SIZE;
    int r = TARVOARM_DEVICE_GetInfo(index, &info);
    if (pResult) *pResult = r;
    return info;
}

std::string CoreName(U32 coreId)
{
    char sName[64];
    // The filler is a run of 'U' characters without a terminator, so the end of the returned name
    // has to come from the call itself.
    memset(sName, 0x55, sizeof(sName));
    TARVOARM_Core2CoreName(coreId, sName, sizeof(sName));
    return sName;
}

} // namespace

// An identifier without a function gives a null pointer, as a negative one does, so a caller has
// to test the pointer before calling through it.
TEST(ProbeFacts, VersionKeepsStreamingTraceQueryAndGivesKnownProbeFunctions)
{
    EXPECT_GE(TARVOARM_GetDLLVersion(), 61000);
    EXPECT_NE(TARVO_GetpFunc(TARVO_PFUNC_BG_MEM_ACCESS), nullptr);
    EXPECT_NE(TARVO_GetpFunc(TARVO_PFUNC_GET_ENDIAN), nullptr);
    EXPECT_EQ(TARVO_GetpFunc(TARVO_PFUNC_CORE_INFO), nullptr);
    EXPECT_EQ(TARVO_GetpFunc(-5), nullptr);
    // Not connected: the endianness is unknown.
    auto pfEndian = reinterpret_cast<TARVO_PF_GET_ENDIAN>(TARVO_GetpFunc(TARVO_PFUNC_GET_ENDIAN));
    EXPECT_LT(pfEndian(), 0);
}

TEST(ProbeDeviceDatabase, CountPlaceholderAndEntries)
{
    // Index -1 with no record asks for the number of entries. That count includes the placeholder
    // at index 0, so real devices run from 1 to count - 1.
    int count = TARVOARM_DEVICE_GetInfo(-1, nullptr);
    ASSERT_GE(count, 8);

    // Starts at 1 so that the 0 expected below can only come from the call.
    int r = 1;
    TARVO_DEVICE_INFO none = Info(0, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(none.sName, nullptr);
    EXPECT_EQ(none.u32CoreId, 0u);
    // The record was zeroed beforehand, so this all-ones start address proves that the placeholder
    // entry is really written.
    EXPECT_EQ(none.u32RAMStart, 0xFFFFFFFFu);

    for (int i = 1; i < count; i++) {
        TARVO_DEVICE_INFO info = Info(i, &r);
        ASSERT_EQ(r, 0);
        ASSERT_NE(info.sName, nullptr) << i;
        EXPECT_NE(info.sManu, nullptr) << i;
        EXPECT_EQ(info.u32Size, TARVO_DEVICE_INFO_SIZE);
        EXPECT_GT(info.u32FlashSize, 0u) << info.sName;
        EXPECT_GT(info.u32RAMSize, 0u) << info.sName;
        EXPECT_NE(info.u32RAMStart, 0xFFFFFFFFu) << info.sName;
        // The register window finds <family>.svd by the family text in the core name.
        EXPECT_EQ(CoreName(info.u32CoreId).rfind("Cortex-M", 0), 0u) << info.sName;
        // The name has to lead back to the same index. Two entries sharing a name would fail here,
        // since one lookup cannot return both indexes.
        EXPECT_EQ(TARVOARM_DEVICE_GetIndex(info.sName), i);
    }
    // The first index past the end and the first negative one after the count query are both
    // refused.
    Info(count, &r);
    EXPECT_LT(r, 0);
    Info(-2, &r);
    EXPECT_LT(r, 0);
}

TEST(ProbeDeviceDatabase, LookupByName)
{
    struct
    {
        const char* sName;
        bool known;
    } const aCases[] = {
        {"Cortex-M3", true},   {"cortex-m3", true},   {"  STM32F103C8 ", true},
        {"\"LPC1768\"", true}, {"Cortex-M99", false}, {"STM32F103", false},
    };
    // Only a result above 0 counts as found, as 0 is the placeholder and negatives are errors. The
    // cases show that letter case, outer blanks and quotes are ignored, while a device name cut
    // short does not match.
    for (const auto& c : aCases)
        EXPECT_EQ(TARVOARM_DEVICE_GetIndex(c.sName) > 0, c.known) << c.sName;
    EXPECT_LT(TARVOARM_DEVICE_GetIndex(nullptr), 0);
    // No name: the device that "device = " selects, the generic Cortex-M3.
    for (const char* sName : {"", " ", "\"\""})
        EXPECT_EQ(TARVOARM_DEVICE_GetIndex(sName), TARVOARM_DEVICE_GetIndex("Cortex-M3")) << sName;

    TARVO_DEVICE_INFO f103 = Info(TARVOARM_DEVICE_GetIndex("STM32F103C8"));
    EXPECT_STREQ(f103.sName, "STM32F103C8");
    EXPECT_EQ(f103.u32CoreId, TARVO_CORE_CORTEX_M3);
    EXPECT_EQ(f103.u32FlashStart, 0x08000000u);
    EXPECT_EQ(f103.u32FlashSize, 64u * 1024);
    EXPECT_EQ(f103.u32RAMStart, 0x20000000u);
    EXPECT_EQ(f103.u32RAMSize, 20u * 1024);
}

TEST(ProbeDeviceDatabase, ShortRecordIsFilledOnlyAsFarAsItsSize)
{
    TARVO_DEVICE_INFO info;
    memset(&info, 0xAB, sizeof(info));
    // 48 bytes reach past the name at offset 8 and the maker at offset 40 but end well before the
    // core id at offset 560. The 0xAB pattern there must survive the call.
    info.u32Size = 48;
    ASSERT_EQ(TARVOARM_DEVICE_GetInfo(TARVOARM_DEVICE_GetIndex("Cortex-M4F"), &info), 0);
    EXPECT_EQ(info.u32Size, 48u);
    EXPECT_STREQ(info.sName, "Cortex-M4F");
    EXPECT_EQ(info.u32CoreId, 0xABABABABu); // beyond the given size
    // Four bytes hold nothing but the size field itself, and such a record is refused.
    info.u32Size = 4;
    EXPECT_LT(TARVOARM_DEVICE_GetInfo(1, &info), 0);
}

TEST(ProbeDeviceDatabase, CoreNamesCarryTheFamilyText)
{
    struct
    {
        U32 coreId;
        const char* sFamily;
    } const aCases[] = {
        {0x060000FF, "Cortex-M0"}, {0x030000FF, "Cortex-M3"}, {0x03000011, "Cortex-M3"},
        {0x0E0000FF, "Cortex-M4"}, {0x0E0100FF, "Cortex-M4"}, {0x010000FF, "Cortex-M1"},
        {0x0700003F, "ARM7"},      {0x092000FF, "ARM9"},      {0x0B3602FF, "ARM11"},
        {0x0C0000FF, "Cortex-R4"}, {0x0F0000FF, "Cortex-A5"},
    };
    // The family text may stand anywhere in the name, so ids that differ only in revision or
    // variant bits can share a family: 0x030000FF and 0x03000011 both have to contain Cortex-M3.
    for (const auto& c : aCases)
        EXPECT_NE(CoreName(c.coreId).find(c.sFamily), std::string::npos) << std::hex << c.coreId;
    EXPECT_EQ(CoreName(0x0E0100FF), "Cortex-M4F");
    EXPECT_EQ(CoreName(0).find("Cortex"), std::string::npos);

    // Six bytes leave room for five characters and the terminator, so the name is cut rather than
    // written past the buffer.
    char sSmall[6];
    TARVOARM_Core2CoreName(0x030000FF, sSmall, sizeof(sSmall));
    EXPECT_STREQ(sSmall, "Corte");
}

// The devices of QEMU's Cortex-M machines, with flash and RAM where the emulator has them; a
// machine's name finds its entry where the two are spelled alike.
TEST(ProbeDeviceDatabase, EmulatorMachinesHaveTheirMemoryMaps)
{
    constexpr U32 KB = 1024;
    constexpr U32 MB = 1024 * KB;
    struct
    {
        const char* sName;
        U32 coreId;
        U32 flashStart, flashSize, ramStart, ramSize;
    } const aCases[] = {
        {"mps2-an385", TARVO_CORE_CORTEX_M3, 0, 4 * MB, 0x20000000, 4 * MB},
        {"mps2-an386", TARVO_CORE_CORTEX_M4F, 0, 4 * MB, 0x20000000, 4 * MB},
        {"LM3S6965", TARVO_CORE_CORTEX_M3, 0, 256 * KB, 0x20000000, 64 * KB},
        {"LM3S811", TARVO_CORE_CORTEX_M3, 0, 64 * KB, 0x20000000, 8 * KB},
        {"STM32F205RG", TARVO_CORE_CORTEX_M3, 0x08000000, 1 * MB, 0x20000000, 128 * KB},
        {"STM32F405RG", TARVO_CORE_CORTEX_M4F, 0x08000000, 1 * MB, 0x20000000, 192 * KB},
        {"STM32F100RB", TARVO_CORE_CORTEX_M3, 0x08000000, 128 * KB, 0x20000000, 8 * KB},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.sName);
        int index = TARVOARM_DEVICE_GetIndex(c.sName);
        // Index 0 would also be a valid record to read, but it is the placeholder, so the lookup
        // has to give more than 0 before the map is compared.
        ASSERT_GT(index, 0);
        TARVO_DEVICE_INFO info = Info(index);
        EXPECT_EQ(info.u32CoreId, c.coreId);
        EXPECT_EQ(info.u32FlashStart, c.flashStart);
        EXPECT_EQ(info.u32FlashSize, c.flashSize);
        EXPECT_EQ(info.u32RAMStart, c.ramStart);
        EXPECT_EQ(info.u32RAMSize, c.ramSize);
    }
}

// The GUI thread reads the database while the device thread waits in a probe call for a stalled
// GDB server: the read does not wait for that call to end.
TEST(DeviceDatabaseLock, ReadsWhileAProbeCallWaitsForItsPeer)
{
    // These flags are shared by the test, the device thread and the server's handler. They are
    // declared before the server, so they outlive it and the handler's references stay valid.
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};
    std::atomic<bool> openReturned{false};
    // The handler reports that a request has arrived and then holds back the reply until the test
    // releases it. The 60-second limit keeps a failing test from hanging for good.
    CLoopbackGdbServer server([&](const std::string&, std::string* reply) {
        entered = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!released && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        reply->clear();
        return true;
    });
    std::thread deviceThread([&] {
        std::string why;
        SelectAndOpenGdb(server.Port(), &why);
        openReturned = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!entered && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // From here on the device thread is known to be inside a probe call that is still waiting for
    // its reply, which is the state the read below needs.
    ASSERT_TRUE(entered.load());

    const U32 calls = CProbe::Get().GetDeviceInfoCallCount();
    int result = -1;
    const TARVO_DEVICE_INFO info = Info(1, &result);
    // Had the read queued behind the open, it could return only after the handler's wait ran out
    // and the open ended, and this flag would then be set.
    EXPECT_FALSE(openReturned.load()) << "the read waited for the stalled call";
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(info.sName, "Cortex-M0");
    // The read made beside the stalled call is still counted, and exactly once.
    EXPECT_EQ(CProbe::Get().GetDeviceInfoCallCount(), calls + 1);

    // Failures can still be injected into the read.
    char error[128] = "";
    // The release has to come before the join, or the join would sit out the rest of the handler's
    // 60 seconds.
    released = true;
    deviceThread.join();
    // The armed failure is used up by one call: the first read gives -1 and the next one succeeds
    // again.
    ASSERT_EQ(TARVOARM_ExecCommand("Test.FailNext DEVICE_GetInfo", error, int(sizeof(error))), 0) << error;
    Info(1, &result);
    EXPECT_EQ(result, -1);
    Info(1, &result);
    EXPECT_EQ(result, 0);
    // Ends the session the device thread opened, so that it does not carry over into another test.
    TARVOARM_Close();
}
