// The data graph's legend: its size, painting, clicks, keys, the colour dialog, dragging and
// docking to the canvas edges.
#include "GuiTest.h"
#include "ScriptedPrompter.h"
#include "gui/analysis/DataGraphSeries.h"
#include "gui/analysis/DataGraphSetupDataModel.h"
#include "gui/analysis/DataGraphWindow.h"
#include "gui/framework/Fonts.h"
#include "script/Action.h"
#include "ui_DataGraphWindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A shown window on the Graphs page with the legend of the given expressions.
struct LegendWindow
{
    std::unique_ptr<CDataGraphWindow> window = std::make_unique<CDataGraphWindow>();
    // An empty list gives a window without rows. Otherwise each expression gets two points, at 0
    // and 1000, so that it has some data of its own.
    explicit LegendWindow(const QStringList& expressions)
    {
        for (const QString& text : expressions) {
            auto item = std::make_unique<CDataGraphSeries>();
            item->AddPoint(0, 1);
            item->AddPoint(1000, 2);
            window->setupModel->AppendRow(CExpression(text), std::move(item));
        }
        window->resize(900, 500);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->ui->tabWidget->setCurrentIndex(CDataGraphWindow::kPageGraphs);
        // The rows were appended straight to the model, so the window is told of them here; this
        // also lets the legend take its new width. Docking comes after it, because the docked
        // position depends on the legend's size.
        window->OnContentChanged();
        window->ReDockLegend();
        QCoreApplication::processEvents();
    }
    // The destructor body runs before the members are destroyed, so the pointer handed over here
    // still refers to a living window.
    ~LegendWindow() { Action::UnlinkWindowActions(window.get()); }
    CDataGraphWindow* operator->() const { return window.get(); }
    QWidget* Legend() const { return window->ui->frameLegend; }
    int H() const { return window->GetLegendRowHeight(); }
    // Rows begin below the title strip.
    int RowTop(int row) const { return int(1.2 * H()) + 4 + row * (H() + 2); }
    // These three points mirror the legend's own layout and must change with it. With H() = 20 the
    // title strip takes 24 pixels, RowTop(0) is 28 and RowTop(1) is 50, so for row 1 the check box
    // centre is (13, 60), the swatch centre (38, 60) and the text point (60, 60).
    QPoint CheckBoxCenter(int row) const { return QPoint(3 + H() / 2, RowTop(row) + H() / 2); }
    QPoint SwatchCenter(int row) const { return QPoint(H() + 10 + H() / 2 - 2, RowTop(row) + H() / 2); }
    QPoint TextPoint(int row) const { return QPoint(2 * H() + 20, RowTop(row) + H() / 2); }
    // The event goes directly to the legend, so the test needs no keyboard focus. sendEvent
    // returns after the key was handled, and the selection can be checked at once.
    void Key(int key) const
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(Legend(), &press);
    }
    // The tests index this image with widget coordinates, which match its pixels at a device pixel
    // ratio of 1.
    QImage Grab() const { return Legend()->grab().toImage(); }
};

// Without rows the width stays at its minimum of 150, while the height is 0 and the legend is
// hidden.
TEST(DataGraphLegend, SizeFollowsTheRowsAndTheLongestExpression)
{
    LegendWindow none({});
    EXPECT_EQ(none->GetLegendWidth(), 150);
    EXPECT_EQ(none->GetLegendHeight(), 0);
    EXPECT_FALSE(none.Legend()->isVisible());

    const QString longText = QStringLiteral("g_someRatherLongStructureName.member[12].field");
    LegendWindow w({"a", longText});
    const int h = w.H();
    // The height ends where a third row would begin: with h = 20 it is 44 + 24 + 4 = 72, the same
    // as RowTop(2).
    EXPECT_EQ(w->GetLegendHeight(), (h + 2) * 2 + int(1.2 * h) + 4);
    // Besides the text, the width holds the check box, the swatch and the margins. With h = 20 and
    // a charWidth of 7 that adds 17 + 28 + 20 + 15 = 80 pixels.
    EXPECT_EQ(w->GetLegendWidth(), std::max(150, Gui::GetTextWidth(Gui::FONT_APP, longText) + (h - 3) +
                                                     4 * w->charWidth + h + 15));
    // The long expression must exceed the minimum, or the comparison above would only test the
    // 150.
    EXPECT_GT(w->GetLegendWidth(), 150);
    EXPECT_TRUE(w.Legend()->isVisible());
    EXPECT_EQ(w.Legend()->size(), QSize(w->GetLegendWidth(), w->GetLegendHeight()));
}

TEST(DataGraphLegend, UpAndDownWrapAroundAndNameTheShowAction)
{
    LegendWindow w({"a", "b", "c"});
    EXPECT_EQ(w->selectedSeries, 0);
    w.Key(Qt::Key_Up);
    EXPECT_EQ(w->selectedSeries, 2);
    // The action's text follows the selection, so it must already name the last row after the step
    // up from the first.
    EXPECT_EQ(w->actionDataGraphShowGraph->text(), "Show Only \"c\"");
    w.Key(Qt::Key_Down);
    EXPECT_EQ(w->selectedSeries, 0);
    w.Key(Qt::Key_Down);
    EXPECT_EQ(w->selectedSeries, 1);
    // Left is no selection key here and must leave the row alone.
    w.Key(Qt::Key_Left);
    EXPECT_EQ(w->selectedSeries, 1);
}

TEST(DataGraphLegend, ClicksToggleSelectAndStartTheDrag)
{
    LegendWindow w({"a", "b"});
    // A left click on a check box toggles only; the selection stays.
    QTest::mouseClick(w.Legend(), Qt::LeftButton, {}, w.CheckBoxCenter(1));
    EXPECT_FALSE(w->GetSeries(1).visible);
    EXPECT_EQ(w->selectedSeries, 0);
    // A right click on it selects the row without toggling.
    QTest::mouseClick(w.Legend(), Qt::RightButton, {}, w.CheckBoxCenter(1));
    EXPECT_FALSE(w->GetSeries(1).visible);
    EXPECT_EQ(w->selectedSeries, 1);
    QTest::mouseClick(w.Legend(), Qt::LeftButton, {}, w.TextPoint(0));
    EXPECT_EQ(w->selectedSeries, 0);
    EXPECT_TRUE(w->GetSeries(0).visible);
    EXPECT_EQ(w->samplesRowOffset, -1);
    // A click on a row's text selects it but must not leave a drag running.
    EXPECT_FALSE(w->legendDrag);
    // The title strip starts a drag and takes the dragging colour.
    const QColor button = w->palette().button().color();
    // Only a press, so that the legend can be grabbed while the drag is still going on; the
    // release follows after the colour check.
    QTest::mousePress(w.Legend(), Qt::LeftButton, {}, QPoint(40, 2));
    EXPECT_TRUE(w->legendDrag);
    const QColor highlight = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    // A pure red highlight is not used for the strip, which then keeps the button colour. The
    // expected colour therefore depends on the palette the test runs with.
    const QColor dragging = highlight == QColor(255, 0, 0) ? button : highlight;
    EXPECT_EQ(w.Grab().pixelColor(w.Legend()->width() - 6, 2), dragging);
    QTest::mouseRelease(w.Legend(), Qt::LeftButton, {}, QPoint(40, 2));
    EXPECT_FALSE(w->legendDrag);
    EXPECT_EQ(w.Grab().pixelColor(w.Legend()->width() - 6, 2), button);
}

TEST(DataGraphLegend, SwatchOpensTheColourDialogAndResetColorsRestoresTheDefaults)
{
    LegendWindow w({"a", "b"});
    const QColor before = w->GetSeriesColor(1);
    EXPECT_EQ(before, w->GetDefaultColor(1));
    // The swatch is filled with the graph's colour, so its centre pixel is enough to compare.
    EXPECT_EQ(w.Grab().pixel(w.SwatchCenter(1)), before.rgb());

    // The answer has to be queued before the click, because the dialog is answered while the click
    // is being handled. Escape keeps the colour, yet the click still selects the row.
    ScriptedPrompts().ExpectDialog(QStringLiteral("Color"), {Answer::Escape()});
    QTest::mouseClick(w.Legend(), Qt::LeftButton, {}, w.SwatchCenter(1));
    EXPECT_EQ(w->selectedSeries, 1);
    EXPECT_EQ(w->GetSeriesColor(1), before);

    const QColor picked(0x12, 0x34, 0x56);
    ScriptedPrompts().ExpectDialog(QStringLiteral("Color"), {Answer::PickColor(picked)});
    QTest::mouseClick(w.Legend(), Qt::LeftButton, {}, w.SwatchCenter(1));
    EXPECT_EQ(w->GetSeriesColor(1), picked);
    EXPECT_EQ(w.Grab().pixel(w.SwatchCenter(1)), picked.rgb());
    // A right click on the swatch only selects.
    QTest::mouseClick(w.Legend(), Qt::RightButton, {}, w.SwatchCenter(0));
    EXPECT_EQ(w->selectedSeries, 0);
    // Nothing pending means that both queued answers were used, one for each left click on a
    // swatch.
    EXPECT_EQ(ScriptedPrompts().PendingCount(), 0);

    w->OnActionResetColorsTriggered();
    EXPECT_EQ(w->GetSeriesColor(0), w->GetDefaultColor(0));
    EXPECT_EQ(w->GetSeriesColor(1), w->GetDefaultColor(1));
}

TEST(DataGraphLegend, DroppedNearAnEdgeItDocksThereAndStaysThroughResizes)
{
    LegendWindow w({"a", "b"});
    QWidget* legend = w.Legend();
    const QRect canvas = w->ui->Canvas->geometry();
    // At the start it sits in the top right corner.
    EXPECT_TRUE(w->legendDock.top && w->legendDock.right);
    // QRect::right() is the last column inside the rectangle, so the legend ends one pixel before
    // it. For a canvas from 0 to 799 and a width of 150, x is 649 and the legend's last column is
    // 798.
    EXPECT_EQ(legend->pos(), QPoint(canvas.right() - legend->width(), 2));

    // Dragged by its title until its left edge is 10 pixels from the canvas's left edge.
    const QPoint grip(30, 3);
    QTest::mousePress(legend, Qt::LeftButton, {}, grip);
    const QPoint target(10, 120);
    const QPoint shift = target - legend->pos();
    // The event is built by hand to carry the left button as held. Local and global positions get
    // the same shift, so they describe one movement whichever of them the legend reads.
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + shift), QPointF(legend->mapToGlobal(grip) + shift),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(legend, &move);
    QTest::mouseRelease(legend, Qt::LeftButton, {}, grip);
    EXPECT_FALSE(w->legendDrag);
    // The left edge was near enough to snap from 10 to 2, while y = 120 is too far from the top
    // and bottom to change.
    EXPECT_EQ(legend->pos(), QPoint(2, 120));
    EXPECT_TRUE(w->legendDock.left);
    EXPECT_FALSE(w->legendDock.right || w->legendDock.top || w->legendDock.bottom);

    // Near the bottom right corner it docks to both edges.
    w->MoveLegend(QPoint(canvas.right() - legend->width() - 5, canvas.bottom() - legend->height() - 5));
    EXPECT_TRUE(w->legendDock.right && w->legendDock.bottom);
    EXPECT_FALSE(w->legendDock.left || w->legendDock.top);
    // Both gaps of 5 pixels are closed, as each axis docks on its own.
    EXPECT_EQ(legend->pos(), QPoint(canvas.right() - legend->width(), canvas.bottom() - legend->height()));

    // Widening and heightening the window keeps it on those edges.
    w->resize(1100, 650);
    QCoreApplication::processEvents();
    const QRect wider = w->ui->Canvas->geometry();
    // If the canvas had not grown, the position check below would pass without any move of the
    // legend.
    ASSERT_GT(wider.right(), canvas.right());
    EXPECT_EQ(legend->pos(), QPoint(wider.right() - legend->width(), wider.bottom() - legend->height()));

    // A legend docked nowhere stays where it was.
    w->MoveLegend(QPoint(200, 100));
    // This point is out of docking reach of all four edges, which also clears the two docks set
    // before.
    EXPECT_FALSE(w->legendDock.left || w->legendDock.right || w->legendDock.top || w->legendDock.bottom);
    w->resize(1000, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(legend->pos(), QPoint(200, 100));
}

TEST(DataGraphLegend, KeepsToTheCornerAfterAResizeOnAnotherPageAndWhenItWidens)
{
    LegendWindow w({"a"});
    QWidget* legend = w.Legend();
    w->ui->tabWidget->setCurrentIndex(CDataGraphWindow::kPageSetup);
    // The resize happens while the Graphs page is hidden. The legend must catch up once the page
    // is shown again and the events have been processed.
    w->resize(1200, 600);
    QCoreApplication::processEvents();
    w->ui->tabWidget->setCurrentIndex(CDataGraphWindow::kPageGraphs);
    QCoreApplication::processEvents();
    const QRect canvas = w->ui->Canvas->geometry();
    EXPECT_EQ(legend->pos(), QPoint(canvas.right() - legend->width(), 2));

    // A series without points will do, since the legend's width comes from the expression's text.
    auto item = std::make_unique<CDataGraphSeries>();
    w->setupModel->AppendRow(CExpression("a_much_longer_expression_than_before[3].field"), std::move(item));
    w->OnContentChanged();
    EXPECT_GT(legend->width(), 150);
    // The legend hangs on its right edge, so growing wider must move its left edge further left.
    EXPECT_EQ(legend->pos(), QPoint(canvas.right() - legend->width(), 2));
}

TEST(DataGraphLegend, PaintsTheSelectedRowAndTheHiddenGraphsBox)
{
    LegendWindow w({"a", "b"});
    // This column lies near the right border, clear of the one-letter texts, so the pixels show
    // only the row's background. Row 0 is the selected one at the start.
    const int x = w.Legend()->width() - 8;
    QImage image = w.Grab();
    const QColor base = w->palette().base().color();
    EXPECT_NE(image.pixelColor(x, w.RowTop(0) + 2), base);
    EXPECT_EQ(image.pixelColor(x, w.RowTop(1) + 2), base);
    // The check box shows the visible flag.
    const QRect box(QPoint(4, w.RowTop(1) + 1), QPoint(w.H() + 1, w.RowTop(1) + w.H() - 2));
    const QImage shown = image.copy(box);
    w->OnLegendCheckboxClicked(1);
    EXPECT_NE(w.Grab().copy(box), shown);
    // The second toggle must bring back exactly the same pixels, so the difference seen before
    // came from the visible flag.
    w->OnLegendCheckboxClicked(1);
    EXPECT_EQ(w.Grab().copy(box), shown);
}

// Whatever the fonts and the number of rows, each row's check box (as the style draws it), swatch
// and text lie apart from every other row's, below the title strip and inside the legend, and the
// legend lies inside the plot.
TEST(DataGraphLegend, EntriesNeverOverlapAndFitTheBox)
{
    const QStringList expressions = {"g_counter",          "g_ratio * 2.5", "g_samples[3]",
                                     "sensor.temperature", "g_state",       "g_last"};
    for (bool fontsApplied : {false, true}) {
        for (int count = 1; count <= expressions.size(); ++count) {
            SCOPED_TRACE(QString("%1 rows, fonts %2")
                             .arg(count)
                             .arg(fontsApplied ? "applied" : "not applied")
                             .toStdString());
            LegendWindow w(expressions.mid(0, count));
            if (fontsApplied) {
                // As the main window gives them when the window first shows.
                for (int id : {int(Gui::FONT_APP), int(Gui::FONT_APP_MONO)})
                    w->SetFont(id, Gui::GetFont(id));
                w->ReDockLegend();
                QCoreApplication::processEvents();
            }
            const QRect box = w.Legend()->rect();
            // The title height is worked out after the fonts were set, because the row height may
            // change with them.
            const int title = int(1.2 * w.H());
            std::vector<QRect> entries;
            for (int row = 0; row < count; ++row) {
                QStyleOptionButton option;
                option.rect = w->GetLegendCheckRect(row);
                // The style may place or size the indicator differently from the rectangle it is
                // given, so its real area is asked for and must fit inside.
                const QRect indicator =
                    QApplication::style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, w.Legend());
                EXPECT_TRUE(option.rect.contains(indicator)) << row;
                // The union is the box around all parts of a row. If two such boxes are apart, no
                // part of one row can touch a part of the other.
                const QRect entry =
                    option.rect | indicator | w->GetLegendSwatchRect(row) | w->GetLegendTextRect(row);
                EXPECT_GE(entry.top(), title) << row;
                // Inside the border, which takes the last column and row but one.
                EXPECT_TRUE(box.adjusted(1, 0, -2, -2).contains(entry)) << row;
                // Each row is compared with the rows before it, so every pair is tested once: 15
                // pairs for six rows.
                for (size_t other = 0; other < entries.size(); ++other)
                    EXPECT_FALSE(entry.intersects(entries[other])) << row << " and " << other;
                entries.push_back(entry);
            }
            EXPECT_TRUE(w->ui->Canvas->geometry().contains(w.Legend()->geometry()));
            // One picture is saved out of the twelve combinations; an empty result fails the test.
            if (count == 5 && fontsApplied) {
                EXPECT_FALSE(SaveWidgetPng(w.window.get(), "DataGraphLegendFiveRows").isEmpty());
            }
        }
    }
}

} // namespace
