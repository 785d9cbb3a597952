#pragma once

#include "app/Types.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>

#include <span>

// One row of the font table; the letter icons use the same record with size, colour and flags.
struct FONT_INFO
{
    I64 id;
    const char* name;
    const char* displayName;
    const char* description;
    I32 pixelSize;
    U32 color;
    U32 flags;
};

// The program's font table: what each font is and where its default comes from.
namespace Gui {

// X-macro of the font table: name, display name, description, id the default follows (-1 the
// small application font, -2 the fixed-pitch form of font 0, -3 a default-constructed QFont).
#define ZELVO_FONT_TABLE(X)                                                                                  \
    X(FONT_APP, "Text", "Default Font used to display text", -1)                                             \
    X(FONT_APP_MONO, "Value", "Default Font used to display text", -2)                                       \
    X(FONT_ITEM_NAME, "Text", "Table text font", 0)                                                          \
    X(FONT_ITEM_VALUE, "Value", "Table value text font", 1)                                                  \
    X(FONT_TABLE_HEADER, "Text", "Table header font", 2)                                                     \
    X(FONT_SRC_CODE, "Text", "Source code font as used by the source viewer", 1)                             \
    X(FONT_SRC_ASM_CODE, "Assembly Code", "Font used for inline disassembly", 5)                             \
    X(FONT_ASM_CODE, "Text", "Assembler code font as used by the disassembly and instruction trace windows", \
      1)                                                                                                     \
    X(FONT_CONSOLE, "Text", "Console window font", 0)                                                        \
    X(FONT_LINE_NUMBERS, "Line Numbers", "Font used for line numbers", -3)                                   \
    X(FONT_EXEC_COUNTERS, "Execution Counters", "Font used for execution counters", -3)

enum FONT_IDS : int
{
#define ZELVO_FONT_ENUM(name, display, description, from) name,
    ZELVO_FONT_TABLE(ZELVO_FONT_ENUM)
#undef ZELVO_FONT_ENUM
        FONT_COUNT
};

std::span<const FONT_INFO> GetFontTable();
// A row of the table; an empty row outside it.
FONT_INFO GetFontInfo(int id);

// Font weights: the logic counts in the old 0..99 scale (50 normal, 75 bold); QFont in 100..900.
int ToQtWeight(int weight);
int FromQtWeight(int qtWeight);
// Sets weight (old scale) and slant, dropping a style name that would override them.
void SetWeightAndSlant(QFont& font, int weight, bool italic);
// Sets the style name only when the font's family has a face of that name.
void SetStyleNameIfKnown(QFont& font, const QString& styleName);

// The override font of the id, else its default font; ids past the table get a plain QFont.
QFont& GetFont(int id);
// The default of the id, computed on first use and cached.
QFont& GetDefaultFont(int id);
// Stores the font when it differs from the id's default, else drops the override. Ids past the
// table are ignored. Id FONT_APP also becomes the application font, FONT_APP_MONO the tool-tip font.
void SetFont(int id, const QFont& font, bool fromPreferences);
// Returns the id to its default font.
void RemoveFont(unsigned id);
bool HasPreferenceFont(int id);
// A number below the row count, else the first row named (or display-named) so; -1 when none.
int GetFontId(const QString& text);
// "Family,  9pt,  Bold" of the resolved current font of the id.
QString GetFontText(int id);
QFont ParseFontText(const QString& text, bool* ok);
// The application font, resolved, at 8 points; created on first use, kept until FreeFonts.
QFont& GetSmallFont();
// Start-up: the system's font configuration is read on a thread of its own, which also names the
// small font and then its typewriter font; the small font becomes the application font (FONT_APP)
// when SetPendingAppFont runs, so that what needs no font is built meanwhile, and the typewriter
// font is taken when first asked for. Whatever needs a font before waits for the configuration.
void StartFontLoad();
// Sets the application font StartFontLoad put off; nothing when none is pending.
void SetPendingAppFont();
// The font itself when its family is a known fixed-pitch one, else a typewriter font of its size.
QFont ToFixedPitchFont(const QFont& font);
// Compares the resolved family, point size, weight and slant.
bool IsFontDifferent(const QFont& a, const QFont& b);
// Cached metrics of the current font of the id; null past the table.
QFontMetrics* GetFontMetrics(int id);
int GetTextWidth(int id, const QString& text);
// The larger of height and line spacing; 0 past the table.
int GetLineHeight(int id);
// The letter width of FONT_ITEM_NAME weighted by English letter frequency.
int GetAverageCharWidth();
void ClearFontCaches();

QFont GetResolvedFont(const QFont& font);
bool IsFixedPitchFamily(const QString& family);
// Weight (old scale) times 4, plus 1 for italic.
int ParseFontStyle(const QString& text);
QString GetFontStyleText(int styleCode);
QString MakeFontText(const QString& family, int points, const QString& styleText);

// Drops every override, preference mark and cached default and metrics object of all fonts.
void ResetFonts();
// Releases the metrics objects and the small font at shut-down.
void ReleaseFonts();

} // namespace Gui
