// The instruction cache's entry table, texts, callbacks, pre-decoding and range counts.

#include "elf/ICacheTable.h"

#include "app/ByteOrder.h"
#include "app/TextUtil.h"
#include "elf/ArmInst.h"
#include "elf/ELF_Internal.h"
#include "elf/ElfWrapState.h"

#include <QElapsedTimer>
#include <QHash>
#include <QThreadPool>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr U32 kNumPages = 0x10000;
constexpr U32 kPageEntries = 0x8000;
constexpr U64 kMaxRange = 1000000;

struct Page
{
    std::atomic<U64> info[kPageEntries];
    std::atomic<char*> text[kPageEntries];
};

std::atomic<Page*> s_pages[kNumPages];
// Pages installed in s_pages: a clear of an empty table skips its 64K slots.
std::atomic<U32> s_pageCount{0};

// Installed callbacks; null means the program-file default.
std::atomic<U32 (*)(U32)> s_getCodeType{nullptr};
std::atomic<U32 (*)(U32, U64*)> s_getCodeTypeSpan{nullptr};
std::atomic<I64 (*)(U32, U32)> s_readMemory{nullptr};
std::atomic<void (*)(U32*, U32*, U32*)> s_getExecRange{nullptr};
std::atomic<U32> s_thumbKind{ICACHE_THUMB_2};
std::atomic<U32> s_instEndian{0};
std::atomic<U32> s_dataEndian{0};
std::atomic<TARVO_PF_DECODE_INST> s_pfDecode{nullptr};
std::atomic<U32> s_generation{0};

// Range counts, keyed by the ranges themselves.
std::recursive_mutex& CountMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}
// Hashed: the functions window asks for one count per function.
struct ListKeyHash
{
    size_t operator()(const std::vector<U32>& key) const
    {
        size_t hash = key.size();
        for (const U32 value : key)
            hash = hash * 0x9E3779B97F4A7C15ull + value;
        return hash;
    }
};
QHash<U64, U32> s_rangeCounts; // keyed by lo << 32 | hi
std::unordered_map<std::vector<U32>, U32, ListKeyHash> s_listCounts;

Page* FindPage(U32 addr)
{
    return s_pages[addr >> 16].load(std::memory_order_acquire);
}

Page* GetPage(U32 addr)
{
    std::atomic<Page*>& slot = s_pages[addr >> 16];
    Page* page = slot.load(std::memory_order_acquire);
    if (page) return page;
    Page* created = new Page{};
    if (slot.compare_exchange_strong(page, created, std::memory_order_acq_rel)) {
        s_pageCount.fetch_add(1, std::memory_order_acq_rel);
        return created;
    }
    delete created; // another thread was first
    return page;
}

U32 EntryIndex(U32 addr)
{
    return (addr >> 1) & (kPageEntries - 1);
}

bool IsAddr(I64 addr)
{
    return addr >= 0 && addr <= 0xFFFFFFFFll;
}

void SetEntryInfo(U32 addr, U64 info)
{
    GetPage(addr)->info[EntryIndex(addr)].store(info, std::memory_order_release);
}

// The code type of addr from the open program file's mapping symbols: the nearest one at or
// before addr, bounded by the next one.
U32 ProgramCodeType(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    const ElfWrap::CElfWrapState& s = ElfWrap::State();
    if (s.codeTypeAddrList.isEmpty()) return 0;
    auto known = s.codeTypeByAddr.constFind(addr);
    if (known != s.codeTypeByAddr.cend()) return known.value();
    const int i = ElfWrap::FindCodeTypeBlock(addr);
    if (i < 0 || i + 1 >= s.codeTypeAddrList.size()) return 0;
    const U32 start = s.codeTypeAddrList[i];
    return start <= addr && addr < s.codeTypeAddrList[i + 1] ? s.codeTypeByAddr.value(start, 0) : 0;
}

// ---- IT blocks -----------------------------------------------------------------------------------

struct ItBlock
{
    U32 conds[4] = {};
    U32 length = 0;
    U32 next = 0;

    bool Running() const { return next < length; }
    // Starts a block from the IT byte (first condition << 4 | mask); a zero mask is no IT.
    void Start(U8 it)
    {
        const U32 first = it >> 4, mask = it & 0xF;
        next = length = 0;
        if (mask == 0) return;
        length = (mask & 1) ? 4 : 4 - U32(__builtin_ctz(mask));
        conds[0] = first;
        for (U32 i = 1; i < length; i++)
            conds[i] = (first & ~1u) | ((mask >> (4 - i)) & 1);
    }
    U32 Take() { return conds[next++]; }
};

// Decodes n bytes at start, handing each decoded entry to store(addr, info).
template <typename Store>
void DecodeWithDecoder(TARVO_PF_DECODE_INST decode, U32 set, U32 start, const U8* bytes, U32 n, Store&& store)
{
    ItBlock it;
    for (U32 pos = 0; pos < n;) {
        TARVO_DECODE_RESULT r{};
        const int result = decode(&r, bytes + pos, n - pos, start + pos, set);
        const U32 size = r.u8Size ? r.u8Size : U32(result & 0xFF);
        if (result > 0 && size != 0) {
            U64 info = (size & ICACHE_INFO_SIZE_MASK) | (U64(set) << ICACHE_INFO_MODE_SHIFT);
            for (U32 f = 0; f < 4; f++)
                info |= U64(r.abFlags[f] & 1) << (ICACHE_INFO_FLAGS_SHIFT + f);
            if (r.u8IsCond) {
                info |= ICACHE_INFO_CONDITIONAL;
            } else if (it.Running()) {
                info |= ICACHE_INFO_CONDITIONAL | (U64(it.Take()) << ICACHE_INFO_COND_SHIFT);
            }
            store(start + pos, info);
            if (r.u8IT & 0xF) it.Start(r.u8IT);
            pos += size;
        } else {
            if (it.Running()) it.Take();
            pos += 2;
        }
    }
}

void DecodeFromOpcodes(U32 start, U32 n)
{
    for (U64 a = start; a < U64(start) + n;) {
        const U32 mode = ICACHE_GetInstMode(I64(a));
        const U32 size = ICACHE_GetInstSize(I64(a));
        if (mode != 0 && size != 0) SetEntryInfo(U32(a), (size & ICACHE_INFO_SIZE_MASK) | (U64(mode) << 4));
        a += std::max<U32>(size, 2);
    }
}

struct FUNC_BYTES
{
    U32 start;
    QByteArray bytes;
    U32 set = ICACHE_MODE_THUMB; // the instruction set at start, taken before decoding
};

// Decodes with the decoder in the given instruction set: reads no entry, code type or memory.
template <typename Store>
void DecodeInSet(TARVO_PF_DECODE_INST decode, bool bigEndian, U32 set, U32 start, const U8* bytes, U32 n,
                 Store&& store)
{
    std::vector<U8> code(bytes, bytes + n);
    if (bigEndian) {
        // The decoder takes little-endian instruction order: words for ARM, halfwords for Thumb.
        const U32 unit = set == ICACHE_MODE_ARM ? 4 : 2;
        for (U32 i = 0; i + unit <= n; i += unit)
            std::reverse(code.begin() + i, code.begin() + i + unit);
    }
    DecodeWithDecoder(decode, set, start, code.data(), n, store);
}

// The pre-decoding still to do after ICACHE_BeginInitTable, in groups: the functions whose
// ranges overlap, directly or through others, form one group, decoded in the order the whole
// decoding takes them. A function's decoding reads only the entry at its start and writes only
// entries inside its range, so groups do not touch each other's entries, and the entries of a
// group not yet decoded are all empty: a group decodes into a buffer of its own, with nothing
// but its functions' bytes, and its entries are published together once it is done. A reader
// that needs an entry of a group not yet published decodes that group itself (a group another
// thread is decoding too: both get the same entries, the first to publish them wins), so no
// reader waits for another thread's decoding, and every answer is the whole decoding's.
struct PENDING_GROUP
{
    U64 lo = 0;
    U64 hi = 0;                // the union of its functions' ranges, [lo, hi)
    std::vector<size_t> funcs; // indexes into funcs, in the whole decoding's order
};
// What the pre-decoding reads, unchanged once made: a thread decodes a group without the mutex,
// holding this, and publishes it only while it is still the current one.
struct PENDING_WORK
{
    std::vector<FUNC_BYTES> funcs;
    // Ordered by address (groups do not overlap); order lists them in the order the parts take
    // them, by their first function.
    std::vector<PENDING_GROUP> groups;
    std::vector<size_t> order;
    TARVO_PF_DECODE_INST decode = nullptr;
    bool bigEndian = false;
};
enum GROUP_STATE : U8
{
    GROUP_PENDING, // no thread decodes it
    GROUP_CLAIMED, // a thread decodes it
    GROUP_DONE,    // its entries are published
};
// Guards the state below; never held while decoding nor across a callback. At namespace scope,
// so that it outlives the state it guards and the background guard further down.
std::mutex s_pendingMutex;
std::mutex& PendingMutex()
{
    return s_pendingMutex;
}
std::shared_ptr<const PENDING_WORK> s_work;
std::vector<GROUP_STATE> s_groupState; // per group of s_work
size_t s_groupNext = 0;                // the next of s_work->order a part looks at
size_t s_groupsLeft = 0;               // groups not done
std::atomic<bool> s_pending{false};

// The pool tasks that carry the pre-decoding on, counted so that a clear and the end of the
// process wait for them. Defined after the state they use: at exit they are stopped first.
std::mutex s_taskMutex;
std::condition_variable s_tasksDone;
int s_taskCount = 0;

void StopBackgroundTasks();

struct BACKGROUND_GUARD
{
    ~BACKGROUND_GUARD() { StopBackgroundTasks(); }
};
BACKGROUND_GUARD s_backgroundGuard;

// Groups the functions (in the whole decoding's order) by overlapping ranges.
void GroupFunctions(PENDING_WORK& work)
{
    const std::vector<FUNC_BYTES>& funcs = work.funcs;
    std::vector<size_t> byStart(funcs.size());
    for (size_t i = 0; i < byStart.size(); ++i)
        byStart[i] = i;
    std::stable_sort(byStart.begin(), byStart.end(),
                     [&funcs](size_t a, size_t b) { return funcs[a].start < funcs[b].start; });
    std::vector<PENDING_GROUP>& groups = work.groups;
    for (const size_t i : byStart) {
        const FUNC_BYTES& f = funcs[i];
        const U64 lo = f.start;
        const U64 hi = lo + U64(f.bytes.size());
        if (groups.empty() || lo >= groups.back().hi) groups.push_back({lo, hi, {}});
        PENDING_GROUP& group = groups.back();
        group.hi = std::max(group.hi, hi);
        group.funcs.push_back(i);
    }
    for (PENDING_GROUP& group : groups)
        std::sort(group.funcs.begin(), group.funcs.end());
    work.order.resize(groups.size());
    for (size_t i = 0; i < work.order.size(); ++i)
        work.order[i] = i;
    std::sort(work.order.begin(), work.order.end(),
              [&groups](size_t a, size_t b) { return groups[a].funcs.front() < groups[b].funcs.front(); });
}

void ForgetPendingLocked()
{
    s_work.reset();
    std::vector<GROUP_STATE>().swap(s_groupState);
    s_groupNext = 0;
    s_groupsLeft = 0;
    s_pending.store(false, std::memory_order_release);
}

// A group's entries as its decoding leaves them, one per halfword from its start (0: none).
struct DECODED_GROUP
{
    size_t index = 0;
    std::vector<U64> infos;
};

// Decodes a group into a buffer of its own: reads nothing but the work, takes no lock.
DECODED_GROUP DecodeGroup(const PENDING_WORK& work, size_t index)
{
    const PENDING_GROUP& group = work.groups[index];
    DECODED_GROUP decoded{index, std::vector<U64>(size_t((group.hi - group.lo + 1) / 2), 0)};
    std::vector<U64>& infos = decoded.infos;
    const auto store = [&infos, &group](U32 addr, U64 info) { infos[size_t((addr - group.lo) / 2)] = info; };
    for (const size_t i : group.funcs) {
        const FUNC_BYTES& f = work.funcs[i];
        // A start an earlier function decoded keeps that entry's set, as in the whole decoding.
        const U64 info = infos[size_t((f.start - group.lo) / 2)];
        const U32 set = (info & ICACHE_INFO_SIZE_MASK) != 0 ? U32(info >> ICACHE_INFO_MODE_SHIFT) & 3 : f.set;
        DecodeInSet(work.decode, work.bigEndian, set == ICACHE_MODE_ARM ? ICACHE_MODE_ARM : ICACHE_MODE_THUMB,
                    f.start, reinterpret_cast<const U8*>(f.bytes.constData()), U32(f.bytes.size()), store);
    }
    return decoded;
}

// Publishes a decoded group of work, unless it is done or the work is no longer the current one
// (a clear or another init came); the last group ends the pre-decoding. The caller holds
// PendingMutex.
void PublishGroupLocked(const PENDING_WORK& work, const DECODED_GROUP& decoded)
{
    if (s_work.get() != &work || s_groupState[decoded.index] == GROUP_DONE) return;
    const U64 lo = work.groups[decoded.index].lo;
    for (size_t i = 0; i < decoded.infos.size(); ++i) {
        if (decoded.infos[i] != 0) SetEntryInfo(U32(lo + 2 * i), decoded.infos[i]);
    }
    s_groupState[decoded.index] = GROUP_DONE;
    if (--s_groupsLeft == 0) ForgetPendingLocked();
}

// Claims the next group a part of the pre-decoding takes: the next pending one in order, else
// one another thread is decoding. False when none is left. The caller holds PendingMutex.
bool ClaimNextGroupLocked(std::shared_ptr<const PENDING_WORK>* work, size_t* index)
{
    if (!s_pending.load(std::memory_order_relaxed)) return false;
    const std::vector<size_t>& order = s_work->order;
    while (s_groupNext < order.size() && s_groupState[order[s_groupNext]] != GROUP_PENDING)
        ++s_groupNext;
    if (s_groupNext < order.size()) {
        *index = order[s_groupNext++];
    } else {
        const auto claimed = std::find(s_groupState.begin(), s_groupState.end(), GROUP_CLAIMED);
        if (claimed == s_groupState.end()) return false;
        *index = size_t(claimed - s_groupState.begin());
    }
    s_groupState[*index] = GROUP_CLAIMED;
    *work = s_work;
    return true;
}

// Decodes pending groups until none is left or budgetMs is spent (at least one group; a negative
// budget has no limit). True when none is left.
bool DecodePending(qint64 budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        std::shared_ptr<const PENDING_WORK> work;
        size_t index = 0;
        {
            std::lock_guard<std::mutex> lock(PendingMutex());
            if (!ClaimNextGroupLocked(&work, &index)) return !s_pending.load(std::memory_order_relaxed);
        }
        const DECODED_GROUP decoded = DecodeGroup(*work, index);
        std::lock_guard<std::mutex> lock(PendingMutex());
        PublishGroupLocked(*work, decoded);
        if (!s_pending.load(std::memory_order_relaxed)) return true;
        if (budgetMs >= 0 && clock.elapsed() >= budgetMs) return false;
    }
}

// The addresses this thread last found with no pending group left, while the generation was
// unchanged (a clear or an init changes it): a reader going through a range takes the mutex once
// per group rather than once per entry.
struct KNOWN_DECODED
{
    U32 generation = 0;
    U64 lo = 0;
    U64 hi = 0;
};
thread_local KNOWN_DECODED t_decoded;

bool IsKnownDecoded(U32 addr)
{
    return addr >= t_decoded.lo && addr < t_decoded.hi &&
           t_decoded.generation == s_generation.load(std::memory_order_acquire);
}

// Decodes and publishes the groups not yet published that hold an address of [lo, hi), without
// waiting for a thread that decodes one of them.
void FinishPendingIn(U64 lo, U64 hi)
{
    std::shared_ptr<const PENDING_WORK> work;
    std::vector<size_t> needed;
    KNOWN_DECODED known;
    {
        std::lock_guard<std::mutex> lock(PendingMutex());
        if (!s_pending.load(std::memory_order_acquire)) return;
        work = s_work;
        const std::vector<PENDING_GROUP>& groups = work->groups;
        auto group = std::upper_bound(groups.begin(), groups.end(), lo,
                                      [](U64 addr, const PENDING_GROUP& g) { return addr < g.hi; });
        // From the end of the group before to the start of the first one not needed, every group
        // is decoded once these are.
        known = {s_generation.load(std::memory_order_acquire),
                 group == groups.begin() ? 0 : std::prev(group)->hi, 0};
        for (; group != groups.end() && group->lo < hi; ++group) {
            const size_t index = size_t(group - groups.begin());
            if (s_groupState[index] == GROUP_DONE) continue;
            if (s_groupState[index] == GROUP_PENDING) s_groupState[index] = GROUP_CLAIMED;
            needed.push_back(index);
        }
        known.hi = group == groups.end() ? U64(1) << 32 : group->lo;
    }
    for (const size_t index : needed) {
        const DECODED_GROUP decoded = DecodeGroup(*work, index);
        std::lock_guard<std::mutex> lock(PendingMutex());
        PublishGroupLocked(*work, decoded);
    }
    // Kept only while this work is still pending (else no reader needs it).
    std::lock_guard<std::mutex> lock(PendingMutex());
    if (s_work == work) t_decoded = known;
}

// The functions of the open program file with their bytes from the image, read under the
// debug-information mutex and decoded after it.
std::vector<FUNC_BYTES> CollectFunctions()
{
    std::vector<FUNC_BYTES> funcs;
    QMutexLocker lock(&ElfWrapMutex());
    ELF_FILE* file = _GetCurrentFile();
    if (!file) return funcs;
    const bool relocated = _HasRelocations();
    for (U32 i = 0; i < ELF_GetFuncCnt(file); i++) {
        const int index = ELF_GetFuncSymIdx(file, i);
        if (index < 0) continue;
        const ELF_SYM_HANDLE h = ELF_GetSymHandle(file, U32(index));
        U32 start = ELF_GetSymValue(h) & ~1u;
        const U32 size = ELF_GetSymSize(h);
        if (relocated) start = ELF_LinkToLoadAddr(start, 1, 0);
        if (size == 0 || U64(start) + size > 0x100000000ull) continue;
        const U8* data = ELF_GetImageOffset(start, start + size);
        if (data) funcs.push_back({start, QByteArray(reinterpret_cast<const char*>(data), int(size))});
    }
    return funcs;
}

QByteArray Hex(const char* format, U64 value)
{
    char text[32];
    snprintf(text, sizeof(text), format, static_cast<unsigned long long>(value));
    return text;
}

// Forgets the pending work, so that a running task ends after the group it decodes, and waits
// until every task has ended.
void StopBackgroundTasks()
{
    {
        std::lock_guard<std::mutex> lock(PendingMutex());
        ForgetPendingLocked();
    }
    std::unique_lock<std::mutex> lock(s_taskMutex);
    s_tasksDone.wait(lock, [] { return s_taskCount == 0; });
}

} // namespace

// ---- What the analysis reads -----------------------------------------------------------------------

U64 ICACHE_GetEntryInfo(U32 addr)
{
    // An entry read before the pre-decoding ended answers as after it.
    if (s_pending.load(std::memory_order_acquire) && !IsKnownDecoded(addr))
        FinishPendingIn(addr, U64(addr) + 1);
    const Page* page = FindPage(addr);
    return page ? page->info[EntryIndex(addr)].load(std::memory_order_acquire) : 0;
}

U32 ICACHE_GetCodeType(U32 addr)
{
    U32 (*f)(U32) = s_getCodeType.load();
    return f ? f(addr) : ProgramCodeType(addr);
}

U32 ICACHE_GetCodeTypeSpan(U32 addr, U64* end)
{
    U32 (*f)(U32) = s_getCodeType.load();
    U32 (*span)(U32, U64*) = s_getCodeTypeSpan.load();
    U32 code = 0;
    if (f && !span) {
        *end = U64(addr) + 1;
        code = f(addr);
    } else {
        code = span ? span(addr, end) : ElfWrap::GetCodeTypeSpanAtAddr(addr, end);
    }
    if (*end <= addr) *end = U64(addr) + 1;
    return code;
}

I64 ICACHE_ReadMemory(U32 addr, U32 size)
{
    I64 (*f)(U32, U32) = s_readMemory.load();
    return f ? f(addr, size) : ICACHE_ReadImage(addr, size);
}

U32 ICACHE_GetThumbKind()
{
    return s_thumbKind.load(std::memory_order_relaxed);
}

void ICACHE_GetExecRange(U32* mode, U32* start, U32* end)
{
    void (*f)(U32*, U32*, U32*) = s_getExecRange.load();
    *mode = ICACHE_MODE_THUMB;
    *start = 0;
    *end = 0;
    if (f) f(mode, start, end);
}

// ---- Lifecycle ---------------------------------------------------------------------------------------

void ICACHE_Clear()
{
    s_generation.fetch_add(1, std::memory_order_acq_rel);
    // No pool task writes an entry of the pages freed below.
    StopBackgroundTasks();
    for (U32 i = 0; i < kNumPages && s_pageCount.load(std::memory_order_acquire) > 0; ++i) {
        Page* page = s_pages[i].exchange(nullptr, std::memory_order_acq_rel);
        if (!page) continue;
        s_pageCount.fetch_sub(1, std::memory_order_acq_rel);
        for (std::atomic<char*>& text : page->text)
            delete[] text.load(std::memory_order_relaxed);
        delete page;
    }
    s_getCodeType.store(nullptr);
    s_getCodeTypeSpan.store(nullptr);
    s_readMemory.store(nullptr);
    s_getExecRange.store(nullptr);
    s_thumbKind.store(ICACHE_THUMB_2);
    s_instEndian.store(0);
    s_dataEndian.store(0);
    s_pfDecode.store(nullptr);
    std::lock_guard<std::recursive_mutex> lock(CountMutex());
    s_rangeCounts.clear();
    s_listCounts.clear();
}

U32 ICACHE_GetGeneration()
{
    return s_generation.load(std::memory_order_acquire);
}

int ICACHE_InitTable(const ICACHE_CALLBACKS* callbacks)
{
    ICACHE_BeginInitTable(callbacks);
    ICACHE_ContinueInit(-1);
    return 0;
}

void ICACHE_BeginInitTable(const ICACHE_CALLBACKS* callbacks)
{
    ICACHE_Clear();
    ICACHE_DECODER_INFO info{ICACHE_THUMB_2, 0, 0, nullptr};
    if (callbacks) {
        s_getCodeType.store(callbacks->getCodeType);
        s_getCodeTypeSpan.store(callbacks->getCodeType ? callbacks->getCodeTypeSpan : nullptr);
        s_readMemory.store(callbacks->readMemory);
        s_getExecRange.store(callbacks->getExecRange);
        if (callbacks->getDecoderInfo) callbacks->getDecoderInfo(&info);
    }
    s_thumbKind.store(info.thumbKind);
    s_instEndian.store(info.instEndian);
    s_dataEndian.store(info.dataEndian);
    s_pfDecode.store(info.pfDecode);
    if (!info.pfDecode) qWarning("ICACHE Init: Tarvo API disassembly function pointer is missing!");
    std::vector<FUNC_BYTES> funcs = CollectFunctions();
    if (!info.pfDecode) {
        // Without the decoder each entry is worked out from the opcodes, which reads entries,
        // code types and memory: that is done at once.
        for (const FUNC_BYTES& f : funcs)
            DecodeFromOpcodes(f.start, U32(f.bytes.size()));
        s_generation.fetch_add(1, std::memory_order_acq_rel);
        return;
    }
    // The instruction set of each function as the whole decoding would see it, with no entry
    // decoded yet; the decoding itself then needs nothing but the bytes.
    for (FUNC_BYTES& f : funcs)
        f.set = ICACHE_DecodeMode(f.start) == ICACHE_MODE_ARM ? ICACHE_MODE_ARM : ICACHE_MODE_THUMB;
    auto work = std::make_shared<PENDING_WORK>();
    work->funcs = std::move(funcs);
    work->decode = info.pfDecode;
    work->bigEndian = info.instEndian == 1;
    GroupFunctions(*work);
    std::lock_guard<std::mutex> lock(PendingMutex());
    if (!work->groups.empty()) {
        s_groupState.assign(work->groups.size(), GROUP_PENDING);
        s_groupsLeft = work->groups.size();
        s_work = std::move(work);
        s_pending.store(true, std::memory_order_release);
    }
    // Readers that looked while the callbacks were being installed look again.
    s_generation.fetch_add(1, std::memory_order_acq_rel);
}

bool ICACHE_ContinueInit(qint64 budgetMs)
{
    return !s_pending.load(std::memory_order_acquire) || DecodePending(budgetMs);
}

void ICACHE_ContinueInitInBackground(qint64 partMs)
{
    if (!ICACHE_IsInitPending()) return;
    {
        std::lock_guard<std::mutex> lock(s_taskMutex);
        ++s_taskCount;
    }
    QThreadPool::globalInstance()->start([partMs] {
        while (!ICACHE_ContinueInit(partMs)) {
        }
        // Notified under the lock: once a waiter runs again, this task touches nothing of ours.
        std::lock_guard<std::mutex> lock(s_taskMutex);
        if (--s_taskCount == 0) s_tasksDone.notify_all();
    });
}

bool ICACHE_IsInitPending()
{
    return s_pending.load(std::memory_order_acquire);
}

ICACHE_DECODER_INFO ICACHE_GetDecoderInfo()
{
    return {s_thumbKind.load(), s_instEndian.load(), s_dataEndian.load(), s_pfDecode.load()};
}

void ICACHE_DecodeBlock(U32 start, const U8* bytes, U32 n)
{
    if (!bytes || n == 0 || U64(start) + n > 0x100000000ull) return;
    s_generation.fetch_add(1, std::memory_order_acq_rel);
    // The block overwrites what the pre-decoding gives its addresses: that comes first.
    if (s_pending.load(std::memory_order_acquire)) FinishPendingIn(start, U64(start) + n);
    TARVO_PF_DECODE_INST decode = s_pfDecode.load();
    if (!decode) {
        DecodeFromOpcodes(start, n);
        return;
    }
    const U32 set = ICACHE_GetInstMode(start) == ICACHE_MODE_ARM ? ICACHE_MODE_ARM : ICACHE_MODE_THUMB;
    DecodeInSet(decode, s_instEndian.load() == 1, set, start, bytes, n, &SetEntryInfo);
}

// ---- Texts and entry bits -----------------------------------------------------------------------------

void ICACHE_SetInstText(I64 addr, const char* raw)
{
    if (!IsAddr(addr) || !raw || !*raw || ICACHE_HasInstText(addr)) return;
    const QByteArray text = ICACHE_FormatInstText(U32(addr), raw);
    char* copy = new char[size_t(text.size()) + 1];
    memcpy(copy, text.constData(), size_t(text.size()) + 1);
    std::atomic<char*>& slot = GetPage(U32(addr))->text[EntryIndex(U32(addr))];
    char* expected = nullptr;
    // The first text stays; a racing second one is dropped.
    if (!slot.compare_exchange_strong(expected, copy, std::memory_order_acq_rel)) delete[] copy;
}

namespace {

const char* FindText(I64 addr)
{
    if (!IsAddr(addr)) return nullptr;
    const Page* page = FindPage(U32(addr));
    return page ? page->text[EntryIndex(U32(addr))].load(std::memory_order_acquire) : nullptr;
}

} // namespace

QString ICACHE_GetInstText(I64 addr)
{
    const char* text = FindText(addr);
    return text ? QString::fromLatin1(text) : QString(QLatin1String(""));
}

bool ICACHE_HasInstText(I64 addr)
{
    return FindText(addr) != nullptr;
}

bool ICACHE_IsConditional(I64 addr)
{
    if (!IsAddr(addr)) return false;
    const U64 info = ICACHE_GetEntryInfo(U32(addr));
    return (info & ICACHE_INFO_SIZE_MASK) != 0 && (info & ICACHE_INFO_CONDITIONAL) != 0;
}

U32 ICACHE_GetCondition(I64 addr)
{
    if (!IsAddr(addr)) return 0;
    return U32(ICACHE_GetEntryInfo(U32(addr)) >> ICACHE_INFO_COND_SHIFT) & 0xF;
}

// ---- Range counts ---------------------------------------------------------------------------------------

U32 ICACHE_CountInstructions(I64 lo, I64 hi)
{
    if (!IsAddr(lo) || hi < lo || U64(hi - lo) > kMaxRange) return 0;
    const U64 key = U64(lo) << 32 | U64(std::min<I64>(hi, 0xFFFFFFFFll));
    {
        std::lock_guard<std::recursive_mutex> lock(CountMutex());
        auto it = s_rangeCounts.constFind(key);
        if (it != s_rangeCounts.cend()) return it.value();
    }
    // Counted without the mutex: the code-type callback may query the debug information.
    CCodeAddrTest code;
    const U32 count = ICACHE_CountInstructionsWith(code, lo, hi);
    std::lock_guard<std::recursive_mutex> lock(CountMutex());
    // A count another thread stored meanwhile stays.
    auto stored = s_rangeCounts.constFind(key);
    if (stored == s_rangeCounts.cend()) stored = s_rangeCounts.insert(key, count);
    return stored.value();
}

U32 ICACHE_CountInstructionsWith(CCodeAddrTest& code, I64 lo, I64 hi)
{
    if (!IsAddr(lo) || hi < lo || U64(hi - lo) > kMaxRange) return 0;
    U32 count = 0;
    for (I64 a = lo; a < hi; a += 2) {
        if (code.IsCode(a)) count++;
    }
    return count;
}

U32 ICACHE_CountInstructionsList(const U32* pairs, U32 n)
{
    if (!pairs || n == 0) return 0;
    // A list of one range counts as that range, which is remembered on its own.
    if (n == 1) return ICACHE_CountInstructions(pairs[0], pairs[1]);
    std::vector<U32> key(pairs, pairs + 2 * size_t(n));
    {
        std::lock_guard<std::recursive_mutex> lock(CountMutex());
        auto it = s_listCounts.find(key);
        if (it != s_listCounts.end()) return it->second;
    }
    U32 count = 0;
    for (U32 i = 0; i < n; i++)
        count += ICACHE_CountInstructions(pairs[2 * i], pairs[2 * i + 1]);
    std::lock_guard<std::recursive_mutex> lock(CountMutex());
    return s_listCounts.emplace(std::move(key), count).first->second;
}

// ---- Text formatting ------------------------------------------------------------------------------------

bool ICACHE_ParseNumber(const QByteArray& text, I64* value)
{
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size() || text.size() - i > 16) return false;
    U64 v = 0;
    for (; i < text.size(); i++) {
        const char c = text[i];
        const int digit = HexDigitValue(c);
        if (digit < 0 || digit >= base) return false;
        v = v * U64(base) + U64(digit);
    }
    if (v > 0xFFFFFFFFull) return false;
    *value = negative ? -I64(v) : I64(v);
    return true;
}

QByteArray ICACHE_GetSymbolicAddr(I64 t)
{
    if (t == -1) return QByteArray();
    if (IsAddr(t)) {
        QMutexLocker lock(&ElfWrapMutex());
        // The function the address is in, not one inlined there, named as gdb names it with
        // demangled names.
        ELF_SYM_HANDLE h = ElfWrap::GetFuncAtAddr(U32(t), true);
        if (h == 0) h = ElfWrap::GetElfSymAtAddr(U32(t));
        if (h != 0) {
            I64 s = ElfWrap::GetSymAddress(h);
            if (s >= 0 && ElfWrap::IsFunctionSym(h)) s &= ~1ll;
            const QByteArray name = ElfWrap::GetSymFullName(h).toLatin1();
            if (s >= 0 && s <= t && !name.isEmpty()) {
                QByteArray form = "<" + name + ">";
                if (t != s) form += "+" + Hex("0x%llX", U64(t - s));
                return form + " ;" + Hex("%llX", U64(t));
            }
        }
    }
    return Hex("0x%.8llX", U64(t) & 0xFFFFFFFFull);
}

QByteArray ICACHE_FormatInstText(U32 a, const char* raw)
{
    QByteArray text(raw ? raw : "");
    const int blank = text.indexOf(' ');
    if (blank >= 0) {
        const QByteArray mnemonic = text.left(blank).trimmed();
        const QByteArray operands = text.mid(blank + 1).trimmed();
        text = mnemonic + CUtil::GetIndentString(8 - int(mnemonic.size())) + operands;
    }
    const int semicolon = text.indexOf(';');
    if (semicolon >= 0) text.truncate(semicolon);

    const int first = text.indexOf(' ');
    if (first < 0) return text;
    int start = first;
    while (start < text.size() && text[start] == ' ')
        start++;
    I64 n = 0;
    if (start < text.size() && text[start] == '#') {
        int end = text.indexOf(' ', start);
        if (end < 0) end = int(text.size());
        if (ICACHE_ParseNumber(text.mid(start + 1, end - start - 1), &n)) {
            const I64 t = I64(a) + 4 + n;
            if (t >= 0 && t <= 0xFFFFFFFEll) text.replace(start, end - start, ICACHE_GetSymbolicAddr(t));
        }
        return text;
    }
    const int pc = text.indexOf("PC, #");
    if (pc < 0) return text;
    const int num = pc + 5;
    int end = text.indexOf(']', num);
    if (end < 0) end = text.indexOf(' ', num);
    if (end < 0) end = int(text.size());
    if (ICACHE_ParseNumber(text.mid(num, end - num), &n))
        text.replace(pc, end - pc, Hex("0x%.8llX", U64(I64(a) + 4 + n) & 0xFFFFFFFFull));
    return text;
}
