// Opening a program file in the main window: the program is started as a fresh process (offscreen)
// with a project whose OnProjectLoad opens the given ELF file, and timed from the process start to
// the moment the main window shows the program (its program file set, after "File.Open:
// completed"). Then F5 starts a session on the simulated target, which downloads the program and
// runs to main: timed from F5 until the source window shows the PC on main's line. A 10 ms timer
// runs from the first paint; its greatest lateness is the longest stretch the GUI thread did not
// return to its event loop, while the program opened and while it ran to main. Prints each run and
// the medians. Usage: bench_gui_open <program.elf> [runs, default 5]
// With ZELVO_GUI_OPEN_TRACE=<ms> in the environment, a child prints each stretch longer than <ms>
// with the events delivered in it (time since the previous tick, receiver class and name, event
// type): the event before a long gap is the one whose handler ran long. Events followed by a gap
// under ZELVO_GUI_OPEN_TRACE_GAP_US microseconds (default 1000) are left out.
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
constexpr int kChildTimeoutMs = 300000;
constexpr int kRunTimeoutMs = 120000;
constexpr const char* kOpenedLine = "opened ";
constexpr const char* kMainLine = "main ";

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

    // Prints the events since `from` with the gap after each, and forgets them.
    void Dump(qint64 from, qint64 now)
    {
        for (size_t i = 0; i < m_entries.size(); ++i) {
            const Entry& entry = m_entries[i];
            const qint64 next = i + 1 < m_entries.size() ? m_entries[i + 1].at : now;
            if ((next - entry.at) < m_gapNs && i + 1 < m_entries.size()) continue;
            std::printf("  +%7.1f ms gap %6.1f ms  %s '%s' event %d\n", double(entry.at - from) / 1e6,
                        double(next - entry.at) / 1e6, entry.className, qPrintable(entry.name), entry.type);
        }
        std::fflush(stdout);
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

// In the child, with the trace: the end of each finished job's handlers (this listener is
// registered after the windows, so it is called after them).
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

// In the child: the 10 ms timer's greatest lateness while the program opens, then F5 and the
// same while it runs to main; each phase prints its line once it has ended.
class COpenWatcher : public QObject
{
public:
    void Start()
    {
        m_sinceTick.start();
        m_traceMs = qEnvironmentVariableIntValue("ZELVO_GUI_OPEN_TRACE");
        if (m_traceMs > 0) {
            m_trace = new CEventTrace(sinceStart);
            qApp->installEventFilter(m_trace);
            m_jobTrace = new CJobTrace(m_trace);
        }
        m_lastTick = sinceStart.nsecsElapsed();
        connect(&m_timer, &QTimer::timeout, this, &COpenWatcher::OnTick);
        m_timer.start(kTickMs);
    }

    QElapsedTimer sinceStart;

private:
    void OnTick()
    {
        const double late = double(m_sinceTick.nsecsElapsed()) / 1e6 - kTickMs;
        m_longest = std::max(m_longest, late);
        m_sinceTick.restart();
        if (m_trace != nullptr) {
            const qint64 now = sinceStart.nsecsElapsed();
            if (late > m_traceMs) {
                timespec clock{};
                clock_gettime(CLOCK_MONOTONIC, &clock);
                std::printf("stretch of %.1f ms late at %.1f ms (%s), ends at monotonic %ld.%06ld s:\n", late,
                            double(now) / 1e6, m_opened ? "after F5" : "open", long(clock.tv_sec),
                            long(clock.tv_nsec / 1000));
                m_trace->Dump(m_lastTick, now);
            }
            m_trace->Clear();
            m_lastTick = sinceStart.nsecsElapsed();
        }
        if (!CMainWindow::Exists()) return;
        CMainWindow* window = CMainWindow::GetInstance();
        if (!m_opened) {
            if (window->GetProgramFilePath().isEmpty()) return;
            m_opened = true;
            std::printf("%s%.1f %.1f\n", kOpenedLine, double(sinceStart.nsecsElapsed()) / 1e6, m_longest);
            std::fflush(stdout);
            m_longest = 0;
            PressF5();
            return;
        }
        if (!AtMain(window) && m_sinceF5.elapsed() < kRunTimeoutMs) return;
        m_timer.stop();
        std::printf("%s%.1f %.1f\n", kMainLine,
                    AtMain(window) ? double(m_sinceF5.nsecsElapsed()) / 1e6 : -1.0, m_longest);
        std::fflush(stdout);
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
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
    QElapsedTimer m_sinceTick;
    QElapsedTimer m_sinceF5;
    double m_longest = 0;
    bool m_opened = false;
    int m_traceMs = 0;
    CEventTrace* m_trace = nullptr;
    CJobTrace* m_jobTrace = nullptr;
    qint64 m_lastTick = 0;
    CAddrRange m_mainRange;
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
        watcher.Start();
    });
    return App::RunEntry(int(args.size()), args.data());
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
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

    std::vector<double> shown;
    std::vector<double> stalls;
    std::vector<double> atMain;
    std::vector<double> runStalls;
    // A figure of the phase's line: its first (time) or second (stall).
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
        while (!output.contains(kMainLine) && child.waitForReadyRead(kChildTimeoutMs))
            output += child.readAllStandardOutput();
        if (!child.waitForFinished(kChildTimeoutMs)) child.kill();
        output += child.readAllStandardOutput();
        if (environment.contains(QStringLiteral("ZELVO_GUI_OPEN_TRACE"))) {
            for (const QByteArray& line : output.split('\n'))
                if (!line.startsWith(kOpenedLine) && !line.startsWith(kMainLine) && !line.isEmpty())
                    std::printf("%s\n", line.constData());
        }
        if (!output.contains(kOpenedLine)) {
            std::fprintf(stderr, "run %d: the program was not shown\n", i);
            return 1;
        }
        shown.push_back(figure(output, kOpenedLine, 0));
        stalls.push_back(figure(output, kOpenedLine, 1));
        atMain.push_back(figure(output, kMainLine, 0));
        runStalls.push_back(figure(output, kMainLine, 1));
        std::printf(
            "run %d: program shown after %8.1f ms   longest GUI stall %7.1f ms   F5 to the PC at main "
            "%8.1f ms   longest GUI stall %7.1f ms\n",
            i, shown.back(), stalls.back(), atMain.back(), runStalls.back());
    }
    std::printf("median of %d: program shown after %.1f ms, longest GUI stall %.1f ms (goal under 50 ms); F5 "
                "to the PC at main %.1f ms, longest GUI stall %.1f ms (-1: not reached)\n",
                runs, Median(shown), Median(stalls), Median(atMain), Median(runStalls));
    return 0;
}
