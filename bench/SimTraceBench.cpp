// The simulated core over the demo program for a fixed number of instructions in three ways:
// trace off, trace on (PCs only) and trace with instruction statistics. Each way runs several
// times, alternately, in this process; the median speeds and their ratios to the trace-off
// speed are printed. Goal: trace on at 0.5 times the trace-off speed or better. (The trace-off
// speed against the bare emulator is bench_sim_core's figure.)
#include "SimDownload.h"
#include "app/NumberText.h"
#include "probe/DemoFirmware.h"
#include "probe/DeviceDatabase.h"
#include "probe/TarvoRegs.h"
#include "probe/sim/SimTarget.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int ROUNDS = 5;

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> a)
{
    std::sort(a.begin(), a.end());
    return a[a.size() / 2];
}

void WaitHalted(CSimTarget& target)
{
    while (target.IsHalted() != 1)
        std::this_thread::yield();
}

U32 Pc(CSimTarget& target)
{
    U32 pc = 0;
    target.ReadReg(TARVO_CM_REG_PC, &pc);
    return pc;
}

bool Command(CSimTarget& target, const char* sCommand)
{
    char sError[256] = "";
    if (target.ExecCommand(sCommand, sError, sizeof(sError)) == 0) return true;
    printf("%s: %s\n", sCommand, sError);
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    U64 count = 50000000ull;
    if (argc > 1 && !Util::ReadUnsigned(QString::fromLocal8Bit(argv[1]), ~0ull, &count)) {
        printf("not an instruction count: %s\n", argv[1]);
        return 1;
    }
    CDemoFirmware demo;
    if (!demo.Load("demo_cm3.elf")) {
        printf("cannot read demo_cm3.elf\n");
        return 1;
    }
    CSimTarget target(1);
    DownloadToSim(target, "Cortex-M3", demo);
    // Into the main loop, past the semihosting trap as the device steps over it.
    target.Go(true);
    WaitHalted(target);
    target.WriteReg(TARVO_CM_REG_PC, Pc(target) + 2);

    struct WAY
    {
        const char* sName;
        bool trace;
        const char* sStats;
        std::vector<double> aSpeed;
    };
    WAY aWay[] = {{"trace off", false, nullptr, {}},
                  {"trace on", true, "SetSTraceInstStats 0", {}},
                  {"trace+stats", true, "SetSTraceInstStats 1", {}}};
    for (int round = 0; round < ROUNDS; round++) {
        printf("round %d\n", round + 1);
        for (WAY& way : aWay) {
            if (way.sStats && !Command(target, way.sStats)) return 1;
            if (way.trace) target.StraceStart();
            auto start = Clock::now();
            target.GoFor(count);
            WaitHalted(target);
            double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (way.trace) target.StraceStop();
            way.aSpeed.push_back(count / seconds / 1e6);
            printf("  %-12s %llu instructions in %.3f s: %.1f M/s\n", way.sName,
                   static_cast<unsigned long long>(count), seconds, count / seconds / 1e6);
        }
    }
    double off = Median(aWay[0].aSpeed);
    printf("median speeds: ");
    for (const WAY& way : aWay)
        printf("%s %.1f M/s (%.2f)  ", way.sName, Median(way.aSpeed), Median(way.aSpeed) / off);
    printf("\ngoal: trace on at 0.50 of trace off or better: %s\n",
           Median(aWay[1].aSpeed) / off >= 0.5 ? "met" : "missed");
    return 0;
}
