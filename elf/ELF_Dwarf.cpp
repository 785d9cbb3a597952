// DWARF load: the libdwarf debug handle over the file's own image, one walk over every unit that
// fills the DIE table, the scope maps and the symbol lists. What a unit reader reads of each DIE and
// its entry into the lists are in ELF_DwarfFacts.cpp, the DIE table's queries and navigation in
// ELF_DwarfDies.cpp, the line programs read from the section bytes in ELF_DwarfLinePrograms.cpp.

#include "elf/ELF_DwarfLoad.h"

#include "elf/ELF_DieScan.h"

#include "app/ByteOrder.h"

#include <QElapsedTimer>
#include <QThread>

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

std::unordered_map<Dwarf_Die, ELF_FILE*> _looseDies;
ELF_FILE* _loadingFile;
ELF_DIE_SCAN_SECTIONS _scanSections;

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

} // namespace

const ELF_DWARF_UNIT* _FindUnit(const ELF_FILE* file, U32 dieOffset, bool isInfo)
{
    for (const ELF_DWARF_UNIT& unit : file->units) {
        if (unit.dieOffset == dieOffset && unit.isInfo == isInfo) return &unit;
    }
    return nullptr;
}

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

} // namespace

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

namespace {

std::atomic<int> _loadThreads{0};
// Compilation units of fewer bytes than this are read on the loading thread alone. Such a load
// takes a few milliseconds of one core; its helpers would cost a thread start, a hand-over per
// unit and a join each, every one a wait for a free core on a loaded machine.
constexpr U64 kThreadedLoadBytes = 64 * 1024;
std::atomic<bool> _dieScan{true};
std::atomic<U32> _splitUnitBytes{0}; // 0: by the units' sizes

} // namespace

void _FreeHandledError(Dwarf_Error error)
{
    if (error) dwarf_dealloc(nullptr, error, DW_DLA_ERROR);
}

namespace {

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
