#pragma once

#include "expr/Expression.h"
#include "gui/data/SymbolsWindow.h"

#include <QHash>
#include <QList>
#include <QMap>

#include <functional>
#include <memory>

class QTimer;
namespace Ui {
class WatchWindow;
}

// The Watched Data window: the C expressions the user watches, each evaluated in the scope of the
// current PC and shown as a top-level row of the symbol tree, with an edit row for new ones. The
// list is kept per program file while the program runs. Where the device reads memory while the
// CPU runs, rows with a refresh rate are read again at 1, 2 or 5 Hz from a 20 ms timer. One
// instance for the process. GUI thread only.
class CWatchWindow : public CSymbolsWindow
{
    Q_OBJECT

public:
    // Milliseconds since the epoch; the live tick's time source.
    using Clock = std::function<qint64()>;
    static constexpr int kLiveInterval = 20;

    explicit CWatchWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CWatchWindow() override;

    // The window, created with the parent (its dock) on first use.
    static CWatchWindow* GetInstance(QWidget* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void Clear() override;
    // The expressions are evaluated again 50 ms after the last request.
    void Update(U32 pc) override;
    bool IsEmpty() override;
    void ConnectSignals() override;
    void CustomizeAction(int id, QAction* action) override;
    void OnItemEdited(const QModelIndex& index, const QString& text) override;
    void SaveViewState(int key) override;
    void RestoreViewState(int key, int skipFlags) override;
    // The first row listed for updating whose expression path is the text; the top-level rows are
    // searched when none of those is, so a scrolled-out or hidden row is found all the same.
    QModelIndex GetIndexOf(QString text, Qt::CaseSensitivity sensitivity) override;
    // While the target runs, rows without a refresh rate are not read.
    bool ShouldUpdateItem(const QModelIndex& index) override;

    using CSymbolsWindow::AddSymbol;
    using CSymbolsWindow::AddSymbols;
    // Watches the text once: false for an empty text or one watched already.
    bool AddSymbol(const QString& text) override;
    void AddSymbols(const QSymbolList& symbols) override;
    void AddSymbols(const QStringList& texts) override;
    void RemoveSymbol(const QString& text) override;
    using CSymbolsWindow::RemoveSymbol;

    // Evaluates every watched expression again; rows whose symbol changed are replaced.
    void Reevaluate();
    // One symbol per watched expression, in order: its result, or a placeholder named by the text.
    QSymbolList BuildWatchedSymbols();
    // Live refresh follows the device's reading while the CPU runs.
    void SetLiveMode(bool on);
    bool IsLiveMode();
    // Starts or stops the live timer as the state asks; each move rebuilds the rows.
    void UpdateLiveTimer();
    // The "Re&fresh Rate" submenu for the row.
    void AddRefreshRateMenu(QMenu* menu, const QModelIndex& row);

    QStringList GetWatchedTexts() const;
    QTimer* GetLiveTimer() const { return m_liveTimer; }
    bool IsLiveFlagSet() const { return m_live; }
    // Tests drive the live tick at set times.
    void SetClock(Clock clock);

    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceHaltDone(U32 pc, HALT_REASONS reason) override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceWriteAccess() override;
    void OnDeviceConfigParamChanged(int id, int value) override;

public slots:
    // Watches the symbol's expression path; functions are no data and are not watched.
    void AddSymbol(const CSymbol& symbol) override;
    void OnContentChanged() override;
    void OnKeyPressed(QKeyEvent* event) override;
    void OnContextMenuRequested(QPoint point) override;
    void OnItemRefreshRateChanged(QModelIndex index, int rate) override;
    void OnItemExpanded(QModelIndex index) override;
    void OnItemCollapsed(QModelIndex index) override;
    void OnUpdateTimerTimeout() override;
    virtual void OnLiveUpdateTimerTimeout();
    void OnActionAddTriggered() override;
    virtual void OnActionSetItemRefreshRateTriggered();
    virtual void OnRefreshRateMenuActionTriggered(QAction* action);

private:
    // Evaluates the expression and names its result by the text; a placeholder when it has none.
    CSymbol PrepareResult(CExpression& expression, int row) const;
    // Gives the row of the text 2 Hz unless a rate is kept for its expression already.
    void ApplyDefaultRefreshRate(const QString& text);
    bool IsWatched(const QString& text) const;
    // Every row counts as not read.
    void ForgetItemStates();

    // The form around the view (the view's frame and the line edit): made when the window is
    // first shown; its view is the window's content until then.
    void BuildWatchForm();
    void BuildDeferredForm() override;

    std::unique_ptr<Ui::WatchWindow> form;
    QAction* m_actionEditRefreshRate = nullptr;
    bool m_live = false;
    QTimer* m_liveTimer = nullptr;
    QList<CExpression> m_expressions;
    QMap<U32, QList<CExpression>> m_storedLists;
    // When each row (by item id) was last refreshed live; rows rebuilt start afresh.
    QHash<U64, qint64> m_liveRefreshTimes;
    Clock m_clock;
};
