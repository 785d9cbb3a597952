// The simulated Cortex-M core against a bare emulator over the same image. The bare side
// has no per-instruction or per-block callback at all (only the interrupt callback that
// steps over a semihosting trap). Both sides run the same program: from reset to the
// program's WorkDone, where the bare engine's run ends and the simulated core halts at a
// breakpoint. Each side runs several times, alternately, in this process; the median ratio
// of their speeds (instructions per second) is printed, in CPU time (the simulated core runs
// on its worker thread while this one sleeps between looks) and in wall time, and beside it
// the ratio of each side's fastest run, the figure least disturbed by other load on a shared
// machine. The simulated core runs each program four ways:
//  - no timer;
//  - SysTick with reload 999 (an exception every 1,000 cycles) and with a 1 kHz reload
//    (24,999 at the device's 25 MHz), taken by a handler in flash that counts the ticks in
//    RAM; its instructions count as the core's work (the bare engine takes no interrupts);
//    the program's own work is counted as the bare engine counts it (the core's cycles count
//    condition-failed instructions of IT blocks too);
//  - no timer, with a memory read through the API every 500 ms while the core runs.
// Workloads, fixture programs that loop over library code:
//  - newlib_o2_cm4.elf: qsort, snprintf, strlen, memmove and a CRC;
//  - libm_o2_cm4.elf: single and double precision libm in software floating point, 64-bit
//    division, memcpy, memset and memcmp;
//  - libm_o2_cm4f.elf: the same with the FPU;
//  - newlib_o2_cm4.elf's 1000 semihosting writes, each a stop through the API (PC past the
//    trap, go, poll until halted), against the bare engine's cost per trap;
//  - single instruction steps through the API, against single-instruction runs of the bare
//    engine.
// A floor is printed beside the free runs: the bare engine with an empty block callback,
// the least any exact instruction count through the engine's callbacks costs.
// Goals: each way at 0.9 times the bare engine or better, a stop under 10 us, a step under
// 5 us.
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
#include <ctime>
#include <thread>
#include <vector>

namespace {

constexpr U32 FLASH_SIZE = 0x100000;
constexpr U32 RAM_BASE = 0x20000000;
constexpr U32 RAM_SIZE = 0x40000;
constexpr int ROUNDS = 7;
constexpr int SPEED_ROUNDS = 5;
// The SysTick handler and its vector table, placed in flash past the programs, and the tick
// counter in RAM past their stacks.
constexpr U32 TICK_VECTORS = 0xF0000;
constexpr U32 TICK_HANDLER = 0xF0400;
constexpr U32 TICK_COUNTER = 0x2003FF00;
constexpr U64 TICK_HANDLER_INSTRUCTIONS = 5;
constexpr U32 SYST_CSR = 0xE000E010u;
constexpr U32 SYST_RVR = 0xE000E014u;
constexpr U32 SYST_CVR = 0xE000E018u;
constexpr U32 SCB_VTOR = 0xE000ED08u;
constexpr U32 READ_PERIOD_MS = 500;
// Each run goes through its program from reset to WorkDone this often or more, so that a run
// lasts long enough for the reads.
constexpr U64 RUN_INSTRUCTIONS = 300000000;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// CPU time of the whole process: the simulated core's worker and this thread.
double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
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
    U32 stopPc = 0;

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
        ResetSp();
    }
    ~BARE() { uc_close(pUc); }
    U32 ResetSpValue() const
    {
        U32 sp = 0;
        memcpy(&sp, &flash[0], 4);
        return sp;
    }
    void ResetSp()
    {
        U32 sp = ResetSpValue();
        uc_reg_write(pUc, UC_ARM_REG_SP, &sp);
    }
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
    static void Count(uc_engine*, uint64_t, uint32_t, void* pUser) { static_cast<BARE*>(pUser)->counted++; }
    static void Empty(uc_engine*, uint64_t, uint32_t, void*) {}
    // Counting run: every instruction from reset to pc.
    U64 CountTo(U32 pc)
    {
        uc_hook hook;
        uc_hook_add(pUc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Count), this, 1, 0);
        uc_emu_start(pUc, ResetPc() | 1, pc, 0, 0);
        uc_hook_del(pUc, hook);
        return counted;
    }
    void AddEmptyBlockHook()
    {
        uc_hook hook;
        uc_hook_add(pUc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&Empty), this, 1, 0);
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
    // Short runs: spinning keeps the latency of a stop out of the figure.
    void WaitHalted()
    {
        while (target.IsHalted() != 1)
            std::this_thread::yield();
    }
    // Long runs: this thread sleeps between looks, so the process's CPU time is the core's.
    // A run that does not end within a minute is halted and reported.
    void SleepUntilHalted()
    {
        auto start = Clock::now();
        while (target.IsHalted() != 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (Seconds(start) > 60) {
                target.Halt();
                printf("  (the simulated core did not halt within a minute)\n");
            }
        }
    }
};

struct TIMES
{
    double wall = 0;
    double cpu = 0;
    U64 instructions = 0;
};

// How the simulated core runs a program.
struct WAY
{
    const char* sName;
    U32 reload; // SysTick's reload value; 0: no timer
    bool readWhileRunning;
};
constexpr WAY s_aWays[] = {{"no timer", 0, false},
                           {"SysTick 999", 999, false},
                           {"SysTick 1 kHz", 24999, false},
                           {"reads every 500 ms", 0, true}};
constexpr size_t NUM_WAYS = sizeof(s_aWays) / sizeof(s_aWays[0]);

struct WORKLOAD
{
    const char* sName;
    const char* sFile;
    const char* sDevice;
    int cpuModel;
    CDemoFirmware program;
    U32 workDone = 0;
    U64 count = 0; // instructions from reset to WorkDone
    int passes = 1;
    std::vector<double> aCpuRatio[NUM_WAYS], aWallRatio[NUM_WAYS], aFloor;
    double bestBare = 1e9, bestFloor = 1e9; // CPU seconds
    double bestSim[NUM_WAYS] = {};          // instructions per CPU second
};

TIMES RunBare(WORKLOAD& w, bool emptyHook)
{
    BARE bare(w.program, w.cpuModel);
    if (emptyHook) bare.AddEmptyBlockHook();
    double cpu = CpuSeconds();
    auto start = Clock::now();
    for (int pass = 0; pass < w.passes; pass++) {
        bare.ResetSp();
        uc_emu_start(bare.pUc, bare.ResetPc() | 1, w.workDone, 0, 0);
    }
    TIMES t{Seconds(start), CpuSeconds() - cpu, w.count * U64(w.passes)};
    if (bare.Pc() != w.workDone) printf("  (the bare engine stopped at %08X, not at WorkDone)\n", bare.Pc());
    return t;
}

// The program's vector table with SysTick's entry on a handler that counts in RAM:
// ldr r2, [pc, #8]; ldr r3, [r2]; adds r3, #1; str r3, [r2]; bx lr; nop; .word TICK_COUNTER.
void InstallTickHandler(SIM& sim)
{
    U32 aVectors[16] = {};
    sim.target.ReadMemory(0, sizeof(aVectors), reinterpret_cast<U8*>(aVectors), 4);
    aVectors[15] = TICK_HANDLER | 1;
    const U16 aHandler[] = {
        0x4A02, 0x6813, 0x3301, 0x6013, 0x4770, 0xBF00, U16(TICK_COUNTER & 0xFFFF), U16(TICK_COUNTER >> 16)};
    sim.target.BeginDownload();
    sim.target.WriteMemory(TICK_VECTORS, sizeof(aVectors), reinterpret_cast<const U8*>(aVectors), 0);
    sim.target.WriteMemory(TICK_HANDLER, sizeof(aHandler), reinterpret_cast<const U8*>(aHandler), 0);
    sim.target.EndDownload();
}

void SetWord(CSimTarget& target, U32 addr, U32 value)
{
    target.WriteMemory(addr, 4, reinterpret_cast<const U8*>(&value), 4);
}

TIMES RunSim(WORKLOAD& w, const WAY& way)
{
    SIM sim(w.program, w.sDevice);
    U32 placed = 0;
    sim.target.PlaceBreakpoint(w.workDone, TARVO_BP_IMP_ANY | 2, true, &placed);
    if (way.reload) {
        InstallTickHandler(sim);
        SetWord(sim.target, SCB_VTOR, TICK_VECTORS);
        SetWord(sim.target, SYST_RVR, way.reload);
        SetWord(sim.target, SYST_CVR, 0);
        SetWord(sim.target, SYST_CSR, 7); // enabled, with its exception, on the core clock
    }
    // Each pass starts at the reset handler as the bare engine's does; the timer runs on.
    U32 aVectors[2] = {};
    sim.target.ReadMemory(0, sizeof(aVectors), reinterpret_cast<U8*>(aVectors), 4);
    U32 ticksBefore = 0;
    sim.target.ReadMemory(TICK_COUNTER, 4, reinterpret_cast<U8*>(&ticksBefore), 4);
    double cpu = CpuSeconds();
    auto start = Clock::now();
    auto nextRead = start + std::chrono::milliseconds(READ_PERIOD_MS);
    int reads = 0;
    for (int pass = 0; pass < w.passes; pass++) {
        sim.target.WriteReg(TARVO_CM_REG_MSP, aVectors[0]);
        sim.target.WriteReg(TARVO_CM_REG_PC, aVectors[1]);
        sim.target.Go(true);
        if (!way.readWhileRunning) {
            sim.SleepUntilHalted();
            continue;
        }
        while (sim.target.IsHalted() != 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (Clock::now() < nextRead) continue;
            U32 word = 0;
            sim.target.ReadMemory(TICK_COUNTER, 4, reinterpret_cast<U8*>(&word), 4);
            reads++;
            nextRead += std::chrono::milliseconds(READ_PERIOD_MS);
        }
    }
    TIMES t{Seconds(start), CpuSeconds() - cpu, 0};
    if (way.readWhileRunning && reads == 0) printf("  (no read while running: the run was too short)\n");
    if (sim.Pc() != w.workDone) printf("  (the simulated core halted at %08X, not at WorkDone)\n", sim.Pc());
    U32 ticks = 0;
    sim.target.ReadMemory(TICK_COUNTER, 4, reinterpret_cast<U8*>(&ticks), 4);
    ticks -= ticksBefore;
    t.instructions = w.count * U64(w.passes) + TICK_HANDLER_INSTRUCTIONS * ticks;
    if (way.reload && U64(ticks) + 1 < w.count * U64(w.passes) / (way.reload + 1))
        printf("  (the simulated core took only %u ticks)\n", ticks);
    return t;
}

} // namespace

int main()
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<WORKLOAD> aWork(3);
    auto name = [](WORKLOAD& w, const char* sName, const char* sFile, const char* sDevice) {
        w.sName = sName;
        w.sFile = sFile;
        w.sDevice = sDevice;
        w.cpuModel = UC_CPU_ARM_CORTEX_M4;
    };
    name(aWork[0], "newlib", "newlib_o2_cm4.elf", "Cortex-M4");
    name(aWork[1], "libm", "libm_o2_cm4.elf", "Cortex-M4");
    name(aWork[2], "libm-fpu", "libm_o2_cm4f.elf", "Cortex-M4F");
    for (WORKLOAD& w : aWork) {
        if (!w.program.Load(w.sFile)) {
            printf("cannot read %s\n", w.sFile);
            return 1;
        }
        w.workDone = w.program.Symbol("WorkDone");
        w.count = BARE(w.program, w.cpuModel).CountTo(w.workDone);
        w.passes = int(std::max<U64>(1, RUN_INSTRUCTIONS / w.count));
    }

    for (int round = 0; round < SPEED_ROUNDS; round++) {
        printf("round %d\n", round + 1);
        for (WORKLOAD& w : aWork) {
            TIMES bare = RunBare(w, false);
            TIMES floor = RunBare(w, true);
            w.aFloor.push_back(bare.cpu / floor.cpu);
            w.bestBare = std::min(w.bestBare, bare.cpu);
            w.bestFloor = std::min(w.bestFloor, floor.cpu);
            double bareRate = double(bare.instructions) / bare.cpu;
            printf("  %-8s bare %llu instructions in %.3f s CPU (%.1f M/s); floor %.2f\n", w.sName,
                   static_cast<unsigned long long>(bare.instructions), bare.cpu, bareRate / 1e6,
                   w.aFloor.back());
            for (size_t i = 0; i < NUM_WAYS; i++) {
                TIMES sim = RunSim(w, s_aWays[i]);
                double simRate = double(sim.instructions) / sim.cpu;
                w.aCpuRatio[i].push_back(simRate / bareRate);
                w.aWallRatio[i].push_back(double(sim.instructions) / sim.wall /
                                          (double(bare.instructions) / bare.wall));
                w.bestSim[i] = std::max(w.bestSim[i], simRate);
                printf("    %-18s %llu instructions in %.3f s CPU (%.1f M/s), ratio %.2f (wall %.2f)\n",
                       s_aWays[i].sName, static_cast<unsigned long long>(sim.instructions), sim.cpu,
                       simRate / 1e6, w.aCpuRatio[i].back(), w.aWallRatio[i].back());
            }
        }
    }
    printf("median speed of the simulated core against the bare engine (instructions per CPU second; goal "
           "0.9 or better):\n");
    for (WORKLOAD& w : aWork) {
        double bestBareRate = double(w.count * U64(w.passes)) / w.bestBare;
        for (size_t i = 0; i < NUM_WAYS; i++)
            printf("  %-8s %-18s ratio %.2f (wall time %.2f), of the fastest runs %.2f\n", w.sName,
                   s_aWays[i].sName, Median(w.aCpuRatio[i]), Median(w.aWallRatio[i]),
                   w.bestSim[i] / bestBareRate);
        printf("  %-8s floor, the bare engine with an empty block callback: %.2f, of the fastest runs %.2f\n",
               w.sName, Median(w.aFloor), w.bestBare / w.bestFloor);
    }

    // Stops: the semihosting writes, one stop each.
    CDemoFirmware& nl = aWork[0].program;
    U32 workDone = aWork[0].workDone, benchDone = nl.Symbol("BenchDone");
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
        sim.target.Go(true);
        sim.SleepUntilHalted();
        sim.target.RemoveBreakpoint(workDone, placed);
        sim.target.PlaceBreakpoint(benchDone, TARVO_BP_IMP_ANY | 2, true, &placed);
        int stops = 0;
        start = Clock::now();
        for (;;) {
            sim.target.Go(true);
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
