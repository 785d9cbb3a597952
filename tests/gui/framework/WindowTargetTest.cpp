// The debug windows on the simulated target running the demo program: connect, reset with a
// break at main, continue and halt.
#include "GuiTest.h"
#include "TestHost.h"
#include "gui/framework/ConsoleWindow.h"
#include "device/RunHaltSupport.h"

#include <QApplication>
#include <QTableWidget>
#include <QTextEdit>
#include <QTest>

#include <memory>

namespace {

class WindowOnTarget : public RunHaltTest
{
protected:
    void SetUp() override
    {
        RunHaltTest::SetUp();
        host = std::make_unique<CTestMainWindow>();
        host->CreateDemoWindows();
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        host.reset();
        RunHaltTest::TearDown();
    }

    // The text the empty window shows now.
    QString EmptyText() const { return host->callStack->GetEmptyWindowText(CWindow::GetWindowState()); }

    std::unique_ptr<CTestMainWindow> host;
};

TEST_F(WindowOnTarget, EveryHaltRefreshesEachDockedWindowOnce)
{
    EXPECT_EQ(EmptyText(), "No target connection");
    EXPECT_TRUE(host->callStack->centralWidget()->isHidden());

    CRunListener listener;
    StartAtMain(listener);
    EXPECT_EQ(EmptyText(), "No data");
    EXPECT_EQ(host->watched->updates.back(), kDemoMain);
    EXPECT_EQ(host->callStack->updates.back(), kDemoMain);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        host->watched->updates.clear();
        host->callStack->updates.clear();
        listener.Clear();
        Run(device->ScheduleContinue(GO_USER));
        EXPECT_EQ(EmptyText(), "Program running");
        Run(device->ScheduleHalt());
        ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
        const U32 pc = device->GetCurrentPC();
        EXPECT_EQ(host->watched->updates, std::vector<U32>{pc});
        EXPECT_EQ(host->callStack->updates, std::vector<U32>{pc});
        EXPECT_EQ(EmptyText(), "No data");
        // The content window shows the PC it was given.
        EXPECT_EQ(host->watched->table->item(0, 1)->text(),
                  QStringLiteral("0x%1").arg(pc, 8, 16, QLatin1Char('0')));
    }

    // The windows as a user sees them with the demo halted, the console showing a command's echo.
    host->CreateConsole();
    host->console->ExecuteCommand(QStringLiteral("Window.Show (\"Watched Data\")"));
    host->watched->setFocus();
    const QTextEdit* output = host->console->findChild<QTextEdit*>(QStringLiteral("textEditor"));
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !output->toPlainText().isEmpty(); }, 10000));
    SaveWidgetPng(host.get(), QStringLiteral("WindowsOnHaltedTarget"));
}

} // namespace
