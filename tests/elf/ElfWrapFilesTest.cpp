// Whole-file queries of the debug-information cache: function ranges of a file, its code outside
// functions, cached line and instruction counts.

#include "ElfWrapFixture.h"
#include "ICacheTestUtil.h"

#include "app/MemUtil.h"
#include "files/ConsoleLog.h"
#include "files/TvFile.h"

namespace {

class ElfWrapFilesTest : public ElfWrapFixture
{
};

QAddrRanges R(std::initializer_list<CAddrRange> list)
{
    return QAddrRanges(list);
}

TEST_F(ElfWrapFilesTest, FileNamesInAnyLetterCaseAndNameHashesFindTheirFile)
{
    ASSERT_TRUE(OpenFixture("cm4_o0_dw4"));
    const U32 id = FileId("util.c");
    ASSERT_NE(id, 0xFFFFFFFFu);
    const QString path = ElfWrap::GetFilePath(id);
    EXPECT_TRUE(path.endsWith(QStringLiteral("tests/firmware/src/util.c"))) << path.toStdString();
    EXPECT_EQ(ElfWrap::GetFileIndexByName(path.toUpper()), id);
    EXPECT_EQ(ElfWrap::GetFileIndexByName(QStringLiteral("UTIL.C")), id);
    // Every name hash of the debug information stands for its file, in both directions.
    QHash<U32, U32> byName;
    {
        QMutexLocker lock(&ElfWrapMutex());
        byName = ElfWrap::State().fileIdByNameHash;
    }
    ASSERT_FALSE(byName.isEmpty());
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
        if (it.key() == it.value()) continue;
        EXPECT_EQ(ElfWrap::GetFilePath(it.key()), ElfWrap::GetFilePath(it.value()));
        EXPECT_FALSE(ElfWrap::GetFilePath(it.key()).isEmpty());
    }
    EXPECT_EQ(ElfWrap::GetFileIndexByName(QString()), 0xFFFFFFFFu);
    EXPECT_EQ(ElfWrap::GetFileIndexByName(QStringLiteral("nothere.c")), 0xFFFFFFFFu);
    EXPECT_TRUE(ElfWrap::GetFilePath(0x12345).isEmpty());
}

TEST_F(ElfWrapFilesTest, FunctionRangesLeaveOutInlinedInstancesAndTheRestIsCodeOutsideFunctions)
{
    ASSERT_TRUE(OpenFixture("cm4_o2_dw4"));
    // util.c: Mix and UtilCount (readelf), which cover the whole of the file's code.
    const U32 util = FileId("util.c");
    const QStringList names = Names(ElfWrap::GetFunctionsOfFile(util));
    EXPECT_TRUE(names.contains(QStringLiteral("Mix")) && names.contains(QStringLiteral("UtilCount")))
        << names.join(' ').toStdString();
    EXPECT_EQ(ElfWrap::GetFileFuncRanges(util), R({{0x174, 0x88}, {0x1FC, 0x10}}));
    EXPECT_TRUE(ElfWrap::GetFileRangesOutsideFuncs(util).isEmpty());

    // main.c lists inlined instances among its functions, but its function ranges are those of
    // the functions only; with the code outside them they make up the file's ranges.
    const U32 main = FileId("main.c");
    int inlined = 0;
    QAddrRanges expected;
    for (ELF_SYM_HANDLE h : ElfWrap::GetFunctionsOfFile(main)) {
        if (ElfWrap::GetSymType(h) == 29)
            inlined++;
        else if (ElfWrap::GetSymAddrRange(h).size != 0)
            expected.append(ElfWrap::GetSymAddrRange(h));
    }
    EXPECT_GT(inlined, 0);
    std::sort(expected.begin(), expected.end(),
              [](const CAddrRange& a, const CAddrRange& b) { return a.start < b.start; });
    const QAddrRanges funcs = ElfWrap::GetFileFuncRanges(main);
    EXPECT_EQ(funcs, expected);
    QAddrRanges all = funcs + ElfWrap::GetFileRangesOutsideFuncs(main);
    CUtil::MergeAddrRanges(all, 0);
    EXPECT_EQ(all, ElfWrap::GetFileRangesOfFile(main));

    // Derived lists are cached next to the file's own ranges, an empty one too.
    const U32 unknown = 0x12340;
    EXPECT_TRUE(ElfWrap::GetFileFuncRanges(unknown).isEmpty());
    EXPECT_TRUE(ElfWrap::GetFileRangesOutsideFuncs(unknown).isEmpty());
    QMutexLocker lock(&ElfWrapMutex());
    const auto& cache = ElfWrap::State().fileRangesById;
    EXPECT_TRUE(cache.contains(unknown + 1));
    EXPECT_TRUE(cache.contains(unknown + 2));
    EXPECT_EQ(cache.value(main + 1), funcs);
}

TEST_F(ElfWrapFilesTest, LineCountsAreCachedUnderTheirKeys)
{
    ASSERT_TRUE(OpenFixture("cm4_o2_dw4"));
    const U32 util = FileId("util.c");
    const QAddrRanges ranges = ElfWrap::GetFileRangesOfFile(util);
    const int lines = ElfWrap::CountRangesCodeLines(ranges);
    EXPECT_GT(lines, 0);
    EXPECT_EQ(ElfWrap::GetFileCodeLineCount(util), lines);
    EXPECT_EQ(ElfWrap::GetRangesCodeLineCount(ranges), lines);
    const CAddrRange mix(0x174, 0x88);
    EXPECT_EQ(ElfWrap::GetRangeCodeLineCount(mix), ElfWrap::CountRangeCodeLines(mix));
    EXPECT_EQ(ElfWrap::GetRangesCodeLineCount({}), 0);

    QMutexLocker lock(&ElfWrapMutex());
    QHash<U32, int>& cache = ElfWrap::State().codeLineCountCache;
    EXPECT_EQ(cache.value(util, -1), lines);
    const U32 mixKey = (0x174u + 713u) * 31u + 0x1FCu;
    EXPECT_EQ(cache.value(mixKey, -1), ElfWrap::CountRangeCodeLines(mix));
    EXPECT_EQ(cache.value(23, -1), 0);
    const U32 listKey = (23u + 713u) * 31u + ((0x174u + 713u) * 31u + 0x20Cu);
    EXPECT_EQ(cache.value(listKey, -1), lines);

    // A stored count is not computed again; the end of a range saturates in its key.
    cache.insert(mixKey, 777);
    EXPECT_EQ(ElfWrap::GetRangeCodeLineCount(mix), 777);
    const CAddrRange top(0xFFFFFF00, 0x200);
    ElfWrap::GetRangeCodeLineCount(top);
    EXPECT_TRUE(cache.contains((0xFFFFFF00u + 713u) * 31u + 0xFFFFFFFFu));
}

TEST_F(ElfWrapFilesTest, FactsOfManyRangesAtOnceAreThoseOfEachRangeAlone)
{
    // Every function's range, given out of address order and each twice, and ranges that share
    // lines or cross literal pools (cm4_o2_dw4: $d at 0x78, 0xd0 and 0x15c inside its code), halves
    // of ranges, an odd start, an empty range at code and at 0, one past the range limit.
    for (const char* fixture : {"cm4_o0_dw4", "cm4_o2_dw4", "lines_cpp_o2_dw4", "newlib_o2_cm4"}) {
        SCOPED_TRACE(fixture);
        ASSERT_TRUE(OpenFixture(fixture));
        QAddrRanges ranges;
        for (ELF_SYM_HANDLE h : ElfWrap::GetFunctionList()) {
            const CAddrRange r = ElfWrap::GetSymAddrRange(h);
            ranges.prepend(r);
            ranges.append(r);
            ranges.append(CAddrRange(r.start, r.size / 2));
            ranges.append(CAddrRange(r.start + r.size / 2, r.size - r.size / 2));
        }
        ASSERT_GT(ranges.size(), 20);
        ranges += R({{0x40, 0x100},
                     {0x74, 0x10},
                     {0xd4, 0xa0},
                     {0x41, 0x20},
                     {0x15c, 0x18},
                     {0xd4, 0},
                     {0, 0},
                     {0xFFFFFFFF, 0x10},
                     {0x40, 1000001},
                     {0x40, 1000000},
                     {0x20000000, 0x40}});
        const std::vector<ElfWrap::CRangeCodeFacts> facts = ElfWrap::GetRangesCodeFacts(ranges);
        ASSERT_EQ(facts.size(), size_t(ranges.size()));
        int withData = 0;
        int withLines = 0;
        for (qsizetype k = 0; k < ranges.size(); ++k) {
            const CAddrRange& r = ranges[k];
            EXPECT_EQ(facts[size_t(k)].dataRanges, ElfWrap::GetDataRangesInRange(r))
                << r.start << "+" << r.size;
            EXPECT_EQ(facts[size_t(k)].lineCount, ElfWrap::CountRangeCodeLines(r))
                << r.start << "+" << r.size;
            withData += !facts[size_t(k)].dataRanges.isEmpty();
            withLines += facts[size_t(k)].lineCount > 1;
        }
        EXPECT_GT(withData, 0);
        EXPECT_GT(withLines, 0);
        ElfWrap::Close();
    }
    EXPECT_TRUE(ElfWrap::GetRangesCodeFacts({}).empty());
}

TEST_F(ElfWrapFilesTest, InstructionCountsSkipLiteralPools)
{
    ASSERT_TRUE(OpenFixture("cm4_o2_dw4"));
    CICacheScope cache;
    // objdump: 56 items in util.c's 0x174..0x20C, three of them literal words.
    const U32 util = FileId("util.c");
    EXPECT_EQ(ElfWrap::GetFileInstrCount(util), 53);
    EXPECT_EQ(ElfWrap::GetFileInstrCount(0x12345), 0);
    {
        QMutexLocker lock(&ElfWrapMutex());
        ElfWrap::State().fileInstrCountCache.insert(util, 5);
    }
    EXPECT_EQ(ElfWrap::GetFileInstrCount(util), 5);
    ElfWrap::Close();
    EXPECT_EQ(ElfWrap::GetFileInstrCount(util), 0);
}

// newlib's sources named by the program are not on this machine: opening it logs one line
// about them, and each is reported by name when it is asked for.
TEST_F(ElfWrapFilesTest, MissingSourceFilesAreSummedUpAtOpenAndReportedWhenOpened)
{
    // The console takes log lines for the test only.
    struct ConsoleScope
    {
        ConsoleScope()
        {
            CConsoleLines::SetWindowConstructed(true);
            CConsoleLines::Reset();
        }
        ~ConsoleScope()
        {
            CConsoleLines::SetWindowConstructed(false);
            CConsoleLines::Reset();
        }
    } console;

    ASSERT_TRUE(OpenFixture("newlib_o2_cm4"));
    const QStringList lines = TakeConsoleTexts();
    EXPECT_EQ(CConsoleLines::TakeDropped(), 0u);
    QStringList missing;
    qsizetype files = 0;
    {
        QMutexLocker lock(&ElfWrapMutex());
        const ElfWrap::CElfWrapState& s = ElfWrap::State();
        for (auto it = s.fileExistsById.cbegin(); it != s.fileExistsById.cend(); ++it) {
            if (!it.value()) missing.append(s.filePathById.value(it.key()));
        }
        files = s.fileExistsById.size();
        EXPECT_TRUE(s.fileExistsById.value(FileId("newlib_bench.c")));
    }
    EXPECT_GT(missing.size(), 20);
    const QString summary = QStringLiteral("Source files not found: %1 of %2; each is reported when opened")
                                .arg(missing.size())
                                .arg(files);
    EXPECT_EQ(lines.filter(QStringLiteral("not found")).join(QLatin1Char('\n')).toStdString(),
              summary.toStdString());

    // Asked for by name (the source window opening it), a missing file is reported once.
    const QString memmove = missing.filter(QStringLiteral("/memmove.c")).value(0);
    ASSERT_FALSE(memmove.isEmpty()) << missing.join(QLatin1Char(' ')).toStdString();
    TvFile::ResolvePath(memmove);
    TvFile::ResolvePath(memmove);
    EXPECT_EQ(TakeConsoleTexts().join(QLatin1Char('\n')).toStdString(),
              ("File not found: " + memmove).toStdString());
}

} // namespace
