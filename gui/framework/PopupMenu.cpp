/*
 * Builds a context menu from existing actions and finds entries by the start of their visible
 * text, which is how Copy and Paste get their icons.
 */
#include "gui/framework/PopupMenu.h"

#include "gui/framework/Look.h"

#include <QApplication>

// With no widget of the application at the point, widgetAt gives null and the menu has no parent
// to delete it.
CPopupMenu::CPopupMenu(const QPoint& globalPos) : QMenu(QApplication::widgetAt(globalPos)) {}

QAction* CPopupMenu::FindAction(QWidget* menu, const QString& text)
{
    if (!menu) return nullptr;
    for (QAction* action : menu->actions())
        if (action->text().remove(QLatin1Char('&')).startsWith(text)) return action;
    return nullptr;
}

void CPopupMenu::AddActions(const QList<QAction*>& actions)
{
    for (QAction* action : actions)
        addAction(action);
    AddCopyPasteActions(this);
}

void CPopupMenu::AddCopyPasteActions(QWidget* menu)
{
    if (QAction* copy = FindAction(menu, QStringLiteral("Copy")))
        copy->setIcon(Gui::GetIcon(QStringLiteral("document-copy.png")));
    if (QAction* paste = FindAction(menu, QStringLiteral("Paste")))
        paste->setIcon(Gui::GetIcon(QStringLiteral("clipboard-paste-document-text.png")));
}
