/*
 * Puts the icons on the main window's actions and sub-menus from one constant table. Each row
 * names a member of the generated form class, not an object, together with the resource path of
 * its picture; SetMainFormIcons walks the rows and applies each one to the form it is given.
 * Because the table holds no objects, it has no tie to a particular window and keeps no state
 * between calls. The form's setupUi must have run before, since until then the members it points
 * to hold no actions or menus.
 */
#include "gui/main/MainWindowForm.h"

#include "gui/framework/Look.h"

#include <QAction>
#include <QMenu>

namespace {

// The icon of an action or of a sub-menu of the form.
struct FORM_ICON
{
    // Exactly one of action and menu is set in a row, the other is nullptr. The loop tests action
    // first, so a row with both would leave its menu without an icon, and a row with neither would
    // go through a null member pointer, which is undefined behaviour.
    QAction* Ui_MainWindow::*action;
    QMenu* Ui_MainWindow::*menu;
    // A path in Qt's resource system, marked by the leading ":/". The compiler checks the member
    // names of a row but not this text, so a misspelt path shows up only at run time.
    const char* file;
};

// The order of the rows does not matter, as no member appears twice. A picture may serve several
// rows: cross-small.png is used by the three close actions. Renaming or removing an action in the
// Designer form breaks the build here until its row follows; a new action without a row simply
// gets no icon from this table.
constexpr FORM_ICON kFormIcons[] = {
    {nullptr, &Ui_MainWindow::menuConnect, ":/Resources/Icons/control-power-green.png"},
    {nullptr, &Ui_MainWindow::menuReset, ":/Resources/Icons/arrow-stop-180.png"},
    {&Ui_MainWindow::actionFileNewProject, nullptr, ":/Resources/Icons/documents-stack-new.png"},
    {&Ui_MainWindow::actionFileNewProjectWizard, nullptr, ":/Resources/Icons/wand.png"},
    {&Ui_MainWindow::actionFileOpen, nullptr, ":/Resources/Icons/folder-open-document-text.png"},
    {&Ui_MainWindow::actionFileSaveProjAs, nullptr, ":/Resources/Icons/disk-black.png"},
    {&Ui_MainWindow::actionFileSaveAll, nullptr, ":/Resources/Icons/disks-black.png"},
    {&Ui_MainWindow::actionFileExit, nullptr, ":/Resources/Icons/door-open-out.png"},
    {&Ui_MainWindow::actionEditTarvoSettings, nullptr, ":/Resources/Icons/plug-connect.png"},
    {&Ui_MainWindow::actionEditTraceSettings, nullptr, ":/Resources/Icons/signal.png"},
    {&Ui_MainWindow::actionEditPreferences, nullptr, ":/Resources/Icons/user-medium.png"},
    {&Ui_MainWindow::actionEditSysVars, nullptr, ":/Resources/Icons/edit-mathematics.png"},
    {&Ui_MainWindow::actionWindowShowBreakpoints, nullptr, ":/Resources/Icons/window-breakpoints.png"},
    {&Ui_MainWindow::actionWindowShowCallGraph, nullptr, ":/Resources/Icons/window-call-graph.png"},
    {&Ui_MainWindow::actionWindowShowCallStack, nullptr, ":/Resources/Icons/window-call-stack.png"},
    {&Ui_MainWindow::actionWindowShowCodeProfile, nullptr, ":/Resources/Icons/window-code-profile.png"},
    {&Ui_MainWindow::actionWindowShowConsole, nullptr, ":/Resources/Icons/window-console.png"},
    {&Ui_MainWindow::actionWindowShowWatchpoints, nullptr, ":/Resources/Icons/window-watchpoints.png"},
    {&Ui_MainWindow::actionWindowShowDataGraph, nullptr, ":/Resources/Icons/window-symbol-trace.png"},
    {&Ui_MainWindow::actionWindowShowDisassembly, nullptr, ":/Resources/Icons/window-disassembly.png"},
    {&Ui_MainWindow::actionWindowShowFindResults, nullptr, ":/Resources/Icons/window-find-results.png"},
    {&Ui_MainWindow::actionWindowShowFunctions, nullptr, ":/Resources/Icons/window-functions.png"},
    {&Ui_MainWindow::actionWindowShowGlobalData, nullptr, ":/Resources/Icons/window-global-data.png"},
    {&Ui_MainWindow::actionWindowShowInstrTrace, nullptr, ":/Resources/Icons/window-instruction-trace.png"},
    {&Ui_MainWindow::actionWindowShowLocalData, nullptr, ":/Resources/Icons/window-local-data.png"},
    {&Ui_MainWindow::actionWindowShowMemory, nullptr, ":/Resources/Icons/window-memory.png"},
    {&Ui_MainWindow::actionWindowShowRegisters, nullptr, ":/Resources/Icons/window-registers.png"},
    {&Ui_MainWindow::actionWindowShowSrcFiles, nullptr, ":/Resources/Icons/window-source-files.png"},
    {&Ui_MainWindow::actionWindowShowTerminal, nullptr, ":/Resources/Icons/window-terminal.png"},
    {&Ui_MainWindow::actionWindowShowTimeline, nullptr, ":/Resources/Icons/window-timeline.png"},
    {&Ui_MainWindow::actionWindowShowWatchedData, nullptr, ":/Resources/Icons/window-watched-data.png"},
    {&Ui_MainWindow::actionToolbarShowDebug, nullptr, ":/Resources/Icons/bug_blue.png"},
    {&Ui_MainWindow::actionToolbarShowFile, nullptr, ":/Resources/Icons/folder-open-document-text.png"},
    {&Ui_MainWindow::actionToolbarShowViews, nullptr, ":/Resources/Icons/applications.png"},
    {&Ui_MainWindow::actionDebugStop, nullptr, ":/Resources/Icons/control-power-red.png"},
    {&Ui_MainWindow::actionDebugContinue, nullptr, ":/Resources/Icons/control.png"},
    {&Ui_MainWindow::actionDebugHalt, nullptr, ":/Resources/Icons/control-pause.png"},
    {&Ui_MainWindow::actionDebugStepOver, nullptr, ":/Resources/Icons/arrow-step-over.png"},
    {&Ui_MainWindow::actionDebugStepInto, nullptr, ":/Resources/Icons/arrow-step.png"},
    {&Ui_MainWindow::actionDebugStepOut, nullptr, ":/Resources/Icons/arrow-step-out.png"},
    {&Ui_MainWindow::actionDebugDownloadReset, nullptr, ":/Resources/Icons/control-power-green.png"},
    {&Ui_MainWindow::actionDebugAttach, nullptr, ":/Resources/Icons/control-green.png"},
    {&Ui_MainWindow::actionDebugAttachHalt, nullptr, ":/Resources/Icons/control-cursor-green.png"},
    {&Ui_MainWindow::actionDebugResetBreakAtSymbol, nullptr, ":/Resources/Icons/arrow-stop-180.png"},
    {&Ui_MainWindow::actionDebugResetHalt, nullptr, ":/Resources/Icons/reset.png"},
    {&Ui_MainWindow::actionDebugResetRun, nullptr, ":/Resources/Icons/reset-program.png"},
    {&Ui_MainWindow::actionHelpManual, nullptr, ":/Resources/Icons/address-book-open.png"},
    {&Ui_MainWindow::actionHelpCommands, nullptr, ":/Resources/Icons/quill-help.png"},
    {&Ui_MainWindow::actionHelpAbout, nullptr, ":/Resources/Icons/magnifier-medium-left.png"},
    {&Ui_MainWindow::actionBreakSetOnSrc, nullptr, ":/Resources/Icons/breakpoint-add.png"},
    {&Ui_MainWindow::actionBreakClearAll, nullptr, ":/Resources/Icons/breakpoint_clearbroom.png"},
    {&Ui_MainWindow::actionBreakSetOnData, nullptr, ":/Resources/Icons/watchpoint-add.png"},
    {&Ui_MainWindow::actionBreakClearAllOnData, nullptr, ":/Resources/Icons/watchpoint_clearbroom.png"},
    {&Ui_MainWindow::actionFileLoad, nullptr, ":/Resources/Icons/folder-open-document-text.png"},
    {&Ui_MainWindow::actionFileClose, nullptr, ":/Resources/Icons/cross-small.png"},
    {&Ui_MainWindow::actionFileCloseAll, nullptr, ":/Resources/Icons/cross-small.png"},
    {&Ui_MainWindow::actionFileCloseAllButThis, nullptr, ":/Resources/Icons/cross-small.png"},
    {&Ui_MainWindow::actionFileFind, nullptr, ":/Resources/Icons/document-search-result.png"},
    {&Ui_MainWindow::actionViewSource, nullptr, ":/Resources/Icons/document-attribute-c.png"},
    {&Ui_MainWindow::actionViewDisassembly, nullptr, ":/Resources/Icons/document-block.png"},
    {&Ui_MainWindow::actionViewData, nullptr, ":/Resources/Icons/document-binary.png"},
    {&Ui_MainWindow::actionViewCallGraph, nullptr, ":/Resources/Icons/document-node.png"},
    {&Ui_MainWindow::actionTraceAdd, nullptr, ":/Resources/Icons/symbol-plus.png"},
    {&Ui_MainWindow::actionWatch, nullptr, ":/Resources/Icons/eye--plus.png"},
    {&Ui_MainWindow::actionWatchDialog, nullptr, ":/Resources/Icons/eye--plus.png"},
};

} // namespace

// Can be called again on the same form: setIcon replaces the icon that was there. A QAction passes
// the change on to the menus and toolbars that show it.
void SetMainFormIcons(Ui_MainWindow& form)
{
    for (const FORM_ICON& row : kFormIcons) {
        // The reference is good whether GetIcon returns a reference or a value, as a temporary
        // bound to it lives to the end of the loop body. QIcon shares its data, so the copy that
        // setIcon takes is cheap.
        const QIcon& icon = Gui::GetIcon(QLatin1String(row.file));
        // A null member pointer counts as false: the menuConnect row has no action and so takes
        // the else branch to form.menuConnect. The parentheses around form.*row.action are needed
        // because -> binds tighter than .*, while row.action is already read first without any.
        if (row.action)
            (form.*row.action)->setIcon(icon);
        else
            (form.*row.menu)->setIcon(icon);
    }
}
