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

int CDevice::Halt()
{
    return NotConnected("Halt: not connected");
}

int CDevice::JobStepInst()
{
    return NotConnected("cannot step. target not connected");
}

int CDevice::StepInto()
{
    return NotConnected("cannot step. target not connected");
}

int CDevice::StepOver(int)
{
    return NotConnected("cannot step. target not connected");
}

int CDevice::StepOut()
{
    return NotConnected("cannot step. target not connected");
}

int CDevice::RunTo(U32)
{
    return NotConnected("run to: target not ready");
}

int CDevice::SetBreakpoint(U32, BP_STATES, BP_TYPES)
{
    return NotConnected("SetBreakpoint: not connected");
}

int CDevice::SetBreakpoints(U32, U32*, BP_STATES, BP_TYPES)
{
    return NotConnected("SetBreakpoints: not connected");
}

int CDevice::ClearBreakpoint(U32)
{
    return NotConnected("ClearBreakpoint: not connected");
}

int CDevice::ClearBreakpoints(U32, U32*)
{
    return NotConnected("ClearBreakpoints: not connected");
}

int CDevice::ClearAllBreakpoints()
{
    return NotConnected("ClearAllBreakpoints: not connected");
}

// The breakpoint list is empty until breakpoints can be set, so there is no hit count to reset.
int CDevice::ResetBreakpointHitCounts()
{
    return 0;
}

int CDevice::SetWatchpoints(U32, WP*)
{
    return NotConnected("SetWatchpoints: not connected");
}

int CDevice::ClearWatchpoints(U32, WP*)
{
    return NotConnected("ClearWatchpoints: not connected");
}

int CDevice::ClearAllWatchpoints()
{
    return NotConnected("ClearAllWatchpoints: not connected");
}

int CDevice::SetSemihostingInputText(U32, const char*)
{
    return NotConnected("SetSemihostingInputText: not connected");
}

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

// The halt sequence comes with run control; until then a halt is noticed only where an operation
// waits for it.
void CDevice::CheckHandleHalt() {}

// The breakpoint and data-breakpoint lists come with the breakpoint jobs; until then both are empty,
// so a connect has nothing to set again and a reset no hidden breakpoint to remove.
void CDevice::RestoreTargetBreakpoints() {}

int CDevice::ClearAllBreakpoints(BP_STATES)
{
    return 0;
}

// Only the background memory access is known before the trace capabilities are built.
void CDevice::UpdateHWCapabilityFlags()
{
    if (!IsConnected()) return;
    void* bgMemAccess = m_pfBgMemAccess.load();
    m_canAccessMemWhileRunning.store(!bgMemAccess ||
                                     reinterpret_cast<TARVO_PF_BG_MEM_ACCESS>(bgMemAccess)() != 0);
    m_simpleTraceCapable.store(true);
}
