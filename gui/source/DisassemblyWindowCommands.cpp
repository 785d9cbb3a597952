// Actions, context menus, breakpoints from the side bar and the instruction steps of the
// disassembly window.
#include "gui/source/DisassemblyWindow.h"

#include "app/SysVar.h"
#include "device/Device.h"
#include "elf/ArmInst.h"
#include "elf/ElfWrap.h"
#include "gui/analysis/DisassemblyExportDialog.h"
#include "gui/framework/InputDialog.h"
#include "gui/framework/Look.h"
#include "gui/framework/MenuSeparator.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/Prompter.h"
#include "gui/runcontrol/BreakpointWindow.h"
#include "gui/source/SideBar.h"
#include "script/Action.h"
#include "script/ActionTable.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

using namespace Action;

namespace {

// Creates the disassembly window's actions from a table, keeps their state in step with the
// device, and turns clicks, menus and shortcuts into commands. BuildActions creates the actions
// and connects them to the slots, and UpdateActions later decides what is enabled from whether the
// device is connected, halted and capable of trace. Most slots do no work on the target themselves
// but pass a command id and text arguments to the Action functions. Display options go out as
// preference edits, while SetPreference applies a preference value to the side bar, the check
// marks and the loaded rows. Both context menus reuse the same action objects, so a state set once
// shows everywhere.
struct ACTION_FORM
{
    // Pointer to the window member that receives the created action, which lets one loop fill
    // every member without naming it.
    QAction* CDisassemblyWindow::*member;
    const char* name;
    const char* text;
    const char* toolTip;
    const char* statusTip;
    // The icon and the shortcut may be null, in which case BuildActions leaves that property
    // unset.
    const char* icon;
    const char* shortcut;
    bool checkable;
    bool checked;
    // State until the first UpdateActions; commands that need a halted target start disabled here.
    bool enabled;
};

const ACTION_FORM kDisassemblyActions[] = {
    {&CDisassemblyWindow::actionAsmViewPC, "actionAsmViewPC", "Goto &PC", "Goto PC",
     "Displays a code address in the disassembly window", ":/Resources/Icons/arrow-pc.png", "Ctrl+P", false,
     false, true},
    {&CDisassemblyWindow::actionAsmViewAddress, "actionAsmViewAddress", "&Goto Address...", "Goto address",
     "Displays a code address in the disassembly window", ":/Resources/Icons/goto_address.png", "Ctrl+G",
     false, false, true},
    {&CDisassemblyWindow::actionAsmSetNextPC, "actionAsmSetNextPC", "Set &Next PC", "Set next instruction",
     "Sets the next instruction", ":/Resources/Icons/set-next-statement.png", "Shift+F10", false, false,
     false},
    {&CDisassemblyWindow::actionAsmRunToCursor, "actionAsmRunToCursor", "&Run To Cursor", "Run to cursor",
     "Runs the program to the current cursor position", ":/Resources/Icons/arrow-cursor.png", "Ctrl+F10",
     false, false, false},
    {&CDisassemblyWindow::actionAsmShowSource, "actionAsmShowSource", "Show So&urce", "Show Source",
     "Show Source Code in Disassembly", nullptr, nullptr, true, true, true},
    {&CDisassemblyWindow::actionAsmShowLabels, "actionAsmShowLabels", "Show &Labels", "Show Labels",
     "Show Labels in Disassembly", nullptr, nullptr, true, true, true},
    {&CDisassemblyWindow::actionAsmShowCodeProfile, "actionAsmShowCodeProfile", "Show &Execution Counters",
     "Show Execution Counts", "Displays instruction execution counts", nullptr, "Ctrl+E", true, false, false},
    {&CDisassemblyWindow::actionAsmResetCodeProfile, "actionAsmResetCodeProfile", "&Reset Execution Counters",
     "Reset Instruction Counters", "Reset instruction counters", nullptr, "Ctrl+R", false, false, false},
    {&CDisassemblyWindow::actionAsmExport, "actionAsmExport", "&Export...", "Export Data",
     "Export disassembly data", ":/Resources/Icons/drive-download.png", nullptr, false, false, false},
};

// The result can be null, so callers test it before adding it to a list or a menu.
QAction* TableAction(int id)
{
    return Action::GetQAction(id);
}

} // namespace

void CDisassemblyWindow::BuildActions()
{
    setWindowIcon(Gui::GetIcon(QStringLiteral("block.png")));
    for (const ACTION_FORM& form : kDisassemblyActions) {
        // The window is the parent and so owns the action; menus that show it later only borrow
        // it.
        auto* action = new QAction(QString::fromLatin1(form.text), this);
        action->setObjectName(QLatin1String(form.name));
        action->setToolTip(QString::fromLatin1(form.toolTip));
        action->setStatusTip(QString::fromLatin1(form.statusTip));
        if (form.icon) action->setIcon(Gui::GetIcon(QLatin1String(form.icon)));
        if (form.shortcut) action->setShortcut(QKeySequence(QLatin1String(form.shortcut)));
        // Limits the shortcut to focus in this window or its children, so the same keys can mean
        // something else in other windows. It takes effect only for actions added to the window,
        // which is why each one from the table is added below.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setCheckable(form.checkable);
        action->setChecked(form.checked);
        action->setEnabled(form.enabled);
        // Must run before the Connect calls and addActions below, which read these members.
        this->*form.member = action;
    }
    Connect(actionAsmViewPC, SIGNAL(triggered()), this, SLOT(OnActionViewPCTriggered()));
    Connect(actionAsmViewAddress, SIGNAL(triggered()), this, SLOT(OnActionViewAddressTriggered()));
    Connect(actionAsmSetNextPC, SIGNAL(triggered()), this, SLOT(OnActionSetNextPCTriggered()));
    Connect(actionAsmRunToCursor, SIGNAL(triggered()), this, SLOT(OnActionRunToCursorTriggered()));
    Connect(actionAsmShowSource, SIGNAL(triggered()), this, SLOT(OnActionShowSourceTriggered()));
    Connect(actionAsmShowLabels, SIGNAL(triggered()), this, SLOT(OnActionShowLabelsTriggered()));
    Connect(actionAsmShowCodeProfile, SIGNAL(triggered()), this, SLOT(OnActionShowCodeProfileTriggered()));
    // Connected signal to signal: the window only passes the request on, and whoever listens to
    // ResetExecCounters does the reset.
    Connect(actionAsmResetCodeProfile, SIGNAL(triggered()), this, SIGNAL(ResetExecCounters()));
    Connect(actionAsmExport, SIGNAL(triggered()), this, SLOT(OnActionExportTriggered()));

    // The window's own list: what its shortcuts reach while the focus is inside it.
    for (int id : {int(CMD_BpSet), int(CMD_BpClear), int(CMD_BpEditDialog)}) {
        if (QAction* action = TableAction(id)) addAction(action);
    }
    addActions({actionAsmSetNextPC, actionAsmRunToCursor, actionAsmShowCodeProfile});
    if (QAction* viewSource = TableAction(CMD_ViewSource)) addAction(viewSource);
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    addActions({separator, actionAsmViewPC, actionAsmViewAddress, actionAsmShowSource, actionAsmShowLabels,
                actionAsmResetCodeProfile, actionAsmExport});
}

void CDisassemblyWindow::UpdateActions()
{
    CWindow::UpdateActions();
    const CDevice* device = CDevice::GetInstance();
    const bool connected = device->IsConnected();
    // Testing the connection first means the halt state is asked for only on a connected device.
    const bool halted = connected && device->IsHalted();
    Action::SetEnabled(actionAsmViewAddress, connected);
    Action::SetEnabled(actionAsmViewPC, halted);
    Action::SetEnabled(actionAsmSetNextPC, halted);
    Action::SetEnabled(actionAsmRunToCursor, halted);
    // Depends on the device's trace capability alone, not on connected or halted; without it both
    // counter actions are hidden as well as disabled.
    const bool trace = device->IsSimpleTraceCapable();
    for (QAction* action : {actionAsmShowCodeProfile, actionAsmResetCodeProfile}) {
        action->setVisible(trace);
        Action::SetEnabled(action, trace);
    }
    // Takes the check mark from the stored preference, so a change made elsewhere shows here too.
    // setChecked does not emit triggered, so this cannot start another preference edit.
    actionAsmShowCodeProfile->setChecked(SYSVAR_IsOn(PREF_SHOW_ASM_CODE_PROFILE));
    actionAsmExport->setVisible(true);
    Action::SetEnabled(actionAsmExport, true);
}

// ---- Commands --------------------------------------------------------------------------------------

void CDisassemblyWindow::OnActionViewPCTriggered()
{
    Action::Trigger(CMD_ViewPC);
}

void CDisassemblyWindow::OnActionViewAddressTriggered()
{
    CInputDialog dialog(this);
    dialog.SetTitle(actionAsmViewAddress->text());
    // The form's widgets by their object names; the form's generated header belongs to the framework.
    if (auto* label = dialog.findChild<QLabel*>(QStringLiteral("labelText")))
        label->setText(QStringLiteral("Code Address:"));
    // Offers the last accepted input again, so a nearby address needs only a small edit.
    if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit"))) edit->setText(m_lastInputText);
    dialog.setWindowIcon(actionAsmViewAddress->icon());
    const QString text = dialog.GetText();
    // An empty answer runs no view command and leaves m_lastInputText as it was, so the earlier
    // input is offered next time.
    if (text.isEmpty()) {
        Action::SetArgs(CMD_AsmViewAddress, 0);
        return;
    }
    m_lastInputText = text;
    Action::Execute(CMD_ViewDisassembly, text);
}

I64 CDisassemblyWindow::GetSelectedAddress() const
{
    return GetLineAddress(m_selected);
}

// Shared by the commands that act on the selected row. A negative address means there is no usable
// selection; the command then still runs, but with an empty argument, so it has to cope with that.
void CDisassemblyWindow::ExecuteAtSelection(int command)
{
    const I64 address = GetSelectedAddress();
    const QString text = address >= 0 ? QString::asprintf("%s%.8X", "", U32(address)) : QString();
    Action::Execute(command, text);
}

void CDisassemblyWindow::OnActionSetNextPCTriggered()
{
    ExecuteAtSelection(CMD_DebugSetNextPC);
}

void CDisassemblyWindow::OnActionRunToCursorTriggered()
{
    ExecuteAtSelection(CMD_DebugRunTo);
}

void CDisassemblyWindow::OnActionShowSourceTriggered()
{
    // Qt flips a checkable action before it emits triggered, so isChecked is already the wanted
    // state: clicking while source is shown reads false here and sends "0".
    Action::Execute(CMD_EditPreference, QStringLiteral("PREF_ASM_SHOW_SOURCE"),
                    actionAsmShowSource->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void CDisassemblyWindow::OnActionShowLabelsTriggered()
{
    Action::Execute(CMD_EditPreference, QStringLiteral("PREF_ASM_SHOW_LABELS"),
                    actionAsmShowLabels->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void CDisassemblyWindow::OnActionShowCodeProfileTriggered()
{
    // The arguments have to be in place before the trigger on the next statement, which carries
    // none of its own.
    Action::SetArgs(CMD_EditPreference, QStringLiteral("PREF_SHOW_ASM_CODE_PROFILE"),
                    actionAsmShowCodeProfile->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    Action::Trigger(CMD_EditPreference);
}

// Applies a preference to the window. It may run before the side bar exists, so the side bar cases
// store the value in members first and touch the widget only when there is one.
void CDisassemblyWindow::SetPreference(int id, int value)
{
    switch (id) {
    case PREF_SHOW_SIDEBAR_ASM:
        m_sideBarShown = value != 0;
        if (sideBar) sideBar->setVisible(*m_sideBarShown);
        break;
    case PREF_SHOW_ASM_CODE_PROFILE:
        // Execution counters are drawn by the side bar, so a change of this preference also makes
        // the side bar visible.
        m_sideBarShown = true;
        m_showExecCounts = value != 0;
        if (sideBar) {
            sideBar->setVisible(true);
            sideBar->SetShowExecCounts(m_showExecCounts);
            emit sideBar->StateChanged();
        } else {
            // With no side bar to send its own signal, the window reports the change instead.
            emit SideBarStateChanged();
        }
        break;
    case PREF_ASM_SHOW_SOURCE:
    case PREF_ASM_SHOW_LABELS: {
        // Both marks are read from the stored preferences rather than from value, since the two
        // ids share this case. They must be set before the load, because MakeLines looks at the
        // check marks to decide whether to add label and source rows.
        actionAsmShowSource->setChecked(SYSVAR_IsOn(PREF_ASM_SHOW_SOURCE));
        actionAsmShowLabels->setChecked(SYSVAR_IsOn(PREF_ASM_SHOW_LABELS));
        // The missing address of a top outside the rows is raised to 0.
        LoadInstructions(std::max<I64>(GetTopAddress(), 0), 0);
        break;
    }
    default:
        break;
    }
    // Runs for every id, including those the switch ignores.
    UpdateActions();
}

void CDisassemblyWindow::OnActionExportTriggered()
{
    auto* dialog = new CDisassemblyExportDialog(window());
    // Proposes the visible part of the listing as the range; a missing address, which is negative,
    // becomes 0 before the conversion to unsigned.
    dialog->SetAddressRange(U32(std::max<I64>(GetTopAddress(), 0)),
                            U32(std::max<I64>(GetBottomAddress(), 0)));
    QString name;
    const I64 selected = GetSelectedAddress();
    if (selected >= 0) {
        // The function around the selected row is looked up so that the dialog can open with it
        // chosen.
        const ELF_SYM_HANDLE function = ElfWrap::GetFuncAtAddr(U32(selected), false);
        if (function != 0) name = ElfWrap::GetSymQualifiedName(function, false);
    }
    QComboBox* box = dialog->GetFunctionBox();
    // The match is exact and case sensitive, so the name must be spelled as in the box. With no
    // box or no match the index is -1 and the dialog keeps its own choice.
    const int index = box ? box->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) : -1;
    if (index >= 0) box->setCurrentIndex(index);
    Prompt::ExecDialog(dialog);
    delete dialog;
}

void CDisassemblyWindow::OnInstrSelected(I64) {}

// ---- Breakpoints from the side bar -----------------------------------------------------------------

void CDisassemblyWindow::OnSidebarClicked(int row, int button)
{
    const I64 address = GetLineAddress(m_top + row);
    if (address < 0 || button == Qt::RightButton) return;
    // The selection is announced before the breakpoint command runs.
    emit InstrSelected(address);
    const U32 a = U32(address);
    const BP_STATES state = CDevice::GetInstance()->GetBreakpoint(a).state;
    int command = CMD_BpSet;
    // A click cycles by state: no breakpoint is set, and an ordinary one is cleared. An address
    // with a derived breakpoint is not cleared but switched between enabled and disabled.
    if (state != BP_STATE_OFF) {
        CBreakpointsDataModel* model = CBreakpointWindow::GetInstance()->GetBreakpointsModel();
        if (model == nullptr || !model->HasDerivedBP(a)) {
            command = CMD_BpClear;
        } else {
            command = state == BP_STATE_ON ? CMD_BpDisable : CMD_BpEnable;
        }
    }
    Action::Execute(command, QString::asprintf("0x%X", a));
}

void CDisassemblyWindow::OnEditorDoubleClicked(QPoint point, int button)
{
    // Guards the division below while no line height is known. With a height of 16, a double click
    // at y = 50 gives row 3 and then acts like a side bar click on that row.
    if (m_lineHeight <= 0) return;
    OnSidebarClicked(point.y() / m_lineHeight, button);
}

// ---- Context menus ---------------------------------------------------------------------------------

void CDisassemblyWindow::ShowContextMenu(QPoint point)
{
    if (!sideBar) return;
    // geometry() is in the coordinates of the widget's parent, so the point is mapped to that
    // parent for the test and to the widget itself for the call.
    if (sideBar->geometry().contains(sideBar->parentWidget()->mapFrom(this, point))) {
        OnSideBarContextMenuRequested(sideBar->mapFrom(this, point));
    } else if (textEditor->geometry().contains(textEditor->parentWidget()->mapFrom(this, point))) {
        OnContextMenuRequested(textEditor->mapFrom(this, point));
    }
}

void CDisassemblyWindow::OnSideBarContextMenuRequested(QPoint)
{
    // The menu opens at the mouse cursor; the point passed in is not used.
    const QPoint global = QCursor::pos();
    auto* menu = new CPopupMenu(global);
    menu->AddActions({actionAsmShowCodeProfile, actionAsmResetCodeProfile});
    Prompt::ExecMenu(menu, global);
    // Deleting the menu leaves the actions alone, since they belong to the window. ExecMenu must
    // have returned from the menu by this time.
    delete menu;
}

void CDisassemblyWindow::OnContextMenuRequested(QPoint)
{
    // With no rows loaded there is nothing for the commands to act on, so no menu appears.
    if (IsEmpty()) return;
    const QPoint global = QCursor::pos();
    auto* menu = new CPopupMenu(global);
    // Adds a command from the shared action table and silently leaves out an id that has no
    // action.
    auto addTable = [menu](int id) {
        if (QAction* action = TableAction(id)) menu->addAction(action);
    };
    addTable(CMD_BpSet);
    addTable(CMD_BpClear);
    addTable(CMD_BpEditDialog);
    Gui::AddMenuSeparator(menu, QString());
    menu->AddActions({actionAsmSetNextPC, actionAsmRunToCursor});
    Gui::AddMenuSeparator(menu, QString());
    addTable(CMD_ViewSource);
    Gui::AddMenuSeparator(menu, QString());
    menu->AddActions({actionAsmViewPC, actionAsmViewAddress});
    Gui::AddMenuSeparator(menu, QString());
    menu->AddActions({actionAsmShowCodeProfile, actionAsmShowSource, actionAsmShowLabels});
    Gui::AddMenuSeparator(menu, QString());
    menu->addAction(actionAsmExport);
    Prompt::ExecMenu(menu, global);
    delete menu;
}

// ---- Instruction steps -----------------------------------------------------------------------------

int CDisassemblyWindow::StepIntoInstAsync()
{
    // Only schedules the step and hands back the device's result; the core need not have moved
    // when this returns.
    return CDevice::GetInstance()->ScheduleStepInst();
}

int CDisassemblyWindow::StepOverInstAsync()
{
    CDevice* device = CDevice::GetInstance();
    const U32 pc = device->GetCurrentPC();
    // A call is stepped over by running to the instruction behind it: a 4-byte call at 0x1000 runs
    // to 0x1004, a 2-byte one to 0x1002. Any other instruction is a plain single step.
    if (ICACHE_IsCall(pc)) return device->ScheduleRunTo(pc + ICACHE_GetInstSize(pc));
    return device->ScheduleStepInst();
}
