#pragma once

#include <QColor>

// Splits source and disassembly lines into coloured ranges.
class CSyntaxHighlighter
{
public:
    // Range categories of a highlighted line.
    enum CATEGORY
    {
        CAT_PLAIN = 0,
        CAT_COMMENT = 1,
        CAT_STRING = 2,
        CAT_KEYWORD = 3,
        CAT_DIRECTIVE = 4,
        CAT_IDENTIFIER = 5,
        CAT_MNEMONIC = 6,
        CAT_LABEL = 7,
        CAT_INTEGER = 8,
        CAT_IMMEDIATE = 9,
        CAT_REGNAME = 10
    };

    // The resolved current colour of a category; the palette text colour for the others.
    static QColor GetColor(int category);
};
