// The names the load records for the debug symbols, against the names read from their DIEs.

#include "DwarfTestUtil.h"

#include <optional>

using ElfNameRecords = DwarfTest;

namespace {

std::optional<std::string> Text(const char* text, size_t length)
{
    return text ? std::optional<std::string>(std::string(text, length)) : std::nullopt;
}

// The name the DIE of a debug symbol gives when read.
std::optional<std::string> DieName(ELF_SYM_HANDLE h)
{
    ELF_FILE* file = nullptr;
    Dwarf_Die die = nullptr;
    if (!_GetDwarfSymContext(h, &file, &die)) return std::nullopt;
    const char* name = _GetDieName(die, 0);
    return Text(name, name ? strlen(name) : 0);
}

} // namespace

// An inlined instance takes its name through its origin, which may take it from the declaration
// in its class in turn (the library's implicit destructors): the records hold the whole way, so
// that no DIE is read for the name.
TEST_F(ElfNameRecords, InlinedInstancesNamedThroughTheirOriginsDeclarationAreRecorded)
{
    for (const char* program : {"cpp_og.elf", "parity_lib_og.elf"}) {
        SCOPED_TRACE(program);
        ELF_FILE* f = Open(program);
        ASSERT_NE(f, nullptr);
        int named = 0;
        for (U32 i = 0; i < ELF_GetInlineFuncCnt(f); i++) {
            const ELF_SYM_HANDLE h = ELF_GetInlineFuncSym(f, i);
            const std::optional<std::string> name = DieName(h);
            if (!name) continue;
            named++;
            const char* own = nullptr;
            size_t length = 0;
            EXPECT_TRUE(ELF_GetRecordedSymName(h, &own, &length)) << *name;
            EXPECT_EQ(Text(own, length), name);
        }
        EXPECT_GT(named, 0);
        ELF_CloseFile(f);
    }
}
