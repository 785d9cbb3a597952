#include "gui/framework/SyntaxHighlighter.h"

#include "gui/framework/Colors.h"
#include "gui/framework/Look.h"

#include <iterator>

QColor CSyntaxHighlighter::GetColor(int category)
{
    // Colour id by category; -1 where the palette's text colour is used.
    static constexpr int kColorIds[] = {-1,
                                        Gui::COLOR_SYNTAX_COMMENT,
                                        Gui::COLOR_SYNTAX_STRING,
                                        Gui::COLOR_SYNTAX_KEYWORD,
                                        Gui::COLOR_SYNTAX_DIRECTIVE,
                                        -1,
                                        Gui::COLOR_SYNTAX_MNEMONIC,
                                        Gui::COLOR_SYNTAX_LABEL,
                                        Gui::COLOR_SYNTAX_INTEGER,
                                        Gui::COLOR_SYNTAX_IMMEDIATE,
                                        Gui::COLOR_SYNTAX_REGNAME};
    if (category < 0 || category >= int(std::size(kColorIds)) || kColorIds[category] < 0)
        return Gui::GetTextColor();
    return Gui::GetColor(kColorIds[category]);
}
