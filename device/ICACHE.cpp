// The device side of the instruction cache: the callbacks that ICACHE_Init installs.

#include "device/ICACHE.h"

#include "device/Device.h"
#include "device/MCACHE.h"
#include "elf/ElfWrap.h"

#include <cstring>

namespace {

U32 CodeTypeAt(U32 addr)
{
    return ElfWrap::GetCodeTypeAtAddr(addr);
}

U32 CodeTypeSpanAt(U32 addr, U64* end)
{
    return ElfWrap::GetCodeTypeSpanAtAddr(addr, end);
}

// Thumb kind of the device's core: 16-bit Thumb on ARM7, ARM9 and ARM10, Thumb-2 on every other
// core, none before a device is known.
U32 ThumbKind(int family)
{
    if (family == DF_NONE) return ICACHE_THUMB_NONE;
    return family == DF_ARM7 || family == DF_ARM9 || family == DF_ARM10 ? ICACHE_THUMB_16 : ICACHE_THUMB_2;
}

void DecoderInfo(ICACHE_DECODER_INFO* info)
{
    const CDevice* device = CDevice::GetInstance();
    info->thumbKind = ThumbKind(device->GetDeviceFamily());
    info->instEndian = device->GetInstEndianess() ? 1 : 0;
    info->dataEndian = device->GetDataEndianess() ? 1 : 0;
    info->pfDecode = reinterpret_cast<TARVO_PF_DECODE_INST>(TARVO_GetpFunc(TARVO_PFUNC_DECODE_INST));
}

void ExecRange(U32* mode, U32* start, U32* end)
{
    const CDevice* device = CDevice::GetInstance();
    *mode = device->GetExecMode() == EXEC_MODE_ARM ? ICACHE_MODE_ARM : ICACHE_MODE_THUMB;
    const CAddrRange range = ElfWrap::GetSymAddrRange(ELF_SYM_HANDLE(device->GetPCFunction()));
    *start = range.start;
    *end = range.GetEnd(); // saturates at 0xFFFFFFFF
    if (range.size == 0) *start = *end = 0;
}

U32 Swap(U32 value, U32 size)
{
    return size == 2 ? U32(__builtin_bswap16(U16(value))) : __builtin_bswap32(value);
}

// A value of 2 or 4 bytes read through the device; false when the read failed. A word at a
// halfword address is read as two halfwords, as Thumb code may place it.
bool ReadThroughDevice(CDevice* device, U32 addr, U32 size, U32* value)
{
    if (size == 2) {
        U16 hw = 0;
        if (device->ReadHalfWord(addr, &hw) != 0) return false;
        *value = hw;
        return true;
    }
    if (addr % 4 == 0) return device->ReadWord(addr, value) == 0;
    U16 first = 0, second = 0;
    if (device->ReadHalfWord(addr, &first) != 0 || device->ReadHalfWord(addr + 2, &second) != 0) return false;
    *value = device->GetDataEndianess() ? U32(first) << 16 | second : U32(second) << 16 | first;
    return true;
}

} // namespace

I64 ICACHE_ReadTargetMemory(U32 addr, U32 size)
{
    const I64 image = ICACHE_ReadImage(addr, size);
    if (image >= 0) return image;
    if (size != 2 && size != 4) return -1;
    CDevice* device = CDevice::GetInstance();
    const bool deviceThread = device->IsDeviceThread();
    U32 value = 0;
    bool known = !deviceThread && MCACHE_ReadItem(addr, size, &value) == MCACHE_VALID;
    if (!known) {
        if (!ReadThroughDevice(device, addr, size, &value)) return -1;
        if (!deviceThread) MCACHE_WriteItem(addr, size, &value);
    }
    if (size == 2) value &= 0xFFFF;
    if (device->GetInstEndianess() != device->GetDataEndianess()) value = Swap(value, size);
    return I64(value);
}

namespace {

const ICACHE_CALLBACKS s_callbacks = {&CodeTypeAt, &ICACHE_ReadTargetMemory, &DecoderInfo, &ExecRange,
                                      &CodeTypeSpanAt};

} // namespace

int ICACHE_Init()
{
    CDevice* device = CDevice::GetInstance();
    device->LockJobs();
    const int result = ICACHE_InitTable(&s_callbacks);
    device->UnlockJobs();
    return result;
}

void ICACHE_BeginInit()
{
    CDevice* device = CDevice::GetInstance();
    device->LockJobs();
    ICACHE_BeginInitTable(&s_callbacks);
    device->UnlockJobs();
}

void ICACHE_InitInBackground()
{
    ICACHE_BeginInit();
    // Parts of a few milliseconds; a group decodes without the cache's lock, so a reader does not
    // wait for it (a reader that needs an entry decodes its group itself), and a clear waits for
    // one group at most.
    constexpr qint64 kPartMs = 4;
    ICACHE_ContinueInitInBackground(kPartMs);
}
