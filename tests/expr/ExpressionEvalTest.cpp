// Evaluation of literal expressions and of expressions over the fixture programs' data, read
// from a memory image made from each program's initialised data.
#include "expr/Expression.h"

#include "SymbolTestSupport.h"
#include "app/TypeNames.h"

#include <QStringList>

namespace {

// result | type | name | value in decimal, or result | error text.
QString Outcome(const QString& text)
{
    CExpression expression(text);
    const int result = expression.Evaluate();
    if (result < 0) return QString::number(result) + QStringLiteral(" | ") + expression.GetErrorText();
    const CSymbol& value = expression.GetResultSymbol();
    const int metaType = value.GetTypeDesc().GetMetaType();
    const QString number = metaType == BT_DOUBLE      ? QString::number(value.GetValueAsDouble(), 'g', 17)
                           : metaType == BT_ULONGLONG ? QString::number(value.GetValueAsU64())
                                                      : QString::number(value.GetValueAsI64());
    return QStringList{QString::number(result), QString::number(metaType), value.GetExpression(), number}
        .join(QStringLiteral(" | "));
}

TEST(ExpressionEval, Literals)
{
    struct Case
    {
        const char* text;
        const char* outcome;
    };
    const Case cases[] = {
        {"7 / 2", "8 | 5 | 7/2 | 3"},
        {"7 % -2", "8 | 4 | 7%'2 | 1"},
        {"-7 / 2", "8 | 4 | '7/2 | -3"},
        {"7 / 0", "8 | 5 | 7/0 | 0"},
        {"7 % 0", "8 | 5 | 7%0 | 0"},
        {"7.0 / 0", "8 | 6 | 7.0/0 | 0"},
        {"1 + 2", "8 | 5 | 1+2 | 3"},
        {"-1", "8 | 4 | '1 | -1"},
        {"(-1)", "8 | 4 | '1 | -1"},
        {"1.5 + 1", "8 | 6 | 1.5+1 | 2.5"},
        {"1 << 31", "8 | 5 | 1<<31 | 18446744071562067968"},
        {"1 << 32", "-3 | Error evaluating operator << : right operand has invalid value 32 (0x20)"},
        {"1 << -1", "-3 | Error evaluating operator << : right operand has invalid value -1 (0xFFFFFFFFFFFFFFFF)"},
        {"2 && 0", "8 | 4 | 2&&0 | 0"},
        {"2 || 0", "8 | 4 | 2||0 | 1"},
        {"0.0 || 0", "8 | 4 | 0.0||0 | 0"},
        {"3 < 3.5", "8 | 4 | 3<3.5 | 1"},
        {"!0", "8 | 4 | !0 | 1"},
        {"~0", "8 | 5 | ~0 | 18446744073709551615"},
        {"0xFFFFFFFF & 0xFFFFFFFF", "8 | 5 | 0xFFFFFFFF&0xFFFFFFFF | 18446744073709551615"},
        {"(1 << 31) * 0x80000000 * 2 / -1", "8 | 4 | 1<<31*0x80000000*2/'1 | -9223372036854775808"},
        {"(1 << 31) * 0x80000000 * 2 % -1", "8 | 4 | 1<<31*0x80000000*2%'1 | 0"},
        {"x++", "-1 | Error evaluating operator ++ : unknown error"},
        {"a[1", "-1 | Error evaluating operator [ : unknown error"},
        {"1 +", "-2 | syntax error"},
        {"", "-2 | syntax error"},
        {"(int) 5", "-2 | syntax error"},
        {"0x100000000", "-3 | Invalid number: 0x100000000"},
        {"4294967296", "8 | 6 | 4294967296 | 4294967296"},
        {"010 + 08", "8 | 6 | 010+08 | 16"},
        {"nothing_here", "-1 | unknown symbol: nothing_here"},
        {"sizeof(int)", "4 | 3 | sizeof(int) | 4"},
        {"sizeof(char *)", "4 | 3 | sizeof(char*) | 4"},
        {"sizeof(unsigned int)", "-2 | syntax error"},
        {"*(int *) 0", "-3 | Error evaluating operator \u00B0 : left operand has invalid value 0x0 (0x0)"},
        {"(char *) 0x20000000 + 0xFFFFFFFF",
         "-3 | Error evaluating operator + : right operand has invalid value 4 294 967 295 (0xFFFFFFFF)"},
        {"(char *) 0x20000000 + 0x1000", "4 | 131 | @[0] | 536875008"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Outcome(QString::fromUtf8(c.text)), QString::fromUtf8(c.outcome)) << c.text;
    }
}

} // namespace
