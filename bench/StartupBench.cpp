// Start-up time of the program against a bare Qt main window, in one run: the program with a
// minimal project, the program with the example project (examples/demo: program file, sources,
// docks) and the bare window are each started ten times as fresh processes (in turn, offscreen)
// and timed from the process start to the first paint of their main window, where an event
// filter in the child reports and quits. Prints the medians and their ratios to the bare window.
#include "app/entry/Entry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kRuns = 10;
constexpr const char* kPaintedLine = "painted";
constexpr int kChildTimeoutMs = 60000;

// Reports the first paint of the top-level main window and ends the event loop.
class CFirstPaintQuitter : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!m_done && event->type() == QEvent::Paint && widget && widget->isWindow() &&
            qobject_cast<QMainWindow*>(widget)) {
            m_done = true;
            std::printf("%s\n", kPaintedLine);
            std::fflush(stdout);
            // Queued, so the paint that is under way finishes first.
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool m_done = false;
};

int RunProgramChild(int argc, char** argv)
{
    // The entry sees the program path and the project, as from a command line.
    std::vector<char*> args{argv[0]};
    for (int i = 2; i < argc; ++i)
        args.push_back(argv[i]);
    static CFirstPaintQuitter quitter;
    App::SetEntryReadyHook([] { qApp->installEventFilter(&quitter); });
    return App::RunEntry(int(args.size()), args.data());
}

int RunBareChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    CFirstPaintQuitter quitter;
    app.installEventFilter(&quitter);
    QMainWindow window;
    window.resize(1024, 768);
    window.show();
    return QApplication::exec();
}

// Milliseconds from the start of the child to its paint report; negative when it failed.
double TimeChild(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    child.start(program, arguments);
    QByteArray output;
    double painted = -1;
    while (painted < 0 && child.waitForReadyRead(kChildTimeoutMs)) {
        output += child.readAllStandardOutput();
        if (output.contains(kPaintedLine)) painted = double(timer.nsecsElapsed()) / 1e6;
    }
    if (!child.waitForFinished(kChildTimeoutMs)) child.kill();
    return painted;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--program") == 0) return RunProgramChild(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--bare") == 0) return RunBareChild(argc, argv);

    QCoreApplication app(argc, argv);
    // Settings of the runs land in a folder of their own.
    QTemporaryDir config;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString self = QCoreApplication::applicationFilePath();
    const QString minimal = QStringLiteral(ZELVO_SOURCE_DIR "/tests/script/data/minimal.tvdebug");
    const QString example = QStringLiteral(ZELVO_SOURCE_DIR "/examples/demo/demo.tvdebug");

    std::vector<double> program;
    std::vector<double> withExample;
    std::vector<double> bare;
    for (int i = 0; i < kRuns; ++i) {
        const double p = TimeChild(self, {QStringLiteral("--program"), minimal}, environment);
        const double e = TimeChild(self, {QStringLiteral("--program"), example}, environment);
        const double b = TimeChild(self, {QStringLiteral("--bare")}, environment);
        if (p < 0 || e < 0 || b < 0) {
            std::fprintf(stderr, "run %d: a child did not report its first paint\n", i);
            return 1;
        }
        program.push_back(p);
        withExample.push_back(e);
        bare.push_back(b);
        std::printf(
            "run %2d: minimal project %8.1f ms   example project %8.1f ms   bare QMainWindow %8.1f ms\n", i,
            p, e, b);
    }
    const double mp = Median(program);
    const double me = Median(withExample);
    const double mb = Median(bare);
    std::printf(
        "median of %d: minimal project %.1f ms (ratio %.2f)   example project %.1f ms (ratio %.2f)   bare "
        "QMainWindow %.1f ms\n",
        kRuns, mp, mp / mb, me, me / mb, mb);
    return 0;
}
