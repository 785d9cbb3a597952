#pragma once

#include <QItemDelegate>
#include <QMap>
#include <QStyleOptionViewItem>

class QAbstractItemView;

// Paints the cells of the program's tree views: the focused current row highlighted, grid lines
// of its own, the cell text optionally coloured by a syntax mode per column, check boxes moved
// into the cell margin and decorations placed per column. It never draws a focus rectangle. The
// window that owns the view sets its options. GUI thread only.
class CItemDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    // The view is also the parent.
    explicit CItemDelegate(QAbstractItemView* view);
    ~CItemDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Stores the highlighter mode of a column (1 C, 2 C++, 3 assembler, 4 disassembly; 0 none).
    void SetColumnSyntaxMode(int column, int mode);
    int GetColumnSyntaxMode(int column) const { return m_syntaxModes.value(column, 0); }
    // Puts the decoration of column 2 on the right of the text.
    void SetAttributes();
    void SetDecorationPosition(int column, QStyleOptionViewItem::Position position);
    // Draws one text with the cell's alignment in the painter's pen, never shortened.
    void DrawText(QPainter* painter, QRect rect, const QString& text,
                  const QStyleOptionViewItem& option) const;
    void DrawGridLines(QPainter* painter, const QRect& rect, bool lastColumn, bool lastRow) const;
    // Widest text of the column over the header and the top-level rows, each with "00" appended.
    QSize GetContentSizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    void SetInputRow(bool on) { m_inputRow = on; }
    bool HasInputRow() const { return m_inputRow; }
    void SetGridLines(bool horizontal, bool vertical)
    {
        m_horizontalGridLines = horizontal;
        m_verticalGridLines = vertical;
    }
    bool HasHorizontalGridLines() const { return m_horizontalGridLines; }
    bool HasVerticalGridLines() const { return m_verticalGridLines; }
    void SetSyntaxColoring(bool on) { m_syntaxColoring = on; }
    bool IsSyntaxColoring() const { return m_syntaxColoring; }
    int GetTextMargin() const { return m_textMargin; }

protected:
    void drawDisplay(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                     const QString& text) const override;
    void drawFocus(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect) const override;
    void drawCheck(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                   Qt::CheckState state) const override;

private:
    // The facts a cell's look depends on, from the dialog's view or from the owning window.
    struct CELL_FACTS
    {
        bool focused = false;
        bool lastColumn = false;
        bool lastRow = false;
        bool current = false;
        bool belowCurrent = false;
    };
    CELL_FACTS GetCellFacts(const QModelIndex& index) const;
    void DrawSyntaxText(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                        const QString& text, int mode) const;

    QAbstractItemView* m_view;
    bool m_inputRow = false;
    bool m_verticalGridLines = true;
    bool m_horizontalGridLines = true;
    bool m_syntaxColoring = false;
    QMap<int, QStyleOptionViewItem::Position> m_decorationPositions;
    QMap<int, int> m_syntaxModes;
    int m_textMargin = 4;
};
