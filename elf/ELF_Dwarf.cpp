// DWARF load: the libdwarf debug handle over the file's own image, one walk over every unit that
// fills the DIE table, the scope maps and the symbol lists, and DIE navigation.

#include "elf/ELF_Internal.h"

#include "elf/ELF_DieScan.h"

#include "app/ByteOrder.h"

#include <QElapsedTimer>
#include <QThread>
#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

namespace {

// Languages newer than this libdwarf's dwarf.h.
enum
{
    kLangCPlusPlus17 = 0x2a,
    kLangCPlusPlus20 = 0x2b,
    kLangC17 = 0x2c,
};

const U32 kListCapacity = 4;
// Units come in order to the loading thread, which waits for the next while a large one is
// read. Two readers keep up with the loading thread, which enters each unit's facts; more read
// sooner on idle cores but cost more CPU time in all: each holds a handle of its own (about 4 to
// 8 MB more on such a program) that builds every unit's context again. On fewer cores there are
// fewer.
const size_t kMaxUnitReaders = 2;
// Units of more DIE bytes than this, and than a sixteenth of all, are read in parts by several
// readers.
const U32 kSplitUnitBytes = 64 * 1024;
const int kMaxArtificialDepth = 5; // as the attribute following of _CreateDieAttrEx

// DIEs handed to callers outside the DIE table, with the file they belong to. libdwarf gives no
// way from a DIE back to its debug handle.
std::unordered_map<Dwarf_Die, ELF_FILE*> _looseDies;
// The file whose debug information is being loaded: every DIE seen during the load is its own.
ELF_FILE* _loadingFile;

// ---------------------------------------------------------------------------------------------
// Object access over the file's image

// The table headers of a DWARF 5 range- or location-list section. This libdwarf frees its
// header list twice when it meets a damaged header, so such a section is not handed to it.
bool _IsListSectionSound(const U8* data, U32 size, bool bigEndian)
{
    U32 pos = 0;
    while (pos < size) {
        if (size - pos < 12) return false;
        U32 length = (U32)ByteOrderLoad(data + pos, 4, bigEndian);
        U32 version = (U32)ByteOrderLoad(data + pos + 4, 2, bigEndian);
        U32 addressSize = data[pos + 6], segmentSize = data[pos + 7];
        U32 offsetCnt = (U32)ByteOrderLoad(data + pos + 8, 4, bigEndian);
        if (length < 8 || length > size - pos - 4 || version != 5 || (addressSize != 4 && addressSize != 8) ||
            segmentSize != 0 || offsetCnt > (length - 8) / 4)
            return false;
        U32 listsStart = pos + 12 + offsetCnt * 4, tableEnd = pos + 4 + length;
        for (U32 i = 0; i < offsetCnt; i++) {
            if ((U32)ByteOrderLoad(data + pos + 12 + i * 4, 4, bigEndian) >= tableEnd - (pos + 12))
                return false;
        }
        if (listsStart > tableEnd) return false;
        pos = tableEnd;
    }
    return true;
}

bool _IsBigEndianFile(ELF_FILE* file)
{
    int encoding = ELF_GetDataEncoding(file);
    return encoding == ELF_ENC_BIG || encoding == ELF_ENC_BE8 || encoding == ELF_ENC_BE32;
}

// A section name libdwarf is not to see: a damaged list section reads as absent.
bool _IsHiddenSection(ELF_FILE* file, U32 index, const char* name, bool log)
{
    if (!name || (strcmp(name, ".debug_rnglists") != 0 && strcmp(name, ".debug_loclists") != 0)) return false;
    const U8* data = nullptr;
    U32 size = 0;
    if (_GetSectionBytes(file, index, &data, &size) < 0 || !data) return false;
    if (_IsListSectionSound(data, size, _IsBigEndianFile(file))) return false;
    if (log) _Log(ELF_LOG_STATUS, "Section %s is damaged and was skipped.", name);
    return true;
}

// Whether the section's bytes lie inside the file; a section without bytes in the file (NOBITS)
// does too. The reader refuses a file whose sections lie outside it, except the null sections.
bool _IsSectionInFile(ELF_FILE* file, U32 index)
{
    const U8* data = nullptr;
    U32 size = 0;
    return file->sections[index].sh_type == ELF_SHT_NOBITS ||
           _GetSectionBytes(file, index, &data, &size) == 0;
}

int _SectionInfo(ELF_FILE* file, Dwarf_Half index, Dwarf_Obj_Access_Section* out, int* error, bool log)
{
    const char* name = nullptr;
    U32 address = 0, size = 0;
    if (index >= file->sections.size() || _GetSectionInfo(file, index, &name, &address, &size) < 0) {
        *error = DW_DLE_ELF_GETSHDR_ERROR;
        return DW_DLV_ERROR;
    }
    const ELF32_SECTION_HEADER& sh = file->sections[index];
    // libdwarf trusts a section's offset and size as given: one that lies outside the file is
    // handed over as an empty null section.
    if (!_IsSectionInFile(file, index)) {
        if (log) _Log(ELF_LOG_WARNING, "Section %u lies outside the file and was left out.", index);
        *out = {};
        out->name = "";
        return DW_DLV_OK;
    }
    if (_IsHiddenSection(file, index, name, log)) name = nullptr;
    out->addr = address;
    out->type = sh.sh_type;
    out->size = size;
    out->name = name ? name : "";
    out->link = sh.sh_link;
    out->info = sh.sh_info;
    out->entrysize = sh.sh_entsize;
    return DW_DLV_OK;
}

int ELF_DwarfGetSectionInfo(void* object, Dwarf_Half index, Dwarf_Obj_Access_Section* out, int* error)
{
    return _SectionInfo((ELF_FILE*)object, index, out, error, true);
}

// The handles of unit readers leave the report of a damaged section to the file's own handle.
int _ReaderSectionInfo(void* object, Dwarf_Half index, Dwarf_Obj_Access_Section* out, int* error)
{
    return _SectionInfo((ELF_FILE*)object, index, out, error, false);
}

Dwarf_Endianness ELF_DwarfGetByteOrder(void* object)
{
    return _IsBigEndianFile((ELF_FILE*)object) ? DW_OBJECT_MSB : DW_OBJECT_LSB;
}

Dwarf_Small ELF_DwarfGetLengthSize(void* object)
{
    return ELF_GetFileClass((ELF_FILE*)object) == ELF_CLASS64 ? 8 : 4;
}

Dwarf_Unsigned ELF_DwarfGetSectionCount(void* object)
{
    return ((ELF_FILE*)object)->sections.size();
}

int ELF_DwarfLoadSection(void* object, Dwarf_Half index, Dwarf_Small** data, int* error)
{
    ELF_FILE* file = (ELF_FILE*)object;
    if (index >= file->sections.size()) {
        *error = DW_DLE_ELF_SECTION_ERROR;
        return DW_DLV_ERROR;
    }
    // libdwarf loads section 0 in place of every section the file lacks, and some of its paths
    // fail badly on an error there: a section left out (see _SectionInfo) has no bytes.
    const U8* bytes = nullptr;
    U32 size = 0;
    if (_GetSectionBytes(file, index, &bytes, &size) < 0 || !bytes) return DW_DLV_NO_ENTRY;
    *data = (Dwarf_Small*)bytes;
    return DW_DLV_OK;
}

constexpr Dwarf_Obj_Access_Methods _AccessMethods(int (*sectionInfo)(void*, Dwarf_Half,
                                                                     Dwarf_Obj_Access_Section*, int*))
{
    return {sectionInfo,
            ELF_DwarfGetByteOrder,
            ELF_DwarfGetLengthSize,
            ELF_DwarfGetLengthSize,
            ELF_DwarfGetSectionCount,
            ELF_DwarfLoadSection,
            nullptr};
}

const Dwarf_Obj_Access_Methods _accessMethods = _AccessMethods(ELF_DwarfGetSectionInfo);
const Dwarf_Obj_Access_Methods _readerAccessMethods = _AccessMethods(_ReaderSectionInfo);

} // namespace

// ---------------------------------------------------------------------------------------------
// Load helpers

ELF_DIE_SCAN_SECTIONS _ScanSectionsOf(ELF_FILE* file)
{
    ELF_DIE_SCAN_SECTIONS s;
    s.bigEndian = _IsBigEndianFile(file);
    struct
    {
        const char* name;
        const U8** data;
        U32* size;
    } wanted[] = {
        {".debug_info", &s.info, &s.infoSize},       {".debug_abbrev", &s.abbrev, &s.abbrevSize},
        {".debug_str", &s.str, &s.strSize},          {".debug_line_str", &s.lineStr, &s.lineStrSize},
        {".debug_ranges", &s.ranges, &s.rangesSize}, {".debug_rnglists", &s.rngLists, &s.rngListsSize},
        {".debug_line", &s.line, &s.lineSize}};
    constexpr U32 kCompressed = 0x800;
    for (const auto& w : wanted) {
        int found = 0;
        for (U32 i = 0; i < file->sections.size(); i++) {
            const char* name = ELF_GetSectionName(file, i);
            if (!name || strcmp(name, w.name) != 0) continue;
            if (++found > 1 || (file->sections[i].sh_flags & kCompressed) ||
                _GetSectionBytes(file, i, w.data, w.size) < 0)
                return {};
            // A list section libdwarf does not see is not read here either.
            if (_IsHiddenSection(file, i, name, false)) {
                *w.data = nullptr;
                *w.size = 0;
            }
        }
    }
    if (!s.info || !s.abbrev) return {};
    return s;
}

namespace {

U32 _SectionSizeByName(ELF_FILE* file, const char* name)
{
    int index = ELF_FindSectionByName(file, name);
    return index < 0 ? 0 : ELF_GetSectionSize(file, (U32)index);
}

bool _CreateTables(ELF_FILE* file)
{
    // Sized from the debug information, small: the walk keeps its DIEs in ordered lists, the
    // tables hold what is found out of walk order or read as objects. All grow as they fill.
    U32 s = _SectionSizeByName(file, ".debug_types") + _SectionSizeByName(file, ".debug_info");
    U32 sparse = _HashPrimeAtLeast(s / 1024 + 1021);
    file->dieTable = _HashCreate(sparse, 8, HASH_VALUES_DIES);
    file->tagTable = _HashCreate(sparse, 8, HASH_VALUES_NUMBERS);
    file->parentTable = _HashCreate(sparse, 8, HASH_VALUES_NUMBERS);
    file->declTable = _HashCreate(sparse, 8, HASH_VALUES_NUMBERS);
    file->defTable = _HashCreate(sparse, 8, HASH_VALUES_NUMBERS);
    U32 infoSize = _SectionSizeByName(file, ".debug_info");
    U32 typesSize = _SectionSizeByName(file, ".debug_types");
    file->visitedInfo.assign(infoSize / 64 + 1, 0);
    file->visitedTypes.assign(typesSize / 64 + 1, 0);
    // The walk's lists reserved for GCC's density (a DIE per 10 to 16 bytes, most of them kept,
    // half of those named), so that they are not copied as they grow; pages not reached are never
    // touched.
    file->walkParents.reserve(s / 10);
    file->walkKeptInfo.reserve(infoSize / 10);
    file->walkKeptTypes.reserve(typesSize / 10);
    file->keptNames.reserve(infoSize / 20);
    // A line row takes at least a byte of its line program: the rows never outgrow this, and
    // they are not copied as they arrive.
    file->lineRecs.reserve(_SectionSizeByName(file, ".debug_line"));
    file->typeNameTable = _HashCreate(sparse, 8, HASH_VALUES_TEXTS);
    file->localVars = new (std::nothrow) ELF_SCOPE_MAP(&file->arena);
    file->members = new (std::nothrow) ELF_SCOPE_MAP(&file->arena);
    file->inheritance = new (std::nothrow) ELF_SCOPE_MAP(&file->arena);
    if (file->localVars) file->localVars->entries.reserve(s / 40);
    file->fileNameTable = _HashCreate(20000, 1, HASH_VALUES_NUMBERS);
    PTR_VECTOR* lists[] = {&file->globalVars, &file->dwarfFuncs, &file->inlineFuncs,
                           &file->types,      &file->namespaces, &file->namespaceExts};
    bool ok = file->dieTable && file->tagTable && file->parentTable && file->declTable && file->defTable &&
              file->typeNameTable && file->localVars && file->members && file->inheritance &&
              file->fileNameTable;
    for (PTR_VECTOR* list : lists) {
        if (_VectorInit(list) < 0)
            ok = false;
        else
            _VectorResize(list, kListCapacity);
    }
    return ok;
}

void _DestroyTable(HASH_TABLE** table)
{
    _HashDestroy(*table);
    *table = nullptr;
}

// Every unit header of one section, in libdwarf's order. A broken header ends the section.
void _CollectUnits(ELF_FILE* file, bool isInfo)
{
    Dwarf_Debug dbg = file->dwarfDebug;
    for (;;) {
        Dwarf_Unsigned length = 0, typeOffset = 0, next = 0;
        Dwarf_Half version = 0, addrSize = 0, lengthSize = 0, extSize = 0, unitType = 0;
        Dwarf_Off abbrevOffset = 0;
        Dwarf_Sig8 signature = {};
        // With an error record to fill: this libdwarf's split-unit lookup reads through the
        // pointer when its index sections are damaged.
        Dwarf_Error error = nullptr;
        int res =
            dwarf_next_cu_header_d(dbg, isInfo, &length, &version, &abbrevOffset, &addrSize, &lengthSize,
                                   &extSize, &signature, &typeOffset, &next, &unitType, &error);
        if (res == DW_DLV_ERROR) {
            _ReportDwarfError(error ? dwarf_errmsg(error) : nullptr, "dwarf_next_cu_header_d",
                              _GetDwarfErrorContext());
            if (error) dwarf_dealloc(dbg, error, DW_DLA_ERROR);
        }
        if (res != DW_DLV_OK) break;
        Dwarf_Die unitDie = nullptr;
        if (dwarf_siblingof_b(dbg, nullptr, isInfo, &unitDie, nullptr) != DW_DLV_OK) continue;
        Dwarf_Off offset = 0;
        if (dwarf_dieoffset(unitDie, &offset, nullptr) == DW_DLV_OK) {
            ELF_DWARF_UNIT unit = {};
            unit.dieOffset = (U32)offset;
            unit.nextOffset = (U32)next;
            Dwarf_Off header = 0, unitLength = 0;
            Dwarf_Error rangeError = nullptr;
            unit.headerKnown = dwarf_die_CU_offset_range(unitDie, &header, &unitLength, &rangeError) == DW_DLV_OK &&
                               header <= offset;
            if (rangeError) dwarf_dealloc(dbg, rangeError, DW_DLA_ERROR);
            unit.headerOffset = unit.headerKnown ? (U32)header : 0;
            unit.version = version;
            unit.unitType = isInfo ? unitType : (U16)DW_UT_type;
            unit.isInfo = isInfo;
            unit.signature = signature;
            file->units.push_back(unit);
        }
        dwarf_dealloc_die(unitDie);
    }
}

bool _IsTypeUnit(const ELF_DWARF_UNIT& unit)
{
    return unit.unitType == DW_UT_type || unit.unitType == DW_UT_split_type;
}

const ELF_DWARF_UNIT* _FindUnit(const ELF_FILE* file, U32 dieOffset, bool isInfo)
{
    for (const ELF_DWARF_UNIT& unit : file->units) {
        if (unit.dieOffset == dieOffset && unit.isInfo == isInfo) return &unit;
    }
    return nullptr;
}

// DW_AT_artificial as attributes are followed, from the given following depth.
bool _ArtificialAlong(Dwarf_Die die, int depth)
{
    bool found = false;
    Dwarf_Attribute a = _CreateDieAttrEx(die, DW_AT_artificial, &found, depth);
    U64 value = a ? _GetAttrValueAsU64(a, &found) : 0;
    _DeallocAttr(a);
    return value != 0;
}

bool _IsArtificial(Dwarf_Die die)
{
    return _ArtificialAlong(die, 0);
}

bool _IsFuncTag(U16 tag)
{
    return tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine;
}

bool _IsAggregateTag(U16 tag)
{
    return tag == DW_TAG_class_type || tag == DW_TAG_structure_type || tag == DW_TAG_union_type ||
           tag == DW_TAG_enumeration_type;
}

// The DIE table's value for a DIE that is kept but not held as a libdwarf object: odd, so never a
// DIE's address, and telling the section apart.
U64 _DieMark(bool isInfo)
{
    return isInfo ? 1 : 3;
}

bool _IsDieMark(U64 value)
{
    return value == 1 || value == 3;
}

// Marks a DIE seen by the walk; true the first time.
bool _MarkVisited(ELF_FILE* file, U32 offset, bool isInfo)
{
    ELF_VECTOR<U64>& bits = isInfo ? file->visitedInfo : file->visitedTypes;
    if (offset / 64 >= bits.size()) bits.resize(offset / 64 + 1, 0);
    const U64 bit = 1ull << (offset % 64);
    if (bits[offset / 64] & bit) return false;
    bits[offset / 64] |= bit;
    return true;
}

void _RecordWalkParent(ELF_FILE* file, U32 id, U32 parentOff)
{
    ELF_VECTOR<U64>& parents = file->walkParents;
    if (parents.empty() || (U32)(parents.back() >> 32) < id)
        parents.push_back((U64)id << 32 | parentOff);
    else
        _HashInsert(file->parentTable, parentOff, id);
}

// The walk's list of kept DIEs holding the id, or nullptr. Once the lists are indexed, the place
// of a kept DIE is the count of kept DIEs before it.
const ELF_VECTOR<U64>* _FindWalkKept(const ELF_FILE* file, U32 id, U64* entry)
{
    const ELF_VECTOR<U64>* lists[] = {&file->walkKeptInfo, &file->walkKeptTypes};
    const U32 biases[] = {ELF_DIE_ID_INFO_BIAS, ELF_DIE_ID_TYPES_BIAS};
    for (int n = 0; n < 2; n++) {
        const ELF_VECTOR<U64>& kept = *lists[n];
        const ELF_VECTOR<U64>& bits = file->walkKeptBits[n];
        if (!bits.empty()) {
            const U32 offset = id - biases[n];
            if (id < biases[n] || offset / 64 >= bits.size()) continue;
            const U64 word = bits[offset / 64];
            const U64 below = (1ull << (offset % 64)) - 1;
            if (!(word >> (offset % 64) & 1)) continue;
            *entry = kept[file->walkKeptRank[n][offset / 64] + _CountBits(word & below)];
            return &kept;
        }
        auto it = std::lower_bound(kept.begin(), kept.end(), (U64)id << 32);
        if (it != kept.end() && (U32)(*it >> 32) == id) {
            *entry = *it;
            return &kept;
        }
    }
    return nullptr;
}

} // namespace

// _FindWalkKept for walkKeptInfo alone.
bool _FindWalkKeptInfo(const ELF_FILE* file, U32 id, U64* entry, size_t* place)
{
    const ELF_VECTOR<U64>& kept = file->walkKeptInfo;
    const ELF_VECTOR<U64>& bits = file->walkKeptBits[0];
    if (!bits.empty()) {
        const U32 offset = id - ELF_DIE_ID_INFO_BIAS;
        if (id < ELF_DIE_ID_INFO_BIAS || offset / 64 >= bits.size()) return false;
        const U64 word = bits[offset / 64];
        if (!(word >> (offset % 64) & 1)) return false;
        *place = file->walkKeptRank[0][offset / 64] + _CountBits(word & ((1ull << (offset % 64)) - 1));
        *entry = kept[*place];
        return true;
    }
    auto it = std::lower_bound(kept.begin(), kept.end(), (U64)id << 32);
    if (it == kept.end() || (U32)(*it >> 32) != id) return false;
    *entry = *it;
    *place = size_t(it - kept.begin());
    return true;
}

namespace {

// The place of a ".debug_info" DIE in walkKeptInfo from the bits the index has just made; false
// where the walk did not keep it. _FindWalkKeptInfo's answer, without its call per DIE.
inline bool _KeptInfoPlace(const ELF_VECTOR<U64>& bits, const ELF_VECTOR<U32>& rank, U32 id, size_t* place)
{
    const U32 offset = id - ELF_DIE_ID_INFO_BIAS;
    if (id < ELF_DIE_ID_INFO_BIAS || offset / 64 >= bits.size()) return false;
    const U64 word = bits[offset / 64];
    if (!(word >> (offset % 64) & 1)) return false;
    *place = rank[offset / 64] + _CountBits(word & ((1ull << (offset % 64)) - 1));
    return true;
}

// Orders name records by id, stably: a least significant digit radix sort over the bytes of the
// ids, skipping bytes all records share.
void _SortNamesById(ELF_VECTOR<ELF_KEPT_NAME>& names)
{
    const size_t count = names.size();
    if (count < 2) return;
    std::vector<ELF_KEPT_NAME> buffer(count);
    ELF_KEPT_NAME* from = names.data();
    ELF_KEPT_NAME* to = buffer.data();
    for (int shift = 0; shift < 32; shift += 8) {
        size_t start[256] = {};
        for (size_t i = 0; i < count; i++)
            start[(from[i].id >> shift) & 0xFF]++;
        if (start[(from[0].id >> shift) & 0xFF] == count) continue;
        size_t at = 0;
        for (size_t& s : start) {
            const size_t n = s;
            s = at;
            at += n;
        }
        for (size_t i = 0; i < count; i++)
            to[start[(from[i].id >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != names.data()) std::copy(from, from + count, names.data());
}

// The inlined instances' relations by their places in walkKeptInfo, once the lists are indexed:
// a bit per place set where either relation list has an entry, and the related offsets of the
// set places in order (0 where a list has none). The lists themselves are no longer needed.
void _IndexInlineRelations(ELF_FILE* file)
{
    const ELF_VECTOR<U64>& origins = file->inlineOrigins;
    const ELF_VECTOR<U64>& parents = file->inlineParents;
    const size_t keptCount = file->walkKeptInfo.size();
    if (keptCount == 0 || (origins.empty() && parents.empty())) return;
    ELF_VECTOR<U64>& bits = file->inlineRelationBits;
    ELF_VECTOR<U32>& rank = file->inlineRelationRank;
    ELF_VECTOR<U32>& originOf = file->inlineRelations[0];
    ELF_VECTOR<U32>& parentOf = file->inlineRelations[1];
    bits.assign(keptCount / 64 + 1, 0);
    originOf.reserve(std::max(origins.size(), parents.size()));
    parentOf.reserve(originOf.capacity());
    size_t o = 0, p = 0;
    while (o < origins.size() || p < parents.size()) {
        const U32 originId = o < origins.size() ? (U32)(origins[o] >> 32) : 0xFFFFFFFF;
        const U32 parentId = p < parents.size() ? (U32)(parents[p] >> 32) : 0xFFFFFFFF;
        const U32 id = std::min(originId, parentId);
        const U32 origin = originId == id ? (U32)origins[o++] : 0;
        const U32 parent = parentId == id ? (U32)parents[p++] : 0;
        size_t place = 0;
        if (!_KeptInfoPlace(file->walkKeptBits[0], file->walkKeptRank[0], id, &place)) continue;
        bits[place / 64] |= 1ull << (place % 64);
        originOf.push_back(origin);
        parentOf.push_back(parent);
    }
    rank.resize(bits.size());
    U32 count = 0;
    for (size_t w = 0; w < bits.size(); w++) {
        rank[w] = count;
        count += _CountBits(bits[w]);
    }
    _ReleaseVector(file->inlineOrigins);
    _ReleaseVector(file->inlineParents);
}

// Indexes the walk's kept DIEs by offset, and orders the name records of the DIEs they inherit
// their names from, once no more are added.
void _IndexWalkKept(ELF_FILE* file)
{
    const ELF_VECTOR<U64>* lists[] = {&file->walkKeptInfo, &file->walkKeptTypes};
    const U32 biases[] = {ELF_DIE_ID_INFO_BIAS, ELF_DIE_ID_TYPES_BIAS};
    for (int n = 0; n < 2; n++) {
        const ELF_VECTOR<U64>& kept = *lists[n];
        ELF_VECTOR<U64>& bits = file->walkKeptBits[n];
        ELF_VECTOR<U32>& rank = file->walkKeptRank[n];
        if (kept.empty()) continue;
        bits.assign(((U32)(kept.back() >> 32) - biases[n]) / 64 + 1, 0);
        for (U64 entry : kept) {
            const U32 offset = (U32)(entry >> 32) - biases[n];
            bits[offset / 64] |= 1ull << (offset % 64);
        }
        rank.resize(bits.size());
        U32 count = 0;
        for (size_t w = 0; w < bits.size(); w++) {
            rank[w] = count;
            count += _CountBits(bits[w]);
        }
    }
    _IndexInlineRelations(file);
    file->dieRanges.IndexKept(file);
    const ELF_VECTOR<ELF_KEPT_NAME>& names = file->keptNames;
    ELF_VECTOR<U32>& blocks = file->keptNameBlocks;
    blocks.assign(names.empty() ? 0 : (names.back().id >> ELF_KEPT_NAME_BLOCK_BITS) + 2, 0);
    for (size_t b = 0, n = 0; b < blocks.size(); b++) {
        while (n < names.size() && names[n].id >> ELF_KEPT_NAME_BLOCK_BITS < b)
            n++;
        blocks[b] = (U32)n;
    }
    // A kept DIE has a record of its own; several DIEs may inherit from one, whose records are
    // alike.
    ELF_VECTOR<ELF_KEPT_NAME>& sources = file->sourceNames;
    std::erase_if(sources, [file](const ELF_KEPT_NAME& entry) {
        size_t place = 0;
        return _KeptInfoPlace(file->walkKeptBits[0], file->walkKeptRank[0], entry.id, &place);
    });
    _SortNamesById(sources);
    sources.erase(std::unique(sources.begin(), sources.end(),
                              [](const ELF_KEPT_NAME& a, const ELF_KEPT_NAME& b) { return a.id == b.id; }),
                  sources.end());
}

// DW_AT_specification as a section offset; 0 where absent or a type signature.
U32 _SpecificationRef(Dwarf_Die die, bool* present)
{
    Dwarf_Bool has = false;
    *present = dwarf_hasattr(die, DW_AT_specification, &has, nullptr) == DW_DLV_OK && has;
    Dwarf_Attribute attr = nullptr;
    if (!*present || dwarf_attr(die, DW_AT_specification, &attr, nullptr) != DW_DLV_OK) return 0;
    Dwarf_Off ref = 0;
    Dwarf_Half form = 0;
    dwarf_whatform(attr, &form, nullptr);
    if (form == DW_FORM_ref_sig8 || dwarf_global_formref(attr, &ref, nullptr) != DW_DLV_OK) ref = 0;
    dwarf_dealloc_attribute(attr);
    return (U32)ref;
}

// A definition refers to its declaration through DW_AT_specification: both directions recorded.
void _RecordSpecificationRef(ELF_FILE* file, U32 ref, U32 id, bool isInfo)
{
    if (!ref) return;
    _HashInsert(file->declTable, ref, id);
    _HashInsert(file->defTable, id - (isInfo ? ELF_DIE_ID_INFO_BIAS : ELF_DIE_ID_TYPES_BIAS),
                _GetDieIDByOffset(ref, isInfo));
}

void _RecordSpecification(ELF_FILE* file, Dwarf_Die die, U32 id, bool isInfo)
{
    bool present = false;
    _RecordSpecificationRef(file, _SpecificationRef(die, &present), id, isInfo);
}

void _KeepLoose(Dwarf_Die die, ELF_FILE* file)
{
    if (die && file) _looseDies[die] = file;
}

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

std::atomic<int> _loadThreads{0};
// Compilation units of fewer bytes than this are read on the loading thread alone. Such a load
// takes a few milliseconds of one core; its helpers would cost a thread start, a hand-over per
// unit and a join each, every one a wait for a free core on a loaded machine.
constexpr U64 kThreadedLoadBytes = 64 * 1024;
std::atomic<bool> _dieScan{true};
// The sections the DIE scanner reads during a load; no info section where it is not to be used.
// Set before the unit readers start and cleared after they end.
ELF_DIE_SCAN_SECTIONS _scanSections;
std::atomic<U32> _splitUnitBytes{0}; // 0: by the units' sizes

// libdwarf hands an error handler an error of its own making and forgets it; with allocation
// tracking off (see _ParseDwarf) only the handler can free it.
void _FreeHandledError(Dwarf_Error error)
{
    if (error) dwarf_dealloc(nullptr, error, DW_DLA_ERROR);
}

// The unit readers' error handler only notes that the unit read went wrong: that unit is read
// again on the file's own handle, which reports the error.
void _ReaderErrorHandler(Dwarf_Error error, Dwarf_Ptr argument)
{
    *(bool*)argument = true;
    _FreeHandledError(error);
}

// Set while the file's handle reads a unit's facts as a reader would: its errors are only noted
// there, as a reader's handle notes them.
thread_local bool* _quietFailed = nullptr;

// The facts of a unit as a unit reader reads them (names and address ranges included), read on
// the file's own handle where no reader thread runs; nullptr where the read meets an error, which
// the handle's own handler then reports when the unit is read again.
std::unique_ptr<ELF_UNIT_FACTS> _ReadUnitFactsHere(ELF_FILE* file, const ELF_DWARF_UNIT& unit,
                                                   Dwarf_Die unitDie)
{
    Dwarf_Debug dbg = file->dwarfDebug;
    bool failed = false;
    _quietFailed = &failed;
    auto facts = std::make_unique<ELF_UNIT_FACTS>();
    if (unit.nextOffset > unit.dieOffset) facts->dies.reserve((unit.nextOffset - unit.dieOffset) / 10 + 16);
    _ReadUnitFacts(dbg, unitDie, facts.get(), &failed);
    if (!failed && facts->result == 0) _NoteRangelessDies(facts.get());
    _quietFailed = nullptr;
    if (failed) facts.reset();
    return facts;
}

// Wakes the loading thread when any reader has finished a unit, so that it takes whichever work
// is ready: the facts of the next unit or the line program of the next unit.
class LoadSignal
{
public:
    void Notify()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_generation++;
        }
        m_changed.notify_all();
    }
    U64 Generation()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_generation;
    }
    // Returns once a reader has finished a unit after Generation() gave `seen`.
    void WaitPast(U64 seen)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_generation != seen; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    U64 m_generation = 0;
};

// Reads the facts of the compilation units on worker threads, each with its own debug handle
// over the file's image, a bounded number of units ahead of the one taken last. The handles are
// made and finished on the loading thread.
class UnitReader
{
public:
    UnitReader(ELF_FILE* file, std::vector<const ELF_DWARF_UNIT*> units, int threads, LoadSignal* signal)
        : m_units(std::move(units)), m_signal(signal)
    {
        size_t workers = threads > 1 ? std::min<size_t>((size_t)threads - 1, kMaxUnitReaders) : 0;
        workers = std::min(workers, m_units.size() > 1 ? m_units.size() : 0);
        m_window = std::max<size_t>(4, workers * 4);
        m_slots.resize(m_units.size());
        for (const ELF_DWARF_UNIT* unit : m_units)
            m_unitBytes += unit->nextOffset > unit->dieOffset ? unit->nextOffset - unit->dieOffset : 0;
        m_workers = std::vector<Worker>(workers);
        for (Worker& worker : m_workers) {
            worker.access.object = file;
            worker.access.methods = &_readerAccessMethods;
            if (dwarf_object_init_b(&worker.access, _ReaderErrorHandler, &worker.failed, DW_GROUPNUMBER_ANY,
                                    &worker.dbg, nullptr) != DW_DLV_OK)
                worker.dbg = nullptr;
            else
                m_running++;
        }
        m_started = m_running;
        for (Worker& worker : m_workers) {
            if (worker.dbg) worker.thread = std::thread(&UnitReader::Run, this, &worker);
        }
    }

    ~UnitReader()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_work.notify_all();
        for (Worker& worker : m_workers) {
            if (worker.thread.joinable()) worker.thread.join();
            if (worker.dbg) dwarf_object_finish(worker.dbg, nullptr);
        }
    }

    UnitReader(const UnitReader&) = delete;
    UnitReader& operator=(const UnitReader&) = delete;

    // Whether units are read on other threads.
    bool Threaded() const { return m_started > 0; }

    // Whether Take(n) returns without waiting.
    bool Ready(size_t n)
    {
        if (m_started == 0) return true;
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_slots[n].done || m_running == 0;
    }

    // The facts of unit n once read; nullptr when the unit is to be read on the file's handle.
    std::unique_ptr<ELF_UNIT_FACTS> Take(size_t n)
    {
        if (m_started == 0) return nullptr;
        std::unique_lock<std::mutex> lock(m_mutex);
        WakeReaders(n);
        m_taken = n;
        m_done.wait(lock, [&] { return m_slots[n].done || m_running == 0; });
        return std::move(m_slots[n].facts);
    }

private:
    // Taking unit n moves the window of units read ahead on: as many readers are woken as units
    // came into it. Called with m_mutex held, before m_taken becomes n.
    void WakeReaders(size_t n)
    {
        if (n <= m_taken) return;
        if (n - m_taken == 1)
            m_work.notify_one();
        else
            m_work.notify_all();
    }

    struct Worker
    {
        Dwarf_Obj_Access_Interface access = {};
        Dwarf_Debug dbg = nullptr;
        bool failed = false; // written by the handle's error handler on the worker's thread
        std::thread thread;
    };
    struct Slot
    {
        std::unique_ptr<ELF_UNIT_FACTS> facts;
        bool done = false;
        // A unit read in parts: the facts of each part, the parts not read yet, and whether any
        // part's read failed.
        std::vector<std::unique_ptr<ELF_UNIT_FACTS>> parts;
        size_t partsLeft = 0;
        bool partFailed = false;
    };
    // A run of a unit's top-level DIEs: from the one at `first` (0: the unit DIE and its first
    // child) up to the one at `end` (0: to the last).
    struct Part
    {
        size_t unit;
        size_t index;
        U32 first;
        U32 end;
    };

    // The offsets of the unit's top-level DIEs where the unit is to be read in parts, each part
    // starting at one of them; empty where it is read whole. A large unit read whole would keep
    // the loading thread waiting while the other readers run out of units in the window.
    std::vector<U32> SplitPoints(Worker* worker, Dwarf_Die unitDie, const ELF_DWARF_UNIT& unit)
    {
        std::vector<U32> points;
        const U32 size = unit.nextOffset > unit.dieOffset ? unit.nextOffset - unit.dieOffset : 0;
        if (!MaySplit(unit) || !_HasChildren(unitDie)) return points;
        const U32 partBytes = std::max<U32>(SplitBytes() / 2, size / U32(m_workers.size() * 4));
        Dwarf_Die die = nullptr;
        if (dwarf_child(unitDie, &die, nullptr) != DW_DLV_OK) return points;
        U32 partStart = _GetDieOffset(die);
        for (;;) {
            Dwarf_Die sibling = nullptr;
            const int res = dwarf_siblingof_b(worker->dbg, die, unit.isInfo, &sibling, nullptr);
            dwarf_dealloc_die(die);
            if (res != DW_DLV_OK) break;
            die = sibling;
            const U32 offset = _GetDieOffset(die);
            if (offset <= partStart) {
                // Offsets must rise: a broken tree is read whole, as the walk reads it.
                dwarf_dealloc_die(die);
                points.clear();
                break;
            }
            if (offset - partStart >= partBytes && unit.nextOffset - offset >= partBytes / 2) {
                points.push_back(offset);
                partStart = offset;
            }
        }
        return points;
    }

    // Reads one part of a unit; the reader finishing the last part puts the unit's facts together.
    void ReadPart(Worker* worker, const Part& part)
    {
        const ELF_DWARF_UNIT& unit = *m_units[part.unit];
        auto facts = std::make_unique<ELF_UNIT_FACTS>();
        const U32 bytes =
            (part.end ? part.end : unit.nextOffset) - (part.first ? part.first : unit.dieOffset);
        facts->dies.reserve(bytes / 10 + 16);
        worker->failed = false;
        Dwarf_Die unitDie = nullptr, first = nullptr;
        if (dwarf_offdie_b(worker->dbg, unit.dieOffset, unit.isInfo, &unitDie, nullptr) == DW_DLV_OK &&
            (!part.first ||
             dwarf_offdie_b(worker->dbg, part.first, unit.isInfo, &first, nullptr) == DW_DLV_OK)) {
            _ReadUnitFactsPart(worker->dbg, unitDie, first, part.end, facts.get(), &worker->failed);
        } else {
            worker->failed = true;
        }
        if (unitDie) dwarf_dealloc_die(unitDie);
        bool last = false;
        Slot& slot = m_slots[part.unit];
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (worker->failed || facts->result != 0) slot.partFailed = true;
            slot.parts[part.index] = std::move(facts);
            last = --slot.partsLeft == 0;
        }
        if (!last) return;
        // The other readers are done with this slot's parts.
        std::unique_ptr<ELF_UNIT_FACTS> whole;
        if (!slot.partFailed) {
            _ReserveForParts(slot.parts[0].get(), slot.parts);
            whole = std::move(slot.parts[0]);
            for (size_t i = 1; i < slot.parts.size(); i++)
                _AppendFactsPart(whole.get(), *slot.parts[i]);
            _NoteRangelessDies(whole.get());
        }
        std::vector<std::unique_ptr<ELF_UNIT_FACTS>>().swap(slot.parts);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            slot.facts = std::move(whole);
            slot.done = true;
        }
        m_done.notify_all();
        m_signal->Notify();
    }

    // Only a unit large against the whole is worth the walk over its top-level DIEs: among units
    // of like sizes the readers keep each other busy.
    U32 SplitBytes() const
    {
        return _splitUnitBytes.load() ? _splitUnitBytes.load() : std::max<U32>(kSplitUnitBytes, m_unitBytes / 16);
    }

    // Whether the unit may be read in parts, where libdwarf's walk over its top-level DIEs finds
    // places to split it (SplitPoints).
    bool MaySplit(const ELF_DWARF_UNIT& unit) const
    {
        const U32 size = unit.nextOffset > unit.dieOffset ? unit.nextOffset - unit.dieOffset : 0;
        return m_workers.size() >= 2 && size >= SplitBytes();
    }

    // Reads unit n whole, or splits it and reads its first part.
    void ReadUnit(Worker* worker, size_t n)
    {
        const ELF_DWARF_UNIT& unit = *m_units[n];
        if (!MaySplit(unit)) {
            // Most units are read by the scanner alone: the handle then makes no record of the
            // unit (nor of every unit before it), which its libdwarf reads would need first.
            auto facts = std::make_unique<ELF_UNIT_FACTS>();
            if (unit.nextOffset > unit.dieOffset)
                facts->dies.reserve((unit.nextOffset - unit.dieOffset) / 10 + 16);
            worker->failed = false;
            if (_ScanUnitAlone(worker->dbg, unit, facts.get(), &worker->failed)) {
                if (!worker->failed && facts->result == 0) _NoteRangelessDies(facts.get());
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    if (!worker->failed) m_slots[n].facts = std::move(facts);
                    m_slots[n].done = true;
                }
                m_done.notify_all();
                m_signal->Notify();
                return;
            }
        }
        Dwarf_Die unitDie = nullptr;
        std::vector<U32> points;
        if (dwarf_offdie_b(worker->dbg, unit.dieOffset, unit.isInfo, &unitDie, nullptr) == DW_DLV_OK) {
            worker->failed = false;
            points = SplitPoints(worker, unitDie, unit);
            if (worker->failed) points.clear();
        }
        if (!points.empty()) {
            dwarf_dealloc_die(unitDie);
            Slot& slot = m_slots[n];
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                slot.parts.resize(points.size() + 1);
                slot.partsLeft = points.size() + 1;
                for (size_t i = 0; i < points.size(); i++)
                    m_parts.push_back({n, i + 1, points[i], i + 1 < points.size() ? points[i + 1] : 0});
            }
            m_work.notify_all();
            ReadPart(worker, {n, 0, 0, points[0]});
            return;
        }
        auto facts = std::make_unique<ELF_UNIT_FACTS>();
        // Reserved for GCC's density (a DIE per 10 to 16 bytes), so that the list is not
        // copied as it grows.
        if (unit.nextOffset > unit.dieOffset)
            facts->dies.reserve((unit.nextOffset - unit.dieOffset) / 10 + 16);
        worker->failed = false;
        if (unitDie) {
            _ReadUnitFacts(worker->dbg, unitDie, facts.get(), &worker->failed);
            if (!worker->failed && facts->result == 0) _NoteRangelessDies(facts.get());
            dwarf_dealloc_die(unitDie);
        } else {
            worker->failed = true;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!worker->failed) m_slots[n].facts = std::move(facts);
            m_slots[n].done = true;
        }
        m_done.notify_all();
        m_signal->Notify();
    }

    void Run(Worker* worker)
    {
        for (;;) {
            size_t n = 0;
            Part part = {};
            bool isPart = false;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_work.wait(lock, [&] {
                    return m_stop || !m_parts.empty() || m_next >= m_units.size() ||
                           m_next < m_taken + m_window;
                });
                if (m_stop) break;
                if (!m_parts.empty()) {
                    part = m_parts.front();
                    m_parts.pop_front();
                    isPart = true;
                } else if (m_next >= m_units.size()) {
                    break;
                } else {
                    n = m_next++;
                }
            }
            if (isPart)
                ReadPart(worker, part);
            else
                ReadUnit(worker, n);
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_running--;
        }
        m_done.notify_all();
        m_signal->Notify();
    }

    std::vector<const ELF_DWARF_UNIT*> m_units;
    LoadSignal* m_signal;
    std::vector<Worker> m_workers;
    std::vector<Slot> m_slots;
    std::deque<Part> m_parts;
    std::mutex m_mutex;
    // Readers wait for work on m_work, the loading thread for a unit on m_done: each side is woken
    // only for what it waits for.
    std::condition_variable m_work;
    std::condition_variable m_done;
    size_t m_next = 0, m_taken = 0, m_window = 4, m_running = 0, m_started = 0;
    U32 m_unitBytes = 0; // DIE bytes of every unit
    bool m_stop = false;
};

// Reads the line programs of the compilation units in order on a thread with a handle of its
// own, while the units' DIEs are read. The handle is made on the loading thread and, where it read
// any program, handed to the file, which owns the records from then on. One thread only: libdwarf's
// line-table reading on two handles at once garbles file names (and overruns the buffers it builds
// them in), so a program the file's handle reads again during the load is read while the reader
// is paused, and nothing else reads line tables during the load.
class LineReader
{
public:
    LineReader(ELF_FILE* file, const std::vector<const ELF_DWARF_UNIT*>& units, LoadSignal* signal)
        : m_file(file), m_units(units), m_signal(signal)
    {
        m_slots.resize(m_units.size());
        auto handle = std::make_unique<ELF_LINE_HANDLE>();
        handle->access.object = file;
        handle->access.methods = &_readerAccessMethods;
        handle->loading = true;
        if (dwarf_object_init_b(&handle->access, _ErrorHandler, handle.get(), DW_GROUPNUMBER_ANY,
                                &handle->dbg, nullptr) != DW_DLV_OK)
            return;
        m_handle = std::move(handle);
        m_thread = std::thread(&LineReader::Run, this);
    }

    ~LineReader()
    {
        if (!m_handle) return;
        m_stop = true;
        m_thread.join();
        // Programs not taken are freed; the handle goes to the file if it owns any taken.
        for (Slot& slot : m_slots) {
            if (slot.read) _FreeLineUnit(slot.unit);
        }
        if (m_anyTaken) {
            m_handle->loading = false;
            m_file->lineHandle = m_handle.release();
        } else {
            dwarf_object_finish(m_handle->dbg, nullptr);
        }
    }

    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Whether Take(n) returns without waiting.
    bool Ready(size_t n)
    {
        if (!m_handle) return true;
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_slots[n].done;
    }

    // Holds the reader between two units while the file's handle reads a line program: libdwarf's
    // reads on two handles at once garble file names.
    std::unique_lock<std::mutex> Pause()
    {
        return m_handle ? std::unique_lock<std::mutex>(m_readMutex) : std::unique_lock<std::mutex>();
    }

    // Unit n's line program, read on the reader's handle; false where that unit is read on the
    // file's handle as before (none, or its read failed).
    bool Take(size_t n, ELF_LINE_UNIT* unit)
    {
        if (!m_handle) return false;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_slots[n].done; });
        Slot& slot = m_slots[n];
        if (!slot.read) return false;
        *unit = std::move(slot.unit);
        slot.read = false;
        // File names made by the handle live as long as it does.
        if (unit->files && unit->fileList.empty()) m_anyTaken = true;
        return true;
    }

private:
    // During the load as a unit reader's handler; once the file owns the handle, as the file's.
    static void _ErrorHandler(Dwarf_Error error, Dwarf_Ptr argument)
    {
        ELF_LINE_HANDLE* handle = (ELF_LINE_HANDLE*)argument;
        if (!handle->loading) {
            _LibDwarfErrorHandler(error, _GetDwarfErrorContext());
            return;
        }
        handle->failed = true;
        _FreeHandledError(error);
    }

    struct Slot
    {
        ELF_LINE_UNIT unit = {};
        bool read = false;
        bool done = false;
    };

    void Run()
    {
        for (size_t n = 0; n < m_units.size(); n++) {
            ELF_LINE_UNIT unit = {};
            // Read from the bytes where they allow, else on the reader's handle.
            const int scanned = m_stop ? 0 : _ScanLineUnitBytes(*m_units[n], &unit);
            bool read = scanned > 0;
            if (scanned < 0) {
                const std::lock_guard<std::mutex> reading(m_readMutex);
                m_handle->failed = false;
                Dwarf_Die unitDie = nullptr;
                if (dwarf_offdie_b(m_handle->dbg, m_units[n]->dieOffset, m_units[n]->isInfo, &unitDie,
                                   nullptr) == DW_DLV_OK) {
                    read = _ReadLineUnit(m_file, m_handle->dbg, unitDie, &unit);
                    dwarf_dealloc_die(unitDie);
                }
                // A program the handle's error handler saw go wrong is read again on the file's
                // handle, which reports the error.
                if (read && m_handle->failed) {
                    _FreeLineUnit(unit);
                    read = false;
                }
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_slots[n].unit = std::move(unit);
                m_slots[n].read = read;
                m_slots[n].done = true;
            }
            m_changed.notify_all();
            m_signal->Notify();
        }
    }

    ELF_FILE* m_file;
    const std::vector<const ELF_DWARF_UNIT*>& m_units;
    LoadSignal* m_signal;
    std::unique_ptr<ELF_LINE_HANDLE> m_handle;
    std::vector<Slot> m_slots;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::atomic<bool> m_stop{false};
    std::mutex m_readMutex; // held while either handle reads a line program during the load
    bool m_anyTaken = false;
};

} // namespace

const Dwarf_Obj_Access_Methods* _GetReaderAccessMethods()
{
    return &_readerAccessMethods;
}

void _SetDwarfLoadThreads(int count)
{
    _loadThreads = count;
}

int _DwarfLoadThreadsFor(U64 unitBytes)
{
    const int set = _loadThreads.load();
    if (set > 0) return set;
    if (unitBytes < kThreadedLoadBytes) return 1;
    return std::max(1, QThread::idealThreadCount());
}

int _GetDwarfLoadThreads(ELF_FILE* file)
{
    return file && file->loadThreads > 0 ? file->loadThreads : 1;
}

void _SetDwarfUnitSplitBytes(U32 bytes)
{
    _splitUnitBytes = bytes;
}

void _SetDwarfDieScan(bool scan)
{
    _dieScan = scan;
}

// ---------------------------------------------------------------------------------------------
// Error handler

namespace {

// The text of the error _RaiseDwarfError hands on: libdwarf's own record of it says only that
// its user made it.
thread_local const char* _raisedError = nullptr;

} // namespace

void _LibDwarfErrorHandler(Dwarf_Error error, Dwarf_Ptr argument)
{
    if (_quietFailed) {
        _ReaderErrorHandler(error, _quietFailed);
        return;
    }
    const char* message = _raisedError ? _raisedError : error ? dwarf_errmsg(error) : nullptr;
    _ReportDwarfError(message, "", argument);
    _FreeHandledError(error);
}

void _RaiseDwarfError(Dwarf_Debug dbg, int code)
{
    char* text = dwarf_errmsg_by_number((Dwarf_Unsigned)code);
    _raisedError = text;
    dwarf_error_creation(dbg, nullptr, text);
    _raisedError = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The load

void _UntrackDwarfAllocs()
{
    static const int untracked = (dwarf_set_de_alloc_flag(0), 0);
    (void)untracked;
}

int _ParseDwarf(ELF_FILE* file)
{
    if (!_IsFileInTable(file)) return -1;
    _UntrackDwarfAllocs();
    _ClearDwarfErrorContext();
    _ReleaseDwarf(file);

    file->dwarfAccess = new Dwarf_Obj_Access_Interface();
    file->dwarfAccess->object = file;
    file->dwarfAccess->methods = &_accessMethods;
    Dwarf_Debug dbg = nullptr;
    Dwarf_Error error = nullptr;
    int res = dwarf_object_init_b(file->dwarfAccess, _LibDwarfErrorHandler, _GetDwarfErrorContext(),
                                  DW_GROUPNUMBER_ANY, &dbg, &error);
    if (res != DW_DLV_OK) {
        if (res == DW_DLV_ERROR) {
            _ReportDwarfError(error ? dwarf_errmsg(error) : nullptr, "dwarf_object_init_b",
                              _GetDwarfErrorContext());
            if (error) dwarf_dealloc(nullptr, error, DW_DLA_ERROR);
        }
        delete file->dwarfAccess;
        file->dwarfAccess = nullptr;
        return -1;
    }
    file->dwarfDebug = dbg;

    file->cfaOffsetFactor = 1;
    file->cfaCacheValid = false;
    file->mainDie = nullptr;
    file->srcLang = ELF_SRC_LANG_C;
    file->dwarfVersion = 0;
    if (!_CreateTables(file)) {
        _ReleaseDwarf(file);
        return -1;
    }

    _loadingFile = file;
    _scanSections = _dieScan ? _ScanSectionsOf(file) : ELF_DIE_SCAN_SECTIONS();
    QElapsedTimer timer, whole;
    whole.start();
    // Nanoseconds, summed over the units: a unit's part is often well under a millisecond. The
    // loading thread's waits for the readers and the index after the last unit are parts too, so
    // that the parts add up to the whole.
    qint64 typeUnitNs = 0, infoNs = 0, srcFileNs = 0, lineNs = 0, frameNs = 0, waitNs = 0, indexNs = 0;

    timer.start();
    _CollectUnits(file, false);
    _CollectUnits(file, true);
    std::vector<const ELF_DWARF_UNIT*> compileUnits;
    for (const ELF_DWARF_UNIT& unit : file->units) {
        if (!_IsTypeUnit(unit)) {
            compileUnits.push_back(&unit);
            continue;
        }
        Dwarf_Die unitDie = _GetDieByOffset(file, unit.dieOffset, unit.isInfo);
        if (unitDie) _ParseDebugInfoForCU(file, unitDie, nullptr);
    }
    typeUnitNs = timer.nsecsElapsed();

    // Compilation units are read ahead on other threads and added to the lists in their order;
    // the readers' handles are finished once the last unit is in. The source files and line
    // records go in unit order too, whenever the next unit's facts are not read yet: the lists
    // need none of them, and the first unit (the program's own) is often the largest by far.
    U64 unitBytes = 0;
    for (const ELF_DWARF_UNIT* unit : compileUnits)
        unitBytes += unit->nextOffset > unit->dieOffset ? unit->nextOffset - unit->dieOffset : 0;
    file->loadThreads = _DwarfLoadThreadsFor(unitBytes);
    LoadSignal signal;
    auto reader = std::make_unique<UnitReader>(file, compileUnits, file->loadThreads, &signal);
    std::unique_ptr<LineReader> lines;
    if (reader->Threaded()) lines = std::make_unique<LineReader>(file, compileUnits, &signal);
    const size_t unitCount = compileUnits.size();
    std::vector<Dwarf_Die> unitDies(unitCount, nullptr);
    for (size_t n = 0; n < unitCount; n++) {
        const ELF_DWARF_UNIT& unit = *compileUnits[n];
        if (unit.version > file->dwarfVersion) file->dwarfVersion = unit.version;
        unitDies[n] = _GetDieByOffset(file, unit.dieOffset, unit.isInfo);
    }
    size_t factsDone = 0, linesDone = 0;
    while (factsDone < unitCount || linesDone < unitCount) {
        const U64 seen = signal.Generation();
        if (factsDone < unitCount && reader->Ready(factsDone)) {
            timer.restart();
            std::unique_ptr<ELF_UNIT_FACTS> facts = reader->Take(factsDone);
            Dwarf_Die unitDie = unitDies[factsDone];
            // A unit no reader read (one thread, or its reader met an error) is read here as one
            // thread reads it, so that the load does not depend on the thread count: libdwarf's
            // second walk of a broken unit on a handle may get further than its first.
            if (!facts && unitDie) facts = _ReadUnitFactsHere(file, *compileUnits[factsDone], unitDie);
            if (!unitDie || _ParseDebugInfoForCU(file, unitDie, facts.get()) < 0)
                _Log(ELF_LOG_STATUS, "Could not parse debug info for compilation unit.");
            infoNs += timer.nsecsElapsed();
            factsDone++;
            continue;
        }
        if (linesDone < unitCount && (!lines || lines->Ready(linesDone))) {
            timer.restart();
            if (Dwarf_Die unitDie = unitDies[linesDone]) {
                ELF_LINE_UNIT lineUnit;
                std::unique_lock<std::mutex> readerPaused;
                if (lines && lines->Take(linesDone, &lineUnit)) {
                    lineUnit.unitId = _GetDieID(unitDie);
                    _AddLineUnit(file, std::move(lineUnit));
                } else if (lines) {
                    readerPaused = lines->Pause();
                }
                _ParseCUSrcFiles(file, unitDie);
                srcFileNs += timer.nsecsElapsed();
                timer.restart();
                _ParseCULines(file, unitDie);
            }
            lineNs += timer.nsecsElapsed();
            linesDone++;
            continue;
        }
        timer.restart();
        signal.WaitPast(seen);
        waitNs += timer.nsecsElapsed();
    }
    timer.restart();
    lines.reset();
    reader.reset();
    _scanSections = ELF_DIE_SCAN_SECTIONS();
    // The scope maps are ordered once here, so that no later lookup changes them: where the load
    // uses threads, on a thread of their own while the walk's kept DIEs are indexed, which touches
    // none of them.
    auto orderScopes = [file] {
        for (const ELF_SCOPE_MAP* map : {file->localVars, file->members, file->inheritance})
            _ScopeOrder(map);
    };
    if (file->loadThreads > 1) {
        std::thread order(orderScopes);
        _IndexWalkKept(file);
        order.join();
    } else {
        orderScopes();
        _IndexWalkKept(file);
    }
    file->mainDie = _FindMainDie(file);
    indexNs = timer.nsecsElapsed();

    timer.restart();
    _LoadFdeList(file);
    frameNs = timer.nsecsElapsed();
    _loadingFile = nullptr;
    // The readers' lists are gone: the pool's blocks they left whole go back to the system.
    _PoolTrim();

    static const char* const encodings[] = {"Little Endian", "Big Endian",
                                            "ARM BE8 (Big Endian byte invariant)",
                                            "ARM BE32 (Big Endian word invariant)"};
    int encoding = ELF_GetDataEncoding(file);
    _Log(ELF_LOG_STATUS, "parsed type unit tree in ms:   %ld", (long)(typeUnitNs / 1000000));
    _Log(ELF_LOG_STATUS, "parsed debug info tree in ms:  %ld", (long)(infoNs / 1000000));
    _Log(ELF_LOG_STATUS, "parsed source file info in ms: %ld", (long)(srcFileNs / 1000000));
    _Log(ELF_LOG_STATUS, "parsed source line info in ms: %ld", (long)(lineNs / 1000000));
    _Log(ELF_LOG_STATUS, "parsed call frame info in ms:  %ld", (long)(frameNs / 1000000));
    _Log(ELF_LOG_STATUS, "waited for unit readers in ms: %ld", (long)(waitNs / 1000000));
    _Log(ELF_LOG_STATUS, "indexed kept DIEs in ms:       %ld", (long)(indexNs / 1000000));
    _Log(ELF_LOG_STATUS, "File Size: %d", (int)file->fileSize);
    _Log(ELF_LOG_STATUS, "Dwarf Symbol Count: %ld", (long)_GetKeptDieCount(file));
    _Log(ELF_LOG_STATUS, "ELF Symbol Count: %d", (int)file->symCnt);
    _Log(ELF_LOG_STATUS, "Data Encoding: %s",
         encoding >= 0 && encoding <= ELF_ENC_BE32 ? encodings[encoding] : "Unknown data encoding");
    _Log(ELF_LOG_STATUS, "Source Language: %s", file->srcLang == ELF_SRC_LANG_CPP ? "C++" : "C");
    _Log(ELF_LOG_STATUS, "total init time: %ld ms", (long)(whole.nsecsElapsed() / 1000000));
    _Log(ELF_LOG_STATUS, "Dwarf Version: %d", (int)file->dwarfVersion);
    return 0;
}

void _ReleaseDwarf(ELF_FILE* file)
{
    if (!file) return;
    _ReleaseFdeList(file);
    for (auto it = _looseDies.begin(); it != _looseDies.end();) {
        if (it->second == file) {
            dwarf_dealloc_die(it->first);
            it = _looseDies.erase(it);
        } else {
            ++it;
        }
    }
    if (file->dieTable) {
        for (U32 b = 0; b < file->dieTable->bucketCnt; b++) {
            const HASH_BUCKET& bucket = file->dieTable->buckets[b];
            for (U32 i = 0; i < bucket.count; i++) {
                if (!_IsDieMark(bucket.values[i])) dwarf_dealloc_die((Dwarf_Die)bucket.values[i]);
            }
        }
    }
    if (file->typeNameTable) {
        for (U32 b = 0; b < file->typeNameTable->bucketCnt; b++) {
            const HASH_BUCKET& bucket = file->typeNameTable->buckets[b];
            for (U32 i = 0; i < bucket.count; i++)
                free((void*)bucket.values[i]);
        }
    }
    HASH_TABLE** tables[] = {&file->dieTable, &file->tagTable,      &file->parentTable, &file->declTable,
                             &file->defTable, &file->typeNameTable};
    for (HASH_TABLE** table : tables)
        _DestroyTable(table);
    for (ELF_SCOPE_MAP** map : {&file->localVars, &file->members, &file->inheritance}) {
        delete *map;
        *map = nullptr;
    }
    PTR_VECTOR* lists[] = {&file->globalVars, &file->dwarfFuncs, &file->inlineFuncs,
                           &file->types,      &file->namespaces, &file->namespaceExts};
    for (PTR_VECTOR* list : lists)
        _VectorFree(list);
    file->units.clear();
    _ReleaseVector(file->visitedInfo);
    _ReleaseVector(file->visitedTypes);
    _ReleaseVector(file->walkParents);
    _ReleaseVector(file->walkKeptInfo);
    _ReleaseVector(file->walkKeptTypes);
    for (int n = 0; n < 2; n++) {
        _ReleaseVector(file->walkKeptBits[n]);
        _ReleaseVector(file->walkKeptRank[n]);
    }
    _ReleaseVector(file->inlineOrigins);
    _ReleaseVector(file->inlineParents);
    _ReleaseVector(file->inlineRelationBits);
    _ReleaseVector(file->inlineRelationRank);
    _ReleaseVector(file->inlineRelations[0]);
    _ReleaseVector(file->inlineRelations[1]);
    _ReleaseVector(file->keptNames);
    _ReleaseVector(file->sourceNames);
    _ReleaseVector(file->keptNameBlocks);
    _ReleaseVector(file->keptNameText);
    file->nameIndexBuilt = false;
    for (auto& index : file->nameIndex)
        index.clear();
    for (ELF_VECTOR<U32>& names : file->listNames)
        _ReleaseVector(names);
    _ReleaseVector(file->listNameText);
    file->mainDie = nullptr;
    std::vector<U32>().swap(file->mainSubprograms);
    _ReleaseLines(file);
    if (file->lineHandle) {
        dwarf_object_finish(file->lineHandle->dbg, nullptr);
        delete file->lineHandle;
        file->lineHandle = nullptr;
    }
    if (file->dwarfDebug) dwarf_object_finish(file->dwarfDebug, nullptr);
    file->dwarfDebug = nullptr;
    delete file->dwarfAccess;
    file->dwarfAccess = nullptr;
}

ELF_SRC_LANG _GetSrcLanguage(Dwarf_Die unitDie)
{
    bool found = false;
    U64 lang = _GetDieAttrValue(unitDie, DW_AT_language, &found);
    if (found) {
        switch (lang) {
        case DW_LANG_C89:
        case DW_LANG_C:
        case DW_LANG_C99:
        case DW_LANG_C11:
        case kLangC17:
            return ELF_SRC_LANG_C;
        case DW_LANG_C_plus_plus:
        case DW_LANG_C_plus_plus_03:
        case DW_LANG_C_plus_plus_11:
        case DW_LANG_C_plus_plus_14:
        case kLangCPlusPlus17:
        case kLangCPlusPlus20:
            return ELF_SRC_LANG_CPP;
        default:
            return 0;
        }
    }
    const char* name = _OwnName(unitDie);
    if (!name) return 0;
    if (strstr(name, ".cpp")) return ELF_SRC_LANG_CPP;
    if (strstr(name, ".c")) return ELF_SRC_LANG_C;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Unit facts: what the lists need of each DIE, read with any debug handle

namespace {

// The tags the lists are chosen from; other DIEs need only their place in the tree.
bool _IsListedTag(U16 tag)
{
    switch (tag) {
    case DW_TAG_variable:
    case DW_TAG_formal_parameter:
    case DW_TAG_subprogram:
    case DW_TAG_inlined_subroutine:
    case DW_TAG_typedef:
    case DW_TAG_class_type:
    case DW_TAG_structure_type:
    case DW_TAG_union_type:
    case DW_TAG_enumeration_type:
    case DW_TAG_namespace:
    case DW_TAG_member:
    case DW_TAG_enumerator:
    case DW_TAG_inheritance:
    case DW_TAG_label:
        return true;
    default:
        return false;
    }
}

// The attributes the facts, names and ranges are read from, one bit each.
U32 _FactAttrBit(U16 attr)
{
    static const U16 attrs[] = {DW_AT_declaration,     DW_AT_artificial, DW_AT_specification,
                                DW_AT_abstract_origin, DW_AT_byte_size,  DW_AT_bit_size,
                                DW_AT_extension,       DW_AT_name,       DW_AT_low_pc,
                                DW_AT_high_pc,         DW_AT_ranges,     DW_AT_main_subprogram};
    for (U32 i = 0; i < std::size(attrs); i++) {
        if (attrs[i] == attr) return 1u << i;
    }
    return 0;
}

// Which of those attributes a DIE's abbreviation lists, remembered per abbreviation for a unit.
// False where the abbreviation cannot be read.
bool _FactAttrsPresent(Dwarf_Debug dbg, Dwarf_Die die, std::unordered_map<Dwarf_Off, U32>& known, U32* mask)
{
    Dwarf_Off offset = 0;
    Dwarf_Unsigned count = 0;
    if (dwarf_die_abbrev_global_offset(die, &offset, &count, nullptr) != DW_DLV_OK) return false;
    auto it = known.find(offset);
    if (it != known.end()) {
        *mask = it->second;
        return true;
    }
    Dwarf_Abbrev abbrev = nullptr;
    Dwarf_Unsigned length = 0, attrCount = 0;
    if (dwarf_get_abbrev(dbg, offset, &abbrev, &length, &attrCount, nullptr) != DW_DLV_OK) return false;
    U32 present = 0;
    bool read = true;
    for (Dwarf_Unsigned i = 0; i < attrCount && read; i++) {
        Dwarf_Unsigned attr = 0, form = 0;
        Dwarf_Signed implicitConst = 0;
        Dwarf_Off entryOffset = 0;
        read = dwarf_get_abbrev_entry_b(abbrev, i, true, &attr, &form, &implicitConst, &entryOffset,
                                        nullptr) == DW_DLV_OK;
        if (read && attr <= 0xFFFF) present |= _FactAttrBit((U16)attr);
    }
    dwarf_dealloc(dbg, abbrev, DW_DLA_ABBREV);
    if (!read) return false;
    known.emplace(offset, present);
    *mask = present;
    return true;
}

// The DIE's own attributes as the facts ask for them, each looked up once. On a unit reader's
// handle the DIE's abbreviation tells which of them it has, so absent ones cost no search.
class FactAttrs
{
public:
    FactAttrs(Dwarf_Die die, const U32* present)
        : m_die(die), m_known(present != nullptr), m_present(present ? *present : 0)
    {
    }
    ~FactAttrs()
    {
        for (const auto& [attr, a] : m_looked)
            _DeallocAttr(a);
    }
    FactAttrs(const FactAttrs&) = delete;
    FactAttrs& operator=(const FactAttrs&) = delete;

    bool Has(U16 attr)
    {
        if (m_known && _FactAttrBit(attr)) return (m_present & _FactAttrBit(attr)) != 0;
        return _HasAttribute(m_die, attr);
    }

    // Owned by this object; nullptr where the DIE has none.
    Dwarf_Attribute Get(U16 attr)
    {
        if (m_known && _FactAttrBit(attr) && !(m_present & _FactAttrBit(attr))) return nullptr;
        for (const auto& [looked, a] : m_looked) {
            if (looked == attr) return a;
        }
        bool present = false;
        Dwarf_Attribute a = _CreateDieAttr(m_die, attr, &present);
        m_looked.push_back({attr, a});
        return a;
    }

private:
    Dwarf_Die m_die;
    bool m_known;
    U32 m_present;
    QVarLengthArray<std::pair<U16, Dwarf_Attribute>, 16> m_looked;
};

// An attribute's number (0 where it has none or it cannot be read).
U64 _AttrNumber(Dwarf_Attribute a, bool* readable)
{
    *readable = false;
    return a ? _GetAttrValueAsU64(a, readable) : 0;
}

bool _IsPlainRefForm(U16 form)
{
    return form == DW_FORM_ref_addr || form == DW_FORM_ref1 || form == DW_FORM_ref2 || form == DW_FORM_ref4 ||
           form == DW_FORM_ref8 || form == DW_FORM_ref_udata;
}

// The attribute's offset where it is a plain reference, else 0.
U32 _PlainRef(Dwarf_Attribute a)
{
    bool found = false;
    U64 offset = a && _IsPlainRefForm(_GetAttrForm(a)) ? _GetAttrValueAsU64(a, &found) : 0;
    return found && offset <= 0xFFFFFFFF ? (U32)offset : 0;
}

// DW_AT_specification as a section offset, as _SpecificationRef reads it.
U32 _GlobalRef(Dwarf_Attribute a)
{
    Dwarf_Off ref = 0;
    Dwarf_Half form = 0;
    if (!a) return 0;
    dwarf_whatform(a, &form, nullptr);
    if (form == DW_FORM_ref_sig8 || dwarf_global_formref(a, &ref, nullptr) != DW_DLV_OK) ref = 0;
    return (U32)ref;
}

void _ReadFact(FactAttrs& attrs, ELF_WALK_FACT* fact)
{
    if (!_IsListedTag(fact->tag)) return;
    bool readable = false;
    U16 flags = 0;
    if (_AttrNumber(attrs.Get(DW_AT_declaration), &readable)) flags |= ELF_FACT_DECLARATION;
    Dwarf_Attribute artificial = attrs.Get(DW_AT_artificial);
    if (_AttrNumber(artificial, &readable)) flags |= ELF_FACT_ARTIFICIAL;
    if (artificial) flags |= ELF_FACT_ARTIFICIAL_OWN;
    const bool spec = attrs.Has(DW_AT_specification);
    Dwarf_Attribute specAttr = spec ? attrs.Get(DW_AT_specification) : nullptr;
    fact->specRef = _GlobalRef(specAttr);
    if (spec) flags |= ELF_FACT_SPECIFICATION;
    if (attrs.Has(DW_AT_abstract_origin)) {
        flags |= ELF_FACT_ORIGIN;
        fact->originRef = _PlainRef(attrs.Get(DW_AT_abstract_origin));
    }
    if (spec && _PlainRef(specAttr)) flags |= ELF_FACT_SPEC_REF;
    Dwarf_Attribute byteSize = attrs.Get(DW_AT_byte_size);
    U64 size = _AttrNumber(byteSize, &readable);
    if (byteSize) flags |= ELF_FACT_BYTE_SIZE_OWN;
    if (size) flags |= ELF_FACT_BYTE_SIZE;
    if (!readable) size = _AttrNumber(attrs.Get(DW_AT_bit_size), &readable) / 8;
    if (size) flags |= ELF_FACT_SIZED;
    if (fact->tag == DW_TAG_namespace && _AttrNumber(attrs.Get(DW_AT_extension), &readable))
        flags |= ELF_FACT_EXTENSION;
    if (fact->tag == DW_TAG_subprogram && attrs.Has(DW_AT_main_subprogram)) flags |= ELF_FACT_MAIN;
    fact->flags = flags;
}

// The ranges of a function or inlined instance decoded from its own attributes on a reader's
// handle. A read the handle's error handler reported is dropped: the DIE's ranges are then
// decoded on the file's handle when asked, which reports the error there.
void _ReadFactRanges(Dwarf_Debug dbg, Dwarf_Die die, FactAttrs& attrs, ELF_WALK_FACT* fact, U32 unitBase,
                     bool* readerFailed, ELF_UNIT_FACTS* out)
{
    static thread_local std::vector<ELF_ADDR_RANGE> ranges;
    const U32 offset = fact->offset;
    const bool failedBefore = *readerFailed;
    *readerFailed = false;
    bool found = false;
    const ELF_OWN_RANGE_ATTRS own = {attrs.Get(DW_AT_low_pc), attrs.Get(DW_AT_high_pc),
                                     attrs.Get(DW_AT_ranges)};
    if (!*readerFailed)
        fact->flags |= ELF_FACT_PC_KNOWN | (own.low || own.high || own.ranges ? ELF_FACT_PC : 0);
    const bool decoded = _DecodeOwnDieAddrRanges(dbg, die, unitBase, own, &found, ranges);
    if (decoded && !*readerFailed) {
        out->rangeDies.push_back({offset, (U32)out->ranges.size(), (U32)ranges.size(), found});
        out->ranges.insert(out->ranges.end(), ranges.begin(), ranges.end());
    }
    *readerFailed = failedBefore;
}

// The DW_AT_name of a DIE that may go to the type, function, global-variable, inlined-instance or
// namespace list, read on a reader's handle for the names of the kept DIEs. A read the handle's
// error handler reported is dropped: the name is then read on the file's handle when asked.
void _ReadFactName(FactAttrs& attrs, bool* readerFailed, ELF_UNIT_FACTS* out, ELF_WALK_FACT* fact)
{
    if (fact->tag != DW_TAG_variable && fact->tag != DW_TAG_subprogram && fact->tag != DW_TAG_typedef &&
        fact->tag != DW_TAG_inlined_subroutine && fact->tag != DW_TAG_namespace &&
        !_IsAggregateTag(fact->tag))
        return;
    const bool failedBefore = *readerFailed;
    *readerFailed = false;
    char* name = nullptr;
    Dwarf_Attribute a = attrs.Get(DW_AT_name);
    const int res = a ? dwarf_formstring(a, &name, nullptr) : DW_DLV_NO_ENTRY;
    if (!*readerFailed) {
        if (res == DW_DLV_OK && name) {
            const size_t length = strlen(name) + 1;
            out->ownNames.push_back(std::make_unique<char[]>(length));
            memcpy(out->ownNames.back().get(), name, length);
            fact->name = 2 + (U32)out->names.size();
            out->names.push_back(out->ownNames.back().get());
        } else if (res == DW_DLV_NO_ENTRY || res == DW_DLV_OK) {
            fact->name = 1;
        }
    }
    *readerFailed = failedBefore;
}

// The fact of the DIE at the offset among a unit's facts (in walk order, so by offset); nullptr
// where the unit has none there.
const ELF_WALK_FACT* _FactAt(const ELF_FACT_LIST& dies, U32 offset)
{
    auto it = std::lower_bound(dies.begin(), dies.end(), offset,
                               [](const ELF_WALK_FACT& f, U32 key) { return f.offset < key; });
    return it != dies.end() && it->offset == offset ? &*it : nullptr;
}

// _FactAt for an offset below that of fact `before`, such as a parent's: searched back from it
// in widening steps, since parents are mostly near.
const ELF_WALK_FACT* _FactBefore(const ELF_FACT_LIST& dies, size_t before, U32 offset)
{
    size_t high = before; // dies[high].offset > offset, or high == dies.size()
    size_t step = 1;
    while (high >= step && dies[high - step].offset > offset) {
        high -= step;
        step *= 2;
    }
    const size_t low = high >= step ? high - step : 0;
    auto it = std::lower_bound(dies.begin() + (std::ptrdiff_t)low, dies.begin() + (std::ptrdiff_t)high,
                               offset, [](const ELF_WALK_FACT& f, U32 key) { return f.offset < key; });
    return it != dies.begin() + (std::ptrdiff_t)high && it->offset == offset ? &*it : nullptr;
}

// The functions and inlined instances without address attributes of their own, recorded as
// having no ranges where the facts of the unit show that the attribute search of a range read
// (_CreateDieAttrEx) finds none either: along the declaration and abstract origins inside the
// unit, none of which has address attributes. A search leaving the unit, or one that would end in
// the definition search, is left to the read when asked.
void _NoteRangelessDies(ELF_UNIT_FACTS* out)
{
    // Known without address attributes of its own.
    auto bare = [](const ELF_WALK_FACT* f) {
        return f && (f->flags & (ELF_FACT_PC_KNOWN | ELF_FACT_PC)) == ELF_FACT_PC_KNOWN;
    };
    const size_t withRanges = out->rangeDies.size();
    for (const ELF_WALK_FACT& fact : out->dies) {
        if (!bare(&fact)) continue;
        const ELF_WALK_FACT* die = &fact;
        bool none = false;
        for (int depth = 0;; depth++) {
            if (depth > ELF_MAX_ATTR_FOLLOW_DEPTH) {
                none = true;
                break;
            }
            if (die->flags & ELF_FACT_SPECIFICATION) {
                if (!(die->flags & ELF_FACT_SPEC_REF) || !die->specRef) break;
                none = die->specRef == die->offset || bare(_FactAt(out->dies, die->specRef));
                break;
            }
            if (!(die->flags & ELF_FACT_ORIGIN) || !die->originRef || die->originRef == die->offset) break;
            die = _FactAt(out->dies, die->originRef);
            if (!bare(die)) break;
        }
        if (none) out->rangeDies.push_back({fact.offset, (U32)out->ranges.size(), 0, false});
    }
    // In rising offsets, the DIEs without ranges among those whose ranges were read: the file's
    // table appends a DIE past the last it holds, and keeps the others apart in a hash map.
    const auto byOffset = [](const ELF_UNIT_RANGES& a, const ELF_UNIT_RANGES& b) { return a.offset < b.offset; };
    const auto middle = out->rangeDies.begin() + (std::ptrdiff_t)withRanges;
    if (std::is_sorted(out->rangeDies.begin(), middle, byOffset))
        std::inplace_merge(out->rangeDies.begin(), middle, out->rangeDies.end(), byOffset);
}

// Makes room in the first part's facts for all the others', so that appending them copies each
// once.
void _ReserveForParts(ELF_UNIT_FACTS* whole, const std::vector<std::unique_ptr<ELF_UNIT_FACTS>>& parts)
{
    size_t dies = 0, rangeDies = 0, ranges = 0, names = 0, ownNames = 0;
    for (const std::unique_ptr<ELF_UNIT_FACTS>& part : parts) {
        dies += part->dies.size();
        rangeDies += part->rangeDies.size();
        ranges += part->ranges.size();
        names += part->names.size();
        ownNames += part->ownNames.size();
    }
    whole->dies.reserve(dies);
    whole->rangeDies.reserve(rangeDies);
    whole->ranges.reserve(ranges);
    whole->names.reserve(names);
    whole->ownNames.reserve(ownNames);
}

// Appends the facts of the next part of a unit, read apart, as one walk would have added them.
void _AppendFactsPart(ELF_UNIT_FACTS* whole, ELF_UNIT_FACTS& part)
{
    const U32 nameBase = (U32)whole->names.size(), rangeBase = (U32)whole->ranges.size();
    for (ELF_WALK_FACT fact : part.dies) {
        if (fact.name >= 2) fact.name += nameBase;
        whole->dies.push_back(fact);
    }
    for (ELF_UNIT_RANGES r : part.rangeDies) {
        r.first += rangeBase;
        whole->rangeDies.push_back(r);
    }
    whole->names.insert(whole->names.end(), part.names.begin(), part.names.end());
    for (std::unique_ptr<char[]>& name : part.ownNames)
        whole->ownNames.push_back(std::move(name));
    whole->ranges.insert(whole->ranges.end(), part.ranges.begin(), part.ranges.end());
}

// The DIE's facts read through libdwarf as the walk reads them, for a DIE whose attributes the
// scanner leaves to libdwarf; false where the DIE cannot be read.
bool _ReadFactByLibdwarf(Dwarf_Debug dbg, U32 offset, bool withRanges, U32 unitBase, ELF_WALK_FACT* fact,
                         ELF_UNIT_FACTS* out, bool* readerFailed)
{
    Dwarf_Die die = nullptr;
    if (dwarf_offdie_b(dbg, offset, true, &die, nullptr) != DW_DLV_OK) return false;
    {
        FactAttrs attrs(die, nullptr);
        _ReadFact(attrs, fact);
        _ReadFactName(attrs, readerFailed, out, fact);
        if (withRanges && _IsFuncTag(fact->tag))
            _ReadFactRanges(dbg, die, attrs, fact, unitBase, readerFailed, out);
    }
    dwarf_dealloc_die(die);
    return true;
}

// The facts of a scanned DIE as _ReadFact, _ReadFactName and _ReadFactRanges give them; false
// where an attribute's form is left to libdwarf (nothing is recorded then).
bool _ScanFact(const ELF_DIE_SCANNER& scan, const ELF_SCANNED_DIE& die, bool withRanges,
               const ELF_SCAN_UNIT_RANGES& unit, ELF_WALK_FACT* fact, ELF_UNIT_FACTS* out)
{
    const U16 tag = die.tag;
    if (!_IsListedTag(tag)) return true;
    const ELF_SCAN_ATTR* attrs = die.attrs;
    // As _AttrNumber: false where libdwarf must read it.
    auto number = [&scan, attrs](int slot, U64* value, bool* readable) {
        *value = 0;
        *readable = false;
        if (!attrs[slot].form) return true;
        const int res = scan.Number(attrs[slot], value);
        *readable = res > 0;
        return res >= 0;
    };
    U16 flags = 0;
    U64 value = 0;
    bool readable = false;
    if (!number(ELF_SCAN_DECLARATION, &value, &readable)) return false;
    if (value) flags |= ELF_FACT_DECLARATION;
    if (!number(ELF_SCAN_ARTIFICIAL, &value, &readable)) return false;
    if (value) flags |= ELF_FACT_ARTIFICIAL;
    if (attrs[ELF_SCAN_ARTIFICIAL].form) flags |= ELF_FACT_ARTIFICIAL_OWN;
    U32 specRef = 0, originRef = 0;
    if (const ELF_SCAN_ATTR& spec = attrs[ELF_SCAN_SPECIFICATION]; spec.form) {
        flags |= ELF_FACT_SPECIFICATION;
        if (spec.form != DW_FORM_ref_sig8 && scan.Reference(spec, &specRef) <= 0) return false;
        if (specRef) flags |= ELF_FACT_SPEC_REF;
    }
    if (const ELF_SCAN_ATTR& origin = attrs[ELF_SCAN_ABSTRACT_ORIGIN]; origin.form) {
        flags |= ELF_FACT_ORIGIN;
        if (scan.Reference(origin, &originRef) < 0) return false;
    }
    U64 size = 0;
    if (!number(ELF_SCAN_BYTE_SIZE, &size, &readable)) return false;
    if (attrs[ELF_SCAN_BYTE_SIZE].form) flags |= ELF_FACT_BYTE_SIZE_OWN;
    if (size) flags |= ELF_FACT_BYTE_SIZE;
    if (!readable) {
        if (!number(ELF_SCAN_BIT_SIZE, &size, &readable)) return false;
        size /= 8;
    }
    if (size) flags |= ELF_FACT_SIZED;
    if (tag == DW_TAG_namespace) {
        if (!number(ELF_SCAN_EXTENSION, &value, &readable)) return false;
        if (value) flags |= ELF_FACT_EXTENSION;
    }
    if (tag == DW_TAG_subprogram && attrs[ELF_SCAN_MAIN_SUBPROGRAM].form) flags |= ELF_FACT_MAIN;
    // The name, of the tags _ReadFactName reads.
    const char* name = nullptr;
    const bool named = tag == DW_TAG_variable || tag == DW_TAG_subprogram || tag == DW_TAG_typedef ||
                       tag == DW_TAG_inlined_subroutine || tag == DW_TAG_namespace || _IsAggregateTag(tag);
    if (named && attrs[ELF_SCAN_NAME].form && !(name = scan.String(attrs[ELF_SCAN_NAME]))) return false;
    // The own bounds, as _DecodeOwnDieAddrRanges reads them; range lists are left to libdwarf.
    bool bounds = false, lists = false;
    U32 low = 0xFFFFFFFF, high = 0;
    static thread_local std::vector<ELF_SCAN_RANGE> listed;
    if (withRanges && _IsFuncTag(tag)) {
        const ELF_SCAN_ATTR &lowAttr = attrs[ELF_SCAN_LOW_PC], &highAttr = attrs[ELF_SCAN_HIGH_PC];
        flags |= ELF_FACT_PC_KNOWN;
        if (lowAttr.form || highAttr.form || attrs[ELF_SCAN_RANGES].form) flags |= ELF_FACT_PC;
        if (highAttr.form) {
            bounds = lowAttr.form != 0;
            if (bounds && (_IsAddressForm(lowAttr.form) || _IsConstantForm(lowAttr.form))) {
                if (!number(ELF_SCAN_LOW_PC, &value, &readable)) return false;
                low = (U32)value;
            }
            if (bounds && (_IsAddressForm(highAttr.form) || _IsConstantForm(highAttr.form))) {
                if (!number(ELF_SCAN_HIGH_PC, &value, &readable)) return false;
                high = _IsAddressForm(highAttr.form) ? (U32)value : low + (U32)value;
            }
        } else if (attrs[ELF_SCAN_RANGES].form) {
            if (!scan.Ranges(attrs[ELF_SCAN_RANGES], unit, &listed)) return false;
            lists = true;
        }
    }
    fact->flags = flags;
    fact->specRef = specRef;
    fact->originRef = originRef;
    if (named) {
        fact->name = 1;
        if (name) {
            fact->name = 2 + (U32)out->names.size();
            out->names.push_back(name);
        }
    }
    if (bounds) {
        out->rangeDies.push_back({fact->offset, (U32)out->ranges.size(), 1, true});
        out->ranges.push_back({low, high});
    }
    if (lists) {
        out->rangeDies.push_back({fact->offset, (U32)out->ranges.size(), (U32)listed.size(), true});
        for (const ELF_SCAN_RANGE& r : listed)
            out->ranges.push_back({r.low, r.high});
    }
    return true;
}

// _ReadUnitFactsPart on a reader's handle with the DIE scanner: the unit's tree and the facts read
// from the section bytes, a DIE whose attributes the scanner cannot read read through libdwarf.
// False where the unit is to be walked with libdwarf instead (nothing is recorded then).
bool _ScanUnitDies(Dwarf_Debug dbg, U32 header, U32 unitOffset, U32 first, U32 end, bool withRanges,
                   const U32* unitBase, bool baseFromScan, ELF_UNIT_FACTS* out, bool* readerFailed);

bool _ScanUnitFactsPart(Dwarf_Debug dbg, Dwarf_Die unitDie, U32 first, U32 end, bool withRanges,
                        const U32* unitBase, ELF_UNIT_FACTS* out, bool* readerFailed)
{
    if (!_scanSections.info || !out->isInfo) return false;
    Dwarf_Off header = 0, length = 0;
    Dwarf_Error error = nullptr;
    const int res = dwarf_die_CU_offset_range(unitDie, &header, &length, &error);
    _FreeHandledError(error);
    if (res != DW_DLV_OK) return false;
    return _ScanUnitDies(dbg, (U32)header, _GetDieOffset(unitDie), first, end, withRanges, unitBase, false, out,
                         readerFailed);
}

// A whole unit's facts as _ReadUnitFactsPart reads them on a reader's handle, from the scanner
// alone where it can read them: the unit's low bound (the base of its range lists) as well, where
// it is an address. False where the unit is to be read with its DIE from the handle instead
// (nothing is recorded then).
bool _ScanUnitAlone(Dwarf_Debug dbg, const ELF_DWARF_UNIT& unit, ELF_UNIT_FACTS* out, bool* readerFailed)
{
    out->isInfo = unit.isInfo;
    out->result = 0;
    out->dies.clear();
    if (!_scanSections.info || !unit.isInfo || !unit.headerKnown) return false;
    return _ScanUnitDies(dbg, unit.headerOffset, unit.dieOffset, 0, 0, true, nullptr, true, out, readerFailed);
}

// The body of _ScanUnitFactsPart once the unit's header is known. With baseFromScan the unit's
// low bound is read from the unit DIE here (unitBase is not given then): only where it is absent
// or an address, else the scan gives up.
bool _ScanUnitDies(Dwarf_Debug dbg, U32 header, U32 unitOffset, U32 first, U32 end, bool withRanges,
                   const U32* unitBase, bool baseFromScan, ELF_UNIT_FACTS* out, bool* readerFailed)
{
    ELF_DIE_SCANNER scan;
    if (header > unitOffset || !scan.Begin(_scanSections, header, unitOffset)) return false;
    const size_t names = out->names.size(), ownNames = out->ownNames.size(), ranges = out->ranges.size(),
                 rangeDies = out->rangeDies.size();
    const bool failedBefore = *readerFailed;
    auto fallBack = [&] {
        out->dies.clear();
        out->names.resize(names);
        out->ownNames.resize(ownNames);
        out->ranges.resize(ranges);
        out->rangeDies.resize(rangeDies);
        *readerFailed = failedBefore;
        return false;
    };
    struct Frame
    {
        U32 offset;
        U32 sibling; // where DW_AT_sibling says the next sibling lies; 0 where not given
        U32 funcOff; // the innermost function holding the children: this DIE or one above
    };
    std::vector<Frame> stack;
    ELF_SCANNED_DIE die;
    // Where a DIE's DW_AT_sibling points: 0 none, else the offset; false where it cannot be read
    // or points back (libdwarf refuses to move back, the unit's header included).
    auto sibling = [&scan, &die](U32* offset) {
        *offset = 0;
        const ELF_SCAN_ATTR& attr = die.attrs[ELF_SCAN_SIBLING];
        return !attr.form || (scan.Reference(attr, offset) > 0 && *offset > die.offset);
    };
    if (scan.Next(&die) != ELF_DIE_SCANNER::SCAN_DIE) return fallBack();
    U32 scannedBase = 0;
    if (baseFromScan) {
        // As _GetDieAttrValue reads it from the unit DIE.
        const ELF_SCAN_ATTR& low = die.attrs[ELF_SCAN_LOW_PC];
        U64 value = 0;
        if (low.form && (low.form != DW_FORM_addr || scan.Number(low, &value) <= 0)) return fallBack();
        scannedBase = (U32)value;
        if (low.form) unitBase = &scannedBase;
    }
    // libdwarf takes the unit's low bound for the base only where it is an address.
    ELF_SCAN_UNIT_RANGES unit;
    unit.base = unitBase ? *unitBase : 0;
    unit.baseKnown = unitBase && _IsAddressForm(die.attrs[ELF_SCAN_LOW_PC].form);
    unit.listBase = die.attrs[ELF_SCAN_LIST_BASE].form != 0;
    if (!first) {
        ELF_WALK_FACT fact = {};
        fact.offset = unitOffset;
        fact.tag = die.tag;
        fact.funcOff = ELF_NO_FUNC_OFFSET;
        if (!_ScanFact(scan, die, withRanges, unit, &fact, out)) return fallBack();
        out->dies.push_back(fact);
    }
    if (!die.hasChildren) return first ? fallBack() : true;
    stack.push_back({unitOffset, 0, _IsFuncTag(die.tag) ? unitOffset : ELF_NO_FUNC_OFFSET});
    if (first) scan.Seek(first);
    for (;;) {
        const ELF_DIE_SCANNER::EEntry entry = scan.Next(&die);
        if (entry == ELF_DIE_SCANNER::SCAN_FAILED || entry == ELF_DIE_SCANNER::SCAN_END) return fallBack();
        if (entry == ELF_DIE_SCANNER::SCAN_NULL) {
            // A parent's sibling reference must agree with the end of its children, as libdwarf
            // moves on by it.
            if (stack.back().sibling && stack.back().sibling != scan.Position()) return fallBack();
            stack.pop_back();
            if (stack.empty()) return true;
            continue;
        }
        if (end != 0 && stack.size() == 1 && die.offset >= end) return true;
        // Made in place: a failed read drops the unit's facts.
        ELF_WALK_FACT& fact = out->dies.emplace_back();
        fact.offset = die.offset;
        fact.tag = die.tag;
        fact.parentOff = stack.back().offset;
        fact.funcOff = stack.back().funcOff;
        if (!_ScanFact(scan, die, withRanges, unit, &fact, out) &&
            !_ReadFactByLibdwarf(dbg, die.offset, withRanges, unit.base, &fact, out, readerFailed))
            return fallBack();
        U32 next = 0;
        if (!sibling(&next)) return fallBack();
        if (die.hasChildren)
            stack.push_back({die.offset, next, _IsFuncTag(die.tag) ? die.offset : fact.funcOff});
        else if (next && next != scan.Position())
            return fallBack();
    }
}

// Visits every DIE of the unit once in section order: pre-order over children and siblings,
// which is the section order. Offsets must rise, so a broken sibling link cannot loop. Uses only
// the handle the unit DIE came from. A reader's handle (readerFailed given) also decodes the
// address ranges of functions and inlined instances.
void _ReadUnitFacts(Dwarf_Debug dbg, Dwarf_Die unitDie, ELF_UNIT_FACTS* out, bool* readerFailed)
{
    _ReadUnitFactsPart(dbg, unitDie, nullptr, 0, out, readerFailed);
}

// _ReadUnitFacts for a run of the unit's top-level DIEs: from `first` (owned by the walk; nullptr
// for the unit DIE itself and its first child) up to the top-level DIE at `end` (0: to the last).
void _ReadUnitFactsPart(Dwarf_Debug dbg, Dwarf_Die unitDie, Dwarf_Die first, U32 end, ELF_UNIT_FACTS* out,
                        bool* readerFailed)
{
    struct Frame
    {
        Dwarf_Die die;
        U32 offset;
        U16 tag;
        bool owned; // released by the walk once its subtree is done
    };
    bool isInfo = _IsInfoDie(unitDie);
    out->isInfo = isInfo;
    out->result = 0;
    out->dies.clear();
    bool withRanges = readerFailed && isInfo;
    U32 unitBase = 0;
    bool unitBaseFound = false;
    if (withRanges) {
        const bool failedBefore = *readerFailed;
        unitBase = (U32)_GetDieAttrValue(unitDie, DW_AT_low_pc, &unitBaseFound);
        withRanges = !*readerFailed;
        *readerFailed = failedBefore;
    }
    if (readerFailed && _ScanUnitFactsPart(dbg, unitDie, first ? _GetDieOffset(first) : 0, end, withRanges,
                                           unitBaseFound ? &unitBase : nullptr, out, readerFailed)) {
        if (first) dwarf_dealloc_die(first);
        return;
    }
    std::unordered_map<Dwarf_Off, U32> abbrevAttrs;
    std::vector<Frame> stack;
    Dwarf_Die die = unitDie;
    bool owned = false;
    U32 lastOffset = 0;
    if (first) {
        Dwarf_Half unitTag = 0;
        dwarf_tag(unitDie, &unitTag, nullptr);
        lastOffset = _GetDieOffset(unitDie);
        stack.push_back({unitDie, lastOffset, unitTag, false});
        die = first;
        owned = true;
    }
    for (;;) {
        U32 offset = _GetDieOffset(die);
        if (die != unitDie && offset <= lastOffset) {
            out->result = -1;
            if (owned) dwarf_dealloc_die(die);
            break;
        }
        lastOffset = offset;
        Dwarf_Half tag = 0;
        dwarf_tag(die, &tag, nullptr);
        ELF_WALK_FACT fact = {};
        fact.offset = offset;
        fact.tag = tag;
        fact.parentOff = stack.empty() ? 0 : stack.back().offset;
        fact.funcOff = ELF_NO_FUNC_OFFSET;
        for (size_t i = stack.size(); i-- > 0;) {
            if (_IsFuncTag(stack[i].tag)) {
                fact.funcOff = stack[i].offset;
                break;
            }
        }
        {
            U32 present = 0;
            const bool known =
                readerFailed && _IsListedTag(tag) && _FactAttrsPresent(dbg, die, abbrevAttrs, &present);
            FactAttrs attrs(die, known ? &present : nullptr);
            _ReadFact(attrs, &fact);
            if (readerFailed) _ReadFactName(attrs, readerFailed, out, &fact);
            if (withRanges && (tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine))
                _ReadFactRanges(dbg, die, attrs, &fact, unitBase, readerFailed, out);
        }
        out->dies.push_back(fact);

        Dwarf_Die child = nullptr;
        int res = _HasChildren(die) ? dwarf_child(die, &child, nullptr) : DW_DLV_NO_ENTRY;
        if (res == DW_DLV_ERROR) out->result = -1;
        if (res == DW_DLV_OK) {
            stack.push_back({die, offset, tag, owned});
            die = child;
            owned = true;
            continue;
        }
        // No children: on to the next sibling, climbing up where a subtree ends.
        for (;;) {
            if (die == unitDie) return;
            Dwarf_Die sibling = nullptr;
            res = dwarf_siblingof_b(dbg, die, isInfo, &sibling, nullptr);
            if (owned) dwarf_dealloc_die(die);
            if (res == DW_DLV_ERROR) out->result = -1;
            if (res == DW_DLV_OK && end != 0 && stack.size() == 1 && _GetDieOffset(sibling) >= end) {
                dwarf_dealloc_die(sibling);
                return;
            }
            if (res == DW_DLV_OK) {
                die = sibling;
                owned = true;
                break;
            }
            die = stack.back().die;
            owned = stack.back().owned;
            stack.pop_back();
        }
    }
    // An aborted walk releases the DIEs it still holds.
    while (!stack.empty()) {
        if (stack.back().owned) dwarf_dealloc_die(stack.back().die);
        stack.pop_back();
    }
}

// Appends a name's text with its ending 0; the code of a name record that refers to it.
U32 _AppendNameText(ELF_VECTOR<char>& texts, const char* text)
{
    const U32 code = 2 + (U32)texts.size();
    texts.insert(texts.end(), text, text + strlen(text) + 1);
    return code;
}

// One DIE of a unit's facts as the lists see it. Where the facts cannot settle a question (an
// attribute inherited from a declaration or an origin), the DIE is read from the file's handle
// and asked as before.
class WalkDie
{
public:
    // keptHere: per fact of the unit, whether this walk kept it (2 where in the section's ordered
    // list of kept DIEs, 1 elsewhere); parent: the fact of the DIE's parent where known.
    WalkDie(ELF_FILE* file, const ELF_UNIT_FACTS& facts, const ELF_WALK_FACT& fact,
            const std::vector<U8>& keptHere, const ELF_WALK_FACT* parent)
        : m_file(file), m_facts(facts), m_fact(fact), m_isInfo(facts.isInfo), m_names(facts.names.data()),
          m_keptHere(keptHere), m_parent(parent)
    {
    }
    ~WalkDie()
    {
        if (m_die) dwarf_dealloc_die(m_die);
    }
    WalkDie(const WalkDie&) = delete;
    WalkDie& operator=(const WalkDie&) = delete;

    U32 Id() const { return _GetDieIDByOffset(m_fact.offset, m_isInfo); }
    bool Has(U16 flag) const { return (m_fact.flags & flag) != 0; }

    // _LookupDieTag of the parent at parentOff: from the unit's facts where the parent is not an
    // aggregate (whatever the tables hold, it then is none) or this walk kept it.
    U16 ParentTag(U32 parentOff) const
    {
        const size_t index = size_t(&m_fact - m_facts.dies.data());
        const ELF_WALK_FACT* parent = m_parent && m_parent->offset == parentOff ? m_parent
                                      : parentOff < m_fact.offset ? _FactBefore(m_facts.dies, index, parentOff)
                                                                  : _FactAt(m_facts.dies, parentOff);
        if (parent) {
            if (!_IsAggregateTag(parent->tag) || m_keptHere[size_t(parent - m_facts.dies.data())])
                return parent->tag;
        }
        return _LookupDieTag(m_file, _GetDieIDByOffset(parentOff, m_isInfo));
    }

    Dwarf_Die Object()
    {
        if (!m_die && m_file->dwarfDebug)
            dwarf_offdie_b(m_file->dwarfDebug, m_fact.offset, m_isInfo, &m_die, nullptr);
        return m_die;
    }

    // The definition search of a declaration-like DIE: 0 none, 1 the DIE itself, 2 to be asked
    // of the DIE object.
    int Definition()
    {
        if (!m_file->defTable) return 0;
        if (Has(ELF_FACT_SPECIFICATION)) return 2;
        // Only a DIE with DW_AT_specification has an entry in the declaration table: where the
        // facts read the DIE's attributes, the flag above has answered.
        const bool declaration = !_IsListedTag(m_fact.tag) && _HashLookup(m_file->declTable, Id()) != 0;
        if (!declaration && Has(ELF_FACT_SIZED)) return 0;
        U32 offset = (U32)_HashLookup(m_file->defTable, Id());
        if (offset == m_fact.offset) return 1;
        // The search by name answers only a loaded file.
        if (!offset) return _IsFileLoaded(m_file) ? 2 : 0;
        return 2;
    }

    bool IsDeclaration() const { return Has(ELF_FACT_DECLARATION); }
    U32 OriginRef() const { return m_fact.originRef; }

    // Whether the DIE has addresses of its own (DW_AT_low_pc, DW_AT_high_pc or DW_AT_ranges).
    bool HasOwnCode()
    {
        if (Has(ELF_FACT_PC_KNOWN)) return Has(ELF_FACT_PC);
        Dwarf_Die object = Object();
        return object && (_HasAttribute(object, DW_AT_low_pc) || _HasAttribute(object, DW_AT_high_pc) ||
                          _HasAttribute(object, DW_AT_ranges));
    }

    // As _IsArtificial: the DIE's own flag, else its declaration's, else along its origins, else
    // its definition's. A declaration or origin in this section is found by offset, without
    // reading the DIE itself.
    bool IsArtificial()
    {
        if (m_artificial < 0) m_artificial = ReadArtificial() ? 1 : 0;
        return m_artificial != 0;
    }

    bool ReadArtificial()
    {
        if (Has(ELF_FACT_ARTIFICIAL_OWN)) return Has(ELF_FACT_ARTIFICIAL);
        if (m_fact.tag == DW_TAG_namespace) return _IsArtificial(Object());
        if (Has(ELF_FACT_SPECIFICATION)) {
            if (!m_isInfo || !Has(ELF_FACT_SPEC_REF) || !m_fact.specRef) return _IsArtificial(Object());
            if (const ELF_WALK_FACT* fact = ReadFactAt(m_fact.specRef))
                return (fact->flags & ELF_FACT_ARTIFICIAL) != 0;
            Dwarf_Die declaration = _GetDieByOffset(m_file, m_fact.specRef, true);
            if (!declaration) return false;
            bool found = false;
            return _GetDieAttrValue(declaration, DW_AT_artificial, &found) != 0;
        }
        if (Has(ELF_FACT_ORIGIN)) {
            if (!m_isInfo || !m_fact.originRef) return _IsArtificial(Object());
            const int known = KnownArtificialAlong(ReadFactAt(m_fact.originRef));
            if (known >= 0) return known != 0;
            Dwarf_Die origin = _GetDieByOffset(m_file, m_fact.originRef, true);
            return origin ? _ArtificialAlong(origin, 1) : _IsArtificial(Object());
        }
        return Definition() == 2 && _IsArtificial(Object());
    }

    // Notes the DIE's name as read by a unit reader for entry n of a list by name (the type,
    // function or global-variable list, index 0 to 2).
    void NoteListName(int list)
    {
        U32 code = m_fact.name;
        if (code > 1) code = _AppendNameText(m_file->listNameText, m_names[code - 2]);
        m_file->listNames[list].push_back(code);
    }

    // The DIE's name as a unit reader read it: 0 not read, 1 none, else its text.
    const char* ReaderName(U32* code) const
    {
        *code = m_fact.name;
        return m_fact.name > 1 ? m_names[m_fact.name - 2] : nullptr;
    }

    // The name record of the DIE with the name code given (see ELF_KEPT_NAME).
    ELF_KEPT_NAME NameRecord(U32 id, U32 name) const { return NameRecordOf(m_fact, id, name); }

    // Records the names of the DIEs of this unit that the record's DIE inherits its name from,
    // where their names were read: the name search then ends in the records when those DIEs are
    // not kept. An inlined instance takes its name through its origin, which may take it from its
    // declaration in turn.
    void NoteNameSource(const ELF_KEPT_NAME& entry)
    {
        constexpr int kMaxSteps = 4;
        ELF_KEPT_NAME record = entry;
        U32 from = m_fact.offset;
        for (int step = 0; step < kMaxSteps && record.name == 1; step++) {
            const U32 offset = record.hasOrigin ? record.originRef : record.hasSpec ? record.specRef : 0;
            if (!offset || offset == from) return;
            const U32 id = _GetDieIDByOffset(offset, true);
            U64 kept = 0;
            const ELF_WALK_FACT* walked = _FactAt(m_facts.dies, offset);
            // A DIE walked before and kept has a record of its own: this walk's facts tell where
            // it kept the DIE.
            if (offset < m_fact.offset) {
                if (walked && m_keptHere[size_t(walked - m_facts.dies.data())] == 2) return;
                if (_FindWalkKept(m_file, id, &kept) == &m_file->walkKeptInfo) return;
            }
            // As ReadFactAt.
            const ELF_WALK_FACT* source = walked && _IsListedTag(walked->tag) ? walked : nullptr;
            if (!source || source->name == 0) return;
            U32 name = source->name;
            if (name > 1) name = _AppendNameText(m_file->keptNameText, m_names[name - 2]);
            record = NameRecordOf(*source, id, name);
            m_file->sourceNames.push_back(record);
            from = offset;
        }
    }

    bool HasByteSize()
    {
        if (Has(ELF_FACT_BYTE_SIZE_OWN)) return Has(ELF_FACT_BYTE_SIZE);
        bool found = false;
        return _GetAttributeAsU64(Object(), DW_AT_byte_size, &found) != 0;
    }

private:
    static ELF_KEPT_NAME NameRecordOf(const ELF_WALK_FACT& fact, U32 id, U32 name)
    {
        return {id,
                name,
                fact.originRef,
                fact.flags & ELF_FACT_SPEC_REF ? fact.specRef : 0,
                (fact.flags & ELF_FACT_ORIGIN) != 0,
                (fact.flags & ELF_FACT_SPECIFICATION) != 0};
    }

    // The fact of a DIE of this unit whose own attributes were read (a listed tag); nullptr
    // otherwise.
    const ELF_WALK_FACT* ReadFactAt(U32 offset) const
    {
        const ELF_WALK_FACT* fact = _FactAt(m_facts.dies, offset);
        return fact && _IsListedTag(fact->tag) ? fact : nullptr;
    }

    // _ArtificialAlong(origin, 1) from the facts of this unit: 1 set, 0 not, -1 where the facts
    // cannot settle it (a DIE outside the unit, a namespace, a definition found elsewhere). The
    // DIEs the references lead to are not loaded: their facts answer.
    int KnownArtificialAlong(const ELF_WALK_FACT* die) const
    {
        for (int depth = 1; die; depth++) {
            if (depth > kMaxArtificialDepth) return 0;
            if (die->flags & ELF_FACT_ARTIFICIAL_OWN) return (die->flags & ELF_FACT_ARTIFICIAL) != 0;
            if (die->tag == DW_TAG_namespace) return -1;
            if (die->flags & ELF_FACT_SPECIFICATION) {
                const ELF_WALK_FACT* declaration =
                    die->flags & ELF_FACT_SPEC_REF && die->specRef != die->offset ? ReadFactAt(die->specRef)
                                                                                  : nullptr;
                if (!declaration) return -1;
                return (declaration->flags & ELF_FACT_ARTIFICIAL) != 0;
            }
            if (die->flags & ELF_FACT_ORIGIN) {
                if (!die->originRef || die->originRef == die->offset) return -1;
                die = ReadFactAt(die->originRef);
                continue;
            }
            // The definition search: during the load, only a definition recorded elsewhere counts.
            if (!m_file->defTable) return 0;
            if (_IsFileLoaded(m_file)) return -1;
            // The DIE has no DW_AT_specification (see above), so no entry in the declaration
            // table.
            const U32 id = _GetDieIDByOffset(die->offset, true);
            if (die->flags & ELF_FACT_SIZED) return 0;
            const U32 definition = (U32)_HashLookup(m_file->defTable, id);
            return definition == 0 || definition == die->offset ? 0 : -1;
        }
        return -1;
    }

    ELF_FILE* m_file;
    const ELF_UNIT_FACTS& m_facts;
    const ELF_WALK_FACT& m_fact;
    bool m_isInfo;
    const char* const* m_names;
    const std::vector<U8>& m_keptHere;
    const ELF_WALK_FACT* m_parent;
    Dwarf_Die m_die = nullptr;
    int m_artificial = -1; // IsArtificial's answer once asked
};

// Called for every DIE of a unit; true when the DIE is to be kept.
typedef bool (*ELF_DIE_CALLBACK)(ELF_FILE* file, WalkDie& die, U16 tag, bool isInfo, U32 parentOff,
                                 U32 funcOff);

bool _InsertGlobalVar(ELF_FILE* file, WalkDie& die, U16 tag, bool, U32, U32 funcOff)
{
    if (tag != DW_TAG_variable || funcOff != ELF_NO_FUNC_OFFSET || die.IsDeclaration() || die.IsArtificial())
        return false;
    _VectorAppend(&file->globalVars, die.Id());
    die.NoteListName(2);
    return true;
}

bool _InsertFunc(ELF_FILE* file, WalkDie& die, U16 tag, bool, U32, U32)
{
    // A compiler-made function with code of its own (a lambda's call operator) is a function
    // like any other; compiler-made ones without code are left out.
    if (tag != DW_TAG_subprogram || die.IsDeclaration() || (die.IsArtificial() && !die.HasOwnCode()))
        return false;
    if (die.Has(ELF_FACT_MAIN)) file->mainSubprograms.push_back(file->dwarfFuncs.count);
    _VectorAppend(&file->dwarfFuncs, die.Id());
    die.NoteListName(1);
    return true;
}

// Appends (id << 32) | offset where the id rises; a DIE met out of that order is left to be read.
void _AppendRising(ELF_VECTOR<U64>* list, U32 id, U32 offset)
{
    if (list->empty() || (U32)(list->back() >> 32) < id) list->push_back((U64)id << 32 | offset);
}

bool _InsertInlineFunc(ELF_FILE* file, WalkDie& die, U16 tag, bool isInfo, U32, U32 funcOff)
{
    if (tag != DW_TAG_inlined_subroutine || die.IsDeclaration()) return false;
    _VectorAppend(&file->inlineFuncs, die.Id());
    const U32 origin = die.Has(ELF_FACT_ORIGIN) ? die.OriginRef() : 0;
    if (isInfo && origin) _AppendRising(&file->inlineOrigins, die.Id(), origin);
    if (isInfo && funcOff != ELF_NO_FUNC_OFFSET && funcOff)
        _AppendRising(&file->inlineParents, die.Id(), funcOff);
    return true;
}

bool _InsertType(ELF_FILE* file, WalkDie& die, U16 tag, bool, U32, U32)
{
    if (tag != DW_TAG_typedef) {
        if (!_IsAggregateTag(tag) || die.IsDeclaration() || die.IsArtificial() || !die.HasByteSize())
            return false;
    }
    _VectorAppend(&file->types, die.Id());
    die.NoteListName(0);
    return true;
}

bool _InsertNamespace(ELF_FILE* file, WalkDie& die, U16 tag, bool, U32, U32)
{
    if (tag != DW_TAG_namespace) return false;
    _VectorAppend(&file->namespaces, die.Id());
    return true;
}

bool _InsertNamespaceExt(ELF_FILE* file, WalkDie& die, U16 tag, bool, U32, U32)
{
    if (tag != DW_TAG_namespace || !die.Has(ELF_FACT_EXTENSION)) return false;
    _VectorAppend(&file->namespaceExts, die.Id());
    return true;
}

// DWARF 5 describes a static data member as a variable inside its class; it is a member like the
// DW_TAG_member of DWARF 4.
bool _InsertMember(ELF_FILE* file, WalkDie& die, U16 tag, bool isInfo, U32 parentOff, U32)
{
    // The DIE's own tag first: most DIEs are none of these and need no parent lookup.
    if (parentOff < 1 || (tag != DW_TAG_member && tag != DW_TAG_subprogram && tag != DW_TAG_enumerator &&
                          tag != DW_TAG_variable))
        return false;
    U16 parentTag = die.ParentTag(parentOff);
    if (!_IsAggregateTag(parentTag)) return false;
    if (tag == DW_TAG_variable && parentTag == DW_TAG_enumeration_type) return false;
    // A compiler's own member function (an implicit constructor) is left out; its data members
    // (va_list's __ap, a virtual table pointer) are the object's like any other.
    if (tag == DW_TAG_subprogram && die.IsArtificial()) return false;
    if (die.Definition() < 2) {
        _ScopeAdd(file->members, _GetDieIDByOffset(parentOff, isInfo), die.Id());
        return true;
    }
    Dwarf_Die object = die.Object();
    Dwarf_Die definition = _GetDefinitionDie(object);
    Dwarf_Die stored = definition ? definition : object;
    _ScopeAdd(file->members, _GetDieIDByOffset(parentOff, isInfo), stored ? _GetDieID(stored) : die.Id());
    return stored == object;
}

bool _InsertLocalVar(ELF_FILE* file, WalkDie& die, U16 tag, bool isInfo, U32, U32 funcOff)
{
    if (funcOff == ELF_NO_FUNC_OFFSET || funcOff < 1) return false;
    // A label the compiler gave no address (its code removed) is listed with the variables, as
    // not available; one with an address is a place in the code, not a value.
    const bool lostLabel = tag == DW_TAG_label && !die.HasOwnCode();
    if ((tag != DW_TAG_variable && tag != DW_TAG_formal_parameter && !lostLabel) || die.IsDeclaration())
        return false;
    _ScopeAdd(file->localVars, _GetDieIDByOffset(funcOff, isInfo), die.Id());
    return true;
}

bool _InsertInheritance(ELF_FILE* file, WalkDie& die, U16 tag, bool isInfo, U32 parentOff, U32)
{
    if (parentOff < 1 || tag != DW_TAG_inheritance || die.IsArtificial()) return false;
    _ScopeAdd(file->inheritance, _GetDieIDByOffset(parentOff, isInfo), die.Id());
    return true;
}

// A DIE the walk keeps is only marked: the walk releases it and the table loads it again when
// asked. Walk order is rising offsets, so the marks go to the ordered list of the section; a
// mark out of that order goes to the DIE table. True where the mark went to the ordered list.
bool _KeepWalkDie(ELF_FILE* file, WalkDie& die, const ELF_WALK_FACT& fact, bool isInfo)
{
    ELF_VECTOR<U64>& kept = isInfo ? file->walkKeptInfo : file->walkKeptTypes;
    U32 id = die.Id();
    if (!kept.empty() && (U32)(kept.back() >> 32) >= id) {
        _HashDie(file, die.Object(), false);
        return false;
    }
    kept.push_back((U64)id << 32 | fact.tag);
    _RecordSpecificationRef(file, fact.specRef, id, isInfo);
    U32 name = 0;
    const char* text = die.ReaderName(&name);
    if (!isInfo || !name) return true;
    if (text) name = _AppendNameText(file->keptNameText, text);
    const ELF_KEPT_NAME& entry = file->keptNames.emplace_back(die.NameRecord(id, name));
    if (name == 1) die.NoteNameSource(entry);
    return true;
}

// Fills the lists from a unit's facts in walk order, as if the callbacks had seen each DIE.
int _ApplyUnitFacts(ELF_FILE* file, const ELF_UNIT_FACTS& facts, bool typeUnit)
{
    static const ELF_DIE_CALLBACK callbacks[] = {
        _InsertGlobalVar,    _InsertFunc,   _InsertInlineFunc, _InsertType,        _InsertNamespace,
        _InsertNamespaceExt, _InsertMember, _InsertLocalVar,   _InsertInheritance,
    };
    enum : U32
    {
        GLOBAL_VAR = 1u << 0,
        FUNC = 1u << 1,
        INLINE_FUNC = 1u << 2,
        TYPE = 1u << 3,
        NAMESPACE = 1u << 4,
        NAMESPACE_EXT = 1u << 5,
        MEMBER = 1u << 6,
        LOCAL_VAR = 1u << 7,
        INHERITANCE = 1u << 8,
    };
    // The callbacks whose first test lets a DIE of the tag through, one bit each in the order
    // above: the others would turn it down at that test, so they are not asked. A type unit's
    // DIEs go to the type, member and inheritance lists only.
    const auto callbacksOf = [](U16 tag) -> U32 {
        switch (tag) {
        case DW_TAG_variable:
            return GLOBAL_VAR | MEMBER | LOCAL_VAR;
        case DW_TAG_formal_parameter:
        case DW_TAG_label:
            return LOCAL_VAR;
        case DW_TAG_subprogram:
            return FUNC | MEMBER;
        case DW_TAG_inlined_subroutine:
            return INLINE_FUNC;
        case DW_TAG_typedef:
        case DW_TAG_class_type:
        case DW_TAG_structure_type:
        case DW_TAG_union_type:
        case DW_TAG_enumeration_type:
            return TYPE;
        case DW_TAG_namespace:
            return NAMESPACE | NAMESPACE_EXT;
        case DW_TAG_member:
        case DW_TAG_enumerator:
            return MEMBER;
        case DW_TAG_inheritance:
            return INHERITANCE;
        default:
            return 0;
        }
    };
    const U32 unitKinds = typeUnit ? TYPE | MEMBER | INHERITANCE : ~0u;
    const bool isInfo = facts.isInfo;
    std::vector<U8> keptHere(facts.dies.size(), 0);
    // The parents of the DIEs walked whose subtrees may still hold the next one: in walk order, a
    // DIE's parent is the DIE before it or among these.
    std::vector<U32> open;
    for (size_t n = 0; n < facts.dies.size(); n++) {
        const ELF_WALK_FACT& fact = facts.dies[n];
        if (n > 0 && facts.dies[n - 1].offset == fact.parentOff) open.push_back(U32(n - 1));
        const ELF_WALK_FACT* parent = nullptr;
        for (size_t k = open.size(); k-- > 0;) {
            if (facts.dies[open[k]].offset == fact.parentOff) {
                parent = &facts.dies[open[k]];
                open.resize(k + 1);
                break;
            }
        }
        WalkDie die(file, facts, fact, keptHere, parent);
        bool keep = false;
        // Every callback turns down a DIE whose tag is not listed, at its first test.
        if (_MarkVisited(file, fact.offset, isInfo) && _IsListedTag(fact.tag)) {
            for (U32 asked = callbacksOf(fact.tag) & unitKinds; asked != 0; asked &= asked - 1) {
                const ELF_DIE_CALLBACK callback = callbacks[std::countr_zero(asked)];
                if (callback(file, die, fact.tag, isInfo, fact.parentOff, fact.funcOff)) keep = true;
            }
        }
        if (fact.parentOff) _RecordWalkParent(file, die.Id(), fact.parentOff);
        // The unit DIE itself is never kept.
        if (n > 0 && keep) {
            keptHere[n] = _KeepWalkDie(file, die, fact, isInfo) ? 2 : 1;
        }
    }
    return facts.result;
}

// Fills the lists from one unit: from facts read elsewhere, or read here with the file's handle.
int _ParseDebugInfoForCU(ELF_FILE* file, Dwarf_Die unitDie, const ELF_UNIT_FACTS* facts)
{
    ELF_UNIT_FACTS own;
    if (!facts) {
        _ReadUnitFacts(file->dwarfDebug, unitDie, &own, nullptr);
        facts = &own;
    }
    int res = _ApplyUnitFacts(file, *facts, _IsTypeUnitDie(unitDie));
    for (const ELF_UNIT_RANGES& r : facts->rangeDies)
        _KeepDieAddrRanges(file, r.offset, facts->isInfo, r.found, facts->ranges.data() + r.first, r.count);
    if (_GetSrcLanguage(unitDie) == ELF_SRC_LANG_CPP) file->srcLang = ELF_SRC_LANG_CPP;
    return res;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// DIE identity and the DIE table

U32 _GetDieOffset(Dwarf_Die die)
{
    Dwarf_Off offset = 0;
    if (!die || dwarf_dieoffset(die, &offset, nullptr) != DW_DLV_OK) return 0;
    return (U32)offset;
}

bool _IsInfoDie(Dwarf_Die die)
{
    return die && dwarf_get_die_infotypes_flag(die);
}

U32 _GetDieIDByOffset(U32 offset, bool isInfo)
{
    return offset + (isInfo ? ELF_DIE_ID_INFO_BIAS : ELF_DIE_ID_TYPES_BIAS);
}

U32 _GetDieID(Dwarf_Die die)
{
    return die ? _GetDieIDByOffset(_GetDieOffset(die), _IsInfoDie(die)) : 0;
}

bool _HasChildren(Dwarf_Die die)
{
    Dwarf_Half flag = 0;
    return die && dwarf_die_abbrev_children_flag(die, &flag) == DW_DLV_OK && flag != 0;
}

ELF_FILE* _GetDieFile(Dwarf_Die die)
{
    if (!die) return nullptr;
    if (_loadingFile) return _loadingFile;
    auto loose = _looseDies.find(die);
    if (loose != _looseDies.end()) return loose->second;
    U32 id = _GetDieID(die);
    for (U32 slot = 0; slot < ELF_MAX_OPEN_FILES; slot++) {
        ELF_FILE* file = _GetFileInSlot(slot);
        if (file && file->dieTable && (Dwarf_Die)_HashLookup(file->dieTable, id) == die) return file;
    }
    return nullptr;
}

U32 _GetDieUnitOffset(Dwarf_Die die)
{
    Dwarf_Off offset = 0;
    if (!die || dwarf_CU_dieoffset_given_die(die, &offset, nullptr) != DW_DLV_OK) return 0;
    return (U32)offset;
}

bool _IsTypeUnitDie(Dwarf_Die die)
{
    ELF_FILE* file = _GetDieFile(die);
    if (!file) return false;
    const ELF_DWARF_UNIT* unit = _FindUnit(file, _GetDieUnitOffset(die), _IsInfoDie(die));
    return unit && _IsTypeUnit(*unit);
}

bool _HashDie(ELF_FILE* file, Dwarf_Die die, bool hold)
{
    if (!file || !file->dieTable || !die) return false;
    bool isInfo = _IsInfoDie(die);
    U32 id = _GetDieID(die);
    U64 entry = 0;
    if (_HashLookup(file->dieTable, id) || _FindWalkKept(file, id, &entry)) return false;
    _HashInsert(file->dieTable, hold ? (U64)die : _DieMark(isInfo), id);
    if (hold) _looseDies.erase(die);
    Dwarf_Half tag = 0;
    if (dwarf_tag(die, &tag, nullptr) == DW_DLV_OK) _HashInsert(file->tagTable, tag, id);
    _RecordSpecification(file, die, id, isInfo);
    return true;
}

U16 _LookupDieTag(const ELF_FILE* file, U32 id)
{
    if (!file) return 0;
    U16 tag = (U16)_HashLookup(file->tagTable, id);
    U64 entry = 0;
    if (!tag && _FindWalkKept(file, id, &entry)) tag = (U16)entry;
    return tag;
}

bool _GetWalkKeptPlace(ELF_SYM_HANDLE h, ELF_FILE** file, U32* id, U16* tag, size_t* place)
{
    *file = _GetLoadedDwarfFile(h);
    if (!*file || !(*file)->dieTable) return false;
    *id = (U32)(h & ELF_HANDLE_ID_MASK);
    U64 entry = 0;
    if (!_FindWalkKeptInfo(*file, *id, &entry, place)) return false;
    if (tag) *tag = (U16)entry;
    return true;
}

bool _GetWalkKeptSym(ELF_SYM_HANDLE h, ELF_FILE** file, U32* id, U16* tag)
{
    size_t place = 0;
    return _GetWalkKeptPlace(h, file, id, tag, &place);
}

// The handle of the DIE at the offset recorded for a walk-kept DIE in one of the inlined
// instances' relation lists (0: origins, 1: parents), where that DIE is kept; 0 otherwise.
static ELF_SYM_HANDLE _KnownRelationAt(ELF_SYM_HANDLE h, ELF_FILE* file, U32 id, size_t place, int relation)
{
    U32 offset = 0;
    const ELF_VECTOR<U64>& bits = file->inlineRelationBits;
    if (!bits.empty()) {
        const U64 word = bits[place / 64];
        if (!(word >> (place % 64) & 1)) return 0;
        const U64 below = (1ull << (place % 64)) - 1;
        offset = file->inlineRelations[relation][file->inlineRelationRank[place / 64] + _CountBits(word & below)];
    } else {
        const ELF_VECTOR<U64>& list = relation == 0 ? file->inlineOrigins : file->inlineParents;
        auto it = std::lower_bound(list.begin(), list.end(), (U64)id << 32);
        if (it != list.end() && (U32)(*it >> 32) == id) offset = (U32)*it;
    }
    if (!offset) return 0;
    const U32 otherId = _GetDieIDByOffset(offset, true);
    U64 entry = 0;
    size_t otherPlace = 0;
    if (!_FindWalkKeptInfo(file, otherId, &entry, &otherPlace) && !_HashLookup(file->dieTable, otherId)) return 0;
    return _MakeSymHandle((U32)((h >> 26) & 7), ELF_SYM_KIND_DWARF, otherId);
}

static ELF_SYM_HANDLE _KnownRelation(ELF_SYM_HANDLE h, int relation)
{
    ELF_FILE* file = nullptr;
    U32 id = 0;
    size_t place = 0;
    if (!_GetWalkKeptPlace(h, &file, &id, nullptr, &place)) return 0;
    return _KnownRelationAt(h, file, id, place, relation);
}

ELF_SYM_HANDLE _GetKnownAbstractOrigin(ELF_SYM_HANDLE h)
{
    return _KnownRelation(h, 0);
}

ELF_SYM_HANDLE _GetKnownParentFunc(ELF_SYM_HANDLE h)
{
    return _KnownRelation(h, 1);
}

bool _GetKnownSym(ELF_SYM_HANDLE h, ELF_KNOWN_SYM* out)
{
    *out = ELF_KNOWN_SYM();
    ELF_FILE* file = nullptr;
    U32 id = 0;
    U16 tag = 0;
    size_t place = 0;
    if (!_GetWalkKeptPlace(h, &file, &id, &tag, &place)) return false;
    if (file->tagTable) out->tag = tag ? tag : _LookupDieTag(file, id);
    out->parentFunc = _KnownRelationAt(h, file, id, place, 1);
    out->rangesKnown = file->dieRanges.FindKept(place, id - ELF_DIE_ID_INFO_BIAS, &out->ranges);
    return true;
}

const ELF_KEPT_NAME* _FindKeptName(const ELF_FILE* file, U32 id)
{
    auto byId = [](const ELF_KEPT_NAME& entry, U32 key) { return entry.id < key; };
    const ELF_VECTOR<ELF_KEPT_NAME>& names = file->keptNames;
    const ELF_VECTOR<U32>& blocks = file->keptNameBlocks;
    auto first = names.begin();
    auto last = names.end();
    // Within the id's block once the walk is done.
    if (!blocks.empty()) {
        const size_t b = std::min<size_t>(id >> ELF_KEPT_NAME_BLOCK_BITS, blocks.size() - 1);
        first = names.begin() + blocks[b];
        last = b + 1 < blocks.size() ? names.begin() + blocks[b + 1] : names.end();
    }
    auto it = std::lower_bound(first, last, id, byId);
    if (it != last && it->id == id) return &*it;
    const ELF_VECTOR<ELF_KEPT_NAME>& sources = file->sourceNames;
    it = std::lower_bound(sources.begin(), sources.end(), id, byId);
    return it != sources.end() && it->id == id ? &*it : nullptr;
}

U32 _GetKeptDieCount(const ELF_FILE* file)
{
    if (!file) return 0;
    U32 count = (U32)(file->walkKeptInfo.size() + file->walkKeptTypes.size());
    // A DIE of the walk's lists that is held as an object counts once.
    for (U32 b = 0; file->dieTable && b < file->dieTable->bucketCnt; b++) {
        const HASH_BUCKET& bucket = file->dieTable->buckets[b];
        U64 entry = 0;
        for (U32 i = 0; i < bucket.count; i++)
            count += _FindWalkKept(file, bucket.keys[i], &entry) ? 0 : 1;
    }
    return count;
}

Dwarf_Die _GetDieById(ELF_FILE* file, U32 id)
{
    if (!file || !file->dieTable) return nullptr;
    U64 value = _HashLookup(file->dieTable, id);
    U64 entry = 0;
    if (!value) {
        const ELF_VECTOR<U64>* kept = _FindWalkKept(file, id, &entry);
        if (kept) value = _DieMark(kept == &file->walkKeptInfo);
    }
    if (!_IsDieMark(value)) return (Dwarf_Die)value;
    // Kept but not held: loaded now and held from here on, so that it stays one object.
    bool isInfo = value == _DieMark(true);
    U32 offset = id - (isInfo ? ELF_DIE_ID_INFO_BIAS : ELF_DIE_ID_TYPES_BIAS);
    Dwarf_Die die = nullptr;
    if (!file->dwarfDebug || dwarf_offdie_b(file->dwarfDebug, offset, isInfo, &die, nullptr) != DW_DLV_OK)
        return nullptr;
    _HashInsert(file->dieTable, (U64)die, id);
    return die;
}

Dwarf_Die _GetDieByOffset(ELF_FILE* file, U32 offset, bool isInfo)
{
    _TraceDie(__func__, offset);
    if (!file || !file->dwarfDebug || offset == 0) return nullptr;
    Dwarf_Die die = _GetDieById(file, _GetDieIDByOffset(offset, isInfo));
    if (die) return die;
    bool noEntry = false;
    die = _LoadDie(file, offset, isInfo, &noEntry);
    if (!die) return nullptr;
    if (_GetDieOffset(die) == offset && _HashDie(file, die, true)) return die;
    _DeallocDie(die);
    return nullptr;
}

U16 _GetDieTagByOffset(ELF_FILE* file, U32 offset, bool isInfo)
{
    if (!file || !file->tagTable) return ELF_DIE_NONE_TAG;
    U16 tag = _LookupDieTag(file, _GetDieIDByOffset(offset, isInfo));
    if (tag) return tag;
    return _GetDieType(_GetDieByOffset(file, offset, isInfo));
}

U16 _GetDieType(Dwarf_Die die)
{
    if (!die) return ELF_DIE_NONE_TAG;
    ELF_FILE* file = _GetDieFile(die);
    U32 id = _GetDieID(die);
    if (file && file->tagTable) {
        U16 tag = _LookupDieTag(file, id);
        if (tag) return tag;
    }
    Dwarf_Half tag = 0;
    if (dwarf_tag(die, &tag, nullptr) != DW_DLV_OK) return ELF_DIE_NONE_TAG;
    if (file && file->tagTable && tag) _HashInsert(file->tagTable, tag, id);
    return tag;
}

// ---------------------------------------------------------------------------------------------
// Navigation

Dwarf_Die _CreateChild(Dwarf_Die die)
{
    ELF_FILE* file = _GetDieFile(die);
    Dwarf_Die child = nullptr;
    if (!file || dwarf_child(die, &child, nullptr) != DW_DLV_OK) return nullptr;
    _KeepLoose(child, file);
    _HashInsert(file->parentTable, _GetDieOffset(die), _GetDieID(child));
    return child;
}

Dwarf_Die _CreateSibling(Dwarf_Die die, bool isInfo)
{
    ELF_FILE* file = _GetDieFile(die);
    if (!file) return nullptr;
    Dwarf_Die sibling = nullptr;
    int res = dwarf_siblingof_b(file->dwarfDebug, die, isInfo, &sibling, nullptr);
    U32 offset = _GetDieOffset(die);
    if (res == DW_DLV_OK && _GetDieOffset(sibling) <= offset) {
        dwarf_dealloc_die(sibling);
        res = DW_DLV_ERROR;
    }
    if (res == DW_DLV_OK) {
        _KeepLoose(sibling, file);
        U64 parent = _GetParentOffById(file, _GetDieIDByOffset(offset, isInfo));
        if (parent) _HashInsert(file->parentTable, parent, _GetDieID(sibling));
    }
    _DeallocDie(die);
    return res == DW_DLV_OK ? sibling : nullptr;
}

U32 _GetParentOffById(const ELF_FILE* file, U32 id)
{
    if (!file) return 0;
    U32 parent = (U32)_HashLookup(file->parentTable, id);
    if (parent) return parent;
    const ELF_VECTOR<U64>& parents = file->walkParents;
    auto it = std::lower_bound(parents.begin(), parents.end(), (U64)id << 32);
    return it != parents.end() && (U32)(*it >> 32) == id ? (U32)*it : 0;
}

Dwarf_Die _GetParentDie(Dwarf_Die die)
{
    ELF_FILE* file = _GetDieFile(die);
    if (!file || !file->parentTable) return nullptr;
    U32 parent = _GetParentOffById(file, _GetDieID(die));
    return parent ? _GetDieByOffset(file, parent, _IsInfoDie(die)) : nullptr;
}

Dwarf_Die _CopyDie(Dwarf_Die die)
{
    bool noEntry = false;
    return _LoadDie(_GetDieFile(die), _GetDieOffset(die), _IsInfoDie(die), &noEntry);
}

Dwarf_Die _LoadDie(ELF_FILE* file, U32 offset, bool isInfo, bool* noEntry)
{
    *noEntry = false;
    if (!file || !file->dwarfDebug) return nullptr;
    Dwarf_Die die = nullptr;
    int res = offset == 0 ? dwarf_siblingof_b(file->dwarfDebug, nullptr, isInfo, &die, nullptr)
                          : dwarf_offdie_b(file->dwarfDebug, offset, isInfo, &die, nullptr);
    if (res == DW_DLV_NO_ENTRY) *noEntry = true;
    if (res != DW_DLV_OK) return nullptr;
    _KeepLoose(die, file);
    return die;
}

void _DeallocDie(Dwarf_Die die)
{
    if (!die) return;
    auto loose = _looseDies.find(die);
    if (loose != _looseDies.end()) {
        _looseDies.erase(loose);
        dwarf_dealloc_die(die);
        return;
    }
    // A DIE of the DIE table stays until its file is closed.
    ELF_FILE* file = _GetDieFile(die);
    if (file && (Dwarf_Die)_HashLookup(file->dieTable, _GetDieID(die)) == die) return;
    dwarf_dealloc_die(die);
}

// This libdwarf answers child and sibling requests from the DIE's own unit, so no unit has to
// be selected first.
bool _PrepareDie(Dwarf_Die die)
{
    return die != nullptr;
}

Dwarf_Die _GetTypeUnitTypeDie(ELF_FILE* file, const Dwarf_Sig8* signature)
{
    if (!file || !file->dwarfDebug || !signature) return nullptr;
    Dwarf_Sig8 sig = *signature;
    Dwarf_Die die = nullptr;
    Dwarf_Bool isInfo = false;
    if (dwarf_find_die_given_sig8(file->dwarfDebug, &sig, &die, &isInfo, nullptr) != DW_DLV_OK)
        return nullptr;
    U32 offset = _GetDieOffset(die);
    dwarf_dealloc_die(die);
    return _GetDieByOffset(file, offset, isInfo);
}

// ---------------------------------------------------------------------------------------------
// Lists

namespace {

PTR_VECTOR* _List(ELF_FILE* file, ELF_DIE_LIST list)
{
    switch (list) {
    case ELF_LIST_GLOBAL_VARS:
        return &file->globalVars;
    case ELF_LIST_FUNCS:
        return &file->dwarfFuncs;
    case ELF_LIST_INLINE_FUNCS:
        return &file->inlineFuncs;
    case ELF_LIST_TYPES:
        return &file->types;
    case ELF_LIST_NAMESPACES:
        return &file->namespaces;
    case ELF_LIST_NAMESPACE_EXTS:
        return &file->namespaceExts;
    }
    return nullptr;
}

} // namespace

U32 _GetDieListCount(ELF_FILE* file, ELF_DIE_LIST list)
{
    if (!file || !file->dwarfDebug) return 0;
    PTR_VECTOR* v = _List(file, list);
    return v ? v->count : 0;
}

U32 _GetDieListId(ELF_FILE* file, ELF_DIE_LIST list, U32 n)
{
    return n < _GetDieListCount(file, list) ? (U32)_List(file, list)->data[n] : 0;
}

Dwarf_Die _GetDieListEntry(ELF_FILE* file, ELF_DIE_LIST list, U32 n)
{
    const U32 id = _GetDieListId(file, list, n);
    return id ? _GetDieById(file, id) : nullptr;
}

const U64* _GetScopeEntries(const ELF_SCOPE_MAP* map, Dwarf_Die die, U32* count)
{
    *count = 0;
    if (!map || !die) return nullptr;
    return _ScopeLookup(map, _GetDieID(die), count);
}

// ---------------------------------------------------------------------------------------------
// Handles of DIEs

bool _GetDwarfSymContext(ELF_SYM_HANDLE h, ELF_FILE** file, Dwarf_Die* die)
{
    *die = nullptr;
    if (!_IsDwarfSymbolHandle(h) || !_GetFile(h, file) || !_IsFileLoaded(*file)) return false;
    *die = _GetDieById(*file, (U32)(h & ELF_HANDLE_ID_MASK));
    return *die != nullptr;
}

Dwarf_Die _GetDie(ELF_SYM_HANDLE h)
{
    ELF_FILE* file = nullptr;
    Dwarf_Die die = nullptr;
    return _GetDwarfSymContext(h, &file, &die) ? die : nullptr;
}

// The handle resolves only through the DIE table, so a DIE that is not kept yet is kept.
ELF_SYM_HANDLE _GetDwarfSymHandle(ELF_FILE* file, Dwarf_Die die)
{
    int slot = _GetFileSlot(file);
    if (slot < 0 || !die) return 0;
    U32 id = _GetDieID(die);
    if (!_GetDieById(file, id) && !_GetDieByOffset(file, _GetDieOffset(die), _IsInfoDie(die))) return 0;
    return _MakeSymHandle((U32)slot, ELF_SYM_KIND_DWARF, id);
}

ELF_SYM_HANDLE ELF_ResolveSymHandle(ELF_DIE_OPERATION operation, ELF_SYM_HANDLE h, int argument)
{
    ELF_FILE* file = nullptr;
    Dwarf_Die die = nullptr;
    if (!operation || !_GetDwarfSymContext(h, &file, &die)) return 0;
    Dwarf_Die result = operation(die, argument);
    return result ? _GetDwarfSymHandle(file, result) : 0;
}

// ---------------------------------------------------------------------------------------------
// Line programs read from the section bytes

bool _IsUnitDieAbbrevAmbiguous(ELF_FILE* file, Dwarf_Die unitDie)
{
    Dwarf_Off header = 0, length = 0;
    Dwarf_Error error = nullptr;
    const int res = dwarf_die_CU_offset_range(unitDie, &header, &length, &error);
    _FreeHandledError(error);
    if (res != DW_DLV_OK || !_IsInfoDie(unitDie)) return false;
    // During the file's load the scanner's sections are known (finding them checks the list
    // sections whole): they are not looked for again for every unit.
    const bool loading = file == _loadingFile && _scanSections.info;
    return ELF_CountUnitDieAbbrevs(loading ? _scanSections : _ScanSectionsOf(file), (U32)header) > 1;
}

// The rows of a scanned line program as the load keeps them, with the table's version; the name of
// each file a row names (out's files by file number) is copied once.
static void _TakeScannedRows(const std::vector<ELF_SCAN_LINE_ROW>& rows, U16 version, ELF_LINE_UNIT* out)
{
    out->lineVersion = version;
    // The file numbers of the table: from 0 in a version 5 table, else from 1.
    const U64 firstFile = version >= 5 ? 0 : 1;
    char* const* files = out->files;
    const U64 fileCnt = (U64)out->fileCnt;
    std::vector<U32> nameByFile((size_t)fileCnt, 0);
    out->lines.resize(rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
        const ELF_SCAN_LINE_ROW& row = rows[i];
        ELF_LINE_REC& rec = out->lines[i];
        rec.address = (U32)row.address;
        rec.line = row.line;
        rec.column = row.column;
        rec.flags = (row.endSequence ? ELF_LINE_REC_END_SEQUENCE : 0) |
                    (row.isStmt ? ELF_LINE_REC_IS_STMT : 0) |
                    (row.prologueEnd ? ELF_LINE_REC_PROLOGUE_END : 0) |
                    (row.discriminator ? ELF_LINE_REC_DISCRIMINATOR : 0);
        rec.srcName = 0;
        if (row.file < firstFile || row.file - firstFile >= fileCnt) continue;
        U32& name = nameByFile[row.file - firstFile];
        if (!name && files[row.file - firstFile]) {
            const char* text = files[row.file - firstFile];
            name = 1 + (U32)out->lineNames.size();
            out->lineNames.insert(out->lineNames.end(), text, text + strlen(text) + 1);
        }
        rec.srcName = name;
    }
}

bool _ScanLineUnit(Dwarf_Debug dbg, Dwarf_Die unitDie, ELF_LINE_UNIT* out)
{
    const ELF_DIE_SCAN_SECTIONS& sections = _scanSections;
    if (!sections.line || !_IsInfoDie(unitDie)) return false;
    Dwarf_Attribute a = nullptr;
    Dwarf_Half form = 0;
    Dwarf_Off offset = 0;
    Dwarf_Error error = nullptr;
    // Read with error records of their own: where they fail, libdwarf's read reports it.
    Dwarf_Half addrSize = 0;
    bool plain = dwarf_attr(unitDie, DW_AT_stmt_list, &a, &error) == DW_DLV_OK &&
                 dwarf_whatform(a, &form, &error) == DW_DLV_OK &&
                 (form == DW_FORM_sec_offset || form == DW_FORM_data4) &&
                 dwarf_global_formref(a, &offset, &error) == DW_DLV_OK && offset < sections.lineSize &&
                 dwarf_get_die_address_size(unitDie, &addrSize, &error) == DW_DLV_OK;
    _FreeHandledError(error);
    if (a) dwarf_dealloc_attribute(a);
    static thread_local std::vector<ELF_SCAN_LINE_ROW> rows;
    U16 version = 0;
    if (!plain || !ELF_ScanLineProgram(sections, (U32)offset, addrSize, &version, &rows)) return false;
    char** files = nullptr;
    Dwarf_Signed fileCnt = 0;
    error = nullptr;
    if (dwarf_srcfiles(unitDie, &files, &fileCnt, &error) != DW_DLV_OK) {
        _FreeHandledError(error);
        return false;
    }
    *out = {};
    out->dbg = dbg;
    out->files = files;
    out->fileCnt = fileCnt;
    _TakeScannedRows(rows, version, out);
    return true;
}

int _ScanLineUnitBytes(const ELF_DWARF_UNIT& unit, ELF_LINE_UNIT* out)
{
    const ELF_DIE_SCAN_SECTIONS& sections = _scanSections;
    if (!sections.line || !sections.info || !unit.isInfo || !unit.headerKnown) return -1;
    // A unit DIE whose abbreviation is defined twice is read by libdwarf, which reports it.
    ELF_DIE_SCANNER scanner;
    ELF_SCANNED_DIE die;
    if (!scanner.BeginUnitDie(sections, unit.headerOffset, unit.dieOffset) ||
        scanner.Next(&die) != ELF_DIE_SCANNER::SCAN_DIE)
        return -1;
    // The program's offset as a section offset, or as a constant before version 4.
    const ELF_SCAN_ATTR& stmtList = die.attrs[ELF_SCAN_STMT_LIST];
    if (!stmtList.form) return 0;
    if (stmtList.form != DW_FORM_sec_offset && (stmtList.form != DW_FORM_data4 || scanner.Version() > 3))
        return -1;
    const U32 offset = (U32)ByteOrderLoad(stmtList.data, 4, sections.bigEndian);
    const char* compDir = "";
    const ELF_SCAN_ATTR& compDirAttr = die.attrs[ELF_SCAN_COMP_DIR];
    if (offset >= sections.lineSize || (compDirAttr.form && !(compDir = scanner.String(compDirAttr))))
        return -1;
    static thread_local std::vector<ELF_LINE_REC> recs;
    static thread_local std::vector<const char*> dirs;
    static thread_local std::vector<ELF_SCAN_LINE_FILE> files;
    static thread_local std::vector<U32> srcNames;
    // A row takes a byte of the program at least: the rows never grow by copies of themselves.
    if (sections.lineSize - offset >= 4) {
        const U32 length = (U32)ByteOrderLoad(sections.line + offset, 4, sections.bigEndian);
        recs.reserve(std::min<U32>(length, sections.lineSize - offset - 4));
    }
    *out = {};
    // The names are made first: the rows take theirs as they are read. The header the files were
    // read from holds the version.
    if (!ELF_ScanLineFiles(sections, offset, &dirs, &files) ||
        !_MakeLineFileNames((U16)ByteOrderLoad(sections.line + offset + 4, 2, sections.bigEndian), dirs,
                            files, compDir, out)) {
        *out = {};
        return -1;
    }
    // The rows' names are the file names' texts.
    out->lineNames = out->fileText;
    srcNames.resize((size_t)out->fileCnt);
    for (size_t i = 0; i < srcNames.size(); i++)
        srcNames[i] = 1 + (U32)(out->files[i] - out->fileText.data());
    U16 version = 0;
    if (!ELF_ScanLineRecs(sections, offset, scanner.AddressSize(), &version, srcNames, &recs)) {
        *out = {};
        return -1;
    }
    out->lineVersion = version;
    out->lines.assign(recs.begin(), recs.end());
    return 1;
}
