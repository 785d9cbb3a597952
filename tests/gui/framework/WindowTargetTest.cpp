// The debug windows on the simulated target running the demo program: connect, reset with a
// break at main, continue and halt.
#include "GuiTest.h"
#include "ModelViewDemo.h"
#include "TestHost.h"
#include "device/DeviceDataProvider.h"
#include "device/RunHaltSupport.h"
#include "gui/framework/ConsoleWindow.h"

#include <QApplication>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

#include <memory>

namespace {

// Reads one core register through the target data cache for a demo value window: at once when
// the cache has it, else when the read job's answer arrives.
class CRegisterReader : public CDeviceEventListener
{
public:
    int Read(int row, U32* value)
    {
        CDeviceDataProvider::GetRegIndices()[0] = U32(row);
        m_answered = false;
        const int state = CDeviceDataProvider::GetInstance()->ReadRegs(this, 1);
        if (state == 0 && m_answered) {
            *value = m_last;
            return 0;
        }
        return state;
    }
    void OnDeviceReadRegDone(U32 reg, I64 value) override
    {
        m_answered = true;
        m_last = U32(value);
        if (model) model->Deliver(int(reg), m_last);
    }

    CDemoValueModel* model = nullptr;

private:
    bool m_answered = false;
    U32 m_last = 0;
};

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

// R0 to R12 read through the target data cache while the demo's loop is stepped instruction by
// instruction: a register that changed is level 1, then 2 and 3 at the next steps without change,
// then drawn normally.
TEST_F(WindowOnTarget, RegistersThatChangeFadeOverThreeSteps)
{
    CRunListener listener;
    StartAtMain(listener);
    QStringList names;
    for (int reg = 0; reg <= 12; ++reg)
        names.append(QStringLiteral("R%1").arg(reg));
    CRegisterReader reader;
    auto window = std::make_unique<CDemoValueWindow>(
        nullptr, QStringLiteral("Registers"), names,
        [&reader](int row, U32* value) { return reader.Read(row, value); });
    reader.model = window->values;
    window->resize(400, 360);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(window->IsVisible());

    // The refresh pass runs from the window's timer, the answers come as device events.
    const auto allRead = [&] {
        QCoreApplication::processEvents();
        if (window->GetUpdateTimer()->isActive()) return false;
        for (int row = 0; row < 13; ++row) {
            if (window->GetItemState(window->values->index(row, 0)) != 1) return false;
        }
        return true;
    };
    listener.Clear();
    Run(device->ScheduleRunTo(kDemoLoopHead));
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    ASSERT_TRUE(WaitFor(allRead));

    std::vector<QString> values(13);
    std::vector<int> levels(13);
    std::vector<std::vector<int>> history(13);
    for (int row = 0; row < 13; ++row) {
        values[size_t(row)] = window->values->ValueText(row);
        levels[size_t(row)] = window->GetItemChangeLevel(window->values->index(row, 0));
        EXPECT_EQ(levels[size_t(row)], 4) << "a first value is no change";
    }
    for (int step = 0; step < 12; ++step) {
        SCOPED_TRACE(step);
        listener.Clear();
        ASSERT_EQ(device->ScheduleStepInst(), 0);
        ASSERT_TRUE(WaitFor([&] { return !listener.Calls("Stepped").empty(); })) << Dump(listener);
        ASSERT_TRUE(WaitFor(allRead));
        for (int row = 0; row < 13; ++row) {
            const QString value = window->values->ValueText(row);
            const int level = window->GetItemChangeLevel(window->values->index(row, 0));
            const int expected = value != values[size_t(row)] ? 1 : levels[size_t(row)] + 1;
            EXPECT_EQ(level, expected) << "R" << row << " " << value.toStdString();
            values[size_t(row)] = value;
            levels[size_t(row)] = level;
            history[size_t(row)].push_back(level);
        }
    }
    // Some register went the whole way: 1, 2, 3, then drawn normally.
    const std::vector<int> fade = {1, 2, 3, 4};
    const bool faded = std::any_of(history.begin(), history.end(), [&](const std::vector<int>& levelsOfRow) {
        return std::search(levelsOfRow.begin(), levelsOfRow.end(), fade.begin(), fade.end()) !=
               levelsOfRow.end();
    });
    EXPECT_TRUE(faded);
}

} // namespace
