#pragma once

// Set-up shared by the benchmarks that run firmware on the simulated target.
#include "DevicePump.h"
#include "device/Device.h"
#include "device/DeviceEventListener.h"
#include "probe/DemoDownload.h" // tests/probe
#include "probe/DemoFirmware.h" // tests/probe
#include "probe/TarvoApi.h"

#include <QElapsedTimer>

#include <string>

inline double ElapsedMs(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

inline void SetConfig(DEV_CONFIG_PARAMS id, int value)
{
    CDevice* device = CDevice::GetInstance();
    device->LockJobs();
    device->SetConfigParam(id, value);
    device->UnlockJobs();
}

// The device talks to the simulated core named by `core` over the USB host interface and SWD.
inline void UseSimulatedTarget(const char* core)
{
    SetConfig(DCP_HOST_IF, 1);
    SetConfig(DCP_USB_SERIAL_NO, 0);
    SetConfig(DCP_TARGET_IF, 1);
    CDevice* device = CDevice::GetInstance();
    device->LockJobs();
    device->SetConfigParam(DCP_DEVICE_NAME, core);
    device->UnlockJobs();
}

// Loads the program into the simulated core named by `core` (e.g. "Cortex-M4") and resets it,
// through a connection of its own that is closed again before the device connects.
inline bool PrimeSimulator(const CDemoFirmware& program, const char* core)
{
    char error[256] = {};
    const std::string command = std::string("device = ") + core;
    if (TARVOARM_EMU_SelectByUSBSN(TARVO_SIM_SN_FIRST) < 0 || TARVOARM_Open() ||
        TARVOARM_ExecCommand(command.c_str(), error, sizeof(error)) < 0 || TARVOARM_Connect() != 0)
        return false;
    const bool ok = DownloadThroughApi(program) == 0 && TARVOARM_Reset() == 0;
    TARVOARM_Close();
    return ok;
}

// Ends the device's connection and delivers what it posted.
inline void Disconnect()
{
    CDevice* device = CDevice::GetInstance();
    device->LockJobs();
    device->Disconnect();
    device->UnlockJobs();
    CDeviceEventProcess(100000);
}

// Counts the device's step and halt events; a reset in break-at-symbol mode runs to `breakAt`
// (when set), as the main window does.
class CBenchListener : public CDeviceEventListener
{
public:
    U32 breakAt = 0;
    int stepped = 0;
    int halts = 0;
    U32 haltPC = 0;

    void OnDeviceStepped(U32) override { ++stepped; }
    void OnDeviceHaltDone(U32 pc, HALT_REASONS) override
    {
        ++halts;
        haltPC = pc;
    }
    void OnDeviceResetDone(U32, RESET_MODES mode) override
    {
        if (breakAt != 0 && mode == RM_BREAK_AT_SYMBOL) CDevice::GetInstance()->ScheduleRunTo(breakAt);
    }
};

// Primes the simulated core named by `core` with the program, connects the device to it and runs
// to `main` as a reset in break-at-symbol mode does, delivering the device's events on this
// thread; the reason on failure.
inline bool StartAtMain(const CDemoFirmware& program, const char* core, U32 main, CBenchListener& listener,
                        const char** why)
{
    CDevice* device = CDevice::GetInstance();
    if (!PrimeSimulator(program, core)) {
        *why = "cannot load the program into the simulated target";
        return false;
    }
    UseSimulatedTarget(core);
    if (device->ScheduleConnect(CM_DOWNLOAD_RESET) != 0 || !Pump([&] { return device->IsConnected(); }, 10)) {
        *why = "no connection";
        return false;
    }
    SetConfig(DCP_BREAK_AT_SYMBOL_ADDR, int(main));
    listener.breakAt = main;
    const int halts = listener.halts;
    const bool halted =
        device->ScheduleReset(RM_BREAK_AT_SYMBOL) == 0 && Pump([&] { return listener.halts > halts; });
    listener.breakAt = 0;
    if (!halted) *why = "the start at main failed";
    return halted;
}
