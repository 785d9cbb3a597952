// The source window's mouse and wheel input over its text: clicks that record places and prepare
// the symbol commands' arguments, dragging a word out, the symbol value under the pointer, zoom
// by Ctrl+wheel; and the preferences, fonts, colours, activation and focus handed to every window.
#include "gui/source/SourceWindow.h"

#include "app/ExprScan.h"
#include "app/SysVar.h"
#include "expr/Expression.h"
#include "gui/framework/Colors.h"
#include "gui/framework/DockWindow.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/Prompter.h"
#include "gui/framework/ToolTip.h"
#include "gui/source/SideBar.h"
#include "gui/source/SourceEditor.h"
#include "script/Action.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QFontInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QWheelEvent>

using namespace Action;

namespace {

// Presses and moves come in through eventFilter and are tied together by m_lastPressPos, kept in
// window coordinates. A press records it, and later moves are measured against it, both to start a
// drag and to decide whether the tip timer may run. When that timer leads to a tip request, the
// text under the pointer or the selection is evaluated and shown. Preferences, fonts and colours
// take a separate path, which updates the editor and side bar together.
constexpr int kTooltipStillDistance = 6; // pixels from the last press in which no tip opens
constexpr int kSelectionTipMargin = 8;

void SetSymbolArgs(const QString& text)
{
    // All four commands get the same text, so whichever is run next acts on the symbol last
    // clicked or selected.
    for (int id : {int(CMD_Watch), int(CMD_TraceAdd), int(CMD_ViewData), int(CMD_ViewSource)})
        Action::SetArgs(id, text);
}

void WritePreference(int id, U32 value)
{
    SYSVAR_SetValue(SYSVAR_GetInfo(id), value, false);
}

} // namespace

// ---- Events ----------------------------------------------------------------------------------------

bool CSourceWindow::eventFilter(QObject* watched, QEvent* event)
{
    CSourceEditor* editor = ui->textEditor;
    QWidget* canvas = editor->GetCanvas();
    switch (event->type()) {
    case QEvent::Wheel:
        // Only a wheel turn used for zooming is swallowed. Every other event goes on to the base
        // class after it has been handled here.
        if (watched == canvas && OnMouseWheelScrolled(static_cast<QWheelEvent*>(event))) return true;
        break;
    case QEvent::Leave:
        if (watched == this) ClearTooltip();
        break;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        m_tooltipTimer->stop();
        ClearTooltip();
        m_lastPressPos = WindowPos(mouse);
        editor->SetFollowPc(false);
        if (watched == canvas && editor->GetRowCount() > 0)
            OnEditorClicked(mouse->position().toPoint(), int(mouse->button()));
        else if (watched == ui->tabWidget->tabBar())
            UpdateActions();
        editor->setFocus();
        break;
    }
    case QEvent::MouseButtonRelease:
        m_dragArmed = false;
        // OnTooltipRequested shows nothing for a selection while a button is down, so the wait
        // begins again on release.
        if (editor->HasSelection()) m_tooltipTimer->start();
        break;
    case QEvent::MouseButtonDblClick:
        if ((watched == canvas || watched == editor) && editor->GetRowCount() > 0) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            m_lastPressPos = WindowPos(mouse);
            // The event may come from the canvas or from the editor around it. Going through
            // window coordinates gives the right canvas point in both cases.
            OnEditorDoubleClicked(canvas->mapFrom(this, m_lastPressPos), int(mouse->button()));
        }
        break;
    case QEvent::MouseMove:
        if (watched == canvas || watched == editor) OnMouseMoved(static_cast<QMouseEvent*>(event));
        break;
    default:
        break;
    }
    return CWindow::eventFilter(watched, event);
}

QPoint CSourceWindow::WindowPos(QMouseEvent* event) const
{
    // The same for the canvas's event and the one its parents get after it.
    return mapFromGlobal(event->globalPosition().toPoint());
}

// The selection takes precedence over the word under the pointer as the commands' argument. A drag
// is armed only when that word is the whole selection: with "a + b" selected, a click on "a"
// passes "a + b" on but arms nothing.
void CSourceWindow::OnEditorClicked(QPoint point, int button)
{
    CSourceEditor* editor = ui->textEditor;
    OnEditorDoubleClicked(point, button);
    m_lastPressPos = editor->GetCanvas()->mapTo(this, point);
    m_dragArmed = false;
    const QString under = editor->GetTextAt(point, 1, false);
    const QString selected = editor->GetSelectedText();
    if (!selected.isEmpty()) {
        SetSymbolArgs(selected);
        if (under == selected) {
            m_dragArmed = true;
            m_dragText = selected;
        }
    } else if (!under.isEmpty()) {
        SetSymbolArgs(under);
    }
}

void CSourceWindow::OnTextSelectionChanged()
{
    const QString selected = ui->textEditor->GetSelectedText();
    // Selections that are not symbol paths leave the earlier arguments in place. A click on a
    // selection, by contrast, passes it on without this test.
    if (Util::IsSymbolPath(selected)) SetSymbolArgs(selected);
}

void CSourceWindow::OnMouseMoved(QMouseEvent* event)
{
    CSourceEditor* editor = ui->textEditor;
    CToolTip* tip = CToolTip::GetInstance();
    if (m_tooltipShown && !editor->rect().contains(editor->mapFromGlobal(m_tooltipPos))) ClearTooltip();
    BeginTextDrag(event);
    // The first tip takes 200 ms of rest; while one is visible the next needs only 50, so tips
    // follow the pointer quickly from word to word.
    m_tooltipTimer->setInterval(tip->isVisible() ? 50 : 200);
    const QPoint delta = WindowPos(event) - m_lastPressPos;
    // Both axes must be below the limit: a move of (5, -5) from the last press stops the timer,
    // one of (6, 0) starts it. Each start begins the wait anew, so it runs out only once the
    // pointer rests.
    if (std::abs(delta.x()) < kTooltipStillDistance && std::abs(delta.y()) < kTooltipStillDistance)
        m_tooltipTimer->stop();
    else
        m_tooltipTimer->start();
    if (ui->frameHeaderBar->isHidden()) m_headerBarTimer->start();
}

bool CSourceWindow::OnMouseWheelScrolled(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    // Returning false leaves the event to normal scrolling.
    if (!event->modifiers().testFlag(Qt::ControlModifier) || delta.y() == 0 || delta.x() != 0) return false;
    // Qt reports eighths of a degree, and a usual wheel notch is 15 degrees. A delta of 120 thus
    // gives 1 step and -240 gives -2, each step being one point of font size.
    const int steps = (delta.y() / 8) / 15;
    QFont font = ui->textEditor->GetCanvas()->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    // pointSize is -1 for a font that was set in pixels; QFontInfo then supplies the size really
    // in use.
    const int points = font.pointSize() > 0 ? font.pointSize() : QFontInfo(font).pointSize();
    // QFont does not accept a point size of zero or less.
    font.setPointSize(std::max(1, points + steps));
    SetFont(Gui::FONT_SRC_CODE, font);
    return true;
}

// ---- Dragging a word -------------------------------------------------------------------------------

void CSourceWindow::BeginTextDrag(QMouseEvent* event)
{
    if (!m_dragArmed || m_dragText.isEmpty() || !ui->textEditor->HasSelection() ||
        !event->buttons().testFlag(Qt::LeftButton))
        return;
    // Below the platform's drag distance the movement still counts as part of a click.
    if ((WindowPos(event) - m_lastPressPos).manhattanLength() < QApplication::startDragDistance()) return;
    // Disarmed before the drag starts, so a move handled while ExecDrag is running cannot begin a
    // second one.
    m_dragArmed = false;
    Prompt::ExecDrag(CreateTextDrag(m_dragText), Qt::CopyAction);
}

QDrag* CSourceWindow::CreateTextDrag(const QString& text)
{
    CSourceEditor* editor = ui->textEditor;
    // The 8 extra pixels leave 4 on either side of the text, matching the left inset used in
    // drawText.
    QPixmap pixmap(Gui::GetTextWidth(Gui::FONT_SRC_CODE, text) + 8,
                   Gui::GetLineHeight(Gui::FONT_SRC_CODE) + 3);
    // A new pixmap has undefined content, so it is filled before anything is drawn.
    pixmap.fill(Gui::GetBaseColor());
    {
        // The inner block ends the painter before the pixmap is handed to the drag.
        QPainter painter(&pixmap);
        painter.setPen(Gui::GetTextColor());
        // A one-pixel outline reaches one pixel past the rectangle's size, so the right and bottom
        // edges would be cut off without the -1.
        painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
        painter.setFont(editor->font());
        painter.drawText(QRect(4, 1, pixmap.width() - 4, pixmap.height() - 1), Qt::AlignLeft | Qt::AlignTop,
                         text);
    }
    // The editor is both the drag's source and its parent, and the drag takes ownership of the
    // mime data.
    auto* drag = new QDrag(editor);
    auto* data = new QMimeData;
    data->setText(text);
    drag->setMimeData(data);
    drag->setPixmap(pixmap);
    drag->setHotSpot(QPoint(pixmap.width() / 2, pixmap.height() / 2));
    return drag;
}

// ---- Tool tips -------------------------------------------------------------------------------------

void CSourceWindow::OnTooltipRequested(QPoint)
{
    CSourceEditor* editor = ui->textEditor;
    // The pointer is read afresh because it may have moved since the tip was asked for.
    const QPoint global = QCursor::pos();
    if (m_contextMenuOpen || !editor->rect().contains(editor->mapFromGlobal(global))) return;
    const QPoint point = editor->GetCanvas()->mapFromGlobal(global);
    if (editor->HasSelection()) {
        const QRect area = editor->GetSelectionRect().adjusted(-kSelectionTipMargin, -kSelectionTipMargin,
                                                               kSelectionTipMargin, kSelectionTipMargin);
        // While something is selected, only the selection can have a tip, and the pointer must be
        // on it or within the margin. If the selection starts at x 100, a pointer at 93 still
        // counts.
        if (QApplication::mouseButtons() != Qt::NoButton || !area.contains(point)) {
            ClearTooltip();
            return;
        }
        CExpression expression(editor->GetSelectedText());
        expression.Evaluate();
        ShowTooltip(global, expression.GetResultSymbol(), true);
        return;
    }
    const QString text = editor->GetTextAt(point - QPoint(5, 0), 1, false);
    ShowTooltip(global, ResolveTooltipSymbol(text), true);
}

// Tries the text as it stands, then once more as a member of the current object. "count" that does
// not resolve becomes "this->count"; if that fails too, the prefix ends the recursion and an empty
// symbol is returned.
CSymbol CSourceWindow::ResolveTooltipSymbol(const QString& text)
{
    if (text.isEmpty()) return CSymbol();
    CExpression expression;
    if (expression.Compile(text) == 0) {
        expression.Evaluate();
        const CSymbol& symbol = expression.GetResultSymbol();
        // A symbol that compiles but is out of scope counts as a miss, so a member of the same
        // name still gets its turn. The result is returned by value and outlives the local
        // expression.
        if (!symbol.IsEmpty() && symbol.GetLocationText() != QLatin1String("<outofscope>")) return symbol;
    }
    if (text.startsWith(QLatin1String("this"))) return CSymbol();
    return ResolveTooltipSymbol(QStringLiteral("this->") + text);
}

void CSourceWindow::ShowTooltip(const QPoint& global, const CSymbol& symbol, bool fromExpression)
{
    // An empty symbol that still carries its expression is shown; only when both are missing is
    // the tip removed.
    if (symbol.IsEmpty() && symbol.GetExpression().isEmpty()) {
        ClearTooltip();
        return;
    }
    CToolTip::GetInstance()->ShowText(global, symbol.GetToolTipText(fromExpression));
    m_tooltipShown = true;
    m_tooltipPos = global;
}

void CSourceWindow::ClearTooltip()
{
    CToolTip::GetInstance()->Clear();
    m_tooltipShown = false;
}

// ---- Preferences, fonts and colours ----------------------------------------------------------------

void CSourceWindow::SetPreference(int id, int value)
{
    CSourceEditor* editor = ui->textEditor;
    CSideBar* bar = ui->sideBar;
    switch (id) {
    case PREF_SHOW_LINE_NUMBERS:
        WritePreference(id, U32(value));
        editor->SetShowLineNumbers(value != 0);
        editor->UpdateScrollBars();
        break;
    case PREF_SHOW_EXPANSION_BAR:
        WritePreference(id, value != 0 ? 1 : 0);
        editor->UpdateScrollBars();
        break;
    case PREF_SHOW_SIDEBAR_SRC:
        WritePreference(id, U32(value));
        bar->setVisible(value != 0);
        break;
    case PREF_SHOW_SRC_CODE_PROFILE:
        // The counters are drawn in the side bar, so it is made visible even when they are being
        // switched off.
        bar->show();
        bar->SetShowExecCounts(value != 0);
        bar->update();
        emit bar->StateChanged();
        UpdateCodeProfile();
        actionSrcShowCodeProfile->setChecked(value != 0);
        break;
    case PREF_INDENT_INLINE_ASSEMBLY: {
        const bool rows = editor->GetRowCount() > 0;
        // Reopening the file rebuilds the rows, so the scroll positions are read beforehand and
        // put back afterwards.
        const int top = ui->verticalScrollBar->value();
        const int left = ui->horizontalScrollBar->value();
        editor->OpenFile(editor->GetPath());
        if (rows) {
            ui->verticalScrollBar->setValue(top);
            ui->horizontalScrollBar->setValue(left);
        }
        break;
    }
    case PREF_LINE_NUMBER_FREQ: {
        // "Off" hides the numbers; every frequency shows them.
        const bool show = value != 0;
        // Only a change between hidden and shown reaches the second preference. Going from one
        // frequency to another with the numbers visible just repaints.
        if (show != SYSVAR_IsOn(PREF_SHOW_LINE_NUMBERS)) {
            Action::SetArgs(CMD_EditPreference, QStringLiteral("PREF_SHOW_LINE_NUMBERS"),
                            show ? QStringLiteral("1") : QStringLiteral("0"));
            Action::Trigger(CMD_EditPreference);
            SYSVAR_SetValue(SYSVAR_GetInfo(PREF_SHOW_LINE_NUMBERS), show ? 1 : 0, true);
        }
        break;
    }
    case PREF_LOCK_HEADER_BAR:
        WritePreference(id, U32(value));
        SetHeaderBarLocked(value != 0);
        actionSrcLockHeaderBar->setChecked(value != 0);
        break;
    case PREF_TAB_SPACING:
        WritePreference(id, U32(value));
        editor->SetTabWidth(value);
        break;
    default:
        break;
    }
    // Reached for every id, including those the switch does not know.
    editor->GetCanvas()->update();
}

void CSourceWindow::SetFont(int id, QFont& font)
{
    if (id != Gui::FONT_SRC_CODE) return;
    CSourceEditor* editor = ui->textEditor;
    // Set before the font is handed on, because each widget keeps its own copy.
    font.setStyleStrategy(font.pointSize() < 6 ? QFont::PreferAntialias : QFont::PreferDefault);
    editor->GetCanvas()->setFont(font);
    editor->setFont(font);
    editor->OnFontChanged(font);
    ui->sideBar->setFont(font);
    ui->lineHeaderBarTop->show();
    ui->lineHeaderBarBottom->show();
    Gui::SetFont(Gui::FONT_SRC_CODE, font, false);
    // Comes after the editor has the new font, since the side bar's size is taken from the
    // editor's line height.
    OnFontChanged();
}

void CSourceWindow::OnFontChanged()
{
    ui->sideBar->SetFontSize(std::max(1, ui->textEditor->GetLineHeight()));
    // With no tabs the first tab's rectangle is empty, and the widget would be fixed at a height
    // of 1.
    if (ui->tabWidget->count() > 0)
        ui->tabWidget->setFixedHeight(ui->tabWidget->tabBar()->tabRect(0).height() + 1);
    AdjustHeaderBarLeftMargin();
}

// The arguments are ignored: whichever colour changed, icons and line colours are all refreshed.
void CSourceWindow::SetColor(int, QColor&)
{
    CSideBar* bar = ui->sideBar;
    bar->LoadIcons();
    // Icons are kept 5 pixels smaller than a line, so a line height of 20 gives 15.
    bar->ScaleIcons(ui->textEditor->GetLineHeight() - 5);
    bar->update();
    ui->textEditor->ClearLineColors();
    ui->textEditor->GetCanvas()->update();
}

// ---- Activation and focus --------------------------------------------------------------------------

void CSourceWindow::SetActive(bool active)
{
    // The base class hears only of real changes, while the highlights and icons below are
    // refreshed on every call.
    if (active != IsActive()) CWindow::SetActive(active);
    HighlightCallSites();
    HighlightPcLine();
    CSideBar* bar = ui->sideBar;
    bar->SetActive(active);
    bar->LoadIcons();
    bar->ScaleIcons(ui->textEditor->GetLineHeight() - 5);
    bar->update();
}

void CSourceWindow::OnFocusChanged(bool focused)
{
    CSourceEditor* editor = ui->textEditor;
    if (focused) {
        editor->setFocus();
        OnCursorPositionChanged();
    } else {
        editor->ClearHighlights(Gui::GetColor(Gui::COLOR_HIGHLIGHT_LIGHT));
    }
    ui->sideBar->update();
    UpdateTabBar();
    CWindow::OnFocusChanged(focused);
}

void CSourceWindow::Repaint()
{
    // Clearing has to come first, or it would wipe the call site and PC highlights added below.
    ClearHighlights();
    UpdateSidebar();
    HighlightCallSites();
    HighlightPcLine();
}
