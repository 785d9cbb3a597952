// The command console docked in the test host: typed lines, echoes and errors in their colours,
// history keys, the context menu and the drain of the output ring.
#include "ConsoleSupport.h"

#include <QLabel>
#include <QScrollBar>

#include <thread>

namespace {

// Starts with a blank because the expected texts put it straight behind the typed line and its
// colon, as in "Debug.Hop(): unknown command."
const QString kHint = QStringLiteral(" unknown command. Type ? or help for a list of available commands.");

// Runs a table of typed lines against one console and compares everything printed, text and
// colour. An empty line prints nothing. Blanks are not trimmed, so " help" is an unknown command.
// A final semicolon is left out of the unknown-command message, while the echo of a command that
// ran has one even if none was typed: "Debug.Halt" echoes as "Debug.Halt();".
TEST_F(ConsoleHostTest, TypedLinesPrintTheirEchoErrorOrHelp)
{
    // The slot captures this by reference, so one registered action can report a different error
    // in each case.
    QString haltError;
    QAction* halt = AddCommand("actionDebugHalt", Action::CMD_DebugHalt,
                               [&] { Action::SetError(Action::CMD_DebugHalt, haltError); });
    // A slot that reports nothing: neither its error nor its after-run echo shows.
    QAction* close = AddCommand("actionFileClose", Action::CMD_FileClose, [] {
        Action::SetError(Action::CMD_FileClose, QStringLiteral("no document"));
        Action::SetSilent(Action::CMD_FileClose);
    });
    Action::SetEnabled(close, true);

    // One typed line with the state it meets: whether the halt command is enabled and what error
    // its slot reports. The output must match in full, so an extra line fails the case as a
    // missing one does.
    struct Case
    {
        QString line;
        bool enabled;
        QString error;
        std::vector<OutputLine> output;
    } cases[] = {
        {QString(), false, {}, {}},
        {QStringLiteral(" help"), false, {}, {{QStringLiteral(" help:") + kHint, Error()}}},
        {QStringLiteral("   "), false, {}, {{QStringLiteral("   :") + kHint, Error()}}},
        {QStringLiteral("Debug.Hop();"), false, {}, {{QStringLiteral("Debug.Hop():") + kHint, Error()}}},
        {QStringLiteral("Debug.Halt();"),
         false,
         {},
         {{QStringLiteral("Debug.Halt: Command disabled"), User()}}},
        {QStringLiteral("Debug.Halt();"),
         true,
         QStringLiteral("not connected"),
         {{QStringLiteral("Debug.Halt();"), User()},
          {QStringLiteral("Debug.Halt(): not connected"), Error()}}},
        {QStringLiteral("Debug.Halt"), true, {}, {{QStringLiteral("Debug.Halt();"), User()}}},
        {QStringLiteral("File.Close"), true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        Action::SetEnabled(halt, c.enabled);
        // Set before the line is typed, since the slot reads it while the command runs. An empty
        // error leaves only the echo.
        haltError = c.error;
        Type(c.line);
        EXPECT_EQ(TakeOutput(), c.output);
        EXPECT_TRUE(console->ui->lineEdit->text().isEmpty());
    }
    // Arguments and error are gone after every run.
    EXPECT_TRUE(Action::GetError(Action::CMD_DebugHalt).isEmpty());
    // The last case ran this command and its slot set "no document", so an empty error here shows
    // that a silent run clears its error too.
    EXPECT_TRUE(Action::GetError(Action::CMD_FileClose).isEmpty());
}

// Arguments typed for a disabled command must not stay behind, or a later run of that command
// could pick them up.
TEST_F(ConsoleHostTest, DisabledCommandKeepsNoTypedArguments)
{
    Action::SetEnabled(host->actionWindowShow, false);
    // ExecuteCommand tells the outcomes apart by number: 0 for an unknown line, 1 for a command
    // that ran, 2 for a disabled one and 3 for one that waits for an open to end.
    EXPECT_EQ(console->ExecuteCommand(QStringLiteral("Window.Show (\"Watched Data\");")), 2);
    EXPECT_TRUE(Action::GetArgs(Action::CMD_WindowShow).isEmpty());
    EXPECT_EQ(TakeOutput(),
              (std::vector<OutputLine>{{QStringLiteral("Window.Show: Command disabled"), User()}}));
    // Code that triggers a disabled command reaches the console the same way.
    EXPECT_EQ(Action::Execute(Action::CMD_WindowShow, QStringLiteral("Call Stack")), -1);
    // The earlier TakeOutput removed the first message, so this identical line can only come from
    // the Execute call.
    EXPECT_EQ(TakeOutput(),
              (std::vector<OutputLine>{{QStringLiteral("Window.Show: Command disabled"), User()}}));
}

// A command typed while a program file opens is not refused: it waits, typed order kept, and runs
// judged as the windows stand once the open has ended. Help and an unknown line answer at once.
TEST_F(ConsoleHostTest, CommandsTypedDuringAnOpenRunOnceItHasEnded)
{
    // Each slot adds its name here, so the list shows which commands ran and in what order.
    QStringList ran;
    QAction* halt = AddCommand("actionDebugHalt", Action::CMD_DebugHalt, [&] { ran << "halt"; });
    QAction* close = AddCommand("actionFileClose", Action::CMD_FileClose, [&] { ran << "close"; });
    // What needs the program is off while it opens.
    Action::SetEnabled(halt, false);
    Action::SetEnabled(close, false);
    CProject* project = CProject::Instance();
    project->SetProgramOpening(true);
    // A shared_ptr calls its deleter even for a null pointer, so this ends the opening state
    // however the test is left. The project is a shared instance, and a flag left on would make
    // commands wait in later tests. On the normal path the flag is simply set to false a second
    // time.
    const std::shared_ptr<void> ended(nullptr, [project](void*) { project->SetProgramOpening(false); });
    EXPECT_EQ(console->ExecuteCommand(QStringLiteral("Debug.Halt")), 3);
    EXPECT_EQ(console->ExecuteCommand(QStringLiteral("File.Close")), 3);
    // An unknown line has nothing to wait for: its error shows now, ahead of the two commands
    // typed before it.
    EXPECT_EQ(console->ExecuteCommand(QStringLiteral("Debug.Hop();")), 0);
    EXPECT_EQ(TakeOutput(), (std::vector<OutputLine>{{QStringLiteral("Debug.Hop():") + kHint, Error()}}));
    EXPECT_TRUE(ran.isEmpty());

    // Open: the first is on again, the second still off.
    Action::SetEnabled(halt, true);
    // Ending the open releases both waiting lines in typed order. Each is checked against its
    // action's state now: the halt command was off when typed and runs, the close command is still
    // off and prints the disabled message.
    project->SetProgramOpening(false);
    EXPECT_EQ(TakeOutput(),
              (std::vector<OutputLine>{{QStringLiteral("Debug.Halt();"), User()},
                                       {QStringLiteral("File.Close: Command disabled"), User()}}));
    EXPECT_EQ(ran, QStringList{"halt"});
    // Nothing waits any more: the next line runs at once.
    EXPECT_EQ(console->ExecuteCommand(QStringLiteral("Debug.Halt")), 1);
    EXPECT_EQ(ran, (QStringList{"halt", "halt"}));
}

TEST_F(ConsoleHostTest, QuestionMarkAndHelpInAnyCasePrintTheCommandTable)
{
    for (const QString& line : {QStringLiteral("?"), QStringLiteral("HeLp"), QStringLiteral("help")}) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_EQ(console->ExecuteCommand(line), 1);
        const std::vector<OutputLine> output = TakeOutput();
        // Echo, rule, heading, rule and at least one row make five lines. The assertion stops the
        // test before the indexing below could leave the vector.
        ASSERT_GE(output.size(), 5u);
        // The help command's echo, then the table: rule, heading, rule and one row per command.
        EXPECT_EQ(output[0], (OutputLine{QStringLiteral("Help.Commands();"), User()}));
        EXPECT_EQ(output[1].text, QString(150, QLatin1Char('-')));
        EXPECT_TRUE(output[2].text.startsWith(QLatin1String("Command"))) << output[2].text.toStdString();
        QStringList rows;
        // Starts at 1 because the echo was compared whole above. Indices 1 to 3 are the frame of
        // the table, so rows count from 4, and the text before a row's first blank is its command
        // name.
        for (size_t i = 1; i < output.size(); ++i) {
            EXPECT_EQ(output[i].colour, User());
            if (i > 3) rows.append(output[i].text.section(QLatin1Char(' '), 0, 0));
        }
        EXPECT_TRUE(rows.contains(QStringLiteral("Window.Show"))) << rows.join(',').toStdString();
        EXPECT_TRUE(rows.contains(QStringLiteral("Edit.Color")));
    }
}

// New lines go to the front of the history and a line already in it keeps its place. Typing Alpha
// gives {Alpha}, Beta gives {Beta, Alpha}, and the second Alpha changes nothing. Unknown commands
// are kept like known ones.
TEST_F(ConsoleHostTest, HistoryKeepsOneEntryPerLineAndWrapsBothWays)
{
    for (const char* line : {"Alpha", "Beta", "Alpha"})
        Type(QLatin1String(line));
    EXPECT_EQ(console->GetHistory(), (QStringList{"Beta", "Alpha"}));
    // -1 means that no entry is picked, the state after every typed line.
    EXPECT_EQ(console->GetHistoryPosition(), -1);

    struct Step
    {
        Qt::Key key;
        const char* shown;
    };
    // Each walk starts at -1. Up goes to the first entry, Beta, then to Alpha, then round to Beta
    // again. Down starts at the last entry, Alpha, and goes the other way. The third walk turns
    // round midway and ends with a key that is no history key and leaves the text alone.
    const std::vector<std::vector<Step>> walks = {
        {{Qt::Key_Up, "Beta"}, {Qt::Key_Up, "Alpha"}, {Qt::Key_Up, "Beta"}},
        {{Qt::Key_Down, "Alpha"}, {Qt::Key_Down, "Beta"}, {Qt::Key_Down, "Alpha"}},
        {{Qt::Key_Up, "Beta"}, {Qt::Key_Down, "Alpha"}, {Qt::Key_Left, "Alpha"}},
    };
    for (const auto& walk : walks) {
        Type(QStringLiteral("Beta")); // position back to -1, history unchanged
        for (const Step& step : walk) {
            QTest::keyClick(console->ui->lineEdit, step.key);
            EXPECT_EQ(console->ui->lineEdit->text(), QLatin1String(step.shown));
        }
    }
    EXPECT_EQ(console->GetHistory(), (QStringList{"Beta", "Alpha"}));
}

TEST_F(ConsoleHostTest, TextSurvivesHidingAndDisconnectingButNotClear)
{
    // Transparent stands for no colour of its own: the line must come out in the default text
    // colour.
    CConsoleWindow::Print(QStringLiteral("kept"), Qt::transparent, false);
    EXPECT_EQ(Output(), (std::vector<OutputLine>{{QStringLiteral("kept"), Gui::GetTextColor().rgba()}}));
    console->GetDock()->hide();
    QCoreApplication::processEvents();
    console->OnDeviceDisconnectDone();
    console->GetDock()->show();
    QCoreApplication::processEvents();
    // Output reads without removing, unlike TakeOutput, so the line counted here is the one
    // printed before the dock was hidden.
    EXPECT_EQ(Output().size(), 1u);
    // Window.Clear may clear the console; its echo was queued before the slot ran.
    EXPECT_EQ(Action::Execute(Action::CMD_WindowClear, QStringLiteral("Console")), 0);
    EXPECT_EQ(Output(), (std::vector<OutputLine>{{QStringLiteral("Window.Clear (\"Console\");"), User()}}));
}

TEST_F(ConsoleHostTest, ContextMenuOffersCopyClearAndHelpInsideTheOutputOnly)
{
    CScriptedPrompter& prompter = CScriptedPrompter::Get();
    prompter.ExpectMenu(QString());
    console->OnContextMenuRequested(QPoint(5, 5));
    EXPECT_EQ(prompter.lastMenuEntries,
              (QStringList{"Copy\tCtrl+C", "Select All\tCtrl+A", "Clear", "-", "Commands"}));
    // Emptied so that entries left from the first menu cannot pass for a second one.
    prompter.lastMenuEntries.clear();
    // Five pixels left of the output's edge, so no menu may open.
    console->OnContextMenuRequested(QPoint(-5, 5));
    EXPECT_TRUE(prompter.lastMenuEntries.isEmpty());
}

TEST_F(ConsoleHostTest, FullRingDropsCountsAndReportsAfterTheDrainCatchesUp)
{
    // Printing from another thread only fills the ring, so all 600 lines meet it before anything
    // is drained.
    std::thread printer([] {
        for (int i = 0; i < 600; ++i)
            CConsoleWindow::Print(QStringLiteral("line %1").arg(i), Qt::transparent, false);
    });
    // Joined before the drain, otherwise the counts would depend on how the two threads
    // interleave.
    printer.join();
    // Drain gives the number of lines each tick moved, at most 100. The ring holds 512 of the 600
    // lines, so 88 are dropped. Five full ticks move 500, and the last moves the remaining 12 plus
    // the line that reports the loss, which makes 13.
    EXPECT_EQ(Drain(), (std::vector<int>{100, 100, 100, 100, 100, 13}));
    const std::vector<OutputLine> output = Output();
    ASSERT_EQ(output.size(), 513u);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(output[size_t(i)].text, QStringLiteral("line %1").arg(i));
    EXPECT_EQ(output.back(), (OutputLine{QStringLiteral("88 console lines dropped"), Error()}));
    // The newest line is in view at the left edge.
    EXPECT_EQ(console->ui->textEditor->verticalScrollBar()->value(),
              console->ui->textEditor->verticalScrollBar()->maximum());
    EXPECT_EQ(console->ui->textEditor->horizontalScrollBar()->value(), 0);
}

// Lines of one tick go in as one edit: each keeps its colour and font, and text the user has
// selected keeps its own.
TEST_F(ConsoleHostTest, OneTickKeepsEachLineInItsColourAndFont)
{
    CConsoleWindow::Print(QStringLiteral("first"), Qt::transparent, false);
    // Drained on its own so that the line is already in the text when it is selected below.
    Drain();
    QTextEdit* edit = console->ui->textEditor;
    // With everything selected, an edit made through the user's selection would replace or
    // recolour "first", and the check of the first block would fail.
    edit->selectAll();
    const QColor red(Qt::red);
    const QColor blue(Qt::blue);
    const QColor green(Qt::green);
    CConsoleWindow::Print(QStringLiteral("plain red"), red, false);
    // The list form, called without a font flag, prints in the fixed-pitch font.
    CConsoleWindow::Print(QStringList{QStringLiteral("fixed blue 1"), QStringLiteral("fixed blue 2")}, blue);
    CConsoleWindow::Print(QStringLiteral("plain green"), green, false);
    // The list counts once per string: 1 + 2 + 1 lines, all in a single tick.
    EXPECT_EQ(Drain(), std::vector<int>{4});
    const QString plain = Gui::GetFont(Gui::FONT_CONSOLE).family();
    const QString fixed = Gui::ToFixedPitchFont(Gui::GetFont(Gui::FONT_CONSOLE)).family();
    const struct
    {
        const char* text;
        QRgb colour;
        QString family;
    } expected[] = {
        {"first", Gui::GetTextColor().rgba(), plain}, {"plain red", red.rgba(), plain},
        {"fixed blue 1", blue.rgba(), fixed},         {"fixed blue 2", blue.rgba(), fixed},
        {"plain green", green.rgba(), plain},
    };
    const QTextDocument* document = edit->document();
    // One block per line with no empty one at the end. The walk below relies on this count.
    ASSERT_EQ(document->blockCount(), int(std::size(expected)));
    QTextBlock block = document->begin();
    for (const auto& line : expected) {
        SCOPED_TRACE(line.text);
        const QTextCharFormat format = block.begin().fragment().charFormat();
        EXPECT_EQ(block.text(), QLatin1String(line.text));
        EXPECT_EQ(format.foreground().color().rgba(), line.colour);
        EXPECT_EQ(format.fontFamilies().toStringList().value(0), line.family);
        block = block.next();
    }
}

// The prompt before the input line shows its arrow picture.
TEST_F(ConsoleHostTest, PromptShowsTheArrowPicture)
{
    const auto* label = console->findChild<QLabel*>(QStringLiteral("labelArrow"));
    ASSERT_NE(label, nullptr);
    const QImage file(QStringLiteral(":/Resources/Icons/control-000-small.png"));
    // Two null images compare equal, so without this check a missing picture on both sides would
    // pass.
    ASSERT_FALSE(file.isNull());
    EXPECT_EQ(label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
              file.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// Fills the console with each kind of line and saves a picture of the host. Only the saving is
// checked, not the look.
TEST_F(ConsoleHostTest, RenderAfterHelpEchoErrorAndLogLines)
{
    QAction* halt = AddCommand("actionDebugHalt", Action::CMD_DebugHalt, [] {
        Action::SetError(Action::CMD_DebugHalt, QStringLiteral("not connected"));
    });
    Action::SetEnabled(halt, true);
    host->resize(900, 560);
    console->ExecuteCommand(QStringLiteral("?"));
    Type(QStringLiteral("Debug.Halt();"));
    Type(QStringLiteral("Window.Show (\"Watched Data\");"));
    App::LogMessage("connected to the simulated target", 0x241);
    App::LogMessage("Could not open the program file", 0x24);
    App::LogMessage("Program file loaded", 0x21);
    // Called for its drain alone: the queued lines must be in the text before the picture is
    // taken.
    Output();
    const QString path = SaveWidgetPng(host.get(), QStringLiteral("ConsoleWindow"));
    EXPECT_FALSE(path.isEmpty());
}

} // namespace
