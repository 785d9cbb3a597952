/*
 * Checks how the PC line is placed in the source view: the margin kept around it, the text
 * position of a line and column, and the row for a PC address. Positions are QPoints with the
 * column in x and the row in y, and (0, 0) is the answer when there is no such place.
 */
#include "gui/source/SourcePcLine.h"

#include "ExpandedRows.h"
#include "ProgramScope.h"

#include "gui/source/SourceDocument.h"

#include <gtest/gtest.h>

namespace {

TEST(SourcePcLine, VisibilityMargins)
{
    // When centring, the margin is half the visible rows, with a partial row counted: 230 / 20
    // rounds up to 12 and gives 6, while 210 / 20 gives 11 and thus 5. A line height of 0 acts
    // like 1, so 7 gives 3.
    const struct
    {
        int height, lineHeight;
        bool centre;
        int margin;
    } cases[] = {
        {200, 20, true, 5}, {210, 20, true, 5}, {230, 20, true, 6}, {200, 20, false, 1},
        {7, 0, true, 3},    {200, -1, true, 0}, {0, 20, true, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SourcePcLine::GetVisibilityMargin(c.height, c.lineHeight, c.centre), c.margin)
            << c.height << " " << c.lineHeight << " " << c.centre;
    }
}

TEST(SourcePcLine, SelectionStarts)
{
    CSourceDocument document;
    document.SetDocumentText(QStringLiteral("a\n\tbc\nlast"), QStringLiteral("/x/t.c"));
    const int tab = document.GetTabWidth();
    const struct
    {
        int line, column;
        QPoint start;
    } cases[] = {
        {1, 0, {0, 0}}, {2, 0, {0, 1}},  {2, 1, {tab, 1}}, {3, 2, {2, 2}},
        {0, 3, {0, 0}}, {-4, 0, {0, 0}}, {9, 1, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SourcePcLine::GetSelectionStart(document, c.line, c.column), c.start)
            << c.line << ":" << c.column;
}

TEST(SourcePcLine, PcPositionPrefersTheInstructionRow)
{
    CProgramScope program;
    ASSERT_TRUE(program.opened);
    CSourceDocument document;
    ASSERT_FALSE(document.OpenFile(CProgramScope::PathOf("main.c")).isEmpty());
    const U32 file = document.GetFileIndex();
    const int row = document.GetRowOfLine(18);
    const QList<U32> instrs = ElfWrap::GetSrcLineInstrAddrs(CSrcLoc(file, 18));
    ASSERT_GE(instrs.size(), 2);
    const U32 first = instrs[0];

    EXPECT_EQ(SourcePcLine::GetPcTextPos(document, instrs[1], CSrcLoc(file, 18)), QPoint(0, row));
    EXPECT_EQ(SourcePcLine::GetPcTextPos(document, 0, CSrcLoc()), QPoint(0, 0));
    EXPECT_EQ(SourcePcLine::GetPcTextPos(document, first, CSrcLoc(file + 1, 18)),
              QPoint(0, 0)); // another file

    // Expanded: the PC instruction's own row.
    ExpandWithInstructionRows(document, row, 18, {instrs[0], instrs[1]});
    EXPECT_EQ(SourcePcLine::GetPcTextPos(document, instrs[1], CSrcLoc(file, 18)), QPoint(0, row + 2));
}

} // namespace
