/*
 * Builds the application's main window, owns the 23 debug windows around it and runs it from
 * start-up to shutdown. The constructor sets up the form, starts the device, makes the docks and
 * their windows, and only then connects signals and restores the saved layout. A window is known
 * by its index in one table, and its dock, show action, late making and signal wiring all go by
 * that index. Some windows stay unmade while their docks are hidden; EnsureWindow makes one on
 * demand and gives it what the others received earlier. The first paint, or a time-out, leads to
 * the choice of the start-up project, and closing stops the device thread before shared data is
 * released.
 */
#include "gui/main/MainWindow.h"

#include "app/App.h"
#include "app/MetaTypes.h"
#include "app/SysVar.h"
#include "app/TextUtil.h"
#include "device/Device.h"
#include "device/DeviceEventWorker.h"
#include "device/ICACHE.h"
#include "device/SemiHost.h"
#include "elf/ElfWrap.h"
#include "expr/ExpressionCalls.h"
#include "expr/Symbol.h"
#include "files/FileWorker.h"
#include "files/SourceTextStore.h"
#include "files/TvFile.h"
#include "gui/analysis/CodeProfileWindow.h"
#include "gui/analysis/DataGraphWindow.h"
#include "gui/analysis/InstrTraceWindow.h"
#include "gui/analysis/Profile.h"
#include "gui/analysis/TimelineWindow.h"
#include "gui/data/GlobalsWindow.h"
#include "gui/data/LocalsWindow.h"
#include "gui/data/MemoryWindow.h"
#include "gui/data/RegisterWindow.h"
#include "gui/data/WatchWindow.h"
#include "gui/dialogs/ProjectWizard.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/framework/DockWindow.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/LookPrefs.h"
#include "gui/framework/MessageBox.h"
#include "gui/framework/Prompter.h"
#include "gui/framework/StatusBar.h"
#include "gui/main/ElfOpener.h"
#include "gui/main/LazyToolBar.h"
#include "gui/main/MainWindowForm.h"
#include "gui/main/WelcomeScreen.h"
#include "gui/runcontrol/BreakpointWindow.h"
#include "gui/runcontrol/CallGraphWindow.h"
#include "gui/runcontrol/CallStackWindow.h"
#include "gui/runcontrol/TerminalWindow.h"
#include "gui/runcontrol/WatchpointWindow.h"
#include "gui/source/DisassemblyWindow.h"
#include "gui/source/FindResultsWindow.h"
#include "gui/source/FunctionsWindow.h"
#include "gui/source/SourceFilesWindow.h"
#include "gui/source/SourceWindow.h"
#include "script/Action.h"
#include "script/Plugin.h"
#include "script/Project.h"
#include "script/TvScript.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMetaMethod>
#include <QPointer>
#include <QResizeEvent>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <limits>

namespace {

// The three system variables that live in the device's configuration.
const SYSVAR_DEVICE_BINDING kSysVarDevice = {
    [] { CDevice::GetInstance(); },
    [](int id) -> U32 {
        // The last return takes whatever id is left, so this binding must be asked for these three
        // variables and no others: an unrelated id would read as the scan chain length.
        CDevice* d = CDevice::GetInstance();
        if (id == VAR_TIF_SPEED) return static_cast<U32>(d->GetTIFSpeedHz());
        if (id == VAR_TIF_SCAN_CHAIN_POS) return static_cast<U32>(d->GetScanChainPos());
        return static_cast<U32>(d->GetScanChainLen());
    },
    [](int id, U32 value) {
        // Mirrors the reader above: an id that is neither the speed nor the scan chain position is
        // written as the chain length. A fourth bound variable needs its own branch in both
        // functions.
        CDevice* d = CDevice::GetInstance();
        if (id == VAR_TIF_SPEED)
            d->SetTIFSpeedHz(static_cast<I32>(value));
        else if (id == VAR_TIF_SCAN_CHAIN_POS)
            d->SetScanChainPos(static_cast<I32>(value));
        else
            d->SetScanChainLen(static_cast<I32>(value));
    },
};

// ApplyFonts hands out the font ids 0 to this one inclusive, which makes 11 fonts for a window.
constexpr int kLastFontId = 10;
// Both ends are inclusive: FinishLateWindow passes 40 - 17 + 1 = 24 preferences to a window. The
// assertion below stops the build if the system variables are renumbered without these limits
// following.
constexpr int kFirstPrefId = 17;
constexpr int kLastPrefId = 40;
static_assert(kFirstPrefId == SYSVAR_FIRST_PREF && kLastPrefId == SYSVAR_COUNT - 1,
              "the preferences are the system variables 17 to 40");

// A paint may never come (a window shown off screen): the decision then starts this late.
constexpr int kShownFallbackMs = 500;
// A wait for the device thread longer than this is logged once.
constexpr int kStopWaitLogMs = 1000;

// One debug window of the creation order: its name (the dock's object name), the dock's title
// and the show action of the Window menu.
struct WINDOW_INFO
{
    // Must differ between entries, since the saved layout finds a dock by it; the four memory
    // windows are therefore numbered here although they share one title.
    const char* name;
    const char* title;
    // A pointer to member, so the table can be constant before a form exists; it is resolved as
    // (*ui).*showAction. It is null for the source window and the four memory windows, and code
    // must test it before use.
    QAction* Ui_MainWindow::*showAction;
    // Compared by address in MakeWindowOfKind. The four memory entries carry the same one, so a
    // kind does not always name a single window.
    const QMetaObject* kind;
};

// The source window (the central widget) comes seventh and has neither dock nor show action.
const WINDOW_INFO kWindowTable[] = {
    {"Call Stack", "Call Stack", &Ui_MainWindow::actionWindowShowCallStack,
     &CCallStackWindow::staticMetaObject},
    {"Registers", "Registers", &Ui_MainWindow::actionWindowShowRegisters, &CRegisterWindow::staticMetaObject},
    {"Breakpoints", "Breakpoints", &Ui_MainWindow::actionWindowShowBreakpoints,
     &CBreakpointWindow::staticMetaObject},
    {"Data Breakpoints", "Data Breakpoints", &Ui_MainWindow::actionWindowShowWatchpoints,
     &CWatchpointWindow::staticMetaObject},
    {"Source Files", "Source Files", &Ui_MainWindow::actionWindowShowSrcFiles,
     &CSourceFilesWindow::staticMetaObject},
    {"Disassembly", "Disassembly", &Ui_MainWindow::actionWindowShowDisassembly,
     &CDisassemblyWindow::staticMetaObject},
    {"Source", "Source", nullptr, &CSourceWindow::staticMetaObject},
    {"Memory1", "Memory", nullptr, &CMemoryWindow::staticMetaObject},
    {"Memory2", "Memory", nullptr, &CMemoryWindow::staticMetaObject},
    {"Memory3", "Memory", nullptr, &CMemoryWindow::staticMetaObject},
    {"Memory4", "Memory", nullptr, &CMemoryWindow::staticMetaObject},
    {"Global Data", "Global Data", &Ui_MainWindow::actionWindowShowGlobalData,
     &CGlobalsWindow::staticMetaObject},
    {"Local Data", "Local Data", &Ui_MainWindow::actionWindowShowLocalData, &CLocalsWindow::staticMetaObject},
    {"Watched Data", "Watched Data", &Ui_MainWindow::actionWindowShowWatchedData,
     &CWatchWindow::staticMetaObject},
    {"Functions", "Functions", &Ui_MainWindow::actionWindowShowFunctions,
     &CFunctionsWindow::staticMetaObject},
    {"Call Graph", "Call Graph", &Ui_MainWindow::actionWindowShowCallGraph,
     &CCallGraphWindow::staticMetaObject},
    {"Timeline", "Timeline", &Ui_MainWindow::actionWindowShowTimeline, &CTimelineWindow::staticMetaObject},
    {"Code Profile", "Code Profile", &Ui_MainWindow::actionWindowShowCodeProfile,
     &CCodeProfileWindow::staticMetaObject},
    {"Instruction Trace", "Instruction Trace", &Ui_MainWindow::actionWindowShowInstrTrace,
     &CInstrTraceWindow::staticMetaObject},
    {"Terminal", "Terminal", &Ui_MainWindow::actionWindowShowTerminal, &CTerminalWindow::staticMetaObject},
    {"Data Graph", "Data Graph", &Ui_MainWindow::actionWindowShowDataGraph,
     &CDataGraphWindow::staticMetaObject},
    {"Find Results", "Find Results", &Ui_MainWindow::actionWindowShowFindResults,
     &CFindResultsWindow::staticMetaObject},
    {"Console", "Console", &Ui_MainWindow::actionWindowShowConsole, &CConsoleWindow::staticMetaObject},
};

// Form actions whose slot is not named after the action.
struct SLOT_EXCEPTION
{
    // The object name of the action in the form. A misspelt name here matches no action, which
    // then falls back to the slot name derived from its own name.
    const char* action;
    // Text made by SLOT(), so it begins with the digit 1 that FindMethod reads to tell a slot from
    // a signal.
    const char* slot;
};
// Several actions may share one slot, as the three reset actions do. Without its entry,
// actionDebugResetHalt would be looked up as OnActionDebugResetHaltTriggered().
const SLOT_EXCEPTION kSlotExceptions[] = {
    {"actionDebugResetHalt", SLOT(OnActionDebugResetTriggered())},
    {"actionDebugResetRun", SLOT(OnActionDebugResetTriggered())},
    {"actionDebugResetBreakAtSymbol", SLOT(OnActionDebugResetTriggered())},
    {"actionDebugDownloadReset", SLOT(OnActionDebugStartTriggered())},
    {"actionDebugAttach", SLOT(OnActionDebugStartTriggered())},
    {"actionDebugAttachHalt", SLOT(OnActionDebugStartTriggered())},
    {"actionDebugExec", SLOT(OnActionExecCmdTriggered())},
    {"actionWinSetDisplayFormat", SLOT(OnActionWindowSetDisplayFormatTriggered())},
    {"actionSetHostInterface", SLOT(OnActionSetHostIFTriggered())},
    {"actionSetTargetInterface", SLOT(OnActionSetTargetIFTriggered())},
    {"actionTargetSetAccessWidth", SLOT(OnActionSetAccessWidthTriggered())},
    {"actionTraceAdd", SLOT(OnActionTraceTriggered())},
    {"actionProjAddSvdFile", SLOT(OnActionProjectAddSvdFileTriggered())},
    {"actionProjSetOSPlugin", SLOT(OnActionProjectSetOSPluginTriggered())},
    {"actionProjSetBPType", SLOT(OnActionProjectSetBPTypeTriggered())},
    {"actionProjRelocateSymbols", SLOT(OnActionProjectRelocateSymbolsTriggered())},
    {"actionProjAddRootPath", SLOT(OnActionProjectAddRootPathTriggered())},
    {"actionProjAddSearchPath", SLOT(OnActionProjectAddSearchPathTriggered())},
    {"actionProjAddFileAlias", SLOT(OnActionProjectAddFileAliasTriggered())},
    {"actionProjAddPathSubstitute", SLOT(OnActionProjectAddPathSubstituteTriggered())},
};

// The index of the method a SIGNAL() or SLOT() text ("1name(args)" or "2name(args)") names, -1
// when the object has none (a slot text may name any method, a signal text only a signal).
int FindMethod(const QObject* object, const char* method)
{
    // Callers read -1 as "no such method", so a null object or an empty text ends as a recorded
    // missing connection instead of a crash.
    if (!object || !method || !*method) return -1;
    const QMetaObject* meta = object->metaObject();
    // Every form action connects its triggered(): that signal's index is looked up once.
    if (method[0] == '2' && meta == &QAction::staticMetaObject && qstrcmp(method + 1, "triggered()") == 0) {
        // The test above asks for exactly QAction's meta-object, so one cached index serves every
        // call that gets here. A subclass of QAction takes the general search below.
        static const int triggered = QAction::staticMetaObject.indexOfSignal("triggered()");
        return triggered;
    }
    // SIGNAL() may append the source location after a NUL: the text ends there.
    const QByteArray text(method + 1);
    // The command slots, the most names looked up, come from a table of the main window's own
    // methods without parameters read once: the meta-object's search compares the text with
    // every method of the class and its bases, for each lookup.
    if (method[0] == '1' && meta == &CMainWindow::staticMetaObject && text.endsWith("()")) {
        // Built on the first lookup and kept. It starts at methodOffset(), so inherited methods
        // are not in it; a name not found here goes on to the full search, which does cover the
        // base classes.
        static const QHash<QByteArray, int> table = [meta] {
            QHash<QByteArray, int> methods;
            for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
                const QMetaMethod m = meta->method(i);
                if (m.parameterCount() == 0) methods.insert(m.name(), i);
            }
            return methods;
        }();
        // The keys are bare names, so the parentheses come off first:
        // "OnActionFileOpenTriggered()" is looked up as "OnActionFileOpenTriggered".
        const auto found = table.constFind(text.chopped(2));
        if (found != table.cend()) return *found;
    }
    // The meta-object compares signatures as text, without optional spaces: "FileLocated(QString,
    // QString)" has to become "FileLocated(QString,QString)" to be found.
    const QByteArray signature = QMetaObject::normalizedSignature(text.constData());
    return method[0] == '2' ? meta->indexOfSignal(signature) : meta->indexOfMethod(signature);
}

} // namespace

// Set by the constructor itself, not just by GetInstance(), and cleared again by the destructor.
// Callbacks that may run without a main window test it first.
CMainWindow* CMainWindow::s_instance = nullptr;

// Creates the window on the first call, which also creates the device and starts its thread. Code
// that only wants to know whether there is a window asks Exists() instead.
CMainWindow* CMainWindow::GetInstance()
{
    if (s_instance == nullptr) s_instance = new CMainWindow();
    return s_instance;
}

bool CMainWindow::Exists()
{
    return s_instance != nullptr;
}

// The pointer still names the window while its destructor runs, because late memory windows are
// made there; the destructor clears it as its last step. Calling this with no window does nothing.
void CMainWindow::DeleteInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

CMainWindow::CMainWindow(Qt::WindowFlags flags)
    : CWindow(nullptr, QStringLiteral("MainWindow"), flags), ui(std::make_unique<Ui_MainWindow>()),
      connectPanelUi(std::make_unique<Ui_ConnectPanel>()), resetPanelUi(std::make_unique<Ui_ResetPanel>())
{
    // The window base makes every window a child widget; this one is the top-level window.
    setWindowFlags(Qt::Window | flags);
    // Has to precede Init(): a GetInstance() call made while the windows are being built would
    // otherwise find null and begin a second main window.
    s_instance = this;
    // These come from the window base, not from the form. GetFormActions leaves them out, so they
    // get neither an application-wide shortcut here nor a slot looked up by name.
    m_baseActions = {actionWinSetDisplayFormatAuto,
                     actionWinSetDisplayFormatBinary,
                     actionWinSetDisplayFormatDec,
                     actionWinSetDisplayFormatHex,
                     actionWinSetDisplayFormatChar,
                     actionWinClear,
                     actionWinAdd};
    m_eventWorker = new CDeviceEventWorker(this);
    setFocusPolicy(Qt::TabFocus);
    qInstallMessageHandler(App::QtMessageHook);
    // Queued signals can carry only registered types, so this is done before Init(), which starts
    // the device thread.
    RegisterMetaTypes();
    InstallExpressionCalls();
    // The start-up question the default prompter asks.
    Prompt::SetWelcomeScreen(&CWelcomeScreen::Run);
    // The steps from here depend on each other: Init() makes the windows and timers,
    // ConnectSignals() connects them, and the settings and layout are loaded once the docks carry
    // the names the layout looks for.
    Init();
    ConnectSignals();
    SetResetMode(RM_BREAK_AT_SYMBOL);
    SetConnectMode(CM_DOWNLOAD_RESET);
    LoadSettings();
    LoadDebugPerspective();
    // Follows the layout because the layout decides which docks are shown. Late windows whose
    // docks it left hidden remain unmade.
    BuildShownDockWindows();
    UpdateWindowTitle();
    UpdateTabBars();
    UpdateActions();
    // The semihosting service lives on this thread; the device hands it the target's calls.
    CSemiHost::GetInstance();
    // The hook outlives any one window, so it captures nothing and tests the instance on each
    // call. The destructor takes it out again.
    Action::SetCommandPreparer([](int id) {
        if (s_instance != nullptr) s_instance->PrepareCommandWindows(id);
    });
    Gui::SetWindowMaker(&CMainWindow::MakeWindowOfKind);
}

void CMainWindow::ConnectTraceNavigation()
{
    // The trace window shows its position in the code windows without knowing them.
    QPointer<CDisassemblyWindow> disassembly = m_disassemblyWindow;
    // Weak pointers, because the navigator is held by the trace window's class and may be called
    // after a code window is gone; the call then does nothing.
    QPointer<CSourceWindow> source = m_sourceWindow;
    CInstrTraceWindow::CCodeNavigator navigator;
    navigator.showDisassembly = [disassembly](U32 address) {
        if (disassembly) disassembly->GotoAddress(address, false, false);
    };
    navigator.showSource = [source](U32 address) {
        if (!source) return;
        // An address without a source location removes the cursor, so the source view does not
        // keep marking the line of the previous trace position.
        const CSrcLoc loc = ElfWrap::GetLastSrcLocAtAddr(address);
        if (!loc.IsNull()) {
            source->SelectLocation(loc, false);
        } else {
            source->RemoveCursor();
            source->Repaint();
        }
    };
    CInstrTraceWindow::SetCodeNavigator(navigator);
}

CMainWindow::~CMainWindow()
{
    // A memory window writes its settings as it goes: one not made yet is made to write what it
    // would have.
    for (int i = 1; i < 4; ++i)
        EnsureWindow(kMemory1Index + i);
    // The filter and the hooks below are held outside this object and must be gone before it is.
    // They are removed after the memory windows above are made, and the device is stopped last
    // unless closing the window has done so already.
    qApp->removeEventFilter(this);
    Action::SetCommandPreparer(nullptr);
    Gui::SetWindowMaker(nullptr);
    Plugin::SetWindowList(nullptr);
    if (!m_deviceStopped) StopDevice();
    if (s_instance == this) s_instance = nullptr;
}

void CMainWindow::RegisterMetaTypes()
{
    // Qt 6 registers value types only; their references travel as the values.
    App::RegisterMetaTypes();
    CDevice::RegisterMetaTypes();
    CSymbol::RegisterMetaTypes();
    qRegisterMetaType<ARM_EXEC_MODES>("ARM_EXEC_MODES");
    qRegisterMetaType<ARM_CPU_MODES>("ARM_CPU_MODES");
}

// ---- Construction ---------------------------------------------------------------------------------

void CMainWindow::Init()
{
    // The form's sheet takes this style as its base: the dock frames the form makes ask it.
    if (QStyle* style = CDockWindow::FrameHostStyle()) setStyle(style);
    // Creates the widgets, actions and docks behind ui; the panel, toolbar and dock code that
    // follows uses them without a null test.
    ui->setupUi(this);
    SetMainFormIcons(*ui);
    // The form needs no font; what follows does.
    Gui::SetPendingAppFont();
    InitPanels();
    InitWindowMenuHook();
    InitToolbarButtons();
    m_statusBar = CStatusBar::_GetSingleton(this);
    m_statusBar->setSizeGripEnabled(false);
    setStatusBar(m_statusBar);

    // Set before the debug windows are made, so number formatting does not follow the system's
    // language: the default serves code that names no locale, and child widgets inherit the one
    // set on this window.
    const QLocale english(QLocale::English, QLocale::AnyTerritory);
    QLocale::setDefault(english);
    setLocale(english);

    // Must follow InitPanels, which gives the Reset and Connect menu actions the object names that
    // linking goes by.
    Action::LinkWindowActions(this);
    AddWindowActions();
    setWindowIcon(Gui::GetIcon(QStringLiteral("magnifier-32.png")));
    // A QSettings made without arguments takes its storage place from these two names, so they are
    // set ahead of the preference loading below.
    QCoreApplication::setOrganizationName(App::GetCompanyName());
    QCoreApplication::setApplicationName(App::GetProductTitle(false, false));

    // Resetting the variables is the first use of the device: it creates the device and starts
    // its thread before any window exists.
    SYSVAR_SetDeviceBinding(&kSysVarDevice);
    // Defaults first, saved preferences second: a preference without a stored value then keeps its
    // default. Both come before CreateWindows, which hands the values on to the windows.
    SYSVAR_ResetDefaults();
    SYSVAR_LoadPreferences();
    Profile::ResetCounts();
    Gui::ResetFontsAndColors();
    Gui::LoadPreferences();
    CSourceTextStore::GetInstance();
    // Needs the fonts and preferences loaded above, since FinishLateWindow passes them to the
    // windows during this call.
    CreateWindows();
    CreateTimers();
    resize(1024, 768);
}

void CMainWindow::InitPanels()
{
    // Puts a panel into the debug toolbar in front of the given action, inside a box at most 20
    // pixels high to fit the 26 pixels InitToolbarButtons fixes. It returns the action the toolbar
    // made for the box: a widget in a toolbar is shown or hidden through that action, not
    // directly.
    auto place = [this](QWidget* panel, QAction* before) -> QAction* {
        auto* box = new QWidget();
        box->setMaximumHeight(20);
        auto* layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(panel);
        return ui->toolBarDebug->insertWidget(before, box);
    };
    m_resetPanel = new QWidget();
    resetPanelUi->setupUi(m_resetPanel);
    place(m_resetPanel, ui->actionDebugStepOver);
    m_connectPanel = new QWidget();
    connectPanelUi->setupUi(m_connectPanel);
    // This action is kept so the whole connect panel can be shown and hidden later; the reset
    // panel's is dropped.
    m_connectPanelAction = place(m_connectPanel, ui->actionDebugStop);
    connectPanelUi->buttonConnectMenu->setMenu(ui->menuConnect);
    resetPanelUi->buttonResetMenu->setMenu(ui->menuReset);

    // Through these names linking makes them the actions of Debug.Reset and Debug.Start.
    ui->menuReset->menuAction()->setObjectName(QStringLiteral("actionDebugReset"));
    ui->menuReset->menuAction()->setStatusTip(QStringLiteral("Resets the Program"));
    ui->menuConnect->menuAction()->setObjectName(QStringLiteral("actionDebugStart"));
    ui->menuConnect->menuAction()->setStatusTip(QStringLiteral("Start Debugging"));
}

void CMainWindow::InitWindowMenuHook()
{
    connect(ui->menuWindow, SIGNAL(aboutToShow()), this, SLOT(UpdateWindowMenu()));
    connect(ui->menuWindow, SIGNAL(triggered(QAction*)), this, SLOT(OnWindowMenuActionTriggered(QAction*)));
    // Lightness runs from 0 to 255. White text (255) means a dark background and picks the white
    // icon; black text (0) picks the normal one.
    const bool lightText = palette().color(QPalette::Text).lightness() >= 100;
    ui->actionEditSysVars->setIcon(Gui::GetIcon(lightText ? QStringLiteral("edit-mathematics-white.png")
                                                          : QStringLiteral("edit-mathematics.png")));
}

void CMainWindow::InitToolbarButtons()
{
    for (QToolBar* bar : findChildren<QToolBar*>())
        bar->setFixedHeight(26);
    // The Breakpoints toolbar, hidden unless the layout shows it, makes its buttons when first
    // shown: they are watched from then on.
    if (ui->toolBarBreakpoints->IsMade())
        WatchBreakpointToolbarButtons();
    else
        connect(ui->toolBarBreakpoints, &CLazyToolBar::Made, this,
                &CMainWindow::WatchBreakpointToolbarButtons, Qt::SingleShotConnection);
}

void CMainWindow::WatchBreakpointToolbarButtons()
{
    for (QAction* action : {ui->actionBreakSetOnSrc, ui->actionBreakSetOnData, ui->actionBreakClearAll,
                            ui->actionBreakClearAllOnData}) {
        // A lazy toolbar has no button for an action before its first show, so this method must
        // run after the Made signal. An action without a button is skipped.
        auto* button = qobject_cast<QToolButton*>(ui->toolBarBreakpoints->widgetForAction(action));
        if (button == nullptr) continue;
        // Listens to the press because it comes before the command runs. The reset below goes
        // through a zero timer, so it happens from the event loop, after the release and any click
        // it makes have been handled completely.
        connect(button, SIGNAL(pressed()), this, SLOT(OnToolbarActionTriggered()));
        // A release without a click (the pointer left the button) forgets the press; after a
        // click the command has taken it already.
        connect(button, &QToolButton::released, this,
                [this] { QTimer::singleShot(0, this, [this] { m_toolbarCommand = -1; }); });
    }
}

// Collects the form's own commands. Only direct children of the window are searched, which keeps
// the actions of the debug windows out. The two menu actions belong to their menus, so that search
// misses them and they are added by hand.
QList<QAction*> CMainWindow::GetFormActions() const
{
    QList<QAction*> actions;
    for (QAction* action : findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!m_baseActions.contains(action) && action->objectName().startsWith(QLatin1String("action")))
            actions.append(action);
    }
    actions.append(ui->menuConnect->menuAction());
    actions.append(ui->menuReset->menuAction());
    return actions;
}

void CMainWindow::AddWindowActions()
{
    // Shortcuts then work whichever child has the focus.
    for (QAction* action : GetFormActions())
        addAction(action);
}

namespace {

// The kinds of window that are made late while their docks are hidden: windows that do nothing
// while hidden; one that another window asks for by its class is made then (MakeWindowOfKind).
// Memory windows 2 to 4 wait too; memory window 1 is the one commands fall back to.
constexpr int kLateWindowIndexes[] = {
    CMainWindow::kSourceFilesIndex, CMainWindow::kMemory1Index + 1, CMainWindow::kMemory1Index + 2,
    CMainWindow::kMemory1Index + 3, CMainWindow::kGlobalsIndex,     CMainWindow::kCallGraphIndex,
    CMainWindow::kTimelineIndex,    CMainWindow::kInstrTraceIndex,  CMainWindow::kFindResultsIndex};

} // namespace

bool CMainWindow::s_windowsBuiltLate = true;

// CreateWindows reads the flag once, so it must be set before the main window is created; later
// calls change nothing for that window. With false, all 23 windows are made at start.
void CMainWindow::SetWindowsBuiltLate(bool late)
{
    s_windowsBuiltLate = late;
}

// The order must match kWindowTable entry for entry, since an index stands for the same window in
// both. Index 6 is null: the source window is the central widget and has no dock.
QList<QDockWidget*> CMainWindow::FormDocks() const
{
    return {ui->dockWidgetCallStack,
            ui->dockWidgetRegister,
            ui->dockWidgetBreakpoints,
            ui->dockWidgetWatchpoints,
            ui->dockWidgetSrcFiles,
            ui->dockWidgetDisassembly,
            nullptr,
            ui->dockWidgetMemory1,
            ui->dockWidgetMemory2,
            ui->dockWidgetMemory3,
            ui->dockWidgetMemory4,
            ui->dockWidgetGlobals,
            ui->dockWidgetLocals,
            ui->dockWidgetWatches,
            ui->dockWidgetFunctions,
            ui->dockWidgetCallGraph,
            ui->dockWidgetTimeline,
            ui->dockWidgetCodeProfile,
            ui->dockWidgetInstrTrace,
            ui->dockWidgetTerminal,
            ui->dockWidgetDataGraph,
            ui->dockWidgetFindResults,
            ui->dockWidgetConsole};
}

void CMainWindow::CreateWindows()
{
    static_assert(std::size(kWindowTable) == 23, "the main window creates 23 debug windows");
    const QList<QDockWidget*> formDocks = FormDocks();
    // Both lists are given their full size before a window is made, so an index from 0 to 22 is
    // valid from here on and a null entry means "not made yet".
    m_lateWindows.fill(false, int(std::size(kWindowTable)));
    m_tableWindows.fill(nullptr, int(std::size(kWindowTable)));
    if (s_windowsBuiltLate)
        for (int index : kLateWindowIndexes)
            m_lateWindows[index] = true;

    // Every dock is ready before its window exists: the layout finds it by name, and a dock shown
    // before its window makes it.
    for (int i = 0; i < int(std::size(kWindowTable)); ++i) {
        QDockWidget* dock = formDocks.value(i);
        if (!dock) continue;
        const WINDOW_INFO& info = kWindowTable[i];
        // Hidden before anything else, so that the layout alone decides which docks appear and
        // which late windows are needed.
        dock->hide();
        dock->setObjectName(QLatin1String(info.name));
        dock->setWindowTitle(QLatin1String(info.title));
        // Remembers the show action of a late window, so ConnectFormActions can connect it
        // although there is no window for it yet. MakeWindow moves the entry to m_showActions.
        if (m_lateWindows[i] && info.showAction)
            m_lateShowActions.insert((*ui).*info.showAction, QLatin1String(info.name));
        // Ahead of the window's own handler: a fill put off while the dock was hidden comes
        // before the window updates on being shown.
        // A frame about to show without its window makes it first.
        if (auto* frame = qobject_cast<CDockWindow*>(dock))
            connect(frame, &CDockWindow::ContentWanted, this, [this, i] { EnsureWindow(i); });
        // Captures the index, not the window, because the window may not exist yet. Fonts come
        // before the put-off fill, and both do nothing on later shows unless something is pending
        // again.
        connect(dock, &QDockWidget::visibilityChanged, this, [this, i](bool visible) {
            if (!visible) return;
            CWindow* window = EnsureWindow(i);
            ApplyPendingFonts(window);
            RunDeferredFill(window);
        });
    }

    // The docks start hidden: their windows build their forms when first shown.
    CWindow::SetFormsDeferred(true);
    // Creation order matters: it fixes the order of m_windows and which window's action a command
    // ends up linked to.
    for (int i = 0; i < int(std::size(kWindowTable)); ++i)
        if (!m_lateWindows[i]) MakeWindow(i);
    CWindow::SetFormsDeferred(false);
    // The main window joins after the table windows, so MakeWindow can later insert a late window
    // by counting table entries alone.
    m_windows.append(this);
    ConnectTraceNavigation();
    m_toolbars = findChildren<QToolBar*>();
    m_docks = findChildren<QDockWidget*>();

    // Index -1 stands for a window made at start: it gets fonts and preferences here, while its
    // signals wait for ConnectSignals. The list includes the main window, whose menu and status
    // bar take their font this way.
    for (CWindow* window : m_windows)
        FinishLateWindow(-1, window);
}

// Creates the window of one table index and puts it in its place; callers first check that it does
// not exist. Used directly it leaves out fonts, preferences and connections, which
// FinishLateWindow adds, so later requests go through EnsureWindow.
CWindow* CMainWindow::MakeWindow(int index)
{
    QDockWidget* dock = FormDocks().value(index);
    CWindow* window = nullptr;
    switch (index) {
    case 0:
        window = m_callStackWindow = CCallStackWindow::GetInstance(dock);
        break;
    case 1:
        window = m_registerWindow = CRegisterWindow::GetInstance(dock);
        break;
    case 2:
        window = m_breakpointWindow = CBreakpointWindow::GetInstance(dock);
        break;
    case 3:
        window = m_watchpointWindow = CWatchpointWindow::GetInstance(dock);
        break;
    case 4:
        window = m_sourceFilesWindow = Gui::GetWindowInstance<CSourceFilesWindow>(dock);
        break;
    case 5:
        window = m_disassemblyWindow = CDisassemblyWindow::GetInstance(dock);
        break;
    case 6:
        window = m_sourceWindow = CSourceWindow::GetInstance(this);
        break;
    case 7:
    case 8:
    case 9:
    case 10:
        // Memory windows are the one kind with several instances, so they are created directly and
        // kept in their own array: index 7 goes to slot 0 and index 10 to slot 3.
        window = m_memoryWindows[index - 7] = new CMemoryWindow(dock);
        break;
    case 11:
        window = m_globalsWindow = CGlobalsWindow::GetInstance(dock);
        break;
    case 12:
        window = m_localsWindow = CLocalsWindow::GetInstance(dock);
        break;
    case 13:
        window = m_watchWindow = CWatchWindow::GetInstance(dock);
        break;
    case 14:
        window = m_functionsWindow = Gui::GetWindowInstance<CFunctionsWindow>(dock);
        break;
    case 15:
        window = m_callGraphWindow = CCallGraphWindow::GetInstance(dock);
        break;
    case 16:
        window = m_timelineWindow = CTimelineWindow::GetInstance(dock);
        break;
    case 17:
        window = m_codeProfileWindow = CCodeProfileWindow::GetInstance(dock);
        break;
    case 18:
        window = m_instrTraceWindow = CInstrTraceWindow::GetInstance(dock);
        break;
    case 19:
        window = m_terminalWindow = CTerminalWindow::GetInstance(dock);
        break;
    case 20:
        window = m_dataGraphWindow = CDataGraphWindow::GetInstance(dock);
        break;
    case 21:
        window = m_findResultsWindow = CFindResultsWindow::GetInstance(dock);
        connect(m_findResultsWindow, &CFindResultsWindow::ItemSelected, m_sourceWindow,
                &CSourceWindow::SelectTextIn);
        break;
    case 22:
        window = m_consoleWindow = CConsoleWindow::GetInstance(dock);
        break;
    default:
        return nullptr;
    }
    m_tableWindows[index] = window;
    const WINDOW_INFO& info = kWindowTable[index];
    if (!dock) {
        // The source window alone has no dock. It becomes the central widget and the active code
        // view from the start.
        setCentralWidget(window);
        SetActiveCodeView(window);
    } else {
        // A hidden dock lays its window out when it first shows.
        if (auto* frame = qobject_cast<CDockWindow*>(dock))
            frame->SetContent(window);
        else
            dock->setWidget(window);
        // Focus given to the dock passes to its window, so raising a dock lets the user type into
        // its content.
        dock->setFocusProxy(window);
        // The dock's title bar shows its window's title: start them equal.
        window->setWindowTitle(QLatin1String(info.title));
        if (info.showAction) {
            // The action moves from the late map to the map of existing windows. It stays in one
            // of the two throughout, which lets ConnectFormActions recognise it as a show action.
            m_showActions.insert((*ui).*info.showAction, window);
            m_lateShowActions.remove((*ui).*info.showAction);
        }
    }
    // In creation order, before the main window and the plugin windows.
    int at = 0;
    // Counts the table windows already made in front of this one. If Source Files (index 4) is
    // made while 0 to 3 and 5 to 7 exist, the count is 4 and it goes in between Data Breakpoints
    // and Disassembly.
    for (int i = 0; i < index; ++i)
        at += m_tableWindows[i] ? 1 : 0;
    m_windows.insert(at, window);
    return window;
}

// Returns the window of an index, making it if needed; an index outside the table gives null.
// Making one late must leave the same state as making it at start, so the command links are put
// right and FinishLateWindow supplies what was missed.
CWindow* CMainWindow::EnsureWindow(int index)
{
    if (index < 0 || index >= m_tableWindows.size()) return nullptr;
    if (m_tableWindows[index]) return m_tableWindows[index];
    // Late memory windows come in their order, so the last made is the last of the order.
    if (index > kMemory1Index && index <= kMemory1Index + 3)
        for (int i = kMemory1Index + 1; i < index; ++i)
            EnsureWindow(i);
    // The commands each window links keep going to the window that had them, unless this one
    // comes later in the creation order than that one's making.
    QHash<int, QAction*> linked;
    // Taken before the window is made, because making it may link commands to its own actions and
    // the previous owners could not be found afterwards.
    for (int id = 0; id < Action::CMD_END; ++id)
        if (QAction* action = Action::GetQAction(id)) linked.insert(id, action);
    // The flag is shared by all windows, so it is on just around the making. The earlier memory
    // windows have been finished above and have already switched it off again.
    CWindow::SetFormsDeferred(true);
    CWindow* window = MakeWindow(index);
    CWindow::SetFormsDeferred(false);
    for (auto it = linked.cbegin(); it != linked.cend(); ++it) {
        QAction* now = Action::GetQAction(it.key());
        if (now == it.value() || OwnerWindow(now) != window) continue;
        // Example: Call Graph (15) is made late and takes over two commands. One came from Code
        // Profile (17), which is later in the order, so it is given back; one came from Registers
        // (1) and stays with Call Graph.
        if (LinkRank(it.value()) > index) Action::LinkAction(it.value(), it.key());
    }
    FinishLateWindow(index, window);
    return window;
}

// Gives a new window what it needs to match the others. A negative index stops after fonts and
// preferences; a table index means the window came after ConnectSignals and must also be
// connected, have its header state restored and receive a fill that was waiting.
void CMainWindow::FinishLateWindow(int index, CWindow* window)
{
    // A docked window takes its fonts when its dock first shows; its preferences, which steer
    // what it does while hidden, it takes now.
    const auto* dock = qobject_cast<QDockWidget*>(window->parentWidget());
    if (dock != nullptr && dock->isHidden())
        m_pendingFonts.insert(window);
    else
        ApplyFonts(window);
    for (int id = kFirstPrefId; id <= kLastPrefId; ++id) {
        U32 value = 0;
        // A preference that cannot be read is passed on as 0, so the window always receives a
        // defined value.
        if (SYSVAR_GetValue(SYSVAR_GetInfo(id), &value) != 0) value = 0;
        window->SetPreference(id, int(value));
    }
    if (index < 0) return;
    // Made after the main window: the connections the others got then, the header state and
    // the fill they were given meanwhile.
    auto* table = qobject_cast<CModelViewWindow*>(window);
    // take() removes the stored state, so it is applied once and cannot later overwrite columns
    // the user has moved.
    if (table != nullptr && m_lateHeaderStates.contains(index))
        table->RestoreHeaderState(m_lateHeaderStates.take(index));
    if (m_srcLanguageSet) window->SetSrcLanguage(m_srcLanguage);
    ConnectTableWindow(index, window);
    // These are the late windows that belong among ConnectWindows' listeners but did not exist
    // when it ran. Memory windows are absent because they listen only while active, and the
    // Timeline window is in neither list.
    if (index == kSourceFilesIndex || index == kCallGraphIndex || index == kInstrTraceIndex ||
        index == kGlobalsIndex || index == kFindResultsIndex)
        m_consoleWindow->AddCommandListener(window);
    ConnectSelectionRouting();
    ConnectWindowSignals(window);
    const auto fill = m_lateFills.find(index);
    if (fill != m_lateFills.end()) {
        // The fill is not run here. It moves to the list kept by window, and the dock's visibility
        // handler runs it once the dock is shown.
        m_deferredFills.insert(window, std::move(*fill));
        m_lateFills.erase(fill);
    }
}

void CMainWindow::BuildShownDockWindows()
{
    const QList<QDockWidget*> docks = FormDocks();
    // Tests isHidden() and not isVisible(): before the main window itself is shown no dock is
    // visible, but one the layout has shown is no longer hidden.
    for (int i = 0; i < m_tableWindows.size(); ++i)
        if (m_tableWindows[i] == nullptr && docks.value(i) != nullptr && !docks[i]->isHidden())
            EnsureWindow(i);
}

// Tells EnsureWindow how strongly the present owner holds a command: the higher rank keeps it. The
// main window has -1 and yields to any table window; an active memory window or a window outside
// the table has the largest int and never yields.
int CMainWindow::LinkRank(const QAction* action) const
{
    CWindow* owner = OwnerWindow(action);
    if (owner == this) return -1;
    const int index = int(m_tableWindows.indexOf(owner));
    // The active memory window's actions were linked again when it became active.
    if (index < 0 || (qobject_cast<CMemoryWindow*>(owner) && owner->IsActive()))
        return std::numeric_limits<int>::max();
    return index;
}

// Walks up the parent chain from the action to the nearest debug window. A null action, or one
// with no window above it, gives null.
CWindow* CMainWindow::OwnerWindow(const QAction* action)
{
    for (QObject* owner = action ? action->parent() : nullptr; owner != nullptr; owner = owner->parent())
        if (auto* window = qobject_cast<CWindow*>(owner)) return window;
    return nullptr;
}

const char* CMainWindow::WindowName(int index)
{
    return index >= 0 && index < int(std::size(kWindowTable)) ? kWindowTable[index].name : "";
}

// An index outside the table gives QWidget's meta-object, so the result is never null and matches
// no entry of the table.
const QMetaObject* CMainWindow::WindowKind(int index)
{
    return index >= 0 && index < int(std::size(kWindowTable)) ? kWindowTable[index].kind
                                                              : &QWidget::staticMetaObject;
}

// Asks without making the window. An index outside the table counts as not built.
bool CMainWindow::IsWindowBuilt(int index) const
{
    return m_tableWindows.value(index) != nullptr;
}

// Makes every table window first, so the list is complete; that undoes the saving of late windows.
// Code that needs just the existing ones uses m_windows, as SetSrcLanguage and PerformAction do.
const QList<CWindow*>& CMainWindow::GetWindowList()
{
    for (int i = 0; i < m_tableWindows.size(); ++i)
        EnsureWindow(i);
    return m_windows;
}

const QMap<QAction*, CWindow*>& CMainWindow::GetShowActionMap()
{
    GetWindowList();
    return m_showActions;
}

void CMainWindow::MakeWindowOfKind(const QMetaObject* kind)
{
    if (s_instance == nullptr) return;
    for (int i = 0; i < s_instance->m_tableWindows.size(); ++i) {
        // Stops at the first entry of the kind that has no window. For the memory kind, with
        // window 1 existing, a call makes window 2 and the next call makes window 3; once all of
        // them exist nothing happens.
        if (WindowKind(i) != kind || s_instance->m_tableWindows[i] != nullptr) continue;
        // Only a window left to be made late: one not made yet at start is in the making.
        if (s_instance->m_lateWindows[i]) s_instance->EnsureWindow(i);
        return;
    }
}

// Makes the window if it is still missing. Where that is not wanted, test IsWindowBuilt() or the
// member pointer, as ClearInstTraceData does.
CCallGraphWindow* CMainWindow::CallGraphWindow()
{
    return qobject_cast<CCallGraphWindow*>(EnsureWindow(kCallGraphIndex));
}

CInstrTraceWindow* CMainWindow::InstrTraceWindow()
{
    return qobject_cast<CInstrTraceWindow*>(EnsureWindow(kInstrTraceIndex));
}

// Puts off filling a window until it is shown. With no window yet, the fill is kept by index and
// FinishLateWindow hands it over when the window is made, so the caller need not make it.
void CMainWindow::FillWhenShown(int index, std::function<void()> fill)
{
    if (IsWindowBuilt(index))
        FillWhenShown(m_tableWindows[index], std::move(fill));
    else
        m_lateFills.insert(index, std::move(fill));
}
void CMainWindow::ApplyFonts(CWindow* window)
{
    for (int id = 0; id <= kLastFontId; ++id) {
        QFont& font = Gui::GetFont(id);
        window->SetFont(id, font);
        // Font 0 is the one the dock uses as well. The dock gets the font first and its minimum
        // size second, because the width of the title depends on the font.
        if (id != 0) continue;
        if (CDockWindow* dock = qobject_cast<CDockWindow*>(window->parentWidget())) {
            dock->setFont(font);
            dock->setMinimumSize(dock->GetTitleWidth());
        }
    }
}

void CMainWindow::ApplyPendingFonts(CWindow* window)
{
    // remove() reports whether the window was waiting, so its fonts are applied once and later
    // calls cost no more than the lookup.
    if (m_pendingFonts.remove(window)) ApplyFonts(window);
}

bool CMainWindow::AreFontsPending(const CWindow* window) const
{
    return m_pendingFonts.contains(const_cast<CWindow*>(window));
}

void CMainWindow::CreateTimers()
{
    // Creates a timer without starting it. The window is its parent, which frees it with the
    // window and lets StopWindowTimers find it.
    auto make = [this](int interval, bool singleShot) {
        auto* timer = new QTimer(this);
        timer->setInterval(interval);
        timer->setSingleShot(singleShot);
        return timer;
    };
    m_tabBarUpdateTimer = make(200, true);
    m_windowShownTimer = make(10, true);
    m_haltedTimer = make(100, true);
    // The only one that repeats; the other four fire once for each start.
    m_toolbarUpdateTimer = make(200, false);
    m_activateWindowTimer = make(100, true);
}

// Takes 0 to 3 and gives null for anything else. A missing window is made, along with the memory
// windows before it: asking for 3 (table index 10) also makes 8 and 9.
CMemoryWindow* CMainWindow::GetMemoryWindow(int index)
{
    if (index < 0 || index >= 4) return nullptr;
    EnsureWindow(kMemory1Index + index);
    return m_memoryWindows[index];
}

// ---- Connections ----------------------------------------------------------------------------------

bool CMainWindow::ConnectIfPresent(QObject* sender, const char* signal, QObject* receiver, const char* method)
{
    // Both ends are looked up by text at run time, so a misspelt name does not stop the build. A
    // failed lookup is noted in m_unconnected and answered with false.
    const int signalIndex = FindMethod(sender, signal);
    const int methodIndex = FindMethod(receiver, method);
    if (signalIndex >= 0 && methodIndex >= 0) {
        const QMetaMethod signalMethod = sender->metaObject()->method(signalIndex);
        const QMetaMethod slotMethod = receiver->metaObject()->method(methodIndex);
        static const int triggered = QAction::staticMetaObject.indexOfSignal("triggered()");
        auto* action = qobject_cast<QAction*>(sender);
        // Holds only for an action's triggered() connected to this window, which is how a command
        // looks. An action's other connections go through Connect, and other senders are connected
        // plainly.
        if (action && receiver == this && signalIndex == triggered) {
            // A command: the hooks around its slot as Connect makes them, connected by member.
            connect(action, &QAction::triggered, this, &CMainWindow::EnsureForm, Qt::UniqueConnection);
            // Qt calls slots in the order they were connected, so one trigger runs EnsureForm,
            // OnActionTriggered, the command's slot and OnActionPerformed. Reordering these lines
            // changes what runs before and after a command.
            connect(action, &QAction::triggered, this, &CMainWindow::OnActionTriggered);
            QObject::connect(action, signalMethod, this, slotMethod);
            connect(action, &QAction::triggered, this, &CMainWindow::OnActionPerformed);
        } else if (action) {
            Connect(sender, signal, receiver, method);
        } else {
            QObject::connect(sender, signalMethod, receiver, slotMethod);
        }
        return true;
    }
    const auto name = [](QObject* object) {
        return object ? object->metaObject()->className() + QStringLiteral(" ") : QStringLiteral("null ");
    };
    // Skips the leading digit of both texts. An entry reads like "QAction triggered() ->
    // CMainWindow OnActionFileOpenTriggered()", with "null" in place of the class where an object
    // is missing.
    m_unconnected.append(name(sender) + QLatin1String(signal + 1) + QStringLiteral(" -> ") + name(receiver) +
                         QLatin1String(method + 1));
    return false;
}

void CMainWindow::ConnectSignals()
{
    // Installed on the application, so events of all its objects on this thread pass through
    // eventFilter, including the paint that starts the first-show timer.
    qApp->installEventFilter(this);

    connect(m_tabBarUpdateTimer, SIGNAL(timeout()), this, SLOT(OnTabBarUpdateTimerTimeout()));
    connect(m_windowShownTimer, SIGNAL(timeout()), this, SLOT(OnWindowShown()));
    connect(m_haltedTimer, SIGNAL(timeout()), this, SLOT(OnTargetHaltedAndTOElapsed()));
    connect(m_toolbarUpdateTimer, SIGNAL(timeout()), this, SLOT(OnToolbarUpdateTimerTimeout()));
    connect(m_activateWindowTimer, SIGNAL(timeout()), this, SLOT(OnActivateWindowTimeout()));

    ConnectFormActions();
    ConnectWindows();
    // A dock shown before the first paint (a test, a restored layout) reaches its window too.
    ConnectSelectionSignals();
}

void CMainWindow::ConnectFormActions()
{
    QHash<QString, const char*> exceptions;
    for (const SLOT_EXCEPTION& e : kSlotExceptions)
        exceptions.insert(QLatin1String(e.action), e.slot);

    for (QAction* action : GetFormActions()) {
        // Both maps were filled by CreateWindows, which therefore has to run first. The shared
        // slot serves windows that exist and windows still to be made.
        if (m_showActions.contains(action) || m_lateShowActions.contains(action)) {
            ConnectIfPresent(action, SIGNAL(triggered()), this, SLOT(OnActionWindowShowOtherTriggered()));
            continue;
        }
        const QString name = action->objectName();
        // A name without an entry gives a null pointer, the default of value(), and the slot name
        // is then derived below.
        if (const char* slot = exceptions.value(name)) {
            ConnectIfPresent(action, SIGNAL(triggered()), this, slot);
            continue;
        }
        // actionFileOpen -> OnActionFileOpenTriggered()
        const QByteArray slot =
            "1OnAction" + name.mid(int(qstrlen("action"))).toLatin1() + QByteArrayLiteral("Triggered()");
        ConnectIfPresent(action, SIGNAL(triggered()), this, slot.constData());
    }
    // The two panel buttons are not actions, so they are connected without the hooks that surround
    // a command, and they react to the press.
    ConnectIfPresent(resetPanelUi->buttonReset, SIGNAL(pressed()), this, SLOT(OnActionDebugResetTriggered()));
    ConnectIfPresent(connectPanelUi->buttonConnect, SIGNAL(pressed()), this,
                     SLOT(OnActionDebugStartTriggered()));
}

// Connects the signals particular to one table window. It runs at start for the three windows
// concerned and again from FinishLateWindow for one made later.
void CMainWindow::ConnectTableWindow(int index, CWindow* window)
{
    // Not made yet: connected when it is made.
    if (window == nullptr) return;
    if (index == kSourceFilesIndex)
        ConnectIfPresent(window, SIGNAL(FileLocated(QString, QString)), this,
                         SLOT(OnFileLocated(QString, QString)));
    // The Watch window is not among the late ones, so the receiver exists whenever Global Data is
    // connected.
    if (index == kGlobalsIndex)
        ConnectIfPresent(window, SIGNAL(Watch(CSymbol)), m_watchWindow, SLOT(AddSymbol(CSymbol)));
    if (index == kFindResultsIndex)
        ConnectIfPresent(window, SIGNAL(ItemSelected(QString, int, int, int)), m_sourceWindow,
                         SLOT(SelectTextIn(QString, int, int, int)));
}

void CMainWindow::ConnectWindows()
{
    ConnectTableWindow(kSourceFilesIndex, m_sourceFilesWindow);
    ConnectTableWindow(kGlobalsIndex, m_globalsWindow);
    ConnectTableWindow(kFindResultsIndex, m_findResultsWindow);

    CProject* project = CProject::Instance();
    ConnectIfPresent(project, SIGNAL(ModifiedChanged(bool)), this, SLOT(OnProjectModifiedChanged(bool)));
    ConnectIfPresent(project, SIGNAL(Opened(QString)), this, SLOT(OnProjectFileOpened(QString)));
    ConnectIfPresent(project, SIGNAL(Opened(QString)), m_terminalWindow, SLOT(UpdateActions()));
    ConnectIfPresent(project, SIGNAL(Opened(QString)), m_codeProfileWindow, SLOT(RemoveAllFilters()));

    ConnectIfPresent(m_sourceWindow, SIGNAL(ResetExecCounters()), m_codeProfileWindow, SLOT(ClearData()));
    ConnectIfPresent(m_disassemblyWindow, SIGNAL(ResetExecCounters()), m_codeProfileWindow,
                     SLOT(ClearData()));
    ConnectIfPresent(m_callStackWindow, SIGNAL(CallStackChanged()), this, SLOT(OnCallStackChanged()));

    CSemiHost* semiHost = CSemiHost::GetInstance();
    ConnectIfPresent(m_terminalWindow, SIGNAL(EnableSemihosting(bool)), semiHost, SLOT(SetEnabled(bool)));
    ConnectIfPresent(TvFile::CFileWorker::GetInstance(), SIGNAL(FileLoaded(QString, I64, QList<CMemBlock>)),
                     this, SLOT(OnDataFileLoaded(QString, I64, QList<CMemBlock>)));
    ConnectIfPresent(this, SIGNAL(DataFileOpened(QString)), this, SLOT(OnDataFileOpened(QString)));
    ConnectIfPresent(semiHost, SIGNAL(HandlingInterrupt(U32, U32)), this, SLOT(OnSemihostingIRQ(U32, U32)));
    ConnectIfPresent(semiHost, SIGNAL(HandlingInputInterrupt(U32)), this, SLOT(OnSemihostingInputIRQ(U32)));
    // The device thread emits these, queued to the pane on the GUI thread; texts of calls served
    // while the core ran are emitted on the GUI thread and go in at once.
    if (m_terminalWindow != nullptr) {
        // AddText is overloaded, and connecting by member pointer needs the one taking a QString
        // to be picked explicitly.
        const auto addText = qOverload<QString>(&CTerminalWindow::AddText);
        connect(semiHost, &CSemiHost::PrintDebug, m_terminalWindow, addText);
        connect(semiHost, &CSemiHost::PrintError, m_terminalWindow, addText);
    }

    // The other memory windows are registered when they become active.
    const QList<CWindow*> listeners = {this,
                                       m_breakpointWindow,
                                       m_watchpointWindow,
                                       m_terminalWindow,
                                       m_callStackWindow,
                                       m_registerWindow,
                                       m_disassemblyWindow,
                                       m_watchWindow,
                                       m_globalsWindow,
                                       m_localsWindow,
                                       m_instrTraceWindow,
                                       m_callGraphWindow,
                                       m_sourceWindow,
                                       m_sourceFilesWindow,
                                       m_findResultsWindow,
                                       m_codeProfileWindow,
                                       m_dataGraphWindow,
                                       m_memoryWindows[0]};
    for (CWindow* window : listeners)
        m_consoleWindow->AddCommandListener(window);
}

void CMainWindow::ConnectWindowSignals(CWindow* window)
{
    if (!window) return;
    // Lets this run twice for the same window without doubling its calls. Qt can detect duplicates
    // for member functions like those used here, but not for lambdas.
    const auto unique = Qt::UniqueConnection;
    connect(window, &CWindow::StatusTextChanged, this, &CMainWindow::OnWindowStatusChanged, unique);
    connect(window, &CWindow::FloatingStateChanged, this, &CMainWindow::OnWindowFloatingStateChanged, unique);
    if (QDockWidget* dock = qobject_cast<QDockWidget*>(window->parentWidget())) {
        connect(dock, &QDockWidget::visibilityChanged, window, &CWindow::VisibilityChanged, unique);
        // The dock's signals are passed on through the window's own, so code interested in a
        // window need not know its dock. Floating a dock thereby reaches
        // OnWindowFloatingStateChanged, connected above.
        connect(dock, &QDockWidget::topLevelChanged, window, &CWindow::FloatingStateChanged, unique);
    }
}

// ---- First show -----------------------------------------------------------------------------------

bool CMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The paint is used only as a sign that the window is on screen. Returning false lets every
    // event continue to its receiver.
    if (watched == this && event->type() == QEvent::Paint) StartWindowShownTimer();
    FilterInputEvent(watched, event);
    return false;
}

void CMainWindow::setVisible(bool visible)
{
    // Done before the base class shows the window, while fonts can still change sizes ahead of the
    // first layout. A call for a window already visible skips it.
    if (visible && !isVisible()) PrepareShow();
    CWindow::setVisible(visible);
}

void CMainWindow::PrepareShow()
{
    // A copy, because ApplyPendingFonts removes entries from the set during the loop. Windows
    // whose docks are hidden remain in the set until their docks are shown.
    const QList<CWindow*> pending = m_pendingFonts.values();
    for (CWindow* window : pending) {
        const QWidget* dock = window->parentWidget();
        if (dock && !dock->isHidden()) ApplyPendingFonts(window);
    }
    // The resize event showing would send once the layout is laid out, which lays it out again.
    if (testAttribute(Qt::WA_PendingResizeEvent)) {
        QResizeEvent resize(size(), QSize());
        QCoreApplication::sendEvent(this, &resize);
        setAttribute(Qt::WA_PendingResizeEvent, false);
    }
}

void CMainWindow::showEvent(QShowEvent* event)
{
    CWindow::showEvent(event);
    if (m_sizeResetLayoutOnShow) SizeResetLayoutDocks();
    // Off screen a window may be shown without ever being painted.
    if (!m_shownTimerStarted) QTimer::singleShot(kShownFallbackMs, this, [this] { StartWindowShownTimer(); });
}

void CMainWindow::StartWindowShownTimer()
{
    // Called by each paint of the window and by the fallback after 500 ms; the first call wins and
    // the rest return here. Nothing is started once closing has begun.
    if (m_shownTimerStarted || m_closing) return;
    m_shownTimerStarted = true;
    m_windowShownTimer->start();
}

void CMainWindow::OnWindowShown()
{
    if (m_windowShownDone || m_closing) return;
    m_windowShownDone = true;

    SetSeparatorStyle();
    LogProbeLibraryPath();
    // Makes the first visible memory window, in order, the active one, so that it takes the memory
    // commands and listens to the console.
    for (CMemoryWindow* memory : m_memoryWindows) {
        if (memory && memory->IsVisible()) {
            SetActiveMemoryWindow(memory);
            break;
        }
    }

    // The start-up choice, in order: a project file given as argument, a new project with the
    // wizard when there are no recent ones, the most recent project if the preference is 1, and
    // otherwise the welcome screen. The third case may use first() because the second has ruled
    // out an empty list.
    const QString argument = App::GetProjectArgument();
    if (TvFile::GetExtension(argument) == QLatin1String("tvdebug")) {
        Action::Execute(Action::CMD_FileOpen, argument);
    } else if (m_recentProjects.isEmpty()) {
        OnActionFileNewProjectTriggered();
        OnActionFileNewProjectWizardTriggered();
    } else if (U32 value = 0;
               SYSVAR_GetValue(SYSVAR_GetInfo(PREF_START_WITH_MOST_RECENT_PROJ), &value) == 0 && value == 1) {
        Action::Execute(Action::CMD_FileOpen, m_recentProjects.first());
    } else {
        QString picked;
        // The answers 0 to 3 mean new project, wizard, open dialog and the recent project returned
        // in picked. Any other answer leaves the window without opening anything.
        switch (Prompt::RunWelcomeScreen(this, m_recentProjects, Gui::GetFont(Gui::FONT_APP), &picked)) {
        case 0:
            Action::Execute(Action::CMD_FileNewProject);
            break;
        case 1:
            OnActionFileNewProjectTriggered();
            Action::Execute(Action::CMD_FileNewProjectWizard);
            break;
        case 2:
            ShowOpenProjectDialog();
            break;
        case 3:
            Action::Execute(Action::CMD_FileOpen, picked);
            break;
        default:
            break;
        }
    }
    UpdateTraceState();
    Action::ReportUnlinkedActions();
}

void CMainWindow::SetSeparatorStyle()
{
    CDockWindow* console = qobject_cast<CDockWindow*>(ui->dockWidgetConsole);
    // A console dock that draws its own frame needs no separator colour. Otherwise the rule is
    // appended to the window's style sheet, so a second call would append it twice; the done flag
    // in OnWindowShown prevents that.
    if (console && console->HasStyledFrame()) return;
    const QColor dark = palette().color(QPalette::Dark).lighter(115);
    setStyleSheet(styleSheet() + QStringLiteral("\nQMainWindow::separator:vertical {background: ") +
                  dark.name() + QStringLiteral("; width: 1px; height: 1px;}"));
}

void CMainWindow::LogProbeLibraryPath()
{
    if (!m_consoleWindow) return;
    const QString line =
        QStringLiteral("Tarvo software found at: ") + CDevice::GetInstance()->GetTarvoLibPath();
    CConsoleWindow::Print(line, QColor(Qt::transparent), false);
    qDebug().noquote() << line;
}

// ---- Closing --------------------------------------------------------------------------------------

void CMainWindow::closeEvent(QCloseEvent* event)
{
    OnWindowClosed(event);
}

void CMainWindow::OnWindowClosed(QCloseEvent* event)
{
    // A further close event, during or after the shutdown below, is accepted at once, so the steps
    // do not run twice.
    if (m_closing) {
        event->accept();
        return;
    }
    // The answer 2 means cancel: the close is refused before anything has been stopped or saved.
    // The modified test must come first, because QuerySaveProject also returns 2 for an unmodified
    // project.
    if (CProject::Instance()->IsModified() && QuerySaveProject() == 2) {
        event->ignore();
        return;
    }
    // Set before the first step, because stopping the device processes events: timer and show
    // handlers that run then see it and return.
    m_closing = 1;
    StopWindowTimers();
    TvScript::RequestClose();
    SaveSettings();
    SavePerspective();
    // Waits until the device thread has ended, so nothing runs there while the cache is cleared
    // and the program file closed. The fonts go last, after the preferences that describe them are
    // saved.
    StopDevice();
    ICACHE_Clear();
    ElfWrap::Close();
    Gui::SavePreferences();
    SYSVAR_SavePreferences();
    Gui::FreeFonts();
    CWindow::closeEvent(event);
    QApplication::closeAllWindows();
    event->accept();
}

void CMainWindow::StopDevice()
{
    // An open under way holds the job lock: it stops first.
    StopFilling();
    // The opener exists only after a program has been opened. Clearing the opening flag afterwards
    // matters because a stopped open does not get to its normal end.
    if (m_elfOpener != nullptr) {
        // An open stopped here ends as a cancelled one would: its busy cursor goes too.
        if (m_elfOpener->IsRunning() && QApplication::overrideCursor() != nullptr)
            QApplication::restoreOverrideCursor();
        m_elfOpener->Stop();
        CProject::Instance()->SetProgramOpening(false);
    }
    CDevice* device = CDevice::GetInstance();
    // Held around the cancelling, so the job rings cannot change in between. It is released before
    // the wait below, since the device thread may need it to finish.
    device->LockJobs();
    // The posted ring is the fourth beside the three job rings; 4 cancels in all of them.
    device->CancelJobs(JT_ANY, 4);
    device->UnlockJobs();
    // Drops the connections of all the device's signals, so new ones no longer reach the windows
    // while events are processed below.
    device->disconnect();
    device->RequestStop();
    // Every backend call has its own time-out, so the thread ends; the wait needs no limit.
    QElapsedTimer waited;
    waited.start();
    bool logged = false;
    while (device->IsDeviceThreadRunning()) {
        // Events are still handled while waiting, so a call the device thread has queued to this
        // thread can complete. The short sleep keeps the loop from using a whole processor core.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
        if (!logged && waited.elapsed() > kStopWaitLogMs) {
            logged = true;
            App::LogMessage("Waiting for the device thread to stop",
                            MSG_INFO | MSG_TO_STDOUT | MSG_TO_LOGFILE);
        }
    }
    // Tells the destructor that the work is done; a window deleted without having been closed
    // stops the device there.
    m_deviceStopped = true;
}

void CMainWindow::StopWindowTimers()
{
    // The search also reaches timers of the docked windows, which are descendants of this one. The
    // fallback of showEvent is not a QTimer child and is not found; the closing test in
    // StartWindowShownTimer takes care of it.
    for (QTimer* timer : findChildren<QTimer*>())
        timer->stop();
}

// Asks whether to save and returns 2 for cancel. The caller must make sure the project is
// modified, as an unmodified one gives 2 as well. Answer 1 saves to the existing file, or runs
// Save As when there is no path or the file is gone; other answers are passed back unchanged.
int CMainWindow::QuerySaveProject()
{
    CProject* project = CProject::Instance();
    if (!project->IsModified()) return 2;
    const int answer = MsgBox::SaveProjectChanges();
    if (answer != 1) return answer;
    const QString path = project->GetFilePath();
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        SaveProject(path);
        return 1;
    }
    // The result of the command becomes the answer, so a Save As that returns 2 keeps the main
    // window open.
    return int(Action::Execute(Action::CMD_FileSaveProjAs));
}

// ---- Title and window operations ----------------------------------------------------------------

void CMainWindow::UpdateWindowTitle()
{
    const CProject* project = CProject::Instance();
    const QString product = App::GetProductTitle(false, false);
    if (!project->IsOpened()) {
        setWindowTitle(App::GetProductTitle(true, false));
        return;
    }
    const bool connected = CDevice::GetInstance()->IsConnected();
    const QString path = project->GetFilePath();
    QString name = QStringLiteral("New Project");
    // For /work/demo.tvdebug the title shows the full path while disconnected and "demo" once
    // connected. If a program file is set as well, a connected session shows that file instead,
    // without the star for unsaved changes.
    if (!path.isEmpty()) name = connected ? QFileInfo(path).completeBaseName() : path;
    if (connected && !project->GetProgramFile().isEmpty())
        setWindowTitle(product + QStringLiteral(" - ") + project->GetProgramFile());
    else if (project->IsModified())
        setWindowTitle(product + QStringLiteral(" - *") + name);
    else
        setWindowTitle(product + QStringLiteral(" - ") + name);
}

void CMainWindow::OnProjectModifiedChanged(bool)
{
    UpdateWindowTitle();
    UpdateActions();
}

void CMainWindow::SetFont(int id, QFont& font)
{
    // The menu and status bar use font 0 alone; the other ids that ApplyFonts passes to every
    // window are ignored here.
    if (id != 0) return;
    menuBar()->setFont(font);
    menuBar()->adjustSize();
    if (m_statusBar) {
        m_statusBar->SetFont(font);
        m_statusBar->adjustSize();
    }
    // Style sheets take a new font only when they are set again; a widget not polished yet takes
    // it when it is (setting a sheet again repolishes, which costs much while the window is made).
    if (testAttribute(Qt::WA_WState_Polished)) setStyleSheet(styleSheet());
    for (QWidget* child : findChildren<QWidget*>()) {
        if (!child->styleSheet().isEmpty() && child->testAttribute(Qt::WA_WState_Polished))
            child->setStyleSheet(child->styleSheet());
    }
}

void CMainWindow::SetPreference(int id, int)
{
    // FinishLateWindow sends the preferences to the main window too, so this first runs inside
    // CreateWindows, before the timers exist and signals are connected. UpdateTraceState has to
    // cope with that.
    if (id == PREF_SHOW_SRC_CODE_PROFILE || id == PREF_SHOW_ASM_CODE_PROFILE) UpdateTraceState();
}

void CMainWindow::SetSrcLanguage(ELF_SRC_LANG language)
{
    // Remembered so that a window made later receives the same language from FinishLateWindow.
    // Until the first call there is none to pass on.
    m_srcLanguageSet = true;
    m_srcLanguage = language;
    for (CWindow* window : m_windows) {
        if (window != this) window->SetSrcLanguage(language);
    }
}

I64 CMainWindow::PerformAction(int id, const QVariant& a1, const QVariant& a2, const QVariant& a3,
                               const QVariant& a4)
{
    // Asks the existing windows in creation order; the first answer other than -1 ends the search,
    // and -1 means that none handled the command. This window is skipped because it would call
    // itself without end. A window not made yet is not asked.
    for (CWindow* window : m_windows) {
        if (window == this) continue;
        const I64 result = window->PerformAction(id, a1, a2, a3, a4);
        if (result != -1) return result;
    }
    return -1;
}

// Keeps at most one of the two code views active by switching the other off. Windows of any other
// kind are ignored, and the previous choice stands.
void CMainWindow::SetActiveCodeView(CWindow* window)
{
    if (!window) return;
    if (window == m_sourceWindow) {
        m_sourceWindow->SetActive(true);
        if (m_disassemblyWindow) m_disassemblyWindow->SetActive(false);
    } else if (window == m_disassemblyWindow) {
        m_disassemblyWindow->SetActive(true);
        if (m_sourceWindow) m_sourceWindow->SetActive(false);
    }
}

void CMainWindow::SetActiveMemoryWindow(CWindow* window)
{
    const auto end = std::end(m_memoryWindows);
    // Returns for null, for a window that is not a memory window and for the one already active,
    // so commands are not linked again without need.
    if (!window || std::find(std::begin(m_memoryWindows), end, window) == end || window->IsActive()) return;
    for (CMemoryWindow* memory : m_memoryWindows) {
        // One not made yet is neither active nor listening.
        if (memory == window || memory == nullptr) continue;
        memory->SetActive(false);
        m_consoleWindow->RemoveCommandListener(memory);
    }
    window->SetActive(true);
    m_consoleWindow->AddCommandListener(window);
    // Points the memory commands at the actions of the newly active window. LinkRank counts on
    // this when it lets an active memory window keep its commands.
    Action::LinkWindowActions(window);
}

// ---- Other slots ----------------------------------------------------------------------------------

void CMainWindow::OnWindowStatusChanged()
{
    CWindow* window = qobject_cast<CWindow*>(sender());
    // Only the window with the focus may write to the status bar, so background updates do not
    // replace its text. If that window has no text, the source window's is shown.
    if (!window || !window->HasFocus() || !m_statusBar) return;
    QString text = window->GetStatusText();
    if (text.isEmpty() && m_sourceWindow) text = m_sourceWindow->GetStatusText();
    m_statusBar->SetActiveWindowStatus(text);
}

void CMainWindow::OnWindowMenuActionTriggered(QAction* action)
{
    if (!action) return;
    // The entry names its window by identity; one closed since the menu was built is gone.
    const quintptr entry = action->data().value<quintptr>();
    // The stored number is compared with the windows that exist and is never turned back into a
    // pointer, so an outdated entry simply matches nothing.
    for (CWindow* window : m_windows) {
        if (window != this && quintptr(window) == entry) {
            RaiseDock(window);
            return;
        }
    }
}

void CMainWindow::OnSemihostingIRQ(U32, U32)
{
    // Held back while a halt is shown, so this message does not replace the one about the halt.
    if (m_statusBar && !m_haltShown)
        m_statusBar->SetStatusMessage(QStringLiteral("Processing Semihosting Request..."));
}

void CMainWindow::OnSemihostingInputIRQ(U32)
{
    if (m_terminalWindow && m_terminalWindow->GetInputField()) m_terminalWindow->GetInputField()->setFocus();
}

void CMainWindow::ClearInstTraceData()
{
    // A window not made yet has nothing of its own to clear.
    if (m_instrTraceWindow != nullptr)
        m_instrTraceWindow->ClearData();
    else
        CInstrTraceWindow::ClearTraceBuffers();
}

void CMainWindow::ClearCodeProfileData()
{
    if (m_codeProfileWindow) m_codeProfileWindow->ClearData();
}

void CMainWindow::OnDeviceLogMsg(const char* text, U32 flags)
{
    if (App::HasLogDestination(flags)) App::LogMessage(text, flags);
}

// ---- Session modes, dock tabs, the Window menu and the toolbar buttons --------------------------
