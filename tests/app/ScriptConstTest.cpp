/*
 * Checks the table of script constants and the functions that look things up in it or turn codes
 * and speeds into texts. Lookups return the first row that fits by name or display text, so the
 * order of the rows is part of the behaviour, and a row added early can change what a word means.
 * The speed tests cover both directions, and the table test runs them over the frequency rows as
 * well, which ties the table to the conversions.
 */
#include "app/ScriptConst.h"

#include <gtest/gtest.h>

#include <QSet>

#include <string>
#include <thread>

namespace {

TEST(ScriptConst, TableShape)
{
    const auto table = Script::GetConstTable();
    // Adding or removing a row means changing this count, and the first and last row are fixed
    // too.
    ASSERT_EQ(table.size(), 117u);
    EXPECT_STREQ(table.front().name, "RM_RESET_HALT");
    EXPECT_STREQ(table.back().name, "DF_POWER_PC");
    EXPECT_EQ(table.back().value, 16);
    // Names are unique; every row has a display text.
    QSet<QByteArray> names;
    for (const SCRIPT_CONST_INFO& row : table) {
        // Names are compared in upper case because FindConst ignores case; two names that differ
        // only in case would hide one row.
        EXPECT_FALSE(names.contains(QByteArray(row.name).toUpper())) << row.name;
        names.insert(QByteArray(row.name).toUpper());
        EXPECT_NE(*row.text, '\0') << row.name;
    }
    // The fixed frequencies: name and display text follow the value.
    int frequencies = 0;
    for (const SCRIPT_CONST_INFO& row : table) {
        const QByteArray name(row.name);
        // 0 and 65535 stand for auto and adaptive and have no frequency text, so they are left
        // out.
        if (!name.startsWith("FREQ_") || row.value == 0 || row.value == 65535) continue;
        ++frequencies;
        EXPECT_EQ(Util::TextToSpeed(row.text), row.value) << row.name;
        EXPECT_STREQ(Util::SpeedToText(row.value, true), row.text) << row.name;
    }
    // The count makes sure that the filter above has not skipped rows that should be checked.
    EXPECT_EQ(frequencies, 30);
}

TEST(ScriptConst, FindConstFirstMatchWins)
{
    // Case and surrounding quotes are ignored, and a text may be a name or a display text. Words
    // shared by several groups show the order: reset finds the ISR row, auto the display format.
    // RM_BREAK_AT_MAIN in small letters finds the row of its alias.
    struct Case
    {
        const char* text;
        const char* name; // nullptr: no row
    };
    const Case cases[] = {
        {"Binary", "NUMBER_BASE_BINARY"},
        {"auto", "DISPLAY_FORMAT_AUTO"},
        {"yes", "1"},
        {"no", "0"},
        {"reset", "ISR_RESET"},
        {"\"Reset & Run\"", "RM_RESET_AND_RUN"},
        {"rm_reset_and_run", "RM_RESET_AND_RUN"},
        {"decimal", "NUMBER_BASE_DEC"},
        {"Hidden", "BP_STATE_ON_HIDDEN"},
        {"4 mhz", "FREQ_4_MHZ"},
        {"rm_break_at_main", "RM_BREAK_AT_SYMBOL"},
        {"DISPLAY_FORMAT_BINARY", "DISPLAY_FORMAT_BINARY"},
        {"DF_UNKNOWN", nullptr},
        {"", nullptr},
        {"nothing", nullptr},
    };
    for (const Case& c : cases) {
        const SCRIPT_CONST_INFO* row = Script::FindConst(c.text);
        if (c.name == nullptr) {
            EXPECT_EQ(row, nullptr) << c.text;
        } else {
            ASSERT_NE(row, nullptr) << c.text;
            EXPECT_STREQ(row->name, c.name) << c.text;
        }
    }
    EXPECT_EQ(Script::FindConst(static_cast<const char*>(nullptr)), nullptr);
}

TEST(ScriptConst, ConstToIntTextAndAlias)
{
    EXPECT_EQ(Script::ConstToInt("RM_BREAK_AT_MAIN"), 1);
    // A text that is no constant is read as a number with the usual prefixes, so 010 is octal 8.
    // The failure value -1 is itself a possible number, so callers cannot tell the two apart.
    EXPECT_EQ(Script::ConstToInt("0x10"), 16);
    EXPECT_EQ(Script::ConstToInt("010"), 8);
    EXPECT_EQ(Script::ConstToInt("OFF"), 0);
    EXPECT_EQ(Script::ConstToInt("\"-5\""), -5);
    EXPECT_EQ(Script::ConstToInt("nonsense"), -1);
    EXPECT_STREQ(Script::GetConstText("ISR_HARD_FAULT"), "HardFault");
    EXPECT_STREQ(Script::GetConstText("DF_UNKNOWN"), "");
    EXPECT_STREQ(Script::GetConstAlias("RM_BREAK_AT_MAIN"), "RM_BREAK_AT_SYMBOL");
    EXPECT_STREQ(Script::GetConstAlias("RM_BREAK_AT_SYMBOL"), "RM_BREAK_AT_MAIN");
    // Unlike FindConst, the alias lookup needs the exact case. It works in both directions between
    // the two names.
    EXPECT_EQ(Script::GetConstAlias("rm_break_at_main"), nullptr);
}

TEST(ScriptConst, GroupNames)
{
    EXPECT_STREQ(Util::AccessTypeName(2), "AT_READ_WRITE");
    EXPECT_STREQ(Util::AccessTypeName(4), "");
    EXPECT_STREQ(Util::AccessSizeName(4), "AW_WORD");
    EXPECT_STREQ(Util::AccessSizeName(3), "");
    EXPECT_STREQ(Util::ExceptionName(3), "ISR_HARD_FAULT");
    EXPECT_STREQ(Util::ExceptionName(15), "ISR_SYS_TICK");
    // Numbers without a name of their own, even gaps such as 7 and 10 or a negative one, fall back
    // to the external interrupt.
    for (int n : {7, 10, 13, 16, 200, -1})
        EXPECT_STREQ(Util::ExceptionName(n), "ISR_EXTERNAL_IRQ") << n;
    EXPECT_STREQ(Util::DeviceFamilyName(2), "DF_COLDFIRE");
    EXPECT_STREQ(Util::DeviceFamilyName(16), "DF_POWER_PC");
    // DF_UNKNOWN is returned for numbers outside the known families, although the table has no row
    // of that name.
    EXPECT_STREQ(Util::DeviceFamilyName(0), "DF_UNKNOWN");
    EXPECT_STREQ(Util::DeviceFamilyName(17), "DF_UNKNOWN");
    EXPECT_STREQ(Script::GetConstText(Util::DeviceFamilyName(14)), "Cortex-M4");
}

TEST(ScriptConst, WatchpointErrorText)
{
    // The top bit marks an error; without it the text is empty. Several low bits may be set, and a
    // fixed order picks one text: 0x06 gives the address text while 0x04 alone gives the data
    // text, and 0xC0 gives the access mask while 0x40 alone gives the value mask. No low bit at
    // all is an unknown error, but an unlisted one such as 0x100 gives an empty text.
    struct Case
    {
        U32 code;
        const char* text;
    };
    const Case cases[] = {
        {0x80000000u, "unknown error"},
        {0x80000021u, "no more events"},
        {0x80000006u, "no more address comparision units"},
        {0x80000004u, "no more data comparision units"},
        {0x800000E0u, "address mask invalid or not supported by target device"},
        {0x800000C0u, "access mask invalid or not supported by target device"},
        {0x80000040u, "value mask invalid or not supported by target device"},
        {0x80000100u, ""},
        {0x20u, ""},
        {0u, ""},
        {0xFFFFFFFFu, "no more events"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Util::WatchpointErrorText(int(c.code)), c.text) << std::hex << c.code;
}

TEST(ScriptConst, SpeedTexts)
{
    // MHz is used only for whole multiples; 1500000 is then written in plain Hz, not as 1500 kHz.
    // A negative speed gives 0 as text.
    struct Out
    {
        int hz;
        bool unit;
        const char* text;
    };
    const Out outs[] = {
        {0, true, "auto"},
        {0, false, "auto"},
        {65535, false, "adaptive"},
        {65535, true, "adaptive"},
        {-1, true, "0"},
        {12000, true, "12 kHz"},
        {4000000, true, "4 MHz"},
        {1500000, true, "1500000 Hz"},
        {999, true, "999 Hz"},
        {1000000, false, "1000000"},
        {2000000000, true, "2000 MHz"},
    };
    for (const Out& o : outs)
        EXPECT_STREQ(Util::SpeedToText(o.hz, o.unit), o.text) << o.hz;

    // A number without a unit is in Hz, and fractions take a point or a comma: 12,5kHz is 12500.
    // The result has to fit an int, so 5000 MHz fails with -1, as do negative speeds and a unit
    // without a number.
    struct In
    {
        const char* text;
        int hz;
    };
    const In ins[] = {
        {"AUTO", 0},
        {"Adaptive", 65535},
        {"0x10 kHz", 16000},
        {"Hz", -1},
        {"4 MHz", 4000000},
        {"12.5 kHz", 12500},
        {"12,5kHz", 12500},
        {"100", 100},
        {"\"8 MHz\"", 8000000},
        {"fast", -1},
        {"", -1},
        {"2147483647", 2147483647},
        {"2147483648", -1},
        {"5000 MHz", -1},
        {"-5", -1},
        {"99999999999999999999", -1},
        {"1.5 mhz", 1500000},
        {"010", 8},
    };
    for (const In& i : ins)
        EXPECT_EQ(Util::TextToSpeed(i.text), i.hz) << i.text;
    EXPECT_EQ(Util::TextToSpeed(nullptr), -1);

    // Round trips through the text with unit.
    for (int hz : {0, 65535, 1, 1000, 12000, 4000000, 1500000, 50000000})
        EXPECT_EQ(Util::TextToSpeed(Util::SpeedToText(hz, true)), hz) << hz;
}

TEST(ScriptConst, SpeedTextBufferIsPerThread)
{
    const char* mine = Util::SpeedToText(4000, true);
    std::string other;
    // The text is copied into a string inside the thread, because its buffer belongs to that
    // thread and ends with it. The join comes before the checks, so other is complete when it is
    // read, and mine has to survive the other call.
    std::thread([&] { other = Util::SpeedToText(8000000, true); }).join();
    EXPECT_STREQ(mine, "4 kHz");
    EXPECT_EQ(other, "8 MHz");
}

} // namespace
