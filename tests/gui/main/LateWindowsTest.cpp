// Windows made when first shown or first reached: one sequence (a saved layout, a project and its
// program, commands to hidden windows, preferences and fonts, the layout saved) run on a main
// window that makes its hidden windows late and on one that makes them all with itself leaves the
// same settings, the same windows with the same contents and the same command links.
#include "ProjectSessionSupport.h"

#include "gui/data/GlobalsWindow.h"
#include "gui/framework/DockWindow.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/ModelViewWindow.h"
#include "gui/source/FindResultsWindow.h"
#include "gui/source/SourceWindow.h"

#include <QPlainTextEdit>

using namespace Action;

namespace {

class LateWindowsTest : public MainWindowProjectSessionTest
{
protected:
    void TearDown() override
    {
        MainWindowProjectSessionTest::TearDown();
        CMainWindow::SetWindowsBuiltLate(true);
    }

    // Every key of the settings with its value.
    static QStringList SettingsText()
    {
        QSettings settings;
        QStringList lines;
        for (const QString& key : settings.allKeys()) {
            const QVariant value = settings.value(key);
            lines << key + QStringLiteral(" = ") +
                         (value.typeId() == QMetaType::QByteArray
                              ? QString::fromLatin1(value.toByteArray().toHex())
                              : value.toString());
        }
        return lines;
    }

    // A list window's rows with their expansion, the find results' text; another window's name
    // and display format.
    static QStringList Contents(CWindow* shown)
    {
        QStringList lines{shown->GetName() + QStringLiteral(" format ") +
                          QString::number(shown->GetDisplayFormat())};
        if (auto* results = qobject_cast<CFindResultsWindow*>(shown))
            return lines << results->GetTextEditor()->toPlainText();
        auto* list = qobject_cast<CModelViewWindow*>(shown);
        if (list == nullptr || list->GetModel() == nullptr) return lines;
        const QAbstractItemModel* model = list->GetModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            lines << index.data().toString() + (list->IsItemExpanded(list->MapFromSource(index))
                                                    ? QStringLiteral(" +")
                                                    : QString());
        }
        return lines;
    }

    // What the sequence leaves: the settings it saved, then with every window made the windows,
    // their docks, fonts and header states, the window each command's action belongs to, and the
    // contents of each window once shown.
    QStringList RunSequence(bool late)
    {
        CMainWindow::SetWindowsBuiltLate(late);
        // The docks shown by the run before are not this run's.
        {
            QSettings settings;
            CDockWindow::WritePersistentStates(settings);
        }
        // A saved layout that shows the Call Graph beside the reset layout's docks.
        Restart(false);
        window->FindWindow(QStringLiteral("Call Graph"))->GetDock()->show();
        window->SavePerspective();
        Restart(true);
        window->resize(1100, 800);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        QStringList made;
        for (int i = 0; i < 23; ++i)
            made << QString::number(window->IsWindowBuilt(i));

        EXPECT_NO_FATAL_FAILURE(OpenProject(kExample));
        QStringList result;
        for (const char* line : {"Window.ExpandAll (\"Source Files\");", "Window.Show (\"Memory\");",
                                 "Window.Show (\"Memory @ 20000000\");", "Window.Show (\"Timeline\");",
                                 "Window.ExpandAll (\"Global Data\");", "Window.Close (\"Timeline\");",
                                 "Edit.Preference (\"PREF_SHOW_LINE_NUMBERS\", 0);",
                                 "Edit.Font (\"FONT_APP\", \"DejaVu Sans, 14pt, Normal\");"}) {
            RunCommandLine(QLatin1String(line));
            result << QLatin1String(line) + QStringLiteral(" -> ") +
                          QString::number(GetResult(GetIdOf(line)));
        }
        // A window asked for by its class, as other windows ask, is made in its dock.
        CFindResultsWindow* results = CFindResultsWindow::GetInstance();
        results->AppendLine(QStringLiteral("a line"));
        result << QStringLiteral("find results in their dock ") +
                      QString::number(results->GetDock() ==
                                      window->FindWindow(QStringLiteral("Find Results"))->GetDock());
        result << QStringLiteral("global data in their dock ") +
                      QString::number(CGlobalsWindow::GetInstance()->GetDock() != nullptr);
        // A dock shown as the user shows it, not by a command, shows its window.
        for (QDockWidget* dock : window->GetDockList()) {
            if (dock->objectName() != QLatin1String("Instruction Trace")) continue;
            dock->show();
            const auto* frame = qobject_cast<CDockWindow*>(dock);
            result << QStringLiteral("trace dock shows its window ") +
                          QString::number(frame && qobject_cast<CWindow*>(frame->GetContent()) != nullptr);
        }
        window->SaveSettings();
        window->SavePerspective();
        result += SettingsText();

        const QList<CWindow*> windows = window->GetWindowList();
        for (CWindow* each : windows) {
            const CDockWindow* dock = each != window ? each->GetDock() : nullptr;
            QString line = each->GetName() + QStringLiteral(" dock ") +
                           (dock ? QString::number(!dock->isHidden()) : QStringLiteral("-")) +
                           QStringLiteral(" fonts pending ") + QString::number(window->AreFontsPending(each));
            if (auto* table = qobject_cast<CModelViewWindow*>(each))
                line += QStringLiteral(" header ") + QString::fromLatin1(table->SaveHeaderState().toHex());
            result << line;
        }
        for (int id = 0; id < CMD_END; ++id) {
            const QAction* action = GetQAction(id);
            const CWindow* owner = action ? CMainWindow::OwnerWindow(action) : nullptr;
            result << GetCommandName(id) + QStringLiteral(" -> ") +
                          (owner ? QString::fromLatin1(owner->metaObject()->className()) +
                                       QString::number(windows.indexOf(const_cast<CWindow*>(owner)))
                                 : QStringLiteral("none"));
        }
        for (const char* name :
             {"Source Files", "Call Graph", "Instruction Trace", "Timeline", "Global Data", "Find Results"}) {
            CWindow* shown = window->FindWindow(QLatin1String(name));
            window->ShowWindow(shown);
            EXPECT_TRUE(WaitUntil([&] { return shown->IsVisible(); })) << name;
            WaitIdle();
            Drain();
            result += Contents(shown);
        }
        result << QStringLiteral("made at start ") + made.join(QString());
        return result;
    }

    void RunCommandLine(const QString& line)
    {
        window->GetConsoleWindow()->ExecuteCommand(line);
        WaitIdle();
        Drain();
    }
    static int GetIdOf(const char* line)
    {
        bool ok = false;
        const ACTION_INFO info = ParseCommandLine(QLatin1String(line), &ok);
        return ok ? info.id : -1;
    }
};

TEST_F(LateWindowsTest, WindowsMadeLateGiveWhatWindowsMadeAtStartGive)
{
    // The first run in a process saves a memory window laid out before its dock took its title's
    // style: a run ahead of the two compared gives them the same start.
    RunSequence(false);
    const QStringList eager = RunSequence(false);
    const QStringList late = RunSequence(true);
    // The last line says which windows were made with the main window: the others are the same.
    ASSERT_EQ(eager.size(), late.size());
    for (qsizetype i = 0; i + 1 < eager.size(); ++i)
        EXPECT_EQ(eager[i], late[i]);
    EXPECT_EQ(eager.last(), QStringLiteral("made at start 11111111111111111111111"));
    // The layout's Call Graph and the reset layout's memory window 1 were made; the hidden Source
    // Files, memory windows 2 to 4, Global Data, Timeline, Instruction Trace and Find Results
    // waited (the trace state's clearing of the trace buffers included).
    EXPECT_EQ(late.last(), QStringLiteral("made at start 11110111000011110101101"));
    // The commands did something, and the dock shown directly showed its window.
    EXPECT_TRUE(late.contains(QStringLiteral("Window.Show (\"Timeline\"); -> 0")))
        << late.join('\n').toStdString();
    EXPECT_TRUE(late.contains(QStringLiteral("trace dock shows its window 1")));
    EXPECT_TRUE(late.contains(QStringLiteral("find results in their dock 1")));
    EXPECT_TRUE(late.contains(QStringLiteral("global data in their dock 1")));
}

} // namespace
