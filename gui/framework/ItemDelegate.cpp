/*
 * Paints the cells of item views and tells their sizes. For each cell paint gathers its state with
 * GetCellFacts, fills the background, lets QItemDelegate draw the content through the draw
 * overrides here, and puts the grid lines on top. Texts go through drawDisplay, either in one
 * colour or in syntax-coloured pieces, and both ways end in DrawText, which relies on the pen set
 * before it. Sizes come from the enclosing CModelViewWindow if there is one, otherwise from
 * measuring the column's texts.
 */
#include "gui/framework/ItemDelegate.h"

#include "gui/framework/Colors.h"
#include "gui/framework/ModelViewWindow.h"
#include "gui/framework/SyntaxHighlighter.h"
#include "gui/framework/TableModel.h"
#include "gui/framework/TreeView.h"

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QPainter>

namespace {

// A cell of this size when nothing can be measured.
constexpr QSize kDefaultHint(135, 27);
// Column 1 holds values of a fixed width; others without a view or model.
constexpr QSize kValueColumnHint(210, 20);
constexpr QSize kNoModelHint(80, 20);
// Check boxes move this far into the cell margin.
constexpr int kCheckShift = 5;
// Syntax-coloured texts start this far right of the cell's edge.
constexpr int kSyntaxIndent = 4;

// Starts at the parent, so the view itself is not tested; a null view gives false.
bool InDialog(const QWidget* view)
{
    for (const QWidget* w = view ? view->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (qobject_cast<const QDialog*>(w)) return true;
    }
    return false;
}

// Nearly black: a light text colour (a selected row) is drawn plain.
bool IsNearlyBlack(const QColor& color)
{
    // Each channel has to be below 10: (9, 9, 9) passes, (10, 0, 0) does not.
    return color.red() < 10 && color.green() < 10 && color.blue() < 10;
}

} // namespace

CItemDelegate::CItemDelegate(QAbstractItemView* view) : QItemDelegate(view), m_view(view) {}

CItemDelegate::~CItemDelegate() = default;

void CItemDelegate::SetColumnSyntaxMode(int column, int mode)
{
    m_syntaxModes[column] = mode;
}

void CItemDelegate::SetAttributes()
{
    SetDecorationPosition(2, QStyleOptionViewItem::Right);
}

void CItemDelegate::SetDecorationPosition(int column, QStyleOptionViewItem::Position position)
{
    m_decorationPositions[column] = position;
}

// A CTreeView inside a dialog answers for itself; any other view is answered for by its
// CModelViewWindow. With neither, the facts keep their initial values. A row counts as current, or
// as below the current one, only while the view has the focus.
CItemDelegate::CELL_FACTS CItemDelegate::GetCellFacts(const QModelIndex& index) const
{
    CELL_FACTS facts;
    if (auto* tree = qobject_cast<CTreeView*>(m_view); tree && InDialog(tree)) {
        const QAbstractItemModel* model = tree->model();
        const QModelIndex current = tree->currentIndex();
        facts.focused = tree->hasFocus();
        facts.lastColumn = index.column() == model->columnCount() - 1;
        // Only top-level rows can be the last: of five such rows it is row 4, while a child row
        // under it is not marked.
        facts.lastRow = !index.parent().isValid() && index.row() == model->rowCount() - 1;
        facts.current = facts.focused && current.isValid() && IsSameRow(index, current);
        const QModelIndex above = tree->indexAbove(index);
        facts.belowCurrent =
            facts.focused && current.isValid() && above.isValid() && IsSameRow(above, current);
        return facts;
    }
    auto* window = qobject_cast<CModelViewWindow*>(FindParentWindow(m_view));
    if (!window) return facts;
    facts.focused = window->HasViewFocus();
    facts.lastColumn = index.column() == window->GetColumnCount(false) - 1;
    facts.lastRow = !index.parent().isValid() && index.row() == window->GetRowCount(true) - 1;
    facts.current = facts.focused && window->IsCurrentRow(index);
    facts.belowCurrent = facts.focused && window->IsCurrentRow(window->GetItemAbove(index));
    return facts;
}

void CItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const
{
    if (!m_view || !m_view->model()) return;
    QStyleOptionViewItem opt(option);
    opt.state &= ~QStyle::State_HasFocus;
    opt.decorationAlignment = Qt::AlignCenter;
    opt.decorationPosition = m_decorationPositions.value(index.column(), QStyleOptionViewItem::Left);

    const QRect rect = m_view->visualRect(index);
    const CELL_FACTS facts = GetCellFacts(index);

    // Has to precede the base class's painting, or it would cover the text. The left, top and
    // right edges are left out: a cell of 100 by 20 at (0, 0) is filled from x 1 to 98 and y 1 to
    // 19.
    painter->fillRect(rect.adjusted(1, 1, -1, 0), facts.current ? Gui::GetColor(Gui::COLOR_HIGHLIGHT_LIGHT)
                                                                : opt.palette.color(QPalette::Base));
    QItemDelegate::paint(painter, opt, index);

    const QColor grid = Gui::GetColor(Gui::COLOR_TABLE_GRID_LINES);
    // Grid lines come after the content so that it cannot paint over them. A factor of 200 makes
    // the current row's lines twice as bright.
    painter->setPen(QPen(facts.current ? grid.lighter(200) : grid, 1));
    painter->setBrush(Qt::transparent);
    DrawGridLines(painter, rect, facts.lastColumn, facts.lastRow);
    // The current row's lower border looks the same from the row below.
    if (!facts.current && facts.belowCurrent && m_horizontalGridLines) {
        // DrawGridLines has just drawn this cell's top line in the plain colour, over the lower
        // line of the current row above, so it is drawn once more in the lighter one.
        painter->setPen(QPen(grid.lighter(200), 1));
        painter->drawLine(opt.rect.left(), opt.rect.top(), opt.rect.right(), opt.rect.top());
    }
    painter->setBrush(Qt::transparent);
    painter->setPen(Qt::black);
}

void CItemDelegate::DrawGridLines(QPainter* painter, const QRect& rect, bool lastColumn, bool lastRow) const
{
    if (m_horizontalGridLines) {
        painter->drawLine(rect.left(), rect.top(), rect.right(), rect.top());
        // QRect::bottom is the last pixel row inside the cell. A cell of height 20 at y 0
        // therefore gets its lower line at y 20, which is the top line of the row beneath.
        painter->drawLine(rect.left(), rect.bottom() + 1, rect.right(), rect.bottom() + 1);
    }
    if (!m_verticalGridLines || !m_view || !m_view->viewport()) return;
    // With an input row, the last row gets no column separators.
    if (lastRow && m_inputRow) return;
    if (!lastColumn) painter->drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
}

void CItemDelegate::drawDisplay(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                                const QString& text) const
{
    painter->setFont(option.font);
    // This override receives no model index, so the column is found from the position of the text
    // rectangle in the view. Mode 0 means plain text.
    const int mode =
        m_syntaxColoring && m_view ? GetColumnSyntaxMode(m_view->indexAt(rect.topLeft()).column()) : 0;
    if (mode != 0 && IsNearlyBlack(option.palette.color(QPalette::Text))) {
        DrawSyntaxText(painter, option, rect, text, mode);
        return;
    }
    painter->setPen(option.palette.color(QPalette::Text));
    QRect textRect = rect;
    // The left margin is added here for either alignment; DrawText takes the right margin off for
    // right-aligned text only.
    textRect.setLeft(textRect.left() + m_textMargin);
    DrawText(painter, textRect, text, option);
}

void CItemDelegate::DrawSyntaxText(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                                   const QString& text, int mode) const
{
    QList<CSyntaxHighlighter::Range> ranges;
    QList<int> categories;
    // Each cell starts from the neutral state, so nothing carries over from the text of another
    // cell.
    int state = CSyntaxHighlighter::STATE_NEUTRAL;
    CSyntaxHighlighter::Highlight(mode, text, ranges, categories, state);
    CSyntaxHighlighter::FillGaps(ranges, categories, int(text.size()));
    const QFontMetrics metrics(option.font);
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        const CSyntaxHighlighter::Range& range = ranges[i];
        QRect part = rect;
        // The offset is measured over the whole text before the piece rather than summed piece by
        // piece, so rounding does not add up. With characters 8 pixels wide, a piece starting at
        // character 4 is drawn 32 + 4 = 36 pixels from the left edge.
        part.setLeft(rect.left() + metrics.horizontalAdvance(text.left(range.start)) + kSyntaxIndent);
        // QList::value gives 0 instead of failing if there are fewer categories than ranges.
        painter->setPen(CSyntaxHighlighter::GetColor(categories.value(i)));
        DrawText(painter, part, text.mid(range.start, range.length), option);
    }
}

void CItemDelegate::DrawText(QPainter* painter, QRect rect, const QString& text,
                             const QStyleOptionViewItem& option) const
{
    int flags = Qt::AlignLeft | Qt::AlignVCenter;
    if (option.displayAlignment & Qt::AlignRight) {
        flags = Qt::AlignRight | Qt::AlignVCenter;
        rect.setRight(rect.right() - m_textMargin);
    }
    // NoRole makes the style draw with the painter's current pen. Passing a palette role here
    // would override the colours the callers have set.
    QApplication::style()->drawItemText(painter, rect, flags, option.palette, true, text, QPalette::NoRole);
}

// Left empty so that the base class draws no focus rectangle; the current row is shown by its
// background and grid lines instead.
void CItemDelegate::drawFocus(QPainter* /*painter*/, const QStyleOptionViewItem& /*option*/,
                              const QRect& /*rect*/) const
{
}

void CItemDelegate::drawCheck(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                              Qt::CheckState state) const
{
    QItemDelegate::drawCheck(painter, option, rect.translated(-kCheckShift, 0), state);
}

QSize CItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The window's own hint takes precedence, so the column is measured only for views outside a
    // CModelViewWindow.
    if (auto* window = qobject_cast<CModelViewWindow*>(FindParentWindow(m_view)))
        return window->GetItemSizeHint(index);
    if (m_view && m_view->model()) return GetContentSizeHint(option, index);
    return kDefaultHint;
}

QSize CItemDelegate::GetContentSizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int column = index.column();
    // Tested first, as this column needs neither a model nor any measuring.
    if (column == 1) return kValueColumnHint;
    const QAbstractItemModel* model = m_view ? m_view->model() : nullptr;
    if (!model) return kNoModelHint;
    const QFontMetrics metrics(option.font);
    // Appended to each measured text to leave room for two more digits: a text 40 pixels wide with
    // digits of 7 asks for about 54.
    const QString suffix = QStringLiteral("00");
    int width = metrics.horizontalAdvance(model->headerData(column, Qt::Horizontal).toString() + suffix);
    // Goes through all top-level rows at each call, so the cost grows with the row count; child
    // rows are not measured. The header's width is the lower limit.
    for (int row = 0; row < model->rowCount(); ++row)
        width = qMax(width, metrics.horizontalAdvance(model->index(row, column).data().toString() + suffix));
    return QSize(qMax(width, 0), qMax(metrics.lineSpacing(), 0));
}
