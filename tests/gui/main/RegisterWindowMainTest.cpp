// The Registers window docked in the main window on the demo halted in Leaf: rows from the
// project's description files equal to the probe's registers, the title naming the frame's
// function, and an edit of R0 run through the main window's own Target.SetReg.
#include "MainWindowSupport.h"

#include "app/ConsoleLines.h"
#include "device/CallStack.h"
#include "gui/data/RegisterWindow.h"
#include "script/Project.h"

#include <QDockWidget>

namespace {

class RegisterWindowMainTest : public MainWindowCommandsTest
{
protected:
    void SetUp() override
    {
        MainWindowCommandsTest::SetUp();
        OpenDemoWithSources();
        ConnectHalted();
        window->resize(1100, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        registers = window->findChild<CRegisterWindow*>();
        ASSERT_NE(registers, nullptr);
        auto* dock = qobject_cast<QDockWidget*>(registers->parentWidget());
        ASSERT_NE(dock, nullptr);
        EXPECT_EQ(dock->objectName(), "Registers");
        dock->show();
        dock->raise();
        CProject::Instance()->AddSvdFile(QStringLiteral(ZELVO_CONFIG_DIR "/CPU/Cortex-M3.svd"));
        CProject::Instance()->AddSvdFile(QStringLiteral(ZELVO_CONFIG_DIR "/Peripherals/sim_system.svd"));
        model = registers->GetRegistersModel();
        ASSERT_GT(model->rowCount(), 0);
        core = model->GetTopLevelItems().first();
    }
    void TearDown() override
    {
        CProject::Instance()->ClearSvdFiles();
        MainWindowCommandsTest::TearDown();
    }
    void HaltInLeaf()
    {
        for (int run = 0; run < 2 && device->GetCurrentPC() != SymAddr("Leaf"); ++run) {
            TargetTest::Run(device->ScheduleRunTo(SymAddr("Leaf")));
            ASSERT_TRUE(WaitUntil([&] {
                Drain();
                return device->IsHalted() && !device->IsRunning();
            }));
        }
        WaitIdle();
        Drain();
    }
    // Paints until every core register shows a value.
    bool CoreValuesShown()
    {
        return WaitUntil([&] {
            Drain();
            registers->GetView()->viewport()->repaint();
            for (const RegItem* reg : CRegistersDataModel::CollectRegisters(core)) {
                bool valid = false;
                model->GetRegisterValue(reg, &valid);
                if (!valid) return false;
            }
            return true;
        });
    }
    U32 ProbeReg(U32 index)
    {
        return OnDevice([&] { return U32(TARVOARM_ReadReg(index)); });
    }

    CRegisterWindow* registers = nullptr;
    CRegistersDataModel* model = nullptr;
    RegItem* core = nullptr;
};

TEST_F(RegisterWindowMainTest, HaltedRowsTheFramesTitleAndAnEditOfR0)
{
    ASSERT_NO_FATAL_FAILURE(HaltInLeaf());
    ASSERT_EQ(device->GetCurrentPC(), SymAddr("Leaf"));
    EXPECT_TRUE(WaitUntil([&] {
        Drain();
        return registers->windowTitle() == QStringLiteral("Registers @ Leaf");
    })) << registers->windowTitle().toStdString();
    ASSERT_TRUE(CoreValuesShown());
    for (const RegItem* item : CRegistersDataModel::CollectRegisters(core)) {
        const auto* reg = static_cast<const RegRegister*>(item);
        bool valid = false;
        EXPECT_EQ(U32(model->GetRegisterValue(reg, &valid)), ProbeReg(reg->index)) << reg->name.toStdString();
    }

    RegItem* r0 = model->FindItemInTree(core, QStringLiteral("R0"));
    ASSERT_NE(r0, nullptr);
    const U32 value = ProbeReg(0) == 0x55u ? 0xAAu : 0x55u;
    const QModelIndex cell = registers->MapFromSource(model->IndexOfItem(r0, 1));
    registers->SetCurrentIndex(cell);
    CConsoleLines::Take();
    EXPECT_FALSE(
        registers->GetView()->model()->setData(cell, QStringLiteral("0x") + QString::number(value, 16)));
    WaitIdle();
    Drain();
    EXPECT_EQ(ProbeReg(0), value);
    EXPECT_TRUE(WaitUntil([&] {
        Drain();
        registers->GetView()->viewport()->repaint();
        bool valid = false;
        return U32(model->GetRegisterValue(r0, &valid)) == value && valid;
    }));
}

} // namespace
