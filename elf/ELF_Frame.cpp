// Call-frame information: register rules and the CFA rule at a PC from the CIEs and FDEs that
// libdwarf reads, and the stack usage of a function from its FDE's instructions.

#include "elf/ELF_Internal.h"

#include <vector>

namespace {

enum
{
    // The rules a handle's rule table holds, set on the handle when its FDEs are loaded: it covers
    // the VFP D registers (DWARF 256 to 287) that a prologue saving d8-d15 names. An instruction
    // naming a register from here on is an error.
    kRuleTableSize = 512,
    kSpColumn = 13,
    kMaxLebGroups = 9,
};

// libdwarf's CFA column and its undefined and same-value markers stay outside the rule table.
static_assert(DW_FRAME_CFA_COL3 >= kRuleTableSize && DW_FRAME_SAME_VAL >= kRuleTableSize &&
              DW_FRAME_UNDEFINED_VAL >= kRuleTableSize);

ELF_SYM_LOC _NoLocation()
{
    ELF_SYM_LOC loc = {};
    return loc;
}

bool _FdeRange(Dwarf_Fde fde, U32* start, U32* end)
{
    Dwarf_Addr low = 0;
    Dwarf_Unsigned length = 0, byteLength = 0;
    Dwarf_Ptr bytes = nullptr;
    Dwarf_Off cieOffset = 0, fdeOffset = 0;
    Dwarf_Signed cieIndex = 0;
    if (dwarf_get_fde_range(fde, &low, &length, &bytes, &byteLength, &cieOffset, &cieIndex, &fdeOffset,
                            nullptr) != DW_DLV_OK)
        return false;
    *start = (U32)low;
    *end = (U32)(low + length);
    return true;
}

bool _CieDataAlign(Dwarf_Cie cie, I64* dataAlign)
{
    Dwarf_Unsigned bytes = 0, codeAlign = 0, initialLength = 0;
    Dwarf_Small version = 0;
    char* augmenter = nullptr;
    Dwarf_Signed factor = 0;
    Dwarf_Half raRule = 0, offsetSize = 0;
    Dwarf_Ptr initial = nullptr;
    if (dwarf_get_cie_info_b(cie, &bytes, &version, &augmenter, &codeAlign, &factor, &raRule, &initial,
                             &initialLength, &offsetSize, nullptr) != DW_DLV_OK)
        return false;
    *dataAlign = factor;
    return true;
}

// Reads the operands of the FDE's instructions; every read stays inside the block.
class _InstrReader
{
public:
    _InstrReader(const U8* data, U64 length) : _p(data), _end(data + length) {}
    bool AtEnd() const { return _p >= _end; }
    bool Byte(U8* value)
    {
        if (_p >= _end) return false;
        *value = *_p++;
        return true;
    }
    bool Skip(U64 count)
    {
        if (count > (U64)(_end - _p)) return false;
        _p += count;
        return true;
    }
    bool Uleb(U64* value)
    {
        *value = 0;
        for (int i = 0;; i++) {
            U8 b;
            if (!Byte(&b)) return false;
            if (i < kMaxLebGroups) *value |= (U64)(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) return true;
        }
    }
    bool Sleb(I64* value)
    {
        U64 result = 0;
        int shift = 0;
        for (int i = 0;; i++) {
            U8 b;
            if (!Byte(&b)) return false;
            if (i < kMaxLebGroups) {
                result |= (U64)(b & 0x7F) << shift;
                shift += 7;
            }
            if (!(b & 0x80)) {
                if (shift < 64 && (b & 0x40)) result |= ~0ull << shift;
                *value = (I64)result;
                return true;
            }
        }
    }
    bool SkipBlock()
    {
        U64 length;
        return Uleb(&length) && Skip(length);
    }

private:
    const U8* _p;
    const U8* _end;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Loading

int _LoadFdeList(ELF_FILE* file)
{
    if (!file || !file->dwarfDebug) return -1;
    if (ELF_FindSectionByName(file, ".note.iar") >= 0) file->cfaOffsetFactor = 4;
    Dwarf_Cie* cies = nullptr;
    Dwarf_Fde* fdes = nullptr;
    Dwarf_Signed cieCnt = 0, fdeCnt = 0;
    dwarf_set_frame_rule_table_size(file->dwarfDebug, kRuleTableSize);
    if (dwarf_get_fde_list(file->dwarfDebug, &cies, &cieCnt, &fdes, &fdeCnt, nullptr) != DW_DLV_OK) return -1;
    file->cieList = cies;
    file->fdeList = fdes;
    file->cieCnt = (U32)cieCnt;
    file->fdeCnt = (U32)fdeCnt;
    file->cieDataAlign = 0;
    I64 dataAlign = 0;
    if (cieCnt > 0 && _CieDataAlign(cies[0], &dataAlign)) file->cieDataAlign = (U32)dataAlign;
    return 0;
}

void _ReleaseFdeList(ELF_FILE* file)
{
    if (file->dwarfDebug && (file->cieList || file->fdeList))
        dwarf_fde_cie_list_dealloc(file->dwarfDebug, file->cieList, file->cieCnt, file->fdeList,
                                   file->fdeCnt);
    file->cieList = nullptr;
    file->fdeList = nullptr;
    file->cieCnt = 0;
    file->fdeCnt = 0;
    file->cfaCacheValid = false;
}

int _GetFdeRange(ELF_FILE* file, U32 n, U32* start, U32* end)
{
    *start = 0;
    *end = 0;
    if (!_IsFileInTable(file) || !file->fdeList || n >= file->fdeCnt) return -1;
    return _FdeRange(file->fdeList[n], start, end) ? 0 : -1;
}

// ---------------------------------------------------------------------------------------------
// Rules

// Column 13 is the CFA rule itself (the caller's SP is the CFA), so an offset rule there names a
// register plus offset. Every other column's offset rule is a save slot relative to the CFA;
// libdwarf puts its CFA pseudo column into the register field of such rules.
ELF_SYM_LOC _ConvertRegRule(const Dwarf_Regtable_Entry3& rule, U32 column)
{
    ELF_SYM_LOC loc = _NoLocation();
    if (rule.dw_regnum == DW_FRAME_SAME_VAL) {
        loc.kind = ELF_LOC_REG;
        loc.reg = column;
        return loc;
    }
    switch (rule.dw_value_type) {
    case DW_EXPR_OFFSET:
        if (rule.dw_offset_relevant && column == kSpColumn) {
            loc.kind = ELF_LOC_REG_OFFSET;
            loc.reg = rule.dw_regnum;
            loc.offset = (I32)rule.dw_offset_or_block_len;
        } else if (rule.dw_offset_relevant) {
            loc.kind = ELF_LOC_MEM_CFA_OFFSET;
            loc.offset = (I32)rule.dw_offset_or_block_len;
        } else {
            loc.kind = ELF_LOC_REG;
            loc.reg = rule.dw_regnum;
        }
        break;
    case DW_EXPR_VAL_OFFSET:
        loc.kind = ELF_LOC_CFA_OFFSET;
        loc.offset = (I32)rule.dw_offset_or_block_len;
        break;
    case DW_EXPR_EXPRESSION:
        _Log(ELF_LOG_STATUS, "LibDwarf: evaluation of 'DW_EXPR_EXPRESSION' not implemented");
        break;
    case DW_EXPR_VAL_EXPRESSION:
        _Log(ELF_LOG_STATUS, "LibDwarf: evaluation of 'DW_EXPR_VAL_EXPRESSION' not implemented");
        break;
    default:
        _Log(ELF_LOG_STATUS, "LibDwarf: unknown cfi register table value type");
        break;
    }
    return loc;
}

namespace {

// One call-frame instruction as the walk below decodes it: its unsigned operand (the last one
// where there are two), its signed one, and the highest register number it names (0 if none).
struct FRAME_INSTR
{
    U8 op;
    U64 value;
    I64 signedValue;
    U64 reg;
};

// Decodes the instructions one by one, every read inside the block, and hands each to visit,
// which answers whether the walk goes on. False where an instruction cannot be decoded (the
// length of an unknown one is unknown: nothing after it can be read) or visit refused it.
template <typename Visit> bool _WalkFrameInstrs(const U8* data, U64 length, U32 addressSize, Visit visit)
{
    _InstrReader r(data, length);
    while (!r.AtEnd()) {
        FRAME_INSTR in{};
        r.Byte(&in.op);
        bool ok = true;
        switch (in.op >> 6) {
        case 1: // advance_loc
            break;
        case 3: // restore
            in.reg = in.op & 0x3F;
            break;
        case 2: // offset
            in.reg = in.op & 0x3F;
            ok = r.Uleb(&in.value);
            break;
        default:
            switch (in.op) {
            case DW_CFA_nop:
            case DW_CFA_remember_state:
            case DW_CFA_restore_state:
            case DW_CFA_GNU_window_save:
                break;
            case DW_CFA_set_loc:
                ok = r.Skip(addressSize);
                break;
            case DW_CFA_advance_loc1:
                ok = r.Skip(1);
                break;
            case DW_CFA_advance_loc2:
                ok = r.Skip(2);
                break;
            case DW_CFA_advance_loc4:
                ok = r.Skip(4);
                break;
            case DW_CFA_MIPS_advance_loc8:
                ok = r.Skip(8);
                break;
            case DW_CFA_restore_extended:
            case DW_CFA_undefined:
            case DW_CFA_same_value:
            case DW_CFA_def_cfa_register:
                ok = r.Uleb(&in.reg);
                break;
            case DW_CFA_def_cfa_offset:
            case DW_CFA_GNU_args_size:
                ok = r.Uleb(&in.value);
                break;
            case DW_CFA_register:
                ok = r.Uleb(&in.reg) && r.Uleb(&in.value);
                if (in.value > in.reg) in.reg = in.value;
                break;
            case DW_CFA_offset_extended:
            case DW_CFA_def_cfa:
            case DW_CFA_val_offset:
            case DW_CFA_GNU_negative_offset_extended:
                ok = r.Uleb(&in.reg) && r.Uleb(&in.value);
                break;
            case DW_CFA_offset_extended_sf:
            case DW_CFA_def_cfa_sf:
            case DW_CFA_val_offset_sf:
                ok = r.Uleb(&in.reg) && r.Sleb(&in.signedValue);
                break;
            case DW_CFA_def_cfa_offset_sf:
                ok = r.Sleb(&in.signedValue);
                break;
            case DW_CFA_def_cfa_expression:
                ok = r.SkipBlock();
                break;
            case DW_CFA_expression:
            case DW_CFA_val_expression:
                ok = r.Uleb(&in.reg) && r.SkipBlock();
                break;
            default:
                ok = false;
                break;
            }
        }
        if (!ok || !visit(in)) return false;
    }
    return true;
}

// Whether libdwarf may run the call-frame instructions: false where one fails after a
// DW_CFA_remember_state, whose saved row this libdwarf then keeps for the life of the handle: an
// instruction that does not decode, or one naming a register past the handle's rule table.
// remembered carries over from the CIE's instructions to the FDE's.
bool _AreFrameInstrsSafe(const U8* data, U64 length, U32 addressSize, bool* remembered)
{
    if (!data) return true;
    bool registersFit = true;
    const bool decoded =
        _WalkFrameInstrs(data, length, addressSize, [remembered, &registersFit](const FRAME_INSTR& in) {
            if (in.op == DW_CFA_remember_state) *remembered = true;
            if (in.reg >= kRuleTableSize) registersFit = false;
            return in.op != DW_CFA_GNU_window_save; // not one this libdwarf takes
        });
    return (decoded && registersFit) || !*remembered;
}

// The CIE's and the FDE's instructions checked as _AreFrameInstrsSafe does.
bool _IsFdeSafe(Dwarf_Fde fde, U32 addressSize)
{
    Dwarf_Error error = nullptr;
    Dwarf_Cie cie = nullptr;
    Dwarf_Unsigned cieBytes = 0, codeAlign = 0, initialLength = 0, fdeLength = 0;
    Dwarf_Small version = 0;
    char* augmenter = nullptr;
    Dwarf_Signed dataAlign = 0;
    Dwarf_Half returnRegister = 0, offsetSize = 0;
    Dwarf_Ptr initial = nullptr, instructions = nullptr;
    bool safe =
        dwarf_get_cie_of_fde(fde, &cie, &error) == DW_DLV_OK &&
        dwarf_get_cie_info_b(cie, &cieBytes, &version, &augmenter, &codeAlign, &dataAlign, &returnRegister,
                             &initial, &initialLength, &offsetSize, &error) == DW_DLV_OK &&
        dwarf_get_fde_instr_bytes(fde, &instructions, &fdeLength, &error) == DW_DLV_OK;
    bool remembered = false;
    safe = safe && _AreFrameInstrsSafe((const U8*)initial, initialLength, addressSize, &remembered) &&
           _AreFrameInstrsSafe((const U8*)instructions, fdeLength, addressSize, &remembered);
    if (error) dwarf_dealloc(nullptr, error, DW_DLA_ERROR);
    return safe;
}

// The FDE of the code at pc; none when no FDE covers it. The linker sets the start of an FDE of
// code it dropped (--gc-sections) to 0 and keeps its length, so such FDEs lie over real code from
// address 0 on: as gdb does, an FDE that does not start at 0 is taken before one that does.
Dwarf_Fde _FindFde(ELF_FILE* file, U32 pc)
{
    Dwarf_Fde fde = nullptr;
    Dwarf_Addr low = 0, high = 0;
    if (dwarf_get_fde_at_pc(file->fdeList, pc, &fde, &low, &high, nullptr) != DW_DLV_OK) return nullptr;
    if (low != 0) return fde;
    for (U32 i = 0; i < file->fdeCnt; i++) {
        U32 start = 0, end = 0;
        if (_FdeRange(file->fdeList[i], &start, &end) && start != 0 && start <= pc && pc < end)
            return file->fdeList[i];
    }
    return fde;
}

} // namespace

int _GetFrameRegRules(ELF_FILE* file, U32 pc, ELF_SYM_LOC* out, ELF_SYM_LOC* vfp)
{
    if (!_IsFileInTable(file) || !file->fdeList || !out) return 0;
    const Dwarf_Fde fde = _FindFde(file, pc);
    if (!fde || !_IsFdeSafe(fde, ELF_DwarfGetLengthSize(file))) return 0;
    std::vector<Dwarf_Regtable_Entry3> rules(kRuleTableSize);
    Dwarf_Regtable3 table = {};
    table.rt3_reg_table_size = kRuleTableSize;
    table.rt3_rules = rules.data();
    Dwarf_Addr rowPc = 0;
    if (dwarf_get_fde_info_for_all_regs3(fde, pc, &table, &rowPc, nullptr) != DW_DLV_OK) return 0;
    for (U32 k = 0; vfp && k < ELF_FRAME_VFP_RULES; k++) {
        const U32 single = ELF_DWARF_REG_S0 + k;
        const U32 pair = ELF_DWARF_REG_D0 + k / 2;
        vfp[k] = _ConvertRegRule(rules[single], single);
        if (vfp[k].kind != ELF_LOC_REG || vfp[k].reg != single) continue;
        // No rule of its own: its double's, the upper single 4 bytes on.
        const ELF_SYM_LOC d = _ConvertRegRule(rules[pair], pair);
        if (d.kind == ELF_LOC_MEM_CFA_OFFSET) {
            vfp[k] = d;
            vfp[k].offset += I32(4 * (k % 2));
        } else if (d.kind != ELF_LOC_REG || d.reg != pair) {
            vfp[k] = d;
        }
    }
    for (U32 c = 0; c < ELF_FRAME_REG_RULES; c++) {
        if (c == kSpColumn) {
            Dwarf_Regtable_Entry3 cfa = table.rt3_cfa_rule;
            cfa.dw_offset_or_block_len = (Dwarf_Unsigned)((Dwarf_Signed)cfa.dw_offset_or_block_len *
                                                          (Dwarf_Signed)file->cfaOffsetFactor);
            out[c] = _ConvertRegRule(cfa, c);
        } else {
            out[c] = _ConvertRegRule(rules[c], c);
        }
    }
    return ELF_FRAME_REG_RULES;
}

ELF_SYM_LOC _GetCfaRule(ELF_FILE* file, U32 pc)
{
    if (!_IsFileInTable(file)) return _NoLocation();
    if (file->cfaCacheValid && file->cfaCachePc == pc) return file->cfaCacheRule;
    if (!file->fdeList) return _NoLocation();
    const Dwarf_Fde fde = _FindFde(file, pc);
    U32 start = 0, end = 0;
    if (!fde || !_FdeRange(fde, &start, &end) || pc < start || pc >= end ||
        !_IsFdeSafe(fde, ELF_DwarfGetLengthSize(file)))
        return _NoLocation();
    Dwarf_Regtable_Entry3 rule = {};
    Dwarf_Small valueType = 0;
    Dwarf_Signed offsetRelevant = 0, reg = 0, offset = 0;
    Dwarf_Ptr block = nullptr;
    Dwarf_Addr rowPc = 0;
    if (dwarf_get_fde_info_for_cfa_reg3(fde, pc, &valueType, &offsetRelevant, &reg, &offset, &block, &rowPc,
                                        nullptr) != DW_DLV_OK)
        return _NoLocation();
    rule.dw_offset_relevant = (Dwarf_Small)offsetRelevant;
    rule.dw_value_type = valueType;
    rule.dw_regnum = (Dwarf_Half)reg;
    rule.dw_offset_or_block_len = (Dwarf_Unsigned)offset;
    rule.dw_block_ptr = block;
    file->cfaCacheRule = _ConvertRegRule(rule, kSpColumn);
    file->cfaCachePc = pc;
    file->cfaCacheValid = true;
    return file->cfaCacheRule;
}

// ---------------------------------------------------------------------------------------------
// Stack usage

int _GetFdeMaxCfaOffset(ELF_FILE* file, U32 pc)
{
    if (!_IsFileInTable(file)) return -1;
    if (!file->fdeList) {
        _ReportDwarfError("No entry found", "dwarf_get_fde_at_pc", _GetDwarfErrorContext());
        return -1;
    }
    const Dwarf_Fde fde = _FindFde(file, pc);
    if (!fde) return -1;

    I64 daf = 1;
    Dwarf_Cie cie = nullptr;
    if (dwarf_get_cie_of_fde(fde, &cie, nullptr) == DW_DLV_OK && cie) _CieDataAlign(cie, &daf);
    Dwarf_Ptr instrs = nullptr;
    Dwarf_Unsigned length = 0;
    if (dwarf_get_fde_instr_bytes(fde, &instrs, &length, nullptr) != DW_DLV_OK) return -1;
    return _GetInstrMaxCfaOffset((const U8*)instrs, length, daf);
}

// Walks call-frame instructions keeping the CFA offset; the largest distance from 0 it reaches.
// The walk ends with the block or at an instruction whose operands cannot be read.
int _GetInstrMaxCfaOffset(const U8* instrs, U64 length, I64 daf)
{
    I32 cfaOffset = 0, maxOffset = 0, minOffset = 0;
    _WalkFrameInstrs(instrs, length, 4, [&](const FRAME_INSTR& in) {
        switch (in.op) {
        case DW_CFA_def_cfa:
        case DW_CFA_def_cfa_offset:
            cfaOffset = (I32)in.value;
            break;
        case DW_CFA_def_cfa_sf:
        case DW_CFA_def_cfa_offset_sf:
            cfaOffset = (I32)(in.signedValue * daf);
            break;
        default:
            break;
        }
        if (cfaOffset > maxOffset) maxOffset = cfaOffset;
        if (cfaOffset < minOffset) minOffset = cfaOffset;
        return true;
    });
    I64 high = maxOffset, low = -(I64)minOffset;
    return (int)(high > low ? high : low);
}

// ---------------------------------------------------------------------------------------------
// Public

int ELF_GetFrameVfpRules(U32 pc, ELF_SYM_LOC* out)
{
    ELF_FILE* file = _GetCurrentFile();
    if (!_IsFileLoaded(file) || !out) return 0;
    if (_HasRelocations()) pc = ELF_LoadToLinkAddr(pc, 1, 0);
    ELF_SYM_LOC rules[ELF_FRAME_REG_RULES];
    // The saved registers' places are offsets from the CFA: no address to translate.
    return _GetFrameRegRules(file, pc, rules, out) ? ELF_FRAME_VFP_RULES : 0;
}

int ELF_GetFrameRegRules(U32 pc, ELF_SYM_LOC* out)
{
    ELF_FILE* file = _GetCurrentFile();
    if (!_IsFileLoaded(file) || !out) return 0;
    bool relocate = _HasRelocations();
    if (relocate) pc = ELF_LoadToLinkAddr(pc, 1, 0);
    ELF_SYM_LOC rules[ELF_FRAME_REG_RULES];
    int count = _GetFrameRegRules(file, pc, rules, nullptr);
    if (count == 0) return 0;
    for (int i = 0; i < count; i++) {
        // A rule without an address keeps 0 rather than the translation of address 0.
        if (relocate && rules[i].address) rules[i].address = ELF_LinkToLoadAddr(rules[i].address, 1, 0);
        if (relocate && rules[i].innerAddress)
            rules[i].innerAddress = ELF_LinkToLoadAddr(rules[i].innerAddress, 1, 0);
        out[i] = rules[i];
    }
    return count;
}
