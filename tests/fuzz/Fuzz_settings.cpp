// The probe settings text of a project through CDevice::Configure, the way the device thread
// applies it (jobs held off). The device is not connected, so nothing reaches a probe.
#include "FuzzSupport.h"
#include "device/Device.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Init();
    const std::string text(reinterpret_cast<const char*>(data), size);
    CDevice* device = CDevice::GetInstance();
    device->LockJobs();
    device->Configure(text.c_str());
    device->UnlockJobs();
    return 0;
}
