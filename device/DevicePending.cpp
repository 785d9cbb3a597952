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

