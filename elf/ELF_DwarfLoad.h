#pragma once

// What the files of the DWARF load share beyond ELF_Internal.h: the load's state and the walk's
// marks in the DIE table.

#include "elf/ELF_Internal.h"

#include <memory>
#include <unordered_map>
#include <vector>

// DIEs handed to callers outside the DIE table, with the file they belong to. libdwarf gives no
// way from a DIE back to its debug handle.
extern std::unordered_map<Dwarf_Die, ELF_FILE*> _looseDies;
// The file whose debug information is being loaded: every DIE seen during the load is its own.
extern ELF_FILE* _loadingFile;
// The sections the DIE scanner reads during a load; no info section where it is not to be used.
// Set before the unit readers start and cleared after they end.
extern ELF_DIE_SCAN_SECTIONS _scanSections;

// libdwarf hands an error handler an error of its own making and forgets it; with allocation
// tracking off (see _ParseDwarf) only the handler can free it.
void _FreeHandledError(Dwarf_Error error);

inline bool _IsTypeUnit(const ELF_DWARF_UNIT& unit)
{
    return unit.unitType == DW_UT_type || unit.unitType == DW_UT_split_type;
}
const ELF_DWARF_UNIT* _FindUnit(const ELF_FILE* file, U32 dieOffset, bool isInfo);

// The DIE table's value for a DIE that is kept but not held as a libdwarf object: odd, so never a
// DIE's address, and telling the section apart.
inline U64 _DieMark(bool isInfo)
{
    return isInfo ? 1 : 3;
}
inline bool _IsDieMark(U64 value)
{
    return value == 1 || value == 3;
}

// The walk's list of kept DIEs holding the id, or nullptr. Once the lists are indexed, the place
// of a kept DIE is the count of kept DIEs before it.
const ELF_VECTOR<U64>* _FindWalkKept(const ELF_FILE* file, U32 id, U64* entry);
void _RecordSpecification(ELF_FILE* file, Dwarf_Die die, U32 id, bool isInfo);
// Keeps a DIE handed out outside the DIE table with its file.
void _KeepLoose(Dwarf_Die die, ELF_FILE* file);

const int kMaxArtificialDepth = 5; // as the attribute following of _CreateDieAttrEx

// DW_AT_artificial as attributes are followed, from the given following depth.
bool _ArtificialAlong(Dwarf_Die die, int depth);
bool _IsArtificial(Dwarf_Die die);
inline bool _IsFuncTag(U16 tag)
{
    return tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine;
}
inline bool _IsAggregateTag(U16 tag)
{
    return tag == DW_TAG_class_type || tag == DW_TAG_structure_type || tag == DW_TAG_union_type ||
           tag == DW_TAG_enumeration_type;
}
// Marks a DIE seen by the walk; true the first time.
bool _MarkVisited(ELF_FILE* file, U32 offset, bool isInfo);
void _RecordWalkParent(ELF_FILE* file, U32 id, U32 parentOff);
// A definition refers to its declaration through DW_AT_specification: both directions recorded.
void _RecordSpecificationRef(ELF_FILE* file, U32 ref, U32 id, bool isInfo);

// What the lists need of one DIE: its place in the tree and the attributes of its own that
// choose the lists. Reading it needs only a debug handle, so units are read on any thread.
struct ELF_WALK_FACT
{
    U32 offset;
    U32 parentOff; // 0 for the unit DIE
    U32 funcOff;   // innermost enclosing function, or ELF_NO_FUNC_OFFSET
    U32 specRef;   // DW_AT_specification's offset, 0 if none
    U32 originRef; // DW_AT_abstract_origin's offset where given as a plain reference, else 0
    U32 name;      // DW_AT_name as a unit reader read it: 0 not read, 1 none, else 2 + its place in names
    U16 tag;
    U16 flags; // ELF_FACT_*
};

enum : U16
{
    ELF_FACT_DECLARATION = 1,    // DW_AT_declaration set
    ELF_FACT_ARTIFICIAL_OWN = 2, // DW_AT_artificial on the DIE itself
    ELF_FACT_ARTIFICIAL = 4,     // and set
    ELF_FACT_SPECIFICATION = 8,  // has DW_AT_specification
    ELF_FACT_ORIGIN = 16,        // has DW_AT_abstract_origin
    ELF_FACT_BYTE_SIZE_OWN = 32, // DW_AT_byte_size on the DIE itself
    ELF_FACT_BYTE_SIZE = 64,     // and not 0
    ELF_FACT_SIZED = 128,        // byte size, or else bit size / 8, not 0
    ELF_FACT_EXTENSION = 256,    // DW_AT_extension set
    ELF_FACT_SPEC_REF = 512,     // DW_AT_specification is a plain reference (specRef)
    ELF_FACT_PC_KNOWN = 1024,    // own DW_AT_low_pc, DW_AT_high_pc and DW_AT_ranges looked up
    ELF_FACT_PC = 2048,          // and one of them present
    ELF_FACT_MAIN = 4096,        // a subprogram with DW_AT_main_subprogram
};

// The address ranges of one function or inlined instance as decoded with its unit.
struct ELF_UNIT_RANGES
{
    U32 offset;
    U32 first; // in ELF_UNIT_FACTS::ranges
    U32 count;
    bool found;
};

// The facts of a unit live from its read to their entry into the file's lists: the large ones
// are not left in the readers' heaps.
typedef std::vector<ELF_WALK_FACT, ELF_LARGE_ALLOCATOR<ELF_WALK_FACT>> ELF_FACT_LIST;

// The DIEs of one unit in walk order; result -1 where the walk met a broken tree.
struct ELF_UNIT_FACTS
{
    ELF_FACT_LIST dies;
    ELF_LARGE_VECTOR<ELF_UNIT_RANGES> rangeDies;
    ELF_LARGE_VECTOR<ELF_ADDR_RANGE> ranges;
    // The texts of the DIEs' names: in the file's sections where the scanner read them, else
    // copies of what libdwarf read, held by ownNames.
    ELF_LARGE_VECTOR<const char*> names;
    std::vector<std::unique_ptr<char[]>> ownNames;
    int result = 0;
    bool isInfo = true;
};

void _ReadUnitFacts(Dwarf_Debug dbg, Dwarf_Die unitDie, ELF_UNIT_FACTS* out, bool* readerFailed);
void _ReadUnitFactsPart(Dwarf_Debug dbg, Dwarf_Die unitDie, Dwarf_Die first, U32 end, ELF_UNIT_FACTS* out,
                        bool* readerFailed);
void _NoteRangelessDies(ELF_UNIT_FACTS* out);
bool _ScanUnitAlone(Dwarf_Debug dbg, const ELF_DWARF_UNIT& unit, ELF_UNIT_FACTS* out, bool* readerFailed);
void _ReserveForParts(ELF_UNIT_FACTS* whole, const std::vector<std::unique_ptr<ELF_UNIT_FACTS>>& parts);
void _AppendFactsPart(ELF_UNIT_FACTS* whole, ELF_UNIT_FACTS& part);
int _ParseDebugInfoForCU(ELF_FILE* file, Dwarf_Die unitDie, const ELF_UNIT_FACTS* facts);
