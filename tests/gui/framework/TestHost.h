#pragma once

#include "gui/framework/DockWindow.h"
#include "gui/framework/StatusBar.h"
#include "gui/framework/Window.h"

#include <QList>

#include <vector>

class CConsoleWindow;
class QLabel;
class QTableWidget;

// A debug window for the framework tests: either a table of values refreshed by Update, or a
// window that never has data (its empty-window text shows). It writes down every Update.
class CDemoWindow : public CWindow
{
    Q_OBJECT

public:
    CDemoWindow(QWidget* parent, const QString& name, bool withContent);

    bool IsEmpty() override { return !m_content; }
    void Update(U32 pc) override;
    void Clear() override;

    void SetConfirmClear(bool on) { m_confirmClear = on; }
    void SetContentsModifiable(bool on) { m_contentsModifiable = on; }
    int RowCount() const;

    std::vector<U32> updates;
    int clears = 0;
    QTableWidget* table = nullptr;

private:
    bool m_content;
};

// The main window of the framework tests: the few window commands the framework runs, its
// windows found by name, each in a dock made and relayed as the program's main window does, and
// the status bar.
class CTestMainWindow : public CWindow
{
    Q_OBJECT

public:
    CTestMainWindow();
    ~CTestMainWindow() override;

    // The dock, named and titled after the window, relayed and added to the area.
    CDockWindow* AddWindow(CWindow* window, Qt::DockWidgetArea area = Qt::LeftDockWidgetArea);
    // Added at the left as the front tab over "Watched Data", its dock 440 x 320 pixels.
    CDockWindow* AddWindowInFrontOfWatched(CWindow* window);
    // By name, letter case ignored, then by the name's aliases; null when none.
    CWindow* FindWindow(const QString& name);
    // Two demo windows, "Watched Data" with content and "Call Stack" without, side by side.
    void CreateDemoWindows();
    // The console docked at the bottom, echoing the commands of this window and of every window
    // added so far.
    CConsoleWindow* CreateConsole();

    QList<CWindow*> windows;
    CDemoWindow* watched = nullptr;
    CDemoWindow* callStack = nullptr;
    CStatusBar* bar = nullptr;

    QAction* actionWindowShow = nullptr;
    QAction* actionWindowClose = nullptr;
    QAction* actionWinSetDisplayFormat = nullptr;
    QAction* actionWindowClear = nullptr;
    QAction* actionEditColor = nullptr;
    QAction* actionEditFont = nullptr;
    QAction* actionEditPreference = nullptr;
    QAction* actionHelpCommands = nullptr;
    QAction* actionEditDisplayFormat = nullptr;
    // The arguments of the last Edit.DisplayFormat.
    QStringList displayFormatArgs;
    CConsoleWindow* console = nullptr;

public slots:
    void OnActionWindowShowTriggered();
    void OnActionWindowCloseTriggered();
    void OnActionWinSetDisplayFormatTriggered();
    void OnActionWindowClearTriggered();
    void OnWindowStatusTextChanged();
    void OnActionEditColorTriggered();
    void OnActionEditFontTriggered();
    void OnActionEditPreferenceTriggered();
    void OnActionHelpCommandsTriggered();
    void OnActionEditDisplayFormatTriggered();

private:
    QAction* MakeCommand(const char* name, int id, const char* slot);
    // The window named by the command's first argument; "unknown window" when none.
    CWindow* FindArgWindow(int id);
};
