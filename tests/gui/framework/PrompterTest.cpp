/*
 * Checks the prompter that stands in for the user in the other tests. Expected prompts are queued
 * with their answers first; the Prompt calls then take them from the queue and return without
 * waiting. A prompt that is missing from the queue, or differs in kind or title, raises a
 * non-fatal test failure and comes back as cancelled, and these tests catch that failure with
 * EXPECT_NONFATAL_FAILURE. The prompter also keeps a record of titles, menu entries and drags,
 * which is read back afterwards.
 */
#include "ScriptedPrompter.h"

#include "gui/framework/Dialog.h"
#include "gui/framework/InputDialog.h"
#include "ui_InputDialog.h"

#include <QColorDialog>
#include <QDrag>
#include <QFontDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

TEST(Prompter, UnscriptedDialogFailsNamingItAndIsCancelled)
{
    CDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Lonely Question"));
    EXPECT_NONFATAL_FAILURE(Prompt::ExecDialog(&dialog), "Unscripted prompt: dialog \"Lonely Question\"");
    EXPECT_EQ(dialog.GetResult(), 2); // no Cancel button: Escape
    EXPECT_FALSE(dialog.isVisible());

    CInputDialog input;
    input.SetTitle(QStringLiteral("Go To"));
    QString text;
    // The assignment sits inside the macro so that the result of the failing call can still be
    // checked after it.
    EXPECT_NONFATAL_FAILURE(text = input.GetText(), "Unscripted prompt");
    EXPECT_EQ(text, QString());
    EXPECT_EQ(input.GetResult(), 0); // its Cancel button
}

TEST(Prompter, PromptOfAnotherKindOrTextFails)
{
    ScriptedPrompts().ExpectDialog(QStringLiteral("Expected Title"), {Answer::Escape()});
    CDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Other Title"));
    // A mismatch does not use up the queued entry. It survives this call and the menu below, and
    // is answered only when the title fits, which leaves none pending.
    EXPECT_NONFATAL_FAILURE(Prompt::ExecDialog(&dialog), "the script expects dialog \"Expected Title\"");
    QMenu menu;
    EXPECT_NONFATAL_FAILURE(Prompt::ExecMenu(&menu, QPoint()), "Unexpected prompt: menu");
    dialog.setWindowTitle(QStringLiteral("Expected Title"));
    Prompt::ExecDialog(&dialog);
    EXPECT_EQ(ScriptedPrompts().PendingCount(), 0);
}

TEST(Prompter, TypingGivesTheSignalsOfTyping)
{
    CInputDialog dialog;
    QSignalSpy relayed(&dialog, &CInputDialog::TextValueChanged);
    QSignalSpy edited(dialog.ui->lineEdit, &QLineEdit::textEdited);
    // The title is matched as shown, without the ampersand and dots of the text set below.
    ScriptedPrompts().ExpectDialog(
        QStringLiteral("Find"), {Answer::Type(QStringLiteral("main")), Answer::Press(QDialogButtonBox::Ok)});
    dialog.SetTitle(QStringLiteral("&Find..."));
    EXPECT_EQ(dialog.GetText(), QStringLiteral("main"));
    // One signal for each of the four letters of "main". Setting the text in one go would give a
    // single change and no textEdited at all.
    EXPECT_EQ(relayed.count(), 4);
    EXPECT_EQ(edited.count(), 4);
    EXPECT_EQ(ScriptedPrompts().dialogTitles, QStringList{QStringLiteral("Find")});
}

TEST(Prompter, MenuAnswersByTextAndRecordsItsEntries)
{
    QMenu menu;
    QAction* copy = menu.addAction(QStringLiteral("&Copy Value"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Paste"))->setEnabled(false);
    menu.addAction(QStringLiteral("Hidden"))->setVisible(false);
    QSignalSpy triggered(copy, &QAction::triggered);
    QSignalSpy menuTriggered(&menu, &QMenu::triggered);

    // An empty text stands for closing the menu without a choice: the second run returns null and
    // triggers nothing.
    ScriptedPrompts().ExpectMenu(QStringLiteral("Copy Value")).ExpectMenu(QString());
    EXPECT_EQ(Prompt::ExecMenu(&menu, QPoint(5, 5)), copy);
    EXPECT_EQ(triggered.count(), 1);
    EXPECT_EQ(menuTriggered.count(), 1);
    // A disabled entry is listed because the user would see it; an invisible one is left out.
    EXPECT_EQ(ScriptedPrompts().lastMenuEntries, (QStringList{"Copy Value", "-", "Paste"}));
    EXPECT_EQ(Prompt::ExecMenu(&menu, QPoint(5, 5)), nullptr);
    EXPECT_EQ(triggered.count(), 1);

    ScriptedPrompts().ExpectMenu(QStringLiteral("Paste"));
    // Starts as a valid action, so the null below proves that the failing call returned it.
    QAction* chosen = copy;
    EXPECT_NONFATAL_FAILURE(chosen = Prompt::ExecMenu(&menu, QPoint()), "is disabled");
    EXPECT_EQ(chosen, nullptr);
}

TEST(Prompter, FileDialogsAnswerTheScriptedPath)
{
    // The expected text need only occur in the title: "Folder" matches "Source Folder". An empty
    // path plays the part of a cancelled dialog.
    ScriptedPrompts()
        .ExpectFile(CScriptedPrompter::Kind::OpenFile, QStringLiteral("Open Program"),
                    QStringLiteral("/tmp/a.elf"))
        .ExpectFile(CScriptedPrompter::Kind::SaveFile, QStringLiteral("Export"), QString())
        .ExpectFile(CScriptedPrompter::Kind::Directory, QStringLiteral("Folder"), QStringLiteral("/tmp"));
    EXPECT_EQ(Prompt::GetOpenFileName(nullptr, QStringLiteral("Open Program File")),
              QStringLiteral("/tmp/a.elf"));
    EXPECT_EQ(Prompt::GetSaveFileName(nullptr, QStringLiteral("Export Data")), QString());
    EXPECT_EQ(Prompt::GetExistingDirectory(nullptr, QStringLiteral("Source Folder")), QStringLiteral("/tmp"));
    QString path = QStringLiteral("unchanged");
    EXPECT_NONFATAL_FAILURE(path = Prompt::GetOpenFileName(nullptr, QStringLiteral("Open Project")),
                            "Unscripted prompt: file dialog \"Open Project\"");
    EXPECT_EQ(path, QString());
}

TEST(Prompter, DragIsRecordedWithoutWaiting)
{
    QWidget source;
    // The drag is a child of the source widget and takes over the mime data, so neither is deleted
    // here.
    auto* drag = new QDrag(&source);
    auto* mime = new QMimeData;
    mime->setText(QStringLiteral("counter"));
    drag->setMimeData(mime);
    drag->setPixmap(QPixmap(40, 12));
    drag->setHotSpot(QPoint(3, 6));
    // No drag is queued beforehand: it is recorded and reported as ignored.
    EXPECT_EQ(Prompt::ExecDrag(drag), Qt::IgnoreAction);
    ASSERT_EQ(ScriptedPrompts().drags.size(), 1u);
    EXPECT_EQ(ScriptedPrompts().drags[0].text, QStringLiteral("counter"));
    EXPECT_EQ(ScriptedPrompts().drags[0].pixmapSize, QSize(40, 12));
    EXPECT_EQ(ScriptedPrompts().drags[0].hotSpot, QPoint(3, 6));
}

TEST(Prompter, ColourAndFontDialogsTakeTheScriptedChoice)
{
    QColorDialog colorDialog;
    // The answers work on Qt's own dialog widgets, which a native dialog would replace.
    colorDialog.setOption(QColorDialog::DontUseNativeDialog);
    colorDialog.setWindowTitle(QStringLiteral("Select Color"));
    QFontDialog fontDialog;
    fontDialog.setOption(QFontDialog::DontUseNativeDialog);
    fontDialog.setWindowTitle(QStringLiteral("Select Font"));
    const QFont font(QStringLiteral("DejaVu Sans Mono"), 11);
    ScriptedPrompts()
        .ExpectDialog(QStringLiteral("Color"), {Answer::PickColor(QColor(0x12, 0x34, 0x56))})
        .ExpectDialog(QStringLiteral("Font"), {Answer::PickFont(font)});
    // Picking a colour or font also accepts the dialog, so no button press is queued after it.
    EXPECT_EQ(Prompt::ExecDialog(&colorDialog), QDialog::Accepted);
    EXPECT_EQ(colorDialog.selectedColor(), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(Prompt::ExecDialog(&fontDialog), QDialog::Accepted);
    EXPECT_EQ(fontDialog.selectedFont().family(), font.family());
}

TEST(Prompter, AnswerThatLeavesTheDialogOpenFails)
{
    CDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Sticky"));
    // The answer does nothing, so the dialog outlasts its script. The prompter must report that
    // and close it, or the test would wait forever.
    ScriptedPrompts().ExpectDialog(QStringLiteral("Sticky"), {Answer::Inspect([](QDialog*) {})});
    EXPECT_NONFATAL_FAILURE(Prompt::ExecDialog(&dialog), "still open after its answers");
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace
