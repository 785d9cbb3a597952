// A function's definition found before the debug information is loaded: the symbol table gives
// its address, the address table (".debug_aranges") the one unit holding it, and a walk of that
// unit's top-level DIEs and its line table header the rest. It runs on a debug handle of its own
// that lives only for the search, so the load that follows is untouched by it.

#include "elf/ELF_Internal.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Errors only end the search: the load reports them when it reads the same data.
void _AheadErrorHandler(Dwarf_Error error, Dwarf_Ptr argument)
{
    *(bool*)argument = true;
    if (error) dwarf_dealloc(nullptr, error, DW_DLA_ERROR);
}

// Offset of the compilation unit DIE whose address table entry covers address; where lines is
// given, the table's ranges of that unit and of the others too.
bool _FindUnitOfAddr(Dwarf_Debug dbg, U32 address, Dwarf_Off* unitOffset, ELF_FUNC_AHEAD_LINES* lines)
{
    Dwarf_Arange* aranges = nullptr;
    Dwarf_Signed count = 0;
    if (dwarf_get_aranges(dbg, &aranges, &count, nullptr) != DW_DLV_OK) return false;
    bool found = false;
    Dwarf_Arange arange = nullptr;
    if (dwarf_get_arange(aranges, (Dwarf_Unsigned)count, address, &arange, nullptr) == DW_DLV_OK)
        found = dwarf_get_cu_die_offset(arange, unitOffset, nullptr) == DW_DLV_OK;
    for (Dwarf_Signed i = 0; i < count; i++) {
        Dwarf_Unsigned segment = 0, segmentSize = 0, length = 0;
        Dwarf_Addr start = 0;
        Dwarf_Off unit = 0;
        if (found && lines &&
            dwarf_get_arange_info_b(aranges[i], &segment, &segmentSize, &start, &length, &unit, nullptr) ==
                DW_DLV_OK &&
            length != 0) {
            const std::pair<U32, U32> range((U32)start, (U32)std::min<U64>(start + length, 0xFFFFFFFFull));
            (unit == *unitOffset ? lines->unitRanges : lines->otherRanges).push_back(range);
        }
        dwarf_dealloc(dbg, aranges[i], DW_DLA_ARANGE);
    }
    dwarf_dealloc(dbg, aranges, DW_DLA_LIST);
    return found;
}

// The DIE's low and high address (past the end) where it has both.
bool _LowHigh(Dwarf_Die die, Dwarf_Addr* low, Dwarf_Addr* high)
{
    Dwarf_Half form = 0;
    enum Dwarf_Form_Class formClass = DW_FORM_CLASS_UNKNOWN;
    if (dwarf_lowpc(die, low, nullptr) != DW_DLV_OK ||
        dwarf_highpc_b(die, high, &form, &formClass, nullptr) != DW_DLV_OK)
        return false;
    if (formClass != DW_FORM_CLASS_ADDRESS) *high += *low;
    return true;
}

// Whether the unit may hold address: a unit DIE with a low and high pc says so, one with ranges is
// searched.
bool _MayHoldAddr(Dwarf_Die unitDie, U32 address)
{
    Dwarf_Addr low = 0, high = 0;
    if (_LowHigh(unitDie, &low, &high) && address >= low && address < high) return true;
    return _HasAttribute(unitDie, DW_AT_ranges);
}

// An unsigned constant the DIE holds itself, not by reference to another DIE.
bool _OwnNumber(Dwarf_Die die, Dwarf_Half attr, U64* value)
{
    Dwarf_Attribute a = nullptr;
    if (dwarf_attr(die, attr, &a, nullptr) != DW_DLV_OK) return false;
    Dwarf_Half form = 0;
    bool ok = dwarf_whatform(a, &form, nullptr) == DW_DLV_OK;
    if (ok && (form == DW_FORM_implicit_const || form == DW_FORM_sdata)) {
        Dwarf_Signed number = 0;
        ok = dwarf_formsdata(a, &number, nullptr) == DW_DLV_OK && number >= 0;
        *value = (U64)number;
    } else if (ok && (form == DW_FORM_data1 || form == DW_FORM_data2 || form == DW_FORM_data4 ||
                      form == DW_FORM_data8 || form == DW_FORM_udata)) {
        Dwarf_Unsigned number = 0;
        ok = dwarf_formudata(a, &number, nullptr) == DW_DLV_OK;
        *value = number;
    } else {
        ok = false;
    }
    dwarf_dealloc_attribute(a);
    return ok;
}

// Whether the DIE is the definition of the function at address under the name, with its name,
// declaration file and line its own: the load's answers for such a DIE are these attributes as
// they stand.
bool _IsOwnDefinition(Dwarf_Die die, const char* name, U32 address, U64* fileNo, U64* line, bool* failed)
{
    Dwarf_Half tag = 0;
    if (dwarf_tag(die, &tag, nullptr) != DW_DLV_OK || tag != DW_TAG_subprogram) return false;
    const char* text = _OwnString(die, DW_AT_name, failed);
    if (!text || strcmp(text, name) != 0) return false;
    if (_HasAttribute(die, DW_AT_declaration) || _HasAttribute(die, DW_AT_specification) ||
        _HasAttribute(die, DW_AT_abstract_origin))
        return false;
    Dwarf_Addr low = 0;
    const bool hasLow = dwarf_lowpc(die, &low, nullptr) == DW_DLV_OK;
    if (hasLow ? (U32)low != address : !_HasAttribute(die, DW_AT_ranges)) return false;
    return _OwnNumber(die, DW_AT_decl_file, fileNo) && _OwnNumber(die, DW_AT_decl_line, line);
}

// The one top-level definition of the function in the unit; null where there is none or more.
Dwarf_Die _FindDefinition(Dwarf_Debug dbg, Dwarf_Die unitDie, const char* name, U32 address, U64* fileNo,
                          U64* line, bool* failed)
{
    Dwarf_Die found = nullptr;
    Dwarf_Die child = nullptr;
    if (dwarf_child(unitDie, &child, nullptr) != DW_DLV_OK) return nullptr;
    while (child) {
        U64 f = 0, l = 0;
        if (_IsOwnDefinition(child, name, address, &f, &l, failed)) {
            if (found) {
                dwarf_dealloc_die(found);
                dwarf_dealloc_die(child);
                return nullptr;
            }
            found = child;
            *fileNo = f;
            *line = l;
        }
        Dwarf_Die next = nullptr;
        if (dwarf_siblingof_b(dbg, child, true, &next, nullptr) != DW_DLV_OK) next = nullptr;
        // A damaged sibling reference that does not lead forward ends the walk.
        Dwarf_Off at = 0, nextAt = 0;
        if (next && (dwarf_dieoffset(child, &at, nullptr) != DW_DLV_OK ||
                     dwarf_dieoffset(next, &nextAt, nullptr) != DW_DLV_OK || nextAt <= at)) {
            dwarf_dealloc_die(next);
            next = nullptr;
        }
        if (child != found) dwarf_dealloc_die(child);
        child = next;
    }
    return found;
}

// The unit DIE offsets to search for the function: the one the address table gives, else (a
// program without that table) each unit that may hold the address, in order.
std::vector<Dwarf_Off> _UnitsToSearch(Dwarf_Debug dbg, U32 address, ELF_FUNC_AHEAD_LINES* lines)
{
    Dwarf_Off offset = 0;
    if (_FindUnitOfAddr(dbg, address, &offset, lines)) return {offset};
    std::vector<Dwarf_Off> units;
    Dwarf_Unsigned next = 0;
    Dwarf_Half unitType = 0;
    while (dwarf_next_cu_header_d(dbg, true, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, &next, &unitType, nullptr) == DW_DLV_OK) {
        Dwarf_Die unitDie = nullptr;
        if (dwarf_siblingof_b(dbg, nullptr, true, &unitDie, nullptr) != DW_DLV_OK) continue;
        if (dwarf_dieoffset(unitDie, &offset, nullptr) == DW_DLV_OK && _MayHoldAddr(unitDie, address))
            units.push_back(offset);
        dwarf_dealloc_die(unitDie);
    }
    return units;
}

} // namespace

// The defined function symbol of that name, its address with the Thumb bit cleared; false where
// there is none or more than one at different addresses.
bool _FindFuncSymAddr(ELF_FILE* file, const char* name, U32* address)
{
    bool found = false;
    for (U32 i = 0; i < file->symCnt; i++) {
        const ELF32_SYMBOL& sym = file->syms[i];
        const U32 type = sym.st_info & 0xF;
        if ((type != ELF_STT_FUNC && type != ELF_STT_ARM_TFUNC) || sym.st_shndx == ELF_SHN_UNDEF) continue;
        const char* text = ELF_GetSymStrName(file, i);
        if (!text || strcmp(text, name) != 0) continue;
        const U32 value = sym.st_value & ~1u;
        if (found && value != *address) return false;
        *address = value;
        found = true;
    }
    return found;
}

int ELF_FindFuncAhead(ELF_FILE* file, const char* name, ELF_FUNC_AHEAD* out)
{
    return _FindFuncAheadWithLines(file, name, out, nullptr, nullptr);
}

int _FindFuncAheadWithLines(ELF_FILE* file, const char* name, ELF_FUNC_AHEAD* out,
                            ELF_FUNC_AHEAD_LINES* lines, ELF_FUNC_AHEAD_LINES* entryLines)
{
    *out = {};
    if (lines) *lines = {};
    if (entryLines) *entryLines = {};
    const int slot = _GetFileSlot(file);
    U32 address = 0;
    if (slot < 0 || !name || !_FindFuncSymAddr(file, name, &address)) return -1;

    ELF_LINE_HANDLE handle = {};
    handle.access.object = file;
    handle.access.methods = _GetReaderAccessMethods();
    // libdwarf reads the error back through the pointer when the setup fails (a file whose
    // sections it refuses), so the open is given one, as the load's open is.
    Dwarf_Error error = nullptr;
    _UntrackDwarfAllocs();
    if (dwarf_object_init_b(&handle.access, _AheadErrorHandler, &handle.failed, DW_GROUPNUMBER_ANY,
                            &handle.dbg, &error) != DW_DLV_OK) {
        if (error) dwarf_dealloc(nullptr, error, DW_DLA_ERROR);
        return -1;
    }
    int result = -1;
    Dwarf_Off mainUnit = 0;
    for (Dwarf_Off unitOffset : _UnitsToSearch(handle.dbg, address, lines)) {
        Dwarf_Die unitDie = nullptr;
        if (result == 0 || dwarf_offdie_b(handle.dbg, unitOffset, true, &unitDie, nullptr) != DW_DLV_OK)
            continue;
        U64 fileNo = 0, line = 0;
        Dwarf_Die die = _FindDefinition(handle.dbg, unitDie, name, address, &fileNo, &line, &handle.failed);
        ELF_LINE_UNIT unit = {};
        Dwarf_Off offset = 0;
        // The file name as the load gives it: the unit's line table names, numbered from 0 in a
        // version 5 table, else from 1.
        if (die && dwarf_dieoffset(die, &offset, nullptr) == DW_DLV_OK && line <= 0x7FFFFFFF &&
            _ReadLineUnit(file, handle.dbg, unitDie, &unit)) {
            const I64 index = unit.lineVersion >= 5 ? (I64)fileNo : (I64)fileNo - 1;
            if (index >= 0 && index < unit.fileCnt && unit.files && unit.files[index] &&
                strlen(unit.files[index]) < sizeof(out->declFile) && !handle.failed) {
                strcpy(out->declFile, unit.files[index]);
                out->declLine = (int)line;
                out->handle =
                    _MakeSymHandle((U32)slot, ELF_SYM_KIND_DWARF, _GetDieIDByOffset((U32)offset, true));
                Dwarf_Addr low = 0, high = 0;
                if (_LowHigh(die, &low, &high) && high <= 0xFFFFFFFF) {
                    out->low = (U32)low;
                    out->high = (U32)high;
                }
                // Rows only for the unit the address table named: its ranges tell where they hold.
                if (lines && !lines->unitRanges.empty()) {
                    lines->lines.assign(unit.lines.begin(), unit.lines.end());
                    lines->lineNames = std::move(unit.lineNames);
                }
                mainUnit = unitOffset;
                result = 0;
            }
        }
        _FreeLineUnit(unit);
        if (die) dwarf_dealloc_die(die);
        dwarf_dealloc_die(unitDie);
    }
    // The unit the program starts in, where the address table names another than main's.
    Dwarf_Off entryUnit = 0;
    Dwarf_Die entryDie = nullptr;
    if (result == 0 && lines && !lines->lines.empty() && entryLines &&
        _FindUnitOfAddr(handle.dbg, ELF_GetEntryPoint(file), &entryUnit, entryLines) &&
        entryUnit != mainUnit &&
        dwarf_offdie_b(handle.dbg, entryUnit, true, &entryDie, nullptr) == DW_DLV_OK) {
        ELF_LINE_UNIT unit = {};
        if (_ReadLineUnit(file, handle.dbg, entryDie, &unit) && !handle.failed) {
            entryLines->lines.assign(unit.lines.begin(), unit.lines.end());
            entryLines->lineNames = std::move(unit.lineNames);
        }
        _FreeLineUnit(unit);
        dwarf_dealloc_die(entryDie);
    }
    if (entryLines && entryLines->lines.empty()) *entryLines = {};
    dwarf_object_finish(handle.dbg, nullptr);
    return result;
}
