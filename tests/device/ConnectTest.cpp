/*
 * Drives connecting, disconnecting and the jobs around them through the real device object,
 * against a probe whose failures the tests inject with Test.* commands. A test usually schedules a
 * job through Run, then compares three views of the outcome: the device's own state, the probe
 * library's answer, and the calls and log texts a listener recorded. Configuration setters are
 * called between LockJobs and UnlockJobs, so that no job runs while the settings change. A
 * listener sees only what is delivered during its lifetime, so tests drain or settle earlier
 * reports before they create one whose list is compared whole.
 */
#include "TargetTestSupport.h"

#include "app/MemImage.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace {

using Connect = TargetTest;

// All modes run on the same device one after another, so every pass must leave the probe closed
// for the next connect to start from the same state.
TEST_F(Connect, EveryModeConnectsAndDisconnectCloses)
{
    struct Case
    {
        CONNECT_MODES mode;
        const char* event; // nullptr: the probe-only connect is never delivered
        // Expected answer of IsProgramStarted after the connect: both attach modes take the
        // program as already running, the download reset and the probe-only connect do not.
        bool programStarted;
    };
    const Case cases[] = {
        {CM_DOWNLOAD_RESET, "ConnectDone(0)", false},
        {CM_ATTACH, "ConnectDone(1)", true},
        {CM_ATTACH_HALT, "ConnectDone(2)", true},
        {CM_PROBE_ONLY, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CTargetListener listener;
        Run(device->ScheduleConnect(c.mode));
        EXPECT_TRUE(device->IsConnected());
        EXPECT_EQ(device->IsProgramStarted(), c.programStarted);
        // The halt watching may report the halted core after the connect.
        EXPECT_EQ(listener.Calls("Connect"),
                  c.event ? std::vector<std::string>{c.event} : std::vector<std::string>{});
        // The connect lands on the simulator's first serial number.
        // SecondAttemptAndSerialNumberSelectTheProbe covers the choice of another one.
        EXPECT_EQ(device->GetSerialNumber(), TARVO_SIM_SN_FIRST);
        EXPECT_EQ(device->GetTarvoLibVersionString(), "7.00");
        EXPECT_TRUE(listener.HasLog("Opening connection to Tarvo..."));

        // Drops what the connect recorded, so that the checks below judge the disconnect alone.
        listener.Clear();
        Run(Schedule(JT_DISCONNECT));
        // Mode reports of the halt watching may still arrive before the disconnect.
        EXPECT_EQ(listener.Calls("Disconnect"), std::vector<std::string>{"DisconnectDone"});
        // Calling back() on an empty vector is undefined, so the test has to stop here if nothing
        // was recorded.
        ASSERT_FALSE(listener.calls.empty());
        EXPECT_EQ(listener.calls.back(), "DisconnectDone");
        EXPECT_FALSE(device->IsConnected());
        EXPECT_EQ(TARVOARM_IsOpen(), 0);
        // The version text is tied to the open connection: "7.00" above, empty again once the
        // probe is closed.
        EXPECT_EQ(device->GetTarvoLibVersionString(), "");
    }
}

// Memory images hand out their bytes only while the device is connected to the target.
TEST_F(Connect, MemoryImagesSeeTheDeviceConnection)
{
    U8 bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CMemImage image;
    // One range of eight bytes, covering 0x100 to 0x107.
    image.ranges = {{0x100, 8}};
    image.data = bytes;
    image.size = sizeof(bytes);
    // Asks for four bytes from 0x102. The pointer starts as null, so a lookup that finds nothing
    // returns null, and count is a fresh local, so no lookup sees a value left by an earlier one.
    auto find = [&] {
        U32 count = 4;
        U8* pointer = nullptr;
        FindAddrRange(image, 0x102, count, &pointer);
        return pointer;
    };
    EXPECT_TRUE(IsTargetDisconnected());
    EXPECT_EQ(find(), nullptr);
    Run(device->ScheduleConnect(CM_ATTACH));
    ASSERT_TRUE(device->IsConnected());
    EXPECT_FALSE(IsTargetDisconnected());
    // 0x102 lies 2 bytes into the range at 0x100, so the result points at the third element of the
    // array itself, not at a copy.
    EXPECT_EQ(find(), bytes + 2);
    Run(Schedule(JT_DISCONNECT));
    EXPECT_TRUE(IsTargetDisconnected());
    EXPECT_EQ(find(), nullptr);
}

TEST_F(Connect, ProbeFacts)
{
    ConnectAndDownload();
    // The firmware text ends before " compiled <date>".
    const QByteArray firmware = device->GetFirmwareString();
    EXPECT_FALSE(firmware.isEmpty());
    EXPECT_EQ(firmware.indexOf("compiled"), -1) << firmware.constData();
    // The blank in front of "compiled" has to go as well, not just the word and the date.
    EXPECT_FALSE(firmware.endsWith(' '));
    EXPECT_TRUE(firmware.startsWith("Zelvo"));
    // Index -1 with no record to fill asks the probe library for the number of devices it knows,
    // which the device must pass on unchanged.
    EXPECT_EQ(device->GetNumDevices(), TARVOARM_DEVICE_GetInfo(-1, nullptr));
    EXPECT_GT(device->GetNumDevices(), 1);
#ifdef ZELVO_SHARED_LIBS
    // A shared probe library (the sanitizer build): its own file.
    EXPECT_TRUE(device->GetTarvoLibPath().endsWith("/libzelvo_probe.so"))
        << device->GetTarvoLibPath().toStdString();
#else
    // Linked in: the executable's library directory.
    EXPECT_TRUE(device->GetTarvoLibPath().endsWith("/Lib")) << device->GetTarvoLibPath().toStdString();
#endif
    // The path must use forward slashes only, otherwise the suffix checks above would depend on
    // the platform's separator.
    EXPECT_FALSE(device->GetTarvoLibPath().contains('\\'));
    EXPECT_EQ(device->GetDeviceFamily(), int(DF_CORTEX_M3));
    EXPECT_TRUE(device->GetCoreName().contains("Cortex-M3"));
    EXPECT_EQ(device->GetCoreClass(), 2);
    EXPECT_EQ(device->GetRAMStart(), 0x20000000u);
}

TEST_F(Connect, VersionText)
{
    // The number is major * 10000 + minor * 100 + revision, and a revision from 1 to 26 becomes a
    // letter. 60801 splits into 6, 08 and 1, giving "6.08a"; 50926 ends in 26, giving "z";
    // revision 0 adds no letter. The minor part keeps two digits, the major part is not padded.
    const std::pair<int, const char*> cases[] = {
        {61000, "6.10"}, {61002, "6.10b"}, {60801, "6.08a"},
        {70000, "7.00"}, {50926, "5.09z"}, {120000, "12.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CDevice::FormatTarvoLibVersion(c.first), c.second) << c.first;
    }
    EXPECT_EQ(device->GetTarvoLibVersionString(), ""); // not connected
}

TEST_F(Connect, CoreIdToFamily)
{
    // Ids are matched in full, not by their top byte. 0x03000010 and 0x03000011 are Cortex-M3, yet
    // their neighbour 0x03000012 belongs to no family, and 0x0D05FFFF is known while 0x0D06FFFF is
    // not. The DF_NONE row holds such near misses, so a looser comparison would fail there.
    // Several top bytes may share a family, as 0x0C and 0x0D do for Cortex-R4.
    const std::pair<int, std::vector<U32>> table[] = {
        {DF_CORTEX_M1, {0x010000FF}},
        {DF_CORTEX_M3, {0x03000010, 0x03000011, 0x03000020, 0x030000FF}},
        {DF_CORTEX_M0, {0x060000FF}},
        {DF_ARM7, {0x0700003F, 0x0700004F, 0x070000FF, 0x0700013F, 0x0700014F, 0x070001FF, 0x07FFFFFF}},
        {DF_CORTEX_A8, {0x080000FF, 0x080800FF, 0x080900FF, 0x080A00FF, 0x080B00FF, 0x080C00FF}},
        {DF_ARM9,
         {0x090001FF, 0x092000FF, 0x092200FF, 0x092601FF, 0x094601FF, 0x096601FF, 0x096801FF, 0x09FFFFFF}},
        {DF_ARM11,
         {0x0B3602FF, 0x0B3603FF, 0x0B3606FF, 0x0B3607FF, 0x0B36FFFF, 0x0B56FFFF, 0x0B7602FF, 0x0B7603FF,
          0x0B7606FF, 0x0B7607FF, 0x0B76FFFF, 0x0BFFFFFF}},
        {DF_CORTEX_R4,
         {0x0C0000FF, 0x0C0100FF, 0x0D00FFFF, 0x0D01FFFF, 0x0D02FFFF, 0x0D03FFFF, 0x0D04FFFF, 0x0D05FFFF,
          0x0D10FFFF, 0x0D20FFFF, 0x0DFFFFFF}},
        {DF_CORTEX_M4, {0x0E0000FF, 0x0E0100FF}},
        {DF_CORTEX_A5, {0x0F0000FF}},
        {DF_NONE, {0, 0x03000012, 0x0E0200FF, 0x0A0000FF, 0xFFFFFFFF, 0x0D06FFFF}},
    };
    for (const auto& row : table) {
        for (U32 id : row.second) {
            // The id is printed in hex on a failure, so that it can be found in the table.
            EXPECT_EQ(CDevice::CoreIdToFamily(id), row.first) << std::hex << id;
        }
    }
}

TEST_F(Connect, DeviceRecordAndNamelessDevice)
{
    device->LockJobs();
    // Given in lower case on purpose: the lookup ignores case and the name is then stored in the
    // spelling of the device database.
    device->SetConfigParam(DCP_DEVICE_NAME, "stm32f407vg");
    device->UnlockJobs();
    EXPECT_STREQ(device->GetConfig().deviceName, "STM32F407VG");
    EXPECT_EQ(device->GetDeviceFamily(), int(DF_CORTEX_M4));
    EXPECT_TRUE(device->GetCoreName().contains("Cortex-M4"));
    EXPECT_EQ(device->GetRAMStart(), 0x20000000u);
    EXPECT_EQ(device->GetRAMSize(), 128u * 1024);

    // After this hook the update still succeeds and still yields the Cortex-M4 family, but the
    // stored name becomes the placeholder "Unspecified".
    ProbeCommand("Test.NamelessDevice");
    device->LockJobs();
    EXPECT_EQ(device->UpdateDeviceInfo(), 0);
    device->UnlockJobs();
    EXPECT_STREQ(device->GetConfig().deviceName, "Unspecified");
    EXPECT_EQ(device->GetDeviceFamily(), int(DF_CORTEX_M4));

    // No device named: the facts are those of the device the probe takes then; the name stays empty.
    CDeviceTestAccess::RestoreDefaultConfig();
    device->LockJobs();
    EXPECT_EQ(device->UpdateDeviceInfo(), 0);
    device->UnlockJobs();
    EXPECT_EQ(device->GetDeviceFamily(), int(DF_CORTEX_M3));
    EXPECT_TRUE(device->GetCoreName().contains("Cortex-M3"));
    EXPECT_STREQ(device->GetConfig().deviceName, "");
    // The facts of the default device are used without recording a choice, so the index stays at
    // -1 just as the name stays empty.
    EXPECT_EQ(device->GetConfigParam(DCP_DEVICE_INDEX), -1);

    // A name the probe does not know selects nothing.
    device->LockJobs();
    device->SetConfigParam(DCP_DEVICE_NAME, "Cortex-M99");
    EXPECT_EQ(device->UpdateDeviceInfo(), -1);
    device->UnlockJobs();
    // The Cortex-M3 facts found a moment ago must not linger after a failed update: family and
    // core name are both cleared.
    EXPECT_EQ(device->GetDeviceFamily(), int(DF_NONE));
    EXPECT_TRUE(device->GetCoreName().isEmpty());
}

// A connect with no device named takes the facts of the probe's default device: without them the
// core would count as no Cortex-M, and SP, PC and the register cache would miss their indexes.
TEST_F(Connect, NoDeviceNamedConnectsWithTheProbeDefaultsFacts)
{
    CDeviceTestAccess::RestoreDefaultConfig(false);
    // Proves that no facts are left over from earlier tests. Without this check the Cortex-M
    // answers below could come from old state instead of from the connect.
    ASSERT_FALSE(device->IsCortexM());
    Run(device->ScheduleConnect(CM_ATTACH));
    ASSERT_TRUE(device->IsConnected());
    EXPECT_EQ(device->GetDeviceFamily(), int(DF_CORTEX_M3));
    EXPECT_TRUE(device->IsCortexM());
    // On a Cortex-M the PC is register R15, hence index 15.
    EXPECT_EQ(device->GetPCProbeIndex(), 15u);
    EXPECT_STREQ(device->GetConfig().deviceName, "");
}

TEST_F(Connect, DeviceInformationJob)
{
    CTargetListener listener;
    Run(device->ScheduleGetDeviceInfo("LPC1768"));
    Run(device->ScheduleGetDeviceInfo("NoSuchDevice"));
    // An empty or null name is refused by the Schedule call itself. No job is queued, which is why
    // the list below has entries for the first two requests only.
    EXPECT_EQ(device->ScheduleGetDeviceInfo(""), -1);
    EXPECT_EQ(device->ScheduleGetDeviceInfo(nullptr), -1);
    EXPECT_EQ(listener.calls,
              (std::vector<std::string>{"InfoDone(LPC1768,Cortex-M3)", "InfoFailed(NoSuchDevice)"}));
    // The device's own selection is untouched.
    EXPECT_STREQ(device->GetConfig().deviceName, "Cortex-M3");
}

// Failures made by the probe's test hooks or by the settings: the connect fails with its text and
// the probe is left closed.
TEST_F(Connect, FailuresLeaveTheProbeClosed)
{
    struct Case
    {
        const char* name;
        // Sets up one fault while the jobs are held off. The device comes in as an argument
        // because the lambdas capture nothing.
        std::function<void(CDevice*)> setup;
        const char* log;
    };
    // Each entry breaks a different stage of the connect, and the log text tells which stage gave
    // up. A single refused Connect is overcome by a second attempt, so the last entry has to
    // inject two failures in a row.
    const Case cases[] = {
        {"serial number", [](CDevice* d) { d->SetConfigParam(DCP_USB_SERIAL_NO, 12345); },
         "Connect: serial number not nound on usb"},
        {"host interface", [](CDevice* d) { d->SetConfigParam(DCP_HOST_IF, 0); },
         "Connect: unknown host interface"},
        {"IP host",
         [](CDevice* d) {
             // Both settings are needed: interface 2 selects IP, and only then does the host name
             // with port 0 make the configuration fail.
             d->SetConfigParam(DCP_HOST_IF, 2);
             d->SetConfigParam(DCP_HOST_NAME, "localhost:0");
         },
         "Connect: error during configuration of IP interface"},
        {"open", [](CDevice*) { ProbeCommand("Test.FailNext Open"); },
         "Open: TARVO API call failed with error message: Test: injected failure of Open"},
        {"device", [](CDevice* d) { d->SetConfigParam(DCP_DEVICE_NAME, "NoSuchDevice"); },
         "Connect: could not configure Tarvo"},
        {"connect twice", [](CDevice*) { ProbeCommand("Test.FailNext Connect 2"); },
         "Connect: TARVO API call failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->LockJobs();
        c.setup(device);
        device->UnlockJobs();
        // Delivers the reports caused by the setup before the listener exists, so that its list
        // holds nothing but the result of the connect.
        Drain();
        CTargetListener listener;
        Run(device->ScheduleConnect(CM_ATTACH));
        EXPECT_FALSE(device->IsConnected());
        EXPECT_EQ(TARVOARM_IsOpen(), 0);
        EXPECT_TRUE(listener.HasLog(c.log));
        EXPECT_EQ(listener.calls, std::vector<std::string>{"ConnectFailed(1)"});
        // All entries share one device, so the faulty setting of one would otherwise still be
        // active in the next. The defaults go in first, then the fixture's own setup is applied
        // again.
        CDeviceTestAccess::RestoreDefaultConfig();
        TargetTest::SetUp();
    }
}

TEST_F(Connect, SecondAttemptAndSerialNumberSelectTheProbe)
{
    device->LockJobs();
    // Picks the probe two serial numbers after the first, so a connect that ignored the setting
    // would be noticed.
    device->SetConfigParam(DCP_USB_SERIAL_NO, int(TARVO_SIM_SN_FIRST + 2));
    device->UnlockJobs();
    Drain();
    // One failure only: the first attempt is refused and the second goes through.
    ProbeCommand("Test.FailNext Connect");
    CTargetListener listener;
    Run(device->ScheduleConnect(CM_ATTACH));
    EXPECT_TRUE(device->IsConnected());
    EXPECT_TRUE(listener.HasLog("Connecting to target..."));
    EXPECT_EQ(device->GetSerialNumber(), TARVO_SIM_SN_FIRST + 2);
    // The refused attempt stays internal. Listeners get a single success and no failure report.
    EXPECT_EQ(listener.Calls("Connect"), std::vector<std::string>{"ConnectDone(1)"});
}

TEST_F(Connect, ProbeScriptRunsAndItsErrorDoesNotStopTheConnect)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        const char* text;
        const char* log;
    } cases[] = {
        {"// fine\nTraceSampleAdjust TD = 0\n", "Executed Tarvo Script: "},
        {"NoSuchCommand 1\n", "Error executing Tarvo script: ScriptFile: line 1: Unknown command"},
    };
    // There is no disconnect between the passes, so the second connect is requested while the
    // device is still connected.
    for (const auto& c : cases) {
        const QString path = dir.filePath("probe.tarvo");
        QFile file(path);
        // Both passes use the same path, so the old script has to be truncated before the new one
        // is written.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        // Closing flushes the text to disk; the probe opens the file by its path and must find it
        // complete.
        file.close();
        device->LockJobs();
        // The temporary byte array lives until the end of this statement, so the pointer is valid
        // for the duration of the call.
        device->SetConfigParam(DCP_SCRIPT_FILE, path.toUtf8().constData());
        device->UnlockJobs();
        Drain();
        CTargetListener listener;
        Run(device->ScheduleConnect(CM_ATTACH));
        EXPECT_TRUE(device->IsConnected());
        EXPECT_TRUE(listener.HasLog(c.log)) << c.text;
        EXPECT_EQ(listener.Calls("Connect"), std::vector<std::string>{"ConnectDone(1)"});
    }
}

TEST_F(Connect, ProbeCommandJob)
{
    Run(device->ScheduleConnect(CM_ATTACH));
    // The call list below is compared as a whole, so halt reports from the attach must be over
    // before the listener is created.
    SettleHalt();
    CTargetListener listener;
    Run(device->ScheduleExecTarvoCmd("Test.SetCoreClock 48000000"));
    Run(device->ScheduleExecTarvoCmd("NoSuchCommand"));
    // Refused when scheduling, so neither request adds a call to the list below.
    EXPECT_EQ(device->ScheduleExecTarvoCmd(""), -1);
    EXPECT_EQ(device->ScheduleExecTarvoCmd(nullptr), -1);
    EXPECT_EQ(listener.calls,
              (std::vector<std::string>{"CmdDone(Test.SetCoreClock 48000000)",
                                        "CmdFailed(NoSuchCommand,Unknown command \"NoSuchCommand\")"}));
    EXPECT_TRUE(listener.HasLog("Executed Tarvo command \"Test.SetCoreClock 48000000\""));
    EXPECT_TRUE(listener.HasLog("Error executing Tarvo command: \"Unknown command \"NoSuchCommand\"\""));

    char answer[8];
    // ExecTarvoCmd is called directly here instead of as a job, so the jobs are held off around
    // it. A null command, a zero size and a null buffer are each refused with -1.
    device->LockJobs();
    EXPECT_EQ(device->ExecTarvoCmd(nullptr, sizeof(answer), answer), -1);
    EXPECT_EQ(device->ExecTarvoCmd("x", 0, answer), -1);
    EXPECT_EQ(device->ExecTarvoCmd("x", sizeof(answer), nullptr), -1);
    // A small answer buffer holds a cut, terminated error text.
    EXPECT_EQ(device->ExecTarvoCmd("NoSuchCommand", sizeof(answer), answer), -1);
    device->UnlockJobs();
    // Seven characters and the terminator fill the eight bytes: of "Unknown command ..." just
    // "Unknown" fits. The array is not initialised, so this also relies on the last call having
    // written the terminator.
    EXPECT_EQ(strlen(answer), sizeof(answer) - 1);
}

// Disconnect clears the probe's breakpoints and data events unless the connection is lost; it always
// resumes the target (when it can) and closes the probe.
TEST_F(Connect, DisconnectClearsDebugUnitsUnlessTheConnectionIsLost)
{
    for (bool lost : {false, true}) {
        SCOPED_TRACE(lost);
        // The previous pass ended with a disconnect, so each one needs a new connection.
        ConnectAndDownload();
        // The target must be halted, otherwise the disconnect would have nothing to resume.
        Run(device->ScheduleReset(RM_RESET_HALT));
        ASSERT_TRUE(device->IsHalted());
        // The injected failures are only used up, and logged, when the probe is asked.
        ProbeCommand("Test.FailNext ClrBPEx");
        ProbeCommand("Test.FailNext ClrDataEvent");
        CTargetListener listener;
        if (lost) {
            ProbeCommand("Test.LoseConnection");
            device->LockJobs();
            device->OnInvalidHaltStatus();
            device->OnInvalidHaltStatus(); // reported once
            device->UnlockJobs();
            EXPECT_TRUE(device->IsConnectionLost());
        }
        Run(Schedule(JT_DISCONNECT));
        EXPECT_FALSE(device->IsConnected());
        EXPECT_EQ(TARVOARM_IsOpen(), 0);
        EXPECT_EQ(listener.HasLog("injected failure of ClrBPEx"), !lost);
        EXPECT_EQ(listener.HasLog("injected failure of ClrDataEvent"), !lost);
        // With a live connection the halted core is set running again. With a lost one the attempt
        // ends early and logs the reason instead, but the probe is closed either way.
        EXPECT_EQ(listener.HasLog("Resuming target..."), !lost);
        EXPECT_EQ(listener.HasLog("Continue: connection lost"), lost);
        // The loss was raised before the disconnect was scheduled, so it comes first. A lost
        // connection still ends with a normal DisconnectDone.
        const std::vector<std::string> expected =
            lost ? std::vector<std::string>{"ConnectionLost", "DisconnectDone"}
                 : std::vector<std::string>{"DisconnectDone"};
        EXPECT_EQ(listener.calls, expected);
        // A count of 0 withdraws the injected failures. In the lost pass nobody used them up, and
        // they would otherwise strike in a later test.
        ProbeCommand("Test.FailNext ClrBPEx 0");
        ProbeCommand("Test.FailNext ClrDataEvent 0");
    }
}

// A project script function connected and reset the target itself; the device finishes both.
TEST_F(Connect, FinishRequestsOfCodeThatConnectedOrResetItself)
{
    ConnectAndDownload();
    // Resets through the probe library directly, so the device has not yet done its own part of
    // the work.
    ASSERT_EQ(TARVOARM_Reset(), 0);
    CTargetListener listener;
    device->SetPendingConnectMode(CM_ATTACH);
    device->SetPendingResetMode(RM_RESET_HALT);
    // Word 1 of the vector table is the reset vector. Its bit 0 is the Thumb flag and not part of
    // the address, so a vector of 0x101 would mean a PC of 0x100.
    const std::string pc = CRecordingListener::Hex(VectorWord(1) & ~1u);
    const std::vector<std::string> expected = {"ConnectDone(1)", "ResetDone(" + pc + ",0)",
                                               "HaltDone(" + pc + ",0)"};
    // There is no scheduled job to wait for: the device picks up the pending modes by itself. The
    // test therefore polls, draining the queued calls every millisecond, and gives up after 30
    // seconds instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (listener.calls.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Drain();
    }
    EXPECT_EQ(listener.calls, expected);
    // Both requests fall back to -1 once handled, so neither is carried out a second time.
    EXPECT_EQ(device->GetPendingConnectMode(), -1);
    EXPECT_EQ(device->GetPendingResetMode(), -1);
    EXPECT_TRUE(device->IsProgramStarted());
}

} // namespace
