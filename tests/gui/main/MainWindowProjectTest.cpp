// The Project commands: the configuration jobs each hands to the device in order, the system
// variables and terminal switches they set, their error texts, the file finder's rules that
// reopen the program file, and the RTOS plugin.
#include "MainWindowSupport.h"

#include "../dialogs/DeviceTableSupport.h"

#include "../../script/plugin/PluginTree.h"
#include "files/FileFinder.h"
#include "files/TvFile.h"
#include "gui/main/SessionText.h"
#include "gui/runcontrol/TerminalWindow.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Action;

namespace {

// Serves as the program file in these tests and also as the argument of CMD_SetTarvoScript, where
// just the path carried by the job is compared and the contents do not matter.
const QString kDemoElf = QStringLiteral(ZELVO_FIRMWARE_DIR "/demo_cm3.elf");

// One configuration value as a job carries it: a number, or a text when text is set.
struct CONFIG
{
    int param;
    I64 value = 0;
    QString text = QString();
    bool isText = false;

    // Compares member by member, isText included, so the number 0 and an empty text under the same
    // parameter count as different values.
    bool operator==(const CONFIG&) const = default;
};
// Leaves value at 0, as it also is for the texts that Run collects, so that two texts are equal
// when parameter and string match.
CONFIG Text(int param, const QString& text)
{
    return {param, 0, text, true};
}

// Lets a failed EXPECT_EQ on the value lists print them readably. It has to stay in the namespace
// of CONFIG, since googletest finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const CONFIG& c)
{
    return os << c.param << '=' << (c.isText ? c.text.toStdString() : std::to_string(c.value));
}

class MainWindowProjectTest : public MainWindowTest
{
protected:
    // The open program and the finder's rules are reached through static calls and do not belong
    // to the fixture, so whatever a test leaves there would still be in place for the next test in
    // the same process.
    void TearDown() override
    {
        MainWindowTest::TearDown();
        ElfWrap::Close();
        TvFile::ClearFileFinder();
    }

    void OpenDemo()
    {
        // The result is kept and checked after the unlock: a failing ASSERT returns at once and
        // would otherwise leave the job lock held.
        device->LockJobs();
        const int opened = ElfWrap::Open(kDemoElf);
        device->UnlockJobs();
        ASSERT_EQ(opened, 0);
    }

    // Runs the slot with the arguments: its error.
    QString Call(int id, const char* slot, const QStringList& args)
    {
        // Arguments stay with the command between calls, so they are cleared before the new ones
        // are set. Unlike Run, this leaves the queued jobs alone, which the commands that reopen
        // the program or load a plugin are tested with.
        ClearArgs(id);
        SetArgList(id, args);
        EXPECT_TRUE(QMetaObject::invokeMethod(window, slot)) << slot;
        Drain();
        return GetError(id);
    }

    // Runs the slot with the job lock held: its error and the configuration values it queued, in
    // order; the jobs are then withdrawn.
    std::pair<QString, std::vector<CONFIG>> Run(int id, const char* slot, const QStringList& args)
    {
        // The lock is taken before the slot runs and kept until the jobs are cancelled; released
        // earlier, the device could take a job off the queue before it was read.
        device->LockJobs();
        ClearArgs(id);
        SetArgList(id, args);
        EXPECT_TRUE(QMetaObject::invokeMethod(window, slot)) << slot;
        std::vector<CONFIG> values;
        for (const DEVICE_JOB& job : CDeviceTestAccess::QueuedJobs(JT_SET_CONFIG_PARAM)) {
            // Parameters numbered from DCP_HOST_NAME upwards carry UTF-8 text in buffer0, the
            // lower ones a number in arg1. fromUtf8 copies the bytes, so the collected values stay
            // valid once the jobs are cancelled.
            if (job.arg0 >= DCP_HOST_NAME)
                values.push_back(
                    Text(int(job.arg0), QString::fromUtf8(reinterpret_cast<const char*>(job.buffer0))));
            else
                values.push_back({int(job.arg0), I64(job.arg1)});
        }
        // Cancelling before the unlock keeps the table's made-up host names, speeds and log paths
        // from being applied to the device that later cases share.
        device->CancelJobs(JT_ANY, 4);
        device->UnlockJobs();
        Drain();
        return {GetError(id), values};
    }

    CTerminalWindow* Terminal() { return CMainWindowTestAccess::TerminalWindow(window); }
};

TEST_F(MainWindowProjectTest, CommandsScheduleTheirConfigurationInOrder)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("probe.log");
    // The folder "missing" is not created, so this log file cannot be opened for writing.
    const QString badLog = dir.filePath("missing/probe.log");
    // The speed rows pin the conversion to Hz in whole kHz. A bare number is in kHz, so "4000"
    // gives 4000000; "1500 Hz" gives 1000 and "1501 Hz" gives 2000, so an exact half goes down.
    // The words are not scaled: "auto" is 0 and "adaptive" is 65535.
    const struct
    {
        int id;
        const char* slot;
        QStringList args;
        // Error and queued values are independent of each other. With "first" and "5" the bad
        // first argument is reported, yet DCP_IR_PRE 5 is still expected in the queue, whereas
        // "fast" is expected to queue nothing.
        const char* error;
        std::vector<CONFIG> values;
    } cases[] = {
        {CMD_SetTIFSpeed, "OnActionSetTIFSpeedTriggered", {"4000"}, "", {{DCP_SPEED, 4000000}}},
        {CMD_SetTIFSpeed, "OnActionSetTIFSpeedTriggered", {"4 MHz"}, "", {{DCP_SPEED, 4000000}}},
        {CMD_SetTIFSpeed, "OnActionSetTIFSpeedTriggered", {"100kHz"}, "", {{DCP_SPEED, 100000}}},
        {CMD_SetTIFSpeed, "OnActionSetTIFSpeedTriggered", {"1500 Hz"}, "", {{DCP_SPEED, 1000}}},
        {CMD_SetTIFSpeed, "OnActionSetTIFSpeedTriggered", {"1501 Hz"}, "", {{DCP_SPEED, 2000}}},
        {CMD_SetTIFSpeed, "OnActionSetTIFSpeedTriggered", {"2500"}, "", {{DCP_SPEED, 2500000}}},
        {CMD_SetTIFSpeed, "OnActionSetTIFSpeedTriggered", {"auto"}, "", {{DCP_SPEED, 0}}},
        {CMD_SetTIFSpeed, "OnActionSetTIFSpeedTriggered", {"adaptive"}, "", {{DCP_SPEED, 65535}}},
        {CMD_SetTIFSpeed, "OnActionSetTIFSpeedTriggered", {"fast"}, "invalid number", {}},
        {CMD_SetHostInterface,
         "OnActionSetHostIFTriggered",
         {"USB", "123456"},
         "",
         {{DCP_HOST_IF, 1}, {DCP_USB_SERIAL_NO, 123456}, {DCP_USE_SERIAL_NO, 1}}},
        {CMD_SetHostInterface,
         "OnActionSetHostIFTriggered",
         {"IP", "192.168.0.5:19020"},
         "",
         {{DCP_HOST_IF, 2}, Text(DCP_HOST_NAME, "192.168.0.5:19020")}},
        {CMD_SetHostInterface,
         "OnActionSetHostIFTriggered",
         {"usb", "my probe"},
         "invalid parameter: \"my probe\"",
         {{DCP_HOST_IF, 1}, {DCP_USB_SERIAL_NO, 0}, {DCP_USE_SERIAL_NO, 0}}},
        {CMD_SetHostInterface, "OnActionSetHostIFTriggered", {"serial"}, "unknown host interface", {}},
        {CMD_SetTargetInterface, "OnActionSetTargetIFTriggered", {"swd"}, "", {{DCP_TARGET_IF, 1}}},
        {CMD_SetTargetInterface, "OnActionSetTargetIFTriggered", {"3"}, "", {{DCP_TARGET_IF, 3}}},
        {CMD_SetTargetInterface, "OnActionSetTargetIFTriggered", {"cable"}, "unknown target interface", {}},
        {CMD_SetTIFScanChain,
         "OnActionSetTIFScanChainTriggered",
         {"first", "5"},
         "invalid parameter: first",
         {{DCP_IR_PRE, 5}}},
        {CMD_SetTIFScanChain,
         "OnActionSetTIFScanChainTriggered",
         {"2", "7"},
         "",
         {{DCP_DR_PRE, 2}, {DCP_IR_PRE, 7}}},
        {CMD_SetTarvoLogFile, "OnActionSetTarvoLogFileTriggered", {log}, "", {Text(DCP_LOG_FILE, log)}},
        {CMD_SetTarvoLogFile, "OnActionSetTarvoLogFileTriggered", {badLog}, "", {Text(DCP_LOG_FILE, badLog)}},
        {CMD_SetTarvoScript,
         "OnActionSetTarvoScriptTriggered",
         {kDemoElf},
         "",
         {Text(DCP_SCRIPT_FILE, kDemoElf)}},
        {CMD_SetDevice,
         "OnActionSetDeviceTriggered",
         {"Cortex-M3"},
         "",
         {Text(DCP_DEVICE_NAME, "Cortex-M3")}},
        {CMD_SetDevice, "OnActionSetDeviceTriggered", {"a", "b"}, "wrong parameter count", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(GetCommandName(c.id).toStdString() + " " + c.args.join(',').toStdString());
        const auto [error, values] = Run(c.id, c.slot, c.args);
        QString expected = QLatin1String(c.error);
        // This message contains a temporary path known only at run time, which the table's const
        // char* cannot hold, so the row carries "" and is recognised here by its argument. Its job
        // is expected in spite of the error.
        if (c.args == QStringList{badLog}) expected = "invalid filename " + badLog;
        EXPECT_EQ(error, expected);
        EXPECT_EQ(values, c.values);
    }
    // Accepting the log name must not leave a file behind; the job that carries the name was
    // withdrawn before the device could act on it.
    EXPECT_FALSE(QFile::exists(log));
    // These are the values of the last scan chain row, "2" and "7", so the row with the invalid
    // position has to come before it in the table.
    EXPECT_EQ(Session::SysVarValue(VAR_TIF_SCAN_CHAIN_POS), 2u);
    EXPECT_EQ(Session::SysVarValue(VAR_TIF_SCAN_CHAIN_LEN), 7u);

    // Without a name the device selection dialog asks; cancelling it sends nothing.
    Script().ExpectDialog("Target Device Settings", {Answer::Press(QDialogButtonBox::Cancel)});
    // The answer is scripted before Run because the dialog opens and closes inside the slot: Run
    // collects the jobs directly after the slot returns. Only the jobs are compared here, not the
    // error text.
    EXPECT_EQ(Run(CMD_SetDevice, "OnActionSetDeviceTriggered", {}).second, std::vector<CONFIG>{});
    Script().ExpectDialog("Target Device Settings",
                          {ClickDevice("STM32F103C8"), Answer::Press(QDialogButtonBox::Ok)});
    EXPECT_EQ(Run(CMD_SetDevice, "OnActionSetDeviceTriggered", {}).second,
              std::vector<CONFIG>{Text(DCP_DEVICE_NAME, "STM32F103C8")});
    // Accepted without a device chosen: nothing to send.
    Script().ExpectDialog("Target Device Settings", {Answer::Press(QDialogButtonBox::Ok)});
    EXPECT_EQ(Run(CMD_SetDevice, "OnActionSetDeviceTriggered", {}).second, std::vector<CONFIG>{});
}

// Without a name the command lets the user pick the device from the database; the simulated target
// then runs that device's core.
TEST_F(MainWindowProjectTest, SetDeviceFromTheSelectionDialog)
{
    ASSERT_EQ(device->GetConfigParam(DCP_HOST_IF), 1); // USB: the simulated target
    Script().ExpectDialog("Target Device Settings",
                          {ClickDevice("STM32F407VG"), Answer::Press(QDialogButtonBox::Ok)});
    EXPECT_EQ(RunCommand(CMD_SetDevice), "");
    // Reading the name back from the device's settings shows that the job was carried out, which
    // the queue checks of the previous test cannot show.
    EXPECT_TRUE(QString(device->GetSettingsText()).contains("<DeviceName>STM32F407VG</DeviceName>"))
        << device->GetSettingsText().toStdString();
    // The fixture's own three-argument Run hides the one of the base class, hence the qualified
    // name.
    TargetTest::Run(device->ScheduleConnect(CM_ATTACH_HALT));
    ASSERT_TRUE(device->IsConnected());
    EXPECT_EQ(device->GetCoreName(), "Cortex-M4F");
}

TEST_F(MainWindowProjectTest, SwitchesVariablesAndRulesWithoutJobs)
{
    CTerminalWindow* terminal = Terminal();
    ASSERT_NE(terminal, nullptr);
    // All three switches start off, so that a switch found on afterwards was turned on by the
    // command under test.
    terminal->SetSemihostingEnabled(false);
    terminal->SetCaptureKVT(false);
    terminal->SetCaptureSWO(false);
    QTemporaryDir dir;
    // Both files are empty and differ only in their extension, so the extension decides whether
    // the command accepts them; the upper-case letters check that case is ignored.
    QFile svd(dir.filePath("chip.SVD"));
    ASSERT_TRUE(svd.open(QIODevice::WriteOnly));
    svd.close();
    QFile other(dir.filePath("chip.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    const QString kvtMissing = Session::KvtMissingText();
    // Rows build on the ones before them and must keep their order. The "off" row expects the
    // 2000000 left by the "2 MHz" row, and "never" expects the breakpoint type 1 set by "hard".
    const struct
    {
        int id;
        const char* slot;
        QStringList args;
        // A QString, unlike the table of the previous test, because the KVT and SWO messages are
        // fetched at run time.
        QString error;
        // Evaluated after the command has run. The lambdas capture the terminal and the files by
        // reference, so those have to outlive the loop below.
        std::function<bool()> holds;
    } cases[] = {
        {CMD_SetSemihosting,
         "OnActionSetSemihostingTriggered",
         {"perhaps"},
         "invalid parameter",
         [&] { return !terminal->IsSemihostingEnabled(); }},
        {CMD_SetSemihosting,
         "OnActionSetSemihostingTriggered",
         {"on"},
         "",
         [&] { return terminal->IsSemihostingEnabled(); }},
        // No program file, so no KVT control block: the message, and the window switches the
        // capture off again.
        {CMD_SetKVT,
         "OnActionSetKVTTriggered",
         {"yes"},
         kvtMissing,
         [&] { return !terminal->IsCapturingKVT() && Session::SysVarValue(VAR_KVT_ENABLED) == 0; }},
        {CMD_SetSWO,
         "OnActionSetSWOTriggered",
         {"enabled", "2 MHz", "72 MHz"},
         // A probe with SWO gives no error (the device may hold an older SWO error text).
         CDevice::GetInstance()->IsSWOCapable()
             ? QString()
             : QString::fromLatin1(CDevice::GetInstance()->GetErrorMsg(ERR_MSG_SWO)),
         [&] {
             // The units are resolved to Hz: "2 MHz" is stored as 2000000 and "72 MHz" as
             // 72000000.
             return terminal->IsCapturingSWO() && Session::SysVarValue(VAR_SWO_SPEED) == 2000000 &&
                    Session::SysVarValue(VAR_SWO_CPU_SPEED) == 72000000;
         }},
        {CMD_SetSWO,
         "OnActionSetSWOTriggered",
         {"off", "fast"},
         "",
         [&] { return !terminal->IsCapturingSWO() && Session::SysVarValue(VAR_SWO_SPEED) == 2000000; }},
        {CMD_SetSWO, "OnActionSetSWOTriggered", {"2"}, "invalid parameter", [] { return true; }},
        {CMD_ProjSetBPType,
         "OnActionProjectSetBPTypeTriggered",
         {"hard"},
         "",
         [] { return Session::SysVarValue(VAR_BREAKPOINT_TYPE) == 1; }},
        {CMD_ProjSetBPType,
         "OnActionProjectSetBPTypeTriggered",
         {"never"},
         "invalid parameter",
         [] { return Session::SysVarValue(VAR_BREAKPOINT_TYPE) == 1; }},
        {CMD_ProjSetBPType,
         "OnActionProjectSetBPTypeTriggered",
         {"5"},
         "",
         [] { return Session::SysVarValue(VAR_BREAKPOINT_TYPE) == 5; }},
        {CMD_ProjAddSvdFile,
         "OnActionProjectAddSvdFileTriggered",
         {svd.fileName()},
         "",
         [&] { return CProject::Instance()->GetSvdFiles().contains(svd.fileName()); }},
        {CMD_ProjAddSvdFile,
         "OnActionProjectAddSvdFileTriggered",
         {other.fileName()},
         "invalid parameter",
         [&] { return !CProject::Instance()->GetSvdFiles().contains(other.fileName()); }},
        {CMD_ProjRelocateSymbols,
         "OnActionProjectRelocateSymbolsTriggered",
         {"*", "ten"},
         "invalid parameter \"ten\"",
         [] { return true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(GetCommandName(c.id).toStdString() + " " + c.args.join(',').toStdString());
        // Run is used here for the error text and for withdrawing whatever was queued; the
        // collected values are not compared.
        EXPECT_EQ(Run(c.id, c.slot, c.args).first, c.error);
        EXPECT_TRUE(c.holds());
    }
    // "2" comes from the last CMD_SetSWO row. A rejected command keeps the arguments it was given,
    // without defaults filled in.
    EXPECT_EQ(GetArgs(CMD_SetSWO), (QStringList{"2"}));
    // The fixture's TearDown does not undo these settings, so the test puts them back itself.
    terminal->SetSemihostingEnabled(false);
    CProject::Instance()->ClearSvdFiles();
    SYSVAR_SetValue(SYSVAR_GetInfo(VAR_BREAKPOINT_TYPE), 0, false);
}

TEST_F(MainWindowProjectTest, RelocationMovesTheEntryPoint)
{
    OpenDemo();
    const I64 entry = ElfWrap::GetEntryPoint();
    ASSERT_GT(entry, 0);
    EXPECT_EQ(Run(CMD_ProjRelocateSymbols, "OnActionProjectRelocateSymbolsTriggered", {"*", "0x1000"}).first,
              "");
    // The offset is added to the entry point read before the command: an entry of 0x101 would now
    // read 0x1101.
    EXPECT_EQ(Execute(CMD_ElfGetEntryPointPC), entry + 0x1000);
}

// The demo's sources are recorded relative to the repository root; from another directory they
// are found through the file finder's rules, which reopen the program file.
TEST_F(MainWindowProjectTest, FinderRulesReopenTheProgramAndFindItsSources)
{
    // canonicalPath resolves the ".." parts and symbolic links. demoFound compares whole path
    // strings, so an unresolved root would never match.
    const QString root = QDir(ZELVO_FIRMWARE_DIR "/../..").canonicalPath();
    const QString demoSource = root + "/tests/firmware/src/demo.c";
    const auto demoFound = [&] { return ElfWrap::GetFilePaths().contains(demoSource); };
    QTemporaryDir elsewhere;
    const QString savedCwd = QDir::currentPath();
    // From an empty directory the recorded relative path leads nowhere, so a source that is found
    // later was found through the rule.
    QDir::setCurrent(elsewhere.path());
    // Each rule has to be enough by itself. The search path names the folder that holds demo.c,
    // the alias maps the recorded name to the full path, and the root path supplies what is
    // missing in front of "tests/firmware/src/demo.c".
    const struct
    {
        const char* what;
        int id;
        const char* slot;
        QStringList args;
    } cases[] = {
        {"search path",
         CMD_ProjAddSearchPath,
         "OnActionProjectAddSearchPathTriggered",
         {root + "/tests/firmware/src"}},
        {"file alias",
         CMD_ProjAddFileAlias,
         "OnActionProjectAddFileAliasTriggered",
         {"tests/firmware/src/demo.c", demoSource}},
        {"root path", CMD_ProjAddRootPath, "OnActionProjectAddRootPathTriggered", {root}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous row's rule has to go before the program is opened again; otherwise the
        // source would be found at once and the check before the command would fail.
        TvFile::ClearFileFinder();
        OpenDemo();
        EXPECT_FALSE(demoFound()) << ElfWrap::GetFilePaths().join(' ').toStdString();
        EXPECT_EQ(Call(c.id, c.slot, c.args), "");
        // The slot's return does not mean that the program is open again, so the file list is read
        // only after this wait.
        WaitForProgram();
        EXPECT_TRUE(demoFound()) << ElfWrap::GetFilePaths().join(' ').toStdString();
    }
    // The loop checks with EXPECT, and an ASSERT inside OpenDemo leaves just that helper, so this
    // line is reached after a failure too. It also has to come before the temporary directory is
    // removed.
    QDir::setCurrent(savedCwd);
}

TEST_F(MainWindowProjectTest, PluginLoadsByBareNameFromThePluginFolderOnly)
{
    CPluginTree tree;
    const QString inside = tree.Copy("complete");
    // A second copy outside the plugin folder: it must not be picked while the first exists, nor
    // serve as a substitute once the first is deleted.
    tree.Copy("complete", "proj");
    // Taking the lines discards what was printed so far, so the last line read below comes from
    // this command.
    TakeConsoleLines(window->GetConsoleWindow());
    EXPECT_EQ(Call(CMD_ProjSetOSPlugin, "OnActionProjectSetOSPluginTriggered", {"rtos_complete"}), "");
    EXPECT_EQ(Plugin::GetPath(), inside);
    const auto lines = TakeConsoleLines(window->GetConsoleWindow());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().first, "Plugin Loaded: " + inside);
    EXPECT_NE(window->FindWindow("Tasks"), nullptr);

    // Unloaded before the removal because a library in use cannot be deleted on Windows.
    Plugin::Unload(inside);
    QFile::remove(inside);
    // The plugin host's own text, and one line that says why.
    TakeConsoleLines(window->GetConsoleWindow());
    EXPECT_EQ(Call(CMD_ProjSetOSPlugin, "OnActionProjectSetOSPluginTriggered", {"rtos_complete"}),
              "Plugin libary was not found or could not be loaded");
    EXPECT_TRUE(Plugin::GetPath().isEmpty());
    QStringList said;
    // Other console lines may appear as well; exactly one may start with Plugin and a quotation
    // mark.
    for (const auto& line : TakeConsoleLines(window->GetConsoleWindow()))
        if (line.first.startsWith("Plugin \"")) said << line.first;
    EXPECT_EQ(said.size(), 1) << said.join('|').toStdString();
}

} // namespace
