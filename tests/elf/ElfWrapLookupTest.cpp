// Symbol lookup by name and address, symbol properties and code at an address, against the
// fixture programs (expected values from arm-none-eabi-readelf).

#include "elf/ElfWrapBases.h"
#include "tests/ScopedFileTextQuery.h"
#include "tests/elf/ElfWrapFixture.h"
#include "tests/elf/ICacheTestUtil.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <tuple>
#include <vector>

namespace {

using namespace ElfWrap;

class ElfWrapLookupTest : public ElfWrapFixture
{
protected:
    static ELF_SYM_HANDLE Only(const QSymHandles& list)
    {
        EXPECT_EQ(list.size(), 1);
        return list.value(0, 0);
    }
    // Debug symbols of a name with the given symbol type, in list order.
    static QSymHandles OfType(const QString& name, int type)
    {
        QSymHandles found;
        for (ELF_SYM_HANDLE h : FindDebugSymsByName(name))
            if (GetSymType(h) == type) found.append(h);
        return found;
    }
};

TEST_F(ElfWrapLookupTest, ScopedNamesAndNamespacesInCpp)
{
    ASSERT_TRUE(OpenFixture("cpp_dw4_types"));
    const ELF_SYM_HANDLE scale = Only(FindDebugSymsByName(QStringLiteral("Rect::Scale")));
    ASSERT_NE(scale, 0u);
    EXPECT_EQ(GetSymQualifiedName(scale, true), QStringLiteral("Rect::Scale"));
    EXPECT_EQ(GetSymQualifiedName(scale, false), QStringLiteral("Scale"));
    EXPECT_EQ(GetSymScopePrefix(scale), QStringLiteral("outer"));
    EXPECT_TRUE(FindDebugSymsByName(QStringLiteral("Scale")).contains(scale));
    EXPECT_TRUE(FindDebugSymsByName(QStringLiteral("Shape::Scale")).isEmpty());
    EXPECT_TRUE(FindDebugSymsByName(QStringLiteral("NoSuchName")).isEmpty());

    const ELF_SYM_HANDLE inner = Only(FindDebugSymsByName(QStringLiteral("g_innerValue")));
    EXPECT_EQ(GetSymScopePrefix(inner), QStringLiteral("outer::inner"));
    EXPECT_EQ(GetSymAddress(inner), GetSymAddress(ElfSym("_ZN5outer5inner12g_innerValueE")));
    // A qualifier names the innermost levels of the scope, any number of them; a leading "::"
    // names the whole scope.
    struct Qualified
    {
        const char* name;
        bool found;
    };
    const Qualified qualified[] = {
        {"outer::inner::g_innerValue", true},
        {"inner::g_innerValue", true},
        {"::outer::inner::g_innerValue", true},
        {"::inner::g_innerValue", false},
        {"::g_innerValue", false},
        {"outer::g_innerValue", false},
        {"outer::Shape::s_created", true},
        {"Shape::s_created", true},
        {"outer::s_created", false},
        {"::g_result", true},
    };
    for (const Qualified& q : qualified) {
        EXPECT_EQ(!FindDebugSymsByName(QString::fromLatin1(q.name)).isEmpty(), q.found) << q.name;
    }

    // A symbol-table name is taken whole.
    const ELF_SYM_HANDLE mangled = Only(FindElfSymsByName(QStringLiteral("_ZN5outer4Rect5ScaleEi")));
    EXPECT_EQ(mangled, ElfSym("_ZN5outer4Rect5ScaleEi"));
    EXPECT_TRUE(FindElfSymsByName(QStringLiteral("Rect::Scale")).isEmpty());

    // Types, their members and base classes.
    const ELF_SYM_HANDLE rect = FindTypesByName(QStringLiteral("Rect")).value(0, 0);
    ASSERT_NE(rect, 0u);
    EXPECT_EQ(GetBaseClassText(rect), QStringLiteral("class Shape"));
    EXPECT_GE(GetSymMemberIdx(rect, QStringLiteral("m_w")), 0);
    EXPECT_EQ(GetSymMemberIdx(rect, QStringLiteral("m_id")), -1);
    const QPair<int, int> base = FindBaseClassMember(rect, QStringLiteral("m_id"));
    EXPECT_EQ(base.first, 0);
    EXPECT_GE(base.second, 0);
    EXPECT_EQ(FindBaseClassMember(rect, QStringLiteral("nothing")), qMakePair(-1, -1));
    EXPECT_EQ(GetSymMemberIdx(rect, QStringLiteral("nothing")), -1);
    EXPECT_TRUE(State().memberIdxCache.contains(qMakePair(rect, QStringLiteral("m_w"))));
    EXPECT_FALSE(State().memberIdxCache.contains(qMakePair(rect, QStringLiteral("nothing"))));
}

// Members inherited from bases of bases: the path of bases down to the declaring one; a name two
// different bases declare is ambiguous.
TEST_F(ElfWrapLookupTest, MembersOfBasesOfBases)
{
    // Leaf : Node : virtual Base.
    ASSERT_TRUE(OpenFixture("copies_o0"));
    const ELF_SYM_HANDLE leaf = FindTypesByName(QStringLiteral("Leaf")).value(0, 0);
    ASSERT_NE(leaf, 0u);
    const CBaseClassMember base = FindInheritedMember(leaf, QStringLiteral("base"));
    EXPECT_EQ(base.bases, (QList<int>{0, 0}));
    EXPECT_EQ(base.member, 0);
    EXPECT_FALSE(base.ambiguous);
    EXPECT_EQ(FindInheritedMember(leaf, QStringLiteral("value")).bases, QList<int>{0});
    // The direct-base view finds only members of direct bases.
    EXPECT_EQ(FindBaseClassMember(leaf, QStringLiteral("base")), qMakePair(-1, -1));
    // unique_ptr's tuple : _Tuple_impl<0, Item*, default_delete>, whose bases _Tuple_impl<1,
    // default_delete> (through its base _Head_base<1, ...>) and _Head_base<0, Item*> both declare
    // _M_head_impl.
    ASSERT_TRUE(OpenFixture("cpp_og"));
    const ELF_SYM_HANDLE add = Only(FindDebugSymsByName(QStringLiteral("inv::Store::Add")));
    {
        QMutexLocker lock(&ElfWrapMutex());
        State().scopeFunc = add;
        FillLocalVarList(State().localVarList, add);
    }
    // Add's item, a unique_ptr, holds its tuple as _M_t._M_t, the second inherited from its first
    // base.
    ELF_SYM_HANDLE tuple = GetSymDataType(Only(FindLocalSymsByName(QStringLiteral("item"))), true);
    for (int i = 0; i < 2; ++i) {
        QMutexLocker lock(&ElfWrapMutex());
        if (i == 1) tuple = ELF_GetSymDataType(ELF_GetSymInheritance(tuple, 0), 0);
        const int member = GetSymMemberIdx(tuple, QStringLiteral("_M_t"));
        ASSERT_GE(member, 0);
        tuple = ELF_GetSymDataType(ELF_GetSymMember(tuple, U32(member)), 1);
    }
    EXPECT_EQ(GetSymQualifiedName(tuple, false),
              QStringLiteral("tuple<inv::Item*, std::default_delete<inv::Item> >"));
    const CBaseClassMember head = FindInheritedMember(tuple, QStringLiteral("_M_head_impl"));
    EXPECT_TRUE(head.ambiguous);
    EXPECT_EQ(head.member, -1);
}

// A member function of a class nested in a class template: named through both classes, the outer
// one with its template arguments.
TEST_F(ElfWrapLookupTest, NestedClassMembersNamedThroughTheEnclosingClass)
{
    ASSERT_TRUE(OpenFixture("cpp_og"));
    // The map's node holder's _M_insert (0x5DC) and destructor (0x320), in the map's tree (whose
    // name the library keeps to its first 511 characters).
    for (const auto& [address, member] : {std::pair{0x5DCu, "_M_insert"}, std::pair{0x320u, "~_Auto_node"}}) {
        const QString name = GetSymScopedName(GetFuncAtAddr(address, false));
        EXPECT_TRUE(name.startsWith(QStringLiteral("std::_Rb_tree<std::__cxx11::basic_string<char, ")))
            << address;
        EXPECT_TRUE(name.endsWith(QStringLiteral("::_Auto_node::") + QLatin1String(member))) << address;
    }
}

TEST_F(ElfWrapLookupTest, ThisIsTheScopeFunctionsThisPointer)
{
    ASSERT_TRUE(OpenFixture("cpp_dw4_types"));
    const ELF_SYM_HANDLE scale = Only(FindDebugSymsByName(QStringLiteral("Rect::Scale")));
    const ELF_SYM_HANDLE self = GetThisPointerSym(scale);
    ASSERT_NE(self, 0u);
    EXPECT_EQ(GetSymQualifiedName(self, false), QStringLiteral("this"));
    EXPECT_EQ(GetThisPointerSym(0), 0u);
    {
        QMutexLocker lock(&ElfWrapMutex());
        State().scopeFunc = scale;
        FillLocalVarList(State().localVarList, scale);
    }
    EXPECT_EQ(FindLocalSymsByName(QStringLiteral("this")), QSymHandles{self});
    EXPECT_EQ(Names(FindLocalSymsByName(QStringLiteral("factor"))), QStringList{QStringLiteral("factor")});
    // No address can be known for a local until the call stack evaluates it.
    EXPECT_EQ(GetLocalVarAtAddr(0x20000000), 0u);
}

TEST_F(ElfWrapLookupTest, TwoStaticCountsOfTwoFiles)
{
    ASSERT_TRUE(OpenFixture("cm4_o0_dw4"));
    const QSymHandles counts = FindDebugSymsByName(QStringLiteral("count"));
    ASSERT_EQ(counts.size(), 2);
    QSet<I64> addrs;
    QSet<U32> files;
    for (ELF_SYM_HANDLE h : counts) {
        addrs.insert(GetSymAddress(h));
        files.insert(GetSymDeclLoc(h).file);
        EXPECT_EQ(GetSymSize(h), 4);
        EXPECT_FALSE(IsLocalSym(h));
        EXPECT_EQ(GetDebugSymsAtAddr(U32(GetSymAddress(h))), QSymHandles{h});
    }
    EXPECT_EQ(addrs, (QSet<I64>{0x20000098, 0x200000a4}));
    EXPECT_EQ(files, (QSet<U32>{FileId("main.c"), FileId("util.c")}));
    EXPECT_TRUE(GetDebugSymsAtAddr(0x20000099).isEmpty());
}

// Every plain name finds exactly the debug symbols of that name, in the order of the symbol list
// (scoped lookups keep the first match they meet).
TEST_F(ElfWrapLookupTest, NamesFindTheirSymbolsInListOrder)
{
    for (const char* fixture : {"cm4_o0_dw4", "cpp_dw4_types"}) {
        ASSERT_TRUE(OpenFixture(fixture));
        const QSymHandles list = State().debugSymList;
        QHash<QString, QSymHandles> byName;
        QStringList names;
        for (ELF_SYM_HANDLE h : list) {
            const QString name = GetSymQualifiedName(h, false);
            if (name.isEmpty()) continue;
            if (!byName.contains(name)) names.append(name);
            byName[name].append(h);
        }
        ASSERT_FALSE(names.isEmpty()) << fixture;
        int repeated = 0;
        for (const QString& name : std::as_const(names)) {
            EXPECT_EQ(FindDebugSymsByName(name), byName.value(name)) << fixture << " " << name.toStdString();
            repeated += byName.value(name).size() > 1;
        }
        EXPECT_GT(repeated, 0) << fixture;
    }
}

// The name indexes of C++ programs, built before any name is read one by one, answer as a search
// of their lists by plain name does: overloads, template instances, static functions of the same
// name in several units, inlined instances named after their origins. Names with "::" in them
// (template arguments) are left out: a lookup splits them into a scope and a member.
TEST_F(ElfWrapLookupTest, IndexesAnswerAsASearchOfTheirLists)
{
    struct Program
    {
        const char* fixture;
        std::vector<const char*> repeated; // debug-symbol names of several symbols
    };
    const Program programs[] = {
        {"copies_o2", {"Clip", "Twice<int>", "Node"}},
        {"cpp_o0", {"operator[]", "Rect", "Shape"}},
        {"cpp_og", {}},
        {"parity_lib_og", {}},
        {"inline_cpp", {}},
    };
    using Find = QSymHandles (*)(const QString&);
    for (const Program& program : programs) {
        SCOPED_TRACE(program.fixture);
        ASSERT_TRUE(OpenFixture(program.fixture));
        EXPECT_FALSE(FindDebugSymsByName(QStringLiteral("main")).isEmpty());
        EXPECT_FALSE(FindElfSymsByName(QStringLiteral("main")).isEmpty());
        (void)FindTypesByName(QStringLiteral("int"));
        const struct
        {
            QSymHandles list;
            Find find;
            bool scoped;
        } indexes[] = {
            {State().debugSymList, &FindDebugSymsByName, true},
            {State().typeList, &FindTypesByName, true},
            {State().elfSymList, &FindElfSymsByName, false},
        };
        QHash<QString, QSymHandles> debugByName;
        for (const auto& index : indexes) {
            QHash<QString, QSymHandles> byName;
            QStringList names;
            for (ELF_SYM_HANDLE h : index.list) {
                const QString name = GetSymQualifiedName(h, false);
                if (name.isEmpty() || (index.scoped && name.contains(QStringLiteral("::")))) continue;
                if (!byName.contains(name)) names.append(name);
                byName[name].append(h);
            }
            ASSERT_FALSE(names.isEmpty());
            for (const QString& name : std::as_const(names))
                EXPECT_EQ(index.find(name), byName.value(name)) << name.toStdString();
            if (index.find == &FindDebugSymsByName) debugByName = byName;
        }
        for (const char* name : program.repeated)
            EXPECT_GE(debugByName.value(QLatin1String(name)).size(), 2) << name;
    }
}

TEST_F(ElfWrapLookupTest, CachedPropertiesOfAGlobal)
{
    ASSERT_TRUE(OpenFixture("cm4_o0_dw4"));
    const ELF_SYM_HANDLE counter = Only(FindDebugSymsByName(QStringLiteral("g_counter")));
    EXPECT_EQ(GetSymType(counter), 52);
    EXPECT_EQ(GetSymSize(counter), 4);
    EXPECT_EQ(GetSymAddress(counter), 0x20000000);
    EXPECT_EQ(GetSymAddrRange(counter), CAddrRange()); // the address comes from its location
    EXPECT_EQ(GetSymDeclLoc(counter), CSrcLoc(FileId("main.c"), 6, GetSymDeclLoc(counter).column));
    EXPECT_EQ(GetSymSrcLoc(counter), GetSymDeclLoc(counter));
    EXPECT_EQ(GetSymLoc(counter, 0).kind, U32(ELF_LOC_MEM));
    EXPECT_EQ(GetSymDataTypeName(counter), QStringLiteral("int"));
    EXPECT_EQ(GetFuncSrcLineRange(counter), (QPair<CSrcLoc, CSrcLoc>()));
    EXPECT_EQ(GetSymNames({0, counter}), QStringList{QStringLiteral("g_counter")});
    EXPECT_TRUE(State().symSizeCache.contains(counter));

    EXPECT_EQ(GetSymType(0), 0xFFFF);
    EXPECT_EQ(GetSymSize(0), 0);
    EXPECT_EQ(GetSymAddress(0), -1);
    EXPECT_TRUE(GetSymSrcLoc(0).IsNull());

    const ELF_SYM_HANDLE mainFunc = OfType(QStringLiteral("main"), 46).value(0, 0);
    ASSERT_NE(mainFunc, 0u);
    EXPECT_TRUE(IsFunctionSym(mainFunc));
    EXPECT_FALSE(IsFunctionSym(counter));
    EXPECT_EQ(GetSymAddress(mainFunc), I64(GetSymAddrRange(mainFunc).start));
    const QPair<CSrcLoc, CSrcLoc> body = GetFuncSrcLineRange(mainFunc);
    EXPECT_EQ(body.first.file, FileId("main.c"));
    EXPECT_GT(body.second.line, body.first.line);
    {
        CICacheScope cache;
        EXPECT_GT(GetFuncInstrCount(mainFunc), 0);
        EXPECT_EQ(PrefetchSymCode(mainFunc), GetFuncInstrCount(mainFunc));
        EXPECT_EQ(PrefetchSymCode(counter), 0);
    }
    EXPECT_EQ(GetFuncInstrCount(counter), 0);
}

TEST_F(ElfWrapLookupTest, TheFunctionAtAnAddressIsTheSubprogramBeforeSymbolTableAliases)
{
    ASSERT_TRUE(OpenFixture("inline_cpp"));
    // 0x40: ~Square, named in the symbol table twice (D1 and D2); 0x178: Default_Handler and the
    // five handlers aliased to it.
    const struct
    {
        U32 addr;
        const char* name;
    } cases[] = {{0x40, "~Square"}, {0x178, "Default_Handler"}, {0x48, "Area"}};
    for (const auto& c : cases) {
        for (bool noInlined : {false, true}) {
            const ELF_SYM_HANDLE func = GetFuncAtAddr(c.addr, noInlined);
            EXPECT_FALSE(ELF_IsElfSymbol(func)) << c.name;
            EXPECT_EQ(GetSymQualifiedName(func, false), QLatin1String(c.name));
        }
    }
    // Frames and titles name a function with its namespaces and class.
    EXPECT_EQ(GetSymScopedName(GetFuncAtAddr(0x40, false)), QStringLiteral("fx::Square::~Square"));
    EXPECT_EQ(GetSymScopedName(GetFuncAtAddr(0xAA, false)), QStringLiteral("fx::Ring<int, 8>::Scaled"));
    EXPECT_EQ(GetSymScopedName(GetFuncAtAddr(0xAA, true)), QStringLiteral("fx::Fill"));
    EXPECT_EQ(GetSymScopedName(GetFuncAtAddr(0x178, false)), QStringLiteral("Default_Handler"));
    // Without debug information the symbol table names it.
    ElfWrap::Close();
    ASSERT_TRUE(OpenFixture("stripped_debug"));
    EXPECT_TRUE(ELF_IsElfSymbol(GetFuncAtAddr(U32(GetSymAddress(ElfSym("main"))), true)));
}

// C++ at -Og: the implicit destructors of pc::Derived (D2 at 0x80, D0 at 0xFC) are functions
// of the debug information, as gdb names them; an out-of-line instance of an inline member is
// found by its qualified name, in the scope of the function it is an instance of.
TEST_F(ElfWrapLookupTest, ImplicitFunctionsAndInstancesByQualifiedName)
{
    ASSERT_TRUE(OpenFixture("parity_cpp_og"));
    for (U32 addr : {0x80u, 0xFCu}) {
        const ELF_SYM_HANDLE func = GetFuncAtAddr(addr, true);
        EXPECT_FALSE(ELF_IsElfSymbol(func)) << addr;
        EXPECT_EQ(GetSymScopedName(func), QStringLiteral("pc::Derived::~Derived")) << addr;
        EXPECT_EQ(GetSymAddrRange(func).start, addr);
    }
    const struct
    {
        const char* name;
        U32 addr;
    } cases[] = {{"pc::Counter::~Counter", 0x68}, {"Counter::~Counter", 0x68}, {"pc::Derived::Value", 0x4E}};
    for (const auto& c : cases) {
        int kind = -1;
        EXPECT_EQ(ResolveTextToAddr(QString::fromLatin1(c.name), &kind), I64(c.addr)) << c.name;
        EXPECT_EQ(kind, 2) << c.name;
    }
}

TEST_F(ElfWrapLookupTest, InlinedInstanceOrAnEnclosingFunction)
{
    ASSERT_TRUE(OpenFixture("cm4_o2_dw4"));
    // Apply is inlined into main at 0xf4, 8 bytes; main spans 0xd4 to 0x174.
    const ELF_SYM_HANDLE mainFunc = GetFuncAtAddr(0xd6, false);
    EXPECT_EQ(GetSymQualifiedName(mainFunc, false), QStringLiteral("main"));
    EXPECT_EQ(GetFuncAtAddr(0xd6, true), mainFunc);
    const ELF_SYM_HANDLE apply = GetFuncAtAddr(0xf6, false);
    EXPECT_EQ(GetSymType(apply), 29);
    EXPECT_EQ(GetSymQualifiedName(apply, false), QStringLiteral("Apply"));
    EXPECT_EQ(GetFuncAtAddr(0xf6, true), mainFunc);
    EXPECT_EQ(GetSymCallLoc(apply).line, 52u);
    EXPECT_EQ(GetSymSrcLoc(apply), GetSymCallLoc(apply));
    EXPECT_EQ(GetFuncAtAddr(0x20000000, false), 0u);
    // The line of the inlined call is in main's body, whatever the code at it.
    const ELF_SYM_HANDLE atCall = GetFuncAtSrcLoc(GetSymCallLoc(apply));
    EXPECT_EQ(atCall, mainFunc) << GetSymQualifiedName(atCall, false).toStdString() << " "
                                << GetSymType(atCall) << " " << GetSymDeclLoc(atCall).line << " "
                                << GetFuncSrcLineRange(atCall).second.line;
    EXPECT_EQ(FindFileOfAddr(0xd6), I64(FileId("main.c")));
    EXPECT_EQ(FindFileOfAddr(0), -1);

    // Inlined instances first, the later before the earlier, then globals, then the symbol table.
    const QSymHandles inlined = OfType(QStringLiteral("Apply"), 29);
    ASSERT_GE(inlined.size(), 2);
    const ELF_SYM_HANDLE counter = Only(FindDebugSymsByName(QStringLiteral("g_counter")));
    const ELF_SYM_HANDLE elfMain = ElfSym("main");
    QSymHandles list{elfMain, counter, inlined[0], inlined[1]};
    OrderSymbolList(list);
    EXPECT_EQ(list, (QSymHandles{inlined[1], inlined[0], counter, elfMain}));
}

// The function at a source line is the one whose declaration line to the end of its body holds it:
// a signature line without code (main's, whose first code is ItmWrite's, inlined), a body line of a
// function inlined only, a one-line function; none between functions.
TEST_F(ElfWrapLookupTest, FunctionAtALineIsTheOneWhoseDeclarationToBodyEndHoldsIt)
{
    // The sources, whose closing braces end the bodies, as the repository holds them.
    const ScopedFileTextQuery sources([](const QString& path, bool) {
        QFile file(QDir(QStringLiteral(ZELVO_SOURCE_DIR)).filePath(path));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    });
    ASSERT_TRUE(OpenFixture("demo_cm3"));
    const U32 demo = FileId("demo.c");
    const struct
    {
        U32 line;
        const char* function; // empty: none
    } cases[] = {
        {44, "main"},     {45, "main"},     {50, "main"}, {57, "main"}, {28, "ItmWrite"},
        {31, "ItmWrite"}, {36, "ItmWrite"}, {37, ""},     {42, "Top"},  {18, "SysTick_Handler"},
        {19, ""},         {1, ""},
    };
    for (const auto& c : cases) {
        const ELF_SYM_HANDLE function = GetFuncAtSrcLoc(CSrcLoc(demo, c.line, 0));
        EXPECT_EQ(function == 0 ? QString() : GetSymQualifiedName(function, false), QLatin1String(c.function))
            << "line " << c.line;
    }
}

TEST_F(ElfWrapLookupTest, CodeAndDataPartsOfARange)
{
    ASSERT_TRUE(OpenFixture("cm4_o2_dw4"));
    // Mapping symbols: $t 0x40, $d 0x78, $t 0x7c, $d 0xd0, $t 0xd4 (main), $d 0x15c, $t 0x174.
    const std::pair<U32, U32> types[] = {{0x40, 2},  {0x78, 4},  {0x7a, 4}, {0xd4, 2},
                                         {0x15c, 4}, {0x160, 4}, {0x174, 2}};
    for (const auto& [addr, type] : types)
        EXPECT_EQ(GetCodeTypeAtAddr(addr), type) << addr;
    EXPECT_TRUE(State().codeTypeByAddr.contains(0x7a));

    EXPECT_EQ(GetCodeRangesInRange(CAddrRange(0xd4, 0xa0)), QAddrRanges{CAddrRange(0xd4, 0x88)});
    EXPECT_EQ(GetDataRangesInRange(CAddrRange(0xd4, 0xa0)), QAddrRanges{CAddrRange(0x15c, 0x18)});
    EXPECT_EQ(GetCodeRangesInRange(CAddrRange(0x40, 0x100)),
              (QAddrRanges{CAddrRange(0x40, 0x38), CAddrRange(0x7c, 0x54), CAddrRange(0xd4, 0x6c)}));
    EXPECT_EQ(GetDataRangesInRange(CAddrRange(0x40, 0x100)),
              (QAddrRanges{CAddrRange(0x78, 4), CAddrRange(0xd0, 4)}));
    // All code: no data parts; over 1,000,000 bytes: taken as code.
    EXPECT_EQ(GetDataRangesInRange(CAddrRange(0xd4, 0x40)), QAddrRanges());
    EXPECT_EQ(GetCodeRangesInRange(CAddrRange(0, 2000000)), QAddrRanges{CAddrRange(0, 2000000)});
    // The answer kept for the range asked last serves that range only.
    const QAddrRanges wide = GetCodeRangesInRange(CAddrRange(0x40, 0x100));
    EXPECT_EQ(wide.size(), 3);
    EXPECT_EQ(GetCodeRangesInRange(CAddrRange(0xd4, 0xa0)), QAddrRanges{CAddrRange(0xd4, 0x88)});
    EXPECT_EQ(GetCodeRangesInRange(CAddrRange(0xd4, 0xa0)), QAddrRanges{CAddrRange(0xd4, 0x88)});
    EXPECT_EQ(GetCodeRangesInRange(CAddrRange(0x40, 0x100)), wide);
}

TEST_F(ElfWrapLookupTest, ImageFactsOfEachFixture)
{
    // The entry point comes without the Thumb bit of the header's value.
    struct Case
    {
        const char* name;
        I64 entry;
        bool bigEndian;
        U32 extentSize;
    };
    const Case cases[] = {
        {"cm4_o0_dw4", 0x508, false, 0xdb0},
        {"cm4_o2_dw4", 0x26c, false, 0xb0c},
        {"cpp_dw4_types", 0x444, false, 0xd04},
        {"arm7_be32", 0, true, 0x40c},
        {"cr4_be8", 0, true, 0x2f8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(OpenFixture(c.name));
        EXPECT_EQ(GetEntryPoint(), c.entry);
        EXPECT_EQ(IsBigEndian(), c.bigEndian);
        EXPECT_EQ(GetLowestSegmentAddr(), 0);
        EXPECT_EQ(GetProgramExtent(), CAddrRange(0, c.extentSize));
        Close();
    }
    EXPECT_EQ(GetEntryPoint(), -1);
    EXPECT_FALSE(IsBigEndian());
    EXPECT_EQ(GetLowestSegmentAddr(), -1);
    EXPECT_EQ(GetProgramExtent(), CAddrRange(0xFFFFFFFF, 0));
    EXPECT_EQ(GetCodeTypeAtAddr(0x100), 0u);
    EXPECT_EQ(GetDataRangesInRange(CAddrRange(0x100, 0x10)), QAddrRanges());
}

TEST_F(ElfWrapLookupTest, LocationsAvailableAndDifferent)
{
    auto loc = [](U32 kind, U32 address, U32 reg, I32 offset) {
        return MakeSymLoc(kind, address, reg, offset);
    };
    const std::tuple<ELF_SYM_LOC, bool> available[] = {
        {loc(ELF_LOC_MEM, 0, 0, 0), false},
        {loc(ELF_LOC_MEM, 0x100, 0, 0), true},
        {loc(ELF_LOC_MEM_OFFSET, 0x100, 0, 4), true},
        {loc(ELF_LOC_REG, 0, ELF_REG_SAME_VALUE, 0), false},
        {loc(ELF_LOC_REG, 0, ELF_REG_UNDEFINED, 0), false},
        {loc(ELF_LOC_REG_OFFSET, 0, 3, 0), true},
        {loc(ELF_LOC_CONST, 5, 0, 0), false},
        {loc(ELF_LOC_FB_OFFSET, 0, 0, -8), false},
        {loc(ELF_LOC_NONE, 0, 0, 0), false},
        {loc(16, 0x100, 0, 0), false},
    };
    for (const auto& [l, expected] : available)
        EXPECT_EQ(IsLocAvailable(l), expected) << l.kind;

    const std::tuple<ELF_SYM_LOC, ELF_SYM_LOC, bool> different[] = {
        {loc(ELF_LOC_MEM, 0x100, 0, 1), loc(ELF_LOC_MEM, 0x100, 0, 2), false},
        {loc(ELF_LOC_MEM, 0x100, 0, 0), loc(ELF_LOC_MEM, 0x104, 0, 0), true},
        {loc(ELF_LOC_MEM_OFFSET, 0x100, 0, 1), loc(ELF_LOC_MEM_OFFSET, 0x100, 0, 2), true},
        {loc(ELF_LOC_REG, 0, 3, 1), loc(ELF_LOC_REG, 0, 3, 2), false},
        {loc(ELF_LOC_REG_OFFSET, 0, 3, 1), loc(ELF_LOC_REG_OFFSET, 0, 3, 2), true},
        {loc(ELF_LOC_FB_OFFSET, 0, 0, -8), loc(ELF_LOC_FB_OFFSET, 9, 0, -8), false},
        {loc(ELF_LOC_NONE, 0, 0, 0), loc(ELF_LOC_NONE, 0, 0, 0), true},
        {loc(ELF_LOC_CONST, 1, 0, 0), loc(ELF_LOC_CONST, 1, 0, 0), true},
    };
    for (const auto& [a, b, expected] : different)
        EXPECT_EQ(IsLocDifferent(a, b), expected) << a.kind;

    ELF_SYM_LOC entry = loc(ELF_LOC_ENTRY_VALUE, 0, 0, 0);
    entry.innerKind = ELF_LOC_REG;
    entry.innerReg = 1;
    ELF_SYM_LOC same = entry;
    EXPECT_FALSE(IsLocDifferent(entry, same));
    same.innerReg = 2;
    EXPECT_TRUE(IsLocDifferent(entry, same));
    same = entry;
    same.innerKind = ELF_LOC_REG_OFFSET;
    EXPECT_TRUE(IsLocDifferent(entry, same));
}

TEST_F(ElfWrapLookupTest, TextsAndSplitting)
{
    EXPECT_EQ(SplitScopedName(QStringLiteral("A::b::c")),
              qMakePair(QStringLiteral("b::c"), QStringLiteral("A")));
    EXPECT_EQ(SplitScopedName(QStringLiteral("plain")), qMakePair(QStringLiteral("plain"), QString()));
    const std::pair<const char*, const char*> names[] = {
        {"$t.12", "$Thumb"}, {"$a", "$ARM"}, {"$d", "$Data"}, {"$x", "$x"}, {"$", "$"}, {"main", "main"},
    };
    for (const auto& [in, out] : names)
        EXPECT_EQ(GetMappingSymDisplayName(QLatin1String(in)), QLatin1String(out));
    EXPECT_EQ(GetCodeTypeName(3), QStringLiteral("CODE (Undefined type)"));
    EXPECT_EQ(GetCodeTypeName(9), QStringLiteral("Unknown"));
    EXPECT_EQ(Util::AccessibilityText(2), QStringLiteral("protected"));
    EXPECT_EQ(Util::AccessibilityText(0), QString());
}

TEST_F(ElfWrapLookupTest, CallSiteRecordsOfAFunction)
{
    ASSERT_TRUE(OpenFixture("opt_c"));
    // main calls memcpy (declared in main's unit, defined in the C library's), Filter and Finish;
    // Finish ends in a tail call of Report. Any address inside a function gives its records.
    const struct
    {
        U32 addr;
        std::vector<std::tuple<U32, U32, bool>> sites;
    } cases[] = {
        {0x94, {{0xAC, 0x144, false}, {0xCC, 0x40, false}, {0xD2, 0x8C, false}}},
        {0x90, {{0x94, 0x80, true}}},
        {0x80, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::tuple<U32, U32, bool>> sites;
        for (const ELF_CALL_SITE& site : GetCallSites(c.addr))
            sites.emplace_back(site.returnAddress, site.target, site.tailCall);
        EXPECT_EQ(sites, c.sites) << std::hex << c.addr;
    }
}

} // namespace
