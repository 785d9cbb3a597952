// Expression values against gdb-multiarch's print at the same stop of a program halted on the
// simulated target (<fixture>.gdb.txt, recorded by tests/firmware/make_gdb_refs.sh). Each printed
// expression is evaluated as the watch window evaluates it and compared by value: numbers (with
// their sign), floating-point numbers at their own precision, enumerators by name, characters and
// strings element by element, pointers and references by address, aggregates member by member.
#include "device/StepSupport.h"

#include "../elf/GdbAnswers.h"
#include "ScopedPreference.h"
#include "SymbolTestSupport.h"
#include "app/ValueText.h"
#include "device/CallStack.h"
#include "device/CallStackSupport.h"
#include "device/DeviceDataProvider.h"
#include "expr/Expression.h"

#include <cmath>
#include <map>

namespace {

struct PRINT_STOP
{
    const char* fixture;
    const char* name;
    U32 address;
    int hits;
    const char* refs;
    const char* core = "Cortex-M4";
};

// The stops with printed expressions: C and C++ at -O0, -Og and -O2, on newlib, newlib-nano and
// picolibc, with hardware floating point.
const PRINT_STOP kPrintStops[] = {
    {"values_cpp.elf", "bump", 0x72, 1, "values_cpp.gdb.txt"},
    {"inline_cpp.elf", "nested_inline", 0xAA, 1, "inline_cpp.gdb.txt"},
    {"entry_c.elf", "first_call", 0x5C, 1, "entry_c.gdb.txt"},
    {"tail_cpp.elf", "member", 0xBE, 1, "tail_cpp.gdb.txt"},
    {"vfp_gcc.elf", "scale_second", 0x40, 2, "vfp_gcc.gdb.txt", "Cortex-M4F"},
    {"opt_c.elf", "loop_done", 0x74, 1, "opt_c.stops.gdb.txt"},
    {"opt_c.elf", "array_local", 0xC8, 1, "opt_c.stops.gdb.txt"},
    {"cm4_o2_dw4.elf", "mix", 0x1AA, 1, "cm4_o2_dw4.stops.gdb.txt"},
    {"copies_o0.elf", "objects", 0x23A, 1, "copies_o0.stops.gdb.txt"},
    {"cpp_o0.elf", "filter_ctor", 0x18C, 1, "cpp_o0.stops.gdb.txt"},
    {"cpp_o0.elf", "sum_third", 0x284, 3, "cpp_o0.stops.gdb.txt"},
    {"cpp_o0.elf", "virtual_area", 0x266, 1, "cpp_o0.stops.gdb.txt"},
    {"cpp_o0.elf", "apply_ref", 0x1D0, 1, "cpp_o0.stops.gdb.txt"},
    {"cpp_o0.elf", "lambda", 0x80, 1, "cpp_o0.stops.gdb.txt"},
    {"cpp_o0.elf", "main_end", 0x146, 1, "cpp_o0.stops.gdb.txt"},
    {"demo_cm3.elf", "leaf", 0x50, 1, "demo_cm3.stops.gdb.txt", "Cortex-M3"},
    {"nano_o0.elf", "compare", 0x13A, 3, "nano_o0.stops.gdb.txt"},
    {"pico_o2.elf", "step_inlined", 0x8000078, 2, "pico_o2.stops.gdb.txt", "STM32F405RG"},
    {"cpp_og.elf", "main_snprintf", 0xFC2, 2, "cpp_og.gdb.txt"},
    // C++ -O2: an implicit pointer (DWARF 5 and 4), characters and a character array of control
    // bytes.
    {"synth_cpp_dw5.elf", "pick_dw5", 0x4E, 1, "synth_cpp.gdb.txt"},
    {"synth_cpp_dw4.elf", "pick_dw4", 0x4E, 1, "synth_cpp.gdb.txt"},
};

// Where the expression language's own rules answer otherwise than gdb: our result code and, for a
// value, its number. Casts are of numbers to pointer types of one word only (others are a syntax
// error, or two operands side by side); there is no slice operator ("@" is address-of). Integers
// are computed in 64 bits from the operands' values, signed or not as the operands are, without
// C's conversions to int or unsigned int; a pointer difference or a pointer minus a number is not
// scaled by the element size; arrays are no operands of "-" and "<"; shifts keep 32 bits and take
// counts of 0 to 31; a number has no "u" suffix.
const std::map<QString, QString> kOwnAnswers = {
    {"((vals::Packet *)g_last)->values[2]", "-2"},
    {"(int)g_pi", "-2"},
    {"(unsigned char)g_neg", "-2"},
    {"(vals::Colour)5", "-2"},
    {"*(short *)&g_neg", "-3"},
    {"*(unsigned char *)&g_big", "-2"},
    {"g_array[1]@3", "-2"},
    {"-g_big", "8 -4294967295"},
    {"0 - g_big", "8 18446744069414584321"},
    {"g_big * 2", "8 8589934590"},
    {"g_big + 1", "8 4294967296"},
    {"g_big / g_neg", "8 -613566756"},
    {"&g_array[4] - g_ptr", "8 12"},
    {"g_ptr - 1", "8 536871079"},
    {"g_last - g_packets", "-3"},
    {"g_ptr < g_array", "-3"},
    {"1 << 31", "8 18446744071562067968"},
    {"1 << 32", "-3"},
    {"g_uchar << 24", "8 18446744073608888320"},
    {"g_wide >> 4", "8 873885278"},
    {"0u - 1", "-2"},
};

// gdb's text of characters ("hi\tthere", '\000' <repeats 15 times>, or pieces of both joined by
// ", ") as the characters; false for any other text.
bool StringLiteral(const QString& text, QByteArray* chars)
{
    static const QRegularExpression piece(
        QStringLiteral("^(?:\"((?:[^\"\\\\]|\\\\.)*)\"|'(\\\\?[^']+)' <repeats (\\d+) times>)(?:, |$)"));
    chars->clear();
    qsizetype at = 0;
    while (at < text.size()) {
        const QRegularExpressionMatch m = piece.match(QStringView(text).mid(at));
        if (!m.hasMatch()) return false;
        const bool repeated = m.capturedLength(2) > 0;
        const QString body = repeated ? m.captured(2) : m.captured(1);
        QByteArray once;
        for (qsizetype i = 0; i < body.size(); ++i) {
            if (body[i] != u'\\' || i + 1 == body.size()) {
                once.append(char(body[i].unicode()));
                continue;
            }
            const QChar e = body[++i];
            if (e.isDigit()) {
                once.append(char(body.mid(i, 3).toInt(nullptr, 8)));
                i += 2;
                continue;
            }
            static const QString from = QStringLiteral("ntr0ab\\\"'");
            static const char to[] = "\n\t\r\0\a\b\\\"'";
            const qsizetype known = from.indexOf(e);
            once.append(known < 0 ? char(e.unicode()) : to[known]);
        }
        chars->append(repeated ? once.repeated(m.captured(3).toInt()) : once);
        at += m.capturedLength(0);
    }
    return at > 0;
}

// The number the windows show for ours in decimal, without digit group separators.
QString NumberText(const CSymbol& value)
{
    QString text = value.GetValueTextInRadix(DISPLAY_FORMAT_DEC, false);
    text.removeIf([](QChar c) { return c.isSpace(); });
    return text;
}

class ExpressionGdb : public StepTest
{
protected:
    void TearDown() override
    {
        CloseUnwoundProgram();
        StepTest::TearDown();
    }

    // Our value of expression against gdb's text for it.
    void Compare(const QString& expression, QString text)
    {
        SCOPED_TRACE(expression.toStdString() + " = " + text.toStdString());
        const auto own = kOwnAnswers.find(expression);
        if (own != kOwnAnswers.end()) {
            CExpression evaluation(expression);
            const int result = evaluation.Evaluate();
            const CSymbol& value = evaluation.GetResultSymbol();
            EXPECT_EQ(QString::number(result) + (result > 0 ? u' ' + NumberText(value) : QString()),
                      own->second);
            return;
        }
        if (text == QLatin1String("<optimized out>")) {
            CExpression evaluation(expression);
            if (evaluation.Evaluate() > 0) {
                EXPECT_EQ(evaluation.GetResultSymbol().GetValueText(), CSymbol::NotAvailableText());
            }
            return;
        }
        // A cast ahead of a pointer or reference value.
        if (text.startsWith(u'(') && !expression.startsWith(QLatin1String("sizeof"))) {
            const qsizetype close = text.indexOf(QStringLiteral(") "));
            if (close > 0) text = text.mid(close + 2);
        }
        if (text.startsWith(u'@') || (text.startsWith(u'{') && text.endsWith(u'}'))) {
            std::vector<std::pair<QString, QString>> parts;
            GdbAnswers::Flatten(u'(' + expression + u')', text, parts);
            for (const auto& [reach, value] : parts)
                if (reach != u'(' + expression + u')') Compare(reach, value);
            if (text.startsWith(u'{')) return;
            text = text.mid(text.indexOf(QStringLiteral(": ")) + 2);
        }
        CExpression evaluation(expression);
        const int result = evaluation.Evaluate();
        const CSymbol& value = evaluation.GetResultSymbol();
        ASSERT_GE(result, 0) << evaluation.GetErrorText().toStdString();
        // A pointer to an object in no memory shows the object's value after gdb's mark.
        static const QString synthetic = QStringLiteral("<synthetic pointer>: ");
        if (text.startsWith(synthetic)) {
            const QString shown = value.GetValueText();
            ASSERT_TRUE(shown.startsWith(synthetic)) << shown.toStdString();
            const QString theirs = text.mid(synthetic.size()).section(QStringLiteral("::"), -1);
            EXPECT_EQ(shown.mid(synthetic.size()).section(u' ', 0, 0).section(QStringLiteral("::"), -1),
                      theirs)
                << shown.toStdString();
            return;
        }
        // A reference shows the address it holds; the object is its child, as *&reference reads it.
        if (value.IsReference()) {
            Compare(QStringLiteral("*&(") + expression + u')', text);
            return;
        }
        QByteArray chars;
        // A character array or pointer: its characters (after the pointer's address).
        const qsizetype quote = value.IsArray() ? 0 : text.indexOf(QStringLiteral(" \"")) + 1;
        if (quote >= 0 && StringLiteral(text.mid(quote), &chars)) {
            for (qsizetype i = 0; i < chars.size(); ++i) {
                CExpression element(u'(' + expression + QStringLiteral(")[%1]").arg(i));
                ASSERT_GT(element.Evaluate(), 0) << i;
                EXPECT_EQ(U8(element.GetResultSymbol().GetValueAsU64()), U8(chars[i])) << i;
            }
            if (quote == 0) return;
            text = text.left(quote - 1);
        }
        const QString word = text.section(u' ', 0, 0);
        if (word == QLatin1String("true") || word == QLatin1String("false")) {
            EXPECT_EQ(value.GetValueAsU64(), word == QLatin1String("true") ? 1u : 0u);
            return;
        }
        bool isReal = false;
        const double real = word.toDouble(&isReal);
        const int metaType = value.GetTypeDesc().GetMetaType();
        if ((metaType == BT_FLOAT || metaType == BT_DOUBLE) &&
            value.GetTypeDesc().GetDeclarators().isEmpty()) {
            ASSERT_TRUE(isReal);
            if (value.GetSize() == 4) {
                EXPECT_EQ(float(value.GetValueAsDouble()), float(real));
            } else {
                EXPECT_EQ(value.GetValueAsDouble(), real);
            }
            return;
        }
        // An enumerator by its name, the part after the scopes.
        if (!word.isEmpty() && (word[0].isLetter() || word[0] == u'_')) {
            const QString name = word.section(QStringLiteral("::"), -1);
            const QString shown = value.GetValueText().section(u' ', 0, 0);
            EXPECT_EQ(shown.section(QStringLiteral("::"), -1), name) << value.GetValueText().toStdString();
            return;
        }
        if (word.startsWith(QLatin1String("0x"))) {
            EXPECT_EQ(value.GetValueAsU64(), word.mid(2).toULongLong(nullptr, 16));
            return;
        }
        EXPECT_EQ(NumberText(value), word) << value.GetTypeText().toStdString();
    }
};

TEST_F(ExpressionGdb, PrintedValuesMatchGdb)
{
    for (const PRINT_STOP& stop : kPrintStops) {
        SCOPED_TRACE(stop.name);
        CStepListener listener;
        ASSERT_NO_FATAL_FAILURE(StartFixtureAt(listener, stop.fixture, stop.address, stop.core));
        for (int hit = 1; hit < stop.hits; ++hit)
            ASSERT_NO_FATAL_FAILURE(RunToAddr(listener, stop.address));
        UnwindFromDevice([this](auto done) { return WaitFor(done); });
        const GdbAnswers::CStopAnswers gdb = GdbAnswers::ReadStop(stop.refs, QString::fromLatin1(stop.name));
        ASSERT_FALSE(gdb.prints.empty());
        CCallStack::GetInstance()->selectedFrame = 0;
        const CCallFrame& innermost = *CCallStack::GetFrame(0);
        ElfWrap::SetScopeFunc(innermost.function, U32(innermost.regs[CCallFrame::kRegPC]));
        for (const auto& [expression, text] : gdb.prints)
            Compare(expression, text);
        TearDown();
        SetUp();
    }
}

// Characters and a character array holding control bytes read as gdb prints them: each control
// byte escaped as C escapes it (a letter where C has one, else three octal digits).
TEST_F(ExpressionGdb, ControlCharactersAreEscapedAsGdbPrintsThem)
{
    ScopedPreference arrays(PREF_SHOW_CHAR_PTR_TEXT, 1);
    CStepListener listener;
    ASSERT_NO_FATAL_FAILURE(StartFixtureAt(listener, "synth_cpp_dw5.elf", 0x4E, "Cortex-M4"));
    UnwindFromDevice([this](auto done) { return WaitFor(done); });
    const GdbAnswers::CStopAnswers gdb =
        GdbAnswers::ReadStop("synth_cpp.gdb.txt", QStringLiteral("pick_dw5"));
    const CCallFrame& innermost = *CCallStack::GetFrame(0);
    ElfWrap::SetScopeFunc(innermost.function, U32(innermost.regs[CCallFrame::kRegPC]));
    int compared = 0;
    for (const auto& [expression, text] : gdb.prints) {
        if (!expression.startsWith(QLatin1String("ns::g_"))) continue; // the globals
        SCOPED_TRACE(expression.toStdString() + " = " + text.toStdString());
        CExpression evaluation(expression);
        ASSERT_GE(evaluation.Evaluate(), 0) << evaluation.GetErrorText().toStdString();
        CSymbol value = evaluation.GetResultSymbol();
        if (value.IsArray()) {
            // The window's text of an array: the bytes at its address, as far as the first 0.
            QByteArray bytes(qsizetype(value.GetSize()), '\0');
            ASSERT_EQ(CDeviceDataProvider::GetInstance()->ReadMem(U32(value.GetAddress()), value.GetSize(), 0,
                                                                  reinterpret_cast<U8*>(bytes.data())),
                      0);
            value.SetStringValueData(bytes);
            EXPECT_EQ(value.GetValueTextInRadix(DISPLAY_FORMAT_CHAR, true), text);
            ++compared;
        } else if (value.GetTypeText() == QLatin1String("char")) {
            // gdb's number and character literal: ours in the character format.
            EXPECT_EQ(value.GetValueTextInRadix(DISPLAY_FORMAT_CHAR, false), text.section(u' ', 1));
            ++compared;
        }
    }
    EXPECT_EQ(compared, 4);
}

} // namespace
