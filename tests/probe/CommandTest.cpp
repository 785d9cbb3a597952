// The ExecCommand command set, probe scripts and the log outputs.
#include "ProbeContract.h"

#include "probe/Probe.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// Sends command strings to the probe and checks the error text, empty on success, and the return
// value, negative on failure. Test.FailNext arms one failure that the next call of the named
// function uses up, so a test sends the command first and then makes that call. Scripts are
// written to a temporary directory and run through the ScriptFile command. The test commands hang
// on a static switch, which one test turns off and has to turn on again.
PROBE_CONTRACT_SUITE(ProbeCommands);

TEST_P(ProbeCommands, SystemCommandsAndUnknownOnes)
{
    struct
    {
        const char* sCommand;
        bool ok;
    } const aCases[] = {
        {"device = Cortex-M3", true},
        {"device = ", true}, // no device named: the generic default
        {"device = \"cortex-m3\"", true},
        {"device = NoSuchChip", false},
        {"SetKVTAddr 0x20000400", true},
        {"SetKVTAddr", false},
        {"SetKVTAddr 0xZZ", false},
        {"TraceSampleAdjust TD = 1000", true},
        {"TraceSampleAdjust TD0 = 1000 TD1 = 2000 ", true},
        {"ReadIntoTraceCache 0x0 0x400", true},
        {"ReadIntoTraceCache 0x0", false},
        {"frobnicate 1 2", false},
        {"", false},
        {"Test.FailNext NoSuchFunction", false},
        {"Test.SetCoreClock fast", false},
    };
    for (const auto& c : aCases) {
        // A refused command has to write a negative result: the starting 99 would fail the check
        // below if it were left alone.
        int r = 99;
        std::string error = Exec(c.sCommand, &r);
        EXPECT_EQ(error.empty(), c.ok) << c.sCommand << ": " << error;
        EXPECT_EQ(r >= 0, c.ok) << c.sCommand;
    }
    int r = 0;
    EXPECT_NE(Exec("frobnicate", &r).find("Unknown command"), std::string::npos);

    // The fill leaves no zero byte in the buffer, so a length of 9 shows that the message was cut
    // to 9 characters and terminated in the tenth byte.
    char sSmall[10];
    memset(sSmall, 0x55, sizeof(sSmall));
    EXPECT_LT(TARVOARM_ExecCommand("frobnicate", sSmall, sizeof(sSmall)), 0);
    EXPECT_EQ(strlen(sSmall), sizeof(sSmall) - 1);
    EXPECT_LT(TARVOARM_ExecCommand(nullptr, nullptr, 0), 0);
}

TEST_P(ProbeCommands, CoreClockHook)
{
    ASSERT_EQ(Exec("Test.SetCoreClock 48000000"), "");
    if (GetParam().measuresSpeed) {
        EXPECT_EQ(TARVOARM_MeasureCPUSpeedEx(TEST_RAM, 1, 1), 48000000);
    }
    // The injected failure has to show on backends that cannot measure too, so this check stands
    // outside the condition.
    ASSERT_EQ(Exec("Test.FailNext MeasureCPUSpeedEx"), "");
    EXPECT_LE(TARVOARM_MeasureCPUSpeedEx(TEST_RAM, 1, 1), 0);
}

TEST_P(ProbeCommands, ProbeScripts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto write = [&](const char* sName, const char* sText) {
        std::string path = dir.filePath(sName).toStdString();
        std::ofstream(path) << sText;
        return path;
    };
    // One valid script with the forms the reader has to accept: both comment signs, an empty line,
    // a closing semicolon, leading spaces and a CR before the newline.
    std::string good = write("good.tarvo", "// probe script\n\n# comment\ndevice = Cortex-M3;\n"
                                           "  SetKVTAddr 0x20000400\r\nTraceSampleAdjust TD = 0\n");
    std::string bad = write("bad.tarvo", "device = Cortex-M3\n\nfrobnicate\nSetKVTAddr 0x0\n");
    // The inner script is valid by itself, so the error comes from the nesting.
    std::string nested = write("nested.tarvo", ("ScriptFile = " + good + "\n").c_str());

    EXPECT_EQ(Exec(("ScriptFile = " + good).c_str()), "");
    EXPECT_EQ(Exec(("ScriptFile = \"" + good + "\"").c_str()), "");
    std::string error = Exec(("ScriptFile = " + bad).c_str());
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
    EXPECT_NE(Exec(("ScriptFile = " + nested).c_str()), "");
    EXPECT_NE(Exec(("ScriptFile = " + dir.filePath("missing.tarvo").toStdString()).c_str()), "");
    EXPECT_NE(Exec("ScriptFile = "), "");
}

// Outside the test programs the test commands do not exist: neither typed nor from a probe script
// (the file beside a project), whichever layer would answer them.
TEST_P(ProbeCommands, TestCommandsAnswerOnlyWhenSwitchedOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string script = dir.filePath("p.tarvo").toStdString();
    CProbe::EnableTestCommands(false);
    for (const char* sCommand : {"Test.FailNext MeasureCPUSpeedEx", "test.setcoreclock 12345678",
                                 "Test.EndDownloadResult -1", "Test.LoseConnection", "Test.NamelessDevice",
                                 "Test.HssTimestamp 5", "Test.StepTakesInterrupts 1"}) {
        EXPECT_NE(Exec(sCommand).find("Unknown command"), std::string::npos) << sCommand;
        std::ofstream(script) << "device = Cortex-M3\n" << sCommand << "\n";
        const std::string error = Exec(("ScriptFile = " + script).c_str());
        EXPECT_NE(error.find("line 2: Unknown command"), std::string::npos) << error;
    }
    EXPECT_TRUE(TARVOARM_IsConnected());
    if (GetParam().measuresSpeed) {
        EXPECT_NE(TARVOARM_MeasureCPUSpeedEx(TEST_RAM, 1, 1), 12345678);
    }
    // The checks since the switch-off are EXPECTs, which carry on after a failure; an ASSERT would
    // return before this line and leave the commands off.
    CProbe::EnableTestCommands(true);
    std::ofstream(script) << "Test.FailNext MeasureCPUSpeedEx\n";
    EXPECT_EQ(Exec(("ScriptFile = " + script).c_str()), "");
    EXPECT_LE(TARVOARM_MeasureCPUSpeedEx(TEST_RAM, 1, 1), 0);
}

TEST_P(ProbeCommands, LogLinesReachTheHandlersOfTheCallingThreadAndTheLogFile)
{
    QTemporaryDir dir;
    std::string path = dir.filePath("probe.log").toStdString();
    TARVOARM_SetLogFile(path.c_str());
    std::thread other([] {
        ASSERT_EQ(Exec("Test.FailNext Halt"), "");
        EXPECT_LT(TARVOARM_Halt(), 0);
    });
    other.join();
    EXPECT_TRUE(CLogCapture::Contains("I: Test: injected failure of Halt"));
    // Logging to the file ends before the failing Reset, so the file must hold the other thread's
    // Halt line and nothing of the Reset.
    TARVOARM_SetLogFile(nullptr);
    TARVOARM_EnableLog(nullptr);
    EXPECT_EQ(Exec("Test.FailNext Reset"), "");
    EXPECT_LT(TARVOARM_Reset(), 0); // no handler: nothing to call
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("injected failure of Halt"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find("injected failure of Reset"), std::string::npos);
}
