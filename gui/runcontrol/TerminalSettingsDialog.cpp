#include "gui/runcontrol/TerminalSettingsDialog.h"

#include "app/NumberText.h"

CTerminalSettingsDialog::CTerminalSettingsDialog(QWidget* parent)
    : CFieldsDialog(parent, QStringLiteral("TerminalSettingsDialog"), QStringLiteral("Terminal Settings"))
{
    AddField(QStringLiteral("lineEditCpuSpeed"), QStringLiteral("CPU clock (Hz):"));
    AddField(QStringLiteral("lineEditSWOSpeed"), QStringLiteral("SWO clock (Hz):"));
}

bool CTerminalSettingsDialog::Exec()
{
    if (!Run()) return false;
    bool swoOk = false;
    bool cpuOk = false;
    const U32 swo = Util::TextToUInt(GetField(QStringLiteral("lineEditSWOSpeed")), &swoOk);
    const U32 cpu = Util::TextToUInt(GetField(QStringLiteral("lineEditCpuSpeed")), &cpuOk);
    if (!swoOk || !cpuOk || swo == 0 || cpu == 0) return false;
    m_swoSpeed = swo;
    m_cpuSpeed = cpu;
    return true;
}
