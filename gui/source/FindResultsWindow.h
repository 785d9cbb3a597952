#pragma once

#include "gui/framework/ModelViewWindow.h"

// The find results window: the lines of the last search in the documents.
class CFindResultsWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    explicit CFindResultsWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};
