#pragma once

// Public interface of the symbol library: opens ELF32 program files of either byte order and
// answers questions about them through file records and 64-bit symbol handles. The library is
// not thread-safe; its callers serialise every call.

#include "app/Types.h"
#include "files/Elf32.h"

#include <QList>

#include <functional>
#include <vector>

struct ELF_FILE;
struct Dwarf_Die_s;

// Symbol handle: id in bits 0..25, file slot in 26..28, kind in 29..31, tag 0xE0FE0F00 above.
typedef U64 ELF_SYM_HANDLE;

enum
{
    ELF_SYM_KIND_DWARF = 1,
    ELF_SYM_KIND_ELF = 2,
};

enum
{
    ELF_MAX_OPEN_FILES = 3,
};

// Data encodings of ELF_GetDataEncoding.
enum
{
    ELF_ENC_LITTLE = 0,
    ELF_ENC_BIG = 1,
    ELF_ENC_BE8 = 2,
    ELF_ENC_BE32 = 3,
    ELF_ENC_INVALID = 4,
};

// Code block kinds of mapping symbols.
enum
{
    ELF_CODE_UNKNOWN = 0,
    ELF_CODE_ARM = 1,
    ELF_CODE_THUMB = 2,
    ELF_CODE_DATA = 4,
};

struct ELF_CODE_BLOCK
{
    U32 start;
    U32 end;
    U32 kind;
};

struct ELF_RELOC_ENTRY
{
    U32 type;
    U32 offset;
    U32 symIdx;
    I32 addend;
};

struct ELF_SYM_EXTENT
{
    U32 count;
    U32 lo;
    U32 hi;
};

// Source language of a program file.
typedef U64 ELF_SRC_LANG;
enum
{
    ELF_SRC_LANG_C = 1,
    ELF_SRC_LANG_CPP = 2,
};

// Location of a value: a fixed address, a register, an offset from a register or frame
// address, a constant; kinds 6 and 15 use the inner location.
struct ELF_SYM_LOC
{
    U32 kind;
    U32 address;
    U32 reg;
    I32 offset;
    U32 innerKind;
    U32 innerAddress;
    U32 innerReg;
    I32 innerOffset;
    U8 data[8];
};

// A location of the given kind; the inner form names the location its address is read from.
inline ELF_SYM_LOC MakeSymLoc(U32 kind, U32 address = 0, U32 reg = 0, I32 offset = 0)
{
    ELF_SYM_LOC loc{};
    loc.kind = kind;
    loc.address = address;
    loc.reg = reg;
    loc.offset = offset;
    return loc;
}

inline ELF_SYM_LOC MakeInnerSymLoc(U32 kind, U32 innerKind, U32 innerReg, I32 innerOffset)
{
    ELF_SYM_LOC loc{};
    loc.kind = kind;
    loc.innerKind = innerKind;
    loc.innerReg = innerReg;
    loc.innerOffset = innerOffset;
    return loc;
}

// The list of locations that queued signals carry.
typedef QList<ELF_SYM_LOC> ELF_SYM_LOCS;

// Location kinds.
enum
{
    ELF_LOC_NONE = 0,
    ELF_LOC_CONST = 1,
    ELF_LOC_MEM = 2,
    ELF_LOC_MEM_OFFSET = 3,
    ELF_LOC_REG = 4,
    ELF_LOC_REG_OFFSET = 5,
    ELF_LOC_MEM_INNER = 6,
    ELF_LOC_SP_OFFSET = 7,
    ELF_LOC_FB_OFFSET = 8,
    ELF_LOC_CFA_OFFSET = 9,
    ELF_LOC_MEM_SP_OFFSET = 10,
    ELF_LOC_MEM_FB_OFFSET = 11,
    ELF_LOC_MEM_CFA_OFFSET = 12,
    ELF_LOC_PARENT_VALUE = 13,
    ELF_LOC_PARENT_LOC = 14,
    ELF_LOC_ENTRY_VALUE = 15,
    // A place whose value cannot be known at this stop: a value on entry that neither the frames
    // kept nor the caller recorded.
    ELF_LOC_UNAVAILABLE = 16,
    // A DWARF expression that only a frame's registers and memory resolve: address is its id for
    // ELF_GetLocExpr, reg is 1 where its result is the value itself (a call site's value).
    ELF_LOC_EXPR = 17,
    // A pointer or reference to an object that lives in no memory (DW_OP_implicit_pointer): no
    // value of its own; the object is the DIE whose handle address (low word) and innerAddress (high
    // word) hold, offset bytes into it.
    ELF_LOC_IMPLICIT_PTR = 18,
};

// The handle of the object an ELF_LOC_IMPLICIT_PTR location points to.
inline ELF_SYM_HANDLE ELF_GetImplicitPtrTarget(const ELF_SYM_LOC& loc)
{
    return loc.kind == ELF_LOC_IMPLICIT_PTR ? (ELF_SYM_HANDLE(loc.innerAddress) << 32) | loc.address : 0;
}

// One operation of a DWARF expression kept for evaluation in a frame: operands as decoded; the
// inner location of DW_OP_entry_value; the bytes of DW_OP_implicit_value (up to 8).
struct ELF_EXPR_OP
{
    U8 op;
    U32 offset; // of the operation in its expression, which branches count in
    U64 operand1;
    U64 operand2;
    ELF_SYM_LOC inner;
};

struct ELF_EXPR
{
    std::vector<ELF_EXPR_OP> ops;
    bool isValue = false;
};

// What evaluating an expression reads from its frame; each answers false when it cannot know.
struct ELF_EXPR_ACCESS
{
    std::function<bool(U32 reg, U32* value)> reg;
    std::function<bool(U32 address, U32 size, U32* value)> memory;
    std::function<bool(const ELF_SYM_LOC& inner, U32* value)> entryValue;
    std::function<bool(U32* value)> frameBase;
    std::function<bool(U32* value)> cfa;
};

// The result of an expression: a value, the address of the value in memory, or a register.
enum
{
    ELF_EXPR_UNKNOWN = 0,
    ELF_EXPR_VALUE = 1,
    ELF_EXPR_ADDRESS = 2,
    ELF_EXPR_REGISTER = 3,
};

// Pseudo registers of call-frame rules.
enum
{
    ELF_REG_UNDEFINED = 1034,
    ELF_REG_SAME_VALUE = 1035,
};

enum
{
    ELF_FRAME_REG_RULES = 30, // rules handed out by ELF_GetFrameRegRules: registers 0 to 29
    ELF_FRAME_VFP_RULES = 32, // rules handed out by ELF_GetFrameVfpRules: s0 to s31
};

// DWARF numbers of the floating-point registers, which register locations keep: s0 to s31 are 64
// to 95, d0 to d31 256 to 287.
enum
{
    ELF_DWARF_REG_S0 = 64,
    ELF_DWARF_REG_D0 = 256,
};

// The first single-precision register (s0 = 0) a floating-point register location covers and how
// many it covers: one for s0 to s31, two for d0 to d15; false for any other register.
inline bool ELF_DwarfVfpReg(U32 reg, U32* single, U32* count)
{
    if (reg >= ELF_DWARF_REG_S0 && reg < ELF_DWARF_REG_S0 + 32) {
        *single = reg - ELF_DWARF_REG_S0;
        *count = 1;
        return true;
    }
    if (reg >= ELF_DWARF_REG_D0 && reg < U32(ELF_DWARF_REG_D0) + 16) {
        *single = 2 * (reg - ELF_DWARF_REG_D0);
        *count = 2;
        return true;
    }
    return false;
}

// Dimensions of an array type.
struct ELF_ARRAY_INFO
{
    U32 totalSize;
    U32 elemSize;
    U32 elemCnt; // product of the dimensions
    U32 dimCnt;
    U32 dims[10];
};

// Accessibility of a member.
enum
{
    ELF_ACCESS_PUBLIC = 1,
    ELF_ACCESS_PROTECTED = 2,
    ELF_ACCESS_PRIVATE = 3,
};

// An operation on a DIE with an integer argument, applied to symbol handles by
// ELF_ResolveSymHandle.
typedef struct Dwarf_Die_s* (*ELF_DIE_OPERATION)(struct Dwarf_Die_s* die, int argument);

// Receives every log line of the library with its MSG_INFO_FLAGS word.
typedef void (*ELF_LOG_CALLBACK)(const char* text, U32 flags);

// Called on the opening thread once the file's headers and symbols are read, before its debug
// information is loaded.
typedef void (*ELF_OPEN_HOOK)(ELF_FILE* file, void* context);

// Library core
ELF_FILE* ELF_OpenFile(const char* path);
ELF_FILE* ELF_OpenFileWithHook(const char* path, ELF_OPEN_HOOK afterSymbols, void* context);
void ELF_CloseFile(ELF_FILE* file);
// The file's bytes as read at open (never changed afterwards); null for a file not loaded.
const U8* ELF_GetFileImage(ELF_FILE* file, U32* size);
void ELF_SetLogCallback(ELF_LOG_CALLBACK callback, int trace);
ELF_SYM_HANDLE ELF_ResolveSymHandle(ELF_DIE_OPERATION operation, ELF_SYM_HANDLE h, int argument);

// A function's definition as the debug-information load will give it, found ahead of that load
// (from the symbol table, the address table and the one unit holding the function): its handle,
// its declaration's file name as the unit's line table names it, and its declaration line.
struct ELF_FUNC_AHEAD
{
    ELF_SYM_HANDLE handle;
    int declLine;
    char declFile[1024];
    // Its low and high address (link addresses, high past the end) where the definition gives
    // them as one range; both 0 otherwise.
    U32 low;
    U32 high;
};
// 0 and the definition; -1 where it cannot be told ahead of the load (no symbol or address table
// entry, a definition whose name or declaration is inherited from another DIE, more than one).
int ELF_FindFuncAhead(ELF_FILE* file, const char* name, ELF_FUNC_AHEAD* out);

// ELF reader
int ELF_GetDataEncoding(ELF_FILE* file);
bool ELF_IsBigEndian(ELF_FILE* file);
int ELF_GetFileClass(ELF_FILE* file);
U32 ELF_GetEntryPoint(ELF_FILE* file);

U32 ELF_GetSegCnt(ELF_FILE* file);
U32 ELF_GetSegType(ELF_FILE* file, U32 seg);
U32 ELF_GetSegVAddr(ELF_FILE* file, U32 seg);
U32 ELF_GetSegPAddr(ELF_FILE* file, U32 seg);
U32 ELF_GetSegFileSize(ELF_FILE* file, U32 seg);
const U8* ELF_GetSegData(ELF_FILE* file, U32 seg);
U32 ELF_GetSegLoadRange(ELF_FILE* file, U32 seg);

U32 ELF_GetSectionCnt(ELF_FILE* file);
U32 ELF_GetSectionType(ELF_FILE* file, U32 section);
U32 ELF_GetSectionFlags(ELF_FILE* file, U32 section);
U32 ELF_GetSectionAddr(ELF_FILE* file, U32 section);
U32 ELF_GetSectionOffset(ELF_FILE* file, U32 section);
U32 ELF_GetSectionSize(ELF_FILE* file, U32 section);
U32 ELF_GetSectionEntSize(ELF_FILE* file, U32 section);
const U8* ELF_GetSectionData(ELF_FILE* file, U32 section, U32 offset = 0);
const char* ELF_GetSectionName(ELF_FILE* file, U32 section);
int ELF_FindSectionByName(ELF_FILE* file, const char* name);
U32 ELF_GetSectionEntryCnt(U32 section);

U32 ELF_GetSymCnt(ELF_FILE* file);
ELF_SYM_HANDLE ELF_GetSymHandle(ELF_FILE* file, U32 index);
const ELF32_SYMBOL* ELF_GetSymRecord(ELF_FILE* file, U32 index);
const char* ELF_GetSymStrName(ELF_FILE* file, U32 index);
int ELF_GetMappingSymKind(const char* name);
U32 ELF_GetMappingSymCnt(ELF_FILE* file);
U32 ELF_GetFuncCnt(ELF_FILE* file);
int ELF_GetFuncSymIdx(ELF_FILE* file, U32 func);
int ELF_GetFuncSymIdxAtAddr(ELF_FILE* file, U32 address);
ELF_CODE_BLOCK ELF_GetCodeBlock(ELF_FILE* file, U32 block);
ELF_CODE_BLOCK ELF_GetCodeBlockAtAddr(ELF_FILE* file, U32 address);
int ELF_GetRelocEntry(ELF_FILE* file, U32 section, U32 entry, ELF_RELOC_ENTRY* record);

// Relocation list, program image and symbol extent
int ELF_AddRelocation(const char* pattern, I32 offset);
U32 ELF_LinkToLoadAddr(U32 address, int startFlag, int endFlag);
U32 ELF_LoadToLinkAddr(U32 address, int startFlag, int endFlag);
const U8* ELF_GetImageOffset(U32 start, U32 end);
I64 ELF_ReadImageValue(U32 address, U32 size);
ELF_SYM_EXTENT ELF_GetSymExtent();

// Call-frame information of the current file: the rules of registers 0 to 29 at a load address.
int ELF_GetFrameRegRules(U32 pc, ELF_SYM_LOC* out);
// The rules of s0 to s31 at pc (ELF_FRAME_VFP_RULES of them; a same-value rule names the register
// by its DWARF number), from the rule of the single or, where it has none, of the double holding
// it (GCC saves d8 as s16 and s17, clang as d8); 0 where no call-frame entry covers pc.
int ELF_GetFrameVfpRules(U32 pc, ELF_SYM_LOC* out);

// Symbols: DWARF handles (DIEs) and ELF handles (symbol-table entries). Failure values: 0, -1,
// 65535 for a symbol type, none for texts. Texts live in shared buffers that the next call of
// the same operation overwrites.
const char* ELF_GetSymName(ELF_SYM_HANDLE h);
// The name of a debug symbol as the load recorded it, in place: true with *name (nullptr for
// none) and *length, the bytes of it that ELF_GetSymName gives, where the load's records settle
// it; false where only ELF_GetSymName can tell. Reads nothing but those records, so several
// threads may ask at once while nothing else uses the library.
bool ELF_GetRecordedSymName(ELF_SYM_HANDLE h, const char** name, size_t* length);
// The names of count symbols in place, each the bytes ELF_GetSymName gives where no DIE needs to
// be read for it: a debug symbol's as ELF_GetRecordedSymName settles it, a symbol-table entry's
// from the string table. Each distinct text once: texts[t] and lengths[t] for the returned count
// of them (at most count), textOf[i] the text of handles[i], 0xFFFFFFFF where none is known that
// way (ELF_GetSymName may still find one). Symbols named after one DIE share its text.
U32 ELF_GetSymNameTexts(const ELF_SYM_HANDLE* handles, size_t count, U32* textOf, const char** texts,
                        U32* lengths);
U32 ELF_GetSymType(ELF_SYM_HANDLE h);
U32 ELF_GetSymValue(ELF_SYM_HANDLE h);
U32 ELF_GetSymSize(ELF_SYM_HANDLE h);
int ELF_GetSymSectionIdx(ELF_SYM_HANDLE h);
int ELF_GetSymSign(ELF_SYM_HANDLE h);
int ELF_GetSymAccessibility(ELF_SYM_HANDLE h);
U32 ELF_GetSymBitWidth(ELF_SYM_HANDLE h);
U32 ELF_GetSymBitOffset(ELF_SYM_HANDLE h);
const char* ELF_GetSymDataTypeName(ELF_SYM_HANDLE h);
ELF_SYM_HANDLE ELF_GetSymDataType(ELF_SYM_HANDLE h, int resolve);
ELF_SYM_LOC ELF_GetSymLoc(ELF_SYM_HANDLE h, U32 pc);
ELF_SYM_LOC ELF_GetSymLocEx(ELF_SYM_HANDLE h, U32 pc);
// The operations of an ELF_LOC_EXPR location; false once its file is closed. Any thread.
bool ELF_GetLocExpr(const ELF_SYM_LOC& loc, ELF_EXPR* out);
// Runs an expression's operations on a stack of 32-bit words: ELF_EXPR_* with *result (the
// value, the address or the register number).
int ELF_EvalLocExpr(const ELF_EXPR& expr, const ELF_EXPR_ACCESS& access, U32* result);
// The part [offset, offset + size) of a value whose expression is made of pieces (DW_OP_piece),
// evaluated alone: the place of its piece (an address raised by the part's offset in the piece, or
// a register the part starts), or ELF_EXPR_UNKNOWN where the part is no whole part of one piece,
// its piece is empty (optimised out) or the expression has no pieces.
int ELF_EvalLocExprPiece(const ELF_EXPR& expr, U32 offset, U32 size, const ELF_EXPR_ACCESS& access,
                         U32* result);
// Whether an expression gives its value in pieces (DW_OP_piece).
bool ELF_HasPieces(const ELF_EXPR& expr);
// The value a caller passed in a register (DW_OP_regN) to the call returning to returnAddress
// inside function, as its call-site parameter record gives it: an ELF_LOC_EXPR location whose
// result is the value, evaluated in the caller's frame; none without such a record.
ELF_SYM_LOC ELF_GetCallSiteValue(ELF_SYM_HANDLE function, U32 returnAddress, U32 reg);
// The address a call inside function calls where its record names no function (a call through a
// pointer): an ELF_LOC_EXPR location whose result is the address, evaluated in the caller's frame;
// none where the record gives no such expression.
ELF_SYM_LOC ELF_GetCallSiteTarget(ELF_SYM_HANDLE function, U32 returnAddress);
// A call-site record: the call's return address, the entry address of the function it calls (0
// when the record names none or it has no address) and whether it is a tail call.
struct ELF_CALL_SITE
{
    U32 returnAddress;
    U32 target;
    bool tailCall;
};
// The call-site records of a function, in its blocks and inlined instances too.
std::vector<ELF_CALL_SITE> ELF_GetCallSites(ELF_SYM_HANDLE function);
const char* ELF_GetSymDeclFileName(ELF_SYM_HANDLE h);
const char* ELF_GetSymCallFileName(ELF_SYM_HANDLE h);
int ELF_GetSymDeclLine(ELF_SYM_HANDLE h);
int ELF_GetSymCallLine(ELF_SYM_HANDLE h);
// 1 when the unit of a DWARF symbol was compiled with optimisation (-O1 or more, -Os, -Og), as its
// producer names the options; 0 when not; -1 when the symbol or its unit does not tell.
int ELF_IsSymUnitOptimized(ELF_SYM_HANDLE h);
// The link-address ranges [lo, hi) of the lexical blocks of a function or inlined instance, nested
// ones included and those of inlined instances left out, each with the number of its block (1 up,
// in the order of the debug information, so a nested block has a larger number than the blocks
// that hold it): the first max are written, the count of all is returned.
U32 ELF_GetSymBlockRanges(ELF_SYM_HANDLE h, U32* lo, U32* hi, U32* block, U32 max);
// 1 when every lexical block around a local (up to its function or inlined instance) holds the
// address, as a name is looked up at a stop; 0 when one does not; -1 for no DWARF symbol. A block
// without bounds holds every address; one whose ranges are all empty holds none.
int ELF_IsSymInBlocksAt(ELF_SYM_HANDLE h, U32 address);
ELF_SYM_HANDLE ELF_GetSymParentFunc(ELF_SYM_HANDLE h);
ELF_SYM_HANDLE ELF_GetSymParentType(ELF_SYM_HANDLE h);
ELF_SYM_HANDLE ELF_GetSymParentNamespace(ELF_SYM_HANDLE h);
ELF_SYM_HANDLE ELF_GetSymAbstrInstance(ELF_SYM_HANDLE h);
U32 ELF_GetSymMemberCount(ELF_SYM_HANDLE h);
ELF_SYM_HANDLE ELF_GetSymMember(ELF_SYM_HANDLE h, U32 n);
int ELF_GetSymMemberIdx(ELF_SYM_HANDLE h, const char* name);
int ELF_GetSymMemberOffset(ELF_SYM_HANDLE h);
U32 ELF_GetSymInheritanceCnt(ELF_SYM_HANDLE h);
ELF_SYM_HANDLE ELF_GetSymInheritance(ELF_SYM_HANDLE h, U32 n);
U32 ELF_GetSymAddrRangeCnt(ELF_SYM_HANDLE h);
U32 ELF_GetSymAddrRangeLo(ELF_SYM_HANDLE h, U32 n);
U32 ELF_GetSymAddrRangeHi(ELF_SYM_HANDLE h, U32 n); // exclusive
// The ranges the load recorded for h, read without its DIE: copies up to max of them into lo and
// hi (exclusive) and returns their number, or -1 when the load recorded none for h.
int ELF_GetKnownSymAddrRanges(ELF_SYM_HANDLE h, U32* lo, U32* hi, U32 max);
// Every range of h as ELF_GetSymAddrRangeLo and ELF_GetSymAddrRangeHi give them, from one reading
// of h: copies up to max of them into lo and hi (exclusive) and returns their number, which is
// ELF_GetSymAddrRangeCnt(h).
U32 ELF_GetSymAddrRanges(ELF_SYM_HANDLE h, U32* lo, U32* hi, U32 max);
int ELF_IsElfSymbol(ELF_SYM_HANDLE h);

// Symbol lists of a file
U32 ELF_GetGlobalVarCnt(ELF_FILE* file);
ELF_SYM_HANDLE ELF_GetGlobalVarSym(ELF_FILE* file, U32 n);
U32 ELF_GetDebugFuncCnt(ELF_FILE* file);
ELF_SYM_HANDLE ELF_GetDebugFuncSym(ELF_FILE* file, U32 n);
U32 ELF_GetInlineFuncCnt(ELF_FILE* file);
ELF_SYM_HANDLE ELF_GetInlineFuncSym(ELF_FILE* file, U32 n);
U32 ELF_GetTypeCnt(ELF_FILE* file);
ELF_SYM_HANDLE ELF_GetTypeSym(ELF_FILE* file, U32 n);
U32 ELF_GetNamespaceCnt(ELF_FILE* file);
ELF_SYM_HANDLE ELF_GetNamespaceSym(ELF_FILE* file, U32 n);
int ELF_FindKvtControlBlock(ELF_FILE* file);
ELF_SYM_HANDLE ELF_GetCurFileMainSym();
ELF_SRC_LANG ELF_GetSrcLanguage(ELF_FILE* file);
U32 ELF_GetRelocEntryPoint(ELF_FILE* file);
U32 ELF_DwarfGetLengthSize(ELF_FILE* file); // pointer size of the debug information

// Line records and source files. Addresses and columns of -1 read as 0xFFFFFFFF.
U32 ELF_GetCurFileLineCnt();
U32 ELF_GetLineRecAddr(ELF_FILE* file, U32 n);
U32 ELF_GetLineAddr(U32 n); // load address
int ELF_GetLineRecLine(ELF_FILE* file, U32 n);
U32 ELF_GetLineRecColumn(ELF_FILE* file, U32 n);
const char* ELF_GetLineSrcName(ELF_FILE* file, U32 n);
U32 ELF_GetCurFileSrcFileCnt();
const char* ELF_GetCurFileSrcFileName(U32 n);
U32 ELF_GetSrcFileUnitCnt(ELF_FILE* file, U32 n);
ELF_SYM_HANDLE ELF_GetSrcFileUnit(ELF_FILE* file, U32 n, U32 k);

// Call-frame entries of the current file, as load addresses: start and exclusive end of FDE N.
U32 ELF_GetFdeStart(U32 n);
U32 ELF_GetFdeEnd(U32 n);

// Text of a location or call-frame rule ("R3", "[BP - 8]", "CFA + 4").
const char* ELF_GetCfaRuleText(ELF_SYM_LOC loc);
