/*
 * Checks the dialog base class, the input dialog built on it and the tracker of key auto-repeat. A
 * modal dialog blocks its caller, so each test first queues the expected title and the answers
 * with ScriptedPrompts, then makes the call that opens the dialog, and reads results once it has
 * closed. Inspect steps run while the dialog is open and copy out what can only be seen then. The
 * result is 1 for OK, 0 for Cancel and 2 for Escape, which keeps a dismissed dialog apart from a
 * refused one.
 */
#include "ScriptedPrompter.h"

#include "gui/framework/Dialog.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/InputDialog.h"
#include "gui/framework/MessageBox.h"
#include "ui_InputDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

TEST(Dialog, EscapeGivesTwoInEveryDerivedDialog)
{
    const std::function<std::unique_ptr<CDialog>()> makers[] = {
        [] { return std::make_unique<CDialog>(); },
        [] { return std::make_unique<CInputDialog>(); },
        [] { return std::unique_ptr<CDialog>(new CMessageBox); },
    };
    for (const auto& make : makers) {
        std::unique_ptr<CDialog> dialog = make();
        // One title for all three dialogs lets the same expectation match each of them.
        dialog->setWindowTitle(QStringLiteral("Escape Me"));
        ScriptedPrompts().ExpectDialog(QStringLiteral("Escape Me"), {Answer::Escape()});
        Prompt::ExecDialog(dialog.get());
        EXPECT_EQ(dialog->GetResult(), 2) << dialog->metaObject()->className();
    }
}

// This dialog is never run, so no button or key has set a result and GetResult must hand on the
// one QDialog holds.
TEST(Dialog, ResultFallsBackToQDialogResult)
{
    CDialog dialog;
    dialog.setResult(QDialog::Accepted);
    EXPECT_EQ(dialog.GetResult(), 1);
}

TEST(Dialog, EqualizeButtonWidthsAndFindButtonBox)
{
    // The box sits two levels down, so finding it from the outer widget needs a search through all
    // descendants. The starting widget itself does not count, which is why a search from the box
    // gives null, as does a null start.
    QWidget outer;
    auto* inner = new QWidget(&outer);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::RestoreDefaults, inner);
    EXPECT_EQ(FindDialogButtonBox(&outer), box);
    EXPECT_EQ(FindDialogButtonBox(inner), box);
    EXPECT_EQ(FindDialogButtonBox(box), nullptr);
    EXPECT_EQ(FindDialogButtonBox(nullptr), nullptr);
    CDialog::EqualizeButtonWidths(box);
    // The wider caption sets the width for both buttons.
    const int wide = box->button(QDialogButtonBox::RestoreDefaults)->sizeHint().width();
    EXPECT_EQ(box->button(QDialogButtonBox::Ok)->minimumWidth(), wide);
    EXPECT_EQ(box->button(QDialogButtonBox::RestoreDefaults)->minimumWidth(), wide);
}

// Cancel and Escape both return an empty text, so a caller that must tell them apart needs
// GetResult.
TEST(InputDialog, PrefilledTextIsSelectedOkKeepsItCancelEmpties)
{
    struct Case
    {
        DialogAction answer;
        QString expected;
        int result;
    };
    const Case cases[] = {
        {Answer::Press(QDialogButtonBox::Ok), QStringLiteral("0x20000000"), 1},
        {Answer::Press(QDialogButtonBox::Cancel), QString(), 0},
        {Answer::Escape(), QString(), 2},
    };
    for (const Case& c : cases) {
        CInputDialog dialog;
        dialog.ui->lineEdit->setText(QStringLiteral("0x20000000"));
        QString selected;
        // The selection is read before the closing answer is given, while the user could still
        // type over it.
        ScriptedPrompts().ExpectDialog(
            QStringLiteral("Input"),
            {Answer::Inspect([&](QDialog*) { selected = dialog.ui->lineEdit->selectedText(); }), c.answer});
        EXPECT_EQ(dialog.GetText(), c.expected);
        EXPECT_EQ(dialog.GetResult(), c.result);
        EXPECT_EQ(selected, QStringLiteral("0x20000000"));
    }
}

// Typing goes over the selection. Were the old text not selected, the result would hold both
// words.
TEST(InputDialog, TypingReplacesTheSelectedText)
{
    CInputDialog dialog;
    dialog.ui->lineEdit->setText(QStringLiteral("old"));
    ScriptedPrompts().ExpectDialog(
        QStringLiteral("Input"), {Answer::Type(QStringLiteral("new")), Answer::Press(QDialogButtonBox::Ok)});
    EXPECT_EQ(dialog.GetText(), QStringLiteral("new"));
}

TEST(InputDialog, GetItemAsksWithTheComboBox)
{
    CInputDialog dialog;
    dialog.ui->comboBox->addItems({QStringLiteral("uint8_t"), QStringLiteral("uint32_t")});
    // The second item is picked so that an answer that fell back to the first would fail.
    dialog.ui->comboBox->setCurrentIndex(1);
    // Both flags start opposite to what is expected, so the test also fails if the inspection
    // never runs.
    bool comboShown = false;
    bool editShown = true;
    ScriptedPrompts().ExpectDialog(QStringLiteral("Input"), {Answer::Inspect([&](QDialog*) {
                                                                 comboShown =
                                                                     dialog.ui->comboBox->isVisible();
                                                                 editShown = dialog.ui->lineEdit->isVisible();
                                                             }),
                                                             Answer::Press(QDialogButtonBox::Ok)});
    EXPECT_EQ(dialog.GetItem(), QStringLiteral("uint32_t"));
    EXPECT_TRUE(comboShown);
    EXPECT_FALSE(editShown);
}

// Action texts can serve as titles: the mnemonic mark and the trailing dots go, other text stays
// as it is.
TEST(InputDialog, SetTitleDropsAmpersandsAndEllipsis)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Set &Watchpoint...", "Set Watchpoint"}, {"&Add...", "Add"}, {"Go To", "Go To"}, {"", ""}};
    CInputDialog dialog;
    for (const auto& [text, title] : cases) {
        dialog.SetTitle(QString::fromUtf8(text));
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(title)) << text;
    }
}

TEST(InputDialog, LayoutSizesTheInputsAndEnablesOkOnTyping)
{
    CInputDialog dialog;
    const int line = Gui::GetLineHeight(Gui::FONT_APP);
    EXPECT_EQ(dialog.ui->lineEdit->minimumHeight(), line + 8);
    EXPECT_EQ(dialog.ui->comboBox->minimumHeight(), line + 12);
    // The dialog is not shown, so isVisible would be false for every child. isVisibleTo asks
    // whether the frame would show together with the dialog.
    EXPECT_FALSE(dialog.ui->frameHelp->isVisibleTo(&dialog));
    QPushButton* ok = dialog.ui->buttonBox->button(QDialogButtonBox::Ok);
    // Switched off first, so that only the text change can have enabled it again.
    ok->setEnabled(false);
    dialog.ui->lineEdit->setText(QStringLiteral("x"));
    EXPECT_TRUE(ok->isEnabled());
}

TEST(InputDialog, WithoutActiveWindowCentresOnTheCursor)
{
    // The placement at the cursor applies only without an active window, so a window left over
    // from another test must stop this one.
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    QCursor::setPos(400, 300);
    CInputDialog dialog;
    QPoint pos;
    QSize size;
    ScriptedPrompts().ExpectDialog(QStringLiteral("Input"), {Answer::Inspect([&](QDialog* shown) {
                                                                 pos = shown->pos();
                                                                 size = shown->size();
                                                             }),
                                                             Answer::Escape()});
    dialog.GetText();
    const int titleBar = dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &dialog);
    // The title bar height is added to the upward shift. With a size of 300 x 120, a title bar of
    // 20 and the cursor at (400, 300), the offset is (150, 80) and the dialog lands at (250, 220).
    EXPECT_EQ(pos, QCursor::pos() - QPoint(size.width() / 2, size.height() / 2 + titleBar));
}

TEST(Input, AutoRepeatHoldsUntilTheNextPlainKeyEvent)
{
    CInput* input = CInput::GetInstance();
    EXPECT_EQ(CInput::GetInstance(), input);
    QWidget target;
    // sendEvent delivers before it returns, so the state read next already reflects this event.
    // The tracker is never told about the target widget.
    const auto send = [&](QEvent::Type type, bool repeat) {
        QKeyEvent event(type, Qt::Key_F10, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(&target, &event);
        return input->IsKeyAutoRepeating();
    };
    EXPECT_FALSE(send(QEvent::KeyPress, false));
    EXPECT_TRUE(send(QEvent::KeyPress, true));
    // Qt reports a held key as release and press pairs marked as repeats, so a repeated release
    // must not end the state. Only the plain release at the end does.
    EXPECT_TRUE(send(QEvent::KeyRelease, true));
    EXPECT_TRUE(send(QEvent::KeyPress, true));
    EXPECT_FALSE(send(QEvent::KeyRelease, false));
}

} // namespace
