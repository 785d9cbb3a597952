// Public symbol queries: each guards its handle or file and hands the DIE or symbol-table entry
// to the operation behind it; a failed guard gives the operation's fixed failure value.

#include "elf/ELF_ConstValue.h"
#include "elf/ELF_Internal.h"

#include <cstring>

namespace {

// The reference points into the file's own symbol table and the index is not checked here, so
// callers test c.isElf first: only then has _ResolveSym filled in the index.
const ELF32_SYMBOL& _Sym(const ELF_SYM_CONTEXT& c)
{
    return c.file->syms[c.index];
}

// A null DIE becomes handle 0, so a lookup that finds nothing can be passed straight in and the
// public function still returns its failure value.
ELF_SYM_HANDLE _Handle(const ELF_SYM_CONTEXT& c, Dwarf_Die die)
{
    return die ? _GetDwarfSymHandle(c.file, die) : 0;
}

// The count of an unloaded file is 0, so loops over a list simply do not run and need no guard of
// their own.
U32 _ListCount(ELF_FILE* file, ELF_DIE_LIST list)
{
    return _IsFileLoaded(file) ? _GetDieListCount(file, list) : 0;
}

// The lists hold DIEs the load kept: a handle needs only the id, the DIE is read on first use.
ELF_SYM_HANDLE _ListSym(ELF_FILE* file, ELF_DIE_LIST list, U32 n)
{
    if (!_IsFileLoaded(file)) return 0;
    // Id 0 stands for no entry, and a negative slot for a file that has no place in handles;
    // either one gives handle 0 below.
    const U32 id = _GetDieListId(file, list, n);
    const int slot = _GetFileSlot(file);
    return id && slot >= 0 ? _MakeSymHandle((U32)slot, ELF_SYM_KIND_DWARF, id) : 0;
}

// Tells whether a location's address field holds a real address. ELF_GetSymLocEx asks this for the
// outer and the inner location separately, since each has its own kind.
bool _IsAddressKind(U32 kind)
{
    return kind == ELF_LOC_MEM || kind == ELF_LOC_MEM_OFFSET;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Internal helpers

ELF_SYM_CONTEXT _ResolveSym(const char* function, ELF_SYM_HANDLE h)
{
    // The trace comes before any lookup, so a handle that resolves to nothing is recorded too.
    _TraceHandle(function, h);
    ELF_SYM_CONTEXT c = {};
    // DWARF is tried first and the symbol table only if that fails, so at most one of the two
    // flags is set. When both stay false the handle did not resolve, and callers fall through to
    // their failure value without a separate check.
    if (_GetDwarfSymContext(h, &c.file, &c.die))
        c.isDwarf = true;
    else if (_GetElfSymContext(h, &c.file, &c.index))
        c.isElf = true;
    return c;
}

// Reads the value without tracing the handle or trying it as DWARF, unlike ELF_GetSymValue. A
// handle that is no symbol-table entry gives 0, which a real symbol may have as well.
U32 _GetSymValue(ELF_SYM_HANDLE h)
{
    ELF_FILE* file = nullptr;
    U32 index = 0;
    return _GetElfSymContext(h, &file, &index) ? file->syms[index].st_value : 0;
}

U32 _GetSymBinding(ELF_SYM_HANDLE h)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    // The binding is the upper four bits of st_info, so real values run from 0 to 15 and 16 cannot
    // be mistaken for one. An st_info of 0x12 gives binding 1 here and type 2 in ELF_GetSymType.
    return c.isElf ? (U32)(_Sym(c).st_info >> 4) : 16;
}

U32 _GetLocalVarCount(Dwarf_Die die)
{
    ELF_FILE* file = _GetDieFile(die);
    U32 count = 0;
    if (file) _GetScopeEntries(file->localVars, die, &count);
    return count;
}

Dwarf_Die _GetLocalVar(Dwarf_Die die, int n)
{
    ELF_FILE* file = _GetDieFile(die);
    U32 count = 0;
    const U64* ids = file ? _GetScopeEntries(file->localVars, die, &count) : nullptr;
    // The sign is tested before the cast, as -1 would turn into a huge index. Without a file the
    // count stays 0, so the null ids are not read. An entry is 64 bits wide and its low 32 bits
    // are the DIE id.
    return n >= 0 && (U32)n < count ? _GetDieById(file, (U32)ids[n]) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Handle operations

const char* ELF_GetSymName(ELF_SYM_HANDLE h)
{
    return _GetSymName(h);
}

U32 ELF_GetSymType(ELF_SYM_HANDLE h)
{
    ELF_FILE* file = nullptr;
    U32 id = 0;
    U16 tag = 0;
    // The short way answers from the tag kept by the load, without resolving the handle to its
    // DIE. Tag 0 means not known: the tag table is asked next, and if that gives 0 too, the DIE
    // itself is read below.
    if (_GetWalkKeptSym(h, &file, &id, &tag) && file->tagTable) {
        _TraceHandle(__func__, h);
        if (tag || (tag = _LookupDieTag(file, id))) return tag;
    }
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    if (c.isDwarf) return _GetDieType(c.die);
    // The type is the low four bits of st_info; the upper four are the binding.
    if (c.isElf) return _Sym(c).st_info & 0xF;
    return ELF_DIE_NONE_TAG;
}

U32 ELF_GetSymValue(ELF_SYM_HANDLE h)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    return c.isElf ? _Sym(c).st_value : 0;
}

U32 ELF_GetSymSize(ELF_SYM_HANDLE h)
{
    return _GetSymbolSizeRecursive(h);
}

// The section that holds the DIE: type units of DWARF 5 live in ".debug_info".
int ELF_GetSymSectionIdx(ELF_SYM_HANDLE h)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    if (c.isDwarf) return ELF_FindSectionByName(c.file, _IsInfoDie(c.die) ? ".debug_info" : ".debug_types");
    // The index is returned as stored, so reserved values such as SHN_ABS (0xFFF1) come back too
    // and do not index a section.
    if (c.isElf) return _Sym(c).st_shndx;
    return -1;
}

int ELF_GetSymSign(ELF_SYM_HANDLE h)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    return c.isDwarf ? _GetDieSign(c.die) : 0;
}

int ELF_GetSymAccessibility(ELF_SYM_HANDLE h)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    return c.isDwarf ? _GetDieAccessibility(c.die) : 0;
}

U32 ELF_GetSymBitWidth(ELF_SYM_HANDLE h)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    return c.isDwarf ? _GetDieBitWidth(c.die) : 0;
}

U32 ELF_GetSymBitOffset(ELF_SYM_HANDLE h)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    return c.isDwarf ? _GetDieBitOffset(c.die) : 0;
}

const char* ELF_GetSymDataTypeName(ELF_SYM_HANDLE h)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    return c.isDwarf ? _GetDieTypeStr(c.die) : nullptr;
}

ELF_SYM_HANDLE ELF_GetSymDataType(ELF_SYM_HANDLE h, int resolve)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    return c.isDwarf ? _Handle(c, _GetDataTypeDie(c.die, resolve != 0)) : 0;
}

ELF_SYM_LOC ELF_GetSymLoc(ELF_SYM_HANDLE h, U32 pc)
{
    return _GetSymbolLoc(h, pc);
}

// Only addresses move with the relocation list; a constant in the address field stays.
ELF_SYM_LOC ELF_GetSymLocEx(ELF_SYM_HANDLE h, U32 pc)
{
    // The caller works in load addresses while the debug information holds link addresses, so the
    // pc is mapped to link before the lookup and the found addresses are mapped back after it.
    ELF_SYM_LOC loc = _GetSymbolLoc(h, ELF_LoadToLinkAddr(pc, 1, 0));
    if (_IsAddressKind(loc.kind)) loc.address = ELF_LinkToLoadAddr(loc.address, 1, 0);
    if (_IsAddressKind(loc.innerKind)) loc.innerAddress = ELF_LinkToLoadAddr(loc.innerAddress, 1, 0);
    return loc;
}

const char* ELF_GetSymDeclFileName(ELF_SYM_HANDLE h)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    return c.isDwarf ? _GetDieFileName(c.die, DW_AT_decl_file) : nullptr;
}

const char* ELF_GetSymCallFileName(ELF_SYM_HANDLE h)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    return c.isDwarf ? _GetDieFileName(c.die, DW_AT_call_file) : nullptr;
}

int ELF_GetSymDeclLine(ELF_SYM_HANDLE h)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    return c.isDwarf ? _GetDieLineNo(c.die, DW_AT_decl_line) : -1;
}

int ELF_GetSymCallLine(ELF_SYM_HANDLE h)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    return c.isDwarf ? _GetDieLineNo(c.die, DW_AT_call_line) : -1;
}

namespace {

struct ELF_BLOCK_RANGE
{
    ELF_ADDR_RANGE range;
    // Repeated on each range of the same block, so that ranges can be grouped again after they are
    // flattened into one list.
    U32 block;
};

// The ranges of the lexical blocks below a DIE, nested ones included, each block numbered in
// preorder; inlined instances and their blocks are left out.
void _CollectBlockRanges(Dwarf_Die die, bool isInfo, int depth, U32& blocks,
                         std::vector<ELF_BLOCK_RANGE>& out)
{
    // Bounds the recursion; blocks nested deeper than this are missing from the result.
    if (depth > ELF_MAX_REF_DEPTH) return;
    for (Dwarf_Die child = _HasChildren(die) ? _CreateChild(die) : nullptr; child;
         child = _CreateSibling(child, isInfo)) {
        // A child of another kind is skipped together with its whole subtree, which is how inlined
        // instances drop out.
        if (_GetDieType(child) != DW_TAG_lexical_block) continue;
        // The number is taken before the ranges are read, so a block without ranges still uses one
        // up. The counter is shared through the recursion: a first block gets 1, the block inside
        // it 2, and the first block's next sibling 3.
        const U32 block = ++blocks;
        const U32 n = _GetDieAddrRangeCnt(child);
        for (U32 i = 0; i < n; i++)
            out.push_back({{_GetDieAddrRangeLo(child, i), _GetDieAddrRangeHi(child, i)}, block});
        _CollectBlockRanges(child, isInfo, depth + 1, blocks, out);
    }
}

} // namespace

// Writes at most max entries but returns the full number of ranges, so a result above max tells
// the caller to come back with larger arrays. With max 0 the arrays are not touched. Block numbers
// start at 1.
U32 ELF_GetSymBlockRanges(ELF_SYM_HANDLE h, U32* lo, U32* hi, U32* block, U32 max)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    if (!c.isDwarf) return 0;
    std::vector<ELF_BLOCK_RANGE> ranges;
    U32 blocks = 0;
    _CollectBlockRanges(c.die, _IsInfoDie(c.die), 0, blocks, ranges);
    for (size_t i = 0; i < ranges.size() && i < max; i++) {
        lo[i] = ranges[i].range.low;
        hi[i] = ranges[i].range.high;
        block[i] = ranges[i].block;
    }
    return (U32)ranges.size();
}

// Walks outward from the symbol through its enclosing lexical blocks. Gives 0 at the first block
// that does not hold the address, 1 once a parent is something other than a lexical block, and -1
// for a handle that is not DWARF.
int ELF_IsSymInBlocksAt(ELF_SYM_HANDLE h, U32 address)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    if (!c.isDwarf) return -1;
    const bool isInfo = _IsInfoDie(c.die);
    U32 offset = _GetDieOffset(c.die);
    for (int depth = 0; depth <= ELF_MAX_REF_DEPTH; depth++) {
        // The step to the parent comes first, so the symbol's own ranges are not tested even when
        // it is a block itself. A parent lies in the same section as its child, so isInfo holds
        // for the whole walk.
        offset = _GetParentOffById(c.file, _GetDieIDByOffset(offset, isInfo));
        Dwarf_Die parent = offset ? _GetDieByOffset(c.file, offset, isInfo) : nullptr;
        if (!parent || _GetDieType(parent) != DW_TAG_lexical_block) return 1;
        // A block without bounds belongs to its enclosing scope (an abstract function's blocks); one
        // whose ranges are all empty holds no address, as gdb leaves its variables out.
        const U32 n = _GetDieAddrRangeCnt(parent);
        bool holds = n == 0 && !_HasDieAddrBounds(parent);
        // Ranges are half open: 0x100 to 0x110 holds 0x10F but not 0x110. An empty range, with
        // both bounds equal, therefore holds nothing.
        for (U32 i = 0; i < n && !holds; i++)
            holds = address >= _GetDieAddrRangeLo(parent, i) && address < _GetDieAddrRangeHi(parent, i);
        if (!holds) return 0;
    }
    // Reached when every block up to the depth limit held the address; blocks further out are not
    // looked at.
    return 1;
}

int ELF_IsSymConstBlock(ELF_SYM_HANDLE h)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    if (!c.isDwarf) return 0;
    bool number = false;
    // Called for the flag alone, the value is dropped. A constant that reads as a number is not a
    // block, and its bytes are then not fetched below.
    _GetAttributeAsU64(c.die, DW_AT_const_value, &number);
    return !number && _GetDieConstValueData(c.die) > 0 ? 1 : 0;
}

int ELF_IsSymUnitOptimized(ELF_SYM_HANDLE h)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    if (!c.isDwarf) return -1;
    const U16 tag = _GetDieType(c.die);
    // The producer string belongs to the unit, so a unit's handle is used as it is and any other
    // DIE goes through its ancestor.
    Dwarf_Die unit =
        tag == DW_TAG_compile_unit || tag == DW_TAG_partial_unit ? c.die : _GetDieAncestor(c.die);
    const char* producer = _OwnString(unit, DW_AT_producer);
    if (!producer) return -1;
    // GCC lists its options in the producer; the last -O option counts, -O alone is -O1.
    int optimized = 0;
    // For "-O2 -g -O0" after the compiler name, the first hit sets 1 and the last one sets 0, so
    // the unit counts as not optimized. Letters count as optimized, as in -Os or -Og. A producer
    // without any -O gives 0, not -1.
    for (const char* p = strstr(producer, " -O"); p; p = strstr(p + 3, " -O")) {
        const char level = p[3];
        optimized = level != '0' ? 1 : 0;
    }
    return optimized;
}

ELF_SYM_HANDLE ELF_GetSymParentFunc(ELF_SYM_HANDLE h)
{
    // A parent known from the load saves reading the DIE. This path skips _ResolveSym, so it has
    // to trace the handle itself.
    if (ELF_SYM_HANDLE known = _GetKnownParentFunc(h)) {
        _TraceHandle(__func__, h);
        return known;
    }
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    return c.isDwarf ? _Handle(c, _GetDieParentFunc(c.die, 0)) : 0;
}

ELF_SYM_HANDLE ELF_GetSymParentType(ELF_SYM_HANDLE h)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    return c.isDwarf ? _Handle(c, _GetDieParentType(c.die, 0)) : 0;
}

ELF_SYM_HANDLE ELF_GetSymParentNamespace(ELF_SYM_HANDLE h)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    return c.isDwarf ? _Handle(c, _GetDieParentNamespace(c.die)) : 0;
}

ELF_SYM_HANDLE ELF_GetSymAbstrInstance(ELF_SYM_HANDLE h)
{
    // Answered from the load where possible, with the handle traced here because _ResolveSym is
    // not reached.
    if (ELF_SYM_HANDLE known = _GetKnownAbstractOrigin(h)) {
        _TraceHandle(__func__, h);
        return known;
    }
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    return c.isDwarf ? _Handle(c, _GetAbstractInstanceOf(c.die)) : 0;
}

U32 ELF_GetSymMemberCount(ELF_SYM_HANDLE h)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    return c.isDwarf ? _GetDieMemberCount(c.die, 0) : 0;
}

ELF_SYM_HANDLE ELF_GetSymMember(ELF_SYM_HANDLE h, U32 n)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    return c.isDwarf ? _Handle(c, _GetDieMember(c.die, n)) : 0;
}

int ELF_GetSymMemberIdx(ELF_SYM_HANDLE h, const char* name)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    return c.isDwarf ? _GetDieMemberIdx(c.die, name) : -1;
}

int ELF_GetSymMemberOffset(ELF_SYM_HANDLE h)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    return c.isDwarf ? _GetDieMemberOff(c.die) : -1;
}

QByteArray ELF_GetSymConstValueData(ELF_SYM_HANDLE h)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    if (!c.isDwarf) return {};
    // This call fills the shared buffer that _GetConstValueBuffer returns, so it must come first.
    // The QByteArray then takes its own copy, which stays valid when a later call, such as
    // ELF_IsSymConstBlock, fills the buffer again.
    const U32 length = _GetDieConstValueData(c.die);
    return QByteArray(reinterpret_cast<const char*>(_GetConstValueBuffer()), qsizetype(length));
}

U32 ELF_GetSymInheritanceCnt(ELF_SYM_HANDLE h)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    return c.isDwarf ? _GetInheritedDieCount(c.die) : 0;
}

ELF_SYM_HANDLE ELF_GetSymInheritance(ELF_SYM_HANDLE h, U32 n)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    return c.isDwarf ? _Handle(c, _GetInheritedDie(c.die, n)) : 0;
}

U32 ELF_GetSymAddrRangeCnt(ELF_SYM_HANDLE h)
{
    return _GetSymbolAddrRangeCnt(h);
}

U32 ELF_GetSymAddrRangeLo(ELF_SYM_HANDLE h, U32 n)
{
    bool known = false;
    // Asked only for the flag: where the load already knows the ranges, the handle need not be
    // resolved before the bound is read.
    _GetKnownSymAddrRanges(h, &known);
    if (known) return _GetSymbolAddrRangeLo(h, n);
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    return c.isDwarf || c.isElf ? _GetSymbolAddrRangeLo(h, n) : 0;
}

U32 ELF_GetSymAddrRangeHi(ELF_SYM_HANDLE h, U32 n)
{
    bool known = false;
    _GetKnownSymAddrRanges(h, &known);
    if (known) return _GetSymbolAddrRangeHi(h, n);
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    return c.isDwarf || c.isElf ? _GetSymbolAddrRangeHi(h, n) : 0;
}

U32 ELF_GetSymAddrRanges(ELF_SYM_HANDLE h, U32* lo, U32* hi, U32 max)
{
    return _GetSymbolAddrRanges(h, lo, hi, max);
}

// Answers only from what the load already knows. -1 means not known, while 0 means known to have
// no ranges, so callers must keep the two apart. As in ELF_GetSymBlockRanges, the result is the
// full count even where max cut the copy short.
int ELF_GetKnownSymAddrRanges(ELF_SYM_HANDLE h, U32* lo, U32* hi, U32 max)
{
    _TraceHandle(__func__, h);
    bool known = false;
    const ELF_DIE_RANGES ranges = _GetKnownSymAddrRanges(h, &known);
    if (!known) return -1;
    for (size_t i = 0; i < ranges.size() && i < max; i++) {
        lo[i] = ranges[i].low;
        hi[i] = ranges[i].high;
    }
    return (int)ranges.size();
}

int ELF_IsElfSymbol(ELF_SYM_HANDLE h)
{
    // A DWARF handle is never an ELF symbol, whether or not its DIE reads.
    if (_IsDwarfSymbolHandle(h)) {
        _TraceHandle(__func__, h);
        return 0;
    }
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    return c.isElf ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// File operations

U32 ELF_GetGlobalVarCnt(ELF_FILE* file)
{
    return _ListCount(file, ELF_LIST_GLOBAL_VARS);
}

ELF_SYM_HANDLE ELF_GetGlobalVarSym(ELF_FILE* file, U32 n)
{
    return _ListSym(file, ELF_LIST_GLOBAL_VARS, n);
}

U32 ELF_GetDebugFuncCnt(ELF_FILE* file)
{
    return _ListCount(file, ELF_LIST_FUNCS);
}

ELF_SYM_HANDLE ELF_GetDebugFuncSym(ELF_FILE* file, U32 n)
{
    return _ListSym(file, ELF_LIST_FUNCS, n);
}

U32 ELF_GetInlineFuncCnt(ELF_FILE* file)
{
    return _ListCount(file, ELF_LIST_INLINE_FUNCS);
}

ELF_SYM_HANDLE ELF_GetInlineFuncSym(ELF_FILE* file, U32 n)
{
    return _ListSym(file, ELF_LIST_INLINE_FUNCS, n);
}

U32 ELF_GetTypeCnt(ELF_FILE* file)
{
    return _ListCount(file, ELF_LIST_TYPES);
}

ELF_SYM_HANDLE ELF_GetTypeSym(ELF_FILE* file, U32 n)
{
    return _ListSym(file, ELF_LIST_TYPES, n);
}

U32 ELF_GetNamespaceCnt(ELF_FILE* file)
{
    return _ListCount(file, ELF_LIST_NAMESPACES);
}

ELF_SYM_HANDLE ELF_GetNamespaceSym(ELF_FILE* file, U32 n)
{
    return _ListSym(file, ELF_LIST_NAMESPACES, n);
}

// Gives the position of the first global variable with exactly this name, which is an index for
// ELF_GetGlobalVarSym as both use the same list. An unloaded file counts 0 variables and so ends
// in -1.
int ELF_FindKvtControlBlock(ELF_FILE* file)
{
    U32 count = _ListCount(file, ELF_LIST_GLOBAL_VARS);
    for (U32 n = 0; n < count; n++) {
        const char* name = _GetDieName(_GetDieListEntry(file, ELF_LIST_GLOBAL_VARS, n), 0);
        if (name && strcmp(name, "_HALVIK_KVT") == 0) return (int)n;
    }
    return -1;
}

ELF_SYM_HANDLE ELF_GetCurFileMainSym()
{
    ELF_FILE* file = _GetCurrentFile();
    if (!_IsFileLoaded(file) || !file->mainDie) return 0;
    return _GetDwarfSymHandle(file, file->mainDie);
}

ELF_SRC_LANG ELF_GetSrcLanguage(ELF_FILE* file)
{
    return _IsFileLoaded(file) ? file->srcLang : 0;
}

U32 ELF_GetRelocEntryPoint(ELF_FILE* file)
{
    // The failure value is 0xFFFFFFFF rather than 0, since 0 can be a real entry address.
    if (!_IsFileLoaded(file)) return 0xFFFFFFFF;
    // Bit 0 is cleared before the mapping; in Arm files it marks Thumb code and is not part of the
    // address. An entry of 0x8001 is mapped as 0x8000.
    return ELF_LinkToLoadAddr(ELF_GetEntryPoint(file) & ~1u, 1, 0);
}

U32 ELF_GetFdeStart(U32 n)
{
    ELF_FILE* file = _GetCurrentFile();
    U32 start = 0, end = 0;
    // A negative result means there is no range for this n. The 0 returned then looks the same as
    // a start address of 0.
    if (!_IsFileLoaded(file) || _GetFdeRange(file, n, &start, &end) < 0) return 0;
    return ELF_LinkToLoadAddr(start, 1, 0);
}

U32 ELF_GetFdeEnd(U32 n)
{
    ELF_FILE* file = _GetCurrentFile();
    U32 start = 0, end = 0;
    if (!_IsFileLoaded(file) || _GetFdeRange(file, n, &start, &end) < 0) return 0;
    // The end is mapped with the last two arguments the other way round from the start in
    // ELF_GetFdeStart; keep the two calls distinct when changing either.
    return ELF_LinkToLoadAddr(end, 0, 1);
}
