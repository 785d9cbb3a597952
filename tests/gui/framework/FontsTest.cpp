/*
 * Exercises the Gui font functions against real Qt fonts: weight conversion, font texts, defaults
 * that derive from other fonts, preference marks, metrics and the start-up load. The fonts are
 * global state, and setting one can also change QApplication's or QToolTip's font, so the fixture
 * resets them before and after each case that uses it. Many cases compare resolved faces through
 * QFontInfo, so the DejaVu families have to be installed for the expected names and widths to
 * hold.
 */
#include "gui/framework/Fonts.h"
#include "gui/framework/LookPrefs.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

class Fonts : public testing::Test
{
protected:
    void SetUp() override { Gui::ResetFontsAndColors(); }
    void TearDown() override
    {
        Gui::ResetFontsAndColors();
        // Some cases call QApplication::setFont directly. Setting FONT_APP also sets the
        // application font, so this leaves the small font there for the next case, and false keeps
        // it from being marked as a preference.
        Gui::SetFont(Gui::FONT_APP, Gui::GetSmallFont(), false);
    }
};

TEST(FontWeights, OldScaleMapsOntoQtWeights)
{
    // Pairs of old-scale weight and Qt weight; each has to convert exactly in both directions.
    const int pairs[][2] = {{0, 100},  {25, 300}, {50, 400}, {57, 500},
                            {63, 600}, {75, 700}, {81, 800}, {87, 900}};
    for (const auto& p : pairs) {
        EXPECT_EQ(Gui::ToQtWeight(p[0]), p[1]);
        EXPECT_EQ(Gui::FromQtWeight(p[1]), p[0]);
    }
    // Weights beyond the last pair stop at its value: 99 gives 900 here, and 1000 gives 87 below.
    EXPECT_EQ(Gui::ToQtWeight(99), 900);
    // Between two pairs the value is interpolated and rounded: 25 + (350 - 300) * 25 / 100 = 37.5,
    // which becomes 38.
    EXPECT_EQ(Gui::FromQtWeight(350), 38); // halfway between Light and Normal
    EXPECT_EQ(Gui::FromQtWeight(1000), 87);
}

// At start-up the font configuration loads while the main window makes its form: the small font
// becomes the application font when SetPendingAppFont runs, not before; with nothing pending,
// SetPendingAppFont changes nothing.
TEST_F(Fonts, PendingApplicationFontIsSetWhenAsked)
{
    // Has to differ from the 8-point small font, or the comparisons before and after the switch
    // would prove nothing.
    const QFont large(QStringLiteral("DejaVu Sans"), 13);
    QApplication::setFont(large);
    Gui::StartFontLoad();
    EXPECT_EQ(QApplication::font(), large);
    Gui::SetPendingAppFont();
    EXPECT_EQ(QApplication::font(), Gui::GetSmallFont());
    EXPECT_EQ(Gui::GetFont(Gui::FONT_APP), Gui::GetSmallFont());

    // The first call used up the pending font, so a font set since then must survive a second
    // call.
    QApplication::setFont(large);
    Gui::SetPendingAppFont();
    EXPECT_EQ(QApplication::font(), large);
}

// The start-up thread names the small font and its typewriter font; they are the fonts the GUI
// thread finds when it asks itself.
TEST_F(Fonts, StartUpLoadFindsTheFontsAskedForLater)
{
    // Drops the fonts found by earlier cases, so that the load below has to find them itself.
    Gui::ReleaseFonts();
    Gui::StartFontLoad();
    Gui::SetPendingAppFont();
    // Held by value, because these results are compared after the next ReleaseFonts.
    const QFont small = Gui::GetSmallFont();
    const QFont fixedPitch = Gui::ToFixedPitchFont(small);
    EXPECT_EQ(Gui::GetFont(Gui::FONT_APP_MONO), fixedPitch);

    // With the loaded fonts released, the calls below look them up again on this thread and must
    // reach equal results.
    Gui::ReleaseFonts();
    EXPECT_EQ(Gui::GetSmallFont(), small);
    EXPECT_EQ(Gui::ToFixedPitchFont(small), fixedPitch);
    EXPECT_TRUE(QFontInfo(fixedPitch).fixedPitch());
    // The typewriter font takes its size from the font it is made for, here the small font's 8
    // points.
    EXPECT_EQ(QFontInfo(fixedPitch).pointSize(), 8);
}

// The small font is the system's face at 8 points, named by its resolved family, weight and slant
// (resolved at 8 points, the size it is used at).
TEST_F(Fonts, SmallFontIsTheSystemFaceAtEightPoints)
{
    const QFontInfo system(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    const QFont& small = Gui::GetSmallFont();
    EXPECT_EQ(small.pointSize(), 8);
    EXPECT_EQ(small.family(), system.family());
    EXPECT_EQ(small.weight(), system.weight());
    EXPECT_EQ(small.italic(), system.italic());
    // Resolving the small font once more must lead back to the same family, so naming it by family
    // loses nothing.
    const QFontInfo resolved(small);
    EXPECT_EQ(resolved.family(), system.family());
    EXPECT_EQ(resolved.pointSize(), 8);
}

TEST_F(Fonts, IdsByNumberNameOrDisplayName)
{
    // An id can be given as a decimal or hexadecimal number, as its constant's name or as its
    // display name, also in lower case. The highest id is 10, so 11 gives -1, as does a name that
    // belongs to no font.
    const struct
    {
        const char* text;
        int id;
    } cases[] = {{"Text", 0}, {"Value", 1},        {"font_console", 8},  {"10", 10},       {"11", -1},
                 {"0xA", 10}, {"Line Numbers", 9}, {"assembly code", 6}, {"FONT_NONE", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(Gui::GetFontId(QString::fromLatin1(c.text)), c.id) << c.text;
}

TEST_F(Fonts, ParsesFontTexts)
{
    // Sizes of 1 to 59 points are accepted at the limits tried here: 59 passes, while 60 and 0
    // fail. A failed size still returns a font with the parsed family and style. "Medium" reads as
    // 63, not 57, "black" as 75, and "Oblique" counts as italic.
    const struct
    {
        const char* text;
        bool ok;
        const char* family;
        // -1 marks a size that could not be read; the point size is then left unchecked.
        int points;
        int weight; // old scale
        bool italic;
    } cases[] = {
        {"Courier New,  9pt,  Bold", true, "Courier New", 9, 75, false},
        {"\"DejaVu Sans\",  10pt,  Italic", true, "DejaVu Sans", 10, 50, true},
        {"DejaVu Sans,  12pt,  Medium Oblique", true, "DejaVu Sans", 12, 63, true},
        {"DejaVu Sans,  8pt,  Light", true, "DejaVu Sans", 8, 25, false},
        {"DejaVu Sans,  11pt,  black", true, "DejaVu Sans", 11, 75, false},
        {"DejaVu Sans,  59pt,  Normal", true, "DejaVu Sans", 59, 50, false},
        {"DejaVu Sans,  60pt,  Normal", false, "DejaVu Sans", 60, 50, false},
        {"DejaVu Sans,  xpt,  Normal", false, "DejaVu Sans", -1, 50, false},
        {"DejaVu Sans,  0pt,  Normal", false, "DejaVu Sans", -1, 50, false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected result, so a parser that left the flag unwritten
        // would fail.
        bool ok = !c.ok;
        const QFont font = Gui::ParseFontText(QString::fromLatin1(c.text), &ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(font.family(), QString::fromLatin1(c.family)) << c.text;
        if (c.points > 0) {
            EXPECT_EQ(font.pointSize(), c.points) << c.text;
        }
        EXPECT_EQ(Gui::FromQtWeight(font.weight()), c.weight) << c.text;
        EXPECT_EQ(font.italic(), c.italic) << c.text;
    }

    bool ok = true;
    const QFont twoParts = Gui::ParseFontText(QStringLiteral("DejaVu Sans,  9pt"), &ok);
    EXPECT_FALSE(ok);
    // A wrong number of parts gives a default font, unlike a bad size, which keeps the family.
    EXPECT_EQ(twoParts, QFont());
    // The comma operator finishes the parse before ok is read. Four parts are refused just as two
    // are.
    EXPECT_FALSE((Gui::ParseFontText(QStringLiteral("A, B, 9pt, Bold"), &ok), ok));
}

TEST_F(Fonts, StyleCodesAndTexts)
{
    // A style code is the old-scale weight times 4, plus 1 for italic: Bold Italic is 75 * 4 + 1 =
    // 301.
    EXPECT_EQ(Gui::ParseFontStyle(QStringLiteral("Bold Italic")), 75 * 4 + 1);
    EXPECT_EQ(Gui::ParseFontStyle(QStringLiteral("Book")), 50 * 4);
    EXPECT_EQ(Gui::GetFontStyleText(50 * 4), "Normal");
    // One step above Normal already reads as Bold; there is no text for weights in between.
    EXPECT_EQ(Gui::GetFontStyleText(51 * 4), "Bold");
    EXPECT_EQ(Gui::GetFontStyleText(50 * 4 + 1), "Italic");
    EXPECT_EQ(Gui::GetFontStyleText(75 * 4 + 1), "Bold Italic");
    EXPECT_EQ(Gui::MakeFontText(QStringLiteral("Courier New"), 9, QStringLiteral("Bold")),
              "Courier New,  9pt,  Bold");
}

TEST_F(Fonts, RealFacesFollowTheParsedText)
{
    bool ok = false;
    // QFontInfo describes the face the font system really picked, so this fails if the parsed text
    // names a face that gets substituted.
    const QFont bold = Gui::ParseFontText(QStringLiteral("DejaVu Sans Mono,  9pt,  Bold"), &ok);
    ASSERT_TRUE(ok);
    const QFontInfo info(bold);
    EXPECT_EQ(info.family(), "DejaVu Sans Mono");
    EXPECT_TRUE(info.bold());
    EXPECT_EQ(Gui::FromQtWeight(info.weight()), 75);

    const QFont oblique = Gui::ParseFontText(QStringLiteral("DejaVu Sans,  9pt,  Oblique"), &ok);
    EXPECT_TRUE(QFontInfo(oblique).italic());

    // The small font is the application font at 8 points, and it reads back as Normal.
    const QFont& small = Gui::GetSmallFont();
    EXPECT_EQ(small.pointSize(), 8);
    EXPECT_EQ(QFontInfo(small).family(), "DejaVu Sans");
    EXPECT_EQ(Gui::GetFontText(Gui::FONT_APP), "DejaVu Sans,  8pt,  Normal");
    QFont smallBold = small;
    // Takes the weight on the old scale, so 75 means bold.
    Gui::SetWeightAndSlant(smallBold, 75, false);
    EXPECT_TRUE(QFontInfo(smallBold).bold());
    // Wider text shows that the bold face is used for measuring as well, not just flagged on the
    // font.
    EXPECT_GT(QFontMetrics(smallBold).horizontalAdvance(QStringLiteral("Wide text")),
              QFontMetrics(small).horizontalAdvance(QStringLiteral("Wide text")));

    const QFont fixed = Gui::ToFixedPitchFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    EXPECT_TRUE(QFontInfo(fixed).fixedPitch());
    EXPECT_EQ(fixed.pointSize(), 10);
    EXPECT_TRUE(Gui::IsFixedPitchFamily(QStringLiteral("dejavu sans mono")));
    const QFont mono(QStringLiteral("DejaVu Sans Mono"), 7);
    // A font that is fixed-pitch already comes back unchanged, size included.
    EXPECT_EQ(Gui::ToFixedPitchFont(mono), mono);
    EXPECT_TRUE(QFontInfo(Gui::GetFont(Gui::FONT_APP_MONO)).fixedPitch());
}

TEST_F(Fonts, DefaultsFollowTheFontsTheyDeriveFrom)
{
    const QFont big(QStringLiteral("DejaVu Serif"), 12);
    Gui::SetFont(Gui::FONT_APP, big, false);
    EXPECT_EQ(QApplication::font().family(), "DejaVu Serif");
    // These ids have no override here, so they take the new application font.
    for (int id : {Gui::FONT_ITEM_NAME, Gui::FONT_TABLE_HEADER, Gui::FONT_CONSOLE})
        EXPECT_FALSE(Gui::IsFontDifferent(Gui::GetFont(id), big)) << id;
    // The typewriter font follows in size but keeps a fixed-pitch family.
    EXPECT_EQ(QFontInfo(Gui::GetFont(Gui::FONT_APP_MONO)).pointSize(), 12);
    EXPECT_TRUE(QFontInfo(Gui::GetFont(Gui::FONT_ASM_CODE)).fixedPitch());

    // A font with an override of its own keeps it.
    const QFont header(QStringLiteral("DejaVu Sans"), 14);
    Gui::SetFont(Gui::FONT_TABLE_HEADER, header, false);
    // The 9 points match neither earlier font, so finding them below proves that the item name
    // font followed this change.
    Gui::SetFont(Gui::FONT_APP, QFont(QStringLiteral("DejaVu Sans"), 9), false);
    EXPECT_FALSE(Gui::IsFontDifferent(Gui::GetFont(Gui::FONT_TABLE_HEADER), header));
    EXPECT_EQ(QFontInfo(Gui::GetFont(Gui::FONT_ITEM_NAME)).pointSize(), 9);

    // Reset, the application font is the text font's default again.
    Gui::ResetFontsAndColors();
    EXPECT_EQ(QApplication::font().toString().toStdString(),
              Gui::GetFont(Gui::FONT_APP).toString().toStdString());
}

TEST_F(Fonts, FontEqualToItsDefaultDropsOverrideAndMark)
{
    Gui::SetFont(Gui::FONT_SRC_CODE, QFont(QStringLiteral("DejaVu Serif"), 11), true);
    EXPECT_TRUE(Gui::HasPreferenceFont(Gui::FONT_SRC_CODE));
    // Passing false changes the running font without clearing a mark set earlier.
    Gui::SetFont(Gui::FONT_SRC_CODE, QFont(QStringLiteral("DejaVu Serif"), 12), false); // mark stays
    EXPECT_TRUE(Gui::HasPreferenceFont(Gui::FONT_SRC_CODE));
    // Setting the default removes the override and the mark even though true is passed; from then
    // on the font follows FONT_APP_MONO again.
    Gui::SetFont(Gui::FONT_SRC_CODE, Gui::GetDefaultFont(Gui::FONT_SRC_CODE), true);
    EXPECT_FALSE(Gui::HasPreferenceFont(Gui::FONT_SRC_CODE));
    EXPECT_FALSE(Gui::IsFontDifferent(Gui::GetFont(Gui::FONT_SRC_CODE), Gui::GetFont(Gui::FONT_APP_MONO)));
}

TEST_F(Fonts, MetricsAndOutsideIds)
{
    // 11 is one past the highest id. Outside ids give null, 0 or an empty name instead of reaching
    // beyond the fonts.
    EXPECT_EQ(Gui::GetFontMetrics(11), nullptr);
    EXPECT_EQ(Gui::GetFontMetrics(-1), nullptr);
    EXPECT_EQ(Gui::GetTextWidth(11, QStringLiteral("abc")), 0);
    EXPECT_EQ(Gui::GetLineHeight(11), 0);
    Gui::SetFont(11, QFont(QStringLiteral("DejaVu Serif"), 30), true); // ignored
    EXPECT_STREQ(Gui::GetFontInfo(11).name, "");

    QFontMetrics* metrics = Gui::GetFontMetrics(Gui::FONT_ITEM_NAME);
    ASSERT_NE(metrics, nullptr);
    // The same pointer comes back while the font is unchanged, so the metrics are kept between
    // calls.
    EXPECT_EQ(Gui::GetFontMetrics(Gui::FONT_ITEM_NAME), metrics);
    EXPECT_EQ(Gui::GetTextWidth(Gui::FONT_ITEM_NAME, QStringLiteral("abc")),
              metrics->horizontalAdvance("abc"));
    EXPECT_GE(Gui::GetLineHeight(Gui::FONT_ITEM_NAME), metrics->height());

    // An average has to lie between a narrow letter and a wide one, which holds whatever the
    // font's exact widths are.
    const int average = Gui::GetAverageCharWidth();
    EXPECT_GT(average, metrics->horizontalAdvance(QLatin1Char('i')));
    EXPECT_LT(average, metrics->horizontalAdvance(QLatin1Char('W')));
    Gui::SetFont(Gui::FONT_ITEM_NAME, QFont(QStringLiteral("DejaVu Sans"), 20), false);
    // The average is taken from the item name font and must be worked out anew when that font
    // changes, and again after the reset.
    EXPECT_GT(Gui::GetAverageCharWidth(), average);
    Gui::ResetFontsAndColors();
    EXPECT_EQ(Gui::GetAverageCharWidth(), average);
}

TEST_F(Fonts, ToolTipFontFollowsTheFixedPitchFont)
{
    const QFont mono(QStringLiteral("DejaVu Sans Mono"), 13);
    Gui::SetFont(Gui::FONT_APP_MONO, mono, false);
    EXPECT_EQ(QToolTip::font().pointSize(), 13);
    // Without the override the typewriter font returns to its default, and the tooltip font has to
    // go back with it.
    Gui::RemoveFont(Gui::FONT_APP_MONO);
    EXPECT_EQ(QToolTip::font().pointSize(), Gui::GetFont(Gui::FONT_APP_MONO).pointSize());
}

} // namespace
