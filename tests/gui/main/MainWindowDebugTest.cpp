// The Debug commands of the main window: their refusals and the job each hands to the device, the
// start and reset dispatch by sender, the mode commands' echo, and stepping from the keyboard on
// the simulated target.
#include "../../elf/GdbAnswers.h"
#include "MainWindowSupport.h"

#include "app/SysVar.h"
#include "device/BreakpointSupport.h"
#include "device/CallStack.h"
#include "device/SemiHost.h"
#include "elf/ArmInst.h"
#include "elf/ElfWrap.h"
#include "elf/ElfWrapMutex.h"
#include "expr/Symbol.h"
#include "files/FileFinder.h"
#include "gui/data/LocalsWindow.h"
#include "gui/data/SymbolsDataModel.h"
#include "gui/framework/Colors.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/main/SessionText.h"
#include "gui/runcontrol/BreakpointWindow.h"
#include "gui/runcontrol/CallStackWindow.h"
#include "gui/runcontrol/TerminalWindow.h"
#include "gui/source/DisassemblyWindow.h"
#include "gui/source/SideBar.h"
#include "gui/source/SourceEditor.h"
#include "gui/source/SourceWindow.h"
#include "ui_ConnectPanel.h"
#include "ui_ConsoleWindow.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>

namespace {

using namespace Action;

enum STATE
{
    IN_DISCONNECTED,
    IN_HALTED,
    IN_RUNNING,
    IN_STEPPING,
    IN_EXITED // halted at the exit of a program that ended on the simulated target
};

class MainWindowDebugTest : public MainWindowTest
{
protected:
    void TearDown() override
    {
        SetState(IN_DISCONNECTED);
        MainWindowTest::TearDown();
        ElfWrap::Close();
        CProject::Instance()->SetProgramFileTime(QString());
    }

    // The program file opened as the project's, under the device job lock.
    void OpenProgram(const char* name)
    {
        const QString path = QString(ZELVO_FIRMWARE_DIR "/") + name;
        device->LockJobs();
        const int opened = ElfWrap::Open(path);
        device->UnlockJobs();
        ASSERT_EQ(opened, 0);
        CProject::Instance()->SetProgramFileTime(path);
    }
    // The project's file errors (no register description here) are shown on every start; the
    // user goes on.
    static void GoOnPastProjectErrors()
    {
        if (CProject::Instance()->GetFileErrors().isEmpty()) return;
        Script().ExpectDialog(QStringLiteral("Project File Errors"),
                              {Answer::Press(QDialogButtonBox::Ignore)});
    }
    static U32 SymAddr(const char* name)
    {
        QMutexLocker lock(&ElfWrapMutex());
        return U32(ElfWrap::GetSymAddress(ElfWrap::FindSymbolByName(name, true, false, false, true)));
    }

    // The device's flags as the state says, with no probe behind them.
    static void SetState(STATE state)
    {
        CDeviceTestAccess::TRACE_STATE s;
        s.connected = state != IN_DISCONNECTED;
        s.halted = state == IN_HALTED || state == IN_STEPPING || state == IN_EXITED;
        s.traceEnabled = false;
        s.traceCapable = false;
        s.streamingCapable = false;
        s.swoCapable = false;
        CDeviceTestAccess::SetTraceState(s);
        CDeviceTestAccess::SetStepInProgress(state == IN_STEPPING);
        CDeviceTestAccess::SetProgramEnded(state == IN_EXITED);
    }

    struct OUTCOME
    {
        QString error;
        std::vector<DEVICE_JOB> jobs; // of the asked type
    };
    // Runs the command's slot with the job lock held: its error and the jobs of the type it
    // queued, which are then withdrawn.
    OUTCOME Run(int id, const QStringList& args, U32 jobType, const std::function<void()>& call = nullptr,
                int state = -1)
    {
        device->LockJobs();
        if (state >= 0) SetState(STATE(state));
        ClearArgs(id);
        SetArgList(id, args);
        if (call) {
            call();
        } else {
            const QByteArray slot = "OnAction" + Command(id)->objectName().mid(6).toLatin1() + "Triggered";
            EXPECT_TRUE(QMetaObject::invokeMethod(window, slot.constData())) << slot.constData();
        }
        OUTCOME outcome{GetError(id), CDeviceTestAccess::QueuedJobs(jobType)};
        device->CancelJobs(JT_ANY, 4);
        device->UnlockJobs();
        Drain();
        return outcome;
    }
};

TEST_F(MainWindowDebugTest, CommandsRefuseOrScheduleTheirJob)
{
    OpenProgram("demo_cm3.elf");
    const U32 mainAddr = SymAddr("main");
    ASSERT_NE(mainAddr, 0u);
    CSrcLoc mainLine;
    {
        QMutexLocker lock(&ElfWrapMutex());
        mainLine = ElfWrap::GetFirstSrcLocAtAddr(mainAddr);
    }
    const QString mainLineText = CSrcLoc(mainLine.file, mainLine.line, 0).ToString();
    const struct
    {
        STATE state;
        int id;
        QStringList args;
        const char* error;
        U32 job;      // 0: none expected
        U64 arg0 = 0; // of the job, checked when job is set and arg0 or arg1 not 0
        U64 arg1 = 0;
        bool dataZero = false; // the refusal clears the command's data
    } cases[] = {
        {IN_HALTED, CMD_DebugConnect, {}, "already connected", JT_CONNECT},
        {IN_HALTED, CMD_DebugStart, {}, "already connected", JT_CONNECT},
        {IN_DISCONNECTED, CMD_DebugDisconnect, {}, "not connected", 0},
        {IN_DISCONNECTED, CMD_DebugStop, {}, "not connected", 0},
        {IN_DISCONNECTED, CMD_DebugDownload, {}, "not connected", 0},
        {IN_DISCONNECTED, CMD_DebugReset, {}, "not connected", JT_RESET},
        {IN_DISCONNECTED, CMD_DebugContinue, {}, "not connected", JT_CONTINUE},
        {IN_RUNNING, CMD_DebugContinue, {}, "program is running", JT_CONTINUE},
        {IN_DISCONNECTED, CMD_DebugStepInto, {}, "not connected", JT_STEP_INTO, 0, 0, true},
        {IN_RUNNING, CMD_DebugStepOver, {}, "program is running", JT_STEP_OVER, 0, 0, true},
        {IN_STEPPING, CMD_DebugStepInto, {}, "step in progress", JT_STEP_INTO, 0, 0, true},
        {IN_STEPPING, CMD_DebugStepOver, {}, "step in progress", JT_STEP_OVER, 0, 0, true},
        {IN_RUNNING, CMD_DebugStepOut, {}, "program is running", JT_STEP_OUT},
        {IN_STEPPING, CMD_DebugStepOut, {}, "", JT_STEP_OUT},
        {IN_DISCONNECTED, CMD_DebugStepInto, {"1"}, "wrong parameter count", 0},
        {IN_DISCONNECTED, CMD_DebugHalt, {}, "", JT_HALT},
        {IN_RUNNING, CMD_DebugHalt, {}, "", JT_HALT},
        {IN_HALTED, CMD_DebugSetNextPC, {"8A"}, "", JT_WRITE_REG, 15, 0x8A},
        {IN_HALTED, CMD_DebugSetNextPC, {"0x8a"}, "", JT_WRITE_REG, 15, 0x8A},
        {IN_HALTED, CMD_DebugSetNextPC, {"pc"}, "invalid parameter", JT_WRITE_REG},
        {IN_DISCONNECTED, CMD_DebugSetNextPC, {"8A"}, "not connected", JT_WRITE_REG},
        {IN_RUNNING, CMD_DebugSetNextStmnt, {"main"}, "", JT_WRITE_REG, 15, mainAddr},
        {IN_HALTED, CMD_DebugSetNextStmnt, {"NoSuchName"}, "invalid parameter", JT_WRITE_REG},
        {IN_RUNNING, CMD_DebugRunTo, {"main"}, "", JT_RUN_TO, mainAddr},
        {IN_HALTED, CMD_DebugRunTo, {"0x100"}, "", JT_RUN_TO, 0x100},
        {IN_HALTED, CMD_DebugRunTo, {mainLineText}, "", JT_RUN_TO},
        {IN_HALTED, CMD_DebugRunTo, {"NoSuchName"}, "invalid parameter", JT_RUN_TO},
        {IN_DISCONNECTED, CMD_DebugSetSteppingMode, {"0x2"}, "", JT_SET_CONFIG_PARAM, 13, 2},
        // A program that has exited stays at its exit: nothing runs the core or moves its PC.
        {IN_EXITED, CMD_DebugContinue, {}, "The program has exited.", JT_CONTINUE},
        {IN_EXITED, CMD_DebugStepInto, {}, "The program has exited.", JT_STEP_INTO},
        {IN_EXITED, CMD_DebugStepOver, {}, "The program has exited.", JT_STEP_OVER},
        {IN_EXITED, CMD_DebugStepOut, {}, "The program has exited.", JT_STEP_OUT},
        {IN_EXITED, CMD_DebugRunTo, {"main"}, "The program has exited.", JT_RUN_TO},
        {IN_EXITED, CMD_DebugSetNextPC, {"8A"}, "The program has exited.", JT_WRITE_REG},
        {IN_EXITED, CMD_DebugSetNextStmnt, {"main"}, "The program has exited.", JT_WRITE_REG},
        {IN_EXITED, CMD_DebugHalt, {}, "", JT_HALT},
        {IN_EXITED, CMD_DebugStart, {}, "already connected", JT_CONNECT},
        {IN_DISCONNECTED, CMD_DebugSetSteppingMode, {"two"}, "invalid parameter", JT_SET_CONFIG_PARAM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(GetCommandName(c.id).toStdString() + " " + c.args.join(',').toStdString() +
                     " in state " + std::to_string(c.state));
        const OUTCOME outcome = Run(c.id, c.args, c.job, nullptr, c.state);
        EXPECT_EQ(outcome.error, QLatin1String(c.error));
        const bool scheduled = *c.error == 0 && c.job != 0;
        ASSERT_EQ(outcome.jobs.size(), scheduled ? 1u : 0u);
        if (scheduled && (c.arg0 != 0 || c.arg1 != 0)) {
            EXPECT_EQ(outcome.jobs[0].arg0, c.arg0);
            EXPECT_EQ(outcome.jobs[0].arg1, c.arg1);
        }
        if (scheduled && c.id == CMD_DebugRunTo && c.args == QStringList{mainLineText}) {
            // Where a breakpoint on the line is planted: main's opening line past its prologue.
            QMutexLocker lock(&ElfWrapMutex());
            EXPECT_EQ(U32(outcome.jobs[0].arg0), ElfWrap::GetLineBreakAddrs(mainLine).value(0));
        }
        EXPECT_EQ(Command(c.id)->data() == QVariant(0), c.dataZero);
    }
}

TEST_F(MainWindowDebugTest, ModeCommandsStoreTheConstantsName)
{
    const struct
    {
        int id;
        int variable;
        const char* arg;
        const char* error;
        QStringList echoed;
        U32 value; // of the variable afterwards
    } cases[] = {
        {CMD_DebugSetResetMode, VAR_RESET_MODE, "RM_RESET_AND_RUN", "", {"RM_RESET_AND_RUN"}, 2},
        {CMD_DebugSetResetMode, VAR_RESET_MODE, "2", "", {"RM_RESET_AND_RUN"}, 2},
        {CMD_DebugSetResetMode, VAR_RESET_MODE, "7", "", {""}, 0},
        {CMD_DebugSetResetMode, VAR_RESET_MODE, "sometimes", "invalid parameter", {"sometimes"}, 0},
        {CMD_DebugSetConnectMode, VAR_CONNECT_MODE, "1", "", {"CM_ATTACH"}, 1},
        {CMD_DebugSetConnectMode, VAR_CONNECT_MODE, "CM_ATTACH_HALT", "", {"CM_ATTACH_HALT"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        SYSVAR_SetValue(SYSVAR_GetInfo(c.variable), 0, false);
        EXPECT_EQ(Run(c.id, {c.arg}, 0).error, QLatin1String(c.error));
        EXPECT_EQ(GetArgs(c.id), c.echoed);
        EXPECT_EQ(Session::SysVarValue(c.variable), c.value);
    }
}

TEST_F(MainWindowDebugTest, StepLevelFollowsTheActiveCodeView)
{
    OpenProgram("demo_cm3.elf");
    CSourceWindow* source = window->GetSourceWindow();
    CWindow* disassembly = CDisassemblyWindow::GetInstance();
    const struct
    {
        const char* what;
        CWindow* active;
        U32 pc;
        int id;
        U32 job;
    } cases[] = {
        {"source view at main", source, SymAddr("main"), CMD_DebugStepInto, JT_STEP_INTO},
        {"source view at main, over", source, SymAddr("main"), CMD_DebugStepOver, JT_STEP_OVER},
        {"disassembly view at main", disassembly, SymAddr("main"), CMD_DebugStepInto, JT_STEP_INST},
        {"source view without a line", source, 0xFFFFFF00u, CMD_DebugStepInto, JT_STEP_INST},
        {"disassembly view, out", disassembly, SymAddr("main"), CMD_DebugStepOut, JT_STEP_OUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CDeviceTestAccess::SetPC(c.pc);
        window->SetActiveCodeView(c.active);
        const OUTCOME outcome = Run(c.id, {}, c.job, nullptr, IN_HALTED);
        EXPECT_EQ(outcome.error, "");
        ASSERT_EQ(outcome.jobs.size(), 1u);
        // A source step carries nothing but its type.
        if (c.job == JT_STEP_INTO || c.job == JT_STEP_OVER) {
            DEVICE_JOB bare{};
            bare.type = c.job;
            EXPECT_EQ(outcome.jobs[0].arg0, bare.arg0);
            EXPECT_EQ(outcome.jobs[0].arg1, bare.arg1);
            EXPECT_EQ(outcome.jobs[0].arg2, bare.arg2);
        }
    }
}

TEST_F(MainWindowDebugTest, ContinueDropsAPendingSemihostingRead)
{
    CSemiHostTestAccess::SetPendingInput(5);
    ASSERT_TRUE(CSemiHost::GetInstance()->IsInputInProgress());
    const OUTCOME outcome = Run(CMD_DebugContinue, {}, JT_CONTINUE, nullptr, IN_HALTED);
    EXPECT_EQ(outcome.error, "");
    EXPECT_FALSE(CSemiHost::GetInstance()->IsInputInProgress());
    EXPECT_EQ(outcome.jobs.size(), 1u);
}

TEST_F(MainWindowDebugTest, StartFromTheButtonOrAModeEqualsTheConsoles)
{
    SYSVAR_SetValue(SYSVAR_GetInfo(VAR_CONNECT_MODE), CM_ATTACH_HALT, false);
    window->UpdateActions();
    const auto connectMode = [this](const std::function<void()>& start) {
        GoOnPastProjectErrors();
        const OUTCOME outcome = Run(CMD_DebugStart, {}, JT_CONNECT, start);
        return outcome.jobs.size() == 1 ? int(outcome.jobs[0].arg0) : -1;
    };
    const int console = connectMode([] { Execute(CMD_DebugStart); });
    EXPECT_EQ(console, CM_ATTACH_HALT);
    EXPECT_EQ(connectMode([this] { emit window->connectPanelUi->buttonConnect->pressed(); }), console);

    CConsoleWindow* consoleWindow = window->GetConsoleWindow();
    for (int before = -1; before != consoleWindow->ui->textEditor->document()->blockCount();) {
        before = consoleWindow->ui->textEditor->document()->blockCount();
        consoleWindow->OnUpdateTimerTimeout();
    }
    consoleWindow->ui->textEditor->clear();
    window->UpdateActions();
    EXPECT_EQ(connectMode([this] { window->ui->actionDebugAttach->trigger(); }), CM_ATTACH);
    QString text;
    ASSERT_TRUE(WaitUntil([&] {
        consoleWindow->OnUpdateTimerTimeout();
        text = consoleWindow->ui->textEditor->toPlainText();
        return text.contains("Debug.Start");
    })) << text.toStdString();
    const qsizetype mode = text.indexOf("Debug.SetConnectMode");
    EXPECT_GE(mode, 0) << text.toStdString();
    EXPECT_GT(text.indexOf("CM_ATTACH", mode), mode);
    EXPECT_GT(text.indexOf("Debug.Start", mode), mode);
}

// ---- The keyboard on the simulated target ---------------------------------------------------------

class MainWindowStepTest : public MainWindowDebugTest
{
public:
    void SetUp() override
    {
        MainWindowDebugTest::SetUp();
        TvFile::ClearFileFinder();
        TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
    }
    void TearDown() override
    {
        if (device->IsConnected()) {
            window->Disconnect();
            WaitUntil([&] { return !device->IsConnected(); });
        }
        MainWindowDebugTest::TearDown();
        TvFile::ClearFileFinder();
    }

    // The fixture program on the simulated core, the window shown and active, F5 pressed: returns
    // once the core halted at main (past its prologue where unoptimised) with the source window
    // showing it.
    void StartWithF5(const char* program, const char* core)
    {
        device->LockJobs();
        device->SetConfigParam(DCP_DEVICE_NAME, core);
        device->UnlockJobs();
        OpenProgram(program);
        window->SetBreakSymbolAddress(QStringLiteral("main"));
        WaitIdle();
        window->SetConnectMode(CM_DOWNLOAD_RESET);
        window->SetResetMode(RM_BREAK_AT_SYMBOL);
        window->resize(1200, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        window->UpdateActions();
        source = window->GetSourceWindow();
        editor = source->GetTextEditor();
        U32 mainAddr = SymAddr("main");
        {
            QMutexLocker lock(&ElfWrapMutex());
            mainAddr = ElfWrap::GetFuncBreakAddr(mainAddr);
        }
        GoOnPastProjectErrors();
        ASSERT_NO_FATAL_FAILURE(Press(CMD_DebugStart, Qt::Key_F5));
        ASSERT_TRUE(WaitUntil([&] {
            return device->IsConnected() && device->IsHalted() && !device->IsRunning() &&
                   device->GetCurrentPC() == mainAddr && source->GetPcAddr() == mainAddr;
        })) << std::hex
            << "pc " << device->GetCurrentPC() << " shown " << source->GetPcAddr() << " main " << mainAddr
            << " connected " << device->IsConnected() << " halted " << device->IsHalted() << " break at "
            << device->GetConfigParam(DCP_BREAK_AT_SYMBOL_ADDR) << " hidden " << device->GetHiddenBPAddress()
            << "; console:\n"
            << ConsoleText();
        window->SetActiveCodeView(source);
    }

    // From F5 on the simulated target, then again over the emulator: the check after each start.
    void OnBothBackends(const char* program, const std::function<void()>& check)
    {
        ASSERT_NO_FATAL_FAILURE(StartWithF5(program, "Cortex-M3"));
        ASSERT_NO_FATAL_FAILURE(check());
        window->Disconnect();
        ASSERT_TRUE(WaitUntil([&] { return !device->IsConnected(); }));
        EXPECT_EQ(RunCommand(CMD_BreakClearAll), "");
        window->hide();
        std::string why;
        std::unique_ptr<CGdbTestServer> server = SelectQemu(device, &why, program);
        if (!server) GTEST_SKIP() << why;
        ASSERT_NO_FATAL_FAILURE(StartWithF5(program, "Cortex-M3"));
        ASSERT_NO_FATAL_FAILURE(check());
        EXPECT_EQ(RunCommand(CMD_BreakClearAll), "");
    }

    // The console's lines since the last look, for a failure's message.
    std::string ConsoleText()
    {
        std::string text;
        for (const auto& line : TakeConsoleLines(window->GetConsoleWindow()))
            text += line.first.toStdString() + "\n";
        return text;
    }
    // A shortcut acts only while its command is enabled, which the window updates on a timer:
    // waits for that, then presses the key in the active window (shortcuts reach it only).
    void Press(int id, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        ASSERT_TRUE(WaitUntil([&] { return IsEnabled(id); })) << "command " << id << " stays disabled";
        QApplication::setActiveWindow(window);
        QTest::keyClick(window, Qt::Key(key), modifiers);
    }
    // Presses the key in the main window and returns once the step ended and the window shows it.
    void Step(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // A step ends in OnDeviceStepped; a run over a call in a halt.
        const int before = steps.Count("Stepped") + steps.Count("HaltDone");
        window->SetActiveCodeView(source);
        const int id = key == Qt::Key_F10              ? CMD_DebugStepOver
                       : modifiers & Qt::ShiftModifier ? CMD_DebugStepOut
                                                       : CMD_DebugStepInto;
        ASSERT_NO_FATAL_FAILURE(Press(id, key, modifiers));
        ASSERT_TRUE(WaitUntil([&] {
            return steps.Count("Stepped") + steps.Count("HaltDone") > before && device->IsHalted() &&
                   !device->IsStepInProgress() && !device->IsRunning() &&
                   source->GetPcAddr() == device->GetCurrentPC();
        })) << "key "
            << key << " enabled " << IsEnabled(CMD_DebugStepOver) << " error "
            << GetError(CMD_DebugStepOver).toStdString() << " halted " << device->IsHalted() << " stepping "
            << device->IsStepInProgress() << " steps " << steps.calls.size() << " focus "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                            : "none")
            << " active " << (QApplication::activeWindow() == window) << " last " << steps.calls.back()
            << std::hex << " pc " << device->GetCurrentPC() << " shown " << source->GetPcAddr();
    }
    // Steps over lines until the PC is on the line.
    void StepOverTo(int line)
    {
        std::string visited;
        for (int i = 0; i < 20 && int(source->GetPcLoc().line) != line; ++i) {
            visited += std::to_string(source->GetPcLoc().line) + " ";
            ASSERT_NO_FATAL_FAILURE(Step(Qt::Key_F10));
        }
        ASSERT_EQ(int(source->GetPcLoc().line), line) << visited;
    }
    // Steps over to the line, then F11 into the function it calls: shown in the file's tab on one
    // of the lines from first to last (its opening lines).
    void StepIntoFrom(int line, const char* file, int first, int last)
    {
        ASSERT_NO_FATAL_FAILURE(StepOverTo(line));
        ASSERT_NO_FATAL_FAILURE(Step(Qt::Key_F11));
        const int calleeLine = int(source->GetPcLoc().line);
        ExpectPcShown(file, calleeLine);
        EXPECT_GE(calleeLine, first);
        EXPECT_LE(calleeLine, last);
    }
    // The shown file's name, the PC's line, and the gutter's arrow on the PC row (the gutter
    // marks lines that can be expanded only).
    void ExpectPcShown(const char* file, int line, bool arrow = true)
    {
        QTabWidget* tabs = source->GetTabWidget();
        EXPECT_TRUE(tabs->widget(tabs->currentIndex())->objectName().endsWith(QLatin1String(file)));
        EXPECT_EQ(int(source->GetPcLoc().line), line);
        EXPECT_EQ(int(device->GetPCLine()), line);
        const int row = source->GetPcTextPos().y();
        const int top = editor->GetVScrollBar()->value();
        if (arrow) {
            EXPECT_EQ(source->GetSideBar()->GetLineState(row - top), CSideBar::STATE_PC) << "row " << row;
        }
    }
    // Local Data shown at this halt: the function's arguments read as gdb's info args showed them
    // (gdb adds the character of a char-sized number, "3 '\003'"; we group digits).
    void ExpectArgsShown(const GdbAnswers::CStop& stop)
    {
        auto* locals = window->findChild<CLocalsWindow*>();
        ASSERT_NE(locals, nullptr);
        if (auto* dock = qobject_cast<QDockWidget*>(locals->parentWidget())) {
            dock->show();
            dock->raise();
        }
        const CSymbolsDataModel* model = locals->GetSymbolsModel();
        ASSERT_TRUE(WaitUntil([&] {
            return locals->IsVisible() && !model->GetItems().isEmpty() &&
                   ElfWrap::GetSymQualifiedName(locals->GetShownFunction(), true) == stop.function;
        })) << locals->windowTitle().toStdString();
        for (const auto& [name, value] : stop.args) {
            SCOPED_TRACE(name.toStdString());
            QModelIndex row;
            for (int i = 0; i < model->GetItems().size(); ++i)
                if (model->GetItems().at(i)->GetName() == name) row = model->index(i, 0);
            ASSERT_TRUE(row.isValid());
            locals->GetView()->scrollTo(locals->MapFromSource(row));
            ASSERT_TRUE(WaitUntil([&] {
                locals->GetView()->viewport()->repaint();
                return locals->GetItemState(row) == 1;
            }));
            QString ours = row.sibling(row.row(), CSymbolsDataModel::COL_VALUE).data().toString();
            ours.remove(QChar(0x2008));
            EXPECT_EQ(ours.section(QLatin1Char(' '), 0, 0), value.section(QLatin1Char(' '), 0, 0));
        }
    }
    // "+" on the PC line: returns once the device decoded its instructions and the rows are in.
    void ExpandPcLineByKey()
    {
        editor->GetCanvas()->setFocus();
        editor->SetCursorPos(source->GetPcTextPos());
        const int row = editor->GetRowOfLine(int(source->GetPcLoc().line));
        QTest::keyClick(editor->GetCanvas(), Qt::Key_Plus);
        ASSERT_TRUE(WaitUntil([&] { return editor->GetLine(row).isExpanded != 0; }));
    }

    // A breakpoint on a function by name (the console's Break.SetOnSrc) is planted at every location of
    // gdb's break FUNC, each an address row of the Breakpoints window, and the runs halt at every one;
    // on the simulated target and over the emulator.
    void ExpectHaltsAtEveryLocation(const char* fixture, const char* function)
    {
        const QStringList gdb =
            GdbAnswers::Read(fixture).funcBreak.value(QLatin1String(function)).split(QLatin1Char(' '));
        QSet<U32> expected;
        for (qsizetype i = 0; i + 1 < gdb.size(); i += 2)
            expected.insert(gdb[i].toUInt(nullptr, 16));
        ASSERT_GE(expected.size(), 2);
        const auto expectHalts = [&] {
            EXPECT_EQ(RunCommand(CMD_BreakSetOnSrc, {QLatin1String(function)}), "");
            WaitIdle();
            const CBreakpointsDataModel* model = CBreakpointWindow::GetInstance()->GetBreakpointsModel();
            QSet<U32> rows;
            ASSERT_TRUE(WaitUntil([&] {
                rows.clear();
                for (const CBreakpointItem::Ptr& row : model->GetRows())
                    if (!row->isSrcRow) rows.insert(U32(row->address));
                return rows == expected;
            })) << rows.size();
            QSet<U32> halted;
            for (int pass = 0; pass < 16 && halted != expected; ++pass) {
                const int halts = steps.Count("HaltDone");
                ASSERT_NO_FATAL_FAILURE(Press(CMD_DebugContinue, Qt::Key_F5));
                ASSERT_TRUE(WaitUntil([&] {
                    return steps.Count("HaltDone") > halts && device->IsHalted() && !device->IsRunning();
                }));
                EXPECT_TRUE(expected.contains(device->GetCurrentPC())) << std::hex << device->GetCurrentPC();
                halted.insert(device->GetCurrentPC());
            }
            EXPECT_EQ(halted, expected);
        };
        OnBothBackends((std::string(fixture) + ".elf").c_str(), expectHalts);
    }
    // Debug.RunTo each function in turn from main against gdb's tbreak FUNC and continue in turn
    // (copies.runto.gdb.txt): the PC and its line; on the simulated target and over the emulator.
    void ExpectRunToStopsAsGdb(const char* fixture)
    {
        const auto runToEach = [&] {
            for (const char* function : {"Node::Node", "Clip", "Twice<int>", "Node::~Node", "Scale"}) {
                SCOPED_TRACE(function);
                const GdbAnswers::CStopAnswers gdb = GdbAnswers::ReadStop(
                    "copies.runto.gdb.txt", QLatin1String(fixture) + u' ' + QLatin1String(function));
                const auto printed = gdb.prints.find(QStringLiteral("$pc"));
                I64 pc = -1;
                ASSERT_TRUE(printed != gdb.prints.end() && GdbAnswers::Number(printed->second, &pc));
                ASSERT_FALSE(gdb.frames.empty());
                const int halts = steps.Count("HaltDone");
                EXPECT_EQ(RunCommand(CMD_DebugRunTo, {QLatin1String(function)}), "");
                ASSERT_TRUE(WaitUntil([&] {
                    return steps.Count("HaltDone") > halts && device->IsHalted() && !device->IsRunning() &&
                           source->GetPcAddr() == device->GetCurrentPC();
                })) << std::hex
                    << device->GetCurrentPC();
                EXPECT_EQ(device->GetCurrentPC(), U32(pc)) << std::hex << device->GetCurrentPC();
                EXPECT_EQ(source->GetPcLoc().line, gdb.frames[0].line);
            }
        };
        OnBothBackends((std::string(fixture) + ".elf").c_str(), runToEach);
    }
    // For the walks written as functions.
    static bool Wait(const std::function<bool()>& condition) { return WaitUntil(condition); }
    CDevice* Device() const { return device; }

    struct CStepCounter : CRecordingListener
    {
        int Count(const std::string& prefix) const
        {
            return int(std::count_if(calls.begin(), calls.end(),
                                     [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
        }
    } steps;
    CSourceWindow* source = nullptr;
    CSourceEditor* editor = nullptr;
};

TEST_F(MainWindowStepTest, KeysStepThroughTheO0FixtureOnTheCortexM4)
{
    ASSERT_NO_FATAL_FAILURE(StartWithF5("cm4_o0_dw4.elf", "Cortex-M4"));
    int mainLine = 0;
    {
        QMutexLocker lock(&ElfWrapMutex());
        mainLine = int(ElfWrap::GetLastSrcLocAtAddr(ElfWrap::GetFuncBreakAddr(SymAddr("main"))).line);
    }
    ExpectPcShown("main.c", mainLine);

    // The for line's code comes in two blocks: set-up, and the test and increment after the body.
    const U32 mainFile = source->GetPcLoc().file;
    editor->RequestLineExpansion(CSrcLoc(mainFile, 51, 0));
    const int forRow = editor->GetRowOfLine(51);
    ASSERT_TRUE(WaitUntil([&] { return editor->GetLine(forRow).isExpanded != 0; }));
    const int forRows = editor->GetLine(forRow).childCount;
    ASSERT_GT(forRows, 1);
    EXPECT_EQ(editor->GetLine(forRow + forRows).block, 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(SaveWidgetPng(source, QStringLiteral("SourceWindowForLineExpanded")).isEmpty());
    // Away to another tab and back: the expansion returns.
    QString utilPath;
    {
        QMutexLocker lock(&ElfWrapMutex());
        utilPath = ElfWrap::GetFilePath(ElfWrap::GetFileIndexByName(QStringLiteral("util.c")));
    }
    const QString mainPath = editor->GetPath();
    source->Open(utilPath);
    ASSERT_TRUE(editor->GetPath().endsWith(QLatin1String("util.c")));
    source->GetTabWidget()->setCurrentIndex(source->GetTabIndex(mainPath));
    ASSERT_EQ(editor->GetPath(), mainPath);
    ASSERT_TRUE(WaitUntil([&] { return editor->GetLine(forRow).isExpanded != 0; }));
    EXPECT_EQ(editor->GetLine(forRow).childCount, forRows);
    editor->CollapseAll(true);

    // Over the first call of the loop; F11 into the inline Clamp opens common.h in its own tab.
    ASSERT_NO_FATAL_FAILURE(StepOverTo(52));
    ASSERT_NO_FATAL_FAILURE(Step(Qt::Key_F10));
    ExpectPcShown("main.c", 53);
    ASSERT_NO_FATAL_FAILURE(StepIntoFrom(54, "common.h", 9, 10));
    ASSERT_NO_FATAL_FAILURE(Step(Qt::Key_F11, Qt::ShiftModifier));
    ExpectPcShown("main.c", 54);

    // Into UtilCount in util.c's tab; with its PC line expanded Shift+F11 still steps out.
    ASSERT_NO_FATAL_FAILURE(StepIntoFrom(60, "util.c", 20, 23));
    ASSERT_NO_FATAL_FAILURE(ExpandPcLineByKey());
    ASSERT_NO_FATAL_FAILURE(Step(Qt::Key_F11, Qt::ShiftModifier));
    ExpectPcShown("main.c", 60);

    // The caller's line expanded: its rows are its instructions, and F10 steps one of them; the
    // PC's instruction row takes the PC colour and the line the inactive one.
    ASSERT_NO_FATAL_FAILURE(ExpandPcLineByKey());
    const int row = editor->GetRowOfLine(60);
    QList<U32> addresses;
    {
        QMutexLocker lock(&ElfWrapMutex());
        addresses = ElfWrap::GetSrcLineInstrAddrs(CSrcLoc(source->GetPcLoc().file, 60, 0));
    }
    ASSERT_EQ(editor->GetLine(row).childCount, addresses.size());
    const bool narrowed = ICACHE_GetMaxInstSize(U32(addresses.size()), addresses.constData()) == 2;
    for (int i = 0; i < addresses.size(); ++i) {
        const QString formatted = CDisassemblyWindow::FormatInstruction(addresses[i]);
        EXPECT_EQ(editor->GetLine(row + 1 + i).text.View().toString(),
                  narrowed ? CSourceEditor::NarrowExpansionText(formatted) : formatted);
    }
    const U32 before = device->GetCurrentPC();
    ASSERT_NO_FATAL_FAILURE(Step(Qt::Key_F10));
    EXPECT_EQ(device->GetCurrentPC(), before + ICACHE_GetInstSize(before)) << "one instruction";
    const int pcRow = source->GetPcTextPos().y();
    ASSERT_GT(pcRow, row);
    EXPECT_EQ(editor->GetLine(pcRow).address, device->GetCurrentPC());
    EXPECT_EQ(editor->GetRowBackground(pcRow), Gui::GetColor(Gui::COLOR_PC_ACTIVE).rgba());
    EXPECT_EQ(editor->GetRowBackground(row), Gui::GetColor(Gui::COLOR_PC_INACTIVE).rgba());

    // Instruction steps to the next line, whose first instruction calls TypesTouch: expanded, F10
    // runs over the call to the instruction after it.
    for (int i = 0; i < 10 && int(source->GetPcLoc().line) == 60; ++i)
        ASSERT_NO_FATAL_FAILURE(Step(Qt::Key_F10));
    ASSERT_EQ(int(source->GetPcLoc().line), 61);
    ASSERT_NO_FATAL_FAILURE(ExpandPcLineByKey());
    const U32 call = device->GetCurrentPC();
    ASSERT_TRUE(ICACHE_IsCall(call));
    ASSERT_NO_FATAL_FAILURE(Step(Qt::Key_F10));
    EXPECT_EQ(device->GetCurrentPC(), call + ICACHE_GetInstSize(call))
        << "over the call to the next instruction";

    // "-" collapses; the cursor on an instruction row lands on the line.
    const int callRow = editor->GetRowOfLine(61);
    editor->GetCanvas()->setFocus();
    editor->SetCursorPos(0, callRow + 1);
    QTest::keyClick(editor->GetCanvas(), Qt::Key_Minus);
    EXPECT_FALSE(editor->GetLine(callRow).isExpanded);
    EXPECT_EQ(editor->GetCursorPos().y(), callRow);

    // Around the loop from the end of its body, on the next pass with nothing expanded: the
    // for line's increment after the call, then the body's first line.
    editor->CollapseAll(true);
    ASSERT_NO_FATAL_FAILURE(StepOverTo(61));
    ASSERT_NO_FATAL_FAILURE(Step(Qt::Key_F10));
    EXPECT_EQ(device->GetCurrentPC(), 0x2A6u);
    ExpectPcShown("main.c", 51);
    ASSERT_NO_FATAL_FAILURE(Step(Qt::Key_F10));
    ExpectPcShown("main.c", 52);

    // F5 continues, Ctrl+F5 halts.
    ASSERT_NO_FATAL_FAILURE(Press(CMD_DebugContinue, Qt::Key_F5));
    ASSERT_TRUE(WaitUntil([&] { return device->IsRunning(); }));
    ASSERT_NO_FATAL_FAILURE(Press(CMD_DebugHalt, Qt::Key_F5, Qt::ControlModifier));
    ASSERT_TRUE(WaitUntil([&] { return device->IsHalted() && !device->IsRunning(); }));
}

// At -O2 Mix (util.c) holds SumSquares and Square inlined on its line 16. Out of the conversion
// called there the PC lands where both inlined calls start, shown at their call site on line 16;
// F11 from there enters them one at a time where the PC stands (SumSquares' call of Square on
// line 9, then Square's line 7), then goes on to the next statement, in Mix's own tab, as gdb's
// finish and step do. Square's line shares its code with SumSquares' line: not expandable, it has
// no gutter arrow.
TEST_F(MainWindowStepTest, StepsThroughMixShowTheInlinedLinesAtO2)
{
    ASSERT_NO_FATAL_FAILURE(StartWithF5("cm4_o2_dw4.elf", "Cortex-M4"));
    const U32 mix = SymAddr("Mix");
    const U32 line16 = mix + 0x4C; // the call of __aeabi_d2iz
    device->ScheduleRunTo(line16);
    ASSERT_TRUE(WaitUntil(
        [&] { return device->IsHalted() && !device->IsRunning() && source->GetPcAddr() == line16; }));
    ExpectPcShown("util.c", 16);
    ASSERT_NO_FATAL_FAILURE(Step(Qt::Key_F11));
    EXPECT_EQ(device->GetCurrentPC(), SymAddr("__aeabi_d2iz"));
    struct STEP
    {
        Qt::KeyboardModifiers modifiers;
        U32 offset;
        int line;
        bool arrow;
    };
    for (const STEP& s : {STEP{Qt::ShiftModifier, 0x54, 16, true}, STEP{Qt::NoModifier, 0x54, 9, false},
                          STEP{Qt::NoModifier, 0x54, 7, false}, STEP{Qt::NoModifier, 0x5C, 16, true},
                          STEP{Qt::NoModifier, 0x5C, 7, false}}) {
        ASSERT_NO_FATAL_FAILURE(Step(Qt::Key_F11, s.modifiers));
        EXPECT_EQ(device->GetCurrentPC(), mix + s.offset);
        ExpectPcShown("util.c", s.line, s.arrow);
    }
}

// F10 from main's first line: the step over line 49 stops on the first instruction of the inlined
// SemihostWrite, shown at its call site, line 50; F10 over that serves the semihosting call once
// and shows line 51.
TEST_F(MainWindowStepTest, F10OverTheDemosFirstLinesShowsTheInlinedCallSiteAndServesSemihosting)
{
    ASSERT_NO_FATAL_FAILURE(StartWithF5("demo_cm3.elf", "Cortex-M3"));
    CSemiHost* semiHost = CSemiHost::GetInstance();
    const bool wasEnabled = semiHost->IsEnabled();
    semiHost->SetEnabled(true);
    CTerminalWindow* terminal = CTerminalWindow::GetInstance();
    const auto greetings = [&] {
        return terminal->GetText().count(QStringLiteral("Hello from semihosting"));
    };
    const qsizetype before = greetings();
    for (int line = 46; line <= 50; ++line) {
        ASSERT_NO_FATAL_FAILURE(Step(Qt::Key_F10));
        SCOPED_TRACE(line);
        ExpectPcShown("demo.c", line);
    }
    EXPECT_EQ(device->GetCurrentPC(), 0x98u);
    ASSERT_NO_FATAL_FAILURE(Step(Qt::Key_F10));
    ExpectPcShown("demo.c", 51);
    // Served on the device thread before the step's completion was posted.
    EXPECT_TRUE(WaitUntil([&] { return greetings() > before; }));
    EXPECT_EQ(greetings(), before + 1) << terminal->GetText().toStdString();
    semiHost->SetEnabled(wasEnabled);
}

// The demo from F5, run to its loop, then F10 onto the call of Top, F11 into it, Shift+F11 out
// and F10: the PC's file and line after each key.
std::vector<std::pair<QString, int>> WalkDemo(MainWindowStepTest& test)
{
    std::vector<std::pair<QString, int>> lines;
    const auto record = [&] {
        const QString path = test.source->GetPcLoc().GetFilePath();
        lines.emplace_back(path.mid(path.lastIndexOf('/') + 1), int(test.source->GetPcLoc().line));
    };
    record();
    const U32 file = test.source->GetPcLoc().file;
    I64 loop = -1;
    {
        QMutexLocker lock(&ElfWrapMutex());
        loop = ElfWrap::GetSrcLineAddr(CSrcLoc(file, 54, 0));
    }
    EXPECT_GT(loop, 0);
    test.Device()->ScheduleRunTo(U32(loop));
    EXPECT_TRUE(MainWindowStepTest::Wait([&] {
        return test.Device()->IsHalted() && !test.Device()->IsRunning() &&
               test.source->GetPcAddr() == U32(loop);
    }));
    record();
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_F10, Qt::NoModifier}, std::pair{Qt::Key_F11, Qt::NoModifier},
          std::pair{Qt::Key_F11, Qt::ShiftModifier}, std::pair{Qt::Key_F10, Qt::NoModifier}}) {
        test.Step(key, modifiers);
        record();
    }
    return lines;
}

TEST_F(MainWindowStepTest, DemoStepsReachTheSameLinesOverTheGdbBackend)
{
    ASSERT_NO_FATAL_FAILURE(StartWithF5("demo_cm3.elf", "Cortex-M3"));
    const auto simulated = WalkDemo(*this);
    ASSERT_FALSE(HasFatalFailure());
    using Line = std::pair<QString, int>;
    ASSERT_EQ(simulated.size(), 6u);
    EXPECT_EQ(simulated[1], Line("demo.c", 54));
    EXPECT_EQ(simulated[2], Line("demo.c", 55));
    EXPECT_EQ(simulated[3], Line("demo.c", 42)) << "into Top";
    EXPECT_EQ(simulated[4], Line("demo.c", 55)) << "back in the caller";
    window->Disconnect();
    ASSERT_TRUE(WaitUntil([&] { return !device->IsConnected(); }));
    window->hide();

    std::string why;
    std::unique_ptr<CGdbTestServer> server = SelectQemu(device, &why);
    if (!server) GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(StartWithF5("demo_cm3.elf", "Cortex-M3"));
    EXPECT_EQ(WalkDemo(*this), simulated);

    // Running, the target's memory is not read: no expansion bar.
    ASSERT_NO_FATAL_FAILURE(Press(CMD_DebugContinue, Qt::Key_F5));
    ASSERT_TRUE(WaitUntil([&] { return device->IsRunning(); }));
    EXPECT_FALSE(editor->IsExpansionBarShown());
    ASSERT_NO_FATAL_FAILURE(Press(CMD_DebugHalt, Qt::Key_F5, Qt::ControlModifier));
    ASSERT_TRUE(WaitUntil([&] { return device->IsHalted() && !device->IsRunning(); }));
    EXPECT_TRUE(editor->IsExpansionBarShown());
    window->Disconnect();
    ASSERT_TRUE(WaitUntil([&] { return !device->IsConnected(); }));
}

// Where gdb stops: F5 at main past an unoptimised prologue, a breakpoint on a function by name
// past its prologue, with the arguments gdb showed at its first stop there; on the simulated
// target and over the emulator.
TEST_F(MainWindowStepTest, StopsAtMainAndAtFunctionsPastTheirPrologueAsGdb)
{
    const GdbAnswers::CRecord gdb = GdbAnswers::Read("lines_o0_dw4");
    ASSERT_GE(gdb.stops.size(), 2);
    const GdbAnswers::CStop chain = gdb.stops.at(1);
    ASSERT_EQ(chain.function, "Chain");
    ASSERT_EQ(chain.address, 0xD6u);
    const auto expectGdbsStops = [&] {
        ExpectPcShown("lines.c", 54);
        EXPECT_EQ(device->GetCurrentPC(), gdb.stops.at(0).address);
        EXPECT_EQ(RunCommand(CMD_BreakSetOnSrc, {QStringLiteral("Chain")}), "");
        WaitIdle();
        for (int pass = 0; pass < 2; ++pass) {
            // The second pass starts where it ends: the halt shows as a new halt event.
            const int halts = steps.Count("HaltDone");
            ASSERT_NO_FATAL_FAILURE(Press(CMD_DebugContinue, Qt::Key_F5));
            ASSERT_TRUE(WaitUntil([&] {
                return steps.Count("HaltDone") > halts && device->IsHalted() && !device->IsRunning() &&
                       source->GetPcAddr() == chain.address;
            })) << std::hex
                << device->GetCurrentPC();
            ExpectPcShown("lines.c", 39);
            if (pass == 0) {
                ASSERT_NO_FATAL_FAILURE(ExpectArgsShown(chain));
            }
        }
    };
    OnBothBackends("lines_o0_dw4.elf", expectGdbsStops);
}

// Clip, a static inline function of a header: its copy in each of three units, and its call
// inlined in UnitC (-O2).
TEST_F(MainWindowStepTest, AFunctionBreakpointHaltsInEachUnitsCopyAndInlinedCallAsGdb)
{
    ExpectHaltsAtEveryLocation("copies_o2", "Clip");
}

// The complete-object and the base-object constructor of a class with a virtual base (-O0).
TEST_F(MainWindowStepTest, AFunctionBreakpointHaltsInBothConstructorsAsGdb)
{
    ExpectHaltsAtEveryLocation("copies_o0", "Node::Node");
}

// Run To a function (the console's Debug.RunTo) from main, one after another, stops where gdb's
// tbreak FUNC and continue stop: at the first of the function's copies and inlined calls the
// program reaches, with gdb's line.
TEST_F(MainWindowStepTest, RunToAFunctionStopsAtTheFirstOfItsLocationsReachedAsGdbAtO2)
{
    // Node's constructor first in its call inlined in UnitA, Scale in its constant-argument clone.
    ExpectRunToStopsAsGdb("copies_o2");
}

TEST_F(MainWindowStepTest, RunToAFunctionStopsAtTheFirstOfItsLocationsReachedAsGdbAtO0)
{
    // Node's base-object constructor first, the second unit's Clip.
    ExpectRunToStopsAsGdb("copies_o0");
}

// Halted in Top, a click on a line of main picks main's frame, whose call stack row becomes
// current once the frame's registers are read, after the click: F9 then sets the clicked line, not
// that frame's call of Top (0xE4).
TEST_F(MainWindowStepTest, F9SetsTheClickedLineOfACallersFrame)
{
    ASSERT_NO_FATAL_FAILURE(StartWithF5("demo_cm3.elf", "Cortex-M3"));
    auto* stack = window->findChild<CCallStackWindow*>();
    ASSERT_NE(stack, nullptr);
    auto* dock = qobject_cast<QDockWidget*>(stack->parentWidget());
    ASSERT_NE(dock, nullptr);
    dock->show();
    dock->raise();
    ASSERT_TRUE(WaitUntil([&] { return stack->IsVisible(); }));
    const U32 file = source->GetPcLoc().file;
    I64 loop = -1;
    {
        QMutexLocker lock(&ElfWrapMutex());
        loop = ElfWrap::GetSrcLineAddr(CSrcLoc(file, 54, 0));
    }
    ASSERT_GT(loop, 0);
    device->ScheduleRunTo(U32(loop));
    ASSERT_TRUE(WaitUntil(
        [&] { return device->IsHalted() && !device->IsRunning() && source->GetPcAddr() == U32(loop); }));
    ASSERT_NO_FATAL_FAILURE(Step(Qt::Key_F10));
    ASSERT_NO_FATAL_FAILURE(Step(Qt::Key_F11));
    ExpectPcShown("demo.c", 42);
    // The stack of this halt unwound: Top, main, Reset_Handler.
    ASSERT_TRUE(WaitUntil([&] {
        return stack->GetView()->model()->rowCount() == 3 &&
               CCallStack::GetFrame(1)->regs[CCallFrame::kRegPC] == 0xE4;
    }));

    QWidget* canvas = editor->GetCanvas();
    canvas->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return source->HasFocus(); }));
    const int row = editor->GetRowOfLine(52);
    editor->ScrollToRow(row, false);
    const int height = editor->GetLineHeight();
    const QPoint point(editor->GetTextLeft() + 4 * editor->GetCharWidth(),
                       editor->GetVisibleIndexOfRow(row) * height + height / 2);
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, point);
    ASSERT_EQ(editor->GetCursorPos().y(), row);
    ASSERT_TRUE(WaitUntil([&] { return stack->GetCurrentIndex(0).row() == 1; }));
    WaitIdle();
    Drain();

    CTriggerRecorder lineSets(CMD_BreakSetOnSrc);
    CTriggerRecorder addressSets(CMD_BreakSet);
    QTest::keyClick(canvas, Qt::Key_F9);
    WaitIdle();
    Drain();
    EXPECT_EQ(addressSets.args, QList<QStringList>());
    ASSERT_EQ(lineSets.args.size(), 1);
    EXPECT_EQ(CSrcLoc::FromString(lineSets.args.first().value(0)).line, 52u);
    EXPECT_TRUE(WaitUntil([&] { return device->GetBreakpoint(0xD2u).state == BP_STATE_ON; }));
    EXPECT_NE(device->GetBreakpoint(0xE4u).state, BP_STATE_ON);
    EXPECT_EQ(RunCommand(CMD_BreakClearAll), "");
}

// The example from F5, F10 into its loop (line 55), then Run To its loop's first line: the target
// stops there on the next pass, where gdb's advance 54 stopped (demo_cm3.runto.gdb.txt), not at
// the line's first row, which runs once before the loop.
TEST_F(MainWindowStepTest, RunToTheLoopsFirstLineStopsInTheLoopAsGdbsAdvance)
{
    const GdbAnswers::CNamedStop gdb =
        GdbAnswers::ReadNamedStop("demo_cm3.runto.gdb.txt", QStringLiteral("loop_advance"));
    ASSERT_EQ(gdb.places.size(), 2u);
    const auto runToTheLoopLine = [&] {
        ASSERT_NO_FATAL_FAILURE(StepOverTo(int(gdb.places[0].line)));
        const int halts = steps.Count("HaltDone");
        EXPECT_EQ(RunCommand(CMD_DebugRunTo, {QStringLiteral("demo.c:54")}), "");
        ASSERT_TRUE(WaitUntil([&] {
            return steps.Count("HaltDone") > halts && device->IsHalted() && !device->IsRunning() &&
                   source->GetPcAddr() == device->GetCurrentPC();
        })) << std::hex
            << device->GetCurrentPC();
        EXPECT_EQ(device->GetCurrentPC(), gdb.places[1].pc) << std::hex << device->GetCurrentPC();
        ExpectPcShown("demo.c", int(gdb.places[1].line), false);
    };
    OnBothBackends("demo_cm3.elf", runToTheLoopLine);
}

// A breakpoint on demo.c:40 (Middle, one line) has one address: each pass halts once, never in
// Top, whose first instruction carries a zero-length row of line 40.
TEST_F(MainWindowStepTest, ALineBreakpointHaltsOncePerPass)
{
    const auto expectOneHaltPerPass = [&] {
        // From the loop: past the greetings, whose semihosting call halts on the way.
        I64 loop = -1;
        {
            QMutexLocker lock(&ElfWrapMutex());
            loop = ElfWrap::GetSrcLineAddr(CSrcLoc::FromString(QStringLiteral("demo.c:54")));
        }
        ASSERT_GT(loop, 0);
        device->ScheduleRunTo(U32(loop));
        ASSERT_TRUE(WaitUntil(
            [&] { return device->IsHalted() && !device->IsRunning() && source->GetPcAddr() == U32(loop); }));
        EXPECT_EQ(RunCommand(CMD_BreakSetOnSrc, {QStringLiteral("demo.c:40")}), "");
        WaitIdle();
        EXPECT_EQ(CBreakpointWindow::GetInstance()->GetSrcLocAddrs(
                      CSrcLoc::FromString(QStringLiteral("demo.c:40"))),
                  QList<U32>{0x58u});
        for (int pass = 0; pass < 3; ++pass) {
            // A halt counts once its event reached the window: the core reports itself halted
            // before the halt's PC is read and its conditions evaluated.
            const int halts = steps.Count("HaltDone");
            ASSERT_NO_FATAL_FAILURE(Press(CMD_DebugContinue, Qt::Key_F5));
            ASSERT_TRUE(WaitUntil([&] {
                return steps.Count("HaltDone") > halts && device->IsHalted() && !device->IsRunning() &&
                       source->GetPcAddr() == device->GetCurrentPC();
            })) << std::hex
                << device->GetCurrentPC();
            EXPECT_EQ(device->GetCurrentPC(), 0x58u) << pass;
            // Off the breakpoint by one instruction, shown, so the next pass starts elsewhere.
            const int stepped = steps.Count("Stepped");
            ASSERT_EQ(device->ScheduleStepInst(), 0);
            ASSERT_TRUE(WaitUntil([&] {
                return steps.Count("Stepped") > stepped && device->IsHalted() && !device->IsRunning() &&
                       !device->IsStepInProgress() && source->GetPcAddr() == device->GetCurrentPC();
            })) << std::hex
                << device->GetCurrentPC();
            EXPECT_NE(device->GetCurrentPC(), 0x58u) << pass;
        }
        // Middle's one line shares Top's first address: it has no gutter arrow.
        ExpectPcShown("demo.c", 40, false);
    };
    OnBothBackends("demo_cm3.elf", expectOneHaltPerPass);
}

} // namespace
