/*
 * Checks how CSrcLoc converts between text and a file, line and column, and which locations count
 * as null. The fixture installs two stub queries, which CSrcLoc keeps as static state. Its
 * teardown clears them again, because the tests outside the fixture expect names and paths to be
 * unknown.
 */
#include "app/SrcLoc.h"

#include <gtest/gtest.h>

namespace {

U32 StubIndex(const QString& name)
{
    return name == QLatin1String("main.c") ? 77 : 0xFFFFFFFF;
}

QString StubPath(U32 file)
{
    if (file == 77) return QStringLiteral("/src/dir.d/main.c");
    if (file == 78) return QStringLiteral("/src/dir/");
    return QString();
}

class SrcLocTest : public ::testing::Test
{
protected:
    void SetUp() override { CSrcLoc::SetFileQueries(&StubPath, &StubIndex); }
    void TearDown() override { CSrcLoc::SetFileQueries(nullptr, nullptr); }
};

TEST_F(SrcLocTest, FromStringCases)
{
    // Numbers follow the C prefixes, so "010" is octal 8 and "0x2A" is 42. An unreadable line
    // voids the whole location, but an unreadable column just becomes 0.
    const struct
    {
        const char* text;
        CSrcLoc expected;
    } cases[] = {
        {"3:42", {3, 42, 0}},
        {"main.c:42:7", {77, 42, 7}},
        {"main.c:x", {}},
        {"other.c:5", {}},
        {"3:0x2A", {3, 42, 0}},
        {"3:010", {3, 8, 0}},
        {"3:42:x", {3, 42, 0}},
        {"  1: 42: 0  ", {1, 42, 0}},
        {"C:/src/main.c:12", {}}, // the drive letter's colon splits too
        {"3", {}},
        {"", {}},
        {"3::4", {}},
        {"0x10:1:0x2", {16, 1, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CSrcLoc::FromString(QString::fromLatin1(c.text)), c.expected) << c.text;
    }
}

TEST_F(SrcLocTest, TextRoundTrip)
{
    const CSrcLoc loc(1, 42, 0);
    EXPECT_EQ(loc.ToString(), QStringLiteral("1: 42: 0"));
    EXPECT_EQ(CSrcLoc::FromString(loc.ToString()), loc);
    // Values near the 32-bit limit would be lost in a parser that goes through a signed int.
    const CSrcLoc big(0xFFFFFFFE, 0xFFFFFFFF, 123);
    EXPECT_EQ(CSrcLoc::FromString(big.ToString()), big);
}

TEST_F(SrcLocTest, DisplayText)
{
    EXPECT_EQ(CSrcLoc(77, 42, 3).GetDisplayText(), QStringLiteral("main.c:42"));
    EXPECT_EQ(CSrcLoc(0, 0, 5).GetDisplayText(), QString());
    EXPECT_EQ(CSrcLoc(0xFFFFFFFF, 3, 0).GetDisplayText(), QString());
    EXPECT_EQ(CSrcLoc(78, 3, 0).GetDisplayText(), QString()); // path without a file name
    EXPECT_EQ(CSrcLoc(5, 3, 0).GetDisplayText(), QString());  // unknown file
}

TEST(SrcLocNoDebugInfo, NamesAndPathsAreUnknown)
{
    EXPECT_TRUE(CSrcLoc::FromString(QStringLiteral("main.c:4")).IsNull());
    EXPECT_EQ(CSrcLoc::FromString(QStringLiteral("2:4")), CSrcLoc(2, 4, 0));
    EXPECT_TRUE(CSrcLoc(2, 4, 0).GetFilePath().isEmpty());
    EXPECT_TRUE(CSrcLoc(2, 4, 0).GetLineText().isEmpty());
}

TEST(SrcLocNull, NullForms)
{
    EXPECT_TRUE(CSrcLoc().IsNull());
    EXPECT_TRUE(CSrcLoc(0, 0, 7).IsNull());
    EXPECT_TRUE(CSrcLoc(0xFFFFFFFF, 9, 0).IsNull());
    // File index 0 is usable: with file 0, a location is null when its line is 0 as well.
    EXPECT_FALSE(CSrcLoc(0, 1, 0).IsNull());
}

} // namespace
