#pragma once

#include "app/SrcLoc.h"
#include "app/Types.h"

#include <QString>

// The user's conditions on a breakpoint hit.
struct CBreakpointProperties
{
    QString condition;
    QString taskFilter;
    bool triggerOnChange = false;
    I32 skipCount = 0;

    // The task filter as the table shows it: a task id (any C base) gives the name of that task
    // (empty when the RTOS plugin knows none), a name comes back unchanged.
    QString GetTaskFilterText() const;
};

// What happens after the target halted on a breakpoint.
struct CBreakpointExtraActions
{
    QString consoleText;
    QString messageBoxText;
};

// One code breakpoint at one code address: where it is, how the probe implements it, its state and
// hits, and the properties that decide on a hit and follow it. A plain value, GUI thread only.
class CBreakpoint
{
public:
    U32 address = 0;
    CSrcLoc location; // null for an address breakpoint
    U32 type = 0;     // BP_TYPES
    U32 state = 0;    // BP_STATES
    U64 hitCount = 0;
    U64 lastConditionValue = ~U64(0); // all bits set: no previous value
    QString condition;
    QString taskFilter;
    bool triggerOnChange = false;
    I32 skipCount = 0;
    QString consoleText;
    QString messageBoxText;

    // Whether the breakpoint was set on a source location.
    bool HasLocation() const
    {
        return (location.file != 0 && location.file != 0xFFFFFFFF) ||
               (location.file == 0 && location.line != 0);
    }
    // The location's display text, else the address as eight hexadecimal digits.
    QString GetLocationText() const
    {
        return HasLocation() ? location.GetDisplayText() : QString::asprintf("%s%.8X", "", address);
    }
    CBreakpointProperties GetProperties() const
    {
        return {condition, taskFilter, triggerOnChange, skipCount};
    }
    CBreakpointExtraActions GetExtraActions() const { return {consoleText, messageBoxText}; }
    // Whether a hit halts by the condition: an empty condition or one that does not compile or
    // has no readable integer result halts, a failed evaluation runs on. The condition is judged
    // on its low 32 bits, which become the last condition value; with trigger on change only a
    // value unlike the previous hit's halts.
    bool EvalCondition();
};
