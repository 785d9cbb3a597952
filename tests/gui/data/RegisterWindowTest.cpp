// The register window without a target: the CPU description file of a core, the project's files
// loaded by Init, the empty state, the names and indexes it answers, the field menu and formats,
// clicks, expansions and location results.
#include "gui/data/RegisterWindow.h"
#include "GuiTest.h"
#include "RegistersSupport.h"
#include "app/App.h"
#include "device/CallStack.h"
#include "device/DeviceTestSupport.h"
#include "files/FileFinder.h"
#include "files/TvFile.h"
#include "gui/framework/ModelCheck.h"
#include "script/Project.h"
#include "script/RegisterServices.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>

#include <memory>

namespace {

// The project's register lookups: the window serves them while it exists, the stand-in of the
// services before and after.
class RegisterServicesTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        CDeviceTestAccess::SetConnected(false);
        CDeviceTestAccess::SetHalted(false);
    }
};

TEST_F(RegisterServicesTest, TheWindowServesTheProjectsRegisterLookups)
{
    EXPECT_EQ(IRegisterServices::Get()->FindItemByName(QStringLiteral("pc")), 15);
    {
        CRegisterWindow registers;
        EXPECT_EQ(IRegisterServices::Get(), &registers);
        const struct
        {
            const char* name;
            int index;
        } cases[] = {{"R0", 0},       {"sp", 13},  {"PC", 15},  {"xPSR", 16},
                     {"CONTROL", 25}, {"S31", 58}, {"R16", -1}, {"", -1}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(registers.GetTarvoRegIdx(QLatin1String(c.name)), c.index);
            if (c.index >= 0) {
                EXPECT_EQ(registers.GetRegName(c.index).compare(QLatin1String(c.name), Qt::CaseInsensitive),
                          0);
            }
        }
        EXPECT_TRUE(registers.GetRegName(59).isEmpty());
        EXPECT_TRUE(registers.GetRegName(-1).isEmpty());
    }
    // Gone with the window: the stand-in answers again.
    EXPECT_NE(IRegisterServices::Get(), nullptr);
    EXPECT_EQ(IRegisterServices::Get()->FindItemByName(QStringLiteral("R1")), 1);
}

const QString kWinConfig = QStringLiteral(ZELVO_CONFIG_DIR "/");

class RegisterWindowTest : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        savedAppDir = App::GetAppDir();
        // The description files ship in the Config folder beside the program.
        App::SetAppDir(QStringLiteral(ZELVO_CONFIG_DIR "/.."));
        TvFile::ClearFileFinder();
        CDeviceTestAccess::SetDeviceFamily(DF_CORTEX_M3);
        window = std::make_unique<CRegisterWindow>();
        model = window->GetRegistersModel();
        check = std::make_unique<CModelCheck>(model);
    }
    void TearDown() override
    {
        check.reset();
        window.reset();
        CProject::Instance()->ClearSvdFiles();
        CDeviceTestAccess::SetConnected(false);
        CDeviceTestAccess::SetHalted(false);
        CDeviceTestAccess::SetCoreName("");
        TvFile::ClearFileFinder();
        App::SetAppDir(savedAppDir);
        DeviceTest::TearDown();
    }
    void LoadSystem()
    {
        model->AddSvdFile({kWinConfig + "CPU/Cortex-M3.svd", kWinConfig + "Peripherals/sim_system.svd"});
    }
    RegItem* Find(const QString& name) const { return FindRegItem(model, name); }
    QModelIndex ViewIndex(const QString& name, int column = 0) const
    {
        return window->MapFromSource(model->IndexOfItem(Find(name), column));
    }
    void Expand(const QString& name)
    {
        for (RegItem* at = Find(name); at; at = at->parent)
            window->ExpandItem(window->MapFromSource(model->IndexOfItem(at)));
    }

    QString savedAppDir;
    std::unique_ptr<CRegisterWindow> window;
    std::unique_ptr<CModelCheck> check;
    CRegistersDataModel* model = nullptr;
};

// Of the family names a core name contains, the last in the search order names the file; a core
// name without one is a file name itself; a file that is not there gives no path.
TEST_F(RegisterWindowTest, CpuDescriptionFileOfACore)
{
    EXPECT_TRUE(window->GetSVDFilePathForCore(QStringLiteral("ARM926EJ-S")).isEmpty());
    QTemporaryDir extra;
    WriteRegisterFile(extra, QStringLiteral("ARM9.svd"), "<cpu/>");
    WriteRegisterFile(extra, QStringLiteral("MyCore.svd"), "<cpu/>");
    TvFile::AddSearchPath(extra.path());
    const struct
    {
        const char* core;
        const char* file;
    } cases[] = {
        {"Cortex-M4F", "Cortex-M4.svd"},
        {"Cortex-M0+", "Cortex-M0.svd"},
        {"Cortex-M3 r2p0", "Cortex-M3.svd"},
        {"Cortex-M3", "Cortex-M3.svd"},
        {"ARM926EJ-S", "ARM9.svd"},
        {"MyCore", "MyCore.svd"},
        {"NoSuchCore", ""},
        {"cortex-m3", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.core);
        const QString path = window->GetSVDFilePathForCore(QLatin1String(c.core));
        EXPECT_EQ(TvFile::GetFileName(path), QLatin1String(c.file));
        if (*c.file) {
            EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        }
    }
    CDeviceTestAccess::SetCoreName("Cortex-M4F");
    EXPECT_EQ(TvFile::GetFileName(window->GetDefaultCpuSvdFile()), QStringLiteral("Cortex-M4.svd"));
}

TEST_F(RegisterWindowTest, FormAndColumns)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Registers"));
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_EQ(window->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(window->GetColumnMonospaced(0), 2);
    EXPECT_EQ(window->GetColumnMonospaced(1), 1);
    EXPECT_TRUE(window->IsColumnHighlightChanges(1));
    EXPECT_FALSE(window->IsSortingEnabled());
}

// Init loads the project's files only with a known device; a file that does not resolve is left
// out, and the first row comes expanded.
TEST_F(RegisterWindowTest, InitLoadsTheProjectsFilesForAKnownDevice)
{
    CProject* project = CProject::Instance();
    CDeviceTestAccess::SetDeviceIndex(-1);
    project->AddSvdFile(QStringLiteral("$(ConfigDir)/Peripherals/sim_system.svd"));
    EXPECT_EQ(model->rowCount(), 0);
    CDeviceTestAccess::SetDeviceIndex(0);
    project->AddSvdFile(QStringLiteral("missing.svd"));
    // As a project that names its device file gets the core's file added after it.
    project->AddSvdFile(QStringLiteral("Cortex-M3.svd"));
    const QStringList files = window->GetSvdFiles();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(TvFile::GetFileName(files[0]), QStringLiteral("sim_system.svd"));
    EXPECT_EQ(TvFile::GetFileName(files[1]), QStringLiteral("Cortex-M3.svd"));
    EXPECT_TRUE(window->HasCpuSvdFile());
    EXPECT_TRUE(window->HasPeripheralSvdFile());
    EXPECT_TRUE(window->HasPeripheralSvdFile(files[0]));
    EXPECT_FALSE(window->HasPeripheralSvdFile(files[1]));
    ASSERT_GT(model->rowCount(), 0);
    EXPECT_TRUE(window->IsItemExpanded(window->MapFromSource(model->index(0, 0))));

    // Another core: the device files stay, the CPU file follows the core.
    QStringList out{QStringLiteral("stale.svd")};
    CDeviceTestAccess::SetCoreName("Cortex-M3");
    EXPECT_FALSE(window->UpdateCpuSvdFile(out));
    CDeviceTestAccess::SetCoreName("Cortex-M4");
    EXPECT_TRUE(window->UpdateCpuSvdFile(out));
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(TvFile::GetFileName(out[0]), QStringLiteral("sim_system.svd"));
    EXPECT_EQ(TvFile::GetFileName(out[1]), QStringLiteral("Cortex-M4.svd"));
    project->ClearSvdFiles();
    EXPECT_EQ(model->rowCount(), 0);
}

TEST_F(RegisterWindowTest, EmptyWhileDisconnectedEvenWithATree)
{
    LoadSystem();
    EXPECT_TRUE(window->IsEmpty());
    CDeviceTestAccess::SetConnected(true);
    EXPECT_FALSE(window->IsEmpty());
    window->Clear();
    EXPECT_TRUE(window->IsEmpty());
    EXPECT_EQ(model->rowCount(), 0);
}

TEST_F(RegisterWindowTest, NamesAndIndexes)
{
    LoadSystem();
    const CCopReg none(U32(-1), U32(-1), U32(-1), U32(-1), U32(-1));
    EXPECT_EQ(window->GetTarvoRegIdx(QStringLiteral("sp")), 13);
    EXPECT_EQ(window->GetTarvoRegIdx(QStringLiteral("nothing")), -1);
    EXPECT_EQ(window->GetRegIdx(QStringLiteral("R0")), 0);
    EXPECT_EQ(window->GetRegIdx(QStringLiteral("pc")), 15);
    // CONTROL has a probe index but no place in the mode's register list.
    EXPECT_GE(window->GetTarvoRegIdx(QStringLiteral("CONTROL")), 0);
    EXPECT_EQ(window->GetRegIdx(QStringLiteral("CONTROL")), -1);
    EXPECT_EQ(window->GetRegName(13), QStringLiteral("R13"));
    EXPECT_EQ(window->GetCopReg(QStringLiteral("SCTLR")), none);
    EXPECT_EQ(window->GetCopReg(QStringLiteral("CpNum=15,CRn=")), none);
    U32 indexes[] = {0, 1};
    I64 values[] = {5, 6};
    window->SetRegValues(2, indexes, values);
    EXPECT_EQ(window->GetRegValue(1), 6);
    EXPECT_EQ(window->GetRegValue(2), -1);
    bool valid = false;
    EXPECT_EQ(window->GetValue(model->IndexOfItem(Find(QStringLiteral("R0"))), valid), 5u);
    EXPECT_TRUE(valid);
    EXPECT_EQ(window->GetValue(model->IndexOfItem(Find(QStringLiteral("SysTick"))), valid), 0u);
    EXPECT_FALSE(valid);
}

// A field's own format entry is disabled: fields share one format, which "Display All As" on a
// field changes without touching the registers' format.
TEST_F(RegisterWindowTest, FieldsShareOneFormat)
{
    LoadSystem();
    CDeviceTestAccess::SetConnected(true);
    Expand(QStringLiteral("ENABLE"));
    window->SetCurrentIndex(ViewIndex(QStringLiteral("ENABLE")));
    QMenu fieldMenu;
    window->FillContextMenu(&fieldMenu);
    QAction* itemFormat = nullptr;
    QAction* allFormat = nullptr;
    for (QAction* action : fieldMenu.actions()) {
        if (action->text() == QStringLiteral("Displa&y As")) itemFormat = action;
        if (action->text() == QStringLiteral("Display &All As")) allFormat = action;
    }
    ASSERT_NE(itemFormat, nullptr);
    ASSERT_NE(allFormat, nullptr);
    EXPECT_FALSE(itemFormat->isEnabled());
    EXPECT_TRUE(allFormat->isEnabled());

    const int registerFormat = window->GetDisplayFormat();
    window->SetDisplayFormat(10);
    EXPECT_EQ(model->GetFieldDisplayFormat(), 10);
    EXPECT_EQ(window->GetDisplayFormat(), registerFormat);
    EXPECT_TRUE(window->actionWinSetDisplayFormatDec->isChecked());

    window->SetCurrentIndex(ViewIndex(QStringLiteral("CSR")));
    QMenu registerMenu;
    window->FillContextMenu(&registerMenu);
    for (QAction* action : registerMenu.actions())
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    window->SetDisplayFormat(16);
    EXPECT_EQ(window->GetDisplayFormat(), 16);
    EXPECT_EQ(model->GetFieldDisplayFormat(), 10);

    // Off every row only the window's format menu.
    window->ClearCurrentIndex();
    QMenu none;
    window->FillContextMenu(&none);
    ASSERT_FALSE(none.actions().isEmpty());
    EXPECT_EQ(none.actions().first()->text(), QStringLiteral("Display &All As"));
}

// A peripheral register selects its address, read or not; a CPU register or field its value once
// read; a group nothing.
TEST_F(RegisterWindowTest, ClicksSelectAnAddressOrAValue)
{
    LoadSystem();
    Expand(QStringLiteral("RVR"));
    Expand(QStringLiteral("R0"));
    model->SetRegValue(0, 0x1234, false);
    QSignalSpy selected(window.get(), &CWindow::InstrSelected);
    const struct
    {
        const char* name;
        I64 address; // -1: nothing selected
    } cases[] = {{"RVR", 0xE000E014}, {"SysTick", -1}, {"R0", 0x1234}, {"R1", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        selected.clear();
        window->OnItemClicked(ViewIndex(QLatin1String(c.name)));
        if (c.address < 0) {
            EXPECT_TRUE(selected.isEmpty());
        } else {
            ASSERT_EQ(selected.size(), 1);
            EXPECT_EQ(selected.first().first().toLongLong(), c.address);
        }
    }
}

// Fields that come into view take their value as it is: they show no change.
TEST_F(RegisterWindowTest, FieldsShownOnExpansionShowNoChange)
{
    LoadSystem();
    RegItem* psr = Find(QStringLiteral("xPSR"));
    ASSERT_NE(psr, nullptr);
    ASSERT_FALSE(psr->children.isEmpty());
    model->SetRegValue(static_cast<RegRegister*>(psr)->index, 0x61000000, false);
    const QModelIndex field = model->IndexOfItem(psr->children.first(), 1);
    EXPECT_NE(window->GetItemChangeLevel(field), 4);
    Expand(QStringLiteral("xPSR"));
    window->OnItemExpanded(ViewIndex(QStringLiteral("xPSR")));
    for (const RegItem* child : psr->children)
        EXPECT_EQ(window->GetItemChangeLevel(model->IndexOfItem(child, 1)), 4) << child->name.toStdString();
}

// A register location's bytes reach the register rows; other sizes and kinds are dropped, as is
// everything while the window is empty.
TEST_F(RegisterWindowTest, LocationResultsReachTheRegisterRows)
{
    LoadSystem();
    window->show();
    U8 bytes[8] = {0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0};
    ELF_SYM_LOC location{};
    location.kind = ELF_LOC_REG;
    location.reg = 2;
    window->OnDeviceReadLocDone(location, 4, bytes);
    EXPECT_EQ(window->GetRegValue(2), -1) << "dropped while disconnected";
    CDeviceTestAccess::SetConnected(true);
    window->OnDeviceReadLocDone(location, 3, bytes);
    EXPECT_EQ(window->GetRegValue(2), -1);
    location.kind = ELF_LOC_CONST;
    window->OnDeviceReadLocDone(location, 4, bytes);
    EXPECT_EQ(window->GetRegValue(2), -1);
    location.kind = ELF_LOC_REG;
    window->OnDeviceReadLocDone(location, 2, bytes);
    EXPECT_EQ(window->GetRegValue(2), 0x5678);
    window->OnDeviceReadLocDone(location, 4, bytes);
    EXPECT_EQ(window->GetRegValue(2), 0x12345678);
    // A caller's frame selected: the core's results are dropped.
    CCallStack::GetInstance()->selectedFrame = 2;
    location.reg = 3;
    window->OnDeviceReadLocDone(location, 4, bytes);
    CCallStack::GetInstance()->selectedFrame = 0;
    EXPECT_EQ(window->GetRegValue(3), -1);
    CDeviceTestAccess::SetConnected(false);
}

} // namespace
