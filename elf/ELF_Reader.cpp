// ELF32 reader: header, segments, sections, symbols with size estimates, ARM mapping symbols,
// the function index and relocation entries. Every offset, size and index taken from the file
// is checked against the image before it is used.

#include "app/ByteOrder.h"
#include "elf/ELF_Internal.h"
#include "files/ElfSegment.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// These sizes are the smallest the standard ELF32 layouts allow. Table entries may be larger,
// since the readers step by the entry size given in the file but take only this many bytes from
// each entry.
const U32 kHeaderSize = 52;
const U32 kProgHeaderSize = 32;
const U32 kSectionHeaderSize = 40;
const U32 kSymbolSize = 16;
// An estimate above this many bytes is dropped and the symbol keeps size 0, so a symbol followed
// by a large gap does not claim the whole gap.
const U32 kMaxEstimatedSize = 10000000;
const int EI_CLASS = 4;
const int EI_DATA = 5;
const int EI_VERSION = 6;

// Loads a record's field from the record's bytes in the given order; base is the record holding
// the field, laid out as the file lays it out.
template <typename T> void _LoadField(T& field, const void* base, const U8* record, bool bigEndian)
{
    // The field's distance from its record gives its place in the raw bytes, so one call serves
    // every field. The value is read from the raw bytes and not from the copied field, so loading
    // a field twice gives the same result. Single-byte fields need no call.
    const size_t offset = (const U8*)&field - (const U8*)base;
    field = (T)ByteOrderLoad(record + offset, sizeof(T), bigEndian);
}

// Covers the tables of the file: headers, symbols and relocation entries are big-endian in both
// BE8 and BE32 files. The encoding must be set before the first call. Values read from the program
// image follow a different rule, kept in _swapImage.
bool _NeedsSwap(const ELF_FILE* file)
{
    return file->encoding == ELF_ENC_BE8 || file->encoding == ELF_ENC_BE32;
}

// True when [offset, offset + size) lies inside the image.
bool _InImage(const ELF_FILE* file, U64 offset, U64 size)
{
    // Both arguments are 64 bits wide, so two 32-bit values from the file cannot wrap: 0xFFFFFFFF
    // + 1 is 0x100000000 and fails the test, where a 32-bit sum would be 0 and pass.
    return offset + size <= file->fileSize;
}

// Reads count 32-bit words at offset into host order.
void _ReadWords(const ELF_FILE* file, U32 offset, U32* words, U32 count)
{
    // There is no bounds check in here; the caller must have proved that offset + count * 4 lies
    // inside the image.
    for (U32 i = 0; i < count; i++)
        words[i] = (U32)ByteOrderLoad(file->image + offset + i * 4, 4, _NeedsSwap(file));
}

// A NUL-terminated string at offset inside a section, or none.
const char* _GetString(const ELF_FILE* file, I32 section, U32 offset)
{
    // A section index of -1 is what ELF_FindSectionByName stores when a file has no such section,
    // so a missing string table ends here as a missing name.
    if (section < 0 || (U32)section >= file->sections.size()) return nullptr;
    const ELF32_SECTION_HEADER& sh = file->sections[section];
    // A NOBITS section has a size but no bytes in the file, so its offset must not be read.
    if (sh.sh_type == ELF_SHT_NOBITS || offset >= sh.sh_size || !_InImage(file, sh.sh_offset, sh.sh_size))
        return nullptr;
    const char* text = (const char*)file->image + sh.sh_offset + offset;
    // The terminator has to lie inside the section, which lets callers use strcmp on the result.
    // With a section size of 10 and offset 8, only the last 2 bytes are searched.
    if (!memchr(text, 0, sh.sh_size - offset)) return nullptr;
    return text;
}

// Expects the low 4 bits of st_info. ARM files may mark Thumb functions with a type of their own,
// which counts as a function here too.
bool _IsFunctionType(U32 type)
{
    return type == ELF_STT_FUNC || type == ELF_STT_ARM_TFUNC;
}

// The table test comes first because the handle may be stale or null, and hasHeader may be read
// only from a file known to the table.
bool _HasHeader(const ELF_FILE* file)
{
    return _IsFileInTable(file) && file->hasHeader;
}

// The pointer goes into the segs vector and is good only until that vector changes. It asks for a
// file in the table, not a fully loaded one, so it also works while the file is being opened.
const ELF32_PROG_HEADER* _Seg(ELF_FILE* file, U32 seg)
{
    if (!_IsFileInTable(file) || seg >= file->segs.size()) return nullptr;
    return &file->segs[seg];
}

// Like _Seg, this works during opening. ELF_FindSectionByName relies on that when _ReadSections
// looks up the string table.
const ELF32_SECTION_HEADER* _Section(ELF_FILE* file, U32 section)
{
    if (!_IsFileInTable(file) || section >= file->sections.size()) return nullptr;
    return &file->sections[section];
}

// A field of a header record, 0 without the record.
template <typename Record> U32 _Field(const Record* record, U32 Record::*field)
{
    // The member pointer lets each accessor pass on the result of _Seg or _Section without a null
    // test of its own.
    return record ? record->*field : 0;
}

// Position in a value-sorted list of symbol indexes of the entry that holds key: the exact
// match or the greatest value below it; -1 when key lies below the first entry.
int _FindAtOrBelow(const ELF_FILE* file, const std::vector<U32>& list, U32 key)
{
    // Among equal values the last entry is found. With values 0x100, 0x200, 0x200 and 0x300 and
    // key 0x201, upper_bound stops at 0x300, position 3, and the result is 2.
    auto it = std::upper_bound(list.begin(), list.end(), key,
                               [file](U32 k, U32 idx) { return k < file->syms[idx].st_value; });
    if (it == list.begin()) return -1;
    return (int)(it - list.begin()) - 1;
}

// Gives a size to object and function symbols that carry none, measured to the next symbol or the
// end of the section, whichever comes first. It changes only st_size, so the order in sortedIdx
// stays valid while the loop runs.
void _EstimateSizes(ELF_FILE* file)
{
    const U32 n = (U32)file->sortedIdx.size();
    for (U32 pos = 0; pos < n; pos++) {
        ELF32_SYMBOL& sym = file->syms[file->sortedIdx[pos]];
        U32 type = sym.st_info & 0xF;
        if (sym.st_size != 0 || (type != ELF_STT_OBJECT && !_IsFunctionType(type))) continue;
        // Without a section there is no upper limit for the estimate, so undefined symbols and
        // those with reserved or bad section indexes keep size 0.
        const ELF32_SECTION_HEADER* sh = _GetSymSection(file, sym);
        if (!sh) continue;
        // The sum is 64 bits wide because a section may end exactly at the top of the address
        // space.
        U64 sectionEnd = (U64)sh->sh_addr + sh->sh_size;
        if (type == ELF_STT_OBJECT) {
            U64 end = sectionEnd;
            // A following symbol of any type ends an object. Symbols at the same address are
            // aliases and are passed over, otherwise the size would come out as 0.
            for (U32 next = pos + 1; next < n; next++) {
                U32 value = file->syms[file->sortedIdx[next]].st_value;
                if (value > sym.st_value) {
                    end = std::min<U64>(end, value);
                    break;
                }
            }
            // A symbol that lies at or beyond the end of its section keeps size 0.
            if (end > sym.st_value) {
                U64 size = end - sym.st_value;
                sym.st_size = size > kMaxEstimatedSize ? 0 : (U32)size;
            }
            continue;
        }
        // Bit 0 of a function's value marks Thumb code and is not part of the address. With this
        // function at 0x8001 and the next at 0x8021, start is 0x8000, end is 0x8020 and the size
        // is 0x20.
        U64 start = sym.st_value & ~1u;
        U64 end = sectionEnd & ~1ull;
        if (end <= start) continue;
        for (U32 next = pos + 1; next < n; next++) {
            const ELF32_SYMBOL& other = file->syms[file->sortedIdx[next]];
            // Only another function ends a function. Mapping symbols, labels and data inside its
            // body must not cut it short.
            if (_IsFunctionType(other.st_info & 0xF) && other.st_value > sym.st_value) {
                end = std::min<U64>(other.st_value, sectionEnd) & ~1ull;
                break;
            }
        }
        if (end > start) {
            U64 size = end - start;
            sym.st_size = size > kMaxEstimatedSize ? 0 : (U32)size;
        }
    }
}

// Walking sortedIdx keeps mapSyms in ascending address order, which _FindAtOrBelow and the block
// ends in ELF_GetCodeBlock depend on. The list is appended to, so it must be empty on entry.
void _BuildMappingSymbols(ELF_FILE* file)
{
    for (U32 idx : file->sortedIdx) {
        const ELF32_SYMBOL& sym = file->syms[idx];
        if ((sym.st_info & 0xF) != ELF_STT_NOTYPE || (sym.st_info >> 4) != ELF_STB_LOCAL) continue;
        const ELF32_SECTION_HEADER* sh = _GetSymSection(file, sym);
        // Mapping symbols count only in executable sections; a "$d" in a pure data section would
        // otherwise end the last code block.
        if (!sh || !(sh->sh_flags & ELF_SHF_EXECINSTR)) continue;
        if (ELF_GetMappingSymKind(_GetString(file, file->strtabIdx, sym.st_name)) != ELF_CODE_UNKNOWN)
            file->mapSyms.push_back(idx);
    }
    file->mapSymCnt = (U32)file->mapSyms.size();
}

// One function symbol per start value. Code linked at address 0 counts; undefined symbols,
// whose value 0 says nothing, do not.
void _BuildFunctionIndex(ELF_FILE* file)
{
    for (U32 idx : file->sortedIdx) {
        const ELF32_SYMBOL& sym = file->syms[idx];
        // The list inherits the order of sortedIdx, and that order is what makes comparing with
        // the last entry enough to find duplicates. Values are compared with bit 0 in place, so
        // 0x8000 and 0x8001 are two different starts.
        if (!_IsFunctionType(sym.st_info & 0xF) || sym.st_shndx == ELF_SHN_UNDEF) continue;
        const char* name = sym.st_name ? _GetString(file, file->strtabIdx, sym.st_name) : nullptr;
        // Unnamed functions and names that begin with '?' or '$' stay out of the index, so an
        // address lookup does not return them.
        if (!name || !name[0] || name[0] == '?' || name[0] == '$') continue;
        if (file->funcs.empty() || file->syms[file->funcs.back()].st_value != sym.st_value) {
            file->funcs.push_back(idx);
            continue;
        }
        const ELF32_SYMBOL& kept = file->syms[file->funcs.back()];
        // Of several names for one start the one with the largest size wins, and on a tie the
        // lowest symbol index. Sizes must therefore have been estimated before this runs.
        if (sym.st_size > kept.st_size || (sym.st_size == kept.st_size && idx < file->funcs.back()))
            file->funcs.back() = idx;
    }
    file->funcCnt = (U32)file->funcs.size();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Open steps

int _ReadHeader(ELF_FILE* file)
{
    // Each step of opening works on the file entry itself. This one checks the raw image and fills
    // encoding and header; hasHeader is set last, so the header accessors give their defaults
    // until every check has passed.
    if (!_IsFileInTable(file)) {
        _Log(ELF_LOG_STATUS, "Invalid ELF file handle.");
        return -1;
    }
    const U8* image = file->image;
    // The size test guards the comparison, which reads 4 bytes. The full header length is tested
    // separately so that a short file and a foreign file get different messages.
    if (file->fileSize < 4 || memcmp(image,
                                     "\x7F"
                                     "ELF",
                                     4) != 0) {
        _Log(ELF_LOG_STATUS, "Not a valid elf object file.");
        return -1;
    }
    if (file->fileSize < kHeaderSize) {
        _Log(ELF_LOG_STATUS, "Invalid ELF file. The file is shorter than its header.");
        return -1;
    }
    U8 fileClass = image[EI_CLASS];
    if (fileClass != ELF_CLASS32) {
        _Log(ELF_LOG_STATUS, fileClass == ELF_CLASS64 ? "Invalid ELF file. 64-bit files are not supported."
                                                      : "Invalid ELF file. Invalid file class");
        return -1;
    }
    ELF32_HEADER h;
    // A plain copy gives right values for a little-endian file on a little-endian host. For
    // big-endian files the multi-byte fields are loaded again below, once the encoding is known.
    memcpy(&h, image, kHeaderSize);
    // e_flags is needed to tell BE8 from BE32, but h is not converted yet at this point, so the
    // flag word is read from the raw image as big-endian.
    if (image[EI_DATA] == 1)
        file->encoding = ELF_ENC_LITTLE;
    else if (image[EI_DATA] == 2)
        file->encoding = (ByteOrderLoad(image + offsetof(ELF32_HEADER, e_flags), 4, true) & ELF_EF_ARM_BE8)
                             ? ELF_ENC_BE8
                             : ELF_ENC_BE32;
    else
        file->encoding = ELF_ENC_INVALID;
    if (file->encoding == ELF_ENC_INVALID) {
        _Log(ELF_LOG_STATUS, "Invalid ELF file. Invalid data encoding");
        return -1;
    }
    if (image[EI_VERSION] != 1) {
        _Log(ELF_LOG_STATUS, "Invalid ELF file. Invalid ELF header version number.");
        return -1;
    }
    // e_ident is left out because it is an array of single bytes.
    if (_NeedsSwap(file)) {
        _LoadField(h.e_type, &h, image, true);
        _LoadField(h.e_machine, &h, image, true);
        _LoadField(h.e_version, &h, image, true);
        _LoadField(h.e_entry, &h, image, true);
        _LoadField(h.e_phoff, &h, image, true);
        _LoadField(h.e_shoff, &h, image, true);
        _LoadField(h.e_flags, &h, image, true);
        _LoadField(h.e_ehsize, &h, image, true);
        _LoadField(h.e_phentsize, &h, image, true);
        _LoadField(h.e_phnum, &h, image, true);
        _LoadField(h.e_shentsize, &h, image, true);
        _LoadField(h.e_shnum, &h, image, true);
        _LoadField(h.e_shstrndx, &h, image, true);
    }
    // This test has to follow the byte order step. The version byte tested above belongs to
    // e_ident and needs no conversion.
    if (h.e_version == 0) {
        _Log(ELF_LOG_STATUS, "Invalid ELF file. Invalid file version number.");
        return -1;
    }
    file->header = h;
    file->hasHeader = true;
    return 0;
}

// Needs the header from _ReadHeader. A file without program headers is valid and leaves segs
// empty. The data each segment points to is not checked here but in ELF_GetSegData.
int _ReadSegments(ELF_FILE* file)
{
    const ELF32_HEADER& h = file->header;
    file->segs.clear();
    if (h.e_phnum == 0) return 0;
    if (h.e_phentsize < kProgHeaderSize) {
        _Log(ELF_LOG_STATUS, "Invalid ELF file. Program header entry size %u is too small.", h.e_phentsize);
        return -1;
    }
    // The start of the last entry plus 32 bytes must fit, so padding after the last entry may be
    // absent. With e_phoff 52 and three entries of 32 bytes the file needs 52 + 64 + 32 = 148
    // bytes. This one test covers the reads in the loop below.
    if (!_InImage(file, (U64)h.e_phoff + (U64)(h.e_phnum - 1) * h.e_phentsize, kProgHeaderSize)) {
        _Log(ELF_LOG_STATUS, "Invalid ELF file. The program header table lies outside the file.");
        return -1;
    }
    file->segs.resize(h.e_phnum);
    // Eight words are written from p_type onwards, so the record must stay eight consecutive
    // 32-bit fields in file order.
    for (U32 i = 0; i < h.e_phnum; i++)
        _ReadWords(file, h.e_phoff + i * h.e_phentsize, &file->segs[i].p_type, 8);
    return 0;
}

// Needs the header, and must run before _ReadSymbols, which takes its tables, its string section
// and its section count from here.
int _ReadSections(ELF_FILE* file)
{
    const ELF32_HEADER& h = file->header;
    file->sections.clear();
    if (h.e_shnum == 0) return 0;
    if (h.e_shentsize < kSectionHeaderSize) {
        _Log(ELF_LOG_STATUS, "Invalid ELF file. Section header entry size %u is too small.", h.e_shentsize);
        return -1;
    }
    if (!_InImage(file, (U64)h.e_shoff + (U64)(h.e_shnum - 1) * h.e_shentsize, kSectionHeaderSize)) {
        _Log(ELF_LOG_STATUS, "Invalid ELF file. The section header table lies outside the file.");
        return -1;
    }
    // Index 0 passes this test and stands for a file without section names; ELF_GetSectionName
    // then returns none.
    if (h.e_shstrndx >= h.e_shnum) {
        _Log(ELF_LOG_STATUS, "Invalid ELF file. The section name table index %u is out of range.",
             h.e_shstrndx);
        return -1;
    }
    file->sections.resize(h.e_shnum);
    for (U32 i = 0; i < h.e_shnum; i++) {
        ELF32_SECTION_HEADER& sh = file->sections[i];
        // As with segments, the record must stay ten consecutive 32-bit fields in file order.
        _ReadWords(file, h.e_shoff + i * h.e_shentsize, &sh.sh_name, 10);
        // NOBITS and NULL sections own no file data, so their offset and size may point anywhere.
        // For the others this check lets _ReadSymbols read the table bytes without testing again.
        if (sh.sh_type != ELF_SHT_NOBITS && sh.sh_type != ELF_SHT_NULL &&
            !_InImage(file, sh.sh_offset, sh.sh_size)) {
            _Log(ELF_LOG_STATUS, "Invalid ELF file. The data of section %u lies outside the file.", i);
            // Clearing the list leaves no sections behind whose data was never checked.
            file->sections.clear();
            return -1;
        }
    }
    // The lookup by name goes through the section list and its name table, so it must wait until
    // the loop has filled them. A section that is not there gives -1.
    file->strtabIdx = ELF_FindSectionByName(file, ".strtab");
    file->symtabIdx = ELF_FindSectionByName(file, ".symtab");
    return 0;
}

// Runs in two passes, first counting the entries to size the vector once and then loading them.
// Sorting and the three derived steps follow. Needs the results of _ReadSections.
int _ReadSymbols(ELF_FILE* file)
{
    U64 count = 0;
    for (const ELF32_SECTION_HEADER& sh : file->sections) {
        if (sh.sh_type != ELF_SHT_SYMTAB && sh.sh_type != ELF_SHT_DYNSYM) continue;
        // An entry size of 0 would divide by zero. The second pass skips the same tables,
        // otherwise n would not match the count.
        if (sh.sh_entsize == 0) continue;
        if (sh.sh_entsize < kSymbolSize) {
            _Log(ELF_LOG_STATUS, "Invalid ELF file. Symbol table entry size %u is too small.", sh.sh_entsize);
            return -1;
        }
        count += sh.sh_size / sh.sh_entsize;
    }
    // The symbol index becomes part of a symbol handle, so the highest index must not exceed the
    // mask. The count is 64 bits wide so that adding up several tables cannot wrap.
    if (count > ELF_HANDLE_ID_MASK + 1) {
        _Log(ELF_LOG_STATUS, "Invalid ELF file. Too many symbols.");
        return -1;
    }
    file->syms.resize((size_t)count);
    U32 n = 0;
    U32 badSection = 0;
    const U32 sectionCnt = (U32)file->sections.size();
    for (const ELF32_SECTION_HEADER& sh : file->sections) {
        if ((sh.sh_type != ELF_SHT_SYMTAB && sh.sh_type != ELF_SHT_DYNSYM) || sh.sh_entsize == 0) continue;
        for (U32 i = 0; i < sh.sh_size / sh.sh_entsize; i++) {
            // The index stays below sh_size / sh_entsize, so the whole entry lies inside section
            // data that _ReadSections has checked.
            const U8* p = file->image + sh.sh_offset + i * sh.sh_entsize;
            ELF32_SYMBOL& sym = file->syms[n++];
            memcpy(&sym, p, kSymbolSize);
            // Only the four multi-byte fields are loaded again; st_info and st_other are single
            // bytes.
            if (_NeedsSwap(file)) {
                _LoadField(sym.st_name, &sym, p, true);
                _LoadField(sym.st_value, &sym, p, true);
                _LoadField(sym.st_size, &sym, p, true);
                _LoadField(sym.st_shndx, &sym, p, true);
            }
            // Such a symbol is counted for the warning but kept, so indexes still match the file.
            // _GetSymSection gives no section for it.
            if (sym.st_shndx >= sectionCnt && sym.st_shndx < ELF_SHN_LORESERVE) badSection++;
        }
    }
    file->symCnt = n;
    if (badSection) _Log(ELF_LOG_WARNING, "%u symbols have a section index out of range.", badSection);

    file->sortedIdx.resize(n);
    for (U32 i = 0; i < n; i++)
        file->sortedIdx[i] = i;
    // A stable sort keeps symbols with equal values in file order, so the derived lists come out
    // the same on every run.
    std::stable_sort(file->sortedIdx.begin(), file->sortedIdx.end(),
                     [file](U32 a, U32 b) { return file->syms[a].st_value < file->syms[b].st_value; });
    // The order matters: all three steps walk sortedIdx, and _BuildFunctionIndex compares sizes,
    // so the estimates must be in place before it.
    _EstimateSizes(file);
    _BuildMappingSymbols(file);
    _BuildFunctionIndex(file);
    return 0;
}

const ELF32_SECTION_HEADER* _GetSymSection(const ELF_FILE* file, const ELF32_SYMBOL& sym)
{
    // Reserved indexes such as the one for absolute symbols lie above the normal section count and
    // fail the same range test as damaged ones.
    if (sym.st_shndx == ELF_SHN_UNDEF || sym.st_shndx >= file->sections.size()) return nullptr;
    return &file->sections[sym.st_shndx];
}

int _FindSymIdxByName(const char* name)
{
    ELF_FILE* file = _GetCurrentFile();
    if (!file || !name) return -1;
    // A linear search in file order over the current file; the first of several equal names wins,
    // local or global.
    for (U32 i = 0; i < file->symCnt; i++) {
        const char* s = ELF_GetSymStrName(file, i);
        if (s && strcmp(s, name) == 0) return (int)i;
    }
    return -1;
}

int _FindSectionIdxByName(const char* name)
{
    return ELF_FindSectionByName(_GetCurrentFile(), name);
}

int _GetSectionInfo(ELF_FILE* file, U32 section, const char** name, U32* address, U32* size)
{
    const ELF32_SECTION_HEADER* sh = _Section(file, section);
    // The outputs are left untouched on failure. On success the name may still be null, and the
    // address is a load address when relocations exist.
    if (!sh) return -1;
    *name = ELF_GetSectionName(file, section);
    *address = _HasRelocations() ? ELF_LinkToLoadAddr(sh->sh_addr, 1, 0) : sh->sh_addr;
    *size = sh->sh_size;
    return 0;
}

int _GetSectionBytes(ELF_FILE* file, U32 section, const U8** data, U32* size)
{
    *data = nullptr;
    *size = 0;
    const ELF32_SECTION_HEADER* sh = _Section(file, section);
    // Empty and missing data differ in the result: a section of size 0 succeeds with a null
    // pointer and size 0, while a bad index or a NOBITS section returns -1.
    if (!sh || sh->sh_type == ELF_SHT_NOBITS || !_InImage(file, sh->sh_offset, sh->sh_size)) return -1;
    if (sh->sh_size > 0) *data = file->image + sh->sh_offset;
    *size = sh->sh_size;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Header, segment and section accessors

int ELF_GetDataEncoding(ELF_FILE* file)
{
    return _HasHeader(file) ? (int)file->encoding : ELF_ENC_INVALID;
}

bool ELF_IsBigEndian(ELF_FILE* file)
{
    int encoding = ELF_GetDataEncoding(file);
    return encoding == ELF_ENC_BE8 || encoding == ELF_ENC_BE32;
}

int ELF_GetFileClass(ELF_FILE* file)
{
    // Without a header the result is 3, which is neither of the two defined ELF classes.
    return _HasHeader(file) ? file->header.e_ident[EI_CLASS] : 3;
}

U32 ELF_GetEntryPoint(ELF_FILE* file)
{
    // Bit 0 of the entry point selects Thumb state and is removed, so 0x8001 is reported as
    // 0x8000.
    return _HasHeader(file) ? file->header.e_entry & ~1u : 0;
}

U32 ELF_GetSegCnt(ELF_FILE* file)
{
    // The count is 0 until the file is loaded, although the single-segment accessors already
    // answer for a file in the table.
    return _IsFileLoaded(file) ? (U32)file->segs.size() : 0;
}

U32 ELF_GetSegType(ELF_FILE* file, U32 seg)
{
    return _Field(_Seg(file, seg), &ELF32_PROG_HEADER::p_type);
}

U32 ELF_GetSegVAddr(ELF_FILE* file, U32 seg)
{
    return _Field(_Seg(file, seg), &ELF32_PROG_HEADER::p_vaddr);
}

U32 ELF_GetSegPAddr(ELF_FILE* file, U32 seg)
{
    return _Field(_Seg(file, seg), &ELF32_PROG_HEADER::p_paddr);
}

U32 ELF_GetSegFileSize(ELF_FILE* file, U32 seg)
{
    return _Field(_Seg(file, seg), &ELF32_PROG_HEADER::p_filesz);
}

const U8* ELF_GetSegData(ELF_FILE* file, U32 seg)
{
    const ELF32_PROG_HEADER* p = _Seg(file, seg);
    // This is where a segment's file range is checked, as _ReadSegments keeps the values
    // unchecked. The pointer goes into the file image and must not outlive it.
    if (!p || p->p_filesz == 0 || !_InImage(file, p->p_offset, p->p_filesz)) return nullptr;
    return file->image + p->p_offset;
}

U32 ELF_GetSegLoadRange(ELF_FILE* file, U32 seg)
{
    const ELF32_PROG_HEADER* p = _Seg(file, seg);
    if (!p || p->p_filesz == 0) return 0;
    std::vector<ELF_ALLOC_SECTION> sections;
    for (const ELF32_SECTION_HEADER& sh : file->sections) {
        // Only non-empty sections with the ALLOC flag are passed on; debug sections and other
        // contents that are not loaded have no place in the address space.
        if ((sh.sh_flags & ELF_SHF_ALLOC) && sh.sh_size != 0) sections.push_back({sh.sh_addr, sh.sh_size});
    }
    return ElfSegmentSkip(p->p_vaddr, p->p_filesz, sections);
}

U32 ELF_GetSectionCnt(ELF_FILE* file)
{
    return _IsFileInTable(file) ? (U32)file->sections.size() : 0;
}

U32 ELF_GetSectionType(ELF_FILE* file, U32 section)
{
    return _Field(_Section(file, section), &ELF32_SECTION_HEADER::sh_type);
}

U32 ELF_GetSectionFlags(ELF_FILE* file, U32 section)
{
    return _Field(_Section(file, section), &ELF32_SECTION_HEADER::sh_flags);
}

U32 ELF_GetSectionAddr(ELF_FILE* file, U32 section)
{
    return _Field(_Section(file, section), &ELF32_SECTION_HEADER::sh_addr);
}

U32 ELF_GetSectionOffset(ELF_FILE* file, U32 section)
{
    return _Field(_Section(file, section), &ELF32_SECTION_HEADER::sh_offset);
}

U32 ELF_GetSectionSize(ELF_FILE* file, U32 section)
{
    return _Field(_Section(file, section), &ELF32_SECTION_HEADER::sh_size);
}

U32 ELF_GetSectionEntSize(ELF_FILE* file, U32 section)
{
    return _Field(_Section(file, section), &ELF32_SECTION_HEADER::sh_entsize);
}

const U8* ELF_GetSectionData(ELF_FILE* file, U32 section, U32 offset)
{
    const U8* data;
    U32 size;
    // offset >= size also covers the empty section, where data is null, so the addition below
    // works on a real pointer.
    if (_GetSectionBytes(file, section, &data, &size) < 0 || offset >= size) return nullptr;
    return data + offset;
}

const char* ELF_GetSectionName(ELF_FILE* file, U32 section)
{
    const ELF32_SECTION_HEADER* sh = _Section(file, section);
    if (!sh || file->header.e_shstrndx == 0) return nullptr;
    return _GetString(file, file->header.e_shstrndx, sh->sh_name);
}

int ELF_FindSectionByName(ELF_FILE* file, const char* name)
{
    // Returns the first match in table order. The -1 for a missing section can be stored as it is,
    // because _GetString accepts it.
    if (!_IsFileInTable(file) || !name) return -1;
    for (U32 i = 0; i < file->sections.size(); i++) {
        const char* s = ELF_GetSectionName(file, i);
        if (s && strcmp(s, name) == 0) return (int)i;
    }
    return -1;
}

U32 ELF_GetSectionEntryCnt(U32 section)
{
    // Unlike the neighbouring accessors this one works on the current file, which also has to be
    // loaded.
    ELF_FILE* file = _GetCurrentFile();
    if (!_IsFileLoaded(file) || section >= file->sections.size()) return 0;
    const ELF32_SECTION_HEADER& sh = file->sections[section];
    return sh.sh_entsize ? sh.sh_size / sh.sh_entsize : 0;
}

// ---------------------------------------------------------------------------------------------
// Symbols

U32 ELF_GetSymCnt(ELF_FILE* file)
{
    return _IsFileLoaded(file) ? file->symCnt : 0;
}

ELF_SYM_HANDLE ELF_GetSymHandle(ELF_FILE* file, U32 index)
{
    // 0 means no handle. A valid handle combines the file's slot, the ELF symbol kind and the
    // index into syms.
    if (!_IsFileLoaded(file) || index >= file->symCnt) return 0;
    return _MakeSymHandle((U32)_GetFileSlot(file), ELF_SYM_KIND_ELF, index);
}

const ELF32_SYMBOL* ELF_GetSymRecord(ELF_FILE* file, U32 index)
{
    if (!_IsFileLoaded(file) || index >= file->symCnt) return nullptr;
    return &file->syms[index];
}

const char* ELF_GetSymStrName(ELF_FILE* file, U32 index)
{
    // A name offset of 0 means an unnamed symbol in ELF, so it gives null and not an empty string.
    if (!_IsFileInTable(file) || index >= file->syms.size() || file->syms[index].st_name == 0) return nullptr;
    return _GetString(file, file->strtabIdx, file->syms[index].st_name);
}

int ELF_GetMappingSymKind(const char* name)
{
    // Accepts the plain form and the form with a suffix: "$a" and "$a.12" are ARM code, while
    // "$ab" is an ordinary name. Testing name[1] for 0 first keeps the read of name[2] inside the
    // string.
    if (!name || name[0] != '$' || name[1] == 0) return ELF_CODE_UNKNOWN;
    if (name[2] != 0 && name[2] != '.') return ELF_CODE_UNKNOWN;
    switch (name[1]) {
    case 'a':
        return ELF_CODE_ARM;
    case 't':
        return ELF_CODE_THUMB;
    case 'd':
        return ELF_CODE_DATA;
    default:
        return ELF_CODE_UNKNOWN;
    }
}

U32 ELF_GetMappingSymCnt(ELF_FILE* file)
{
    return _IsFileLoaded(file) ? file->mapSymCnt : 0;
}

U32 ELF_GetFuncCnt(ELF_FILE* file)
{
    return _IsFileLoaded(file) ? file->funcCnt : 0;
}

int ELF_GetFuncSymIdx(ELF_FILE* file, U32 func)
{
    if (!_IsFileLoaded(file)) return 0;
    // func is a position in the address-ordered index, the result an index into syms. A position
    // past the end gives -1, a file that is not loaded gives 0.
    return func < file->funcCnt ? (int)file->funcs[func] : -1;
}

int ELF_GetFuncSymIdxAtAddr(ELF_FILE* file, U32 address)
{
    if (!_IsFileLoaded(file)) return 0;
    // Symbol values are link addresses, so a load address has to be translated back before the
    // search.
    if (_HasRelocations()) address = ELF_LoadToLinkAddr(address, 1, 0);
    // Setting bit 0 lets address 0x8000 find a Thumb function stored as 0x8001; an ARM function at
    // 0x8000 is found as well.
    U32 key = address | 1;
    int pos = _FindAtOrBelow(file, file->funcs, key);
    if (pos < 0) return -1;
    const ELF32_SYMBOL& sym = file->syms[file->funcs[pos]];
    // For a Thumb function at 0x8001 with size 0x20, address 0x801E gives key 0x801F, which is
    // below 0x8021 and matches. Address 0x8020 gives 0x8021 and does not. A function whose size is
    // still 0 matches no address.
    if ((U64)key < (U64)sym.st_value + sym.st_size) return (int)file->funcs[pos];
    return -1;
}

ELF_CODE_BLOCK ELF_GetCodeBlock(ELF_FILE* file, U32 block)
{
    ELF_CODE_BLOCK result = {0, 0, 0};
    if (!_IsFileLoaded(file) || block >= file->mapSymCnt) return result;
    result.start = file->syms[file->mapSyms[block]].st_value;
    // A block runs to the next mapping symbol, and the last one to the top of the address space.
    // The ends are not limited to the section, so a gap between sections belongs to the block
    // before it.
    result.end = block + 1 < file->mapSymCnt ? file->syms[file->mapSyms[block + 1]].st_value : 0xFFFFFFFF;
    result.kind = (U32)ELF_GetMappingSymKind(ELF_GetSymStrName(file, file->mapSyms[block]));
    return result;
}

ELF_CODE_BLOCK ELF_GetCodeBlockAtAddr(ELF_FILE* file, U32 address)
{
    ELF_CODE_BLOCK none = {0, 0, 0};
    if (!_IsFileLoaded(file)) return none;
    if (_HasRelocations()) address = ELF_LoadToLinkAddr(address, 1, 0);
    int pos = _FindAtOrBelow(file, file->mapSyms, address | 1);
    // The address is translated for the search only; start and end of the returned block stay link
    // addresses.
    return pos < 0 ? none : ELF_GetCodeBlock(file, (U32)pos);
}

int ELF_GetRelocEntry(ELF_FILE* file, U32 section, U32 entry, ELF_RELOC_ENTRY* record)
{
    const ELF32_SECTION_HEADER* sh = _Section(file, section);
    // The entry size is tested before the division. An entry number at or above the quotient is
    // refused.
    if (!sh || !record || sh->sh_entsize == 0 || sh->sh_size == 0 || entry >= sh->sh_size / sh->sh_entsize)
        return -1;
    memset(record, 0, sizeof(*record));
    bool rela = sh->sh_type == ELF_SHT_RELA;
    // A section of another type is no error: the call succeeds with a record of zeros.
    if (!rela && sh->sh_type != ELF_SHT_REL) return 0;
    U32 words = rela ? 3 : 2;
    const U8* data;
    U32 size;
    // The entry may be larger than the words used but not smaller. The product is 64 bits wide so
    // that it cannot wrap past the size test.
    if (_GetSectionBytes(file, section, &data, &size) < 0 || sh->sh_entsize < words * 4 ||
        (U64)entry * sh->sh_entsize + words * 4 > size)
        return -1;
    U32 w[3] = {0, 0, 0};
    // _ReadWords expects an offset from the start of the image, so the data pointer is turned back
    // into one.
    _ReadWords(file, (U32)(data - file->image) + entry * sh->sh_entsize, w, words);
    record->offset = w[0];
    // The second word holds the type in its low 8 bits and the symbol index in the upper 24:
    // 0x00000502 is type 2 for symbol 5.
    record->type = w[1] & 0xFF;
    record->symIdx = w[1] >> 8;
    // REL entries have no addend word, so w[2] is still 0 and the addend comes out as 0.
    record->addend = (I32)w[2];
    return 0;
}
