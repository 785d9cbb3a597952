#pragma once

// A debug window in a dock of a host main window, as the program holds its windows: the dock's
// object name is the window's name.
#include "gui/framework/DockWindow.h"

#include <QMainWindow>

template <class W> W* AddDockedWindow(QMainWindow* host, const char* name, Qt::DockWidgetArea area)
{
    auto* dock = new CDockWindow(host);
    dock->setObjectName(QLatin1String(name));
    dock->setWindowTitle(QLatin1String(name));
    auto* window = new W(dock);
    dock->setWidget(window);
    host->addDockWidget(area, dock);
    return window;
}
