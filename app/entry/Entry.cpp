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

namespace {
std::function<void()> g_readyHook;
}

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
        Gui::SetFont(Gui::FONT_APP, Gui::GetSmallFont(), false);
        OpenLogFile(GetLogFilePath());

        QElapsedTimer timer;
        timer.start();
        CDeviceDataProvider::GetInstance();
        ScriptApi::RegisterHandlers();
        CMainWindow* mainWindow = CMainWindow::GetInstance();
        // The flag is set after the main window exists, so its construction runs in normal mode.
        SetDebugMode(debug);
        CAppConsole* console = CAppConsole::GetInstance();
        if (debug) console->Open();
        qInstallMessageHandler(QtMessageHook);
        LogMessage(UTIL_sprintf("Main window initialized in %lld", static_cast<long long>(timer.elapsed())),
                   MSG_INFO | MSG_TO_STDOUT | MSG_TO_LOGFILE);

        mainWindow->show();
        if (g_readyHook) g_readyHook();
        result = QApplication::exec();
        CMainWindow::DeleteInstance();
        qInstallMessageHandler(nullptr);
    }
    FlushLogFile();
    return result;
}

} // namespace App
