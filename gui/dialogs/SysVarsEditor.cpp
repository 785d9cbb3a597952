/*
 * Lists the session variables in a table and applies each changed value at once. A typed text and
 * a menu choice both end as a text change of the value cell, which OnItemTextChanged passes to the
 * variable before showing the value it then has and executing an edit action. m_updating marks the
 * changes that must not be taken for edits. The table sorts its rows, so a row is traced back to
 * its variable by name. Mouse presses come through an event filter on the viewport, which
 * highlights the row and may open the menu.
 */
#include "gui/dialogs/SysVarsEditor.h"
#include "ui_SysVarsEditor.h"

#include "app/SysVar.h"
#include "app/TextUtil.h"
#include "gui/framework/Colors.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/Prompter.h"
#include "script/Action.h"

#include <QCursor>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>

namespace {

// The session variables the table lists: the ids before the preferences.
constexpr int kSysVarCount = SYSVAR_FIRST_PREF;

// Every cell shows an icon, a blank one where there is no menu, so that the texts line up.
const QIcon& BlankCellIcon()
{
    // Built at the first call, because a QPixmap needs the application object, which does not
    // exist yet when globals are initialised.
    static const QIcon icon = [] {
        QPixmap pixmap(1, 1);
        pixmap.fill(Qt::transparent);
        return QIcon(pixmap);
    }();
    return icon;
}

// The space sets the text off from the icon, so code reading a cell trims it. "A&&B", the form
// used in the menu, becomes " A&B".
QString CellText(const QString& text)
{
    QString shown = text;
    return QLatin1Char(' ') + shown.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// FillTable stores the flag under Qt::UserRole; it is true only for value cells chosen from a
// menu.
bool IsMenuCell(const QTableWidgetItem* item)
{
    return item != nullptr && item->data(Qt::UserRole).toBool();
}

} // namespace

CSysVarsEditor::CSysVarsEditor(QWidget* parent) : CDialog(parent), ui(std::make_unique<Ui::VariableEditor>())
{
    // Runs before itemChanged is connected, so building the table cannot reach the edit handler.
    Init();
    connect(ui->buttonBox, SIGNAL(clicked(QAbstractButton*)), this, SLOT(OnButtonCloseClicked()));
    connect(ui->tableWidget, SIGNAL(itemChanged(QTableWidgetItem*)), this,
            SLOT(OnItemTextChanged(QTableWidgetItem*)));
    // Mouse events of a table go to its viewport, not to the table widget itself.
    ui->tableWidget->viewport()->installEventFilter(this);
}

// Defined here, where the form class is complete, as the unique_ptr needs for deleting it.
CSysVarsEditor::~CSysVarsEditor() = default;

void CSysVarsEditor::Init()
{
    ui->setupUi(this);
    Gui::SetupDialog(this);
    Action::LinkWindowActions(this);

    QTableWidget* table = ui->tableWidget;
    QHeaderView* header = table->horizontalHeader();
    header->setSectionsMovable(true);
    header->setHighlightSections(false);
    // A line height of 16 pixels gives rows of 21 and a header of 26.
    const int lineHeight = Gui::GetLineHeight(Gui::FONT_APP);
    table->verticalHeader()->setMinimumSectionSize(1);
    table->verticalHeader()->setDefaultSectionSize(lineHeight + 5);
    header->setFixedHeight(lineHeight + 10);
    // Hidden, and nothing in the dialog shows it again.
    table->hideColumn(COLUMN_RANGE);
    table->setAlternatingRowColors(false);

    FillTable();
    // Sorting is already on after FillTable, so setting the indicator also sorts the rows by name.
    table->horizontalHeader()->setSortIndicator(COLUMN_NAME, Qt::AscendingOrder);
    table->resizeColumnsToContents();

    // Lightness runs to 255; a text colour of 100 or more is taken as a dark theme, which needs
    // the white icon.
    const bool lightText = palette().color(QPalette::Text).lightness() >= 100;
    setWindowIcon(Gui::GetIcon(lightText ? QStringLiteral("edit-mathematics-white.png")
                                         : QStringLiteral("edit-mathematics.png")));
    // A tenth wider than the visible columns together: 500 pixels of columns give 550.
    resize(int(header->length() * 1.1), height());
    Gui::CenterOnParent(this);
}

void CSysVarsEditor::FillTable()
{
    QTableWidget* table = ui->tableWidget;
    m_updating = true;
    // Filled unsorted: a sorting table moves a row at each cell set, and the later cells of the
    // row would land in another variable's row.
    table->setSortingEnabled(false);
    table->clearContents();
    table->setRowCount(kSysVarCount);
    const QFontMetrics metrics(table->font());
    const QIcon& menuIcon = Gui::GetIcon(QStringLiteral("menu-indicator-small.png"));
    // Row and variable index agree only in this loop; once sorting is on, GetRowVariable must be
    // used.
    for (int index = 0; index < kSysVarCount; ++index) {
        const SYSVAR_INFO* info = SYSVAR_GetInfo(index);
        const bool selection = SYSVAR_IsSelection(info);
        // The order must follow the column constants, since the column number indexes this array.
        const QString texts[COLUMN_COUNT] = {QString::fromLatin1(info->name), SYSVAR_GetValueText(info),
                                             SYSVAR_GetRangeText(info),
                                             QString::fromLatin1(info->description)};
        for (int column = 0; column < COLUMN_COUNT; ++column) {
            auto* item = new QTableWidgetItem(CellText(texts[column]));
            const bool value = column == COLUMN_VALUE;
            const bool menuCell = value && selection;
            Qt::ItemFlags flags = Qt::ItemIsEnabled;
            // A variable with fixed choices cannot be typed into; its value changes only through
            // the menu.
            if (value && !selection) flags |= Qt::ItemIsEditable;
            item->setFlags(flags);
            item->setData(Qt::UserRole, menuCell);
            item->setIcon(menuCell ? menuIcon : BlankCellIcon());
            // The zeros reserve room beyond the text, more of it in the value column, so that a
            // somewhat longer value still fits.
            item->setSizeHint(
                metrics.size(0, item->text() + (value ? QStringLiteral("000000") : QStringLiteral("0000"))));
            // The table takes ownership of the item.
            table->setItem(index, column, item);
        }
    }
    table->resizeColumnToContents(COLUMN_NAME);
    table->resizeColumnToContents(COLUMN_VALUE);
    table->setSortingEnabled(true);
    m_updating = false;
}

bool CSysVarsEditor::Run()
{
    m_ownResult = -1;
    Prompt::ExecDialog(this);
    return GetResult() == 1;
}

// Compares the trimmed name cell with each variable's name. Without a match the row number itself
// is returned, which is the index in the order FillTable uses.
int CSysVarsEditor::GetRowVariable(int row) const
{
    if (const QTableWidgetItem* name = ui->tableWidget->item(row, COLUMN_NAME)) {
        const QString id = name->text().trimmed();
        for (int index = 0; index < kSysVarCount; ++index)
            if (id == QLatin1String(SYSVAR_GetInfo(index)->name)) return index;
    }
    return row;
}

// A colour with alpha 0 means that the text colour stays. Whether the new text is applied to the
// variable depends on m_updating at the time of the call.
void CSysVarsEditor::SetValueText(int row, const QString& text, const QColor& color)
{
    QTableWidgetItem* item = ui->tableWidget->item(row, COLUMN_VALUE);
    if (item == nullptr) return;
    // The colour is no edit: only the text change below may apply the value.
    if (color.alpha() != 0) {
        // Restored rather than cleared, because OnItemTextChanged calls this with the flag already
        // set.
        const bool updating = m_updating;
        m_updating = true;
        item->setForeground(color);
        m_updating = updating;
    }
    item->setText(CellText(text));
}

void CSysVarsEditor::OnButtonCloseClicked()
{
    close();
}

// The position is in viewport coordinates, as itemAt and visualItemRect expect. A press in any
// column highlights the row, but only the value column can open a menu.
void CSysVarsEditor::OnTableClicked(QPoint pos, int button)
{
    QTableWidget* table = ui->tableWidget;
    m_clickedItem = table->itemAt(pos);
    if (m_clickedItem == nullptr) return;
    HighlightClickedRow();
    if (m_clickedItem->column() != COLUMN_VALUE) return;
    const QRect cell = table->visualItemRect(m_clickedItem);
    // The strip at the cell's right edge where the menu arrow is. If its width were 20 and the
    // cell ended at x 199, it would cover 179 to 198.
    const QRect zone(QPoint(cell.right() - kDropDownWidth, cell.top()),
                     QPoint(cell.right() - 1, cell.bottom()));
    const int index = GetRowVariable(m_clickedItem->row());
    if (zone.contains(pos) && SYSVAR_IsSelection(SYSVAR_GetInfo(index)) && button == Qt::LeftButton)
        OnDropDownMenuRequested(cell.translated(-1, 1), index);
}

// Goes through all rows, so that the row highlighted before gets its normal colours and icon back.
// Without a clicked item the row is -1, which matches none.
void CSysVarsEditor::HighlightClickedRow()
{
    QTableWidget* table = ui->tableWidget;
    const int clickedRow = m_clickedItem != nullptr ? m_clickedItem->row() : -1;
    const QColor highlight = Gui::GetColor(Gui::COLOR_HIGHLIGHT_DARK);
    const QPalette& colors = palette();
    // Setting colours or icons emits itemChanged as well; without the flag each value cell would
    // be applied as an edit.
    const bool updating = m_updating;
    m_updating = true;
    for (int row = 0; row < table->rowCount(); ++row) {
        const bool clicked = row == clickedRow;
        for (int column = 0; column < table->columnCount(); ++column) {
            QTableWidgetItem* item = table->item(row, column);
            if (item == nullptr) continue;
            item->setBackground(clicked ? highlight : colors.color(QPalette::Base));
            item->setForeground(colors.color(clicked ? QPalette::HighlightedText : QPalette::Text));
            if (IsMenuCell(item))
                item->setIcon(Gui::GetIcon(clicked ? QStringLiteral("menu-indicator-small-white.png")
                                                   : QStringLiteral("menu-indicator-small.png")));
        }
    }
    m_updating = updating;
}

void CSysVarsEditor::OnDropDownMenuRequested(QRect rect, int index)
{
    const QStringList names = SYSVAR_GetChoiceNames(SYSVAR_GetInfo(index));
    // The pointer turns null if the menu is destroyed while it is open, and the delete below then
    // does nothing.
    QPointer<CPopupMenu> menu = new CPopupMenu(QCursor::pos());
    menu->setMinimumWidth(rect.width());
    // A single "&" would mark a shortcut letter in a menu. "R&D" is added as "R&&D", and CellText
    // turns it back when the choice is put in the cell.
    for (QString name : names)
        menu->addAction(name.replace(QLatin1Char('&'), QStringLiteral("&&")));
    connect(menu, SIGNAL(triggered(QAction*)), this, SLOT(OnMenuItemSelected(QAction*)));
    if (!menu->isEmpty()) Prompt::ExecMenu(menu, ui->tableWidget->viewport()->mapToGlobal(rect.bottomLeft()));
    delete menu;
}

// The item is remembered instead of a row number, as sorting can move it to another row.
void CSysVarsEditor::OnMenuItemSelected(QAction* action)
{
    if (action == nullptr || m_clickedItem == nullptr) return;
    // m_updating is clear here, so the text change reaches OnItemTextChanged, which applies the
    // choice. The colour fits the row, which is highlighted since the press.
    SetValueText(m_clickedItem->row(), action->text(), palette().color(QPalette::HighlightedText));
}

void CSysVarsEditor::OnItemTextChanged(QTableWidgetItem* item)
{
    // Leaves out the changes marked by m_updating and the columns that hold no value.
    if (m_updating || item == nullptr || item->column() != COLUMN_VALUE) return;
    const SYSVAR_INFO* info = SYSVAR_GetInfo(GetRowVariable(item->row()));
    if (info == nullptr) return;
    // A text the variable refuses leaves its value as it was; the cell then shows that value.
    SYSVAR_SetText(info, Util::Unquote(item->text().trimmed()).toUtf8().constData(), 0);
    // Read back from the variable, so the cell shows the value in the variable's own form and not
    // as typed.
    const QString valueText = SYSVAR_GetValueText(info);
    m_updating = true;
    // The transparent colour leaves the highlight's text colour in place.
    SetValueText(item->row(), valueText, Qt::transparent);
    m_updating = false;
    // Carries the value read back, so after a refused text the action holds the old value.
    Action::Execute(Action::CMD_EditSysVar, QString::fromLatin1(info->name), valueText);
}

// The press is handled first and then passed on, so the table still gets it and can start its own
// editing.
bool CSysVarsEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->tableWidget->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        OnTableClicked(press->position().toPoint(), int(press->button()));
    }
    return CDialog::eventFilter(watched, event);
}

void CSysVarsEditor::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
}
