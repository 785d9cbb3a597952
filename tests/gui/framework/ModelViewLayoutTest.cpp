// Column fitting, the header menu, the last column and the sort indicator of the model-view
// windows, and their view states across rebuilds of the model.
#include "ModelViewSupport.h"

#include "GuiTest.h"
#include "ScriptedPrompter.h"
#include "gui/framework/Colors.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// Paths of the expanded items in display order.
QStringList ExpandedPaths(QTreeView* tree)
{
    // Follows indexBelow, which steps through displayed rows, so an item expanded beneath a
    // collapsed parent is not reported. With an empty model index(0, 0) is invalid and the list
    // stays empty.
    QStringList paths;
    for (QModelIndex index = tree->model()->index(0, 0); index.isValid(); index = tree->indexBelow(index)) {
        if (!tree->isExpanded(index)) continue;
        QStringList names;
        // Climbs from the item to its top-level ancestor and prepends, so the outermost name ends
        // up first, as in "uart_00000/field0", the form RowNamed takes.
        for (QModelIndex item = index; item.isValid(); item = item.parent())
            names.prepend(item.data().toString());
        paths << names.join(QLatin1Char('/'));
    }
    return paths;
}

// Counts the events of one kind that reach one object.
class CEventCounter : public QObject
{
public:
    // The target and the count belong to the caller and must outlive the counter. QObject drops
    // the filter by itself when the counter is destroyed.
    CEventCounter(QObject* target, QEvent::Type type, int* count) : m_target(target), m_type(type), m_count(count)
    {
        target->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The target is compared as well as the type, so the same filter installed on a further
        // object would not add to the count.
        if (watched == m_target && event->type() == m_type) ++*m_count;
        // False lets the event go on to its target; returning true would swallow the paint that is
        // being counted.
        return false;
    }

private:
    QObject* m_target;
    QEvent::Type m_type;
    int* m_count;
};

// Widths by logical column, so moving a section does not change the order of the list. A hidden
// section counts as 0.
QList<int> SectionSizes(QHeaderView* header, int count)
{
    QList<int> sizes;
    for (int column = 0; column < count; ++column)
        sizes << header->sectionSize(column);
    return sizes;
}

// Adds the width formula and the header click on top of the demo window of ModelViewTest. The view
// state tests below derive from it as well.
class ModelViewLayoutTest : public ModelViewTest
{
protected:
    // The header-based minimum of a column as the fitting takes it, with sorting enabled.
    static int HeaderMinimum(CModelViewWindow* window, int column)
    {
        // The expected width is worked out from the application style and the header's own font,
        // so the tests hold under whatever style and font the host runs with.
        const QStyle* style = QApplication::style();
        const QString title = window->GetModel()->headerData(column, Qt::Horizontal).toString();
        int width = window->GetHeaderView()->fontMetrics().horizontalAdvance(title) +
                    2 * style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing) +
                    style->pixelMetric(QStyle::PM_IndicatorWidth);
        // The first column also carries the tree's indentation, which is 0 for flat windows and 14
        // for trees.
        if (column == 0) width += TreeOf(window)->indentation();
        // 27 pixels is the floor, which matters for very short titles.
        return qMax(27, width);
    }

    // The window's header menu, as a right click on the header opens it.
    static void RightClickHeader(CModelViewWindow* window)
    {
        // The centre of the header rectangle is a point in window coordinates. ShowContextMenu
        // decides by position whether the header menu or the window's own menu opens.
        window->ShowContextMenu(window->GetHeaderRect().center());
    }
};

// Exercises the width calculation alone, without a window: the row widths go in through Add, and
// Width then weighs them against the minimum and the two flags.
TEST(ColumnFit, PercentileMinimumAndWidest)
{
    // Each pair of rows stands for a run of equal widths, so {25, 40} means 25 calls of Add(40).
    // The last three inputs are the arguments of Width in their order.
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, int>> rows; // count, width
        int minimum;
        bool last;
        bool widest;
        int expected;
    };
    // Widths fall into steps of 5 pixels, and the end of the step is the result: 40 gives (40 / 5
    // + 1) * 5 = 45. A widest row less than 25 above that is taken whole: 69 - 45 = 24 gives 69,
    // while 70 - 45 = 25 stays at 45. With six of ten rows at 40 the step moves on to 105, and the
    // widest row, 100, is the result.
    const Case cases[] = {
        {"every row within the header minimum", {{25, 20}}, 40, false, false, 40},
        {"one long row far above the percentile", {{25, 40}, {1, 400}}, 30, false, false, 45},
        {"fit widest", {{25, 40}, {1, 400}}, 30, false, true, 400},
        {"the last column takes the widest", {{25, 40}, {1, 400}}, 30, true, false, 400},
        {"the last column keeps its minimum", {{3, 20}}, 50, true, false, 50},
        {"widest less than 25 above the percentile", {{25, 40}, {1, 69}}, 30, false, false, 69},
        {"widest 25 above the percentile", {{25, 40}, {1, 70}}, 30, false, false, 45},
        {"percentile below the minimum", {{25, 40}, {1, 400}}, 60, false, false, 60},
        {"ten rows: two thirds suffice", {{7, 40}, {3, 100}}, 30, false, false, 45},
        {"ten rows: two thirds not enough", {{6, 40}, {4, 100}}, 30, false, false, 100},
        {"rows of 1995 pixels and more are not counted", {{1, 40}, {2, 3000}}, 30, false, false, 2000},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, since all cases share one expectation line.
        SCOPED_TRACE(c.what);
        CColumnFit fit;
        for (const auto& [count, width] : c.rows)
            for (int i = 0; i < count; ++i)
                fit.Add(width);
        EXPECT_EQ(fit.Width(c.minimum, c.last, c.widest), c.expected);
    }
}

// Rebuilds the expected widths from font metrics and compares them with the header after the
// automatic fit, after a forced fit and after one without force.
TEST_F(ModelViewLayoutTest, FitsDemoColumnsByTheirTexts)
{
    CDemoModelViewWindow* window = Open(true);
    // Each text in the font its column draws it with.
    const auto width = [window](int column, const QString& text) {
        // Columns can have different fonts, so a text measured in the font of another column could
        // give a wrong expectation.
        return QFontMetrics(window->GetColumnFont(column)).horizontalAdvance(text);
    };
    std::vector<DemoRecord> records;
    // 25 of 26 rows are short, far more than two thirds, so the single long name must not decide
    // the width of column 0.
    for (int i = 0; i < 25; ++i)
        records.push_back({QString(10, QLatin1Char('n')), QStringLiteral("1"), QStringLiteral("uint32_t")});
    records.push_back({QString(60, QLatin1Char('n')), QStringLiteral("1"), QStringLiteral("uint32_t")});
    window->list->SetRecords(records);
    Settle();
    QHeaderView* header = window->GetHeaderView();
    QTreeView* tree = TreeOf(window);
    const QModelIndex first = tree->model()->index(0, 0);
    // The distance from the left edge of the section to the item's own rectangle, measured in the
    // live view rather than assumed. It is part of the room a name needs in column 0.
    const int indent = tree->visualRect(first).left() - header->sectionViewportPosition(0);

    // 25 short names and one long: the short names' bucket, not the long name.
    const int shortName = width(0, QString(10, QLatin1Char('n'))) + indent + 14;
    const int longName = width(0, QString(60, QLatin1Char('n'))) + indent + 14;
    // Guards the premise: were the long name less than 25 pixels above the step, the fit would
    // take it whole and the next expectation would test nothing. A short width of 98, for example,
    // gives (98 / 5 + 1) * 5 = 100, so the long one must reach 125.
    ASSERT_GE(longName - (shortName / 5 + 1) * 5, 25);
    EXPECT_EQ(header->sectionSize(0), qMax(HeaderMinimum(window, 0), (shortName / 5 + 1) * 5));
    // Values all shorter than the header: the header minimum.
    EXPECT_EQ(header->sectionSize(1), HeaderMinimum(window, 1));
    // Checks the floor independently of HeaderMinimum, which would hide an error common to both
    // sides of the comparison above.
    EXPECT_GE(header->sectionSize(1), 27);
    // The last column: its widest entry with the smaller margin.
    EXPECT_EQ(window->GetHeaderSizeHint(2).width(), qMax(HeaderMinimum(window, 2), width(2, "uint32_t") + 7));
    // The hint of an item is the current section width by the common row height, whatever the
    // length of its text.
    EXPECT_EQ(window->GetItemSizeHint(window->GetModel()->index(3, 0)),
              QSize(header->sectionSize(0), window->GetRowHeight()));

    window->SetColumnFitWidest(0, true);
    window->AutoSizeColumns(true);
    // Fitting to the widest takes the exact width of the longest row; there is no rounding up to a
    // step of 5.
    EXPECT_EQ(header->sectionSize(0), longName);

    // Without force a column only grows; the last one always takes its fitted width.
    window->SetColumnMinWidth(1, 200);
    window->SetColumnMinWidth(2, 300);
    window->AutoSizeColumns(false);
    // The raised minimum exceeds the fitted width, so the column grows even without force.
    EXPECT_EQ(header->sectionSize(1), 200);
    EXPECT_EQ(window->GetHeaderSizeHint(2).width(), 300);
    window->SetColumnMinWidth(1, 0);
    window->SetColumnMinWidth(2, 0);
    window->AutoSizeColumns(false);
    // The minimum is back at 0, yet the 200 pixels stay because this pass was not forced. Column
    // 2, as the last one, drops from 300 at once.
    EXPECT_EQ(header->sectionSize(1), 200);
    EXPECT_EQ(window->GetHeaderSizeHint(2).width(), qMax(HeaderMinimum(window, 2), width(2, "uint32_t") + 7));
    window->AutoSizeColumns(true);
    EXPECT_EQ(header->sectionSize(1), HeaderMinimum(window, 1));

    // Names of wide letters fit whole: no estimate from an average letter cuts them.
    window->SetColumnFitWidest(0, false);
    // W is among the widest letters, so 40 of them take far more room than 40 average characters
    // would.
    const QString wide = QStringLiteral("Core ") + QString(40, QLatin1Char('W'));
    window->list->SetRecords({{wide, QStringLiteral("1"), QStringLiteral("uint32_t")}});
    Settle();
    window->AutoSizeColumns(true);
    // A lower bound is enough here: the fit adds a margin to the text, and only cutting the name
    // would be wrong.
    EXPECT_GE(header->sectionSize(0), width(0, wide) + indent);
}

// Places one long name at a chosen row of a long list and reads from the column width whether the
// fit looked at that row. The header's contents precision sets how many leading rows are looked
// at.
TEST_F(ModelViewLayoutTest, LongListsAreFittedByTheirFirstRowsAndTheRowsOnScreen)
{
    CDemoModelViewWindow* window = Open(true);
    const QFontMetrics metrics(window->GetColumnFont(0));
    QHeaderView* header = window->GetHeaderView();
    QTreeView* tree = TreeOf(window);
    // Fitting to the widest makes a single long row visible in the result; the percentile would
    // ignore one row in 200.
    window->SetColumnFitWidest(0, true);
    constexpr int kRows = 200;
    // Names of ten letters in row order, whichever way the view sorts them.
    std::vector<DemoRecord> records;
    // The number is padded to nine digits, so row 5 becomes "n000000005". Sorting by text then
    // equals sorting by row number, and all names have the same length.
    for (int row = 0; row < kRows; ++row)
        records.push_back({QStringLiteral("n%1").arg(row, 9, 10, QLatin1Char('0')), QStringLiteral("1"),
                           QStringLiteral("uint32_t")});
    window->list->SetRecords(records);
    Settle();
    window->AutoSizeColumns(true);
    // The reference width with short names alone. It already contains margin and indentation, so
    // the cases below need to add just the difference between two texts.
    const int shortWidth = header->sectionSize(0);
    const int onScreen = tree->viewport()->height() / window->GetRowHeight();
    ASSERT_GT(onScreen, 0);
    // Row 150 must lie well below the screen while the list stands at its top; otherwise the case
    // that expects it to be missed would fail on a tall window.
    ASSERT_LT(onScreen + 10, 150);

    // The precision is that of QHeaderView: a positive number limits the rows looked at, and -1
    // means all of them. Rows on screen count in addition, which is why scrolling to row 148
    // brings row 150 in at a precision of 10.
    const struct
    {
        int precision;
        int longRow;
        int firstShown;
        bool fitsLong;
    } cases[] = {
        {10, 5, 0, true},     // among the first rows
        {10, 150, 0, false},  // neither among the first rows nor on screen
        {10, 150, 148, true}, // on screen
        {-1, 150, 0, true},   // every row
        {1000, 150, 0, true}, // the default precision covers the whole list
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "precision " << c.precision << ", long row " << c.longRow
                                        << ", first row shown " << c.firstShown);
        header->setResizeContentsPrecision(c.precision);
        // A fresh copy for each case keeps a single long name in the list. The letters are
        // appended after the digits, so the row keeps its place in the sort order.
        std::vector<DemoRecord> withLong = records;
        withLong[size_t(c.longRow)].name += QString(50, QLatin1Char('n'));
        // Order 1 is ascending, which puts record n at view row n; the assertion after the update
        // confirms it for the long row.
        window->SetSortIndicator(0, 1);
        window->list->SetRecords(withLong);
        Settle();
        ASSERT_EQ(tree->model()->index(c.longRow, 0).data().toString(), withLong[size_t(c.longRow)].name);
        // Scrolling comes after Settle, because the bar needs the range of the new rows. A value
        // beyond that range would be clamped, which the next line would catch.
        tree->verticalScrollBar()->setValue(c.firstShown);
        ASSERT_EQ(tree->verticalScrollBar()->value(), c.firstShown);
        // Forced, since the column has to shrink again after a case that fitted the long name.
        window->AutoSizeColumns(true);
        const QString& longName = withLong[size_t(c.longRow)].name;
        // Margin and indentation are the same for both names and cancel out, so the difference of
        // the two text widths is the expected growth.
        const int longer = metrics.horizontalAdvance(longName) - metrics.horizontalAdvance(records[0].name);
        if (c.fitsLong)
            EXPECT_EQ(header->sectionSize(0), shortWidth + longer);
        else
            EXPECT_EQ(header->sectionSize(0), shortWidth);
    }
}

// A list shown by its first rows, fitted as it shows, is drawn once: the view's own delayed answer
// to the new column widths (its layout and a repaint a turn later) does not come after the paint.
TEST_F(ModelViewLayoutTest, FittedListIsPaintedOnce)
{
    CDemoModelViewWindow* window = Open(true);
    Settle();
    // An item view draws its rows on the viewport, so the paint events to count arrive there and
    // not at the view.
    QWidget* viewport = window->GetView()->viewport();
    // An empty window hides its list.
    ASSERT_FALSE(viewport->isVisible());
    int paints = 0;
    // Installed after the window has settled, so paints from opening it are not counted.
    CEventCounter counter(viewport, QEvent::Paint, &paints);
    std::vector<DemoRecord> records;
    for (int i = 0; i < 40; ++i)
        records.push_back({QStringLiteral("variable_%1").arg(i), QStringLiteral("0x%1").arg(i * 977, 8, 16),
                           QStringLiteral("uint32_t")});
    // Kept to prove later that the fit really changed the columns. Without a change of width there
    // would be no delayed answer, and a single paint would prove nothing.
    const QList<int> before = SectionSizes(window->GetHeaderView(), 3);
    window->list->SetRecords(records);
    // Zero timers and posted paints take turns: enough of them for every delayed answer.
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents();
    ASSERT_TRUE(viewport->isVisible());
    ASSERT_NE(SectionSizes(window->GetHeaderView(), 3), before);
    EXPECT_EQ(paints, 1);
}

// Opens the header menu through the scripted prompter, which picks the expected entry, and follows
// a column as it is hidden and shown again.
TEST_F(ModelViewLayoutTest, HeaderMenuOffersHideableColumnsAndRefits)
{
    CDemoModelViewWindow* window = Open(false);
    window->tree->SetVariables(MakeDemoVariables(30));
    // Column 0 is taken out of the menu, so the entries checked below begin with "Value".
    window->SetColumnHideable(0, false);
    QHeaderView* header = window->GetHeaderView();
    // Far wider than the demo values need, so a refit after hiding a column shows as a width below
    // 400.
    header->resizeSection(1, 400);
    Settle();

    CScriptedPrompter& prompter = CScriptedPrompter::Get();
    // The choice has to be scripted before the click, because the menu asks the prompter while
    // ShowContextMenu runs.
    prompter.ExpectMenu(QStringLiteral("Address"));
    RightClickHeader(window);
    EXPECT_EQ(prompter.lastMenuEntries,
              QStringList({QStringLiteral("Value"), QStringLiteral("Address"), QStringLiteral("Type")}));
    EXPECT_TRUE(header->isSectionHidden(2));
    EXPECT_LT(header->sectionSize(1), 400) << "the remaining columns are fitted again";
    EXPECT_EQ(window->GetColumnCount(true), 3);
    EXPECT_TRUE(window->contextMenus.isEmpty()) << "the header has its own menu";

    // The same entry works as a switch: the column it hid before is shown again.
    prompter.ExpectMenu(QStringLiteral("Address"));
    RightClickHeader(window);
    EXPECT_FALSE(header->isSectionHidden(2));

    // Over the rows: the window's own context menu, at the point within the content.
    const QRect content = window->GetContentRect();
    // The point goes in relative to the window and comes out relative to the content, so the
    // offset of the content rectangle must be gone from the recorded position.
    window->ShowContextMenu(content.topLeft() + QPoint(12, 30));
    ASSERT_EQ(window->contextMenus.size(), 1);
    EXPECT_EQ(window->contextMenus.front(), QPoint(12, 30));

    // Without a column to hide, no menu at all (the prompter fails the test on any).
    for (int column = 1; column < 4; ++column)
        window->SetColumnHideable(column, false);
    RightClickHeader(window);
}

// Goes through several header settings on one window, so the order of steps matters: sections are
// moved and hidden, then put back before the sort tests use them.
TEST_F(ModelViewLayoutTest, LastColumnSortIndicatorFontsAndTitles)
{
    CDemoModelViewWindow* window = Open(false);
    window->tree->SetVariables(MakeDemoVariables(12));
    QHeaderView* header = window->GetHeaderView();

    EXPECT_EQ(window->GetLastColumn(), 3);
    // The last column is the rightmost visible one, returned by its logical number. With 3 hidden
    // it is 2; after moving 0 to the end it is 0, and hiding that one too leads back to 2.
    header->hideSection(3);
    EXPECT_EQ(window->GetLastColumn(), 2);
    header->moveSection(header->visualIndex(0), 3); // Name shown last
    EXPECT_EQ(window->GetLastColumn(), 0);
    header->hideSection(0);
    EXPECT_EQ(window->GetLastColumn(), 2);
    header->showSection(0);
    header->showSection(3);
    // moveSection takes visual positions, so the logical column 0 is looked up first. This
    // restores the order 0, 1, 2, 3.
    header->moveSection(header->visualIndex(0), 0);

    QTreeView* tree = TreeOf(window);
    tree->sortByColumn(1, Qt::DescendingOrder);
    // -1 leaves the column or the order as it is, so the sort set one line above must survive.
    window->SetSortIndicator(-1, -1);
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    window->SetSortIndicator(3, 1);
    EXPECT_EQ(header->sortIndicatorSection(), 3);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // The arrow alone is not enough: the rows must be sorted as well, and "int" comes first among
    // the types in ascending order.
    EXPECT_EQ(tree->model()->index(0, 3).data().toString(), QStringLiteral("int"));
    // Column and order are handled separately: 9 is ignored with four columns, while order 0 still
    // turns the sort to descending.
    window->SetSortIndicator(9, 0);
    EXPECT_EQ(header->sortIndicatorSection(), 3) << "a column past the last keeps the sort column";
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_TRUE(tree->model()->index(0, 3).data().toString().startsWith(QStringLiteral("struct")));

    window->SetColumnMonospaced(1, 1);
    EXPECT_EQ(window->GetColumnFont(1), Gui::GetFont(Gui::FONT_ITEM_VALUE));
    EXPECT_EQ(window->GetColumnFont(0), Gui::GetFont(Gui::FONT_ITEM_NAME));

    EXPECT_EQ(window->GetColumnTitle(1), QStringLiteral("Value"));
    // The override stays apart from the title of the model: it is empty until SetColumnTitle gives
    // one, and from then on it is what GetColumnTitle returns.
    EXPECT_TRUE(window->GetColumnTitleOverride(1).isEmpty());
    window->SetColumnTitle(1, QStringLiteral("Data"));
    EXPECT_EQ(window->GetColumnTitle(1), QStringLiteral("Data"));
    EXPECT_EQ(window->GetColumnTitleOverride(1), QStringLiteral("Data"));

    const FONT_INFO icon = window->GetItemIconFontInfo(QModelIndex());
    EXPECT_EQ(icon.id, 0xFF00);
    EXPECT_STREQ(icon.name, "DejaVu Serif");
    EXPECT_STREQ(icon.displayName, "Item Icon");
    EXPECT_STREQ(icon.description, "Item Icon Font");
    // The icon size follows the row height, so a larger item font gives larger icons.
    EXPECT_EQ(icon.pixelSize, window->GetRowHeight() - 4);
    EXPECT_EQ(icon.color, 0u);
    EXPECT_EQ(icon.flags, 12u);
}

// ---- View states --------------------------------------------------------------------------------

class ViewStateTest : public ModelViewLayoutTest
{
protected:
    // The base class must run first, since Open needs the host it provides. The three pointers are
    // then shared by all helpers and tests of this fixture.
    void SetUp() override
    {
        ModelViewLayoutTest::SetUp();
        window = Open(false);
        tree = TreeOf(window);
        header = window->GetHeaderView();
    }

    void Fill(const std::vector<DemoVariable>& variables)
    {
        window->tree->SetVariables(variables);
        Settle();
    }

    // The model built again from the same items, every per-item colour forgotten.
    void Rebuild(const std::vector<DemoVariable>& variables)
    {
        Fill(variables);
        // Without this, change levels kept from before could pass for restored ones.
        window->ResetChangeLevels();
        Settle();
        // A failed assertion leaves this helper but not the test that called it; the expectations
        // there still run.
        ASSERT_TRUE(ExpandedPaths(tree).isEmpty());
    }

    void Expand(const QStringList& paths)
    {
        for (const QString& path : paths) {
            // RowNamed searches the model, not the displayed rows, so a nested path is found even
            // while its parent is closed. For it to show up in ExpandedPaths, the parent has to be
            // expanded too.
            const QModelIndex index = RowNamed(window, path);
            ASSERT_TRUE(index.isValid()) << path.toStdString();
            tree->expand(index);
        }
        Settle();
    }

    // Change levels are set and read with source indexes. Look them up again after Rebuild, as an
    // index taken before it does not survive the reset of the model.
    QModelIndex Source(const QString& path) { return window->MapToSource(RowNamed(window, path)); }

    CDemoModelViewWindow* window = nullptr;
    QTreeView* tree = nullptr;
    QHeaderView* header = nullptr;
};

// Saves a view with a distinct value for each thing it keeps, rebuilds the model, moves the sort
// elsewhere and expects the saved view back.
TEST_F(ViewStateTest, RebuiltModelGetsItsViewBack)
{
    const std::vector<DemoVariable> variables = MakeDemoVariables(60);
    Fill(variables);
    tree->sortByColumn(0, Qt::DescendingOrder);
    Expand({QStringLiteral("uart_00000"), QStringLiteral("uart_00000/field0"), QStringLiteral("buffer_00009"),
            QStringLiteral("state_00003")});
    // Together 640 pixels, more than the 440 of the dock, so the horizontal bar appears and has a
    // position to save.
    const QList<int> widths{170, 90, 150, 230};
    for (int column = 0; column < 4; ++column)
        header->resizeSection(column, widths[column]);
    Settle();
    ASSERT_TRUE(tree->horizontalScrollBar()->isVisible());
    tree->horizontalScrollBar()->setValue(40);
    tree->verticalScrollBar()->setValue(8);
    window->SetChangeLevel(Source(QStringLiteral("counter_00005")), 1);
    window->SetChangeLevel(Source(QStringLiteral("uart_00000/field1")), 3);
    const QStringList expanded = ExpandedPaths(tree);
    window->SaveViewState(1);

    Rebuild(variables);
    // A different sort than the saved one, so the sort checked below can only come from the
    // restore.
    tree->sortByColumn(2, Qt::AscendingOrder);
    window->RestoreViewState(1, 0);
    Settle();

    EXPECT_EQ(ExpandedPaths(tree), expanded);
    EXPECT_EQ(tree->horizontalScrollBar()->value(), 40);
    EXPECT_EQ(tree->verticalScrollBar()->value(), 8);
    // The last column is left out because it takes its fitted width and not the saved one.
    EXPECT_EQ(SectionSizes(header, 3), widths.mid(0, 3));
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

    const QModelIndex counter = Source(QStringLiteral("counter_00005"));
    EXPECT_EQ(window->GetItemChangeLevel(counter), 1);
    EXPECT_EQ(window->GetValueKey(counter), qint64(counter.data(Qt::UserRole + 1).toLongLong()));
    const QModelIndex member = Source(QStringLiteral("uart_00000/field1"));
    EXPECT_EQ(window->GetItemChangeLevel(member), 3);
    EXPECT_EQ(window->GetValueKey(member), qint64(member.data(Qt::UserRole + 1).toLongLong()))
        << "the value now, so an unchanged value is no fresh change";
    EXPECT_EQ(window->GetItemChangeLevel(Source(QStringLiteral("timer_00001"))), 0);

    SetTarget(true, true, 0x100);
    window->SetColumnHighlightChanges(1, true);
    // Closes the circle to the drawing: the restored level 1 must give its state colour in column
    // 1 once highlighting is on there.
    EXPECT_EQ(window->GetItemTextColor(counter.sibling(counter.row(), 1)),
              Gui::GetStateColor(1, true).rgba());
}

TEST_F(ViewStateTest, HiddenBarAndTheHundredthChildLimit)
{
    std::vector<DemoVariable> variables = MakeDemoVariables(6);
    // The elements lie 8 bytes apart with their member at offset 4, so element [99] is at
    // 0x20010000 + 792. Each has a member, as an item without children could not be expanded.
    DemoVariable big{QStringLiteral("big"), QString(), 0x20010000, QStringLiteral("item_t[105]"), {}};
    for (int i = 0; i < 105; ++i) {
        DemoVariable element{
            QStringLiteral("[%1]").arg(i), QString(), 0x20010000 + U32(8 * i), QStringLiteral("item_t"), {}};
        element.members.push_back({QStringLiteral("id"),
                                   QString::number(i),
                                   0x20010000 + U32(8 * i) + 4,
                                   QStringLiteral("int"),
                                   {}});
        big.members.push_back(std::move(element));
    }
    variables.push_back(std::move(big));
    Fill(variables);
    // By address: the elements in their numeric order.
    TreeOf(window)->sortByColumn(2, Qt::AscendingOrder);
    ASSERT_FALSE(tree->horizontalScrollBar()->isVisible());
    // Child numbers start at 0, so [99] is the hundredth child and [100] the first one past the
    // limit. Both are open when the state is saved.
    Expand({QStringLiteral("big"), QStringLiteral("big/[99]"), QStringLiteral("big/[100]")});
    window->SaveViewState(2);

    Rebuild(variables);
    header->resizeSection(1, 700); // the last column would take its fitted width again
    Settle();
    ASSERT_TRUE(tree->horizontalScrollBar()->isVisible());
    tree->horizontalScrollBar()->setValue(25);
    // Flag 1 skips the widths, so the 700 pixels and with them the bar remain. The position is not
    // skipped by a flag; it stays at 25 because the state holds none.
    window->RestoreViewState(2, 1);
    Settle();
    EXPECT_EQ(tree->horizontalScrollBar()->value(), 25) << "saved without the bar: no position";
    EXPECT_EQ(ExpandedPaths(tree), QStringList({QStringLiteral("big"), QStringLiteral("big/[99]")}))
        << "the 101st child stays closed";
}

TEST_F(ViewStateTest, SkipFlagsAndCollapseAll)
{
    const std::vector<DemoVariable> variables = MakeDemoVariables(40);
    Fill(variables);
    tree->sortByColumn(0, Qt::DescendingOrder);
    Expand({QStringLiteral("uart_00000"), QStringLiteral("buffer_00009")});
    header->resizeSection(0, 210);
    tree->verticalScrollBar()->setValue(5);
    window->SetChangeLevel(Source(QStringLiteral("counter_00005")), 2);
    const QStringList expanded = ExpandedPaths(tree);
    window->SaveViewState(1);

    // Widths and scroll positions skipped: expanded items, change levels and sort only.
    Rebuild(variables);
    tree->sortByColumn(3, Qt::AscendingOrder);
    const int fitted = header->sectionSize(0);
    // Were the fitted width also 210, skipping and restoring the widths would look the same.
    ASSERT_NE(fitted, 210);
    tree->verticalScrollBar()->setValue(2);
    // 1 skips the widths and 4 the scroll positions. The position 2 set just before differs from
    // the saved 5, so an unwanted restore would show.
    window->RestoreViewState(1, 1 + 4);
    Settle();
    EXPECT_EQ(ExpandedPaths(tree), expanded);
    EXPECT_EQ(window->GetItemChangeLevel(Source(QStringLiteral("counter_00005"))), 2);
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(header->sectionSize(0), fitted);
    EXPECT_EQ(tree->verticalScrollBar()->value(), 2);

    // After Collapse All no state opens anything again; the rest still comes back.
    window->SaveViewState(2);
    // The state under key 2 was saved while items were still open, so it is the collapse and not
    // the state that keeps them closed.
    window->CollapseAll();
    EXPECT_TRUE(ExpandedPaths(tree).isEmpty());
    Rebuild(variables);
    tree->sortByColumn(3, Qt::AscendingOrder);
    window->RestoreViewState(2, 0);
    EXPECT_TRUE(ExpandedPaths(tree).isEmpty());
    // The older state under key 1 must not open anything either, although its sort, position and
    // width come back.
    window->RestoreViewState(1, 0);
    Settle();
    EXPECT_TRUE(ExpandedPaths(tree).isEmpty());
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(tree->verticalScrollBar()->value(), 5);
    EXPECT_EQ(header->sectionSize(0), 210);

    // A key never saved changes nothing.
    tree->verticalScrollBar()->setValue(1);
    window->RestoreViewState(77, 0);
    EXPECT_EQ(tree->verticalScrollBar()->value(), 1);
}

TEST_F(ViewStateTest, SameTextsWithoutKeyShareTheirEntry)
{
    std::vector<DemoVariable> variables = MakeDemoVariables(4);
    for (U32 n = 0; n < 2; ++n) {
        // Address 0: the model gives no item key, the text stands for the item.
        DemoVariable twin{QStringLiteral("twin"), QString(), 0, QStringLiteral("pair_t"), {}};
        twin.members.push_back(
            {QStringLiteral("a"), QStringLiteral("1"), 0x20020000 + 8 * n, QStringLiteral("int"), {}});
        variables.push_back(std::move(twin));
    }
    Fill(variables);
    // Address 0 sorts before the addresses of the other variables, so the twins are rows 0 and 1.
    tree->sortByColumn(2, Qt::AscendingOrder);
    const QModelIndex second = tree->model()->index(1, 0);
    ASSERT_EQ(second.data().toString(), QStringLiteral("twin"));
    // Just one twin is open when saving. Both share the entry for the text "twin", so after the
    // restore both are open.
    tree->expand(second);
    window->SaveViewState(3);

    Rebuild(variables);
    window->RestoreViewState(3, 0);
    EXPECT_TRUE(tree->isExpanded(tree->model()->index(0, 0)));
    EXPECT_TRUE(tree->isExpanded(tree->model()->index(1, 0)));
}

TEST_F(ViewStateTest, HeaderStateAndCurrentItem)
{
    // A window without a view has no header: its state is empty, and restoring an empty state
    // reports failure.
    CModelViewWindow bare;
    EXPECT_TRUE(bare.SaveHeaderState().isEmpty());
    EXPECT_FALSE(bare.RestoreHeaderState(bare.SaveHeaderState()));

    Fill(MakeDemoVariables(20));
    header->hideSection(2);
    const QByteArray state = window->SaveHeaderState();
    header->showSection(2);
    EXPECT_TRUE(window->RestoreHeaderState(state));
    EXPECT_TRUE(header->isSectionHidden(2));
    header->showSection(2);

    Expand({QStringLiteral("buffer_00009")});
    const QModelIndex member = RowNamed(window, QStringLiteral("buffer_00009/field1"));
    // Column 1 is chosen to show that the column is kept along with the row.
    window->SetCurrentIndex(member.sibling(member.row(), 1));
    window->SaveCurrentItem(4);
    window->ClearCurrentIndex();
    window->RestoreCurrentItem(4);
    EXPECT_EQ(window->GetCurrentIndex(-1), member.sibling(member.row(), 1));
    // A path lists row numbers from the top level down, here the parent's row and then the
    // member's; the column is given separately. An empty path names no item.
    const QList<int> path{member.parent().row(), member.row()};
    EXPECT_EQ(window->GetIndexFromPath(2, path), member.sibling(member.row(), 2));
    EXPECT_FALSE(window->GetIndexFromPath(0, {}).isValid());

    window->ClearCurrentIndex();
    window->RestoreCurrentItem(99);
    EXPECT_FALSE(window->GetCurrentIndex(-1).isValid());
}

// The prompter of the screenshot: the header menu drawn over the window where it opens.
class CMenuShot : public CPrompter
{
public:
    CMenuShot(QWidget* host, QString name) : m_host(host), m_name(std::move(name)) {}
    QAction* ExecMenu(QMenu* menu, const QPoint&) override
    {
        // The menu is never shown, so it has to be given its size before it is drawn into a
        // pixmap.
        menu->adjustSize();
        QPixmap shot = m_host->grab();
        QPainter painter(&shot);
        painter.drawPixmap(at, menu->grab());
        // The painter must let go of the pixmap before the label takes it.
        painter.end();
        entries = menu->actions().size();
        QLabel label;
        label.setPixmap(shot);
        label.resize(shot.size());
        path = SaveWidgetPng(&label, m_name);
        // Null means that no entry was chosen, so taking the picture changes no column.
        return nullptr;
    }
    // The test sets the position before the menu opens; the other two are results to read
    // afterwards.
    QPoint at;
    QString path;
    qsizetype entries = 0;

private:
    QWidget* m_host;
    QString m_name;
};

TEST_F(ViewStateTest, RendersRestoredTreeWithHiddenColumnAndHeaderMenu)
{
    host->resize(760, 460);
    Settle();
    const std::vector<DemoVariable> variables = MakeDemoVariables(40);
    Fill(variables);
    tree->sortByColumn(0, Qt::DescendingOrder);
    Expand(
        {QStringLiteral("uart_00000"), QStringLiteral("uart_00000/field0"), QStringLiteral("timer_00015")});
    window->SetColumnVisible(2, false);
    window->SetChangeLevel(Source(QStringLiteral("uart_00000/field1")), 1);
    window->SaveViewState(1);
    Rebuild(variables);
    window->RestoreViewState(1, 0);
    // Set after the restore, since the rebuild would have dropped a current row chosen earlier.
    window->SetCurrentIndex(RowNamed(window, QStringLiteral("uart_00000/field1")));
    window->SetFocusLook(true);
    SetTarget(true, true, 0x100);
    window->SetColumnHighlightChanges(1, true);
    Settle();

    CMenuShot shot(host.get(), QStringLiteral("ModelViewWindow-restored-header-menu"));
    // The click lands in window coordinates, but the picture shows the whole host, so the header's
    // centre is mapped to the host.
    shot.at = window->GetHeaderView()->mapTo(host.get(), window->GetHeaderView()->rect().center());
    CPrompter* previous = Prompt::Install(&shot);
    RightClickHeader(window);
    // The previous prompter goes back before the local one leaves its scope; otherwise a pointer
    // to a destroyed object would stay installed.
    Prompt::Install(previous);
    // All four columns are listed, the hidden one included, or it could not be shown again.
    EXPECT_EQ(shot.entries, 4);
    EXPECT_FALSE(shot.path.isEmpty());
}

} // namespace
