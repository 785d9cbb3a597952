// 1000 single steps and 1000 reads of 64 bytes against one QEMU, through the GDB remote
// backend and through gdb-multiarch in batch mode; prints both times and the ratio.
#include "probe/GdbTestServer.h" // tests/probe
#include "probe/TarvoApi.h"
#include "probe/TarvoRegs.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr int N = 1000;
constexpr U32 RAM = 0x20000000;
// The N reads walk upwards without overlap: with i = 999 the last starts at 0x2000F9C0, so
// together they cover 64,000 bytes from RAM.
constexpr U32 READ_SIZE = 64;
constexpr U32 LOOP_HEAD = 0xDC; // main loop of demo_cm3.elf
constexpr U32 SEMIHOST_TRAP = 0x9C;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Polls once a millisecond for up to 3 s. A result of 0 keeps it waiting, 1 means halted, and any
// other value ends the wait at once as a failure.
bool WaitHalted()
{
    auto deadline = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < deadline) {
        int r = TARVOARM_IsHalted();
        if (r != 0) return r == 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Ours: connect, run to the main loop (answering the semihosting call), then time.
bool RunOurs(int port, double* pSteps, double* pReads)
{
    std::string why;
    if (!SelectAndOpenGdb(port, &why)) {
        fprintf(stderr, "open: %s\n", why.c_str());
        return false;
    }
    char sError[513] = "";
    // A negative result means the first device name was not accepted, so the plain core name is
    // tried; its own result is not checked.
    if (TARVOARM_ExecCommand("device = LM3S6965", sError, sizeof(sError)) < 0)
        TARVOARM_ExecCommand("device = Cortex-M3", sError, sizeof(sError));
    if (TARVOARM_Connect() != 0 || TARVOARM_Reset() != 0 || TARVOARM_GoEx(0, 1) != 0 || !WaitHalted())
        return false;
    // The semihosting call leaves the core halted on its trap instruction. R0 gets 0 as the call's
    // result, and the PC moves past the 2-byte Thumb instruction, as resuming on it would only
    // trap again. A halt elsewhere leaves the registers alone.
    if (TARVOARM_ReadReg(TARVO_CM_REG_PC) == SEMIHOST_TRAP) {
        TARVOARM_WriteReg(TARVO_CM_REG_R0, 0);
        TARVOARM_WriteReg(TARVO_CM_REG_PC, SEMIHOST_TRAP + 2);
    }
    U32 bp = TARVOARM_SetBPEx(LOOP_HEAD, TARVO_BP_IMP_ANY | TARVO_BP_MODE_THUMB);
    if (!bp || TARVOARM_GoEx(0, 1) != 0 || !WaitHalted()) return false;
    // Cleared before the clock starts, so that the timed steps run round the loop without a
    // breakpoint set at its head.
    TARVOARM_ClrBPEx(bp);

    auto t0 = Clock::now();
    for (int i = 0; i < N; i++)
        if (TARVOARM_Step() != 0) return false;
    auto t1 = Clock::now();
    U8 buffer[READ_SIZE];
    for (int i = 0; i < N; i++)
        if (TARVOARM_ReadMemEx(RAM + U32(i) * READ_SIZE, READ_SIZE, buffer, 0) != int(READ_SIZE))
            return false;
    // Taken before the close, so neither connecting nor disconnecting counts in the figures.
    auto t2 = Clock::now();
    *pSteps = Seconds(t0, t1);
    *pReads = Seconds(t1, t2);
    TARVOARM_Close();
    return true;
}

// gdb-multiarch times the same work in its own Python and prints it.
bool RunGdb(int port, double* pSteps, double* pReads)
{
    char sScript[] = "/tmp/zelvo_bench_gdb_XXXXXX.py";
    // The 3 is the length of ".py", which mkstemps must leave in place; gdb's source command picks
    // Python by that ending.
    int fd = mkstemps(sScript, 3);
    if (fd < 0) return false;
    // The clock runs inside gdb, so its start-up and connection are left out, as they are in
    // RunOurs. The script neither resets nor runs the target: stepping begins wherever it stands
    // on attaching.
    std::string script = "import time\n"
                         "inf = gdb.selected_inferior()\n"
                         "t0 = time.monotonic()\n"
                         "for i in range(" +
                         std::to_string(N) +
                         "):\n"
                         "    gdb.execute('stepi', to_string=True)\n"
                         "t1 = time.monotonic()\n"
                         "for i in range(" +
                         std::to_string(N) + "):\n    inf.read_memory(" + std::to_string(RAM) + " + i * " +
                         std::to_string(READ_SIZE) + ", " + std::to_string(READ_SIZE) +
                         ")\n"
                         "t2 = time.monotonic()\n"
                         "print('GDBTIME %f %f' % (t1 - t0, t2 - t1))\n";
    bool written = write(fd, script.data(), script.size()) == ssize_t(script.size());
    close(fd);
    std::string command = "gdb-multiarch -batch -nx -ex 'set pagination off' -ex 'set architecture arm' "
                          "-ex 'target remote 127.0.0.1:" +
                          std::to_string(port) + "' -ex 'source " + sScript + "' 2>&1";
    // After a short write gdb is not started: p stays null, the loop is skipped, and the script
    // file is still removed below.
    FILE* p = written ? popen(command.c_str(), "r") : nullptr;
    bool found = false;
    char line[512];
    std::string output;
    while (p && fgets(line, sizeof(line), p)) {
        // The |= keeps an earlier match when further lines follow the GDBTIME one.
        found |= sscanf(line, "GDBTIME %lf %lf", pSteps, pReads) == 2;
        output += line;
    }
    if (!found) fprintf(stderr, "%s", output.c_str());
    // Waits for gdb to exit before its script is deleted.
    if (p) pclose(p);
    unlink(sScript);
    return found;
}

} // namespace

int main()
{
    std::string why;
    std::unique_ptr<CGdbTestServer> pServer = StartQemu(&why);
    if (!pServer) {
        fprintf(stderr, "cannot start QEMU: %s\n", why.c_str());
        return 1;
    }
    double ourSteps = 0, ourReads = 0, gdbSteps = 0, gdbReads = 0;
    if (!RunOurs(pServer->Port(), &ourSteps, &ourReads)) {
        fprintf(stderr, "the GDB remote backend run failed\n");
        return 1;
    }
    // Runs second, on the same port, once RunOurs has closed its connection.
    if (!RunGdb(pServer->Port(), &gdbSteps, &gdbReads)) {
        fprintf(stderr, "the gdb-multiarch run failed (is gdb-multiarch installed?)\n");
        return 1;
    }
    // Steps and reads are summed before dividing: 1.2 s against 1.0 s gives 1.20, just within the
    // goal. The exit code does not depend on the ratio.
    double ours = ourSteps + ourReads, theirs = gdbSteps + gdbReads;
    printf("%d steps:      zelvo %.3f s, gdb %.3f s\n", N, ourSteps, gdbSteps);
    printf("%d x %u-byte reads: zelvo %.3f s, gdb %.3f s\n", N, READ_SIZE, ourReads, gdbReads);
    printf("total:           zelvo %.3f s, gdb %.3f s, ratio %.2f (goal <= 1.20)\n", ours, theirs,
           ours / theirs);
    return 0;
}
