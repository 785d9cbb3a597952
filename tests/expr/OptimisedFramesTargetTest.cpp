// Programs built at -O2, and C++ at -O0, halted on the simulated target and over the GDB backend to
// QEMU: the frames up to main (names with their namespaces, lines), the arguments and locals of
// each frame (members and elements too) and qualified expressions, against what gdb-multiarch over
// QEMU answered at the same stops
// (<fixture>.gdb.txt, recorded by tests/firmware/make_gdb_refs.sh).
#include "device/StepSupport.h"

#include "../elf/GdbAnswers.h"
#include "SymbolTestSupport.h"
#include "device/BreakpointSupport.h"
#include "device/CallStack.h"
#include "device/CallStackSupport.h"
#include "device/SemiHost.h"
#include "expr/Expression.h"
#include "probe/DemoFirmware.h"

#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <set>

namespace {

struct STOP
{
    const char* fixture;
    const char* name;
    U32 address;
    int hits;
    // "frame:name" and value where gdb's answer is wrong.
    std::map<std::string, I64> corrected = {};
    // gdb's answers, where not <fixture>.gdb.txt; the core: the example runs on a Cortex-M3, the
    // hard-float program on a Cortex-M4F.
    const char* refs = nullptr;
    const char* core = "Cortex-M4";
    // "frame:expression" (a printed one: "print:expression") that gdb answers and we do not yet;
    // "frame:function" where the frame's function name is not gdb's yet.
    std::set<std::string> notYet = {};

    bool CortexM3() const { return std::string(core) == "Cortex-M3"; }
    // The emulator's machine for the other cores: flash at 0x08000000 on the STM32F405's.
    const char* Machine() const
    {
        return std::string(core) == "STM32F405RG" ? "netduinoplus2" : "mps2-an386";
    }
    std::string Refs() const
    {
        const std::string elf = fixture;
        return refs ? refs : elf.substr(0, elf.rfind('.')) + ".gdb.txt";
    }
};

const STOP kStops[] = {
    // Scaled inlined in Put inlined in Fill: the call line of Scaled has rows in Prime's copy too;
    // Put's v and Fill's i are arithmetic on registers, memory and Fill's count on entry, which
    // only Run's call-site record gives. v is i + count = 0 + 2 (gdb prints i = 0 and count = 2);
    // gdb says 1, having evaluated Run's record (R4) in Put's registers instead of Run's.
    {"inline_cpp.elf", "nested_inline", 0xAA, 1, {{"1:v", 2}}},
    // The first instruction of both inlined instances (Put and Scaled start at 0x82 in Fill).
    {"inline_cpp.elf", "inline_entry", 0x82, 1},
    // Twice called with arguments the caller's records give (r5, 5), then with one it cannot give.
    {"entry_c.elf", "first_call", 0x5C, 1},
    {"entry_c.elf", "second_call", 0x5C, 2},
    // The example in Leaf, Middle's v known by Top's record of the call; in Top after Middle
    // returned, Top's v on entry, which main's call records nothing of.
    {"demo_cm3.elf", "leaf", 0x50, 1, {}, "demo_cm3.stops.gdb.txt", "Cortex-M3"},
    {"demo_cm3.elf", "top_after_middle", 0x72, 1, {}, "demo_cm3.stops.gdb.txt", "Cortex-M3"},
    // C: Scale inlined in Bias inlined in Filter's loop on its second pass (a row repeating line 18
    // with a discriminator gives 0x64 no line of its own); after the loop; main's array and
    // structure locals.
    // Filter's s is in two pieces, id in r0 and the rest optimised out: s.id is read from its
    // piece, gain and offset are not available. After the loop acc (in r3) is printed alone too.
    {"opt_c.elf", "inlined_scale", 0x64, 2, {}, "opt_c.stops.gdb.txt"},
    {"opt_c.elf", "loop_done", 0x74, 1, {}, "opt_c.stops.gdb.txt"},
    {"opt_c.elf", "array_local", 0xC8, 1, {}, "opt_c.stops.gdb.txt"},
    // Report entered by Finish's tail call: Finish is listed between Report and main at its tail
    // call, its count on entry given by main's record of the call.
    {"opt_c.elf", "tail_call", 0x80, 1, {}, "opt_c.stops.gdb.txt"},
    // C -O2: Mix's long long wide in two registers (word pieces) in its own frame.
    {"cm4_o2_dw4.elf", "mix", 0x1AA, 1, {}, "cm4_o2_dw4.stops.gdb.txt"},
    // C++ -O2 tail calls. Leaf called directly lists no tail-call frames; through Start's and
    // Middle's tail calls both, their arguments known by entry values up to main's record.
    {"tail_cpp.elf", "leaf_direct", 0x42, 1},
    {"tail_cpp.elf", "leaf_chain", 0x42, 2},
    // A tail call through a pointer among the tail calls searched: the chain cannot be known.
    {"tail_cpp.elf", "leaf_apply", 0x42, 3},
    {"tail_cpp.elf", "leaf_pointer", 0x42, 4},
    // Mix may tail-call itself through its pointer: its v on entry cannot be known.
    {"tail_cpp.elf", "leaf_mix", 0x42, 5},
    // Relay's record of its tail call names Leaf's declaration in Relay's unit.
    {"tail_cpp.elf", "leaf_relay", 0x42, 7},
    // Two chains from Route to Join (through PathA or PathB): only the tail calls common to all
    // chains are listed, at their start (Entry's) and at their end (Join's).
    {"tail_cpp.elf", "join_ambiguous", 0x6E, 1},
    {"tail_cpp.elf", "join_prefix", 0x6E, 2},
    {"tail_cpp.elf", "end_suffix", 0x5E, 1},
    {"tail_cpp.elf", "end_both", 0x5E, 2},
    // A member tail-calling a member: this and raw on entry in the tail-call frame.
    {"tail_cpp.elf", "member", 0xBE, 1},
    // Tally's v on entry, tail-called by Hop, which main called through a pointer: main's record of
    // that call gives no address, so the call cannot be told to have entered Tally.
    {"tail_cpp.elf", "pointer_entry", 0xE0, 1},
    // clang -O2 with hardware floating point: Scale called from Keep, which saved d8 (DWARF
    // register 264); Scale's v in d0, Keep's x in d8 (their low halves s0 and s16).
    {"vfp_clang.elf", "scale", 0xE4, 1, {}, "vfp_clang.gdb.txt", "Cortex-M4F"},
    // GCC -O2 with hardware floating point: Scale's v in s0, Keep's x and y in s16 and s17 (the
    // upper half of d8), Run's a in s16, which Keep saved with d8 on its stack.
    {"vfp_gcc.elf", "scale_second", 0x40, 2, {}, "vfp_gcc.gdb.txt", "Cortex-M4F"},
    // C++ -Og on libstdc++ and newlib-nano. memcmp entered by the tail call of the library's
    // char_traits::compare, whose record names memcmp by a declaration of another name
    // (__builtin_memcmp, linkage name memcmp); main's first range loop at its call of Note, its
    // second loop's variables of the same names out of scope there; the qsort callback and
    // __ssputs_r called from _printf_i, whose functions list labels among their locals; the
    // string's _M_dispose called from its destructor inlined in Note. References whose location is
    // their value (DW_OP_fbreg, DW_OP_stack_value: __for_range, __k, __x). The tree's names, longer
    // than the 511 characters the compiler's name of a function keeps, are their linkage names'.
    // The map's members are reached through its bases, the header at 4 behind two empty ones.
    {"parity_lib_og.elf", "memcmp", 0x1E50, 1, {}, nullptr, "Cortex-M4"},
    {"parity_lib_og.elf", "note_loop", 0x390, 2, {}, nullptr, "Cortex-M4"},
    // gdb finds no entry value for qsort's es: main's record of the call names qsort by a
    // declaration of a C++ unit, which gdb looks for under its C++ name.
    // A C label whose code the compiler removed (qsort's loop, _printf_common's and _printf_i's
    // error) is a local that is not available. gdb finds no entry values for snprintf's str and
    // size either, for the same reason as qsort's es. The va_list's member __ap, which the
    // compiler marks as its own.
    {"parity_lib_og.elf", "qsort_compare", 0x40, 1, {{"1:es", 4}}, nullptr, "Cortex-M4"},
    {"parity_lib_og.elf",
     "ssputs",
     0x2DA4,
     1,
     {{"4:size", 24}, {"4:str", 0x2000FF94}},
     nullptr,
     "Cortex-M4",
     {}},
    // The destructor's instance inlined in Note gives no place to its __in_chrg: the parameter
    // of the function it is an instance of, not available. _M_construct's iterator tag parameter
    // has no name: gdb does not list it. The constructor's template arguments are those of its
    // linkage name (basic_string<std::allocator<char> >), not of the compiler's name (basic_string<>).
    {"parity_lib_og.elf", "dispose", 0x8FC, 1, {}, nullptr, "Cortex-M4"},
    {"parity_lib_og.elf", "s_copy", 0x974, 1, {}, nullptr, "Cortex-M4"},
    // C++ -O0: constructors (Shape's called from Rect's), a template instance over std::array on
    // its third pass and the library's operator[] it calls, a virtual call through a base
    // pointer, a member with a reference argument called with a structure by value, a lambda
    // with captures, main's objects at its end.
    {"cpp_o0.elf", "filter_ctor", 0x18C, 1, {}, "cpp_o0.stops.gdb.txt"},
    {"cpp_o0.elf", "shape_ctor", 0x1E6, 1, {}, "cpp_o0.stops.gdb.txt"},
    {"cpp_o0.elf", "sum_third", 0x284, 3, {}, "cpp_o0.stops.gdb.txt"},
    {"cpp_o0.elf", "array_index", 0x2F8, 1, {}, "cpp_o0.stops.gdb.txt"},
    {"cpp_o0.elf", "virtual_area", 0x266, 1, {}, "cpp_o0.stops.gdb.txt"},
    {"cpp_o0.elf", "apply_ref", 0x1D0, 1, {}, "cpp_o0.stops.gdb.txt"},
    {"cpp_o0.elf", "lambda", 0x80, 1, {}, "cpp_o0.stops.gdb.txt"},
    {"cpp_o0.elf", "main_end", 0x146, 1, {}, "cpp_o0.stops.gdb.txt"},
    // C++ -Og on libstdc++ and newlib-nano, exceptions on (the benchmarks' third program):
    // Item::Count inlined in Heavy::Weight, called from main's loop and through the accumulate
    // lambda; Store::Find with its reference argument, main's range iterator __for_begin in r4
    // marked as not yet initialised (DW_OP_GNU_uninit); the sort's insertion pass at its string
    // compare (operator< and the compare object inlined); the library's string compare reached from
    // Store::Add through the map's inlined lookup; main's objects at its snprintf call.
    // The names of template instances are those of their linkage names (default template arguments
    // included, const after the type), with the parameters and qualifiers where one has an ABI tag
    // or a lambda in it (the lambda's inlined operator(), main's SortedNames), as gdb shows them;
    // references whose location is their value (__for_range, __k, __x); the unique_ptr's
    // _M_head_impl two bases down.
    {"cpp_og.elf", "weight_main", 0x44, 1},
    {"cpp_og.elf", "weight_accumulate", 0x44, 4, {}, nullptr, "Cortex-M4"},
    {"cpp_og.elf", "find", 0x3F6, 2},
    {"cpp_og.elf", "insertion_sort", 0xE40, 2},
    {"cpp_og.elf", "compare_in_add", 0x1F62, 1},
    {"cpp_og.elf", "main_snprintf", 0xFC2, 2},
    // C++ -O0: Leaf's base two bases down, declared by Node's virtual base Base, whose offset in
    // the object its table holds (an expression over the object's address).
    {"copies_o0.elf", "objects", 0x23A, 1, {}, "copies_o0.stops.gdb.txt"},
    // C++ -Og on libstdc++ (the benchmarks' program): push_back's rvalue reference __x in r6, which
    // _M_realloc_insert saved before changing it, read at the save slot; the unique_ptr's tuple,
    // whose _M_head_impl two bases down is ambiguous (the deleter's base has one too); main's range
    // over names, a reference whose location is its value.
    {"cpp_og.elf", "allocate", 0x900, 1, {}},
    // C -O0 on newlib-nano (the benchmarks' program): libnosys' _sbrk under newlib's malloc,
    // which realloc reached by tail calls (no frames of their own); strtol's worker (a
    // constant-argument clone) reached by a tail call; the qsort callback (qsort's label loop,
    // which gdb lists among its locals); Upper's loop.
    {"nano_o0.elf", "sbrk", 0x2F94, 1, {}, "nano_o0.stops.gdb.txt"},
    {"nano_o0.elf", "strtol", 0x1344, 3, {}, "nano_o0.stops.gdb.txt"},
    {"nano_o0.elf", "compare", 0x13A, 3, {}, "nano_o0.stops.gdb.txt"},
    {"nano_o0.elf", "upper", 0x198, 2, {}, "nano_o0.stops.gdb.txt"},
    // C -O2 on picolibc, flash at 0x08000000 (the benchmarks' program): main's entry, its double a
    // constant of eight bytes (DW_OP_implicit_value); Step inlined in main, ClampD
    // inlined in Step in main, Advance inlined in main, their doubles in two registers (pieces);
    // libm's __kernel_sin under sin; the library's float conversion and string output under
    // snprintf (vfprintf's label fail, which gdb lists among its locals). gh_u, a variable without
    // a location in a block of GET_HIGH_WORD's expansion: in __kernel_sin the block's ranges are
    // empty (not listed), in the sin inlined in sin the abstract function's block has no bounds
    // (listed); sin's z, known only by a constant block of bytes, is no local of the outer sin
    // frame. Not yet: the va_list member __ap (vfprintf's my_ap, snprintf's ap).
    {"pico_o2.elf", "main_entry", 0x8000040, 1, {}, "pico_o2.stops.gdb.txt", "STM32F405RG"},
    {"pico_o2.elf", "step_inlined", 0x8000078, 2, {}, "pico_o2.stops.gdb.txt", "STM32F405RG"},
    {"pico_o2.elf", "clamp_nested", 0x800009A, 1, {}, "pico_o2.stops.gdb.txt", "STM32F405RG"},
    {"pico_o2.elf", "advance", 0x800005A, 3, {}, "pico_o2.stops.gdb.txt", "STM32F405RG"},
    {"pico_o2.elf", "kernel_sin", 0x8002330, 2, {}, "pico_o2.stops.gdb.txt", "STM32F405RG"},
    {"pico_o2.elf", "dtoa", 0x80019AC, 1, {}, "pico_o2.stops.gdb.txt", "STM32F405RG", {}},
    {"pico_o2.elf", "file_str_put", 0x80021AC, 1, {}, "pico_o2.stops.gdb.txt", "STM32F405RG", {}},
    // C++ -O2: Pick inlined in Classify at the call it begins with, its reference kind an implicit
    // pointer (DWARF 5 and DWARF 4's GNU operation) to Classify's local, a constant there.
    {"synth_cpp_dw5.elf", "pick_dw5", 0x4E, 1, {}, "synth_cpp.gdb.txt"},
    {"synth_cpp_dw4.elf", "pick_dw4", 0x4E, 1, {}, "synth_cpp.gdb.txt"},
};

class OptimisedFrames : public StepTest
{
protected:
    void TearDown() override
    {
        CloseUnwoundProgram();
        StepTest::TearDown();
    }

    void Unwind()
    {
        UnwindFromDevice([this](auto done) { return WaitFor(done); });
    }

    void RunToStop(CStepListener& listener, const STOP& stop)
    {
        for (int hit = 1; hit < stop.hits; ++hit)
            ASSERT_NO_FATAL_FAILURE(RunToAddr(listener, stop.address));
        Unwind();
    }

    // A value against gdb's text: a floating-point one as the number gdb prints ("1.5"), any other
    // as the integer.
    static void ExpectValue(const CSymbol& symbol, const QString& text, I64 number, const std::string& what)
    {
        bool ok = false;
        const QString type = symbol.GetTypeText();
        if (type.endsWith(QLatin1String("float")) || type.endsWith(QLatin1String("double"))) {
            EXPECT_EQ(symbol.GetValueAsDouble(&ok), text.toDouble()) << what;
        } else {
            EXPECT_EQ(symbol.GetValueAsI64(&ok), number) << what;
        }
        EXPECT_TRUE(ok) << what;
    }

    // Each number gdb shows inside an aggregate or behind a reference, or shows as optimised out
    // there, against our evaluation of the expression that reaches it in the selected frame.
    static void CompareParts(const STOP& stop, const std::string& where, const QString& path,
                             const QString& text)
    {
        std::vector<std::pair<QString, QString>> parts;
        GdbAnswers::Flatten(path, text, parts);
        std::map<QString, int> reached;
        for (const auto& part : parts)
            ++reached[part.first];
        for (const auto& [reach, value] : parts) {
            if (stop.notYet.count(where + ":" + reach.toStdString())) continue;
            I64 number = 0;
            const bool optimisedOut = value == QLatin1String("<optimized out>");
            bool isReal = false;
            value.toDouble(&isReal);
            if (!optimisedOut && !GdbAnswers::Number(value, &number) && !isReal) continue;
            // Reached twice: members of that name in two bases, which gdb's print finds ambiguous,
            // as we do.
            if (reached[reach] > 1) {
                CExpression ambiguous(reach);
                EXPECT_LE(ambiguous.Evaluate(), 0) << reach.toStdString();
                continue;
            }
            CExpression expression(reach);
            const int size = expression.Evaluate();
            if (optimisedOut) {
                EXPECT_TRUE(size <= 0 ||
                            expression.GetResultSymbol().GetValueText() == CSymbol::NotAvailableText())
                    << reach.toStdString() << " "
                    << expression.GetResultSymbol().GetValueText().toStdString();
                continue;
            }
            EXPECT_GT(size, 0) << reach.toStdString() << " " << expression.GetErrorText().toStdString();
            ExpectValue(expression.GetResultSymbol(), value, number, reach.toStdString());
        }
    }

    // The frames up to main against gdb's backtrace (names and lines), then every argument and
    // local against gdb's value: numbers and optimised-out values, also inside aggregates and
    // behind references.
    void CompareWithGdb(const STOP& stop)
    {
        SCOPED_TRACE(stop.name);
        const GdbAnswers::CStopAnswers gdb =
            GdbAnswers::ReadStop(stop.Refs().c_str(), QString::fromLatin1(stop.name));
        ASSERT_FALSE(gdb.frames.empty());
        ASSERT_GE(CCallStack::GetInstance()->GetFrameCount(), int(gdb.frames.size()));
        for (size_t k = 0; k < gdb.frames.size(); ++k) {
            const CCallFrame& frame = *CCallStack::GetFrame(int(k));
            if (!stop.notYet.count(std::to_string(k) + ":function")) {
                EXPECT_EQ(ElfWrap::GetSymScopedName(frame.function), gdb.frames[k].name) << "frame " << k;
            }
            EXPECT_EQ(frame.GetSrcLoc().line, gdb.frames[k].line) << "frame " << k;
        }
        for (size_t k = 0; k < gdb.frames.size(); ++k) {
            const CCallFrame& frame = *CCallStack::GetFrame(int(k));
            const GdbAnswers::CFrameAnswers& expected = gdb.frames[k];
            CCallStack::GetInstance()->selectedFrame = U32(k);
            ElfWrap::SetScopeFunc(frame.function, U32(frame.regs[CCallFrame::kRegPC]));
            // The locals in scope at the frame's PC, as gdb lists them.
            const QSymHandles locals = ElfWrap::GetLocalVars(true);
            // Nothing gdb does not list either ("this" it lists among the arguments).
            for (ELF_SYM_HANDLE h : locals) {
                const QString name = ElfWrap::GetSymQualifiedName(h, false);
                EXPECT_TRUE(expected.values.count(name) ||
                            stop.notYet.count(std::to_string(k) + ":" + name.toStdString()))
                    << "frame " << k << " lists " << name.toStdString();
            }
            for (const auto& [name, text] : expected.values) {
                if (stop.notYet.count(std::to_string(k) + ":" + name.toStdString())) continue;
                I64 number = 0;
                const auto corrected = stop.corrected.find(std::to_string(k) + ":" + name.toStdString());
                const bool optimisedOut =
                    text == QLatin1String("<optimized out>") && corrected == stop.corrected.end();
                // A floating-point number gdb prints with a fraction ("1.5").
                bool isReal = false;
                text.toDouble(&isReal);
                ELF_SYM_HANDLE handle = 0;
                for (ELF_SYM_HANDLE h : locals)
                    if (ElfWrap::GetSymQualifiedName(h, false) == name) handle = h;
                if (handle == 0 && name == QLatin1String("this"))
                    handle = ElfWrap::GetThisPointerSym(frame.function);
                if (!optimisedOut && corrected == stop.corrected.end() &&
                    !GdbAnswers::Number(text, &number) && !isReal) {
                    SCOPED_TRACE("frame " + std::to_string(k));
                    CompareParts(stop, std::to_string(k), name, text);
                    // An object gdb shows in part (a structure in pieces) is no value unknown as a
                    // whole: its members tell.
                    if (handle != 0 && text.startsWith(u'{')) {
                        const CSymbol whole(handle, U32(frame.regs[CCallFrame::kRegPC]), 0);
                        EXPECT_NE(whole.GetValueText(), CSymbol::NotAvailableText()) << name.toStdString();
                    }
                    continue;
                }
                if (corrected != stop.corrected.end()) number = corrected->second;
                ASSERT_NE(handle, 0u) << "frame " << k << " " << name.toStdString();
                CSymbol symbol(handle, U32(frame.regs[CCallFrame::kRegPC]), 0);
                const CMemImage none;
                const int read = symbol.ReadValue(-1, I32(std::clamp<U32>(symbol.GetSize(), 1, 8)), none);
                if (optimisedOut) {
                    EXPECT_EQ(symbol.GetValueText(), CSymbol::NotAvailableText())
                        << "frame " << k << " " << name.toStdString();
                } else {
                    ExpectValue(symbol, corrected != stop.corrected.end() ? QString::number(number) : text,
                                number,
                                "frame " + std::to_string(k) + " " + name.toStdString() + " read " +
                                    std::to_string(read) + " at " + symbol.GetLocationText().toStdString());
                }
            }
        }
        CCallStack::GetInstance()->selectedFrame = 0;
        // The innermost frame's locals are in scope, as the watch and locals windows set it.
        const CCallFrame& innermost = *CCallStack::GetFrame(0);
        ElfWrap::SetScopeFunc(innermost.function, U32(innermost.regs[CCallFrame::kRegPC]));
        static const QRegularExpression plainPath(QStringLiteral("^[\\w.:]+$"));
        for (const auto& [text, value] : gdb.prints) {
            I64 number = 0;
            if (stop.notYet.count("print:" + text.toStdString())) continue;
            bool isReal = false;
            value.toDouble(&isReal);
            if (!GdbAnswers::Number(value, &number) && !isReal) {
                CompareParts(stop, "print", plainPath.match(text).hasMatch() ? text : u'(' + text + u')',
                             value);
                continue;
            }
            CExpression expression(text);
            EXPECT_GT(expression.Evaluate(), 0)
                << text.toStdString() << " " << expression.GetErrorText().toStdString();
            ExpectValue(expression.GetResultSymbol(), value, number, text.toStdString());
        }
    }
};

TEST_F(OptimisedFrames, SimulatedTargetMatchesGdb)
{
    for (const STOP& stop : kStops) {
        CStepListener listener;
        ASSERT_NO_FATAL_FAILURE(StartFixtureAt(listener, stop.fixture, stop.address, stop.core));
        ASSERT_NO_FATAL_FAILURE(RunToStop(listener, stop));
        CompareWithGdb(stop);
        TearDown();
        SetUp();
    }
}

// The same stops over the GDB backend to QEMU, on the machine gdb's answers were recorded on.
TEST_F(OptimisedFrames, GdbBackendMatchesGdb)
{
    for (const STOP& stop : kStops) {
        std::string why;
        std::unique_ptr<CGdbTestServer> server =
            stop.CortexM3() ? SelectQemu(device, &why, stop.fixture)
                            : SelectQemu(device, &why, stop.fixture, stop.Machine(), "cortex-m4");
        if (!server) GTEST_SKIP() << why;
        Drain();
        CStepListener listener;
        ASSERT_NO_FATAL_FAILURE(StartFixtureAt(listener, stop.fixture, stop.address, stop.core));
        ASSERT_NO_FATAL_FAILURE(RunToStop(listener, stop));
        CompareWithGdb(stop);
        TearDown();
        server.reset();
        SetUp();
    }
}

// A label whose code the compiler removed is listed among the locals as not available (gdb's info
// locals: <optimized out>), but an expression cannot name it: gdb's print answers that there is no
// such symbol. qsort's loop in the frame under the callback.
TEST_F(OptimisedFrames, ExpressionNamingALabelFindsNoSymbol)
{
    CStepListener listener;
    ASSERT_NO_FATAL_FAILURE(StartFixtureAt(listener, "nano_o0.elf", 0x13A, "Cortex-M4"));
    ASSERT_NO_FATAL_FAILURE(RunToStop(listener, {"nano_o0.elf", "compare", 0x13A, 3}));
    const CCallFrame& qsort = *CCallStack::GetFrame(1);
    ASSERT_EQ(ElfWrap::GetSymScopedName(qsort.function), QStringLiteral("qsort"));
    CCallStack::GetInstance()->selectedFrame = 1;
    ElfWrap::SetScopeFunc(qsort.function, U32(qsort.regs[CCallFrame::kRegPC]));
    CExpression label(QStringLiteral("loop"));
    EXPECT_LT(label.Evaluate(), 0);
    EXPECT_EQ(label.GetErrorText(), QStringLiteral("unknown symbol: loop"));
    CCallStack::GetInstance()->selectedFrame = 0;
}

// newlib's exit halts at its semihosting trap in the inline call function: the exit chain is
// listed once, up to main.
TEST_F(OptimisedFrames, ExitChainOfTheCLibraryOnce)
{
    CSemiHost* semi = CSemiHost::GetInstance();
    CDevice::SetSemiHostService(semi);
    semi->SetEnabled(true);
    device->LockJobs();
    device->SetConfigParam(DCP_DEVICE_NAME, "MPS2-AN385");
    device->UnlockJobs();
    CDemoFirmware fixture;
    ASSERT_TRUE(fixture.Load("sh_newlib_cm3.elf"));
    ConnectAndDownload(fixture);
    Run(device->ScheduleReset(RM_RESET_HALT));
    Run(device->ScheduleContinue(GO_USER));
    ASSERT_TRUE(WaitFor([&] { return !device->IsRunning() && device->GetCurrentPC() == 0x7A18; }));
    OpenProgram("sh_newlib_cm3.elf");
    Unwind();
    CompareWithGdb({"sh_newlib_cm3.elf", "exit_trap", 0x7A18, 1, {}});
    semi->OnTargetReset();
    semi->SetEnabled(false);
    device->LockJobs();
    device->SetConfigParam(DCP_DEVICE_NAME, "Cortex-M3");
    device->UnlockJobs();
}

} // namespace
