#pragma once

#include "app/MemBlock.h"
#include "app/MemBuffer.h"
#include "gui/framework/Window.h"

#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <vector>

class CEditOverlay;
class QComboBox;
class QKeyEvent;
class QPainter;
class QMouseEvent;
class QScrollBar;
class QToolBar;
class QAction;
class QDropEvent;
class QTextEdit;
class QWheelEvent;

struct MemoryWindowForm;

// A memory window (there are four): target memory as lines of an address, hexadecimal items of
// 1, 2 or 4 bytes and the same bytes as characters, drawn row by row on a fixed-pitch canvas.
// Reads go through the data provider and arrive in OnDeviceReadMemDone, possibly inside the
// request; changed bytes are marked in three fading shades. Items are edited in place through an
// overlay line edit, characters typed in the character column; edits are sent together 500 ms
// after the last one. GUI thread only.
class CMemoryWindow : public CWindow
{
    Q_OBJECT

public:
    // The text columns in front of the items: eight address digits and two blanks.
    static constexpr int kAddressColumns = 10;
    static constexpr int kLineBufferSize = 2000;
    // Canvases narrower than this many columns have no layout.
    static constexpr int kMinColumns = 25;
    static constexpr int kEditDelayMs = 500;
    static constexpr int kUpdateDelayMs = 100;
    static constexpr int kScrollDelayMs = 100;
    // How often a pending save looks whether its read still waits.
    static constexpr int kSaveCheckMs = 250;
    // Read and write access flags of the device (item-wise retry, halt during access, download).
    static constexpr U32 kReadFlags = 8;
    static constexpr U32 kReadFlagsHalting = 24;
    static constexpr U32 kEditFlags = 40;
    static constexpr U32 kEditFlagsHalting = 56;
    static constexpr U32 kPasteFlags = 40;

    // One run of characters of a line that a change mark colours.
    struct Span
    {
        int column;
        int length;
        int level;
    };

    explicit CMemoryWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CMemoryWindow() override;

    QSize sizeHint() const override { return QSize(750, 200); }
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Bytes per line for a canvas of the given text columns and item size: the largest power of
    // two up to 128 that whole items fill, 0 when nothing fits.
    static U32 ComputeBytesPerLine(int columns, U32 bytesPerItem);

    // ---- Layout and hit testing -----------------------------------------------------------------
    U32 GetBytesPerLine();
    U32 GetVisibleRows();
    U32 GetVisibleBytes();
    int GetLineLength();
    int GetByteIndexInItem(U32 address) const;
    int GetHexColumn(U32 address, U8 nibble);
    int GetAsciiColumn(U32 address);
    int GetRowOfAddress(U32 address);
    int GetRowAtY(int y);
    // All ones when the place holds no byte; sets or clears the cursor-in-characters flag.
    U64 GetAddressAt(int row, int column);
    U8 GetNibbleAt(int column);
    I64 GetItemValue(U32 address) const;
    // The text of display row r (with its line feed when due); the spans it marks.
    QString ComposeLine(int row, QList<Span>* spans = nullptr);

    // ---- View ---------------------------------------------------------------------------------------
    // Moves the view to the line of the address (never past 0xFFFFFFFF); the address becomes the
    // selected one when select is set.
    virtual void SetStartAddress(U32 address, bool select);
    U32 GetViewStart() const { return m_buffer.address; }
    const CMemBuffer& GetBuffer() const { return m_buffer; }
    void SetCursor(U32 address, U8 nibble);
    U32 GetCursorAddress() const { return m_cursorAddress; }
    U32 GetCursorNibble() const { return m_cursorNibble; }
    bool IsCursorInCharacters() const { return m_cursorInChars != 0; }
    void ScrollLines(int lines);
    void RequestMemoryRead(U32 address, U32 size, U32 chunk);
    void Refresh();
    void MarkAllRowsDirty();
    void SetBytesPerItem(U32 size);
    U32 GetBytesPerItem() const { return m_bytesPerItem; }
    void SetAccessWidth(U32 width);
    U32 GetAccessWidth() const { return m_accessWidth; }
    bool IsBigEndian() const { return m_bigEndian != 0; }
    void UpdateWindowTitle();
    // Forgets the change marks and redraws.
    virtual void ClearChangeMarks();
    // The change level of a byte, 0 when unmarked.
    int GetChangeLevel(U32 address) const { return m_changeMarks.value(address, 0); }
    bool IsReadPending() const { return m_readPending != 0; }
    int GetPendingScroll() const { return m_pendingScroll; }
    // The form's widgets, built for the call when the window has not been shown yet.
    QTextEdit* GetCanvas();
    QScrollBar* GetScrollBar();
    CEditOverlay* GetEditOverlay()
    {
        EnsureForm();
        return m_editOverlay;
    }
    int GetCharWidth() const { return m_charWidth; }
    int GetLineHeight() const { return m_lineHeight; }
    // The edits waiting for the edit timer.
    const QMemBlocks& GetPendingEdits() const { return m_pendingEdits; }
    void OpenEditOverlay(U32 address, U8 nibble, const QString& text);

    // Reads size bytes at the address through the data cache and, when exactly that range
    // arrives, writes them as a raw binary file. Nothing is written when the device is not
    // connected or the read fails. 0 when the read was requested.
    virtual int SaveMemory(const QString& path, U32 address, U32 size);
    bool IsSavePending() const { return m_savePending; }

    // One multiple-write job for all blocks: their ranges (ends clamped at 0xFFFFFFFF) and their
    // bytes one after the other. The result of scheduling it.
    static int WriteMemBlocks(const QMemBlocks& blocks, U32 chunkSize, U32 flags);

    // ---- Form, toolbar and settings -------------------------------------------------------------
    // The tool bar's boxes, built with the form.
    QComboBox* GetAddressBox();
    QComboBox* GetRefreshBox();
    QToolBar* GetToolBar();
    QAction* GetAction(const QString& name) const;
    // The address history, newest first, at most 10 entries without prefix in upper case.
    QStringList GetAddressHistory() const;
    void AddToAddressBox(const QString& text);
    void FillAddressBox(const QStringList& list);
    void ShowToolbar(bool on);
    void ApplyToolbarHeight();
    // The rate chosen in the refresh dialog; empty when it was cancelled.
    QString AskRefreshInterval();
    bool IsAutoUpdateActive() const { return m_autoUpdateTimer.isActive(); }
    int GetAutoUpdateInterval() const { return m_autoUpdateTimer.interval(); }
    void UpdateActions() override;

    // ---- CWindow ------------------------------------------------------------------------------------
    void Clear() override;
    void Repaint() override;
    void Update(U32 pc) override;
    void SetFont(int id, QFont& font) override;
    QString GetName() override;
    bool IsEmpty() override;
    void OnPaint(QWidget* target) override;
    void OnSizeChanged(int width, int height) override;
    void OnActivationChanged(bool active) override;
    void SetContentVisible(bool visible) override;

    // ---- Listener -----------------------------------------------------------------------------------
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U32 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U32 pc, RESET_MODES mode) override;
    void OnDeviceRunToSymbolDone(U32 pc) override;
    void OnDeviceStepped(U32 pc) override;
    void OnDeviceReadMemDone(U32 address, U32 size, U8* data, U8* status) override;
    void OnDeviceReadMemFailed(U32 address, U32 size) override;
    void OnDeviceWriteMemDone(U32 address, U32 size, U8* data) override;
    void OnDeviceWriteLocDone(const ELF_SYM_LOC& loc, U32 size, U64 arg1) override;
    void OnDeviceConfigParamChanged(int id, int value) override;
    void OnDeviceWriteAccess() override;

    // The main window writes these before it shows the window through FindMemoryWindow; the
    // edit position is the cursor nibble.
    U32 selectedAddress = 0;
    U32 startAddress = 0;
    int editPosition = 0;

public slots:
    void OnMouseEvent(QMouseEvent* event);
    void OnKeyEvent(QKeyEvent* event);
    void OnKeyUpPressed();
    void OnKeyDownPressed();
    void OnKeyRightPressed();
    void OnKeyLeftPressed();
    void OnKeyPageUpPressed();
    void OnKeyPageDownPressed();
    void OnKeyCopyPastePressed();
    void OnKeyOtherPressed(QKeyEvent* event);
    void OnKeyPageUpReleased();
    void OnKeyPageDownReleased();
    void OnItemEditingFinished();
    void OnScrollbarActionTriggered(int action);
    void OnEditUpdateTimerTimeout();
    void OnScrollActionDelayTimeout();
    void OnAutoUpdateTimerTimeout();
    void OnUpdateTimerTimeout();
    void OnSaveCheckTimerTimeout();
    void OnAddrBoxIndexSelected(QString text);
    void OnAddrBoxIndexSelected();
    void OnAddrBoxTextEntered();
    void OnRefreshRateChanged();
    void OnContextMenuRequested(QPoint point) override;
    void OnActionViewFormatTriggered();
    void OnActionAccessWidthTriggered();
    void OnActionViewAddressTriggered();
    void OnActionFillTriggered();
    void OnActionLoadTriggered();
    void OnActionSaveTriggered();
    void OnActionAutoRefreshTriggered();
    void OnActionShowToolbarTriggered();
    void OnDragDrop(QDropEvent* event) override;

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void Init();
    void InitActions();
    // The toolbar's address and refresh boxes, made when the toolbar first shows or a caller
    // needs them.
    void EnsureToolBar();
    // Makes the boxes in a turn of the event loop of their own once the top-level window has
    // painted: a window that is not shown yet waits for its first paint.
    void ScheduleToolBarBoxes();
    void InitToolBar();
    void HideForm();
    // The item size, access width, fill, load and save actions the toolbar shows.
    QList<QAction*> ToolBarActions() const;
    void ConnectAddressBox();
    void BuildDeferredForm() override;
    void ConnectSignals() override;
    void SyncFormatActions();
    void RunMemoryDialog(U32 mode);
    QString SettingsGroup() const;
    void LoadSettings();
    void SaveSettings();
    // A symbol's address over all name sets; -1 when there is none.
    static I64 LookUpSymbolAddress(const QString& name);
    // Ends a save whose read failed, with one console line.
    void FailSave(const QString& reason);
    // The line of display row r into the buffer (kLineBufferSize bytes); its length.
    int ComposeLineInto(int row, char* line, QList<Span>* spans);
    // Draws the characters from..to of a composed line on their cells of the row at y0.
    void DrawCells(QPainter& painter, const char* line, int from, int to, int y0);
    void ApplyFontMetrics();
    int GetCanvasColumns() const;
    void ComposeHexItems(const U8* data, const U8* status, bool outOfBuffer, U32 offset, char* out,
                         int* length, QList<Span>* spans) const;
    int MarkLevelOfItem(U32 address) const;
    U32 LoadItem(const U8* bytes) const;
    U32 GetBufferEnd() const;
    void CollectChangedRows(U32 address, U32 size, const U8* data, const U8* status);
    void CollectMarkedRows();
    // Moves the shown rows by the lines of a merged scroll; false when all rows must be drawn.
    bool ScrollPixels(int lines);
    void MarkChanges(const CMemBuffer& compare, U32 address, U32 size, const U8* data, const U8* status);
    void UpdateChangedMarks();
    void DropOldChangeMarks();
    void OnItemFormatChanged(U32 oldSize);
    void HideEditOverlay();
    void ResizeBuffers(U32 size);
    void UpdateCanvas();
    bool IsAtEnd() const;
    void CancelPageReads();
    void RequestSaveRead();
    // The flags of a read now: halting for it while the target runs without background access.
    U32 ReadFlags();
    U32 GetInterfaceSpeed() const;

    std::unique_ptr<MemoryWindowForm> ui;
    // The constructor has run: a form built now is built on the first show.
    bool m_registered = false;
    QComboBox* m_addressBox = nullptr;
    QComboBox* m_refreshBox = nullptr;
    // The address history read before the address box was built.
    QStringList m_pendingHistory;
    // The top-level window whose first paint the toolbar's boxes wait for.
    QPointer<QWidget> m_paintAwaited;
    U8 m_addressBoxReady = 1;
    CEditOverlay* m_editOverlay = nullptr;
    QTimer m_autoUpdateTimer;
    QTimer m_editTimer;
    QTimer m_updateTimer;
    QTimer m_scrollDelayTimer;
    QTimer m_saveCheckTimer;
    QHash<int, bool> m_dirtyRows;
    QHash<U32, U8> m_changeMarks;
    QString m_lastInputText = QStringLiteral("0");
    QMemBlocks m_pendingEdits;
    bool m_savePending = false;
    QString m_savePath;
    U32 m_saveAddress = 0;
    U32 m_saveSize = 0;
    U8 m_cursorInChars = 0;
    U8 m_readPending = 0;
    U8 m_targetRunning = 0;
    U8 m_suppressMarks = 0;
    U32 m_bigEndian = 0;
    U32 m_lastKey = 0;
    I32 m_pendingScroll = 0;
    I32 m_lineHeight = 0;
    I32 m_charWidth = 0;
    I32 m_margin = 2;
    U32 m_instance = 0;
    U32 m_pendingSliderAction = 0;
    U32 m_cursorAddress = 0;
    U32 m_cursorNibble = 0;
    U32 m_bytesPerItem = 1;
    U32 m_accessWidth = 0;
    int m_wheelDelta = 0;
    CMemBuffer m_buffer;
    CMemBuffer m_snapshot;
    // Painting: the canvas font's glyph of each Latin-1 character, the baseline within a row, and
    // buffers kept from paint to paint.
    QRawFont m_rawFont;
    QList<quint32> m_glyphs;
    int m_baseline = 0;
    QGlyphRun m_glyphRun;
    std::vector<quint32> m_runGlyphs;
    std::vector<QPointF> m_runPositions;
    QList<Span> m_paintSpans;
};
