#pragma once

#include "app/Types.h"
#include "script/ScriptNative.h"

#include <QString>

class QAction;

// One command of the action table. Copies are handed out by the lookups of the Action namespace;
// only the linking operations change `action` and only Action::RegisterHandler sets `handler`.
struct ACTION_INFO
{
    int id = 294;                         // the record's index; 294 in the end record
    U8 echo = 0;                          // the console prints the command text when the command runs
    U8 echoAfterPerform = 0;              // ... after the slot instead of before it
    SCRIPT_NATIVE_FUNC handler = nullptr; // the script stub; null until registered
    QString shortcut;                     // key sequence in portable text; empty for none
    QString shortcut2;                    // second key handled by the main window's key handler
    QString prototype;                    // "__api__ int Group.Name (params);"; empty in GUI-only records
    QString argNames;                     // argument words of the command help (display only)
    QString description;                  // status tip and help text
    QString menuText;                     // tool tip
    QString objectName;                   // object name of the QAction that carries the command
    QAction* action = nullptr;            // the QAction linked last; not owned
};

namespace Action {

// Command numbers, named after the object names of their QActions (CMD_FileOpen is command 2,
// carried by "actionFileOpen"). CMD_END is the end record.
enum Command : int
{
#define ACTION_ROW(name, ...) CMD_##name,
#include "script/ActionList.h"
#undef ACTION_ROW
    CMD_END
};
static_assert(CMD_END == 294, "the action table holds 294 commands");

} // namespace Action
