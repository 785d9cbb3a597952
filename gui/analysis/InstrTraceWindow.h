#pragma once

#include "elf/ELF.h"
#include "gui/analysis/PieceList.h"
#include "gui/analysis/TracePcs.h"
#include "gui/framework/Window.h"

#include <QList>
#include <QPixmap>
#include <QRect>
#include <QSet>

#include <functional>
#include <memory>

class QKeyEvent;
class QMouseEvent;
class QPainter;
class QScrollBar;
class QTimer;
class QWheelEvent;

namespace Ui {
class InstrTraceWindow;
}

// The Instruction Trace window: the PCs of the probe's simple instruction trace, newest first,
// grouped into blocks of consecutive entries inside one function. The only filler of the
// process-wide trace buffer: it reads the trace after halts, steps and resets, and turns the
// buffer into blocks 100,000 PCs per 1 ms work tick. GUI thread only.
class CInstrTraceWindow : public CWindow
{
    Q_OBJECT

public:
    // One function block: a run of consecutive trace entries inside one function.
    struct CItem
    {
        ELF_SYM_HANDLE hFunc = 0;
        bool expanded = true;
        // The trace index of row 0, the block's most recent instruction.
        U32 firstInst = 0;
        // The heights of all blocks before this one.
        I64 yOffset = 0;
        // The block's PCs: a slice of the window's one store of consumed PCs.
        CTracePcs pcs;
    };
    // The blocks, in pieces that never move: millions of them grow without copying the ones
    // stored.
    using CItems = CPieceList<CItem>;

    // A place in the view: a row of a block, row -1 its header; block -1 is nothing.
    struct CItemIndex
    {
        int block = -1;
        int row = -1;
        bool operator==(const CItemIndex&) const = default;
    };

    // How the window shows a trace position in the code windows, which live above this library:
    // the main window registers them. Either may be empty.
    struct CCodeNavigator
    {
        std::function<void(U32 address)> showDisassembly;
        // Shows the address's source line in the trace colour, or drops the source window's
        // highlight when the address has none.
        std::function<void(U32 address)> showSource;
    };
    static void SetCodeNavigator(const CCodeNavigator& navigator);

    static constexpr U32 kReadCount = 100000;
    static constexpr U32 kChunk = 100000;
    static constexpr int kReadDelay = 100;
    static constexpr int kRepaintDelay = 50;
    static constexpr int kWorkDelay = 1;

    explicit CInstrTraceWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CInstrTraceWindow() override;

    // The window, created with the parent (its dock) on first use.
    static CInstrTraceWindow* GetInstance(QWidget* parent = nullptr);

    // The process-wide flag that the code windows show the trace position, not the PC.
    static bool IsBacktrace();
    static void SetBacktrace(bool on);

    const CItems& GetItems() const { return m_items; }
    U64 GetConsumedCount() const { return m_consumed; }
    QRect GetContentRect() const { return m_contentRect; }
    QTimer* GetReadTimer() const { return m_readTimer; }
    QTimer* GetWorkTimer() const { return m_workTimer; }
    QScrollBar* GetVerticalScrollBar() const { return m_vScrollBar; }
    // The header height and the row height of a block, from the fonts.
    int GetHeaderHeight() const { return m_headerHeight; }
    int GetRowHeight() const { return m_rowHeight; }
    I64 GetItemHeight(const CItem& item) const;
    // Recomputes the offsets of the blocks from..to-1 (delta 0) or shifts them by delta, then
    // the content rectangle.
    void UpdateItemOffsets(int from, int to, I64 delta);
    // Reading goes further back while the oldest end is in view and the buffer has room.
    bool ShouldReadMore();
    void UpdateEmptyWindowText();

    // Geometry of the view (content coordinates: y grows downwards, 0 just below block 0).
    // The last block whose key is not greater than the value (by first trace index or by
    // offset); 0 before block 0, -1 for no blocks.
    int FindItem(I64 value, bool byOffset) const;
    CItemIndex ItemAt(const QPoint& point) const;
    // The item's rectangle in canvas coordinates; empty for an invalid item.
    QRect GetItemRect(const CItemIndex& item) const;
    QRect GetCanvasArea() const;
    CItemIndex GetSelection() const { return m_selection; }
    int GetStickyItem() const { return m_stickyHeader; }
    QWidget* GetCanvas() const { return m_canvas; }
    QScrollBar* GetHorizontalScrollBar() const { return m_hScrollBar; }
    QTimer* GetRepaintTimer() const { return m_repaintTimer; }
    void ExpandItem(int block);
    void CollapseItem(int block);
    void ToggleItem(int block);
    void SetItemExpanded(int block, bool expanded);
    // The PC at a trace index: the current PC for a negative index or an empty buffer, the
    // oldest PC for an index beyond the buffer.
    U32 GetInstAddr(I64 index) const;
    // The disassembly text shown for the PC; asks the device for it when it is not cached.
    QString GetInstText(U32 pc);
    QString GetSrcLineText(U32 pc);
    bool HasViewChanged();
    // The breakpoint pixmap painted in a row of the PC, null when none.
    const QPixmap* GetBreakpointPixmap(U32 pc) const;
    QAction* actionITraceGotoLastInstr = nullptr;
    QAction* actionITraceGotoFirstInstr = nullptr;
    QAction* actionITraceExport = nullptr;
    QAction* actionITraceCollapseAll = nullptr;
    QAction* actionITraceExpandAll = nullptr;

    // Overrides of the window base.
    QString GetStatusText() override;
    bool IsEmpty() override;
    void ConnectSignals() override;

    // Device events.
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U32 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U32 pc, RESET_MODES mode) override;
    void OnDeviceStepped(U32 pc) override;
    void OnDeviceStartSimpleTraceDone() override;
    void OnDeviceStopSimpleTraceDone() override;
    void OnDeviceStartSimpleTraceFailed() override;
    void OnDeviceReadSimpleTraceDone(U32 maximum, U32 count, U32 allRead, U32 restarted, U32* pcs) override;
    void OnDeviceDisassInstDone(U32 address, U8* data) override;
    void OnDeviceBPStateChanged() override;

    bool eventFilter(QObject* watched, QEvent* event) override;
    using CWindow::OnPaint;

public slots:
    virtual void Init();
    void Clear() override;
    virtual void Reset();
    void Repaint() override;
    virtual void Repaint(bool force);
    virtual void ClearData();
    // What ClearData clears beyond the window: the target's and the host's trace buffers.
    static void ClearTraceBuffers();
    virtual void ReadData();
    virtual void ReadDataDelayed();
    virtual void UnselectAll();
    void ExpandAll() override;
    void CollapseAll() override;
    virtual void AddFirstDataChunk();
    virtual void AddSimpleInstTraceData1(U32 count, U32* pcs);
    virtual int AddSimpleInstTraceData2(U32 count, U32* pcs);
    virtual void SelectItem(CItemIndex item);
    virtual void SelectInst(I64 index);
    virtual void SelectNextItem();
    virtual void SelectPrevItem();
    virtual void SelectLastInstr(int block);
    virtual void SelectFirstInstr(int block);
    virtual void SelectSourceViewerInstr(U32 address);
    void SetFont(int id, QFont& font) override;
    virtual void ScrollTo(int x, int y);
    void ScrollBy(int dx, int dy) override;
    virtual void ScrollToItem(CItemIndex item, int margin);
    virtual void ScrollToItem(CItemIndex item);
    virtual void ScrollToItemAsync(CItemIndex item, int margin);
    virtual void ScrollToItemAsync(CItemIndex item);
    virtual void ScrollToAsync(int x, int y);
    virtual void AddActions();
    virtual void OnPaint();
    virtual void OnKeyPressed(QKeyEvent* event);
    virtual void OnArrowKeyPressed(QKeyEvent* event);
    virtual void OnPageKeyPressed(QKeyEvent* event);
    virtual void OnHomeEndKeyPressed(QKeyEvent* event);
    virtual void OnKeyOtherPressed(QKeyEvent* event);
    virtual void OnMouseButtonClicked(QMouseEvent* event, bool doubleClick);
    virtual bool OnFuncHeaderClicked(int block, QMouseEvent* event);
    virtual bool OnFuncHeaderDoubleClicked(int block, QMouseEvent* event);
    virtual void OnWheelEvent(QWheelEvent* event);
    virtual void OnScrollBarActionTriggered(int action);
    virtual void OnScrollBarValueChanged();
    virtual void OnActionSelectLastInstrTriggered();
    virtual void OnActionSelectFirstInstrTriggered();
    virtual void OnActionExpandAllTriggered();
    virtual void OnActionCollapseAllTriggered();
    virtual void OnActionExportTriggered();
    void OnContextMenuRequested(QPoint point) override;
    virtual I64 GetBacktraceHighlightInst();
    void OnFocusChanged(bool focused) override;
    void OnVisibilityChanged(bool visible) override;
    virtual void OnRepaintTimerTimeout();
    virtual void OnReadTimerTimeout();
    virtual void OnWorkTimerTimeout();

private:
    struct CSrcGroup
    {
        int row = 0;
        int x = 0;
        int y = 0;
    };

    // The actions, timers and registration: made at once.
    void CreateWidgets();
    // The canvas and the scroll bars with the fonts and pictures: made by the constructor, or on the
    // first show of a window made hidden.
    void BuildForm();
    void BuildDeferredForm() override;
    void UpdateMetrics();
    void UpdateScrollBars();
    void UpdateContentRect();
    // Block rectangle in canvas coordinates (x from 3 across the canvas area).
    QRect GetBlockRect(int block) const;
    int ViewTop() const;
    int FindStickyHeaderItem() const;
    void DrawItem(QPainter& painter, int block);
    void DrawInstRows(QPainter& painter, int block, QList<CSrcGroup>& groups);
    void DrawInstRow(QPainter& painter, int block, int row, const QRect& rect, int* width);
    void DrawInstText(QPainter& painter, const QString& text, int x, const QRect& rect);
    void AlignSrcLineColumns(QList<CSrcGroup>& groups) const;
    void DrawSrcLineBrackets(QPainter& painter, int block, const QList<CSrcGroup>& groups);
    void DrawSrcLineTexts(QPainter& painter, int block, const QList<CSrcGroup>& groups);
    void DrawSrcLineText(QPainter& painter, U32 pc, QRect rect, int x);
    void DrawItemFrame(QPainter& painter, int block);
    void DrawItemHeader(QPainter& painter, int block);
    QRect GetHeaderRect(int block) const;
    QRect GetExpandBoxRect(const QRect& header) const;
    bool IsSrcLineEnd(int block, int row) const;
    QColor GetItemColor(const CItemIndex& item) const;
    bool IsValidBlock(int block) const { return block >= 0 && block < m_items.size(); }
    int RowCount(int block) const { return IsValidBlock(block) ? int(m_items[block].pcs.size()) : 0; }
    void SelectAndCenterItem(CItemIndex item);
    void GotoInst(I64 index, U32 address);
    int VisibleRows() const;
    // Reading and rebuilding go on while the window shows, or while the timeline needs the buffer.
    bool IsReadWanted();
    bool IsShownAndEnabled();

    // Null until the form is made.
    std::unique_ptr<Ui::InstrTraceWindow> ui;
    CItems m_items;
    // Every consumed PC in trace order; the blocks are slices of it.
    std::shared_ptr<CTracePcStore> m_pcStore = std::make_shared<CTracePcStore>();
    U64 m_consumed = 0;
    I64 m_tracePosition = -1;
    bool m_restartPending = false;
    CItemIndex m_selection;
    I64 m_vOffset = 0;
    bool m_scrollToItemPending = false;
    CItemIndex m_scrollItem;
    int m_scrollMargin = 0;
    bool m_scrollToPosPending = false;
    QPoint m_scrollPos;
    bool m_lastArrowUp = true;
    Qt::MouseButton m_lastButton = Qt::LeftButton;
    bool m_selectFromPC = false;
    int m_digitWidth = 8;
    // Addresses whose disassembly was asked for and has not come yet.
    QSet<U32> m_disassPending;
    QPixmap m_bpPixmap;
    QPixmap m_bpClearPixmap;
    int m_stickyHeader = -1;
    U32 m_forceRepaintRows = 0;
    bool m_forceRepaintBreakpoints = false;
    QRect m_contentRect;
    int m_headerHeight = 0;
    int m_rowHeight = 0;
    QWidget* m_canvas = nullptr;
    QScrollBar* m_vScrollBar = nullptr;
    QScrollBar* m_hScrollBar = nullptr;
    QTimer* m_readTimer = nullptr;
    QTimer* m_repaintTimer = nullptr;
    QTimer* m_workTimer = nullptr;
};
