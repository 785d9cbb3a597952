// Source-level step overs through the device jobs over the main loop of demo_cm3.elf (line 54
// without a call, line 55 with one, line 53 the branch back), each timed from scheduling the job to
// OnDeviceStepped: on the simulated target, and over the GDB backend to QEMU next to gdb-multiarch's
// own `next` on the same emulator. gdb's time is the difference between a batch with N `next`
// commands and the same batch without them.
#include "BenchTarget.h"
#include "DevicePump.h"

#include "app/App.h"
#include "device/Device.h"
#include "device/DeviceEventListener.h"
#include "device/DeviceEvents.h"
#include "device/ICACHE.h"
#include "elf/ElfWrap.h"
#include "probe/DemoDownload.h" // tests/probe
#include "probe/DemoFirmware.h" // tests/probe
#include "probe/GdbTestServer.h"
#include "probe/TarvoApi.h"

#include <QThread>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int N = 300;
constexpr U32 kMain = 0x80;
constexpr U32 kLoopHead = 0xDC;

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Connected, reset and run to main, then to the loop head.
bool StartAtLoop(CBenchListener& listener)
{
    CDevice* device = CDevice::GetInstance();
    if (device->ScheduleConnect(CM_DOWNLOAD_RESET) != 0 || !Pump([&] { return device->IsConnected(); }, 10))
        return false;
    SetConfig(DCP_BREAK_AT_SYMBOL_ADDR, int(kMain));
    const int halts = listener.halts;
    if (device->ScheduleReset(RM_BREAK_AT_SYMBOL) != 0 ||
        !Pump([&] { return listener.halts > halts && listener.haltPC == kMain; }))
        return false;
    const int more = listener.halts;
    return device->ScheduleRunTo(kLoopHead) == 0 &&
           Pump([&] { return listener.halts > more && listener.haltPC == kLoopHead; });
}

// N step overs from the loop head; the mean time per step by start line and over all, in ms.
bool TimeStepOvers(CBenchListener& listener, std::map<int, std::vector<double>>* byLine, double* mean)
{
    CDevice* device = CDevice::GetInstance();
    double total = 0;
    for (int i = 0; i < N; i++) {
        const int line = device->GetPCLine();
        const int before = listener.stepped;
        const auto t0 = Clock::now();
        CDeviceAboutToStepCallback();
        DEVICE_JOB job{};
        job.type = JT_STEP_OVER;
        if (device->ScheduleJob(&job) != 0 || !Pump([&] { return listener.stepped > before; })) return false;
        const double ms = Ms(t0, Clock::now());
        (*byLine)[line].push_back(ms);
        total += ms;
        // The next step starts when the device has taken this one fully.
        if (!Pump([&] { return !device->IsStepInProgress() && !device->IsRunning(); })) return false;
    }
    *mean = total / N;
    return true;
}

void PrintByLine(const char* target, const std::map<int, std::vector<double>>& byLine, double mean)
{
    for (const auto& [line, times] : byLine) {
        double sum = 0;
        for (double t : times) {
            sum += t;
        }
        printf("%s: line %d (%s): %zu steps, %.3f ms per step\n", target, line,
               line == 55   ? "with a call"
               : line == 54 ? "without a call"
                            : "branch back",
               times.size(), sum / double(times.size()));
    }
    printf("%s: all %d step overs: %.3f ms per step\n", target, N, mean);
}

// The simulated core holds no program until one is written into it.
bool PrimeSimulator()
{
    CDemoFirmware demo;
    return demo.Load("demo_cm3.elf") && PrimeSimulator(demo, "Cortex-M3");
}

// gdb-multiarch in batch mode against a fresh emulator; the wall time of the batch in ms, < 0 when
// it failed.
double RunGdbBatch(int nexts)
{
    std::string why;
    std::unique_ptr<CGdbTestServer> server = StartQemu(&why);
    if (!server) return -1;
    std::string command =
        "gdb-multiarch -batch -nx " ZELVO_FIRMWARE_DIR "/demo_cm3.elf -ex 'set pagination off' "
        "-ex 'target remote 127.0.0.1:" +
        std::to_string(server->Port()) + "' -ex 'break *" + std::to_string(kLoopHead) + "' -ex continue";
    for (int i = 0; i < nexts; i++) {
        command += " -ex next";
    }
    command += " 2>&1";
    // The emulator takes a moment before it listens.
    for (int attempt = 0; attempt < 50; attempt++) {
        const auto t0 = Clock::now();
        FILE* p = popen(command.c_str(), "r");
        if (!p) return -1;
        std::string output;
        char line[512];
        while (fgets(line, sizeof(line), p)) {
            output += line;
        }
        const int status = pclose(p);
        const double ms = Ms(t0, Clock::now());
        if (status == 0 && output.find("Breakpoint 1,") != std::string::npos) return ms;
        if (output.find("Connection refused") == std::string::npos) {
            fprintf(stderr, "%s", output.c_str());
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

bool HaveGdb()
{
    return system("gdb-multiarch --version > /dev/null 2>&1") == 0;
}

} // namespace

int main()
{
    App::SetGuiThreadId(QThread::currentThreadId());
    App::SetDebugMode(false);
    CDevice* device = CDevice::GetInstance();
    CBenchListener listener;
    listener.breakAt = kMain;
    if (ElfWrap::Open(ZELVO_FIRMWARE_DIR "/demo_cm3.elf") != 0) {
        fprintf(stderr, "cannot open demo_cm3.elf\n");
        return 1;
    }

    // Simulated target over USB.
    if (!PrimeSimulator()) {
        fprintf(stderr, "cannot load the demo into the simulated target\n");
        return 1;
    }
    UseSimulatedTarget("Cortex-M3");
    std::map<int, std::vector<double>> simByLine;
    double simMean = 0;
    if (!StartAtLoop(listener) || ICACHE_Init() != 0 || !TimeStepOvers(listener, &simByLine, &simMean)) {
        fprintf(stderr, "the run on the simulated target failed\n");
        return 1;
    }
    PrintByLine("simulated target", simByLine, simMean);
    printf("simulated target: goal under 2 ms per step: %s\n", simMean < 2.0 ? "met" : "missed");
    Disconnect();

    // GDB backend to QEMU.
    std::string why;
    std::unique_ptr<CGdbTestServer> server = StartQemu(&why);
    if (!server) {
        printf("QEMU cannot run here (%s): no GDB backend figures\n", why.c_str());
        return 0;
    }
    device->LockJobs();
    device->SetConfigParam(DCP_HOST_IF, 2);
    device->SetConfigParam(DCP_HOST_NAME, ("127.0.0.1:" + std::to_string(server->Port())).c_str());
    device->UnlockJobs();
    std::map<int, std::vector<double>> qemuByLine;
    double qemuMean = 0;
    bool started = false;
    for (int attempt = 0; attempt < 50 && !started; attempt++) {
        started = StartAtLoop(listener);
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!started || ICACHE_Init() != 0 || !TimeStepOvers(listener, &qemuByLine, &qemuMean)) {
        fprintf(stderr, "the run over the GDB backend failed\n");
        return 1;
    }
    Disconnect();
    server.reset();
    PrintByLine("GDB backend to QEMU", qemuByLine, qemuMean);

    if (!HaveGdb()) {
        printf("gdb-multiarch is not installed: no comparison (apt-get install gdb-multiarch)\n");
        return 0;
    }
    const double with = RunGdbBatch(N);
    const double without = RunGdbBatch(0);
    if (with < 0 || without < 0) {
        fprintf(stderr, "the gdb-multiarch batch failed\n");
        return 1;
    }
    const double gdbMean = (with - without) / N;
    printf("gdb-multiarch next: batch with %d nexts %.1f ms, without %.1f ms: %.3f ms per step\n", N, with,
           without, gdbMean);
    printf("ratio zelvo / gdb: %.2f (goal <= 1.20)\n", qemuMean / gdbMean);
    return 0;
}
