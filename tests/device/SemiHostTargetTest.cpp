// Semihosting end to end: programs that trap into the debugger, run through the device on the
// simulated target and over the GDB backend to QEMU, served by the semihosting service.
#include "RunHaltSupport.h"

#include "app/ProjectPaths.h"
#include "device/SemiHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <set>

namespace {

// semihost_cm3.elf (arm-none-eabi-nm)
constexpr U32 kResults = 0x20000100; // g_results, twelve words
constexpr U32 kBack = 0x20000138;    // g_back
enum RESULT_WORDS
{
    R_TT,
    R_READ_LEFT,
    R_READ_CHAR,
    R_FILE,
    R_WRITE_LEFT,
    R_SEEK,
    R_LENGTH,
    R_BACK_LEFT,
    R_ABS,
    R_BAD_CLOSE,
    R_ERRNO,
    R_DONE,
    R_COUNT
};

// Counts the host calls the running core's handler served, passing each on to the device's.
std::atomic<int> s_servedRunning{0};
int CountingHostCallHandler(U32 pc, U32 op, U32 param, TARVO_PF_HOST_READ pfRead, void* pReadContext,
                            U32* pR0)
{
    const int served = CDevice::ServeHostCallWhileRunning(pc, op, param, pfRead, pReadContext, pR0);
    if (served) ++s_servedRunning;
    return served;
}

constexpr U32 kDwtCtrl = 0xE0001000;
constexpr U32 kDwtCycleCount = 0xE0001004;
constexpr U32 kRam = 0x20000000;
constexpr U32 kRamSize = 64 * 1024;

// What a run leaves: the service's signals in order, every stop shown with the core's registers
// there and the program's text given by then, and at the end the registers, the cycle counter and
// the RAM.
struct RUN_RECORD
{
    std::vector<std::string> said;
    std::vector<std::string> stops;
    std::vector<std::string> texts;
    std::vector<U32> registers;
    U32 cycles = 0;
    Bytes ram;
    int servedRunning = 0;
};

// The first semihosting trap of the library's write.
U32 WriteTrap(const CDemoFirmware& program)
{
    const U32 start = program.Symbol("_write");
    const Bytes code = RawRead(start, 128);
    for (size_t i = 0; i + 1 < code.size(); i += 2) {
        if (code[i] == 0xAB && code[i + 1] == 0xBE) return start + U32(i);
    }
    return 0;
}

class SemiHostTarget : public RunHaltTest
{
protected:
    void SetUp() override
    {
        RunHaltTest::SetUp();
        ASSERT_TRUE(m_project.isValid() && m_abs.isValid());
        semi = CSemiHost::GetInstance();
        CDevice::SetSemiHostService(semi);
        semi->SetEnabled(true);
        semi->AbortInterrupt();
        // The signals come from the device thread; here they are written down where they are sent.
        m_context = new QObject();
        auto text = [this](std::string* out, const QString& t, const char* kind) {
            std::lock_guard<std::mutex> lock(m_mutex);
            *out += t.toLatin1().toStdString();
            m_said.push_back(kind + t.toLatin1().toStdString());
        };
        QObject::connect(
            semi, &CSemiHost::PrintDebug, m_context,
            [this, text](const QString& t) { text(&m_debug, t, "debug: "); }, Qt::DirectConnection);
        QObject::connect(
            semi, &CSemiHost::PrintError, m_context,
            [this, text](const QString& t) { text(&m_error, t + "|", "error: "); }, Qt::DirectConnection);
        QObject::connect(
            semi, &CSemiHost::HandlingInterrupt, m_context,
            [this](U32 pc, U32 op) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_said.push_back("call " + CRecordingListener::Hex(op) + " at " +
                                 CRecordingListener::Hex(pc));
            },
            Qt::DirectConnection);
        QObject::connect(
            semi, &CSemiHost::HandlingInputInterrupt, m_context,
            [this](U32 n) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_inputs.push_back(n);
            },
            Qt::DirectConnection);
        m_savedArguments = App::GetProcessArguments();
        App::SetProjectFilePath(ProjectDir() + "/test.tvdebug");
        // The fixture takes the last word of the command line for its directory.
        App::SetProcessArguments({"zelvo", AbsDir()});
    }

    void TearDown() override
    {
        delete m_context;
        RunHaltTest::TearDown();
        // Signals of calls the core served as it ran that are still on their way go to no one.
        semi->DeliverServedWhileRunning();
        // What a program left open goes with the next reset; none follows here.
        semi->OnTargetReset();
        semi->SetEnabled(false);
        semi->AbortInterrupt();
        App::SetProjectFilePath(QString());
        App::SetProcessArguments(m_savedArguments);
        m_server.reset();
    }

    // The signals of calls served as the core runs come in bursts through this thread's events,
    // which the waits handle, besides the device's delivery of what is left at a stop.
    template <typename Pred> bool WaitFor(Pred pred, int seconds = 30)
    {
        return RunHaltTest::WaitFor(
            [&] {
                QCoreApplication::processEvents();
                return pred();
            },
            seconds);
    }

    QString ProjectDir() const { return QDir(m_project.path()).canonicalPath(); }
    QString AbsDir() const { return QDir(m_abs.path()).canonicalPath(); }
    std::string Debug()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_debug;
    }
    std::string Errors()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_error;
    }
    std::vector<U32> Inputs()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_inputs;
    }
    // Every signal of the service in the order sent: the calls and their texts.
    std::vector<std::string> Said()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_said;
    }
    bool DebugHas(const std::string& text) { return Debug().find(text) != std::string::npos; }
    void ClearText()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_debug.clear();
        m_error.clear();
        m_said.clear();
        m_inputs.clear();
    }

    // Runs the fixture from where it stands, typing its console input when it asks; true when
    // the console read and the single character were answered and the file was written.
    void RunFixture(CRunListener& listener)
    {
        Run(device->ScheduleContinue(GO_USER));
        ASSERT_TRUE(WaitFor([&] { return Inputs().size() >= 1; })) << Debug() << Dump(listener);
        EXPECT_EQ(Inputs(), std::vector<U32>{5});
        EXPECT_TRUE(semi->IsInputInProgress());
        Run(device->ScheduleSetSemihostingInputText("hello"));
        ASSERT_TRUE(WaitFor([&] { return Inputs().size() >= 2; })) << Debug() << Dump(listener);
        EXPECT_EQ(Inputs(), (std::vector<U32>{5, 1}));
        Run(device->ScheduleSetSemihostingInputText("Z!"));
    }

    // Runs the program from main to its exit on MPS2-AN385, resuming at every stop before it,
    // with the host calls the running core makes served as it runs (fast) or all at stops.
    void RunToExit(const char* file, bool fast, RUN_RECORD* record, bool typed = false,
                   const std::function<std::vector<U32>(const CDemoFirmware&)>& breakpoints = {})
    {
        CRunListener listener;
        CDemoFirmware fixture;
        ASSERT_TRUE(fixture.Load((std::string(file) + ".elf").c_str()));
        ConnectAndDownload(fixture);
        const U32 main = fixture.Symbol("main");
        SetBreakAtSymbol(main);
        listener.breakAt = main;
        Run(device->ScheduleReset(RM_BREAK_AT_SYMBOL));
        ASSERT_TRUE(WaitFor([&] {
            return listener.Has("HaltDone(" + CRecordingListener::Hex(main) + ",3)");
        })) << Dump(listener);
        listener.breakAt = 0;
        ASSERT_EQ(
            OnDevice([] { return TARVOARM_WriteU32(kDwtCtrl, 1) | TARVOARM_WriteU32(kDwtCycleCount, 0); }),
            0);
        for (U32 address : breakpoints ? breakpoints(fixture) : std::vector<U32>())
            Run(device->ScheduleSetBreakpoint(address, BP_STATE_ON, BP_TYPE_ANY));
        WaitIdle();
        Drain();
        TARVOARM_SetHostCallHandler(fast ? &CountingHostCallHandler : nullptr);
        s_servedRunning = 0;
        listener.Clear();
        ClearText();
        if (typed) {
            // The console reads stop the core until the input comes: no stop is compared.
            RunFixture(listener);
            ASSERT_TRUE(WaitFor([&] { return device->HasProgramEnded() && !device->IsRunning(); }))
                << Debug();
        } else {
            Run(device->ScheduleContinue(GO_USER));
        }
        size_t handled = 0;
        for (;; handled++) {
            ASSERT_TRUE(WaitFor([&] {
                return !device->IsRunning() &&
                       (device->HasProgramEnded() || listener.Calls("HaltDone").size() > handled);
            })) << Dump(listener)
                << Debug();
            if (device->HasProgramEnded()) break;
            std::string stop = listener.Calls("HaltDone")[handled];
            for (U32 i = 0; i < 16; i++)
                stop += " " + CRecordingListener::Hex(OnDevice([&] { return TARVOARM_ReadReg(i); }));
            record->stops.push_back(stop);
            record->texts.push_back(Debug());
            Run(device->ScheduleContinue(GO_USER));
        }
        // The exit is shown as a stop.
        if (!typed) {
            ASSERT_TRUE(WaitFor([&] { return listener.Calls("HaltDone").size() > handled; }))
                << Dump(listener);
            record->stops.push_back(listener.Calls("HaltDone")[handled]);
        }
        for (U32 i = 0; i <= 18; i++)
            record->registers.push_back(OnDevice([&] { return TARVOARM_ReadReg(i); }));
        OnDevice([&] { return TARVOARM_ReadMemU32(kDwtCycleCount, 1, &record->cycles, nullptr); });
        record->ram = RawRead(kRam, kRamSize);
        record->said = Said();
        record->servedRunning = s_servedRunning;
        CDevice::SetSemiHostService(semi);
        Run(Schedule(JT_DISCONNECT));
    }

    // sh_lines_cm3.elf on MPS2-AN385, reset and halted, its host calls served as the core runs and
    // counted; EndPrintingLines puts the board and the handler back.
    void StartPrintingLines()
    {
        device->LockJobs();
        device->SetConfigParam(DCP_DEVICE_NAME, "MPS2-AN385");
        device->UnlockJobs();
        CDemoFirmware fixture;
        ASSERT_TRUE(fixture.Load("sh_lines_cm3.elf"));
        ConnectAndDownload(fixture);
        Run(device->ScheduleReset(RM_RESET_HALT));
        ClearText();
        s_servedRunning = 0;
        TARVOARM_SetHostCallHandler(&CountingHostCallHandler);
    }
    void EndPrintingLines()
    {
        CDevice::SetSemiHostService(semi);
        device->LockJobs();
        device->SetConfigParam(DCP_DEVICE_NAME, "Cortex-M3");
        device->UnlockJobs();
    }

    CSemiHost* semi = nullptr;
    std::unique_ptr<CGdbTestServer> m_server;

private:
    QTemporaryDir m_project;
    QTemporaryDir m_abs;
    QObject* m_context = nullptr;
    QStringList m_savedArguments;
    std::mutex m_mutex;
    std::string m_debug;             // under m_mutex
    std::string m_error;             // under m_mutex
    std::vector<std::string> m_said; // under m_mutex

    std::vector<U32> m_inputs; // under m_mutex
};

TEST_F(SemiHostTarget, DemoGreetingReachesTheTerminal)
{
    CRunListener listener;
    StartAtMain(listener);
    Run(device->ScheduleContinue(GO_USER));
    // A zero-terminated string reaches the terminal with CR LF line ends.
    ASSERT_TRUE(WaitFor([&] { return DebugHas("Hello from semihosting\r\n"); })) << Debug();
    EXPECT_EQ(Debug(), "Hello from semihosting\r\n");
    EXPECT_EQ(Errors(), "");
}

TEST_F(SemiHostTarget, FixtureRunsToItsExitOnTheSimulatedTarget)
{
    CRunListener listener;
    CDemoFirmware fixture;
    ASSERT_TRUE(fixture.Load("semihost_cm3.elf"));
    ConnectAndDownload(fixture);
    RunFixture(listener);
    ASSERT_TRUE(WaitFor([&] { return DebugHas("Target application exited normally.\n"); }))
        << Debug() << Errors();
    EXPECT_EQ(Debug(), "Console says hello\nInput: hello\nTarget application exited normally.\n");
    EXPECT_EQ(Errors(),
              "Command SYS_TMPNAM failed: declined for security reasons.\n|"
              "Command SYS_REMOVE failed: target tries to remove file. Declined for security reasons.\n|"
              "Command SYS_RENAME failed: target tries to rename file. Declined for security reasons.\n|"
              "Command SYS_SYSTEM failed: target tries to pass a command to host command interpreter. "
              "Declined for security reasons.\n|"
              "Command SYS_CLOSE failed. Invalid file handle.\n|");
    EXPECT_EQ(ReadHostFile(ProjectDir() + "/sh_out.txt"), "0123AB6789");
    EXPECT_EQ(ReadHostFile(AbsDir() + "/sh_abs.txt"), "absolute\n");

    Run(device->ScheduleHalt());
    ASSERT_TRUE(WaitFor([&] { return device->IsHalted() && !device->IsRunning(); }));
    U32 results[R_COUNT] = {};
    ASSERT_EQ(TARVOARM_ReadMemU32(kResults, R_COUNT, results, nullptr), int(R_COUNT));
    EXPECT_EQ(results[R_TT], 1u) << "numbered as QEMU numbers the console's opens";
    EXPECT_EQ(results[R_READ_LEFT], 0u);
    EXPECT_EQ(results[R_READ_CHAR], U32('Z'));
    EXPECT_GE(results[R_FILE], U32(CSemiHost::kFirstFileHandle));
    EXPECT_EQ(results[R_WRITE_LEFT], 0u);
    EXPECT_EQ(results[R_SEEK], 0u);
    EXPECT_EQ(results[R_LENGTH], 10u);
    EXPECT_EQ(results[R_BACK_LEFT], 0u);
    EXPECT_GE(results[R_ABS], U32(CSemiHost::kFirstFileHandle));
    EXPECT_EQ(results[R_BAD_CLOSE], 0xFFFFFFFFu);
    EXPECT_EQ(results[R_ERRNO], 9u);
    EXPECT_EQ(results[R_DONE], 1u);
    EXPECT_EQ(RawRead(kBack, 10), (Bytes{'0', '1', '2', '3', 'A', 'B', '6', '7', '8', '9'}));
    // Every file was closed by the program.
    EXPECT_EQ(OnDevice([&] { return semi->GetOpenFileCount(); }), 0);
}

// A halt asked for while a console read waits for its input keeps the target stopped at the call
// once the input is given: the bytes and the answer are in place, and the run goes on only when
// the user resumes it.
TEST_F(SemiHostTarget, HaltDuringAConsoleReadKeepsTheTargetStoppedOnceAnswered)
{
    CRunListener listener;
    CDemoFirmware fixture;
    ASSERT_TRUE(fixture.Load("semihost_cm3.elf"));
    ConnectAndDownload(fixture);
    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(WaitFor([&] { return Inputs().size() >= 1; })) << Debug() << Dump(listener);
    const U32 trap = TARVOARM_ReadReg(15) & ~1u;
    Run(device->ScheduleHalt());
    Run(device->ScheduleSetSemihostingInputText("hello"));
    WaitIdle();
    Drain();
    EXPECT_FALSE(device->IsRunning());
    EXPECT_TRUE(device->IsHalted());
    EXPECT_EQ(Inputs(), std::vector<U32>{5});
    EXPECT_EQ(TARVOARM_ReadReg(15) & ~1u, trap);
    EXPECT_EQ(TARVOARM_ReadReg(0), 0u) << "every byte asked for was read";

    // Resumed, the program goes on from after the call with the bytes it read.
    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(WaitFor([&] { return Inputs().size() >= 2; })) << Debug() << Dump(listener);
    Run(device->ScheduleSetSemihostingInputText("Z!"));
    ASSERT_TRUE(WaitFor([&] { return DebugHas("Target application exited normally.\n"); }))
        << Debug() << Errors();
    EXPECT_TRUE(DebugHas("Input: hello\n")) << Debug();
}

// QEMU forwards the calls as File-I/O requests; it serves the console's open, the clock, the
// command line and the exit itself, so only what passes through the device is checked.
TEST_F(SemiHostTarget, FixtureOverTheGdbBackendWritesItsFileAndUsesTheConsole)
{
    std::string why;
    m_server = SelectQemu(device, &why, "semihost_cm3.elf");
    if (!m_server) GTEST_SKIP() << why;
    CRunListener listener;
    ConnectOverGdb(listener);
    ASSERT_TRUE(device->IsConnected());
    RunFixture(listener);
    ASSERT_TRUE(WaitFor([&] { return DebugHas("Input: hello\n"); })) << Debug() << Errors();
    EXPECT_EQ(Debug().rfind("Console says hello\nInput: hello\n", 0), 0u) << Debug();
    ASSERT_TRUE(WaitFor([&] { return ReadHostFile(ProjectDir() + "/sh_out.txt") == "0123AB6789"; }))
        << ReadHostFile(ProjectDir() + "/sh_out.txt") << Errors();
    // QEMU serves the exit and ends with the program (code 1: it takes R1 for the reason). That is
    // no loss: the device says so, and the note tells the code.
    ASSERT_TRUE(WaitFor([&] { return listener.Has("ConnectionLost"); })) << Dump(listener);
    EXPECT_TRUE(device->HasProgramEnded());
    EXPECT_TRUE(DebugHas("Input: hello\nTarget application exited with code 1.\n")) << Debug();
    EXPECT_EQ(Errors(), "") << "console closes are quiet";
}

// Programs on their C library that print and exit, on the simulated boards and over QEMU: the
// Terminal's program text is QEMU's own run's (recorded beside each), the exit is told once.
struct LIBRARY_PROGRAM
{
    const char* name;
    const char* exitNote;
};
const LIBRARY_PROGRAM kLibraryPrograms[] = {
    {"sh_newlib_cm3", "Target application exited normally.\n"},
    {"sh_nano_cm3", "Target application exited normally.\nTarget application exited with code 3.\n"},
    {"sh_cpp_cm3", "Target application exited normally.\n"},
    {"sh_pico_cm3", "Target application exited normally.\n"},
};

// The program's text: the notes' lines taken out.
std::string ProgramText(const std::string& text)
{
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        if (line.rfind("Command ", 0) != 0 && line.rfind("Target application exited", 0) != 0) out += line;
        at = end;
    }
    return out;
}

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(SemiHostTarget, LibraryProgramsRunToTheirExitOnTheSimulatedBoards)
{
    struct BoardRun
    {
        const char* board;
        const char* file;
        LIBRARY_PROGRAM program;
    };
    std::vector<BoardRun> runs;
    for (const LIBRARY_PROGRAM& program : kLibraryPrograms)
        runs.push_back({"MPS2-AN385", program.name, program});
    runs.push_back({"STM32F405RG", "sh_newlib_f405", kLibraryPrograms[0]});
    for (const BoardRun& r : runs) {
        SCOPED_TRACE(std::string(r.board) + " " + r.file);
        device->LockJobs();
        device->SetConfigParam(DCP_DEVICE_NAME, r.board);
        device->UnlockJobs();
        CRunListener listener;
        CDemoFirmware fixture;
        ASSERT_TRUE(fixture.Load((std::string(r.file) + ".elf").c_str()));
        ConnectAndDownload(fixture);
        // The device's own reset: the program starts afresh, and the service with it.
        Run(device->ScheduleReset(RM_RESET_HALT));
        ClearText();
        Run(device->ScheduleContinue(GO_USER));
        ASSERT_TRUE(WaitFor([&] { return DebugHas(r.program.exitNote) && !device->IsRunning(); }))
            << Debug() << Errors() << Dump(listener);
        EXPECT_EQ(ProgramText(Debug()),
                  ReadHostFile(QString(ZELVO_FIRMWARE_DIR "/") + r.program.name + ".qemu.txt"));
        EXPECT_EQ(Occurrences(Debug() + Errors(), "Target application exited"),
                  Occurrences(r.program.exitNote, "Target application exited"));
        // picolibc's clock() asks for the elapsed ticks and their frequency: each refusal is said once.
        EXPECT_EQ(Errors(), std::string(r.file) == "sh_pico_cm3"
                                ? "Command SYS_ELAPSED failed: command is not supported.\n|"
                                : "");
        // The exit leaves the target halted at its trap, shown as a halt.
        EXPECT_EQ(listener.Calls("HaltDone").size(), 1u) << Dump(listener);
        Run(Schedule(JT_DISCONNECT));
    }
    device->LockJobs();
    device->SetConfigParam(DCP_DEVICE_NAME, "Cortex-M3");
    device->UnlockJobs();
}

// An exit on the simulated target leaves the core halted at the exit's trap for inspection: every
// way of running on is refused (a run would go past the served trap into the library's code after
// it), registers and memory keep their values and take writes, and a reset starts the program
// again.
TEST_F(SemiHostTarget, AnExitedProgramStaysAtItsExitUntilAReset)
{
    const struct
    {
        const char* file;
        const char* exitNote;
        bool typed; // runs with console input (RunFixture)
    } programs[] = {
        {"sh_newlib_cm3", "Target application exited normally.\n", false},
        {"sh_nano_cm3", "Target application exited with code 3.\n", false},
        {"semihost_cm3", "Target application exited normally.\n", true},
    };
    device->LockJobs();
    device->SetConfigParam(DCP_DEVICE_NAME, "MPS2-AN385");
    device->UnlockJobs();
    // Whoever reads the exit's note finds the program ended: checked where the note is sent.
    std::atomic<int> notesBeforeTheEnd{0};
    QObject noteWatch;
    QObject::connect(
        semi, &CSemiHost::PrintDebug, &noteWatch,
        [&](const QString& text) {
            if (text.contains(QStringLiteral("Target application exited")) && !device->HasProgramEnded())
                ++notesBeforeTheEnd;
        },
        Qt::DirectConnection);
    for (const auto& p : programs) {
        SCOPED_TRACE(p.file);
        CRunListener listener;
        CDemoFirmware fixture;
        ASSERT_TRUE(fixture.Load((std::string(p.file) + ".elf").c_str()));
        ConnectAndDownload(fixture);
        Run(device->ScheduleReset(RM_RESET_HALT));
        ClearText();
        if (p.typed) {
            RunFixture(listener);
        } else {
            Run(device->ScheduleContinue(GO_USER));
        }
        ASSERT_TRUE(WaitFor([&] { return DebugHas(p.exitNote) && !device->IsRunning(); }))
            << Debug() << Errors() << Dump(listener);
        EXPECT_TRUE(device->HasProgramEnded());
        EXPECT_EQ(notesBeforeTheEnd.load(), 0);
        EXPECT_TRUE(device->IsConnected());
        EXPECT_FALSE(device->IsConnectionLost());
        const U32 trap = TARVOARM_ReadReg(15) & ~1u;
        const U32 sp = TARVOARM_ReadReg(13);
        const std::string told = Debug() + Errors();
        const size_t halts = listener.Calls("HaltDone").size();

        Run(device->ScheduleContinue(GO_USER));
        Run(Schedule(JT_STEP_INST));
        Run(Schedule(JT_STEP_INTO));
        Run(Schedule(JT_STEP_OVER));
        Run(Schedule(JT_STEP_OUT));
        Run(device->ScheduleRunTo(fixture.Symbol("main")));
        WaitIdle();
        Drain();
        EXPECT_TRUE(device->IsHalted());
        EXPECT_FALSE(device->IsRunning());
        EXPECT_TRUE(device->HasProgramEnded());
        EXPECT_EQ(TARVOARM_ReadReg(15) & ~1u, trap);
        EXPECT_EQ(TARVOARM_ReadReg(13), sp);
        EXPECT_EQ(Debug() + Errors(), told) << "the program ran on past its exit";
        EXPECT_EQ(listener.Calls("HaltDone").size(), halts) << Dump(listener);

        Run(device->ScheduleWriteReg(0, 0x1234));
        WaitIdle();
        EXPECT_EQ(TARVOARM_ReadReg(0), 0x1234u);
        EXPECT_EQ(TARVOARM_ReadReg(15) & ~1u, trap);

        Run(device->ScheduleReset(RM_RESET_HALT));
        WaitIdle();
        EXPECT_FALSE(device->HasProgramEnded());
        if (!p.typed) {
            // The program starts over and comes to its exit again (with its data as the first run
            // left them: these programs take their initial data from the loader, not from flash).
            Run(device->ScheduleContinue(GO_USER));
            ASSERT_TRUE(WaitFor([&] {
                return Occurrences(Debug(), p.exitNote) == 2 && !device->IsRunning();
            })) << Debug()
                << Errors() << Dump(listener);
            EXPECT_TRUE(device->HasProgramEnded());
            EXPECT_EQ(TARVOARM_ReadReg(15) & ~1u, trap);
        }
        Run(Schedule(JT_DISCONNECT));
    }
    device->LockJobs();
    device->SetConfigParam(DCP_DEVICE_NAME, "Cortex-M3");
    device->UnlockJobs();
}

// Stopped at main, the newlib program's registers are those gdb shows over QEMU (recorded with
// gdb-multiarch's info registers at the same stop) where the console and feature-block answers
// decide them: the library took the same path.
TEST_F(SemiHostTarget, NewlibProgramAtMainHasTheRegistersGdbShowsOverQemu)
{
    device->LockJobs();
    device->SetConfigParam(DCP_DEVICE_NAME, "MPS2-AN385");
    device->UnlockJobs();
    CDemoFirmware fixture;
    ASSERT_TRUE(fixture.Load("sh_newlib_cm3.elf"));
    const U32 main = fixture.Symbol("main");
    ASSERT_EQ(main, 0x1B8u);
    CRunListener listener;
    ConnectAndDownload(fixture);
    SetBreakAtSymbol(main);
    listener.breakAt = main;
    Run(device->ScheduleReset(RM_BREAK_AT_SYMBOL));
    ASSERT_TRUE(WaitFor([&] { return listener.Has("HaltDone(0x1B8,3)"); })) << Dump(listener) << Debug();
    const U32 gdb[17] = {0x1, 0x2000fff8, 0x0, 0x0, 0x1,        0x2000fff8, 0x0,   0x0,       0x0,
                         0x0, 0x20000ce8, 0x0, 0x8, 0x2000fff8, 0x193,      0x1b8, 0x21000000};
    // Not compared: R0, R1 and their copies R4, R5 (argc, argv: the command line the service answers
    // is the debugger's), R10 and SP (the heap and stack the service's heap information leaves to
    // the library's defaults).
    const std::set<U32> fromOtherAnswers = {0, 1, 4, 5, 10, 13};
    for (U32 i = 0; i < 17; i++) {
        if (fromOtherAnswers.count(i) == 0) {
            EXPECT_EQ(OnDevice([&] { return U32(TARVOARM_ReadReg(i)); }), gdb[i]) << "register " << i;
        }
    }
    device->LockJobs();
    device->SetConfigParam(DCP_DEVICE_NAME, "Cortex-M3");
    device->UnlockJobs();
}

// Console writes served while the core runs leave what serving them at stops leaves: the same
// signals in the same order, the same stops at breakpoints before and after the write's trap, and
// at the exit the same registers, cycle count and RAM. The programs read input, write host files and
// print a character a call besides.
TEST_F(SemiHostTarget, HostCallsServedWhileTheCoreRunsLeaveWhatStopsLeave)
{
    // A stop at every write's start, and one on the instruction after its trap.
    const auto besideTheWrite = [](const CDemoFirmware& program) {
        return std::vector<U32>{program.Symbol("_write"), WriteTrap(program) + 2};
    };
    const struct
    {
        const char* file;
        bool typed;
        std::function<std::vector<U32>(const CDemoFirmware&)> breakpoints;
    } programs[] = {
        {"sh_lines_cm3", false, {}},
        {"sh_newlib_cm3", false, {}},
        {"sh_nano_cm3", false, {}},
        {"sh_cpp_cm3", false, {}},
        {"sh_pico_cm3", false, {}},
        {"semihost_cm3", true, {}},
        {"sh_nano_cm3", false, besideTheWrite},
    };
    device->LockJobs();
    device->SetConfigParam(DCP_DEVICE_NAME, "MPS2-AN385");
    device->UnlockJobs();
    for (const auto& p : programs) {
        SCOPED_TRACE(std::string(p.file) + (p.breakpoints ? " with breakpoints" : ""));
        RUN_RECORD plain;
        RUN_RECORD fast;
        RunToExit(p.file, false, &plain, p.typed, p.breakpoints);
        RunToExit(p.file, true, &fast, p.typed, p.breakpoints);
        EXPECT_EQ(plain.servedRunning, 0);
        EXPECT_GT(fast.servedRunning, 0);
        EXPECT_GT(plain.said.size(), 2u);
        ASSERT_EQ(fast.said.size(), plain.said.size());
        for (size_t i = 0; i < plain.said.size(); i++)
            ASSERT_EQ(fast.said[i], plain.said[i]) << "signal " << i;
        EXPECT_EQ(fast.stops, plain.stops);
        EXPECT_EQ(fast.texts, plain.texts);
        EXPECT_EQ(fast.registers, plain.registers);
        EXPECT_EQ(fast.cycles, plain.cycles);
        EXPECT_GT(plain.cycles, 0u);
        EXPECT_TRUE(fast.ram == plain.ram);
    }
    device->LockJobs();
    device->SetConfigParam(DCP_DEVICE_NAME, "Cortex-M3");
    device->UnlockJobs();
}

// A breakpoint on the instruction after a write's trap stops the program there once the call is
// served, as gdb shows it over QEMU: the call's answer (no bytes left) in R0 and its line given.
// So it is whether the calls are served at stops or as the core runs, and over QEMU.
TEST_F(SemiHostTarget, BreakpointAfterAHostCallStopsWithTheCallServed)
{
    const std::string text = ReadHostFile(QString(ZELVO_FIRMWARE_DIR "/sh_nano_cm3.qemu.txt"));
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at) + 1;
        lines.push_back(text.substr(0, end));
        at = end;
    }
    ASSERT_EQ(lines.size(), 7u);
    device->LockJobs();
    device->SetConfigParam(DCP_DEVICE_NAME, "MPS2-AN385");
    device->UnlockJobs();
    U32 after = 0;
    const auto afterTheTrap = [&](const CDemoFirmware& program) {
        after = WriteTrap(program) + 2;
        return std::vector<U32>{after};
    };
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "served as the core runs" : "served at stops");
        RUN_RECORD record;
        RunToExit("sh_nano_cm3", fast, &record, false, afterTheTrap);
        ASSERT_EQ(after, 0x203Eu) << "where gdb stopped";
        // A stop after every line's write, then the exit.
        ASSERT_EQ(record.stops.size(), lines.size() + 1) << testing::PrintToString(record.stops);
        for (size_t i = 0; i < lines.size(); i++) {
            EXPECT_EQ(record.stops[i].rfind("HaltDone(" + CRecordingListener::Hex(after) + ",", 0), 0u)
                << record.stops[i];
            EXPECT_NE(record.stops[i].find(") 0x0 "), std::string::npos) << "R0: " << record.stops[i];
            EXPECT_EQ(record.texts[i], lines[i]);
        }
    }
    device->LockJobs();
    device->SetConfigParam(DCP_DEVICE_NAME, "Cortex-M3");
    device->UnlockJobs();

    std::string why;
    m_server = SelectQemu(device, &why, "sh_nano_cm3.elf");
    if (!m_server) GTEST_SKIP() << why;
    CRunListener listener;
    ConnectOverGdb(listener);
    CDemoFirmware fixture;
    ASSERT_TRUE(fixture.Load("sh_nano_cm3.elf"));
    const U32 main = fixture.Symbol("main");
    SetBreakAtSymbol(main);
    listener.breakAt = main;
    Run(device->ScheduleReset(RM_BREAK_AT_SYMBOL));
    ASSERT_TRUE(WaitFor([&] { return listener.Has("HaltDone(" + CRecordingListener::Hex(main) + ",3)"); }))
        << Dump(listener);
    listener.breakAt = 0;
    Run(device->ScheduleSetBreakpoint(after, BP_STATE_ON, BP_TYPE_ANY));
    WaitIdle();
    Drain();
    listener.Clear();
    ClearText();
    for (size_t i = 0; i < 2; i++) {
        SCOPED_TRACE("over QEMU, stop " + std::to_string(i));
        Run(device->ScheduleContinue(GO_USER));
        ASSERT_TRUE(WaitFor([&] { return listener.Calls("HaltDone").size() > i && !device->IsRunning(); }))
            << Dump(listener) << Debug();
        EXPECT_EQ(listener.Calls("HaltDone")[i].rfind("HaltDone(" + CRecordingListener::Hex(after) + ",", 0),
                  0u);
        EXPECT_EQ(OnDevice([] { return TARVOARM_ReadReg(0); }), 0u);
        EXPECT_EQ(Debug(), lines[i]);
    }
    Run(Schedule(JT_DISCONNECT));
}

// A halt asked for while a program prints through calls served as the core runs stops it between
// two lines: the text so far is whole lines in order, and the run resumed from there prints the
// rest, no line lost or repeated.
TEST_F(SemiHostTarget, HaltWhilePrintingStopsBetweenLinesAndTheRunGoesOnFromThere)
{
    CRunListener listener;
    ASSERT_NO_FATAL_FAILURE(StartPrintingLines());
    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(WaitFor([&] { return DebugHas("line 100\n"); })) << Debug();
    Run(device->ScheduleHalt());
    ASSERT_TRUE(WaitFor([&] { return device->IsHalted() && !device->IsRunning(); }));
    Drain();
    const std::string before = Debug();
    EXPECT_FALSE(device->HasProgramEnded());
    EXPECT_GT(s_servedRunning.load(), 100);
    std::string lines;
    for (int i = 0; lines.size() < before.size(); i++)
        lines += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(before, lines);

    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(WaitFor([&] { return device->HasProgramEnded() && !device->IsRunning(); })) << Debug();
    std::string all;
    for (int i = 0; i < 16000; i++)
        all += "line " + std::to_string(i) + "\n";
    EXPECT_TRUE(Debug() == all + "Target application exited normally.\n") << Debug().substr(0, 200);
    EXPECT_EQ(Errors(), "");
    EndPrintingLines();
}

// A disconnect while a program prints through calls served as the core runs: the texts of the calls
// served up to it, the last burst's included, reach the receivers before the disconnect's own
// events, whole lines in order, and none comes after.
TEST_F(SemiHostTarget, DisconnectWhilePrintingDeliversTheTextsServedBeforeItsEvents)
{
    struct CDisconnectListener : CRunListener
    {
        std::function<void()> onDone;
        void OnDeviceDisconnectDone() override
        {
            CRunListener::OnDeviceDisconnectDone();
            onDone();
        }
    };
    ASSERT_NO_FATAL_FAILURE(StartPrintingLines());
    CDisconnectListener listener;
    std::string atDisconnect = "<no disconnect>";
    listener.onDone = [&] { atDisconnect = Debug(); };
    Run(device->ScheduleContinue(GO_USER));
    // This thread's events are not handled meanwhile: the calls' bursts stay queued.
    ASSERT_TRUE(RunHaltTest::WaitFor([&] { return s_servedRunning.load() > 100; })) << Debug();
    Run(Schedule(JT_DISCONNECT));
    ASSERT_TRUE(listener.Has("DisconnectDone")) << Dump(listener);
    // A program that came to its exit meanwhile has that served at a stop, its note last.
    const std::string exitNote = "Target application exited normally.\n";
    std::string text = atDisconnect;
    if (text.size() >= exitNote.size() &&
        text.compare(text.size() - exitNote.size(), exitNote.size(), exitNote) == 0)
        text.resize(text.size() - exitNote.size());
    std::string lines;
    for (int i = 0; i < s_servedRunning.load(); i++)
        lines += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(text, lines);
    // Nothing was left for a later burst.
    QCoreApplication::processEvents();
    semi->DeliverServedWhileRunning();
    EXPECT_EQ(Debug(), atDisconnect);
    EndPrintingLines();
}

TEST_F(SemiHostTarget, LibraryProgramsRunToTheirExitOverTheGdbBackend)
{
    for (const LIBRARY_PROGRAM& program : kLibraryPrograms) {
        SCOPED_TRACE(program.name);
        std::string why;
        m_server = SelectQemu(device, &why, (std::string(program.name) + ".elf").c_str());
        if (!m_server) GTEST_SKIP() << why;
        CRunListener listener;
        ConnectOverGdb(listener);
        ClearText();
        Run(device->ScheduleContinue(GO_USER));
        ASSERT_TRUE(WaitFor([&] { return listener.Has("ConnectionLost"); })) << Debug() << Dump(listener);
        EXPECT_TRUE(device->HasProgramEnded());
        const std::string exitNote = std::string(program.exitNote).find("code 3") != std::string::npos
                                         ? "Target application exited with code 3.\n"
                                         : "Target application exited normally.\n";
        EXPECT_TRUE(DebugHas(exitNote)) << Debug();
        EXPECT_EQ(ProgramText(Debug()),
                  ReadHostFile(QString(ZELVO_FIRMWARE_DIR "/") + program.name + ".qemu.txt"));
        EXPECT_EQ(Occurrences(Debug(), "Target application exited"), 1u);
        EXPECT_EQ(Errors(), "");
        Run(Schedule(JT_DISCONNECT));
        m_server.reset();
    }
}

} // namespace
