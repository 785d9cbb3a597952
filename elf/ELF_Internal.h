#pragma once

// Internals of the symbol library shared between its modules. Not for callers outside elf/.

#include "elf/ELF.h"
#include "elf/ELF_Arena.h"
#include "elf/ELF_DieScan.h"

#include <libdwarf/dwarf.h>
#include <libdwarf/libdwarf.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Hash table and pointer vectors

// How the owner releases the values of a table before destroying it.
enum
{
    HASH_VALUES_TEXTS = 250,
    HASH_VALUES_DIES = 251,
    HASH_VALUES_NUMBERS = 254,
    HASH_VALUES_RECORDS = 255,
};

struct HASH_BUCKET
{
    U64* values;
    U32* keys;
    U32 count;
};

struct HASH_TABLE
{
    HASH_BUCKET* buckets;
    U32 bucketCnt;
    U32 bucketCap;
    U32 entryCnt;
    U32 usedCnt; // buckets holding at least one entry
    U32 valueKind;
    U32 multi;   // set by the first multi insertion; growing keeps a key's values together
    void* arena; // blocks holding every bucket's values and keys, freed with the table
};

struct PTR_VECTOR
{
    U64* data;
    U32 capacity;
    U32 count;
};

U32 _HashTableSize(U32 expected);
U32 _HashPrimeAtLeast(U32 n); // smallest prime >= n (and >= the least bucket count)
HASH_TABLE* _HashCreate(U32 bucketCnt, U32 bucketCap, U32 valueKind);
int _HashInsert(HASH_TABLE* table, U64 value, U32 key);
int _HashInsertMulti(HASH_TABLE* table, U64 value, U32 key);
U64 _HashLookup(const HASH_TABLE* table, U32 key);
const U64* _HashLookupMulti(const HASH_TABLE* table, U32 key, U32* count);
U32 _HashCount(const HASH_TABLE* table, U32 key);
int _HashGrow(HASH_TABLE* table);
void _HashDestroy(HASH_TABLE* table);

int _VectorInit(PTR_VECTOR* vector);
int _VectorAppend(PTR_VECTOR* vector, U64 value);
U64 _VectorRemoveAt(PTR_VECTOR* vector, U32 index);
int _VectorResize(PTR_VECTOR* vector, U32 capacity);
void _VectorFree(PTR_VECTOR* vector);

// Entries of scopes (variables of a function, members of a type, bases of a class) as
// (scope id << 32) | entry id. The load appends in walk order; the first lookup after an append
// orders them by scope, keeping each scope's entries in the order added, so that a scope's
// entries lie together and its lookup is a binary search.
struct ELF_SCOPE_MAP
{
    explicit ELF_SCOPE_MAP(ELF_ARENA* arena = nullptr) : entries(arena) {}
    mutable ELF_VECTOR<U64> entries;
    mutable size_t orderedCnt = 0; // entries[0, orderedCnt) are ordered by scope
};

void _ScopeAdd(ELF_SCOPE_MAP* map, U32 scope, U32 entry);
void _ScopeOrder(const ELF_SCOPE_MAP* map); // orders what was added since the last lookup
// A scope's entries in the order added (the entry id is the low 32 bits); nullptr when none.
const U64* _ScopeLookup(const ELF_SCOPE_MAP* map, U32 scope, U32* count);

// ---------------------------------------------------------------------------------------------
// The open file

// One unit of the debug information as the load found it.
struct ELF_DWARF_UNIT
{
    U32 dieOffset;    // offset of the unit DIE
    U32 nextOffset;   // where the next unit begins
    U32 headerOffset; // where the unit's header begins, as libdwarf gives it; valid where headerKnown
    bool headerKnown;
    U16 version;
    U16 unitType; // DW_UT_*; DWARF 4 ".debug_types" units are DW_UT_type
    bool isInfo;  // in ".debug_info" (else ".debug_types")
    Dwarf_Sig8 signature;
};

// Line program of one unit, read once: its file names belong to libdwarf, or to the unit where
// they were made from the section bytes; its rows and their file names (as dwarf_linesrc gives
// them) are copies the load moves to the file's list.
struct ELF_LINE_UNIT
{
    U32 unitId;
    U16 lineVersion; // version of the line table, which may differ from the unit's
    ELF_LARGE_VECTOR<ELF_LINE_REC> lines; // from the pool: they go once the file's list has them
    std::vector<char> lineNames; // texts the rows' srcName point into, each ending with a 0
    char** files;
    Dwarf_Signed fileCnt;
    Dwarf_Debug dbg; // the handle that read the file names and frees them
    // The file names made from the bytes: files points into fileList, and that into fileText
    std::vector<char*> fileList;
    std::vector<char> fileText;
};
// A unit moved (into a list that grows) keeps its names where files points.
static_assert(std::is_nothrow_move_constructible_v<ELF_LINE_UNIT>);

// A debug handle of its own that reads the units' line programs on a thread of their own during
// the load; it lives as long as the records it read.
struct ELF_LINE_HANDLE
{
    Dwarf_Obj_Access_Interface access;
    Dwarf_Debug dbg;
    bool loading; // while the load's thread reads: an error only sets failed
    bool failed;
};

// One distinct source-file name and the units that list it, in load order.
struct ELF_SRC_FILE
{
    const char* name;
    ELF_VECTOR<U32> units; // unit DIE ids
    U32 nextSameHash;      // 1 + index of the next name with the same hash, 0 at the end
};

// An address range, high exclusive, in link addresses.
struct ELF_ADDR_RANGE
{
    U32 low;
    U32 high;
};

// The decoded ranges of one DIE, a view of storage that does not move; found is false for a DIE
// without any.
struct ELF_DIE_RANGES
{
    const ELF_ADDR_RANGE* data = nullptr;
    U32 count = 0;
    bool found = false;

    size_t size() const { return count; }
    const ELF_ADDR_RANGE& operator[](size_t i) const { return data[i]; }
};

// The bits set in a word, without the library call the build's target gives std::popcount.
inline U32 _CountBits(U64 word)
{
    word = word - ((word >> 1) & 0x5555555555555555ull);
    word = (word & 0x3333333333333333ull) + ((word >> 2) & 0x3333333333333333ull);
    word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return (U32)((word * 0x0101010101010101ull) >> 56);
}

// Address ranges per DIE (offset and section), each DIE's decoded once, also when it has none.
// DIEs recorded in rising offsets (a load's walk) are appended to a sorted list per section,
// others go to a hash map; the ranges are copied into blocks that are never moved.
struct ELF_FILE;

class ELF_DIE_RANGE_TABLE
{
public:
    // The blocks and lists come from arena where given, else from the heap.
    explicit ELF_DIE_RANGE_TABLE(ELF_ARENA* arena = nullptr)
        : m_offsets{ELF_VECTOR<U32>(arena), ELF_VECTOR<U32>(arena)},
          m_entries{ELF_VECTOR<ELF_DIE_RANGES>(arena), ELF_VECTOR<ELF_DIE_RANGES>(arena)}, m_arena(arena),
          m_keptBits(arena), m_keptRank(arena), m_keptEntries(arena)
    {
    }
    ELF_DIE_RANGE_TABLE(const ELF_DIE_RANGE_TABLE&) = delete;
    ELF_DIE_RANGE_TABLE& operator=(const ELF_DIE_RANGE_TABLE&) = delete;

    // The DIE's entry; false where none is recorded.
    bool Find(U32 offset, bool isInfo, ELF_DIE_RANGES* entry) const;
    // Records the ranges unless the DIE has an entry already (the first stays); gives the DIE's
    // entry.
    ELF_DIE_RANGES Insert(U32 offset, bool isInfo, bool found, const ELF_ADDR_RANGE* ranges, size_t count);
    // Indexes the ".debug_info" entries so far by the places of their DIEs in the file's
    // walkKeptInfo, once that is indexed.
    void IndexKept(const ELF_FILE* file);
    // Find for a ".debug_info" DIE at its place in walkKeptInfo.
    bool FindKept(size_t place, U32 offset, ELF_DIE_RANGES* entry) const;

private:
    const ELF_DIE_RANGES* Lookup(U32 offset, bool isInfo) const;
    const ELF_ADDR_RANGE* Store(const ELF_ADDR_RANGE* ranges, size_t count);

    ELF_VECTOR<U32> m_offsets[2]; // rising, per section (".debug_types", ".debug_info")
    ELF_VECTOR<ELF_DIE_RANGES> m_entries[2];
    std::unordered_map<U64, ELF_DIE_RANGES> m_others; // (info << 32) | offset
    ELF_ARENA* m_arena;
    // IndexKept's index: a bit per place set where the DIE has an entry, the count of set bits
    // before each 64 places, and the entry of each set place in order (none where the entries
    // and the set places are alike).
    ELF_VECTOR<U64> m_keptBits;
    ELF_VECTOR<U32> m_keptRank;
    ELF_VECTOR<U32> m_keptEntries;
    std::vector<std::unique_ptr<ELF_ADDR_RANGE[]>> m_blocks; // where there is no arena
    ELF_ADDR_RANGE* m_block = nullptr;
    size_t m_blockFree = 0;
};

// The name of a DIE the walk recorded as a unit reader read it (0 not read, 1 none, else 2 + the
// offset of the text in keptNameText) and where a DIE without one inherits it from.
enum
{
    ELF_KEPT_NAME_BLOCK_BITS = 10,
};

struct ELF_KEPT_NAME
{
    U32 id;
    U32 name;
    U32 originRef; // DW_AT_abstract_origin where a plain reference, else 0
    U32 specRef;   // DW_AT_specification where a plain reference, else 0
    bool hasOrigin;
    bool hasSpec;
};

// A hash of texts that also finds a std::string key by a std::string_view.
struct ELF_TEXT_HASH
{
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

struct ELF_FILE
{
    // Holds the load's records below; first, so that it goes last.
    ELF_ARENA arena;
    U32 loaded;
    U32 symCnt;
    U32 mapSymCnt;
    U32 funcCnt;
    U32 fileSize;

    U8* image;
    bool hasHeader;
    ELF32_HEADER header;
    std::vector<ELF32_PROG_HEADER> segs;
    std::vector<ELF32_SECTION_HEADER> sections;
    std::vector<ELF32_SYMBOL> syms;
    std::vector<U32> sortedIdx; // symbol indexes by ascending st_value
    std::vector<U32> mapSyms;   // mapping symbols by ascending st_value
    std::vector<U32> funcs;     // one function symbol per start value, ascending
    I32 strtabIdx;
    I32 symtabIdx;
    U32 encoding;

    // Debug information, owned by the DWARF load.
    Dwarf_Obj_Access_Interface* dwarfAccess; // outlives the debug handle
    Dwarf_Debug dwarfDebug;
    U16 dwarfVersion; // highest version of any compilation unit
    int loadThreads;  // threads the DWARF load used (1: the loading thread alone)
    Dwarf_Die mainDie;
    std::vector<U32> mainSubprograms; // function-list entries with DW_AT_main_subprogram
    ELF_SRC_LANG srcLang;

    // Call-frame information
    U32 cieDataAlign; // data alignment factor of the first CIE
    U32 fdeCnt;
    U32 cieCnt;
    bool cfaCacheValid; // one-entry cache of the last CFA lookup
    U32 cfaCachePc;
    ELF_SYM_LOC cfaCacheRule;
    U32 cfaOffsetFactor; // 4 with a ".note.iar" section, else 1
    Dwarf_Fde* fdeList;
    Dwarf_Cie* cieList;

    // DIE tables keyed by DIE id
    HASH_TABLE* dieTable;       // kept DIEs
    HASH_TABLE* tagTable;       // tags
    HASH_TABLE* parentTable;    // parent DIE offset
    HASH_TABLE* declTable;      // DIE with DW_AT_specification -> offset of its declaration
    HASH_TABLE* defTable;       // declaration -> offset of the DIE that refers to it
    HASH_TABLE* typeNameTable;  // type-name texts (malloc'ed)
    ELF_SCOPE_MAP* localVars;   // function or inlined subroutine -> its variables and parameters
    ELF_SCOPE_MAP* members;     // class, structure, union, enumeration -> members and enumerators
    ELF_SCOPE_MAP* inheritance; // class or structure -> inheritance DIEs
    // DIEs the walk has seen: one bit per byte offset of ".debug_info" / ".debug_types".
    ELF_VECTOR<U64> visitedInfo{&arena};
    ELF_VECTOR<U64> visitedTypes{&arena};
    // Parents the walk found, (DIE id << 32) | parent offset by ascending id; parents recorded
    // out of that order, and by navigation after the load, go to parentTable.
    ELF_VECTOR<U64> walkParents{&arena};
    // DIEs the walk kept, (DIE id << 32) | tag by ascending id, one list per section: the DIE
    // table and the tag table hold the DIEs kept out of that order, and those loaded as objects.
    ELF_VECTOR<U64> walkKeptInfo{&arena};
    ELF_VECTOR<U64> walkKeptTypes{&arena};
    // Built once the load is done, per section (".debug_info", ".debug_types"): a bit per offset
    // set for the kept DIEs, and the count of kept DIEs before each 64 offsets.
    ELF_VECTOR<U64> walkKeptBits[2]{ELF_VECTOR<U64>(&arena), ELF_VECTOR<U64>(&arena)};
    ELF_VECTOR<U32> walkKeptRank[2]{ELF_VECTOR<U32>(&arena), ELF_VECTOR<U32>(&arena)};
    // (id << 32) | offset of the abstract origin of inlined instances in ".debug_info" whose own
    // DW_AT_abstract_origin is a plain reference; rising ids.
    ELF_VECTOR<U64> inlineOrigins{&arena};
    // (id << 32) | offset of the innermost enclosing function of inlined instances in
    // ".debug_info"; rising ids.
    ELF_VECTOR<U64> inlineParents{&arena};
    // Both lists by the instances' places in walkKeptInfo, built with walkKeptBits (which frees
    // the lists): a bit per place set for an instance either list holds, the count of set bits
    // before each 64 places, and per list the offset of each set place in order (0: none).
    ELF_VECTOR<U64> inlineRelationBits{&arena};
    ELF_VECTOR<U32> inlineRelationRank{&arena};
    ELF_VECTOR<U32> inlineRelations[2]{ELF_VECTOR<U32>(&arena), ELF_VECTOR<U32>(&arena)};
    // Names of the ".debug_info" DIEs the walk kept whose DW_AT_name a unit reader read, with the
    // references a name is inherited along; rising ids.
    ELF_VECTOR<ELF_KEPT_NAME> keptNames{&arena};
    // Per block of 2^ELF_KEPT_NAME_BLOCK_BITS ids, the index of its first record in keptNames;
    // one more entry for the end. Made once the walk is done.
    ELF_VECTOR<U32> keptNameBlocks{&arena};
    // Records of the DIEs the walk did not keep that a kept DIE without a name of its own
    // inherits it from; in rising ids once the walk is done.
    ELF_VECTOR<ELF_KEPT_NAME> sourceNames{&arena};
    ELF_VECTOR<char> keptNameText{&arena};

    // Lists of DIE ids in the order found
    PTR_VECTOR globalVars;
    PTR_VECTOR dwarfFuncs;
    PTR_VECTOR inlineFuncs;
    PTR_VECTOR types;
    PTR_VECTOR namespaces;
    PTR_VECTOR namespaceExts;

    std::vector<ELF_DWARF_UNIT> units;

    // Source files and line records (ELF_Lines.cpp)
    HASH_TABLE* fileNameTable; // djb2 hash of a name -> 1 + index of its first source-file record
    ELF_VECTOR<ELF_SRC_FILE> srcFiles{&arena};
    ELF_VECTOR<ELF_LINE_REC> lineRecs{&arena};
    // The names of lineRecs, each text once: a record's srcName is 1 + the index of its name's start
    // in lineRecNameStarts, 0 where it names none.
    ELF_VECTOR<char> lineRecNames{&arena};
    ELF_VECTOR<U32> lineRecNameStarts{&arena};
    std::unordered_map<std::string, U32, ELF_TEXT_HASH, std::equal_to<>> lineRecNameIndex; // text -> index
    std::vector<ELF_LINE_UNIT> lineUnits;
    std::unordered_map<U32, U32> lineUnitIndex; // unit DIE id -> index in lineUnits
    ELF_LINE_HANDLE* lineHandle;                // nullptr where the load read the programs on dwarfDebug
    // First DIE id per DW_AT_name in the type, function and global-variable lists, built on the
    // first search by name after the load.
    bool nameIndexBuilt;
    std::unordered_map<std::string, U32> nameIndex[3];
    // DW_AT_name of each entry of those three lists as the unit readers found it, until the index
    // is built: 0 not read, 1 none, else 2 + the offset of the text in listNameText.
    ELF_VECTOR<U32> listNames[3]{ELF_VECTOR<U32>(&arena), ELF_VECTOR<U32>(&arena), ELF_VECTOR<U32>(&arena)};
    ELF_VECTOR<char> listNameText{&arena};
    // Address ranges per DIE, each DIE's decoded once, also when it has none (ELF_DieAttr.cpp).
    ELF_DIE_RANGE_TABLE dieRanges{&arena};
};

// Library-wide state (ELF_Core.cpp)
ELF_FILE* _GetFileInSlot(U32 slot);
int _GetFileSlot(const ELF_FILE* file);
bool _IsFileInTable(const ELF_FILE* file);
bool _IsFileLoaded(const ELF_FILE* file);
ELF_FILE* _GetCurrentFile();

// Symbol handles
enum : U64
{
    ELF_HANDLE_TAG = 0xE0FE0F00ull,
    ELF_HANDLE_ID_MASK = 0x3FFFFFFull,
};
ELF_SYM_HANDLE _MakeSymHandle(U32 slot, U32 kind, U32 id);
bool _IsValidSymbolHandle(ELF_SYM_HANDLE h);
U32 _GetSymbolHandleType(ELF_SYM_HANDLE h);
bool _GetFile(ELF_SYM_HANDLE h, ELF_FILE** file);
bool _GetSymID(ELF_SYM_HANDLE h, U32* id);
bool _IsElfSymbolHandle(ELF_SYM_HANDLE h);
bool _IsDwarfSymbolHandle(ELF_SYM_HANDLE h);
// The file of a DWARF handle where it is loaded (_IsFileLoaded); nullptr otherwise.
ELF_FILE* _GetLoadedDwarfFile(ELF_SYM_HANDLE h);
bool _GetElfSymContext(ELF_SYM_HANDLE h, ELF_FILE** file, U32* index);

// Logging. Flags are MSG_INFO_FLAGS words.
enum
{
    ELF_LOG_STATUS = 0x19, // information, standard output, log file
    ELF_LOG_WARNING = 0x1A,
    ELF_LOG_TRACE = 0x11,
    ELF_LOG_ALL = 0x41,
};
void _Log(U32 flags, const char* format, ...) __attribute__((format(printf, 2, 3)));
void _TraceHandle(const char* function, ELF_SYM_HANDLE h);
void _TraceDie(const char* function, U32 dieOffset);

// libdwarf error reporting: the libdwarf handler passes the message, the raising function and
// its argument here.
struct ELF_DWARF_ERROR_CONTEXT
{
    bool suppressNext;
    char text[136];
    U32 value;
};
ELF_DWARF_ERROR_CONTEXT* _GetDwarfErrorContext();
void _ClearDwarfErrorContext();
void _ReportDwarfError(const char* message, const char* function, void* argument);

// ELF reader (ELF_Reader.cpp), steps of the open sequence
int _ReadHeader(ELF_FILE* file);
int _ReadSegments(ELF_FILE* file);
int _ReadSections(ELF_FILE* file);
int _ReadSymbols(ELF_FILE* file);
int _FindSymIdxByName(const char* name);
// The defined function symbol of that name, its address with the Thumb bit cleared; false where
// there is none or more than one at different addresses.
bool _FindFuncSymAddr(ELF_FILE* file, const char* name, U32* address);
int _FindSectionIdxByName(const char* name);
const ELF32_SECTION_HEADER* _GetSymSection(const ELF_FILE* file, const ELF32_SYMBOL& sym);

// Object access for the DWARF reader: a section's name, load address and size, and its bytes.
// Sections without file data (NOBITS, empty) give no bytes; every range lies inside the image.
int _GetSectionInfo(ELF_FILE* file, U32 section, const char** name, U32* address, U32* size);
int _GetSectionBytes(ELF_FILE* file, U32 section, const U8** data, U32* size);

// ---------------------------------------------------------------------------------------------
// DWARF load and DIE table (ELF_Dwarf.cpp)

// 0 or -1; the release frees whatever the load built.
int _ParseDwarf(ELF_FILE* file);
void _ReleaseDwarf(ELF_FILE* file);

// Object access of the handles besides the file's own: damaged sections are left to that one to
// report.
const Dwarf_Obj_Access_Methods* _GetReaderAccessMethods();

// Installed into every debug handle; reports through _ReportDwarfError.
void _LibDwarfErrorHandler(Dwarf_Error error, Dwarf_Ptr argument);
// Hands the handle's error handler the libdwarf error of that number, as libdwarf would, where
// the library itself finds the fault before a libdwarf call that would meet it.
void _RaiseDwarfError(Dwarf_Debug dbg, int code);
// Every record libdwarf hands out is freed by its owner here, so the library need not track each
// allocation in a table of its own (a tree node per record, and time on every one). Called before
// any handle is made: records made with tracking may not be freed without it, and a handle made
// before would keep what its user drops until it is finished, unlike those made after.
void _UntrackDwarfAllocs();

enum
{
    ELF_DIE_ID_INFO_BIAS = 1,          // id of a ".debug_info" DIE: offset + 1
    ELF_DIE_ID_TYPES_BIAS = 0x1FFFFFF, // id of a ".debug_types" DIE: offset + 0x1FFFFFF
    ELF_DIE_NONE_TAG = 65535,
    ELF_NO_FUNC_OFFSET = 0xFFFFFFFF,
};

// Threads that read units during a load: 0 follows the machine, 1 reads every unit on the
// loading thread. The answers are the same for every count.
void _SetDwarfLoadThreads(int count);
// The threads a load of compilation units of this many bytes uses: the count set above, else
// one for a small program (starting, waking and joining helpers costs more than they save, the
// more so on a busy machine), else as many as the machine has.
int _DwarfLoadThreadsFor(U64 unitBytes);
// Threads the file's DWARF load used; 1 where it ran on the loading thread alone (a small
// program), so that the caller's own work on the load's results need not start helpers either.
int _GetDwarfLoadThreads(ELF_FILE* file);
// Units of at least this many DIE bytes are read in parts by several threads (0: chosen by the
// sizes of the units).
void _SetDwarfUnitSplitBytes(U32 bytes);
// Whether unit readers read DIEs from the section bytes where they can (the default), or every
// DIE through libdwarf. The answers are the same either way.
void _SetDwarfDieScan(bool scan);
ELF_SRC_LANG _GetSrcLanguage(Dwarf_Die unitDie); // 1 C, 2 C++, 0 neither

// DIE identity and the DIE table
U32 _GetDieID(Dwarf_Die die);
U32 _GetDieIDByOffset(U32 offset, bool isInfo);
U32 _GetDieOffset(Dwarf_Die die);
bool _IsInfoDie(Dwarf_Die die);
bool _HasChildren(Dwarf_Die die);
ELF_FILE* _GetDieFile(Dwarf_Die die);
bool _IsTypeUnitDie(Dwarf_Die die);
U32 _GetDieUnitOffset(Dwarf_Die die); // offset of the unit DIE, 0 when unknown
// Keeps a DIE in the DIE table: held as the given object, or (hold false) marked and loaded again
// on the first request by id.
bool _HashDie(ELF_FILE* file, Dwarf_Die die, bool hold);
// Tag of a kept DIE or of one whose tag was recorded; 0 when unknown.
U16 _LookupDieTag(const ELF_FILE* file, U32 id);
// The file and DIE id of a DWARF handle whose ".debug_info" DIE the walk kept: its answers that
// the walk recorded need no read, whether or not the DIE was read as an object since. The tag
// is the one the walk read, 0 where it read none.
bool _GetWalkKeptSym(ELF_SYM_HANDLE h, ELF_FILE** file, U32* id, U16* tag = nullptr);
// _GetWalkKeptSym with the DIE's place in walkKeptInfo.
bool _GetWalkKeptPlace(ELF_SYM_HANDLE h, ELF_FILE** file, U32* id, U16* tag, size_t* place);
// Whether the id is that of a DIE of walkKeptInfo, with the DIE's record and place there.
bool _FindWalkKeptInfo(const ELF_FILE* file, U32 id, U64* entry, size_t* place);
// The handle of the abstract origin of a walk-kept inlined instance where the walk recorded it
// and the origin is kept; 0 where it is to be read from the DIE.
ELF_SYM_HANDLE _GetKnownAbstractOrigin(ELF_SYM_HANDLE h);
// The handle of the enclosing function of a walk-kept inlined instance where that function is
// kept; 0 where it is to be searched from the DIE.
ELF_SYM_HANDLE _GetKnownParentFunc(ELF_SYM_HANDLE h);
// What the load recorded of a walk-kept ".debug_info" DIE's symbol, from one look-up of its place.
struct ELF_KNOWN_SYM
{
    U16 tag = 0;                   // as ELF_GetSymType gives it; 0 where the tables have none
    ELF_SYM_HANDLE parentFunc = 0; // as _GetKnownParentFunc gives it
    bool rangesKnown = false;      // and the ranges as _GetKnownSymAddrRanges gives them
    ELF_DIE_RANGES ranges;
};
// False where the handle's DIE is not walk-kept (nothing is known then).
bool _GetKnownSym(ELF_SYM_HANDLE h, ELF_KNOWN_SYM* out);
// Number of DIEs kept, held as objects or marked.
U32 _GetKeptDieCount(const ELF_FILE* file);
// The name record of a walk-kept DIE or of a DIE one inherits its name from; nullptr where the
// walk recorded none.
const ELF_KEPT_NAME* _FindKeptName(const ELF_FILE* file, U32 id);
// _GetDieName of a DIE from the name records (its own name, else its origin's, else its
// declaration's); false where they cannot settle it and the DIE is to be read.
bool _GetKnownDieName(const ELF_FILE* file, U32 id, int depth, const char** name);
// Offset of the parent of a DIE, 0 when unknown.
U32 _GetParentOffById(const ELF_FILE* file, U32 id);
Dwarf_Die _GetDieByOffset(ELF_FILE* file, U32 offset, bool isInfo);
Dwarf_Die _GetDieById(ELF_FILE* file, U32 id);
U16 _GetDieTagByOffset(ELF_FILE* file, U32 offset, bool isInfo);
U16 _GetDieType(Dwarf_Die die);
// Reads the bytes of a DWARF expression or instruction list, never past their end.
class ElfByteReader
{
public:
    ElfByteReader(const U8* data, U64 length) : m_pos(data), m_end(data + length) {}
    bool AtEnd() const { return m_pos == m_end; }
    bool Skip(U64 count)
    {
        if (count > (U64)(m_end - m_pos)) return false;
        m_pos += count;
        return true;
    }
    bool Byte(U8* value)
    {
        if (m_pos == m_end) return false;
        *value = *m_pos++;
        return true;
    }
    bool Leb(U64* value = nullptr)
    {
        U64 result = 0;
        for (U32 shift = 0; m_pos != m_end; shift += 7) {
            const U8 b = *m_pos++;
            if (shift < 64) result |= (U64)(b & 0x7F) << shift;
            if (!(b & 0x80)) {
                if (value) *value = result;
                return true;
            }
        }
        return false;
    }
    const U8* Position() const { return m_pos; }
    bool Block() // a ULEB length and that many bytes
    {
        U64 length = 0;
        return Leb(&length) && Skip(length);
    }

private:
    const U8* m_pos;
    const U8* m_end;
};

// The DIE's own string attribute (not followed through origins or specifications), or null. Read
// with an error record of its own, freed here: this libdwarf's dwarf_diename and dwarf_die_text
// drop the record a damaged attribute makes without freeing it. *failed, where given, is set where
// the attribute is there but its string cannot be read.
inline const char* _OwnString(Dwarf_Die die, Dwarf_Half attrNum, bool* failed = nullptr)
{
    if (!die) return nullptr;
    Dwarf_Attribute attr = nullptr;
    Dwarf_Error error = nullptr;
    char* text = nullptr;
    int res = dwarf_attr(die, attrNum, &attr, &error);
    if (res == DW_DLV_OK) {
        res = dwarf_formstring(attr, &text, &error);
        dwarf_dealloc_attribute(attr);
        if (res == DW_DLV_ERROR && failed) *failed = true;
    }
    if (error) dwarf_dealloc(nullptr, error, DW_DLA_ERROR);
    return res == DW_DLV_OK ? text : nullptr;
}

inline const char* _OwnName(Dwarf_Die die)
{
    return _OwnString(die, DW_AT_name);
}

// Navigation. _CreateChild, _CopyDie and _LoadDie hand out DIEs owned by the caller, released
// with _DeallocDie; _CreateSibling releases the DIE it starts from unless the DIE table keeps it.
Dwarf_Die _CreateChild(Dwarf_Die die);
Dwarf_Die _CreateSibling(Dwarf_Die die, bool isInfo);
Dwarf_Die _GetParentDie(Dwarf_Die die);
Dwarf_Die _CopyDie(Dwarf_Die die);
Dwarf_Die _LoadDie(ELF_FILE* file, U32 offset, bool isInfo, bool* noEntry);
void _DeallocDie(Dwarf_Die die);
bool _PrepareDie(Dwarf_Die die);
Dwarf_Die _GetTypeUnitTypeDie(ELF_FILE* file, const Dwarf_Sig8* signature);

// The lists of the load, by position.
enum ELF_DIE_LIST
{
    ELF_LIST_GLOBAL_VARS,
    ELF_LIST_FUNCS,
    ELF_LIST_INLINE_FUNCS,
    ELF_LIST_TYPES,
    ELF_LIST_NAMESPACES,
    ELF_LIST_NAMESPACE_EXTS,
};
U32 _GetDieListCount(ELF_FILE* file, ELF_DIE_LIST list);
U32 _GetDieListId(ELF_FILE* file, ELF_DIE_LIST list, U32 n); // 0 past the end
Dwarf_Die _GetDieListEntry(ELF_FILE* file, ELF_DIE_LIST list, U32 n);
// The entries of a scope map (localVars, members, inheritance) for a DIE; the DIE id of entry n
// is (U32)entries[n].
const U64* _GetScopeEntries(const ELF_SCOPE_MAP* map, Dwarf_Die die, U32* count);

// Handles of DIEs
bool _GetDwarfSymContext(ELF_SYM_HANDLE h, ELF_FILE** file, Dwarf_Die* die);
Dwarf_Die _GetDie(ELF_SYM_HANDLE h);
ELF_SYM_HANDLE _GetDwarfSymHandle(ELF_FILE* file, Dwarf_Die die);

// ---------------------------------------------------------------------------------------------
// DIE attributes, references and relations (ELF_DieAttr.cpp)

enum
{
    ELF_NAME_BUF_SIZE = 512,
    ELF_CONST_BUF_SIZE = 256,
    ELF_MAX_REF_DEPTH = 64, // bound of every walk along references
};

bool _IsAddressForm(U16 form);
bool _IsConstantForm(U16 form);
bool _HasAttribute(Dwarf_Die die, U16 attr);
U64 _GetDieAttrValue(Dwarf_Die die, U16 attr, bool* found);
Dwarf_Attribute _CreateDieAttr(Dwarf_Die die, U16 attr, bool* found);
// The DIE's own attribute, else its declaration's own (DW_AT_specification), else along its
// abstract origins (at most ELF_MAX_ATTR_FOLLOW_DEPTH steps from depth), else its definition's.
constexpr int ELF_MAX_ATTR_FOLLOW_DEPTH = 5;
Dwarf_Attribute _CreateDieAttrEx(Dwarf_Die die, U16 attr, bool* found, int depth);
void _DeallocAttr(Dwarf_Attribute attr);
U16 _GetAttrForm(Dwarf_Attribute attr);
U64 _GetAttributeAsU64(Dwarf_Die die, U16 attr, bool* found);
U64 _GetAttrValueAsU64(Dwarf_Attribute attr, bool* found);
U32 _GetAttributeData(Dwarf_Die die);
const U8* _GetConstValueBuffer();
void _SetConstValueBytes(const U8* data, U32 length);
Dwarf_Die _GetReferenceDie(Dwarf_Die die, U16 attr);
Dwarf_Die _GetDefinitionDie(Dwarf_Die die);
Dwarf_Die _GetDefinitionDieByName(Dwarf_Die die);
bool _IsDeclarationDie(Dwarf_Die die);
U32 _GetDeclDieOff(Dwarf_Die die);
U32 _GetDieAncestorOff(Dwarf_Die die);
Dwarf_Die _GetDieAncestor(Dwarf_Die die);
U32 _GetDieParentTypeOff(Dwarf_Die die, int depth);
Dwarf_Die _GetDieParentType(Dwarf_Die die, int depth);
U32 _GetDieParentFuncOff(Dwarf_Die die, int depth);
Dwarf_Die _GetDieParentFunc(Dwarf_Die die, int depth);
U32 _GetDieParentNamespaceOff(Dwarf_Die die);
Dwarf_Die _GetDieParentNamespace(Dwarf_Die die);
Dwarf_Die _GetAbstractInstanceOf(Dwarf_Die die);
int _FindDieNamespaceExt(Dwarf_Die namespaceDie);
Dwarf_Die _GetThisPointer(Dwarf_Die die);
const char* _GetDieName(Dwarf_Die die, int depth);
const char* _GetSymName(ELF_SYM_HANDLE h);
U32 _GetDieBaseAddr(Dwarf_Die die, bool* found);
int _CreateDieAddrRanges(Dwarf_Die die, U32* count, ELF_ADDR_RANGE** ranges);
U32 _GetDieAddrRangeCnt(Dwarf_Die die);
// Whether the DIE has address bounds (its own low and high bound or a range list), empty ones too.
bool _HasDieAddrBounds(Dwarf_Die die);
U32 _GetDieAddrRangeLo(Dwarf_Die die, U32 n);
U32 _GetDieAddrRangeHi(Dwarf_Die die, U32 n);
// A DIE's ranges from its own attributes alone (given: DW_AT_low_pc, DW_AT_high_pc, DW_AT_ranges,
// each nullptr where the DIE has none), the list read through dbg with the unit's base address;
// false where they would be looked for along other DIEs (origins, declarations).
struct ELF_OWN_RANGE_ATTRS
{
    Dwarf_Attribute low;
    Dwarf_Attribute high;
    Dwarf_Attribute ranges;
};
bool _DecodeOwnDieAddrRanges(Dwarf_Debug dbg, Dwarf_Die die, U32 unitBase, const ELF_OWN_RANGE_ATTRS& attrs,
                             bool* found, std::vector<ELF_ADDR_RANGE>& out);
// Keeps ranges decoded elsewhere as the DIE's (a DIE's first decode stays).
void _KeepDieAddrRanges(ELF_FILE* file, U32 offset, bool isInfo, bool found, const ELF_ADDR_RANGE* ranges,
                        size_t count);
// The ranges of a DWARF handle's DIE where they are known without reading the DIE (kept by the
// walk, ranges decoded with its unit); known is false otherwise.
ELF_DIE_RANGES _GetKnownSymAddrRanges(ELF_SYM_HANDLE h, bool* known);
U32 _GetSymbolAddrRangeCnt(ELF_SYM_HANDLE h);
U32 _GetSymbolAddrRanges(ELF_SYM_HANDLE h, U32* lo, U32* hi, U32 max);
U32 _GetSymbolAddrRangeLo(ELF_SYM_HANDLE h, U32 n);
U32 _GetSymbolAddrRangeHi(ELF_SYM_HANDLE h, U32 n);
bool _IsLocalDie(Dwarf_Die die);

// ---------------------------------------------------------------------------------------------
// Call-frame information (ELF_Frame.cpp)

int _LoadFdeList(ELF_FILE* file);
void _ReleaseFdeList(ELF_FILE* file);
ELF_SYM_LOC _ConvertRegRule(const Dwarf_Regtable_Entry3& rule, U32 column);
int _GetFrameRegRules(ELF_FILE* file, U32 pc, ELF_SYM_LOC* out, ELF_SYM_LOC* vfp = nullptr);
ELF_SYM_LOC _GetCfaRule(ELF_FILE* file, U32 pc);
int _GetFdeMaxCfaOffset(ELF_FILE* file, U32 pc);
int _GetInstrMaxCfaOffset(const U8* instrs, U64 length, I64 daf);
// FDE N's range [start, end) in link addresses; -1 for N out of range.
int _GetFdeRange(ELF_FILE* file, U32 n, U32* start, U32* end);

// Relocation list and program image (ELF_Reloc.cpp)
void _ResolveRelocations();
void _UpdateImage();
void _ClearRelocationsAndImage();
U32 _GetRelocCount();
bool _HasRelocations();
// Entries of the program image table and the link address each starts at.
U32 _GetImageCnt();
U32 _GetImageEntryStart(U32 i);

// ---------------------------------------------------------------------------------------------
// Data types, sizes and type names (ELF_Types.cpp)

enum
{
    ELF_TYPE_NAME_SIZE = 512,   // type-name texts, terminator included
    ELF_TYPE_NAME_CACHED = 498, // longest text kept in the type-name table
};

void _NormalizeBaseTypeName(char* text); // a buffer of ELF_TYPE_NAME_SIZE bytes
const char* _GetTypeModifierStr(Dwarf_Die die);
int _BuildDieDataTypeName(Dwarf_Die die, char* out); // out: ELF_TYPE_NAME_SIZE bytes
const char* _GetDieTypeStr(Dwarf_Die die);
bool _IsDataTypeDie(Dwarf_Die die);
Dwarf_Die _GetTypeDie(Dwarf_Die die, U16 tag);
Dwarf_Die _GetDataTypeDie(Dwarf_Die die, bool resolve);
U32 _GetDieByteSize(Dwarf_Die die);
U32 _GetDieSize(Dwarf_Die die);
U32 _GetDieSizeRecursive(Dwarf_Die die);
U32 _GetSymbolSizeRecursive(ELF_SYM_HANDLE h);
ELF_ARRAY_INFO _ParseDieArrayInfo(Dwarf_Die die);
U32 _GetSubrangeElemCnt(Dwarf_Die die);
U32 _GetDieBitWidth(Dwarf_Die die);
U32 _GetDieBitOffset(Dwarf_Die die);
// A DWARF 5 bit field (DW_AT_data_bit_offset) split into the byte offset of its storage unit
// and the bit offset inside it; false for a DIE without the attribute.
bool _GetDataBitOffsetSplit(Dwarf_Die die, U32* byteOffset, U32* bitOffset);
int _GetDieSign(Dwarf_Die die);
int _GetDieVirtuality(Dwarf_Die die);
int _GetDieAccessibility(Dwarf_Die die);
U32 _GetDieMemberCount(Dwarf_Die die, int depth);
Dwarf_Die _GetDieMember(Dwarf_Die die, U32 n);
int _GetDieMemberIdx(Dwarf_Die die, const char* name);
int _GetDieMemberOff(Dwarf_Die die);
U32 _GetInheritedDieCount(Dwarf_Die die);
Dwarf_Die _GetInheritedDie(Dwarf_Die die, U32 n);
bool _IsStaticDie(Dwarf_Die die);

// ---------------------------------------------------------------------------------------------
// Symbol locations (ELF_Loc.cpp)

ELF_SYM_LOC _GetSymbolLoc(ELF_SYM_HANDLE h, U32 pc);
ELF_SYM_LOC _GetDieLoc(Dwarf_Die die, U32 pc);
ELF_SYM_LOC _GetDieAttrLoc(Dwarf_Die die, U32 pc, U16 attr);
// What an evaluation needs besides the expression: the DIE (its unit's version and address
// table), the attribute and the PC.
struct ELF_LOC_CONTEXT
{
    ELF_FILE* file;
    Dwarf_Die die;
    U16 attr;
    U16 version;
    U32 pc;
    U32 entry = 0; // the list entry being evaluated
};
// Picks the entry of a location list that covers the PC and evaluates it; -1 when none does.
// Bounds of list entries are libdwarf's cooked ones, which already hold the unit's base.
int _SelectLocDesc(const ELF_LOC_CONTEXT& context, Dwarf_Loc_Head_c head, Dwarf_Unsigned count,
                   ELF_SYM_LOC* out);
int _EvalLocOp(const ELF_LOC_CONTEXT& context, Dwarf_Locdesc_c desc, Dwarf_Unsigned opCount,
               ELF_SYM_LOC* out);
bool _HasAddrLoc(Dwarf_Die die);
// Expressions kept for evaluation in a frame (ELF_Expr.cpp): the id of an expression of a DIE's
// attribute and list entry, the same for every call; released with their file.
U32 _KeepLocExpr(ELF_FILE* file, U32 dieOffset, bool isInfo, U16 attr, U32 entry, ELF_EXPR&& expr);
void _ReleaseLocExprs(ELF_FILE* file);
U32 _GetDieConstValueData(Dwarf_Die die);

// ---------------------------------------------------------------------------------------------
// Line records and source files (ELF_Lines.cpp)

U32 _HashFileName(const char* name); // djb2 over signed bytes
// Records a source-file name listed by a unit; the text must live as long as the file.
int _AddSrcFileName(ELF_FILE* file, const char* name, U32 unitId);
int _ParseCUSrcFiles(ELF_FILE* file, Dwarf_Die unitDie);
int _ParseCULines(ELF_FILE* file, Dwarf_Die unitDie);
void _ReleaseLines(ELF_FILE* file);
Dwarf_Die _FindMainDie(ELF_FILE* file);
// The unit's line program, read on first use; none without DW_AT_stmt_list.
const ELF_LINE_UNIT* _GetLineUnit(ELF_FILE* file, Dwarf_Die unitDie);
// Reads the line program of the unit DIE on the DIE's handle dbg into out (unitId not set); false
// where the unit has none or it cannot be read (nothing is then held).
bool _ReadLineUnit(ELF_FILE* file, Dwarf_Debug dbg, Dwarf_Die unitDie, ELF_LINE_UNIT* out);
// Whether the unit's table defines the unit DIE's abbreviation code twice: libdwarf looks a DIE's
// abbreviation up by code on every read of it and finds the later definition once the handle has
// read the table that far (as a walk of the unit does), the first before, so what it reads of such
// a DIE depends on what the handle read before.
bool _IsUnitDieAbbrevAmbiguous(ELF_FILE* file, Dwarf_Die unitDie);
// _ReadLineUnit with the rows read from the section bytes while a load runs, the file names from
// libdwarf; false where the program is to be read by libdwarf (nothing is then held).
bool _ScanLineUnit(Dwarf_Debug dbg, Dwarf_Die unitDie, ELF_LINE_UNIT* out);
// The line program of a compilation unit read from the section bytes while a load runs, its
// unit DIE's attributes and its file names too, as _ReadLineUnit reads it: 1 where it is read, 0
// where the unit has none, -1 where the unit is to be read by libdwarf (nothing is then held).
int _ScanLineUnitBytes(const ELF_DWARF_UNIT& unit, ELF_LINE_UNIT* out);
struct ELF_SCAN_LINE_FILE;
// The file names of a line table of the version as dwarf_srcfiles makes them from the table's
// directories and files and the unit's compilation directory ("" for none), held by out; false where
// dwarf_srcfiles makes none.
bool _MakeLineFileNames(U16 version, const std::vector<const char*>& dirs,
                        const std::vector<ELF_SCAN_LINE_FILE>& files, const char* compDir,
                        ELF_LINE_UNIT* out);
// The sections the DIE scanner reads, each as libdwarf sees it; none where any of them is absent
// from the file, compressed or given twice.
ELF_DIE_SCAN_SECTIONS _ScanSectionsOf(ELF_FILE* file);
// Takes a unit's line program read on another handle as the unit's, unless one is known already.
void _AddLineUnit(ELF_FILE* file, ELF_LINE_UNIT&& unit);
// Frees what _ReadLineUnit read.
void _FreeLineUnit(ELF_LINE_UNIT& unit);
char** _GetDieDeclFileNames(Dwarf_Die unitDie, U32* count);
// What ELF_FindFuncAhead reads besides the definition: the line program of the unit holding the
// function as the load will read it (its rows and their names' texts, link addresses), the
// address table's ranges of that unit and those of every other unit, [start, end).
struct ELF_FUNC_AHEAD_LINES
{
    std::vector<ELF_LINE_REC> lines;
    std::vector<char> lineNames;
    std::vector<std::pair<U32, U32>> unitRanges;
    std::vector<std::pair<U32, U32>> otherRanges;
};
// ELF_FindFuncAhead that also fills lines where it found the definition, and entryLines for the
// unit holding the entry point where that is another; either may be null. The rows are left out
// (lines empty) where the address table does not name the unit.
int _FindFuncAheadWithLines(ELF_FILE* file, const char* name, ELF_FUNC_AHEAD* out,
                            ELF_FUNC_AHEAD_LINES* lines, ELF_FUNC_AHEAD_LINES* entryLines);
int _GetDieFileNo(Dwarf_Die die, U16 attr);
int _GetDieLineNo(Dwarf_Die die, U16 attr);
const char* _GetDieFileName(Dwarf_Die die, U16 attr);

// ---------------------------------------------------------------------------------------------
// Symbol query helpers (ELF_Query.cpp)

// What a handle names: a DIE, an ELF symbol, or nothing. Writes the handle's trace line.
struct ELF_SYM_CONTEXT
{
    ELF_FILE* file;
    Dwarf_Die die;
    U32 index;
    bool isDwarf;
    bool isElf;
};
ELF_SYM_CONTEXT _ResolveSym(const char* function, ELF_SYM_HANDLE h);
U32 _GetSymValue(ELF_SYM_HANDLE h);
U32 _GetSymBinding(ELF_SYM_HANDLE h);
U32 _GetLocalVarCount(Dwarf_Die die);
// Variable or parameter N of a function, in walk order; an ELF_DIE_OPERATION.
Dwarf_Die _GetLocalVar(Dwarf_Die die, int n);
