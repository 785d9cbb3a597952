// Core and coprocessor register reads and writes and the register job builders.
#include "device/Device.h"

#include "device/CopReg.h"
#include "probe/TarvoApi.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr U32 kMaxRegIndex = 82;
// Sixty-four registers is the largest request, one more than a single probe call takes, so a full
// request needs two calls.
constexpr U32 kMaxRegsPerRead = 64;
constexpr U32 kMaxRegsPerProbeCall = 63;

} // namespace

int CDevice::ReadReg(U32 index, I64* value)
{
    // The 64-bit result keeps -1 apart from register contents: a register holding 0xFFFFFFFF comes
    // back as 4294967295. A null pointer is accepted, and the return code alone then tells whether
    // the register could be read.
    if (value) *value = -1;
    if (index >= kMaxRegIndex) {
        LogWarnMsg("ReadReg: Index out of bounds");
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
    // Read with its status: a register the probe cannot give (a GDB server that describes no MSP or
    // PSP) is not available, never 0.
    U32 v = 0;
    U8 status = 0xFF;
    if (TARVOARM_ReadRegs(&index, &v, &status, 1) != 0 || status != 0) {
        LogDebugMsg("ReadReg: register %u not available", index);
        return -1;
    }
    // Bit 0 of the PC is cleared, so 0x08000101 is reported as 0x08000100 and can be compared with
    // instruction addresses.
    if (index == GetPCProbeIndex() && v != 0) v &= ~1u;
    if (value) *value = v;
    return 0;
}

// Returns 0 once the probe calls succeed, even if single registers were unavailable; callers must
// check each entry for -1.
int CDevice::ReadRegs(U32 count, const U32* indices, I64* values)
{
    // Rejected arguments return before the fill, so the caller's array is untouched in this case
    // only.
    if (count == 0 || count > kMaxRegsPerRead || !indices || !values) return -1;
    // Whatever goes wrong below, no register is left looking as if it were still on its way.
    std::fill(values, values + count, I64(-1));
    if (!IsConnected()) {
        LogDebugMsg("ReadRegs: not connected");
        return -1;
    }
    // One index of 0xFFFFFFFF refuses the whole request before the probe is asked for anything.
    for (U32 i = 0; i < count; ++i) {
        if (indices[i] == 0xFFFFFFFFu) {
            LogWarnMsg("ReadRegs: Invalid register index");
            return -1;
        }
    }
    // The raw status is used because it has three outcomes: negative for no valid answer, 0 for
    // running, above 0 for halted.
    const int halted = QueryHaltStatus();
    if (halted < 0) {
        LogWarnMsg("ReadRegs: invalid halt status");
        return -1;
    }
    if (halted == 0) {
        LogDebugMsg("ReadRegs: not halted");
        return -1;
    }
    U32 read[kMaxRegsPerRead];
    U8 status[kMaxRegsPerRead];
    // Preset to a failure code, so an entry counts as read only if its status was set to 0.
    std::fill(status, status + count, U8(0xFF));
    // The probe takes fewer registers per call than a request may hold.
    for (U32 first = 0; first < count; first += kMaxRegsPerProbeCall) {
        // With 64 registers the first pass asks for 63 and the second for the 1 left.
        const U32 n = std::min(kMaxRegsPerProbeCall, count - first);
        // A failure in a later call also drops what earlier calls delivered: results reach the
        // caller's array only after the loop.
        if (TARVOARM_ReadRegs(indices + first, read + first, status + first, n) != 0) {
            LogWarnMsg("ReadRegs: TARVO API call failed");
            return -1;
        }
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
        LogWarnMsg("WriteReg: Index out of bounds");
        return -1;
    }
    // Negative values are refused because -1 is what the reads give for an unavailable register;
    // writing one back would otherwise store 0xFFFFFFFF.
    if (value < 0) {
        LogWarnMsg("WriteReg: invalid register value");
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
        LogWarnMsg("WriteReg: TARVO API call failed");
        return -1;
    }
    return 0;
}

int CDevice::ReadCPR(ARM_CPR* id, I64* value)
{
    if (value) *value = -1;
    if (!id || !value) return -1;
    if (!IsConnected()) {
        LogDebugMsg("ReadCPR: not connected");
        return -1;
    }
    if (!IsTargetHalted()) {
        LogDebugMsg("ReadCPR: not halted");
        return -1;
    }
    // The probe calls used here reach coprocessor 15 only, so another number fails instead of
    // addressing the wrong register.
    if (id->CpNum != 15) return -1;
    U32 read = 0;
    if (TARVOARM_CP15_ReadEx(id->CRn, id->CRm, id->Op1, id->Op2, &read) != 0) return -1;
    *value = read;
    return 0;
}

int CDevice::WriteCPR(ARM_CPR* id, U32 value)
{
    if (!id) return -1;
    if (!IsConnected()) {
        LogDebugMsg("WriteCpReg: not connected");
        return -1;
    }
    if (!IsTargetHalted()) {
        LogDebugMsg("WriteCpReg: not halted");
        return -1;
    }
    if (id->CpNum != 15) return -1;
    return TARVOARM_CP15_WriteEx(id->CRn, id->CRm, id->Op1, id->Op2, value) == 0 ? 0 : -1;
}

// ---- Builders -----------------------------------------------------------------------------------

int CDevice::ScheduleReadReg(U32 index)
{
    DEVICE_JOB job{};
    job.type = JT_READ_REG;
    job.arg0 = index;
    return ScheduleJob(&job);
}

int CDevice::ScheduleWriteReg(U32 index, I64 value)
{
    DEVICE_JOB job{};
    job.type = JT_WRITE_REG;
    job.arg0 = index;
    // The cast keeps the bit pattern, so a negative value still converts back to the same negative
    // I64.
    job.arg1 = U64(value);
    return ScheduleJob(&job);
}

int CDevice::ScheduleReadRegs(U32 count, const U32* indices)
{
    // The same limits as in ReadRegs, applied before anything is queued.
    if (count == 0 || count > kMaxRegsPerRead || !indices) return -1;
    DEVICE_JOB job{};
    job.type = JT_READ_REGS;
    job.arg0 = count;
    // Buffer 0 holds the indices, buffer 1 the results: for 3 registers, 12 and 24 bytes.
    SetJobBuffer(&job, 0, count * U32(sizeof(U32)), indices);
    if (SetJobBuffer(&job, 1, count * U32(sizeof(I64)), nullptr) == 0) {
        // Bytes of 0xFF make each I64 read as -1, the same mark ReadRegs uses for a register
        // without a value.
        memset(job.buffer1, 0xFF, count * sizeof(I64));
    }
    return ScheduleJob(&job);
}

int CDevice::ScheduleReadCPR(const ARM_CPR* cpr)
{
    DEVICE_JOB job{};
    job.type = JT_READ_CP_REG;
    SetJobBuffer(&job, 0, sizeof(ARM_CPR), cpr);
    return ScheduleJob(&job);
}

int CDevice::ScheduleWriteCPR(const ARM_CPR* cpr, U32 value)
{
    DEVICE_JOB job{};
    job.type = JT_WRITE_CP_REG;
    job.arg0 = value;
    SetJobBuffer(&job, 0, sizeof(ARM_CPR), cpr);
    return ScheduleJob(&job);
}
