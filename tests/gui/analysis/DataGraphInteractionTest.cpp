// The mouse on the data graph's plot: the wheel, the zoom band and zooming out, the sample cursor
// dragged by its handle, the right click and the horizontal scroll bar.
#include "GuiTest.h"
#include "gui/analysis/DataGraphSeries.h"
#include "gui/analysis/DataGraphSetupDataModel.h"
#include "gui/analysis/DataGraphWindow.h"
#include "script/Action.h"
#include "ui_DataGraphWindow.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>

namespace {

constexpr int kScale1ms = 6;
constexpr int kScale500us = 5;
constexpr int kScale200us = 4;

I64 g_plotNow = 1000000;
I64 PlotTestClock()
{
    return g_plotNow;
}

int PlotPixelOf(const CDataGraphWindow& w, double time)
{
    return int(std::lround(w.dataToPixel.map(QPointF(time, 0)).x()));
}

// A shown window with one graph of 20 ms of data on the Graphs page.
struct PlotWindow
{
    std::unique_ptr<CDataGraphWindow> window = std::make_unique<CDataGraphWindow>();
    PlotWindow()
    {
        CDataGraphWindow::SetClock(&PlotTestClock);
        auto item = std::make_unique<CDataGraphSeries>();
        for (U64 t = 0; t <= 20000; t += 500)
            item->AddPoint(t, double(t % 3000));
        window->setupModel->AppendRow(CExpression("g_ticks"), std::move(item));
        window->firstSampleTime = 0;
        window->lastSampleTime = 20000;
        window->resize(900, 500);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->ui->tabWidget->setCurrentIndex(CDataGraphWindow::kPageGraphs);
        window->ui->comboBoxTimeScale->setCurrentIndex(kScale1ms);
        Paint();
    }
    ~PlotWindow()
    {
        CDataGraphWindow::SetClock(nullptr);
        Action::UnlinkWindowActions(window.get());
    }
    CDataGraphWindow* operator->() const { return window.get(); }
    QWidget* Canvas() const { return window->ui->Canvas; }
    void Paint() const
    {
        const int before = window->GetPaintCount();
        Canvas()->repaint();
        QCoreApplication::processEvents();
        EXPECT_GT(window->GetPaintCount(), before);
    }
    // A move with the buttons held, as the window system sends it.
    void Move(QPoint point, Qt::MouseButtons buttons) const
    {
        QMouseEvent move(QEvent::MouseMove, point, Canvas()->mapToGlobal(point), Qt::NoButton, buttons,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(Canvas(), &move);
    }
    void Wheel(int delta) const
    {
        const QPoint point = Canvas()->rect().center();
        QWheelEvent wheel(point, Canvas()->mapToGlobal(point), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(Canvas(), &wheel);
    }
};

TEST(DataGraphInteraction, WheelZoomsOneStepAndHidesTheHoverForAWhile)
{
    PlotWindow w;
    w.Wheel(60); // less than a notch
    EXPECT_EQ(w->ui->comboBoxTimeScale->currentIndex(), kScale1ms);
    EXPECT_TRUE(w->hoverEnabled);
    w.Wheel(120); // one notch away from the user
    EXPECT_EQ(w->ui->comboBoxTimeScale->currentIndex(), kScale500us);
    EXPECT_FALSE(w->hoverEnabled);
    EXPECT_EQ(w->wheelZoomTime, U64(g_plotNow + 250));
    w.Wheel(-240);
    EXPECT_EQ(w->ui->comboBoxTimeScale->currentIndex(), kScale1ms);
    // The update timer brings the hover back once the time has come.
    g_plotNow += 249;
    w->OnUpdateTimerTimeout();
    EXPECT_FALSE(w->hoverEnabled);
    g_plotNow += 1;
    w->OnUpdateTimerTimeout();
    EXPECT_TRUE(w->hoverEnabled);
}

TEST(DataGraphInteraction, BandZoomAndZoomOut)
{
    PlotWindow w;
    const QRect plot = w->GetPlotRect();
    QAction* tool = w->actionDataGraphZoomIntoRegion;
    const QPoint start(plot.left() + 10, plot.top() + 20);

    // A click without movement leaves an empty band.
    tool->setChecked(true);
    QTest::mousePress(w.Canvas(), Qt::LeftButton, {}, start);
    QTest::mouseRelease(w.Canvas(), Qt::LeftButton, {}, start);
    EXPECT_TRUE(w->zoomStack.empty());
    EXPECT_TRUE(tool->isChecked());

    // A quarter of the plot width at 1 ms / Div is 250 us per division: 500 us / Div is chosen.
    const int quarter = plot.width() / 4;
    const QPoint end(start.x() + quarter + 1, plot.top() + 120);
    QTest::mousePress(w.Canvas(), Qt::LeftButton, {}, start);
    w.Move(end, Qt::LeftButton);
    QTest::mouseRelease(w.Canvas(), Qt::LeftButton, {}, end);
    ASSERT_EQ(w->zoomStack.size(), 1u);
    EXPECT_EQ(w->zoomTimePerDiv, U64(std::floor(quarter * 20.0 / plot.width() * 50 + 0.5)));
    EXPECT_NEAR(double(w->zoomTimePerDiv), 250, 5);
    EXPECT_EQ(w->ui->comboBoxTimeScale->currentIndex(), kScale500us);
    EXPECT_FALSE(tool->isChecked());
    EXPECT_EQ(w->homeTimePerDiv, 1000u);

    // Zooming out pops the rectangle and returns to the scale before.
    w->OnActionZoomOutTriggered();
    EXPECT_TRUE(w->zoomStack.empty());
    EXPECT_EQ(w->ui->comboBoxTimeScale->currentIndex(), kScale1ms);

    // After a finer scale set by hand, zooming out only steps the scale coarser.
    tool->setChecked(true);
    QTest::mousePress(w.Canvas(), Qt::LeftButton, {}, start);
    w.Move(end, Qt::LeftButton);
    QTest::mouseRelease(w.Canvas(), Qt::LeftButton, {}, end);
    ASSERT_EQ(w->zoomStack.size(), 1u);
    w->ui->comboBoxTimeScale->setCurrentIndex(kScale200us);
    w->OnActionZoomOutTriggered();
    EXPECT_EQ(w->zoomStack.size(), 1u);
    EXPECT_EQ(w->ui->comboBoxTimeScale->currentIndex(), kScale500us);

    // A right click leaves the zoom tool.
    tool->setChecked(true);
    QTest::mousePress(w.Canvas(), Qt::RightButton, {}, start);
    EXPECT_FALSE(tool->isChecked());
}

// While the zoom tool drags, the band shows as a dotted rectangle; a finished zoom takes it away.
TEST(DataGraphInteraction, TheDraggedBandIsDrawnDotted)
{
    PlotWindow w;
    const QRect plot = w->GetPlotRect();
    const QPoint start(plot.left() + 30, plot.top() + 15);
    const QPoint end(start.x() + 200, start.y() + 100);
    const QRgb ink = w->palette().text().color().rgba();
    // Ink pixels and gaps along the band's top edge, inside its corners.
    const auto inkAndGaps = [&] {
        std::pair<int, int> counts;
        for (int x = start.x() + 4; x < end.x() - 4; ++x)
            (w->plotImage.pixel(x, start.y()) == ink ? counts.first : counts.second) += 1;
        return counts;
    };
    w->actionDataGraphZoomIntoRegion->setChecked(true);
    QTest::mousePress(w.Canvas(), Qt::LeftButton, {}, start);
    const int before = w->GetPaintCount();
    w.Move(end, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_GT(w->GetPaintCount(), before) << "the band repaints the plot";
    const auto dragged = inkAndGaps();
    EXPECT_GT(dragged.first, 50);
    EXPECT_GT(dragged.second, 50);
    QTest::mouseRelease(w.Canvas(), Qt::LeftButton, {}, end);
    w.Paint();
    EXPECT_EQ(w->zoomStack.size(), 1u);
    EXPECT_LT(inkAndGaps().first, 10);
}

TEST(DataGraphInteraction, TheDraggedCursorStaysSixPixelsInsideThePlot)
{
    PlotWindow w;
    const QRect plot = w->GetPlotRect();
    const QPoint at(plot.left() + 100, plot.top() + 50);
    QTest::mousePress(w.Canvas(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(w.Canvas(), Qt::LeftButton, {}, at);
    w.Paint();
    EXPECT_NEAR(w->sampleCursorTime, w->pixelToData.map(QPointF(at)).x(), w->usPerPixel);

    const QRect handle = w->GetCursorHandleRect();
    ASSERT_FALSE(handle.isEmpty());
    QTest::mousePress(w.Canvas(), Qt::LeftButton, {}, handle.center());
    EXPECT_TRUE(w->cursorDrag);
    w.Move(QPoint(plot.right() + 200, 5), Qt::LeftButton);
    QTest::mouseRelease(w.Canvas(), Qt::LeftButton, {}, QPoint(plot.right() + 200, 5));
    EXPECT_FALSE(w->cursorDrag);
    w.Paint();
    EXPECT_DOUBLE_EQ(w->sampleCursorTime, w->visTimeMax - 6 * w->usPerPixel);
}

TEST(DataGraphInteraction, ScrollBarCoversTheTimeBeyondTheVisibleWidth)
{
    PlotWindow w;
    w->ui->comboBoxTimeScale->setCurrentIndex(0); // 10 us / Div: 20 ms do not fit
    w.Paint();
    QScrollBar* bar = w->ui->horizontalScrollBar;
    EXPECT_TRUE(bar->isVisible());
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->singleStep(), CDataGraphWindow::kDivision);
    bar->setValue(100);
    EXPECT_DOUBLE_EQ(w->scrollX, 100 * w->usPerPixel);
    w->ui->comboBoxTimeScale->setCurrentIndex(18); // 10 s / Div: everything fits
    w.Paint();
    EXPECT_FALSE(bar->isVisible());
}

// Three boxes of close values alternate right, left, right; ArrangeBoxes pulls overlapping boxes
// apart by the gap when the column has room and keeps them inside it.
TEST(DataGraphInteraction, ValueBoxesAlternateSidesAndDoNotOverlap)
{
    PlotWindow w;
    for (const char* text : {"a", "b"}) {
        auto item = std::make_unique<CDataGraphSeries>();
        for (U64 t = 0; t <= 20000; t += 500)
            item->AddPoint(t, double(t % 3000) + (text[0] == 'a' ? 10 : 20));
        w->setupModel->AppendRow(CExpression(QString::fromLatin1(text)), std::move(item));
    }
    const QRect plot = w->GetPlotRect();
    const QPoint at(plot.left() + plot.width() / 3, plot.center().y());
    QCursor::setPos(w.Canvas()->mapToGlobal(at));
    w.Paint();
    ASSERT_TRUE(w->IsHoverActive());
    std::vector<QRect> boxes;
    for (int row = 0; row < 3; ++row) {
        ASSERT_FALSE(w->GetSeries(row).indicatorLines.isEmpty()) << row;
        boxes.push_back(w->GetSeries(row).indicatorRect);
    }
    const int x = PlotPixelOf(*w.window, w->hoverTime);
    EXPECT_GT(boxes[0].left(), x);
    EXPECT_LT(boxes[1].right(), x);
    EXPECT_GT(boxes[2].left(), x);
    EXPECT_FALSE(boxes[0].intersects(boxes[2]));
    EXPECT_GE(std::abs(boxes[0].center().y() - boxes[2].center().y()), boxes[0].height() + 10 - 1);
    for (const QRect& box : boxes) {
        EXPECT_GE(box.top(), plot.top());
        EXPECT_LE(box.bottom(), plot.bottom() - 4);
    }

    // Overlapping boxes in a roomy column: the outer ones move apart, the middle one between them.
    QRect one(0, 100, 40, 20), two(0, 105, 40, 20), three(0, 110, 40, 20);
    CDataGraphWindow::ArrangeBoxes({&one, &two, &three}, 0, 400, 10);
    EXPECT_GE(two.top(), one.bottom() + 10);
    EXPECT_GE(three.top(), two.bottom() + 10);
    // Boxes above the top are pulled inside.
    QRect high(0, -30, 40, 20);
    CDataGraphWindow::ArrangeBoxes({&high}, 0, 400, 10);
    EXPECT_EQ(high.top(), 0);

    // The indicator box toggles its graph's value box.
    const QRect indicator = w->GetIndicatorBox(w->GetSeries(0));
    ASSERT_FALSE(indicator.isEmpty());
    QTest::mousePress(w.Canvas(), Qt::LeftButton, {}, indicator.center());
    EXPECT_FALSE(w->GetSeries(0).indicatorShown);
    w->OnExpIndicatorClicked(0);
    EXPECT_TRUE(w->GetSeries(0).indicatorShown);
}

} // namespace
