/*
 * Checks how colours and fonts pass between the running look, the preferences and QSettings.
 * Changes made with true as the last argument are written by SavePreferences and come back through
 * LoadPreferences after a simulated restart, while changes made with false stay out of the
 * settings. The running look is global and stored settings outlast the process, so the fixture
 * clears both before and after each case.
 */
#include "gui/framework/LookPrefs.h"
#include "gui/framework/Colors.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// Every case starts from defaults and an empty preference group in the test run's own settings.
class LookPrefs : public testing::Test
{
protected:
    void SetUp() override
    {
        // A default-constructed QSettings picks its store by these names, so they have to be set
        // before the first one is used.
        QCoreApplication::setOrganizationName(QStringLiteral("Halvik"));
        QCoreApplication::setApplicationName(QStringLiteral("Zelvo"));
        QSettings().remove(QStringLiteral("AppData/Preferences"));
        Gui::ResetFontsAndColors();
    }
    void TearDown() override
    {
        QSettings().remove(QStringLiteral("AppData/Preferences"));
        Gui::ResetFontsAndColors();
        // Leaves the application font at the small font, so tests that run later do not inherit
        // one from here.
        Gui::SetFont(Gui::FONT_APP, Gui::GetSmallFont(), false);
    }
    static QVariant Stored(const char* key)
    {
        // A key that was not written gives an invalid QVariant, which the cases use to show that
        // nothing was saved.
        return QSettings().value(QStringLiteral("AppData/Preferences/") + key);
    }
    static void Store(const char* key, const QString& value)
    {
        QSettings().setValue(QStringLiteral("AppData/Preferences/") + key, value);
    }
    // What the next start sees.
    static void Restart()
    {
        // Without this reset, values still in memory could pass for loaded ones.
        Gui::ResetFontsAndColors();
        Gui::LoadPreferences();
    }
};

TEST_F(LookPrefs, PreferencesComeBackAfterARestart)
{
    Gui::SetColorValue(Gui::COLOR_SYNTAX_KEYWORD, 0xFF102030, true);
    Gui::SetFont(Gui::FONT_SRC_CODE, QFont(QStringLiteral("DejaVu Sans Mono"), 11), true);
    Gui::SetFont(Gui::FONT_ITEM_VALUE, QFont(QStringLiteral("DejaVu Serif"), 10), true);
    Gui::SavePreferences();
    // Stored as #rrggbb without the alpha byte; loading puts the opaque 0xFF back, as checked
    // after the restart.
    EXPECT_EQ(Stored("Colors/COLOR_SYNTAX_KEYWORD").toString(), "#102030");
    EXPECT_EQ(Stored("Fonts/FONT_SRC_CODE").toString(), "DejaVu Sans Mono,  11pt,  Normal");
    EXPECT_FALSE(Stored("Colors/COLOR_PC_ACTIVE").isValid());

    Restart();
    EXPECT_EQ(Gui::GetColor(Gui::COLOR_SYNTAX_KEYWORD), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(Gui::GetPrefColorValue(Gui::COLOR_SYNTAX_KEYWORD), 0xFF102030u);
    EXPECT_EQ(QFontInfo(Gui::GetFont(Gui::FONT_SRC_CODE)).pointSize(), 11);
    EXPECT_TRUE(Gui::HasPreferenceFont(Gui::FONT_SRC_CODE));
    // The table value font comes back too, or a font chosen for it would be lost.
    EXPECT_EQ(QFontInfo(Gui::GetFont(Gui::FONT_ITEM_VALUE)).family(), "DejaVu Serif");
    EXPECT_FALSE(Gui::IsColorModified(Gui::COLOR_PC_ACTIVE));
}

TEST_F(LookPrefs, ScriptChangesAreNotSaved)
{
    // Edit.Color and Edit.Font from a script change the running values only.
    Gui::SetColorValue(Gui::COLOR_PC_ACTIVE, 0xFF00FF00, false);
    Gui::SetFont(Gui::FONT_ASM_CODE, QFont(QStringLiteral("DejaVu Serif"), 13), false);
    Gui::SavePreferences();
    EXPECT_FALSE(Stored("Colors/COLOR_PC_ACTIVE").isValid());
    EXPECT_FALSE(Stored("Fonts/FONT_ASM_CODE").isValid());

    // A script's value on top of a preference saves the preference.
    Gui::SetColorValue(Gui::COLOR_PC_ACTIVE, 0xFF0000AA, true);
    // The running value is green now, but the preference stays apart from it, so #0000aa is what
    // gets saved.
    Gui::SetColorValue(Gui::COLOR_PC_ACTIVE, 0xFF00FF00, false);
    Gui::SavePreferences();
    EXPECT_EQ(Stored("Colors/COLOR_PC_ACTIVE").toString(), "#0000aa");
}

TEST_F(LookPrefs, AScriptChangeBackToTheDefaultKeepsThePreference)
{
    Gui::SetColorValue(Gui::COLOR_LINE_NUMBERS, 0xFF336699, true);
    Gui::SavePreferences();
    // This is the colour's default, so the running value no longer counts as modified although the
    // preference is still there.
    Gui::SetColorValue(Gui::COLOR_LINE_NUMBERS, 0xFF6E6E6E, false);
    EXPECT_FALSE(Gui::IsColorModified(Gui::COLOR_LINE_NUMBERS));
    Gui::SavePreferences();
    EXPECT_EQ(Stored("Colors/COLOR_LINE_NUMBERS").toString(), "#336699");

    // Resetting in the preferences removes it.
    Gui::ResetColor(Gui::COLOR_LINE_NUMBERS);
    Gui::SavePreferences();
    EXPECT_FALSE(Stored("Colors/COLOR_LINE_NUMBERS").isValid());
}

TEST_F(LookPrefs, StoredValuesLoadAsWritten)
{
    Store("Colors/COLOR_HIGHLIGHT_LIGHT", QStringLiteral("#000001"));     // the palette-base marker
    Store("Colors/COLOR_HIGHLIGHT_DARK", QStringLiteral("not a colour")); // opaque black
    Store("Colors/COLOR_TABLE_GRID_LINES", QStringLiteral("red"));
    // 60 points is just past the largest size the parser accepts; the next text lacks its style
    // part.
    Store("Fonts/FONT_APP_MONO", QStringLiteral("DejaVu Sans Mono,  60pt,  Bold")); // skipped
    Store("Fonts/FONT_LINE_NUMBERS", QStringLiteral("DejaVu Serif, 9pt"));          // skipped
    Store("Fonts/FONT_CONSOLE", QStringLiteral("DejaVu Serif,  14pt,  Normal"));    // never read
    Store("Fonts/FONT_EXEC_COUNTERS", QStringLiteral("DejaVu Serif,  7pt,  Bold Italic"));
    Restart();

    EXPECT_EQ(Gui::GetColorValue(Gui::COLOR_HIGHLIGHT_LIGHT), Gui::COLOR_MARKER_BASE);
    // GetColorValue returns the marker itself, while GetColor turns it into the current base
    // colour.
    EXPECT_EQ(Gui::GetColor(Gui::COLOR_HIGHLIGHT_LIGHT).rgb(), Gui::GetBaseColor().rgb());
    EXPECT_EQ(Gui::GetColorValue(Gui::COLOR_HIGHLIGHT_DARK), 0xFF000000u);
    EXPECT_EQ(Gui::GetColor(Gui::COLOR_TABLE_GRID_LINES), QColor(Qt::red));
    EXPECT_EQ(Gui::GetColorValue(Gui::COLOR_CHANGE_LEVEL_2_BG), Gui::COLOR_MARKER_BASE);

    // A skipped text leaves the font at its default, as if nothing had been stored.
    EXPECT_FALSE(
        Gui::IsFontDifferent(Gui::GetFont(Gui::FONT_APP_MONO), Gui::GetDefaultFont(Gui::FONT_APP_MONO)));
    // A default-constructed QFont stands for the application font, which line numbers fall back
    // to.
    EXPECT_FALSE(Gui::IsFontDifferent(Gui::GetFont(Gui::FONT_LINE_NUMBERS), QFont()));
    // The stored text is well formed, yet the console font still follows the application font.
    EXPECT_FALSE(Gui::IsFontDifferent(Gui::GetFont(Gui::FONT_CONSOLE), Gui::GetFont(Gui::FONT_APP)));
    const QFontInfo counters(Gui::GetFont(Gui::FONT_EXEC_COUNTERS));
    EXPECT_EQ(counters.family(), "DejaVu Serif");
    EXPECT_TRUE(counters.bold());
    EXPECT_TRUE(counters.italic());
    EXPECT_EQ(Gui::GetFontText(Gui::FONT_EXEC_COUNTERS), "DejaVu Serif,  7pt,  Bold Italic");
}

} // namespace
