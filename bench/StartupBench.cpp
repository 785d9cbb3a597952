// Start-up time of the program against a bare Qt main window, in one run: the program with a
// minimal project, the program with the example project (examples/demo: program file, sources,
// docks) and the bare window (bench_startup_bare, a program of its own that loads only Qt) are
// each started ten times as fresh processes (in turn, offscreen) and timed from the process start
// to the first paint of their main window, where an event filter in the child reports (and
// quits). The example project's run goes on until the program and its sources are shown (the
// main window's program file set, after "File.Open: completed"), a second figure. Prints for each
// the first run, the median and the slowest, and the medians' ratios to the bare window.
#include "app/entry/Entry.h"
#include "gui/main/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kRuns = 10;
constexpr const char* kPaintedLine = "painted";
constexpr const char* kOpenedLine = "opened";
constexpr int kOpenPollMs = 5;
constexpr int kChildTimeoutMs = 60000;

// Reports the first paint of the top-level main window and ends the event loop; asked to, goes on
// until the main window shows its program file.
class CFirstPaintQuitter : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The open ends inside some event's handling: the next event finds it done (the device
        // events' 1 ms timer makes one soon), the timer is there should nothing else come.
        if (m_done) {
            CheckOpened();
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && widget && widget->isWindow() &&
            qobject_cast<QMainWindow*>(widget)) {
            m_done = true;
            std::printf("%s\n", kPaintedLine);
            std::fflush(stdout);
            if (untilOpened) {
                connect(&m_poll, &QTimer::timeout, this, &CFirstPaintQuitter::CheckOpened);
                m_poll.start(kOpenPollMs);
                return false;
            }
            // Queued, so the paint that is under way finishes first.
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return false;
    }

    // Goes on after the paint until the main window shows its program file.
    bool untilOpened = false;

private:
    void CheckOpened()
    {
        if (!untilOpened || m_opened || !CMainWindow::Exists() ||
            CMainWindow::GetInstance()->GetProgramFilePath().isEmpty())
            return;
        m_opened = true;
        m_poll.stop();
        std::printf("%s\n", kOpenedLine);
        std::fflush(stdout);
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }

    bool m_done = false;
    bool m_opened = false;
    QTimer m_poll;
};

int RunProgramChild(int argc, char** argv, bool untilOpened)
{
    // The entry sees the program path and the project, as from a command line.
    std::vector<char*> args{argv[0]};
    for (int i = 2; i < argc; ++i)
        args.push_back(argv[i]);
    static CFirstPaintQuitter quitter;
    quitter.untilOpened = untilOpened;
    // The example project is trusted as it ships: the fresh settings folder asks nothing.
    App::SetEntryReadyHook([] { qApp->installEventFilter(&quitter); });
    return App::RunEntry(int(args.size()), args.data());
}

// Milliseconds from the start of the child to its paint report (and to its opened report in
// *opened when given); negative when it failed.
double TimeChild(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                 double* opened = nullptr)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    child.start(program, arguments);
    QByteArray output;
    double painted = -1;
    if (opened) *opened = -1;
    while ((painted < 0 || (opened && *opened < 0)) && child.waitForReadyRead(kChildTimeoutMs)) {
        output += child.readAllStandardOutput();
        if (painted < 0 && output.contains(kPaintedLine)) painted = double(timer.nsecsElapsed()) / 1e6;
        if (opened && *opened < 0 && output.contains(kOpenedLine))
            *opened = double(timer.nsecsElapsed()) / 1e6;
    }
    if (!child.waitForFinished(kChildTimeoutMs)) child.kill();
    return painted;
}

// The machine's load average, printed beside the figures: they depend on it.
QByteArray LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return QByteArrayLiteral("unknown");
    return file.readLine().trimmed();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One series' first run, median and slowest run.
void PrintSeries(const char* name, const std::vector<double>& values)
{
    std::printf("%-38s first %8.1f ms   median %8.1f ms   slowest %8.1f ms\n", name, values.front(),
                Median(values), *std::max_element(values.begin(), values.end()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--program") == 0) return RunProgramChild(argc, argv, false);
    if (argc >= 2 && std::strcmp(argv[1], "--opened") == 0) return RunProgramChild(argc, argv, true);

    QCoreApplication app(argc, argv);
    // Settings of the runs land in a folder of their own.
    QTemporaryDir config;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString self = QCoreApplication::applicationFilePath();
    const QString bareProgram =
        QCoreApplication::applicationDirPath() + QStringLiteral("/bench_startup_bare");
    const QString minimal = QStringLiteral(ZELVO_SOURCE_DIR "/tests/script/data/minimal.tvdebug");
    const QString example = QStringLiteral(ZELVO_SOURCE_DIR "/examples/demo/demo.tvdebug");

    std::printf("load average before: %s\n", LoadAverage().constData());
    std::vector<double> program;
    std::vector<double> withExample;
    std::vector<double> bare;
    std::vector<double> shown;
    for (int i = 0; i < kRuns; ++i) {
        double o = -1;
        const double p = TimeChild(self, {QStringLiteral("--program"), minimal}, environment);
        const double e = TimeChild(self, {QStringLiteral("--opened"), example}, environment, &o);
        const double b = TimeChild(bareProgram, {}, environment);
        if (p < 0 || e < 0 || b < 0 || o < 0) {
            std::fprintf(stderr, "run %d: a child did not report its first paint\n", i);
            return 1;
        }
        program.push_back(p);
        withExample.push_back(e);
        bare.push_back(b);
        shown.push_back(o);
        std::printf("run %2d: minimal project %8.1f ms   example project %8.1f ms (program and sources shown "
                    "%8.1f ms)   bare QMainWindow %8.1f ms\n",
                    i, p, e, o, b);
    }
    PrintSeries("minimal project, first paint:", program);
    PrintSeries("example project, first paint:", withExample);
    PrintSeries("example project, program shown:", shown);
    PrintSeries("bare QMainWindow, first paint:", bare);
    const double mb = Median(bare);
    std::printf("ratios of the medians to the bare QMainWindow: minimal project's first paint %.2f, example "
                "project's first paint %.2f (goal 2), its program shown %.2f (goal 3)\n",
                Median(program) / mb, Median(withExample) / mb, Median(shown) / mb);
    std::printf("load average after: %s\n", LoadAverage().constData());
    return 0;
}
