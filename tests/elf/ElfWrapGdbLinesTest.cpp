// Source lines of real compiler output against gdb-multiarch: the line of every halfword of the
// code, as every window shows it (recorded next to each program by make_gdb_lines.py).

#include "ElfWrapFixture.h"
#include "GdbAnswers.h"

namespace {

class ElfWrapGdbLinesTest : public ElfWrapFixture, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(ElfWrapGdbLinesTest, LineOfEveryAddressIsGdbs)
{
    ASSERT_TRUE(OpenFixture(GetParam()));
    const GdbAnswers::CRecord gdb = GdbAnswers::Read(GetParam());
    ASSERT_GT(gdb.lineAt.size(), 50);
    QStringList misses;
    for (auto it = gdb.lineAt.cbegin(); it != gdb.lineAt.cend(); ++it) {
        if (it.value() == QLatin1String("-")) continue;
        const QString ours = GdbAnswers::LocText(ElfWrap::GetLastSrcLocAtAddr(it.key()));
        if (ours != it.value())
            misses << QStringLiteral("%1: %2, gdb %3").arg(it.key(), 0, 16).arg(ours, it.value());
    }
    EXPECT_EQ(misses.join(QLatin1Char('\n')).toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ElfWrapGdbLinesTest,
                         ::testing::Values("lines_o0_dw4", "lines_o0_dw5", "lines_os_dw4", "lines_os_dw5",
                                           "lines_cpp_o2_dw4", "lines_cpp_o2_dw5", "demo_cm3", "gc_cpp"));

} // namespace
