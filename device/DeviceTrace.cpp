// The simple instruction trace with its execution statistics, SWO, high-speed sampling and the core
// speed measurement: the device-thread operations, their job wrappers and their builders.
#include "device/Device.h"

#include "app/SysVar.h"
#include "device/DeviceEvents.h"
#include "probe/TarvoApi.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Drives instruction trace, its execution counts, SWO, high-speed sampling and core speed
// measurement through one replaceable table of probe functions. The Schedule builders pack
// arguments and buffers into a DEVICE_JOB for ScheduleJob; the Job wrappers compare those buffers
// with the requested size, pass null for one that is too small, and put the outcome back into the
// job. The operations check connection, capability and started flags before they call the probe. A
// started instruction trace blocks SWO and the speed measurement, and trace, SWO and sampling
// reads need a successful start first. The table is filled by position, so its order must match
// TRACE_PROBE_CALLS.
const CDevice::TRACE_PROBE_CALLS kProbeTraceCalls = {&TARVO_STRACE_Config,
                                                     &TARVO_STRACE_Start,
                                                     &TARVO_STRACE_Stop,
                                                     &TARVO_STRACE_Read,
                                                     &TARVO_STRACE_GetInstStats,
                                                     &TARVOARM_SWO_Control,
                                                     &TARVOARM_SWO_EnableTarget,
                                                     &TARVOARM_SWO_DisableTarget,
                                                     &TARVOARM_SWO_ReadStimulus,
                                                     &TARVOARM_SWO_GetCompatibleSpeeds,
                                                     &TARVO_HSS_Start,
                                                     &TARVO_HSS_Stop,
                                                     &TARVO_HSS_Read,
                                                     &TARVOARM_MeasureCPUSpeedEx};
std::atomic<const CDevice::TRACE_PROBE_CALLS*> g_traceCalls{&kProbeTraceCalls};

// Loads the pointer anew at each use, so a swapped table takes effect with the next probe call,
// even between a stop and the start that follows it in the same method.
const CDevice::TRACE_PROBE_CALLS& Probe()
{
    return *g_traceCalls.load();
}

// The statistics the probe is asked for per range: per halfword executed and not-executed counts.
constexpr U32 kStatsExecuted = 8;
constexpr U32 kStatsNotExecuted = 9;
// A range whose answer would take this many 64-bit entries or more is not asked for.
constexpr U32 kMaxStatsEntries = 1000000;
constexpr U32 kSWODiscard = 2;

const char* const kNoTraceText = "hardware does not support instruction trace";
const char* const kNoTraceTextShort = "HW does not support instruction trace";
const char* const kSWOConflictText = "SWO trace cannot be used in conjunction with instruction trace";
const char* const kNoSWOText = "SWO trace not supported";

// A stored value of 0 counts as a value; the fallback is used only when SYSVAR_GetValue returns
// something other than 0.
U32 SysVarValue(int id, U32 fallback)
{
    U32 value = 0;
    return SYSVAR_GetValue(SYSVAR_GetInfo(id), &value) == 0 ? value : fallback;
}

// Sets the error text of the channel and fails.
int Fail(CDevice* device, int slot, const char* text)
{
    device->SetErrorMsg(slot, text);
    return -1;
}

// For calls that do not fit the current state: the reason goes to the debug log and, unlike with
// Fail, the channel's error text stays as it was.
int Refuse(const char* text)
{
    CDevice::LogDebugMsg("%s", text);
    return -1;
}

// The halfword count of a statistics range, 0 or less for an unused or empty one.
I64 StatsHalfwords(U32 start, U32 end)
{
    if (start == 0xFFFFFFFF) return 0;
    // Both ends are widened first, so an end below the start gives a negative count instead of
    // wrapping to a huge one. For 0x100 to 0x110 the result is 16 / 2 = 8.
    return (I64(end) - I64(start)) / 2;
}

const char* HSSStartErrorText(int result)
{
    switch (result) {
    case TARVO_HSS_ERR_PROBE_MEMORY:
        return "Failed to allocate memory for one or more buffers on the debug probe side";
    case TARVO_HSS_ERR_TOO_MANY_BLOCKS:
        return "Too many memory blocks specified";
    case TARVO_HSS_ERR_NOT_SUPPORTED:
        return "Target hardware does not support HSS (only available on Cortex-M and RX)";
    default:
        return "Unspecified error";
    }
}

} // namespace

// Null restores the built-in table. Only the pointer is kept, so a table passed in must stay alive
// while it is installed, and it needs its entries filled, because the operations call them without
// a null check.
void CDevice::SetTraceProbeCalls(const TRACE_PROBE_CALLS* calls)
{
    g_traceCalls.store(calls ? calls : &kProbeTraceCalls);
}

// ---- Simple instruction trace -------------------------------------------------------------------

int CDevice::EnableSimpleInstTrace()
{
    // The exchange tests and sets in one step, so of two simultaneous callers just one goes on to
    // schedule the start.
    if (m_straceEnabled.exchange(true)) {
        return Refuse("EnableSimpleInstTrace: simple instruction trace already enabled");
    }
    // Without a connection only the flag is set and no job is queued here.
    if (IsConnected()) ScheduleStartSimpleInstTrace();
    return 0;
}

int CDevice::DisableSimpleInstTrace()
{
    // The flag drops before the stop job is queued, so a start job that runs after this point is
    // refused by StartSimpleInstTrace. StopSimpleInstTrace does not test the flag and still works.
    if (!m_straceEnabled.exchange(false)) {
        return Refuse("DisableSimpleInstTrace: simple instruction trace already disabled");
    }
    if (IsConnected()) {
        DEVICE_JOB job{};
        job.type = JT_STOP_SIMPLE_TRACE;
        ScheduleJob(&job);
    }
    return 0;
}

int CDevice::StartSimpleInstTrace()
{
    if (!IsConnected()) return Refuse("StartSimpleInstTrace: not connected");
    if (!IsSimpleTraceCapable()) return Fail(this, ERR_MSG_SIMPLE_TRACE, kNoTraceText);
    if (!IsSimpleTraceEnabled()) return Refuse("StartSimpleInstTrace: instruction tracing disabled");
    // A second start is a success without a probe call, so a repeated start job does not disturb
    // the running trace.
    if (IsSimpleTraceStarted()) {
        LogDebugMsg("StartSimpleInstTrace: trace already started");
        return 0;
    }
    // The longest text is 10 characters of key, 11 of a negative int and the terminator, 22 bytes
    // in all.
    char config[32];
    // The port width is read at each start, so a changed setting takes effect with the next one.
    // If it cannot be read, the text becomes PortWidth=4.
    snprintf(config, sizeof(config), "PortWidth=%d", int(SysVarValue(VAR_TRACE_PORT_WIDTH, 4)));
    Probe().straceConfig(config);
    const int result = Probe().straceStart();
    // Stored for both outcomes and before the failure branch, so a failed start leaves the trace
    // marked as not running.
    m_straceStarted.store(result >= 0);
    if (result >= 0) {
        // Stays set when the trace stops, which lets FlushSimpleInstTraceBuffer work on a stopped
        // trace.
        m_straceStartedOnce.store(true);
        return 0;
    }
    // Told once: the capability stays cleared until the next connect.
    if (m_simpleTraceCapable.exchange(false)) {
        CDeviceCapabilityMissingCallback(3, 0);
        SetErrorMsg(ERR_MSG_SIMPLE_TRACE, kNoTraceText);
    }
    // The caller gets the probe's own negative code here, not the -1 of the checks above.
    return result;
}

int CDevice::StopSimpleInstTrace()
{
    if (!IsConnected()) return Refuse("StopSimpleInstTrace: not connected");
    if (!IsSimpleTraceCapable()) return Fail(this, ERR_MSG_SIMPLE_TRACE, kNoTraceTextShort);
    if (!IsSimpleTraceStarted()) return Refuse("StopSimpleInstTrace: instruction trace not started");
    // With the connection lost the probe is not called, and the started flag keeps its value.
    if (IsConnectionLost()) return -1;
    const int result = Probe().straceStop();
    // Cleared even if the probe reports a failure; otherwise the next StartSimpleInstTrace would
    // take the trace for running and do nothing.
    m_straceStarted.store(false);
    return result < 0 ? result : 0;
}

// Empties the probe's record and leaves the trace as it was, running or stopped. The started flag
// is read but not changed.
int CDevice::FlushSimpleInstTraceBuffer()
{
    if (!IsConnected()) return -1;
    if (!IsSimpleTraceCapable()) return Fail(this, ERR_MSG_SIMPLE_TRACE, kNoTraceTextShort);
    if (SysVarValue(VAR_SWO_ENABLED, 0) != 0)
        return Fail(this, ERR_MSG_SIMPLE_TRACE, "Instruction trace cannot be used while SWO trace is active");
    // Before the first successful start there is nothing to discard, so this ends without an error
    // text.
    if (!m_straceStartedOnce.load()) return -1;
    // Stopping and starting again discards what the probe has recorded.
    Probe().straceStop();
    int result = Probe().straceStart();
    // A trace that was stopped before the flush must not be left running, so it is stopped again,
    // and the result of that stop replaces the result of the start.
    if (!IsSimpleTraceStarted()) result = Probe().straceStop();
    return result < 0 ? -1 : 0;
}

// Fills pcs with at most maximum program counters and returns how many are left once the markers
// are dropped. That can be 0 even though the probe delivered entries. The target must be halted.
int CDevice::ReadSimpleInstTrace(U32 maximum, U32* pcs)
{
    if (!pcs) return -1;
    if (maximum == 0 || maximum > kMaxTraceRead) return Fail(this, ERR_MSG_SIMPLE_TRACE, "Invalid read size");
    if (!IsConnected()) return -1;
    if (!IsSimpleTraceStarted()) return Refuse("ReadSimpleInstTrace: instruction trace not started");
    if (!IsSimpleTraceCapable()) return Fail(this, ERR_MSG_SIMPLE_TRACE, kNoTraceText);
    if (!IsSimpleTraceEnabled()) return Refuse("ReadSimpleInstTrace: instruction trace diasabled");
    if (!IsTargetHalted()) return Refuse("ReadSimpleInstTrace :target not halted");
    const int read = Probe().straceRead(pcs, maximum);
    if (read < 0) return Fail(this, ERR_MSG_SIMPLE_TRACE, "TARVO API call failed");
    if (read == 0) {
        LogDebugMsg("ReadSimpleInstTrace: 0 instructions read");
        return 0;
    }
    // Markers stand for gaps in the record; the PCs are reported even.
    const U32 n = std::min<U32>(U32(read), maximum);
    U32 kept = 0;
    for (U32 i = 0; i < n && kept < kMaxTraceRead; ++i) {
        if (pcs[i] >= TARVO_STRACE_MARKER_FIRST) continue;
        // Compacts in place, which works because kept never runs ahead of i. The entries 0x101,
        // marker, 0x204 become 0x100, 0x204 and the result is 2. What lies behind the kept entries
        // is left over from the probe's answer.
        pcs[kept++] = pcs[i] & ~1u;
    }
    return int(kept);
}

int CDevice::JobReadSimpleTrace(DEVICE_JOB* j)
{
    const U32 maximum = U32(j->arg0);
    // The buffer must be larger than the entries, not just equal: 100 PCs need a size0 of at least
    // 401. A smaller one becomes null, which ReadSimpleInstTrace rejects.
    U32* pcs = j->buffer0 && j->size0 > U64(maximum) * 4 ? reinterpret_cast<U32*>(j->buffer0) : nullptr;
    const int count = ReadSimpleInstTrace(maximum, pcs);
    if (count < 0) return -1;
    j->result = U64(count);
    // Set to 1 when fewer PCs came back than asked for; dropped markers count towards that too.
    j->result2 = U32(count) < maximum ? 1 : 0;
    // The exchange reads and clears the flag, so one halt is reported by one read. A failed read
    // returns earlier and leaves the flag for the next.
    j->result3 = m_haltedSinceTraceRead.exchange(false) ? 1 : 0;
    return count;
}

// Asks the probe range by range and packs the counts back to back into stats1 and stats2, 8 bytes
// per halfword. Returns the number of entries written to each. Skipped ranges leave no gap, so
// positions in the output follow the ranges that were answered, not the list of ranges passed in.
int CDevice::ReadSimpleTraceInstStats(U32 count, U32* ranges, U32 maximum, U8* stats1, U8* stats2, U64* last1,
                                      U64* last2)
{
    // The totals are cleared before the checks, so a refused call does not leave old values in
    // them.
    if (last1) *last1 = 0;
    if (last2) *last2 = 0;
    if (!ranges || !stats1 || !stats2 || !last1 || !last2) return -1;
    if (count == 0) {
        LogWarnMsg("ReadSimpleInstTraceInstStats: invalid request size");
        return -1;
    }
    if (!IsConnected()) return Refuse("ReadSimpleInstTraceInstStats: not connected");
    if (!IsSimpleTraceStarted()) return Refuse("ReadSimpleInstTraceInstStats: instruction trace not started");
    if (!IsStreamingTraceCapable())
        return Fail(this, ERR_MSG_STREAMING_TRACE, "hardware does not support streaming trace");
    // One work area for the largest range the probe is asked about.
    U64 workSize = 0;
    for (U32 i = 0; i < count; ++i) {
        const I64 n = StatsHalfwords(ranges[2 * i], ranges[2 * i + 1]);
        // Each halfword needs two counts and each half one total, so 8 halfwords take 8 * 2 + 2 =
        // 18 entries. Ranges over the limit are left out here because the second loop skips them
        // as well.
        if (n > 0 && U64(n) * 2 + 2 < kMaxStatsEntries) workSize = std::max<U64>(workSize, U64(n) * 2 + 2);
    }
    // With no usable range the pointer stays null and is not touched, as the second loop then
    // skips each range. The nothrow form turns a failed allocation into -1 instead of an
    // exception.
    std::unique_ptr<U64[]> work(workSize ? new (std::nothrow) U64[workSize] : nullptr);
    if (workSize && !work) return -1;
    U64 total = 0;
    for (U32 i = 0; i < count; ++i) {
        const U32 start = ranges[2 * i];
        const I64 n = StatsHalfwords(start, ranges[2 * i + 1]);
        if (n <= 0) continue;
        const U32 asked = U32(n) * 2 + 2;
        if (U64(n) * 2 + 2 >= kMaxStatsEntries) {
            SetErrorMsg(ERR_MSG_STREAMING_TRACE, "request exceeds block size");
            // An oversized range sets the error text but does not end the call; the ranges after
            // it are still read.
            continue;
        }
        const int answer =
            Probe().straceGetInstStats(work.get(), start, asked, kStatsExecuted, kStatsNotExecuted);
        // A range the probe cannot answer is passed over without an error text and adds nothing to
        // the result.
        if (answer <= 0) continue;
        // Two halves of per-halfword counts, each followed by its total.
        const U32 half = std::min<U32>(U32(answer), asked) / 2;
        if (half == 0) continue;
        // One entry of each half is the total, hence half - 1. For 8 halfwords and a full answer
        // of 18, half is 9 and k is 8: work[0] to work[7] are the executed counts, work[8] their
        // total, work[9] to work[16] the not-executed counts and work[17] their total.
        const U64 k = std::min<U64>(half - 1, U64(n));
        // The sum must stay below maximum, not reach it, so the caller has to offer at least one
        // spare entry. After the break the ranges already copied remain valid and are counted in
        // the result.
        if (total + k >= maximum) {
            SetErrorMsg(ERR_MSG_STREAMING_TRACE, "request exceeds output buffer size");
            break;
        }
        // The outputs are byte pointers, so offsets are multiplied by 8. The two totals are
        // overwritten with each range and finally belong to the last one copied.
        memcpy(stats1 + total * 8, &work[0], k * 8);
        memcpy(stats2 + total * 8, &work[k + 1], k * 8);
        *last1 = work[k];
        *last2 = work[2 * k + 1];
        total += k;
    }
    return int(total);
}

int CDevice::JobReadInstStats(DEVICE_JOB* j)
{
    const U32 count = U32(j->arg0);
    // A range is a pair of 32-bit addresses, 8 bytes, and the buffer must be larger than all pairs
    // together.
    const bool rangesFit = j->buffer0 && j->size0 > U64(count) * 8;
    // The outputs hold arg1 entries at most, whatever arg1 says.
    const U64 room = std::min<U64>(j->buffer1 ? (j->size1 - 1) / 8 : 0, j->buffer2 ? (j->size2 - 1) / 8 : 0);
    // The room above leaves out one byte per buffer: 73 bytes give 9 entries, 72 give 8. The
    // minimum is taken in 64 bits, so a large arg1 is limited before it is narrowed.
    const U32 maximum = U32(std::min<U64>(j->arg1, room));
    return StoreResult(
        j, ReadSimpleTraceInstStats(count, rangesFit ? reinterpret_cast<U32*>(j->buffer0) : nullptr, maximum,
                                    j->buffer1, j->buffer2, &j->result2, &j->result3));
}

// ---- SWO ----------------------------------------------------------------------------------------

int CDevice::StartSWOTrace(U32 coreSpeed, U32 swoSpeed, U32 portMask)
{
    if (!IsConnected()) return -1;
    if (!IsSWOCapable()) return Fail(this, ERR_MSG_SWO, kNoSWOText);
    if (IsSimpleTraceStarted()) return Fail(this, ERR_MSG_SWO, kSWOConflictText);
    // The previous setup is taken down before the new one is applied. If either call fails, the
    // start ends here and the started flag keeps its value.
    if (Probe().swoDisableTarget(TARVO_HANDLE_ALL) < 0) return -1;
    if (Probe().swoControl(kSWODiscard, nullptr) < 0) return -1;
    // A core speed of 0 stands for the measured one, so without an earlier measurement the start
    // ends with the error below.
    const U32 core = coreSpeed ? coreSpeed : GetMeasuredCoreSpeed();
    if (core == 0) return Fail(this, ERR_MSG_SWO, "SWO trace cannot be started: invalid core frequency");
    U32 swo = swoSpeed;
    if (swo == 0) {
        U32 speeds[kMaxSWOSpeeds] = {};
        // With no SWO speed given, the first entry of the probe's list is used.
        if (GetCompatibleSWOSpeeds(core, kMaxSWOSpeeds, speeds) > 0) swo = speeds[0];
    }
    if (Probe().swoEnableTarget(core, swo, 0, portMask) < 0)
        return Fail(this, ERR_MSG_SWO, "Tarvo API call failed");
    m_swoStarted.store(true);
    return 0;
}

int CDevice::StopSWOTrace(U32 portMask)
{
    if (!IsConnected() || IsConnectionLost()) return -1;
    if (!IsSWOCapable()) return Fail(this, ERR_MSG_SWO, kNoSWOText);
    if (IsSimpleTraceStarted()) return Fail(this, ERR_MSG_SWO, kSWOConflictText);
    // The flag is cleared only after the probe has accepted the call, so after a failure
    // ReadSWOTrace can still be used.
    if (Probe().swoDisableTarget(portMask) < 0) return -1;
    m_swoStarted.store(false);
    return 0;
}

// Returns the number of bytes placed in data, 0 if the port has none waiting and -1 on refusal or
// failure. StartSWOTrace must have succeeded before.
int CDevice::ReadSWOTrace(U32 port, U32 size, U8* data)
{
    if (!data) {
        LogWarnMsg("ReadSWOTrace: invaid data buffer");
        return -1;
    }
    if (size == 0 || size > kMaxSWORead) {
        LogWarnMsg("ReadSWOTrace: invalid read request size");
        return -1;
    }
    if (!IsConnected()) return Refuse("ReadSWOTrace: not connected.");
    if (!IsSWOCapable()) return Fail(this, ERR_MSG_SWO, kNoSWOText);
    if (!IsSWOStarted()) return Refuse("ReadSWOTrace: SWO trace not started");
    if (IsSimpleTraceStarted()) return Fail(this, ERR_MSG_SWO, kSWOConflictText);
    const int n = Probe().swoReadStimulus(int(port), data, size);
    if (n == 0) {
        LogDebugMsg("ReadSWOTrace: 0 bytes read");
        return 0;
    }
    if (n < 0) return -1;
    // The bytes read are released in the probe.
    U32 consumed = std::min<U32>(U32(n), size);
    // The count handed back is limited to size, so it names just the bytes the caller received.
    // The result of this call is not checked and the data is returned either way.
    Probe().swoControl(kSWODiscard, &consumed);
    return int(consumed);
}

int CDevice::JobReadSWOTrace(DEVICE_JOB* j)
{
    const U32 size = U32(j->arg1);
    U8* data = j->buffer0 && j->size0 > size ? j->buffer0 : nullptr;
    return StoreResult(j, ReadSWOTrace(U32(j->arg0), size, data));
}

// Returns the number of speeds written, or -1, which also covers a probe that finds none.
// StartSWOTrace uses it to choose a speed when none is given.
int CDevice::GetCompatibleSWOSpeeds(U32 coreSpeed, U32 maximum, U32* speeds)
{
    const U32 core = coreSpeed ? coreSpeed : GetMeasuredCoreSpeed();
    if (!speeds || maximum == 0) {
        LogWarnMsg("GetCompatibleSWOFreqs: invalid input buffer");
        return -1;
    }
    if (!IsConnected()) return Refuse("GetCompatibleSWOFreqs: not connected");
    if (!IsSWOCapable()) return Refuse("GetCompatibleSWOFreqs: SWO not supported");
    if (core == 0) return -1;
    const int n = Probe().swoGetCompatibleSpeeds(core, 0, speeds, maximum);
    return n > 0 ? int(std::min<U32>(U32(n), maximum)) : -1;
}

int CDevice::JobGetSWOSpeeds(DEVICE_JOB* j)
{
    const U32 maximum = U32(j->arg1);
    const bool fits = j->buffer0 && j->size0 > U64(maximum) * 4;
    const int count =
        GetCompatibleSWOSpeeds(U32(j->arg0), maximum, fits ? reinterpret_cast<U32*>(j->buffer0) : nullptr);
    // The listener hears the number of speeds found in place of the maximum asked for.
    if (count >= 0) j->arg1 = U32(count);
    return StoreResult(j, count);
}

// ---- Core speed ---------------------------------------------------------------------------------

int CDevice::MeasureCoreSpeed()
{
    // The probe is given a RAM address to measure with, so an unknown one ends the call before
    // anything else is checked.
    const U32 ram = GetRAMStart();
    if (ram == 0xFFFFFFFF) return Fail(this, ERR_MSG_SWO, "MeasureCoreSpeed: invalid RAM address");
    if (!IsConnected()) return Refuse("MeasureCoreSpeed: not connected");
    if (!IsTargetHalted()) return Refuse("MeasureCoreSpeed: not halted");
    if (IsSimpleTraceStarted()) return Fail(this, ERR_MSG_SWO, kSWOConflictText);
    // A RAM start of 0 skips the probe and ends in the same error as a measurement without a
    // result. The last value in m_coreSpeed then stays.
    const int speed = ram != 0 ? Probe().measureCPUSpeed(ram, 1, 1) : 0;
    if (speed > 0) {
        LogDebugMsg("Core speed measured at %d Hz", speed);
        m_coreSpeed.store(U32(speed));
        return speed;
    }
    return Fail(this, ERR_MSG_SWO, "could not determine core frequency");
}

// ---- High-speed sampling ------------------------------------------------------------------------

int CDevice::StartHSS(U32 count, U8* ranges, int period, int flags)
{
    if (!ranges || count == 0 || count > kMaxHSSRanges) {
        LogWarnMsg("StartHSS: invalid address range input");
        return -1;
    }
    if (!IsConnected()) return Refuse("StartHSS: not connected");
    std::vector<TARVO_HSS_BLOCK> blocks(count);
    for (U32 i = 0; i < count; ++i) {
        U32 pair[2];
        // The ranges arrive as bytes, so each pair is copied out rather than read through a cast
        // pointer. The probe wants a length instead of an end: 0x1000 to 0x1010 becomes address
        // 0x1000 with 16 bytes.
        memcpy(pair, ranges + i * 8, sizeof(pair));
        blocks[i] = TARVO_HSS_BLOCK{pair[0], pair[1] - pair[0], {0, 0}};
    }
    LogDebugMsg("Starting HSS");
    const int result = Probe().hssStart(blocks.data(), int(count), std::max(period, 0), flags);
    // Only 0 is a success; a positive code is reported as an error too and returned unchanged.
    if (result == 0) {
        m_hssStarted.store(true);
        return 0;
    }
    LogWarnMsg("StartHSS: %s", HSSStartErrorText(result));
    return result;
}

int CDevice::JobStartHSS(DEVICE_JOB* j)
{
    const U32 count = U32(j->arg0);
    U8* ranges = j->buffer0 && j->size0 > U64(count) * 8 ? j->buffer0 : nullptr;
    return JobFailureAsFailed(StoreResult(j, StartHSS(count, ranges, int(j->arg1), int(j->arg2))));
}

int CDevice::StopHSS()
{
    if (!IsConnected()) return Refuse("StopHSS: Not connected");
    if (!IsHSSStarted()) return Refuse("StopHSS: hss data capture not active");
    LogDebugMsg("Stopping HSS");
    const int result = Probe().hssStop();
    // Cleared whatever the probe answers, so a failed stop does not block the next StartHSS or
    // leave ReadHSS reading.
    m_hssStarted.store(false);
    if (result < 0) {
        LogWarnMsg("StopHSS: TARVO API call failed");
        return -1;
    }
    return 0;
}

// Returns the number of bytes read. Refusals and probe failures also give 0, so the caller cannot
// tell them from an empty read except by the log.
int CDevice::ReadHSS(U32 size, U8* data)
{
    if (!data) {
        LogWarnMsg("ReadHSS: invalid data buffer");
        return 0;
    }
    if (size == 0 || size > kMaxHSSRead) {
        LogWarnMsg("ReadHSS: invalid transfer size: %d", int(size));
        return 0;
    }
    if (!IsHSSStarted()) {
        LogDebugMsg("ReadHSS: not started");
        return 0;
    }
    if (!IsConnected()) {
        LogDebugMsg("ReadHSS: not connected");
        return 0;
    }
    const int n = Probe().hssRead(data, size);
    if (n < 0) {
        LogWarnMsg("ReadHSS: TARVO API call failed");
        return 0;
    }
    return int(std::min<U32>(U32(n), size));
}

int CDevice::JobReadHSS(DEVICE_JOB* j)
{
    const U32 size = U32(j->arg0);
    U8* data = j->buffer0 && j->size0 > size ? j->buffer0 : nullptr;
    return StoreResult(j, ReadHSS(size, data));
}

// ---- Builders -----------------------------------------------------------------------------------

namespace {

// The value-initialised job leaves the fields not set here at zero, so a builder that adds no
// buffer passes none on.
DEVICE_JOB TraceJob(U32 type, U64 arg0 = 0, U64 arg1 = 0, U32 arg2 = 0)
{
    DEVICE_JOB job{};
    job.type = type;
    job.arg0 = arg0;
    job.arg1 = arg1;
    job.arg2 = arg2;
    return job;
}

} // namespace

int CDevice::ScheduleStartSimpleInstTrace()
{
    DEVICE_JOB job = TraceJob(JT_START_SIMPLE_TRACE);
    return ScheduleJob(&job);
}

int CDevice::ScheduleReadSimpleInstTrace()
{
    DEVICE_JOB job = TraceJob(JT_READ_SIMPLE_TRACE, kMaxTraceRead);
    SetJobBuffer(&job, 0, kMaxTraceRead * 4, nullptr);
    return ScheduleJob(&job);
}

int CDevice::ScheduleReadSimpleTraceInstStats(U32 count, const U32* ranges)
{
    // One entry per halfword of each used range and one more for its total.
    U64 total = 0;
    for (U32 i = 0; ranges && i < count; ++i) {
        const I64 n = StatsHalfwords(ranges[2 * i], ranges[2 * i + 1]);
        // The extra entry also provides the spare one ReadSimpleTraceInstStats insists on. Ranges
        // of 8 and 4 halfwords give 9 + 5 = 14, and the 12 counts stay below that.
        if (n >= 0 && ranges[2 * i] != 0xFFFFFFFF) total += U64(n) + 1;
    }
    DEVICE_JOB job = TraceJob(JT_READ_INST_STATS, count, total);
    // Without this buffer the wrapper passes null ranges and the read fails with -1. The size is
    // checked in 64 bits before it is narrowed.
    if (ranges && U64(count) * 8 <= JOB_MAX_BUFFER_SIZE) SetJobBuffer(&job, 0, count * 8, ranges);
    // Both outputs are attached or neither; without them the read is refused before the probe is
    // asked.
    if (total * 8 <= JOB_MAX_BUFFER_SIZE) {
        SetJobBuffer(&job, 1, U32(total * 8), nullptr);
        SetJobBuffer(&job, 2, U32(total * 8), nullptr);
    }
    return ScheduleJob(&job);
}

int CDevice::ScheduleFlushSimpleInstTraceBuffer()
{
    DEVICE_JOB job = TraceJob(JT_FLUSH_STRACE_BUFFER);
    return ScheduleJob(&job);
}

int CDevice::ScheduleStartSWOTrace(U32 coreSpeed, U32 swoSpeed, U32 portMask)
{
    DEVICE_JOB job = TraceJob(JT_START_SWO_TRACE, coreSpeed, swoSpeed, portMask);
    return ScheduleJob(&job);
}

int CDevice::ScheduleReadSWOTrace()
{
    DEVICE_JOB job = TraceJob(JT_READ_SWO_TRACE, 0, kMaxSWORead);
    SetJobBuffer(&job, 0, kMaxSWORead, nullptr);
    return ScheduleJob(&job);
}

int CDevice::ScheduleGetCompatibleSWOSpeeds(U32 coreSpeed)
{
    DEVICE_JOB job = TraceJob(JT_SWO_GET_COMPAT_SPEEDS, coreSpeed, kMaxSWOSpeeds);
    SetJobBuffer(&job, 0, kMaxSWOSpeeds * 4, nullptr);
    return ScheduleJob(&job);
}

int CDevice::ScheduleStartHSS(U32 count, const U32* ranges, int period)
{
    // The sign of period survives the trip: -1 is widened, cut back to int by JobStartHSS and then
    // raised to 0 in StartHSS.
    DEVICE_JOB job = TraceJob(JT_START_HSS, count, U64(I64(period)), 1);
    if (ranges && count && U64(count) * 8 <= JOB_MAX_BUFFER_SIZE) SetJobBuffer(&job, 0, count * 8, ranges);
    return ScheduleJob(&job);
}

int CDevice::ScheduleReadHSS()
{
    // Must not exceed kMaxHSSRead, or ReadHSS would refuse the job's request.
    constexpr U32 kReadSize = 250000;
    DEVICE_JOB job = TraceJob(JT_READ_HSS, kReadSize);
    SetJobBuffer(&job, 0, kReadSize, nullptr);
    return ScheduleJob(&job);
}

int CDevice::ScheduleMeasureCoreSpeed()
{
    DEVICE_JOB job = TraceJob(JT_MEASURE_CORE_SPEED);
    return ScheduleJob(&job);
}
