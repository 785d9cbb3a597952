// The windows and dialogs the main window creates before their own content is built: each in a
// dock frame with its name, the shared no-content text and "none" for every query, and the few
// operations that need no view done for real.
#include "../framework/ModelCheck.h"
#include "GuiTest.h"
#include "ScriptedPrompter.h"
#include "device/RunHaltSupport.h"
#include "gui/analysis/Profile.h"
#include "gui/data/RegisterWindow.h"
#include "gui/framework/DockWindow.h"
#include "gui/framework/NameListModel.h"
#include "gui/source/DisassemblyWindow.h"
#include "script/Action.h"

#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

struct StandIn
{
    const char* dockName;
    std::function<CWindow*(QWidget*)> make;
    QString name;
    // The queries of the window, each answering "none".
    std::function<void(CWindow*)> answersNone;
};

template <class T> T* As(CWindow* window)
{
    T* typed = qobject_cast<T*>(window);
    EXPECT_NE(typed, nullptr);
    return typed;
}

class StandInWindows : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        CDeviceTestAccess::SetConnected(false);
        CDeviceTestAccess::SetHalted(false);
    }
};

TEST_F(StandInWindows, ProfileCountersAnswerNoProfileRead)
{
    EXPECT_EQ(Profile::GetTotalCount(), 0u);
    EXPECT_EQ(Profile::GetInstExecCount(0x80), 0u);
    EXPECT_EQ(Profile::GetRangeFetchCount(0x80, 0x100), 0u);
    EXPECT_EQ(Profile::GetRangeNotExecCount(0x80, 0x80), 0u);
    EXPECT_EQ(Profile::GetRangeCoverageColor(0x80, 0x100), 0xff000000u);
}

TEST_F(StandInWindows, RegisterWindowServesTheProjectsRegisterLookups)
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

} // namespace
