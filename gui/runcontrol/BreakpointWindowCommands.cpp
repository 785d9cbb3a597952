// The breakpoint window's commands and menus: which actions the current row offers and how they
// read, the row commands, the Set/Clear and properties dialogs, clicks, the type menu, context
// menus and drops. Every change runs through a command of the command table, so that it is echoed
// and can be typed or scripted the same way.
#include "gui/runcontrol/BreakpointWindow.h"

#include "app/NumberText.h"
#include "app/ScriptConst.h"
#include "device/Device.h"
#include "elf/ElfWrap.h"
#include "gui/framework/Colors.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/framework/InputDialog.h"
#include "gui/framework/Look.h"
#include "gui/framework/MenuSeparator.h"
#include "gui/framework/MessageBox.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/Prompter.h"
#include "gui/runcontrol/BreakpointDialog.h"
#include "gui/runcontrol/WatchpointWindow.h"
#include "script/Action.h"
#include "ui_InputDialog.h"

#include <QAction>
#include <QCursor>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>

namespace {

// Every command of this window reads a text that is a hexadecimal number as an address, also a
// function name made only of the letters a to f.
bool IsHexText(const QString& text)
{
    bool isNumber = false;
    // Only the success flag counts here and the parsed value is dropped. A text such as 0x08000100
    // passes, while one with a file name and a line does not.
    Util::TextToInteger<U32>(text, &isNumber, 16);
    return isNumber;
}

// Turns any text the dialogs or a drop may deliver into the address a breakpoint would go to.
// Callers treat a negative result as "does not resolve" and stop. The lock is held until the
// return, so callers must not hold it already unless the mutex is recursive.
I64 BpTextToAddr(const QString& text)
{
    int kind = -1;
    QMutexLocker lock(&ElfWrapMutex());
    return ElfWrap::ResolveTextToBreakAddr(text, &kind);
}

// Indexed by the breakpoint type, 0 to 2, so the order must match the numeric values of these
// constants. OnTypeMenuActionTriggered checks the same range before it uses the index; a new entry
// needs both changed.
const char* const kBpTypeConstNames[] = {"BP_TYPE_ANY", "BP_TYPE_HARD", "BP_TYPE_SOFT"};

} // namespace

// ---- Current row --------------------------------------------------------------------------------

QString CBreakpointWindow::GetCurrentLocationText() const
{
    // A derived or address row stands for its address, whatever line its code belongs to.
    if (m_current.isSrcRow && !m_current.location.IsNull()) return m_current.location.ToString();
    // A negative address means that the row has none. The fixed form turns 0x100 into
    // "0x00000100", which IsHexText recognises, so RunRowCommand picks the address command for it.
    if (m_current.address >= 0) return QString::asprintf("0x%.8X", U32(m_current.address));
    return QString();
}

// Starts from a fresh item, so nothing of an earlier source selection survives. The address may be
// -1, as OnItemClicked sends it for a click outside the rows.
void CBreakpointWindow::OnInstrSelected(I64 address)
{
    m_current = CBreakpointItem();
    m_current.address = address;
    // sender() is null when the slot is called directly instead of through a signal, and the
    // selection then counts as made elsewhere.
    m_ownSelection = qobject_cast<CBreakpointWindow*>(sender()) != nullptr ||
                     qobject_cast<CWatchpointWindow*>(sender()) != nullptr;
    UpdateActionTexts();
    UpdateActions();
}

void CBreakpointWindow::OnSrcLocSelected(CSrcLoc location, int /*flags*/)
{
    m_current = CBreakpointItem();
    m_current.isSrcRow = true;
    // Keeps the line the user picked even if the location below moves on, so that
    // OnActionBPSetTriggered can tell the two apart.
    m_current.requestedLocation = location;
    bool hasCode = false;
    {
        // The lock covers the lookup alone and is released at the end of this scope, before
        // GetSrcLocBPState runs and before the lock is taken again further down.
        QMutexLocker lock(&ElfWrapMutex());
        hasCode = ElfWrap::GetSrcLineAddr(location) >= 0;
    }
    // A line without code stands for the next line with code, unless it carries a breakpoint.
    if (hasCode) {
        m_current.location = location;
    } else if (GetSrcLocBPState(location) == BP_STATE_OFF) {
        QMutexLocker lock(&ElfWrapMutex());
        m_current.location = ElfWrap::GetNextCodeLine(location);
    }
    m_ownSelection = qobject_cast<CBreakpointWindow*>(sender()) != nullptr ||
                     qobject_cast<CWatchpointWindow*>(sender()) != nullptr;
    UpdateActionTexts();
    UpdateActions();
}

// ---- Actions ------------------------------------------------------------------------------------

void CBreakpointWindow::UpdateActions()
{
    CModelViewWindow::UpdateActions();
    // The actions and the model are null until they have been created, and an update may arrive
    // before that.
    if (actionBpSet == nullptr || m_breakpoints == nullptr) return;
    const bool located = m_current.isSrcRow && !m_current.location.IsNull();
    const bool exists = located || m_current.address >= 0;
    // A source row with a location is judged by that location, anything else by its address.
    // Without either the state counts as off, and the exists flag then keeps the row actions
    // hidden.
    const BP_STATES s = located                  ? GetSrcLocBPState(m_current.location)
                        : m_current.address >= 0 ? GetAddrBPState(U32(m_current.address))
                                                 : BP_STATE_OFF;
    // An address row with a derived breakpoint belongs to a source breakpoint, so it offers no
    // Clear of its own. Enable, Disable and Edit remain available for it.
    const bool derived =
        !m_current.isSrcRow && s != BP_STATE_OFF && m_breakpoints->HasDerivedBP(m_current.address);
    // What each state offers on an ordinary row: off gives Set alone; on gives Clear, Disable and
    // Edit; disabled gives Clear, Enable and Edit; unknown gives Clear, Enable, Disable and Edit.
    const struct
    {
        QAction* action;
        bool on;
    } rows[] = {
        {actionBpSet, exists && !derived && s == BP_STATE_OFF},
        {actionBpClear, exists && !derived && s != BP_STATE_OFF},
        {actionBpEnable, exists && (s == BP_STATE_DISABLED || s == BP_STATE_UNKNOWN)},
        {actionBpDisable, exists && (s == BP_STATE_ON || s == BP_STATE_UNKNOWN)},
        {actionBpEditDialog, exists && s != BP_STATE_OFF},
    };
    // Finds the action registered in the command table for a window action. If there is none it
    // returns the action itself, and the loop below then merely applies the same values twice.
    const auto linkedTo = [](QAction* action) {
        const int id = Action::GetIdByQAction(action);
        QAction* linked = id >= 0 ? Action::GetQAction(id) : nullptr;
        return linked != nullptr ? linked : action;
    };
    for (const auto& row : rows) {
        for (QAction* action : {row.action, linkedTo(row.action)}) {
            // Visibility matters beyond the look: OnContextMenuRequested adds only visible
            // actions, and the shortcut choice below reads it too.
            action->setVisible(row.on);
            Action::SetEnabled(action, row.on);
        }
    }
    Action::SetEnabled(linkedTo(actionBpOpenDialog), true);
    Action::SetEnabled(actionBpOpenDialog, true);
    // Clearing everything depends on the table having rows, not on the current row.
    const bool any = !m_breakpoints->GetRows().isEmpty();
    Action::SetEnabled(linkedTo(actionBpClearAll), any);
    Action::SetEnabled(actionBpClearAll, any);

    // Both offered (state 4): Shift+F9 enables.
    const auto recordKey = [](int id) {
        return QKeySequence::fromString(Action::GetRecord(id).shortcut, QKeySequence::PortableText);
    };
    actionBpClear->setShortcut(recordKey(Action::CMD_BpClear));
    // Must be read after the loop above, which has just set the visibility of both actions.
    const bool both = actionBpEnable->isVisible() && actionBpDisable->isVisible();
    // Qt triggers neither of two enabled actions that share a key in the same context, so Disable
    // gives its key up. It is restored from the command record at the next update where only one
    // of the two is offered.
    actionBpDisable->setShortcut(both ? QKeySequence() : recordKey(Action::CMD_BpDisable));
    UpdateActionTexts();
}

void CBreakpointWindow::UpdateActionTexts()
{
    const QString dots = QStringLiteral("...");
    for (QAction* action : {actionBpSet, actionBpClear, actionBpClearAll, actionBpDisable, actionBpEnable,
                            actionBpEditDialog}) {
        if (action == nullptr) continue;
        // Works on the text the action has now, so repeated calls must not pile up suffixes. "Edit
        // Breakpoint..." is stripped to "Edit" and becomes "Edit..." for an own selection, or
        // "Edit Breakpoint..." again for a foreign one.
        QString text = action->text();
        // The dots stay at the end, after the suffix.
        const bool dotted = text.contains(dots);
        text.remove(dots);
        // Has to go before the plain word, or else "Derived" would be left behind in the text.
        text.remove(QStringLiteral("Derived Breakpoint"));
        text.remove(QStringLiteral("Breakpoint"));
        text = text.trimmed();
        // Offered for a selection in another window: the text says what it acts on.
        if (!m_ownSelection) text += QStringLiteral(" Breakpoint");
        if (dotted) text += dots;
        action->setText(text);
    }
}

void CBreakpointWindow::CustomizeAction(int id, QAction* action)
{
    if (id != Action::CMD_WinAdd || action == nullptr) return;
    action->setIcon(Gui::GetIcon(QStringLiteral("breakpoint-16-plus-saturate.png")));
    action->setText(tr("Set / Clear..."));
}

// ---- Row commands -------------------------------------------------------------------------------

void CBreakpointWindow::RunRowCommand(int addressCommand, int sourceCommand)
{
    // An empty text means that the current row has neither a location nor an address, and no
    // command runs. Otherwise the same text that selects the command is also its argument.
    const QString text = GetCurrentLocationText();
    if (text.isEmpty()) return;
    Action::Execute(IsHexText(text) ? addressCommand : sourceCommand, text);
}

void CBreakpointWindow::OnActionBPSetTriggered()
{
    const CSrcLoc& requested = m_current.requestedLocation;
    const CSrcLoc& location = m_current.location;
    // The note appears only for a source row whose chosen line was moved. It does not stop the
    // command, which works on the moved location.
    if (!GetCurrentLocationText().isEmpty() && m_current.isSrcRow && !requested.IsNull() &&
        !location.IsNull() && (requested.file != location.file || requested.line != location.line))
        CConsoleWindow::Print(QStringLiteral("Cannot set breakpoint on source location \"") +
                                  requested.GetDisplayText() +
                                  QStringLiteral("\". Setting breakpoint on next code line \"") +
                                  location.GetDisplayText() + QStringLiteral("\" instead."),
                              Gui::GetColor(Gui::COLOR_LOGGING_ERROR), false);
    RunRowCommand(Action::CMD_BreakSet, Action::CMD_BreakSetOnSrc);
}

void CBreakpointWindow::OnActionBPClearTriggered()
{
    RunRowCommand(Action::CMD_BreakClear, Action::CMD_BreakClearOnSrc);
}

void CBreakpointWindow::OnActionBPEnableTriggered()
{
    RunRowCommand(Action::CMD_BreakEnable, Action::CMD_BreakEnableOnSrc);
}

void CBreakpointWindow::OnActionBPDisableTriggered()
{
    RunRowCommand(Action::CMD_BreakDisable, Action::CMD_BreakDisableOnSrc);
}

void CBreakpointWindow::OnActionBPClearAllTriggered()
{
    if (MsgBox::ConfirmClear(actionBpClearAll) == 1) Action::Trigger(Action::CMD_BreakClearAll);
}

// ---- Dialogs ------------------------------------------------------------------------------------

void CBreakpointWindow::OnActionAddTriggered()
{
    Action::Trigger(Action::CMD_BpOpenDialog);
}

void CBreakpointWindow::OnActionBPOpenDialogTriggered()
{
    OnActionBPOpenDialogTriggered(this);
}

void CBreakpointWindow::OnActionBPOpenDialogTriggered(QWidget* parent)
{
    auto* dialog = new CInputDialog(parent);
    connect(dialog, &CInputDialog::TextValueChanged, this, &CBreakpointWindow::OnInputDialogValueChanged);
    // Set before the line edit is filled, because OnInputDialogValueChanged reaches the OK button
    // through this pointer.
    m_inputDialog = dialog;
    dialog->SetTitle(QStringLiteral("Set/Clear Breakpoint"));
    dialog->ui->labelText->setText(QStringLiteral("Location:"));
    dialog->ui->lineEdit->setText(m_lastDialogInput);
    dialog->setWindowIcon(Gui::GetIcon(QStringLiteral("breakpoint-16-plus-saturate.png")));
    const QString tip = QStringLiteral("Source Location Descriptor, Function or Address");
    dialog->ui->labelText->setToolTip(tip);
    dialog->ui->lineEdit->setToolTip(tip);
    // Called directly so that the OK button already fits the prefilled text before the user types
    // anything.
    OnInputDialogValueChanged(m_lastDialogInput);
    Gui::CenterOnParent(dialog);
    const QString text = dialog->GetText();
    // From here on no signal of the dialog may reach this window, as the pointer is cleared and
    // the dialog deleted next.
    disconnect(dialog, nullptr, this, nullptr);
    m_inputDialog = nullptr;
    delete dialog;
    if (text.isEmpty()) return;
    const I64 address = BpTextToAddr(text);
    // A text that does not resolve is not remembered, so the next dialog still starts with the
    // last usable one.
    if (address < 0) return;
    m_lastDialogInput = text;
    emit InstrSelected(address);
    const bool clear = CDevice::GetInstance()->GetBreakpoint(U32(address)).state != BP_STATE_OFF;
    // The typed text is passed on unchanged, so its form selects the command family: "0x08000100"
    // goes to the address commands, a function name or source location to the source commands.
    const bool hex = IsHexText(text);
    const int command = clear ? (hex ? Action::CMD_BreakClear : Action::CMD_BreakClearOnSrc)
                              : (hex ? Action::CMD_BreakSet : Action::CMD_BreakSetOnSrc);
    Action::Execute(command, text);
}

void CBreakpointWindow::OnInputDialogValueChanged(QString text)
{
    QDialogButtonBox* box = FindDialogButtonBox(m_inputDialog);
    QPushButton* ok = box != nullptr ? box->button(QDialogButtonBox::Ok) : nullptr;
    if (ok == nullptr) return;
    const I64 address = BpTextToAddr(text);
    ok->setEnabled(address >= 0);
    // The sign test comes first, so a failed lookup is never cast to an unsigned address and
    // looked up in the device.
    const bool on = address >= 0 && CDevice::GetInstance()->GetBreakpoint(U32(address)).state == BP_STATE_ON;
    ok->setText(on ? QStringLiteral("Clear") : QStringLiteral("Set"));
}

void CBreakpointWindow::OnActionBPEditDialogTriggered()
{
    const QString text = GetCurrentLocationText();
    if (text.isEmpty()) return;
    I64 address = -1;
    CSrcLoc location;
    if (IsHexText(text)) {
        address = BpTextToAddr(text);
    } else {
        QMutexLocker lock(&ElfWrapMutex());
        location = ElfWrap::ResolveTextToSrcLoc(text);
        address = ElfWrap::GetSrcLineAddr(location);
    }
    CBreakpoint bp = GetBreakpoint(address >= 0 ? U32(address) : 0);
    // The location resolved from the row's text takes precedence over the one stored with the
    // address.
    if (!location.IsNull()) bp.location = location;

    auto* dialog = new CBreakpointDialog(Gui::GetMainWindow());
    dialog->SetBreakpoint(bp);
    Prompt::ExecDialog(dialog);
    // A copy, because the dialog is deleted at the end while the values are still used for the
    // command.
    const CBreakpoint edited = dialog->GetBreakpoint();
    if (dialog->GetResult() == 1) {
        const QString where = edited.GetLocationText();
        const BP_STATES state = BP_STATES(edited.state);
        const BP_TYPES type = BP_TYPES(edited.type);
        if (edited.HasLocation()) {
            // State and type are set only if one of them differs, so editing just a condition does
            // not set the breakpoint again. The remaining properties travel as command arguments.
            if (GetSrcLocBPState(edited.location) != state || GetSrcLocBPType(edited.location) != type)
                SetSrcLocBP(edited.location, state, type);
        } else if (!IsAddrBP(edited.address, state, type)) {
            SetAddrBP(edited.address, state, type);
        }
        Action::SetArgs(Action::CMD_BreakEdit, where, edited.condition,
                        QString::number(edited.triggerOnChange ? 1 : 0), QString::number(edited.skipCount),
                        edited.taskFilter, edited.consoleText, edited.messageBoxText);
        Action::Trigger(Action::CMD_BreakEdit);
    }
    delete dialog;
}

// ---- Mouse, menus and drops ---------------------------------------------------------------------

void CBreakpointWindow::OnItemClicked(QModelIndex index)
{
    if (m_breakpoints == nullptr) return;
    if (const CBreakpointItem* row = CBreakpointsDataModel::ItemOf(index)) {
        // Must precede the type menu, whose handler builds its command from the current row.
        m_current = *row;
        if (index.column() == CBreakpointsDataModel::COL_PERMITTED_IMPL && !m_typeMenuTimer->isActive() &&
            !(QGuiApplication::mouseButtons() & Qt::RightButton)) {
            OnItemDropDownMenuRequested(index);
            return;
        }
        // This window's own selection slots each replace the current row, so for such a receiver
        // the later signal wins. A source row therefore sends its location last, an address row
        // its address.
        if (row->isSrcRow) {
            emit InstrSelected(row->address);
            if (!row->location.IsNull()) emit SrcLocSelected(row->location, 0);
        } else {
            if (!row->location.IsNull()) emit SrcLocSelected(row->location, 0);
            emit InstrSelected(row->address);
        }
        // The signals may come back to this window as a selection: the clicked row stays current.
        m_current = *row;
        m_ownSelection = true;
    } else {
        emit InstrSelected(-1);
    }
    CModelViewWindow::OnItemClicked(index);
    AutoSizeColumn(CBreakpointsDataModel::COL_CHECK, true);
}

void CBreakpointWindow::OnItemDoubleClicked(QModelIndex index)
{
    if (!index.isValid() || index.column() == CBreakpointsDataModel::COL_CHECK) return;
    Action::Execute(index.column() == CBreakpointsDataModel::COL_LOCATION ? Action::CMD_ViewDisassembly
                                                                          : Action::CMD_ViewSource);
}

void CBreakpointWindow::OnItemDropDownMenuRequested(QModelIndex index)
{
    if (index.column() != CBreakpointsDataModel::COL_PERMITTED_IMPL || m_view == nullptr) return;
    // The index belongs to the source model, while the view knows only the indexes of its own
    // model, so it is mapped before asking for the cell's rectangle.
    const QRect cell = m_view->visualRect(MapFromSource(index));
    const QPoint at = m_view->viewport()->mapToGlobal(cell.bottomLeft());
    auto* menu = new CPopupMenu(at);
    for (const char* name : kBpTypeConstNames)
        menu->addAction(QString::fromLatin1(Script::GetConstText(name)));
    // QRect::right() is left plus width minus one: a cell from 100 to 179 is 80 pixels wide.
    menu->setMinimumWidth(cell.right() - cell.left() + 1);
    connect(menu, &QMenu::triggered, this, &CBreakpointWindow::OnTypeMenuActionTriggered);
    Prompt::ExecMenu(menu, at);
    // The click that closed the menu must not open it again.
    m_typeMenuTimer->start();
    delete menu;
}

void CBreakpointWindow::OnTypeMenuActionTriggered(QAction* action)
{
    if (action == nullptr) return;
    // Reverses the lookup that built the menu, from the displayed text back to the number. The
    // range check that follows also protects the name array.
    const int type = Script::ConstToInt(action->text());
    if (type < 0 || type > 2) return;
    Action::SetArgs(Action::CMD_BreakSetType, CBreakpointItem::GetLocationText(m_current, false, true),
                    QString::fromLatin1(kBpTypeConstNames[type]));
    Action::Trigger(Action::CMD_BreakSetType);
}

void CBreakpointWindow::OnContextMenuRequested(QPoint /*point*/)
{
    const QPoint at = QCursor::pos();
    auto* menu = new CPopupMenu(at);
    const auto add = [menu](QAction* action) {
        // Skips actions that are missing or that UpdateActions has hidden for the current state.
        if (action != nullptr && action->isVisible()) menu->addAction(action);
    };
    if (GetCurrentIndex(-1).isValid()) {
        for (QAction* action :
             {actionBpSet, actionBpClear, actionBpEnable, actionBpDisable, actionBpEditDialog})
            add(action);
        Gui::AddMenuSeparator(menu, QString());
        for (int id : {Action::CMD_ViewSource, Action::CMD_ViewDisassembly})
            add(Action::GetQAction(id));
    }
    Gui::AddMenuSeparator(menu, QString());
    add(actionWinAdd);
    add(actionBpClearAll);
    // Separators do not count, so a menu holding nothing else is not shown.
    const bool any = std::any_of(menu->actions().cbegin(), menu->actions().cend(),
                                 [](const QAction* action) { return !action->isSeparator(); });
    if (any) Prompt::ExecMenu(menu, at);
    delete menu;
}

void CBreakpointWindow::OnHeaderContextMenuRequested(QPoint point)
{
    // With no rows the header offers the Set/Clear dialog in place of the usual column menu.
    if (!IsEmpty()) {
        CModelViewWindow::OnHeaderContextMenuRequested(point);
        return;
    }
    const QPoint at = QCursor::pos();
    auto* menu = new CPopupMenu(at);
    menu->addAction(actionBpOpenDialog);
    Prompt::ExecMenu(menu, at);
    delete menu;
}

void CBreakpointWindow::OnDragDrop(QDropEvent* event)
{
    if (event == nullptr || m_view == nullptr || !event->mimeData()->hasText()) return;
    const QAbstractItemView::DragDropMode mode = m_view->dragDropMode();
    if (mode != QAbstractItemView::DropOnly && mode != QAbstractItemView::DragDrop) return;
    // The dropped text is resolved at once and passed on as a number, so even a dropped function
    // name sets an address breakpoint, not a source one.
    const I64 address = BpTextToAddr(event->mimeData()->text());
    if (address < 0) return;
    Action::SetArgs(Action::CMD_BreakSet, QString::asprintf("0x%.8X", U32(address)));
    Action::Trigger(Action::CMD_BreakSet);
}
