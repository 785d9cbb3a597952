/*
 * Shows the device's data breakpoints as rows and turns clicks, menus, drops and the edit dialog
 * into commands. The rows change by re-reading: a command leads to a device job, the job's
 * completion handler calls Refresh, and Refresh copies the whole device table into the model. What
 * the actions offer depends on the clicked row and the state of the record now in it, so
 * UpdateActions has to follow each click and each re-read. The view pointer may be null, so code
 * that touches it checks first.
 */
#include "gui/runcontrol/WatchpointWindow.h"

#include "app/ScriptConst.h"
#include "app/ValueText.h"
#include "device/Device.h"
#include "device/DeviceBP.h"
#include "elf/ElfWrap.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/MenuSeparator.h"
#include "gui/framework/MessageBox.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/Prompter.h"
#include "gui/framework/TreeView.h"
#include "gui/runcontrol/WatchpointDialog.h"
#include "gui/runcontrol/WatchpointsDataModel.h"
#include "script/Action.h"
#include "ui_WatchpointDialog.h"

#include <QCursor>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>

#include <algorithm>

namespace {

// One job of the type with the records (at most 256) in its buffer.
int ScheduleWatchpointJob(U32 type, const QWatchpoints& watchpoints)
{
    // An empty list would give a job without records, so it is refused with the same -1 that
    // callers read as nothing scheduled.
    if (watchpoints.isEmpty()) return -1;
    // Records past the limit are left out of the job without a message: 300 records give a count
    // of 256, and the buffer size is computed from that same count.
    const int count = std::min<int>(int(watchpoints.size()), CDevice::kMaxWatchpoints);
    DEVICE_JOB job{};
    job.type = type;
    job.arg0 = U64(count);
    CDevice::SetJobBuffer(&job, 0, U32(count * sizeof(CWatchpoint)), watchpoints.constData());
    return CDevice::GetInstance()->ScheduleJob(&job);
}

// Pads to eight digits, so 0x1F becomes "0x0000001F".
QString HexWord(U32 value)
{
    return QString::asprintf("0x%.8X", value);
}

} // namespace

// The order matters here: the model must exist before UpdateActions asks for its row count, and
// the actions must exist before ConnectSignals and UpdateActions use them.
CWatchpointWindow::CWatchpointWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("WatchpointWindow"), flags)
{
    SetClearOnHide(false);
    SetClearOnDisconnect(false);
    m_confirmClear = true;
    m_contentsModifiable = true;
    SetTreeViewWhenShown([](CTreeView* view) {
        view->setRootIsDecorated(false);
        view->setAcceptDrops(true);
        view->setDragDropMode(QAbstractItemView::DropOnly);
    });
    for (int state : {STATE_RUNNING, STATE_HALTED, STATE_NOT_CONNECTED})
        SetEmptyWindowText(QStringLiteral("No data breakpoints set"), state);
    setAcceptDrops(true);
    m_watchpoints = new CWatchpointsDataModel(this);
    SetModelWhenShown(m_watchpoints);

    resize(400, 200);
    setWindowIcon(Gui::GetIcon(QStringLiteral(":/Resources/Icons/breakpoint_win.png")));
    actionWpClear = MakeMainWindowAction("actionWpClear", "Clear", "Clear data breakpoint",
                                         "Clears the selected data breakpoint",
                                         ":/Resources/Icons/breakpoint-clear-17.png", "F9", true);
    actionWpEnable = MakeMainWindowAction("actionWpEnable", "Enable", "Enable data breakpoint",
                                          "Enables the selected data breakpoint",
                                          ":/Resources/Icons/watchpoint-16.png", "Shift+F9", true);
    // Shares Shift+F9 with the Enable action. That works as a toggle because UpdateActions never
    // enables both at once.
    actionWpDisable = MakeMainWindowAction("actionWpDisable", "Disable", "Disable data breakpoint",
                                           "Disables the selected data breakpoint",
                                           ":/Resources/Icons/watchpoint-disabled-16.png", "Shift+F9", true);
    actionWpEdit = MakeMainWindowAction("actionWpEdit", "Edit", "Edit data breakpoint",
                                        "Edits the selected data breakpoint", ":/Resources/Icons/wp-edit.png",
                                        "F8", true);
    actionWpOpenDialog = MakeMainWindowAction("actionWpOpenDialog", "Set...", "Show data breakpoint dialog",
                                              "Shows the data breakpoint dialog",
                                              ":/Resources/Icons/watchpoint-add.png", "Ctrl+Alt+D", true);
    actionWpClearAll = MakeMainWindowAction("actionWpClearAll", "Clear All", "Clear all data breakpoints",
                                            "Clears all data breakpoints",
                                            ":/Resources/Icons/watchpoint_clearbroom.png", "Alt+Del", true);
    Action::LinkWindowActions(this);
    SetContentVisible(false);
    setWindowTitle(QStringLiteral("Data Breakpoints"));
    CustomizeAction(Action::CMD_WinAdd, actionWinAdd);
    addActions({actionWinAdd, actionWpClear, actionWpClearAll, actionWpEnable, actionWpDisable, actionWpEdit,
                actionWpOpenDialog});
    using M = CWatchpointsDataModel;
    for (int column : {M::COL_ON, M::COL_ADDRESS, M::COL_ADDR_MASK, M::COL_MATCH_VALUE, M::COL_VALUE_MASK})
        SetColumnMonospaced(column, 1);
    for (int column : {M::COL_SYMBOL, M::COL_ACCESS_TYPE, M::COL_ACCESS_SIZE})
        SetColumnMonospaced(column, 2);
    // Both calls name the class because virtual dispatch inside a constructor does not reach a
    // derived class anyway. A subclass that overrides them must call its own versions.
    CWatchpointWindow::ConnectSignals();
    CWatchpointWindow::UpdateActions();
    SetDisplayFormat(DISPLAY_FORMAT_HEX);
}

CWatchpointWindow::~CWatchpointWindow() = default;

CWatchpointWindow* CWatchpointWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CWatchpointWindow>(parent);
}

void CWatchpointWindow::ConnectSignals()
{
    Connect(actionWpClear, SIGNAL(triggered()), this, SLOT(OnActionWpClearTriggered()));
    Connect(actionWpEnable, SIGNAL(triggered()), this, SLOT(OnActionWpEnableTriggered()));
    Connect(actionWpDisable, SIGNAL(triggered()), this, SLOT(OnActionWpDisableTriggered()));
    Connect(actionWpEdit, SIGNAL(triggered()), this, SLOT(OnActionWpEditTriggered()));
    // The slot name is overloaded; the empty parameter list in the signature picks the version
    // that opens a blank dialog, not the one with four parameters.
    Connect(actionWpOpenDialog, SIGNAL(triggered()), this, SLOT(OnActionWpOpenDialogTriggered()));
    Connect(actionWpClearAll, SIGNAL(triggered()), this, SLOT(OnActionWpClearAllTriggered()));
}

// Gives the generic add action of the window base this window's icon and text. Other ids and a
// null action are left untouched.
void CWatchpointWindow::CustomizeAction(int id, QAction* action)
{
    if (id != Action::CMD_WinAdd || action == nullptr) return;
    action->setIcon(Gui::GetIcon(QStringLiteral("watchpoint-add.png")));
    action->setText(tr("Set..."));
}

// ---- Device table ---------------------------------------------------------------------------------

QWatchpoints CWatchpointWindow::FindWatchpoints(const QStringList& args)
{
    // Resolve parses the arguments into a query record and tells their form by its result:
    // negative when they describe no location, 0 for address and mask, 1 for a symbol. Failed
    // arguments match nothing, so the result is an empty list.
    CWatchpoint wanted;
    const int form = wanted.Resolve(args);
    if (form < 0) return QWatchpoints();
    // The fields after the location in argument order; the symbol form has no mask, whose
    // query value 0 is then always compared.
    const qsizetype given = args.size();
    // The number of arguments the location takes up, so that the later fields can be counted from
    // it. With address, mask and access type, three are given and the base is 2: the access type
    // is compared (3 > 2), the size is not (3 > 3 fails). With symbol and access type, two are
    // given and the base is 1, which again compares just the access type.
    const int base = form == 0 ? 2 : 1;
    QWatchpoints found;
    for (const CWatchpoint& wp : m_watchpoints->GetWatchpoints()) {
        if (wp.address != wanted.address) continue;
        // In the address form the mask is compared only if a second argument was given; an address
        // alone matches records with whatever mask.
        if ((form == 1 || given > 1) && wp.addrMask != wanted.addrMask) continue;
        if (given > base && wp.access != wanted.access) continue;
        if (given > base + 1 && wp.size != wanted.size) continue;
        if (given > base + 2 && wp.value != wanted.value) continue;
        if (given > base + 3 && wp.valueMask != wanted.valueMask) continue;
        found.append(wp);
    }
    return found;
}

int CWatchpointWindow::SetWatchpointsOnDevice(const QWatchpoints& watchpoints)
{
    return ScheduleWatchpointJob(JT_SET_WPS, watchpoints);
}

int CWatchpointWindow::ClearWatchpointsOnDevice(const QWatchpoints& watchpoints)
{
    return ScheduleWatchpointJob(JT_CLEAR_WPS, watchpoints);
}

// Filling the model resets it, which makes the view lose its current index and may move the scroll
// bars. That is why the positions are read before SetWatchpoints and put back after it.
void CWatchpointWindow::Refresh()
{
    QScrollBar* vertical = m_view ? m_view->verticalScrollBar() : nullptr;
    QScrollBar* horizontal = m_view ? m_view->horizontalScrollBar() : nullptr;
    const int verticalValue = vertical ? vertical->value() : 0;
    const int horizontalValue = horizontal ? horizontal->value() : 0;
    const int currentRow = m_view ? m_view->currentIndex().row() : -1;

    // The device copies its table under its list lock.
    std::vector<CWatchpoint> table(CDevice::kMaxWatchpoints);
    // The device writes through a bare pointer, so the table has its full size beforehand. A
    // negative result counts as zero records; otherwise the end of the range below would lie
    // before its beginning.
    const int count = std::max(0, CDevice::GetInstance()->GetWatchpoints(table.data()));
    const QWatchpoints list(table.begin(), table.begin() + count);
    // Errors travel inside the records, so this is where a failed setting becomes visible to the
    // user. A record that keeps its error in the device table is printed again by each refresh.
    for (const CWatchpoint& wp : list) {
        const QString error = Util::WatchpointErrorText(int(wp.error));
        if (!error.isEmpty())
            CConsoleWindow::Print(QStringLiteral("Error setting data breakpoint @ 0x") +
                                  QString::asprintf("%X", wp.address) + QStringLiteral(": ") + error);
    }
    m_watchpoints->SetWatchpoints(list);
    emit ContentChanged();

    if (horizontal) horizontal->setValue(horizontalValue);
    if (vertical) vertical->setValue(verticalValue);
    // The current row is restored by number, not by record. If row 3 was current and three rows
    // remain, index 3 is invalid and the current index is cleared; the same happens for -1, when
    // there was no current row.
    if (m_view && m_view->model()) {
        const QModelIndex row = m_view->model()->index(currentRow, 0);
        if (row.isValid())
            m_view->setCurrentIndex(row);
        else
            ClearCurrentIndex();
    }
}

// Only schedules the job. The rows stay until OnDeviceClearAllWPsDone re-reads the table.
void CWatchpointWindow::Clear()
{
    CDevice::GetInstance()->ScheduleClearAllWatchpoints();
}

// ---- Actions ------------------------------------------------------------------------------------

CWatchpoint CWatchpointWindow::GetSelectedWatchpoint() const
{
    return m_watchpoints->GetWatchpoint(m_watchpoints->index(m_clickedRow, 0));
}

// Derives which actions are offered from the state of the clicked record. Without such a record
// the default one supplies BP_STATE_UNKNOWN, which hides all four actions that need a record.
void CWatchpointWindow::UpdateActions()
{
    CModelViewWindow::UpdateActions();
    // Until the constructor has made the actions there is nothing to update, and the calls below
    // would go through null pointers.
    if (actionWpOpenDialog == nullptr) return;
    const U32 state = GetSelectedWatchpoint().state;
    const auto show = [](QAction* action, bool on) {
        action->setVisible(on);
        Action::SetEnabled(action, on);
    };
    show(actionWpOpenDialog, true);
    actionWpClearAll->setVisible(true);
    // Clear All stays visible and is merely disabled without rows, unlike the record actions,
    // which disappear.
    Action::SetEnabled(actionWpClearAll, m_watchpoints->rowCount() > 0);
    // One state cannot satisfy both tests, so at most one of Enable and Disable is active and
    // their common shortcut stays unambiguous.
    show(actionWpEnable, state == BP_STATE_DISABLED);
    show(actionWpDisable, state == BP_STATE_ON);
    const bool selected = state != BP_STATE_OFF && state != BP_STATE_UNKNOWN;
    show(actionWpEdit, selected);
    show(actionWpClear, selected);
}

void CWatchpointWindow::OnActionWpTriggered(int id)
{
    const CWatchpoint wp = GetSelectedWatchpoint();
    // A shortcut that reached the window while another window was active does nothing.
    if (wp.state == BP_STATE_UNKNOWN || !HasFocus()) return;
    // The record is passed on as command arguments, which must be in place before the command is
    // triggered. The command then finds its target from them and not from this window's selection.
    Action::SetArgList(id, wp.ToArgList());
    Action::Trigger(id);
}

// Goes through the command instead of opening the dialog directly.
void CWatchpointWindow::OnActionAddTriggered()
{
    Action::Trigger(Action::CMD_WpOpenDialog);
}

void CWatchpointWindow::OnActionWpClearTriggered()
{
    OnActionWpTriggered(Action::CMD_BreakClearOnData);
}

void CWatchpointWindow::OnActionWpEnableTriggered()
{
    OnActionWpTriggered(Action::CMD_BreakEnableOnData);
}

void CWatchpointWindow::OnActionWpDisableTriggered()
{
    OnActionWpTriggered(Action::CMD_BreakDisableOnData);
}

void CWatchpointWindow::OnActionWpEditTriggered()
{
    const CWatchpoint wp = GetSelectedWatchpoint();
    // Widening the unsigned address keeps it non-negative: 0xFFFFFFFF arrives as 4294967295 and is
    // not mistaken for -1, which means no address.
    OnActionWpOpenDialogTriggered(Gui::GetMainWindow(), wp.GetSymbolName(), I64(wp.address), true);
}

void CWatchpointWindow::OnActionWpOpenDialogTriggered()
{
    OnActionWpOpenDialogTriggered(Gui::GetMainWindow(), QString(), -1, false);
}

void CWatchpointWindow::OnActionWpClearAllTriggered()
{
    if (MsgBox::ConfirmClear(actionWpClearAll) == 1) Action::Trigger(Action::CMD_BreakClearAllOnData);
}

// Chooses how the dialog states the location. The expression form is used if the text names
// exactly one symbol, or if there is no address to fall back on; otherwise the manual form gets
// the address. For example, a name that two symbols share, with address 0x20000010, opens the
// manual form, because the name alone would not tell which one is meant.
void CWatchpointWindow::OnActionWpOpenDialogTriggered(QWidget* parent, QString text, I64 address, bool edit)
{
    auto* dialog = new CWatchpointDialog(parent);
    bool oneSymbol = false;
    if (!text.isEmpty()) {
        // The lock covers only the symbol lookup. Its scope ends before the dialog opens, so it is
        // not held while the user types.
        QMutexLocker lock(&ElfWrapMutex());
        oneSymbol = ElfWrap::CollectSymbolsByName(text, true, true, false, false).size() == 1;
    }
    if (oneSymbol || address < 0) {
        dialog->ui->radioButtonExpression->setChecked(true);
        dialog->SetAddress(address < 0 ? 0 : U32(address));
        dialog->SetExpression(text);
    } else {
        dialog->ui->radioButtonManual->setChecked(true);
        dialog->SetAddress(U32(address));
        dialog->SetExpression(QString());
    }
    dialog->editMode = edit ? 1 : 0;
    dialog->setWindowTitle(edit ? QStringLiteral("Edit Data Breakpoint")
                                : QStringLiteral("Set Data Beakpoint"));
    // Editing changes the conditions of an existing record, so its location is shown but cannot be
    // altered.
    dialog->ui->groupBoxDataLocation->setEnabled(!edit);
    if (Prompt::ExecDialog(dialog) == 1) {
        // The fields live in the dialog, so the record has to be read before the delete below.
        const CWatchpoint wp = dialog->GetWatchpoint();
        // The arguments follow the order FindWatchpoints reads: address, mask, access type, size,
        // value, value mask. The resolved address and mask are passed even when an expression was
        // entered, so the command does not have to evaluate the text again.
        Action::Execute(edit ? Action::CMD_BreakEditOnData : Action::CMD_BreakSetOnData, HexWord(wp.address),
                        HexWord(wp.addrMask), QString::fromLatin1(Util::AccessTypeName(int(wp.access))),
                        QString::fromLatin1(Util::AccessSizeName(int(wp.size))),
                        QString::asprintf("0x%X", wp.value), HexWord(wp.valueMask));
    }
    delete dialog;
}

// ---- Mouse, menus and drops ---------------------------------------------------------------------

void CWatchpointWindow::OnItemClicked(QModelIndex index)
{
    CModelViewWindow::OnItemClicked(index);
    // Must be set before UpdateActions, which looks up the record through this row. A click on no
    // row stores -1 and so deselects.
    m_clickedRow = index.isValid() ? index.row() : -1;
    emit InstrSelected(-1);
    emit SymbolSelected(U64(m_watchpoints->GetWatchpoint(index).address));
    UpdateActions();
}

void CWatchpointWindow::OnItemDoubleClicked(QModelIndex index)
{
    // The On column holds the check box, where quick repeated clicks are toggles and should not
    // open the source.
    if (!index.isValid() || index.column() == CWatchpointsDataModel::COL_ON) return;
    Action::Trigger(Action::CMD_ViewSource);
}

void CWatchpointWindow::OnContextMenuRequested(QPoint /*point*/)
{
    // The menu opens at the global cursor position; the point passed in is not used.
    const QPoint at = QCursor::pos();
    auto* menu = new CPopupMenu(at);
    if (GetCurrentIndex(-1).isValid()) {
        // Hidden actions are skipped, so the menu shows what UpdateActions left visible, for
        // instance Disable but not Enable for a record that is on.
        for (QAction* action : {actionWpClear, actionWpEnable, actionWpDisable, actionWpEdit})
            if (action->isVisible()) menu->addAction(action);
        Gui::AddMenuSeparator(menu, QString());
        for (int id : {Action::CMD_ViewSource, Action::CMD_ViewData})
            if (QAction* action = Action::GetQAction(id)) menu->addAction(action);
    }
    Gui::AddMenuSeparator(menu, QString());
    menu->addAction(actionWinAdd);
    menu->addAction(actionWpClearAll);
    if (!menu->isEmpty()) Prompt::ExecMenu(menu, at);
    // The menu does not own actions added by pointer, so deleting it leaves the window's actions
    // alive.
    delete menu;
}

void CWatchpointWindow::OnHeaderContextMenuRequested(QPoint point)
{
    // With rows present the header gets the usual menu of the base class. An empty table offers
    // only the action that sets a first record.
    if (!IsEmpty()) {
        CModelViewWindow::OnHeaderContextMenuRequested(point);
        return;
    }
    const QPoint at = QCursor::pos();
    auto* menu = new CPopupMenu(at);
    menu->addAction(actionWpOpenDialog);
    Prompt::ExecMenu(menu, at);
    delete menu;
}

void CWatchpointWindow::OnDragDrop(QDropEvent* event)
{
    if (event == nullptr || m_view == nullptr || !event->mimeData()->hasText()) return;
    // A view whose drag and drop mode does not accept drops from outside makes the drop a no-op.
    const QAbstractItemView::DragDropMode mode = m_view->dragDropMode();
    if (mode != QAbstractItemView::DropOnly && mode != QAbstractItemView::DragDrop) return;
    const QString text = event->mimeData()->text();
    {
        // Text that names no symbol is dropped silently. The inner block releases the lock before
        // the command is triggered, so the command does not run under it.
        QMutexLocker lock(&ElfWrapMutex());
        if (ElfWrap::FindSymbolByName(text, true, true, true, true) == 0) return;
    }
    // Read/write, automatic size, no value condition.
    Action::SetArgList(Action::CMD_BreakSetOnSymbol, {text, QStringLiteral("2"), QStringLiteral("0"),
                                                      QStringLiteral("0"), QStringLiteral("4294967295")});
    Action::Trigger(Action::CMD_BreakSetOnSymbol);
}

// ---- View state and device events ---------------------------------------------------------------

void CWatchpointWindow::SaveViewState(int key)
{
    // There is one saved list whatever the key is; a second save replaces the first. The key only
    // matters to the base class.
    m_savedWatchpoints = m_watchpoints->GetWatchpoints();
    CModelViewWindow::SaveViewState(key);
}

void CWatchpointWindow::RestoreViewState(int key, int skipFlags)
{
    // The clear is scheduled ahead of the set so that the device ends up with the saved records
    // alone; the other way round it would wipe them. With an empty saved list no set job is
    // scheduled and the table just stays cleared.
    CDevice::GetInstance()->ScheduleClearAllWatchpoints();
    SetWatchpointsOnDevice(m_savedWatchpoints);
    CModelViewWindow::RestoreViewState(key, skipFlags);
}

// The device table may differ from the rows kept since the last connection, which are not cleared
// on disconnect, so it is read anew.
void CWatchpointWindow::OnDeviceConnectDone(CONNECT_MODES mode)
{
    CModelViewWindow::OnDeviceConnectDone(mode);
    Refresh();
    UpdateActions();
}

// The count and records of the job are ignored; the whole table is read again. UpdateActions comes
// second because the clicked row may now hold a record in another state, or none.
void CWatchpointWindow::OnDeviceSetWPsDone(U32 /*count*/, WP* /*wps*/)
{
    Refresh();
    UpdateActions();
}

// A failed job is re-read too, since Refresh prints the error texts stored in the records.
void CWatchpointWindow::OnDeviceSetWPsFailed(U32 /*count*/, WP* /*wps*/)
{
    Refresh();
    UpdateActions();
}

void CWatchpointWindow::OnDeviceClearWPsDone(U32 /*count*/, WP* /*wps*/)
{
    Refresh();
    UpdateActions();
}

void CWatchpointWindow::OnDeviceClearAllWPsDone()
{
    Refresh();
    UpdateActions();
}

// The rows are not read again here; only the actions are brought up to date.
void CWatchpointWindow::OnDeviceResetDone(U32 pc, RESET_MODES mode)
{
    CModelViewWindow::OnDeviceResetDone(pc, mode);
    UpdateActions();
}
