// The core-less target model on its own: debug-unit limits, flash writes, run and step.
#include "probe/StaticTarget.h"
#include "probe/DeviceDatabase.h"
#include "probe/MemoryMap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test gets a fresh target, because gtest builds a new fixture object per test, so units
// taken in one test do not count in the next. A test calls Use to select and connect a device,
// then drives m_target directly. Tests that check messages install a log sink that appends to
// m_log.
class StaticTarget : public ::testing::Test
{
protected:
    // sDevice has to name an entry of the device database, since the lookup result is dereferenced
    // directly.
    void Use(const char* sDevice)
    {
        ASSERT_EQ(m_target.SelectDevice(*CDeviceDatabase::Get(CDeviceDatabase::FindIndex(sDevice))), 0);
        ASSERT_EQ(m_target.Connect(), 0);
    }
    CStaticTarget m_target{1};
    std::vector<std::string> m_log;
};

// The mask decides which comparator the event needs: 0 and 0xFF call for a value match, while
// 0xFFFFFFFF leaves no data bit to compare and needs an address comparator only. Fields not set
// here stay zero.
TARVO_DATA_EVENT Event(U32 dataMask)
{
    TARVO_DATA_EVENT ev;
    memset(&ev, 0, sizeof(ev));
    ev.u32Size = TARVO_DATA_EVENT_SIZE;
    ev.u32Type = TARVO_DATA_EVENT_TYPE_BP;
    ev.u32Addr = 0x20000000;
    ev.u32DataMask = dataMask;
    ev.u8AccessMask = 0x17;
    return ev;
}

TEST_F(StaticTarget, HardwareUnitsRunOutThenSoftwareTakesOver)
{
    Use("STM32F103C8"); // Cortex-M3: 6 breakpoint units
    U32 placed = 0;
    for (int i = 0; i < 6; i++) {
        ASSERT_EQ(m_target.PlaceBreakpoint(0x08000100 + 2 * i, TARVO_BP_IMP_HW_MASK | 2, true, &placed), 0);
        EXPECT_EQ(placed, TARVO_BP_TYPE_HW);
    }
    // The six breakpoints at 0x08000100 to 0x0800010A hold all units, so a hardware-only request
    // fails, while the next one, open to any kind, falls back to software.
    EXPECT_LT(m_target.PlaceBreakpoint(0x08000200, TARVO_BP_IMP_HW_MASK | 2, true, &placed), 0);
    ASSERT_EQ(m_target.PlaceBreakpoint(0x08000200, TARVO_BP_IMP_ANY | 2, true, &placed), 0);
    EXPECT_EQ(placed, TARVO_BP_TYPE_SW_FLASH);
    ASSERT_EQ(m_target.PlaceBreakpoint(0x20000040, TARVO_BP_IMP_ANY | 2, true, &placed), 0);
    EXPECT_EQ(placed, TARVO_BP_TYPE_SW_RAM);
    EXPECT_LT(m_target.PlaceBreakpoint(0x20000040, TARVO_BP_IMP_ANY | 2, false, &placed), 0);
    EXPECT_LT(m_target.PlaceBreakpoint(0x40000000, TARVO_BP_IMP_SW_MASK | 2, true, &placed), 0) << "unmapped";
    EXPECT_LT(m_target.PlaceBreakpoint(0x08000201, TARVO_BP_IMP_SW_MASK | 2, true, &placed), 0) << "odd";
    // Freeing a unit makes room for one more hardware breakpoint.
    EXPECT_EQ(m_target.RemoveBreakpoint(0x08000100, TARVO_BP_TYPE_HW), 0);
    // The mask comes without the 2 that the other requests carry and is accepted too.
    ASSERT_EQ(m_target.PlaceBreakpoint(0x08000300, TARVO_BP_IMP_HW_MASK, true, &placed), 0);
    EXPECT_EQ(placed, TARVO_BP_TYPE_HW);
}

TEST_F(StaticTarget, ComparatorLimits)
{
    Use("Cortex-M3"); // 4 comparators, one with value match
    EXPECT_EQ(m_target.PlaceDataEvent(Event(0)), 0);
    // Three comparators are still free, but the one that matches values is taken.
    EXPECT_EQ(m_target.PlaceDataEvent(Event(0)), TARVO_DE_ERR_NO_MORE_DATA_COMP);
    // These three fill the rest: 1 + 3 = 4.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(m_target.PlaceDataEvent(Event(0xFFFFFFFF)), 0);
    EXPECT_EQ(m_target.PlaceDataEvent(Event(0xFFFFFFFF)), TARVO_DE_ERR_NO_MORE_ADDR_COMP);
    // An equal event is enough to remove the first one, and the freed comparator is again the one
    // that matches values.
    EXPECT_EQ(m_target.RemoveDataEvent(Event(0)), 0);
    EXPECT_EQ(m_target.PlaceDataEvent(Event(0x000000FF)), 0);

    CStaticTarget m0(2);
    ASSERT_EQ(m0.SelectDevice(*CDeviceDatabase::Get(CDeviceDatabase::FindIndex("Cortex-M0"))), 0);
    // The refusal uses up no comparator: two address events still fit afterwards.
    EXPECT_EQ(m0.PlaceDataEvent(Event(0)), TARVO_DE_ERR_NO_MORE_DATA_COMP);
    EXPECT_EQ(m0.PlaceDataEvent(Event(0xFFFFFFFF)), 0);
    EXPECT_EQ(m0.PlaceDataEvent(Event(0xFFFFFFFF)), 0);
    EXPECT_EQ(m0.PlaceDataEvent(Event(0xFFFFFFFF)), TARVO_DE_ERR_NO_MORE_ADDR_COMP);
}

TEST_F(StaticTarget, FlashIsWrittenOnlyInsideADownload)
{
    Use("Cortex-M3");
    const U8 aData[4] = {1, 2, 3, 4};
    EXPECT_EQ(m_target.WriteMemory(0x100, 4, aData, 0), 0u);
    U8 aBack[4];
    EXPECT_EQ(m_target.ReadMemory(0x100, 4, aBack, 0), 4u);
    // The refused write left the old content in place.
    EXPECT_EQ(aBack[0], 0xFF) << "erased flash";
    ASSERT_EQ(m_target.BeginDownload(), 0);
    EXPECT_EQ(m_target.WriteMemory(0x100, 4, aData, 0), 4u);
    EXPECT_EQ(m_target.EndDownload(), 0);
    EXPECT_EQ(m_target.ReadMemory(0x100, 4, aBack, 0), 4u);
    EXPECT_EQ(memcmp(aBack, aData, 4), 0);
    EXPECT_EQ(m_target.WriteMemory(0x20000000, 4, aData, 0), 4u) << "RAM always";
}

TEST_F(StaticTarget, RunAndStepFailWithAText)
{
    m_target.SetLogSink([this](ETarvoLogKind kind, const char* sText) { m_log.push_back(sText); });
    Use("Cortex-M0");
    EXPECT_LT(m_target.Go(true), 0);
    EXPECT_LT(m_target.Step(), 0);
    // One line per failed call; the sink was installed before Use, so selecting and connecting
    // logged nothing.
    ASSERT_EQ(m_log.size(), 2u);
    EXPECT_NE(m_log[0].find("no CPU core"), std::string::npos);
    EXPECT_EQ(m_target.IsHalted(), 1);
}

TEST_F(StaticTarget, ResetWithAnErasedVectorTable)
{
    m_target.SetLogSink([this](ETarvoLogKind kind, const char* sText) { m_log.push_back(sText); });
    Use("Cortex-M3");
    EXPECT_EQ(m_target.Reset(), 0);
    U32 pc = 0;
    EXPECT_EQ(m_target.ReadReg(15, &pc), 0);
    // The erased reset vector reads 0xFFFFFFFF, and bit 0, the Thumb bit, is not part of the PC.
    EXPECT_EQ(pc, 0xFFFFFFFEu);
}

TEST(MemoryMap, RegionsHolesAndOverlaps)
{
    CMemoryMap map;
    EXPECT_EQ(map.AddRegion(0x1000, 0x100, ETargetMemKind::Ram), 0);
    // 0x10FF is the last byte of the first region, so a single shared byte is enough to refuse.
    EXPECT_LT(map.AddRegion(0x10FF, 0x10, ETargetMemKind::Ram), 0);
    // 0xFFFFFFF0 + 0x20 runs past the 32-bit address space.
    EXPECT_LT(map.AddRegion(0xFFFFFFF0u, 0x20, ETargetMemKind::Ram), 0);
    EXPECT_LT(map.AddRegion(0x5000, 0, ETargetMemKind::Ram), 0);
    EXPECT_EQ(map.AddRegion(0x1100, 0x100, ETargetMemKind::Flash), 0);
    // Ending exactly at the top is allowed, although the end address, 0x100000000, no longer fits
    // in 32 bits.
    EXPECT_EQ(map.AddRegion(0xFFFFFF00u, 0x100, ETargetMemKind::Ram), 0);
    std::vector<U8> buffer(0x400);
    // 0x10 bytes come from the first region and 0x30 from the second.
    EXPECT_EQ(map.Read(0x10F0, 0x40, buffer.data()), 0x40u) << "across adjacent regions";
    EXPECT_EQ(map.Read(0x11F0, 0x40, buffer.data()), 0x10u);
    EXPECT_EQ(map.Read(0xFFFFFFF0u, 0x40, buffer.data()), 0x10u) << "stops at the top of the address space";
    // The last argument decides whether flash may be written; without it the write stops at 0x1100
    // and returns the bytes stored so far.
    EXPECT_EQ(map.Write(0x10F0, 0x40, buffer.data(), false), 0x10u) << "stops at flash";
    EXPECT_EQ(map.Write(0x10F0, 0x40, buffer.data(), true), 0x40u);
}

} // namespace
