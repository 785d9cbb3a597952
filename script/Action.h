#pragma once

#include "app/Types.h"
#include "device/DeviceJob.h"
#include "script/ActionTable.h"

#include <QString>
#include <QStringList>
#include <QVariant>

class QAction;
class QObject;

// The command registry. Every command runs by triggering the QAction linked to its record; the
// state that travels between the caller and the command's slot lives on that QAction:
//   data()       the argument list (QStringList), invalid for none, the integer 0 = silent
//   whatsThis()  the error text of the last run
// The enabled flag of each linked QAction (SetEnabled) lives in a table keyed by the QAction.
// Results live in a table keyed by command number. GUI thread only.
namespace Action {

// --- Records and links ---

// A copy of the record; the end record (id 294) for a number outside 0 to 293.
ACTION_INFO GetRecord(int id);
// The record whose second shortcut equals the key text exactly; else the end record.
ACTION_INFO FindBySecondShortcut(const QString& keyText);
QAction* GetQAction(int id);
// -1 for a QAction that was never linked.
int GetIdByQAction(QAction* action);
// The record's shortcut when the command is linked; else empty.
QString GetShortcut(int id);

// Links every QAction child of the window to the record of the same object name (letter case
// ignored). Names that no record carries are kept for ReportUnlinkedActions.
void LinkWindowActions(QObject* window);
// Links one QAction: shortcut, status tip, tool tip with the key, enabled flag. The record keeps
// the QAction linked last.
void LinkAction(QAction* action, int id);
// Undoes the links of the window's QAction children (windows destroyed while the process runs).
void UnlinkWindowActions(QObject* window);
// Undoes one QAction's link: its command goes back to the action linked before it.
void UnlinkAction(QAction* action);
// One warning per object name that could not be linked.
void ReportUnlinkedActions();

// Binds the script stub of a script-callable command: 0, or -1 for an unknown number, a GUI-only
// command or a null function.
int RegisterHandler(int id, SCRIPT_NATIVE_FUNC handler);

// --- Per-command state ---

// The only writer of the enabled flag: sets the flag and QAction::setEnabled together.
void SetEnabled(QAction* action, bool enabled);
// True when the command is linked and its enabled flag is set.
bool IsEnabled(int id);
// Drops the action's enabled flag (its link is undone or it is destroyed).
void ForgetFlag(const QAction* action);

// Stores the valid arguments as texts, one enclosing pair of double quotes removed from each;
// an empty list when none is valid.
void SetArgs(int id, const QVariant& a1 = {}, const QVariant& a2 = {}, const QVariant& a3 = {},
             const QVariant& a4 = {}, const QVariant& a5 = {}, const QVariant& a6 = {},
             const QVariant& a7 = {});
void SetArgList(int id, const QStringList& args);
// The stored arguments with every double quote removed; empty when none are stored.
QStringList GetArgs(int id);
// The only argument; with another count the error "wrong parameter count" and an empty text.
QString GetSingleArg(int id);
// Empties argument list and error text.
void ClearArgs(int id);
// Stores the text, followed by ": " and the detail when the command holds more than one
// argument and the detail is not empty.
void SetError(int id, const QString& text, const QString& detail = QString());
QString GetError(int id);
// Marks the command as handled: the console prints nothing for this run.
void SetSilent(int id);
bool IsSilent(int id);
void SetResult(int id, I64 result);
// The stored result, 0 when none was ever stored.
I64 GetResult(int id);
// True when the number of stored arguments lies between minimum (-1: the prototype's count) and
// the prototype's count; otherwise sets "wrong parameter count". An unlinked command passes.
bool CheckParamCount(int id, int minimum);

// --- Dispatch ---

// Triggers the command's QAction: 0. A disabled or unlinked command prints "Command disabled",
// loses its stored arguments and gives -1, as does a number outside the table.
int Trigger(int id);
// The console registers where a disabled command's name goes; null (the default) posts the
// line straight into the console's output ring.
using DisabledPrinter = void (*)(const QString& name);
void SetDisabledPrinter(DisabledPrinter printer);
// The console registers how the windows judge their commands' enabled state again; Execute asks
// it for a disabled command given arguments (one enabled by carrying an argument, Watch.Add), and
// again after the run. Null (the default): no judging again.
using EnableJudge = void (*)();
void SetEnableJudge(EnableJudge judge);
// The main window registers how a command's windows are made ready before the command is judged
// and run: the window that owns its action, or the one its arguments name, built as if shown.
// Null (the default): nothing is prepared.
using CommandPreparer = void (*)(int id);
void SetCommandPreparer(CommandPreparer preparer);
// Runs the registered preparer for the command with its stored arguments; the console calls it
// before it judges a typed command, Trigger and Execute before they do.
void PrepareCommand(int id);
// Stores the valid arguments (an earlier list stays when none is given), triggers the command
// and returns its result, or -1.
I64 Execute(int id, const QVariant& a1 = {}, const QVariant& a2 = {}, const QVariant& a3 = {},
            const QVariant& a4 = {}, const QVariant& a5 = {}, const QVariant& a6 = {},
            const QVariant& a7 = {});
// The breakpoint state a Break command leaves; BP_STATE_UNKNOWN for every other number.
BP_STATES BreakActionToBPState(int id);

// --- Command text ---

// The dotted name of a prototype or command line; empty with ok cleared when there is none.
QString ParseName(const QString& text, bool* ok = nullptr);
// The parameters of a prototype or the arguments of a command line (parenthesised and
// comma-separated, or blank-separated), trimmed and unquoted; "void" gives none.
QStringList ParseParams(const QString& text, bool* ok = nullptr);
QString GetCommandName(int id);
QString GetPrototype(int id);
int GetParamCount(int id);
// True for a parameter declared with "char" and "*"; also for a number outside the table and an
// unlinked command.
bool IsTextParam(int id, int index);
// The other name of the command's legacy pair ("Watch" for Watch.Add and back); empty for none.
QString GetLegacyAlias(int id);
// The prototype under the legacy name; empty for none.
QString GetLegacyPrototype(int id);
// The command line for the record's current arguments: "Name (a, b);" or "Name();".
QString FormatCommandText(ACTION_INFO info);
QString GetCommandText(int id);
// Finds the command of a typed line (by name or legacy name, then by argument count) and stores
// the typed arguments on its QAction; the end record with ok cleared when none is found.
ACTION_INFO ParseCommandLine(const QString& line, bool* ok);
// The lines of the command help, sorted by command name.
QStringList PrintCommandTable();

} // namespace Action
