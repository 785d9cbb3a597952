/*
 * Checks how the library opens, closes and addresses ELF files, and what it logs on the way. Open
 * files sit in a table of three slots, and a symbol handle packs a tag, a kind, a slot and an id,
 * so it resolves only while its slot holds a file. Expected messages are looked up in the lines
 * the fixture captures. OpenFailures and MalformedSet clear those lines between files, so that an
 * earlier message cannot satisfy a later check.
 */
#include "ElfTestUtil.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using ElfCore = ElfTest;

TEST_F(ElfCore, ThreeSlotsFillAndAFourthOpenIsRefused)
{
    ELF_FILE* a = Open("cm4_o0_dw4.elf");
    ELF_FILE* b = Open("arm7_be32.elf");
    ELF_FILE* c = Open("cr4_be8.elf");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(_GetCurrentFile(), c);
    EXPECT_EQ(Open("demo_cm3.elf"), nullptr);
    EXPECT_TRUE(Logged("maximum number of files already open."));

    ELF_CloseFile(b);
    // Closing b leaves no current file, although c was the current one and is still open.
    EXPECT_EQ(_GetCurrentFile(), nullptr);
    ELF_FILE* d = Open("demo_cm3.elf");
    ASSERT_NE(d, nullptr);
    // d takes the slot that b gave up, and its handles carry that slot: 0x40000000 for the ELF
    // kind, 1 << 26 for slot 1 and 3 for the symbol add up to 0x44000003.
    EXPECT_EQ(_GetFileSlot(d), 1);
    EXPECT_EQ(ELF_GetSymHandle(d, 3), 0xE0FE0F0044000003ull);
    EXPECT_FALSE(Logged("debug info could not be parsed."));
    EXPECT_TRUE(Logged("Dwarf Version: 5"));
}

TEST_F(ElfCore, HandleBits)
{
    // The upper half of a handle is the tag 0xE0FE0F00. In the lower half the id takes bits 0 to
    // 25, the slot starts at bit 26 and the kind at bit 29. Slot 2, the ELF kind and id 5 thus
    // give 0x08000000 + 0x40000000 + 5 = 0x48000005.
    const struct
    {
        U32 slot, kind, id;
        ELF_SYM_HANDLE h;
    } cases[] = {
        {0, ELF_SYM_KIND_ELF, 0, 0xE0FE0F0040000000ull},
        {2, ELF_SYM_KIND_ELF, 5, 0xE0FE0F0048000005ull},
        {1, ELF_SYM_KIND_DWARF, 0x3FFFFFF, 0xE0FE0F0027FFFFFFull},
        {0, ELF_SYM_KIND_DWARF, 0x4000001, 0xE0FE0F0020000001ull}, // ids keep 26 bits
    };
    for (const auto& c : cases) {
        ELF_SYM_HANDLE h = _MakeSymHandle(c.slot, c.kind, c.id);
        EXPECT_EQ(h, c.h);
        U32 id = 0;
        EXPECT_TRUE(_GetSymID(h, &id));
        // The id 0x4000001 loses bit 26 and comes back as 1; unmasked, that bit would turn slot 0
        // into slot 1.
        EXPECT_EQ(id, c.id & 0x3FFFFFF);
        EXPECT_EQ(_GetSymbolHandleType(h), c.kind);
        EXPECT_EQ(_IsElfSymbolHandle(h), c.kind == ELF_SYM_KIND_ELF);
        EXPECT_EQ(_IsDwarfSymbolHandle(h), c.kind == ELF_SYM_KIND_DWARF);
    }
    EXPECT_FALSE(_IsValidSymbolHandle(0));
    EXPECT_FALSE(_IsValidSymbolHandle(0x00000000E0FE0F00ull)); // tag in the wrong half
    ELF_SYM_HANDLE kind3 = 0xE0FE0F0060000000ull;
    // Validity does not cover the kind: a handle with both kind bits set passes here and still
    // belongs to neither kind, so the kind needs its own check.
    EXPECT_TRUE(_IsValidSymbolHandle(kind3));
    EXPECT_FALSE(_IsElfSymbolHandle(kind3));
    EXPECT_FALSE(_IsDwarfSymbolHandle(kind3));
    ELF_FILE* file = nullptr;
    EXPECT_FALSE(_GetFile(0xE0FE0F0050000000ull, &file)); // slot 4
}

TEST_F(ElfCore, HandlesFailOnceTheirFileIsClosed)
{
    ELF_FILE* f = Open("cm4_o0_dw4.elf");
    ASSERT_NE(f, nullptr);
    ELF_SYM_HANDLE h = ELF_GetSymHandle(f, 10);
    ELF_FILE* file = nullptr;
    U32 index = 0;
    EXPECT_TRUE(_GetElfSymContext(h, &file, &index));
    EXPECT_EQ(file, f);
    EXPECT_EQ(index, 10u);
    // Setting the low 20 bits raises the id from 10 to 1048575 while tag, kind and slot stay the
    // same, so only the bound on the id can refuse it.
    EXPECT_FALSE(_GetElfSymContext(h | 0xFFFFF, &file, &index)); // id past the symbol count
    EXPECT_EQ(ELF_GetSymHandle(f, ELF_GetSymCnt(f)), 0u);
    ELF_AddRelocation("*", 0x100);
    ELF_CloseFile(f);
    EXPECT_FALSE(_GetElfSymContext(h, &file, &index));
    EXPECT_EQ(_GetRelocCount(), 0u);
    EXPECT_EQ(_GetCurrentFile(), nullptr);
    EXPECT_EQ(ELF_GetSymCnt(f), 0u);
    EXPECT_EQ(ELF_GetSectionCnt(f), 0u);
    ELF_CloseFile(f); // not in the table any more: left alone
}

TEST_F(ElfCore, OpenFailures)
{
    EXPECT_EQ(ELF_OpenFile(Fixture("no_such_file.elf").c_str()), nullptr);
    EXPECT_TRUE(Logged("failed to open file."));
    EXPECT_EQ(ELF_OpenFile(nullptr), nullptr);
    EXPECT_EQ(ELF_OpenFile(ZELVO_FIRMWARE_DIR), nullptr); // a directory

    Lines().clear();
    EXPECT_EQ(Open("malformed/empty.elf"), nullptr);
    EXPECT_TRUE(Logged("invalid file size detected. Could not parse file."));

    Lines().clear();
    EXPECT_EQ(Open("malformed/text.elf"), nullptr);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"not an elf file.", "Not a valid elf object file.",
                                                 "could not parse file header."}));
    EXPECT_EQ(Flags()[0], 0x19u);
    // A refused open must not keep a slot, or a few failures would block later opens.
    for (U32 slot = 0; slot < ELF_MAX_OPEN_FILES; slot++)
        EXPECT_EQ(_GetFileInSlot(slot), nullptr);
}

// A file of several megabytes is read in pieces at once: every byte lands where it belongs, and
// the program in front of the padding opens as before.
TEST_F(ElfCore, LargeFileImageIsTheFilesBytes)
{
    QFile in(QString::fromStdString(Fixture("cm4_o0_dw4.elf")));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    const qsizetype programSize = bytes.size();
    // Padding of counted bytes, of an odd length, so that any piece out of place shows.
    const qsizetype size = 9 * 1024 * 1024 + 12345;
    bytes.reserve(size);
    for (qsizetype i = programSize; i < size; i++)
        bytes.append(char((i * 7 + i / 4096) & 0xFF));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("padded.elf");
    {
        // The inner scope closes the file, which flushes its buffer, before the library reads the
        // same path.
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes), size);
    }
    ELF_FILE* f = ELF_OpenFile(path.toStdString().c_str());
    ASSERT_NE(f, nullptr);
    U32 imageSize = 0;
    const U8* image = ELF_GetFileImage(f, &imageSize);
    ASSERT_EQ(imageSize, U32(size));
    EXPECT_EQ(memcmp(image, bytes.constData(), size_t(size)), 0);
    EXPECT_GT(ELF_GetDebugFuncCnt(f), 0u);
    ELF_CloseFile(f);
}

// Every malformed file is refused (or opened without harm) with a logged reason.
TEST_F(ElfCore, MalformedSet)
{
    // For a file that opens, the reason is a line logged along the way: "Dwarf Version: 5" shows
    // that reading got as far as the debug information.
    const struct
    {
        const char* name;
        bool opens;
        const char* reason;
    } cases[] = {
        {"empty.elf", false, "invalid file size detected. Could not parse file."},
        {"three_bytes.elf", false, "Not a valid elf object file."},
        {"fifty_one_bytes.elf", false, "Invalid ELF file. The file is shorter than its header."},
        {"text.elf", false, "Not a valid elf object file."},
        {"truncated.elf", false, "could not section headers."},
        {"phoff_past_end.elf", false, "Invalid ELF file. The program header table lies outside the file."},
        {"shoff_past_end.elf", false, "Invalid ELF file. The section header table lies outside the file."},
        {"shnum_huge.elf", false, "Invalid ELF file. The section header table lies outside the file."},
        {"shstrndx_out_of_range.elf", false,
         "Invalid ELF file. The section name table index 32767 is out of range."},
        {"class64.elf", false, "Invalid ELF file. 64-bit files are not supported."},
        {"bad_encoding.elf", false, "Invalid ELF file. Invalid data encoding"},
        {"debug_info_past_end.elf", false, "could not section headers."},
        {"symtab_entsize1.elf", false, "Invalid ELF file. Symbol table entry size 1 is too small."},
        {"section_name_past_end.elf", true, "Dwarf Version: 5"},
        {"symbol_name_past_end.elf", true, "Dwarf Version: 5"},
        {"shndx_abs.elf", true, "Dwarf Version: 5"},
        {"shndx_common.elf", true, "Dwarf Version: 5"},
        {"shndx_out_of_range.elf", true, "2 symbols have a section index out of range."},
        {"cyclic_type.elf", true, "Dwarf Version: 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lines().clear();
        std::string path = std::string("malformed/") + c.name;
        ELF_FILE* f = Open(path.c_str());
        EXPECT_EQ(f != nullptr, c.opens);
        EXPECT_TRUE(Logged(c.reason));
        if (!f) continue;
        // Whatever opened answers every accessor from checked tables.
        for (U32 i = 0; i < ELF_GetSymCnt(f); i++) {
            // The results are ignored, as the calls only have to return without a crash. Each
            // symbol's own st_value serves as the address, so odd values from a malformed table
            // reach the lookups too.
            ELF_GetSymStrName(f, i);
            ELF_GetFuncSymIdxAtAddr(f, ELF_GetSymRecord(f, i)->st_value);
            ELF_GetCodeBlockAtAddr(f, ELF_GetSymRecord(f, i)->st_value);
        }
        for (U32 i = 0; i < ELF_GetSectionCnt(f); i++) {
            ELF_GetSectionName(f, i);
            ELF_GetSectionData(f, i);
        }
        // Six of these files open while the table has three slots, so each is closed before the
        // next.
        ELF_CloseFile(f);
    }
}

TEST_F(ElfCore, BadNamesGiveNoText)
{
    ELF_FILE* f = Open("malformed/section_name_past_end.elf");
    ASSERT_NE(f, nullptr);
    // The unreadable name comes back as null. The search by name has to cope with that and report
    // -1 rather than compare it.
    EXPECT_EQ(ELF_GetSectionName(f, 2), nullptr);
    EXPECT_EQ(ELF_FindSectionByName(f, ".text"), -1);
    ELF_CloseFile(f);

    f = Open("malformed/symbol_name_past_end.elf");
    ASSERT_NE(f, nullptr);
    for (U32 i = 0; i < ELF_GetSymCnt(f); i++) {
        const char* name = ELF_GetSymStrName(f, i);
        EXPECT_TRUE(!name || std::string(name) != "AsmLeaf");
    }
    ELF_CloseFile(f);

    // Symbols of SHN_ABS and SHN_COMMON have no section: no size estimate, no mapping.
    f = Open("malformed/shndx_common.elf");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(_GetSymSection(f, *ELF_GetSymRecord(f, 0)), nullptr);
    ELF_CloseFile(f);
}

TEST_F(ElfCore, TraceLinesAreWrittenOncePerFunction)
{
    // The 1 turns tracing on for this callback; the 0 further down turns it off, after which the
    // last call adds no line.
    ELF_SetLogCallback(&ElfTest::Capture, 1);
    // A call is skipped when the trace line before it names the same function, even if the handle
    // differs: 0x40000012 is written, 0x40000013 is not, and 0x40000014 is written again because
    // _GetDieName came between. Only the lower half of a handle is printed.
    _TraceHandle("ELF_GetSymName", 0xE0FE0F0040000012ull);
    _TraceHandle("ELF_GetSymName", 0xE0FE0F0040000013ull);
    _TraceDie("_GetDieName", 0x2B);
    _TraceHandle("ELF_GetSymName", 0xE0FE0F0040000014ull);
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"ELF_GetSymName, hSym: 0x40000012", "_GetDieName, die_off: 0x2B",
                                        "ELF_GetSymName, hSym: 0x40000014"}));
    EXPECT_EQ(Flags()[0], 0x11u);
    ELF_SetLogCallback(&ElfTest::Capture, 0);
    _TraceHandle("ELF_GetSymType", 1);
    EXPECT_EQ(Lines().size(), 3u);
}

TEST_F(ElfCore, DwarfErrorsAreReportedOnceInARow)
{
    ELF_DWARF_ERROR_CONTEXT* context = _GetDwarfErrorContext();
    _ReportDwarfError("DW_DLE_DIE_NULL", "dwarf_siblingof_b", nullptr);
    _ReportDwarfError("DW_DLE_DIE_NULL", "dwarf_siblingof_b", nullptr);
    // Null texts are allowed: the error becomes "Unknown DWARF error" and the function name stays
    // empty.
    _ReportDwarfError(nullptr, nullptr, context);
    // suppressNext works once: the next report is swallowed and the flag cleared, so silencing one
    // expected error does not hide later ones.
    context->suppressNext = true;
    _ReportDwarfError("DW_DLE_ATTR_FORM_BAD", "dwarf_formudata", context);
    EXPECT_FALSE(context->suppressNext);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"libdwarf: DW_DLE_DIE_NULL in func dwarf_siblingof_b",
                                                 "libdwarf: Unknown DWARF error in func  (, 0x0)"}));
    EXPECT_EQ(Flags()[0], 0x41u);
}
