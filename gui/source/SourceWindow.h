#pragma once

#include "gui/framework/Window.h"

// The source window: the program's source files in tabs, with the PC line and breakpoints.
class CSourceWindow : public CWindow
{
    Q_OBJECT

public:
    explicit CSourceWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    bool IsEmpty() override { return true; }
    QString GetName() override { return QStringLiteral("Source"); }
};
