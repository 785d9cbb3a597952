// A changed system variable carried over to the device, the windows or the main window itself.
// Where the change cannot take effect, the error is left with Edit.SysVar, which the console then
// prints after the command.

#include "gui/main/MainWindow.h"
#include "gui/main/SessionText.h"

#include "device/Device.h"
#include "elf/ElfWrap.h"
#include "gui/analysis/DataGraphWindow.h"
#include "gui/runcontrol/BreakpointWindow.h"
#include "gui/runcontrol/TerminalWindow.h"
#include "script/Action.h"

#include <QAction>

using namespace Session;

namespace {

// The probe library version that configures the trace port width (6.14b).
constexpr int kTracePortWidthMinVersion = 61402;
// Used when the variable's row carries no default of its own.
constexpr U32 kDefaultTracePortWidth = 4;
// The ELF symbol whose absence leaves an error when KVT capture is switched on.
constexpr const char* kKvtControlBlock = "_HALVIK_KVT";

// Leaves the text with Edit.SysVar and returns. It does not by itself stop the case that calls it.
void SetSysVarError(const QString& text)
{
    Action::SetError(Action::CMD_EditSysVar, text);
}

} // namespace

// Applies one changed variable by its id. A window pointer may be null, and the change then passes
// that window by without an error. An id with no case here has no effect.
void CMainWindow::OnSysVarChanged(int id, int value)
{
    CDevice* device = CDevice::GetInstance();
    switch (id) {
    case VAR_RESET_MODE:
        SetResetMode(value);
        break;
    case VAR_CONNECT_MODE:
        SetConnectMode(value);
        break;
    case VAR_SEMIHOSTING_ENABLED:
        if (m_terminalWindow != nullptr) m_terminalWindow->SetSemihostingEnabled(value != 0);
        break;
    case VAR_SWO_ENABLED:
        // Only switching on is checked. The setting is still handed to the terminal window after
        // the error, so the window gets the same value as the variable.
        if (value != 0 && !device->IsSWOCapable())
            SetSysVarError(QString::fromLatin1(device->GetErrorMsg(ERR_MSG_SWO)));
        if (m_terminalWindow != nullptr) m_terminalWindow->SetCaptureSWO(value != 0);
        break;
    case VAR_KVT_ENABLED:
        if (value != 0) {
            bool found = false;
            {
                // The inner block ends the lock before the error text is built.
                QMutexLocker lock(&ElfWrapMutex());
                found =
                    ElfWrap::FindSymbolByName(QLatin1String(kKvtControlBlock), true, false, false, true) != 0;
            }
            if (!found)
                SetSysVarError(KvtMissingText());
        }
        if (m_terminalWindow != nullptr) m_terminalWindow->SetCaptureKVT(value != 0);
        break;
    case VAR_TIF_SPEED:
        device->ScheduleSetConfigParam(DCP_SPEED, value);
        break;
    case VAR_SWO_CPU_SPEED:
    case VAR_SWO_SPEED: {
        // Without a terminal window or SWO support there is no capture to restart, and no error is
        // left.
        if (m_terminalWindow == nullptr || !device->IsSWOCapable()) break;
        const QAction* capture = m_terminalWindow->actionTerminalEnableSWO;
        // A capture that is off or disabled stays so: a new speed alone must not start one.
        if (capture != nullptr && capture->isEnabled() && capture->isChecked()) {
            // The speed is not passed along here; stopping and then starting the capture again is
            // all this case does.
            m_terminalWindow->StopSWO();
            m_terminalWindow->StartSWO();
        }
        break;
    }
    case VAR_BREAKPOINT_TYPE:
        if (m_breakpointWindow != nullptr) m_breakpointWindow->SetAllBPsType(BP_TYPES(value));
        break;
    case VAR_BREAK_AT_THIS_SYMBOL: {
        // Without an ELF file the name cannot be checked, so it is neither refused nor handed on.
        if (!ElfWrap::IsElfLoaded()) break;
        // The variable holds text, so the name is fetched here and the int argument is not used.
        const QString name = SysVarText(VAR_BREAK_AT_THIS_SYMBOL);
        bool found = false;
        {
            QMutexLocker lock(&ElfWrapMutex());
            found = ElfWrap::FindSymbolByName(name, true, true, true, true) != 0;
        }
        if (!found)
            SetSysVarError(QStringLiteral("unknown symbol"));
        else
            SetBreakSymbolAddress(name);
        break;
    }
    case VAR_HSS_SPEED:
        if (m_dataGraphWindow != nullptr) m_dataGraphWindow->SetPreference(VAR_HSS_SPEED, value);
        break;
    case VAR_TRACE_PORT_WIDTH:
        // A library reporting 61401 is turned away, 61402 passes.
        if (device->GetTarvoDLLVersion() < kTracePortWidthMinVersion) {
            LogMessage("Configuration of the trace port width is not supported by this version of the Tarvo "
                       "library. Please update to version 6.14b or later.",
                       MSG_ERROR | MSG_TO_ALL);
            // Back to the default; the saved copy stays.
            const SYSVAR_INFO* info = SYSVAR_GetInfo(VAR_TRACE_PORT_WIDTH);
            // A null defaultValue pointer falls back to 4.
            SYSVAR_SetValue(
                info, info->defaultValue != nullptr ? *info->defaultValue : kDefaultTracePortWidth, false);
        }
        break;
    default:
        break;
    }
}
