// The program as a user starts it: the real entry with the example project as its argument, run
// from the build directory (the project's root path leads to the sources, which are recorded
// relative to the repository root). The session halts at main, steps at source level, stops at a
// breakpoint twice and ends; the process then exits cleanly and remembers the project.
#include "GuiTest.h"
#include "ScriptedPrompter.h"

#include "app/App.h"
#include "app/entry/Entry.h"
#include "device/Device.h"
#include "device/DeviceEventListener.h"
#include "device/ICACHE.h"
#include "elf/ElfWrap.h"
#include "elf/ElfWrapMutex.h"
#include "expr/Expression.h"
#include "expr/Symbol.h"
#include "gui/data/MemoryWindow.h"
#include "gui/framework/DockWindow.h"
#include "gui/framework/StatusBar.h"
#include "gui/main/MainWindow.h"
#include "gui/main/SessionText.h"
#include "gui/runcontrol/TerminalWindow.h"
#include "gui/source/SourceWindow.h"
#include "probe/TarvoApi.h"
#include "script/Action.h"
#include "script/Project.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QSettings>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

namespace {

// Every wait polls with events flowing, up to this bound.
constexpr int kWaitMs = 30000;
const char* const kProject = ZELVO_SOURCE_DIR "/examples/demo/demo.tvdebug";

// The halts the device reported, as (pc, reason), and the ends of single steps.
class CHaltRecorder : public CDeviceEventListener
{
public:
    void OnDeviceHaltDone(U32 pc, HALT_REASONS reason) override { halts.emplace_back(pc, int(reason)); }
    void OnDeviceStepped(U32) override { ++steps; }
    // A step over a line ends in a step or, when it ran over a call, in a halt.
    size_t Stops() const { return halts.size() + steps; }
    std::vector<std::pair<U32, int>> halts;
    size_t steps = 0;
};

bool WaitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, kWaitMs);
}

CSourceWindow* Source()
{
    return CMainWindow::GetInstance()->GetSourceWindow();
}

U32 PcLine()
{
    return Source()->GetPcLoc().line;
}

U32 SymbolAddress(const char* name)
{
    QMutexLocker lock(&ElfWrapMutex());
    return U32(
        ElfWrap::GetSymAddress(ElfWrap::FindSymbolByName(QLatin1String(name), true, false, false, true)));
}

U32 LineOf(U32 address)
{
    QMutexLocker lock(&ElfWrapMutex());
    return ElfWrap::GetFirstSrcLocAtAddr(address).line;
}

// g_counter as the expression evaluator gives it.
I64 EvaluateCounter()
{
    CExpression expression(QStringLiteral("g_counter"));
    if (expression.Evaluate() <= 0) return -1;
    return I64(expression.GetResultSymbol().GetValueAsU64());
}

// g_counter read straight from the target, between the device thread's batches.
I64 ReadCounter()
{
    CDevice* device = CDevice::GetInstance();
    U32 value = 0;
    device->LockJobs();
    const int read = TARVOARM_ReadMem(SymbolAddress("g_counter"), 4, &value);
    device->UnlockJobs();
    return read < 0 ? -1 : I64(value);
}

// Runs a command as the menu or a key would and checks it left no error.
void Run(int id, const QString& argument = QString())
{
    if (argument.isEmpty())
        Action::Execute(id);
    else
        Action::Execute(id, argument);
    EXPECT_EQ(Action::GetError(id), "") << Action::GetCommandName(id).toStdString();
}

// Shows each debug window's dock as Window.Show does, lets it fill and saves one picture of it.
void SaveWindowPngs()
{
    CMainWindow* main = CMainWindow::GetInstance();
    QList<CWindow*> windows;
    for (int index = 0; index < 4; ++index)
        windows.append(main->GetMemoryWindow(index));
    for (const char* name : {"Data Graph", "Watched Data", "Global Data", "Local Data", "Breakpoints",
                             "Data Breakpoints", "Source Files", "Call Graph", "Code Profile", "Timeline"})
        windows.append(main->FindWindow(QLatin1String(name)));
    for (CWindow* window : windows) {
        ASSERT_NE(window, nullptr);
        const bool hidden = CMainWindow::IsDockHidden(window);
        main->RaiseDock(window);
        ASSERT_TRUE(WaitFor([&] {
            return window->GetDock() && window->GetDock()->isVisible() && window->isVisible();
        })) << window->GetName().toStdString();
        // The window fills as its first show is handled; an empty one is pictured empty.
        static_cast<void>(QTest::qWaitFor([&] { return !window->IsEmpty(); }, 3000));
        QTest::qWait(0);
        // The memory windows are named after their address: they are numbered instead.
        QString name = window->GetName();
        if (name.startsWith(QLatin1String("Memory")))
            name = QStringLiteral("Memory%1").arg(windows.indexOf(window) + 1);
        name.remove(QLatin1Char(' '));
        SaveWidgetPng(window->GetDock(), QStringLiteral("Window") + name);
        // Each window is pictured in the layout it first shows in.
        if (hidden) window->GetDock()->hide();
    }
}

bool Halted()
{
    return CDevice::GetInstance()->IsHalted() && !CDevice::GetInstance()->IsRunning();
}

void DebugTheExample(bool* completed)
{
    CDevice* device = CDevice::GetInstance();
    CHaltRecorder recorder;

    // 1. The project's OnProjectLoad opened the program; the open goes on after it has returned.
    if (CProject::Instance()->IsProgramOpening())
        SaveWidgetPng(CMainWindow::GetInstance()->GetStatusBar(), QStringLiteral("StatusBarDuringOpen"));
    ASSERT_TRUE(WaitFor([] {
        return ElfWrap::IsElfLoaded() && CProject::Instance()->GetProgramFile().endsWith("demo_cm3.elf") &&
               !CProject::Instance()->IsProgramOpening();
    }));
    CStatusBar* status = CMainWindow::GetInstance()->GetStatusBar();
    // The status bar shows what it was told on its next tick, the progress a moment after its end.
    ASSERT_TRUE(
        WaitFor([&] { return !status->IsDirty() && !status->frameProgressBar->isVisibleTo(status); }));
    QApplication::processEvents();
    SaveWidgetPng(status, QStringLiteral("StatusBarAfterOpen"));
    if (Action::GetQAction(Action::CMD_DebugStart) == nullptr ||
        CMainWindow::GetInstance()->metaObject()->indexOfSlot("OnActionDebugStartTriggered()") < 0)
        GTEST_SKIP() << "the Debug commands are not built in this tree";

    // 2. Started: halted at main, the source window's PC line is main's.
    const U32 mainAddress = SymbolAddress("main");
    // The example's description files are found: the start shows no "Project File Errors" (an
    // unscripted dialog fails the test).
    EXPECT_EQ(CProject::Instance()->GetFileErrors(), QStringList());
    Run(Action::CMD_DebugStart);
    // The device is at main before the window has shown the halt there (it may still show the
    // reset's line): the wait is for both.
    ASSERT_TRUE(WaitFor([&] {
        return Halted() && U32(device->GetRegCache(CDevice::kRegPC)) == mainAddress &&
               PcLine() == LineOf(mainAddress) && Source()->GetPcLoc().GetFilePath().endsWith("demo.c");
    })) << std::hex
        << "pc " << device->GetRegCache(CDevice::kRegPC) << " main " << mainAddress << std::dec << " line "
        << PcLine();
    EXPECT_TRUE(Source()->GetPcLoc().GetFilePath().endsWith("demo.c"));
    EXPECT_EQ(PcLine(), LineOf(mainAddress));
    // The program was opened before the core was known; the code is decoded as the core's.
    EXPECT_EQ(ICACHE_GetDecoderInfo().thumbKind, U32(ICACHE_THUMB_2));

    // 3. Two source-level steps, each to a later line.
    for (int step = 0; step < 2; ++step) {
        const U32 before = PcLine();
        const size_t stops = recorder.Stops();
        Run(Action::CMD_DebugStepOver);
        ASSERT_TRUE(WaitFor([&] { return recorder.Stops() > stops && Halted() && PcLine() > before; }))
            << step << ": line " << before << " to " << PcLine();
    }

    // 4. and 5. The breakpoint in the loop. The line has two addresses (the counter's address is
    // loaded once before the loop), so its first pass stops twice; the counter is compared between
    // two hits at the same address, one loop pass apart.
    Run(Action::CMD_BreakSetOnSrc, QStringLiteral("demo.c:54"));
    std::map<U32, I64> counterAt;
    bool repeated = false;
    for (int hit = 0; hit < 3 && !repeated; ++hit) {
        const size_t halts = recorder.halts.size();
        Run(Action::CMD_DebugContinue);
        ASSERT_TRUE(WaitFor([&] { return recorder.halts.size() > halts && Halted() && PcLine() == 54; }))
            << hit << ": line " << PcLine();
        const auto [pc, reason] = recorder.halts.back();
        EXPECT_EQ(reason, 2);
        const I64 evaluated = EvaluateCounter();
        EXPECT_EQ(evaluated, ReadCounter());
        EXPECT_EQ(Action::Execute(Action::CMD_ElfGetExprValue, QStringLiteral("g_counter")), evaluated);
        if (hit == 0) {
            QApplication::processEvents();
            EXPECT_FALSE(SaveWidgetPng(CMainWindow::GetInstance(), QStringLiteral("DebugSessionAtBreakpoint"))
                             .isEmpty());
            SaveWindowPngs();
            ASSERT_TRUE(WaitFor([&] { return !status->IsDirty(); }));
            QApplication::processEvents();
            SaveWidgetPng(status, QStringLiteral("StatusBarAtBreakpoint"));
        }
        if (const auto seen = counterAt.find(pc); seen != counterAt.end()) {
            EXPECT_EQ(evaluated, seen->second + 1);
            repeated = true;
        }
        counterAt[pc] = evaluated;
    }
    EXPECT_TRUE(repeated);
    // The project switched semihosting on; the program's greeting reached the terminal.
    EXPECT_TRUE(CTerminalWindow::GetInstance()->GetText().contains(QStringLiteral("Hello from semihosting")));

    // 6. Stopped.
    Run(Action::CMD_DebugStop);
    ASSERT_TRUE(WaitFor([&] { return !device->IsConnected(); }));
    *completed = true;
}

TEST(DebugSession, ExampleProjectFromStartToBreakpointAndExit)
{
    // Closing the main window ends the device thread for the rest of the process, as the program
    // itself ends then: a second entry in this process would start a session no thread serves.
    static bool entered = false;
    if (entered) GTEST_SKIP() << "the application runs once per process: repeat the process, not the test";
    entered = true;
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral(ZELVO_BINARY_DIR)));
    // The application lives in the build directory, its Config folder beside it; this executable
    // lives elsewhere.
    App::SetAppDir(QStringLiteral(ZELVO_BINARY_DIR));

    QByteArray args[] = {"zelvo", kProject};
    char* argv[std::size(args)];
    for (size_t i = 0; i < std::size(args); ++i)
        argv[i] = args[i].data();

    bool completed = false;
    QString organization;
    QString application;
    App::SetEntryReadyHook([&] {
        // Nothing in this session may wait on a real dialog.
        Prompt::Install(&CScriptedPrompter::Get());
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        // The text font is picked as a user picks it: the application font follows it.
        Action::Execute(Action::CMD_EditFont, QStringLiteral("FONT_APP"),
                        QStringLiteral("DejaVu Sans, 8pt, Normal"));
        organization = QCoreApplication::organizationName();
        application = QCoreApplication::applicationName();
        QTimer::singleShot(0, [&] {
            DebugTheExample(&completed);
            CMainWindow::GetInstance()->close();
        });
    });
    const int rc = App::RunEntry(int(std::size(args)), argv);
    App::SetEntryReadyHook(nullptr);
    App::SetAppDir(QString());

    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(CMainWindow::Exists());
    EXPECT_FALSE(CDevice::GetInstance()->IsDeviceThreadRunning());
    const QSettings settings(organization, application);
    const QStringList recent =
        settings.value(QStringLiteral("AppData/MainWindow/RecentProjects")).toStringList();
    ASSERT_FALSE(recent.isEmpty());
    EXPECT_EQ(QFileInfo(recent.first()).canonicalFilePath(),
              QFileInfo(QLatin1String(kProject)).canonicalFilePath());
    if (!completed && !testing::Test::IsSkipped()) ADD_FAILURE() << "the session did not complete";
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
