/*
 * Gives GUI tests small item models with known content, and windows that show them. A flat list, a
 * tree and a list of values read on demand all build their cells through one shared base, which
 * turns a cell's text into its display, size hint and tool tip. The tree keeps its nodes in one
 * vector whose positions serve as item ids, so an id taken from an index leads straight to its
 * node. The value model obtains numbers from a reader callback during a refresh, or later through
 * a delivery, and reports a change when the stored number differs. Both window constructors set
 * the view first, then the model, then pass the model's resets on as content changes.
 */
#include "ModelViewDemo.h"

#include "gui/framework/Colors.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/TreeView.h"

namespace {

QSize RowSizeHint(CModelViewWindow* window, const QString& text)
{
    // Without a window the height comes from the item font's line height plus 3, so a model can
    // also give size hints on its own.
    const int height = window ? window->GetRowHeight() : Gui::GetLineHeight(Gui::FONT_ITEM_NAME) + 3;
    return QSize(Gui::GetTextWidth(Gui::FONT_ITEM_NAME, text) + 8, height);
}

QString AddressText(U32 address)
{
    // Pads to eight hex digits with zeros: 0x40 becomes "0x00000040".
    return QStringLiteral("0x%1").arg(address, 8, 16, QLatin1Char('0'));
}

} // namespace

// ---- Shared -------------------------------------------------------------------------------------

CDemoModel::CDemoModel(CModelViewWindow* window, QStringList titles)
    : CTableModel(window), m_titles(std::move(titles))
{
}

int CDemoModel::columnCount(const QModelIndex& /*parent*/) const
{
    return int(m_titles.size());
}

QVariant CDemoModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
    // A section outside the titles yields an empty variant rather than an out-of-range read.
    return section >= 0 && section < m_titles.size() ? QVariant(m_titles[section]) : QVariant();
}

QVariant CDemoModel::CellData(const QModelIndex& index, const QString& text, int role) const
{
    // Qt asks for cell data through const methods; the cast gives the window and tool tip calls
    // below a non-const object.
    CDemoModel* self = const_cast<CDemoModel*>(this);
    switch (role) {
    case Qt::DisplayRole:
        return text;
    case Qt::SizeHintRole:
        return RowSizeHint(self->GetWindow(), text);
    case Qt::ToolTipRole:
        return self->GetToolTipText(index, QString(), {});
    default:
        return QVariant();
    }
}

// ---- List ---------------------------------------------------------------------------------------

CDemoListModel::CDemoListModel(CModelViewWindow* window)
    : CDemoModel(window, {QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("Type")})
{
}

void CDemoListModel::SetRecords(std::vector<DemoRecord> records)
{
    // The records are replaced between the two reset calls, so views drop their old indexes before
    // they read the new rows.
    beginResetModel();
    m_records = std::move(records);
    endResetModel();
}

void CDemoListModel::InsertRecords(int row, const std::vector<DemoRecord>& records)
{
    // An empty insert must stop here: the last row announced below would be row - 1, which is no
    // valid range for Qt.
    if (records.empty()) return;
    // The last row is inclusive: two records at row 2 are announced as rows 2 to 3. The row must
    // lie between 0 and the current size, because it is not checked.
    beginInsertRows(QModelIndex(), row, row + int(records.size()) - 1);
    m_records.insert(m_records.begin() + row, records.begin(), records.end());
    endInsertRows();
}

int CDemoListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent means a list item, and list items have no children.
    return parent.isValid() ? 0 : int(m_records.size());
}

QVariant CDemoListModel::data(const QModelIndex& index, int role) const
{
    // Rejects invalid indexes, indexes of another model and positions out of range, so the row
    // below can be used unchecked.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return QVariant();
    const DemoRecord& record = m_records[size_t(index.row())];
    return CellData(index,
                    index.column() == 0   ? record.name
                    : index.column() == 1 ? record.value
                                          : record.type,
                    role);
}

bool CDemoListModel::removeRows(int row, int count, const QModelIndex& parent)
{
    // The range may end exactly at the last row: of five rows, row 3 with count 2 passes and count
    // 3 is refused.
    if (parent.isValid() || row < 0 || count <= 0 || row + count > rowCount()) return false;
    // The announced last row is inclusive, while the end of the erase below is exclusive, hence
    // the - 1 here alone.
    BeginRemoveRows(parent, row, row + count - 1);
    m_records.erase(m_records.begin() + row, m_records.begin() + row + count);
    EndRemoveRows();
    return true;
}

// ---- Tree ---------------------------------------------------------------------------------------

CDemoTreeModel::CDemoTreeModel(CModelViewWindow* window)
    : CDemoModel(window, {QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("Address"),
                          QStringLiteral("Type")}),
      m_nodes(1)
{
}

// Adds the variable and, by recursion, all its members, and returns the id. A node comes before
// its members: in a fresh tree a variable with three plain members gets id 1, its members 2 to 4.
// The new node is not entered in its parent's child list; the caller does that.
quintptr CDemoTreeModel::AddNode(const DemoVariable& variable, quintptr parent, int row)
{
    const quintptr id = m_nodes.size();
    m_nodes.push_back(Node{variable, parent, row, {}});
    // The members become nodes of their own, so the copy kept in this node need not hold them a
    // second time.
    m_nodes[id].var.members.clear();
    for (int member = 0; member < int(variable.members.size()); ++member) {
        // The recursion can reallocate m_nodes, so the child id is taken first and the node is
        // looked up again afterwards. A reference to the node held across this call could dangle.
        const quintptr child = AddNode(variable.members[size_t(member)], id, member);
        m_nodes[id].children.push_back(child);
    }
    return id;
}

void CDemoTreeModel::SetVariables(const std::vector<DemoVariable>& variables)
{
    beginResetModel();
    // Leaves just the root in slot 0, so ids start at 1 again and those handed out earlier lose
    // their meaning. The surrounding reset tells views to discard them.
    m_nodes.assign(1, Node{});
    for (int row = 0; row < int(variables.size()); ++row) {
        const quintptr id = AddNode(variables[size_t(row)], 0, row);
        m_nodes[0].children.push_back(id);
    }
    endResetModel();
}

void CDemoTreeModel::InsertVariable(int row, const DemoVariable& variable)
{
    beginInsertRows(QModelIndex(), row, row);
    // New nodes go to the end of m_nodes wherever the row is, so the ids inside existing indexes
    // stay valid.
    const quintptr id = AddNode(variable, 0, row);
    m_nodes[0].children.insert(m_nodes[0].children.begin() + row, id);
    // Variables behind the new one have moved down by one. Their stored rows must follow before
    // the insert ends, since parent() builds indexes from them.
    Renumber(0);
    endInsertRows();
}

void CDemoTreeModel::Renumber(quintptr parent)
{
    const std::vector<quintptr>& children = m_nodes[parent].children;
    for (int row = 0; row < int(children.size()); ++row)
        m_nodes[children[size_t(row)]].row = row;
}

const std::vector<quintptr>& CDemoTreeModel::ChildrenOf(quintptr id) const
{
    return m_nodes[id].children;
}

const CDemoTreeModel::Node* CDemoTreeModel::NodeOf(const QModelIndex& index) const
{
    // An index of another model, such as a proxy, carries an id that means nothing here. Id 0 also
    // gives null, so callers handle the root themselves.
    if (!index.isValid() || index.model() != this) return nullptr;
    const quintptr id = index.internalId();
    return id > 0 && id < m_nodes.size() ? &m_nodes[id] : nullptr;
}

QModelIndex CDemoTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= columnCount() || row < 0) return QModelIndex();
    const quintptr parentId = parent.isValid() ? parent.internalId() : 0;
    // Children hang on column 0 alone, the usual Qt convention; rowCount() keeps the same rule,
    // and the two must agree.
    if (parent.isValid() && (parent.column() != 0 || !NodeOf(parent))) return QModelIndex();
    const std::vector<quintptr>& children = ChildrenOf(parentId);
    return row < int(children.size()) ? createIndex(row, column, children[size_t(row)]) : QModelIndex();
}

QModelIndex CDemoTreeModel::parent(const QModelIndex& child) const
{
    const Node* node = NodeOf(child);
    // A top-level item has the root as its parent, which Qt expects to see as an invalid index.
    if (!node || node->parent == 0) return QModelIndex();
    // Uses the row stored in the parent node, which saves a search through the grandparent's
    // children but depends on Renumber() after each shift.
    return createIndex(m_nodes[node->parent].row, 0, node->parent);
}

bool CDemoTreeModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

int CDemoTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid()) return int(m_nodes[0].children.size());
    const Node* node = NodeOf(parent);
    return node && parent.column() == 0 ? int(node->children.size()) : 0;
}

QVariant CDemoTreeModel::data(const QModelIndex& index, int role) const
{
    const Node* node = NodeOf(index);
    if (!node) return QVariant();
    const DemoVariable& var = node->var;
    const QString text = index.column() == 0   ? var.name
                         : index.column() == 1 ? var.value
                         : index.column() == 2 ? AddressText(var.address)
                                               : var.type;
    switch (role) {
    case Qt::UserRole + 1: // value key; structures have no value of their own
        return var.value.isEmpty() ? qint64(-1) : qint64(var.address);
    case Qt::UserRole + 3: { // item key, stable across rebuilds; a first member shares its address
        int depth = 0;
        for (quintptr up = node->parent; up != 0; up = m_nodes[up].parent)
            ++depth;
        // Each level adds 0x01000000. A structure at 0x20000000, its first field and that field's
        // first element share the address but get the keys 0x20000000, 0x21000000 and 0x22000000.
        return var.address == 0 ? 0u : uint(var.address) + uint(depth) * 0x01000000u;
    }
    default:
        return CellData(index, text, role);
    }
}

bool CDemoTreeModel::removeRows(int row, int count, const QModelIndex& parent)
{
    // Top-level rows only; their nodes stay unused so that other ids do not move.
    if (parent.isValid() || row < 0 || count <= 0 || row + count > rowCount()) return false;
    BeginRemoveRows(parent, row, row + count - 1);
    std::vector<quintptr>& top = m_nodes[0].children;
    top.erase(top.begin() + row, top.begin() + row + count);
    // Closes the gap in the stored rows: after row 1 is removed, the node from row 2 has to say 1.
    Renumber(0);
    EndRemoveRows();
    return true;
}

// ---- Values -------------------------------------------------------------------------------------

CDemoValueModel::CDemoValueModel(CModelViewWindow* window, QStringList names, Reader reader)
    : CDemoModel(window, {QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("Instruction")}),
      m_names(std::move(names)), m_values(size_t(m_names.size()), -1), m_reader(std::move(reader))
{
}

QModelIndex CDemoValueModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return QModelIndex();
    // The id is the row plus 1, so row 0 has id 1 and id 0 stays unused, as in the tree.
    return createIndex(row, column, quintptr(row + 1));
}

int CDemoValueModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_names.size());
}

QString CDemoValueModel::ValueText(int row) const
{
    // The 64-bit type keeps -1 apart from every U32, so 0xFFFFFFFF is shown as a value and not
    // taken for unread.
    const qint64 value = m_values[size_t(row)];
    return value < 0 ? QString() : AddressText(U32(value));
}

QVariant CDemoValueModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return QVariant();
    const int row = index.row();
    // Reading any role marks the row, so a test can tell which rows a repaint or refresh touched.
    if (recordReads) rowsRead.insert(row);
    CModelViewWindow* window = const_cast<CDemoValueModel*>(this)->GetWindow();
    switch (role) {
    case Qt::UserRole + 1:
        return m_values[size_t(row)];
    case Qt::ForegroundRole:
        // The selected row's colours come before those of the window, so a change highlight does
        // not show there.
        if (row == selectedRow) return QColor(Qt::white);
        return window ? QColor::fromRgba(window->GetItemTextColor(index)) : QVariant();
    case Qt::BackgroundRole:
        if (row == selectedRow) return Gui::GetColor(Gui::COLOR_HIGHLIGHT_DARK);
        return window ? QColor::fromRgba(window->GetItemBackgroundColor(index)) : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == 1 ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    default:
        // Instructions may be missing or fewer than the names: value() gives an empty string past
        // the end of the list.
        return CellData(index,
                        index.column() == 0   ? m_names[row]
                        : index.column() == 1 ? ValueText(row)
                                              : m_instructions.value(row),
                        role);
    }
}

bool CDemoValueModel::Store(int row, U32 value)
{
    // An unread row holds -1, which no U32 equals, so the first value stored counts as a change,
    // even 0.
    const bool changed = m_values[size_t(row)] != qint64(value);
    m_values[size_t(row)] = value;
    return changed;
}

bool CDemoValueModel::UpdateItem(const QModelIndex& index)
{
    ++updateItemCalls;
    CModelViewWindow* window = GetWindow();
    U32 value = 0;
    // Without a reader the state is 1, not available: the item keeps its state and its old value.
    const int state = m_reader ? m_reader(index.row(), &value) : 1;
    if (state == 2) {
        if (window) window->SetItemState(index, 2, false);
        // A requested value is no change yet; Deliver() stores and reports it when it arrives.
        return false;
    }
    if (state != 0) return false;
    if (window) window->SetItemState(index, 1, false);
    return Store(index.row(), value);
}

void CDemoValueModel::Deliver(int row, U32 value)
{
    const QModelIndex item = index(row, 0);
    // The item is marked read even when the value is the same as before; the data update below is
    // sent for a different value only.
    if (CModelViewWindow* window = GetWindow()) window->SetItemState(item, 1, false);
    if (Store(row, value)) UpdateData(item, item);
}

void CDemoValueModel::ForgetValues()
{
    // Sends no notification. Since every row is unread again, the next value stored in it counts
    // as changed.
    std::fill(m_values.begin(), m_values.end(), -1);
}

void CDemoValueModel::ResetValues(const std::vector<U32>& values)
{
    beginResetModel();
    // Stops at the shorter of the two lists, so rows without a new value keep the old one.
    for (size_t row = 0; row < m_values.size() && row < values.size(); ++row)
        m_values[row] = values[row];
    endResetModel();
}

CDemoValueWindow::CDemoValueWindow(QWidget* parent, const QString& name, QStringList names,
                                   CDemoValueModel::Reader reader)
    : CModelViewWindow(parent, name)
{
    SetView(new CTreeView(this), true);
    values = new CDemoValueModel(this, std::move(names), std::move(reader));
    SetModel(values);
    SetColumnMonospaced(1, 1);
    SetColumnHighlightChanges(1, true);
    connect(values, SIGNAL(modelReset()), this, SIGNAL(ContentChanged()));
    // The connection reports later resets only, so the initial content is announced by a direct
    // call.
    OnContentChanged();
}

// ---- Window -------------------------------------------------------------------------------------

CDemoModelViewWindow::CDemoModelViewWindow(QWidget* parent, const QString& name, bool flat, CTreeView* view)
    : CModelViewWindow(parent, name), m_flat(flat)
{
    // A caller can pass a view of its own, for example a subclass; otherwise a plain one is made.
    SetView(view ? view : new CTreeView(this), true);
    if (flat) {
        list = new CDemoListModel(this);
        SetModel(list);
    } else {
        tree = new CDemoTreeModel(this);
        SetModel(tree);
    }
    connect(GetModel(), SIGNAL(modelReset()), this, SIGNAL(ContentChanged()));
    OnContentChanged();
}

// The result depends on the count alone, so tests can name rows in advance: number 9 is
// "buffer_00009", because 9 % 7 picks the third name.
std::vector<DemoVariable> MakeDemoVariables(int count)
{
    static const char* const names[] = {"uart", "timer", "buffer", "state", "config", "counter", "flags"};
    std::vector<DemoVariable> variables;
    variables.reserve(size_t(count));
    U32 address = 0x20000000;
    for (int i = 0; i < count; ++i) {
        DemoVariable var;
        var.name = QStringLiteral("%1_%2").arg(QLatin1String(names[i % 7])).arg(i, 5, 10, QLatin1Char('0'));
        var.address = address;
        // The step of 0x40 leaves room for the members, whose highest offset is 10, so
        // neighbouring variables do not share addresses.
        address += 0x40;
        if (i % 3 == 0) {
            var.type = QStringLiteral("struct %1_t").arg(QLatin1String(names[i % 7]));
            for (int m = 0; m < 3; ++m) {
                DemoVariable member;
                member.name = QStringLiteral("field%1").arg(m);
                member.address = var.address + U32(4 * m);
                // Since i is a multiple of 3 here, the sum is divisible by 9 just for m = 0. So
                // field0 of variables 0, 9, 18 and so on becomes an array, with the element values
                // "0" and "7".
                if ((i + m) % 9 == 0) {
                    member.type = QStringLiteral("U16[2]");
                    for (int e = 0; e < 2; ++e)
                        member.members.push_back(DemoVariable{QStringLiteral("[%1]").arg(e),
                                                              QString::number(e * 7),
                                                              member.address + U32(2 * e),
                                                              QStringLiteral("U16"),
                                                              {}});
                } else {
                    member.type = QStringLiteral("U32");
                    // For variable 9, field1 gets the value "91".
                    member.value = QString::number(i * 10 + m);
                }
                var.members.push_back(std::move(member));
            }
        } else {
            var.type = QStringLiteral("int");
            // Gives negative values as well: variable 5 has -35, and 17 is the first above zero,
            // with 1.
            var.value = QString::number(i * 3 - 50);
        }
        variables.push_back(std::move(var));
    }
    return variables;
}
