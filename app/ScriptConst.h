#pragma once

#include "app/Types.h"

#include <QString>

#include <span>

// One named value of the project script and the command line: scripts write the name, dialogs
// show the display text, both are accepted as input (letter case ignored, first row wins).
struct SCRIPT_CONST_INFO
{
    I32 value;
    const char* name;
    const char* text;
};

namespace Script {

// All 117 constants in lookup order.
std::span<const SCRIPT_CONST_INFO> GetConstTable();
// The first row whose display text or name equals the unquoted text, letter case ignored;
// the old name "RM_BREAK_AT_MAIN" finds RM_BREAK_AT_SYMBOL. Null when none matches.
const SCRIPT_CONST_INFO* FindConst(const char* text);
const SCRIPT_CONST_INFO* FindConst(const QString& text);
// A constant's value, else the text as a C integer, else -1.
int ConstToInt(const QString& text);
// The display text of a constant; "" when there is none.
const char* GetConstText(const char* text);
// The other name of the old-name pair (exact letter case), or null.
const char* GetConstAlias(const char* text);

} // namespace Script

namespace Util {

// Constant names of values of one group: "" (or the group's catch-all name) for other values.
const char* AccessTypeName(int value);
const char* AccessSizeName(int value);
const char* ExceptionName(int value);
const char* DeviceFamilyName(int value);
// The text of a data-breakpoint error code; empty when the code names no known error.
QString WatchpointErrorText(int code);
// "auto", "adaptive", "4 MHz", "12 kHz", "1500000 Hz" (or the bare number without unit). The
// text lives in a buffer of the calling thread until that thread's next call.
const char* SpeedToText(int hz, bool withUnit);
// The frequency in Hz of "auto", "adaptive" or a number with an optional kHz / MHz / Hz unit;
// -1 when the text is no frequency or the frequency does not fit a signed 32-bit value.
int TextToSpeed(const char* text);

} // namespace Util
