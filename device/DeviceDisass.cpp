// Disassembly through the probe into the instruction cache, and the jobs that ask for it.

#include "device/Device.h"

#include "device/ICACHE.h"
#include "probe/TarvoApi.h"

#include <algorithm>
#include <vector>

namespace {

// Largest hi - lo, in bytes, that DisassAddrRange accepts; exactly 1000000 still passes.
constexpr U32 kMaxRange = 1000000;
constexpr U32 kTextSize = 1024;

} // namespace

// Returns the size the instruction cache gives for the address, not the length the probe reports,
// and 0 when the target cannot be read now. The text goes into the cache, so a later call for the
// address returns before it reaches the probe.
U32 CDevice::DisassInst(U32 address)
{
    if (!IsConnected()) {
        LogDebugMsg("DisassInst: not connected");
        return 0;
    }
    if (!m_canAccessMemWhileRunning.load()) {
        const bool halted = IsDeviceThread() ? IsTargetHalted() : IsHalted();
        if (!halted) {
            LogWarnMsg("DisassInst: cannot read memory while target is running");
            return 0;
        }
    }
    const U32 size = ICACHE_GetInstSize(address);
    if (ICACHE_HasInstText(address)) return ICACHE_ClipInstSize(address, size);

    TARVO_DISASM_OPTIONS options{};
    options.u32Size = TARVO_DISASM_OPTIONS_SIZE;
    options.u8InstSet = U8(ICACHE_GetInstMode(address));
    // Bit 0 marks that a condition is present and the bits above hold it, so condition 0 gives 1
    // and stays distinct from no condition, which is 0.
    options.u8ITHint = ICACHE_IsConditional(address) ? U8((ICACHE_GetCondition(address) << 1) | 1) : 0;
    char text[kTextSize] = {};
    const int length = TARVOARM_DisassembleInstEx(text, kTextSize, address, &options);
    if (length != 2 && length != 4) {
        // Stored so that the address is not asked again until the cache is cleared.
        LogDebugMsg("DisassInst: disassembly failed for instruction: %x", address);
        ICACHE_SetInstText(address, "?");
        return size;
    }
    if (U32(length) != size) LogDebugMsg("DisassInst: Instuction length mismatch @ %x", address);
    ICACHE_SetInstText(address, text);
    return ICACHE_ClipInstSize(address, size);
}

int CDevice::DisassInsts(U32 count, const U32* addresses)
{
    int done = 0;
    for (U32 i = 0; addresses && i < count; i++) {
        if (DisassInst(addresses[i]) != 0) done++;
    }
    return done;
}

namespace {

// Walks forward from address storing count instruction addresses; false when capacity is reached
// first or the walk would pass the end of the address space.
template <class Disass> bool WalkForward(Disass disass, U32 address, U32 count, U32 capacity, U32* out)
{
    // Kept in 64 bits so that a step past 0xFFFFFFFF is seen as the end instead of wrapping to
    // address 0.
    U64 a = address;
    for (U32 stored = 0;; stored++) {
        if (stored == count) return true;
        if (stored == capacity || a > 0xFFFFFFFFull) return false;
        out[stored] = U32(a);
        const U32 size = disass(U32(a));
        // Size 0 still advances by 2, so an unreadable address cannot hold the walk in place.
        a += size ? size : 2;
    }
}

} // namespace

// With before 0 it stores count addresses from address on; otherwise it stores up to before
// addresses that precede address, and count is not used. Both come in ascending order. The result
// is 0 or -1, not a number of addresses.
int CDevice::DisassInsts(U32 address, U32 count, U32 before, U32 capacity, U32* out)
{
    if (!out || capacity == 0) return -1;
    auto disass = [this](U32 a) { return DisassInst(a); };
    if (before == 0) {
        if (count == 0) return 0;
        return WalkForward(disass, address, count, capacity, out) ? 0 : -1;
    }
    // The instructions before address: walk from well ahead of it and find it in the walk.
    const U64 span = 8ull * before;
    // For before 10 at 0x1000 the walk starts 80 bytes lower, at 0xFB0. With 2-byte instructions
    // address turns up at index 40, with 4-byte ones at 20, both within the 60 entries walked.
    const U32 start = span > address ? 0 : U32(address - span);
    const U64 walkCount = 6ull * before;
    if (walkCount > JOB_MAX_BUFFER_SIZE) return -1;
    std::vector<U32> walk(walkCount);
    if (!WalkForward(disass, start, U32(walkCount), U32(walkCount), walk.data())) return -1;
    I64 position = -1;
    for (size_t i = 0; i < walk.size(); i++) {
        if (walk[i] == address) {
            position = I64(i);
            break;
        }
        if (walk[i] > address) {
            // address lies inside the instruction before: that one is the last preceding it.
            position = I64(i);
            break;
        }
    }
    if (position < 0) return -1;
    // Position 40 and before 10 give first 30, so entries 30 to 39 are copied and address itself
    // is left out. First is below 1 when the walk found too few instructions, as can happen when
    // the start was held at 0.
    const I64 first = position - I64(before);
    if (first < 1 || first >= I64(walk.size())) return -1;
    const size_t n = std::min<size_t>({capacity, before, walk.size() - size_t(first)});
    std::copy_n(walk.begin() + first, n, out);
    return 0;
}

int CDevice::DisassAddrRange(U32 lo, U32 hi)
{
    if (hi < lo || hi - lo > kMaxRange) return -1;
    for (U64 a = lo; a < hi;) {
        const U32 size = DisassInst(U32(a));
        a += size ? size : 2;
    }
    return 0;
}

// Empty or reversed pairs are skipped, and a pair too long for DisassAddrRange neither stops the
// later ones nor changes the result.
int CDevice::DisassAranges(U32 count, U32* ranges)
{
    for (U32 i = 0; ranges && i < count; i++) {
        if (ranges[2 * i] < ranges[2 * i + 1]) DisassAddrRange(ranges[2 * i], ranges[2 * i + 1]);
    }
    return 0;
}

int CDevice::JobDisassemble(DEVICE_JOB* j)
{
    if (j->type == JT_DISASS_INST) return DisassInsts(U32(j->arg0), JobU32s(j->buffer0));
    return DisassInsts(U32(j->arg0), U32(j->arg1), j->arg2, j->width, JobU32s(j->buffer0));
}

// A job of count items of itemSize bytes, copied to buffer 0.
static int ScheduleItemsJob(CDevice* device, U32 type, U32 count, U32 itemSize, const void* items)
{
    // Multiplied in 64 bits: 0x40000000 items of 4 bytes would wrap to 0 in 32 bits and pass the
    // limit.
    if (count == 0 || !items || U64(count) * itemSize > JOB_MAX_BUFFER_SIZE) return -1;
    DEVICE_JOB job{};
    job.type = type;
    job.arg0 = count;
    CDevice::SetJobBuffer(&job, 0, count * itemSize, items);
    return device->ScheduleJob(&job);
}

int CDevice::ScheduleDisassInst(U32 count, const U32* addresses)
{
    return ScheduleItemsJob(this, JT_DISASS_INST, count, 4, addresses);
}

int CDevice::ScheduleDisassInstsEx(U32 address, U32 count, U32 before, bool notCancellable)
{
    if (count == 0 && before == 0) return -1;
    // One buffer serves either direction: count 20 and before 5 give capacity 20 and 160 bytes.
    const U32 capacity = std::max(count, before);
    if (U64(capacity) * 8 > JOB_MAX_BUFFER_SIZE) return -1;
    DEVICE_JOB job{};
    job.type = JT_DISASS_INSTRS_EX;
    job.arg0 = address;
    job.arg1 = count;
    job.arg2 = before;
    job.width = capacity;
    if (notCancellable) job.flags |= JOB_FLAG_NOT_CANCELLABLE;
    SetJobBuffer(&job, 0, capacity * 8, nullptr);
    return ScheduleJob(&job);
}

int CDevice::ScheduleDisassAranges(U32 count, const U32* ranges)
{
    return ScheduleItemsJob(this, JT_DISASS_ARANGES, count, 8, ranges);
}
