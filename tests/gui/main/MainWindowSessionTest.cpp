// Debug sessions started through the main window on the simulated target (and QEMU): the connect,
// reset and download chain to main, the project's event functions around it, download failures
// and a lost connection.
#include "MainWindowSupport.h"

#include "app/SysVar.h"
#include "device/BreakpointSupport.h"
#include "elf/ElfWrap.h"
#include "gui/dialogs/WarningsDialog.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/framework/MessageBox.h"
#include "gui/framework/StatusBar.h"
#include "ui_WarningsDialog.h"

#include <QListWidget>

namespace {

// The event functions in the order they ran, by name.
QStringList g_functions;
// What the test's event functions do besides being recorded.
std::function<void(int)> g_functionBody;

// Stands in for the handler of Util.Log, which the functions built by ScriptWith call. The name
// comes from the function that is running, not from the logged text, so the arguments can be
// ignored.
int RecordFunction(const U64*, int)
{
    const int id = TvScript::GetRunningFunction();
    g_functions << TvScript::GetEventFunctionName(id);
    // Calling an empty std::function throws, and the tests that only record leave the body unset.
    if (g_functionBody) g_functionBody(id);
    return 0;
}

// A project script whose functions each log themselves.
QString ScriptWith(const QStringList& functions)
{
    // OnProjectLoad does not log, so it never shows up in g_functions. For "TargetReset" the loop
    // adds a function TargetReset whose body is Util.Log("TargetReset"), both places being filled
    // by the one arg call.
    QString text = QStringLiteral("void OnProjectLoad (void) {}\n");
    for (const QString& name : functions)
        text += QStringLiteral("void %1 (void) { Util.Log(\"%1\"); }\n").arg(name);
    return text;
}

// Looks at a warnings dialog and keeps its lines.
DialogAction KeepLines(QStringList* lines)
{
    // The lambda keeps only the pointer, so the caller's list has to live until the dialog has
    // been shown. If the list box is not found, nothing is added and the caller's comparison
    // fails.
    return Answer::Inspect([lines](QDialog* dialog) {
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("listBox"));
        for (int i = 0; list != nullptr && i < list->count(); ++i)
            *lines << list->item(i)->text();
    });
}

// The first five names are in the order in which a session must run them and are compared as a
// sequence. AfterTargetHalt stands last because it is only counted.
const QStringList kFramingFunctions = {"BeforeTargetConnect", "AfterTargetConnect",   "BeforeTargetReset",
                                       "AfterTargetReset",    "BeforeTargetDownload", "AfterTargetHalt"};

// The run-control events of a session with the SP at the SP-and-PC halt.
class CSessionListener : public CTargetListener
{
public:
    void OnDeviceHaltDone(U32 pc, HALT_REASONS reason) override
    {
        // The base class keeps the record behind Calls and Count, so it has to be told as well.
        CTargetListener::OnDeviceHaltDone(pc, reason);
        // The SP is captured while the event is delivered; once the core runs on to main, the
        // register no longer shows the initial value.
        if (reason == HALT_REASON_PC_SET)
            spAtPCSet = U32(CDevice::GetInstance()->GetRegCache(CDevice::kRegSP));
        halts.push_back({pc, int(reason)});
    }
    // This handler and the two download handlers do not pass the event on to the base class, so
    // tests read these events from the members and not through Count.
    void OnDeviceRunToSymbolDone(U32 pc) override { runToDone.push_back(pc); }
    void OnDeviceEndDownloadDone(const char*) override { ++downloads; }
    // A failed download counts like a successful one: downloads says how many have ended, not how
    // many went well.
    void OnDeviceEndDownloadFailed(const char*, int) override { ++downloads; }
    int Count(const std::string& prefix) const { return int(Calls(prefix).size()); }

    std::vector<std::pair<U32, int>> halts;
    std::vector<U32> runToDone;
    int downloads = 0;
    U32 spAtPCSet = 0;
};

class MainWindowSessionTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        g_functions.clear();
        g_functionBody = nullptr;
        // All recording of event functions rests on this registration, so the test stops here if
        // it is refused.
        ASSERT_EQ(Action::RegisterHandler(Action::CMD_UtilLog, &RecordFunction), 0);
        // Set for each test because DownloadErrorsByCodeAndVerification leaves the verification
        // switched off.
        SYSVAR_SetValue(SYSVAR_GetInfo(VAR_VERIFY_DOWNLOAD), 1, false);
    }
    void TearDown() override
    {
        // The bodies capture the test object, so they are dropped before the rest of the teardown.
        g_functionBody = nullptr;
        TvScript::Close();
        CWarningsDialog::SetDesktopOpener(nullptr);
        MainWindowTest::TearDown();
        ElfWrap::Close();
        CProject::Instance()->SetProgramFileTime(QString());
    }

    // The demo as the project's program file, its main the break symbol.
    void OpenDemo()
    {
        const QString path = QString(ZELVO_FIRMWARE_DIR) + "/demo_cm3.elf";
        device->LockJobs();
        const int opened = ElfWrap::Open(path);
        device->UnlockJobs();
        ASSERT_EQ(opened, 0);
        CProject::Instance()->SetProgramFileTime(path);
        // The symbol is looked up in the open program, so this has to follow the opening. WaitIdle
        // then lets the device finish before a test starts a session.
        window->SetBreakSymbolAddress(QStringLiteral("main"));
        WaitIdle();
    }
    static U32 MainAddr()
    {
        // Held over both lookups, so that the program cannot be exchanged between finding the
        // symbol and reading its address.
        QMutexLocker lock(&ElfWrapMutex());
        return U32(ElfWrap::GetSymAddress(ElfWrap::FindSymbolByName("main", true, false, false, true)));
    }

    // A download-and-reset start with the reset mode; returns once the target halted at main and
    // AfterTargetHalt (when the script has it) ran.
    void StartToMain(CSessionListener& events, bool waitForHaltFunction)
    {
        // Callers create the listener before this call, or the first events of the session would
        // be missed.
        window->SetConnectMode(CM_DOWNLOAD_RESET);
        window->SetResetMode(RM_BREAK_AT_SYMBOL);
        window->Connect(CM_DOWNLOAD_RESET);
        ASSERT_TRUE(WaitUntil([&] {
            // The last halt is examined, not just any, because the halt for setting SP and PC
            // comes before the one at main. The script's function is a separate condition: without
            // AfterTargetHalt in the script, waiting for it would never end well.
            return !events.runToDone.empty() && !events.halts.empty() && events.halts.back().second == 3 &&
                   (!waitForHaltFunction || g_functions.contains("AfterTargetHalt"));
        })) << events.calls.size();
        EXPECT_EQ(events.halts.back().first, MainAddr());
    }

    // The console lines telling of a lost connection since the last look.
    int LostLines()
    {
        // Taking the lines also removes them, so a second call counts only what was printed in
        // between.
        const auto lines = TakeConsoleLines(window->GetConsoleWindow());
        return int(std::count_if(lines.begin(), lines.end(), [](const auto& line) {
            return line.first == QStringLiteral("Tarvo: connection to target device lost.");
        }));
    }

    // The demo's bytes as the target holds them.
    bool TargetHoldsDemo()
    {
        return OnDevice([&] {
            for (const CDemoFirmware::SEGMENT& s : Demo().Segments())
                if (RawRead(s.addr, U32(s.data.size())) != s.data) return false;
            return true;
        });
    }

    // Overwrites part of the program so that only a download brings it back.
    void SpoilProgram()
    {
        const CDemoFirmware::SEGMENT& first = Demo().Segments().front();
        // The junk covers offsets 0x100 to 0x1FF of the first segment, which must therefore be
        // longer than 0x200. The start of the segment, with the initial SP and the reset vector,
        // stays intact.
        ASSERT_GT(first.data.size(), 0x200u);
        // Works on the simulated probe directly, past the main window, and closes it again before
        // the test starts its own session.
        ASSERT_GE(TARVOARM_EMU_SelectByUSBSN(TARVO_SIM_SN_FIRST), 0);
        ASSERT_EQ(TARVOARM_Open(), nullptr);
        ASSERT_EQ(TARVOARM_Connect(), 0);
        TARVOARM_Halt();
        const Bytes junk(0x100, 0xA5);
        TARVOARM_BeginDownload(0);
        const int written = TARVOARM_WriteMem(first.addr + 0x100, U32(junk.size()), junk.data());
        TARVOARM_EndDownload();
        TARVOARM_Close();
        // Checked after the probe is closed, so that a failed write does not leave it open.
        ASSERT_EQ(written, 0);
    }
};

TEST_F(MainWindowSessionTest, DownloadAndResetStartReachesMain)
{
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "device named" : "no device named");
        if (!named) {
            device->LockJobs();
            // The second round runs the same chain with an empty device name and must reach main
            // just as well.
            device->SetConfigParam(DCP_DEVICE_NAME, "");
            device->UnlockJobs();
        }
        ASSERT_EQ(TvScript::Parse(ScriptWith(kFramingFunctions)), 0);
        OpenDemo();
        SpoilProgram();
        // Cleared directly before the start, so that the sequence compared below begins with this
        // session's first function.
        g_functions.clear();
        CSessionListener events;
        StartToMain(events, true);
        // Comparing the whole list checks two things at once: a single report, and its result 0.
        EXPECT_EQ(events.Calls("ConnectDone"), std::vector<std::string>{"ConnectDone(0)"});
        const auto resets = events.Calls("ResetDone");
        ASSERT_EQ(resets.size(), 1u);
        EXPECT_NE(resets[0].find(",3)"), std::string::npos) << resets[0];
        EXPECT_EQ(events.downloads, 1);
        EXPECT_EQ(events.runToDone.size(), 1u);
        // SpoilProgram overwrote part of the image, so matching bytes prove that this session's
        // download wrote them.
        EXPECT_TRUE(TargetHoldsDemo());
        // AfterTargetHalt runs only for the halt at main, not for the SP-and-PC halt.
        EXPECT_EQ(g_functions.mid(0, 5), kFramingFunctions.mid(0, 5));
        EXPECT_EQ(g_functions.count("AfterTargetHalt"), 1) << g_functions.join(',').toStdString();

        window->Disconnect();
        ASSERT_TRUE(WaitUntil([&] { return !device->IsConnected(); }));
        // The next round opens the demo afresh and needs a closed program and an ended session to
        // go through the whole chain again.
        ElfWrap::Close();
    }
}

TEST_F(MainWindowSessionTest, DownloadAndResetStartOverGdbReachesMain)
{
    std::string why;
    std::unique_ptr<CGdbTestServer> server = SelectQemu(device, &why);
    // Without a usable emulator the test is skipped with the reason that SelectQemu gives, not
    // failed.
    if (!server) GTEST_SKIP() << why;
    OpenDemo();
    CSessionListener events;
    // No script is loaded here, so there is no AfterTargetHalt to wait for.
    StartToMain(events, false);
    EXPECT_EQ(events.Count("ConnectDone"), 1);
    EXPECT_EQ(events.downloads, 1);
    EXPECT_EQ(events.runToDone, std::vector<U32>{MainAddr()});
    EXPECT_TRUE(TargetHoldsDemo());
    // The emulator gone while the target runs: one console line, one question, and Yes ends the
    // session.
    Script().ExpectDialog(QStringLiteral("Abort Debug Session"), {Answer::Press(QDialogButtonBox::Yes)});
    TakeConsoleLines(window->GetConsoleWindow());
    // A fresh listener starts with empty records, so the start of the session does not mix with
    // the loss.
    CSessionListener lost;
    window->Resume();
    // The core has to be running before the server is killed, otherwise the loss would not be the
    // one of a running target.
    ASSERT_TRUE(WaitUntil([&] { return device->IsRunning(); }));
    server->Kill();
    ASSERT_TRUE(WaitUntil([&] { return lost.Count("ConnectionLost") == 1 && !device->IsConnected(); }));
    WaitIdle();
    Drain();
    // Zero pending means that the scripted question was really asked and answered.
    EXPECT_EQ(Script().PendingCount(), 0);
    EXPECT_EQ(LostLines(), 1);
}

TEST_F(MainWindowSessionTest, EventFunctionsReplaceTheirSteps)
{
    OpenDemo();
    const struct
    {
        const char* what;
        QStringList functions;
        std::function<void(int)> body;
    } cases[] = {
        {"TargetConnect connects itself",
         {"TargetConnect", "AfterTargetConnect"},
         [this](int id) {
             // RecordFunction calls the body for each recorded function, so the body has to pick
             // the one it is meant for.
             if (id != TvScript::kTargetConnect) return;
             device->LockJobs();
             device->ConnectSimple();
             device->UnlockJobs();
         }},
        {"TargetReset resets itself",
         {"TargetReset", "AfterTargetReset"},
         [this](int id) {
             if (id != TvScript::kTargetReset) return;
             // While the script's own reset function runs, the built-in reset job must not be
             // waiting behind it, or the target would be reset twice.
             EXPECT_FALSE(device->IsJobQueued(JT_RESET));
             device->LockJobs();
             device->ResetHardware();
             device->UnlockJobs();
         }},
        {"AfterTargetDownload replaces SP and PC", {"AfterTargetDownload"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(TvScript::Parse(ScriptWith(c.functions)), 0);
        g_functions.clear();
        g_functionBody = c.body;
        CSessionListener events;
        window->SetConnectMode(CM_DOWNLOAD_RESET);
        window->Connect(CM_DOWNLOAD_RESET);
        // Only says something in the first case: a script with TargetConnect must keep the window
        // from queuing its own connect job. In the other two the left side is already false.
        EXPECT_FALSE(c.functions.contains("TargetConnect") && device->IsJobQueued(JT_CONNECT));
        ASSERT_TRUE(WaitUntil([&] { return !events.halts.empty() && events.halts.back().second == 3; }));
        EXPECT_EQ(events.halts.back().first, MainAddr());
        // One connect and one reset are expected in each case, whether the script's function or
        // the built-in step performed them.
        EXPECT_EQ(events.Count("ConnectDone"), 1);
        EXPECT_EQ(events.Count("ResetDone"), 1);
        const bool pcSet = std::any_of(events.halts.begin(), events.halts.end(),
                                       [](const auto& h) { return h.second == HALT_REASON_PC_SET; });
        // AfterTargetDownload replaces the device's SP and PC initialisation.
        if (c.functions.contains("AfterTargetDownload")) {
            // Checked only for this function; in the other cases the halt for setting SP and PC is
            // neither demanded nor forbidden.
            EXPECT_FALSE(pcSet);
        }
        for (const QString& function : c.functions)
            EXPECT_EQ(g_functions.count(function), 1) << function.toStdString();
        // Each case connects anew, so the session has to be over before the next script is parsed.
        window->Disconnect();
        ASSERT_TRUE(WaitUntil([&] { return !device->IsConnected(); }));
    }
}

TEST_F(MainWindowSessionTest, FailingTargetDownloadIsReportedOnceAndFollowedOnce)
{
    OpenDemo();
    ASSERT_EQ(TvScript::Parse(ScriptWith({"TargetDownload", "AfterTargetHalt"})), 0);
    g_functionBody = [this](int id) {
        if (id != TvScript::kTargetDownload) return;
        // Makes the probe answer the end of the download with -2, so the script's own, otherwise
        // empty download fails.
        ProbeCommand("Test.EndDownloadResult -2");
        device->LockJobs();
        device->BeginDownload();
        device->EndDownload(false);
        device->UnlockJobs();
    };
    QStringList lines;
    Script().ExpectDialog(QStringLiteral("Unsuccessfull Data Download"),
                          {KeepLines(&lines), Answer::Press(QDialogButtonBox::Ok)});
    CSessionListener events;
    // Reaching main despite the error is part of the test: the failure is shown in a dialog, and
    // the session still goes on.
    StartToMain(events, true);
    // The code -2 is translated into this text. A single entry also shows that the failure was
    // listed once.
    EXPECT_EQ(lines, QStringList{"error during compare phase"});
    EXPECT_EQ(Script().PendingCount(), 0);
    EXPECT_EQ(events.runToDone.size(), 1u);
    EXPECT_EQ(g_functions.count("TargetDownload"), 1);
}

TEST_F(MainWindowSessionTest, DownloadErrorsByCodeAndVerification)
{
    ConnectHalted();
    OpenDemo();
    const QString path = QString(ZELVO_FIRMWARE_DIR) + "/demo_cm3.elf";
    SYSVAR_SetValue(SYSVAR_GetInfo(VAR_CONNECT_MODE), CM_ATTACH_HALT, false);
    // The same result -2 is given in both rounds. With verification on, a dialog is scripted and
    // must be used up; with it off, none is scripted because none may appear.
    for (const bool verify : {true, false}) {
        SCOPED_TRACE(verify ? "verified" : "not verified");
        SYSVAR_SetValue(SYSVAR_GetInfo(VAR_VERIFY_DOWNLOAD), verify ? 1 : 0, false);
        if (verify)
            Script().ExpectDialog(QStringLiteral("Unsuccessfull Data Download"),
                                  {Answer::Press(QDialogButtonBox::Ok)});
        ProbeCommand("Test.EndDownloadResult -2");
        CSessionListener events;
        window->Download(path, 0, -1);
        // Failed downloads are counted as well, so this waits for the end of the download whatever
        // its result.
        ASSERT_TRUE(WaitUntil([&] { return events.downloads == 1; }));
        WaitIdle();
        Drain();
        EXPECT_EQ(Script().PendingCount(), 0);
    }
    // An unknown code shows an empty line.
    QStringList lines;
    Script().ExpectDialog(QStringLiteral("Unsuccessfull Data Download"),
                          {KeepLines(&lines), Answer::Press(QDialogButtonBox::Ok)});
    EXPECT_EQ(window->ShowDownloadError(-5), 1);
    // A list with one empty string is not an empty list: the dialog has to show one line without
    // text.
    EXPECT_EQ(lines, QStringList{QString()});
}

TEST_F(MainWindowSessionTest, ChunkSizeFollowsTheInterfaceSpeed)
{
    // A configured 65535 gives 16000 whatever was measured. Otherwise the measured speed decides,
    // with inclusive upper bounds: 50000 gives 8000 but 50001 gives 16000, 100000 still 16000 but
    // 100001 gives 32000. At 4000000 the chunk is 0xFFFFFFFF, and a measured -1 falls into the
    // smallest class.
    const struct
    {
        int configured;
        int measured;
        U32 chunk;
    } cases[] = {
        {65535, 50000, 16000}, {65535, 4000000, 16000},     {4000, 50000, 8000},
        {4000, 50001, 16000},  {4000, 100000, 16000},       {4000, 100001, 32000},
        {4000, 500000, 32000}, {4000, 4000000, 0xFFFFFFFF}, {0, -1, 8000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMainWindow::GetDownloadChunkSize(c.configured, c.measured), c.chunk)
            << c.configured << " " << c.measured;
}

TEST_F(MainWindowSessionTest, DataFilesAndEmptyProgramPaths)
{
    ConnectHalted();
    SYSVAR_SetValue(SYSVAR_GetInfo(VAR_CONNECT_MODE), CM_ATTACH, false);
    CSessionListener events;
    // A raw binary without an address is read but not written.
    QTemporaryDir dir;
    // The upper-case extension checks that a raw binary is recognised regardless of case.
    const QString bin = dir.filePath("data.BIN");
    {
        // The inner block destroys the QFile, which flushes and closes it before the window reads
        // the file.
        QFile file(bin);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64, '\x5A'));
    }
    window->Download(bin, 1, -1);
    WaitIdle();
    Drain();
    // No event announces that nothing was written, so the queue is emptied first; only then does a
    // count of 0 mean something.
    EXPECT_EQ(events.downloads, 0);
    // With an address it is written and ends without the program's follow-ups.
    window->Download(bin, 1, 0x20001000);
    ASSERT_TRUE(WaitUntil([&] { return events.downloads == 1; }));
    EXPECT_EQ(OnDevice([] { return RawRead(0x20001000, 64); }), Bytes(64, 0x5A));
    // An empty program path writes nothing and still finishes: trace start, no halt or run with
    // CM_ATTACH.
    events.Clear();
    // Clear is the base class's and covers its call record; the members added by CSessionListener
    // are reset one by one.
    events.halts.clear();
    events.downloads = 0;
    window->Download(QString(), 0, -1);
    // An empty path produces no download event, so the halt is what shows that the follow-ups have
    // begun.
    ASSERT_TRUE(WaitUntil([&] { return !events.halts.empty(); }));
    WaitIdle();
    Drain();
    EXPECT_EQ(events.downloads, 0);
    EXPECT_EQ(events.halts.front().second, int(HALT_REASON_PC_SET));
    // The initial stack pointer, as captured at the moment of the halt.
    EXPECT_EQ(events.spAtPCSet, 0x20010000u);
    EXPECT_EQ(events.Count("ResumeDone"), 0);
    EXPECT_TRUE(events.runToDone.empty());
    // Nothing ran the core since: it still stands at the reset vector with the initial stack.
    EXPECT_EQ(OnDevice([] { return std::pair(TARVOARM_IsHalted(), TARVOARM_ReadReg(13)); }),
              std::pair(1, U32(0x20010000u)));
    // Bit 0 is masked on both sides: the vector table entry has it set to mark Thumb code, while
    // the PC does not hold it.
    EXPECT_EQ(OnDevice([] { return TARVOARM_ReadReg(15) & ~1u; }), VectorWord(1) & ~1u);
    // Data kinds without a path do nothing at all.
    window->Download(QString(), 1, 0x20001000);
    window->Download(QString(), 2, 0);
    // The ignored calls asked for kinds 1 and 2, so 0 shows that they returned before storing
    // their kind.
    EXPECT_EQ(window->GetDownloadKind(), 0);
}

TEST_F(MainWindowSessionTest, ResetModeFollowUpsAndAttach)
{
    OpenDemo();
    // CM_ATTACH: connected, no reset, no download.
    {
        // The block ends this listener before the follow-up cases create their own.
        CSessionListener events;
        window->SetConnectMode(CM_ATTACH_HALT);
        window->Connect(CM_ATTACH_HALT);
        ASSERT_TRUE(WaitUntil([&] { return events.Count("ConnectDone") == 1 && !events.halts.empty(); }));
        WaitIdle();
        Drain();
        EXPECT_EQ(events.Count("ResetDone"), 0);
        EXPECT_EQ(events.downloads, 0);
    }
    // The end of a program download follows the reset mode in a download-and-reset session.
    SYSVAR_SetValue(SYSVAR_GetInfo(VAR_CONNECT_MODE), CM_DOWNLOAD_RESET, false);
    // FinishDownload is called directly, so the follow-ups are tested without any data being
    // written.
    const struct
    {
        const char* what;
        RESET_MODES mode;
        bool breakAddress;
        const char* expect; // the event that shows the follow-up
    } cases[] = {
        {"reset and halt", RM_RESET_HALT, true, "HaltDone"},
        {"reset and run", RM_RESET_AND_RUN, true, "ResumeDone"},
        {"break at symbol without an address", RM_BREAK_AT_SYMBOL, false, "HaltDone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.breakAddress) {
            // Removes the address that OpenDemo had set, so the break mode has nowhere to run to
            // and has to end in a halt. It is not restored, which is why this case comes last.
            device->ScheduleSetConfigParam(DCP_BREAK_AT_SYMBOL_ADDR, -1);
            WaitIdle();
        }
        CSessionListener events;
        window->SetResetMode(c.mode);
        window->FinishDownload();
        ASSERT_TRUE(WaitUntil([&] {
            if (std::string(c.expect) == "RunTo")
                return std::any_of(events.halts.begin(), events.halts.end(),
                                   [](const auto& h) { return h.second == HALT_REASON_RUN_TO; });
            // A halt job on the halted core reports nothing new: the SP-and-PC halt is the one seen.
            if (std::string(c.expect) == "HaltDone") return !events.halts.empty() && events.runToDone.empty();
            return events.Count(c.expect) >= 1;
        }));
        EXPECT_TRUE(device->IsProgramStarted());
        if (c.mode == RM_RESET_AND_RUN) {
            // Stops the core again, since the following case expects to start from a halt.
            device->ScheduleHalt();
            ASSERT_TRUE(WaitUntil([&] { return device->IsHalted(); }));
        }
        WaitIdle();
        Drain();
    }
    window->Disconnect();
    ASSERT_TRUE(WaitUntil([&] { return !device->IsConnected(); }));
}

// A program downloaded while the core runs (after a Reset & Run, say): SP and PC are set on the
// stopped core, and the reset mode's follow-up starts from the program's reset vector.
TEST_F(MainWindowSessionTest, ProgramDownloadOnTheRunningCoreFollowsTheResetMode)
{
    OpenDemo();
    const QString path = QString(ZELVO_FIRMWARE_DIR) + "/demo_cm3.elf";
    const CDemoFirmware::SEGMENT& vectors = Demo().Segments().front();
    U32 resetVector = 0;
    // In a Cortex-M vector table the word at offset 0 is the initial SP and the one at offset 4
    // the reset vector. memcpy avoids reading a byte buffer through a U32 pointer.
    memcpy(&resetVector, vectors.data.data() + 4, 4);
    // Clears the Thumb bit so that the value can be compared with a reported PC: 0x141 becomes
    // 0x140.
    resetVector &= ~1u;
    {
        CSessionListener events;
        StartToMain(events, false);
    }
    const struct
    {
        const char* what;
        RESET_MODES mode;
    } cases[] = {
        {"break at symbol", RM_BREAK_AT_SYMBOL},
        {"reset and halt", RM_RESET_HALT},
        {"reset and run", RM_RESET_AND_RUN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SYSVAR_SetValue(SYSVAR_GetInfo(VAR_RESET_MODE), c.mode, false);
        // The first session and the first two cases leave the core halted, so it is set running
        // again before each download.
        if (!device->IsRunning()) {
            device->ScheduleContinue(GO_USER);
            ASSERT_TRUE(WaitUntil([&] { return device->IsRunning(); }));
        }
        // Lets the events of this resume pass before the new listener exists; a late ResumeDone
        // would otherwise satisfy the wait of the "reset and run" case.
        WaitIdle();
        Drain();
        CSessionListener events;
        window->Download(path, 0, -1);
        ASSERT_TRUE(WaitUntil([&] {
            // Each mode ends differently, so each has its own sign of completion: the halt at
            // main, a halted core, or a resume.
            switch (c.mode) {
            case RM_BREAK_AT_SYMBOL:
                return !events.halts.empty() && events.halts.back().second == HALT_REASON_RUN_TO;
            case RM_RESET_HALT:
                return !events.halts.empty() && device->IsHalted();
            default:
                return events.Count("ResumeDone") >= 1;
            }
        })) << testing::PrintToString(events.calls);
        WaitIdle();
        Drain();
        EXPECT_EQ(events.downloads, 1);
        EXPECT_TRUE(TargetHoldsDemo());
        switch (c.mode) {
        case RM_BREAK_AT_SYMBOL:
            EXPECT_EQ(events.halts.back().first, MainAddr());
            EXPECT_EQ(events.runToDone, std::vector<U32>{MainAddr()});
            break;
        case RM_RESET_HALT:
            // The last halt must still be the one that set SP and PC, at the program's reset
            // vector, which shows that the core did not run on.
            EXPECT_EQ(events.halts.back(), (std::pair<U32, int>{resetVector, HALT_REASON_PC_SET}));
            EXPECT_EQ(events.spAtPCSet, 0x20010000u);
            break;
        default:
            EXPECT_TRUE(device->IsRunning());
            break;
        }
    }
    window->Disconnect();
    ASSERT_TRUE(WaitUntil([&] { return !device->IsConnected(); }));
}

TEST_F(MainWindowSessionTest, LostConnectionAsksOnceAndANewSessionReachesMain)
{
    OpenDemo();
    // The round answered No comes first; it ends its session by hand, so the round answered Yes
    // starts a new one through the check below.
    for (const bool abort : {false, true}) {
        SCOPED_TRACE(abort ? "Yes" : "No");
        if (!device->IsConnected()) {
            CSessionListener events;
            StartToMain(events, false);
        }
        ASSERT_TRUE(device->IsConnected());
        Script().ExpectDialog(QStringLiteral("Abort Debug Session"),
                              {Answer::Press(abort ? QDialogButtonBox::Yes : QDialogButtonBox::No)});
        TakeConsoleLines(window->GetConsoleWindow());
        CSessionListener events;
        // The target is set going before the probe drops the connection, so the loss falls into a
        // running session.
        device->ScheduleContinue(GO_USER);
        ProbeCommand("Test.LoseConnection");
        // Both are needed: the event shows that the loss was noticed, and the empty script that
        // the question was answered.
        ASSERT_TRUE(
            WaitUntil([&] { return events.Count("ConnectionLost") == 1 && Script().PendingCount() == 0; }));
        if (abort) {
            ASSERT_TRUE(WaitUntil([&] { return !device->IsConnected(); }));
        }
        WaitIdle();
        Drain();
        // Only Yes ends the session by itself.
        EXPECT_EQ(device->IsConnected(), !abort);
        // Counted again after everything has settled, to catch a loss that is reported repeatedly.
        EXPECT_EQ(events.Count("ConnectionLost"), 1);
        EXPECT_EQ(LostLines(), 1);
        if (!abort) {
            // Declined: still counted as connected; end it for the next round.
            window->Disconnect();
            ASSERT_TRUE(WaitUntil([&] { return !device->IsConnected(); }));
        }
    }
    // The window is still usable: a new session reaches main.
    CSessionListener events;
    StartToMain(events, false);
    EXPECT_TRUE(TargetHoldsDemo());
}

} // namespace
