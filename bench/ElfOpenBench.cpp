// Open of a program file plus one answer from every index (a name lookup, a line of every file,
// the function at an address) against gdb-multiarch -batch -readnow on the same file. Both run
// as child processes, alternating, so that wall time and peak memory are measured alike; the
// medians are printed with their ratio. Usage: bench_elf_open <program.elf> [runs, default 5]
// The programs: those elf_programs.sh builds; `bench/elf_programs.sh <dir> large` adds
// cpp_large.elf with about 10 MB of DWARF, the size the comparison is meant for.

#include "app/App.h"
#include "elf/ElfWrap.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

// One Open and the answers; prints nothing on success.
int RunOnce(const char* path)
{
    if (ElfWrap::Open(QString::fromLocal8Bit(path)) != 0) return 1;
    volatile U64 sink = ElfWrap::FindSymbolByName(QStringLiteral("main"), true, false, false, true);
    for (U32 id : ElfWrap::GetFileIndexList()) {
        const CSrcLoc line = ElfWrap::GetNextCodeLine(CSrcLoc(id, 0, 0));
        sink = sink + U64(ElfWrap::GetSrcLineAddr(line));
    }
    sink = sink + ElfWrap::GetFuncAtAddr(U32(ElfWrap::GetEntryPoint()), false);
    (void)sink;
    // No Close: the process ends after the answers, as gdb's does after its read.
    return 0;
}

struct CRun
{
    double ms = 0;
    double userMs = 0; // user CPU time of every thread, which load on the machine barely changes
    long maxRssKb = 0;
};

bool Spawn(const std::vector<const char*>& argv, CRun& run)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const char* a : argv)
        args.push_back(const_cast<char*>(a));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    struct rusage usage = {};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    run.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.maxRssKb = usage.ru_maxrss;
    run.userMs = double(usage.ru_utime.tv_sec) * 1e3 + double(usage.ru_utime.tv_usec) / 1e3;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--once") {
        QCoreApplication app(argc, argv);
        // ZELVO_OPEN_STEPS=1 writes Open's step lines (run --once by hand to see them).
        App::SetDebugMode(std::getenv("ZELVO_OPEN_STEPS") != nullptr);
        const int result = RunOnce(argv[2]);
        // The time ends with the answers: the caches are not torn down one by one on the way out.
        std::fflush(nullptr);
        std::_Exit(result);
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_elf_open <program.elf> [runs]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<double> ours, gdb, oursUser, gdbUser;
    long oursRss = 0, gdbRss = 0;
    for (int i = 0; i < runs; i++) {
        CRun a, b;
        if (!Spawn({argv[0], "--once", argv[1]}, a)) {
            std::fprintf(stderr, "Open failed on %s\n", argv[1]);
            return 1;
        }
        if (!Spawn({"gdb-multiarch", "-nx", "-batch", "-readnow", argv[1]}, b)) {
            std::fprintf(stderr, "gdb-multiarch did not run (install it for this benchmark)\n");
            return 1;
        }
        ours.push_back(a.ms);
        gdb.push_back(b.ms);
        oursUser.push_back(a.userMs);
        gdbUser.push_back(b.userMs);
        oursRss = std::max(oursRss, a.maxRssKb);
        gdbRss = std::max(gdbRss, b.maxRssKb);
    }
    const double o = Median(ours), g = Median(gdb);
    const double ou = Median(oursUser), gu = Median(gdbUser);
    std::printf("Open + answers: median %.0f ms (user CPU %.0f ms), peak %ld MB\n", o, ou, oursRss / 1024);
    std::printf("gdb -readnow:   median %.0f ms (user CPU %.0f ms), peak %ld MB\n", g, gu, gdbRss / 1024);
    std::printf("ratio %.2f (goal 0.25), user CPU ratio %.2f, memory ratio %.2f (goal 1.0)\n",
                g > 0 ? o / g : 0, gu > 0 ? ou / gu : 0, gdbRss > 0 ? double(oursRss) / gdbRss : 0);
    return 0;
}
