// The call stack window on the simulated target: the demo halted in its call chain and in its
// SysTick handler, C++ programs halted where gdb halted them (at -O2 in tail calls), a recursion
// deeper than the frame limit, unwinding on demand with the dock hidden and shown, and the rows
// across resumes.
#include "../../elf/GdbAnswers.h"
#include "../framework/ModelCheck.h"
#include "GuiTest.h"
#include "device/CallStack.h"
#include "device/DeviceDataProvider.h"
#include "device/StepSupport.h"
#include "elf/ElfWrap.h"
#include "gui/runcontrol/CallStackWindow.h"
#include "script/Action.h"

#include <QDockWidget>
#include <QHeaderView>
#include <QMainWindow>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// As at start-up, the data provider hears of halts before any window.
class CCallStackProviderFirst : public testing::Environment
{
public:
    void SetUp() override { CDeviceDataProvider::GetInstance(); }
};
testing::Environment* const providerFirst = testing::AddGlobalTestEnvironment(new CCallStackProviderFirst);

constexpr U32 kDemoSysTickEntry = 0x40;
// cm4_o0_dw4.elf: Chain's first entry and its `return g_sink` at depth 0.
constexpr U32 kChainEntry = 0xEE;
constexpr U32 kChainBottom = 0xFC;
// step_cm4.elf: NoLines, assembled without debug information.
constexpr U32 kNoLines = 0x134;

// Stands in for the main window's View commands: the arguments each run was given.
class CViewCommands : public QObject
{
public:
    CViewCommands()
    {
        for (int id : {Action::CMD_ViewSource, Action::CMD_ViewDisassembly}) {
            auto* action = new QAction(this);
            Action::LinkAction(action, id);
            Action::SetEnabled(action, true);
            connect(action, &QAction::triggered, this,
                    [this, id] { runs << qMakePair(id, Action::GetArgs(id)); });
        }
    }
    ~CViewCommands() override { Action::UnlinkWindowActions(this); }
    QList<QPair<int, QStringList>> runs;
};

// A stop where gdb halted a fixture on the emulator: its name in the fixture's answers, the
// address, and how many arrivals there to run through (the first stop halts at its first).
struct CGdbStop
{
    const char* name;
    U32 address;
    int arrivals = 1;
};

class CallStackWindowOnTarget : public StepTest
{
protected:
    void TearDown() override
    {
        window = nullptr;
        host.reset();
        ElfWrap::Close();
        StepTest::TearDown();
    }
    // The window in a dock of a main window, as the program holds it.
    void ShowDocked(bool shown = true)
    {
        host = std::make_unique<QMainWindow>();
        dock = new QDockWidget(QStringLiteral("Call Stack"), host.get());
        dock->setObjectName(QStringLiteral("Call Stack"));
        window = new CCallStackWindow(dock);
        dock->setWidget(window);
        host->addDockWidget(Qt::LeftDockWidgetArea, dock);
        host->resize(520, 260);
        dock->setVisible(shown);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }
    CCallStackDataModel* Model() const { return window->GetCallStackModel(); }
    // The fixture run through the stops: at each, the rows down to main name gdb's frames at gdb's
    // lines, the start-up code's frame below. The window is pictured at the stop named picture.
    void ExpectGdbFrames(const char* fixture, const char* refs, const std::vector<CGdbStop>& stops,
                         const char* picture = nullptr);
    QStringList Column(int column) const
    {
        QStringList texts;
        for (int row = 0; row < Model()->rowCount(); ++row)
            texts << Model()->index(row, column).data().toString();
        return texts;
    }
    bool Rows(int count)
    {
        return WaitFor([&] { return Model()->rowCount() == count; });
    }

    std::unique_ptr<QMainWindow> host;
    QDockWidget* dock = nullptr;
    CCallStackWindow* window = nullptr;
};

TEST_F(CallStackWindowOnTarget, HaltedInLeafShowsTheChain)
{
    ShowDocked();
    CModelCheck check(Model());
    CStepListener listener;
    StartDemoAt(listener, kDemoLeaf);
    ASSERT_TRUE(Rows(5)) << Column(0).join(",").toStdString();
    EXPECT_EQ(Column(0), (QStringList{"Leaf", "Middle", "Top", "main", "Reset_Handler"}));
    // Sizes right-aligned to the largest frame (Middle's 16 bytes), then the frame's SP.
    const QStringList info = Column(CCallStackDataModel::kColumnStackInfo);
    EXPECT_EQ(info[0], QString::asprintf(" 0 @ %.8X", Reg(13)));
    EXPECT_EQ(info[1], QString::asprintf("16 @ %.8X", Reg(13)));
    for (const QString& source : Column(CCallStackDataModel::kColumnSource).mid(0, 4))
        EXPECT_TRUE(source.startsWith("demo.c")) << source.toStdString();
    EXPECT_EQ(Column(CCallStackDataModel::kColumnPC)[0], "00000050");
    for (int column : {3, 4, 5})
        EXPECT_TRUE(window->GetHeaderView()->isSectionHidden(column)) << column;
    EXPECT_EQ(Model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull(), false);
    window->SetCurrentIndex(Model()->index(2, 0));
    EXPECT_EQ(Model()->index(0, 0).data(Qt::DecorationRole), QVariant());
    EXPECT_FALSE(Model()->index(2, 0).data(Qt::DecorationRole).value<QIcon>().isNull());

    // A run-to resume keeps the rows; a user resume empties the window.
    window->OnDeviceResumeDone(GO_RUN_TO);
    EXPECT_EQ(Model()->rowCount(), 5);
    window->OnDeviceResumeDone(GO_USER);
    EXPECT_EQ(Model()->rowCount(), 0);
}

void CallStackWindowOnTarget::ExpectGdbFrames(const char* fixture, const char* refs,
                                              const std::vector<CGdbStop>& stops, const char* picture)
{
    ShowDocked();
    CStepListener listener;
    ASSERT_NO_FATAL_FAILURE(StartFixtureAt(listener, fixture, stops.front().address));
    for (size_t k = 0; k < stops.size(); ++k) {
        const CGdbStop& stop = stops[k];
        SCOPED_TRACE(stop.name);
        for (int arrival = k == 0 ? 1 : 0; arrival < stop.arrivals; ++arrival)
            RunToAddr(listener, stop.address);
        const GdbAnswers::CStopAnswers gdb = GdbAnswers::ReadStop(refs, QLatin1String(stop.name));
        ASSERT_FALSE(gdb.frames.empty());
        QStringList names, lines;
        for (const GdbAnswers::CFrameAnswers& frame : gdb.frames) {
            names << frame.name;
            lines << QStringLiteral(":%1").arg(frame.line);
        }
        const auto ours = [&] { return Column(0).mid(0, names.size()); };
        const auto shownLines = [&] {
            QStringList shown;
            for (const QString& source : Column(CCallStackDataModel::kColumnSource).mid(0, names.size()))
                shown << source.mid(source.lastIndexOf(u':'));
            return shown;
        };
        // Below main, the start-up code's frame.
        EXPECT_TRUE(WaitFor([&] {
            return Model()->rowCount() == names.size() + 1 && ours() == names && shownLines() == lines;
        })) << Column(0).join(",").toStdString();
        EXPECT_EQ(ours(), names);
        EXPECT_EQ(shownLines(), lines);
        if (picture && QLatin1String(stop.name) == QLatin1String(picture)) {
            EXPECT_FALSE(SaveWidgetPng(host.get(), QStringLiteral("CallStackTailCalls")).isEmpty());
        }
    }
}

// The C++ -O0 fixture halted where gdb halted it on the emulator: down to main, each row names
// gdb's frame (namespace and class, constructors, the library's operator[], a lambda's
// operator()) at gdb's line.
TEST_F(CallStackWindowOnTarget, CppFramesAreGdbs)
{
    ExpectGdbFrames("cpp_o0.elf", "cpp_o0.stops.gdb.txt",
                    {{"filter_ctor", 0x18C},
                     {"shape_ctor", 0x1E6},
                     {"array_index", 0x2F8},
                     {"virtual_area", 0x266},
                     {"apply_ref", 0x1D0},
                     {"lambda", 0x80}});
}

// The C++ -O2 tail-call fixture, in the order the program reaches gdb's stops: the rows of the
// functions tail calls passed through are gdb's, none where gdb cannot tell the path (two paths, a
// call through a pointer), and only those all paths share where it can in part.
TEST_F(CallStackWindowOnTarget, TailCallFramesAreGdbs)
{
    ExpectGdbFrames("tail_cpp.elf", "tail_cpp.gdb.txt",
                    {{"leaf_direct", 0x42},
                     {"leaf_chain", 0x42},
                     {"join_ambiguous", 0x6E},
                     {"end_suffix", 0x5E},
                     {"join_prefix", 0x6E},
                     {"end_both", 0x5E},
                     {"leaf_apply", 0x42},
                     {"leaf_pointer", 0x42},
                     {"leaf_mix", 0x42},
                     {"leaf_relay", 0x42, 2},
                     {"member", 0xBE},
                     {"pointer_entry", 0xE0}},
                    "end_both");
}

TEST_F(CallStackWindowOnTarget, SysTickHandlerRowNamesTheException)
{
    ShowDocked();
    CStepListener listener;
    StartDemoAt(listener, kDemoLoopHead);
    RunToAddr(listener, kDemoSysTickEntry);
    ASSERT_TRUE(WaitFor([&] { return Model()->rowCount() >= 3; }));
    EXPECT_EQ(Column(0).value(0), "<SysTick Exception>");
    EXPECT_FALSE(Column(0).value(1).startsWith('<'));
    EXPECT_EQ(Column(0).mid(Model()->rowCount() - 2), (QStringList{"main", "Reset_Handler"}));
}

TEST_F(CallStackWindowOnTarget, HiddenDockUnwindsOneStepAndShowingUnwindsAll)
{
    ShowDocked(false);
    CStepListener listener;
    StartDemoAt(listener, kDemoLeaf);
    ASSERT_TRUE(WaitFor([&] { return CCallStack::GetInstance()->GetFrameCount() > 0; }));
    WaitIdle();
    Drain();
    EXPECT_LE(CCallStack::GetInstance()->GetFrameCount(), 2);
    dock->show();
    window->OnVisibilityChanged(true);
    ASSERT_TRUE(Rows(5));
}

TEST_F(CallStackWindowOnTarget, RecursionDeeperThanTheLimitShows51Frames)
{
    ShowDocked();
    CStepListener listener;
    StartFixtureAt(listener, "cm4_o0_dw4.elf", kChainEntry);
    // main calls Chain(20); at its first entry the depth becomes 60.
    Run(device->ScheduleWriteReg(0, 60));
    RunToAddr(listener, kChainBottom);
    ASSERT_TRUE(Rows(CCallStack::kMaxFrames));
    const QStringList info = Column(CCallStackDataModel::kColumnStackInfo);
    const int width = info[0].indexOf(" @ ");
    for (const QString& text : info)
        EXPECT_EQ(text.indexOf(" @ "), width) << text.toStdString();
}

TEST_F(CallStackWindowOnTarget, FrameWithoutLinesHasNoSourceAndDoubleClickDisassembles)
{
    ShowDocked();
    CStepListener listener;
    StartFixtureAt(listener, "step_cm4.elf", kNoLines);
    ASSERT_TRUE(WaitFor([&] { return Model()->rowCount() >= 1; }));
    // The symbol table names the function; only the line table lacks it.
    EXPECT_EQ(Column(0).value(0), "NoLines");
    EXPECT_EQ(Column(CCallStackDataModel::kColumnSource).value(0), "");
    const QString tip = Model()->index(0, 0).data(Qt::ToolTipRole).toString();
    EXPECT_FALSE(tip.contains("Source")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("Function") && tip.contains("Stack") && tip.contains("PC")) << tip.toStdString();

    CViewCommands commands;
    window->OnItemDoubleClicked(Model()->index(0, 0));
    ASSERT_EQ(commands.runs.size(), 1);
    EXPECT_EQ(commands.runs[0].first, int(Action::CMD_ViewDisassembly));
    EXPECT_EQ(commands.runs[0].second, QStringList{"00000134"});
}

// Exception frames name the exception from the IPSR bits, up to 511.
TEST(CallStackTexts, ExceptionFramesNameTheirException)
{
    const struct
    {
        U32 psr;
        const char* text;
    } cases[] = {{3, "<HardFault Exception>"},
                 {7, "<ExternalIRQ Exception>"},
                 {15, "<SysTick Exception>"},
                 {67, "<ExternalIRQ Exception>"},
                 {0x01000000 | 11, "<SVCall Exception>"}};
    for (const auto& c : cases) {
        CCallFrame frame;
        frame.regs[CCallFrame::kRegLR] = 0xFFFFFFF9;
        frame.regs[CCallFrame::kRegPSR] = c.psr;
        frame.regs[CCallFrame::kRegPC] = 0x100;
        frame.regs[CCallFrame::kRegSP] = 0x20000000;
        EXPECT_EQ(CCallStackDataModel::GetFunctionText(frame), c.text) << c.psr;
    }
    CCallFrame none;
    EXPECT_EQ(CCallStackDataModel::GetFunctionText(none), "@ ");
    EXPECT_EQ(CCallStackDataModel::GetAddressText(-1), "N/A");
}

} // namespace
