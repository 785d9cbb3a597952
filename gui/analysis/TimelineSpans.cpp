#include "gui/analysis/TimelineSpans.h"

#include "app/ByteOrder.h"
#include "elf/ArmInst.h"
#include "elf/ELF.h"
#include "elf/ElfWrap.h"
#include "elf/ElfWrapMutex.h"
#include "script/Plugin.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

// A list of plain records that starts with room for 4 and doubles whenever an append would leave
// it full. The block grows with realloc, which moves the pages of a large block instead of copying
// them. When memory runs out the record is not appended and the list stays as it was.
template <typename T> class CTlGrowList
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    CTlGrowList() = default;
    CTlGrowList(const CTlGrowList&) = delete;
    CTlGrowList& operator=(const CTlGrowList&) = delete;
    ~CTlGrowList() { Release(); }

    void Append(const T& item)
    {
        if (m_count + 1 >= m_capacity) {
            const U32 capacity = m_capacity == 0 ? 4 : m_capacity * 2;
            T* items = static_cast<T*>(std::realloc(m_items, size_t(capacity) * sizeof(T)));
            if (!items) return;
            m_items = items;
            m_capacity = capacity;
        }
        m_items[m_count++] = item;
    }
    void Release()
    {
        std::free(m_items);
        m_items = nullptr;
        m_count = 0;
        m_capacity = 0;
    }
    U32 Count() const { return m_count; }
    U32 Capacity() const { return m_capacity; }
    T* Data() { return m_items; }
    const T* Data() const { return m_items; }
    T& operator[](U32 i) { return m_items[i]; }
    const T& operator[](U32 i) const { return m_items[i]; }
    T& Back() { return m_items[m_count - 1]; }
    void PopBack() { --m_count; }
    void Truncate(U32 count) { m_count = std::min(m_count, count); }

private:
    T* m_items = nullptr;
    U32 m_count = 0;
    U32 m_capacity = 0;
};

// A level's span table: the records in blocks laid out as TL_SpanBlock gives them. It starts with
// room for 4 and doubles whenever an append would leave it full, by adding a block as large as all
// before it; no record ever moves. When memory runs out the record is not appended and the table
// stays as it was.
class CTlSpanList
{
public:
    CTlSpanList() = default;
    CTlSpanList(const CTlSpanList&) = delete;
    CTlSpanList& operator=(const CTlSpanList&) = delete;
    ~CTlSpanList() { Release(); }

    void Append(const TL_FRAME_INFO& item)
    {
        if (m_count + 1 >= Capacity64()) {
            if (m_blockCount == TL_MAX_SPAN_BLOCKS) return;
            const U64 size = m_blockCount == 0 ? 4 : Capacity64();
            auto* block = static_cast<TL_FRAME_INFO*>(std::malloc(size * sizeof(TL_FRAME_INFO)));
            if (!block) return;
            m_blocks[m_blockCount++] = block;
        }
        (*this)[m_count++] = item;
    }
    void Release()
    {
        for (U32 b = 0; b < m_blockCount; ++b)
            std::free(m_blocks[b]);
        m_blockCount = 0;
        m_count = 0;
    }
    U32 Count() const { return m_count; }
    U32 Capacity() const { return U32(std::min<U64>(Capacity64(), 0xFFFFFFFF)); }
    TL_SPAN_BLOCKS Blocks() const { return TL_SPAN_BLOCKS{m_blocks}; }
    TL_FRAME_INFO& operator[](U32 i)
    {
        U32 offset;
        const U32 block = TL_SpanBlock(i, &offset);
        return m_blocks[block][offset];
    }
    const TL_FRAME_INFO& operator[](U32 i) const { return Blocks()[i]; }
    TL_FRAME_INFO& Back() { return (*this)[m_count - 1]; }
    void PopBack() { --m_count; }
    void Truncate(U32 count) { m_count = std::min(m_count, count); }

private:
    U64 Capacity64() const { return m_blockCount == 0 ? 0 : U64(2) << m_blockCount; }

    TL_FRAME_INFO* m_blocks[TL_MAX_SPAN_BLOCKS] = {};
    U32 m_blockCount = 0;
    U32 m_count = 0;
};

constexpr U8 kTlTopLevel = 254;
constexpr TL_FRAME_INFO kTlNoFrame = {TL_LEVEL_NONE, 0, 0, 0};

struct TL_STATE
{
    // Function table and what it was built from
    ELF_FILE* file = nullptr;
    std::vector<TL_FUNC_INFO> funcs;
    std::vector<U8> vectorTargets; // per function: 1 when the vector table points at its start
    std::vector<U32> symbolMap;    // symbol-table index to function index
    U32 symbolCount = 0;
    TL_TASK_SWITCH_LIST taskSwitches{};

    // Spans
    CTlSpanList tables[TL_LEVEL_COUNT];
    CTlGrowList<TL_SEGMENT> segments;
    U64 total = 0;
    U64 now = 0;
    U8 base = 0;
    U8 top = 0;

    // Reconstruction
    U32 pc = TL_NO_PC;
    U32 prevPc = TL_NO_PC;
    U32 func = TL_NO_FUNCTION;
    U32 prevFunc = TL_NO_FUNCTION;
    U64 counter = 0;
    U8 level = TL_FIRST_LEVEL;
    U8 lowest = TL_LEVEL_NONE;
    U8 highest = 0;
    U64 descent[TL_LEVEL_COUNT] = {};
    TL_FRAME_INFO frames[TL_LEVEL_COUNT] = {};
    TL_SEGMENT segment{};
};

TL_STATE& TlState()
{
    static TL_STATE state;
    return state;
}

bool TlIsFunc(U32 func)
{
    return func < TlState().funcs.size();
}

U64 TlPosition()
{
    return TlState().counter - 1;
}

// A frame that was never opened has level 255, so closing it stores nothing.
void TlClearFrames()
{
    TL_STATE& s = TlState();
    for (TL_FRAME_INFO& f : s.frames)
        f = kTlNoFrame;
}

void TlOpenFrame(U8 level, U64 secondTime, U32 func)
{
    TlState().frames[level] = {level, func, 0, secondTime};
}

void TlOpenFrame(U8 level, U64 secondTime)
{
    TlOpenFrame(level, secondTime, TlState().func);
}

U8 TlLevelDown(U8 level)
{
    return level > 0 ? U8(level - 1) : level;
}

U8 TlLevelUp(U8 level)
{
    return level < kTlTopLevel ? U8(level + 1) : level;
}

U8 TlClampLevel(int level)
{
    return U8(std::clamp(level, 0, int(kTlTopLevel)));
}

// First index of a table whose key is not below value, for keys ascending.
template <typename Key> U32 TlLowerBound(const CTlSpanList& table, U64 value, Key key)
{
    U32 lo = 0;
    U32 n = table.Count();
    while (n != 0) {
        const U32 half = n / 2;
        if (key(table[lo + half]) < value) {
            lo += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    return lo;
}

U64 TlSecondTime(const TL_FRAME_INFO& f)
{
    return f.secondTime;
}

U64 TlFirstTime(const TL_FRAME_INFO& f)
{
    return f.firstTime;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Set-up and teardown

int TL_Exit()
{
    TL_Reset();
    TL_STATE& s = TlState();
    std::vector<TL_FUNC_INFO>().swap(s.funcs);
    std::vector<U8>().swap(s.vectorTargets);
    std::vector<U32>().swap(s.symbolMap);
    s.symbolCount = 0;
    s.file = nullptr;
    s.taskSwitches = {};
    return 0;
}

int TL_Init()
{
    TL_Exit();
    TL_STATE& s = TlState();
    QMutexLocker lock(&ElfWrapMutex());
    s.file = ElfWrap::GetElfFile();
    s.symbolCount = s.file ? ELF_GetSymCnt(s.file) : 0;
    if (s.symbolCount) s.symbolMap.assign(s.symbolCount, 0);
    return TL_BuildFuncTable();
}

namespace {

// Marks the functions that the vector table enters, so that an exception is told from a call or
// return that happens to precede it. The table is taken at the lowest load address of the image:
// the stack pointer, then Thumb addresses of function starts or 0, as far as they go.
void TlFindVectorTargets(ELF_FILE* file)
{
    TL_STATE& s = TlState();
    s.vectorTargets.assign(s.funcs.size(), 0);
    constexpr U32 kLoadSegment = 1;
    constexpr U32 kMaxVectors = 512;
    const U8* table = nullptr;
    U32 tableAddr = 0xFFFFFFFF;
    U32 tableSize = 0;
    for (U32 seg = 0; seg < ELF_GetSegCnt(file); ++seg) {
        if (ELF_GetSegType(file, seg) != kLoadSegment || ELF_GetSegFileSize(file, seg) < 8) continue;
        const U8* data = ELF_GetSegData(file, seg);
        if (!data || ELF_GetSegPAddr(file, seg) >= tableAddr) continue;
        table = data;
        tableAddr = ELF_GetSegPAddr(file, seg);
        tableSize = ELF_GetSegFileSize(file, seg);
    }
    if (!table) return;
    // Function starts, sorted, to look the entries up in.
    std::vector<std::pair<U32, U32>> starts;
    for (U32 i = 0; i < s.funcs.size(); ++i)
        if (s.funcs[i].end > s.funcs[i].start) starts.emplace_back(s.funcs[i].start, i);
    std::sort(starts.begin(), starts.end());
    auto funcAt = [&](U32 addr) {
        const auto it = std::lower_bound(starts.begin(), starts.end(), std::make_pair(addr, 0u));
        return it != starts.end() && it->first == addr ? it->second : TL_NO_FUNCTION;
    };
    const bool bigEndian = ELF_IsBigEndian(file);
    const U32 count = std::min(tableSize / 4, kMaxVectors);
    // Entry 1 is the reset handler, which is never returned from; the handlers follow it.
    for (U32 i = 1; i < count; ++i) {
        const U32 entry = U32(ByteOrderLoad(table + 4 * i, 4, bigEndian));
        if (entry == 0) continue;
        const U32 func = (entry & 1) ? funcAt(ELF_LinkToLoadAddr(entry, 1, 0) & ~1u) : TL_NO_FUNCTION;
        if (func == TL_NO_FUNCTION) break;
        if (i > 1) s.vectorTargets[func] = 1;
    }
}

} // namespace

int TL_BuildFuncTable()
{
    TL_STATE& s = TlState();
    QMutexLocker lock(&ElfWrapMutex());
    const U32 count = s.file ? ELF_GetFuncCnt(s.file) : 0;
    s.funcs.assign(count, TL_FUNC_INFO{});
    for (U32 i = 0; i < count; ++i) {
        TL_FUNC_INFO& f = s.funcs[i];
        f.symbol = U32(ELF_GetFuncSymIdx(s.file, i));
        const ELF_SYM_HANDLE h = ELF_GetSymHandle(s.file, f.symbol);
        // Without relocations the translation gives the address back unchanged.
        f.start = ELF_LinkToLoadAddr(ELF_GetSymValue(h), 1, 0) & ~1u;
        f.end = f.start + ELF_GetSymSize(h);
        if (f.symbol < s.symbolCount) s.symbolMap[f.symbol] = i;
    }
    if (s.file) TlFindVectorTargets(s.file);
    return 0;
}

int TL_Reset()
{
    TL_STATE& s = TlState();
    for (CTlSpanList& table : s.tables)
        table.Release();
    s.segments.Release();
    for (TL_FUNC_INFO& f : s.funcs)
        f.flags = 0;
    s.total = 0;
    s.now = 0;
    s.base = 0;
    s.top = 0;
    s.pc = s.prevPc = TL_NO_PC;
    s.func = s.prevFunc = TL_NO_FUNCTION;
    s.counter = 0;
    s.level = TL_FIRST_LEVEL;
    s.lowest = TL_LEVEL_NONE;
    s.highest = 0;
    std::fill(std::begin(s.descent), std::end(s.descent), 0);
    TlClearFrames();
    s.segment = {};
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Reconstruction

namespace {

U32 TL_GetFuncIndex(U32 pc)
{
    TL_STATE& s = TlState();
    if (TlIsFunc(s.func) && pc >= s.funcs[s.func].start && pc < s.funcs[s.func].end) return s.func;
    int symbol;
    {
        QMutexLocker lock(&ElfWrapMutex());
        // A file opened since the table was built numbers its symbols differently.
        ELF_FILE* file = ElfWrap::GetElfFile();
        if (!file || file != s.file) return TL_NO_FUNCTION;
        symbol = ELF_GetFuncSymIdxAtAddr(file, pc);
    }
    if (U32(symbol) >= s.symbolCount) return TL_NO_FUNCTION;
    const U32 func = s.symbolMap[U32(symbol)];
    return TlIsFunc(func) ? func : TL_NO_FUNCTION;
}

void TL_UpdateBounds()
{
    TL_STATE& s = TlState();
    s.base = kTlTopLevel;
    s.top = 0;
    for (U32 level = 0; level < TL_LEVEL_COUNT; ++level) {
        if (s.tables[level].Count() == 0) continue;
        s.base = std::min(s.base, U8(level));
        s.top = std::max(s.top, U8(level));
    }
    s.total = 0;
    for (U32 level = s.base; level <= s.top; ++level)
        s.total += s.tables[level].Count();
    s.now = s.counter;
}

int TL_AddSpan(const TL_FRAME_INFO& frame)
{
    TL_STATE& s = TlState();
    if (frame.level >= TL_LEVEL_NONE || frame.firstTime <= frame.secondTime) return -1;
    s.tables[frame.level].Append(frame);
    s.base = std::min(s.base, U8(frame.level));
    s.top = std::max(s.top, U8(frame.level));
    return 0;
}

int TL_CloseFrame(U8 level)
{
    TL_STATE& s = TlState();
    s.frames[level].firstTime = TlPosition();
    return TL_AddSpan(s.frames[level]);
}

// Moves the spans of levels lo..hi opened at or after `from` by d levels; those that would leave
// 0..254 stay.
void TL_ShiftLevels(U8 lo, U8 hi, U64 from, int d)
{
    TL_STATE& s = TlState();
    auto move = [&](int level) {
        CTlSpanList& source = s.tables[level];
        CTlSpanList& target = s.tables[level + d];
        const U32 first = TlLowerBound(source, from, &TlSecondTime);
        for (U32 i = first; i < source.Count(); ++i) {
            TL_FRAME_INFO f = source[i];
            f.level = U32(level + d);
            target.Append(f);
        }
        if (first < source.Count()) {
            source.Truncate(first);
            s.base = std::min(s.base, U8(level + d));
            s.top = std::max(s.top, U8(level + d));
        }
    };
    if (d > 0) {
        for (int level = std::min(int(hi), int(kTlTopLevel) - d); level >= int(lo); --level)
            move(level);
    } else if (d < 0) {
        for (int level = std::max(int(lo), -d); level <= int(hi) && level <= int(kTlTopLevel); ++level)
            move(level);
    }
}

// Appends a segment and lines its outermost level up with the segment before it.
void TL_PushSegment(const TL_SEGMENT& record)
{
    TL_STATE& s = TlState();
    s.segments.Append(record);
    const U32 n = s.segments.Count();
    if (n < 2) return;
    const TL_SEGMENT& before = s.segments[n - 2];
    // A segment that reached no level (a task switch at the first PC) has nothing to line up with.
    if (before.lowestLevel == TL_LEVEL_NONE || s.lowest == TL_LEVEL_NONE) return;
    const int d = int(before.lowestLevel) - int(s.lowest);
    TL_ShiftLevels(s.base, s.top, before.end, d);
    TL_SEGMENT& added = s.segments.Back();
    added.lowestLevel = TlClampLevel(int(added.lowestLevel) + d);
    added.highestLevel = TlClampLevel(int(added.highestLevel) + d);
}

// Stores every open frame with its older bound at the current position plus extra and saves the
// current segment.
void TL_FlushFrames(U64 extra)
{
    TL_STATE& s = TlState();
    const U64 end = TlPosition() + extra;
    for (U32 level = s.lowest; level <= s.level && level < TL_LEVEL_NONE; ++level) {
        TL_FRAME_INFO f = s.frames[level];
        f.firstTime = end;
        TL_AddSpan(f);
    }
    s.segment.lowestLevel = s.lowest;
    s.segment.highestLevel = s.highest;
    s.segment.end = end;
    TL_PushSegment(s.segment);
}

// Reopens the frames that the previous chunk stored open at its end and takes back its segment.
void TL_ResumeState()
{
    TL_STATE& s = TlState();
    TlClearFrames();
    s.level = TL_FIRST_LEVEL;
    s.lowest = TL_LEVEL_NONE;
    s.highest = 0;
    s.pc = s.prevPc = TL_NO_PC;
    s.func = s.prevFunc = TL_NO_FUNCTION;
    U32 found = 0;
    if (s.now != 0) {
        for (U32 level = s.base; level < TL_LEVEL_NONE && level <= s.top; ++level) {
            const CTlSpanList& table = s.tables[level];
            if (table.Count() == 0) break;
            const TL_FRAME_INFO& last = table[table.Count() - 1];
            if (!(last.secondTime < s.counter && last.firstTime >= s.counter)) break;
            s.frames[level] = last;
            ++found;
        }
        // With no frame open at the end there is nothing to continue: the chunk starts afresh.
        if (found != 0) {
            s.level = U8(s.base + found - 1);
            s.lowest = s.base;
            s.highest = s.level;
            s.frames[s.level].level = s.level;
            s.func = s.prevFunc = s.frames[s.level].function;
            for (U32 level = s.lowest; level <= s.level; ++level)
                s.tables[level].PopBack();
            TL_UpdateBounds();
        }
    }
    if (s.segments.Count() != 0) {
        s.segment = s.segments.Back();
        s.segments.PopBack();
        // The segment goes on: the levels its earlier chunks reached still count for it.
        if (found != 0) s.highest = std::max(s.highest, s.segment.highestLevel);
    }
}

// A function the vector table enters or that was entered as a handler already.
bool TlIsHandler(U32 func)
{
    const TL_STATE& s = TlState();
    if (!TlIsFunc(func)) return false;
    return (s.funcs[func].flags & TL_FUNC_EXCEPTION_HANDLER) ||
           (func < s.vectorTargets.size() && s.vectorTargets[func]);
}

bool TlIsReturn(U32 pc)
{
    return ICACHE_IsPopPC(pc) || (ICACHE_IsBxLr(pc) && !ICACHE_IsCall(pc));
}

// A call through a register followed by a handler's first instruction: its target is unknown
// here, so whether the call entered the handler or an exception was taken before the called
// function's first instruction is told by the newer PCs, seen already. A handler the vector table
// enters is taken as entered by an exception, as code seldom calls one itself, unless the frame
// it returned into (one level below, still open) is the calling function's: then it returned right
// after the call, so the call entered it. Taken by an exception, it returns into the called
// function instead.
bool TlIsRegisterCallException()
{
    const TL_STATE& s = TlState();
    if (!TlIsFunc(s.prevFunc) || s.prevFunc >= s.vectorTargets.size() || !s.vectorTargets[s.prevFunc])
        return false;
    const int below = int(s.level) - 1;
    const bool returnedToCaller = below >= int(s.lowest) && s.frames[below].function == s.func;
    return !returnedToCaller;
}

int TL_ClassifyStep()
{
    TL_STATE& s = TlState();
    if (s.func == s.prevFunc) return TL_STEP_NONE;
    if (s.prevFunc == TL_NO_FUNCTION && s.prevPc == TL_NO_PC) return TL_STEP_RETURN;
    const U32 c = s.pc;
    const U32 p = s.prevPc;
    const bool prevKnown = TlIsFunc(s.prevFunc);
    const bool atStart = prevKnown && p == s.funcs[s.prevFunc].start;
    // Exceptions come first: one taken right after a call or return looks like that call or
    // return, and one returned from into a called function's first instruction like a jump.
    if (atStart) {
        const bool call = ICACHE_IsCall(c);
        const bool ret = !call && TlIsReturn(c);
        const I64 direct = ICACHE_GetBranchTarget(c);
        const bool handlerReturn = ret && TlIsHandler(s.func);
        if (call && direct < 0) {
            if (TlIsRegisterCallException()) return TL_STEP_EXCEPTION_AFTER_CALL;
        } else if (TlIsHandler(s.prevFunc)) {
            // A handler's return into another handler chains the two: left to the rules below.
            const bool branchedHere = direct == I64(p) || (ICACHE_IsBranchExchange(c) && !ret);
            if (call && !branchedHere) return TL_STEP_EXCEPTION_AFTER_CALL;
            if (ret && !handlerReturn) return TL_STEP_EXCEPTION_AFTER_RETURN;
        } else if (handlerReturn) {
            return TL_STEP_RETURN;
        }
    }
    if (ICACHE_IsPopPC(c)) return atStart ? TL_STEP_JUMP : TL_STEP_RETURN;
    if (ICACHE_IsBxLr(c)) {
        if (ICACHE_IsCall(c)) return TL_STEP_CALL;
        if (!atStart) return TL_STEP_RETURN;
        return s.funcs[s.prevFunc].flags & TL_FUNC_EXCEPTION_HANDLER ? TL_STEP_JUMP : TL_STEP_RETURN;
    }
    if (ICACHE_IsCall(c)) return TL_STEP_CALL;
    const I64 target = ICACHE_GetBranchTarget(c);
    const bool targetInPrev =
        prevKnown && target >= I64(s.funcs[s.prevFunc].start) && target < I64(s.funcs[s.prevFunc].end);
    const I64 distance = I64(c) - I64(p);
    if (targetInPrev || (distance >= -4 && distance <= 4) || !atStart || ICACHE_IsBranchExchange(c))
        return TL_STEP_JUMP;
    return TL_STEP_EXCEPTION;
}

// After a call seen backwards: makes sure the caller's frame is the open one at this level.
void TL_CheckCaller(U32 func)
{
    TL_STATE& s = TlState();
    if (s.level < s.lowest) {
        // The caller was running already when the segment began.
        TlOpenFrame(s.level, s.segment.start, func);
        return;
    }
    if (s.frames[s.level].level == s.level && s.frames[s.level].function == func) return;
    // Another function held this level: it ends where the level last descended.
    const U64 t = std::max(s.descent[s.level], s.segment.start);
    const U8 closed = s.level;
    const bool stored = TL_CloseFrame(closed) == 0;
    s.level = TlLevelUp(TlLevelDown(s.level));
    TlOpenFrame(s.level, t, func);
    if (stored) s.tables[closed].Back().firstTime = t;
}

void TL_CheckCaller()
{
    TL_CheckCaller(TlState().func);
}

void TL_CheckTaskSwitch(int kind)
{
    TL_STATE& s = TlState();
    if (kind != TL_STEP_RETURN) return;
    const U32 start = TlIsFunc(s.func) ? s.funcs[s.func].start : 0xFFFFFFFF;
    const TL_TASK_SWITCH_LIST& list = s.taskSwitches;
    if (std::find(list.addresses, list.addresses + list.count, start) == list.addresses + list.count) return;
    const U64 position = TlPosition();
    TL_FlushFrames(0);
    TlClearFrames();
    s.level = TL_FIRST_LEVEL;
    s.lowest = TL_LEVEL_NONE;
    s.highest = 0;
    s.prevFunc = TL_NO_FUNCTION;
    s.prevPc = TL_NO_PC;
    s.segment.function = s.func;
    s.segment.end = position;
    s.segment.start = position;
}

void TL_ApplyStep(int kind)
{
    TL_STATE& s = TlState();
    const U64 position = TlPosition();
    switch (kind) {
    case TL_STEP_RETURN:
        s.descent[s.level] = position;
        s.level = TlLevelUp(s.level);
        TlOpenFrame(s.level, position);
        break;
    case TL_STEP_JUMP:
        TL_CloseFrame(s.level);
        s.level = TlLevelUp(TlLevelDown(s.level));
        TlOpenFrame(s.level, position);
        break;
    case TL_STEP_CALL:
    case TL_STEP_EXCEPTION:
        TL_CloseFrame(s.level);
        s.level = TlLevelDown(s.level);
        TL_CheckCaller();
        if (kind == TL_STEP_EXCEPTION && TlIsFunc(s.prevFunc) && s.funcs[s.prevFunc].flags == 0)
            s.funcs[s.prevFunc].flags = TL_FUNC_EXCEPTION_HANDLER;
        break;
    case TL_STEP_EXCEPTION_AFTER_CALL: {
        // Down out of the handler into the function called, which the handler interrupted before
        // its first instruction, then down once more into its caller.
        TL_CloseFrame(s.level);
        s.level = TlLevelDown(s.level);
        const I64 target = ICACHE_GetBranchTarget(s.pc);
        U32 callee = target >= 0 ? TL_GetFuncIndex(U32(target)) : TL_NO_FUNCTION;
        if (callee == TL_NO_FUNCTION && s.level >= s.lowest && s.frames[s.level].level == s.level)
            callee = s.frames[s.level].function;
        if (callee != TL_NO_FUNCTION) {
            TL_CheckCaller(callee);
            TL_CloseFrame(s.level);
            s.level = TlLevelDown(s.level);
        }
        TL_CheckCaller();
        s.funcs[s.prevFunc].flags = TL_FUNC_EXCEPTION_HANDLER;
        break;
    }
    case TL_STEP_EXCEPTION_AFTER_RETURN:
        // Down out of the handler into the function returned to, then up into the one returning.
        TL_CloseFrame(s.level);
        s.level = TlLevelDown(s.level);
        s.descent[s.level] = position;
        s.level = TlLevelUp(s.level);
        TlOpenFrame(s.level, position);
        s.funcs[s.prevFunc].flags = TL_FUNC_EXCEPTION_HANDLER;
        break;
    default:
        break;
    }
}

// The task-switch addresses, asked of the RTOS plugin until it gives some.
void TlFetchTaskSwitches()
{
    TL_STATE& s = TlState();
    if (s.taskSwitches.count != 0) return;
    const PLUGIN_API& api = Plugin::GetApi();
    if (!api.GetTaskInfo || !api.SetTimelineHook) return;
    TL_TASK_SWITCH_LIST list{};
    api.SetTimelineHook(&list);
    // The plugin is outside code: the list holds no more than its 16 entries whatever it says.
    list.count = std::min<U32>(list.count, TL_MAX_TASK_SWITCHES);
    s.taskSwitches = list;
}

void TlShiftCurrent(U32 pc)
{
    TL_STATE& s = TlState();
    s.prevPc = s.pc;
    s.prevFunc = s.func;
    s.func = TL_GetFuncIndex(pc);
    s.pc = pc;
    if (s.prevFunc != TL_NO_FUNCTION) {
        s.highest = std::max(s.highest, s.level);
        s.lowest = std::min(s.lowest, s.level);
    }
}

} // namespace

int TL_AddTraceSamples(U32 count, const U32* pcs)
{
    if (count == 0 || !pcs) return -1;
    TL_STATE& s = TlState();
    TlFetchTaskSwitches();
    TL_ResumeState();
    TL_UpdateBounds();
    for (U32 i = 0; i < count; ++i) {
        ++s.counter;
        TlShiftCurrent(pcs[i]);
        const int kind = TL_ClassifyStep();
        TL_CheckTaskSwitch(kind);
        TL_ApplyStep(kind);
    }
    TlShiftCurrent(pcs[count - 1]);
    TL_FlushFrames(1);
    TL_UpdateBounds();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Queries

int TL_GetSpan(U8 k, U32 i, TL_FRAME_INFO* out)
{
    const TL_STATE& s = TlState();
    const U8 level = U8(s.base + k);
    if (level == TL_LEVEL_NONE || !out || i >= s.tables[level].Count()) return -1;
    const TL_FRAME_INFO& f = s.tables[level][i];
    out->level = U32(level - s.base);
    out->function = f.function;
    out->firstTime = f.firstTime < s.now ? s.now - f.firstTime : 0;
    out->secondTime = f.secondTime < s.now ? s.now - f.secondTime : 0;
    return 0;
}

int TL_FindSpan(U8 level, U64 pos)
{
    const TL_STATE& s = TlState();
    if (level >= TL_LEVEL_NONE) return -1;
    const CTlSpanList& table = s.tables[level];
    if (table.Count() == 0) return -1;
    U32 i = TlLowerBound(table, pos, &TlSecondTime);
    if (i < table.Count() && table[i].secondTime == pos) return int(i);
    if (i == 0) return -1;
    return int(std::min(i - 1, table.Count() - 1));
}

int TL_GetSpanRange(U8 level, U64 hi, U64 lo, U64* first, U64* last)
{
    const TL_STATE& s = TlState();
    if (level >= TL_LEVEL_NONE) return -1;
    const CTlSpanList& table = s.tables[level];
    if (table.Count() == 0) return -1;
    const U32 end = TlLowerBound(table, hi, &TlSecondTime);
    const U32 begin = TlLowerBound(table, lo, &TlFirstTime);
    if (end == 0 || begin >= end) return -1;
    if (first) *first = begin;
    if (last) *last = end - 1;
    return 0;
}

int TL_FindSegment(U64 pos)
{
    const TL_STATE& s = TlState();
    const U32 n = s.segments.Count();
    const TL_SEGMENT* list = s.segments.Data();
    const U32 i =
        U32(std::partition_point(list, list + n, [&](const TL_SEGMENT& g) { return g.start < pos; }) - list);
    if (i < n && list[i].start == pos) return int(i);
    return i == 0 ? -1 : int(i - 1);
}

int TL_GetCalleeStats(const TL_FRAME_INFO* frame, U64* count, U64* time)
{
    const TL_STATE& s = TlState();
    if (!frame) return -1;
    const U32 deeper = U32(s.base) + frame->level + 1;
    if (deeper >= TL_LEVEL_NONE) return -1;
    U64 first = 0;
    U64 last = 0;
    // Back from forward positions to feed positions.
    const U64 hi = frame->firstTime < s.now ? s.now - frame->firstTime : 0;
    const U64 lo = frame->secondTime < s.now ? s.now - frame->secondTime : 0;
    if (TL_GetSpanRange(U8(deeper), hi, lo, &first, &last) != 0) return -1;
    U64 sum = 0;
    for (U64 i = first; i <= last; ++i) {
        const TL_FRAME_INFO& f = s.tables[deeper][U32(i)];
        sum += f.firstTime > f.secondTime ? f.firstTime - f.secondTime : f.secondTime - f.firstTime;
    }
    if (count) *count = last - first + 1;
    if (time) *time = sum;
    return 0;
}

U8 TL_GetBase()
{
    return TlState().base;
}

U8 TL_GetTop()
{
    return TlState().top;
}

U64 TL_GetNow()
{
    return TlState().now;
}

U64 TL_GetTotal()
{
    return TlState().total;
}

TL_SPAN_TABLE TL_GetSpanTable(U8 level)
{
    if (level >= TL_LEVEL_NONE) return TL_SPAN_TABLE{0, 0, {nullptr}};
    const CTlSpanList& table = TlState().tables[level];
    return TL_SPAN_TABLE{table.Capacity(), table.Count(), table.Blocks()};
}

const TL_FUNC_INFO* TL_GetFuncTable(U32* count)
{
    const TL_STATE& s = TlState();
    if (count) *count = U32(s.funcs.size());
    return s.funcs.data();
}

const TL_SEGMENT* TL_GetSegments(U32* count)
{
    const TL_STATE& s = TlState();
    if (count) *count = s.segments.Count();
    return s.segments.Data();
}

const TL_TASK_SWITCH_LIST& TL_GetTaskSwitchList()
{
    return TlState().taskSwitches;
}

ELF_FILE* TL_GetFile()
{
    return TlState().file;
}
