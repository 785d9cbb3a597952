#include "device/CallStack.h"

#include "app/ByteOrder.h"
#include "device/Device.h"
#include "device/DeviceDataProvider.h"
#include "elf/ArmInst.h"
#include "elf/ELF_Pieces.h"
#include "elf/ElfWrap.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>

namespace {

// DW_TAG_inlined_subroutine.
constexpr int kInlinedSymType = 29;

// The frames a location evaluation may step through, by owner, and whether it may read the target.
struct EVAL_CONTEXT
{
    const QList<CCallFrame>* stacks[2];
    bool mayRead;
};

ELF_SYM_LOC MakeLoc(U32 kind, U32 address, U32 reg, I32 offset)
{
    return MakeSymLoc(kind, address, reg, offset);
}

ELF_SYM_LOC InnerLoc(U32 reg, I32 offset)
{
    return MakeInnerSymLoc(ELF_LOC_MEM_INNER, ELF_LOC_REG_OFFSET, reg, offset);
}

bool IsKnown(I64 v)
{
    return v >= 0;
}

// The offset that a read location's value is raised by.
I32 ValueOffset(const ELF_SYM_LOC& loc)
{
    return (loc.kind == ELF_LOC_MEM_OFFSET || loc.kind == ELF_LOC_REG_OFFSET || loc.kind == ELF_LOC_MEM_INNER)
               ? loc.offset
               : 0;
}

U32 LoadWord(const U8* data)
{
    return U32(ByteOrderLoad(data, 4, CDevice::GetInstance()->GetDataEndianess() == ENDIAN_BIG));
}

// 0 with the 32-bit value of a readable location (base value, no offset).
int ReadWordAt(const ELF_SYM_LOC& loc, U32* value)
{
    if (!ElfWrap::IsLocAvailable(loc)) return -1;
    U8 data[4] = {};
    if (CDeviceDataProvider::GetInstance()->ReadLoc(loc, 4, data) != 0) return -1;
    *value = LoadWord(data);
    return 0;
}

const CCallFrame& FrameAt(const EVAL_CONTEXT& c, I32 owner, I32 index)
{
    // Read from any thread: never the empty frame that GUI code may have been handed.
    static const CCallFrame none;
    if (owner < 0 || owner > 1 || !c.stacks[owner] || index < 0 || index >= c.stacks[owner]->size()) {
        return none;
    }
    return (*c.stacks[owner])[index];
}

bool IsRegisterMarker(const ELF_SYM_LOC& loc, U32 reg)
{
    return (loc.kind == ELF_LOC_REG || loc.kind == ELF_LOC_REG_OFFSET) && loc.reg == reg;
}

ELF_SYM_LOC AddOffset(ELF_SYM_LOC r, I32 offset)
{
    switch (r.kind) {
    case ELF_LOC_CONST:
        r.address += U32(offset);
        break;
    case ELF_LOC_MEM:
        r.kind = ELF_LOC_MEM_OFFSET;
        r.offset = offset;
        break;
    case ELF_LOC_REG:
        r.kind = ELF_LOC_REG_OFFSET;
        r.offset = offset;
        break;
    case ELF_LOC_MEM_OFFSET:
    case ELF_LOC_REG_OFFSET:
        r.offset += offset;
        break;
    default:
        break;
    }
    return r;
}

// The address of the call instruction that returns to returnAddress.
I64 CallAddress(I64 returnAddress)
{
    if (returnAddress >= 4 && ICACHE_GetInstSize(returnAddress - 4) == 4) return returnAddress - 4;
    if (returnAddress >= 2 && ICACHE_GetInstSize(returnAddress - 2) == 2) return returnAddress - 2;
    return returnAddress;
}

// Tail calls on one path of a search, and the functions whose call sites one search reads:
// functions with many tail calls each would otherwise make the search grow as their number to the
// power of the depth. A search that runs out finds nothing.
constexpr size_t kMaxTailCalls = 16;
constexpr int kMaxTailCallReads = 256;

// The call-site records of the function entered at entry; false where no function with debug
// information starts there.
bool CallSitesOfEntry(U32 entry, std::vector<ELF_CALL_SITE>* sites)
{
    const ELF_SYM_HANDLE function = ElfWrap::GetFuncAtAddr(entry, true);
    if (function == 0 || ElfWrap::GetSymAddrRange(function).start != entry) return false;
    *sites = ElfWrap::GetCallSites(entry);
    return true;
}

// The paths of tail calls from one function to another (each tail call known by its return
// address), none going through the same tail call twice nor on from the function sought. Each
// path found narrows the result to the tail calls that every path has at its start and at its end.
// The search fails where no path shares any, where a tail call's target cannot be known (a call
// through a pointer, into code without debug information) or where it runs out: then whichever
// way the function was reached cannot be told.
class CTailCallSearch
{
public:
    explicit CTailCallSearch(U32 callee) : m_callee(callee) {}

    // The tail calls all paths from the function at entry share, outermost first: those at the
    // start, then those at the end. Empty where the search fails or finds no path.
    std::vector<U32> Run(U32 entry)
    {
        if (!Visit(entry) || m_chain.empty()) return {};
        if (m_callers == m_chain.size()) return m_chain;
        std::vector<U32> shared(m_chain.begin(), m_chain.begin() + std::ptrdiff_t(m_callers));
        shared.insert(shared.end(), m_chain.end() - std::ptrdiff_t(m_callees), m_chain.end());
        return shared;
    }

private:
    bool Visit(U32 entry)
    {
        std::vector<ELF_CALL_SITE> sites;
        if (m_path.size() >= kMaxTailCalls || ++m_reads > kMaxTailCallReads ||
            !CallSitesOfEntry(entry, &sites))
            return false;
        for (const ELF_CALL_SITE& site : sites) {
            if (!site.tailCall) continue;
            if (site.target == 0) return false;
            if (std::find(m_path.begin(), m_path.end(), site.returnAddress) != m_path.end()) continue;
            m_path.push_back(site.returnAddress);
            const bool ok = site.target == m_callee ? Found() : Visit(site.target);
            m_path.pop_back();
            if (!ok) return false;
        }
        return true;
    }

    // Narrows the result by the path: false once no tail call is shared.
    bool Found()
    {
        const size_t n = m_path.size();
        if (m_chain.empty()) {
            m_chain = m_path;
            m_callers = m_callees = n;
            return true;
        }
        const size_t length = m_chain.size();
        size_t k = 0;
        while (k < std::min(m_callers, n) && m_chain[k] == m_path[k])
            ++k;
        m_callers = k;
        k = 0;
        while (k < std::min(m_callees, n) && m_chain[length - 1 - k] == m_path[n - 1 - k])
            ++k;
        m_callees = std::min(k, length - m_callers);
        return m_callers > 0 || m_callees > 0;
    }

    const U32 m_callee;
    std::vector<U32> m_path;
    std::vector<U32> m_chain;
    size_t m_callers = 0;
    size_t m_callees = 0;
    int m_reads = 0;
};

// The tail calls between a frame's function (entered at callee) and the caller at callerPC whose
// call returns to returnAddress, outermost first: when the caller's call-site record names another
// function than the frame's, the tail calls every path from it to the frame's function shares.
std::vector<U32> TailCallChain(U32 callerPC, U32 returnAddress, U32 callee)
{
    U32 target = 0;
    for (const ELF_CALL_SITE& site : ElfWrap::GetCallSites(callerPC))
        if (site.returnAddress == returnAddress) target = site.target;
    if (target == 0 || target == callee) return {};
    return CTailCallSearch(callee).Run(target);
}

// Whether the function entered at entry may have been entered again by tail calls since its
// caller called it: a tail call from it, or from a function its tail calls reach, leads back to
// it or has a target that cannot be known.
bool MayTailCallItself(U32 entry)
{
    std::vector<U32> todo{entry};
    std::set<U32> seen{entry};
    int reads = 0;
    while (!todo.empty()) {
        std::vector<ELF_CALL_SITE> sites;
        if (++reads > kMaxTailCallReads || !CallSitesOfEntry(todo.back(), &sites)) return true;
        todo.pop_back();
        for (const ELF_CALL_SITE& site : sites) {
            if (!site.tailCall) continue;
            if (site.target == 0 || site.target == entry) return true;
            if (seen.insert(site.target).second) todo.push_back(site.target);
        }
    }
    return false;
}

ELF_SYM_LOC Eval(const EVAL_CONTEXT& c, const CCallFrame& f, const ELF_SYM_LOC& l, bool* quiet);

// A floating-point register (s0 = 64, d0 = 256) in frame f: where the called function's frame rule
// of its first single says (s16 to s31 saved on the stack), else the called function's own
// register.
ELF_SYM_LOC EvalVfpRegister(const EVAL_CONTEXT& c, const CCallFrame& f, const ELF_SYM_LOC& l, U32 single,
                            bool* quiet)
{
    const CCallFrame& callee = FrameAt(c, f.owner, f.index - 1);
    if (!callee.IsValid()) return l;
    const ELF_SYM_LOC& s = callee.vfpSaveLocs[single];
    if (s.kind == ELF_LOC_NONE || IsRegisterMarker(s, ELF_REG_SAME_VALUE) ||
        IsRegisterMarker(s, ELF_DWARF_REG_S0 + single))
        return Eval(c, callee, l, quiet);
    if (IsRegisterMarker(s, ELF_REG_UNDEFINED)) {
        *quiet = true;
        return ELF_SYM_LOC{};
    }
    return Eval(c, callee, s, quiet);
}

ELF_SYM_LOC EvalRegister(const EVAL_CONTEXT& c, const CCallFrame& f, const ELF_SYM_LOC& l, bool* quiet)
{
    U32 single = 0;
    U32 count = 0;
    if (l.kind == ELF_LOC_REG && ELF_DwarfVfpReg(l.reg, &single, &count))
        return EvalVfpRegister(c, f, l, single, quiet);
    const CCallFrame& callee = FrameAt(c, f.owner, f.index - 1);
    ELF_SYM_LOC s = MakeLoc(ELF_LOC_REG, 0, ELF_REG_SAME_VALUE, 0);
    if (l.reg < U32(CCallFrame::kNumRegs) && callee.saveLocs[l.reg].kind != ELF_LOC_NONE) {
        s = callee.saveLocs[l.reg];
    }
    if (!callee.IsValid()) return l;
    if (l.reg == CCallFrame::kRegLR && !callee.IsExceptionFrame() && !callee.inlined) {
        *quiet = true;
        return ELF_SYM_LOC{};
    }
    if (IsRegisterMarker(s, ELF_REG_SAME_VALUE)) return Eval(c, callee, l, quiet);
    if (IsRegisterMarker(s, ELF_REG_UNDEFINED)) {
        *quiet = true;
        return ELF_SYM_LOC{};
    }
    const ELF_SYM_LOC r = Eval(c, callee, s, quiet);
    return l.kind == ELF_LOC_REG_OFFSET ? AddOffset(r, l.offset) : r;
}

// Registers a called function keeps for its caller: R4 to R11, SP, and s16 to s31 (d8 to d15).
bool IsCalleeSavedReg(U32 reg)
{
    U32 single = 0;
    U32 count = 0;
    if (ELF_DwarfVfpReg(reg, &single, &count)) return single >= 16;
    return (reg >= 4 && reg <= 11) || reg == CCallFrame::kRegSP;
}

bool IsCalleeSaved(const ELF_SYM_LOC& loc)
{
    if (loc.kind != ELF_LOC_REG && loc.kind != ELF_LOC_REG_OFFSET) return false;
    return IsCalleeSavedReg(loc.reg);
}

// The index of the out-of-line frame whose function frame f is in: f's own, or that of the
// function its inlined frames are inlined into.
I32 FunctionFrameIndex(const EVAL_CONTEXT& c, const CCallFrame& f)
{
    I32 index = f.index;
    while (FrameAt(c, f.owner, index).IsValid() && FrameAt(c, f.owner, index).inlined)
        ++index;
    return index;
}

// Whether frame f stands at a call its callee has not returned from: the registers a callee may
// change are not the caller's there.
bool IsAtCall(const EVAL_CONTEXT& c, const CCallFrame& f)
{
    I32 index = f.index - 1;
    while (FrameAt(c, f.owner, index).IsValid() && FrameAt(c, f.owner, index).inlined)
        --index;
    const CCallFrame& callee = FrameAt(c, f.owner, index);
    return callee.IsValid() && !callee.IsExceptionFrame();
}

// The 32-bit value a resolved location stands for: a constant, or the word read there raised by
// its offset.
bool ValueOf(const EVAL_CONTEXT& c, const ELF_SYM_LOC& r, U32* value)
{
    if (r.kind == ELF_LOC_CONST) {
        *value = r.address;
        return true;
    }
    U32 word = 0;
    if (!c.mayRead || ReadWordAt(r, &word) != 0) return false;
    *value = word + U32(ValueOffset(r));
    return true;
}

struct PIECE;
ELF_SYM_LOC EvalExpr(const EVAL_CONTEXT& c, const CCallFrame& f, const ELF_SYM_LOC& l, bool* quiet,
                     const PIECE* piece = nullptr);

// Whether the caller's call returning to returnAddress entered the function at entry: its record
// names that function, or gives an address (a call through a pointer) that is that function's in
// the caller's frame.
bool CallEnters(const EVAL_CONTEXT& c, const CCallFrame& caller, U32 returnAddress, U32 entry)
{
    const U32 callerPC = U32(caller.regs[CCallFrame::kRegPC]);
    const std::vector<ELF_CALL_SITE> sites = ElfWrap::GetCallSites(callerPC);
    const auto site = std::find_if(sites.begin(), sites.end(),
                                   [&](const ELF_CALL_SITE& s) { return s.returnAddress == returnAddress; });
    if (site == sites.end()) return false;
    if (site->target != 0) return site->target == entry;
    const ELF_SYM_LOC target = ElfWrap::GetCallSiteTarget(callerPC, returnAddress);
    if (target.kind != ELF_LOC_EXPR) return false;
    bool quiet = false;
    const ELF_SYM_LOC r = EvalExpr(c, caller, target, &quiet);
    U32 address = r.address;
    if (r.kind != ELF_LOC_MEM && (r.kind == ELF_LOC_EXPR || !ValueOf(c, r, &address))) return false;
    return (address & ~1u) == entry;
}

// The value a register had when the out-of-line function of frame f was entered: a register the
// function keeps has it again in the caller; another one the caller's call-site record may give,
// evaluated in the caller. Any other is not available.
ELF_SYM_LOC EvalEntryValue(const EVAL_CONTEXT& c, const CCallFrame& f, const ELF_SYM_LOC& inner, bool* quiet)
{
    const ELF_SYM_LOC unavailable = MakeLoc(ELF_LOC_UNAVAILABLE, 0, 0, 0);
    // Inlined frames share their registers with the function they are inlined into.
    const I32 index = FunctionFrameIndex(c, f);
    const CCallFrame& callee = FrameAt(c, f.owner, index);
    const CCallFrame& caller = FrameAt(c, f.owner, index + 1);
    if (!caller.IsValid()) return unavailable;
    if (IsCalleeSaved(inner)) return Eval(c, caller, inner, quiet);
    if (inner.kind != ELF_LOC_REG || callee.IsExceptionFrame() || callee.returnAddress <= 0 ||
        !IsKnown(caller.regs[CCallFrame::kRegPC]))
        return unavailable;
    // The caller's record holds for the function it called, entered by that call only.
    const U32 entry =
        ElfWrap::GetSymAddrRange(ElfWrap::GetFuncAtAddr(U32(callee.regs[CCallFrame::kRegPC]), true)).start;
    if (!CallEnters(c, caller, U32(callee.returnAddress) & ~1u, entry) || MayTailCallItself(entry))
        return unavailable;
    const ELF_SYM_LOC value = ElfWrap::GetCallSiteValue(U32(caller.regs[CCallFrame::kRegPC]),
                                                        U32(callee.returnAddress) & ~1u, inner.reg);
    if (value.kind != ELF_LOC_EXPR) return unavailable;
    const ELF_SYM_LOC r = EvalExpr(c, caller, value, quiet);
    return r.kind == ELF_LOC_CONST ? r : unavailable;
}

// The part of a value made of pieces an evaluation asks for: its offset and size.
struct PIECE
{
    U32 offset;
    U32 size;
};

// A whole value made of word pieces (a double or a long long in two registers, or one half in a
// register and the other a known value): a constant of its bytes, each word read from its own
// piece; not available where any piece cannot be known at this stop or is not a word.
ELF_SYM_LOC EvalWordPieces(const EVAL_CONTEXT& c, const CCallFrame& f, const ELF_SYM_LOC& l,
                           const std::vector<U32>& sizes, bool* quiet)
{
    const ELF_SYM_LOC unavailable = MakeLoc(ELF_LOC_UNAVAILABLE, 0, 0, 0);
    *quiet = true;
    if (sizes.empty() || sizes.size() > 2 ||
        std::any_of(sizes.begin(), sizes.end(), [](U32 size) { return size != 4; }))
        return unavailable;
    const bool big = CDevice::GetInstance()->GetDataEndianess() == ENDIAN_BIG;
    ELF_SYM_LOC value = MakeLoc(ELF_LOC_CONST, 0, 0, 0);
    for (U32 i = 0; i < U32(sizes.size()); ++i) {
        const PIECE part{4 * i, 4};
        bool ignored = false;
        U32 word = 0;
        if (!ValueOf(c, EvalExpr(c, f, l, &ignored, &part), &word)) return unavailable;
        ByteOrderStore(value.data + 4 * i, word, 4, big);
        if (i == 0) value.address = word;
    }
    *quiet = false;
    return value;
}

// An expression evaluated on the frame's registers and memory: a value, a memory place or a
// register (of the piece asked for, when one is); not available where any part of it cannot be
// known at this stop.
ELF_SYM_LOC EvalExpr(const EVAL_CONTEXT& c, const CCallFrame& f, const ELF_SYM_LOC& l, bool* quiet,
                     const PIECE* piece)
{
    ELF_EXPR expr;
    if (!ElfWrap::GetLocExpr(l, &expr)) return MakeLoc(ELF_LOC_UNAVAILABLE, 0, 0, 0);
    // Off the GUI thread nothing is read: the expression stays as it is.
    if (!c.mayRead) return l;
    if (!piece && ELF_HasPieces(expr)) return EvalWordPieces(c, f, l, ELF_GetPieceSizes(expr), quiet);
    const bool atCall = IsAtCall(c, f);
    ELF_EXPR_ACCESS access;
    access.reg = [&](U32 reg, U32* value) {
        if (reg >= U32(CCallFrame::kNumRegs) || (atCall && !IsCalleeSavedReg(reg))) return false;
        bool ignored = false;
        return ValueOf(c, Eval(c, f, MakeLoc(ELF_LOC_REG, 0, reg, 0), &ignored), value);
    };
    access.memory = [&](U32 address, U32 size, U32* value) {
        U8 data[4] = {};
        if (CDeviceDataProvider::GetInstance()->ReadLoc(MakeLoc(ELF_LOC_MEM, address, 0, 0), size, data) != 0)
            return false;
        *value = U32(ByteOrderLoad(data, size, CDevice::GetInstance()->GetDataEndianess() == ENDIAN_BIG));
        return true;
    };
    access.entryValue = [&](const ELF_SYM_LOC& inner, U32* value) {
        bool ignored = false;
        return ValueOf(c, EvalEntryValue(c, f, inner, &ignored), value);
    };
    access.frameBase = [&](U32* value) {
        *value = U32(f.frameBase);
        return IsKnown(f.frameBase);
    };
    access.cfa = [&](U32* value) {
        *value = U32(f.cfa);
        return IsKnown(f.cfa);
    };
    U32 result = 0;
    const int kind = piece ? ELF_EvalLocExprPiece(expr, piece->offset, piece->size, access, &result)
                           : ELF_EvalLocExpr(expr, access, &result);
    switch (kind) {
    case ELF_EXPR_VALUE:
        return MakeLoc(ELF_LOC_CONST, result, 0, 0);
    case ELF_EXPR_ADDRESS:
        return MakeLoc(ELF_LOC_MEM, result, 0, 0);
    case ELF_EXPR_REGISTER:
        if (atCall && !IsCalleeSavedReg(result)) break;
        return Eval(c, f, MakeLoc(ELF_LOC_REG, 0, result, 0), quiet);
    default:
        break;
    }
    *quiet = true;
    return MakeLoc(ELF_LOC_UNAVAILABLE, 0, 0, 0);
}

ELF_SYM_LOC EvalInner(const EVAL_CONTEXT& c, const CCallFrame& f, const ELF_SYM_LOC& l, bool* quiet)
{
    const ELF_SYM_LOC inner = MakeLoc(l.innerKind, l.innerAddress, l.innerReg, l.innerOffset);
    if (l.kind == ELF_LOC_ENTRY_VALUE) return EvalEntryValue(c, f, inner, quiet);
    const ELF_SYM_LOC r = Eval(c, f, inner, quiet);
    U32 value = 0;
    if (!c.mayRead || ReadWordAt(r, &value) != 0) return l;
    return MakeLoc(ELF_LOC_MEM, value + U32(r.offset), 0, 0);
}

ELF_SYM_LOC EvalKinds(const EVAL_CONTEXT& c, const CCallFrame& f, const ELF_SYM_LOC& l, bool* quiet)
{
    const I64 sp = f.regs[CCallFrame::kRegSP];
    switch (l.kind) {
    case ELF_LOC_MEM_FB_OFFSET:
        return IsKnown(f.frameBase) ? MakeLoc(ELF_LOC_MEM, U32(f.frameBase + l.offset), 0, 0) : l;
    case ELF_LOC_MEM_SP_OFFSET:
        return IsKnown(sp) ? MakeLoc(ELF_LOC_MEM, U32(sp + l.offset), 0, 0) : l;
    case ELF_LOC_MEM_CFA_OFFSET:
        return IsKnown(f.cfa) ? MakeLoc(ELF_LOC_MEM, U32(f.cfa + l.offset), 0, 0) : l;
    case ELF_LOC_SP_OFFSET:
        return IsKnown(sp) ? MakeLoc(ELF_LOC_CONST, U32(sp + l.offset), 0, l.offset) : l;
    case ELF_LOC_FB_OFFSET:
        return IsKnown(f.frameBase) ? MakeLoc(ELF_LOC_CONST, U32(f.frameBase + l.offset), 0, l.offset) : l;
    case ELF_LOC_CFA_OFFSET:
        return IsKnown(f.cfa) ? MakeLoc(ELF_LOC_CONST, U32(f.cfa + l.offset), 0, l.offset) : l;
    case ELF_LOC_REG:
    case ELF_LOC_REG_OFFSET:
        return EvalRegister(c, f, l, quiet);
    case ELF_LOC_MEM_INNER:
    case ELF_LOC_ENTRY_VALUE:
        return EvalInner(c, f, l, quiet);
    case ELF_LOC_EXPR:
        return EvalExpr(c, f, l, quiet);
    default:
        return l;
    }
}

ELF_SYM_LOC Eval(const EVAL_CONTEXT& c, const CCallFrame& f, const ELF_SYM_LOC& l, bool* quiet)
{
    bool innerQuiet = false;
    const ELF_SYM_LOC r = EvalKinds(c, f, l, &innerQuiet);
    if (r.kind == ELF_LOC_NONE && l.kind != ELF_LOC_NONE && !innerQuiet) {
        qWarning("Failed to evaluate register data location: %s", ELF_GetCfaRuleText(l));
        innerQuiet = true;
    }
    // A warned or quiet failure is not warned again by the frames above.
    if (innerQuiet) *quiet = true;
    return r;
}

// Set once the main instance exists; the other threads never create it.
std::atomic<CCallStack*> s_main{nullptr};

// The debug information evaluates a local's location through this.
int EvalLocalLocation(const ELF_SYM_LOC& loc, ELF_SYM_LOC* result)
{
    return CCallStack::EvalInInnermostFrame(loc, result);
}

} // namespace

// ---- CCallFrame -----------------------------------------------------------------------------------

CCallFrame::CCallFrame()
{
    std::fill(std::begin(regs), std::end(regs), I64(-1));
    memset(saveLocs, 0, sizeof(saveLocs));
    memset(vfpSaveLocs, 0, sizeof(vfpSaveLocs));
}

CCallFrame* CCallFrame::Empty()
{
    static CCallFrame empty;
    return &empty;
}

bool CCallFrame::IsExcReturnCode(I64 value)
{
    if (value == -1) return false;
    switch (U32(value)) {
    case 0xFFFFFFF1:
    case 0xFFFFFFF9:
    case 0xFFFFFFFD:
    case 0xFFFFFFE1:
    case 0xFFFFFFE9:
    case 0xFFFFFFED:
        return true;
    default:
        return false;
    }
}

bool CCallFrame::IsExceptionFrame() const
{
    return IsExcReturnCode(regs[kRegLR]);
}

int CCallFrame::GetExcFrameWords() const
{
    if (!IsExceptionFrame()) return 17;
    const U32 lr = U32(regs[kRegLR]);
    const int words = (lr & 0x10) ? 8 : 26;
    return words + ((IsKnown(stackedPSR) && (stackedPSR & 0x200)) ? 1 : 0);
}

void CCallFrame::SetRegisters(U32 n, const U64* values)
{
    for (U32 i = 0; i < n && i < U32(kNumRegs); ++i) {
        regs[i] = I64(values[i]);
    }
    UpdateFunction();
}

void CCallFrame::SetPC(I64 pc)
{
    regs[kRegPC] = pc;
    UpdateFunction();
}

void CCallFrame::UpdateFunction()
{
    function = IsKnown(regs[kRegPC]) ? ElfWrap::GetFuncAtAddr(U32(regs[kRegPC]), false) : 0;
    inlined = (function != 0 && ElfWrap::GetSymType(function) == kInlinedSymType) ? 1 : 0;
}

void CCallFrame::ShowInlinedCallSite()
{
    callLoc = CSrcLoc();
    CSrcLoc site;
    U64 instance = 0;
    if (!IsKnown(regs[kRegPC]) ||
        !CDevice::GetInstance()->GetPCInlinedCallSite(U32(regs[kRegPC]), &site, &instance) || instance == 0)
        return;
    // The frame stands for the function around the outermost inlined call hidden, at its call site.
    function = CDevice::GetInstance()->GetShownFunction(U32(regs[kRegPC]));
    inlined = (function != 0 && ElfWrap::GetSymType(function) == kInlinedSymType) ? 1 : 0;
    callLoc = site;
}

CSrcLoc CCallFrame::GetSrcLoc() const
{
    if (!callLoc.IsNull()) return callLoc;
    return IsKnown(regs[kRegPC]) ? ElfWrap::GetLastSrcLocAtAddr(U32(regs[kRegPC])) : CSrcLoc(0xFFFFFFFF, 0);
}

void CCallFrame::SetCFA(I64 v)
{
    const I64 sp = regs[kRegSP];
    if (v == -1) {
        cfa = sp;
        frameSize = 0;
        return;
    }
    cfa = v;
    frameSize = (v != -2 && v >= sp && v - sp <= I64(kMaxFrameSize)) ? U32(v - sp) : 0;
}

void CCallFrame::GetExcSaveLocations(ELF_SYM_LOC* locs) const
{
    const U32 lr = U32(regs[kRegLR]);
    const U32 x = (lr == 0xFFFFFFFD || lr == 0xFFFFFFED) ? U32(kRegPSP) : U32(kRegMSP);
    memset(locs, 0, sizeof(ELF_SYM_LOC) * kNumRegs);
    for (U32 r = 0; r < 4; ++r) {
        locs[r] = InnerLoc(x, I32(4 * r));
    }
    for (U32 r = 4; r <= 11; ++r) {
        locs[r] = MakeLoc(ELF_LOC_REG, 0, ELF_REG_SAME_VALUE, 0);
    }
    locs[12] = InnerLoc(x, 16);
    locs[kRegSP] = MakeLoc(ELF_LOC_REG_OFFSET, 0, x, 4 * GetExcFrameWords());
    locs[kRegLR] = InnerLoc(x, 20);
    locs[kRegPC] = InnerLoc(x, 24);
    locs[kRegPSR] = InnerLoc(x, 28);
}

void CCallFrame::EvalSaveLocations()
{
    memset(saveLocs, 0xFF, sizeof(saveLocs));
    // No rule: the same value.
    memset(vfpSaveLocs, 0, sizeof(vfpSaveLocs));
    if (inlined) {
        for (ELF_SYM_LOC& loc : saveLocs) {
            loc = MakeLoc(ELF_LOC_REG, 0, ELF_REG_SAME_VALUE, 0);
        }
        return;
    }
    if (!IsKnown(regs[kRegPC])) return;
    if (IsExceptionFrame()) {
        // The stacked xPSR says whether the core inserted an alignment word, which moves the
        // caller's SP; it is read before the SP location is formed.
        stackedPSR = -1;
        GetExcSaveLocations(saveLocs);
        const ELF_SYM_LOC psr = CCallStack::EvalDataLocation(*this, saveLocs[kRegPSR]);
        U32 value = 0;
        if (ReadWordAt(psr, &value) == 0) stackedPSR = value;
        GetExcSaveLocations(saveLocs);
        // A frame with floating-point state holds s0 to s15 after the eight core words.
        const U32 lr = U32(regs[kRegLR]);
        const U32 x = (lr == 0xFFFFFFFD || lr == 0xFFFFFFED) ? U32(kRegPSP) : U32(kRegMSP);
        for (U32 k = 0; (lr & 0x10) == 0 && k < 16; ++k)
            vfpSaveLocs[k] = InnerLoc(x, I32(32 + 4 * k));
        return;
    }
    QMutexLocker lock(&ElfWrapMutex());
    if (ElfWrap::IsElfLoaded()) {
        ELF_GetFrameRegRules(U32(regs[kRegPC]), saveLocs);
        ELF_GetFrameVfpRules(U32(regs[kRegPC]), vfpSaveLocs);
    }
}

void CCallFrame::EvalFrameBaseLocation()
{
    ELF_SYM_LOC result{};
    ELF_SYM_HANDLE sub = 0;
    if (IsKnown(regs[kRegPC])) {
        sub = ElfWrap::GetFuncAtAddr(U32(regs[kRegPC]), true);
        if (sub) result = CCallStack::EvalDataLocation(*this, ElfWrap::GetSymLoc(sub, U32(regs[kRegPC])));
    }
    if (result.address != 0) result.address &= ~1u;
    if ((result.kind == ELF_LOC_MEM || result.kind == ELF_LOC_MEM_OFFSET) && (result.address % 4) != 0) {
        qWarning("function base pointer memory location not word-alligned. Function @ 0x%llX BP @ 0x%X",
                 static_cast<unsigned long long>(ElfWrap::GetSymAddress(sub)), result.address);
    }
    frameBaseLoc = result;
}

void CCallFrame::EvalFrameBase(U64 fallback)
{
    EvalFrameBaseLocation();
    U32 value = 0;
    if (ReadWordAt(frameBaseLoc, &value) == 0) {
        frameBase = I64(U32(value + U32(ValueOffset(frameBaseLoc))));
        return;
    }
    const ELF_SYM_HANDLE sub = IsKnown(regs[kRegPC]) ? ElfWrap::GetFuncAtAddr(U32(regs[kRegPC]), true) : 0;
    qWarning("Invalid BP data location for function %s. Falling back to SP",
             qUtf8Printable(ElfWrap::GetSymQualifiedName(sub, true)));
    frameBase = I64(fallback);
}

ELF_SYM_LOC CCallFrame::GetReturnAddressLocation() const
{
    return saveLocs[IsExceptionFrame() ? kRegPC : kRegLR];
}

const char* CCallFrame::GetReturnAddressLocationText() const
{
    if (inlined) return "<inline>";
    return ELF_GetCfaRuleText(CCallStack::EvalDataLocation(*this, GetReturnAddressLocation()));
}

CCallFrame CCallFrame::BuildCaller() const
{
    CCallFrame caller;
    if (cfa == -1 || returnAddress == -1) return caller;
    caller.regs[kRegSP] = cfa;
    caller.SetPC(IsExceptionFrame() ? returnAddress : CallAddress(returnAddress));
    return caller;
}

CCallFrame CCallFrame::BuildInlineCaller()
{
    const CAddrRange range = ElfWrap::GetSymAddrRange(function);
    U32 end = range.GetEnd();
    cfa = regs[kRegSP];
    frameSize = 0;
    for (int i = 0; i < 10; ++i) {
        const ELF_SYM_HANDLE next = ElfWrap::GetFuncAtAddr(end, false);
        if (next == 0 || ElfWrap::GetSymType(next) != kInlinedSymType) break;
        end = ElfWrap::GetSymAddrRange(next).GetEnd();
    }
    returnAddress = end;

    // The enclosing scope at the same PC, with the same registers; its line is the call site.
    CCallFrame caller;
    std::copy(std::begin(regs), std::end(regs), std::begin(caller.regs));
    caller.frameBase = frameBase;
    const ELF_SYM_HANDLE parent = ElfWrap::GetSymParentFunc(function);
    caller.function =
        parent != 0 ? parent : (IsKnown(regs[kRegPC]) ? ElfWrap::GetFuncAtAddr(U32(regs[kRegPC]), true) : 0);
    caller.inlined =
        (caller.function != 0 && ElfWrap::GetSymType(caller.function) == kInlinedSymType) ? 1 : 0;
    caller.callLoc = ElfWrap::GetSymCallLoc(function);
    return caller;
}

// ---- CCallStack: frames and evaluation ------------------------------------------------------------

CCallStack::CCallStack(U32 kind) : m_kind(kind)
{
    if (kind == 0) m_secondary = new CCallStack(1);
}

CCallStack* CCallStack::GetInstance()
{
    static CCallStack* instance = [] {
        RegisterMetaType();
        CCallStack* created = new CCallStack(0);
        s_main.store(created);
        return created;
    }();
    return instance;
}

void CCallStack::RegisterMetaType()
{
    qRegisterMetaType<CCallFrame>("CCallFrame");
    ElfWrap::SetLocalLocEvaluator(&EvalLocalLocation);
}

CCallStack* CCallStack::Secondary()
{
    return GetInstance()->m_secondary;
}

ELF_SYM_LOC CCallStack::EvalDataLocation(const CCallFrame& frame, const ELF_SYM_LOC& loc)
{
    CCallStack* main = GetInstance();
    const EVAL_CONTEXT c{{&main->m_frames, &main->m_secondary->m_frames}, true};
    bool quiet = false;
    return Eval(c, frame, loc, &quiet);
}

ELF_SYM_LOC CCallStack::EvalDataLocationPiece(const CCallFrame& frame, const ELF_SYM_LOC& loc, U32 offset,
                                              U32 size)
{
    ELF_EXPR expr;
    if (loc.kind != ELF_LOC_EXPR || !ElfWrap::GetLocExpr(loc, &expr) || !ELF_HasPieces(expr))
        return ELF_SYM_LOC{};
    CCallStack* main = GetInstance();
    const EVAL_CONTEXT c{{&main->m_frames, &main->m_secondary->m_frames}, true};
    bool quiet = false;
    const PIECE piece{offset, size};
    return EvalExpr(c, frame, loc, &quiet, &piece);
}

U32 CCallStack::GetLocationPC(const CCallFrame& frame)
{
    const I64 pc = frame.regs[CCallFrame::kRegPC];
    if (pc < 0) return 0;
    if (frame.owner < 0 || frame.owner > 1) return U32(pc);
    const QList<CCallFrame>& frames = GetFrameList(frame.owner);
    // Inlined frames and the frames that call them share the PC of the lowest of them.
    int callee = frame.index - 1;
    while (callee >= 0 && callee < frames.size() && frames[callee].inlined != 0)
        --callee;
    if (callee < 0 || callee >= frames.size()) return U32(pc);
    const CCallFrame& c = frames[callee];
    if (c.IsExceptionFrame() || c.returnAddress <= 0 || c.returnAddress <= pc) return U32(pc);
    return U32(c.returnAddress - 1);
}

int CCallStack::EvalInInnermostFrame(const ELF_SYM_LOC& loc, ELF_SYM_LOC* result)
{
    CCallStack* main = s_main.load();
    bool quiet = false;
    *result = ELF_SYM_LOC{};
    if (!main) return -1;
    if (QThread::currentThread() == main->thread()) {
        *result = EvalDataLocation(*GetFrame(0, 0), loc);
        return 0;
    }
    QList<CCallFrame> copy;
    {
        QMutexLocker lock(&main->m_publishedMutex);
        copy = main->m_published;
    }
    if (copy.isEmpty()) return -1;
    const EVAL_CONTEXT c{{&copy, nullptr}, false};
    *result = Eval(c, copy[0], loc, &quiet);
    return 0;
}

void CCallStack::PublishFrames()
{
    CCallStack* main = GetInstance();
    QMutexLocker lock(&main->m_publishedMutex);
    main->m_published = main->m_frames;
}

void CCallStack::RefreshInnermostFrame(U32 n, const U64* values)
{
    CCallStack* main = GetInstance();
    if (main->m_frames.isEmpty()) {
        CCallFrame frame;
        frame.owner = I32(main->m_kind);
        frame.index = 0;
        main->m_frames.append(frame);
    }
    CCallFrame& top = main->m_frames.first();
    top.SetRegisters(n, values);
    top.ShowInlinedCallSite();
    top.EvalFrameBase(U64(top.regs[CCallFrame::kRegSP]));
    main->PublishFrames();
}

void CCallStack::ClearFrames()
{
    CCallStack* main = GetInstance();
    main->m_frames.clear();
    main->m_callerPCs.clear();
    main->m_largestFrameSize = 0;
    main->selectedFrame = 0;
    main->PublishFrames();
}

QList<CCallFrame>& CCallStack::GetFrameList(int selector)
{
    return selector == 1 ? GetInstance()->m_secondary->m_frames : GetInstance()->m_frames;
}

CCallFrame* CCallStack::GetFrame(I32 index, I32 selector)
{
    QList<CCallFrame>& frames = GetFrameList(selector);
    if (index < 0 || index >= frames.size()) return CCallFrame::Empty();
    return &frames[index];
}

template <typename Match> int CCallStack::FindFrom(int first, Match match)
{
    const QList<CCallFrame>& frames = GetInstance()->m_frames;
    for (int i = first; i < frames.size(); ++i) {
        if (!frames[i].IsExceptionFrame() && match(frames[i])) return i;
    }
    return -1;
}

int CCallStack::FindFrameByPC(U32 pc) const
{
    return FindFrom(0, [pc](const CCallFrame& f) { return f.regs[CCallFrame::kRegPC] == I64(pc); });
}

int CCallStack::FindFrameByFunction(ELF_SYM_HANDLE function) const
{
    return FindFrom(0, [function](const CCallFrame& f) { return f.function == function; });
}

bool CCallStack::IsInlineCaller(int index) const
{
    const QList<CCallFrame>& frames = GetInstance()->m_frames;
    return index > 0 && index < frames.size() && frames[index - 1].inlined != 0;
}

bool CCallStack::IsPCInCallers(U32 pc) const
{
    const QList<CCallFrame>& frames = GetInstance()->m_frames;
    for (int i = 1; i < frames.size(); ++i) {
        if (!frames[i].IsExceptionFrame() && !IsInlineCaller(i) &&
            frames[i].regs[CCallFrame::kRegPC] == I64(pc))
            return true;
    }
    return false;
}

bool CCallStack::IsSrcLocInCallers(const CSrcLoc& loc) const
{
    const QList<CCallFrame>& frames = GetInstance()->m_frames;
    for (int i = 1; i < frames.size(); ++i) {
        const CCallFrame& f = frames[i];
        if (f.IsExceptionFrame() || IsInlineCaller(i) || !IsKnown(f.regs[CCallFrame::kRegPC])) continue;
        // The line of the call as every window shows it, not every row at its address.
        const CSrcLoc at = ElfWrap::GetLastSrcLocAtAddr(U32(f.regs[CCallFrame::kRegPC]));
        if (at.file == loc.file && at.line == loc.line) return true;
    }
    return false;
}

// ---- CCallStack: the unwind -------------------------------------------------------------------------

void CCallStack::Init(U32 n, const U64* values)
{
    if (n >= 31) {
        qWarning("CCallStack::Init: to many registers input");
        return;
    }
    GetInstance()->m_unwinding = true;
    CCallStack* s = Secondary();
    s->m_pendingLoc = ELF_SYM_LOC{};
    s->m_pendingValue = PV_NONE;
    s->m_frames.clear();
    s->selectedFrame = 0;
    CCallFrame frame;
    frame.owner = 1;
    frame.index = 0;
    s->m_frames.append(frame);
    CCallFrame& top = s->m_frames.last();
    top.SetRegisters(n, values);
    top.ShowInlinedCallSite();
    top.EvalFrameBase(U64(top.regs[CCallFrame::kRegSP]));
}

void CCallStack::UnwindNextFrame()
{
    CCallStack* s = Secondary();
    if (s->m_frames.isEmpty() || s->m_frames.size() > kMaxFrames - 1) {
        GetInstance()->OnUnwindComplete();
        return;
    }
    // The function is the frame's own: an inlined instance's caller shares its PC.
    CCallFrame& top = s->m_frames.last();
    top.EvalSaveLocations();
    top.EvalFrameBaseLocation();
    top.frameBase = -2;
    top.cfa = -2;
    top.returnAddress = -2;
    top.frameSize = 0;
    const int r = s->EvalTopFrame();
    if (r == 1) return;
    if (r == -1) {
        GetInstance()->OnUnwindComplete();
        return;
    }
    s->ContinueStep();
}

int CCallStack::RequestPending(const ELF_SYM_LOC& loc, U32 value)
{
    m_pendingLoc = loc;
    m_pendingValue = value;
    QThread::yieldCurrentThread();
    CDeviceDataProvider::GetInstance()->ReadLocEx(this, loc, 4);
    return 1;
}

int CCallStack::EvalTopFrame()
{
    CCallFrame& top = m_frames.last();
    if (top.frameBase == -2) {
        if (ElfWrap::IsLocAvailable(top.frameBaseLoc)) return RequestPending(top.frameBaseLoc, PV_FRAME_BASE);
        top.frameBase = -1;
    }
    if (top.inlined) return 0;
    if (top.cfa == -2) {
        const ELF_SYM_LOC loc = EvalDataLocation(top, top.saveLocs[CCallFrame::kRegSP]);
        if (ElfWrap::IsLocAvailable(loc)) return RequestPending(loc, PV_CFA);
        top.frameSize = 0;
        top.cfa = top.regs[CCallFrame::kRegSP];
        return -1;
    }
    if (top.returnAddress == -2) {
        const ELF_SYM_LOC loc = EvalDataLocation(top, top.GetReturnAddressLocation());
        if (ElfWrap::IsLocAvailable(loc)) return RequestPending(loc, PV_RETURN_ADDRESS);
        top.returnAddress = -1;
        return -1;
    }
    return 0;
}

void CCallStack::OnDeviceReadLocFailed(const ELF_SYM_LOC& loc, U32)
{
    OnDeviceReadLocDone(loc, 0, nullptr);
}

void CCallStack::OnDeviceReadLocDone(const ELF_SYM_LOC& loc, U32 size, U8* data)
{
    if (m_kind != 1 || m_frames.isEmpty() || m_pendingValue == PV_NONE || loc.kind != m_pendingLoc.kind ||
        ElfWrap::IsLocDifferent(loc, m_pendingLoc)) {
        return;
    }
    m_pendingLoc = ELF_SYM_LOC{};
    I64 v = (size < 4 || !data) ? -1 : I64(U32(LoadWord(data) + U32(ValueOffset(loc))));
    CCallFrame& top = m_frames.last();
    switch (m_pendingValue) {
    case PV_FRAME_BASE:
        top.frameBase = v;
        break;
    case PV_CFA:
        top.SetCFA(v);
        break;
    case PV_RETURN_ADDRESS: {
        if (v > 0) v &= ~I64(1);
        const CAddrRange extent = ElfWrap::GetProgramExtent();
        if (v < I64(extent.start) || v >= I64(extent.start) + I64(extent.size)) v = -1;
        top.returnAddress = v;
        if (top.index == 0) {
            CDevice::GetInstance()->SetStepValue(v < 0 ? v : (v & ~I64(1)), U32(top.regs[CCallFrame::kRegPC]),
                                                 U32(top.regs[CCallFrame::kRegSP]));
        }
        break;
    }
    default:
        break;
    }
    m_pendingValue = PV_NONE;
    ContinueStep();
}

void CCallStack::ContinueStep()
{
    int r = EvalTopFrame();
    if (r == 0) r = AppendCallerFrame();
    if (r == 0) {
        GetInstance()->OnUnwindNextFrameDone();
    } else if (r == -1) {
        GetInstance()->OnUnwindComplete();
    }
}

int CCallStack::AppendCallerFrame()
{
    CCallFrame& top = m_frames.last();
    const bool topInlined = top.inlined != 0;
    CCallFrame caller = topInlined ? top.BuildInlineCaller() : top.BuildCaller();
    const I64 pc = caller.regs[CCallFrame::kRegPC];
    if (pc == -1 || pc == 0) return -1;
    if (!topInlined && !top.IsExceptionFrame()) AppendTailCallFrames(caller);
    // A call made from inlined code lists the inlined frames at the call, innermost first.
    caller.owner = I32(m_kind);
    caller.index = I32(m_frames.size());
    m_frames.append(caller);
    return 0;
}

// Functions a call reached by tail calls before the frame's own are listed between the frame and
// its caller, each at its tail call. They keep every register of the frame below them. Each frame
// returns to the tail call or call that entered it: its locations and entry values are read there.
void CCallStack::AppendTailCallFrames(const CCallFrame& caller)
{
    CCallFrame& top = m_frames.last();
    const ELF_SYM_HANDLE function = ElfWrap::GetFuncAtAddr(U32(top.regs[CCallFrame::kRegPC]), true);
    if (function == 0 || top.returnAddress <= 0) return;
    const std::vector<U32> chain = TailCallChain(U32(caller.regs[CCallFrame::kRegPC]), U32(top.returnAddress),
                                                 ElfWrap::GetSymAddrRange(function).start);
    if (chain.empty()) return;
    // The frame returns into the last tail call, as its locations and entry values are read there.
    const I64 returnAddress = top.returnAddress;
    top.returnAddress = chain.back();
    for (size_t k = chain.size(); k-- > 0;) {
        if (m_frames.size() >= kMaxFrames - 1) return;
        CCallFrame frame;
        frame.regs[CCallFrame::kRegSP] = caller.regs[CCallFrame::kRegSP];
        frame.SetPC(CallAddress(chain[k]));
        frame.cfa = frame.regs[CCallFrame::kRegSP];
        frame.returnAddress = k == 0 ? returnAddress : I64(chain[k - 1]);
        for (ELF_SYM_LOC& loc : frame.saveLocs)
            loc = MakeLoc(ELF_LOC_REG, 0, ELF_REG_SAME_VALUE, 0);
        frame.owner = I32(m_kind);
        frame.index = I32(m_frames.size());
        m_frames.append(frame);
    }
}

void CCallStack::OnEvalFrameDone(int index)
{
    emit GetInstance()->EvalFrameDone(index);
}

void CCallStack::OnUnwindNextFrameDone()
{
    emit GetInstance()->UnwindNextFrameDone();
}

void CCallStack::OnUnwindComplete()
{
    CCallStack* main = GetInstance();
    CCallStack* s = main->m_secondary;
    main->m_unwinding = false;
    main->m_frames = s->m_frames;
    for (CCallFrame& f : main->m_frames) {
        f.owner = 0;
    }
    main->selectedFrame = s->selectedFrame;
    main->m_pendingValue = PV_NONE;
    main->m_pendingLoc = ELF_SYM_LOC{};
    main->m_largestFrameSize = 0;
    main->m_callerPCs.clear();
    for (int i = 0; i < main->m_frames.size(); ++i) {
        const CCallFrame& f = main->m_frames[i];
        main->m_largestFrameSize = std::max(main->m_largestFrameSize, f.frameSize);
        if (i > 0 && !f.IsExceptionFrame() && !main->IsInlineCaller(i))
            main->m_callerPCs.append(U32(f.regs[CCallFrame::kRegPC]));
    }
    main->PublishFrames();
    emit main->UnwindComplete();
}

// ---- CCallStack: registers of a selected frame ------------------------------------------------------

void CCallStack::EvalFrame(U32 index)
{
    CCallStack* main = GetInstance();
    const CCallFrame& f = *GetFrame(I32(index), 0);
    if (!f.IsValid()) return;
    const int n = f.GetExcFrameWords();
    ELF_SYM_LOC locs[CCallFrame::kNumRegs];
    for (int i = 0; i < n && i < CCallFrame::kNumRegs; ++i) {
        locs[i] = EvalDataLocation(f, MakeLoc(ELF_LOC_REG, 0, U32(i), 0));
    }
    if (n == 0) {
        main->OnEvalFrameDone(int(index));
        return;
    }
    CDevice::GetInstance()->ScheduleReadLocs(U32(std::min(n, int(CCallFrame::kNumRegs))), locs, index);
}

void CCallStack::OnDeviceReadLocsDone(U32 count, const ELF_SYM_LOC* locs, I64* values, U32 index)
{
    if (m_kind != 0) return;
    CCallFrame* f = GetFrame(I32(index), 0);
    if (f == CCallFrame::Empty()) return;
    for (U32 i = 0; i < count && i < U32(CCallFrame::kNumRegs); ++i) {
        if (f->regs[i] != -1) continue;
        f->regs[i] = values[i] == -1 ? -1 : I64(U32(U64(values[i]) + U32(ValueOffset(locs[i]))));
    }
    PublishFrames();
    OnEvalFrameDone(int(index));
}

void CCallStack::OnDeviceReadLocsFailed(U32 count, const ELF_SYM_LOC*, U32 index)
{
    if (m_kind != 0) return;
    CCallFrame* f = GetFrame(I32(index), 0);
    if (f != CCallFrame::Empty()) {
        for (U32 i = 0; i < count && i < U32(CCallFrame::kNumRegs); ++i) {
            f->regs[i] = -1;
        }
        PublishFrames();
    }
    OnEvalFrameDone(int(index));
}
