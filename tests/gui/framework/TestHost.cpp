/*
 * Builds the window host the framework tests run against: a main window with commands, docked
 * windows and a status bar, plus demo windows that record what is done to them. A triggered action
 * runs its slot, which reads arguments through Action and reports errors there under the same
 * command id. The slots reach windows through the list that AddWindow fills, so a window must be
 * added before a command can find it. The color, font and preference commands check their
 * arguments, store the new value, then pass it to the listed windows. CreateDemoWindows has to run
 * before AddWindowInFrontOfWatched, which uses the watched window's dock.
 */
#include "TestHost.h"

#include "app/ScriptConst.h"
#include "app/SysVar.h"
#include "app/TextUtil.h"
#include "gui/framework/Colors.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/framework/Fonts.h"
#include "script/Action.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QTableWidget>

CDemoWindow::CDemoWindow(QWidget* parent, const QString& name, bool withContent)
    : CWindow(parent, name), m_content(withContent)
{
    if (m_content) {
        table = new QTableWidget(0, 2, this);
        table->setHorizontalHeaderLabels({QStringLiteral("Expression"), QStringLiteral("Value")});
        table->horizontalHeader()->setStretchLastSection(true);
        table->verticalHeader()->hide();
        setCentralWidget(table);
        // Focus given to the window lands in the table.
        setFocusProxy(table);
    } else {
        setCentralWidget(new QWidget(this));
    }
    // Virtual calls made from this constructor already reach CDemoWindow's own overrides, so the
    // central widget is in place first.
    UpdateContent();
}

void CDemoWindow::Update(U32 pc)
{
    // Recorded before the table test, so a window without content logs its updates too. The
    // counter row below includes this call: the first update shows 1.
    updates.push_back(pc);
    if (!table) return;
    const QStringList names{QStringLiteral("PC"), QStringLiteral("PC & ~1"), QStringLiteral("counter")};
    // Eight hex digits padded with zeros, the second with bit 0 cleared: pc 0x08000121 gives
    // "0x08000121" and "0x08000120".
    const QStringList values{QStringLiteral("0x%1").arg(pc, 8, 16, QLatin1Char('0')),
                             QStringLiteral("0x%1").arg(pc & ~1u, 8, 16, QLatin1Char('0')),
                             QString::number(updates.size())};
    table->setRowCount(int(names.size()));
    for (int row = 0; row < names.size(); ++row) {
        // The table owns its items and deletes the one it replaces, so repeated updates leave
        // nothing behind.
        table->setItem(row, 0, new QTableWidgetItem(names[row]));
        table->setItem(row, 1, new QTableWidgetItem(values[row]));
    }
}

void CDemoWindow::Clear()
{
    // Counted with or without a table, so a test can see that the call arrived even when there are
    // no rows to remove.
    ++clears;
    if (table) table->setRowCount(0);
    CWindow::Clear();
}

int CDemoWindow::RowCount() const
{
    return table ? table->rowCount() : 0;
}

CTestMainWindow::CTestMainWindow() : CWindow(nullptr, QStringLiteral("MainWindow"))
{
    setWindowTitle(QStringLiteral("Zelvo"));
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
    setCentralWidget(new QWidget(this));
    // A hidden central widget takes no room, which leaves the area to the docks.
    centralWidget()->hide();
    actionWindowShow =
        MakeCommand("actionWindowShow", Action::CMD_WindowShow, SLOT(OnActionWindowShowTriggered()));
    actionWindowClose =
        MakeCommand("actionWindowClose", Action::CMD_WindowClose, SLOT(OnActionWindowCloseTriggered()));
    actionWinSetDisplayFormat = MakeCommand("actionWinSetDisplayFormat", Action::CMD_WinSetDisplayFormat,
                                            SLOT(OnActionWinSetDisplayFormatTriggered()));
    actionWindowClear =
        MakeCommand("actionWindowClear", Action::CMD_WindowClear, SLOT(OnActionWindowClearTriggered()));
    actionEditColor =
        MakeCommand("actionEditColor", Action::CMD_EditColor, SLOT(OnActionEditColorTriggered()));
    actionEditFont = MakeCommand("actionEditFont", Action::CMD_EditFont, SLOT(OnActionEditFontTriggered()));
    actionEditPreference = MakeCommand("actionEditPreference", Action::CMD_EditPreference,
                                       SLOT(OnActionEditPreferenceTriggered()));
    actionHelpCommands =
        MakeCommand("actionHelpCommands", Action::CMD_HelpCommands, SLOT(OnActionHelpCommandsTriggered()));
    actionEditDisplayFormat = MakeCommand("actionEditDisplayFormat", Action::CMD_EditDisplayFormat,
                                          SLOT(OnActionEditDisplayFormatTriggered()));
    bar = CStatusBar::_GetSingleton(this);
    setStatusBar(bar);
    bar->SetStatusMessage(QStringLiteral("Ready"));
    bar->SetConnectionInfo(QStringLiteral("Disconnected"));
    resize(720, 420);
}

// A dock owns the window set as its widget, so deleting the dock deletes both. A deleted dock also
// leaves its parent's child list, so the base destructor does not delete it again.
CTestMainWindow::~CTestMainWindow()
{
    // The windows go before the main window's own parts.
    for (CWindow* window : windows)
        delete window->GetDock();
}

// The slot arrives as SLOT() text and is matched by name at run time, so renaming a slot means
// changing its MakeCommand call as well; the compiler does not notice a mismatch.
QAction* CTestMainWindow::MakeCommand(const char* name, int id, const char* slot)
{
    QAction* action = new QAction(this);
    action->setObjectName(QLatin1String(name));
    Action::LinkAction(action, id);
    Connect(action, SIGNAL(triggered()), this, slot);
    return action;
}

CDockWindow* CTestMainWindow::AddWindow(CWindow* window, Qt::DockWidgetArea area)
{
    CDockWindow* dock = new CDockWindow(this);
    // Dock name, dock title and window title all come from the window's object name, so that must
    // be set before the window is added.
    dock->setObjectName(window->objectName());
    dock->setWindowTitle(window->objectName());
    dock->setWidget(window);
    window->setWindowTitle(window->objectName());
    addDockWidget(area, dock);
    // From here on the window can be found by name, receives color, font and preference changes,
    // and is deleted by the destructor.
    windows.append(window);
    // Signal to signal connections: the window emits its own signal whenever the dock's changes,
    // so listeners need not know the dock.
    connect(dock, SIGNAL(visibilityChanged(bool)), window, SIGNAL(VisibilityChanged(bool)));
    connect(dock, SIGNAL(topLevelChanged(bool)), window, SIGNAL(FloatingStateChanged(bool)));
    connect(window, SIGNAL(StatusTextChanged()), this, SLOT(OnWindowStatusTextChanged()));
    return dock;
}

void CTestMainWindow::CreateDemoWindows()
{
    watched = new CDemoWindow(this, QStringLiteral("Watched Data"), true);
    callStack = new CDemoWindow(this, QStringLiteral("Call Stack"), false);
    AddWindow(watched, Qt::LeftDockWidgetArea);
    AddWindow(callStack, Qt::RightDockWidgetArea);
}

CDockWindow* CTestMainWindow::AddWindowInFrontOfWatched(CWindow* window)
{
    CDockWindow* dock = AddWindow(window, Qt::LeftDockWidgetArea);
    QCoreApplication::processEvents();
    // Puts the new dock in one tab group with the watched window's dock; raise then makes it the
    // front tab.
    tabifyDockWidget(watched->GetDock(), dock);
    dock->raise();
    QCoreApplication::processEvents();
    // resizeDocks works in one direction per call, so width and height take two.
    resizeDocks({dock}, {440}, Qt::Horizontal);
    resizeDocks({dock}, {320}, Qt::Vertical);
    return dock;
}

CWindow* CTestMainWindow::FindWindow(const QString& name)
{
    // Quotes go first, so a quoted "Call Stack" matches the bare name. Real names are tried over
    // the whole list before any alias, so an alias cannot hide a window that really has that name.
    // Among the aliases the earlier one wins.
    const QString plain = Util::Unquote(name);
    for (CWindow* window : windows)
        if (window->GetName().compare(plain, Qt::CaseInsensitive) == 0) return window;
    for (const QString& alias : CWindow::GetNameAliases(plain))
        for (CWindow* window : windows)
            if (window->GetName().compare(alias, Qt::CaseInsensitive) == 0) return window;
    return nullptr;
}

CWindow* CTestMainWindow::FindArgWindow(int id)
{
    const QStringList args = Action::GetArgs(id);
    CWindow* window = args.isEmpty() ? nullptr : FindWindow(args.front());
    // The result starts at 0 and becomes -1 after the error is set, so a caller that gets null
    // just returns.
    Action::SetResult(id, 0);
    if (!window) {
        Action::SetError(id, QStringLiteral("unknown window"), args.value(0));
        Action::SetResult(id, -1);
    }
    return window;
}

void CTestMainWindow::OnActionWindowShowTriggered()
{
    if (CWindow* window = FindArgWindow(Action::CMD_WindowShow)) {
        window->GetDock()->show();
        // show brings back a hidden dock, but one tabbed behind others also needs raise to come to
        // the front.
        window->GetDock()->raise();
    }
}

// Without arguments it closes the dock around the focus widget, and if that dock is not focused
// the command is marked silent and closes nothing. With an argument that names no window,
// FindArgWindow has set the error and dock stays null. Closing just hides the dock, so the window
// stays in the list and can be shown again.
void CTestMainWindow::OnActionWindowCloseTriggered()
{
    CDockWindow* dock = nullptr;
    if (Action::GetArgs(Action::CMD_WindowClose).isEmpty()) {
        dock = FindParentDockWindow(QApplication::focusWidget());
        if (!dock || !dock->IsFocused()) {
            Action::SetSilent(Action::CMD_WindowClose);
            return;
        }
    } else if (CWindow* window = FindArgWindow(Action::CMD_WindowClose)) {
        dock = window->GetDock();
    }
    if (dock) dock->hide();
}

void CTestMainWindow::OnActionWinSetDisplayFormatTriggered()
{
    if (!Action::CheckParamCount(Action::CMD_WinSetDisplayFormat, 2)) return;
    CWindow* window = FindArgWindow(Action::CMD_WinSetDisplayFormat);
    if (!window) return;
    const int format = Script::ConstToInt(Action::GetArgs(Action::CMD_WinSetDisplayFormat).value(1));
    // A negative value from ConstToInt counts as a constant that could not be read.
    if (format < 0) {
        Action::SetError(Action::CMD_WinSetDisplayFormat, QStringLiteral("invalid parameter"));
        return;
    }
    window->SetDisplayFormat(format);
}

void CTestMainWindow::OnActionWindowClearTriggered()
{
    CWindow* window = FindArgWindow(Action::CMD_WindowClear);
    if (!window) return;
    if (!window->IsContentsModifiable()) {
        Action::SetError(Action::CMD_WindowClear, QStringLiteral("invalid parameter"));
        return;
    }
    window->Clear();
}

void CTestMainWindow::OnWindowStatusTextChanged()
{
    // The added windows share this slot, so sender tells which one spoke. Text from a window
    // without focus is dropped, so it cannot overwrite the status of the active one. A direct call
    // has no sender and does nothing.
    CWindow* window = qobject_cast<CWindow*>(sender());
    if (window && window->HasFocus()) bar->SetActiveWindowStatus(window->GetStatusText());
}

CConsoleWindow* CTestMainWindow::CreateConsole()
{
    console = CConsoleWindow::GetInstance(this);
    AddWindow(console, Qt::BottomDockWidgetArea);
    // Replaces the names AddWindow took from the console's object name.
    console->GetDock()->setObjectName(QStringLiteral("Console"));
    console->GetDock()->setWindowTitle(QStringLiteral("Console"));
    console->setWindowTitle(QStringLiteral("Console"));
    console->AddCommandListener(this);
    // The console is in the list by now, so it listens to itself too. Windows added after this
    // loop are not connected.
    for (CWindow* window : windows)
        console->AddCommandListener(window);
    return console;
}

void CTestMainWindow::OnActionEditDisplayFormatTriggered()
{
    // Just keeps the arguments, so a test can check what was passed.
    displayFormatArgs = Action::GetArgs(Action::CMD_EditDisplayFormat);
}

void CTestMainWindow::OnActionEditColorTriggered()
{
    const int id = Action::CMD_EditColor;
    if (!Action::CheckParamCount(id, -1)) return;
    const QStringList args = Action::GetArgs(id);
    const int colorId = Gui::GetColorId(args.value(0));
    if (colorId < 0) {
        Action::SetError(id, QStringLiteral("unknown color"), args.value(0));
        return;
    }
    // Color names and "#RRGGBB" are tried first, then a plain number, where base 0 accepts decimal
    // as well as 0x forms.
    QColor color = QColor::fromString(args.value(1));
    if (!color.isValid()) {
        bool ok = false;
        const uint argb = args.value(1).toUInt(&ok, 0);
        if (!ok) {
            Action::SetError(id, QStringLiteral("invalid parameter"), args.value(1));
            return;
        }
        color = QColor::fromRgba(argb);
    }
    // Forces full opacity: "0xFF8000" parses with alpha 0 and would be transparent, but is stored
    // as 0xFFFF8000.
    const U32 rgb = color.rgb() | 0xFF000000u;
    Gui::SetColorValue(colorId, rgb, false);
    QColor resolved = QColor::fromRgba(rgb);
    for (CWindow* window : windows) {
        window->SetColor(colorId, resolved);
        window->Repaint();
    }
    Action::SetArgList(id, {QString::fromLatin1(Gui::GetColorInfo(colorId).name),
                            QStringLiteral("0x%1").arg(rgb & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper()});
}

void CTestMainWindow::OnActionEditFontTriggered()
{
    const int id = Action::CMD_EditFont;
    if (!Action::CheckParamCount(id, -1)) return;
    const QStringList args = Action::GetArgs(id);
    const int fontId = Gui::GetFontId(args.value(0));
    if (fontId < 0) {
        Action::SetError(id, QStringLiteral("unknown font"), args.value(0));
        return;
    }
    bool ok = false;
    const QFont font = Gui::ParseFontText(args.value(1), &ok);
    if (!ok) {
        Action::SetError(id, QStringLiteral("invalid parameter"), args.value(1));
        return;
    }
    Gui::SetFont(fontId, font, false);
    // Goes through all font ids, not just the edited one, and reads each back from Gui, so windows
    // get the stored fonts. The application font also goes to the dock around the window.
    for (int each = 0; each < Gui::FONT_COUNT; ++each) {
        for (CWindow* window : windows) {
            if (each == Gui::FONT_APP && window->GetDock()) window->GetDock()->setFont(Gui::GetFont(each));
            window->SetFont(each, Gui::GetFont(each));
        }
    }
    Action::SetArgList(id, {QString::fromLatin1(Gui::GetFontInfo(fontId).name), args.value(1)});
}

void CTestMainWindow::OnActionEditPreferenceTriggered()
{
    const int id = Action::CMD_EditPreference;
    if (!Action::CheckParamCount(id, -1)) return;
    const QStringList args = Action::GetArgs(id);
    bool isNumber = false;
    // A number selects the variable by number, anything else by name; base 0 also takes hex, so
    // "0x10" is 16.
    const int number = args.value(0).toInt(&isNumber, 0);
    const SYSVAR_INFO* info = isNumber ? SYSVAR_GetInfo(number) : SYSVAR_FindByName(args.value(0));
    const int index = SYSVAR_GetIndex(info);
    // Variables placed before SYSVAR_FIRST_PREF are refused like unknown names, so this command
    // cannot change them.
    if (!info || index < SYSVAR_FIRST_PREF) {
        Action::SetError(id, QStringLiteral("unknown preference"), args.value(0));
        return;
    }
    bool ok = false;
    const U32 value = SYSVAR_TextToValue(info, args.value(1), &ok);
    if (!ok) {
        Action::SetError(id, QStringLiteral("invalid parameter"), args.value(1));
        return;
    }
    SYSVAR_SetValue(info, value, false);
    for (CWindow* window : windows) {
        // Windows are told the index from SYSVAR_GetIndex, not the number that may have been
        // typed.
        window->SetPreference(index, int(value));
        window->Repaint();
    }
    Action::SetArgList(id, {QString::fromLatin1(info->name), SYSVAR_GetValueText(info, value)});
}

void CTestMainWindow::OnActionHelpCommandsTriggered()
{
    // Does nothing until CreateConsole has run.
    if (console) console->PrintCommandHelp();
}
