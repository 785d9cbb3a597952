// Source lines of real compiler output against gdb-multiarch: the line of every halfword of the
// code, as every window shows it (recorded next to each program by make_gdb_lines.py).

#include "ElfWrapFixture.h"
#include "GdbAnswers.h"

namespace {

struct CProgram
{
    const char* fixture;
    const char* source; // the file of the recorded line breakpoints
    // Below it gdb answers with the rows of a function the linker dropped (left at 0 over the code
    // there): those addresses are not compared.
    U32 droppedEnd = 0;
};

void PrintTo(const CProgram& program, std::ostream* os)
{
    *os << program.fixture;
}

class ElfWrapGdbLinesTest : public ElfWrapFixture, public ::testing::WithParamInterface<CProgram>
{
protected:
    void SetUp() override
    {
        ElfWrapFixture::SetUp();
        ASSERT_TRUE(OpenFixture(GetParam().fixture));
        gdb = GdbAnswers::Read(GetParam().fixture);
    }

    GdbAnswers::CRecord gdb;
};

TEST_P(ElfWrapGdbLinesTest, LineOfEveryAddressIsGdbs)
{
    ASSERT_GT(gdb.lineAt.size(), 50);
    QStringList misses;
    for (auto it = gdb.lineAt.cbegin(); it != gdb.lineAt.cend(); ++it) {
        if (it.value() == QLatin1String("-") || it.key() < GetParam().droppedEnd) continue;
        const QString ours = GdbAnswers::LocText(ElfWrap::GetLastSrcLocAtAddr(it.key()));
        if (ours != it.value())
            misses << QStringLiteral("%1: %2, gdb %3").arg(it.key(), 0, 16).arg(ours, it.value());
    }
    EXPECT_EQ(misses.join(QLatin1Char('\n')).toStdString(), "");
}

// Every line with statement rows; where gdb moves a line without any to the next line with code,
// we set nothing (the source window offers no breakpoint there).
TEST_P(ElfWrapGdbLinesTest, LineBreakpointsAreWhereGdbPlantsThem)
{
    const U32 file = FileId(GetParam().source);
    const ElfWrap::CElfWrapState& s = ElfWrap::State();
    int compared = 0;
    QStringList misses;
    for (auto it = gdb.lineBreak.cbegin(); it != gdb.lineBreak.cend(); ++it) {
        const CSrcLoc line(file, it.key());
        bool statement = false;
        for (U32 a : ElfWrap::GetSrcLineAddrs(line)) {
            statement =
                statement || !std::binary_search(s.nonStmtLineAddrs.cbegin(), s.nonStmtLineAddrs.cend(),
                                                 std::array<U32, 3>{a, file, it.key()});
        }
        if (!statement) continue;
        compared++;
        QStringList theirs, ours;
        for (const GdbAnswers::CLocation& l : it.value())
            theirs << QString::number(l.address, 16);
        for (U32 a : ElfWrap::GetLineBreakAddrs(line))
            ours << QString::number(a, 16);
        std::sort(theirs.begin(), theirs.end());
        std::sort(ours.begin(), ours.end());
        if (ours != theirs)
            misses
                << QStringLiteral("line %1: %2, gdb %3").arg(it.key()).arg(ours.join(' '), theirs.join(' '));
    }
    EXPECT_GT(compared, 10);
    EXPECT_EQ(misses.join(QLatin1Char('\n')).toStdString(), "");
}

// Every location of break FUNC: each out-of-line copy (a static function of a header in several
// units, a compiler's clone beside its original, both constructors of a class with a virtual
// base) and each inlined call.
TEST_P(ElfWrapGdbLinesTest, FunctionBreakpointsStopWhereGdbStops)
{
    ASSERT_FALSE(gdb.funcBreak.isEmpty());
    QStringList misses;
    for (auto it = gdb.funcBreak.cbegin(); it != gdb.funcBreak.cend(); ++it) {
        QStringList ours;
        for (U32 addr : ElfWrap::ResolveTextToBreakAddrs(it.key())) {
            ours << QString::number(addr, 16) + QLatin1Char(' ') +
                        GdbAnswers::LocText(ElfWrap::GetLastSrcLocAtAddr(addr));
        }
        if (ours.join(QLatin1Char(' ')) != it.value())
            misses << QStringLiteral("%1: %2, gdb %3").arg(it.key(), ours.join(QLatin1Char(' ')), it.value());
    }
    EXPECT_EQ(misses.join(QLatin1Char('\n')).toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ElfWrapGdbLinesTest,
    ::testing::Values(CProgram{"lines_o0_dw4", "lines.c"}, CProgram{"lines_o0_dw5", "lines.c"},
                      CProgram{"lines_os_dw4", "lines.c"}, CProgram{"lines_os_dw5", "lines.c"},
                      CProgram{"lines_cpp_o2_dw4", "lines.cpp"}, CProgram{"lines_cpp_o2_dw5", "lines.cpp"},
                      CProgram{"demo_cm3", "demo.c"}, CProgram{"opt_c", "opt_c.c"},
                      // Loop lines whose rows lie in several ranges of one lexical block (20, 22,
                      // 49) get one location, as in gdb.
                      CProgram{"gc_cpp", "gc_main.cpp"},
                      // C++ -O0: members, constructors, template instances, a lambda.
                      CProgram{"cpp_o0", "cpp_o0.cpp"},
                      // Implicit destructors, header rows without statements at one address;
                      // pc::Unused dropped from 0 to 0x46.
                      CProgram{"parity_cpp_og", "parity_cpp.cpp", 0x46},
                      // Functions in several copies: static inline helpers of a header, a static
                      // template in two units, both constructors and destructors of a class with
                      // a virtual base, at -O2 a constant-argument clone and inlined calls.
                      CProgram{"copies_o0", "copies_c.c"}, CProgram{"copies_o2", "copies_c.c"},
                      // The benchmarks' programs: C -O0 on newlib-nano, C -O2 on picolibc at
                      // 0x08000000.
                      CProgram{"nano_o0", "nano_app.c"}, CProgram{"pico_o2", "pico_app.c"}));

} // namespace
