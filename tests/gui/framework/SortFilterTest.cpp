// The sort proxy's order on small models named like the program's windows' models: the input
// row, numbers read from texts, the tolerance of double sort values, and the rows that keep an
// order of their own in the symbol, functions, source files, code profile and call graph models.
#include "ModelCheck.h"

#include "expr/Symbol.h"
#include "gui/framework/ModelViewWindow.h"
#include "gui/framework/SortFilter.h"
#include "gui/framework/TableModel.h"
#include "gui/framework/TreeView.h"

#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// One row: the name and value texts and the roles the proxy reads.
struct SortRow
{
    QString name;
    QString value;
    QVariant sortValue; // role 33 of the value column
    QVariant second;    // role 36
    bool group = false; // role 34
    bool input = false; // role 38
    QVariant check;     // role 10
    U32 address = 0;    // start address of an inlined instance
    // Rows nest by value, so a test can write a whole tree as one initializer.
    std::vector<SortRow> children;
};

// A two-column tree whose index pointers are symbol items, as the symbol windows' are; each item
// carries its position below its parent.
class CSortModel : public CTableModel
{
    Q_OBJECT

public:
    // The object name is what sets one test model apart from another: the same flagged rows are
    // expected in different orders under different names.
    CSortModel(CModelViewWindow* window, const QString& name) : CTableModel(window) { setObjectName(name); }

    // The reset brackets the exchange because indexes handed out before point at symbols that are
    // freed here; views and proxy must drop them.
    void SetRows(const std::vector<SortRow>& rows)
    {
        beginResetModel();
        m_nodes.clear();
        m_top.clear();
        for (const SortRow& row : rows)
            m_top.push_back(Add(row, nullptr, int(m_top.size())));
        endResetModel();
    }
    // Changes the name text of a top-level row and reports it.
    void Rename(int row, const QString& name)
    {
        // Changes the displayed text alone; the row's symbol keeps the name it was built with.
        m_top[size_t(row)]->row.name = name;
        emit dataChanged(index(row, 0), index(row, 1));
    }

    // Both columns of a row carry the same symbol pointer, and any row or column out of range
    // gives an invalid index.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        const std::vector<Node*>& list = parent.isValid() ? NodeOf(parent)->children : m_top;
        if (row < 0 || row >= int(list.size()) || column < 0 || column > 1) return QModelIndex();
        return createIndex(row, column, list[size_t(row)]->symbol.get());
    }
    QModelIndex parent(const QModelIndex& child) const override
    {
        const Node* node = child.isValid() ? NodeOf(child) : nullptr;
        if (!node || !node->parent) return QModelIndex();
        // The stored position gives the parent's row without a search. Column 0 is used because
        // children hang below that column.
        return createIndex(node->parent->position, 0, node->parent->symbol.get());
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        if (!parent.isValid()) return int(m_top.size());
        // A parent index in column 1 reports no rows, in line with rowCount and the usual Qt tree
        // convention.
        return parent.column() == 0 ? int(NodeOf(parent)->children.size()) : 0;
    }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 2; }
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override
    {
        return rowCount(parent) > 0;
    }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid()) return QVariant();
        const SortRow& row = NodeOf(index)->row;
        switch (role) {
        case Qt::DisplayRole:
            return index.column() == 0 ? row.name : row.value;
        case Qt::CheckStateRole:
            return index.column() == 1 ? row.check : QVariant();
        case Qt::UserRole + 1:
            // Column 0 yields no sort value, so sorting by name has the text to go by; the flags
            // and the second value below are given for either column.
            return index.column() == 1 ? row.sortValue : QVariant();
        case Qt::UserRole + 2:
            return row.group;
        case Qt::UserRole + 4:
            return row.second;
        case Qt::UserRole + 6:
            return row.input;
        default:
            return QVariant();
        }
    }
    // Succeeds for every row that has a parent, even if its address is still 0, and leaves the
    // output untouched for top-level rows.
    bool GetInlinedAddress(const QModelIndex& index, U32* address) override
    {
        const Node* node = index.isValid() ? NodeOf(index) : nullptr;
        if (!node || !node->parent) return false;
        *address = node->row.address;
        return true;
    }

private:
    // Owns its symbol, while parent and children are plain links to nodes that m_nodes owns.
    struct Node
    {
        SortRow row;
        std::unique_ptr<CSymbol> symbol;
        Node* parent = nullptr;
        int position = 0;
        std::vector<Node*> children;
    };
    Node* Add(const SortRow& row, Node* parent, int position)
    {
        auto node = std::make_unique<Node>();
        node->row = row;
        // The children become nodes of their own below, so the copy drops them instead of storing
        // each subtree again at every level.
        node->row.children.clear();
        node->parent = parent;
        node->position = position;
        node->symbol = std::make_unique<CSymbol>(0, row.name, QStringLiteral("int"), nullptr, 4, 1,
                                                 U32(position), parent ? parent->symbol.get() : nullptr);
        // The plain pointer stays good after the move into m_nodes, and while that vector grows
        // during the recursion, since the node itself stays where it is on the heap.
        Node* added = node.get();
        m_bySymbol.insert(added->symbol.get(), added);
        m_nodes.push_back(std::move(node));
        // Walks the caller's row, not the node's copy, whose children were cleared. The size is
        // taken before the push, so the first child gets position 0.
        for (const SortRow& child : row.children)
            added->children.push_back(Add(child, added, int(added->children.size())));
        return added;
    }
    // An index holds a symbol, which has no way back to its node, hence the lookup; an unknown
    // pointer gives null.
    Node* NodeOf(const QModelIndex& index) const { return m_bySymbol.value(index.internalPointer()); }

    std::vector<std::unique_ptr<Node>> m_nodes;
    std::vector<Node*> m_top;
    QHash<const void*, Node*> m_bySymbol;
};

// Each Make builds a new window, view, model and proxy, so no sort state passes from one case to
// the next. The plain model and proxy pointers refer to the objects of the latest Make.
class SortFilterTest : public ::testing::Test
{
protected:
    // A window whose column 1 holds values, over a model of that name, seen through the proxy.
    void Make(const QString& modelName, const std::vector<SortRow>& rows, bool inputRow = false)
    {
        // The checker was given the old window's proxy, so it goes first; TearDown keeps the same
        // order.
        check.reset();
        window.reset();
        window = std::make_unique<CModelViewWindow>();
        window->SetView(new CTreeView(window.get()), true);
        model = new CSortModel(window.get(), modelName);
        window->SetModel(model);
        // Makes column 1 a value column, whose texts are read as numbers; column 0 stays a name
        // column.
        window->SetColumnMonospaced(1, 1);
        window->SetItemDelegateMode(inputRow);
        model->SetRows(rows);
        // The window puts the proxy between model and view, so the view's model is the proxy and
        // not the model set above.
        proxy = qobject_cast<CSortFilter*>(window->GetView()->model());
        ASSERT_NE(proxy, nullptr);
        check = std::make_unique<CModelCheck>(proxy);
    }
    void TearDown() override
    {
        check.reset();
        window.reset();
    }

    // The column-0 texts of the parent's rows in the proxy's order after sorting.
    QStringList Sorted(int column, Qt::SortOrder order, const QStringList& parentPath = {})
    {
        // Sorts first and looks up the path afterwards, since proxy indexes taken earlier could
        // name other rows once the order changes.
        proxy->sort(column, order);
        QModelIndex parent;
        // Goes down one level per name, taking the first row with that text. A name that is not
        // found leaves the parent as it was, so the rows of the level already reached are
        // returned.
        for (const QString& name : parentPath) {
            for (int row = 0; row < proxy->rowCount(parent); ++row) {
                if (proxy->index(row, 0, parent).data().toString() == name) {
                    parent = proxy->index(row, 0, parent);
                    // Must leave at once: the loop's condition would now count the rows of the new
                    // parent.
                    break;
                }
            }
        }
        QStringList names;
        for (int row = 0; row < proxy->rowCount(parent); ++row)
            names.append(proxy->index(row, 0, parent).data().toString());
        return names;
    }

    std::unique_ptr<CModelViewWindow> window;
    CSortModel* model = nullptr;
    CSortFilter* proxy = nullptr;
    std::unique_ptr<CModelCheck> check;
};

// Without a sort value the variant stays invalid, and the proxy has to work from the value text.
SortRow Row(const QString& name, const QString& value, QVariant sortValue = QVariant())
{
    SortRow row;
    row.name = name;
    row.value = value;
    row.sortValue = std::move(sortValue);
    return row;
}

SortRow InputRow()
{
    SortRow row;
    row.input = true;
    return row;
}

// Takes and returns the row by value so that calls can be nested inside initializer lists.
SortRow Grouped(SortRow row)
{
    row.group = true;
    return row;
}

QStringList Reversed(QStringList list)
{
    std::reverse(list.begin(), list.end());
    return list;
}

TEST_F(SortFilterTest, InputRowStaysLastInBothDirections)
{
    struct Case
    {
        const char* what;
        std::vector<SortRow> rows;
        int column;
        QStringList ascending;
    };
    // The names case puts the input row in the middle, so its last place cannot come from the
    // model's own order.
    const Case cases[] = {
        {"values",
         {Row("b", "3", qint64(3)), Row("a", "1", qint64(1)), Row("c", "2", qint64(2)), InputRow()},
         1,
         {"a", "c", "b", ""}},
        {"equal values fall to the names",
         {Row("b", "5", qint64(5)), Row("c", "5", qint64(5)), Row("a", "5", qint64(5)), InputRow()},
         1,
         {"a", "b", "c", ""}},
        {"names", {Row("b", "3"), Row("a", "1"), InputRow(), Row("c", "2")}, 0, {"a", "b", "c", ""}},
        {"equal names", {Row("x", "3"), Row("x", "1"), Row("x", "2"), InputRow()}, 0, {"x", "x", "x", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(QStringLiteral("BreakpointsDataModel"), c.rows, true);
        EXPECT_EQ(Sorted(c.column, Qt::AscendingOrder), c.ascending);
        // Cuts off the input row, reverses the rest and puts the empty name back at the end: a, c,
        // b and the input row become b, c, a and the input row. Rows with equal values turn round
        // as well, since their names decide.
        QStringList descending = Reversed(c.ascending.mid(0, c.ascending.size() - 1));
        descending.append(QString());
        EXPECT_EQ(Sorted(c.column, Qt::DescendingOrder), descending);
    }
    // Without an input row in the window, the flag counts for nothing: the empty name sorts first.
    Make(QStringLiteral("BreakpointsDataModel"), {Row("b", "3"), Row("a", "1"), InputRow()}, false);
    EXPECT_EQ(Sorted(0, Qt::AscendingOrder), QStringList({"", "a", "b"}));
}

TEST_F(SortFilterTest, ValueColumnsReadNumbersFromTextsThenFallBackToText)
{
    struct Case
    {
        QString low;
        QString high;
    };
    // As text 0x10 would come before 9, but read as 16 it comes after. The pair 50% and 7%0 goes
    // the other way: the expected order is that of the texts, where 5 precedes 7, not that of the
    // numbers 50 and 7.
    const Case cases[] = {
        {"9", "0x10"}, {"1500", "2k"}, {"-3", "2"},    {"1.25", "1.5"}, {"2", "2.5"},
        {"10", "abc"}, {"1M", "2M"},   {"50%", "7%0"}, {"", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.low + " < " + c.high).toStdString());
        // The model gives them in the wrong order; names are equal so only the values decide.
        Make(QStringLiteral("RegistersDataModel"), {Row("r", c.high), Row("r", c.low)});
        proxy->sort(1, Qt::AscendingOrder);
        // With two rows, the first one settles the whole order.
        EXPECT_EQ(proxy->index(0, 1).data().toString(), c.low);
        proxy->sort(1, Qt::DescendingOrder);
        EXPECT_EQ(proxy->index(0, 1).data().toString(), c.high);
    }
    // Texts that are no numbers: the check state decides before the texts.
    SortRow on = Row("on", "yes");
    // Unchecked is 0 and Checked is 2 in Qt, so ascending order puts the unchecked row first.
    on.check = int(Qt::Checked);
    SortRow off = Row("off", "no");
    off.check = int(Qt::Unchecked);
    Make(QStringLiteral("BreakpointsDataModel"), {on, off});
    EXPECT_EQ(Sorted(1, Qt::AscendingOrder), QStringList({"off", "on"}));
    EXPECT_EQ(Sorted(1, Qt::DescendingOrder), QStringList({"on", "off"}));
    // A name column compares texts without regard to case.
    Make(QStringLiteral("BreakpointsDataModel"),
         {Row("beta", "0x10"), Row("Alpha", "9"), Row("gamma", "2k")});
    EXPECT_EQ(Sorted(0, Qt::AscendingOrder), QStringList({"Alpha", "beta", "gamma"}));
}

TEST_F(SortFilterTest, CloseDoubleValuesFallToTheSecondValueThenToColumnZero)
{
    // QString::number keeps six significant digits, so values that differ by 3e-15 near 0.001 have
    // the same text and the text cannot tell them apart.
    auto row = [](const char* name, double value, QVariant second) {
        SortRow r = Row(QLatin1String(name), QString::number(value), value);
        r.second = std::move(second);
        return r;
    };
    // Doubles near 0.001 lie about 2e-19 apart, so the offsets of 3e-15 and 5e-16 used below
    // survive the addition. The cases take the first as outside the tolerance and the second as
    // inside it.
    const double base = 1.0e-3;
    struct Case
    {
        const char* what;
        std::vector<SortRow> rows;
        QStringList ascending;
    };
    const Case cases[] = {
        {"apart by more than the tolerance", {row("a", base + 3e-15, 1.0), row("b", base, 2.0)}, {"b", "a"}},
        {"within it: the second value", {row("a", base + 5e-16, 2.0), row("b", base, 1.0)}, {"b", "a"}},
        {"equal second values: the names", {row("b", base + 5e-16, 1.0), row("a", base, 1.0)}, {"a", "b"}},
        {"second value missing: the names", {row("b", base, 1.0), row("a", base, QVariant())}, {"a", "b"}},
        {"equal integers: the names", {Row("b", "7", qint64(7)), Row("a", "7", qint64(7))}, {"a", "b"}},
        {"integers", {Row("a", "8", qint64(8)), Row("b", "-7", qint64(-7))}, {"b", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(QStringLiteral("DataGraphDataModel"), c.rows);
        EXPECT_EQ(Sorted(1, Qt::AscendingOrder), c.ascending);
        // Descending is the full mirror image, ties included: the second value and the names are
        // reversed along with the main value.
        EXPECT_EQ(Sorted(1, Qt::DescendingOrder), Reversed(c.ascending));
    }
}

TEST_F(SortFilterTest, ModelsWithRowsInAnOrderOfTheirOwn)
{
    auto parentWith = [](SortRow parent, std::vector<SortRow> children) {
        parent.children = std::move(children);
        return parent;
    };
    // Leaves the value text empty; the address reaches the proxy through GetInlinedAddress, which
    // answers because these rows are added below a parent.
    auto inlined = [](const char* name, U32 address) {
        SortRow r = Row(QLatin1String(name), QString());
        r.address = address;
        return r;
    };
    // Members in declaration order z, a, m; top-level rows by name.
    const std::vector<SortRow> symbols = {
        Grouped(Row("beta", "2", qint64(2))),
        Grouped(parentWith(Row("alpha", "1", qint64(1)),
                           {Grouped(Row("z", "9", qint64(9))), Grouped(Row("a", "8", qint64(8))),
                            Grouped(Row("m", "7", qint64(7)))})),
        Grouped(Row("gamma", "0", qint64(0))),
    };
    // The children of init are neither in name order nor in value order, so keeping the model's
    // order can be told from sorting by either column.
    const std::vector<SortRow> callGraph = {
        Row("main", "1"),
        parentWith(Row("init", "2"), {Row("zeta", "3"), Row("clock", "1"), Row("pins", "2")}),
    };
    // The addresses rise from Adc at 0x80 over Beta at 0x140 to main at 0x200, which is the
    // ascending order expected below Clamp, while the model lists main first.
    const std::vector<SortRow> functions = {
        parentWith(Row("Clamp", "1"), {inlined("inlined in:  main", 0x200), inlined("inlined in:  Adc", 0x80),
                                       inlined("inlined in:  Beta", 0x140)}),
        Row("Adc", "2"),
    };
    // Flagged rows (folders, a profile's functions) before the others.
    const std::vector<SortRow> flagged = {Row("b", "1"), Grouped(Row("d", "2")), Row("a", "3"),
                                          Grouped(Row("c", "4"))};
    struct Case
    {
        const char* model;
        std::vector<SortRow> rows;
        int column;
        QStringList parentPath;
        QStringList ascending;
        // Written out because it is not always the reverse. Members z, a, m stay put in both
        // directions, and flagged rows stay in front: c, d, a, b turns into d, c, b, a and not b,
        // a, d, c.
        QStringList descending;
    };
    // The flagged rows show how the models differ in column 1. The source files model ignores the
    // flag there and sorts 1, 2, 3, 4, giving b, d, a, c; the code profile model keeps the flagged
    // d and c in front and sorts each part by itself.
    const Case cases[] = {
        {"SymbolsDataModel", symbols, 0, {}, {"alpha", "beta", "gamma"}, {"gamma", "beta", "alpha"}},
        {"SymbolsDataModel", symbols, 0, {"alpha"}, {"z", "a", "m"}, {"z", "a", "m"}},
        {"SymbolsDataModel", symbols, 1, {"alpha"}, {"m", "a", "z"}, {"z", "a", "m"}},
        {"SymbolsDataModel",
         {Row("b", "1"), Grouped(Row("d", "2")), Row("a", "3"), Grouped(Row("c", "4"))},
         0,
         {},
         {"c", "d", "a", "b"},
         {"d", "c", "b", "a"}},
        {"CallGraphDataModel", callGraph, 0, {}, {"init", "main"}, {"main", "init"}},
        {"CallGraphDataModel", callGraph, 0, {"init"}, {"zeta", "clock", "pins"}, {"zeta", "clock", "pins"}},
        {"CallGraphDataModel", callGraph, 1, {"init"}, {"clock", "pins", "zeta"}, {"zeta", "pins", "clock"}},
        {"FunctionsDataModel", functions, 0, {}, {"Adc", "Clamp"}, {"Clamp", "Adc"}},
        {"FunctionsDataModel",
         functions,
         0,
         {"Clamp"},
         {"inlined in:  Adc", "inlined in:  Beta", "inlined in:  main"},
         {"inlined in:  main", "inlined in:  Beta", "inlined in:  Adc"}},
        {"SrcFilesDataModel", flagged, 0, {}, {"c", "d", "a", "b"}, {"d", "c", "b", "a"}},
        {"SrcFilesDataModel", flagged, 1, {}, {"b", "d", "a", "c"}, {"c", "a", "d", "b"}},
        // Rows without the flag compare their texts, here the values' texts.
        {"CodeProfileDataModel", flagged, 1, {}, {"d", "c", "b", "a"}, {"c", "d", "a", "b"}},
        {"CodeProfileDataModel", flagged, 0, {}, {"c", "d", "a", "b"}, {"d", "c", "b", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " column " + std::to_string(c.column) + " below " +
                     c.parentPath.join(QLatin1Char('/')).toStdString());
        Make(QLatin1String(c.model), c.rows);
        qobject_cast<QTreeView*>(window->GetView())->expandAll();
        EXPECT_EQ(Sorted(c.column, Qt::AscendingOrder, c.parentPath), c.ascending);
        EXPECT_EQ(Sorted(c.column, Qt::DescendingOrder, c.parentPath), c.descending);
    }
}

// Rows move when the window applies the sort again, not when a value changes.
TEST_F(SortFilterTest, RowsMoveOnlyWhenTheSortIsAppliedAgain)
{
    Make(QStringLiteral("BreakpointsDataModel"), {Row("b", "1"), Row("c", "2"), Row("d", "3")});
    window->resize(300, 200);
    window->show();
    QCoreApplication::processEvents();
    // Qt's proxy sorts dynamically by default; with that on, the rename below would move the row
    // at once.
    EXPECT_FALSE(proxy->dynamicSortFilter());
    // The second argument is 1 for ascending and 0 for descending, the opposite of the values of
    // Qt::SortOrder.
    window->SetSortIndicator(0, 1);
    EXPECT_EQ(Sorted(0, Qt::AscendingOrder), QStringList({"b", "c", "d"}));

    // Row 2 counts in the model, where it is d; the rows were added in sorted order, so it is the
    // third row in the proxy too.
    model->Rename(2, QStringLiteral("a"));
    QStringList shown;
    for (int row = 0; row < proxy->rowCount(); ++row)
        shown.append(proxy->index(row, 0).data().toString());
    EXPECT_EQ(shown, QStringList({"b", "c", "a"}));

    // Two times -1 keeps the column and direction and applies the sort again, which now brings the
    // renamed row to the front.
    window->SetSortIndicator(-1, -1);
    shown.clear();
    for (int row = 0; row < proxy->rowCount(); ++row)
        shown.append(proxy->index(row, 0).data().toString());
    EXPECT_EQ(shown, QStringList({"a", "b", "c"}));
    EXPECT_EQ(window->GetHeaderView()->sortIndicatorOrder(), Qt::AscendingOrder);

    window->SetSortIndicator(1, 0);
    EXPECT_EQ(window->GetHeaderView()->sortIndicatorSection(), 1);
    // Row a holds the value 3, the highest, so it leads when column 1 is sorted downwards.
    EXPECT_EQ(proxy->index(0, 0).data().toString(), QStringLiteral("a"));
    EXPECT_EQ(proxy->sortOrder(), Qt::DescendingOrder);
}

// Without a window, every column is a name column; a model that is no table model has no input row
// rule of its own.
TEST(SortFilter, ColumnKindAndInputRowWithoutWindow)
{
    QStandardItemModel plain(2, 2);
    // The model becomes the proxy's parent, so the proxy has to be declared after it: it is then
    // destroyed first and leaves the parent's child list. The other way round, the model would
    // delete an object on the stack.
    CSortFilter proxy(&plain);
    // Kind 2 is a name column, here even for column 1, which the fixture's window marks as a value
    // column.
    EXPECT_EQ(proxy.GetColumnKind(plain.index(0, 1)), 2);
    plain.setData(plain.index(1, 0), true, Qt::UserRole + 6);
    // With no window to say whether there is an input row, the flag in the data is enough; in the
    // fixture, a window without an input row overrules it.
    EXPECT_TRUE(proxy.IsInputRow(plain.index(1, 0)));
    EXPECT_FALSE(proxy.IsInputRow(plain.index(0, 0)));
    EXPECT_EQ(proxy.parent(), &plain);
}

} // namespace

#include "SortFilterTest.moc"
