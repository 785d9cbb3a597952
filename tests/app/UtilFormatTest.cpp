/*
 * Fixes the output of the UTIL_ formatting functions where it agrees with printf and where it
 * departs from it, together with buffer limits, the buffer behind UTIL_sprintf and two small byte
 * and string helpers. Most cases go through Fmt, which turns a variadic call into a std::string.
 * The tests for bounded buffers call the functions directly, since they look at the bytes around
 * the result.
 */
#include "app/UTIL.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string Fmt(const char* format, ...) UTIL_PRINTF_FORMAT(1, 2);
std::string Fmt(const char* format, ...)
{
    // The return value is built up to the first zero byte, so this relies on the formatter
    // terminating buf.
    char buf[256];
    va_list args;
    va_start(args, format);
    UTIL_vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    return buf;
}

// The formatter deliberately differs from printf for some conversions; silence the checker there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
#pragma GCC diagnostic ignored "-Wformat-zero-length"
#pragma GCC diagnostic ignored "-Wformat-overflow"

TEST(UtilFormat, Conversions)
{
    EXPECT_EQ(Fmt("%x", 255), "FF");
    EXPECT_EQ(Fmt("%X", 255), "FF");
    EXPECT_EQ(Fmt("%.8X", 0x1A), "0000001A");
    // Width and precision both pad with zeros, where printf would pad a width with blanks, and
    // hexadecimal digits are uppercase for x as well.
    EXPECT_EQ(Fmt("%8x", 0x1A), "0000001A");
    EXPECT_EQ(Fmt("%d", -5), "-5");
    EXPECT_EQ(Fmt("%.3d", -5), "-005");
    EXPECT_EQ(Fmt("%d", INT_MIN), "-2147483648");
    EXPECT_EQ(Fmt("%lld", -5000000000LL), "-5000000000");
    EXPECT_EQ(Fmt("%llu", 18446744073709551615ULL), "18446744073709551615");
    EXPECT_EQ(Fmt("%llX", 0x123456789ABCDEFULL), "123456789ABCDEF");
    EXPECT_EQ(Fmt("%lld", LLONG_MIN), "-9223372036854775808");
    EXPECT_EQ(Fmt("%u", 4294967295u), "4294967295");
    EXPECT_EQ(Fmt("%i", 0), "0");
    EXPECT_EQ(Fmt("%p", reinterpret_cast<void*>(0x1234)), "00001234");
    // Width has no effect on strings, and a null string prints as nothing. Padding of numbers
    // stops at 16 digits, so "%30X" of 1 gives 16 characters.
    EXPECT_EQ(Fmt("%5s", "ab"), "ab");
    EXPECT_EQ(Fmt("%s|%s", "x", static_cast<const char*>(nullptr)), "x|");
    EXPECT_EQ(Fmt("%c%c", 'A', 'z'), "Az");
    EXPECT_EQ(Fmt("100%%"), "100%");
    EXPECT_EQ(Fmt(""), "");
    EXPECT_EQ(Fmt("abc%"), "abc");
    EXPECT_EQ(Fmt("%05d", 42), "00042");
    EXPECT_EQ(Fmt("%30X", 1u), "0000000000000001");
}

TEST(UtilFormat, OneLTakesThirtyTwoBits)
{
    EXPECT_EQ(Fmt("%ld|%s", 7, "ok"), "7|ok");
}

TEST(UtilFormat, UnsupportedConversionTakesItsArgumentAndPrintsTheRest)
{
    // The conversion ends at the first character it does not know, and the remaining format is
    // copied as text. In "%-5d" that is the minus, leaving "5d"; in "%5.2d" the width 5 is read,
    // the point ends it and "2d" is left.
    EXPECT_EQ(Fmt("%-5d", 3), "5d");
    EXPECT_EQ(Fmt("%5.2d", 3), "2d");
    // Later conversions still read their own arguments.
    EXPECT_EQ(Fmt("%-5d %s", 3, "text"), "5d text");
    // The double has to be fetched as a double, or the following %s would read the wrong argument.
    EXPECT_EQ(Fmt("%5.2f|%s", 1.5, "after"), "2f|after");
    EXPECT_EQ(Fmt("%hd|%d", 1, 2), "d|2");
    EXPECT_EQ(Fmt("%+d|%X", 9, 0xAB), "d|AB");
    EXPECT_EQ(Fmt("%e|%s", 2.0, "s"), "|s");
}

#pragma GCC diagnostic pop

TEST(UtilFormat, BoundedBuffer)
{
    char buf[8];
    std::memset(buf, 'x', sizeof(buf));
    // The size includes the terminator: 4 leaves room for "abc", 1 for the terminator alone, and 0
    // means that no byte is written.
    UTIL_snprintf(buf, 4, "abcdef");
    EXPECT_STREQ(buf, "abc");
    std::memset(buf, 'x', sizeof(buf));
    UTIL_snprintf(buf, 1, "abcdef");
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 'x');
    std::memset(buf, 'x', sizeof(buf));
    UTIL_snprintf(buf, 0, "abcdef");
    EXPECT_EQ(buf[0], 'x');
    // A full buffer still consumes later arguments without reading past them.
    UTIL_snprintf(buf, 3, "%s%s%d", "long text", "more", 5);
    EXPECT_STREQ(buf, "lo");
}

TEST(UtilFormat, SprintfBufferIsPerThread)
{
    const char* mine = UTIL_sprintf("main %d", 1);
    std::string other;
    // The worker's text is copied into a std::string inside the thread because its buffer goes
    // away with the thread. The main thread's pointer is compared only after the join, when an
    // overwrite would be visible.
    std::thread t([&] { other = UTIL_sprintf("worker %d", 2); });
    t.join();
    EXPECT_STREQ(mine, "main 1");
    EXPECT_EQ(other, "worker 2");
    std::string longText(5000, 'a');
    // 5000 characters are cut to 4095, one less than 4096 for the terminator.
    EXPECT_EQ(std::string(UTIL_sprintf("%s", longText.c_str())).size(), 4095u);
}

TEST(UtilFormat, LoadU32AndStrncpy)
{
    const U8 bytes[] = {0x01, 0x02, 0x03, 0x04};
    // The second argument picks the byte order: 0 takes the first byte as the lowest, 1 takes it
    // as the highest.
    EXPECT_EQ(UTIL_LoadU32(bytes, 0), 0x04030201u);
    EXPECT_EQ(UTIL_LoadU32(bytes, 1), 0x01020304u);

    char dst[8] = "zzzzzzz";
    // Unlike the standard strncpy, the count includes a terminator that is written even when the
    // text is cut: 3 gives "he". A null source or a count of 0 leaves the destination as it was.
    UTIL_strncpy(dst, "hello", 3);
    EXPECT_STREQ(dst, "he");
    UTIL_strncpy(dst, nullptr, 3);
    EXPECT_STREQ(dst, "he");
    UTIL_strncpy(dst, "abc", 0);
    EXPECT_STREQ(dst, "he");
    UTIL_strncpy(dst, "abc", 8);
    EXPECT_STREQ(dst, "abc");
}

} // namespace
