#include "gui/source/FindReplaceDialog.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// The match from the start of the word after the position, or a null cursor.
QTextCursor FindFrom(QTextDocument& document, const QPoint& position, const QString& word)
{
    QTextCursor cursor(document.findBlockByNumber(position.y()));
    if (cursor.block().isValid()) {
        const int length = cursor.block().length() - 1;
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, std::clamp(position.x(), 0, length));
    }
    cursor.movePosition(QTextCursor::NextWord);
    return document.find(word, cursor, QTextDocument::FindCaseSensitively);
}

} // namespace

int CFindReplaceDialog::FindInText(const QString& text, QPoint& position, const QString& word)
{
    if (word.isEmpty()) return 0;
    QTextDocument document;
    document.setUndoRedoEnabled(false);
    document.setPlainText(text);
    QTextCursor match = FindFrom(document, position, word);
    if (match.isNull() && position != QPoint(0, 0)) match = FindFrom(document, QPoint(0, 0), word);
    if (match.isNull()) return 0;
    const int start = match.selectionStart();
    const QTextBlock block = document.findBlock(start);
    position = QPoint(start - block.position(), block.blockNumber());
    return match.selectionEnd() - start;
}
