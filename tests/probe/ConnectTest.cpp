// Selecting, opening, connecting and closing; probe facts and interface settings.
#include "ProbeContract.h"

#include <chrono>
#include <cstring>
#include <thread>

// Takes a probe through select, Open, Connect, target calls and Close, and checks what each stage
// allows. The first two tests handle the probe themselves; the others start with one already
// connected and, where they need a fresh start, close it, select the backend again and reopen it.
// Open answers with an error text, null on success, while Connect returns a negative number on
// failure. Failures are provoked by test commands: Test.FailNext spoils one call,
// Test.LoseConnection lasts until the probe is reopened.
TEST(ProbeSelect, IpHostNamesAndUsbSerialNumbers)
{
    struct
    {
        const char* sHost;
        int port;
        int result;
    } const aCases[] = {
        {"", 0, 1},      {nullptr, 0, 1},          {"localhost:99999", 0, 1}, {"localhost:abc", 0, 1},
        {":3333", 0, 1}, {"localhost:3333", 0, 0}, {"127.0.0.1", 0, 0},       {"localhost", 1234, 0},
    };
    // A refused address gives 1 here, not a negative number as the selection by serial number
    // does. Port 0 means that the port may stand in the host text or be left out.
    for (const auto& c : aCases)
        EXPECT_EQ(TARVOARM_SelectIP(c.sHost, c.port), c.result) << (c.sHost ? c.sHost : "null");

    EXPECT_LT(TARVOARM_EMU_SelectByUSBSN(12345), 0);
    // The simulated serial numbers run without a gap from TARVO_SIM_SN_FIRST, so this is the first
    // one past the end.
    EXPECT_LT(TARVOARM_EMU_SelectByUSBSN(TARVO_SIM_SN_FIRST + TARVO_SIM_NUM_INSTANCES), 0);
    ASSERT_EQ(TARVOARM_EMU_SelectByUSBSN(TARVO_SIM_SN_FIRST + 1), 0);
    ASSERT_EQ(TARVOARM_Open(), nullptr);
    EXPECT_EQ(TARVOARM_GetSN(), TARVO_SIM_SN_FIRST + 1);
    TARVOARM_Close();

    ASSERT_EQ(TARVOARM_SelectUSB(0), 0);
    ASSERT_EQ(TARVOARM_Open(), nullptr);
    EXPECT_EQ(TARVOARM_GetSN(), TARVO_SIM_SN_FIRST);
    TARVOARM_Close();
    EXPECT_EQ(TARVOARM_GetSN(), 0u);
}

TEST(ProbeSelect, ConnectNeedsAnOpenProbe)
{
    // An earlier test may have left a probe open, and closing when none is open has to be
    // harmless.
    TARVOARM_Close();
    EXPECT_FALSE(TARVOARM_IsOpen());
    EXPECT_LT(TARVOARM_Connect(), 0);
    EXPECT_FALSE(TARVOARM_IsConnected());
    EXPECT_LT(TARVOARM_IsHalted(), 0);
}

PROBE_CONTRACT_SUITE(ProbeConnect);

TEST_P(ProbeConnect, FactsAndSettingsEcho)
{
    EXPECT_TRUE(TARVOARM_IsOpen());
    char sFirmware[256];
    memset(sFirmware, 0x55, sizeof(sFirmware));
    TARVOARM_GetFirmwareString(sFirmware, sizeof(sFirmware));
    EXPECT_GT(strlen(sFirmware), 0u);
    EXPECT_NE(TARVOARM_GetSN(), 0u);

    for (U32 kHz : {4000u, 0u, 65535u, 12000u}) {
        EXPECT_EQ(TARVOARM_SetSpeed(kHz), 0);
        // Only the low 16 bits are compared, so 65535 is the largest speed this check can tell
        // apart. Both ends of the range, 0 and 65535, must come back unchanged.
        EXPECT_EQ(TARVOARM_GetSpeed() & 0xFFFF, kHz);
    }
    EXPECT_EQ(TARVOARM_TIF_Select(TARVO_TIF_JTAG), 0);
    EXPECT_LT(TARVOARM_TIF_Select(7), 0);
    EXPECT_LT(TARVOARM_SetEndian(2), 0);
    TARVOARM_ConfigJTAG(0, 0);
    TARVOARM_SetCoreIndex(0);

    // The lookup returns an untyped function pointer, so the cast has to match the index asked
    // for; calling through the wrong type is undefined behaviour.
    auto pfEndian = reinterpret_cast<TARVO_PF_GET_ENDIAN>(TARVO_GetpFunc(TARVO_PFUNC_GET_ENDIAN));
    EXPECT_EQ(pfEndian(), 0);
    auto pfBg = reinterpret_cast<TARVO_PF_BG_MEM_ACCESS>(TARVO_GetpFunc(TARVO_PFUNC_BG_MEM_ACCESS));
    EXPECT_EQ(pfBg() != 0, GetParam().memoryWhileRunning);
    EXPECT_LT(TARVOARM_CP15_ReadEx(1, 0, 0, 0, nullptr), 0);
    U32 value = 0;
    EXPECT_LT(TARVOARM_CP15_ReadEx(1, 0, 0, 0, &value), 0); // Cortex-M has no CP15
    EXPECT_LT(TARVOARM_CP15_WriteEx(1, 0, 0, 0, 0), 0);
}

TEST_P(ProbeConnect, CloseEndsEveryTargetCall)
{
    TARVOARM_Close();
    EXPECT_FALSE(TARVOARM_IsOpen());
    EXPECT_FALSE(TARVOARM_IsConnected());
    U32 word = 0x12345678;
    U8 status = 0;
    // With the probe closed, each call fails in its own way: this one counts 0 items and sets the
    // status byte to 1, ReadReg can only return 0, SetBPEx gives the handle 0, and the others
    // return a negative number.
    EXPECT_EQ(TARVOARM_ReadMemU32(TEST_RAM, 1, &word, &status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_LT(TARVOARM_ReadMemEx(TEST_RAM, 4, &word, 0), 0);
    EXPECT_EQ(TARVOARM_ReadReg(15), 0u);
    EXPECT_EQ(TARVOARM_SetBPEx(TEST_FLASH + 0x100, TARVO_BP_IMP_ANY), 0u);
    EXPECT_LT(TARVOARM_Reset(), 0);
    EXPECT_LT(TARVOARM_IsHalted(), 0);
    EXPECT_LT(TARVOARM_BeginDownload(0), 0);
    // The buffer starts with a text so that the empty result proves the call wrote the terminator.
    char sFirmware[64] = "x";
    TARVOARM_GetFirmwareString(sFirmware, sizeof(sFirmware));
    EXPECT_STREQ(sFirmware, "");
}

TEST_P(ProbeConnect, MemorySurvivesReconnect)
{
    // Neither Close nor the new Open and Connect may clear or reset the target's RAM, so the word
    // is written before them and read after.
    ASSERT_EQ(TARVOARM_WriteU32(TEST_RAM + 0x40, 0xCAFEF00D), 0);
    TARVOARM_Close();
    ASSERT_TRUE(GetParam().select());
    ASSERT_EQ(TARVOARM_Open(), nullptr);
    ASSERT_EQ(Exec("device = Cortex-M3"), "");
    ASSERT_EQ(TARVOARM_Connect(), 0);
    U32 word = 0;
    EXPECT_EQ(TARVOARM_ReadMemU32(TEST_RAM + 0x40, 1, &word, nullptr), 1);
    EXPECT_EQ(word, 0xCAFEF00Du);
}

TEST_P(ProbeConnect, ConnectThatFailsOnceSucceedsOnRetry)
{
    TARVOARM_Close();
    ASSERT_TRUE(GetParam().select());
    ASSERT_EQ(TARVOARM_Open(), nullptr);
    ASSERT_EQ(Exec("Test.FailNext Connect"), "");
    EXPECT_LT(TARVOARM_Connect(), 0);
    EXPECT_FALSE(TARVOARM_IsConnected());
    // The armed failure is used up, so the second Connect succeeds on the same open probe, without
    // a new selection.
    EXPECT_EQ(TARVOARM_Connect(), 0);
    EXPECT_TRUE(TARVOARM_IsConnected());
}

TEST_P(ProbeConnect, InjectedOpenFailureGivesAnErrorText)
{
    TARVOARM_Close();
    ASSERT_TRUE(GetParam().select());
    // The probe is closed at this point, so the command has to be accepted without an open one.
    // The selection outlives the failed Open, and the second Open needs no new select.
    ASSERT_EQ(Exec("Test.FailNext Open"), "");
    const char* sError = TARVOARM_Open();
    ASSERT_NE(sError, nullptr);
    EXPECT_GT(strlen(sError), 0u);
    EXPECT_FALSE(TARVOARM_IsOpen());
    EXPECT_EQ(TARVOARM_Open(), nullptr);
    ASSERT_EQ(TARVOARM_Connect(), 0);
}

TEST_P(ProbeConnect, InvalidHaltStatusAndLostConnection)
{
    ASSERT_EQ(Exec("Test.FailNext IsHalted"), "");
    EXPECT_LT(TARVOARM_IsHalted(), 0);
    EXPECT_GE(TARVOARM_IsHalted(), 0);

    // Unlike the single bad status above, the loss stays: the second IsHalted fails as well, and
    // only closing, selecting, opening and connecting again brings the target back.
    ASSERT_EQ(Exec("Test.LoseConnection"), "");
    EXPECT_LT(TARVOARM_IsHalted(), 0);
    EXPECT_LT(TARVOARM_IsHalted(), 0);
    EXPECT_FALSE(TARVOARM_IsConnected());
    U32 word;
    EXPECT_EQ(TARVOARM_ReadMemU32(TEST_RAM, 1, &word, nullptr), 0);
    TARVOARM_Close();
    ASSERT_TRUE(GetParam().select());
    ASSERT_EQ(TARVOARM_Open(), nullptr);
    ASSERT_EQ(TARVOARM_Connect(), 0);
    EXPECT_GE(TARVOARM_IsHalted(), 0);
}

// The device's reset sequence: Halt, SetEndian, Reset, Halt; halted at the reset vector.
TEST_P(ProbeConnect, ResetHaltsAtTheResetVector)
{
    // The first word is the initial stack pointer, the second the reset handler's address with bit
    // 0 set for Thumb. After the reset SP is therefore 0x20001000, PC is 0x100, and bit 24 of xPSR
    // (register 16) is set.
    const U32 aVectors[2] = {0x20001000, 0x00000101};
    ASSERT_EQ(TARVOARM_BeginDownload(0), 0);
    ASSERT_EQ(TARVOARM_WriteMem(TEST_FLASH, sizeof(aVectors), aVectors), 0);
    ASSERT_EQ(TARVOARM_EndDownload(), 0);

    TARVOARM_SetResetType(0);
    TARVOARM_SetResetDelay(0);
    TARVOARM_SetInitRegsOnReset(1);
    EXPECT_EQ(TARVOARM_Halt(), 0);
    EXPECT_EQ(TARVOARM_SetEndian(TARVO_ENDIAN_LITTLE), 0);
    ASSERT_EQ(TARVOARM_Reset(), 0);
    EXPECT_EQ(TARVOARM_Halt(), 0);
    // The halt may take a moment to be reported, so the status is polled for up to 2 seconds; an
    // error status also keeps the loop going.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    while (TARVOARM_IsHalted() != 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(TARVOARM_IsHalted(), 1);
    EXPECT_EQ(TARVOARM_ReadReg(13), 0x20001000u);
    EXPECT_EQ(TARVOARM_ReadReg(15) & ~1u, 0x100u);
    EXPECT_NE(TARVOARM_ReadReg(16) & 0x01000000u, 0u); // Thumb
}

TEST_P(ProbeConnect, RunAndStepWithoutCpuFailWithAClearText)
{
    if (GetParam().hasCpu) GTEST_SKIP() << "the backend has a CPU";
    EXPECT_LT(TARVOARM_GoEx(0, 1), 0);
    EXPECT_TRUE(CLogCapture::Contains("cannot run"));
    EXPECT_NE(TARVOARM_Step(), 0);
    EXPECT_TRUE(CLogCapture::Contains("cannot step"));
    // The refused run and step must leave the target reported as halted, or a caller waiting for
    // the halt would wait in vain.
    EXPECT_EQ(TARVOARM_IsHalted(), 1);
    EXPECT_EQ(TARVOARM_Halt(), 0);
}
