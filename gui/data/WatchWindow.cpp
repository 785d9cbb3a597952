/*
 * Shows watched expressions as a tree and keeps their texts, which outlast the rows built from
 * them. m_expressions is the master list: its position n belongs to top-level row n, and a failed
 * expression still gets a placeholder row so that the pairing holds. Target events restart a short
 * timer, whose timeout sets the scope of the PC and has Reevaluate compile the texts again and
 * replace the rows. A second, repeating timer refreshes rows by their own rates while the target
 * runs and its memory can be read. Lists are stored per program file, and a change of the live
 * state also rebuilds the rows through that store, so saving has to come before restoring.
 */
#include "gui/data/WatchWindow.h"

#include "app/ScriptConst.h"
#include "device/Device.h"
#include "elf/ElfWrap.h"
#include "gui/data/SymbolsDataModel.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/InputDialog.h"
#include "gui/framework/Look.h"
#include "gui/framework/MenuSeparator.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/Prompter.h"
#include "gui/framework/TreeView.h"
#include "script/Action.h"
#include "ui_WatchWindow.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace {

// Update flag of live reads while the target runs.
constexpr U32 kWatchLiveFlag = 8;
// Skip flag of a view-state restore: the column widths stay as they are.
constexpr int kWatchKeepWidths = 1;
// Milliseconds from the last Update call to the evaluation, and also the retry period while a row
// is being edited.
constexpr int kWatchUpdateDelay = 50;
// Refreshes per second offered in the menu; 0 appears there as "Off".
constexpr int kWatchRates[] = {0, 1, 2, 5};
// Given to a new expression that has no rate yet, which makes it refresh about every 500 ms in
// live mode.
constexpr int kWatchDefaultRate = 2;
// Evaluation codes after which the expression has no result to show.
constexpr int kWatchSyntaxError = -2;
constexpr int kWatchEvalError = -3;

const char* const kWatchRateMenu = "Re&fresh Rate";

// The default time source of the live refresh; SetClock can put another in its place.
qint64 SystemMilliseconds()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Carries just the text and the row number. It holds the place of an expression without a result,
// so that rows and m_expressions keep the same count and order.
CSymbol WatchPlaceholder(const QString& text, int row)
{
    return CSymbol(0, text, QString(), nullptr, 0, 0, U32(row), nullptr);
}

} // namespace

// The order matters: the action and the live timer have to exist before ConnectSignals connects
// them, and the form is built here only when the base has not deferred it.
CWatchWindow::CWatchWindow(QWidget* parent, Qt::WindowFlags flags)
    : CSymbolsWindow(parent, QStringLiteral("WatchWindow"), flags), form(std::make_unique<Ui::WatchWindow>()),
      m_clock(SystemMilliseconds)
{
    using M = CSymbolsDataModel;
    // Held step keys still refresh the watched values.
    m_localSymbols = true;
    // The watched list belongs to the user's session with a program file, so neither hiding the
    // window nor losing the connection empties it.
    SetClearOnHide(false);
    SetClearOnDisconnect(false);
    m_confirmClear = true;
    // Window.Add and Window.Remove change the list.
    m_contentsModifiable = true;
    SetColumnTitle(M::COL_NAME, QStringLiteral("Expression"));
    SetColumnMinWidth(M::COL_LOCATION,
                      Gui::GetTextWidth(Gui::FONT_ITEM_VALUE, QStringLiteral("<outofscope> ")));
    SetColumnFlag(M::COL_NAME, true);
    SetEmptyWindowText(QStringLiteral("No variables watched"), -1);

    m_actionEditRefreshRate =
        MakeAction({.name = "actionEditRefreshRate",
                    .text = "SetRefresh Rate",
                    .toolTip = "Sets the refresh-rate of an expression when the target is running",
                    .icon = ":/Resources/Icons/clock-select.png",
                    .shortcut = "R",
                    .statusTip = "Sets the refresh-rate of an expression when the target is running"});
    // Otherwise BuildDeferredForm does this later.
    if (IsFormBuilt()) BuildWatchForm();
    Action::LinkWindowActions(this);
    setWindowIcon(Gui::GetIcon(QStringLiteral("eye.png")));
    setContextMenuPolicy(Qt::CustomContextMenu);
    SetUpView([](QAbstractItemView* view) { view->setDragDropMode(QAbstractItemView::DragDrop); });
    addActions({m_actionEditRefreshRate, actionSymRemove, actionWinClear, actionWinAdd});

    // Created stopped. UpdateLiveTimer alone starts and stops it, and each tick then decides row
    // by row what is due.
    m_liveTimer = new QTimer(this);
    m_liveTimer->setInterval(kLiveInterval);
    m_liveTimer->setSingleShot(false);
    CWatchWindow::ConnectSignals();
    SetItemDelegateMode(true);
    m_expressions.clear();
    CModelViewWindow::Clear();
}

// Defined here because deleting the form through its unique_ptr needs the complete Ui::WatchWindow
// type.
CWatchWindow::~CWatchWindow() = default;

void CWatchWindow::BuildWatchForm()
{
    // The form's widgets take the place of the bare view, which keeps whether it was shown.
    QWidget* view = takeCentralWidget();
    // A widget that was never shown also reports isHidden, so the second attribute is needed to
    // tell a deliberate hide from a view that is merely not shown yet.
    const bool hidden = view && view->isHidden() && view->testAttribute(Qt::WA_WState_ExplicitShowHide);
    auto* central = new QWidget(this);
    form->setupUi(central);
    setCentralWidget(central);
    if (view) {
        form->centralLayout->addWidget(view);
        // The hidden state moves from the view to its new container; otherwise showing the
        // container later would leave the view inside it invisible.
        if (hidden) {
            view->show();
            central->hide();
        }
    }
    // The line edit starts out of sight. The two filters feed eventFilter, which handles key
    // presses of the edit and paints of the view widget.
    form->lineEdit->hide();
    form->lineEdit->installEventFilter(this);
    form->viewWidget->installEventFilter(this);
}

// Runs the form step the constructor skipped. The view has to exist first, since BuildWatchForm
// takes it from the central widget and puts it into the form's layout.
void CWatchWindow::BuildDeferredForm()
{
    // The form takes the view in.
    MakePendingView();
    BuildWatchForm();
    CSymbolsWindow::BuildDeferredForm();
}

CWatchWindow* CWatchWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CWatchWindow>(parent);
}

void CWatchWindow::ConnectSignals()
{
    Connect(m_actionEditRefreshRate, SIGNAL(triggered()), this, SLOT(OnActionSetItemRefreshRateTriggered()));
    Connect(m_liveTimer, SIGNAL(timeout()), this, SLOT(OnLiveUpdateTimerTimeout()));
}

// An empty clock brings the system time back, so m_clock can be called without a test.
void CWatchWindow::SetClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(SystemMilliseconds);
}

// The handlers do not consume the event; the base filter still sees it and decides the return
// value.
bool CWatchWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == form->lineEdit && event->type() == QEvent::KeyPress)
        OnKeyPressed(static_cast<QKeyEvent*>(event));
    else if (watched == form->viewWidget && event->type() == QEvent::Paint)
        OnPaint(form->viewWidget);
    return CModelViewWindow::eventFilter(watched, event);
}

void CWatchWindow::OnKeyPressed(QKeyEvent* event)
{
    CModelViewWindow::OnKeyPressed(event);
}

void CWatchWindow::CustomizeAction(int id, QAction* action)
{
    if (id != Action::CMD_WinAdd || action != actionWinAdd) return;
    action->setIcon(Gui::GetIcon(QStringLiteral("eye--plus.png")));
    action->setText(QStringLiteral("&Watch..."));
}

void CWatchWindow::OnActionAddTriggered()
{
    Action::Trigger(Action::CMD_WatchDialog);
}

// ---- The list -----------------------------------------------------------------------------------

bool CWatchWindow::IsEmpty()
{
    // An input row counts as content: OnContentChanged would otherwise hide the view, and the row
    // with it, while the list is still empty.
    if (HasInputRow()) return false;
    return m_expressions.isEmpty();
}

void CWatchWindow::OnContentChanged()
{
    if (m_view) m_view->setVisible(!IsEmpty());
    CModelViewWindow::OnContentChanged();
}

// Drops the expressions as well as the rows. Code that wants to rebuild the rows alone calls
// CModelViewWindow::Clear directly.
void CWatchWindow::Clear()
{
    m_expressions.clear();
    CModelViewWindow::Clear();
}

QStringList CWatchWindow::GetWatchedTexts() const
{
    QStringList texts;
    for (const CExpression& expression : m_expressions)
        texts.append(expression.GetText());
    return texts;
}

// The comparison is exact and case-sensitive, so callers trim the text first.
bool CWatchWindow::IsWatched(const QString& text) const
{
    for (const CExpression& expression : m_expressions)
        if (expression.GetText() == text) return true;
    return false;
}

// Evaluates the expression and returns the symbol for its row. Syntax errors, evaluation errors
// and empty results give a placeholder; both kinds of row carry the present live flag.
CSymbol CWatchWindow::PrepareResult(CExpression& expression, int row) const
{
    const int result = expression.Evaluate();
    const CSymbol& value = expression.GetResultSymbol();
    if (result == kWatchSyntaxError || result == kWatchEvalError || value.IsEmpty()) {
        CSymbol placeholder = WatchPlaceholder(expression.GetText(), row);
        placeholder.SetLiveFlag(m_live);
        return placeholder;
    }
    // The changes go to a copy. The name becomes the whole expression text, because rows are shown
    // and looked up by what the user typed, not by the name of the symbol it led to.
    CSymbol symbol = value;
    symbol.SetWatchRootFlag(true);
    symbol.SetName(expression.GetText());
    symbol.SetLiveFlag(m_live);
    return symbol;
}

// Returns false, with nothing changed, for blank text or an expression already in the list.
// Surrounding blanks are ignored, so " a " is a duplicate of "a".
bool CWatchWindow::AddSymbol(const QString& given)
{
    const QString text = given.trimmed();
    if (text.isEmpty() || IsWatched(text)) return false;
    m_expressions.append(CExpression(text));
    // The new expression is already in the list, so its row is the size less one: the third
    // expression gets row 2.
    const CSymbol symbol = PrepareResult(m_expressions.last(), int(m_expressions.size()) - 1);
    CSymbolsWindow::AddSymbol(symbol);
    // Comes after the row is added, because the rate is set through the row's index in the model.
    ApplyDefaultRefreshRate(text);
    Reevaluate();
    return true;
}

// The symbol serves only as a source of text; its expression is evaluated anew like a typed one.
void CWatchWindow::AddSymbol(const CSymbol& symbol)
{
    if (symbol.GetName().isEmpty() || symbol.IsEmpty()) return;
    // A function is no data to watch; a member is watched by its whole path.
    if (!symbol.HasParent() && !symbol.IsRootDataSymbol()) return;
    AddSymbol(symbol.GetExpression());
}

void CWatchWindow::AddSymbols(const QSymbolList& symbols)
{
    QStringList texts;
    for (const CSymbol& symbol : symbols)
        if (!symbol.IsEmpty()) texts.append(symbol.GetExpression());
    AddSymbols(texts);
}

// Adds a batch with one model change and one final evaluation instead of one for each text. An
// empty list returns before anything is touched or signalled.
void CWatchWindow::AddSymbols(const QStringList& texts)
{
    QElapsedTimer timer;
    timer.start();
    if (texts.isEmpty()) return;
    QSymbolList symbols;
    for (const QString& given : texts) {
        const QString text = given.trimmed();
        // Texts accepted earlier in this loop are already in m_expressions, so repeats within the
        // batch drop out too: "a", " a ", "b" adds two rows.
        if (text.isEmpty() || IsWatched(text)) continue;
        m_expressions.append(CExpression(text));
        symbols.append(PrepareResult(m_expressions.last(), int(m_expressions.size()) - 1));
    }
    qDebug().noquote() << QStringLiteral("Watched expressions evaluated in ms: ") +
                              QString::number(timer.elapsed());
    ClearCurrentIndex();
    m_symbols->AddSymbols(symbols);
    UpdateItems();
    emit ContentChanged();
    // Runs over skipped texts as well, which is harmless: blank text finds no row, and a row that
    // already has a rate keeps it.
    for (const QString& text : texts)
        ApplyDefaultRefreshRate(text.trimmed());
    Reevaluate();
}

void CWatchWindow::RemoveSymbol(const QString& text)
{
    // Counts down so that a removal does not shift the entries still to be visited.
    for (qsizetype i = m_expressions.size() - 1; i >= 0; --i)
        if (m_expressions.at(i).GetText() == text) m_expressions.removeAt(i);
    CSymbolsWindow::RemoveSymbol(text);
}

void CWatchWindow::OnItemEdited(const QModelIndex& index, const QString& text)
{
    // Only top-level rows stand for an expression; members below them have no entry in
    // m_expressions.
    if (!index.isValid() || index.parent().isValid() || index.row() >= m_expressions.size()) return;
    const QModelIndex name = index.sibling(index.row(), CSymbolsDataModel::COL_NAME);
    // Closing the editor without a change must not move the expression to the end.
    if (text == name.data(Qt::DisplayRole).toString()) return;
    // The edited expression goes to the end of the list.
    RemoveSymbol(m_expressions.at(index.row()).GetText());
    AddSymbol(text);
}

// Only a rate of -1 is replaced. Any other value, 0 for "Off" included, is left as chosen.
void CWatchWindow::ApplyDefaultRefreshRate(const QString& text)
{
    const QModelIndex row = GetIndexOf(text, Qt::CaseSensitive);
    if (row.isValid() && GetItemRefreshRate(row) == -1) SetItemRefreshRate(row, kWatchDefaultRate);
}

QModelIndex CWatchWindow::GetIndexOf(QString text, Qt::CaseSensitivity sensitivity)
{
    if (!m_model || text.isEmpty()) return QModelIndex();
    // The rows due for an update are searched first; the loop over the model's top-level items
    // below catches an expression that is not among them.
    for (const QModelIndex& row : GetRowsToUpdate(0)) {
        const CSymbol* symbol = GetSymbol(row);
        if (symbol && symbol->GetExpression().compare(text, sensitivity) == 0) return row;
    }
    const QList<CSymbol*>& items = m_symbols->GetItems();
    for (int row = 0; row < items.size(); ++row)
        if (items.at(row)->GetExpression().compare(text, sensitivity) == 0) return m_symbols->index(row, 0);
    return QModelIndex();
}

// ---- Evaluation ---------------------------------------------------------------------------------

QSymbolList CWatchWindow::BuildWatchedSymbols()
{
    // Gives exactly one symbol per expression, in list order, placeholders included. Reevaluate
    // relies on this when it compares the count with the number of rows.
    QSymbolList symbols;
    for (int row = 0; row < m_expressions.size(); ++row) {
        // Compiled afresh: a tree shared with the kept expression would keep a name it resolved
        // in an earlier scope, such as a local of a function the PC has left.
        CExpression fresh(m_expressions.at(row).GetText());
        symbols.append(PrepareResult(fresh, row));
    }
    return symbols;
}

// Evaluates the whole list and brings the rows in line with it. With an equal row count the
// symbols are replaced in place; otherwise the rows are rebuilt. The expressions themselves stay
// untouched.
void CWatchWindow::Reevaluate()
{
    if (m_expressions.isEmpty()) return;
    QElapsedTimer timer;
    timer.start();
    const int key = GetFileKey();
    const QSymbolList symbols = BuildWatchedSymbols();
    qWarning().noquote() << QStringLiteral("Watched Data Window evaluated expressions in ms: ") +
                                QString::number(timer.elapsed());
    if (symbols.size() == GetRowCount(false)) {
        ClearCurrentIndex();
        if (SetSymbols(symbols)) {
            m_symbols->Refresh();
            emit ContentChanged();
            // The base version on purpose: this class's RestoreViewState adds the stored texts
            // again, which leads back into Reevaluate without end. The base call only puts the
            // view state back on the new rows.
            CModelViewWindow::RestoreViewState(key, kWatchKeepWidths);
        } else {
            UpdateItems();
        }
    } else {
        // The base version again, since this class's Clear would also empty m_expressions.
        CModelViewWindow::Clear();
        // The override would turn the symbols back into texts and evaluate once more instead of
        // adding these rows.
        CSymbolsWindow::AddSymbols(symbols);
        CModelViewWindow::RestoreViewState(key, kWatchKeepWidths);
    }
    qWarning().noquote() << QStringLiteral("Updated Watched Data Window in ms: ") +
                                QString::number(timer.elapsed());
}

void CWatchWindow::Update(U32 /*pc*/)
{
    CInput::GetInstance();
    // Restarting the timer merges a burst of updates: calls at 0, 20 and 40 ms lead to a first
    // timeout at about 90 ms.
    m_updateTimer->stop();
    m_updateTimer->start(kWatchUpdateDelay);
}

void CWatchWindow::OnUpdateTimerTimeout()
{
    if (m_expressions.isEmpty()) return;
    // Evaluating again replaces the rows and with them an open editor: wait until the edit ends.
    if (const auto* tree = qobject_cast<CTreeView*>(m_view); tree && tree->IsEditing()) {
        m_updateTimer->start(kWatchUpdateDelay);
        return;
    }
    // Locals of the function shown at the PC resolve.
    const U32 pc = CDevice::GetInstance()->GetCurrentPC();
    // Has to precede Reevaluate, which compiles the texts and resolves their names in this scope.
    ElfWrap::SetScopeFunc(CDevice::GetInstance()->GetShownFunction(pc), pc);
    Reevaluate();
}

void CWatchWindow::ForgetItemStates()
{
    m_itemUpdateStates.clear();
    m_readItems.clear();
}

// A write may change what an expression yields, so the states noted for the items are dropped
// before the rows are built again.
void CWatchWindow::OnDeviceWriteAccess()
{
    ForgetItemStates();
    Reevaluate();
}

// ---- Per-file lists -----------------------------------------------------------------------------

void CWatchWindow::SaveViewState(int key)
{
    // Replaces the list stored earlier under this key. An empty list is stored too, so a file
    // whose expressions were all removed comes back empty.
    m_storedLists.insert(U32(key), m_expressions);
    CModelViewWindow::SaveViewState(key);
}

// Replaces the present list with the one stored for the key; an unknown key gives an empty list.
// Whatever is in m_expressions and was not saved before is lost.
void CWatchWindow::RestoreViewState(int key, int skipFlags)
{
    m_symbols->ResetModel();
    m_expressions.clear();
    ForgetItemStates();
    m_fittedWidths.clear();
    // The times are keyed by the internal ids of rows that are about to go; the new rows start
    // without a time.
    m_liveRefreshTimes.clear();
    QStringList texts;
    for (const CExpression& expression : m_storedLists.value(U32(key)))
        texts.append(expression.GetText());
    // AddSymbols returns early on an empty list without a signal, so the change is announced here.
    if (texts.isEmpty())
        emit ContentChanged();
    else
        AddSymbols(texts);
    CModelViewWindow::RestoreViewState(key, skipFlags);
}

void CWatchWindow::OnItemExpanded(QModelIndex index)
{
    CSymbolsWindow::OnItemExpanded(index);
    // The held button marks an expansion by the user's click. Expansions made by code, as when a
    // view state is restored, normally do not overwrite the stored state.
    if (QApplication::mouseButtons() & Qt::LeftButton) SaveViewState(GetFileKey());
}

void CWatchWindow::OnItemCollapsed(QModelIndex index)
{
    Q_UNUSED(index);
    AutoSizeColumns(true);
    SaveViewState(GetFileKey());
}

// ---- Live refresh -------------------------------------------------------------------------------

bool CWatchWindow::IsLiveMode()
{
    return (GetUpdateFlags() & kWatchLiveFlag) != 0;
}

void CWatchWindow::SetLiveMode(bool on)
{
    const int column = CSymbolsDataModel::COL_REFRESH;
    // The column is touched only when the mode really changes, so a column the user has hidden
    // stays hidden when the same mode is set again.
    if (on != IsColumnHideable(column)) {
        SetColumnHideable(column, on);
        SetColumnVisible(column, on);
    }
    const U32 flags = GetUpdateFlags();
    // Only the live bit changes: flags of 3 become 11 when on and 3 again when off.
    SetUpdateFlags(on ? flags | kWatchLiveFlag : flags & ~kWatchLiveFlag);
    UpdateLiveTimer();
}

void CWatchWindow::UpdateLiveTimer()
{
    const CDevice* device = CDevice::GetInstance();
    // Live reads need all four: the mode, at least one rate above 0, a connection and a running
    // target.
    const bool run = IsLiveMode() && HasLiveItems() && device->IsConnected() && !device->IsHalted();
    // Besides saving work, this ends the recursion when a rebuild below sets default rates and so
    // leads back here.
    if (run == m_liveTimer->isActive()) return;
    // The timer moves first: a rate given while the rows are rebuilt finds the new state.
    if (run)
        m_liveTimer->start();
    else
        m_liveTimer->stop();
    // Every row is built again with the live flag of the new state.
    m_live = run;
    const int key = GetFileKey();
    // Saving first is essential: the restore empties m_expressions and reads the list back from
    // the store under the same key.
    SaveViewState(key);
    RestoreViewState(key, 0);
    m_symbols->UpdateData(QModelIndex(), QModelIndex());
}

bool CWatchWindow::ShouldUpdateItem(const QModelIndex& index)
{
    if (!CSymbolsWindow::ShouldUpdateItem(index)) return false;
    const CDevice* device = CDevice::GetInstance();
    // While the target runs, only items with a rate of 1 or more are updated. Halted or
    // disconnected, the base's decision stands alone.
    return !device->IsConnected() || device->IsHalted() || GetItemRefreshRate(index) >= 1;
}

void CWatchWindow::OnLiveUpdateTimerTimeout()
{
    const CDevice* device = CDevice::GetInstance();
    const auto* tree = qobject_cast<CTreeView*>(m_view);
    // An open editor also holds the refresh back, because replacing the rows would close it.
    if (!m_model || m_expressions.isEmpty() || !IsVisible() || !IsEnabled() || !IsLiveMode() ||
        !HasLiveItems() || device->IsHalted() || (tree && tree->IsEditing()))
        return;
    const qint64 now = m_clock();
    bool due = false;
    for (const QModelIndex& row : GetRowsToUpdate(0)) {
        const int rate = GetItemRefreshRate(row);
        if (rate < 1) continue;
        // Rates 1, 2 and 5 give 1000, 500 and 200 ms. Rates below 1 were skipped above, so the
        // division is never by zero.
        const qint64 period = 1000 / rate;
        // A row seen for the first time gets 0 here, so by the system clock it is due at once.
        qint64& last = m_liveRefreshTimes[row.internalId()];
        if (now - last <= period) continue;
        last = now;
        // Read again; the change tracking compares the value that comes with the one kept.
        SetItemState(row, 0, false);
        due = true;
    }
    if (!due) return;
    // One due row is enough to evaluate the whole list, since the rows are replaced together; with
    // none due the tick costs only the loop above.
    SetSymbols(BuildWatchedSymbols());
    UpdateItems();
}

void CWatchWindow::OnItemRefreshRateChanged(QModelIndex /*index*/, int /*rate*/)
{
    // The first rate above 0 may have to start the timer, and the loss of the last one to stop it.
    UpdateLiveTimer();
}

void CWatchWindow::OnDeviceConnectDone(CONNECT_MODES mode)
{
    CSymbolsWindow::OnDeviceConnectDone(mode);
    SetLiveMode(CDevice::GetInstance()->CanAccessMemWhileRunning());
    Repaint();
    UpdateActions();
}

void CWatchWindow::OnDeviceHaltDone(U32 pc, HALT_REASONS reason)
{
    // Comes before the base handling, so that the base already works on rows built for the halted
    // state. OnDeviceResumeDone keeps the same order.
    UpdateLiveTimer();
    CModelViewWindow::OnDeviceHaltDone(pc, reason);
}

void CWatchWindow::OnDeviceResumeDone(RESUME_MODES mode)
{
    UpdateLiveTimer();
    CModelViewWindow::OnDeviceResumeDone(mode);
}

void CWatchWindow::OnDeviceConfigParamChanged(int id, int /*value*/)
{
    // Another device may read memory while the CPU runs, or not.
    if (id == DCP_DEVICE_INDEX) SetLiveMode(CDevice::GetInstance()->CanAccessMemWhileRunning());
}

// ---- Refresh rates ------------------------------------------------------------------------------

void CWatchWindow::AddRefreshRateMenu(QMenu* menu, const QModelIndex& row)
{
    QMenu* sub = menu->addMenu(QLatin1String(kWatchRateMenu));
    // A missing rate of -1 counts as 0 and checks "Off". A rate that is not in kWatchRates leaves
    // every entry unchecked.
    const int current = qMax(0, GetItemRefreshRate(row));
    for (const int rate : kWatchRates) {
        const QString text =
            rate == 0 ? QStringLiteral("Off") : QString::fromLatin1(Util::SpeedToText(rate, true));
        QAction* action = sub->addAction(text);
        action->setCheckable(true);
        action->setChecked(rate == current);
    }
    connect(sub, &QMenu::triggered, this, &CWatchWindow::OnRefreshRateMenuActionTriggered);
}

// The chosen entry is run as the edit command with expression and rate as arguments, so menu and
// command share the code in OnActionSetItemRefreshRateTriggered.
void CWatchWindow::OnRefreshRateMenuActionTriggered(QAction* action)
{
    const QModelIndex row = GetCurrentSourceIndex();
    const CSymbol* symbol = GetSymbol(row);
    if (!row.isValid() || !action || !symbol) return;
    // A mnemonic mark in the label would spoil both the comparison with "Off" and the reading of
    // the rate.
    QString text = action->text().remove(u'&');
    if (text == QLatin1String("Off")) text = QStringLiteral("0");
    Action::SetArgs(Action::CMD_EditRefreshRate, symbol->GetExpression(), text);
    Action::Trigger(Action::CMD_EditRefreshRate);
    const QModelIndex first = row.sibling(row.row(), 0);
    m_symbols->UpdateData(first, first.sibling(first.row(), CSymbolsDataModel::COL_COUNT - 1));
}

void CWatchWindow::OnActionSetItemRefreshRateTriggered()
{
    const int id = Action::CMD_EditRefreshRate;
    if (!Action::CheckParamCount(id, -1)) {
        Action::SetResult(id, -1);
        return;
    }
    const QStringList args = Action::GetArgs(id);
    const QString expression = args.value(0);
    QString rateText = args.value(1);
    const QModelIndex row = GetIndexOf(expression, Qt::CaseSensitive);
    if (!row.isValid()) Action::SetError(id, QStringLiteral("invalid parameter"), expression);
    // Without a rate argument the user is asked for it; the typed text then goes through the same
    // parsing.
    if (rateText.isEmpty()) {
        CInputDialog dialog(this);
        dialog.SetTitle(QLatin1String(kWatchRateMenu));
        if (auto* label = dialog.findChild<QLabel*>(QStringLiteral("labelText")))
            label->setText(QStringLiteral("Refresh Rate"));
        if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit"))) edit->clear();
        dialog.setWindowIcon(Gui::GetIcon(QStringLiteral("eye--plus.png")));
        rateText = dialog.GetText();
    }
    int rate = 0;
    // "off" in any letter case means 0 and skips the parser.
    if (rateText.toLower() != QLatin1String("off")) {
        rate = Util::TextToSpeed(rateText.toUtf8().constData());
        if (rate < 0) {
            // An unreadable rate changes nothing.
            Action::SetError(id, QStringLiteral("invalid parameter"), rateText);
            return;
        }
    }
    SetItemRefreshRate(row, rate);
}

// ---- Menu ---------------------------------------------------------------------------------------

void CWatchWindow::OnContextMenuRequested(QPoint /*point*/)
{
    const QPoint at = QCursor::pos();
    auto* menu = new CPopupMenu(at);
    const QModelIndex current = GetCurrentSourceIndex();
    const bool row = GetSymbol(current) != nullptr;
    if (row) {
        // A member row cannot be removed by itself, as only top-level rows belong to an
        // expression.
        if (!current.parent().isValid()) menu->addAction(actionSymRemove);
        for (QAction* action : {actionSymSetWatchpoint, actionSymClearWatchpoint, actionSymEditWatchpoint})
            if (action->isVisible()) menu->addAction(action);
        Gui::AddMenuSeparator(menu, QString());
        for (int id : {Action::CMD_ViewSource, Action::CMD_ViewData})
            if (QAction* action = Action::GetQAction(id)) menu->addAction(action);
    }
    Gui::AddMenuSeparator(menu, QString());
    // With a current item the formats come from the model view's menu, otherwise from the general
    // window's.
    if (row)
        CModelViewWindow::CreateDisplayFormatMenu(menu);
    else
        CWindow::CreateDisplayFormatMenu(menu);
    if (IsLiveMode()) {
        Gui::AddMenuSeparator(menu, QString());
        AddRefreshRateMenu(menu, current);
    }
    Gui::AddMenuSeparator(menu, QString());
    AddViewActions(menu);
    if (row) {
        Gui::AddMenuSeparator(menu, QString());
        AddFindAction(menu);
    }
    Gui::AddMenuSeparator(menu, QString());
    menu->addAction(actionWinAdd);
    if (!IsEmpty()) menu->addAction(actionWinClear);
    if (!menu->isEmpty()) Prompt::ExecMenu(menu, at);
    // The menu was created without a parent, so it is deleted here, after ExecMenu has returned.
    delete menu;
}
