#include "gui/main/MainWindow.h"

#include "app/App.h"
#include "app/MetaTypes.h"
#include "files/SourceTextStore.h"

CMainWindow* CMainWindow::s_instance = nullptr;

CMainWindow* CMainWindow::GetInstance()
{
    if (s_instance == nullptr) s_instance = new CMainWindow();
    return s_instance;
}

bool CMainWindow::Exists()
{
    return s_instance != nullptr;
}

void CMainWindow::DeleteInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

CMainWindow::CMainWindow()
{
    setObjectName(QStringLiteral("MainWindow"));
    qInstallMessageHandler(App::QtMessageHook);
    App::RegisterMetaTypes();
    CSourceTextStore::GetInstance();
    setWindowTitle(App::GetProductTitle(true, true));
    resize(1024, 768);
}

CMainWindow::~CMainWindow()
{
    if (s_instance == this) s_instance = nullptr;
}

void CMainWindow::OnDeviceLogMsg(const char* text, U32 flags)
{
    if (App::HasLogDestination(flags)) App::LogMessage(text, flags);
}
