// DIE attributes read through the links DWARF spreads an entity over (specification, abstract
// origin, namespace extension, type-unit signature), values of every form as numbers, scope
// relations, names and address ranges.

#include "elf/ELF_Internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Answers questions about a DIE from its own attributes and from the DIEs linked to it. Attribute
// searches follow the links through CAttrSearch, and the reference, definition and name lookups
// build on them, while scope searches climb the file's parent table by offset. Address ranges are
// decoded once and kept in the file's range table, which the symbol-handle functions ask before
// they turn to the DIE. Names and constant bytes are handed out in two shared buffers, so a result
// lasts until the next call that fills the same buffer.
enum
{
    kMaxScopeDepth = 6, // scope searches through declarations and abstract origins
    kMaxNameDepth = 21, // names through origins, specifications and definitions
    // Bounds the climb in _SearchUp, so that a parent table with a loop in it still ends the
    // search.
    kMaxParentSteps = 4096,
    kFormGnuAddrIndex = 0x1f01,
};

// Filled by _GetDieName and _GetSymName, both of which return a pointer to it. A caller that needs
// two names at once must copy the first.
char _nameBuf[ELF_NAME_BUF_SIZE];
U8 _constValueBuf[ELF_CONST_BUF_SIZE];

// This libdwarf reads section offsets only as references.
int _ReadUnsigned(Dwarf_Attribute attr, U16 form, Dwarf_Unsigned* value)
{
    if (form != DW_FORM_sec_offset) return dwarf_formudata(attr, value, nullptr);
    Dwarf_Off offset = 0;
    int res = dwarf_global_formref(attr, &offset, nullptr);
    *value = offset;
    return res;
}

bool _IsUnitTag(U16 tag)
{
    return tag == DW_TAG_compile_unit || tag == DW_TAG_partial_unit || tag == DW_TAG_type_unit ||
           tag == DW_TAG_skeleton_unit;
}

bool _IsTypeScopeTag(U16 tag)
{
    return tag == DW_TAG_structure_type || tag == DW_TAG_class_type || tag == DW_TAG_enumeration_type ||
           tag == DW_TAG_union_type;
}

bool _IsFuncScopeTag(U16 tag)
{
    return tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine;
}

bool _IsNamespaceTag(U16 tag)
{
    return tag == DW_TAG_namespace;
}

// The tag of a DIE the load did not keep (a namespace stub of a type unit, a lexical block) is
// read once and recorded; the DIE itself is not kept.
U16 _AncestorTag(ELF_FILE* file, U32 offset, bool isInfo)
{
    U32 id = _GetDieIDByOffset(offset, isInfo);
    U16 tag = _LookupDieTag(file, id);
    if (tag) return tag;
    Dwarf_Die die = nullptr;
    Dwarf_Half loaded = 0;
    if (dwarf_offdie_b(file->dwarfDebug, offset, isInfo, &die, nullptr) != DW_DLV_OK) return 0;
    // Recorded so that the next climb through this DIE finds the tag in the table. _HashInsert
    // takes the value first and the key second. A DIE that cannot be read gives 0, which no scope
    // test matches.
    if (dwarf_tag(die, &loaded, nullptr) == DW_DLV_OK && loaded) _HashInsert(file->tagTable, loaded, id);
    dwarf_dealloc_die(die);
    return loaded;
}

// The first ancestor above offset whose tag matches; 0 when none. Walks the parent table.
U32 _SearchUp(ELF_FILE* file, U32 offset, bool isInfo, bool (*match)(U16))
{
    if (!file || !file->parentTable) return 0;
    // The first step already moves to the parent, so the DIE itself is not tested: for a nested
    // struct the enclosing type is found, not the struct.
    for (U32 step = 0; offset && step < kMaxParentSteps; step++) {
        offset = _GetParentOffById(file, _GetDieIDByOffset(offset, isInfo));
        if (!offset) break;
        if (match(_AncestorTag(file, offset, isInfo))) return offset;
    }
    return 0;
}

// Ancestor search from the DIE, then from its declaration.
U32 _SearchScope(Dwarf_Die die, bool (*match)(U16))
{
    ELF_FILE* file = _GetDieFile(die);
    // An offset alone does not identify a DIE, because .debug_info and .debug_types each count
    // from 0. The section flag goes with the offset through all these searches.
    bool isInfo = _IsInfoDie(die);
    U32 found = _SearchUp(file, _GetDieOffset(die), isInfo, match);
    if (!found) {
        // A member function defined outside its class has the unit as its parent, while its
        // declaration sits inside the class. The second search, from the declaration, finds that
        // class.
        U32 decl = _GetDeclDieOff(die);
        if (decl) found = _SearchUp(file, decl, isInfo, match);
    }
    return found;
}

Dwarf_Die _DieInSameSection(Dwarf_Die die, U32 offset)
{
    // Offset 0 can stand for "not found" because a unit header, not a DIE, is at the start of a
    // section.
    return offset ? _GetDieByOffset(_GetDieFile(die), offset, _IsInfoDie(die)) : nullptr;
}

// The type, function and global-variable lists searched by name for a tag; -1 for other tags.
int _NameListOfTag(U16 tag)
{
    // The results 0, 1 and 2 index both nameIndex and the lists array of _BuildNameIndex, so the
    // order must be the same in both places.
    switch (tag) {
    case DW_TAG_base_type:
    case DW_TAG_array_type:
    case DW_TAG_class_type:
    case DW_TAG_structure_type:
    case DW_TAG_enumeration_type:
    case DW_TAG_union_type:
    case DW_TAG_typedef:
    case DW_TAG_variant:
    case DW_TAG_ptr_to_member_type:
    case DW_TAG_set_type:
    case DW_TAG_const_type:
    case DW_TAG_volatile_type:
    case DW_TAG_pointer_type:
    case DW_TAG_reference_type:
    case DW_TAG_restrict_type:
    case DW_TAG_rvalue_reference_type:
        return 0;
    case DW_TAG_subprogram:
    case DW_TAG_inlined_subroutine:
    case DW_TAG_subroutine_type:
        return 1;
    case DW_TAG_member:
    case DW_TAG_formal_parameter:
    case DW_TAG_variable:
    case DW_TAG_constant:
        return 2;
    default:
        return -1;
    }
}

void _BuildNameIndex(ELF_FILE* file)
{
    static const ELF_DIE_LIST lists[3] = {ELF_LIST_TYPES, ELF_LIST_FUNCS, ELF_LIST_GLOBAL_VARS};
    for (int i = 0; i < 3; i++) {
        U32 count = _GetDieListCount(file, lists[i]);
        for (U32 n = 0; n < count; n++) {
            // A name the unit readers found needs no read of the DIE.
            U32 known = n < file->listNames[i].size() ? file->listNames[i][n] : 0;
            // 1 marks an entry known to have no name. 0 means the name was not read, and larger
            // values are a position in listNameText plus 2, so 2 is the text at position 0.
            if (known == 1) continue;
            if (known > 1) {
                file->nameIndex[i].emplace(&file->listNameText[known - 2], _GetDieListId(file, lists[i], n));
                continue;
            }
            Dwarf_Die die = _GetDieListEntry(file, lists[i], n);
            const char* name = _OwnName(die);
            if (name) file->nameIndex[i].emplace(name, _GetDieID(die));
        }
        _ReleaseVector(file->listNames[i]);
    }
    _ReleaseVector(file->listNameText);
    // The name lists are emptied above, so the index must not be built a second time; this flag
    // sees to that.
    file->nameIndexBuilt = true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Attributes

bool _IsAddressForm(U16 form)
{
    switch (form) {
    case DW_FORM_addr:
    case DW_FORM_addrx:
    case DW_FORM_addrx1:
    case DW_FORM_addrx2:
    case DW_FORM_addrx3:
    case DW_FORM_addrx4:
    case kFormGnuAddrIndex:
        return true;
    default:
        return false;
    }
}

bool _IsConstantForm(U16 form)
{
    // DW_FORM_sec_offset is included although it is an offset: _ReadRangesAttr relies on it to
    // pass range lists of DWARF 4 on to _ReadRanges.
    switch (form) {
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_data1:
    case DW_FORM_udata:
    case DW_FORM_sec_offset:
    case DW_FORM_implicit_const:
        return true;
    default:
        return false;
    }
}

bool _HasAttribute(Dwarf_Die die, U16 attr)
{
    Dwarf_Bool has = false;
    return die && dwarf_hasattr(die, attr, &has, nullptr) == DW_DLV_OK && has;
}

Dwarf_Attribute _CreateDieAttr(Dwarf_Die die, U16 attr, bool* found)
{
    *found = false;
    Dwarf_Attribute result = nullptr;
    // A libdwarf error looks the same to the caller as a missing attribute. An attribute that is
    // returned belongs to the caller, who gives it back with _DeallocAttr.
    if (!die || dwarf_attr(die, attr, &result, nullptr) != DW_DLV_OK) return nullptr;
    *found = true;
    return result;
}

void _DeallocAttr(Dwarf_Attribute attr)
{
    if (attr) dwarf_dealloc_attribute(attr);
}

U16 _GetAttrForm(Dwarf_Attribute attr)
{
    // 0 stands for an unreadable form; it matches no form constant, so the form tests that follow
    // turn it down.
    Dwarf_Half form = 0;
    if (!attr || dwarf_whatform(attr, &form, nullptr) != DW_DLV_OK) return 0;
    return form;
}

U64 _GetDieAttrValue(Dwarf_Die die, U16 attr, bool* found)
{
    // Looks at this DIE only, where _GetAttributeAsU64 follows the links. found ends up true only
    // when the attribute exists and its form has a number, because _GetAttrValueAsU64 sets it
    // anew.
    Dwarf_Attribute a = _CreateDieAttr(die, attr, found);
    U64 value = a ? _GetAttrValueAsU64(a, found) : 0;
    _DeallocAttr(a);
    return value;
}

namespace {

// The DIEs an attribute search (_CreateDieAttrEx) looks at after the first, in order: along the
// abstract origins, ending at a namespace's extension, a declaration or a definition.
class CAttrSearch
{
public:
    CAttrSearch(Dwarf_Die die, int depth) : m_die(die), m_depth(depth) {}

    // The DIE at the search's start, where the depth allows it to be looked at.
    Dwarf_Die First() const { return m_depth <= ELF_MAX_ATTR_FOLLOW_DEPTH ? m_die : nullptr; }

    // The DIE after the one returned last; nullptr at the end.
    Dwarf_Die Next()
    {
        Dwarf_Die die = m_die;
        m_die = nullptr;
        if (!die || m_last) return nullptr;
        // Assumes that the coming step is the last one. Only the abstract-origin branch takes this
        // back, so an extension, a declaration or a definition ends the walk.
        m_last = true;
        if (_GetDieType(die) == DW_TAG_namespace) {
            // A namespace is continued by the DIE that extends it, not by an origin or a
            // specification, so it is handled first and its other links are not tried.
            int ext = _FindDieNamespaceExt(die);
            Dwarf_Die extDie = ext < 0 ? nullptr : _GetDieListEntry(_GetDieFile(die), ELF_LIST_NAMESPACE_EXTS, ext);
            return m_die = extDie != die ? extDie : nullptr;
        }
        if (_HasAttribute(die, DW_AT_specification)) {
            Dwarf_Die decl = _GetReferenceDie(die, DW_AT_specification);
            // A DIE that refers to itself ends the walk instead of being visited twice; the other
            // branches make the same test.
            return m_die = decl != die ? decl : nullptr;
        }
        Dwarf_Die origin = _GetReferenceDie(die, DW_AT_abstract_origin);
        if (origin && origin != die) {
            m_last = false;
            // Only origins count against the depth. This is what ends a chain of origins that runs
            // in a circle.
            return m_die = ++m_depth <= ELF_MAX_ATTR_FOLLOW_DEPTH ? origin : nullptr;
        }
        // The way out for a bare declaration: attributes it lacks, such as a size, may stand on
        // the full definition.
        Dwarf_Die definition = _GetDefinitionDie(die);
        return m_die = definition != die ? definition : nullptr;
    }

private:
    // The DIE returned last, from which Next works out the following one; null once the walk is
    // over.
    Dwarf_Die m_die;
    int m_depth;
    bool m_last = false;
};

} // namespace

// Returns the attribute from the first DIE of the walk that has it, so a DIE's own value wins over
// an inherited one. A function defined outside its class often has no name of its own; the search
// then finds the one on its declaration.
Dwarf_Attribute _CreateDieAttrEx(Dwarf_Die die, U16 attr, bool* found, int depth)
{
    *found = false;
    CAttrSearch search(die, depth);
    for (Dwarf_Die at = search.First(); at; at = search.Next()) {
        Dwarf_Attribute a = _CreateDieAttr(at, attr, found);
        if (a) return a;
        // These attributes are read from the first DIE alone. CAttrSearch follows the links with
        // _GetReferenceDie, which comes back here, so searching along the links for a link would
        // recurse. Being a declaration is likewise not inherited by the definition.
        if (attr == DW_AT_specification || attr == DW_AT_abstract_origin || attr == DW_AT_declaration ||
            attr == DW_AT_extension)
            return nullptr;
    }
    return nullptr;
}

// Each form is read by the libdwarf call made for its class, so that only a damaged attribute
// reaches the error handler.
U64 _GetAttrValueAsU64(Dwarf_Attribute attr, bool* found)
{
    *found = false;
    if (!attr) return 0;
    U16 form = _GetAttrForm(attr);
    // dwarf_formaddr also resolves the indexed address forms, so the caller gets an address and
    // not an index.
    if (_IsAddressForm(form)) {
        Dwarf_Addr address = 0;
        if (dwarf_formaddr(attr, &address, nullptr) != DW_DLV_OK) return 0;
        *found = true;
        return address;
    }
    switch (form) {
    case DW_FORM_data1:
    case DW_FORM_data2:
    case DW_FORM_data4:
    case DW_FORM_data8:
    case DW_FORM_udata:
    case DW_FORM_sec_offset: {
        Dwarf_Unsigned value = 0;
        if (_ReadUnsigned(attr, form, &value) != DW_DLV_OK) return 0;
        *found = true;
        return value;
    }
    case DW_FORM_implicit_const:
    case DW_FORM_sdata: {
        Dwarf_Signed value = 0;
        if (dwarf_formsdata(attr, &value, nullptr) != DW_DLV_OK) return 0;
        *found = true;
        // The sign is kept through the cast: -1 becomes 0xFFFFFFFFFFFFFFFF, and a caller that
        // casts back gets -1 again.
        return (U64)value;
    }
    case DW_FORM_flag:
    case DW_FORM_flag_present: {
        Dwarf_Bool flag = false;
        if (dwarf_formflag(attr, &flag, nullptr) != DW_DLV_OK) return 0;
        *found = true;
        return flag ? 1 : 0;
    }
    case DW_FORM_ref_addr:
    case DW_FORM_ref1:
    case DW_FORM_ref2:
    case DW_FORM_ref4:
    case DW_FORM_ref8:
    case DW_FORM_ref_udata: {
        Dwarf_Off offset = 0;
        // libdwarf turns a reference relative to the unit into an offset in the section, so the
        // result can be used as a DIE offset for each of these forms.
        if (dwarf_global_formref(attr, &offset, nullptr) != DW_DLV_OK) return 0;
        *found = true;
        return offset;
    }
    default:
        // Strings, blocks, expressions, signatures and list indexes have no number.
        return 0;
    }
}

U64 _GetAttributeAsU64(Dwarf_Die die, U16 attr, bool* found)
{
    _TraceDie(__func__, _GetDieOffset(die));
    Dwarf_Attribute a = _CreateDieAttrEx(die, attr, found, 0);
    U64 value = a ? _GetAttrValueAsU64(a, found) : 0;
    _DeallocAttr(a);
    return value;
}

U32 _GetAttributeData(Dwarf_Die die)
{
    bool found = false;
    Dwarf_Attribute a = _CreateDieAttrEx(die, DW_AT_const_value, &found, 0);
    if (!a) return 0;
    U32 length = 0;
    // Only blocks and the 16-byte form put bytes in the buffer. For a numeric constant the length
    // stays 0, and its value has to be read as a number instead.
    switch (_GetAttrForm(a)) {
    case DW_FORM_block1:
    case DW_FORM_block2:
    case DW_FORM_block4:
    case DW_FORM_block: {
        Dwarf_Block* block = nullptr;
        if (dwarf_formblock(a, &block, nullptr) == DW_DLV_OK && block) {
            // A longer block is cut to the buffer's size, and the length returned is that of the
            // part copied.
            length = block->bl_len < ELF_CONST_BUF_SIZE ? (U32)block->bl_len : (U32)ELF_CONST_BUF_SIZE;
            // The bytes belong to the libdwarf block, so they are copied before it is released.
            if (length) memcpy(_constValueBuf, block->bl_data, length);
            ELF_FILE* file = _GetDieFile(die);
            if (file) dwarf_dealloc(file->dwarfDebug, block, DW_DLA_BLOCK);
        }
        break;
    }
    case DW_FORM_data16: {
        Dwarf_Form_Data16 data = {};
        if (dwarf_formdata16(a, &data, nullptr) == DW_DLV_OK) {
            memcpy(_constValueBuf, data.fd_data, sizeof(data.fd_data));
            length = sizeof(data.fd_data);
        }
        break;
    }
    default:
        break;
    }
    _DeallocAttr(a);
    return length;
}

const U8* _GetConstValueBuffer()
{
    return _constValueBuf;
}

void _SetConstValueBytes(const U8* data, U32 length)
{
    if (length > ELF_CONST_BUF_SIZE) length = ELF_CONST_BUF_SIZE;
    memcpy(_constValueBuf, data, length);
}

// ---------------------------------------------------------------------------------------------
// References and definitions

Dwarf_Die _GetReferenceDie(Dwarf_Die die, U16 attr)
{
    _TraceDie(__func__, _GetDieOffset(die));
    ELF_FILE* file = _GetDieFile(die);
    if (!file) return nullptr;
    bool found = false;
    Dwarf_Attribute a = _CreateDieAttrEx(die, attr, &found, 0);
    if (!a) return nullptr;
    Dwarf_Die result = nullptr;
    U16 form = _GetAttrForm(a);
    // A signature names a type unit and not an offset, so the type DIE is found through the file's
    // signature lookup.
    if (form == DW_FORM_ref_sig8) {
        Dwarf_Sig8 signature = {};
        if (dwarf_formsig8(a, &signature, nullptr) == DW_DLV_OK)
            result = _GetTypeUnitTypeDie(file, &signature);
    } else {
        U64 offset = _GetAttrValueAsU64(a, &found);
        // A ref_addr always points into ".debug_info".
        bool isInfo = form == DW_FORM_ref_addr || _IsInfoDie(die);
        // _GetAttrValueAsU64 has set found anew, so a form without a number is refused here.
        // Offsets are kept in 32 bits, and a larger one would be cut to that of another DIE.
        if (found && offset && offset <= 0xFFFFFFFF) result = _GetDieByOffset(file, (U32)offset, isInfo);
    }
    _DeallocAttr(a);
    return result;
}

U32 _GetDeclDieOff(Dwarf_Die die)
{
    ELF_FILE* file = _GetDieFile(die);
    if (!file || !file->declTable) return 0;
    U32 id = _GetDieID(die);
    U32 decl = (U32)_HashLookup(file->declTable, id);
    if (decl) return decl;
    bool found = false;
    U64 offset = _GetAttributeAsU64(die, DW_AT_specification, &found);
    if (!found || offset == 0 || offset > 0xFFFFFFFF) return 0;
    // Remembers the declaration under this DIE's id, so the attribute is read once. A DIE without
    // a specification is not recorded and is searched again on each call.
    _HashInsert(file->declTable, offset, id);
    return (U32)offset;
}

bool _IsDeclarationDie(Dwarf_Die die)
{
    // True for a DIE that refers to a declaration elsewhere, which makes it the definition; a
    // plain declaration without such a reference gives false.
    return _GetDeclDieOff(die) != 0;
}

Dwarf_Die _GetDefinitionDie(Dwarf_Die die)
{
    _TraceDie(__func__, _GetDieOffset(die));
    ELF_FILE* file = _GetDieFile(die);
    if (!file || !file->defTable) return nullptr;
    if (!_IsDeclarationDie(die)) {
        bool found = false;
        // Read from the DIE alone: a search along the links would come back to this function
        // through CAttrSearch::Next. A DIE that has a size and no specification is complete
        // already, so no other definition is looked for.
        U64 size = _GetDieAttrValue(die, DW_AT_byte_size, &found);
        if (!found) size = _GetDieAttrValue(die, DW_AT_bit_size, &found) / 8;
        if (size) return nullptr;
    }
    U32 offset = (U32)_HashLookup(file->defTable, _GetDieID(die));
    // A DIE that is its own definition is returned as it is. Callers compare the result with the
    // DIE they passed in to keep from following it in a circle.
    if (offset == _GetDieOffset(die)) return die;
    if (!offset) return _GetDefinitionDieByName(die);
    Dwarf_Die definition = _GetDieByOffset(file, offset, _IsInfoDie(die));
    return definition ? definition : _GetDefinitionDieByName(die);
}

Dwarf_Die _GetDefinitionDieByName(Dwarf_Die die)
{
    ELF_FILE* file = _GetDieFile(die);
    // The name index is built once, from the file's lists, so it must not be built before the load
    // is complete.
    if (!_IsFileLoaded(file)) return nullptr;
    int list = _NameListOfTag(_GetDieType(die));
    const char* name = list < 0 ? nullptr : _OwnName(die);
    if (!name) return nullptr;
    // Built on the first request, so a file whose definitions are not looked up by name does not
    // pay for it. Names are matched within the list of the DIE's tag: a function is not found for
    // a type of the same name.
    if (!file->nameIndexBuilt) _BuildNameIndex(file);
    auto it = file->nameIndex[list].find(name);
    return it == file->nameIndex[list].end() ? nullptr : _GetDieById(file, it->second);
}

// ---------------------------------------------------------------------------------------------
// Scope relations

U32 _GetDieAncestorOff(Dwarf_Die die)
{
    return _SearchUp(_GetDieFile(die), _GetDieOffset(die), _IsInfoDie(die), _IsUnitTag);
}

Dwarf_Die _GetDieAncestor(Dwarf_Die die)
{
    return _DieInSameSection(die, _GetDieAncestorOff(die));
}

// Ancestor search from the DIE, its declaration, then its abstract origin.
static U32 _SearchScopeOrOrigin(Dwarf_Die die, int depth, bool (*match)(U16))
{
    // The depth limit ends origins that refer to each other in a circle; 0 then means that no
    // scope was found.
    if (!die || depth >= kMaxScopeDepth) return 0;
    U32 found = _SearchScope(die, match);
    if (!found) {
        // An inlined or separately emitted copy of a method may lie outside the class. Its
        // abstract origin leads back to the method, and from there to the class that declares it.
        Dwarf_Die origin = _GetAbstractInstanceOf(die);
        if (origin && origin != die) found = _SearchScopeOrOrigin(origin, depth + 1, match);
    }
    return found;
}

U32 _GetDieParentTypeOff(Dwarf_Die die, int depth)
{
    return _SearchScopeOrOrigin(die, depth, _IsTypeScopeTag);
}

Dwarf_Die _GetDieParentType(Dwarf_Die die, int depth)
{
    return _DieInSameSection(die, _GetDieParentTypeOff(die, depth));
}

U32 _GetDieParentFuncOff(Dwarf_Die die, int depth)
{
    return _SearchScopeOrOrigin(die, depth, _IsFuncScopeTag);
}

Dwarf_Die _GetDieParentFunc(Dwarf_Die die, int depth)
{
    return _DieInSameSection(die, _GetDieParentFuncOff(die, depth));
}

U32 _GetDieParentNamespaceOff(Dwarf_Die die)
{
    // Stops after the DIE and its declaration; unlike the type and function searches it does not
    // go on to the abstract origin.
    return die ? _SearchScope(die, _IsNamespaceTag) : 0;
}

Dwarf_Die _GetDieParentNamespace(Dwarf_Die die)
{
    return _DieInSameSection(die, _GetDieParentNamespaceOff(die));
}

Dwarf_Die _GetAbstractInstanceOf(Dwarf_Die die)
{
    return _GetReferenceDie(die, DW_AT_abstract_origin);
}

int _FindDieNamespaceExt(Dwarf_Die namespaceDie)
{
    ELF_FILE* file = _GetDieFile(namespaceDie);
    U32 offset = _GetDieOffset(namespaceDie);
    U32 count = _GetDieListCount(file, ELF_LIST_NAMESPACE_EXTS);
    for (U32 n = 0; n < count; n++) {
        bool found = false;
        Dwarf_Die ext = _GetDieListEntry(file, ELF_LIST_NAMESPACE_EXTS, n);
        // found is tested last because the call on its left sets it. The result is a position in
        // the extension list, not an offset, so -1 and not 0 means none.
        if (ext && _GetDieAttrValue(ext, DW_AT_extension, &found) == offset && found) return (int)n;
    }
    return -1;
}

Dwarf_Die _GetThisPointer(Dwarf_Die die)
{
    return _GetReferenceDie(die, DW_AT_object_pointer);
}

bool _IsLocalDie(Dwarf_Die die)
{
    // Inlined subroutines count as functions too, and origins and declarations are followed, so a
    // variable inside an inlined call is local.
    return _GetDieParentFuncOff(die, 0) != 0;
}

// ---------------------------------------------------------------------------------------------
// Names

const char* _GetDieName(Dwarf_Die die, int depth)
{
    // A step to an origin or a declaration costs 1 and a step to a definition costs 2, which ends
    // a chain of DIEs that refer to each other.
    if (!die || depth >= kMaxNameDepth) return nullptr;
    _TraceDie(__func__, _GetDieOffset(die));
    const char* own = _OwnName(die);
    if (own) {
        // strncpy writes no terminator when the name fills the space, so the last byte is set by
        // hand; longer names are cut.
        strncpy(_nameBuf, own, sizeof(_nameBuf) - 1);
        _nameBuf[sizeof(_nameBuf) - 1] = 0;
        if (_GetDieType(die) == DW_TAG_base_type) _NormalizeBaseTypeName(_nameBuf);
        return _nameBuf;
    }
    // Origin, then declaration, then definition: _GetKnownDieName must keep to the same order, or
    // a recorded name could differ from one read from the DIE.
    Dwarf_Die origin = _GetReferenceDie(die, DW_AT_abstract_origin);
    if (origin && origin != die) return _GetDieName(origin, depth + 1);
    Dwarf_Die decl = _GetReferenceDie(die, DW_AT_specification);
    if (decl && decl != die) return _GetDieName(decl, depth + 1);
    Dwarf_Die definition = _GetDefinitionDie(die);
    if (definition && definition != die) return _GetDieName(definition, depth + 2);
    return nullptr;
}

// _GetDieName from the names the unit readers read: the DIE's own name, else its origin's, else
// its declaration's. False where that cannot settle it (a name not read, a reference that is not
// plain or leads to a DIE without a record, the search for a definition): the DIE is read then.
bool _GetKnownDieName(const ELF_FILE* file, U32 id, int depth, const char** name)
{
    if (depth >= kMaxNameDepth) {
        *name = nullptr;
        // True with a null name means settled: there is no name, the same answer _GetDieName gives
        // at this depth. False would send the caller on to read the DIE.
        return true;
    }
    const ELF_KEPT_NAME* entry = _FindKeptName(file, id);
    // An entry of 0 was not read. 1 means that the DIE has no name of its own and its links are
    // tried, and larger values are a position in keptNameText plus 2.
    if (!entry || entry->name == 0) return false;
    if (entry->name > 1) {
        *name = &file->keptNameText[entry->name - 2];
        return true;
    }
    U32 next = entry->hasOrigin ? entry->originRef : entry->hasSpec ? entry->specRef : 0;
    // Without an origin or a declaration only the search for a definition is left, which needs the
    // DIE itself. A reference to the same DIE is given up on here as well.
    if (!next || _GetDieIDByOffset(next, true) == id) return false;
    return _GetKnownDieName(file, _GetDieIDByOffset(next, true), depth + 1, name);
}

bool ELF_GetRecordedSymName(ELF_SYM_HANDLE h, const char** name, size_t* length)
{
    ELF_FILE* file = nullptr;
    *name = nullptr;
    *length = 0;
    // The records hold for a DIE read as an object since as well.
    if (!_IsDwarfSymbolHandle(h) || !_GetFile(h, &file) || !_IsFileLoaded(file) ||
        !_GetKnownDieName(file, (U32)(h & ELF_HANDLE_ID_MASK), 0, name))
        return false;
    // Measured up to what _nameBuf holds, so a long name is cut at the same place as in
    // _GetDieName.
    if (*name) *length = strnlen(*name, sizeof(_nameBuf) - 1);
    return true;
}

const char* _GetSymName(ELF_SYM_HANDLE h)
{
    _TraceHandle(__func__, h);
    ELF_FILE* file = nullptr;
    const char* known = nullptr;
    size_t length = 0;
    // The records are asked first, which spares reading the DIE. A true result with a null name is
    // final, so the slower ways below are not tried.
    if (ELF_GetRecordedSymName(h, &known, &length)) {
        if (!known) return nullptr;
        memcpy(_nameBuf, known, length);
        _nameBuf[length] = 0;
        return _nameBuf;
    }
    Dwarf_Die die = nullptr;
    if (_GetDwarfSymContext(h, &file, &die)) return _GetDieName(die, 0);
    U32 index = 0;
    if (_GetElfSymContext(h, &file, &index)) return ELF_GetSymStrName(file, index);
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Address ranges

U32 _GetDieBaseAddr(Dwarf_Die die, bool* found)
{
    *found = false;
    // Two rounds are enough: the first looks at the DIE itself, the second at the unit above it.
    for (int step = 0; die && step < 2; step++) {
        U16 tag = _GetDieType(die);
        if (_IsUnitTag(tag)) return (U32)_GetAttributeAsU64(die, DW_AT_low_pc, found);
        if (tag == DW_TAG_member) return 0;
        Dwarf_Die unit = _GetDieAncestor(die);
        // When the climb through the parent table reaches no unit, libdwarf's own unit offset for
        // the DIE is used.
        if (!unit) unit = _GetDieByOffset(_GetDieFile(die), _GetDieUnitOffset(die), _IsInfoDie(die));
        // The DIE is its own unit but has none of the unit tags, so another round would bring
        // nothing new.
        if (unit == die) return 0;
        die = unit;
    }
    return 0;
}

namespace {

void _AddRange(std::vector<ELF_ADDR_RANGE>& out, U64 low, U64 high)
{
    // Empty and reversed ranges are dropped. The comparison uses all 64 bits, before the bounds
    // are cut to 32.
    if (high > low) out.push_back({(U32)low, (U32)high});
}

// DWARF 5 range list: libdwarf gives cooked absolute bounds.
int _ReadRngLists(Dwarf_Attribute attr, U16 form, std::vector<ELF_ADDR_RANGE>& out)
{
    Dwarf_Unsigned value = 0;
    if (_ReadUnsigned(attr, form, &value) != DW_DLV_OK) return -1;
    Dwarf_Rnglists_Head head = nullptr;
    Dwarf_Unsigned entries = 0, globalOffset = 0;
    if (dwarf_rnglists_get_rle_head(attr, form, value, &head, &entries, &globalOffset, nullptr) != DW_DLV_OK)
        return -1;
    int result = 0;
    for (Dwarf_Unsigned i = 0; i < entries; i++) {
        unsigned length = 0, code = 0;
        Dwarf_Unsigned raw1 = 0, raw2 = 0, low = 0, high = 0;
        Dwarf_Bool unavailable = false;
        if (dwarf_get_rnglists_entry_fields_a(head, i, &length, &code, &raw1, &raw2, &unavailable, &low,
                                              &high, nullptr) != DW_DLV_OK) {
            result = -1;
            break;
        }
        // These entries carry no range of their own; a base address is already worked into the
        // bounds libdwarf gives for the entries after it.
        if (code == DW_RLE_end_of_list || code == DW_RLE_base_address || code == DW_RLE_base_addressx)
            continue;
        // An address behind an index could not be found. The whole list then counts as unreadable,
        // so that no partial set of ranges is taken for the full one.
        if (unavailable) {
            result = -1;
            break;
        }
        _AddRange(out, low, high);
    }
    dwarf_dealloc_rnglists_head(head);
    return result;
}

// DWARF 2 to 4 range list: offsets from the unit's base unless a base-address entry sets one.
// The base is the given unit base, else looked up from the DIE.
int _ReadRanges(Dwarf_Debug dbg, Dwarf_Die die, Dwarf_Attribute attr, const U32* unitBase,
                std::vector<ELF_ADDR_RANGE>& out)
{
    Dwarf_Unsigned offset = 0;
    if (!dbg || _ReadUnsigned(attr, _GetAttrForm(attr), &offset) != DW_DLV_OK) return -1;
    Dwarf_Ranges* ranges = nullptr;
    Dwarf_Signed count = 0;
    Dwarf_Unsigned bytes = 0;
    Dwarf_Off realOffset = 0;
    if (dwarf_get_ranges_b(dbg, offset, die, &realOffset, &ranges, &count, &bytes, nullptr) != DW_DLV_OK)
        return -1;
    bool found = false;
    U32 base = unitBase ? *unitBase : _GetDieBaseAddr(die, &found);
    // With base 0x1000 the entry 0x10-0x20 gives 0x1010-0x1020. After a base-address entry of
    // 0x8000 the same offsets give 0x8010-0x8020.
    for (Dwarf_Signed i = 0; i < count; i++) {
        const Dwarf_Ranges& r = ranges[i];
        if (r.dwr_type == DW_RANGES_ADDRESS_SELECTION)
            base = (U32)r.dwr_addr2;
        else if (r.dwr_type == DW_RANGES_ENTRY)
            _AddRange(out, (U32)(base + (U32)r.dwr_addr1), (U32)(base + (U32)r.dwr_addr2));
    }
    dwarf_ranges_dealloc(dbg, ranges, count);
    return 0;
}

// The ranges of the DIE's DW_AT_ranges attribute (the DIE's own or inherited); -1 when unreadable.
int _ReadRangesAttr(Dwarf_Debug dbg, Dwarf_Die die, Dwarf_Attribute rangesAttr, const U32* unitBase,
                    std::vector<ELF_ADDR_RANGE>& out)
{
    U16 form = _GetAttrForm(rangesAttr);
    Dwarf_Half version = 0, offsetSize = 0;
    // The version decides what a section offset points to: a DWARF 5 range list or the older
    // table. If it cannot be read it stays 0, and the older table is assumed.
    dwarf_get_version_of_die(die, &version, &offsetSize);
    if (form == DW_FORM_rnglistx || (version >= 5 && form == DW_FORM_sec_offset))
        return _ReadRngLists(rangesAttr, form, out);
    if (_IsConstantForm(form) && form != DW_FORM_implicit_const)
        return _ReadRanges(dbg, die, rangesAttr, unitBase, out);
    return -1;
}

// The one range of a low and high bound (the high one an address or a length).
void _ReadLowHigh(Dwarf_Attribute lowAttr, Dwarf_Attribute highAttr, std::vector<ELF_ADDR_RANGE>& out)
{
    bool found = false;
    U16 lowForm = _GetAttrForm(lowAttr), highForm = _GetAttrForm(highAttr);
    // These starting values make a reversed range, which remains when neither bound has a usable
    // form.
    U32 low = 0xFFFFFFFF, high = 0;
    if (_IsAddressForm(lowForm) || _IsConstantForm(lowForm)) low = (U32)_GetAttrValueAsU64(lowAttr, &found);
    // The form tells an address from a length: low 0x1000 with a high address of 0x1040 and low
    // 0x1000 with a constant 0x40 both end at 0x1040.
    if (_IsAddressForm(highForm))
        high = (U32)_GetAttrValueAsU64(highAttr, &found);
    else if (_IsConstantForm(highForm))
        high = low + (U32)_GetAttrValueAsU64(highAttr, &found);
    // Added without the test in _AddRange, so a DIE whose bounds are equal still has one range, an
    // empty one.
    out.push_back({low, high});
}

int _CopyRanges(const ELF_DIE_RANGES& from, U32* count, ELF_ADDR_RANGE** ranges)
{
    // The array comes from malloc and goes to the caller, who must free it. With no ranges the
    // pointer is left as the caller set it.
    if (from.size() > 0) {
        *ranges = (ELF_ADDR_RANGE*)malloc(from.size() * sizeof(ELF_ADDR_RANGE));
        if (!*ranges) return -1;
        memcpy(*ranges, from.data, from.size() * sizeof(ELF_ADDR_RANGE));
    }
    *count = (U32)from.size();
    return 0;
}

// The address ranges of a DIE as decoded from its attributes; -1 when it has none. The
// attributes are searched as _CreateDieAttrEx searches each, along one walk of the links.
int _DecodeDieAddrRanges(Dwarf_Die die, std::vector<ELF_ADDR_RANGE>& out)
{
    bool found = false;
    // A DIE with its own high bound has no range list (a unit's low bound may be only the base
    // of one): ranges belong to the concrete DIE, so none is looked for along its origins.
    const bool ownHigh = _HasAttribute(die, DW_AT_high_pc);
    Dwarf_Attribute rangesAttr = nullptr, lowAttr = nullptr, highAttr = nullptr;
    // The high bound is looked for only where a low bound is found, from the walk's start.
    Dwarf_Die walked[ELF_MAX_ATTR_FOLLOW_DEPTH + 2] = {};
    int walkedCount = 0;
    CAttrSearch search(die, 0);
    for (Dwarf_Die at = search.First(); at; at = search.Next()) {
        // A range list found anywhere on the walk wins over a low bound found earlier, which is
        // released unused below.
        if (!ownHigh && (rangesAttr = _CreateDieAttr(at, DW_AT_ranges, &found))) break;
        // The walk gives the first DIE, at most ELF_MAX_ATTR_FOLLOW_DEPTH origins and one closing
        // DIE, which is what the two extra places are for. A change to CAttrSearch that allows
        // more steps must enlarge the array.
        walked[walkedCount++] = at;
        if (!lowAttr) lowAttr = _CreateDieAttr(at, DW_AT_low_pc, &found);
        if (lowAttr && ownHigh) break;
    }
    if (rangesAttr) {
        _DeallocAttr(lowAttr);
        ELF_FILE* file = _GetDieFile(die);
        int res = _ReadRangesAttr(file ? file->dwarfDebug : nullptr, die, rangesAttr, nullptr, out);
        _DeallocAttr(rangesAttr);
        if (res < 0) return -1;
    } else {
        // Starts again at the first DIE, so a DIE's own high bound is preferred even where the low
        // bound came from a linked one.
        for (int i = 0; lowAttr && !highAttr && i < walkedCount; i++)
            highAttr = _CreateDieAttr(walked[i], DW_AT_high_pc, &found);
        if (lowAttr && highAttr) _ReadLowHigh(lowAttr, highAttr, out);
        _DeallocAttr(lowAttr);
        _DeallocAttr(highAttr);
        if (!lowAttr || !highAttr) return -1;
    }
    return 0;
}

// The DIE's ranges, decoded once per DIE of a file (a DIE without ranges is remembered as such).
ELF_DIE_RANGES _FindDieAddrRanges(Dwarf_Die die)
{
    _TraceDie("_CreateDieAddrRanges", _GetDieOffset(die));
    if (!die) return {};
    ELF_FILE* owner = _GetDieFile(die);
    if (!owner) {
        // Not a file's DIE: decoded for this request only.
        static thread_local std::vector<ELF_ADDR_RANGE> loose;
        // The result points into this vector, so it lasts only until the next such request on the
        // same thread.
        loose.clear();
        if (_DecodeDieAddrRanges(die, loose) < 0) return {};
        return ELF_DIE_RANGES{loose.data(), (U32)loose.size(), true};
    }
    const U32 offset = _GetDieOffset(die);
    const bool isInfo = _IsInfoDie(die);
    ELF_DIE_RANGES entry;
    if (owner->dieRanges.Find(offset, isInfo, &entry)) return entry;
    std::vector<ELF_ADDR_RANGE> decoded;
    const bool found = _DecodeDieAddrRanges(die, decoded) == 0;
    // A DIE without ranges is stored too, with found false, so it is not decoded again.
    return owner->dieRanges.Insert(offset, isInfo, found, decoded.data(), decoded.size());
}

} // namespace

const ELF_DIE_RANGES* ELF_DIE_RANGE_TABLE::Lookup(U32 offset, bool isInfo) const
{
    const ELF_VECTOR<U32>& offsets = m_offsets[isInfo];
    // The binary search needs rising offsets, which Insert guarantees; m_entries has the entry at
    // the same position as its offset.
    auto it = std::lower_bound(offsets.begin(), offsets.end(), offset);
    if (it != offsets.end() && *it == offset) return &m_entries[isInfo][size_t(it - offsets.begin())];
    if (m_others.empty()) return nullptr;
    // The section flag sits above the 32-bit offset in the key: offset 0x40 of .debug_info is
    // 0x100000040, while the same offset in .debug_types is 0x40.
    auto other = m_others.find(U64(isInfo) << 32 | offset);
    return other != m_others.end() ? &other->second : nullptr;
}

bool ELF_DIE_RANGE_TABLE::Find(U32 offset, bool isInfo, ELF_DIE_RANGES* entry) const
{
    const ELF_DIE_RANGES* known = Lookup(offset, isInfo);
    if (known) *entry = *known;
    return known != nullptr;
}

void ELF_DIE_RANGE_TABLE::IndexKept(const ELF_FILE* file)
{
    const ELF_VECTOR<U32>& offsets = m_offsets[1];
    // One bit for each place in walkKeptInfo, set where that DIE has an entry: place 70 is bit 6
    // of word 1. The extra word covers the remainder of the division.
    m_keptBits.assign(file->walkKeptInfo.size() / 64 + 1, 0);
    m_keptEntries.clear();
    // Rising offsets are rising places.
    for (size_t e = 0; e < offsets.size(); e++) {
        U64 kept = 0;
        size_t place = 0;
        if (!_FindWalkKeptInfo(file, _GetDieIDByOffset(offsets[e], true), &kept, &place)) continue;
        m_keptBits[place / 64] |= 1ull << (place % 64);
        // Ties the n-th set bit to the position of its entry, which is needed when entries of DIEs
        // that were not kept lie in between.
        m_keptEntries.push_back((U32)e);
    }
    // Every entry a kept DIE's: the n-th set place has the n-th entry.
    if (m_keptEntries.size() == offsets.size()) _ReleaseVector(m_keptEntries);
    m_keptRank.resize(m_keptBits.size());
    U32 count = 0;
    for (size_t w = 0; w < m_keptBits.size(); w++) {
        // Each word's rank is the number of bits set in the words before it, so FindKept has to
        // count within a single word.
        m_keptRank[w] = count;
        count += _CountBits(m_keptBits[w]);
    }
}

bool ELF_DIE_RANGE_TABLE::FindKept(size_t place, U32 offset, ELF_DIE_RANGES* entry) const
{
    if (place / 64 < m_keptBits.size()) {
        const U64 word = m_keptBits[place / 64];
        if (word >> (place % 64) & 1) {
            // Finds the entry without a search. For place 70, with rank 10 for word 1 and 3 bits
            // set below bit 6, n is 13.
            const size_t n = m_keptRank[place / 64] + _CountBits(word & ((1ull << (place % 64)) - 1));
            *entry = m_entries[1][m_keptEntries.empty() ? n : m_keptEntries[n]];
            return true;
        }
    }
    // Reached for entries added after IndexKept ran, for DIEs without an entry, and when no index
    // was built.
    return Find(offset, true, entry);
}

// Copies the ranges into the last block where they fit, else into a new block (of their own
// when they are more than a block holds).
const ELF_ADDR_RANGE* ELF_DIE_RANGE_TABLE::Store(const ELF_ADDR_RANGE* ranges, size_t count)
{
    constexpr size_t kBlock = 4096;
    if (count == 0) return nullptr;
    // The space left at the end of the old block is given up. Blocks do not grow or move, so
    // pointers handed out earlier stay good.
    if (count > m_blockFree) {
        const size_t size = std::max(count, kBlock);
        // Arena memory is preferred; blocks from the heap are owned by m_blocks and go with the
        // table.
        m_block = m_arena ? static_cast<ELF_ADDR_RANGE*>(m_arena->Allocate(size * sizeof(ELF_ADDR_RANGE)))
                          : nullptr;
        if (!m_block) {
            m_blocks.push_back(std::make_unique<ELF_ADDR_RANGE[]>(size));
            m_block = m_blocks.back().get();
        }
        m_blockFree = size;
    }
    // The used part is the block size minus what is free: with 3996 of 4096 free, writing starts
    // at 100. A larger block of its own is filled from 0 and leaves nothing free.
    ELF_ADDR_RANGE* to = m_block + (count > kBlock ? 0 : kBlock - m_blockFree);
    std::copy(ranges, ranges + count, to);
    m_blockFree -= count;
    return to;
}

ELF_DIE_RANGES ELF_DIE_RANGE_TABLE::Insert(U32 offset, bool isInfo, bool found, const ELF_ADDR_RANGE* ranges,
                                           size_t count)
{
    ELF_VECTOR<U32>& offsets = m_offsets[isInfo];
    // A DIE past the last of the list was never recorded: the others all lie below it.
    const bool rising = offsets.empty() || offset > offsets.back();
    if (!rising) {
        // The first entry recorded for a DIE stays; a second insert returns it and ignores the new
        // ranges.
        if (const ELF_DIE_RANGES* known = Lookup(offset, isInfo)) return *known;
    }
    if (!found) count = 0;
    const ELF_DIE_RANGES entry{Store(ranges, count), (U32)count, found};
    // Appending only rising offsets keeps the list sorted for Lookup. After 0x10 and 0x40, offset
    // 0x20 goes to m_others instead.
    if (rising) {
        offsets.push_back(offset);
        m_entries[isInfo].push_back(entry);
    } else {
        m_others.emplace(U64(isInfo) << 32 | offset, entry);
    }
    return entry;
}

bool _DecodeOwnDieAddrRanges(Dwarf_Debug dbg, Dwarf_Die die, U32 unitBase, const ELF_OWN_RANGE_ATTRS& attrs,
                             bool* found, std::vector<ELF_ADDR_RANGE>& out)
{
    // The return value tells whether the DIE's own attributes settle the matter, and found whether
    // they gave ranges. False means that the links still have to be searched, as for a high bound
    // without a low one.
    out.clear();
    *found = false;
    if (attrs.high) {
        if (attrs.low) _ReadLowHigh(attrs.low, attrs.high, out);
        *found = attrs.low != nullptr;
        return *found;
    }
    if (!attrs.ranges) return false;
    *found = _ReadRangesAttr(dbg, die, attrs.ranges, &unitBase, out) == 0;
    // A list that fails partway may have added some ranges; they are dropped. The result is still
    // true, because a DIE with its own range list is not searched further.
    if (!*found) out.clear();
    return true;
}

void _KeepDieAddrRanges(ELF_FILE* file, U32 offset, bool isInfo, bool found, const ELF_ADDR_RANGE* ranges,
                        size_t count)
{
    file->dieRanges.Insert(offset, isInfo, found, ranges, count);
}

ELF_DIE_RANGES _GetKnownSymAddrRanges(ELF_SYM_HANDLE h, bool* known)
{
    *known = false;
    ELF_FILE* file = nullptr;
    U32 id = 0;
    size_t place = 0;
    ELF_DIE_RANGES entry;
    if (!_GetWalkKeptPlace(h, &file, &id, nullptr, &place)) return entry;
    *known = file->dieRanges.FindKept(place, id - ELF_DIE_ID_INFO_BIAS, &entry);
    // known false means that the DIE has to be asked; known true with found false in the entry
    // means it is settled that there are no ranges.
    return entry;
}

int _CreateDieAddrRanges(Dwarf_Die die, U32* count, ELF_ADDR_RANGE** ranges)
{
    *count = 0;
    *ranges = nullptr;
    const ELF_DIE_RANGES known = _FindDieAddrRanges(die);
    // -1 covers both a DIE without ranges and a failed allocation. A range list that is readable
    // but empty gives 0 with a count of 0.
    return known.found ? _CopyRanges(known, count, ranges) : -1;
}

U32 _GetDieAddrRangeCnt(Dwarf_Die die)
{
    return _FindDieAddrRanges(die).count;
}

bool _HasDieAddrBounds(Dwarf_Die die)
{
    return _FindDieAddrRanges(die).found;
}

U32 _GetDieAddrRangeLo(Dwarf_Die die, U32 n)
{
    const ELF_DIE_RANGES known = _FindDieAddrRanges(die);
    // 0xFFFFFFFF serves as "no such range", both for n past the end and for a DIE without ranges.
    return n < known.size() ? known[n].low : 0xFFFFFFFF;
}

U32 _GetDieAddrRangeHi(Dwarf_Die die, U32 n)
{
    const ELF_DIE_RANGES known = _FindDieAddrRanges(die);
    // A DIE without ranges has high 0 but low 0xFFFFFFFF, a reversed pair that cannot contain an
    // address. _GetSymbolAddrRangeHi repeats this rule for recorded ranges.
    if (!known.found) return 0;
    return n < known.size() ? known[n].high : 0xFFFFFFFF;
}

U32 _GetSymbolAddrRangeCnt(ELF_SYM_HANDLE h)
{
    _TraceHandle(__func__, h);
    bool known = false;
    // The range table is asked before _GetDwarfSymContext, so a recorded symbol is answered
    // without its DIE.
    const ELF_DIE_RANGES cached = _GetKnownSymAddrRanges(h, &known);
    if (known) return cached.count;
    ELF_FILE* file = nullptr;
    Dwarf_Die die = nullptr;
    U32 index = 0;
    if (_GetDwarfSymContext(h, &file, &die)) return _GetDieAddrRangeCnt(die);
    return _GetElfSymContext(h, &file, &index) ? 1 : 0;
}

// _GetSymbolAddrRangeCnt with _GetSymbolAddrRangeLo and _GetSymbolAddrRangeHi of each range.
U32 _GetSymbolAddrRanges(ELF_SYM_HANDLE h, U32* lo, U32* hi, U32 max)
{
    _TraceHandle(__func__, h);
    bool known = false;
    ELF_DIE_RANGES ranges = _GetKnownSymAddrRanges(h, &known);
    if (!known) {
        ELF_FILE* file = nullptr;
        Dwarf_Die die = nullptr;
        U32 index = 0;
        if (_GetDwarfSymContext(h, &file, &die)) {
            ranges = _FindDieAddrRanges(die);
        } else if (_GetElfSymContext(h, &file, &index)) {
            if (max > 0) {
                // An ELF symbol has the one range from its value to its value plus its size,
                // written only if the caller has room for it.
                lo[0] = file->syms[index].st_value;
                hi[0] = file->syms[index].st_value + file->syms[index].st_size;
            }
            return 1;
        } else {
            return 0;
        }
    }
    // At most max ranges are written, but the full count is returned: 5 ranges with max 3 fill 3
    // places and return 5, which tells the caller to ask again with more room.
    for (size_t i = 0; i < ranges.size() && i < max; i++) {
        lo[i] = ranges[i].low;
        hi[i] = ranges[i].high;
    }
    return ranges.count;
}

U32 _GetSymbolAddrRangeLo(ELF_SYM_HANDLE h, U32 n)
{
    bool known = false;
    const ELF_DIE_RANGES cached = _GetKnownSymAddrRanges(h, &known);
    if (known) return n < cached.size() ? cached[n].low : 0xFFFFFFFF;
    ELF_FILE* file = nullptr;
    Dwarf_Die die = nullptr;
    U32 index = 0;
    if (_GetDwarfSymContext(h, &file, &die)) return _GetDieAddrRangeLo(die, n);
    // The index n plays no part for an ELF symbol, whose only range is described by its table
    // entry.
    if (_GetElfSymContext(h, &file, &index)) return file->syms[index].st_value;
    return 0xFFFFFFFF;
}

U32 _GetSymbolAddrRangeHi(ELF_SYM_HANDLE h, U32 n)
{
    bool known = false;
    const ELF_DIE_RANGES cached = _GetKnownSymAddrRanges(h, &known);
    if (known) return !cached.found ? 0 : n < cached.size() ? cached[n].high : 0xFFFFFFFF;
    ELF_FILE* file = nullptr;
    Dwarf_Die die = nullptr;
    U32 index = 0;
    if (_GetDwarfSymContext(h, &file, &die)) return _GetDieAddrRangeHi(die, n);
    if (_GetElfSymContext(h, &file, &index)) return file->syms[index].st_value + file->syms[index].st_size;
    return 0;
}
