// Help.About: the About box over the main window.
#include "gui/main/AboutDialog.h"
#include "gui/main/MainWindow.h"

void CMainWindow::OnActionHelpAboutTriggered()
{
    CAboutDialog::Run(this);
}
