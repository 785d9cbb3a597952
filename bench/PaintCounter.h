#pragma once

#include <QEvent>
#include <QObject>

// Counts the paint events that reach the widget it filters.
class CPaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};
