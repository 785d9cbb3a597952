// Source files and line tables: steps 2 to 9 of Open. They connect code addresses with source
// files and lines, find each file's code ranges and drop line mappings outside their file's code.

#include "elf/ELF_Internal.h"
#include "elf/ElfWrapState.h"

#include "app/Log.h"
#include "app/MemUtil.h"
#include "app/UTIL.h"
#include "files/FileFinder.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <iterator>
#include <span>
#include <tuple>
#include <type_traits>
#include <unordered_map>

namespace ElfWrap {

namespace {

// Adds a distinct file name unless its hash is known.
void AddDistinctName(COpenWork& work, const QString& name, U32 hash)
{
    if (work.nameHashSet.contains(hash)) return;
    work.nameHashSet.insert(hash);
    work.nameHashes.append(hash);
    work.names.append(QDir::cleanPath(name));
}

bool InRange(const CAddrRange& r, U32 addr)
{
    return r.start <= addr && U64(addr) < U64(r.start) + r.size;
}

} // namespace

// Step 2. Records that name the same file share its name's text: each text is decoded once, in
// the order the records first name it.
void HashLineFileNames(COpenWork& work)
{
    const U32 n = ELF_GetCurFileLineCnt();
    ELF_FILE* file = State().file;
    const bool loaded = _IsFileLoaded(file) && n <= file->lineRecs.size();
    // By the records' srcName, 0 for a record that names none.
    const size_t names = loaded ? file->lineRecNameStarts.size() + 1 : 1;
    work.nameHashByName.assign(names, 0);
    std::vector<U8> seen(names, 0);
    const ELF_LINE_REC* const recs = loaded ? file->lineRecs.data() : nullptr;
    U8* const seenName = seen.data();
    for (U32 i = 0; i < n; i++) {
        const U32 srcName = recs ? recs[i].srcName : 0;
        if (srcName >= names || seenName[srcName]) continue;
        seenName[srcName] = 1;
        const QString name = DecodeName(ELF_GetLineSrcName(file, i));
        const U32 hash = HashFileName(name);
        AddDistinctName(work, name, hash);
        work.nameHashByName[srcName] = hash;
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

// Step 4: several names may resolve to one path and then share its id. A program built against
// a library whose sources are elsewhere names hundreds of missing files: they are summed up in
// one line after step 5, and each is reported by name when it is opened.
void ResolveFilePaths(COpenWork& work)
{
    CElfWrapState& s = State();
    // In one pass: most names of one program lie in a few directories, missing ones among them.
    const QStringList resolved = TvFile::ResolvePathsQuietly(work.names, TvFile::NameKind::Source);
    for (qsizetype i = 0; i < work.names.size(); i++) {
        const QString path = resolved[i].isEmpty() ? work.names[i] : resolved[i];
        const U32 id = HashFileName(path);
        s.filePathById.insert(id, path);
        s.fileIdByNameHash.insert(work.nameHashes[i], id);
    }
}

QString ResolveFileName(const QString& cleanName)
{
    const QString path = TvFile::ResolvePathQuietly(cleanName, TvFile::NameKind::Source);
    return path.isEmpty() ? cleanName : path;
}

// Step 5
void InitFileExistsFlags()
{
    CElfWrapState& s = State();
    s.fileExistsById.clear();
    const QList<bool> files = TvFile::AreFiles(s.filePathById.values());
    qsizetype i = 0;
    for (auto it = s.filePathById.cbegin(); it != s.filePathById.cend(); ++it)
        s.fileExistsById.insert(it.key(), files[i++]);
}

void ReportMissingFiles()
{
    const CElfWrapState& s = State();
    const auto missing = std::count(s.fileExistsById.cbegin(), s.fileExistsById.cend(), false);
    if (missing == 0) return;
    char line[128];
    UTIL_snprintf(line, sizeof(line), "Source files not found: %u of %u; each is reported when opened",
                  unsigned(missing), unsigned(s.fileExistsById.size()));
    App::LogMessage(line, MSG_INFO | MSG_TO_ALL);
}

// Calls f(start, end) for every function symbol, start with bit 0 cleared and translated to its
// load address.
// Read from the symbol records themselves, so that it also serves while the file still loads.
template <typename F> void ForEachFuncSym(ELF_FILE* file, F f)
{
    const U32 n = file ? std::min<U32>(file->symCnt, U32(file->syms.size())) : 0;
    for (U32 i = 0; i < n; i++) {
        const ELF32_SYMBOL& sym = file->syms[i];
        const U32 type = sym.st_info & 0xF;
        if (type != ELF_STT_FUNC && type != ELF_STT_ARM_TFUNC) continue;
        const U32 addr = ELF_LinkToLoadAddr(sym.st_value, 1, 0) & ~1u;
        f(addr, U32(std::min<U64>(U64(addr) + sym.st_size, 0xFFFFFFFFull)));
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
    FindLoadedCode(State(), State().file);
}

void FindLoadedCode(CElfWrapState& s, ELF_FILE* file)
{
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
    return IsDiscardedCode(State(), start, end);
}

bool IsDiscardedCode(const CElfWrapState& s, U32 start, U32 end)
{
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

// Reads line records through the library's checked accessors: for a state whose file is not the
// current file, or not loaded.
class CCheckedLineRecReader
{
public:
    explicit CCheckedLineRecReader(ELF_FILE* file) : m_file(file) {}

    U32 Count() const { return ELF_GetCurFileLineCnt(); }

    // An end-of-sequence record marks the first address after a run of code, often the start of
    // the next run: it carries no line of its own and would give that address a second, wrong line.
    bool IsEndSequence(U32 n) const
    {
        if (!_IsFileLoaded(m_file)) return false;
        return n < m_file->lineRecs.size() && (m_file->lineRecs[n].flags & ELF_LINE_REC_END_SEQUENCE);
    }

    // The statement and prologue-end flags; every row is a statement where the records are not
    // at hand.
    U32 Flags(U32 n) const
    {
        if (!_IsFileLoaded(m_file) || n >= m_file->lineRecs.size()) return ELF_LINE_REC_IS_STMT;
        return m_file->lineRecs[n].flags &
               (ELF_LINE_REC_IS_STMT | ELF_LINE_REC_PROLOGUE_END | ELF_LINE_REC_DISCRIMINATOR);
    }

    U32 Addr(U32 n) const { return ELF_GetLineAddr(n); }
    U32 Line(U32 n) const { return U32(ELF_GetLineRecLine(m_file, n)); }
    U32 Column(U32 n) const { return ELF_GetLineRecColumn(m_file, n); }

private:
    ELF_FILE* m_file;
};

// Reads line records straight from their array: the current file's when it is the state's file and
// loaded, or rows read ahead of the load, as the load will read them. Same answers as the checked
// accessors.
class CLineRecArray
{
public:
    CLineRecArray(const ELF_LINE_REC* recs, size_t count)
        : m_recs(recs), m_count(U32(count)), m_translate(_HasRelocations())
    {
    }
    // The current file's records, where the checked accessors would read them from the array;
    // false otherwise.
    static bool Of(ELF_FILE* file, CLineRecArray* out)
    {
        if (!file || !_IsFileLoaded(file) || !file->dwarfDebug || file != _GetCurrentFile()) return false;
        *out = CLineRecArray(file->lineRecs.data(), file->lineRecs.size());
        return true;
    }

    U32 Count() const { return m_count; }
    bool IsEndSequence(U32 n) const { return m_recs[n].flags & ELF_LINE_REC_END_SEQUENCE; }
    U32 Flags(U32 n) const
    {
        return m_recs[n].flags &
               (ELF_LINE_REC_IS_STMT | ELF_LINE_REC_PROLOGUE_END | ELF_LINE_REC_DISCRIMINATOR);
    }
    U32 Addr(U32 n) const
    {
        return m_translate ? ELF_LinkToLoadAddr(m_recs[n].address, 1, 0) : m_recs[n].address;
    }
    U32 Line(U32 n) const { return m_recs[n].line; }
    U32 Column(U32 n) const { return m_recs[n].column; }

private:
    const ELF_LINE_REC* m_recs = nullptr;
    U32 m_count = 0;
    bool m_translate = false;
};

// The rows the tables are built from, and their working lists: from the library's pool of memory
// paged in once (huge pages where the system offers them), not from fresh heap pages.
typedef ELF_LARGE_VECTOR<CLineRow> CLineRows;

// Enters the rows of one line sequence with the statements gdb keeps: a row that repeats the line
// of the row before it, in a line that has had a non-zero discriminator since it began, is none;
// where the file changes at one address, a row that is no statement is left out of the new file
// when a statement row came before it there; otherwise it ends the old file there, taking the
// statements of the rows before it.
class CStatementReader
{
public:
    explicit CStatementReader(CLineRows& rows) : m_rows(rows), m_runStart(rows.size()) {}

    // Called for every row of the load: inlined into the reading loop.
    [[gnu::always_inline]] void Append(CLineRow row, U32 flags)
    {
        const bool stmt = flags & ELF_LINE_REC_IS_STMT;
        const bool discriminator = flags & ELF_LINE_REC_DISCRIMINATOR;
        m_discriminated = row.loc.line == m_line ? m_discriminated || discriminator : discriminator;
        row.repeat = m_known && row.loc.file == m_file && row.loc.line == m_line && m_discriminated;
        row.stmt = stmt && !row.repeat;
        const size_t size = m_rows.size();
        if (m_runStart < size && m_runAddr != row.addr) {
            m_runStart = size;
            m_stmtAtAddr = false;
        }
        if (m_runStart == size) m_runAddr = row.addr;
        const bool stmtBefore = std::exchange(m_stmtAtAddr, m_stmtAtAddr || stmt);
        if (m_known && row.loc.file != m_file && m_runStart < size) {
            if (!stmt && stmtBefore) {
                m_rows.push_back(row);
                return;
            }
            for (size_t k = m_runStart; k < size; k++)
                m_rows[k].stmt = false;
        }
        m_known = true;
        m_file = row.loc.file;
        m_line = row.loc.line;
        m_rows.push_back(row);
    }

private:
    CLineRows& m_rows;
    size_t m_runStart;    // the first row at the address of the last
    U32 m_runAddr = 0;    // that address
    bool m_known = false; // m_file and m_line hold the last row's that entered its file
    U32 m_file = 0;
    U32 m_line = 0;
    bool m_discriminated = false;
    bool m_stmtAtAddr = false; // a row at the last row's address was flagged a statement
};

// Lowest and highest line address of one file id.
struct CFileAddrExtent
{
    U32 fileId;
    U32 low;
    U32 high;
};

// The file names of the current file's records as HashLineFileNames hashed them: a record's key is
// its srcName.
class CRecNames
{
public:
    CRecNames(ELF_FILE* file, const ELF_LARGE_VECTOR<U32>& hashByName) : m_hashes(hashByName)
    {
        const U32 n = ELF_GetCurFileLineCnt();
        if (_IsFileLoaded(file) && n <= file->lineRecs.size()) {
            m_recs = file->lineRecs.data();
            m_count = n;
        }
    }
    U32 Key(U32 n) const { return n < m_count ? m_recs[n].srcName : 0; }
    U32 FileId(const CElfWrapState& s, U32 key) const
    {
        return s.fileIdByNameHash.value(key < m_hashes.size() ? m_hashes[key] : 0, 0);
    }

private:
    const ELF_LINE_REC* m_recs = nullptr;
    U32 m_count = 0;
    const ELF_LARGE_VECTOR<U32>& m_hashes;
};

// The hashes of rows' file names, row by row: a row's key is its hash.
class CRowNameHashes
{
public:
    explicit CRowNameHashes(const ELF_LARGE_VECTOR<U32>& hashes) : m_hashes(hashes) {}
    U32 Key(U32 n) const { return n < m_hashes.size() ? m_hashes[n] : 0; }
    U32 FileId(const CElfWrapState& s, U32 key) const { return s.fileIdByNameHash.value(key, 0); }

private:
    const ELF_LARGE_VECTOR<U32>& m_hashes;
};

// Reads the kept rows of every sequence and the facts that need no table: sequences, dropped
// count, program extent and each file's address extent. names gives each row's name as a key and
// the file id of a key.
template <class Reader, class Names>
CLineRows ReadKeptLineRows(CElfWrapState& s, const Reader& rec, const Names& names,
                           QList<CFileAddrExtent>& extents)
{
    const U32 n = rec.Count();
    // At most one row per record; memory past the rows kept is not touched.
    CLineRows rows;
    rows.reserve(n);
    // Rows of one file come in runs: the file id and its extent are looked up when the name changes.
    QHash<U32, qsizetype> extentById;
    std::array<std::pair<U32, U32>, 256> recent{}; // 1 + the extent's index, and the name's key
    U32 lastKey = 0;
    U32 fileId = 0;
    CFileAddrExtent* extent = nullptr;
    U32 programStart = s.programStart, programEnd = s.programEnd;
    U32 first = 0;
    while (first < n) {
        U32 stop = first;
        while (stop < n && !rec.IsEndSequence(stop))
            stop++;
        const bool ended = stop < n;
        const U32 seqStart = rec.Addr(first);
        const U32 seqEnd = ended ? rec.Addr(stop) : (stop > first ? rec.Addr(stop - 1) : seqStart);
        const U32 next = ended ? stop + 1 : stop;
        if (!s.codeFound || IsDiscardedCode(s, seqStart, seqEnd)) {
            s.droppedLineCount += stop - first;
            first = next;
            continue;
        }
        if (seqEnd > seqStart) s.lineSequences.append(CAddrRange(seqStart, seqEnd - seqStart));
        CStatementReader statements(rows);
        for (U32 i = first; i < stop; i++) {
            const U32 addr = rec.Addr(i);
            if (ended && addr == seqEnd) continue;
            const U32 key = names.Key(i);
            if (!extent || key != lastKey) {
                lastKey = key;
                // The few names a sequence alternates between are looked up once.
                auto& slot = recent[(key * 0x9E3779B1u) >> 24];
                if (slot.first == 0 || slot.second != key) {
                    fileId = names.FileId(s, key);
                    qsizetype index = extents.size();
                    auto known = extentById.constFind(fileId);
                    if (known != extentById.cend()) {
                        index = known.value();
                    } else {
                        extentById.insert(fileId, index);
                        extents.append(CFileAddrExtent{fileId, addr, addr});
                    }
                    slot = {U32(index + 1), key};
                }
                extent = &extents[slot.first - 1];
                fileId = extent->fileId;
            }
            extent->low = std::min(extent->low, addr);
            extent->high = std::max(extent->high, addr);
            programStart = std::min(programStart, addr);
            programEnd = std::max(programEnd, addr);
            const U32 flags = rec.Flags(i);
            statements.Append(CLineRow{addr, CSrcLoc(fileId, rec.Line(i), rec.Column(i)), false,
                                       bool(flags & ELF_LINE_REC_PROLOGUE_END)},
                              flags);
        }
        first = next;
    }
    s.programStart = programStart;
    s.programEnd = programEnd;
    return rows;
}

CLineRows ReadKeptLineRows(CElfWrapState& s, ELF_FILE* file, const ELF_LARGE_VECTOR<U32>& nameHashByName,
                           QList<CFileAddrExtent>& extents)
{
    const CRecNames names(file, nameHashByName);
    CLineRecArray recs(nullptr, 0);
    if (CLineRecArray::Of(file, &recs)) return ReadKeptLineRows(s, recs, names, extents);
    return ReadKeptLineRows(s, CCheckedLineRecReader(file), names, extents);
}

// Enters rows into the tables as AddLineRows does.
void AddRows(CElfWrapState& s, std::span<const CLineRow> rows);

// Pieces of ranges less what others cover.
QAddrRanges Subtract(QAddrRanges pieces, const std::vector<std::pair<U32, U32>>& others)
{
    for (const auto& [start, end] : others) {
        QAddrRanges left;
        for (const CAddrRange& p : std::as_const(pieces)) {
            if (U64(end) <= p.start || start >= p.GetEnd()) {
                left.append(p);
                continue;
            }
            if (start > p.start) left.append(CAddrRange(p.start, start - p.start));
            if (U64(end) < p.GetEnd()) left.append(CAddrRange(end, U32(p.GetEnd() - end)));
        }
        pieces = left;
    }
    return pieces;
}

} // namespace

bool BuildLinesAhead(ELF_FILE* file, const ELF_FUNC_AHEAD_LINES& ahead, CElfWrapState& lines,
                     QAddrRanges& region)
{
    region.clear();
    // Addresses the user moves are known only once the file has loaded.
    if (_HasRelocations() || ahead.lines.empty()) return false;
    FindLoadedCode(lines, file);
    // Each row's file id as the load gives it (HashLineFileNames, ResolveFilePaths).
    ELF_LARGE_VECTOR<U32> hashes(ahead.lines.size(), 0);
    for (size_t i = 0; i < ahead.lines.size(); i++) {
        const U32 srcName = ahead.lines[i].srcName;
        std::string text;
        if (srcName && srcName <= ahead.lineNames.size()) {
            const char* at = ahead.lineNames.data() + (srcName - 1);
            text.assign(at, strnlen(at, std::min<size_t>(ELF_NAME_BUF_SIZE - 1,
                                                         ahead.lineNames.size() - (srcName - 1))));
        }
        const QString name = DecodeName(srcName ? text.c_str() : nullptr);
        const U32 hash = HashFileName(name);
        if (!lines.fileIdByNameHash.contains(hash))
            lines.fileIdByNameHash.insert(hash, HashFileName(ResolveFileName(QDir::cleanPath(name))));
        hashes[i] = hash;
    }
    QList<CFileAddrExtent> extents;
    const CLineRows rows = ReadKeptLineRows(lines, CLineRecArray(ahead.lines.data(), ahead.lines.size()),
                                            CRowNameHashes(hashes), extents);
    // The line of the first address depends on the rows of the units before it where it starts
    // with rows of line 0.
    if (rows.empty() || rows.front().loc.line == 0) return false;
    AddRows(lines, rows);
    std::sort(lines.lineSequences.begin(), lines.lineSequences.end(),
              [](const CAddrRange& a, const CAddrRange& b) { return a.start < b.start; });
    std::sort(lines.lineAddrList.begin(), lines.lineAddrList.end());
    // The unit's kept code that no other unit claims: there no row of another unit joins the
    // tables, and no clean-up takes a row away (a row's file span holds the unit's ranges).
    QAddrRanges own;
    for (const auto& [start, end] : ahead.unitRanges) {
        if (end > start) own.append(CAddrRange(start, end - start));
    }
    CUtil::MergeAddrRanges(own, 0);
    QAddrRanges pieces;
    for (const CAddrRange& seq : std::as_const(lines.lineSequences)) {
        for (const CAddrRange& r : std::as_const(own)) {
            const U64 start = std::max<U64>(seq.start, r.start), end = std::min(seq.GetEnd(), r.GetEnd());
            if (start < end) pieces.append(CAddrRange(U32(start), U32(end - start)));
        }
    }
    // Another unit's code the linker dropped (at 0, where flash may start too) has its rows
    // dropped by the load as well: only its kept code is taken out. Whether code is dropped
    // depends on where it starts, and on its end only where a function starts there: that case
    // counts as kept.
    std::vector<std::pair<U32, U32>> others;
    for (const auto& range : ahead.otherRanges) {
        if (!IsDiscardedCode(lines, range.first, range.first + 1)) others.push_back(range);
    }
    region = Subtract(pieces, others);
    return !region.isEmpty();
}

namespace {

// Records the extents in the state, widening any an earlier build left there.
void StoreFileAddrExtents(const QList<CFileAddrExtent>& extents)
{
    CElfWrapState& s = State();
    for (const CFileAddrExtent& e : extents) {
        auto low = s.fileLowAddrById.find(e.fileId);
        if (low == s.fileLowAddrById.end())
            s.fileLowAddrById.insert(e.fileId, e.low);
        else if (e.low < *low)
            *low = e.low;
        auto high = s.fileHighAddrById.find(e.fileId);
        if (high == s.fileHighAddrById.end())
            s.fileHighAddrById.insert(e.fileId, e.high);
        else if (e.high > *high)
            *high = e.high;
    }
}

// The row that gives an address its line, read as gdb reads a line table, from a run of rows at
// one address in table order: a row of line 0 is no line; a row that changes the file is dropped
// when it is not a statement and a statement row came before it in the run, else it drops the
// rows of the run before it; of the rows left, the last statement counts, else the last row.
class CLineRunReader
{
public:
    qsizetype LineRow(std::span<const CLineRow> rows, qsizetype begin, qsizetype end)
    {
        qsizetype last = -1, lastStmt = -1;
        bool stmtHere = false; // a statement row so far in the run, of line 0 or not
        for (qsizetype i = begin; i < end; i++) {
            const CLineRow& r = rows[size_t(i)];
            const bool stmt = r.stmt;
            const bool stmtBefore = std::exchange(stmtHere, stmtHere || stmt);
            if (r.loc.line == 0) continue;
            if (m_haveFile && r.loc.file != m_file) {
                if (!stmt && stmtBefore) continue;
                last = lastStmt = -1;
            }
            m_haveFile = true;
            m_file = r.loc.file;
            last = i;
            if (stmt) lastStmt = i;
        }
        return lastStmt >= 0 ? lastStmt : last >= 0 ? last : end - 1;
    }

private:
    bool m_haveFile = false;
    U32 m_file = 0;
};

// A row's marks in AddLineRows.
enum : U8
{
    ROW_ENTERED = 1,  // the row enters the tables
    ROW_NEW_ADDR = 2, // the first row of an address new to the tables
    ROW_STMT = 4,     // the row, or one repeating it right after it, is a statement
    ROW_NON_STMT = 8, // the row, or one repeating it right after it, is none
};

typedef std::array<U32, 3> CLineAddrKey; // address, file, line

// Sorts a list made of a few long ascending runs (the rows of line sequences, each by rising
// address, those of units and functions placed apart interleaving) by merging the runs pairwise;
// a list of many short runs is sorted whole.
template <class List> void SortRuns(List& list)
{
    std::vector<size_t> bounds{0}; // where each run starts, then the end
    for (size_t i = 1; i < list.size(); i++) {
        if (list[i] < list[i - 1]) bounds.push_back(i);
    }
    if (bounds.size() == 1) return;
    if (bounds.size() > list.size() / 32) {
        std::sort(list.begin(), list.end());
        return;
    }
    bounds.push_back(list.size());
    List merged(list.size());
    while (bounds.size() > 2) {
        std::vector<size_t> joined{0};
        const size_t runs = bounds.size() - 1;
        for (size_t i = 0; i < runs; i += 2) {
            const auto at = [&list](size_t n) { return list.begin() + qsizetype(n); };
            const size_t mid = bounds[i + 1], end = i + 1 < runs ? bounds[i + 2] : mid;
            std::merge(at(bounds[i]), at(mid), at(mid), at(end), merged.begin() + qsizetype(bounds[i]));
            joined.push_back(end);
        }
        list.swap(merged);
        bounds.swap(joined);
    }
}

// The distinct files of rows, listed as they come. Rows of one file come in runs, those of a
// few files (a function and the headers inlined into it) alternating: a file seen lately is not
// listed again.
class CFileList
{
public:
    void Add(U32 file)
    {
        auto& slot = m_seen[Slot(file)];
        if (slot.second && slot.first == file) return;
        slot = {file, 1};
        m_files.push_back(file);
    }
    // The files by id, each once.
    std::vector<U32> Sorted()
    {
        std::sort(m_files.begin(), m_files.end());
        m_files.erase(std::unique(m_files.begin(), m_files.end()), m_files.end());
        return std::move(m_files);
    }
    static U32 Slot(U32 file) { return (file * 0x9E3779B1u) >> (32 - kSeenBits); }
    static constexpr U32 kSeenBits = 8;

private:
    std::vector<U32> m_files;
    std::array<std::pair<U32, U32>, size_t(1) << kSeenBits> m_seen{}; // file and 1 where seen
};

// Appends the rows marked ROW_ENTERED to the line table in the table's own order: by
// file and line, and among the rows of one line the latest first. They are taken latest first
// and ordered by file and line with a stable radix sort, so that the table's own sort finds them
// in order; where file ranks and lines do not fit the radix key, the table sorts them. files are
// the rows' files by id, maxLine their highest line.
void AddLinesOfRows(CAddrsBySrcLine& table, std::span<const CLineRow> rows, const ELF_LARGE_VECTOR<U8>& marks,
                    size_t count, const std::vector<U32>& files, U32 maxLine)
{
    const qsizetype n = qsizetype(rows.size());
    table.reserve(table.size() + qsizetype(count));
    const auto seenSlot = [](U32 file) { return CFileList::Slot(file); };
    std::array<std::pair<U32, U32>, size_t(1) << CFileList::kSeenBits> seen{}; // file and 1 + its rank
    const int lineBits = std::bit_width(maxLine);
    const int fileBits = std::bit_width(files.size());
    if (lineBits + fileBits > 32) {
        for (qsizetype i = n - 1; i >= 0; i--) {
            if (marks[size_t(i)] & ROW_ENTERED)
                table.insert(CSrcLineKey(rows[size_t(i)].loc), rows[size_t(i)].addr, U32(i));
        }
        return;
    }
    // (file rank << lineBits | line) << 32 | row, latest row first.
    ELF_LARGE_VECTOR<U64> keys;
    keys.reserve(count);
    for (qsizetype i = n - 1; i >= 0; i--) {
        if (!(marks[size_t(i)] & ROW_ENTERED)) continue;
        const CSrcLoc& loc = rows[size_t(i)].loc;
        auto& slot = seen[seenSlot(loc.file)];
        if (slot.second == 0 || slot.first != loc.file)
            slot = {loc.file,
                    1 + U32(std::lower_bound(files.cbegin(), files.cend(), loc.file) - files.cbegin())};
        keys.push_back((U64(slot.second - 1) << lineBits | loc.line) << 32 | U64(i));
    }
    // As few passes as digits of up to 13 bits allow.
    const int keyBits = lineBits + fileBits;
    const int passes = std::max(1, (keyBits + 12) / 13);
    const int digitBits = (keyBits + passes - 1) / passes;
    ELF_LARGE_VECTOR<U64> spare(keys.size());
    // Every digit's counts from one reading of the keys.
    const size_t digits = size_t(1) << digitBits;
    const U32 mask = U32(digits - 1);
    std::vector<U32> counts(digits * size_t(passes));
    for (const U64 k : keys) {
        for (int p = 0; p < passes; p++)
            counts[size_t(p) * digits + ((k >> (32 + p * digitBits)) & mask)]++;
    }
    for (int p = 0; p < passes; p++) {
        U32* const count = counts.data() + size_t(p) * digits;
        U32 at = 0;
        for (size_t d = 0; d < digits; d++)
            at += std::exchange(count[d], at);
        const int shift = 32 + p * digitBits;
        for (const U64 k : keys)
            spare[count[(k >> shift) & mask]++] = k;
        keys.swap(spare);
    }
    for (const U64 k : keys) {
        const CLineRow& r = rows[U32(k)];
        table.insert(CSrcLineKey(r.loc), r.addr, U32(k));
    }
}

// Records the lines of an address that no statement row gives it: those of an earlier call or
// of non-statement rows here (nonStmt), less those of statement rows here (stmt); each list by
// address, file and line. And the prologue ends.
void AddStatementFacts(CElfWrapState& s, std::span<const CLineRow> rows, std::vector<CLineAddrKey>& nonStmt,
                       const std::vector<CLineAddrKey>& stmt)
{
    if (s.nonStmtLineAddrs.empty()) {
        s.nonStmtLineAddrs.swap(nonStmt);
    } else {
        std::vector<CLineAddrKey> kept;
        kept.reserve(s.nonStmtLineAddrs.size());
        std::set_difference(s.nonStmtLineAddrs.cbegin(), s.nonStmtLineAddrs.cend(), stmt.cbegin(),
                            stmt.cend(), std::back_inserter(kept));
        s.nonStmtLineAddrs.clear();
        std::set_union(kept.cbegin(), kept.cend(), nonStmt.cbegin(), nonStmt.cend(),
                       std::back_inserter(s.nonStmtLineAddrs));
    }
    for (const CLineRow& r : rows) {
        if (r.prologueEnd) s.prologueEndAddrs.push_back(r.addr);
    }
    SortRuns(s.prologueEndAddrs);
}

// A list of values written in full before they are read, from the library's large lists, not
// set to zero first.
template <class T> class CUnsetList
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    explicit CUnsetList(size_t n)
        : m_values(ELF_LARGE_ALLOCATOR<T>().allocate(std::max<size_t>(n, 1))), m_size(n)
    {
    }
    ~CUnsetList() { ELF_LARGE_ALLOCATOR<T>().deallocate(m_values, std::max<size_t>(m_size, 1)); }
    CUnsetList(const CUnsetList&) = delete;
    CUnsetList& operator=(const CUnsetList&) = delete;

    T& operator[](size_t i) { return m_values[i]; }
    T* data() { return m_values; }

private:
    T* m_values;
    size_t m_size;
};

// Sorts a few entries in place (those of one address): by insertion, without a call.
template <class T, class Less> void SortFew(T* first, T* last, Less less)
{
    if (last - first > 16) {
        std::sort(first, last, less);
        return;
    }
    for (T* i = first + 1; i < last; i++) {
        const T v = *i;
        T* j = i;
        for (; j > first && less(v, *(j - 1)); j--)
            *j = *(j - 1);
        *j = v;
    }
}

void AddRows(CElfWrapState& s, std::span<const CLineRow> rows)
{
    // A row enters both tables unless its address already has its line, in this call or before:
    // of the rows of one address and line, the first is the one that counts. A row repeating the
    // row before it in address and line never does. Each run of rows at one address gives the
    // address its line (CLineRunReader); where an address has several runs, the latest counts.
    // The runs of one line sequence come by rising address, so the runs ordered by address are
    // mostly sequences put side by side.
    const size_t n = rows.size();
    const CLineRow* const r = rows.data();
    ELF_LARGE_VECTOR<U8> rowMarks(n, 0);
    // At most one run per row: the run lists are written by index.
    CUnsetList<U32> runBegin(n + 1); // where each run begins, in row order, then the end
    CUnsetList<U32> runLine(n);      // the row that gives each run's address its line
    CUnsetList<U8> runRepeats(n);    // whether every row of the run repeats its line
    ELF_LARGE_VECTOR<U64> runs;      // address << 32 | run
    runs.reserve(n);
    U32 runCount = 0;
    CLineRunReader reader;
    size_t distinct = 0; // rows that do not repeat the row before them
    for (size_t i = 0; i < n;) {
        const U32 addr = r[i].addr;
        size_t end = i + 1;
        while (end < n && r[end].addr == addr)
            end++;
        bool allRepeat = r[i].repeat;
        rowMarks[i] = r[i].stmt ? ROW_STMT : ROW_NON_STMT;
        distinct++;
        for (size_t k = i + 1, first = i; k < end; k++) {
            const U8 kind = r[k].stmt ? ROW_STMT : ROW_NON_STMT;
            allRepeat = allRepeat && r[k].repeat;
            if (CSrcLineKey(r[k].loc) == CSrcLineKey(r[k - 1].loc)) {
                rowMarks[first] |= kind;
                continue;
            }
            first = k;
            rowMarks[k] = kind;
            distinct++;
        }
        runs.push_back(U64(addr) << 32 | runCount);
        runBegin[runCount] = U32(i);
        runLine[runCount] = U32(reader.LineRow(rows, qsizetype(i), qsizetype(end)));
        runRepeats[runCount] = allRepeat;
        runCount++;
        i = end;
    }
    runBegin[runCount] = U32(n);
    SortRuns(runs);

    s.srcLocsByAddr.Sort();
    // The rows are entered by address as they are found, aged by their row so that the values of
    // a key keep row order: the address table then needs no sort of its own.
    struct CCandidate
    {
        U32 file;
        U32 line;
        U32 row;
    };
    const auto byLine = [](const CCandidate& a, const CCandidate& b) {
        return std::tie(a.file, a.line, a.row) < std::tie(b.file, b.line, b.row);
    };
    std::vector<CCandidate> atAddr; // the rows of one address by line and row
    std::vector<U32> keptHere;      // kept rows of one address
    size_t keptCount = 0;
    CFileList keptFiles;
    U32 keptMaxLine = 0;
    // The lines of each address that its rows here give only by non-statement rows, and those
    // they give by a statement (wanted only where earlier calls left such lines).
    std::vector<CLineAddrKey> nonStmt, stmt;
    const bool stmtWanted = !s.nonStmtLineAddrs.empty();
    // At most one entry per distinct row: no list grows by copies of itself.
    nonStmt.reserve(distinct);
    s.srcLocsByAddr.reserve(s.srcLocsByAddr.size() + qsizetype(distinct));
    s.lastLocByAddr.reserve(s.lastLocByAddr.size() + qsizetype(runCount));
    // Into empty tables (the load) no address has rows yet: nothing to look up.
    const bool fresh = s.srcLocsByAddr.isEmpty();
    size_t newAddrs = 0;
    for (size_t g = 0; g < runCount;) {
        const U32 addr = U32(runs[g] >> 32);
        CSrcLocsByAddr::const_iterator oldLo{}, oldHi{};
        if (!fresh) std::tie(oldLo, oldHi) = s.srcLocsByAddr.Find(addr);
        const U32 firstRow = runBegin[U32(runs[g])];
        size_t h = g + 1;
        while (h < runCount && U32(runs[h] >> 32) == addr)
            h++;
        // Most addresses new to the tables have one run whose rows give one line: that row is
        // entered as below without lists of candidates.
        if (fresh && h == g + 1) {
            const U32 run = U32(runs[g]);
            const U32 end = runBegin[run + 1];
            U32 only = firstRow;
            for (U32 k = firstRow + 1; k < end && only != end; k++) {
                if (rowMarks[k]) only = end;
            }
            if (only != end) {
                const CSrcLoc& loc = r[only].loc;
                if (!(rowMarks[only] & ROW_STMT))
                    nonStmt.push_back({addr, loc.file, loc.line});
                else if (stmtWanted)
                    stmt.push_back({addr, loc.file, loc.line});
                s.srcLocsByAddr.insert(addr, loc, only);
                rowMarks[only] |= ROW_ENTERED | ROW_NEW_ADDR;
                keptFiles.Add(loc.file);
                keptMaxLine = std::max(keptMaxLine, loc.line);
                keptCount++;
                newAddrs++;
                s.lastLocByAddr.insert(addr, r[runLine[run]].loc);
                if (runRepeats[run]) s.repeatLineAddrs.push_back(addr);
                g = h;
                continue;
            }
        }
        atAddr.clear();
        for (size_t q = g; q < h; q++) {
            const U32 run = U32(runs[q]);
            for (U32 k = runBegin[run]; k < runBegin[run + 1]; k++) {
                if (rowMarks[k]) atAddr.push_back({r[k].loc.file, r[k].loc.line, k});
            }
        }
        CCandidate* const cand = atAddr.data();
        const size_t candCount = atAddr.size();
        SortFew(cand, cand + candCount, byLine);
        keptHere.clear();
        for (size_t k = 0; k < candCount;) {
            // The first row of each line counts; the kinds of all its rows tell its statement facts.
            const CCandidate c = cand[k];
            U8 kinds = 0;
            for (; k < candCount && cand[k].file == c.file && cand[k].line == c.line; k++)
                kinds |= rowMarks[cand[k].row];
            const CSrcLineKey key(CSrcLoc(c.file, c.line));
            const bool had =
                std::any_of(oldLo, oldHi, [&key](const auto& e) { return CSrcLineKey(e.value) == key; });
            if (!had) keptHere.push_back(c.row);
            if (!(kinds & ROW_STMT))
                nonStmt.push_back({addr, c.file, c.line});
            else if (stmtWanted)
                stmt.push_back({addr, c.file, c.line});
        }
        SortFew(keptHere.data(), keptHere.data() + keptHere.size(), std::greater<U32>());
        for (const U32 row : keptHere) {
            s.srcLocsByAddr.insert(addr, r[row].loc, row);
            rowMarks[row] |= ROW_ENTERED;
            keptFiles.Add(r[row].loc.file);
            keptMaxLine = std::max(keptMaxLine, r[row].loc.line);
        }
        keptCount += keptHere.size();
        if (oldLo == oldHi) {
            rowMarks[firstRow] |= ROW_NEW_ADDR;
            newAddrs++;
        }
        // The address's line: its latest run's.
        const U32 latest = U32(runs[h - 1]);
        s.lastLocByAddr.insert(addr, r[runLine[latest]].loc);
        if (runRepeats[latest]) s.repeatLineAddrs.push_back(addr);
        g = h;
    }
    s.srcLocsByAddr.Skip(U32(n));
    AddLinesOfRows(s.addrsBySrcLine, rows, rowMarks, keptCount, keptFiles.Sorted(), keptMaxLine);
    s.addrsBySrcLine.Skip(U32(n));

    // Each new address once, in the order of its first row.
    const qsizetype listed = s.lineAddrList.size();
    s.lineAddrList.resize(listed + qsizetype(newAddrs));
    U32* newAddr = s.lineAddrList.data() + listed;
    for (size_t i = 0; i < n; i++) {
        if (rowMarks[i] & ROW_NEW_ADDR) *newAddr++ = r[i].addr;
    }
    std::sort(s.repeatLineAddrs.begin(), s.repeatLineAddrs.end());
    s.repeatLineAddrs.erase(std::unique(s.repeatLineAddrs.begin(), s.repeatLineAddrs.end()),
                            s.repeatLineAddrs.end());
    s.srcLocsByAddr.Sort();
    s.addrsBySrcLine.Sort();
    s.lastLocByAddr.Compact();
    AddStatementFacts(s, rows, nonStmt, stmt);
}

} // namespace

void AddLineRows(const QList<CLineRow>& rows)
{
    AddLineRows(State(), rows);
}

void AddLineRows(CElfWrapState& s, const QList<CLineRow>& rows)
{
    AddRows(s, std::span<const CLineRow>(rows.constData(), size_t(rows.size())));
}

void BuildLineTables(COpenWork& work)
{
    CElfWrapState& s = State();
    s.lineAddrList.reserve(ELF_GetCurFileLineCnt());
    s.droppedLineCount = 0;
    s.lineSequences.clear();
    s.lastLocByAddr.clear();
    s.repeatLineAddrs.clear();
    s.nonStmtLineAddrs.clear();
    s.prologueEndAddrs.clear();
    {
        QList<CFileAddrExtent> extents;
        const CLineRows rows = ReadKeptLineRows(s, s.file, work.nameHashByName, extents);
        StoreFileAddrExtents(extents);
        AddRows(s, rows);
    }
    ELF_LARGE_VECTOR<U32>().swap(work.nameHashByName);
    std::sort(s.lineSequences.begin(), s.lineSequences.end(),
              [](const CAddrRange& a, const CAddrRange& b) { return a.start < b.start; });
    // The pool's blocks the working lists left free go back to the system.
    _PoolTrim();
}

I64 FindCoveringLineAddr(U32 addr)
{
    QMutexLocker lock(&ElfWrapMutex());
    return FindCoveringLineAddr(State(), addr);
}

I64 FindCoveringLineAddr(const CElfWrapState& s, U32 addr)
{
    if (s.srcLocsByAddr.contains(addr)) return addr;
    if (addr == 0 || addr == 0xFFFFFFFF) return -1;
    const QAddrRanges& seqs = s.lineSequences;
    auto seq = std::upper_bound(seqs.cbegin(), seqs.cend(), addr,
                                [](U32 a, const CAddrRange& r) { return a < r.start; });
    if (seq == seqs.cbegin() || !InRange(*(seq - 1), addr)) return -1;
    const I64 before = PrevLineAddr(s, addr);
    return before < I64((seq - 1)->start) ? -1 : before;
}

// Step 7
void SortLineAddrList()
{
    QList<U32>& list = State().lineAddrList;
    if (!std::is_sorted(list.cbegin(), list.cend())) std::sort(list.begin(), list.end());
}

namespace {

// The line addresses of one file, lowest and highest; empty when it has none.
struct CFileLineExtent
{
    U32 lo = 0;
    U32 hi = 0;

    CFileLineExtent(const CElfWrapState& s, U32 fileId)
        : lo(s.fileLowAddrById.value(fileId, 0)), hi(s.fileHighAddrById.value(fileId, 0))
    {
    }
    bool IsEmpty() const { return (lo != 0 && lo > hi) || (lo == 0 && hi == 0); }
    bool Touches(const CAddrRange& range) const
    {
        if (IsEmpty()) return false;
        return range.GetEnd() > lo && range.start <= hi;
    }
};

} // namespace

bool RangeTouchesFileLines(U32 fileId, const CAddrRange& range)
{
    QMutexLocker lock(&ElfWrapMutex());
    return CFileLineExtent(State(), fileId).Touches(range);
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
    // Several spellings of one path share its file id: their ranges add up. A file without line
    // addresses has none (a header of declarations only); a unit lists many files, its ranges are
    // asked for once.
    QHash<U32, QAddrRanges> rangesById;
    QHash<ELF_SYM_HANDLE, QAddrRanges> unitRanges;
    for (U32 i = 0; i < n; i++) {
        const U32 fileId = GetFileIndexByName(DecodeName(ELF_GetCurFileSrcFileName(i)));
        const CFileLineExtent lines(s, fileId);
        if (lines.IsEmpty()) continue;
        QAddrRanges& ranges = rangesById[fileId];
        const U32 units = ELF_GetSrcFileUnitCnt(file, i);
        for (U32 k = 0; k < units; k++) {
            const ELF_SYM_HANDLE unit = ELF_GetSrcFileUnit(file, i, k);
            auto known = unitRanges.constFind(unit);
            if (known == unitRanges.cend()) known = unitRanges.insert(unit, GetSymAddrRanges(unit));
            for (const CAddrRange& r : known.value()) {
                if (lines.Touches(r)) ranges.append(r);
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

// Step 9: a mapping whose address lies outside its file's span is removed; the address leaves the
// address list only when no other file's location remains there.
void CleanUpLineTables()
{
    CElfWrapState& s = State();
    // Locations come in runs of one file, those of a few files alternating: a file's span is
    // looked up when the file changes, through the spans of the files met lately.
    bool spanKnown = false;
    U32 spanFile = 0;
    CAddrRange span;
    struct CRecentSpan
    {
        bool known = false;
        U32 file = 0;
        CAddrRange span;
    };
    std::array<CRecentSpan, 256> recent{};
    auto outside = [&](const CSrcLoc& loc, U32 addr) {
        // As in GetFileSpan, an empty span table is built again first.
        if (s.fileSpanById.isEmpty()) {
            BuildFileRanges();
            spanKnown = false;
            recent.fill(CRecentSpan());
        }
        if (!spanKnown || loc.file != spanFile) {
            spanKnown = true;
            spanFile = loc.file;
            CRecentSpan& slot = recent[(spanFile * 0x9E3779B1u) >> 24];
            if (!slot.known || slot.file != spanFile) slot = {true, spanFile, s.fileSpanById.value(spanFile)};
            span = slot.span;
        }
        return span.start != 0 && span.size != 0 && !InRange(span, addr);
    };
    // Whether an entry is outside depends on its address and file only: the entries are marked in
    // one pass and leave both tables together.
    QList<U32> touched;
    std::vector<std::pair<U32, U32>> removed; // address and file of the entries that leave
    std::vector<std::pair<CSrcLineKey, U32>> removedLines;
    // The address list is in order, as the table is: each address's entries are found by walking
    // on from the last address's.
    const auto tableEnd = s.srcLocsByAddr.end();
    auto next = s.srcLocsByAddr.begin();
    U32 lastAddr = 0;
    for (U32 addr : std::as_const(s.lineAddrList)) {
        if (addr <= lastAddr) next = s.srcLocsByAddr.LowerBound(addr);
        lastAddr = addr;
        while (next != tableEnd && next->key < addr)
            ++next;
        const auto lo = next;
        while (next != tableEnd && next->key == addr)
            ++next;
        const auto hi = next;
        for (auto it = lo; it != hi; ++it) {
            if (!outside(it->value, addr)) continue;
            touched.append(addr);
            removed.emplace_back(addr, it->value.file);
            removedLines.emplace_back(CSrcLineKey(it->value), addr);
        }
    }
    if (!removed.empty()) {
        std::sort(removed.begin(), removed.end());
        s.srcLocsByAddr.RemoveIf([&removed](const CSrcLocsByAddr::CEntry& e) {
            return std::binary_search(removed.cbegin(), removed.cend(), std::make_pair(e.key, e.value.file));
        });
        const auto lineBefore = [](const std::pair<CSrcLineKey, U32>& a,
                                   const std::pair<CSrcLineKey, U32>& b) {
            if (CSrcLineKeyLess()(a.first, b.first)) return true;
            if (CSrcLineKeyLess()(b.first, a.first)) return false;
            return a.second < b.second;
        };
        std::sort(removedLines.begin(), removedLines.end(), lineBefore);
        s.addrsBySrcLine.RemoveIf([&](const CAddrsBySrcLine::CEntry& e) {
            return std::binary_search(removedLines.cbegin(), removedLines.cend(),
                                      std::make_pair(e.key, e.value), lineBefore);
        });
    }
    for (U32 addr : std::as_const(touched)) {
        if (s.srcLocsByAddr.contains(addr)) continue;
        const qsizetype at =
            std::lower_bound(s.lineAddrList.cbegin(), s.lineAddrList.cend(), addr) - s.lineAddrList.cbegin();
        if (at < s.lineAddrList.size() && s.lineAddrList[at] == addr) s.lineAddrList.removeAt(at);
    }
}

} // namespace ElfWrap
