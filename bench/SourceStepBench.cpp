// F10 through the main window over the main loop of demo_cm3.elf on the simulated Cortex-M3
// (offscreen): each press timed from the key to the painted PC line of the source window. Reference
// in the same run, before the window exists: the device's own source-level step overs from the
// same loop head, each from scheduling the job to OnDeviceStepped. Prints both per step and the
// difference (goal: the window adds under 2 ms a step).
#include "BenchTarget.h"
#include "DevicePump.h"

#include "app/App.h"
#include "device/Device.h"
#include "device/DeviceEventListener.h"
#include "device/DeviceEvents.h"
#include "elf/ElfWrap.h"
#include "elf/ElfWrapMutex.h"
#include "files/FileFinder.h"
#include "gui/framework/Prompter.h"
#include "gui/main/MainWindow.h"
#include "gui/source/SourceEditor.h"
#include "gui/source/SourceWindow.h"
#include "probe/DemoDownload.h" // tests/probe
#include "probe/DemoFirmware.h" // tests/probe
#include "probe/TarvoApi.h"
#include "script/Project.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <thread>

namespace {

constexpr int N = 200;
constexpr const char* kProgram = "demo_cm3.elf";

// Notes the first paint of the canvas after it is armed.
class CPaintWatch : public QObject
{
public:
    bool armed = false;
    bool painted = false;

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (armed && event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

// Declines every dialog: the first show of the main window offers a new project (and asks first
// to stop the session already running), which would otherwise wait for an answer for ever.
class CDecliningPrompter : public CPrompter
{
public:
    int ExecDialog(QDialog* dialog) override
    {
        fprintf(stderr, "declined the dialog \"%s\"\n", qPrintable(dialog->windowTitle()));
        return QDialog::Rejected;
    }
    int RunWelcomeScreen(QWidget*, const QStringList&, const QFont&, QString*) override { return -1; }
};

// Events of both kinds until the condition holds.
template <typename Pred> bool Settle(Pred pred, int seconds = 20)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QCoreApplication::processEvents();
        CDeviceEventProcess(1000);
        if (pred()) return true;
        if (timer.elapsed() > seconds * 1000) return false;
        std::this_thread::yield();
    }
}

I64 Resolve(const char* text)
{
    int kind = 0;
    QMutexLocker lock(&ElfWrapMutex());
    return ElfWrap::ResolveTextToAddr(QLatin1String(text), &kind);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    App::SetGuiThreadId(QThread::currentThreadId());
    App::SetDebugMode(false);
    CDevice* device = CDevice::GetInstance();
    CBenchListener listener;

    const QString path = QStringLiteral(ZELVO_FIRMWARE_DIR "/") + kProgram;
    CDemoFirmware program;
    if (!program.Load(kProgram) || ElfWrap::Open(path) != 0 || !PrimeSimulator(program, "Cortex-M3")) {
        fprintf(stderr, "cannot load %s into the simulated target\n", kProgram);
        return 1;
    }
    TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
    const I64 main = Resolve("main");
    // The loop's head: demo.c line 53 (g_counter++).
    I64 loop = -1;
    {
        QMutexLocker lock(&ElfWrapMutex());
        loop = I64(ElfWrap::GetSrcLineAddr(CSrcLoc(ElfWrap::GetFileIndexByName(QStringLiteral("demo.c")), 53, 0)));
    }
    UseSimulatedTarget("Cortex-M3");
    // A failure ends the session first: the probe goes at exit, before the device's thread.
    const auto fail = [&](const char* what) {
        fprintf(stderr, "%s\n", what);
        device->LockJobs();
        device->Disconnect();
        device->UnlockJobs();
        return 1;
    };

    // Reference: job-level step overs from the loop head.
    listener.breakAt = U32(main);
    SetConfig(DCP_BREAK_AT_SYMBOL_ADDR, int(main));
    if (main < 0 || loop < 0 || device->ScheduleConnect(CM_ATTACH_HALT) != 0 ||
        !Pump([&] { return device->IsConnected(); }, 10) || device->ScheduleReset(RM_BREAK_AT_SYMBOL) != 0 ||
        !Pump([&] { return listener.halts > 0 && listener.haltPC == U32(main); }) ||
        device->ScheduleRunTo(U32(loop)) != 0 || !Pump([&] { return listener.haltPC == U32(loop); })) {
        return fail("the start on the simulated target failed");
    }
    double jobTotal = 0;
    for (int i = 0; i < N; ++i) {
        const int before = listener.stepped;
        QElapsedTimer timer;
        timer.start();
        CDeviceAboutToStepCallback();
        DEVICE_JOB job{};
        job.type = JT_STEP_OVER;
        if (device->ScheduleJob(&job) != 0 || !Pump([&] { return listener.stepped > before; }))
            return fail("a job-level step did not end");
        jobTotal += ElapsedMs(timer);
        if (!Pump([&] { return !device->IsStepInProgress() && !device->IsRunning(); }))
            return fail("the core did not settle after a job-level step");
    }
    device->LockJobs();
    device->Disconnect();
    device->UnlockJobs();
    CDeviceEventProcess(100000);
    listener.breakAt = 0;

    // The window: the session started to main (the start command would first report the
    // project's file errors in a dialog), run to the loop head, then F10.
    CDecliningPrompter prompter;
    Prompt::Install(&prompter);
    CMainWindow* window = CMainWindow::GetInstance();
    CProject::Instance()->SetProgramFileTime(path);
    window->SetBreakSymbolAddress(QStringLiteral("main"));
    window->SetConnectMode(CM_DOWNLOAD_RESET);
    window->SetResetMode(RM_BREAK_AT_SYMBOL);
    window->resize(1200, 800);
    window->show();
    QApplication::setActiveWindow(window);
    CSourceWindow* source = window->GetSourceWindow();
    window->UpdateActions();
    window->Connect(CM_DOWNLOAD_RESET);
    if (!Settle([&] { return device->IsHalted() && !device->IsRunning() && source->GetPcAddr() == U32(main); })) {
        return fail("the start did not reach main");
    }
    // Positioning only: the run to the loop head as the device's own job.
    if (device->ScheduleRunTo(U32(loop)) != 0 ||
        !Settle([&] { return device->IsHalted() && !device->IsRunning() && source->GetPcAddr() == U32(loop); })) {
        return fail("the run to the loop failed");
    }
    CPaintWatch watch;
    source->GetTextEditor()->GetCanvas()->installEventFilter(&watch);
    double windowTotal = 0;
    for (int i = 0; i < N; ++i) {
        window->SetActiveCodeView(source);
        const int before = listener.stepped;
        watch.painted = false;
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(window, Qt::Key_F10);
        watch.armed = true;
        if (!Settle([&] {
                return listener.stepped > before && source->GetPcAddr() == device->GetCurrentPC() && watch.painted;
            })) {
            return fail(qPrintable(QStringLiteral("press %1 did not paint the PC line").arg(i)));
        }
        windowTotal += ElapsedMs(timer);
        watch.armed = false;
        if (!Settle([&] { return !device->IsStepInProgress() && !device->IsRunning(); }))
            return fail("the core did not settle after a press");
    }
    printf("job-level step over (schedule to OnDeviceStepped): %.3f ms per step\n", jobTotal / N);
    printf("F10 in the window (key press to painted PC line): %.3f ms per step\n", windowTotal / N);
    printf("the window adds %.3f ms a step (goal under 2 ms)\n", (windowTotal - jobTotal) / N);
    window->Disconnect();
    Settle([&] { return !device->IsConnected(); });
    CMainWindow::DeleteInstance();
    Prompt::Install(nullptr);
    return 0;
}
