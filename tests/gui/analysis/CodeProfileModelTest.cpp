/*
 * Checks the code profile tree against figures worked out separately from the program, the
 * instruction cache and the fetch counters. A test opens a firmware file, which also makes the
 * instruction cache, and calls Init to build the rows; view mode 0 groups functions under their
 * files, mode 1 lists them at the top level. Tests of counts then write fetches, set the total,
 * clear the profile's caches and call Recompute, which updates the rows in place. Counters, open
 * program and file finder are shared by the process, so they are reset around each test.
 */
#include "app/ConsoleLines.h"
#include "gui/analysis/CodeProfileWindow.h"
#include "gui/framework/ConsoleWindow.h"

#include "../../elf/ICacheTestUtil.h"
#include "../framework/ModelCheck.h"
#include "elf/ElfWrap.h"
#include "elf/ICacheTable.h"
#include "files/FileFinder.h"
#include "gui/analysis/Profile.h"
#include "gui/framework/SortFilter.h"

#include <gtest/gtest.h>

#include "elf/ArmInst.h"
#include <functional>
#include <map>
#include <memory>

namespace {

// One program open with its instruction cache, the counters empty.
class CodeProfileModelTest : public testing::Test
{
protected:
    // The source root is set before the program is opened, and the cache is made after it, since
    // it decodes the open program. Tests that loop over files call this repeatedly and close the
    // previous program themselves.
    void Open(const char* file)
    {
        Profile::ResetCounts();
        TvFile::ClearFileFinder();
        TvFile::AddRootPath(QStringLiteral(ZELVO_SOURCE_DIR));
        ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/") + QLatin1String(file)), 0) << file;
        // Ends the old scope before the new one begins. Assigning alone would construct the new
        // scope first and destroy the old one after it.
        m_icache.reset();
        m_icache = std::make_unique<CICacheScope>();
    }
    // The cache scope ends while its program is still open. Tests that have already closed their
    // program reach this too.
    void TearDown() override
    {
        m_icache.reset();
        ElfWrap::Close();
        TvFile::ClearFileFinder();
        Profile::ResetCounts();
    }
    // Depth-first over the model's indexes.
    static void Walk(const QAbstractItemModel& model, const QModelIndex& parent,
                     const std::function<void(const QModelIndex&)>& visit)
    {
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            // The parent is visited before its children, so callers that keep the first match get
            // the outermost one on that path.
            visit(index);
            Walk(model, index, visit);
        }
    }
    // Looks for the exact text of the name column, column 1, and keeps the first match in tree
    // order. The result is an invalid index when no row shows the name, which the tests also use
    // to prove a row's absence.
    static QModelIndex FindRow(const QAbstractItemModel& model, const QString& name)
    {
        QModelIndex found;
        Walk(model, QModelIndex(), [&](const QModelIndex& index) {
            if (!found.isValid() && index.siblingAtColumn(1).data().toString() == name) found = index;
        });
        return found;
    }
    // A Thumb-2 core: without one the cache decodes the program as ARM code.
    std::unique_ptr<CICacheScope> m_icache;
    // Callers may pass an index of any column, as the sibling in the wanted column is what gets
    // read.
    static QString Text(const QModelIndex& row, int column)
    {
        return row.siblingAtColumn(column).data().toString();
    }
};

TEST_F(CodeProfileModelTest, ProgramsBuildConsistentTreesInBothViews)
{
    for (const char* file :
         {"demo_cm3.elf", "cm4_o2_dw4.elf", "cpp_dw4_types.elf", "asm_cfi.elf", "gc_cpp.elf"}) {
        Open(file);
        for (int mode : {0, 1}) {
            // Both the model and the sorting proxy over it are watched, and the checkers are
            // attached before Init so that the building of the rows is covered as well.
            CCodeProfileDataModel model(nullptr);
            CSortFilter proxy(&model);
            CModelCheck direct(&model);
            CModelCheck sorted(&proxy);
            model.SetViewMode(mode);
            model.Init();
            // The [Unaccounted] row is there in any case, so more than one row is needed to show
            // that functions or files were found.
            ASSERT_GT(model.rowCount(), 1) << file << " mode " << mode;
            EXPECT_EQ(Text(model.index(model.rowCount() - 1, 0), 1), QStringLiteral("[Unaccounted]"));
            // Starts at 1 for the root item, which the walk does not visit but the model counts.
            int count = 1;
            Walk(model, QModelIndex(), [&](const QModelIndex& index) {
                ++count;
                const CCodeProfileItem& item = model.GetItem(index);
                // A row's key must lead back to an item, which is how a row can be found again
                // without its index.
                EXPECT_FALSE(model.FindItem(item.GetKey()).IsNull());
            });
            EXPECT_EQ(model.GetItemCount(), count);
            // Sorting by another column first puts the rows in a different order, so the name
            // order checked below has to come from the second sort.
            proxy.sort(3, Qt::DescendingOrder);
            proxy.sort(1, Qt::AscendingOrder);
            // Under every parent the names stand in case-insensitive order (the model's ranks).
            auto ordered = [&](auto&& self, const QModelIndex& parent) -> void {
                for (int row = 0; row < proxy.rowCount(parent); ++row) {
                    const QModelIndex at = proxy.index(row, 1, parent);
                    if (row > 0) {
                        EXPECT_LE(proxy.index(row - 1, 1, parent)
                                      .data()
                                      .toString()
                                      .compare(at.data().toString(), Qt::CaseInsensitive),
                                  0)
                            << file << " mode " << mode << " " << at.data().toString().toStdString();
                    }
                    // Children hang under column 0, so the recursion steps back from the name
                    // column to that sibling.
                    self(self, at.siblingAtColumn(0));
                }
            };
            ordered(ordered, QModelIndex());
        }
        ElfWrap::Close();
    }
}

TEST_F(CodeProfileModelTest, AliasesOfOneRangeAreOneRowCountedOnce)
{
    // libgcc's __gedf2 and __ledf2 enter the code of __cmpdf2 (aliases __eqdf2, __nedf2) before it.
    Open("cm4_o0_dw4.elf");
    for (int mode : {0, 1}) {
        CCodeProfileDataModel model(nullptr);
        CModelCheck check(&model);
        model.SetViewMode(mode);
        model.Init();
        const QModelIndex compare = FindRow(model, QStringLiteral("__cmpdf2"));
        // The first name of the range gives the row its name; the two aliases must not appear as
        // rows of their own.
        ASSERT_TRUE(compare.isValid()) << mode;
        EXPECT_FALSE(FindRow(model, QStringLiteral("__eqdf2")).isValid()) << mode;
        EXPECT_FALSE(FindRow(model, QStringLiteral("__nedf2")).isValid()) << mode;

        // Every fetch in the routine: it carries the whole load, once.
        const CCodeProfileItem& item = model.GetItem(compare);
        U64 fetches = 0;
        // Thumb code is aligned to halfwords, hence the step of 2. Addresses where no instruction
        // starts, such as the second half of a 32-bit instruction, are skipped and get no count.
        for (U32 a = item.range.start; a < item.range.GetEnd(); a += 2) {
            if (!ICACHE_IsCodeAddr(a)) continue;
            PROF_SetCount(PROF_TABLE_FETCH, a, 10);
            fetches += 10;
        }
        // The total equals the fetches of this routine, so its share must be 100%.
        Profile::SetTotalCount(fetches);
        Profile::ClearCaches();
        // Recompute keeps the rows, so the index found before the counting is still good below.
        model.Recompute();
        float functions = 0;
        Walk(model, QModelIndex(), [&](const QModelIndex& index) {
            const CCodeProfileItem& row = model.GetItem(index);
            // If the same range had a second row, its load would be added again and the sum would
            // come to about 200 instead of 100.
            if (row.kind == CCodeProfileItem::kKindFunction) functions += row.fetchShare;
        });
        EXPECT_NEAR(functions, 100.0f, 0.01f) << mode;
        EXPECT_NEAR(model.GetItem(compare).fetchShare, 100.0f, 0.01f) << mode;
        // The next view mode starts with empty counters again.
        Profile::ResetCounts();
    }
}

TEST_F(CodeProfileModelTest, TextsWithoutAndWithTrace)
{
    Open("demo_cm3.elf");
    CCodeProfileDataModel model(nullptr);
    model.Init();
    const QModelIndex leaf = FindRow(model, QStringLiteral("Leaf"));
    ASSERT_TRUE(leaf.isValid());
    const CCodeProfileItem& item = model.GetItem(leaf);
    ASSERT_GT(item.instCount, 0u);
    EXPECT_EQ(Text(leaf, 3), QStringLiteral("  0.0% (0/%1)").arg(item.instCount));
    const QModelIndex unaccounted = model.index(model.rowCount() - 1, 0);
    // This row has no lines or instructions of its own, so there is nothing to take a percentage
    // of.
    EXPECT_EQ(Text(unaccounted, 2), QStringLiteral("  N/A"));
    EXPECT_EQ(Text(unaccounted, 3), QStringLiteral("  N/A"));
    // Without filters each function is included, which the tree shows as checked.
    EXPECT_EQ(leaf.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

    // Every instruction of Leaf fetched 1000 times, and 500 fetches elsewhere.
    for (U32 a = item.range.start; a < item.range.GetEnd(); a += 2)
        if (ICACHE_IsCodeAddr(a)) PROF_SetCount(PROF_TABLE_FETCH, a, 1000);
    // Leaf has three instructions, so this is 3000 and the total becomes 3500; the 500 that no row
    // holds must turn up in [Unaccounted].
    const U64 leafFetches = 1000 * item.instCount;
    Profile::SetTotalCount(leafFetches + 500);
    Profile::ClearCaches();
    model.Recompute();
    EXPECT_EQ(Text(leaf, 3), QStringLiteral("100.0% (%1/%1)").arg(item.instCount));
    // The digits are grouped with U+2008, a punctuation space, not a plain blank. The column shows
    // the 1000 of a single instruction, not the 3000 fetches of the whole function.
    EXPECT_EQ(Text(leaf, 4), QStringLiteral("1") + QChar(0x2008) + QStringLiteral("000"));
    EXPECT_EQ(model.GetItem(unaccounted).fetchCount, 500u);
    // More fetches counted than the total: [Unaccounted] stays at 0.
    Profile::SetTotalCount(10);
    // 10 less 3000 would wrap around to a huge value in unsigned arithmetic, so the model has to
    // stop at 0.
    model.Recompute();
    EXPECT_EQ(model.GetItem(unaccounted).fetchCount, 0u);
}

TEST_F(CodeProfileModelTest, FilterPatterns)
{
    Open("demo_cm3.elf");
    CCodeProfileDataModel model(nullptr);
    model.SetViewMode(1);
    model.Init();
    // An excluded function is shown unchecked. The validity check reports a misspelt name, whose
    // missing state would otherwise read as unchecked.
    auto excluded = [&](const char* name) {
        const QModelIndex row = FindRow(model, QLatin1String(name));
        EXPECT_TRUE(row.isValid()) << name;
        return row.data(Qt::CheckStateRole).toInt() == int(Qt::Unchecked);
    };
    // For each pattern, which of the three functions it must exclude. A pattern has to match the
    // whole name, with case: Lea and leaf leave Leaf alone. A star stands for any run of
    // characters, also an empty one, so *Leaf still matches Leaf.
    struct Row
    {
        const char* pattern;
        bool leaf, middle, main;
    } rows[] = {
        {"Leaf", true, false, false}, {"leaf", false, false, false}, {"*af", true, false, false},
        {"Le*", true, false, false},  {"*idd*", false, true, false}, {"*Leaf", true, false, false},
        {"*", true, true, true},      {"Lea", false, false, false},
    };
    for (const Row& row : rows) {
        // Filters add up, so the one of the previous round is removed first.
        model.RemoveAllFilters();
        model.AddFilter(QLatin1String(row.pattern), false);
        EXPECT_EQ(excluded("Leaf"), row.leaf) << row.pattern;
        EXPECT_EQ(excluded("Middle"), row.middle) << row.pattern;
        EXPECT_EQ(excluded("main"), row.main) << row.pattern;
    }
    // An include after the exclude matches; a later exclude wins again.
    model.AddFilter(QStringLiteral("*"), true);
    EXPECT_FALSE(excluded("Leaf"));
    model.AddFilter(QStringLiteral("M*"), false);
    // The last filter that matches a name decides. Middle matches the star and then M*, so it is
    // excluded; Leaf matches only the star among these two and stays included.
    EXPECT_TRUE(excluded("Middle"));
    EXPECT_FALSE(excluded("Leaf"));
}

TEST_F(CodeProfileModelTest, FileRowsShowPartialChecksAndTakeTheirNameAsPattern)
{
    Open("demo_cm3.elf");
    CCodeProfileDataModel model(nullptr);
    model.Init();
    const QModelIndex file = FindRow(model, QStringLiteral("demo.c"));
    ASSERT_TRUE(file.isValid());
    model.AddFilter(QStringLiteral("Leaf"), false);
    // One excluded function among several leaves the file's row half checked.
    EXPECT_EQ(file.data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
    model.AddFilter(QStringLiteral("demo.c"), false);
    EXPECT_EQ(file.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // The name Middle does not match the pattern demo.c; the function is filtered because the
    // pattern matches the file it belongs to.
    EXPECT_TRUE(model.IsFiltered(model.GetItem(FindRow(model, QStringLiteral("Middle")))));
    model.RemoveAllFilters();
    EXPECT_EQ(file.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
}

TEST_F(CodeProfileModelTest, CodeRangesStayBelowTheStatisticsLimit)
{
    Open("many_functions.elf");
    CCodeProfileDataModel model(nullptr);
    // The ranges can be made without building the rows, so Init is not called here.
    model.UpdateCodeRanges();
    ASSERT_FALSE(model.GetCodeRanges().isEmpty());
    U64 previousEnd = 0;
    for (const CAddrRange& r : model.GetCodeRanges()) {
        EXPECT_LT(r.size, 999998u);
        // Ranges come in ascending order and do not overlap; one may start exactly where the
        // previous one ended.
        EXPECT_GE(r.start, previousEnd);
        // Added in 64 bits, so a range that reaches the top of the 32-bit address space does not
        // wrap to a small end and weaken the next comparison.
        previousEnd = U64(r.start) + r.size;
    }
}

TEST_F(CodeProfileModelTest, SpecialRowsNamesAndCorrections)
{
    // Inlined-only functions and qualified names.
    Open("cm4_o2_dw4.elf");
    {
        // The inner block destroys the model before the program it was built from is closed.
        CCodeProfileDataModel model(nullptr);
        model.SetViewMode(1);
        model.Init();
        // Square has no code range of its own and exists only where it was inlined, which the
        // suffix tells.
        EXPECT_TRUE(FindRow(model, QStringLiteral("Square (inlined)")).isValid());
    }
    ElfWrap::Close();
    Open("cpp_dw4_types.elf");
    {
        CCodeProfileDataModel model(nullptr);
        model.SetViewMode(1);
        model.Init();
        bool qualified = false;
        Walk(model, QModelIndex(), [&](const QModelIndex& index) {
            // One name with a scope in it is enough to show that C++ functions are listed with
            // their qualified names.
            qualified = qualified || Text(index, 1).contains(QStringLiteral("::"));
        });
        EXPECT_TRUE(qualified);
    }
    ElfWrap::Close();

    // [NoFunction] counts the fetches of its own code, and [Unaccounted] what no row holds.
    for (const char* file : {"gc_cpp.elf"}) {
        Open(file);
        CCodeProfileDataModel model(nullptr);
        model.Init();
        // Pointers to the items are kept across Recompute, which is possible because it changes
        // figures without rebuilding the tree.
        std::vector<const CCodeProfileItem*> rows;
        Walk(model, QModelIndex(), [&](const QModelIndex& index) {
            if (Text(index, 1) == CCodeProfileDataModel::kNoFunctionName)
                rows.push_back(&model.GetItem(index));
        });
        ASSERT_FALSE(rows.empty()) << file;
        U64 expected = 0;
        for (const CCodeProfileItem* row : rows) {
            // One address of each range gets 7 fetches, so a row with three ranges of its own
            // would have to show at least 21.
            for (const CAddrRange& r : row->CodeRanges())
                PROF_SetCount(PROF_TABLE_FETCH, r.start, 7);
            expected += 7 * U64(row->CodeRanges().size());
        }
        constexpr U64 kTotal = 1000000;
        Profile::SetTotalCount(kTotal);
        Profile::ClearCaches();
        model.Recompute();
        U64 shown = 0;
        for (const CCodeProfileItem* row : rows)
            shown += row->fetchCount;
        EXPECT_GE(shown, expected) << file; // rows of several files may share removed code at 0
        // [Unaccounted]: the total less the fetches of every row below the top level.
        U64 counted = 0;
        // In the file view the functions are the second level, so adding up the children of the
        // top rows takes in each function row and leaves out the files' own sums and
        // [Unaccounted].
        for (const CCodeProfileItem& top : model.GetRoot().Children())
            for (const CCodeProfileItem& child : top.Children())
                counted += child.loadCount;
        const CCodeProfileItem& unaccounted = model.GetItem(model.index(model.rowCount() - 1, 0));
        // Without any counted fetch the next comparison would hold for a row that simply shows the
        // total.
        EXPECT_GT(counted, 0u);
        EXPECT_EQ(unaccounted.fetchCount, kTotal - counted) << file;
        Profile::SetTotalCount(0);
        model.Recompute();
        // A total below what the rows hold gives 0 here, not a negative remainder.
        EXPECT_EQ(unaccounted.fetchCount, 0u) << file;
        ElfWrap::Close();
    }
}

TEST_F(CodeProfileModelTest, TraceCoveringMoreThanTheCacheCountedCorrectsTheCount)
{
    Open("demo_cm3.elf");
    CCodeProfileDataModel model(nullptr);
    model.SetViewMode(1);
    model.Init();
    const QModelIndex leaf = FindRow(model, QStringLiteral("Leaf"));
    const CCodeProfileItem& item = model.GetItem(leaf);
    // Two 16-bit instructions and one 32-bit instruction: three starts in four halfwords. The
    // numbers below depend on this.
    ASSERT_EQ(item.instCount, 3u);
    // The second halfword of the 32-bit add fetched too: 4 covered halfwords.
    for (U32 a = item.range.start; a < item.range.GetEnd(); a += 2)
        PROF_SetCount(PROF_TABLE_FETCH, a, 1);
    Profile::SetTotalCount(4);
    Profile::ClearCaches();
    // Asking for the instance constructs the console window, so that the warning has somewhere to
    // go.
    CConsoleWindow::GetInstance();
    ASSERT_TRUE(CConsoleLines::IsWindowConstructed()) << "a console exists, so warnings reach it";
    // Takes away the lines written so far, so that only those of the Recompute below are examined.
    CConsoleLines::Take();
    model.Recompute();
    // The count is raised to the four covered halfwords; otherwise the row would read 4 of 3, more
    // than 100%.
    EXPECT_EQ(item.instCount, 4u);
    EXPECT_EQ(Text(leaf, 3), QStringLiteral("100.0% (4/4)"));
    // The correction is told once, as a warning on the console.
    QStringList told;
    for (const CConsoleLines::Line& line : CConsoleLines::Take())
        if (line.text.contains(QStringLiteral("Corrected"))) told << line.text;
    EXPECT_EQ(told, QStringList{QStringLiteral("Corrected symbol instruction count from trace data: Leaf")});
}

// The rows' instruction counts and covered lines come from an index of the program's instruction
// starts made when the tree is built: they equal what the range queries give, also once the
// instruction cache was made again for another core (the index is then made again).
TEST_F(CodeProfileModelTest, FunctionRowsCountLinesAndDataPartsAsTheirRangesDo)
{
    // Rows cut short where the next function starts count the lines of the part they keep; the
    // data parts (literal pools) are those of the symbol's range.
    for (const char* file :
         {"cm4_o2_dw4.elf", "lines_cpp_o2_dw4.elf", "inline_cpp.elf", "newlib_o2_cm4.elf"}) {
        Open(file);
        for (int mode : {0, 1}) {
            CCodeProfileDataModel model(nullptr);
            model.SetViewMode(mode);
            model.Init();
            int rows = 0;
            int withData = 0;
            Walk(model, QModelIndex(), [&](const QModelIndex& index) {
                const CCodeProfileItem& item = model.GetItem(index);
                // Leaves out rows that stand for no single function: those without a symbol, the
                // files and the [NoFunction] rows.
                if (item.handle == 0 || item.kind == CCodeProfileItem::kKindFile ||
                    item.GetName() == CCodeProfileDataModel::kNoFunctionName)
                    return;
                ++rows;
                // Adds 1 when the row has data parts, as the condition converts to 0 or 1.
                withData += !item.DataRanges().isEmpty();
                // The lines are compared over the row's own range, which can be shorter than the
                // symbol's; the data parts below are compared over the symbol's whole range.
                EXPECT_EQ(item.GetLineCount(), U64(ElfWrap::CountRangeCodeLines(item.range)))
                    << file << " " << mode << " " << item.GetName().toStdString();
                EXPECT_EQ(item.DataRanges(),
                          ElfWrap::GetDataRangesInRange(ElfWrap::GetSymAddrRange(item.handle)))
                    << file << " " << mode << " " << item.GetName().toStdString();
            });
            EXPECT_GT(rows, 3) << file << " " << mode;
            // Only this program has to show data parts; for the others the equality above is
            // enough, even with empty lists.
            if (QLatin1String(file) == QLatin1String("cm4_o2_dw4.elf")) {
                EXPECT_GT(withData, 0) << mode;
            }
        }
        ElfWrap::Close();
    }
}

TEST_F(CodeProfileModelTest, IndexedFiguresEqualTheRangeQueries)
{
    for (const char* file :
         {"demo_cm3.elf", "cm4_o2_dw4.elf", "cpp_dw4_types.elf", "asm_cfi.elf", "gc_cpp.elf"}) {
        Open(file);
        CCodeProfileDataModel model(nullptr);
        model.SetViewMode(1);
        model.Init();
        std::vector<CAddrRange> ranges;
        Walk(model, QModelIndex(), [&](const QModelIndex& index) {
            const CCodeProfileItem& item = model.GetItem(index);
            if (item.kind != CCodeProfileItem::kKindFunction || item.range.size == 0) return;
            // Remembered here because the second round runs under another core, where the same
            // addresses are decoded differently.
            ranges.push_back(item.range);
            EXPECT_EQ(item.instCount, ICACHE_CountInstructions(item.range.start, item.range.GetEnd()))
                << file << " " << item.GetName().toStdString();
        });
        ASSERT_GT(ranges.size(), 3u) << file;
        // The first round uses the cache made by Open. The second replaces it while the model
        // keeps its rows, with no new Init, so Recompute itself must notice that its index of
        // instruction starts is out of date.
        for (const U32 thumbKind : {ICACHE_THUMB_2, ICACHE_THUMB_NONE}) {
            if (thumbKind != ICACHE_THUMB_2) {
                m_icache.reset();
                m_icache = std::make_unique<CICacheScope>(thumbKind);
            }
            // Every instruction start of every second function, every third of the others: whole
            // and partly fetched lines.
            Profile::ResetCounts();
            U64 total = 0;
            for (size_t k = 0; k < ranges.size(); ++k) {
                U32 start = 0;
                for (U32 a = ranges[k].start; a < ranges[k].GetEnd(); a += 2) {
                    // The order of the conditions matters: start is advanced only at an
                    // instruction start of an odd-numbered function. Such a function gets fetches
                    // at its starts 0, 3, 6 and so on, an even-numbered one at all of them.
                    if (!ICACHE_IsCodeAddr(a) || (k % 2 != 0 && start++ % 3 != 0)) continue;
                    PROF_IncCount(a);
                    ++total;
                }
            }
            Profile::SetTotalCount(total);
            Profile::ClearCaches();
            model.Recompute();
            // Cleared once more, so the range queries below work out their figures afresh and do
            // not hand back what Recompute may have left in the caches.
            Profile::ClearCaches();
            int compared = 0;
            Walk(model, QModelIndex(), [&](const QModelIndex& index) {
                const CCodeProfileItem& item = model.GetItem(index);
                if (item.kind != CCodeProfileItem::kKindFunction || item.range.size == 0) return;
                const U32 end = item.range.GetEnd();
                EXPECT_EQ(item.coveredLineCount, Profile::GetRangeCoveredLineCount(item.range.start, end))
                    << file << " " << thumbKind << " " << item.GetName().toStdString();
                EXPECT_EQ(item.coveredInstCount, Profile::GetRangeCoveredInstCount(item.range.start, end))
                    << file << " " << thumbKind << " " << item.GetName().toStdString();
                EXPECT_EQ(item.loadCount, Profile::GetRangeFetchCount(item.range.start, end)) << file;
                // Counts the rows with covered lines, since two zeros on both sides would be equal
                // as well.
                compared += item.coveredLineCount != 0;
            });
            EXPECT_GT(compared, 0) << file << " " << thumbKind;
        }
        ElfWrap::Close();
    }
}

// sh_cpp_cm3.elf (a C++ program on newlib): a function's executable lines are the lines gdb gives
// its row addresses (info line *ADDR), not the newest row's of each address: at __localeconv_l's
// first address rows of lines 7, 8, 9 and 51 (not a statement) sit, and gdb puts it on line 9 ("Line
// 7 ... contains no code"). With every instruction start fetched, each function's lines are all
// covered and no count needs the trace's correction.
TEST_F(CodeProfileModelTest, LineCountsAreGdbsAndWholeCoverageCoversThemWithoutCorrections)
{
    const std::map<QString, U64> gdbLines = {
        {QStringLiteral("main"), 8},
        {QStringLiteral("_link"), 3},
        {QStringLiteral("_swiwrite"), 9},
        {QStringLiteral("__localeconv_l"), 2},
        {QStringLiteral("_GLOBAL__sub_I_g_counter"), 2},
    };
    Open("sh_cpp_cm3.elf");
    CConsoleWindow::GetInstance();
    for (int mode : {1, 0}) {
        CCodeProfileDataModel model(nullptr);
        model.SetViewMode(mode);
        model.Init();
        // The loop below takes a count of 0 to mean not fetched yet, so the counts of the previous
        // view must go first.
        Profile::ResetCounts();
        U64 total = 0;
        std::vector<const CCodeProfileItem*> functions;
        Walk(model, QModelIndex(), [&](const QModelIndex& index) {
            const CCodeProfileItem& item = model.GetItem(index);
            if (item.kind != CCodeProfileItem::kKindFunction || item.range.size == 0) return;
            functions.push_back(&item);
            for (U32 a = item.range.start; a < item.range.GetEnd(); a += 2) {
                // Rows can share addresses. Skipping those already counted leaves one fetch at
                // each instruction start, and total stays the exact sum of the counters.
                if (!ICACHE_IsCodeAddr(a) || Profile::GetFetchCount(a) != 0) continue;
                PROF_IncCount(a);
                ++total;
            }
        });
        ASSERT_GT(functions.size(), 100u) << mode;
        size_t compared = 0;
        for (const CCodeProfileItem* item : functions) {
            const auto expected = gdbLines.find(item->GetName());
            if (expected == gdbLines.end()) continue;
            EXPECT_EQ(item->GetLineCount(), expected->second) << mode << " " << item->GetName().toStdString();
            ++compared;
        }
        // Five names, five comparisons: a function missing from the tree would make the count
        // smaller, a second row with the same name would make it larger.
        EXPECT_EQ(compared, gdbLines.size()) << mode;
        Profile::SetTotalCount(total);
        Profile::ClearCaches();
        // Drops messages written before this Recompute, so that a correction found below belongs
        // to it.
        CConsoleLines::Take();
        model.Recompute();
        QStringList told;
        for (const CConsoleLines::Line& line : CConsoleLines::Take())
            if (line.text.contains(QStringLiteral("Corrected"))) told << line.text;
        EXPECT_EQ(told, QStringList()) << mode;
        // With each instruction start fetched once, a line left uncovered would mean that the line
        // count includes a line no instruction start leads to.
        for (const CCodeProfileItem* item : functions)
            EXPECT_EQ(item->coveredLineCount, item->GetLineCount())
                << mode << " " << item->GetName().toStdString();
    }
}

// The rows as a plain reading gives them, symbol by symbol: every function's name asked for on its
// own. The model reads only the names it shows; its rows, texts, counts, order and filters are the
// plain ones.
TEST_F(CodeProfileModelTest, RowsEqualThePlainRowsReadSymbolBySymbol)
{
    for (const char* file :
         {"demo_cm3.elf", "cm4_o0_dw4.elf", "cpp_dw4_types.elf", "inline_cpp.elf", "gc_cpp.elf"}) {
        Open(file);
        const bool qualified = ElfWrap::GetSourceLanguage() == 2;
        // Works out the name a row must show for one symbol. A function with inline instances but
        // no range of its own gets the suffix, as in Square (inlined); an empty name stays empty,
        // so the caller can leave the function out.
        auto plainName = [&](U64 h) {
            const CAddrRange range = ElfWrap::GetSymAddrRange(h);
            QString name = ElfWrap::GetSymQualifiedName(h, qualified);
            if (!name.isEmpty() && range.size == 0 && !ElfWrap::GetInlineInstances(h).isEmpty())
                name += QStringLiteral(" (inlined)");
            return name;
        };
        // The rows of a list of functions: one per code range, later names of a range its aliases,
        // each with the tooltip that lists them.
        struct CPlainRow
        {
            QString name;
            QString tip;
        };
        auto plainRows = [&](const QSymHandles& functions) {
            QList<CPlainRow> rows;
            QList<QStringList> aliases;
            QList<CAddrRange> ranges;
            for (ELF_SYM_HANDLE h : functions) {
                const CAddrRange r = ElfWrap::GetSymAddrRange(h);
                const bool inlined = !ElfWrap::GetInlineInstances(h).isEmpty();
                // A function without inline instances needs real code: a start of 0 or 0xFFFFFFFF
                // or a size of 0 means that it has no row.
                if (!inlined && (r.start == 0 || r.start == 0xFFFFFFFF || r.size == 0)) continue;
                const QString name = plainName(h);
                if (name.isEmpty()) continue;
                // Only functions with bytes of their own can share a row; inlined subroutines each
                // keep a separate one.
                const bool ranged = r.size != 0 && ElfWrap::GetSymType(h) != CCodeProfileItem::kKindInlined;
                // Finds the earlier row with exactly the same start and size. The name then joins
                // that row's aliases, and no new row is made.
                const qsizetype same = ranged ? ranges.indexOf(r) : -1;
                if (same >= 0) {
                    aliases[same].append(name);
                    continue;
                }
                rows.append({name, QString()});
                aliases.append(QStringList());
                // The three lists grow together so that one position means the same row in each. A
                // row without a usable range gets an empty one, which the search cannot hit
                // because it looks only for ranges with a size.
                ranges.append(ranged ? r : CAddrRange());
            }
            // Rows without aliases keep an empty tooltip. For one range with the names A, B and C
            // the text is: A, also B, C.
            for (qsizetype k = 0; k < rows.size(); ++k)
                if (!aliases[k].isEmpty())
                    rows[k].tip =
                        rows[k].name + QStringLiteral(", also ") + aliases[k].join(QStringLiteral(", "));
            return rows;
        };
        // The rows under a parent as the plain rows of its functions give them.
        auto expectRows = [&](const QAbstractItemModel& model, const QModelIndex& parent,
                              const QList<CPlainRow>& rows, const std::string& where) {
            int row = 0;
            for (; row < model.rowCount(parent); ++row) {
                const QModelIndex at = model.index(row, 1, parent);
                if (row >= rows.size()) break;
                EXPECT_EQ(at.data().toString(), rows[row].name) << where << " row " << row;
                EXPECT_EQ(at.data(Qt::ToolTipRole).toString(), rows[row].tip) << where << " row " << row;
            }
            EXPECT_EQ(row, rows.size()) << where;
        };
        const QList<CPlainRow> rows = plainRows(ElfWrap::GetFunctionList());
        for (int mode : {1, 0}) {
            CCodeProfileDataModel model(nullptr);
            CModelCheck check(&model);
            model.SetViewMode(mode);
            model.Init();
            if (mode == 1) {
                // One row more than the functions give, for [Unaccounted] at the end.
                ASSERT_EQ(model.rowCount(), rows.size() + 1) << file;
                expectRows(model, QModelIndex(), rows, file);
            } else {
                // A file's rows are those of its functions that are no inlined subroutines and have
                // code, then its "[NoFunction]" row when it has one; "[NoSource]" holds the
                // functions without source.
                int files = 0;
                for (int top = 0; top < model.rowCount(); ++top) {
                    const QModelIndex at = model.index(top, 0);
                    const CCodeProfileItem& item = model.GetItem(at);
                    // Passes over top rows that are no files, such as [Unaccounted].
                    if (item.kind != CCodeProfileItem::kKindFile) continue;
                    const std::string where = std::string(file) + " " + Text(at, 1).toStdString();
                    // This row has no file whose functions could be asked for, so its list comes
                    // from the functions without source.
                    if (Text(at, 1) == CCodeProfileDataModel::kNoSourceName) {
                        expectRows(model, at, plainRows(ElfWrap::GetFunctionsWithoutSource()), where);
                        continue;
                    }
                    ++files;
                    QSymHandles functions;
                    for (ELF_SYM_HANDLE h : ElfWrap::GetFunctionsOfFile(item.GetFileIndex())) {
                        const CAddrRange r = ElfWrap::GetSymAddrRange(h);
                        if (ElfWrap::GetSymType(h) != CCodeProfileItem::kKindInlined && r.start != 0 &&
                            r.start != 0xFFFFFFFF && r.size != 0)
                            functions.append(h);
                    }
                    QList<CPlainRow> expected = plainRows(functions);
                    // For a file without rows this is -1, which the next condition catches before
                    // the index is used.
                    const int last = model.rowCount(at) - 1;
                    if (last >= 0 &&
                        Text(model.index(last, 0, at), 1) == CCodeProfileDataModel::kNoFunctionName)
                        expected.append({CCodeProfileDataModel::kNoFunctionName, QString()});
                    expectRows(model, at, expected, where);
                }
                EXPECT_GT(files, 0) << file;
            }
            // Every function row's name and counts as its symbol and range give them one by one.
            int functions = 0;
            Walk(model, QModelIndex(), [&](const QModelIndex& index) {
                const CCodeProfileItem& item = model.GetItem(index);
                if (item.kind == CCodeProfileItem::kKindFile || item.IsNoFunctionRow() ||
                    item.kind == CCodeProfileItem::kKindUnaccounted)
                    return;
                ++functions;
                EXPECT_EQ(Text(index, 1), plainName(item.handle)) << file << " mode " << mode;
                // A function that exists only inlined has a name to check but no range to count
                // in.
                if (item.range.size == 0) return;
                const U64 insts = ICACHE_CountInstructions(item.range.start, I64(item.range.GetEnd()));
                EXPECT_EQ(item.instCount, insts)
                    << file << " mode " << mode << " " << item.GetName().toStdString();
                // A negative line count from the query is taken as 0; converted to unsigned
                // directly it would become a huge number.
                EXPECT_EQ(item.GetLineCount(), U64(std::max(0, ElfWrap::GetRangeCodeLineCount(item.range))))
                    << file << " mode " << mode << " " << item.GetName().toStdString();
            });
            EXPECT_GT(functions, 0) << file << " mode " << mode;

            // An exclusion and a later inclusion decide by the plain names.
            model.AddFilter(QStringLiteral("*a*"), false);
            model.AddFilter(QStringLiteral("*in*"), true);
            Walk(model, QModelIndex(), [&](const QModelIndex& index) {
                const CCodeProfileItem& item = model.GetItem(index);
                // A file's check state sums up its functions, so only rows without children are
                // compared with the filters.
                if (item.HasChildren()) return;
                // The special rows have no function symbol to take a name from, so the filters
                // work on the text they show.
                const QString name = item.handle != 0 && item.kind != CCodeProfileItem::kKindUnaccounted &&
                                             !item.IsNoFunctionRow()
                                         ? plainName(item.handle)
                                         : Text(index, 1);
                const bool excluded = name.contains(QLatin1Char('a')) && !name.contains(QStringLiteral("in"));
                EXPECT_EQ(index.siblingAtColumn(0).data(Qt::CheckStateRole).toInt(),
                          int(excluded ? Qt::Unchecked : Qt::Checked))
                    << file << " mode " << mode << " " << name.toStdString();
            });
        }
        ElfWrap::Close();
    }
}

} // namespace
