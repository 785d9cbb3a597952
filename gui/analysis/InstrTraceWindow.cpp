#include "gui/analysis/InstrTraceWindow.h"

#include "gui/framework/NameListModel.h"

namespace {

bool g_backtrace = false;

} // namespace

CInstrTraceWindow::CInstrTraceWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("InstrTraceWindow"), flags)
{
    Gui::SetupEmptyView(this, {QStringLiteral("Index"), QStringLiteral("Address"), QStringLiteral("Opcode"),
                               QStringLiteral("Instruction"), QStringLiteral("Source")});
}

CInstrTraceWindow* CInstrTraceWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CInstrTraceWindow>(parent);
}

bool CInstrTraceWindow::IsBacktrace()
{
    return g_backtrace;
}

void CInstrTraceWindow::SetBacktrace(bool on)
{
    g_backtrace = on;
}

void CInstrTraceWindow::ClearData()
{
    SelectItem(-1);
}

void CInstrTraceWindow::AddFirstDataChunk() {}

void CInstrTraceWindow::SelectItem(int /*row*/)
{
    // No instruction is listed, so every selection is the empty one.
    m_hasSelection = false;
    SetBacktrace(false);
}

I64 CInstrTraceWindow::GetSelectedInstrAddr()
{
    return -1;
}
