// The simulated Cortex-M core against a bare emulator loop over the same demo program: both
// run the same number of instructions from reset, one after the other in this process, and
// the ratio of their speeds is printed. Goal: the simulated core at 0.8 times the bare loop
// or better while no watchpoint is set.
#include "probe/DemoFirmware.h"
#include "probe/DeviceDatabase.h"
#include "probe/TarvoRegs.h"
#include "probe/sim/SimTarget.h"

#include <unicorn/unicorn.h>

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

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The semihosting trap is stepped over, as the device does it.
void SkipBkpt(uc_engine* pUc, uint32_t intNo, void*)
{
    U32 pc = 0;
    uc_reg_read(pUc, UC_ARM_REG_PC, &pc);
    pc = (pc + 2) | 1;
    if (intNo == 7)
        uc_reg_write(pUc, UC_ARM_REG_PC, &pc);
    else
        uc_emu_stop(pUc);
}

// Bare loop: flash, RAM and the peripheral bus as plain memory; SysTick never fires.
double RunBare(const CDemoFirmware& fw, U64 numInstructions)
{
    std::vector<U8> flash(FLASH_SIZE, 0xFF), ram(RAM_SIZE, 0);
    for (const CDemoFirmware::SEGMENT& s : fw.Segments()) {
        if (s.addr + s.data.size() <= FLASH_SIZE) memcpy(&flash[s.addr], s.data.data(), s.data.size());
    }
    uc_engine* pUc = nullptr;
    uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &pUc);
    uc_ctl_set_cpu_model(pUc, UC_CPU_ARM_CORTEX_M3);
    uc_mem_map_ptr(pUc, 0, FLASH_SIZE, UC_PROT_READ | UC_PROT_EXEC, flash.data());
    uc_mem_map_ptr(pUc, RAM_BASE, RAM_SIZE, UC_PROT_ALL, ram.data());
    uc_mem_map(pUc, 0xE0000000u, 0x100000, UC_PROT_READ | UC_PROT_WRITE);
    uc_hook hook;
    uc_hook_add(pUc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&SkipBkpt), nullptr, 1, 0);
    U32 sp = 0, pc = 0;
    memcpy(&sp, &flash[0], 4);
    memcpy(&pc, &flash[4], 4);
    uc_reg_write(pUc, UC_ARM_REG_SP, &sp);
    auto start = std::chrono::steady_clock::now();
    int err = uc_emu_start(pUc, pc | 1, 0xFFFFFFFFull, 0, numInstructions);
    double seconds = Seconds(start);
    if (err != UC_ERR_OK) printf("bare loop stopped: %s\n", uc_strerror(uc_err(err)));
    uc_close(pUc);
    return seconds;
}

double RunSimulated(const CDemoFirmware& fw, U64 numInstructions)
{
    CSimTarget target(1);
    target.SelectDevice(*CDeviceDatabase::Get(CDeviceDatabase::FindIndex("Cortex-M3")));
    target.Connect();
    target.BeginDownload();
    for (const CDemoFirmware::SEGMENT& s : fw.Segments())
        target.WriteMemory(s.addr, U32(s.data.size()), s.data.data(), 0);
    target.EndDownload();
    target.Reset();
    // Past the semihosting trap first, as the device would.
    target.Go();
    while (target.IsHalted() != 1)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    U32 pc = 0;
    target.ReadReg(TARVO_CM_REG_PC, &pc);
    target.WriteReg(TARVO_CM_REG_PC, pc + 2);
    auto start = std::chrono::steady_clock::now();
    target.GoFor(numInstructions);
    while (target.IsHalted() != 1)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    double seconds = Seconds(start);
    U32 ticks = 0;
    target.ReadMemory(fw.Symbol("g_ticks"), 4, reinterpret_cast<U8*>(&ticks), 4);
    printf("simulated core: %u SysTick interrupts taken\n", ticks);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    U64 numInstructions = argc > 1 ? strtoull(argv[1], nullptr, 10) : 50000000ull;
    CDemoFirmware fw;
    if (!fw.Load("demo_cm3.elf")) {
        printf("cannot read demo_cm3.elf\n");
        return 1;
    }
    double bare = RunBare(fw, numInstructions);
    double sim = RunSimulated(fw, numInstructions);
    printf("%llu instructions: bare emulator loop %.3f s (%.1f M/s), simulated core %.3f s (%.1f M/s)\n",
           static_cast<unsigned long long>(numInstructions), bare, numInstructions / bare / 1e6, sim,
           numInstructions / sim / 1e6);
    printf("ratio simulated/bare: %.2f (goal 0.80 or better)\n", bare / sim);
    return 0;
}
