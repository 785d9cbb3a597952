// The timeline window on a canvas of fixed size over the trace buffer: zoom steps and texts, the
// chunked loading and its reads from the probe, and over a real trace of the demo the hit tests,
// painting, cursor keys, mouse, wheel, Goto actions, tooltip and context menu.
#include "gui/analysis/TimelineWindow.h"

// The trace window fixture reaches into the code profile window.
#include "gui/analysis/CodeProfileWindow.h"

#include "../../script/plugin/PluginTree.h"
#include "DemoTrace.h"
#include "ScriptedPrompter.h"
#include "TraceWindowSupport.h"
#include "gui/analysis/InstrTraceWindow.h"
#include "gui/framework/ToolTip.h"
#include "script/Action.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <vector>

namespace {

const QChar kPunctuationSpace(0x2008);

// The demo run into Leaf once for the suite: the traced PCs newest first, and the PC it halted at.
struct TIMELINE_DEMO
{
    std::string error;
    U32 pc = 0;
    std::vector<U32> traced;
};

const TIMELINE_DEMO& TimelineDemo()
{
    static const TIMELINE_DEMO demo = [] {
        TIMELINE_DEMO d;
        CDemoTrace run;
        d.error = run.Start();
        if (!d.error.empty()) return d;
        if (!run.Run(40000) || !run.RunTo(run.Symbol("Leaf"), 200)) {
            d.error = "the demo did not reach Leaf";
            return d;
        }
        d.pc = run.Pc();
        d.traced = run.ReadTrace();
        return d;
    }();
    return demo;
}

class TimelineWindowTest : public TraceWindowTest
{
protected:
    static constexpr int kCanvasWidth = 1000;
    static constexpr int kCanvasHeight = 300;

    void SetUp() override
    {
        TraceWindowTest::SetUp();
        window = std::make_unique<CTimelineWindow>();
        window->GetCanvas()->setFixedSize(kCanvasWidth, kCanvasHeight);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->Init();
        CDeviceTestAccess::SetPC(0);
    }
    void TearDown() override
    {
        window.reset();
        TL_Exit();
        CToolTip::GetInstance()->Clear();
        CInstrTraceWindow::SetBacktrace(false);
        TraceWindowTest::TearDown();
    }
    // A completed read of count PCs, as the device reports it.
    void ReadDone(U32 count, bool restarted)
    {
        U32 pc = 0;
        window->OnDeviceReadSimpleTraceDone(100000, count, 0, restarted ? 1 : 0, count ? &pc : nullptr);
    }
    // Runs the loading steps until the work timer stops.
    void Load()
    {
        window->OnDoWorkTimerTimeout();
        for (int i = 0; i < 1000 && window->GetWorkTimer()->isActive(); ++i) {
            window->GetWorkTimer()->stop();
            window->OnDoWorkTimerTimeout();
        }
    }
    // The demo trace in the buffer, the core halted at its PC, loaded with a restart.
    void LoadDemo()
    {
        const TIMELINE_DEMO& demo = TimelineDemo();
        ASSERT_TRUE(demo.error.empty()) << demo.error;
        CDeviceTestAccess::SetPC(demo.pc);
        CInstTraceBuffer::GetInstance()->AddData(U32(demo.traced.size()), demo.traced.data());
        ReadDone(U32(demo.traced.size()), true);
        Load();
        ASSERT_EQ(TL_GetNow(), demo.traced.size() + 1);
    }
    void FillBuffer(U64 count, U32 pc)
    {
        std::vector<U32> chunk(100000, pc);
        for (U64 done = 0; done < count; done += chunk.size())
            CInstTraceBuffer::GetInstance()->AddData(U32(std::min<U64>(chunk.size(), count - done)),
                                                     chunk.data());
    }
    QString NameAt(U32 k, double x)
    {
        TL_FRAME_INFO f;
        if (window->GetFrameAt(k, x, &f) != 0) return QString();
        return window->GetFuncName(f.function);
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        window->OnKeyPressed(&event);
    }
    // A complete frame of the function at level k, about in the middle of the trace.
    TL_FRAME_INFO MiddleFrameOf(U32 k, const char* name)
    {
        const double end = window->GetDataRect().right();
        for (double x = end / 2; x > 0; x -= 1) {
            TL_FRAME_INFO f;
            if (window->GetFrameAt(k, x, &f) == 0 && window->GetFuncName(f.function) == name) return f;
        }
        ADD_FAILURE() << "no frame of " << name;
        return TL_FRAME_INFO{};
    }
    QPoint PixelOf(double x, U32 k) const { return window->DataToPixel(QPointF(x, k + 1.5)).toPoint(); }
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(at), window->GetCanvas()->mapToGlobal(QPointF(at)), button, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(window->GetCanvas(), &event);
    }
    void Wheel(int delta)
    {
        const QPointF at(10, 10);
        QWheelEvent event(at, window->GetCanvas()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window->GetCanvas(), &event);
    }

    std::unique_ptr<CTimelineWindow> window;
};

TEST_F(TimelineWindowTest, ZoomStepsClampAndNameTheirSizes)
{
    EXPECT_EQ(window->GetDivSizeX(), 9);
    EXPECT_EQ(window->GetZoomComboBox()->count(), 20);
    const struct
    {
        int index;
        QString text;
    } entries[] = {{0, "1  Inst/Div"}, {9, "1k  Inst/Div"}, {17, "500k  Inst/Div"}, {19, "2M  Inst/Div"}};
    for (const auto& e : entries)
        EXPECT_EQ(window->GetZoomComboBox()->itemText(e.index), e.text) << e.index;
    const struct
    {
        int asked;
        int index;
        double divSize;
    } zooms[] = {{-3, 0, 1}, {25, 19, 2000000}, {12, 12, 10000}, {0, 0, 1}};
    for (const auto& z : zooms) {
        window->SetDivSizeX(z.asked);
        EXPECT_EQ(window->GetDivSizeX(), z.index) << z.asked;
        EXPECT_EQ(window->GetDivSize(), z.divSize) << z.asked;
        EXPECT_EQ(window->GetInstPerPixel(), z.divSize / 100) << z.asked;
    }
    // The combo box drives the zoom as well.
    window->GetZoomComboBox()->setCurrentIndex(15);
    EXPECT_EQ(window->GetDivSize(), 100000);
}

TEST_F(TimelineWindowTest, AxisAndCursorLabels)
{
    const struct
    {
        double value;
        double divSize;
        QString text;
    } axis[] = {{4000, 2000, "-4k"},
                {4000000, 2000000, "-4M"},
                {0, 2000, "0"},
                {1e-16, 5, "0"},
                {150, 50, "-150"},
                {5500, 1000, "-5k"},
                {3000000, 500000, "-3000k"},
                {999, 500, "-999"}};
    for (const auto& a : axis)
        EXPECT_EQ(CTimelineWindow::FormatAxisValue(a.value, a.divSize), a.text)
            << a.value << " " << a.divSize;
    const struct
    {
        double distance;
        QString text;
    } cursor[] = {{0.5, "0"},
                  {0, "0"},
                  {1.5, "-1"},
                  {1500.5, QStringLiteral("-1") + kPunctuationSpace + "500"},
                  {2345678, QStringLiteral("-2") + kPunctuationSpace + "345" + kPunctuationSpace + "678"}};
    for (const auto& c : cursor)
        EXPECT_EQ(CTimelineWindow::FormatCursorLabel(c.distance), c.text) << c.distance;
}

TEST_F(TimelineWindowTest, AnEmptyBufferFeedsAndRequestsNothing)
{
    ReadDone(5, false);
    window->GetWorkTimer()->stop();
    window->OnDoWorkTimerTimeout();
    Settle();
    EXPECT_EQ(TL_GetNow(), 0u);
    EXPECT_EQ(Reads(), 0u);
    EXPECT_FALSE(window->GetWorkTimer()->isActive());
}

TEST_F(TimelineWindowTest, OneFullChunkIsFedAtOnceAndTheNextStepRequestsMore)
{
    const U32 main = SymAddr("main");
    CDeviceTestAccess::SetPC(main);
    FillBuffer(100000, main);
    ReadDone(100000, true);
    EXPECT_TRUE(window->GetWorkTimer()->isActive());
    window->GetWorkTimer()->stop();
    window->OnDoWorkTimerTimeout();
    // The current PC first, then the whole buffer in one chunk; the timer goes on at once.
    EXPECT_EQ(window->GetReadPosition(), 100000u);
    EXPECT_EQ(TL_GetNow(), 100001u);
    EXPECT_TRUE(window->GetWorkTimer()->isActive());
    Settle();
    EXPECT_EQ(Reads(), 0u);
    window->GetWorkTimer()->stop();
    window->OnDoWorkTimerTimeout();
    EXPECT_EQ(TL_GetNow(), 100001u);
    EXPECT_FALSE(window->GetWorkTimer()->isActive());
    Settle();
    EXPECT_EQ(Reads(), 1u);
}

// A restart zooms so that the buffer fits: 1,000,000 x 100 / (959 - 19) = 106,382 needs 200,000 a
// division. Beyond 1,000,000 loaded instructions more is read only near the oldest end, and
// nothing at 10,000,000 PCs.
TEST_F(TimelineWindowTest, ARestartZoomsToFitAndOldTraceIsReadOnlyWhenScrolledTo)
{
    const U32 main = SymAddr("main");
    CDeviceTestAccess::SetPC(main);
    FillBuffer(1000000, main);
    ReadDone(100000, true);
    Load();
    EXPECT_EQ(window->GetDivSizeX(), 16);
    EXPECT_EQ(window->GetReadPosition(), 1000000u);
    EXPECT_EQ(TL_GetNow(), 1000001u);
    // Zoomed to fit, the oldest end is in view.
    EXPECT_TRUE(window->ShouldReadMore());
    window->SetDivSizeX(9);
    window->ScrollToLeft();
    EXPECT_FALSE(window->ShouldReadMore());
    window->ScrollToRight();
    EXPECT_LT(window->GetViewRect().x(), window->GetDataRect().x() + 5 * window->GetDivSize());
    EXPECT_TRUE(window->ShouldReadMore());
    FillBuffer(CInstTraceBuffer::kMaxPCs - 1000000, main);
    EXPECT_FALSE(window->ShouldReadMore());
    // A read that delivered nothing stops the requests too.
    CInstTraceBuffer::GetInstance()->Clear();
    FillBuffer(1000, main);
    EXPECT_TRUE(window->ShouldReadMore());
    ReadDone(0, false);
    EXPECT_FALSE(window->ShouldReadMore());
}

TEST_F(TimelineWindowTest, AResetOfMode5KeepsTheTimelineOthersClearIt)
{
    const U32 main = SymAddr("main");
    FillBuffer(1000, main);
    ReadDone(1000, true);
    Load();
    ASSERT_EQ(TL_GetNow(), 1001u);
    window->OnDeviceResetDone(0, RESET_MODES(5));
    EXPECT_EQ(TL_GetNow(), 1001u);
    for (int mode : {0, 1, 2, 3, 4, 6}) {
        Load();
        window->OnDeviceResetDone(0, RESET_MODES(mode));
        EXPECT_EQ(TL_GetNow(), 0u) << mode;
        EXPECT_EQ(window->GetReadPosition(), 0u) << mode;
    }
}

TEST_F(TimelineWindowTest, FramesOfTheDemoNestAndHandlersArePaintedAsSuch)
{
    LoadDemo();
    const double end = window->GetDataRect().right();
    EXPECT_EQ(end, double(TL_GetNow()));
    // Zoomed to fit: the whole trace is in view.
    EXPECT_LE(window->GetDataRect().width(), window->GetViewRect().width());
    const QStringList chain{"main", "Top", "Middle", "Leaf"};
    for (U32 k = 0; k < 4; ++k)
        EXPECT_EQ(NameAt(k, end - 0.5), chain[int(k)]) << k;
    EXPECT_EQ(NameAt(4, end - 0.5), QString());
    EXPECT_EQ(NameAt(0, end + 5), QString());
    EXPECT_EQ(NameAt(0, -5), QString());

    // Hit tests at pixels: the point's row is the level.
    window->SetDivSizeX(0);
    window->ScrollToLeft();
    TL_FRAME_INFO f;
    const struct
    {
        U32 level;
        QString name;
    } rows[] = {{0, "main"}, {1, "Top"}, {2, "Middle"}, {3, "Leaf"}};
    for (const auto& r : rows) {
        ASSERT_EQ(window->GetFrameAtPoint(PixelOf(end - 0.5, r.level), &f), 0) << r.level;
        EXPECT_EQ(window->GetFuncName(f.function), r.name);
        EXPECT_EQ(f.level, r.level);
    }
    EXPECT_EQ(window->GetFrameAtPoint(PixelOf(end - 0.5, 4), &f), -1);
    ASSERT_EQ(window->GetDeepestFrameInColumn(PixelOf(end - 0.5, 0), &f), 0);
    EXPECT_EQ(window->GetFuncName(f.function), "Leaf");

    // A SysTick_Handler frame: painted rounded in its own fill with an italic label.
    TL_FRAME_INFO tick{};
    bool found = false;
    for (double x = end - 1; x > 0 && !found; x -= 1)
        for (U32 k = 1; k < 5 && !found; ++k)
            if (window->GetFrameAt(k, x, &tick) == 0 &&
                window->GetFuncName(tick.function) == "SysTick_Handler")
                found = true;
    ASSERT_TRUE(found);
    U32 count = 0;
    EXPECT_EQ(TL_GetFuncTable(&count)[tick.function].flags, U32(TL_FUNC_EXCEPTION_HANDLER));
    window->SetDivSizeX(2);
    window->ScrollTo((double(tick.firstTime) + double(tick.secondTime)) / 2, 0);
    const QImage image = window->GetCanvas()->grab().toImage();
    const QPoint inside =
        window
            ->DataToPixel(QPointF((double(tick.firstTime) + double(tick.secondTime)) / 2, tick.level + 1.85))
            .toPoint();
    EXPECT_EQ(image.pixelColor(inside), QColor(0xFF, 0xD7, 0x79));
    const QPoint plain = window->DataToPixel(QPointF(double(tick.firstTime) - 3, 1.85)).toPoint();
    EXPECT_EQ(image.pixelColor(plain), QColor(0xFF, 0xFC, 0xF4));
}

// With the RTOS plugin naming SysTick_Handler as the task switch, every return from it starts a
// segment, and the segments' backgrounds alternate between two colours by their index.
TEST_F(TimelineWindowTest, TaskSwitchSegmentsAlternateTheirBackgrounds)
{
    CPluginTree tree;
    TEST_PLUGIN_STATE* plugin = tree.Load("complete");
    ASSERT_TRUE(plugin);
    plugin->timelineCount = 1;
    plugin->timelineAddresses[0] = SymAddr("SysTick_Handler");
    LoadDemo();
    EXPECT_EQ(plugin->timelineHookCalls, 1);
    U32 count = 0;
    const TL_SEGMENT* segments = TL_GetSegments(&count);
    ASSERT_GT(count, 10u);

    // Probed in the middle of each segment a few rows above the deepest frame, clear of frames
    // and of the axis.
    const QImage image = window->GetCanvas()->grab().toImage();
    const double now = double(TL_GetNow());
    const double row = double(TL_GetTop() - TL_GetBase()) + 3;
    const QColor even(0xF2, 0xF8, 0xFF);
    const QColor odd(0xF6, 0xFF, 0xFF);
    int probed[2] = {0, 0};
    for (U32 i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const QPointF from = window->DataToPixel(QPointF(now - double(segments[i].end), row + 1.5));
        const QPointF to = window->DataToPixel(QPointF(now - double(segments[i].start), row + 1.5));
        // Too narrow to probe clear of its neighbours.
        if (std::abs(to.x() - from.x()) < 5) continue;
        const QPoint at = ((from + to) / 2).toPoint();
        ASSERT_TRUE(image.rect().contains(at));
        ASSERT_LT(at.y(), kCanvasHeight - 40);
        EXPECT_EQ(image.pixelColor(at), i % 2 == 0 ? even : odd);
        ++probed[i % 2];
    }
    EXPECT_GT(probed[0], 5);
    EXPECT_GT(probed[1], 5);
}

TEST_F(TimelineWindowTest, KeysMoveTheCursorAndTellTheTraceIndex)
{
    LoadDemo();
    window->SetDivSizeX(3);
    const double end = window->GetDataRect().right();
    Key(Qt::Key_End);
    EXPECT_EQ(window->GetCursorDistance(), 0.5);
    EXPECT_EQ(window->GetSyncedInst(), -1);
    EXPECT_EQ(window->GetFuncName(window->GetSelectedFrame().function), "Leaf");
    const struct
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        double distance;
        I64 synced;
    } moves[] = {
        {Qt::Key_Left, Qt::NoModifier, 1.5, 0},        {Qt::Key_Left, Qt::NoModifier, 2.5, 1},
        {Qt::Key_Right, Qt::NoModifier, 1.5, 0},       {Qt::Key_Left, Qt::ControlModifier, 10.5, 9},
        {Qt::Key_Left, Qt::ControlModifier, 20.5, 19}, {Qt::Key_Right, Qt::ControlModifier, 10.5, 9},
        {Qt::Key_End, Qt::NoModifier, 0.5, -1},
    };
    for (const auto& m : moves) {
        Key(m.key, m.modifiers);
        EXPECT_EQ(window->GetCursorDistance(), m.distance) << m.key;
        EXPECT_EQ(window->GetSyncedInst(), m.synced) << m.key;
    }
    // Down to the caller and Up to the callee under the cursor.
    Key(Qt::Key_Down);
    EXPECT_EQ(window->GetFuncName(window->GetSelectedFrame().function), "Middle");
    Key(Qt::Key_Down);
    EXPECT_EQ(window->GetFuncName(window->GetSelectedFrame().function), "Top");
    Key(Qt::Key_Up);
    EXPECT_EQ(window->GetFuncName(window->GetSelectedFrame().function), "Middle");
    EXPECT_EQ(window->GetCursorDistance(), 0.5);

    Key(Qt::Key_Home);
    EXPECT_EQ(window->GetCursorDistance(), end);
    EXPECT_LE(window->GetViewRect().x(), 0.0);
    Key(Qt::Key_End);
    // Page Up moves view and cursor by the view's width towards older instructions.
    const double width = window->GetViewRect().width();
    const double viewX = window->GetViewRect().x();
    Key(Qt::Key_PageUp);
    EXPECT_NEAR(window->GetViewRect().x(), viewX - width, window->GetInstPerPixel());
    EXPECT_NEAR(window->GetCursorDistance(), 0.5 + width, 2 * window->GetInstPerPixel());
    Key(Qt::Key_PageDown);
    EXPECT_NEAR(window->GetViewRect().x(), viewX, window->GetInstPerPixel());
    EXPECT_NEAR(window->GetCursorDistance(), 0.5, 2 * window->GetInstPerPixel() + 1);
}

// Up on a frame without a callee under the cursor goes to its next callee; none before its end
// leaves everything as it is.
TEST_F(TimelineWindowTest, UpMovesToTheNextCalleeInsideTheFrame)
{
    LoadDemo();
    window->SetDivSizeX(2);
    const TL_FRAME_INFO middle = MiddleFrameOf(2, "Middle");
    window->SelectInst(I64(TL_GetNow()) - I64(middle.firstTime) - 2);
    EXPECT_EQ(window->GetCursorX(), double(middle.firstTime) + 0.5);
    ASSERT_EQ(window->GetFuncName(window->GetSelectedFrame().function), "Middle");
    Key(Qt::Key_Up);
    const TL_FRAME_INFO leaf = window->GetSelectedFrame();
    EXPECT_EQ(window->GetFuncName(leaf.function), "Leaf");
    EXPECT_EQ(leaf.level, 3u);
    EXPECT_GT(leaf.firstTime, middle.firstTime);
    EXPECT_EQ(window->GetCursorX(), double(leaf.firstTime) + 0.5);
    EXPECT_EQ(window->GetSyncedInst(), I64(TL_GetNow()) - I64(leaf.firstTime) - 2);
    // Leaf calls nothing.
    Key(Qt::Key_Up);
    EXPECT_TRUE(window->GetSelectedFrame().firstTime == leaf.firstTime &&
                window->GetCursorX() == double(leaf.firstTime) + 0.5);
}

TEST_F(TimelineWindowTest, SelectInstMovesTheCursorOnlyToAnotherIndex)
{
    LoadDemo();
    window->SetDivSizeX(0);
    window->SelectInst(5000);
    EXPECT_EQ(window->GetCursorDistance(), 5001.5);
    EXPECT_EQ(window->GetSyncedInst(), -2);
    const double x = window->GetCursorX();
    EXPECT_TRUE(window->GetViewRect().contains(QPointF(x, 1)));
    window->ScrollToLeft();
    const int scrolled = window->findChild<QScrollBar*>("horizontalScrollBar")->value();
    window->SelectInst(5000);
    EXPECT_EQ(window->findChild<QScrollBar*>("horizontalScrollBar")->value(), scrolled);
    window->SelectInst(-1);
    EXPECT_EQ(window->GetCursorDistance(), 0.5);
}

TEST_F(TimelineWindowTest, GotoActionsWalkTheFramesOfALevel)
{
    LoadDemo();
    window->SetDivSizeX(2);
    const TL_FRAME_INFO middle = MiddleFrameOf(2, "Middle");
    QAction* start = window->GetAction("actionTimelineGotoFuncStart");
    QAction* endAction = window->GetAction("actionTimelineGotoFuncEnd");
    EXPECT_EQ(start->text(), "Block &End");
    EXPECT_EQ(endAction->text(), "Block &Start");
    EXPECT_EQ(start->toolTip(), "Scrolls to the first instruction of the current function (Ctrl+Left)");
    // The cursor in the middle of the frame, the frame selected by a right press.
    const double centre = (double(middle.firstTime) + double(middle.secondTime)) / 2;
    window->SetZoomCursorPos(centre);
    window->ScrollTo(centre, 0);
    Mouse(QEvent::MouseButtonPress, PixelOf(centre, 2), Qt::RightButton, Qt::RightButton);
    Mouse(QEvent::MouseButtonRelease, PixelOf(centre, 2), Qt::RightButton, Qt::NoButton);
    ASSERT_EQ(window->GetSelectedFrame().firstTime, middle.firstTime);
    window->UpdateActions();
    EXPECT_EQ(start->text(), "Goto start of Middle");
    EXPECT_EQ(endAction->text(), "Goto end of Middle");
    EXPECT_TRUE(Action::IsEnabled(Action::CMD_TimelineGotoNextFunc));

    start->trigger();
    EXPECT_EQ(window->GetCursorX(), double(middle.firstTime) + 0.5);
    // Once on the first instruction, Goto start goes on to the frame before on the level.
    window->OnFrameSelectionChanged();
    TL_FRAME_INFO f;
    ASSERT_EQ(window->GetFrameAt(2, double(middle.firstTime) + 0.5, &f), 0);
    endAction->trigger();
    EXPECT_EQ(window->GetCursorX(), double(middle.secondTime) - 0.5);
    const TL_FRAME_INFO selected = window->GetSelectedFrame();
    window->GetAction("actionTimelineGotoNextFunc")->trigger();
    const TL_FRAME_INFO next = window->GetSelectedFrame();
    EXPECT_EQ(next.level, selected.level);
    EXPECT_GE(next.firstTime, selected.secondTime);
    EXPECT_EQ(window->GetCursorX(), double(next.firstTime) + 0.5);
    window->GetAction("actionTimelineGotoPrevFunc")->trigger();
    const TL_FRAME_INFO prev = window->GetSelectedFrame();
    EXPECT_EQ(prev.level, next.level);
    EXPECT_LE(prev.secondTime, next.firstTime);
    EXPECT_EQ(window->GetCursorX(), double(prev.secondTime) - 0.5);
}

TEST_F(TimelineWindowTest, TooltipAndStatusLabelCountACallersInstructions)
{
    LoadDemo();
    window->SetDivSizeX(1);
    const TL_FRAME_INFO middle = MiddleFrameOf(2, "Middle");
    U64 calls = 0;
    U64 inCallees = 0;
    ASSERT_EQ(TL_GetCalleeStats(&middle, &calls, &inCallees), 0);
    EXPECT_EQ(calls, 2u);
    const U64 length = middle.secondTime - middle.firstTime;
    const QString stats = QString::number(length) + " instructions executed (" +
                          QString::number(length - inCallees) + " + " + QString::number(inCallees) +
                          " in 2 calls)";
    EXPECT_EQ(window->GetFrameStatsText(middle), stats);

    // The mouse rests on the frame: the timer arms with 400 ms, the tip names the function.
    const double centre = (double(middle.firstTime) + double(middle.secondTime)) / 2;
    window->ScrollTo(centre, 0);
    const QPoint at = PixelOf(centre, 2);
    Mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(window->GetTooltipTimer()->isActive());
    EXPECT_EQ(window->GetTooltipTimer()->interval(), 400);
    window->GetTooltipTimer()->stop();
    window->OnTooltipDelayTimeout();
    CToolTip* tip = CToolTip::GetInstance();
    EXPECT_EQ(tip->title, "Middle");
    EXPECT_TRUE(tip->GetText().contains(stats)) << tip->GetText().toStdString();

    // A right press selects the frame: the status label describes it.
    Mouse(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    Mouse(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(window->GetSelectedFrame().firstTime, middle.firstTime);
    window->resize(1400, 400);
    window->OnTooltipDelayTimeout();
    EXPECT_EQ(window->GetStatusLabel()->text(), " Middle: " + stats);
}

TEST_F(TimelineWindowTest, MouseClicksDragsAndWheel)
{
    LoadDemo();
    window->SetDivSizeX(3);
    Key(Qt::Key_End);
    QScrollBar* bar = window->findChild<QScrollBar*>("horizontalScrollBar");
    ASSERT_TRUE(bar->isVisible());

    // A click moves the cursor to the point and selects the frame under it.
    const double x = window->GetViewRect().center().x();
    const QPoint at = PixelOf(x, 1);
    Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_NEAR(window->GetCursorX(), window->PixelToData(QPointF(at)).x(), 1e-9);
    EXPECT_EQ(window->GetSelectedFrame().level, 1u);
    EXPECT_EQ(window->GetFuncName(window->GetSelectedFrame().function), "Top");

    // A drag pans: the content follows the mouse, and the click is cancelled.
    const double cursor = window->GetCursorDistance();
    const int before = bar->value();
    Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, at + QPoint(2, 0), Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, at + QPoint(50, 0), Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, at + QPoint(50, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(bar->value(), before + 50);
    EXPECT_EQ(window->GetCursorDistance(), cursor);

    // A small move keeps the click.
    Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, at + QPoint(1, 1), Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, at + QPoint(1, 1), Qt::LeftButton, Qt::NoButton);
    EXPECT_NE(window->GetCursorDistance(), cursor);

    // The marker drags the cursor.
    const QPoint marker(int(std::lround(window->DataToPixel(QPointF(window->GetCursorX(), 0)).x())), 4);
    Mouse(QEvent::MouseButtonPress, marker, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(window->IsDraggingMarker());
    Mouse(QEvent::MouseMove, marker - QPoint(100, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_NEAR(window->GetCursorX(), window->PixelToData(QPointF(marker - QPoint(100, 0))).x(), 1e-9);
    EXPECT_EQ(window->GetSyncedInst(), I64(std::floor(window->GetCursorDistance())) - 1);
    Mouse(QEvent::MouseButtonRelease, marker - QPoint(100, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(window->IsDraggingMarker());

    // A wheel notch zooms one step; less than 15 degrees does nothing.
    const struct
    {
        int delta;
        int index;
    } wheels[] = {{120, 2}, {100, 2}, {-100, 2}, {-120, 3}, {-240, 4}, {240, 3}};
    for (const auto& w : wheels) {
        Wheel(w.delta);
        EXPECT_EQ(window->GetDivSizeX(), w.index) << w.delta;
    }
}

TEST_F(TimelineWindowTest, ContextMenuOffersTheGotoActions)
{
    LoadDemo();
    Key(Qt::Key_End);
    CScriptedPrompter::Get().ExpectMenu(QString());
    window->OnContextMenuRequested(QPoint(100, 100));
    EXPECT_EQ(CScriptedPrompter::Get().PendingCount(), 0);
    EXPECT_EQ(CScriptedPrompter::Get().lastMenuEntries,
              (QStringList{"Goto start of Leaf", "Goto end of Leaf", "-", "Goto Next Function",
                           "Goto Previous Function"}));
    // Without a trace the window is empty and shows no menu.
    SetState(false);
    CDeviceTestAccess::SetConnected(false);
    CScriptedPrompter::Get().lastMenuEntries.clear();
    window->OnContextMenuRequested(QPoint(100, 100));
    EXPECT_TRUE(CScriptedPrompter::Get().lastMenuEntries.isEmpty());
}

} // namespace

namespace {

// The timeline's form carries the memory toolbar action under its own name; the command stays
// with the action linked before it, and the copy keeps its own status tip.
TEST(TimelineWindowLinks, TheMemoryToolbarCommandStaysWithTheActionLinkedBefore)
{
    QAction earlier(QStringLiteral("Toolbar"));
    Action::LinkAction(&earlier, Action::CMD_MemoryShowToolbar);
    CTimelineWindow timeline;
    EXPECT_EQ(Action::GetQAction(Action::CMD_MemoryShowToolbar), &earlier);
    QAction* own = timeline.findChild<QAction*>(QStringLiteral("actionMemoryShowToolbar"));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(Action::GetIdByQAction(own), -1);
    EXPECT_NE(own->statusTip(), QStringLiteral("Toggles the toolbar"));
}

} // namespace
