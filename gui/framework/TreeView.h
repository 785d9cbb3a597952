#pragma once

#include <QTableView>
#include <QTableWidget>
#include <QTreeView>

// The item view of the table and tree windows: editors open on double click or the edit key, a
// checkable item toggles when the mouse is released on it, and the branch area shows expand
// boxes, grid lines and the current row's highlight instead of the style's branch lines.
class CTreeView : public QTreeView
{
    Q_OBJECT

public:
    explicit CTreeView(QWidget* parent = nullptr);

    using QTreeView::edit;
    // The index whose editor is open; invalid when none.
    QModelIndex GetEditIndex() const { return m_editIndex; }
    bool IsEditing() const { return m_editing; }
    void SetEditOnClick(bool on) { m_editOnClick = on; }

    // The expand box inside a branch rectangle: about a third of the height is left free above
    // and below, and the box keeps to the rectangle's right edge.
    static QRect GetExpandBoxRect(const QRect& rect);

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void editorDestroyed(QObject* editor) override;
    void mousePressEvent(QMouseEvent* event) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

private:
    // Whether the delegate draws horizontal grid lines (the program's delegate may turn them off).
    bool HasHorizontalGridLines() const;

    bool m_editOnClick = false;
    QPersistentModelIndex m_editIndex;
    bool m_editing = false;
};

// A table of a configuration form: the cursor shows which cells can be edited, and after an edit
// the typing focus returns to the editor of the first row's second cell.
class CTableView : public QTableView
{
    Q_OBJECT

public:
    explicit CTableView(QWidget* parent = nullptr);

    void SetEditOnClick(bool on) { m_editOnClick = on; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    bool m_editOnClick = false;
};

// A table widget with grid lines in the grid colour and fixed item options.
class CTableWidget : public QTableWidget
{
    Q_OBJECT

public:
    explicit CTableWidget(QWidget* parent = nullptr);

protected:
    void initViewItemOption(QStyleOptionViewItem* option) const override;
};
