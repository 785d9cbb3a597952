#include "gui/runcontrol/TaskWindow.h"

#include "app/NumberText.h"
#include "app/ScriptConst.h"
#include "device/Device.h"
#include "gui/framework/Colors.h"
#include "gui/framework/Look.h"
#include "script/Plugin.h"

#include <QCoreApplication>
#include <QEvent>

#include <array>
#include <limits>

namespace {

// The task id in a row's first cell: a decimal number, also one written unsigned beyond the
// range of int (the plugin gets the same 32 bits); 0 for anything else.
int TaskIdOfText(const QString& text)
{
    I64 value = 0;
    if (!Util::ReadSigned(text, std::numeric_limits<I32>::min(), std::numeric_limits<U32>::max(), &value, 10))
        return 0;
    return int(U32(U64(value)));
}

// The display text of the connected device's family ("Cortex-M3"); empty for a family without one.
QByteArray DeviceFamilyText()
{
    const char* name = Util::DeviceFamilyName(CDevice::GetInstance()->GetDeviceFamily());
    if (name == nullptr || *name == '\0') return QByteArray();
    return QByteArray(Script::GetConstText(name));
}

} // namespace

CTaskWindow::CTaskWindow(QWidget* parent, Qt::WindowFlags flags)
    : CPluginWindow(parent, QStringLiteral("TaskWindow"), flags)
{
    SetPluginWindowId(0);
}

int CTaskWindow::GetActiveTaskRow() const
{
    const CPluginDataModel* table = GetPluginModel();
    for (int row = 0; table && row < GetRowCount(); ++row) {
        const PLUGIN_CELL* cell = table->GetCell(row, 0);
        if (cell && !cell->icon.isNull()) return row;
    }
    return -1;
}

bool CTaskWindow::IsCurrentRow(const QModelIndex& /*index*/)
{
    return false;
}

bool CTaskWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Focused without a current row, the view makes its first row current: no choice of the
    // user's, so the focus arrives as a change of the table.
    if (event->type() == QEvent::FocusIn && watched == GetView() && !m_focusingView) {
        m_focusingView = true;
        CTableChange change(this);
        QCoreApplication::sendEvent(watched, event);
        m_focusingView = false;
        return true;
    }
    return CPluginWindow::eventFilter(watched, event);
}

void CTaskWindow::OnSelectionChanged(QModelIndex current, QModelIndex /*previous*/)
{
    // Only the user's choice selects a task: the plugin's own current row and a refill would
    // switch the execution state unasked. A change that leaves no current row selects nothing.
    if (IsChangingTable() || !current.isValid()) return;
    m_selectedRow = MapToSource(current).row();
    ColorRows();
    SelectTask(m_selectedRow);
}

void CTaskWindow::ColorRows()
{
    const int active = GetActiveTaskRow();
    // The window is the active one while it has the focus (or is drawn as if it had).
    const bool windowActive = HasViewFocus();
    const QString base = Gui::GetBaseColor().name();
    for (int row = 0; row < GetRowCount(); ++row) {
        QString color = base;
        if (row == m_selectedRow && row == active)
            color = Gui::GetColor(windowActive ? Gui::COLOR_PC_ACTIVE : Gui::COLOR_PC_INACTIVE).name();
        else if (row == m_selectedRow)
            color = Gui::GetColor(windowActive ? Gui::COLOR_CALL_SITE_ACTIVE : Gui::COLOR_CALL_SITE_INACTIVE)
                        .name();
        for (int column = 0; column < GetColumnCount(); ++column)
            SetColor(row, column, color);
    }
}

void CTaskWindow::SelectTask(int row)
{
    CDevice* device = CDevice::GetInstance();
    if (!GetIcon(row, 0).isNull()) {
        device->ScheduleSetTargetExecState(0, nullptr);
        return;
    }
    std::array<U32, PLUGIN_TASK_REG_COUNT> values;
    std::array<U8, PLUGIN_TASK_REG_COUNT> missing;
    values.fill(0xFFFFFFFF);
    missing.fill(0xFF);
    const PLUGIN_API& api = Plugin::GetApi();
    if (api.GetTaskRegisters != nullptr) {
        const QByteArray family = DeviceFamilyText();
        // The plugin takes the names as writable text (it may split them in place): a copy.
        char names[] = PLUGIN_TASK_REG_NAMES;
        api.GetTaskRegisters(TaskIdOfText(GetValue(row, 0)), family.constData(), values.data(),
                             missing.data(), names, PLUGIN_TASK_REG_COUNT);
    }
    std::array<I64, PLUGIN_TASK_REG_COUNT> registers;
    for (size_t i = 0; i < registers.size(); ++i)
        registers[i] = missing[i] != 0 ? -1 : I64(values[i]);
    device->ScheduleSetTargetExecState(PLUGIN_TASK_REG_COUNT, registers.data());
}

void CTaskWindow::OnDeviceHaltDone(U32 /*pc*/, HALT_REASONS /*reason*/)
{
    m_selectedRow = -1;
}

void CTaskWindow::OnDeviceStepped(U32 /*pc*/)
{
    m_selectedRow = -1;
}

void CTaskWindow::OnDeviceResumeDone(RESUME_MODES /*mode*/)
{
    m_selectedRow = -1;
    Clear();
}
