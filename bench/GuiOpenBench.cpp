// Opening a program file in the main window: the program is started as a fresh process (offscreen)
// with a project whose OnProjectLoad opens the given ELF file, and timed from the process start to
// the moment the main window shows the program (its program file set, after "File.Open:
// completed"). A 10 ms timer runs from the first paint; its greatest lateness is the longest
// stretch the GUI thread did not return to its event loop while the program opened. Prints each
// run and the medians. Usage: bench_gui_open <program.elf> [runs, default 5]
#include "app/entry/Entry.h"
#include "gui/main/MainWindow.h"
#include "script/ProjectTrust.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kTickMs = 10;
constexpr int kChildTimeoutMs = 300000;
constexpr const char* kOpenedLine = "opened ";

// In the child: the 10 ms timer's greatest lateness, and the end once the program is shown.
class COpenWatcher : public QObject
{
public:
    void Start()
    {
        m_sinceTick.start();
        connect(&m_timer, &QTimer::timeout, this, &COpenWatcher::OnTick);
        m_timer.start(kTickMs);
    }

    QElapsedTimer sinceStart;

private:
    void OnTick()
    {
        m_longest = std::max(m_longest, double(m_sinceTick.nsecsElapsed()) / 1e6 - kTickMs);
        m_sinceTick.restart();
        if (!CMainWindow::Exists() || CMainWindow::GetInstance()->GetProgramFilePath().isEmpty()) return;
        m_timer.stop();
        std::printf("%s%.1f %.1f\n", kOpenedLine, double(sinceStart.nsecsElapsed()) / 1e6, m_longest);
        std::fflush(stdout);
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }

    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    double m_longest = 0;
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
        file.write("void OnProjectLoad (void) {\n  Project.SetDevice (\"Cortex-M4\");\n  File.Open (\"");
        file.write(QFile::encodeName(QFile::decodeName(argv[1])));
        file.write("\");\n}\n");
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    std::vector<double> shown;
    std::vector<double> stalls;
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), project});
        QByteArray output;
        while (!output.contains('\n') && child.waitForReadyRead(kChildTimeoutMs))
            output += child.readAllStandardOutput();
        if (!child.waitForFinished(kChildTimeoutMs)) child.kill();
        const int at = output.indexOf(kOpenedLine);
        if (at < 0) {
            std::fprintf(stderr, "run %d: the program was not shown\n", i);
            return 1;
        }
        const QList<QByteArray> figures = output.mid(at + int(std::strlen(kOpenedLine))).trimmed().split(' ');
        shown.push_back(figures.value(0).toDouble());
        stalls.push_back(figures.value(1).toDouble());
        std::printf("run %d: program shown after %8.1f ms   longest GUI stall %7.1f ms\n", i, shown.back(),
                    stalls.back());
    }
    std::printf("median of %d: program shown after %.1f ms, longest GUI stall %.1f ms (goal under 50 ms)\n",
                runs, Median(shown), Median(stalls));
    return 0;
}
