/*
 * Serves reads of target memory, registers, coprocessor registers and symbol locations from the
 * MCACHE cache, and asks the device for what the cache lacks. A state up to MCACHE_FAILED counts
 * as an answer, good or bad; a state above it means the data is still to come. Asynchronous reads
 * leave a pending request with their listener; device events store their result in the cache first
 * and then call CompletePending, which answers from there. Synchronous reads pump device events in
 * Wait until the state settles or time runs out. Reset drops cached data and requests together
 * whenever the target's state may have changed.
 */
#include "device/DeviceDataProvider.h"

#include "app/App.h"
#include "app/ByteOrder.h"
#include "device/CopReg.h"
#include "device/Device.h"
#include "device/DeviceEvents.h"
#include "device/MCACHE.h"

#include <QElapsedTimer>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// Filled by callers through GetRegIndices before ReadRegs, which takes its first n entries. The
// table is shared, so its contents hold only until the next caller fills it.
U32 g_regIndices[CDeviceDataProvider::kNumRegValues] = {};
// ForgetListener is static and finds the provider through this pointer. It stays null before
// construction and after destruction, so the hook never creates an instance by asking for one.
CDeviceDataProvider* g_instance = nullptr;

bool IsItemLength(U32 len)
{
    // These lengths go through the item calls of the cache, which give one state for the whole
    // item. Other lengths, such as 1 or 3, go through the range calls, which can report a state
    // for each byte.
    return len == 2 || len == 4 || len == 8;
}

bool IsMemoryLoc(U32 kind)
{
    return kind == ELF_LOC_MEM || kind == ELF_LOC_MEM_OFFSET;
}

bool IsRegisterLoc(U32 kind)
{
    return kind == ELF_LOC_REG || kind == ELF_LOC_REG_OFFSET;
}

bool IsMarkerReg(U32 reg)
{
    // Neither value names a register to read, so LocRegIndices yields 0 for them and a cached read
    // of such a location ends as failed instead of waiting.
    return reg == ELF_REG_UNDEFINED || reg == ELF_REG_SAME_VALUE;
}

bool HasValueBytes(const ELF_SYM_LOC& loc)
{
    // Bytes that are all zero count as no bytes. For a constant, ReadCachedLoc then takes the
    // value from the address field.
    return std::any_of(std::begin(loc.data), std::end(loc.data), [](U8 b) { return b != 0; });
}

bool CarriesValue(const ELF_SYM_LOC& loc)
{
    // A location of another kind that brings bytes along is answered from those bytes too, without
    // a look at the target.
    return loc.kind == ELF_LOC_CONST || HasValueBytes(loc);
}

bool IsBigEndian()
{
    return CDevice::GetInstance()->GetDataEndianess() == ENDIAN_BIG;
}

// The cache indices of a register location's registers (one, or two singles of a double); 0 for a
// marker or an index past the table.
int LocRegIndices(const ELF_SYM_LOC& loc, U32* indices)
{
    if (IsMarkerReg(loc.reg)) return 0;
    const int count = CDevice::GetInstance()->MapLocRegs(loc.reg, indices);
    // One index past the table rejects the whole location, so callers never handle half of a
    // double.
    for (int i = 0; i < count; ++i)
        if (indices[i] >= MCACHE_NUM_REGS) return 0;
    return count;
}

// Sets the state of a range whose pages may have been dropped from the cache.
void SetRangeState(U32 addr, U32 len, U8 state)
{
    // The sum is taken in 64 bits to catch a wrap: 0xFFFFFFF0 plus 0x20 gives 0x100000010, and the
    // range is left alone.
    if (len == 0 || U64(addr) + len > 0xFFFFFFFFull) return;
    // The last page comes from the last byte, not from the end address, so a range that stops
    // exactly on a page boundary does not allocate the page after it.
    for (U64 page = addr / MCACHE_PAGE_SIZE; page <= (U64(addr) + len - 1) / MCACHE_PAGE_SIZE; ++page) {
        MCACHE_AllocPage(U32(page));
    }
    MCACHE_SetState(addr, len, state);
}

} // namespace

// Time limit of a single Wait in milliseconds. It is a variable, not a constant, so it can be
// changed while the program runs.
U32 CDeviceDataProvider::s_waitMs = CDeviceDataProvider::kWaitMs;

// The first call creates the provider, and the constructor registers it as the data provider and
// installs the destroy hook. Until then neither is in place.
CDeviceDataProvider* CDeviceDataProvider::GetInstance()
{
    static std::unique_ptr<CDeviceDataProvider> instance(new CDeviceDataProvider);
    return instance.get();
}

CDeviceDataProvider::CDeviceDataProvider()
{
    g_instance = this;
    SetDataProvider(this);
    SetDestroyHook(&CDeviceDataProvider::ForgetListener);
}

CDeviceDataProvider::~CDeviceDataProvider()
{
    // Without the hook and the pointer, a listener destroyed after the provider can no longer
    // reach its request lists.
    SetDestroyHook(nullptr);
    if (g_instance == this) g_instance = nullptr;
}

U32* CDeviceDataProvider::GetRegIndices()
{
    return g_regIndices;
}

// ---- Pending requests ------------------------------------------------------------------------------

CDeviceDataProvider::DATA_REQUEST CDeviceDataProvider::MemRequest(CDeviceEventListener* listener, U32 addr,
                                                                  U32 len)
{
    // Bytes 0 to 3 hold the address and bytes 4 to 7 the length. Examine and CancelMemRequests
    // unpack the same layout, so all three must change together.
    DATA_REQUEST request{DR_MEMORY, listener, std::vector<U8>(8)};
    memcpy(request.payload.data(), &addr, 4);
    memcpy(request.payload.data() + 4, &len, 4);
    return request;
}

CDeviceDataProvider::DATA_REQUEST CDeviceDataProvider::RegsRequest(CDeviceEventListener* listener, U32 n,
                                                                   const U32* indices)
{
    // One count byte is followed by four bytes for each index, so three registers take 13 bytes.
    // The count must fit a byte and must not exceed kNumRegValues, the size of the array Examine
    // copies into.
    DATA_REQUEST request{DR_REGISTERS, listener, std::vector<U8>(1 + 4 * n)};
    request.payload[0] = U8(n);
    memcpy(request.payload.data() + 1, indices, 4 * n);
    return request;
}

CDeviceDataProvider::DATA_REQUEST CDeviceDataProvider::CPRRequest(CDeviceEventListener* listener,
                                                                  const ARM_CPR* cpr)
{
    DATA_REQUEST request{DR_CPR, listener, std::vector<U8>(sizeof(ARM_CPR))};
    // The structure is copied whole, so the caller's cpr need not outlive the call while the
    // request waits.
    memcpy(request.payload.data(), cpr, sizeof(ARM_CPR));
    return request;
}

CDeviceDataProvider::DATA_REQUEST CDeviceDataProvider::LocRequest(CDeviceEventListener* listener,
                                                                  const ELF_SYM_LOC& loc, U32 size)
{
    // The size goes in the first byte, which is enough because ReadLocEx refuses sizes above 8.
    // CompletePending looks at this byte to drop requests of size zero.
    DATA_REQUEST request{DR_LOCATION, listener, std::vector<U8>(1 + sizeof(ELF_SYM_LOC))};
    request.payload[0] = U8(size);
    memcpy(request.payload.data() + 1, &loc, sizeof(ELF_SYM_LOC));
    return request;
}

void CDeviceDataProvider::AddRequest(DATA_REQUEST request)
{
    // An equal request that already waits absorbs the new one, so asking twice before the data
    // comes gives one answer.
    if (std::find(m_pending.begin(), m_pending.end(), request) != m_pending.end()) return;
    m_pending.push_back(std::move(request));
}

void CDeviceDataProvider::ForgetListener(const CDeviceEventListener* listener)
{
    CDeviceDataProvider* self = g_instance;
    // The provider's own requests are not searched for when it is itself the listener going away.
    if (!self || listener == self) return;
    std::erase_if(self->m_pending, [&](const DATA_REQUEST& r) { return r.listener == listener; });
    for (ANSWER_BATCH* batch : self->m_batches) {
        for (DATA_REQUEST& r : batch->requests) {
            // The entry is blanked, not erased: CompletePending may be looping over this very
            // vector further up the call stack, and erasing would invalidate its iterators.
            if (r.listener == listener) r.listener = nullptr;
        }
    }
}

// Unpacks a request and tries to answer it from the cache. With a null listener it is a mere probe
// that returns the state and calls nobody; CompletePending uses it first that way and then with
// the real listener. A result above MCACHE_FAILED means the listener was not called.
int CDeviceDataProvider::Examine(const DATA_REQUEST& request, CDeviceEventListener* listener)
{
    // The payload is copied out first: the listener may reset or cancel, which clears requests.
    switch (request.kind) {
    case DR_MEMORY: {
        U32 addr = 0;
        U32 len = 0;
        memcpy(&addr, request.payload.data(), 4);
        memcpy(&len, request.payload.data() + 4, 4);
        return ReadCachedMem(addr, len, nullptr, listener);
    }
    case DR_REGISTERS: {
        U32 indices[kNumRegValues];
        const U32 n = request.payload[0];
        memcpy(indices, request.payload.data() + 1, 4 * n);
        return AnswerRegs(n, indices, listener);
    }
    case DR_CPR: {
        ARM_CPR cpr;
        memcpy(&cpr, request.payload.data(), sizeof(cpr));
        U32 value = 0;
        return GetCPRValue(&cpr, &value, listener);
    }
    case DR_LOCATION: {
        ELF_SYM_LOC loc;
        memcpy(&loc, request.payload.data() + 1, sizeof(loc));
        return ReadCachedLoc(loc, request.payload[0], nullptr, listener);
    }
    default:
        return MCACHE_FAILED;
    }
}

void CDeviceDataProvider::CompletePending(U8 kind)
{
    // Take the answerable requests out without calling anyone, then answer them one by one.
    ANSWER_BATCH batch;
    std::vector<DATA_REQUEST> keep;
    for (DATA_REQUEST& r : m_pending) {
        // Requests made by the synchronous reads need no callback and are dropped here, whatever
        // their kind. Those reads watch the cache in Wait and fetch the result themselves.
        if (r.listener == this) continue;
        if (r.kind != kind) {
            keep.push_back(std::move(r));
        } else if (kind == DR_LOCATION && r.payload[0] == 0) {
            // A location request of size zero is removed without an answer.
            continue;
        } else if (Examine(r, nullptr) <= MCACHE_FAILED) {
            batch.requests.push_back(std::move(r));
        } else {
            keep.push_back(std::move(r));
        }
    }
    // The list is in its final form before any listener runs, so reads started inside an answer
    // add to it without disturbing a loop.
    m_pending = std::move(keep);
    if (batch.requests.empty()) return;

    const U64 resets = m_resets;
    // While registered here, the batch can be reached by ForgetListener, CancelMemRequests, Reset
    // and IsMemRequestPending. An answer may pump events and complete further requests, so batches
    // nest and are taken off in reverse order.
    m_batches.push_back(&batch);
    for (DATA_REQUEST& r : batch.requests) {
        // A reset inside an earlier answer forgets the rest.
        if (m_resets != resets) break;
        CDeviceEventListener* listener = r.listener;
        if (!listener) continue;
        // Cleared before the call, so that from inside its own answer the listener no longer sees
        // this request as pending.
        r.listener = nullptr;
        if (Examine(r, listener) > MCACHE_FAILED) {
            // The data went away inside an earlier answer: the request waits again.
            r.listener = listener;
            // Examine calls the listener only when there is an answer, so here it has not run and
            // the request goes back to the list unchanged.
            AddRequest(r);
        }
    }
    m_batches.pop_back();
}

// ---- Cache reads -------------------------------------------------------------------------------------

int CDeviceDataProvider::ReadCachedMem(U32 addr, U32 len, U8* data, CDeviceEventListener* listener)
{
    // An empty range counts as failed and its listener is not called.
    if (len == 0) return MCACHE_FAILED;
    std::vector<U8> bytes(len, 0);
    std::vector<U8> status(len, 0);
    // An item read leaves the status bytes at zero, which is what the listener gets for good data.
    // A range read fills them byte by byte.
    const int state = IsItemLength(len) ? MCACHE_ReadItem(addr, len, bytes.data())
                                        : MCACHE_ReadRange(addr, len, bytes.data(), status.data());
    if (state > MCACHE_FAILED) return state;
    // A failed read shows its failed bytes, or its listener could not tell it from a good one: the
    // bytes the cache knows get their own state, the rest (past a wrap, say) stay failed.
    if (state == MCACHE_FAILED) {
        std::fill(status.begin(), status.end(), U8(MCACHE_FAILED));
        MCACHE_ReadRange(addr, len, nullptr, status.data());
    }
    // Reached for failed reads as well, so the caller must look at the returned state before using
    // the bytes. While data is still to come, the buffer is left untouched.
    if (data) memcpy(data, bytes.data(), len);
    if (listener) listener->OnDeviceReadMemDone(addr, len, bytes.data(), status.data());
    return state;
}

// Answers from the register cache if the group as a whole has settled. With a null listener it
// only reports the state, which is how CompletePending probes.
int CDeviceDataProvider::AnswerRegs(U32 n, const U32* indices, CDeviceEventListener* listener)
{
    const U32* values = nullptr;
    const U8* states = nullptr;
    const int state = MCACHE_GetRegValues(n, indices, &values, &states);
    if (state > MCACHE_FAILED || !listener) return state;
    // Copies per answer: a listener that reads again inside its call does not see them change.
    U32 regs[kNumRegValues];
    I64 wide[kNumRegValues];
    n = std::min(n, kNumRegValues);
    std::copy(indices, indices + n, regs);
    // A register the target did not give (one the server does not describe) is answered as not
    // available, never with a value the cache happens to hold for it.
    for (U32 i = 0; i < n; ++i)
        wide[i] = states[i] == MCACHE_VALID ? I64(values[i]) : -1;
    // A single register is reported through the single callback even when it was asked for as a
    // group of one.
    if (n == 1) {
        listener->OnDeviceReadRegDone(regs[0], wide[0]);
    } else {
        listener->OnDeviceReadRegsDone(n, regs, wide);
    }
    return state;
}

int CDeviceDataProvider::ReadCachedLoc(const ELF_SYM_LOC& loc, U32 size, U8* data,
                                       CDeviceEventListener* listener)
{
    // The local buffer and the bytes carried by a location are limited to 8.
    if (size > 8) return MCACHE_FAILED;
    U8 bytes[8] = {};
    // Failed is the starting point, so a location of another kind, or one whose registers cannot
    // be mapped, is answered at once and never waits for data.
    int state = MCACHE_FAILED;
    if (CarriesValue(loc)) {
        // A constant longer than a word (an implicit value, a value made of pieces) carries its
        // bytes; a word its value.
        if (loc.kind == ELF_LOC_CONST && !HasValueBytes(loc)) {
            // The word is laid out as it would lie in target memory: 0x12345678 becomes 12 34 56
            // 78 on a big-endian target and 78 56 34 12 on a little-endian one. The upper four
            // bytes stay zero.
            ByteOrderStore(bytes, loc.address, 4, IsBigEndian());
        } else {
            memcpy(bytes, loc.data, sizeof(bytes));
        }
        state = MCACHE_VALID;
    } else if (IsMemoryLoc(loc.kind)) {
        state = MCACHE_ReadItem(loc.address, size, bytes);
    } else if (IsRegisterLoc(loc.kind)) {
        U32 regs[2];
        const int count = LocRegIndices(loc, regs);
        if (count > 0) {
            const U32* values = nullptr;
            // For a double held in two singles this is one state for both, so the value is not
            // answered with only one half present.
            state = MCACHE_GetRegValues(U32(count), regs, &values);
            for (int i = 0; state == MCACHE_VALID && i < count; ++i)
                ByteOrderStore(bytes + 4 * i, values[i], 4, IsBigEndian());
        }
    }
    if (state > MCACHE_FAILED) return state;
    if (data) memcpy(data, bytes, size);
    if (listener) {
        // The listener gets its own copy, since the caller's location may change during the call.
        const ELF_SYM_LOC copy = loc;
        listener->OnDeviceReadLocDone(copy, size, bytes);
    }
    return state;
}

int CDeviceDataProvider::GetCPRValue(const ARM_CPR* cpr, U32* value, CDeviceEventListener* listener)
{
    // Zeroed up front, so the caller does not keep an old value when the register is not cached
    // yet.
    if (value) *value = 0;
    U32 stored = 0;
    const int state = MCACHE_GetCPR(cpr, &stored);
    if (state > MCACHE_FAILED) return state;
    if (listener) {
        ARM_CPR copy{};
        if (cpr) copy = *cpr;
        listener->OnDeviceReadCPRDone(&copy, I64(stored));
    }
    if (value) *value = stored;
    return state;
}

// ---- Requests to the device ------------------------------------------------------------------------

void CDeviceDataProvider::RequestMemory(U32 addr, U32 len, U32 chunk, U8 width, U32 flags)
{
    // The end is computed in 64 bits; a range that would wrap is not requested at all.
    const U64 end = U64(addr) + len;
    if (len == 0 || end > 0xFFFFFFFFull) return;
    CDevice* device = CDevice::GetInstance();
    // Marks the bytes as requested and schedules the read. If the device refuses, they go back to
    // unknown; left as requested, later reads would wait for a job that does not exist.
    auto request = [&](U64 start, U64 count) {
        MCACHE_SetState(U32(start), U32(count), MCACHE_REQUESTED);
        if (device->ScheduleReadMem(U32(start), U32(count), chunk, width, flags) != 0) {
            MCACHE_SetState(U32(start), U32(count), MCACHE_UNKNOWN);
        }
    };
    // Reading the range brings its pages into the cache, so that the search meets none missing.
    MCACHE_ReadRange(addr, len, nullptr, nullptr);
    // Each round requests one run of unknown bytes. If 0x100 to 0x11F is wanted and only 0x108 to
    // 0x10F is valid, the first round asks for 8 bytes at 0x100 and the second for 16 bytes at
    // 0x110.
    U64 start = addr;
    for (U32 round = 0; round < kMaxMemRuns && start < end; ++round) {
        const I64 found = MCACHE_FindState(U32(start), U32(end - start), MCACHE_UNKNOWN);
        // Here -1 means that no unknown byte is left. Another negative result makes the run begin
        // at the current position.
        if (found == -1) return;
        U64 runStart = found >= 0 ? U64(found) : start;
        U64 runEnd = end;
        if (runStart + 1 < end) {
            for (U8 state : {MCACHE_VALID, MCACHE_REQUESTED, MCACHE_FAILED}) {
                const I64 stop = MCACHE_FindState(U32(runStart + 1), U32(end - runStart - 1), state);
                if (stop >= 0) {
                    runEnd = U64(stop);
                    break;
                }
            }
        }
        U64 runLen = runEnd - runStart;
        // Short runs go out as aligned items.
        if (runLen >= 2 && runLen <= 8 && runStart % runLen != 0) {
            // Two bytes at 0x1001 become four at 0x1000: the start moves down by one, the length
            // of 3 is odd, and the end moves up to 0x1004.
            runStart -= runStart % runLen;
            if ((runEnd - runStart) % 2 != 0 && runEnd < 0xFFFFFFFFull) ++runEnd;
            runLen = runEnd - runStart;
        }
        request(runStart, runLen);
        start = runEnd;
    }
    // The number of separate runs is limited. If unknown bytes remain after the last round, the
    // whole range is asked for in one request instead.
    if (start < end && MCACHE_FindState(U32(start), U32(end - start), MCACHE_UNKNOWN) != -1) {
        request(addr, len);
    }
}

// Asks for those registers that are still unknown, in one job. The returned count is of the
// registers picked, also when the device refused the job.
U32 CDeviceDataProvider::RequestRegisters(U32 n, const U32* wanted)
{
    U32 indices[kMaxRegsPerRead];
    U32 count = 0;
    for (U32 i = 0; i < n && count < kMaxRegsPerRead; ++i) {
        const U32 index = wanted[i];
        const U32* values = nullptr;
        // Valid, failed and already requested registers are passed over. Marking each pick as
        // requested at once also filters duplicates: the second occurrence is no longer unknown.
        if (index >= MCACHE_NUM_REGS || MCACHE_GetRegValues(1, &index, &values) != MCACHE_UNKNOWN) continue;
        MCACHE_SetRegState(index, MCACHE_REQUESTED);
        indices[count++] = index;
    }
    if (count > 0 && CDevice::GetInstance()->ScheduleReadRegs(count, indices) != 0) {
        // The group is one job, so a refusal puts all its registers back to unknown and a later
        // read can ask again.
        for (U32 i = 0; i < count; ++i) {
            MCACHE_SetRegState(indices[i], MCACHE_UNKNOWN);
        }
    }
    return count;
}

// ---- Waits -------------------------------------------------------------------------------------------

template <typename StateFn> bool CDeviceDataProvider::Wait(StateFn state, const char* timeoutText)
{
    // True means settled, which includes failed, so callers read the cache again afterwards to
    // learn which it was.
    if (state() <= MCACHE_FAILED) return true;
    if (!App::IsGuiThread()) {
        qWarning("Target data wait refused outside the GUI thread");
        return false;
    }
    // Events handled during a wait can start another synchronous read, which waits inside this
    // one. The limit keeps that recursion from growing without bound.
    if (m_waitDepth >= kMaxWaitDepth) {
        qWarning("Target data reads nested too deeply; answered from the cache");
        return false;
    }
    ++m_waitDepth;
    // Each nested wait has its own timer, while those of the outer waits keep running. An outer
    // wait may therefore find its time used up when the inner one returns.
    QElapsedTimer timer;
    timer.start();
    bool arrived = false;
    for (;;) {
        if (state() <= MCACHE_FAILED) {
            arrived = true;
            break;
        }
        // Checked after the state, so data that came with the last pump still counts as arrived
        // even when the time is over.
        if (timer.elapsed() > qint64(s_waitMs)) break;
        // Never sleeps; an empty ring lets the device thread have the core.
        if (CDeviceEventProcess(kEventsPerPump) == 0) std::this_thread::yield();
    }
    --m_waitDepth;
    if (!arrived) qWarning("%s", timeoutText);
    return arrived;
}

bool CDeviceDataProvider::WaitForMemData(U32 addr, U32 len)
{
    // Null buffers make this a query for the state of the range alone.
    return Wait([&] { return MCACHE_ReadRange(addr, len, nullptr, nullptr); },
                "Timeout while waiting for memory data arrival");
}

bool CDeviceDataProvider::WaitForRegData(U32 index)
{
    return Wait(
        [&] {
            const U32* values = nullptr;
            return MCACHE_GetRegValues(1, &index, &values);
        },
        "Timeout while waiting for register data arrival");
}

bool CDeviceDataProvider::WaitForCPRData(const ARM_CPR* cpr)
{
    return Wait(
        [&] {
            U32 value = 0;
            return MCACHE_GetCPR(cpr, &value);
        },
        "Timeout while waiting for coprocessor register data arrival");
}

// ---- Reads -------------------------------------------------------------------------------------------

int CDeviceDataProvider::ReadMem(U32 addr, U32 len, U8 width, U8* data)
{
    // Returns 0 only for valid data. On a halted target the cache may answer directly; otherwise
    // the read schedules a job and waits for it.
    if (len == 0 || !data) return 1;
    if (CDevice::GetInstance()->IsHalted()) {
        const int state = ReadCachedMem(addr, len, data, nullptr);
        if (state <= MCACHE_FAILED) return state;
        // Another read has already asked for these bytes, so this one only waits and schedules
        // nothing.
        if (state == MCACHE_REQUESTED) {
            WaitForMemData(addr, len);
            return ReadCachedMem(addr, len, data, nullptr) == MCACHE_VALID ? 0 : 1;
        }
    } else {
        // Memory can change under a running program, so cached bytes are made unknown and the
        // device is asked anew.
        SetRangeState(addr, len, MCACHE_UNKNOWN);
    }
    AddRequest(MemRequest(this, addr, len));
    // While listed here, the range is asked for again if CancelMemRequests removes its job. Nested
    // reads add and remove their entries inside the wait below, so removing the last entry
    // afterwards always takes this one.
    m_memWaits.emplace_back(addr, len);
    RequestMemory(addr, len, 0, width, 0);
    WaitForMemData(addr, len);
    m_memWaits.pop_back();
    return ReadCachedMem(addr, len, data, nullptr) == MCACHE_VALID ? 0 : 1;
}

int CDeviceDataProvider::ReadMemEx(CDeviceEventListener* listener, U32 addr, U32 len, U32 chunk, U8 width,
                                   U32 flags)
{
    // Returns 0 when the listener has been answered within the call, 2 when the answer comes later
    // and 1 for unusable arguments.
    if (len == 0 || !listener) return 1;
    // With MAF_NO_CACHE a halted target is treated like a running one: the cached bytes are
    // discarded and read again.
    if (CDevice::GetInstance()->IsHalted() && !(flags & MAF_NO_CACHE)) {
        const int state = ReadCachedMem(addr, len, nullptr, listener);
        // A failed read gives 0 as well; the listener learns of the failure from the status bytes.
        if (state <= MCACHE_FAILED) return 0;
        if (state == MCACHE_REQUESTED) {
            // The bytes are already on their way, so the listener just joins the wait without a
            // second job.
            AddRequest(MemRequest(listener, addr, len));
            return 2;
        }
    } else {
        SetRangeState(addr, len, MCACHE_UNKNOWN);
    }
    AddRequest(MemRequest(listener, addr, len));
    RequestMemory(addr, len, chunk, width, flags);
    return 2;
}

int CDeviceDataProvider::ReadReg(U32 index, U32* value)
{
    CDevice* device = CDevice::GetInstance();
    // Registers are read only from a halted target; while it runs the call fails without asking
    // the device.
    if (!device->IsHalted() || index >= MCACHE_NUM_REGS) return 1;
    const U32* values = nullptr;
    int state = MCACHE_GetRegValues(1, &index, &values);
    if (state == MCACHE_UNKNOWN) {
        AddRequest(RegsRequest(this, 1, &index));
        MCACHE_SetRegState(index, MCACHE_REQUESTED);
        if (device->ScheduleReadReg(index) != 0) {
            MCACHE_SetRegState(index, MCACHE_UNKNOWN);
            return 1;
        }
    }
    // The variable still holds the state from before scheduling, so a fresh request and one that
    // was already under way both wait here.
    if (state >= MCACHE_REQUESTED) {
        WaitForRegData(index);
        state = MCACHE_GetRegValues(1, &index, &values);
    }
    if (state != MCACHE_VALID) return 1;
    if (value) *value = values[0];
    return 0;
}

int CDeviceDataProvider::ReadRegs(CDeviceEventListener* listener, U32 n)
{
    if (!CDevice::GetInstance()->IsHalted() || !listener || n == 0 || n > kMaxRegsPerRead) return 1;
    U32 indices[kMaxRegsPerRead];
    // The listener may refill the shared table while it is being answered, so the indices are
    // copied first.
    std::copy(g_regIndices, g_regIndices + n, indices);
    const int state = AnswerRegs(n, indices, listener);
    if (state <= MCACHE_FAILED) return state;
    AddRequest(RegsRequest(listener, n, indices));
    // If the group is already requested, the listener only waits for the jobs under way.
    if (state == MCACHE_UNKNOWN) RequestRegisters(n, indices);
    return 2;
}

int CDeviceDataProvider::ReadCPR(CDeviceEventListener* listener, const ARM_CPR* cpr)
{
    if (!CDevice::GetInstance()->IsHalted() || !cpr) return 1;
    U32 value = 0;
    const int state = GetCPRValue(cpr, &value, listener);
    if (state <= MCACHE_FAILED) return state;
    // A null listener is accepted: the value still reaches the cache, and CompletePending passes
    // over the entry.
    AddRequest(CPRRequest(listener, cpr));
    if (state == MCACHE_UNKNOWN) {
        MCACHE_SetCPRState(cpr, MCACHE_REQUESTED);
        if (CDevice::GetInstance()->ScheduleReadCPR(cpr) != 0) MCACHE_SetCPRState(cpr, MCACHE_UNKNOWN);
    }
    return 2;
}

int CDeviceDataProvider::ReadLoc(const ELF_SYM_LOC& loc, U32 size, U8* data)
{
    if (size > 8) return -1;
    CDevice* device = CDevice::GetInstance();
    if (device->IsHalted()) {
        const int state = ReadCachedLoc(loc, size, data, nullptr);
        if (state <= MCACHE_FAILED) return state;
    } else if (IsMemoryLoc(loc.kind)) {
        SetRangeState(loc.address, size, MCACHE_UNKNOWN);
    } else if (!IsRegisterLoc(loc.kind)) {
        return 1;
    }
    // Straight to the probe: the probe layer's lock keeps this apart from the device thread.
    const bool ok = data && loc.kind >= ELF_LOC_MEM && loc.kind <= ELF_LOC_REG_OFFSET &&
                    device->ReadLoc(loc, size, data) == 0;
    // The cache records the outcome of the direct read, failures included, so the next read on the
    // halted target is answered without going to the probe.
    StoreDeviceLoc(loc, size, data, ok);
    return ok ? 0 : 1;
}

void CDeviceDataProvider::StoreDeviceLoc(const ELF_SYM_LOC& loc, U32 size, const U8* data, bool ok)
{
    if (IsRegisterLoc(loc.kind)) {
        U32 regs[2];
        const int count = LocRegIndices(loc, regs);
        for (int i = 0; i < count; ++i) {
            // A read shorter than the register pair leaves the other single as it was.
            if (ok && size > 4 * U32(i)) {
                // The size is spread over the registers four bytes at a time. For 6 bytes in two
                // singles, the first takes 4 and the second 6 - 4 = 2.
                MCACHE_SetRegValue(
                    regs[i], U32(ByteOrderLoad(data + 4 * i, std::min(size - 4 * i, 4u), IsBigEndian())));
            } else if (!ok) {
                MCACHE_SetRegState(regs[i], MCACHE_FAILED);
            }
        }
    } else if (IsMemoryLoc(loc.kind) && size > 0) {
        if (!ok) {
            SetRangeState(loc.address, size, MCACHE_FAILED);
        } else if (IsItemLength(size)) {
            MCACHE_WriteItem(loc.address, size, data);
        } else {
            MCACHE_WriteRange(loc.address, size, data, nullptr);
        }
    }
}

int CDeviceDataProvider::ReadLocEx(CDeviceEventListener* listener, const ELF_SYM_LOC& loc, U32 size)
{
    if (size > 8 || !listener) return 1;
    // The value lies in the location itself, so the listener is answered at once whether or not
    // the target is halted.
    if (CarriesValue(loc)) {
        ReadCachedLoc(loc, size, nullptr, listener);
        return 0;
    }
    CDevice* device = CDevice::GetInstance();
    if (device->IsHalted()) {
        const int state = ReadCachedLoc(loc, size, nullptr, listener);
        if (state <= MCACHE_FAILED) return 0;
        if (state == MCACHE_REQUESTED) {
            AddRequest(LocRequest(listener, loc, size));
            return 2;
        }
    } else if (IsMemoryLoc(loc.kind)) {
        SetRangeState(loc.address, size, MCACHE_UNKNOWN);
    } else {
        return 0;
    }
    U32 regs[2];
    // Zero for memory locations, so the register loops below do nothing for them.
    const int count = IsRegisterLoc(loc.kind) ? LocRegIndices(loc, regs) : 0;
    // Marked as requested so that other reads of the same bytes or registers join this one instead
    // of scheduling their own. A refusal below takes the mark back.
    if (IsMemoryLoc(loc.kind)) MCACHE_SetState(loc.address, size, MCACHE_REQUESTED);
    for (int i = 0; i < count; ++i)
        MCACHE_SetRegState(regs[i], MCACHE_REQUESTED);
    AddRequest(LocRequest(listener, loc, size));
    if (device->ScheduleReadLoc(loc, size) != 0) {
        if (IsMemoryLoc(loc.kind)) MCACHE_SetState(loc.address, size, MCACHE_UNKNOWN);
        for (int i = 0; i < count; ++i)
            MCACHE_SetRegState(regs[i], MCACHE_UNKNOWN);
    }
    return 2;
}

bool CDeviceDataProvider::IsMemRequestPending(CDeviceEventListener* listener, U32 addr, U32 len) const
{
    // Requests match on listener, address and length. Chunk, width and flags are not part of a
    // request, so reads that differ only in those look the same.
    const DATA_REQUEST wanted = MemRequest(listener, addr, len);
    if (std::find(m_pending.begin(), m_pending.end(), wanted) != m_pending.end()) return true;
    // Taken out to be answered now: still waiting until its listener is called.
    for (const ANSWER_BATCH* batch : m_batches) {
        if (std::find(batch->requests.begin(), batch->requests.end(), wanted) != batch->requests.end())
            return true;
    }
    return false;
}

void CDeviceDataProvider::CancelMemRequests()
{
    std::erase_if(m_pending, [&](const DATA_REQUEST& r) {
        if (r.kind != DR_MEMORY || r.listener == this) return false;
        U32 addr = 0;
        U32 len = 0;
        memcpy(&addr, r.payload.data(), 4);
        memcpy(&len, r.payload.data() + 4, 4);
        // The job is about to be cancelled. Bytes left as requested would make later reads wait
        // for data that nobody fetches.
        SetRangeState(addr, len, MCACHE_UNKNOWN);
        return true;
    });
    for (ANSWER_BATCH* batch : m_batches) {
        for (DATA_REQUEST& r : batch->requests) {
            // Blanked, not erased, because CompletePending is still looping over the batch.
            if (r.kind == DR_MEMORY && r.listener != this) r.listener = nullptr;
        }
    }
    CDevice::GetInstance()->CancelJobs(JT_READ_MEM, 4);
    // The synchronous reads under way lost their jobs too: they are asked for again.
    for (const auto& [addr, len] : m_memWaits) {
        // Ranges that have settled need no new job. The others are requested with the default
        // width, because the wait list keeps just address and length.
        if (MCACHE_ReadRange(addr, len, nullptr, nullptr) <= MCACHE_FAILED) continue;
        SetRangeState(addr, len, MCACHE_UNKNOWN);
        RequestMemory(addr, len, 0, AW_DEFAULT, 0);
    }
}

// Waiting listeners are not told that their requests are gone; whoever still needs the data must
// read again. Batches being answered are blanked, and the raised counter makes CompletePending
// stop in the middle of one.
void CDeviceDataProvider::Reset()
{
    MCACHE_Reset();
    m_pending.clear();
    for (ANSWER_BATCH* batch : m_batches) {
        for (DATA_REQUEST& r : batch->requests) {
            r.listener = nullptr;
        }
    }
    ++m_resets;
}

// ---- Listener operations -----------------------------------------------------------------------------

void CDeviceDataProvider::OnJobEvent(DEVICE_JOB* job)
{
    // Any write may change what is cached, also before the program has started.
    if (job && DeviceJobTable::IsWriteType(job->type) && !CDevice::GetInstance()->IsProgramStarted()) Reset();
    CDeviceEventListener::OnJobEvent(job);
}

void CDeviceDataProvider::OnDeviceReadMemDone(U32 address, U32 size, U8* data, U8* status)
{
    if (CDevice::GetInstance()->IsConnected() && size > 0) {
        if (!data) {
            SetRangeState(address, size, MCACHE_FAILED);
        } else if (IsItemLength(size)) {
            MCACHE_WriteItem(address, size, data);
            for (U32 i = 0; status && i < size; ++i) {
                // The item write takes no status, so bad bytes are marked after it. With status 0,
                // 0, 1, 0 for four bytes at 0x100, only 0x102 becomes failed.
                if (status[i]) MCACHE_SetState(address + i, 1, MCACHE_FAILED);
            }
        } else {
            // Without status bytes the whole block counts as valid.
            std::vector<U8> states(size, MCACHE_VALID);
            for (U32 i = 0; status && i < size; ++i) {
                if (status[i]) states[i] = MCACHE_FAILED;
            }
            MCACHE_WriteRange(address, size, data, states.data());
        }
    }
    CompletePending(DR_MEMORY);
    // A symbol location may lie in the memory just stored, so location requests are tried as well.
    CompletePending(DR_LOCATION);
}

void CDeviceDataProvider::OnDeviceReadMemFailed(U32 address, U32 size)
{
    if (CDevice::GetInstance()->IsConnected()) SetRangeState(address, size, MCACHE_FAILED);
    // Failed bytes count as settled, so the waiting listeners get their answer now, marked as
    // failed.
    CompletePending(DR_MEMORY);
    CompletePending(DR_LOCATION);
}

void CDeviceDataProvider::StoreReg(U32 index, I64 value)
{
    // The 64-bit value keeps failure apart from data: a register holding 0xFFFFFFFF arrives as
    // 4294967295, while -1 means it could not be read.
    if (value < 0) {
        MCACHE_SetRegState(index, MCACHE_FAILED);
    } else {
        MCACHE_SetRegValue(index, U32(value));
    }
}

void CDeviceDataProvider::OnDeviceReadRegDone(U32 reg, I64 value)
{
    CDevice* device = CDevice::GetInstance();
    // A value that arrives after the target has started running is not stored, since it would be
    // taken for the register's content at the next halt. Pending requests are examined all the
    // same.
    if (device->IsConnected() && device->IsHalted()) StoreReg(reg, value);
    CompletePending(DR_REGISTERS);
    CompletePending(DR_LOCATION);
}

void CDeviceDataProvider::OnDeviceReadRegFailed(U32 reg, I64)
{
    OnDeviceReadRegDone(reg, -1);
}

void CDeviceDataProvider::OnDeviceReadRegsDone(U32 count, U32* regs, I64* values)
{
    CDevice* device = CDevice::GetInstance();
    if (device->IsConnected() && device->IsHalted() && regs) {
        for (U32 i = 0; i < count; ++i) {
            // A missing value array marks each listed register as failed, which is how a failed
            // group read arrives here.
            StoreReg(regs[i], values ? values[i] : -1);
        }
    }
    CompletePending(DR_REGISTERS);
}

void CDeviceDataProvider::OnDeviceReadRegsFailed(U32 count, U32* regs)
{
    // Marked failed and answered, as a failed single read is: the register window does not wait.
    OnDeviceReadRegsDone(count, regs, nullptr);
}

void CDeviceDataProvider::OnDeviceReadCPRDone(const ARM_CPR* id, I64 value)
{
    CDevice* device = CDevice::GetInstance();
    if (device->IsConnected() && device->IsHalted() && id) {
        if (value < 0) {
            MCACHE_SetCPRState(id, MCACHE_FAILED);
        } else {
            MCACHE_SetCPRValue(id, U32(value));
        }
    }
    CompletePending(DR_CPR);
}

void CDeviceDataProvider::OnDeviceReadCPRFailed(const ARM_CPR* id)
{
    OnDeviceReadCPRDone(id, -1);
}

void CDeviceDataProvider::OnDeviceReadLocDone(const ELF_SYM_LOC& loc, U32 size, U8* value)
{
    if (CDevice::GetInstance()->IsConnected()) {
        if (IsMemoryLoc(loc.kind)) {
            // Passing the result to the memory or register handler gives it the same caching as a
            // plain read and also answers requests that wait for those bytes or registers.
            OnDeviceReadMemDone(loc.address, size, value, nullptr);
        } else if (IsRegisterLoc(loc.kind)) {
            U32 regs[2];
            const int count = LocRegIndices(loc, regs);
            for (int i = 0; value && i < count; ++i) {
                // One register: the value as read; two singles of a double: a word each.
                const U32 bytes =
                    count == 1 ? std::min(size, 8u) : std::min(size - std::min(size, 4u * i), 4u);
                // Eight bytes in two singles give 4 and 4. With a size of 4 the second gets 4 - 4
                // = 0 bytes and is skipped; the inner minimum keeps the unsigned subtraction from
                // going below zero.
                if (bytes)
                    OnDeviceReadRegDone(regs[i], I64(ByteOrderLoad(value + 4 * i, bytes, IsBigEndian())));
            }
        }
    }
    CompletePending(DR_LOCATION);
}

void CDeviceDataProvider::OnDeviceReadLocFailed(const ELF_SYM_LOC& loc, U32 size)
{
    if (CDevice::GetInstance()->IsConnected()) {
        if (IsMemoryLoc(loc.kind)) {
            OnDeviceReadMemFailed(loc.address, size);
        } else if (IsRegisterLoc(loc.kind)) {
            U32 regs[2];
            const int count = LocRegIndices(loc, regs);
            // Both halves of a double are marked as failed, so a request for either single is
            // answered too.
            for (int i = 0; i < count; ++i)
                OnDeviceReadRegFailed(regs[i], -1);
        }
    }
    CompletePending(DR_LOCATION);
}

void CDeviceDataProvider::OnDeviceSetTargetExecStateDone(U32 count, I64* values)
{
    CDevice* device = CDevice::GetInstance();
    if (!device->IsConnected() || !values) return;
    for (U32 i = 0; i < count; ++i) {
        // The position in the array is not the cache index: it is translated for the current CPU
        // mode, and positions without a usable index are skipped.
        const int index = device->MapRegIndex(i, CDevice::kCurrentCpuMode);
        if (index >= 0 && U32(index) < MCACHE_NUM_REGS) StoreReg(U32(index), values[i]);
    }
}

// Like the handlers that follow, it discards everything: values cached before the event may no
// longer match the target, and requests made before it would be answered with data from another
// state.
void CDeviceDataProvider::OnDeviceConnectDone(CONNECT_MODES)
{
    Reset();
}

void CDeviceDataProvider::OnDeviceDisconnectDone()
{
    Reset();
}

void CDeviceDataProvider::OnDeviceResumeDone(RESUME_MODES)
{
    Reset();
}

void CDeviceDataProvider::OnDeviceHaltDone(U32, HALT_REASONS)
{
    Reset();
}

void CDeviceDataProvider::OnDeviceResetDone(U32, RESET_MODES)
{
    Reset();
}

void CDeviceDataProvider::OnDeviceStepped(U32)
{
    Reset();
}

void CDeviceDataProvider::OnDeviceResetTargetExecStateDone()
{
    Reset();
}

void CDeviceDataProvider::OnDeviceEvalBPCondition(U32)
{
    Reset();
}

void CDeviceDataProvider::OnDeviceEndianessChanged(int, int)
{
    Reset();
}

void CDeviceDataProvider::OnDeviceWriteAccess()
{
    Reset();
}
