// Symbol-side caches of the debug-information wrapper: symbol lists, the symbol-table view, the
// function list and its trees, mapping-symbol code types and call-frame ranges, checked against
// readelf's dumps (tests/elf/frames, tests/elf/mapsyms; make_symdumps.sh rebuilds them).

#include "ElfWrapFixture.h"

#include <QMap>
#include <QSet>

namespace {

class ElfWrapSymbols : public ElfWrapFixture
{
};

// Synthetic handles for the function-list rules; their ranges are put into the range cache, so the
// library is never asked about them.
class FunctionListRules : public ::testing::Test
{
protected:
    void TearDown() override { ElfWrap::Close(); }
    static void Define(ELF_SYM_HANDLE h, U32 start, U32 size)
    {
        ElfWrap::State().symAddrRangeCache.insert(h, CAddrRange(start, size));
    }
    static QSymHandles Build(const QSymHandles& debugFuncs, const QSymHandles& elfFuncs = {})
    {
        ElfWrap::CElfWrapState& s = ElfWrap::State();
        s.debugFuncList = debugFuncs;
        s.elfFuncTmpList = elfFuncs;
        ElfWrap::BuildFunctionList();
        EXPECT_TRUE(s.debugFuncList.isEmpty());
        EXPECT_TRUE(s.elfFuncTmpList.isEmpty());
        QSymHandles list = s.functionList;
        std::sort(list.begin(), list.end());
        return list;
    }
};

TEST_F(ElfWrapSymbols, DebugListsAreTheLibrarysInOrderAndConsumedOnesAreEmptied)
{
    ASSERT_TRUE(OpenFixture("cm4_o2_dw4"));
    const ElfWrap::CElfWrapState& s = ElfWrap::State();
    ELF_FILE* file = s.file;
    const U32 inlines = ELF_GetInlineFuncCnt(file), funcs = ELF_GetDebugFuncCnt(file);
    const U32 globals = ELF_GetGlobalVarCnt(file), spaces = ELF_GetNamespaceCnt(file);
    ASSERT_GT(inlines, 0u);
    EXPECT_TRUE(s.inlineFuncList.isEmpty());
    EXPECT_TRUE(s.debugFuncList.isEmpty());
    EXPECT_EQ(s.globalVarList.size(), qsizetype(globals));
    EXPECT_EQ(s.typeList.size(), qsizetype(ELF_GetTypeCnt(file)));
    ASSERT_EQ(s.debugSymList.size(), qsizetype(inlines + funcs + globals + spaces));
    EXPECT_EQ(s.debugSymList[0], ELF_GetInlineFuncSym(file, 0));
    EXPECT_EQ(s.debugSymList[inlines], ELF_GetDebugFuncSym(file, 0));
    EXPECT_EQ(s.debugSymList[inlines + funcs], ELF_GetGlobalVarSym(file, 0));
    EXPECT_EQ(s.inlinesByOrigin.size(), qsizetype(inlines));
    for (auto it = s.inlinesByOrigin.begin(); it != s.inlinesByOrigin.end(); ++it)
        EXPECT_EQ(ELF_GetSymAbstrInstance(it->value), it->key);
    // The terminal's control block is found once the lists are there.
    EXPECT_EQ(ElfWrap::GetSymQualifiedName(ElfWrap::GetKvtControlBlockSym(), false),
              QStringLiteral("_HALVIK_KVT"));
}

TEST_F(ElfWrapSymbols, FunctionListOfTheOptimisedProgram)
{
    ASSERT_TRUE(OpenFixture("cm4_o2_dw4"));
    const ElfWrap::CElfWrapState& s = ElfWrap::State();
    QMap<QString, int> count;
    QSet<U32> starts;
    for (ELF_SYM_HANDLE h : s.functionList) {
        count[ElfWrap::GetSymQualifiedName(h, false)]++;
        const CAddrRange r = ElfWrap::GetSymAddrRange(h);
        if (r.start == 0) continue;
        EXPECT_FALSE(starts.contains(r.start)) << std::hex << r.start;
        starts.insert(r.start);
    }
    // Square exists only inlined; Apply, Chain and CountCalls have an out-of-line copy besides
    // their inlined instances, and both the copy and the abstract function are listed.
    EXPECT_EQ(count.value(QStringLiteral("Square")), 1);
    // SumSquares' only instance starts where Square's first one does: the later entry wins.
    EXPECT_EQ(count.value(QStringLiteral("SumSquares")), 0);
    EXPECT_EQ(count.value(QStringLiteral("Apply")), 2);
    EXPECT_EQ(count.value(QStringLiteral("main")), 1);
    // Symbol-table functions fill in only where no debug function starts: the zero-size
    // __aeabi_drsub gets its estimated size, the aliases of __subdf3 stay out.
    const QSymHandles elfFuncs = [&] {
        QSymHandles list;
        for (ELF_SYM_HANDLE h : s.functionList)
            if (ELF_IsElfSymbol(h)) list.append(h);
        return list;
    }();
    EXPECT_EQ(Names(elfFuncs), QStringList{QStringLiteral("__aeabi_drsub")});
    EXPECT_EQ(ElfWrap::GetSymAddrRange(elfFuncs.value(0)), CAddrRange(0x51C, 8));
    EXPECT_EQ(count.value(QStringLiteral("__aeabi_dsub")), 0);
    EXPECT_EQ(count.value(QStringLiteral("__subdf3")), 1);
}

TEST_F(ElfWrapSymbols, FunctionTreeGivesEnclosingBeforeInlinedAndCachesMisses)
{
    ASSERT_TRUE(OpenFixture("cm4_o2_dw4"));
    // Mix (0x174, 136) inlines SumSquares (0x1C8, 12), which inlines Square (0x1C8, 8). Square
    // takes 0x1C8 in the function list; SumSquares' instance is in the tree all the same.
    // The two instances at 0x1C8 share a start: their order among themselves is open.
    struct Case
    {
        U32 addr;
        QStringList funcs;
    } cases[] = {
        {0x174, {"Mix"}},
        {0x1C8, {"Mix", "Square", "SumSquares"}},
        {0x1CA, {"Mix", "Square", "SumSquares"}},
        {0x1CB, {"Mix"}}, // an interval ends at its last halfword
        {0x1CE, {"Mix"}}, // the gap between SumSquares' two ranges
        {0x1D2, {"Mix", "SumSquares"}},
        {0x1D4, {"Mix"}},
        {0x1FA, {"Mix"}},
        {0x1FB, {"0"}},
        {0x51C, {"__aeabi_drsub"}},
        {0x20000000, {"0"}},
    };
    for (const Case& c : cases) {
        QStringList names = Names(ElfWrap::GetFuncsAtAddr(c.addr));
        EXPECT_EQ(names.value(0), c.funcs.first()) << std::hex << c.addr;
        std::sort(names.begin() + std::min<qsizetype>(1, names.size()), names.end());
        EXPECT_EQ(names, c.funcs) << std::hex << c.addr;
    }
    EXPECT_EQ(ElfWrap::GetSymQualifiedName(ElfWrap::GetFuncAtAddr(0x1D0, false), false),
              QStringLiteral("SumSquares"));
    EXPECT_EQ(ElfWrap::GetSymQualifiedName(ElfWrap::GetFuncAtAddr(0x1D0, true), false),
              QStringLiteral("Mix"));

    // A miss is stored as 0 and answered from the cache: an emptied tree changes nothing.
    ElfWrap::CElfWrapState& s = ElfWrap::State();
    EXPECT_EQ(s.funcsByAddr.values(0x20000000), QSymHandles{0});
    s.funcIntervalTree = CIntervalTree();
    EXPECT_EQ(Names(ElfWrap::GetFuncsAtAddr(0x1C8)).size(), 3);
    EXPECT_EQ(ElfWrap::GetFuncsAtAddr(0x20000000), QSymHandles{0});
}

TEST_F(ElfWrapSymbols, FileTreeAndFunctionsOfEachFile)
{
    ASSERT_TRUE(OpenFixture("cm4_o2_dw4"));
    const U32 util = FileId("util.c"), mainFile = FileId("main.c");
    EXPECT_EQ(ElfWrap::FindFileOfAddr(0x1CA), I64(util));
    EXPECT_EQ(ElfWrap::FindFileOfAddr(0x40), I64(mainFile));
    EXPECT_EQ(ElfWrap::FindFileOfAddr(0x20000000), -1);
    const ElfWrap::CElfWrapState& s = ElfWrap::State();
    for (const CInterval& i : s.fileIntervals) {
        const CAddrRange span = ElfWrap::GetFileSpan(U32(i.value));
        EXPECT_EQ(i.start, span.start);
        EXPECT_EQ(i.stop, span.GetEnd() - 2u);
    }
    QStringList utilFuncs = Names(s.funcsByFileId.values(util));
    utilFuncs.sort();
    // Square's instance at 0x1C8; the one at 0x1D0 has an empty range and no code.
    EXPECT_EQ(utilFuncs, (QStringList{"Mix", "Square", "SumSquares", "UtilCount"}));
    EXPECT_TRUE(Names(s.funcsByFileId.values(mainFile)).contains(QStringLiteral("main")));
}

TEST_F(ElfWrapSymbols, InlinedInstancesAreCollectedInMapOrderWithTheirRanges)
{
    bool anyRanges = false;
    for (const char* fixture : {"cm4_o2_dw4", "cm4_o2_dw5", "gc_cpp", "newlib_o2_cm4", "cm4_gc_relocs"}) {
        ASSERT_TRUE(OpenFixture(fixture)) << fixture;
        const ElfWrap::CElfWrapState& s = ElfWrap::State();
        const ElfWrap::CInlineRanges fresh = ElfWrap::CollectInlineRanges(true);
        const ElfWrap::CInlineRanges cached = ElfWrap::CollectInlineRanges(false);
        ASSERT_EQ(qsizetype(fresh.handles.size()), s.inlinesByOrigin.size()) << fixture;
        ASSERT_EQ(fresh.rangeStarts.size(), fresh.handles.size()) << fixture;
        ASSERT_EQ(fresh.rangeEnds.size(), fresh.handles.size()) << fixture;
        EXPECT_TRUE(cached.rangeEnds.empty() && cached.rangeStarts.empty()) << fixture;
        EXPECT_EQ(cached.handles, fresh.handles) << fixture;
        EXPECT_EQ(cached.extents, fresh.extents) << fixture;
        size_t i = 0;
        for (auto it = s.inlinesByOrigin.begin(); it != s.inlinesByOrigin.end(); ++it, ++i) {
            ASSERT_EQ(fresh.handles[i], it->value) << fixture << " " << i;
            ASSERT_EQ(fresh.origins[i], it->key) << fixture << " " << i;
            // Extent and ranges, read together, are those asked for one at a time.
            EXPECT_EQ(fresh.extents[i], ElfWrap::ComputeSymAddrRange(it->value)) << fixture << " " << i;
            const QAddrRanges ranges(fresh.ranges.cbegin() + fresh.rangeStarts[i],
                                     fresh.ranges.cbegin() + fresh.rangeEnds[i]);
            EXPECT_EQ(ranges, ElfWrap::ComputeSymAddrRanges(it->value)) << fixture << " " << i;
            anyRanges = anyRanges || ranges.size() > 1;
        }
        // Each function's instances follow one another from its first, as values() lists them.
        EXPECT_EQ(qsizetype(fresh.firstByOrigin.size()), s.inlinesByOrigin.uniqueKeys().size()) << fixture;
        for (const ELF_SYM_HANDLE origin : s.inlinesByOrigin.uniqueKeys()) {
            QSymHandles run;
            for (qsizetype k = fresh.FirstOf(origin);
                 k >= 0 && size_t(k) < fresh.origins.size() && fresh.origins[size_t(k)] == origin; k++)
                run.append(fresh.handles[size_t(k)]);
            EXPECT_EQ(run, s.inlinesByOrigin.values(origin)) << fixture;
        }
        EXPECT_EQ(fresh.FirstOf(ELF_SYM_HANDLE(1)), -1) << fixture;
    }
    EXPECT_TRUE(anyRanges) << "no instance with several ranges";
}

TEST_F(ElfWrapSymbols, SymbolTableKeepsCodeSymbolsWithTheFunctionFirst)
{
    ASSERT_TRUE(OpenFixture("cm4_o2_dw4"));
    const ElfWrap::CElfWrapState& s = ElfWrap::State();
    // 0x268: the mapping symbol $t and four weak handlers; a function symbol leads.
    const QSymHandles at268 = ElfWrap::GetElfSymsAtAddr(0x268);
    ASSERT_GE(at268.size(), 3);
    EXPECT_TRUE(ElfWrap::IsFunctionSym(at268.first()));
    EXPECT_EQ(ElfWrap::GetElfSymAtAddr(0x268), at268.first());
    for (U32 a : s.elfSymAddrList) {
        const QSymHandles syms = s.elfSymsByAddr.values(a);
        const bool anyFunc = std::any_of(syms.cbegin(), syms.cend(), [](ELF_SYM_HANDLE h) {
            return ELF_GetSymType(h) == ELF_STT_FUNC || ELF_GetSymType(h) == ELF_STT_ARM_TFUNC;
        });
        if (anyFunc) {
            EXPECT_TRUE(ElfWrap::IsFunctionSym(syms.first())) << std::hex << a;
        }
    }
    // Untyped mapping symbols of code stay; data objects and the vector table's $d do not.
    EXPECT_TRUE(s.elfSymList.contains(ElfSym("$t")));
    EXPECT_FALSE(s.elfSymList.contains(ElfSym("g_counter")));
    EXPECT_FALSE(s.elfSymList.contains(ElfSym("g_vectors")));
    EXPECT_TRUE(std::is_sorted(s.elfSymAddrList.cbegin(), s.elfSymAddrList.cend()));
    EXPECT_EQ(QSet<U32>(s.elfSymAddrList.cbegin(), s.elfSymAddrList.cend()).size(), s.elfSymAddrList.size());
    EXPECT_EQ(ElfWrap::FindElfSymAddrIndex(0x40), 0);
    EXPECT_EQ(ElfWrap::FindElfSymAddrIndex(0x42), 0);
    EXPECT_EQ(ElfWrap::FindElfSymAddrIndex(0x3F), -1);
    EXPECT_EQ(ElfWrap::FindElfSymAddrIndex(s.elfSymAddrList.last() + 1), -1);
}

TEST_F(ElfWrapSymbols, StrippedProgramsListSymbolTableFunctionsOrNothing)
{
    ASSERT_TRUE(OpenFixture("stripped_debug"));
    const ElfWrap::CElfWrapState& s = ElfWrap::State();
    EXPECT_TRUE(s.debugSymList.isEmpty());
    ASSERT_FALSE(s.functionList.isEmpty());
    for (ELF_SYM_HANDLE h : s.functionList)
        EXPECT_TRUE(ELF_IsElfSymbol(h));
    EXPECT_EQ(Names(ElfWrap::GetFuncsAtAddr(0x1CA)), QStringList{QStringLiteral("Mix")});
    EXPECT_FALSE(s.codeTypeAddrList.isEmpty());

    ASSERT_TRUE(OpenFixture("stripped_all"));
    EXPECT_TRUE(s.functionList.isEmpty());
    EXPECT_TRUE(s.codeTypeAddrList.isEmpty());
    EXPECT_EQ(ElfWrap::GetFuncsAtAddr(0x1CA), QSymHandles{0});
    EXPECT_EQ(ElfWrap::GetKvtControlBlockSym(), 0u);
}

TEST_F(FunctionListRules, LongestFunctionPerStartThenInlinedOnesThenTableFunctions)
{
    const ELF_SYM_HANDLE small = 11, large = 12, same1 = 13, same2 = 14, abstract = 15, inst1 = 16,
                         inst2 = 17;
    const ELF_SYM_HANDLE tableAtDebugStart = 18, tableElsewhere = 19, noRange = 20;
    Define(small, 0x100, 0x40);
    Define(large, 0x100, 0x80);
    Define(same1, 0x300, 0x20);
    Define(same2, 0x300, 0x20);
    Define(abstract, 0, 0);
    Define(inst1, 0x500, 0); // no size: not taken
    Define(inst2, 0x400, 0x10);
    Define(tableAtDebugStart, 0x100, 4);
    Define(tableElsewhere, 0x600, 8);
    Define(noRange, 0, 0);
    ElfWrap::State().inlinesByOrigin.insert(abstract, inst2);
    ElfWrap::State().inlinesByOrigin.insert(abstract, inst1);

    EXPECT_EQ(Build({small, large, same1, same2, abstract, noRange}, {tableAtDebugStart, tableElsewhere}),
              (QSymHandles{large, same1, abstract, tableElsewhere}));
    EXPECT_EQ(Build({large, small, same2, same1}), (QSymHandles{large, same2}));
}

// The map of each inlined instance's enclosing function: entries added, replaced and found as a
// hash finds them, through its growth from empty and after a reserve.
TEST(ElfWrapHandleMap, AnswersAsTheHashDoes)
{
    for (const size_t reserved : {size_t(0), size_t(5000)}) {
        ElfWrap::CHandleMap<QPair<ELF_SYM_HANDLE, int>> map;
        map.Reserve(reserved);
        QHash<ELF_SYM_HANDLE, QPair<ELF_SYM_HANDLE, int>> model;
        for (int i = 0; i < 6000; i++) {
            // Handles of DIEs close together, and of two files.
            const ELF_SYM_HANDLE h = (ELF_SYM_HANDLE(i % 2 + 1) << 40) | ELF_SYM_HANDLE(0x100 + (i * 7) % 4000);
            map.Insert(h, qMakePair(h + 1, i));
            model.insert(h, qMakePair(h + 1, i));
        }
        map.Insert(0, qMakePair(ELF_SYM_HANDLE(1), 1));
        EXPECT_EQ(map.size(), size_t(model.size())) << reserved;
        for (auto it = model.cbegin(); it != model.cend(); ++it) {
            const QPair<ELF_SYM_HANDLE, int>* found = map.Find(it.key());
            ASSERT_TRUE(found) << reserved;
            EXPECT_EQ(*found, it.value()) << reserved;
        }
        EXPECT_EQ(map.Find(0), nullptr);
        EXPECT_EQ(map.Find(ELF_SYM_HANDLE(3) << 40), nullptr);
    }
    EXPECT_EQ(ElfWrap::CHandleMap<int>().Find(7), nullptr);
}

TEST(ElfWrapMappingSyms, NamesThatMarkCode)
{
    struct Case
    {
        const char* name;
        U32 code;
    } cases[] = {
        {"$a", 1}, {"$t", 2}, {"$d", 4}, {"$t.0", 2}, {"$d.realdata", 4}, {"$tx", 0}, {"$a1", 0},
        {"$x", 0}, {"$", 0},  {"", 0},   {"$T", 0},   {"main", 0},        {"t.", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ElfWrap::GetMappingSymCode(QLatin1String(c.name)), c.code) << c.name;
}

TEST(ElfWrapMappingSyms, BlockIndexBetweenMappingSymbols)
{
    ElfWrap::State().codeTypeAddrList = {0x100, 0x200};
    const std::pair<U32, int> cases[] = {{0x80, -1}, {0x100, 0}, {0x1FF, 0}, {0x200, 1}, {0x300, -1}};
    for (const auto& [addr, index] : cases)
        EXPECT_EQ(ElfWrap::FindCodeTypeBlock(addr), index) << std::hex << addr;
    ElfWrap::Close();
    EXPECT_EQ(ElfWrap::FindCodeTypeBlock(0x100), -1);
}

class ElfWrapDumps : public ElfWrapFixture, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(ElfWrapDumps, CodeTypesAndFrameRangesMatchReadelf)
{
    ASSERT_TRUE(OpenFixture(GetParam()));
    const ElfWrap::CElfWrapState& s = ElfWrap::State();

    // The first mapping symbol at an address decides its type.
    QMap<U32, U32> types;
    for (const QString& line : DataLines(QStringLiteral("mapsyms/%1.txt").arg(QLatin1String(GetParam())))) {
        const U32 addr = line.section(QLatin1Char(' '), 0, 0).toUInt(nullptr, 16) & ~1u;
        if (!types.contains(addr))
            types.insert(addr, ElfWrap::GetMappingSymCode(line.section(QLatin1Char(' '), 1)));
    }
    ASSERT_FALSE(types.isEmpty());
    EXPECT_EQ(s.codeTypeAddrList, types.keys());
    for (U32 addr : types.keys())
        EXPECT_EQ(s.codeTypeByAddr.value(addr), types.value(addr)) << std::hex << addr;

    // One entry per start with the largest end.
    QMap<U32, U32> ends;
    for (const QString& line : DataLines(QStringLiteral("frames/%1.txt").arg(QLatin1String(GetParam())))) {
        const U32 start = line.section(QLatin1Char(' '), 0, 0).toUInt(nullptr, 16);
        const U32 end = line.section(QLatin1Char(' '), 1, 1).toUInt(nullptr, 16);
        ends[start] = std::max(ends.value(start), end);
    }
    ASSERT_FALSE(ends.isEmpty());
    EXPECT_EQ(s.fdeStartList, ends.keys());
    EXPECT_EQ(s.fdeEndList, ends.values());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ElfWrapDumps,
                         ::testing::Values("cm4_o2_dw4", "cm4_o0_dw4", "arm7_le", "arm7_be32", "clang_cm4",
                                           "asm_cfi", "cr4_le", "cr4_be8"));

} // namespace
