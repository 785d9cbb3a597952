/*
 * Fills symbol rows with values that arrive asynchronously from the device, and ties those rows to
 * formats, refresh rates, data breakpoints, menus and drag and drop. The window owns no items:
 * additions, removals and lookups go to a CSymbolsDataModel, and the window keeps only settings
 * keyed by item id or expression hash. Reads come back through OnDeviceReadLocDone for values and
 * OnDeviceReadMemDone for texts, which match them to rows by location or address, since a result
 * carries no row. IsAcceptingUpdates gates both callbacks and the timer. Indexes that come from
 * the view must pass through MapToSource before GetSymbol can use them.
 */
#include "gui/data/SymbolsWindow.h"

#include "app/MemUtil.h"
#include "app/SysVar.h"
#include "app/TypeNames.h"
#include "app/ValueText.h"
#include "device/Device.h"
#include "device/DeviceDataProvider.h"
#include "elf/ElfWrap.h"
#include "gui/data/SymbolsDataModel.h"
#include "gui/framework/Colors.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/InputDialog.h"
#include "gui/framework/MenuSeparator.h"
#include "gui/runcontrol/WatchpointWindow.h"
#include "script/Action.h"
#include "script/Project.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include <cstring>

namespace {

// State given to a row through SetItemState once a read has delivered its value or text;
// OnDeviceReadLocDone sets it back to 0 when the object behind a pointer has to be read again.
constexpr U8 kSymbolRead = 1;
// This and the next constant are bits of GetUpdateFlags(). With this one set a hidden window takes
// no values; with kSymbolLive set values are also taken while the target runs.
constexpr U32 kSymbolOnScreen = 1;
constexpr U32 kSymbolLive = 8;

bool IsPointerType(const CSymbol& symbol)
{
    return symbol.GetTypeCode() == CSymbol::TC_POINTER || symbol.IsPointer();
}

// A plain float or double, as a constant location gives it by value.
bool IsPlainFloat(const CSymbol& symbol)
{
    // The declarators must be empty too, so a type whose code is float but which carries a
    // declarator is not converted as a number.
    const U32 code = symbol.GetTypeCode();
    return (code == BT_FLOAT || code == BT_DOUBLE) && symbol.GetTypeDesc().GetDeclarators().isEmpty();
}

// Constants have no place to compare: theirs is the value they carry.
bool IsSameLocation(const ELF_SYM_LOC& own, const ELF_SYM_LOC& delivered)
{
    // The kinds are compared first, so from here on both sides are constants or neither is. For
    // constants the address field holds the number itself, which is why it is compared directly.
    if (own.kind != delivered.kind) return false;
    if (own.kind == ELF_LOC_CONST) return own.address == delivered.address;
    return !ElfWrap::IsLocDifferent(own, delivered);
}

// A constant's number as the bytes of the float or double it stands for.
QByteArray ConstantAsFloat(const QByteArray& bytes)
{
    // raw starts at zero because a 4-byte constant fills only half of it. On a little-endian host
    // the bytes 03 00 00 00 give raw = 3, then 3.0f, and the result is 00 00 40 40. At most 8
    // bytes are copied, so longer input cannot overrun raw.
    U64 raw = 0;
    std::memcpy(&raw, bytes.constData(), size_t(qMin<qsizetype>(bytes.size(), 8)));
    QByteArray result;
    if (bytes.size() == 4) {
        const float value = float(raw);
        result = QByteArray(reinterpret_cast<const char*>(&value), 4);
    } else if (bytes.size() == 8) {
        const double value = double(raw);
        result = QByteArray(reinterpret_cast<const char*>(&value), 8);
    } else {
        // No float or double has this size here, so the bytes go back as they came.
        result = bytes;
    }
    return result;
}

} // namespace

CSymbolsWindow::CSymbolsWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags)
    : CModelViewWindow(parent, name, flags)
{
    SetTreeViewWhenShown();
    m_symbols = new CSymbolsDataModel(this);
    // F9 sets the item's data breakpoint.
    SetHidesGlobalBreakpointActions(true);
    // The model is handed over here but not necessarily shown yet, so code in this class talks to
    // m_symbols directly and not to the view's model.
    SetModelWhenShown(m_symbols);

    if (objectName().isEmpty()) setObjectName(QStringLiteral("SymbolsWindow"));
    resize(220, 198);
    setMinimumSize(220, 0);
    const char* const removeTip = "Remove Symbol from Watched Data";
    actionSymRemove = MakeAction({"actionSymRemove", "&Remove", "Remove Selected Item",
                                  ":/Resources/Icons/cross-script.png", "Shift+R", false, false, removeTip});
    actionSymAutoMode = MakeAction(
        {"actionSymAutoMode", "&Auto Mode", "Auto Mode", nullptr, "Shift+A", true, false, removeTip});
    actionSymSetWatchpoint = MakeAction(
        {"actionSymSetWatchpoint", "Set &Data Breakpoint", "Sets a data breakpoint on the selected symbol",
         ":/Resources/Icons/watchpoint-16.png", "Shift+R", false, false, removeTip});
    actionSymEditWatchpoint = MakeAction(
        {"actionSymEditWatchpoint", "&Edit Data Breakpoint", "Edits a data breakpoint on the selected symbol",
         ":/Resources/Icons/wp-edit.png", "Ctrl+E", false, false, removeTip});
    actionSymClearWatchpoint =
        MakeAction({"actionSymClearWatchpoint", "Clear &Data Breakpoint",
                    "Clears a data breakpoint on the selected symbol",
                    ":/Resources/Icons/breakpoint-clear-17.png", "Shift+R", false, false, removeTip});
    Action::LinkWindowActions(this);
    setWindowTitle(QString());
    setAcceptDrops(true);
    SetSyntaxColoring(true);

    using M = CSymbolsDataModel;
    for (int column : {M::COL_NAME, M::COL_NAMESPACE})
        SetColumnMonospaced(column, 2);
    for (int column :
         {M::COL_VALUE, M::COL_LOCATION, M::COL_SIZE, M::COL_REFRESH, M::COL_TYPE, M::COL_ACCESS})
        SetColumnMonospaced(column, 1);
    SetColumnSyntaxMode(M::COL_TYPE, 2);
    SetColumnSyntaxMode(M::COL_ACCESS, 2);
    SetColumnFlag(M::COL_VALUE, true);
    SetColumnHighlightChanges(M::COL_VALUE, true);
    SetColumnVisible(M::COL_REFRESH, false);
    SetColumnHideable(M::COL_REFRESH, false);

    QList<QAction*> actions{actionExpandAll, actionCollapseAll, actionSymSetWatchpoint,
                            actionSymEditWatchpoint, actionSymClearWatchpoint};
    addActions(actions);
    CSymbolsWindow::ConnectSignals();
    SetClearOnHide(false);
    // By default the window counts as one for globals: a held step key then holds back its
    // updates, and the timer leaves the location column's width alone.
    m_localSymbols = false;
    Clear();
}

CSymbolsWindow::~CSymbolsWindow()
{
    // UpdateActions hides the global breakpoint actions while this window has the focus. Without
    // this call they could stay hidden after the window is gone.
    HideGlobalBreakpointActions(false);
}

void CSymbolsWindow::ConnectSignals()
{
    Connect(actionSymRemove, SIGNAL(triggered()), this, SLOT(OnActionRemoveTriggered()));
    Connect(actionSymSetWatchpoint, SIGNAL(triggered()), this, SLOT(OnActionSetWatchpointTriggered()));
    Connect(actionSymEditWatchpoint, SIGNAL(triggered()), this, SLOT(OnActionEditWatchpointTriggered()));
    Connect(actionSymClearWatchpoint, SIGNAL(triggered()), this, SLOT(OnActionClearWatchpointTriggered()));
}

// ---- Looks and preferences ----------------------------------------------------------------------

void CSymbolsWindow::SetFont(int id, QFont& font)
{
    // Ten digits are the length of a 32-bit address such as 0x20000000, and 14 pixels are added as
    // margin. At 7 pixels a digit the minimum is 70 + 14 = 84. Every font, this one included, then
    // goes on to the base class.
    if (id == Gui::FONT_ITEM_VALUE) {
        const int width = Gui::GetTextWidth(Gui::FONT_ITEM_VALUE, QString(10, u'0')) + 14;
        SetColumnMinWidth(CSymbolsDataModel::COL_VALUE, width);
        SetColumnMinWidth(CSymbolsDataModel::COL_LOCATION, width);
    }
    CModelViewWindow::SetFont(id, font);
}

void CSymbolsWindow::SetPreference(int id, int /*value*/)
{
    // The range test relies on the text preferences having consecutive ids; a new one must be
    // placed between these two to take effect here. The refresh still passes through
    // IsAcceptingUpdates, so nothing is asked for while updates are refused.
    if (id >= PREF_SHOW_CHAR_TEXT && id <= PREF_SHOW_INT_PTR_TEXT) OnUpdateTimerTimeout();
}

void CSymbolsWindow::SetSrcLanguage(ELF_SRC_LANG language)
{
    // Access and namespace mean something only for C++, so for other languages both columns are
    // hidden and cannot be toggled.
    const bool cpp = language == ELF_SRC_LANG_CPP;
    for (int column : {CSymbolsDataModel::COL_ACCESS, CSymbolsDataModel::COL_NAMESPACE}) {
        SetColumnVisible(column, cpp);
        SetColumnHideable(column, cpp);
    }
    // The current cell or the sorted column may be one that has just been hidden, so both are
    // dropped before the widths are worked out again.
    ClearCurrentIndex();
    SetSortIndicator(-1, -1);
    AutoSizeColumns(false);
}

void CSymbolsWindow::OnDisplayFormatChanged(int format)
{
    CWindow::OnDisplayFormatChanged(format);
    UpdateActions();
    UpdateActions();
    RepaintViewport();
}

// ---- Per-item formats, rates and icons ----------------------------------------------------------

void CSymbolsWindow::SetItemDisplayFormat(const QModelIndex& index, U8 format, bool recursive)
{
    // A row without an item, such as the edit row, is left to the base class. For the others the
    // format is stored under the item's id and not its row, because rows shift when one above them
    // is removed.
    const CSymbol* symbol = GetSymbol(index);
    if (!symbol) {
        CModelViewWindow::SetItemDisplayFormat(index, format, recursive);
        return;
    }
    m_displayFormats.insert(symbol->GetId(), format);
    m_symbols->UpdateData(index, index);
}

U8 CSymbolsWindow::GetItemDisplayFormat(const QModelIndex& index)
{
    // The first match wins: the item's own format, then the window's format unless it is
    // automatic, then a default by type. With neither set, a pointer or array shows in hex and an
    // int in decimal.
    const CSymbol* symbol = GetSymbol(index);
    if (!symbol) return CModelViewWindow::GetItemDisplayFormat(index);
    const auto found = m_displayFormats.constFind(symbol->GetId());
    if (found != m_displayFormats.constEnd()) return *found;
    const U8 own = CModelViewWindow::GetItemDisplayFormat(QModelIndex());
    if (own != DISPLAY_FORMAT_AUTO) return own;
    // A reference shows its address as a pointer does in any format, and the object referred to
    // as that object's own row does.
    if (IsPointerType(*symbol) || symbol->IsArray()) return DISPLAY_FORMAT_HEX;
    return DISPLAY_FORMAT_DEC;
}

void CSymbolsWindow::SetItemRefreshRate(const QModelIndex& index, int rate)
{
    const CSymbol* symbol = GetSymbol(index);
    if (!symbol) return;
    // Rates are rounded to the steps 0, 1, 2 and 5: -3 becomes 0, 4 becomes 2 and 9 becomes 5. The
    // key is the hash of the expression, so two rows with the same expression share one rate.
    const int stored = rate < 1 ? 0 : rate == 1 ? 1 : rate < 5 ? 2 : 5;
    m_refreshRates.insert(Util::HashText(symbol->GetExpression()), stored);
    m_symbols->UpdateData(index, index);
    OnItemRefreshRateChanged(index, stored);
}

bool CSymbolsWindow::HasLiveItems()
{
    // An entry alone does not make an item live, since a rate switched off is stored as 0 and
    // stays in the table.
    for (const int rate : std::as_const(m_refreshRates))
        if (rate > 0) return true;
    return false;
}

void CSymbolsWindow::OnItemEdited(const QModelIndex& /*index*/, const QString& /*text*/) {}

int CSymbolsWindow::GetFileKey()
{
    // The program file still open, also while the project already names the next one.
    return int(CProject::GetProgramPathKey(ElfWrap::GetElfFilePath()));
}

int CSymbolsWindow::GetItemRefreshRate(const QModelIndex& index)
{
    // An item without a rate of its own takes that of its nearest ancestor: if p is stored with 2
    // and p->x has no entry, p->x gets 2. A stored 0 ends the search too, so a member can be off
    // below a live parent. The result is -1 when no ancestor has a rate, and 0 for an invalid
    // index.
    if (!index.isValid()) return 0;
    const CSymbol* symbol = GetSymbol(index);
    if (symbol) {
        const auto found = m_refreshRates.constFind(Util::HashText(symbol->GetExpression()));
        if (found != m_refreshRates.constEnd()) return *found;
    }
    const QModelIndex parent = index.parent();
    return parent.isValid() ? GetItemRefreshRate(parent) : -1;
}

char CSymbolsWindow::GetItemIconLetter(const QModelIndex& index)
{
    const CSymbol* symbol = GetSymbol(index);
    return symbol ? symbol->GetKindChar() : 0;
}

FONT_INFO CSymbolsWindow::GetItemIconFontInfo(const QModelIndex& index)
{
    // Italic (8) and anti-aliased (4).
    FONT_INFO font{0xFF00, "Times New Roman", "Item Icon", "Item Icon Font", GetRowHeight() - 4, 0, 12};
    const CSymbol* symbol = GetSymbol(index);
    if (!symbol || symbol->IsEmpty() || symbol->GetName() == QLatin1String(CSymbol::kInheritedMembers))
        return font;
    // QColor::rgb() carries alpha in the top byte; the mask leaves plain RGB, so 0xFF336699
    // becomes 0x336699.
    const auto color = [](int id) { return Gui::GetColor(id).rgb() & 0xFFFFFFu; };
    const U32 code = symbol->GetTypeCode();
    // The order of these tests decides the look. A symbol with one of these codes gets the
    // function color even when it is a member, and a member gets the member color even when it is
    // a constant.
    if (code == 0x2e || code == 0x15 || code == 0x1d) {
        // The product is cut, not rounded: 16 * 0.95 = 15.2 gives 15 pixels.
        font.pixelSize = I32(font.pixelSize * 0.95);
        font.color = color(Gui::COLOR_SYMBOL_FUNCTION);
    } else if (symbol->HasParent()) {
        font.flags = 4 | 8;
        font.color = color(Gui::COLOR_SYMBOL_MEMBER);
    } else if (symbol->GetDataLocation().kind == ELF_LOC_CONST || !symbol->GetConstant().isEmpty()) {
        font.color = color(Gui::COLOR_SYMBOL_CONSTANT);
    } else if (!symbol->IsRootDataSymbol()) {
        return font;
    } else if (symbol->IsLocal()) {
        font.name = "Symbol";
        font.pixelSize += 1;
        font.color = color(Gui::COLOR_SYMBOL_LOCAL_VAR);
    } else {
        font.color = color(Gui::COLOR_SYMBOL_GLOBAL_VAR);
    }
    return font;
}

// ---- Items --------------------------------------------------------------------------------------

bool CSymbolsWindow::SetSymbols(const QSymbolList& symbols)
{
    return m_symbols->SetSymbols(symbols);
}

void CSymbolsWindow::Add(QString expression)
{
    AddSymbol(expression);
}

bool CSymbolsWindow::AddSymbol(const QString& name)
{
    const int qualifier = int(m_symbols->GetItems().size());
    const ELF_SYM_HANDLE handle = ElfWrap::FindSymbolByName(name, true, true, false, false);
    // Handle 0 means the ELF file has no such symbol. The name still gets an item, built from the
    // text alone, so the row is listed and the function returns true either way.
    if (handle != 0) {
        AddSymbol(CSymbol(handle, CDevice::GetInstance()->GetCurrentPC(), U32(qualifier)));
    } else {
        AddSymbol(CSymbol(0, name, QString(), nullptr, 0, 0, U32(qualifier), nullptr));
    }
    return true;
}

void CSymbolsWindow::AddSymbol(const CSymbol& symbol)
{
    // The current index is cleared before the model gains rows, so it does not refer to the old
    // layout. ContentChanged is sent even when the model declines the symbol as empty or already
    // listed.
    ClearCurrentIndex();
    m_symbols->AddSymbol(symbol);
    emit ContentChanged();
}

void CSymbolsWindow::AddSymbols(const QStringList& names)
{
    // Taken once, before anything is appended, so the symbols of one call share the same qualifier
    // and program counter.
    const U32 qualifier = U32(m_symbols->GetItems().size());
    const U32 pc = CDevice::GetInstance()->GetCurrentPC();
    QSymbolList symbols;
    for (const QString& name : names) {
        const ELF_SYM_HANDLE handle = ElfWrap::FindSymbolByName(name, true, true, false, false);
        symbols.append(handle != 0 ? CSymbol(handle, pc, qualifier)
                                   : CSymbol(0, name, QString(), nullptr, 0, 0, qualifier, nullptr));
    }
    AddSymbols(symbols);
}

void CSymbolsWindow::AddSymbols(const QSymbolList& symbols)
{
    ClearCurrentIndex();
    m_symbols->AddSymbols(symbols);
    // Asks for the new rows' values now and not at the next timer tick.
    UpdateItems();
    emit ContentChanged();
}

void CSymbolsWindow::Remove(QString expression)
{
    RemoveSymbol(expression);
}

void CSymbolsWindow::RemoveSymbol(const QString& name)
{
    // Rows are walked from last to first because each removal moves the rows behind it up by one.
    // With the names a, x, x rows 2 and 1 are removed; going upward, removing row 1 would move the
    // second x into a row already passed.
    for (int row = int(m_symbols->GetItems().size()) - 1; row >= 0; --row) {
        if (m_symbols->GetItems().at(row)->GetName() == name) RemoveSymbol(m_symbols->index(row, 0));
    }
}

void CSymbolsWindow::RemoveSymbol(const QModelIndex& index)
{
    // The view state is saved before the removal and restored after it under the same key, as the
    // model change may disturb it. The key belongs to the program file, so the state is not mixed
    // with another program's.
    const int key = GetFileKey();
    SaveViewState(key);
    m_symbols->RemoveSymbol(index);
    RestoreViewState(key, 0);
    emit ContentChanged();
}

void CSymbolsWindow::Reset()
{
    for (CSymbol* item : m_symbols->GetItems())
        item->ClearValues();
    CModelViewWindow::Reset();
}

// ---- Lookups ------------------------------------------------------------------------------------

CSymbol* CSymbolsWindow::GetSymbol(const QModelIndex& index)
{
    return m_symbols->GetSymbol(index);
}

CSymbol* CSymbolsWindow::GetSymbol(const QString& path)
{
    return m_symbols->FindSymbolByPath(path);
}

CSymbol* CSymbolsWindow::GetSymbol(U64 id)
{
    return m_symbols->FindSymbolById(id);
}

const QList<CSymbol*>& CSymbolsWindow::GetSymbols() const
{
    return m_symbols->GetItems();
}

QStringList CSymbolsWindow::GetSymbolNames() const
{
    QStringList names;
    for (const CSymbol* item : m_symbols->GetItems())
        names.append(item->GetName());
    return names;
}

QModelIndex CSymbolsWindow::GetIndexOf(QString text, Qt::CaseSensitivity sensitivity)
{
    // Only top-level rows are searched, and the first match wins when a name is listed twice. The
    // index is in column 0 of the model, not of the view; it is invalid when nothing matches.
    const QList<CSymbol*>& items = m_symbols->GetItems();
    for (int row = 0; row < items.size(); ++row) {
        if (items.at(row)->GetName().compare(text, sensitivity) == 0) return m_symbols->index(row, 0);
    }
    return QModelIndex();
}

bool CSymbolsWindow::IsEmpty()
{
    // An input row counts as content, and without a connection the window never reports itself
    // empty, however few rows it has.
    if (HasInputRow() || !CDevice::GetInstance()->IsConnected()) return false;
    return GetRowCount(true) == 0;
}

bool CSymbolsWindow::IsFlat()
{
    // A pointer flagged not to be dereferenced does not count as a tree node, even if it is
    // expandable. A list without items is flat.
    for (const CSymbol* item : m_symbols->GetItems()) {
        if (item->IsExpandable() && !(item->IsPointer() && item->IsNoDerefFlagSet())) return false;
    }
    return true;
}

// ---- Refresh and value delivery -----------------------------------------------------------------

bool CSymbolsWindow::IsAcceptingUpdates(const ELF_SYM_LOC& location)
{
    // The tests run from general to particular. A disabled window or a program not yet started
    // refuses everything, even a value just written; only the running target and the held step key
    // can be overruled by the write check.
    const CDevice* device = CDevice::GetInstance();
    if (!IsEnabled() || !device->IsProgramStarted()) return false;
    if (!IsVisible() && (GetUpdateFlags() & kSymbolOnScreen)) return false;
    const ELF_SYM_LOC& written = m_symbols->GetLastWrittenLoc();
    // The value just written shows even while the target runs.
    if (location.kind != ELF_LOC_NONE && location.kind == written.kind &&
        !ElfWrap::IsLocDifferent(written, location))
        return true;
    if (!(GetUpdateFlags() & kSymbolLive) && !device->IsHalted()) return false;
    if (m_localSymbols) return true;
    // A held step key: the globals wait until it is let go.
    return !CInput::GetInstance()->IsKeyAutoRepeating();
}

bool CSymbolsWindow::IsAcceptingUpdates()
{
    // Asks the general question: with no location given, no value can pass merely for having just
    // been written.
    return IsAcceptingUpdates(ELF_SYM_LOC{});
}

void CSymbolsWindow::OnUpdateTimerTimeout()
{
    if (!IsAcceptingUpdates()) return;
    UpdateItems();
    // A local's location can change with the stack frame, so this column is fitted at each tick
    // that is let through.
    if (m_localSymbols) AutoSizeColumn(CSymbolsDataModel::COL_LOCATION, true);
}

void CSymbolsWindow::OnDeviceReadLocDone(const ELF_SYM_LOC& loc, U32 size, U8* data)
{
    // Values here are 1 to 8 bytes long. The location is passed on so that a value just written is
    // accepted while the target runs.
    if (size == 0 || size > 8 || !data || !IsAcceptingUpdates(loc)) return;
    QList<QModelIndex> candidates = GetRowsToUpdate(0);
    // The pointer and reference ancestors of the first row may lie outside the rows to update, yet
    // the rows below them depend on their values, so they are added.
    if (!candidates.isEmpty()) candidates += m_symbols->GetPointerAncestors(candidates.first());
    // The object a reference row refers to, read for the row's text while the row is collapsed.
    for (qsizetype i = 0, n = candidates.size(); i < n; ++i) {
        const CSymbol* symbol = GetSymbol(candidates.at(i));
        if (symbol && symbol->GetTypeCode() == CSymbol::TC_REFERENCE)
            candidates += m_symbols->index(0, 0, candidates.at(i).sibling(candidates.at(i).row(), 0));
    }
    for (const QModelIndex& index : std::as_const(candidates)) {
        CSymbol* symbol = GetSymbol(index);
        // The loop goes on after a match, because several rows can show the same place, for
        // example a variable and a pointer's target. Size and location must both agree: a 4-byte
        // read does not fill a struct that starts at the same address.
        if (!symbol || symbol->GetSize() != size) continue;
        if (!IsSameLocation(symbol->GetLocation(), loc)) continue;
        QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
        // The offset is widened with its sign, so negative ones work by wrapping: 0x20001000 with
        // offset -4 becomes 0x20000FFC in 4 bytes. This has to come before the value is stored, or
        // the change test would compare the wrong number.
        const I32 offset = symbol->GetLocationOffset();
        if (offset != 0) CUtil::AddToByteArrayValue(bytes, U64(I64(offset)), int(size));
        if (loc.kind == ELF_LOC_CONST && IsPlainFloat(*symbol)) bytes = ConstantAsFloat(bytes);
        const bool changed = symbol->SetValueData(bytes);
        SetItemState(index, kSymbolRead, false);
        m_symbols->UpdateData(index, index);
        // A reference row shows the object it refers to, so when that object's value arrives the
        // parent has to be repainted as well.
        const QModelIndex parent = index.parent();
        const CSymbol* owner = parent.isValid() ? GetSymbol(parent) : nullptr;
        if (owner && owner->GetTypeCode() == CSymbol::TC_REFERENCE) m_symbols->UpdateData(parent, parent);
        if (symbol->GetTypeCode() == CSymbol::TC_REFERENCE) {
            // The child is fetched first so that the index below has an item, even if the row was
            // never opened. When UpdateItem has the value at hand the row is repainted at once;
            // otherwise the value arrives through this same callback later.
            symbol->GetChild(0, true);
            const QModelIndex referred = m_symbols->index(0, 0, index.sibling(index.row(), 0));
            if (referred.isValid() && m_symbols->UpdateItem(referred)) m_symbols->UpdateData(referred, referred);
            continue;
        }
        if (!symbol->IsPointer()) continue;
        bool known = false;
        const I64 target = symbol->GetValueAsI64(&known);
        // The text behind the pointer is read only for a new, known and non-null target. The bytes
        // come back through OnDeviceReadMemDone, so the row shows its new address before its text.
        if (symbol->IsTextValueShown() && changed && known && target != 0)
            CDeviceDataProvider::GetInstance()->ReadMemEx(this, U32(target), CSymbolsDataModel::kMaxTextBytes,
                                                          0, U8(CDevice::GetDefaultAccessWidth()), 0);
        // The pointed object: a new target starts its history afresh.
        const QModelIndex child = m_symbols->index(0, 0, index.sibling(index.row(), 0));
        // With an unchanged target the history is kept and only the state is set back to 0. This
        // must precede RefreshChildren, which asks only for values that are due.
        if (child.isValid()) {
            if (changed)
                ForgetItem(child, true);
            else
                SetItemState(child, 0, true);
        }
        m_symbols->RefreshChildren(index);
    }
}

void CSymbolsWindow::OnDeviceReadMemDone(U32 address, U32 size, U8* data, U8* /*status*/)
{
    // No text read of this window is longer than kMaxTextBytes, so a larger block cannot belong to
    // one of its rows.
    if (!data || !IsAcceptingUpdates() || size > CSymbolsDataModel::kMaxTextBytes) return;
    QList<QModelIndex> candidates = GetRowsToUpdate(0);
    if (!candidates.isEmpty()) candidates += m_symbols->GetPointerAncestors(candidates.first());
    for (const QModelIndex& index : std::as_const(candidates)) {
        CSymbol* symbol = GetSymbol(index);
        if (!symbol || !symbol->IsTextValueShown() || symbol->GetReferencedAddress() != I64(address))
            continue;
        // A pointer asks for the full 32 bytes whatever its own size, so its block is matched by
        // address alone. Other items must match in length: a char[80] expects 32 bytes, a char[12]
        // expects 12.
        if (!symbol->IsPointer() && qMin(symbol->GetSize(), CSymbolsDataModel::kMaxTextBytes) != size)
            continue;
        // This QByteArray constructor makes a deep copy, so the item does not depend on the
        // callback's buffer afterwards.
        symbol->SetStringValueData(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
        SetItemState(index, kSymbolRead, false);
        m_symbols->UpdateData(index, index);
    }
}

// ---- Data breakpoints ---------------------------------------------------------------------------

void CSymbolsWindow::ReloadWatchpoints()
{
    // The list is first stretched to the maximum so the device has room to write, then cut to the
    // number returned. A result of 2 leaves two entries; a negative one is taken as 0 and leaves
    // none.
    m_watchpoints.resize(CDevice::kMaxWatchpoints);
    m_watchpoints.resize(size_t(qMax(0, CDevice::GetInstance()->GetWatchpoints(m_watchpoints.data()))));
}

const WP* CSymbolsWindow::FindWatchpoint(I64 address) const
{
    // A negative address stands for a symbol without one; the cast below would otherwise turn -1
    // into 0xFFFFFFFF. The pointer returned points into m_watchpoints and is good only until the
    // next ReloadWatchpoints.
    if (address < 0) return nullptr;
    for (const WP& wp : m_watchpoints) {
        if (wp.address == U32(address)) return &wp;
    }
    return nullptr;
}

bool CSymbolsWindow::IsWatchpointSet(const CSymbol& symbol) const
{
    if (symbol.IsEmpty()) return false;
    const WP* wp = FindWatchpoint(symbol.GetAddress());
    // A breakpoint that exists but is not switched on does not count as set, so UpdateActions
    // offers Set for its symbol.
    return wp && wp->state == BP_STATE_ON;
}

void CSymbolsWindow::OnDeviceConnectDone(CONNECT_MODES mode)
{
    CModelViewWindow::OnDeviceConnectDone(mode);
    ReloadWatchpoints();
}

void CSymbolsWindow::OnDeviceSetWPsDone(U32 /*count*/, WP* /*wps*/)
{
    // The whole list is fetched again and the arguments are ignored. This comes before the repaint
    // and UpdateActions, since IsWatchpointSet reads that list.
    ReloadWatchpoints();
    Repaint();
    UpdateActions();
}

void CSymbolsWindow::OnDeviceClearWPsDone(U32 /*count*/, WP* /*wps*/)
{
    ReloadWatchpoints();
    Repaint();
    UpdateActions();
}

void CSymbolsWindow::OnDeviceClearAllWPsDone()
{
    ReloadWatchpoints();
    Repaint();
    UpdateActions();
}

QModelIndex CSymbolsWindow::GetCurrentSourceIndex()
{
    // The view may sort its rows, so its index is translated into the model's; GetSymbol expects
    // an index of the model.
    return MapToSource(GetCurrentIndex(-1));
}

void CSymbolsWindow::OpenWatchpointDialog(bool edit)
{
    const CSymbol* symbol = GetSymbol(GetCurrentSourceIndex());
    if (!symbol) return;
    CWatchpointWindow* watchpoints = CWatchpointWindow::GetInstance(nullptr);
    watchpoints->OnActionWpOpenDialogTriggered(window(), symbol->GetExpression(), symbol->GetAddress(), edit);
    UpdateActions();
}

void CSymbolsWindow::OnActionSetWatchpointTriggered()
{
    OpenWatchpointDialog(false);
}

void CSymbolsWindow::OnActionEditWatchpointTriggered()
{
    OpenWatchpointDialog(true);
}

void CSymbolsWindow::OnActionClearWatchpointTriggered()
{
    const CSymbol* symbol = GetSymbol(GetCurrentSourceIndex());
    const WP* found = symbol ? FindWatchpoint(symbol->GetAddress()) : nullptr;
    if (found) {
        // Copied out of m_watchpoints, which ReloadWatchpoints resizes and refills once the device
        // reports the change.
        const WP wp = *found;
        DEVICE_JOB job{};
        job.type = JT_CLEAR_WPS;
        // One WP is in the buffer.
        job.arg0 = 1;
        CDevice::SetJobBuffer(&job, 0, U32(sizeof(WP)), &wp);
        CDevice::GetInstance()->ScheduleJob(&job);
    }
    UpdateActions();
}

void CSymbolsWindow::OnActionRemoveTriggered()
{
    const CSymbol* symbol = GetSymbol(GetCurrentSourceIndex());
    // The command below identifies the item by window and symbol name, so an item without a name
    // cannot be removed this way.
    if (!symbol || symbol->GetName().isEmpty()) return;
    Action::Execute(Action::CMD_WindowRemove, GetName(), symbol->GetName());
}

void CSymbolsWindow::UpdateActions()
{
    if (QAction* remove = Action::GetQAction(Action::CMD_SymRemove)) {
        const bool on = !IsEmpty();
        remove->setVisible(on);
        Action::SetEnabled(remove, on);
    }
    const CSymbol* symbol = GetSymbol(GetCurrentSourceIndex());
    // Address 0 and negative ones do not qualify, and then all three breakpoint actions are
    // hidden. With an address, either Set is visible or Clear and Edit are, never all three.
    const bool addressed = symbol && symbol->GetAddress() > 0;
    const bool set = addressed && IsWatchpointSet(*symbol);
    const std::pair<QAction*, bool> states[] = {
        {actionSymSetWatchpoint, addressed && !set},
        {actionSymClearWatchpoint, set},
        {actionSymEditWatchpoint, set},
    };
    for (const auto& [action, on] : states) {
        action->setVisible(on);
        Action::SetEnabled(action, on);
    }
    // Only the focused window may hide the global actions; the destructor shows them again.
    if (HasFocus()) HideGlobalBreakpointActions(true);
    CModelViewWindow::UpdateActions();
}

// ---- Clicks and drag and drop -------------------------------------------------------------------

void CSymbolsWindow::OnItemClicked(QModelIndex index)
{
    CModelViewWindow::OnItemClicked(index);
    Action::ClearArgs(Action::CMD_Watch);
    const CSymbol* symbol = GetSymbol(MapToSource(index));
    // The two signals keep the selections exclusive: -1 drops a selected instruction when a symbol
    // is chosen, and symbol id 0 says that none is selected.
    if (symbol) {
        emit InstrSelected(-1);
        emit SymbolSelected(symbol->GetId());
    } else {
        Action::ClearArgs(Action::CMD_Watch);
        emit SymbolSelected(0);
    }
}

void CSymbolsWindow::OnItemDoubleClicked(QModelIndex index)
{
    // A double click in the Value column or on an editable cell belongs to editing, so only the
    // remaining cells lead to the source.
    if (!index.isValid() || index.column() == CSymbolsDataModel::COL_VALUE) return;
    if (index.flags() & Qt::ItemIsEditable) return;
    Action::Trigger(Action::CMD_ViewSource);
}

void CSymbolsWindow::OnItemExpanded(QModelIndex index)
{
    CModelViewWindow::OnItemExpanded(index);
}

void CSymbolsWindow::OnDragEnter(QDragEnterEvent* event)
{
    if (!event || !m_view || m_view->dragDropMode() == QAbstractItemView::NoDragDrop) return;
    const QMimeData* mime = event->mimeData();
    if (mime->hasFormat(QStringLiteral("text/plain")) || mime->hasFormat(QStringLiteral(".symbol")))
        event->acceptProposedAction();
}

void CSymbolsWindow::OnDragDrop(QDropEvent* event)
{
    if (!event || !m_view) return;
    const QAbstractItemView::DragDropMode mode = m_view->dragDropMode();
    // Modes that only start drags or only move rows within the view are refused; so is a drop
    // without text, as the command needs an expression.
    if (mode != QAbstractItemView::DropOnly && mode != QAbstractItemView::DragDrop) return;
    if (!event->mimeData()->hasText()) return;
    // The same command as typed.
    Action::SetArgs(Action::CMD_WindowAdd, GetName(), event->mimeData()->text());
    Action::Trigger(Action::CMD_WindowAdd);
}

QDrag* CSymbolsWindow::CreateDrag(const QModelIndex& index)
{
    QDrag* drag = CModelViewWindow::CreateDrag(index);
    // In the name column the text becomes the full expression, so a member dropped on another
    // window can be found there without its parent row. Other columns keep the base class's data.
    if (!drag || index.column() != CSymbolsDataModel::COL_NAME) return drag;
    const CSymbol* symbol = GetSymbol(MapToSource(index));
    if (symbol && !symbol->GetExpression().isEmpty()) drag->mimeData()->setText(symbol->GetExpression());
    return drag;
}

// ---- Menus --------------------------------------------------------------------------------------

void CSymbolsWindow::AddDataMenuEntries(QMenu* menu)
{
    const bool current = GetCurrentSourceIndex().isValid();
    if (current) {
        for (QAction* action : {actionSymSetWatchpoint, actionSymClearWatchpoint, actionSymEditWatchpoint})
            if (action->isVisible()) menu->addAction(action);
        if (QAction* watch = Action::GetQAction(Action::CMD_Watch)) menu->addAction(watch);
        Gui::AddMenuSeparator(menu, QString());
        for (int id : {Action::CMD_ViewSource, Action::CMD_ViewData})
            if (QAction* action = Action::GetQAction(id)) menu->addAction(action);
    }
    Gui::AddMenuSeparator(menu, QString());
    // With a current row the format menu applies to that item, otherwise to the window, whose
    // format GetItemDisplayFormat uses for items without one of their own.
    if (current)
        CreateItemDisplayFormatMenu(menu);
    else
        CWindow::CreateDisplayFormatMenu(menu);
    Gui::AddMenuSeparator(menu, QString());
    AddViewActions(menu);
    if (current) {
        Gui::AddMenuSeparator(menu, QString());
        AddFindAction(menu);
    }
}
