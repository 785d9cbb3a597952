// The data graph's Samples list: its scroll range and frame, paging, the wheel, the cell texts,
// the painted rows and the hand-over of a sample to the plot.
#include "FirstWordCalls.h"
#include "GuiTest.h"
#include "expr/ExpressionCalls.h"
#include "gui/analysis/DataGraphSeries.h"
#include "gui/analysis/DataGraphSetupDataModel.h"
#include "gui/analysis/DataGraphWindow.h"
#include "gui/framework/Colors.h"
#include "gui/framework/Fonts.h"
#include "script/Action.h"
#include "ui_DataGraphWindow.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The window with the framework's row height in reach of the tests.
class CSamplesTestWindow : public CDataGraphWindow
{
public:
    void SetRowHeight(int height) { m_rowHeight = height; }
};

// A shown window on the Samples page with one expression and the records' stamps (a 32-bit
// stamp and a 32-bit value each); the viewport resized to hold rows whole rows and a bit.
struct SamplesWindow
{
    std::unique_ptr<CSamplesTestWindow> window = std::make_unique<CSamplesTestWindow>();
    SamplesWindow(const std::vector<U32>& stamps, int rows, U32 valueScale = 1)
    {
        window->SetFont(Gui::FONT_ITEM_VALUE, Gui::GetFont(Gui::FONT_ITEM_VALUE));
        auto item = std::make_unique<CDataGraphSeries>();
        window->setupModel->AppendRow(CExpression("g_value"), std::move(item));
        window->hssBuffer.SetSymbols({CAddrRange{0x20000000, 4}});
        std::vector<U8> bytes(stamps.size() * 8);
        for (size_t i = 0; i < stamps.size(); ++i) {
            const U32 value = U32(i) * valueScale;
            memcpy(bytes.data() + i * 8, &stamps[i], 4);
            memcpy(bytes.data() + i * 8 + 4, &value, 4);
        }
        if (!bytes.empty()) {
            EXPECT_GT(window->hssBuffer.AddData(bytes.data(), U32(bytes.size())), 0u);
        }
        // Record 0 sets the time origin, as the sampling does.
        window->GetRelativeTimestamp(0);
        window->resize(700, 500);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->ui->tabWidget->setCurrentIndex(CDataGraphWindow::kPageSamples);
        window->OnContentChanged();
        QCoreApplication::processEvents();
        // The window grows or shrinks until the viewport holds the rows and a part of one more.
        const int target = rows * window->GetRowHeight() + window->GetRowHeight() / 2;
        window->resize(700, window->height() + target - Viewport()->height());
        QCoreApplication::processEvents();
        EXPECT_EQ(Viewport()->height(), target);
        window->UpdateSamplesScrollBar();
    }
    ~SamplesWindow() { Action::UnlinkWindowActions(window.get()); }
    CSamplesTestWindow* operator->() const { return window.get(); }
    QWidget* Viewport() const { return window->ui->treeViewSamples->viewport(); }
    QScrollBar* Bar() const { return window->ui->verticalScrollBarSamples; }
    void Key(int key) const
    {
        // The list has the focus; its viewport passes it on.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(window->ui->treeViewSamples, &press);
    }
    void Wheel(QPoint delta) const
    {
        const QPoint point = Viewport()->rect().center();
        QWheelEvent wheel(point, Viewport()->mapToGlobal(point), QPoint(), delta, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(Viewport(), &wheel);
    }
    void ClickRow(int row) const
    {
        QTest::mouseClick(Viewport(), Qt::LeftButton, {}, QPoint(30, row * window->GetRowHeight() + 2));
    }
    QImage Grab() const { return Viewport()->grab().toImage(); }
};

std::vector<U32> EvenStamps(U32 count, U32 period = 100)
{
    std::vector<U32> stamps;
    for (U32 i = 0; i < count; ++i)
        stamps.push_back(1000 + i * period);
    return stamps;
}

// Whether any pixel of the band of rows differs from the colour.
bool BandHasOtherThan(const QImage& image, int top, int bottom, const QColor& color)
{
    for (int y = top; y <= bottom; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != color) return true;
    return false;
}

TEST(DataGraphSamplesList, ThousandRecordsScrollByPagesUpToTheEnd)
{
    SamplesWindow w(EvenStamps(1000), 30);
    EXPECT_EQ(w->GetVisibleSampleRows(), 30u);
    EXPECT_EQ(w.Bar()->minimum(), 0);
    EXPECT_EQ(w.Bar()->maximum(), 970);
    EXPECT_TRUE(w->ui->frameScrollBar->isVisible());

    // The clicked row becomes the current sample and keeps its place while the list scrolls.
    w.ClickRow(5);
    EXPECT_EQ(w->GetCurrentSample(), 5);
    w.Key(Qt::Key_Up); // at the top: nothing moves
    EXPECT_EQ(w.Bar()->value(), 0);
    EXPECT_EQ(w->GetCurrentSample(), 5);
    w.Key(Qt::Key_PageDown);
    EXPECT_EQ(w.Bar()->value(), 30);
    EXPECT_EQ(w->GetCurrentSample(), 35);
    w.Key(Qt::Key_Down);
    EXPECT_EQ(w->GetCurrentSample(), 36);
    for (int i = 0; i < 40; ++i)
        w.Key(Qt::Key_PageDown);
    EXPECT_EQ(w.Bar()->value(), 970);
    EXPECT_EQ(w->GetCurrentSample(), 975);
    w.Key(Qt::Key_PageUp);
    EXPECT_EQ(w.Bar()->value(), 940);
    // A paint leaves a value the user set alone.
    w.Bar()->setValue(500);
    EXPECT_TRUE(w->keepScrollBar);
    w.Grab();
    EXPECT_EQ(w.Bar()->value(), 500);
    // Clearing the data shrinks the range with the next paint.
    w->hssBuffer.Empty();
    w->ScrollSamplesTo(3);
    w.Grab();
    EXPECT_EQ(w.Bar()->maximum(), 0);
    EXPECT_FALSE(w->ui->frameScrollBar->isVisible());
}

TEST(DataGraphSamplesList, TenRecordsShowTenRowsAndTheGridLineBelow)
{
    SamplesWindow w(EvenStamps(10), 30);
    EXPECT_EQ(w->GetVisibleSampleRows(), 10u);
    EXPECT_EQ(w.Bar()->maximum(), 0);
    EXPECT_FALSE(w->ui->frameScrollBar->isVisible());
    w->ClearCurrentIndex(); // no current row
    const QImage image = w.Grab();
    const int h = w->GetRowHeight();
    const QColor base = w->palette().base().color();
    const QColor grid = Gui::GetColor(Gui::COLOR_TABLE_GRID_LINES);
    // Row 9 has text; row 10 only its bottom line; nothing below it.
    EXPECT_TRUE(BandHasOtherThan(image, 9 * h, 10 * h - 2, base));
    EXPECT_FALSE(BandHasOtherThan(image, 10 * h, 11 * h - 2, base));
    EXPECT_EQ(image.pixelColor(image.width() / 2, 11 * h - 1), grid);
    EXPECT_FALSE(BandHasOtherThan(image, 11 * h, image.height() - 1, base));

    // The current row is filled but for its last two pixel rows.
    w.ClickRow(2);
    const QImage current = w.Grab();
    const QColor highlight = Gui::GetColor(Gui::COLOR_HIGHLIGHT_LIGHT);
    EXPECT_EQ(current.pixelColor(current.width() - 3, 2 * h), highlight);
    EXPECT_EQ(current.pixelColor(current.width() - 3, 3 * h - 3), highlight);
    EXPECT_EQ(current.pixelColor(current.width() - 3, 3 * h - 1), base);
    // A click below the records makes no text row current.
    w.ClickRow(20);
    EXPECT_EQ(w->GetCurrentSample(), 20);
    EXPECT_FALSE(BandHasOtherThan(w.Grab(), 20 * h, 21 * h - 2, base));
}

TEST(DataGraphSamplesList, WheelNotchMovesThreeRowsAndTheHorizontalWheelNothing)
{
    SamplesWindow w(EvenStamps(1000), 30);
    w.Bar()->setValue(30);
    const struct
    {
        QPoint delta;
        int value;
    } cases[] = {
        {{0, 120}, 27},                 // away from the user: up
        {{0, -120}, 30},                // toward the user: down
        {{0, -240}, 36}, {{0, 60}, 36}, // less than a notch
        {{120, 0}, 36},                 // horizontal
    };
    for (const auto& c : cases) {
        w.Wheel(c.delta);
        EXPECT_EQ(w.Bar()->value(), c.value) << c.delta.x() << "," << c.delta.y();
    }
}

TEST(DataGraphSamplesList, CellTextsTimesAndOutOfRangeReads)
{
    std::vector<U32> stamps = EvenStamps(12346);
    stamps[12345] = 1000 + 1234567;
    SamplesWindow w(stamps, 30);
    const QString gap = QChar(0x2008);
    EXPECT_EQ(w->GetSampleCellText(12345, 0), "12" + gap + "345");
    EXPECT_EQ(w->GetSampleCellText(999, 0), "999");
    EXPECT_EQ(w->GetSampleCellText(12345, 1), "1.234 567 s");
    EXPECT_EQ(w->GetSampleCellText(0, 1), "0.000 000 s");
    EXPECT_EQ(w->GetSampleTime(12345), 1234567.0);
    for (const I32 record : {-1, 12346, 1 << 30})
        EXPECT_EQ(w->GetSampleTime(record), 0.0) << record;
    for (const auto& [expression, record] :
         std::vector<std::pair<I32, I32>>{{0, -1}, {0, 12346}, {-1, 5}, {1, 5}})
        EXPECT_EQ(w->GetSampleValue(expression, record), 0.0) << expression << " " << record;
    // The cell rectangles follow the header's sections; column -1 is the whole row.
    const QRect row3 = w->GetSampleCellRect(3, -1);
    EXPECT_EQ(row3.left(), -1);
    EXPECT_EQ(row3.right(), w.Viewport()->width() - 1);
    EXPECT_EQ(row3.top(), 3 * w->GetRowHeight());
    EXPECT_EQ(row3.height(), w->GetRowHeight());
    const QRect first = w->GetSampleCellRect(0, 0);
    EXPECT_EQ(w->GetSampleCellRect(0, 1).left(), first.right() + 1);
    EXPECT_EQ(w->GetSampleCellRect(0, 2).right(), w.Viewport()->width() - 1);
}

// The header alone would size a value column to its title: the values in view fit whole.
TEST(DataGraphSamplesList, ValueColumnsFitTheValuesInView)
{
    CHSSBuffer::SetExpressionCalls(&kFirstWordCalls);
    SamplesWindow w(EvenStamps(100), 30, 40000000);
    w->SelectTabView(CDataGraphWindow::kPageSamples);
    const QFontMetrics metrics(Gui::GetFont(Gui::FONT_ITEM_VALUE));
    int widest = 0;
    for (I32 record = 0; record < 30; ++record)
        widest = std::max(widest, metrics.horizontalAdvance(w->GetSampleCellText(record, 2)));
    EXPECT_GT(widest, metrics.horizontalAdvance(QStringLiteral("g_value")));
    EXPECT_GT(w->ui->treeViewSamples->columnWidth(2), widest);
    InstallExpressionCalls();
}

TEST(DataGraphSamplesList, NoRowsWithoutRowHeightOrSelectedExpression)
{
    SamplesWindow w(EvenStamps(100), 30);
    const QColor base = w->palette().base().color();
    const QImage full = w.Grab();
    EXPECT_TRUE(BandHasOtherThan(full, 0, full.height() - 1, base));

    // No selected expression: only the base colour.
    w->selectedSeries = 1;
    QImage image = w.Grab();
    EXPECT_FALSE(BandHasOtherThan(image, 0, image.height() - 1, base));
    w->selectedSeries = 0;

    // Row height 0: no rows, clicks ignored.
    w->SetRowHeight(0);
    EXPECT_EQ(w->GetVisibleSampleRows(), 0u);
    const I32 before = w->GetCurrentSample();
    QTest::mouseClick(w.Viewport(), Qt::LeftButton, {}, QPoint(30, 40));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(30, 40), QPointF(30, 40), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    w->OnValueListClicked(&press);
    EXPECT_EQ(w->GetCurrentSample(), before);
    image = w.Grab();
    EXPECT_FALSE(BandHasOtherThan(image, 0, image.height() - 1, base));
    EXPECT_TRUE(w->GetSampleCellRect(0, 0).height() == 0);
}

TEST(DataGraphSamplesList, SelectingASampleMovesThePlotsCursorAndOutOfRangeOnlyClearsTheHover)
{
    SamplesWindow w(EvenStamps(1000), 30);
    w->ui->tabWidget->setCurrentIndex(CDataGraphWindow::kPageGraphs);
    QCoreApplication::processEvents();
    w->sampleCursorTime = 5000;
    w->hoverTime = 700;
    const double viewMin = w->visTimeMin;
    w->OnValueListItemSelected(-1);
    EXPECT_EQ(w->sampleCursorTime, 5000);
    EXPECT_EQ(w->visTimeMin, viewMin);
    EXPECT_EQ(w->hoverTime, CDataGraphWindow::kNoTime);
    w->OnValueListItemSelected(1000);
    EXPECT_EQ(w->sampleCursorTime, 5000);

    // (The view's new layout takes the hover time from the mouse again, wherever it is.)
    w->actionDataGraphZoomIntoRegion->setChecked(true);
    w->OnValueListItemSelected(400);
    EXPECT_EQ(w->sampleCursorTime, 40000);
    EXPECT_FALSE(w->actionDataGraphZoomIntoRegion->isChecked());
    EXPECT_FALSE(w->keepScrollBar);
    EXPECT_LE(w->visTimeMin, 40000);
    EXPECT_GE(w->visTimeMax, 40000);
}

} // namespace
