#pragma once

// The main window's form and the two panels of its Debug toolbar, generated from the Designer
// files of this folder.
#include "ui_ConnectPanel.h"
#include "ui_MainWindow.h"
#include "ui_ResetPanel.h"
