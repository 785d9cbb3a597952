/*
 * Shows sampled target memory as a set-up table, a plot and a list of samples, and drives the
 * sampling behind them. One timer asks the device for new data, whose arrival fills a ring buffer;
 * a second, faster timer has the set-up model turn ring records into series points and repaints
 * the current page at a limited rate. A changed set of expressions or a new rate restarts sampling
 * from empty data, and reads are ignored until the start is reported. The form may be built later
 * than the window, so code reachable before then tests ui first.
 */
#include "gui/analysis/DataGraphWindow.h"

#include "app/NumberText.h"
#include "app/SysVar.h"
#include "app/ValueText.h"
#include "device/Device.h"
#include "expr/Symbol.h"
#include "files/TvFile.h"
#include "gui/analysis/DataGraphSamplesDataModel.h"
#include "gui/analysis/DataGraphSeries.h"
#include "gui/analysis/DataGraphSetupDataModel.h"
#include "gui/framework/ActionRows.h"
#include "gui/framework/Colors.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/framework/InputDialog.h"
#include "gui/framework/ItemDelegate.h"
#include "gui/framework/Look.h"
#include "gui/framework/MessageBox.h"
#include "gui/framework/TreeView.h"
#include "script/Action.h"
#include "ui_DataGraphWindow.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>
#include <atomic>
#include <limits>

namespace {

// Both intervals are in milliseconds. The update timer ticks far more often than work is due;
// OnUpdateTimerTimeout() spaces each of its tasks by the clock.
constexpr int kReadInterval = 25;
constexpr int kUpdateInterval = 1;
// An index into the time scale combo box, not a time.
constexpr int kTimeScaleDefault = 15;
constexpr int kToolButtonWidth = 24;
// The DWARF tags 0x0f and 0x10. IsAddressValue() accepts a type code in this numbering as well as
// the TC_ constants.
constexpr U32 kDwarfTagPointer = 15;
constexpr U32 kDwarfTagReference = 16;

I64 SystemClock()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Atomic, so a clock exchanged by SetClock() is seen whole by whichever thread calls Now().
std::atomic<CDataGraphWindow::Clock> g_dataGraphClock{&SystemClock};

// Decides the first display format of a new row: SetDefaultDisplayFormats() shows addresses in
// hexadecimal and other values in decimal.
bool IsAddressValue(const CSymbol& symbol)
{
    const U32 code = symbol.GetTypeCode();
    return symbol.IsPointer() || symbol.IsReference() || code == CSymbol::TC_POINTER ||
           code == CSymbol::TC_REFERENCE || code == kDwarfTagPointer || code == kDwarfTagReference;
}

} // namespace

// ---- Construction ---------------------------------------------------------------------------------

CDataGraphWindow::CDataGraphWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("DataGraphWindow"), flags)
{
    SetClearOnHide(false);
    SetClearOnDisconnect(false);
    m_contentsModifiable = true;

    // The models exist from here on, before the form does, so expressions can be added and samples
    // gathered while the window has never been shown.
    setupModel = new CDataGraphSetupDataModel(this);
    samplesModel = new CDataGraphSamplesDataModel(this);

    resize(600, 400);
    setWindowIcon(Gui::GetIcon(QStringLiteral(":/Resources/Icons/window-symbol-trace.png")));
    // The actions must exist before they are renamed and linked below and before ConnectSignals()
    // connects them.
    MakeActions();
    setAcceptDrops(true);
    setWindowTitle(QStringLiteral("Data Graph"));
    setContextMenuPolicy(Qt::CustomContextMenu);
    if (actionWinAdd) {
        actionWinAdd->setText(QStringLiteral("Add &Symbol..."));
        actionWinAdd->setIcon(Gui::GetIcon(QStringLiteral("symbol-plus.png")));
    }
    if (actionWinClear) actionWinClear->setText(QStringLiteral("Remove All"));
    Action::LinkWindowActions(this);
    for (int state : {STATE_RUNNING, STATE_HALTED, STATE_NOT_CONNECTED})
        SetEmptyWindowText(QStringLiteral("Not supported"), state);

    readTimer = new QTimer(this);
    readTimer->setInterval(kReadInterval);
    updateTimer = new QTimer(this);
    updateTimer->setInterval(kUpdateInterval);

    CDataGraphWindow::ConnectSignals();
    LoadSettings();
    // A window made hidden builds its tabs, plot and tables on its first show.
    if (DeferForm()) return;
    SetUpForm();
    CDataGraphWindow::Clear();
    ClearCurrentIndex();
    SelectTabView(kPageSetup);
    UpdateTab(kPageSetup);
}

void CDataGraphWindow::MakeActions()
{
    constexpr Qt::ShortcutContext kWindow = Qt::WindowShortcut;
    const ActionInfo infos[] = {
        {"actionDataGraphResetView", "&Reset View", "Reset View",
         ":/Resources/Icons/magnifier-zoom-actual.png", nullptr},
        {"actionDataGraphRemove", "&Remove", "Remove Selected Item", ":/Resources/Icons/cross-script.png",
         nullptr, false, false, "Remove Symbol from Watched Data"},
        {"actionDataGraphReset", "Clea&r Data", "Resets the Window's Data Contents", nullptr, nullptr},
        {"actionDataGraphResetColors", "Reset &Colors", "Resets the Graph Colors",
         ":/Resources/Icons/colors-reset.png", nullptr},
        {"actionDataGraphShowGraph", "&Show", "Show Selected Graph Only", nullptr, nullptr},
        {"actionDataGraphHideAll", "&Hide All", "Hide all Graphs", nullptr, nullptr},
        {"actionDataGraphShowAll", "Show &All", "Show all Graphs", nullptr, nullptr},
        {"actionDataGraphZoomIntoRegion", "&Zoom Into Region", "Zoom Into Region",
         ":/Resources/Icons/magnifier-zoom-fit.png", nullptr, true},
        {"actionDataGraphZoomOut", "Zoom &Out", "Zoom Out", ":/Resources/Icons/minus-white.png", nullptr},
        {"actionDataGraphConfigure", "&Configure...", "Resets the Window's Data Contents",
         ":/Resources/Icons/gear--pencil.png", nullptr},
        {"actionDataGraphZoomIn", "Zoom &In", "Zoom In", ":/Resources/Icons/plus-white.png", nullptr},
        {"actionDataGraphShowToolbar", "&Toolbar", "Show Toolbar", ":/Resources/Icons/ui-toolbar.png",
         nullptr, true, true},
        {"actionDataGraphScaleYUp", "Scale &Up", "Scale Y Up", nullptr, nullptr},
        {"actionDataGraphScaleYDown", "Scale &Down", "Scale Y Down", nullptr, nullptr},
        {"actionDataGraphResetYScale", "&Reset Scale", "Reset Y Scale", nullptr, nullptr},
        {"actionDataGraphSetColor", "&Set Color...", "Set Graph Color", ":/Resources/Icons/paint-brush.png",
         nullptr},
        {"actionDataGraphDrawPoints", "Draw Points", "Draw Points", nullptr, nullptr, true, false, nullptr,
         true, kWindow},
        {"actionDataGraphGotoTime", "&Goto Time...", "Goto Time", ":/Resources/Icons/clock-frame.png",
         nullptr, false, false, nullptr, true, kWindow},
        {"actionDataGraphExport", "&Export...", "Export", ":/Resources/Icons/drive-download.png", nullptr,
         false, false, nullptr, true, kWindow},
    };
    // Matched with infos by position: the action made from entry n is stored through pointer n. An
    // action inserted or moved in one list has to take the same place in the other, or menu texts
    // and slots end up on the wrong members.
    QAction** const targets[] = {
        &actionDataGraphResetView,   &actionDataGraphRemove,         &actionDataGraphReset,
        &actionDataGraphResetColors, &actionDataGraphShowGraph,      &actionDataGraphHideAll,
        &actionDataGraphShowAll,     &actionDataGraphZoomIntoRegion, &actionDataGraphZoomOut,
        &actionDataGraphConfigure,   &actionDataGraphZoomIn,         &actionDataGraphShowToolbar,
        &actionDataGraphScaleYUp,    &actionDataGraphScaleYDown,     &actionDataGraphResetYScale,
        &actionDataGraphSetColor,    &actionDataGraphDrawPoints,     &actionDataGraphGotoTime,
        &actionDataGraphExport};
    Gui::MakeActionRows(infos, targets, [this](const ActionInfo& info) { return MakeAction(info); });
}

void CDataGraphWindow::BuildDeferredForm()
{
    SetUpForm();
    // What the window gathered while hidden (graphs, samples) stays: the plot is laid out for it.
    // An empty window starts as one built at once.
    if (setupModel->expressions.isEmpty()) setupModel->ResetModel();
    // The models may have been filled while there was no view, so the list and the plot layout are
    // brought up to date before a page is selected.
    samplesModel->Refresh();
    UpdateLayout();
    UpdateActions();
    emit ContentChanged();
    ClearCurrentIndex();
    SelectTabView(kPageSetup);
    UpdateTab(kPageSetup);
    RestorePendingHeaderState();
}

void CDataGraphWindow::SetUpForm()
{
    ui = std::make_unique<Ui::DataGraphWindow>();
    ui->setupUi(this);
    ConnectFormSignals();
    ui->frameCanvas->setFocusProxy(ui->Canvas);
    // The canvas paints every pixel itself.
    ui->Canvas->setAttribute(Qt::WA_OpaquePaintEvent);
    // The legend and the scroll bars show once there is something to show in them.
    ui->frameLegend->hide();
    // The legend floats over the canvas rather than taking a cell of its grid.
    ui->gridLayoutCanvas->removeWidget(ui->frameLegend);
    ui->horizontalScrollBar->hide();
    ui->verticalScrollBar->hide();
    SetupViews();
    BuildToolBar();
    FillSampleRateCombo();
    // The combo boxes start outside the bar; FitToolBar() puts them back once the window is shown
    // and the width allows it.
    if (toolBar && comboBoxAction) toolBar->removeAction(comboBoxAction);
    ApplyTabBarStyle();
    {
        // The default scale is where the plot starts, not a change of it.
        const QSignalBlocker block(ui->comboBoxTimeScale);
        ui->comboBoxTimeScale->setCurrentIndex(kTimeScaleDefault);
    }
}

CDataGraphWindow::~CDataGraphWindow()
{
    SaveSettings();
}

CDataGraphWindow* CDataGraphWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CDataGraphWindow>(parent);
}

// A null clock brings back the system clock, so Now() has a function to call in either case.
void CDataGraphWindow::SetClock(Clock clock)
{
    g_dataGraphClock.store(clock ? clock : &SystemClock);
}

I64 CDataGraphWindow::Now()
{
    return g_dataGraphClock.load()();
}

void CDataGraphWindow::SetupViews()
{
    // The Samples list: a framework view for its header only; the window paints and drives it.
    SetView(ui->treeViewSamples, false);
    SetSortingEnabled(true);
    SetModel(samplesModel);
    SetItemDelegateMode(false);
    ui->treeViewSamples->disconnect(this);
    if (QItemSelectionModel* selection = ui->treeViewSamples->selectionModel()) selection->disconnect(this);
    if (QAbstractItemModel* model = ui->treeViewSamples->model()) disconnect(model, nullptr, this, nullptr);
    for (QScrollBar* bar :
         {ui->treeViewSamples->horizontalScrollBar(), ui->treeViewSamples->verticalScrollBar()})
        bar->disconnect(this);

    SetView(ui->treeViewSetup, false);
    SetSortingEnabled(true);
    SetModel(setupModel);
    SetItemDelegateMode(true);
    SetColumnSyntaxMode(1, 2);
    SetColumnMonospaced(0, 2);
    for (int column = 1; column < CDataGraphSetupDataModel::kColumnCount; ++column)
        SetColumnMonospaced(column, 1);

    ui->treeViewSetup->setContextMenuPolicy(Qt::CustomContextMenu);
    ui->treeViewSamples->setContextMenuPolicy(Qt::CustomContextMenu);
    ui->treeViewSetup->setDragDropMode(QAbstractItemView::DragDrop);
    SetSyntaxColoring(true);
    setFocusProxy(ui->treeViewSetup->viewport());
    setFocusProxy(ui->treeViewSamples->viewport());

    ui->treeViewSetup->addActions({actionWinAdd, actionDataGraphRemove, actionDataGraphReset,
                                   actionDataGraphConfigure, actionWinClear});
    ui->treeViewSamples->addActions({actionDataGraphGotoTime, actionDataGraphExport});
    ui->frameLegend->addAction(actionDataGraphShowGraph);
    ui->pageGraphs->addActions({actionDataGraphShowAll, actionDataGraphHideAll, actionDataGraphResetColors,
                                actionDataGraphSetColor, actionDataGraphResetView, actionDataGraphShowToolbar,
                                actionDataGraphZoomIntoRegion, actionDataGraphZoomIn, actionDataGraphZoomOut,
                                actionDataGraphScaleYUp, actionDataGraphScaleYDown,
                                actionDataGraphResetYScale, actionDataGraphReset, actionDataGraphConfigure,
                                actionDataGraphDrawPoints, actionDataGraphGotoTime, actionDataGraphExport});
}

void CDataGraphWindow::BuildToolBar()
{
    toolBar = new QToolBar(ui->frameTabBar);
    // The tabs keep their own width; the tool bar takes the rest.
    ui->tabWidget->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    if (auto* tabBarLayout = qobject_cast<QBoxLayout*>(ui->frameTabBar->layout()))
        tabBarLayout->setStretchFactor(ui->frameToolBar, 1);
    QLayout* layout = ui->frameToolBar->layout();
    if (layout) {
        // The frame with the combo boxes becomes the widget of one action, so that FitToolBar()
        // can take the group out and put it back as a single item. It must leave its old layout
        // first. The action owns the frame from setDefaultWidget() on.
        comboBoxAction = new QWidgetAction(this);
        layout->removeWidget(ui->frameComboBoxes);
        ui->frameComboBoxes->setParent(toolBar);
        comboBoxAction->setDefaultWidget(ui->frameComboBoxes);
        toolBar->addAction(comboBoxAction);
        layout->addWidget(toolBar);
    }
    toolBar->addWidget(new QLabel(QStringLiteral(" "), toolBar));
    toolBar->addAction(actionDataGraphZoomIn);
    toolBar->addAction(actionDataGraphZoomOut);
    // Without minimum widths these widgets can shrink with the window, down to the point where
    // FitToolBar() removes the combo boxes.
    for (QWidget* widget :
         {static_cast<QWidget*>(ui->frameComboBoxes), static_cast<QWidget*>(ui->comboBoxSampleRate),
          static_cast<QWidget*>(ui->comboBoxTimeScale), static_cast<QWidget*>(ui->frameToolBar)})
        widget->setMinimumWidth(0);
    toolBar->setStyleSheet(QStringLiteral("QToolBar { border: 0px }"));
    // Auto-repeat lets a zoom button held down keep zooming. The loop reaches just the buttons
    // that exist by now, so it stands after the zoom actions were added.
    for (QToolButton* button : ui->frameToolBar->findChildren<QToolButton*>()) {
        button->setAutoRepeat(true);
        button->setFixedWidth(kToolButtonWidth);
    }
}

void CDataGraphWindow::FitToolBar()
{
    if (!toolBar || !comboBoxAction) return;
    // Needed are the combo boxes at their preferred width, one character and both zoom buttons:
    // with a hint of 200, a character of 8 and buttons of 24 pixels, the bar must be wider than
    // 256. The hint is used because it stays meaningful while the frame is out of the bar.
    const bool room = ui->frameToolBar->width() >
                      charWidth + ui->frameComboBoxes->sizeHint().width() + 2 * kToolButtonWidth;
    const bool present = toolBar->actions().contains(comboBoxAction);
    if (room && !present) {
        // Inserted before the first action, so the combo boxes return to the left end rather than
        // behind the zoom buttons.
        const QList<QAction*> actions = toolBar->actions();
        toolBar->insertAction(actions.isEmpty() ? nullptr : actions.first(), comboBoxAction);
    } else if (!room && present) {
        toolBar->removeAction(comboBoxAction);
    }
    toolBar->setMinimumWidth(kToolButtonWidth);
}

// Each item carries the system variable's value as its data; the current rate is looked up by that
// value here and in SetPreference(), not by its text. If the variable cannot be read or its value
// is no choice, the selection is left as the filling made it.
void CDataGraphWindow::FillSampleRateCombo()
{
    QComboBox* combo = ui->comboBoxSampleRate;
    const SYSVAR_INFO* info = SYSVAR_GetInfo(VAR_HSS_SPEED);
    const QStringList names = SYSVAR_GetChoiceNames(info);
    const QList<U32> values = SYSVAR_GetChoiceValues(info);
    const QSignalBlocker block(combo);
    combo->clear();
    for (qsizetype i = 0; i < names.size() && i < values.size(); ++i)
        combo->addItem(names.at(i), values.at(i));
    U32 current = 0;
    if (SYSVAR_GetValue(info, &current) < 0) return;
    const int found = combo->findData(current);
    if (found >= 0) combo->setCurrentIndex(found);
}

// Without a form the page is -1, which UpdateTab() ignores.
int CDataGraphWindow::CurrentPage() const
{
    return ui ? ui->stackedWidget->currentIndex() : -1;
}

// Exchanges just the two pointers. Callers use it to run a step with another table as the current
// one and then put the saved pair back.
void CDataGraphWindow::MakeCurrentView(QAbstractItemView* view, CTableModel* model)
{
    m_view = view;
    m_model = model;
}

// Connects what exists without the form: timers and actions. Signals of the form's widgets wait
// for ConnectFormSignals(), since the form may come much later.
void CDataGraphWindow::ConnectSignals()
{
    Connect(readTimer, SIGNAL(timeout()), this, SLOT(OnReadTimerTimeout()));
    Connect(updateTimer, SIGNAL(timeout()), this, SLOT(OnUpdateTimerTimeout()));
    const struct
    {
        QAction* action;
        const char* slot;
    } actions[] = {
        {actionDataGraphReset, SLOT(OnActionResetTriggered())},
        {actionDataGraphRemove, SLOT(OnActionRemoveTriggered())},
        {actionDataGraphZoomIntoRegion, SLOT(OnActionZoomToolTriggered())},
        {actionDataGraphZoomIn, SLOT(OnActionZoomInTriggered())},
        {actionDataGraphZoomOut, SLOT(OnActionZoomOutTriggered())},
        {actionDataGraphShowToolbar, SLOT(OnActionShowToolbarTriggered())},
        {actionDataGraphResetView, SLOT(OnActionResetViewTriggered())},
        {actionDataGraphConfigure, SLOT(OnActionConfigureTriggered())},
        {actionDataGraphDrawPoints, SLOT(OnActionDrawPointsTriggered())},
        {actionDataGraphShowAll, SLOT(OnActionShowAllTriggered())},
        {actionDataGraphHideAll, SLOT(OnActionHideAllTriggered())},
        {actionDataGraphShowGraph, SLOT(OnActionShowGraphTriggered())},
        {actionDataGraphSetColor, SLOT(OnActionSetColorTriggered())},
        {actionDataGraphResetColors, SLOT(OnActionResetColorsTriggered())},
        {actionDataGraphScaleYUp, SLOT(OnActionScaleYUpTriggered())},
        {actionDataGraphScaleYDown, SLOT(OnActionScaleYDownTriggered())},
        {actionDataGraphResetYScale, SLOT(OnActionResetYScaleTriggered())},
        {actionDataGraphExport, SLOT(OnActionExportTriggered())},
        {actionDataGraphGotoTime, SLOT(OnActionGotoTimeTriggered())},
    };
    for (const auto& a : actions)
        Connect(a.action, SIGNAL(triggered()), this, a.slot);
}

void CDataGraphWindow::ConnectFormSignals()
{
    for (QScrollBar* bar : {ui->verticalScrollBar, ui->horizontalScrollBar})
        Connect(bar, SIGNAL(actionTriggered(int)), this, SLOT(OnScrollBarActionTriggered(int)));
    for (QScrollBar* bar : {ui->horizontalScrollBar, ui->verticalScrollBar})
        Connect(bar, SIGNAL(valueChanged(int)), this, SLOT(OnScrollBarValueChanged()));
    for (QScrollBar* bar : {ui->verticalScrollBarSamples, ui->treeViewSamples->horizontalScrollBar()})
        Connect(bar, SIGNAL(valueChanged(int)), this, SLOT(OnScrollBarValueListValueChanged()));
    // The tab bar switches the stacked page, and it is the page change that reaches
    // OnTabIndexChanged(), so CurrentPage() is already the new page there.
    Connect(ui->tabWidget, SIGNAL(currentChanged(int)), ui->stackedWidget, SLOT(setCurrentIndex(int)));
    Connect(ui->stackedWidget, SIGNAL(currentChanged(int)), this, SLOT(OnTabIndexChanged(int)));
    Connect(ui->comboBoxTimeScale, SIGNAL(currentIndexChanged(int)), this,
            SLOT(OnComboBoxTimeScaleIdxChanged(int)));
    // activated() is emitted for a choice by the user only, so selecting an item from code, as
    // SetPreference() does, sends no new rate command.
    Connect(ui->comboBoxSampleRate, SIGNAL(activated(int)), this,
            SLOT(OnComboBoxSamplingRateValueChanged(int)));
    Connect(ui->comboBoxClearEvent, SIGNAL(currentIndexChanged(int)), this,
            SLOT(OnComboBoxClearEventIndexChanged(int)));
    // eventFilter() paints these widgets and takes their mouse, wheel and key input, so without
    // the filter the plot, the legend and the list would stay blank and dead.
    for (QObject* watched :
         {static_cast<QObject*>(ui->Canvas), static_cast<QObject*>(ui->frameLegend),
          static_cast<QObject*>(ui->stackedWidget), static_cast<QObject*>(ui->treeViewSamples->viewport())})
        watched->installEventFilter(this);
}

// ---- Time base ------------------------------------------------------------------------------------

U64 CDataGraphWindow::GetRelativeTimestamp(U64 index)
{
    if (!setupModel) return 0;
    // While the ring still holds its first record, asking for index 0 fixes the origin. Once it
    // has wrapped, the stored origin stays, so times do not shift as old records are overwritten:
    // with an origin of 5000 and an oldest record stamped 9000, index 0 is at 4000.
    if (index == 0 && hssBuffer.GetCount() > 0 && !hssBuffer.HasWrapped())
        setupModel->timeOrigin = hssBuffer.GetTimestamp(0);
    const U64 stamp = index < hssBuffer.GetCount() ? hssBuffer.GetTimestamp(index) : 0;
    // An index out of range, or a record older than the origin, is at time 0.
    return stamp > setupModel->timeOrigin ? stamp - setupModel->timeOrigin : 0;
}

U64 CDataGraphWindow::GetLastRelativeTimestamp()
{
    if (!setupModel) return 0;
    const U64 count = hssBuffer.GetCount();
    return count ? GetRelativeTimestamp(count - 1) : 0;
}

// Returns the index of the last record not after the time, or -1 when there is none: an empty
// ring, a negative or NaN time, or a time before the first record. The time is relative, as
// GetRelativeTimestamp() gives it.
I64 CDataGraphWindow::FindSampleAtTime(double time)
{
    if (!setupModel) return -1;
    const U64 count = hssBuffer.GetCount();
    if (count == 0 || std::isnan(time) || time < 0) return -1;
    // As a double this literal rounds to 2^64, so anything reaching it is clamped first; the cast
    // of a larger value would be undefined.
    constexpr double kLargest = 18446744073709551615.0;
    const U64 relative = time >= kLargest ? std::numeric_limits<U64>::max() : U64(time);
    const U64 origin = setupModel->timeOrigin;
    // The addition saturates, since a wrapped sum would turn a very late time into a very early
    // one.
    const U64 absolute = relative > std::numeric_limits<U64>::max() - origin ? std::numeric_limits<U64>::max()
                                                                             : relative + origin;
    U64 found = absolute;
    const U64 first = hssBuffer.FindSampleByTime(&found);
    // The ring answers the first record not before the time; the graph wants the last not after.
    if (first < count && hssBuffer.GetTimestamp(first) == absolute) return I64(first);
    // With an origin of 0 and records at 100, 200 and 300, time 250 makes the ring answer index 2
    // and the result 1; time 200 is an exact hit at 1 and has returned above; time 50 gives 0 - 1
    // = -1.
    return I64(first) - 1;
}

// ---- Series ---------------------------------------------------------------------------------------

int CDataGraphWindow::GetSeriesCount() const
{
    return setupModel ? setupModel->GetSeriesCount() : 0;
}

CDataGraphSeries& CDataGraphWindow::GetSeries(int row)
{
    if (setupModel) return setupModel->GetSeries(row);
    static CDataGraphSeries placeholder;
    // The same contract as in the model: callers may write to the result and must test its valid
    // flag. It is renewed on each call, so earlier writes do not last.
    placeholder = CDataGraphSeries();
    placeholder.valid = false;
    return placeholder;
}

QString CDataGraphWindow::FormatValue(int row, double value, U32 format)
{
    return setupModel ? setupModel->FormatValue(row, value, format) : QString();
}

// ---- Expressions ----------------------------------------------------------------------------------

void CDataGraphWindow::Add(QString expression)
{
    AddSymbols({expression});
}

void CDataGraphWindow::AddSymbols(const QStringList& expressions)
{
    CDevice* device = CDevice::GetInstance();
    // Only a message: the expressions are added to the table all the same.
    if (device->IsConnected() && !device->CanAccessMemWhileRunning())
        CConsoleWindow::Print(QStringLiteral("Data Graph unavailable: hardware setup does not support "
                                             "background memory access."),
                              Gui::GetColor(Gui::COLOR_LOGGING_ERROR), false);
    const QStringList texts = FilterNewExpressions(expressions);
    if (texts.isEmpty()) return;
    if (setupModel) {
        // The number of new rows is measured, not taken from the texts, because the model refuses
        // some. New rows stand at the end, which is where SetDefaultDisplayFormats() looks for
        // them.
        const int before = setupModel->GetSeriesCount();
        setupModel->AddExpressions(texts);
        SetDefaultDisplayFormats(setupModel->GetSeriesCount() - before);
    }
    if (samplesModel) samplesModel->Refresh();
    emit ContentChanged();
}

QStringList CDataGraphWindow::FilterNewExpressions(const QStringList& expressions) const
{
    QStringList result;
    for (const QString& text : expressions) {
        bool known = false;
        // Expressions are compared as text, so two spellings of the same variable count as two
        // rows.
        for (int row = 0; setupModel && row < setupModel->GetSeriesCount() && !known; ++row)
            known = setupModel->GetExpression(row).GetText() == text;
        if (!known) result.append(text);
    }
    return result;
}

void CDataGraphWindow::SetDefaultDisplayFormats(int count)
{
    if (!setupModel) return;
    const int rows = setupModel->GetSeriesCount();
    // Walks back from the last row: with 5 rows of which 2 are new, rows 4 and 3 are set and the
    // formats chosen for the older rows stay.
    for (int row = rows - 1; row >= 0 && row >= rows - count; --row) {
        const CExpression& expression = setupModel->GetExpression(row);
        const CSymbol& result = expression.GetResultSymbol();
        if (expression.GetText().isEmpty() && result.GetName().isEmpty()) continue;
        const U8 format = IsAddressValue(result) ? DISPLAY_FORMAT_HEX : DISPLAY_FORMAT_DEC;
        SetItemDisplayFormat(setupModel->index(row, 0), format, false);
    }
}

// Takes out the first row whose text matches exactly; an unknown text changes nothing and leaves
// the sampling running. Since the merged ranges change with the row, the sampling is restarted,
// which also empties the data of the remaining rows.
void CDataGraphWindow::Remove(QString expression)
{
    if (!setupModel) return;
    for (int row = 0; row < setupModel->GetSeriesCount(); ++row) {
        if (setupModel->GetExpression(row).GetText() != expression) continue;
        setupModel->RemoveRow(row);
        samplesModel->Refresh();
        AutoSizeColumns(true);
        RestartSampling();
        emit ContentChanged();
        return;
    }
}

// Only schedules the stop and does not wait for it, so reads of the old sampling can still arrive
// afterwards. Without a connection there is nothing to do, which is why it has to be called before
// the device is gone.
void CDataGraphWindow::StopSampling()
{
    CDevice* device = CDevice::GetInstance();
    if (!device->IsConnected()) return;
    DEVICE_JOB job{};
    job.type = JT_STOP_HSS;
    device->ScheduleJob(&job);
}

// The order matters: timers off, so that no tick works on data about to go; stop job; data
// emptied; start job. The start is reported later, and OnDeviceStartHSSDone() then runs the timers
// again. When the model has nothing to sample, no start is scheduled.
void CDataGraphWindow::RestartSampling()
{
    readTimer->stop();
    updateTimer->stop();
    if (!setupModel) {
        OnActionResetTriggered();
        return;
    }
    StopSampling();
    OnActionResetTriggered();
    // Reads that were under way for the old sampling would arrive in the old record layout.
    // OnDeviceReadHSSDone() discards them until the start is reported as done or failed.
    dropReadsBeforeStart = true;
    setupModel->StartSampling();
}

// Sends the rate as a command and changes nothing itself; the window adapts when SetPreference()
// is called with kPrefSamplingSpeed.
void CDataGraphWindow::SetSamplingFrequency(const QString& text)
{
    Action::SetArgs(Action::CMD_EditSysVar, QStringLiteral("VAR_HSS_SPEED"), text);
    Action::Trigger(Action::CMD_EditSysVar);
}

// ---- Framework overrides --------------------------------------------------------------------------

void CDataGraphWindow::Clear()
{
    ClearCurrentIndex();
    OnActionResetViewTriggered();
    OnActionResetTriggered();
    // The set-up table is made current for the model reset, and the pair in use before is put back
    // afterwards, so clearing does not switch the page's view. Before the form exists the view is
    // null.
    QAbstractItemView* view = m_view;
    CTableModel* model = m_model;
    MakeCurrentView(ui ? ui->treeViewSetup : nullptr, setupModel);
    if (setupModel) setupModel->ResetModel();
    StopSampling();
    MakeCurrentView(view, model);
    if (samplesModel) samplesModel->Refresh();
    UpdateLayout();
    UpdateActions();
    emit ContentChanged();
}

void CDataGraphWindow::Update(U32 /*pc*/)
{
    UpdateTab(CurrentPage());
}

void CDataGraphWindow::SetFont(int id, QFont& font)
{
    switch (id) {
    case Gui::FONT_APP:
        setFont(font);
        return;
    case Gui::FONT_APP_MONO: {
        if (QWidget* content = centralWidget()) content->setFont(font);
        const QFontMetrics metrics(font);
        // The width of a digit is the unit for the column widths of the Samples list and for the
        // spare room in FitToolBar().
        charWidth = metrics.horizontalAdvance(QLatin1Char('0'));
        charHeight = metrics.height();
        ResizeLegend();
        break;
    }
    case Gui::FONT_ITEM_NAME:
    case Gui::FONT_ITEM_VALUE:
        // One row height has to suit names and values alike, so the taller font decides: line
        // heights of 15 and 17 give 20 pixels.
        m_rowHeight =
            std::max(Gui::GetLineHeight(Gui::FONT_ITEM_NAME), Gui::GetLineHeight(Gui::FONT_ITEM_VALUE)) + 3;
        break;
    case Gui::FONT_TABLE_HEADER:
        if (!ui) break;
        for (QTreeView* tree :
             {static_cast<QTreeView*>(ui->treeViewSetup), static_cast<QTreeView*>(ui->treeViewSamples)}) {
            tree->header()->setFont(font);
            tree->header()->setFixedHeight(QFontMetrics(font).lineSpacing() + 7);
        }
        break;
    default:
        return;
    }
    Repaint();
    ApplyTabBarStyle();
    AutoSizeColumns(true);
}

void CDataGraphWindow::SetPreference(int id, int value)
{
    if (id == kPrefSamplingSpeed) {
        // A form made later fills its combo box from the rate.
        const int found = ui ? ui->comboBoxSampleRate->findData(U32(value)) : -1;
        if (found >= 0) ui->comboBoxSampleRate->setCurrentIndex(found);
        // While the target runs, the new rate takes effect at once and the data start over. While
        // it is halted, only a mark is set, the samples stay in view, and OnDeviceAboutToResume()
        // does the restart.
        if (!CDevice::GetInstance()->IsHalted()) {
            OnActionResetTriggered();
            RestartSampling();
        } else {
            restartPending = true;
        }
    }
    UpdateTab(CurrentPage());
}

QString CDataGraphWindow::GetStatusText()
{
    const U64 count = hssBuffer.GetCount();
    // The times are in microseconds, so a span of 2,500,000 reads as 2500 ms. Taking the smaller
    // of both ends as the start keeps the unsigned difference from wrapping when the last record
    // is older than the first.
    const U64 span =
        count ? (GetLastRelativeTimestamp() - std::min(GetLastRelativeTimestamp(), GetRelativeTimestamp(0))) /
                    1000
              : 0;
    const U64 gap = setupModel ? setupModel->largestGap : 0;
    const U64 at = setupModel ? setupModel->gapTime : 0;
    const auto number = [](U64 value) { return CUtil::FormatUInt64(value, true, kThousandsSeparator); };
    return QStringLiteral("Data Graph: ") + number(count) + QStringLiteral(" samples (") + number(span) +
           QStringLiteral("ms). Max delta: ") + number(gap) + QStringLiteral(" us @ ") + number(at) +
           QStringLiteral(" us");
}

bool CDataGraphWindow::IsEmpty()
{
    return !ui || (m_view != ui->treeViewSetup && m_view != ui->treeViewSamples);
}

bool CDataGraphWindow::HasInputRow()
{
    // Asked for by the base class before the form exists.
    if (!ui || !ui->treeViewSetup) return false;
    // The set-up table's delegate decides whether there is an add row. The model's rowCount(),
    // data() and flags() depend on an add row too, so without the form its rows are the
    // expressions alone.
    const auto* delegate = qobject_cast<CItemDelegate*>(ui->treeViewSetup->itemDelegate());
    return delegate && delegate->HasInputRow();
}

void CDataGraphWindow::UpdateActions()
{
    // The menu text names the selected graph. selectedSeries can be left over from rows that are
    // gone, hence the range test before the lookup.
    if (actionDataGraphShowGraph && setupModel && selectedSeries >= 0 &&
        selectedSeries < setupModel->GetSeriesCount()) {
        const QString text = setupModel->GetExpression(selectedSeries).GetText();
        actionDataGraphShowGraph->setText(text.isEmpty()
                                              ? QStringLiteral("Show Only")
                                              : QStringLiteral("Show Only \"") + text + QLatin1Char('"'));
    }
    CModelViewWindow::UpdateActions();
}

void CDataGraphWindow::ClearCurrentIndex()
{
    // Resets the window's own position marks and repaints. The framework's selection is not
    // touched: callers that want it cleared too name CModelViewWindow::ClearCurrentIndex()
    // explicitly, as OnActionResetTriggered() does.
    samplesRowOffset = -1;
    keepScrollBar = false;
    RefreshPlot();
}

// ---- Tabs and settings ----------------------------------------------------------------------------

void CDataGraphWindow::UpdateTab(int page)
{
    // Refreshes just the page in sight; any other value, such as -1 without a form, does nothing.
    switch (page) {
    case kPageSetup:
        // An empty table has no last row to build the end index from, hence the test of the count.
        if (setupModel && setupModel->rowCount() > 0)
            setupModel->UpdateData(
                setupModel->index(0, 0),
                setupModel->index(setupModel->rowCount() - 1, CDataGraphSetupDataModel::kColumnCount - 1));
        break;
    case kPageGraphs:
        keepScrollBar = false;
        RefreshPlot();
        break;
    case kPageSamples:
        keepScrollBar = false;
        if (ui) ui->treeViewSamples->viewport()->update();
        break;
    default:
        break;
    }
}

// Needs the form. The view and model are made current first, because the column calls that follow
// act on the current table. The Graphs page has no table and leaves the earlier one current.
void CDataGraphWindow::SelectTabView(int page)
{
    CModelViewWindow::ClearCurrentIndex();
    if (page == kPageSetup) {
        MakeCurrentView(ui->treeViewSetup, setupModel);
        setupModel->Refresh();
        SetColumnMinWidth(1, 20);
        SetColumnMinWidth(0, 20);
        FitSampleValueColumns(true);
    } else if (page == kPageSamples) {
        MakeCurrentView(ui->treeViewSamples, samplesModel);
        samplesModel->Refresh();
        SetColumnMinWidth(1, 16 * charWidth);
        SetColumnMinWidth(0, 7 * charWidth);
        UpdateSamplesScrollBar();
        FitSampleValueColumns();
    }
    AutoSizeColumns(true);
}

void CDataGraphWindow::LoadSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("AppData"));
    settings.beginGroup(objectName());
    defaultDir = settings.value(QStringLiteral("DefaultDir")).toString();
}

void CDataGraphWindow::SaveSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("AppData"));
    settings.beginGroup(objectName());
    // Stores the effective directory: when none was chosen, the home path is written and comes
    // back as the chosen directory in the next session.
    settings.setValue(QStringLiteral("DefaultDir"), GetDefaultDir());
}

QString CDataGraphWindow::GetDefaultDir() const
{
    return defaultDir.isEmpty() ? QDir::homePath() : defaultDir;
}

QString CDataGraphWindow::GetDefaultExportName() const
{
    return QStringLiteral("Zelvo_DataGraph_") + Util::FormatDate(QDate::currentDate()) +
           QStringLiteral(".csv");
}

// Falls back to the bare file name when the file cannot be written in the default directory, so
// callers must not count on a full path.
QString CDataGraphWindow::GetDefaultExportPath() const
{
    const QString name = GetDefaultExportName();
    const QString path = GetDefaultDir() + QLatin1Char('/') + name;
    return TvFile::CanWriteFile(path) ? path : name;
}

void CDataGraphWindow::ApplyTabBarStyle()
{
    if (!ui || !ui->tabWidget || !ui->frameToolBar) return;
    const int lineHeight = QFontMetrics(font()).height();
    // One and a half text lines, but at least 23 pixels: a line of 20 gives 30, a line of 14 would
    // give 21 and is raised to 23.
    const int height = 23 > lineHeight * 1.5 ? 23 : int(lineHeight * 1.5);
    ui->tabWidget->setStyleSheet(
        QStringLiteral("QTabBar::tab {padding-top:2px; padding-bottom:3px; padding-left:12px; "
                       "padding-right:12px;}\nQTabWidget::tab-bar{left:0px;top:") +
        QString::number(height - int(height * 0.8)) + QStringLiteral("px}\nQTabBar{qproperty-drawBase:0}"));
    ui->tabWidget->setFixedHeight(height);
    ui->tabWidget->setUsesScrollButtons(false);
    ui->frameToolBar->setFixedHeight(height);
}

// A lower index is a finer time scale, so zooming in subtracts and negative steps zoom out. The
// result is held between 0 and the last entry but one: with 20 entries, zooming out from 18 stays
// at 18. The plot follows through the combo box's change signal, so nothing happens at either end.
void CDataGraphWindow::ZoomIn(int steps)
{
    QComboBox* combo = ui ? ui->comboBoxTimeScale : nullptr;
    if (!combo) return;
    int index = std::max(combo->currentIndex() - steps, 0);
    if (index >= combo->count() - 2) index = combo->count() - 2;
    combo->setCurrentIndex(index);
}

// ---- Events ---------------------------------------------------------------------------------------

bool CDataGraphWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Events can arrive before the form is complete, and those go straight to the framework.
    // Otherwise the handlers below act in addition: the base class still sees each event and
    // decides whether it is consumed.
    if (!ui || !ui->treeViewSamples) return CModelViewWindow::eventFilter(watched, event);
    QWidget* samplesViewport = ui->treeViewSamples->viewport();
    const bool canvas = watched == ui->Canvas;
    const bool legend = watched == ui->frameLegend;
    switch (event->type()) {
    case QEvent::Paint:
        if (canvas) PaintPlot();
        if (legend) PaintLegend();
        if (watched == samplesViewport) PaintSamplesList();
        break;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (watched == this) OnWindowClicked(mouse);
        if (legend) OnLegendClicked(mouse);
        if (canvas) {
            const QPoint point = mouse->position().toPoint();
            // The legend floats over the canvas, so a press inside its rectangle must not also
            // move the cursor or start a pan in the plot below.
            if (!ui->frameLegend->isVisible() || !ui->frameLegend->geometry().contains(point))
                OnPlotClicked(mouse);
        }
        // The position is turned into a visible row: with rows of 20 pixels, y = 45 is row 2. A
        // height not yet known is 0 and must not be divided by.
        if (watched == samplesViewport && GetRowHeight() != 0)
            OnValueListItemClicked(int(mouse->position().y()) / GetRowHeight());
        break;
    }
    case QEvent::MouseButtonRelease:
        // A drag started on the legend's title keeps the mouse on the legend until the release.
        if (canvas || (legend && legendDrag)) OnPlotButtonReleased(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseMove:
        if (legend) OnLegendMouseMoved(static_cast<QMouseEvent*>(event));
        if (legend && legendDrag) OnPlotMouseMoved(static_cast<QMouseEvent*>(event));
        if (canvas) OnPlotMouseMoved(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::Resize:
        // Also when the Graphs page is shown after a resize on another page.
        if (canvas) ReDockLegend();
        break;
    case QEvent::Leave:
        if (canvas) OnPlotMouseLeft(nullptr);
        if (legend) OnLegendMouseLeft();
        break;
    case QEvent::Wheel:
        if (canvas) OnPlotMouseWheelScrolled(static_cast<QWheelEvent*>(event));
        if (watched == samplesViewport) OnValueListWheelScrolled(static_cast<QWheelEvent*>(event));
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (legend) OnLegendKeyPressed(key);
        if (watched == ui->stackedWidget) OnWindowKeyPressed(key);
        if (watched == ui->treeViewSamples || watched == samplesViewport) OnValueListKeyPressed(key);
        break;
    }
    default:
        break;
    }
    return CModelViewWindow::eventFilter(watched, event);
}

void CDataGraphWindow::showEvent(QShowEvent* event)
{
    CModelViewWindow::showEvent(event);
    FitToolBar();
}

void CDataGraphWindow::OnSizeChanged(int width, int height)
{
    CModelViewWindow::OnSizeChanged(width, height);
    FitToolBar();
    UpdateTab(CurrentPage());
    if (CurrentPage() == kPageGraphs) ReDockLegend();
}

void CDataGraphWindow::OnWindowKeyPressed(QKeyEvent* event)
{
    if (!event || event->key() != Qt::Key_Tab || !(event->modifiers() & Qt::ControlModifier)) return;
    // Ctrl+Tab goes round the three pages: 0, 1, 2 and back to 0.
    ui->tabWidget->setCurrentIndex((ui->tabWidget->currentIndex() + 1) % 3);
}

void CDataGraphWindow::OnDragEnter(QDragEnterEvent* event)
{
    if (!event || !m_view || m_view->dragDropMode() == QAbstractItemView::NoDragDrop) return;
    const QMimeData* mime = event->mimeData();
    if (mime->hasFormat(QStringLiteral(".symbol")) || mime->hasFormat(QStringLiteral("text/plain")))
        event->acceptProposedAction();
}

void CDataGraphWindow::OnDragDrop(QDropEvent* event)
{
    if (!event || !m_view || !event->mimeData()->hasText()) return;
    const QAbstractItemView::DragDropMode mode = m_view->dragDropMode();
    // The drop mode is tested again because the current view may differ from the one that was
    // current when the drag entered.
    if (mode != QAbstractItemView::DropOnly && mode != QAbstractItemView::DragDrop) return;
    // The same command as typed in the console.
    Action::SetArgs(Action::CMD_WindowAdd, GetName(), event->mimeData()->text());
    Action::Trigger(Action::CMD_WindowAdd);
}

// ---- Slots of the window --------------------------------------------------------------------------

void CDataGraphWindow::OnComboBoxSamplingRateValueChanged(int index)
{
    QComboBox* combo = ui ? ui->comboBoxSampleRate : nullptr;
    if (combo && index >= 0 && index < combo->count()) SetSamplingFrequency(combo->currentText());
}

void CDataGraphWindow::OnComboBoxClearEventIndexChanged(int index)
{
    // The event handlers compare this index directly: 0 clears the data on a resume by the user
    // and on the events of 1, which are a reset, a run to a symbol and a halt at the reset
    // address. With other values those handlers leave the data alone, so the order of the combo
    // box's items is part of the logic.
    clearEvent = index;
}

void CDataGraphWindow::OnSampleCursorHandleClicked()
{
    cursorDrag = true;
}

void CDataGraphWindow::OnActionConfigureTriggered()
{
    Action::Trigger(Action::CMD_EditDataGraphSettings);
}

void CDataGraphWindow::OnActionHideAllTriggered()
{
    for (int row = 0; row < GetSeriesCount(); ++row)
        GetSeries(row).visible = false;
    keepScrollBar = false;
    RefreshPlot();
}

void CDataGraphWindow::OnActionShowAllTriggered()
{
    for (int row = 0; row < GetSeriesCount(); ++row)
        GetSeries(row).visible = true;
    keepScrollBar = false;
    RefreshPlot();
}

void CDataGraphWindow::OnActionResetColorsTriggered()
{
    for (int row = 0; row < GetSeriesCount(); ++row)
        GetSeries(row).color = QColor(Qt::transparent);
    keepScrollBar = false;
    RefreshPlot();
}

void CDataGraphWindow::OnActionDrawPointsTriggered()
{
    RefreshPlot();
}

// The slots below do nothing (Show Toolbar, Scale Y Up and Scale Y Down have no effect) or are
// filled in with the sampling, the plot interaction, the legend, the Samples list, the export and
// the menus.
void CDataGraphWindow::OnContentChanged()
{
    UpdateTab(CurrentPage());
    // The legend is made with the form, which selects its first row then.
    if (ui) OnLegendItemClicked(0);
    ResizeLegend();
    // Rows came or went: a saved selection or scroll position would point at other rows.
    m_viewStates.clear();
    CModelViewWindow::OnContentChanged();
}
void CDataGraphWindow::OnScrollBarValueChanged()
{
    QScrollBar* bar = ui->horizontalScrollBar;
    keepScrollBar = true;
    // The bar counts pixels and scrollX microseconds: position 300 at 50 us per pixel is 15,000.
    scrollX = bar->sliderPosition() * usPerPixel;
    const U64 perDiv = GetTimePerDiv();
    // At the newest data the grid stays on whole divisions.
    if (bar->sliderPosition() == bar->maximum() && perDiv >= 1)
        scrollX = std::floor(scrollX / double(perDiv)) * double(perDiv);
    RefreshPlot();
}

void CDataGraphWindow::OnComboBoxTimeScaleIdxChanged(int /*index*/)
{
    const QScrollBar* bar = ui->horizontalScrollBar;
    // Both this and the value centre are read before RelayoutPlot(), which works with the new
    // scale and may change them. A view at the newest data of a running target keeps following it;
    // otherwise the zoom is centred on the sample cursor.
    const bool follow =
        bar->isVisible() && bar->value() == bar->maximum() && !CDevice::GetInstance()->IsHalted();
    const double valueCenter = (visValueMin + visValueMax) / 2;
    RelayoutPlot();
    if (follow)
        RefreshPlot();
    else
        SetViewCenter(sampleCursorTime, valueCenter);
}
void CDataGraphWindow::OnTableSetupItemClicked(QModelIndex /*index*/) {}
void CDataGraphWindow::OnScrollBarActionTriggered(int /*action*/) {}
void CDataGraphWindow::OnTableSetupKeyPressed(QKeyEvent* /*event*/) {}
void CDataGraphWindow::OnActionShowToolbarTriggered() {}
void CDataGraphWindow::OnActionSetColorTriggered() {}
void CDataGraphWindow::OnActionScaleYUpTriggered() {}
void CDataGraphWindow::OnActionScaleYDownTriggered() {}

// ---- Sampling -------------------------------------------------------------------------------------

void CDataGraphWindow::OnActionResetTriggered()
{
    // Empties the samples but keeps the expressions, whereas Clear() removes those too. It
    // schedules nothing on the device, so sampling that is running simply fills the emptied ring
    // again.
    CModelViewWindow::ClearCurrentIndex();
    ClearCurrentIndex();
    hssBuffer.Empty();
    if (setupModel) {
        QAbstractItemView* view = m_view;
        CTableModel* model = m_model;
        MakeCurrentView(ui ? ui->treeViewSetup : nullptr, setupModel);
        setupModel->ResetData();
        MakeCurrentView(view, model);
    }
    OnActionResetViewTriggered();
    hssBuffer.Empty();
}

void CDataGraphWindow::OnActionAddTriggered()
{
    CInputDialog dialog(this);
    dialog.SetTitle(QStringLiteral("Add Symbol"));
    if (auto* label = dialog.findChild<QLabel*>(QStringLiteral("labelText")))
        label->setText(QStringLiteral("Expression"));
    if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit"))) edit->clear();
    dialog.setWindowIcon(Gui::GetIcon(QStringLiteral("symbol-plus.png")));
    const QString text = dialog.GetText();
    if (text.isEmpty()) return;
    Action::SetArgs(Action::CMD_WindowAdd, GetName(), text);
    Action::Trigger(Action::CMD_WindowAdd);
}

void CDataGraphWindow::OnActionClearTriggered()
{
    if (MsgBox::ConfirmClear(actionWinClear) != 1) return;
    // Asked once: the framework's clear must not ask again.
    const bool confirm = m_confirmClear;
    m_confirmClear = false;
    CModelViewWindow::OnActionClearTriggered();
    m_confirmClear = confirm;
}

void CDataGraphWindow::OnActionRemoveTriggered()
{
    if (!m_view) return;
    // The view may show its rows sorted, so the index has to be mapped back before its row can be
    // used with the model.
    const QModelIndex index = MapToSource(m_view->currentIndex());
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || !index.model()) return;
    // Only an index of the set-up model names an expression. In the Samples list, or on the add
    // row, whose expression is the empty one, the text stays empty and nothing is removed.
    const QString text = setupModel && index.model() == setupModel
                             ? setupModel->GetExpression(index.row()).GetText()
                             : QString();
    if (text.isEmpty()) return;
    Action::SetArgs(Action::CMD_WindowRemove, GetName(), text);
    Action::Trigger(Action::CMD_WindowRemove);
}

void CDataGraphWindow::OnReadTimerTimeout()
{
    CDevice* device = CDevice::GetInstance();
    // A tick that finds the window hidden or the sampling not under way asks for nothing. The
    // timer is not stopped, so reading goes on by itself when the conditions hold again.
    if (!isEnabled() || !isVisible() || !device->IsConnected() || !device->IsHSSStarted() ||
        !device->IsProgramStarted())
        return;
    // A read still waiting in the queue answers for this tick too; the queue must not grow while
    // the device thread is busy.
    if (device->IsJobQueued(JT_READ_HSS)) return;
    device->ScheduleReadHSS();
}

void CDataGraphWindow::OnUpdateTimerTimeout()
{
    const I64 now = Now();
    // A wheel zoom switches hovering off and sets wheelZoomTime 250 ms ahead; this is where it
    // comes back on.
    hoverEnabled = U64(now) >= wheelZoomTime;
    if (!isEnabled() || !isVisible()) return;
    UPDATE_STATE& state = updateState;
    // Each task below has its own time stamp: converting samples more than 10 ms apart, repainting
    // 33, 50 or 100 ms by page, the status text 200 ms and the column widths 2 s.
    if (now - state.lastPump > 10) {
        if (setupModel) {
            state.lastAdded = setupModel->PumpSamples();
            // Remembered until the next repaint, since several conversions can fall between two of
            // them and the last may have added nothing.
            if (state.lastAdded > 0) state.newData = true;
            firstSampleTime = GetRelativeTimestamp(0);
            lastSampleTime = GetLastRelativeTimestamp();
        }
        state.lastPump = now;
    }
    const int page = CurrentPage();
    const int interval = page == kPageGraphs ? 33 : page == kPageSetup ? 50 : 100;
    if (now - state.lastRefresh > interval) {
        // A running target is repainted even without new points; a halted one only when some were
        // added, so an idle window costs no painting.
        if (state.newData || !CDevice::GetInstance()->IsHalted()) UpdateTab(page);
        state.lastRefresh = now;
        state.newData = false;
    }
    if (now - state.lastFit > 2000) {
        const int columns = m_model ? m_model->columnCount() : 0;
        // Starts at column 1, so the first column keeps its width while values grow and shrink.
        for (int column = 1; column < columns; ++column)
            AutoSizeColumn(column, true);
        state.lastFit = now;
    }
    if (now - state.lastStatus > 200) {
        emit StatusTextChanged();
        state.lastStatus = now;
    }
}

// ---- Target events --------------------------------------------------------------------------------

void CDataGraphWindow::OnDeviceConnectDone(CONNECT_MODES /*mode*/)
{
    Repaint();
    UpdateActions();
}

void CDataGraphWindow::OnDeviceDisconnectDone()
{
    Reset();
    CModelViewWindow::OnDeviceDisconnectDone();
}

void CDataGraphWindow::OnDeviceAboutToDisconnect()
{
    readTimer->stop();
    updateTimer->stop();
    // Has to happen before the disconnect is complete: StopSampling() does nothing once the device
    // is no longer connected.
    if (setupModel) StopSampling();
    Reset();
}

void CDataGraphWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    if (clearEvent == 0 && mode == GO_USER) OnActionResetTriggered();
    // OnDeviceReadHSSDone() may have stopped this timer during the halt, so it is started again
    // here and in OnDeviceStepped().
    if (CDevice::GetInstance()->IsHSSStarted()) readTimer->start();
    // Follow the newest data.
    if (ui) ui->horizontalScrollBar->setValue(ui->horizontalScrollBar->maximum());
    CModelViewWindow::OnDeviceResumeDone(mode);
}

void CDataGraphWindow::OnDeviceAboutToResume()
{
    if (!restartPending) return;
    // Cleared first, so one mark leads to one restart. It is set by a change of rate during a halt
    // and by a halt or a run to a symbol that finds no sampling started.
    restartPending = false;
    OnActionResetTriggered();
    RestartSampling();
}

void CDataGraphWindow::OnDeviceHaltDone(U32 pc, HALT_REASONS reason)
{
    if (!CDevice::GetInstance()->IsHSSStarted()) restartPending = true;
    CModelViewWindow::OnDeviceHaltDone(pc, reason);
}

void CDataGraphWindow::OnDeviceResetDone(U32 pc, RESET_MODES mode)
{
    // The device's own internal resets are no reset the user asked for.
    if (mode == 3 || mode == 5) return;
    if (mode == RM_RESET_HALT) {
        // Kept for OnDeviceReadHSSDone(), which clears the data when the target is found halted at
        // this address again. A run to a symbol replaces it with the symbol's address.
        resetPC = pc;
        hasResetPC = true;
    }
    if (clearEvent == 0 || clearEvent == 1) OnActionResetTriggered();
    Reset();
    CModelViewWindow::OnDeviceResetDone(pc, mode);
}

void CDataGraphWindow::OnDeviceRunToSymbolDone(U32 pc)
{
    resetPC = pc;
    hasResetPC = true;
    if (!CDevice::GetInstance()->IsHSSStarted()) restartPending = true;
    if (clearEvent == 0 || clearEvent == 1) OnActionResetTriggered();
}

void CDataGraphWindow::OnDeviceStepped(U32 pc)
{
    if (CDevice::GetInstance()->IsHSSStarted()) readTimer->start();
    CModelViewWindow::OnDeviceStepped(pc);
}

void CDataGraphWindow::OnDeviceStartHSSDone(U32 /*count*/, U32* /*blocks*/, int /*period*/, int /*flags*/)
{
    dropReadsBeforeStart = false;
    const QAddrRanges ranges = setupModel ? setupModel->GetAddressRanges() : QAddrRanges();
    // With unchanged ranges the layout is kept. Otherwise the ring is emptied before it gets the
    // new one, because records of the old layout would be read at wrong offsets.
    if (hssBuffer.GetLayout().items != ranges) {
        hssBuffer.Empty();
        hssBuffer.SetSymbols(ranges);
    }
    readTimer->start();
    updateTimer->start();
}

void CDataGraphWindow::OnDeviceStartHSSFailed(U32 /*count*/, U32* /*blocks*/, int /*period*/, int /*flags*/)
{
    // Without a start there are no timers to run, but later reads must be accepted again.
    dropReadsBeforeStart = false;
    qWarning("Failed to start HSS");
}

void CDataGraphWindow::OnDeviceReadHSSDone(U32 requested, U32 count, U8* data)
{
    if (dropReadsBeforeStart) return;
    // The smaller of both counts, so no more bytes are taken from data than were delivered. A read
    // without bytes counts towards kMaxEmptyReads.
    const U32 n = std::min(requested, count);
    if (n == 0) ++emptyReads;
    // Stored before the check for the reset address below, so a clear there throws these bytes
    // away too.
    hssBuffer.AddData(data, n);
    CDevice* device = CDevice::GetInstance();
    const bool halted = device->IsHalted();
    // Back at the reset address: the old data belong to the run before.
    if ((clearEvent == 0 || clearEvent == 1) && halted && hasResetPC && device->GetCurrentPC() == resetPC)
        OnActionResetTriggered();
    // More than kMaxEmptyReads empty reads end the polling of a halted target until it is resumed
    // or stepped; for a running one the count merely starts over.
    if (emptyReads > kMaxEmptyReads) {
        if (halted) readTimer->stop();
        emptyReads = 0;
    }
}

// ---- Plot interaction -----------------------------------------------------------------------------

void CDataGraphWindow::OnWindowClicked(QMouseEvent* event)
{
    // A right click leaves the mode for zooming into a region. OnPlotClicked() passes its right
    // clicks on to here for that reason.
    if (event && event->button() == Qt::RightButton) actionDataGraphZoomIntoRegion->setChecked(false);
}

void CDataGraphWindow::OnPlotClicked(QMouseEvent* event)
{
    if (!event) return;
    if (event->button() == Qt::RightButton) OnWindowClicked(event);
    // Kept in screen coordinates, because the moves of one drag may arrive through the canvas or
    // the legend, whose own coordinates differ.
    pressPoint = event->globalPosition().toPoint();
    // The centre is stored relative to timeMin and axisValueMin and these are added back in
    // OnPlotMouseMoved(), so a pan stays consistent when the data range moves during the drag.
    panStartCenter =
        QPointF((visTimeMin + visTimeMax) / 2 - timeMin, (visValueMin + visValueMax) / 2 - axisValueMin);
    const QPoint point = event->position().toPoint();
    // The handle goes first and ends the call: grabbing it must not set the cursor to the clicked
    // time or toggle an indicator below it.
    if (event->button() == Qt::LeftButton && GetCursorHandleRect().contains(point)) {
        OnSampleCursorHandleClicked();
        return;
    }
    if (event->buttons() & Qt::LeftButton) sampleCursorTime = pixelToData.map(QPointF(point)).x();
    ClearCurrentIndex();
    if (actionDataGraphZoomIntoRegion->isChecked() || event->button() != Qt::LeftButton) return;
    // The loop does not stop at the first hit, so where boxes overlap each series under the point
    // is toggled.
    for (int row = 0; row < GetSeriesCount(); ++row) {
        CDataGraphSeries& item = GetSeries(row);
        if (!item.valid || !IsHoverActive() || !GetIndicatorBox(item).contains(point)) continue;
        item.indicatorShown = !item.indicatorShown;
        RefreshPlot();
    }
}

void CDataGraphWindow::OnExpIndicatorClicked(int row)
{
    CDataGraphSeries& item = GetSeries(row);
    if (!item.valid) return;
    item.indicatorShown = !item.indicatorShown;
    RefreshPlot();
}

void CDataGraphWindow::OnPlotMouseMoved(QMouseEvent* event)
{
    if (!event) return;
    // No button means hovering: the plot is just repainted for the new mouse position.
    if (event->buttons() == Qt::NoButton) {
        RefreshPlot();
        return;
    }
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPoint global = event->globalPosition().toPoint();
    // One drag does one thing, in this order: cursor, legend, zoom band, and panning when none of
    // the others is active.
    if (cursorDrag) {
        sampleCursorTime = pixelToData.map(event->position()).x();
    } else if (legendDrag) {
        MoveLegend(legendStartPos + (global - legendDragStart));
    } else if (actionDataGraphZoomIntoRegion->isChecked()) {
        UpdateZoomBand(global);
    } else {
        hoverTime = kNoTime;
        ui->Canvas->setCursor(Qt::ClosedHandCursor);
        // Measured from the press, not from the last move, so rounding does not add up. Dragging
        // 40 pixels to the right at 50 us per pixel moves the centre 2000 us earlier, so the curve
        // follows the hand; vertically the sign is reversed because screen y grows downwards.
        SetViewCenter((pressPoint.x() - global.x()) * usPerPixel + panStartCenter.x() + timeMin,
                      panStartCenter.y() - (pressPoint.y() - global.y()) * valuePerPixel + axisValueMin);
        return;
    }
    RefreshPlot();
}

void CDataGraphWindow::OnPlotButtonReleased(QMouseEvent* event)
{
    // The drag flags are tested before they are cleared below: releasing the cursor handle or the
    // legend must not trigger a zoom although the mode is on.
    if (event && event->button() == Qt::LeftButton && !cursorDrag && !legendDrag &&
        actionDataGraphZoomIntoRegion->isChecked()) {
        UpdateZoomBand(event->globalPosition().toPoint());
        // A band whose start lies beyond its end is no region and is ignored.
        if (zoomBand[0] <= zoomBand[2] && zoomBand[1] <= zoomBand[3]) ZoomIntoBand();
    }
    cursorDrag = false;
    legendDrag = false;
    ui->frameLegend->update();
    if (ui->Canvas->cursor().shape() != Qt::ArrowCursor) ui->Canvas->setCursor(Qt::ArrowCursor);
    RefreshPlot();
}

void CDataGraphWindow::OnPlotMouseLeft(QMouseEvent* /*event*/)
{
    hoverTime = kNoTime;
    RefreshPlot();
}

void CDataGraphWindow::OnPlotMouseWheelScrolled(QWheelEvent* event)
{
    if (!event) return;
    // Qt reports the wheel in eighths of a degree and a usual notch is 15 degrees: 120 / 8 / 15 =
    // 1. Smaller movements come out as 0 and are ignored.
    const int steps = event->angleDelta().y() / 8 / 15;
    if (steps == 0) return;
    hoverEnabled = false;
    hoverTime = kNoTime;
    // Hovering stays off for 250 ms after the last wheel step, so that it does not flicker while
    // the scale changes under the mouse.
    wheelZoomTime = U64(Now() + 250);
    // One step per event whatever its size: a delta of 360 counts as three notches but still zooms
    // by one entry.
    ZoomIn(steps > 0 ? 1 : -1);
}

void CDataGraphWindow::OnActionZoomOutTriggered()
{
    // Zooming out ends the mode for zooming into a region, so the next drag on the canvas pans
    // instead of drawing a band.
    actionDataGraphZoomIntoRegion->setChecked(false);
    ZoomOut();
}
