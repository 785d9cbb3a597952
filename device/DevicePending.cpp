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

int CDevice::EnableSimpleInstTrace()
{
    return NotConnected("EnableSimpleInstTrace: not connected");
}

int CDevice::DisableSimpleInstTrace()
{
    return NotConnected("DisableSimpleInstTrace: not connected");
}

int CDevice::StartSimpleInstTrace()
{
    return NotConnected("StartSimpleInstTrace: not connected");
}

int CDevice::StopSimpleInstTrace()
{
    return NotConnected("StopSimpleInstTrace: not connected");
}

int CDevice::JobReadSimpleTrace(DEVICE_JOB*)
{
    return NotConnected("ReadSimpleInstTrace: not connected");
}

int CDevice::ReadSimpleTraceInstStats(U32, U32*, U32, U8*, U8*, U64*, U64*)
{
    return NotConnected("ReadSimpleInstTraceInstStats: not connected");
}

int CDevice::FlushSimpleInstTraceBuffer()
{
    return NotConnected("FlushSimpleInstTraceBuffer: not connected");
}

int CDevice::StartSWOTrace(U32, U32, U32)
{
    return NotConnected("StartSWOTrace: not connected");
}

int CDevice::StopSWOTrace(U32)
{
    return NotConnected("StopSWOTrace: not connected");
}

int CDevice::ReadSWOTrace(U32, U32, U8*)
{
    return NotConnected("ReadSWOTrace: not connected.");
}

int CDevice::GetCompatibleSWOSpeeds(U32, U32, U32*)
{
    return NotConnected("GetCompatibleSWOFreqs: not connected");
}

int CDevice::StartHSS(U32, U8*, int, int)
{
    return NotConnected("StartHSS: not connected");
}

int CDevice::StopHSS()
{
    return NotConnected("StopHSS: Not connected");
}

int CDevice::ReadHSS(U32, U8*)
{
    return NotConnected("ReadHSS: not connected");
}

int CDevice::MeasureCoreSpeed()
{
    return NotConnected("MeasureCoreSpeed: not connected");
}
