// Target operations whose work is not built yet. Each one answers as the real operation does when
// there is no connection: its own failure text and -1.
#include "device/Device.h"

#include "device/DeviceEvents.h"
#include "probe/TarvoApi.h"

namespace {

int NotConnected(const char* text)
{
    CDevice::LogDebugMsg("%s", text);
    return -1;
}

} // namespace

int CDevice::StartKVT()
{
    return NotConnected("StartKVT: Not connected");
}

int CDevice::StopKVT()
{
    return NotConnected("StopKVT: Not connected");
}

int CDevice::JobFlushKVT()
{
    const bool wasStarted = IsKVTStarted();
    int result = StopKVT();
    if (wasStarted) result = StartKVT();
    return result;
}

int CDevice::ReadKVT(U32, U32, U8*)
{
    return NotConnected("ReadKVT: not connected");
}

int CDevice::WriteKVT(U32, U32, U8*)
{
    return NotConnected("WriteKVT: Not connected");
}