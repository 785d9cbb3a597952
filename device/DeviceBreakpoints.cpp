// The device's code breakpoint list, its mirror in the probe, the hidden breakpoint of run-to and
// source steps, and the setting again of both breakpoint lists after a connect.
#include "device/Device.h"

#include "elf/ElfWrap.h"
#include "probe/TarvoApi.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// SetBreakpoint accepts a state by this range alone, so a state numbered below BP_STATE_OFF or
// above BP_STATE_UNKNOWN would be refused there until the bounds here move with it.
bool IsValidState(int state)
{
    return state >= BP_STATE_OFF && state <= BP_STATE_UNKNOWN;
}

bool IsValidType(int type)
{
    return type >= BP_TYPE_ANY && type <= BP_TYPE_SOFT;
}

// A job of the type with up to three arguments and, for count addresses, a copy of them.
int ScheduleBPJob(CDevice* device, U32 type, U64 arg0, U64 arg1, U32 arg2, U32 count, const U32* addresses)
{
    DEVICE_JOB job{};
    job.type = type;
    job.arg0 = arg0;
    job.arg1 = arg1;
    job.arg2 = arg2;
    if (count > 0) {
        // The count is widened before the multiplication: 0x40000000 addresses would need 2^32
        // bytes, which wraps to 0 in 32 bits and would pass the size check.
        if (!addresses || U64(count) * 4 > JOB_MAX_BUFFER_SIZE) return -1;
        if (CDevice::SetJobBuffer(&job, 0, count * 4, addresses) != 0) return -1;
    }
    return device->ScheduleJob(&job);
}

} // namespace

// ---- The list -----------------------------------------------------------------------------------

int CDevice::BpListFindLocked(U32 address) const
{
    // The occupied slots are contiguous from index 0, so the search can stop at the first free
    // one. A gap in the list would hide everything behind it. The caller holds m_bpListMutex, as
    // for the other Locked helpers.
    for (int i = 0; i < kMaxBreakpoints && m_bpList[i].occupied; ++i) {
        if (m_bpList[i].address == address) return i;
    }
    return -1;
}

// The first free slot is also the end of the list, so filling it keeps the occupied slots
// contiguous. A full list gives -1.
int CDevice::BpListGetInsertPosLocked() const
{
    for (int i = 0; i < kMaxBreakpoints; ++i) {
        if (!m_bpList[i].occupied) return i;
    }
    return -1;
}

void CDevice::BpListRemoveLocked(int index)
{
    // Closes the gap by moving the later entries down one place: removing index 0 from A, B, C
    // leaves B, C. Indices taken before a removal may therefore name another entry afterwards. The
    // forward copy is valid although the ranges overlap, because the destination starts before the
    // source.
    std::copy(m_bpList + index + 1, m_bpList + kMaxBreakpoints, m_bpList + index);
    // The last slot has been copied down or was itself the one removed, so it must become free; a
    // full list would otherwise end in a duplicate.
    m_bpList[kMaxBreakpoints - 1] = DEVICE_BP{};
    m_bpCount = std::max(m_bpCount - 1, 0);
}

int CDevice::BpListOccupied(int index) const
{
    if (index < 0 || index >= kMaxBreakpoints) return 0;
    std::lock_guard<std::mutex> lock(m_bpListMutex);
    return m_bpList[index].occupied;
}

// The caller provides room for kMaxBreakpoints entries, since the list may be full and no size is
// passed. Entries are copied out, so later changes to the list do not show in them.
int CDevice::GetBreakpoints(DEVICE_BP* out) const
{
    if (!out) return 0;
    std::lock_guard<std::mutex> lock(m_bpListMutex);
    int count = 0;
    for (const DEVICE_BP& bp : m_bpList) {
        if (bp.occupied) out[count++] = bp;
    }
    return count;
}

int CDevice::BpListFind(U32 address) const
{
    std::lock_guard<std::mutex> lock(m_bpListMutex);
    return BpListFindLocked(address);
}

int CDevice::BpListGetInsertPos() const
{
    std::lock_guard<std::mutex> lock(m_bpListMutex);
    return BpListGetInsertPosLocked();
}

// An address occurs at most once in the list. Inserting a listed address changes just its state
// and type, so its hit count and evaluate flag survive; a new entry starts with both at zero. The
// result is the slot index, or -1 when the list is full.
int CDevice::BpListInsert(U32 address, BP_STATES state, BP_TYPES type)
{
    std::lock_guard<std::mutex> lock(m_bpListMutex);
    int index = BpListFindLocked(address);
    if (index >= 0) {
        m_bpList[index].state = state;
        m_bpList[index].type = type;
        return index;
    }
    index = BpListGetInsertPosLocked();
    if (index < 0) return -1;
    DEVICE_BP& bp = m_bpList[index];
    bp = DEVICE_BP{};
    bp.address = address;
    bp.occupied = 1;
    bp.state = state;
    bp.type = type;
    m_bpCount = std::min(m_bpCount + 1, kMaxBreakpoints);
    return index;
}

int CDevice::BpListRemove(int index)
{
    if (index < 0 || index >= kMaxBreakpoints) return -1;
    std::lock_guard<std::mutex> lock(m_bpListMutex);
    if (!m_bpList[index].occupied) return -1;
    BpListRemoveLocked(index);
    return 0;
}

int CDevice::GetBreakpointCount() const
{
    std::lock_guard<std::mutex> lock(m_bpListMutex);
    return m_bpCount;
}

// Looks in the list first, so a user breakpoint wins over a hidden one on the same address. A
// hidden address gets a made-up entry, and an unknown one comes back all zero, which callers
// recognise by occupied being 0.
DEVICE_BP CDevice::GetBreakpoint(U32 address) const
{
    {
        std::lock_guard<std::mutex> lock(m_bpListMutex);
        const int index = BpListFindLocked(address);
        if (index >= 0) return m_bpList[index];
    }
    DEVICE_BP bp{};
    // The hidden address is held as a signed 64-bit number with -1 for none. That leaves the whole
    // 32-bit range usable, so 0xFFFFFFFF is not mistaken for an empty value.
    bool hidden = m_hiddenBPAddr.load() == I64(address);
    if (!hidden) {
        std::lock_guard<std::mutex> lock(m_bpListMutex);
        hidden = std::find(m_moreHiddenBPs.begin(), m_moreHiddenBPs.end(), address) != m_moreHiddenBPs.end();
    }
    if (hidden) {
        bp.address = address;
        bp.occupied = 1;
        bp.state = BP_STATE_ON_HIDDEN;
        bp.type = BP_TYPE_ANY;
    }
    return bp;
}

int CDevice::SetBPEvaluateFlag(U32 address, bool on)
{
    std::lock_guard<std::mutex> lock(m_bpListMutex);
    const int index = BpListFindLocked(address);
    if (index < 0) return -1;
    m_bpList[index].evaluate = on ? 1 : 0;
    return 0;
}

// A listed address has room even when the list is full, because BpListInsert updates its entry in
// place.
bool CDevice::HasBPRoomFor(U32 address) const
{
    std::lock_guard<std::mutex> lock(m_bpListMutex);
    return BpListFindLocked(address) >= 0 || BpListGetInsertPosLocked() >= 0;
}

int CDevice::ResetBreakpointHitCounts()
{
    std::lock_guard<std::mutex> lock(m_bpListMutex);
    for (DEVICE_BP& bp : m_bpList) {
        bp.hitCount = 0;
    }
    return 0;
}

// ---- The probe's side ---------------------------------------------------------------------------

U32 CDevice::FindProbeBPHandle(U32 address)
{
    TARVO_BP_INFO info;
    memset(&info, 0, sizeof(info));
    info.u32Size = TARVO_BP_INFO_SIZE;
    // Index -1 asks for the number of breakpoints in the probe; the loop then reads them one by
    // one. Handle 0 is kept as the answer for an address that is not there.
    const int count = TARVOARM_GetBPInfoEx(-1, &info);
    for (int i = 0; i < count; ++i) {
        memset(&info, 0, sizeof(info));
        // The size field has to be filled in again for each query, since the memset before it
        // wiped it.
        info.u32Size = TARVO_BP_INFO_SIZE;
        TARVOARM_GetBPInfoEx(i, &info);
        if (info.u32Addr == address && info.u32Handle != 0) return info.u32Handle;
    }
    return 0;
}

U32 CDevice::GetTarvoBPImplFlags(U32 address, BP_TYPES type)
{
    U32 flags = TARVO_BP_IMP_ANY;
    if (type == BP_TYPE_HARD) {
        flags = TARVO_BP_IMP_HW_MASK;
    } else if (type == BP_TYPE_SOFT) {
        flags = TARVO_BP_IMP_SW_MASK;
    }
    // The instruction set at the address comes from the ELF data. If it is neither ARM nor Thumb
    // there, no mode flag is added and the implementation flags go out alone.
    const U32 code = ElfWrap::GetCodeTypeAtAddr(address);
    if (code == ELF_CODE_ARM) {
        flags += TARVO_BP_MODE_ARM;
    } else if (code == ELF_CODE_THUMB) {
        flags += TARVO_BP_MODE_THUMB;
    }
    return flags;
}

// ---- Target operations --------------------------------------------------------------------------

int CDevice::SetBreakpoint(U32 address, BP_STATES state, BP_TYPES type)
{
    if (!IsValidState(state) || !IsValidType(type)) {
        LogWarnMsg("SetBreakpoint: invalid state or type");
        return -1;
    }
    // Switching a breakpoint off means removing it, so its hit count and evaluate flag go too.
    // BP_STATE_DISABLED is the state that keeps an entry in the list without one in the probe.
    if (state == BP_STATE_OFF) return ClearBreakpoint(address);
    // An address the list cannot hold must not reach the probe: nothing would ever remove it there.
    if (state != BP_STATE_ON_HIDDEN && !HasBPRoomFor(address)) {
        LogWarnMsg("SetBreakpoint: breakpoint list full");
        return -1;
    }
    if (IsConnected()) {
        bool kept = false;
        bool removed = false;
        // A breakpoint already in the probe stays if its listed type matches and it is not to be
        // disabled; otherwise it is removed first. ClearBreakpoint takes the list entry along, so
        // in that case BpListInsert later builds a new one with a hit count of 0.
        if (FindProbeBPHandle(address) != 0) {
            if (state != BP_STATE_DISABLED && GetBreakpoint(address).type == type) {
                kept = true;
            } else if (ClearBreakpoint(address) != 0) {
                LogErrorMsg("SetBreakpoint: TARVO API call failed");
                return -1;
            } else {
                removed = true;
            }
        }
        if (!kept) {
            // These two states live in the list alone: nothing is set in the probe for them.
            if (state == BP_STATE_DISABLED || state == BP_STATE_UNKNOWN) {
                BpListInsert(address, state, type);
                return 0;
            }
            if (TARVOARM_SetBPEx(address, GetTarvoBPImplFlags(address, type)) == 0) {
                LogErrorMsg("SetBreakpoint: TARVO API call failed");
                if (!removed) return -1;
                // The one that was replaced is gone from the probe: show it as disabled.
                BpListInsert(address, BP_STATE_DISABLED, type);
                return 0;
            }
        }
    }
    if (state == BP_STATE_ON_HIDDEN) {
        // A second hidden address joins the first: a run to several addresses.
        const I64 first = m_hiddenBPAddr.load();
        // The first hidden address goes into the atomic, further ones into the vector under the
        // list mutex. Checking both places keeps an address from being recorded twice.
        if (first < 0 || first == I64(address)) {
            m_hiddenBPAddr.store(I64(address));
        } else {
            std::lock_guard<std::mutex> lock(m_bpListMutex);
            if (std::find(m_moreHiddenBPs.begin(), m_moreHiddenBPs.end(), address) == m_moreHiddenBPs.end())
                m_moreHiddenBPs.push_back(address);
        }
    } else {
        // Without a connection the steps above are skipped and the list alone is updated;
        // RestoreTargetBreakpoints carries the entry to the probe after the next connect.
        BpListInsert(address, state, type);
    }
    return 0;
}

// One failing address does not stop the rest. The result is the number that succeeded, so a caller
// has to compare it with count to notice a partial failure; -1 is returned just for a null array
// with a nonzero count.
int CDevice::SetBreakpoints(U32 count, U32* addresses, BP_STATES state, BP_TYPES type)
{
    if (!addresses) return count == 0 ? 0 : -1;
    int done = 0;
    for (U32 i = 0; i < count; ++i) {
        if (SetBreakpoint(addresses[i], state, type) == 0) ++done;
    }
    return done;
}

// The probe goes first: if it refuses, the list and the hidden addresses stay as they were and
// still match it. An address the probe does not hold counts as cleared, which lets disabled
// entries be removed the same way.
int CDevice::ClearBreakpoint(U32 address)
{
    if (IsConnected()) {
        const U32 handle = FindProbeBPHandle(address);
        if (handle != 0 && TARVOARM_ClrBPEx(handle) != 0) {
            LogWarnMsg("ClearBreakpoint: TARVO API call failed");
            return -1;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_bpListMutex);
        const int index = BpListFindLocked(address);
        if (index >= 0) BpListRemoveLocked(index);
        m_moreHiddenBPs.erase(std::remove(m_moreHiddenBPs.begin(), m_moreHiddenBPs.end(), address),
                              m_moreHiddenBPs.end());
    }
    if (m_hiddenBPAddr.load() == I64(address)) m_hiddenBPAddr.store(-1);
    return 0;
}

int CDevice::ClearBreakpoints(U32 count, U32* addresses)
{
    if (!addresses) return count == 0 ? 0 : -1;
    int done = 0;
    for (U32 i = 0; i < count; ++i) {
        if (ClearBreakpoint(addresses[i]) == 0) ++done;
    }
    return done;
}

// Clears user and hidden breakpoints together, and leaves the records untouched if the probe
// refuses.
int CDevice::ClearAllBreakpoints()
{
    if (IsConnected() && TARVOARM_ClrBPEx(TARVO_HANDLE_ALL) != 0) {
        LogWarnMsg("ClearAllBreakpoints: TARVO API call failed");
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(m_bpListMutex);
        std::fill(m_bpList, m_bpList + kMaxBreakpoints, DEVICE_BP{});
        m_bpCount = 0;
        m_moreHiddenBPs.clear();
    }
    m_hiddenBPAddr.store(-1);
    return 0;
}

// Removes the breakpoints of one state. For the hidden state the addresses come from the hidden
// records, and the result is how many there were, not how many the probe confirmed; for the list
// it is the number actually cleared.
int CDevice::ClearAllBreakpoints(BP_STATES state)
{
    if (state == BP_STATE_ON_HIDDEN) {
        std::vector<U32> hidden;
        {
            std::lock_guard<std::mutex> lock(m_bpListMutex);
            // Swapping empties the shared vector in one step and lets the loop run without the
            // mutex, which ClearBreakpoint and SetBreakpoint lock themselves.
            hidden.swap(m_moreHiddenBPs);
        }
        const I64 first = m_hiddenBPAddr.load();
        if (first >= 0) hidden.insert(hidden.begin(), U32(first));
        for (U32 address : hidden) {
            // The copy has to be taken before ClearBreakpoint, which removes the list entry of the
            // address as well as the hidden one.
            const DEVICE_BP saved = GetBreakpoint(address);
            ClearBreakpoint(address);
            // A user breakpoint on the same address goes back, with its hit count and evaluate flag.
            if (saved.occupied && saved.state != BP_STATE_ON_HIDDEN &&
                SetBreakpoint(address, saved.state, saved.type) == 0) {
                // SetBreakpoint has made a new entry with zeroed counters, so the saved ones are
                // written back afterwards. The index is looked up again because the entry now sits
                // at the end of the list.
                std::lock_guard<std::mutex> lock(m_bpListMutex);
                const int index = BpListFindLocked(address);
                if (index >= 0) {
                    m_bpList[index].hitCount = saved.hitCount;
                    m_bpList[index].evaluate = saved.evaluate;
                }
            }
        }
        m_hiddenBPAddr.store(-1);
        if (!hidden.empty()) return int(hidden.size());
    }
    // Addresses are collected rather than indices, since each removal moves the later entries
    // down.
    std::vector<U32> addresses;
    {
        std::lock_guard<std::mutex> lock(m_bpListMutex);
        for (int i = 0; i < kMaxBreakpoints && m_bpList[i].occupied; ++i) {
            if (m_bpList[i].state == state) addresses.push_back(m_bpList[i].address);
        }
    }
    int cleared = 0;
    for (U32 address : addresses) {
        if (ClearBreakpoint(address) == 0) ++cleared;
    }
    return cleared;
}

void CDevice::RestoreTargetBreakpoints()
{
    // Works on a copy because SetBreakpoint takes the same non-recursive mutex and may reorder the
    // list while it runs.
    std::vector<DEVICE_BP> bps;
    {
        std::lock_guard<std::mutex> lock(m_bpListMutex);
        for (int i = 0; i < kMaxBreakpoints && m_bpList[i].occupied; ++i) {
            bps.push_back(m_bpList[i]);
        }
    }
    for (const DEVICE_BP& bp : bps) {
        SetBreakpoint(bp.address, bp.state, bp.type);
    }
    std::vector<WP> wps(kMaxWatchpoints);
    // The vector starts at full capacity so that GetWatchpoints has room, and is then cut to the
    // number it returned.
    wps.resize(size_t(GetWatchpoints(wps.data())));
    for (WP& wp : wps) {
        SetWatchpoint(wp);
    }
}

U32 CDevice::JobItemCount(const DEVICE_JOB* job, U32 itemSize)
{
    // One byte of the buffer size is not counted as payload: with 4-byte items a size0 of 13 gives
    // 3 items, while 12 gives 2. The smaller of this and the count in arg0 is used, so a count
    // larger than the buffer cannot lead to reading past its end.
    const U32 held = job->buffer0 && job->size0 > 0 ? (job->size0 - 1) / itemSize : 0;
    return std::min(U32(job->arg0), held);
}

// ---- Builders -----------------------------------------------------------------------------------

int CDevice::ScheduleSetBreakpoint(U32 address, BP_STATES state, BP_TYPES type)
{
    // The state passes through a signed 64-bit value so that its sign would survive the unsigned
    // argument field.
    return ScheduleBPJob(this, JT_SET_BP, address, U64(I64(state)), U32(type), 0, nullptr);
}

int CDevice::ScheduleSetBreakpoints(U32 count, const U32* addresses, BP_STATES state, BP_TYPES type)
{
    return ScheduleBPJob(this, JT_SET_BPS, count, U64(I64(state)), U32(type), count, addresses);
}

// Records a function address for each break location. A zero function, or a null functions array,
// erases the entries instead, so zero is never stored and GetBreakLocationFunc can return it for
// an unknown address.
void CDevice::SetBreakLocationFuncs(U32 count, const U32* addresses, const U64* functions)
{
    if (!addresses) return;
    std::lock_guard<std::mutex> lock(m_locationFuncsMutex);
    for (U32 i = 0; i < count; ++i) {
        const U64 function = functions ? functions[i] : 0;
        if (function != 0)
            m_breakLocationFuncs[addresses[i]] = function;
        else
            m_breakLocationFuncs.erase(addresses[i]);
    }
}

U64 CDevice::GetBreakLocationFunc(U32 address) const
{
    std::lock_guard<std::mutex> lock(m_locationFuncsMutex);
    const auto it = m_breakLocationFuncs.find(address);
    return it != m_breakLocationFuncs.end() ? it->second : 0;
}

int CDevice::ScheduleClearBreakpoint(U32 address)
{
    return ScheduleBPJob(this, JT_CLEAR_BP, address, 0, 0, 0, nullptr);
}

int CDevice::ScheduleClearBreakpoints(U32 count, const U32* addresses)
{
    return ScheduleBPJob(this, JT_CLEAR_BPS, count, 0, 0, count, addresses);
}

int CDevice::ScheduleClearAllBreakpoints()
{
    return ScheduleBPJob(this, JT_CLEAR_ALL_BPS, 0, 0, 0, 0, nullptr);
}
