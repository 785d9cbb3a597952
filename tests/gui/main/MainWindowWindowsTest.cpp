// The main window's window registry: windows by name, the Window menu and the windows of a loaded
// RTOS plugin.
#include "MainWindowSupport.h"

#include "elf/ElfWrap.h"
#include "files/TvFile.h"
#include "gui/analysis/DataGraphWindow.h"
#include "gui/analysis/InstrTraceWindow.h"
#include "gui/analysis/TimelineWindow.h"
#include "gui/data/MemoryWindow.h"
#include "gui/data/SymbolsDataModel.h"
#include "gui/data/SymbolsWindow.h"
#include "gui/data/WatchWindow.h"
#include "gui/framework/Colors.h"
#include "gui/framework/DockWindow.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Prompter.h"
#include "gui/framework/TableModel.h"
#include "gui/runcontrol/CallStackWindow.h"
#include "gui/runcontrol/PluginWindow.h"
#include "gui/runcontrol/TaskWindow.h"
#include "gui/runcontrol/TerminalWindow.h"
#include "gui/source/DisassemblyWindow.h"
#include "gui/source/SideBar.h"
#include "gui/source/SourceWindow.h"
#include "script/Plugin.h"
#include "script/ScriptApi.h"
#include "script/TvScript.h"
#include "script/plugin/TestPluginState.h"
#include "ui_DataGraphWindow.h"

#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeView>

namespace {

// An application folder whose plugin folder holds the test plugin, loaded on request.
class CTestPluginFolder
{
public:
    CTestPluginFolder()
    {
        EXPECT_TRUE(m_tmp.isValid());
        const QString app = QFileInfo(m_tmp.path()).canonicalFilePath() + "/app";
        EXPECT_TRUE(QDir().mkpath(app + "/Plugins/OS"));
        m_path = app + "/Plugins/OS/rtos_complete.so";
        EXPECT_TRUE(QFile::copy(ZELVO_TEST_PLUGIN_DIR "/rtos_complete.so", m_path));
        App::SetAppDir(app);
    }
    ~CTestPluginFolder()
    {
        Plugin::Unload(Plugin::GetPath());
        App::SetAppDir(QString());
    }
    // Loads the plugin and gives the main window its windows.
    void Load(CMainWindow* window) const
    {
        ASSERT_TRUE(Plugin::Load(m_path)) << Plugin::GetLastError().toStdString();
        window->InitPluginWindows();
    }

private:
    QTemporaryDir m_tmp;
    QString m_path;
};

class MainWindowWindowsTest : public MainWindowTest
{
protected:
    void Show()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    CDockWindow* DockOf(const char* name) const { return window->findChild<CDockWindow*>(name); }
    void ShowMemoryDocks(std::initializer_list<bool> shown)
    {
        int i = 0;
        for (bool on : shown)
            window->GetMemoryWindow(i++)->GetDock()->setVisible(on);
    }
    // The plugin windows in the window list.
    int PluginWindowCount() const
    {
        int count = 0;
        for (CWindow* w : window->GetWindowList())
            count += qobject_cast<CPluginWindow*>(w) != nullptr;
        return count;
    }
};

TEST_F(MainWindowWindowsTest, WindowsAreFoundByNameAliasAndMemoryAddress)
{
    CTestPluginFolder plugins;
    EXPECT_EQ(window->FindWindow("Threads"), nullptr);
    plugins.Load(window);
    CMemoryWindow* const memory1 = window->GetMemoryWindow(0);
    CMemoryWindow* const memory3 = window->GetMemoryWindow(2);

    const struct
    {
        const char* name;
        const char* found; // the found window's name; null for none
    } byName[] = {
        {"registers", "Registers"},
        {"\"Call Stack\"", "Call Stack"},
        {"CALL STACK", "Call Stack"},
        {"Threads", "Tasks"},
        {"tasks", "Tasks"},
        {"threads", nullptr},
        {"Memory1", nullptr},
        {"Memory", nullptr},
        {"MainWindow", "MainWindow"},
        {"Source", "Source"},
        {"", nullptr},
        {"\"Registers", "Registers"},
    };
    for (const auto& c : byName) {
        CWindow* found = window->FindWindow(c.name);
        EXPECT_EQ(found ? found->GetName() : QString(), c.found ? QString(c.found) : QString()) << c.name;
    }

    // "Memory" takes the first memory window whose dock is hidden, window 1 when all are shown.
    ShowMemoryDocks({true, true, true, true});
    EXPECT_EQ(window->FindMemoryWindow("Memory"), memory1);
    ShowMemoryDocks({true, true, false, false});
    EXPECT_EQ(window->FindMemoryWindow("Memory"), memory3);
    EXPECT_EQ(window->FindMemoryWindow("memory"), nullptr);

    const struct
    {
        const char* name;
        I64 address; // -1: none found
    } byAddress[] = {
        {"Memory @ 2000", 0x2000},  {"Memory @ 0x2000", 0x2000},
        {"Memory@  0X1f ", 0x1F},   {"Memory @ xyz", -1},
        {"Memory 2000", -1},        {"Memory1", -1},
        {"Mem @ 2000", -1},         {"Memory @", -1},
        {"Memory @ 100000000", -1},
    };
    for (const auto& c : byAddress) {
        memory3->editPosition = 5;
        CMemoryWindow* found = window->FindMemoryWindow(c.name);
        if (c.address < 0) {
            EXPECT_EQ(found, nullptr) << c.name;
            continue;
        }
        ASSERT_EQ(found, memory3) << c.name;
        EXPECT_EQ(found->startAddress, U32(c.address)) << c.name;
        EXPECT_EQ(found->selectedAddress, U32(c.address)) << c.name;
        EXPECT_EQ(found->editPosition, 0) << c.name;
    }
    // Once moved there the memory window is found by its full name.
    EXPECT_EQ(window->FindWindow("memory @ 1f"), memory3);
}

TEST_F(MainWindowWindowsTest, ShowWindowRaisesTheDockAndFocusesTheWindow)
{
    Show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    CWindow* registers = window->FindWindow("Registers");
    ASSERT_NE(registers, nullptr);
    registers->GetDock()->hide();
    window->ShowWindow(registers);
    EXPECT_TRUE(registers->GetDock()->isVisible());
    EXPECT_TRUE(WaitUntil([&] {
        return registers->isAncestorOf(QApplication::focusWidget()) ||
               QApplication::focusWidget() == registers;
    }));
    EXPECT_EQ(window->GetFocusedDockWindow(), registers);
    // Nothing happens for no window or one without a parent.
    window->ShowWindow(nullptr);
    window->ShowWindow(window);
    EXPECT_TRUE(window->isVisible());

    // The symbol windows in list order, the active memory window.
    QStringList symbols;
    for (CSymbolsWindow* w : window->GetSymbolWindows())
        symbols << w->GetName();
    EXPECT_EQ(symbols, QStringList({"Global Data", "Local Data", "Watched Data"}));
    EXPECT_EQ(window->FindActiveMemoryWindow(), nullptr);
    window->GetMemoryWindow(1)->SetActive(true);
    EXPECT_EQ(window->FindActiveMemoryWindow(), window->GetMemoryWindow(1));
    window->GetMemoryWindow(1)->SetActive(false);
}

// Records the resize events the main window is sent as it shows, and which windows wait for their
// fonts when the first comes: the window is laid out with its size then.
class CFirstShowProbe : public QObject
{
public:
    CFirstShowProbe(CMainWindow* window, QList<CWindow*> windows)
        : m_window(window), m_windows(std::move(windows))
    {
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Resize) return false;
        resizes.append(static_cast<QResizeEvent*>(event)->size());
        if (pendingAtResize.isEmpty())
            for (CWindow* w : m_windows)
                pendingAtResize.append(m_window->AreFontsPending(w));
        return false;
    }
    QList<QSize> resizes;
    QList<bool> pendingAtResize;

private:
    CMainWindow* m_window;
    QList<CWindow*> m_windows;
};

// The docks that show with the main window have their fonts before it takes its size and is laid
// out, rather than as they show after it was; it is sent one resize, of its size, as before.
TEST_F(MainWindowWindowsTest, DocksShownWithTheWindowTakeTheirFontsBeforeItShows)
{
    QList<CWindow*> shownWith;
    for (CWindow* w : window->GetWindowList()) {
        const CDockWindow* dock = qobject_cast<CDockWindow*>(w->parentWidget());
        if (dock && !dock->isHidden()) shownWith.append(w);
    }
    ASSERT_FALSE(shownWith.isEmpty());
    for (CWindow* w : shownWith)
        EXPECT_TRUE(window->AreFontsPending(w)) << w->GetName().toStdString();
    CFirstShowProbe probe(window, shownWith);
    window->installEventFilter(&probe);
    Show();
    window->removeEventFilter(&probe);
    EXPECT_EQ(probe.pendingAtResize, QList<bool>(shownWith.size(), false));
    ASSERT_EQ(probe.resizes.size(), 1);
    EXPECT_EQ(probe.resizes.front(), window->size());
    EXPECT_TRUE(window->AreFontsPending(window->GetMemoryWindow(1)));
}

TEST_F(MainWindowWindowsTest, HiddenDocksTakeTheirFontsWhenFirstShown)
{
    Show();
    CMemoryWindow* const memory = window->GetMemoryWindow(1);
    CDockWindow* const dock = memory->GetDock();
    ASSERT_FALSE(dock->isVisible());
    EXPECT_TRUE(window->AreFontsPending(memory));
    EXPECT_TRUE(window->AreFontsPending(window->FindWindow("Data Graph")));
    // The source window and the main window are seen at once.
    EXPECT_FALSE(window->AreFontsPending(window->GetSourceWindow()));
    EXPECT_FALSE(window->AreFontsPending(window));

    window->ShowWindow(memory);
    ASSERT_TRUE(WaitUntil([&] { return memory->IsVisible(); }));
    EXPECT_FALSE(window->AreFontsPending(memory));
    EXPECT_EQ(dock->minimumSize(), dock->GetTitleWidth());
    CWindow* const graph = window->FindWindow("Data Graph");
    window->ShowWindow(graph);
    ASSERT_TRUE(WaitUntil([&] { return graph->IsVisible(); }));
    EXPECT_FALSE(window->AreFontsPending(graph));
    EXPECT_FALSE(SaveWidgetPng(window, QStringLiteral("hidden-docks-first-shown")).isEmpty());
    // Shown again, it keeps what it took.
    dock->hide();
    dock->show();
    EXPECT_FALSE(window->AreFontsPending(memory));
}

// Whatever text font an earlier main window of the process left and whatever the user picks after
// start-up, every dock title and the memory window's toolbar show the text font, in whichever
// order the docks first show and take the focus (a focused title is restyled).
TEST_F(MainWindowWindowsTest, EveryDockTitleAndTheMemoryToolbarShowTheTextFont)
{
    const auto text = [](const QFont& font) {
        const QFontInfo info(font);
        return info.family() + QStringLiteral(" %1pt").arg(info.pointSize());
    };
    const struct
    {
        const char* before; // the text font set before the main window is made, if any
        const char* after;  // the text font picked once it is shown, if any
        bool reversed;      // the docks shown last to first
    } cases[] = {
        {"DejaVu Sans, 14pt, Normal", nullptr, false},
        {nullptr, "DejaVu Serif, 11pt, Normal", true},
        {"DejaVu Sans, 13pt, Normal", "DejaVu Sans, 10pt, Normal", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.before ? c.before : "-") + " / " + (c.after ? c.after : "-"));
        if (c.before) {
            ASSERT_EQ(RunCommand(Action::CMD_EditFont, {"FONT_APP", c.before}), "");
        }
        CMainWindow::DeleteInstance();
        CDeviceTestAccess::RestartThread();
        window = CMainWindow::GetInstance();
        CMainWindowTestAccess::SkipFirstShow(window);
        Show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        if (c.after) {
            ASSERT_EQ(RunCommand(Action::CMD_EditFont, {"FONT_APP", c.after}), "");
        }
        const QString expected = text(Gui::GetFont(Gui::FONT_APP));

        QList<QDockWidget*> docks = window->GetDockList();
        if (c.reversed) std::reverse(docks.begin(), docks.end());
        for (QDockWidget* dock : docks) {
            auto* frame = qobject_cast<CDockWindow*>(dock);
            // A window made late is made as its dock shows.
            if (frame && !qobject_cast<CWindow*>(frame->GetContent())) frame->show();
            auto* shown = frame ? qobject_cast<CWindow*>(frame->GetContent()) : nullptr;
            ASSERT_NE(shown, nullptr) << dock->objectName().toStdString();
            window->ShowWindow(shown);
            ASSERT_TRUE(WaitUntil([&] { return dock->isVisible(); })) << dock->objectName().toStdString();
        }
        QCoreApplication::sendPostedEvents();
        for (QDockWidget* dock : docks)
            EXPECT_EQ(text(dock->font()), expected) << dock->objectName().toStdString();
        // The toolbar's labels and boxes are made on its first show.
        CMemoryWindow* memory = window->GetMemoryWindow(2);
        ASSERT_NE(memory->GetAddressBox(), nullptr);
        const auto* bar = memory->findChild<QToolBar*>();
        ASSERT_NE(bar, nullptr);
        QList<QWidget*> shownInBar;
        for (QWidget* widget : bar->findChildren<QWidget*>())
            if (qobject_cast<QLabel*>(widget) || qobject_cast<QComboBox*>(widget)) shownInBar << widget;
        ASSERT_EQ(shownInBar.size(), 4);
        for (const QWidget* widget : shownInBar)
            EXPECT_EQ(text(widget->font()), expected) << widget->metaObject()->className();
    }
    EXPECT_FALSE(SaveWidgetPng(window, QStringLiteral("dock-titles-in-the-text-font")).isEmpty());
    Gui::SetFont(Gui::FONT_APP, Gui::GetSmallFont(), false);
}

// The docked windows that put their forms off at start: each is hidden after start-up without its
// form, keeps what it was given meanwhile (settings, the sampling rate, a header state) and shows
// it once its form is built on its first show.
TEST_F(MainWindowWindowsTest, HiddenWindowsBuildTheirFormsWhenFirstShown)
{
    // A main window that starts with memory window 3's settings stored.
    CMainWindow::DeleteInstance();
    CDeviceTestAccess::RestartThread();
    const QStringList history = {"20000010", "8000000"};
    {
        QSettings settings;
        settings.setValue("AppData/MemoryWindow2/Address Box Items", QStringList{"20000010", "0x8000000"});
        settings.setValue("AppData/MemoryWindow2/Show Toolbar", false);
        settings.setValue("AppData/DisassemblyWindow/Last Input Text", "20000010");
        settings.setValue("AppData/DataGraphWindow/DefaultDir", "/data/graphs");
    }
    window = CMainWindow::GetInstance();
    CMainWindowTestAccess::SkipFirstShow(window);
    Show();
    EXPECT_FALSE(SaveWidgetPng(window, QStringLiteral("deferred-forms-start")).isEmpty());

    auto* graph = qobject_cast<CDataGraphWindow*>(window->FindWindow("Data Graph"));
    ASSERT_NE(graph, nullptr);
    auto* timeline = qobject_cast<CTimelineWindow*>(window->FindWindow("Timeline"));
    ASSERT_NE(timeline, nullptr);
    auto* disassembly = qobject_cast<CDisassemblyWindow*>(window->FindWindow("Disassembly"));
    ASSERT_NE(disassembly, nullptr);
    auto* terminal = qobject_cast<CTerminalWindow*>(window->FindWindow("Terminal"));
    ASSERT_NE(terminal, nullptr);
    auto* trace = qobject_cast<CInstrTraceWindow*>(window->FindWindow("Instruction Trace"));
    ASSERT_NE(trace, nullptr);
    CWindow* globals = window->FindWindow("Global Data");
    CWindow* watched = window->FindWindow("Watched Data");
    ASSERT_NE(globals, nullptr);
    ASSERT_NE(watched, nullptr);
    // A data window's view shows its model with the columns asked for while it was hidden.
    const auto columnShown = [](CWindow* shown, int column) {
        const QTreeView* view = shown->findChild<QTreeView*>();
        EXPECT_NE(view->model(), nullptr);
        return view->model() && !view->header()->isSectionHidden(column);
    };
    const QByteArray header("a header state");
    const struct
    {
        const char* png;
        CWindow* shown;
        std::function<void()> whileHidden;
        std::function<void()> onceShown;
    } cases[] = {
        {"deferred-forms-memory2", window->GetMemoryWindow(1), nullptr,
         [&] {
             // Without a target the toolbar stays hidden: its boxes are made when first needed.
             CMemoryWindow* memory = window->GetMemoryWindow(1);
             EXPECT_EQ(memory->findChild<QComboBox*>("addressBox"), nullptr);
             EXPECT_NE(memory->GetAddressBox(), nullptr);
         }},
        {"deferred-forms-memory3", window->GetMemoryWindow(2),
         [&] { EXPECT_EQ(window->GetMemoryWindow(2)->GetAddressHistory(), history); },
         [&] {
             CMemoryWindow* memory = window->GetMemoryWindow(2);
             QComboBox* box = memory->GetAddressBox();
             ASSERT_EQ(box->count(), 2);
             EXPECT_EQ(box->itemText(0), "20000010");
             EXPECT_EQ(box->itemText(1), "8000000");
             EXPECT_EQ(memory->GetAddressHistory(), history);
             EXPECT_FALSE(memory->findChild<QAction*>("actionMemoryShowToolbar")->isChecked());
         }},
        {"deferred-forms-memory4", window->GetMemoryWindow(3),
         [&] {
             // Its actions are there, its form's widgets are not.
             CMemoryWindow* memory = window->GetMemoryWindow(3);
             EXPECT_EQ(memory->findChild<QTextEdit*>(), nullptr);
             EXPECT_EQ(memory->findChild<QToolBar*>(), nullptr);
             const auto* fill = memory->findChild<QAction*>("actionMemoryFill");
             ASSERT_NE(fill, nullptr);
             EXPECT_EQ(fill->text(), "&Fill");
             EXPECT_FALSE(fill->icon().isNull());
             EXPECT_FALSE(fill->shortcut().isEmpty());
             EXPECT_TRUE(memory->actions().contains(fill));
             // Without a target its commands are off, as a built window's are.
             EXPECT_FALSE(fill->isEnabled());
         },
         [&] {
             // The toolbar holds the form's actions ahead of the address box, as a form built at
             // once has them, and the window keeps its title.
             CMemoryWindow* memory = window->GetMemoryWindow(3);
             const QList<QAction*> bar = memory->GetToolBar()->actions();
             ASSERT_EQ(bar.size(), 13);
             EXPECT_EQ(bar.at(2)->objectName(), "actionMemoryView1ByteItems");
             EXPECT_EQ(bar.at(10)->objectName(), "actionMemorySave");
             EXPECT_NE(memory->windowTitle(), "MemoryWindow");
             EXPECT_TRUE(memory->windowTitle().startsWith("Memory"));
             EXPECT_GT(memory->GetCharWidth(), 0);
         }},
        {"deferred-forms-call-stack", window->FindWindow("Call Stack"),
         [&] {
             // Its PC arrows are drawn when a row first needs them.
             const auto* stack = qobject_cast<CCallStackWindow*>(window->FindWindow("Call Stack"));
             EXPECT_FALSE(stack->GetCallStackModel()->HasIcons());
         },
         [&] {
             CWindow* stack = window->FindWindow("Call Stack");
             EXPECT_TRUE(columnShown(stack, CCallStackDataModel::kColumnFunction));
             EXPECT_FALSE(columnShown(stack, CCallStackDataModel::kColumnPC));
             EXPECT_GT(
                 stack->findChild<QTreeView*>()->header()->sectionSize(CCallStackDataModel::kColumnFunction),
                 30);
         }},
        {"deferred-forms-code-profile", window->FindWindow("Code Profile"),
         [&] {
             // Its actions are there, its tab bar and tree view are not.
             CWindow* profile = window->FindWindow("Code Profile");
             EXPECT_NE(profile->findChild<QAction*>("actionProfileShowLoad"), nullptr);
             EXPECT_EQ(profile->findChild<QTreeView*>(), nullptr);
             EXPECT_EQ(profile->findChild<QTabWidget*>(), nullptr);
         },
         [&] { EXPECT_NE(window->FindWindow("Code Profile")->findChild<QTreeView*>()->model(), nullptr); }},
        {"deferred-forms-disassembly", disassembly,
         [&] {
             // Its actions are there, its canvas, side bar and scroll bars are not; the side bar
             // made later takes the preference given meanwhile.
             EXPECT_EQ(disassembly->GetLastInputText(), "20000010");
             EXPECT_EQ(disassembly->GetLineHeight(), 0);
             EXPECT_EQ(disassembly->GetSideBar(), nullptr);
             EXPECT_EQ(disassembly->GetCanvas(), nullptr);
             EXPECT_EQ(disassembly->findChild<QScrollBar*>(), nullptr);
             EXPECT_TRUE(disassembly->actions().contains(disassembly->actionAsmViewAddress));
             disassembly->SetPreference(PREF_SHOW_ASM_CODE_PROFILE, 1);
         },
         [&] {
             EXPECT_GT(disassembly->GetLineHeight(), 0);
             ASSERT_NE(disassembly->GetSideBar(), nullptr);
             EXPECT_TRUE(disassembly->GetSideBar()->IsShowingExecCounts());
             EXPECT_TRUE(disassembly->GetCanvas()->isVisible());
             disassembly->SetPreference(PREF_SHOW_ASM_CODE_PROFILE, 0);
         }},
        {"deferred-forms-terminal", terminal,
         [&] {
             // Text that arrives while hidden waits for the output pane.
             EXPECT_EQ(terminal->GetOutputPane(), nullptr);
             EXPECT_EQ(terminal->GetInputField(), nullptr);
             const auto* configure = terminal->findChild<QAction*>("actionTerminalConfigure");
             ASSERT_NE(configure, nullptr);
             EXPECT_FALSE(configure->icon().isNull());
             EXPECT_TRUE(terminal->actions().contains(configure));
             terminal->AddText(QStringLiteral("said while hidden\n"));
             EXPECT_TRUE(terminal->GetText().endsWith("said while hidden\n"));
             EXPECT_FALSE(terminal->IsEmpty());
         },
         [&] {
             ASSERT_NE(terminal->GetOutputPane(), nullptr);
             EXPECT_TRUE(terminal->GetOutputPane()->toPlainText().endsWith("said while hidden\n"));
             terminal->AddText(QStringLiteral("and shown"));
             EXPECT_TRUE(terminal->GetText().endsWith("said while hidden\nand shown"));
         }},
        {"deferred-forms-instruction-trace", trace,
         [&] {
             EXPECT_EQ(trace->GetCanvas(), nullptr);
             EXPECT_EQ(trace->findChild<QScrollBar*>(), nullptr);
             EXPECT_EQ(trace->GetRowHeight(), 0);
             const auto* export_ = trace->findChild<QAction*>("actionITraceExport");
             ASSERT_NE(export_, nullptr);
             EXPECT_FALSE(export_->icon().isNull());
             EXPECT_TRUE(trace->actions().contains(export_));
         },
         [&] {
             ASSERT_NE(trace->GetCanvas(), nullptr);
             EXPECT_EQ(trace->centralWidget(), trace->GetCanvas()->parentWidget());
             EXPECT_GT(trace->GetRowHeight(), 0);
         }},
        {"deferred-forms-global-data", globals, [&] { globals->SetSrcLanguage(ELF_SRC_LANG_CPP); },
         [&] {
             EXPECT_TRUE(columnShown(globals, CSymbolsDataModel::COL_ACCESS));
             EXPECT_TRUE(columnShown(globals, CSymbolsDataModel::COL_NAMESPACE));
             EXPECT_FALSE(columnShown(globals, CSymbolsDataModel::COL_REFRESH));
         }},
        {"deferred-forms-local-data", window->FindWindow("Local Data"), nullptr, nullptr},
        {"deferred-forms-breakpoints", window->FindWindow("Breakpoints"), nullptr,
         [&] { EXPECT_TRUE(columnShown(window->FindWindow("Breakpoints"), 0)); }},
        {"deferred-forms-data-breakpoints", window->FindWindow("Data Breakpoints"), nullptr,
         [&] { EXPECT_TRUE(columnShown(window->FindWindow("Data Breakpoints"), 0)); }},
        {"deferred-forms-source-files", window->FindWindow("Source Files"), nullptr,
         [&] { EXPECT_TRUE(columnShown(window->FindWindow("Source Files"), 0)); }},
        {"deferred-forms-call-graph", window->FindWindow("Call Graph"), nullptr,
         [&] { EXPECT_TRUE(columnShown(window->FindWindow("Call Graph"), 0)); }},
        {"deferred-forms-watched-data", watched,
         [&] {
             // Neither the view nor the form around it is made; the form's action is there.
             EXPECT_EQ(watched->findChild<QLineEdit*>("lineEdit"), nullptr);
             EXPECT_EQ(watched->centralWidget(), nullptr);
             const auto* rate = watched->findChild<QAction*>("actionEditRefreshRate");
             ASSERT_NE(rate, nullptr);
             EXPECT_FALSE(rate->icon().isNull());
             EXPECT_TRUE(watched->actions().contains(rate));
         },
         [&] {
             const auto* edit = watched->findChild<QLineEdit*>("lineEdit");
             ASSERT_NE(edit, nullptr);
             EXPECT_TRUE(edit->isHidden());
             EXPECT_NE(watched->centralWidget(), watched->findChild<QTreeView*>());
             EXPECT_TRUE(watched->findChild<QTreeView*>()->isVisible());
             EXPECT_EQ(watched->findChildren<QAction*>("actionEditRefreshRate").size(), 1);
             EXPECT_TRUE(columnShown(watched, CSymbolsDataModel::COL_VALUE));
             EXPECT_FALSE(columnShown(watched, CSymbolsDataModel::COL_REFRESH));
         }},
        {"deferred-forms-timeline", timeline,
         [&] {
             // The zoom step is the window's own: no zoom box or status label holds it meanwhile.
             EXPECT_EQ(timeline->GetZoomComboBox(), nullptr);
             EXPECT_EQ(timeline->GetStatusLabel(), nullptr);
             EXPECT_EQ(timeline->GetCanvas(), nullptr);
             EXPECT_EQ(timeline->findChild<QToolBar*>(), nullptr);
             ASSERT_NE(timeline->GetAction("actionTimelineZoomIn"), nullptr);
             EXPECT_TRUE(timeline->actions().contains(timeline->GetAction("actionTimelineZoomIn")));
             timeline->SetDivSizeX(12);
             EXPECT_EQ(timeline->GetDivSizeX(), 12);
         },
         [&] {
             ASSERT_NE(timeline->GetZoomComboBox(), nullptr);
             EXPECT_EQ(timeline->findChild<QToolBar*>()->actions().size(), 4);
             EXPECT_EQ(timeline->GetZoomComboBox()->count(), CTimelineWindow::kStepCount);
             EXPECT_EQ(timeline->GetZoomComboBox()->currentIndex(), 12);
             EXPECT_NE(timeline->GetStatusLabel(), nullptr);
             timeline->GetZoomComboBox()->setCurrentIndex(13);
             EXPECT_EQ(timeline->GetDivSizeX(), 13);
         }},
        {"deferred-forms-data-graph", graph,
         [&] {
             // Its actions are there, its tabs, plot and tables are not. The rate reaches the
             // hidden window, which keeps it for its combo box; an expression waits for the table.
             EXPECT_EQ(graph->GetDefaultDir(), "/data/graphs");
             EXPECT_EQ(graph->ui, nullptr);
             EXPECT_EQ(graph->findChild<QTabWidget*>(), nullptr);
             ASSERT_NE(graph->actionDataGraphZoomIn, nullptr);
             EXPECT_EQ(graph->findChild<QAction*>("actionDataGraphZoomIn"), graph->actionDataGraphZoomIn);
             EXPECT_FALSE(graph->actionDataGraphZoomIn->icon().isNull());
             EXPECT_EQ(window->GetConsoleWindow()->ExecuteCommand("Edit.SysVar VAR_HSS_SPEED 500"), 1);
             EXPECT_TRUE(graph->RestoreHeaderState(header));
             EXPECT_EQ(graph->SaveHeaderState(), header);
             graph->Add(QStringLiteral("*(int*)0x20000000"));
             EXPECT_EQ(graph->GetSeriesCount(), 1);
             EXPECT_TRUE(graph->IsEmpty());
         },
         [&] {
             EXPECT_EQ(graph->ui->comboBoxSampleRate->currentText(), "500 Hz");
             EXPECT_FALSE(graph->SaveHeaderState().isEmpty());
             EXPECT_EQ(graph->GetSeriesCount(), 1);
             EXPECT_FALSE(graph->IsEmpty());
             EXPECT_GE(graph->ui->treeViewSetup->model()->rowCount(), 1);
             // The toolbar holds the combo boxes and the zoom buttons.
             EXPECT_TRUE(graph->toolBar->actions().contains(graph->actionDataGraphZoomIn));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.png);
        EXPECT_FALSE(c.shown->IsFormBuilt());
        EXPECT_EQ(c.shown->findChild<QComboBox*>("addressBox"), nullptr);
        // No item view, nor its header and delegate, is made for a window not seen.
        EXPECT_EQ(c.shown->findChild<QAbstractItemView*>(), nullptr);
        EXPECT_TRUE(window->AreFontsPending(c.shown));
        // Its dock lays it out when it first shows.
        EXPECT_EQ(c.shown->GetDock()->GetContent(), c.shown);
        EXPECT_NE(c.shown->GetDock()->widget(), c.shown);
        if (c.whileHidden) c.whileHidden();
        EXPECT_FALSE(c.shown->IsFormBuilt());
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.png);
        window->ShowWindow(c.shown);
        ASSERT_TRUE(WaitUntil([&] { return c.shown->IsVisible(); }));
        EXPECT_TRUE(c.shown->IsFormBuilt());
        EXPECT_EQ(c.shown->GetDock()->widget(), c.shown);
        EXPECT_FALSE(window->AreFontsPending(c.shown));
        if (c.onceShown) c.onceShown();
        EXPECT_FALSE(SaveWidgetPng(window, QLatin1String(c.png)).isEmpty());
    }
    EXPECT_EQ(window->GetConsoleWindow()->ExecuteCommand(
                  QStringLiteral("Edit.SysVar VAR_HSS_SPEED ") +
                  QString::number(*SYSVAR_GetInfo(VAR_HSS_SPEED)->defaultValue)),
              1);
}

// Windows never shown in a session write back the settings they read: nothing is lost for want of
// a form.
TEST_F(MainWindowWindowsTest, NeverShownWindowsKeepTheirSavedSettings)
{
    const struct
    {
        const char* key;
        const char* value;
    } kept[] = {
        {"AppData/DisassemblyWindow/Last Input Text", "20000010"},
        {"AppData/DataGraphWindow/DefaultDir", "/data/graphs"},
    };
    CMainWindow::DeleteInstance();
    CDeviceTestAccess::RestartThread();
    for (const auto& c : kept)
        QSettings().setValue(c.key, c.value);
    window = CMainWindow::GetInstance();
    CMainWindowTestAccess::SkipFirstShow(window);
    Show();
    for (const char* name : {"Disassembly", "Data Graph"})
        EXPECT_FALSE(window->FindWindow(name)->IsFormBuilt()) << name;
    CMainWindow::DeleteInstance();
    window = nullptr;
    for (const auto& c : kept)
        EXPECT_EQ(QSettings().value(c.key).toString(), c.value) << c.key;
}

TEST_F(MainWindowWindowsTest, PluginLoadedTwiceLeavesOneSubMenuAndOneSetOfWindows)
{
    CTestPluginFolder plugins;
    const int windowsBefore = int(window->GetWindowList().size());
    const int docksBefore = int(window->GetDockList().size());
    const int viewEntriesBefore = int(window->ui->menuView->actions().size());
    plugins.Load(window);
    plugins.Load(window);

    EXPECT_EQ(PluginWindowCount(), 1); // the test plugin asks for the task window only
    EXPECT_EQ(window->GetWindowList().size(), windowsBefore + 1);
    EXPECT_EQ(window->GetDockList().size(), docksBefore + 1);
    auto* tasks = qobject_cast<CTaskWindow*>(window->FindWindow("Tasks"));
    ASSERT_NE(tasks, nullptr);
    EXPECT_EQ(tasks->GetDock()->objectName(), "Tasks");
    EXPECT_EQ(tasks->GetDock()->windowTitle(), "Tasks");
    EXPECT_TRUE(tasks->GetDock()->isHidden());
    EXPECT_EQ(window->dockWidgetArea(tasks->GetDock()), Qt::LeftDockWidgetArea);
    EXPECT_EQ(window->FindPluginWindow(0), tasks);
    EXPECT_EQ(window->FindPluginWindow(1), nullptr);
    EXPECT_EQ(window->FindPluginWindowByListView(tasks->GetListViewId()), tasks);
    EXPECT_EQ(Plugin::FindWindowById(0), tasks);

    // The window actions, the new separator, the plugin sub-menu, the old separator, Toolbars.
    const QList<QAction*> view = window->ui->menuView->actions();
    ASSERT_EQ(view.size(), viewEntriesBefore + 2);
    const int n = int(view.size());
    for (int i = 0; i < n - 4; ++i)
        EXPECT_FALSE(view[i]->isSeparator() || view[i]->menu()) << i;
    EXPECT_TRUE(view[n - 4]->isSeparator());
    ASSERT_EQ(view[n - 3]->menu(), window->GetPluginMenu());
    EXPECT_EQ(view[n - 3]->text(), QString(TEST_PLUGIN_NAME));
    EXPECT_TRUE(view[n - 2]->isSeparator());
    EXPECT_EQ(view[n - 1]->menu(), window->ui->menuViewToolbars);
    const QList<QAction*> entries = window->GetPluginMenu()->actions();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]->text(), "Tasks");
    EXPECT_EQ(window->GetShowActionMap().value(entries[0]), tasks);

    // Its entry shows the window; creating an existing id changes nothing; destroying removes all.
    entries[0]->trigger();
    EXPECT_FALSE(tasks->GetDock()->isHidden());
    EXPECT_FALSE(window->CreatePluginWindow(0));
    EXPECT_EQ(PluginWindowCount(), 1);
    EXPECT_TRUE(window->DestroyPluginWindow(0));
    EXPECT_FALSE(window->DestroyPluginWindow(0));
    EXPECT_EQ(window->GetWindowList().size(), windowsBefore);
    EXPECT_EQ(window->GetDockList().size(), docksBefore);
    EXPECT_TRUE(window->GetPluginMenu()->actions().isEmpty());
    EXPECT_EQ(window->FindWindow("Threads"), nullptr);
    window->DestroyPluginMenu();
    EXPECT_EQ(window->ui->menuView->actions().size(), viewEntriesBefore);
}

TEST_F(MainWindowWindowsTest, WindowMenuListsTheOpenWindowsSortedWithTheFocusedOneChecked)
{
    CTestPluginFolder plugins;
    plugins.Load(window);
    Show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    for (QDockWidget* dock : window->GetDockList())
        dock->hide();
    for (const char* name : {"Registers", "Console", "Call Stack", "Tasks"})
        window->ShowWindow(window->FindWindow(name));
    window->GetMemoryWindow(0)->GetDock()->show();
    CWindow* registers = window->FindWindow("Registers");
    window->ShowWindow(registers);
    ASSERT_TRUE(WaitUntil([&] { return registers->HasFocus(); }));

    emit window->ui->menuWindow->aboutToShow();
    QStringList texts;
    QStringList checked;
    for (QAction* action : window->ui->menuWindow->actions()) {
        texts << action->text();
        if (action->isChecked()) checked << action->text();
        EXPECT_TRUE(action->isCheckable());
        EXPECT_EQ(action->shortcutContext(), Qt::WidgetWithChildrenShortcut);
    }
    EXPECT_EQ(texts, QStringList({"Call Stac&k", "&Console", "Memory @ 0", "&Registers", "Tasks"}));
    EXPECT_EQ(checked, QStringList("&Registers"));
    EXPECT_EQ(window->GetViewMenuMnemonic("Memory @ 0"), QChar());

    // Rebuilt on every opening; choosing an entry shows its window.
    window->FindWindow("Console")->GetDock()->hide();
    emit window->ui->menuWindow->aboutToShow();
    EXPECT_EQ(window->ui->menuWindow->actions().size(), 4);
    window->ui->menuWindow->actions().first()->trigger();
    EXPECT_TRUE(WaitUntil([&] { return window->FindWindow("Call Stack")->HasFocus(); }));

    window->ui->menuWindow->popup(window->mapToGlobal(QPoint(200, 30)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->ui->menuWindow));
    EXPECT_FALSE(SaveWidgetPng(window->ui->menuWindow, "MainWindowWindowMenu").isEmpty());
    window->ui->menuWindow->hide();
    window->ui->menuView->popup(window->mapToGlobal(QPoint(100, 30)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->ui->menuView));
    window->GetPluginMenu()->popup(window->mapToGlobal(QPoint(400, 400)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->GetPluginMenu()));
    EXPECT_FALSE(SaveWidgetPng(window->ui->menuView, "MainWindowViewMenuWithPlugin").isEmpty());
    window->GetPluginMenu()->hide();
    window->ui->menuView->hide();
}

// Shift+Alt+M four times on a window that fills the screen: the window keeps within the screen,
// and the Window menu lists the four memory windows (named alike where they show one address),
// each entry its own.
TEST_F(MainWindowWindowsTest, FourMemoryWindowsStayOnTheScreenAndEachHasItsEntry)
{
    const QRect screen = window->screen()->availableGeometry();
    window->setGeometry(screen);
    Show();
    for (QDockWidget* dock : window->GetDockList())
        dock->hide();
    window->AdjustDockSizes();
    for (int i = 0; i < 4; ++i) {
        Action::GetQAction(Action::CMD_WindowShowMemory)->trigger();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(window->GetMemoryWindow(i)->IsOpen()) << i;
    EXPECT_LE(window->width(), screen.width());
    EXPECT_LE(window->height(), screen.height());
    EXPECT_LE(window->minimumSizeHint().width(), screen.width());
    SaveWidgetPng(window, "MainWindowFourMemoryWindows");

    emit window->ui->menuWindow->aboutToShow();
    QList<QAction*> memories;
    for (QAction* action : window->ui->menuWindow->actions())
        if (action->text().startsWith("Memory @ ")) memories << action;
    ASSERT_EQ(memories.size(), 4);
    // Each entry focuses its own window.
    for (int i = 3; i >= 0; --i) {
        SCOPED_TRACE(i);
        memories[i]->trigger();
        CMemoryWindow* shown = nullptr;
        EXPECT_TRUE(WaitUntil([&] {
            for (int w = 0; w < 4; ++w)
                if (window->GetMemoryWindow(w)->GetDock()->hasFocus() ||
                    window->GetMemoryWindow(w)->HasFocus())
                    shown = window->GetMemoryWindow(w);
            return shown != nullptr;
        }));
        EXPECT_EQ(quintptr(shown), memories[i]->data().value<quintptr>());
    }
}

TEST_F(MainWindowWindowsTest, WatchDialogAddsTheExpressionToTheWatchWindow)
{
    Show();
    CWindow* watch = window->FindWindow("Watched Data");
    watch->GetDock()->hide();
    Script().ExpectDialog("Watch",
                          {Answer::Inspect([](QDialog* dialog) {
                               EXPECT_EQ(dialog->windowTitle(), "Watch");
                               EXPECT_FALSE(dialog->windowIcon().isNull());
                               auto* edit = dialog->findChild<QLineEdit*>("lineEdit");
                               ASSERT_NE(edit, nullptr);
                               EXPECT_TRUE(edit->text().isEmpty());
                               EXPECT_FALSE(SaveWidgetPng(dialog, "MainWindowWatchDialog").isEmpty());
                           }),
                           Answer::Type("g_counter * 2"), Answer::Press(QDialogButtonBox::Ok)});
    Command(Action::CMD_WatchDialog)->trigger();
    EXPECT_EQ(Script().PendingCount(), 0);
    EXPECT_EQ(qobject_cast<CWatchWindow*>(watch)->GetSymbolNames(), QStringList("g_counter * 2"));
    EXPECT_FALSE(watch->GetDock()->isHidden());

    // Cancelled, nothing is added.
    Script().ExpectDialog("Watch", {Answer::Press(QDialogButtonBox::Cancel)});
    Command(Action::CMD_WatchDialog)->trigger();
    EXPECT_EQ(qobject_cast<CWatchWindow*>(watch)->GetSymbolNames(), QStringList("g_counter * 2"));
}

// Answers every prompt with Cancel: the commands below are run for what they do to hidden windows,
// not for their dialogs.
class CCancellingPrompter : public CPrompter
{
public:
    int ExecDialog(QDialog*) override { return QDialog::Rejected; }
    QAction* ExecMenu(QMenu*, const QPoint&) override { return nullptr; }
    QString GetOpenFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString GetSaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString GetExistingDirectory(QWidget*, const QString&, const QString&) override { return {}; }
};

class MainWindowHiddenFormsTest : public MainWindowWindowsTest
{
protected:
    void SetUp() override
    {
        MainWindowWindowsTest::SetUp();
        ScriptApi::RegisterHandlers();
        previous = Prompt::Install(&cancelling);
    }
    void TearDown() override
    {
        Prompt::Install(previous);
        TvScript::Close();
        MainWindowWindowsTest::TearDown();
        ElfWrap::Close();
        CProject::Instance()->SetProgramFileTime(QString());
        TvFile::ClearFileFinder();
    }
    void OpenExample()
    {
        QSignalSpy opened(CProject::Instance(), &CProject::Opened);
        RunCommand(Action::CMD_FileOpen, {QStringLiteral(ZELVO_SOURCE_DIR "/examples/demo/demo.tvdebug")});
        ASSERT_TRUE(WaitUntil([&] { return opened.size() == 1; }));
        WaitForProgram();
    }
    // The window's actions, its own before those every window has (the display formats and the
    // view's commands).
    static QList<QAction*> ActionsOf(CWindow* shown)
    {
        QList<QAction*> own;
        QList<QAction*> shared;
        for (QAction* action : shown->findChildren<QAction*>()) {
            const QString name = action->objectName();
            if (!name.startsWith(QLatin1String("action"))) continue;
            const bool common = name.startsWith(QLatin1String("actionWin")) ||
                                name.startsWith(QLatin1String("actionDisplayAs")) ||
                                name == QLatin1String("actionExpandAll") ||
                                name == QLatin1String("actionCollapseAll") ||
                                name == QLatin1String("actionFindItem");
            (common ? shared : own) << action;
        }
        return own + shared;
    }
    static void Trigger(QAction* action)
    {
        if (!action->isEnabled()) return;
        action->trigger();
        QCoreApplication::processEvents();
    }
    static void TriggerAll(CWindow* shown)
    {
        for (QAction* action : ActionsOf(shown))
            Trigger(action);
    }
    QList<CWindow*> Windows() const
    {
        QList<CWindow*> windows;
        for (const char* name : kNames) {
            CWindow* found = window->FindWindow(name);
            EXPECT_NE(found, nullptr) << name;
            if (found) windows << found;
        }
        // The memory windows hidden at start.
        for (int i = 1; i < 4; ++i)
            windows << window->GetMemoryWindow(i);
        return windows;
    }
    // A main window made again and shown, its docks as at start.
    void Restart()
    {
        CMainWindow::DeleteInstance();
        CDeviceTestAccess::RestartThread();
        window = CMainWindow::GetInstance();
        CMainWindowTestAccess::SkipFirstShow(window);
        Show();
    }

    static constexpr const char* kNames[] = {
        "Timeline",     "Data Graph",   "Disassembly", "Terminal",        "Instruction Trace",
        "Code Profile", "Watched Data", "Call Stack",  "Breakpoints",     "Source Files",
        "Call Graph",   "Global Data",  "Local Data",  "Data Breakpoints"};

    CCancellingPrompter cancelling;
    CPrompter* previous = nullptr;
};

// Font and colour changes, a project closed and opened again, a connection, commands and a
// settings save reach windows that make their forms on their first show: nothing crashes, only a
// command that needs a form makes one, and each window, shown afterwards, shows what it was given.
TEST_F(MainWindowHiddenFormsTest, WhatReachesAHiddenWindowIsThereWhenItIsFirstShown)
{
    Show();
    OpenExample();
    const QList<CWindow*> windows = Windows();
    for (CWindow* shown : windows)
        ASSERT_FALSE(shown->IsFormBuilt()) << shown->GetName().toStdString();
    auto* timeline = qobject_cast<CTimelineWindow*>(window->FindWindow("Timeline"));
    auto* graph = qobject_cast<CDataGraphWindow*>(window->FindWindow("Data Graph"));
    auto* disassembly = qobject_cast<CDisassemblyWindow*>(window->FindWindow("Disassembly"));
    auto* terminal = qobject_cast<CTerminalWindow*>(window->FindWindow("Terminal"));
    const QFont asmFont = Gui::GetFont(Gui::FONT_ASM_CODE);

    const struct
    {
        const char* what;
        bool commands; // commands may make the form they need
        std::function<void()> run;
    } steps[] = {
        {"font", false,
         [&] {
             EXPECT_EQ(RunCommand(Action::CMD_EditFont, {"FONT_ASM_CODE", "DejaVu Sans Mono, 13pt, Normal"}),
                       "");
             EXPECT_EQ(RunCommand(Action::CMD_EditFont, {"FONT_APP", "DejaVu Sans, 11pt, Normal"}), "");
         }},
        {"colour", false,
         [&] {
             EXPECT_EQ(
                 RunCommand(Action::CMD_EditColor, {QString::number(Gui::COLOR_SYNTAX_MNEMONIC), "#123456"}),
                 "");
         }},
        {"project reopened", false,
         [&] {
             CProject::Instance()->New();
             WaitForProgram();
             OpenExample();
         }},
        {"connected", false, [&] { ConnectHalted(); }},
        {"settings saved", false, [&] { window->SaveSettings(); }},
        {"commands when connected", true,
         [&] {
             for (CWindow* shown : windows)
                 TriggerAll(shown);
         }},
        {"given while hidden", true,
         [&] {
             timeline->SetDivSizeX(9);
             terminal->AddText(QStringLiteral("said while hidden\n"));
             graph->Add(QStringLiteral("g_counter"));
             graph->actionDataGraphZoomIntoRegion->setChecked(false);
             graph->actionDataGraphZoomIntoRegion->trigger();
         }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        QList<bool> built;
        for (CWindow* shown : windows)
            built << shown->IsFormBuilt();
        s.run();
        if (s.commands) continue;
        for (int i = 0; i < windows.size(); ++i)
            EXPECT_EQ(windows[i]->IsFormBuilt(), built[i]) << windows[i]->GetName().toStdString();
    }
    for (CWindow* shown : windows) {
        SCOPED_TRACE(shown->GetName().toStdString());
        window->ShowWindow(shown);
        ASSERT_TRUE(WaitUntil([&] { return shown->IsVisible(); }));
        EXPECT_TRUE(shown->IsFormBuilt());
        EXPECT_FALSE(window->AreFontsPending(shown));
    }
    EXPECT_EQ(timeline->GetZoomComboBox()->currentIndex(), timeline->GetDivSizeX());
    EXPECT_TRUE(terminal->GetOutputPane()->toPlainText().contains("said while hidden\n"));
    EXPECT_GE(graph->GetSeriesCount(), 1);
    EXPECT_GE(graph->ui->treeViewSetup->model()->rowCount(), 1);
    EXPECT_GT(disassembly->GetLineHeight(), 0);
    EXPECT_FALSE(SaveWidgetPng(window, QStringLiteral("hidden-forms-after-the-sweep")).isEmpty());
    // Their commands work once shown too.
    for (CWindow* shown : windows)
        TriggerAll(shown);
    Gui::SetFont(Gui::FONT_APP, Gui::GetSmallFont(), false);
    Gui::SetFont(Gui::FONT_ASM_CODE, asmFont, false);
    Gui::ResetColor(Gui::COLOR_SYNTAX_MNEMONIC);
}

// Each command of each window reaches it while it is hidden and has no form: a main window is made
// for each round, in which every window is given its next command and is then shown.
TEST_F(MainWindowHiddenFormsTest, EveryCommandOfAHiddenWindowWorksWithoutItsForm)
{
    for (int round = 0;; ++round) {
        Restart();
        bool any = false;
        for (CWindow* shown : Windows()) {
            const QList<QAction*> actions = ActionsOf(shown);
            if (round >= actions.size()) continue;
            any = true;
            QAction* action = actions[round];
            SCOPED_TRACE((shown->GetName() + ' ' + action->objectName()).toStdString());
            ASSERT_FALSE(shown->IsFormBuilt());
            Trigger(action);
            window->ShowWindow(shown);
            ASSERT_TRUE(WaitUntil([&] { return shown->IsVisible(); }));
            EXPECT_TRUE(shown->IsFormBuilt());
            shown->GetDock()->hide();
        }
        if (!any) break;
    }
    // The zoom tool chosen while hidden is the canvas's cursor.
    Restart();
    auto* graph = qobject_cast<CDataGraphWindow*>(window->FindWindow("Data Graph"));
    graph->actionDataGraphZoomIntoRegion->trigger();
    window->ShowWindow(graph);
    ASSERT_TRUE(WaitUntil([&] { return graph->IsVisible(); }));
    EXPECT_TRUE(graph->actionDataGraphZoomIntoRegion->isChecked());
    EXPECT_NE(graph->ui->Canvas->cursor().shape(), Qt::ArrowCursor);
}

// A hidden tree window has no view until it is first shown; the current item and scroll it is
// given meanwhile and its delegate's input row are on the view it makes then.
TEST_F(MainWindowHiddenFormsTest, AHiddenTreeWindowGivesItsViewWhatItWasGivenWhenFirstShown)
{
    Show();
    OpenExample();
    auto* watched = qobject_cast<CWatchWindow*>(window->FindWindow("Watched Data"));
    ASSERT_NE(watched, nullptr);
    watched->AddSymbols(QStringList{QStringLiteral("g_counter"), QStringLiteral("g_counter * 2")});
    const CTableModel* model = watched->GetModel();
    QModelIndex second;
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 0).data().toString() == QLatin1String("g_counter * 2"))
            second = model->index(row, 0);
    ASSERT_TRUE(second.isValid());
    watched->SetCurrentIndex(watched->MapFromSource(second));
    watched->ScrollTo(watched->MapFromSource(second), QAbstractItemView::PositionAtTop);
    EXPECT_FALSE(watched->IsFormBuilt());
    EXPECT_EQ(watched->findChild<QAbstractItemView*>(), nullptr);
    EXPECT_EQ(watched->GetCurrentIndex(0), second);
    EXPECT_TRUE(watched->HasInputRow());

    // The form its first show builds (the show itself may rebuild the rows).
    watched->EnsureForm();
    const QAbstractItemView* view = watched->GetView();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->model(), nullptr);
    EXPECT_EQ(view->model()->rowCount(), model->rowCount());
    EXPECT_EQ(watched->MapToSource(view->currentIndex()).siblingAtColumn(0), second);
    EXPECT_TRUE(watched->HasInputRow());
    window->ShowWindow(watched);
    ASSERT_TRUE(WaitUntil([&] { return watched->IsVisible(); }));
    EXPECT_TRUE(view->isVisible());
}

} // namespace
