/*
 * Pins down how texts are read as integers, floats, flags and times, and how durations, dates,
 * counts and percentages are written. Most tests walk a table of texts with the expected value,
 * and where a reader reports success, the flag is first set to the opposite of the expected
 * answer, so a reader that leaves it alone fails. The readers differ on purpose in what they
 * accept: bare hexadecimal, suffixes and signs are each allowed by some and refused by others. A
 * change to shared parsing code can therefore break one table while another still passes.
 */
#include "app/NumberText.h"
#include "app/ScriptConst.h"
#include "app/SrcLoc.h"
#include "app/SysVar.h"
#include "app/TypeNames.h"
#include "app/ValueText.h"
#include "app/XmlDoc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

TEST(NumberText, IntegerReader)
{
    // Each text is read as U64 and as I64. Base 0 lets the prefix choose: 0x is hexadecimal and a
    // leading 0 octal, so 017 is 15 and 08 fails. A minus sign fails for the unsigned type, even
    // in -0. Blanks around the number are allowed, blanks or commas inside it are not, and a
    // failure gives 0.
    struct Case
    {
        const char* text;
        int base;
        bool okU64;
        U64 u64;
        bool okI64;
        I64 i64;
    };
    const Case cases[] = {
        {"0", 0, true, 0, true, 0},
        {" +12\t", 0, true, 12, true, 12},
        {"0x1F", 0, true, 31, true, 31},
        {"0X1f", 0, true, 31, true, 31},
        {"017", 0, true, 15, true, 15},
        {"-0x10", 0, false, 0, true, -16},
        {"-0", 0, false, 0, true, 0},
        {"08", 0, false, 0, false, 0},
        {"0b11", 0, false, 0, false, 0}, // no binary prefix
        {"0B1", 0, false, 0, false, 0},
        {"-0b1", 0, false, 0, false, 0},
        {"0x", 0, false, 0, false, 0},
        {"0x-5", 0, false, 0, false, 0},
        {"1 2", 0, false, 0, false, 0},
        {"1,000", 0, false, 0, false, 0},
        {"", 0, false, 0, false, 0},
        {"18446744073709551615", 0, true, UINT64_MAX, false, 0},
        {"18446744073709551616", 0, false, 0, false, 0},
        {"-9223372036854775808", 0, false, 0, true, INT64_MIN},
        {"9223372036854775808", 0, true, 9223372036854775808ull, false, 0},
        {"101", 2, true, 5, true, 5},
        {"0b101", 2, false, 0, false, 0},
        {"12", 2, false, 0, false, 0},
        {"0x1F", 16, true, 31, true, 31},
        {"1F", 16, true, 31, true, 31},
    };
    for (const Case& c : cases) {
        bool ok = !c.okU64;
        EXPECT_EQ(Util::TextToInteger<U64>(QString::fromLatin1(c.text), &ok, c.base), c.u64) << c.text;
        EXPECT_EQ(ok, c.okU64) << c.text;
        ok = !c.okI64;
        EXPECT_EQ(Util::TextToInteger<I64>(QString::fromLatin1(c.text), &ok, c.base), c.i64) << c.text;
        EXPECT_EQ(ok, c.okI64) << c.text;
    }
    bool ok = true;
    EXPECT_EQ(Util::TextToInteger<U8>(u"256", &ok), 0u); // the range is the type's
    EXPECT_FALSE(ok);
    EXPECT_EQ(Util::TextToInteger<int>(u"-2147483648", &ok), INT32_MIN);
    EXPECT_TRUE(ok);
    // 0x80000000 is 2147483648, one more than an int holds; it is refused, not taken as the bit
    // pattern of a negative number.
    EXPECT_EQ(Util::TextToInteger<int>(u"0x80000000", &ok), 0);
    EXPECT_FALSE(ok);
}

// Every reader of number texts refuses a "0b" binary prefix.
TEST(NumberText, BinaryPrefixIsNoNumberAnywhere)
{
    bool ok = false;
    EXPECT_EQ(Util::TextToUInt("0b11", &ok), 0xB11u); // read as bare hexadecimal
    EXPECT_TRUE(ok);
    EXPECT_EQ(Util::TextToInt64("0b11", &ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(Util::IsNumber("0b1"));
    // One unreadable part behind the colon makes the whole location null.
    EXPECT_TRUE(CSrcLoc::FromString(QStringLiteral("3:0b101")).IsNull());
    EXPECT_EQ(Script::ConstToInt("0b1"), -1);
    EXPECT_EQ(Util::TextToSpeed("0b1"), -1);
    EXPECT_EQ(SYSVAR_FindByName(QStringLiteral("0b1")), nullptr);
    EXPECT_EQ(Util::TextToBytes(QStringLiteral("0b1"), BT_UINT), QByteArray());
    CXmlDoc doc;
    const char* xml = "<r><a>0b1</a><b> 0x0b1 </b></r>";
    doc.LoadData(xml, U32(strlen(xml)));
    // The argument 7 is the fallback for a text that does not read. In 0x0b1 the b is a
    // hexadecimal digit, so it gives 0xB1, and the blanks around it do no harm.
    EXPECT_EQ(doc.GetRoot().GetChild("a").GetUIntValue(7), 7u);
    EXPECT_EQ(doc.GetRoot().GetChild("b").GetUIntValue(7), 0xB1u);
}

TEST(NumberText, TextToUInt)
{
    // The usual prefixes are tried first and bare hexadecimal only after that, so 16 stays 16
    // while 1e becomes 0x1E = 30. The suffixes k and M multiply by 1000 and 1000000 and do not go
    // with hexadecimal letters. The product is checked too: 4295M is 4295000000, just above the
    // limit of 4294967295.
    struct Case
    {
        const char* text;
        U32 value;
        bool ok;
    };
    const Case cases[] = {
        {"0x10", 16, true},       {"16", 16, true},       {"010", 8, true},
        {"1e", 30, true},         {"FF", 255, true},      {"2k", 2000, true},
        {"3M", 3000000, true},    {" 7 ", 7, true},       {"Ak", 0, false},
        {"", 0, false},           {"-1", 0, false},       {"4294967295", 0xFFFFFFFF, true},
        {"4294967296", 0, false}, {"5000000k", 0, false}, {"4295M", 0, false},
        {"xyz", 0, false},
    };
    for (const Case& c : cases) {
        bool ok = !c.ok;
        EXPECT_EQ(Util::TextToUInt(c.text, &ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    EXPECT_EQ(Util::TextToUInt("12"), 12u); // the flag is optional
}

TEST(NumberText, TextToInt64AndFloat)
{
    // This reader takes signs, suffixes and a percent sign, but no bare hexadecimal, so FF fails.
    // The percent sign is dropped without scaling: 50% is 50. A product that leaves the 64-bit
    // range is a failure, not a wrapped value.
    struct Case
    {
        const char* text;
        I64 value;
        bool ok;
    };
    const Case cases[] = {
        {" 5k ", 5000, true},
        {"50%", 50, true},
        {"-2M", -2000000, true},
        {"0x10", 16, true},
        {"FF", 0, false},
        {"", 0, false},
        {"9223372036854775807k", 0, false},
        {"-9223372036854775808", INT64_MIN, true},
    };
    for (const Case& c : cases) {
        bool ok = !c.ok;
        EXPECT_EQ(Util::TextToInt64(c.text, &ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    bool ok = false;
    EXPECT_FLOAT_EQ(Util::TextToFloat("1.5k", &ok), 1500.0f);
    EXPECT_TRUE(ok);
    EXPECT_FLOAT_EQ(Util::TextToFloat(" 2.5 ", &ok), 2.5f);
    EXPECT_FLOAT_EQ(Util::TextToFloat("12.5%", &ok), 12.5f);
    EXPECT_FLOAT_EQ(Util::TextToFloat("0.5M", &ok), 500000.0f);
    EXPECT_FLOAT_EQ(Util::TextToFloat("abc", &ok), 0.0f);
    EXPECT_FALSE(ok);
}

TEST(NumberText, TextToBoolAndIsNumber)
{
    // Case does not matter. The result alone cannot tell a word for false from an unknown word;
    // the second value does that.
    for (const char* word : {"true", "ON", "1", "0X1", "Enabled", "active", "Yes"}) {
        bool isBool = false;
        EXPECT_TRUE(Util::TextToBool(word, &isBool)) << word;
        EXPECT_TRUE(isBool) << word;
    }
    for (const char* word : {"false", "Off", "0", "0x0", "DISABLED", "inactive", "no"}) {
        bool isBool = false;
        EXPECT_FALSE(Util::TextToBool(word, &isBool)) << word;
        EXPECT_TRUE(isBool) << word;
    }
    bool isBool = true;
    EXPECT_FALSE(Util::TextToBool("maybe", &isBool));
    EXPECT_FALSE(isBool);
    EXPECT_FALSE(Util::TextToBool(" yes", &isBool)); // no trimming
    EXPECT_FALSE(isBool);

    // The right side of the comparison is true for each text except FF, so this one loop holds
    // both expectations.
    for (const char* text :
         {"0", "12", "0x1F", "010", "1.5", ".5", "1e3", "FF" /* hex letter first, but no number */})
        EXPECT_EQ(Util::IsNumber(text), QByteArray(text) != "FF") << text;
    // No sign and no blank is accepted here, unlike in the integer readers.
    for (const char* text : {"", "-1", " 1", "x", "abc", "1 2", "g1"})
        EXPECT_FALSE(Util::IsNumber(text)) << text;
}

TEST(NumberText, TextToTime)
{
    // The result is in microseconds, which is also the unit of a bare number. A comma works as
    // decimal point, so 1,5ms is 1.5 * 1000 = 1500. Unreadable, negative and too large times give
    // 0, and so does 0.4us, which is less than one step; a caller cannot tell these apart from a
    // true 0.
    struct Case
    {
        const char* text;
        U64 us;
    };
    const Case cases[] = {
        {"1.5 ms", 1500},
        {"1,5ms", 1500},
        {"2 s", 2000000},
        {"2 seconds", 2000000},
        {"250", 250},
        {"10us", 10},
        {"3 sec", 3000000},
        {"5 microseconds", 5},
        {"7 milliseconds", 7000},
        {"abc s", 0},
        {"", 0},
        {"-5us", 0},
        {"1e30 s", 0},
        {"0.4us", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Util::TextToTime(c.text), c.us) << c.text;
}

TEST(NumberText, FormatDuration)
{
    // The unit form takes the largest unit that divides the time evenly: 1500000 is no whole
    // number of seconds and becomes 1500ms. Large values keep six significant digits. The clock
    // form shows hours and minutes only when needed, pads the fields after the first to two digits
    // and splits the microseconds into groups of three: 65000000 is 65 s, so 1:05.000 000.
    struct Case
    {
        U64 us;
        bool unitForm;
        const char* text;
    };
    const Case cases[] = {
        {0, true, "0s"},
        {2000000, true, "2s"},
        {1500000, true, "1500ms"},
        {1234, true, "1234us"},
        {1234567000000ull, true, "1.23457e+06s"},
        {5003007, false, "5.003 007"},
        {65000000, false, "1:05.000 000"},
        {3605000001ull, false, "1:00:05.000 001"},
        {999, false, "0.000 999"},
        {3600000000ull, false, "1:00:00.000 000"},
        {100ull * 3600000000ull, false, "100:00:00.000 000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Util::FormatDuration(c.us, c.unitForm), c.text) << c.us;
}

TEST(NumberText, DatesCountsPercentsAndSteps)
{
    EXPECT_EQ(Util::FormatDate(QDate(2026, 12, 13)), "261213");
    EXPECT_EQ(Util::FormatDate(QDate(2001, 2, 3)), "010203");

    // The number of decimals applies only to scaled values: 1234 / 1000 gives 1.2k, while 999
    // stays a plain integer.
    EXPECT_EQ(CUtil::FormatCountKM(1234, 1), "1.2k");
    EXPECT_EQ(CUtil::FormatCountKM(2500000, 2), "2.50M");
    EXPECT_EQ(CUtil::FormatCountKM(999, 2), "999");
    EXPECT_EQ(CUtil::FormatCountKM(-1500, 1), "-1.5k");

    EXPECT_EQ(CUtil::FormatPercent(5.0f, 1), "  5.0%");
    EXPECT_EQ(CUtil::FormatPercent(50.0f, 1), " 50.0%");
    EXPECT_EQ(CUtil::FormatPercent(100.0f, 1), "100.0%");
    EXPECT_EQ(CUtil::FormatPercent(100.0f, 0), "100%");
    // 9.99 is below 10 and gets the padding of a one-digit number, then rounds to 10.0, so the
    // text is one character wider than the others.
    EXPECT_EQ(CUtil::FormatPercent(9.99f, 1), "  10.0%"); // decided on the value, not the text

    struct Step
    {
        double x;
        U64 nice;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // A step is rounded up to 1, 2 or 5 times a power of ten: 23 gives 50 and 5.1 gives 10. Steps
    // are whole numbers, so values above 0.1 and below 1 give 1, and 0.1 or less gives 0. Values
    // too large for U64 stop at its maximum; negative values and NaN give 0.
    const Step steps[] = {{7, 10},
                          {23, 50},
                          {130, 200},
                          {1000, 1000},
                          {1, 1},
                          {2, 2},
                          {5, 5},
                          {5.1, 10},
                          {0.5, 1},
                          {0.1, 0},
                          {0.05, 0},
                          {0, 0},
                          {-3, 0},
                          {1e30, UINT64_MAX},
                          {1e308, UINT64_MAX},
                          {inf, UINT64_MAX},
                          {-inf, 0},
                          {std::nan(""), 0},
                          {0.75, 1},
                          {3.8, 5},
                          {12, 20},
                          {0.005, 0},
                          {0.11, 1},
                          {1e-300, 0}};
    for (const Step& s : steps)
        EXPECT_EQ(CUtil::NiceStep(s.x), s.nice) << s.x;
}

} // namespace
