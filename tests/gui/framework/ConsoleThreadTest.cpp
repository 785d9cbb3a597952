// Printing threads against the GUI thread's drain while the device thread connects to the
// simulated target: every line shows once or is counted as dropped.
#include "ConsoleSupport.h"

#include "device/RunHaltSupport.h"

#include <QHash>

#include <atomic>
#include <thread>

namespace {

// Plays the main window's part: device log lines go to the log writer.
class CLogForwarder : public CDeviceEventListener
{
public:
    void OnDeviceLogMsg(const char* text, U32 flags) override
    {
        if (App::HasLogDestination(flags)) App::LogMessage(text, flags);
    }
};

class ConsoleThreads : public RunHaltTest
{
protected:
    void SetUp() override
    {
        RunHaltTest::SetUp();
        CConsoleLines::Reset();
        App::SetDebugMode(true);
        host = std::make_unique<CTestMainWindow>();
        console = host->CreateConsole();
        console->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly)->stop();
        DrainConsole(console);
        console->Clear();
    }
    void TearDown() override
    {
        host.reset();
        App::SetDebugMode(false);
        CConsoleLines::Reset();
        RunHaltTest::TearDown();
    }

    std::unique_ptr<CTestMainWindow> host;
    CConsoleWindow* console = nullptr;
};

TEST_F(ConsoleThreads, LinesFromEveryThreadShowOnceOrAreCountedAsDropped)
{
    constexpr int kThreads = 3;
    constexpr int kLines = 150;
    CLogForwarder forwarder;
    std::atomic<int> running{kThreads + 1}; // and the probe's thread
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &running] {
            for (int i = 0; i < kLines; ++i) {
                App::LogMessage(QStringLiteral("log %1.%2").arg(t).arg(i).toUtf8().constData(), 0x21);
                CConsoleWindow::Print(QStringLiteral("print %1.%2").arg(t).arg(i), QColor(0xFF009900u),
                                      i % 2 == 0);
            }
            running.fetch_sub(1);
        });
    }
    // The probe layer's log handler, as the probe calls it from its own thread.
    threads.emplace_back([&running] {
        for (int i = 0; i < 20; ++i)
            CDevice::TarvoLogHandler(QStringLiteral("probe %1").arg(i).toUtf8().constData());
        running.fetch_sub(1);
    });
    ConnectAndDownload();
    while (running.load() > 0) {
        console->OnUpdateTimerTimeout();
        Drain();
        std::this_thread::yield();
    }
    for (std::thread& thread : threads)
        thread.join();
    Drain();
    // One probe line more once the ring has room, so the probe colour shows however the run went.
    QStringList texts;
    for (const OutputLine& line : ReadConsole(console))
        texts.append(line.text);
    std::thread([] { CDevice::TarvoLogHandler("probe last"); }).join();
    Drain();

    QHash<QString, int> seen;
    int dropped = 0;
    int probeLines = 0;
    for (const OutputLine& line : ReadConsole(console)) {
        ++seen[line.text];
        texts.append(line.text);
        if (line.text.endsWith(QLatin1String(" console lines dropped")))
            dropped += line.text.section(' ', 0, 0).toInt();
        if (line.text.startsWith(QLatin1String("Tarvo: "))) {
            ++probeLines;
            EXPECT_EQ(line.colour, 0xFF00008Bu) << line.text.toStdString();
        }
    }
    int shown = 0;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLines; ++i) {
            for (const QString& text :
                 {QStringLiteral("log %1.%2").arg(t).arg(i), QStringLiteral("print %1.%2").arg(t).arg(i)}) {
                EXPECT_LE(seen.value(text), 1) << text.toStdString();
                shown += seen.value(text);
            }
        }
    }
    EXPECT_GE(shown + dropped, 2 * kThreads * kLines);
    EXPECT_GT(probeLines, 0);
    EXPECT_TRUE(texts.contains(QStringLiteral("Tarvo: probe last")));
}

} // namespace
