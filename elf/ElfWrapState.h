#pragma once

// Module state of ElfWrap: the current file and every cache over it. Only ElfWrap's own source
// files and its tests include this header; everything here is read and written under
// ElfWrapMutex. Close replaces the whole record by a fresh one, so a cache added here is emptied
// by Close without further code.

#include "elf/ELF_Arena.h"
#include "elf/ElfWrap.h"
#include "elf/FlatMultiMap.h"
#include "elf/IntervalTree.h"

#include <QHash>
#include <QMultiHash>
#include <QMutexLocker>
#include <QPair>
#include <QSet>

#include <algorithm>
#include <array>
#include <functional>
#include <utility>
#include <vector>

struct ELF_FUNC_AHEAD_LINES;

namespace ElfWrap {

// Key of the line-to-address table: a source line. The column is kept but takes no part in
// equality or the hash.
struct CSrcLineKey
{
    U32 file = 0;
    U32 line = 0;
    U32 column = 0;

    CSrcLineKey() = default;
    CSrcLineKey(const CSrcLoc& loc) : file(loc.file), line(loc.line), column(loc.column) {}
    bool operator==(const CSrcLineKey& other) const { return file == other.file && line == other.line; }
};

// Order of the line-to-address table: by file, then line.
struct CSrcLineKeyLess
{
    bool operator()(const CSrcLineKey& a, const CSrcLineKey& b) const
    {
        return a.file != b.file ? a.file < b.file : a.line < b.line;
    }
};
typedef CFlatMultiMap<U32, CSrcLoc, std::less<U32>> CSrcLocsByAddr;
typedef CFlatMultiMap<CSrcLineKey, U32, CSrcLineKeyLess> CAddrsBySrcLine;

typedef QMultiHash<U32, ELF_SYM_HANDLE> QSymsByU32;

// Symbols by the hash of the text they are found by, in one array sorted by hash; the symbols of
// one hash keep the order they were added in. A large index is a large list of the library's
// (huge pages), as are the buffers it is built in.
typedef ELF_LARGE_VECTOR<std::pair<U32, ELF_SYM_HANDLE>> CNameEntries;
struct CNameIndex
{
    CNameEntries entries;

    bool isEmpty() const { return entries.empty(); }
    void clear() { entries = {}; }
    // The symbols under hash, oldest first.
    QSymHandles Find(U32 hash) const;
};

// Values by nonzero symbol handle in one open-addressed array, a large list of the library's
// (huge pages): no allocation per entry.
template <class V> class CHandleMap
{
public:
    const V* Find(ELF_SYM_HANDLE key) const
    {
        if (key == 0 || m_slots.empty()) return nullptr;
        for (size_t i = Hash(key) & Mask();; i = (i + 1) & Mask()) {
            if (m_slots[i].key == key) return &m_slots[i].value;
            if (m_slots[i].key == 0) return nullptr;
        }
    }
    // Enters or replaces the value of a nonzero key.
    void Insert(ELF_SYM_HANDLE key, const V& value)
    {
        if (key == 0) return;
        Reserve(m_count + 1);
        for (size_t i = Hash(key) & Mask();; i = (i + 1) & Mask()) {
            CSlot& slot = m_slots[i];
            if (slot.key == 0) m_count++;
            if (slot.key == 0 || slot.key == key) {
                slot = CSlot{key, value};
                return;
            }
        }
    }
    // Room for n entries without growing.
    void Reserve(size_t n)
    {
        if (n * 4 <= m_slots.size() * 3) return;
        size_t size = 16;
        while (n * 4 > size * 3)
            size *= 2;
        ELF_LARGE_VECTOR<CSlot> old(size);
        old.swap(m_slots);
        m_count = 0;
        for (const CSlot& slot : old) {
            if (slot.key != 0) Insert(slot.key, slot.value);
        }
    }
    size_t size() const { return m_count; }

private:
    struct CSlot
    {
        ELF_SYM_HANDLE key = 0;
        V value{};
    };
    static size_t Hash(U64 k)
    {
        k ^= k >> 33;
        k *= 0xFF51AFD7ED558CCDull;
        k ^= k >> 33;
        return size_t(k);
    }
    size_t Mask() const { return m_slots.size() - 1; }

    ELF_LARGE_VECTOR<CSlot> m_slots;
    size_t m_count = 0;
};

// What is known of whether a symbol address starts data (elfSymAddrDataState).
constexpr U8 kDataStateUnknown = 0;
constexpr U8 kDataStateCode = 1;
constexpr U8 kDataStateData = 2;

struct CElfWrapState
{
    // Current file and scalars
    ELF_FILE* file = nullptr;
    QString elfFilePath;
    bool isElfLoaded = false;
    bool isElfBusy = false;
    U32 programStart = 0xFFFFFFFF;
    U32 programEnd = 0;
    U32 droppedLineCount = 0;
    U32 scopePC = 0;
    ELF_SYM_HANDLE scopeFunc = 0;
    ELF_SYM_HANDLE kvtControlBlockSym = 0;
    QMemBlocks programSegments;

    // Source files and line tables
    QHash<U32, U32> fileIdByNameHash;
    QHash<U32, QString> filePathById;
    QHash<U32, bool> fileExistsById;
    CSrcLocsByAddr srcLocsByAddr;
    CAddrsBySrcLine addrsBySrcLine;
    // The lines of each file with code, ascending; made from addrsBySrcLine on first use once
    // the file is loaded.
    QHash<U32, QList<U32>> codeLinesByFile;
    bool codeLinesMade = false;
    QList<U32> lineAddrList;
    QHash<U32, U32> fileLowAddrById;
    QHash<U32, U32> fileHighAddrById;
    QHash<U32, QAddrRanges> fileRangesById; // also id + 1 and id + 2 for derived lists
    QHash<U32, CAddrRange> fileSpanById;
    CFlatMap<U32, CSrcLoc> lastLocByAddr; // the line of an address, LineRowOfRun's row
    // Line addresses whose rows only repeat the line before them (CLineRow::repeat), ascending:
    // gdb records none of them, so the address keeps the line of the one before it
    std::vector<U32> repeatLineAddrs;
    // Address, file id and line of each line at an address with no statement row, ascending
    std::vector<std::array<U32, 3>> nonStmtLineAddrs;
    // Rows that mark where a function's prologue ends, ascending
    std::vector<U32> prologueEndAddrs;
    QAddrRanges lineSequences; // kept line sequences, ascending and disjoint

    // Where real code lies, to tell debug information of discarded code (linked at 0) from it
    QAddrRanges loadedCode;
    QHash<U32, U32> funcSymEndByStart;
    U32 lowestFuncSymAddr = 0xFFFFFFFF;
    bool codeFound = false;

    // Symbol lists and tables
    QSymHandles inlineFuncList;
    QSymHandles debugFuncList;
    QSymHandles globalVarList;
    QSymHandles namespaceList;
    QSymHandles typeList;
    QSymHandles debugSymList;
    // The inlined instances of each function, by function; a function's instances the one added
    // last first.
    CFlatMultiMap<ELF_SYM_HANDLE, ELF_SYM_HANDLE, std::less<ELF_SYM_HANDLE>> inlinesByOrigin;
    QSymHandles elfSymList;
    QSymsByU32 elfSymsByAddr;
    QList<U32> elfSymAddrList;
    QSymHandles elfFuncTmpList;
    QSymHandles functionList;
    CIntervalTree funcIntervalTree;
    QIntervals fileIntervals;
    CIntervalTree fileIntervalTree;
    // The functions and inlined instances starting in each file, by file id; a file's the one
    // added last first.
    CFlatMultiMap<U32, ELF_SYM_HANDLE, std::less<U32>> funcsByFileId;
    QHash<U32, U32> codeTypeByAddr;
    QList<U32> codeTypeAddrList;
    // Whether each address of elfSymAddrList starts data (IsDataBlockStart), one kDataState* each;
    // sized on first use, each found when first asked.
    std::vector<U8> elfSymAddrDataState;
    // The code parts of the range asked for last (a function's figures ask twice in a row), while
    // lastCodeValid; made from elfSymAddrDataState.
    CAddrRange lastCodeRange;
    QAddrRanges lastCodeParts;
    bool lastCodeValid = false;
    QList<U32> fdeStartList;
    QList<U32> fdeEndList;

    // Filled on first use
    QSymsByU32 funcsByAddr;
    CNameIndex elfSymsByName;
    CNameIndex debugSymsByName;
    CNameIndex typesByName;
    QHash<U32, ELF_SYM_HANDLE> debugSymsByAddr;
    QSymHandles localVarList;
    // Every local of scopeFunc, in all its blocks; localVarList holds those in scope at scopePC.
    QSymHandles functionLocals;
    // The locals of functionLocals an instance takes from the function it is an instance of,
    // each with a variable of the instance declared in the block they belong to.
    QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE> inheritedLocalScopes;
    CNameIndex localVarsByName;
    QHash<U32, ELF_SYM_HANDLE> localVarsByAddr;
    QSymHandles functionsWithoutSource;
    QHash<ELF_SYM_HANDLE, QAddrRanges> symAddrRangeListCache;
    QHash<ELF_SYM_HANDLE, QString> symParentTypeNameCache;
    QHash<ELF_SYM_HANDLE, QString> symNameCache;
    QHash<ELF_SYM_HANDLE, QString> symScopePrefixCache;
    QHash<ELF_SYM_HANDLE, QString> symScopedNameCache;
    QHash<ELF_SYM_HANDLE, QString> symFullNameCache;
    QHash<ELF_SYM_HANDLE, QString> symFullScopeCache;
    QHash<ELF_SYM_HANDLE, CAddrRange> symAddrRangeCache;
    QHash<ELF_SYM_HANDLE, int> symSizeCache;
    QHash<ELF_SYM_HANDLE, int> symTypeCache;
    QHash<ELF_SYM_HANDLE, CSrcLoc> symDeclLocCache;
    QHash<ELF_SYM_HANDLE, CSrcLoc> symCallLocCache;
    QHash<ELF_SYM_HANDLE, ELF_SYM_LOC> symLocCache;
    QHash<ELF_SYM_HANDLE, int> symAccessibilityCache;
    QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE> symParentFuncCache;
    QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE> symParentTypeCache;
    // The lists SortSymsByName made last, the newest first.
    struct CKeptSymList
    {
        QSymHandles symbols;
        bool full = false;
        CSymList list;
    };
    std::vector<CKeptSymList> keptSymLists;
    // A function's call-site records: read for every frame of an unwind and every value on entry.
    QHash<ELF_SYM_HANDLE, std::vector<ELF_CALL_SITE>> callSitesCache;
    // An inlined instance's enclosing out-of-line function (0 for none) and the steps up to it.
    CHandleMap<QPair<ELF_SYM_HANDLE, int>> inlineOuterCache;
    // The enclosing function last asked whether it is discarded, and the answer: instances read in
    // handle order mostly follow each other within one function.
    ELF_SYM_HANDLE lastInlineOuter = 0;
    bool lastInlineOuterDiscarded = false;
    QHash<QPair<ELF_SYM_HANDLE, QString>, int> memberIdxCache;
    QHash<U32, int> codeLineCountCache;
    QHash<U32, int> fileInstrCountCache;
};

// The one process-wide state record. Callers hold ElfWrapMutex.
CElfWrapState& State();
// Working lists of one Open, shared by the steps that build the file and line tables.
struct COpenWork
{
    QStringList names;        // distinct file names, cleaned, letter case kept
    QList<U32> nameHashes;    // their name hashes, same order
    QSet<U32> nameHashSet;    // the same hashes, to look up
    // The hash of each name of the line records, by their srcName, until the tables are built
    ELF_LARGE_VECTOR<U32> nameHashByName;
};

// Build steps of Open. They run inside Open's lock.
void LoadProgramSegments();
void HashLineFileNames(COpenWork& work);
void HashSrcFileNames(COpenWork& work);
void ResolveFilePaths(COpenWork& work);
// The path a cleaned file name resolves to, the name itself where it resolves to none; a file's id
// is the hash of this path.
QString ResolveFileName(const QString& cleanName);
void InitFileExistsFlags();
// One log line counting the source files of the program that are not on this machine.
void ReportMissingFiles();
// The line tables from the line records; the loaded code (FindLoadedCode) is known first.
void BuildLineTables(COpenWork& work);
void SortLineAddrList();
void BuildFileRanges();
void CleanUpLineTables();
void BuildDebugSymbolLists();
void HashInlineExpansions(QSymHandles inlineFuncs);
void BuildSymbolTable();
// Every inlined instance in the order of inlinesByOrigin with its function, its extent and, where
// asked for, its ranges, for the function list, the function tree and the file functions.
// The lists are the library's large lists (huge pages), gone with the open's steps.
struct CInlineRanges
{
    ELF_LARGE_VECTOR<ELF_SYM_HANDLE> origins;
    ELF_LARGE_VECTOR<ELF_SYM_HANDLE> handles;
    ELF_LARGE_VECTOR<CAddrRange> extents;
    ELF_LARGE_VECTOR<U32> rangeStarts; // each instance's ranges in ranges
    ELF_LARGE_VECTOR<U32> rangeEnds;
    ELF_LARGE_VECTOR<CAddrRange> ranges;
    // Each function with its first instance's index, by function.
    ELF_LARGE_VECTOR<std::pair<ELF_SYM_HANDLE, qsizetype>> firstByOrigin;

    // The index of the function's first instance; -1 for none.
    qsizetype FirstOf(ELF_SYM_HANDLE origin) const
    {
        const auto at = std::lower_bound(firstByOrigin.cbegin(), firstByOrigin.cend(), origin,
                                         [](const auto& e, ELF_SYM_HANDLE h) { return e.first < h; });
        return at == firstByOrigin.cend() || at->first != origin ? -1 : at->second;
    }
};
// Extents from GetSymAddrRange without ranges, or computed afresh with them.
CInlineRanges CollectInlineRanges(bool withRanges);
void BuildFunctionList();
void BuildFunctionList(const CInlineRanges& inlines);
void BuildFuncIntervalTree(const CInlineRanges& inlines);
void BuildFileIntervalTree();
void HashFileFunctions(const CInlineRanges& inlines);
void ParseMemoryBlockTypes();
void ParseCallFrameInfo();
// Whether GetBlockStartCodeType(addr) is ELF_CODE_DATA, found without the line tables, which
// only tell code from unknown.
bool IsDataBlockStart(U32 addr);

// The extent and the ranges of a symbol as ComputeSymAddrRange and ComputeSymAddrRanges give
// them, from one reading of the library's answers; either pointer may be null.
void ComputeSymRanges(ELF_SYM_HANDLE h, CAddrRange* extent, QAddrRanges* ranges);
// ComputeSymRanges for one of many symbols read in a row: the caller holds ElfWrapMutex, the
// ranges are appended to its list.
void AppendSymRanges(ELF_SYM_HANDLE h, CAddrRange* extent, ELF_LARGE_VECTOR<CAddrRange>& ranges);

// The text after the names of the types that enclose type (not type itself), outermost first
// ("Outer::Middle::" + text for a type nested in Middle).
QString WithEnclosingTypes(ELF_SYM_HANDLE type, QString text);

// Helpers of the line-table steps.
// A line record as the tables take it.
struct CLineRow
{
    U32 addr;
    CSrcLoc loc;
    bool stmt = true; // a statement; rows of a table without the flag all are
    bool prologueEnd = false;
    bool repeat = false; // repeats the line of the row before it, a line with a discriminator
};
// Enters rows, in record order, into the address and line tables, the address list (each new
// address once, in order of arrival) and the line of each address (see LineRowOfRun).
void AddLineRows(const QList<CLineRow>& rows);
void AddLineRows(CElfWrapState& s, const QList<CLineRow>& rows);
U32 GetLowestFuncSymAddr();
// Collects the executable sections and the function symbols that IsDiscardedCode compares with.
void FindLoadedCode();
void FindLoadedCode(CElfWrapState& s, ELF_FILE* file);
// Whether code from start to end comes from a section the linker dropped: GNU ld resolves such
// addresses to 0, where they overlap real code when flash starts at 0.
bool IsDiscardedCode(U32 start, U32 end);
bool IsDiscardedCode(const CElfWrapState& s, U32 start, U32 end);
// The line address whose rows cover addr: addr itself when it has rows, else the row before it in
// the same line sequence; -1 for none.
I64 FindCoveringLineAddr(U32 addr);
bool RangeTouchesFileLines(U32 fileId, const CAddrRange& range);

// Index of addr in an ascending list when it is there, else of the entry below it; -1 when addr
// lies below the first entry or above the last one, or the list is empty.
int FindBlockIndex(const QList<U32>& list, U32 addr);

// Fill a name index (hash of the name, or of the namespace prefix when the list holds
// namespaces) or an address index from a symbol list.
void BuildNameHash(const QSymHandles& list, CNameIndex& index);
void BuildAddrHash(const QSymHandles& list, QHash<U32, ELF_SYM_HANDLE>& index);

// Answers given while an Open is still loading the rest of the file, from what it found ahead of
// the load (main's definition): no lock but their own, so that any thread has them at once. False
// where the open in progress found nothing for the question, or no open is in progress; the
// caller then asks the loaded state, which waits for the open to end.
bool FindFirstAnswerByName(const QString& name, ELF_SYM_HANDLE* h);
bool FindFirstDeclLoc(ELF_SYM_HANDLE h, CSrcLoc* loc);
bool FindFirstFilePath(U32 fileId, QString* path);

// The same queries over a given state: the loaded one, or the line tables read ahead of the load.
I64 FindCoveringLineAddr(const CElfWrapState& s, U32 addr);
I64 PrevLineAddr(const CElfWrapState& s, U32 addr);
I64 NextLineAddr(const CElfWrapState& s, U32 addr);
QSrcLocs SrcLocsAtAddr(const CElfWrapState& s, U32 addr);
QSrcLocs SrcLocsAtOrBeforeAddr(const CElfWrapState& s, U32 addr);
CSrcLoc LastSrcLocAtAddr(const CElfWrapState& s, U32 addr);
// Whether the row covering addr lies in piece, so that what the lines read ahead say of addr is
// what the loaded state will say.
bool CoveredInPiece(const CElfWrapState& s, U32 addr, const CAddrRange& piece);

// The line tables of the units read ahead of the load (the one holding main): while an Open loads
// the rest, ask(lines, piece) runs under the first answers' lock where addr lies in a piece of
// code those units alone describe, and its answer stands where it returns true. False (ask not
// run, or its answer not standing) where the loaded state must answer: the caller then waits.
bool AskFirstLines(U32 addr, const std::function<bool(const CElfWrapState&, const CAddrRange&)>& ask);
// The pieces of code AskFirstLines answers for; empty when no open is loading.
QAddrRanges FirstLineRegion();
// Main's extent (GetSymAddrRange) found ahead of the load.
bool FindFirstSymAddrRange(ELF_SYM_HANDLE h, CAddrRange* range);
// Reads into lines the line tables of the rows read ahead as the load will build them, and into
// region the pieces of code where they answer as the loaded state will; false where none do.
bool BuildLinesAhead(ELF_FILE* file, const ::ELF_FUNC_AHEAD_LINES& ahead, CElfWrapState& lines,
                     QAddrRanges& region);

// FillLocalVarList; scopes receives, for each local func takes from the function it is an
// instance of and that belongs to a block of func, a variable of func declared in that block.
void FillLocalVarScopes(QSymHandles& list, ELF_SYM_HANDLE func,
                        QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE>* scopes);

// A debug-information text (a path or a name) as a QString; null stays empty.
QString DecodeName(const char* text);

} // namespace ElfWrap
