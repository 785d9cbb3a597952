// The DIE table of a loaded file: DIE identity (offsets, ids, the table's entries), navigation
// between DIEs, the symbol lists and the handles of DIEs.

#include "elf/ELF_DwarfLoad.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// DIE identity and the DIE table

U32 _GetDieOffset(Dwarf_Die die)
{
    Dwarf_Off offset = 0;
    if (!die || dwarf_dieoffset(die, &offset, nullptr) != DW_DLV_OK) return 0;
    return (U32)offset;
}

// The flag is true for a DIE of .debug_info and false for one of .debug_types; a null DIE also
// gives false.
bool _IsInfoDie(Dwarf_Die die)
{
    return die && dwarf_get_die_infotypes_flag(die);
}

// Both sections count their offsets from 0, so the bias keeps two DIEs with equal offsets apart.
// _GetDieById subtracts the same bias to get the offset back.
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

// Finds the owner of a DIE object from the cheapest source to the dearest: the file being loaded,
// the map of loose DIEs, then the DIE table of each open file.
ELF_FILE* _GetDieFile(Dwarf_Die die)
{
    if (!die) return nullptr;
    if (_loadingFile) return _loadingFile;
    auto loose = _looseDies.find(die);
    if (loose != _looseDies.end()) return loose->second;
    U32 id = _GetDieID(die);
    for (U32 slot = 0; slot < ELF_MAX_OPEN_FILES; slot++) {
        ELF_FILE* file = _GetFileInSlot(slot);
        // The pointers are compared because an id is only an offset plus a bias, so several open
        // files can hold the same id. Only the owner's table holds this very object.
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

// Enters a DIE in the table. With hold the table stores the object itself and takes it over;
// without it only a mark of the section is stored and the object stays with the caller. False
// means nothing was entered, so the caller still owns the DIE.
bool _HashDie(ELF_FILE* file, Dwarf_Die die, bool hold)
{
    if (!file || !file->dieTable || !die) return false;
    bool isInfo = _IsInfoDie(die);
    U32 id = _GetDieID(die);
    U64 entry = 0;
    // An id known to the table or to the walk's lists is refused, so that a second object never
    // takes the place of the first.
    if (_HashLookup(file->dieTable, id) || _FindWalkKept(file, id, &entry)) return false;
    _HashInsert(file->dieTable, hold ? (U64)die : _DieMark(isInfo), id);
    // _DeallocDie frees whatever it finds among the loose DIEs, so a held DIE must leave that map
    // or it would be freed while the table still points to it.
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
    // A walk-kept entry is the id in the high 32 bits and the tag in the low 16, so the cast alone
    // yields the tag.
    if (!tag && _FindWalkKept(file, id, &entry)) tag = (U16)entry;
    return tag;
}

// Finds a walk-kept DIE of .debug_info from its handle without making a DIE object. The file and
// id may be written even when the result is false, so callers must test the result first.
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
    // One bit per place tells whether the DIE has a relation, and the rank holds the number of set
    // bits before each word. For place 70, word 1 and bit 6 apply: with a rank of 10 and bits 0, 2
    // and 6 set, two bits lie below, so the offset is at index 12.
    if (!bits.empty()) {
        const U64 word = bits[place / 64];
        if (!(word >> (place % 64) & 1)) return 0;
        const U64 below = (1ull << (place % 64)) - 1;
        offset = file->inlineRelations[relation][file->inlineRelationRank[place / 64] + _CountBits(word & below)];
    } else {
        const ELF_VECTOR<U64>& list = relation == 0 ? file->inlineOrigins : file->inlineParents;
        // Entries are the id in the high half and the offset in the low half, in rising order.
        // Searching for the id with a zero low half therefore lands on its entry, or on that of
        // the next higher id, which the comparison below turns down.
        auto it = std::lower_bound(list.begin(), list.end(), (U64)id << 32);
        if (it != list.end() && (U32)(*it >> 32) == id) offset = (U32)*it;
    }
    // Both relations share the same bits, so an instance with only one of them has 0 for the
    // other.
    if (!offset) return 0;
    const U32 otherId = _GetDieIDByOffset(offset, true);
    U64 entry = 0;
    size_t otherPlace = 0;
    // _GetDieById resolves only ids that are kept, so a handle for any other DIE would lead
    // nowhere.
    if (!_FindWalkKeptInfo(file, otherId, &entry, &otherPlace) && !_HashLookup(file->dieTable, otherId)) return 0;
    // A relation stays within one file, so the file slot is copied from the three bits of the
    // given handle.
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

// Answers tag, parent function and ranges from a single search for the DIE's place, without
// loading the DIE. On failure the output holds its default values.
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

// Looks first among the names of kept DIEs, then among those of DIEs recorded because a kept one
// inherits its name from them. Both searches need rising ids. The result points into the file's
// vector and is valid only until that vector grows.
const ELF_KEPT_NAME* _FindKeptName(const ELF_FILE* file, U32 id)
{
    auto byId = [](const ELF_KEPT_NAME& entry, U32 key) { return entry.id < key; };
    const ELF_VECTOR<ELF_KEPT_NAME>& names = file->keptNames;
    const ELF_VECTOR<U32>& blocks = file->keptNameBlocks;
    auto first = names.begin();
    auto last = names.end();
    // Within the id's block once the walk is done.
    if (!blocks.empty()) {
        // Each block number gives the index of its first name. With blocks 0, 5 and 9, an id of
        // block 1 is searched in names 5 to 8, and one of block 2 or beyond from name 9 to the
        // end.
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
    // With 10 DIEs in the walk's lists and 4 in the table, 3 of them also listed, the result is
    // 11.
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

// Returns the one object the table holds for an id. A DIE that is only marked or listed is loaded
// on first request; an id that is not kept gives nullptr, and _GetDieByOffset is the way to keep a
// new one.
Dwarf_Die _GetDieById(ELF_FILE* file, U32 id)
{
    if (!file || !file->dieTable) return nullptr;
    U64 value = _HashLookup(file->dieTable, id);
    U64 entry = 0;
    if (!value) {
        const ELF_VECTOR<U64>* kept = _FindWalkKept(file, id, &entry);
        // The list the id was found in tells its section, so a listed DIE takes the same path
        // below as one marked in the table.
        if (kept) value = _DieMark(kept == &file->walkKeptInfo);
    }
    if (!_IsDieMark(value)) return (Dwarf_Die)value;
    // Kept but not held: loaded now and held from here on, so that it stays one object.
    bool isInfo = value == _DieMark(true);
    U32 offset = id - (isInfo ? ELF_DIE_ID_INFO_BIAS : ELF_DIE_ID_TYPES_BIAS);
    Dwarf_Die die = nullptr;
    if (!file->dwarfDebug || dwarf_offdie_b(file->dwarfDebug, offset, isInfo, &die, nullptr) != DW_DLV_OK)
        return nullptr;
    // Only a successful load is stored, so after a failure the next request tries again.
    _HashInsert(file->dieTable, (U64)die, id);
    return die;
}

// Returns the table's object for an offset, loading the DIE and keeping it when it is new. The
// caller must not count on releasing it: the table holds it until the file is closed.
Dwarf_Die _GetDieByOffset(ELF_FILE* file, U32 offset, bool isInfo)
{
    _TraceDie(__func__, offset);
    if (!file || !file->dwarfDebug || offset == 0) return nullptr;
    Dwarf_Die die = _GetDieById(file, _GetDieIDByOffset(offset, isInfo));
    if (die) return die;
    bool noEntry = false;
    die = _LoadDie(file, offset, isInfo, &noEntry);
    if (!die) return nullptr;
    // The id is computed from the DIE's own offset, so a DIE reporting another offset would be
    // filed under an id nobody asked for. A DIE that is not taken into the table is still loose
    // and is released below.
    if (_GetDieOffset(die) == offset && _HashDie(file, die, true)) return die;
    _DeallocDie(die);
    return nullptr;
}

// A recorded tag is answered without loading anything; otherwise the DIE is loaded and stays in
// the table.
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
    // A tag of 0 is not stored, since _LookupDieTag uses 0 for an unknown one.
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
    // Being loose lets _GetDieFile find the child's file and _DeallocDie release it. The caller
    // has to release the child, or pass it to _CreateSibling.
    _KeepLoose(child, file);
    // The parent is noted on the way down, where it is known; _CreateSibling then hands it on to
    // the next DIEs of the same level.
    _HashInsert(file->parentTable, _GetDieOffset(die), _GetDieID(child));
    return child;
}

// Steps to the next sibling and releases the given DIE, even when there is no sibling, once its
// file is found. Unless the table holds that DIE, the caller must not use it afterwards.
Dwarf_Die _CreateSibling(Dwarf_Die die, bool isInfo)
{
    ELF_FILE* file = _GetDieFile(die);
    if (!file) return nullptr;
    Dwarf_Die sibling = nullptr;
    int res = dwarf_siblingof_b(file->dwarfDebug, die, isInfo, &sibling, nullptr);
    U32 offset = _GetDieOffset(die);
    // Siblings must lie at rising offsets. A link to the same or an earlier DIE counts as an
    // error, since following it could loop forever. The sibling is not loose yet, so it is
    // released directly.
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

// Asks the table filled by navigation first, then the sorted list from the walk. The result is 0
// both for a DIE without a parent and for one whose parent is not recorded.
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
    // Parent and child lie in the same section, so the child's flag selects the parent's.
    return parent ? _GetDieByOffset(file, parent, _IsInfoDie(die)) : nullptr;
}

// Makes a second, loose object of the same DIE, which can be released without touching the one in
// the table.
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
    // With no DIE given, libdwarf returns the first DIE of the unit whose header was read last, so
    // offset 0 depends on that earlier call.
    int res = offset == 0 ? dwarf_siblingof_b(file->dwarfDebug, nullptr, isInfo, &die, nullptr)
                          : dwarf_offdie_b(file->dwarfDebug, offset, isInfo, &die, nullptr);
    // Lets the caller tell a missing DIE from a failed read, as both return nullptr.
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
        // libdwarf may reuse the address for a later DIE, which a leftover entry would then assign
        // to the wrong file.
        _looseDies.erase(loose);
        dwarf_dealloc_die(die);
        return;
    }
    // A DIE of the DIE table stays until its file is closed.
    ELF_FILE* file = _GetDieFile(die);
    // Comparing the object, not just the id, lets a separate copy of a kept DIE be freed while the
    // kept one stays.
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
    // The found object serves only to learn the offset. Fetching the DIE again by offset returns
    // the table's single object, in the section libdwarf reported.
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
    // The lists hold ids, not pointers. The count is 0 for a missing file or an unknown list, so
    // the range test also guards the access to the list.
    return n < _GetDieListCount(file, list) ? (U32)_List(file, list)->data[n] : 0;
}

Dwarf_Die _GetDieListEntry(ELF_FILE* file, ELF_DIE_LIST list, U32 n)
{
    const U32 id = _GetDieListId(file, list, n);
    return id ? _GetDieById(file, id) : nullptr;
}

// The map is keyed by the id of the enclosing DIE, such as a class for its members or a function
// for its local variables.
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
    // The first call covers a DIE that is already kept, the second keeps a new one. The handle
    // carries only the id, so it does not depend on the object passed in.
    if (!_GetDieById(file, id) && !_GetDieByOffset(file, _GetDieOffset(die), _IsInfoDie(die))) return 0;
    return _MakeSymHandle((U32)slot, ELF_SYM_KIND_DWARF, id);
}

// Runs an operation that leads from one DIE to another and returns its result as a handle in the
// same file. A missing operation, a handle that does not resolve and an empty result all give 0.
ELF_SYM_HANDLE ELF_ResolveSymHandle(ELF_DIE_OPERATION operation, ELF_SYM_HANDLE h, int argument)
{
    ELF_FILE* file = nullptr;
    Dwarf_Die die = nullptr;
    if (!operation || !_GetDwarfSymContext(h, &file, &die)) return 0;
    Dwarf_Die result = operation(die, argument);
    return result ? _GetDwarfSymHandle(file, result) : 0;
}
