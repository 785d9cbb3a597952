#pragma once

// Internals of the symbol library shared between its modules. Not for callers outside elf/.

#include "elf/ELF.h"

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
    U32 valueKind;
    U32 multi; // set by the first multi insertion; growing keeps a key's values together
};

struct PTR_VECTOR
{
    U64* data;
    U32 capacity;
    U32 count;
};

U32 _HashTableSize(U32 expected);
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

// ---------------------------------------------------------------------------------------------
// The open file

struct ELF_FILE
{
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
    void* dwarfDebug;
    U16 dwarfVersion;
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
int _FindSectionIdxByName(const char* name);
const ELF32_SECTION_HEADER* _GetSymSection(const ELF_FILE* file, const ELF32_SYMBOL& sym);

// Object access for the DWARF reader: a section's name, load address and size, and its bytes.
// Sections without file data (NOBITS, empty) give no bytes; every range lies inside the image.
int _GetSectionInfo(ELF_FILE* file, U32 section, const char** name, U32* address, U32* size);
int _GetSectionBytes(ELF_FILE* file, U32 section, const U8** data, U32* size);

// DWARF load (ELF_Dwarf.cpp): 0 or -1; the release frees whatever the load built.
int _ParseDwarf(ELF_FILE* file);
void _ReleaseDwarf(ELF_FILE* file);

// Relocation list and program image (ELF_Reloc.cpp)
void _UpdateAfterOpen();
void _ClearRelocationsAndImage();
U32 _GetRelocCount();
bool _HasRelocations();
