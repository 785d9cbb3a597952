// The Edit commands: system variables and preferences by number or name, colours and fonts handed
// to every window, display formats by window name, and the configuration dialogs with their
// cancel mark.
#include "MainWindowSupport.h"

#include "app/ValueText.h"
#include "gui/data/RegisterWindow.h"
#include "gui/framework/Colors.h"
#include "gui/framework/Fonts.h"
#include "gui/main/SessionText.h"

using namespace Action;

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>

namespace {

// A window of the list that writes down what the main window hands to every window.
class CRecordingWindow : public CWindow
{
public:
    // It has no parent, and the fixture owns it as a plain member, so no parent widget deletes it.
    CRecordingWindow() : CWindow(nullptr, QStringLiteral("Recorder")) {}
    void SetPreference(int id, int value) override { preferences << QPair<int, int>(id, value); }
    // The colour is stored as its rgba value, so a wrong alpha shows up in a comparison as well as
    // a wrong hue.
    void SetColor(int id, QColor& color) override { colors << QPair<int, QRgb>(id, color.rgba()); }
    void SetFont(int id, QFont& font) override { fonts << QPair<int, QString>(id, font.family()); }
    void Repaint() override { ++repaints; }

    QList<QPair<int, int>> preferences;
    QList<QPair<int, QRgb>> colors;
    QList<QPair<int, QString>> fonts;
    int repaints = 0;
};

// Puts the recorder into the main window's own window list for each test, then takes it out and
// restores the settings the tests change.
class MainWindowEditTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        CMainWindowTestAccess::Windows(window).prepend(&recorder);
    }
    void TearDown() override
    {
        // The list holds the address of a fixture member, so the entry goes before the base class
        // tears down.
        CMainWindowTestAccess::Windows(window).removeAll(&recorder);
        // Colours, fonts and system variables are reached through global functions rather than the
        // fixture, so a changed value would carry over into the next test.
        Gui::ResetColor(Gui::COLOR_SYNTAX_COMMENT);
        Gui::RemoveFont(Gui::FONT_CONSOLE);
        for (int id : {VAR_HSS_SPEED, PREF_TAB_SPACING})
            SYSVAR_SetValue(SYSVAR_GetInfo(id), *SYSVAR_GetInfo(id)->defaultValue, false);
        SYSVAR_SetText(SYSVAR_GetInfo(VAR_BREAK_AT_THIS_SYMBOL), "main", 0);
        MainWindowTest::TearDown();
    }
    // A cancelled command leaves the integer 0 as its action's data. An empty QVariant does not
    // count as the mark, which is why the dialog test can clear the data first.
    static bool Cancelled(int id) { return Command(id)->data() == QVariant(0); }

    CRecordingWindow recorder;
};

// The rows run in order against one window, and the checks after the loop look at the state and
// the recorder's log that the whole table leaves behind.
TEST_F(MainWindowEditTest, SettingsByNumberOrNameReachEveryWindow)
{
    const int hss = VAR_HSS_SPEED;
    const struct
    {
        int id;
        QStringList args;
        const char* error;
        // Names come back in their listed form: both "14" and "vAR_hss_speed" return as
        // VAR_HSS_SPEED, and "#008000" returns as 0xFF008000. Rows that expect an error leave this
        // empty, and it is not compared.
        QStringList echoed; // the stored-back arguments after success
    } cases[] = {
        {CMD_EditSysVar, {"VAR_HSS_SPEED", "100 Hz"}, "", {"VAR_HSS_SPEED", "100 Hz"}},
        {CMD_EditSysVar, {"14", "1 kHz"}, "", {"VAR_HSS_SPEED", "1 kHz"}},
        {CMD_EditSysVar, {"vAR_hss_speed", "100 Hz"}, "", {"VAR_HSS_SPEED", "100 Hz"}},
        {CMD_EditSysVar, {"VAR_HSS_SPEED", "fast"}, "invalid parameter: fast", {}},
        {CMD_EditSysVar, {"VAR_NO_SUCH", "1"}, "unknown system variable: VAR_NO_SUCH", {}},
        {CMD_EditSysVar,
         {"VAR_BREAK_AT_THIS_SYMBOL", "not a symbol"},
         "",
         {"VAR_BREAK_AT_THIS_SYMBOL", "not a symbol"}},
        {CMD_EditPreference, {"3", "1"}, "unknown preference: 3", {}},
        {CMD_EditPreference, {"PREF_TAB_SPACING", "4"}, "", {"PREF_TAB_SPACING", "4"}},
        {CMD_EditColor, {"COLOR_SYNTAX_COMMENT", "#008000"}, "", {"COLOR_SYNTAX_COMMENT", "0xFF008000"}},
        {CMD_EditColor, {"COLOR_SYNTAX_COMMENT", "0x00FF0000"}, "", {"COLOR_SYNTAX_COMMENT", "0xFFFF0000"}},
        {CMD_EditColor, {"COLOR_SYNTAX_COMMENT", "no colour"}, "invalid parameter: no colour", {}},
        {CMD_EditColor, {"COLOR_NONE", "#008000"}, "unknown color: COLOR_NONE", {}},
        {CMD_EditFont, {"FONT_NO SUCH", "DejaVu Sans, 9pt"}, "unknown font: \"FONT_NO SUCH\"", {}},
        {CMD_EditFont,
         {"FONT_CONSOLE", "DejaVu Sans Mono,  10pt,  Bold"},
         "",
         {"FONT_CONSOLE", "DejaVu Sans Mono,  10pt,  Bold"}},
        {CMD_EditDisplayFormat, {"Registers", "7"}, "invalid parameter: 7", {}},
        {CMD_EditDisplayFormat, {"no_such_item", "DISPLAY_FORMAT_DEC"}, "unknown symbol: no_such_item", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(GetCommandName(c.id).toStdString() + " " + c.args.join(',').toStdString());
        EXPECT_EQ(RunCommand(c.id, c.args), QLatin1String(c.error));
        // An empty error text marks a row that must succeed.
        if (*c.error == 0) {
            EXPECT_EQ(GetArgs(c.id), c.echoed);
        }
    }
    // The accepted speeds were 100 Hz, 1 kHz and 100 Hz again; the rejected "fast" must leave the
    // last one in place.
    EXPECT_EQ(Session::SysVarValue(hss), 100u);
    EXPECT_EQ(Session::SysVarText(VAR_BREAK_AT_THIS_SYMBOL), "not a symbol");
    EXPECT_EQ(Session::SysVarValue(PREF_TAB_SPACING), 4u);
    // Only the preference edit arrives here. The system variable rows and the unknown preference 3
    // must not be handed on.
    EXPECT_EQ(recorder.preferences, (QList<QPair<int, int>>{{PREF_TAB_SPACING, 4}}));
    EXPECT_EQ(Gui::GetColorValue(Gui::COLOR_SYNTAX_COMMENT), 0xFFFF0000u);
    // Both accepted colours arrive in row order, and the rejected ones add nothing. 0x00FF0000
    // arrives as 0xFFFF0000, so a zero alpha becomes opaque.
    EXPECT_EQ(recorder.colors, (QList<QPair<int, QRgb>>{{Gui::COLOR_SYNTAX_COMMENT, 0xFF008000u},
                                                        {Gui::COLOR_SYNTAX_COMMENT, 0xFFFF0000u}}));
    // This is the total over the whole table, so an extra repaint from a rejected row would break
    // it.
    EXPECT_EQ(recorder.repaints, 3);
    // Every window gets all eleven fonts, the changed one among them.
    ASSERT_EQ(recorder.fonts.size(), Gui::FONT_COUNT);
    // Fonts arrive in id order, which lets the next check use FONT_CONSOLE as an index.
    for (int i = 0; i < Gui::FONT_COUNT; ++i)
        EXPECT_EQ(recorder.fonts[i].first, i);
    EXPECT_EQ(recorder.fonts[Gui::FONT_CONSOLE].second, "DejaVu Sans Mono");
}

TEST_F(MainWindowEditTest, DisplayFormatOfAWholeWindowByName)
{
    CRegisterWindow* registers = CRegisterWindow::GetInstance();
    // The spy must be connected before the command runs, or the signal would be missed.
    QSignalSpy changed(registers, &CWindow::DisplayFormatChanged);
    EXPECT_EQ(RunCommand(CMD_EditDisplayFormat, {"Registers", "DISPLAY_FORMAT_HEX"}), "");
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toInt(), DISPLAY_FORMAT_HEX);
    // The window comes from GetInstance, not from the fixture, so its format is put back by hand.
    registers->SetDisplayFormat(DISPLAY_FORMAT_AUTO);
}

TEST_F(MainWindowEditTest, DialogsLeaveTheCancelMarkWhenRejected)
{
    const struct
    {
        int id;
        const char* title;
    } cases[] = {
        {CMD_EditTarvoSettings, "Tarvo Settings"},          {CMD_EditTraceSettings, "Trace Configuration"},
        {CMD_EditDataGraphSettings, "Data Graph Settings"}, {CMD_EditPreferences, "Preferences"},
        {CMD_EditTerminalSettings, "Terminal Settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Clearing the data first proves that the mark comes from this run.
        Command(c.id)->setData(QVariant());
        // The answer is queued before the command, because the dialog opens while RunCommand is
        // still running.
        Script().ExpectDialog(QLatin1String(c.title), {Answer::Press(QDialogButtonBox::Cancel)});
        EXPECT_EQ(RunCommand(c.id), "");
        EXPECT_TRUE(Cancelled(c.id));
        // Nothing left pending means the expected dialog really appeared and used up its answer.
        EXPECT_EQ(Script().PendingCount(), 0);
    }

    // An accepted terminal dialog configures SWO with the speeds as frequency texts.
    CTriggerRecorder swo(CMD_SetSWO);
    Command(CMD_EditTerminalSettings)->setData(QVariant());
    const auto typeSpeeds = [](QDialog* dialog) {
        // Automatic clock selection is switched off before the speeds are typed, so the typed
        // values are the ones under test.
        for (const char* name : {"checkBoxAutoSelectCpuClock", "checkBoxAutoSelectSWOClock"})
            dialog->findChild<QCheckBox*>(QLatin1String(name))->setChecked(false);
        dialog->findChild<QComboBox*>(QStringLiteral("comboBoxCpuClock"))
            ->setEditText(QStringLiteral("72000000"));
        dialog->findChild<QComboBox*>(QStringLiteral("comboBoxSWOClock"))
            ->setEditText(QStringLiteral("4000000"));
    };
    // The answers are given in order: the fields are filled in first, then Ok is pressed.
    Script().ExpectDialog("Terminal Settings",
                          {Answer::Inspect(typeSpeeds), Answer::Press(QDialogButtonBox::Ok)});
    EXPECT_EQ(RunCommand(CMD_EditTerminalSettings), "");
    EXPECT_FALSE(Cancelled(CMD_EditTerminalSettings));
    // Exactly one trigger is expected, with the SWO speed ahead of the CPU clock: 4000000 becomes
    // "4 MHz" and 72000000 becomes "72 MHz".
    EXPECT_EQ(swo.args, (QList<QStringList>{{"0", "4 MHz", "72 MHz"}}));
}

} // namespace
