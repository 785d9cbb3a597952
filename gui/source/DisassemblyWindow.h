#pragma once

#include "gui/framework/Window.h"
#include "gui/source/AsmRange.h"

#include <QList>
#include <QSet>
#include <QTimer>

#include <optional>

class CSideBar;
class QFrame;
class QKeyEvent;
class QPainter;
class QPlainTextEdit;
class QScrollBar;
class QWheelEvent;

// The disassembly window: target code as rows, one per instruction, each optionally preceded by
// its label and source rows. The rows are fetched from the device around the visible part and
// extended while the user scrolls, so the view moves by instruction address in both directions
// without a table of the whole program. The text canvas only serves as a drawing surface: the
// window paints the rows itself, only those marked dirty. GUI thread only.
class CDisassemblyWindow : public CWindow
{
    Q_OBJECT

public:
    explicit CDisassemblyWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CDisassemblyWindow() override;

    // The process-wide window, created with the parent on first use.
    static CDisassemblyWindow* GetInstance(QWidget* parent = nullptr);

    // "AAAAAAAA   OPCODE___  text": the row text of the instruction at the address, from the
    // instruction cache alone.
    static QString FormatInstruction(I64 address);
    // The same from the parts the cache gives: opcode -1 unreadable, size 0 undecodable, mode 1
    // ARM.
    static QString FormatInstructionRow(U32 address, I64 opcode, U32 size, U32 mode, const QString& inst);

    // Shows the address and selects its instruction row; rows not cached yet are fetched first.
    void GotoAddress(I64 address, bool scrollToTop, bool emitSelection);
    // One instruction step; one that steps over a call. 0 queued, -1 refused.
    int StepIntoInstAsync();
    int StepOverInstAsync();

    bool IsEmpty() override;
    // The canvas stays: an empty view paints itself in the base colour.
    void SetContentVisible(bool visible) override;
    void UpdateActions() override;

    // Requests the instruction addresses around an address; the answer is applied when it still
    // matches the one pending request.
    void RequestInstructions(U32 address, U32 count, U32 before, bool notCancellable);
    // Mode 0 loads from the address, 1 from 2 x margin bytes below, 2 from half the rows below.
    void LoadInstructions(I64 address, int mode);
    void FollowPC(U32 pc);
    void ShowPC(U32 pc);
    // Index -100 stands for the PC's instruction row.
    void SelectLine(int index, bool emitSelection);
    void ScrollTo(int newTop, bool withMargin);
    // The rows of one address: label and source rows (when shown), then the instruction row.
    QList<CAsmLine> MakeLines(U32 address) const;
    void MakeLabelAndSourceLines(U32 address, QList<CAsmLine>& lines) const;

    // Derived state.
    int GetVisibleRows() const;
    int GetScrollMargin() const;
    I64 GetFirstAddress() const;
    I64 GetTopAddress() const;
    I64 GetBottomAddress() const;
    I64 GetEndAddress() const;
    int GetFirstIndex(I64 address) const;
    int GetLastIndex(I64 address) const;
    I64 GetLineAddress(int index) const;
    // A label or source row: the next row carries the same address.
    bool IsHeaderLine(int index) const;

    // State, for the main window and the checks.
    const CAsmRange& GetRange() const { return m_range; }
    int GetTop() const { return m_top; }
    int GetSelected() const { return m_selected; }
    I64 GetPCAddress() const { return m_pcAddress; }
    I64 GetPendingSelectAddress() const { return m_pendingSelect; }
    const QList<CAsmRequest>& GetPendingRequests() const { return m_pending; }
    const QSet<int>& GetDirtyRows() const { return m_dirtyRows; }
    QString GetLastInputText() const { return m_lastInputText; }
    int GetLineHeight() const { return m_lineHeight; }
    // The widgets: null until the form is made.
    CSideBar* GetSideBar() const { return sideBar; }
    QPlainTextEdit* GetCanvas() const { return textEditor; }
    QScrollBar* GetVertScrollBar() const { return scrollBar; }
    QScrollBar* GetHorizScrollBar() const { return scrollBarH; }
    QTimer& UpdateTimer() { return m_updateTimer; }

    QAction* actionAsmViewPC = nullptr;
    QAction* actionAsmViewAddress = nullptr;
    QAction* actionAsmSetNextPC = nullptr;
    QAction* actionAsmRunToCursor = nullptr;
    QAction* actionAsmShowSource = nullptr;
    QAction* actionAsmShowLabels = nullptr;
    QAction* actionAsmShowCodeProfile = nullptr;
    QAction* actionAsmResetCodeProfile = nullptr;
    QAction* actionAsmExport = nullptr;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Device events.
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U32 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U32 pc, RESET_MODES mode) override;
    void OnDeviceStepped(U32 pc) override;
    void OnDeviceDisassInstsExDone(U32 address, U32 count, U32 before, U8* data) override;
    void OnDeviceDisassInstsExFailed(U32 address, U32 count, U32 before) override;
    void OnDeviceConfigParamChanged(int id, int value) override;
    void OnDeviceExecModeChanged(int mode) override;
    void OnDeviceBPStateChanged() override;

    // Applies a fetched range as the device reports it: addresses holds one U32 per instruction.
    void ApplyInstructions(U32 address, U32 count, U32 before, const U32* addresses);

signals:
    void ResetExecCounters();
    // A change of the side bar's state (its breakpoints or execution counts shown).
    void SideBarStateChanged();

public slots:
    void Clear() override;
    void Repaint() override;
    void Update(U32 pc) override;
    void SetFont(int id, QFont& font) override;
    void SetColor(int id, QColor& color) override;
    void SetPreference(int id, int value) override;
    void SetActive(bool active) override;
    void ShowContextMenu(QPoint point) override;
    void OnPaint(QWidget* target) override;
    void OnFocusChanged(bool focused) override;
    void OnSizeChanged(int width, int height) override;
    void OnVisibilityChanged(bool visible) override;
    void OnContextMenuRequested(QPoint point) override;
    void OnInstrSelected(I64 address) override;
    void ScheduleRepaintAll();
    void UpdateSidebar();
    void OnUpdateTimerTimeout();
    void OnKeyPressed(QKeyEvent* event);
    void OnEditorClicked(QPoint point, int button);
    void OnEditorDoubleClicked(QPoint point, int button);
    void OnMouseWheelScrolled(QWheelEvent* event);
    void OnVertScrollbarActionTriggered(int action);
    void OnHorizScrollbarActionTriggered(int action);
    void OnSidebarClicked(int row, int button);
    void OnSideBarContextMenuRequested(QPoint point);
    void OnActionViewPCTriggered();
    void OnActionViewAddressTriggered();
    void OnActionSetNextPCTriggered();
    void OnActionRunToCursorTriggered();
    void OnActionShowSourceTriggered();
    void OnActionShowLabelsTriggered();
    void OnActionShowCodeProfileTriggered();
    void OnActionExportTriggered();

protected:
    // The canvas, side bar and scroll bars with the code font and the row metrics.
    void BuildDeferredForm() override;

private:
    void BuildForm();
    void BuildActions();
    void LoadSettings();
    void SaveSettings() const;
    bool IsShowingHeaders() const;
    bool IsRowVisible(int index) const { return index - m_top >= 0 && index - m_top < GetVisibleRows(); }
    void MarkDirtyIndex(int index);
    // Brings the row into view: top margin and bottom margin each the scroll margin or 0.
    void EnsureVisible(int index, bool topMargin, bool bottomMargin);
    // 1 at the start of the address space, 2 at its end, 0 otherwise.
    int GetScrollLimit() const;
    void UpdateVertScrollBar();
    void UpdateHorizScrollBar();
    // The largest pixel width of the rows' texts, instruction rows counted with their indent.
    int GetWidestRow(const QList<CAsmLine>& lines) const;
    void UpdateCanvas();
    void CancelQueuedRequests();
    void ScaleSideBarIcons();
    // Draws the rows of the dirty set onto the canvas viewport.
    void PaintRows(QPainter& painter);
    void DrawInstruction(QPainter& painter, QRect rect, const QString& text);
    QRect RowRect(int row) const;
    // The address of the selected row, -1 without one.
    I64 GetSelectedAddress() const;
    // Runs the command with the selected row's address as eight hexadecimal digits.
    void ExecuteAtSelection(int command);
    void ApplyMetrics();

    QWidget* centralWidgetBox = nullptr;
    QFrame* frame = nullptr;
    QFrame* frameHorizScrollBar = nullptr;
    CSideBar* sideBar = nullptr;
    QPlainTextEdit* textEditor = nullptr;
    QScrollBar* scrollBar = nullptr;
    QScrollBar* scrollBarH = nullptr;

    CAsmRange m_range;
    int m_top = 0;
    int m_selected = -100;
    QList<CAsmRequest> m_pending;
    I64 m_pendingSelect = -1;
    I64 m_pcAddress = -1;
    QSet<int> m_dirtyRows;
    QString m_lastInputText = QStringLiteral("0");
    int m_lineHeight = 0;
    int m_charWidth = 0;
    int m_widestRow = 0;
    int m_horizMax = -1;
    bool m_horizUpdatedOnPaint = false;
    QTimer m_updateTimer;
    // The side bar's preferences, kept for a side bar made later (shown: unset until asked).
    std::optional<bool> m_sideBarShown;
    bool m_showExecCounts = false;
};
