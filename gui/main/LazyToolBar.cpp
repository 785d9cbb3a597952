#include "gui/main/LazyToolBar.h"

#include <QActionEvent>

CLazyToolBar::CLazyToolBar(QWidget* parent) : QToolBar(parent) {}

void CLazyToolBar::actionEvent(QActionEvent* event)
{
    // Before the first show no button exists: a change or removal has nothing to update.
    if (m_made) QToolBar::actionEvent(event);
}

bool CLazyToolBar::event(QEvent* event)
{
    if (!m_made && event->type() == QEvent::Show) {
        m_made = true;
        for (QAction* action : actions()) {
            QActionEvent added(QEvent::ActionAdded, action);
            QToolBar::actionEvent(&added);
        }
        emit Made();
    }
    return QToolBar::event(event);
}
