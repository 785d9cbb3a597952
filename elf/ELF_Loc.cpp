// Locations of symbols: DWARF location expressions and lists reduced to one ELF_SYM_LOC record
// for a PC, member offsets, constant values, and the text form of a location.

#include "elf/ELF_Internal.h"

#include "app/ByteOrder.h"
#include "app/UTIL.h"

#include <cstdio>
#include <cstring>

namespace {

enum
{
    // _EvalEntryValue compares the current depth with this before it recurses, so depths 0 to 3
    // are evaluated and a fifth nested entry value is refused. Crafted or damaged nesting thus
    // ends in "no location" and not in unbounded recursion.
    kMaxEntryValueNesting = 4,
};

// Shared by every call of ELF_GetCfaRuleText, which returns a pointer to it: a text has to be used
// or copied before the next call overwrites it.
char _ruleText[64];
// Depth of entry values being evaluated now. Above 0, _MakeExprLoc keeps nothing and _EvalLocOp
// treats a call site's expression like a plain one, so each increment needs its decrement before
// control goes back to the caller.
int _entryValueNesting;

// The evaluators start from this record and take a kind still at ELF_LOC_NONE as "nothing found".
// Zeroing the whole record also clears the fields that a given kind doesn't set.
ELF_SYM_LOC _NoLoc()
{
    ELF_SYM_LOC loc;
    memset(&loc, 0, sizeof(loc));
    return loc;
}

ELF_SYM_LOC _ParentLoc(I32 offset)
{
    ELF_SYM_LOC loc = _NoLoc();
    loc.kind = ELF_LOC_PARENT_LOC;
    loc.offset = offset;
    return loc;
}

// Clamps where a cast would wrap: 0x100000010 becomes 0xFFFFFFFF, not 0x10. A range that ends
// above 4 GB therefore still ends above a 32-bit PC in the comparison of _SelectLocDesc.
U32 _Saturate(Dwarf_Addr address)
{
    return address > 0xFFFFFFFFull ? 0xFFFFFFFF : (U32)address;
}

bool _IsConstantOp(U8 op)
{
    return (op >= DW_OP_const1u && op <= DW_OP_consts) || (op >= DW_OP_lit0 && op <= DW_OP_lit31);
}

// A data member location of a constant form is an offset, never a location list.
bool _IsMemberOffsetForm(U16 form)
{
    // DW_FORM_sec_offset is taken out because it points into a location list section, even if
    // _IsConstantForm accepts it. _GetDieAttrLoc skips the expression evaluation for the forms
    // accepted here and reads the number itself.
    return (_IsConstantForm(form) && form != DW_FORM_sec_offset) || form == DW_FORM_sdata;
}

U16 _GetDieVersion(Dwarf_Die die)
{
    Dwarf_Half version = 0, offsetSize = 0;
    // Where libdwarf can't tell the version, the DIE is handled as DWARF 4, the same default that
    // _IsLocAttrReadable uses.
    if (dwarf_get_version_of_die(die, &version, &offsetSize) != DW_DLV_OK) return 4;
    return version;
}

// ---------------------------------------------------------------------------------------------
// Expressions checked before libdwarf decodes them: this libdwarf keeps what it decoded of an
// expression when an operation fails, for the life of the debug handle. An expression that fails
// here has no location, as one libdwarf refused.

bool _IsExprReadable(const U8* data, U64 length, U32 addressSize, U32 offsetSize, U16 version)
{
    // Null data passes only as an empty expression; with a length there would be nothing to walk.
    if (!data) return length == 0;
    // The walk decodes no values. It steps over each operation's operands and fails as soon as one
    // runs past the end: DW_OP_fbreg followed by its LEB128 offset passes, DW_OP_fbreg as the last
    // byte doesn't.
    ElfByteReader r(data, length);
    while (!r.AtEnd()) {
        U8 op = 0, size = 0;
        r.Byte(&op);
        bool ok = true;
        // Operations without operands. DW_OP_pick and DW_OP_plus_uconst lie inside the dup to xor
        // range but carry an operand, so they must reach the switch; skipped here, their operand
        // would be read as the next opcode.
        if ((op >= DW_OP_lit0 && op <= DW_OP_reg31) ||
            (op >= DW_OP_dup && op <= DW_OP_xor && op != DW_OP_pick && op != DW_OP_plus_uconst) ||
            (op >= DW_OP_eq && op <= DW_OP_ne))
            continue;
        switch (op) {
        case DW_OP_deref:
        case DW_OP_nop:
        case DW_OP_push_object_address:
        case DW_OP_form_tls_address:
        case DW_OP_call_frame_cfa:
        case DW_OP_stack_value:
        case DW_OP_GNU_push_tls_address:
        case DW_OP_GNU_uninit:
            break;
        case DW_OP_addr:
            ok = r.Skip(addressSize);
            break;
        case DW_OP_const1u:
        case DW_OP_const1s:
        case DW_OP_pick:
        case DW_OP_deref_size:
        case DW_OP_xderef_size:
            ok = r.Skip(1);
            break;
        case DW_OP_const2u:
        case DW_OP_const2s:
        case DW_OP_bra:
        case DW_OP_skip:
        case DW_OP_call2:
            // For DW_OP_bra and DW_OP_skip the two bytes are a jump distance. Its presence is
            // checked, not where it leads.
            ok = r.Skip(2);
            break;
        case DW_OP_const4u:
        case DW_OP_const4s:
        case DW_OP_call4:
        case DW_OP_GNU_parameter_ref:
            ok = r.Skip(4);
            break;
        case DW_OP_const8u:
        case DW_OP_const8s:
            ok = r.Skip(8);
            break;
        case DW_OP_call_ref:
            // A reference into .debug_info, as wide as the unit's offsets: 4 bytes in 32-bit
            // DWARF, 8 in 64-bit DWARF.
            ok = r.Skip(offsetSize);
            break;
        case DW_OP_constu:
        case DW_OP_consts:
        case DW_OP_plus_uconst:
        case DW_OP_regx:
        case DW_OP_fbreg:
        case DW_OP_piece:
        case DW_OP_addrx:
        case DW_OP_constx:
        case DW_OP_convert:
        case DW_OP_reinterpret:
        case DW_OP_GNU_convert:
        case DW_OP_GNU_reinterpret:
        case DW_OP_GNU_addr_index:
        case DW_OP_GNU_const_index:
            ok = r.Leb();
            break;
        case DW_OP_bregx:
        case DW_OP_bit_piece:
        case DW_OP_regval_type:
        case DW_OP_GNU_regval_type:
            ok = r.Leb() && r.Leb();
            break;
        case DW_OP_deref_type:
        case DW_OP_xderef_type:
        case DW_OP_GNU_deref_type:
            ok = r.Skip(1) && r.Leb();
            break;
        case DW_OP_implicit_value:
        case DW_OP_entry_value:
        case DW_OP_GNU_entry_value:
            // A length and that many bytes. The expression inside an entry value is stepped over
            // as plain bytes here; _EvalEntryValue checks it before it has it decoded.
            ok = r.Block();
            break;
        case DW_OP_implicit_pointer:
        case DW_OP_GNU_implicit_pointer:
            // DWARF 2 gave references to other units the size of an address; from DWARF 3 on they
            // have the size of an offset. The wrong width would shift every operation that
            // follows.
            ok = r.Skip(version == 2 ? addressSize : offsetSize) && r.Leb();
            break;
        case DW_OP_const_type:
        case DW_OP_GNU_const_type:
            // Three parts: the type's DIE offset as LEB128, one byte with the size of the
            // constant, then the constant. The size byte has to be read before the skip, which the
            // order of the && operands ensures.
            ok = r.Leb() && r.Byte(&size) && r.Skip(size);
            break;
        case DW_OP_GNU_encoded_addr:
            // A size byte of 0 stands for a full target address, so the skip falls back to
            // addressSize. Other sizes than 1, 2, 4 and 8 are refused.
            ok = r.Byte(&size) && (size == 0 || size == 1 || size == 2 || size == 4 || size == 8) &&
                 r.Skip(size ? size : addressSize);
            break;
        default:
            // The 32 base register operations are tested as a range instead of as 32 case labels.
            // Each has one LEB128 offset.
            if (op >= DW_OP_breg0 && op <= DW_OP_breg31) {
                ok = r.Leb();
                break;
            }
            return false; // unknown to this libdwarf
        }
        if (!ok) return false;
    }
    return true;
}

bool _IsBigEndianData(ELF_FILE* file)
{
    // BE8 images have little-endian instructions but big-endian data, and debug sections are data,
    // so BE8 counts as big-endian here.
    const int encoding = ELF_GetDataEncoding(file);
    return encoding == ELF_ENC_BIG || encoding == ELF_ENC_BE8 || encoding == ELF_ENC_BE32;
}

// The bytes of a debug section from an offset on; false without them.
bool _SectionFrom(ELF_FILE* file, const char* name, U64 offset, const U8** data, U64* size)
{
    const int index = ELF_FindSectionByName(file, name);
    const U8* bytes = nullptr;
    U32 total = 0;
    // An offset equal to the section's size is refused too. On success at least one byte is left,
    // and the subtraction for the size can't wrap.
    if (index < 0 || _GetSectionBytes(file, (U32)index, &bytes, &total) < 0 || offset >= total) return false;
    *data = bytes + offset;
    *size = total - offset;
    return true;
}

// A location list of DWARF 2 to 4 in .debug_loc: address pairs, each but the end and base
// entries followed by a 2-byte length and an expression.
bool _IsLocListReadable(ELF_FILE* file, U64 offset, U32 addressSize, U32 offsetSize, U16 version)
{
    const U8* data = nullptr;
    U64 size = 0;
    if (!_SectionFrom(file, ".debug_loc", offset, &data, &size)) return false;
    const bool bigEndian = _IsBigEndianData(file);
    for (U64 pos = 0;;) {
        // Each advance of pos is checked against the bytes left beforehand, so pos stays at or
        // below size and this unsigned subtraction doesn't wrap. A list that ends without its end
        // entry fails here.
        if (size - pos < 2ull * addressSize) return false;
        const U64 begin = ByteOrderLoad(data + pos, addressSize, bigEndian);
        const U64 end = ByteOrderLoad(data + pos + addressSize, addressSize, bigEndian);
        pos += 2ull * addressSize;
        if (begin == 0 && end == 0) return true;
        // A base entry has the largest address as its first half and the new base as its second.
        // No length or expression follows it, so the next pair starts right behind; reading a
        // length here would lose step with the list.
        if (begin == (addressSize == 4 ? 0xFFFFFFFFull : ~0ull)) continue; // base address
        if (size - pos < 2) return false;
        const U64 length = ByteOrderLoad(data + pos, 2, bigEndian);
        pos += 2;
        // The length is compared first, so that the expression check gets only bytes inside the
        // section. With 4-byte addresses and an expression of 2 bytes, an entry takes 4 + 4 + 2 +
        // 2 = 12 bytes.
        if (length > size - pos || !_IsExprReadable(data + pos, length, addressSize, offsetSize, version))
            return false;
        pos += length;
    }
}

// A location list of DWARF 5 in .debug_loclists: entries by kind, up to the end entry.
bool _IsLocListsReadable(ELF_FILE* file, U64 offset, U32 addressSize, U32 offsetSize, U16 version)
{
    const U8* data = nullptr;
    U64 size = 0;
    if (!_SectionFrom(file, ".debug_loclists", offset, &data, &size)) return false;
    ElfByteReader r(data, size);
    for (;;) {
        U8 kind = 0;
        if (!r.Byte(&kind)) return false;
        // Entries that describe a location end in a counted expression; the two that only set a
        // base address clear this flag and go straight to the next entry.
        bool ok = true, counted = true;
        switch (kind) {
        case DW_LLE_end_of_list:
            return true;
        case DW_LLE_base_addressx:
            ok = r.Leb();
            counted = false;
            break;
        case DW_LLE_startx_endx:
        case DW_LLE_startx_length:
        case DW_LLE_offset_pair:
            ok = r.Leb() && r.Leb();
            break;
        // No address operands, but an expression follows, so counted stays true.
        case DW_LLE_default_location:
            break;
        case DW_LLE_base_address:
            ok = r.Skip(addressSize);
            counted = false;
            break;
        case DW_LLE_start_end:
            ok = r.Skip(2ull * addressSize);
            break;
        case DW_LLE_start_length:
            ok = r.Skip(addressSize) && r.Leb();
            break;
        // The operands of an unknown kind have no known length, so nothing behind it could be
        // found.
        default:
            return false;
        }
        if (!ok) return false;
        if (!counted) continue;
        U64 length = 0;
        if (!r.Leb(&length)) return false;
        // The start is taken before the skip moves the reader. The skip then proves that length
        // bytes exist, and only after that is the expression walked.
        const U8* expr = r.Position();
        if (!r.Skip(length) || !_IsExprReadable(expr, length, addressSize, offsetSize, version)) return false;
    }
}

// Whether libdwarf can decode every expression of the attribute's location: its one
// expression, or those of the list it names.
bool _IsLocAttrReadable(ELF_FILE* file, Dwarf_Die die, Dwarf_Attribute attr)
{
    // These values stand if libdwarf can't supply the unit's own: DWARF 4 with 4-byte offsets.
    Dwarf_Half version = 4, offsetSize = 4;
    dwarf_get_version_of_die(die, &version, &offsetSize);
    const U32 addressSize = ELF_DwarfGetLengthSize(file);
    Dwarf_Error error = nullptr;
    bool readable = true;
    const U16 form = _GetAttrForm(attr);
    switch (form) {
    case DW_FORM_exprloc: {
        Dwarf_Unsigned length = 0;
        Dwarf_Ptr data = nullptr;
        readable = dwarf_formexprloc(attr, &length, &data, &error) == DW_DLV_OK &&
                   _IsExprReadable((const U8*)data, length, addressSize, offsetSize, version);
        break;
    }
    case DW_FORM_block1:
    case DW_FORM_block2:
    case DW_FORM_block4:
    case DW_FORM_block: {
        Dwarf_Block* block = nullptr;
        // The block is tested apart from the result, because bl_data and bl_len are read through
        // it. It is released below whether or not its expression passed.
        readable =
            dwarf_formblock(attr, &block, &error) == DW_DLV_OK && block &&
            _IsExprReadable((const U8*)block->bl_data, block->bl_len, addressSize, offsetSize, version);
        if (block) dwarf_dealloc(file->dwarfDebug, block, DW_DLA_BLOCK);
        break;
    }
    case DW_FORM_sec_offset:
    case DW_FORM_data4:
    case DW_FORM_data8: {
        // From DWARF 5 on only DW_FORM_sec_offset names a list by its offset. DW_FORM_data4 and
        // DW_FORM_data8 are plain numbers there, and leaving the switch keeps readable at true.
        if (version >= 5 && form != DW_FORM_sec_offset) break; // constants, not lists
        bool found = false;
        const U64 offset = _GetAttrValueAsU64(attr, &found);
        // Returning past the release of error is fine in this case: only the exprloc and block
        // cases hand error to libdwarf.
        if (!found) return false;
        readable = version >= 5 ? _IsLocListsReadable(file, offset, addressSize, offsetSize, version)
                                : _IsLocListReadable(file, offset, addressSize, offsetSize, version);
        break;
    }
    default:
        break; // an index into the unit's lists: libdwarf reads it
    }
    if (error) dwarf_dealloc(nullptr, error, DW_DLA_ERROR);
    return readable;
}

// DW_OP_entry_value: the block is an expression of its own, evaluated as one entry.
bool _EvalEntryValue(const ELF_LOC_CONTEXT& context, const U8* block, Dwarf_Unsigned length,
                     ELF_SYM_LOC* inner)
{
    // The depth test belongs before the decoding, as the evaluation below can come back here
    // through _SelectLocDesc and _EvalLocOp.
    if (!block || length == 0 || _entryValueNesting >= kMaxEntryValueNesting) return false;
    Dwarf_Loc_Head_c head = nullptr;
    Dwarf_Unsigned count = 0;
    Dwarf_Half addressSize = (Dwarf_Half)ELF_DwarfGetLengthSize(context.file);
    // Has to come before dwarf_loclist_from_expr_c, for the reason given above _IsExprReadable.
    // The walk over the outer expression didn't look into this block.
    if (!_IsExprReadable(block, length, addressSize, 4, context.version)) return false;
    if (dwarf_loclist_from_expr_c(context.file->dwarfDebug, (Dwarf_Ptr)block, length, addressSize, 4,
                                  (Dwarf_Small)context.version, &head, &count, nullptr) != DW_DLV_OK)
        return false;
    // While the counter is raised, an inner expression that isn't a simple location can't be kept
    // by _MakeExprLoc and comes back as ELF_LOC_NONE.
    _entryValueNesting++;
    int res = _SelectLocDesc(context, head, count, inner);
    _entryValueNesting--;
    dwarf_loc_head_c_dealloc(head);
    // Success needs both an entry chosen for the PC and a location from it, since _EvalLocOp
    // returns 0 even when it finds none.
    return res == 0 && inner->kind != ELF_LOC_NONE;
}

// An address named by its index in the unit's address table (DW_OP_addrx of DWARF 5).
bool _IndexedAddress(const ELF_LOC_CONTEXT& context, Dwarf_Unsigned index, U32* address)
{
    Dwarf_Addr value = 0;
    // The DIE leads libdwarf to the address table of its unit, so a context without a DIE can't
    // resolve an index. On failure *address is left as it was.
    if (!context.die || dwarf_debug_addr_index_to_addr(context.die, index, &value, nullptr) != DW_DLV_OK)
        return false;
    *address = (U32)value;
    return true;
}

enum
{
    // An expression with more operations than this gets no location at all; it isn't cut short,
    // since a part of it would compute something else.
    kMaxExprOps = 256,
};

// A call site's value of a parameter, or the address it calls where it names no function: both are
// evaluated in the caller's frame as values.
bool _IsCallValueAttr(U16 attr)
{
    return attr == DW_AT_call_value || attr == DW_AT_GNU_call_site_value || attr == DW_AT_call_target ||
           attr == DW_AT_GNU_call_site_target;
}

// An expression that no one location describes (arithmetic on registers and memory, values on
// entry inside a computation, a call site's value) is kept, decoded, for evaluation in a frame.
// Operands that only this file can resolve are resolved here: indexed addresses, the bytes of an
// implicit value and the inner location of an entry value.
bool _MakeExprLoc(const ELF_LOC_CONTEXT& context, Dwarf_Locdesc_c desc, Dwarf_Unsigned opCount, bool isValue,
                  ELF_SYM_LOC* out)
{
    // The DIE's offset is part of the key under which the expression is kept, so without a DIE
    // there is nothing to file it under. Inside an entry value the outer expression is the one to
    // keep.
    if (!context.die || _entryValueNesting > 0 || opCount == 0 || opCount > kMaxExprOps) return false;
    ELF_EXPR expr;
    expr.isValue = isValue;
    for (Dwarf_Unsigned i = 0; i < opCount; i++) {
        Dwarf_Small op = 0;
        Dwarf_Unsigned op1 = 0, op2 = 0, op3 = 0, raw1 = 0, raw2 = 0, raw3 = 0, offset = 0;
        if (dwarf_get_location_op_value_d(desc, i, &op, &op1, &op2, &op3, &raw1, &raw2, &raw3, &offset,
                                          nullptr) != DW_DLV_OK)
            return false;
        ELF_EXPR_OP e{};
        e.op = op;
        // The operation's place in bytes within the expression. Jump distances are counted in
        // bytes, so the index in expr.ops alone couldn't give their targets.
        e.offset = (U32)offset;
        e.operand1 = op1;
        e.operand2 = op2;
        if (op == DW_OP_entry_value || op == DW_OP_GNU_entry_value) {
            // The operand was a pointer to the block's bytes. It is replaced by the inner
            // location, so the kept record doesn't carry the pointer.
            e.operand2 = 0;
            // An entry value that can't be reduced doesn't reject the expression: the operation
            // stays in its place with an empty inner location.
            if (!_EvalEntryValue(context, (const U8*)(uintptr_t)op2, op1, &e.inner)) e.inner = _NoLoc();
        } else if (op == DW_OP_implicit_value) {
            const U8* block = (const U8*)(uintptr_t)op2;
            // At most the first four bytes become the operand. In little-endian data a block of 10
            // 00 gives 0x10, and of an 8-byte block the last four bytes are left out.
            const U32 length = op1 > 4 ? 4 : (U32)op1;
            e.operand1 = block && length ? ByteOrderLoad(block, length, _IsBigEndianData(context.file)) : 0;
            e.operand2 = 0;
        } else if (op == DW_OP_addrx || op == DW_OP_GNU_addr_index || op == DW_OP_constx ||
                   op == DW_OP_GNU_const_index) {
            U32 address = 0;
            // One index that can't be resolved drops the whole expression, as the computation
            // would go on with a wrong operand.
            if (!_IndexedAddress(context, op1, &address)) return false;
            e.operand1 = address;
        }
        expr.ops.push_back(e);
    }
    // DIE offset, section, attribute and list entry together identify the expression. The entry is
    // needed because one attribute can have a different expression for each PC range. The
    // operations are moved out, so expr is spent after this call.
    const U32 id = _KeepLocExpr(context.file, _GetDieOffset(context.die), _IsInfoDie(context.die),
                                context.attr, context.entry, std::move(expr));
    if (id == 0) return false;
    *out = _NoLoc();
    out->kind = ELF_LOC_EXPR;
    // An ELF_LOC_EXPR record reuses two fields: address holds the id of the kept expression, not
    // an address, and reg says whether its result is the value itself (1) or a location (0).
    out->address = id;
    out->reg = isValue ? 1 : 0;
    return true;
}

void _FormatOffset(char* out, U32 size, const char* format, const char* prefix, I32 offset,
                   const char* suffix)
{
    const char* sign = offset < 0 ? "-" : "+";
    // Negated as unsigned, so the lowest I32 works too: -2147483648 gives 2147483648, where
    // negating it as signed would overflow. The format must take a string, the sign, an unsigned
    // number and a string, in that order.
    U32 magnitude = offset < 0 ? 0u - (U32)offset : (U32)offset;
    UTIL_snprintf(out, size, format, prefix, sign, magnitude, suffix);
}

const char* _GetRegText(U32 reg, char* buf, U32 size)
{
    // The two marker numbers return fixed texts and leave buf untouched; other registers are
    // written to buf, so the result lives no longer than buf does. Register 11 gives "R11".
    if (reg == ELF_REG_SAME_VALUE) return "same as caller";
    if (reg == ELF_REG_UNDEFINED) return "unspecified";
    UTIL_snprintf(buf, size, "R%d", (int)reg);
    return buf;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Evaluation

// An expression of one operation is that location. An expression that goes on after a register or
// memory operation (DW_OP_stack_value, DW_OP_piece, arithmetic) means something else than its
// first operation: a constant or entry value marked as the value is that value, a register plus an
// offset (DW_OP_breg) marked so is that sum; any other is kept whole for evaluation in a frame.
int _EvalLocOp(const ELF_LOC_CONTEXT& context, Dwarf_Locdesc_c desc, Dwarf_Unsigned opCount, ELF_SYM_LOC* out)
{
    *out = _NoLoc();
    // The result is 0 on every path. Callers learn from out->kind whether there is a location; -1
    // is what _SelectLocDesc uses for "no entry for this PC".
    if (!context.file || !desc || opCount == 0) return 0;
    // A call site's expression is kept whole even if it has one operation, because it has to be
    // computed in the caller's frame. Within an entry value the block is reduced like others.
    if (_IsCallValueAttr(context.attr) && _entryValueNesting == 0) {
        _MakeExprLoc(context, desc, opCount, true, out);
        return 0;
    }
    Dwarf_Small op = 0;
    Dwarf_Unsigned op1 = 0, op2 = 0, op3 = 0, raw1 = 0, raw2 = 0, raw3 = 0, branch = 0;
    // A closing DW_OP_GNU_uninit only marks the value as not yet initialised (gdb shows it all the
    // same): the location is what comes before it.
    if (opCount > 1 &&
        dwarf_get_location_op_value_d(desc, opCount - 1, &op, &op1, &op2, &op3, &raw1, &raw2, &raw3, &branch,
                                      nullptr) == DW_DLV_OK &&
        op == DW_OP_GNU_uninit)
        --opCount;
    // The look at the last operation left its opcode and operands in these variables, so the first
    // one is loaded over them.
    if (dwarf_get_location_op_value_d(desc, 0, &op, &op1, &op2, &op3, &raw1, &raw2, &raw3, &branch,
                                      nullptr) != DW_DLV_OK)
        return 0;
    bool valueOnly = false; // may be followed by DW_OP_stack_value
    if (op == DW_OP_addr) {
        out->kind = ELF_LOC_MEM;
        out->address = (U32)op1;
    } else if (op == DW_OP_addrx || op == DW_OP_GNU_addr_index) {
        if (_IndexedAddress(context, op1, &out->address)) out->kind = ELF_LOC_MEM;
    } else if (op == DW_OP_constx || op == DW_OP_GNU_const_index) {
        if (_IndexedAddress(context, op1, &out->address)) out->kind = ELF_LOC_CONST;
        valueOnly = true;
    } else if (op >= DW_OP_lit0 && op <= DW_OP_lit31) {
        // The value is the opcode's distance from DW_OP_lit0: DW_OP_lit5 gives 5. Constants travel
        // in the address field.
        out->kind = ELF_LOC_CONST;
        out->address = (U32)(op - DW_OP_lit0);
        valueOnly = true;
    } else if (_IsConstantOp(op)) {
        out->kind = ELF_LOC_CONST;
        // The low 32 bits are kept, so a signed constant of -1 becomes 0xFFFFFFFF.
        out->address = (U32)op1;
        valueOnly = true;
    } else if (op >= DW_OP_reg0 && op <= DW_OP_reg31) {
        out->kind = ELF_LOC_REG;
        out->reg = (U32)(op - DW_OP_reg0);
    } else if (op == DW_OP_regx && op1 < ELF_REG_UNDEFINED) {
        // The floating-point registers (s0 = 64, d0 = 256) keep their DWARF numbers.
        out->kind = ELF_LOC_REG;
        out->reg = (U32)op1;
    } else if ((op >= DW_OP_breg0 && op <= DW_OP_breg31) || op == DW_OP_bregx) {
        // DW_OP_bregx has the register as its first operand and the offset as its second;
        // DW_OP_breg0 to DW_OP_breg31 have the register in the opcode, and their first operand is
        // the offset.
        U32 reg = op == DW_OP_bregx ? (U32)op1 : (U32)(op - DW_OP_breg0);
        I32 offset = (I32)(op == DW_OP_bregx ? op2 : op1);
        // A frame base is the sum itself, while elsewhere the sum is the address of the object.
        // DW_OP_breg13 with 8 is R13 + 8 for DW_AT_frame_base, but the memory at R13 + 8 for a
        // variable.
        if (context.attr == DW_AT_frame_base) {
            out->kind = ELF_LOC_REG_OFFSET;
            out->reg = reg;
            out->offset = offset;
        } else {
            out->kind = ELF_LOC_MEM_INNER;
            out->innerKind = ELF_LOC_REG_OFFSET;
            out->innerReg = reg;
            out->innerOffset = offset;
        }
    } else if (op == DW_OP_fbreg) {
        out->kind = ELF_LOC_MEM_FB_OFFSET;
        out->offset = (I32)op1;
    } else if (op == DW_OP_plus_uconst) {
        // As the first operation it adds to an address already on the stack, which for a member is
        // that of its object; hence an offset from the parent.
        out->kind = ELF_LOC_PARENT_LOC;
        out->offset = (I32)op1;
    } else if (op == DW_OP_call_frame_cfa) {
        *out = _GetCfaRule(context.file, context.pc);
    } else if (op == DW_OP_implicit_value) {
        // The operand pair is the block length and the address of its bytes.
        const U8* block = (const U8*)(uintptr_t)op2;
        Dwarf_Unsigned length = op1;
        if (length > sizeof(out->data)) {
            printf("DW_OP_implicit_value with data size greater than 8 bytes is not supported\n");
            length = sizeof(out->data);
        }
        out->kind = ELF_LOC_CONST;
        // The bytes are copied in the file's order. Those behind a short block stay zero from
        // _NoLoc.
        if (block && length) memcpy(out->data, block, (size_t)length);
    } else if (op == DW_OP_implicit_pointer || op == DW_OP_GNU_implicit_pointer) {
        // The operands are the referenced object's DIE (an offset in .debug_info) and the offset
        // into it.
        Dwarf_Die target = _GetDieByOffset(context.file, _Saturate(op1), true);
        const ELF_SYM_HANDLE h = target ? _GetDwarfSymHandle(context.file, target) : 0;
        // Without a handle for the referenced object the kind stays ELF_LOC_NONE, and the
        // expression may still be kept whole at the end.
        if (h != 0) {
            out->kind = ELF_LOC_IMPLICIT_PTR;
            // The 64-bit handle is split over two 32-bit fields: 0x0000000200000010 is stored as
            // address 0x10 and innerAddress 2. A reader has to join both halves.
            out->address = U32(h);
            out->innerAddress = U32(h >> 32);
            out->offset = (I32)op2;
        }
    } else if (op == DW_OP_entry_value || op == DW_OP_GNU_entry_value) {
        ELF_SYM_LOC inner = _NoLoc();
        if (_EvalEntryValue(context, (const U8*)(uintptr_t)op2, op1, &inner)) {
            out->kind = ELF_LOC_ENTRY_VALUE;
            // The inner location is flattened into the inner fields of this record; its kind,
            // address, register and offset are what is carried over.
            out->innerKind = inner.kind;
            out->innerAddress = inner.address;
            out->innerReg = inner.reg;
            out->innerOffset = inner.offset;
            valueOnly = true;
        } else {
            printf("'DW_OP_entry_value' operation encountered that does not specify an entry location.\n");
        }
    }
    if (opCount > 1 && out->kind != ELF_LOC_NONE) {
        Dwarf_Small next = 0;
        // Two operations are still simple if the second is DW_OP_stack_value. DW_OP_lit5 with it
        // stays the constant 5, and DW_OP_breg13 8 with it becomes R13 + 8. DW_OP_fbreg with it is
        // cleared below, so that a variable's expression is kept whole by _MakeExprLoc.
        bool stackValueOnly = opCount == 2 &&
                              dwarf_get_location_op_value_d(desc, 1, &next, &op1, &op2, &op3, &raw1, &raw2,
                                                            &raw3, &branch, nullptr) == DW_DLV_OK &&
                              next == DW_OP_stack_value;
        if (stackValueOnly && out->kind == ELF_LOC_MEM_INNER && out->innerKind == ELF_LOC_REG_OFFSET) {
            // A register plus an offset marked as the value: that sum, not the memory there.
            const U32 reg = out->innerReg;
            const I32 offset = out->innerOffset;
            *out = _NoLoc();
            out->kind = ELF_LOC_REG_OFFSET;
            out->reg = reg;
            out->offset = offset;
        } else if (!(valueOnly && stackValueOnly)) {
            *out = _NoLoc();
        }
    }
    // A member's place computed from its object's address (a virtual base's, read from the
    // object's table) is kept for evaluation with that address.
    if (out->kind == ELF_LOC_NONE &&
        (context.attr == DW_AT_location || context.attr == DW_AT_data_member_location))
        _MakeExprLoc(context, desc, opCount, false, out);
    return 0;
}

int _SelectLocDesc(const ELF_LOC_CONTEXT& context, Dwarf_Loc_Head_c head, Dwarf_Unsigned count,
                   ELF_SYM_LOC* out)
{
    *out = _NoLoc();
    if (!context.file || !head) return -1;
    // Two values are special: 0 takes the first entry with an expression whatever its range, and
    // 0xFFFFFFFF matches none, not even a plain expression without ranges.
    U32 pc = context.pc;
    unsigned int listKind = DW_LKIND_unknown;
    dwarf_get_loclist_head_kind(head, &listKind, nullptr);
    for (Dwarf_Unsigned i = 0; i < count; i++) {
        Dwarf_Small lle = 0, source = 0;
        Dwarf_Unsigned rawLow = 0, rawHigh = 0, opCount = 0, exprOffset = 0, descOffset = 0;
        Dwarf_Bool unavailable = false;
        Dwarf_Addr low = 0, high = 0;
        Dwarf_Locdesc_c desc = nullptr;
        if (dwarf_get_locdesc_entry_d(head, i, &lle, &rawLow, &rawHigh, &unavailable, &low, &high, &opCount,
                                      &desc, &source, &exprOffset, &descOffset, nullptr) != DW_DLV_OK)
            break;
        // An entry without operations says that the object has no location in its range. It is
        // passed over, so that PC 0 finds the first real one.
        if (opCount == 0 || unavailable) continue;
        bool covers = pc == 0;
        if (!covers && pc != 0xFFFFFFFF) {
            if (listKind == DW_LKIND_expression) {
                covers = true;
            } else {
                U32 lo = _Saturate(low), hi = _Saturate(high);
                // The end is exclusive: 0x100 to 0x110 covers 0x10F but not 0x110, which belongs
                // to a following entry. An empty range still matches the one PC it starts at.
                covers = (lo <= pc && pc < hi) || (lo == hi && pc == lo);
            }
        }
        if (covers) {
            // A copy, as the context is const. The entry's index goes on to _MakeExprLoc as part
            // of the key of a kept expression.
            ELF_LOC_CONTEXT entry = context;
            entry.entry = (U32)i;
            // The first covering entry decides. If it yields no location the result is still 0,
            // and later entries aren't tried.
            return _EvalLocOp(entry, desc, opCount, out);
        }
    }
    return -1;
}

ELF_SYM_LOC _GetDieAttrLoc(Dwarf_Die die, U32 pc, U16 attr)
{
    _TraceDie(__func__, _GetDieOffset(die));
    ELF_FILE* file = _GetDieFile(die);
    if (!file || !file->dwarfDebug) return _NoLoc();
    bool found = false;
    Dwarf_Attribute a = _CreateDieAttrEx(die, attr, &found, 0);
    // Such a member offset skips the evaluation and is read as a number at the end of the
    // function.
    bool memberOffset = a && attr == DW_AT_data_member_location && _IsMemberOffsetForm(_GetAttrForm(a));
    if (a && !memberOffset) {
        Dwarf_Loc_Head_c head = nullptr;
        Dwarf_Unsigned count = 0;
        ELF_SYM_LOC loc = _NoLoc();
        int res = -1;
        // The check has to stay in front: it keeps dwarf_get_loclist_c from meeting an expression
        // that it can't decode.
        if (_IsLocAttrReadable(file, die, a) && dwarf_get_loclist_c(a, &head, &count, nullptr) == DW_DLV_OK) {
            ELF_LOC_CONTEXT context = {file, die, attr, _GetDieVersion(die), pc};
            res = _SelectLocDesc(context, head, count, &loc);
            dwarf_loc_head_c_dealloc(head);
        }
        // A member whose attribute gave no entry goes on with the attribute still allocated, to be
        // tried as a number. For other attributes the empty location is the answer.
        if (res == 0 || attr != DW_AT_data_member_location) {
            _DeallocAttr(a);
            return loc;
        }
    }
    if (attr != DW_AT_data_member_location) return _NoLoc();

    // A member without a location: at the start of a union; a DWARF 5 bit field at its storage
    // unit.
    U32 byteOffset = 0, bitOffset = 0;
    bool bitField = _GetDataBitOffsetSplit(die, &byteOffset, &bitOffset);
    // No attribute, so nothing to release on these two paths.
    if (!a) {
        if (_GetDieType(_GetParentDie(die)) == DW_TAG_union_type) return _ParentLoc(0);
        return bitField ? _ParentLoc((I32)byteOffset) : _NoLoc();
    }
    U64 offset = _GetAttrValueAsU64(a, &found);
    _DeallocAttr(a);
    // The attribute's own number goes before the place derived from the bit offset, which serves
    // when the number can't be read.
    if (found) return _ParentLoc((I32)offset);
    return bitField ? _ParentLoc((I32)byteOffset) : _NoLoc();
}

ELF_SYM_LOC _GetDieLoc(Dwarf_Die die, U32 pc)
{
    // The kind of DIE picks the attribute: members and base classes are placed within their
    // object, functions answer with their frame base, and the rest with their own location.
    switch (_GetDieType(die)) {
    case DW_TAG_member:
    case DW_TAG_inheritance:
        return _GetDieAttrLoc(die, pc, DW_AT_data_member_location);
    case DW_TAG_subprogram:
    case DW_TAG_inlined_subroutine:
        return _GetDieAttrLoc(die, pc, DW_AT_frame_base);
    default:
        return _GetDieAttrLoc(die, pc, DW_AT_location);
    }
}

ELF_SYM_LOC _GetSymbolLoc(ELF_SYM_HANDLE h, U32 pc)
{
    ELF_SYM_CONTEXT c = _ResolveSym(__func__, h);
    // DWARF handles go by their DIE. The code below serves plain ELF symbols, whose location is
    // the same for every PC.
    if (c.isDwarf) return _GetDieLoc(c.die, pc);
    if (!c.isElf) return _NoLoc();
    const ELF32_SYMBOL& sym = c.file->syms[c.index];
    // The low four bits of st_info are the symbol's type, the high four its binding.
    U32 type = sym.st_info & 0xF;
    if (type == ELF_STT_FUNC || type == ELF_STT_ARM_TFUNC) return _NoLoc();
    ELF_SYM_LOC loc = _NoLoc();
    loc.kind = ELF_LOC_MEM;
    loc.address = sym.st_value;
    return loc;
}

bool _HasAddrLoc(Dwarf_Die die)
{
    // PC 0 picks the first entry with an expression, so an object with a location list is judged
    // by that entry. Memory addressed through a register doesn't count as a fixed address.
    U32 kind = _GetDieAttrLoc(die, 0, DW_AT_location).kind;
    return kind == ELF_LOC_MEM || kind == ELF_LOC_MEM_OFFSET;
}

U32 _GetDieConstValueData(Dwarf_Die die)
{
    bool found = false;
    U64 value = _GetAttributeAsU64(die, DW_AT_const_value, &found);
    if (found) {
        U8 bytes[4];
        // Stored little-endian whatever the file's order, and cut to 32 bits: 0x12345678 becomes
        // 78 56 34 12. The result is the count of bytes, here 4.
        ByteOrderStore(bytes, value, sizeof(bytes), false);
        _SetConstValueBytes(bytes, sizeof(bytes));
        return sizeof(bytes);
    }
    // Reached when the constant can't be read as a number; the attribute's data is then taken as
    // it is.
    return _GetAttributeData(die);
}

// ---------------------------------------------------------------------------------------------
// Text

const char* ELF_GetCfaRuleText(ELF_SYM_LOC loc)
{
    char* out = _ruleText;
    const U32 size = sizeof(_ruleText);
    char regBuf[16];
    bool hasOffset = loc.offset != 0;
    switch (loc.kind) {
    case ELF_LOC_CONST:
        UTIL_snprintf(out, size, "const");
        break;
    case ELF_LOC_MEM:
        UTIL_snprintf(out, size, "[%X]", loc.address);
        break;
    case ELF_LOC_MEM_OFFSET: {
        char address[16];
        UTIL_snprintf(address, sizeof(address), "[%X]", loc.address);
        // The address is in hex and the offset in decimal, as in "[20000000] + 4".
        if (hasOffset)
            _FormatOffset(out, size, "%s %s %u%s", address, loc.offset, "");
        else
            UTIL_snprintf(out, size, "%s", address);
        break;
    }
    case ELF_LOC_REG:
        UTIL_snprintf(out, size, "%s", _GetRegText(loc.reg, regBuf, sizeof(regBuf)));
        break;
    case ELF_LOC_REG_OFFSET:
        if (hasOffset)
            _FormatOffset(out, size, "%s %s %u%s", _GetRegText(loc.reg, regBuf, sizeof(regBuf)), loc.offset,
                          "");
        else
            UTIL_snprintf(out, size, "%s", _GetRegText(loc.reg, regBuf, sizeof(regBuf)));
        break;
    case ELF_LOC_MEM_INNER: {
        // The register and offset of a memory-at-register location are in its inner record.
        U32 reg = loc.innerKind == ELF_LOC_REG_OFFSET ? loc.innerReg : loc.reg;
        I32 offset = loc.innerKind == ELF_LOC_REG_OFFSET ? loc.innerOffset : loc.offset;
        if (offset != 0) {
            char base[24];
            // The offset is written behind the bracket, "[R13] + 8", though it is added before
            // memory is read. The stack and frame kinds below have it inside.
            UTIL_snprintf(base, sizeof(base), "[R%d]", (int)reg);
            _FormatOffset(out, size, "%s %s %u%s", base, offset, "");
        } else {
            UTIL_snprintf(out, size, "[%s]", _GetRegText(reg, regBuf, sizeof(regBuf)));
        }
        break;
    }
    case ELF_LOC_SP_OFFSET:
    case ELF_LOC_FB_OFFSET:
    case ELF_LOC_CFA_OFFSET: {
        const char* base = loc.kind == ELF_LOC_SP_OFFSET   ? "SP"
                           : loc.kind == ELF_LOC_FB_OFFSET ? "BP"
                                                           : "CFA";
        if (hasOffset)
            _FormatOffset(out, size, "%s %s %u%s", base, loc.offset, "");
        else
            UTIL_snprintf(out, size, "%s", base);
        break;
    }
    case ELF_LOC_MEM_SP_OFFSET:
    case ELF_LOC_MEM_FB_OFFSET:
    case ELF_LOC_MEM_CFA_OFFSET: {
        // The bracket opened here is closed by the suffix, or by the format where there is no
        // offset: an offset of -8 gives "[BP - 8]", and 0 gives "[BP]".
        const char* base = loc.kind == ELF_LOC_MEM_SP_OFFSET   ? "[SP"
                           : loc.kind == ELF_LOC_MEM_FB_OFFSET ? "[BP"
                                                               : "[CFA";
        if (hasOffset)
            _FormatOffset(out, size, "%s %s %u%s", base, loc.offset, "]");
        else
            UTIL_snprintf(out, size, "%s]", base);
        break;
    }
    case ELF_LOC_PARENT_VALUE:
    case ELF_LOC_PARENT_LOC: {
        const char* base = loc.kind == ELF_LOC_PARENT_VALUE ? "Parent value" : "Parent loc";
        if (hasOffset)
            _FormatOffset(out, size, "%s %s %u%s", base, loc.offset, "");
        else
            UTIL_snprintf(out, size, "%s", base);
        break;
    }
    case ELF_LOC_ENTRY_VALUE:
        // The inner location isn't shown; every entry value reads "? (on entry)".
        UTIL_snprintf(out, size, "%s (on entry)", "?");
        break;
    default:
        // Kinds without a case end here, among them ELF_LOC_NONE, ELF_LOC_EXPR and
        // ELF_LOC_IMPLICIT_PTR.
        UTIL_snprintf(out, size, "N/A");
        break;
    }
    return out;
}
