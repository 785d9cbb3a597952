// The names of many symbols at once from the load's records and the symbol table, against the
// names read one symbol at a time and from the DIEs themselves.

#include "DwarfTestUtil.h"

#include <optional>

using ElfNameRecords = DwarfTest;

namespace {

constexpr U32 kNoText = 0xFFFFFFFF;

// Every symbol of the debug lists and the symbol table, in list order.
std::vector<ELF_SYM_HANDLE> AllSymbols(ELF_FILE* f)
{
    struct List
    {
        U32 (*count)(ELF_FILE*);
        ELF_SYM_HANDLE (*item)(ELF_FILE*, U32);
    };
    const List lists[] = {
        {&ELF_GetInlineFuncCnt, &ELF_GetInlineFuncSym}, {&ELF_GetDebugFuncCnt, &ELF_GetDebugFuncSym},
        {&ELF_GetGlobalVarCnt, &ELF_GetGlobalVarSym},   {&ELF_GetNamespaceCnt, &ELF_GetNamespaceSym},
        {&ELF_GetTypeCnt, &ELF_GetTypeSym},             {&ELF_GetSymCnt, &ELF_GetSymHandle},
    };
    std::vector<ELF_SYM_HANDLE> handles;
    for (const List& list : lists) {
        for (U32 i = 0; i < list.count(f); i++)
            handles.push_back(list.item(f, i));
    }
    return handles;
}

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

const char* const kPrograms[] = {"cpp_og.elf",    "parity_lib_og.elf", "copies_o2.elf",
                                 "inline_cpp.elf", "cpp_dw5_types.elf", "cm4_o2_dw4.elf"};

} // namespace

// A symbol's text in place is the name ELF_GetSymName gives it, and a recorded name is the one its
// DIE gives. Every name the records settle is among the texts; symbols named after one DIE share
// its text.
TEST_F(ElfNameRecords, TextsInPlaceAreTheNamesReadOneByOne)
{
    for (const char* program : kPrograms) {
        SCOPED_TRACE(program);
        ELF_FILE* f = Open(program);
        ASSERT_NE(f, nullptr);
        std::vector<ELF_SYM_HANDLE> handles = AllSymbols(f);
        handles.push_back(0);
        handles.push_back(handles.front() ^ 0x3FFFFFF); // an id no DIE has
        const size_t n = handles.size();
        std::vector<U32> textOf(n);
        std::vector<const char*> texts(n);
        std::vector<U32> lengths(n);
        const U32 count = ELF_GetSymNameTexts(handles.data(), n, textOf.data(), texts.data(), lengths.data());
        ASSERT_LE(count, n);
        size_t recorded = 0;
        for (size_t i = 0; i < n; i++) {
            const ELF_SYM_HANDLE h = handles[i];
            SCOPED_TRACE(i);
            const char* byOne = ELF_GetSymName(h);
            const std::optional<std::string> name = Text(byOne, byOne ? strlen(byOne) : 0);
            const char* own = nullptr;
            size_t length = 0;
            if (ELF_GetRecordedSymName(h, &own, &length)) {
                recorded++;
                EXPECT_EQ(Text(own, length), DieName(h));
                EXPECT_EQ(own != nullptr, textOf[i] != kNoText);
            }
            if (textOf[i] == kNoText) continue;
            ASSERT_LT(textOf[i], count);
            EXPECT_EQ(Text(texts[textOf[i]], lengths[textOf[i]]), name);
        }
        EXPECT_GT(recorded, 0u);
        EXPECT_EQ(textOf[n - 2], kNoText);
        EXPECT_EQ(textOf[n - 1], kNoText);
        ELF_CloseFile(f);
    }
}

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
