#pragma once

// Writes a loaded program through the probe API's download sequence. Kept apart from
// DemoFirmware.h, whose users do not all link the probe library.

#include "DemoFirmware.h"
#include "probe/TarvoApi.h"

// 0 when every step succeeded, else the first failing step's code.
inline int DownloadThroughApi(const CDemoFirmware& program)
{
    int r = TARVOARM_BeginDownload(0);
    for (const CDemoFirmware::SEGMENT& s : program.Segments()) {
        if (r == 0) r = TARVOARM_WriteMem(s.addr, U32(s.data.size()), s.data.data());
    }
    int end = TARVOARM_EndDownload();
    return r != 0 ? r : end;
}
