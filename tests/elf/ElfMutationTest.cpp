/*
 * Overwrites random bytes in the header, section headers and symbol table of an intact program,
 * then opens each copy and walks its symbols, sections, relocations and segments. The positions of
 * the tables are taken from the intact file first, and the fixed seed makes a failing round
 * repeatable.
 */
#include "ElfTestUtil.h"

#include <QFile>
#include <QTemporaryDir>

#include <random>

using ElfMutation = ElfTest;

// Corrupted headers, section headers and symbols must never crash the reader: each mutated
// copy either opens and answers from checked tables or is refused with a logged reason.
TEST_F(ElfMutation, CorruptedTablesAreRefusedOrReadSafely)
{
    QFile good(QString::fromStdString(Fixture("asm_cfi.elf")));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray original = good.readAll();
    ELF_FILE* f = Open("asm_cfi.elf");
    ASSERT_NE(f, nullptr);
    const U32 shoff = f->header.e_shoff;
    const U32 shsize = f->header.e_shnum * f->header.e_shentsize;
    const U32 symoff = ELF_GetSectionOffset(f, (U32)f->symtabIdx);
    const U32 symsize = ELF_GetSectionSize(f, (U32)f->symtabIdx);
    ELF_CloseFile(f);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("mutated.elf");
    std::mt19937 random(1234);
    for (int round = 0; round < 400; round++) {
        QByteArray data = original;
        // Writes may hit the same byte twice or store the value already there, so some copies
        // differ in fewer than four bytes.
        for (int n = 0; n < 4; n++) {
            U32 region = random() % 3;
            U32 base = region == 0 ? 0 : region == 1 ? shoff : symoff;
            U32 size = region == 0 ? 52 : region == 1 ? shsize : symsize;
            data[(int)(base + random() % size)] = (char)(random() & 0xFF);
        }
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(data);
        out.close();
        // Emptied so that the check after opening sees only what this round logged.
        Lines().clear();
        f = ELF_OpenFile(path.toUtf8().constData());
        EXPECT_FALSE(Lines().empty());
        // Being refused is a valid outcome; the log line was checked above.
        if (!f) continue;
        // The answers are dropped, since corrupted tables have no expected values: the calls only
        // have to return.
        for (U32 i = 0; i < ELF_GetSymCnt(f); i++) {
            ELF_GetSymStrName(f, i);
            ELF_GetFuncSymIdxAtAddr(f, ELF_GetSymRecord(f, i)->st_value);
        }
        for (U32 i = 0; i < ELF_GetSectionCnt(f); i++) {
            ELF_GetSectionName(f, i);
            ELF_RELOC_ENTRY r;
            ELF_GetRelocEntry(f, i, 0, &r);
        }
        for (U32 i = 0; i < ELF_GetSegCnt(f); i++)
            ELF_ReadImageValue(ELF_GetSegVAddr(f, i), 4);
        ELF_CloseFile(f);
    }
}
