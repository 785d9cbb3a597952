/*
 * Builds a two-level tree of a program's functions and their inlined instances from its ELF
 * symbols, and serves it to Qt views. StartLoad fetches the symbol handles, then repeated LoadSome
 * calls pass through the phases Build, Link, Rank and Show, each call stopping near its time
 * budget. The work collects in the m_pending members, and m_items stays empty until the whole
 * result is moved in. Model indexes, the parent links and the handle index hold raw pointers to
 * the items, so neither m_items nor an instance list may be reallocated once linked. Breakpoint
 * marks are laid over the finished rows separately.
 */
#include "gui/source/FunctionsDataModel.h"

#include "app/ValueText.h"
#include "device/Device.h"
#include "elf/ElfWrap.h"
#include "elf/ElfWrapMutex.h"
#include "gui/framework/ColumnHeader.h"
#include "gui/framework/Look.h"
#include "gui/framework/ToolTip.h"
#include "gui/source/FunctionsWindow.h"

#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kFunctionSortRole = Qt::UserRole + 1;
// DWARF's inlined subroutine.
constexpr int kKindInlined = 29;
// Functions linked and indexed between two looks at the clock.
constexpr size_t kLinksPerLook = 32;

const char* const kFunctionTitles[CFunctionsDataModel::kColumnCount] = {"Name", "#Insts", "Address",
                                                                        "Size", "Class",  "Source"};

QString Grouped(U32 value)
{
    return CUtil::FormatUInt(value, true, kThousandsSeparator);
}

// The name whole, or a member's without its class where the class names are not prepended.
QString GetNameText(const CFunctionItem& item, bool prependClassName)
{
    // With class Foo, the name Foo::Bar(int) has scope 3, finds the two colons at 3 and is cut at
    // 5 to Bar(int). A function Foobar() stays whole because no colons follow the prefix.
    const qsizetype scope = item.className.size();
    if (prependClassName || scope == 0 || item.parent || !item.name.startsWith(item.className) ||
        QStringView(item.name).mid(scope, 2) != u"::")
        return item.name;
    return item.name.mid(scope + 2);
}

} // namespace

CFunctionsDataModel::CFunctionsDataModel(CFunctionsWindow* window) : CTableModel(window), m_window(window)
{
    // The sort proxy recognises the model by this name.
    setObjectName(QStringLiteral("FunctionsDataModel"));
}

// ---- Building ---------------------------------------------------------------------------------------

void CFunctionsDataModel::Load()
{
    StartLoad();
    // A negative budget never runs out, so this one call finishes the load.
    LoadSome(-1);
}

void CFunctionsDataModel::StartLoad()
{
    QSymHandles functions = ElfWrap::GetFunctionList();
    ResetModel();
    // ResetModel drops any load under way together with the pending members, so the new handles
    // can be moved in only after it.
    m_pendingHandles = std::move(functions);
    m_pendingNext = 0;
    // An upper bound: nameless symbols are skipped and some definitions are merged, so fewer rows
    // may result.
    m_pendingItems.reserve(size_t(m_pendingHandles.size()));
    m_pendingNames.reserve(m_pendingHandles.size());
    m_loading = true;
}

bool CFunctionsDataModel::LoadSome(int budgetMs)
{
    // True means that nothing is left to do, false that the caller has to call again.
    if (!m_loading) return true;
    // The clock is read before every function but the first (a read costs far less than a
    // function's build, and one function can take milliseconds), so that a part ends near its budget.
    QElapsedTimer timer;
    timer.start();
    // Both clocks count from the start of this call, so the budget applies to one part and not to
    // the whole load.
    const auto elapsed = [this, &timer, start = m_clock ? m_clock() : 0] {
        return m_clock ? m_clock() - start : timer.elapsed();
    };
    const auto timeUp = [&elapsed, budgetMs] { return budgetMs >= 0 && elapsed() >= budgetMs; };
    // The phase blocks follow one another without else, so a call with time left runs on into the
    // next phase. m_loadPhase tells a later call where to resume.
    if (m_loadPhase == ELoadPhase::Build) {
        if (!BuildSome(timeUp)) return false;
        m_loadPhase = ELoadPhase::Link;
    }
    if (m_loadPhase == ELoadPhase::Link) {
        if (!LinkSome(timeUp)) return false;
        // The Name column's order for the sort, in the spelling the window shows now.
        m_rankedPrepended = m_window && m_window->IsPrependClassNames();
        QStringList names;
        names.reserve(qsizetype(m_pendingItems.size()));
        for (const CFunctionItem& function : m_pendingItems)
            names.append(GetNameText(function, m_rankedPrepended));
        m_ranker.Start(names);
        m_loadPhase = ELoadPhase::Rank;
        if (timeUp()) return false;
    }
    if (m_loadPhase == ELoadPhase::Rank) {
        if (!m_ranker.Continue(timeUp)) return false;
        // Set before the time check, so that a call ending here resumes behind all three blocks
        // and goes straight to publishing. With a budget of 10 ms it ends here once 5 ms have
        // passed.
        m_loadPhase = ELoadPhase::Show;
        // Showing the list sorts it: a part that has used half its time leaves that to the next.
        if (budgetMs >= 0 && elapsed() >= budgetMs / 2) return false;
    }
    // The results are moved to locals first because DropLoad clears the pending members and takes
    // the ranks out of the ranker.
    std::vector<CFunctionItem> items = std::move(m_pendingItems);
    QHash<QString, int> names = std::move(m_pendingNames);
    QHash<ELF_SYM_HANDLE, CFunctionItem*> handles = std::move(m_pendingHandleIndex);
    std::vector<int> ranks = m_ranker.TakeRanks();
    // The spelling the ranks were made for, which can differ from the window's setting by now.
    // They must be stored under this one.
    const bool prepended = m_rankedPrepended;
    DropLoad();
    // The vectors moved with their buffers: the parents and the handle index still point into them.
    m_items = std::move(items);
    m_nameIndex = std::move(names);
    m_handleIndex = std::move(handles);
    // Only one spelling has been ranked. The other table stays empty, and NameRanks fills it on
    // demand.
    m_nameRanks.clear();
    m_prependedNameRanks.clear();
    (prepended ? m_prependedNameRanks : m_nameRanks) = std::move(ranks);
    // Has to come after DropLoad, which sets the flag to false.
    m_loaded = true;
    Refresh();
    return true;
}

bool CFunctionsDataModel::BuildSome(const std::function<bool()>& timeUp)
{
    // Taken once per part instead of once per query.
    QMutexLocker lock(&ElfWrapMutex());
    const qsizetype first = m_pendingNext;
    while (m_pendingNext < m_pendingHandles.size()) {
        // Every part builds a function at least, so that a load always ends.
        if (m_pendingNext != first && timeUp()) return false;
        // The position advances before the symbol is examined, so a skipped or merged symbol is
        // not visited again by the next part.
        const ELF_SYM_HANDLE handle = m_pendingHandles.at(m_pendingNext++);
        if (ElfWrap::GetSymQualifiedName(handle, false).trimmed().isEmpty()) continue;
        CFunctionItem item = BuildItem(handle);
        const auto same = m_pendingNames.constFind(item.name);
        // Only a definition with instances is merged. A function without any gets a row of its own
        // even if its name is taken, while the name index keeps pointing at the first row.
        if (!item.instances.empty() && same != m_pendingNames.constEnd()) {
            // A second definition of an inlined function: its instances join the first one's row.
            std::vector<CFunctionItem>& into = m_pendingItems[size_t(*same)].instances;
            // If the first definition has two instances and this one three, the row ends up with
            // five. Its instruction count, range and source stay those of the first.
            into.insert(into.end(), item.instances.begin(), item.instances.end());
            continue;
        }
        // The position the item is about to take, so it has to be read before push_back.
        item.row = int(m_pendingItems.size());
        if (same == m_pendingNames.constEnd()) m_pendingNames.insert(item.name, item.row);
        m_pendingItems.push_back(std::move(item));
    }
    m_pendingHandles.clear();
    m_pendingNext = 0;
    m_pendingHandleIndex.reserve(qsizetype(m_pendingItems.size()));
    return true;
}

bool CFunctionsDataModel::LinkSome(const std::function<bool()>& timeUp)
{
    // The list is final: parents and rows can be pointed at, and the handles indexed, first match
    // in depth-first order.
    const size_t first = m_linkNext;
    while (m_linkNext < m_pendingItems.size()) {
        // The clock is read at items 32, 64 and so on. A part that stopped at 32 starts there with
        // first equal to 32, skips the check and so makes progress.
        if (m_linkNext != first && m_linkNext % kLinksPerLook == 0 && timeUp()) return false;
        CFunctionItem& function = m_pendingItems[m_linkNext++];
        // QHash::insert would replace an existing entry, so this test is what lets the first match
        // win.
        if (!m_pendingHandleIndex.contains(function.handle))
            m_pendingHandleIndex.insert(function.handle, &function);
        for (size_t row = 0; row < function.instances.size(); ++row) {
            CFunctionItem& instance = function.instances[row];
            // Not possible while building: growing the item vector or merging instances could move
            // the items and leave this pointer dangling.
            instance.parent = &function;
            // Numbered here and not in BuildItem, because merged definitions may have lengthened
            // the list.
            instance.row = int(row);
            if (!m_pendingHandleIndex.contains(instance.handle))
                m_pendingHandleIndex.insert(instance.handle, &instance);
        }
    }
    m_linkNext = 0;
    return true;
}

void CFunctionsDataModel::DropLoad()
{
    m_loading = false;
    // Both flags end up false, so callers set theirs afterwards: StartLoad sets m_loading and
    // LoadSome sets m_loaded. The published items are not touched here.
    m_loaded = false;
    m_loadPhase = ELoadPhase::Build;
    m_pendingHandles.clear();
    m_pendingNext = 0;
    m_pendingItems.clear();
    m_pendingNames.clear();
    m_linkNext = 0;
    m_pendingHandleIndex.clear();
    m_ranker.TakeRanks();
}

CFunctionItem CFunctionsDataModel::BuildItem(ELF_SYM_HANDLE handle)
{
    return BuildItem(handle, nullptr);
}

// className is null for a listed function and points to the function's class for one of its
// instances. The recursion ends after one level, because a symbol of the inlined kind skips the
// instance loop.
CFunctionItem CFunctionsDataModel::BuildItem(ELF_SYM_HANDLE handle, const QString* className)
{
    CFunctionItem item;
    // A function's class first: its instances take it.
    if (!className) {
        // The first call only decides whether there is an enclosing type. The text kept is the
        // full scope, which GetNameText compares with the start of the name.
        item.className = ElfWrap::GetSymParentTypeName(handle);
        if (!item.className.isEmpty()) item.className = ElfWrap::GetSymFullScope(handle);
    }
    const bool instance = ElfWrap::GetSymType(handle) == kKindInlined;
    // In C++ as gdb's symbol tables print it, with the enclosing types and namespaces.
    item.name = instance ? QStringLiteral("inlined in:  ") +
                               ElfWrap::GetSymFullName(ElfWrap::GetSymParentFunc(handle))
                         : ElfWrap::GetSymFullName(handle);
    item.range = ElfWrap::GetSymAddrRange(handle);
    if (!instance) {
        item.srcLoc = ElfWrap::GetSymDeclLoc(handle);
        // Without a declaration place, the source location at the function's first address stands
        // in.
        if (item.srcLoc.IsNull()) item.srcLoc = ElfWrap::GetLastSrcLocAtAddr(item.range.start);
    } else {
        // Nothing more is asked about an instance without code. The instance loop below discards
        // items with a zero range.
        if (item.range.size == 0) return CFunctionItem();
        // An instance's source is the place of the call, not that of the function's declaration.
        item.srcLoc = ElfWrap::GetSymCallLoc(handle);
        if (item.srcLoc.IsNull() && ElfWrap::HasSrcLocAtAddr(item.range.start))
            item.srcLoc = ElfWrap::GetLastSrcLocAtAddr(item.range.start);
    }
    item.handle = handle;
    // The lower bound of 0 matters: a negative result cast to U32 would show as a count of about
    // four billion.
    item.instCount = U32(qMax(0, ElfWrap::PrefetchSymCode(handle)));

    // The wrapper lists no instances of an instance: the tree has two levels.
    if (!instance) {
        QSet<ELF_SYM_HANDLE> handles;
        QSet<QPair<U32, U32>> ranges;
        for (const ELF_SYM_HANDLE inlined : ElfWrap::GetInlineInstances(handle)) {
            CFunctionItem child = BuildItem(inlined, &item.className);
            if (child.range.start == 0 || child.range.size == 0) continue;
            const QPair<U32, U32> range(child.range.start, child.range.size);
            // Two instances with one handle, or with the same start and size, are one row, and the
            // first is kept. The sets live for this call only, so instances merged from another
            // definition are not compared with these.
            if (handles.contains(child.handle) || ranges.contains(range)) continue;
            handles.insert(child.handle);
            ranges.insert(range);
            item.instances.push_back(std::move(child));
        }
        // A function with instances shows the count of its first instance in place of its own.
        if (!item.instances.empty()) item.instCount = item.instances.front().instCount;
    }
    // The enclosing type (asked of the library under the wrapper's mutex), else the type a
    // constructor is named after; in C++ as the function's name spells it, with its scope and
    // template arguments. An instance's is its function's.
    if (className) item.className = *className;
    return item;
}

void CFunctionsDataModel::ResetModel()
{
    DropLoad();
    // The views must let go of their indexes before the items go, since an index holds a raw
    // pointer to its item. The handle index points there too and is cleared in the same bracket.
    beginResetModel();
    m_items.clear();
    m_nameIndex.clear();
    m_handleIndex.clear();
    m_nameRanks.clear();
    m_prependedNameRanks.clear();
    endResetModel();
}

// ---- Queries ----------------------------------------------------------------------------------------

bool CFunctionsDataModel::IsFlat() const
{
    for (const CFunctionItem& function : m_items) {
        if (!function.instances.empty()) return false;
    }
    return true;
}

int CFunctionsDataModel::FindTopItemByName(const QString& name) const
{
    // The keys are full names with their class, even while the window shows the short ones.
    return m_nameIndex.value(name, -1);
}

QModelIndex CFunctionsDataModel::IndexOfHandle(ELF_SYM_HANDLE handle) const
{
    // The map holds functions as well as instances, and the item's stored row is relative to its
    // own list, as createIndex needs.
    const CFunctionItem* item = m_handleIndex.value(handle, nullptr);
    return item ? createIndex(item->row, 0, const_cast<CFunctionItem*>(item)) : QModelIndex();
}

CFunctionItem* CFunctionsDataModel::ItemOf(const QModelIndex& index)
{
    return index.isValid() ? static_cast<CFunctionItem*>(index.internalPointer()) : nullptr;
}

const CFunctionItem& CFunctionsDataModel::GetItem(const QModelIndex& index) const
{
    static const CFunctionItem empty;
    // An index of another model, such as a sort proxy, carries a foreign internal pointer that
    // must not be read as an item. Such an index gets the shared empty item.
    const CFunctionItem* item = index.model() == this ? ItemOf(index) : nullptr;
    return item ? *item : empty;
}

bool CFunctionsDataModel::GetInlinedAddress(const QModelIndex& index, U32* address)
{
    const CFunctionItem& item = GetItem(index);
    // Only instances have a parent, so a function, or an index without an item, returns false and
    // leaves the address unchanged.
    if (!item.parent) return false;
    if (address) *address = item.range.start;
    return true;
}

bool CFunctionsDataModel::GetSortRank(const QModelIndex& index, int* rank)
{
    if (index.column() != kColumnName || index.model() != this || m_items.empty()) return false;
    // Told apart from instances by where the item lies, without reading it: the sort asks on
    // every comparison.
    const auto item = reinterpret_cast<std::uintptr_t>(index.internalPointer());
    const auto first = reinterpret_cast<std::uintptr_t>(m_items.data());
    // Functions lie in one contiguous block, while instances lie in the buffers of their own
    // vectors. An item three element sizes past the start is function 3 and takes ranks[3]; one
    // outside the block has no rank.
    if (item < first || item >= first + m_items.size() * sizeof(CFunctionItem)) return false;
    const std::vector<int>& ranks = NameRanks(m_window && m_window->IsPrependClassNames());
    *rank = ranks[(item - first) / sizeof(CFunctionItem)];
    return true;
}

const std::vector<int>& CFunctionsDataModel::NameRanks(bool prepended)
{
    std::vector<int>& ranks = prepended ? m_prependedNameRanks : m_nameRanks;
    // The size serves as the validity test: loading and resetting empty both tables, so a table of
    // full length belongs to the current items. Otherwise all names are ranked once, and later
    // comparisons only read integers.
    if (ranks.size() == m_items.size()) return ranks;
    QStringList names;
    names.reserve(qsizetype(m_items.size()));
    for (const CFunctionItem& function : m_items)
        names.append(GetNameText(function, prepended));
    ranks = RankTexts(names);
    return ranks;
}

// ---- Breakpoint marks -------------------------------------------------------------------------------

bool CFunctionsDataModel::ClearBreakpointMarks()
{
    // An empty set matches no item, so each mark that is set gets cleared and reported.
    return SetBreakpointMarks({});
}

bool CFunctionsDataModel::UpdateBreakpointMarks()
{
    const CDevice* device = CDevice::GetInstance();
    DEVICE_BP list[CDevice::kMaxBreakpoints];
    const int count = device->GetBreakpoints(list);
    QSet<const CFunctionItem*> marked;
    for (int i = 0; i < count; ++i) {
        // Disabled, hidden and unknown breakpoints mark nothing.
        if (device->GetBreakpoint(list[i].address).state != BP_STATE_ON) continue;
        // Looks for the item at the breakpoint's address. A handle that is not in the list yields
        // null, and the breakpoint marks no row.
        const CFunctionItem* item =
            m_handleIndex.value(ElfWrap::GetFuncAtAddr(list[i].address, true), nullptr);
        if (!item) continue;
        marked.insert(item);
        // The function is marked along with its instance, so the mark can be seen while the row is
        // collapsed.
        if (item->parent) marked.insert(item->parent);
    }
    return SetBreakpointMarks(marked);
}

bool CFunctionsDataModel::SetBreakpointMarks(const QSet<const CFunctionItem*>& marked)
{
    // Only the rows whose mark changed are reported: consecutive functions as one range, each
    // instance by itself.
    const int lastColumn = kColumnCount - 1;
    int changedFrom = -1;
    const int functions = int(m_items.size());
    bool any = false;
    // Runs one step past the last row, where changed stays false, to close a range still open.
    // With five functions and changes in rows 2 to 4, row 2 opens the range and step 5 reports 2
    // to 4.
    for (int row = 0; row <= functions; ++row) {
        bool changed = false;
        if (row < functions) {
            CFunctionItem& function = m_items[size_t(row)];
            // Items are matched by address, so the set must point into the current m_items and not
            // at copies.
            const bool mark = marked.contains(&function);
            changed = function.breakpointMark != mark;
            function.breakpointMark = mark;
            for (CFunctionItem& instance : function.instances) {
                const bool instanceMark = marked.contains(&instance);
                if (instance.breakpointMark == instanceMark) continue;
                instance.breakpointMark = instanceMark;
                any = true;
                const QModelIndex parent = index(row, 0);
                emit dataChanged(index(instance.row, 0, parent), index(instance.row, lastColumn, parent));
            }
        }
        any = any || changed;
        if (changed && changedFrom < 0) changedFrom = row;
        if (!changed && changedFrom >= 0) {
            emit dataChanged(index(changedFrom, 0), index(row - 1, lastColumn));
            changedFrom = -1;
        }
    }
    return any;
}

// ---- Texts ------------------------------------------------------------------------------------------

QString CFunctionsDataModel::GetText(const CFunctionItem& item, int column) const
{
    switch (column) {
    case kColumnName:
        return GetNameText(item, m_window && m_window->IsPrependClassNames());
    case kColumnInsts:
        return Grouped(item.instCount);
    case kColumnAddress:
        // An empty range gives a blank cell. Otherwise the address is padded to eight hex digits,
        // so 0x1A0 is shown as 000001A0.
        return item.range.size == 0 ? QString() : QString::asprintf("%s%.8X", "", item.range.start);
    case kColumnSize:
        return QString::asprintf("%s%X", "0x", item.range.size);
    case kColumnClass:
        return item.className;
    case kColumnSource:
        return item.srcLoc.GetDisplayText();
    default:
        return QString();
    }
}

QString CFunctionsDataModel::GetToolTip(const CFunctionItem& item) const
{
    QStringList names;
    QStringList values;
    if (!item.srcLoc.IsNull() && item.srcLoc.file != 0xFFFFFFFF) {
        names << QStringLiteral("Source");
        values << item.srcLoc.GetDisplayText();
    }
    const U32 start = item.range.start;
    // A start of 0 is left out only if the size is 0 too, so code that really lies at address 0
    // keeps its lines.
    if (start != 0xFFFFFFFF && !(start == 0 && item.range.size == 0)) {
        const U32 size = item.range.GetEnd() - start;
        names << QStringLiteral("Address") << QStringLiteral("Bytes") << QStringLiteral("Instructions");
        values << QString::asprintf("%s%X", "0x", start)
               << QString::asprintf("%s%X", "0x", size) + QStringLiteral(" (") + Grouped(size) +
                      QLatin1Char(')')
               << Grouped(item.instCount);
    }
    QString access;
    if (ElfWrap::GetSourceLanguage() == ELF_SRC_LANG_CPP)
        access = Util::AccessibilityText(ElfWrap::GetSymAccessibility(item.handle));
    // The line is always present: other languages than C++, and symbols without an access text,
    // are listed as public.
    names << QStringLiteral("Access");
    values << (access.isEmpty() ? QStringLiteral("public") : access);

    // The tip object is shared, so title and lines are set anew for each item and the text is
    // taken at once.
    CToolTip* tip = CToolTip::GetInstance();
    tip->title = ElfWrap::GetSymFullName(item.handle);
    tip->SetLines(names, values);
    return tip->GetText();
}

// ---- Qt model ---------------------------------------------------------------------------------------

QModelIndex CFunctionsDataModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= kColumnCount) return QModelIndex();
    if (!parent.isValid()) {
        if (size_t(row) >= m_items.size()) return QModelIndex();
        return createIndex(row, column, const_cast<CFunctionItem*>(&m_items[size_t(row)]));
    }
    CFunctionItem* item = ItemOf(parent);
    // Only column 0 carries children, as Qt's tree views expect. rowCount applies the same rule.
    if (!item || parent.column() != 0 || size_t(row) >= item->instances.size()) return QModelIndex();
    return createIndex(row, column, &item->instances[size_t(row)]);
}

QModelIndex CFunctionsDataModel::parent(const QModelIndex& child) const
{
    const CFunctionItem* item = ItemOf(child);
    if (!item || !item->parent) return QModelIndex();
    // The parent pointer set by LinkSome gives the way back up, and the parent's stored row saves
    // a search.
    return createIndex(item->parent->row, 0, item->parent);
}

int CFunctionsDataModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid()) return int(m_items.size());
    const CFunctionItem* item = ItemOf(parent);
    return item && parent.column() == 0 ? int(item->instances.size()) : 0;
}

int CFunctionsDataModel::columnCount(const QModelIndex& /*parent*/) const
{
    return kColumnCount;
}

bool CFunctionsDataModel::hasChildren(const QModelIndex& parent) const
{
    // The invisible root claims children even when the list is empty; other rows do so only if
    // they have instances.
    return rowCount(parent) > 0 || !parent.isValid();
}

Qt::ItemFlags CFunctionsDataModel::flags(const QModelIndex& index) const
{
    // Rows are never selected: the window shows its current row itself.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QVariant CFunctionsDataModel::data(const QModelIndex& index, int role) const
{
    const CFunctionItem* item = ItemOf(index);
    if (!item) return QVariant();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return GetText(*item, column);
    case Qt::DecorationRole: {
        if (column != kColumnName) return QVariant();
        // The order sets the precedence: a breakpoint mark hides the instance icon, and the letter
        // icon is left for unmarked functions.
        if (item->breakpointMark) return Gui::GetIcon(QStringLiteral("breakpoint-small.png"));
        if (item->parent) return Gui::GetIcon(QStringLiteral("edit-vertical-alignment.png"));
        if (!m_window) return QVariant();
        const QPixmap& icon = Gui::GetLetterIcon('f', m_window->GetItemIconFontInfo(index), false);
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    case Qt::ToolTipRole:
        return GetToolTip(*item);
    case Qt::FontRole:
        return m_window ? QVariant(m_window->GetColumnFont(column)) : QVariant();
    case Qt::SizeHintRole:
        return m_window ? QVariant(m_window->GetItemSizeHint(index)) : QVariant();
    case kFunctionSortRole:
        // Plain numbers and not the cell texts, because as text 1000 would sort before 9. Columns
        // without a number return an empty value.
        if (column == kColumnInsts) return int(item->instCount);
        if (column == kColumnAddress) return item->range.start;
        if (column == kColumnSize) return item->range.size;
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant CFunctionsDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return ColumnHeaderData(m_window, kFunctionTitles, kColumnCount, section, orientation, role);
}
