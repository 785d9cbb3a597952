/*
 * Tests the demo list and tree models alone, behind a sort proxy and inside a dock window. Models
 * built with a null window refresh at once and have no current index, while in the window tests
 * visibility and the view decide both. Signal spies count resets and changes, and CModelCheck
 * watches a model while it is altered. After docks are moved or raised, events must be processed
 * before visibility is checked.
 */
#include "ModelCheck.h"
#include "ModelViewDemo.h"
#include "WindowSupport.h"

#include "gui/framework/SortFilter.h"
#include "gui/framework/ToolTip.h"
#include "gui/framework/TreeView.h"

#include <QHeaderView>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Rows hold name, value and type in that column order. The blanks around 1 let the tooltip test
// see that cells are trimmed.
std::vector<DemoRecord> ThreeRecords()
{
    return {{QStringLiteral("alpha"), QStringLiteral(" 1 "), QStringLiteral("int")},
            {QStringLiteral("beta"), QStringLiteral("2"), QStringLiteral("char")},
            {QStringLiteral("gamma"), QStringLiteral("3"), QStringLiteral("long")}};
}

TEST(TableModel, WithoutWindowResetsAtOnceAndHasNoInputRowOrCurrentIndex)
{
    CDemoListModel model(nullptr);
    // Attached before the records are set, so the first fill is checked too.
    CModelCheck check(&model);
    model.SetRecords(ThreeRecords());
    // The spies start after the fill, so its signals do not count.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    model.Refresh();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_FALSE(model.HasInputRow());
    EXPECT_FALSE(model.GetCurrentIndex().isValid());
    EXPECT_FALSE(model.IsCurrentRow(model.index(0, 0)));

    // One item stays one item without a window to widen it to the row.
    const QModelIndex item = model.index(1, 1);
    model.UpdateData(item, item);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].value<QModelIndex>(), item);
    EXPECT_EQ(changes[0][1].value<QModelIndex>(), item);
    // Two invalid corners cover the whole table.
    model.UpdateData(QModelIndex(), QModelIndex());
    ASSERT_EQ(changes.count(), 2);
    // Three records with three columns give the corners (0, 0) and (2, 2).
    EXPECT_EQ(changes[1][0].value<QModelIndex>(), model.index(0, 0));
    EXPECT_EQ(changes[1][1].value<QModelIndex>(), model.index(2, 2));
}

TEST(TableModel, ToolTipPairsHeadersWithCellsAndTakesTheNameAsTitle)
{
    CDemoListModel model(nullptr);
    model.SetRecords(ThreeRecords());
    // Only the row of the index matters here: column 2 is asked for, yet with an empty title the
    // name from column 0 becomes the title.
    const QString text = model.GetToolTipText(model.index(0, 2), QString(), {});
    // The tip is a single shared object that GetToolTipText fills, so its title and text are read
    // after the call.
    CToolTip* tip = CToolTip::GetInstance();
    EXPECT_EQ(tip->title, QStringLiteral("alpha"));
    EXPECT_EQ(text, tip->GetText());
    EXPECT_TRUE(text.contains(QStringLiteral("alpha")));
    EXPECT_TRUE(text.contains(QStringLiteral("Value")));
    EXPECT_TRUE(text.contains(QStringLiteral("Type")));
    EXPECT_FALSE(text.contains(QStringLiteral(" 1 "))) << "cell texts are trimmed";
    // The name already serves as the title, so its header is not listed again.
    EXPECT_FALSE(text.contains(QStringLiteral("Name")));

    // A given title and column list are used as they are.
    const QString chosen = model.GetToolTipText(model.index(2, 0), QStringLiteral("Pick"), {2});
    EXPECT_EQ(tip->title, QStringLiteral("Pick"));
    EXPECT_TRUE(chosen.contains(QStringLiteral("long")));
    EXPECT_FALSE(chosen.contains(QStringLiteral("Value")));
}

TEST(TableModel, TreeIndexesHaveChildrenDepthAndSiblingsUnderTheirParent)
{
    CDemoTreeModel model(nullptr);
    CModelCheck check(&model);
    model.SetVariables(MakeDemoVariables(12));
    const QModelIndex top = model.index(0, 0);
    // Passing the previous index as parent goes down one level each time, which gives the depths
    // 0, 1 and 2.
    const QModelIndex child = model.index(0, 0, top);
    const QModelIndex grandchild = model.index(0, 0, child);
    ASSERT_TRUE(grandchild.isValid());
    EXPECT_FALSE(model.flags(top) & Qt::ItemNeverHasChildren);
    EXPECT_EQ(model.GetItemDepth(top), 0);
    EXPECT_EQ(model.GetItemDepth(child), 1);
    EXPECT_EQ(model.GetItemDepth(grandchild), 2);
    // The sibling must stay under top; losing the parent would give the top-level row 1 instead.
    EXPECT_EQ(child.sibling(1, 2).parent(), top);
    EXPECT_EQ(child.sibling(1, 2).data().toString(), model.index(1, 2, top).data().toString());
    // With 12 variables the last top-level row, 11, is the input row. Its children and the row
    // before it are not.
    EXPECT_TRUE(model.IsInputRow(model.index(11, 1)));
    EXPECT_FALSE(model.IsInputRow(model.index(0, 0, model.index(11, 0))));
    EXPECT_FALSE(model.IsInputRow(model.index(10, 0)));
}

// Models through resets, insertions, removals and sorting, also behind the sort proxy.
TEST(TableModel, DemoModelsPassTheModelTester)
{
    // Both passes build the proxies and run the same steps; only the model being watched differs.
    for (bool proxied : {false, true}) {
        SCOPED_TRACE(proxied ? "through the sort proxy" : "direct");
        CDemoListModel list(nullptr);
        CDemoTreeModel tree(nullptr);
        CSortFilter listProxy(&list);
        CSortFilter treeProxy(&tree);
        QAbstractItemModel* watchedList = proxied ? static_cast<QAbstractItemModel*>(&listProxy) : &list;
        QAbstractItemModel* watchedTree = proxied ? static_cast<QAbstractItemModel*>(&treeProxy) : &tree;
        CModelCheck listCheck(watchedList);
        CModelCheck treeCheck(watchedTree);

        list.SetRecords(ThreeRecords());
        list.InsertRecords(1, {{QStringLiteral("delta"), QStringLiteral("4"), QStringLiteral("int")}});
        // Inserting delta at 1 gives alpha, delta, beta, gamma; removing two rows from 0 leaves
        // beta and gamma to be sorted.
        list.removeRows(0, 2);
        listProxy.sort(0, Qt::DescendingOrder);
        list.Refresh();
        list.ResetModel();
        EXPECT_EQ(list.rowCount(), 0);

        tree.SetVariables(MakeDemoVariables(30));
        tree.InsertVariable(2, MakeDemoVariables(4)[3]);
        tree.removeRows(5, 3);
        treeProxy.sort(1, Qt::DescendingOrder);
        treeProxy.sort(0, Qt::AscendingOrder);
        tree.Refresh();
        // 30 variables plus one inserted minus three removed leaves 28, and the proxy must show
        // them all.
        EXPECT_EQ(treeProxy.rowCount(), 28);
        tree.ResetModel();
        EXPECT_EQ(tree.rowCount(), 0);
    }
}

// The window's refresh gate: hidden and deferring waits for the window to show.
class TableModelWindowTest : public WindowTest
{
protected:
    void SetUp() override
    {
        // The base part comes first because the window is created with its host.
        WindowTest::SetUp();
        window = new CDemoModelViewWindow(host.get(), QStringLiteral("Globals"), false);
        host->AddWindow(window, Qt::LeftDockWidgetArea);
        window->tree->SetVariables(MakeDemoVariables(12));
        QCoreApplication::processEvents();
    }

    // Puts the window's dock in one tab group with the watched dock and raises the latter, which
    // leaves the window hidden but still open.
    void HideBehindWatched()
    {
        host->tabifyDockWidget(host->watched->GetDock(), window->GetDock());
        host->watched->GetDock()->raise();
        QCoreApplication::processEvents();
    }

    CDemoModelViewWindow* window = nullptr;
};

TEST_F(TableModelWindowTest, HiddenRefreshWaitsForShowOnlyWhenDeferring)
{
    struct Case
    {
        U32 flags;
        int resetsWhileHidden;
        int resetsWhenShown;
    };
    // With flags 1 the two hidden refreshes merge into one reset when the window shows. With flags
    // 0 each resets at once, giving two, and showing adds none.
    for (const Case& c : {Case{1, 0, 1}, Case{0, 2, 0}}) {
        SCOPED_TRACE(c.flags);
        window->SetUpdateFlags(c.flags);
        HideBehindWatched();
        ASSERT_FALSE(window->IsVisible());
        // Created anew for each case once the window is hidden, so resets from the previous case
        // or the docking are not counted.
        QSignalSpy resets(window->tree, &QAbstractItemModel::modelReset);
        window->tree->Refresh();
        window->tree->Refresh();
        EXPECT_EQ(resets.count(), c.resetsWhileHidden);
        window->GetDock()->raise();
        QCoreApplication::processEvents();
        ASSERT_TRUE(window->IsVisible());
        EXPECT_EQ(resets.count(), c.resetsWhileHidden + c.resetsWhenShown);
        // Nothing may stay pending in either case, or a later show would reset the model again.
        EXPECT_FALSE(window->tree->IsRefreshPending());
    }
}

TEST_F(TableModelWindowTest, OneItemRepaintsItsWholeRowThroughTheProxy)
{
    // Descending order makes proxy rows differ from source rows, so a mix-up of the two kinds of
    // index would show.
    qobject_cast<QTreeView*>(window->GetView())->sortByColumn(0, Qt::DescendingOrder);
    QSignalSpy changes(window->tree, &QAbstractItemModel::dataChanged);
    const QModelIndex top = window->tree->index(3, 0);
    const QModelIndex item = window->tree->index(1, 2, top);
    window->tree->UpdateData(item, item);
    window->tree->UpdateData(item, item);
    // Equal updates are not merged: two calls give two signals, each widened from column 2 to
    // columns 0 through 3 under the same parent.
    ASSERT_EQ(changes.count(), 2);
    for (const QList<QVariant>& change : changes) {
        EXPECT_EQ(change[0].value<QModelIndex>(), window->tree->index(1, 0, top));
        EXPECT_EQ(change[1].value<QModelIndex>(), window->tree->index(1, 3, top));
    }
}

TEST_F(TableModelWindowTest, CurrentIndexComesFromTheViewAsASourceIndex)
{
    qobject_cast<QTreeView*>(window->GetView())->sortByColumn(0, Qt::DescendingOrder);
    const QModelIndex source = window->tree->index(4, 0);
    // The window takes an index of the view's model, so the source index is mapped first;
    // GetCurrentIndex must map it back.
    window->SetCurrentIndex(window->MapFromSource(source.sibling(4, 1)));
    EXPECT_EQ(window->tree->GetCurrentIndex(), source.sibling(4, 1));
    // Any column of row 4 counts as the current row, though the current index is in column 1.
    EXPECT_TRUE(window->tree->IsCurrentRow(source.sibling(4, 3)));
    EXPECT_FALSE(window->tree->IsCurrentRow(window->tree->index(5, 1)));
    window->ClearCurrentIndex();
    EXPECT_FALSE(window->tree->GetCurrentIndex().isValid());
}

} // namespace
