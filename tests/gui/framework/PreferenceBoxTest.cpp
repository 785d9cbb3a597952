// The colour, font and variable boxes with a page's ids: fills, bold marks, resets, dialogs
// through the prompter, and every change echoed by the console as the command it runs.
#include "ConsoleSupport.h"

#include "app/SysVar.h"
#include "gui/framework/ColorBox.h"
#include "gui/framework/ComboBox.h"
#include "gui/framework/FontBox.h"
#include "gui/framework/VariableBox.h"
#include "ui_ColorBox.h"
#include "ui_FontBox.h"
#include "ui_VariableBox.h"

#include <QCheckBox>
#include <QSettings>
#include <QVBoxLayout>

namespace {

// Puts the three boxes on one page under the console host. The tests work the child widgets
// through ui, then compare the state of the box, the stored preference and the echoed command. The
// raw pointers are not deleted here, as the Qt parents own the widgets.
class PreferenceBoxTest : public ConsoleHostTest
{
protected:
    void SetUp() override
    {
        // Has to run first, because the page takes the host as its parent.
        ConsoleHostTest::SetUp();
        // Qt::Window makes the page a window of its own although it has a parent, so it can be
        // shown and waited for by itself.
        page = new QWidget(host.get(), Qt::Window);
        auto* layout = new QVBoxLayout(page);
        colors = new CColorBox(page);
        fonts = new CFontBox(page);
        variables = new CVariableBox(page);
        for (QWidget* box :
             {static_cast<QWidget*>(colors), static_cast<QWidget*>(fonts), static_cast<QWidget*>(variables)})
            layout->addWidget(box);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
    }

    static QStringList Items(const QComboBox* combo) { return CComboBox::GetItemTexts(combo); }
    // Reads the weight from the font stored on the row and converts it to the scale the tests use,
    // where 50 is a normal row and 75 or 80 a marked one. A row with no stored font yields a
    // default QFont.
    static int Weight(const QComboBox* combo, int row)
    {
        return Gui::FromQtWeight(combo->itemData(row, Qt::FontRole).value<QFont>().weight());
    }
    // Takes the output gathered so far, so a call returns just the lines echoed since the previous
    // one. A test can therefore check one step at a time, and a forgotten call would mix an
    // earlier step into the next comparison.
    std::vector<std::string> Echoes()
    {
        std::vector<std::string> texts;
        for (const OutputLine& line : TakeOutput())
            texts.push_back(line.text.toStdString());
        return texts;
    }

    QWidget* page = nullptr;
    CColorBox* colors = nullptr;
    CFontBox* fonts = nullptr;
    CVariableBox* variables = nullptr;
};

TEST_F(PreferenceBoxTest, FillsSortColoursKeepFontOrderAndSkipUnknownVariables)
{
    // Ids past the table have one (empty) display name: one item, editing the id listed last.
    colors->SetColors({Gui::COLOR_LOGGING_USER, 50, Gui::COLOR_LOGGING_ERROR, 60});
    EXPECT_EQ(Items(colors->ui->comboBoxColor),
              (QStringList{"", "Console Text (Error)", "Console Text (User)"}));
    EXPECT_EQ(colors->GetColorIndex(), 60);
    // The user colour was passed first but sits in the last row, because rows are sorted by
    // display name. The id must be found through the sorted row and not through the position in
    // the given list.
    colors->ui->comboBoxColor->setCurrentIndex(2);
    EXPECT_EQ(colors->GetColorIndex(), int(Gui::COLOR_LOGGING_USER));

    // Fonts are not sorted: the console font stays ahead of the application font as given. The
    // item texts carry a leading blank.
    fonts->SetFontIds({Gui::FONT_CONSOLE, Gui::FONT_APP});
    EXPECT_EQ(Items(fonts->ui->comboBoxFont),
              (QStringList{QLatin1Char(' ') + QLatin1String(Gui::GetFontInfo(Gui::FONT_CONSOLE).displayName),
                           QLatin1Char(' ') + QLatin1String(Gui::GetFontInfo(Gui::FONT_APP).displayName)}));

    // Neither id is a known variable, so both frames end up hidden instead of showing empty
    // controls.
    variables->SetVariables({41, 99});
    EXPECT_TRUE(variables->checkBoxes.isEmpty());
    EXPECT_EQ(variables->ui->comboBoxName->count(), 0);
    EXPECT_TRUE(variables->ui->frameCheckboxes->isHidden());
    EXPECT_TRUE(variables->ui->frameVariables->isHidden());

    // An empty list must also clear what the earlier fill left behind, hence -1 in place of the
    // last selected id.
    colors->SetColors({});
    EXPECT_FALSE(colors->ui->comboBoxColor->isEnabled());
    EXPECT_FALSE(colors->ui->frameColorChooser->isEnabled());
    EXPECT_EQ(colors->GetColorIndex(), -1);
    // Filling the boxes and moving between colours is not a change, so no command may have been
    // run.
    EXPECT_TRUE(Echoes().empty());
}

TEST_F(PreferenceBoxTest, ChosenPaletteColourIsBoldUntilResetAndItsKeyGoesAtTheNextSave)
{
    const int id = Gui::COLOR_CHANGE_LEVEL_1_BG; // default: the palette's Base colour
    const QString key =
        QStringLiteral("AppData/Preferences/Colors/") + QLatin1String(Gui::GetColorInfo(id).name);
    colors->SetColors({Gui::COLOR_CHANGE_LEVEL_2_BG, id});
    // The id was given second but comes up in row 0, which the weight checks below rely on.
    ASSERT_EQ(colors->GetColorIndex(), id);
    EXPECT_EQ(Weight(colors->ui->comboBoxColor, 0), 50);
    EXPECT_FALSE(colors->ui->buttonResetColor->isEnabled());

    // The answer is queued before the click, since the click runs the dialog and returns only when
    // it is closed.
    CScriptedPrompter::Get().ExpectDialog(QStringLiteral("Color"),
                                          {Answer::PickColor(QColor(0x12, 0x34, 0x56))});
    colors->ui->buttonSelectColor->click();
    // The value is alpha, red, green, blue from the top byte down: an opaque 0x12, 0x34, 0x56
    // gives 0xFF123456.
    EXPECT_EQ(Gui::GetPrefColorValue(id), 0xFF123456u);
    EXPECT_EQ(Gui::GetColorValue(id), 0xFF123456u);
    EXPECT_EQ(Weight(colors->ui->comboBoxColor, 0), 75);
    EXPECT_TRUE(colors->ui->buttonResetColor->isEnabled());
    EXPECT_EQ(colors->ui->editBoxColor->palette().color(colors->ui->editBoxColor->backgroundRole()),
              QColor(0x12, 0x34, 0x56));
    Gui::SavePreferences();
    EXPECT_TRUE(QSettings().contains(key));

    // Reset takes effect at once in the box and in the modified state, while the stored key is
    // checked only after the next save.
    colors->ui->buttonResetColor->click();
    EXPECT_EQ(Weight(colors->ui->comboBoxColor, 0), 50);
    EXPECT_FALSE(colors->ui->buttonResetColor->isEnabled());
    EXPECT_FALSE(Gui::IsColorModified(unsigned(id)));
    Gui::SavePreferences();
    EXPECT_FALSE(QSettings().contains(key));

    // The reset is echoed as an ordinary edit that names the default colour, so the expected text
    // is built from the palette's current base colour and not from a fixed value.
    const QString base = Gui::GetBaseColor().name();
    EXPECT_EQ(Echoes(), (std::vector<std::string>{
                            "Edit.Color (COLOR_CHANGE_LEVEL_1_BG, \"#123456\");",
                            ("Edit.Color (COLOR_CHANGE_LEVEL_1_BG, \"" + base + "\");").toStdString()}));
}

TEST_F(PreferenceBoxTest, FontAtDefaultHasNoResetUntilOneIsChosen)
{
    // Drops font preferences that may already be set, so both rows start at their defaults and the
    // reset button starts disabled.
    Gui::RemoveFont(Gui::FONT_CONSOLE);
    Gui::RemoveFont(Gui::FONT_APP);
    fonts->SetFontIds({Gui::FONT_CONSOLE, Gui::FONT_APP});
    EXPECT_FALSE(fonts->ui->buttonResetFont->isEnabled());
    EXPECT_EQ(Weight(fonts->ui->comboBoxFont, 0), 50);
    EXPECT_EQ(Weight(fonts->ui->comboBoxFont, 1), 50);
    EXPECT_EQ(fonts->ui->editBoxFont->text(), QLatin1Char(' ') + Gui::GetFontText(Gui::FONT_CONSOLE));

    QFont chosen(QStringLiteral("DejaVu Sans Mono"));
    chosen.setPointSize(13);
    CScriptedPrompter::Get().ExpectDialog(QStringLiteral("Font"), {Answer::PickFont(chosen)});
    fonts->ui->buttonSelectFont->click();
    EXPECT_TRUE(Gui::HasPreferenceFont(Gui::FONT_CONSOLE));
    // Only the row of the edited font is marked; the other stays at 50.
    EXPECT_EQ(Weight(fonts->ui->comboBoxFont, 0), 80);
    EXPECT_EQ(Weight(fonts->ui->comboBoxFont, 1), 50);
    EXPECT_TRUE(fonts->ui->buttonResetFont->isEnabled());
    // Has to be read before the reset, because afterwards the same call returns the default font,
    // and the echoes below need both texts. Blanks are collapsed with simplified() to match the
    // form in the command.
    const QString text = Gui::GetFontText(Gui::FONT_CONSOLE).simplified();
    EXPECT_TRUE(text.contains(QLatin1String("13pt"))) << text.toStdString();

    fonts->ui->buttonResetFont->click();
    EXPECT_FALSE(Gui::HasPreferenceFont(Gui::FONT_CONSOLE));
    EXPECT_FALSE(fonts->ui->buttonResetFont->isEnabled());
    EXPECT_EQ(Weight(fonts->ui->comboBoxFont, 0), 50);
    EXPECT_EQ(Echoes(),
              (std::vector<std::string>{
                  ("Edit.Font (FONT_CONSOLE, \"" + text + "\");").toStdString(),
                  ("Edit.Font (FONT_CONSOLE, \"" + Gui::GetFontText(Gui::FONT_CONSOLE).simplified() + "\");")
                      .toStdString()}));
}

TEST_F(PreferenceBoxTest, VariablesRunEditPreferenceOnlyForRealChanges)
{
    const SYSVAR_INFO* frequency = SYSVAR_GetInfo(PREF_LINE_NUMBER_FREQ);
    const SYSVAR_INFO* tabs = SYSVAR_GetInfo(PREF_TAB_SPACING);
    const SYSVAR_INFO* sidebar = SYSVAR_GetInfo(PREF_SHOW_SIDEBAR_SRC);
    // Fixed starting values make the later steps predictable: frequency is away from its first
    // choice, tabs is at its first choice and the sidebar is off.
    SYSVAR_SetValue(frequency, 2, true); // "All Lines", the third choice
    SYSVAR_SetValue(tabs, SYSVAR_GetChoiceValues(tabs).front(), true);
    SYSVAR_SetValue(sidebar, 0, true);
    // The arguments as the box hands them over, before the formatter of the echo reads them.
    QStringList sent;
    // The separator shows where one argument ends and the next begins, which the echoed command no
    // longer tells for a value with blanks.
    QObject::connect(host.get(), &CWindow::ActionTriggered, host.get(), [&](QAction* action) {
        if (action == host->actionEditPreference)
            sent.append(action->data().toStringList().join(QLatin1Char('|')));
    });

    // The sidebar variable becomes a check box and the two with several choices share the name
    // list. Id 41 is unknown and is left out, so one check box and two names remain.
    variables->SetVariables({PREF_LINE_NUMBER_FREQ, PREF_SHOW_SIDEBAR_SRC, 41, PREF_TAB_SPACING});
    ASSERT_EQ(variables->checkBoxes.size(), 1);
    QCheckBox* box = variables->checkBoxes.firstKey();
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(Items(variables->ui->comboBoxName), (QStringList{" Line number frequency", " Tab Spacing"}));
    EXPECT_EQ(variables->ui->comboBoxValue->currentText(), QStringLiteral("All Lines"));
    EXPECT_TRUE(Echoes().empty()); // filling applies nothing

    variables->ui->comboBoxName->setCurrentIndex(1); // at its first choice: nothing to apply
    EXPECT_TRUE(Echoes().empty());
    variables->ui->comboBoxName->setCurrentIndex(0); // at another choice: applied as it is
    EXPECT_EQ(Echoes(), (std::vector<std::string>{"Edit.Preference (PREF_LINE_NUMBER_FREQ, All Lines);"}));

    // Row 1 is the second choice, "Current Line", with value 1. Both the live value and the saved
    // one must follow.
    variables->ui->comboBoxValue->setCurrentIndex(1);
    U32 value = 0;
    ASSERT_EQ(SYSVAR_GetValue(frequency, &value), 0);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(frequency->saved->load(), 1u);
    EXPECT_TRUE(variables->ui->buttonReset->isEnabled());
    // Brings back value 2, which the variable had when the box was filled, and leaves nothing more
    // to reset.
    variables->ui->buttonReset->click();
    ASSERT_EQ(SYSVAR_GetValue(frequency, &value), 0);
    EXPECT_EQ(value, 2u);
    EXPECT_FALSE(variables->ui->buttonReset->isEnabled());

    box->click();
    EXPECT_EQ(sidebar->saved->load(), 1u);
    // One echo each for the chosen value, the reset and the check box. The list of sent arguments
    // was never emptied, so it also holds the first "All Lines" and has four entries.
    EXPECT_EQ(Echoes().size(), 3u);
    // A value with a blank goes quoted.
    EXPECT_EQ(sent,
              (QStringList{"PREF_LINE_NUMBER_FREQ|\"All Lines\"", "PREF_LINE_NUMBER_FREQ|\"Current Line\"",
                           "PREF_LINE_NUMBER_FREQ|\"All Lines\"", "PREF_SHOW_SIDEBAR_SRC|yes"}));
}

TEST(ComboBoxFrame, ItemTextsAndCurrentIcon)
{
    // A null combo box gives an empty list.
    EXPECT_TRUE(CComboBox::GetItemTexts(nullptr).isEmpty());
    QComboBox combo;
    combo.addItem(Gui::GetIcon(QStringLiteral("broom.png")), QStringLiteral("one"));
    combo.addItem(QStringLiteral("two"));
    EXPECT_EQ(CComboBox::GetItemTexts(&combo), (QStringList{"one", "two"}));
    CComboBox frame(&combo);
    frame.OnCurrentIndexChanged(0);
    EXPECT_FALSE(frame.GetPixmap().isNull());
    // The combo's own current row is still 0 here, so the pixmap must follow the row passed in.
    // Row 1 has no icon, and the one from row 0 must not linger.
    frame.OnCurrentIndexChanged(1);
    EXPECT_TRUE(frame.GetPixmap().isNull());
}

TEST_F(PreferenceBoxTest, RenderBoxesFilledFromAPage)
{
    colors->SetColors({Gui::COLOR_LOGGING_SCRIPT, Gui::COLOR_LOGGING_USER, Gui::COLOR_LOGGING_ERROR,
                       Gui::COLOR_LOGGING_TARVO});
    // Changes one colour so that the picture shows a marked row beside unmarked ones.
    colors->SetColor(Gui::COLOR_LOGGING_ERROR, QColor(0xCC, 0x00, 0x00));
    colors->ui->comboBoxColor->setCurrentIndex(1);
    fonts->SetFontIds({Gui::FONT_APP, Gui::FONT_CONSOLE});
    variables->SetVariables(
        {PREF_SHOW_LINE_NUMBERS, PREF_SHOW_SIDEBAR_SRC, PREF_LINE_NUMBER_FREQ, PREF_TAB_SPACING});
    page->resize(520, 330);
    // Lets the pending resize and layout events run before the picture is taken.
    QCoreApplication::processEvents();
    EXPECT_FALSE(SaveWidgetPng(page, QStringLiteral("PreferenceBoxes")).isEmpty());
    // Discards what the steps above have echoed, as the text is not checked here.
    TakeOutput();
}

} // namespace
