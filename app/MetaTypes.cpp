/*
 * Makes the integer, list and watchpoint types known to Qt by name, which has to happen before a
 * queued connection first carries one of them.
 */
#include "app/MetaTypes.h"

#include "app/Types.h"
#include "app/ValueTypes.h"
#include "app/Watchpoint.h"

#include <QList>
#include <QMetaType>

namespace App {

void RegisterMetaTypes()
{
    // The text has to match the spelling in signal and slot signatures, since a queued argument
    // may be looked up by that name.
    qRegisterMetaType<U8>("U8");
    qRegisterMetaType<U16>("U16");
    qRegisterMetaType<U32>("U32");
    qRegisterMetaType<U64>("U64");
    qRegisterMetaType<I8>("I8");
    qRegisterMetaType<I32>("I32");
    qRegisterMetaType<I64>("I64");
    qRegisterMetaType<QList<U8>>("QList<U8>");
    qRegisterMetaType<QList<U16>>("QList<U16>");
    qRegisterMetaType<QList<U32>>("QList<U32>");
    qRegisterMetaType<QList<U64>>("QList<U64>");
    qRegisterMetaType<QList<I8>>("QList<I8>");
    qRegisterMetaType<QList<I32>>("QList<I32>");
    qRegisterMetaType<QList<I64>>("QList<I64>");
    RegisterValueMetaTypes();
    qRegisterMetaType<CWatchpoint>("CWatchpoint");
    qRegisterMetaType<QWatchpoints>("QWatchpoints");
}

} // namespace App
