/*
 * Gives Qt run-time names for the value types and their lists; it has to run before a queued
 * connection looks one up by name.
 */
#include "app/ValueTypes.h"

#include "app/AddrRange.h"
#include "app/MemBlock.h"
#include "app/SrcLoc.h"

void RegisterValueMetaTypes()
{
    qRegisterMetaType<CSrcLoc>("CSrcLoc");
    qRegisterMetaType<CAddrRange>("CAddrRange");
    qRegisterMetaType<QList<CAddrRange>>("QList<CAddrRange>");
    qRegisterMetaType<QAddrRanges>("QAddrRanges");
    qRegisterMetaType<CMemBlock>("CMemBlock");
    qRegisterMetaType<QList<CMemBlock>>("QList<CMemBlock>");
    qRegisterMetaType<QMemBlocks>("QMemBlocks");
}
