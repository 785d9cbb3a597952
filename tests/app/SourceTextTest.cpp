#include "app/SourceText.h"

#include <gtest/gtest.h>

namespace {

const QString kText = "int f()\n{\n  if (x) { y(); }\n  return 0;\n}";

TEST(SourceText, SrcLocToTextOffset)
{
    const struct
    {
        U32 line, column, offset;
    } cases[] = {
        {1, 0, 0},  {1, 1, 0},          {1, 5, 4},          {2, 1, 8},   {3, 3, 12},
        {5, 1, 40}, {6, 1, 0xFFFFFFFF}, {0, 1, 0xFFFFFFFF}, {2, 50, 57}, // the column is not checked against
                                                                         // the line
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SrcLocToTextOffset(CSrcLoc(7, c.line, c.column), kText), c.offset)
            << c.line << ":" << c.column;
    }
    EXPECT_EQ(SrcLocToTextOffset(CSrcLoc(7, 3, 1), "a\nb\n"), 4u);
    EXPECT_EQ(SrcLocToTextOffset(CSrcLoc(7, 4, 1), "a\nb\n"), 0xFFFFFFFF);
}

TEST(SourceText, EmptyTextUsesFileText)
{
    CSrcLoc::SetFileQueries(nullptr, nullptr);
    CSrcLoc::SetFileTextQuery(nullptr);
    EXPECT_EQ(SrcLocToTextOffset(CSrcLoc(7, 2, 1), ""), 0xFFFFFFFF);

    CSrcLoc::SetFileQueries([](U32 file) { return file == 7 ? QString("/src/a.c") : QString(); }, nullptr);
    CSrcLoc::SetFileTextQuery([](const QString& path, bool open) {
        return path == "/src/a.c" && !open ? QString("ab\ncd") : QString();
    });
    EXPECT_EQ(SrcLocToTextOffset(CSrcLoc(7, 2, 2), ""), 4u);
    EXPECT_EQ(SrcLocToTextOffset(CSrcLoc(8, 2, 2), ""), 0xFFFFFFFF);
    EXPECT_EQ(SrcLocToTextOffset(CSrcLoc(7, 1, 2), "xyz"), 1u); // a given text wins
    CSrcLoc::SetFileQueries(nullptr, nullptr);
    CSrcLoc::SetFileTextQuery(nullptr);
}

TEST(SourceText, TextOffsetToSrcLoc)
{
    EXPECT_EQ(TextOffsetToSrcLoc(kText, 7, 0), CSrcLoc(7, 1, 1));
    EXPECT_EQ(TextOffsetToSrcLoc(kText, 7, 10), CSrcLoc(7, 3, 1));
    EXPECT_EQ(TextOffsetToSrcLoc(kText, 7, 14), CSrcLoc(7, 3, 5));
    EXPECT_EQ(TextOffsetToSrcLoc(kText, 7, 7), CSrcLoc(7, 2, 0)); // on a line feed
    EXPECT_EQ(TextOffsetToSrcLoc(kText, 7, kText.size() - 1), CSrcLoc(7, 5, 1));
    EXPECT_EQ(TextOffsetToSrcLoc(kText, 7, kText.size()), CSrcLoc());
    EXPECT_EQ(TextOffsetToSrcLoc(kText, 7, -1), CSrcLoc());
    EXPECT_EQ(TextOffsetToSrcLoc("", 7, 0), CSrcLoc());

    // Offsets of the first character of each line go there and back.
    for (U32 line = 1; line <= 5; ++line) {
        const U32 offset = SrcLocToTextOffset(CSrcLoc(7, line, 1), kText);
        EXPECT_EQ(TextOffsetToSrcLoc(kText, 7, offset), CSrcLoc(7, line, 1));
    }
}

TEST(SourceText, FindMatchingBrace)
{
    const qint64 outer = kText.indexOf(u'{');
    const qint64 inner = kText.indexOf(u'{', outer + 1);
    EXPECT_EQ(FindMatchingBrace(kText, U32(outer)), kText.size() - 1);
    EXPECT_EQ(FindMatchingBrace(kText, U32(inner)), kText.indexOf(u'}'));
    EXPECT_EQ(FindMatchingBrace(kText, 0), -1);          // not at a brace
    EXPECT_EQ(FindMatchingBrace(kText, 0xFFFFFFFF), -1); // offset from a failed lookup
    EXPECT_EQ(FindMatchingBrace(kText, 1000), -1);
    EXPECT_EQ(FindMatchingBrace("", 0), -1);
    EXPECT_EQ(FindMatchingBrace("{ { }", 0), -1); // never closed
    EXPECT_EQ(FindMatchingBrace("{}", 0), 1);
}

} // namespace

namespace {

// Registers a file query for file 7 whose text is the given one (as the source window's
// comment-free copy of an open file), and removes it again.
class FileTextScope
{
public:
    explicit FileTextScope(const QString& text)
    {
        s_text = text;
        CSrcLoc::SetFileQueries([](U32 file) { return file == 7 ? QString("/src/a.c") : QString(); },
                                nullptr);
        CSrcLoc::SetFileTextQuery(
            [](const QString& path, bool) { return path == "/src/a.c" ? s_text : QString(); });
    }
    ~FileTextScope()
    {
        CSrcLoc::SetFileQueries(nullptr, nullptr);
        CSrcLoc::SetFileTextQuery(nullptr);
    }

private:
    static inline QString s_text;
};

TEST(SourceText, GetSrcLineText)
{
    FileTextScope scope(kText);
    const struct
    {
        U32 file, line;
        const char* text;
    } cases[] = {
        {7, 1, "int f()"}, {7, 3, "  if (x) { y(); }"}, {7, 5, "}"}, {7, 6, ""}, {7, 0, ""}, {8, 1, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetSrcLineText(CSrcLoc(c.file, c.line)), QString(c.text)) << c.file << ":" << c.line;
    }
}

TEST(SourceText, GetTextBetweenSrcLocs)
{
    const struct
    {
        CSrcLoc from, to;
        const char* text;
    } cases[] = {
        {CSrcLoc(7, 1, 1), CSrcLoc(7, 1, 4), "int"},
        {CSrcLoc(7, 2, 0), CSrcLoc(7, 4, 0), "{\n  if (x) { y(); }\n"},
        {CSrcLoc(7, 3, 3), CSrcLoc(7, 3, 3), ""},
        {CSrcLoc(7, 9, 1), CSrcLoc(7, 1, 4), "int"}, // a start beyond the text cuts from its start
        {CSrcLoc(7, 4, 1), CSrcLoc(7, 3, 1), ""},    // reversed: nothing, not the rest of the text
        {CSrcLoc(7, 4, 1), CSrcLoc(7, 9, 1), ""},    // an end beyond the text
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetTextBetweenSrcLocs(c.from, c.to, kText), QString(c.text))
            << c.from.ToString().toStdString();
    }
    // Without a text, the first location's file text.
    FileTextScope scope("ab\ncd\n");
    EXPECT_EQ(GetTextBetweenSrcLocs(CSrcLoc(7, 1, 2), CSrcLoc(7, 2, 2), ""), QString("b\nc"));
    EXPECT_EQ(GetTextBetweenSrcLocs(CSrcLoc(8, 1, 2), CSrcLoc(8, 2, 2), ""), QString());
}

TEST(SourceText, BraceInBlankedCommentDoesNotCount)
{
    // The file text of an open file has its comments blanked: the "}" of the comment is gone.
    FileTextScope scope("void f()\n{\n  g();   \n  \n}\n");
    const QString text = CSrcLoc(7, 1).GetFileText(false);
    const U32 open = SrcLocToTextOffset(CSrcLoc(7, 2, 1), "");
    EXPECT_EQ(FindMatchingBrace(text, open), SrcLocToTextOffset(CSrcLoc(7, 5, 1), ""));
    EXPECT_EQ(GetTextBetweenSrcLocs(CSrcLoc(7, 2, 1), CSrcLoc(7, 3, 0), ""), QString("{\n"));
}

} // namespace
