// Screenshots of the shared dialogs, tip and menu in realistic states, for a look by eye.
#include "GuiTest.h"
#include "ScriptedPrompter.h"

#include "app/SysVar.h"
#include "gui/framework/InputDialog.h"
#include "gui/framework/MenuSeparator.h"
#include "gui/framework/MessageBox.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/ToolTip.h"
#include "ui_InputDialog.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

// Makes a dialog answer that takes the picture while the dialog is open, so it must be listed
// before the answer that closes it. The path is held by reference and must outlive the dialog's
// run; it stays empty if no picture was saved.
DialogAction Save(const QString& name, QString& path)
{
    return Answer::Inspect([name, &path](QDialog* dialog) { path = SaveWidgetPng(dialog, name); });
}

TEST(PromptShots, ClearQuestionWithCheckBox)
{
    // Settings and remembered answers from earlier tests could otherwise keep the question from
    // being shown.
    SYSVAR_ResetDefaults();
    CMessageBox::ClearRunAnswers();
    // Supplies the word that completes the action's text: "Clear &All" becomes "Clear all
    // Breakpoints? ". The lookup is shared, so it is taken out again after the question.
    MsgBox::SetClearPostfixLookup([](QAction*) { return QStringLiteral("Breakpoints"); });
    QAction action(QStringLiteral("Clear &All"));
    QString path;
    CScriptedPrompter::Get().ExpectDialog(
        QStringLiteral("Clear all Breakpoints? "),
        {Save(QStringLiteral("message-box-clear"), path), Answer::Press(QDialogButtonBox::No)});
    EXPECT_EQ(MsgBox::ConfirmClear(&action), 0);
    MsgBox::SetClearPostfixLookup(nullptr);
    EXPECT_FALSE(path.isEmpty());
}

TEST(PromptShots, InputDialogWithHelp)
{
    CInputDialog dialog;
    dialog.SetTitle(QStringLiteral("Set &Watchpoint..."));
    dialog.ui->labelText->setText(QStringLiteral("Expression:"));
    dialog.ui->lineEdit->setText(QStringLiteral("sensor.count"));
    dialog.ui->labelHelp->setText(
        QStringLiteral("Stops the program when the value of the expression is written."));
    dialog.ui->frameHelp->show();
    QString path;
    CScriptedPrompter::Get().ExpectDialog(
        QStringLiteral("Set Watchpoint"),
        {Save(QStringLiteral("input-dialog-help"), path), Answer::Escape()});
    // Escape must give an empty text even though the field was filled beforehand.
    EXPECT_EQ(dialog.GetText(), QString());
    EXPECT_FALSE(path.isEmpty());
}

TEST(PromptShots, ToolTipOfPairs)
{
    // The tip is a shared instance, so it is cleared and its timer stopped before the test ends.
    CToolTip* tip = CToolTip::GetInstance();
    tip->title = QStringLiteral("Register R0");
    // The lists run in parallel, the first holding names and the second their values. The decimal
    // is the same number: 0x20001FF8 is 536870912 + 8184 = 536879096.
    tip->SetLines(
        {QStringLiteral("Value"), QStringLiteral("Decimal"), QStringLiteral("Description")},
        {QStringLiteral("0x20001FF8"), QStringLiteral("536879096"),
         QStringLiteral("General purpose register, also the first argument and the result of a call")});
    tip->ShowLines(QPoint(100, 100));
    // Runs the timer's step by hand instead of waiting for it.
    tip->OnTimerTimeout();
    EXPECT_FALSE(SaveWidgetPng(tip, QStringLiteral("tool-tip-pairs")).isEmpty());
    tip->Clear();
    tip->OnTimerTimeout();
    tip->Timer().stop();
}

TEST(PromptShots, PopupMenuWithTitledSeparator)
{
    CPopupMenu menu(QPoint(-1000, -1000));
    QAction copy(QStringLiteral("&Copy Value"));
    QAction paste(QStringLiteral("&Paste"));
    QAction expand(QStringLiteral("Expand All"));
    menu.AddActions({&copy, &paste, &expand});
    Gui::AddMenuSeparator(&menu, QStringLiteral("Display"));
    menu.addAction(QStringLiteral("Hexadecimal"))->setCheckable(true);
    // Must come before the next entry is added, as last() is still "Hexadecimal" here.
    menu.actions().last()->setChecked(true);
    menu.addAction(QStringLiteral("Decimal"))->setCheckable(true);
    Gui::AddMenuSeparator(&menu, QString());
    menu.addAction(QStringLiteral("Find..."));
    // popup() returns at once, unlike a menu run through the prompter, so no answer is queued and
    // the menu is hidden by hand.
    menu.popup(QPoint(40, 40));
    EXPECT_FALSE(SaveWidgetPng(&menu, QStringLiteral("popup-menu")).isEmpty());
    menu.hide();
}

} // namespace
