// The commands that show code in the disassembly window, and the one that changes a preference.
#include "gui/main/MainWindow.h"

#include "app/SysVar.h"
#include "app/TextUtil.h"
#include "device/Device.h"
#include "elf/ElfWrap.h"
#include "gui/framework/DockWindow.h"
#include "gui/source/DisassemblyWindow.h"
#include "script/Action.h"
#include "script/ActionTable.h"

using namespace Action;

namespace {

// A preference row by its number or its id name; a system variable's row gives null.
const SYSVAR_INFO* FindPreference(const QString& text)
{
    // An unknown name skips the index lookup and comes out of the return as null whichever way the
    // range test goes.
    const SYSVAR_INFO* info = SYSVAR_FindByName(text.trimmed());
    const int index = info ? SYSVAR_GetIndex(info) : -1;
    // Preference rows run from SYSVAR_FIRST_PREF up to SYSVAR_COUNT, so a system variable found by
    // name fails the range test.
    return index >= SYSVAR_FIRST_PREF && index < SYSVAR_COUNT ? info : nullptr;
}

// Shows and raises the window's dock.
void ShowDock(CWindow* window)
{
    // A window with no dock is left as it is. Raising comes after showing, so that a tabbed dock
    // also ends up in front.
    if (CDockWindow* dock = window->GetDock()) {
        dock->show();
        dock->raise();
    }
}

} // namespace

void CMainWindow::OnActionViewPCTriggered()
{
    // Without a disassembly window the command ends with no error set.
    if (!CheckParamCount(CMD_ViewPC, -1) || m_disassemblyWindow == nullptr) return;
    activateWindow();
    ShowDock(m_disassemblyWindow);
    m_disassemblyWindow->setFocus();
    m_disassemblyWindow->GotoAddress(CDevice::GetInstance()->GetCurrentPC(), true, true);
}

void CMainWindow::OnActionViewDisassemblyTriggered()
{
    if (!CheckParamCount(CMD_ViewDisassembly, -1)) return;
    const QString text = GetSingleArg(CMD_ViewDisassembly);
    int kind = 0;
    // Held in 64 bits so that a negative number can mean failure while each 32-bit address stays
    // valid, 0 and 0xFFFFFFFF included.
    I64 address = -1;
    {
        QMutexLocker lock(&ElfWrapMutex());
        address = ElfWrap::ResolveTextToAddr(text, &kind);
    }
    if (address < 0) {
        SetError(CMD_ViewDisassembly, QStringLiteral("invalid parameter"), Util::QuoteIfNeeded(text));
        return;
    }
    // Set only once the text has resolved, so a failed command leaves the flag and the windows as
    // they were.
    m_escapeReturn = true;
    activateWindow();
    if (m_disassemblyWindow != nullptr) {
        ShowDock(m_disassemblyWindow);
        m_disassemblyWindow->GotoAddress(address, true, true);
    }
    SetArgs(CMD_ViewDisassembly, text);
}

void CMainWindow::OnActionEditPreferenceTriggered()
{
    if (!CheckParamCount(CMD_EditPreference, -1)) return;
    const QStringList args = GetArgs(CMD_EditPreference);
    const SYSVAR_INFO* info = FindPreference(args.value(0));
    if (info == nullptr) {
        SetError(CMD_EditPreference, QStringLiteral("unknown preference"),
                 Util::QuoteIfNeeded(args.value(0)));
        return;
    }
    bool ok = false;
    // Both arguments are checked before anything is stored; a bad value leaves the preference
    // unchanged.
    const U32 value = SYSVAR_TextToValue(info, args.value(1), &ok);
    if (!ok) {
        SetError(CMD_EditPreference, QStringLiteral("invalid parameter"), Util::QuoteIfNeeded(args.value(1)));
        return;
    }
    // Stored before the windows are told, so a window that reads the table while it repaints finds
    // the new value.
    SYSVAR_SetValue(info, value, false);
    const int id = SYSVAR_GetIndex(info);
    for (CWindow* window : m_windows) {
        window->SetPreference(id, int(value));
        window->Repaint();
    }
    // Recorded with the row's own name and the text of the stored value, however the user wrote
    // them.
    SetArgs(CMD_EditPreference, QString::fromLatin1(info->name), SYSVAR_GetValueText(info));
}
