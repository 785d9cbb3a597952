// The register window on the simulated target halted at main: its core register rows equal the
// probe's registers, painting the core group reads it with one request, and while the target
// runs the values read "--------".
#include "GuiTest.h"
#include "MemoryWindowSupport.h"
#include "device/RunHaltSupport.h"
#include "gui/data/RegisterWindow.h"
#include "probe/TarvoRegs.h"

#include <QTest>
#include <QTreeView>

#include <memory>

namespace {

const QString kRegTargetConfig = QStringLiteral(ZELVO_CONFIG_DIR "/");

testing::Environment* const regsProviderFirst = testing::AddGlobalTestEnvironment(new CDataProviderFirst);

class RegistersOnTarget : public RunHaltTest
{
protected:
    void SetUp() override
    {
        RunHaltTest::SetUp();
        StartAtMain(listener);
        window = std::make_unique<CRegisterWindow>();
        window->resize(420, 760);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        model = window->GetRegistersModel();
        model->AddSvdFile(
            {kRegTargetConfig + "CPU/Cortex-M3.svd", kRegTargetConfig + "Peripherals/sim_system.svd"});
        core = model->GetTopLevelItems().value(0);
        ASSERT_NE(core, nullptr);
        window->ExpandItem(window->MapFromSource(model->IndexOfItem(core)));
    }
    void TearDown() override
    {
        window.reset();
        RunHaltTest::TearDown();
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
                if (!valid) return false;
            }
            return true;
        });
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

    CRunListener listener;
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

} // namespace
