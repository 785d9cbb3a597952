// DWARF expressions that need a frame to mean something: the kept decoded expressions, their
// evaluation on a stack of 32-bit words, and the values callers record at their call sites.

#include "elf/ELF_Internal.h"
#include "elf/ELF_Pieces.h"

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

namespace {

// These limits keep a malformed expression or a very deep DIE tree from holding a thread or using
// up its stack. Going over one gives an unknown result or skips the deeper DIEs, without an error.
enum
{
    // Counts operations as they run, not as they stand in the expression, so a backward DW_OP_skip
    // or DW_OP_bra that loops forever ends as unknown.
    kMaxExprSteps = 10000,
    kMaxExprStack = 64,
    // The function's own DIE is depth 0; blocks and inlined instances nested more than 16 levels
    // below it are not searched.
    kMaxCallSiteDepth = 16,
};

struct KEPT_EXPR
{
    ELF_FILE* file;
    ELF_EXPR expr;
};

// One entry of one attribute of one DIE. The bool belongs to the key because the same offset can
// occur both in the info section and in the other section that holds DIEs.
typedef std::tuple<ELF_FILE*, U32, bool, U16, U32> EXPR_KEY;

// Asked from every thread that evaluates a location, kept while the library is busy elsewhere.
struct EXPR_STORE
{
    // Guards both maps and the counter together: an id in one map must have its expression in the
    // other whenever the lock is free.
    std::mutex mutex;
    std::map<EXPR_KEY, U32> ids;
    std::unordered_map<U32, KEPT_EXPR> exprs;
    // Starts at 1 because _KeepLocExpr returns 0 for an expression it did not keep.
    U32 next = 1;
};

EXPR_STORE& _Store()
{
    static EXPR_STORE store;
    return store;
}

// Reads the same 32 bits as two's complement, so 0xFFFFFFFF is -1. The stack itself holds unsigned
// words, whose arithmetic wraps without undefined behaviour.
I32 _Signed(U32 v)
{
    return (I32)v;
}

// The operation's index at a byte offset of the expression; -1 for none.
int _OpAtOffset(const ELF_EXPR& expr, U64 offset)
{
    // Needs at least one operation, since the last one is read below; the evaluator returns early
    // for an empty expression. With operations at offsets 0, 1 and 4, offset 4 gives index 2,
    // offset 2 gives -1 because it falls inside an operation, and offset 7 gives 3, the end of the
    // expression.
    for (size_t i = 0; i < expr.ops.size(); i++)
        if (expr.ops[i].offset == offset) return (int)i;
    return offset > expr.ops.back().offset ? (int)expr.ops.size() : -1;
}

// Here a is the second stack entry and b the top one. False means either that op is not a binary
// operation or that it has no result for these operands; the evaluator also uses the first meaning
// to recognise binary operations.
bool _Binary(U8 op, U32 a, U32 b, U32* r)
{
    switch (op) {
    case DW_OP_and:
        *r = a & b;
        return true;
    case DW_OP_div:
        // Division is signed, so -7 / 2 gives -3. A zero divisor and INT_MIN / -1, whose quotient
        // does not fit, are undefined in C++ and would trap on some processors.
        if (b == 0 || (_Signed(a) == INT_MIN && _Signed(b) == -1)) return false;
        *r = (U32)(_Signed(a) / _Signed(b));
        return true;
    case DW_OP_minus:
        *r = a - b;
        return true;
    case DW_OP_mod:
        // Unlike division, the remainder is taken unsigned: 0xFFFFFFFF mod 16 is 15.
        if (b == 0) return false;
        *r = a % b;
        return true;
    case DW_OP_mul:
        *r = a * b;
        return true;
    case DW_OP_or:
        *r = a | b;
        return true;
    case DW_OP_plus:
        *r = a + b;
        return true;
    // C++ leaves a shift of a 32-bit word by 32 or more undefined, so the shifts spell out the
    // result of shifting every bit out.
    case DW_OP_shl:
        *r = b >= 32 ? 0 : a << b;
        return true;
    case DW_OP_shr:
        *r = b >= 32 ? 0 : a >> b;
        return true;
    // A count of 32 or more acts as 31, which leaves only copies of the sign bit: 0x80000000
    // shifted by 40 gives 0xFFFFFFFF.
    case DW_OP_shra:
        *r = (U32)(_Signed(a) >> (b >= 32 ? 31 : b));
        return true;
    case DW_OP_xor:
        *r = a ^ b;
        return true;
    case DW_OP_eq:
        *r = a == b;
        return true;
    // The ordering comparisons are signed and push 1 or 0: with a = 0xFFFFFFFF and b = 0, DW_OP_ge
    // gives 0, since a counts as -1.
    case DW_OP_ge:
        *r = _Signed(a) >= _Signed(b);
        return true;
    case DW_OP_gt:
        *r = _Signed(a) > _Signed(b);
        return true;
    case DW_OP_le:
        *r = _Signed(a) <= _Signed(b);
        return true;
    case DW_OP_lt:
        *r = _Signed(a) < _Signed(b);
        return true;
    case DW_OP_ne:
        *r = a != b;
        return true;
    default:
        return false;
    }
}

// A call site's record below a function (in its blocks and inlined instances too) whose return
// address is the one given: DW_AT_call_return_pc, or the low PC of a GNU call site. The caller
// releases it.
Dwarf_Die _FindCallSite(Dwarf_Die die, bool isInfo, U32 returnAddress, int depth)
{
    if (depth > kMaxCallSiteDepth) return nullptr;
    for (Dwarf_Die child = _HasChildren(die) ? _CreateChild(die) : nullptr; child;
         child = _CreateSibling(child, isInfo)) {
        const U16 tag = _GetDieType(child);
        if (tag == DW_TAG_call_site || tag == DW_TAG_GNU_call_site) {
            bool found = false;
            U64 address = _GetDieAttrValue(child, DW_AT_call_return_pc, &found);
            if (!found) address = _GetDieAttrValue(child, DW_AT_low_pc, &found);
            // The DIE is handed over still open, so the loop must not step on from it.
            if (found && address == returnAddress) return child;
            continue;
        }
        // Only blocks and inlined instances are entered. A nested subprogram has call sites of its
        // own, which do not belong to this function.
        if (tag == DW_TAG_lexical_block || tag == DW_TAG_inlined_subroutine) {
            Dwarf_Die site = _FindCallSite(child, isInfo, returnAddress, depth + 1);
            if (site) {
                // Leaving the loop early means it does not step past this child, so the child is
                // released here; the site found below it goes to the caller.
                _DeallocDie(child);
                return site;
            }
        }
    }
    return nullptr;
}

// The entry of the function the symbol table names by a declaration's linkage name: GCC declares
// the functions it calls as built-ins under another name (memcmp as __builtin_memcmp), so the
// definition is not found by the declared name.
bool _FuncSymbolEntry(Dwarf_Die declaration, U32* entry)
{
    ELF_FILE* file = _GetDieFile(declaration);
    const char* name = _OwnString(declaration, DW_AT_linkage_name);
    if (!name) name = _OwnString(declaration, DW_AT_MIPS_linkage_name);
    return file && name && _FindFuncSymAddr(file, name, entry);
}

// Appends the call-site records below a function (in its blocks and inlined instances too).
void _CollectCallSites(Dwarf_Die die, bool isInfo, int depth, std::vector<ELF_CALL_SITE>* out)
{
    if (depth > kMaxCallSiteDepth) return;
    for (Dwarf_Die child = _HasChildren(die) ? _CreateChild(die) : nullptr; child;
         child = _CreateSibling(child, isInfo)) {
        const U16 tag = _GetDieType(child);
        // The nested records are appended when their block is reached, so the list keeps the order
        // of the DIE tree.
        if (tag == DW_TAG_lexical_block || tag == DW_TAG_inlined_subroutine)
            _CollectCallSites(child, isInfo, depth + 1, out);
        if (tag != DW_TAG_call_site && tag != DW_TAG_GNU_call_site) continue;
        bool found = false;
        ELF_CALL_SITE site{};
        site.returnAddress = U32(_GetDieAttrValue(child, DW_AT_call_return_pc, &found));
        if (!found) site.returnAddress = U32(_GetDieAttrValue(child, DW_AT_low_pc, &found));
        // Without a return address a record cannot be matched to a frame, so it is left out.
        if (!found) continue;
        site.tailCall =
            _HasAttribute(child, DW_AT_call_tail_call) || _HasAttribute(child, DW_AT_GNU_tail_call);
        Dwarf_Die origin = _GetReferenceDie(child, DW_AT_call_origin);
        if (!origin) origin = _GetReferenceDie(child, DW_AT_abstract_origin);
        // The origin may be a declaration: the entry address is its definition's (a Thumb
        // address where that is a symbol's value), else that of the function the symbol table
        // names by its linkage name.
        if (origin) site.target = U32(_GetAttributeAsU64(origin, DW_AT_low_pc, &found)) & ~1u;
        // From here found speaks of the target's address, no longer of the return address. The
        // symbol table is asked only when the origin has no DW_AT_low_pc.
        if (origin && !found) found = _FuncSymbolEntry(origin, &site.target);
        // A target of 0 means unknown, as for a call through a pointer, which has no origin.
        if (!origin || !found) site.target = 0;
        out->push_back(site);
    }
}

} // namespace

// Takes over the expression and returns the id that a location of kind ELF_LOC_EXPR carries as its
// address. Keeping the same key again returns the first id and leaves the kept expression as it
// was, so repeated reads of an attribute do not grow the store.
U32 _KeepLocExpr(ELF_FILE* file, U32 dieOffset, bool isInfo, U16 attr, U32 entry, ELF_EXPR&& expr)
{
    EXPR_STORE& store = _Store();
    std::lock_guard<std::mutex> lock(store.mutex);
    const EXPR_KEY key(file, dieOffset, isInfo, attr, entry);
    auto it = store.ids.find(key);
    if (it != store.ids.end()) return it->second;
    const U32 id = store.next++;
    if (id == 0) return 0;
    store.ids.emplace(key, id);
    store.exprs.emplace(id, KEPT_EXPR{file, std::move(expr)});
    return id;
}

// The keys hold the file's address, so its entries must go before another file can be given that
// address, or the new file would be answered with the old expressions. The counter is not set
// back, so an id left over from the released file does not come to name a newer expression.
void _ReleaseLocExprs(ELF_FILE* file)
{
    EXPR_STORE& store = _Store();
    std::lock_guard<std::mutex> lock(store.mutex);
    for (auto it = store.ids.begin(); it != store.ids.end();) {
        if (std::get<0>(it->first) == file) {
            // The id is read from the entry, so the expression is erased before the entry is.
            store.exprs.erase(it->second);
            it = store.ids.erase(it);
        } else {
            ++it;
        }
    }
}

// Copies the expression out under the lock, so the caller can evaluate it without holding the lock
// and even after the file's expressions are released.
bool ELF_GetLocExpr(const ELF_SYM_LOC& loc, ELF_EXPR* out)
{
    if (loc.kind != ELF_LOC_EXPR) return false;
    EXPR_STORE& store = _Store();
    std::lock_guard<std::mutex> lock(store.mutex);
    auto it = store.exprs.find(loc.address);
    if (it == store.exprs.end()) return false;
    *out = it->second.expr;
    return true;
}

// Runs the operations in order on a stack of 32-bit words. The return value says what *result
// holds: a register number, the value itself or a memory address; on ELF_EXPR_UNKNOWN it is left
// untouched. If register 13 holds 0x1000, DW_OP_breg13 with operand 8 gives ELF_EXPR_ADDRESS and
// 0x1008. An access callback may be absent; an operation that needs it then makes the result
// unknown.
int ELF_EvalLocExpr(const ELF_EXPR& expr, const ELF_EXPR_ACCESS& access, U32* result)
{
    std::vector<U32> stack;
    const size_t n = expr.ops.size();
    if (n == 0) return ELF_EXPR_UNKNOWN;
    auto pop = [&stack](U32* v) {
        if (stack.empty()) return false;
        *v = stack.back();
        stack.pop_back();
        return true;
    };
    // A location closed by DW_OP_piece is that location only where it is the one piece.
    auto lastOrOnlyPiece = [&expr, n](size_t i) {
        return i + 1 == n || (i + 2 == n && expr.ops[i + 1].op == DW_OP_piece);
    };
    int steps = 0;
    for (size_t i = 0; i < n; i++) {
        if (++steps > kMaxExprSteps || stack.size() > kMaxExprStack) return ELF_EXPR_UNKNOWN;
        const ELF_EXPR_OP& e = expr.ops[i];
        const U8 op = e.op;
        U32 a = 0, b = 0, v = 0;
        if (op >= DW_OP_lit0 && op <= DW_OP_lit31) {
            stack.push_back(op - DW_OP_lit0);
            continue;
        }
        if (op >= DW_OP_reg0 && op <= DW_OP_reg31) {
            // A register location names a place, not a stack word, so it must be the whole rest of
            // the expression.
            if (!lastOrOnlyPiece(i)) return ELF_EXPR_UNKNOWN;
            *result = op - DW_OP_reg0;
            return ELF_EXPR_REGISTER;
        }
        if (op >= DW_OP_breg0 && op <= DW_OP_breg31) {
            if (!access.reg || !access.reg(op - DW_OP_breg0, &v)) return ELF_EXPR_UNKNOWN;
            // The offset is cut to 32 bits and the sum wraps, which makes negative offsets work:
            // 0x1000 plus 0xFFFFFFF8 (-8) is 0xFF8.
            stack.push_back(v + (U32)e.operand1);
            continue;
        }
        switch (op) {
        case DW_OP_addr:
        case DW_OP_addrx:
        case DW_OP_GNU_addr_index:
        case DW_OP_constx:
        case DW_OP_GNU_const_index:
        case DW_OP_const1u:
        case DW_OP_const1s:
        case DW_OP_const2u:
        case DW_OP_const2s:
        case DW_OP_const4u:
        case DW_OP_const4s:
        case DW_OP_const8u:
        case DW_OP_const8s:
        case DW_OP_constu:
        case DW_OP_consts:
            // The indexed forms are pushed like the plain ones, so operand1 must already hold the
            // address or constant looked up, not its index. Constants of 64 bits keep their low
            // word.
            stack.push_back((U32)e.operand1);
            break;
        case DW_OP_regx:
            if (!lastOrOnlyPiece(i)) return ELF_EXPR_UNKNOWN;
            *result = (U32)e.operand1;
            return ELF_EXPR_REGISTER;
        case DW_OP_bregx:
            if (!access.reg || !access.reg((U32)e.operand1, &v)) return ELF_EXPR_UNKNOWN;
            stack.push_back(v + (U32)e.operand2);
            break;
        case DW_OP_fbreg:
            if (!access.frameBase || !access.frameBase(&v)) return ELF_EXPR_UNKNOWN;
            stack.push_back(v + (U32)e.operand1);
            break;
        case DW_OP_call_frame_cfa:
            if (!access.cfa || !access.cfa(&v)) return ELF_EXPR_UNKNOWN;
            stack.push_back(v);
            break;
        case DW_OP_dup:
            if (stack.empty()) return ELF_EXPR_UNKNOWN;
            stack.push_back(stack.back());
            break;
        case DW_OP_drop:
            if (!pop(&v)) return ELF_EXPR_UNKNOWN;
            break;
        case DW_OP_over:
            if (stack.size() < 2) return ELF_EXPR_UNKNOWN;
            stack.push_back(stack[stack.size() - 2]);
            break;
        case DW_OP_pick:
            // Index 0 is the top entry: on 5, 6, 7 with 7 on top, DW_OP_pick 2 pushes 5. The check
            // comes first because the subtraction below would wrap.
            if (e.operand1 >= stack.size()) return ELF_EXPR_UNKNOWN;
            stack.push_back(stack[stack.size() - 1 - (size_t)e.operand1]);
            break;
        case DW_OP_swap:
            if (stack.size() < 2) return ELF_EXPR_UNKNOWN;
            std::swap(stack[stack.size() - 1], stack[stack.size() - 2]);
            break;
        case DW_OP_rot:
            // With 3 on top, 1, 2, 3 becomes 3, 1, 2.
            if (stack.size() < 3) return ELF_EXPR_UNKNOWN;
            // The top moves to the third place, the second and third up.
            std::rotate(stack.end() - 3, stack.end() - 1, stack.end());
            break;
        case DW_OP_deref:
        case DW_OP_deref_size: {
            const U32 size = op == DW_OP_deref ? 4 : (U32)e.operand1;
            if (size == 0 || size > 4 || !pop(&a) || !access.memory || !access.memory(a, size, &v))
                return ELF_EXPR_UNKNOWN;
            stack.push_back(v);
            break;
        }
        case DW_OP_abs:
            if (!pop(&a)) return ELF_EXPR_UNKNOWN;
            // Negating as unsigned avoids the overflow at INT_MIN: 0x80000000 stays as it is.
            stack.push_back(_Signed(a) < 0 ? 0u - a : a);
            break;
        case DW_OP_neg:
            if (!pop(&a)) return ELF_EXPR_UNKNOWN;
            stack.push_back(0u - a);
            break;
        case DW_OP_not:
            if (!pop(&a)) return ELF_EXPR_UNKNOWN;
            stack.push_back(~a);
            break;
        case DW_OP_plus_uconst:
            if (!pop(&a)) return ELF_EXPR_UNKNOWN;
            stack.push_back(a + (U32)e.operand1);
            break;
        case DW_OP_skip:
        case DW_OP_bra: {
            if (op == DW_OP_bra) {
                if (!pop(&a)) return ELF_EXPR_UNKNOWN;
                // The condition is popped whether or not the branch is taken; on zero, evaluation
                // goes on with the next operation.
                if (a == 0) break;
            }
            // The operand counts from the end of this three-byte operation.
            const I64 target = (I64)e.offset + 3 + (I16)(U16)e.operand1;
            // The operand is a signed 16-bit distance: at offset 10, 0xFFFB (-5) leads to 10 + 3 -
            // 5 = 8. A target before the expression or inside an operation makes the result
            // unknown.
            const int next = target < 0 ? -1 : _OpAtOffset(expr, (U64)target);
            if (next < 0) return ELF_EXPR_UNKNOWN;
            // The loop's increment then lands on the target. For index 0 the subtraction wraps and
            // the increment wraps it back; for the index past the last operation the loop ends
            // normally.
            i = (size_t)next - 1;
            break;
        }
        case DW_OP_nop:
            break;
        case DW_OP_entry_value:
        case DW_OP_GNU_entry_value:
            if (e.inner.kind == ELF_LOC_NONE || !access.entryValue || !access.entryValue(e.inner, &v))
                return ELF_EXPR_UNKNOWN;
            stack.push_back(v);
            break;
        case DW_OP_implicit_value:
            if (!lastOrOnlyPiece(i)) return ELF_EXPR_UNKNOWN;
            *result = (U32)e.operand1;
            return ELF_EXPR_VALUE;
        case DW_OP_stack_value:
            // The position is checked before the pop, so *result is written only when the
            // evaluation succeeds.
            if (!lastOrOnlyPiece(i) || !pop(result)) return ELF_EXPR_UNKNOWN;
            return ELF_EXPR_VALUE;
        case DW_OP_piece:
            // Only a last piece after a memory location: the value's one piece.
            if (i + 1 != n || !pop(result)) return ELF_EXPR_UNKNOWN;
            return ELF_EXPR_ADDRESS;
        default:
            // A trial run to learn whether op is binary at all. The operands 0 and 1 are ones that
            // no binary operation refuses, so false here means an unsupported operation.
            if (_Binary(op, 0, 1, &v)) {
                // The top entry is the right-hand operand: 10 and then 3 pushed before DW_OP_minus
                // give 7.
                if (!pop(&b) || !pop(&a) || !_Binary(op, a, b, &v)) return ELF_EXPR_UNKNOWN;
                stack.push_back(v);
                break;
            }
            return ELF_EXPR_UNKNOWN; // typed, TLS, implicit pointers, several pieces
        }
    }
    // Only the top word counts; words left below it are ignored.
    if (!pop(result)) return ELF_EXPR_UNKNOWN;
    return expr.isValue ? ELF_EXPR_VALUE : ELF_EXPR_ADDRESS;
}

bool ELF_HasPieces(const ELF_EXPR& expr)
{
    return std::any_of(expr.ops.begin(), expr.ops.end(),
                       [](const ELF_EXPR_OP& e) { return e.op == DW_OP_piece; });
}

std::vector<U32> ELF_GetPieceSizes(const ELF_EXPR& expr)
{
    std::vector<U32> sizes;
    for (const ELF_EXPR_OP& e : expr.ops)
        if (e.op == DW_OP_piece) sizes.push_back((U32)e.operand1);
    return sizes;
}

// Finds the piece that holds all of the bytes from offset to offset + size and evaluates its
// operations alone. For DW_OP_reg0, piece 4, DW_OP_reg1, piece 4, a request for 4 bytes at offset
// 4 passes over the first piece and gives register 1. A range that spans two pieces is unknown.
int ELF_EvalLocExprPiece(const ELF_EXPR& expr, U32 offset, U32 size, const ELF_EXPR_ACCESS& access,
                         U32* result)
{
    U32 start = 0;
    size_t first = 0;
    for (size_t i = 0; i < expr.ops.size(); i++) {
        if (expr.ops[i].op != DW_OP_piece) continue;
        const U32 length = (U32)expr.ops[i].operand1;
        // The sums are made in 64 bits so that a large offset or size cannot wrap round and seem
        // to fit.
        if (offset >= start && U64(offset) + size <= U64(start) + length) {
            if (i == first) return ELF_EXPR_UNKNOWN; // an empty piece: optimised out
            ELF_EXPR piece;
            // The closing DW_OP_piece is left out, so a register or DW_OP_stack_value stands last,
            // as the evaluator requires. The copied operations keep their byte offsets from the
            // whole expression, so branches within the piece still find their targets.
            piece.ops.assign(expr.ops.begin() + std::ptrdiff_t(first), expr.ops.begin() + std::ptrdiff_t(i));
            const U32 delta = offset - start;
            const int kind = ELF_EvalLocExpr(piece, access, result);
            // A piece in memory can be entered part way: if it starts at byte 4 of the value and
            // lies at 0x2000, byte 6 is at 0x2002.
            if (kind == ELF_EXPR_ADDRESS) *result += delta;
            // A part inside a register or value that does not start it has no place of its own.
            return kind == ELF_EXPR_ADDRESS || delta == 0 ? kind : ELF_EXPR_UNKNOWN;
        }
        start += length;
        first = i + 1;
    }
    return ELF_EXPR_UNKNOWN;
}

// The value a caller recorded for a register at the call that returns to returnAddress, given as a
// location still to be evaluated. The function is the caller, not the callee. The location is of
// kind ELF_LOC_NONE when the call site, the parameter or its value is absent.
ELF_SYM_LOC ELF_GetCallSiteValue(ELF_SYM_HANDLE function, U32 returnAddress, U32 reg)
{
    ELF_SYM_LOC none{};
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, function);
    if (!c.isDwarf || !c.die) return none;
    const bool isInfo = _IsInfoDie(c.die);
    Dwarf_Die site = _FindCallSite(c.die, isInfo, returnAddress, 0);
    if (!site) return none;
    for (Dwarf_Die child = _HasChildren(site) ? _CreateChild(site) : nullptr; child;
         child = _CreateSibling(child, isInfo)) {
        const U16 tag = _GetDieType(child);
        if (tag != DW_TAG_call_site_parameter && tag != DW_TAG_GNU_call_site_parameter) continue;
        const ELF_SYM_LOC where = _GetDieAttrLoc(child, 0, DW_AT_location);
        // Parameters passed elsewhere than in a plain register, such as on the stack, are passed
        // over.
        if (where.kind != ELF_LOC_REG || where.reg != reg) continue;
        ELF_SYM_LOC value = _GetDieAttrLoc(child, 0, DW_AT_call_value);
        if (value.kind == ELF_LOC_NONE) value = _GetDieAttrLoc(child, 0, DW_AT_GNU_call_site_value);
        // Both DIEs are still open on this early return; after the loop only the site is left to
        // release.
        _DeallocDie(child);
        _DeallocDie(site);
        return value;
    }
    _DeallocDie(site);
    return none;
}

// The location of the called address as the caller recorded it, for calls whose target is computed
// at run time. The attribute's standard form is tried before the GNU one.
ELF_SYM_LOC ELF_GetCallSiteTarget(ELF_SYM_HANDLE function, U32 returnAddress)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, function);
    if (!c.isDwarf || !c.die) return ELF_SYM_LOC{};
    Dwarf_Die site = _FindCallSite(c.die, _IsInfoDie(c.die), returnAddress, 0);
    if (!site) return ELF_SYM_LOC{};
    ELF_SYM_LOC target = _GetDieAttrLoc(site, 0, DW_AT_call_target);
    if (target.kind == ELF_LOC_NONE) target = _GetDieAttrLoc(site, 0, DW_AT_GNU_call_site_target);
    _DeallocDie(site);
    return target;
}

// The list is empty both for a function without DWARF information and for one without recorded
// calls, so a caller cannot tell the two apart.
std::vector<ELF_CALL_SITE> ELF_GetCallSites(ELF_SYM_HANDLE function)
{
    std::vector<ELF_CALL_SITE> out;
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, function);
    if (c.isDwarf && c.die) _CollectCallSites(c.die, _IsInfoDie(c.die), 0, &out);
    return out;
}
