#pragma once

#include "elf/ELF.h"
#include "gui/framework/Window.h"

#include <QList>
#include <QRect>

class QScrollBar;
class QTimer;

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
        QList<U32> pcs;
    };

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

    const QList<CItem>& GetItems() const { return m_items; }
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

public slots:
    virtual void Init();
    void Clear() override;
    virtual void Reset();
    void Repaint() override;
    virtual void Repaint(bool force);
    virtual void ClearData();
    virtual void ReadData();
    virtual void ReadDataDelayed();
    virtual void UnselectAll();
    void ExpandAll() override;
    void CollapseAll() override;
    virtual void AddFirstDataChunk();
    virtual void AddSimpleInstTraceData1(U32 count, U32* pcs);
    virtual int AddSimpleInstTraceData2(U32 count, U32* pcs);
    // Selects the row of the block (-1: the header; block -1: nothing).
    virtual void SelectItem(int block, int row);
    virtual I64 GetBacktraceHighlightInst();
    void OnFocusChanged(bool focused) override;
    void OnVisibilityChanged(bool visible) override;
    virtual void OnRepaintTimerTimeout();
    virtual void OnReadTimerTimeout();
    virtual void OnWorkTimerTimeout();

private:
    void CreateWidgets();
    void UpdateMetrics();
    void UpdateScrollBars();
    // Reading and rebuilding go on while the window shows, or while the timeline needs the buffer.
    bool IsReadWanted();
    bool IsShownAndEnabled();

    QList<CItem> m_items;
    U64 m_consumed = 0;
    I64 m_tracePosition = -1;
    bool m_restartPending = false;
    int m_selectedBlock = -1;
    int m_selectedRow = -1;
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

// A block holds a handle, flags and a list's pointer: the list of blocks grows by moving bytes.
Q_DECLARE_TYPEINFO(CInstrTraceWindow::CItem, Q_RELOCATABLE_TYPE);
