/*
 * Shows search results in a read-only text pane, where the text cursor's block number is the only
 * link between a visible line and its recorded match. AddResult appends the visible line and then
 * stores path, line, column and length in four parallel lists. A cursor move looks up the block,
 * highlights its line and enables the show action, while a double click or that action emits
 * ItemSelected with the stored place. After Clear the caller has to append exactly one header line
 * before the first AddResult, and nothing between results, because block 0 is taken as the header.
 */
#include "gui/source/FindResultsWindow.h"

#include "app/TextUtil.h"
#include "files/TvFile.h"
#include "gui/framework/Colors.h"
#include "gui/framework/DockWindow.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/Prompter.h"
#include "script/Action.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include <climits>

namespace {

static_assert(Action::CMD_FindResultsShow == 272, "Show in Editor keeps its command number");

// Characters that would start a new text block inside one appended line.
bool IsBlockBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator ||
           c == QChar::LineSeparator;
}

} // namespace

CFindResultsWindow::CFindResultsWindow(QWidget* parent, Qt::WindowFlags flags)
    : CWindow(parent, QStringLiteral("FindResultsWindow"), flags)
{
    m_contentsModifiable = true;
    // Creates the editor and the show action, so it has to come before the focus proxy, SetFont,
    // addAction, ConnectSignals and Clear, which use them without a null check.
    BuildForm();
    Action::LinkWindowActions(this);
    setWindowTitle(QString());
    setWindowFlags(Qt::Widget);
    setFocusProxy(m_textEditor);
    QFont& console = Gui::GetFont(Gui::FONT_CONSOLE);
    SetFont(Gui::FONT_CONSOLE, console);
    setMinimumWidth(Gui::GetTextWidth(Gui::FONT_APP, QStringLiteral("Find Results")) + 30);
    setContextMenuPolicy(Qt::CustomContextMenu);
    addAction(actionWinClear);
    addAction(actionFindResultsShow);
    ConnectSignals();
    SetEmptyWindowText(QStringLiteral("No find results"), STATE_RUNNING);
    SetEmptyWindowText(QStringLiteral("No find results"));
    SetClearOnHide(false);
    SetClearOnDisconnect(false);
    Clear();
}

CFindResultsWindow::~CFindResultsWindow() = default;

CFindResultsWindow* CFindResultsWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CFindResultsWindow>(parent);
}

void CFindResultsWindow::BuildForm()
{
    resize(450, 202);
    setFocusPolicy(Qt::StrongFocus);
    setWindowIcon(Gui::GetIcon(QStringLiteral("document-search-result.png")));

    actionFindResultsShow = new QAction(this);
    actionFindResultsShow->setObjectName(QStringLiteral("actionFindResultsShow"));
    actionFindResultsShow->setIcon(Gui::GetIcon(QStringLiteral("document-text.png")));
    // Space belongs to the pane: application-wide it would make the same key of other windows
    // (Open File of the source files) ambiguous, so that neither runs.
    actionFindResultsShow->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    actionFindResultsShow->setText(QStringLiteral("Show in Editor"));
    actionFindResultsShow->setToolTip(QStringLiteral("Show Item in Source Editor"));
    actionFindResultsShow->setStatusTip(QStringLiteral("Show Item in Source Editor"));

    QWidget* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    QVBoxLayout* layout = new QVBoxLayout(central);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_textEditor = new QPlainTextEdit(central);
    m_textEditor->setObjectName(QStringLiteral("textEditor"));
    // The text takes the console font as the window is made: a font of its own before that would
    // lay out the empty text in a face that is never drawn.
    m_textEditor->setFocusPolicy(Qt::StrongFocus);
    m_textEditor->setContextMenuPolicy(Qt::CustomContextMenu);
    m_textEditor->setFrameShape(QFrame::Box);
    // With undo on, the document would keep a history entry for the appended lines.
    m_textEditor->setUndoRedoEnabled(false);
    m_textEditor->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_textEditor->setReadOnly(true);
    // Has to follow setReadOnly, which replaces the interaction flags with its own set. Keyboard
    // selection lets the arrow keys move the text cursor, and with it the current result.
    m_textEditor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(m_textEditor);
    setCentralWidget(central);
}

void CFindResultsWindow::ConnectSignals()
{
    Connect(m_textEditor, SIGNAL(cursorPositionChanged()), this, SLOT(OnCursorPositionChanged()));
    Connect(actionFindResultsShow, SIGNAL(triggered()), this, SLOT(OnActionShowTriggered()));
    Connect(m_textEditor, SIGNAL(textChanged()), this, SLOT(OnEditorTextChanged()));
    // A scroll area receives its mouse events on the viewport, so a filter on the editor itself
    // would not see the clicks.
    m_textEditor->viewport()->installEventFilter(this);
}

bool CFindResultsWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_textEditor->viewport()) {
        // The first press of the double click has already moved the text cursor to the clicked
        // line, so ShowItem finds the right result.
        if (event->type() == QEvent::MouseButtonDblClick) {
            // The editor would select the word under the mouse.
            ShowItem();
            return true;
        }
        // The press is only observed: false is returned below, and the editor still handles it.
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            OnWindowClicked(mouse->position().toPoint(), int(mouse->button()));
        }
        return false;
    }
    return CWindow::eventFilter(watched, event);
}

// ---- Contents -----------------------------------------------------------------------------------

void CFindResultsWindow::AppendLine(const QString& text)
{
    QString line = text;
    // The pane therefore differs from the source text: a line holding f("a") is shown as f(a).
    // AddResult stores column and length as given, without adjusting them to this.
    line.remove(QLatin1Char('"'));
    // One line must stay one block, or the blocks after it would name the wrong results.
    for (QChar& c : line)
        if (IsBlockBreak(c)) c = QLatin1Char(' ');
    m_textEditor->appendPlainText(line);
    // setValue clamps to the bar's range, so the two extremes mean the last line and the left
    // edge, whatever the size of the text.
    m_textEditor->verticalScrollBar()->setValue(INT_MAX);
    m_textEditor->horizontalScrollBar()->setValue(INT_MIN);
    emit ContentChanged();
}

void CFindResultsWindow::AddResult(const QString& path, int line, int column, int length,
                                   const QString& lineText)
{
    const QString shown = m_showFilePaths ? path : TvFile::GetFileName(path);
    AppendLine(QStringLiteral("  ") + shown + Util::Parenthesize(QString::number(line)) +
               QStringLiteral(": ") + lineText);
    // The lists grow only after AppendLine has emitted ContentChanged, so a slot called directly
    // by that signal still counts one result fewer. One index reads all four lists, so they must
    // grow and shrink together.
    m_resultPaths.append(path);
    m_resultLines.append(line);
    m_resultColumns.append(column);
    m_resultLengths.append(length);
}

int CFindResultsWindow::ResultAtCursor() const
{
    // With a header, three results and a footer, blocks 1 to 3 give 0 to 2. The header gives -1,
    // and the footer in block 4 gives 3, which equals the list size and is turned into -1.
    const int index = m_textEditor->textCursor().blockNumber() - 1;
    return index >= 0 && index < m_resultPaths.size() ? index : -1;
}

void CFindResultsWindow::ShowItem()
{
    const int i = ResultAtCursor();
    if (i < 0) return;
    emit ItemSelected(m_resultPaths[i], m_resultLines[i], m_resultColumns[i], m_resultLengths[i]);
}

// ---- Slots -------------------------------------------------------------------------------------

void CFindResultsWindow::OnCursorPositionChanged()
{
    const int i = ResultAtCursor();
    m_currentResult = i;
    QList<QTextEdit::ExtraSelection> selections;
    if (i >= 0) {
        QTextEdit::ExtraSelection highlight;
        highlight.cursor = m_textEditor->textCursor();
        // textCursor returned a copy, so the user's own selection stays. A full-width highlight
        // covers the cursor's line only if its cursor has no selection.
        highlight.cursor.clearSelection();
        highlight.format.setProperty(QTextFormat::FullWidthSelection, true);
        highlight.format.setBackground(Gui::GetColor(Gui::COLOR_HIGHLIGHT_LIGHT));
        selections.append(highlight);
    }
    // Off the result lines the list is empty, which takes the previous highlight away.
    m_textEditor->setExtraSelections(selections);
    UpdateActions();
}

void CFindResultsWindow::OnContextMenuRequested(QPoint)
{
    const QPoint global = QCursor::pos();
    CPopupMenu* menu = new CPopupMenu(global);
    QMenu* standard = m_textEditor->createStandardContextMenu();
    QList<QAction*> actions = standard->actions();
    // The positions are clamped because the standard menu may be shorter. Three standard entries
    // A, B, C become A, show, B, C, and then clear goes in at 4, the end.
    actions.insert(std::min(1, int(actions.size())), actionFindResultsShow);
    actions.insert(std::min(4, int(actions.size())), actionWinClear);
    menu->AddActions(actions);
    Prompt::ExecMenu(menu, global);
    // The standard menu owns the actions it created, so it has to live until the popup that
    // borrows them has closed and is gone.
    delete menu;
    delete standard;
}

void CFindResultsWindow::OnActionShowTriggered()
{
    ShowItem();
}

void CFindResultsWindow::OnWindowClicked(QPoint point, int button)
{
    // The menu itself follows through the context-menu event of the same press.
    if (button != Qt::RightButton) return;
    // Moves the text cursor to the line under the mouse, so that the show action in the menu
    // refers to that line. An existing selection is kept, as the menu's copy entry needs it.
    if (!m_textEditor->textCursor().hasSelection())
        m_textEditor->setTextCursor(m_textEditor->cursorForPosition(point));
}

void CFindResultsWindow::OnWindowDoubleClicked(QPoint, int)
{
    ShowItem();
}

void CFindResultsWindow::OnFocusChanged(bool focused)
{
    // Only the highlight goes. m_currentResult keeps its value, and the next cursor move draws the
    // highlight again.
    if (!focused) m_textEditor->setExtraSelections({});
    CWindow::OnFocusChanged(focused);
}

void CFindResultsWindow::OnEditorTextChanged() {}

void CFindResultsWindow::Clear()
{
    // A cursor slot run by this call still finds the old lists, but the emptied document has only
    // block 0, which maps to no result.
    m_textEditor->clear();
    m_resultPaths.clear();
    m_resultLines.clear();
    m_resultColumns.clear();
    m_resultLengths.clear();
    m_currentResult = -1;
    emit ContentChanged();
}

void CFindResultsWindow::SetFont(int id, QFont& font)
{
    if (id == Gui::FONT_CONSOLE) m_textEditor->setFont(font);
}

bool CFindResultsWindow::IsEmpty()
{
    return m_textEditor->document()->isEmpty();
}

void CFindResultsWindow::UpdateActions()
{
    CWindow::UpdateActions();
    // Reads m_currentResult, so a change of the current result must be stored before this is
    // called, as OnCursorPositionChanged does.
    Action::SetEnabled(actionFindResultsShow, m_currentResult >= 0);
}
