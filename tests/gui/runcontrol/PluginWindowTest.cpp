// The plugin table window and the task window without a target: the table commands as the plugin
// host hands them on, the column fonts, the model's notifications, and the task window's row
// colours and selection bookkeeping.
#include "gui/runcontrol/PluginWindow.h"
#include "../framework/ModelCheck.h"
#include "GuiTest.h"
#include "TaskWindowSupport.h"
#include "device/DeviceTestSupport.h"
#include "gui/framework/Colors.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/runcontrol/TaskWindow.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Two columns and three rows, filled as a plugin fills them.
void FillPluginTable(CPluginWindow& window)
{
    // The columns come first because a row gets its cells from the columns that exist when it is
    // added; SetValue would refuse a cell in a column not yet there.
    window.Invoke("AddColumn", "Id");
    window.Invoke("AddColumn", "Name");
    const char* const rows[][2] = {{"10", "Main"}, {"20", "Idle"}, {"30", "Timer"}};
    for (int row = 0; row < 3; ++row) {
        window.Invoke("AddRow");
        // The loop counter serves as the row index, so the window must hold no rows when this
        // helper is called. These first values also choose the column fonts: "10" makes column 0 a
        // value column and "Main" makes column 1 a name column.
        window.Invoke("SetValue", row, 0, rows[row][0]);
        window.Invoke("SetValue", row, 1, rows[row][1]);
    }
}

// The loop runs to the window's own row count, so comparing the returned list checks the number of
// rows as well as their texts.
QStringList TableColumn(CPluginWindow& window, int column)
{
    QStringList texts;
    for (int row = 0; row < window.GetRowCount(); ++row)
        texts << window.GetValue(row, column);
    return texts;
}

class PluginWindowTest : public DisconnectedDeviceTest
{
};

TEST_F(PluginWindowTest, OperationsGiveTheirResultsAndRefuseCellsOutsideTheTable)
{
    CPluginWindow window;
    // The check is attached while the table is still empty, so it is in place for the insertions
    // of the fill as well as for the calls below.
    CModelCheck check(window.GetPluginModel());
    FillPluginTable(window);
    struct Case
    {
        const char* what;
        std::function<int(CPluginWindow&)> call;
        int result;
    };
    // The table is 3 rows by 2 columns, so row 3 and column 2 are the first indexes past the end.
    // SetSelectedRow is the exception among these calls: it returns 0 even for row 7, which does
    // not exist.
    const Case cases[] = {
        {"SetValue inside", [](CPluginWindow& w) { return w.SetValue(1, 1, "Idle2"); }, 0},
        {"SetValue row past end", [](CPluginWindow& w) { return w.SetValue(3, 0, "x"); }, -1},
        {"SetValue column past end", [](CPluginWindow& w) { return w.SetValue(0, 2, "x"); }, -1},
        {"SetValue negative row", [](CPluginWindow& w) { return w.SetValue(-1, 0, "x"); }, -1},
        {"SetIcon inside", [](CPluginWindow& w) { return w.SetIcon(0, 0, "arrow-pc.png"); }, 0},
        {"SetIcon outside", [](CPluginWindow& w) { return w.SetIcon(0, 5, "arrow-pc.png"); }, -1},
        {"SetColor inside", [](CPluginWindow& w) { return w.SetColor(2, 1, "#ff0000"); }, 0},
        {"SetColor outside", [](CPluginWindow& w) { return w.SetColor(-1, 1, "red"); }, -1},
        {"SetColumnWidth", [](CPluginWindow& w) { return w.SetColumnWidth(0, 80); }, 0},
        {"SetSelectedRow inside", [](CPluginWindow& w) { return w.SetSelectedRow(1); }, 0},
        {"SetSelectedRow outside", [](CPluginWindow& w) { return w.SetSelectedRow(7); }, 0},
        {"DeleteColumn missing", [](CPluginWindow& w) { return w.DeleteColumn(2); }, -1},
        {"DeleteColumn negative", [](CPluginWindow& w) { return w.DeleteColumn(-1); }, -1},
        {"DeleteRow missing", [](CPluginWindow& w) { return w.DeleteRow(3); }, -1},
        {"DeleteRow -1", [](CPluginWindow& w) { return w.DeleteRow(-1); }, -1},
    };
    // All cases run in order on the one window, so what the accepted ones write is still there for
    // the checks after the loop.
    for (const Case& c : cases)
        EXPECT_EQ(c.call(window), c.result) << c.what;

    // The refused calls changed no cell.
    EXPECT_EQ(TableColumn(window, 0), (QStringList{"10", "20", "30"}));
    // "Idle2" comes from the accepted SetValue in the first case. A refused call that had written
    // anyway would show up as "x".
    EXPECT_EQ(TableColumn(window, 1), (QStringList{"Main", "Idle2", "Timer"}));
    EXPECT_FALSE(window.GetIcon(0, 0).isNull());
    // An icon belongs to a single cell: only (0, 0) was given one. Asking for a cell outside the
    // table yields a null icon too, so a null icon does not tell a bare cell from a missing one.
    EXPECT_TRUE(window.GetIcon(1, 0).isNull());
    EXPECT_TRUE(window.GetIcon(0, 5).isNull());
    const QAbstractItemModel* model = window.GetPluginModel();
    EXPECT_EQ(model->index(2, 1).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::red));
    // A cell without a colour answers with an invalid variant instead of a default colour, which
    // leaves the background to the view. The colour set on (2, 1) does not spread to its neighbour
    // in the row.
    EXPECT_FALSE(model->index(2, 0).data(Qt::BackgroundRole).isValid());
    EXPECT_EQ(model->index(2, 1).data(Qt::ToolTipRole).toString(), "Timer");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Name");
    EXPECT_FALSE(model->headerData(2, Qt::Horizontal).isValid());
    // The items are not selectable, so a row is marked through the view's current index and not
    // through a selection.
    EXPECT_FALSE(model->index(0, 0).flags() & Qt::ItemIsSelectable);
    EXPECT_FALSE(model->index(0, 0).data(Qt::UserRole).isValid());
    EXPECT_FALSE(model->index(0, 0).data(Qt::UserRole + 1).isValid());
    // Reads outside the table give an empty string. QString compares null and empty as equal, so
    // callers cannot tell a missing cell from an empty one by this value.
    EXPECT_EQ(window.GetItemText(-1, 0), QString());
    EXPECT_EQ(window.GetValue(0, 9), QString());
}

TEST_F(PluginWindowTest, InvokeMatchesCommandNamesIgnoringCaseAndSkipsUnknownOnes)
{
    CPluginWindow window;
    FillPluginTable(window);
    struct Case
    {
        const char* command;
        // Arguments a case leaves out are invalid variants, the same as passing nothing to Invoke
        // for a command that needs fewer.
        QVariant a1, a2, a3;
        int rows, columns;
        // The text expected at row 0, column 1 after the command.
        const char* cell01;
    };
    // Each case applies to the table the cases before it left.
    const Case cases[] = {
        {"addrow", {}, {}, {}, 4, 2, "Main"},
        {"ADDCOLUMN", "State", {}, {}, 4, 3, "Main"},
        {"setvalue", 0, 1, "Boss", 4, 3, "Boss"},
        // A number argument given as text is read as a decimal number.
        {"SetValue", "0", "1", "Chief", 4, 3, "Chief"},
        {"SetValue", "0x1", "0", "Ignored", 4, 3, "Chief"},
        {"DeleteRow", 3, {}, {}, 3, 3, "Chief"},
        {"deletecolumn", 2, {}, {}, 3, 2, "Chief"},
        {"InsertRow", {}, {}, {}, 3, 2, "Chief"},
        {"AddRows", {}, {}, {}, 3, 2, "Chief"},
        {"", {}, {}, {}, 3, 2, "Chief"},
    };
    // Unknown commands are recognised by their expectations equalling those of the case before.
    // The counts go from 3 by 2 up to 4 by 3, and the two deletions bring them back to 3 by 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        window.Invoke(c.command, c.a1, c.a2, c.a3);
        EXPECT_EQ(window.GetRowCount(), c.rows);
        EXPECT_EQ(window.GetColumnCount(), c.columns);
        EXPECT_EQ(window.GetValue(0, 1), c.cell01);
    }
    // "0x1" is no decimal number: it named row 0.
    EXPECT_EQ(window.GetValue(0, 0), "Ignored");

    window.Invoke("setcolor", 1, 0, "#00ff00");
    EXPECT_EQ(window.GetPluginModel()->index(1, 0).data(Qt::BackgroundRole).value<QColor>(),
              QColor(Qt::green));
    window.Invoke("SETICON", 2, 0, "arrow-pc.png");
    EXPECT_FALSE(window.GetIcon(2, 0).isNull());
    // The current row is read back from the view's index, since the checks here do not look at
    // what Invoke returns.
    window.Invoke("setselectedrow", 2);
    EXPECT_EQ(window.GetCurrentIndex(0).row(), 2);
    window.Invoke("SetSelectedRow", 9);
    // A row outside the table is not ignored: it takes the current row away, so row 2 set just
    // before is no longer current.
    EXPECT_FALSE(window.GetCurrentIndex(0).isValid());
}

TEST_F(PluginWindowTest, FirstValueOfAColumnChoosesItsFont)
{
    // Decimal digits, or 0x followed by hex digits, count as a value. A sign, a 0b prefix, a unit
    // after the number or a bare "0x" makes the column a name column. In the first four cases the
    // later text is of the opposite kind, so a font that followed the latest value would fail.
    const struct
    {
        const char* first;
        const char* later;
        int kind; // 1: value font, 2: name font
    } cases[] = {
        {"42", "Main", 1}, {"0x2A", "Idle", 1}, {"017", "x", 1},   {"Main", "42", 2},
        {"-1", "7", 2},    {"0b101", "7", 2},   {"12 ms", "7", 2}, {"0x", "7", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // The choice stays with the column once made, so each case needs a fresh window.
        CPluginWindow window;
        window.AddColumn("Value");
        window.AddRow();
        // AddRow has already put a blank in this cell. That blank does not count as the first
        // value, or "42" could no longer choose the value font.
        EXPECT_EQ(window.SetValue(0, 0, c.first), 0);
        EXPECT_EQ(window.SetValue(0, 0, c.later), 0);
        EXPECT_EQ(window.GetColumnMonospaced(0), c.kind);
        const QFont font = window.GetPluginModel()->index(0, 0).data(Qt::FontRole).value<QFont>();
        EXPECT_EQ(font, Gui::GetFont(c.kind == 1 ? Gui::FONT_ITEM_VALUE : Gui::FONT_ITEM_NAME));
    }

    // Out of range, the call still decides the font of the column index it named.
    CPluginWindow window;
    EXPECT_EQ(window.SetValue(0, 3, "0x10"), -1);
    EXPECT_EQ(window.GetColumnMonospaced(3), 1);
    EXPECT_EQ(window.SetValue(5, 4, "Name"), -1);
    EXPECT_EQ(window.GetColumnMonospaced(4), 2);
    // Columns 0 to 3 now come into being, so column 3 is real for the first time after its font
    // was already decided.
    for (int column = 0; column < 4; ++column)
        window.AddColumn(QString::number(column));
    window.AddRow();
    EXPECT_EQ(window.SetValue(0, 3, "Name"), 0);
    // "Name" on its own would give 2. The 1 left by the refused "0x10" still holds, so adding a
    // column does not reset the font decided for its index.
    EXPECT_EQ(window.GetColumnMonospaced(3), 1);
}

TEST_F(PluginWindowTest, RowsAndColumnsKeepOneCellPerColumn)
{
    CPluginWindow window;
    CModelCheck check(window.GetPluginModel());
    // A row added before any column has no cells.
    EXPECT_EQ(window.AddRow(), 0);
    EXPECT_EQ(window.GetRowCount(), 1);
    // GetCell returns a null pointer where there is no cell, even though row 0 itself exists, so
    // callers have to check the pointer.
    EXPECT_EQ(window.GetPluginModel()->GetCell(0, 0), nullptr);
    EXPECT_EQ(window.AddColumn("Name"), 0);
    // Adding a column gives each existing row an empty cell, unlike the single blank that a new
    // row gets. The pointer is used up before the next change to the table.
    const PLUGIN_CELL* cell = window.GetPluginModel()->GetCell(0, 0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text, "");
    EXPECT_TRUE(cell->icon.isNull());
    EXPECT_FALSE(cell->color.isValid());
    // A row added later has one blank per column.
    window.AddColumn("Id");
    window.AddRow();
    EXPECT_EQ(window.GetValue(1, 0), " ");
    EXPECT_EQ(window.GetValue(1, 1), " ");
    window.SetValue(1, 1, "B");
    window.SetValue(0, 1, "A");
    // Cells have to move with their columns: "A" and "B" were written to column 1 and must be
    // found in column 0 once the column before it is gone.
    EXPECT_EQ(window.DeleteColumn(0), 0);
    EXPECT_EQ(window.GetColumnCount(), 1);
    EXPECT_EQ(TableColumn(window, 0), (QStringList{"A", "B"}));
    EXPECT_EQ(window.DeleteRow(0), 0);
    EXPECT_EQ(TableColumn(window, 0), QStringList{"B"});
    // Removing the last column leaves the row standing without cells, the same state as at the
    // start of the test.
    EXPECT_EQ(window.DeleteColumn(0), 0);
    EXPECT_EQ(window.GetRowCount(), 1);
    EXPECT_EQ(window.GetPluginModel()->GetCell(0, 0), nullptr);
    // A row without cells can still be deleted. The second call fails because no row 0 is left.
    EXPECT_EQ(window.DeleteRow(0), 0);
    EXPECT_EQ(window.DeleteRow(0), -1);

    // The plugin's Clear empties the rows; the titles stay.
    FillPluginTable(window);
    // The deletions above left neither rows nor columns, so the fill started from nothing and
    // exactly its two titles must survive.
    window.Clear();
    EXPECT_EQ(window.GetRowCount(), 0);
    EXPECT_EQ(window.GetColumnCount(), 2);
    EXPECT_EQ(window.GetPluginModel()->headerData(0, Qt::Horizontal).toString(), "Id");
}

TEST_F(PluginWindowTest, HostQueriesFindRowsByFirstColumnAndColumnsByTitle)
{
    CPluginWindow window;
    FillPluginTable(window);
    EXPECT_EQ(window.FindItem("20"), 1);
    EXPECT_EQ(window.FindItem("Idle"), -1); // column 1 is not searched
    // The whole text has to match: "2" does not find "20".
    EXPECT_EQ(window.FindItem("2"), -1);
    for (const char* title : {"name", "NAME", "Name", "nAmE"})
        EXPECT_EQ(window.FindColumn(title), 1) << title;
    EXPECT_EQ(window.FindColumn("Id"), 0);
    // Titles match regardless of case but only in full, so the beginning of a title finds nothing.
    EXPECT_EQ(window.FindColumn("Nam"), -1);
    EXPECT_EQ(window.FindColumn(""), -1);
    EXPECT_EQ(window.GetItemText(2, 1), "Timer");
    EXPECT_FALSE(window.IsEmpty());
    EXPECT_TRUE(window.IsFlat());
    EXPECT_FALSE(window.IsClearOnHide());
}

TEST_F(PluginWindowTest, PluginWindowIdsNamesAndListViews)
{
    CPluginWindow plugin(nullptr, QStringLiteral("PluginWindow2"));
    EXPECT_EQ(plugin.GetPluginWindowId(), -1);
    plugin.SetPluginWindowId(2);
    EXPECT_EQ(plugin.GetPluginWindowId(), 2);
    EXPECT_TRUE(plugin.GetName().isEmpty());
    EXPECT_TRUE(plugin.windowTitle().isEmpty());
    // Id 0 brings its default name with it and sets both the name and the window title. Id 2 left
    // both empty.
    plugin.SetPluginWindowId(0);
    EXPECT_EQ(plugin.GetName(), "Tasks");
    EXPECT_EQ(plugin.windowTitle(), "Tasks");
    const U64 view = U64(reinterpret_cast<quintptr>(plugin.GetView()));
    // The id folds the view's 64-bit address into 32 bits, so the upper half takes part too. For
    // an address of 0x180000000 the shift gives 3, the exclusive or 0x180000003, and the cast
    // keeps 0x80000003.
    EXPECT_EQ(plugin.GetListViewId(), U32(view ^ (view >> 31)));
    EXPECT_EQ(plugin.GetWindowId(), 0u);
    CTaskWindow tasks;
    // The task window has id 0 from construction, without a call to SetPluginWindowId.
    EXPECT_EQ(tasks.GetPluginWindowId(), 0);
    EXPECT_NE(tasks.GetListViewId(), plugin.GetListViewId());
    EXPECT_EQ(CPluginWindow::GetDefaultWindowName(1), "");
    EXPECT_EQ(CPluginWindow::GetDefaultWindowName(0), "Tasks");
}

// ---- Task window ------------------------------------------------------------------------------------

class TaskWindowTest : public DisconnectedDeviceTest
{
protected:
    void SetUp() override
    {
        // The base class sets up first, before any window is created, and TearDown undoes the two
        // in the reverse order.
        DisconnectedDeviceTest::SetUp();
        host = std::make_unique<QMainWindow>();
        auto* content = new QWidget(host.get());
        auto* layout = new QVBoxLayout(content);
        tasks = new CTaskWindow(content);
        other = new QLineEdit(content);
        layout->addWidget(tasks);
        layout->addWidget(other);
        host->setCentralWidget(content);
        host->resize(400, 260);
        FillPluginTable(*tasks);
        host->show();
        // The row colours depend on which widget has the focus, and a widget gets the focus only
        // in an active window, so the tests must not start before activation.
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    }
    void TearDown() override
    {
        // Deleting the main window deletes its child widgets, including the task window and the
        // line edit. Both raw pointers dangle from here on and must not be used.
        host.reset();
        DisconnectedDeviceTest::TearDown();
    }
    void Click(int row) { ClickPluginRow(tasks, row); }
    QString RowColor(int row) const
    {
        // Column 1 is read because the icon that marks the active task sits in column 0. A cell
        // without a colour comes out as "#000000", the name of an invalid QColor, so the base
        // colour in an expectation means the row really was painted with it.
        const QModelIndex cell = tasks->GetPluginModel()->index(row, 1);
        return cell.data(Qt::BackgroundRole).value<QColor>().name();
    }
    QStringList RowColors() const
    {
        QStringList names;
        for (int row = 0; row < tasks->GetRowCount(); ++row)
            names << RowColor(row);
        return names;
    }

    std::unique_ptr<QMainWindow> host;
    CTaskWindow* tasks = nullptr;
    // A second widget that can take the focus away from the task window.
    QLineEdit* other = nullptr;
};

QString TaskColorName(int id)
{
    return Gui::GetColor(id).name();
}

TEST_F(TaskWindowTest, ActiveRowIsTheFirstWithAnIconInColumnZero)
{
    EXPECT_EQ(tasks->GetActiveTaskRow(), -1);
    // Only column 0 counts, so an icon in column 1 leaves the window without an active task.
    tasks->Invoke("SetIcon", 2, 1, "arrow-pc.png");
    EXPECT_EQ(tasks->GetActiveTaskRow(), -1);
    // An icon name outside the icon set gives no icon.
    tasks->Invoke("SetIcon", 1, 0, "running");
    EXPECT_EQ(tasks->GetActiveTaskRow(), -1);
    // The lower row gets its icon last, and both rows keep theirs. The result 1 is the first row
    // from the top with an icon.
    tasks->Invoke("SetIcon", 2, 0, "arrow-pc.png");
    tasks->Invoke("SetIcon", 1, 0, "arrow-pc.png");
    EXPECT_EQ(tasks->GetActiveTaskRow(), 1);
    EXPECT_FALSE(tasks->IsCurrentRow(tasks->GetPluginModel()->index(1, 0)));
}

TEST_F(TaskWindowTest, RowColoursFollowTheSelectionAndTheActiveTask)
{
    tasks->Invoke("SetIcon", 0, 0, "arrow-pc.png");
    const QString base = Gui::GetBaseColor().name();
    // Clicked, the window has the focus: the active window's colours.
    Click(1);
    ASSERT_TRUE(tasks->HasFocus());
    ASSERT_EQ(tasks->GetSelectedRow(), 1);
    // Row 1 is selected but has no icon, so it gets the call site colour. The active task in row 0
    // stays in the base colour as long as it is not the selected row.
    EXPECT_EQ(RowColors(), (QStringList{base, TaskColorName(Gui::COLOR_CALL_SITE_ACTIVE), base}));
    Click(0);
    ASSERT_EQ(tasks->GetSelectedRow(), 0);
    const QString pcActive = TaskColorName(Gui::COLOR_PC_ACTIVE);
    // Row 0 is both selected and active and takes the PC colour, while row 1 goes back to the base
    // colour.
    EXPECT_EQ(RowColors(), (QStringList{pcActive, base, base}));
    // Every cell of the row, as a colour name.
    EXPECT_EQ(tasks->GetPluginModel()->GetCell(0, 0)->color.name(), pcActive);
    // Keys move the selection as the mouse does.
    QTest::keyClick(tasks->GetView(), Qt::Key_Down);
    EXPECT_EQ(tasks->GetSelectedRow(), 1);

    // Selected while another window has the focus: the inactive window's colours.
    other->setFocus();
    // The checks below expect the inactive colours, so the focus must have left before the
    // selection moves.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tasks->HasFocus(); }));
    QItemSelectionModel* selection = tasks->GetView()->selectionModel();
    // The current index is moved in code because a click would bring the focus back. NoUpdate
    // leaves the selection alone; the change of the current row is enough to select the task. The
    // key press left row 1 current, so row 0 is a real change.
    selection->setCurrentIndex(tasks->GetPluginModel()->index(0, 0), QItemSelectionModel::NoUpdate);
    EXPECT_EQ(RowColors(), (QStringList{TaskColorName(Gui::COLOR_PC_INACTIVE), base, base}));
    selection->setCurrentIndex(tasks->GetPluginModel()->index(2, 0), QItemSelectionModel::NoUpdate);
    EXPECT_EQ(RowColors(), (QStringList{base, base, TaskColorName(Gui::COLOR_CALL_SITE_INACTIVE)}));
}

TEST_F(TaskWindowTest, OnlyTheUsersChoiceSelectsATask)
{
    // The view focused as the window came up, which made its first row current; the plugin's own
    // current row, a refill and a current row removed: none of them selects a task.
    tasks->Invoke("SetSelectedRow", 1);
    // The same request as the command above but called directly, so both ways in are covered.
    tasks->SetSelectedRow(2);
    tasks->Invoke("DeleteRow", 2);
    tasks->Clear();
    FillPluginTable(*tasks);
    tasks->Invoke("SetSelectedRow", 1);
    EXPECT_EQ(tasks->GetSelectedRow(), -1);
    // Without a user's choice the rows are not painted at all, not even in the base colour, so the
    // cell colours must still be invalid.
    for (int row = 0; row < tasks->GetRowCount(); ++row)
        EXPECT_FALSE(tasks->GetPluginModel()->GetCell(row, 0)->color.isValid()) << row;

    // Clicking the row the plugin made current changes nothing; another row does.
    Click(1);
    // Row 1 is current already, so the click changes no current row and there is nothing to take
    // as a choice.
    EXPECT_EQ(tasks->GetSelectedRow(), -1);
    Click(2);
    EXPECT_EQ(tasks->GetSelectedRow(), 2);
    // A selection change that leaves no current row keeps the last selection.
    tasks->GetView()->selectionModel()->clearCurrentIndex();
    EXPECT_EQ(tasks->GetSelectedRow(), 2);
}

TEST_F(TaskWindowTest, HaltForgetsTheSelectionAndResumeEmptiesTheTable)
{
    Click(2);
    ASSERT_EQ(tasks->GetSelectedRow(), 2);
    // Taken before the halt so that it can be compared afterwards: the halt drops the selected row
    // but does not repaint, and row 2 stays highlighted.
    const QStringList colors = RowColors();
    tasks->OnDeviceHaltDone(0x50, HALT_REASONS(0));
    EXPECT_EQ(tasks->GetSelectedRow(), -1);
    EXPECT_EQ(RowColors(), colors);
    // The click has to land on a row other than the current one, here row 2, or it would select
    // nothing. The same goes for row 0 further down.
    Click(1);
    ASSERT_EQ(tasks->GetSelectedRow(), 1);
    tasks->OnDeviceStepped(0x52);
    // A step forgets the selection just as a halt does, and the rows stay in both cases.
    EXPECT_EQ(tasks->GetSelectedRow(), -1);
    EXPECT_EQ(tasks->GetRowCount(), 3);

    Click(0);
    // Row 0 was selected just before, so the resume has a selection to forget. It removes the rows
    // but keeps the two columns, as Clear does.
    tasks->OnDeviceResumeDone(GO_USER);
    EXPECT_EQ(tasks->GetSelectedRow(), -1);
    EXPECT_EQ(tasks->GetRowCount(), 0);
    EXPECT_EQ(tasks->GetColumnCount(), 2);
}

} // namespace
