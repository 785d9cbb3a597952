// The device's data-breakpoint list and its mirror in the probe's data events.
#include "device/Device.h"

#include "probe/TarvoApi.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Keeps data breakpoints in a fixed array guarded by m_bpListMutex and mirrors them as data events
// in the probe. A record equal to a default WP marks a free slot, and two records are the same
// breakpoint when address, value, masks, access and size agree. SetWatchpoint checks for room,
// brings the probe into line and then stores the outcome; clearing goes to the probe first and to
// the list after that. No probe handle is stored: it is looked up by comparing settings. The
// Locked helpers expect the caller to hold the mutex.
bool IsFree(const WP& wp)
{
    return wp == WP{};
}

// Error code, the passed-through field and the state do not make a data breakpoint another one.
bool IsSameWatchpoint(const WP& a, const WP& b)
{
    return a.address == b.address && a.addrMask == b.addrMask && a.value == b.value &&
           a.valueMask == b.valueMask && a.access == b.access && a.size == b.size;
}

bool IsArmed(U32 state)
{
    return state == BP_STATE_ON || state == BP_STATE_ON_HIDDEN;
}

} // namespace

// ---- The list -----------------------------------------------------------------------------------

int CDevice::WpListFindLocked(const WP& wp) const
{
    for (int i = 0; i < kMaxWatchpoints; ++i) {
        if (!IsFree(m_wpList[i]) && IsSameWatchpoint(m_wpList[i], wp)) return i;
    }
    return -1;
}

// Returns the lowest free slot or -1 when the array is full.
int CDevice::WpListGetInsertPosLocked() const
{
    for (int i = 0; i < kMaxWatchpoints; ++i) {
        if (IsFree(m_wpList[i])) return i;
    }
    return -1;
}

// The index must name an occupied slot, as nothing is checked here. The other records do not move,
// so their indexes stay valid.
void CDevice::WpListRemoveLocked(int index)
{
    m_wpList[index] = WP{};
    m_wpCount = std::max(m_wpCount - 1, 0);
}

int CDevice::WpListOccupied(int index) const
{
    if (index < 0 || index >= kMaxWatchpoints) return 0;
    std::lock_guard<std::mutex> lock(m_bpListMutex);
    return IsFree(m_wpList[index]) ? 0 : 1;
}

int CDevice::WpListFind(const WP& wp) const
{
    std::lock_guard<std::mutex> lock(m_bpListMutex);
    return WpListFindLocked(wp);
}

// The lock ends with the call, so the slot may be taken by the time the caller uses the index.
// WpListInsert therefore searches again under its own lock.
int CDevice::WpListGetInsertPos() const
{
    std::lock_guard<std::mutex> lock(m_bpListMutex);
    return WpListGetInsertPosLocked();
}

int CDevice::WpListInsert(const WP& wp)
{
    // An all-zero record would read as a free slot.
    if (IsFree(wp)) return -1;
    std::lock_guard<std::mutex> lock(m_bpListMutex);
    int index = WpListFindLocked(wp);
    if (index >= 0) {
        // A known breakpoint is overwritten in its slot to take over the new state and error; the
        // count does not change.
        m_wpList[index] = wp;
        return index;
    }
    index = WpListGetInsertPosLocked();
    if (index < 0) return -1;
    m_wpList[index] = wp;
    m_wpCount = std::min(m_wpCount + 1, kMaxWatchpoints);
    return index;
}

int CDevice::WpListRemove(int index)
{
    if (index < 0 || index >= kMaxWatchpoints) return -1;
    std::lock_guard<std::mutex> lock(m_bpListMutex);
    if (IsFree(m_wpList[index])) return -1;
    WpListRemoveLocked(index);
    return 0;
}

// Copies the used slots without gaps, so a position in out is not a list index. The array must
// have room for kMaxWatchpoints records.
int CDevice::GetWatchpoints(WP* out) const
{
    if (!out) return 0;
    std::lock_guard<std::mutex> lock(m_bpListMutex);
    int count = 0;
    for (const WP& wp : m_wpList) {
        if (!IsFree(wp)) out[count++] = wp;
    }
    return count;
}

int CDevice::GetWatchpointCount() const
{
    std::lock_guard<std::mutex> lock(m_bpListMutex);
    return m_wpCount;
}

bool CDevice::HasWPRoomFor(const WP& wp) const
{
    std::lock_guard<std::mutex> lock(m_bpListMutex);
    // A full list still has room for a breakpoint it already holds, since WpListInsert replaces
    // that one in place.
    return WpListFindLocked(wp) >= 0 || WpListGetInsertPosLocked() >= 0;
}

// ---- The probe's side ---------------------------------------------------------------------------

U8 CDevice::GetDataEventAccess(const WP& wp)
{
    U8 access = wp.access == AT_WRITE_ONLY ? TARVO_DE_ACCESS_WRITE : 0;
    // Half-word and word add their enum value to the access bits; other sizes add nothing.
    if (wp.size == AW_HALF_WORD || wp.size == AW_WORD) access += U8(wp.size);
    return access;
}

U8 CDevice::GetDataEventAccessMask(const WP& wp)
{
    U8 mask = TARVO_DE_ACCESS_MASK_ALWAYS;
    // GetDataEventAccess gives reading and read-write the same bits, so this mask bit is what
    // tells them apart.
    if (wp.access == AT_READ_WRITE) mask |= 0x01;
    if (wp.size == AW_AUTO) mask |= TARVO_DE_ACCESS_SIZE_MASK;
    return mask;
}

void CDevice::FillDataEvent(const WP& wp, TARVO_DATA_EVENT* event)
{
    memset(event, 0, sizeof(*event));
    event->u32Size = TARVO_DATA_EVENT_SIZE;
    event->u32Type = TARVO_DATA_EVENT_TYPE_BP;
    event->u32Addr = wp.address;
    event->u32AddrMask = wp.addrMask;
    event->u32Data = wp.value;
    event->u32DataMask = wp.valueMask;
    event->u8Access = GetDataEventAccess(wp);
    event->u8AccessMask = GetDataEventAccessMask(wp);
}

// Returns the handle of the probe event with the same settings, or -1. The 64-bit result keeps -1
// distinct from a 32-bit handle such as 0xFFFFFFFF.
I64 CDevice::FindProbeWPHandle(const WP& wp)
{
    TARVO_WP_INFO info;
    memset(&info, 0, sizeof(info));
    info.u32Size = TARVO_WP_INFO_SIZE;
    const int count = TARVOARM_GetWPInfoEx(-1, &info);
    if (count < 1) return -1;
    const U32 access = GetDataEventAccess(wp);
    const U32 accessMask = GetDataEventAccessMask(wp);
    for (int i = 0; i < count; ++i) {
        // The record is reset for each query, so nothing from the previous entry can take part in
        // the comparison.
        memset(&info, 0, sizeof(info));
        info.u32Size = TARVO_WP_INFO_SIZE;
        TARVOARM_GetWPInfoEx(i, &info);
        // A probe may report the word's two low address bits as masked for a mask of 0.
        const bool maskMatches =
            info.u32AddrMask == wp.addrMask || (info.u32AddrMask == 3 && wp.addrMask == 0);
        if (info.u32Addr == wp.address && maskMatches && info.u32Ctrl == access &&
            info.u32CtrlMask == accessMask && info.u32Data == wp.value && info.u32DataMask == wp.valueMask) {
            return I64(info.u32Handle);
        }
    }
    return -1;
}

// ---- Target operations --------------------------------------------------------------------------

int CDevice::SetWatchpoint(WP& wp)
{
    // Off means removal, while a disabled breakpoint loses its probe event but keeps its place in
    // the list.
    if (wp.state == BP_STATE_OFF) return ClearWatchpoint(wp);
    // A data breakpoint the list cannot hold must not reach the probe: nothing would remove it there.
    if (!HasWPRoomFor(wp)) {
        LogWarnMsg("SetBreakpoint: breakpoint list full");
        return -1;
    }
    // Offline the breakpoint is only recorded and the call succeeds.
    if (!IsConnected()) {
        WpListInsert(wp);
        return 0;
    }
    // An armed breakpoint that is already in the probe matches neither branch below and is not set
    // twice.
    const I64 handle = FindProbeWPHandle(wp);
    if (handle >= 0 && wp.state == BP_STATE_DISABLED) {
        const int result = TARVOARM_ClrDataEvent(U32(handle));
        if (result != 0) {
            wp.error = U32(result);
            LogWarnMsg("SetWatchpoint: TARVO API call failed");
        }
    } else if (handle < 0 && IsArmed(wp.state)) {
        TARVO_DATA_EVENT event;
        FillDataEvent(wp, &event);
        U32 newHandle = 0;
        const int result = TARVOARM_SetDataEvent(&event, &newHandle);
        if (result < 0) {
            // The refused breakpoint is listed as disabled with its error code, so the list does
            // not show it as armed.
            wp.state = BP_STATE_DISABLED;
            wp.error = U32(result);
            LogWarnMsg("SetWatchpoint: TARVO API call failed with error code %d", result);
        } else {
            wp.error = 0;
        }
    }
    WpListInsert(wp);
    return int(wp.error);
}

int CDevice::SetWatchpoints(U32 count, WP* wps)
{
    if (!wps) return count == 0 ? 0 : -1;
    // Records beyond the capacity of the list are ignored and do not count in the result.
    count = std::min(count, U32(kMaxWatchpoints));
    int done = 0;
    for (U32 i = 0; i < count; ++i) {
        // The job's records keep what the caller gave; the list gets the outcome.
        WP wp = wps[i];
        if (SetWatchpoint(wp) == 0) ++done;
    }
    return done;
}

int CDevice::ClearWatchpoint(const WP& wp)
{
    if (IsConnected()) {
        const I64 handle = FindProbeWPHandle(wp);
        // If the probe refuses, the list keeps its entry so that both sides still agree and the
        // call can be repeated. A breakpoint found on neither side counts as cleared.
        if (handle >= 0 && TARVOARM_ClrDataEvent(U32(handle)) != 0) {
            LogWarnMsg("ClearWatchpoint: TARVO API call failed");
            return -1;
        }
    }
    std::lock_guard<std::mutex> lock(m_bpListMutex);
    const int index = WpListFindLocked(wp);
    if (index >= 0) WpListRemoveLocked(index);
    return 0;
}

int CDevice::ClearWatchpoints(U32 count, WP* wps)
{
    if (!wps) return count == 0 ? 0 : -1;
    int done = 0;
    for (U32 i = 0; i < count; ++i) {
        if (ClearWatchpoint(wps[i]) == 0) ++done;
    }
    return done;
}

int CDevice::ClearAllWatchpoints()
{
    // The probe is emptied first; if that fails, the list stays untouched.
    if (IsConnected() && TARVOARM_ClrDataEvent(TARVO_HANDLE_ALL) != 0) {
        LogWarnMsg("ClearAllWatchpoints: TARVO API call failed");
        return -1;
    }
    std::lock_guard<std::mutex> lock(m_bpListMutex);
    std::fill(m_wpList, m_wpList + kMaxWatchpoints, WP{});
    m_wpCount = 0;
    return 0;
}

int CDevice::ClearAllWatchpoints(BP_STATES state)
{
    // The matches are copied out because ClearWatchpoint takes the same non-recursive mutex;
    // calling it inside the loop over the list would deadlock.
    std::vector<WP> matching;
    {
        std::lock_guard<std::mutex> lock(m_bpListMutex);
        for (const WP& wp : m_wpList) {
            if (!IsFree(wp) && wp.state == U32(state)) matching.push_back(wp);
        }
    }
    int cleared = 0;
    for (const WP& wp : matching) {
        if (ClearWatchpoint(wp) == 0) ++cleared;
    }
    return cleared;
}

int CDevice::ScheduleClearAllWatchpoints()
{
    DEVICE_JOB job{};
    job.type = JT_CLEAR_ALL_WPS;
    return ScheduleJob(&job);
}
