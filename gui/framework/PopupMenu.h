#pragma once

#include <QList>
#include <QMenu>

// A context menu owned by the widget under the point where it opens.
class CPopupMenu : public QMenu
{
    Q_OBJECT

public:
    explicit CPopupMenu(const QPoint& globalPos);

    // The first action whose text without "&" starts with the text; null when none.
    static QAction* FindAction(QWidget* menu, const QString& text);
    // Adds the actions in order and gives Copy and Paste their icons.
    void AddActions(const QList<QAction*>& actions);
    static void AddCopyPasteActions(QWidget* menu);
};
