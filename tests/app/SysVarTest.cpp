/*
 * Exercises the table of system variables: its rows, lookup, parsing and formatting of values,
 * defaults, the modified flag, the ids served by a device, and stored preferences. The variables
 * are process-wide, so the fixture redirects QSettings to a temporary directory, fills a fake
 * device, registers its binding and only then resets, since the reset is what puts the binding
 * into effect. The persistence test works differently: it starts this same binary twice as a child
 * process, where a static initialiser does the work and exits before gtest's main.
 */
#include "app/SysVar.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// A stand-in for the device object's three values.
std::atomic<U32> g_device[3];
std::atomic<int> g_devicesCreated{0};
// The lambdas capture nothing, so they reach the device through globals. An id becomes an array
// slot by subtracting VAR_TIF_SPEED, which holds only for the three consecutive ids starting
// there; another id would index outside g_device.
const SYSVAR_DEVICE_BINDING kDeviceBinding = {
    [] { ++g_devicesCreated; },
    [](int id) { return g_device[id - VAR_TIF_SPEED].load(); },
    [](int id, U32 value) { g_device[id - VAR_TIF_SPEED].store(value); },
};

const SYSVAR_INFO* Var(int id)
{
    return SYSVAR_GetInfo(id);
}

// The odd start value exposes a getter that reports success but writes nothing, since no test
// expects 0xDEADBEEF.
U32 Current(int id)
{
    U32 value = 0xDEADBEEF;
    EXPECT_EQ(SYSVAR_GetValue(Var(id), &value), 0) << id;
    return value;
}

// Runs before gtest's main when the persistence test starts this binary as a child: one
// process saves, the next loads, each under the configuration directory the parent chose.
int RunPersistenceChild()
{
    const char* mode = std::getenv("ZELVO_SYSVAR_CHILD");
    // In the ordinary test run the variable is unset, and returning lets start-up go on to gtest's
    // main.
    if (mode == nullptr) return 0;
    SYSVAR_ResetDefaults();
    if (std::string(mode) == "save") {
        // Line numbers are changed with also-saved set, the tab spacing for the session only. The
        // loading child must therefore print "0 2": the stored 0 and the default tab spacing of 2,
        // not 7.
        SYSVAR_SetValue(Var(PREF_SHOW_LINE_NUMBERS), 0, true);
        SYSVAR_SetValue(Var(PREF_TAB_SPACING), 7, false);
        std::exit(SYSVAR_SavePreferences() == 0 ? 0 : 2);
    }
    // Saving and loading fail with different exit codes, 2 and 3, so the parent's assertion
    // message tells which step broke.
    if (SYSVAR_LoadPreferences() != 0) std::exit(3);
    U32 lineNumbers = 0, tabs = 0;
    SYSVAR_GetValue(Var(PREF_SHOW_LINE_NUMBERS), &lineNumbers);
    SYSVAR_GetValue(Var(PREF_TAB_SPACING), &tabs);
    std::printf("%u %u\n", lineNumbers, tabs);
    std::fflush(stdout);
    std::exit(0);
}
// The variable exists only for the side effect of its initialiser; in a child process the call
// ends in std::exit and does not return.
const int g_child = RunPersistenceChild();

// Gives each test a private settings directory and a bound fake device, with the variables back at
// their defaults before and after the test.
class SysVarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its own
        // directory.
        ASSERT_TRUE(m_config.isValid());
        // Never the user's own settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
        // QSettings keeps a path per format, so both are redirected. The change does not reach
        // QSettings objects that already exist, so it has to come before one is opened.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
        for (auto& value : g_device)
            value.store(0);
        // A recognisable speed shows that reads really come from the device: ValueTexts expects
        // "12345 Hz" and DeviceIdsFailUntilBound expects 12345 back.
        g_device[0].store(12345);
        // Registration has to precede the reset, because device ids start to work only at the next
        // SYSVAR_ResetDefaults.
        SYSVAR_SetDeviceBinding(&kDeviceBinding);
        SYSVAR_ResetDefaults();
    }
    void TearDown() override
    {
        // Unregistering and then resetting is the same sequence after which
        // DeviceIdsFailUntilBound sees the device ids fail, so the next test does not start with
        // this binding.
        SYSVAR_SetDeviceBinding(nullptr);
        SYSVAR_ResetDefaults();
    }
    QTemporaryDir m_config;
};

TEST_F(SysVarTest, TableRows)
{
    // Valid ids run from 0 to SYSVAR_COUNT - 1; the ids just outside give a null row instead of a
    // neighbouring record.
    EXPECT_EQ(Var(-1), nullptr);
    EXPECT_EQ(Var(SYSVAR_COUNT), nullptr);
    EXPECT_STREQ(Var(0)->name, "VAR_RESET_MODE");
    EXPECT_STREQ(Var(4)->description, "Enable / Disable Kivet Terminal IO");
    EXPECT_STREQ(Var(5)->label, "TIFSpeedHZ");
    EXPECT_STREQ(Var(13)->name, "VAR_BREAK_AT_THIS_SYMBOL");
    EXPECT_STREQ(Var(17)->name, "PREF_SHOW_LINE_NUMBERS");
    EXPECT_STREQ(Var(31)->description, "Open the most recent poject on startup");
    EXPECT_STREQ(Var(31)->label, "Open the most recent project on startup");
    EXPECT_STREQ(Var(40)->name, "PREF_DIALOG_SHOW_DNSA");
    EXPECT_STREQ(Var(40)->description, "Show dialog option \"Do not show again\"");
    EXPECT_STREQ(Var(40)->label, Var(40)->description);
    EXPECT_STREQ(Var(25)->choices, "Off=0,Current Line=1,All Lines=2,Every 5 Lines=3,Every 10 Lines=4");

    EXPECT_STREQ(Var(0)->type->GetTypeName(), "string selection");
    EXPECT_STREQ(Var(7)->type->GetTypeName(), "unsigned int");
    EXPECT_STREQ(Var(8)->type->GetTypeName(), "unsigned int");
    EXPECT_STREQ(Var(13)->type->GetTypeName(), "string");
    // Both types report the name "unsigned int", so only the type pointer tells a speed from a
    // plain number.
    EXPECT_EQ(Var(8)->type, &SYSVAR_TYPE_SPEED);
    EXPECT_EQ(Var(7)->type, &SYSVAR_TYPE_UINT);

    struct Default
    {
        int id;
        U32 value;
    };
    // No device id appears in this list: those rows read whatever the device holds, not a default
    // from the table.
    for (const Default& d : {Default{0, 0},
                             {12, 1},
                             {14, 1000},
                             {15, 4},
                             {16, 1},
                             {17, 1},
                             {21, 0},
                             {25, 2},
                             {29, 2},
                             {31, 0},
                             {40, 1}})
        EXPECT_EQ(Current(d.id), d.value) << d.id;
    // A string row has no number for Current to read, so its default is checked through its text.
    EXPECT_EQ(SYSVAR_GetValueText(Var(13)), "main");

    // Every selection's default is one of its choices, so it has a name.
    for (int id = 0; id < SYSVAR_COUNT; ++id) {
        EXPECT_EQ(SYSVAR_GetIndex(Var(id)), id);
        if (SYSVAR_IsSelection(Var(id))) {
            EXPECT_TRUE(SYSVAR_GetChoiceValues(Var(id)).contains(*Var(id)->defaultValue)) << id;
        }
    }
}

TEST_F(SysVarTest, FindByName)
{
    struct Case
    {
        const char* text;
        int id; // -1: none
    };
    // Names match in any case but only as a whole, so "VAR_" finds nothing. Other text is read as
    // an id with C prefixes: "0x10" is 16, "010" is octal 8, and "41" lies beyond the last row.
    const Case cases[] = {
        {"var_Reset_MODE", 0},         {"0x10", 16}, {"41", -1},  {"5", 5}, {"010", 8}, {"40", 40},
        {"pref_dialog_show_dnsa", 40}, {"", -1},     {"VAR_", -1}};
    for (const Case& c : cases) {
        const SYSVAR_INFO* info = SYSVAR_FindByName(c.text);
        EXPECT_EQ(info == nullptr ? -1 : SYSVAR_GetIndex(info), c.id) << c.text;
    }
    // The copy has the same contents as row 0 but lies outside the table, so the index has to
    // follow from the record's address.
    SYSVAR_INFO outside = *Var(0);
    EXPECT_EQ(SYSVAR_GetIndex(&outside), -1);
    EXPECT_EQ(SYSVAR_GetIndex(nullptr), -1);
}

TEST_F(SysVarTest, TextToValueOrder)
{
    struct Case
    {
        int id;
        const char* text;
        U32 value;
        bool ok;
    };
    // For a selection, a number is tried as a choice value first and as a position in the list
    // second. With VAR_ACCESS_WIDTH, "2" is the value 2, while "3" is no value and so picks the
    // entry at index 3, which is 4. A failure returns U32(-1) for the selection and string rows
    // but 0 for the numeric ones. As 0 is also a good result, for example for "max", callers have
    // to look at the ok flag.
    const Case cases[] = {
        {VAR_RESET_MODE, "reset & run", 2, true},      // choice name, any case
        {VAR_RESET_MODE, "RM_RESET_AND_RUN", 2, true}, // script constant
        {VAR_RESET_MODE, "1", 1, true},                // choice value
        {VAR_RESET_MODE, "7", U32(-1), false},         // neither value nor index
        {VAR_RESET_MODE, "garbage", U32(-1), false},
        {VAR_ACCESS_WIDTH, "2", 2, true}, // value before index
        {VAR_ACCESS_WIDTH, "3", 4, true}, // index 3
        {VAR_TIF_SPEED, "3", 2000, true},
        {VAR_TIF_SPEED, "4 MHz", 4000000, true},
        {VAR_TIF_SPEED, "adaptive", 65535, true}, // constant FREQ_ADAPTIVE
        {VAR_SEMIHOSTING_ENABLED, "ON", 1, true},
        {VAR_HSS_SPEED, "max", 0, true},
        {VAR_SWO_SPEED, "6 MHz", 6000000, true}, // no range check here
        {VAR_SWO_SPEED, "0x10", 16, true},
        {VAR_SWO_SPEED, "-5", 0, false},
        {VAR_SWO_SPEED, "3000 MHz", 0, false},            // beyond 32 bits signed
        {VAR_TIF_SCAN_CHAIN_LEN, "4294967297", 0, false}, // never wrapped
        {VAR_BREAK_AT_THIS_SYMBOL, "main", U32(-1), false},
    };
    for (const Case& c : cases) {
        // Starting from the opposite of the expected flag catches a call that never sets it.
        bool ok = !c.ok;
        EXPECT_EQ(SYSVAR_TextToValue(Var(c.id), c.text, &ok), c.value) << c.id << " " << c.text;
        EXPECT_EQ(ok, c.ok) << c.id << " " << c.text;
        // Converting a text is only a query; storing the result would mark the variable as
        // modified.
        EXPECT_FALSE(SYSVAR_IsModified(Var(c.id))) << c.id;
    }
    bool ok = true;
    SYSVAR_TextToValue(nullptr, "1", &ok);
    EXPECT_FALSE(ok);
}

TEST_F(SysVarTest, UIntParseCodes)
{
    const SYSVAR_INFO* len = Var(VAR_TIF_SCAN_CHAIN_LEN);
    struct Case
    {
        const char* text;
        int code;
        U32 stored; // the device value afterwards
    };
    // The leading number counts and trailing text is ignored, so "12abc" stores 12. Code -4 stands
    // for text without a number, -2 for a negative one and -3 for one above the limit of
    // 1000000000. In 32 bits 4294967297 would wrap to 1, so it has to be refused before it is
    // narrowed. The order of the rows matters: a refused text must leave the value of the last
    // accepted one.
    const Case cases[] = {
        {"0x1F", 0, 31},       {"", -4, 31},          {"   ", -4, 31},        {"x12", -4, 31},
        {"-1", -2, 31},        {"12abc", 0, 12},      {" 7", 0, 7},           {"0x", -4, 7},
        {"1000000001", -3, 7}, {"4294967297", -3, 7}, {"0x100000000", -3, 7}, {"1000000000", 0, 1000000000},
    };
    for (const Case& c : cases) {
        // The reset clears the modified flag, so each row has to set it anew. It leaves the device
        // alone, which is why 31 from the first row is still there until "12abc" replaces it.
        SYSVAR_ResetDefaults();
        EXPECT_EQ(SYSVAR_SetText(len, c.text, 0), c.code) << c.text;
        EXPECT_EQ(g_device[2].load(), c.stored) << c.text;
        EXPECT_TRUE(SYSVAR_IsModified(len)) << c.text; // even when the text is refused
    }
    EXPECT_EQ(SYSVAR_SetText(len, nullptr, 0), -1);
}

TEST_F(SysVarTest, SpeedParseAndText)
{
    const SYSVAR_INFO* swo = Var(VAR_SWO_SPEED);
    EXPECT_EQ(SYSVAR_SetText(swo, "6 MHz", 0), 0);
    EXPECT_EQ(Current(VAR_SWO_SPEED), 6000000u);
    EXPECT_EQ(SYSVAR_GetValueText(swo), "6 MHz");
    // 2001 MHz still fits a signed 32-bit number and fails on the row's limit of 2000000000,
    // giving -3. 3000 MHz does not fit, so it is refused with -2, as unreadable text is.
    EXPECT_EQ(SYSVAR_SetText(swo, "2001 MHz", 0), -3);
    EXPECT_EQ(SYSVAR_SetText(swo, "fast", 0), -2);
    EXPECT_EQ(SYSVAR_SetText(swo, "3000 MHz", 0), -2);
    EXPECT_EQ(Current(VAR_SWO_SPEED), 6000000u);
    EXPECT_EQ(SYSVAR_SetText(swo, "1500000", 1), 0);
    // The value is no whole number of MHz, and it is then shown in Hz, not as 1500 kHz.
    EXPECT_EQ(SYSVAR_GetValueText(swo), "1500000 Hz");
    EXPECT_EQ(Var(VAR_SWO_SPEED)->saved->load(), 1500000u);
}

TEST_F(SysVarTest, SelectionParse)
{
    const SYSVAR_INFO* reset = Var(VAR_RESET_MODE);
    EXPECT_EQ(SYSVAR_SetText(reset, "\"Reset & Run\"", 1), 0); // exact name, quotes removed
    EXPECT_EQ(Current(VAR_RESET_MODE), 2u);
    EXPECT_EQ(reset->saved->load(), 2u);
    EXPECT_EQ(SYSVAR_SetText(reset, "rm_break_at_main", 0), 0); // through the old constant name
    EXPECT_EQ(Current(VAR_RESET_MODE), 1u);
    // With 0 as last argument only the current value moved to 1; the saved copy still holds the 2
    // from the first call.
    EXPECT_EQ(reset->saved->load(), 2u);
    EXPECT_EQ(SYSVAR_SetText(reset, "7", 0), -1);
    EXPECT_EQ(Current(VAR_RESET_MODE), 1u);
    // A selection can live in the device too: the choice name becomes 4000000 and goes through the
    // binding's store callback.
    EXPECT_EQ(SYSVAR_SetText(Var(VAR_TIF_SPEED), "4 MHz", 0), 0);
    EXPECT_EQ(g_device[0].load(), 4000000u);
}

TEST_F(SysVarTest, StringVariable)
{
    const SYSVAR_INFO* symbol = Var(VAR_BREAK_AT_THIS_SYMBOL);
    EXPECT_TRUE(SYSVAR_IsString(symbol));
    EXPECT_FALSE(SYSVAR_IsSelection(symbol));
    const std::string hundred(100, 'a');
    // A text of 100 characters is accepted but cut to 99. One of 101 is refused with -1 and leaves
    // the stored text as it was.
    EXPECT_EQ(SYSVAR_SetText(symbol, hundred.c_str(), 0), 0);
    EXPECT_EQ(SYSVAR_GetValueText(symbol), QString(99, u'a'));
    EXPECT_EQ(SYSVAR_SetText(symbol, std::string(101, 'b').c_str(), 0), -1);
    EXPECT_EQ(SYSVAR_GetValueText(symbol), QString(99, u'a'));
    EXPECT_EQ(SYSVAR_SetText(symbol, "Reset_Handler", 1), 0);
    EXPECT_STREQ(symbol->savedText, "Reset_Handler");
    // The explicit value means nothing for a string row, which returns its text regardless.
    EXPECT_EQ(SYSVAR_GetValueText(symbol, 5), "Reset_Handler");
    // A string row has no number, so the numeric setter and getter both report -1.
    EXPECT_EQ(SYSVAR_SetValue(symbol, 1, true), -1);
    U32 unused = 0;
    EXPECT_EQ(SYSVAR_GetValue(symbol, &unused), -1);
}

TEST_F(SysVarTest, ChoicesRangesAndBooleans)
{
    struct Range
    {
        int id;
        const char* text;
    };
    // For a selection the range spans its lowest and highest choice value, as in "1 - 4" for the
    // trace port width. The string row has no limits to show and gives the full 32-bit range.
    for (const Range& r : {Range{VAR_RESET_MODE, "0 - 2"},
                           {VAR_TIF_SPEED, "0 - 50000000"},
                           {VAR_TIF_SCAN_CHAIN_LEN, "0 - 1000000000"},
                           {VAR_HSS_SPEED, "0 - 10000"},
                           {VAR_BREAK_AT_THIS_SYMBOL, "0 - 4294967295"},
                           {VAR_TRACE_PORT_WIDTH, "1 - 4"}})
        EXPECT_EQ(SYSVAR_GetRangeText(Var(r.id)), r.text) << r.id;
    EXPECT_EQ(SYSVAR_GetRangeText(nullptr), "");

    EXPECT_EQ(SYSVAR_GetChoiceNames(Var(PREF_LINE_NUMBER_FREQ)),
              QStringList({"Off", "Current Line", "All Lines", "Every 5 Lines", "Every 10 Lines"}));
    // A numeric row has no choice names, but its values are its two limits, here 0 and 2000000000.
    // Code that lists choices has to check the names or the type first.
    EXPECT_TRUE(SYSVAR_GetChoiceNames(Var(VAR_SWO_SPEED)).isEmpty());
    EXPECT_EQ(SYSVAR_GetChoiceValues(Var(VAR_SWO_SPEED)), QList<U32>({0, 2000000000}));
    EXPECT_EQ(SYSVAR_GetChoiceValues(Var(VAR_TIF_SPEED)).at(1), 65535u);

    for (int id = 0; id < SYSVAR_COUNT; ++id) {
        // Within the table, the boolean rows are those with exactly this choice text. The custom
        // record further down shows that "off=0,on=1" counts as boolean too.
        const bool noYes = qstrcmp(Var(id)->choices, "no=0,yes=1") == 0;
        EXPECT_EQ(SYSVAR_IsBoolean(Var(id)), noYes) << id;
    }
    EXPECT_FALSE(SYSVAR_IsBoolean(nullptr));

    // A record whose type has no name is a selection unless its choices are a range.
    const SYSVAR_TYPE nameless = {nullptr, nullptr, nullptr};
    SYSVAR_INFO custom{"X", "",           &nameless, nullptr, nullptr, nullptr,
                       "",  "off=0,on=1", nullptr,   nullptr, nullptr};
    EXPECT_TRUE(SYSVAR_IsSelection(&custom));
    EXPECT_TRUE(SYSVAR_IsBoolean(&custom));
    custom.choices = "SysVarMin=0,SysVarMax=5";
    EXPECT_FALSE(SYSVAR_IsSelection(&custom));
    // The type has no functions at all, so setting must fail with -1 and formatting must give an
    // empty text instead of calling through a null pointer.
    EXPECT_EQ(SYSVAR_SetText(&custom, "1", 0), -1);
    EXPECT_EQ(SYSVAR_GetValueText(&custom), "");
}

TEST_F(SysVarTest, ValueTexts)
{
    struct Case
    {
        int id;
        U32 value;
        const char* text;
    };
    // A value that has a choice name shows that name. Other speeds get a larger unit when it
    // divides them evenly: 7000 is "7 kHz", while 1234 stays "1234 Hz". Values outside the choices
    // or above the limit, such as 7 or 2000000000, are still printed as plain numbers.
    const Case cases[] = {
        {VAR_TIF_SPEED, 1234, "1234 Hz"},
        {VAR_TIF_SPEED, 4000000, "4 MHz"},
        {VAR_TIF_SPEED, 0, "Auto Speed"},
        {VAR_TIF_SPEED, 65535, "Adaptive Speed"},
        {VAR_TIF_SPEED, 7000, "7 kHz"},
        {VAR_RESET_MODE, 7, "7"},
        {VAR_RESET_MODE, 1, "Reset & Break At Symbol"},
        {VAR_HSS_SPEED, 3, "3 Hz"},
        {VAR_HSS_SPEED, 0, "max"},
        {VAR_SWO_CPU_SPEED, 72000000, "72 MHz"},
        {VAR_TIF_SCAN_CHAIN_LEN, 5, "5"},
        {VAR_TIF_SCAN_CHAIN_LEN, 2000000000, "2000000000"},
        {PREF_SHOW_LINE_NUMBERS, 0, "no"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SYSVAR_GetValueText(Var(c.id), c.value), c.text) << c.id << " " << c.value;
        EXPECT_FALSE(SYSVAR_IsModified(Var(c.id)));
    }
    EXPECT_EQ(g_device[0].load(), 12345u); // formatting an explicit value stores nothing
    EXPECT_EQ(SYSVAR_GetValueText(Var(VAR_TIF_SPEED)), "12345 Hz");
    EXPECT_EQ(SYSVAR_GetValueText(Var(VAR_CONNECT_MODE)), "Download & Reset Program");
    EXPECT_EQ(SYSVAR_GetValueText(nullptr), "");
}

TEST_F(SysVarTest, SetValueModifiedAndReset)
{
    const SYSVAR_INFO* kvt = Var(VAR_KVT_ENABLED);
    // With also-saved false only the current value changes. The saved copy stays 0, so a later
    // save of preferences would not pick up such a session value.
    EXPECT_EQ(SYSVAR_SetValue(kvt, 1, false), 0);
    EXPECT_EQ(Current(VAR_KVT_ENABLED), 1u);
    EXPECT_EQ(kvt->saved->load(), 0u);
    EXPECT_TRUE(SYSVAR_IsModified(kvt));
    EXPECT_EQ(SYSVAR_SetValue(Var(PREF_TAB_SPACING), 4, true), 0);
    EXPECT_EQ(Var(PREF_TAB_SPACING)->saved->load(), 4u);
    EXPECT_EQ(SYSVAR_SetValue(Var(VAR_TIF_SPEED), 2000, false), 0);
    EXPECT_EQ(g_device[0].load(), 2000u);
    EXPECT_EQ(SYSVAR_SetValue(nullptr, 1, false), -1);

    const int created = g_devicesCreated.load();
    // A reset runs the binding's create callback exactly once and puts both the current and the
    // saved values back, so the saved tab spacing returns from 4 to 2.
    SYSVAR_ResetDefaults();
    EXPECT_EQ(g_devicesCreated.load(), created + 1);
    EXPECT_EQ(g_device[0].load(), 2000u); // the device keeps its own values
    EXPECT_EQ(Current(VAR_TIF_SPEED), 2000u);
    EXPECT_EQ(Current(VAR_KVT_ENABLED), 0u);
    EXPECT_EQ(Var(PREF_TAB_SPACING)->saved->load(), 2u);
    for (int id = 0; id < SYSVAR_COUNT; ++id)
        EXPECT_FALSE(SYSVAR_IsModified(Var(id))) << id;
}

TEST_F(SysVarTest, DeviceIdsFailUntilBound)
{
    SYSVAR_SetDeviceBinding(nullptr);
    SYSVAR_ResetDefaults();
    // Without a device these ids must report failure from every accessor, and the text form is
    // empty rather than a made-up number.
    for (int id : {VAR_TIF_SPEED, VAR_TIF_SCAN_CHAIN_POS, VAR_TIF_SCAN_CHAIN_LEN}) {
        U32 value = 0;
        EXPECT_EQ(SYSVAR_GetValue(Var(id), &value), -1) << id;
        EXPECT_EQ(SYSVAR_SetValue(Var(id), 1, false), -1) << id;
        EXPECT_EQ(SYSVAR_SetText(Var(id), "1", 0), -1) << id;
        EXPECT_EQ(SYSVAR_GetValueText(Var(id)), "") << id;
    }
    // Slot 1 belongs to VAR_TIF_SCAN_CHAIN_POS; a refused write of 1 must not have reached the
    // device.
    EXPECT_EQ(g_device[1].load(), 0u);
    // Registering alone does not bind: the next reset does.
    SYSVAR_SetDeviceBinding(&kDeviceBinding);
    U32 value = 0;
    EXPECT_EQ(SYSVAR_GetValue(Var(VAR_TIF_SPEED), &value), -1);
    SYSVAR_ResetDefaults();
    EXPECT_EQ(Current(VAR_TIF_SPEED), 12345u);
}

TEST_F(SysVarTest, DeviceThreadReadsWhileGuiWrites)
{
    std::atomic<bool> stop{false};
    // The writer alternates between 0 and 1, so another value seen here would be a torn or foreign
    // one. The local starts at 0 and so passes even before the first write.
    std::thread reader([&] {
        U32 value = 0;
        while (!stop.load()) {
            SYSVAR_GetValue(Var(VAR_SWO_ENABLED), &value);
            EXPECT_LE(value, 1u);
        }
    });
    for (int i = 0; i < 2000; ++i)
        SYSVAR_SetValue(Var(VAR_SWO_ENABLED), U32(i & 1), false);
    // The flag has to be set before the join, or the reader's loop would never end.
    stop.store(true);
    reader.join();
}

TEST_F(SysVarTest, PreferencesSaveSavedCopiesAndLoadChecksValues)
{
    SYSVAR_SetValue(Var(PREF_SHOW_SYMBOL_ICONS), 1, true);
    // Saving writes the saved copies, not the current values, so the file must hold 1 for this
    // preference although the session shows 0.
    SYSVAR_SetValue(Var(PREF_LOCK_HEADER_BAR), 0, false); // the session only
    ASSERT_EQ(SYSVAR_SavePreferences(), 0);
    {
        // The block limits the life of this object: its destructor writes the damaged values out
        // before SYSVAR_LoadPreferences reads them.
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Halvik", "Zelvo");
        settings.beginGroup("AppData/Preferences/Preferences");
        EXPECT_EQ(settings.value("PREF_SHOW_SYMBOL_ICONS").toInt(), 1);
        EXPECT_EQ(settings.value("PREF_LOCK_HEADER_BAR").toInt(), 1);
        // Exactly one key per preference: the VAR_ rows before SYSVAR_FIRST_PREF are not stored.
        EXPECT_EQ(settings.allKeys().size(), SYSVAR_COUNT - SYSVAR_FIRST_PREF);
        // A damaged file: each bad value falls back to its default.
        settings.setValue("PREF_SHOW_LINE_NUMBERS", "abc");
        settings.setValue("PREF_TAB_SPACING", 9);
        settings.setValue("PREF_LINE_NUMBER_FREQ", -1);
        // This is 2^32, which would wrap to 0 in 32 bits. Finding the default of 1 after loading
        // shows that the range is checked first.
        settings.setValue("PREF_ASM_SHOW_LABELS", "4294967296");
        settings.setValue("PREF_SHOW_INT_TEXT", 1);
        settings.remove("PREF_SHOW_SHORT_TEXT");
    }
    // Returning to the defaults first makes sure that the values checked below do not linger from
    // the session above.
    SYSVAR_ResetDefaults();
    ASSERT_EQ(SYSVAR_LoadPreferences(), 0);
    EXPECT_EQ(Current(PREF_SHOW_SYMBOL_ICONS), 1u);
    EXPECT_EQ(Current(PREF_LOCK_HEADER_BAR), 1u);
    EXPECT_EQ(Current(PREF_SHOW_LINE_NUMBERS), 1u);
    EXPECT_EQ(Current(PREF_TAB_SPACING), 2u);
    EXPECT_EQ(Current(PREF_LINE_NUMBER_FREQ), 2u);
    EXPECT_EQ(Current(PREF_ASM_SHOW_LABELS), 1u);
    EXPECT_EQ(Current(PREF_SHOW_INT_TEXT), 1u);
    EXPECT_EQ(Current(PREF_SHOW_SHORT_TEXT), 0u);
    // Loading fills the saved copy along with the current value, so the next save writes the
    // loaded preferences back instead of the defaults.
    EXPECT_EQ(Var(PREF_SHOW_INT_TEXT)->saved->load(), 1u);
}

// One process sets a preference with and another without also-saved and saves; a second
// process loads: only the first change survives.
TEST(SysVarPersistence, SurvivesAcrossProcesses)
{
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // On Linux this link names the running executable, so the child can be started whatever the
    // working directory is.
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    ASSERT_FALSE(self.isEmpty());
    auto run = [&](const char* mode, QByteArray* output) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // QSettings::setPath affects only the calling process, so the child is redirected through
        // its environment, where QSettings looks up the user's configuration directory.
        env.insert("XDG_CONFIG_HOME", config.path());
        env.insert("ZELVO_SYSVAR_CHILD", mode);
        child.setProcessEnvironment(env);
        // The filter excludes every test. Should the child mode not take over, the binary would
        // run nothing rather than start this test again in an endless chain.
        child.start(self, {"--gtest_filter=-*"});
        // A timeout or a crash gives -1, which neither child mode returns. Leaving the lambda
        // destroys the QProcess, which also kills a child that is still running.
        if (!child.waitForFinished(60000)) return -1;
        *output = child.readAllStandardOutput();
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    };
    QByteArray output;
    // The loading child depends on the file written here, so a failed save ends the test at once.
    ASSERT_EQ(run("save", &output), 0);
    // The store lies under the configuration directory, in the organisation's folder.
    QSettings file(config.filePath("Halvik/Zelvo.conf"), QSettings::IniFormat);
    EXPECT_EQ(file.value("AppData/Preferences/Preferences/PREF_SHOW_LINE_NUMBERS").toInt(), 0);
    ASSERT_EQ(run("load", &output), 0);
    EXPECT_EQ(output.trimmed(), "0 2");
}

} // namespace
