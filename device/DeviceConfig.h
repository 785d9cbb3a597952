#pragma once

#include "app/Types.h"
#include "device/DeviceJob.h"

// The probe and target settings of the device: the numeric parameters by DEV_CONFIG_PARAMS id and
// the four texts, each with room for its terminator.
struct DEVICE_CONFIG
{
    static constexpr U32 kNameMax = 256;
    static constexpr U32 kPathMax = 2048;

    I32 params[DCP_NUM_VALUES];
    char hostName[kNameMax + 1];
    char deviceName[kNameMax + 1];
    char scriptFile[kPathMax + 1];
    char logFile[kPathMax + 1];
};

// The block a new device object starts from.
const DEVICE_CONFIG& GetDefaultDeviceConfig();
