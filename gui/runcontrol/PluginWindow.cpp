/*
 * Holds the table an RTOS plugin fills with text, icons and colours, and shows it in a flat
 * window. A plugin command enters as a name with up to three QVariants; Invoke finds the name in a
 * table, converts the arguments and calls the window operation, which passes the change to the
 * model. The model announces each change to the views and answers their queries from the stored
 * cells and the window's fonts and highlight colours. While a command runs, a counter marks the
 * table as changing, so that a moved current row can be told from a user's choice.
 */
#include "gui/runcontrol/PluginWindow.h"

#include "app/NumberText.h"
#include "gui/framework/ColumnHeader.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/TreeView.h"
#include "script/Action.h"
#include "script/Plugin.h"

#include <QHeaderView>

#include <array>
#include <functional>

namespace {

// What a new row's cells show until the plugin writes them.
const QString kBlankCellText = QStringLiteral(" ");

// A number argument of a table command: an int as it is, a text read as a decimal number, 0 for
// anything else.
int PluginArgInt(const QVariant& arg)
{
    if (arg.typeId() == QMetaType::QString || arg.typeId() == QMetaType::QByteArray)
        return Util::TextToInteger<int>(arg.toString(), nullptr, 10);
    // An omitted argument is an invalid QVariant: toInt fails and it counts as 0, so "DeleteRow"
    // without a number addresses row 0.
    bool ok = false;
    const int value = arg.toInt(&ok);
    return ok ? value : 0;
}

QString PluginArgText(const QVariant& arg)
{
    return arg.toString();
}

// The table commands in the order a name is matched.
struct PLUGIN_COMMAND
{
    const char* name;
    void (*run)(CPluginWindow& window, const QVariant& a1, const QVariant& a2, const QVariant& a3);
};

// The array size must equal the number of entries: a spare one would have a null name and a null
// function, and an empty command would match it. The lambdas capture nothing, which lets them
// convert to plain function pointers.
const std::array<PLUGIN_COMMAND, 9> kPluginCommands = {{
    {"SetColor",
     [](CPluginWindow& w, const QVariant& a1, const QVariant& a2, const QVariant& a3) {
         w.SetColor(PluginArgInt(a1), PluginArgInt(a2), PluginArgText(a3));
     }},
    {"SetValue",
     [](CPluginWindow& w, const QVariant& a1, const QVariant& a2, const QVariant& a3) {
         w.SetValue(PluginArgInt(a1), PluginArgInt(a2), PluginArgText(a3));
     }},
    {"SetIcon", [](CPluginWindow& w, const QVariant& a1, const QVariant& a2,
                   const QVariant& a3) { w.SetIcon(PluginArgInt(a1), PluginArgInt(a2), PluginArgText(a3)); }},
    {"AddColumn", [](CPluginWindow& w, const QVariant& a1, const QVariant&,
                     const QVariant&) { w.AddColumn(PluginArgText(a1)); }},
    {"DeleteColumn", [](CPluginWindow& w, const QVariant& a1, const QVariant&,
                        const QVariant&) { w.DeleteColumn(PluginArgInt(a1)); }},
    {"SetColumnWidth", [](CPluginWindow& w, const QVariant& a1, const QVariant& a2,
                          const QVariant&) { w.SetColumnWidth(PluginArgInt(a1), PluginArgInt(a2)); }},
    {"SetSelectedRow", [](CPluginWindow& w, const QVariant& a1, const QVariant&,
                          const QVariant&) { w.SetSelectedRow(PluginArgInt(a1)); }},
    {"AddRow", [](CPluginWindow& w, const QVariant&, const QVariant&, const QVariant&) { w.AddRow(); }},
    {"DeleteRow", [](CPluginWindow& w, const QVariant& a1, const QVariant&,
                     const QVariant&) { w.DeleteRow(PluginArgInt(a1)); }},
}};

} // namespace

// ---- Model ------------------------------------------------------------------------------------------

CPluginDataModel::CPluginDataModel(CPluginWindow* window) : CTableModel(window), m_window(window)
{
    setObjectName(QStringLiteral("PLUGIN_DATA_MODEL"));
}

// The new column goes last. Titles and rows both grow between begin and end, so no view sees a row
// shorter than the header. Cells added to existing rows start with empty text, unlike the blank
// cells of AddRow.
int CPluginDataModel::AddColumn(const QString& title)
{
    const int column = int(m_titles.size());
    beginInsertColumns(QModelIndex(), column, column);
    m_titles.append(title);
    for (QList<PLUGIN_CELL>& row : m_rows)
        row.append(PLUGIN_CELL());
    endInsertColumns();
    return 0;
}

int CPluginDataModel::DeleteColumn(int column)
{
    // The range test has to precede beginRemoveColumns, which must announce only columns that
    // exist.
    if (column < 0 || column >= m_titles.size()) return -1;
    beginRemoveColumns(QModelIndex(), column, column);
    m_titles.removeAt(column);
    for (QList<PLUGIN_CELL>& row : m_rows)
        row.removeAt(column);
    endRemoveColumns();
    return 0;
}

int CPluginDataModel::AddRow()
{
    const int row = int(m_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    // One cell per title keeps every row as wide as the header; with no columns yet the row is
    // empty and AddColumn widens it later.
    m_rows.append(QList<PLUGIN_CELL>(m_titles.size(), PLUGIN_CELL{kBlankCellText, QIcon(), QColor()}));
    endInsertRows();
    return 0;
}

int CPluginDataModel::DeleteRow(int row)
{
    if (row < 0 || row >= m_rows.size()) return -1;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    return 0;
}

// Testing the column against the titles is enough because every row has that many cells. The
// pointer leads into the row's own storage, so use it at once: the next change of the table can
// invalidate it.
const PLUGIN_CELL* CPluginDataModel::GetCell(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_titles.size()) return nullptr;
    return &m_rows[row][column];
}

void CPluginDataModel::CellChanged(int row, int column)
{
    // The index is built from a position that SetCellPart has already checked through GetCell; the
    // range is this one cell, so the views need not refresh others.
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell);
}

void CPluginDataModel::ResetModel()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int CPluginDataModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CPluginDataModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_titles.size());
}

// Without ItemIsSelectable a row can still be the current one, which is what SetSelectedRow sets.
Qt::ItemFlags CPluginDataModel::flags(const QModelIndex& index) const
{
    // The task window colours its rows itself: no row is ever selected.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

QVariant CPluginDataModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.parent().isValid()) return QVariant();
    const PLUGIN_CELL* cell = GetCell(index.row(), index.column());
    if (!cell) return QVariant();
    const bool highlights = m_window && m_window->IsColumnHighlightChanges(index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
        return cell->text;
    case Qt::DecorationRole:
        return cell->icon.isNull() ? QVariant() : QVariant(cell->icon);
    case Qt::BackgroundRole:
        // The plugin's own colour wins over the change highlight. The highlight also leaves out
        // the current row; that test takes a view index, hence MapFromSource, while the colour
        // lookup takes the model's index.
        if (cell->color.isValid()) return cell->color;
        if (highlights && !m_window->IsCurrentRow(m_window->MapFromSource(index)))
            return QColor::fromRgba(m_window->GetItemBackgroundColor(index));
        return QVariant();
    case Qt::ForegroundRole:
        // The text colour follows the highlight even in the current row and in cells the plugin
        // has coloured.
        return highlights ? QVariant(QColor::fromRgba(m_window->GetItemTextColor(index))) : QVariant();
    case Qt::FontRole:
        return m_window ? QVariant(m_window->GetColumnFont(index.column())) : QVariant();
    case Qt::SizeHintRole:
        return m_window ? QVariant(m_window->GetItemSizeHint(index)) : QVariant();
    default:
        // Neither sort keys (user roles 32 and 33) nor anything else.
        return QVariant();
    }
}

QVariant CPluginDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The titles are the plugin's texts; the other roles are every table window's.
    if (role == Qt::DisplayRole)
        return orientation == Qt::Horizontal && section >= 0 && section < m_titles.size() ? m_titles[section]
                                                                                          : QVariant();
    return ColumnHeaderData(m_window, nullptr, int(m_titles.size()), section, orientation, role);
}

// ---- Window -----------------------------------------------------------------------------------------

CPluginWindow::CPluginWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags)
    : CModelViewWindow(parent, name, flags)
{
    auto* view = new CTreeView(this);
    view->setRootIsDecorated(false);
    SetView(view, true);
    // The plugin addresses rows by its own order: the view never sorts them.
    SetSortingEnabled(false);
    // m_table is null until here, which is why the table operations test it.
    m_table = new CPluginDataModel(this);
    SetModel(m_table);
    SetClearOnHide(false);
}

CPluginWindow::~CPluginWindow()
{
    Action::UnlinkWindowActions(this);
}

QString CPluginWindow::GetDefaultWindowName(int id)
{
    return Plugin::GetDefaultWindowName(id);
}

int CPluginWindow::GetPluginWindowId()
{
    return m_pluginWindowId;
}

void CPluginWindow::SetPluginWindowId(int id)
{
    // The id has to be stored first, since GetName derives the title from it.
    m_pluginWindowId = id;
    setWindowTitle(GetName());
}

QString CPluginWindow::GetName()
{
    return GetDefaultWindowName(m_pluginWindowId);
}

// ---- Table operations -------------------------------------------------------------------------------

QIcon CPluginWindow::GetIcon(int row, int column)
{
    const PLUGIN_CELL* cell = m_table ? m_table->GetCell(row, column) : nullptr;
    return cell ? cell->icon : QIcon();
}

QString CPluginWindow::GetValue(int row, int column)
{
    const PLUGIN_CELL* cell = m_table ? m_table->GetCell(row, column) : nullptr;
    return cell ? cell->text : QString();
}

int CPluginWindow::FindColumn(const QString& title)
{
    if (!m_table) return -1;
    const QStringList& titles = m_table->GetTitles();
    for (int column = 0; column < titles.size(); ++column) {
        if (titles[column].compare(title, Qt::CaseInsensitive) == 0) return column;
    }
    return -1;
}

int CPluginWindow::SetColor(int row, int column, const QString& color)
{
    // A colour text Qt can't read gives an invalid QColor, which data() treats as no colour of its
    // own.
    return m_table ? m_table->SetCellPart(row, column, &PLUGIN_CELL::color, QColor(color)) : -1;
}

int CPluginWindow::SetValue(int row, int column, const QString& text)
{
    if (!m_table) return -1;
    // Only a column without a value kind takes its font from the text: "25" as first text gives
    // the value font, "Idle" the name font. The blank text of a new row doesn't count, as AddRow
    // writes it straight into the model.
    if (!m_columnValueKinds.contains(column)) SetColumnFont(column, text);
    return m_table->SetCellPart(row, column, &PLUGIN_CELL::text, text);
}

int CPluginWindow::SetIcon(int row, int column, const QString& name)
{
    return m_table ? m_table->SetCellPart(row, column, &PLUGIN_CELL::icon, Gui::GetIcon(name)) : -1;
}

int CPluginWindow::SetSelectedRow(int row)
{
    if (!m_table) return -1;
    CTableChange change(this);
    // A row outside the table yields an invalid index, and the result is still 0.
    SetCurrentIndex(MapFromSource(m_table->index(row, 0)));
    return 0;
}

int CPluginWindow::SetColumnWidth(int column, int width)
{
    // The minimum is set before the fit, so that the fit already takes it into account.
    SetColumnMinWidth(column, width);
    AutoSizeColumn(column, true);
    return 0;
}

void CPluginWindow::SetColumnFont(int column, const QString& sample)
{
    U64 value = 0;
    const bool number = Util::ReadUnsigned(sample, ~U64(0), &value, 0);
    // Monospaced kind 1 is the value font, 2 the name font.
    SetColumnMonospaced(column, number ? 1 : 2);
}

int CPluginWindow::AddColumn(const QString& title)
{
    if (!m_table) return -1;
    CTableChange change(this);
    return m_table->AddColumn(title);
}

int CPluginWindow::DeleteColumn(int column)
{
    if (!m_table) return -1;
    CTableChange change(this);
    return m_table->DeleteColumn(column);
}

int CPluginWindow::AddRow()
{
    if (!m_table) return -1;
    CTableChange change(this);
    const int result = m_table->AddRow();
    // Sent while the change mark is still set, so directly connected slots run with
    // IsChangingTable() true.
    emit ContentChanged();
    return result;
}

int CPluginWindow::DeleteRow(int row)
{
    if (!m_table) return -1;
    CTableChange change(this);
    const int result = m_table->DeleteRow(row);
    // A row that does not exist changes nothing, so no signal is sent for it.
    if (result == 0) emit ContentChanged();
    return result;
}

// ---- What the plugin host calls ---------------------------------------------------------------------

U32 CPluginWindow::GetWindowId() const
{
    // Before an id is set, -1 becomes 4294967295 here.
    return U32(m_pluginWindowId);
}

U32 CPluginWindow::GetListViewId() const
{
    // Derived from the view's address, so the id holds only for the life of this view and must not
    // be stored across runs.
    return Plugin::FoldListViewId(GetView());
}

int CPluginWindow::GetRowCount() const
{
    return m_table ? m_table->rowCount() : 0;
}

int CPluginWindow::GetColumnCount() const
{
    return m_table ? m_table->columnCount() : 0;
}

QString CPluginWindow::GetItemText(int row, int column) const
{
    const PLUGIN_CELL* cell = m_table ? m_table->GetCell(row, column) : nullptr;
    return cell ? cell->text : QString();
}

int CPluginWindow::FindItem(const QString& text) const
{
    for (int row = 0; row < GetRowCount(); ++row) {
        // Letter case counts here, unlike in FindColumn.
        if (GetItemText(row, 0) == text) return row;
    }
    return -1;
}

void CPluginWindow::Invoke(const QString& command, const QVariant& arg1, const QVariant& arg2,
                           const QVariant& arg3)
{
    for (const PLUGIN_COMMAND& entry : kPluginCommands) {
        if (command.compare(QLatin1String(entry.name), Qt::CaseInsensitive) != 0) continue;
        // The mark is a counter because operations nest: for "AddRow" it goes to 1 here, to 2
        // inside AddRow and back to 1 on return, so the table still counts as changing until the
        // command ends. The operation's result is dropped.
        CTableChange change(this);
        entry.run(*this, arg1, arg2, arg3);
        return;
    }
}

void CPluginWindow::Clear()
{
    // Covers the base class's clearing, during which the current row can vanish without the user
    // having chosen another.
    CTableChange change(this);
    CModelViewWindow::Clear();
}

// ---- Window operations ------------------------------------------------------------------------------

bool CPluginWindow::IsEmpty()
{
    // False even for a table without rows.
    return false;
}

bool CPluginWindow::IsVisible()
{
    return CWindow::IsVisible();
}

bool CPluginWindow::IsFlat()
{
    return true;
}

void CPluginWindow::ConnectSignals() {}

void CPluginWindow::OnVisibilityChanged(bool visible)
{
    // The id test keeps the unset -1 from being sent as a huge unsigned id.
    if (visible && m_pluginWindowId >= 0) Plugin::RequestWindowUpdate(U32(m_pluginWindowId));
    CWindow::OnVisibilityChanged(visible);
}

// A move of the current row has no effect here; an override that reacts to it can ask
// IsChangingTable() whether the program caused it.
void CPluginWindow::OnSelectionChanged(QModelIndex /*current*/, QModelIndex /*previous*/) {}
