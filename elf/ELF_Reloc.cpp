// Relocation list (link to load address translation), the program image of the current file
// and the address extent of its ELF symbols.

#include "elf/ELF_Internal.h"

#include "app/ByteOrder.h"
#include "app/NumberText.h"

#include <cstring>

namespace {

const U32 kMaxImageEntries = 100;

// One translation rule. start and end are link addresses, and offset is added to reach the load
// address. The pattern text is kept so that the range can be worked out again for another file.
struct ELF_RELOC
{
    U32 start;
    U32 end;
    I32 offset;
    char pattern[65];
};

// One segment in link addresses, with end exclusive. data is null for a segment without usable
// file bytes.
struct _IMAGE_ENTRY
{
    U32 start;
    U32 end;
    const U8* data;
};

std::vector<ELF_RELOC> _relocs;
_IMAGE_ENTRY _image[kMaxImageEntries];
U32 _imageCnt;
bool _swapImage;
ELF_SYM_EXTENT _extent = {0, 0xFFFFFFFF, 0};

// A whole number in C notation (decimal, 0x hexadecimal, leading 0 octal), blanks around it.
bool _ParseNumber(const char* text, size_t length, U32* value)
{
    // The length is needed because the lower bound of a range is followed by '-' and not by a
    // terminator.
    const QString number = QString::fromLatin1(text, qsizetype(length));
    U64 read = 0;
    // No sign: a range bound is an address.
    if (number.trimmed().startsWith(u'+') || !Util::ReadUnsigned(number, 0xFFFFFFFF, &read)) return false;
    *value = U32(read);
    return true;
}

// Tries "*", then a number range, then a section name, then a symbol name. The outputs are written
// only on success.
bool _ParseRelocRange(const char* pattern, U32* start, U32* end)
{
    if (strcmp(pattern, "*") == 0) {
        *start = 0;
        *end = 0xFFFFFFFE;
        return true;
    }
    // Any '-' makes the pattern a number range, so a section or symbol with a dash in its name
    // cannot be selected. "0x1000-0x2000" gives those two bounds, with the upper one exclusive.
    const char* dash = strchr(pattern, '-');
    if (dash) {
        U32 lo, hi;
        if (!_ParseNumber(pattern, (size_t)(dash - pattern), &lo) ||
            !_ParseNumber(dash + 1, strlen(dash + 1), &hi) || (lo == 0 && hi == 0))
            return false;
        *start = lo;
        *end = hi;
        return true;
    }
    ELF_FILE* file = _GetCurrentFile();
    if (!file) return false;
    int section = _FindSectionIdxByName(pattern);
    if (section >= 0) {
        *start = ELF_GetSectionAddr(file, (U32)section);
        *end = (U32)((U64)*start + ELF_GetSectionSize(file, (U32)section));
        return true;
    }
    int sym = _FindSymIdxByName(pattern);
    if (sym < 0 || (U32)sym >= file->syms.size()) return false;
    const ELF32_SYMBOL& s = file->syms[sym];
    U32 type = s.st_info & 0xF;
    // Function values may carry the Thumb bit. A function at 0x8001 with size 0x20 has hi 0x8021;
    // with bit 0 cleared on both ends the range is 0x8000 to 0x8020.
    bool function = type == ELF_STT_FUNC || type == ELF_STT_ARM_TFUNC;
    U32 lo = s.st_value;
    U32 hi = (U32)((U64)s.st_value + s.st_size);
    *start = function ? lo & ~1u : lo;
    *end = function ? hi & ~1u : hi;
    return true;
}

// a + offset when it stays inside the 32-bit address space.
bool _Translate(U32 a, I64 offset, U32* result)
{
    // The 64-bit sum shows overflow in both directions: 0xFFFFFFF0 + 0x20 is 0x100000010 and is
    // refused instead of wrapping to 0x10.
    I64 r = (I64)a + offset;
    if (r < 0 || r > 0xFFFFFFFFll) return false;
    *result = (U32)r;
    return true;
}

void _BuildImageTable()
{
    _imageCnt = 0;
    ELF_FILE* file = _GetCurrentFile();
    U32 segCnt = ELF_GetSegCnt(file);
    for (U32 i = 0; i < segCnt && _imageCnt < kMaxImageEntries; i++) {
        U64 start = ELF_GetSegVAddr(file, i);
        U64 end = start + ELF_GetSegFileSize(file, i);
        // A segment may end exactly at 2^32. That end does not fit 32 bits and is stored as
        // 0xFFFFFFFF; anything beyond is left out of the table.
        if (end > 0xFFFFFFFFull + 1) continue;
        _image[_imageCnt].start = (U32)start;
        _image[_imageCnt].end = (U32)(end > 0xFFFFFFFFull ? 0xFFFFFFFFull : end);
        _image[_imageCnt].data = ELF_GetSegData(file, i);
        _imageCnt++;
    }
}

void _BuildExtent()
{
    _extent = {0, 0xFFFFFFFF, 0};
    ELF_FILE* file = _GetCurrentFile();
    if (!_IsFileLoaded(file)) return;
    bool relocate = !_relocs.empty();
    U64 hi = 0;
    for (U32 i = 0; i < file->symCnt; i++) {
        const ELF32_SYMBOL& s = file->syms[i];
        // The extent is in load addresses, so it depends on the relocations present when it is
        // built.
        U32 value = relocate ? ELF_LinkToLoadAddr(s.st_value, 1, 0) : s.st_value;
        value &= ~1u;
        if (value < _extent.lo) _extent.lo = value;
        // The end is collected in 64 bits and limited afterwards, so a symbol near the top cannot
        // wrap round to a low end.
        if ((U64)value + s.st_size > hi) hi = (U64)value + s.st_size;
    }
    _extent.count = file->symCnt;
    _extent.hi = hi > 0xFFFFFFFFull ? 0xFFFFFFFF : (U32)hi;
}

} // namespace

int ELF_AddRelocation(const char* pattern, I32 offset)
{
    // Zero initialisation matters: an empty pattern keeps the range 0 to 0, which matches no
    // address. The symbol extent is not rebuilt here; that happens in _UpdateImage.
    ELF_RELOC r = {};
    r.offset = offset;
    if (pattern) {
        strncpy(r.pattern, pattern, 64);
        r.pattern[64] = 0;
    }
    const bool resolved = !r.pattern[0] || _ParseRelocRange(r.pattern, &r.start, &r.end);
    if (!resolved) {
        r.start = 0;
        r.end = 0;
    }
    // The record is kept either way: a file opened later resolves it again. With a file open
    // (or a malformed range) the caller learns at once that the pattern named nothing.
    _relocs.push_back(r);
    return resolved || (_GetCurrentFile() == nullptr && !strchr(r.pattern, '-')) ? 0 : -1;
}

U32 ELF_LinkToLoadAddr(U32 address, int startFlag, int endFlag)
{
    for (const ELF_RELOC& r : _relocs) {
        // The flags choose which bound is inclusive: 1, 0 tests start <= address < end, and 0, 1
        // tests start < address <= end, meant for the end of a range. With range 0x1000 to 0x2000
        // and offset 0x100, address 0x2000 stays as it is under 1, 0 and becomes 0x2100 under 0,
        // 1.
        if ((U64)r.start < (U64)address + (U32)startFlag && (U64)address < (U64)r.end + (U32)endFlag) {
            U32 result;
            // The first matching rule in the order of adding wins. If its result leaves the
            // address space, the later rules are tried.
            if (_Translate(address, r.offset, &result)) return result;
        }
    }
    return address;
}

U32 ELF_LoadToLinkAddr(U32 address, int startFlag, int endFlag)
{
    for (const ELF_RELOC& r : _relocs) {
        // The range is moved to load addresses first, in signed 64 bits because a negative offset
        // may take it below 0.
        I64 start = (I64)r.start + r.offset;
        I64 end = (I64)r.end + r.offset;
        if (start < (I64)address + startFlag && (I64)address < end + endFlag) {
            U32 result;
            // The offset is widened before the sign change, since the lowest 32-bit value has no
            // positive counterpart.
            if (_Translate(address, -(I64)r.offset, &result)) return result;
        }
    }
    return address;
}

const U8* ELF_GetImageOffset(U32 start, U32 end)
{
    start = ELF_LoadToLinkAddr(start, 1, 0);
    // end is exclusive, so it is translated as the end of a range. With the flags of start it
    // would miss a rule that stops exactly there.
    end = ELF_LoadToLinkAddr(end, 0, 1);
    if (end <= start) return nullptr;
    for (U32 i = 0; i < _imageCnt; i++) {
        const _IMAGE_ENTRY& e = _image[i];
        // The whole range has to lie in one segment; a range across two adjacent segments gives
        // null.
        if (e.start <= start && end <= e.end) return e.data ? e.data + (start - e.start) : nullptr;
    }
    return nullptr;
}

I64 ELF_ReadImageValue(U32 address, U32 size)
{
    // Takes a link address and applies no relocation. Because -1 reports failure, an 8-byte value
    // with all bits set cannot be told from an error.
    if (size == 0 || size > 8 || (U64)address + size > 0x100000000ull) return -1;
    for (U32 i = 0; i < _imageCnt; i++) {
        const _IMAGE_ENTRY& e = _image[i];
        if (!e.data || e.start > address || (U64)address + size > e.end) continue;
        const U8* p = e.data + (address - e.start);
        return (I64)ByteOrderLoad(p, size, _swapImage);
    }
    return -1;
}

ELF_SYM_EXTENT ELF_GetSymExtent()
{
    return _extent;
}

void _ResolveRelocations()
{
    for (ELF_RELOC& r : _relocs) {
        U32 start, end;
        // Results go to local variables first, so a pattern that does not resolve in the current
        // file leaves the earlier range in place.
        if (r.pattern[0] && _ParseRelocRange(r.pattern, &start, &end)) {
            r.start = start;
            r.end = end;
        }
    }
}

// Byte-swap rule, image table and symbol extent of the current file.
void _UpdateImage()
{
    int encoding = ELF_GetDataEncoding(_GetCurrentFile());
    // BE8 is not listed, so image values of such a file are read as little-endian, although its
    // headers are big-endian. _ResolveRelocations has to run before this function if the extent is
    // to use the new ranges.
    _swapImage = encoding == ELF_ENC_BIG || encoding == ELF_ENC_BE32;
    _BuildImageTable();
    _BuildExtent();
}

void _ClearRelocationsAndImage()
{
    _relocs.clear();
    _relocs.shrink_to_fit();
    // Setting the count to 0 is enough: lookups stop at _imageCnt, so old entries and their data
    // pointers are no longer reached.
    _imageCnt = 0;
    _swapImage = false;
    _extent = {0, 0xFFFFFFFF, 0};
}

U32 _GetRelocCount()
{
    return (U32)_relocs.size();
}

bool _HasRelocations()
{
    // Rules whose pattern has not been resolved count too; for them translation returns the
    // address unchanged.
    return !_relocs.empty();
}

U32 _GetImageCnt()
{
    return _imageCnt;
}

U32 _GetImageEntryStart(U32 i)
{
    return i < _imageCnt ? _image[i].start : 0;
}
