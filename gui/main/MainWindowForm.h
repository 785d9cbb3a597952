#pragma once

// The main window's form and the two panels of its Debug toolbar, generated from the Designer
// files of this folder.
#include "ui_ConnectPanel.h"
#include "ui_MainWindow.h"
#include "ui_ResetPanel.h"

// Gives the form's actions and sub-menus their icons. An icon named in the form is made through
// Qt's icon-engine plugin lookup, about 30K instructions each for the form's sixty icons; these are
// made directly, each file once, and read when first drawn.
void SetMainFormIcons(Ui_MainWindow& form);
