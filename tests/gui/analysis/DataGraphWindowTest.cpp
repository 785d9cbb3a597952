// The data graph window: its form, the time base over the sample ring, the setup model, the plot's
// layout and painting, and the window-level commands.
#include "gui/analysis/DataGraphWindow.h"
#include "../framework/ModelCheck.h"
#include "GuiTest.h"
#include "app/NumberText.h"
#include "app/SysVar.h"
#include "gui/analysis/DataGraphSamplesDataModel.h"
#include "gui/analysis/DataGraphSeries.h"
#include "gui/analysis/DataGraphSetupDataModel.h"
#include "gui/framework/Fonts.h"
#include "script/Action.h"
#include "ui_DataGraphWindow.h"

#include <QComboBox>
#include <QCursor>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// The window without its dock; its actions go back to the table when it goes.
struct GraphWindow
{
    // Kept as a unique_ptr so the window can be handed to calls that want a raw pointer, through
    // window.get(), while this struct stays its one owner.
    std::unique_ptr<CDataGraphWindow> window = std::make_unique<CDataGraphWindow>();
    // The destructor body runs before the member is destroyed, so the pointer given to the action
    // table still names a live window. Unlinking any later would pass a dead one.
    ~GraphWindow() { Action::UnlinkWindowActions(window.get()); }
    // Const here covers the wrapper alone: it yields a non-const window, which lets const helpers
    // such as PaintedGraph::Pixel and Plot reach the window through it.
    CDataGraphWindow* operator->() const { return window.get(); }
    CDataGraphWindow& operator*() const { return *window; }
};

// Records as the probe gives them: a 32-bit stamp and a 32-bit value each.
void FeedRecords(CHSSBuffer& ring, const std::vector<std::pair<U32, U32>>& records)
{
    // Eight bytes per record fit a ring set up with one 4-byte symbol: four bytes of stamp, then
    // four of value, both in the host's byte order. The callers therefore call SetSymbols with a
    // single 4-byte range before they feed anything.
    std::vector<U8> bytes(records.size() * 8);
    for (size_t i = 0; i < records.size(); ++i) {
        memcpy(bytes.data() + i * 8, &records[i].first, 4);
        memcpy(bytes.data() + i * 8 + 4, &records[i].second, 4);
    }
    // A fatal assertion leaves only this helper, not the test that called it, and needs the void
    // return type. A result of 0 counts as nothing stored.
    ASSERT_GT(ring.AddData(bytes.data(), U32(bytes.size())), 0u);
}

std::unique_ptr<CDataGraphSeries> SeriesOf(const std::vector<std::pair<U64, double>>& points)
{
    // The points go in through AddPoint, in the order listed, so the series keeps its own ranges
    // and blocks just as it does for points that arrive one by one. An empty list gives a series
    // without points.
    auto s = std::make_unique<CDataGraphSeries>();
    for (const auto& [time, value] : points)
        s->AddPoint(time, value);
    return s;
}

void AppendSeries(CDataGraphWindow& w, const QString& text, const std::vector<std::pair<U64, double>>& points)
{
    // Writes to the setup model directly, with neither the ring nor the window's Add command
    // involved. Rows are numbered by the order of these calls, which is how the tests address them
    // later through GetSeries(row).
    w.setupModel->AppendRow(CExpression(text), SeriesOf(points));
}

TEST(DataGraphWindowForm, WidgetsActionsAndCombosAsConstructed)
{
    GraphWindow w;
    EXPECT_EQ(w->objectName(), "DataGraphWindow");
    EXPECT_EQ(w->GetName(), "Data Graph");
    EXPECT_EQ(w->windowTitle(), "Data Graph");
    EXPECT_EQ(w->GetClearAllPostfix(), "Data Graphs");
    // The three connection states are walked through because the text must not depend on them.
    for (int state : {CWindow::STATE_RUNNING, CWindow::STATE_HALTED, CWindow::STATE_NOT_CONNECTED})
        EXPECT_EQ(w->GetEmptyWindowText(state), "Not supported");
    EXPECT_FALSE(w->IsClearOnHide());
    EXPECT_FALSE(w->IsClearOnDisconnect());
    EXPECT_FALSE(w->IsEmpty());

    Ui::DataGraphWindow& ui = *w->ui;
    // A fatal check, since the tab texts below are read by index.
    ASSERT_EQ(ui.tabWidget->count(), 3);
    EXPECT_EQ(ui.tabWidget->tabText(0), "Setup");
    EXPECT_EQ(ui.tabWidget->tabText(1), "Graphs");
    EXPECT_EQ(ui.tabWidget->tabText(2), "Samples");
    EXPECT_EQ(ui.stackedWidget->count(), 3);
    EXPECT_EQ(ui.labelFreq->text(), " Sampling Freq.:");
    EXPECT_EQ(ui.comboBoxTimeScale->count(), 20);
    // Item 15 is one second per division, which TimeScaleItemsAndLabels reads back as 1000000
    // microseconds; item 19, the last one, is the automatic scale.
    EXPECT_EQ(ui.comboBoxTimeScale->currentIndex(), 15);
    EXPECT_EQ(ui.comboBoxTimeScale->itemText(0), "10 us / Div");
    EXPECT_EQ(ui.comboBoxTimeScale->itemText(19), "Auto Div");
    ASSERT_EQ(ui.comboBoxSampleRate->count(), 14);
    EXPECT_EQ(ui.comboBoxSampleRate->itemText(9), "1 kHz");
    EXPECT_EQ(ui.comboBoxSampleRate->itemData(13).toUInt(), 0u);
    // The selected rate is compared with the system variable, not with a fixed number, as the
    // variable may hold another value on another setup. When it can't be read (a result other than
    // 0) the comparison is left out.
    U32 speed = 0;
    if (SYSVAR_GetValue(SYSVAR_GetInfo(VAR_HSS_SPEED), &speed) == 0) {
        EXPECT_EQ(ui.comboBoxSampleRate->currentData().toUInt(), speed);
    }
    EXPECT_EQ(ui.comboBoxClearEvent->count(), 3);
    EXPECT_EQ(ui.comboBoxClearEvent->itemText(2), "Clear Never");

    // Expected state of each action right after construction. The icon column tells only whether
    // there is an icon, not which one.
    const struct
    {
        QAction* action;
        const char* text;
        bool checkable;
        bool checked;
        bool icon;
    } actions[] = {
        {w->actionDataGraphResetView, "&Reset View", false, false, true},
        {w->actionDataGraphRemove, "&Remove", false, false, true},
        {w->actionDataGraphReset, "Clea&r Data", false, false, false},
        {w->actionDataGraphResetColors, "Reset &Colors", false, false, true},
        {w->actionDataGraphShowGraph, "&Show", false, false, false},
        {w->actionDataGraphHideAll, "&Hide All", false, false, false},
        {w->actionDataGraphShowAll, "Show &All", false, false, false},
        {w->actionDataGraphZoomIntoRegion, "&Zoom Into Region", true, false, true},
        {w->actionDataGraphZoomOut, "Zoom &Out", false, false, true},
        {w->actionDataGraphConfigure, "&Configure...", false, false, true},
        {w->actionDataGraphZoomIn, "Zoom &In", false, false, true},
        {w->actionDataGraphShowToolbar, "&Toolbar", true, true, true},
        {w->actionDataGraphScaleYUp, "Scale &Up", false, false, false},
        {w->actionDataGraphScaleYDown, "Scale &Down", false, false, false},
        {w->actionDataGraphResetYScale, "&Reset Scale", false, false, false},
        {w->actionDataGraphSetColor, "&Set Color...", false, false, true},
        {w->actionDataGraphDrawPoints, "Draw Points", true, false, false},
        {w->actionDataGraphGotoTime, "&Goto Time...", false, false, true},
        {w->actionDataGraphExport, "&Export...", false, false, true},
    };
    for (const auto& a : actions) {
        SCOPED_TRACE(a.text);
        // Fatal, because the next lines go through the pointer.
        ASSERT_NE(a.action, nullptr);
        EXPECT_EQ(a.action->text(), a.text);
        EXPECT_EQ(a.action->isCheckable(), a.checkable);
        EXPECT_EQ(a.action->isChecked(), a.checked);
        EXPECT_EQ(!a.action->icon().isNull(), a.icon);
    }
    // The table's keys, not the form's.
    EXPECT_EQ(w->actionDataGraphResetView->shortcut(), QKeySequence("Ctrl+1"));
    EXPECT_EQ(w->actionDataGraphReset->shortcut(), QKeySequence("Ctrl+R"));
    EXPECT_EQ(w->actionWinAdd->text(), "Add &Symbol...");
    EXPECT_EQ(w->actionWinClear->text(), "Remove All");
}

TEST(DataGraphWindowForm, CombosJoinTheToolBarOnlyWhenThereIsRoom)
{
    // Walks the tool bar from wide to narrow and back to wide. The way back matters most: the
    // combo boxes must return to the front and not be appended behind the zoom buttons.
    GraphWindow w;
    w->resize(900, 300);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    QToolBar* bar = w->toolBar;
    // Asks for membership in the bar's action list, which is what the window changes; a widget's
    // visibility could also be false for other reasons, such as an overflowing bar.
    const auto comboShown = [&] { return bar->actions().contains(w->comboBoxAction); };
    w->resize(900, 300);
    // Called directly so the decision is made now for a known size, whether or not the resize
    // event has been delivered yet.
    w->OnSizeChanged(900, 300);
    ASSERT_TRUE(comboShown());
    EXPECT_EQ(bar->actions().indexOf(w->comboBoxAction), 0); // before the zoom buttons
    EXPECT_LT(bar->actions().indexOf(w->comboBoxAction), bar->actions().indexOf(w->actionDataGraphZoomIn));
    w->resize(260, 300);
    // Delivers the pending resize and layout events first, so none of them arrives after the
    // explicit call below and undoes or repeats its decision.
    QCoreApplication::processEvents();
    w->OnSizeChanged(260, 300);
    EXPECT_FALSE(comboShown());
    w->resize(900, 300);
    QCoreApplication::processEvents();
    w->OnSizeChanged(900, 300);
    EXPECT_TRUE(comboShown());
    EXPECT_EQ(bar->actions().indexOf(w->comboBoxAction), 0);
}

TEST(DataGraphWindowForm, CtrlTabCyclesTheTabs)
{
    GraphWindow w;
    // Starting on the last page makes the one key press prove the wrap-around, from Samples back
    // to Setup, along with the key itself.
    w->ui->tabWidget->setCurrentIndex(CDataGraphWindow::kPageSamples);
    EXPECT_EQ(w->ui->stackedWidget->currentIndex(), CDataGraphWindow::kPageSamples);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier);
    // The key goes to the page stack, not to the tab bar, as the stack is what has to catch it.
    // sendEvent delivers at once, so the result can be read on the next line.
    QCoreApplication::sendEvent(w->ui->stackedWidget, &key);
    EXPECT_EQ(w->ui->tabWidget->currentIndex(), CDataGraphWindow::kPageSetup);
    EXPECT_EQ(w->ui->stackedWidget->currentIndex(), CDataGraphWindow::kPageSetup);
    // Tab without Ctrl must leave the page alone.
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(w->ui->stackedWidget, &plain);
    EXPECT_EQ(w->ui->tabWidget->currentIndex(), CDataGraphWindow::kPageSetup);
}

// ---- Time base ------------------------------------------------------------------------------------

TEST(DataGraphTimeBase, OriginFollowsRecordZeroAndSamplesAreFoundByTime)
{
    GraphWindow w;
    CHSSBuffer& ring = w->hssBuffer;
    // One symbol of four bytes makes the 8-byte record that FeedRecords writes.
    ring.SetSymbols({CAddrRange{0x20000000, 4}});
    EXPECT_EQ(w->FindSampleAtTime(0), -1); // empty
    EXPECT_EQ(w->GetLastRelativeTimestamp(), 0u);
    FeedRecords(ring, {{1000, 1}, {1100, 2}, {1300, 3}});
    // Record 0 has stamp 1000, which becomes the origin, so the record stamped 1300 reads 300. An
    // index past the last record gives 0 and no error.
    EXPECT_EQ(w->GetRelativeTimestamp(0), 0u);
    EXPECT_EQ(w->setupModel->timeOrigin, 1000u);
    EXPECT_EQ(w->GetRelativeTimestamp(2), 300u);
    EXPECT_EQ(w->GetRelativeTimestamp(7), 0u); // out of range
    EXPECT_EQ(w->GetLastRelativeTimestamp(), 300u);
    // The sample found is the last one at or before the time. With samples at 0, 100 and 300, a
    // time of 99.9 gives 0, 150 gives 1, and all times past the end give 2. Times before the first
    // sample and NaN give -1; 1e300 does not fit a 64-bit integer and must still end at the last
    // sample.
    const struct
    {
        double time;
        I64 sample;
    } cases[] = {{-5, -1}, {0, 0},   {99.9, 0},          {100, 1},  {150, 1},
                 {300, 2}, {1e9, 2}, {std::nan(""), -1}, {1e300, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(w->FindSampleAtTime(c.time), c.sample) << c.time;

    // Filling the ring past its end: the origin stays where record 0 last put it.
    const U64 slotCount = ring.GetCapacity() / ring.recordSize;
    U32 stamp = 1400;
    const U64 origin = w->setupModel->timeOrigin;
    // Feeds batches of 50000 records, stamped 10 apart, until the ring reports the wrap, so the
    // test works for whatever capacity the ring has.
    while (!ring.HasWrapped()) {
        std::vector<std::pair<U32, U32>> batch;
        for (int i = 0; i < 50000; ++i)
            batch.push_back({stamp += 10, 0});
        FeedRecords(ring, batch);
    }
    EXPECT_EQ(ring.GetCount(), slotCount);
    // Record 0 is now the oldest one still kept, and its time is measured from the old origin.
    // Were the origin to move along with it, this would read 0 and points already in the series
    // would no longer line up with new ones.
    EXPECT_EQ(w->GetRelativeTimestamp(0), ring.GetTimestamp(0) - origin);
    EXPECT_EQ(w->setupModel->timeOrigin, origin);
    EXPECT_GT(w->GetRelativeTimestamp(0), 0u);
}

TEST(DataGraphTimeBase, StatusTextGroupsTheCounts)
{
    GraphWindow w;
    EXPECT_EQ(w->GetStatusText(), "Data Graph: 0 samples (0ms). Max delta: 0 us @ 0 us");
    w->hssBuffer.SetSymbols({CAddrRange{0x20000000, 4}});
    std::vector<std::pair<U32, U32>> records;
    // Stamps run from 500 in steps of 1000 us, so the last of the 12345 records lies 12344 * 1000
    // us after the first. That is the 12344ms in the text: one interval fewer than there are
    // samples.
    for (U32 i = 0; i < 12345; ++i)
        records.push_back({500 + i * 1000, i});
    FeedRecords(w->hssBuffer, records);
    // Set by hand, so the gap shown comes from these two fields and not from the records, which
    // lie 1000 us apart. 1500 gets a separator and 999 stays below the limit for one.
    w->setupModel->largestGap = 1500;
    w->setupModel->gapTime = 999;
    // The thousands separator is the Unicode punctuation space, not an ordinary blank, so a plain
    // " " in the expected text would not match.
    const QString s = QChar(0x2008);
    EXPECT_EQ(w->GetStatusText(),
              "Data Graph: 12" + s + "345 samples (12" + s + "344ms). Max delta: 1" + s + "500 us @ 999 us");
}

// ---- Models ---------------------------------------------------------------------------------------

TEST(DataGraphModels, SetupRowsAppendAndRemoveUnderTheTester)
{
    GraphWindow w;
    CDataGraphSetupDataModel* model = w->setupModel;
    // Both checkers are attached before the first row is added and live to the end of the test, so
    // they see every append, removal and clear below.
    CModelCheck check(model);
    CModelCheck samplesCheck(w->samplesModel);
    // The table has one row more than there are series, the one for typing a new expression. Row
    // numbers below the series count are series; the row after them is this one.
    const int addRow = model->rowCount() - model->GetSeriesCount();
    EXPECT_EQ(addRow, 1); // the Setup table takes typed expressions
    EXPECT_EQ(model->objectName(), "DataGraphSetupDataModel");
    EXPECT_EQ(w->samplesModel->objectName(), "DataGraphSamplesDataModel");
    EXPECT_EQ(model->columnCount(), 9);
    EXPECT_EQ(model->headerData(6, Qt::Horizontal).toString(), "# Changes");

    AppendSeries(*w, "g_counter", {{0, 1}, {10, 4}});
    // The same text again, but without points. Equal texts are allowed as separate rows, and the
    // missing points later tell which of the two was removed.
    AppendSeries(*w, "g_counter", {});
    AppendSeries(*w, "buffer[1]", {});
    ASSERT_EQ(model->rowCount(), 3 + addRow);
    EXPECT_EQ(model->index(0, 0).data().toString(), "g_counter");
    EXPECT_EQ(model->index(1, 7).data().toString(), "N/A");
    EXPECT_EQ(model->index(0, 7).data().toString(), "3");
    // The column works out to 0. Row 3 follows the three series, so it is the row for typing, and
    // this role marks it; row 0, a series, must not carry the mark.
    EXPECT_TRUE(model->index(3, 38 - 38).data(Qt::UserRole + 6).toBool());
    EXPECT_FALSE(model->index(0, 0).data(Qt::UserRole + 6).toBool());
    EXPECT_EQ(w->GetSeries(0).GetPoints().size(), 2);
    // Three series exist, so 3 is out of range. The answer is a series whose valid flag is false,
    // which callers can test; an expression out of range likewise has an empty text.
    EXPECT_FALSE(w->GetSeries(3).valid);
    EXPECT_TRUE(w->GetSeries(0).valid);
    EXPECT_TRUE(model->GetExpression(9).GetText().isEmpty());

    // Two leading columns, the second being Time, and one for each of the three series make the
    // five. The headings of series carry a leading blank.
    w->samplesModel->Refresh();
    EXPECT_EQ(w->samplesModel->columnCount(), 5);
    EXPECT_EQ(w->samplesModel->headerData(3, Qt::Horizontal).toString(), " g_counter");
    EXPECT_EQ(w->samplesModel->headerData(1, Qt::Horizontal).toString(), "Time");

    // Removing: unknown and differently cased texts change nothing, two equal rows lose the first.
    w->Remove("unknown");
    w->Remove("G_COUNTER");
    EXPECT_EQ(model->GetSeriesCount(), 3);
    w->Remove("g_counter");
    ASSERT_EQ(model->GetSeriesCount(), 2);
    // The remaining g_counter has no points, so the row that went was the first one, which had
    // two.
    EXPECT_TRUE(model->GetSeries(0).GetPoints().isEmpty());
    EXPECT_EQ(model->GetExpression(1).GetText(), "buffer[1]");
    // Texts that already have a row are dropped, but the new ones are not compared with each
    // other: x was given twice and comes back twice.
    EXPECT_EQ(w->FilterNewExpressions({"g_counter", "x", "buffer[1]", "x"}), QStringList({"x", "x"}));

    w->Clear();
    EXPECT_EQ(model->GetSeriesCount(), 0);
    EXPECT_EQ(model->timeOrigin, 0u);
}

// ---- Plot layout ----------------------------------------------------------------------------------

// The canvas height for a plot of the height, with the default character size.
int CanvasHeightFor(const CDataGraphWindow& w, int plotHeight)
{
    // Adds back what the layout takes off the canvas for the time axis: one pixel and two and a
    // half character widths, with the fraction cut off. At a character width of 8, a plot of 200
    // needs 200 + 1 + 20 = 221.
    return plotHeight + 1 + int(2.5 * w.charWidth);
}

TEST(DataGraphPlot, LayoutOfValueRangesAndSteps)
{
    const double nan = std::nan("");
    // The axis minimum is the whole step at or below the lowest value, the maximum one step past
    // the whole step reached: with step 5, -7 to 12 gives -10 to 15, and with step 1 a top of 3
    // gives 4. A constant 5 is first widened to 5 to 6, hence 7. Steps are whole numbers, so 0.01
    // to 0.03 leaves an axis of 0 to 0, as does a plot too flat for grid lines.
    const struct
    {
        const char* name;
        std::vector<double> values;
        int plotHeight;
        double axisMin, axisMax;
        U64 step;
        int margin;
    } cases[] = {
        {"no series", {}, 200, 0, 0, 1, 2},
        {"0 to 3", {0, 3}, 200, 0, 4, 1, 2},
        {"0.01 to 0.03", {0.01, 0.03}, 200, 0, 0, 1, 2},
        {"-7 to 12", {-7, 12, 5}, 250, -10, 15, 5, 4},
        {"constant 5", {5, 5}, 200, 5, 7, 1, 3},
        {"NaN ignored", {nan, 2, 1, nan}, 200, 1, 3, 1, 2},
        {"large", {0, 2500000}, 200, 0, 3000000, 1000000, 6},
        {"flat plot", {0, 3}, 40, 0, 0, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, so no range or margin carries over from the case before.
        GraphWindow w;
        w->ui->Canvas->resize(400, CanvasHeightFor(*w, c.plotHeight));
        // The case without values adds no row at all, so it covers a window without series and not
        // one with an empty series.
        if (!c.values.empty()) {
            std::vector<std::pair<U64, double>> points;
            for (size_t i = 0; i < c.values.size(); ++i)
                points.push_back({i * 100, c.values[i]});
            AppendSeries(*w, "v", points);
        }
        w->UpdateLayout();
        EXPECT_EQ(w->axisValueMin, c.axisMin);
        EXPECT_EQ(w->axisValueMax, c.axisMax);
        EXPECT_EQ(w->valueStep, c.step);
        EXPECT_EQ(w->marginChars, c.margin);
        // Guards the divisions: neither a missing value range nor a missing time range may turn a
        // scale into infinity or NaN, since every pixel position is computed from these two.
        EXPECT_TRUE(std::isfinite(w->valuePerPixel));
        EXPECT_TRUE(std::isfinite(w->usPerPixel));
    }
}

TEST(DataGraphPlot, TimeScaleItemsAndLabels)
{
    GraphWindow w;
    EXPECT_EQ(w->GetTimePerDiv(), 1000000u);
    // Microseconds per division for some of the items. The automatic item has no fixed width and
    // answers 0.
    const struct
    {
        int index;
        U64 perDiv;
    } items[] = {{0, 10}, {5, 500}, {6, 1000}, {15, 1000000}, {17, 5000000}, {18, 10000000}, {19, 0}};
    for (const auto& i : items) {
        w->ui->comboBoxTimeScale->setCurrentIndex(i.index);
        EXPECT_EQ(w->GetTimePerDiv(), i.perDiv) << i.index;
    }
    // The item chosen is the smallest one that is not below the request: 10 stays on item 0, 11
    // goes to the next, and 5000001 skips the 5 second item for the 10 second one. Requests beyond
    // the largest stop at item 18 and never fall into Auto, which only 0 selects.
    const struct
    {
        U64 us;
        int index;
    } picks[] = {{0, 19}, {1, 0}, {10, 0}, {11, 1}, {1234, 7}, {5000001, 18}, {10000000, 18}, {99999999, 18}};
    for (const auto& p : picks) {
        w->SetTimeScaleFromDiv(p.us);
        EXPECT_EQ(w->ui->comboBoxTimeScale->currentIndex(), p.index) << p.us;
    }
    // The unit of a label follows the time scale, not the size of the value: 2000 reads 2ms at 1
    // ms per division, yet 1000 stays 1000us at 500 us per division. Fractions are cut off, so
    // 4500000 reads 4s, and both a negative time and NaN end up as 0.
    w->ui->comboBoxTimeScale->setCurrentIndex(6);
    EXPECT_EQ(w->FormatTimeLabel(2000), "2ms");
    w->ui->comboBoxTimeScale->setCurrentIndex(5);
    EXPECT_EQ(w->FormatTimeLabel(1000), "1000us");
    w->ui->comboBoxTimeScale->setCurrentIndex(16);
    EXPECT_EQ(w->FormatTimeLabel(4500000), "4s");
    EXPECT_EQ(w->FormatTimeLabel(-3), "0s");
    w->ui->comboBoxTimeScale->setCurrentIndex(19);
    EXPECT_EQ(w->FormatTimeLabel(std::nan("")), "0us");
}

// ---- Painting -------------------------------------------------------------------------------------

// The value range of the shown graphs by a plain scan: every value of each visible series from the
// point at the first sample time (every point for 0) on.
std::pair<double, double> PlainValueRange(CDataGraphWindow& w)
{
    // Stays false until a first value has been seen, which then sets both ends. Without any shown
    // point the result is 0 to 0 and not something left over from an initial value.
    bool ranged = false;
    double low = 0;
    double high = 0;
    for (int row = 0; row < w.GetSeriesCount(); ++row) {
        const CDataGraphSeries& s = w.GetSeries(row);
        if (!s.visible || s.GetPoints().isEmpty()) continue;
        qsizetype start = 0;
        // Moves to the last point at or before the first sample time. A graph is drawn in steps,
        // so that point's value still holds at the left edge and belongs to the range: with points
        // at 20 and 30, a first time of 25 starts at 20. The size check keeps at least one point.
        while (w.firstSampleTime != 0 && start + 1 < s.GetPoints().size() &&
               s.GetPoints()[start + 1].time <= w.firstSampleTime)
            ++start;
        for (qsizetype i = start; i < s.GetPoints().size(); ++i) {
            low = ranged ? std::min(low, s.GetPoints()[i].value) : s.GetPoints()[i].value;
            high = ranged ? std::max(high, s.GetPoints()[i].value) : s.GetPoints()[i].value;
            ranged = true;
        }
    }
    // A constant graph gets a range of height 1, as in the layout, so nothing divides by zero. An
    // empty range is left alone.
    if (ranged && std::fabs(high - low) < 1e-15) high += 1;
    return {low, high};
}

// The layout's value range comes from the ranges the series keep as points arrive and from their
// kept blocks; it equals a plain scan of the shown points through appends, a first sample time
// that moves on as the ring wraps, dropped points, hidden, removed and added series and a clear.
TEST(DataGraphPlot, ValueRangeOfManyPointsEqualsAPlainScan)
{
    GraphWindow w;
    w->ui->Canvas->resize(800, 400);
    U64 t = 0;
    // Each series its own wave, with single extremes that leave the range as the first sample
    // time passes them.
    const auto valueOf = [](int row, U64 time) {
        // Single peaks far outside the ordinary wave. A range that is merely widened as points
        // arrive, and never narrowed again, would keep a peak after the first sample time has
        // passed it and fail the comparison.
        if (time == 123450 || time == 265000) return 9000.0 + row + (time == 265000 ? 1 : 0);
        if (time == 190000) return -9000.0 - row;
        // The remainder runs from 0 to 4000 and is then scaled and shifted by row: row 0 covers 0
        // to 4000, row 1 covers -500 to 1500. At time 10 row 0 gets 7919 % 4001 = 3918, so
        // neighbouring points differ widely and the extremes lie anywhere in a block.
        return double(I64((time / 10) * 7919 + U64(row) * 104729) % 4001) / (row + 1) - 500.0 * row;
    };
    // Gives all series a point at the same time. The clock t lives outside and carries on from
    // call to call, even after the clear, so times keep rising within each series.
    const auto append = [&](int points) {
        for (int i = 0; i < points; ++i, t += 10)
            for (int row = 0; row < w->GetSeriesCount(); ++row)
                ASSERT_TRUE(w->GetSeries(row).AddPoint(t, valueOf(row, t)));
    };
    const auto expectPlain = [&](const char* step) {
        SCOPED_TRACE(step);
        w->UpdateLayout();
        // Compared exactly, without a tolerance: both sides pick stored values and at most add 1,
        // so there is no rounding to allow for.
        EXPECT_EQ(std::make_pair(w->valueMin, w->valueMax), PlainValueRange(*w));
    };
    for (int row = 0; row < 3; ++row)
        AppendSeries(*w, QString("s%1").arg(row), {});
    append(25000);
    expectPlain("appended");
    // First times near the start, well inside, and then only one point further on. The peak at
    // 123450 is passed on the way to 150000, while the one at 265000 arrives during the second
    // round.
    for (const U64 first : {U64(20), U64(77770), U64(150000), U64(150010)}) {
        w->firstSampleTime = first;
        append(1000);
        expectPlain("the first sample time moved on");
    }
    for (int row = 0; row < w->GetSeriesCount(); ++row)
        w->GetSeries(row).DropOldest();
    // Five past a point, between two samples that lie 10 apart. The point before still counts,
    // because its value holds across the first sample time.
    w->firstSampleTime = w->GetSeries(0).GetPoints()[5000].time + 5;
    expectPlain("dropped");
    w->GetSeries(1).visible = false;
    expectPlain("one hidden");
    // The rows behind move up: the hidden series becomes row 0, and the one added next gets row 2.
    ASSERT_TRUE(w->setupModel->RemoveRow(0));
    expectPlain("one removed");
    AppendSeries(*w, "added", {});
    // Starts 1000 us before the first sample time, so the new series has points on both sides of
    // it, and steps by 3 to leave the others' 10 us raster. Apart from the single peaks its values
    // lie between -10500 and -9000, below those of the other series, so the minimum must move.
    for (U64 time = w->firstSampleTime - 1000; time < t; time += 3)
        ASSERT_TRUE(w->GetSeries(2).AddPoint(time, valueOf(7, time) * 3));
    expectPlain("one added");
    w->Clear();
    w->firstSampleTime = 0;
    expectPlain("cleared");
    // Checked against a literal too, since the comparison above only shows that both sides agree.
    EXPECT_EQ(std::make_pair(w->valueMin, w->valueMax), std::make_pair(0.0, 0.0));
    AppendSeries(*w, "again", {});
    append(3000);
    expectPlain("cleared and appended");
}

struct PaintedGraph
{
    GraphWindow w;
    QImage image;

    // The window shown at a size and a time scale item.
    bool Show(int width, int height, int scaleIndex)
    {
        // Returns false if the window never appears, so that a test can stop on it instead of
        // comparing empty images.
        w->resize(width, height);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.window.get())) return false;
        w->ui->comboBoxTimeScale->setCurrentIndex(scaleIndex);
        return true;
    }

    void Paint()
    {
        // The series are filled directly, not through the ring, so the window has not learned the
        // newest time. It is taken here from the last point of each series, hidden ones included.
        w->lastSampleTime = 0;
        for (int row = 0; row < w->GetSeriesCount(); ++row) {
            const CDataGraphSeries& s = w->GetSeries(row);
            if (!s.GetPoints().isEmpty())
                w->lastSampleTime = std::max(w->lastSampleTime, s.GetPoints().last().time);
        }
        w->ui->tabWidget->setCurrentIndex(CDataGraphWindow::kPageGraphs);
        // Renders the canvas straight into an image, so the result is ready on return without
        // waiting for a paint event. The Graphs page has to be current before this.
        image = w->ui->Canvas->grab().toImage();
    }
    QRect Plot() const { return w->GetPlotRect(); }
    QPoint Pixel(double time, double value) const
    {
        // Uses the mapping the window holds at the moment, so a position is only right after a
        // Paint() with the current points, size and scroll position.
        const QPointF p = w->dataToPixel.map(QPointF(time, value));
        return QPoint(int(std::round(p.x())), int(std::round(p.y())));
    }
    // An exact match: a blended or antialiased pixel does not count.
    bool IsColor(QPoint p, const QColor& color) const { return image.pixelColor(p) == color; }
    // Any pixel of the colour in the column between the two rows.
    bool ColumnHas(int x, int y1, int y2, const QColor& color) const
    {
        for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y)
            if (image.pixelColor(x, y) == color) return true;
        return false;
    }
};

TEST(DataGraphPlot, PaintsStepsBarsTheZeroLineAndHidesHiddenSeries)
{
    PaintedGraph g;
    ASSERT_TRUE(g.Show(700, 400, 6)); // 1 ms / Div
    // A step from 2 to 8 at 2 ms; many points within one pixel column at 5 ms.
    std::vector<std::pair<U64, double>> points{{0, 2}, {2000, 8}, {4000, 2}};
    // Ten points within 10 us, alternating between 1 and 9, which is far less than a pixel at this
    // scale. They must come out as one vertical bar.
    for (int i = 0; i < 10; ++i)
        points.push_back({5000 + U64(i), i % 2 ? 9.0 : 1.0});
    points.push_back({6000, 2});
    points.push_back({7000, 2.5});
    AppendSeries(*g.w, "steps", points);
    AppendSeries(*g.w, "hidden", {{0, 6}, {7000, 6.5}});
    // Its values of 6 and 6.5 lie inside the range of the others, so any trace of it would fall
    // within the plot and be found by the scan below.
    g.w->GetSeries(1).visible = false;
    // Values below 0 bring the zero line into the plot.
    AppendSeries(*g.w, "negative", {{0, -1}, {7000, -1.5}});
    g.w->GetSeries(0).color = Qt::red;
    g.w->GetSeries(1).color = Qt::blue;
    g.w->GetSeries(2).color = Qt::darkMagenta;
    g.Paint();
    ASSERT_FALSE(g.image.isNull());
    ASSERT_GT(g.w->usPerPixel, 0);

    const QColor red(Qt::red);
    // The step: level 2 before 2 ms, a vertical edge at 2 ms, level 8 after it.
    EXPECT_TRUE(g.IsColor(g.Pixel(1000, 2), red));
    EXPECT_TRUE(g.IsColor(g.Pixel(3000, 8), red));
    // Halfway up the edge, at a value no sample has, so red here can only come from the vertical
    // line joining 2 and 8.
    EXPECT_TRUE(g.IsColor(g.Pixel(2000, 5), red));
    EXPECT_FALSE(g.IsColor(g.Pixel(1000, 8), red));
    // Many points in one column: one bar from 1 to 9.
    const QPoint low = g.Pixel(5005, 1);
    const QPoint high = g.Pixel(5005, 9);
    int barColumn = -1;
    // Looks one column to either side, since rounding may put the bar next to the computed
    // position. The row is the middle one, value 5, where only a continuous bar has colour.
    for (int x = low.x() - 1; x <= low.x() + 1 && barColumn < 0; ++x)
        if (g.IsColor({x, (low.y() + high.y()) / 2}, red)) barColumn = x;
    EXPECT_GE(barColumn, 0);
    // The zero line in green across the plot, the hidden series nowhere.
    const QPoint zero = g.Pixel(500, 0);
    EXPECT_TRUE(g.IsColor({g.Plot().left() + 3, zero.y()}, QColor(0, 128, 0)));
    EXPECT_TRUE(g.IsColor(g.Pixel(3000, -1), QColor(Qt::darkMagenta)));
    bool blue = false;
    // Scans the whole canvas, margins included, as a hidden series must not show up outside the
    // plot either.
    for (int y = 0; y < g.image.height() && !blue; ++y)
        for (int x = 0; x < g.image.width() && !blue; ++x)
            blue = g.image.pixelColor(x, y) == QColor(Qt::blue);
    EXPECT_FALSE(blue);
}

// Centred on another value, the zero line and the grid it anchors stay at value 0.
TEST(DataGraphPlot, ZeroLineStaysAtZeroInAScrolledView)
{
    PaintedGraph g;
    ASSERT_TRUE(g.Show(700, 400, 6)); // 1 ms / Div
    AppendSeries(*g.w, "ramp", {{0, -40}, {2000, 10}, {4000, 60}});
    g.Paint();
    // The first paint settles the layout that the new centre is applied to; the second brings the
    // mapping and the grid up to date for the pixel checks.
    g.w->SetViewCenter(2000, 20);
    g.Paint();
    // Makes sure the view really scrolled, as an unscrolled one would pass the rest without
    // testing anything. The two checks after it do the same for a zero line inside the plot.
    ASSERT_NE(g.w->scrollY, 0);
    const int zero = g.Pixel(500, 0).y();
    ASSERT_GT(zero, g.Plot().top());
    ASSERT_LT(zero, g.Plot().bottom());
    EXPECT_TRUE(g.IsColor({g.Plot().left() + 3, zero}, QColor(0, 128, 0)));
    EXPECT_TRUE(g.w->gridYs.contains(zero));
    // The lines around it read whole steps.
    const QString step = CUtil::FormatCountKM(I64(g.w->valueStep), 2);
    EXPECT_EQ(g.w->GetValueLabel(zero), "0");
    // Grid lines lie 50 pixels apart, one value step each. Rows count downwards, so 50 pixels less
    // is one step up and 50 more is one step down, with a minus sign.
    EXPECT_EQ(g.w->GetValueLabel(zero - 50), step);
    EXPECT_EQ(g.w->GetValueLabel(zero + 50), "-" + step);
}

TEST(DataGraphPlot, SinglePointDrawsATenthOfASecond)
{
    PaintedGraph g;
    ASSERT_TRUE(g.Show(900, 300, 12)); // 100 ms / Div
    AppendSeries(*g.w, "one", {{0, 3}});
    g.w->GetSeries(0).color = Qt::red;
    g.Paint();
    const QColor red(Qt::red);
    // With no later point to end the step, the line runs for 100000 us: 99000 is still drawn,
    // 110000 no longer.
    EXPECT_TRUE(g.IsColor(g.Pixel(50000, 3), red));
    EXPECT_TRUE(g.IsColor(g.Pixel(99000, 3), red));
    EXPECT_FALSE(g.IsColor(g.Pixel(110000, 3), red));
}

TEST(DataGraphPlot, RefreshWithNothingChangedPaintsNothing)
{
    GraphWindow w;
    w->resize(600, 300);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    w->ui->tabWidget->setCurrentIndex(CDataGraphWindow::kPageGraphs);
    AppendSeries(*w, "v", {{0, 1}, {100, 2}});
    w->RefreshPlot();
    QCoreApplication::processEvents();
    // Each answer stores the part of the state it saw change; a few calls settle it.
    int settle = 0;
    // Capped at ten calls, so a state that never settles fails the test and does not hang it.
    while (w->IsRepaintNeeded() && settle < 10)
        ++settle;
    EXPECT_LT(settle, 10);
    // Delivers the paints still waiting before the count is taken; one arriving later would look
    // like a needless repaint.
    QCoreApplication::processEvents();
    const int painted = w->GetPaintCount();
    EXPECT_FALSE(w->IsRepaintNeeded());
    w->RefreshPlot();
    QCoreApplication::processEvents();
    EXPECT_EQ(w->GetPaintCount(), painted);
    // The counter-check: a real change must raise the count, which shows that the equality above
    // is not due to a counter that stands still.
    w->ui->comboBoxTimeScale->setCurrentIndex(3);
    QCoreApplication::processEvents();
    EXPECT_GT(w->GetPaintCount(), painted);
}

// A paint with the inputs of the one before takes the grid and the graphs from the kept layer; after
// each change of what they show, the window paints what a window that never painted shows. The
// layers over them (the sample cursor, the hover line with its value boxes and time) move over the
// kept layer and leave nothing of where they were.
TEST(DataGraphPlot, KeptLayerGivesWayToEveryChangeOfWhatItShows)
{
    using Change = void (*)(CDataGraphWindow&);
    // Where the mouse is over the canvas while both windows paint.
    static QPoint mouse;
    // Static, so that the table's lambdas can set it without a capture, which they need to convert
    // to plain function pointers. It starts outside the canvas, also when the test is run again in
    // the same process.
    mouse = QPoint(-50, -50);
    // Most change the points and nothing of the layout: only the series tell the layer is stale.
    const struct
    {
        const char* what;
        Change change;
    } changes[] = {
        {"as set up", [](CDataGraphWindow&) {}},
        {"a sample arrives", [](CDataGraphWindow& w) { w.GetSeries(1).AddPoint(6500, 2); }},
        {"a run grows",
         [](CDataGraphWindow& w) {
             // Two more points with the value of the last one: the run gets longer while the value
             // range stays as it was.
             w.GetSeries(1).AddPoint(6800, 2);
             w.GetSeries(1).AddPoint(7000, 2);
         }},
        {"a series hidden", [](CDataGraphWindow& w) { w.GetSeries(1).visible = false; }},
        {"the series shown again", [](CDataGraphWindow& w) { w.GetSeries(1).visible = true; }},
        {"a colour", [](CDataGraphWindow& w) { w.GetSeries(1).color = Qt::darkCyan; }},
        {"points replaced",
         [](CDataGraphWindow& w) {
             CDataGraphSeries& s = w.GetSeries(1);
             s.ClearData();
             for (const auto& [t, v] :
                  std::vector<std::pair<U64, double>>{{0, -3}, {2000, 1}, {4000, 5}, {7000, 0}})
                 s.AddPoint(t, v);
         }},
        {"a series copied over",
         [](CDataGraphWindow& w) {
             // Gives the row the contents of another series object through assignment, with
             // different points but the same place in the model. The layer must notice this
             // although no point was added to the old series.
             CDataGraphSeries other = w.GetSeries(1);
             other.ClearData();
             other.AddPoint(0, 5);
             other.AddPoint(5000, -3);
             w.GetSeries(1) = other;
         }},
        {"a sample at the newest end", [](CDataGraphWindow& w) { w.GetSeries(0).AddPoint(8100, 3); }},
        // The plot image of the smaller canvas lies in the memory of the larger one.
        {"a smaller window",
         [](CDataGraphWindow& w) {
             w.resize(560, 330);
             QCoreApplication::processEvents();
         }},
        {"the mouse over the plot", [](CDataGraphWindow&) { mouse = QPoint(400, 150); }},
        {"the mouse moves", [](CDataGraphWindow&) { mouse = QPoint(250, 200); }},
        {"the sample cursor moves", [](CDataGraphWindow& w) { w.sampleCursorTime = 3000; }},
        {"the mouse near the right end", [](CDataGraphWindow&) { mouse = QPoint(440, 40); }},
    };
    // Builds the same starting state for the kept window and for each fresh one; a difference here
    // would show up as a false mismatch between the images. The wave is a saw from 0 to 6 that
    // restarts every 700 us.
    const auto setUp = [](PaintedGraph& g) {
        if (!g.Show(700, 400, 6)) return false; // 1 ms / Div
        std::vector<std::pair<U64, double>> wave;
        for (U64 t = 0; t <= 8000; t += 100)
            wave.push_back({t, double(t % 700) / 100.0});
        AppendSeries(*g.w, "a", wave);
        AppendSeries(*g.w, "b", {{0, -3}, {3000, 5}, {6000, 1}});
        g.w->GetSeries(0).color = Qt::red;
        g.w->GetSeries(1).color = Qt::blue;
        return true;
    };

    const auto paint = [](PaintedGraph& g) {
        // Moved before each paint, because the two windows may lie at different places on the
        // screen and the hover position has to be the same within the canvas.
        QCursor::setPos(g.w->ui->Canvas->mapToGlobal(mouse));
        g.Paint();
    };
    PaintedGraph kept;
    ASSERT_TRUE(setUp(kept));
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(changes[i].what);
        changes[i].change(*kept.w);
        paint(kept);
        EXPECT_EQ(kept.w->IsHoverActive(), kept.w->ui->Canvas->rect().contains(mouse));
        // Keeps the first image after the change. The paints below replace kept.image, and both
        // results are compared with the fresh window.
        const QImage changed = kept.image;
        // Painted twice with the same inputs, the layer is kept and the next paint takes it.
        paint(kept);
        // Read after the second paint, since the first one after a change may still have to draw
        // the layer. From here on the same inputs must not draw it again.
        const int layers = kept.w->GetLayerPaintCount();
        paint(kept);
        EXPECT_EQ(kept.w->GetLayerPaintCount(), layers);

        PaintedGraph fresh;
        ASSERT_TRUE(setUp(fresh));
        // Replays all changes up to this one without painting in between, so the fresh window has
        // the same state but no layer from an earlier view. The last one replayed also leaves the
        // mouse where the kept window had it.
        for (size_t j = 0; j <= i; ++j)
            changes[j].change(*fresh.w);
        paint(fresh);
        // The first comparison covers the paint right after the change, the second the paint taken
        // from the kept layer.
        EXPECT_TRUE(changed == fresh.image);
        EXPECT_TRUE(kept.image == fresh.image);
    }
}

// A paint of the same view after points were appended takes the kept layer and paints again only
// the columns from the first that the new points may change; each such paint shows what a whole
// paint of the same points shows (a copy of a series numbers it anew, so the plain window always
// paints whole), through appends, runs, gaps, trims, clears, series hidden, removed and added, zoom
// and following the newest data.
TEST(DataGraphPlot, AppendedColumnsPaintAsAWholePaintDoes)
{
    using Change = void (*)(CDataGraphWindow&);
    // Samples every 10 us, a tenth of a 1 ms division's pixel: several points in most columns.
    const auto appendRound = [](CDataGraphWindow& w) {
        for (int row = 0; row < w.GetSeriesCount(); ++row) {
            CDataGraphSeries& s = w.GetSeries(row);
            // New points continue after the last one of their own series, or from 0 when it is
            // empty. Times and values follow from the points alone, so both windows get identical
            // data.
            const U64 last = s.GetPoints().isEmpty() ? 0 : s.GetPoints().last().time;
            for (U64 i = 1; i <= 25; ++i) {
                // Row 1 is sparse: its 25 points span 9250 us, those of the other rows 250 us. A
                // round therefore covers series that reach far past the others as well as many
                // points in one column.
                const U64 t = last + i * (row == 1 ? 370 : 10);
                s.AddPoint(t, row == 1 ? double((t / 370) % 5) : double((t / 10 * 7919 + row * 31) % 23) - 8);
            }
        }
    };
    const auto follow = [](CDataGraphWindow& w) {
        w.lastSampleTime = 0;
        for (int row = 0; row < w.GetSeriesCount(); ++row)
            if (!w.GetSeries(row).GetPoints().isEmpty())
                w.lastSampleTime = std::max(w.lastSampleTime, w.GetSeries(row).GetPoints().last().time);
        // The plot is laid out again for the new last time before the scroll bar's maximum is
        // read; otherwise the view would follow the old end.
        w.RelayoutPlot();
        QScrollBar* bar = w.ui->horizontalScrollBar;
        bar->setValue(bar->maximum());
    };
    const struct
    {
        const char* what;
        Change change;
    } changes[] = {
        {"appends", [](CDataGraphWindow&) {}},
        {"a run of equal values grows and ends",
         [](CDataGraphWindow& w) {
             CDataGraphSeries& s = w.GetSeries(0);
             // 39 points of value 4 and then one of -6, so the run grows and also ends within one
             // change.
             for (U64 i = 1; i <= 40; ++i)
                 s.AddPoint(s.GetPoints().last().time + 10, i < 40 ? 4.0 : -6.0);
         }},
        {"a single point gets company", [](CDataGraphWindow& w) { w.GetSeries(2).AddPoint(10700, 9); }},
        {"a gap and back",
         [](CDataGraphWindow& w) {
             CDataGraphSeries& s = w.GetSeries(0);
             // NaN interrupts the graph, and the next value 50 us later starts it again. The
             // columns painted anew must not draw a line across the gap.
             s.AddPoint(s.GetPoints().last().time + 30, std::numeric_limits<double>::quiet_NaN());
             s.AddPoint(s.GetPoints().last().time + 50, 2);
         }},
        {"values beyond the axis",
         [](CDataGraphWindow& w) {
             // 40 lies above all other values, which reach 14 at most, so the axis changes and the
             // old columns no longer fit.
             w.GetSeries(1).AddPoint(w.GetSeries(1).GetPoints().last().time + 5, 40);
         }},
        {"the oldest points dropped", [](CDataGraphWindow& w) { w.GetSeries(0).DropOldest(); }},
        {"a series hidden", [](CDataGraphWindow& w) { w.GetSeries(1).visible = false; }},
        {"the series shown again", [](CDataGraphWindow& w) { w.GetSeries(1).visible = true; }},
        {"a series cleared", [](CDataGraphWindow& w) { w.GetSeries(2).ClearData(); }},
        {"a series removed", [](CDataGraphWindow& w) { w.setupModel->RemoveRow(2); }},
        {"a series added",
         [](CDataGraphWindow& w) {
             AppendSeries(w, "late", {{10000, 1}, {10040, -2}});
         }},
        {"zoomed in", [](CDataGraphWindow& w) { w.ui->comboBoxTimeScale->setCurrentIndex(5); }},
        {"following the newest", [](CDataGraphWindow&) {}},
    };
    const auto setUp = [](PaintedGraph& g) {
        if (!g.Show(700, 400, 6)) return false; // 1 ms / Div
        // The mouse is kept out of this test, so a hover line in only one of the windows can't
        // make the images differ.
        g.w->hoverEnabled = false;
        std::vector<std::pair<U64, double>> dense;
        for (U64 t = 0; t <= 10500 * 10; t += 10)
            dense.push_back({t, double((t / 10 * 7919) % 23) - 8});
        AppendSeries(*g.w, "dense", dense);
        AppendSeries(*g.w, "steps", {{0, -3}, {30000, 5}, {60000, 1}, {104000, 2}});
        AppendSeries(*g.w, "one", {{104500, 3}});
        return true;
    };

    PaintedGraph kept;
    PaintedGraph plain;
    ASSERT_TRUE(setUp(kept));
    ASSERT_TRUE(setUp(plain));
    const auto compare = [&](const char* when) {
        SCOPED_TRACE(when);
        // Only the window under test keeps its series objects between paints, which is what lets
        // it extend its layer.
        kept.Paint();
        // Copies of the same points: the plain window paints all of them.
        for (int row = 0; row < plain.w->GetSeriesCount(); ++row)
            plain.w->GetSeries(row) = CDataGraphSeries(plain.w->GetSeries(row));
        plain.Paint();
        // Fatal, as images of different sizes would make the comparison below meaningless.
        ASSERT_EQ(kept.image.size(), plain.image.size());
        EXPECT_TRUE(kept.image == plain.image);
    };
    follow(*kept.w);
    follow(*plain.w);
    compare("at the start");
    // Taken after the first comparison, so only append paints from the steps below are counted.
    const int appends = kept.w->GetLayerAppendCount();
    for (const auto& step : changes) {
        SCOPED_TRACE(step.what);
        for (PaintedGraph* g : {&kept, &plain}) {
            step.change(*g->w);
            // The table entry for this step does nothing itself; it is recognised by its text. If
            // the text is changed in one place only, the step silently stops following.
            if (std::strcmp(step.what, "following the newest") == 0) follow(*g->w);
        }
        compare("after the change");
        // Several rounds after each change: the first may need a whole paint, the later ones then
        // build on the layer it left.
        for (int round = 0; round < 3; ++round) {
            appendRound(*kept.w);
            appendRound(*plain.w);
            compare("after appends");
        }
    }
    // Most append rounds took the kept layer.
    EXPECT_GE(kept.w->GetLayerAppendCount() - appends, int(std::size(changes)));
    // Proves that the images compared against come from whole paints.
    EXPECT_EQ(plain.w->GetLayerAppendCount(), 0);
}

// ---- Commands -------------------------------------------------------------------------------------

TEST(DataGraphCommands, ShowHideAndResetColors)
{
    GraphWindow w;
    AppendSeries(*w, "a", {{0, 1}});
    AppendSeries(*w, "b", {{0, 1}});
    // A colour of its own, to tell that showing and hiding keep it and that only the reset command
    // brings back the row's default.
    w->GetSeries(1).color = Qt::green;
    w->OnActionHideAllTriggered();
    EXPECT_FALSE(w->GetSeries(0).visible || w->GetSeries(1).visible);
    w->OnActionShowAllTriggered();
    EXPECT_TRUE(w->GetSeries(0).visible && w->GetSeries(1).visible);
    EXPECT_EQ(w->GetSeriesColor(1), QColor(Qt::green));
    w->OnActionResetColorsTriggered();
    EXPECT_EQ(w->GetSeriesColor(1), w->GetDefaultColor(1));
    EXPECT_EQ(w->GetDefaultColor(1), QColor::fromHsv(127, 240, 170));
    // The text of the action names the selected series, and it is UpdateActions that writes it, so
    // the selection alone is not enough.
    w->selectedSeries = 1;
    w->UpdateActions();
    EXPECT_EQ(w->actionDataGraphShowGraph->text(), "Show Only \"b\"");
    w->OnComboBoxClearEventIndexChanged(2);
    EXPECT_EQ(w->clearEvent, 2);
    w->ZoomIn(1);
    // From the initial item 15 one step to 14, that is towards less time per division.
    EXPECT_EQ(w->ui->comboBoxTimeScale->currentIndex(), 14);
}

TEST(DataGraphCommands, DefaultExportPathAndDirectory)
{
    GraphWindow w;
    // Without a directory the home directory is used.
    w->defaultDir.clear();
    EXPECT_EQ(w->GetDefaultDir(), QDir::homePath());
    EXPECT_TRUE(w->GetDefaultExportName().startsWith("Zelvo_DataGraph_"));
    EXPECT_TRUE(w->GetDefaultExportName().endsWith(".csv"));
    // A directory that does not exist is left out, so the path is the bare file name and not one
    // that can't be opened.
    w->defaultDir = "/nonexistent/dir";
    EXPECT_EQ(w->GetDefaultExportPath(), w->GetDefaultExportName());
    w->defaultDir = QDir::tempPath();
    EXPECT_EQ(w->GetDefaultExportPath(), QDir::tempPath() + "/" + w->GetDefaultExportName());
    // Asking for the path must not create the file.
    EXPECT_FALSE(QFile::exists(w->GetDefaultExportPath()));
}

TEST(DataGraphCommands, DroppedTextIsAddedThroughWindowAdd)
{
    GraphWindow w;
    QObject holder;
    // Takes the place of the application's Add command, so the test sees what the window passes on
    // without a real dialog or handler. The holder owns it.
    auto* command = new QAction(&holder);
    command->setObjectName("actionWindowAdd");
    Action::LinkAction(command, Action::CMD_WindowAdd);
    QStringList args;
    // The arguments are read while the command is being triggered and copied out, so the checks do
    // not depend on how long the table keeps them.
    QObject::connect(command, &QAction::triggered, [&] { args = Action::GetArgs(Action::CMD_WindowAdd); });
    QMimeData mime;
    mime.setText("g_counter");
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // With dragging switched off in the setup table, the same drop must not trigger the command;
    // the arguments stay empty until the mode is turned on again.
    w->ui->treeViewSetup->setDragDropMode(QAbstractItemView::NoDragDrop);
    w->OnDragDrop(&drop);
    EXPECT_TRUE(args.isEmpty());
    w->ui->treeViewSetup->setDragDropMode(QAbstractItemView::DragDrop);
    w->OnDragDrop(&drop);
    // Fatal, as the next lines read two entries: the window's name first, then the dropped text.
    ASSERT_GE(args.size(), 2);
    EXPECT_EQ(args.at(0), "Data Graph");
    EXPECT_EQ(args.at(1), "g_counter");
    // Unlinked while the holder is still alive, so the table keeps no pointer to an action that
    // goes with it.
    Action::UnlinkWindowActions(&holder);
}

} // namespace
