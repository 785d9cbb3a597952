// Keys, clicks, drags and context menus of the model-view windows, and the incremental search.
#include "ModelViewSupport.h"

#include "ScriptedPrompter.h"
#include "gui/framework/InputDialog.h"
#include "gui/framework/TreeView.h"
#include "ui_InputDialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Sends one mouse event straight to the viewport and returns once it is handled. The caller sets
// both the button that caused the event and the buttons held down, which lets a test move the
// mouse with or without a pressed button.
void SendMouse(QWidget* viewport, QEvent::Type type, QPoint pos, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    // The local and global positions must describe the same point, as handlers may use either.
    QMouseEvent event(type, QPointF(pos), QPointF(viewport->mapToGlobal(pos)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

// Names a000 to a049, k, m000 to m048: a keyboard search for "k" lands in the middle.
std::vector<DemoRecord> LetterRecords()
{
    std::vector<DemoRecord> records;
    for (int i = 0; i < 50; ++i)
        records.push_back(
            {QStringLiteral("a%1").arg(i, 3, 10, QLatin1Char('0')), QString::number(i), QString()});
    // The single "k" sits at row 50 of 100, with 49 rows behind it, so the view has content left
    // to scroll when that row is to be put at the top.
    records.push_back({QStringLiteral("k"), QStringLiteral("50"), QString()});
    for (int i = 0; i < 49; ++i)
        records.push_back(
            {QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')), QString::number(i), QString()});
    return records;
}

// A list whose names can be edited in place.
class CEditableListModel : public CDemoListModel
{
public:
    using CDemoListModel::CDemoListModel;
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return CDemoListModel::flags(index) | Qt::ItemIsEditable;
    }
};

// A window that leaves the base class's handling of double clicks and context menus in place.
// CDemoModelViewWindow merely records both, so it could not show how editing and the menu affect
// each other.
class CEditableWindow : public CModelViewWindow
{
public:
    explicit CEditableWindow(QWidget* parent) : CModelViewWindow(parent, QStringLiteral("Watch"))
    {
        SetView(new CTreeView(this), true);
        list = new CEditableListModel(this);
        SetModel(list);
        // Neither test class declares Q_OBJECT; the string-based connection works because both
        // signals are inherited.
        connect(list, SIGNAL(modelReset()), this, SIGNAL(ContentChanged()));
        OnContentChanged();
    }
    CEditableListModel* list = nullptr;
};

using ModelViewInputTest = ModelViewTest;

TEST_F(ModelViewInputTest, PlusMinusAndScrollHints)
{
    CDemoModelViewWindow* window = Open(false);
    window->tree->SetVariables(MakeDemoVariables(60));
    QTreeView* tree = TreeOf(window);
    // Variable 9 is a structure, and its field1 is a plain number without members, so the pair
    // serves as a parent and a leaf.
    const QModelIndex parent = RowNamed(window, QStringLiteral("buffer_00009"));
    tree->expand(parent);
    const QModelIndex leaf = RowNamed(window, QStringLiteral("buffer_00009/field1"));
    window->SetCurrentIndex(leaf);

    // Plus on a leaf has nothing to open: the current item and the open parent stay as they are.
    QTest::keyClick(tree, Qt::Key_Plus);
    EXPECT_EQ(window->GetCurrentIndex(-1), leaf);
    EXPECT_TRUE(tree->isExpanded(parent));
    // Minus on a leaf closes the parent around it, and the current item moves to that parent
    // because the leaf is no longer visible.
    QTest::keyClick(tree, Qt::Key_Minus);
    EXPECT_FALSE(tree->isExpanded(parent));
    EXPECT_EQ(window->GetCurrentIndex(-1), parent);
    // Plus now acts on the closed parent itself and opens it without moving the current item back
    // to the leaf.
    QTest::keyClick(tree, Qt::Key_Plus);
    EXPECT_TRUE(tree->isExpanded(parent));
    EXPECT_EQ(window->GetCurrentIndex(-1), parent);

    // A list: Down only brings the next row into view; a letter puts the found row on top.
    CDemoModelViewWindow* list = Open(true);
    list->list->SetRecords(LetterRecords());
    Settle();
    QTreeView* view = TreeOf(list);
    const int height = view->viewport()->height();
    QModelIndex bottom = view->indexAt(QPoint(4, height - 2));
    // The row at the lower edge may be cut off. In that case the one above is the last fully
    // visible row, and Down from there has to scroll.
    if (view->visualRect(bottom).bottom() >= height) bottom = view->indexAbove(bottom);
    list->SetCurrentIndex(bottom);
    QTest::keyClick(view, Qt::Key_Down);
    const QRect below = view->visualRect(list->GetCurrentIndex(-1));
    EXPECT_EQ(list->GetCurrentIndex(-1).row(), bottom.row() + 1);
    EXPECT_LE(below.bottom(), height);
    // A top above 0 shows that the view scrolled no further than needed; placing the row at the
    // top would give 0.
    EXPECT_GT(below.top(), 0) << "only scrolled into view";
    QTest::keyClick(view, Qt::Key_K);
    ASSERT_EQ(list->GetCurrentIndex(-1).data().toString(), QStringLiteral("k"));
    // The search, unlike Down, scrolls the found row to the very top of the viewport.
    EXPECT_EQ(view->visualRect(list->GetCurrentIndex(-1)).top(), 0);
}

TEST_F(ModelViewInputTest, ClicksOnRowsAndBranchSquares)
{
    CDemoModelViewWindow* window = Open(false);
    window->tree->SetVariables(MakeDemoVariables(20));
    QTreeView* tree = TreeOf(window);
    QWidget* viewport = tree->viewport();
    const QModelIndex current = RowNamed(window, QStringLiteral("config_00004"));
    window->SetCurrentIndex(current);
    // Emptied after the current item is set, so the count of one below belongs to the click alone.
    window->clicks.clear();

    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, tree->visualRect(current).center());
    ASSERT_EQ(window->clicks.size(), 1) << "a click on the current row reports it again";
    // The window reports clicks as source indexes, while the current index belongs to the view's
    // model, hence the mapping.
    EXPECT_EQ(window->clicks.front(), window->MapToSource(current));
    EXPECT_EQ(window->GetCurrentIndex(-1), current);

    const QModelIndex other = RowNamed(window, QStringLiteral("counter_00005"));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, tree->visualRect(other).center());
    EXPECT_EQ(window->GetCurrentIndex(-1), other);
    EXPECT_EQ(window->clicks.back(), window->MapToSource(other));

    // A double click on the expand box of an open item closes it, and is no item double click.
    const QModelIndex parent = RowNamed(window, QStringLiteral("buffer_00009"));
    tree->expand(parent);
    Settle();
    // Taken after the expansion has settled, as opening an item can move rows.
    const QRect rect = tree->visualRect(parent);
    // The item's rectangle starts to the right of the branch area, so 4 pixels left of it hits the
    // expand box.
    SendMouse(viewport, QEvent::MouseButtonDblClick, QPoint(rect.left() - 4, rect.center().y()),
              Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(tree->isExpanded(parent));
    EXPECT_TRUE(window->doubleClicks.isEmpty());
    // The counterpart on an item's text, which shows that the empty list above was not caused by
    // double clicks going unreported.
    SendMouse(viewport, QEvent::MouseButtonDblClick, tree->visualRect(other).center(), Qt::LeftButton,
              Qt::LeftButton);
    ASSERT_EQ(window->doubleClicks.size(), 1);
    EXPECT_EQ(window->doubleClicks.front(), window->MapToSource(other));
}

TEST_F(ModelViewInputTest, DragStartsWithTheLeftButtonAfterThirtyPixels)
{
    // The offsets below are chosen around this distance, so the test stops if the application uses
    // another one.
    ASSERT_EQ(QApplication::startDragDistance(), 30);
    CDemoModelViewWindow* window = Open(false);
    window->tree->SetVariables(MakeDemoVariables(20));
    QTreeView* tree = TreeOf(window);
    QWidget* viewport = tree->viewport();
    const QModelIndex item = RowNamed(window, QStringLiteral("counter_00005"));
    const QRect rect = tree->visualRect(item);
    // Six pixels inside the left edge at half height, a point whose offset reappears as the drag's
    // hot spot.
    const QPoint press = rect.topLeft() + QPoint(6, rect.height() / 2);
    CScriptedPrompter& prompter = CScriptedPrompter::Get();

    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, press);
    // The distance is the sum of both axes: 10 + 19 = 29, one short of a drag.
    SendMouse(viewport, QEvent::MouseMove, press + QPoint(10, 19), Qt::NoButton, Qt::LeftButton);
    // 20 + 10 reaches 30, but no button is held, so this move must not start a drag either.
    SendMouse(viewport, QEvent::MouseMove, press + QPoint(20, 10), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(prompter.drags.empty());
    // Again 30, now with the left button held. The move to the left shows that the sign of an
    // offset does not matter.
    SendMouse(viewport, QEvent::MouseMove, press + QPoint(-20, 10), Qt::NoButton, Qt::LeftButton);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, press + QPoint(-20, 10));
    ASSERT_EQ(prompter.drags.size(), 1u);
    const DragRecord& drag = prompter.drags.front();
    EXPECT_EQ(drag.text, QStringLiteral("counter_00005"));
    // The hot spot is the press position within the row, not the place where the drag began, so
    // the picture keeps its position relative to the pointer.
    EXPECT_EQ(drag.hotSpot, press - rect.topLeft());
    // The picture is as high as the row and 12 pixels wider than its text.
    EXPECT_EQ(drag.pixmapSize, QSize(tree->fontMetrics().horizontalAdvance(drag.text) + 12, rect.height()));
}

TEST_F(ModelViewInputTest, NoContextMenuWhileAnItemIsEdited)
{
    auto* window = new CEditableWindow(host.get());
    host->AddWindowInFrontOfWatched(window);
    window->list->SetRecords({{QStringLiteral("a"), QStringLiteral("1"), QString()},
                              {QStringLiteral("b"), QStringLiteral("2"), QString()}});
    Settle();
    auto* tree = qobject_cast<CTreeView*>(window->GetView());
    const QModelIndex item = tree->model()->index(1, 0);
    // A plain click makes the row current first; the double click after it then opens the editor.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualRect(item).center());
    SendMouse(tree->viewport(), QEvent::MouseButtonDblClick, tree->visualRect(item).center(), Qt::LeftButton,
              Qt::LeftButton);
    // Without an open editor the menu call below would prove nothing, so the test stops here.
    ASSERT_TRUE(tree->GetEditIndex().isValid());
    // Any menu would be an unexpected prompt.
    window->ShowContextMenu(window->GetHeaderRect().center());
}

// ---- Finding ------------------------------------------------------------------------------------

class FindTest : public ModelViewTest
{
protected:
    void SetUp() override
    {
        ModelViewTest::SetUp();
        window = Open(true);
        // The type column keeps the rows in this order.
        window->list->SetRecords({{QStringLiteral("counter"), QStringLiteral("1"), QStringLiteral("1")},
                                  {QStringLiteral("Counter"), QStringLiteral("2"), QStringLiteral("2")},
                                  {QStringLiteral("counterMax"), QStringLiteral("3"), QStringLiteral("3")},
                                  {QStringLiteral("init (void)"), QStringLiteral("4"), QStringLiteral("4")},
                                  {QStringLiteral("zeta"), QStringLiteral("5"), QStringLiteral("5")}});
        window->SetSortIndicator(2, 1);
        Settle();
    }

    // Rows are counted as the view shows them, after sorting; compare with source indexes through
    // MapToSource().
    QModelIndex Row(int row, int column = 0) { return window->GetView()->model()->index(row, column); }
    QString CurrentName() { return window->GetCurrentIndex(0).data().toString(); }

    CDemoModelViewWindow* window = nullptr;
};

TEST_F(FindTest, TypedTextSelectsTheBestMatch)
{
    struct Case
    {
        const char* typed;
        const char* found;
    };
    // An exact match in case wins over an earlier row: "Counter" finds row 1, though "counter"
    // comes before it. "COUNTER" has no such match and takes the first row that differs in case
    // only. "max" shows that a match may lie inside a name.
    const Case cases[] = {
        {"Counter", "Counter"},  {"COUNTER", "counter"},   {"max", "counterMax"},
        {"init", "init (void)"}, {"initx", "init (void)"}, // the last letter finds nothing: the row found
                                                           // before stays
    };
    CScriptedPrompter& prompter = CScriptedPrompter::Get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case starts on "zeta", which none of them expects, so the search has to move the
        // current item and no result carries over from the case before.
        window->SetCurrentIndex(Row(4));
        // The answers are queued before the action is triggered, because the dialog runs inside
        // that call. Cancel closes it, and the row found while typing stays current.
        prompter.ExpectDialog(QStringLiteral("Find Name"), {Answer::Type(QString::fromLatin1(c.typed)),
                                                            Answer::Press(QDialogButtonBox::Cancel)});
        window->actionFindItem->trigger();
        EXPECT_EQ(CurrentName(), QString::fromLatin1(c.found));
    }

    // The dialog itself, searching the column of the current item.
    window->SetCurrentIndex(Row(0, 1));
    prompter.ExpectDialog(QStringLiteral("Find Value"),
                          {Answer::Inspect([this](QDialog* dialog) {
                               auto* input = qobject_cast<CInputDialog*>(dialog);
                               ASSERT_NE(input, nullptr);
                               EXPECT_EQ(input->ui->labelText->text(), QStringLiteral("Value:"));
                               EXPECT_FALSE(input->windowIcon().isNull());
                               // The window keeps its focused look while the dialog is open, and
                               // loses it afterwards, as checked below.
                               EXPECT_TRUE(window->IsFocusLook());
                           }),
                           Answer::Type(QStringLiteral("3")), Answer::Press(QDialogButtonBox::Ok)});
    window->actionFindItem->trigger();
    // The text "3" is looked up among the values, and the current index stays in column 1 instead
    // of moving to the name.
    EXPECT_EQ(window->GetCurrentIndex(-1), Row(2, 1));
    EXPECT_FALSE(window->IsFocusLook());
    EXPECT_EQ(window->actionFindItem->text(), QStringLiteral("Find Value..."));
    EXPECT_EQ(prompter.dialogTitles.last(), QStringLiteral("Find Value"));

    // Names end before "(".
    EXPECT_FALSE(window->FindItem(0, QStringLiteral("init (")).isValid());
    // FindItemByName() compares the whole name up to the bracket, so "init" matches "init (void)".
    // It respects case, as the next check shows.
    EXPECT_EQ(window->FindItemByName(0, QStringLiteral("init")), Row(3));
    EXPECT_FALSE(window->FindItemByName(0, QStringLiteral("Init")).isValid());
    // GetIndexOf() answers with a source index, unlike the two Find calls above, and leaves the
    // treatment of case to the caller.
    EXPECT_EQ(window->GetIndexOf(QStringLiteral("COUNTERMAX"), Qt::CaseInsensitive),
              window->MapToSource(Row(2)));
    EXPECT_FALSE(window->GetIndexOf(QStringLiteral("COUNTERMAX"), Qt::CaseSensitive).isValid());

    // An empty text: the first row without a name, else the first row.
    EXPECT_EQ(window->FindItem(0, QString()), Row(0));
    // Goes in at source row 2 but is expected at view row 5 below, the place its type "6" takes
    // behind "1" to "5".
    window->list->InsertRecords(2, {{QString(), QStringLiteral("9"), QStringLiteral("6")}});
    window->SetSortIndicator(-1, -1);
    Settle();
    EXPECT_EQ(window->FindItem(0, QString()).data().toString(), QString());
    EXPECT_EQ(window->FindItem(0, QString()), Row(5));
}

TEST_F(FindTest, CollapsedRowsCurrentItemAndTheMenuEntry)
{
    // Without a current item no dialog (any would be an unexpected prompt).
    window->ClearCurrentIndex();
    window->actionFindItem->trigger();

    // A list that fits has no Find entry; the shortcut opens the dialog all the same.
    QMenu menu;
    // The five rows fit into the view, so the menu stays empty; it is used again below for the
    // tree.
    window->AddFindAction(&menu);
    EXPECT_TRUE(menu.actions().isEmpty());
    window->SetCurrentIndex(Row(0));
    // The shortcut is sent to the view as a key press, so the view gets the focus first.
    window->GetView()->setFocus();
    Settle();
    CScriptedPrompter& prompter = CScriptedPrompter::Get();
    prompter.ExpectDialog(QStringLiteral("Find Name"),
                          {Answer::Type(QStringLiteral("max")), Answer::Escape()});
    QTest::keyClick(window->GetView(), Qt::Key_F, Qt::ControlModifier);
    // Nothing pending means that the dialog really opened and used up its answers. Escape, like
    // Cancel, leaves the found row current.
    EXPECT_EQ(prompter.PendingCount(), 0);
    EXPECT_EQ(CurrentName(), QStringLiteral("counterMax"));

    CDemoModelViewWindow* globals = Open(false);
    globals->tree->SetVariables(MakeDemoVariables(60));
    Settle();
    // Sixty top-level rows are more than the view can show, so the entry is added this time.
    globals->AddFindAction(&menu);
    EXPECT_TRUE(menu.actions().contains(globals->actionFindItem));

    // Rows inside closed items are not searched.
    EXPECT_FALSE(globals->FindItem(0, QStringLiteral("field1")).isValid());
    const QModelIndex parent = RowNamed(globals, QStringLiteral("buffer_00009"));
    TreeOf(globals)->expand(parent);
    const QModelIndex member = RowNamed(globals, QStringLiteral("buffer_00009/field1"));
    // Every structure has a field1, but this is the only one inside an open item, so the search
    // can find no other.
    EXPECT_EQ(globals->FindItem(0, QStringLiteral("field1")), member);
    const QModelIndex source = globals->MapToSource(member);
    // The id is the tree's node number, 25 for this member: the variables before number 9 take ids
    // 1 to 20, the structure 21, and field0 with its two elements 22 to 24.
    EXPECT_EQ(globals->FindItemById(source.internalId()), source);
    // The 60 variables make 134 nodes in all, so this id lies far outside the tree and gives an
    // invalid index.
    EXPECT_FALSE(globals->FindItemById(999999).isValid());
}

} // namespace
