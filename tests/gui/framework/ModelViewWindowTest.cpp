/*
 * Checks a model-view window from outside: its actions and timers, the bundling of updates,
 * expanding and collapsing, and the walks over rows by position. The fixture docks a demo window
 * as a list or a tree, and the tests fill its model directly. View and model are joined by a sort
 * filter, so a row has a view index and a source index, and the tests compare both. The expected
 * rows come from the tree view's own walk, taken after sorting, expanding and scrolling, since any
 * of these changes what is shown.
 */
#include "ModelCheck.h"
#include "ModelViewDemo.h"
#include "WindowSupport.h"

#include "GuiTest.h"
#include "gui/framework/SortFilter.h"
#include "gui/framework/TreeView.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Docks its window at the left of the host and offers two helpers: one brings a tree into a partly
// expanded state, the other lists the rows that state displays.
class ModelViewWindowTest : public WindowTest
{
protected:
    CDemoModelViewWindow* Dock(bool flat, const QString& name)
    {
        auto* window = new CDemoModelViewWindow(host.get(), name, flat);
        host->AddWindow(window, Qt::LeftDockWidgetArea);
        QCoreApplication::processEvents();
        return window;
    }

    // Expands the first top-level rows that have members, and their members that have members.
    static void ExpandSome(QTreeView* tree, int count)
    {
        // This is the sorted model of the view, so "first" means first as displayed. Rows without
        // members do not use up the count.
        QAbstractItemModel* shown = tree->model();
        for (int row = 0; row < shown->rowCount() && count > 0; ++row) {
            const QModelIndex top = shown->index(row, 0);
            if (!shown->hasChildren(top)) continue;
            tree->expand(top);
            --count;
            for (int member = 0; member < shown->rowCount(top); ++member)
                if (shown->hasChildren(shown->index(member, 0, top))) tree->expand(shown->index(member, 0, top));
        }
    }

    // The rows in display order as the tree itself walks them.
    static QList<QModelIndex> ShownRows(QTreeView* tree)
    {
        // Calls the view directly and not the window under test, so the result can serve as an
        // independent expectation.
        QList<QModelIndex> rows;
        for (QModelIndex index = tree->model()->index(0, 0); index.isValid(); index = tree->indexBelow(index))
            rows.append(index);
        return rows;
    }
};

TEST_F(ModelViewWindowTest, FormActionsTimersAndSettings)
{
    // Without a name or a host the class name serves as object name and title.
    CModelViewWindow plain;
    EXPECT_EQ(plain.objectName(), QStringLiteral("ModelViewWindow"));
    EXPECT_EQ(plain.windowTitle(), QStringLiteral("ModelViewWindow"));
    EXPECT_EQ(plain.maximumWidth(), 65535);

    CDemoModelViewWindow* window = Dock(false, QStringLiteral("Globals"));
    EXPECT_EQ(window->objectName(), QStringLiteral("Globals"));
    EXPECT_FALSE(window->IsClearOnHide());
    EXPECT_TRUE(window->IsClearOnDisconnect());
    EXPECT_EQ(window->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_TRUE(window->acceptDrops());

    struct Expected
    {
        QAction* action;
        const char* name;
        const char* text;
        int data;
    };
    // The display actions carry their number as data, which is how a handler can tell them apart.
    // -1 marks those whose data is not checked.
    const Expected actions[] = {
        {window->actionExpandAll, "actionExpandAll", "Expand All", -1},
        {window->actionCollapseAll, "actionCollapseAll", "Collapse All", -1},
        {window->actionFindItem, "actionFindItem", "Find...", -1},
        {window->actionDisplayAsBinary, "actionDisplayAsBinary", "&Binary", 2},
        {window->actionDisplayAsDec, "actionDisplayAsDec", "&Decimal", 10},
        {window->actionDisplayAsHex, "actionDisplayAsHex", "&Hexadecimal", 16},
        {window->actionDisplayAsChar, "actionDisplayAsChar", "&Character", 8},
    };
    for (const Expected& e : actions) {
        ASSERT_NE(e.action, nullptr) << e.name;
        EXPECT_EQ(e.action->objectName(), QLatin1String(e.name));
        EXPECT_EQ(e.action->text(), QLatin1String(e.text));
        // The shortcut works while the window or one of its children has the focus, so several
        // windows can use the same keys.
        EXPECT_EQ(e.action->shortcutContext(), Qt::WidgetWithChildrenShortcut);
        EXPECT_TRUE(window->actions().contains(e.action)) << e.name;
        if (e.data > 0) {
            EXPECT_EQ(e.action->data().toInt(), e.data) << e.name;
        }
    }
    // The window's own actions follow the five of the window base, Find last.
    EXPECT_EQ(window->actions().back(), window->actionFindItem);

    // The update timer fires once, 10 ms after it was started, while the watch timer repeats each
    // second and already runs.
    EXPECT_TRUE(window->GetUpdateTimer()->isSingleShot());
    EXPECT_EQ(window->GetUpdateTimer()->interval(), 10);
    EXPECT_FALSE(window->GetWatchTimer()->isSingleShot());
    EXPECT_EQ(window->GetWatchTimer()->interval(), 1000);
    EXPECT_TRUE(window->GetWatchTimer()->isActive());

    QHeaderView* header = window->GetHeaderView();
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->stretchLastSection());
    // Header and row heights derive from the line height of the item font, with 7 and 3 pixels
    // added, so they follow a change of font.
    EXPECT_EQ(header->height(), Gui::GetLineHeight(Gui::FONT_ITEM_NAME) + 7);
    EXPECT_EQ(window->GetRowHeight(), Gui::GetLineHeight(Gui::FONT_ITEM_NAME) + 3);
    // The view shows a filter model, not the source, which is why indexes must pass through
    // MapToSource and MapFromSource.
    EXPECT_TRUE(qobject_cast<CSortFilter*>(window->GetView()->model()));
}

TEST_F(ModelViewWindowTest, ManyUpdatesLeadToOneRefreshPass)
{
    CDemoModelViewWindow* window = Dock(true, QStringLiteral("Breakpoints"));
    // Showing the window may have asked for a refresh of its own.
    ASSERT_TRUE(QTest::qWaitFor([window] { return !window->GetUpdateTimer()->isActive(); }, 10000));
    // Reset after the wait, so a pass caused by showing the window is not taken for one of the
    // four updates.
    window->updatePasses = 0;
    for (U32 pc : {0x100u, 0x104u, 0x108u, 0x10Cu})
        window->Update(pc);
    EXPECT_TRUE(window->GetUpdateTimer()->isActive());
    // Update just starts the timer; the pass itself runs later from the event loop.
    EXPECT_EQ(window->updatePasses, 0);
    EXPECT_TRUE(QTest::qWaitFor([window] { return window->updatePasses > 0; }, 10000));
    EXPECT_FALSE(window->GetUpdateTimer()->isActive());
    // Gives a wrongly queued second pass the chance to run before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(window->updatePasses, 1);
}

TEST_F(ModelViewWindowTest, ExpandAllOnlyBelowTwentyTopLevelRowsAndNeverForFlatWindows)
{
    CDemoModelViewWindow* window = Dock(false, QStringLiteral("Globals"));
    auto* tree = qobject_cast<QTreeView*>(window->GetView());
    ASSERT_NE(tree, nullptr);
    // The menu is local, so the returned pointers serve for comparison with the window's own
    // actions and are not to be used otherwise.
    auto entries = [window] {
        QMenu menu;
        window->AddViewActions(&menu);
        return menu.actions();
    };
    // The two sides of the limit: 19 rows may be expanded at once, 20 may not.
    for (int rows : {19, 20}) {
        SCOPED_TRACE(rows);
        window->tree->SetVariables(MakeDemoVariables(rows));
        const bool allowed = rows < 20;
        EXPECT_EQ(entries().contains(window->actionExpandAll), allowed);
        // Triggered even when the menu does not offer it, as a shortcut could do. With 20 rows it
        // must have no effect.
        window->actionExpandAll->trigger();
        EXPECT_EQ(window->AreAllExpanded(), allowed);
        EXPECT_EQ(entries().contains(window->actionCollapseAll), allowed);
        // Only the top level opens.
        const QModelIndex top = window->MapFromSource(window->tree->index(0, 0));
        EXPECT_EQ(tree->isExpanded(top), allowed);
        for (int row = 0; row < window->tree->rowCount(window->tree->index(0, 0)); ++row)
            EXPECT_FALSE(tree->isExpanded(window->MapFromSource(window->tree->index(row, 0, window->tree->index(0, 0)))));
    }
    EXPECT_EQ(tree->indentation(), 14);

    CDemoModelViewWindow* flat = Dock(true, QStringLiteral("Breakpoints"));
    flat->list->SetRecords({{QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("int")}});
    EXPECT_EQ(qobject_cast<QTreeView*>(flat->GetView())->indentation(), 0);
    // A flat list has nothing to expand, so neither action is added.
    QMenu menu;
    flat->AddViewActions(&menu);
    EXPECT_TRUE(menu.actions().isEmpty());
}

TEST_F(ModelViewWindowTest, WithoutViewOrModelEverythingIsNeutral)
{
    // No view and no model are set here. Queries must return their empty answer, and the calls at
    // the end just have to return.
    CModelViewWindow bare;
    EXPECT_EQ(bare.GetRowCount(true), 0);
    EXPECT_EQ(bare.GetColumnCount(true), 0);
    EXPECT_TRUE(bare.IsEmpty());
    EXPECT_FALSE(bare.GetRowIndex(0).isValid());
    EXPECT_TRUE(bare.GetAllRows(0, true).isEmpty());
    EXPECT_TRUE(bare.GetVisibleRows(0).isEmpty());
    EXPECT_FALSE(bare.GetItemBelow(QModelIndex()).isValid());
    EXPECT_FALSE(bare.IsRangeVisible(QModelIndex()));
    EXPECT_FALSE(bare.GetCurrentIndex(-1).isValid());
    EXPECT_FALSE(bare.AreAllExpanded());
    // With no items both questions have a fixed answer: nothing is expanded, so everything counts
    // as collapsed.
    EXPECT_TRUE(bare.AreAllCollapsed());
    EXPECT_EQ(bare.GetSortColumn(), 0);
    EXPECT_FALSE(bare.GetHeaderRect().isValid());
    bare.ExpandAll();
    bare.Clear();
    bare.Repaint();
    bare.ScrollBy(0, 10);
}

// Walks by position in a partly expanded, scrolled, sorted tree, against what the view shows.
TEST_F(ModelViewWindowTest, WalksByPositionFollowTheView)
{
    CDemoModelViewWindow* window = Dock(false, QStringLiteral("Globals"));
    // A low dock makes the 40 rows overflow, so the scroll position matters in the checks below.
    window->GetDock()->resize(420, 260);
    window->tree->SetVariables(MakeDemoVariables(40));
    auto* tree = qobject_cast<QTreeView*>(window->GetView());
    window->GetHeaderView()->resizeSection(0, 150);
    tree->sortByColumn(0, Qt::DescendingOrder);
    QAbstractItemModel* shown = tree->model();
    ExpandSome(tree, 6);
    // The expanded rows must be laid out before scrolling, or the bar would still have its old
    // range.
    QCoreApplication::processEvents();
    tree->verticalScrollBar()->setValue(5);
    QCoreApplication::processEvents();

    const QList<QModelIndex> expected = ShownRows(tree);
    ASSERT_GT(expected.size(), 40);
    EXPECT_EQ(window->GetAllRows(0, false), expected);
    QList<QModelIndex> expectedSource;
    for (const QModelIndex& index : expected)
        expectedSource.append(window->MapToSource(index));
    EXPECT_EQ(window->GetAllRows(0, true), expectedSource);

    // Row 3 of the top level, though the first rows are scrolled out.
    EXPECT_EQ(window->GetRowIndex(0), shown->index(0, 0));
    // Counts top-level rows, not displayed ones: members opened above the row do not shift the
    // number.
    EXPECT_EQ(window->GetRowIndex(3), shown->index(3, 0));

    QList<QModelIndex> onScreen;
    const QRect area = tree->viewport()->rect();
    for (const QModelIndex& index : expected)
        if (tree->visualRect(index).intersects(area)) onScreen.append(window->MapToSource(index));
    ASSERT_FALSE(onScreen.isEmpty());
    EXPECT_EQ(window->GetVisibleRows(0), onScreen);
    EXPECT_LT(onScreen.size(), expected.size());
    // The bar counts rows here, so a value of 5 puts the sixth displayed row at the top.
    EXPECT_EQ(onScreen.front(), expectedSource[5]);

    // One row scrolled out above, one near the top of the screen and one further down. The walks
    // must not depend on whether a row is visible.
    for (int i : {1, 6, 20}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(window->GetItemAbove(expected[i]), expected[i - 1]);
        EXPECT_EQ(window->GetItemBelow(expected[i]), expected[i + 1]);
        EXPECT_EQ(window->MoveIndex(expected[i], 3), expected[i + 3]);
        EXPECT_EQ(window->MoveIndex(expected[i], -1), expected[i - 1]);
        EXPECT_EQ(window->MoveIndex(expected[i], 0), expected[i]);
        EXPECT_EQ(window->GetIndexBelow(expected[i]), expected[i + 1]);
    }
    EXPECT_FALSE(window->GetItemBelow(expected.back()).isValid());

    EXPECT_FALSE(window->IsRangeVisible(expected[0]));
    EXPECT_TRUE(window->IsRangeVisible(expected[5]));
    EXPECT_FALSE(window->IsRangeVisible(expected.back()));
    // Neither end is on screen, but the rows between them are; a check of the two ends alone would
    // fail here.
    EXPECT_TRUE(window->IsRangeVisible(expected[0], expected.back())) << "the range spans the viewport";
    EXPECT_FALSE(window->IsRangeVisible(expected[0], expected[2]));

    // Source and view indexes name the same items.
    for (const QModelIndex& index : {expected[1], expected[9], expected.back()}) {
        const QModelIndex source = window->MapToSource(index);
        EXPECT_EQ(source.model(), window->tree);
        EXPECT_EQ(source.data().toString(), index.data().toString());
        EXPECT_EQ(window->MapFromSource(source), index);
    }
    const QModelIndex source = window->tree->index(4, 0);
    EXPECT_EQ(window->MapToSource(source), source) << "an index of another model passes unchanged";
    EXPECT_EQ(window->GetIndexAt(tree->visualRect(expected[6]).center()), expectedSource[6]);
    // Looks for a displayed row with two ancestors. It exists because ExpandSome also opens the
    // members that have members of their own.
    const auto grandchild = std::find_if(expected.begin(), expected.end(), [](const QModelIndex& index) {
        return index.parent().parent().isValid();
    });
    ASSERT_NE(grandchild, expected.end());
    EXPECT_EQ(window->GetItemDepth(*grandchild), 2);
    EXPECT_EQ(window->GetTopLevelItem(*grandchild), grandchild->parent().parent());
}

TEST_F(ModelViewWindowTest, ClearEmptiesTheModelAndReportsTheChange)
{
    CDemoModelViewWindow* window = Dock(true, QStringLiteral("Breakpoints"));
    // Attached before the first change, so filling and clearing both happen under the check.
    CModelCheck check(window->GetView()->model());
    window->list->SetRecords({{QStringLiteral("main"), QStringLiteral("0x100"), QStringLiteral("code")},
                              {QStringLiteral("loop"), QStringLiteral("0x180"), QStringLiteral("code")}});
    EXPECT_FALSE(window->IsEmpty());
    // Created after the list is filled, so the change counted below comes from Clear.
    QSignalSpy changes(window, &CWindow::ContentChanged);
    window->Clear();
    EXPECT_TRUE(window->IsEmpty());
    EXPECT_GE(changes.count(), 1);
}

TEST_F(ModelViewWindowTest, RendersDockedTreePartlyExpandedWithCurrentRow)
{
    host->resize(760, 460);
    CDemoModelViewWindow* window = Dock(false, QStringLiteral("Globals"));
    host->tabifyDockWidget(host->watched->GetDock(), window->GetDock());
    // Tabbed docks hide one another; the window has to be in front to appear in the picture.
    window->GetDock()->raise();
    window->tree->SetVariables(MakeDemoVariables(16));
    auto* tree = qobject_cast<QTreeView*>(window->GetView());
    QHeaderView* header = window->GetHeaderView();
    header->resizeSection(0, 120);
    header->resizeSection(1, 60);
    header->resizeSection(2, 90);
    ExpandSome(tree, 2);
    // value() gives an invalid index instead of failing when fewer than three rows are shown.
    window->SetCurrentIndex(window->GetAllRows(0, false).value(2));
    window->SetFocusLook(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(SaveWidgetPng(host.get(), QStringLiteral("ModelViewWindow")).isEmpty());
}

} // namespace
