#pragma once

#include "app/Types.h"

#include <QList>
#include <QMetaType>

// A data breakpoint as the data-breakpoint window and the device exchange it: nine words in this
// order, copied word for word into and out of job buffers.
struct CWatchpoint
{
    U32 address = 0;
    U32 addrMask = 0;
    U32 value = 0;
    U32 valueMask = 0;
    U32 error = 0;    // 0, or the probe's negative result (written by the device)
    U32 reserved = 0; // passed through by the device
    U32 state = 0;    // BP_STATE_*
    U32 access = 0;   // AT_READ_ONLY 0, AT_WRITE_ONLY 1, AT_READ_WRITE 2, AT_NO_ACCESS 3
    U32 size = 0;     // AW_AUTO 0, AW_BYTE 1, AW_HALF_WORD 2, AW_WORD 4

    bool operator==(const CWatchpoint&) const = default;
};
static_assert(sizeof(CWatchpoint) == 9 * sizeof(U32));

typedef CWatchpoint WP;
typedef QList<CWatchpoint> QWatchpoints;

Q_DECLARE_METATYPE(CWatchpoint)
