#pragma once

// The simulated core of the named device, connected, with the program downloaded and reset.
#include "probe/DemoFirmware.h" // tests/probe
#include "probe/DeviceDatabase.h"
#include "probe/sim/SimTarget.h"

inline void DownloadToSim(CSimTarget& target, const char* device, const CDemoFirmware& program)
{
    target.SelectDevice(*CDeviceDatabase::Get(CDeviceDatabase::FindIndex(device)));
    target.Connect();
    target.BeginDownload();
    for (const CDemoFirmware::SEGMENT& s : program.Segments())
        target.WriteMemory(s.addr, U32(s.data.size()), s.data.data(), 0);
    target.EndDownload();
    target.Reset();
}
