// Source files and line tables: steps 2 to 9 of Open. They connect code addresses with source
// files and lines, find each file's code ranges and drop line mappings outside their file's code.

#include "elf/ELF_Internal.h"
#include "elf/ElfWrapState.h"

#include "app/MemUtil.h"
#include "files/FileFinder.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <unordered_map>

namespace ElfWrap {

namespace {

// Adds a distinct file name unless its hash is known; the newest names are the likeliest repeats.
void AddDistinctName(COpenWork& work, const QString& name, U32 hash)
{
    for (qsizetype i = work.nameHashes.size() - 1; i >= 0; --i) {
        if (work.nameHashes[i] == hash) return;
    }
    work.nameHashes.append(hash);
    work.names.append(QDir::cleanPath(name));
}

// An end-of-sequence record marks the first address after a run of code, often the start of the
// next run: it carries no line of its own and would give that address a second, wrong line.
bool IsEndSequence(ELF_FILE* file, U32 n)
{
    if (!_IsFileLoaded(file) || n >= file->lineRecs.size()) return false;
    Dwarf_Bool end = 0;
    return dwarf_lineendsequence(file->lineRecs[n], &end, nullptr) == DW_DLV_OK && end;
}

bool InRange(const CAddrRange& r, U32 addr)
{
    return r.start <= addr && U64(addr) < U64(r.start) + r.size;
}

} // namespace

// Step 2. Records name their file by a number of their unit's file list: each number is decoded
// once per unit.
void HashLineFileNames(COpenWork& work)
{
    const U32 n = ELF_GetCurFileLineCnt();
    ELF_FILE* file = State().file;
    work.recNameHashes.clear();
    work.recNameHashes.reserve(n);
    const bool loaded = _IsFileLoaded(file) && n <= file->lineRecs.size();
    std::unordered_map<Dwarf_Line, const ELF_LINE_UNIT*> unitByFirstLine;
    if (loaded) {
        for (const ELF_LINE_UNIT& unit : file->lineUnits) {
            if (unit.lineCnt > 0) unitByFirstLine.emplace(unit.lines[0], &unit);
        }
    }
    const ELF_LINE_UNIT* unit = nullptr;
    Dwarf_Signed inUnit = 0;
    QHash<Dwarf_Unsigned, U32> hashByFileNo;
    for (U32 i = 0; i < n; i++) {
        Dwarf_Unsigned fileNo = 0;
        bool known = false;
        if (loaded) {
            const Dwarf_Line rec = file->lineRecs[i];
            if (!unit || inUnit >= unit->lineCnt || unit->lines[inUnit] != rec) {
                auto found = unitByFirstLine.find(rec);
                unit = found == unitByFirstLine.end() ? nullptr : found->second;
                inUnit = 0;
                hashByFileNo.clear();
            }
            if (unit) inUnit++;
            known = unit && dwarf_line_srcfileno(rec, &fileNo, nullptr) == DW_DLV_OK;
            auto cached = known ? hashByFileNo.constFind(fileNo) : hashByFileNo.cend();
            if (cached != hashByFileNo.cend()) {
                work.recNameHashes.append(cached.value());
                continue;
            }
        }
        const QString name = DecodeName(ELF_GetLineSrcName(file, i));
        const U32 hash = HashFileName(name);
        AddDistinctName(work, name, hash);
        work.recNameHashes.append(hash);
        if (known) hashByFileNo.insert(fileNo, hash);
    }
}

// Step 3
void HashSrcFileNames(COpenWork& work)
{
    const U32 n = ELF_GetCurFileSrcFileCnt();
    for (U32 i = 0; i < n; i++) {
        const QString name = DecodeName(ELF_GetCurFileSrcFileName(i));
        AddDistinctName(work, name, HashFileName(name));
    }
}

// Step 4: several names may resolve to one path and then share its id.
void ResolveFilePaths(COpenWork& work)
{
    CElfWrapState& s = State();
    for (qsizetype i = 0; i < work.names.size(); i++) {
        QString path = TvFile::ResolvePath(work.names[i]);
        if (path.isEmpty()) path = work.names[i];
        const U32 id = HashFileName(path);
        s.filePathById.insert(id, path);
        s.fileIdByNameHash.insert(work.nameHashes[i], id);
    }
}

// Step 5
void InitFileExistsFlags()
{
    CElfWrapState& s = State();
    s.fileExistsById.clear();
    for (auto it = s.filePathById.cbegin(); it != s.filePathById.cend(); ++it)
        s.fileExistsById.insert(it.key(), QFileInfo(it.value()).isFile());
}

// Calls f(start, end) for every function symbol, start with bit 0 cleared and translated to its
// load address.
template <typename F> void ForEachFuncSym(ELF_FILE* file, F f)
{
    const U32 n = ELF_GetSymCnt(file);
    for (U32 i = 0; i < n; i++) {
        const ELF_SYM_HANDLE h = ELF_GetSymHandle(file, i);
        const U32 type = h ? ELF_GetSymType(h) : 0;
        if (type != ELF_STT_FUNC && type != ELF_STT_ARM_TFUNC) continue;
        const U32 addr = ELF_LinkToLoadAddr(ELF_GetSymValue(h), 1, 0) & ~1u;
        f(addr, U32(std::min<U64>(U64(addr) + ELF_GetSymSize(h), 0xFFFFFFFFull)));
    }
}

U32 GetLowestFuncSymAddr()
{
    U32 lowest = 0xFFFFFFFF;
    ForEachFuncSym(State().file, [&lowest](U32 addr, U32) {
        if (addr != 0 && addr < lowest) lowest = addr;
    });
    return lowest;
}

void FindLoadedCode()
{
    CElfWrapState& s = State();
    ELF_FILE* file = s.file;
    s.loadedCode.clear();
    s.funcSymEndByStart.clear();
    s.lowestFuncSymAddr = 0xFFFFFFFF;
    const U32 sections = ELF_GetSectionCnt(file);
    for (U32 i = 0; i < sections; i++) {
        const U32 flags = ELF_GetSectionFlags(file, i);
        const U32 size = ELF_GetSectionSize(file, i);
        if ((flags & (ELF_SHF_ALLOC | ELF_SHF_EXECINSTR)) != (ELF_SHF_ALLOC | ELF_SHF_EXECINSTR) ||
            size == 0 || ELF_GetSectionType(file, i) == ELF_SHT_NOBITS)
            continue;
        const U32 start = ELF_LinkToLoadAddr(ELF_GetSectionAddr(file, i), 1, 0);
        s.loadedCode.append(CAddrRange(start, size));
    }
    CUtil::MergeAddrRanges(s.loadedCode, 0);
    ForEachFuncSym(file, [&s](U32 addr, U32 end) {
        s.funcSymEndByStart.insert(addr, std::max(end, s.funcSymEndByStart.value(addr, 0)));
        s.lowestFuncSymAddr = std::min(s.lowestFuncSymAddr, addr);
    });
    // Without function symbols there is nothing to tell real code by.
    s.codeFound = s.lowestFuncSymAddr != 0xFFFFFFFF;
}

bool IsDiscardedCode(U32 start, U32 end)
{
    const CElfWrapState& s = State();
    if (!s.codeFound) return false;
    if (!s.loadedCode.isEmpty()) {
        const auto in = std::find_if(s.loadedCode.cbegin(), s.loadedCode.cend(),
                                     [start](const CAddrRange& r) { return InRange(r, start); });
        if (in == s.loadedCode.cend()) return true;
    }
    // Code below the lowest function is debris unless a function starts right there and holds it
    // (a vector-table function at 0).
    if (start > s.lowestFuncSymAddr || (start == s.lowestFuncSymAddr && start != 0)) return false;
    auto f = s.funcSymEndByStart.constFind(start);
    if (f == s.funcSymEndByStart.cend()) return true;
    return f.value() > start && end > f.value();
}

// Step 6, one line sequence at a time. Sequences of discarded code are dropped whole; a row at
// the address where its sequence ends covers no code.
namespace {

// Whether the address already maps to the key's line. While the tables are built, an address and
// a line enter both maps together, so the few locations of the address tell, where the
// addresses of a line can be thousands (a header line inlined all over).
bool HasLineAtAddr(const CElfWrapState& s, const CSrcLineKey& key, U32 addr)
{
    for (auto it = s.srcLocsByAddr.constFind(addr); it != s.srcLocsByAddr.cend() && it.key() == addr; ++it) {
        if (CSrcLineKey(it.value()) == key) return true;
    }
    return false;
}

} // namespace

void BuildLineTables(const COpenWork& work)
{
    CElfWrapState& s = State();
    ELF_FILE* file = s.file;
    FindLoadedCode();
    const U32 n = ELF_GetCurFileLineCnt();
    s.lineAddrList.reserve(n);
    s.droppedLineCount = 0;
    s.lineSequences.clear();
    s.lastLocByAddr.clear();
    U32 first = 0;
    while (first < n) {
        U32 stop = first;
        while (stop < n && !IsEndSequence(file, stop))
            stop++;
        const bool ended = stop < n;
        const U32 seqStart = ELF_GetLineAddr(first);
        const U32 seqEnd =
            ended ? ELF_GetLineAddr(stop) : (stop > first ? ELF_GetLineAddr(stop - 1) : seqStart);
        const U32 next = ended ? stop + 1 : stop;
        if (!s.codeFound || IsDiscardedCode(seqStart, seqEnd)) {
            s.droppedLineCount += stop - first;
            first = next;
            continue;
        }
        if (seqEnd > seqStart) s.lineSequences.append(CAddrRange(seqStart, seqEnd - seqStart));
        for (U32 i = first; i < stop; i++) {
            const U32 addr = ELF_GetLineAddr(i);
            if (ended && addr == seqEnd) continue;
            if (!s.srcLocsByAddr.contains(addr)) s.lineAddrList.append(addr);

            const U32 nameHash = i < U32(work.recNameHashes.size()) ? work.recNameHashes[i] : 0;
            const U32 fileId = s.fileIdByNameHash.value(nameHash, 0);
            const CSrcLoc loc(fileId, U32(ELF_GetLineRecLine(file, i)), ELF_GetLineRecColumn(file, i));
            const CSrcLineKey key(loc);
            if (!HasLineAtAddr(s, key, addr)) {
                s.srcLocsByAddr.insert(addr, loc);
                s.addrsBySrcLine.insert(key, addr);
            }
            s.lastLocByAddr.insert(addr, loc);

            auto low = s.fileLowAddrById.find(fileId);
            if (low == s.fileLowAddrById.end())
                s.fileLowAddrById.insert(fileId, addr);
            else if (addr < *low)
                *low = addr;
            auto high = s.fileHighAddrById.find(fileId);
            if (high == s.fileHighAddrById.end())
                s.fileHighAddrById.insert(fileId, addr);
            else if (addr > *high)
                *high = addr;
            s.programStart = std::min(s.programStart, addr);
            s.programEnd = std::max(s.programEnd, addr);
        }
        first = next;
    }
    std::sort(s.lineSequences.begin(), s.lineSequences.end(),
              [](const CAddrRange& a, const CAddrRange& b) { return a.start < b.start; });
}

I64 FindCoveringLineAddr(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    const CElfWrapState& s = State();
    if (s.srcLocsByAddr.contains(addr)) return addr;
    if (addr == 0 || addr == 0xFFFFFFFF) return -1;
    const QAddrRanges& seqs = s.lineSequences;
    auto seq = std::upper_bound(seqs.cbegin(), seqs.cend(), addr,
                                [](U32 a, const CAddrRange& r) { return a < r.start; });
    if (seq == seqs.cbegin() || !InRange(*(seq - 1), addr)) return -1;
    const I64 before = GetPrevLineAddr(addr);
    return before < I64((seq - 1)->start) ? -1 : before;
}

// Step 7
void SortLineAddrList()
{
    QList<U32>& list = State().lineAddrList;
    if (list.size() > 1) std::sort(list.begin(), list.end());
}

bool RangeTouchesFileLines(U32 fileId, const CAddrRange& range)
{
    QMutexLocker lock(&ElfWrapMutex());
    const CElfWrapState& s = State();
    const U32 lo = s.fileLowAddrById.value(fileId, 0);
    const U32 hi = s.fileHighAddrById.value(fileId, 0);
    if ((lo != 0 && lo > hi) || (lo == 0 && hi == 0)) return false;
    return range.GetEnd() > lo && range.start <= hi;
}

// Step 8; also run again by the span and range queries when their tables are empty.
void BuildFileRanges()
{
    QMutexLocker lock(&ElfWrapMutex());
    CElfWrapState& s = State();
    s.fileSpanById.clear();
    s.fileRangesById.clear();
    ELF_FILE* file = s.file;
    const U32 n = ELF_GetCurFileSrcFileCnt();
    // Several spellings of one path share its file id: their ranges add up.
    QHash<U32, QAddrRanges> rangesById;
    for (U32 i = 0; i < n; i++) {
        const U32 fileId = GetFileIndexByName(DecodeName(ELF_GetCurFileSrcFileName(i)));
        QAddrRanges& ranges = rangesById[fileId];
        const U32 units = ELF_GetSrcFileUnitCnt(file, i);
        for (U32 k = 0; k < units; k++) {
            for (const CAddrRange& r : GetSymAddrRanges(ELF_GetSrcFileUnit(file, i, k))) {
                if (RangeTouchesFileLines(fileId, r)) ranges.append(r);
            }
        }
    }
    for (auto it = rangesById.begin(); it != rangesById.end(); ++it) {
        QAddrRanges& ranges = it.value();
        CUtil::MergeAddrRanges(ranges, 0);
        if (ranges.isEmpty()) continue;
        const U32 start = ranges.first().start;
        s.fileSpanById.insert(it.key(), CAddrRange(start, ranges.last().GetEnd() - start));
        s.fileRangesById.insert(it.key(), ranges);
    }
}

QSrcLocs KeepOtherFileLocs(const QSrcLocs& locs, U32 fileId)
{
    QSrcLocs kept;
    for (const CSrcLoc& loc : locs) {
        if (loc.file != fileId) kept.append(loc);
    }
    return kept;
}

void RemoveLineMapping(U32 addr, const CSrcLoc& loc)
{
    CElfWrapState& s = State();
    const CSrcLineKey key(loc);
    // values() lists newest first; inserting them again oldest first keeps that order.
    QList<U32> addrs = s.addrsBySrcLine.values(key);
    addrs.removeAll(addr);
    const QSrcLocs locs = KeepOtherFileLocs(s.srcLocsByAddr.values(addr), loc.file);
    s.addrsBySrcLine.remove(key);
    for (qsizetype i = addrs.size() - 1; i >= 0; --i)
        s.addrsBySrcLine.insert(key, addrs[i]);
    s.srcLocsByAddr.remove(addr);
    for (qsizetype i = locs.size() - 1; i >= 0; --i)
        s.srcLocsByAddr.insert(addr, locs[i]);
}

// Step 9: a mapping whose address lies outside its file's span is removed; the address leaves the
// address list only when no other file's location remains there.
void CleanUpLineTables()
{
    CElfWrapState& s = State();
    QList<U32> touched;
    for (U32 addr : std::as_const(s.lineAddrList)) {
        const QSrcLocs locs = s.srcLocsByAddr.values(addr);
        for (const CSrcLoc& loc : locs) {
            const CAddrRange span = GetFileSpan(loc.file);
            if (span.start == 0 || span.size == 0) continue;
            if (span.start <= addr && U64(addr) < U64(span.start) + span.size) continue;
            touched.append(addr);
            RemoveLineMapping(addr, loc);
        }
    }
    for (U32 addr : std::as_const(touched)) {
        if (s.srcLocsByAddr.contains(addr)) continue;
        const qsizetype at =
            std::lower_bound(s.lineAddrList.cbegin(), s.lineAddrList.cend(), addr) - s.lineAddrList.cbegin();
        if (at < s.lineAddrList.size() && s.lineAddrList[at] == addr) s.lineAddrList.removeAt(at);
    }
}

} // namespace ElfWrap
