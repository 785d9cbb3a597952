// The terminal in the main window: Edit.TerminalSettings through the prompter, and the three
// channels on the simulated target running the demo (SWO, KVT, semihosting) and on semihost_cm3.
#include "MainWindowSupport.h"

#include "app/Log.h"
#include "app/SysVar.h"
#include "device/BreakpointSupport.h"
#include "gui/data/RegisterWindow.h"
#include "gui/framework/Colors.h"
#include "gui/framework/StatusBar.h"
#include "gui/runcontrol/TerminalSettingsDialog.h"
#include "gui/runcontrol/TerminalWindow.h"
#include "probe/KvtLayout.h"
#include "script/Project.h"
#include "ui_MainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

namespace {

template <class T> T* Child(QObject* parent, const char* name)
{
    T* child = parent->findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

using namespace Action;

class MainWindowTerminalTest : public MainWindowCommandsTest
{
protected:
    void TearDown() override
    {
        if (device->IsConnected()) {
            window->Disconnect();
            WaitUntil([&] { return !device->IsConnected(); });
        }
        // Back to the simulated target after a test that spoke to a GDB server.
        device->LockJobs();
        device->SetConfigParam(DCP_HOST_IF, 1);
        device->UnlockJobs();
        for (int id :
             {int(VAR_SWO_ENABLED), int(VAR_KVT_ENABLED), int(VAR_SWO_SPEED), int(VAR_SWO_CPU_SPEED)})
            SetSysVar(id, 0);
        SetSysVar(PREF_TERMINAL_NO_CONTROL_CHARS, 1);
        CSemiHostTestAccess::SetPendingInput(0);
        CProject::Instance()->ClearSvdFiles();
        MainWindowCommandsTest::TearDown();
    }
    CTerminalWindow* Terminal() { return CMainWindowTestAccess::TerminalWindow(window); }

    // The program on the simulated Cortex-M3 over SWD, the window and the Terminal dock shown,
    // Debug.Start run: returns once the core halted at main.
    void StartAtMain(const char* program)
    {
        device->LockJobs();
        device->SetConfigParam(DCP_DEVICE_NAME, "Cortex-M3");
        device->UnlockJobs();
        Execute(CMD_SetTargetInterface, QStringLiteral("SWD"));
        const QString path = QString(ZELVO_FIRMWARE_DIR "/") + program;
        device->LockJobs();
        const int opened = ElfWrap::Open(path);
        device->UnlockJobs();
        ASSERT_EQ(opened, 0);
        CProject::Instance()->SetProgramFileTime(path);
        window->SetBreakSymbolAddress(QStringLiteral("main"));
        WaitIdle();
        window->SetConnectMode(CM_DOWNLOAD_RESET);
        window->SetResetMode(RM_BREAK_AT_SYMBOL);
        window->resize(1200, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->ui->dockWidgetTerminal->show();
        window->ui->dockWidgetTerminal->raise();
        ASSERT_TRUE(WaitUntil([&] { return Terminal()->IsOpen(); }));
        if (!CProject::Instance()->GetFileErrors().isEmpty())
            Script().ExpectDialog(QStringLiteral("Project File Errors"),
                                  {Answer::Press(QDialogButtonBox::Ignore)});
        const U32 main = SymAddr("main");
        Execute(CMD_DebugStart);
        ASSERT_TRUE(WaitUntil([&] {
            return device->IsConnected() && device->IsHalted() && !device->IsRunning() &&
                   device->GetCurrentPC() == main;
        })) << "pc "
            << std::hex << device->GetCurrentPC() << "; console:\n"
            << [&] {
                   std::string text;
                   for (const auto& line : TakeConsoleLines(window->GetConsoleWindow()))
                       text += line.first.toStdString() + "\n";
                   return text;
               }();
        // The window takes the halt a moment after the device: until then Debug.Continue is
        // disabled and a test's Execute of it is dropped.
        ASSERT_TRUE(WaitUntil([&] { return IsEnabled(CMD_DebugContinue); }));
    }
    bool WaitForText(const QString& text)
    {
        return WaitUntil([&] { return Terminal()->GetText().contains(text); });
    }
    // The bytes the host wrote into the demo's down ring of channel 0, from target memory.
    static QByteArray DownRing()
    {
        const U32 block = SymAddr(KVT_CONTROL_BLOCK_SYMBOL);
        U32 ring[4] = {};
        const U32 at = block + KVT_OFF_CHANNELS + KVT_CHANNEL_OFF_DOWN;
        if (TARVOARM_ReadMem(at, sizeof(ring), ring) != 0 || ring[1] == 0 || ring[1] > 4096) return {};
        QByteArray bytes;
        for (U32 i = ring[3]; i != ring[2]; i = (i + 1) % ring[1]) {
            U8 byte = 0;
            TARVOARM_ReadMem(ring[0] + i, 1, &byte);
            bytes.append(char(byte));
        }
        return bytes;
    }
};

TEST_F(MainWindowTerminalTest, EditTerminalSettingsRunsSetSWOOnOkOnly)
{
    CTerminalSettingsDialog* dialog = Terminal()->GetSettingsDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), window);
    CDeviceTestAccess::SetSWOCapable(true);
    SetSysVar(VAR_SWO_ENABLED, 1);
    CTriggerRecorder setSWO(CMD_SetSWO);
    Script().ExpectDialog(QStringLiteral("Terminal Settings"), {Answer::Press(QDialogButtonBox::Cancel)});
    EXPECT_EQ(RunCommand(CMD_EditTerminalSettings), "");
    EXPECT_TRUE(setSWO.args.isEmpty());

    Script().ExpectDialog(QStringLiteral("Terminal Settings"),
                          {Answer::Tick(QStringLiteral("checkBoxAutoSelectCpuClock"), false),
                           Answer::Inspect([](QDialog* d) {
                               d->findChild<QComboBox*>(QStringLiteral("comboBoxCpuClock"))
                                   ->setEditText(QStringLiteral("48000000"));
                           }),
                           Answer::Press(QDialogButtonBox::Ok)});
    EXPECT_EQ(RunCommand(CMD_EditTerminalSettings), "");
    ASSERT_EQ(setSWO.args.size(), 1);
    EXPECT_EQ(setSWO.args[0], QStringList({"1", "auto", "48 MHz"}));
    U32 cpu = 0;
    SYSVAR_GetValue(SYSVAR_GetInfo(VAR_SWO_CPU_SPEED), &cpu);
    EXPECT_EQ(cpu, 48000000u);
}

// While the Code Profile keeps instruction trace on, the dialog opened and closed unchanged asks
// the device no SWO question (clock measurement, SWO speeds): no error in the console or the log.
TEST_F(MainWindowTerminalTest, SettingsOpenedAndClosedUnchangedWhileTraceIsOnReportNoError)
{
    ASSERT_NO_FATAL_FAILURE(StartAtMain("demo_cm3.elf"));
    window->ui->dockWidgetCodeProfile->show();
    window->UpdateTraceState();
    ASSERT_TRUE(WaitUntil([&] {
        Drain();
        return device->IsSimpleTraceStarted();
    }));
    WaitIdle();
    Drain();
    ASSERT_TRUE(device->IsSWOCapable());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("zelvo.log"));
    App::SetProcessArguments({QStringLiteral("zelvo"), QStringLiteral("--logfile"), log});
    ASSERT_TRUE(App::OpenLogFile(App::GetLogFilePath()));
    TakeConsoleLines(window->GetConsoleWindow());

    CTriggerRecorder setSWO(CMD_SetSWO);
    for (QDialogButtonBox::StandardButton button : {QDialogButtonBox::Cancel, QDialogButtonBox::Ok}) {
        Script().ExpectDialog(QStringLiteral("Terminal Settings"), {Answer::Press(button)});
        EXPECT_EQ(RunCommand(CMD_EditTerminalSettings), "");
        WaitIdle();
        Drain();
    }
    EXPECT_EQ(setSWO.args.size(), 1);
    EXPECT_TRUE(device->IsSimpleTraceStarted());
    for (const auto& [text, colour] : TakeConsoleLines(window->GetConsoleWindow()))
        EXPECT_FALSE(text.contains(QStringLiteral("SWO trace cannot"))) << text.toStdString();
    App::FlushLogFile();
    App::CloseLogFile();
    App::SetProcessArguments({QStringLiteral("zelvo")});
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList errors =
        QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')).filter(QStringLiteral("[E]"));
    EXPECT_EQ(errors, QStringList());
}

// The suppression box acts at once: Cancel undoes nothing.
TEST_F(MainWindowTerminalTest, SuppressControlCharactersThenCancelStillChangesThePreference)
{
    SetSysVar(PREF_TERMINAL_NO_CONTROL_CHARS, 1);
    CTerminalWindow* terminal = Terminal();
    terminal->SetPreference(PREF_TERMINAL_NO_CONTROL_CHARS, 1);
    terminal->Clear();
    Script().ExpectDialog(QStringLiteral("Terminal Settings"),
                          {Answer::Tick(QStringLiteral("Suppress Control Characters"), false),
                           Answer::Press(QDialogButtonBox::Cancel)});
    EXPECT_EQ(RunCommand(CMD_EditTerminalSettings), "");
    U32 value = 1;
    SYSVAR_GetValue(SYSVAR_GetInfo(PREF_TERMINAL_NO_CONTROL_CHARS), &value);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(terminal->GetText(), ">> Enabled output of control characters\n");
}

TEST_F(MainWindowTerminalTest, DemoGreetsOnAllThreeChannelsAndTakesInput)
{
    // SWO on before the start: the clock is measured after the run to main.
    CTerminalWindow* terminal = Terminal();
    terminal->Clear();
    Execute(CMD_SetSWO, QStringLiteral("1"), QStringLiteral("auto"), QStringLiteral("auto"));
    Execute(CMD_SetSemihosting, QStringLiteral("1"));
    ASSERT_NO_FATAL_FAILURE(StartAtMain("demo_cm3.elf"));
    CTerminalSettingsDialog* dialog = terminal->GetSettingsDialog();
    ASSERT_TRUE(WaitForText(QStringLiteral(">> Output via SWO active\n")))
        << terminal->GetText().toStdString();
    EXPECT_NE(device->GetMeasuredCoreSpeed(), 0u);
    EXPECT_TRUE(WaitUntil([&] { return Child<QComboBox>(dialog, "comboBoxSWOClock")->count() > 0; }));
    EXPECT_EQ(Child<QComboBox>(dialog, "comboBoxCpuClock")->currentText(),
              QString::number(device->GetMeasuredCoreSpeed()));
    // The notice above is printed while still unconnected; the capture itself starts after the
    // clock is measured, and the demo only writes to ITM once it is enabled.
    ASSERT_TRUE(WaitUntil([&] { return device->IsSWOStarted(); }));
    Execute(CMD_DebugContinue);
    EXPECT_TRUE(WaitForText(QStringLiteral("Hello from ITM"))) << terminal->GetText().toStdString();
    EXPECT_TRUE(WaitForText(QStringLiteral("Hello from semihosting"))) << terminal->GetText().toStdString();
    EXPECT_EQ(terminal->GetText().count(QStringLiteral(">> Output via SWO active")), 1);

    // The demo sets up its control block as it starts; the terminal is switched on after that.
    Execute(CMD_DebugHalt);
    ASSERT_TRUE(WaitUntil([&] { return device->IsHalted(); }));
    Execute(CMD_SetKVT, QStringLiteral("1"));
    EXPECT_TRUE(terminal->GetText().contains(QStringLiteral(">> Kivet IO active\n")));
    Execute(CMD_DebugContinue);
    EXPECT_TRUE(WaitForText(QStringLiteral("Hello from KVT"))) << terminal->GetText().toStdString();

    // A typed line with no semihosting read waiting lands in the down ring.
    QLineEdit* line = terminal->GetInputField();
    line->setText(QStringLiteral("ping"));
    QTest::keyClick(line, Qt::Key_Return);
    Execute(CMD_DebugHalt);
    ASSERT_TRUE(WaitUntil([&] { return device->IsHalted(); }));
    EXPECT_TRUE(WaitUntil([&] { return DownRing().contains("ping"); })) << DownRing().toStdString();
    line->setText(QStringLiteral("status?"));
    terminal->AddText(QStringLiteral("counter = 42\n"));
    QApplication::processEvents();
    EXPECT_FALSE(SaveWidgetPng(window->ui->dockWidgetTerminal, QStringLiteral("TerminalDemo")).isEmpty());
}

// A GDB server gives no SWO: switching it on prints the device's error and turns the switch off.
TEST_F(MainWindowTerminalTest, SwoOverTheGdbBackendFailsWithTheDevicesErrorAndSwitchesOff)
{
    std::string why;
    std::unique_ptr<CGdbTestServer> server = SelectQemu(device, &why);
    if (!server) GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(StartAtMain("demo_cm3.elf"));
    CTerminalWindow* terminal = Terminal();
    terminal->Clear();
    Execute(CMD_SetSWO, QStringLiteral("1"), QStringLiteral("auto"), QStringLiteral("auto"));
    const QString failed = QStringLiteral(">> failed to activate SWO data capture: ");
    EXPECT_TRUE(WaitForText(failed)) << terminal->GetText().toStdString();
    const QString error = QString::fromLatin1(device->GetErrorMsg(ERR_MSG_SWO));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(terminal->GetText().contains(failed + error + QLatin1Char('\n')))
        << terminal->GetText().toStdString();
    U32 enabled = 1;
    SYSVAR_GetValue(SYSVAR_GetInfo(VAR_SWO_ENABLED), &enabled);
    EXPECT_EQ(enabled, 0u);
    EXPECT_FALSE(terminal->actionTerminalEnableSWO->isChecked());
    EXPECT_FALSE(device->IsSWOStarted());
    window->Disconnect();
    ASSERT_TRUE(WaitUntil([&] { return !device->IsConnected(); }));
}

// A program that prints and exits, over QEMU: its text reaches the Terminal, the exit is told once
// and the session ends as Debug.Stop ends it, without the connection-lost line or dialog (an
// unscripted dialog fails the test).
TEST_F(MainWindowTerminalTest, ProgramExitOverTheGdbBackendEndsTheSessionWithoutALoss)
{
    std::string why;
    std::unique_ptr<CGdbTestServer> server = SelectQemu(device, &why, "sh_newlib_cm3.elf");
    if (!server) GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(StartAtMain("sh_newlib_cm3.elf"));
    CTerminalWindow* terminal = Terminal();
    Execute(CMD_SetSemihosting, QStringLiteral("1"));
    terminal->Clear();
    TakeConsoleLines(window->GetConsoleWindow());
    Execute(CMD_DebugContinue);
    // The program's last texts come through the service's signals, the session's end through the
    // device's events: either may be taken first.
    ASSERT_TRUE(WaitUntil([&] {
        return !device->IsConnected() &&
               terminal->GetText().contains(QStringLiteral("Target application exited"));
    })) << terminal->GetText().toStdString();
    const QString text = terminal->GetText();
    EXPECT_TRUE(text.endsWith(QStringLiteral("counter 15, exit 0\nTarget application exited normally.\n")))
        << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("Target application exited")), 1);
    for (const auto& line : TakeConsoleLines(window->GetConsoleWindow()))
        EXPECT_FALSE(line.first.contains(QStringLiteral("connection to target device lost")))
            << line.first.toStdString();
}

// The program ended and its GDB server with it: the device reports that as a loss of the
// connection with the program's end noted, and the session ends as Debug.Stop ends it, without
// the connection-lost line or dialog (an unscripted dialog fails the test).
TEST_F(MainWindowTerminalTest, ProgramEndEndsTheSessionWithoutALoss)
{
    ASSERT_NO_FATAL_FAILURE(StartAtMain("demo_cm3.elf"));
    TakeConsoleLines(window->GetConsoleWindow());
    CDeviceTestAccess::SetProgramEnded(true);
    window->OnDeviceConnectionLost();
    ASSERT_TRUE(WaitUntil([&] { return !device->IsConnected(); }));
    EXPECT_FALSE(device->HasProgramEnded()) << "a new session starts afresh";
    for (const auto& line : TakeConsoleLines(window->GetConsoleWindow()))
        EXPECT_FALSE(line.first.contains(QStringLiteral("connection to target device lost")))
            << line.first.toStdString();
}

// On the simulated target the program's exit leaves the core halted there for inspection: each
// run command fails with a red console line (a script's call fails) and runs nothing, the buttons
// stay enabled, memory keeps its values and the Registers window shows the core as the exit left
// it; a reset runs the program anew.
TEST_F(MainWindowTerminalTest, ProgramExitOnTheSimulatedTargetKeepsTheCoreAtTheExit)
{
    Execute(CMD_SetSemihosting, QStringLiteral("1"));
    ASSERT_NO_FATAL_FAILURE(StartAtMain("sh_newlib_cm3.elf"));
    CProject::Instance()->AddSvdFile(QStringLiteral(ZELVO_CONFIG_DIR "/CPU/Cortex-M3.svd"));
    window->ui->dockWidgetRegister->show();
    window->ui->dockWidgetRegister->raise();
    auto* registers = window->findChild<CRegisterWindow*>();
    ASSERT_NE(registers, nullptr);
    CRegistersDataModel* registerModel = registers->GetRegistersModel();
    ASSERT_GT(registerModel->rowCount(), 0);
    const RegItem* coreGroup = registerModel->GetTopLevelItems().first();
    // True once every core register shows the value the core holds now.
    const auto registersShowTheCore = [&] {
        Drain();
        registers->GetView()->viewport()->repaint();
        for (const RegItem* item : CRegistersDataModel::CollectRegisters(coreGroup)) {
            const auto* reg = static_cast<const RegRegister*>(item);
            bool valid = false;
            const U32 shown = U32(registerModel->GetRegisterValue(reg, &valid));
            if (!valid || shown != OnDevice([&] { return U32(TARVOARM_ReadReg(reg->index)); })) return false;
        }
        return true;
    };
    CTerminalWindow* terminal = Terminal();
    terminal->Clear();
    Execute(CMD_DebugContinue);
    const QString exited = QStringLiteral("counter 15, exit 0\nTarget application exited normally.\n");
    ASSERT_TRUE(WaitUntil([&] {
        return terminal->GetText().endsWith(exited) && device->HasProgramEnded() &&
               IsEnabled(CMD_DebugContinue);
    })) << terminal->GetText().toStdString();
    const U32 pc = device->GetCurrentPC();
    const U32 counterAddr = SymAddr("g_counter");
    U32 counter = 0;
    ASSERT_EQ(TARVOARM_ReadMem(counterAddr, 4, &counter), 0);
    EXPECT_EQ(counter, 15u);
    CConsoleWindow* console = window->GetConsoleWindow();
    TakeConsoleLines(console);
    const QRgb red = Gui::GetColor(Gui::COLOR_LOGGING_ERROR).rgba();
    for (int id : {CMD_DebugContinue, CMD_DebugStepInto, CMD_DebugStepOver, CMD_DebugStepOut}) {
        SCOPED_TRACE(GetCommandName(id).toStdString());
        EXPECT_TRUE(IsEnabled(id));
        EXPECT_EQ(Execute(id), -1) << "a script's call fails";
        const auto lines = TakeConsoleLines(console);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines.back().first.endsWith(QStringLiteral(": The program has exited.")))
            << lines.back().first.toStdString();
        EXPECT_EQ(lines.back().second, red);
    }
    WaitIdle();
    Drain();
    EXPECT_TRUE(device->IsHalted());
    EXPECT_TRUE(device->HasProgramEnded());
    EXPECT_EQ(device->GetCurrentPC(), pc);
    EXPECT_EQ(terminal->GetText().count(QStringLiteral("Target application exited")), 1)
        << terminal->GetText().toStdString();
    U32 after = 0;
    ASSERT_EQ(TARVOARM_ReadMem(counterAddr, 4, &after), 0);
    EXPECT_EQ(after, counter);
    window->ui->dockWidgetConsole->show();
    Execute(CMD_DebugContinue);
    EXPECT_TRUE(WaitUntil([&] {
        return console->ui->textEditor->toPlainText().contains(QStringLiteral("The program has exited."));
    }));
    WaitIdle();
    EXPECT_TRUE(WaitUntil(registersShowTheCore)) << "the Registers window at the exit";
    EXPECT_EQ(registers->windowTitle(), QStringLiteral("Registers @ _kill_shared"));
    // The picture shows the window at rest: the download's progress has gone from the status bar.
    auto* statusBar = window->findChild<CStatusBar*>();
    ASSERT_NE(statusBar, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return !statusBar->frameProgressBar->isVisible(); }));
    EXPECT_FALSE(SaveWidgetPng(window, QStringLiteral("ProgramExitedOnTheSimulatedTarget")).isEmpty());

    // A reset starts the program anew: to main, then to its exit once more (its data as the first
    // run left them: the program takes its initial data from the loader, not from flash).
    const U32 main = SymAddr("main");
    Execute(CMD_DebugReset);
    ASSERT_TRUE(WaitUntil([&] {
        return !device->HasProgramEnded() && device->IsHalted() && device->GetCurrentPC() == main &&
               IsEnabled(CMD_DebugContinue);
    }));
    EXPECT_EQ(Execute(CMD_DebugContinue), 0);
    EXPECT_TRUE(WaitUntil([&] {
        return terminal->GetText().count(QStringLiteral("Target application exited normally.")) == 2 &&
               device->HasProgramEnded();
    })) << terminal->GetText().toStdString();
}

// A printing program's 16,000 lines, a host call each, all reach the shown terminal in order,
// followed by the exit note; the pane, which takes the texts of an event-loop turn in one insert,
// holds what a plain pane appending each text by itself holds.
TEST_F(MainWindowTerminalTest, PrintingProgramShowsEveryLineInOrder)
{
    Execute(CMD_SetSemihosting, QStringLiteral("1"));
    ASSERT_NO_FATAL_FAILURE(StartAtMain("sh_lines_cm3.elf"));
    CTerminalWindow* terminal = Terminal();
    Drain();
    QCoreApplication::processEvents();
    terminal->Clear();
    QPlainTextEdit plain;
    const auto appendPlain = [&](const QString& text) {
        plain.moveCursor(QTextCursor::End);
        plain.insertPlainText(text);
    };
    CSemiHost* semiHost = CSemiHost::GetInstance();
    QObject::connect(semiHost, &CSemiHost::PrintDebug, &plain, appendPlain, Qt::QueuedConnection);
    QObject::connect(semiHost, &CSemiHost::PrintError, &plain, appendPlain, Qt::QueuedConnection);
    Execute(CMD_DebugContinue);
    const QString exitNote = QStringLiteral("Target application exited normally.\n");
    // Many thousand host calls: a generous limit for a loaded machine.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return device->HasProgramEnded() && terminal->GetText().endsWith(exitNote); }, 240000))
        << terminal->GetText().right(200).toStdString();
    QString expected;
    for (int i = 0; i < 16000; ++i)
        expected += QStringLiteral("line %1\n").arg(i);
    expected += exitNote;
    EXPECT_EQ(terminal->GetText(), expected);
    ASSERT_TRUE(WaitUntil([&] { return plain.toPlainText().endsWith(exitNote); }));
    EXPECT_EQ(plain.toPlainText(), terminal->GetText());
    QApplication::processEvents();
    EXPECT_FALSE(SaveWidgetPng(window->ui->dockWidgetTerminal, QStringLiteral("TerminalAfterPrintingProgram"))
                     .isEmpty());
}

TEST_F(MainWindowTerminalTest, SemihostConsoleReadTakesFiveTypedCharacters)
{
    ASSERT_NO_FATAL_FAILURE(StartAtMain("semihost_cm3.elf"));
    CTerminalWindow* terminal = Terminal();
    Execute(CMD_SetSemihosting, QStringLiteral("1"));
    Execute(CMD_DebugContinue);
    ASSERT_TRUE(WaitUntil([&] { return CSemiHost::GetInstance()->IsInputInProgress(); }))
        << terminal->GetText().toStdString();
    QLineEdit* line = terminal->GetInputField();
    line->setText(QString());
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_TRUE(CSemiHost::GetInstance()->IsInputInProgress()) << "an empty line is kept back";
    line->setText(QStringLiteral("abcde"));
    QTest::keyClick(line, Qt::Key_Return);
    const U32 input = SymAddr("g_input");
    ASSERT_NE(input, 0u);
    // The program's next request (a single character) waits with the core halted at its trap.
    char read[6] = {};
    EXPECT_TRUE(WaitUntil([&] {
        return TARVOARM_ReadMem(input, 5, read) == 0 && QByteArray(read) == "abcde";
    })) << read;
}

} // namespace
