#pragma once

#include <QString>

// Set while the code windows paint the selected line in COLOR_PC_BACKTRACE (GUI thread only).
extern bool PCBacktraceHighlight;

namespace Gui {

// Colours and fonts from and to "AppData/Preferences/Colors" and ".../Fonts".
void LoadPreferences();
void SavePreferences();
// Every font back to its default, every colour to its default row, the backtrace flag cleared.
void ResetFontsAndColors();
// Releases the cached metrics and the small font at shut-down; clears the backtrace flag.
void FreeFonts();

// The row id a lookup text names: a number in automatic base below count, else the first row
// whose name or, failing that, whose display name equals the text (letter case ignored); -1.
int FindTableId(const QString& text, int count, const char* (*name)(int), const char* (*displayName)(int));

} // namespace Gui
