// Static call graph: edges from call relocations and from decoding the code, then worst-case
// stack usage per root from the call-frame information.

#include "elf/CallGraph.h"

#include "elf/ELF_Internal.h"
#include "elf/ElfWrapMutex.h"

#include <QMutexLocker>

#include <cstdlib>
#include <unordered_set>
#include <vector>

namespace {

// Relocation types that mark a call or a tail call.
enum
{
    R_ARM_CALL = 28,
    R_ARM_JUMP24 = 29,
    R_ARM_THM_JUMP24 = 30,
    R_ARM_THM_CALL = 10,
};

enum
{
    kLr = 14,
    kPc = 15,
};

// funcOfSym, sized symCnt, is the inverse of funcs[i].symIdx. Edges store symbol indexes, not
// function indexes, so each walk over callees goes back through _FuncOfSym.
struct _CG_STATE
{
    ELF_FILE* file = nullptr;
    bool thumb = false;
    U32 funcCnt = 0;
    U32 symCnt = 0;
    std::vector<U32> funcOfSym;
    std::vector<CG_FUNC> funcs;
    U32 callCnt = 0;
    U32 rootCnt = 0;
    U32 currentRoot = CG_NONE;
    bool swapped = false;               // image words read byte-swapped (big-endian and BE32 files)
    // Filled by CG_ScanRelocations, read by _ScanFunc and emptied by _Build once the code scan is
    // done.
    std::unordered_set<U64> relocSites; // caller symbol and site of the calls relocations gave
};

_CG_STATE _cg;

// The caller sits in the high word: symbol 5 and site 0x08000100 give 0x0000000508000100.
U64 _SiteKey(U32 callerSym, U32 site)
{
    return ((U64)callerSym << 32) | site;
}

// Also rejects CG_NONE: as the largest U32 it cannot be below funcCnt, so callers may pass it
// without a test of their own.
bool _IsValidFunc(U32 f)
{
    return f < _cg.funcCnt;
}

U32 _FuncOfSym(U32 s)
{
    if (s >= _cg.symCnt || s >= _cg.funcOfSym.size()) return CG_NONE;
    U32 f = _cg.funcOfSym[s];
    return _IsValidFunc(f) ? f : CG_NONE;
}

// CG_FUNC has no destructor, so its two malloc arrays are released here. Clearing the counts with
// them leaves a record that CG_AddEdge can fill again.
void _FreeCalls(CG_FUNC& rec)
{
    free(rec.callees);
    free(rec.callSites);
    rec.callees = nullptr;
    rec.callSites = nullptr;
    rec.callCnt = 0;
    rec.callCap = 0;
}

// Callers pass flags 1, 0 for a start or a single address and 0, 1 for an exclusive end.
U32 _ToLoad(U32 address, int startFlag, int endFlag)
{
    return _HasRelocations() ? ELF_LinkToLoadAddr(address, startFlag, endFlag) : address;
}

U32 _ToLink(U32 address)
{
    return _HasRelocations() ? ELF_LoadToLinkAddr(address, 1, 0) : address;
}

// Bytes of the program image at a load address.
I64 _ReadCode(U32 address, U32 size)
{
    // The I64 result keeps a word of 0xFFFFFFFF apart from the failure value -1.
    return ELF_ReadImageValue(_ToLink(address), size);
}

// The bytes at a load address as one ARM word and as two Thumb halfwords (each halfword in
// its own byte order, so BE32 images decode too).
struct _Code
{
    bool haveWord;
    bool haveHalf;
    U32 word;
    U32 hw1;
    U32 hw2;
};

_Code _Fetch(U32 a)
{
    _Code code = {};
    I64 word = _ReadCode(a, 4);
    if (word >= 0) {
        code.haveWord = code.haveHalf = true;
        code.word = (U32)word;
        // The first halfword in memory is the low half of a little-endian read but the high half
        // of a swapped one: 0xF800F000 and, swapped, 0xF000F800 both give hw1 0xF000 and hw2
        // 0xF800.
        code.hw1 = _cg.swapped ? code.word >> 16 : code.word & 0xFFFF;
        code.hw2 = _cg.swapped ? code.word & 0xFFFF : code.word >> 16;
        return code;
    }
    // Where four bytes cannot be read, a lone halfword still decodes as a 16-bit Thumb
    // instruction; haveWord stays false, which keeps the 32-bit decoders off it.
    I64 half = _ReadCode(a, 2);
    if (half >= 0) {
        code.haveHalf = true;
        code.hw1 = (U32)half;
    }
    return code;
}

// Target of a Thumb BL (any 32-bit instruction with its first halfword) when thumb is set,
// else or failing that of an ARM BL of any condition when arm is set; -1 for neither.
I64 _BranchTarget(U32 a, const _Code& code, bool thumb, bool arm)
{
    if (!code.haveWord) return -1;
    if (thumb && (code.hw1 & 0xF800) == 0xF000) {
        // J1 and J2 hold the two bits below the sign, inverted and XORed with it. For hw1 0xF7FF,
        // hw2 0xFFFE: s, j1 and j2 are 1, so i1 and i2 are 1, imm is 0x1FFFFFC, the offset is -4
        // and the target a + 4 - 4 = a, a call to itself.
        U32 s = (code.hw1 >> 10) & 1;
        U32 j1 = (code.hw2 >> 13) & 1;
        U32 j2 = (code.hw2 >> 11) & 1;
        U32 i1 = !(j1 ^ s);
        U32 i2 = !(j2 ^ s);
        U32 imm =
            (s << 24) | (i1 << 23) | (i2 << 22) | ((code.hw1 & 0x3FF) << 12) | ((code.hw2 & 0x7FF) << 1);
        // imm has 25 bits with its sign in bit 24; shifting that up to bit 31 and back extends it.
        I32 offset = (I32)(imm << 7) >> 7;
        // BLX to ARM code counts from the word-aligned PC.
        U32 pc = (code.hw2 & 0xD000) == 0xC000 ? (a + 4) & ~3u : a + 4;
        // The sum wraps in 32 bits before it is widened, so a decoded target is not negative and
        // cannot be mistaken for -1.
        return (I64)(U32)(pc + (U32)offset);
    }
    // Has to come before the BL test below, which ignores the condition field: a BLX word such as
    // 0xFB000000 would match that test too and lose its H bit.
    if (arm && (code.word & 0xFE000000) == 0xFA000000) {
        // BLX to Thumb code: the H bit adds a halfword.
        I32 offset = (I32)(code.word << 8) >> 6;
        // H is bit 24, so shifting by 23 puts it at value 2: 0xFB000000 at a goes to a + 8 + 0 +
        // 2.
        return (I64)(U32)(a + 8 + (U32)offset + ((code.word >> 23) & 2));
    }
    if (arm && (code.word & 0x0F000000) == 0x0B000000) {
        // For 0xEBFFFFFE the shifts give -8, so the target is a + 8 - 8 = a.
        I32 offset = (I32)(code.word << 8) >> 6; // the 24-bit immediate times 4, sign-extended
        return (I64)(U32)(a + 8 + (U32)offset);
    }
    return -1;
}

bool _IsFuncType(U32 type)
{
    return type == ELF_STT_FUNC || type == ELF_STT_ARM_TFUNC;
}

// Fills a record from its symbol. A function without a usable range gets start and end 0, which
// keeps it out of the code scan, but it stays in the graph with its symbol and own stack and can
// still be a callee or a root.
void CG_InitFunc(CG_FUNC& rec, U32 s)
{
    ELF_SYM_HANDLE h = ELF_GetSymHandle(_cg.file, s);
    U32 start = ELF_GetSymAddrRangeLo(h, 0);
    U32 end = ELF_GetSymAddrRangeHi(h, 0);
    if (_HasRelocations()) {
        start = ELF_LinkToLoadAddr(start, 1, 0);
        if (_IsFuncType(ELF_GetSymType(h))) end &= ~1u;
        end = ELF_LinkToLoadAddr(end, 0, 1);
    }
    start &= ~1u;
    end &= ~1u;
    rec.symIdx = s;
    // Needs start as a load address and _cg.file already set. It runs before the range checks, so
    // a disabled function keeps its stack figure.
    rec.ownStack = ELF_GetFuncStackUsage(start);
    if (start == 0) end = 0;
    if (end <= start || end - start > CG_MAX_FUNC_SIZE) {
        start = 0;
        end = 0;
    }
    rec.start = start;
    rec.end = end;
}

// Builds the records and the symbol-to-function map together. Both scans depend on the finished
// map, since CG_AddEdge refuses a caller that is not in it.
int CG_CreateFuncRecords()
{
    _cg.funcs.assign(_cg.funcCnt, CG_FUNC{});
    for (U32 i = 0; i < _cg.funcCnt; i++) {
        CG_FUNC& rec = _cg.funcs[i];
        // Defaults for a function whose symbol index is unusable: it keeps its slot, so function
        // indexes still match the file's list, but no edge can start from it.
        rec.symIdx = CG_NONE;
        rec.ownStack = -1;
        int s = ELF_GetFuncSymIdx(_cg.file, i);
        if (s < 0 || (U32)s >= _cg.symCnt) continue;
        CG_InitFunc(rec, (U32)s);
        _cg.funcOfSym[(U32)s] = i;
    }
    return 0;
}

// Symbol index and load address of a symbol's value.
U32 _SymLoadValue(U32 s)
{
    return _ToLoad(_GetSymValue(ELF_GetSymHandle(_cg.file, s)), 1, 0);
}

// The function symbol a call to symbol s reaches: s itself when it heads a function, else the
// function that starts at s's address (s an alias); CG_NONE otherwise.
U32 _CallTargetSym(U32 s)
{
    // A symbol that is itself in the function list needs no address lookup; only aliases go on.
    if (_FuncOfSym(s) != CG_NONE) return s;
    ELF_SYM_HANDLE h = ELF_GetSymHandle(_cg.file, s);
    if (!_IsFuncType(ELF_GetSymType(h))) return CG_NONE;
    U32 value = _SymLoadValue(s) & ~1u;
    int c = ELF_GetFuncSymIdxAtAddr(_cg.file, value);
    if (c < 0 || _FuncOfSym((U32)c) == CG_NONE) return CG_NONE;
    // The lookup by address may answer with a function that merely contains the value, so the
    // starts are compared, with the Thumb bit cleared on both sides.
    return (_SymLoadValue((U32)c) & ~1u) == value ? (U32)c : CG_NONE;
}

// Records a direct call to target t at site a when t is the start of a function.
U32 _AddCallTo(U32 callerSym, U32 a, U32 t)
{
    int s = ELF_GetFuncSymIdxAtAddr(_cg.file, t & ~1u);
    if (s < 0 || (U32)s >= _cg.symCnt) return 0;
    // A branch into the middle of a function, such as a loop inside the caller, is no call and is
    // dropped here.
    if ((_SymLoadValue((U32)s) & ~1u) != (t & ~1u)) return 0;
    return CG_AddEdge(callerSym, (U32)s, a) == 0 ? 1 : 0;
}

// Instruction set of the code at an address: from the mapping symbols when the file has them,
// else from the function symbol (bit 0 or the Thumb function type), else the caller's setting.
enum _CodeMode
{
    kModeArm,
    kModeThumb,
    kModeUnknown, // decode Thumb first, then ARM, in 2-byte steps
};

// A stretch of code of one kind, cut to the function being scanned.
struct _CodeBlock
{
    U32 end; // load address
    int kind;
};

// Without usable mapping information the whole rest of the function is one block of unknown kind,
// and _ScanFunc falls back to the function's own mode.
_CodeBlock _BlockAt(U32 a, U32 funcEnd)
{
    _CodeBlock block = {funcEnd, ELF_CODE_UNKNOWN};
    if (ELF_GetMappingSymCnt(_cg.file) == 0) return block;
    ELF_CODE_BLOCK b = ELF_GetCodeBlockAtAddr(_cg.file, a);
    if (b.kind == ELF_CODE_UNKNOWN || b.end == b.start) return block;
    U32 end = b.end == 0xFFFFFFFF ? funcEnd : _ToLoad(b.end, 0, 1);
    // Only an end above a is taken; otherwise funcEnd stands. _ScanFunc jumps to this end to skip
    // data, so it has to lie ahead of a or the scan would not advance.
    if (end > a && end < funcEnd) block.end = end;
    block.kind = (int)b.kind;
    return block;
}

// A Thumb BX Rm that returns: Rm was just popped (the interworking return of ARMv4T code).
bool _IsPopReturn(U32 prev, U32 rm)
{
    // Bits 0 to 7 of a POP list R0 to R7: after 0xBC08 (POP {R3}), 0x4718 (BX R3) counts as a
    // return because bit 3 is set.
    return (prev & 0xFE00) == 0xBC00 && rm < 8 && (prev & (1u << rm));
}

// BLX Rm, or BX Rm that neither returns (LR, a just popped register) nor switches to the
// ARM code that follows (PC): a call through a register.
bool _RegisterCall(const _Code& code, bool thumb, bool arm, U32 prevHw)
{
    if (thumb && code.haveHalf) {
        U32 rm = (code.hw1 >> 3) & 0xF;
        // BLX stores a return address, so it is a call whatever the register; BX needs the
        // exclusions of the next line.
        if ((code.hw1 & 0xFF80) == 0x4780) return true;
        if ((code.hw1 & 0xFF87) == 0x4700 && rm != kLr && rm != kPc && !_IsPopReturn(prevHw, rm)) return true;
    }
    if (arm && code.haveWord) {
        U32 rm = code.word & 0xF;
        // The mask drops the condition field, so conditional forms match as well; 0xE12FFF33 is
        // BLX R3.
        if ((code.word & 0x0FFFFFF0) == 0x012FFF30) return true;
        if ((code.word & 0x0FFFFFF0) == 0x012FFF10 && rm != kLr && rm != kPc) return true;
    }
    return false;
}

// Sweeps the function from start to end without following branches, and returns the number of
// edges added. At each address a direct target is tried first and a register call only when there
// is none; literal data is skipped where mapping symbols mark it.
U32 _ScanFunc(const CG_FUNC& rec, _CodeMode defaultMode)
{
    U32 found = 0;
    U32 prevHw = 0;
    _CodeBlock block = {0, ELF_CODE_UNKNOWN};
    U32 a = rec.start;
    while (a < rec.end && rec.end - a >= 2) {
        if (a >= block.end || block.end == 0) {
            block = _BlockAt(a, rec.end);
            if (block.kind == ELF_CODE_DATA) {
                a = block.end;
                // The halfword before the data does not run into the code after it, so it must not
                // make a later BX look like a return.
                prevHw = 0;
                continue;
            }
        }
        _CodeMode mode = block.kind == ELF_CODE_ARM     ? kModeArm
                         : block.kind == ELF_CODE_THUMB ? kModeThumb
                                                        : defaultMode;
        U32 step = mode == kModeArm ? 4 : 2;
        // A site that a relocation has settled records nothing more, but is still decoded for its
        // size, so the sweep stays aligned.
        bool known = !_cg.relocSites.empty() && _cg.relocSites.count(_SiteKey(rec.symIdx, a));
        _Code code = _Fetch(a);
        if (!code.haveHalf) {
            a += step;
            prevHw = 0;
            continue;
        }
        U32 hw1 = code.hw1;
        // First halfwords from 0xE800 up begin a 32-bit Thumb instruction; 0xE000 to 0xE7FF is the
        // 16-bit B. Stepping over the second halfword keeps it from being decoded as an
        // instruction. In unknown mode the step stays 2.
        if (mode == kModeThumb && (hw1 & 0xF800) >= 0xE800 && code.haveWord) step = 4;
        if (!known) {
            // An unknown mode sets both flags, so each address is tried as Thumb and then as ARM.
            I64 t = _BranchTarget(a, code, mode != kModeArm, mode != kModeThumb);
            if (t >= 0) {
                found += _AddCallTo(rec.symIdx, a, (U32)t);
            } else {
                bool indirect = _RegisterCall(code, mode != kModeArm, mode != kModeThumb, prevHw);
                // CG_NONE as callee keeps the call visible: CG_BuildTree turns it into
                // CG_FLAG_UNKNOWN_CALL.
                if (indirect && CG_AddEdge(rec.symIdx, CG_NONE, a) == 0) found++;
            }
        }
        // Only a 16-bit instruction can be the POP that _IsPopReturn looks for.
        prevHw = step == 2 ? hw1 : 0;
        a += step;
    }
    return found;
}

// Default for blocks of unknown kind only; a mapping symbol's kind overrides it in _ScanFunc.
_CodeMode _FuncMode(const CG_FUNC& rec)
{
    const ELF32_SYMBOL* sym = ELF_GetSymRecord(_cg.file, rec.symIdx);
    if (sym && ((sym->st_value & 1) || (sym->st_info & 0xF) == ELF_STT_ARM_TFUNC)) return kModeThumb;
    return _cg.thumb ? kModeUnknown : kModeArm;
}

// Weight for the path operations. It reads what CG_BuildTree last stored, so CG_SelectRoot has to
// run first for the figures to mean anything.
I32 _TotalStackWeight(U32 f)
{
    return _IsValidFunc(f) ? _cg.funcs[f].totalStack : -1;
}

// Returns own stack plus the largest callee result, not the sum, because one callee has returned
// before the next runs: own 16 with callees of 40 and 24 gives 56. Each visit also stores its
// figures in the function's record, where a later visit on another path overwrites them. steps is
// shared by the whole walk and bounds it.
int CG_BuildTree(U32 f, U64* steps, U32 level, U32* maxLevel, U32* flags, std::vector<U8>& visited)
{
    // Raised before the checks, so an indirect call or one cut off by the depth limit still counts
    // as a level.
    if (level > *maxLevel) *maxLevel = level;
    if (++*steps > CG_MAX_TREE_STEPS) return 0;
    if (!_IsValidFunc(f)) {
        *flags |= CG_FLAG_UNKNOWN_CALL;
        return 0;
    }
    if (level > CG_MAX_LEVEL) {
        *flags |= CG_FLAG_DEPTH_LIMIT;
        return 0;
    }
    if (visited[f]) {
        *flags |= CG_FLAG_RECURSION;
        return 0;
    }
    CG_FUNC& rec = _cg.funcs[f];
    U32 ownFlags = rec.ownStack < 0 ? CG_FLAG_UNKNOWN_STACK : 0;
    *flags |= ownFlags;
    int own = rec.ownStack < 0 ? 0 : rec.ownStack;
    if (rec.callCnt == 0) {
        // The record keeps -1 for an unknown stack, while the caller is given 0 so that its sum
        // stays usable.
        rec.totalStack = rec.ownStack;
        rec.flags = ownFlags;
        rec.depth = 0;
        return own;
    }
    // visited marks the functions on the current path only and is cleared on the way out. A
    // function called from two branches is therefore walked twice and not reported as recursion.
    visited[f] = 1;
    U32 localFlags = ownFlags;
    U32 localMax = 0;
    int largest = 0;
    for (U32 i = 0; i < rec.callCnt; i++) {
        U32 callee = rec.callees[i] == CG_NONE ? CG_NONE : _FuncOfSym(rec.callees[i]);
        int r = CG_BuildTree(callee, steps, level + 1, &localMax, &localFlags, visited);
        if (r > largest) largest = r;
    }
    rec.flags = localFlags;
    rec.totalStack = largest + own;
    // Depth is relative to this function: at level 2 with the deepest call at level 5 it is 3.
    rec.depth = (U8)(localMax > level ? localMax - level : 0);
    if (localMax > *maxLevel) *maxLevel = localMax;
    *flags |= localFlags;
    visited[f] = 0;
    return largest + own;
}

// The caller holds the mutex. The call arrays have to go first: assigning a fresh state drops the
// records without freeing what they point to.
void _ResetLocked()
{
    for (CG_FUNC& rec : _cg.funcs)
        _FreeCalls(rec);
    _cg = _CG_STATE();
}

int _Build(ELF_FILE* file, bool thumb, bool useRelocations, bool useScan)
{
    // The calls below take this mutex again through CG_ScanRelocations, CG_ScanCalls and
    // ELF_GetFuncStackUsage, so it has to be recursive.
    QMutexLocker lock(&ElfWrapMutex());
    // Done before the file is checked, so a refused file leaves an empty graph rather than the
    // previous one.
    _ResetLocked();
    if (!file || !_IsFileLoaded(file) || file != _GetCurrentFile()) return -1;
    _cg.file = file;
    _cg.thumb = thumb;
    int encoding = ELF_GetDataEncoding(file);
    // BE8 is absent because its instructions are stored little-endian even though its data is
    // big-endian.
    _cg.swapped = encoding == ELF_ENC_BIG || encoding == ELF_ENC_BE32;
    _cg.funcCnt = ELF_GetFuncCnt(file);
    _cg.symCnt = ELF_GetSymCnt(file);
    _cg.funcOfSym.assign(_cg.symCnt, CG_NONE);
    CG_CreateFuncRecords();
    // Relocations go first, since the code scan skips the sites they settled. Roots come last
    // because they need all the edges.
    if (useRelocations) CG_ScanRelocations();
    if (useScan) CG_ScanCalls();
    _cg.relocSites.clear();
    CG_FindRoots();
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Building

int CG_Init(ELF_FILE* file, bool thumb)
{
    return _Build(file, thumb, true, true);
}

// The decoders on one word as a little-endian read gives it.
static _Code _CodeOfWord(U32 word)
{
    _Code code = {true, true, word, word & 0xFFFF, word >> 16};
    return code;
}

I64 _CgBranchTarget(U32 address, U32 word, bool thumb, bool arm)
{
    return _BranchTarget(address, _CodeOfWord(word), thumb, arm);
}

bool _CgIsRegisterCall(U32 word, bool thumb, bool arm, U32 prevHw)
{
    return _RegisterCall(_CodeOfWord(word), thumb, arm, prevHw);
}

int _CgBuildFrom(ELF_FILE* file, bool thumb, bool useRelocations, bool useScan)
{
    return _Build(file, thumb, useRelocations, useScan);
}

void CG_Reset()
{
    QMutexLocker lock(&ElfWrapMutex());
    _ResetLocked();
}

void CG_Forget()
{
    CG_Reset();
}

// Leaves file null, so the scans return 0 on such a graph. Without funcSyms function i gets symbol
// i; without ownStacks each own stack is 0. A symbol index not below symCnt is left unmapped, and
// its function takes no edges.
int _CgCreateRecords(U32 symCnt, U32 funcCnt, const U32* funcSyms, const I32* ownStacks)
{
    QMutexLocker lock(&ElfWrapMutex());
    _ResetLocked();
    _cg.symCnt = symCnt;
    _cg.funcCnt = funcCnt;
    _cg.funcOfSym.assign(symCnt, CG_NONE);
    _cg.funcs.assign(funcCnt, CG_FUNC{});
    for (U32 i = 0; i < funcCnt; i++) {
        CG_FUNC& rec = _cg.funcs[i];
        rec.symIdx = funcSyms ? funcSyms[i] : i;
        rec.ownStack = ownStacks ? ownStacks[i] : 0;
        if (rec.symIdx < symCnt) _cg.funcOfSym[rec.symIdx] = i;
    }
    return 0;
}

// Takes no lock itself. The callee is stored unchecked, CG_NONE included, and repeated calls to
// one function stay separate entries, one per site.
int CG_AddEdge(U32 callerSym, U32 calleeSym, U32 site)
{
    U32 f = _FuncOfSym(callerSym);
    if (f == CG_NONE) return -1;
    CG_FUNC& rec = _cg.funcs[f];
    if (rec.callCnt == rec.callCap) {
        // Capacity runs 4, 8, 16 and so on.
        U64 cap = rec.callCap == 0 ? 4 : (U64)rec.callCap * 2;
        if (cap > 0xFFFFFFFFull) return -1;
        U32* callees = (U32*)realloc(rec.callees, (size_t)cap * sizeof(U32));
        if (!callees) return -1;
        // Stored at once because realloc may have freed the old block. If the second realloc
        // fails, callCap still holds the old value, which both arrays satisfy.
        rec.callees = callees;
        U32* sites = (U32*)realloc(rec.callSites, (size_t)cap * sizeof(U32));
        if (!sites) return -1;
        rec.callSites = sites;
        rec.callCap = (U32)cap;
    }
    rec.callees[rec.callCnt] = calleeSym;
    rec.callSites[rec.callCnt] = site;
    rec.callCnt++;
    _cg.callCnt++;
    return 0;
}

U32 CG_ScanRelocations()
{
    QMutexLocker lock(&ElfWrapMutex());
    if (!_cg.file) return 0;
    U32 found = 0;
    U32 sectionCnt = ELF_GetSectionCnt(_cg.file);
    for (U32 sec = 0; sec < sectionCnt; sec++) {
        U32 type = ELF_GetSectionType(_cg.file, sec);
        if (type != ELF_SHT_REL && type != ELF_SHT_RELA) continue;
        U32 entryCnt = ELF_GetSectionEntryCnt(sec);
        for (U32 i = 0; i < entryCnt; i++) {
            ELF_RELOC_ENTRY e;
            if (ELF_GetRelocEntry(_cg.file, sec, i, &e) != 0) continue;
            if (e.type != R_ARM_THM_CALL && e.type != R_ARM_CALL && e.type != R_ARM_JUMP24 &&
                e.type != R_ARM_THM_JUMP24)
                continue;
            // Symbol 0 is the ELF null symbol and names no target.
            if (e.symIdx == 0 || e.symIdx >= _cg.symCnt) continue;
            // Has to be a load address like the scan address in _ScanFunc, or the two site keys
            // would not match.
            U32 site = _ToLoad(e.offset, 1, 0);
            int caller = ELF_GetFuncSymIdxAtAddr(_cg.file, site);
            if (caller < 0 || (U32)caller >= _cg.symCnt) continue;
            // A relocation against a section symbol or a symbol that is no function says
            // nothing certain about the target: the code scan decides such a call.
            U32 callee = _CallTargetSym(e.symIdx);
            if (callee == CG_NONE) continue;
            U64 key = _SiteKey((U32)caller, site);
            if (_cg.relocSites.count(key)) continue;
            // The key is added only after the edge, so a site whose edge failed is left for the
            // code scan.
            if (CG_AddEdge((U32)caller, callee, site) != 0) continue;
            _cg.relocSites.insert(key);
            found++;
        }
    }
    return found;
}

U32 CG_ScanCalls()
{
    QMutexLocker lock(&ElfWrapMutex());
    if (!_cg.file) return 0;
    U32 found = 0;
    for (U32 f = 0; f < _cg.funcCnt; f++) {
        const CG_FUNC& rec = _cg.funcs[f];
        // Disabled functions have start 0 and no bytes to scan.
        if (rec.start == 0 || rec.end <= rec.start) continue;
        found += _ScanFunc(rec, _FuncMode(rec));
    }
    return found;
}

// Indirect calls mark nobody as called, so a function reached only through a pointer counts as a
// root. One that calls itself is marked by its own edge and is no root.
void CG_FindRoots()
{
    std::vector<U8> called(_cg.symCnt, 0);
    for (const CG_FUNC& rec : _cg.funcs) {
        for (U32 i = 0; i < rec.callCnt; i++) {
            if (rec.callees[i] < _cg.symCnt) called[rec.callees[i]] = 1;
        }
    }
    _cg.rootCnt = 0;
    for (CG_FUNC& rec : _cg.funcs) {
        rec.isRoot = !(rec.symIdx < _cg.symCnt && called[rec.symIdx]);
        if (rec.isRoot) _cg.rootCnt++;
    }
}

I64 CG_DecodeCallTarget(U32 a, bool thumb)
{
    QMutexLocker lock(&ElfWrapMutex());
    // The halfword order comes from the current graph, so this decodes for the file given to the
    // last build.
    _Code code = _Fetch(a);
    if (!code.haveWord) return -1;
    return _BranchTarget(a, code, thumb, true);
}

// ---------------------------------------------------------------------------------------------
// Trees and paths

int CG_SelectRoot(U32 f)
{
    QMutexLocker lock(&ElfWrapMutex());
    // Selecting the same root again is refused, so edges added since then do not show until
    // another root is selected or the graph is reset.
    if (f == _cg.currentRoot || _cg.funcCnt == 0 || !_IsValidFunc(f)) return -1;
    _cg.currentRoot = f;
    std::vector<U8> visited(_cg.funcCnt, 0);
    CG_FUNC& rec = _cg.funcs[f];
    rec.flags = 0;
    rec.depth = 0;
    rec.steps = 0;
    U32 flags = 0, maxLevel = 0;
    U64 steps = 0;
    int total = CG_BuildTree(f, &steps, 0, &maxLevel, &flags, visited);
    // Overwrites what CG_BuildTree stored for the root. An unknown own stack therefore adds 0 to
    // the total here and shows only as CG_FLAG_UNKNOWN_STACK.
    rec.totalStack = total;
    rec.flags = flags;
    // Fits in a byte: the walk stops one level past CG_MAX_LEVEL, at 17.
    rec.depth = (U8)maxLevel;
    rec.steps = steps;
    return 0;
}

U32 CG_GetHeaviestCallee(U32 f, CG_WEIGHT weight, U32 n, const U32* path)
{
    if (!_IsValidFunc(f) || !weight) return CG_NONE;
    const CG_FUNC& rec = _cg.funcs[f];
    U32 best = CG_NONE;
    // Below the -1 of an unknown stack, so such a callee is still chosen when there is no better
    // one.
    int bestWeight = -2147483647;
    for (U32 i = 0; i < rec.callCnt; i++) {
        if (rec.callees[i] == CG_NONE) continue;
        U32 c = _FuncOfSym(rec.callees[i]);
        if (c == CG_NONE) continue;
        bool onPath = false;
        // Leaving out functions already on the path keeps a recursive chain from going round in
        // circles.
        for (U32 k = 0; k < n && path && !onPath; k++)
            onPath = path[k] == c;
        if (onPath) continue;
        int w = weight(c);
        // On equal weights the call recorded first wins.
        if (w > bestWeight) {
            best = c;
            bestWeight = w;
        }
    }
    return best;
}

// depth is both the next free slot of path and the number of entries a new callee must differ
// from. Returns how many entries were added, without those already there.
int CG_FollowHeaviestCallees(U32 f, CG_WEIGHT weight, U32 depth, U32* steps, U32 maxLen, U32* path)
{
    // A loop in place of the recursion: the chain can be as long as the caller's buffer.
    int count = 0;
    while (_IsValidFunc(f) && depth < maxLen && steps && path && *steps <= CG_MAX_PATH_STEPS) {
        U32 c = CG_GetHeaviestCallee(f, weight, depth, path);
        if (c == CG_NONE) break;
        path[depth] = c;
        ++*steps;
        count++;
        depth++;
        f = c;
    }
    return count;
}

// Relies on depth and totalStack from an earlier CG_SelectRoot; while the depth is still 0 the
// path is f alone.
int CG_GetMaxStackPath(U32 f, U32* path)
{
    QMutexLocker lock(&ElfWrapMutex());
    if (!_IsValidFunc(f) || !path) return -1;
    // Clears eight entries whatever the path's length, so the buffer must hold at least that many.
    for (U32 i = 0; i < 8; i++)
        path[i] = 0;
    path[0] = f;
    // A tree of depth 3 has at most 4 functions on one path, its root included.
    U32 maxLen = (U32)_cg.funcs[f].depth + 1;
    if (maxLen > CG_MAX_PATH) maxLen = CG_MAX_PATH;
    if (maxLen < 2) return 1;
    U32 c = CG_GetHeaviestCallee(f, _TotalStackWeight, 1, path);
    if (c == CG_NONE) return 1;
    path[1] = c;
    U32 steps = 0;
    return 2 + CG_FollowHeaviestCallees(c, _TotalStackWeight, 2, &steps, maxLen, path);
}

// Entries are written while the recursion unwinds. For A calling B calling C, C at depth 2 returns
// 3, B then writes path[2] = C, and A writes path[1] = B and path[0] = A. On a result of 0 path is
// not written.
int CG_FindPath(U32 from, U32 to, U8 depth, U32* steps, U32 maxLen, U32* path)
{
    if (!_IsValidFunc(from) || !steps || !path || (U32)depth + 1 >= maxLen || depth == 0xFF ||
        *steps > CG_MAX_PATH_STEPS)
        return 0;
    if (from == to) {
        if (depth == 0) path[0] = from;
        return depth + 1;
    }
    const CG_FUNC& rec = _cg.funcs[from];
    int r = 0;
    for (U32 i = 0; i < rec.callCnt; i++) {
        U32 c = rec.callees[i] == CG_NONE ? CG_NONE : _FuncOfSym(rec.callees[i]);
        // Skips direct self-calls; longer cycles are ended by the depth and step limits, as no
        // visited list is kept.
        if (c == from) continue;
        ++*steps;
        r = CG_FindPath(c, to, (U8)(depth + 1), steps, maxLen, path);
        if (r > 0) {
            path[depth + 1] = c;
            break;
        }
    }
    if (depth == 0 && r > 0) path[0] = from;
    return r;
}

// ---------------------------------------------------------------------------------------------
// State

ELF_FILE* CG_GetFile()
{
    return _cg.file;
}

bool CG_IsThumb()
{
    return _cg.thumb;
}

U32 CG_GetFuncCnt()
{
    return _cg.funcCnt;
}

U32 CG_GetSymCnt()
{
    return _cg.symCnt;
}

U32 CG_GetCallCnt()
{
    return _cg.callCnt;
}

U32 CG_GetRootCnt()
{
    return _cg.rootCnt;
}

U32 CG_GetCurrentRoot()
{
    return _cg.currentRoot;
}

// Points into the record vector, so it is valid only until the graph is reset or built again.
const CG_FUNC* CG_GetFunc(U32 f)
{
    return _IsValidFunc(f) ? &_cg.funcs[f] : nullptr;
}

U32 CG_GetFuncOfSym(U32 symIdx)
{
    return _FuncOfSym(symIdx);
}

// ---------------------------------------------------------------------------------------------
// Stack usage

int ELF_GetFuncStackUsage(U32 pc)
{
    QMutexLocker lock(&ElfWrapMutex());
    ELF_FILE* file = _cg.file;
    if (!file || !_IsFileLoaded(file)) return -1;
    // The call-frame information is looked up by link address, hence the conversion from the load
    // address.
    return _GetFdeMaxCfaOffset(file, _ToLink(pc));
}
