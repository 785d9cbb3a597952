/*
 * Turns an ELF32 image, read whole into memory, into a list of loadable byte ranges and a list of
 * named addresses. Load checks the header, walks the program headers for segments, then the
 * section headers for symbol tables. Header fields go through two getters that yield 0 beyond the
 * end of the file, so a cut table reads as entries to skip. Symbol then searches the list in file
 * order and returns the first match.
 */
#include "DemoFirmware.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

U32 Get32(const std::vector<U8>& f, size_t at)
{
    return at + 4 <= f.size() ? U32(f[at]) | U32(f[at + 1]) << 8 | U32(f[at + 2]) << 16 | U32(f[at + 3]) << 24
                              : 0;
}

U32 Get16(const std::vector<U8>& f, size_t at)
{
    return at + 2 <= f.size() ? U32(f[at]) | U32(f[at + 1]) << 8 : 0;
}

} // namespace

bool CDemoFirmware::Load(const char* sName)
{
    std::ifstream in(std::string(ZELVO_FIRMWARE_DIR) + "/" + sName, std::ios::binary);
    std::vector<U8> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 52 bytes is the ELF32 header size, and a file that could not be opened fails here as an
    // empty vector. The literal is split because \x7F would otherwise take the E as another hex
    // digit.
    if (f.size() < 52 || memcmp(f.data(),
                                "\x7F"
                                "ELF\x01\x01",
                                6) != 0)
        return false;
    U32 phoff = Get32(f, 28), shoff = Get32(f, 32);
    U32 phentsize = Get16(f, 42), phnum = Get16(f, 44), shentsize = Get16(f, 46), shnum = Get16(f, 48);
    for (U32 i = 0; i < phnum; i++) {
        size_t ph = phoff + size_t(i) * phentsize;
        // Offset 12 holds the physical address, where the bytes are stored, not the virtual
        // address at offset 8.
        U32 offset = Get32(f, ph + 4), paddr = Get32(f, ph + 12), filesz = Get32(f, ph + 16);
        if (Get32(f, ph) != 1 || filesz == 0) continue; // PT_LOAD with bytes
        if (size_t(offset) + filesz > f.size()) return false;
        m_aSegments.push_back({paddr, std::vector<U8>(f.begin() + offset, f.begin() + offset + filesz)});
    }
    for (U32 i = 0; i < shnum; i++) {
        size_t sh = shoff + size_t(i) * shentsize;
        if (Get32(f, sh + 4) != 2) continue; // SHT_SYMTAB
        U32 symoff = Get32(f, sh + 16), symsize = Get32(f, sh + 20), link = Get32(f, sh + 24);
        // For a symbol table, the link field is the section index of its string table.
        U32 stroff = Get32(f, shoff + size_t(link) * shentsize + 16);
        for (U32 s = 0; s + 16 <= symsize; s += 16) {
            size_t name = size_t(stroff) + Get32(f, symoff + s);
            if (name >= f.size()) continue;
            m_aSymbols.emplace_back(std::string(reinterpret_cast<const char*>(&f[name])),
                                    Get32(f, symoff + s + 4) & ~1u);
        }
    }
    return !m_aSegments.empty();
}

U32 CDemoFirmware::Symbol(const char* sName) const
{
    for (const auto& s : m_aSymbols) {
        if (s.first == sName) return s.second;
    }
    return 0xFFFFFFFFu;
}
