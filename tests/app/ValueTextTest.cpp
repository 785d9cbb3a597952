/*
 * Covers the way from raw bytes to displayed text and back: FormatValue and the smaller formatters
 * produce text, TextToBytes parses it into little-endian bytes. An empty result is how both
 * directions report a type, radix or text they do not accept. The last test feeds the output of
 * FormatValue to TextToBytes, so a change to prefixes, grouping or the default radix has to keep
 * the two in step.
 */
#include "app/ValueText.h"
#include "app/TypeNames.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Taken from the tested code, so that the expectations hold whichever character it is.
const QString kSep(kThousandsSeparator);

// Supplies defaults for the trailing arguments, so a case names only what it is about; digits 0
// asks for no padding.
QString ValueFmt(const void* data, int type, int radix, int digits = 0, bool prefix = false,
                 bool group = false)
{
    return Util::FormatValue(data, type, radix, digits, prefix, group);
}

TEST(ValueText, FormatValueIntegers)
{
    const int minus5 = -5;
    // -5 in 32 bits is 2^32 - 5, that is 0xFFFFFFFB. Radix 0 leaves the choice to the type, which
    // is decimal for integers and hexadecimal for pointers and BT_NONE.
    EXPECT_EQ(ValueFmt(&minus5, BT_INT, 16, 8, true), "0xFFFFFFFB");
    EXPECT_EQ(ValueFmt(&minus5, BT_INT, 10), "-5");
    EXPECT_EQ(ValueFmt(&minus5, BT_INT, 0), "-5");
    EXPECT_EQ(ValueFmt(&minus5, BT_LONG, 2), "11111111111111111111111111111011");

    const unsigned int big = 1234567;
    EXPECT_EQ(ValueFmt(&big, BT_UINT, 10, 0, false, true), "1" + kSep + "234" + kSep + "567");
    EXPECT_EQ(ValueFmt(&big, BT_UINT, 10), "1234567");
    const unsigned int small = 999;
    EXPECT_EQ(ValueFmt(&small, BT_UINT, 10, 0, false, true), "999");

    const short s = -1234;
    // The minus sign is not counted as a digit when groups are formed. In hexadecimal the value is
    // 65536 - 1234 = 64302, or FB2E.
    EXPECT_EQ(ValueFmt(&s, BT_SHORT, 10, 0, false, true), "-1" + kSep + "234");
    EXPECT_EQ(ValueFmt(&s, BT_SHORT, 16, 4), "FB2E");
    const unsigned short us = 0xFFFF;
    EXPECT_EQ(ValueFmt(&us, BT_USHORT, 10), "65535");
    const signed char c = -1;
    EXPECT_EQ(ValueFmt(&c, BT_CHAR, 10), "-1");
    // The same byte 0xFF reads as -1 or 255 depending on the type alone.
    EXPECT_EQ(ValueFmt(&c, BT_UCHAR, 10), "255");
    EXPECT_EQ(ValueFmt(&c, BT_CHAR, 16, 2, true), "0xFF");

    const long long ll = -5000000000LL;
    EXPECT_EQ(ValueFmt(&ll, BT_LONGLONG, 10), "-5000000000");
    // For a typed value digits is a minimum, so 8 does not shorten the 16 digits of a 64-bit
    // number. With BT_NONE it does cut: digits 8 keeps only the low 32 bits, 00000001.
    EXPECT_EQ(ValueFmt(&ll, BT_LONGLONG, 16, 8, true), "0xFFFFFFFED5FA0E00");
    const unsigned long long ull = 0x8000000000000001ULL;
    EXPECT_EQ(ValueFmt(&ull, BT_ULONGLONG, 10), "9223372036854775809");
    EXPECT_EQ(ValueFmt(&ull, BT_ULONGLONG, 2), "1" + QString(62, u'0') + "1");
    EXPECT_EQ(ValueFmt(&ull, BT_NONE, 10), "9223372036854775809");
    EXPECT_EQ(ValueFmt(&ull, BT_NONE, 0, 8), "00000001");
}

TEST(ValueText, FormatValuePointerFloatBoolChar)
{
    const U32 ptr = 0x20001000;
    EXPECT_EQ(ValueFmt(&ptr, BT_VOIDSTAR, 0, 8), "20001000");
    // A pointer stays hexadecimal even when decimal is asked for, and then carries 0x although
    // prefix is false, since 20001000 alone would pass for a decimal number.
    EXPECT_EQ(ValueFmt(&ptr, BT_VOIDSTAR, 10, 8), "0x20001000");

    const float f = 1.5f;
    // Floating-point types ignore radix, digits and prefix. A double is written with 20
    // significant digits, which shows the stored value next to 0.1 and not the rounded one.
    EXPECT_EQ(ValueFmt(&f, BT_FLOAT, 16, 8, true), "1.5");
    const double d = 0.1;
    EXPECT_EQ(ValueFmt(&d, BT_DOUBLE, 10), "0.10000000000000000555");

    const U8 one = 1;
    EXPECT_EQ(ValueFmt(&one, BT_BOOL, 16, 8, true), "1");
    const U8 a = 'A';
    // Radix 8 does not mean octal here: it selects the character literal.
    EXPECT_EQ(ValueFmt(&a, BT_UCHAR, 8), "'A'");
    EXPECT_EQ(ValueFmt(&ptr, BT_POINTER, 10), "");
    EXPECT_EQ(ValueFmt(&ptr, BT_UINT, 7), "");
    EXPECT_EQ(ValueFmt(nullptr, BT_INT, 10), "");
}

// The formatter reads only the value's own bytes: a 1-byte value at the end of a buffer is
// formatted in every radix without touching what follows (ASan reports any overrun).
TEST(ValueText, FormatValueReadsOnlyTheValue)
{
    for (int type : {BT_BOOL, BT_CHAR, BT_UCHAR, BT_SHORT, BT_USHORT, BT_INT, BT_UINT, BT_LONG, BT_ULONG,
                     BT_VOIDSTAR, BT_FLOAT, BT_LONGLONG, BT_ULONGLONG, BT_DOUBLE, BT_NONE}) {
        // GetTypeSize gives 0 for BT_NONE, but the formatter reads eight bytes for it, so the
        // buffer needs that size.
        const int size = type == BT_NONE ? 8 : CUtil::GetTypeSize(type);
        // A heap block of exactly the value's size puts the checked boundary right behind the last
        // byte; a fixed larger array would hide an overrun.
        auto* data = new U8[size];
        // Bytes of 0x7F make positive integers and finite float and double values, so no row
        // depends on how a NaN is printed.
        std::memset(data, 0x7F, size);
        for (int radix : {0, 2, 8, 10, 16}) {
            EXPECT_FALSE(ValueFmt(data, type, radix, 8, true, true).isEmpty()) << type << " " << radix;
        }
        delete[] data;
    }
}

TEST(ValueText, FormatHexAndBinary)
{
    // Two digits keep the low byte of 0x1234, three are not an accepted width, and 0 means as many
    // as the value needs. Negative input gives an empty text and is not shown as two's complement.
    EXPECT_EQ(Util::FormatHex(0x1234, 2, false), "34");
    EXPECT_EQ(Util::FormatHex(0x1234, 3, false), "");
    EXPECT_EQ(Util::FormatHex(0x1234, 4, true), "0x1234");
    EXPECT_EQ(Util::FormatHex(0x12345, 0, false), "12345");
    EXPECT_EQ(Util::FormatHex(0x1A, 8, false), "0000001A");
    EXPECT_EQ(Util::FormatHex(-1, 8, false), "");

    EXPECT_EQ(Util::FormatBinary(5, 8, true, 4), "b'0000 0101");
    EXPECT_EQ(Util::FormatBinary(0xA5, 16, false, 4), "0000 0000 1010 0101");
    EXPECT_EQ(Util::FormatBinary(5, 0, false, 0), "101");
    // Digits is a minimum, so nine bits are shown in full although 4 were asked for.
    EXPECT_EQ(Util::FormatBinary(0x1FF, 4, false, 0), "111111111");
    // Groups are counted from the left, which leaves the odd digit at the end. Pad to a multiple
    // of the group size to keep groups aligned with the low bits.
    EXPECT_EQ(Util::FormatBinary(0x1F, 5, false, 2), "11 11 1");
    EXPECT_EQ(Util::FormatBinary(-1, 8, false, 0), "");
}

TEST(ValueText, SmallFormatters)
{
    EXPECT_EQ(Util::FormatCharLiteral(65), "'A'");
    EXPECT_EQ(Util::FormatCharLiteral(10), "'\\n'");
    EXPECT_EQ(Util::FormatCharLiteral(13), "'\\r'");
    EXPECT_EQ(Util::FormatCharLiteral(0), "'\\0'");
    // Control bytes as C and gdb escape them: a letter where C has one, else three octal digits.
    EXPECT_EQ(Util::FormatCharLiteral(9), "'\\t'");
    EXPECT_EQ(Util::FormatCharLiteral(7), "'\\a'");
    EXPECT_EQ(Util::FormatCharLiteral(8), "'\\b'");
    EXPECT_EQ(Util::FormatCharLiteral(5), "'\\005'");
    EXPECT_EQ(Util::FormatCharLiteral(27), "'\\033'");
    EXPECT_EQ(Util::FormatCharLiteral(127), "'\\177'");
    EXPECT_EQ(Util::FormatCharLiteral(0x85), "'\\205'");
    // Octal escapes cover 0x85 (2 * 64 + 5, hence 205), while a printable Latin-1 character such
    // as 0xE9 is shown as itself.
    EXPECT_EQ(Util::FormatCharLiteral(0xE9), QStringLiteral("'\u00E9'"));

    EXPECT_EQ(Util::FormatHexBytes(QByteArray("\x0A\x1B\xFF", 3)), "0A 1B FF");
    EXPECT_EQ(Util::FormatHexBytes(QByteArray()), "");
    // The arguments are the lowest bit and the width: 4 and 3 end at bit 4 + 3 - 1 = 6. A width of
    // 0 has no range to show.
    EXPECT_EQ(Util::FormatBitRange(4, 3), "[6:4]");
    EXPECT_EQ(Util::FormatBitRange(4, 0), "");

    EXPECT_EQ(CUtil::FormatInt(-1000, true, u','), "-1,000");
    EXPECT_EQ(CUtil::FormatInt(-999, true, u','), "-999");
    EXPECT_EQ(CUtil::FormatInt(1000, false, u','), "1000");
    EXPECT_EQ(CUtil::FormatUInt64(18446744073709551615ULL, true, u'\''), "18'446'744'073'709'551'615");
    // The lowest value is written as a subtraction because 9223372036854775808 does not fit a long
    // long literal. It also has no positive counterpart, so the formatter cannot simply negate it.
    EXPECT_EQ(CUtil::FormatInt64(-9223372036854775807LL - 1, true, u' '), "-9 223 372 036 854 775 808");
    // Only the digits before the decimal point are grouped.
    EXPECT_EQ(CUtil::FormatDouble(1234.5, u' '), "1 234.5");
    EXPECT_EQ(CUtil::FormatDouble(999.5, u' '), "999.5");
    EXPECT_EQ(CUtil::FormatDouble(0.1, u' '), "0.1");
}

// Takes ints so that 0xFF can be listed directly; in a braced list of char it would be a narrowing
// error where char is signed.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        bytes.append(char(v));
    return bytes;
}

TEST(ValueText, TextToBytes)
{
    const double d = 1.5;
    // A comma is read as the decimal point for floating-point types.
    EXPECT_EQ(Util::TextToBytes("1,5", BT_DOUBLE), QByteArray(reinterpret_cast<const char*>(&d), 8));
    EXPECT_EQ(Util::TextToBytes("b'101", BT_UCHAR), Bytes({5}));
    EXPECT_EQ(Util::TextToBytes("-1", BT_CHAR), Bytes({0xFF}));
    // A value out of range is refused as a whole, never cut to its low byte.
    EXPECT_EQ(Util::TextToBytes("0x1FF", BT_UCHAR), QByteArray());
    EXPECT_EQ(Util::TextToBytes("40000", BT_SHORT), QByteArray());
    EXPECT_EQ(Util::TextToBytes("-32768", BT_SHORT), Bytes({0x00, 0x80}));
    EXPECT_EQ(Util::TextToBytes("128", BT_CHAR), QByteArray());
    EXPECT_EQ(Util::TextToBytes("2", BT_BOOL), QByteArray());
    EXPECT_EQ(Util::TextToBytes("0x12345678", BT_INT), Bytes({0x78, 0x56, 0x34, 0x12}));
    // For 32-bit signed types, hexadecimal is taken as a bit pattern, so 0xFFFFFFFF is accepted
    // and means -1.
    EXPECT_EQ(Util::TextToBytes("0xFFFFFFFF", BT_LONG), Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    // A leading zero means octal, so "010" is 8.
    EXPECT_EQ(Util::TextToBytes("010", BT_UINT), Bytes({8, 0, 0, 0}));
    EXPECT_EQ(Util::TextToBytes(" 7 ", BT_UINT), Bytes({7, 0, 0, 0}));
    EXPECT_EQ(Util::TextToBytes("65536", BT_USHORT), QByteArray());
    EXPECT_EQ(Util::TextToBytes("-1", BT_UINT), QByteArray());
    EXPECT_EQ(Util::TextToBytes("1" + kSep + "000", BT_UINT), Bytes({0xE8, 0x03, 0, 0}));
    EXPECT_EQ(Util::TextToBytes("", BT_INT), QByteArray());
    EXPECT_EQ(Util::TextToBytes("abc", BT_INT), QByteArray());
    EXPECT_EQ(Util::TextToBytes("5", 7), QByteArray());
    EXPECT_EQ(Util::TextToBytes("0xFFFFFFFFFFFFFFFF", BT_UINT64), QByteArray(8, char(0xFF)));
    // Text is stored as a four-byte length, low byte first, then the characters with no
    // terminator; the comma stays as typed.
    EXPECT_EQ(Util::TextToBytes("a,b", BT_TEXT), Bytes({3, 0, 0, 0, 'a', ',', 'b'}));
}

// What FormatValue shows (decimal with groups, hexadecimal with prefix, binary with prefix)
// reads back through TextToBytes as the same bytes, for every basic type. Negative char and
// short values read back from decimal only: their hexadecimal digits are above the signed range.
TEST(ValueText, FormatThenParseRoundTrip)
{
    // Copying an initializer_list does not copy its numbers, so these two have to outlive the
    // table that refers to them.
    const std::initializer_list<int> all = {0, 2, 10, 16};
    const std::initializer_list<int> decimal = {0, 10};
    const struct
    {
        int type;
        U64 value;
        std::initializer_list<int> radices;
    } cases[] = {
        {BT_BOOL, 1, all},
        {BT_CHAR, 0x7F, all},
        {BT_CHAR, 0x80, decimal},
        {BT_UCHAR, 0xFE, all},
        {BT_SHORT, 0x7FFE, all},
        {BT_SHORT, 0x8001, decimal},
        {BT_USHORT, 0xFFFE, all},
        {BT_INT, 0xFFFFFFFB, all},
        {BT_UINT, 4000000000u, all},
        {BT_LONG, 0x80000000, all},
        {BT_ULONG, 1234567, all},
        {BT_VOIDSTAR, 0x20001000, all},
        {BT_LONGLONG, 0xFFFFFFFED5FA0E00ULL, all},
        {BT_ULONGLONG, 0xFEDCBA9876543210ULL, all},
        {BT_FLOAT, 0x3FC00000, all},             // 1.5f
        {BT_DOUBLE, 0x3FB999999999999AULL, all}, // 0.1
    };
    for (const auto& c : cases) {
        const int size = CUtil::GetTypeSize(c.type);
        // Takes the low bytes of the 64-bit value, which come first on a little-endian host:
        // 0x8001 as BT_SHORT gives 01 80.
        const QByteArray bytes(reinterpret_cast<const char*>(&c.value), size);
        for (int radix : c.radices) {
            // Digits stays 0 so that nothing is cut or padded. For BT_CHAR 0x80 the decimal text
            // is "-128", which parses back to 0x80, while "0x80" would be refused as 128.
            const QString text = ValueFmt(bytes.constData(), c.type, radix, 0, true, true);
            EXPECT_EQ(Util::TextToBytes(text, c.type), bytes)
                << c.type << " radix " << radix << " " << text.toStdString();
        }
    }
}

} // namespace
