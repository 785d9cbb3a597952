#pragma once

#include "app/Types.h"

struct TARVO_DEVICE_INFO;

// An address range: start and size in bytes.
struct TARVO_ADDR_SPAN
{
    U32 start;
    U32 size;
};

// One entry of the device database: a microcontroller with its core and memory map.
struct TARVO_DEVICE_ENTRY
{
    static constexpr U32 NO_ALIAS = 0xFFFFFFFFu;
    const char* sName;
    const char* sManu;
    U32 coreId;
    U32 flashStart;
    U32 flashSize;
    U32 ramStart;
    U32 ramSize;
    U32 coreClockHz; // the clock the core runs on after reset
    // Where the device shows its flash a second time, read-only (a part that boots from an alias
    // of its flash at 0); 0xFFFFFFFF none.
    U32 flashAlias = NO_ALIAS;
    // Parts of the peripheral space the device's bus answers with an error: the core faults
    // there rather than reading zero (see CDeviceDatabase::PeripheralSpaces).
    const TARVO_ADDR_SPAN* paFaulting = nullptr;
    U32 numFaulting = 0;
};

// Debug units of a core: hardware breakpoint units and data-watch comparators.
struct TARVO_CORE_UNITS
{
    U32 numBpUnits;
    U32 numAddrComps;
    U32 numDataComps; // comparators that can also match a value
    bool hasFpu;
};

// The layer's own device table. Entry 0 is the "no device" placeholder.
class CDeviceDatabase
{
public:
    static int Count();
    static const TARVO_DEVICE_ENTRY* Get(int index);
    // Index of a device by name (case-insensitive, surrounding blanks and quotes ignored);
    // -1 when unknown or empty.
    static int FindIndex(const char* sName);
    // The entry used when a connect names no device.
    static int DefaultIndex();
    // Fills as much of the record as its size field allows; 0, or -1 for a bad index/record.
    static int FillInfo(int index, TARVO_DEVICE_INFO* pInfo);
    // Display name of a core id; it contains the family text ("Cortex-M4F" holds "Cortex-M4").
    static void CoreName(U32 coreId, char* sBuffer, int size);
    static TARVO_CORE_UNITS CoreUnits(U32 coreId);
    // The address ranges of the architecture's peripheral and vendor regions, where a device
    // without a model of its peripherals reads zero and ignores writes.
    static const TARVO_ADDR_SPAN* PeripheralSpaces(U32* pCount);
};
