// F9 in the focused functions window sets a breakpoint where gdb stops on the function and clears
// every breakpoint inside it, through the main window's breakpoint commands on the simulated
// target; the marks follow the device's completions.
#include "../../elf/GdbAnswers.h"
#include "MainWindowSupport.h"

#include "device/ICACHE.h"
#include "elf/ElfWrap.h"
#include "files/FileFinder.h"
#include "gui/source/FunctionsDataModel.h"
#include "gui/source/FunctionsWindow.h"
#include "gui/source/SourceFilesDataModel.h"
#include "gui/source/SourceFilesWindow.h"
#include "gui/source/SourceWindow.h"
#include "probe/DemoFirmware.h"

#include <QAbstractItemView>
#include <QComboBox>

namespace {

class FunctionsWindowTargetTest : public MainWindowCommandsTest
{
protected:
    void SetUp() override
    {
        MainWindowCommandsTest::SetUp();
        OpenDemo();
        ConnectHalted();
        functions = ShowDocked<CFunctionsWindow>(window);
        ASSERT_NE(functions, nullptr);
        functions->Init();
        ASSERT_FALSE(functions->IsEmpty());
    }

    // The row that shows the name.
    QModelIndex Function(const char* name) const
    {
        CFunctionsDataModel* model = functions->GetFunctionsModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data().toString() == QLatin1String(name)) return model->index(row, 0);
        }
        return QModelIndex();
    }
    bool Marked(const QModelIndex& index) const
    {
        return functions->GetFunctionsModel()->GetItem(index).breakpointMark;
    }
    // F9 on the view, with the focus in it.
    void PressF9()
    {
        QWidget* view = functions->GetView();
        QApplication::setActiveWindow(window);
        view->setFocus();
        ASSERT_TRUE(WaitUntil([this] { return functions->HasFocus(); }));
        functions->UpdateActions();
        QTest::keyClick(view, Qt::Key_F9);
        WaitIdle();
        Drain();
    }

    CFunctionsWindow* functions = nullptr;
};

TEST_F(FunctionsWindowTargetTest, F9SetsAtTheStartAndClearsEveryBreakpointInside)
{
    const QModelIndex middle = Function("Middle");
    ASSERT_TRUE(middle.isValid());
    const U32 start = SymAddr("Middle");
    functions->SetCurrentIndex(functions->MapFromSource(middle));

    QAction* global = Action::GetQAction(Action::CMD_BpSet);
    ASSERT_NE(global, nullptr);
    global->setVisible(true);
    CTriggerRecorder sets(Action::CMD_BreakSet);
    PressF9();
    EXPECT_EQ(sets.args, QList<QStringList>{{QString::asprintf("0x%08X", start)}});
    ASSERT_TRUE(WaitUntil([&] { return Marked(middle); }));
    EXPECT_EQ(device->GetBreakpoint(start).state, BP_STATE_ON);
    SaveWidgetPng(functions, QStringLiteral("functions_target"));
    // The program-wide F9 actions stay out of the way while the window has the focus.
    EXPECT_FALSE(global->isVisible());
    EXPECT_TRUE(functions->actionFuncClearAllBP->isVisible());
    EXPECT_FALSE(functions->actionFuncSetBP->isVisible());

    // Two more inside the function, one outside: F9 clears the three inside, in list order.
    for (U32 address : {start + 4, start + 2, SymAddr("Top")})
        device->ScheduleSetBreakpoint(address, BP_STATE_ON, BP_TYPE_ANY);
    WaitIdle();
    Drain();
    CTriggerRecorder clears(Action::CMD_BreakClear);
    PressF9();
    EXPECT_EQ(clears.args, QList<QStringList>({{QString::asprintf("0x%08X", start)},
                                               {QString::asprintf("0x%08X", start + 4)},
                                               {QString::asprintf("0x%08X", start + 2)}}));
    ASSERT_TRUE(WaitUntil([&] { return !Marked(middle); }));
    EXPECT_EQ(device->GetBreakpointCount(), 1);
    EXPECT_TRUE(Marked(Function("Top")));

    // A disabled breakpoint marks nothing and leaves Set on offer.
    device->ScheduleSetBreakpoint(start + 2, BP_STATE_DISABLED, BP_TYPE_ANY);
    WaitIdle();
    Drain();
    EXPECT_EQ(device->GetBreakpoint(start + 2).state, BP_STATE_DISABLED);
    EXPECT_FALSE(Marked(middle));
    functions->UpdateActions();
    EXPECT_TRUE(functions->actionFuncSetBP->isVisible());

    // A completed clear-all takes every mark.
    device->ScheduleClearAllBreakpoints();
    WaitIdle();
    Drain();
    EXPECT_FALSE(Marked(Function("Top")));

    // The focus elsewhere gives the program-wide actions back.
    window->GetSourceWindow()->setFocus();
    EXPECT_TRUE(WaitUntil([this] { return !functions->HasFocus(); }));
    EXPECT_TRUE(global->isVisible());
}

// F9 on a function sets where gdb's break FUNC stops: past the prologue in a unit compiled without
// optimisation (a constructor's member initialisers and a one-line member within it), at the entry
// in an optimised one.
TEST_F(FunctionsWindowTargetTest, F9SetsWhereGdbStopsOnTheFunction)
{
    const struct
    {
        const char* fixture;
        const char* function;
        const char* row = nullptr; // the window's name, where not the name broken on: gdb's declaration
    } rows[] = {{"lines_o0_dw4", "Chain"},
                {"lines_o0_dw5", "main"},
                {"lines_os_dw4", "Chain"},
                {"cpp_o0", "sensor::Filter::Filter", "sensor::Filter::Filter(int)"},
                {"cpp_o0", "sensor::Shape::Area", "sensor::Shape::Area() const"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.fixture) + " " + row.function);
        const QString gdb = GdbAnswers::Read(row.fixture).funcBreak.value(QLatin1String(row.function));
        ASSERT_FALSE(gdb.isEmpty());
        const U32 expected = gdb.section(QLatin1Char(' '), 0, 0).toUInt(nullptr, 16);
        device->LockJobs();
        const int opened = ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/%1.elf").arg(row.fixture));
        device->UnlockJobs();
        ASSERT_EQ(opened, 0);
        functions->Init();
        const QModelIndex function = Function(row.row ? row.row : row.function);
        ASSERT_TRUE(function.isValid());
        functions->SetCurrentIndex(functions->MapFromSource(function));
        CTriggerRecorder sets(Action::CMD_BreakSet);
        PressF9();
        EXPECT_EQ(sets.args, QList<QStringList>{{QString::asprintf("0x%08X", expected)}});
        ASSERT_TRUE(WaitUntil([&] { return Marked(function); }));
        EXPECT_EQ(device->GetBreakpoint(expected).state, BP_STATE_ON);
        device->ScheduleClearAllBreakpoints();
        WaitIdle();
        Drain();
    }
}

// The source files window docked in the main window, the demo's sources found and the core
// halted: every file exists, and the files with code are "compiled" with an address.
TEST_F(MainWindowCommandsTest, SourceFilesWindowListsTheDemoInTheHaltedMainWindow)
{
    OpenDemoWithSources();
    ConnectHalted();
    auto* files = ShowDocked<CSourceFilesWindow>(window);
    ASSERT_NE(files, nullptr);
    files->Init();
    Drain();
    const QAbstractItemModel* view = files->GetView()->model();
    ASSERT_GT(view->rowCount(), 0);
    int compiled = 0;
    for (int row = 0; row < view->rowCount(); ++row) {
        const QString status = view->index(row, CSourceFilesDataModel::kColumnStatus).data().toString();
        SCOPED_TRACE(view->index(row, CSourceFilesDataModel::kColumnPath).data().toString().toStdString());
        EXPECT_TRUE(view->index(row, 0).data(Qt::UserRole + 2).toBool());
        if (status != QLatin1String("compiled")) continue;
        ++compiled;
        EXPECT_FALSE(view->index(row, CSourceFilesDataModel::kColumnAddress).data().toString().isEmpty());
    }
    EXPECT_GT(compiled, 0);
    EXPECT_FALSE(SaveWidgetPng(window, QStringLiteral("MainWindowSourceFilesHalted")).isEmpty());
    EXPECT_FALSE(SaveWidgetPng(files, QStringLiteral("SourceFilesHalted")).isEmpty());
    TvFile::ClearFileFinder();
}

// With the core known the instruction cache decodes Thumb: util.c of the -O0 program holds 144
// lines of code in objdump, of which 3 are literal words.
TEST_F(MainWindowCommandsTest, SourceFilesCountTheInstructionsOfAFile)
{
    ConnectHalted();
    TvFile::ClearFileFinder();
    TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
    device->LockJobs();
    ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/cm4_o0_dw4.elf")), 0);
    device->UnlockJobs();
    ICACHE_Init();
    const QString util = ElfWrap::GetFilePath(ElfWrap::GetFileIndexByName(QStringLiteral("util.c")));
    EXPECT_EQ(CSourceFilesDataModel::GetText(CSrcFile(util), CSourceFilesDataModel::kColumnInsts),
              QStringLiteral("141"));
    TvFile::ClearFileFinder();
}

// A C++ program downloaded to the simulated target and halted where gdb's break on a constructor
// stops: the source window's header bar names the constructor as gdb's frame does, its parameter
// list after the name, and its scope box lists the constructor's class.
TEST_F(MainWindowCommandsTest, HeaderBarOfACppProgramHaltedInAConstructor)
{
    const GdbAnswers::CStopAnswers gdb =
        GdbAnswers::ReadStop("cpp_o0.stops.gdb.txt", QStringLiteral("filter_ctor"));
    ASSERT_FALSE(gdb.frames.empty());
    const QString function = gdb.frames.front().name;
    ASSERT_EQ(function, QStringLiteral("sensor::Filter::Filter"));
    CDemoFirmware program;
    ASSERT_TRUE(program.Load("cpp_o0.elf"));
    // Where gdb's break on the constructor stops.
    const QString breakAt = GdbAnswers::Read("cpp_o0").funcBreak.value(function);
    ASSERT_FALSE(breakAt.isEmpty());
    const U32 stop = breakAt.section(QLatin1Char(' '), 0, 0).toUInt(nullptr, 16);
    TvFile::ClearFileFinder();
    TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
    device->LockJobs();
    const int opened = ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/cpp_o0.elf"));
    device->UnlockJobs();
    ASSERT_EQ(opened, 0);
    ConnectAndDownload(program, CM_ATTACH_HALT);
    WaitIdle();
    Drain();
    device->ScheduleSetBreakpoint(stop, BP_STATE_ON, BP_TYPE_ANY);
    WaitIdle();
    device->ScheduleContinue(GO_USER);
    ASSERT_TRUE(WaitUntil([&] { return device->IsHalted() && device->GetCurrentPC() == stop; }));
    WaitIdle();
    Drain();
    auto* scope = window->findChild<QComboBox*>(QStringLiteral("comboBoxScope"));
    auto* symbols = window->findChild<QComboBox*>(QStringLiteral("comboBoxSymbols"));
    ASSERT_NE(scope, nullptr);
    ASSERT_NE(symbols, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return symbols->currentText().startsWith(function + u'('); }))
        << symbols->currentText().toStdString();
    // The scope box keeps the file's scope; it lists the constructor's class by its own name.
    EXPECT_EQ(scope->currentText(), QStringLiteral("File Scope"));
    EXPECT_GE(scope->findText(function.section(QStringLiteral("::"), -2, -2)), 1);
    EXPECT_FALSE(SaveWidgetPng(window, QStringLiteral("MainWindowCppHaltedInAConstructor")).isEmpty());
    symbols->showPopup();
    Drain();
    EXPECT_FALSE(
        SaveWidgetPng(symbols->view()->window(), QStringLiteral("HeaderBarFunctionsOfTheFile")).isEmpty());
    symbols->hidePopup();
    scope->showPopup();
    Drain();
    EXPECT_FALSE(SaveWidgetPng(scope->view()->window(), QStringLiteral("HeaderBarScopes")).isEmpty());
    scope->hidePopup();
    TvFile::ClearFileFinder();
}

} // namespace
