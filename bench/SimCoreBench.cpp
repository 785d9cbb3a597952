// The simulated Cortex-M core against a bare emulator over the same image. The bare side
// has no per-instruction or per-block callback at all (only the interrupt callback that
// steps over a semihosting trap); its instruction count comes from a counting run done
// apart, untimed. Each side runs several times, alternately, in this process; the median
// ratio of their speeds is printed. Workloads:
//  - demo_cm3.elf from reset for a fixed time on the bare side (SysTick off there; the
//    simulated core takes its interrupts), the same number of instructions on ours;
//  - newlib_o2_cm4.elf from reset to WorkDone;
//  - the same program's 1000 semihosting writes, each a stop through the API (PC past the
//    trap, go, poll until halted), against the bare engine's cost per trap;
//  - single instruction steps through the API, against single-instruction runs of the bare
//    engine.
// Goals: free-running at 0.8 times the bare engine or better, a stop under 10 us, a step
// under 5 us.
#include "SimDownload.h"
#include "probe/DemoFirmware.h"
#include "probe/DeviceDatabase.h"
#include "probe/TarvoRegs.h"
#include "probe/sim/SimTarget.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr U32 FLASH_SIZE = 0x100000;
constexpr U32 RAM_BASE = 0x20000000;
constexpr U32 RAM_SIZE = 0x40000;
constexpr int ROUNDS = 5;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double Median(std::vector<double> a)
{
    std::sort(a.begin(), a.end());
    return a[a.size() / 2];
}

// The bare engine: flash, RAM and the peripheral bus as plain memory.
struct BARE
{
    uc_engine* pUc = nullptr;
    std::vector<U8> flash = std::vector<U8>(FLASH_SIZE, 0xFF);
    std::vector<U8> ram = std::vector<U8>(RAM_SIZE, 0);
    U64 traps = 0;
    U64 counted = 0;
    U32 stopPc = 0, stopWord = 0, wordAddr = 0;

    BARE(const CDemoFirmware& fw, int cpuModel)
    {
        for (const CDemoFirmware::SEGMENT& s : fw.Segments())
            if (s.addr + s.data.size() <= FLASH_SIZE) memcpy(&flash[s.addr], s.data.data(), s.data.size());
        uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &pUc);
        uc_ctl_set_cpu_model(pUc, cpuModel);
        uc_mem_map_ptr(pUc, 0, FLASH_SIZE, UC_PROT_READ | UC_PROT_EXEC, flash.data());
        uc_mem_map_ptr(pUc, RAM_BASE, RAM_SIZE, UC_PROT_ALL, ram.data());
        uc_mem_map(pUc, 0xE0000000u, 0x100000, UC_PROT_READ | UC_PROT_WRITE);
        uc_hook hook;
        uc_hook_add(pUc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&SkipTrap), this, 1, 0);
        U32 sp = 0;
        memcpy(&sp, &flash[0], 4);
        uc_reg_write(pUc, UC_ARM_REG_SP, &sp);
    }
    ~BARE() { uc_close(pUc); }
    U32 ResetPc() const
    {
        U32 pc = 0;
        memcpy(&pc, &flash[4], 4);
        return pc;
    }
    U32 Pc()
    {
        U32 pc = 0;
        uc_reg_read(pUc, UC_ARM_REG_PC, &pc);
        return pc;
    }
    U32 Ram(U32 addr) const
    {
        U32 v = 0;
        memcpy(&v, &ram[addr - RAM_BASE], 4);
        return v;
    }
    // The semihosting trap is stepped over, as the device does it.
    static void SkipTrap(uc_engine* pUc, uint32_t intNo, void* pUser)
    {
        U32 pc = 0;
        uc_reg_read(pUc, UC_ARM_REG_PC, &pc);
        pc = (pc + 2) | 1;
        if (intNo != 7) {
            uc_emu_stop(pUc);
            return;
        }
        static_cast<BARE*>(pUser)->traps++;
        uc_reg_write(pUc, UC_ARM_REG_PC, &pc);
    }
    // Counting run: every instruction until the PC and a word of RAM match a stop.
    static void Count(uc_engine* pUc, uint64_t addr, uint32_t, void* pUser)
    {
        BARE* b = static_cast<BARE*>(pUser);
        if (U32(addr) == (b->stopPc & ~1u) && (!b->wordAddr || b->Ram(b->wordAddr) == b->stopWord)) {
            uc_emu_stop(pUc);
            return;
        }
        b->counted++;
    }
    U64 CountTo(U32 pc, U32 wordAddr, U32 word)
    {
        stopPc = pc;
        this->wordAddr = wordAddr;
        stopWord = word;
        uc_hook hook;
        uc_hook_add(pUc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Count), this, 1, 0);
        uc_emu_start(pUc, ResetPc() | 1, 0, 0, 0);
        uc_hook_del(pUc, hook);
        return counted;
    }
};

struct SIM
{
    CSimTarget target{1};
    CDemoFirmware& fw;

    SIM(CDemoFirmware& f, const char* sDevice) : fw(f) { DownloadToSim(target, sDevice, fw); }
    U32 Pc()
    {
        U32 pc = 0;
        target.ReadReg(TARVO_CM_REG_PC, &pc);
        return pc;
    }
    void WaitHalted()
    {
        while (target.IsHalted() != 1)
            std::this_thread::yield();
    }
    // Runs to the next halt, stepping over semihosting traps as the device does.
    void RunPastTraps(U32 until)
    {
        for (;;) {
            target.Go();
            WaitHalted();
            U32 pc = Pc();
            if (pc == until) return;
            target.WriteReg(TARVO_CM_REG_PC, pc + 2);
        }
    }
};

void Free(const char* sName, std::vector<double>& aRatio, double bareSeconds, double simSeconds, U64 n)
{
    double ratio = bareSeconds / simSeconds;
    aRatio.push_back(ratio);
    printf("  %-8s %llu instructions: bare %.3f s (%.1f M/s), simulated %.3f s (%.1f M/s), ratio %.2f\n",
           sName, static_cast<unsigned long long>(n), bareSeconds, n / bareSeconds / 1e6, simSeconds,
           n / simSeconds / 1e6, ratio);
}

} // namespace

int main(int argc, char** argv)
{
    double demoSeconds = argc > 1 ? atof(argv[1]) : 1.0;
    CDemoFirmware demo, nl;
    if (!demo.Load("demo_cm3.elf") || !nl.Load("newlib_o2_cm4.elf")) {
        printf("cannot read demo_cm3.elf or newlib_o2_cm4.elf\n");
        return 1;
    }
    U32 workDone = nl.Symbol("WorkDone"), benchDone = nl.Symbol("BenchDone");

    // The instruction counts of the bare runs, from counting runs apart.
    U64 nlCount = BARE(nl, UC_CPU_ARM_CORTEX_M4).CountTo(workDone, 0, 0);

    std::vector<double> aDemo, aNewlib;
    for (int round = 0; round < ROUNDS; round++) {
        printf("round %d\n", round + 1);
        {
            BARE bare(demo, UC_CPU_ARM_CORTEX_M3);
            auto start = Clock::now();
            uc_emu_start(bare.pUc, bare.ResetPc() | 1, 0, U64(demoSeconds * 1e6), 0);
            double bareSeconds = Seconds(start);
            U32 pc = bare.Pc(), counter = bare.Ram(demo.Symbol("g_counter"));
            U64 n = BARE(demo, UC_CPU_ARM_CORTEX_M3).CountTo(pc, demo.Symbol("g_counter"), counter);
            SIM sim(demo, "Cortex-M3");
            start = Clock::now();
            sim.target.GoFor(n); // halts at the semihosting trap first
            sim.WaitHalted();
            sim.target.WriteReg(TARVO_CM_REG_PC, sim.Pc() + 2);
            sim.target.GoFor(n);
            sim.WaitHalted();
            Free("demo", aDemo, bareSeconds, Seconds(start), n);
        }
        {
            BARE bare(nl, UC_CPU_ARM_CORTEX_M4);
            auto start = Clock::now();
            uc_emu_start(bare.pUc, bare.ResetPc() | 1, workDone, 0, 0);
            double bareSeconds = Seconds(start);
            SIM sim(nl, "Cortex-M4");
            U32 placed = 0;
            sim.target.PlaceBreakpoint(workDone, TARVO_BP_IMP_ANY | 2, true, &placed);
            start = Clock::now();
            sim.RunPastTraps(workDone);
            Free("newlib", aNewlib, bareSeconds, Seconds(start), nlCount);
        }
    }
    printf("median ratio simulated/bare: demo %.2f, newlib -O2 %.2f (goal 0.80 or better)\n", Median(aDemo),
           Median(aNewlib));

    // Stops: the semihosting writes, one stop each.
    std::vector<double> aStop, aBareTrap;
    for (int round = 0; round < ROUNDS; round++) {
        BARE bare(nl, UC_CPU_ARM_CORTEX_M4);
        uc_emu_start(bare.pUc, bare.ResetPc() | 1, workDone, 0, 0);
        auto start = Clock::now();
        uc_emu_start(bare.pUc, workDone | 1, benchDone, 0, 0);
        double bareSeconds = Seconds(start);
        aBareTrap.push_back(bareSeconds / double(bare.traps) * 1e6);

        SIM sim(nl, "Cortex-M4");
        U32 placed = 0;
        sim.target.PlaceBreakpoint(workDone, TARVO_BP_IMP_ANY | 2, true, &placed);
        sim.RunPastTraps(workDone);
        sim.target.RemoveBreakpoint(workDone, placed);
        sim.target.PlaceBreakpoint(benchDone, TARVO_BP_IMP_ANY | 2, true, &placed);
        int stops = 0;
        start = Clock::now();
        for (;;) {
            sim.target.Go();
            sim.WaitHalted();
            U32 pc = sim.Pc();
            if (pc == benchDone) break;
            sim.target.WriteReg(TARVO_CM_REG_PC, pc + 2);
            stops++;
        }
        double simSeconds = Seconds(start);
        aStop.push_back(simSeconds / stops * 1e6);
        printf("  stops: %d through the API, %.2f us each; bare engine %.2f us per trap\n", stops,
               aStop.back(), aBareTrap.back());
    }
    printf("median cost of one stop: %.2f us (goal under 10 us); bare engine %.2f us per trap\n",
           Median(aStop), Median(aBareTrap));

    // Steps, beside the bare engine's cheapest single instruction (a run with the engine's
    // own instruction counter over code it has translated), which shows the machine's load.
    std::vector<double> aStep, aBareStep;
    for (int round = 0; round < ROUNDS; round++) {
        const int steps = 20000;
        BARE bare(nl, UC_CPU_ARM_CORTEX_M4);
        U32 pc = bare.ResetPc() | 1;
        auto start = Clock::now();
        for (int i = 0; i < steps; i++) {
            uc_emu_start(bare.pUc, pc, 0, 0, 1);
            pc = bare.Pc() | 1;
        }
        aBareStep.push_back(Seconds(start) / steps * 1e6);

        SIM sim(nl, "Cortex-M4");
        start = Clock::now();
        for (int i = 0; i < steps; i++)
            sim.target.Step();
        aStep.push_back(Seconds(start) / steps * 1e6);
        printf("  steps: %d, %.2f us each; bare engine %.2f us per instruction run\n", steps, aStep.back(),
               aBareStep.back());
    }
    printf("median cost of one instruction step: %.2f us (goal under 5 us); bare engine %.2f us\n",
           Median(aStep), Median(aBareStep));
    return 0;
}
