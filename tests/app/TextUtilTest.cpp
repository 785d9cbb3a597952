/*
 * Pins down the text helpers of Util and CUtil, from quoting, lines and indentation to wrapping,
 * sorting, expression paths and hashing. The tests share no data and can run in any order. Many
 * cases probe edges such as empty input, indexes out of range and unpaired delimiters, where a
 * helper returns an empty or partial result or leaves the text alone.
 */
#include "app/TextUtil.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(TextUtil, Quoting)
{
    EXPECT_EQ(Util::QuoteIfNeeded("C:/dir/file.elf"), "C:/dir/file.elf");
    EXPECT_EQ(Util::QuoteIfNeeded("C:/my dir/file.elf"), "\"C:/my dir/file.elf\"");
    EXPECT_EQ(Util::QuoteIfNeeded("\"a b\""), "\"a b\"");
    // A quote already present at either end is not doubled; only the missing one is added.
    EXPECT_EQ(Util::QuoteIfNeeded("\"a b"), "\"a b\"");
    EXPECT_EQ(Util::QuoteIfNeeded(""), "");
    EXPECT_EQ(Util::Quote("\"x\""), "\"x\"");
    EXPECT_EQ(Util::Quote("x"), "\"x\"");
    EXPECT_EQ(Util::Quote(""), "\"\"");
    EXPECT_EQ(Util::Unquote("\""), "");
    EXPECT_EQ(Util::Unquote("\"abc"), "abc");
    EXPECT_EQ(Util::Unquote("abc\""), "abc");
    // At most one quote is taken from each end, so doubly quoted text keeps its inner pair.
    EXPECT_EQ(Util::Unquote("\"\"abc\"\""), "\"abc\"");
    EXPECT_EQ(Util::Parenthesize(""), "");
    EXPECT_EQ(Util::Parenthesize("a+b"), "(a+b)");
}

TEST(TextUtil, Lines)
{
    const QString ab = "a\nb";
    EXPECT_EQ(Util::GetLine(ab, 0), "a");
    EXPECT_EQ(Util::GetLine(ab, 1), "b");
    EXPECT_EQ(Util::GetLine(ab, 2), "");
    EXPECT_EQ(Util::GetLine(ab, -1), "");
    const QString four = "l0\nl1\r\nl2\nl3\n";
    EXPECT_EQ(Util::GetLines(four, 1, 2), "l1\r\nl2");
    // An end before the start is treated like a missing end line: the rest of the text follows,
    // including the final line feed that a normal range leaves out.
    EXPECT_EQ(Util::GetLines(four, 2, 1), "l2\nl3\n");
    EXPECT_EQ(Util::GetLines(four, 3, 10), "l3\n"); // no line 10: the rest of the text
    EXPECT_EQ(Util::GetLine(four, 4), "");
    EXPECT_EQ(Util::GetLine(four, 5), "");
    EXPECT_EQ(Util::GetLine("", 0), "");
}

TEST(TextUtil, IndentAndTabs)
{
    EXPECT_EQ(Util::Indent(0), "");
    EXPECT_EQ(Util::Indent(-3), "");
    EXPECT_EQ(Util::Indent(3), "   ");
    EXPECT_EQ(Util::Indent(50), QString(50, u' '));
    // The width is capped at 1000, so a wild value cannot build a huge string.
    EXPECT_EQ(Util::Indent(5000).size(), 1000);
    EXPECT_STREQ(CUtil::GetIndentString(1), " ");
    EXPECT_STREQ(CUtil::GetIndentString(8), "        ");
    EXPECT_STREQ(CUtil::GetIndentString(0), "");
    // GetIndentString covers 1 to 8 only; unlike Util::Indent, a larger width gives no indentation
    // at all.
    EXPECT_STREQ(CUtil::GetIndentString(9), "");
    EXPECT_EQ(Util::ExpandTabs("\ta\tb", 2), "  a  b");
    EXPECT_EQ(Util::ExpandTabs("\ta", 0), "a");
    // A tab adds its full width instead of moving to the next tab stop: 2 spaces plus 4 make 6,
    // not 4.
    EXPECT_EQ(Util::GetIndentColumns("  \tx", 4), 6);
    EXPECT_EQ(Util::GetIndentColumns(" \t x", 8), 10);
    EXPECT_EQ(Util::GetIndentColumns("", 4), 0);
    EXPECT_EQ(Util::GetIndentColumns(" \t", 4), 5);
}

TEST(TextUtil, CleaningAndWords)
{
    // Only the escape character itself is removed, so the "[0m" of a terminal sequence stays. Tab,
    // carriage return and line feed survive, while the two non-ASCII characters are dropped.
    EXPECT_EQ(Util::RemoveControlChars(QString("a\tb\r\n\x01\x1b[0m") + QChar(0x7F) + QChar(0xE9) +
                                       QChar(0x20AC) + "z"),
              "a\tb\r\n[0mz");
    EXPECT_EQ(Util::BytesToText(QByteArray("abc\xC3\xA9")), QString("abc") + QChar(0xE9));
    // The bytes begin with the UTF-16 little-endian byte order mark. The explicit length is needed
    // because the data contains null bytes.
    EXPECT_EQ(Util::BytesToText(QByteArray("\xFF\xFE"
                                           "a\0b\0",
                                           6)),
              "ab");

    // Leading blanks of both kinds are skipped, but only a space ends the word, so the inner tab
    // stays in it.
    EXPECT_EQ(Util::GetFirstWord("  \tcmd\targ rest"), "cmd\targ");
    EXPECT_EQ(Util::GetFirstWord("   "), "");
    EXPECT_EQ(Util::GetFirstWord("one"), "one");

    EXPECT_EQ(CUtil::SplitWords("  a \t b\n\nc  "), QStringList({"a", "b", "c"}));
    EXPECT_EQ(CUtil::SplitWords(" \t "), QStringList());

    EXPECT_EQ(Util::IndexOfAny("a[b].c", "].", 0), 3);
    EXPECT_EQ(Util::IndexOfAny("a[b].c", "[", 2), -1);
    EXPECT_EQ(Util::IndexOfAny("", "[", 0), -1);
}

TEST(TextUtil, WrapText)
{
    EXPECT_EQ(CUtil::WrapText("aa bb cc", 5), QStringList({"aa bb", "cc"}));
    EXPECT_EQ(CUtil::WrapText("  ", 5), QStringList({""}));
    // A word longer than the width gets a line of its own and is not broken.
    EXPECT_EQ(CUtil::WrapText("a verylongword b", 4), QStringList({"a", "verylongword", "b"}));
    EXPECT_EQ(CUtil::WrapText("a b c d", 3), QStringList({"a b", "c d"}));
    // Digits grouped by the punctuation space stay one word with their separators.
    const QString grouped = QString("1") + QChar(0x2008) + "234" + QChar(0x2008) + "567";
    EXPECT_EQ(CUtil::WrapText(grouped + " hits", 30), QStringList({grouped + " hits"}));
}

TEST(TextUtil, SortKeepsCaseVariants)
{
    // Exact duplicates are merged, so "b" appears once, while variants in case are all kept with
    // the capital first.
    QStringList list = {"b", "A", "a", "b", "Init", "init", "_start"};
    CUtil::SortStringListCaseInsensitive(list);
    EXPECT_EQ(list, QStringList({"_start", "A", "a", "b", "Init", "init"}));
    QStringList empty;
    CUtil::SortStringListCaseInsensitive(empty);
    EXPECT_TRUE(empty.isEmpty());
}

TEST(TextUtil, UnescapeQuot)
{
    // The text is rewritten in place, so it has to be a writable array. "&quot" without its
    // semicolon is not replaced.
    char text[] = "&quot;a&quot;&quot;b&quot&quot;";
    EXPECT_EQ(CUtil::UnescapeQuot(text), 0);
    EXPECT_STREQ(text, "\"a\"\"b&quot\"");
    EXPECT_EQ(CUtil::UnescapeQuot(nullptr), -1);
}

TEST(TextUtil, SplitExpressionPathGivesMembersAndIndexes)
{
    // Blanks inside brackets are trimmed, and an unclosed "[4" still yields its index.
    const struct
    {
        const char* path;
        QStringList parts;
    } cases[] = {
        {"[2][3]", {"2", "3"}},
        {".x", {"x"}},
        {"->next->value", {"next", "value"}},
        {"[ 1 ].b->c[0]", {"1", "b", "c", "0"}},
        {"[4", {"4"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Util::SplitExpressionPath(QLatin1String(c.path)), c.parts) << c.path;
}

TEST(TextUtil, RemoveDelimited)
{
    EXPECT_EQ(Util::RemoveDelimited("a[1].b[2]", "[]"), "a.b");
    // Nesting is not tracked. Delimiters pair up in order of appearance, so "[b[" and "]]" go and
    // the 1 between them stays.
    EXPECT_EQ(Util::RemoveDelimited("a[b[1]]", "[]"), "a1");
    EXPECT_EQ(Util::RemoveDelimited("say \"hi\" and \"bye\" now", "\""), "say  and  now");
    EXPECT_EQ(Util::RemoveDelimited("x\"y", "\""), "x\"y");
    EXPECT_EQ(Util::RemoveDelimited("", "[]"), "");
}

TEST(TextUtil, LetterFrequencies)
{
    const QMap<QChar, float>& table = Util::GetLetterFrequencies();
    ASSERT_EQ(table.size(), 26);
    EXPECT_FLOAT_EQ(table.value(u'a'), 8.167f);
    EXPECT_FLOAT_EQ(table.value(u'e'), 12.702f);
    EXPECT_FLOAT_EQ(table.value(u'z'), 0.074f);
    float sum = 0;
    for (float f : table)
        sum += f;
    EXPECT_NEAR(sum, 100.0, 0.1);
}

TEST(TextUtil, HashTextIsFixedAcrossRuns)
{
    // FNV-1a over UTF-16 code units: keys of saved settings must not change between runs.
    EXPECT_EQ(Util::HashText(QString()), 2166136261u);
    // This is the FNV-1a value of the single byte 0x61, so a code unit is mixed in as one step,
    // with no extra step for its zero high byte.
    EXPECT_EQ(Util::HashText(QStringLiteral("a")), 0xE40C292Cu);
    EXPECT_NE(Util::HashText(QStringLiteral("ab")), Util::HashText(QStringLiteral("ba")));
}

} // namespace
