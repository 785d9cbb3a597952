// The source window's context menus: the text area's by row kind, the header bar's, and the
// routing of a window point to the tab bar's, the gutter's or the text's menu. Entries are
// actions of the command table, so what a menu runs is echoed and scriptable.
#include "gui/source/SourceWindow.h"

#include "app/SysVar.h"
#include "gui/framework/MenuSeparator.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/Prompter.h"
#include "gui/source/SideBar.h"
#include "gui/source/SourceEditor.h"
#include "gui/source/SourceGutter.h"
#include "script/Action.h"

#include <QAction>
#include <QActionGroup>
#include <QCursor>
#include <QTabBar>
#include <QTabWidget>

using namespace Action;

namespace {

// An id without an action in the command table is skipped, so the menu never gets a null entry.
void AddTableAction(QMenu* menu, int id)
{
    if (QAction* action = Action::GetQAction(id)) menu->addAction(action);
}

// The action belongs to the table, not to one menu, so the state set here lasts until the next
// call changes it.
void ShowTableAction(int id, bool visible)
{
    if (QAction* action = Action::GetQAction(id)) {
        action->setVisible(visible);
        Action::SetEnabled(action, visible);
    }
}

} // namespace

// The point is in window coordinates. The tests run in order, tab bar, gutter, then header bar or
// text, and the first hit gets the point in its own coordinates. A point over none of them opens
// nothing.
void CSourceWindow::ShowContextMenu(QPoint point)
{
    QTabBar* tabs = ui->tabWidget->tabBar();
    // A widget's geometry is in its parent's coordinates, so the point is mapped to the parent.
    // The visibility test is needed because a hidden widget keeps its geometry.
    const auto over = [this, &point](QWidget* widget) {
        return widget->isVisible() &&
               widget->geometry().contains(widget->parentWidget()->mapFrom(this, point));
    };
    if (over(tabs)) {
        OnTabBarContextMenuRequested(tabs->mapFrom(this, point));
    } else if (over(ui->sideBar)) {
        OnSideBarContextMenuRequested(ui->sideBar->mapFrom(this, point));
    } else if (over(ui->frameHeaderBar) || over(ui->textEditor)) {
        // Header bar points also go out in the editor's coordinates; OnContextMenuRequested tells
        // the two areas apart again.
        OnContextMenuRequested(ui->textEditor->mapFrom(this, point));
    }
}

void CSourceWindow::OnTabBarClicked(QPoint, int)
{
    UpdateActions();
}

// The open flag stays up while the menu runs. UpdateActions comes before the menu is built, so
// that PrepareSymbolActions has the last word on the symbol entries.
void CSourceWindow::OnContextMenuRequested(QPoint point)
{
    m_contextMenuOpen = true;
    ClearTooltip();
    UpdateActions();
    CSourceEditor* editor = ui->textEditor;
    // The point is the editor's; so is the header bar's rectangle it is compared with.
    const QRect bar(editor->mapFrom(this, ui->frameHeaderBar->mapTo(this, QPoint(0, 0))),
                    ui->frameHeaderBar->size());
    CPopupMenu* menu = ui->frameHeaderBar->isVisible() && bar.contains(point)
                           ? CreateHeaderBarMenu(point)
                           : CreateTextAreaMenu(editor->GetCanvas()->mapFrom(editor, point));
    Prompt::ExecMenu(menu, QCursor::pos());
    // The create methods hand over ownership, so the menu and the entries it owns end here.
    delete menu;
    m_contextMenuOpen = false;
}

CPopupMenu* CSourceWindow::CreateHeaderBarMenu(QPoint)
{
    auto* menu = new CPopupMenu(QCursor::pos());
    menu->addAction(actionSrcLockHeaderBar);
    return menu;
}

// Sets the symbol commands' arguments and visibility. The word is the selection if it is a single
// word, else the one at the text cursor. A negative address means that none is known.
void CSourceWindow::PrepareSymbolActions(I64 address)
{
    CSourceEditor* editor = ui->textEditor;
    QString word = editor->GetSelectedText();
    if (word.isEmpty() || word.contains(QLatin1Char(' '))) {
        const QPoint cursor = editor->GetCursorPos();
        const int height = editor->GetLineHeight();
        const int left = editor->GetTextLeft() + cursor.x() * editor->GetCharWidth() -
                         (editor->GetHScrollBar() ? editor->GetHScrollBar()->value() : 0);
        // The middle of the cursor's row: with a height of 16 and visible index 2, 3 * 16 - 8 =
        // 40, inside the row's pixels 32 to 47.
        const int y = (editor->GetVisibleIndexOfRow(cursor.y()) + 1) * height - height / 2;
        word = editor->GetTextAt(QPoint(left, y), 0, false);
        // The cursor may stand just behind a word's last letter, so the character to its left is
        // tried as well.
        if (word.contains(QLatin1Char(' ')))
            word = editor->GetTextAt(QPoint(left - editor->GetCharWidth(), y), 0, false);
    }
    for (int id : {int(CMD_Watch), int(CMD_ViewSource), int(CMD_ViewData), int(CMD_ViewCalLGraph)}) {
        ShowTableAction(id, !word.isEmpty());
        Action::SetArgs(id, word);
    }
    // Address 0 counts as known. The argument is padded to eight digits: 0x8000400 is passed as
    // 0x08000400.
    ShowTableAction(CMD_ViewDisassembly, address >= 0);
    Action::SetArgs(CMD_ViewDisassembly, address >= 0
                                             ? QStringLiteral("0x") + QString::asprintf("%.8X", U32(address))
                                             : QString());
}

// The entries go by the editor's keyboard row, not by the row under the point, which only serves
// to place the menu and to build the editor's own selection menu.
CPopupMenu* CSourceWindow::CreateTextAreaMenu(QPoint point)
{
    CSourceEditor* editor = ui->textEditor;
    const int row = editor->GetKeyboardRow();
    const SourceLine& line = editor->GetLine(row);
    // A row with a negative textOffset is neither text nor instruction. Its address stays -1,
    // which hides the disassembly entry.
    const bool instructionRow = line.textOffset >= 0 && !line.isText;
    // Expansion belongs to the source line, so an instruction row asks about its parent.
    const int sourceRow = instructionRow ? editor->GetParentRow(row) : row;
    I64 address = -1;
    if (instructionRow) {
        address = I64(line.address);
    } else if (line.textOffset >= 0) {
        const U64 lineAddress = editor->GetLineAddr(row);
        if (lineAddress != CSourceDocument::kUnknownAddress) address = I64(lineAddress);
    }
    PrepareSymbolActions(address);

    const QPoint global = editor->GetCanvas()->mapToGlobal(point);
    CPopupMenu* menu = nullptr;
    if (editor->HasSelection()) {
        menu = editor->CreateContextMenu(point);
        Gui::AddMenuSeparator(menu, QString());
    } else {
        menu = new CPopupMenu(global);
    }
    for (int id : {CMD_BpSet, CMD_BpClear, CMD_BpEditDialog})
        AddTableAction(menu, id);
    Gui::AddMenuSeparator(menu, QString());
    menu->addAction(instructionRow ? actionSrcSetNextPC : actionSrcSetNextStmnt);
    menu->addAction(actionSrcRunToCursor);
    Gui::AddMenuSeparator(menu, QString());
    for (int id : {CMD_ViewSource, CMD_ViewDisassembly, CMD_ViewData, CMD_ViewCalLGraph})
        AddTableAction(menu, id);
    Gui::AddMenuSeparator(menu, QString());
    menu->addAction(actionSrcShowCodeProfile);
    Gui::AddMenuSeparator(menu, QString());
    AddTableAction(menu, CMD_Watch);
    CPopupMenu::AddCopyPasteActions(menu);
    Gui::AddMenuSeparator(menu, QString());
    menu->addAction(actionSrcViewPC);
    menu->addAction(actionSrcViewLine);
    Gui::AddMenuSeparator(menu, QString());
    if (SourceGutter::IsExpandable(editor->GetDocument(), sourceRow))
        menu->addAction(editor->GetLine(sourceRow).isExpanded ? actionSrcCollapseLine : actionSrcExpandLine);
    // With only some lines expanded, both entries appear.
    if (!editor->IsAllExpanded()) menu->addAction(actionSrcExpandAllLines);
    if (!editor->IsAllCollapsed()) menu->addAction(actionSrcCollapseAllLines);
    Gui::AddMenuSeparator(menu, QString());
    // This action is made anew and owned by the menu, unlike the table's shared ones, so its
    // connection goes with it.
    QAction* selectAll = menu->addAction(QStringLiteral("Select All"));
    selectAll->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    connect(selectAll, &QAction::triggered, this, &CSourceWindow::SelectAll);
    menu->addAction(actionSrcFind);
    menu->addMenu(CreateNumberingMenu(menu));
    return menu;
}

// The entries carry no value of their own: an entry's position in the list is the variable's
// value, so the choice names must stay in value order. The parent menu owns the submenu.
QMenu* CSourceWindow::CreateNumberingMenu(QWidget* parent)
{
    auto* numbering = new QMenu(QStringLiteral("Numbering"), parent);
    const SYSVAR_INFO* info = SYSVAR_GetInfo(PREF_LINE_NUMBER_FREQ);
    U32 current = 0;
    SYSVAR_GetValue(info, &current);
    // An action group is exclusive by default, so ticking one entry clears the others.
    auto* group = new QActionGroup(numbering);
    const QStringList choices = SYSVAR_GetChoiceNames(info);
    for (int i = 0; i < choices.size(); ++i) {
        QAction* entry = numbering->addAction(choices[i]);
        entry->setCheckable(true);
        entry->setChecked(U32(i) == current);
        group->addAction(entry);
    }
    connect(group, &QActionGroup::triggered, this, &CSourceWindow::OnActionLineNumberFreqTriggered);
    return numbering;
}
