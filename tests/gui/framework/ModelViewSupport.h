#pragma once

// A demo model-view window in front of the test host's tabs, and the view's rows by their names.
#include "ModelViewDemo.h"
#include "WindowSupport.h"

#include <QStringList>
#include <QTreeView>

inline QTreeView* TreeOf(CModelViewWindow* window)
{
    return qobject_cast<QTreeView*>(window->GetView());
}

// The row of the view (column 0) whose path of names ("uart_00000/field0") is given; invalid
// when there is none.
inline QModelIndex RowNamed(CModelViewWindow* window, const QString& path)
{
    const QAbstractItemModel* model = window->GetView()->model();
    QModelIndex parent;
    for (const QString& name : path.split(QLatin1Char('/'))) {
        QModelIndex found;
        for (int row = 0; row < model->rowCount(parent) && !found.isValid(); ++row)
            if (model->index(row, 0, parent).data().toString() == name) found = model->index(row, 0, parent);
        if (!found.isValid()) return QModelIndex();
        parent = found;
    }
    return parent;
}

class ModelViewTest : public WindowTest
{
protected:
    // A list ("Breakpoints") or a globals-like tree ("Globals"), its dock 440 x 320 pixels.
    CDemoModelViewWindow* Open(bool flat)
    {
        auto* window = new CDemoModelViewWindow(
            host.get(), flat ? QStringLiteral("Breakpoints") : QStringLiteral("Globals"), flat);
        host->AddWindowInFrontOfWatched(window);
        QCoreApplication::processEvents();
        return window;
    }

    // Delayed layouts post the showing of scroll bars: a few rounds of events.
    static void Settle()
    {
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
    }
};
