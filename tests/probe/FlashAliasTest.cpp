// The STM32 parts' flash shown again at 0, read-only, as the emulator's STM32 machines map it:
// reads, downloads, breakpoints and execution at the alias.
#include "SimFixture.h"

#include "probe/StaticTarget.h"
#include "probe/TarvoApi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr U32 FLASH = 0x08000000;

// sh_newlib_f405.elf (arm-none-eabi-objdump): main's loop body, straight code before a call.
constexpr U32 LOOP = 0x080001C0;       // movs r4, #1
constexpr U32 LOOP_STORE = 0x080001CC; // after str r3, [r5]: g_counter updated
constexpr U32 COUNT = 0x20000AF4;      // g_counter

std::vector<U8> Bytes(CStaticTarget& target, U32 addr, U32 size)
{
    std::vector<U8> bytes(size);
    bytes.resize(target.ReadMemory(addr, size, bytes.data(), 4));
    return bytes;
}

} // namespace

class FlashAlias : public SimFixture
{
};

// Every STM32 entry shows its flash at 0; no other entry has an alias.
TEST(FlashAliasModel, EveryStmEntryShowsItsFlashAtZero)
{
    for (int i = 1; i < CDeviceDatabase::Count(); i++) {
        const TARVO_DEVICE_ENTRY& d = *CDeviceDatabase::Get(i);
        SCOPED_TRACE(d.sName);
        const bool stm32 = strncmp(d.sName, "STM32", 5) == 0;
        EXPECT_EQ(d.flashAlias, stm32 ? 0u : TARVO_DEVICE_ENTRY::NO_ALIAS);
        if (stm32) {
            EXPECT_EQ(d.flashStart, FLASH);
        }
    }
}

// The core-less model: what a download writes to flash reads the same at the alias, which the
// debugger cannot write; the end of the alias is the end of the flash.
TEST(FlashAliasModel, DownloadsShowAtTheAliasWhichStaysReadOnly)
{
    CStaticTarget target{1};
    const TARVO_DEVICE_ENTRY& device = *CDeviceDatabase::Get(CDeviceDatabase::FindIndex("STM32F100RB"));
    ASSERT_EQ(target.SelectDevice(device), 0);
    const std::vector<U8> image = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(target.BeginDownload(), 0);
    EXPECT_EQ(target.WriteMemory(FLASH + 0x100, 8, image.data(), 0), 8u);
    EXPECT_EQ(target.WriteMemory(0x100, 8, image.data(), 0), 0u) << "the alias is read-only";
    EXPECT_EQ(target.EndDownload(), 0);
    EXPECT_EQ(Bytes(target, 0x100, 8), image);
    EXPECT_EQ(Bytes(target, 0x0, 0x100), Bytes(target, FLASH, 0x100));
    EXPECT_EQ(Bytes(target, device.flashSize - 4, 8).size(), 4u) << "nothing follows the alias";
    EXPECT_EQ(Bytes(target, device.flashSize, 4).size(), 0u);
}

// The simulated core reads, stops at breakpoints and runs at the alias: main's loop entered at
// its alias stores as it does at its own address and halts at a breakpoint set at the alias.
TEST_F(FlashAlias, TheSimulatedCoreReadsStopsAndRunsAtTheAlias)
{
    Use("STM32F405RG");
    LoadFirmware("sh_newlib_f405.elf");
    ASSERT_EQ(m_fw.Symbol("main"), 0x080001B8u);
    ASSERT_EQ(m_fw.Symbol("g_counter"), COUNT);
    for (U32 i = 0; i < 8; i++)
        EXPECT_EQ(Word(4 * i), Word(FLASH + 4 * i)) << "word " << i;

    const U32 loop = LOOP - FLASH, store = LOOP_STORE - FLASH;
    ASSERT_EQ(m_target.WriteReg(15, loop | 1), 0);
    U32 placed = 0;
    ASSERT_EQ(m_target.PlaceBreakpoint(store, TARVO_BP_IMP_ANY | 2, true, &placed), 0);
    const U32 before = Word(COUNT);
    RunToHalt();
    EXPECT_EQ(Reg(15) & ~1u, store);
    EXPECT_EQ(Reg(4), 1u);
    EXPECT_EQ(Word(COUNT), before + 1);
    ASSERT_EQ(m_target.RemoveBreakpoint(store, placed), 0);

    // A step at the alias stays there.
    ASSERT_EQ(m_target.Step(), 0);
    EXPECT_EQ(Reg(15) & ~1u, store + 4); // past mul.w r3, r4, r4
}
