#include "gui/framework/SyntaxHighlighter.h"

#include <gtest/gtest.h>

namespace {

using H = CSyntaxHighlighter;

struct Token
{
    int start;
    int length;
    int category;
    bool operator==(const Token&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Token& t)
{
    return out << "{" << t.start << "," << t.length << "," << t.category << "}";
}

std::vector<Token> Tokens(const QList<H::Range>& ranges, const QList<int>& categories)
{
    std::vector<Token> tokens;
    for (qsizetype i = 0; i < ranges.size(); ++i)
        tokens.push_back({ranges[i].start, ranges[i].length, categories.value(i, -1)});
    return tokens;
}

TEST(SyntaxHighlighter, LinesGiveRangesCategoriesAndEndState)
{
    const struct
    {
        int mode;
        QString text;
        int state;
        std::vector<Token> tokens;
        int endState;
    } cases[] = {
        // Keywords end at a delimiter; a word after a non-delimiter is no token at all.
        {1, "if (x) return;", 0, {{0, 2, 3}, {4, 1, 5}, {7, 6, 3}}, 0},
        {1, "x=return;", 0, {{0, 1, 5}}, 0},
        // A block comment left open carries state 1 into the next line.
        {2, "int a; /* open", 0, {{0, 3, 3}, {4, 1, 5}, {7, 7, 1}}, 1},
        {2, "word */ int", 1, {{0, 7, 1}, {8, 3, 3}}, 0},
        {1, "", 1, {{0, 0, 1}}, 1},
        // "/*/" opens a comment without closing it; "*//" closes it without opening another.
        {1, "/*/ x */ int", 0, {{0, 8, 1}, {9, 3, 3}}, 0},
        {1, "/* a *//b", 0, {{0, 7, 1}}, 0},
        // Directives, header names, and the list entries with a blank that never match.
        {1, "#include <stdio.h>", 0, {{0, 8, 4}, {9, 9, 2}}, 0},
        {1, "#include \"x.h\"", 0, {{0, 8, 4}, {9, 5, 2}}, 0},
        {1, "#define A <B>", 0, {{0, 7, 4}, {8, 1, 5}, {11, 1, 5}}, 0},
        {1, "#if defined(X)", 0, {{0, 3, 4}, {4, 7, 5}, {12, 1, 5}}, 0},
        {1, "#endif", 0, {{0, 6, 4}}, 0},
        {1, "#pragma once", 0, {{0, 7, 4}}, 0},
        {1, "#bogus x;", 0, {{7, 1, 5}}, 0},
        // Assembler comments; identifiers but no keywords outside C and C++.
        {3, "mov r0, r1 ; copy", 0, {{0, 3, 5}, {4, 2, 5}, {8, 2, 5}, {11, 6, 1}}, 0},
        {0, "if (x) // c", 0, {{0, 2, 5}, {4, 1, 5}, {7, 4, 1}}, 0},
        {1, "a; b", 0, {{0, 1, 5}}, 0},
        // Strings: an escaped quote stays inside; an open string carries state 5.
        {1, R"(s = "a\"b";)", 0, {{0, 1, 5}, {4, 6, 2}}, 0},
        {1, R"(p("abc)", 0, {{0, 1, 5}, {2, 4, 2}}, 5},
        {1, R"(def" x)", 5, {{0, 4, 2}}, 0},
        {1, "<x.h> y", 6, {{0, 5, 2}}, 0},
        // A long keyword is coloured only where it ends the text.
        {2, "reinterpret_cast<int>(x)", 0, {{0, 16, 5}, {17, 3, 3}, {22, 1, 5}}, 0},
        {2, "y = reinterpret_cast", 0, {{0, 1, 5}, {4, 16, 3}}, 0},
        // Characters outside Latin-1 (one a surrogate pair) keep positions.
        {1, QString::fromUtf8("\xc3\xa9\xf0\x9f\x98\x80 int"), 0, {{4, 3, 3}}, 0},
        // An unknown state starts neutral.
        {1, "int", 42, {{0, 3, 3}}, 0},
        // Disassembly: mnemonic, registers, signed immediate, label; nothing upper-case after ';'.
        {4,
         "   LDR R0, [PC, #+0x10] ; <data> X",
         1,
         {{3, 3, 6}, {7, 2, 10}, {12, 2, 10}, {26, 6, 7}, {16, 6, 8}},
         1},
        {4, "  MOVS R1, #0x1F", 0, {{2, 4, 6}, {7, 2, 10}, {11, 5, 9}}, 0},
        {4, "???", 0, {{0, 3, 6}}, 0},
        {4, "", 0, {}, 0},
    };
    for (const auto& c : cases) {
        QList<H::Range> ranges;
        QList<int> categories;
        int state = c.state;
        H::Highlight(c.mode, c.text, ranges, categories, state);
        EXPECT_EQ(Tokens(ranges, categories), c.tokens) << c.mode << " " << c.text.toStdString();
        EXPECT_EQ(state, c.endState) << c.mode << " " << c.text.toStdString();
    }
}

TEST(SyntaxHighlighter, SourceModesEmptyTheListsDisassemblyAppends)
{
    QList<H::Range> ranges{{0, 1}};
    QList<int> categories{9};
    int state = 0;
    H::Highlight(4, u"NOP", ranges, categories, state);
    EXPECT_EQ(Tokens(ranges, categories), (std::vector<Token>{{0, 1, 9}, {0, 3, 6}}));
    H::Highlight(1, u"int", ranges, categories, state);
    EXPECT_EQ(Tokens(ranges, categories), (std::vector<Token>{{0, 3, 3}}));
}

TEST(SyntaxHighlighter, FillGapsCoversEveryCharacterInListOrder)
{
    const struct
    {
        std::vector<Token> in;
        int length;
        std::vector<Token> out;
    } cases[] = {
        {{}, 4, {{0, 4, 0}}},
        {{{0, 2, 3}, {4, 1, 5}, {7, 6, 3}},
         14,
         {{0, 2, 3}, {2, 2, 0}, {4, 1, 5}, {5, 2, 0}, {7, 6, 3}, {13, 1, 0}}},
        {{{2, 3, 1}}, 5, {{0, 2, 0}, {2, 3, 1}}},
        // Unsorted and overlapping ranges are kept as they are; the tail starts at the largest end.
        {{{5, 2, 6}, {0, 3, 8}, {1, 1, 9}}, 10, {{0, 5, 0}, {5, 2, 6}, {0, 3, 8}, {1, 1, 9}, {7, 3, 0}}},
        {{{0, 3, 1}}, 2, {{0, 3, 1}}},
    };
    for (const auto& c : cases) {
        QList<H::Range> ranges;
        QList<int> categories;
        for (const Token& t : c.in) {
            ranges.append({t.start, t.length});
            categories.append(t.category);
        }
        H::FillGaps(ranges, categories, c.length);
        EXPECT_EQ(Tokens(ranges, categories), c.out);
    }
}

TEST(SyntaxHighlighter, EraseCommentsKeepsLengthAndLineEnds)
{
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        {"a; // x\r\nb /* y\nz */ c\n", "a; ....\r\nb ....\n.... c\n"},
        {"int a; // one\nint b;", "int a; ......\nint b;"},
        {"s = \"/* no */\"; /* yes", "s = \"/* no */\"; ......"},
        {"", ""},
    };
    for (const auto& c : cases) {
        QString text = c.in;
        H::EraseComments(text, '.');
        EXPECT_EQ(text, c.out) << c.in.toStdString();
    }

    QList<H::Range> ranges{{9, 9}};
    EXPECT_EQ(H::GetCommentRanges(u"x /* a\nb */ y // z\nw", ranges), (QList<H::Range>{{2, 9}, {14, 5}}));
}

TEST(SyntaxHighlighter, WordLists)
{
    EXPECT_EQ(H::GetKeywords().size(), 91);
    EXPECT_TRUE(H::GetKeywords().contains("reinterpret_cast"));
    EXPECT_FALSE(H::GetKeywords().contains("Int"));
    EXPECT_EQ(H::GetDirectives().size(), 13);
    EXPECT_EQ(H::GetDirectives().first(), "#include");
    EXPECT_EQ(H::GetDirectives().last(), "#elif defined");
    for (char c : QByteArray("(),[]*;:{}<> \t"))
        EXPECT_TRUE(H::IsDelimiter(c)) << c;
    for (char c : QByteArray("=+-!.&|/#\"a0_"))
        EXPECT_FALSE(H::IsDelimiter(c)) << c;
}

} // namespace
