#pragma once

// The demo program on a simulated Cortex-M3 of its own (no device thread), run with the simple
// instruction trace on: the traced PCs read back newest first, as the device's trace reads give
// them. Shared by the timeline tests and benchmark.
#include "probe/DemoFirmware.h"
#include "probe/DeviceDatabase.h"
#include "probe/TarvoRegs.h"
#include "probe/sim/SimTarget.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

class CDemoTrace
{
public:
    static constexpr U32 kReadPCs = 100000;

    // Loads the demo, resets the core and runs it into its main loop, past the semihosting trap.
    // An empty text when done, else what failed.
    std::string Start(U32 ringPCs = 0)
    {
        if (!m_demo.Load("demo_cm3.elf")) return "cannot read demo_cm3.elf";
        m_target.SelectDevice(*CDeviceDatabase::Get(CDeviceDatabase::FindIndex("Cortex-M3")));
        m_target.Connect();
        m_target.BeginDownload();
        for (const CDemoFirmware::SEGMENT& s : m_demo.Segments())
            m_target.WriteMemory(s.addr, U32(s.data.size()), s.data.data(), 0);
        m_target.EndDownload();
        m_target.Reset();
        if (ringPCs) {
            char error[256] = "";
            const std::string command = "SetSTraceBufferSize " + std::to_string(ringPCs);
            if (m_target.ExecCommand(command.c_str(), error, sizeof(error)) != 0) return error;
        }
        m_target.Go(true);
        if (!WaitHalted()) return "the demo did not reach its trap";
        m_target.WriteReg(TARVO_CM_REG_PC, Pc() + 2);
        if (m_target.StraceStart() != 0) return "the trace did not start";
        return std::string();
    }

    // Runs exactly count instructions; false when the core does not halt in time.
    bool Run(U64 count)
    {
        m_target.GoFor(count);
        return WaitHalted();
    }

    // Runs one instruction at a time until the PC is at address; false when it is not reached
    // within limit instructions.
    bool RunTo(U32 address, U32 limit)
    {
        for (U32 i = 0; i < limit && Pc() != address; ++i) {
            if (!Run(1)) return false;
        }
        return Pc() == address;
    }

    U32 Pc()
    {
        U32 pc = 0;
        m_target.ReadReg(TARVO_CM_REG_PC, &pc);
        return pc;
    }

    U32 ReadU32(U32 address)
    {
        U32 value = 0;
        m_target.ReadMemory(address, 4, reinterpret_cast<U8*>(&value), 4);
        return value;
    }

    // Every PC traced since the start, newest first, in reads of kReadPCs.
    std::vector<U32> ReadTrace()
    {
        std::vector<U32> pcs;
        std::vector<U32> block(kReadPCs);
        for (;;) {
            const int n = m_target.StraceRead(block.data(), kReadPCs);
            if (n <= 0) break;
            pcs.insert(pcs.end(), block.begin(), block.begin() + n);
            if (U32(n) < kReadPCs) break;
        }
        return pcs;
    }

    U32 Symbol(const char* name) const { return m_demo.Symbol(name); }

private:
    bool WaitHalted()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (m_target.IsHalted() != 1) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }

    CDemoFirmware m_demo;
    CSimTarget m_target{1};
};
