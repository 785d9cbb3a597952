// Open of a program file plus one answer from every index (a name lookup, a line of every file,
// the function at an address) against gdb-multiarch -batch -readnow on the same file. Both run
// as child processes, alternating, so that wall time and peak memory are measured alike; the
// medians are printed with their ratio, wall time beside CPU time summed over threads. Then the
// first answer a user needs, main's line, against gdb-multiarch's lazy `info line main`. The
// load average is printed with the figures. Usage: bench_elf_open <program.elf> [runs, default 5]
// The programs: those elf_programs.sh builds; `bench/elf_programs.sh <dir> large` adds
// cpp_large.elf with about 10 MB of DWARF, the size the comparison is meant for.

#include "app/App.h"
#include "elf/ElfWrap.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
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

// The first answer a user needs: the line of main from the line table, as gdb's lazy `info line
// main` gives it (the line at main's entry, where it starts and where the next line starts). The
// open runs on a thread of its own, as the debugger runs it; main's line is asked from this one as
// soon as the open says main is answerable (or the open has ended), while the rest still loads.
int RunFirstAnswer(const char* path)
{
    // Left to the process's end: the opener may still use it after the answer.
    struct CShared
    {
        ElfWrap::COpenControl control;
        std::mutex mutex;
        std::condition_variable changed;
        bool answerable = false;
        std::atomic<bool> opened{false};
    };
    auto* shared = new CShared;
    auto signal = [shared] {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        shared->answerable = true;
        shared->changed.notify_all();
    };
    shared->control.afterFirstAnswers = signal;
    const QString file = QString::fromLocal8Bit(path);
    std::thread opener([shared, signal, file] {
        shared->opened = ElfWrap::Open(file, &shared->control) == 0;
        signal();
    });
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        shared->changed.wait(lock, [shared] { return shared->answerable; });
    }
    const CAddrRange range =
        ElfWrap::GetSymAddrRange(ElfWrap::FindSymbolByName(QStringLiteral("main"), true, false, false, true));
    const CSrcLoc line = ElfWrap::GetLastSrcLocAtAddr(range.start);
    const I64 end = ElfWrap::GetNextLineAddr(range.start);
    // The process ends with the answer, the rest of the open with it, as gdb's does.
    opener.detach();
    return line.IsNull() || range.size == 0 || end <= I64(range.start) ? 1 : 0;
}

// The load average of the last minute, as /proc/loadavg gives it.
double LoadAverage()
{
    double load = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1;
        std::fclose(f);
    }
    return load;
}

struct CRun
{
    double ms = 0;
    double userMs = 0; // user CPU time of every thread, which load on the machine barely changes
    double cpuMs = 0;  // user and system CPU time summed over threads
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
    run.cpuMs = run.userMs + double(usage.ru_stime.tv_sec) * 1e3 + double(usage.ru_stime.tv_usec) / 1e3;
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
    if (argc == 3 && (std::string(argv[1]) == "--once" || std::string(argv[1]) == "--first")) {
        QCoreApplication app(argc, argv);
        // ZELVO_OPEN_STEPS=1 writes Open's step lines (run --once by hand to see them).
        App::SetDebugMode(std::getenv("ZELVO_OPEN_STEPS") != nullptr);
        const int result = std::string(argv[1]) == "--once" ? RunOnce(argv[2]) : RunFirstAnswer(argv[2]);
        // The time ends with the answers: the caches are not torn down one by one on the way out.
        std::fflush(nullptr);
        std::_Exit(result);
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_elf_open <program.elf> [runs]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const double loadBefore = LoadAverage();
    // Each run: our open with the answers, gdb -readnow, our first answer, gdb's lazy one.
    std::vector<CRun> full[2], first[2];
    for (int i = 0; i < runs; i++) {
        CRun a, b, c, d;
        if (!Spawn({argv[0], "--once", argv[1]}, a) || !Spawn({argv[0], "--first", argv[1]}, c)) {
            std::fprintf(stderr, "Open failed on %s\n", argv[1]);
            return 1;
        }
        if (!Spawn({"gdb-multiarch", "-nx", "-batch", "-readnow", argv[1]}, b) ||
            !Spawn({"gdb-multiarch", "-nx", "-batch", "-ex", "info line main", argv[1]}, d)) {
            std::fprintf(stderr, "gdb-multiarch did not run (install it for this benchmark)\n");
            return 1;
        }
        full[0].push_back(a);
        full[1].push_back(b);
        first[0].push_back(c);
        first[1].push_back(d);
    }
    auto median = [](const std::vector<CRun>& list, double CRun::*field) {
        std::vector<double> values;
        for (const CRun& r : list)
            values.push_back(r.*field);
        return Median(values);
    };
    auto peak = [](const std::vector<CRun>& list) {
        long kb = 0;
        for (const CRun& r : list)
            kb = std::max(kb, r.maxRssKb);
        return double(kb) / 1024;
    };
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    std::printf("%s, %d runs, load average %.2f before, %.2f after\n", argv[1], runs, loadBefore,
                LoadAverage());
    const double o = median(full[0], &CRun::ms), g = median(full[1], &CRun::ms);
    const double oc = median(full[0], &CRun::cpuMs), gc = median(full[1], &CRun::cpuMs);
    std::printf("Open + answers: median %.0f ms (CPU %.0f ms over threads), peak %.0f MB\n", o, oc,
                peak(full[0]));
    std::printf("gdb -readnow:   median %.0f ms (CPU %.0f ms over threads), peak %.0f MB\n", g, gc,
                peak(full[1]));
    std::printf("whole open: wall ratio %.2f, CPU ratio %.2f (goal 0.35), memory ratio %.2f (goal 1.0)\n",
                ratio(o, g), ratio(oc, gc), ratio(peak(full[0]), peak(full[1])));
    const double f = median(first[0], &CRun::ms), l = median(first[1], &CRun::ms);
    std::printf("First answer (main's line): median %.0f ms (CPU %.0f ms), peak %.0f MB\n", f,
                median(first[0], &CRun::cpuMs), peak(first[0]));
    std::printf("gdb info line main (lazy):  median %.0f ms (CPU %.0f ms), peak %.0f MB\n", l,
                median(first[1], &CRun::cpuMs), peak(first[1]));
    std::printf("first answer: wall ratio %.2f (goal 1.0), memory ratio %.2f (goal 1.0)\n", ratio(f, l),
                ratio(peak(first[0]), peak(first[1])));
    return 0;
}
