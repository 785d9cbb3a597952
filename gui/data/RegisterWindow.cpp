#include "gui/data/RegisterWindow.h"

#include "device/CallStack.h"
#include "device/Device.h"
#include "gui/framework/NameListModel.h"
#include "probe/TarvoRegs.h"
#include "script/Plugin.h"
#include "script/PluginListView.h"

#include <algorithm>

CRegisterWindow::CRegisterWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("RegisterWindow"), flags)
{
    m_registers = new CRegistersDataModel(this);
    // The rows stand in the order of the description files.
    Gui::SetupListView(this, m_registers, false);
    SetColumnHighlightChanges(1, true);
    // Loading description files resets the model: the rows take the place of the no-content text.
    connect(m_registers, &QAbstractItemModel::modelReset, this, &CWindow::ContentChanged);
    IRegisterServices::Set(this);
}

CRegisterWindow::~CRegisterWindow()
{
    if (IRegisterServices::Get() == this) IRegisterServices::Set(nullptr);
}

CRegisterWindow* CRegisterWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CRegisterWindow>(parent);
}

void CRegisterWindow::Init() {}

bool CRegisterWindow::HasCpuSvdFile(const QString& name)
{
    return m_registers->HasCpuSvdFile(name);
}

int CRegisterWindow::GetRegIdx(const QString& name)
{
    return FindItemByName(name);
}

int CRegisterWindow::FindItemByName(const QString& name)
{
    // Without a CPU register description the probe's core register names still resolve.
    return m_registers->HasCpuSvdFile() ? m_registers->FindItemByName(name)
                                        : IRegisterServices::FindItemByName(name);
}

CCopReg CRegisterWindow::GetCopReg(const QString& name)
{
    return m_registers->FindCopReg(name);
}

QString CRegisterWindow::GetRegName(int number)
{
    if (m_registers->HasCpuSvdFile()) return m_registers->GetRegName(number);
    for (const TARVO_REG_DESC& reg : g_aTarvoCmRegs) {
        if (int(reg.index) == number) return QString::fromLatin1(reg.sName);
    }
    return QString();
}

int CRegisterWindow::GetTarvoRegIdx(const QString& name)
{
    return FindItemByName(name);
}

QString CRegisterWindow::GetSVDFilePathForCore(const QString& /*core*/)
{
    return QString();
}

bool CRegisterWindow::UpdateCpuSvdFile(QStringList& files)
{
    files.clear();
    return false;
}

bool CRegisterWindow::IsCurrentFrameSelected()
{
    if (!m_registers) return true;
    if (CCallStack::GetInstance()->selectedFrame > 0) return false;
    return IsCurrentTaskSelected();
}

bool CRegisterWindow::IsCurrentTaskSelected()
{
    if (!m_registers) return true;
    // The task list is plugin window 0: another task than the running one selected there shows
    // that task's registers, not the core's.
    const IPluginListView* tasks = Plugin::FindWindowById(0);
    if (tasks == nullptr) return true;
    const int selected = tasks->GetSelectedRow();
    return selected < 0 || selected == tasks->GetActiveTaskRow();
}

void CRegisterWindow::Reset()
{
    m_registers->ResetValues();
    CModelViewWindow::Reset();
}

void CRegisterWindow::OnCallFrameEvaluated(int index)
{
    if (!TakesValues() || !m_registers || index < 0 || index >= CCallStack::GetInstance()->GetFrameCount())
        return;
    // As after a reset: the values cached for the previous frame go, and painting requests them
    // again, from the call stack for a caller's frame.
    const I64 pc = CDevice::GetInstance()->GetRegCache(CDevice::kRegPC);
    OnDeviceResetDone(U32(std::max<I64>(pc, 0)), RM_RESET_HALT);
}

bool CRegisterWindow::TakesValues()
{
    return IsVisible() && IsEnabled() && !IsEmpty();
}

bool CRegisterWindow::TakesRegValues()
{
    // A caller's frame shows the call stack's values, not the core's.
    return TakesValues() && IsCurrentFrameSelected();
}

void CRegisterWindow::OnDeviceReadMemDone(U32 address, U32 size, U8* data, U8* status)
{
    if (TakesValues()) m_registers->SetMemValues(address, size, data, status);
}

void CRegisterWindow::OnDeviceReadRegDone(U32 reg, I64 value)
{
    if (TakesRegValues()) m_registers->SetRegValue(reg, value, false);
}

void CRegisterWindow::OnDeviceReadRegFailed(U32 reg, I64 value)
{
    if (TakesRegValues()) m_registers->SetRegValue(reg, value, true);
}

void CRegisterWindow::OnDeviceReadRegsDone(U32 count, U32* regs, I64* values)
{
    if (TakesRegValues()) m_registers->SetRegValues(count, regs, values, false);
}

void CRegisterWindow::OnDeviceReadRegsFailed(U32 count, U32* regs)
{
    if (TakesRegValues()) m_registers->SetRegValues(count, regs, nullptr, true);
}

void CRegisterWindow::OnDeviceReadCPRDone(const ARM_CPR* id, I64 value)
{
    if (!TakesValues()) return;
    const CCopReg none(U32(-1), U32(-1), U32(-1), U32(-1), U32(-1));
    m_registers->SetCopRegValue(id ? CCopReg(id->CpNum, id->CRn, id->CRm, id->Op1, id->Op2) : none, value,
                                false);
}

void CRegisterWindow::OnDeviceReadCPRFailed(const ARM_CPR* id)
{
    if (!TakesValues()) return;
    const CCopReg none(U32(-1), U32(-1), U32(-1), U32(-1), U32(-1));
    m_registers->SetCopRegValue(id ? CCopReg(id->CpNum, id->CRn, id->CRm, id->Op1, id->Op2) : none, -1, true);
}

void CRegisterWindow::OnDeviceCPUModeChanged(ARM_CPU_MODES mode)
{
    m_registers->OnCPUModeChanged(int(mode));
}
