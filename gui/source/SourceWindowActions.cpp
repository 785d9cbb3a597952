// The source window's own actions: which are usable for the cursor's row, the keys that follow the
// row's kind, and the commands they run.
#include "gui/source/SourceWindow.h"

#include "app/SysVar.h"
#include "device/Device.h"
#include "elf/ElfWrap.h"
#include "gui/framework/InputDialog.h"
#include "gui/framework/Look.h"
#include "gui/source/FindReplaceDialog.h"
#include "gui/source/SideBar.h"
#include "gui/source/SourceEditor.h"
#include "gui/source/SourceGutter.h"
#include "script/Action.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>

using namespace Action;

namespace {

// One table drives every action here. BuildActions turns each row into a QAction, stores it in the
// window field the row names and links it to its command id. UpdateActions later derives
// visibility, enabled state and keys from the device, the PC location and the row at the cursor,
// so it has to run again whenever one of these changes. The slots at the end either work on the
// editor directly or pass arguments to a command through Action.
struct SRC_ACTION_FORM
{
    // A pointer to member, so that one loop can fill differently named window fields.
    QAction* CSourceWindow::*member;
    int id;
    const char* text;
    const char* icon;
    bool checkable;
    bool enabled;
    const char* slot; // null: the member is connected apart
};

// Rows whose last flag is false start out disabled and wait for UpdateActions. A new row needs its
// own window field and a command id that Action has a record for, since BuildActions uses both.
const SRC_ACTION_FORM kSourceActions[] = {
    {&CSourceWindow::actionSrcViewPC, CMD_SrcViewPC, "Goto PC", "arrow-pc.png", false, true,
     SLOT(OnActionViewPCTriggered())},
    {&CSourceWindow::actionSrcViewLine, CMD_SrcViewLine, "Goto Line...", nullptr, false, true,
     SLOT(OnActionGotoLineTriggered())},
    {&CSourceWindow::actionSrcFind, CMD_SrcFind, "Find...", "document-search-result.png", false, true,
     SLOT(OnActionFindTriggered())},
    {&CSourceWindow::actionSrcFindNext, CMD_SrcFindNext, "Find Next", "document-search-result.png", false,
     true, SLOT(OnActionFindNextTriggered())},
    {&CSourceWindow::actionSrcFindNextUnderCursor, CMD_SrcFindNextUnderCursor, "Find Next",
     "document-search-result.png", false, true, SLOT(OnActionFindNextUnderCursorTriggered())},
    {&CSourceWindow::actionSrcShowNextDocument, CMD_SrcShowNextDocument, "Show Next Document",
     "document-search-result.png", false, true, SLOT(OnActionShowNextDocumentTriggered())},
    {&CSourceWindow::actionSrcSetNextStmnt, CMD_SrcSetNextStmnt, "Set Next Statement",
     "set-next-statement.png", false, false, SLOT(OnActionSetNextStmntTriggered())},
    {&CSourceWindow::actionSrcSetNextPC, CMD_SrcSetNextPC, "Set Next PC", "set-next-statement.png", false,
     false, SLOT(OnActionSetNextPCTriggered())},
    {&CSourceWindow::actionSrcRunToCursor, CMD_SrcRunToCursor, "Run To Cursor", "arrow-cursor.png", false,
     false, SLOT(OnActionRunToCursorTriggered())},
    {&CSourceWindow::actionSrcExpandLine, CMD_SrcExpandLine, "Expand Line", nullptr, false, false,
     SLOT(OnActionExpandLineTriggered())},
    {&CSourceWindow::actionSrcCollapseLine, CMD_SrcCollapseLine, "Collapse Line", nullptr, false, false,
     SLOT(OnActionCollapseLineTriggered())},
    {&CSourceWindow::actionSrcExpandAllLines, CMD_SrcExpandAllLines, "Expand All",
     "toggle-small-expand-all.png", false, false, SLOT(OnActionExpandAllLinesTriggered())},
    {&CSourceWindow::actionSrcCollapseAllLines, CMD_SrcCollapseAllLines, "Collapse All",
     "toggle-small-all.png", false, false, SLOT(OnActionCollapseAllLinesTriggered())},
    {&CSourceWindow::actionSrcViewPrevObsvPoint, CMD_SrcViewPrevObsvPoint, "Previous Observation Point",
     nullptr, false, false, SLOT(OnActionViewPrevObsvPointTriggered())},
    {&CSourceWindow::actionSrcViewNextObsvPoint, CMD_SrcViewNextObsvPoint, "Next Observation Point", nullptr,
     false, false, SLOT(OnActionViewNextObsvPointTriggered())},
    {&CSourceWindow::actionSrcShowCodeProfile, CMD_SrcShowCodeProfile, "Show &Execution Counters", nullptr,
     true, false, SLOT(OnActionShowCodeProfileTriggered())},
    {&CSourceWindow::actionSrcLockHeaderBar, CMD_SrcLockHeaderBar, "Lock Header Bar", nullptr, true, false,
     SLOT(OnActionLockHeaderBarTriggered())},
    {&CSourceWindow::actionSrcResetCodeProfile, CMD_SrcResetCodeProfile, "&Reset Execution Counters", nullptr,
     false, false, nullptr},
};

QString OnOffText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Visibility and enabled state are separate so that an action can stay in a menu greyed out. The
// enabled state goes through Action instead of straight to the QAction.
void Show(QAction* action, bool visible, bool enabled)
{
    action->setVisible(visible);
    Action::SetEnabled(action, enabled);
}

// The record's key on the action, or none.
void TakeShortcut(QAction* action, int id, bool take)
{
    // PortableText reads key names the same way in every locale. The empty sequence takes the key
    // away, which matters where two actions share one: Qt treats a key held by two enabled actions
    // in the same context as ambiguous and triggers neither.
    action->setShortcut(take ? QKeySequence::fromString(Action::GetShortcut(id), QKeySequence::PortableText)
                             : QKeySequence());
}

} // namespace

void CSourceWindow::BuildActions()
{
    for (const SRC_ACTION_FORM& form : kSourceActions) {
        // The window is the parent, so it deletes its actions with itself.
        auto* action = new QAction(QString::fromLatin1(form.text), this);
        action->setObjectName(QString::fromLatin1(Action::GetRecord(form.id).objectName.toLatin1()));
        if (form.icon)
            action->setIcon(Gui::GetIcon(QStringLiteral(":/Resources/Icons/") + QString::fromLatin1(form.icon)));
        // The key works while the focus is in this window or in one of its children, such as the
        // editor, and not elsewhere in the program.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setCheckable(form.checkable);
        action->setEnabled(form.enabled);
        this->*form.member = action;
        Action::LinkAction(action, form.id);
        // The signal is taken without its checked argument, so the slots of checkable actions ask
        // the action for its state.
        if (form.slot) Connect(action, SIGNAL(triggered()), this, form.slot);
        // Without this the shortcut would have no widget to belong to and would not fire.
        addAction(action);
    }
    // Signal to signal: the window resets nothing itself and leaves that to whoever listens to
    // ResetExecCounters. This must follow the loop, which creates the action.
    Connect(actionSrcResetCodeProfile, SIGNAL(triggered()), this, SIGNAL(ResetExecCounters()));
}

void CSourceWindow::UpdateActions()
{
    CWindow::UpdateActions();
    // Before BuildActions has run the action fields are null. The field of the table's first row
    // stands for all of them.
    if (actionSrcViewPC == nullptr) return;
    CSourceEditor* editor = ui->textEditor;
    CDevice* device = CDevice::GetInstance();
    const bool halted = device->IsConnected() && device->IsHalted();
    // A location can be non-null and still carry the file index 0xFFFFFFFF; that also counts as no
    // PC to go to.
    const bool pcValid = !m_pcLoc.IsNull() && m_pcLoc.file != 0xFFFFFFFF;
    const int row = editor->GetKeyboardRow();
    // The range is tested first because GetLine may only be asked for a row that exists here.
    // Without a valid row this is false, and the window behaves as on a text row.
    const bool instructionRow = row >= 0 && row < editor->GetRowCount() && !editor->GetLine(row).isText;
    const int sourceRow = instructionRow ? editor->GetParentRow(row) : row;
    const SourceLine& source = editor->GetLine(sourceRow);
    // The sign is tested before the cast, as a negative number would turn into a huge unsigned
    // line.
    const bool code = source.lineNumber > 0 &&
                      ElfWrap::HasLineCode(editor->GetDocument().GetFileIndex(), U32(source.lineNumber));
    const bool expandable = SourceGutter::IsExpandable(editor->GetDocument(), sourceRow);
    const bool expanded = expandable && source.isExpanded;
    const bool barShown = editor->IsExpansionBarShown();
    const bool counters = device->IsSimpleTraceCapable();

    // Goto PC disappears while the target runs, unlike the three run commands below, which are
    // only greyed.
    Show(actionSrcViewPC, halted && pcValid, halted && pcValid);
    // While running they stay offered, disabled.
    for (QAction* action : {actionSrcSetNextStmnt, actionSrcSetNextPC, actionSrcRunToCursor})
        Show(action, device->IsConnected() && code, halted && code);
    for (QAction* action : {actionSrcShowCodeProfile, actionSrcResetCodeProfile})
        Show(action, counters, counters);
    Show(actionSrcLockHeaderBar, true, true);
    // Both line actions get the same state. Which one answers the key is settled by the shortcuts
    // further down.
    for (QAction* action : {actionSrcExpandLine, actionSrcCollapseLine})
        Show(action, barShown, expandable && barShown);
    for (QAction* action : {actionSrcExpandAllLines, actionSrcCollapseAllLines})
        Show(action, barShown, barShown);

    // One key, the command that fits the row.
    TakeShortcut(actionSrcSetNextPC, CMD_SrcSetNextPC, instructionRow);
    // The conditions are opposites, so exactly one of the two actions holds its key at a time.
    TakeShortcut(actionSrcSetNextStmnt, CMD_SrcSetNextStmnt, !instructionRow);
    // At most one of this pair has its key. A closed expandable line gives it to Expand, an open
    // one to Collapse, and a line that cannot be expanded to neither.
    TakeShortcut(actionSrcExpandLine, CMD_SrcExpandLine, expandable && !expanded);
    TakeShortcut(actionSrcCollapseLine, CMD_SrcCollapseLine, expanded);
    // setChecked does not emit triggered, so bringing the check marks in line with the preferences
    // does not send the preference command again.
    actionSrcLockHeaderBar->setChecked(SYSVAR_IsOn(PREF_LOCK_HEADER_BAR));
    actionSrcShowCodeProfile->setChecked(SYSVAR_IsOn(PREF_SHOW_SRC_CODE_PROFILE));
}

// ---- Commands ------------------------------------------------------------------------------------

void CSourceWindow::OnActionViewPCTriggered()
{
    Action::Trigger(CMD_ViewPCLine);
}

void CSourceWindow::OnActionGotoLineTriggered()
{
    CInputDialog dialog(this);
    QString title = actionSrcViewLine->text();
    // The dialog title comes from the action's text: "Goto Line..." becomes "Goto Line".
    title.remove(QLatin1Char('&'));
    title.remove(QStringLiteral("..."));
    dialog.SetTitle(title);
    // The dialog's parts are found by object name, and a part that is not found is left as it is.
    if (auto* label = dialog.findChild<QLabel*>(QStringLiteral("labelText")))
        label->setText(QStringLiteral("Line"));
    if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit")))
        edit->setText(QStringLiteral("1"));
    if (!actionSrcViewLine->icon().isNull()) dialog.setWindowIcon(actionSrcViewLine->icon());
    const QString text = dialog.GetText();
    // An empty answer runs no command.
    if (!text.isEmpty()) Action::Execute(CMD_ViewLine, text);
}

void CSourceWindow::OnActionFindTriggered()
{
    CSourceEditor* editor = ui->textEditor;
    QString text = editor->GetSelectedText();
    if (text.isEmpty()) text = editor->GetWordAtCursor();
    // Kept for Find Next, which repeats this text even if the selection has changed since.
    m_lastSearchText = text;
    Action::Execute(CMD_EditFind, text);
}

void CSourceWindow::OnActionFindNextTriggered()
{
    FindNextOf(m_lastSearchText);
}

void CSourceWindow::OnActionFindNextUnderCursorTriggered()
{
    CSourceEditor* editor = ui->textEditor;
    QString text = editor->GetSelectedText();
    if (text.isEmpty()) text = editor->GetWordAtCursor();
    // m_lastSearchText is left alone, so plain Find Next still looks for the text of the last
    // Find.
    FindNextOf(text);
}

void CSourceWindow::FindNextOf(const QString& word)
{
    CSourceEditor* editor = ui->textEditor;
    QPoint position = editor->GetCursorPos();
    // A negative coordinate is raised to zero, so the search has a valid place to start from.
    position.setX(std::max(position.x(), 0));
    position.setY(std::max(position.y(), 0));
    const int length = CFindReplaceDialog::FindInText(editor->GetText(), position, word);
    if (length <= 0) return;
    // Text lines and display rows differ once a line above is expanded, so the cursor needs the
    // converted row while SelectText takes the line number.
    const int row = editor->GetRowOfLine(position.y() + 1);
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
    const QPoint cursor(std::clamp(position.x(), 0, std::max(0, editor->GetLineWidth(row))), row);
    editor->SetCursorPos(cursor);
    StoreCursor(cursor);
    SelectText(position.y() + 1, position.x(), length);
}

void CSourceWindow::OnActionShowCodeProfileTriggered()
{
    // The arguments are stored first because Trigger takes only the command. Qt has already
    // toggled the action by now, so clicking an unchecked entry sends "1".
    Action::SetArgs(CMD_EditPreference, QStringLiteral("PREF_SHOW_SRC_CODE_PROFILE"),
                    OnOffText(actionSrcShowCodeProfile->isChecked()));
    Action::Trigger(CMD_EditPreference);
}

void CSourceWindow::OnActionLockHeaderBarTriggered()
{
    Action::SetArgs(CMD_EditPreference, QStringLiteral("PREF_LOCK_HEADER_BAR"),
                    OnOffText(actionSrcLockHeaderBar->isChecked()));
    Action::Trigger(CMD_EditPreference);
}

void CSourceWindow::OnActionLineNumberFreqTriggered(QAction* action)
{
    if (action == nullptr) return;
    // The entry's text is itself the value sent, so rewording a menu entry changes the argument.
    Action::SetArgs(CMD_EditPreference, QStringLiteral("PREF_LINE_NUMBER_FREQ"), action->text());
    Action::Trigger(CMD_EditPreference);
}

// ---- Line expansion ------------------------------------------------------------------------------

void CSourceWindow::OnActionExpandLineTriggered()
{
    CSourceEditor* editor = ui->textEditor;
    // Going to the parent row lets the command work from any instruction below the line as well.
    const int row = editor->GetParentRow(editor->GetKeyboardRow());
    const SourceLine& line = editor->GetLine(row);
    if (line.textOffset < 0 || line.isExpanded) return;
    // This is only a request. The instruction rows appear once the device has answered.
    editor->RequestLineExpansion(CSrcLoc(U32(m_currentFileNo), U32(line.lineNumber), 0));
}

void CSourceWindow::OnActionCollapseLineTriggered()
{
    CSourceEditor* editor = ui->textEditor;
    const int row = editor->GetParentRow(editor->GetKeyboardRow());
    const SourceLine& line = editor->GetLine(row);
    if (line.textOffset < 0 || !line.isExpanded) return;
    // Copied because line refers to the editor's rows, which CollapseLoc changes before the number
    // is needed again.
    const int number = line.lineNumber;
    editor->CollapseLoc(CSrcLoc(U32(m_currentFileNo), U32(number), 0), true);
    editor->GetCanvas()->update();
    // A real line number, not the -1 that makes OnLineExpansionStateToggled scroll.
    emit editor->LineExpansionStateToggled(number);
}

void CSourceWindow::OnActionExpandAllLinesTriggered()
{
    ExpandAll();
}

void CSourceWindow::OnActionCollapseAllLinesTriggered()
{
    CollapseAll();
}
