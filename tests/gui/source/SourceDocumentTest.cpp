/*
 * Checks how a source document cuts text into rows, measures them, resolves their addresses and
 * maps file locations to display positions. Tables of small inputs go through one document per
 * test, and the results are compared with offsets, widths and states worked out by hand. Two kinds
 * of row matter: text rows cut from the document's text, and expansion rows that a helper inserts
 * below a text row. Tests that need addresses run on a fixture that opens a program first; the
 * others use plain strings or temporary files. Loading comes before the queries, because a load
 * replaces the rows that the queries read.
 */
#include "gui/source/SourceDocument.h"

#include "ProgramScope.h"
#include "ScopedPreference.h"

#include "elf/ElfWrap.h"
#include "gui/framework/SyntaxHighlighter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Holds the part of a row that splitting decides. The offset counts from the start of the whole
// text and line numbers start at 1, so the second row of "ab\ncd" is {3, 2, 2}: two letters and
// the line feed come before it.
struct Row
{
    int offset;
    int length;
    int lineNumber;
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of Row. Without it the failure message would show raw bytes.
std::ostream& operator<<(std::ostream& out, const Row& r)
{
    return out << "{" << r.offset << "," << r.length << "," << r.lineNumber << "}";
}

std::vector<Row> Rows(const CSourceDocument& document)
{
    std::vector<Row> rows;
    for (int i = 0; i < document.GetRowCount(); ++i) {
        const SourceLine& line = document.GetLine(i);
        rows.push_back({line.textOffset, line.length, line.lineNumber});
    }
    return rows;
}

// Appends an expansion row showing one instruction below a text row, as the expansion does.
void AddExpansionRow(CSourceDocument& document, int textRow, U32 address, const QString& text)
{
    QList<SourceLine>& rows = document.Rows();
    // This refers into the list, and the insertion at the end may move the elements, so parent
    // must not be used after it.
    SourceLine& parent = rows[textRow];
    // Counted before use, so that the first child gets index 1 and lands at textRow + 1, and the
    // second gets index 2 and lands below its sibling.
    parent.childCount++;
    parent.isExpanded = 1;
    SourceLine child;
    child.indent = -1;
    // The child repeats its parent's line number, so the number alone does not tell an expansion
    // row from a text row.
    child.lineNumber = parent.lineNumber;
    child.childIndex = parent.childCount;
    child.address = address;
    child.lastAddress = -1;
    // The row points at the string stored in the document, not at the argument, which may be a
    // temporary. The address is the key: a second row with the same address would overwrite the
    // text of the first.
    const QString& stored = document.ExpansionTexts()[address] = text;
    child.text = {&stored, 0, int(stored.size())};
    child.length = int(stored.size());
    rows.insert(textRow + parent.childCount, child);
}

TEST(SourceDocument, TextsSplitIntoRowsAtLineFeeds)
{
    // A trailing line feed opens one more, empty row: in "ab\ncd\n" it starts at offset 6, the
    // length of the text. Empty text has no row at all.
    const struct
    {
        QString text;
        std::vector<Row> rows;
    } cases[] = {
        {"ab\ncd", {{0, 2, 1}, {3, 2, 2}}},
        {"ab\ncd\n", {{0, 2, 1}, {3, 2, 2}, {6, 0, 3}}},
        {"abc", {{0, 3, 1}}},
        {"", {}},
        {"\n", {{0, 0, 1}, {1, 0, 2}}},
        // A carriage return stays in its row.
        {"a\r\nbc\r\n", {{0, 2, 1}, {3, 3, 2}, {7, 0, 3}}},
    };
    // One document serves all cases, so rows left over from an earlier text would show up in the
    // next comparison.
    CSourceDocument document;
    for (const auto& c : cases) {
        document.SetDocumentText(c.text, QStringLiteral("x.c"));
        EXPECT_EQ(Rows(document), c.rows) << c.text.toStdString();
        for (int i = 0; i < document.GetRowCount(); ++i) {
            const SourceLine& line = document.GetLine(i);
            EXPECT_EQ(line.text.View(), QStringView(c.text).mid(line.textOffset, line.length));
            EXPECT_TRUE(line.isText);
            EXPECT_EQ(line.expandable, -1);
            // Indentation and address are still unresolved after a load; -1 and kUnknownAddress
            // say so.
            EXPECT_EQ(line.indent, -1);
            EXPECT_EQ(line.address, CSourceDocument::kUnknownAddress);
        }
    }
}

TEST(SourceDocument, WidthsCountTabsAndCarriageReturns)
{
    // A tab adds the full tab width wherever it stands and does not stop at a multiple of it: "
    // \t x" with width 3 is 2 + 3 + 1 + 1 = 7 columns, 6 of them indentation. A carriage return
    // counts as one column, so "a\r" is 2 wide.
    const struct
    {
        QString text;
        int tabWidth;
        std::vector<int> widths;
        int indent; // of the first row
    } cases[] = {
        {"\tx", 4, {5}, 4},       {"\tx", 0, {1}, 0},         {"\t\tx", 2, {5}, 4},
        {"a\r\nb", 2, {2, 1}, 0}, {"  \t x\n", 3, {7, 0}, 6},
    };
    CSourceDocument document;
    for (const auto& c : cases) {
        document.SetDocumentText(c.text, QString());
        document.SetTabWidth(c.tabWidth);
        std::vector<int> widths;
        for (int i = 0; i < document.GetRowCount(); ++i)
            widths.push_back(document.GetLineWidth(i));
        EXPECT_EQ(widths, c.widths) << c.text.toStdString();
        EXPECT_EQ(document.GetMaxLineWidth(), *std::max_element(widths.begin(), widths.end()));
        EXPECT_EQ(document.GetIndent(0), c.indent) << c.text.toStdString();
        // The displayed text has spaces in place of tabs, so its size is the width in columns: the
        // two characters of "\tx" become 5 at tab width 4.
        EXPECT_EQ(document.GetLineText(0).size(), c.widths[0]) << c.text.toStdString();
    }

    // A new tab width forgets the cached indentation, colours and maximum width.
    document.SetDocumentText(QStringLiteral("\tx\n\t\ty"), QString());
    document.SetTabWidth(2);
    EXPECT_EQ(document.GetIndent(1), 4);
    EXPECT_EQ(document.GetMaxLineWidth(), 5);
    // Planted by hand, as nothing in this test runs the highlighter; the next call has to drop it.
    document.Rows()[1].colorRuns.append({0, 1, 0xFF000000});
    document.SetTabWidth(8);
    EXPECT_TRUE(document.GetLine(1).colorRuns.isEmpty());
    EXPECT_EQ(document.GetIndent(1), 16);
    // Two tabs of 8 columns and the y give 17, where tab width 2 gave 5.
    EXPECT_EQ(document.GetMaxLineWidth(), 17);
    EXPECT_EQ(document.GetLineText(1), QString(16, ' ') + 'y');
}

TEST(SourceDocument, ExpansionRowsIndentBelowTheirLine)
{
    CSourceDocument document;
    document.SetTabWidth(4);
    document.SetDocumentText(QStringLiteral("  }\nnext"), QString());
    // Both rows go below row 0, so "next" moves from row 1 to row 3.
    AddExpansionRow(document, 0, 0x100, QStringLiteral("MOV R0"));
    AddExpansionRow(document, 0, 0x102, QString());
    ASSERT_EQ(document.GetRowCount(), 4);
    {
        ScopedPreference on(PREF_INDENT_INLINE_ASSEMBLY, 1);
        EXPECT_EQ(document.GetIndent(1), 4); // 2 + (3 - 1)
        EXPECT_EQ(document.GetLineText(1), QStringLiteral("    MOV R0"));
        // Six characters, an indentation of 4 and one further column that expansion rows count:
        // the width is 11, while the text returned above has 10 characters.
        EXPECT_EQ(document.GetLineWidth(1), 6 + 4 + 1);
        EXPECT_EQ(document.GetLineText(2), QString()); // an empty row is not indented
    }
    // The value is the one already set. The call is here to forget the indentation measured under
    // the other preference, so that the rows are measured again.
    document.SetTabWidth(4);
    {
        ScopedPreference off(PREF_INDENT_INLINE_ASSEMBLY, 0);
        EXPECT_EQ(document.GetIndent(1), 0);
        EXPECT_EQ(document.GetLineText(1), QStringLiteral("MOV R0"));
        EXPECT_EQ(document.GetLineWidth(1), 6 + 0 + 1);
    }
    // Row 2 is the second child of row 0. Row 3 is a text row and therefore its own parent.
    EXPECT_EQ(document.GetParentRow(2), 0);
    EXPECT_EQ(document.GetParentRow(3), 3);
    EXPECT_EQ(document.GetRowOfLine(1), 0);
    EXPECT_EQ(document.GetRowOfLine(2), 3);
    // Past the end: a row outside the list, whose record is the shared empty one.
    EXPECT_EQ(document.GetRowOfLine(3), 4);
    EXPECT_EQ(document.GetLine(4).textOffset, -1);
    EXPECT_EQ(document.GetRowOfLine(0), 0);
    EXPECT_EQ(document.GetRowOfLine(99), 0);
}

TEST(SourceDocument, RowsOutsideTheListAreTheEmptyRecord)
{
    CSourceDocument document;
    document.SetDocumentText(QStringLiteral("a"), QString());
    // The document has one row, so 1 is the first index past its end and -1 the last before its
    // start.
    for (int row : {-5, -1, 1, 1000}) {
        const SourceLine& line = document.GetLine(row);
        EXPECT_FALSE(line.isText);
        EXPECT_EQ(line.textOffset, -1);
        EXPECT_EQ(line.lineNumber, 0);
        EXPECT_TRUE(line.text.View().isEmpty());
        EXPECT_EQ(document.GetLineWidth(row), 1);
        // Address 0 belongs to the empty record. A text row without code answers ~0 instead, as
        // the tests on the line table show.
        EXPECT_EQ(document.GetLineAddr(row), 0u);
        EXPECT_EQ(document.GetLineLastAddr(row), 0u);
        EXPECT_EQ(document.GetLineText(row), QString());
        EXPECT_EQ(document.GetDisplayColumn(0, row), QPoint(0, 0));
    }
    document.Reset();
    EXPECT_EQ(document.GetRowCount(), 0);
    EXPECT_TRUE(document.GetPath().isEmpty());
}

// End state 1 means that a block comment is still open where the row ends. Row 4 stays at 0
// because its opener stands behind a line comment. Row 6 stays at 1 because // has no effect
// inside the comment opened in row 5. Row 7 closes that comment and opens another, so it ends in 1
// as well.
TEST(SourceDocument, CommentPassEstimatesEndStates)
{
    CSourceDocument document;
    document.SetDocumentText(QStringLiteral("int a;\n"
                                            "/* open\n"
                                            "inside\n"
                                            "close */\n"
                                            "x; // not /* opened\n"
                                            "/* a\n"
                                            "// b /* c\n"
                                            "d */ e /* f\n"
                                            "g */ h"),
                             QString());
    std::vector<int> states;
    for (int i = 0; i < document.GetRowCount(); ++i)
        states.push_back(document.GetLine(i).endState);
    EXPECT_EQ(states, (std::vector<int>{0, 1, 1, 0, 0, 1, 1, 1, 0}));
}

TEST(SourceDocument, DisplayColumnsOfLocations)
{
    CSourceDocument document;
    document.SetTabWidth(4);
    document.SetDocumentText(QStringLiteral("a\tb\tc\nxyz"), QString());
    // The point holds the display column and the row. With 4 columns per tab, character 2 stands
    // at 1 + 4 = 5 and character 4 at 1 + 4 + 1 + 4 = 10.
    EXPECT_EQ(document.GetDisplayColumn(2, 0), QPoint(5, 0));
    EXPECT_EQ(document.GetDisplayColumn(4, 0), QPoint(10, 0));
    EXPECT_EQ(document.GetDisplayColumn(1, 1), QPoint(1, 1));
    EXPECT_EQ(document.GetDisplayColumn(3, 1), QPoint(0, 0)); // reaches the end of the text
    EXPECT_EQ(document.GetTextPosOfLoc(CSrcLoc(1, 1, 2)), QPoint(5, 0));
    EXPECT_EQ(document.GetTextPosOfLoc(CSrcLoc(1, 2, 0)), QPoint(0, 1));
    EXPECT_EQ(document.GetTextPosOfLoc(CSrcLoc(1, 0, 3)), QPoint(0, 0));
    EXPECT_EQ(document.GetTextPosOfLoc(CSrcLoc(1, 50, 3)), QPoint(0, 0));
}

class SourceDocumentElfTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so the tests can rely on an open
        // program and a known path.
        ASSERT_TRUE(program.opened);
        mainPath = CProgramScope::PathOf("main.c");
        ASSERT_FALSE(mainPath.isEmpty());
    }
    CProgramScope program;
    QString mainPath;
};

TEST_F(SourceDocumentElfTest, LineAddressesFollowTheLineTable)
{
    CSourceDocument document;
    EXPECT_EQ(document.OpenFile(mainPath), mainPath);
    // The row count and the addresses below belong to this main.c and its build; a change to
    // either means reading them anew from the line table.
    ASSERT_EQ(document.GetRowCount(), 67);
    EXPECT_EQ(document.GetFileIndex(), ElfWrap::GetFileIndexByName(mainPath));
    EXPECT_EQ(document.GetMode(), CSyntaxHighlighter::MODE_C);
    // The lowest address of each line in the line table (readelf --debug-dump=decodedline).
    const struct
    {
        int line;
        U64 address;
    } cases[] = {
        {1, ~U64(0)}, {11, 0x70},  {13, 0x8a},  {18, 0xc2},    {34, 0x134},
        {35, 0x178},  {58, 0x268}, {64, 0x2c4}, {65, ~U64(0)},
    };
    for (const auto& c : cases) {
        const int row = document.GetRowOfLine(c.line);
        EXPECT_EQ(document.GetLineAddr(row), c.address) << c.line;
        // Read after GetLineAddr, so the record may also have been filled in by that call.
        EXPECT_EQ(document.GetLine(row).address, c.address) << c.line;
    }
    // The last address is that of the line's first code block.
    const int row = document.GetRowOfLine(18);
    const QList<U32> block = ElfWrap::GetSrcLineFirstBlock(CSrcLoc(document.GetFileIndex(), 18));
    ASSERT_FALSE(block.isEmpty());
    EXPECT_EQ(document.GetLineLastAddr(row), block.last());

    // Nothing is expanded, so no row shows the address of line 18.
    EXPECT_EQ(document.GetTextPosOfAddr(0xc2), QPoint(0, 0));
    AddExpansionRow(document, row, 0xc2, QStringLiteral("MOVS R0, #1"));
    EXPECT_EQ(document.GetTextPosOfAddr(0xc2), QPoint(0, row + 1));
    EXPECT_EQ(document.GetRowOfLine(19), row + 2);
}

TEST_F(SourceDocumentElfTest, UnknownPathsHaveNoAddresses)
{
    CSourceDocument document;
    QFile source(mainPath);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // The text is that of main.c, but addresses are looked up by path, so the same lines have none
    // under a path the program does not know.
    document.SetDocumentText(QString::fromUtf8(source.readAll()), QStringLiteral("/nowhere/elsewhere.c"));
    EXPECT_EQ(document.GetFileIndex(), 0xFFFFFFFFu);
    for (int row = 0; row < document.GetRowCount(); ++row)
        EXPECT_EQ(document.GetLineAddr(row), ~U64(0)) << row;
    EXPECT_FALSE(ElfWrap::IsExpandableLine(CSrcLoc(document.GetFileIndex(), 18)));
}

// Every row is coloured from the state its predecessor ended in; the ranges stay inside it.
void ColourEveryRow(CSourceDocument& document)
{
    QList<CSyntaxHighlighter::Range> ranges;
    QList<int> categories;
    for (int row = 0; row < document.GetRowCount(); ++row) {
        // Carries an open block comment from row to row: the value goes in as the state at the
        // row's start and is stored below as the state at its end. This makes the order from top
        // to bottom essential.
        int state = row > 0 ? document.GetLine(row - 1).endState : 0;
        const SourceLine& line = document.GetLine(row);
        CSyntaxHighlighter::Highlight(document.GetMode(), line.text.View(), ranges, categories, state);
        CSyntaxHighlighter::FillGaps(ranges, categories, line.length);
        document.Rows()[row].endState = state;
        int covered = 0;
        for (const CSyntaxHighlighter::Range& range : ranges) {
            // A fatal assertion leaves this helper, not the test that called it, and it compiles
            // here because the function returns void.
            ASSERT_GE(range.start, 0);
            ASSERT_LE(range.End(), line.length) << row;
            covered = std::max(covered, range.End());
        }
        // An empty row passes without a range, since both sides are then 0.
        EXPECT_EQ(covered, line.length) << row;
    }
}

TEST(SourceDocument, BadFilesGiveDocumentsWithExactWidths)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray longLine(1 << 20, 'x');
    const struct
    {
        const char* name;
        // Data with a NUL inside is built with an explicit size, because the plain constructor
        // stops at the first NUL.
        QByteArray bytes;
        // Lengths count decoded characters. Each invalid byte becomes one U+FFFD, so "a\xff\xfe b"
        // has 5. The byte \xc3 announces a second byte that ( cannot be, so it is replaced alone
        // and the ( survives.
        std::vector<int> lengths;
        QString firstRow;
    } cases[] = {
        {"invalid.c", QByteArray("a\xff\xfe b\n/* \xc3(\nc"), {5, 5, 1}, QStringLiteral("a\uFFFD\uFFFD b")},
        {"nul.c", QByteArray("x\0y\n\0", 5), {3, 1}, QString::fromLatin1("x\0y", 3)},
        {"crlf.c", QByteArray("int a;\r\n\r\n"), {7, 1, 0}, QStringLiteral("int a;\r")},
        {"long.c", longLine, {1 << 20}, QString::fromLatin1(longLine)},
        {"nofeed.c", QByteArray("a\n\tb"), {1, 2}, QStringLiteral("a")},
        {"empty.c", QByteArray(), {}, QString()},
    };
    CSourceDocument document;
    // Set once before the loop: the tab width outlasts the loads that follow.
    document.SetTabWidth(4);
    for (const auto& c : cases) {
        const QString path = dir.filePath(QLatin1String(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        // Closing flushes the buffered bytes, which the document reads through a handle of its
        // own.
        file.close();
        EXPECT_EQ(document.OpenFile(path), path);
        std::vector<int> lengths;
        for (int row = 0; row < document.GetRowCount(); ++row) {
            const SourceLine& line = document.GetLine(row);
            lengths.push_back(line.length);
            // A tab is already one character of the length, so at tab width 4 it adds 3 more:
            // "\tb" has length 2 and width 5.
            EXPECT_EQ(document.GetLineWidth(row), line.length + 3 * int(line.text.View().count(u'\t')));
            EXPECT_EQ(document.GetLineText(row).size(), document.GetLineWidth(row));
        }
        EXPECT_EQ(lengths, c.lengths) << c.name;
        // The empty file has no row 0, and the shared empty record supplies the empty view.
        EXPECT_EQ(document.GetLine(0).text.View(), c.firstRow) << c.name;
        ColourEveryRow(document);
    }
    // The path comes back even when there is no file to read, so a caller has to look at the rows
    // and not at the return value.
    EXPECT_EQ(document.OpenFile(dir.filePath(QStringLiteral("missing.c"))),
              dir.filePath(QStringLiteral("missing.c")));
    EXPECT_EQ(document.GetRowCount(), 0);
}

} // namespace
