/*
 * Keeps the session's variables and preferences in one fixed table and converts their values to
 * and from text. A row points at its type, whose Format and Parse functions do the conversion, and
 * at its words in the current, saved and default blocks. The three device-bound ids have no
 * current word here: reads and writes go through a registered binding, which takes effect once
 * SYSVAR_ResetDefaults has run. That call has to come before SYSVAR_LoadPreferences, since it
 * overwrites the words with the defaults. Words are atomics, while g_lock guards the text variable
 * and the modified set.
 */
#include "app/SysVar.h"

#include "app/App.h"
#include "app/ByteOrder.h"
#include "app/NumberText.h"
#include "app/ScriptConst.h"
#include "app/TextUtil.h"

#include <QSet>
#include <QSettings>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// id, description, type, default word, label, choices. The order is the id order.
#define SYSVAR_ROWS(X)                                                                                       \
    X(VAR_RESET_MODE, "Reset Mode", SELECTION, 0, "ResetMode",                                               \
      "Reset & Halt=0,Reset & Break At Symbol=1,Reset & Run=2")                                              \
    X(VAR_CONNECT_MODE, "Connection Mode", SELECTION, 0, "ConnectMode",                                      \
      "Download & Reset Program=0,Attach to Running Program=1,Attach & Halt Program=2")                      \
    X(VAR_SEMIHOSTING_ENABLED, "Enable / Disable Semihosting IO", SELECTION, 0, "SemihostingEnabled",        \
      "no=0,yes=1")                                                                                          \
    X(VAR_SWO_ENABLED, "Enable / Disable Serial Wire Output", SELECTION, 0, "SWOEnabled", "no=0,yes=1")      \
    X(VAR_KVT_ENABLED, "Enable / Disable Kivet Terminal IO", SELECTION, 0, "KVTEnabled", "no=0,yes=1")       \
    X(VAR_TIF_SPEED, "Target Interface Speed", SELECTION, 0, "TIFSpeedHZ",                                   \
      "Auto Speed=0,Adaptive Speed=0xFFFF,1 kHz=1000,2 kHz=2000,5 kHz=5000,10 kHz=10000,20 kHz=20000,"       \
      "50 kHz=50000,100 kHz=100000,200 kHz=200000,500 kHz=500000,1 MHz=1000000,2 MHz=2000000,"               \
      "3 MHz=3000000,4 MHz=4000000,5 MHz=5000000,8 MHz=8000000,10 MHz=10000000,12 MHz=12000000,"             \
      "15 MHz=15000000,20 MHz=20000000,25 MHz=25000000,50 MHz=50000000")                                     \
    X(VAR_TIF_SCAN_CHAIN_POS, "JTAG Scan-Chain Position", SELECTION, 0, "ScanChainPosition",                 \
      "0=0,1=1,2=2,3=3,4=4,5=5,6=6,7=7")                                                                     \
    X(VAR_TIF_SCAN_CHAIN_LEN, "JTAG Scan-Chain Length", UINT, 0, "ScanChainLength",                          \
      "SysVarMin=0,SysVarMax=1000000000")                                                                    \
    X(VAR_SWO_CPU_SPEED, "SWO CPU Frequency Parameter", SPEED, 0, "SWOCpuSpeed",                             \
      "SysVarMin=0,SysVarMax=2000000000")                                                                    \
    X(VAR_SWO_SPEED, "SWO Data Transmission Speed", SPEED, 0, "SWOSpeed",                                    \
      "SysVarMin=0,SysVarMax=2000000000")                                                                    \
    X(VAR_ACCESS_WIDTH, "Memory Access Width", SELECTION, 0, "MemoryAccessWidth",                            \
      "Auto Access=0,Byte=1,HalfWord=2,Word=4")                                                              \
    X(VAR_BREAKPOINT_TYPE, "Breakpoint Implementation Type", SELECTION, 0, "BreakpointType",                 \
      "Any=0,Hardware=1,Software=2")                                                                         \
    X(VAR_VERIFY_DOWNLOAD, "Verify Download of Program Images", SELECTION, 1, "VerifyDownload",              \
      "no=0,yes=1")                                                                                          \
    X(VAR_BREAK_AT_THIS_SYMBOL, "Break at this Symbol on Debug Session Start", STRING, 0,                    \
      "BreakAtThisSymbol", "SysVarMin=0,SysVarMax=0xFFFFFFFF")                                               \
    X(VAR_HSS_SPEED, "High Speed Sampling Speed", SELECTION, 1000, "HSSSpeed",                               \
      "1 Hz=1,2 Hz=2,5 Hz=5,10 Hz=10,20 Hz=20,50 Hz=50,100 Hz=100,200 Hz=200,500 Hz=500,1 kHz=1000,"         \
      "2 kHz=2000,5 kHz=5000,10 kHz=10000,max=0")                                                            \
    X(VAR_TRACE_PORT_WIDTH, "Trace Port Width", SELECTION, 4, "TracePortWidth", "1 bit=1,2 bit=2,4 bit=4")   \
    X(VAR_TRACE_INIT_ON_ATTACH, "Explicitly initialize trace cache on program attach", SELECTION, 1,         \
      "TraceInitOnAttach", "no=0,yes=1")                                                                     \
    X(PREF_SHOW_LINE_NUMBERS, "Show Line Numbers in Source Viewer", SELECTION, 1, "Show Line Numbers",       \
      "no=0,yes=1")                                                                                          \
    X(PREF_SHOW_EXPANSION_BAR, "Show Line Expansion Indicators", SELECTION, 1, "Show Line Expansion Bar",    \
      "no=0,yes=1")                                                                                          \
    X(PREF_SHOW_SIDEBAR_SRC, "Show Sidebar in Source Viewer", SELECTION, 1, "Show Sidebar", "no=0,yes=1")    \
    X(PREF_SHOW_SIDEBAR_ASM, "Show Sidebar in Disassembly Window", SELECTION, 1, "Show Sidebar",             \
      "no=0,yes=1")                                                                                          \
    X(PREF_SHOW_SRC_CODE_PROFILE, "Show Code Profile in Source Viewer", SELECTION, 0, "Show Code Profile",   \
      "no=0,yes=1")                                                                                          \
    X(PREF_SHOW_ASM_CODE_PROFILE, "Show Code Profile in Disassembly Window", SELECTION, 0,                   \
      "Show Code Profile", "no=0,yes=1")                                                                     \
    X(PREF_SHOW_SYMBOL_ICONS, "Show Symbol Icons", SELECTION, 0, "Show Symbol Icons", "no=0,yes=1")          \
    X(PREF_INDENT_INLINE_ASSEMBLY, "Indent inline assembly code", SELECTION, 1,                              \
      "Indent inline assembly code", "no=0,yes=1")                                                           \
    X(PREF_LINE_NUMBER_FREQ, "Line number frequency", SELECTION, 2, "Line number frequency",                 \
      "Off=0,Current Line=1,All Lines=2,Every 5 Lines=3,Every 10 Lines=4")                                   \
    X(PREF_LOCK_HEADER_BAR, "Lock Header Bar", SELECTION, 1, "Lock Header Bar", "no=0,yes=1")                \
    X(PREF_ASM_SHOW_SOURCE, "Show Source Code in Disassembly", SELECTION, 1, "Show Source", "no=0,yes=1")    \
    X(PREF_ASM_SHOW_LABELS, "Show Labels in Disassembly", SELECTION, 1, "Show Labels", "no=0,yes=1")         \
    X(PREF_TAB_SPACING, "Source Viewer Tab Spacing", SELECTION, 2, "Tab Spacing",                            \
      "0=0,1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8")                                                                 \
    X(PREF_TERMINAL_NO_CONTROL_CHARS, "Suppress control characters in terminal window", SELECTION, 1,        \
      "Suppress Control Characters", "no=0,yes=1")                                                           \
    X(PREF_START_WITH_MOST_RECENT_PROJ, "Open the most recent poject on startup", SELECTION, 0,              \
      "Open the most recent project on startup", "no=0,yes=1")                                               \
    X(PREF_PREPEND_FUNC_CLASS_NAMES, "Prepend class names to function names", SELECTION, 1,                  \
      "Prepend class names to function names", "no=0,yes=1")                                                 \
    X(PREF_SHOW_PROGBAR_WHILE_RUNNING, "Show progress bar while running", SELECTION, 0,                      \
      "Show progress bar while running", "no=0,yes=1")                                                       \
    X(PREF_SHOW_CHAR_TEXT, "Show Text Value for (u)char", SELECTION, 1, "(unsigned) char", "no=0,yes=1")     \
    X(PREF_SHOW_SHORT_TEXT, "Show Text Value for (u)short", SELECTION, 0, "(unsigned) short", "no=0,yes=1")  \
    X(PREF_SHOW_INT_TEXT, "Show Text Value for (u)int", SELECTION, 0, "(unsigned) int", "no=0,yes=1")        \
    X(PREF_SHOW_CHAR_PTR_TEXT, "Show Text Value for (u)char*", SELECTION, 1, "(unsigned) char*",             \
      "no=0,yes=1")                                                                                          \
    X(PREF_SHOW_SHORT_PTR_TEXT, "Show Text Value for (u)short*", SELECTION, 0, "(unsigned) short*",          \
      "no=0,yes=1")                                                                                          \
    X(PREF_SHOW_INT_PTR_TEXT, "Show Text Value for (u)int*", SELECTION, 0, "(unsigned) int*", "no=0,yes=1")  \
    X(PREF_DIALOG_SHOW_DNSA, "Show dialog option \"Do not show again\"", SELECTION, 1,                       \
      "Show dialog option \"Do not show again\"", "no=0,yes=1")

// The row list is expanded once per column, so ids, defaults, saved words and records come from
// the same rows and cannot drift apart.
#define SYSVAR_ID_OF(id, desc, type, def, label, choices) id,
#define SYSVAR_DEFAULT_OF(id, desc, type, def, label, choices) def,

constexpr int kIds[] = {SYSVAR_ROWS(SYSVAR_ID_OF)};
// An id added without a row, or a row without an id, stops the build here.
static_assert(std::size(kIds) == SYSVAR_COUNT);
// The table, the defaults and both value blocks are indexed directly by id, so a misplaced row
// would give one variable the default and storage of another.
constexpr bool IdsInOrder()
{
    for (int i = 0; i < SYSVAR_COUNT; ++i) {
        if (kIds[i] != i) return false;
    }
    return true;
}
static_assert(IdsInOrder(), "rows must be in id order");

// The 0 in the text variable's place is not its default; that is kDefaultText.
constexpr U32 kDefault[] = {SYSVAR_ROWS(SYSVAR_DEFAULT_OF)};
constexpr char kDefaultText[] = "main";

// Value blocks. The saved block holds the defaults from the start.
std::atomic<U32> g_current[SYSVAR_COUNT];
// The current block above has no initializer and starts at zero; SYSVAR_ResetDefaults fills it,
// which takes VAR_HSS_SPEED from 0 to 1000, for example.
std::atomic<U32> g_saved[SYSVAR_COUNT] = {SYSVAR_ROWS(SYSVAR_DEFAULT_OF)};
// The text variable and the modified set are guarded by g_lock.
std::mutex g_lock;
// Starts empty, unlike g_savedText; SYSVAR_ResetDefaults copies the default in.
char g_text[SYSVAR_TEXT_SIZE];
char g_savedText[SYSVAR_TEXT_SIZE] = "main";

// The pointer is kept as given, so the binding object must live as long as it is registered.
std::atomic<const SYSVAR_DEVICE_BINDING*> g_binding{nullptr};
// Separate from the pointer because a binding can be registered before its device exists:
// SYSVAR_ResetDefaults sets this after CreateDevice, and SYSVAR_SetDeviceBinding clears it for
// null.
std::atomic<bool> g_deviceBound{false};

// Holds the row indexes of changed variables. The caller must hold g_lock for as long as it uses
// the returned reference.
QSet<int>& Modified()
{
    static QSet<int> set;
    return set;
}

// constexpr because SYSVAR_RECORD_OF evaluates it while the table is built at compile time.
constexpr bool IsDeviceId(int id)
{
    return id == VAR_TIF_SPEED || id == VAR_TIF_SCAN_CHAIN_POS || id == VAR_TIF_SCAN_CHAIN_LEN;
}

// Declared ahead because the type objects need these addresses, while the definitions need the
// table and the type objects. The eight functions return 0 on success and a negative code on
// failure.
int FormatSelection(const SYSVAR_INFO* info, U32 value, char* buffer, int size);
int ParseSelection(const SYSVAR_INFO* info, int save, const char* text);
int FormatUInt(const SYSVAR_INFO* info, U32 value, char* buffer, int size);
int ParseUInt(const SYSVAR_INFO* info, int save, const char* text);
int FormatSpeed(const SYSVAR_INFO* info, U32 value, char* buffer, int size);
int ParseSpeed(const SYSVAR_INFO* info, int save, const char* text);
int FormatString(const SYSVAR_INFO* info, U32 value, char* buffer, int size);
int ParseString(const SYSVAR_INFO* info, int save, const char* text);

} // namespace

// SYSVAR_IsSelection and SYSVAR_IsString go by the name a type reports, so these strings are part
// of the logic and not just display text.
const SYSVAR_TYPE SYSVAR_TYPE_SELECTION = {FormatSelection, ParseSelection,
                                           [] { return "string selection"; }};
const SYSVAR_TYPE SYSVAR_TYPE_UINT = {FormatUInt, ParseUInt, [] { return "unsigned int"; }};
// Reports the same name as SYSVAR_TYPE_UINT, so only the object's address tells the two apart;
// IsFrequency compares that.
const SYSVAR_TYPE SYSVAR_TYPE_SPEED = {FormatSpeed, ParseSpeed, [] { return "unsigned int"; }};
const SYSVAR_TYPE SYSVAR_TYPE_STRING = {FormatString, ParseString, [] { return "string"; }};

namespace {

// The null pointers steer the code: a null value pointer means that the word lives behind the
// device binding or that there is none, and a non-null text pointer marks the text variable. The
// saved word exists for every row, the device-bound ones included. The stringised id is also the
// key in the settings store, so renaming a preference's id loses its stored value.
#define SYSVAR_RECORD_OF(id, desc, type, def, label, choices)                                                \
    {#id,                                                                                                    \
     desc,                                                                                                   \
     &SYSVAR_TYPE_##type,                                                                                    \
     (IsDeviceId(id) || id == VAR_BREAK_AT_THIS_SYMBOL) ? nullptr : &g_current[id],                          \
     &kDefault[id],                                                                                          \
     &g_saved[id],                                                                                           \
     label,                                                                                                  \
     choices,                                                                                                \
     id == VAR_BREAK_AT_THIS_SYMBOL ? g_text : nullptr,                                                      \
     id == VAR_BREAK_AT_THIS_SYMBOL ? g_savedText : nullptr,                                                 \
     id == VAR_BREAK_AT_THIS_SYMBOL ? kDefaultText : nullptr},

// constinit makes the compiler prove that the table is ready before dynamic initialisation, so
// constructors of other static objects can look up rows.
constinit const SYSVAR_INFO kTable[] = {SYSVAR_ROWS(SYSVAR_RECORD_OF)};

// A record is known by its address, so null or a copy of a record gives -1.
int IndexOf(const SYSVAR_INFO* info)
{
    for (int id = 0; id < SYSVAR_COUNT; ++id) {
        if (info == &kTable[id]) return id;
    }
    return -1;
}

// A registered binding stays hidden until g_deviceBound is set, so the device-bound ids count as
// unavailable before then.
const SYSVAR_DEVICE_BINDING* DeviceBinding()
{
    return g_deviceBound.load() ? g_binding.load() : nullptr;
}

// The current word, from the device for the device-bound ids.
bool LoadCurrent(const SYSVAR_INFO* info, U32* value)
{
    if (IsDeviceId(IndexOf(info))) {
        // Read once into a local, because another thread may replace the pointer between the test
        // and the call.
        const SYSVAR_DEVICE_BINDING* binding = DeviceBinding();
        if (binding == nullptr || binding->GetValue == nullptr) return false;
        *value = binding->GetValue(IndexOf(info));
        return true;
    }
    // Of the table's rows only the text variable gets here with a null pointer, as the
    // device-bound ones have returned above.
    if (info->value == nullptr) return false;
    *value = info->value->load();
    return true;
}

// For a device-bound id this runs the binding's GetValue; it is not just a pointer test.
bool HasCurrent(const SYSVAR_INFO* info)
{
    U32 unused = 0;
    return LoadCurrent(info, &unused);
}

// Stores the current word; a record without one stores nothing. -1 for an unbound device id.
int StoreCurrent(const SYSVAR_INFO* info, U32 value)
{
    const int id = IndexOf(info);
    if (IsDeviceId(id)) {
        const SYSVAR_DEVICE_BINDING* binding = DeviceBinding();
        if (binding == nullptr || binding->SetValue == nullptr) return -1;
        binding->SetValue(id, value);
        return 0;
    }
    if (info->value != nullptr) info->value->store(value);
    return 0;
}

// The current word goes first: when a device-bound id has no active binding, the saved word stays
// untouched.
int StoreWord(const SYSVAR_INFO* info, U32 value, bool alsoSaved)
{
    if (StoreCurrent(info, value) != 0) return -1;
    if (alsoSaved && info->saved != nullptr) info->saved->store(value);
    return 0;
}

// Takes g_lock itself, and std::mutex is not recursive, so it must not be called with the lock
// held.
void MarkModified(const SYSVAR_INFO* info)
{
    std::lock_guard lock(g_lock);
    Modified().insert(IndexOf(info));
}

// Cuts a text that does not fit and ends it with a zero byte: "Word" into a buffer of 3 leaves
// "Wo". The cut counts UTF-8 bytes, not characters.
void CopyText(char* buffer, int size, const QByteArray& text)
{
    // A size of 0 would make the length below -1, which memcpy would take as a huge count.
    if (size <= 0) return;
    const int n = std::min<qsizetype>(text.size(), size - 1);
    std::memcpy(buffer, text.constData(), n);
    buffer[n] = '\0';
}

// One item of a choice text: "1 kHz=1000" has the name "1 kHz" and the value text "1000".
struct Choice
{
    QString name;
    QString valueText; // empty when the item has no "="
    bool hasValue;
};

// The items of a choice text; empty items are kept, a missing text has none.
QList<Choice> SplitChoices(const SYSVAR_INFO* info)
{
    QList<Choice> choices;
    if (info->choices == nullptr || *info->choices == '\0') return choices;
    for (const QString& item : QString::fromUtf8(info->choices).split(u',')) {
        // Only the first "=" separates, so a later one stays in the value text.
        const qsizetype eq = item.indexOf(u'=');
        if (eq < 0)
            choices.append({item, {}, false});
        else
            choices.append({item.left(eq), item.mid(eq + 1), true});
    }
    return choices;
}

// A choice value: C prefixes, 64-bit, the low 32 bits kept.
bool ReadChoiceValue(const Choice& choice, U32* value)
{
    if (!choice.hasValue) return false;
    bool ok = false;
    // The signed read is for negative numbers, where -1 is kept as 0xFFFFFFFF; the unsigned read
    // below is for numbers above the signed 64-bit range.
    U64 n = U64(Util::TextToInteger<I64>(choice.valueText, &ok));
    if (!ok) n = Util::TextToInteger<U64>(choice.valueText, &ok);
    *value = ok ? U32(n) : 0;
    return ok;
}

// One bound of a range text: blanks, an optional "-", then "0x" hexadecimal or decimal digits.
bool ReadBound(const QString& text, U32* bound)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    // The sign is handled by hand because the digits are read as unsigned; a bound of "-1" ends up
    // as 0xFFFFFFFF.
    const bool negative = i < text.size() && text[i] == u'-';
    if (negative) ++i;
    int base = 10;
    if (text.mid(i, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0) {
        base = 16;
        i += 2;
    }
    const QString digits = text.mid(i);
    // toULongLong accepts a plus sign of its own, so a sign after the prefix, as in "0x+5", is
    // turned away here, and so is a bare "0x".
    if (digits.isEmpty() || digits.startsWith(u'+') || digits.startsWith(u'-')) return false;
    bool ok = false;
    const qulonglong n = digits.toULongLong(&ok, base);
    // Checked before the narrowing, which would turn 0x100000000 into 0.
    if (!ok || n > 0xFFFFFFFFull) return false;
    *bound = negative ? U32(0u - U32(n)) : U32(n);
    return true;
}

// Succeeds only for exactly two items, SysVarMin and then SysVarMax, so a selection list fails. On
// failure the minimum may already be written, so use both outputs only after true.
bool ReadRange(const SYSVAR_INFO* info, U32* min, U32* max)
{
    const QList<Choice> items = SplitChoices(info);
    return items.size() == 2 && items[0].hasValue && items[1].hasValue &&
           items[0].name.compare(QLatin1String("SysVarMin"), Qt::CaseInsensitive) == 0 &&
           items[1].name.compare(QLatin1String("SysVarMax"), Qt::CaseInsensitive) == 0 &&
           ReadBound(items[0].valueText, min) && ReadBound(items[1].valueText, max);
}

// The two selections named by id hold values in Hz, though their type does not say so.
// SYSVAR_GetValueText needs this for values outside their choice lists.
bool IsFrequency(const SYSVAR_INFO* info)
{
    const int id = IndexOf(info);
    return info->type == &SYSVAR_TYPE_SPEED || id == VAR_TIF_SPEED || id == VAR_HSS_SPEED;
}

// Whether a stored preference value is one the variable can hold.
bool IsAcceptable(const SYSVAR_INFO* info, U32 value)
{
    // A selection must match one of its choice values, a range includes both ends, and a variable
    // without a readable range takes any value.
    if (SYSVAR_IsSelection(info)) return SYSVAR_GetChoiceValues(info).contains(value);
    U32 min = 0, max = 0;
    if (ReadRange(info, &min, &max)) return value >= min && value <= max;
    return true;
}

// Returns -2 when no choice has the value and -4 when an unreadable item comes before a match. If
// several items share a value, the first one's name is used.
int FormatSelection(const SYSVAR_INFO* info, U32 value, char* buffer, int size)
{
    for (const Choice& choice : SplitChoices(info)) {
        U32 choiceValue = 0;
        if (!ReadChoiceValue(choice, &choiceValue)) return -4;
        if (choiceValue == value) {
            CopyText(buffer, size, choice.name.toUtf8());
            return 0;
        }
    }
    return -2;
}

// Tries the exact choice name first, then the looser reading of SYSVAR_TextToValue, which ignores
// letter case and also knows script constants and numbers.
int ParseSelection(const SYSVAR_INFO* info, int save, const char* text)
{
    if (text == nullptr) return -1;
    const QString key = Util::Unquote(QString::fromUtf8(text));
    for (const Choice& choice : SplitChoices(info)) {
        if (choice.name != key) continue;
        U32 value = 0;
        if (!ReadChoiceValue(choice, &value)) return -4;
        return StoreWord(info, value, save > 0);
    }
    bool ok = false;
    const U32 value = SYSVAR_TextToValue(info, key, &ok);
    // The flag decides, not the value: a failed lookup returns 0xFFFFFFFF, which is also a
    // possible word.
    if (!ok) return -1;
    return SYSVAR_SetValue(info, value, save != 0);
}

// On failure the buffer still receives a readable message beside the negative code. A caller that
// wants only a plain number must check the code, as SYSVAR_GetValueText does.
int FormatUInt(const SYSVAR_INFO* info, U32 value, char* buffer, int size)
{
    U32 min = 0, max = 0;
    if (!ReadRange(info, &min, &max)) {
        std::snprintf(buffer, size, "%u (Could not check range).", value);
        return -4;
    }
    if (value < min || value > max) {
        std::snprintf(buffer, size, "Value %u is out of range (Min: %u, Max: %u)", value, min, max);
        return -3;
    }
    std::snprintf(buffer, size, "%u", value);
    return 0;
}

// Returns -1 for a null text or a word that cannot be stored, -2 for a leading minus, -3 for a
// number out of range, and -4 for an unreadable range or no digits. Reading stops at the first
// character that is no digit, so "12 abc" gives 12.
int ParseUInt(const SYSVAR_INFO* info, int save, const char* text)
{
    if (text == nullptr) return -1;
    U32 min = 0, max = 0;
    if (!ReadRange(info, &min, &max)) return -4;
    if (*text == '-') return -2;
    const char* p = text;
    U64 value = 0;
    int digits = 0;
    // Only a "0x" at the very start selects hexadecimal, and a leading zero does not mean octal:
    // "010" is ten.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // Each step is capped at 0x100000000, one above the largest 32-bit value, so a long row of
        // digits can neither overflow the 64-bit sum nor fall back into the range.
        for (p += 2; HexDigitValue(*p) >= 0; ++p, ++digits)
            value = std::min<U64>(value * 16 + HexDigitValue(*p), 0x100000000ull);
    } else {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            ++p;
        for (; std::isdigit(static_cast<unsigned char>(*p)); ++p, ++digits)
            value = std::min<U64>(value * 10 + (*p - '0'), 0x100000000ull);
    }
    // A bare "0x" ends here, and so does a minus that follows leading blanks.
    if (digits == 0) return -4;
    // A number beyond 32 bits is out of every range, never wrapped into it.
    if (value < min || value > max) return -3;
    return StoreWord(info, U32(value), save > 0);
}

int FormatSpeed(const SYSVAR_INFO* info, U32 value, char* buffer, int size)
{
    // SpeedToText returns a buffer that the thread's next call reuses, so the text is copied out
    // at once. The range is not checked here.
    std::snprintf(buffer, size, "%s", Util::SpeedToText(int(value), true));
    return 0;
}

int ParseSpeed(const SYSVAR_INFO* info, int save, const char* text)
{
    if (text == nullptr) return -1;
    // Room for the longest int, "-2147483648", and its terminator.
    char number[16];
    // Passing the speed on as decimal digits leaves the range check and the store to ParseUInt: "4
    // MHz" becomes "4000000". An unreadable text becomes "-1", which ParseUInt refuses with -2.
    std::snprintf(number, sizeof number, "%d", Util::TextToSpeed(text));
    return ParseUInt(info, save, number);
}

// The value argument is ignored. The text comes from the record's own buffer, read under g_lock so
// that a ParseString on another thread is not seen half done.
int FormatString(const SYSVAR_INFO* info, U32 value, char* buffer, int size)
{
    if (info->text == nullptr || size <= 0) return -1;
    std::lock_guard lock(g_lock);
    CopyText(buffer, size, QByteArray(info->text, qstrnlen(info->text, SYSVAR_TEXT_SIZE - 1)));
    return 0;
}

int ParseString(const SYSVAR_INFO* info, int save, const char* text)
{
    if (text == nullptr || info->type->GetTypeName == nullptr ||
        qstrcmp(info->type->GetTypeName(), "string") != 0)
        return -1;
    if (info->text == nullptr) return -1;
    // Looking one byte past the buffer size is enough to detect a text that is too long, without
    // measuring all of it.
    const size_t length = qstrnlen(text, SYSVAR_TEXT_SIZE + 1);
    if (length > size_t(SYSVAR_TEXT_SIZE)) return -1;
    // One byte is kept for the terminator, so a text of exactly SYSVAR_TEXT_SIZE bytes loses its
    // last one. The copy is made before the buffers are cleared, because text might point into one
    // of them.
    const QByteArray kept(text, qsizetype(std::min<size_t>(length, SYSVAR_TEXT_SIZE - 1)));
    std::lock_guard lock(g_lock);
    // Clearing the whole buffer supplies the terminator and removes the rest of a longer old text.
    std::memset(info->text, 0, SYSVAR_TEXT_SIZE);
    std::memcpy(info->text, kept.constData(), kept.size());
    if (save > 0 && info->savedText != nullptr) {
        std::memset(info->savedText, 0, SYSVAR_TEXT_SIZE);
        std::memcpy(info->savedText, kept.constData(), kept.size());
    }
    return 0;
}

// The whole name has to match, so "string" does not also match "string selection".
bool TypeNameIs(const SYSVAR_INFO* info, const char* name)
{
    if (info == nullptr || info->type == nullptr || info->type->GetTypeName == nullptr) return false;
    return QLatin1String(info->type->GetTypeName()).compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// The group path of the preferences in the settings store.
class PreferenceGroups
{
public:
    // The groups nest, so the keys lie under AppData/Preferences/Preferences.
    PreferenceGroups()
        : m_settings(QSettings::NativeFormat, QSettings::UserScope, App::GetCompanyName(),
                     App::GetProductName())
    {
        for (const char* group : {"AppData", "Preferences", "Preferences"})
            m_settings.beginGroup(QLatin1String(group));
    }
    ~PreferenceGroups()
    {
        // The count must equal the number of groups opened in the constructor.
        for (int i = 0; i < 3; ++i)
            m_settings.endGroup();
    }
    QSettings& Settings() { return m_settings; }

private:
    QSettings m_settings;
};

} // namespace

// A first binding is only noted here; the device-bound ids start to use it after the next
// SYSVAR_ResetDefaults. If one is already active, the new one replaces it at once, and null cuts
// the ids off.
void SYSVAR_SetDeviceBinding(const SYSVAR_DEVICE_BINDING* binding)
{
    g_binding.store(binding);
    if (binding == nullptr) g_deviceBound.store(false);
}

const SYSVAR_INFO* SYSVAR_GetInfo(int id)
{
    return id >= 0 && id < SYSVAR_COUNT ? &kTable[id] : nullptr;
}

const SYSVAR_INFO* SYSVAR_FindByName(const QString& text)
{
    bool ok = false;
    // A number is taken as an id first; this cannot hide a name, since names are identifiers. A
    // number past the last id falls through to the name search and finds nothing.
    const U64 index = Util::TextToInteger<U64>(text, &ok);
    if (ok && index < SYSVAR_COUNT) return &kTable[index];
    for (const SYSVAR_INFO& info : kTable) {
        if (text.compare(QLatin1String(info.name), Qt::CaseInsensitive) == 0) return &info;
    }
    return nullptr;
}

int SYSVAR_GetIndex(const SYSVAR_INFO* info)
{
    return IndexOf(info);
}

bool SYSVAR_IsString(const SYSVAR_INFO* info)
{
    return TypeNameIs(info, "string");
}

bool SYSVAR_IsSelection(const SYSVAR_INFO* info)
{
    if (info == nullptr) return false;
    if (info->type != nullptr && info->type->GetTypeName != nullptr)
        return TypeNameIs(info, "string selection");
    // Reached only for a type that reports no name: whatever does not describe a range counts as a
    // selection.
    const QByteArray choices(info->choices != nullptr ? info->choices : "");
    return !choices.contains("SysVarMin") && !choices.contains("SysVarMax");
}

bool SYSVAR_IsBoolean(const SYSVAR_INFO* info)
{
    if (!SYSVAR_IsSelection(info)) return false;
    const QStringList names = SYSVAR_GetChoiceNames(info);
    if (names.size() != 2) return false;
    // These receive whether each name can be read as a truth value; the truth value itself is
    // dropped.
    bool first = false, second = false;
    Util::TextToBool(names[0], &first);
    Util::TextToBool(names[1], &second);
    return first && second;
}

bool SYSVAR_IsModified(const SYSVAR_INFO* info)
{
    if (info == nullptr) return false;
    std::lock_guard lock(g_lock);
    return Modified().contains(IndexOf(info));
}

// A range variable gives an empty list, so SysVarMin and SysVarMax do not show up as choices.
QStringList SYSVAR_GetChoiceNames(const SYSVAR_INFO* info)
{
    QStringList names;
    if (!SYSVAR_IsSelection(info)) return names;
    for (const Choice& choice : SplitChoices(info))
        names.append(choice.name);
    return names;
}

// Works for range variables too and gives their two bounds, which SYSVAR_GetRangeText builds on.
QList<U32> SYSVAR_GetChoiceValues(const SYSVAR_INFO* info)
{
    QList<U32> values;
    if (info == nullptr) return values;
    for (const Choice& choice : SplitChoices(info)) {
        U32 value = 0;
        // An unreadable item is added as 0 instead of being skipped, so that positions match those
        // of SplitChoices; SYSVAR_TextToValue relies on that.
        ReadChoiceValue(choice, &value);
        values.append(value);
    }
    return values;
}

QString SYSVAR_GetRangeText(const SYSVAR_INFO* info)
{
    QList<U32> values = SYSVAR_GetChoiceValues(info);
    if (values.isEmpty()) return {};
    // The choices need not be in numeric order: VAR_HSS_SPEED lists 0 last, and its text becomes
    // "0 - 10000".
    std::sort(values.begin(), values.end());
    return QString::number(values.first()) + QStringLiteral(" - ") + QString::number(values.last());
}

// Gives -1 for the text variable, which has no word, and for a device-bound id without an active
// binding.
int SYSVAR_GetValue(const SYSVAR_INFO* info, U32* value)
{
    if (info == nullptr || value == nullptr) return -1;
    return LoadCurrent(info, value) ? 0 : -1;
}

bool SYSVAR_IsOn(int id)
{
    U32 value = 0;
    // An unknown id passes null on and reads as off, like a variable whose value cannot be read.
    return SYSVAR_GetValue(SYSVAR_GetInfo(id), &value) == 0 && value != 0;
}

// The value 0xFFFFFFFF asks for the current value, so that number itself cannot be formatted.
QString SYSVAR_GetValueText(const SYSVAR_INFO* info, U32 value)
{
    if (info == nullptr || info->type == nullptr || info->type->Format == nullptr) return {};
    char buffer[SYSVAR_TEXT_SIZE] = {};
    // The text variable shows its current text whatever value was passed.
    if (info->text != nullptr) {
        if (info->type->Format(info, 0, buffer, sizeof buffer) != 0) return {};
        return QString::fromUtf8(buffer);
    }
    // A device-bound id without an active binding gives an empty text even when the caller
    // supplied an explicit value.
    if (!HasCurrent(info)) return {};
    if (value == 0xFFFFFFFF) LoadCurrent(info, &value);
    // A value that the type refuses still gets a text below: 3 for VAR_TRACE_PORT_WIDTH matches no
    // choice and becomes "3".
    if (info->type->Format(info, value, buffer, sizeof buffer) == 0) return QString::fromUtf8(buffer);
    // Only a frequency reads as a speed; any other value that the type cannot name is a number.
    if (IsFrequency(info)) return QString::fromLatin1(Util::SpeedToText(int(value), true));
    return QString::number(value);
}

U32 SYSVAR_TextToValue(const SYSVAR_INFO* info, const QString& text, bool* ok)
{
    bool unused = false;
    if (ok == nullptr) ok = &unused;
    *ok = false;
    if (info == nullptr) return U32(-1);

    // A selection is tried in four steps: choice name, script constant, number as a value, number
    // as a position from 0. For VAR_HSS_SPEED "5" is the value 5, while "3" is no value and so
    // picks position 3, which is 10.
    if (SYSVAR_IsSelection(info)) {
        const QList<Choice> choices = SplitChoices(info);
        const QList<U32> values = SYSVAR_GetChoiceValues(info);
        for (qsizetype i = 0; i < choices.size(); ++i) {
            if (choices[i].name.compare(text, Qt::CaseInsensitive) == 0) {
                *ok = true;
                return values[i];
            }
        }
        if (const SCRIPT_CONST_INFO* row = Script::FindConst(text)) {
            // The constant table serves many kinds of settings, so a match counts only if its
            // value is one of this variable's choices.
            if (values.contains(U32(row->value))) {
                *ok = true;
                return U32(row->value);
            }
        }
        bool converted = false;
        const int number = Util::TextToInteger<int>(text, &converted);
        if (converted && values.contains(U32(number))) {
            *ok = true;
            return U32(number);
        }
        if (converted && number >= 0 && number < values.size()) {
            *ok = true;
            return values[number];
        }
        return U32(-1);
    }
    if (SYSVAR_IsString(info)) return U32(-1);

    // Plain numbers are tried before speeds, so "4000000" and "4 MHz" give the same word.
    bool converted = false;
    int number = Util::TextToInteger<int>(text, &converted);
    if (!converted) number = Util::TextToSpeed(text.toUtf8().constData());
    // Failure returns 0 here but 0xFFFFFFFF in the other branches, so callers have to go by ok.
    if (number < 0) return 0;
    *ok = true;
    return U32(number);
}

// Stores a word without checking it against the choices or the range; that is left to the caller,
// as SYSVAR_LoadPreferences does with IsAcceptable. The modified mark is set only after the store
// has succeeded.
int SYSVAR_SetValue(const SYSVAR_INFO* info, U32 value, bool alsoSaved)
{
    if (info == nullptr || SYSVAR_IsString(info)) return -1;
    if (StoreWord(info, value, alsoSaved) != 0) return -1;
    MarkModified(info);
    return 0;
}

int SYSVAR_SetText(const SYSVAR_INFO* info, const char* text, int save)
{
    if (info == nullptr || info->type == nullptr || info->type->Parse == nullptr || text == nullptr)
        return -1;
    // Marked here because StoreWord and the text buffers, through which the parsers store, leave
    // the modified set alone. The lock is free again before Parse, which may take it.
    MarkModified(info);
    return info->type->Parse(info, save, text);
}

void SYSVAR_ResetDefaults()
{
    const SYSVAR_DEVICE_BINDING* binding = g_binding.load();
    // The device is created before g_deviceBound opens the way to it, so that on the first run no
    // read or write reaches the binding too early.
    if (binding != nullptr && binding->CreateDevice != nullptr) binding->CreateDevice();
    g_deviceBound.store(binding != nullptr);
    // For the device-bound ids only the saved word has an effect; their current values sit behind
    // the binding and are not written here.
    for (int id = 0; id < SYSVAR_COUNT; ++id) {
        g_current[id].store(kDefault[id]);
        g_saved[id].store(kDefault[id]);
    }
    std::lock_guard lock(g_lock);
    std::memset(g_text, 0, sizeof g_text);
    std::memset(g_savedText, 0, sizeof g_savedText);
    // sizeof counts the terminator, so five bytes are copied.
    std::memcpy(g_text, kDefaultText, sizeof kDefaultText);
    std::memcpy(g_savedText, kDefaultText, sizeof kDefaultText);
    // Defaults count as unmodified; the set is cleared under the lock already taken for the texts.
    Modified().clear();
}

int SYSVAR_LoadPreferences()
{
    PreferenceGroups groups;
    QSettings& settings = groups.Settings();
    // Relies on the preferences being the last rows, from SYSVAR_FIRST_PREF to the end.
    for (int id = SYSVAR_FIRST_PREF; id < SYSVAR_COUNT; ++id) {
        const SYSVAR_INFO* info = &kTable[id];
        if (info->name == nullptr) continue;
        // A missing key keeps this default, which is then stored like a loaded value.
        U32 value = info->defaultValue != nullptr ? *info->defaultValue : 0;
        const QVariant stored = settings.value(QLatin1String(info->name));
        bool ok = false;
        // Read as signed 64-bit so that negative and too large numbers can be recognised before
        // the narrowing to 32 bits.
        const qlonglong number = stored.isValid() ? stored.toLongLong(&ok) : 0;
        // A value the variable cannot hold (a hand-edited or damaged file) keeps the default.
        if (ok && number >= 0 && number <= 0xFFFFFFFFll && IsAcceptable(info, U32(number)))
            value = U32(number);
        // The saved word is set as well; otherwise the next SYSVAR_SavePreferences would write an
        // older word over the loaded one.
        SYSVAR_SetValue(info, value, true);
    }
    return settings.status() == QSettings::NoError ? 0 : -1;
}

int SYSVAR_SavePreferences()
{
    PreferenceGroups groups;
    QSettings& settings = groups.Settings();
    for (int id = SYSVAR_FIRST_PREF; id < SYSVAR_COUNT; ++id) {
        const SYSVAR_INFO* info = &kTable[id];
        if (info->name == nullptr || info->saved == nullptr) continue;
        // Writes the saved word, not the current one, so a change made without alsoSaved is not
        // kept for the next run.
        settings.setValue(QLatin1String(info->name), uint(info->saved->load()));
    }
    // setValue may only cache the change; sync writes it out, so that status can report a failed
    // write.
    settings.sync();
    return settings.status() == QSettings::NoError ? 0 : -1;
}
