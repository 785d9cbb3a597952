#pragma once

#include "app/MemBlock.h"
#include "app/MemBuffer.h"
#include "gui/framework/Window.h"

#include <QHash>
#include <QTimer>

#include <memory>

class CEditOverlay;
class QComboBox;
class QKeyEvent;
class QMouseEvent;
class QScrollBar;
class QTextEdit;
class QWheelEvent;

namespace Ui {
class MemoryWindow;
}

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
    // Read and write access flags of the device (item-wise retry, halt during access, download).
    static constexpr U32 kReadFlags = 8;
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
    QTextEdit* GetCanvas() const;
    QScrollBar* GetScrollBar() const;
    CEditOverlay* GetEditOverlay() const { return m_editOverlay; }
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

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void Init();
    void ApplyFontMetrics();
    int GetCanvasColumns() const;
    void ComposeHexItems(const U8* data, const U8* status, bool outOfBuffer, U32 offset, char* out,
                         int* length, QList<Span>* spans) const;
    int MarkLevelOfItem(U32 address) const;
    U32 LoadItem(const U8* bytes) const;
    U32 GetBufferEnd() const;
    void CollectChangedRows(U32 address, U32 size, const U8* data, const U8* status);
    void CollectMarkedRows();
    void MarkChanges(const CMemBuffer& compare, U32 address, U32 size, const U8* data, const U8* status);
    void UpdateChangedMarks();
    void DropOldChangeMarks();
    void OnItemFormatChanged(U32 oldSize);
    void HideEditOverlay();
    void ResizeBuffers(U32 size);
    void UpdateCanvas();
    bool IsAtEnd() const;
    void CancelPageReads();
    U32 GetInterfaceSpeed() const;

    std::unique_ptr<Ui::MemoryWindow> ui;
    CEditOverlay* m_editOverlay = nullptr;
    QTimer m_autoUpdateTimer;
    QTimer m_editTimer;
    QTimer m_updateTimer;
    QTimer m_scrollDelayTimer;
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
};
