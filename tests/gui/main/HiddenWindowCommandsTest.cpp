// Commands that reach a window not shown yet: run on a fresh main window whose window was never
// shown, and on another whose window was shown first, they give the same results and leave the
// same contents.
#include "ProjectSessionSupport.h"

#include "device/CallStack.h"
#include "gui/framework/DockWindow.h"
#include "gui/framework/ModelViewWindow.h"
#include "gui/framework/TableModel.h"
#include "gui/source/SourceWindow.h"

using namespace Action;

// The example project started as F5 starts it, halted in Leaf.
class HiddenWindowCommandsTest : public MainWindowProjectSessionTest
{
protected:
    // A new start of the application without settings, its main window shown with every dock
    // hidden.
    void RestartShown()
    {
        Restart(false);
        window->resize(1100, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        HideAllDocks();
    }
    void HideAllDocks()
    {
        for (QDockWidget* dock : window->GetDockList())
            dock->hide();
        QCoreApplication::processEvents();
    }
    void Show(const QString& name)
    {
        CWindow* shown = window->FindWindow(name);
        ASSERT_NE(shown, nullptr) << name.toStdString();
        window->ShowWindow(shown);
        ASSERT_TRUE(WaitUntil([&] { return shown->IsVisible(); })) << name.toStdString();
    }
    // F5 on the example, then a run to Leaf's first line.
    void StartInLeaf()
    {
        ASSERT_NO_FATAL_FAILURE(OpenProject(kExample));
        ASSERT_NO_FATAL_FAILURE(StartAtMain());
        Execute(CMD_BreakSetOnSrc, QStringLiteral("demo.c:38"));
        Execute(CMD_DebugContinue);
        CSourceWindow* source = window->GetSourceWindow();
        ASSERT_TRUE(WaitUntil([&] {
            Drain();
            return device->IsHalted() && !device->IsRunning() && source->GetPcLoc().line == 38;
        }));
        Settle();
    }
    // Until the device and the call stack rest and the windows took their events.
    void Settle()
    {
        EXPECT_TRUE(WaitUntil([&] {
            WaitIdle();
            Drain();
            return !CCallStack::GetInstance()->IsUnwinding();
        }));
        QCoreApplication::processEvents();
    }
    // Typed into the console: the lines it answers with that name the command (its echo and
    // error, or "Command disabled"), and the result it left.
    QStringList Type(const QString& line)
    {
        CConsoleWindow* console = window->GetConsoleWindow();
        TakeConsoleLines(console);
        bool ok = false;
        const ACTION_INFO info = ParseCommandLine(line, &ok);
        EXPECT_TRUE(ok) << line.toStdString();
        console->ExecuteCommand(line);
        Settle();
        const QString name = GetCommandName(info.id);
        QStringList answer;
        for (const auto& printed : TakeConsoleLines(console))
            if (printed.first.startsWith(name)) answer << printed.first;
        answer << QStringLiteral("result ") + QString::number(GetResult(info.id));
        return answer;
    }
    // The window's rows, an item's children only when it is expanded, with the display formats.
    static QStringList Contents(CWindow* shown)
    {
        QStringList lines{QStringLiteral("format ") + QString::number(shown->GetDisplayFormat())};
        auto* list = qobject_cast<CModelViewWindow*>(shown);
        if (list == nullptr || list->GetModel() == nullptr) return lines;
        const QAbstractItemModel* model = list->GetModel();
        const std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
            for (int row = 0; row < model->rowCount(parent); ++row) {
                const QModelIndex index = model->index(row, 0, parent);
                const bool expanded = list->IsItemExpanded(list->MapFromSource(index));
                // A check column (the code profile's filter) gives its state in place of a text.
                const QVariant check = index.data(Qt::CheckStateRole);
                lines << QString(depth * 2, QLatin1Char(' ')) + index.data().toString() +
                             (check.isValid() ? QStringLiteral(" check ") + check.toString() : QString()) +
                             (expanded ? QStringLiteral(" +") : QString()) + QStringLiteral(" /") +
                             QString::number(list->GetItemDisplayFormat(index));
                if (expanded) walk(index, depth + 1);
            }
        };
        walk(QModelIndex(), 0);
        return lines;
    }
};

// Every Window command, the commands the code profile owns and Edit.DisplayFormat, which looks a
// symbol up in every list: typed while the window was never shown, and after showing it.
TEST_F(HiddenWindowCommandsTest, CommandsToAWindowNeverShownActAsAfterShowingIt)
{
    const struct
    {
        const char* line;
        const char* window; // the window the command reaches, whose contents are compared
    } rows[] = {
        {"Window.ExpandAll (\"Global Data\");", "Global Data"},
        {"Window.CollapseAll (\"Global Data\");", "Global Data"},
        {"Window.SetDisplayFormat (\"Global Data\", DISPLAY_FORMAT_HEX);", "Global Data"},
        {"Window.ExpandAll (\"Local Data\");", "Local Data"},
        {"Window.SetDisplayFormat (\"Local Data\", DISPLAY_FORMAT_BINARY);", "Local Data"},
        {"Window.ExpandAll (\"Functions\");", "Functions"},
        {"Window.CollapseAll (\"Functions\");", "Functions"},
        {"Window.ExpandAll (\"Registers\");", "Registers"},
        {"Window.ExpandAll (\"Call Graph\");", "Call Graph"},
        {"Window.ExpandAll (\"Code Profile\");", "Code Profile"},
        {"Profile.Exclude (\"Leaf\");", "Code Profile"},
        {"Profile.Include (\"Leaf\");", "Code Profile"},
        {"Profile.Include (\"Middle\");", "Code Profile"},
        {"Window.ExpandAll (\"Breakpoints\");", "Breakpoints"},
        {"Window.Clear (\"Breakpoints\");", "Breakpoints"},
        {"Window.ExpandAll (\"Call Stack\");", "Call Stack"},
        {"Window.ExpandAll (\"Source Files\");", "Source Files"},
        {"Window.Remove (\"Watched Data\", \"g_counter\");", "Watched Data"},
        {"Window.Add (\"Watched Data\", \"g_counter\");", "Watched Data"},
        {"Window.Clear (\"Watched Data\");", "Watched Data"},
        {"Edit.DisplayFormat (\"g_counter\", DISPLAY_FORMAT_DEC);", "Global Data"},
        {"Window.Close (\"Global Data\");", "Global Data"},
        {"Window.Show (\"Global Data\");", "Global Data"},
    };
    QList<QStringList> hidden;
    QList<QStringList> shown;
    for (bool showFirst : {false, true}) {
        SCOPED_TRACE(showFirst ? "shown first" : "never shown");
        ASSERT_NO_FATAL_FAILURE(RestartShown());
        ASSERT_NO_FATAL_FAILURE(StartInLeaf());
        for (const auto& row : rows) {
            SCOPED_TRACE(row.line);
            CWindow* reached = window->FindWindow(QLatin1String(row.window));
            ASSERT_NE(reached, nullptr);
            if (showFirst) {
                ASSERT_NO_FATAL_FAILURE(Show(QLatin1String(row.window)));
            } else if (QLatin1String(row.line).startsWith(QLatin1String("Window.Show"))) {
                ASSERT_TRUE(reached->GetDock()->isHidden());
            }
            QStringList answer = Type(QLatin1String(row.line));
            answer += Contents(reached);
            // A code profile built for a command is not opened: the trace, and so its counts,
            // start only when a trace window opens.
            EXPECT_TRUE(showFirst || !device->IsSimpleTraceEnabled());
            (showFirst ? shown : hidden) << answer;
        }
    }
    ASSERT_EQ(hidden.size(), shown.size());
    for (qsizetype i = 0; i < hidden.size(); ++i)
        EXPECT_EQ(hidden[i], shown[i]) << rows[i].line;
    // The commands did something.
    EXPECT_GT(hidden[0].filter(QStringLiteral(" +")).size(), 0) << hidden[0].join('\n').toStdString();
    EXPECT_FALSE(hidden[10].join('\n').contains(QStringLiteral("Command disabled")))
        << hidden[10].join('\n').toStdString();
}

// A project whose OnProjectLoad opens the program and then expands a window's list: the window
// shows the list expanded whether it was shown before the load or only afterwards.
TEST_F(HiddenWindowCommandsTest, AProjectsWindowCommandAfterItsFileOpenActsOnTheNewProgram)
{
    QList<QStringList> contents;
    for (bool showFirst : {false, true}) {
        SCOPED_TRACE(showFirst ? "shown first" : "never shown");
        ASSERT_NO_FATAL_FAILURE(RestartShown());
        // Trusted anew: the restart cleared the settings.
        const QString path =
            WriteProject(QStringLiteral("expand.tvdebug"),
                         QStringLiteral("  Project.SetDevice (\"Cortex-M3\");\n"
                                        "  File.Open (\"" ZELVO_FIRMWARE_DIR "/demo_cm3.elf\");\n"
                                        "  Window.ExpandAll (\"Global Data\");\n"));
        if (showFirst) {
            ASSERT_NO_FATAL_FAILURE(Show(QStringLiteral("Global Data")));
        }
        ASSERT_NO_FATAL_FAILURE(OpenProject(path));
        CWindow* globals = window->FindWindow(QStringLiteral("Global Data"));
        if (!showFirst) {
            EXPECT_TRUE(globals->GetDock()->isHidden());
            ASSERT_NO_FATAL_FAILURE(Show(QStringLiteral("Global Data")));
        }
        contents << Contents(globals);
    }
    EXPECT_EQ(contents[0], contents[1]);
    EXPECT_GT(contents[0].filter(QStringLiteral(" +")).size(), 0) << contents[0].join('\n').toStdString();
}
