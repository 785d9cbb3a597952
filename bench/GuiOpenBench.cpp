// Opening a program file in the main window: the program is started as a fresh process with a
// project whose OnProjectLoad selects the simulated Cortex-M4 and opens the given ELF file. The
// open is timed from the main window's first paint to the moment the main window shows the
// program (its program file set, after "File.Open: completed"). Then F5 starts a session on the
// simulated target, which downloads the program and runs to main: timed from F5 until the source
// window shows the PC on main's line, and watched on for 3 s past that. A 10 ms timer runs from
// the first paint; the time between two of its ticks is a stretch, measured as wall time (the
// tick's lateness: how long the GUI thread did not return to its event loop) and as the GUI
// thread's processor time. Each phase (the open; F5 to 3 s past main) prints its longest stretch
// both ways, and each run the three stretches of most processor time with the events delivered
// in them (time since the stretch began, the gap to the next event, receiver class and name,
// event type): the event before a long gap is the one whose handler ran long. Events followed by
// a gap under ZELVO_GUI_OPEN_TRACE_GAP_US microseconds (default 1000) are left out. The summary
// gives each figure's first run, median and slowest run. The platform is the environment's
// QT_QPA_PLATFORM, offscreen when unset (under xvfb-run: QT_QPA_PLATFORM=xcb).
// scripts/install-bench-deps installs what is missing of the ARM toolchain that builds the program
// (bench/elf_programs.sh <dir> large: cpp_large.elf) and of the X server without a display:
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" bench_gui_open cpp_large.elf
// Usage: bench_gui_open <program.elf> [runs, default 5]
#include "app/entry/Entry.h"
#include "device/Device.h"
#include "device/DeviceEventListener.h"
#include "elf/ElfWrap.h"
#include "elf/ElfWrapMutex.h"
#include "gui/framework/Window.h"
#include "gui/main/MainWindow.h"
#include "gui/source/SourceWindow.h"
#include "script/Action.h"
#include "script/ProjectTrust.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr int kTickMs = 10;
constexpr int kAfterMainMs = 3000;
constexpr int kKeptStretches = 3;
constexpr int kChildTimeoutMs = 300000;
constexpr int kRunTimeoutMs = 120000;
constexpr const char* kOpenedLine = "opened ";
constexpr const char* kMainLine = "main ";
constexpr const char* kStretchLine = "stretch ";

// The processor time the calling thread has used, in milliseconds.
double ThreadCpuMs()
{
    timespec clock{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &clock);
    return double(clock.tv_sec) * 1e3 + double(clock.tv_nsec) / 1e6;
}

// In the child: every event the GUI thread delivers, kept until the next tick.
class CEventTrace : public QObject
{
public:
    struct Entry
    {
        qint64 at;
        const char* className;
        QString name;
        int type;
    };

    explicit CEventTrace(const QElapsedTimer& clock) : m_clock(clock) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        QString name = watched->objectName();
        // A paint names the window it is in: most painted widgets have no name of their own.
        if (event->type() == QEvent::Paint) {
            for (QObject* up = watched->parent(); up != nullptr; up = up->parent()) {
                if (qobject_cast<CWindow*>(up) != nullptr) {
                    name += QStringLiteral(" in ") + up->objectName();
                    break;
                }
            }
        }
        m_entries.push_back(
            {m_clock.nsecsElapsed(), watched->metaObject()->className(), name, int(event->type())});
        return false;
    }

    // A mark of something that is no event (type -1), such as the end of a device job's handlers.
    void Mark(const char* what, const QString& name)
    {
        m_entries.push_back({m_clock.nsecsElapsed(), what, name, -1});
    }

    // The events since `from` with the gap after each, one line each.
    QByteArray Text(qint64 from, qint64 now) const
    {
        QByteArray text;
        for (size_t i = 0; i < m_entries.size(); ++i) {
            const Entry& entry = m_entries[i];
            const qint64 next = i + 1 < m_entries.size() ? m_entries[i + 1].at : now;
            if ((next - entry.at) < m_gapNs && i + 1 < m_entries.size()) continue;
            text += QByteArray("  +") + QByteArray::number(double(entry.at - from) / 1e6, 'f', 1) +
                    " ms gap " + QByteArray::number(double(next - entry.at) / 1e6, 'f', 1) + " ms  " +
                    entry.className + " '" + entry.name.toUtf8() + "' event " +
                    QByteArray::number(entry.type) + '\n';
        }
        return text;
    }

    void Clear() { m_entries.clear(); }

private:
    const QElapsedTimer& m_clock;
    std::vector<Entry> m_entries;
    // Events followed by a shorter gap are left out (ZELVO_GUI_OPEN_TRACE_GAP_US, default 1 ms).
    const qint64 m_gapNs = qEnvironmentVariableIsSet("ZELVO_GUI_OPEN_TRACE_GAP_US")
                               ? qEnvironmentVariableIntValue("ZELVO_GUI_OPEN_TRACE_GAP_US") * qint64(1000)
                               : qint64(1000000);
};

// In the child: the end of each finished job's handlers (this listener is registered after the
// windows, so it is called after them).
class CJobTrace : public CDeviceEventListener
{
public:
    explicit CJobTrace(CEventTrace* trace) : m_trace(trace) {}

    void OnJobEvent(DEVICE_JOB* job) override
    {
        m_trace->Mark("handlers done of job", QString::fromLatin1(CDevice::GetJobName(job->type)));
    }

private:
    CEventTrace* m_trace;
};

// One stretch between two ticks of the 10 ms timer.
struct STRETCH
{
    double lateMs = 0; // wall time past the tick's interval
    double cpuMs = 0;  // the GUI thread's processor time in the stretch
};

// In the child, from the main window's first paint: the 10 ms timer's stretches while the program
// opens, then F5 and the same until 3 s past the halt at main; each phase prints its line once it
// has ended, and the end the three stretches of most processor time with their events.
class COpenWatcher : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_started && event->type() == QEvent::Paint && watched->isWidgetType() &&
            qobject_cast<CMainWindow*>(watched) != nullptr) {
            m_started = true;
            Start();
        }
        return false;
    }

    QElapsedTimer sinceStart;

private:
    struct KEPT
    {
        STRETCH stretch;
        double atMs;
        const char* phase;
        QByteArray events;
    };

    void Start()
    {
        m_sincePaint.start();
        m_trace = new CEventTrace(sinceStart);
        qApp->installEventFilter(m_trace);
        m_jobTrace = new CJobTrace(m_trace);
        m_lastTick = sinceStart.nsecsElapsed();
        m_lastCpu = ThreadCpuMs();
        connect(&m_timer, &QTimer::timeout, this, &COpenWatcher::OnTick);
        m_timer.start(kTickMs);
    }

    void OnTick()
    {
        const qint64 now = sinceStart.nsecsElapsed();
        const double cpu = ThreadCpuMs();
        const STRETCH stretch{double(now - m_lastTick) / 1e6 - kTickMs, cpu - m_lastCpu};
        m_longest.lateMs = std::max(m_longest.lateMs, stretch.lateMs);
        m_longest.cpuMs = std::max(m_longest.cpuMs, stretch.cpuMs);
        Keep(stretch, now);
        m_trace->Clear();
        Phase();
        m_lastTick = sinceStart.nsecsElapsed();
        m_lastCpu = ThreadCpuMs();
    }

    // Keeps the stretch with its events when it is among the three of most processor time so far.
    void Keep(const STRETCH& stretch, qint64 now)
    {
        const auto less = [](const KEPT& a, const KEPT& b) { return a.stretch.cpuMs > b.stretch.cpuMs; };
        if (m_kept.size() == size_t(kKeptStretches) && m_kept.back().stretch.cpuMs >= stretch.cpuMs) return;
        m_kept.push_back(
            {stretch, double(now) / 1e6, m_opened ? "after F5" : "open", m_trace->Text(m_lastTick, now)});
        std::sort(m_kept.begin(), m_kept.end(), less);
        if (m_kept.size() > size_t(kKeptStretches)) m_kept.pop_back();
    }

    void Phase()
    {
        if (!CMainWindow::Exists()) return;
        CMainWindow* window = CMainWindow::GetInstance();
        if (!m_opened) {
            if (window->GetProgramFilePath().isEmpty()) return;
            m_opened = true;
            PrintPhase(kOpenedLine, double(m_sincePaint.nsecsElapsed()) / 1e6);
            PressF5();
            return;
        }
        if (!m_atMain) {
            if (AtMain(window)) {
                m_atMain = true;
                m_f5ToMainMs = double(m_sinceF5.nsecsElapsed()) / 1e6;
                m_sinceMain.start();
            } else if (m_sinceF5.elapsed() < kRunTimeoutMs) {
                return;
            }
        }
        if (m_atMain && m_sinceMain.elapsed() < kAfterMainMs) return;
        m_timer.stop();
        PrintPhase(kMainLine, m_f5ToMainMs);
        for (const KEPT& kept : m_kept) {
            std::printf(
                "%s%.1f ms of the GUI thread's processor time, %.1f ms late, ending %.1f ms after start "
                "(%s):\n%s",
                kStretchLine, kept.stretch.cpuMs, kept.stretch.lateMs, kept.atMs, kept.phase,
                kept.events.constData());
        }
        std::fflush(stdout);
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }

    // The phase's line: its time and its longest stretch as wall time and processor time.
    void PrintPhase(const char* line, double ms)
    {
        std::printf("%s%.1f %.1f %.1f\n", line, ms, m_longest.lateMs, m_longest.cpuMs);
        std::fflush(stdout);
        m_longest = {};
    }

    // What the key does while disconnected: Debug.Start, with the project's connect mode (the
    // download, the reset and the run to main).
    void PressF5()
    {
        m_sinceF5.start();
        Action::Trigger(Action::CMD_DebugStart);
    }

    // Halted with the source window's PC on main's line, as the run to main leaves it.
    bool AtMain(CMainWindow* window)
    {
        CDevice* device = CDevice::GetInstance();
        if (!device->IsConnected() || !device->IsHalted() || window->GetSourceWindow() == nullptr)
            return false;
        const CSrcLoc shown = window->GetSourceWindow()->GetPcLoc();
        if (shown.IsNull()) return false;
        if (m_mainRange.size == 0) {
            QMutexLocker lock(&ElfWrapMutex());
            m_mainRange =
                ElfWrap::GetSymAddrRange(ElfWrap::FindSymbolByName("main", true, false, false, true));
        }
        const U32 pc = device->GetCurrentPC();
        return pc >= m_mainRange.start && pc - m_mainRange.start < m_mainRange.size;
    }

    QTimer m_timer;
    QElapsedTimer m_sincePaint;
    QElapsedTimer m_sinceF5;
    QElapsedTimer m_sinceMain;
    STRETCH m_longest;
    double m_lastCpu = 0;
    double m_f5ToMainMs = -1;
    bool m_started = false;
    bool m_opened = false;
    bool m_atMain = false;
    CEventTrace* m_trace = nullptr;
    CJobTrace* m_jobTrace = nullptr;
    qint64 m_lastTick = 0;
    CAddrRange m_mainRange;
    std::vector<KEPT> m_kept;
};

int RunChild(int argc, char** argv)
{
    static COpenWatcher watcher;
    watcher.sinceStart.start();
    std::vector<char*> args{argv[0]};
    for (int i = 2; i < argc; ++i)
        args.push_back(argv[i]);
    static const char* project = argc >= 3 ? argv[2] : "";
    // The project is the bench's own: trusted without asking, before the window opens it.
    App::SetEntryReadyHook([] {
        ProjectTrust::Trust(QString::fromLocal8Bit(project));
        qApp->installEventFilter(&watcher);
    });
    return App::RunEntry(int(args.size()), args.data());
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One figure's first run, median and slowest run.
void PrintSeries(const char* name, const std::vector<double>& values)
{
    std::printf("%-44s first %8.1f ms   median %8.1f ms   slowest %8.1f ms\n", name, values.front(),
                Median(values), *std::max_element(values.begin(), values.end()));
}

// The machine's load average, printed beside the figures: they depend on it.
QByteArray LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return QByteArrayLiteral("unknown");
    return file.readLine().trimmed();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--child") == 0) return RunChild(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_gui_open <program.elf> [runs]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const int runs = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 5;
    QTemporaryDir config;
    const QString project = config.filePath(QStringLiteral("open.tvdebug"));
    {
        QFile file(project);
        if (!file.open(QIODevice::WriteOnly)) return 1;
        // The simulated target, as the example project sets it up.
        file.write("void OnProjectLoad (void) {\n  Project.SetDevice (\"Cortex-M4\");\n"
                   "  Project.SetHostIF (\"USB\", \"\");\n  Project.SetTargetIF (\"SWD\");\n"
                   "  Project.SetTIFSpeed (\"4 MHz\");\n");
        // The core's register description from the build tree (the bench does not stand beside the
        // Config folder the program finds it in): a project without one stops F5 at its file
        // errors.
        const QString svd = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../Config/CPU"))
                                .absoluteFilePath(QStringLiteral("Cortex-M4.svd"));
        if (QFile::exists(svd)) file.write("  Project.AddSvdFile (\"" + QFile::encodeName(svd) + "\");\n");
        file.write("  File.Open (\"");
        file.write(QFile::encodeName(QFile::decodeName(argv[1])));
        file.write("\");\n}\n");
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    std::printf("platform %s, load average before: %s\n",
                qPrintable(environment.value(QStringLiteral("QT_QPA_PLATFORM"))), LoadAverage().constData());

    std::vector<double> shown;
    std::vector<double> openWall;
    std::vector<double> openCpu;
    std::vector<double> atMain;
    std::vector<double> runWall;
    std::vector<double> runCpu;
    // A figure of the phase's line: its time (0), longest stretch's wall (1) or processor time (2).
    const auto figure = [](const QByteArray& output, const char* line, int index) {
        const int at = output.indexOf(line);
        if (at < 0) return -1.0;
        const QByteArray text = output.mid(at + int(std::strlen(line)));
        return text.left(text.indexOf('\n')).trimmed().split(' ').value(index).toDouble();
    };
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), project});
        QByteArray output;
        while (child.state() != QProcess::NotRunning && child.waitForReadyRead(kChildTimeoutMs))
            output += child.readAllStandardOutput();
        if (!child.waitForFinished(kChildTimeoutMs)) child.kill();
        output += child.readAllStandardOutput();
        if (!output.contains(kOpenedLine) || !output.contains(kMainLine)) {
            std::fprintf(stderr, "run %d: the program was not shown or the run did not end\n", i);
            return 1;
        }
        shown.push_back(figure(output, kOpenedLine, 0));
        openWall.push_back(figure(output, kOpenedLine, 1));
        openCpu.push_back(figure(output, kOpenedLine, 2));
        atMain.push_back(figure(output, kMainLine, 0));
        runWall.push_back(figure(output, kMainLine, 1));
        runCpu.push_back(figure(output, kMainLine, 2));
        std::printf(
            "run %d: program shown %8.1f ms after the first paint, longest stretch %6.1f ms wall %6.1f ms "
            "CPU;  F5 to the PC at main %8.1f ms, to 3 s past it longest stretch %6.1f ms wall %6.1f "
            "ms CPU\n",
            i, shown.back(), openWall.back(), openCpu.back(), atMain.back(), runWall.back(), runCpu.back());
        const int stretches = output.indexOf(kStretchLine);
        if (stretches >= 0) std::printf("%s", output.mid(stretches).constData());
        std::fflush(stdout);
    }
    std::printf("summary of %d runs (goal: no stretch over 50 ms of the GUI thread's processor time):\n",
                runs);
    PrintSeries("program shown after the first paint:", shown);
    PrintSeries("open's longest stretch, wall:", openWall);
    PrintSeries("open's longest stretch, GUI thread CPU:", openCpu);
    PrintSeries("F5 to the PC at main (-1: not reached):", atMain);
    PrintSeries("F5 to 3 s past main, longest stretch, wall:", runWall);
    PrintSeries("F5 to 3 s past main, longest stretch, CPU:", runCpu);
    std::printf("load average after: %s\n", LoadAverage().constData());
    return 0;
}
