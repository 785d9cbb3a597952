// The windows and dialogs the main window creates before their own content is built: each in a
// dock frame with its name, the shared no-content text and "none" for every query, and the few
// operations that need no view done for real.
#include "../framework/ModelCheck.h"
#include "GuiTest.h"
#include "ScriptedPrompter.h"
#include "device/RunHaltSupport.h"
#include "gui/analysis/DataGraphSettingsDialog.h"
#include "gui/analysis/DataGraphWindow.h"
#include "gui/analysis/DisassemblyExportDialog.h"
#include "gui/analysis/Profile.h"
#include "gui/analysis/TimelineWindow.h"
#include "gui/data/RegisterWindow.h"
#include "gui/dialogs/ProjectWizard.h"
#include "gui/dialogs/TarvoSettingsDialog.h"
#include "gui/dialogs/TraceSettingsDialog.h"
#include "gui/framework/DockWindow.h"
#include "gui/framework/NameListModel.h"
#include "gui/source/DisassemblyWindow.h"
#include "script/Action.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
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

TEST_F(StandInWindows, EachIsEmptyInItsDockAndAnswersNone)
{
    const StandIn standIns[] = {
        {"Data Graph", [](QWidget* p) { return new CDataGraphWindow(p); }, "Data Graph",
         [](CWindow* w) { EXPECT_TRUE(As<CDataGraphWindow>(w)->GetExpressions().isEmpty()); }},
        {"Timeline", [](QWidget* p) { return new CTimelineWindow(p); }, "Timeline", nullptr},
    };

    QMainWindow host;
    host.resize(600, 400);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    for (const StandIn& s : standIns) {
        SCOPED_TRACE(s.dockName);
        auto* dock = new CDockWindow(&host);
        dock->setObjectName(QLatin1String(s.dockName));
        dock->setWindowTitle(QLatin1String(s.dockName));
        CWindow* window = s.make(dock);
        dock->setWidget(window);
        host.addDockWidget(Qt::LeftDockWidgetArea, dock);
        dock->show();
        QCoreApplication::processEvents();

        EXPECT_EQ(window->GetName(), s.name);
        EXPECT_TRUE(window->IsEmpty());
        for (int state : {CWindow::STATE_RUNNING, CWindow::STATE_HALTED, CWindow::STATE_NOT_CONNECTED})
            EXPECT_EQ(window->GetEmptyWindowText(state), Gui::GetNoContentText());
        if (QWidget* content = window->centralWidget()) {
            EXPECT_TRUE(content->isHidden());
        }
        if (auto* table = qobject_cast<CModelViewWindow*>(window)) {
            ASSERT_NE(table->GetModel(), nullptr);
            EXPECT_EQ(table->GetModel()->rowCount(), 0);
            CModelCheck check(table->GetModel());
        }
        if (s.answersNone) s.answersNone(window);
        Action::UnlinkWindowActions(window);
        delete dock;
    }
}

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

// Expressions handed to the data graph window are listed as given, never evaluated.
TEST_F(StandInWindows, DataGraphListsItsExpressions)
{
    CDataGraphWindow graph;
    for (CModelViewWindow* window : std::initializer_list<CModelViewWindow*>{&graph}) {
        SCOPED_TRACE(window->objectName().toStdString());
        CModelCheck check(window->GetModel());
        window->Add(QStringLiteral("counter"));
        window->Add(QStringLiteral("  buffer[2] + 1 "));
        window->Add(QStringLiteral("counter"));
        window->Add(QStringLiteral(" "));
        EXPECT_FALSE(window->IsEmpty());
        QAbstractItemModel* model = window->GetModel();
        ASSERT_EQ(model->rowCount(), 2);
        EXPECT_EQ(model->index(1, 0).data().toString(), "buffer[2] + 1");
        for (int column = 1; column < model->columnCount(); ++column)
            EXPECT_FALSE(model->index(0, column).data().isValid());
        window->Remove(QStringLiteral("counter"));
        window->Remove(QStringLiteral("unknown"));
        EXPECT_EQ(model->rowCount(), 1);
    }
    EXPECT_EQ(graph.GetExpressions(), QStringList{"buffer[2] + 1"});
    graph.SetPreference(CDataGraphWindow::kPrefSamplingSpeed, 1000);
    EXPECT_EQ(graph.GetSamplingSpeed(), 1000);
}

// Rejected unless accepted with values; each runs through the prompter.
TEST_F(StandInWindows, DialogsRejectUnlessAcceptedWithValues)
{
    CTarvoSettingsDialog tarvo;
    CProjectWizard wizard;
    CTraceSettingsDialog trace;
    CDataGraphSettingsDialog graph;
    CDisassemblyExportDialog exportDialog;
    for (CFieldsDialog* dialog :
         std::initializer_list<CFieldsDialog*>{&tarvo, &wizard, &trace, &graph, &exportDialog}) {
        SCOPED_TRACE(dialog->objectName().toStdString());
        ScriptedPrompts().ExpectDialog(dialog->windowTitle(), {Answer::Press(QDialogButtonBox::Cancel)});
        EXPECT_FALSE(dialog->Run());
        EXPECT_EQ(dialog->GetResult(), 0);
        ScriptedPrompts().ExpectDialog(dialog->windowTitle(), {Answer::Press(QDialogButtonBox::Ok)});
        EXPECT_TRUE(dialog->Run());
        EXPECT_EQ(dialog->GetResult(), 1);
    }
    EXPECT_TRUE(tarvo.GetSettingsXml().isEmpty());
    exportDialog.SetAddressRange(0x80, 0x1FF);
    EXPECT_EQ(exportDialog.findChild<QLineEdit*>(QStringLiteral("lineEditStart"))->text(), "0x80");
    EXPECT_EQ(exportDialog.findChild<QLineEdit*>(QStringLiteral("lineEditEnd"))->text(), "0x1FF");
    EXPECT_EQ(exportDialog.GetFunctionBox()->count(), 0);
}

} // namespace
