/*
 * Judges a hit by its condition and turns a task filter into display text.
 */
#include "gui/runcontrol/Breakpoint.h"

#include "app/NumberText.h"
#include "expr/Expression.h"
#include "script/Plugin.h"

#include <QDebug>

bool CBreakpoint::EvalCondition()
{
    if (condition.isEmpty()) return true;
    CExpression expression;
    if (expression.Compile(condition) != 0) return true;
    qDebug().noquote() << QStringLiteral("Evaluating BP condition: ") + condition;
    if (expression.Evaluate() < 0) {
        qWarning().noquote() << QStringLiteral("error: ") + expression.GetErrorText();
        return false;
    }
    const CSymbol& result = expression.GetResultSymbol();
    if (result.IsEmpty()) return true;
    bool ok = false;
    const I64 value = result.GetValueAsI64(&ok);
    qDebug().noquote() << QStringLiteral("result: ") + QString::number(U32(value));
    if (!ok) return true;
    // The old value is taken before the new one replaces it, and this happens in both trigger
    // modes.
    const U32 low = U32(value);
    const U64 previous = lastConditionValue;
    lastConditionValue = low;
    if (!triggerOnChange) return low != 0;
    // Without a previous value the hit only records one. With trigger on change, results 5, 5, 7
    // run on, run on and halt; no 32-bit result can equal the 64-bit start mark.
    if (previous == ~U64(0)) return false;
    return low != previous;
}

QString CBreakpointProperties::GetTaskFilterText() const
{
    bool isNumber = false;
    const U32 id = Util::TextToInteger<U32>(taskFilter, &isNumber);
    return isNumber ? Plugin::GetTaskName(int(id)) : taskFilter;
}
