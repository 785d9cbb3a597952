/*
 * Checks the bar beside the source text: state pictures, address ranges of lines, the counter
 * column, mouse reports and the profile tool tip. The profile counters are global, so the fixture
 * resets them around each test, and SetInst and SetTotalCount supply the values a test needs.
 * Paint and ExpectedWidth serve the picture and width checks, and TipPairs turns the tool tip's
 * text into a map. The last test lays a bar beside rows of text and saves the result as a PNG.
 */
#include "gui/source/SideBar.h"

#include "GuiTest.h"
#include "PaintCounter.h"
#include "ProgramScope.h"
#include "gui/analysis/Profile.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/ToolTip.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Stores one instruction's counters as a statistics read would.
void SetInst(U32 address, U64 fetched, U64 notExecuted)
{
    PROF_SetCount(PROF_TABLE_FETCH, address, fetched);
    // The executed count is derived, not stored: 1234000 fetched and 308500 not executed show as
    // 925500 executed in the tool tip test.
    PROF_SetCount(PROF_TABLE_NOT_EXEC, address, notExecuted);
    // Comes after both writes, so that later reads do not work from values cached before them.
    Profile::ClearCaches();
}

class SideBarTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Profile::ResetCounts();
        // With the timer stopped, ticks come from direct calls to OnUpdateTimerTimeout, which
        // keeps the number of paints predictable.
        bar.UpdateTimer().stop();
    }
    void TearDown() override
    {
        Profile::ResetCounts();
        CToolTip::GetInstance()->Clear();
    }
    // The bar's pixels; the first paint may change its width, the second shows it.
    QImage Paint()
    {
        bar.grab();
        return bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    int ExpectedWidth(int digits) const
    {
        const int dw = bar.GetDigitWidth();
        // The icon cell is the line height plus 1. The column adds the digits, half a digit width
        // per group separator and two margins cut to whole pixels. With height 16, a digit width
        // of 6 and 7 digits: 17 + 42 + 3 * 2 + 2 * 4 = 73.
        return bar.GetLineHeight() + 1 + dw * digits + (dw / 2) * ((digits - 1) / 3) + 2 * int(dw / 1.5);
    }
    CSideBar bar;
};

TEST_F(SideBarTest, IconsScaleWithTheLineHeight)
{
    const struct
    {
        int lineHeight;
        // The size is the line height less 5, but results between 12 and 17 drop to 12: heights 19
        // and 21 would give 14 and 16, yet both expect 12, while 22 gives 17.
        int size;
    } cases[] = {{16, 11}, {17, 12}, {19, 12}, {21, 12}, {22, 17}, {30, 25}};
    for (const auto& c : cases) {
        bar.SetFontSize(c.lineHeight);
        // These numbers are the states that show one picture without an arrow over it in the next
        // test's table.
        for (int icon : {1, 4, 7, 8, 11, 12, 14})
            EXPECT_EQ(bar.GetScaledIcon(icon).size(), QSize(c.size, c.size)) << c.lineHeight << " " << icon;
    }
    // Without a line height the result is a null pixmap, not one scaled to a size of -5.
    bar.SetFontSize(0);
    EXPECT_TRUE(bar.GetScaledIcon(1).isNull());
}

// Builds each cell from the picture files and compares it pixel by pixel with what the bar
// painted.
TEST_F(SideBarTest, EveryStateShowsItsPictureInItsCell)
{
    // State, picture and the arrow drawn over it.
    const struct
    {
        int state;
        const char* icon;
        const char* overlay;
    } cases[] = {
        {0, nullptr, nullptr},
        {1, "breakpoint-11.png", nullptr},
        {2, "breakpoint-11.png", "arrow-pc-yellow-12.png"},
        {3, "breakpoint-11.png", "arrow-pc-12.png"},
        {4, "breakpoint-clear-11.png", nullptr},
        {5, "breakpoint-clear-11.png", "arrow-pc-yellow-12.png"},
        {6, "breakpoint-clear-11.png", "arrow-pc-12.png"},
        {7, "breakpoint-17.png", nullptr},
        {8, "breakpoint-disabled-17.png", nullptr},
        {9, nullptr, nullptr},
        {11, "arrow-pc-yellow-12.png", nullptr},
        {12, "arrow-pc-12.png", nullptr},
        {13, nullptr, nullptr},
        {14, "grey-dot-17.png", nullptr},
    };
    // At 22 the size is again the plain height less 5, so one subtraction gives the 17 pixels that
    // the bar uses.
    const int h = 22;
    const int size = h - 5;
    bar.SetFontSize(h);
    // The bar must be tall enough for all rows, 14 * 22 = 308 pixels, or the last cells would be
    // missing from the grabbed image.
    bar.resize(bar.width(), h * int(std::size(cases)));
    QList<int> lines;
    QList<int> states;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        lines << i;
        states << cases[i].state;
    }
    bar.SetBreakpoints(lines, states);
    const QImage painted = Paint();
    // With counts hidden the bar is one cell plus 1 pixel wide. The comparison copies h columns,
    // so that extra column is left out of it.
    ASSERT_EQ(painted.width(), h + 1);

    for (int i = 0; i < int(std::size(cases)); ++i) {
        // Must be the format that Paint returns, because images of different formats do not
        // compare equal.
        QImage expected(h, h, QImage::Format_RGB32);
        expected.fill(Gui::GetMidColor());
        QPainter painter(&expected);
        // The order matters: the arrow is drawn second and so lies on top of the breakpoint.
        for (const char* file : {cases[i].icon, cases[i].overlay}) {
            if (!file) continue;
            const QPixmap pixmap = Gui::GetPixmap(QLatin1String(file), false)
                                       .scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // Half pixels round away from zero: (22 - 17) / 2.0 is 2.5, which gives an offset of
            // 3.
            const int offset = int(std::lround((h - size) / 2.0));
            painter.drawPixmap(offset, offset, pixmap);
        }
        painter.end();
        EXPECT_EQ(painted.copy(0, h * i, h, h), expected) << "state " << cases[i].state;
    }
}

TEST_F(SideBarTest, ListsOfUnequalLengthAreIgnored)
{
    bar.SetBreakpoints({0, 1}, {1, 3});
    bar.SetLineMarkers({0}, {0x100}, {0x104});
    bar.SetBreakpoints({0, 1, 2}, {4, 4});
    bar.SetLineMarkers({0, 1}, {0x200}, {0x204, 0x208});
    bar.SetLineMarkers({0, 1}, {0x200, 0x300}, {0x204});
    EXPECT_EQ(bar.GetLineState(1), 3);
    EXPECT_EQ(bar.GetLineState(2), 0);
    EXPECT_EQ(bar.GetLineRange(0), CAddrRange(0x100, 4));
    EXPECT_FALSE(bar.HasLineRange(1));
}

TEST_F(SideBarTest, LineRangesAndTheirUnion)
{
    bar.SetLineMarkers({0, 1, 2, 3, 4}, {0x200, 0x100, 0xFFFFFFFF, 0, 0x300}, {0x210, 0x100, 0x10, 0, 0x2FF});
    EXPECT_EQ(bar.GetLineRange(0), CAddrRange(0x200, 0x10));
    EXPECT_EQ(bar.GetLineRange(1), CAddrRange(0x100, 0));
    EXPECT_FALSE(bar.HasLineRange(2)); // no address
    EXPECT_FALSE(bar.HasLineRange(3)); // {0, 0}
    EXPECT_EQ(bar.GetLineRange(4), CAddrRange(0x300, 0));
    EXPECT_EQ(bar.GetUnionRange(), CAddrRange(0x100, 0x200));

    bar.SetLineMarkers({0}, {0xFFFFFF00}, {0xFFFFFFFF});
    // New markers replace the old ones: the union ends at 0xFFFFFFFE, although the call before had
    // an end of 0xFFFFFFFF. Its length nearly fills 32 bits and must not wrap.
    bar.SetLineMarkers({0, 1}, {0xFFFFFF00, 0x10}, {0xFFFFFFFE, 0x20});
    EXPECT_EQ(bar.GetUnionRange(), CAddrRange(0x10, 0xFFFFFFFE - 0x10));
    bar.Clear();
    EXPECT_EQ(bar.GetUnionRange(), CAddrRange(0, 0));
    EXPECT_FALSE(bar.HasLineRange(0));
}

// The line height gives the bar its width at once: the text beside it is laid out once, not again
// after the bar's first paint.
TEST_F(SideBarTest, TheLineHeightSetsTheWidthBeforeAnyPaint)
{
    CPaintCounter paints(&bar);
    // The second height is smaller, so the width is seen to shrink as well as grow.
    for (int lineHeight : {16, 13}) {
        bar.SetFontSize(lineHeight);
        EXPECT_EQ(bar.width(), lineHeight + 1);
    }
    EXPECT_EQ(paints.count, 0);
}

TEST_F(SideBarTest, CounterColumnWidensWithTheLargestVisibleCount)
{
    bar.SetFontSize(16);
    bar.resize(bar.width(), 16 * 4);
    EXPECT_EQ(bar.GetWidth(), 17); // counts hidden
    bar.SetShowExecCounts(true);
    bar.SetLineMarkers({0, 1, 9}, {0x100, 0x200, 0x300}, {0x104, 0x204, 0x304});
    EXPECT_EQ(bar.GetCounterDigits(), 1);
    SetInst(0x100, 1234567, 0);
    SetInst(0x300, 999999999, 0); // line 9 is not visible
    EXPECT_EQ(bar.GetCounterDigits(), 7);
    QSignalSpy sizeChanged(&bar, &CSideBar::SizeChanged);
    Paint();
    EXPECT_EQ(bar.width(), ExpectedWidth(7));
    // Drops the signals sent while the width settled, so that the next check sees just those of a
    // repaint with unchanged counts.
    sizeChanged.clear();
    Paint();
    EXPECT_EQ(sizeChanged.count(), 0);

    SetInst(0x200, 12345678, 0);
    // The first paint applies the wider column and the second finds nothing to change, hence a
    // single signal for the two.
    Paint();
    Paint();
    EXPECT_EQ(bar.width(), ExpectedWidth(8));
    EXPECT_GT(ExpectedWidth(8), ExpectedWidth(7));
    EXPECT_EQ(sizeChanged.count(), 1);

    SetInst(0x200, 2000000000000000000ull, 0);
    // The count has 19 digits, but the column stops growing at 17. GetWidth reports the new width
    // without waiting for a paint.
    EXPECT_EQ(bar.GetCounterDigits(), 17);
    EXPECT_EQ(bar.GetWidth(), ExpectedWidth(17));

    bar.SetFontSize(0);
    // With no line height no line can be placed, so the digit count falls back to 1 although large
    // counts are still stored.
    EXPECT_EQ(bar.GetCounterDigits(), 1);
}

TEST_F(SideBarTest, RepaintingStopsTenTicksAfterTheTotalLastChanged)
{
    bar.SetFontSize(16);
    bar.resize(30, 100);
    Paint();
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    // Handles the paints caused by showing the bar before the counter exists; otherwise they would
    // be counted as ticks.
    QApplication::processEvents();
    CPaintCounter paints(&bar);
    auto tick = [&] {
        bar.OnUpdateTimerTimeout();
        // Lets a paint requested by the tick reach the widget before the count is read.
        QApplication::processEvents();
    };
    tick();
    EXPECT_EQ(paints.count, 0); // nothing changed since construction
    Profile::SetTotalCount(500);
    // The tick that notices the new total paints, and so do the nine after it. The two ticks
    // further down must add nothing.
    for (int i = 0; i < 10; ++i) {
        tick();
        EXPECT_EQ(paints.count, i + 1);
    }
    tick();
    tick();
    EXPECT_EQ(paints.count, 10);
    // Another change of the total starts the repainting again, so the eleventh paint comes at
    // once.
    Profile::SetTotalCount(600);
    tick();
    EXPECT_EQ(paints.count, 11);
}

TEST_F(SideBarTest, PressesReportTheLineAndButton)
{
    bar.SetFontSize(16);
    bar.resize(30, 100);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QSignalSpy clicked(&bar, &CSideBar::MouseClicked);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(5, 40));
    QTest::mouseClick(&bar, Qt::RightButton, {}, QPoint(5, 15));
    ASSERT_EQ(clicked.count(), 2);
    // The line is the y position divided by the line height: 40 / 16 gives 2, and 15 / 16 gives 0
    // for the second click.
    EXPECT_EQ(clicked[0], (QList<QVariant>{2, int(Qt::LeftButton)}));
    EXPECT_EQ(clicked[1], (QList<QVariant>{0, int(Qt::RightButton)}));
    bar.SetFontSize(0);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(5, 40));
    ASSERT_EQ(clicked.count(), 3);
    // A line height of 0 allows no division, so the press is still reported, but with line -1.
    EXPECT_EQ(clicked[2], (QList<QVariant>{-1, int(Qt::LeftButton)}));
}

// The name-value lines of the tool tip after its title, white space simplified as the tip's
// layout does (it folds the punctuation space of the grouping into a blank).
QMap<QString, QString> TipPairs()
{
    QMap<QString, QString> pairs;
    const QString text = CToolTip::GetInstance()->GetText();
    // A blank line ends the title, and the + 2 steps over both line feeds. The title has to go
    // because "main.c:18" holds a colon and would be read as a pair. Empty text yields an empty
    // map, which the check for a hidden tip relies on.
    for (const QString& line : text.mid(text.indexOf(QStringLiteral("\n\n")) + 2).split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0) pairs.insert(line.left(colon).trimmed(), line.mid(colon + 1).simplified());
    }
    return pairs;
}

TEST_F(SideBarTest, ToolTipShowsTheCountersOfTheFirstInstruction)
{
    // Needed for the title: the debug information turns 0xC2 into main.c:18. It must stay open
    // while the tips are built.
    CProgramScope program;
    ASSERT_TRUE(program.opened);
    CToolTip* tip = CToolTip::GetInstance();
    bar.SetFontSize(16);
    // Line 0 is source line 18 of main.c (0xC2 to 0xCA), line 1 one instruction.
    bar.SetLineMarkers({0, 1, 2}, {0xC2, 0xD4, 0xFFFFFFFF}, {0xCA, 0xD4, 0});
    SetInst(0xC2, 1234000, 308500);
    SetInst(0xC4, 99, 0); // later instructions of the line do not count
    SetInst(0xD4, 0, 0);
    // Load is the executed share of this total: 925500 / 3702000 is 25.0%. The fetched count would
    // give 33.3%.
    Profile::SetTotalCount(3702000);

    bar.ShowExecProfileTooltip(QPoint(3, 5));
    EXPECT_EQ(tip->title, QStringLiteral("Execution Profile for\n main.c:18"));
    QMap<QString, QString> pairs = TipPairs();
    EXPECT_EQ(pairs.value(QStringLiteral("Fetched")), QStringLiteral("1 234 000"));
    EXPECT_EQ(pairs.value(QStringLiteral("Executed")), QStringLiteral("925 500 (75.0%)"));
    EXPECT_EQ(pairs.value(QStringLiteral("Not-Executed")), QStringLiteral("308 500 (25.0%)"));
    EXPECT_EQ(pairs.value(QStringLiteral("Load")), QStringLiteral("25.0%"));

    // y = 21 falls in the second row. Its count of zero must show as 0.0%, not as the result of a
    // division by zero.
    bar.ShowExecProfileTooltip(QPoint(3, 16 + 5));
    EXPECT_EQ(tip->title, QStringLiteral("Execution Profile for\n 0xD4"));
    pairs = TipPairs();
    EXPECT_EQ(pairs.value(QStringLiteral("Fetched")), QStringLiteral("0"));
    EXPECT_EQ(pairs.value(QStringLiteral("Executed")), QStringLiteral("0 (0.0%)"));
    EXPECT_EQ(pairs.value(QStringLiteral("Load")), QStringLiteral("0.0%"));

    // A line without a range hides the tip.
    bar.ShowExecProfileTooltip(QPoint(3, 2 * 16 + 5));
    EXPECT_TRUE(TipPairs().isEmpty());
}

// Rows of text beside the bar, at its line height.
class CRowsView : public QWidget
{
public:
    CRowsView(const QStringList& rows, int lineHeight) : m_rows(rows), m_lineHeight(lineHeight)
    {
        setFixedWidth(360);
        setFont(Gui::GetFont(Gui::FONT_SRC_CODE));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Gui::GetBaseColor());
        painter.setPen(Gui::GetTextColor());
        // Row i starts at i times the line height, as line i of the bar does, so text and pictures
        // stay level.
        for (int i = 0; i < m_rows.size(); ++i)
            painter.drawText(QRect(6, i * m_lineHeight, width() - 6, m_lineHeight), Qt::AlignVCenter,
                             m_rows[i]);
    }

private:
    QStringList m_rows;
    int m_lineHeight;
};

TEST_F(SideBarTest, ScreenshotBesideRowsOfEveryState)
{
    const struct
    {
        int state;
        const char* text;
        U32 fetched;
        U32 notExecuted;
    } rows[] = {
        {14, "int Mix(int a, int b)", 1, 0},
        {1, "    int sum = a + b;          // breakpoint", 1204, 0},
        {2, "    sum = Clamp(sum, 0, 99);  // bp, call site", 1204, 0},
        {3, "    if (sum > 50)             // bp, PC", 1204, 0},
        {4, "        sum -= 50;            // disabled bp", 602, 301},
        {5, "    Count(sum);               // disabled, call site", 1204, 0},
        {6, "    sum *= 3;                 // disabled, PC", 1204, 0},
        {7, "  ADDS R0, R0, R1             // instr. bp", 15000000, 0},
        {8, "  MOVS R1, #0x32              // instr. bp off", 0, 0},
        {11, "    Report(sum);              // call site", 1204, 0},
        {12, "    return sum;               // PC", 1204, 0},
        {0, "", 0, 0},
        {14, "}", 1204, 0},
    };
    // The 6 extra pixels leave space around the text; the bar and the rows must both get this same
    // height.
    const int lineHeight = Gui::GetLineHeight(Gui::FONT_SRC_CODE) + 6;
    QWidget host;
    auto* layout = new QHBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* sideBar = new CSideBar(&host);
    // This bar is not the fixture's, so its own timer has to be stopped as well.
    sideBar->UpdateTimer().stop();
    QStringList texts;
    QList<int> lines;
    QList<int> states;
    QList<U32> starts;
    QList<U32> ends;
    for (int i = 0; i < int(std::size(rows)); ++i) {
        texts << QLatin1String(rows[i].text);
        lines << i;
        states << rows[i].state;
        // A row without text gets 0xFFFFFFFF, which the bar takes as no address, so it has no
        // range. The others lie 0x10 apart: row 3 starts at 0x130.
        const U32 start = rows[i].text[0] ? 0x100 + 0x10 * U32(i) : 0xFFFFFFFF;
        starts << start;
        // States 7 and 8 stand for single instructions, whose end equals their start. The other
        // rows cover 8 bytes, less than the spacing of 0x10, so no two ranges overlap.
        ends << (rows[i].state == 7 || rows[i].state == 8 ? start : start + 8);
        SetInst(start, rows[i].fetched, rows[i].notExecuted);
    }
    Profile::SetTotalCount(20000000);
    sideBar->SetShowExecCounts(true);
    // Set before the bar joins the layout, so that the layout starts from a width that fits the
    // line height.
    sideBar->SetFontSize(lineHeight);
    sideBar->SetBreakpoints(lines, states);
    sideBar->SetLineMarkers(lines, starts, ends);
    layout->addWidget(sideBar);
    layout->addWidget(new CRowsView(texts, lineHeight));
    host.resize(500, lineHeight * int(std::size(rows)));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    sideBar->grab(); // settles the bar's width
    // Lets the layout move the rows to the bar's final width before the picture is taken.
    QApplication::processEvents();
    const QString path = SaveWidgetPng(&host, QStringLiteral("SideBarStates"));
    EXPECT_FALSE(path.isEmpty());
    std::cout << "PNG: " << path.toStdString() << std::endl;
}

} // namespace
