/*
 * Checks the scanners that recognise identifiers and symbol paths, split them, and find the one at
 * a cursor position in a line of source. The two position scans share a signature, so CheckAt runs
 * both over AT_CASE tables.
 */
#include "app/ExprScan.h"

#include <gtest/gtest.h>

namespace {

TEST(ExprScan, IdentifiersAndPaths)
{
    EXPECT_FALSE(Util::IsIdentifier(""));
    EXPECT_TRUE(Util::IsIdentifier("_x1"));
    // Digits alone pass, so this is no test for a valid C name; letters outside ASCII do not pass.
    EXPECT_TRUE(Util::IsIdentifier("123"));
    EXPECT_FALSE(Util::IsIdentifier("x y"));
    EXPECT_FALSE(Util::IsIdentifier(QString("caf") + QChar(0xE9)));

    EXPECT_TRUE(Util::IsSymbolPath("a.b[3]->c"));
    EXPECT_TRUE(Util::IsSymbolPath("  buf[10].len  "));
    EXPECT_FALSE(Util::IsSymbolPath("buf[10"));
    EXPECT_FALSE(Util::IsSymbolPath("a + b"));
    EXPECT_FALSE(Util::IsSymbolPath("f(x)"));
    EXPECT_FALSE(Util::IsSymbolPath("[3]"));
}

TEST(ExprScan, SplitExpression)
{
    // A subscript stays whole, as "i+1" does. One unclosed bracket empties the entire result, and
    // a trailing "->" stays on its name.
    const struct
    {
        const char* text;
        QStringList parts;
    } cases[] = {
        {"a.b[3]->c", {"a", "b", "3", "c"}},
        {"arr[i+1].x", {"arr", "i+1", "x"}},
        {"a[1][2]", {"a", "1", "2"}},
        {"a[1", {}},
        {"a..b", {"a", "b"}},
        {"p->", {"p->"}},
        {"p->q->", {"p", "q->"}},
        {"x", {"x"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Util::SplitExpression(c.text), c.parts) << c.text;
    }
}

// A cursor offset in text, with the word expected there and where it starts; the expected length
// follows from result.
struct AT_CASE
{
    const char* text;
    int position;
    const char* result;
    int start;
};

void CheckAt(QString (*scan)(const QString&, int, int&, int&), const AT_CASE& c)
{
    // Start values that no row expects, so a scan that leaves an output unset fails.
    int start = -99, length = -99;
    const QString result = scan(c.text, c.position, start, length);
    EXPECT_EQ(result, c.result) << c.text << " @" << c.position;
    EXPECT_EQ(start, c.start) << c.text << " @" << c.position;
    EXPECT_EQ(length, int(qstrlen(c.result))) << c.text << " @" << c.position;
}

TEST(ExprScan, GetIdentifierAt)
{
    // A cursor right behind a word still finds it: offset 11 is the blank after FOO. Where nothing
    // is found, start is the position itself, even 40 in a text of five characters.
    const AT_CASE cases[] = {
        {"#define FOO 1", 9, "FOO", 8},
        {"#define FOO 1", 0, "#define", 0},
        {"#define FOO 1", 11, "FOO", 8},
        {"#define FOO 1", 8, "FOO", 8},
        {"a + b", 2, "", 2},
        {"a + b", 5, "b", 4},
        {"a + b", 40, "", 40},
        {"", 0, "", 0},
        {"x=s.a", 4, "a", 4},
    };
    for (const AT_CASE& c : cases)
        CheckAt(Util::GetIdentifierAt, c);
}

TEST(ExprScan, GetExpressionAt)
{
    // The result reaches back to the start of the path but forward just to the end of the part
    // under the cursor: offset 6 is the "a", which gives "s.a", while offset 12 gives the full
    // "s.a[i]->b".
    const AT_CASE cases[] = {
        {"p->next", 3, "p->next", 0},
        {"x = s.a[i]->b + 1", 12, "s.a[i]->b", 4},
        {"x = s.a[i]->b + 1", 6, "s.a", 4},
        {"x = arr[2] ;", 8, "arr[2]", 4},
        {"x = y", 40, "", 40},
    };
    for (const AT_CASE& c : cases)
        CheckAt(Util::GetExpressionAt, c);
}

} // namespace
