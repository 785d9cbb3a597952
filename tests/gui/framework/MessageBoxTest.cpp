/*
 * Tests the program's message boxes without a user. A test first scripts a dialog with
 * ExpectDialog, giving a text to expect and the actions to run on the box, and then calls the
 * MsgBox function that shows it and checks the result: 1 for Yes, 0 for No, 2 for Cancel or
 * Escape. Boxes that may be silenced keep their state outside the object, either for the run or in
 * QSettings, so the fixture clears both before each test and replaces the clock with a variable
 * that the tests move by hand.
 */
#include "ScriptedPrompter.h"

#include "app/SysVar.h"
#include "app/TextUtil.h"
#include "gui/framework/MessageBox.h"
#include "ui_MessageBox.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// Current time in milliseconds as the message box sees it. It is a global so that the clock lambda
// can read it without a capture.
qint64 g_now = 0;

// The words that follow "Clear" or "Clear all" in the clear question, returned for whatever action
// is asked about.
QString g_postfix;

// Gives each test the default preferences, no remembered answers, a fixed time and an empty
// postfix.
class MessageBoxTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SYSVAR_ResetDefaults(); // as the main window does at start-up
        CMessageBox::ClearRunAnswers();
        // Timed records are stored in the settings and outlive the process, so one left by an
        // earlier run could suppress a box that a test expects.
        QSettings().remove(QStringLiteral("AppData/MessageBox"));
        g_now = 1'700'000'000'000;
        CMessageBox::SetClock([] { return g_now; });
        MsgBox::SetClearPostfixLookup([](QAction*) { return g_postfix; });
        g_postfix.clear();
    }
    void TearDown() override
    {
        // The hooks read this file's globals, so they are taken out again before other tests run
        // in the same process.
        CMessageBox::SetClock(nullptr);
        MsgBox::SetClearPostfixLookup(nullptr);
        CMessageBox::ClearRunAnswers();
    }
};

// What a shown box looked like.
struct Seen
{
    QString title;
    QString text;
    bool iconShown = false;
    bool checkShown = false;
    QStringList buttons;
};

// Builds an action that copies the box's state into seen. It has to come before the action that
// presses a button, since isVisible() is true only while the box is on screen. The reference is
// kept, so seen must outlive the prompt, and buttons are appended, so each box needs a fresh Seen.
DialogAction Look(Seen& seen)
{
    return [&seen](QDialog* dialog) {
        // The cast is unchecked, so this action may be used only for prompts that are shown as a
        // CMessageBox.
        auto* box = static_cast<CMessageBox*>(dialog);
        seen.title = box->windowTitle();
        seen.text = box->ui->labelMessage->text();
        seen.iconShown = box->ui->labelIcon->isVisible();
        seen.checkShown = box->ui->checkBoxDoNotShowAgain->isVisible();
        // The ampersand that marks the shortcut key is removed, so "&Yes" is compared as "Yes".
        for (QAbstractButton* button : box->ui->buttonBox->buttons())
            seen.buttons << button->text().remove(QLatin1Char('&'));
    };
}

TEST_F(MessageBoxTest, TheApplicationsQuestions)
{
    struct Case
    {
        int (*ask)();
        const char* title;
        const char* text;
        bool icon;
        QStringList buttons;
    };
    const Case cases[] = {
        {MsgBox::ReloadProgramFile,
         "Reload Program File",
         "The program file has been modified by another application.<br>Do you want to reload it?",
         false,
         {"Yes", "No"}},
        {MsgBox::StopDebugging, "Stop Debugging", "Close this Session?", true, {"Yes", "No"}},
        {MsgBox::TargetConnectionLost,
         "Target Connection Lost",
         "Failed to read target status. Abort Debug Session?",
         true,
         {"Yes", "No"}},
        {MsgBox::SaveProjectChanges,
         "Save Project Changes?",
         "The current project was modified. Save changes?",
         true,
         {"Yes", "No", "Cancel"}},
        {MsgBox::BackgroundMemoryAccessUnavailable,
         "Background Memory Access Unavailable",
         "Auto Refresh will periodically read memory.\nThe target device does not support background memory "
         "access.\nReading memory while the target is running affects the application "
         "performance.\n\nProceed "
         "and activate Auto-Refresh?",
         false,
         {"Yes", "No"}},
    };
    for (const Case& c : cases) {
        Seen seen;
        ScriptedPrompts().ExpectDialog(QString::fromUtf8(c.title),
                                       {Look(seen), Answer::Press(QDialogButtonBox::Yes)});
        EXPECT_EQ(c.ask(), 1) << c.title;
        EXPECT_EQ(seen.title, QStringLiteral("   ") + QString::fromUtf8(c.title));
        EXPECT_EQ(seen.text, QString::fromUtf8(c.text));
        EXPECT_EQ(seen.iconShown, c.icon) << c.title;
        EXPECT_FALSE(seen.checkShown) << c.title;
        // The order of the buttons depends on the platform's style, so both lists are sorted
        // before they are compared.
        seen.buttons.sort();
        QStringList expected = c.buttons;
        expected.sort();
        EXPECT_EQ(seen.buttons, expected) << c.title;
    }
}

TEST_F(MessageBoxTest, SaveProjectChangesAnswers)
{
    // Escape has to count as Cancel and not as No, so that closing the box is not mistaken for
    // declining to save.
    const std::pair<DialogAction, int> cases[] = {
        {Answer::Escape(), 2},
        {Answer::Press(QDialogButtonBox::Cancel), 2},
        {Answer::Press(QDialogButtonBox::Yes), 1},
        {Answer::Press(QDialogButtonBox::No), 0},
    };
    for (const auto& [answer, result] : cases) {
        ScriptedPrompts().ExpectDialog(QStringLiteral("Save Project Changes?"), {answer});
        EXPECT_EQ(MsgBox::SaveProjectChanges(), result);
    }
}

TEST_F(MessageBoxTest, ClearQuestionTexts)
{
    struct Case
    {
        const char* action; // null: no action
        const char* postfix;
        const char* title;
        const char* text;
    };
    // "All" in the action's text is found with or without an ampersand and moves into the question
    // in lower case. The title keeps the ampersand at this stage, and without an action both texts
    // fall back to plain "Clear".
    const Case cases[] = {
        {nullptr, "", "Clear", "Clear? "},
        {"&Clear", "Watched Data", "&Clear", "Clear Watched Data? "},
        {"Clear All", "Breakpoints", "Clear All", "Clear all Breakpoints? "},
        {"Clear &All", "", "Clear &All", "Clear all? "},
    };
    for (const Case& c : cases) {
        g_postfix = QString::fromUtf8(c.postfix);
        // The QAction is built in every case, but for a null entry only a null pointer is handed
        // on.
        QAction action(QString::fromUtf8(c.action ? c.action : ""));
        QAction* target = c.action ? &action : nullptr;
        EXPECT_EQ(MsgBox::GetClearTitle(target), QString::fromUtf8(c.title));
        EXPECT_EQ(MsgBox::GetClearText(target), QString::fromUtf8(c.text));
    }
}

TEST_F(MessageBoxTest, SetTitleTrimsAndDropsAmpersand)
{
    // Blanks around the text go first, then the ampersand, and three spaces are put in front: "
    // &Clear " becomes "   Clear". An empty text leaves just the three spaces.
    const std::pair<const char*, const char*> cases[] = {
        {" &Clear ", "   Clear"}, {"Clear All", "   Clear All"}, {"", "   "}};
    CMessageBox box;
    for (const auto& [text, title] : cases) {
        box.SetTitle(QString::fromUtf8(text));
        EXPECT_EQ(box.windowTitle(), QString::fromUtf8(title));
    }
}

TEST_F(MessageBoxTest, ConfirmClearShowsTheCheckBoxUnlessThePreferenceIsOff)
{
    // SetUp has restored the defaults, under which this preference is on, so the first box is
    // shown without setting it.
    const SYSVAR_INFO* pref = SYSVAR_GetInfo(PREF_DIALOG_SHOW_DNSA);
    QAction action(QStringLiteral("&Clear"));
    Seen on;
    ScriptedPrompts().ExpectDialog(QStringLiteral("Clear? "),
                                   {Look(on), Answer::Press(QDialogButtonBox::No)});
    EXPECT_EQ(MsgBox::ConfirmClear(&action), 0);
    EXPECT_TRUE(on.checkShown);
    EXPECT_EQ(on.title, QStringLiteral("   Clear"));
    EXPECT_TRUE(on.iconShown);

    SYSVAR_SetValue(pref, 0, false);
    Seen off;
    // Two prompts are scripted because, with the check box hidden, no answer can be remembered and
    // the second call has to ask again.
    ScriptedPrompts()
        .ExpectDialog(QStringLiteral("Clear? "), {Look(off), Answer::Press(QDialogButtonBox::Yes)})
        .ExpectDialog(QStringLiteral("Clear? "), {Answer::Press(QDialogButtonBox::Yes)});
    EXPECT_EQ(MsgBox::ConfirmClear(&action), 1);
    EXPECT_EQ(MsgBox::ConfirmClear(&action), 1);
    SYSVAR_SetValue(pref, 1, false);
    EXPECT_FALSE(off.checkShown);
}

TEST_F(MessageBoxTest, TickForTheRunGivesTheAnswerBackUnshown)
{
    QAction clearAll(QStringLiteral("Clear All"));
    // The tick has to come before the press, because the press closes the box.
    const auto tickAndPress = [](QDialogButtonBox::StandardButton button) {
        return std::vector<DialogAction>{Answer::Tick(QStringLiteral("Do not show again")),
                                         Answer::Press(button)};
    };
    g_postfix = QStringLiteral("Breakpoints");
    ScriptedPrompts().ExpectDialog(QStringLiteral("Clear all Breakpoints? "),
                                   tickAndPress(QDialogButtonBox::Yes));
    EXPECT_EQ(MsgBox::ConfirmClear(&clearAll), 1);
    EXPECT_EQ(MsgBox::ConfirmClear(&clearAll), 1); // not shown: an unscripted prompt would fail

    // Answers are remembered by question text, not by action: the same action with another postfix
    // asks again, and going back to the first postfix returns the earlier Yes.
    g_postfix = QStringLiteral("Data Breakpoints");
    ScriptedPrompts().ExpectDialog(QStringLiteral("Clear all Data Breakpoints? "),
                                   tickAndPress(QDialogButtonBox::No));
    EXPECT_EQ(MsgBox::ConfirmClear(&clearAll), 0);
    EXPECT_EQ(MsgBox::ConfirmClear(&clearAll), 0);
    g_postfix = QStringLiteral("Breakpoints");
    EXPECT_EQ(MsgBox::ConfirmClear(&clearAll), 1);
    // Five calls were made, but only the first one for each text showed a box.
    EXPECT_EQ(ScriptedPrompts().dialogTitles.size(), 2);
}

TEST_F(MessageBoxTest, CancelOrEscapeWithTheTickRecordsNothing)
{
    for (const DialogAction& answer : {Answer::Press(QDialogButtonBox::Cancel), Answer::Escape()}) {
        const QString text = QStringLiteral("Discard the trace?");
        // The second prompt is the proof: had the ticked Cancel or Escape been recorded, the next
        // call would not have shown it. Its Yes comes without a tick, so the next round starts
        // clean with the same text.
        ScriptedPrompts()
            .ExpectDialog(text, {Answer::Tick(QStringLiteral("Do not show again")), answer})
            .ExpectDialog(text, {Answer::Press(QDialogButtonBox::Yes)});
        EXPECT_EQ(MsgBox::Show(QStringLiteral("Trace"), text, CMessageBox::FOR_THIS_RUN, QString(),
                               QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel),
                  2);
        EXPECT_EQ(MsgBox::Show(QStringLiteral("Trace"), text, CMessageBox::FOR_THIS_RUN, QString(),
                               QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel),
                  1);
    }
    EXPECT_TRUE(QSettings().childKeys().isEmpty());
}

TEST_F(MessageBoxTest, TimedRecordSuppressesForItsPeriod)
{
    const QString text = QStringLiteral("Flash the device now?");
    // The period is given in hours.
    const auto ask = [&] {
        return MsgBox::Show(QStringLiteral("Flash"), text, 24, QString(),
                            QDialogButtonBox::Yes | QDialogButtonBox::No);
    };
    Seen seen;
    ScriptedPrompts().ExpectDialog(text, {Look(seen), Answer::Tick(QStringLiteral("Do not show again today")),
                                          Answer::Press(QDialogButtonBox::Yes)});
    EXPECT_EQ(ask(), 1);
    EXPECT_TRUE(seen.checkShown);
    const qint64 start = g_now;
    QSettings settings;
    // The record is stored under the hash of the message text, so rewording a question makes it
    // appear again. The value is the time the period ends: 24 hours are 86,400,000 ms after the
    // answer.
    const QString key = QStringLiteral("AppData/MessageBox/") + QString::number(Util::HashText(text));
    EXPECT_EQ(settings.value(key).toLongLong(), start + 86'400'000);

    g_now = start + 86'399'999;
    EXPECT_EQ(ask(), 0); // suppressed, whatever was answered
    // The end time itself no longer counts as suppressed, so the box is back exactly 24 hours
    // after the answer.
    g_now = start + 86'400'000;
    ScriptedPrompts().ExpectDialog(text, {Answer::Press(QDialogButtonBox::No)});
    EXPECT_EQ(ask(), 0);
    EXPECT_EQ(ScriptedPrompts().dialogTitles.size(), 2);
}

TEST_F(MessageBoxTest, CheckBoxTextsAndButtons)
{
    // A period of 24 hours reads "today" and other lengths name the hours, while FOR_THIS_RUN gets
    // the text without a time.
    const std::pair<U32, const char*> cases[] = {{CMessageBox::FOR_THIS_RUN, "Do not show again"},
                                                 {24, "Do not show again today"},
                                                 {8, "Do not show again for 8 hours"}};
    CMessageBox box;
    EXPECT_EQ(box.objectName(), QStringLiteral("MessageBox"));
    // The box is never shown in this test, so isVisible() would be false throughout; isVisibleTo()
    // tells whether the widget would appear along with the box.
    EXPECT_FALSE(box.ui->checkBoxDoNotShowAgain->isVisibleTo(&box));
    for (const auto& [period, text] : cases) {
        box.SetDoNotShowAgainPeriod(period);
        EXPECT_EQ(box.ui->checkBoxDoNotShowAgain->text(), QString::fromUtf8(text));
        EXPECT_TRUE(box.ui->checkBoxDoNotShowAgain->isVisibleTo(&box));
        EXPECT_TRUE(box.ui->lineBottom->isVisibleTo(&box));
    }
    box.SetButtons(QDialogButtonBox::Yes | QDialogButtonBox::No);
    EXPECT_TRUE(box.ui->buttonBox->centerButtons());
    EXPECT_TRUE(box.ui->buttonBox->button(QDialogButtonBox::Yes)->isDefault());
    // Each call replaces the previous set. These three buttons are not centred, unlike the Yes and
    // No pair, and Ok takes precedence over Yes as the default.
    box.SetButtons(QDialogButtonBox::Ok | QDialogButtonBox::Yes | QDialogButtonBox::Cancel);
    EXPECT_FALSE(box.ui->buttonBox->centerButtons());
    EXPECT_TRUE(box.ui->buttonBox->button(QDialogButtonBox::Ok)->isDefault());
    // An image that cannot be found hides the icon label, and a later valid name has to bring it
    // back.
    box.SetIcon(QStringLiteral("no-such-icon.png"));
    EXPECT_FALSE(box.ui->labelIcon->isVisibleTo(&box));
    box.SetIcon(QStringLiteral("broom.png"));
    EXPECT_TRUE(box.ui->labelIcon->isVisibleTo(&box));
}

} // namespace
