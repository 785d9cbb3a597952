// A printing program through semihosting: sh_lines_cm3.elf writes 16,000 short lines ("line 0" to
// "line 15999") through printf, a host call each, and exits. It runs from main to its exit on the
// simulated target with the device's events and the semihosting output delivered by the Qt event
// loop to the application's terminal window, shown offscreen in a dock; the time ends when the
// pane holds the exit note. Beside it, QEMU's own run of the same program as a user starts it
// (real time, semihosting served by the emulator, output to a pipe that is read away), its
// start-up taken off by the same program built to print nothing (sh_quiet_cm3.elf) run in turn
// with it; and, once, the same program over the GDB backend to QEMU. Each other side is run kRuns
// times; the first run, the best, the median and the worst are printed. Needs qemu-system-arm for the QEMU
// figures. The bench pins itself, and so every thread and process it starts, to two cores, and
// prints the load average before and after; beside the simulated run's wall time it prints the
// CPU time of the GUI thread and of the whole process during that run.
#include "BenchTarget.h"
#include "app/App.h"
#include "app/SysVar.h"
#include "device/DeviceEventWorker.h"
#include "device/SemiHost.h"
#include "gui/framework/DockWindow.h"
#include "gui/runcontrol/TerminalWindow.h"
#include "probe/GdbTestServer.h" // tests/probe

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <sched.h>

namespace {

constexpr const char* kProgram = "sh_lines_cm3.elf";
constexpr const char* kQuietProgram = "sh_quiet_cm3.elf";
constexpr int kLines = 16000;
constexpr const char* kExitNote = "Target application exited normally.\n";
constexpr int kRuns = 5;
// The goal is measured on this many cores, whatever the machine has.
constexpr int kCores = 2;

std::atomic<int> s_calls{0};

// Pins the process to the first kCores cores it may run on; threads and processes started later
// inherit the set. Returns the number of cores pinned to.
int PinToCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return 0;
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    int count = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && count < kCores; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        CPU_SET(cpu, &pinned);
        ++count;
    }
    return count > 0 && sched_setaffinity(0, sizeof(pinned), &pinned) == 0 ? count : 0;
}

// The load averages of the last one, five and fifteen minutes, as /proc/loadavg gives them.
std::string LoadAverages()
{
    char text[64] = {};
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        double one = 0, five = 0, fifteen = 0;
        if (std::fscanf(f, "%lf %lf %lf", &one, &five, &fifteen) == 3)
            std::snprintf(text, sizeof(text), "%.2f %.2f %.2f", one, five, fifteen);
        std::fclose(f);
    }
    return text[0] ? text : "unknown";
}

double CpuMs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Runs the Qt event loop until the condition holds, looking every millisecond; false after the
// limit.
bool RunUntil(const std::function<bool()>& done, int seconds)
{
    if (done()) return true;
    QEventLoop loop;
    QTimer look;
    look.setInterval(1);
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (done() || waited.elapsed() > seconds * 1000) loop.quit();
    });
    look.start();
    loop.exec();
    return done();
}

// The figures of a few runs in milliseconds: the first, the best, the median and the worst.
struct SERIES
{
    std::vector<double> ms;
    bool failed = false;
    void Add(double value)
    {
        if (value < 0) failed = true;
        ms.push_back(value);
    }
    double First() const { return ms.empty() ? -1 : ms.front(); }
    double Nth(size_t n) const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? -1 : sorted[std::min(n, sorted.size() - 1)];
    }
    double Best() const { return Nth(0); }
    double Median() const { return Nth(ms.size() / 2); }
    double Worst() const { return Nth(ms.size() - 1); }
};

void Print(const char* what, const SERIES& s)
{
    if (s.failed || s.ms.empty()) {
        std::printf("%-34s failed\n", what);
        return;
    }
    std::printf("%-34s %9.1f %9.1f %9.1f %9.1f   %6.2f us per line (median)\n", what, s.First(), s.Best(),
                s.Median(), s.Worst(), 1000.0 * s.Median() / kLines);
}

// The application's terminal window in a dock of a shown main window, fed by the semihosting
// service as the main window wires it.
struct TERMINAL_HOST
{
    QMainWindow host;
    CTerminalWindow* terminal = nullptr;

    TERMINAL_HOST()
    {
        auto* dock = new CDockWindow(&host);
        dock->setObjectName(QStringLiteral("Terminal"));
        dock->setWindowTitle(QStringLiteral("Terminal"));
        terminal = new CTerminalWindow(dock);
        dock->setWidget(terminal);
        host.addDockWidget(Qt::BottomDockWidgetArea, dock);
        host.resize(1200, 800);
        host.show();
        CSemiHost* semi = CSemiHost::GetInstance();
        const auto addText = qOverload<QString>(&CTerminalWindow::AddText);
        QObject::connect(semi, &CSemiHost::PrintDebug, terminal, addText);
        QObject::connect(semi, &CSemiHost::PrintError, terminal, addText);
        QObject::connect(semi, &CSemiHost::HandlingInterrupt, &host, [this](U32, U32) {
            host.statusBar()->showMessage(QStringLiteral("Processing Semihosting Request..."));
        });
        QCoreApplication::processEvents();
    }
};

// Every line of the program, in order, then the exit note.
bool AllLinesShown(const QString& text)
{
    QString expected;
    expected.reserve(kLines * 12);
    for (int i = 0; i < kLines; ++i)
        expected += QStringLiteral("line %1\n").arg(i);
    expected += QLatin1String(kExitNote);
    if (text == expected) return true;
    qsizetype at = 0;
    while (at < text.size() && at < expected.size() && text[at] == expected[at])
        ++at;
    std::printf("the pane differs at %lld: \"%s\" for \"%s\"\n", static_cast<long long>(at),
                qPrintable(text.mid(at, 30)), qPrintable(expected.mid(at, 30)));
    return false;
}

// From main to the pane showing the exit note, on the simulated target.
// The CPU time of the GUI thread and of the whole process during the run goes to guiCpu and cpu.
double RunOnSimulatedTarget(const CDemoFirmware& program, U32 main, TERMINAL_HOST& window, bool* complete,
                            double* guiCpu, double* cpu)
{
    CDevice* device = CDevice::GetInstance();
    CBenchListener listener;
    const char* why = "";
    if (!StartAtMain(program, "MPS2-AN385", main, listener, &why)) {
        std::printf("simulated target: %s\n", why);
        Disconnect();
        return -1;
    }
    // The reset's halt comes first; the run to main that it starts ends in a halt of its own.
    if (!Pump([&] { return listener.haltPC == main && device->IsHalted(); }, 60)) {
        std::printf("simulated target: no halt at main\n");
        Disconnect();
        return -1;
    }
    CTerminalWindow* terminal = window.terminal;
    QPlainTextEdit* pane = terminal->GetOutputPane();
    // What the runs before sent (the backend's run prints too) goes before the clear.
    QCoreApplication::processEvents();
    terminal->Clear();
    s_calls.store(0);
    const double guiCpuStart = CpuMs(CLOCK_THREAD_CPUTIME_ID);
    const double cpuStart = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
    QElapsedTimer timer;
    timer.start();
    device->ScheduleContinue(GO_USER);
    // The pane's last line is looked at as it is painted: the event loop puts each turn's texts in.
    const QString lastLine = QLatin1String(kExitNote).trimmed();
    const bool ended = RunUntil(
        [&] {
            return device->HasProgramEnded() && !device->IsRunning() &&
                   pane->document()->lastBlock().previous().text() == lastLine;
        },
        60);
    const double ms = ended ? ElapsedMs(timer) : -1;
    *guiCpu = ended ? CpuMs(CLOCK_THREAD_CPUTIME_ID) - guiCpuStart : -1;
    *cpu = ended ? CpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpuStart : -1;
    if (!ended)
        std::printf("simulated target: no end after %.0f ms (ended %d, running %d, pc %x, calls %d), the "
                    "pane ends in \"%s\"\n",
                    ElapsedMs(timer), int(device->HasProgramEnded()), int(device->IsRunning()),
                    device->GetCurrentPC(), s_calls.load(), qPrintable(pane->toPlainText().right(40)));
    *complete = ended && AllLinesShown(terminal->GetText());
    Disconnect();
    return ms;
}

// From the connection to QEMU's exit over the GDB backend.
double RunOverGdb()
{
    std::string why;
    std::unique_ptr<CGdbTestServer> server = StartQemu(&why, kProgram);
    if (!server) return -1;
    CDevice* device = CDevice::GetInstance();
    device->LockJobs();
    device->SetConfigParam(DCP_HOST_IF, 2);
    device->SetConfigParam(DCP_HOST_NAME, ("127.0.0.1:" + std::to_string(server->Port())).c_str());
    device->UnlockJobs();
    for (int attempt = 0; attempt < 50 && !device->IsConnected(); attempt++) {
        device->ScheduleConnect(CM_DOWNLOAD_RESET);
        Pump([&] { return device->IsConnected(); }, 2);
    }
    double ms = -1;
    if (device->IsConnected()) {
        QElapsedTimer timer;
        timer.start();
        device->ScheduleContinue(GO_USER);
        if (RunUntil([&] { return device->HasProgramEnded(); }, 300)) ms = ElapsedMs(timer);
    }
    Disconnect();
    SetConfig(DCP_HOST_IF, 1);
    return ms;
}

// QEMU alone as a user runs it: real time, its semihosting served inside the emulator, the
// output read from a pipe and thrown away.
double RunQemuAlone(const char* program)
{
    const std::string command =
        std::string("qemu-system-arm -M lm3s6965evb -cpu cortex-m3 -kernel " ZELVO_FIRMWARE_DIR "/") +
        program +
        " -nographic -monitor none -serial none -semihosting-config enable=on,target=native 2>&1 | cat "
        ">/dev/null";
    QElapsedTimer timer;
    timer.start();
    const int status = std::system(command.c_str());
    return status == 0 ? ElapsedMs(timer) : -1;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Before any thread is started, so that all of them inherit the cores.
    const int cores = PinToCores();
    std::printf("pinned to %d cores; load average before: %s\n", cores, LoadAverages().c_str());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    App::SetGuiThreadId(QThread::currentThreadId());
    App::SetDebugMode(false);
    SYSVAR_SetValue(SYSVAR_GetInfo(PREF_TERMINAL_NO_CONTROL_CHARS), 1, false);
    CDemoFirmware program;
    if (!program.Load(kProgram)) {
        std::fprintf(stderr, "cannot load %s\n", kProgram);
        return 1;
    }
    const U32 main = program.Symbol("main");
    CSemiHost* semi = CSemiHost::GetInstance();
    semi->SetEnabled(true);
    QObject::connect(semi, &CSemiHost::HandlingInterrupt, [](U32, U32) { s_calls.fetch_add(1); });
    // The device's events reach this thread as they do in the application.
    CDeviceEventWorker events;
    TERMINAL_HOST window;

    SERIES simulated, simulatedGuiCpu, simulatedCpu, gdb, qemuLines, qemuQuiet;
    int calls = 0;
    bool complete = true;
    for (int i = 0; i < kRuns; i++) {
        bool shown = false;
        double guiCpu = -1, cpu = -1;
        simulated.Add(RunOnSimulatedTarget(program, main, window, &shown, &guiCpu, &cpu));
        simulatedGuiCpu.Add(guiCpu);
        simulatedCpu.Add(cpu);
        complete = complete && shown;
        calls = s_calls.load();
        // The backend's run takes some seconds: the first run alone.
        if (i == 0) gdb.Add(RunOverGdb());
        const double lines = RunQemuAlone(kProgram);
        const double quiet = RunQemuAlone(kQuietProgram);
        qemuLines.Add(lines);
        qemuQuiet.Add(quiet);
        std::printf("run %d: simulated target %.1f ms (CPU: GUI thread %.1f ms, process %.1f ms), QEMU alone "
                    "%.1f ms printing, %.1f ms quiet\n",
                    i + 1, simulated.ms.back(), guiCpu, cpu, lines, quiet);
    }
    std::printf("%s: %d lines, %d host calls on the simulated target; ms over %d runs\n", kProgram, kLines,
                calls, kRuns);
    std::printf("%-34s %9s %9s %9s %9s\n", "", "first", "best", "median", "worst");
    Print("simulated target, Terminal shown", simulated);
    Print("  CPU of its GUI thread", simulatedGuiCpu);
    Print("  CPU of the whole process", simulatedCpu);
    Print("GDB backend to QEMU", gdb);
    Print("QEMU alone, printing", qemuLines);
    Print("QEMU alone, quiet (start-up)", qemuQuiet);
    std::printf("every line shown in order on the simulated target: %s\n", complete ? "yes" : "NO");
    // The start-up taken off as the difference of the two medians: less noisy than a run's own.
    const double qemu = qemuLines.Median() - qemuQuiet.Median();
    if (!simulated.failed && !qemuLines.failed && !qemuQuiet.failed)
        std::printf(
            "simulated target / QEMU alone (medians, start-up off: %.1f ms): %.2f (goal at most 1: %s)\n",
            qemu, simulated.Median() / qemu, simulated.Median() <= qemu ? "met" : "missed");
    if (!simulatedGuiCpu.failed && !simulatedCpu.failed && simulatedCpu.Median() > 0)
        std::printf("GUI thread's share of the process CPU in the simulated run (medians): %.0f%%\n",
                    100.0 * simulatedGuiCpu.Median() / simulatedCpu.Median());
    std::printf("load average after: %s\n", LoadAverages().c_str());
    return 0;
}
