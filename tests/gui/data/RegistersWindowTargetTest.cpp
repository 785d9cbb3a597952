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

} // namespace
