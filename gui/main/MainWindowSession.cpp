// Steps of a debug session that the device events continue: each schedules one device job.

#include "gui/main/MainWindow.h"

#include "device/Device.h"

void CMainWindow::Reset(RESET_MODES mode)
{
    CDevice* device = CDevice::GetInstance();
    if (device->IsConnected()) device->ScheduleReset(mode);
}

void CMainWindow::Resume()
{
    CDevice* device = CDevice::GetInstance();
    if (device->IsConnected()) device->ScheduleContinue(GO_USER);
}

void CMainWindow::Disconnect()
{
    CDevice* device = CDevice::GetInstance();
    if (!device->IsConnected()) return;
    DEVICE_JOB job{};
    job.type = JT_DISCONNECT;
    device->ScheduleJob(&job);
}

int CMainWindow::RunToBreakSymbol()
{
    CDevice* device = CDevice::GetInstance();
    const U32 address = U32(device->GetConfigParam(DCP_BREAK_AT_SYMBOL_ADDR));
    if (!device->IsConnected() || address == 0xFFFFFFFF) return -1;
    return device->ScheduleRunTo(address) == 0 ? 0 : -1;
}
