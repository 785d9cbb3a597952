#include "gui/main/MainWindow.h"

#include "app/App.h"
#include "app/MetaTypes.h"
#include "app/SysVar.h"
#include "device/Device.h"
#include "device/DeviceEventWorker.h"
#include "expr/ExpressionCalls.h"
#include "expr/Symbol.h"
#include "device/SemiHost.h"
#include "files/SourceTextStore.h"
#include "gui/framework/LookPrefs.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QThread>

namespace {

// The three system variables that live in the device's configuration.
const SYSVAR_DEVICE_BINDING kSysVarDevice = {
    [] { CDevice::GetInstance(); },
    [](int id) -> U32 {
        CDevice* d = CDevice::GetInstance();
        if (id == VAR_TIF_SPEED) return static_cast<U32>(d->GetTIFSpeedHz());
        if (id == VAR_TIF_SCAN_CHAIN_POS) return static_cast<U32>(d->GetScanChainPos());
        return static_cast<U32>(d->GetScanChainLen());
    },
    [](int id, U32 value) {
        CDevice* d = CDevice::GetInstance();
        if (id == VAR_TIF_SPEED)
            d->SetTIFSpeedHz(static_cast<I32>(value));
        else if (id == VAR_TIF_SCAN_CHAIN_POS)
            d->SetScanChainPos(static_cast<I32>(value));
        else
            d->SetScanChainLen(static_cast<I32>(value));
    },
};

} // namespace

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
    m_eventWorker = new CDeviceEventWorker(this);
    qInstallMessageHandler(App::QtMessageHook);
    App::RegisterMetaTypes();
    CDevice::RegisterMetaTypes();
    CSymbol::RegisterMetaTypes();
    InstallExpressionCalls();
    Init();
    // The semihosting service lives on this thread; the device hands it the target's calls.
    CSemiHost::GetInstance();
}

CMainWindow::~CMainWindow()
{
    if (!m_closed) StopDevice();
    if (s_instance == this) s_instance = nullptr;
}

void CMainWindow::Init()
{
    QCoreApplication::setOrganizationName(App::GetCompanyName());
    QCoreApplication::setApplicationName(App::GetProductName());
    // Resetting the variables is the first use of the device: it creates the device and starts
    // its thread before any window exists.
    SYSVAR_SetDeviceBinding(&kSysVarDevice);
    SYSVAR_ResetDefaults();
    SYSVAR_LoadPreferences();
    Gui::ResetFontsAndColors();
    Gui::LoadPreferences();
    CSourceTextStore::GetInstance();
    setWindowTitle(App::GetProductTitle(true, true));
    resize(1024, 768);
}

void CMainWindow::StopDevice()
{
    CDevice* device = CDevice::GetInstance();
    device->CancelJobs(JT_ANY, 4);
    device->RequestStop();
    while (device->IsDeviceThreadRunning()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

void CMainWindow::closeEvent(QCloseEvent* event)
{
    if (!m_closed) {
        m_closed = true;
        StopDevice();
        Gui::SavePreferences();
        SYSVAR_SavePreferences();
        Gui::FreeFonts();
    }
    QMainWindow::closeEvent(event);
}

void CMainWindow::OnDeviceLogMsg(const char* text, U32 flags)
{
    if (App::HasLogDestination(flags)) App::LogMessage(text, flags);
}
