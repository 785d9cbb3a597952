// Unit facts: what the symbol lists need of each DIE of a unit, read with any debug handle (on a
// unit reader's thread or the loading one), and their entry into the file's lists and scope maps.

#include "elf/ELF_DwarfLoad.h"

#include "elf/ELF_DieScan.h"

#include <QVarLengthArray>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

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

} // namespace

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

namespace {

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

} // namespace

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

namespace {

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

} // namespace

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

namespace {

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

} // namespace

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
