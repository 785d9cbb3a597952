// The DIE scanner: unit headers, abbreviation tables and attribute values read from the bytes.

#include "elf/ELF_DieScan.h"

#include "app/ByteOrder.h"

#include <libdwarf/dwarf.h>

#include <bit>
#include <cstring>
#include <iterator>

namespace {

// Codes past this are not read here: GCC numbers a unit's abbreviations from 1 up.
constexpr U32 kMaxAbbrevCode = 1 << 14;

int _SlotOf(U32 attr)
{
    switch (attr) {
    case DW_AT_declaration:
        return ELF_SCAN_DECLARATION;
    case DW_AT_artificial:
        return ELF_SCAN_ARTIFICIAL;
    case DW_AT_specification:
        return ELF_SCAN_SPECIFICATION;
    case DW_AT_abstract_origin:
        return ELF_SCAN_ABSTRACT_ORIGIN;
    case DW_AT_byte_size:
        return ELF_SCAN_BYTE_SIZE;
    case DW_AT_bit_size:
        return ELF_SCAN_BIT_SIZE;
    case DW_AT_extension:
        return ELF_SCAN_EXTENSION;
    case DW_AT_name:
        return ELF_SCAN_NAME;
    case DW_AT_low_pc:
        return ELF_SCAN_LOW_PC;
    case DW_AT_high_pc:
        return ELF_SCAN_HIGH_PC;
    case DW_AT_ranges:
        return ELF_SCAN_RANGES;
    case DW_AT_main_subprogram:
        return ELF_SCAN_MAIN_SUBPROGRAM;
    case DW_AT_sibling:
        return ELF_SCAN_SIBLING;
    case DW_AT_rnglists_base:
    case DW_AT_GNU_ranges_base:
        return ELF_SCAN_LIST_BASE;
    case DW_AT_stmt_list:
        return ELF_SCAN_STMT_LIST;
    case DW_AT_comp_dir:
        return ELF_SCAN_COMP_DIR;
    default:
        return -1;
    }
}

// _Uleb past its first byte.
bool _UlebLong(const U8* data, U32 end, U32* pos, U64* value)
{
    U64 result = 0;
    for (U32 shift = 0; *pos < end; shift += 7) {
        const U8 byte = data[(*pos)++];
        if (shift >= 64 || (shift == 63 && (byte & 0x7E))) return false;
        result |= U64(byte & 0x7F) << shift;
        if (!(byte & 0x80)) {
            *value = result;
            return true;
        }
    }
    return false;
}

// An unsigned LEB128 number of at most 64 bits at pos, below end; false where it runs past end
// or does not fit. Most are one byte.
inline bool _Uleb(const U8* data, U32 end, U32* pos, U64* value)
{
    if (*pos < end && data[*pos] < 0x80) {
        *value = data[(*pos)++];
        return true;
    }
    return _UlebLong(data, end, pos, value);
}

bool _Sleb(const U8* data, U32 end, U32* pos, I64* value)
{
    U64 result = 0;
    for (U32 shift = 0; *pos < end; shift += 7) {
        const U8 byte = data[(*pos)++];
        if (shift >= 64) return false;
        result |= U64(byte & 0x7F) << shift;
        if (!(byte & 0x80)) {
            if (shift + 7 < 64 && (byte & 0x40)) result |= ~U64(0) << (shift + 7);
            *value = (I64)result;
            return true;
        }
    }
    return false;
}

// Reads a value of the form in a version 5 line table header and moves pos past it: the number
// where the form holds one (else 0); false for a form such a header does not hold or that runs
// past end.
bool _ReadLineHeaderForm(const U8* data, U32 end, bool big, U32* pos, U64 form, U64* value)
{
    U32 size = 0;
    *value = 0;
    switch (form) {
    case DW_FORM_string: {
        const void* nul = memchr(data + *pos, 0, end - *pos);
        if (!nul) return false;
        *pos = (U32)((const U8*)nul - data) + 1;
        return true;
    }
    case DW_FORM_udata:
        return _Uleb(data, end, pos, value);
    case DW_FORM_block: {
        U64 length = 0;
        if (!_Uleb(data, end, pos, &length) || length > end - *pos) return false;
        *pos += (U32)length;
        return true;
    }
    case DW_FORM_data1:
        size = 1;
        break;
    case DW_FORM_data2:
        size = 2;
        break;
    case DW_FORM_data4:
    case DW_FORM_strp:
    case DW_FORM_line_strp:
        size = 4;
        break;
    case DW_FORM_data8:
        size = 8;
        break;
    case DW_FORM_data16:
        size = 16;
        break;
    default:
        return false;
    }
    if (end - *pos < size) return false;
    if (size <= 8) *value = ByteOrderLoad(data + *pos, size, big);
    *pos += size;
    return true;
}

// Whether the directory and file tables of the line table header from pos fill it to end, and
// every file names a directory of the table and, in a version 5 table, a path. libdwarf fails to
// build the file names of a table with a file that does not, after the names before it are made,
// and those are then never freed; it reads the program from where the tables end.
bool _AreLineFilesNamed(const U8* data, U32 end, U32 pos, U16 version, bool big)
{
    if (version < 5) {
        U64 dirs = 0;
        for (;;) {
            const void* nul = memchr(data + pos, 0, end - pos);
            if (!nul) return false;
            const U32 next = (U32)((const U8*)nul - data) + 1;
            if (next == pos + 1) break;
            pos = next;
            dirs++;
        }
        pos++;
        for (;;) {
            const void* nul = memchr(data + pos, 0, end - pos);
            if (!nul) return false;
            const U32 next = (U32)((const U8*)nul - data) + 1;
            if (next == pos + 1) return next == end;
            pos = next;
            U64 dir = 0, ignored = 0;
            if (!_Uleb(data, end, &pos, &dir) || !_Uleb(data, end, &pos, &ignored) ||
                !_Uleb(data, end, &pos, &ignored) || dir > dirs)
                return false;
        }
    }
    // Entry formats (content code, form) and entries, first the directories', then the files'.
    U64 dirs = 0;
    for (int table = 0; table < 2; table++) {
        if (pos >= end) return false;
        const U32 formatCount = data[pos++];
        const U32 formats = pos;
        bool hasPath = false;
        for (U32 n = 0; n < formatCount; n++) {
            U64 code = 0, form = 0;
            if (!_Uleb(data, end, &pos, &code) || !_Uleb(data, end, &pos, &form)) return false;
            hasPath = hasPath || code == DW_LNCT_path;
        }
        const U32 entries = pos;
        U64 count = 0;
        if (!_Uleb(data, end, &pos, &count) || (count && !hasPath)) return false;
        for (U64 e = 0; e < count; e++) {
            U32 format = formats;
            for (U32 n = 0; n < formatCount; n++) {
                U64 code = 0, form = 0, value = 0;
                _Uleb(data, entries, &format, &code);
                _Uleb(data, entries, &format, &form);
                if (!_ReadLineHeaderForm(data, end, big, &pos, form, &value)) return false;
                if (table == 1 && code == DW_LNCT_directory_index && value >= dirs) return false;
            }
        }
        // libdwarf looks a file's directory up in the directories' list even where the file
        // names none, and reads past an empty list.
        if (table == 0 && count == 0) return false;
        dirs = count;
    }
    return pos == end;
}

// Whether libdwarf reads an abbreviation's attribute of the form: one of the user range at most,
// a form of the standard's up to the indexed addresses, or one of GNU's indexed and alternate
// forms.
bool _IsKnownAttrForm(U64 attr, U64 form)
{
    return attr != 0 && attr <= DW_AT_hi_user &&
           (form <= DW_FORM_addrx4 || form == DW_FORM_GNU_addr_index || form == DW_FORM_GNU_str_index ||
            form == DW_FORM_GNU_ref_alt || form == DW_FORM_GNU_strp_alt);
}

// ByteOrderLoad with one load for the sizes values have.
inline U64 _Load(const U8* bytes, U32 count, bool bigEndian)
{
    switch (count) {
    case 1:
        return bytes[0];
    case 2: {
        U16 value;
        memcpy(&value, bytes, 2);
        return bigEndian ? __builtin_bswap16(value) : value;
    }
    case 4: {
        U32 value;
        memcpy(&value, bytes, 4);
        return bigEndian ? __builtin_bswap32(value) : value;
    }
    case 8: {
        U64 value;
        memcpy(&value, bytes, 8);
        return bigEndian ? __builtin_bswap64(value) : value;
    }
    default:
        return ByteOrderLoad(bytes, count, bigEndian);
    }
}

bool _IsPlainRef(U16 form)
{
    return form == DW_FORM_ref_addr || form == DW_FORM_ref1 || form == DW_FORM_ref2 || form == DW_FORM_ref4 ||
           form == DW_FORM_ref8 || form == DW_FORM_ref_udata;
}

} // namespace

U64 ELF_DIE_SCANNER::Load(U32 count) const
{
    return ByteOrderLoad(m_s.info + m_pos, count, m_s.bigEndian);
}

bool ELF_DIE_SCANNER::Begin(const ELF_DIE_SCAN_SECTIONS& sections, U32 headerOffset, U32 dieOffset)
{
    U32 abbrevOffset = 0;
    return ReadHeader(sections, headerOffset, dieOffset, &abbrevOffset) && ReadAbbrevs(abbrevOffset);
}

bool ELF_DIE_SCANNER::BeginUnitDie(const ELF_DIE_SCAN_SECTIONS& sections, U32 headerOffset, U32 dieOffset)
{
    U32 abbrevOffset = 0;
    if (!ReadHeader(sections, headerOffset, dieOffset, &abbrevOffset)) return false;
    U32 at = m_pos;
    U64 target = 0;
    if (!_Uleb(m_s.info, m_end, &at, &target) || target == 0 || target >= kMaxAbbrevCode) return false;
    // Every definition of the code counts, up to the table's end or the first entry that cannot
    // be read (as ELF_CountUnitDieAbbrevs); the others are skipped.
    const U8* data = m_s.abbrev;
    const U32 size = m_s.abbrevSize;
    bool found = false;
    for (U32 pos = abbrevOffset; pos < size;) {
        U64 code = 0, tag = 0;
        if (!_Uleb(data, size, &pos, &code) || code == 0 || !_Uleb(data, size, &pos, &tag) || pos >= size)
            break;
        if (code == target) {
            if (found || !ReadAbbrev(code, tag, &pos)) return false;
            found = true;
            continue;
        }
        pos++; // children
        for (;;) {
            U64 attr = 0, form = 0;
            I64 implicitConst = 0;
            if (!_Uleb(data, size, &pos, &attr) || !_Uleb(data, size, &pos, &form)) return found;
            if (attr == 0 && form == 0) break;
            if (form == DW_FORM_implicit_const && !_Sleb(data, size, &pos, &implicitConst)) return found;
        }
    }
    return found;
}

bool ELF_DIE_SCANNER::ReadHeader(const ELF_DIE_SCAN_SECTIONS& sections, U32 headerOffset, U32 dieOffset,
                                 U32* abbrevOffsetOut)
{
    m_s = sections;
    m_abbrevs.clear();
    m_steps.clear();
    m_keeps.clear();
    m_listEntries = m_listEnd = 0;
    if (!m_s.info || !m_s.abbrev || headerOffset >= m_s.infoSize || m_s.infoSize - headerOffset < 11)
        return false;
    m_pos = headerOffset;
    const U32 length = (U32)Load(4);
    // 64-bit DWARF and the reserved lengths are left to libdwarf.
    if (length >= 0xFFFFFFF0u || length > m_s.infoSize - headerOffset - 4) return false;
    m_header = headerOffset;
    m_end = headerOffset + 4 + length;
    m_pos += 4;
    // The version and the fields after it up to the first DIE must lie inside the unit.
    if (length < 7) return false;
    m_version = (U16)Load(2);
    m_pos += 2;
    U32 abbrevOffset = 0;
    if (m_version == 5 && length < 8) return false;
    if (m_version >= 2 && m_version <= 4) {
        abbrevOffset = (U32)Load(4);
        m_pos += 4;
        m_addrSize = (U8)Load(1);
        m_pos += 1;
    } else if (m_version == 5) {
        const U8 unitType = (U8)Load(1);
        if (unitType != DW_UT_compile && unitType != DW_UT_partial) return false;
        m_pos += 1;
        m_addrSize = (U8)Load(1);
        m_pos += 1;
        abbrevOffset = (U32)Load(4);
        m_pos += 4;
    } else {
        return false;
    }
    *abbrevOffsetOut = abbrevOffset;
    return m_pos == dieOffset && (m_addrSize == 4 || m_addrSize == 8);
}

bool ELF_DIE_SCANNER::ReadAbbrevs(U32 offset)
{
    const U8* data = m_s.abbrev;
    const U32 end = m_s.abbrevSize;
    U32 pos = offset;
    if (pos >= end) return false;
    for (;;) {
        U64 code = 0, tag = 0;
        if (!_Uleb(data, end, &pos, &code)) return false;
        if (code == 0) return true;
        if (code >= kMaxAbbrevCode || !_Uleb(data, end, &pos, &tag) || pos >= end) return false;
        // A code defined twice: libdwarf settles which one counts.
        if (m_abbrevs.size() > code && m_abbrevs[code].known) return false;
        if (!ReadAbbrev(code, tag, &pos)) return false;
    }
}

bool ELF_DIE_SCANNER::ReadAbbrev(U64 code, U64 tag, U32* at)
{
    const U8* data = m_s.abbrev;
    const U32 end = m_s.abbrevSize;
    U32 pos = *at;
    if (tag > 0xFFFF || pos >= end) return false;
    if (m_abbrevs.size() <= code) m_abbrevs.resize(code + 1);
    CAbbrev& abbrev = m_abbrevs[code];
    abbrev.known = true;
    abbrev.tag = (U16)tag;
    abbrev.children = data[pos++] != 0;
    abbrev.firstStep = (U32)m_steps.size();
    abbrev.firstKeep = (U32)m_keeps.size();
    U32 seen = 0; // the slots this abbreviation fills
    // Values of fixed sizes are stepped over together, up to each one whose size the DIE tells.
    CStep step = {0, 0};
    U32 steps = 0;
    for (;;) {
        U64 attr = 0, form = 0;
        if (!_Uleb(data, end, &pos, &attr) || !_Uleb(data, end, &pos, &form)) return false;
        if (attr == 0 && form == 0) break;
        // Indirect forms name their form in the DIE: left to libdwarf, as are attributes and
        // forms it refuses to read the table past.
        if (form == 0 || form == DW_FORM_indirect || !_IsKnownAttrForm(attr, form)) return false;
        I64 implicitConst = 0;
        if (form == DW_FORM_implicit_const && !_Sleb(data, end, &pos, &implicitConst)) return false;
        const int slot = _SlotOf((U32)attr);
        if (slot >= 0 && !(seen & (1u << slot))) {
            seen |= 1u << slot;
            m_keeps.push_back({(U16)form, (U8)slot, steps, step.fixed, implicitConst});
        }
        const int size = FixedFormSize((U16)form);
        if (size >= 0) {
            step.fixed += (U32)size;
        } else {
            step.form = (U16)form;
            m_steps.push_back(step);
            steps++;
            step = {0, 0};
        }
    }
    // The values after the last one whose size the DIE tells, where any is there or kept.
    const bool keptLast = m_keeps.size() > abbrev.firstKeep && m_keeps.back().step == steps;
    if (step.fixed || keptLast) {
        m_steps.push_back(step);
        steps++;
    }
    abbrev.stepCount = steps;
    abbrev.keepCount = (U32)m_keeps.size() - abbrev.firstKeep;
    abbrev.slotMask = seen;
    if (m_stepStarts.size() < steps) m_stepStarts.resize(steps);
    *at = pos;
    return true;
}

// The size of a form's value where every DIE of the unit gives it that size; -1 where the DIE
// tells the size, or where the form is not read (Skip refuses it).
int ELF_DIE_SCANNER::FixedFormSize(U16 form) const
{
    switch (form) {
    case DW_FORM_addr:
        return m_addrSize;
    case DW_FORM_flag_present:
    case DW_FORM_implicit_const:
        return 0;
    case DW_FORM_data1:
    case DW_FORM_ref1:
    case DW_FORM_flag:
    case DW_FORM_strx1:
    case DW_FORM_addrx1:
        return 1;
    case DW_FORM_data2:
    case DW_FORM_ref2:
    case DW_FORM_strx2:
    case DW_FORM_addrx2:
        return 2;
    case DW_FORM_data4:
    case DW_FORM_ref4:
    case DW_FORM_strx4:
    case DW_FORM_addrx4:
    case DW_FORM_strp:
    case DW_FORM_line_strp:
    case DW_FORM_sec_offset:
    case DW_FORM_ref_sup4:
    case DW_FORM_strp_sup:
    case DW_FORM_GNU_ref_alt:
    case DW_FORM_GNU_strp_alt:
        return 4;
    case DW_FORM_ref_addr:
        return m_version == 2 ? m_addrSize : 4;
    case DW_FORM_data8:
    case DW_FORM_ref8:
    case DW_FORM_ref_sig8:
    case DW_FORM_ref_sup8:
        return 8;
    case DW_FORM_data16:
        return 16;
    default:
        return -1;
    }
}

bool ELF_DIE_SCANNER::Skip(U16 form, U32* pos) const
{
    const U32 end = m_end;
    const U8* info = m_s.info;
    auto block = [&](U32 lengthSize) {
        if (end - *pos < lengthSize) return false;
        const U64 length = ByteOrderLoad(info + *pos, lengthSize, m_s.bigEndian);
        *pos += lengthSize;
        if (end - *pos < length) return false;
        *pos += (U32)length;
        return true;
    };
    U64 value = 0;
    I64 signedValue = 0;
    switch (form) {
    case DW_FORM_strx3:
    case DW_FORM_addrx3:
        // libdwarf moves on by another size: the DIEs after one are not the same.
        return false;
    case DW_FORM_udata:
    case DW_FORM_ref_udata:
    case DW_FORM_strx:
    case DW_FORM_addrx:
    case DW_FORM_loclistx:
    case DW_FORM_rnglistx:
    case DW_FORM_GNU_addr_index:
    case DW_FORM_GNU_str_index:
        return _Uleb(info, end, pos, &value);
    case DW_FORM_sdata:
        return _Sleb(info, end, pos, &signedValue);
    case DW_FORM_string: {
        const void* zero = memchr(info + *pos, 0, end - *pos);
        if (!zero) return false;
        *pos = (U32)((const U8*)zero - info) + 1;
        return true;
    }
    case DW_FORM_block1:
        return block(1);
    case DW_FORM_block2:
        return block(2);
    case DW_FORM_block4:
        return block(4);
    case DW_FORM_block:
    case DW_FORM_exprloc:
        if (!_Uleb(info, end, pos, &value) || end - *pos < value) return false;
        *pos += (U32)value;
        return true;
    default:
        return false;
    }
}

ELF_DIE_SCANNER::EEntry ELF_DIE_SCANNER::Next(ELF_SCANNED_DIE* die)
{
    const U8* info = m_s.info;
    const U32 end = m_end;
    U32 pos = m_pos;
    if (pos >= end) return SCAN_END;
    const U32 offset = pos;
    U64 code = 0;
    if (!_Uleb(info, end, &pos, &code)) return SCAN_FAILED;
    m_pos = pos;
    if (code == 0) return SCAN_NULL;
    if (code >= m_abbrevs.size() || !m_abbrevs[code].known) return SCAN_FAILED;
    const CAbbrev& abbrev = m_abbrevs[code];
    // The values are stepped over, each step's fixed sizes checked at once, before any is kept.
    const CStep* step = m_steps.data() + abbrev.firstStep;
    U32* starts = m_stepStarts.data();
    for (U32 i = 0; i < abbrev.stepCount; i++, step++) {
        starts[i] = pos;
        if (end - pos < step->fixed) return SCAN_FAILED;
        pos += step->fixed;
        if (step->form && !Skip(step->form, &pos)) return SCAN_FAILED;
    }
    m_pos = pos;
    die->offset = offset;
    die->tag = abbrev.tag;
    die->hasChildren = abbrev.children;
    // Only the slots the DIE before filled and this one does not are cleared: the others are set
    // below.
    for (U32 stale = die->filled & ~abbrev.slotMask; stale != 0; stale &= stale - 1)
        die->attrs[std::countr_zero(stale)].form = 0;
    die->filled = abbrev.slotMask;
    const CKeep* keep = m_keeps.data() + abbrev.firstKeep;
    for (U32 i = 0; i < abbrev.keepCount; i++, keep++)
        die->attrs[keep->slot] = {keep->form, info + starts[keep->step] + keep->offset, keep->implicitConst};
    return SCAN_DIE;
}

int ELF_DIE_SCANNER::Reference(const ELF_SCAN_ATTR& attr, U32* offset) const
{
    if (!_IsPlainRef(attr.form)) return 0;
    const bool big = m_s.bigEndian;
    U64 value = 0;
    switch (attr.form) {
    case DW_FORM_ref_addr:
        value = _Load(attr.data, m_version == 2 ? m_addrSize : 4, big);
        if (value >= m_s.infoSize) return -1;
        *offset = (U32)value;
        return 1;
    case DW_FORM_ref1:
        value = attr.data[0];
        break;
    case DW_FORM_ref2:
        value = _Load(attr.data, 2, big);
        break;
    case DW_FORM_ref4:
        value = _Load(attr.data, 4, big);
        break;
    case DW_FORM_ref8:
        value = _Load(attr.data, 8, big);
        break;
    default: {
        U32 pos = (U32)(attr.data - m_s.info);
        if (!_Uleb(m_s.info, m_end, &pos, &value)) return -1;
        break;
    }
    }
    if (value >= m_end - m_header) return -1;
    *offset = m_header + (U32)value;
    return 1;
}

int ELF_DIE_SCANNER::Number(const ELF_SCAN_ATTR& attr, U64* value) const
{
    const bool big = m_s.bigEndian;
    U32 pos = (U32)(attr.data - m_s.info);
    if (_IsPlainRef(attr.form)) {
        U32 offset = 0;
        if (Reference(attr, &offset) < 0) return -1;
        *value = offset;
        return 1;
    }
    switch (attr.form) {
    case DW_FORM_addr:
        *value = _Load(attr.data, m_addrSize, big);
        return 1;
    case DW_FORM_data1:
    case DW_FORM_flag:
        *value = attr.data[0];
        if (attr.form == DW_FORM_flag) *value = *value ? 1 : 0;
        return 1;
    case DW_FORM_data2:
        *value = _Load(attr.data, 2, big);
        return 1;
    case DW_FORM_data4:
        *value = _Load(attr.data, 4, big);
        return 1;
    case DW_FORM_data8:
        *value = _Load(attr.data, 8, big);
        return 1;
    case DW_FORM_udata:
        return _Uleb(m_s.info, m_end, &pos, value) ? 1 : -1;
    case DW_FORM_sdata: {
        I64 signedValue = 0;
        if (!_Sleb(m_s.info, m_end, &pos, &signedValue)) return -1;
        *value = (U64)signedValue;
        return 1;
    }
    case DW_FORM_implicit_const:
        *value = (U64)attr.implicitConst;
        return 1;
    case DW_FORM_flag_present:
        *value = 1;
        return 1;
    case DW_FORM_addrx:
    case DW_FORM_addrx1:
    case DW_FORM_addrx2:
    case DW_FORM_addrx3:
    case DW_FORM_addrx4:
    case DW_FORM_GNU_addr_index:
    case DW_FORM_sec_offset:
        return -1;
    default:
        *value = 0;
        return 0;
    }
}

const char* ELF_DIE_SCANNER::String(const ELF_SCAN_ATTR& attr) const
{
    if (attr.form == DW_FORM_string) return (const char*)attr.data;
    const U8* section = attr.form == DW_FORM_strp        ? m_s.str
                        : attr.form == DW_FORM_line_strp ? m_s.lineStr
                                                         : nullptr;
    const U32 size = attr.form == DW_FORM_strp ? m_s.strSize : m_s.lineStrSize;
    if (!section) return nullptr;
    const U32 offset = (U32)_Load(attr.data, 4, m_s.bigEndian);
    if (offset >= size || !memchr(section + offset, 0, size - offset)) return nullptr;
    return (const char*)section + offset;
}

bool ELF_DIE_SCANNER::Ranges(const ELF_SCAN_ATTR& attr, const ELF_SCAN_UNIT_RANGES& unit,
                             std::vector<ELF_SCAN_RANGE>* out) const
{
    out->clear();
    if (unit.listBase || (attr.form != DW_FORM_sec_offset && (m_version >= 5 || attr.form != DW_FORM_data4)))
        return false;
    const U32 offset = (U32)_Load(attr.data, 4, m_s.bigEndian);
    if (m_version >= 5) return RngList(offset, unit, out);
    // Pairs of addresses: two zeros end the list, an all-ones first one sets the base.
    const U8* data = m_s.ranges;
    const U32 size = m_s.rangesSize, entry = 2u * m_addrSize;
    const U64 selection = m_addrSize == 8 ? ~U64(0) : 0xFFFFFFFFull;
    U32 base = unit.base;
    if (!data) return false;
    for (U32 pos = offset;; pos += entry) {
        if (pos >= size || size - pos < entry) return false;
        const U64 first = _Load(data + pos, m_addrSize, m_s.bigEndian);
        const U64 second = _Load(data + pos + m_addrSize, m_addrSize, m_s.bigEndian);
        if (first == 0 && second == 0) return true;
        if (first == selection) {
            base = (U32)second;
            continue;
        }
        const U32 low = base + (U32)first, high = base + (U32)second;
        if (high > low) out->push_back({low, high});
    }
}

// A DWARF 5 range list at the offset, which must lie inside one of the section's tables.
bool ELF_DIE_SCANNER::RngList(U32 offset, const ELF_SCAN_UNIT_RANGES& unit,
                              std::vector<ELF_SCAN_RANGE>* out) const
{
    const U8* data = m_s.rngLists;
    const U32 size = m_s.rngListsSize;
    const bool big = m_s.bigEndian;
    if (!data) return false;
    // The table holding the offset: its entries start past the header and the offset array. A
    // unit's lists are mostly in one table: the one found last is tried first.
    U32 tableEnd = offset >= m_listEntries && offset < m_listEnd ? m_listEnd : 0;
    for (U32 pos = 0; !tableEnd && pos < size;) {
        if (size - pos < 12) return false;
        const U32 length = (U32)ByteOrderLoad(data + pos, 4, big);
        if (length >= 0xFFFFFFF0u || length > size - pos - 4 || length < 8) return false;
        const U16 version = (U16)ByteOrderLoad(data + pos + 4, 2, big);
        const U8 addrSize = data[pos + 6], selectorSize = data[pos + 7];
        const U32 offsetCount = (U32)ByteOrderLoad(data + pos + 8, 4, big);
        const U32 end = pos + 4 + length;
        if (version != 5 || addrSize != m_addrSize || selectorSize != 0 || offsetCount > (length - 8) / 4)
            return false;
        const U32 entries = pos + 12 + offsetCount * 4;
        if (offset >= entries && offset < end) {
            tableEnd = end;
            m_listEntries = entries;
            m_listEnd = end;
            break;
        }
        pos = end;
    }
    if (!tableEnd) return false;
    U64 base = unit.base;
    bool haveBase = unit.baseKnown;
    for (U32 pos = offset; pos < tableEnd;) {
        const U8 code = data[pos++];
        U64 first = 0, second = 0;
        auto address = [&](U64* value) {
            if (tableEnd - pos < m_addrSize) return false;
            *value = ByteOrderLoad(data + pos, m_addrSize, big);
            pos += m_addrSize;
            return true;
        };
        switch (code) {
        case DW_RLE_end_of_list:
            return true;
        case DW_RLE_offset_pair:
            // libdwarf reads no range from an offset without a base (a damaged unit's lost low
            // bound) and fails the list.
            if (!haveBase) return false;
            if (!_Uleb(data, tableEnd, &pos, &first) || !_Uleb(data, tableEnd, &pos, &second)) return false;
            first += base;
            second += base;
            break;
        case DW_RLE_base_address:
            if (!address(&base)) return false;
            haveBase = true;
            continue;
        case DW_RLE_start_end:
            if (!address(&first) || !address(&second)) return false;
            break;
        case DW_RLE_start_length:
            if (!address(&first) || !_Uleb(data, tableEnd, &pos, &second)) return false;
            second += first;
            break;
        default:
            // Indexed addresses, and codes this reader does not know.
            return false;
        }
        if (second > first) out->push_back({(U32)first, (U32)second});
    }
    return false;
}

U32 ELF_CountUnitDieAbbrevs(const ELF_DIE_SCAN_SECTIONS& sections, U32 headerOffset)
{
    const U8* info = sections.info;
    const bool big = sections.bigEndian;
    if (!info || !sections.abbrev || headerOffset >= sections.infoSize ||
        sections.infoSize - headerOffset < 13)
        return 0;
    const U32 length = (U32)ByteOrderLoad(info + headerOffset, 4, big);
    if (length >= 0xFFFFFFF0u || length > sections.infoSize - headerOffset - 4 || length < 9) return 0;
    const U32 end = headerOffset + 4 + length;
    const U16 version = (U16)ByteOrderLoad(info + headerOffset + 4, 2, big);
    U32 abbrevOffset = 0, pos = 0;
    if (version >= 2 && version <= 4) {
        abbrevOffset = (U32)ByteOrderLoad(info + headerOffset + 6, 4, big);
        pos = headerOffset + 11;
    } else if (version == 5) {
        const U8 unitType = info[headerOffset + 6];
        if (unitType != DW_UT_compile && unitType != DW_UT_partial) return 0;
        abbrevOffset = (U32)ByteOrderLoad(info + headerOffset + 8, 4, big);
        pos = headerOffset + 12;
    } else {
        return 0;
    }
    U64 code = 0;
    if (!_Uleb(info, end, &pos, &code) || code == 0) return 0;
    const U8* data = sections.abbrev;
    const U32 size = sections.abbrevSize;
    U32 count = 0;
    for (pos = abbrevOffset; pos < size;) {
        U64 entry = 0, tag = 0;
        if (!_Uleb(data, size, &pos, &entry) || entry == 0 || !_Uleb(data, size, &pos, &tag) || pos >= size)
            break;
        count += entry == code;
        pos++; // children
        for (;;) {
            U64 attr = 0, form = 0;
            I64 implicitConst = 0;
            if (!_Uleb(data, size, &pos, &attr) || !_Uleb(data, size, &pos, &form)) return count;
            if (attr == 0 && form == 0) break;
            if (form == DW_FORM_implicit_const && !_Sleb(data, size, &pos, &implicitConst)) return count;
        }
    }
    return count;
}

namespace {

// The state of a line program's machine.
struct LineMachine
{
    U64 address;
    U64 file;
    I64 line;
    U64 column;
    bool stmt;
    bool prologueEnd;
    U64 discriminator;
};

// The operand counts of the standard opcodes DW_LNS_copy to DW_LNS_set_isa.
constexpr U8 kStdOperands[] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};

// The fields of a line program's header that its opcodes need.
struct LineHeader
{
    U16 version;
    U32 end;     // of the program
    U32 program; // its first opcode
    U32 counts;  // the operand counts of the standard opcodes
    U64 minInst, maxOps, defaultStmt, lineBase, lineRange, opcodeBase;
};

// The header of the 32-bit line program of version 2 to 5 at offset; unitAddrSize, where not 0, is
// the address size a version 5 header must give. False where the header does not lie inside the
// program or the section, or where a standard opcode libdwarf knows takes other operands than
// usual: libdwarf reads those opcodes by its own counts.
bool _ReadLineHeader(const ELF_DIE_SCAN_SECTIONS& sections, U32 offset, U32 unitAddrSize, LineHeader* h)
{
    const U8* data = sections.line;
    const bool big = sections.bigEndian;
    if (!data || offset >= sections.lineSize || sections.lineSize - offset < 16) return false;
    const U32 length = (U32)ByteOrderLoad(data + offset, 4, big);
    if (length >= 0xFFFFFFF0u || length > sections.lineSize - offset - 4) return false;
    h->end = offset + 4 + length;
    U32 pos = offset + 4;
    auto fixed = [&](U32 count, U64* value) {
        if (h->end - pos < count) return false;
        *value = ByteOrderLoad(data + pos, count, big);
        pos += count;
        return true;
    };
    U64 value = 0;
    if (!fixed(2, &value) || value < 2 || value > 5) return false;
    h->version = (U16)value;
    if (h->version >= 5) {
        U64 selectorSize = 0;
        if (!fixed(1, &value) || !fixed(1, &selectorSize) || selectorSize != 0 ||
            (unitAddrSize != 0 && value != unitAddrSize))
            return false;
    }
    U64 headerLength = 0;
    h->maxOps = 1;
    if (!fixed(4, &headerLength) || headerLength > h->end - pos) return false;
    h->program = pos + (U32)headerLength;
    if (!fixed(1, &h->minInst) || (h->version >= 4 && !fixed(1, &h->maxOps)) || !fixed(1, &h->defaultStmt) ||
        !fixed(1, &h->lineBase) || !fixed(1, &h->lineRange) || !fixed(1, &h->opcodeBase))
        return false;
    h->counts = pos;
    if (h->lineRange == 0 || h->opcodeBase == 0 || pos + h->opcodeBase - 1 > h->program) return false;
    for (U32 op = 1; op < h->opcodeBase && op <= std::size(kStdOperands); op++) {
        if (data[pos + op - 1] != kStdOperands[op - 1]) return false;
    }
    return true;
}

// Runs the line program at offset, calling addRow(machine, ends, first) for every row it adds (ends
// where the row ends its sequence, first the number of the table's first file).
template <class AddRow>
bool _RunLineProgram(const ELF_DIE_SCAN_SECTIONS& sections, U32 offset, U32 unitAddrSize, U16* version,
                     AddRow&& addRow)
{
    const U8* data = sections.line;
    const bool big = sections.bigEndian;
    LineHeader h;
    if ((unitAddrSize != 4 && unitAddrSize != 8) || !_ReadLineHeader(sections, offset, unitAddrSize, &h))
        return false;
    *version = h.version;
    const U64 minInst = h.minInst, defaultStmt = h.defaultStmt, lineBase = h.lineBase,
              lineRange = h.lineRange, opcodeBase = h.opcodeBase;
    // libdwarf keeps is_stmt in one bit. Opcodes past the standard ones are not read here.
    if (h.maxOps != 1 || defaultStmt > 1 || opcodeBase > std::size(kStdOperands) + 1) return false;
    if (!_AreLineFilesNamed(data, h.program, h.counts + (U32)opcodeBase - 1, *version, big)) return false;
    const U32 end = h.end;
    U32 pos = h.program;
    auto fixed = [&](U32 count, U64* value) {
        if (end - pos < count) return false;
        *value = ByteOrderLoad(data + pos, count, big);
        pos += count;
        return true;
    };
    U64 value = 0;
    const I32 base = (I8)(U8)lineBase;
    LineMachine r;
    // Most operands take one byte: those are read here, the others by _Uleb and _Sleb.
    auto uleb = [&](U64* v) {
        if (pos < end && data[pos] < 0x80) {
            *v = data[pos++];
            return true;
        }
        return _Uleb(data, end, &pos, v);
    };
    auto sleb = [&](I64* v) {
        if (pos < end && data[pos] < 0x80) {
            const U8 byte = data[pos++];
            *v = byte & 0x40 ? I64(byte) - 0x80 : I64(byte);
            return true;
        }
        // Two bytes: a line advanced by up to 8191 either way.
        if (end - pos >= 2 && data[pos + 1] < 0x80) {
            const I64 value = I64(data[pos] & 0x7F) | I64(data[pos + 1]) << 7;
            *v = value & 0x2000 ? value - 0x4000 : value;
            pos += 2;
            return true;
        }
        return _Sleb(data, end, &pos, v);
    };
    // Every sequence starts at file 1, also in a version 5 table, whose file numbers start at 0.
    const U64 firstFile = *version >= 5 ? 0 : 1;
    auto reset = [&] { r = {0, 1, 1, 0, defaultStmt != 0, false, 0}; };
    reset();
    while (pos < end) {
        const U8 op = data[pos++];
        int adds = 0; // 1 where the operation adds a row, 2 where that row ends the sequence
        if (op >= opcodeBase) {
            const U32 adjusted = op - (U32)opcodeBase;
            r.address += (adjusted / lineRange) * minInst;
            // libdwarf refuses a program whose line number goes below 0.
            if (__builtin_add_overflow(r.line, base + (I64)(adjusted % lineRange), &r.line) || r.line < 0)
                return false;
            adds = 1;
        } else {
            I64 signedValue = 0;
            switch (op) {
            case 0: {
                U64 size = 0;
                if (!_Uleb(data, end, &pos, &size) || size == 0 || size > end - pos) return false;
                const U8 sub = data[pos];
                const U32 next = pos + (U32)size;
                pos++;
                // libdwarf moves on by an operation's operands rather than by its length: the two
                // must agree.
                if (sub == DW_LNE_end_sequence) {
                    if (size != 1) return false;
                    adds = 2;
                } else if (sub == DW_LNE_set_address) {
                    if (size - 1 != unitAddrSize) return false;
                    r.address = ByteOrderLoad(data + pos, unitAddrSize, big);
                } else if (sub == DW_LNE_set_discriminator) {
                    if (!_Uleb(data, next, &pos, &r.discriminator) || pos != next) return false;
                } else {
                    // Files defined in the program, and operations of other producers.
                    return false;
                }
                pos = next;
                break;
            }
            case DW_LNS_copy:
                adds = 1;
                break;
            case DW_LNS_advance_pc:
                if (!uleb(&value)) return false;
                r.address += value * minInst;
                break;
            case DW_LNS_advance_line:
                if (!sleb(&signedValue)) return false;
                if (__builtin_add_overflow(r.line, signedValue, &r.line) || r.line < 0) return false;
                break;
            case DW_LNS_set_file:
                if (!uleb(&r.file)) return false;
                break;
            case DW_LNS_set_column:
                // libdwarf keeps a column in 16 bits.
                if (!uleb(&r.column) || r.column > 0xFFFF) return false;
                break;
            case DW_LNS_negate_stmt:
                r.stmt = !r.stmt;
                break;
            case DW_LNS_set_basic_block:
                break;
            case DW_LNS_set_epilogue_begin:
                // libdwarf's rows differ around it (one is marked as an end of sequence).
                return false;
            case DW_LNS_const_add_pc:
                r.address += ((255 - opcodeBase) / lineRange) * minInst;
                break;
            case DW_LNS_fixed_advance_pc:
                if (!fixed(2, &value)) return false;
                r.address += value;
                break;
            case DW_LNS_set_prologue_end:
                r.prologueEnd = true;
                break;
            case DW_LNS_set_isa:
                // libdwarf keeps an ISA in 8 bits and refuses the program past them.
                if (!_Uleb(data, end, &pos, &value) || value > 0xFF) return false;
                break;
            default:
                // A standard opcode this reader does not know.
                return false;
            }
        }
        if (adds) {
            addRow(r, adds == 2, firstFile);
            r.prologueEnd = false;
            r.discriminator = 0;
            if (adds == 2) reset();
        }
    }
    return true;
}

} // namespace

bool ELF_ScanLineProgram(const ELF_DIE_SCAN_SECTIONS& sections, U32 offset, U32 unitAddrSize, U16* version,
                         std::vector<ELF_SCAN_LINE_ROW>* rows)
{
    rows->clear();
    return _RunLineProgram(sections, offset, unitAddrSize, version,
                           [rows](const LineMachine& r, bool ends, U64) {
                               rows->push_back({r.address, (U32)r.line, (U32)r.column, (U32)r.file, ends,
                                                r.stmt, r.prologueEnd, r.discriminator != 0});
                           });
}

bool ELF_ScanLineRecs(const ELF_DIE_SCAN_SECTIONS& sections, U32 offset, U32 unitAddrSize, U16* version,
                      const std::vector<U32>& srcNames, std::vector<ELF_LINE_REC>* recs)
{
    recs->clear();
    const U32* const names = srcNames.data();
    const U64 nameCount = srcNames.size();
    return _RunLineProgram(
        sections, offset, unitAddrSize, version, [&](const LineMachine& r, bool ends, U64 firstFile) {
            // A file number below the table's first wraps past the names.
            const U64 index = r.file - firstFile;
            recs->push_back({(U32)r.address, (U32)r.line, (U32)r.column, index < nameCount ? names[index] : 0,
                             (ends ? ELF_LINE_REC_END_SEQUENCE : 0) | (r.stmt ? ELF_LINE_REC_IS_STMT : 0) |
                                 (r.prologueEnd ? ELF_LINE_REC_PROLOGUE_END : 0) |
                                 (r.discriminator ? ELF_LINE_REC_DISCRIMINATOR : 0)});
        });
}

bool ELF_ScanLineDefaultFileRows(const ELF_DIE_SCAN_SECTIONS& sections, U32 offset, std::vector<bool>* rows)
{
    rows->clear();
    LineHeader h;
    if (!_ReadLineHeader(sections, offset, 0, &h)) return false;
    const U8* data = sections.line;
    U32 pos = h.program;
    bool fileSet = false;
    U64 value = 0;
    const auto fail = [rows] {
        rows->clear();
        return false;
    };
    while (pos < h.end) {
        const U8 op = data[pos++];
        if (op >= h.opcodeBase || op == DW_LNS_copy) {
            rows->push_back(!fileSet);
        } else if (op == 0) {
            if (!_Uleb(data, h.end, &pos, &value) || value == 0 || value > h.end - pos) return fail();
            if (data[pos] == DW_LNE_end_sequence) {
                rows->push_back(!fileSet);
                fileSet = false;
            }
            pos += (U32)value;
        } else if (op == DW_LNS_fixed_advance_pc) {
            if (h.end - pos < 2) return fail();
            pos += 2;
        } else {
            if (op == DW_LNS_set_file) fileSet = true;
            // Signed and unsigned operands alike: bytes up to one without the continuation bit.
            for (U8 n = data[h.counts + op - 1]; n > 0; n--) {
                while (pos < h.end && (data[pos] & 0x80))
                    pos++;
                if (pos++ >= h.end) return fail();
            }
        }
    }
    return true;
}

bool ELF_ScanLineFiles(const ELF_DIE_SCAN_SECTIONS& sections, U32 offset, std::vector<const char*>* dirs,
                       std::vector<ELF_SCAN_LINE_FILE>* files)
{
    dirs->clear();
    files->clear();
    const U8* data = sections.line;
    const bool big = sections.bigEndian;
    if (!data || offset >= sections.lineSize || sections.lineSize - offset < 16) return false;
    const U32 length = (U32)ByteOrderLoad(data + offset, 4, big);
    if (length >= 0xFFFFFFF0u || length > sections.lineSize - offset - 4) return false;
    const U32 end = offset + 4 + length;
    U32 pos = offset + 4;
    const U16 version = (U16)ByteOrderLoad(data + pos, 2, big);
    if (version < 2 || version > 5) return false;
    pos += 2 + (version >= 5 ? 2 : 0);
    if (end - pos < 4) return false;
    const U32 headerLength = (U32)ByteOrderLoad(data + pos, 4, big);
    pos += 4;
    if (headerLength > end - pos) return false;
    const U32 program = pos + headerLength;
    // Minimum instruction length, maximum operations (version 4 on), default is_stmt, line base,
    // line range, opcode base and the standard opcodes' operand counts.
    pos += version >= 4 ? 6 : 5;
    if (pos > program) return false;
    const U32 opcodeBase = data[pos - 1];
    if (opcodeBase == 0 || opcodeBase - 1 > program - pos) return false;
    pos += opcodeBase - 1;
    // A text in the line section up to its 0.
    auto inlineText = [&](const char** text) {
        const void* nul = memchr(data + pos, 0, program - pos);
        if (!nul) return false;
        *text = (const char*)data + pos;
        pos = (U32)((const U8*)nul - data) + 1;
        return true;
    };
    if (version < 5) {
        for (;;) {
            const char* dir = nullptr;
            if (!inlineText(&dir)) return false;
            if (!*dir) break;
            dirs->push_back(dir);
        }
        for (;;) {
            const char* path = nullptr;
            if (!inlineText(&path)) return false;
            if (!*path) return true;
            U64 dir = 0, ignored = 0;
            if (!_Uleb(data, program, &pos, &dir) || !_Uleb(data, program, &pos, &ignored) ||
                !_Uleb(data, program, &pos, &ignored))
                return false;
            files->push_back({path, dir});
        }
    }
    // Entry formats (content code, form) and entries, first the directories', then the files'.
    for (int table = 0; table < 2; table++) {
        if (pos >= program) return false;
        const U32 formatCount = data[pos++];
        const U32 formats = pos;
        for (U32 n = 0; n < formatCount; n++) {
            U64 code = 0, form = 0;
            if (!_Uleb(data, program, &pos, &code) || !_Uleb(data, program, &pos, &form)) return false;
        }
        const U32 entries = pos;
        U64 count = 0;
        if (!_Uleb(data, program, &pos, &count) || count > program - pos) return false;
        for (U64 e = 0; e < count; e++) {
            const char* path = nullptr;
            U64 dir = 0;
            bool dirSeen = false;
            U32 format = formats;
            for (U32 n = 0; n < formatCount; n++) {
                U64 code = 0, form = 0, value = 0;
                _Uleb(data, entries, &format, &code);
                _Uleb(data, entries, &format, &form);
                const U32 at = pos;
                if (!_ReadLineHeaderForm(data, program, big, &pos, form, &value)) return false;
                if (code == DW_LNCT_path) {
                    if (path) return false;
                    const U8* section = form == DW_FORM_strp        ? sections.str
                                        : form == DW_FORM_line_strp ? sections.lineStr
                                                                    : nullptr;
                    const U32 size = form == DW_FORM_strp ? sections.strSize : sections.lineStrSize;
                    if (form == DW_FORM_string)
                        path = (const char*)data + at;
                    else if (section && value < size && memchr(section + value, 0, size - value))
                        path = (const char*)section + value;
                    else
                        return false;
                } else if (code == DW_LNCT_directory_index) {
                    if (dirSeen || (form != DW_FORM_udata && form != DW_FORM_data1 && form != DW_FORM_data2))
                        return false;
                    dirSeen = true;
                    dir = value;
                }
            }
            if (!path) return false;
            if (table == 0)
                dirs->push_back(path);
            else
                files->push_back({path, dir});
        }
    }
    return true;
}
