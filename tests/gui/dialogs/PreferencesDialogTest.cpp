// The preferences dialog: the page it opens on, the title row, the rows each page's boxes show,
// changes applied at once, and closing itself when the application font changes.
#include "GuiTest.h"
#include "ScopedSetting.h"
#include "ScriptedPrompter.h"
#include "expr/QtPrint.h"
#include "gui/source/CommandStubs.h"

#include "app/SysVar.h"
#include "gui/dialogs/PreferencesDialog.h"
#include "gui/framework/ColorBox.h"
#include "gui/framework/Colors.h"
#include "gui/framework/FontBox.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/VariableBox.h"
#include "ui_ColorBox.h"
#include "ui_FontBox.h"
#include "ui_PreferencesDialog.h"
#include "ui_VariableBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace Gui;

// The setting holds the page id as text or as a number: the tests below write "5" as well as a
// plain 9, and both are honoured.
constexpr char kRecentPageKey[] = "AppData/PreferencesDialog/RecentPageID";

// Counts the application-font changes that reach the application.
class FontChangeCounter : public QObject
{
public:
    // An event filter on the application object also sees events bound for other objects in the
    // thread. QObject removes the filter by itself when the counter is destroyed.
    FontChangeCounter() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Widgets receive the same event type, so without the check on the receiver one font
        // change would be counted once per widget as well.
        if (watched == qApp && event->type() == QEvent::ApplicationFontChange) ++count;
        // False passes the event on. Returning true would swallow the font change, and the dialog
        // under test could not react to it.
        return false;
    }
    int count = 0;
};

// Each test queues the answers for the dialog with the scripted prompter first and then runs the
// dialog, because Run only returns once the dialog has closed. The results are read from the
// widgets of the dialog, from the settings, or from variables filled by an Inspect step while the
// dialog was open.
class PreferencesDialogTest : public ::testing::Test
{
protected:
    // The application font belongs to the whole process. A test that leaves a bigger one behind
    // would break the width check of the next test, which assumes the small font at the start.
    void TearDown() override { Gui::SetFont(FONT_APP, Gui::GetSmallFont(), false); }

    static CScriptedPrompter& Script() { return CScriptedPrompter::Get(); }
    // Runs a dialog whose caller made the page current, as the main window does.
    static void RunOnPage(CPreferencesDialog& dialog, int page)
    {
        // An id without a tree item leaves the current page of the dialog alone. The selection is
        // made before Run, so a valid stored page can still override it.
        if (QTreeWidgetItem* item = dialog.FindPageItem(page)) dialog.ui->treeWidget->setCurrentItem(item);
        // Run gives false however the dialog ends in these tests: by Cancel, by OK, or by closing
        // itself after a font change.
        EXPECT_FALSE(dialog.Run());
    }
    static int CurrentPage(const CPreferencesDialog& dialog)
    {
        // Read from the tree selection, not from the stacked widget, so a test can compare the two
        // independently.
        return CPreferencesDialog::GetPageId(dialog.ui->treeWidget->currentItem());
    }
    // Recomputes the width the dialog should take for a font, so that the tests need no fixed
    // pixel numbers, which would differ between machines. With a widest title of 113 pixels the
    // tree gets 113 + 90 = 203, the page area int(446.6) = 446, and the result is 203 + 446 + 50 =
    // 699.
    static int ExpectedWidth(const QFont& font)
    {
        const QFontMetrics metrics(font);
        int widest = 0;
        // Only the widest text counts, so a title used in both groups needs to stand here once. A
        // new or renamed page title has to be added, or the expected width may come out too small.
        for (const char* title : {"General", "Application", "Source Viewer", "Disassembly Window",
                                  "Functions Window", "Terminal Window", "Table Windows", "Appearance"})
            widest = std::max(widest, metrics.horizontalAdvance(QLatin1String(title)));
        const int tree = widest + 90;
        return tree + int(tree * 2.2) + 50;
    }

    // As a member it is created before the test body and destroyed after TearDown, so it covers
    // the whole life of every dialog a test makes.
    ScopedSetting recentPage{QLatin1String(kRecentPageKey)};
};

// The page the caller selects is always 8, and 8 is expected only for the stored "99". Each other
// case therefore shows that the dialog replaced the choice of the caller.
TEST_F(PreferencesDialogTest, OpensOnTheStoredPageElseFirstRunPageElseTheCallers)
{
    const struct
    {
        const char* stored; // null: nothing stored
        // Compared three times: with the id of the selected tree item, with the index of the
        // stacked widget, and with the number stored after the run.
        int shown;
    } cases[] = {
        {nullptr, 1},      // first run: General / Application
        {"5", 5},          // the page of the last run
        {"11", 11},        //
        {"99", 8},         // no page: the caller's page stays
        {"-1", 1},         // no unsigned number: as never stored
        {"0x3", 1},        // stored in decimal only
        {"0", 0},          // a group page
        {"4294967295", 1}, // the default word itself
    };
    for (const auto& c : cases) {
        // The first case has no text, so it gets a readable name in the trace.
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        QSettings settings;
        if (c.stored)
            settings.setValue(QLatin1String(kRecentPageKey), QLatin1String(c.stored));
        else
            settings.remove(QLatin1String(kRecentPageKey));
        // The stored value has to be in place before the dialog of this case is built and run.
        settings.sync();
        // No case expects -1, so the comparison after the run also fails if the Inspect step was
        // never reached.
        int shown = -1;
        {
            // The inner scope destroys the dialog before the stored page is read back.
            CPreferencesDialog dialog;
            // The answers are used in order: the page is looked at while the dialog is open, and
            // only then is Cancel pressed. The lambda holds references to locals, which is fine
            // because it runs inside RunOnPage below.
            Script().ExpectDialog(QStringLiteral("Preferences"),
                                  {Answer::Inspect([&](QDialog*) {
                                       shown = CurrentPage(dialog);
                                       EXPECT_EQ(dialog.ui->stackedWidget->currentIndex(), c.shown);
                                   }),
                                   Answer::Press(QDialogButtonBox::Cancel)});
            RunOnPage(dialog, 8);
        }
        EXPECT_EQ(shown, c.shown);
        // The page shown is stored for the next run.
        EXPECT_EQ(QSettings().value(QLatin1String(kRecentPageKey)).toInt(), c.shown);
    }
}

// GetPageId and FindPageItem must be inverses for the real items, and the ids must equal the
// indexes of the stacked widget, since selecting an item switches to the page of that number.
TEST_F(PreferencesDialogTest, PageIdsByTreeTextsAndTheTitleRow)
{
    CPreferencesDialog dialog;
    QStringList walked;
    // The iterator visits a group before its children, from top to bottom. The joined ids
    // therefore prove that the pages are numbered in the order the tree shows them.
    for (QTreeWidgetItemIterator it(dialog.ui->treeWidget); *it != nullptr; ++it) {
        const int id = CPreferencesDialog::GetPageId(*it);
        walked << QString::number(id);
        EXPECT_EQ(dialog.FindPageItem(id), *it);
        EXPECT_FALSE((*it)->icon(0).isNull());
    }
    EXPECT_EQ(walked.join(','), "0,1,2,3,4,5,6,7,8,9,10,11");
    // One past the last id and one below the first: both give null, which RunOnPage relies on for
    // its check.
    EXPECT_EQ(dialog.FindPageItem(12), nullptr);
    EXPECT_EQ(dialog.FindPageItem(-1), nullptr);

    // Unknown names fall back to their group; an unknown group is no page.
    QTreeWidgetItem other(QStringList{"Other"});
    // "Application" is a known title, but the group above it is not, so the result is -1. The
    // child text alone never decides the page. The children are declared after their parents, so
    // they are destroyed first and detach themselves; a parent deletes the children it still has,
    // which must not happen to objects on the stack.
    QTreeWidgetItem otherChild(&other, QStringList{"Application"});
    QTreeWidgetItem general(QStringList{"General"});
    QTreeWidgetItem generalChild(&general, QStringList{"Fonts"});
    // "Functions Window" is among the titles ExpectedWidth lists, yet below Appearance it gives 7,
    // the group itself. The same text can thus mean different things in different groups.
    QTreeWidgetItem appearanceChild(dialog.FindPageItem(7), QStringList{"Functions Window"});
    EXPECT_EQ(CPreferencesDialog::GetPageId(&other), -1);
    EXPECT_EQ(CPreferencesDialog::GetPageId(&otherChild), -1);
    EXPECT_EQ(CPreferencesDialog::GetPageId(&generalChild), 0);
    EXPECT_EQ(CPreferencesDialog::GetPageId(&appearanceChild), 7);
    EXPECT_EQ(CPreferencesDialog::GetPageId(nullptr), -1);
    // Takes the extra item out of the real tree before the pages are stepped through. It lives on
    // the stack, so the tree must not be left owning it.
    dialog.FindPageItem(7)->removeChild(&appearanceChild);

    const struct
    {
        int page;
        const char* title1;
        const char* title2;
        // The separator stands between the two titles, so it is expected only where the second one
        // has text.
        bool separator;
    } rows[] = {
        {0, "General", "", false},
        {3, "General", "Disassembly Window", true},
        {7, "Appearance", "", false},
        {11, "Appearance", "Table Windows", true},
    };
    // isVisible is true only if the parents are shown too, so without this the separator checks
    // for pages 3 and 11 would fail.
    dialog.show();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.page);
        dialog.ui->treeWidget->setCurrentItem(dialog.FindPageItem(r.page));
        EXPECT_EQ(dialog.ui->stackedWidget->currentIndex(), r.page);
        EXPECT_EQ(dialog.ui->labelTitle1->text(), r.title1);
        EXPECT_EQ(dialog.ui->labelTitle2->text(), r.title2);
        EXPECT_EQ(dialog.ui->labelSeparator->isVisible(), r.separator);
        // isHidden asks whether the label itself was hidden, independent of its parents, so this
        // cannot pass merely because the dialog is not shown.
        EXPECT_TRUE(dialog.ui->labelPixmap->isHidden());
    }
    // The group pages are empty.
    for (int page : {0, 7})
        EXPECT_TRUE(dialog.ui->stackedWidget->widget(page)->findChildren<QGroupBox*>().isEmpty());
    // A tree item of no page leaves the page shown.
    dialog.ui->treeWidget->setCurrentItem(dialog.FindPageItem(9));
    // Passing the tree as parent adds the item at top level and hands over ownership, so nothing
    // here deletes it. Its text is no known group, hence no page.
    auto* stray = new QTreeWidgetItem(dialog.ui->treeWidget, QStringList{"Stray"});
    dialog.ui->treeWidget->setCurrentItem(stray);
    // Still the page selected before the stray item: both the stack and the title row ignore a
    // selection without a page.
    EXPECT_EQ(dialog.ui->stackedWidget->currentIndex(), 9);
    EXPECT_EQ(dialog.ui->labelTitle2->text(), "Source Viewer");
    EXPECT_EQ(dialog.ui->labelSeparator->font().family(), Gui::HostFamily(QStringLiteral("Courier")));
}

// The table is the full inventory of the dialog: a preference, font or color added to a page must
// be added here as well. The test collects the ids from the boxes of each page and compares them
// as lists, so a missing, an extra and a doubled entry all fail.
TEST_F(PreferencesDialogTest, EachPageShowsExactlyItsRows)
{
    const struct
    {
        int page;
        QList<int> variables;
        QList<int> fonts;
        QList<int> colors;
        // Empty for a page without a box of variables.
        const char* variableTitle;
    } pages[] = {
        {0, {}, {}, {}, ""},
        {1,
         {PREF_START_WITH_MOST_RECENT_PROJ, PREF_SHOW_PROGBAR_WHILE_RUNNING, PREF_DIALOG_SHOW_DNSA},
         {},
         {},
         "Options"},
        {2,
         {PREF_SHOW_LINE_NUMBERS, PREF_SHOW_SIDEBAR_SRC, PREF_SHOW_EXPANSION_BAR, PREF_SHOW_SRC_CODE_PROFILE,
          PREF_LOCK_HEADER_BAR, PREF_INDENT_INLINE_ASSEMBLY, PREF_TAB_SPACING, PREF_LINE_NUMBER_FREQ},
         {},
         {},
         "Options"},
        {3,
         {PREF_ASM_SHOW_SOURCE, PREF_ASM_SHOW_LABELS, PREF_SHOW_SIDEBAR_ASM, PREF_SHOW_ASM_CODE_PROFILE},
         {},
         {},
         "Options"},
        {4, {PREF_PREPEND_FUNC_CLASS_NAMES}, {}, {}, "Options"},
        {5, {PREF_TERMINAL_NO_CONTROL_CHARS}, {}, {}, "Options"},
        {6,
         {PREF_SHOW_CHAR_TEXT, PREF_SHOW_SHORT_TEXT, PREF_SHOW_INT_TEXT, PREF_SHOW_CHAR_PTR_TEXT,
          PREF_SHOW_SHORT_PTR_TEXT, PREF_SHOW_INT_PTR_TEXT},
         {},
         {},
         "Show Character Value"},
        {7, {}, {}, {}, ""},
        {8,
         {PREF_SHOW_SYMBOL_ICONS},
         {FONT_APP, FONT_APP_MONO},
         {COLOR_HIGHLIGHT_LIGHT, COLOR_HIGHLIGHT_DARK, COLOR_PC_BACKTRACE, COLOR_LOGGING_ERROR,
          COLOR_LOGGING_SCRIPT, COLOR_LOGGING_USER, COLOR_LOGGING_TARVO, COLOR_EXEC_PROFILE_GOOD_INSTR,
          COLOR_EXEC_PROFILE_BAD_INSTR},
         "Options"},
        {9,
         {},
         {FONT_SRC_CODE, FONT_SRC_ASM_CODE, FONT_LINE_NUMBERS, FONT_EXEC_COUNTERS},
         {COLOR_CALL_SITE_ACTIVE, COLOR_CALL_SITE_INACTIVE, COLOR_INLINE_ASM_BACKG,
          COLOR_INLINE_ASM_BACKG_ALTERNATE, COLOR_PC_ACTIVE, COLOR_PC_INACTIVE, COLOR_SYNTAX_KEYWORD,
          COLOR_SYNTAX_DIRECTIVE, COLOR_SYNTAX_STRING, COLOR_SYNTAX_COMMENT, COLOR_SYNTAX_TEXT},
         ""},
        {10,
         {},
         {FONT_ASM_CODE, FONT_EXEC_COUNTERS},
         {COLOR_SYNTAX_IMMEDIATE, COLOR_SYNTAX_INTEGER, COLOR_SYNTAX_LABEL, COLOR_SYNTAX_MNEMONIC,
          COLOR_SYNTAX_REGNAME, COLOR_ASM_LABEL_BACKG},
         ""},
        {11,
         {},
         {FONT_ITEM_NAME, FONT_ITEM_VALUE},
         {COLOR_CHANGE_LEVEL_1_BG, COLOR_CHANGE_LEVEL_2_BG, COLOR_CHANGE_LEVEL_3_BG, COLOR_CHANGE_LEVEL_1_FG,
          COLOR_CHANGE_LEVEL_2_FG, COLOR_CHANGE_LEVEL_3_FG, COLOR_TABLE_GRID_LINES, COLOR_SYMBOL_GLOBAL_VAR,
          COLOR_SYMBOL_LOCAL_VAR, COLOR_SYMBOL_CONSTANT, COLOR_SYMBOL_MEMBER, COLOR_SYMBOL_FUNCTION,
          COLOR_PROGRESS_BAR_PROGRESS, COLOR_PROGRESS_BAR_REMAINING, COLOR_TABLE_ITEM_INACTIVE},
         ""},
    };
    CPreferencesDialog dialog;
    // An assertion that ends the test, because widget() returns null for an index out of range and
    // the loop below uses the result unchecked.
    ASSERT_EQ(dialog.ui->stackedWidget->count(), 12);
    QList<int> everyVariable;
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        QWidget* page = dialog.ui->stackedWidget->widget(p.page);
        // Variables by index: check boxes and the name combo together, in the order shown.
        QList<int> variables;
        // Stays null on a page without such a box. A null QString compares equal to the empty
        // title the table has there.
        QString variableTitle;
        for (CVariableBox* box : page->findChildren<CVariableBox*>()) {
            variableTitle = box->title();
            // A check box that is missing from the map adds -1, so it shows up as a difference
            // instead of being skipped silently.
            for (QCheckBox* check : box->ui->frameCheckboxes->findChildren<QCheckBox*>())
                variables << box->checkBoxes.value(check, -1);
            for (int i = 0; i < box->ui->comboBoxName->count(); ++i)
                variables << box->ui->comboBoxName->itemData(i).toInt();
        }
        QList<int> expected = p.variables;
        // The ids come from two kinds of widgets, so the order found is not the order of the
        // table. Sorting both sides keeps duplicates, which would still be noticed.
        std::sort(expected.begin(), expected.end());
        std::sort(variables.begin(), variables.end());
        EXPECT_EQ(variables, expected);
        EXPECT_EQ(variableTitle, p.variableTitle);
        everyVariable << variables;

        // Unlike preferences, a font may stand on several pages: FONT_EXEC_COUNTERS is on 9 and on
        // 10. That is why only the variables are collected across pages.
        QList<int> fonts;
        for (CFontBox* box : page->findChildren<CFontBox*>()) {
            EXPECT_EQ(box->title(), "Fonts");
            for (int i = 0; i < box->ui->comboBoxFont->count(); ++i)
                fonts << box->ui->comboBoxFont->itemData(i).toInt();
        }
        EXPECT_EQ(fonts, p.fonts); // in the page's order

        QList<int> colors;
        for (CColorBox* box : page->findChildren<CColorBox*>()) {
            EXPECT_EQ(box->title(), "Colors");
            for (int i = 0; i < box->ui->comboBoxColor->count(); ++i)
                colors << box->ui->comboBoxColor->itemData(i).toInt();
        }
        QList<int> expectedColors = p.colors;
        std::sort(expectedColors.begin(), expectedColors.end());
        std::sort(colors.begin(), colors.end());
        EXPECT_EQ(colors, expectedColors); // sorted by display name in the box
    }
    // Every preference on exactly one page.
    std::sort(everyVariable.begin(), everyVariable.end());
    // The preferences are taken as one gapless range of ids ending before SYSVAR_COUNT. Comparing
    // sorted lists finds a preference on no page as well as one on two pages.
    QList<int> preferences;
    for (int id = SYSVAR_FIRST_PREF; id < SYSVAR_COUNT; ++id)
        preferences << id;
    EXPECT_EQ(everyVariable, preferences);
}

// The tick must have taken effect by itself, since the dialog is then left through Cancel and the
// preference is still expected to be on.
TEST_F(PreferencesDialogTest, ChangesRunAtOnceAndCancelKeepsThem)
{
    const SYSVAR_INFO* info = SYSVAR_GetInfo(PREF_SHOW_PROGBAR_WHILE_RUNNING);
    // Starts from 0, so that the tick below is a real change to "yes" whatever an earlier test
    // left.
    SYSVAR_SetValue(info, 0, true);
    CCommandStubs stubs({{Action::CMD_EditPreference, "Edit.Preference"}});
    // Page 1 holds the check box. The caller passes 8, so the stored page is what brings the box
    // to the front.
    QSettings().setValue(QLatin1String(kRecentPageKey), 1);
    {
        CPreferencesDialog dialog;
        Script().ExpectDialog(QStringLiteral("Preferences"),
                              {Answer::Tick(QStringLiteral("Show progress bar while running")),
                               Answer::Press(QDialogButtonBox::Cancel)});
        RunOnPage(dialog, 8);
        EXPECT_EQ(dialog.GetResult(), 0);
        EXPECT_FALSE(dialog.IsFontChanged());
    }
    // Comparing the whole list also shows that opening and cancelling the dialog ran no further
    // command.
    EXPECT_EQ(stubs.ran, QStringList{"Edit.Preference PREF_SHOW_PROGBAR_WHILE_RUNNING,yes"});
    EXPECT_TRUE(SYSVAR_IsOn(PREF_SHOW_PROGBAR_WHILE_RUNNING));
    // The value outlives the dialog and the test, so it is set back to 0.
    SYSVAR_SetValue(info, 0, true);
}

TEST_F(PreferencesDialogTest, ApplicationFontChangeClosesTheDialogAndShowingChangesNone)
{
    QSettings().setValue(QLatin1String(kRecentPageKey), 9);
    // Created before the dialog, so that a font change caused by building it would be counted.
    FontChangeCounter changes;
    QFont bigger = Gui::GetFont(FONT_APP);
    bigger.setPointSize(bigger.pointSize() + 5);
    int widthBefore = 0;
    {
        CPreferencesDialog dialog;
        // No button is queued after the Inspect step: the dialog has to end by itself once the
        // font has changed.
        Script().ExpectDialog(QStringLiteral("Preferences"), {Answer::Inspect([&](QDialog*) {
                                  // Building and showing changed no application font.
                                  EXPECT_EQ(changes.count, 0);
                                  EXPECT_FALSE(dialog.IsFontChanged());
                                  // Taken before the font is changed, so it belongs to the small
                                  // font.
                                  widthBefore = dialog.width();
                                  Gui::SetFont(FONT_APP, bigger, false);
                                  // The change reaches the widgets as a posted event.
                                  QCoreApplication::sendPostedEvents();
                                  EXPECT_FALSE(dialog.isVisible());
                              })});
        RunOnPage(dialog, 8);
        EXPECT_TRUE(dialog.IsFontChanged());
        // Closing because of the font does not lose the page, so the caller can open a new dialog
        // on the same one.
        EXPECT_EQ(CurrentPage(dialog), 9);
    }
    EXPECT_EQ(widthBefore, ExpectedWidth(Gui::GetSmallFont()));
    EXPECT_EQ(changes.count, 1);

    // Opened again, it keeps the page and widens for the new font, whatever size it had.
    CPreferencesDialog again;
    // A size unlike the expected one, to show that opening computes the width anew instead of
    // keeping what was set.
    again.resize(300, 200);
    int widthAfter = 0;
    Script().ExpectDialog(QStringLiteral("Preferences"), {Answer::Inspect([&](QDialog* shown) {
                                                              widthAfter = shown->width();
                                                              EXPECT_EQ(CurrentPage(again), 9);
                                                          }),
                                                          Answer::Press(QDialogButtonBox::Ok)});
    RunOnPage(again, 8);
    // The flag belongs to one dialog object. The second dialog starts without it although the
    // bigger font is still in use.
    EXPECT_FALSE(again.IsFontChanged());
    EXPECT_EQ(widthAfter, ExpectedWidth(bigger));
    EXPECT_GT(widthAfter, widthBefore);
    // Still the one change made by the test, so the second dialog did not set the application font
    // again.
    EXPECT_EQ(changes.count, 1);
}

} // namespace
