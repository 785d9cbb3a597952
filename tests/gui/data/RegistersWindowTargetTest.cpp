// The register window on the simulated target halted at main: its core register rows equal the
// probe's registers, painting the core group reads it with one request, and while the target
// runs the values read "--------".
#include "GuiTest.h"
#include "MemoryWindowSupport.h"
#include "RegistersSupport.h"
#include "app/NumberText.h"
#include "device/CallStackSupport.h"
#include "device/StepSupport.h"
#include "gui/data/RegisterWindow.h"
#include "probe/TarvoRegs.h"
#include "script/ActionTestWindow.h"

#include <QTest>
#include <QTreeView>

#include <cstring>
#include <memory>

namespace {

const QString kRegTargetConfig = QStringLiteral(ZELVO_CONFIG_DIR "/");

testing::Environment* const regsProviderFirst = testing::AddGlobalTestEnvironment(new CDataProviderFirst);

class RegistersOnTarget : public StepTest
{
protected:
    void SetUp() override
    {
        RunHaltTest::SetUp();
        StartAtMain(listener);
        OpenWindow();
    }
    // The window over the core, the system peripherals and the extra files, the core group
    // expanded.
    void OpenWindow(const char* cpuFile = "CPU/Cortex-M3.svd", const QStringList& extra = {})
    {
        window = std::make_unique<CRegisterWindow>();
        window->resize(420, 760);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        model = window->GetRegistersModel();
        model->AddSvdFile(QStringList{kRegTargetConfig + QLatin1String(cpuFile),
                                      kRegTargetConfig + "Peripherals/sim_system.svd"} +
                          extra);
        core = model->GetTopLevelItems().value(0);
        ASSERT_NE(core, nullptr);
        window->ExpandItem(window->MapFromSource(model->IndexOfItem(core)));
    }
    void TearDown() override
    {
        CCallStack::GetInstance()->selectedFrame = 0;
        window.reset();
        commands.reset();
        StepTest::TearDown();
    }

    // Paints until every register of the core group has a value.
    bool CoreValuesShown()
    {
        return WaitFor([&] {
            window->GetView()->viewport()->repaint();
            QCoreApplication::processEvents();
            for (const RegItem* reg : CRegistersDataModel::CollectRegisters(core)) {
                bool valid = false;
                model->GetRegisterValue(reg, &valid);
                if (!valid && Described(static_cast<const RegRegister*>(reg)->index)) return false;
            }
            return true;
        });
    }
    // Whether the target gives the register (QEMU's description of the core has no MSP or PSP).
    bool Described(U32 index)
    {
        I64 value = -1;
        return OnDevice([&] { return device->ReadReg(index, &value); }) == 0;
    }
    U32 ProbeReg(U32 index)
    {
        return OnDevice([&] { return U32(TARVOARM_ReadReg(index)); });
    }

    // Expands the item and every group above it, and scrolls its row into view.
    void Reveal(RegItem* item)
    {
        QList<RegItem*> chain;
        for (RegItem* at = item; at != nullptr; at = at->parent)
            chain.prepend(at);
        for (RegItem* at : chain)
            window->ExpandItem(window->MapFromSource(model->IndexOfItem(at)));
        window->GetView()->scrollTo(window->MapFromSource(model->IndexOfItem(item)));
    }
    // Paints until every item has a value.
    bool ValuesShown(const QList<const RegItem*>& items)
    {
        return WaitFor([&] {
            window->GetView()->viewport()->repaint();
            QCoreApplication::processEvents();
            for (const RegItem* item : items) {
                bool valid = false;
                if (item->kind == RI_FIELD)
                    model->GetFieldValue(item, &valid);
                else
                    model->GetRegisterValue(item, &valid);
                if (!valid) return false;
            }
            return true;
        });
    }

    // The target commands as the main window's slots run them: each schedules its device write
    // and echoes the command.
    void InstallCommands()
    {
        using namespace Action;
        commands = std::make_unique<CActionTestWindow>(QStringList{
            "actionTargetSetReg", "actionTargetWriteU32", "actionTargetWriteU16", "actionTargetWriteU8"});
        const auto number = [](int id, int i) { return Util::TextToInteger<U32>(GetArgs(id).value(i)); };
        commands->bodies[CMD_TargetSetReg] = [this, number](int id) {
            const int index = IRegisterServices::Get()->FindItemByName(GetArgs(id).value(0));
            SetResult(id, index < 0 ? -1 : device->ScheduleWriteReg(U32(index), number(id, 1)));
        };
        const auto write = [this, number](int id, U32 size) {
            const U32 value = number(id, 1);
            U8 bytes[4];
            memcpy(bytes, &value, sizeof(bytes));
            SetResult(id, device->ScheduleWriteMem(number(id, 0), size, bytes, 0, AW_AUTO, 0));
        };
        commands->bodies[CMD_TargetWriteU32] = [write](int id) { write(id, 4); };
        commands->bodies[CMD_TargetWriteU16] = [write](int id) { write(id, 2); };
        commands->bodies[CMD_TargetWriteU8] = [write](int id) { write(id, 1); };
    }
    // Edits the item's value cell as the view does, the row current, and lets the write run.
    // The command lines echoed.
    QStringList Edit(RegItem* item, const QString& text)
    {
        Reveal(item);
        const QModelIndex cell = window->MapFromSource(model->IndexOfItem(item, 1));
        window->SetCurrentIndex(cell);
        commands->console.clear();
        EXPECT_FALSE(window->GetView()->model()->setData(cell, text, Qt::EditRole));
        WaitIdle();
        Drain();
        return commands->console;
    }
    // Paints until the item shows the value.
    bool Shows(const RegItem* item, U32 value)
    {
        return WaitFor([&] {
            window->GetView()->viewport()->repaint();
            QCoreApplication::processEvents();
            bool valid = false;
            const I64 shown = item->kind == RI_FIELD ? model->GetFieldValue(item, &valid)
                                                     : model->GetRegisterValue(item, &valid);
            return valid && U32(shown) == value;
        });
    }
    RegItem* Find(const QString& name) { return FindRegItem(model, name); }

    CRunListener listener;
    std::unique_ptr<CActionTestWindow> commands;
    std::unique_ptr<CRegisterWindow> window;
    CRegistersDataModel* model = nullptr;
    RegItem* core = nullptr;
};

TEST_F(RegistersOnTarget, CoreRowsEqualTheProbesRegisters)
{
    ASSERT_TRUE(CoreValuesShown());
    for (const RegItem* item : CRegistersDataModel::CollectRegisters(core)) {
        const auto* reg = static_cast<const RegRegister*>(item);
        bool valid = false;
        EXPECT_EQ(U32(model->GetRegisterValue(reg, &valid)), ProbeReg(reg->index)) << reg->name.toStdString();
    }
    const RegItem* psr = model->FindItemInTree(core, QStringLiteral("xPSR"));
    ASSERT_NE(psr, nullptr);
    // The view keeps the files' order: R0 first, not a name sorted before it.
    const QAbstractItemModel* shown = window->GetView()->model();
    const QModelIndex coreRow = window->MapFromSource(model->IndexOfItem(core));
    ASSERT_EQ(shown->rowCount(coreRow), core->children.size());
    for (int row = 0; row < core->children.size(); ++row)
        EXPECT_EQ(shown->index(row, 0, coreRow).data().toString(),
                  model->data(model->IndexOfItem(core->children[row])).toString())
            << row;
    EXPECT_EQ(shown->index(0, 0, coreRow).data().toString(), QStringLiteral("R0"));
    const U32 value = ProbeReg(static_cast<const RegRegister*>(psr)->index);
    // One letter per one-bit field in file order, upper case for a set bit.
    QString letters;
    const struct
    {
        char letter;
        int bit;
    } flags[] = {{'N', 31}, {'Z', 30}, {'C', 29}, {'V', 28}, {'Q', 27}, {'T', 24}};
    for (const auto& f : flags) {
        const QChar letter = QLatin1Char(f.letter);
        letters += (value >> f.bit & 1) ? letter : letter.toLower();
    }
    EXPECT_TRUE(model->data(model->IndexOfItem(psr, 1)).toString().endsWith(" (" + letters + ")"))
        << model->data(model->IndexOfItem(psr, 1)).toString().toStdString();
}

// Stop and Start again: the tree stays through the disconnect with its values emptied, and the
// next session fills it.
TEST_F(RegistersOnTarget, TheTreeStaysAcrossADisconnectAndTheNextSessionFillsIt)
{
    ASSERT_TRUE(CoreValuesShown());
    const int rows = model->rowCount();
    Run(Schedule(JT_DISCONNECT));
    Drain();
    ASSERT_FALSE(device->IsConnected());
    EXPECT_EQ(model->rowCount(), rows);
    bool valid = true;
    model->GetRegisterValue(CRegistersDataModel::CollectRegisters(core).value(0), &valid);
    EXPECT_FALSE(valid);
    StartAtMain(listener);
    EXPECT_FALSE(window->IsEmpty());
    EXPECT_TRUE(CoreValuesShown());
}

TEST_F(RegistersOnTarget, PaintingTheCoreGroupMakesOneRequest)
{
    ASSERT_TRUE(CoreValuesShown());
    model->ResetValues();
    window->Reset();
    const int before = model->GetRegsRequestCount();
    ASSERT_TRUE(CoreValuesShown());
    EXPECT_EQ(model->GetRegsRequestCount() - before, 1);
}

TEST_F(RegistersOnTarget, RunningValuesReadDashes)
{
    ASSERT_TRUE(CoreValuesShown());
    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(device->IsRunning());
    for (const RegItem* reg : CRegistersDataModel::CollectRegisters(core))
        EXPECT_EQ(model->data(model->IndexOfItem(reg, 1)).toString(), QStringLiteral("--------"));
    Run(device->ScheduleHalt());
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); }));
}

// At the loop (demo.c:54) main has set SysTick up: reload 999, the counter and its interrupt on,
// clocked by the processor, which the clock source row names.
TEST_F(RegistersOnTarget, SysTickAtTheLoopShowsTheDemosSetup)
{
    listener.calls.clear();
    Run(device->ScheduleRunTo(kDemoLoopHead));
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    ASSERT_EQ(device->GetCurrentPC(), kDemoLoopHead);
    window->Reset();
    RegItem* systick = model->FindPeripheral(QStringLiteral("SysTick"));
    ASSERT_NE(systick, nullptr);
    RegItem* csr = model->FindItemInTree(systick, QStringLiteral("CSR"));
    RegItem* rvr = model->FindItemInTree(systick, QStringLiteral("RVR"));
    ASSERT_NE(csr, nullptr);
    ASSERT_NE(rvr, nullptr);
    qobject_cast<QTreeView*>(window->GetView())->collapse(window->MapFromSource(model->IndexOfItem(core)));
    Reveal(rvr);
    Reveal(model->FindItemInTree(csr, QStringLiteral("ENABLE")));
    QList<const RegItem*> fields;
    for (const char* name : {"ENABLE", "TICKINT", "CLKSOURCE"}) {
        const RegItem* field = model->FindItemInTree(csr, QString::fromLatin1(name));
        ASSERT_NE(field, nullptr) << name;
        fields.append(field);
    }
    ASSERT_TRUE(ValuesShown(QList<const RegItem*>{csr, rvr} + fields));
    bool valid = false;
    EXPECT_EQ(U32(model->GetRegisterValue(rvr, &valid)), 0x3E7u);
    for (const RegItem* field : fields)
        EXPECT_EQ(model->GetFieldValue(field, &valid), 1) << field->name.toStdString();
    const QString clock = model->data(model->IndexOfItem(fields.last(), 1)).toString();
    EXPECT_TRUE(clock.contains(QStringLiteral("Processor"))) << clock.toStdString();
}

// A step changes the PC, and its row is highlighted as changed; rows the step left alone are not.
TEST_F(RegistersOnTarget, AStepHighlightsTheChangedRows)
{
    ASSERT_TRUE(CoreValuesShown());
    const RegItem* pc = model->FindItemInTree(core, QStringLiteral("R15"));
    const RegItem* r12 = model->FindItemInTree(core, QStringLiteral("R12"));
    ASSERT_NE(pc, nullptr);
    ASSERT_NE(r12, nullptr);
    const QModelIndex pcValue = model->IndexOfItem(pc, 1);
    const QModelIndex r12Value = model->IndexOfItem(r12, 1);
    listener.calls.clear();
    Run(device->ScheduleStepInst());
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("Stepped").empty(); })) << Dump(listener);
    ASSERT_TRUE(WaitFor([&] {
        window->GetView()->viewport()->repaint();
        QCoreApplication::processEvents();
        return window->GetItemChangeLevel(pcValue) == 1;
    }));
    EXPECT_NE(window->GetItemChangeLevel(r12Value), 1);
    const QColor changed = model->data(pcValue, Qt::ForegroundRole).value<QBrush>().color();
    const QColor unchanged = model->data(r12Value, Qt::ForegroundRole).value<QBrush>().color();
    EXPECT_NE(changed, unchanged);
}

// Halted in Leaf with Top's frame (2) chosen in the call stack, the core rows show the unwinder's
// registers of that frame, not the core's; the core's values shown before do not linger.
TEST_F(RegistersOnTarget, ACallerFrameShowsTheUnwindersRegisters)
{
    // The unwinder needs the program's frame descriptions.
    ASSERT_NO_FATAL_FAILURE(OpenProgram("demo_cm3.elf"));
    listener.calls.clear();
    Run(device->ScheduleRunTo(kDemoLeaf));
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    ASSERT_EQ(device->GetCurrentPC(), kDemoLeaf);
    ASSERT_TRUE(CoreValuesShown());
    UnwindFromDevice([this](auto done) { return WaitFor(done); });
    CCallStack* stack = CCallStack::GetInstance();
    ASSERT_GE(stack->GetFrameCount(), 3);
    // As the call stack window does: the evaluated frame becomes the selected one.
    int evaluated = -1;
    const QMetaObject::Connection selects = QObject::connect(stack, &CCallStack::EvalFrameDone, [&](int i) {
        stack->selectedFrame = U32(i);
        evaluated = i;
    });
    stack->EvalFrame(2);
    ASSERT_TRUE(WaitFor([&] { return evaluated == 2; }));
    QObject::disconnect(selects);

    // The frame's registers and the rows that show them.
    const CCallFrame frame = *CCallStack::GetFrame(2);
    ASSERT_NE(frame.regs[CCallFrame::kRegPC], I64(kDemoLeaf));
    QList<const RegItem*> rows;
    QList<I64> expected;
    for (const RegItem* item : CRegistersDataModel::CollectRegisters(core)) {
        const auto* reg = static_cast<const RegRegister*>(item);
        for (int i = 0; i < frame.GetExcFrameWords(); ++i) {
            if (U32(device->MapRegIndex(i, CDevice::kCurrentCpuMode)) != reg->index) continue;
            rows.append(reg);
            expected.append(frame.regs[i]);
        }
    }
    // R0-R12, SP, LR, PC and xPSR; a register the unwinder could not recover shows no value.
    ASSERT_EQ(rows.size(), 17);
    QList<const RegItem*> known;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (expected[i] != -1) known.append(rows[i]);
    ASSERT_LT(known.size(), rows.size());
    ASSERT_TRUE(ValuesShown(known));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        bool valid = false;
        const I64 value = model->GetRegisterValue(rows[i], &valid);
        if (expected[i] == -1) {
            EXPECT_FALSE(valid) << rows[i]->name.toStdString();
            EXPECT_EQ(model->data(model->IndexOfItem(rows[i], 1)).toString(), QStringLiteral("--------"));
        } else {
            EXPECT_EQ(value, expected[i]) << rows[i]->name.toStdString();
        }
    }
    const RegItem* pc = model->FindItemInTree(core, QStringLiteral("R15"));
    ASSERT_NE(pc, nullptr);
    bool valid = false;
    EXPECT_NE(U32(model->GetRegisterValue(pc, &valid)), ProbeReg(static_cast<const RegRegister*>(pc)->index));

    // The title names the frame's function, and the core's own results do not reach its rows.
    window->OnCallFrameEvaluated(2);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Registers @ Top"));
    ASSERT_TRUE(ValuesShown(known));
    const RegItem* r0 = rows.first();
    const I64 shown = model->GetRegisterValue(r0, &valid);
    window->OnDeviceReadRegDone(static_cast<const RegRegister*>(r0)->index, shown + 1);
    EXPECT_EQ(model->GetRegisterValue(r0, &valid), shown);

    // Back at the core's frame without a frame event (a register write unwinds again): the values
    // asked for and the title name the same frame.
    stack->selectedFrame = 0;
    model->RequestGroupValues(core);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Registers @ Leaf"));
}

// Each text form typed into R0's cell is one echoed Target.SetReg; the core holds the value and
// the row reads it back. The value shown is not written again.
TEST_F(RegistersOnTarget, EditingR0WritesTheCoreAndTheRowReadsItBack)
{
    InstallCommands();
    ASSERT_TRUE(CoreValuesShown());
    RegItem* r0 = model->FindItemInTree(core, QStringLiteral("R0"));
    ASSERT_NE(r0, nullptr);
    const struct
    {
        const char* text;
        U32 value;
        const char* hex;
    } cases[] = {{"b'1010", 10, "0xA"}, {"0x1F", 31, "0x1F"}, {"017", 15, "0xF"}, {"1 000", 1000, "0x3E8"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QStringList echoed = Edit(r0, QLatin1String(c.text));
        ASSERT_EQ(echoed.size(), 1);
        EXPECT_TRUE(echoed.first().startsWith(QStringLiteral("Target.SetReg")))
            << echoed.first().toStdString();
        EXPECT_TRUE(echoed.first().contains(QLatin1String(c.hex))) << echoed.first().toStdString();
        EXPECT_EQ(ProbeReg(0), c.value);
        EXPECT_TRUE(Shows(r0, c.value));
    }
    EXPECT_TRUE(Edit(r0, QStringLiteral("1000")).isEmpty());
}

// At the loop SysTick's reload register takes a word write at its address, and the row shows it.
TEST_F(RegistersOnTarget, SysTickReloadIsWrittenAsAWord)
{
    InstallCommands();
    listener.calls.clear();
    Run(device->ScheduleRunTo(kDemoLoopHead));
    ASSERT_TRUE(WaitFor([&] { return !listener.Calls("HaltDone").empty(); })) << Dump(listener);
    window->Reset();
    RegItem* rvr =
        model->FindItemInTree(model->FindPeripheral(QStringLiteral("SysTick")), QStringLiteral("RVR"));
    ASSERT_NE(rvr, nullptr);
    Reveal(rvr);
    ASSERT_TRUE(Shows(rvr, 0x3E7));
    const QStringList echoed = Edit(rvr, QStringLiteral("0x1F3"));
    ASSERT_EQ(echoed.size(), 1);
    EXPECT_TRUE(echoed.first().startsWith(QStringLiteral("Target.WriteU32"))) << echoed.first().toStdString();
    EXPECT_TRUE(echoed.first().contains(QStringLiteral("0xE000E014"))) << echoed.first().toStdString();
    EXPECT_EQ(OnDevice([&] { return StepTest::ReadWord(0xE000E014); }), 0x1F3u);
    EXPECT_TRUE(Shows(rvr, 0x1F3));
    // Before the program has run (just after a download) no write event refreshes the window: the
    // row reads its register back itself. Only device events are delivered here: no repaint and no
    // retry timer asks for the value again.
    CDeviceTestAccess::SetProgramStarted(false);
    Edit(rvr, QStringLiteral("0x2F7"));
    EXPECT_EQ(OnDevice([&] { return StepTest::ReadWord(0xE000E014); }), 0x2F7u);
    EXPECT_TRUE(WaitFor([&] {
        bool valid = false;
        return U32(model->GetRegisterValue(rvr, &valid)) == 0x2F7u && valid;
    }));
    EXPECT_TRUE(Shows(rvr, 0x2F7));
    CDeviceTestAccess::SetProgramStarted(true);
}

// A 16-bit register laid over RAM takes a halfword write at its address, whole or through a
// field: the registers beside it keep their bytes, and the row reads the value back.
TEST_F(RegistersOnTarget, HalfWordRegisterIsWrittenAsAHalfWord)
{
    window.reset();
    ASSERT_NO_FATAL_FAILURE(OpenWindow(
        "CPU/Cortex-M3.svd", {QStringLiteral(ZELVO_SOURCE_DIR "/tests/gui/data/svd/ram_halfword.svd")}));
    InstallCommands();
    const U32 base = 0x20001000;
    const Bytes before = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    ASSERT_EQ(OnDevice([&] { return TARVOARM_WriteMem(base, U32(before.size()), before.data()); }), 0);
    RegItem* half =
        model->FindItemInTree(model->FindPeripheral(QStringLiteral("RAMREGS")), QStringLiteral("HALF"));
    ASSERT_NE(half, nullptr);
    Reveal(half);
    ASSERT_TRUE(Shows(half, 0x4433));

    const struct
    {
        const char* row;
        const char* text;
        const char* hex;
        U32 value;
    } cases[] = {
        {"HALF", "0xBEEF", "0xBEEF", 0xBEEF},
        // A field keeps the rest of the register as read.
        {"MODE", "0x12", "0x12EF", 0x12EF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        RegItem* item =
            qstrcmp(c.row, "HALF") == 0 ? half : model->FindItemInTree(half, QLatin1String(c.row));
        ASSERT_NE(item, nullptr);
        const QStringList echoed = Edit(item, QLatin1String(c.text));
        ASSERT_EQ(echoed.size(), 1);
        const std::string line = echoed.first().toStdString();
        EXPECT_TRUE(echoed.first().startsWith(QStringLiteral("Target.WriteU16"))) << line;
        EXPECT_TRUE(echoed.first().contains(QStringLiteral("0x20001002"))) << line;
        EXPECT_TRUE(echoed.first().contains(QLatin1String(c.hex))) << line;
        Bytes expected = before;
        expected[2] = U8(c.value);
        expected[3] = U8(c.value >> 8);
        EXPECT_EQ(OnDevice([&] { return RawRead(base, U32(expected.size())); }), expected);
        EXPECT_TRUE(Shows(half, c.value));
    }
}

// A fixture on the simulated Cortex-M4 core with the window over its description files; the
// core's PC moved to the symbol and the target run to the stop symbol.
class RegistersOnCortexM4 : public RegistersOnTarget
{
protected:
    void SetUp() override { RunHaltTest::SetUp(); }
    void StartFixture(const char* name, const char* core, const char* entry, const char* stop)
    {
        device->LockJobs();
        device->SetConfigParam(DCP_DEVICE_NAME, core);
        device->UnlockJobs();
        CDemoFirmware fw;
        ASSERT_TRUE(fw.Load(name));
        ASSERT_NO_FATAL_FAILURE(ConnectAndDownload(fw));
        ASSERT_NO_FATAL_FAILURE(OpenProgram(name));
        CDeviceTestAccess::SetProgramStarted(true);
        if (entry) {
            ASSERT_EQ(OnDevice([&] { return TARVOARM_WriteReg(TARVO_CM_REG_PC, fw.Symbol(entry)); }), 0);
        }
        CStepListener steps;
        ASSERT_NO_FATAL_FAILURE(RunToAddr(steps, fw.Symbol(stop)));
        ASSERT_NO_FATAL_FAILURE(OpenWindow("CPU/Cortex-M4.svd"));
        InstallCommands();
    }
};

// A float register takes the single-precision bits of the number typed.
TEST_F(RegistersOnCortexM4, FloatRegisterTakesTheNumbersBits)
{
    ASSERT_NO_FATAL_FAILURE(StartFixture("frames_cm4f.elf", "Cortex-M4F", nullptr, "main"));
    RegItem* s0 = Find(QStringLiteral("S0"));
    ASSERT_NE(s0, nullptr);
    Reveal(s0);
    ASSERT_TRUE(ValuesShown({s0}));
    const QStringList echoed = Edit(s0, QStringLiteral("1.5"));
    ASSERT_EQ(echoed.size(), 1);
    EXPECT_TRUE(echoed.first().contains(QStringLiteral("0x3FC00000"))) << echoed.first().toStdString();
    EXPECT_EQ(ProbeReg(static_cast<RegRegister*>(s0)->index), 0x3FC00000u);
    EXPECT_TRUE(Shows(s0, 0x3FC00000));
}

// After a store to a hole in the memory map the fault status holds PRECISERR and BFARVALID.
// Clearing the PRECISERR field writes its bit alone, so BFARVALID stays set.
TEST_F(RegistersOnCortexM4, ClearingOneFaultFlagLeavesTheOthers)
{
    ASSERT_NO_FATAL_FAILURE(StartFixture("itblocks_cm4.elf", "Cortex-M4", "StoreUnmapped", "Fault_Handler"));
    constexpr U32 kCfsr = 0xE000ED28;
    constexpr U32 kPreciseErr = 1u << 9;
    constexpr U32 kBfarValid = 1u << 15;
    ASSERT_EQ(OnDevice([&] { return StepTest::ReadWord(kCfsr); }) & (kPreciseErr | kBfarValid),
              kPreciseErr | kBfarValid);
    RegItem* preciseErr = Find(QStringLiteral("PRECISERR"));
    ASSERT_NE(preciseErr, nullptr);
    Reveal(preciseErr);
    ASSERT_TRUE(Shows(preciseErr, 1));
    const QStringList echoed = Edit(preciseErr, QStringLiteral("0"));
    ASSERT_EQ(echoed.size(), 1);
    EXPECT_TRUE(echoed.first().startsWith(QStringLiteral("Target.WriteU32"))) << echoed.first().toStdString();
    EXPECT_TRUE(echoed.first().contains(QStringLiteral("0x200"))) << echoed.first().toStdString();
    const U32 cfsr = OnDevice([&] { return StepTest::ReadWord(kCfsr); });
    EXPECT_EQ(cfsr & kPreciseErr, 0u);
    EXPECT_EQ(cfsr & kBfarValid, kBfarValid);
    EXPECT_TRUE(Shows(preciseErr, 0));
}

// Over the GDB backend to QEMU, which holds the same demo: the halted core rows equal the probe's
// reads through that backend.
class RegistersOverGdb : public RegistersOnTarget
{
protected:
    void SetUp() override { RunHaltTest::SetUp(); }
    void TearDown() override
    {
        RegistersOnTarget::TearDown();
        m_server.reset();
    }
    std::unique_ptr<CGdbTestServer> m_server;
};

TEST_F(RegistersOverGdb, HaltedCoreRowsEqualTheProbesRegisters)
{
    std::string why;
    m_server = SelectQemu(device, &why);
    if (!m_server) GTEST_SKIP() << why;
    Drain();
    ConnectAndStartAtMain(listener);
    ASSERT_TRUE(device->IsConnected());
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    ASSERT_TRUE(CoreValuesShown());
    const QList<RegItem*> regs = CRegistersDataModel::CollectRegisters(core);
    ASSERT_FALSE(regs.isEmpty());
    for (const RegItem* item : regs) {
        const auto* reg = static_cast<const RegRegister*>(item);
        bool valid = false;
        const U32 value = U32(model->GetRegisterValue(reg, &valid));
        // One the target does not give is not available, never a value.
        if (!Described(reg->index)) {
            EXPECT_FALSE(valid) << reg->name.toStdString();
            continue;
        }
        EXPECT_EQ(value, ProbeReg(reg->index)) << reg->name.toStdString();
    }
    const RegItem* pc = model->FindItemInTree(core, QStringLiteral("R15"));
    ASSERT_NE(pc, nullptr);
    bool valid = false;
    EXPECT_EQ(U32(model->GetRegisterValue(pc, &valid)), kDemoMain);

    // An edit reaches QEMU's core and comes back in the row.
    InstallCommands();
    RegItem* r0 = model->FindItemInTree(core, QStringLiteral("R0"));
    ASSERT_NE(r0, nullptr);
    const U32 value = ProbeReg(0) == 0x1234u ? 0x4321u : 0x1234u;
    EXPECT_EQ(Edit(r0, QStringLiteral("0x") + QString::number(value, 16)).size(), 1);
    EXPECT_EQ(ProbeReg(0), value);
    EXPECT_TRUE(Shows(r0, value));
}

} // namespace
