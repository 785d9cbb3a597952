// The main window's form applied to a plain main window: its objects, their states, the links to
// the action table and how it looks.
#include "GuiTest.h"
#include "gui/data/RegisterWindow.h"
#include "gui/framework/DockWindow.h"
#include "gui/main/LazyToolBar.h"
#include "gui/main/MainWindowForm.h"
#include "gui/runcontrol/BreakpointWindow.h"
#include "gui/runcontrol/CallStackWindow.h"
#include "gui/runcontrol/TerminalWindow.h"
#include "script/Action.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Lives for the whole process, so a test empties it before installing the handler and reads it
// after restoring the previous one.
QStringList g_messages;

// A plain function with a list outside it, because qInstallMessageHandler takes a function pointer
// and a capturing lambda would not convert to one. While it is installed, messages go into the
// list and are not printed.
void CaptureMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_messages.append(text);
}

// The form on a plain main window with the panels in the Debug toolbar and the two sub-menu
// actions named, as the program's main window sets them up before it links the actions.
struct FormWindow
{
    // setupUi comes first since it creates the actions, menus and toolbars that the later steps
    // use. The panels must be filled before their menu buttons can be given menus.
    FormWindow()
    {
        ui.setupUi(&window);
        SetMainFormIcons(ui);
        // Made without a parent: Container's layout gives the panel to its box, and the toolbar
        // takes over the box in insertWidget. The main window therefore deletes the panels with
        // itself.
        connectPanel = new QWidget();
        resetPanel = new QWidget();
        connectUi.setupUi(connectPanel);
        resetUi.setupUi(resetPanel);
        // Inserted before the given action, so the connect panel comes first and the reset panel
        // sits between Halt and Step Over. The action that insertWidget makes has no object name,
        // which is why the toolbar test expects an empty string at places 0 and 4.
        ui.toolBarDebug->insertWidget(ui.actionDebugStop, Container(connectPanel));
        ui.toolBarDebug->insertWidget(ui.actionDebugStepOver, Container(resetPanel));
        // A tool button does not take ownership of its menu. The same menu object stays part of
        // the form and also serves the Debug menu.
        connectUi.buttonConnectMenu->setMenu(ui.menuConnect);
        resetUi.buttonResetMenu->setMenu(ui.menuReset);
        // These names let the sub-menus' own actions stand for commands: after linking,
        // CMD_DebugStart and CMD_DebugReset give back these two. Without them the Debug menu's
        // list of names would also change.
        ui.menuConnect->menuAction()->setObjectName(QStringLiteral("actionDebugStart"));
        ui.menuConnect->menuAction()->setStatusTip(QStringLiteral("Start Debugging"));
        ui.menuReset->menuAction()->setObjectName(QStringLiteral("actionDebugReset"));
        ui.menuReset->menuAction()->setStatusTip(QStringLiteral("Resets the Program"));
    }

    // Wraps a panel in a box at most 20 pixels high, without margins so that the panel gets all of
    // its space. The box has no parent when returned; the caller must hand it to an owner.
    static QWidget* Container(QWidget* panel)
    {
        auto* box = new QWidget();
        box->setMaximumHeight(20);
        auto* layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(panel);
        return box;
    }

    // Gives one entry for each action, in order: "-" for a separator, otherwise the object name,
    // which is empty for an action without a name. Places in the result therefore match places in
    // the menu or toolbar.
    QStringList Names(const QList<QAction*>& actions) const
    {
        QStringList names;
        for (const QAction* action : actions)
            names.append(action->isSeparator() ? QStringLiteral("-") : action->objectName());
        return names;
    }

    // Held by value, so it goes with the FormWindow and takes its child objects along. The Ui
    // structs and the two panel pointers only point at those objects and are valid just as long.
    QMainWindow window;
    Ui_MainWindow ui;
    Ui_ConnectPanel connectUi;
    Ui_ResetPanel resetUi;
    QWidget* connectPanel = nullptr;
    QWidget* resetPanel = nullptr;
};

// Links a fresh form to the action table and judges the result twice: by the messages that linking
// printed, and by the shortcuts, tool tips and enabled states the actions and commands have
// afterwards.
TEST(MainWindowForm, LinksEveryActionToItsCommand)
{
    FormWindow form;
    g_messages.clear();
    // The handler covers both the linking and the report that follows, as either may print. It is
    // put back before the checks, so later messages take their normal way again.
    const QtMessageHandler previous = qInstallMessageHandler(CaptureMessage);
    Action::LinkWindowActions(&form.window);
    Action::ReportUnlinkedActions();
    qInstallMessageHandler(previous);
    // Other messages may have been captured too; only those with this prefix fail the test, each
    // shown with its full text.
    for (const QString& message : g_messages)
        EXPECT_FALSE(message.startsWith(QStringLiteral("Unknown GUI action could not be linked: ")))
            << message.toStdString();

    // The form's own keys never show: every key comes from the table.
    QList<QAction*> ctrlH;
    // Searches all descendants of the window, so a second action that kept the key would be found
    // wherever it sits. The size must be asserted because first() on an empty list is not allowed.
    for (QAction* action : form.window.findChildren<QAction*>()) {
        if (action->shortcut() == QKeySequence(QStringLiteral("Ctrl+H"))) ctrlH.append(action);
    }
    ASSERT_EQ(ctrlH.size(), 1);
    EXPECT_EQ(Action::GetIdByQAction(ctrlH.first()), Action::CMD_ViewCalLGraph);
    EXPECT_EQ(ctrlH.first(), form.ui.actionViewCallGraph);

    // After linking, a tool tip ends with the key in parentheses, as with Ctrl+O here, while Save
    // all shows its text alone.
    EXPECT_EQ(form.ui.actionFileOpen->toolTip(), "Open document (Ctrl+O)");
    EXPECT_EQ(form.ui.actionFileSaveAll->toolTip(), "Save all");
    EXPECT_EQ(form.ui.actionFileExit->shortcut(), QKeySequence(QStringLiteral("Alt+F4")));
    EXPECT_EQ(form.ui.actionWindowClose->shortcut(), QKeySequence(QStringLiteral("Alt+X")));

    // Holds only because FormWindow named the two sub-menu actions before the linking; the keys F5
    // and F4 then sit on the sub-menus' actions themselves.
    EXPECT_EQ(Action::GetQAction(Action::CMD_DebugStart), form.ui.menuConnect->menuAction());
    EXPECT_EQ(Action::GetQAction(Action::CMD_DebugReset), form.ui.menuReset->menuAction());
    EXPECT_EQ(Action::GetQAction(Action::CMD_DebugStart)->shortcut(), QKeySequence(QStringLiteral("F5")));
    EXPECT_EQ(Action::GetQAction(Action::CMD_DebugReset)->shortcut(), QKeySequence(QStringLiteral("F4")));
    // Linking copies the form's off-at-start state into the command's own flag.
    EXPECT_FALSE(Action::IsEnabled(Action::CMD_DebugStop));
    EXPECT_TRUE(Action::IsEnabled(Action::CMD_FileOpen));
    // The action table is reached through free functions and outlasts this form, and another test
    // links its own form to it. The link is undone while the form's actions still exist.
    Action::UnlinkWindowActions(&form.window);
}

// Compares object names and texts in the order the form adds them, so moving an entry fails the
// test just as removing one does.
TEST(MainWindowForm, MenusToolbarsAndActionsInTheirOrder)
{
    FormWindow form;
    QStringList bar;
    for (const QAction* action : form.ui.menubar->actions())
        bar.append(action->menu()->objectName() + QLatin1Char('=') + action->text());
    EXPECT_EQ(bar, QStringList({"menuFile=&File", "menuEdit=&Edit", "menuView=&View", "menu_Debug=&Debug",
                                "menuWindow=&Window", "menu_Help=&Help"}));

    const QStringList view = form.Names(form.ui.menuView->actions());
    // 19 window entries at places 0 to 18, a separator at 19 and the toolbars' sub-menu at 20. An
    // assertion, since the places read below must exist.
    ASSERT_EQ(view.size(), 21);
    EXPECT_EQ(view.first(), "actionWindowShowBreakpoints");
    EXPECT_EQ(view.at(18), "actionWindowShowWatchedData");
    EXPECT_EQ(view.at(19), "-");
    EXPECT_EQ(form.ui.menuView->actions().last(), form.ui.menuViewToolbars->menuAction());
    // The window entries are sorted by their texts without the mnemonic marks.
    QStringList texts;
    // Stops before the separator at place 19. The text is a copy, so removing the marks leaves the
    // action itself as it was.
    for (int i = 0; i < 19; ++i)
        texts.append(form.ui.menuView->actions().at(i)->text().remove(QLatin1Char('&')));
    QStringList sorted = texts;
    // Ignores case, so a capital letter does not move an entry ahead of a small one. Comparing
    // with a sorted copy prints both orders when they differ.
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(texts, sorted);

    // The Start and Reset entries are sub-menus; they have names here because FormWindow gave them
    // some.
    EXPECT_EQ(form.Names(form.ui.menu_Debug->actions()),
              QStringList({"actionDebugStart", "actionDebugStop", "actionDebugContinue", "actionDebugHalt",
                           "actionDebugReset", "-", "actionDebugStepOver", "actionDebugStepInto",
                           "actionDebugStepOut"}));
    EXPECT_EQ(form.Names(form.ui.menuFile->actions()),
              QStringList({"", "actionFileOpen", "-", "actionFileSaveProjAs", "actionFileSaveAll", "-", "",
                           "-", "actionFileExit"}));
    EXPECT_TRUE(form.ui.menuWindow->actions().isEmpty());

    // The rows stand in the order in which the form creates the toolbars, because the loop below
    // compares row i with the window's toolbar child i.
    const struct
    {
        QToolBar* bar;
        const char* title;
        QStringList actions;
    } toolbars[] = {
        {form.ui.toolBarFile, "File", {"actionFileNewProject", "actionFileOpen", "actionFileSaveAll"}},
        {form.ui.toolBarView,
         "View",
         {"actionWindowShowBreakpoints", "actionWindowShowCallGraph", "actionWindowShowCallStack",
          "actionWindowShowCodeProfile", "actionWindowShowDataGraph", "actionWindowShowConsole",
          "actionWindowShowWatchpoints", "actionWindowShowDisassembly", "actionWindowShowInstrTrace",
          "actionWindowShowFindResults", "actionWindowShowFunctions", "actionWindowShowGlobalData",
          "actionWindowShowLocalData", "actionWindowShowMemory", "actionWindowShowRegisters",
          "actionWindowShowSrcFiles", "actionWindowShowTerminal", "actionWindowShowTimeline",
          "actionWindowShowWatchedData"}},
        {form.ui.toolBarDebug,
         "Debug",
         {"", "actionDebugStop", "actionDebugContinue", "actionDebugHalt", "", "actionDebugStepOver",
          "actionDebugStepInto", "actionDebugStepOut"}},
        {form.ui.toolBarBreakpoints,
         "Breakpoints",
         {"actionBreakSetOnSrc", "actionBreakClearAll", "actionBreakSetOnData", "actionBreakClearAllOnData"}},
    };
    // Only the window's own children, in the order they were added. The count is asserted before
    // the loop uses places 0 to 3.
    QList<QToolBar*> order = form.window.findChildren<QToolBar*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(order.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(toolbars[i].title);
        EXPECT_EQ(order.at(i), toolbars[i].bar);
        EXPECT_EQ(toolbars[i].bar->windowTitle(), toolbars[i].title);
        EXPECT_EQ(form.Names(toolbars[i].bar->actions()), toolbars[i].actions);
        EXPECT_EQ(form.window.toolBarArea(toolbars[i].bar), Qt::TopToolBarArea);
        EXPECT_EQ(toolbars[i].bar->allowedAreas(), Qt::TopToolBarArea);
        EXPECT_EQ(toolbars[i].bar->iconSize(), QSize(16, 16));
    }
    EXPECT_EQ(form.ui.toolBarBreakpoints->toolTip(), "Clears All Breakpoints");
}

// The File, View and Breakpoints toolbars are hidden at start: their buttons are made when first shown, in
// the order of the actions, without those removed before; afterwards a new action gets its button at once.
TEST(MainWindowForm, LazyToolBarMakesItsButtonsWhenFirstShown)
{
    // The window stays hidden at first, so the bar is not shown and actions can be added and
    // deleted while no button exists.
    QMainWindow window;
    auto* bar = new CLazyToolBar(&window);
    window.addToolBar(bar);
    QAction* open = bar->addAction(QStringLiteral("Open"));
    QAction* gone = bar->addAction(QStringLiteral("Gone"));
    QAction* save = bar->addAction(QStringLiteral("Save"));
    // Deleting an action also takes it out of the widgets it was added to. The bar must not keep a
    // pointer of its own to it for the later making of buttons.
    delete gone;
    EXPECT_EQ(bar->actions(), (QList<QAction*>{open, save}));
    EXPECT_EQ(bar->widgetForAction(open), nullptr);

    // Showing the window shows the bar inside it, and that is when the two remaining actions get
    // their buttons.
    window.show();
    QWidget* openButton = bar->widgetForAction(open);
    QWidget* saveButton = bar->widgetForAction(save);
    ASSERT_NE(openButton, nullptr);
    ASSERT_NE(saveButton, nullptr);
    // Delivers the waiting layout requests, so that the buttons have their final places before
    // their x positions are compared.
    QApplication::sendPostedEvents();
    EXPECT_LT(openButton->x(), saveButton->x());
    EXPECT_TRUE(openButton->isVisible());

    // Hiding does not make the bar wait again: once shown, it gives a new action its button even
    // while hidden.
    bar->hide();
    QAction* later = bar->addAction(QStringLiteral("Later"));
    EXPECT_NE(bar->widgetForAction(later), nullptr);
}

// Walks over all actions of an unlinked form once and sorts their names into lists by state, so
// the states are the form's own and not those of the action table.
TEST(MainWindowForm, HoldsOneHundredSixtyActionsWithTheirStates)
{
    FormWindow form;
    // Counted next to a plain counter to find names used twice: two actions with one name would
    // leave the count at 160 but the set at 159.
    QSet<QString> names;
    QStringList off, checkable, hidden, noMenuIcon;
    int count = 0;
    int withIcon = 0;
    for (const QAction* action : form.window.findChildren<QAction*>()) {
        const QString name = action->objectName();
        // The two sub-menu actions are named after the form was built.
        if (!name.startsWith(QStringLiteral("action")) || action->menu()) continue;
        ++count;
        names.insert(name);
        if (!action->isEnabled()) off.append(name);
        if (action->isCheckable()) checkable.append(name);
        if (!action->isVisible()) hidden.append(name);
        if (!action->isIconVisibleInMenu()) noMenuIcon.append(name);
        if (!action->icon().isNull()) ++withIcon;
    }
    EXPECT_EQ(count, 160);
    // The loop skips actions that have a menu, so the icons of the two sub-menus are not among the
    // 63 and are checked on their own below.
    EXPECT_EQ(withIcon, 63);
    EXPECT_FALSE(form.ui.menuConnect->icon().isNull());
    EXPECT_FALSE(form.ui.menuReset->icon().isNull());
    EXPECT_EQ(names.size(), 160);

    // The names arrive in the order of the object tree. Both lists are sorted, so only which
    // actions are off matters.
    off.sort();
    QStringList expectedOff = {
        "actionDebugConnect",  "actionDebugContinue",  "actionDebugDisconnect", "actionDebugExec",
        "actionDebugHalt",     "actionDebugRunTo",     "actionDebugSetNextPC",  "actionDebugSetNextStmnt",
        "actionDebugStepInto", "actionDebugStepOut",   "actionDebugStepOver",   "actionDebugStop",
        "actionViewCallGraph", "actionViewData",       "actionViewDisassembly", "actionViewInstrTrace",
        "actionViewLine",      "actionViewMemory",     "actionViewNextResult",  "actionViewPC",
        "actionViewPCLine",    "actionViewPrevResult", "actionViewSource"};
    // Adds 17 names to the 23 above, 40 in all. Of the 19 window entries in the View toolbar, only
    // Console and Terminal are missing here, so these two are enabled from the start.
    for (const char* window :
         {"Breakpoints", "CallGraph", "CallStack", "CodeProfile", "Watchpoints", "DataGraph", "Disassembly",
          "FindResults", "Functions", "GlobalData", "InstrTrace", "LocalData", "Memory", "Registers",
          "SrcFiles", "Timeline", "WatchedData"})
        expectedOff.append(QStringLiteral("actionWindowShow") + QLatin1String(window));
    expectedOff.sort();
    EXPECT_EQ(off, expectedOff);

    checkable.sort();
    EXPECT_EQ(checkable,
              QStringList({"actionToolbarClose", "actionToolbarShow", "actionToolbarShowBreakpoints",
                           "actionToolbarShowDebug", "actionToolbarShowFile", "actionToolbarShowViews"}));
    EXPECT_EQ(hidden, QStringList({"actionViewSource"}));
    noMenuIcon.sort();
    EXPECT_EQ(noMenuIcon,
              QStringList({"actionFileSaveProjAs", "actionHelpAbout", "actionToolbarShowBreakpoints",
                           "actionToolbarShowDebug", "actionToolbarShowFile", "actionToolbarShowViews"}));

    // Texts with their mnemonics and literal ampersands.
    EXPECT_EQ(form.ui.actionDebugDownloadReset->text(), "Download && Reset Program");
    EXPECT_EQ(form.ui.actionViewCallGraph->text(), "View Call Grap&h");
    EXPECT_EQ(form.ui.menuConnect->title(), "&Start Debugging");
    // This action has neither text nor icon, yet it exists and counts among the 160.
    EXPECT_TRUE(form.ui.actionEditColor->text().isEmpty());
    EXPECT_TRUE(form.ui.actionEditColor->icon().isNull());
}

TEST(MainWindowForm, WindowPropertiesAndStyleSheet)
{
    FormWindow form;
    QMainWindow& w = form.window;
    EXPECT_EQ(w.objectName(), "MainWindow");
    EXPECT_EQ(w.size(), QSize(1030, 731));
    EXPECT_EQ(w.windowTitle(), "Zelvo - The Tarvo Debugger");
    EXPECT_EQ(w.contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_TRUE(w.isAnimated());
    EXPECT_TRUE(w.documentMode());
    EXPECT_TRUE(w.isDockNestingEnabled());
    EXPECT_EQ(w.tabShape(), QTabWidget::Triangular);
    EXPECT_EQ(w.dockOptions(),
              QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks);
    // An exact comparison in which spaces and line breaks count. The dock title part comes from
    // CDockWindow itself, so a change there needs no change here. The colour is red 0x1A, green
    // 0x24 and blue 0x6A.
    EXPECT_EQ(
        w.styleSheet(),
        "QStatusBar::item {border: 0px solid black}\nQTabBar{qproperty-drawBase:0}\n"
        "QTabBar::tab:bottom {padding-top:0px; padding-bottom:3px; padding-left:12px; padding-right:12px;}\n"
        "QTabBar::tab:top {padding-top:2px; padding-bottom:3px; padding-left:12px; padding-right:12px;}\n"
        "QToolBar {background-color:palette(window);border-top:1px solid palette(light); border-bottom:1px "
        "solid "
        "palette(dark)}\nQTabWidget::tab-bar{left:0px;}\n" +
            CDockWindow::TitleStyleSheet(QColor(0xFF1A246A)));
    EXPECT_EQ(form.ui.menubar->geometry(), QRect(0, 0, 1030, 18));
    EXPECT_EQ(form.ui.gridLayout->spacing(), 0);
    EXPECT_EQ(form.ui.gridLayout->contentsMargins(), QMargins(0, 0, 0, 0));

    // A named window keeps its name.
    QMainWindow named;
    // Set before setupUi, which gives the name "MainWindow" only to a window that has none, such
    // as the one in FormWindow.
    named.setObjectName(QStringLiteral("Other"));
    Ui_MainWindow ui;
    ui.setupUi(&named);
    EXPECT_EQ(named.objectName(), "Other");
}

// Row i of the table is compared with the window's dock child i, so the table must follow the
// order in which the form creates the docks.
TEST(MainWindowForm, DocksInOrderWithAreasAndMinimumSizes)
{
    FormWindow form;
    const struct
    {
        const char* name;
        Qt::DockWidgetArea area;
        QSize minimum;
    } docks[] = {
        {"Memory1", Qt::BottomDockWidgetArea, {76, 38}},    {"Memory2", Qt::BottomDockWidgetArea, {76, 38}},
        {"Memory3", Qt::BottomDockWidgetArea, {76, 38}},    {"Memory4", Qt::BottomDockWidgetArea, {76, 38}},
        {"Disassembly", Qt::RightDockWidgetArea, {76, 38}}, {"Register", Qt::RightDockWidgetArea, {76, 38}},
        {"Console", Qt::BottomDockWidgetArea, {76, 38}},    {"Globals", Qt::RightDockWidgetArea, {76, 38}},
        {"Watches", Qt::RightDockWidgetArea, {76, 38}},     {"InstrTrace", Qt::LeftDockWidgetArea, {50, 36}},
        {"Breakpoints", Qt::LeftDockWidgetArea, {76, 38}},  {"Locals", Qt::RightDockWidgetArea, {76, 38}},
        {"Functions", Qt::LeftDockWidgetArea, {76, 38}},    {"CallStack", Qt::RightDockWidgetArea, {76, 38}},
        {"FindResults", Qt::RightDockWidgetArea, {76, 38}}, {"SrcFiles", Qt::LeftDockWidgetArea, {76, 38}},
        {"Terminal", Qt::BottomDockWidgetArea, {76, 38}},   {"Watchpoints", Qt::LeftDockWidgetArea, {76, 38}},
        {"CallGraph", Qt::LeftDockWidgetArea, {76, 38}},    {"CodeProfile", Qt::LeftDockWidgetArea, {0, 0}},
        {"DataGraph", Qt::BottomDockWidgetArea, {0, 0}},    {"Timeline", Qt::BottomDockWidgetArea, {76, 38}},
    };
    const QList<CDockWindow*> frames = form.window.findChildren<CDockWindow*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(frames.size(), 22);
    for (int i = 0; i < 22; ++i) {
        SCOPED_TRACE(docks[i].name);
        CDockWindow* dock = frames.at(i);
        EXPECT_EQ(dock->objectName(), QStringLiteral("dockWidget") + QLatin1String(docks[i].name));
        EXPECT_EQ(form.window.dockWidgetArea(dock), docks[i].area);
        // Where the table has {0, 0}, as for CodeProfile and DataGraph, the form sets no minimum
        // size.
        EXPECT_EQ(dock->minimumSize(), docks[i].minimum);
        // The top area is left out; the toolbars, in turn, are allowed only there.
        EXPECT_EQ(dock->allowedAreas(),
                  Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
        EXPECT_EQ(dock->focusPolicy(), Qt::ClickFocus);
        // Each dock starts with an empty placeholder widget. The real windows are put in later
        // with setWidget, as the rendering test does.
        ASSERT_NE(dock->widget(), nullptr);
        EXPECT_TRUE(dock->widget()->children().isEmpty());
    }
}

// Both panels go through the same checks; in the table they differ only in title, buttons and
// right margin, which is 0 for Connect and 2 for Reset.
TEST(MainWindowForm, PanelsToThePixel)
{
    FormWindow form;
    const struct
    {
        QWidget* panel;
        const char* title;
        QToolButton* button;
        QToolButton* menuButton;
        int rightMargin;
        QSize menuIcon;
    } panels[] = {
        {form.connectPanel,
         "Connect Panel",
         form.connectUi.buttonConnect,
         form.connectUi.buttonConnectMenu,
         0,
         {13, 13}},
        {form.resetPanel, "Reset Panel", form.resetUi.buttonReset, form.resetUi.buttonResetMenu, 2, {13, 13}},
    };
    for (const auto& p : panels) {
        SCOPED_TRACE(p.title);
        EXPECT_EQ(p.panel->windowTitle(), p.title);
        EXPECT_EQ(p.panel->size(), QSize(98, 22));
        EXPECT_EQ(p.panel->maximumSize(), QSize(98, 22));
        EXPECT_EQ(p.panel->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
        EXPECT_EQ(p.panel->sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
        const auto* layout = qobject_cast<QHBoxLayout*>(p.panel->layout());
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->spacing(), 0);
        EXPECT_EQ(layout->contentsMargins(), QMargins(2, 0, p.rightMargin, 0));
        EXPECT_EQ(p.button->maximumSize(), QSize(20, 22));
        EXPECT_EQ(p.button->iconSize(), QSize(16, 16));
        EXPECT_TRUE(p.button->text().isEmpty());
        EXPECT_EQ(p.menuButton->maximumSize(), QSize(18, 22));
        EXPECT_EQ(p.menuButton->iconSize(), p.menuIcon);
        // Pressing the button opens the menu at once, without a delay and without triggering an
        // action of the button's own.
        EXPECT_EQ(p.menuButton->popupMode(), QToolButton::InstantPopup);
        EXPECT_EQ(p.menuButton->styleSheet(), "QToolButton:menu-indicator{image:none;}");
        for (QToolButton* b : {p.button, p.menuButton}) {
            EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
            EXPECT_TRUE(b->autoRaise());
        }
    }
    EXPECT_EQ(form.connectUi.buttonConnectMenu->menu(), form.ui.menuConnect);
    EXPECT_EQ(form.resetUi.buttonResetMenu->menu(), form.ui.menuReset);
}

// Every icon the two panel forms and the main form's icon table name is a picture of its own, none
// the generated initials tile.
TEST(MainWindowForm, NamesNoIconThatFallsBackToInitials)
{
    QFile list(QStringLiteral(ZELVO_SOURCE_DIR "/resources/icons.txt"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly | QIODevice::Text));
    QHash<QString, QString> sources;
    for (const QString& line : QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'))) {
        const QStringList fields = line.trimmed().split(QRegularExpression(QStringLiteral("\\s+")));
        // Keeps lines of exactly two fields: the icon's path and its source. An empty line gives
        // one field and drops out; a remark such as "# icons" has two, so it needs the test for
        // the leading mark.
        if (fields.size() == 2 && !line.startsWith(QLatin1Char('#'))) sources.insert(fields[0], fields[1]);
    }
    QSet<QString> icons;
    // Reads the form sources as text, so an icon is found by its being named there, even if no
    // test displays it.
    for (const char* form : {"MainWindowForm.cpp", "ConnectPanel.ui", "ResetPanel.ui"}) {
        QFile file(QStringLiteral(ZELVO_SOURCE_DIR "/gui/main/") + QLatin1String(form));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // The name ends at a quote in C++ code, at "<" in the .ui files or at a closing
        // parenthesis. The capture leaves out ":/Resources/" so that it matches the paths in
        // icons.txt.
        auto it = QRegularExpression(QStringLiteral(":/Resources/(Icons/[^<\")]+)")).globalMatch(text);
        while (it.hasNext())
            icons.insert(it.next().captured(1));
    }
    // Guards the loop below, which would pass without checking anything if the pattern stopped
    // matching. The set counts an icon once however often it is named.
    EXPECT_GE(icons.size(), 55);
    for (const QString& icon : icons) {
        SCOPED_TRACE(icon.toStdString());
        // Asserted first, because value() gives an empty string for an unknown icon, and that
        // would pass the fallback check.
        ASSERT_TRUE(sources.contains(icon));
        EXPECT_FALSE(sources.value(icon).startsWith(QStringLiteral("fallback")));
        // Loads the icon from the built-in resources; a missing or unreadable picture gives a null
        // pixmap.
        EXPECT_FALSE(QIcon(QStringLiteral(":/Resources/") + icon).pixmap(16, 16).isNull());
    }
}

TEST(MainWindowForm, RendersWithPanelsToolbarsAndDocks)
{
    FormWindow form;
    Action::LinkWindowActions(&form.window);
    // A window in a dock of each area, the others closed, as a user sees the first start.
    for (CDockWindow* dock : form.window.findChildren<CDockWindow*>())
        dock->hide();
    // Puts the window into the dock in place of the placeholder, and the dock becomes its owner.
    // Both get the title, and the window is returned for callers that need it later.
    const auto place = [](CDockWindow* dock, CWindow* window, const char* title) {
        dock->setWidget(window);
        dock->setWindowTitle(QLatin1String(title));
        window->setWindowTitle(QLatin1String(title));
        return window;
    };
    CWindow* breakpoints = place(form.ui.dockWidgetBreakpoints,
                                 new CBreakpointWindow(form.ui.dockWidgetBreakpoints), "Breakpoints");
    place(form.ui.dockWidgetRegister, new CRegisterWindow(form.ui.dockWidgetRegister), "Registers");
    place(form.ui.dockWidgetCallStack, new CCallStackWindow(form.ui.dockWidgetCallStack), "Call Stack");
    auto* terminal = new CTerminalWindow(form.ui.dockWidgetTerminal);
    place(form.ui.dockWidgetTerminal, terminal, "Terminal");
    terminal->AddText(QStringLiteral("Hello from the target\n"));
    for (CDockWindow* dock : {form.ui.dockWidgetBreakpoints, form.ui.dockWidgetRegister,
                              form.ui.dockWidgetCallStack, form.ui.dockWidgetTerminal})
        dock->show();
    // The form has this action off at the start, so the picture shows the button in its enabled
    // look.
    form.ui.actionDebugStop->setEnabled(true);
    form.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form.window));
    // Lets waiting layout and paint events run before the picture is taken.
    QCoreApplication::processEvents();
    // Checks only that a picture was produced; its content is not compared with a stored one.
    EXPECT_FALSE(SaveWidgetPng(&form.window, QStringLiteral("MainWindowForm")).isEmpty());

    for (QMenu* menu : {form.ui.menuView, form.ui.menu_Debug}) {
        // Unlike exec(), popup() returns at once, so the test can wait for the menu, take its
        // picture and hide it. The object name in the file name keeps the pictures apart:
        // MainWindowFormmenuView and MainWindowFormmenu_Debug.
        menu->popup(form.window.mapToGlobal(QPoint(40, 20)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        EXPECT_FALSE(SaveWidgetPng(menu, QStringLiteral("MainWindowForm") + menu->objectName()).isEmpty());
        menu->hide();
    }
    // Undone here because the form, its docks and the windows in them are destroyed when the test
    // returns.
    Action::UnlinkWindowActions(&form.window);
    Action::UnlinkWindowActions(breakpoints);
    Action::UnlinkWindowActions(terminal);
}

} // namespace
