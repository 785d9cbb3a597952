/*
 * Checks how a text finds a colour id, what ids outside the table give, how marker values resolve
 * to palette colours, and when a colour counts as modified. The colours and PCBacktraceHighlight
 * are global state, so the fixture resets before and after each test. A colour has a current value
 * and a preference value, and resetting it brings back the default of both.
 */
#include "gui/framework/Colors.h"
#include "gui/framework/Look.h"
#include "gui/framework/LookPrefs.h"

#include <gtest/gtest.h>

namespace {

class Colors : public testing::Test
{
protected:
    void SetUp() override { Gui::ResetFontsAndColors(); }
    void TearDown() override { Gui::ResetFontsAndColors(); }
};

TEST_F(Colors, IdsByNumberNameOrDisplayName)
{
    // Numbers follow the C prefixes: "0x1C" is 28 and "010" is octal 8. Names match in either
    // case, and 45 is one past the last id.
    const struct
    {
        const char* text;
        int id;
    } cases[] = {
        {"0x1C", 28},
        {"45", -1},
        {"44", 44},
        {"010", 8},
        {"-1", -1},
        {"color_pc_active", 8},
        {"COLOR_INLINE_ASM_BACKG_ALTERNATE", 44},
        {"pc row inactive", 9},
        {"Syntax Label", 15},
        {"", -1},
        {"COLOR_NONE", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Gui::GetColorId(QString::fromLatin1(c.text)), c.id) << c.text;
}

TEST_F(Colors, TableRowsAndOutsideIds)
{
    ASSERT_EQ(Gui::GetDefaultColorTable().size(), 45u);
    const COLOR_PREF_INFO last = Gui::GetColorInfo(44);
    EXPECT_STREQ(last.name, "COLOR_INLINE_ASM_BACKG_ALTERNATE");
    EXPECT_STREQ(last.displayName, "Inline Assembly Code (alternate)");
    EXPECT_EQ(last.value, 0xFFE0E0E0u);
    // An outside id gives a zeroed row whose name is an empty string, not null.
    const COLOR_PREF_INFO none = Gui::GetColorInfo(45);
    EXPECT_EQ(none.value, 0u);
    EXPECT_STREQ(none.name, "");
    EXPECT_EQ(Gui::GetColor(-1), QColor(Qt::black));
    EXPECT_EQ(Gui::GetColor(45), QColor(Qt::black));
    EXPECT_FALSE(Gui::IsColorModified(45));
    Gui::ResetColor(45); // ignored
}

TEST_F(Colors, MarkersResolveToPaletteColours)
{
    // The marker itself stays stored and GetColor resolves it on reading; ColorValueName shows the
    // stored marker.
    EXPECT_EQ(Gui::GetColorValue(Gui::COLOR_CHANGE_LEVEL_1_BG), Gui::COLOR_MARKER_BASE);
    EXPECT_EQ(Gui::GetColor(Gui::COLOR_CHANGE_LEVEL_1_BG).rgb(), Gui::GetBaseColor().rgb());
    EXPECT_EQ(Gui::ResolveColor(Gui::COLOR_MARKER_WINDOW).rgb(), Gui::GetWindowColor().rgb());
    EXPECT_EQ(Gui::ColorValueName(Gui::COLOR_MARKER_BASE), "#000001");

    // The palette colour written as a plain value is not a change.
    Gui::SetColorValue(Gui::COLOR_CHANGE_LEVEL_1_BG, Gui::GetBaseColor().rgb() | 0xFF000000u, false);
    // The stored value now differs from the marker, so the comparison must be made on resolved
    // colours.
    EXPECT_FALSE(Gui::IsColorModified(Gui::COLOR_CHANGE_LEVEL_1_BG));
}

TEST_F(Colors, ModifiedUntilReset)
{
    // With false only the current value changes and the preference keeps 0xFF77FF6D; with true,
    // below, the preference follows.
    Gui::SetColorValue(Gui::COLOR_PC_ACTIVE, 0xFF123456, false);
    EXPECT_TRUE(Gui::IsColorModified(Gui::COLOR_PC_ACTIVE));
    EXPECT_EQ(Gui::GetColor(Gui::COLOR_PC_ACTIVE), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(Gui::GetPrefColorValue(Gui::COLOR_PC_ACTIVE), 0xFF77FF6Du);
    Gui::SetColorValue(Gui::COLOR_PC_ACTIVE, 0xFF654321, true);
    EXPECT_EQ(Gui::GetPrefColorValue(Gui::COLOR_PC_ACTIVE), 0xFF654321u);
    Gui::ResetColor(Gui::COLOR_PC_ACTIVE);
    EXPECT_FALSE(Gui::IsColorModified(Gui::COLOR_PC_ACTIVE));
    EXPECT_EQ(Gui::GetPrefColorValue(Gui::COLOR_PC_ACTIVE), 0xFF77FF6Du);
}

TEST_F(Colors, ResetClearsTheBacktraceFlag)
{
    PCBacktraceHighlight = true;
    Gui::ResetFontsAndColors();
    EXPECT_FALSE(PCBacktraceHighlight);
    // Set again so that FreeFonts is tested by itself and not on a flag the reset already cleared.
    PCBacktraceHighlight = true;
    Gui::FreeFonts();
    EXPECT_FALSE(PCBacktraceHighlight);
}

} // namespace
