#pragma once

#include <QByteArray>
#include <QChar>
#include <QColor>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

class QPainter;
class QRect;

// Splits source and disassembly lines into coloured ranges. Static operations only; the one
// state kept between calls is the scanner state the caller carries from a line to the next.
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

    // Kinds of text, as the source kind of a file names them.
    enum MODE
    {
        MODE_PLAIN = 0,
        MODE_C = 1,
        MODE_CPP = 2,
        MODE_ASM = 3,
        MODE_DISASSEMBLY = 4
    };

    // Scanner states. Only the neutral, block-comment, string and header-name states survive
    // the end of a line; those are what a caller hands to the next line.
    enum STATE
    {
        STATE_NEUTRAL = 0,
        STATE_BLOCK_COMMENT = 1,
        STATE_LINE_COMMENT = 2,
        STATE_ASM_COMMENT = 3,
        STATE_IDENTIFIER = 4,
        STATE_STRING = 5,
        STATE_HEADER_NAME = 6,
        STATE_DIRECTIVE = 7
    };

    // Characters of the text passed in.
    struct Range
    {
        int start = 0;
        int length = 0;

        int End() const { return start + length; }
        bool operator==(const Range&) const = default;
    };

    // The resolved current colour of a category; the palette text colour for the others.
    static QColor GetColor(int category);

    // Fills ranges and categories (emptied first) for one text of modes 0 to 3; state is read
    // at the start and holds the end state afterwards. Mode 4 appends the disassembly ranges
    // and leaves state alone.
    static void Highlight(int mode, QStringView text, QList<Range>& ranges, QList<int>& categories,
                          int& state);
    // Appends the ranges of one disassembly line; they may overlap.
    static void HighlightDisassembly(const QString& text, QList<Range>& ranges, QList<int>& categories);
    // Inserts plain ranges so that every character below length belongs to a range. The list
    // is neither sorted nor merged.
    static void FillGaps(QList<Range>& ranges, QList<int>& categories, int length);
    // Draws one disassembly text in the colours of its categories, character i in the cell
    // charWidth wide at left + i x charWidth, with the drawText flags.
    static void DrawDisassembly(QPainter& painter, const QString& text, const QRect& rect, int charWidth,
                                int flags);
    // The comment ranges of a whole text scanned in mode 0 from the neutral state; a block
    // comment over several lines is one range.
    static QList<Range>& GetCommentRanges(QStringView text, QList<Range>& ranges);
    // Overwrites every comment character but line feeds and carriage returns with fill, so
    // lengths, offsets and line numbers stay.
    static void EraseComments(QString& text, QChar fill);

    static bool IsDelimiter(char c);
    static const QSet<QByteArray>& GetKeywords();
    static const QList<QByteArray>& GetDirectives();
};
