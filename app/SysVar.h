#pragma once

#include "app/Types.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>

// The system variables: named session settings (ids 0 to 16) and user preferences (17 to 40,
// kept in the settings store). One static table describes every variable; current values are
// atomic words that the device thread may read while the GUI thread writes them.
enum SYSVAR_ID : int
{
    VAR_RESET_MODE = 0,
    VAR_CONNECT_MODE,
    VAR_SEMIHOSTING_ENABLED,
    VAR_SWO_ENABLED,
    VAR_KVT_ENABLED,
    VAR_TIF_SPEED,
    VAR_TIF_SCAN_CHAIN_POS,
    VAR_TIF_SCAN_CHAIN_LEN,
    VAR_SWO_CPU_SPEED,
    VAR_SWO_SPEED,
    VAR_ACCESS_WIDTH,
    VAR_BREAKPOINT_TYPE,
    VAR_VERIFY_DOWNLOAD,
    VAR_BREAK_AT_THIS_SYMBOL,
    VAR_HSS_SPEED,
    VAR_TRACE_PORT_WIDTH,
    VAR_TRACE_INIT_ON_ATTACH,
    PREF_SHOW_LINE_NUMBERS,
    PREF_SHOW_EXPANSION_BAR,
    PREF_SHOW_SIDEBAR_SRC,
    PREF_SHOW_SIDEBAR_ASM,
    PREF_SHOW_SRC_CODE_PROFILE,
    PREF_SHOW_ASM_CODE_PROFILE,
    PREF_SHOW_SYMBOL_ICONS,
    PREF_INDENT_INLINE_ASSEMBLY,
    PREF_LINE_NUMBER_FREQ,
    PREF_LOCK_HEADER_BAR,
    PREF_ASM_SHOW_SOURCE,
    PREF_ASM_SHOW_LABELS,
    PREF_TAB_SPACING,
    PREF_TERMINAL_NO_CONTROL_CHARS,
    PREF_START_WITH_MOST_RECENT_PROJ,
    PREF_PREPEND_FUNC_CLASS_NAMES,
    PREF_SHOW_PROGBAR_WHILE_RUNNING,
    PREF_SHOW_CHAR_TEXT,
    PREF_SHOW_SHORT_TEXT,
    PREF_SHOW_INT_TEXT,
    PREF_SHOW_CHAR_PTR_TEXT,
    PREF_SHOW_SHORT_PTR_TEXT,
    PREF_SHOW_INT_PTR_TEXT,
    PREF_DIALOG_SHOW_DNSA,
    SYSVAR_COUNT,
    SYSVAR_FIRST_PREF = PREF_SHOW_LINE_NUMBERS,
};

// Size of the text variable's field, terminator included.
inline constexpr int SYSVAR_TEXT_SIZE = 100;

struct SYSVAR_INFO;

// How a variable's value becomes text and back.
struct SYSVAR_TYPE
{
    // Writes the text of value (the text variable: of its current text) into buffer, always
    // terminated. 0, or a negative code with the buffer holding a fallback text.
    int (*Format)(const SYSVAR_INFO* info, U32 value, char* buffer, int size);
    // Converts text and stores it as the current value, and as the saved copy when save > 0.
    int (*Parse)(const SYSVAR_INFO* info, int save, const char* text);
    const char* (*GetTypeName)();
};

extern const SYSVAR_TYPE SYSVAR_TYPE_SELECTION;
extern const SYSVAR_TYPE SYSVAR_TYPE_UINT;
extern const SYSVAR_TYPE SYSVAR_TYPE_SPEED;
extern const SYSVAR_TYPE SYSVAR_TYPE_STRING;

struct SYSVAR_INFO
{
    const char* name;        // the id name; also the settings key of a preference
    const char* description; // shown in the editors
    const SYSVAR_TYPE* type;
    std::atomic<U32>* value; // current word; null for the text variable and the device-bound ids
    const U32* defaultValue;
    std::atomic<U32>* saved; // the copy that is stored between runs
    const char* label;
    const char* choices; // "name=value,..." or "SysVarMin=lo,SysVarMax=hi"
    // The text variable only: current and saved text (SYSVAR_TEXT_SIZE each) and its default.
    char* text;
    char* savedText;
    const char* defaultText;
};

// The live values of VAR_TIF_SPEED, VAR_TIF_SCAN_CHAIN_POS and VAR_TIF_SCAN_CHAIN_LEN belong to
// the device object, which this library does not link. The main window registers these
// functions before the first SYSVAR_ResetDefaults; until then those three ids fail.
struct SYSVAR_DEVICE_BINDING
{
    void (*CreateDevice)(); // creates the device object and starts its thread when it is missing
    U32 (*GetValue)(int id);
    void (*SetValue)(int id, U32 value);
};
// The binding must stay valid while registered; null unregisters it.
void SYSVAR_SetDeviceBinding(const SYSVAR_DEVICE_BINDING* binding);

// The record of an id, or null.
const SYSVAR_INFO* SYSVAR_GetInfo(int id);
const SYSVAR_INFO* SYSVAR_FindByName(const QString& text);
int SYSVAR_GetIndex(const SYSVAR_INFO* info);
bool SYSVAR_IsString(const SYSVAR_INFO* info);
bool SYSVAR_IsSelection(const SYSVAR_INFO* info);
bool SYSVAR_IsBoolean(const SYSVAR_INFO* info);
bool SYSVAR_IsModified(const SYSVAR_INFO* info);
QStringList SYSVAR_GetChoiceNames(const SYSVAR_INFO* info);
QList<U32> SYSVAR_GetChoiceValues(const SYSVAR_INFO* info);
QString SYSVAR_GetRangeText(const SYSVAR_INFO* info);
// The current word (device-bound ids through the device). 0, or -1 for a null record, the
// text variable or an unbound device variable.
int SYSVAR_GetValue(const SYSVAR_INFO* info, U32* value);
// Whether the id\'s current word is non-zero (false when it cannot be read).
bool SYSVAR_IsOn(int id);
// The text of value, or of the current value for 0xFFFFFFFF; nothing is stored.
QString SYSVAR_GetValueText(const SYSVAR_INFO* info, U32 value = 0xFFFFFFFF);
// The value a text stands for, without storing it; ok tells whether it converted.
U32 SYSVAR_TextToValue(const SYSVAR_INFO* info, const QString& text, bool* ok);
int SYSVAR_SetValue(const SYSVAR_INFO* info, U32 value, bool alsoSaved);
// Marks the id modified even when the text does not parse.
int SYSVAR_SetText(const SYSVAR_INFO* info, const char* text, int save);
// Creates the device, binds the device-bound ids, restores every default (the device's own
// values stay) and forgets which ids were modified.
void SYSVAR_ResetDefaults();
// Reads / writes the preferences under AppData/Preferences/Preferences. 0, or -1 when the
// settings store reports an error.
int SYSVAR_LoadPreferences();
int SYSVAR_SavePreferences();
