// Source files of the current program: paths, ids, and each file's code span and ranges.

#include "elf/ElfWrapState.h"

#include "app/MemUtil.h"
#include "elf/ArmInst.h"
#include "files/TvFile.h"

#include <algorithm>

namespace ElfWrap {

namespace {

// File ids ordered by their paths, so that every list and every search by bare name gives the
// same answer in every run.
QList<U32> SortedFileIds()
{
    const QHash<U32, QString>& paths = State().filePathById;
    QList<U32> ids = paths.keys();
    // Equal paths fall back on the id, which makes the order total; the hash's own key order may
    // differ between runs.
    std::sort(ids.begin(), ids.end(), [&](U32 a, U32 b) {
        const QString& pa = paths[a];
        const QString& pb = paths[b];
        return pa != pb ? pa < pb : a < b;
    });
    return ids;
}

// Cache keys of line counts; unsigned 32-bit arithmetic, wrapping on purpose.
U32 RangeKey(const CAddrRange& range)
{
    return (range.start + 713u) * 31u + range.GetEnd();
}

// The key depends on the order of the ranges, so the same ranges listed differently are counted
// and cached separately. An empty list gives 23.
U32 RangesKey(const QAddrRanges& ranges)
{
    U32 key = 23;
    for (const CAddrRange& r : ranges)
        key = (key + 713u) * 31u + RangeKey(r);
    return key;
}

// Runs count only on a miss, and inserts by key afterwards instead of holding an iterator across
// the call. The caller holds the lock.
template <class Count> int CachedLineCount(U32 key, Count count)
{
    QHash<U32, int>& cache = State().codeLineCountCache;
    auto it = cache.constFind(key);
    if (it != cache.cend()) return it.value();
    const int n = count();
    cache.insert(key, n);
    return n;
}

} // namespace

QStringList GetFilePaths()
{
    QMutexLocker lock(&ElfWrapMutex());
    QStringList paths;
    for (U32 id : SortedFileIds())
        paths.append(State().filePathById.value(id));
    return paths;
}

QList<U32> GetFileIndexList()
{
    QMutexLocker lock(&ElfWrapMutex());
    return SortedFileIds();
}

// Asks FindFirstFilePath before locking, so an answer from there does not wait for ElfWrapMutex
// here. Otherwise the id is translated through fileIdByNameHash, standing for itself if it has no
// entry there; an unknown id gives an empty string.
QString GetFilePath(U32 fileId)
{
    QString first;
    if (FindFirstFilePath(fileId, &first)) return first;
    QMutexLocker lock(&ElfWrapMutex());
    const CElfWrapState& s = State();
    fileId = s.fileIdByNameHash.value(fileId, fileId);
    return s.filePathById.value(fileId);
}

// Tries the cheap lookups first: the name's hash as a file id, then as a key of fileIdByNameHash.
// Only then are the paths scanned for a bare name, ignoring case. If a/main.c and b/main.c both
// exist, "main.c" finds a/main.c, the first in path order. 0xFFFFFFFF means not found.
U32 GetFileIndexByName(const QString& name)
{
    if (name.isEmpty()) return 0xFFFFFFFF;
    QMutexLocker lock(&ElfWrapMutex());
    const CElfWrapState& s = State();
    const U32 h = HashFileName(name);
    if (s.filePathById.contains(h)) return h;
    auto known = s.fileIdByNameHash.constFind(h);
    if (known != s.fileIdByNameHash.cend()) return known.value();
    for (U32 id : SortedFileIds()) {
        if (TvFile::GetFileName(s.filePathById.value(id)).compare(name, Qt::CaseInsensitive) == 0) return id;
    }
    return 0xFFFFFFFF;
}

CAddrRange GetFileSpan(U32 fileId)
{
    QMutexLocker lock(&ElfWrapMutex());
    // The spans are built on first use, with an empty table meaning not built yet. An id without a
    // span gives a default CAddrRange.
    if (State().fileSpanById.isEmpty()) BuildFileRanges();
    return State().fileSpanById.value(fileId);
}

QAddrRanges GetFileRangesOfFile(U32 fileId)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (State().fileRangesById.isEmpty()) BuildFileRanges();
    return State().fileRangesById.value(fileId);
}

QSymHandles GetFunctionsOfFile(U32 fileId)
{
    QMutexLocker lock(&ElfWrapMutex());
    return State().funcsByFileId.values(fileId);
}

// Collects the address ranges of the file's functions once and keeps them in fileRangesById under
// fileId + 1; GetFileRangesOutsideFuncs keeps its result under fileId + 2. Code that walks that
// table must expect these derived entries beside the files' own.
QAddrRanges GetFileFuncRanges(U32 fileId)
{
    QMutexLocker lock(&ElfWrapMutex());
    CElfWrapState& s = State();
    auto known = s.fileRangesById.constFind(fileId + 1);
    if (known != s.fileRangesById.cend()) return known.value();
    QAddrRanges ranges;
    for (ELF_SYM_HANDLE h : GetFunctionsOfFile(fileId)) {
        if (GetSymType(h) == 29) continue;
        const CAddrRange r = GetSymAddrRange(h);
        if (r.start != 0 && r.size != 0) ranges.append(r);
    }
    // Sorted by start only: overlapping ranges stay separate entries, and those with equal starts
    // keep their order.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const CAddrRange& a, const CAddrRange& b) { return a.start < b.start; });
    s.fileRangesById.insert(fileId + 1, ranges);
    return ranges;
}

QAddrRanges GetFileRangesOutsideFuncs(U32 fileId)
{
    QMutexLocker lock(&ElfWrapMutex());
    CElfWrapState& s = State();
    auto known = s.fileRangesById.constFind(fileId + 2);
    if (known != s.fileRangesById.cend()) return known.value();
    // What is left is the file's code that no function covers. With a file range of 0x100 to 0x140
    // and a function at 0x100 to 0x130, that is 0x130 to 0x140.
    const QAddrRanges ranges = CUtil::SubtractRanges(GetFileRangesOfFile(fileId), GetFileFuncRanges(fileId));
    s.fileRangesById.insert(fileId + 2, ranges);
    return ranges;
}

int GetFileCodeLineCount(U32 fileId)
{
    QMutexLocker lock(&ElfWrapMutex());
    // The file id itself serves as the cache key here, while the two range queries below use
    // computed keys in the same cache.
    return CachedLineCount(fileId, [fileId] { return CountRangesCodeLines(GetFileRangesOfFile(fileId)); });
}

int GetRangeCodeLineCount(const CAddrRange& range)
{
    QMutexLocker lock(&ElfWrapMutex());
    return CachedLineCount(RangeKey(range), [&range] { return CountRangeCodeLines(range); });
}

int GetRangesCodeLineCount(const QAddrRanges& ranges)
{
    QMutexLocker lock(&ElfWrapMutex());
    return CachedLineCount(RangesKey(ranges), [&ranges] { return CountRangesCodeLines(ranges); });
}

int GetFileInstrCount(U32 fileId)
{
    QMutexLocker lock(&ElfWrapMutex());
    CElfWrapState& s = State();
    auto known = s.fileInstrCountCache.constFind(fileId);
    if (known != s.fileInstrCountCache.cend()) return known.value();
    // The ranges are flattened into alternating starts and ends, and the call takes the number of
    // pairs: two ranges make four values and a count of 2.
    QList<U32> pairs;
    for (const CAddrRange& r : GetFileRangesOfFile(fileId))
        pairs << r.start << r.GetEnd();
    const int n = int(ICACHE_CountInstructionsList(pairs.constData(), U32(pairs.size() / 2)));
    // A count of 0 is stored too, so a file without instructions is not counted again.
    s.fileInstrCountCache.insert(fileId, n);
    return n;
}

} // namespace ElfWrap
