// Edit.Preference through the main window: the row is checked, the value stored and handed to
// every window.
#include "MainWindowSupport.h"

#include "app/SysVar.h"
#include "gui/source/DisassemblyWindow.h"
#include "script/ActionTable.h"

using namespace Action;

TEST_F(MainWindowTest, EditPreferenceChecksTheRowAndReachesEveryWindow)
{
    const SYSVAR_INFO* tab = SYSVAR_GetInfo(PREF_TAB_SPACING);
    U32 before = 0;
    ASSERT_EQ(SYSVAR_GetValue(tab, &before), 0);

    // Row 3 is a system variable, not a preference.
    Execute(CMD_EditPreference, QStringLiteral("3"), QStringLiteral("1"));
    EXPECT_EQ(GetError(CMD_EditPreference), "unknown preference: 3");
    Execute(CMD_EditPreference, QStringLiteral("PREF_TAB_SPACING"), QStringLiteral("many"));
    EXPECT_EQ(GetError(CMD_EditPreference), "invalid parameter: many");
    U32 value = 0;
    SYSVAR_GetValue(tab, &value);
    EXPECT_EQ(value, before);

    Execute(CMD_EditPreference, QStringLiteral("pref_tab_spacing"), QStringLiteral("4"));
    SYSVAR_GetValue(tab, &value);
    EXPECT_EQ(value, 4u);
    EXPECT_EQ(GetArgs(CMD_EditPreference), (QStringList{"PREF_TAB_SPACING", "4"}));

    // The disassembly window hears the toggle.
    CDisassemblyWindow* disassembly = CDisassemblyWindow::GetInstance();
    Execute(CMD_EditPreference, QStringLiteral("PREF_ASM_SHOW_SOURCE"), QStringLiteral("0"));
    EXPECT_FALSE(disassembly->actionAsmShowSource->isChecked());
    Execute(CMD_EditPreference, QStringLiteral("PREF_ASM_SHOW_SOURCE"), QStringLiteral("1"));
    EXPECT_TRUE(disassembly->actionAsmShowSource->isChecked());
    SYSVAR_SetValue(tab, before, false);
}
