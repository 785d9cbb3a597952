// Real GCC output with unused sections removed and flash at 0: the answers at every halfword of
// the code against those addr2line and readelf gave (recorded next to the program).

#include "AddrAnswers.h"
#include "ElfWrapFixture.h"
#include "GdbAnswers.h"

#include <QFileInfo>

namespace {

class ElfWrapGcTest : public ElfWrapFixture
{
};

TEST_F(ElfWrapGcTest, AgreesWithAddr2lineAtEveryHalfword)
{
    ASSERT_TRUE(OpenFixture("gc_cpp"));
    const AddrAnswers::CAgreement a =
        AddrAnswers::Compare(QStringLiteral(ZELVO_FIRMWARE_DIR "/gc_cpp.addr2line.txt"));
    ASSERT_GE(a.funcTotal, 20);
    ASSERT_GT(a.addrTotal, 900);
    EXPECT_EQ(a.funcAgree, a.funcTotal);
    // Where addr2line and gdb disagree on the line, gdb holds: at these addresses the last of
    // several rows is no statement; addr2line takes it, gdb the last statement row before it
    // (0x84: line 20, not the non-statement 22). Ours is gdb's answer, recorded beside.
    const GdbAnswers::CRecord gdb = GdbAnswers::Read("gc_cpp");
    QStringList gdbHeld;
    for (const QString& miss : a.misses) {
        const U32 addr = miss.section(QLatin1Char(':'), 0, 0).toUInt(nullptr, 16);
        if (GdbAnswers::LocText(ElfWrap::GetLastSrcLocAtAddr(addr)) == gdb.lineAt.value(addr))
            gdbHeld << QString::number(addr, 16);
        else
            ADD_FAILURE() << miss.toStdString();
    }
    EXPECT_EQ(gdbHeld.join(QLatin1Char(' ')),
              QStringLiteral("84 86 88 94 96 98 9a 9c 9e c6 c8 d8 da fe 100 10e "
                             "110 1bc 1fc 200 202 220"));
    EXPECT_EQ(a.addrAgree + gdbHeld.size(), a.addrTotal);
    // Where addr2line itself is wrong: the inlined Mask and Weight named by their callers (0xA0 to
    // 0xA4, 0xCA, 0xE0); padding after a function (0x15E, 0x498, 0x71A, ...); the first address
    // of __aeabi_dadd and __aeabi_l2d, which lie inside __aeabi_dsub and __aeabi_ul2d.
    QStringList faultAddrs;
    for (const QString& fault : a.faults)
        faultAddrs << fault.section(QLatin1Char(':'), 0, 0);
    EXPECT_EQ(faultAddrs.join(QLatin1Char(' ')),
              QStringLiteral("a0 a2 a4 ca e0 15e 498 4a4 71a 73a 75e 7a2 7b4 80e 85e"));
}

TEST_F(ElfWrapGcTest, DiscardedCodeStaysOutOfEveryTable)
{
    ASSERT_TRUE(OpenFixture("gc_cpp"));
    // Unused, Spare and gc_types_unused were removed; their debug information says address 0.
    for (const char* name : {"Unused", "Spare", "gc_types_unused"}) {
        const ELF_SYM_HANDLE h = ElfWrap::FindSymbolByName(QLatin1String(name), true, false, false, false);
        ASSERT_NE(h, 0u) << name;
        EXPECT_EQ(ElfWrap::GetSymAddrRange(h).size, 0u) << name;
        EXPECT_FALSE(ElfWrap::GetFunctionList().contains(h)) << name;
    }
    for (const CSrcLoc& loc : ElfWrap::GetSrcLocsAtAddr(0x40))
        EXPECT_EQ(QFileInfo(ElfWrap::GetFilePath(loc.file)).fileName(), QStringLiteral("gc_shared.h"));
    EXPECT_EQ(ElfWrap::GetSrcLocsAtAddr(0x10).size(), 0);
}

TEST_F(ElfWrapGcTest, NamespaceQualifiedNamesResolve)
{
    ASSERT_TRUE(OpenFixture("gc_cpp"));
    const struct
    {
        const char* name;
        int tag;
    } cases[] = {{"app::g_samples", 52}, {"app::check", 46}, {"app::Filter", 46}, {"g_samples", 52}};
    for (const auto& c : cases) {
        const ELF_SYM_HANDLE h = ElfWrap::FindSymbolByName(QLatin1String(c.name), true, false, false, false);
        ASSERT_NE(h, 0u) << c.name;
        EXPECT_EQ(ElfWrap::GetSymType(h), c.tag) << c.name;
    }
    EXPECT_EQ(ElfWrap::FindSymbolByName(QStringLiteral("other::check"), true, false, false, false), 0u);
}

} // namespace

namespace {

TEST_F(ElfWrapGcTest, TypeNamesInDeclaratorSyntax)
{
    ASSERT_TRUE(OpenFixture("gc_cpp"));
    const struct
    {
        const char* name;
        const char* type;
    } cases[] = {
        {"g_impure", "struct _reent* const"}, {"g_rowPtr", "int (*)[3]"},
        {"g_handlers", "int (*[4])(int)"},    {"g_names", "const char* volatile[2]"},
        {"app::g_samples", "int[8]"},
    };
    for (const auto& c : cases) {
        const ELF_SYM_HANDLE h = ElfWrap::FindSymbolByName(QLatin1String(c.name), true, false, false, false);
        ASSERT_NE(h, 0u) << c.name;
        EXPECT_EQ(ElfWrap::GetSymDataTypeName(h), QLatin1String(c.type)) << c.name;
    }
    // A name longer than the type-name table takes is cut and marked.
    const QString name = ElfWrap::GetSymDataTypeName(
        ElfWrap::FindSymbolByName(QStringLiteral("g_long"), true, false, false, false));
    EXPECT_EQ(name.size(), 498);
    EXPECT_TRUE(name.startsWith(QLatin1String("struct AVeryLong"))) << name.toStdString();
    EXPECT_TRUE(name.endsWith(QLatin1String("..."))) << name.toStdString();
}

} // namespace
