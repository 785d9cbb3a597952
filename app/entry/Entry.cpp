#include "app/entry/Entry.h"

#include "app/App.h"
#include "app/Log.h"
#include "app/UTIL.h"
#include "app/entry/AppConsole.h"
#include "device/DeviceDataProvider.h"
#include "gui/framework/Fonts.h"
#include "gui/main/MainWindow.h"
#include "script/ScriptApi.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace {

std::function<void()> g_readyHook;

QElapsedTimer StartedTimer()
{
    QElapsedTimer timer;
    timer.start();
    return timer;
}

// Started as the program's static data is set up, before main: the start-up figure counts the
// user's wait from here.
const QElapsedTimer g_started = StartedTimer();

// Logs once how long the user waited for the main window: until its first paint is done, or until
// it closed or the event loop ended without one.
class CStartupLogger : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, this, &CStartupLogger::Log);
        else if (event->type() == QEvent::Close || event->type() == QEvent::Hide)
            Log();
        return false;
    }

    void Log()
    {
        if (m_logged) return;
        m_logged = true;
        App::LogMessage(
            UTIL_sprintf("Main window initialized in %lld", static_cast<long long>(g_started.elapsed())),
            MSG_INFO | MSG_TO_STDOUT | MSG_TO_LOGFILE);
    }

private:
    bool m_logged = false;
};

} // namespace

namespace App {

void SetEntryReadyHook(std::function<void()> hook)
{
    g_readyHook = std::move(hook);
}

int RunEntry(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const bool debug = HasDebugSwitch(arguments);

    int result = 0;
    {
        QApplication app(argc, argv);
        SetProcessArguments(arguments);
        QApplication::setStartDragDistance(30);
        SetGuiThreadId(QThread::currentThreadId());
        // The main window sets the application font once its form is made.
        Gui::StartFontLoad();
        OpenLogFile(GetLogFilePath());

        CDeviceDataProvider::GetInstance();
        ScriptApi::RegisterHandlers();
        CMainWindow* mainWindow = CMainWindow::GetInstance();
        Gui::SetPendingAppFont();
        // The flag is set after the main window exists, so its construction runs in normal mode.
        SetDebugMode(debug);
        CAppConsole* console = CAppConsole::GetInstance();
        if (debug) console->Open();
        qInstallMessageHandler(QtMessageHook);

        CStartupLogger startup;
        mainWindow->installEventFilter(&startup);
        mainWindow->show();
        if (g_readyHook) g_readyHook();
        result = QApplication::exec();
        startup.Log();
        mainWindow->removeEventFilter(&startup);
        CMainWindow::DeleteInstance();
        qInstallMessageHandler(nullptr);
    }
    FlushLogFile();
    return result;
}

} // namespace App
