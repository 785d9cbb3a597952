// Source files and line tables: steps 2 to 9 of Open. They connect code addresses with source
// files and lines, find each file's code ranges and drop line mappings outside their file's code.

#include "elf/ELF_Internal.h"
#include "elf/ElfWrapState.h"

#include "app/MemUtil.h"
#include "files/FileFinder.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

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

} // namespace

// Step 2
void HashLineFileNames(COpenWork& work)
{
    const U32 n = ELF_GetCurFileLineCnt();
    ELF_FILE* file = State().file;
    work.recNameHashes.clear();
    work.recNameHashes.reserve(n);
    for (U32 i = 0; i < n; i++) {
        const QString name = DecodeName(ELF_GetLineSrcName(file, i));
        const U32 hash = HashFileName(name);
        AddDistinctName(work, name, hash);
        work.recNameHashes.append(hash);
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

U32 GetLowestFuncSymAddr()
{
    ELF_FILE* file = State().file;
    U32 lowest = 0xFFFFFFFF;
    const U32 n = ELF_GetSymCnt(file);
    for (U32 i = 0; i < n; i++) {
        const ELF_SYM_HANDLE h = ELF_GetSymHandle(file, i);
        const U32 type = h ? ELF_GetSymType(h) : 0;
        if (type != ELF_STT_FUNC && type != ELF_STT_ARM_TFUNC) continue;
        const U32 addr = ELF_LinkToLoadAddr(ELF_GetSymValue(h), 1, 0) & ~1u;
        if (addr != 0 && addr < lowest) lowest = addr;
    }
    return lowest;
}

// Step 6. Line records below the lowest function are debris of discarded code (address 0 after
// garbage collection) and are dropped.
void BuildLineTables(const COpenWork& work)
{
    CElfWrapState& s = State();
    ELF_FILE* file = s.file;
    const U32 threshold = GetLowestFuncSymAddr();
    const U32 n = ELF_GetCurFileLineCnt();
    s.lineAddrList.reserve(n);
    s.droppedLineCount = 0;
    for (U32 i = 0; i < n; i++) {
        if (IsEndSequence(file, i)) continue;
        const U32 addr = ELF_GetLineAddr(i);
        if (addr < threshold) {
            s.droppedLineCount++;
            continue;
        }
        if (!s.srcLocsByAddr.contains(addr)) s.lineAddrList.append(addr);

        const U32 nameHash = i < U32(work.recNameHashes.size()) ? work.recNameHashes[i] : 0;
        const U32 fileId = s.fileIdByNameHash.value(nameHash, 0);
        const CSrcLoc loc(fileId, U32(ELF_GetLineRecLine(file, i)), ELF_GetLineRecColumn(file, i));
        const CSrcLineKey key(loc);
        if (!s.addrsBySrcLine.contains(key, addr)) {
            s.srcLocsByAddr.insert(addr, loc);
            s.addrsBySrcLine.insert(key, addr);
        }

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
    for (U32 i = 0; i < n; i++) {
        const U32 fileId = GetFileIndexByName(DecodeName(ELF_GetCurFileSrcFileName(i)));
        QAddrRanges ranges;
        const U32 units = ELF_GetSrcFileUnitCnt(file, i);
        for (U32 k = 0; k < units; k++) {
            for (const CAddrRange& r : GetSymAddrRanges(ELF_GetSrcFileUnit(file, i, k))) {
                if (RangeTouchesFileLines(fileId, r)) ranges.append(r);
            }
        }
        CUtil::MergeAddrRanges(ranges, 0);
        if (ranges.isEmpty()) continue;
        const U32 start = ranges.first().start;
        s.fileSpanById.insert(fileId, CAddrRange(start, ranges.last().GetEnd() - start));
        s.fileRangesById.insert(fileId, ranges);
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
