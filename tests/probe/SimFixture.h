/*
 * Drives one simulated core from the test's own thread: a device is selected and connected,
 * firmware is downloaded and reset, registers and memory are set up, then the core runs while the
 * test polls for its halt. Use must come before LoadFirmware, and a test may repeat the pair to
 * start over. A failed ASSERT ends only the helper it is in, not the calling test.
 */
#pragma once

// A simulated target driven directly, without the API, with the firmware loading and the
// reads its tests share.

#include "DemoFirmware.h"
#include "probe/DeviceDatabase.h"
#include "probe/sim/SimTarget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

class SimFixture : public ::testing::Test
{
protected:
    void Use(const char* sDevice)
    {
        ASSERT_EQ(m_target.SelectDevice(*CDeviceDatabase::Get(CDeviceDatabase::FindIndex(sDevice))), 0);
        ASSERT_EQ(m_target.Connect(), 0);
    }
    // tests/firmware/<sName> downloaded to the selected device, then a reset.
    void LoadFirmware(const char* sName)
    {
        ASSERT_TRUE(m_fw.Load(sName));
        ASSERT_EQ(m_target.BeginDownload(), 0);
        for (const CDemoFirmware::SEGMENT& s : m_fw.Segments())
            ASSERT_EQ(m_target.WriteMemory(s.addr, U32(s.data.size()), s.data.data(), 0), s.data.size());
        ASSERT_EQ(m_target.EndDownload(), 0);
        ASSERT_EQ(m_target.Reset(), 0);
    }
    U32 Reg(U32 index)
    {
        // Stays as a recognisable value if the read fails without writing it, since EXPECT lets
        // the test go on.
        U32 v = 0xDEADBEEFu;
        EXPECT_EQ(m_target.ReadReg(index, &v), 0) << index;
        return v;
    }
    U32 Word(U32 addr)
    {
        U32 v = 0;
        EXPECT_EQ(m_target.ReadMemory(addr, 4, reinterpret_cast<U8*>(&v), 4), 4u);
        return v;
    }
    void SetWord(U32 addr, U32 value)
    {
        ASSERT_EQ(m_target.WriteMemory(addr, 4, reinterpret_cast<const U8*>(&value), 4), 4u);
    }
    void Code(U32 addr, const std::vector<U16>& aCode)
    {
        // Bytes, two per halfword: six halfwords give 12, and the fourth lands at addr + 6.
        U32 n = U32(aCode.size() * 2);
        ASSERT_EQ(m_target.WriteMemory(addr, n, reinterpret_cast<const U8*>(aCode.data()), 0), n);
    }
    bool WaitHalted()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Any result but 1 counts as not halted, so errors also end in the timeout.
        while (m_target.IsHalted() != 1) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    // With 0 the tests rely on a breakpoint or the program itself to stop the core.
    void RunToHalt(U64 numInstructions = 0)
    {
        ASSERT_EQ(m_target.GoFor(numInstructions), 0);
        ASSERT_TRUE(WaitHalted()) << "the core does not halt";
    }
    CSimTarget m_target{1};
    CDemoFirmware m_fw;
};
