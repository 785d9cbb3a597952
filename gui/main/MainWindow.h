#pragma once

#include "app/Log.h"
#include "app/MemBlock.h"
#include "app/Types.h"
#include "gui/framework/Window.h"
#include "script/PluginListView.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

class CCallGraphWindow;
class CCallStackWindow;
class CBreakpointWindow;
class CCodeProfileWindow;
class CConsoleWindow;
class CDataGraphWindow;
class CDeviceEventWorker;
class CDisassemblyWindow;
class CFindResultsWindow;
class CFunctionsWindow;
class CGlobalsWindow;
class CInstrTraceWindow;
class CLocalsWindow;
class CMemoryWindow;
class CPluginWindow;
class CSymbolsWindow;
class CRegisterWindow;
class CSourceFilesWindow;
class CSourceWindow;
class CStatusBar;
class CSymbol;
class CTerminalWindow;
class CTimelineWindow;
class CWatchWindow;
class CWatchpointWindow;
class QCloseEvent;
class QDockWidget;
class QSettings;
class QTimer;
class QToolBar;
class Ui_ConnectPanel;
class Ui_MainWindow;
class Ui_ResetPanel;

// The dock layout the main window shows.
enum PERSPECTIVES : int
{
    PERSPECTIVE_DEBUG = 1,
    PERSPECTIVE_NONE = 2
};

// The application's one main window: the form with its menus, toolbars and docks, the connect and
// reset panels, every debug window, the housekeeping timers and the device-event worker. It owns
// the start-up decision after the first paint and the orderly shut-down that stops the device
// thread. GUI thread only.
class CMainWindow : public CWindow, public IPluginWindowList
{
    Q_OBJECT

public:
    // The main window, constructed on first use.
    static CMainWindow* GetInstance();
    static bool Exists();
    static void DeleteInstance();

    // The log writer, callable from any thread.
    static int LogMessage(const char* text, U32 flags) { return App::LogMessage(text, flags); }

    // Device and probe log lines delivered on the GUI thread.
    void OnDeviceLogMsg(const char* text, U32 flags) override;

    // How the main window follows the target (MainWindowEvents.cpp).
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceConnectFailed(CONNECT_MODES mode) override;
    void OnDeviceConnectCanceled(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U32 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U32 pc, RESET_MODES mode) override;
    void OnDeviceRunToSymbolDone(U32 pc) override;
    void OnDeviceStepped(U32 pc) override;
    void OnDeviceConfigParamChanged(int id, int value) override;
    void OnDeviceConnectionLost() override;
    void OnDeviceAboutToDisconnect() override;
    void OnDeviceEndianessChanged(int dataEndian, int instEndian) override;
    void OnDeviceSetStatusMsg(const char* text) override;
    void OnDeviceSetProgressMsg(const char* text) override;
    void OnDeviceStartProgress(int minimum, int maximum) override;
    void OnDeviceEndProgress() override;
    void OnDeviceSetProgressValue(int value) override;
    void OnDeviceWPStateChanged() override;
    void OnDeviceBPStateChanged() override;

    // Runs a project event function (TvScript's ids): its result, -2 when the project has none, -1
    // while the script has errors or the window closes.
    int ExecScriptFunction(int id);
    // Shows the console with the script's error, if there is one.
    void ReportProjectError();
    // Brings the PC into view: the terminal while the target waits for input, else the source
    // window for a source line, else the disassembly window; nothing while the console has the focus.
    void ShowPCLocation(U32 pc);
    void ShowDisassemblyWindow(U32 pc);
    bool IsTraceWindowOpen();
    bool IsCodeProfileInUse();
    // Gives the probe's trace cache the program's segments after an attach.
    void ReadIntoTraceCache();
    void UpdateConnectionStatusText();
    // Resets the table windows and the memory windows' change marks.
    void ResetDataWindows();

    // One step each of the session chain (MainWindowSession.cpp): Connect does nothing while
    // connected, the others nothing while not connected.
    void Connect(CONNECT_MODES mode);
    using CWindow::Connect;
    void Reset(RESET_MODES mode);
    void Resume();
    void Disconnect();
    using CWindow::Disconnect;
    // 0 when the run to the break symbol was scheduled, -1 when not connected or no address is known.
    int RunToBreakSymbol();
    // Hands the address of the symbol (else the entry point) to the device as the break address.
    void SetBreakSymbolAddress(const QString& symbol);
    // kind 0 the program file, 1 a data file at the address, 2 a memory image.
    void Download(const QString& path, int kind, I64 address = -1);
    // The common end of a program download: SP and PC, trace start and the reset mode's follow-up.
    void FinishDownload();
    void OnDeviceEndDownloadDone(const char* path) override;
    void OnDeviceEndDownloadFailed(const char* path, int error) override;
    // The piece size of a download: by the configured speed (65535 adaptive) and the measured one.
    static U32 GetDownloadChunkSize(int configuredSpeed, int measuredSpeed);
    // The line that names a failed download's error code; empty for an unknown code.
    static QString GetDownloadErrorText(int code);
    // The warning reports: the dialog's result (1 go on, 0 cancel, 2 escape).
    int ShowProjectFileErrors();
    int ShowDownloadError(int code);
    int GetDownloadKind() const { return m_downloadKind; }

    // Selections of any window (MainWindowSelection.cpp).
    void OnSrcLocSelected(CSrcLoc location, int flags = 0) override;
    void OnFuncSelected(ELF_SYM_HANDLE function) override;
    void OnSymbolSelected(U64 symbol) override;
    void OnInstrSelected(I64 address) override;
    // The item of a symbol window with that id; null when none holds it.
    CSymbol* FindSymbol(U64 id);

    std::unique_ptr<Ui_MainWindow> ui;
    std::unique_ptr<Ui_ConnectPanel> connectPanelUi;
    std::unique_ptr<Ui_ResetPanel> resetPanelUi;

    // Some kinds of docked window are made when their dock first shows or a call first reaches
    // them, unless their dock shows with the main window; false makes every window with the main
    // window. Read when the main window is made.
    static void SetWindowsBuiltLate(bool late);
    // Every debug window in creation order, then the main window itself; the windows not made yet
    // are made first.
    const QList<CWindow*>& GetWindowList();
    const QList<QDockWidget*>& GetDockList() const { return m_docks; }
    const QList<QToolBar*>& GetToolbarList() const { return m_toolbars; }
    // The show action of each docked window; the windows not made yet are made first.
    const QMap<QAction*, CWindow*>& GetShowActionMap();
    CSourceWindow* GetSourceWindow() const { return m_sourceWindow; }
    CConsoleWindow* GetConsoleWindow() const { return m_consoleWindow; }
    // Memory window 1 to 4 for 0 to 3, made if it is not yet.
    CMemoryWindow* GetMemoryWindow(int index);
    // Whether the debug window at that place of the creation order has been made.
    bool IsWindowBuilt(int index) const;
    // Places in the creation order of the windows reached by their place.
    static constexpr int kSourceFilesIndex = 4;
    static constexpr int kMemory1Index = 7;
    static constexpr int kGlobalsIndex = 11;
    static constexpr int kCallGraphIndex = 15;
    static constexpr int kTimelineIndex = 16;
    static constexpr int kInstrTraceIndex = 18;
    static constexpr int kFindResultsIndex = 21;
    // Whether the docked window still waits for its first show to take its fonts.
    bool AreFontsPending(const CWindow* window) const;
    CStatusBar* GetStatusBar() const { return m_statusBar; }

    // The five housekeeping timers.
    QTimer* GetTabBarUpdateTimer() const { return m_tabBarUpdateTimer; }
    QTimer* GetWindowShownTimer() const { return m_windowShownTimer; }
    QTimer* GetHaltedTimer() const { return m_haltedTimer; }
    QTimer* GetToolbarUpdateTimer() const { return m_toolbarUpdateTimer; }
    QTimer* GetActivateWindowTimer() const { return m_activateWindowTimer; }

    bool IsClosing() const override { return m_closing != 0; }
    PERSPECTIVES GetPerspective() const { return m_perspective; }
    // At most four project paths, newest first.
    const QStringList& GetRecentProjects() const { return m_recentProjects; }
    // Keeps the entries that name existing project files and rebuilds the menu.
    void SetRecentProjects(const QStringList& projects);
    // Records an opened project (old path empty) or one saved under a new name.
    void AddRecentProject(const QString& oldPath, const QString& newPath);
    void UpdateRecentProjectsMenu();
    // toolBarFile, toolBarView, toolBarDebug, toolBarBreakpoints for 0 to 3.
    QToolBar* GetToolbar(int index) const;
    // Signal and slot pairs ConnectSignals found no counterpart for (windows still to come).
    const QStringList& GetUnconnectedSignals() const { return m_unconnected; }

    // Window operations.
    void SetFont(int id, QFont& font) override;
    void SetPreference(int id, int value) override;
    void SetSrcLanguage(ELF_SRC_LANG language) override;
    // Asks every debug window in list order; the first answer other than -1, else -1.
    I64 PerformAction(int id, const QVariant& a1 = QVariant(), const QVariant& a2 = QVariant(),
                      const QVariant& a3 = QVariant(), const QVariant& a4 = QVariant()) override;
    void ConnectSignals() override;
    // Sets every command of the main window from the connection and run state, the project, the
    // breakpoint counts and the commands' arguments.
    void UpdateActions() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Shown, first readies what the window shows with (see PrepareShow).
    void setVisible(bool visible) override;
    // Application-wide input, focus and dock tabs (MainWindowInput.cpp).
    void OnWindowClicked(QObject* object, QPoint point, int button);
    void OnTabBarClicked(class QTabBar* bar, QPoint point, int button);
    void OnTabMoved(int from, int to);
    Q_SLOT void OnWindowFloatingStateChanged();
    void OnKeyPressed(class QKeyEvent* event);
    void OnContextMenuEvent(class QContextMenuEvent* event);
    void OnFocusChanged(QWidget* old, QWidget* now) override;
    void OnFocusChanged(bool focused) override;
    // Gives the keyboard focus to the source editor and makes the source window the active code view.
    void FocusSourceEditor();
    // The rows of the event filter after the first paint.
    void FilterInputEvent(QObject* watched, QEvent* event);
    bool IsInFloatingDock(QWidget* widget) const;

    void UpdateWindowTitle();
    void UpdateTabBars();
    void SetActiveCodeView(CWindow* window);
    void SetActiveMemoryWindow(CWindow* window);
    // 1 saved, 0 declined, 2 nothing to save or cancelled; else the result of File.SaveProjectAs.
    int QuerySaveProject();
    void StopWindowTimers();
    void SetSeparatorStyle();
    void LogProbeLibraryPath();
    void ConnectWindowSignals(CWindow* window);
    void ConnectSelectionSignals();
    // The selection signals between the windows and the call site selection to this window.
    void ConnectSelectionRouting();
    // Hands a window's selection to every routed window.
    template <typename... Args> void RouteSelection(void (CWindow::*handler)(Args...), Args... args);
    void EnableConnectPanel(bool enable);
    void EnableResetPanel(bool enable);

    // Settings, perspectives and the trace state, which follow the target.
    void LoadSettings();
    void SaveSettings();
    void LoadDebugPerspective();
    void SavePerspective();
    // The Debug perspective's start: toolBarDebug and the docks Memory1, Console, Functions and
    // Registers.
    void ResetLayout();
    // Hidden docks get a share of the window as the size they first show with; nothing holds
    // them to it afterwards.
    void AdjustDockSizes();
    // Gives a dock that was just shown its first size, once.
    void ApplyFirstDockSize(QDockWidget* dock);
    // Gives the shown docks of the reset layout their share of the window: the side columns a
    // quarter and 3/10 of its width, the bottom row a quarter of its height.
    void SizeResetLayoutDocks();
    void SaveTableHeaderStates();
    // The parts of SavePerspective, into the perspective's group of the settings.
    void WriteTableHeaderStates(QSettings& settings);
    void WritePluginWindowStates(QSettings& settings);
    void LoadTableHeaderStates();
    void SavePluginWindowStates();
    void LoadPluginWindowStates();
    void UpdateTraceState();
    void RefreshAllWindows();
    // Reset and connect mode of the next session, shown on the panel's big button: 1 applied, 0
    // for a mode other than 0, 1 and 2.
    int SetResetMode(int mode);
    int SetConnectMode(int mode);
    // Writes the project to the path and records it: 0, or -1 with the reason (the old file, the
    // recent list and the title unchanged then).
    int SaveProject(const QString& path, QString* reason = nullptr);

    // The window registry, the Window menu and the plugin windows (MainWindowWindows.cpp).
    // A window by its name (one pair of enclosing quotes removed, letter case ignored), else by
    // the name's aliases; null when none. Memory windows are found only by their full name.
    CWindow* FindWindow(const QString& name);
    // "Memory" and "Memory @ <hex address>": the free memory window, moved to the address.
    CMemoryWindow* FindMemoryWindow(const QString& name);
    // The first memory window whose dock is hidden; memory window 1 when all four are shown.
    CMemoryWindow* FindFreeMemoryWindow();
    // Makes the windows not made yet that the name may name.
    void BuildNamedWindows(const QString& name);
    // The name of the window at that place of the creation order (its dock's object name).
    static const char* WindowName(int index);
    // The class of the window at that place of the creation order; QWidget's out of range.
    static const QMetaObject* WindowKind(int index);
    // The nearest window of the action, else null.
    static CWindow* OwnerWindow(const QAction* action);
    CMemoryWindow* FindActiveMemoryWindow() const;
    // The symbol windows in list order; the ones not made yet are made first.
    QList<CSymbolsWindow*> GetSymbolWindows();
    // The window of the focused dock that holds the focus widget; null otherwise.
    CWindow* GetFocusedDockWindow() const;
    // Shows and raises the window's dock frame and focuses the window.
    void ShowWindow(CWindow* window);
    // Shows, raises and focuses the window's dock as Window.Show does.
    void RaiseDock(CWindow* window);
    // The mnemonic of the View-menu entry whose text contains the name; a null char when none.
    QChar GetViewMenuMnemonic(const QString& name) const;
    IPluginListView* FindPluginWindow(U32 windowId) override;
    IPluginListView* FindPluginWindowByListView(U32 listViewId) override;
    CPluginWindow* GetPluginWindow(int id) const;
    QMenu* GetPluginMenu() const { return m_pluginMenu; }
    bool CreatePluginWindow(int id);
    bool DestroyPluginWindow(int id);
    void CreatePluginMenu(const QString& title);
    void DestroyPluginMenu();
    // Replaces the plugin windows with those the loaded plugin asks for.
    void InitPluginWindows();
    // A hexadecimal address with or without "0x", below 2^32.
    static bool ReadHexAddress(const QString& text, U32* address);
    // Util.Sleep's wait for a number of milliseconds: the value as signed 32 bits, capped at six
    // minutes; 0 (return at once) for zero and negative values.
    static int GetSleepTime(U32 value);
    static bool IsDockHidden(CWindow* window);
    // The command's one argument as a C number; "not a number" when it is none.
    static I64 ReadNumber(int id, bool* ok);
    // The named window; "unknown window" when there is none.
    CWindow* FindWindowArg(int id, const QString& name);
    // Before a command is judged and run (the registry's preparer): the windows it reaches are
    // built as if shown, so that it finds what it would had they been shown from the start. Those
    // are the window whose form holds its action (Profile.Exclude: the code profile), the window
    // its first argument names (the Window commands), and for Edit.DisplayFormat on a symbol
    // every list window, where it looks the symbol up.
    void PrepareCommandWindows(int id);
    // A window whose dock is hidden (or covered) builds its contents as its first show would;
    // nothing for a window in sight, which built them when it showed.
    void BuildWindowContents(CWindow* window);
    // Window.Add and Window.Remove: the named list window and the symbol; null with the error set.
    class CModelViewWindow* FindSymbolListArg(int id, QString* symbol);
    // Watch.Add and Trace.Add: Window.Add to that window, its error taken over.
    void AddToWindow(int id, CWindow* window);
    void ShowToolbar(int id, bool show);
    void ToggleToolbar(QAction* action);

    // Opening files (MainWindowOpen.cpp).
    // -1 without a program file or when it is unchanged on disk; otherwise the reload answer.
    int CheckProgramFileModified();
    // Reloads the open project when its file changed on disk, once the new text is trusted; a
    // refused text is not asked about again.
    void ReloadChangedProject();
    void CheckRegisterSetFile();
    void NotifyWindowsOfProgramFile();
    // Fills the windows for the program file opened again (OnFileLocated); sliced, one step per
    // turn of the event loop as after a background File.Open.
    void InitWindowsForProgramFile(bool sliced = false);
    void LogFileOpenTime();
    // The program or data file the session shows; empty when none.
    QString GetProgramFilePath() const { return m_programFilePath; }
    // Opens help files with the desktop's viewer; tests install their own (null restores it).
    using DesktopOpener = bool (*)(const QString& path);
    static void SetDesktopOpener(DesktopOpener opener);

signals:
    void DataFileOpened(QString path);
    void DataFileLoaded(QString path);

public slots:
    void OnWindowShown();
    void OnWindowClosed(QCloseEvent* event);
    void OnWindowStatusChanged();
    void OnWindowMenuActionTriggered(QAction* action);
    void OnProjectModifiedChanged(bool modified);
    void OnSemihostingIRQ(U32 pc, U32 r0);
    void OnSemihostingInputIRQ(U32 pc);
    void ClearInstTraceData();
    void ClearCodeProfileData();
    void UpdateHaltResumeButtons();
    void OnToolbarUpdateTimerTimeout();
    void OnTabBarUpdateTimerTimeout();
    void OnTargetHaltedAndTOElapsed();
    void OnActivateWindowTimeout();
    void UpdateWindowMenu();
    void OnToolbarActionTriggered();
    void ShowOpenProjectDialog();
    void OnActionFileNewProjectTriggered();
    void OnActionFileNewProjectWizardTriggered();
    void OnActionFileCloseTriggered();
    // The File, Exec and Help commands (MainWindowFileCommands.cpp).
    void OnActionFileOpenTriggered();
    void OnActionFileLoadTriggered();
    void OnActionFileCloseAllTriggered();
    void OnActionFileCloseAllButThisTriggered();
    void OnActionFileFindTriggered();
    void OnActionFileSaveProjAsTriggered();
    void OnActionFileSaveAllTriggered();
    void OnActionFileOpenRecentTriggered();
    void OnActionFileExitTriggered();
    void OnActionExecConnectTriggered();
    void OnActionExecResetTriggered();
    void OnActionExecDownloadTriggered();
    void OnActionExecCmdTriggered();
    void OnActionHelpManualTriggered();
    void OnActionHelpCommandsTriggered();
    // Help.About (MainWindowAbout.cpp).
    void OnActionHelpAboutTriggered();
    void OnProjectWizardFinished(QStringList& lines);
    // The file flows (MainWindowOpen.cpp).
    void OpenFile(QString path);
    void CloseFile(QString path);
    void OpenProject(QString path);
    void OnProjectFileOpened(QString path);
    void OpenDataFile(QString path);
    void OpenElfDataFile(QString path);
    void OpenBinDataFile(QString path);
    void OnElfInitComplete(QString path);
    void OnElfInitFailed(QString path);
    // The background open of OpenElfDataFile or OnFileLocated has ended (or stopped for a newer
    // request).
    void OnElfOpenFinished(QString path, int result, bool cancelled);
    // OnDataFileOpened's last steps: the watch list, breakpoints and source window state, main's
    // source, then FinishDataFileOpened.
    void AddFinishSteps(std::deque<std::function<bool()>>& steps, const QString& path, class CDevice* device,
                        int key);
    // The last step: actions, the window title, the target, the program file and its log line.
    void FinishDataFileOpened(const QString& path, class CDevice* device);
    // Runs the next window-filling step of OnDataFileOpened unless a newer file replaced them;
    // sliced, steps run for about kFillSliceMs and what follows them (the rest of a long step or
    // the next step) in the next turn of the event loop.
    void RunFillStep(unsigned generation, bool sliced);
    // Runs RunFillStep in a later turn of the event loop, after the paints and due timers.
    void ScheduleFillStep();
    // Fills the window now if it can be seen, else when its dock first shows or a command first
    // reaches it: a hidden window does not build its lists for a program nobody looks at. A newer
    // program drops the fill.
    void FillWhenShown(CWindow* window, std::function<void()> fill);
    void RunDeferredFill(CWindow* window);
    // Hands the window every font, and its dock the application font.
    void ApplyFonts(CWindow* window);
    void ApplyPendingFonts(CWindow* window);
    // Before the window shows: the docks that show with it take their fonts, and the window takes
    // the size it was given while hidden, so that it is laid out once as it shows rather than
    // again for its size and for each dock's fonts.
    void PrepareShow();
    // Drops the window-filling steps not yet run.
    void StopFilling();
    void OnDataFileOpened(QString path);
    // Adds the alias and opens the program file again with the finder's new rules, in the
    // background; asked during an open or a fill, once that has ended.
    void OnFileLocated(QString oldPath, QString newPath);
    void ConnectTraceNavigation();
    void OnCallSiteSelected(int index);
    void OnDataFileLoaded(QString path, I64 address, QList<CMemBlock> blocks);
    void OnDownloadDone(QString path);
    void OnDownloadDone();
    void OnDownloadFailed(int error);
    // Carries a changed system variable over to the device, the windows or this window.
    void OnSysVarChanged(int id, int value);
    // The breakpoint commands (MainWindowBreak.cpp).
    void OnActionBreakSetOnSrcTriggered();
    void OnActionBreakSetOnSrcExTriggered();
    void OnActionBreakClearOnSrcTriggered();
    void OnActionBreakEnableOnSrcTriggered();
    void OnActionBreakDisableOnSrcTriggered();
    void OnActionBreakSetOnDataTriggered();
    void OnActionBreakClearOnDataTriggered();
    void OnActionBreakEnableOnDataTriggered();
    void OnActionBreakDisableOnDataTriggered();
    void OnActionBreakSetOnSymbolTriggered();
    void OnActionBreakClearOnSymbolTriggered();
    void OnActionBreakEnableOnSymbolTriggered();
    void OnActionBreakDisableOnSymbolTriggered();
    void OnActionBreakSetTriggered();
    void OnActionBreakSetExTriggered();
    void OnActionBreakClearTriggered();
    void OnActionBreakEnableTriggered();
    void OnActionBreakDisableTriggered();
    void OnActionBreakClearAllTriggered();
    void OnActionBreakClearAllOnDataTriggered();
    void OnActionBreakEditTriggered();
    void OnActionBreakEditOnDataTriggered();
    void OnActionBreakEditOnSymbolTriggered();
    void OnActionBreakSetTypeTriggered();
    // The data and symbol forms, ids 122 to 129.
    void OnActionBreakSetOnData(int id);
    void OnCallStackChanged();
    void OnBacktraceModeChanged(bool on);
    void OnSideBarStateChanged();
    // The Debug commands (MainWindowDebug.cpp).
    void OnActionDebugStartTriggered();
    void OnActionDebugStopTriggered();
    void OnActionDebugConnectTriggered();
    void OnActionDebugDisconnectTriggered();
    void OnActionDebugDownloadTriggered();
    void OnActionDebugContinueTriggered();
    void OnActionDebugHaltTriggered();
    void OnActionDebugResetTriggered();
    void OnActionDebugStepIntoTriggered();
    void OnActionDebugStepOverTriggered();
    void OnActionDebugStepOutTriggered();
    void OnActionDebugSetNextPCTriggered();
    void OnActionDebugSetNextStmntTriggered();
    void OnActionDebugRunToTriggered();
    void OnActionDebugSetResetModeTriggered();
    void OnActionDebugSetConnectModeTriggered();
    void OnActionDebugSetSteppingModeTriggered();
    // View.PC, View.Disassembly and Edit.Preference (MainWindowView.cpp).
    void OnActionViewPCTriggered();
    void OnActionViewDisassemblyTriggered();
    void OnActionEditPreferenceTriggered();
    // The Project, Edit and Elf commands (MainWindowProject.cpp, MainWindowEdit.cpp, MainWindowElf.cpp).
    void OnActionSetDeviceTriggered();
    void OnActionSetTarvoScriptTriggered();
    void OnActionSetTarvoLogFileTriggered();
    void OnActionProjectAddSvdFileTriggered();
    void OnActionSetHostIFTriggered();
    void OnActionSetTargetIFTriggered();
    void OnActionSetTIFSpeedTriggered();
    void OnActionSetTIFScanChainTriggered();
    void OnActionSetSWOTriggered();
    void OnActionSetSemihostingTriggered();
    void OnActionSetKVTTriggered();
    void OnActionProjectAddRootPathTriggered();
    void OnActionProjectAddSearchPathTriggered();
    void OnActionProjectAddFileAliasTriggered();
    void OnActionProjectAddPathSubstituteTriggered();
    void OnActionProjectSetOSPluginTriggered();
    void OnActionProjectSetBPTypeTriggered();
    void OnActionProjectRelocateSymbolsTriggered();
    void OnActionEditTarvoSettingsTriggered();
    void OnActionEditTraceSettingsTriggered();
    void OnActionEditTerminalSettingsTriggered();
    void OnActionEditDataGraphSettingsTriggered();
    void OnActionEditPreferencesTriggered();
    void OnActionEditSysVarsTriggered();
    void OnActionEditSysVarTriggered();
    void OnActionEditColorTriggered();
    void OnActionEditFontTriggered();
    void OnActionEditFindTriggered();
    void OnActionEditDisplayFormatTriggered();
    void OnActionElfGetBaseAddrTriggered();
    void OnActionElfGetEntryPointPCTriggered();
    void OnActionElfGetEntryFuncPCTriggered();
    void OnActionElfGetExprValueTriggered();
    void OnActionElfGetEndianessTriggered();
    // The search text of File.Find and Edit.Find: the argument, else the source editor's
    // selection; stored back as the argument.
    QString GetFindText(int id) const;
    // The find dialog of Edit.Find and File.Find (MainWindowFind.cpp).
    void ShowFindDialog(const QString& text, int lookIn);
    // Opens the program file again with the file finder's new rules, when one is open.
    void ReopenProgramFile(const QString& oldPath, const QString& newPath);
    // The View, Window, Toolbar and Util commands (MainWindowViewCommands.cpp).
    void OnActionWindowShowTriggered();
    void OnActionWindowShowOtherTriggered();
    void OnActionWindowShowMemoryTriggered();
    void OnActionViewSourceTriggered();
    void OnActionViewCallGraphTriggered();
    void OnActionViewDataTriggered();
    void OnActionViewMemoryTriggered();
    void OnActionViewInstrTraceTriggered();
    void OnActionViewLineTriggered();
    void OnActionViewPCLineTriggered();
    void OnActionViewNextResultTriggered();
    void OnActionViewPrevResultTriggered();
    void OnActionWatchTriggered();
    void OnActionTraceTriggered();
    void OnActionWatchDialogTriggered();
    void OnActionWindowCloseTriggered();
    void OnActionWindowClearTriggered();
    void OnActionWindowExpandAllTriggered();
    void OnActionWindowCollapseAllTriggered();
    void OnActionWindowSetDisplayFormatTriggered();
    void OnActionWindowAddTriggered();
    void OnActionWindowRemoveTriggered();
    void OnActionToolbarShowTriggered();
    void OnActionToolbarCloseTriggered();
    void OnActionToolbarShowFileTriggered();
    void OnActionToolbarShowViewsTriggered();
    void OnActionToolbarShowDebugTriggered();
    void OnActionToolbarShowBreakpointsTriggered();
    void OnActionUtilSleepTriggered();
    void OnActionUtilLogTriggered();
    // The Target commands (MainWindowTarget.cpp).
    void OnActionTargetSetRegTriggered();
    void OnActionTargetGetRegTriggered();
    void OnActionTargetWriteU32Triggered();
    void OnActionTargetWriteU16Triggered();
    void OnActionTargetWriteU8Triggered();
    void OnActionTargetReadU32Triggered();
    void OnActionTargetReadU16Triggered();
    void OnActionTargetReadU8Triggered();
    void OnActionTargetFillMemoryTriggered();
    void OnActionTargetSaveMemoryTriggered();
    void OnActionTargetLoadMemoryTriggered();
    void OnActionSetAccessWidthTriggered();
    void OnActionTargetSetEndianessTriggered();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Starts the background open of the file; a reopen fills the windows as OnFileLocated does.
    void StartElfOpener(const QString& path, bool reopen);
    // The program file opener, made at its first use.
    class CElfOpener* GetElfOpener();
    // The windows' fill steps of an open: the Functions list in parts.
    void AddFunctionsFillSteps(std::deque<std::function<bool()>>& steps, int key);
    void RunFillSteps(std::deque<std::function<bool()>> steps, bool sliced);
    // The Code Profile and Global Data lists, built when their windows show.
    void FillCodeProfileWhenShown(int key);
    void FillGlobalsWhenShown(int key);
    // Whether an open or its windows' fill is under way.
    bool IsProgramFileBusy() const;
    void ReopenElfFile();
    // The end of an open's fill, or of its reopen's: a reopen asked for meanwhile starts.
    void EndProgramOpening();
    friend class CMainWindowTestAccess;

    explicit CMainWindow(Qt::WindowFlags flags = Qt::WindowFlags());
    ~CMainWindow() override;

    // The window of the list with that name (letter case ignored), not the main window itself.
    CWindow* FindListedWindow(const QString& name);
    void SetStatusMessage(const QString& text);
    // The progress bar goes 250 ms from now.
    void HideProgressLater();

    void Init();
    void InitPanels();
    void InitWindowMenuHook();
    void InitToolbarButtons();
    // Marks a press of the Breakpoints toolbar's buttons for the commands that ask first.
    void WatchBreakpointToolbarButtons();
    void RegisterMetaTypes();
    void AddWindowActions();
    void CreateWindows();
    // Makes the debug window at that place of the creation order unless it exists: null for a
    // place out of range. A window made after the main window takes what it would have taken
    // with it.
    CWindow* EnsureWindow(int index);
    // Constructs the window and puts it into its dock and the lists.
    CWindow* MakeWindow(int index);
    // What a window made late takes that the construction gives the others.
    void FinishLateWindow(int index, CWindow* window);
    // Makes the windows not made yet whose docks are not hidden.
    void BuildShownDockWindows();
    // The form's dock of each place of the creation order (null for the source window).
    QList<QDockWidget*> FormDocks() const;
    // A window's place in the creation order of the commands its actions carry: -1 for the main
    // window's own, the place of a debug window made with the main window, beyond every place
    // for the others (made or linked again later).
    int LinkRank(const QAction* action) const;
    // FillWhenShown for the window at that place, kept until it is made when it is not yet.
    void FillWhenShown(int index, std::function<void()> fill);
    // The window maker of the windows asked for without a parent: the late window of that kind.
    static void MakeWindowOfKind(const QMetaObject* kind);
    // Windows that may be made late, made on this call if they are not yet.
    CCallGraphWindow* CallGraphWindow();
    CInstrTraceWindow* InstrTraceWindow();
    void CreateTimers();
    // The form's actions and the menu actions of the connect and reset menus.
    QList<QAction*> GetFormActions() const;
    // Connects when both ends exist; otherwise notes the pair as unconnected.
    bool ConnectIfPresent(QObject* sender, const char* signal, QObject* receiver, const char* method);
    void ConnectFormActions();
    void ConnectWindows();
    // The connections of one window of the table to the main window and its neighbours, made
    // with the others at start or when a window made late is made.
    void ConnectTableWindow(int index, CWindow* window);
    // Starts the window-shown timer once, on the first paint or when no paint came.
    void StartWindowShownTimer();
    // Cancels every job, stops the device thread and waits for it while events keep flowing.
    void StopDevice();
    // Whether the source window knows a PC location.
    bool HasSourcePCLocation() const;
    // Runs the dialog near the mouse cursor through the prompter: its result.
    int RunWarningsDialog(class CWarningsDialog* dialog);
    // The source-location forms of the code breakpoint commands; the address forms forward here.
    void BreakOnSrc(int id, BP_STATES state, bool withType);
    void BreakClearOnSrc(int id);
    // Runs the source-location form with the address form's argument list and copies its error.
    void ForwardBreakToSrc(int from, int to);
    // A Break.Edit or Break.SetType location: the breakpoint window's row; null with the error set.
    class CBreakpointItem* FindBreakpointItem(int id, const QString& location);
    // Asks "Close this Session?" while connected and stops the session: false when the user
    // declined.
    bool StopSessionForNewProject();
    // A project file runs only when trusted with its present text: asks the user otherwise and,
    // on yes, trusts it. False when the user declined.
    bool ConfirmProjectTrust(const QString& path);
    bool ConfirmProbeScriptTrust();
    // A file argument that names no file, looked up through the file finder.
    static QString ResolveFileArgument(const QString& path);
    // Set by the Breakpoints toolbar's buttons on press; read once by the command's slot.
    bool TakeToolbarMarker(int id);
    // The common refusals of the Debug commands: false with the command's error left. movesCore:
    // the command runs the core or moves its PC, which a program that has exited refuses.
    bool CheckDebugState(int id, bool connected, bool halted, bool notStepping, bool movesCore = false);
    // Steps at source level when the source window is the active code view and the PC has a
    // source line; otherwise by instruction.
    void StepBySelection(int id);
    // Debug.SetResetMode and Debug.SetConnectMode: the argument as a mode, applied and echoed by
    // its constant's name.
    void ChangeMode(int id, const char* const names[3], int (CMainWindow::*apply)(int));

    static CMainWindow* s_instance;
    static bool s_windowsBuiltLate;

    QWidget* m_resetPanel = nullptr;
    QWidget* m_connectPanel = nullptr;
    // The tool bar keeps a hidden panel's room unless the panel's own action is hidden.
    QAction* m_connectPanelAction = nullptr;
    PERSPECTIVES m_perspective = PERSPECTIVE_NONE;
    int m_tabDragTargetIndex = -1;
    int m_tabDragPressedIndex = -1;
    int m_projectLoading = 0;
    int m_downloadKind = 0;
    int m_closing = 0;
    I64 m_fileOpenStartMs = 0;
    QString m_programFilePath;
    // Opens program files off the GUI thread; a file asked for while it runs waits here.
    class CElfOpener* m_elfOpener = nullptr;
    bool m_hasPendingDataFile = false;
    QString m_pendingDataFile;
    // The opener's open is OnFileLocated's; a reopen asked for while another open or fill ran.
    bool m_reopening = false;
    bool m_reopenPending = false;
    // OnDataFileOpened's steps not yet run; after a background open one runs per event-loop turn.
    // A step is done when it returns true; one that is not runs again in the next turn.
    std::deque<std::function<bool()>> m_fillSteps;
    unsigned m_fillGeneration = 0;
    bool m_fillInSlices = false;
    QTimer* m_fillTimer = nullptr;
    // The time a step may take in one turn: negative while the steps run at once.
    int m_fillBudgetMs = -1;
    // Whether the Functions window is building its list for the steps.
    bool m_functionsListing = false;
    // The fills of hidden windows, run when their docks show.
    QHash<CWindow*, std::function<void()>> m_deferredFills;
    // Docked windows not shown since start, whose fonts wait for their first show.
    QSet<CWindow*> m_pendingFonts;
    // The project text whose reload the user refused: path and hash.
    QString m_refusedProjectText;
    bool m_escapeReturn = false;
    I64 m_dataFileAddress = -1;
    QWidget* m_lastFocusWidget = nullptr;
    QDockWidget* m_pressedTabDock = nullptr;
    QStringList m_recentProjects;
    QString m_defaultDirOpen;
    QString m_defaultDirSave;
    QString m_dataFile;
    QList<CMemBlock> m_dataFileBlocks;
    QTimer* m_tabBarUpdateTimer = nullptr;
    QTimer* m_windowShownTimer = nullptr;
    QTimer* m_haltedTimer = nullptr;
    QTimer* m_toolbarUpdateTimer = nullptr;
    QTimer* m_activateWindowTimer = nullptr;
    QList<CWindow*> m_windows;
    // The show actions of the windows not made yet, with the windows' names.
    QHash<QAction*, QString> m_lateShowActions;
    // Each debug window by its place in the creation order, null while not made, and whether
    // it may wait to be made.
    QList<CWindow*> m_tableWindows;
    QList<bool> m_lateWindows;
    // For windows not made yet, by creation order: the header state restored for a table window
    // and the fill put off for its first show.
    QHash<int, QByteArray> m_lateHeaderStates;
    QHash<int, std::function<void()>> m_lateFills;
    // The program's source language the windows were last given, for the windows made later.
    bool m_srcLanguageSet = false;
    ELF_SRC_LANG m_srcLanguage{};
    // The windows ConnectSelectionRouting has routed, in their order: each hears every one's
    // selections.
    QList<QPointer<CWindow>> m_routedWindows;
    QList<QDockWidget*> m_docks;
    // The size each hidden dock shows with first (AdjustDockSizes), until it is shown.
    QHash<QDockWidget*, QSize> m_firstDockSizes;
    // The reset layout was loaded before the window was shown: its docks are sized on the show.
    bool m_sizeResetLayoutOnShow = false;
    QList<QToolBar*> m_toolbars;
    QMap<QAction*, CWindow*> m_showActions;
    CStatusBar* m_statusBar = nullptr;
    CDeviceEventWorker* m_eventWorker = nullptr;

    CCodeProfileWindow* m_codeProfileWindow = nullptr;
    CDataGraphWindow* m_dataGraphWindow = nullptr;
    CRegisterWindow* m_registerWindow = nullptr;
    CGlobalsWindow* m_globalsWindow = nullptr;
    CLocalsWindow* m_localsWindow = nullptr;
    CWatchWindow* m_watchWindow = nullptr;
    CFunctionsWindow* m_functionsWindow = nullptr;
    CCallGraphWindow* m_callGraphWindow = nullptr;
    CTimelineWindow* m_timelineWindow = nullptr;
    CSourceFilesWindow* m_sourceFilesWindow = nullptr;
    CDisassemblyWindow* m_disassemblyWindow = nullptr;
    CCallStackWindow* m_callStackWindow = nullptr;
    CInstrTraceWindow* m_instrTraceWindow = nullptr;
    CFindResultsWindow* m_findResultsWindow = nullptr;
    CConsoleWindow* m_consoleWindow = nullptr;
    CTerminalWindow* m_terminalWindow = nullptr;
    CBreakpointWindow* m_breakpointWindow = nullptr;
    CWatchpointWindow* m_watchpointWindow = nullptr;
    CSourceWindow* m_sourceWindow = nullptr;
    CMemoryWindow* m_memoryWindows[4] = {};

    // Base-window actions that are not commands of the form.
    QList<QAction*> m_baseActions;
    QStringList m_unconnected;
    bool m_shownTimerStarted = false;
    bool m_windowShownDone = false;
    bool m_lastBacktrace = false;
    bool m_deviceStopped = false;
    // A halt or step was shown and no resume since: a semihosting call's status, queued from the
    // device thread before that halt, comes too late to be shown.
    bool m_haltShown = false;
    // The Breakpoints toolbar command whose button was pressed last (-1 none).
    int m_toolbarCommand = -1;
    // The plugin sub-menu of the View menu and the separator inserted before it.
    QMenu* m_pluginMenu = nullptr;
    QAction* m_pluginMenuSeparator = nullptr;
};
