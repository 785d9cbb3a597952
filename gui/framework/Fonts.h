#pragma once

#include <QFont>

// The program's font table. Id 0 is the application font.
namespace Gui {

enum FONT_IDS
{
    FONT_APP = 0,
    FONT_COUNT = 11
};

// The application's default font at 8 points with the style "Normal", made on first use.
QFont& GetSmallFont();
QFont GetFont(int id);
// Ignores ids past the table; id FONT_APP also becomes the application-wide font.
void SetFont(int id, const QFont& font, bool flag);

} // namespace Gui
