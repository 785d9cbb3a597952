// Programs built at -O2, and C++ at -O0, halted on the simulated target and over the GDB backend to
// QEMU: the frames up to main (names with their namespaces, lines), the arguments and locals of
// each frame (members and elements too) and qualified expressions, against what gdb-multiarch over
// QEMU answered at the same stops
// (<fixture>.gdb.txt, recorded by tests/firmware/make_gdb_refs.sh).
#include "device/StepSupport.h"

#include "SymbolTestSupport.h"
#include "device/BreakpointSupport.h"
#include "device/CallStack.h"
#include "device/CallStackSupport.h"
#include "device/SemiHost.h"
#include "expr/Expression.h"
#include "probe/DemoFirmware.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <set>

namespace {

struct GDB_FRAME
{
    QString name;
    U32 line = 0;
    // Arguments and locals by name, as gdb prints them.
    std::map<QString, QString> values;
};

struct GDB_STOP
{
    std::vector<GDB_FRAME> frames;
    std::map<QString, QString> prints;
};

// The answers recorded at one stop: the backtrace, then "info args" and "info locals" of each
// frame, then the printed expressions.
GDB_STOP ReadGdbStop(const char* refs, const QString& stop)
{
    GDB_STOP out;
    QFile file(QStringLiteral(ZELVO_FIRMWARE_DIR "/") + QString::fromLatin1(refs));
    if (!file.open(QIODevice::ReadOnly)) return out;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    static const QRegularExpression frameLine(QStringLiteral("^#(\\d+)\\s+(.+?) \\(.*\\) at .*:(\\d+)$"));
    static const QRegularExpression valueLine(QStringLiteral("^(\\w+) = (.*)$"));
    qsizetype i = lines.indexOf(QStringLiteral("=== ") + stop);
    if (i < 0) {
        for (qsizetype k = 0; k < lines.size() && i < 0; ++k)
            if (lines[k].startsWith(QStringLiteral("=== ") + stop + u' ')) i = k;
    }
    if (i < 0) return out;
    bool inBacktrace = true;
    int frame = -1;
    QString printed;
    for (++i; i < lines.size() && !lines[i].startsWith(QStringLiteral("=== ")); ++i) {
        const QString& line = lines[i];
        const QRegularExpressionMatch f = frameLine.match(line);
        if (f.hasMatch()) {
            const int index = f.captured(1).toInt();
            if (inBacktrace && index == int(out.frames.size())) {
                out.frames.push_back({f.captured(2), f.captured(3).toUInt(), {}});
                continue;
            }
            inBacktrace = false;
            frame = index;
            continue;
        }
        if (line.startsWith(QStringLiteral("No frame at level"))) frame = -1;
        if (line.startsWith(QStringLiteral("--- print "))) {
            printed = line.mid(10);
            continue;
        }
        if (!printed.isEmpty() && line.startsWith(u'$')) {
            out.prints[printed] = line.mid(line.indexOf(QStringLiteral(" = ")) + 3);
            printed.clear();
            continue;
        }
        const QRegularExpressionMatch v = valueLine.match(line);
        // The first of a repeated name: gdb lists an inlined function's locals once more from its
        // declaration, without a location.
        if (v.hasMatch() && frame >= 0 && frame < int(out.frames.size()))
            out.frames[size_t(frame)].values.emplace(v.captured(1), v.captured(2));
    }
    return out;
}

// A number at the start of gdb's value ("1", "-3", "0x20000034 <fx::g_ring>", "2 '\002'", "true");
// false for aggregates and references.
bool GdbNumber(const QString& text, I64* value)
{
    const QString word = text.section(u' ', 0, 0);
    if (word == QLatin1String("true") || word == QLatin1String("false")) {
        *value = word == QLatin1String("true") ? 1 : 0;
        return true;
    }
    bool ok = false;
    *value =
        word.startsWith(QStringLiteral("0x")) ? I64(word.mid(2).toULongLong(&ok, 16)) : word.toLongLong(&ok);
    return ok;
}

// The parts of gdb's aggregate text "{a = 1, <Base> = {...}, static s = 2, {3, 4}}" at its top
// level.
QStringList GdbItems(const QString& braced)
{
    QStringList items;
    int depth = 0;
    qsizetype start = 1;
    for (qsizetype i = 1; i + 1 < braced.size(); ++i) {
        const QChar c = braced[i];
        if (c == u'{' || c == u'(' || c == u'<') depth++;
        if (c == u'}' || c == u')' || c == u'>') depth--;
        if (depth == 0 && c == u',' && braced.mid(i, 2) == QLatin1String(", ")) {
            items << braced.mid(start, i - start);
            start = i + 2;
        }
    }
    items << braced.mid(start, braced.size() - 1 - start);
    return items;
}

// gdb's value of the expression path as the values it is made of, each with an expression that
// reaches it: members by name (a base class's through the derived object, static ones too),
// elements by index, and for a reference ("@0x2000ffcc: {...}") the address of what it refers
// to. A cast ahead of a printed value is dropped; the virtual table pointer is left out.
void FlattenGdbValue(const QString& path, QString text, std::vector<std::pair<QString, QString>>& out)
{
    if (text.startsWith(u'(')) {
        int depth = 0;
        qsizetype i = 0;
        for (; i < text.size(); ++i) {
            if (text[i] == u'(') depth++;
            if (text[i] == u')' && --depth == 0) break;
        }
        text = text.mid(i + 2);
    }
    if (text.startsWith(u'@')) {
        const qsizetype colon = text.indexOf(QStringLiteral(": "));
        out.emplace_back(QStringLiteral("&") + path, text.mid(1, colon < 0 ? -1 : colon - 1));
        if (colon > 0) FlattenGdbValue(path, text.mid(colon + 2), out);
        return;
    }
    if (!text.startsWith(u'{') || !text.endsWith(u'}')) {
        out.emplace_back(path, text);
        return;
    }
    if (text.contains(QLatin1String("<repeats "))) return;
    int element = 0;
    for (const QString& item : GdbItems(text)) {
        const qsizetype eq = item.startsWith(u'{') ? -1 : item.indexOf(QStringLiteral(" = "));
        if (eq < 0) {
            FlattenGdbValue(path + u'[' + QString::number(element++) + u']', item, out);
            continue;
        }
        QString name = item.left(eq);
        if (name.startsWith(QLatin1String("_vptr."))) continue;
        if (name.startsWith(QLatin1String("static "))) name = name.mid(7);
        // A base class's members are the derived object's.
        FlattenGdbValue(name.startsWith(u'<') ? path : path + u'.' + name, item.mid(eq + 3), out);
    }
}

// A function's name with its template arguments in one spelling: gdb writes "short" and "4u" where
// the compiler's name, which we show, has "short int" and "4".
QString CompilerSpelling(QString name)
{
    static const QRegularExpression shortInt(QStringLiteral("\\b(short|long|long long) int\\b"));
    static const QRegularExpression unsignedArg(QStringLiteral("([<, ])(\\d+)u\\b"));
    name.replace(shortInt, QStringLiteral("\\1"));
    return name.replace(unsignedArg, QStringLiteral("\\1\\2"));
}

struct STOP
{
    const char* fixture;
    const char* name;
    U32 address;
    int hits;
    // "frame:name" and value where gdb's answer is wrong.
    std::map<std::string, I64> corrected = {};
    // gdb's answers, where not <fixture>.gdb.txt; the example runs on a Cortex-M3.
    const char* refs = nullptr;
    bool cortexM3 = false;
    // "frame:expression" (a printed one: "print:expression") that gdb answers and we do not yet.
    std::set<std::string> notYet = {};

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
    {"demo_cm3.elf", "leaf", 0x50, 1, {}, "demo_cm3.stops.gdb.txt", true},
    {"demo_cm3.elf", "top_after_middle", 0x72, 1, {}, "demo_cm3.stops.gdb.txt", true},
    // C: Scale inlined in Bias inlined in Filter's loop on its second pass (a row repeating line 18
    // with a discriminator gives 0x64 no line of its own); after the loop; main's array and
    // structure locals.
    // Filter's s is in two pieces, id in r0 and the rest optimised out: gdb reads s.id, we show
    // all of s as not available (a location in pieces is read only as a whole).
    {"opt_c.elf", "inlined_scale", 0x64, 2, {}, "opt_c.stops.gdb.txt", false, {"2:s.id"}},
    {"opt_c.elf", "loop_done", 0x74, 1, {}, "opt_c.stops.gdb.txt", false, {"0:s.id"}},
    {"opt_c.elf", "array_local", 0xC8, 1, {}, "opt_c.stops.gdb.txt"},
    // Report entered by Finish's tail call: Finish is listed between Report and main at its tail
    // call, its count on entry given by main's record of the call.
    {"opt_c.elf", "tail_call", 0x80, 1, {}, "opt_c.stops.gdb.txt"},
    // C++ -O0: constructors (Shape's called from Rect's), a template instance over std::array on
    // its third pass and the library's operator[] it calls, a virtual call through a base
    // pointer, a member with a reference argument called with a structure by value, a lambda
    // with captures, main's objects at its end.
    {"cpp_o0.elf", "filter_ctor", 0x18C, 1, {}, "cpp_o0.stops.gdb.txt"},
    {"cpp_o0.elf", "shape_ctor", 0x1E6, 1, {}, "cpp_o0.stops.gdb.txt"},
    // gdb names the template's value parameter N; we know no template parameters by name.
    {"cpp_o0.elf", "sum_third", 0x284, 3, {}, "cpp_o0.stops.gdb.txt", false, {"print:N"}},
    {"cpp_o0.elf", "array_index", 0x2F8, 1, {}, "cpp_o0.stops.gdb.txt"},
    {"cpp_o0.elf", "virtual_area", 0x266, 1, {}, "cpp_o0.stops.gdb.txt"},
    {"cpp_o0.elf", "apply_ref", 0x1D0, 1, {}, "cpp_o0.stops.gdb.txt"},
    {"cpp_o0.elf", "lambda", 0x80, 1, {}, "cpp_o0.stops.gdb.txt"},
    {"cpp_o0.elf", "main_end", 0x146, 1, {}, "cpp_o0.stops.gdb.txt"},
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

    // Each number gdb shows inside an aggregate or behind a reference, or shows as optimised out
    // there, against our evaluation of the expression that reaches it in the selected frame.
    static void CompareParts(const STOP& stop, const std::string& where, const QString& path,
                             const QString& text)
    {
        std::vector<std::pair<QString, QString>> parts;
        FlattenGdbValue(path, text, parts);
        for (const auto& [reach, value] : parts) {
            if (stop.notYet.count(where + ":" + reach.toStdString())) continue;
            I64 number = 0;
            const bool optimisedOut = value == QLatin1String("<optimized out>");
            if (!optimisedOut && !GdbNumber(value, &number)) continue;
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
            bool ok = false;
            EXPECT_EQ(expression.GetResultSymbol().GetValueAsI64(&ok), number) << reach.toStdString();
        }
    }

    // The frames up to main against gdb's backtrace (names and lines), then every argument and
    // local against gdb's value: numbers and optimised-out values, also inside aggregates and
    // behind references.
    void CompareWithGdb(const STOP& stop)
    {
        SCOPED_TRACE(stop.name);
        const GDB_STOP gdb = ReadGdbStop(stop.Refs().c_str(), QString::fromLatin1(stop.name));
        ASSERT_FALSE(gdb.frames.empty());
        ASSERT_GE(CCallStack::GetInstance()->GetFrameCount(), int(gdb.frames.size()));
        for (size_t k = 0; k < gdb.frames.size(); ++k) {
            const CCallFrame& frame = *CCallStack::GetFrame(int(k));
            EXPECT_EQ(CompilerSpelling(ElfWrap::GetSymScopedName(frame.function)),
                      CompilerSpelling(gdb.frames[k].name))
                << "frame " << k;
            EXPECT_EQ(frame.GetSrcLoc().line, gdb.frames[k].line) << "frame " << k;
        }
        for (size_t k = 0; k < gdb.frames.size(); ++k) {
            const CCallFrame& frame = *CCallStack::GetFrame(int(k));
            const GDB_FRAME& expected = gdb.frames[k];
            CCallStack::GetInstance()->selectedFrame = U32(k);
            ElfWrap::SetScopeFunc(frame.function, U32(frame.regs[CCallFrame::kRegPC]));
            QSymHandles locals;
            ElfWrap::FillLocalVarList(locals, frame.function);
            for (const auto& [name, text] : expected.values) {
                I64 number = 0;
                const bool optimisedOut = text == QLatin1String("<optimized out>");
                if (!optimisedOut && !GdbNumber(text, &number)) {
                    SCOPED_TRACE("frame " + std::to_string(k));
                    CompareParts(stop, std::to_string(k), name, text);
                    continue;
                }
                const auto corrected = stop.corrected.find(std::to_string(k) + ":" + name.toStdString());
                if (corrected != stop.corrected.end()) number = corrected->second;
                ELF_SYM_HANDLE handle = 0;
                for (ELF_SYM_HANDLE h : locals)
                    if (ElfWrap::GetSymQualifiedName(h, false) == name) handle = h;
                if (handle == 0 && name == QLatin1String("this"))
                    handle = ElfWrap::GetThisPointerSym(frame.function);
                ASSERT_NE(handle, 0u) << "frame " << k << " " << name.toStdString();
                CSymbol symbol(handle, U32(frame.regs[CCallFrame::kRegPC]), 0);
                const CMemImage none;
                const int read = symbol.ReadValue(-1, 4, none);
                if (optimisedOut) {
                    EXPECT_EQ(symbol.GetValueText(), CSymbol::NotAvailableText())
                        << "frame " << k << " " << name.toStdString();
                } else {
                    bool ok = false;
                    EXPECT_EQ(symbol.GetValueAsI64(&ok), number)
                        << "frame " << k << " " << name.toStdString() << " at "
                        << symbol.GetLocationText().toStdString() << " frame " << symbol.GetFrameIndex();
                    EXPECT_TRUE(ok) << "frame " << k << " " << name.toStdString() << " read " << read
                                    << " at " << symbol.GetLocationText().toStdString() << " frame "
                                    << symbol.GetFrameIndex();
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
            if (!GdbNumber(value, &number)) {
                CompareParts(stop, "print", plainPath.match(text).hasMatch() ? text : u'(' + text + u')',
                             value);
                continue;
            }
            CExpression expression(text);
            EXPECT_GT(expression.Evaluate(), 0)
                << text.toStdString() << " " << expression.GetErrorText().toStdString();
            bool ok = false;
            EXPECT_EQ(expression.GetResultSymbol().GetValueAsI64(&ok), number) << text.toStdString();
        }
    }
};

TEST_F(OptimisedFrames, SimulatedTargetMatchesGdb)
{
    for (const STOP& stop : kStops) {
        CStepListener listener;
        ASSERT_NO_FATAL_FAILURE(
            StartFixtureAt(listener, stop.fixture, stop.address, stop.cortexM3 ? "Cortex-M3" : "Cortex-M4"));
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
            stop.cortexM3 ? SelectQemu(device, &why, stop.fixture)
                          : SelectQemu(device, &why, stop.fixture, "mps2-an386", "cortex-m4");
        if (!server) GTEST_SKIP() << why;
        Drain();
        CStepListener listener;
        ASSERT_NO_FATAL_FAILURE(
            StartFixtureAt(listener, stop.fixture, stop.address, stop.cortexM3 ? "Cortex-M3" : "Cortex-M4"));
        ASSERT_NO_FATAL_FAILURE(RunToStop(listener, stop));
        CompareWithGdb(stop);
        TearDown();
        server.reset();
        SetUp();
    }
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
