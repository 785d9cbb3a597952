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
