#pragma once

#include "app/Types.h"
#include "device/DeviceJob.h"

// One entry of the device's code breakpoint list. A free slot is all zero; a listed one has the
// occupied flag set.
struct DEVICE_BP
{
    U32 address;
    U64 hitCount; // halts on the breakpoint while it was on; 0 after JT_RESET_BPS
    U8 evaluate;  // the breakpoint window decides on the GUI thread whether a halt here stays
    U8 occupied;
    BP_STATES state;
    BP_TYPES type;
};

// Access types of a data breakpoint (the access field of CWatchpoint).
enum ACCESS_TYPES : int
{
    AT_READ_ONLY = 0,
    AT_WRITE_ONLY = 1,
    AT_READ_WRITE = 2,
    AT_NO_ACCESS = 3,
};

// The last-error texts of the trace channels.
enum DEVICE_ERR_MSGS : int
{
    ERR_MSG_SWO = 0, // SWO and the core speed
    ERR_MSG_SIMPLE_TRACE = 1,
    ERR_MSG_STREAMING_TRACE = 2, // streaming trace and instruction statistics
    ERR_MSG_COUNT = 3,
};
