// Reads and writes of symbol data locations: constants, target memory and core registers.
#include "device/Device.h"

#include "elf/ELF.h"

#include <algorithm>
#include <cstring>

namespace {

// Eight bytes are two 32-bit registers. The local buffers in ReadLoc and WriteLoc have this size,
// and JobReadLoc lets ReadLoc write up to this many bytes straight into the job's result.
constexpr U32 kMaxLocSize = 8;
// Register numbers the device's register cache holds after a halt.
constexpr U32 kCachedRegs = 17;

bool IsMemoryKind(U32 kind)
{
    return kind == ELF_LOC_MEM || kind == ELF_LOC_MEM_OFFSET;
}

bool IsRegisterKind(U32 kind)
{
    return kind == ELF_LOC_REG || kind == ELF_LOC_REG_OFFSET;
}

// Constants are left out on purpose: ReadLoc answers them without the target, and the two
// single-location builders accept only what needs target access.
bool IsAccessKind(U32 kind)
{
    return IsMemoryKind(kind) || IsRegisterKind(kind);
}

// The data bytes a job buffer holds (its size counts the terminating zero).
U32 BufferBytes(U32 size)
{
    return size ? size - 1 : 0;
}

} // namespace

// Returns 0 only if the location could be read. The data is zeroed once the arguments have passed,
// so bytes that a constant or a single register cannot supply stay zero: 8 bytes asked of one
// register give 4 bytes of value and 4 of zero.
int CDevice::ReadLoc(const ELF_SYM_LOC& loc, U32 size, U8* data)
{
    if (!data || size == 0 || size > kMaxLocSize) return -1;
    if (loc.kind < ELF_LOC_CONST || loc.kind > ELF_LOC_REG_OFFSET) return -1;
    memset(data, 0, size);
    // Per call: the GUI thread reaches this too.
    U8 status[kMaxLocSize] = {};
    const U32 valueSize = std::min(size, 4u);
    if (loc.kind == ELF_LOC_CONST) {
        PutTargetValue(data, loc.address, valueSize);
        return 0;
    }
    if (IsMemoryKind(loc.kind)) {
        // Chunk 0 limits ReadMem to a single attempt without the chunked second pass. A partial
        // read counts as a failure here.
        const U32 n = U32(ReadMem(loc.address, size, 0, GetDefaultAccessWidth(), 0, data, status));
        return n == size ? 0 : -1;
    }
    U32 indices[2];
    const int count = MapLocRegs(loc.reg, indices);
    if (count == 0) return -1;
    // A double-precision register is two singles, the low word first.
    for (U32 i = 0; i < U32(count) && 4 * i < size; ++i) {
        // Only a location in one register numbered 0 to 16 is looked up in the cache; a negative
        // answer sends the read on to ReadReg. The value is 64 bits wide so that a register
        // holding 0xFFFFFFFF is not mistaken for -1.
        I64 value = count == 1 && loc.reg < kCachedRegs ? GetRegCache(int(loc.reg)) : -1;
        if (value < 0 && (ReadReg(indices[i], &value) != 0 || value < 0)) return -1;
        // With 6 bytes of a register pair, the first pass stores 4 bytes at offset 0 and the
        // second stores min(6 - 4, 4) = 2 bytes at offset 4.
        PutTargetValue(data + 4 * i, U64(value), count == 1 ? valueSize : std::min(size - 4 * i, 4u));
    }
    return 0;
}

// Returns how many locations were read, not a status, so 0 can mean that all failed. A failed
// entry holds -1, which no 32-bit value can produce: 0xFFFFFFFF is stored as 4294967295.
int CDevice::ReadLocs(U32 count, const ELF_SYM_LOC* locs, I64* values)
{
    if (!locs || !values) return -1;
    int done = 0;
    for (U32 i = 0; i < count; ++i) {
        U8 bytes[4];
        if (ReadLoc(locs[i], 4, bytes) == 0) {
            values[i] = I64(GetTargetValue(bytes, 4));
            ++done;
        } else {
            values[i] = -1;
        }
    }
    return done;
}

// Writes memory in one call and registers word by word, low word first. Constants have no place to
// write to and are refused.
int CDevice::WriteLoc(const ELF_SYM_LOC& loc, U32 size, const U8* data)
{
    if (!data || size == 0 || size > kMaxLocSize) return -1;
    if (IsMemoryKind(loc.kind)) {
        // WriteMem takes a pointer to writable data, so the caller's const bytes are copied first.
        // The size check above keeps the copy within the buffer.
        U8 bytes[kMaxLocSize];
        memcpy(bytes, data, size);
        return WriteMem(loc.address, size, 0, GetDefaultAccessWidth(), MAF_DOWNLOAD, bytes) == int(size) ? 0
                                                                                                         : -1;
    }
    if (!IsRegisterKind(loc.kind)) return -1;
    U32 indices[2];
    const int count = MapLocRegs(loc.reg, indices);
    if (count == 0) return -1;
    for (U32 i = 0; i < U32(count) && 4 * i < size; ++i) {
        const U64 value = GetTargetValue(data + 4 * i, std::min(size - 4 * i, 4u));
        if (WriteReg(indices[i], I64(value)) != 0) return -1;
    }
    // The register cache answers later reads of the location.
    if (count == 1 && loc.reg < kCachedRegs)
        SetRegVal(int(loc.reg), I64(GetTargetValue(data, std::min(size, 4u))));
    return 0;
}

int CDevice::JobReadLoc(DEVICE_JOB* j)
{
    if (!j->buffer0 || BufferBytes(j->size0) < sizeof(ELF_SYM_LOC)) return -1;
    // ReadLoc fills only arg0 bytes, so the rest of the result must already be zero. The bytes
    // keep the target's byte order.
    j->result = 0;
    return ReadLoc(JobLoc(j->buffer0), U32(j->arg0), reinterpret_cast<U8*>(&j->result));
}

// WriteLoc cannot see how long the job's buffers are, so this is checked here: writing 4 bytes
// needs a size1 of at least 5. The upper limit of 8 is left to WriteLoc.
int CDevice::JobWriteLoc(DEVICE_JOB* j)
{
    const U32 size = U32(j->arg0);
    if (!j->buffer0 || BufferBytes(j->size0) < sizeof(ELF_SYM_LOC) || size == 0) return -1;
    if (!j->buffer1 || BufferBytes(j->size1) < size) return -1;
    return WriteLoc(JobLoc(j->buffer0), size, j->buffer1);
}

// ---- Builders -------------------------------------------------------------------------------------

int CDevice::ScheduleReadLoc(const ELF_SYM_LOC& loc, U32 size)
{
    if (size > kMaxLocSize) {
        LogDebugMsg("ReadLoc: cannot read data locations of size > 8 bytes");
        return -1;
    }
    if (!IsAccessKind(loc.kind)) return -1;
    DEVICE_JOB job{};
    job.type = JT_READ_LOCATION;
    job.arg0 = size;
    SetJobBuffer(&job, 0, sizeof(ELF_SYM_LOC), &loc);
    return ScheduleJob(&job);
}

int CDevice::ScheduleReadLocs(U32 count, const ELF_SYM_LOC* locs, U32 tag)
{
    // The product is formed in 64 bits, so a huge count cannot wrap round to a small size and pass
    // the limit.
    if (!locs || U64(count) * sizeof(ELF_SYM_LOC) > JOB_MAX_BUFFER_SIZE) return -1;
    DEVICE_JOB job{};
    job.type = JT_READ_LOCS;
    job.arg0 = count;
    job.arg1 = tag;
    SetJobBuffer(&job, 0, count * U32(sizeof(ELF_SYM_LOC)), locs);
    if (SetJobBuffer(&job, 1, count * U32(sizeof(I64)), nullptr) == 0) {
        // All bits set reads as -1 in each I64, the value ReadLocs stores for a failure, so an
        // entry that is never filled in also reads as failed.
        memset(job.buffer1, 0xFF, size_t(count) * sizeof(I64));
    }
    return ScheduleJob(&job);
}

// Buffer 0 carries the location and buffer 1 the data, as JobWriteLoc expects them.
int CDevice::ScheduleWriteLoc(const ELF_SYM_LOC& loc, U32 size, const U8* data)
{
    if (size > kMaxLocSize || !data || !IsAccessKind(loc.kind)) return -1;
    DEVICE_JOB job{};
    job.type = JT_WRITE_LOCATION;
    job.arg0 = size;
    SetJobBuffer(&job, 0, sizeof(ELF_SYM_LOC), &loc);
    SetJobBuffer(&job, 1, size, data);
    return ScheduleJob(&job);
}
