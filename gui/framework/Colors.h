#pragma once

#include "app/Types.h"

#include <QColor>
#include <QString>

#include <span>

// One row of the colour table. Values are ARGB words; two of them are markers for palette
// colours and are resolved wherever a colour is used.
struct COLOR_PREF_INFO
{
    U32 id;
    U32 value;
    const char* name;
    const char* displayName;
    const char* description;
};

namespace Gui {

inline constexpr U32 COLOR_MARKER_BASE = 0xFF000001;
inline constexpr U32 COLOR_MARKER_WINDOW = 0xFF000002;

// X-macro of the colour table: name, default value, display name, description.
#define ZELVO_COLOR_TABLE(X)                                                                                 \
    X(COLOR_HIGHLIGHT_DARK, 0xFF1A246A, "Selection Highlight Dark", "Dark selection highlight")              \
    X(COLOR_HIGHLIGHT_LIGHT, 0xFFDDDDDD, "Selection Highlight Light", "Light selection highlight")           \
    X(COLOR_CHANGE_LEVEL_1_BG, 0xFF000001, "Change Level 1 Fill Color", "Change Level 1 background color")   \
    X(COLOR_CHANGE_LEVEL_2_BG, 0xFF000001, "Change Level 2 Fill Color", "Change Level 2 background color")   \
    X(COLOR_CHANGE_LEVEL_3_BG, 0xFF000001, "Change Level 3 Fill Color", "Change Level 3 background color")   \
    X(COLOR_CHANGE_LEVEL_1_FG, 0xFFFF0000, "Change Level 1 Text Color", "Change Level 1 foreground color")   \
    X(COLOR_CHANGE_LEVEL_2_FG, 0xFFAA0000, "Change Level 2 Text Color", "Change Level 2 foreground color")   \
    X(COLOR_CHANGE_LEVEL_3_FG, 0xFF770000, "Change Level 3 Text Color", "Change Level 3 foreground color")   \
    X(COLOR_PC_ACTIVE, 0xFF77FF6D, "PC Row Active", "Program counter highlight")                             \
    X(COLOR_PC_INACTIVE, 0xFFE3FFC1, "PC Row Inactive", "Program counter highlight inactive window")         \
    X(COLOR_PC_BACKTRACE, 0xFFFFFF00, "PC Backtrace Highlight", "PC backtrace highlight")                    \
    X(COLOR_CALL_SITE_ACTIVE, 0xFFFFFCD6, "Callsite Row Active", "Callsite highlight")                       \
    X(COLOR_CALL_SITE_INACTIVE, 0xFFFFFCD6, "Callsite Row Inactive", "Callsite highlight, inactive window")  \
    X(COLOR_TABLE_GRID_LINES, 0xFFD0D0D0, "Table Grid Lines", "Table grid line color")                       \
    X(COLOR_SYNTAX_REGNAME, 0xFF00008B, "Syntax Regname",                                                    \
      "Syntax color of register names in the disassembly window")                                            \
    X(COLOR_SYNTAX_LABEL, 0xFF00008B, "Syntax Label", "Syntax color of labels in the disassembly window")    \
    X(COLOR_SYNTAX_MNEMONIC, 0xFF8B008B, "Syntax Mnemonic",                                                  \
      "Syntax color of mnemonics in the disassembly window")                                                 \
    X(COLOR_SYNTAX_IMMEDIATE, 0xFF8B0000, "Syntax Immediate",                                                \
      "Syntax color of immediate values in the disassembly window")                                          \
    X(COLOR_SYNTAX_INTEGER, 0xFF8B0000, "Syntax Integer",                                                    \
      "Syntax color of integer values in the disassembly window")                                            \
    X(COLOR_SYNTAX_KEYWORD, 0xFF0000FA, "Syntax Keyword", "Syntax color of C keywords")                      \
    X(COLOR_SYNTAX_DIRECTIVE, 0xFF0000FA, "Syntax Directive", "Syntax color of C directives")                \
    X(COLOR_SYNTAX_STRING, 0xFFB22222, "Syntax String", "Syntax color of source code strings")               \
    X(COLOR_SYNTAX_COMMENT, 0xFF008000, "Syntax Comment", "Syntax color of C comments")                      \
    X(COLOR_SYNTAX_TEXT, 0xFF000000, "Syntax Text", "Source code text color")                                \
    X(COLOR_LINE_NUMBERS, 0xFF6E6E6E, "Line Number Text", "Color of line numbers")                           \
    X(COLOR_LINE_NUMBER_SEPARATOR, 0xFFE6E6E6, "Line Number Separator",                                      \
      "Color of the line number separator bar")                                                              \
    X(COLOR_LOGGING_SCRIPT, 0xFF009900, "Console Text (Script)", "Color used for script event logging")      \
    X(COLOR_LOGGING_USER, 0xFF000000, "Console Text (User)", "Color used for user event logging")            \
    X(COLOR_LOGGING_ERROR, 0xFFB22222, "Console Text (Error)", "Color used for error logging")               \
    X(COLOR_LOGGING_TARVO, 0xFF00008B, "Console Text (Tarvo)", "Color used for Tarvo logging")               \
    X(COLOR_PROGRESS_BAR_PROGRESS, 0xFFF7FFE4, "Progress Bar Progress",                                      \
      "Color used for rendering the progress slice of a p-bar")                                              \
    X(COLOR_PROGRESS_BAR_REMAINING, 0xFF000001, "Progress Bar Remaining",                                    \
      "Color used for rendering the remaining slice of a p-bar")                                             \
    X(COLOR_SYMBOL_GLOBAL_VAR, 0xFF64005C, "Symbol Icon Global Variable",                                    \
      "Color used for rendering icons of global variables")                                                  \
    X(COLOR_SYMBOL_LOCAL_VAR, 0xFF64005C, "Symbol Icon Local Variable",                                      \
      "Color used for rendering icons of local variables")                                                   \
    X(COLOR_SYMBOL_CONSTANT, 0xFF000000, "Symbol Icon Constant",                                             \
      "Color used for rendering icons of constants")                                                         \
    X(COLOR_SYMBOL_MEMBER, 0xFF000000, "Symbol Icon Member",                                                 \
      "Color used for rendering icons of symbol members")                                                    \
    X(COLOR_SYMBOL_FUNCTION, 0xFF000000, "Symbol Icon Function",                                             \
      "Color used for rendering icons of functions")                                                         \
    X(COLOR_ASM_LABEL_BACKG, 0xFFE5F1FF, "Label Background",                                                 \
      "Color used for highlighting disassembly labels")                                                      \
    X(COLOR_CALL_GRAPH_NODE_ACTIVE, 0xFFF0F8FF, "Active Call Graph Node",                                    \
      "Color used for rendering active call graph nodes")                                                    \
    X(COLOR_CALL_GRAPH_NODE_INACTIVE, 0xFFFFFFFF, "Inactive Call Graph Node",                                \
      "Color used for rendering inactive call graph nodes")                                                  \
    X(COLOR_TABLE_ITEM_INACTIVE, 0xFF777777, "Inactive table Item", "Text color of inactive table items")    \
    X(COLOR_EXEC_PROFILE_GOOD_INSTR, 0xFFE3FFC1, "Execution Profile - good instruction",                     \
      "Execution Profile - good instruction")                                                                \
    X(COLOR_EXEC_PROFILE_BAD_INSTR, 0xFFFFD700, "Execution Profile - bad instruction",                       \
      "Execution Profile - bad instruction")                                                                 \
    X(COLOR_INLINE_ASM_BACKG, 0xFFF0F0F0, "Inline Assembly Code", "Inline Assembly Code")                    \
    X(COLOR_INLINE_ASM_BACKG_ALTERNATE, 0xFFE0E0E0, "Inline Assembly Code (alternate)",                      \
      "Inline Assembly Code (alternate)")

enum COLOR_IDS : int
{
#define ZELVO_COLOR_ENUM(name, value, display, description) name,
    ZELVO_COLOR_TABLE(ZELVO_COLOR_ENUM)
#undef ZELVO_COLOR_ENUM
        COLOR_COUNT
};

// The constant default table in id order.
std::span<const COLOR_PREF_INFO> GetDefaultColorTable();
// A row of the current table; an empty row (all zero) outside the table.
COLOR_PREF_INFO GetColorInfo(int id);
// The raw values of the current and the preference table; 0 outside the table.
U32 GetColorValue(int id);
U32 GetPrefColorValue(int id);
// Stores a value in the current table and, for a preference, in the preference table too.
void SetColorValue(int id, U32 value, bool preference);

// A marker replaced by its palette colour; any other value as it is.
QColor ResolveColor(U32 value);
// The resolved current colour; black outside the table.
QColor GetColor(int id);
// Copies the default row over the current and the preference row.
void ResetColor(unsigned id);
// Whether the resolved current value differs from the resolved default.
bool IsColorModified(unsigned id);
// Whether a value, resolved, differs from the resolved default of the id; false past the table.
bool DiffersFromDefault(unsigned id, U32 value);
// A number below the row count, else the first row named (or display-named) so, letter case
// ignored; -1 when none.
int GetColorId(const QString& text);
// "#rrggbb" of the RGB part of a value, markers unresolved.
QString ColorValueName(U32 value);

} // namespace Gui
