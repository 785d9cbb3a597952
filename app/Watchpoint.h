#pragma once

#include "app/Types.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cstddef>

// A data breakpoint as the data-breakpoint window and the device exchange it: nine words in this
// order, copied word for word into and out of job buffers.
struct CWatchpoint
{
    U32 address = 0;
    U32 addrMask = 0;
    U32 value = 0;
    U32 valueMask = 0;
    U32 error = 0;    // 0, or the probe's negative result (written by the device)
    U32 reserved = 0; // the in-use byte (1 in every record built from input) and three spare bytes
    U32 state = 0;    // BP_STATE_*
    U32 access = 0;   // AT_READ_ONLY 0, AT_WRITE_ONLY 1, AT_READ_WRITE 2, AT_NO_ACCESS 3
    U32 size = 0;     // AW_AUTO 0, AW_BYTE 1, AW_HALF_WORD 2, AW_WORD 4

    bool operator==(const CWatchpoint&) const = default;

    // A new record as the commands and the dialog start from: no value condition (value mask
    // 0xFFFFFFFF), write access, automatic size, state BP_STATE_UNKNOWN. The zero record stays
    // the device table's free entry.
    static CWatchpoint Defaults();
    // The argument list of a data-breakpoint command (address form: address, mask, access type,
    // access size, match value, value mask; symbol form: name, access type, access size, match
    // value, value mask; trailing ones may be left off): 0 resolved in address form, 1 in symbol
    // form; -(n+1) names the argument n that failed (-1 the location). A failure changes nothing.
    int Resolve(const QStringList& args);
    // The record as the six arguments of Break.SetOnData, which Resolve reads back to the same.
    QStringList ToArgList() const;
    // The scope-qualified name of the first symbol at the address; empty when none lies there.
    QString GetSymbolName() const;
    // The same data breakpoint for the device: error, in-use word and state do not count.
    bool IsSameAs(const CWatchpoint& other) const
    {
        return address == other.address && addrMask == other.addrMask && value == other.value &&
               valueMask == other.valueMask && access == other.access && size == other.size;
    }
};
// The device copies records byte for byte into job buffers and its table: the layout is fixed.
static_assert(sizeof(CWatchpoint) == 36);
static_assert(offsetof(CWatchpoint, address) == 0);
static_assert(offsetof(CWatchpoint, addrMask) == 4);
static_assert(offsetof(CWatchpoint, value) == 8);
static_assert(offsetof(CWatchpoint, valueMask) == 12);
static_assert(offsetof(CWatchpoint, error) == 16);
static_assert(offsetof(CWatchpoint, reserved) == 20);
static_assert(offsetof(CWatchpoint, state) == 24);
static_assert(offsetof(CWatchpoint, access) == 28);
static_assert(offsetof(CWatchpoint, size) == 32);

typedef CWatchpoint WP;
typedef QList<CWatchpoint> QWatchpoints;

Q_DECLARE_METATYPE(CWatchpoint)
