// The Elf commands: facts of the open program file for the project script and the console, and
// the value of a C expression with its report in the console.

#include "gui/main/MainWindow.h"
#include "gui/main/SessionText.h"

#include "app/ValueText.h"
#include "elf/ELF.h"
#include "elf/ElfWrap.h"
#include "expr/Expression.h"
#include "expr/Symbol.h"
#include "script/Action.h"

#include <QTextStream>

using namespace Action;

namespace {

// Length in characters of the dashed lines that frame the expression report.
constexpr int kReportRuleWidth = 112;

} // namespace

void CMainWindow::OnActionElfGetBaseAddrTriggered()
{
    if (!CheckParamCount(CMD_ElfGetBaseAddr, -1)) return;
    SetResult(CMD_ElfGetBaseAddr, ElfWrap::GetLowestSegmentAddr());
}

void CMainWindow::OnActionElfGetEntryPointPCTriggered()
{
    if (!CheckParamCount(CMD_ElfGetEntryPointPC, -1)) return;
    SetResult(CMD_ElfGetEntryPointPC, ElfWrap::GetEntryPoint());
}

// The result is the start of the first address range of the main symbol. It is -1 when no file is
// loaded or no such symbol exists, and 0 when the symbol has no range.
void CMainWindow::OnActionElfGetEntryFuncPCTriggered()
{
    if (!CheckParamCount(CMD_ElfGetEntryFuncPC, -1)) return;
    I64 address = -1;
    {
        // Held across the loaded check and both lookups, so the handle is used under the same lock
        // it was obtained with; it is released before the result is set.
        QMutexLocker lock(&ElfWrapMutex());
        if (const ELF_SYM_HANDLE main = ElfWrap::IsElfLoaded() ? ELF_GetCurFileMainSym() : 0) {
            const QAddrRanges ranges = ElfWrap::GetSymAddrRanges(main);
            address = ranges.isEmpty() ? 0 : I64(ranges.first().start);
        }
    }
    SetResult(CMD_ElfGetEntryFuncPC, address);
}

void CMainWindow::OnActionElfGetEndianessTriggered()
{
    if (!CheckParamCount(CMD_ElfGetEndianess, -1)) return;
    // 0 stands for little endian and also for no loaded file.
    SetResult(CMD_ElfGetEndianess, ElfWrap::IsElfLoaded() && ElfWrap::IsBigEndian() ? 1 : 0);
}

void CMainWindow::OnActionElfGetExprValueTriggered()
{
    const int id = CMD_ElfGetExprValue;
    if (!CheckParamCount(id, -1)) return;
    const QString text = GetArgs(id).value(0);
    CExpression expression;
    expression.Compile(text);
    // The size also carries the error: above 0 it is a byte count, otherwise the report shows it
    // as an error code. Only a negative one fails the command; 0 still returns the value.
    const int size = expression.Evaluate();
    const CSymbol& symbol = expression.GetResultSymbol();
    // Without a result symbol there is nothing to report, so the console stays untouched.
    if (symbol.IsEmpty()) {
        SetError(id, QStringLiteral("Error parsing expression"));
        return;
    }
    const QString rule(kReportRuleWidth, QLatin1Char('-'));
    // Used for the decimal and the hex line alike; through U64 a value of -1 appears as
    // ffffffffffffffff.
    const I64 value = symbol.GetValueAsI64();
    QString report;
    QTextStream out(&report);
    out << rule << '\n' << text << '\n' << rule << '\n';
    out << "value as double: " << symbol.GetValueAsDouble() << '\n';
    out << "value as dec int: " << value << '\n';
    // The stream stays in hexadecimal for the remaining numbers.
    out << "value as hex int: " << Qt::hex << U64(value) << '\n';
    out << "value bytes: " << Util::FormatHexBytes(symbol.GetValueData()) << '\n';
    out << "data location: " << symbol.GetLocationText() << '\n';
    out << "data type: " << expression.GetTypeText() << '\n';
    // The size is printed in hexadecimal as well, so 16 bytes read "byte size: 10".
    if (size <= 0)
        out << "error code: " << size << '\n' << "error: " << expression.GetErrorText() << '\n';
    else
        out << "byte size: " << size << '\n';
    out << rule;
    out.flush();
    // Line by line: a console record holds a limited text, and a report may be longer.
    if (m_consoleWindow != nullptr) CConsoleWindow::Print(report.split(QLatin1Char('\n')), Session::DefaultColour());
    // Checked after printing, so a failed evaluation still leaves its full report in the console.
    if (size < 0) {
        SetError(id, QStringLiteral("Error evaluating expression. ") + expression.GetErrorText());
        return;
    }
    SetResult(id, I64(value));
}
