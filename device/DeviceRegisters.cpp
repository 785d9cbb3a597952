// Core register reads and writes and the single-word read that device code uses directly.
#include "device/Device.h"

#include "probe/TarvoApi.h"

#include <algorithm>

namespace {

constexpr U32 kMaxRegIndex = 82;
constexpr U32 kMaxRegsPerRead = 63;

} // namespace

int CDevice::ReadReg(U32 index, I64* value)
{
    if (value) *value = -1;
    if (index >= kMaxRegIndex) {
        LogDebugMsg("ReadReg: Index out of bounds");
        return -1;
    }
    if (!IsConnected()) {
        LogDebugMsg("ReadReg: not connected");
        return -1;
    }
    if (!IsTargetHalted()) {
        LogDebugMsg("ReadReg: not halted");
        return -1;
    }
    U32 v = TARVOARM_ReadReg(index);
    if (index == GetPCProbeIndex() && v != 0) v &= ~1u;
    if (value) *value = v;
    return 0;
}

int CDevice::ReadRegs(U32 count, const U32* indices, I64* values)
{
    if (count == 0 || count > kMaxRegsPerRead || !indices || !values) return -1;
    if (!IsConnected()) {
        LogDebugMsg("ReadRegs: not connected");
        return -1;
    }
    for (U32 i = 0; i < count; ++i) {
        if (indices[i] == 0xFFFFFFFFu) {
            LogDebugMsg("ReadRegs: Invalid register index");
            return -1;
        }
    }
    const int halted = QueryHaltStatus();
    if (halted < 0) {
        LogDebugMsg("ReadRegs: invalid halt status");
        return -1;
    }
    if (halted == 0) {
        LogDebugMsg("ReadRegs: not halted");
        return -1;
    }
    U32 read[kMaxRegsPerRead];
    U8 status[kMaxRegsPerRead];
    std::fill(status, status + count, U8(0xFF));
    if (TARVOARM_ReadRegs(indices, read, status, count) != 0) {
        LogDebugMsg("ReadRegs: TARVO API call failed");
        return -1;
    }
    const U32 pcIndex = GetPCProbeIndex();
    for (U32 i = 0; i < count; ++i) {
        U32 v = read[i];
        if (indices[i] == pcIndex && v != 0) v &= ~1u;
        values[i] = status[i] == 0 ? I64(v) : -1;
    }
    return 0;
}

int CDevice::WriteReg(U32 index, I64 value)
{
    if (index >= kMaxRegIndex) {
        LogDebugMsg("WriteReg: Index out of bounds");
        return -1;
    }
    if (value < 0) {
        LogDebugMsg("WriteReg: invalid register value");
        return -1;
    }
    if (!IsConnected()) {
        LogDebugMsg("WriteReg: Not connected");
        return -1;
    }
    if (!IsTargetHalted()) {
        LogDebugMsg("WriteReg: Not halted");
        return -1;
    }
    if (TARVOARM_WriteReg(index, U32(value)) != 0) {
        LogDebugMsg("WriteReg: TARVO API call failed");
        return -1;
    }
    return 0;
}

// The read is checked: a failed one is a failure, never the preset value passed on as data.
int CDevice::ReadWord(U32 address, U32* value)
{
    if (!value) return -1;
    *value = 0xEEEEEEEEu;
    if (!IsConnected()) {
        LogDebugMsg("ReadWord: Not connected");
        return -1;
    }
    if (address + 4 == 0xFFFFFFFFu) {
        LogDebugMsg("ReadWord: Outside address range");
        return -1;
    }
    if (address % 4 != 0) {
        LogDebugMsg("Attempting to read word unaligned at %x", address);
        return -1;
    }
    U32 read = 0;
    U8 status = 1;
    if (TARVOARM_ReadMemU32(address, 1, &read, &status) != 1 || status != 0) {
        LogDebugMsg("ReadWord: Tarvo API call failed");
        return -1;
    }
    *value = read;
    return 0;
}
