// The Registers window docked in the main window. On the demo halted in Leaf: rows from the
// project's description files equal to the probe's registers, the title naming the frame's
// function, and an edit of R0 run through the main window's own Target.SetReg. On the example
// project opened and started as a user does: no file errors, and the core, special and system
// registers at main.
#include "MainWindowSupport.h"

#include "app/ConsoleLines.h"
#include "device/CallStack.h"
#include "device/DeviceEventListener.h"
#include "elf/ElfWrap.h"
#include "files/FileFinder.h"
#include "gui/data/RegisterWindow.h"
#include "gui/runcontrol/CallStackWindow.h"
#include "script/Project.h"
#include "script/ScriptApi.h"

#include <QDockWidget>
#include <QHeaderView>
#include <QTreeView>

#include <functional>

namespace {

// The main window shown with its Registers window docked and raised.
class RegistersInMainWindow : public MainWindowCommandsTest
{
protected:
    void ShowRegisters()
    {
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
        model = registers->GetRegistersModel();
    }
    // Paints until every register of the group shows a value.
    bool ValuesShown(const RegItem* group)
    {
        return WaitUntil([&] {
            Drain();
            registers->GetView()->viewport()->repaint();
            for (const RegItem* reg : CRegistersDataModel::CollectRegisters(group)) {
                bool valid = false;
                model->GetRegisterValue(reg, &valid);
                if (!valid) return false;
            }
            return true;
        });
    }
    bool CoreValuesShown() { return ValuesShown(core); }
    // Every register of the group shows what the probe reads under its index.
    void ExpectProbeValues(const RegItem* group)
    {
        for (const RegItem* item : CRegistersDataModel::CollectRegisters(group)) {
            const auto* reg = static_cast<const RegRegister*>(item);
            bool valid = false;
            EXPECT_EQ(U32(model->GetRegisterValue(reg, &valid)), ProbeReg(reg->index))
                << reg->name.toStdString();
        }
    }
    // Every register of the group that shows a value (none read yet, or read now) shows the
    // probe's: no value kept from an earlier halt.
    void ExpectNoOldValue(const RegItem* group)
    {
        for (const RegItem* item : CRegistersDataModel::CollectRegisters(group)) {
            const auto* reg = static_cast<const RegRegister*>(item);
            bool valid = false;
            const U32 value = U32(model->GetRegisterValue(reg, &valid));
            if (valid) {
                EXPECT_EQ(value, ProbeReg(reg->index)) << reg->name.toStdString();
            }
        }
    }
    U32 ProbeReg(U32 index)
    {
        return OnDevice([&] { return U32(TARVOARM_ReadReg(index)); });
    }

    CRegisterWindow* registers = nullptr;
    CRegistersDataModel* model = nullptr;
    RegItem* core = nullptr;
};

class RegisterWindowMainTest : public RegistersInMainWindow
{
protected:
    void SetUp() override
    {
        RegistersInMainWindow::SetUp();
        OpenDemoWithSources();
        ConnectHalted();
        ASSERT_NO_FATAL_FAILURE(ShowRegisters());
        CProject::Instance()->AddSvdFile(QStringLiteral(ZELVO_CONFIG_DIR "/CPU/Cortex-M3.svd"));
        CProject::Instance()->AddSvdFile(QStringLiteral(ZELVO_CONFIG_DIR "/Peripherals/sim_system.svd"));
        ASSERT_GT(model->rowCount(), 0);
        core = model->GetTopLevelItems().first();
    }
    void TearDown() override
    {
        CProject::Instance()->ClearSvdFiles();
        RegistersInMainWindow::TearDown();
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
    ExpectProbeValues(core);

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

// The example project as a user opens and starts it: the application's own commands run its
// script, and "$(ConfigDir)" is the folder beside the application, which lives in the build tree's
// root (where the test executables do not).
class ExampleProjectRegistersTest : public RegistersInMainWindow
{
protected:
    void SetUp() override
    {
        RegistersInMainWindow::SetUp();
        App::SetAppDir(QStringLiteral(ZELVO_CONFIG_DIR "/.."));
        ScriptApi::RegisterHandlers();
        CProject::Instance()->New();
    }
    void TearDown() override
    {
        TvScript::Close();
        CProject::Instance()->ClearSvdFiles();
        CProject::Instance()->SetProgramFileTime(QString());
        RegistersInMainWindow::TearDown();
        TvFile::ClearFileFinder();
        App::SetAppDir(QString());
    }
    // Opens the example and starts it as F5 does a fresh start: download, reset and run to main.
    // The Registers window is shown before the start unless showRegisters is false.
    void OpenAndStartExample(bool showRegisters = true)
    {
        QSignalSpy opened(CProject::Instance(), &CProject::Opened);
        EXPECT_EQ(RunCommand(Action::CMD_FileOpen,
                             {QStringLiteral(ZELVO_SOURCE_DIR "/examples/demo/demo.tvdebug")}),
                  "");
        ASSERT_TRUE(WaitUntil([&] {
            return opened.size() == 1 && ElfWrap::IsElfLoaded() && !CProject::Instance()->IsProgramOpening();
        }));
        EXPECT_FALSE(TvScript::HasError()) << TvScript::GetErrorText().toStdString();
        EXPECT_EQ(CProject::Instance()->GetFileErrors(), QStringList());
        if (showRegisters) {
            ASSERT_NO_FATAL_FAILURE(ShowRegisters());
        } else {
            // Registers is among the docks shown by default: closed before the main window shows,
            // it has never been on screen.
            auto* closed = window->findChild<CRegisterWindow*>();
            ASSERT_NE(closed, nullptr);
            closed->parentWidget()->hide();
            window->resize(1100, 800);
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        }

        window->SetConnectMode(CM_DOWNLOAD_RESET);
        window->SetResetMode(RM_BREAK_AT_SYMBOL);
        window->SetBreakSymbolAddress(QStringLiteral("main"));
        const U32 mainAddr = SymAddr("main");
        Script().dialogTitles.clear();
        Action::Execute(Action::CMD_DebugStart);
        EXPECT_EQ(Action::GetError(Action::CMD_DebugStart), "");
        ASSERT_TRUE(WaitUntil([&] {
            Drain();
            return device->IsConnected() && device->IsHalted() && !device->IsRunning() &&
                   device->GetCurrentPC() == mainAddr;
        })) << std::hex
            << "pc " << device->GetCurrentPC() << " main " << mainAddr;
        WaitIdle();
        Drain();
        EXPECT_EQ(Script().dialogTitles, QStringList());
        if (!showRegisters) return;
        core = TopLevel(QStringLiteral("Core Registers"));
        ASSERT_NE(core, nullptr);
    }
    // The width the name column needs for a row's name: its text in the column's font after the
    // row's indentation and decoration.
    int NameWidthNeeded(const RegItem* item)
    {
        const QModelIndex index = registers->MapFromSource(model->IndexOfItem(item));
        const QRect rect = registers->GetView()->visualRect(index);
        const QFontMetrics metrics(registers->GetColumnFont(0));
        return rect.left() + metrics.horizontalAdvance(item->name);
    }
    RegItem* TopLevel(const QString& name) const
    {
        for (RegItem* item : model->GetTopLevelItems())
            if (item->name == name) return item;
        return nullptr;
    }
};

TEST_F(ExampleProjectRegistersTest, OpensWithoutFileErrorsAndStartsAtMainWithItsRegisters)
{
    ASSERT_NO_FATAL_FAILURE(OpenAndStartExample());
    RegItem* special = TopLevel(QStringLiteral("Special Registers"));
    ASSERT_NE(core, nullptr);
    ASSERT_NE(special, nullptr);
    ASSERT_TRUE(ValuesShown(core));
    ExpectProbeValues(core);
    registers->ExpandItem(registers->MapFromSource(model->IndexOfItem(special)));
    ASSERT_TRUE(ValuesShown(special));
    ExpectProbeValues(special);

    // The system control space of sim_system.svd, read from the target.
    RegItem* scs = model->FindPeripheralGroup(QStringLiteral("SCS"));
    ASSERT_NE(scs, nullptr);
    RegItem* scb = model->FindPeripheral(QStringLiteral("SCB"));
    ASSERT_NE(scb, nullptr);
    EXPECT_EQ(scb->parent, scs);
    RegItem* cpuid = model->FindItemInTree(scb, QStringLiteral("CPUID"));
    ASSERT_NE(cpuid, nullptr);
    for (RegItem* at : {scs, scb})
        registers->ExpandItem(registers->MapFromSource(model->IndexOfItem(at)));
    registers->GetView()->scrollTo(registers->MapFromSource(model->IndexOfItem(cpuid)));
    const U32 cpuidValue = OnDevice([] {
        U32 value = 0;
        EXPECT_EQ(TARVOARM_ReadMemU32(0xE000ED00, 1, &value, nullptr), 1);
        return value;
    });
    EXPECT_NE(cpuidValue, 0u);
    EXPECT_TRUE(WaitUntil([&] {
        Drain();
        registers->GetView()->viewport()->repaint();
        bool valid = false;
        return U32(model->GetRegisterValue(cpuid, &valid)) == cpuidValue && valid;
    }));

    window->Disconnect();
    ASSERT_TRUE(WaitUntil([&] { return !device->IsConnected(); }));
}

// The user's road: started with the Registers window never shown, a breakpoint on Leaf and
// Continue, then Registers shown for the first time and Peripherals > SCS > SysTick expanded: the
// core registers and SysTick's show the values read from the target without any other action.
TEST_F(ExampleProjectRegistersTest, FirstShownAndSysTickFirstExpandedAtABreakpointShowValues)
{
    ASSERT_NO_FATAL_FAILURE(OpenAndStartExample(false));
    EXPECT_EQ(RunCommand(Action::CMD_BreakSetOnSrc, {QStringLiteral("Leaf")}), "");
    Action::Execute(Action::CMD_DebugContinue);
    EXPECT_EQ(Action::GetError(Action::CMD_DebugContinue), "");
    ASSERT_TRUE(WaitUntil([&] {
        Drain();
        return device->IsHalted() && !device->IsRunning() && device->GetCurrentPC() == SymAddr("Leaf");
    }));
    WaitIdle();
    Drain();
    ASSERT_NO_FATAL_FAILURE(ShowRegisters());
    core = TopLevel(QStringLiteral("Core Registers"));
    ASSERT_NE(core, nullptr);
    ExpectNoOldValue(core);
    const auto shown = [&](const QList<RegItem*>& regs) {
        return WaitUntil([&] {
            Drain();
            for (const RegItem* reg : regs) {
                const QModelIndex cell = registers->MapFromSource(model->IndexOfItem(reg, 1));
                if (cell.data().toString().startsWith(QLatin1Char('-'))) return false;
            }
            return true;
        });
    };
    EXPECT_TRUE(shown(CRegistersDataModel::CollectRegisters(core)));
    ExpectProbeValues(core);

    RegItem* systick = model->FindPeripheral(QStringLiteral("SysTick"));
    ASSERT_NE(systick, nullptr);
    QList<const RegItem*> path;
    for (const RegItem* at = systick; at; at = at->parent)
        path.prepend(at);
    for (const RegItem* at : path)
        registers->ExpandItem(registers->MapFromSource(model->IndexOfItem(at)));
    const QList<RegItem*> regs = CRegistersDataModel::CollectRegisters(systick);
    ASSERT_EQ(regs.size(), 4);
    registers->GetView()->scrollTo(registers->MapFromSource(model->IndexOfItem(regs.last())));
    EXPECT_TRUE(shown(regs));
    for (const RegItem* reg : regs) {
        const U32 address = CRegistersDataModel::GetItemAddress(reg);
        const U32 value = OnDevice([address] {
            U32 word = 0;
            EXPECT_EQ(TARVOARM_ReadMemU32(address, 1, &word, nullptr), 1);
            return word;
        });
        bool valid = false;
        const U32 shownValue = U32(model->GetRegisterValue(reg, &valid));
        EXPECT_TRUE(valid) << reg->name.toStdString();
        // The target is halted: the counter holds still too.
        EXPECT_EQ(shownValue, value) << reg->name.toStdString();
    }
    EXPECT_FALSE(
        SaveWidgetPng(registers->parentWidget(), QStringLiteral("RegistersFirstShowInLeaf")).isEmpty());
}

// Registers shown at main, hidden, the program halted in Leaf, and Registers shown again: no
// value read at main shows, and the core registers show Leaf's.
TEST_F(ExampleProjectRegistersTest, ShownAgainAfterAHaltWhileHiddenShowsNoOldValue)
{
    ASSERT_NO_FATAL_FAILURE(OpenAndStartExample());
    ASSERT_TRUE(ValuesShown(core));
    auto* dock = qobject_cast<QDockWidget*>(registers->parentWidget());
    ASSERT_NE(dock, nullptr);
    dock->hide();
    Drain();
    EXPECT_EQ(RunCommand(Action::CMD_BreakSetOnSrc, {QStringLiteral("Leaf")}), "");
    Action::Execute(Action::CMD_DebugContinue);
    ASSERT_TRUE(WaitUntil([&] {
        Drain();
        return device->IsHalted() && !device->IsRunning() && device->GetCurrentPC() == SymAddr("Leaf");
    }));
    WaitIdle();
    Drain();
    dock->show();
    dock->raise();
    ExpectNoOldValue(core);
    ASSERT_TRUE(ValuesShown(core));
    ExpectProbeValues(core);
}

// Checks at the halt's own event, before any read it starts can answer, that no core register
// shows a value other than the core's.
class HaltValueCheck : public CDeviceEventListener
{
public:
    explicit HaltValueCheck(std::function<void()> check) : m_check(std::move(check)) {}
    void OnDeviceHaltDone(U32, HALT_REASONS) override
    {
        ++halts;
        m_check();
    }
    int halts = 0;

private:
    std::function<void()> m_check;
};

// Registers on screen with main's values, Continue to a breakpoint in Leaf: from the halt on, no
// register shows a value read at main, not even before the window has read Leaf's.
TEST_F(ExampleProjectRegistersTest, ValuesOfTheLastHaltDoNotShowAtTheNext)
{
    ASSERT_NO_FATAL_FAILURE(OpenAndStartExample());
    ASSERT_TRUE(CoreValuesShown());
    ExpectProbeValues(core);
    HaltValueCheck atHalt([&] { ExpectNoOldValue(core); });
    EXPECT_EQ(RunCommand(Action::CMD_BreakSetOnSrc, {QStringLiteral("Leaf")}), "");
    Action::Execute(Action::CMD_DebugContinue);
    ASSERT_TRUE(WaitUntil([&] {
        Drain();
        return atHalt.halts > 0 && device->IsHalted() && !device->IsRunning() &&
               device->GetCurrentPC() == SymAddr("Leaf");
    }));
    EXPECT_EQ(atHalt.halts, 1);
    ASSERT_TRUE(CoreValuesShown());
    ExpectProbeValues(core);
}

// Registers shown for the first time after the start: the name column holds the top-level names
// whole ("Core Registers", not "Core Regi").
TEST_F(ExampleProjectRegistersTest, NameColumnAtTheFirstShowHoldsTheNames)
{
    ASSERT_NO_FATAL_FAILURE(OpenAndStartExample(false));
    ASSERT_NO_FATAL_FAILURE(ShowRegisters());
    ASSERT_TRUE(WaitUntil([&] {
        Drain();
        return model->rowCount() > 0 && registers->GetView()->isVisible();
    }));
    Drain();
    QApplication::processEvents();
    const QHeaderView* header = qobject_cast<QTreeView*>(registers->GetView())->header();
    for (const RegItem* item : model->GetTopLevelItems())
        EXPECT_GE(header->sectionSize(0), NameWidthNeeded(item)) << item->name.toStdString();
    EXPECT_FALSE(SaveWidgetPng(registers->parentWidget(), QStringLiteral("RegistersFirstShow")).isEmpty());
}

// Stopped in Leaf with the caller frame Top chosen in the Call Stack, R12 edited in the Registers
// window: the window's title and its PC and R12 name one frame, the
// one chosen after the write.
TEST_F(ExampleProjectRegistersTest, AnEditInACallersFrameShowsTheTitlesFrame)
{
    ASSERT_NO_FATAL_FAILURE(OpenAndStartExample());
    RegItem* r12 = model->FindItemInTree(core, QStringLiteral("R12"));
    RegItem* pc = model->FindItemInTree(core, QStringLiteral("PC"));
    if (!pc) pc = model->FindItemInTree(core, QStringLiteral("R15"));
    ASSERT_NE(r12, nullptr);
    ASSERT_NE(pc, nullptr);
    // A caller's frame has no R0-R3 or R12: its PC is the value waited for.
    const auto pcShown = [&] {
        return WaitUntil([&] {
            Drain();
            registers->GetView()->viewport()->repaint();
            bool valid = false;
            model->GetRegisterValue(pc, &valid);
            return valid;
        });
    };
    auto* stack = window->findChild<CCallStackWindow*>();
    ASSERT_NE(stack, nullptr);
    auto* dock = qobject_cast<QDockWidget*>(stack->parentWidget());
    ASSERT_NE(dock, nullptr);
    dock->show();
    dock->raise();
    TargetTest::Run(device->ScheduleRunTo(SymAddr("Leaf")));
    CCallStackDataModel* frames = stack->GetCallStackModel();
    ASSERT_TRUE(WaitUntil([&] {
        Drain();
        return device->IsHalted() && !device->IsRunning() && device->GetCurrentPC() == SymAddr("Leaf") &&
               frames->rowCount() >= 3 && frames->index(2, 0).data().toString() == QStringLiteral("Top");
    }));
    WaitIdle();
    Drain();
    const QRect row = stack->GetView()->visualRect(stack->MapFromSource(frames->index(2, 0)));
    QTest::mouseClick(stack->GetView()->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    ASSERT_TRUE(WaitUntil([&] {
        Drain();
        return CCallStack::GetInstance()->selectedFrame == 2;
    }));
    ASSERT_TRUE(pcShown());
    EXPECT_EQ(registers->windowTitle(), QStringLiteral("Registers @ Top"));

    const U32 value = ProbeReg(12) == 0x1234u ? 0x4321u : 0x1234u;
    const QModelIndex cell = registers->MapFromSource(model->IndexOfItem(r12, 1));
    registers->SetCurrentIndex(cell);
    EXPECT_FALSE(
        registers->GetView()->model()->setData(cell, QStringLiteral("0x") + QString::number(value, 16)));
    WaitIdle();
    Drain();
    EXPECT_EQ(ProbeReg(12), value);
    // The write unwinds the stack again.
    ASSERT_TRUE(WaitUntil([&] {
        Drain();
        return !CCallStack::GetInstance()->IsUnwinding() && frames->rowCount() >= 3;
    }));
    WaitIdle();
    Drain();
    ASSERT_TRUE(pcShown());

    // The frame chosen now (the unwinding chose the innermost again) is the one the title names,
    // and its PC and R12 are shown.
    const int chosen = int(CCallStack::GetInstance()->selectedFrame);
    ASSERT_LT(chosen, frames->rowCount());
    EXPECT_EQ(registers->windowTitle(),
              QStringLiteral("Registers @ ") + frames->index(chosen, 0).data().toString());
    const CCallFrame* frame = CCallStack::GetFrame(chosen);
    ASSERT_NE(frame, nullptr);
    bool valid = false;
    EXPECT_EQ(I64(U32(model->GetRegisterValue(pc, &valid))), frame->regs[CCallFrame::kRegPC]);
    EXPECT_TRUE(valid);
    if (frame->regs[12] >= 0) {
        EXPECT_EQ(I64(U32(model->GetRegisterValue(r12, &valid))), frame->regs[12]);
        EXPECT_TRUE(valid);
    }
}

} // namespace
