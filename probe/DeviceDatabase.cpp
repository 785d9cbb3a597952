#include "probe/DeviceDatabase.h"

#include "app/UTIL.h"
#include "probe/TarvoApi.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr U32 KB = 1024;
constexpr U32 MB = 1024 * 1024;
constexpr U32 NONE = 0xFFFFFFFFu;
// The STM32 parts boot with their flash (at 0x08000000) shown again at 0, read-only; QEMU's STM32
// machines map that alias too.
constexpr U32 BOOT_ALIAS = 0x00000000;

// The architecture's peripheral region and its vendor region for devices.
constexpr TARVO_ADDR_SPAN s_aPeripheralSpaces[] = {{0x40000000, 0x20000000}, {0xA0000000, 0x40000000}};

// What QEMU's MPS2 machines leave unmapped in those regions (above the peripherals' bit-band
// alias, and the vendor region).
constexpr TARVO_ADDR_SPAN s_aMps2Faulting[] = {{0x44000000, 0x1C000000}, {0xA0000000, 0x40000000}};
constexpr U32 NUM_MPS2_FAULTING = U32(sizeof(s_aMps2Faulting) / sizeof(s_aMps2Faulting[0]));

// Memory maps and reset clocks from the makers' public datasheets.
constexpr TARVO_DEVICE_ENTRY s_aDevices[] = {
    {nullptr, nullptr, TARVO_CORE_NONE, NONE, 0, NONE, 0, 0},
    {"Cortex-M0", "Generic", TARVO_CORE_CORTEX_M0, 0x00000000, 256 * KB, 0x20000000, 64 * KB, 8000000},
    {"Cortex-M3", "Generic", TARVO_CORE_CORTEX_M3, 0x00000000, 1 * MB, 0x20000000, 256 * KB, 25000000},
    {"Cortex-M4", "Generic", TARVO_CORE_CORTEX_M4, 0x00000000, 1 * MB, 0x20000000, 256 * KB, 25000000},
    {"Cortex-M4F", "Generic", TARVO_CORE_CORTEX_M4F, 0x00000000, 1 * MB, 0x20000000, 256 * KB, 25000000},
    {"STM32F030F4", "ST", TARVO_CORE_CORTEX_M0, 0x08000000, 16 * KB, 0x20000000, 4 * KB, 8000000, BOOT_ALIAS},
    {"STM32F103C8", "ST", TARVO_CORE_CORTEX_M3, 0x08000000, 64 * KB, 0x20000000, 20 * KB, 8000000,
     BOOT_ALIAS},
    {"STM32F407VG", "ST", TARVO_CORE_CORTEX_M4F, 0x08000000, 1 * MB, 0x20000000, 128 * KB, 16000000,
     BOOT_ALIAS},
    {"LPC1768", "NXP", TARVO_CORE_CORTEX_M3, 0x00000000, 512 * KB, 0x10000000, 32 * KB, 4000000},
    {"LM3S6965", "Texas Instruments", TARVO_CORE_CORTEX_M3, 0x00000000, 256 * KB, 0x20000000, 64 * KB,
     12000000},
    {"nRF52832_xxAA", "Nordic Semiconductor", TARVO_CORE_CORTEX_M4F, 0x00000000, 512 * KB, 0x20000000,
     64 * KB, 64000000},
    {"ATSAMD21G18A", "Microchip", TARVO_CORE_CORTEX_M0, 0x00000000, 256 * KB, 0x20000000, 32 * KB, 1000000},
    // The Cortex-M machines of QEMU (7.2), so one program runs alike here and under the
    // emulator, with flash and RAM where the emulator has them (sizes from its documentation
    // of these boards and, for MPS2, the memory maps of Arm's application notes AN385 and
    // AN386; checked against its monitor's "info mtree"): mps2-an385, mps2-an386 (code in 4 MB
    // of SSRAM at 0, 4 MB of SSRAM at 0x20000000; block RAM, PSRAM and mirrors left out; where
    // the emulator maps nothing its bus faults, and so does the device here), lm3s6965evb
    // (LM3S6965 above), lm3s811evb, netduino2, netduinoplus2 and olimex-stm32-h405 (the
    // emulator's 192 KB of SRAM: the chip's 128 KB with its core-coupled 64 KB folded in),
    // stm32vldiscovery. mps2-an500 (Cortex-M7) and mps2-an505 (Cortex-M33): no core here.
    {"MPS2-AN385", "ARM", TARVO_CORE_CORTEX_M3, 0x00000000, 4 * MB, 0x20000000, 4 * MB, 25000000, NONE,
     s_aMps2Faulting, NUM_MPS2_FAULTING},
    {"MPS2-AN386", "ARM", TARVO_CORE_CORTEX_M4F, 0x00000000, 4 * MB, 0x20000000, 4 * MB, 25000000, NONE,
     s_aMps2Faulting, NUM_MPS2_FAULTING},
    {"LM3S811", "Texas Instruments", TARVO_CORE_CORTEX_M3, 0x00000000, 64 * KB, 0x20000000, 8 * KB, 12000000},
    {"STM32F205RG", "ST", TARVO_CORE_CORTEX_M3, 0x08000000, 1 * MB, 0x20000000, 128 * KB, 16000000,
     BOOT_ALIAS},
    {"STM32F405RG", "ST", TARVO_CORE_CORTEX_M4F, 0x08000000, 1 * MB, 0x20000000, 192 * KB, 16000000,
     BOOT_ALIAS},
    {"STM32F100RB", "ST", TARVO_CORE_CORTEX_M3, 0x08000000, 128 * KB, 0x20000000, 8 * KB, 8000000,
     BOOT_ALIAS},
};
constexpr int NUM_DEVICES = int(sizeof(s_aDevices) / sizeof(s_aDevices[0]));
constexpr int DEFAULT_DEVICE = 2; // generic Cortex-M3

struct CORE_NAME
{
    U32 coreId;
    const char* sName;
};

constexpr CORE_NAME s_aCoreNames[] = {
    {TARVO_CORE_CORTEX_M0, "Cortex-M0"},           {TARVO_CORE_CORTEX_M1, "Cortex-M1"},
    {TARVO_CORE_CORTEX_M3, "Cortex-M3"},           {TARVO_CORE_CORTEX_M3_R1P0, "Cortex-M3 r1p0"},
    {TARVO_CORE_CORTEX_M3_R1P1, "Cortex-M3 r1p1"}, {TARVO_CORE_CORTEX_M3_R2P0, "Cortex-M3 r2p0"},
    {TARVO_CORE_CORTEX_M4, "Cortex-M4"},           {TARVO_CORE_CORTEX_M4F, "Cortex-M4F"},
};

// Family names by the top byte of a core id, for ids the table above does not list.
constexpr CORE_NAME s_aFamilyNames[] = {
    {0x01, "Cortex-M1"}, {0x03, "Cortex-M3"}, {0x06, "Cortex-M0"}, {0x07, "ARM7"},
    {0x08, "Cortex-A8"}, {0x09, "ARM9"},      {0x0B, "ARM11"},     {0x0C, "Cortex-R4"},
    {0x0D, "Cortex-R4"}, {0x0E, "Cortex-M4"}, {0x0F, "Cortex-A5"},
};

} // namespace

int CDeviceDatabase::Count()
{
    return NUM_DEVICES;
}

const TARVO_DEVICE_ENTRY* CDeviceDatabase::Get(int index)
{
    return index >= 0 && index < NUM_DEVICES ? &s_aDevices[index] : nullptr;
}

int CDeviceDatabase::DefaultIndex()
{
    return DEFAULT_DEVICE;
}

int CDeviceDatabase::FindIndex(const char* sName)
{
    if (!sName) return -1;
    while (*sName == ' ' || *sName == '\t' || *sName == '"')
        sName++;
    size_t len = strlen(sName);
    while (len > 0 && (sName[len - 1] == ' ' || sName[len - 1] == '\t' || sName[len - 1] == '"'))
        len--;
    if (len == 0) return -1;
    for (int i = 1; i < NUM_DEVICES; i++) {
        if (strlen(s_aDevices[i].sName) == len && strncasecmp(s_aDevices[i].sName, sName, len) == 0) return i;
    }
    return -1;
}

int CDeviceDatabase::FillInfo(int index, TARVO_DEVICE_INFO* pInfo)
{
    const TARVO_DEVICE_ENTRY* pEntry = Get(index);
    if (!pEntry || !pInfo || pInfo->u32Size < offsetof(TARVO_DEVICE_INFO, abReserved2)) return -1;
    TARVO_DEVICE_INFO info;
    memset(&info, 0, sizeof(info));
    info.u32Size = pInfo->u32Size;
    info.sName = pEntry->sName;
    info.sManu = pEntry->sManu;
    info.u32RAMStart = pEntry->ramStart;
    info.u32RAMSize = pEntry->ramSize;
    info.u32FlashStart = pEntry->flashStart;
    info.u32FlashSize = pEntry->flashSize;
    info.u32CoreClockHz = pEntry->coreClockHz;
    info.u32CoreId = pEntry->coreId;
    U32 size = pInfo->u32Size < sizeof(info) ? pInfo->u32Size : U32(sizeof(info));
    memcpy(pInfo, &info, size);
    return 0;
}

void CDeviceDatabase::CoreName(U32 coreId, char* sBuffer, int size)
{
    if (!sBuffer || size <= 0) return;
    const char* sName = "Unknown core";
    for (const CORE_NAME& c : s_aCoreNames) {
        if (c.coreId == coreId) {
            UTIL_strncpy(sBuffer, c.sName, U32(size));
            return;
        }
    }
    for (const CORE_NAME& f : s_aFamilyNames) {
        if (coreId != 0 && f.coreId == coreId >> 24) sName = f.sName;
    }
    UTIL_strncpy(sBuffer, sName, U32(size));
}

const TARVO_ADDR_SPAN* CDeviceDatabase::PeripheralSpaces(U32* pCount)
{
    *pCount = U32(sizeof(s_aPeripheralSpaces) / sizeof(s_aPeripheralSpaces[0]));
    return s_aPeripheralSpaces;
}

TARVO_CORE_UNITS CDeviceDatabase::CoreUnits(U32 coreId)
{
    switch (coreId >> 24) {
    case 0x06: // Cortex-M0/M0+: 4 breakpoint units, 2 watchpoints without value match
        return {4, 2, 0, false};
    case 0x03:
    case 0x0E: // Cortex-M3/M4: 6 instruction comparators, 4 watchpoints, one with value match
        return {6, 4, 1, coreId == TARVO_CORE_CORTEX_M4F};
    default:
        return {2, 1, 0, false};
    }
}
