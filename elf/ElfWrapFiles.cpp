// Source files of the current program: paths, ids, and each file's code span and ranges.

#include "elf/ElfWrapState.h"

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
    std::sort(ids.begin(), ids.end(), [&](U32 a, U32 b) {
        const QString& pa = paths[a];
        const QString& pb = paths[b];
        return pa != pb ? pa < pb : a < b;
    });
    return ids;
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

QString GetFilePath(U32 fileId)
{
    QMutexLocker lock(&ElfWrapMutex());
    const CElfWrapState& s = State();
    fileId = s.fileIdByNameHash.value(fileId, fileId);
    return s.filePathById.value(fileId);
}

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
    if (State().fileSpanById.isEmpty()) BuildFileRanges();
    return State().fileSpanById.value(fileId);
}

QAddrRanges GetFileRangesOfFile(U32 fileId)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (State().fileRangesById.isEmpty()) BuildFileRanges();
    return State().fileRangesById.value(fileId);
}

} // namespace ElfWrap
