// The data graph window over the GDB backend to QEMU, which cannot read memory while the target runs
// and has no high-speed sampling: the console says so, the start is refused with its log line once,
// and the window keeps its timers stopped and asks for no reads.
#include "RunHaltSupport.h"

#include "app/ConsoleLines.h"
#include "elf/ElfWrap.h"
#include "expr/ExpressionCalls.h"
#include "gui/analysis/DataGraphSetupDataModel.h"
#include "gui/analysis/DataGraphWindow.h"
#include "gui/framework/Colors.h"
#include "gui/framework/ConsoleWindow.h"
#include "script/Action.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <memory>

namespace {

// The "Failed to start HSS" warnings given while it lives.
class CStartWarnings
{
public:
    CStartWarnings()
    {
        Count() = 0;
        m_previous = qInstallMessageHandler(&CStartWarnings::Handler);
    }
    ~CStartWarnings() { qInstallMessageHandler(m_previous); }
    CStartWarnings(const CStartWarnings&) = delete;
    CStartWarnings& operator=(const CStartWarnings&) = delete;
    static int& Count()
    {
        static int count = 0;
        return count;
    }

private:
    static void Handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtWarningMsg && text == QLatin1String("Failed to start HSS")) ++Count();
    }
    QtMessageHandler m_previous = nullptr;
};

class DataGraphOverGdb : public RunHaltTest
{
protected:
    void SetUp() override
    {
        RunHaltTest::SetUp();
        std::string why;
        m_server = SelectQemu(device, &why, "graph_cm3.elf");
        if (!m_server) GTEST_SKIP() << why;
        ASSERT_TRUE(m_program.Load("graph_cm3.elf"));
        ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/graph_cm3.elf")), 0);
        InstallExpressionCalls();
    }
    void TearDown() override
    {
        if (m_window) {
            Action::UnlinkWindowActions(m_window.get());
            m_window.reset();
        }
        RunHaltTest::TearDown();
        m_server.reset();
        ElfWrap::Close();
    }

    std::unique_ptr<CGdbTestServer> m_server;
    CDemoFirmware m_program;
    std::unique_ptr<CDataGraphWindow> m_window;
};

TEST_F(DataGraphOverGdb, SamplingIsRefusedAndNothingIsRead)
{
    CRunListener listener;
    ASSERT_NO_FATAL_FAILURE(ConnectOverGdb(listener));
    const U32 main = m_program.Symbol("main");
    SetBreakAtSymbol(main);
    listener.breakAt = main;
    Run(device->ScheduleReset(RM_BREAK_AT_SYMBOL));
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    listener.breakAt = 0;
    ASSERT_FALSE(device->CanAccessMemWhileRunning());
    listener.Clear();

    m_window = std::make_unique<CDataGraphWindow>();
    m_window->resize(800, 500);
    m_window->show();
    CConsoleWindow::GetInstance();
    CConsoleLines::Take();
    const CStartWarnings warnings;
    const QString unavailable =
        QStringLiteral("Data Graph unavailable: hardware setup does not support background memory access.");
    const std::string refusal = "High-speed sampling is not available through a GDB server.";
    const std::string notSupported = "Target hardware does not support HSS";
    CDataGraphWindow& w = *m_window;

    // Each add says so on the console, is added all the same and asks for a start that fails.
    for (const char* text : {"g_ticks", "g_u32"}) {
        SCOPED_TRACE(text);
        w.AddSymbols({QString::fromLatin1(text)});
        const QList<CConsoleLines::Line> lines = CConsoleLines::Take();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines.front().text, unavailable);
        EXPECT_EQ(lines.front().colour, Gui::GetColor(Gui::COLOR_LOGGING_ERROR).rgba());
        WaitIdle();
        Drain();
        QCoreApplication::processEvents();
        EXPECT_FALSE(device->IsHSSStarted());
        EXPECT_FALSE(w.readTimer->isActive());
        EXPECT_FALSE(w.updateTimer->isActive());
    }
    EXPECT_EQ(w.setupModel->GetSeriesCount(), 2);
    EXPECT_EQ(CStartWarnings::Count(), 2);
    // The backend's reason once, the device's text of the refusal (-4) at every start.
    EXPECT_EQ(std::count(listener.logTexts.begin(), listener.logTexts.end(), refusal), 1)
        << testing::PrintToString(listener.logTexts);
    EXPECT_EQ(std::count_if(listener.logTexts.begin(), listener.logTexts.end(),
                            [&](const std::string& t) { return t.find(notSupported) != std::string::npos; }),
              2)
        << testing::PrintToString(listener.logTexts);

    // Neither a run, a halt nor a read tick asks for samples.
    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(WaitFor([&] { return listener.Has("ResumeDone(0)"); })) << Dump(listener);
    EXPECT_FALSE(w.readTimer->isActive());
    Run(device->ScheduleHalt());
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    device->LockJobs();
    w.OnReadTimerTimeout();
    EXPECT_TRUE(CDeviceTestAccess::QueuedJobs(JT_READ_HSS).empty());
    device->UnlockJobs();
    EXPECT_FALSE(w.readTimer->isActive());
    EXPECT_FALSE(w.updateTimer->isActive());
}

} // namespace
