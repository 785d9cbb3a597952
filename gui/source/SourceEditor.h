#pragma once

#include "app/SrcLoc.h"
#include "app/Types.h"
#include "gui/source/SourceDocument.h"

#include <QColor>
#include <QFrame>
#include <QHash>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QTimer>

class CPopupMenu;
class QKeyEvent;
class QMouseEvent;
class QPainter;
class QScrollBar;
class QTouchEvent;
class QWheelEvent;

// The source window's text view. It paints its document itself on the child widget
// "CanvasWidget": line numbers, the expansion bar and the rows with syntax colours, row
// backgrounds for the cursor, PC and call sites, the selection and the blinking cursor. Every
// character takes one column of the character width, so cursor, selection and colours stay in
// columns whatever the glyphs. The owner hands in the scroll bars; the vertical value is the top
// row, the horizontal value is in pixels. GUI thread only.
class CSourceEditor : public QFrame
{
    Q_OBJECT

public:
    // Normalised selection: start column and row, end column and row.
    struct SelectionBox
    {
        int startColumn = 0;
        int startRow = 0;
        int endColumn = 0;
        int endRow = 0;
    };

    static constexpr int kMargin = 2;
    static constexpr U32 kNoAddress = 0xFFFFFFFF;

    explicit CSourceEditor(QWidget* parent = nullptr);
    ~CSourceEditor() override;

    // Whether every printable ASCII glyph of the font advances exactly width pixels, so that a
    // run of them drawn in one call keeps to the columns.
    static bool AdvancesUniformly(const QFont& font, int width);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // --- Document ---
    void SetDocumentText(const QString& text, const QString& path);
    void SetText(const QString& text, const QString& path);
    QString OpenFile(const QString& path);
    void Reset();
    void SetTabWidth(int width);
    int GetTabWidth() const { return m_doc.GetTabWidth(); }
    const SourceLine& GetLine(int row) const { return m_doc.GetLine(row); }
    int GetRowCount() const { return m_doc.GetRowCount(); }
    int GetLineWidth(int row) { return m_doc.GetLineWidth(row); }
    int GetMaxLineWidth() { return m_doc.GetMaxLineWidth(); }
    int GetIndent(int row) { return m_doc.GetIndent(row); }
    U64 GetLineAddr(int row) { return m_doc.GetLineAddr(row); }
    U32 GetLineLastAddr(int row) { return m_doc.GetLineLastAddr(row); }
    int GetRowOfLine(int line) const { return m_doc.GetRowOfLine(line); }
    int GetParentRow(int row) const { return m_doc.GetParentRow(row); }
    QPoint GetTextPosOfLoc(const CSrcLoc& loc) { return m_doc.GetTextPosOfLoc(loc); }
    QPoint GetDisplayColumn(int column, int row) { return m_doc.GetDisplayColumn(column, row); }
    QPoint GetTextPosOfAddr(U32 address) { return m_doc.GetTextPosOfAddr(address); }
    QString GetLineText(int row) { return m_doc.GetLineText(row); }
    const QString& GetText() const { return m_doc.GetText(); }
    const QString& GetPath() const { return m_doc.GetPath(); }
    CSourceDocument& GetDocument() { return m_doc; }

    // --- Inline disassembly (SourceExpansion.cpp) ---
    // An expansion is a request first: the owner decodes the pending addresses on the device and
    // then performs the pending expansions. Expanded lines are remembered per file across
    // documents and requested again by SetText while connected with a known PC.
    bool IsExpandable(int row);
    void ToggleLineExpansion(int row);
    void RequestExpandLine(int row);
    void RequestLineExpansion(const CSrcLoc& loc);
    void RequestLineExpansions(const QList<CSrcLoc>& locs);
    QList<U32> GetLineInstrAddrs(const CSrcLoc& loc) const;
    QList<U32> GetPendingExpansionAddrs() const;
    QList<CSrcLoc> GetPendingExpansionLocs() const;
    void PerformPendingExpansions();
    void ClearPendingExpansions();
    void ExpandLine(const CSrcLoc& loc);
    void CollapseLine(int row);
    void CollapseLoc(const CSrcLoc& loc, bool forget);
    void CollapseAll(bool forget);
    void ExpandAll();
    void RestoreLineExpansionState();
    void ClearLineExpansionHistory();
    // The remembered expanded lines of a file, in line order.
    QList<CSrcLoc> GetLineExpansionHistory(U32 fileIndex) const;
    bool IsAllExpanded();
    bool IsAllCollapsed();
    // The vertical scroll value the view returns to once the pending expansions are performed.
    void SetSavedVScrollValue(int value) { m_savedVScrollValue = value; }
    int GetSavedVScrollValue() const { return m_savedVScrollValue; }
    // The display text of an instruction row; narrowed drops four of the blanks after a 16-bit
    // opcode.
    static QString FormatExpansionText(U32 address, bool narrowed);
    static QString NarrowExpansionText(QString text);
    // The code block of each address: a new block wherever two neighbours lie more than 4 apart.
    static QList<int> GetExpansionBlocks(const QList<U32>& addresses);

    // --- View state ---
    void SetScrollBars(QScrollBar* vertical, QScrollBar* horizontal);
    QScrollBar* GetVScrollBar() const { return m_vScrollBar; }
    QScrollBar* GetHScrollBar() const { return m_hScrollBar; }
    QWidget* GetCanvas() const { return m_canvas; }
    void SetShowLineNumbers(bool show) { m_showLineNumbers = show; }
    bool IsShowingLineNumbers() const { return m_showLineNumbers; }
    bool IsExpansionBarShown() const;
    void SetColoring(bool on) { m_coloring = on; }
    bool IsColoring() const { return m_coloring; }
    void SetFileFound(bool found) { m_coloring = found; }
    void SetFollowPc(bool on) { m_followPc = on; }
    bool IsFollowingPc() const { return m_followPc; }
    void SetPcAddr(U32 address) { m_pcAddr = address; }
    U32 GetPcAddr() const { return m_pcAddr; }
    void SetPcLoc(const CSrcLoc& loc) { m_pcLoc = loc; }
    const CSrcLoc& GetPcLoc() const { return m_pcLoc; }
    int GetCharWidth() const { return m_charWidth; }
    int GetLineHeight() const { return m_lineHeight; }
    int GetCursorStrokeWidth() const { return m_cursorWidth; }
    QPoint GetCursorPos() const { return m_cursor; }
    int GetDesiredColumn() const { return m_desiredColumn; }
    bool IsCursorVisible() const { return m_blinkOn; }
    QTimer& GetBlinkTimer() { return m_blinkTimer; }
    bool IsBlockSelection() const { return m_blockSelection; }
    QPoint GetSelectionStart() const { return m_selStart; }
    QPoint GetSelectionEnd() const { return m_selEnd; }
    bool HasSelection() const;
    void ClearSelection();
    SelectionBox NormalizeSelection() const;

    // --- Operations of the owner ---
    QString GetSelectedText();
    void SelectText(const QPoint& start, int count);
    void SelectAll();
    QRect GetSelectionRect() const;
    void SetCursorPos(const QPoint& position);
    void SetCursorPos(int column, int row);
    void SetCursorLoc(const CSrcLoc& loc);
    int GetKeyboardRow();
    void EnsureColumnVisible(int column);
    void EnsureLineVisible(int row, int context);
    void ScrollToRow(int row, bool quarter);
    void ScrollToTop();
    void UpdateScrollBars();
    void SetLineHighlight(const CSrcLoc& loc, const QColor& color);
    void SetAddrHighlight(U32 address, const QColor& color);
    void ClearHighlights(const QColor& color = QColor());
    void ClearLineColors();
    bool HasFocus() const;

    // --- Geometry ---
    int GetRowAtY(int y) const;
    QRect GetViewRect() const;
    int GetTextLeft() const;
    int GetLineNumberWidth() const;
    int GetVisibleRowCount() const;
    int GetRowAtVisibleIndex(int index) const;
    int GetVisibleIndexOfRow(int row) const;
    int GetColumnAtX(int x, bool round) const;
    QString GetTextAt(const QPoint& point, int mode, bool round);
    QString GetWordAtCursor();
    CPopupMenu* CreateContextMenu(const QPoint& point);

    // --- Painting ---
    void Paint(QPainter& painter);
    QRgb GetRowBackground(int row) const;
    int FindColorStartRow(int row) const;
    void UpdateLineColors(int row);

signals:
    void CursorPositionChanged(QPoint position);
    void TextSelectionChanged();
    void CustomContextMenuRequested(QPoint point);
    void LineExpansionStateToggled(int row);
    void LineExpansionRequested();

public slots:
    void OnPaint(QWidget* target);
    void OnFontChanged(QFont font);
    void OnActionSelectAllTriggered();
    void OnActionCopyTriggered();
    void OnActionCollapseAllTriggered();
    void OnActionExpandAllTriggered();
    void OnCursorBlinkTimerTimeout();
    void OnHScrollBarValueChanged(int value);
    void OnVScrollBarValueChanged(int value);
    void OnMouseButtonClicked(const QMouseEvent* event);
    void OnMouseButtonDoubleClicked(const QMouseEvent* event);
    void OnMouseButtonReleased(const QMouseEvent* event);
    void OnMouseMoved(const QMouseEvent* event);
    void OnMouseWheelScrolled(const QWheelEvent* event);
    void OnKeyPressed(const QKeyEvent* event);
    void OnArrowKeyPressed(const QKeyEvent* event);
    void OnKeyReleased(const QKeyEvent* event);
    void OnTouchEvent(const QTouchEvent* event);

private:
    void Init();
    void Repaint();
    int TopRow() const;
    int HValue() const;
    int SafeLineHeight() const { return m_lineHeight > 0 ? m_lineHeight : 1; }
    int LineNumberColumnWidth() const;
    bool IsInExpansionBar(const QPoint& point) const;
    void SetScrollValue(QScrollBar* bar, I64 value);
    QPoint ColumnRowAt(const QPoint& point, bool round) const;
    void StartSelection(const QPoint& point, bool block);
    void ExtendSelection(const QPoint& point);
    void SetCursorToPoint(const QPoint& point);
    void PaintSelection(QPainter& painter);
    void PaintRow(QPainter& painter, int row);
    void PaintRowText(QPainter& painter, int row);
    void PaintLineNumber(QPainter& painter, int row);
    void PaintExpansionMarker(QPainter& painter, int row);
    // Draws the characters from..to of a text at their columns, clipped to the visible ones.
    void DrawColumns(QPainter& painter, QStringView text, int firstColumn, int y, int tabWidth, bool tabs);
    // Whether every ASCII glyph of the code font advances exactly one character width; measured
    // once per font, when text is first drawn in it.
    bool IsUniformAscii();
    void DrawOneColumn(QPainter& painter, QChar c, QChar next, int x, int y);
    bool LineNumberShown(int row) const;
    // Moves the cursor by rows after rows were inserted or removed below a text row.
    void ShiftCursorRow(int row);

    CSourceDocument m_doc;
    QWidget* m_canvas = nullptr;
    QScrollBar* m_vScrollBar = nullptr;
    QScrollBar* m_hScrollBar = nullptr;

    int m_charWidth = 0;
    int m_lineHeight = 0;
    int m_cursorWidth = 1;
    int m_lineNumberHeight = 0;
    int m_lineNumberDigitWidth = 0;
    bool m_uniformAscii = true; // ASCII glyphs advance exactly one character width
    // The spaced font and character width m_uniformAscii is measured for, when known.
    QFont m_uniformFont;
    int m_uniformWidth = 0;
    bool m_uniformFontKnown = false;
    bool m_showLineNumbers = true;

    QPoint m_cursor{-1, -1};
    int m_desiredColumn = 0;
    bool m_blinkOn = false;
    QTimer m_blinkTimer;

    bool m_blockSelection = false;
    QPoint m_selStart{-1, -1};
    QPoint m_selEnd{-1, -1};

    // Expansion state: history by file index, the pending request, the scroll to return to.
    QMultiMap<U32, CSrcLoc> m_expansionHistory;
    QList<CSrcLoc> m_pendingLocs; // ascending line order, each once
    QList<U32> m_pendingAddrs;    // ascending, each once
    int m_savedVScrollValue = -1;

    QHash<int, QRgb> m_lineHighlights;
    QHash<U32, QRgb> m_addrHighlights;
    U32 m_pcAddr = kNoAddress;
    CSrcLoc m_pcLoc;
    bool m_followPc = false;
    bool m_coloring = true;

    // Figures of the current paint: the columns that can show, the text's left edge and whether
    // the expansion bar shows (which asks the device).
    int m_paintFirstColumn = 0;
    int m_paintLastColumn = 0;
    int m_paintTextLeft = 0;
    bool m_paintBarShown = false;
};
