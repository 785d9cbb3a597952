/*
 * Runs the whole application entry once in the test process and checks it from inside and outside.
 * A hook registered before RunEntry inspects the live main window and queues its close, which lets
 * RunEntry return. The exit code, captured stdout and log file are checked afterwards, when the
 * window no longer exists.
 */
#include "app/entry/Entry.h"
#include "app/App.h"
#include "device/DeviceDataProvider.h"
#include "gui/main/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

TEST(ProcessEntry, StartsShowsTheMainWindowAndExitsWhenItCloses)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Has to come before RunEntry, because setPath does not affect QSettings objects that already
    // exist.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    const QByteArray log = dir.filePath("z.log").toLocal8Bit();
    QByteArray args[] = {"zelvo", "--d", "--logfile", log, "--loginterval", "0", "p.tvdebug"};
    char* argv[std::size(args)];
    // argv points into the byte arrays in args, so args must outlive RunEntry.
    for (size_t i = 0; i < std::size(args); ++i)
        argv[i] = args[i].data();

    // Copied out by the hook, since the window is gone once RunEntry returns.
    bool shown = false;
    QString title;
    App::SetEntryReadyHook([&] {
        shown = CMainWindow::GetInstance()->isVisible();
        title = CMainWindow::GetInstance()->windowTitle();
        EXPECT_EQ(QApplication::startDragDistance(), 30);
        EXPECT_EQ(QApplication::font().pointSize(), 8);
        EXPECT_TRUE(App::IsGuiThread());
        // The target data cache is there before any window reads through it.
        EXPECT_NE(dynamic_cast<CDeviceDataProvider*>(CDeviceEventListener::GetDataProvider()), nullptr);
        EXPECT_EQ(App::GetProjectArgument(), "p.tvdebug");
        // The zero timer lets the hook return first; the close then runs from the event loop.
        QTimer::singleShot(0, [] { CMainWindow::GetInstance()->close(); });
    });
    testing::internal::CaptureStdout();
    const int rc = App::RunEntry(static_cast<int>(std::size(args)), argv);
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(title, "Zelvo V2.40c");
    EXPECT_TRUE(App::IsDebugMode());
    EXPECT_FALSE(CMainWindow::Exists());
    EXPECT_NE(out.find(" i  Main window initialized in "), std::string::npos) << out;
    QFile file(QString::fromLocal8Bit(log));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The last gathered line reaches the file at exit.
    const QByteArray logged = file.readAll();
    // The start-up figure is logged once the main window has been painted (or closed unpainted).
    EXPECT_EQ(logged.count(" i  Main window initialized in "), 1) << logged.toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
