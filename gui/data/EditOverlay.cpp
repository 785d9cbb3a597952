/*
 * Takes the hexadecimal digits of one item and works out how the edit ended. Key presses, cursor
 * moves and typed text set the outcome, and each way of closing leads to OnEditingFinished(),
 * which emits Closed(). m_finished, cleared on each show, makes the handlers ignore whatever still
 * arrives after the end.
 */
#include "gui/data/EditOverlay.h"

#include <QKeyEvent>

CEditOverlay::CEditOverlay(QWidget* parent) : QLineEdit(parent)
{
    setStyleSheet(QStringLiteral("QLineEdit {border: 1px solid dark gray; border-radius: 0px;}"));
    setMaxLength(255);
    connect(this, &QLineEdit::editingFinished, this, &CEditOverlay::OnEditingFinished);
    connect(this, &QLineEdit::cursorPositionChanged, this, &CEditOverlay::OnCursorPosChanged);
    connect(this, &QLineEdit::textEdited, this, &CEditOverlay::OnTextChanged);
    installEventFilter(this);
    hide();
}

void CEditOverlay::SetDigitCount(int count)
{
    Reset();
    setInputMask(QString(count, QLatin1Char('H')));
    setMaxLength(count);
}

void CEditOverlay::Reset()
{
    m_accepted = 0;
    m_complete = 0;
    m_carriedText.clear();
    m_itemAddress = 0;
}

void CEditOverlay::showEvent(QShowEvent* event)
{
    m_finished = 0;
    QLineEdit::showEvent(event);
}

bool CEditOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // The filter runs before the line edit handles the key, so the outcome is set before Return
    // can raise editingFinished().
    if (watched == this && event->type() == QEvent::KeyPress) OnKeyPressed(static_cast<QKeyEvent*>(event));
    return QLineEdit::eventFilter(watched, event);
}

void CEditOverlay::OnKeyPressed(QKeyEvent* event)
{
    if (m_finished) return;
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Up:
    case Qt::Key_Down:
        m_accepted = 0;
        m_carriedText.clear();
        HideAndFinish();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_accepted = 1;
        m_carriedText.clear();
        HideAndFinish();
        break;
    default:
        break;
    }
}

void CEditOverlay::OnCursorPosChanged(int oldPosition, int newPosition)
{
    if (m_finished) return;
    const int last = maxLength();
    if (oldPosition == last - 1 && newPosition == last) {
        // The last digit was typed: keep the item and stay on the last digit, so one more digit
        // shows as typed past the end.
        m_savedText = text();
        m_complete = 1;
        // With 8 digits this moves the cursor from 8 back to 7 and re-enters this slot; a backward
        // move leaves m_complete set.
        setCursorPosition(last - 1);
    } else if (newPosition > oldPosition) {
        m_complete = 0;
    }
}

void CEditOverlay::OnTextChanged(const QString& newText)
{
    if (m_finished) return;
    if (cursorPosition() == maxLength() && m_complete) {
        // setText() does not emit textEdited(), so restoring the completed item does not call this
        // slot again.
        if (!m_savedText.isEmpty()) setText(m_savedText);
        m_accepted = 0;
        m_carriedText = newText;
        HideAndFinish();
    }
}

void CEditOverlay::HideAndFinish()
{
    // Hiding a focused line edit reports editingFinished() when its text fills the mask; without
    // the focus the same end is reported here.
    const U32 closes = m_closeCount;
    hide();
    // The count is compared as well because a receiver of Closed() may have shown the edit again,
    // which clears m_finished; the flag alone would then report a second end.
    if (closes == m_closeCount && !m_finished && hasAcceptableInput()) OnEditingFinished();
}

void CEditOverlay::OnEditingFinished()
{
    if (m_finished) return;
    // Set before hide(), which can raise editingFinished() again; the nested call then returns at
    // once.
    m_finished = 1;
    ++m_closeCount;
    hide();
    emit Closed();
}
