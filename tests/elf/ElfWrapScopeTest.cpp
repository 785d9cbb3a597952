// Lookup over all symbol indexes, the local scope, and user texts resolved to symbols, addresses,
// source locations and data locations, on the fixture programs.

#include "ElfWrapFixture.h"

namespace {

class ElfWrapScopeTest : public ElfWrapFixture
{
};

QList<int> Types(const QSymHandles& list)
{
    QList<int> types;
    for (ELF_SYM_HANDLE h : list)
        types.append(ElfWrap::GetSymType(h));
    return types;
}

TEST_F(ElfWrapScopeTest, EquallyNamedSymbolsResolveInAFixedOrder)
{
    ASSERT_TRUE(OpenFixture("cm4_o0_dw4"));
    // Two file statics "count": the one the library lists last wins, whichever file is current.
    const QSymHandles counts =
        ElfWrap::CollectSymbolsByName(QStringLiteral("count"), true, false, false, false);
    ASSERT_EQ(counts.size(), 2);
    EXPECT_NE(ElfWrap::GetSymDeclLoc(counts[0]).file, ElfWrap::GetSymDeclLoc(counts[1]).file);
    ELF_SYM_HANDLE last = 0;
    for (ELF_SYM_HANDLE h : ElfWrap::GetGlobalVarList()) {
        if (ElfWrap::GetSymQualifiedName(h, false) == QStringLiteral("count")) last = h;
    }
    EXPECT_EQ(ElfWrap::FindSymbolByName(QStringLiteral("count"), true, false, false, false), last);
    // Symbol-table symbols come after the debug symbols; a name found twice is listed twice.
    const QSymHandles both = ElfWrap::CollectSymbolsByName(QStringLiteral("Mix"), true, true, true, true);
    ASSERT_EQ(both.size(), 2);
    EXPECT_FALSE(ELF_IsElfSymbol(both[0]));
    EXPECT_TRUE(ELF_IsElfSymbol(both[1]));
    EXPECT_TRUE(ElfWrap::CollectSymbolsByName(QString(), true, true, true, true).isEmpty());
    EXPECT_EQ(ElfWrap::FindSymbolByName(QStringLiteral("NoSuchName"), true, true, true, true), 0u);
    // Names are case-sensitive.
    EXPECT_EQ(ElfWrap::FindSymbolByName(QStringLiteral("COUNT"), true, true, true, true), 0u);
    // Open found the real-time-terminal block through the same lookup.
    EXPECT_EQ(ElfWrap::GetKvtControlBlockSym(),
              ElfWrap::FindSymbolByName(QStringLiteral("_HALVIK_KVT"), true, false, false, false));
    EXPECT_NE(ElfWrap::GetKvtControlBlockSym(), 0u);

    // An inline function that also has an own body: its inlined instances come first.
    ASSERT_TRUE(OpenFixture("cm4_o2_dw4"));
    const QSymHandles squares =
        ElfWrap::CollectSymbolsByName(QStringLiteral("Square"), true, false, false, false);
    EXPECT_EQ(Types(squares), QList<int>({29, 29, 46}));
    const ELF_SYM_HANDLE origin = squares.last();
    const QSymHandles instances = ElfWrap::GetInlineInstances(origin);
    EXPECT_EQ(Types(instances), QList<int>({29, 29}));
    EXPECT_TRUE(ElfWrap::GetInlineInstances(0).isEmpty());
}

TEST_F(ElfWrapScopeTest, ScopedNamesAndScopeChainsOfClassesAndNamespaces)
{
    ASSERT_TRUE(OpenFixture("cpp_dw4_types"));
    // The scope is the enclosing type, its namespaces, or both.
    const QSymHandles perimeter =
        ElfWrap::CollectSymbolsByName(QStringLiteral("Shape::Perimeter"), true, false, false, false);
    ASSERT_EQ(perimeter.size(), 1);
    EXPECT_EQ(ElfWrap::GetSymQualifiedName(perimeter[0], true), QStringLiteral("Shape::Perimeter"));
    EXPECT_EQ(
        ElfWrap::CollectSymbolsByName(QStringLiteral("outer::Shape::Perimeter"), true, false, false, false),
        perimeter);
    EXPECT_TRUE(
        ElfWrap::CollectSymbolsByName(QStringLiteral("inner::Shape::Perimeter"), true, false, false, false)
            .isEmpty());

    // A method of class Rect in namespace outer: Rect, outer. A variable of a namespace and a free
    // function: nothing.
    const ELF_SYM_HANDLE scale =
        ElfWrap::FindSymbolByName(QStringLiteral("Rect::Scale"), true, false, false, false);
    const QSymHandles chain = ElfWrap::GetScopeChain({scale, perimeter[0], scale});
    EXPECT_EQ(Names(chain), QStringList({"Rect", "outer", "Shape"}));
    const ELF_SYM_HANDLE inner =
        ElfWrap::FindSymbolByName(QStringLiteral("g_innerValue"), true, false, false, false);
    const ELF_SYM_HANDLE measure =
        ElfWrap::FindSymbolByName(QStringLiteral("Measure"), true, false, false, false);
    ASSERT_NE(inner, 0u);
    EXPECT_TRUE(ElfWrap::GetScopeChain({inner, measure, 0}).isEmpty());

    // Members of a class, by the name of the enclosing class.
    const QSymHandles funcs = ElfWrap::GetFunctionList();
    QStringList members = Names(ElfWrap::GetScopeMembers(funcs, chain[0]));
    members.sort();
    EXPECT_TRUE(members.contains(QStringLiteral("Scale")) && members.contains(QStringLiteral("Perimeter")))
        << members.join(' ').toStdString();
    EXPECT_FALSE(members.contains(QStringLiteral("Measure")));
    EXPECT_TRUE(ElfWrap::GetScopeMembers(funcs, 0).isEmpty());
}

TEST_F(ElfWrapScopeTest, TextsResolveToAddressesAndSourceLocations)
{
    ASSERT_TRUE(OpenFixture("cm4_o2_dw4"));
    const U32 util = FileId("util.c");
    const QString util13 = QString::number(util) + QStringLiteral(":13");
    struct Case
    {
        QString text;
        I64 addr;
        int kind;
    };
    // "add" and "face" read as numbers even though Add is a function.
    const Case cases[] = {
        {QStringLiteral("face"), 0xFACE, 0},
        {QStringLiteral("add"), 0xADD, 0},
        {QStringLiteral("Mix"), 0x174, 2},
        {QStringLiteral("g_counter"), 0x20000000, 2},
        {util13, 0x174, 1},
        {QStringLiteral("NoSuchName"), -1, -1},
        {QString(), -1, -1},
    };
    for (const Case& c : cases) {
        int kind = 99;
        EXPECT_EQ(ElfWrap::ResolveTextToAddr(c.text, &kind), c.addr) << c.text.toStdString();
        EXPECT_EQ(kind, c.kind) << c.text.toStdString();
    }
    EXPECT_EQ(ElfWrap::ResolveTextToAddr(QStringLiteral("face"), nullptr), 0xFACE);

    // A register variable of the scope function goes to its declaration line (main.c:49).
    ElfWrap::SetScopePC(0xD4);
    int kind = 99;
    const I64 total = ElfWrap::ResolveTextToAddr(QStringLiteral("total"), &kind);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(total, ElfWrap::GetSrcLineAddr(CSrcLoc(FileId("main.c"), 49)));

    // Source locations: a location text without looking at the tables, an address, a name.
    EXPECT_EQ(ElfWrap::ResolveTextToSrcLoc(QStringLiteral("3:42")), CSrcLoc(3, 42));
    EXPECT_EQ(ElfWrap::ResolveTextToSrcLoc(QStringLiteral("176")), ElfWrap::GetLastSrcLocAtAddr(0x176));
    EXPECT_EQ(ElfWrap::ResolveTextToSrcLoc(QStringLiteral("176")).file, util);
    EXPECT_EQ(ElfWrap::ResolveTextToSrcLoc(QStringLiteral("Mix")), CSrcLoc(util, 11));
    EXPECT_TRUE(ElfWrap::ResolveTextToSrcLoc(QStringLiteral("NoSuchName")).IsNull());
    EXPECT_TRUE(ElfWrap::ResolveTextToSrcLoc(QStringLiteral("FFFFF000")).IsNull());

    // Data locations: a number and a function are memory at an address, a variable its own.
    ELF_SYM_LOC loc = ElfWrap::ResolveSymbolText(QStringLiteral("1F00"), 0);
    EXPECT_EQ(loc.kind, U32(ELF_LOC_MEM));
    EXPECT_EQ(loc.address, 0x1F00u);
    loc = ElfWrap::ResolveSymbolText(QStringLiteral("Mix"), 0);
    EXPECT_EQ(loc.kind, U32(ELF_LOC_MEM));
    EXPECT_EQ(loc.address, 0x174u);
    loc = ElfWrap::ResolveSymbolText(QStringLiteral("g_counter"), 0);
    EXPECT_EQ(loc.kind, U32(ELF_LOC_MEM));
    EXPECT_EQ(loc.address, 0x20000000u);
    loc = ElfWrap::ResolveSymbolText(QStringLiteral("NoSuchName"), 0);
    const ELF_SYM_LOC zero{};
    EXPECT_EQ(memcmp(&loc, &zero, sizeof loc), 0);
}

TEST_F(ElfWrapScopeTest, TheLocalScopeFollowsThePC)
{
    // Without a file only the PC is recorded.
    ElfWrap::SetScopePC(0x1234);
    {
        QMutexLocker lock(&ElfWrapMutex());
        EXPECT_EQ(ElfWrap::State().scopePC, 0x1234u);
        EXPECT_EQ(ElfWrap::State().scopeFunc, 0u);
    }
    EXPECT_TRUE(ElfWrap::GetLocalVars(true).isEmpty());

    ASSERT_TRUE(OpenFixture("cm4_o2_dw4"));
    // main's entry: i's block (its loop) starts later.
    ElfWrap::SetScopePC(0xD4);
    EXPECT_EQ(Names(ElfWrap::GetLocalVars(true)), QStringList({"total"}));
    // "total" lives in a register: no address, so left out.
    EXPECT_FALSE(Names(ElfWrap::GetLocalVars(false)).contains(QStringLiteral("total")));
    ASSERT_NE(ElfWrap::FindSymbolByName(QStringLiteral("total"), false, true, false, false), 0u);

    QMutexLocker lock(&ElfWrapMutex());
    ElfWrap::CElfWrapState& s = ElfWrap::State();
    const ELF_SYM_HANDLE main = s.scopeFunc;
    const QSymHandles locals = s.localVarList;
    s.localVarsByAddr.insert(0x20000000, locals[0]);
    ElfWrap::SetScopePC(0xE0); // same function: the list and name index stay
    EXPECT_EQ(s.scopeFunc, main);
    EXPECT_EQ(s.localVarList, locals);
    EXPECT_FALSE(s.localVarsByName.isEmpty());
    EXPECT_TRUE(s.localVarsByAddr.isEmpty());
    // Inside the loop's block, whose ranges leave out 0xEA: its i is in scope there only.
    ElfWrap::SetScopePC(0xEC);
    EXPECT_EQ(Names(s.localVarList), QStringList({"total", "i"}));
    EXPECT_TRUE(s.localVarsByName.isEmpty());
    ElfWrap::SetScopePC(0xEA);
    EXPECT_EQ(Names(s.localVarList), QStringList({"total"}));

    s.localVarsByAddr.insert(0x20000000, locals[0]);
    ElfWrap::SetScopePC(0x174); // Mix
    EXPECT_NE(s.scopeFunc, main);
    EXPECT_EQ(Names(s.localVarList), QStringList({"a", "b", "wide", "scaled", "clamped"}));
    EXPECT_TRUE(s.localVarsByName.isEmpty());
    EXPECT_TRUE(s.localVarsByAddr.isEmpty());
    EXPECT_EQ(ElfWrap::FindSymbolByName(QStringLiteral("total"), false, true, false, false), 0u);
}

TEST_F(ElfWrapScopeTest, SymbolsAtAnAddressAndFunctionsWithoutSource)
{
    // A function at address 0 is never found by address.
    ASSERT_TRUE(OpenFixture("arm7_le"));
    const ELF_SYM_HANDLE vectors =
        ElfWrap::FindSymbolByName(QStringLiteral("_vectors"), true, true, true, true);
    ASSERT_NE(vectors, 0u);
    EXPECT_EQ(ElfWrap::GetSymAddress(vectors), 0);
    EXPECT_TRUE(ElfWrap::CollectSymsAtAddr(0).isEmpty());
    EXPECT_EQ(ElfWrap::FindSymAtAddr(0), 0u);

    ASSERT_TRUE(OpenFixture("cm4_o2_dw4"));
    const QSymHandles atMix = ElfWrap::CollectSymsAtAddr(0x174);
    ASSERT_GE(atMix.size(), 2);
    EXPECT_FALSE(ELF_IsElfSymbol(atMix.first()));
    EXPECT_TRUE(ELF_IsElfSymbol(atMix.last()));
    EXPECT_EQ(ElfWrap::FindSymAtAddr(0x174), atMix.first());
    EXPECT_EQ(ElfWrap::GetSymQualifiedName(atMix.first(), false), QStringLiteral("Mix"));

    // Inline-only functions have their source where their instances are.
    for (ELF_SYM_HANDLE h : ElfWrap::GetFunctionsWithoutSource())
        ADD_FAILURE() << ElfWrap::GetSymQualifiedName(h, false).toStdString() << " listed without source";

    // Without debug information no function has a source file; the list is kept until Close.
    ASSERT_TRUE(OpenFixture("stripped_debug"));
    const QSymHandles funcs = ElfWrap::GetFunctionList();
    ASSERT_FALSE(funcs.isEmpty());
    EXPECT_EQ(ElfWrap::GetFunctionsWithoutSource(), funcs);
    {
        QMutexLocker lock(&ElfWrapMutex());
        ElfWrap::State().functionsWithoutSource = {funcs[0]};
    }
    EXPECT_EQ(ElfWrap::GetFunctionsWithoutSource(), QSymHandles({funcs[0]}));
    ElfWrap::Close();
    EXPECT_TRUE(ElfWrap::GetFunctionsWithoutSource().isEmpty());
    EXPECT_TRUE(ElfWrap::GetGlobalVarList().isEmpty());
}

} // namespace
