/*
 * Checks App's command line parsing, version texts and directories, largely with tables of inputs
 * and expected results. SetProcessArguments and SetAppDir change state that later getters read, so
 * the tests that use them put a neutral value back at their end.
 */
#include "app/App.h"

#include <gtest/gtest.h>

namespace {

TEST(AppOptions, DebugSwitchMustBeAWholeExactArgument)
{
    // Case counts and the whole argument must fit: "--d" works as a short form, while "p.tvdebug"
    // is no switch although it ends in "debug".
    struct Case
    {
        QStringList args;
        bool debug;
    } cases[] = {
        {{"zelvo", "--debug"}, true}, {{"zelvo", "--d"}, true},       {{"zelvo", "--Debug"}, false},
        {{"zelvo", "-debug"}, false}, {{"zelvo", "--debugx"}, false}, {{"zelvo", "p.tvdebug"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(App::HasDebugSwitch(c.args), c.debug) << c.args.join(' ').toStdString();
}

TEST(AppOptions, LogFileAndInterval)
{
    // Unlike the debug switch, these names are found in other case and with blanks around them. A
    // missing interval value keeps the default 512, but one that is no number gives 0.
    struct Case
    {
        QStringList args;
        QByteArray path;
        U32 interval;
    } cases[] = {
        {{}, "", 512},
        {{"--logfile", "/tmp/a.log"}, "/tmp/a.log", 512},
        {{" --LOGFILE ", "  \"/tmp/with space.log\"  "}, "/tmp/with space.log", 512},
        {{"--logfile"}, "", 512},                            // last argument: no value
        {{"--logfile", "/a", "--logfile", "/b"}, "/a", 512}, // first with a value wins
        {{"--logfile", "\"\""}, "", 512},                    // empty value: no log file
        {{"--loginterval", "0"}, "", 0},
        {{"--loginterval", "abc"}, "", 0},
        {{"--loginterval", "4096", "--logfile", "x.log"}, "x.log", 4096},
        {{"--loginterval"}, "", 512},
    };
    for (const Case& c : cases) {
        const App::LogOptions o = App::ParseLogOptions(c.args);
        EXPECT_EQ(o.logFilePath, c.path) << c.args.join(' ').toStdString();
        EXPECT_EQ(o.logInterval, c.interval) << c.args.join(' ').toStdString();
    }
    // A path of 300 characters is cut to 255 without an error.
    const App::LogOptions longPath = App::ParseLogOptions({"--logfile", QString(300, 'p')});
    EXPECT_EQ(longPath.logFilePath.size(), 255);
}

TEST(AppOptions, ProjectArgumentSkipsOptionsAndTheirValues)
{
    // The value after an option must not pass for the project: with "--logfile z.log" alone the
    // result is empty. The program name does not count either.
    struct Case
    {
        QStringList args;
        QString project;
    } cases[] = {
        {{"zelvo", "p.tvdebug"}, "p.tvdebug"},
        {{"zelvo", "--debug", "p.tvdebug"}, "p.tvdebug"},
        {{"zelvo", "--logfile", "z.log", "--loginterval", "0", "p.tvdebug"}, "p.tvdebug"},
        {{"zelvo", "--logfile", "z.log"}, ""},
        {{"zelvo"}, ""},
    };
    for (const Case& c : cases) {
        App::SetProcessArguments(c.args);
        EXPECT_EQ(App::GetProjectArgument(), c.project) << c.args.join(' ').toStdString();
    }
    // "a b" is a single argument. GetCommandLine joins with blanks and adds no quotes, so its text
    // cannot be split back reliably.
    App::SetProcessArguments({"zelvo", "--logfile", "/tmp/x.log", "a b"});
    EXPECT_EQ(App::GetArguments(), (QStringList{"--logfile", "/tmp/x.log", "a b"}));
    EXPECT_STREQ(App::GetLogFilePath(), "/tmp/x.log");
    EXPECT_EQ(App::GetCommandLine(), "zelvo --logfile /tmp/x.log a b");
    // Without the option the path is a null pointer, not an empty string; callers have to test for
    // it.
    App::SetProcessArguments({"zelvo"});
    EXPECT_EQ(App::GetLogFilePath(), nullptr);
    EXPECT_EQ(App::GetLogInterval(), 512u);
}

TEST(AppIdentity, VersionLettersAndTitle)
{
    // 1 to 26 map to a to z. Above that it is "z" and two digits of n - 26, so 40 gives "z14".
    const std::pair<int, const char*> letters[] = {{-1, ""},  {0, ""},     {1, "a"},    {3, "c"},
                                                   {26, "z"}, {27, "z01"}, {40, "z14"}, {125, "z99"}};
    for (const auto& [n, text] : letters)
        EXPECT_EQ(App::GetVersionLetter(n), QString(text)) << n;
    EXPECT_EQ(App::GetVersionString(), "V2.40c");
    // The first flag brings the version, the second the longer name.
    EXPECT_EQ(App::GetProductTitle(true, true), "Zelvo - The Tarvo Debugger V2.40c");
    EXPECT_EQ(App::GetProductTitle(false, false), "Zelvo");
    EXPECT_EQ(App::GetProductTitle(true, false), "Zelvo V2.40c");
    EXPECT_EQ(App::GetCompanyName(), "Halvik");
}

TEST(AppIdentity, DirectoriesBelowTheApplicationDirectory)
{
    // The directory is given without a slash at its end, while the folders below it come back with
    // one, ready for a file name.
    App::SetAppDir("/opt/zelvo");
    EXPECT_EQ(App::GetAppDir(), "/opt/zelvo");
    EXPECT_EQ(App::GetAppBundleDir(), "/opt/zelvo");
    EXPECT_EQ(App::GetConfigDir(), "/opt/zelvo/Config/");
    EXPECT_EQ(App::GetLibDir(), "/opt/zelvo/Lib/");
    EXPECT_EQ(App::GetDocDir(), "/opt/zelvo/Doc/");
    EXPECT_EQ(App::GetPluginDir(), "/opt/zelvo/Plugins/");
    EXPECT_EQ(App::GetPeripheralsDir(), "/opt/zelvo/Config/Peripherals/");
    App::SetAppDir(QString());
}

} // namespace
