// Target memory reads and writes with their three strategies, the download bracket, the single
// aligned reads device code uses directly, and the memory job builders.
#include "device/Device.h"

#include "app/ByteOrder.h"
#include "app/SysVar.h"
#include "device/DeviceEvents.h"
#include "probe/TarvoApi.h"

#include <algorithm>
#include <cstring>

namespace {

// Above this many bytes a chunked transfer shows its progress.
constexpr U32 kProgressThreshold = 4000;

U32 ProbeWidth(I8 width)
{
    return width < 0 ? U32(TARVO_AW_AUTO) : U32(width);
}

bool IsItemCount(U32 count)
{
    return count == 2 || count == 4 || count == 8;
}

// Status of a read that got the first n of count bytes.
void SetReadStatus(U8* status, U32 count, U32 n)
{
    memset(status, 0, n);
    memset(status + n, 1, count - n);
}

// The ranges of a multiple write that fit into the data block, and their byte total.
U32 PlannedRanges(U32 count, const U32* ranges, U32 total, U64* bytes)
{
    U64 offset = 0;
    U32 i = 0;
    for (; i < count; ++i) {
        const U32 start = ranges[2 * i];
        const U32 end = ranges[2 * i + 1];
        const U64 size = end >= start ? U64(end - start) : U64(1) << 33;
        if (offset + size > total) break;
        offset += size;
    }
    *bytes = offset;
    return i;
}

// Walks count bytes in chunks (0 or more than count: one), transferring each with simple() unless
// it is the whole range, and what that left with retry() when the flags ask for it. Ranges above
// the progress threshold show the text and, with several chunks, a step per chunk.
template <typename Simple, typename Retry>
U32 ChunkWise(U32 count, U32 chunk, U32 flags, const char* progressText, Simple simple, Retry retry)
{
    if (chunk == 0 || chunk > count) chunk = count;
    if (chunk == 0) return 0;
    const U32 chunks = U32((U64(count) + chunk - 1) / chunk);
    const bool progress = count > kProgressThreshold;
    if (progress) {
        CDeviceSetProgressMsgCallback(progressText);
        if (chunks > 1) CDeviceStartProgressCallback(0, int(chunks - 1));
    }
    U32 total = 0;
    for (U32 i = 0; i < chunks; ++i) {
        const U32 offset = i * chunk;
        const U32 size = std::min(chunk, count - offset);
        U32 done = size != count ? U32(simple(offset, size)) : 0;
        if ((flags & MAF_ITEMWISE_RETRY) && done < size) done += U32(retry(offset + done, size - done));
        total += done;
        if (chunks >= 2 && progress) CDeviceSetProgressValueCallback(int(i));
    }
    return total;
}

// Calls fn(offset, size) for each item of the width (1 when not positive); the sum of its answers.
template <typename Fn> U32 ItemWise(U32 count, I8 width, Fn fn)
{
    const U32 item = width > 0 ? U32(width) : 1;
    U32 total = 0;
    for (U32 offset = 0; offset < count; offset += item) {
        total += U32(fn(offset, std::min(item, count - offset)));
    }
    return total;
}

struct ALIGNED_READ_TEXTS
{
    const char* notConnected;
    const char* outsideRange;
    const char* unaligned; // takes the address
    const char* failed;
};

// One aligned item through the probe's item read; value holds the preset unless it was read. A
// refusal of a place already refused is not logged again until the target changes.
template <typename T>
int ReadAligned(CDevice* device, CFailedReads& failed, U32 address, T* value, T preset,
                const ALIGNED_READ_TEXTS& texts, int (*read)(U32, U32, T*, U8*))
{
    if (!value) return -1;
    *value = preset;
    // A state (not connected) is a debug line; every other refusal is a warning.
    if (!device->IsConnected()) {
        CDevice::LogDebugMsg("%s", texts.notConnected);
        return -1;
    }
    auto first = [&] { return failed.IsFirst(address, sizeof(T)); };
    if (U32(address + sizeof(T)) == 0xFFFFFFFFu) {
        if (first()) CDevice::LogWarnMsg("%s", texts.outsideRange);
        return -1;
    }
    if (address % sizeof(T) != 0) {
        if (first()) CDevice::LogWarnMsg(texts.unaligned, address);
        return -1;
    }
    T item = 0;
    U8 status = 1;
    if (read(address, 1, &item, &status) < 0 || status != 0) {
        if (first()) CDevice::LogWarnMsg("%s", texts.failed);
        return -1;
    }
    *value = item;
    return 0;
}

// A memory job record with its fields in the places the dispatcher takes them from.
DEVICE_JOB MemoryJob(U32 type, U64 arg0, U64 arg1, U32 chunk, U32 width, U32 flags)
{
    DEVICE_JOB job{};
    job.type = type;
    job.arg0 = arg0;
    job.arg1 = arg1;
    job.arg2 = chunk;
    job.width = width;
    job.arg3 = flags;
    return job;
}

U32 BuilderWidth(U8 width)
{
    return width == AW_DEFAULT ? U8(CDevice::GetDefaultAccessWidth()) : width;
}

} // namespace

I8 CDevice::GetDefaultAccessWidth()
{
    U32 value = AW_AUTO;
    if (SYSVAR_GetValue(SYSVAR_GetInfo(VAR_ACCESS_WIDTH), &value) != 0) return I8(AW_AUTO);
    return I8(value);
}

// ---- Byte order ---------------------------------------------------------------------------------

U64 CDevice::GetTargetValue(const U8* bytes, U32 size) const
{
    return ByteOrderLoad(bytes, size, GetDataEndianess() == ENDIAN_BIG);
}

void CDevice::PutTargetValue(U8* bytes, U64 value, U32 size) const
{
    ByteOrderStore(bytes, value, size, GetDataEndianess() == ENDIAN_BIG);
}

// ---- Halting for an access ----------------------------------------------------------------------

// With MAF_HALT_DURING_ACCESS on a running core: the flag is taken out for the inner calls, the
// core halted, and true returned so that the caller resumes it.
// The probe is asked afresh: a target that stopped since the last poll stays stopped.
bool CDevice::HaltForAccess(U32* flags)
{
    if (!(*flags & MAF_HALT_DURING_ACCESS) || IsHalted()) return false;
    if (IsConnected() && QueryHaltStatus() >= 1) return false;
    *flags &= ~U32(MAF_HALT_DURING_ACCESS);
    if (!IsConnected()) return true;
    TARVOARM_Halt();
    // The core may have reached a breakpoint after the query (the halt request then finds it
    // stopped there): it stays stopped, for the halt watching to report, rather than run past it.
    const U32 pc = TARVOARM_ReadReg(GetPCProbeIndex()) & ~1u;
    const DEVICE_BP bp = GetBreakpoint(pc);
    const bool atBreakpoint = m_hiddenBPAddr.load() == I64(pc) || (bp.occupied && bp.state == BP_STATE_ON);
    return !atBreakpoint;
}

void CDevice::ResumeAfterAccess(bool resume)
{
    if (resume && IsConnected()) GoAndClearHalted(true);
}

// ---- Validation -----------------------------------------------------------------------------------

int CDevice::ValidateMemoryAccessParams(bool read, U32 address, U32 count, I8, U8* data, U8* status)
{
    const char* prefix = read ? "ReadMem:" : "WriteMem:";
    const char* reason = nullptr;
    if (!IsConnected()) {
        reason = "not connected to target";
    } else if (!data) {
        reason = "invalid data buffer";
    } else if (read && !status) {
        reason = "invalid status buffer";
    } else if (count == 0) {
        reason = "byte count is 0";
    } else if (U64(address) + count >= 0xFFFFFFFFull) {
        // Summed wide: a range that wraps round the address space is outside it too.
        reason = "outside address range";
    } else if (address == 0xFFFFFFFFu) {
        LogWarnMsg("%s attempting to access %d bytes at invalid address %x", prefix, int(count), address);
        return -1;
    }
    if (!reason) return 0;
    LogWarnMsg("%s %s", prefix, reason);
    return -1;
}

// ---- Reads ----------------------------------------------------------------------------------------

int CDevice::ReadMemSimple(U32 address, U32 count, I8 width, U32 flags, U8* data, U8* status)
{
    if (ValidateMemoryAccessParams(true, address, count, width, data, status) != 0) return 0;
    memset(data, 0, count);
    U32 n = 0;
    const bool aligned = address % count == 0;
    if (count == 1) {
        n = TARVOARM_ReadMemU8(address, 1, data, status) == 1 ? 1 : 0;
    } else if (IsItemCount(count) && aligned) {
        U64 value = 0;
        U8 itemStatus = 1;
        int r = 0;
        if (count == 2) {
            U16 v = 0;
            r = TARVOARM_ReadMemU16(address, 1, &v, &itemStatus);
            value = v;
        } else if (count == 4) {
            U32 v = 0;
            r = TARVOARM_ReadMemU32(address, 1, &v, &itemStatus);
            value = v;
        } else {
            r = TARVOARM_ReadMemU64(address, 1, &value, &itemStatus);
        }
        if (r == 1) {
            PutTargetValue(data, value, count);
            n = count;
        }
    } else if (flags & MAF_HW_READ) {
        n = TARVOARM_ReadMemHW(address, count, data) == 0 ? count : 0;
    } else {
        const int r = TARVOARM_ReadMemEx(address, count, data, ProbeWidth(width));
        n = r < 0 ? 0 : std::min(U32(r), count);
    }
    SetReadStatus(status, count, n);
    return int(n);
}

int CDevice::ReadMemItemWise(U32 address, U32 count, I8 width, U32 flags, U8* data, U8* status)
{
    return int(ItemWise(count, width, [&](U32 offset, U32 size) {
        return ReadMemSimple(address + offset, size, width, flags, data + offset, status + offset);
    }));
}

int CDevice::ReadMemChunkWise(U32 address, U32 count, U32 chunk, I8 width, U32 flags, U8* data, U8* status)
{
    const U32 total = ChunkWise(
        count, chunk, flags, "Reading Memory...",
        [&](U32 offset, U32 size) {
            return ReadMemSimple(address + offset, size, width, flags, data + offset, status + offset);
        },
        [&](U32 offset, U32 size) {
            return ReadMemItemWise(address + offset, size, width, flags, data + offset, status + offset);
        });
    // While the target runs the progress display shows that it runs.
    if (IsTargetHalted()) CDeviceEndProgressCallback();
    return int(total);
}

int CDevice::ReadMem(U32 address, U32 count, U32 chunk, I8 width, U32 flags, U8* data, U8* status)
{
    if (ValidateMemoryAccessParams(true, address, count, width, data, status) != 0) return 0;
    const bool resume = HaltForAccess(&flags);
    U32 n = U32(ReadMemSimple(address, count, width, flags, data, status));
    if (n < count && chunk) {
        n += U32(ReadMemChunkWise(address + n, count - n, chunk, width, flags, data + n, status + n));
    }
    ResumeAfterAccess(resume);
    return int(n);
}

int CDevice::ReadHalfWord(U32 address, U16* value)
{
    static const ALIGNED_READ_TEXTS texts = {
        "ReadHalfWord: not connected", "ReadHalfWord: Outside address range",
        "Attempting to read half word unaligned at %x", "ReadHalfWord: Tarvo API call failed"};
    return ReadAligned(this, m_failedReads, address, value, U16(0xEEEE), texts, &TARVOARM_ReadMemU16);
}

// The read is checked: a failed one is a failure, never the preset value passed on as data.
int CDevice::ReadWord(U32 address, U32* value)
{
    static const ALIGNED_READ_TEXTS texts = {"ReadWord: Not connected", "ReadWord: Outside address range",
                                             "Attempting to read word unaligned at %x",
                                             "ReadWord: Tarvo API call failed"};
    return ReadAligned(this, m_failedReads, address, value, 0xEEEEEEEEu, texts, &TARVOARM_ReadMemU32);
}

// ---- Writes ---------------------------------------------------------------------------------------

int CDevice::WriteMemSimple(U32 address, U32 count, I8 width, U8* data)
{
    if (ValidateMemoryAccessParams(false, address, count, width, data, nullptr) != 0) return 0;
    if (count == 1) return TARVOARM_WriteU8(address, data[0]) == 0 ? 1 : 0;
    if (IsItemCount(count) && address % count == 0) {
        const U64 value = GetTargetValue(data, count);
        int r = -1;
        if (count == 2) {
            r = TARVOARM_WriteU16(address, U16(value));
        } else if (count == 4) {
            r = TARVOARM_WriteU32(address, U32(value));
        } else {
            r = TARVOARM_WriteU64(address, value);
        }
        return r == 0 ? int(count) : 0;
    }
    const int r = TARVOARM_WriteMemEx(address, count, data, ProbeWidth(width));
    return r < 0 ? 0 : int(std::min(U32(r), count));
}

int CDevice::WriteMemItemWise(U32 address, U32 count, I8 width, U8* data)
{
    return int(ItemWise(count, width, [&](U32 offset, U32 size) {
        return WriteMemSimple(address + offset, size, width, data + offset);
    }));
}

int CDevice::WriteMemChunkWise(U32 address, U32 count, U32 chunk, I8 width, U32 flags, U8* data)
{
    const U32 total = ChunkWise(
        count, chunk, flags, "Writing Memory...",
        [&](U32 offset, U32 size) { return WriteMemSimple(address + offset, size, width, data + offset); },
        [&](U32 offset, U32 size) { return WriteMemItemWise(address + offset, size, width, data + offset); });
    CDeviceEndProgressCallback();
    return int(total);
}

int CDevice::WriteMem(U32 address, U32 count, U32 chunk, I8 width, U32 flags, U8* data)
{
    if (ValidateMemoryAccessParams(false, address, count, width, data, nullptr) != 0) return 0;
    const bool resume = HaltForAccess(&flags);
    const bool download = (flags & MAF_DOWNLOAD) != 0;
    if (download) BeginDownload();
    U32 n = U32(WriteMemSimple(address, count, width, data));
    if (n < count && chunk)
        n += U32(WriteMemChunkWise(address + n, count - n, chunk, width, flags, data + n));
    if (download) EndDownload(false);
    ResumeAfterAccess(resume);
    return int(n);
}

int CDevice::WriteMemMultiple(U32 count, U32* ranges, U32 total, U8* data, U32 chunk, I8 width, U32 flags)
{
    if (!ranges || !data || count == 0) return 0;
    const bool resume = HaltForAccess(&flags);
    const bool download = (flags & MAF_DOWNLOAD) != 0;
    if (download) BeginDownload();
    // The halt and the bracket are this call's; the ranges run inside them.
    const U32 inner = flags & ~U32(MAF_DOWNLOAD | MAF_HALT_DURING_ACCESS);
    U64 planned = 0;
    const U32 n = PlannedRanges(count, ranges, total, &planned);
    U32 offset = 0;
    U32 written = 0;
    for (U32 i = 0; i < n; ++i) {
        const U32 size = ranges[2 * i + 1] - ranges[2 * i];
        if (size) written += U32(WriteMem(ranges[2 * i], size, chunk, width, inner, data + offset));
        offset += size;
    }
    if (download) EndDownload(false);
    ResumeAfterAccess(resume);
    return int(written);
}

// A read that got no byte at all (no connection, a refused range) is a failed job; a partial one
// is done and its status bytes tell which bytes came.
int CDevice::JobReadMem(DEVICE_JOB* j)
{
    const U32 count = U32(j->arg1);
    if (!j->buffer0 || !j->buffer1 || j->size0 < U64(count) + 1 || j->size1 < U64(count) + 1) return -1;
    memset(j->buffer1, 1, count);
    const int n = ReadMem(U32(j->arg0), count, j->arg2, I8(j->width), j->arg3, j->buffer0, j->buffer1);
    return n > 0 ? 0 : -1;
}

// A write that left bytes unwritten, or whose download bracket failed, is a failed job.
int CDevice::JobWriteMem(DEVICE_JOB* j)
{
    const U32 count = U32(j->arg1);
    if (!j->buffer0 || j->size0 < U64(count) + 1) return -1;
    const int n = WriteMem(U32(j->arg0), count, j->arg2, I8(j->width), j->arg3, j->buffer0);
    if ((j->arg3 & MAF_DOWNLOAD) && GetDownloadResult() < 0) return -1;
    return n == int(count) ? 0 : -1;
}

int CDevice::JobWriteMemMultiple(DEVICE_JOB* j)
{
    const U32 count = U32(j->arg0);
    const U32 total = U32(j->arg1);
    if (!j->buffer0 || !j->buffer1 || j->size0 < U64(count) * 8 + 1 || j->size1 < U64(total) + 1) return -1;
    U32* ranges = JobU32s(j->buffer0);
    U64 planned = 0;
    PlannedRanges(count, ranges, total, &planned);
    const int n = WriteMemMultiple(count, ranges, total, j->buffer1, j->arg2, I8(j->width), j->arg3);
    if ((j->arg3 & MAF_DOWNLOAD) && GetDownloadResult() < 0) return -1;
    return U64(n) == planned ? 0 : -1;
}

// ---- Download bracket -----------------------------------------------------------------------------

int CDevice::BeginDownload()
{
    if (!IsConnected()) {
        LogDebugMsg("BeginDL: not connected");
        return -1;
    }
    return TARVOARM_BeginDownload(0);
}

int CDevice::EndDownload(bool haltAndResume)
{
    if (!IsConnected()) {
        LogDebugMsg("EndDL: not connected");
        return -1;
    }
    bool haltedHere = false;
    if (haltAndResume && !IsTargetHalted()) {
        TARVOARM_Halt();
        haltedHere = true;
    }
    CDeviceSetProgressMsgCallback("Writing Memory...");
    CDeviceStartProgressCallback(0, 0);
    const int result = TARVOARM_EndDownload();
    CDeviceEndProgressCallback();
    if (haltedHere && IsRunning()) TARVOARM_GoEx(0, 1);
    if (TARVOARM_IsHalted() < 0) OnInvalidHaltStatus();
    m_downloadResult.store(result);
    return result;
}

// Every negative end-of-download result fails the job, the probe's code travelling in the result.
int CDevice::JobEndDownload(DEVICE_JOB* j)
{
    const int result = EndDownload(j->arg0 != 0);
    j->result = U64(I64(result));
    return result < 0 ? -1 : 0;
}

bool CDevice::TestConnectionLost()
{
    if (!IsConnected() || TARVOARM_IsHalted() >= 0) return false;
    OnInvalidHaltStatus();
    return true;
}

// ---- Builders -------------------------------------------------------------------------------------

int CDevice::ScheduleEndDownload(const char* text)
{
    DEVICE_JOB job{};
    job.type = JT_END_DOWNLOAD;
    job.arg0 = 0;
    const size_t len = text ? strlen(text) : 0;
    if (len >= 1 && len <= JOB_MAX_BUFFER_SIZE) SetJobBuffer(&job, 0, U32(len), text);
    return ScheduleJob(&job);
}

int CDevice::ScheduleReadMem(U32 address, U32 count, U32 chunk, U8 width, U32 flags)
{
    if (count == 0) return -1;
    DEVICE_JOB job = MemoryJob(JT_READ_MEM, address, count, chunk, BuilderWidth(width), flags);
    SetJobBuffer(&job, 0, count, nullptr);
    SetJobBuffer(&job, 1, count, nullptr);
    return ScheduleJob(&job);
}

int CDevice::ScheduleWriteMem(U32 address, U32 count, const U8* data, U32 chunk, U8 width, U32 flags)
{
    if (!data || count == 0) return -1;
    DEVICE_JOB job = MemoryJob(JT_WRITE_MEM, address, count, chunk, BuilderWidth(width), flags);
    SetJobBuffer(&job, 0, count, data);
    return ScheduleJob(&job);
}

int CDevice::ScheduleWriteMemMultiple(U32 count, const U32* ranges, U32 total, const U8* data, U32 chunk,
                                      U8 width, U32 flags)
{
    if (count == 0 || !ranges || !data) return -1;
    DEVICE_JOB job = MemoryJob(JT_WRITE_MEM_MULTIPLE, count, total, chunk, width, flags);
    if (U64(count) * 8 <= JOB_MAX_BUFFER_SIZE) SetJobBuffer(&job, 0, count * 8, ranges);
    SetJobBuffer(&job, 1, total, data);
    return ScheduleJob(&job);
}
