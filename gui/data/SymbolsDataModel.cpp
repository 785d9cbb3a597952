/*
 * A Qt item model that shows program symbols as a tree with their values, places and types. The
 * top-level rows are CSymbol copies owned by m_items; deeper rows are children which those symbols
 * build on demand, and an index carries the address of its symbol. Painting a row leads from
 * data() to UpdateItem, which asks the device for the value and keeps the row's progress as an
 * item state in the window; an edit goes from setData through WriteValue to a scheduled device
 * write. m_rows, m_pathCache and the pending tables hold plain addresses of symbols, so code that
 * deletes or overwrites items must bring them up to date as well.
 */
#include "gui/data/SymbolsDataModel.h"

#include "app/ByteOrder.h"
#include "app/MemUtil.h"
#include "app/NumberText.h"
#include "app/TextUtil.h"
#include "app/TypeNames.h"
#include "app/ValueText.h"
#include "device/Device.h"
#include "device/DeviceDataProvider.h"
#include "elf/ElfWrap.h"
#include "gui/data/SymbolsWindow.h"
#include "gui/framework/Colors.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/framework/Look.h"
#include "script/Action.h"

#include <QColor>
#include <QIcon>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <cstring>

namespace {

// Roles the window, its sort proxy and the view state ask for.
constexpr int kRoleSortKey = Qt::UserRole + 1;
constexpr int kRoleGroup = Qt::UserRole + 2;
constexpr int kRoleItemId = Qt::UserRole + 3;
constexpr int kRoleExpression = Qt::UserRole + 5;
// True for the input row alone, so a sort can keep it apart from the symbols.
constexpr int kRoleSortLast = Qt::UserRole + 6;

// Item states kept by the window. State 0, tested in UpdateItem, means that the value has not been
// asked for yet.
constexpr U8 kStateRead = 1;
constexpr U8 kStateReading = 2;
// Without this bit in the window's update flags, values are read only while the target is halted.
constexpr U32 kUpdateLive = 8;
constexpr U32 kWriteFlags = 32;

// Indexed by column number, so the order must follow the COL_ constants.
const char* const kHeaders[CSymbolsDataModel::COL_COUNT] = {"Name",    "Value", "Location", "Size",
                                                            "Refresh", "Type",  "Access",   "Namespace"};

bool IsFunctionCode(U32 code)
{
    return code == 0x2e || code == 0x15 || code == 0x1d;
}

// The rows below an item: its members, elements or target, then the group of members each base
// class gives it.
int ChildRowCount(const CSymbol& symbol)
{
    return symbol.GetChildCount() + symbol.GetBaseClassCount();
}

bool IsPointerLike(const CSymbol& symbol)
{
    return symbol.GetTypeCode() == CSymbol::TC_POINTER || symbol.GetTypeCode() == CSymbol::TC_REFERENCE ||
           symbol.IsPointer() || symbol.IsReference();
}

// One place; kinds the comparison does not know (none, constant) count when alike in every field.
bool IsSameLoc(const ELF_SYM_LOC& a, const ELF_SYM_LOC& b)
{
    if (a.kind != b.kind) return false;
    // Equal bytes settle it at once. Different bytes do not, as fields without meaning for the
    // kind may differ, so ElfWrap has the last word.
    return std::memcmp(&a, &b, sizeof(ELF_SYM_LOC)) == 0 || !ElfWrap::IsLocDifferent(a, b);
}

// A character that may continue a name.
bool IsNameChar(QChar c)
{
    // FindSymbolByPath uses this to keep an item "count" from matching the path "counter".
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// The edit text of a shown value: a character's "(...)" and a string's quotes dropped.
QString EditText(QString text)
{
    text = text.trimmed();
    if (text.contains(QLatin1String("('"))) {
        text = Util::RemoveDelimited(text, QStringLiteral("()"));
        text.remove(u'(');
        text.remove(u')');
    }
    // Quotes enclose a text only in pairs; a single one is left in place.
    if (text.count(u'\'') >= 2 || text.count(u'"') >= 2) {
        text = Util::RemoveDelimited(text, QStringLiteral("'\""));
        text.remove(u'\'');
        text.remove(u'"');
    }
    return text.trimmed();
}

} // namespace

CSymbolsDataModel::CSymbolsDataModel(CSymbolsWindow* window) : CTableModel(window), m_window(window)
{
    setObjectName(QStringLiteral("SymbolsDataModel"));
}

// The model owns the top-level symbols in m_items; the other tables merely point at symbols.
CSymbolsDataModel::~CSymbolsDataModel()
{
    qDeleteAll(m_items);
}

// ---- Items --------------------------------------------------------------------------------------

bool CSymbolsDataModel::Append(const CSymbol& symbol)
{
    // Sends no row signals itself: the caller has to bracket the call with an insert or a reset.
    // False means that the symbol was empty or its id already present, and nothing was added.
    if (symbol.IsEmpty()) return false;
    for (const CSymbol* item : std::as_const(m_items))
        if (item->GetId() == symbol.GetId()) return false;
    auto* item = new CSymbol(symbol);
    // Read afresh; the id keeps apart items of one name and place by their root's qualifier.
    item->SetValueData(QByteArray());
    item->SetName(item->GetName());
    // Taken before the append, the list's size is the row the new item is about to get.
    m_rows.insert(item, int(m_items.size()));
    m_items.append(item);
    // One entry per name hash, so a later item of the same name replaces the location of an
    // earlier one. SetSymbols allows for that.
    m_locationsByName.insert(Util::HashText(item->GetName()), item->GetLocation());
    return true;
}

void CSymbolsDataModel::AddSymbol(const CSymbol& symbol)
{
    if (symbol.IsEmpty()) return;
    // Append makes the same test, but a row may be announced to the views only when one will
    // really be added.
    for (const CSymbol* item : std::as_const(m_items))
        if (item->GetId() == symbol.GetId()) return;
    // The new row goes below the last symbol and above the input row, if there is one. m_pathCache
    // can stay: a path lookup takes the first matching item, and this one comes last.
    const int row = int(m_items.size());
    beginInsertRows(QModelIndex(), row, row);
    Append(symbol);
    endInsertRows();
}

void CSymbolsDataModel::AddSymbols(const QSymbolList& symbols)
{
    m_pathCache.clear();
    m_items.reserve(m_items.size() + symbols.size());
    // A reset instead of an insert, because how many symbols Append will turn away as empty or
    // duplicate is not known beforehand.
    beginResetModel();
    for (const CSymbol& symbol : symbols)
        Append(symbol);
    endResetModel();
}

bool CSymbolsDataModel::SetSymbols(const QSymbolList& symbols)
{
    // Compares the new list with the items row by row and overwrites just those whose name or
    // place changed, so the others keep their values and children. Rows beyond the shorter list
    // are left alone and no row is added or removed. Returns whether anything was overwritten.
    m_pathCache.clear();
    QList<int> changed;
    for (int row = 0; row < m_items.size() && row < symbols.size(); ++row) {
        const CSymbol& symbol = symbols.at(row);
        if (symbol.IsEmpty()) continue;
        const U32 key = Util::HashText(symbol.GetName());
        const ELF_SYM_LOC old = m_locationsByName.value(key, ELF_SYM_LOC{});
        const ELF_SYM_LOC now = symbol.GetLocation();
        // The entry is renewed even when the row turns out unchanged, so the next call compares
        // with the latest place.
        m_locationsByName.insert(key, now);
        const CSymbol* item = m_items.at(row);
        if (item->GetName() != symbol.GetName()) {
            changed.append(row);
            continue;
        }
        // Two items of one name (statics of two files, shadowed locals) share the name's entry:
        // the row's own place counts as well.
        const ELF_SYM_LOC own = item->GetLocation();
        if (IsSameLoc(old, now) || IsSameLoc(own, now)) continue;
        changed.append(row);
    }
    if (changed.isEmpty()) return false;
    // The overwritten rows keep their place; the rows below them go, so the views forget them.
    emit layoutAboutToBeChanged();
    const QSet<int> rows(changed.begin(), changed.end());
    // Overwriting an item replaces its children, so an index held anywhere below it would point at
    // a symbol that is gone. Each held index is followed up to its top row to find out; the top
    // rows themselves stay good, as their objects keep their addresses.
    for (const QModelIndex& held : persistentIndexList()) {
        QModelIndex top = held;
        while (top.parent().isValid())
            top = top.parent();
        if (top != held && rows.contains(top.row())) changePersistentIndex(held, QModelIndex());
    }
    // Done after the loop above, because parent() still needs the placeholders to climb from a
    // child that was not built yet.
    ForgetPending();
    for (int row : changed)
        *m_items[row] = symbols.at(row);
    emit layoutChanged();
    return true;
}

void CSymbolsDataModel::RemoveSymbol(const QModelIndex& index)
{
    // The input row has no item behind it, and deeper rows belong to their parent symbol: neither
    // can be removed.
    if (!index.isValid() || index.parent().isValid() || index.row() >= m_items.size()) return;
    beginResetModel();
    m_pathCache.clear();
    ForgetPending();
    delete m_items.takeAt(index.row());
    // Every item below the removed one has moved up by one row.
    RebuildRows();
    endResetModel();
}

void CSymbolsDataModel::ResetModel()
{
    beginResetModel();
    m_locationsByName.clear();
    ForgetPending();
    qDeleteAll(m_items);
    m_items.clear();
    m_rows.clear();
    m_pathCache.clear();
    endResetModel();
}

// m_rows spares parent() and IndexOfTopLevel a search through the items, so it has to match
// m_items after each change.
void CSymbolsDataModel::RebuildRows()
{
    m_rows.clear();
    for (int row = 0; row < m_items.size(); ++row)
        m_rows.insert(m_items.at(row), row);
}

CSymbol* CSymbolsDataModel::PendingChild(const CSymbol* parent) const
{
    // One placeholder per parent stands for all of its child rows that are not built yet. An index
    // needs an address from which parent() finds the way back, and m_pendingParents supplies that
    // way; the row number in the index tells the children apart.
    std::unique_ptr<CSymbol>& pending = m_pending[parent];
    if (!pending) {
        pending = std::make_unique<CSymbol>();
        m_pendingParents.insert(pending.get(), parent);
    }
    return pending.get();
}

void CSymbolsDataModel::ForgetPending()
{
    // This frees the placeholders that indexes may still carry, so the callers do it inside a
    // model reset or a layout change.
    m_pending.clear();
    m_pendingParents.clear();
}

// ---- Lookups ------------------------------------------------------------------------------------

CSymbol* CSymbolsDataModel::GetSymbol(const QModelIndex& index) const
{
    // Null for an index of another model, for the input row, which carries no address, and for a
    // child that is still a placeholder. Callers have to test the result.
    if (!index.isValid() || index.model() != this) return nullptr;
    auto* symbol = static_cast<CSymbol*>(index.internalPointer());
    if (!symbol || m_pendingParents.contains(symbol)) return nullptr;
    return symbol;
}

QModelIndex CSymbolsDataModel::IndexOfTopLevel(const CSymbol* item, int column) const
{
    const auto found = m_rows.constFind(item);
    return found == m_rows.constEnd() ? QModelIndex() : index(*found, column);
}

// Top-level ids are compared in full 64 bits before any item is searched for descendants, whose
// ids have 32 bits. A larger id can therefore belong to a top-level item only.
CSymbol* CSymbolsDataModel::FindSymbolById(U64 id)
{
    for (CSymbol* item : std::as_const(m_items))
        if (item->GetId() == id) return item;
    if (id > 0xFFFFFFFFu) return nullptr;
    for (CSymbol* item : std::as_const(m_items)) {
        CSymbol& found = item->FindDescendantById(U32(id));
        if (!found.IsEmpty()) return &found;
    }
    return nullptr;
}

CSymbol* CSymbolsDataModel::FindSymbolByPath(const QString& path)
{
    if (path.isEmpty() || path.contains(u' ')) return nullptr;
    const U32 key = Util::HashText(path);
    // The cache holds addresses inside the items, which is why the methods that overwrite or
    // delete items clear it.
    if (CSymbol* cached = m_pathCache.value(key)) return cached;
    CSymbol* item = nullptr;
    QString rest;
    for (CSymbol* candidate : std::as_const(m_items)) {
        const QString name = candidate->GetName();
        // The item's name must be a whole leading part of the path: the first one that fits is
        // taken, and the rest of the path is walked down from there.
        if (name.isEmpty() || !path.startsWith(name)) continue;
        if (path.size() > name.size() && IsNameChar(path.at(name.size()))) continue;
        item = candidate;
        rest = path.mid(name.size()).trimmed();
        break;
    }
    if (!item) return nullptr;
    CSymbol* found = item;
    const QStringList parts = Util::SplitExpressionPath(rest);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        U64 row = 0;
        // A part that reads as a decimal number picks an element by row; anything else is looked
        // up as a member name.
        if (!Util::ReadUnsigned(parts.at(i), 0x7FFFFFFF, &row, 10)) {
            CSymbol& member = found->FindMember(parts.at(i), false);
            if (member.IsEmpty()) return nullptr;
            found = &member;
            continue;
        }
        // The elements of an array of several dimensions are one flat row list: its indexes
        // together name one element.
        const ELF_ARRAY_INFO& array = found->GetArrayInfo();
        // Each further index is folded into the row number, the last dimension running fastest.
        // With dimensions 3 and 4, the indexes 2 and 1 give row 2 * 4 + 1 = 9. Too few indexes, or
        // one beyond its dimension, find nothing.
        for (U32 dim = 1; found->IsArray() && dim < array.dimCnt && dim < 10; ++dim) {
            U64 next = 0;
            if (++i >= parts.size() || !Util::ReadUnsigned(parts.at(i), 0x7FFFFFFF, &next, 10) ||
                next >= array.dims[dim])
                return nullptr;
            row = row * array.dims[dim] + next;
        }
        CSymbol& element = found->GetChild(int(row), false);
        if (element.IsEmpty()) return nullptr;
        found = &element;
    }
    // A local moves with the frame.
    if (!found->IsLocal()) m_pathCache.insert(key, found);
    return found;
}

QList<QModelIndex> CSymbolsDataModel::GetPointerAncestors(const QModelIndex& index)
{
    // Nearest pointer first. Column 0 is used because the window is asked for item states by that
    // column's index.
    QList<QModelIndex> ancestors;
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent()) {
        const CSymbol* symbol = GetSymbol(parent);
        if (symbol && IsPointerLike(*symbol)) ancestors.append(parent.sibling(parent.row(), 0));
    }
    return ancestors;
}

// ---- Values -------------------------------------------------------------------------------------

bool CSymbolsDataModel::UpdateItem(const QModelIndex& index)
{
    // True tells the caller that the row can be repainted at once. False covers the rest: nothing
    // to read, not possible now, or a read that has been started and is still on its way.
    CSymbol* symbol = GetSymbol(index);
    if (!symbol || symbol->IsEmpty()) return false;
    const CDevice* device = CDevice::GetInstance();
    if (!device->IsConnected()) return false;
    if (!(m_window->GetUpdateFlags() & kUpdateLive) && !device->IsHalted()) return false;

    // A value under a pointer can be read once the pointer's value is known.
    const QList<QModelIndex> ancestors = GetPointerAncestors(index);
    // While a pointer above is being read, the address below it is not settled. The row's own
    // state is left untouched.
    for (const QModelIndex& ancestor : ancestors)
        if (m_window->GetItemState(ancestor) == kStateReading) return false;
    // The nearest unread pointer is asked for in place of this row, and that call does the same
    // for the pointers above it. For x under q under p, x asks for q and q asks for p, so the
    // chain is read from the outside in.
    for (const QModelIndex& ancestor : ancestors) {
        if (m_window->GetItemState(ancestor) == 0) {
            UpdateItem(ancestor);
            return false;
        }
    }

    const QModelIndex item = index.sibling(index.row(), 0);
    const ELF_SYM_LOC loc = symbol->GetLocation();
    // No place, or one whose value this stop cannot know: nothing to read, the row is complete.
    if (loc.kind == ELF_LOC_NONE || loc.kind == ELF_LOC_UNAVAILABLE || loc.kind == ELF_LOC_ENTRY_VALUE ||
        loc.kind == ELF_LOC_EXPR) {
        // Old bytes are dropped, so a value from an earlier stop is not shown for a place that has
        // none now.
        symbol->SetValueData(QByteArray());
        symbol->SetStringValueData(QByteArray());
        m_window->SetItemState(item, kStateRead, false);
        return true;
    }
    if (loc.kind == ELF_LOC_IMPLICIT_PTR) {
        // A pointer or reference to an object in no memory: nothing of its own to read; its text
        // is the object's, read now.
        symbol->SetValueData(QByteArray());
        // Must come before the referred child is updated: the child looks at its pointer
        // ancestors, and finding this one unread it would ask for it again, without end.
        m_window->SetItemState(item, kStateRead, false);
        // Builds the referred object now, whether or not the row is expanded, so that the index
        // below leads to a real symbol and not to a placeholder.
        symbol->GetChild(0, true);
        const QModelIndex referred = this->index(0, 0, item);
        if (referred.isValid() && UpdateItem(referred)) UpdateData(referred, referred);
        return true;
    }
    const U32 code = symbol->GetTypeCode();
    // A structure has no value of its own; its members are read as rows of their own.
    if (code == CSymbol::TC_STRUCT || code == CSymbol::TC_UNION) {
        m_window->SetItemState(item, kStateRead, false);
        return false;
    }
    CDeviceDataProvider* provider = CDeviceDataProvider::GetInstance();
    if (symbol->IsArray()) {
        // An array is read as a whole only when it is shown as text. Otherwise its elements are
        // read row by row.
        if (!symbol->IsTextValueShown()) {
            m_window->SetItemState(item, kStateRead, false);
            return false;
        }
        const I64 address = symbol->GetAddress();
        // Caps the read, so a huge character array does not hold up the connection.
        const U32 count = std::min(symbol->GetSize(), kMaxTextBytes);
        if (address < 0 || count == 0) {
            m_window->SetItemState(item, kStateRead, false);
            return false;
        }
        // Set before the request, so that an answer arriving during the call is not overwritten
        // with the reading state.
        m_window->SetItemState(item, kStateReading, false);
        provider->ReadMemEx(m_window, U32(address), count, 0, U8(CDevice::GetDefaultAccessWidth()), 0);
        return false;
    }
    const U32 size = symbol->GetSize();
    // Single values go up to 8 bytes. Larger ones, those without a size and functions are marked
    // as read, so the row does not stay unread.
    if (size > 8 || size == 0 || IsFunctionCode(code)) {
        m_window->SetItemState(item, kStateRead, false);
        return false;
    }
    m_window->SetItemState(item, kStateReading, false);
    return provider->ReadLocEx(m_window, loc, size) == 0;
}

void CSymbolsDataModel::RefreshChildren(const QModelIndex& index)
{
    const QModelIndex item = index.sibling(index.row(), 0);
    // Children out of sight are not read. The view knows its rows by the proxy's indexes, hence
    // the mapping.
    if (!m_window->IsItemExpanded(m_window->MapFromSource(item))) return;
    const QList<QModelIndex> ancestors = GetPointerAncestors(item);
    const int rows = rowCount(item);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex child = this->index(row, 0, item);
        if (!m_window->ShouldUpdateItem(child) && !ancestors.contains(child)) continue;
        if (UpdateItem(child)) UpdateData(child, child);
    }
}

bool CSymbolsDataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const QString text = value.toString();
    // Text typed into the input row is passed to the window's add command under the window's name,
    // so the symbol is added by that command and not here.
    if (IsEditRowIndex(index) && !text.isEmpty()) {
        Action::SetArgs(Action::CMD_WindowAdd, m_window->GetName(), text);
        Action::Trigger(Action::CMD_WindowAdd);
    }
    if (role == Qt::EditRole && IsEditableName(index)) {
        // The window decides what an edited name means and may rebuild the rows for it: that waits
        // until the editor has closed.
        const QPersistentModelIndex edited(index);
        // By the time the timer fires, the window may be closed or the row gone, so both are held
        // by guards that notice and are tested again.
        const QPointer<CSymbolsWindow> window(m_window);
        QTimer::singleShot(0, m_window, [window, edited, text] {
            if (window && edited.isValid()) window->OnItemEdited(edited, text);
        });
        return true;
    }
    if (role != Qt::EditRole || index.column() != COL_VALUE) return false;
    return WriteValue(index, text);
}

bool CSymbolsDataModel::WriteValue(const QModelIndex& index, const QString& text)
{
    CSymbol* symbol = GetSymbol(index);
    if (!symbol || symbol->IsEmpty()) return false;
    CDevice* device = CDevice::GetInstance();
    QByteArray bytes;
    bool stringWrite = false;
    const U32 width = symbol->GetBitWidth();
    // A bit field shares its storage with its neighbours, so the entered number is merged into the
    // bytes read last. Every other type is converted from the text directly.
    if (width > 0) {
        // Only the field's bits of the storage change. Width and offset come from the debug
        // information unchecked: a field that does not fit in 64 bits cannot be written.
        const U32 offset = symbol->GetBitOffset();
        // Testing both numbers on their own first keeps their sum from wrapping.
        if (width > 64 || offset >= 64 || offset + width > 64) {
            CConsoleWindow::Print(QStringLiteral("Cannot write \"") + symbol->GetName() +
                                  QStringLiteral("\": bit field of ") + QString::number(width) +
                                  QStringLiteral(" bits at bit ") + QString::number(offset) +
                                  QStringLiteral(" does not fit in 64 bits"));
            return false;
        }
        bool ok = false;
        const U64 current = symbol->GetValueAsU64(&ok, false);
        // Without a value read before, the neighbouring bits are unknown, so nothing is written.
        if (!ok) return false;
        const U64 entered = Util::TextToUInt(text, &ok);
        if (!ok) return false;
        // Width 3 at offset 4 gives the mask 0x70. Entering 5 over a current 0xFF keeps 0x8F and
        // adds 0x50, which makes 0xDF. The width is 1 to 64 here, so the right shift stays below
        // 64.
        const U64 mask = (~U64(0) >> (64 - width)) << offset;
        // An entry too large for the field loses its upper bits: 9 in a field of three bits is
        // stored as 1.
        const U64 result = (current & ~mask) | ((entered << offset) & mask);
        bytes.resize(8);
        ByteOrderStore(reinterpret_cast<U8*>(bytes.data()), result, 8, false);
        // The merge works on 8 bytes, but only as many as the value was read with are kept.
        bytes.truncate(qMax(1, symbol->GetValueData().size()));
    } else {
        bytes = Util::TextToBytes(text, int(symbol->GetTypeCode()));
        // Text that does not convert by type is taken as characters when the symbol is shown as
        // text. Arrays and pointers get the terminating zero that ends the string in memory.
        if (bytes.isEmpty() && symbol->IsTextValueShown()) {
            bytes = text.toLatin1();
            if (symbol->IsArray() || symbol->IsPointer()) bytes.append('\0');
            stringWrite = true;
        }
        if (bytes.isEmpty()) return false;
    }
    if (stringWrite) {
        // Characters go to the memory the symbol refers to; for a pointer that is its target, and
        // the pointer itself stays as it is. A negative address means there is none.
        const I64 address = symbol->GetReferencedAddress();
        if (address < 0 || address > 0xFFFFFFFFll) return false;
        device->ScheduleWriteMem(U32(address), U32(bytes.size()),
                                 reinterpret_cast<const U8*>(bytes.constData()), 0, AW_AUTO, kWriteFlags);
        return true;
    }
    // The unchanged value is not written again. Texts have returned above and are written even
    // when they are the same.
    if (bytes == symbol->GetValueData()) return false;
    const I32 offset = symbol->GetLocationOffset();
    // The shown value includes the location's offset, so it is taken off before the write: with
    // offset 8, an entered 24 is stored as 16. Widening to I64 first keeps the negation from
    // overflowing.
    if (offset != 0) CUtil::AddToByteArrayValue(bytes, U64(-I64(offset)), int(bytes.size()));
    const U32 size = symbol->GetSize();
    const ELF_SYM_LOC loc = symbol->GetLocation();
    if (size != 0) {
        // The device is handed size bytes, so a shorter buffer must be filled up or the write
        // would read past its end.
        if (bytes.size() < qsizetype(size)) bytes.resize(size, '\0');
        device->ScheduleWriteLoc(loc, size, reinterpret_cast<const U8*>(bytes.constData()));
    }
    m_lastWrittenLoc = loc;
    return true;
}

// ---- Tree ---------------------------------------------------------------------------------------

bool CSymbolsDataModel::IsEditableName(const QModelIndex& index) const
{
    // Names can be edited on top-level rows only, and only when the window sets the column's flag.
    // The input row lies past the last item and is not meant here.
    return index.isValid() && index.column() == COL_NAME && !index.parent().isValid() &&
           index.row() < m_items.size() && m_window->IsColumnFlagSet(COL_NAME);
}

bool CSymbolsDataModel::IsEditRowIndex(const QModelIndex& index) const
{
    // The input row is not in m_items; it is the one row just after them, present while the window
    // wants it.
    return index.isValid() && !index.parent().isValid() && index.row() == m_items.size() &&
           const_cast<CSymbolsDataModel*>(this)->HasInputRow();
}

QModelIndex CSymbolsDataModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= COL_COUNT) return QModelIndex();
    if (!parent.isValid()) {
        if (row < m_items.size()) return createIndex(row, column, m_items.at(row));
        // The empty address marks the input row: GetSymbol gives null for it and parent() treats
        // it as top level.
        if (row == m_items.size() && const_cast<CSymbolsDataModel*>(this)->HasInputRow())
            return createIndex(row, column, nullptr);
        return QModelIndex();
    }
    CSymbol* owner = GetSymbol(parent);
    if (!owner || !owner->IsExpandable() || row >= ChildRowCount(*owner)) return QModelIndex();
    // Children are built the first time their parent is opened.
    const QModelIndex shown = m_window->MapFromSource(parent.sibling(parent.row(), 0));
    // A collapsed parent is not made to build its children, which keeps large and self-referring
    // types from unfolding without limit. Such a row gets the placeholder, and asking again once
    // the parent is open gives the real child.
    CSymbol& child = owner->GetChild(row, m_window->IsItemExpanded(shown));
    if (child.IsEmpty()) return createIndex(row, column, PendingChild(owner));
    return createIndex(row, column, &child);
}

QModelIndex CSymbolsDataModel::parent(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this) return QModelIndex();
    const auto* symbol = static_cast<const CSymbol*>(index.internalPointer());
    // Items and the input row are top level. This is tested first, since a copied item could still
    // know the parent it had elsewhere.
    if (!symbol || m_rows.contains(symbol)) return QModelIndex();
    // A placeholder is an empty symbol that knows no parent of its own, so the table is asked
    // before the symbol is.
    const CSymbol* owner = m_pendingParents.value(symbol);
    if (!owner) {
        if (symbol->IsRootFlagSet()) return QModelIndex();
        owner = symbol->GetParent(true);
    }
    if (!owner) return QModelIndex();
    // An owner at top level takes its row from the item list; a deeper one has its index within
    // its own parent. By Qt's convention, parents are always in column 0.
    const auto top = m_rows.constFind(owner);
    if (top != m_rows.constEnd()) return createIndex(*top, 0, const_cast<CSymbol*>(owner));
    return createIndex(owner->GetIndex(), 0, const_cast<CSymbol*>(owner));
}

int CSymbolsDataModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_items.size()) + (const_cast<CSymbolsDataModel*>(this)->HasInputRow() ? 1 : 0);
    // Only column 0 has children, as Qt expects of tree models; otherwise a view could find the
    // same children under several cells.
    if (parent.column() != 0) return 0;
    const CSymbol* symbol = GetSymbol(parent);
    return symbol && symbol->IsExpandable() ? ChildRowCount(*symbol) : 0;
}

int CSymbolsDataModel::columnCount(const QModelIndex& /*parent*/) const
{
    return COL_COUNT;
}

bool CSymbolsDataModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid()) return true;
    if (parent.column() != 0) return false;
    const CSymbol* symbol = GetSymbol(parent);
    // Answers from the counts alone, so that drawing the expand mark builds no children.
    return symbol && symbol->IsExpandable() && ChildRowCount(*symbol) > 0;
}

bool CSymbolsDataModel::removeRows(int /*row*/, int /*count*/, const QModelIndex& /*parent*/)
{
    // Rows leave through RemoveSymbol or ResetModel, which also keep the lookup tables right, and
    // not through the generic Qt call.
    return false;
}

Qt::ItemFlags CSymbolsDataModel::flags(const QModelIndex& index) const
{
    // The root takes drops only.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    if (index.column() == COL_VALUE) {
        // A pointer that is nowhere cannot be written.
        const CSymbol* symbol = GetSymbol(index);
        if (symbol && (symbol->IsReference() || symbol->IsPointer()) &&
            symbol->GetLocation().kind == ELF_LOC_IMPLICIT_PTR)
            return Qt::ItemIsEnabled;
    }
    // The value column stays editable even for rows where WriteValue will refuse; the refusal
    // comes when the text is entered.
    if (index.column() == COL_VALUE || IsEditRowIndex(index) || IsEditableName(index))
        return Qt::ItemIsEnabled | Qt::ItemIsEditable;
    return Qt::ItemIsEnabled;
}

QVariant CSymbolsDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= COL_COUNT) return QVariant();
    switch (role) {
    case Qt::DisplayRole: {
        // A title set by the window takes precedence over the built-in one.
        const QString title = m_window->GetColumnTitleOverride(section);
        return title.isEmpty() ? QString::fromLatin1(kHeaders[section]) : title;
    }
    case Qt::SizeHintRole:
        return m_window->GetHeaderSizeHint(section);
    case Qt::InitialSortOrderRole:
        return int(Qt::AscendingOrder);
    default:
        return QVariant();
    }
}

// ---- Cells --------------------------------------------------------------------------------------

QString CSymbolsDataModel::DisplayText(const QModelIndex& index, const CSymbol& symbol) const
{
    switch (index.column()) {
    case COL_NAME:
        return symbol.GetName();
    case COL_VALUE:
        return symbol.GetValueTextInRadix(m_window->GetItemDisplayFormat(index), true);
    case COL_LOCATION:
        return symbol.GetLocationText();
    case COL_SIZE:
        return symbol.GetSizeText(false);
    case COL_REFRESH: {
        // Zero or a negative rate means that the row is not refreshed on its own.
        const int rate = m_window->GetItemRefreshRate(index);
        return rate > 0 ? CUtil::FormatInt(rate, false, QChar()) + QStringLiteral(" Hz")
                        : QStringLiteral("Off");
    }
    case COL_TYPE:
        return symbol.GetTypeText();
    case COL_ACCESS: {
        const ELF_SYM_HANDLE handle = symbol.GetHandle();
        return handle == 0 ? QString() : Util::AccessibilityText(ElfWrap::GetSymAccessibility(handle));
    }
    case COL_NAMESPACE:
        return symbol.GetRootText();
    default:
        return QString();
    }
}

QVariant CSymbolsDataModel::Decoration(const QModelIndex& index, const CSymbol* symbol) const
{
    // The checks run by precedence: the input row's mark, then a watchpoint, then the letter for
    // the kind of symbol.
    if (IsEditRowIndex(index)) return Gui::GetIcon(QStringLiteral("control-000-small.png"));
    if (!symbol) return QVariant();
    if (m_window->IsWatchpointSet(*symbol))
        return Gui::GetPixmap(QStringLiteral("watchpoint-small.png"), true);
    const char letter = m_window->GetItemIconLetter(index);
    if (letter == 0) return QVariant();
    FONT_INFO font = m_window->GetItemIconFontInfo(index);
    const QRgb inactive = Gui::GetColor(Gui::COLOR_TABLE_ITEM_INACTIVE).rgba();
    // An inactive row gets its letter in the same dimmed colour as its text, with the alpha byte
    // removed.
    if (m_window->GetItemTextColor(index) == inactive) font.color = inactive & 0xFFFFFFu;
    const QPixmap& pixmap = Gui::GetLetterIcon(letter, font, letter == 'f');
    return pixmap.isNull() ? QVariant() : QVariant(pixmap);
}

QVariant CSymbolsDataModel::SortKey(int column, const CSymbol& symbol) const
{
    if (column == COL_SIZE) return qlonglong(symbol.GetSize());
    if (column != COL_NAME && column != COL_VALUE) return QVariant();
    // The hash brings arrays of equal text together but puts them in no alphabetical order.
    if (symbol.IsArray()) return qlonglong(Util::HashText(symbol.GetStringText()));
    bool ok = false;
    const I64 value = symbol.GetValueAsI64(&ok);
    // A value that cannot be given as a number sorts as -1, next to rows that really hold -1.
    return qlonglong(ok ? value : -1);
}

QVariant CSymbolsDataModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this) return QVariant();
    CSymbol* symbol = GetSymbol(index);
    // The input row and children not built yet have no symbol and answer most roles with nothing,
    // so they appear blank.
    const bool shown = symbol && !symbol->IsEmpty();
    switch (role) {
    case Qt::DisplayRole:
        return shown ? QVariant(DisplayText(index, *symbol)) : QVariant();
    case Qt::DecorationRole:
        return index.column() == COL_NAME ? Decoration(index, shown ? symbol : nullptr) : QVariant();
    case Qt::EditRole:
        return shown ? QVariant(EditText(DisplayText(index, *symbol))) : QVariant();
    case Qt::ToolTipRole:
        return shown ? QVariant(symbol->GetToolTipText(false)) : QVariant();
    case Qt::FontRole:
        return m_window->GetColumnFont(index.column());
    // Views ask for this role when they draw a cell, so rows on screen are read and the rest cost
    // no device access. ShouldUpdateItem decides whether a read is due, and the const_cast is
    // needed because data() is const while a read changes the row.
    case Qt::BackgroundRole:
        // Painting a row asks for its value.
        if (shown && m_window->ShouldUpdateItem(index))
            const_cast<CSymbolsDataModel*>(this)->UpdateItem(index);
        return QColor::fromRgba(m_window->GetItemBackgroundColor(index));
    case Qt::ForegroundRole:
        return QColor::fromRgba(m_window->GetItemTextColor(index));
    case Qt::SizeHintRole:
        return m_window->GetItemSizeHint(index);
    case kRoleSortKey:
        return shown ? SortKey(index.column(), *symbol) : QVariant();
    case kRoleGroup:
        return shown;
    case kRoleItemId:
        // 0 stands for a row without a symbol.
        return shown ? symbol->GetId() : 0u;
    case kRoleExpression:
        return shown ? QVariant(symbol->GetExpression()) : QVariant();
    case kRoleSortLast:
        return IsEditRowIndex(index);
    default:
        return QVariant();
    }
}
