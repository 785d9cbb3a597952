// Semihosting calls through the device: sh_bench_cm3.elf writes 400 short lines through printf (a
// call each), then 400 characters one per call, and exits. It runs from reset to its exit on the
// simulated target and over the GDB backend to QEMU (the device's events pumped on this thread),
// beside QEMU's own run of the same program, whose semihosting the emulator serves itself. Prints
// the time per call and the simulated target against QEMU alone (goal: no slower). Needs
// qemu-system-arm for the QEMU figures.
#include "BenchTarget.h"
#include "app/App.h"
#include "device/SemiHost.h"
#include "probe/GdbTestServer.h" // tests/probe

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kProgram = "sh_bench_cm3.elf";
constexpr const char* kExitNote = "Target application exited normally.\n";
constexpr int kRuns = 2;

struct RUN
{
    double ms = -1;
    int calls = 0;
};

std::atomic<int> s_calls{0};
std::atomic<bool> s_exited{false};

// The program's exit is its note; the calls are counted as the service takes them.
void ListenToTheService(CSemiHost* semi)
{
    QObject::connect(semi, &CSemiHost::HandlingInterrupt, [](U32, U32) { s_calls.fetch_add(1); });
    QObject::connect(semi, &CSemiHost::PrintDebug, [](const QString& text) {
        if (text.contains(QLatin1String(kExitNote))) s_exited.store(true);
    });
}

// From reset to the exit note, on the simulated target.
RUN RunOnSimulatedTarget(const CDemoFirmware& program)
{
    RUN run;
    CDevice* device = CDevice::GetInstance();
    if (!PrimeSimulator(program, "MPS2-AN385")) return run;
    UseSimulatedTarget("MPS2-AN385");
    if (device->ScheduleConnect(CM_DOWNLOAD_RESET) != 0 || !Pump([&] { return device->IsConnected(); }, 10))
        return run;
    CBenchListener listener;
    const int halts = listener.halts;
    if (device->ScheduleReset(RM_RESET_HALT) != 0 || !Pump([&] { return listener.halts > halts; })) {
        Disconnect();
        return run;
    }
    s_calls.store(0);
    s_exited.store(false);
    QElapsedTimer timer;
    timer.start();
    device->ScheduleContinue(GO_USER);
    if (Pump([&] { return s_exited.load() && !device->IsRunning(); }, 120)) {
        run.ms = ElapsedMs(timer);
        run.calls = s_calls.load();
    }
    Disconnect();
    return run;
}

// From reset to the exit, over the GDB backend: QEMU serves the exit and ends.
RUN RunOverGdb()
{
    RUN run;
    std::string why;
    std::unique_ptr<CGdbTestServer> server = StartQemu(&why, kProgram);
    if (!server) return run;
    CDevice* device = CDevice::GetInstance();
    device->LockJobs();
    device->SetConfigParam(DCP_HOST_IF, 2);
    device->SetConfigParam(DCP_HOST_NAME, ("127.0.0.1:" + std::to_string(server->Port())).c_str());
    device->UnlockJobs();
    for (int attempt = 0; attempt < 50 && !device->IsConnected(); attempt++) {
        device->ScheduleConnect(CM_DOWNLOAD_RESET);
        Pump([&] { return device->IsConnected(); }, 2);
    }
    if (!device->IsConnected()) return run;
    s_calls.store(0);
    QElapsedTimer timer;
    timer.start();
    device->ScheduleContinue(GO_USER);
    if (Pump([&] { return device->HasProgramEnded(); }, 120)) {
        run.ms = ElapsedMs(timer);
        run.calls = s_calls.load();
    }
    Disconnect();
    SetConfig(DCP_HOST_IF, 1);
    return run;
}

// QEMU alone, its semihosting served inside the emulator, output thrown away.
double RunQemuAlone()
{
    const std::string command =
        std::string("qemu-system-arm -M lm3s6965evb -cpu cortex-m3 -kernel " ZELVO_FIRMWARE_DIR "/") +
        kProgram +
        " -nographic -monitor none -serial none -semihosting-config enable=on,target=native"
        " -icount shift=3 >/dev/null 2>&1";
    QElapsedTimer timer;
    timer.start();
    const int status = std::system(command.c_str());
    return status == 0 ? ElapsedMs(timer) : -1;
}

void Print(const char* what, const RUN& run, int calls)
{
    if (run.ms < 0) {
        printf("%-26s failed\n", what);
        return;
    }
    printf("%-26s %8.1f ms for %d calls: %7.1f us per call\n", what, run.ms, calls, 1000.0 * run.ms / calls);
}

} // namespace

int main()
{
    App::SetGuiThreadId(QThread::currentThreadId());
    App::SetDebugMode(false);
    CDemoFirmware program;
    if (!program.Load(kProgram)) {
        fprintf(stderr, "cannot load %s\n", kProgram);
        return 1;
    }
    CSemiHost* semi = CSemiHost::GetInstance();
    semi->SetEnabled(true);
    ListenToTheService(semi);
    for (int i = 0; i < kRuns; i++) {
        printf("run %d\n", i + 1);
        const RUN sim = RunOnSimulatedTarget(program);
        // The simulated run counts every call; QEMU serves some itself, so its time is shared
        // over the same count.
        Print("simulated target", sim, sim.calls);
        const RUN gdb = RunOverGdb();
        Print("GDB backend to QEMU", gdb, sim.calls);
        RUN alone;
        alone.ms = RunQemuAlone();
        Print("QEMU alone (process)", alone, sim.calls);
        if (sim.ms > 0 && alone.ms > 0)
            printf("simulated target / QEMU alone: %.2f (goal at most 1: %s)\n", sim.ms / alone.ms,
                   sim.ms <= alone.ms ? "met" : "missed");
    }
    return 0;
}
