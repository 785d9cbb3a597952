/*
 * Checks the tree, table and table widget classes by what they paint, how they answer the mouse
 * and which options they set. Branch drawing is tested by painting one row's branch area into a
 * small white image and reading single pixels. BranchTest builds a model-view window around the
 * tree and switches its focus look by hand, as the window is never shown. The mouse tests do show
 * their widgets, because they aim at the places where cells are laid out.
 */
#include "ModelViewDemo.h"

#include "gui/framework/Colors.h"
#include "gui/framework/TreeView.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The branch drawing, callable by the test.
class CBranchTree : public CTreeView
{
public:
    using CTreeView::CTreeView;
    using CTreeView::drawBranches;

    // The branch area of the index painted on white.
    QImage Paint(const QModelIndex& index, const QRect& rect) const
    {
        // Leaves a margin of three pixels right of and below the area, so a line drawn just under
        // it can be read: a 14 x 20 area at the origin gives a 17 x 23 image.
        QImage image(rect.right() + 4, rect.bottom() + 4, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        drawBranches(&painter, rect, index);
        return image;
    }
};

// Traced for the first case: the branch area ends at x 53, the box at 53 - 7 = 46, and 8 pixels
// reach back to 39. At height 21 the side of 9 becomes 10, taking one more pixel at the top and
// one at the right. In the narrow area the box would span -11 to -4, so it moves right to 0 to 7.
TEST(TreeView, ExpandBoxKeepsAThirdFreeAndGrowsByOneWhenTheSideIsOdd)
{
    struct Case
    {
        QRect branch;
        int top, bottom, right, left;
    };
    // 20 high: m 6, s 8; 21 high: m 6, s 9; a box that would start left of 0 moves right.
    const Case cases[] = {
        {QRect(40, 100, 14, 20), 106, 113, 46, 39},
        {QRect(40, 100, 14, 21), 105, 114, 47, 38},
        {QRect(0, 0, 4, 20), 6, 13, 7, 0},
    };
    for (const Case& c : cases) {
        const QRect box = CTreeView::GetExpandBoxRect(c.branch);
        SCOPED_TRACE(c.branch.height());
        EXPECT_EQ(box.top(), c.top);
        EXPECT_EQ(box.bottom(), c.bottom);
        EXPECT_EQ(box.right(), c.right);
        EXPECT_EQ(box.left(), c.left);
        // The box stays square, also after growing or moving.
        EXPECT_EQ(box.width(), box.height());
    }
    // In the box's own terms: y1 + 6 to y2 - 6 ending at x2 - 7, and y1 + 5 to y2 - 6 ending at x2 - 6.
    const QRect even(0, 0, 30, 20);
    EXPECT_EQ(CTreeView::GetExpandBoxRect(even).right(), even.right() - 7);
    const QRect odd(0, 0, 30, 21);
    EXPECT_EQ(CTreeView::GetExpandBoxRect(odd).top(), odd.top() + 5);
}

// One row can be checked and the other cannot, so a test can compare both kinds of item. The
// parent owns the model and the model its items, so callers delete neither.
QStandardItemModel* MakeCheckModel(QObject* parent)
{
    auto* model = new QStandardItemModel(0, 2, parent);
    auto* checkable = new QStandardItem(QStringLiteral("enabled"));
    checkable->setCheckable(true);
    checkable->setCheckState(Qt::Unchecked);
    model->appendRow({checkable, new QStandardItem(QStringLiteral("on"))});
    model->appendRow({new QStandardItem(QStringLiteral("name")), new QStandardItem(QStringLiteral("text"))});
    return model;
}

// Sends the double click event alone, without the presses and releases around it, so the caller
// decides the exact sequence. sendEvent returns after delivery, so the result can be checked at
// once.
void SendDoubleClick(QWidget* viewport, QPoint point)
{
    QMouseEvent event(QEvent::MouseButtonDblClick, point, viewport->mapToGlobal(point), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

TEST(TreeView, CheckableItemFlipsOnceOnReleaseAndNeverOpensAnEditor)
{
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    CTreeView* view = new CTreeView(&dialog);
    layout->addWidget(view);
    QStandardItemModel* model = MakeCheckModel(&dialog);
    view->setModel(model);
    dialog.resize(300, 200);
    dialog.show();
    // The click points come from visualRect, so the view has to be laid out in its final size
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    // The view sorts, so the rows are found by their texts.
    const QModelIndex checkable = model->findItems(QStringLiteral("enabled")).front()->index();
    const QPoint point = view->visualRect(checkable).center();
    // A double click as the mouse gives it: press, release, double click, release.
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    // The first release has already flipped the box, before the double click arrives.
    EXPECT_EQ(checkable.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    SendDoubleClick(view->viewport(), point);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    // A flip on this second release too would leave the item unchecked again.
    EXPECT_EQ(checkable.data(Qt::CheckStateRole).toInt(), Qt::Checked) << "flipped once";
    EXPECT_FALSE(view->GetEditIndex().isValid());
    EXPECT_FALSE(view->IsEditing());
    // indexWidget also returns an open editor, so null means that none is up.
    EXPECT_EQ(view->indexWidget(checkable), nullptr);

    // An item without a check state opens its editor and is remembered until it closes.
    const QModelIndex text = model->findItems(QStringLiteral("name")).front()->index().siblingAtColumn(1);
    // Column 1 of the row that has no check box.
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(text).center());
    SendDoubleClick(view->viewport(), view->visualRect(text).center());
    EXPECT_EQ(view->GetEditIndex(), text);
    EXPECT_TRUE(view->IsEditing());
    QWidget* editor = view->indexWidget(text);
    ASSERT_NE(editor, nullptr);
    // Escape closes the editor without storing its text; the view must then forget the index.
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(view->GetEditIndex().isValid());
    EXPECT_FALSE(view->IsEditing());
}

// The branch area of a tree in a model-view window.
class BranchTest : public testing::Test
{
protected:
    void SetUp() override
    {
        view = new CBranchTree();
        window = std::make_unique<CDemoModelViewWindow>(nullptr, QStringLiteral("Globals"), false, view);
        window->tree->SetVariables(MakeDemoVariables(6));
        // Laid out but never shown, so the window has no focus.
        window->resize(400, 300);
        // Item layout is normally put off until the view is shown, so it is forced here.
        window->GetView()->doItemsLayout();
        // The expected colors are read from Gui rather than written out, so the tests follow the
        // color table.
        grid = Gui::GetColor(Gui::COLOR_TABLE_GRID_LINES).rgb();
        highlight = Gui::GetColor(Gui::COLOR_HIGHLIGHT_LIGHT).rgb();
    }

    // Takes the row in the order of the view's own model, which is the sorted one.
    QModelIndex Row(int row) { return view->model()->index(row, 0); }

    CBranchTree* view = nullptr;
    std::unique_ptr<CDemoModelViewWindow> window;
    // The tests pass this area for whichever row they paint, whatever its real place, so the pixel
    // positions stay the same: y 0 is the top line, y 10 the middle and y 20 the line just below.
    const QRect rect{0, 0, 14, 20};
    QRgb grid = 0;
    QRgb highlight = 0;
};

TEST_F(BranchTest, CurrentRowIsHighlightedOnlyWithFocus)
{
    window->SetCurrentIndex(Row(1));
    // Being the current row is not enough: without focus it is painted like any other, with a grid
    // line on top and no fill.
    ASSERT_FALSE(window->HasViewFocus());
    QImage image = view->Paint(Row(1), rect);
    EXPECT_EQ(image.pixel(2, 0), grid);
    EXPECT_EQ(image.pixel(2, 10), qRgb(255, 255, 255));

    // Stands in for real focus, which a window that is never shown does not get.
    window->SetFocusLook(true);
    image = view->Paint(Row(1), rect);
    EXPECT_EQ(image.pixel(2, 0), qRgb(255, 255, 255)) << "the current row's top line is white";
    EXPECT_EQ(image.pixel(2, 10), highlight);
    // The row below the current one has a white top line but no fill.
    image = view->Paint(Row(2), rect);
    EXPECT_EQ(image.pixel(2, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(2, 10), qRgb(255, 255, 255));
}

TEST_F(BranchTest, LastRowHasABottomLineUnlessCurrent)
{
    // Six variables were set, so row 5 is the last.
    const QModelIndex last = Row(5);
    const QModelIndex other = Row(4);
    QImage image = view->Paint(last, rect);
    EXPECT_EQ(image.pixel(2, rect.bottom() + 1), grid);
    image = view->Paint(other, rect);
    // A row in the middle draws nothing below itself; the top line of the next row separates the
    // two.
    EXPECT_EQ(image.pixel(2, rect.bottom() + 1), qRgb(255, 255, 255));

    // The look of focus is needed here, since being current changes nothing without it.
    window->SetFocusLook(true);
    window->SetCurrentIndex(last);
    image = view->Paint(last, rect);
    EXPECT_EQ(image.pixel(2, rect.bottom() + 1), qRgb(255, 255, 255));
}

TEST_F(BranchTest, ExpandBoxOnlyForItemsWithChildrenAndNothingWithoutIndentation)
{
    // Sorted by name, row 3 (state_00003) has members and row 1 (config_00004) has none.
    auto boxPixels = [](const QImage& image, const QRect& box) {
        // Counts pixels darker than mid gray, so the white background adds nothing and the count
        // does not depend on how the box is drawn.
        int dark = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                dark += qGray(image.pixel(x, y)) < 128;
        return dark;
    };
    // For this area the box would start at x -1, so it moves right and covers x 0 to 7 and y 6 to
    // 13, clear of the top line at y 0.
    const QRect box = CTreeView::GetExpandBoxRect(rect);
    // Guards the premise: if the demo data or its order changes, the test stops here instead of
    // comparing the wrong rows.
    ASSERT_TRUE(view->model()->hasChildren(Row(3)));
    ASSERT_FALSE(view->model()->hasChildren(Row(1)));
    EXPECT_GT(boxPixels(view->Paint(Row(3), rect), box), 0);
    EXPECT_EQ(boxPixels(view->Paint(Row(1), rect), box), 0);

    view->setIndentation(0);
    // Has the same size and format as the image Paint returns, as images of different size never
    // compare equal.
    QImage blank(rect.right() + 4, rect.bottom() + 4, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(view->Paint(Row(3), rect), blank);
    view->setIndentation(14);

    // A tree outside a model-view window and a dialog paints nothing either.
    CBranchTree lone;
    // Sharing the model makes Row(3), the row that does have an expand box, an index of this tree
    // too.
    lone.setModel(view->model());
    EXPECT_EQ(lone.Paint(Row(3), rect), blank);
}

TEST(TableView, CursorShowsEditableCellsButNotComboBoxes)
{
    QStandardItemModel model(2, 2);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column)
            model.setItem(row, column, new QStandardItem(QStringLiteral("%1,%2").arg(row).arg(column)));
    // Sets up three kinds of cell: (1,0) cannot be edited, (0,1) holds a combo box, and the other
    // two are plain editable cells.
    model.item(1, 0)->setEditable(false);
    CTableView view;
    view.setModel(&model);
    // The view takes ownership of the combo box. The model must be set first, since the index has
    // to belong to it.
    view.setIndexWidget(model.index(0, 1), new QComboBox());
    view.resize(300, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Without tracking, a widget gets move events just while a button is down. The events below
    // are sent directly and would arrive anyway, so this is checked separately.
    EXPECT_TRUE(view.hasMouseTracking());

    // Moves the mouse to the middle of the cell with no button down and returns the cursor the
    // viewport shows afterwards.
    auto moveTo = [&view](const QModelIndex& index) {
        const QPoint point = view.visualRect(index).center();
        QMouseEvent move(QEvent::MouseMove, point, view.viewport()->mapToGlobal(point), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
        return view.viewport()->cursor().shape();
    };
    // Editable and other cells alternate, so the cursor has to change at each step and a leftover
    // shape would fail.
    EXPECT_EQ(moveTo(model.index(0, 0)), Qt::IBeamCursor);
    EXPECT_EQ(moveTo(model.index(0, 1)), Qt::ArrowCursor) << "a combo box cell";
    EXPECT_EQ(moveTo(model.index(1, 1)), Qt::IBeamCursor);
    EXPECT_EQ(moveTo(model.index(1, 0)), Qt::ArrowCursor) << "not editable";
}

// The item options the table widget paints with.
class CProbedTableWidget : public CTableWidget
{
public:
    using CTableWidget::CTableWidget;
    using CTableWidget::initViewItemOption;
};

TEST(TableWidget, GridColourAndFixedItemOptions)
{
    CProbedTableWidget table;
    // darker(120) divides the brightness by 1.2, so 240 becomes 200; name gives the color as
    // "#rrggbb".
    EXPECT_EQ(table.styleSheet(), QStringLiteral("gridline-color:") +
                                      Gui::GetColor(Gui::COLOR_TABLE_GRID_LINES).darker(120).name());
    // A fresh option has left alignment, elision in the middle and no decoration size, so the
    // values below show that initViewItemOption filled them in.
    QStyleOptionViewItem option;
    table.initViewItemOption(&option);
    EXPECT_EQ(option.state, QStyle::State_None);
    EXPECT_EQ(option.displayAlignment, Qt::AlignRight);
    EXPECT_EQ(option.decorationAlignment, Qt::AlignLeft);
    EXPECT_EQ(option.decorationPosition, QStyleOptionViewItem::Right);
    EXPECT_EQ(option.decorationSize, QSize(20, 20));
    EXPECT_EQ(option.textElideMode, Qt::ElideRight);
}

} // namespace
