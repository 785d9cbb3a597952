/*
 * Presents a list of data-breakpoint records as a flat table for the view. The window replaces the
 * whole list through SetWatchpoints, and the view then pulls texts, icons, check marks and fonts
 * through data. Input goes the other way: ticking a box reaches setData, which sends the record's
 * arguments to a command and leaves the list alone. Fonts, size hints and the number format come
 * from the owning window, if there is one.
 */
#include "gui/runcontrol/WatchpointsDataModel.h"

#include "app/ScriptConst.h"
#include "app/TypeNames.h"
#include "app/ValueText.h"
#include "device/DeviceBP.h"
#include "gui/framework/Look.h"
#include "gui/framework/ModelViewWindow.h"
#include "gui/framework/ColumnHeader.h"
#include "script/Action.h"

namespace {

// The order must match the COLUMNS enum, because the column number is the index. A new column
// needs its title at the same position.
const char* const kWatchpointHeaders[CWatchpointsDataModel::COL_COUNT] = {
    "Address", "Address Mask", "Symbol", "On", "Access Type", "Access Size", "Match Value", "Value Mask"};

// The display text of a constant name; empty for a value that names no constant.
QString ConstDisplayText(const char* name)
{
    if (name == nullptr || *name == '\0') return QString();
    return QString::fromLatin1(Script::GetConstText(name));
}

} // namespace

CWatchpointsDataModel::CWatchpointsDataModel(CModelViewWindow* window) : CTableModel(window) {}

// Replaces all rows in one reset. Indexes held by views become invalid, so a caller that wants to
// keep its position must save row numbers first.
void CWatchpointsDataModel::SetWatchpoints(const QWatchpoints& watchpoints)
{
    beginResetModel();
    m_watchpoints = watchpoints;
    endResetModel();
}

const CWatchpoint& CWatchpointsDataModel::GetWatchpoint(const QModelIndex& index) const
{
    // The function returns a reference, so the fallback must outlive the call. References to real
    // rows last only until the list changes; callers that go on to run commands take a copy.
    static const CWatchpoint none = CWatchpoint::Defaults();
    if (!index.isValid() || index.row() < 0 || index.row() >= m_watchpoints.size()) return none;
    return m_watchpoints[index.row()];
}

void CWatchpointsDataModel::ResetModel()
{
    beginResetModel();
    m_watchpoints.clear();
    endResetModel();
}

int CWatchpointsDataModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent reports none; otherwise a tree view would nest the
    // table inside itself.
    return parent.isValid() ? 0 : int(m_watchpoints.size());
}

int CWatchpointsDataModel::columnCount(const QModelIndex& /*parent*/) const
{
    return COL_COUNT;
}

QString CWatchpointsDataModel::GetText(const CWatchpoint& wp, int column) const
{
    switch (column) {
    case COL_ADDRESS:
        return QString::asprintf("%.8X", wp.address);
    case COL_ADDR_MASK:
        return QString::asprintf("%.8X", wp.addrMask);
    case COL_SYMBOL:
        return wp.GetSymbolName();
    case COL_ACCESS_TYPE:
        return ConstDisplayText(Util::AccessTypeName(int(wp.access)));
    case COL_ACCESS_SIZE:
        return ConstDisplayText(Util::AccessSizeName(int(wp.size)));
    // The one column that follows the display format chosen in the window; addresses and masks
    // stay hexadecimal. Without a window, hexadecimal is used here too.
    case COL_MATCH_VALUE: {
        CModelViewWindow* window = const_cast<CWatchpointsDataModel*>(this)->GetWindow();
        const int format = window ? window->GetDisplayFormat() : DISPLAY_FORMAT_HEX;
        return Util::FormatValue(&wp.value, BT_UINT, format, 8, false, false);
    }
    case COL_VALUE_MASK:
        return QString::asprintf("%.8X", wp.valueMask);
    // Also covers the On column, which has no text because its check box says it all.
    default:
        return QString();
    }
}

QVariant CWatchpointsDataModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_watchpoints.size() || index.column() >= COL_COUNT)
        return QVariant();
    const CWatchpoint& wp = m_watchpoints[index.row()];
    const int column = index.column();
    CModelViewWindow* window = const_cast<CWatchpointsDataModel*>(this)->GetWindow();
    switch (role) {
    case Qt::DisplayRole:
        return GetText(wp, column);
    case Qt::DecorationRole:
        // Only the address column carries an icon, and only for records that are on or disabled.
        if (column != COL_ADDRESS) return QVariant();
        if (wp.state == BP_STATE_ON) return Gui::GetPixmap(QStringLiteral("watchpoint-small.png"), true);
        if (wp.state == BP_STATE_DISABLED)
            return Gui::GetPixmap(QStringLiteral("watchpoint-small-disabled.png"), true);
        return QVariant();
    case Qt::CheckStateRole:
        if (column != COL_ON) return QVariant();
        // On is checked and an unknown state is half checked; the rest, including disabled, is
        // unchecked.
        if (wp.state == BP_STATE_ON) return int(Qt::Checked);
        return int(wp.state == BP_STATE_UNKNOWN ? Qt::PartiallyChecked : Qt::Unchecked);
    case Qt::ToolTipRole:
        return const_cast<CWatchpointsDataModel*>(this)->GetToolTipText(
            index, QStringLiteral("Data BP @ ") + QString::asprintf("%.8X", wp.address), {});
    case Qt::FontRole:
        return window ? QVariant(window->GetColumnFont(column)) : QVariant();
    case Qt::SizeHintRole:
        return window ? QVariant(window->GetItemSizeHint(index)) : QVariant();
    default:
        return QVariant();
    }
}

QVariant CWatchpointsDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return ColumnHeaderData(const_cast<CWatchpointsDataModel*>(this)->GetWindow(), kWatchpointHeaders,
                            COL_COUNT, section, orientation, role);
}

Qt::ItemFlags CWatchpointsDataModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    if (index.column() == COL_ON) return Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
    // Items are not selectable, so the window relies on the clicked row and the view's current
    // index instead.
    return Qt::ItemIsEnabled;
}

bool CWatchpointsDataModel::setData(const QModelIndex& index, const QVariant& value, int /*role*/)
{
    if (!index.isValid()) return false;
    // Edits to other columns are accepted without effect.
    if (index.column() != COL_ON) return true;
    // A copy, so the record stays valid even if the list is replaced while the command runs.
    const CWatchpoint wp = GetWatchpoint(index);
    // A check-state value arrives as 0 or 2; either way marked means enable.
    const int id = value.toInt() != 0 ? Action::CMD_BreakEnableOnData : Action::CMD_BreakDisableOnData;
    Action::SetArgList(id, wp.ToArgList());
    Action::Trigger(id);
    return true;
}

// Removes rows from this list only; the device table is not touched, so the next refresh brings
// back what the device still holds.
bool CWatchpointsDataModel::removeRows(int first, int count, const QModelIndex& parent)
{
    if (first < 0 || count < 1) return false;
    if (first == 0 && count == m_watchpoints.size()) {
        ResetModel();
        return true;
    }
    // Views may only be told of rows that exist.
    const int last = int(qMin<qsizetype>(qsizetype(first) + count, m_watchpoints.size())) - 1;
    // With 5 rows, first 3 and count 4, last is min(7, 5) - 1 = 4, and rows 3 and 4 go. With first
    // 6, last is 4 and nothing is removed, which still counts as success.
    if (last < first) return true;
    BeginRemoveRows(parent, first, last);
    // Removal is always at the same position, because the following records move down by one each
    // time.
    for (int i = first; i <= last; ++i)
        m_watchpoints.removeAt(first);
    EndRemoveRows();
    return true;
}
