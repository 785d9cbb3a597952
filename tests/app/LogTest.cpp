/*
 * Drives the log writer with a real file in a temporary directory and checks what arrives on
 * standard output, in the console lines and in the file. The flags of a message select its
 * destinations and prefixes. The fixture sets arguments, debug mode and the console window state
 * for the process and takes them back afterwards; tests that need another interval or no file
 * close the log and set it up again.
 */
#include "app/Log.h"
#include "app/App.h"
#include "app/ConsoleLines.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class LogWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath("z.log");
        // Must come before OpenLogFile, since GetLogFilePath reads the path from these arguments.
        App::SetProcessArguments({"zelvo", "--logfile", m_path, "--loginterval", "0"});
        ASSERT_TRUE(App::OpenLogFile(App::GetLogFilePath()));
        App::SetDebugMode(true);
        CConsoleLines::SetWindowConstructed(true);
        // Removes lines left from earlier tests, which would upset the line counts.
        CConsoleLines::Take();
    }
    void TearDown() override
    {
        // Also runs after a test that has closed the file itself, so closing twice has to work.
        App::CloseLogFile();
        App::SetDebugMode(false);
        CConsoleLines::SetWindowConstructed(false);
        CConsoleLines::Take();
        App::SetProcessArguments({"zelvo"});
    }
    QByteArray FileText()
    {
        // Lines wait in a buffer, so without the flush the file would lack the latest ones.
        App::FlushLogFile();
        QFile f(m_path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    QTemporaryDir m_dir;
    QString m_path;
};

TEST_F(LogWriterTest, PrefixesAndColoursPerDestination)
{
    // The severity prefix appears on standard output but not in the console, where errors have a
    // colour instead. With equal flags "sym" gets its source in front and "Elf" does not; the same
    // goes for "probe info" and "Tarvo". Blanks and line ends at the end of the text are removed.
    struct Case
    {
        const char* text;
        U32 flags;
        const char* stdoutLine; // nullptr: not on standard output
        const char* consoleLine;
        U32 colour; // ARGB, 0 for the default
    } cases[] = {
        {"warn", 0x1A, "[W] warn\n", nullptr, 0},
        {"sym", 0x119, " i  ElfLib: sym\n", nullptr, 0},
        {"Elf", 0x119, " i  Elf\n", nullptr, 0},
        {"probe failed", 0x244, "[E] Tarvo: probe failed\n", "Tarvo: probe failed", 0xFFB22222u},
        {"probe info", 0x241, " i  Tarvo: probe info\n", "Tarvo: probe info", 0xFF00008Bu},
        {"Tarvo", 0x241, " i  Tarvo\n", "Tarvo", 0xFF00008Bu},
        {"plain  \r\n\n", 0x41, " i  plain\n", "plain", 0},
        {"console only", 0x20, nullptr, "console only", 0},
        {"error", 0x3C, "[E] error\n", "error", 0xFFB22222u},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(App::LogMessage(c.text, c.flags), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.stdoutLine ? c.stdoutLine : "") << c.text;
        const QList<CConsoleLines::Line> lines = CConsoleLines::Take();
        if (c.consoleLine) {
            ASSERT_EQ(lines.size(), 1) << c.text;
            EXPECT_EQ(lines[0].text, c.consoleLine);
            EXPECT_EQ(lines[0].colour, c.colour) << c.text;
        } else {
            EXPECT_TRUE(lines.isEmpty()) << c.text;
        }
    }
    // An empty or null text is refused with -1, where a logged message returns 0.
    EXPECT_EQ(App::LogMessage("", 0x41), -1);
    EXPECT_EQ(App::LogMessage(nullptr, 0x41), -1);
}

TEST_F(LogWriterTest, FileGetsOneSeverityPrefixPerLine)
{
    App::LogMessage("first", 0x1A);
    App::LogMessage("second", 0x119);
    App::LogMessage("not for the file", 0x28);
    EXPECT_EQ(FileText(), "[W] first\n i  ElfLib: second\n");
}

TEST_F(LogWriterTest, OverlongLineIsCutWithoutPrefixes)
{
    // The limit is 2047 characters before the line end. For the second text, 2036 + 8 for "ElfLib:
    // " is 2044 and fits; 4 more for " i  " would make 2048, so that prefix is left out.
    const std::string text(3000, 'x');
    testing::internal::CaptureStdout();
    App::LogMessage(text.c_str(), 0x119);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string(2047, 'x') + "\n");
    // 2036 characters leave room for the source prefix but not for the severity prefix too.
    const std::string near(2036, 'y');
    testing::internal::CaptureStdout();
    App::LogMessage(near.c_str(), 0x119);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ElfLib: " + near + "\n");
}

TEST_F(LogWriterTest, GrownFileIsCutBeforeTheNextBlock)
{
    // Closed so that the test can grow the file itself; the inner block closes big again before
    // the log reopens it.
    App::CloseLogFile();
    {
        QFile big(m_path);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(16000001));
    }
    ASSERT_TRUE(App::OpenLogFile(App::GetLogFilePath()));
    App::LogMessage("one", 0x11);
    App::LogMessage("two", 0x11); // writes "one" first
    QFile f(m_path);
    // The file is cut to 16000 bytes and then gets the 8 bytes of " i  one\n", 16008 in all. "two"
    // is still in the buffer and does not count.
    EXPECT_EQ(f.size(), 16000 + static_cast<qint64>(sizeof(" i  one\n") - 1));
}

TEST_F(LogWriterTest, LinesAreGatheredUntilTheInterval)
{
    // Reopened so that the log runs with the interval of 20.
    App::CloseLogFile();
    App::SetProcessArguments({"zelvo", "--logfile", m_path, "--loginterval", "20"});
    ASSERT_TRUE(App::OpenLogFile(App::GetLogFilePath()));
    App::LogMessage("aaaaaaaaaa", 0x11); // 15 bytes gathered
    // Never opened, so size() asks the file system each time and sees what the log has written so
    // far. A line of ten letters takes 4 + 10 + 1 = 15 bytes.
    QFile f(m_path);
    EXPECT_EQ(f.size(), 0);
    App::LogMessage("bbbbbbbbbb", 0x11); // 30 bytes gathered, still below at arrival
    EXPECT_EQ(f.size(), 0);
    App::LogMessage("c", 0x11); // buffer of 30 >= 20 is written first
    EXPECT_EQ(f.size(), 30);
    // FileText flushes, which brings out the "c" that was still waiting.
    EXPECT_EQ(FileText(), " i  aaaaaaaaaa\n i  bbbbbbbbbb\n i  c\n");
}

TEST_F(LogWriterTest, QtMessagesAndElfCallbackFilter)
{
    // With debug mode off and no log file, a Qt warning leaves nothing in the console while a
    // critical message arrives in the error colour.
    App::SetDebugMode(false);
    App::CloseLogFile();
    App::SetProcessArguments({"zelvo"});
    QMessageLogContext context;
    App::QtMessageHook(QtWarningMsg, context, "dropped");
    EXPECT_TRUE(CConsoleLines::Take().isEmpty());
    App::QtMessageHook(QtCriticalMsg, context, "critical");
    const auto lines = CConsoleLines::Take();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].text, "critical");
    EXPECT_EQ(lines[0].colour, 0xFFB22222u);

    ElfLibLogCallback("trace", 0x11); // only the file, and there is none
    EXPECT_TRUE(CConsoleLines::Take().isEmpty());
    // The callback's text reaches the console with the source name in front.
    ElfLibLogCallback("shown", 0x21);
    const auto elf = CConsoleLines::Take();
    ASSERT_EQ(elf.size(), 1);
    EXPECT_EQ(elf[0].text, "ElfLib: shown");
}

TEST_F(LogWriterTest, ConsoleGetsNothingBeforeItsWindowExists)
{
    // The same flags did reach the console in the prefix table, so the window state alone makes
    // the difference here.
    CConsoleLines::SetWindowConstructed(false);
    App::LogMessage("early", 0x41);
    EXPECT_TRUE(CConsoleLines::Take().isEmpty());
}

} // namespace
