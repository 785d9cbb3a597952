// Function names as a backtrace shows them: demangled linkage names without the return type and
// the parameters, against the demangler's texts and gdb's backtraces of the fixtures.

#include "elf/ICacheTable.h"
#include "tests/elf/ElfWrapFixture.h"
#include "tests/elf/GdbAnswers.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

using namespace ElfWrap;

class ElfWrapSymNamesTest : public ElfWrapFixture
{
};

// The demangler's text of the library's reverse_iterator difference: a return type of decltype,
// whose expression has blanks, braces and parentheses.
constexpr const char* kReverseDifference =
    "decltype ((({parm#2}.base)())-(({parm#1}.base)())) std::operator-<__gnu_cxx::__normal_iterator<int "
    "const*, std::vector<int, std::allocator<int> > >, __gnu_cxx::__normal_iterator<int const*, "
    "std::vector<int, std::allocator<int> > > >(std::reverse_iterator<__gnu_cxx::__normal_iterator<int "
    "const*, std::vector<int, std::allocator<int> > > > const&, "
    "std::reverse_iterator<__gnu_cxx::__normal_iterator<int const*, std::vector<int, "
    "std::allocator<int> > > > const&)";

// The demangler's text of a linkage name against the name gdb's backtrace shows.
TEST(FrameNameOfDemangled, DropsReturnTypeParametersAndQualifiers)
{
    const struct
    {
        const char* demangled;
        const char* shown;
    } cases[] = {
        {"int sensor::Sum<short, 4u>(std::array<short, 4u> const&)", "sensor::Sum<short, 4u>"},
        {"std::array<short, 4u>::operator[](unsigned int)", "std::array<short, 4u>::operator[]"},
        {"sensor::Filter::Filter(int)", "sensor::Filter::Filter"},
        {"bool std::operator< <char, std::char_traits<char>, std::allocator<char> "
         ">(std::__cxx11::basic_string<char, "
         "std::char_traits<char>, std::allocator<char> > const&, std::__cxx11::basic_string<char, "
         "std::char_traits<char>, std::allocator<char> > const&)",
         "std::operator< <char, std::char_traits<char>, std::allocator<char> >"},
        {"bool __gnu_cxx::__ops::_Iter_less_iter::operator()<int*, int*>(int*, int*) const",
         "__gnu_cxx::__ops::_Iter_less_iter::operator()<int*, int*>"},
        {"std::less<int>::operator()(int const&, int const&) const", "std::less<int>::operator()"},
        {"sensor::Filter::operator unsigned int() const", "sensor::Filter::operator unsigned int"},
        {"operator new(unsigned int)", "operator new"},
        {"char const* sensor::Pick<int>(int)", "sensor::Pick<int>"},
        {"(anonymous namespace)::Helper(int)", "(anonymous namespace)::Helper"},
        {"foo<int>::operator=(foo<int>&&)", "foo<int>::operator="},
        {"foo::bar() &&", "foo::bar"},
        // gdb's name parser cannot read an ABI tag or a lambda's number: the name keeps its
        // parameters and qualifiers, not the return type.
        {"int std::accumulate<int*, int, inv::Store::TotalWeight() const::{lambda(int, int)#1}>(int*, int*, "
         "int, "
         "inv::Store::TotalWeight() const::{lambda(int, int)#1})",
         "std::accumulate<int*, int, inv::Store::TotalWeight() const::{lambda(int, int)#1}>(int*, int*, int, "
         "inv::Store::TotalWeight() const::{lambda(int, int)#1})"},
        {"inv::Store::SortedNames[abi:cxx11]() const", "inv::Store::SortedNames[abi:cxx11]() const"},
        {"inv::Store::TotalWeight() const::{lambda(int)#1}::operator()(int) const",
         "inv::Store::TotalWeight() const::{lambda(int)#1}::operator()(int) const"},
        {"g_table", "g_table"},
        {kReverseDifference,
         "std::operator-<__gnu_cxx::__normal_iterator<int const*, std::vector<int, std::allocator<int> > >, "
         "__gnu_cxx::__normal_iterator<int const*, std::vector<int, std::allocator<int> > > >"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameNameOfDemangled(QLatin1String(c.demangled)), QLatin1String(c.shown)) << c.demangled;
}

// The demangler's text of a linkage name against the name gdb's symbol tables print (info
// breakpoints, disassembly with demangled names), and the scope that name shows.
TEST(FullNameOfDemangled, DropsTheReturnTypeAlone)
{
    const struct
    {
        const char* demangled;
        const char* full;
        const char* scope;
    } cases[] = {
        {"int sensor::Sum<short, 4u>(std::array<short, 4u> const&)",
         "sensor::Sum<short, 4u>(std::array<short, 4u> const&)", "sensor"},
        {"std::array<short, 4u>::operator[](unsigned int) const",
         "std::array<short, 4u>::operator[](unsigned int) const", "std::array<short, 4u>"},
        {"bool std::operator< <char, std::char_traits<char> >(std::basic_string<char> const&)",
         "std::operator< <char, std::char_traits<char> >(std::basic_string<char> const&)", "std"},
        {"sensor::Filter::operator unsigned int() const", "sensor::Filter::operator unsigned int() const",
         "sensor::Filter"},
        {"inv::Store::SortedNames[abi:cxx11]() const", "inv::Store::SortedNames[abi:cxx11]() const",
         "inv::Store"},
        {"int std::accumulate<int*, int, inv::Store::TotalWeight() const::{lambda(int, int)#1}>(int*, int*, "
         "int, inv::Store::TotalWeight() const::{lambda(int, int)#1})",
         "std::accumulate<int*, int, inv::Store::TotalWeight() const::{lambda(int, int)#1}>(int*, int*, int, "
         "inv::Store::TotalWeight() const::{lambda(int, int)#1})",
         "std"},
        {"inv::Store::TotalWeight() const::{lambda(int)#1}::operator()(int) const",
         "inv::Store::TotalWeight() const::{lambda(int)#1}::operator()(int) const",
         "inv::Store::TotalWeight() const::{lambda(int)#1}"},
        {"operator()(int) const", "operator()(int) const", ""},
        {"main()", "main()", ""},
        {"g_table", "g_table", ""},
        {kReverseDifference,
         "std::operator-<__gnu_cxx::__normal_iterator<int const*, std::vector<int, std::allocator<int> > >, "
         "__gnu_cxx::__normal_iterator<int const*, std::vector<int, std::allocator<int> > > "
         ">(std::reverse_iterator<__gnu_cxx::__normal_iterator<int const*, std::vector<int, "
         "std::allocator<int> > > > const&, std::reverse_iterator<__gnu_cxx::__normal_iterator<int const*, "
         "std::vector<int, std::allocator<int> > > > const&)",
         "std"},
    };
    for (const auto& c : cases) {
        const QString full = FullNameOfDemangled(QLatin1String(c.demangled));
        EXPECT_EQ(full, QLatin1String(c.full)) << c.demangled;
        EXPECT_EQ(ScopeOfFullName(full), QLatin1String(c.scope)) << c.demangled;
    }
}

// At each address gdb recorded, the function a breakpoint there names (inlined ones included) is
// GetSymFullName's, and the disassembly's labels of the address and of a branch target are gdb's
// with demangled names (print asm-demangle on): the function holding the address, not one inlined
// there, and the offset from its start. Templates, operators, a lambda's member, C++ main.
// Deliberately not gdb's default, which labels instructions with linkage names
// (<_ZN6sensor6Filter5ApplyERKNS_6SampleE+10>) that a reader cannot take in.
TEST_F(ElfWrapSymNamesTest, FullNamesAreGdbsAtEachAddress)
{
    const GdbAnswers::CSymbolNames gdb = GdbAnswers::ReadSymbolNames();
    ASSERT_EQ(gdb.places.size(), 15u);
    QString open;
    int targets = 0;
    for (const GdbAnswers::CPlaceNames& at : gdb.places) {
        SCOPED_TRACE(QStringLiteral("%1 0x%2").arg(at.fixture).arg(at.address, 0, 16).toStdString());
        if (open != at.fixture) {
            ElfWrap::Close();
            ASSERT_TRUE(OpenFixture(at.fixture.toLatin1().constData()));
            open = at.fixture;
        }
        ASSERT_FALSE(at.function.isEmpty());
        ASSERT_FALSE(at.label.isEmpty());
        EXPECT_EQ(GetSymFullName(GetFuncAtAddr(at.address, false)), at.function);
        const ELF_SYM_HANDLE holder = GetFuncAtAddr(at.address, true);
        EXPECT_EQ(GetSymFullName(holder), at.label);
        EXPECT_EQ(at.address - (GetSymAddrRange(holder).start & ~1u), at.offset);
        if (at.target == 0) continue;
        ++targets;
        QByteArray label = "<" + at.targetLabel.toLatin1() + ">";
        if (at.targetOffset != 0) label += "+0x" + QByteArray::number(at.targetOffset, 16).toUpper();
        EXPECT_EQ(ICACHE_GetSymbolicAddr(at.target),
                  label + " ;" + QByteArray::number(at.target, 16).toUpper());
    }
    EXPECT_EQ(targets, 5);
}

// A function gdb's break finds by name (symbols.gdb.txt) is found by that name and named as gdb
// names each location: the library's reverse_iterator difference, inlined only, whose return type is
// a decltype.
TEST_F(ElfWrapSymNamesTest, FunctionsFoundByGdbsBreakAreNamedAsItNamesThem)
{
    const GdbAnswers::CSymbolNames gdb = GdbAnswers::ReadSymbolNames();
    ASSERT_EQ(gdb.breaks.size(), 1u);
    for (const GdbAnswers::CBreakNames& named : gdb.breaks) {
        SCOPED_TRACE(named.name.toStdString());
        ElfWrap::Close();
        ASSERT_TRUE(OpenFixture(named.fixture.toLatin1().constData()));
        ASSERT_FALSE(named.functions.isEmpty());
        QStringList ours;
        for (ELF_SYM_HANDLE h : FindFuncsByGdbName(named.name))
            ours.append(GetSymFullName(h));
        ours.removeDuplicates();
        QStringList theirs = named.functions; // a name for each location
        theirs.removeDuplicates();
        EXPECT_EQ(ours, theirs);
    }
}

// At each stop gdb recorded, the innermost function at the stop's address is named as gdb's
// first frame: templates with the demangler's arguments ("4u", default arguments, const after
// the type), a lambda without a linkage name by its own name, names past 511 characters whole.
TEST_F(ElfWrapSymNamesTest, InnermostFunctionIsGdbsFirstFrame)
{
    const struct
    {
        const char* fixture;
        const char* refs;
        const char* stop;
        U32 address;
    } cases[] = {
        {"cpp_o0", "cpp_o0.stops.gdb.txt", "sum_third", 0x284},
        {"cpp_o0", "cpp_o0.stops.gdb.txt", "array_index", 0x2F8},
        {"cpp_o0", "cpp_o0.stops.gdb.txt", "lambda", 0x80},
        {"cpp_o0", "cpp_o0.stops.gdb.txt", "filter_ctor", 0x18C},
        {"cpp_og", "cpp_og.gdb.txt", "allocate", 0x900},
        {"cpp_og", "cpp_og.gdb.txt", "insertion_sort", 0xE40},
        {"cpp_og", "cpp_og.gdb.txt", "compare_in_add", 0x1F62},
        {"parity_lib_og", "parity_lib_og.gdb.txt", "s_copy", 0x974},
        {"parity_lib_og", "parity_lib_og.gdb.txt", "dispose", 0x8FC},
        {"inline_cpp", "inline_cpp.gdb.txt", "nested_inline", 0xAA},
    };
    QString open;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stop);
        if (open != QLatin1String(c.fixture)) {
            ElfWrap::Close();
            ASSERT_TRUE(OpenFixture(c.fixture));
            open = QLatin1String(c.fixture);
        }
        const GdbAnswers::CStopAnswers gdb = GdbAnswers::ReadStop(c.refs, QLatin1String(c.stop));
        ASSERT_FALSE(gdb.frames.empty());
        EXPECT_EQ(GetSymScopedName(GetFuncAtAddr(c.address, false)), gdb.frames[0].name);
    }
}

// A breakpoint on a function named as gdb names it (names.gdb.txt, by make_gdb_refs.sh) is planted
// where gdb plants it: the demangler's template arguments, a scope in part, a template's name
// without arguments for every instance, each place an operator template is inlined at.
TEST_F(ElfWrapSymNamesTest, BreakOnGdbsNameStopsWhereGdbStops)
{
    QFile file(QStringLiteral(ZELVO_FIRMWARE_DIR "/names.gdb.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    static const QRegularExpression header(QStringLiteral("^=== (\\S+) break (.+)$"));
    static const QRegularExpression location(QStringLiteral("\\s0x([0-9a-f]{8}) in "));
    QList<std::pair<QString, QString>> breaks; // fixture and name
    QList<QList<U32>> expected;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QRegularExpressionMatch h = header.match(line);
        if (h.hasMatch()) {
            breaks.append({h.captured(1), h.captured(2)});
            expected.append(QList<U32>());
            continue;
        }
        const QRegularExpressionMatch at = location.match(line);
        if (at.hasMatch() && !expected.isEmpty()) expected.last().append(at.captured(1).toUInt(nullptr, 16));
    }
    ASSERT_EQ(breaks.size(), 11);
    QString open;
    for (qsizetype i = 0; i < breaks.size(); ++i) {
        const auto& [fixture, name] = breaks[i];
        SCOPED_TRACE(name.toStdString());
        if (open != fixture) {
            ElfWrap::Close();
            ASSERT_TRUE(OpenFixture(fixture.toLatin1().constData()));
            open = fixture;
        }
        ASSERT_FALSE(expected[i].isEmpty());
        std::sort(expected[i].begin(), expected[i].end());
        EXPECT_EQ(ResolveTextToBreakAddrs(name), expected[i]);
        int kind = -1;
        EXPECT_EQ(ResolveTextToBreakAddr(name, &kind), I64(expected[i].first()));
        EXPECT_EQ(kind, 2);
    }
}

// Each place of a breakpoint keeps the function its location names, which decides the inlined
// calls a stop there hides: for a function's name its copy or its inlined call, for a line or an
// address none (the innermost function there). inline_entry_cpp.elf: ie::Feed begins at 0x40
// with Gauge::Scaled inlined in Gauge::Add inlined there.
TEST_F(ElfWrapSymNamesTest, BreakPlacesNameTheFunctionOfTheirLocation)
{
    ASSERT_TRUE(OpenFixture("inline_entry_cpp"));
    const struct
    {
        const char* text;
        const char* named; // the function's name, empty for none
        int tag;           // its DWARF tag
    } cases[] = {
        {"ie::Feed", "ie::Feed", 0x2E},
        {"ie::Gauge::Add", "ie::Gauge::Add", 0x1D},
        {"ie::Gauge::Scaled", "ie::Gauge::Scaled", 0x1D},
        {"inline_entry_cpp.cpp:13", "", 0},
        {"40", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QSymHandles functions;
        EXPECT_EQ(ResolveTextToBreakAddrs(QLatin1String(c.text), &functions), QList<U32>{0x40});
        ASSERT_EQ(functions.size(), 1);
        if (*c.named == 0) {
            EXPECT_EQ(functions[0], 0u);
            continue;
        }
        EXPECT_EQ(GetSymScopedName(functions[0]), QLatin1String(c.named));
        EXPECT_EQ(GetSymType(functions[0]), c.tag);
    }
}

// A source line stands for every place a breakpoint on it is planted, as gdb's advance plants it:
// the example's loop line 54 at its place in the loop, not its first row before the loop, which
// runs once (demo_cm3.runto.gdb.txt).
TEST_F(ElfWrapSymNamesTest, LineTextResolvesToTheLinesBreakpointPlaces)
{
    const GdbAnswers::CNamedStop gdb =
        GdbAnswers::ReadNamedStop("demo_cm3.runto.gdb.txt", QStringLiteral("loop_advance"));
    ASSERT_EQ(gdb.places.size(), 2u);
    ASSERT_EQ(gdb.places[1].command, "advance_54");
    ASSERT_TRUE(OpenFixture("demo_cm3"));
    EXPECT_EQ(ResolveTextToBreakAddrs(QStringLiteral("demo.c:54")), QList<U32>{gdb.places[1].pc});
    // The line's first address stays the one of the views and of Set Next Statement.
    int kind = -1;
    EXPECT_EQ(ResolveTextToAddr(QStringLiteral("demo.c:54"), &kind), 0xDA);
    EXPECT_EQ(kind, 1);
}

// The order by lower-case text without the lower-case texts is the order of QString::toLower:
// letters beyond ASCII, texts whose lower case is longer ("İ"), characters between the upper- and
// lower-case ASCII letters, surrogate pairs, and equal texts kept in their order.
TEST(LowerCaseOrderTest, SameAsSortingTheLowerCaseTexts)
{
    // One text per line; the empty line is an empty text.
    QStringList texts = QString::fromUtf8("b\nA\n_a\na_\n[x]\nZeta\nzeta\nZETA\n\nns::C1::F1(int)\n"
                                          "ns::c1::f1(int)\nNS::C10\nÄpfel\näpfel\nApfel\nİx\ni̇x\nIx\n"
                                          "ΣΑ\nσα\nStraße\nSTRASSE\n𝐀b\n\uFFFFz\nΩmega\na\n~")
                            .split(u'\n');
    const auto plainOrder = [](const QStringList& list) {
        std::vector<qsizetype> order(size_t(list.size()));
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = qsizetype(i);
        std::stable_sort(order.begin(), order.end(),
                         [&list](qsizetype a, qsizetype b) { return list[a].toLower() < list[b].toLower(); });
        return order;
    };
    for (int order = 0; order < 2; ++order) {
        EXPECT_EQ(OrderByLowerCase(texts), plainOrder(texts));
        std::reverse(texts.begin(), texts.end());
    }
    EXPECT_TRUE(OrderByLowerCase({}).empty());
}

// The sorted list made plainly: every name, its lower case, a stable sort, the last of each run of
// equal lower-case names.
std::vector<CSymListEntry> PlainSymList(const QSymHandles& symbols, bool full)
{
    struct CKey
    {
        QString lower;
        qsizetype index;
    };
    std::vector<CKey> keys;
    for (qsizetype i = 0; i < symbols.size(); ++i) {
        const QString name = full ? GetSymFullName(symbols[i]) : GetSymQualifiedName(symbols[i], false);
        keys.push_back({name.toLower(), i});
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const CKey& a, const CKey& b) { return a.lower < b.lower; });
    std::vector<CSymListEntry> list;
    for (size_t k = 0; k < keys.size(); ++k) {
        if (k + 1 < keys.size() && keys[k + 1].lower == keys[k].lower) continue;
        const ELF_SYM_HANDLE h = symbols[keys[k].index];
        ESymListKind kind = ESymListKind::Other;
        if (IsFunctionSym(h))
            kind = ESymListKind::Function;
        else if (GetSymType(h) == 2)
            kind = ESymListKind::Class;
        else if (GetSymType(h) == 57)
            kind = ESymListKind::Namespace;
        list.push_back({h, full ? GetSymFullName(h) : GetSymQualifiedName(h, false), kind});
    }
    return list;
}

// The first difference of a sorted list from the plain one, empty when none.
std::string ListDifference(const CSymList& list, const std::vector<CSymListEntry>& plain)
{
    if (list->size() != plain.size())
        return "size " + std::to_string(list->size()) + ", plainly " + std::to_string(plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        const CSymListEntry& a = (*list)[i];
        const CSymListEntry& b = plain[i];
        if (a.symbol != b.symbol || a.name != b.name || a.kind != b.kind)
            return "entry " + std::to_string(i) + ": " + a.name.toStdString() + ", plainly " +
                   b.name.toStdString();
    }
    return {};
}

// The classes of the functions and their namespaces, the library asked for each function.
QSymHandles PlainScopeChain(const QSymHandles& symbols)
{
    QSymHandles chain;
    for (ELF_SYM_HANDLE h : symbols) {
        const ELF_SYM_HANDLE type = h ? ELF_GetSymParentType(h) : 0;
        if (type && GetSymType(type) == 2 && !chain.contains(type)) chain.append(type);
        const ELF_SYM_HANDLE ns = type ? ELF_GetSymParentNamespace(type) : 0;
        if (ns && GetSymType(ns) == 57 && !chain.contains(ns)) chain.append(ns);
    }
    return chain;
}

// The kept parent types, scope chains and sorted lists of every file's functions are the plain
// computation's: made at first, after the open's preparation, and again from the kept lists,
// with more lists asked for than are kept, in either order of the functions.
TEST_F(ElfWrapSymNamesTest, SortedNamesAndScopesAreThePlainOnes)
{
    for (const char* fixture : {"cpp_dw4_types", "cpp_og", "copies_o2", "many_functions", "demo_cm3"}) {
        SCOPED_TRACE(fixture);
        ElfWrap::Close();
        ASSERT_TRUE(OpenFixture(fixture));
        PrepareFirstLookups();
        int lists = 0;
        for (int pass = 0; pass < 2; ++pass) {
            for (U32 file : GetFileIndexList()) {
                QSymHandles functions = GetFunctionsOfFile(file);
                if (functions.isEmpty()) continue;
                SCOPED_TRACE(GetFilePath(file).toStdString());
                if (pass == 1) std::reverse(functions.begin(), functions.end());
                for (ELF_SYM_HANDLE h : functions)
                    ASSERT_EQ(GetSymParentType(h), ELF_GetSymParentType(h));
                const QSymHandles chain = GetScopeChain(functions);
                EXPECT_EQ(chain, PlainScopeChain(functions));
                for (const auto& [symbols, full] :
                     {std::pair{functions, true}, std::pair{functions, false}, std::pair{chain, false}}) {
                    const std::vector<CSymListEntry> plain = PlainSymList(symbols, full);
                    EXPECT_EQ(ListDifference(SortSymsByName(symbols, full), plain), "");
                    EXPECT_EQ(ListDifference(SortSymsByName(symbols, full), plain), "") << "kept";
                    ++lists;
                }
            }
        }
        EXPECT_GT(lists, int(kSymListsKept));
    }
}

} // namespace
