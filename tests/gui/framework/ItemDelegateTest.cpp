// The item delegate on rendered cells of a docked value window, checked by the pixels of regions:
// the current row, the grid lines, the text margins, syntax colours; and its size hints.
#include "ModelViewDemo.h"
#include "WindowSupport.h"

#include "gui/framework/Colors.h"
#include "gui/framework/ItemDelegate.h"
#include "gui/framework/TreeView.h"

#include <QHeaderView>
#include <QPainter>
#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace {

// Puts a demo window with six rows and three columns into the host and lets the cases look at its
// pixels. A case changes the window's state, takes a picture with Grab and picks its sample points
// from the rectangles Cell gives. Expected colours come from the palette and the Gui colours, so
// no stored pictures are needed.
class ItemDelegateTest : public WindowTest
{
protected:
    void SetUp() override
    {
        // Goes first, because the host used on the next lines is inherited.
        WindowTest::SetUp();
        host->resize(720, 420);
        // The callback supplies the value column: 0x1000 for row 0 up to 0x6000 for row 5, so each
        // row has text to draw.
        window = new CDemoValueWindow(host.get(), QStringLiteral("Registers"),
                                      {"R0", "R1", "R2", "R3", "R4", "R5"}, [](int row, U32* value) {
                                          *value = U32(0x1000 * (row + 1));
                                          return 0;
                                      });
        window->values->SetInstructions(
            {"MOV R0, #1", "ADDS R1, R1, #4", "B 0x80", "LDR R2, [R3]", "NOP", "BX LR"});
        host->AddWindowInFrontOfWatched(window);
        view = qobject_cast<CTreeView*>(window->GetView());
        // A fatal failure in SetUp keeps the test body from running, so the cases can use view and
        // delegate without checking them.
        ASSERT_NE(view, nullptr);
        delegate = qobject_cast<CItemDelegate*>(view->itemDelegate());
        ASSERT_NE(delegate, nullptr);
        QHeaderView* header = window->GetHeaderView();
        // Fixed widths leave free space beside the short texts, where the cases sample the
        // background.
        header->resizeSection(0, 80);
        header->resizeSection(1, 110);
        for (int row = 0; row < 6; ++row)
            window->values->UpdateItem(window->values->index(row, 0));
        QCoreApplication::processEvents();
    }

    QImage Grab()
    {
        // Lets pending layout and repaint events run, so the picture shows the state the case has
        // just set.
        QCoreApplication::processEvents();
        // The viewport alone is grabbed, without the header, because visualRect gives its
        // rectangles in viewport coordinates.
        return view->viewport()->grab().toImage();
    }
    QRect Cell(int row, int column) const
    {
        // Rows and columns are those of the source model; the window maps them to the index the
        // view shows.
        return view->visualRect(window->MapFromSource(window->values->index(row, column)));
    }
    // Forces the alpha byte to opaque, since colours are compared as whole 32-bit values; the
    // expected colours get the same mask.
    static QRgb At(const QImage& image, QPoint point) { return image.pixel(point) | 0xFF000000u; }
    // Text pixels: clearly darker than the light backgrounds.
    static bool IsInk(QRgb pixel) { return qGray(pixel) < 128; }
    // The columns of the cell that hold text pixels, inside its grid lines.
    static std::pair<int, int> InkSpan(const QImage& image, const QRect& cell)
    {
        // Opposite extremes, so the first text pixel sets both. A cell without text returns first
        // greater than last.
        int first = INT_MAX;
        int last = INT_MIN;
        for (int x = cell.left() + 1; x < cell.right(); ++x) {
            // The line above a row lies on its own top pixel row and is skipped. The line below
            // belongs to the next row, at bottom() + 1, so bottom() can still hold text.
            for (int y = cell.top() + 1; y <= cell.bottom(); ++y) {
                if (!IsInk(image.pixel(x, y))) continue;
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
        return {first, last};
    }

    CDemoValueWindow* window = nullptr;
    CTreeView* view = nullptr;
    CItemDelegate* delegate = nullptr;
};

TEST_F(ItemDelegateTest, CurrentRowIsHighlightedOnlyWhileTheWindowHasFocus)
{
    const QRgb base = view->palette().color(QPalette::Base).rgb() | 0xFF000000u;
    const QRgb light = Gui::GetColor(Gui::COLOR_HIGHLIGHT_LIGHT).rgb() | 0xFF000000u;
    const QColor grid = Gui::GetColor(Gui::COLOR_TABLE_GRID_LINES);
    window->SetCurrentIndex(window->MapFromSource(window->values->index(2, 1)));
    struct Case
    {
        bool focused;
        QRgb fill;
        QRgb topLine;
        QRgb lineBelow; // the top line of the row under the current one
    };
    // Without focus the current row looks like its neighbours. With focus it gets the light fill,
    // and the lines above and below it are drawn in the grid colour at twice the brightness.
    const Case cases[] = {
        {false, base, grid.rgb() | 0xFF000000u, grid.rgb() | 0xFF000000u},
        {true, light, grid.lighter(200).rgb() | 0xFF000000u, grid.lighter(200).rgb() | 0xFF000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focused);
        window->SetFocusLook(c.focused);
        const QImage image = Grab();
        for (int column : {0, 1, 2}) {
            const QRect cell = Cell(2, column);
            // Left of the text in left-aligned cells, right of it in the value column.
            const QPoint free = column == 1 ? QPoint(cell.left() + 3, cell.top() + 2)
                                            : QPoint(cell.right() - 3, cell.top() + 2);
            EXPECT_EQ(At(image, free), c.fill) << column;
            EXPECT_EQ(At(image, QPoint(cell.center().x(), cell.top())), c.topLine) << column;
            // The line under the current row is the top line of row 3, so painting row 3 has to
            // take the row above it into account.
            EXPECT_EQ(At(image, QPoint(Cell(3, column).center().x(), Cell(3, column).top())), c.lineBelow)
                << column;
        }
        // Any other row is painted plain.
        EXPECT_EQ(At(image, QPoint(Cell(4, 0).right() - 3, Cell(4, 0).top() + 2)), base);
    }
}

TEST_F(ItemDelegateTest, GridLinesLeaveOutTheInputRowAndTheRightOfTheLastColumn)
{
    const QRgb grid = Gui::GetColor(Gui::COLOR_TABLE_GRID_LINES).rgb() | 0xFF000000u;
    for (bool inputRow : {false, true}) {
        SCOPED_TRACE(inputRow);
        window->SetItemDelegateMode(inputRow);
        EXPECT_EQ(window->HasInputRow(), inputRow);
        const QImage image = Grab();
        for (int row : {0, 5}) {
            SCOPED_TRACE(row);
            // With an input row, the last row loses its vertical lines but keeps the horizontal
            // ones above and below.
            const bool vertical = !(inputRow && row == 5);
            for (int column : {0, 1}) {
                const QRect cell = Cell(row, column);
                // Comparing the match with a bool demands the line where it belongs and its
                // absence in the input row.
                EXPECT_EQ(At(image, QPoint(cell.right(), cell.center().y())) == grid, vertical) << column;
                EXPECT_EQ(At(image, QPoint(cell.center().x(), cell.top())), grid) << column;
                EXPECT_EQ(At(image, QPoint(cell.center().x(), cell.bottom() + 1)), grid) << column;
            }
            const QRect last = Cell(row, 2);
            // The last column has no line on its right in either mode.
            EXPECT_NE(At(image, QPoint(last.right(), last.center().y())), grid);
        }
    }
    // Without lines, none.
    window->SetItemDelegateMode(false);
    window->SetGridLines(false, false);
    EXPECT_FALSE(delegate->HasHorizontalGridLines());
    const QImage image = Grab();
    const QRect cell = Cell(1, 0);
    EXPECT_NE(At(image, QPoint(cell.right(), cell.center().y())), grid);
    EXPECT_NE(At(image, QPoint(cell.center().x(), cell.top())), grid);
}

TEST_F(ItemDelegateTest, TextKeepsTheMarginOnItsAlignedSide)
{
    const QImage image = Grab();
    const int margin = delegate->GetTextMargin();
    // The text starts at the margin, give or take the glyph's side bearing.
    const QRect name = Cell(0, 0);
    const auto [nameFirst, nameLast] = InkSpan(image, name);
    // The slack of two pixels is on the inner side only: with a margin of 4, text may start 4 to 6
    // pixels from the left edge, but not at 3.
    EXPECT_GE(nameFirst, name.left() + margin);
    EXPECT_LE(nameFirst, name.left() + margin + 2);
    const QRect value = Cell(0, 1);
    const auto [valueFirst, valueLast] = InkSpan(image, value);
    // Mirrors the check above for the right-aligned column: the last text pixel may stop up to two
    // pixels short of the margin, but not enter it.
    EXPECT_LE(valueLast, value.right() - margin);
    EXPECT_GE(valueLast, value.right() - margin - 2);
    EXPECT_GT(valueFirst, value.left() + margin) << "right-aligned text starts well inside";
}

// Disassembly in column 2: coloured in a row with dark text, plain white in a selected row.
TEST_F(ItemDelegateTest, SyntaxColoursOnlyOnDarkText)
{
    // Row 1 now counts as selected and is painted with white text on the dark fill, while row 0
    // keeps dark text.
    window->values->selectedRow = 1;
    // The strongest colour of a cell: the spread of a pixel's channels.
    const auto saturation = [this](const QImage& image, int row) {
        const QRect cell = Cell(row, 2);
        int most = 0;
        for (int x = cell.left() + 1; x < cell.right(); ++x) {
            for (int y = cell.top() + 1; y <= cell.bottom(); ++y) {
                const QRgb p = image.pixel(x, y);
                // A grey pixel such as (90, 90, 90) gives 0, and a blue one such as (0, 0, 200)
                // gives 200, so smoothed grey edges do not count as colour.
                most = std::max(most, std::max({qRed(p), qGreen(p), qBlue(p)}) -
                                          std::min({qRed(p), qGreen(p), qBlue(p)}));
            }
        }
        return most;
    };
    // A pixel of white text on the dark fill lies between the two colours, channel by channel.
    const auto offWhiteBlend = [this](const QImage& image, int row) {
        const QColor dark = Gui::GetColor(Gui::COLOR_HIGHLIGHT_DARK);
        const QRect cell = Cell(row, 2);
        int off = 0;
        for (int x = cell.left() + 1; x < cell.right(); ++x) {
            for (int y = cell.top() + 1; y <= cell.bottom(); ++y) {
                const QRgb p = image.pixel(x, y);
                // How far the channel has moved from the dark fill towards white: with a fill of
                // 55, a pixel of 155 gives 100 / 200 = 0.5. The fill must stay below 255 in each
                // channel, or this divides by zero.
                const double r = (qRed(p) - dark.red()) / double(255 - dark.red());
                const double g = (qGreen(p) - dark.green()) / double(255 - dark.green());
                const double b = (qBlue(p) - dark.blue()) / double(255 - dark.blue());
                // In a true blend the three shares are about equal; the tolerance of 0.15 leaves
                // room for rounding and smoothing.
                if (std::max({r, g, b}) - std::min({r, g, b}) > 0.15) ++off;
            }
        }
        return off;
    };
    struct Case
    {
        bool on;
        int mode;
        bool colouredRow0;
    };
    // Colours need both the switch on and column mode 4; with either one missing, row 0 stays
    // plain.
    for (const Case& c : {Case{false, 4, false}, Case{true, 0, false}, Case{true, 4, true}}) {
        SCOPED_TRACE(testing::Message() << c.on << " mode " << c.mode);
        window->SetSyntaxColoring(c.on);
        window->SetColumnSyntaxMode(2, c.mode);
        const QImage image = Grab();
        EXPECT_EQ(saturation(image, 0) > 60, c.colouredRow0);
        // Holds in all three cases, so a selected row stays white on dark even while colouring is
        // active for row 0.
        EXPECT_EQ(offWhiteBlend(image, 1), 0);
    }
}

// Without a view or without a model, the delegate paints nothing, not even the background.
TEST(ItemDelegate, PaintsNothingWithoutViewOrModel)
{
    QStandardItemModel model(2, 2);
    model.setData(model.index(0, 0), QStringLiteral("text"));
    CTreeView bare;
    // This delegate has a view without a model, while noView below is given a valid index but has
    // no view.
    auto* noModel = qobject_cast<CItemDelegate*>(bare.itemDelegate());
    ASSERT_NE(noModel, nullptr);
    CItemDelegate noView(nullptr);
    for (CItemDelegate* delegate : {&noView, noModel}) {
        QImage image(80, 30, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        // Base is blue on a red image, so even a background fill alone would show up.
        option.palette.setColor(QPalette::Base, Qt::blue);
        delegate->paint(&painter, option, model.index(0, 0));
        painter.end();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ASSERT_EQ(image.pixel(x, y), QColor(Qt::red).rgb());
    }
}

TEST(ItemDelegate, SizeHints)
{
    QStyleOptionViewItem option;
    option.font = QApplication::font();
    CItemDelegate noView(nullptr);
    // With no view to ask, the hint is a fixed size, even for an invalid index.
    EXPECT_EQ(noView.sizeHint(option, QModelIndex()), QSize(135, 27));

    // Declared before the views that show it, so it is destroyed after them.
    QStandardItemModel model(2, 3);
    model.setHorizontalHeaderLabels({"Name", "Value", "T"});
    model.setData(model.index(0, 0), QStringLiteral("short"));
    model.setData(model.index(1, 0), QStringLiteral("a much longer name"));
    CTreeView view;
    view.setModel(&model);
    const QFontMetrics metrics(option.font);
    const int lineSpacing = metrics.lineSpacing();
    // The hint is for the whole column: row 0 holds "short", but the longest text counts, with two
    // zeros added as padding.
    EXPECT_EQ(view.itemDelegate()->sizeHint(option, model.index(0, 0)),
              QSize(metrics.horizontalAdvance(QStringLiteral("a much longer name00")), lineSpacing));
    // Column 1 has a fixed hint that does not depend on the font.
    EXPECT_EQ(view.itemDelegate()->sizeHint(option, model.index(0, 1)), QSize(210, 20));
    // Column 2 has no cell texts, so its header text sets the width, with the same padding.
    EXPECT_EQ(view.itemDelegate()->sizeHint(option, model.index(0, 2)),
              QSize(metrics.horizontalAdvance(QStringLiteral("T00")), lineSpacing));

    // Inside a model-view window, the window's fitted width and row height.
    CModelViewWindow window;
    auto* inWindow = new CTreeView(&window);
    window.SetView(inWindow, true);
    inWindow->setModel(&model);
    // The same index gave the width of the longest text above; being inside the window changes the
    // answer.
    EXPECT_EQ(inWindow->itemDelegate()->sizeHint(option, model.index(0, 0)), QSize(0, window.GetRowHeight()));
}

} // namespace
