/*
 * Answers prompts from a queue of scripted steps. The Expect functions append steps; a prompt call
 * describes what it was asked and lets Take compare that with the front step, and a step that fits
 * is turned into the prompt's result. The functions in Answer build closures that run later, when
 * ExecDialog has shown the dialog. Problems are reported as non-fatal test failures and the prompt
 * still returns a cancelling value, so the code under test runs on. Drags need no step and are
 * just recorded.
 */
#include "ScriptedPrompter.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QColorDialog>
#include <QDrag>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QWidgetAction>

#include <gtest/gtest.h>

namespace {

// As shown: a doubled "&" is a plain ampersand, a single one marks the accelerator.
QString NoAmpersand(const QString& text)
{
    // "Save && E&xit" becomes "Save & Exit": at a pair, ++i steps over the first "&" and the
    // second is kept. The size check guards the look-ahead, so a lone "&" at the very end is
    // dropped.
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            shown += text[i];
        else if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&'))
            shown += text[++i];
    }
    return shown;
}

// Null for a dialog without a button box, so callers test the result before asking it for a
// button.
QDialogButtonBox* FirstButtonBox(QDialog* dialog)
{
    return dialog->findChild<QDialogButtonBox*>();
}

// Title and label texts: what a prompt is matched and named by.
QStringList DialogTexts(QDialog* dialog)
{
    // The title goes in first even when it is empty, because ExecDialog takes texts.first() as the
    // dialog's name.
    QStringList texts{dialog->windowTitle().trimmed()};
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        if (!label->text().isEmpty()) texts << label->text();
    return texts;
}

// Cancel, else Escape; a dialog still open afterwards is rejected.
void Cancel(QDialog* dialog)
{
    QDialogButtonBox* box = FirstButtonBox(dialog);
    QAbstractButton* cancel = box ? box->button(QDialogButtonBox::Cancel) : nullptr;
    if (cancel)
        cancel->click();
    else
        QTest::keyClick(dialog, Qt::Key_Escape);
    // A click or key can leave the dialog open, for instance when its handler refuses to close;
    // reject() then ends it.
    if (dialog->isVisible()) dialog->reject();
}

} // namespace

namespace Answer {

DialogAction Type(const QString& text, const QString& objectName)
{
    // The closure holds copies of both strings, since it runs from ExecDialog after the arguments
    // of this call may be gone.
    return [=](QDialog* dialog) {
        QLineEdit* target = nullptr;
        // Without an object name the editor must be visible, which needs the dialog to be shown
        // already. One asked for by name is taken even when hidden.
        for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
            if (objectName.isEmpty() ? edit->isVisible() : edit->objectName() == objectName) {
                target = edit;
                break;
            }
        if (!target) {
            ADD_FAILURE() << "No line edit to type into in \"" << dialog->windowTitle().toStdString() << "\"";
            return;
        }
        // The field is not cleared first: text already in it stays unless it is selected.
        target->setFocus();
        QTest::keyClicks(target, text);
    };
}

DialogAction Tick(const QString& name, bool checked)
{
    return [=](QDialog* dialog) {
        for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
            if (box->objectName() == name || NoAmpersand(box->text()) == name) {
                // The first match decides: if it is hidden the test fails, and no later box is
                // tried. A click is sent just when the state differs, so the box's click handlers
                // run on a real change.
                if (!box->isVisible())
                    ADD_FAILURE() << "Check box \"" << name.toStdString() << "\" is not shown";
                else if (box->isChecked() != checked)
                    box->click();
                return;
            }
        ADD_FAILURE() << "No check box \"" << name.toStdString() << "\"";
    };
}

DialogAction Press(QDialogButtonBox::StandardButton button)
{
    return [=](QDialog* dialog) {
        QDialogButtonBox* box = FirstButtonBox(dialog);
        QAbstractButton* target = box ? box->button(button) : nullptr;
        // After this failure the dialog stays open; ExecDialog goes on with the next action and
        // finally cancels it.
        if (!target || !target->isVisible()) {
            ADD_FAILURE() << "No button " << int(button) << " in \"" << dialog->windowTitle().toStdString()
                          << "\"";
            return;
        }
        target->click();
    };
}

DialogAction PressRole(QDialogButtonBox::ButtonRole role)
{
    return [=](QDialog* dialog) {
        QDialogButtonBox* box = FirstButtonBox(dialog);
        if (box)
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) == role && button->isVisible()) {
                    // Returns right after the click, which may have closed the dialog or changed
                    // its buttons.
                    button->click();
                    return;
                }
        ADD_FAILURE() << "No button of role " << int(role) << " in \"" << dialog->windowTitle().toStdString()
                      << "\"";
    };
}

DialogAction Escape()
{
    // The key goes to the dialog itself, where QDialog rejects on Escape unless the class handles
    // the key otherwise.
    return [](QDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); };
}

// Sets the choice of a standard dialog of type D and accepts it.
template <class D, class V> DialogAction Pick(const V& value, void (D::*set)(const V&))
{
    // The setter comes as a member pointer, from which D is deduced, so one body serves both
    // standard dialogs. accept() closes the dialog without looking for an Ok button.
    return [=](QDialog* dialog) {
        auto* typed = qobject_cast<D*>(dialog);
        if (!typed) {
            ADD_FAILURE() << "Not a " << D::staticMetaObject.className();
            return;
        }
        (typed->*set)(value);
        typed->accept();
    };
}

DialogAction PickColor(const QColor& color)
{
    return Pick(color, &QColorDialog::setCurrentColor);
}

DialogAction PickFont(const QFont& font)
{
    return Pick(font, &QFontDialog::setCurrentFont);
}

DialogAction Inspect(std::function<void(QDialog*)> look)
{
    // The callable already has the type of an action. It needs a closing action after it, or
    // ExecDialog reports the dialog as still open.
    return look;
}

} // namespace Answer

CScriptedPrompter& CScriptedPrompter::Get()
{
    // One instance for the whole process, so steps left by one test would reach the next without
    // Reset.
    static CScriptedPrompter prompter;
    return prompter;
}

CScriptedPrompter& CScriptedPrompter::ExpectDialog(const QString& match, std::vector<DialogAction> actions)
{
    m_steps.push_back({Kind::Dialog, match, std::move(actions), QString()});
    return *this;
}

CScriptedPrompter& CScriptedPrompter::ExpectMenu(const QString& actionText)
{
    // The entry's text is kept in answer, not in match: ExecMenu accepts whatever menu comes and
    // looks the entry up afterwards.
    m_steps.push_back({Kind::Menu, QString(), {}, actionText});
    return *this;
}

CScriptedPrompter& CScriptedPrompter::ExpectFile(Kind kind, const QString& captionMatch, const QString& path)
{
    m_steps.push_back({kind, captionMatch, {}, path});
    return *this;
}

CScriptedPrompter& CScriptedPrompter::ExpectWelcome(int code, const QString& project)
{
    // A step has no number field, so the code travels as text in match, 3 as "3", and
    // RunWelcomeScreen turns it back with toInt().
    m_steps.push_back({Kind::Welcome, QString::number(code), {}, project});
    return *this;
}

void CScriptedPrompter::Reset()
{
    // Pending steps vanish without a failure, so a check for prompts that never came has to be
    // made before this.
    m_steps.clear();
    welcomeProjects.clear();
    lastMenuEntries.clear();
    drags.clear();
    dialogTitles.clear();
}

QStringList CScriptedPrompter::PendingDescriptions() const
{
    // Indexed by the value of Kind, so the order must follow the enumerators: OpenFile is 2 and
    // gives "open file". A new kind needs its name at the same place.
    static const char* const names[] = {"dialog", "menu", "open file", "save file", "directory", "welcome"};
    QStringList list;
    for (const Step& step : m_steps)
        list << QLatin1String(names[int(step.kind)]) + QStringLiteral(" \"") +
                    (step.kind == Kind::Menu ? step.answer : step.match) + QLatin1Char('"');
    return list;
}

const CScriptedPrompter::Step* CScriptedPrompter::Take(Kind kind, const QString& description,
                                                       const std::function<bool(const QString&)>& matches)
{
    if (m_steps.empty()) {
        ADD_FAILURE() << "Unscripted prompt: " << description.toStdString();
        return nullptr;
    }
    // A step that does not fit stays in the queue: it can still answer a later prompt, and
    // otherwise shows up as pending.
    if (m_steps.front().kind != kind || !matches(m_steps.front().match)) {
        ADD_FAILURE() << "Unexpected prompt: " << description.toStdString() << "; the script expects "
                      << PendingDescriptions().first().toStdString();
        return nullptr;
    }
    // Moved out before the pop so that the returned pointer stays valid. The next successful Take
    // overwrites m_current, so the pointer must not be used across another prompt.
    m_current = std::move(m_steps.front());
    m_steps.pop_front();
    return &m_current;
}

int CScriptedPrompter::ExecDialog(QDialog* dialog)
{
    if (!dialog) return QDialog::Rejected;
    const QStringList texts = DialogTexts(dialog);
    dialogTitles << texts.first();
    const Step* step =
        Take(Kind::Dialog, QStringLiteral("dialog \"") + texts.join(QStringLiteral("\" \"")) + '"',
             [&](const QString& match) {
                 // A case-sensitive substring test over title and labels: "Save" fits "Save
                 // changes?" but "save" does not. An empty match fits whatever dialog comes.
                 for (const QString& text : texts)
                     if (text.contains(match)) return true;
                 return false;
             });
    if (!step) {
        Cancel(dialog);
        return dialog->result();
    }
    // A copy: a prompt that an answer opens takes the next step in place of this one.
    const std::vector<DialogAction> actions = step->actions;
    // show() returns at once, unlike exec(), so the actions can run here one after another. The
    // attribute makes the dialog modal meanwhile, as exec() would.
    dialog->setAttribute(Qt::WA_ShowModal, true);
    dialog->show();
    for (const DialogAction& action : actions) {
        // With the actions {Press Ok, Tick "x"}, an Ok that closes the dialog leaves Tick unused;
        // that fails the test instead of ticking a box in a closed dialog.
        if (!dialog->isVisible()) {
            ADD_FAILURE() << "Dialog \"" << texts.first().toStdString() << "\" closed before its last answer";
            break;
        }
        action(dialog);
    }
    // Reached when no action closes the dialog, or when its own handler refused, as a failed input
    // check would.
    if (dialog->isVisible()) {
        ADD_FAILURE() << "Dialog \"" << texts.first().toStdString() << "\" still open after its answers";
        Cancel(dialog);
    }
    // The dialog is still used here and for its result, so an action may close it but must not
    // delete it.
    dialog->setAttribute(Qt::WA_ShowModal, false);
    return dialog->result();
}

QAction* CScriptedPrompter::ExecMenu(QMenu* menu, const QPoint& globalPos)
{
    if (!menu) return nullptr;
    // The menu is never popped up, so the signal is sent by hand; handlers that fill the menu or
    // enable entries have then run before the actions are read.
    emit menu->aboutToShow();
    lastMenuEntries.clear();
    for (QAction* action : menu->actions()) {
        if (!action->isVisible()) continue;
        if (action->isSeparator()) {
            lastMenuEntries << QStringLiteral("-");
        } else if (auto* widgetAction = qobject_cast<QWidgetAction*>(action)) {
            const QLabel* label =
                widgetAction->defaultWidget() ? widgetAction->defaultWidget()->findChild<QLabel*>() : nullptr;
            lastMenuEntries << QStringLiteral("- ") + (label ? label->text() : QString()) +
                                   QStringLiteral(" -");
        } else {
            lastMenuEntries << NoAmpersand(action->text());
        }
    }
    const Step* step =
        Take(Kind::Menu, QStringLiteral("menu [") + lastMenuEntries.join(QStringLiteral(", ")) + ']',
             [](const QString&) { return true; });
    QAction* chosen = nullptr;
    if (step && !step->answer.isEmpty()) {
        // Looks at the menu's own entries, not into submenus. The loop has no break, so of two
        // entries with the same text the later one is chosen.
        for (QAction* action : menu->actions())
            if (action->isVisible() && !action->isSeparator() && NoAmpersand(action->text()) == step->answer)
                chosen = action;
        if (!chosen)
            ADD_FAILURE() << "Menu has no entry \"" << step->answer.toStdString() << "\"";
        else if (!chosen->isEnabled()) {
            ADD_FAILURE() << "Menu entry \"" << step->answer.toStdString() << "\" is disabled";
            // Cleared so that a disabled entry is neither triggered nor returned.
            chosen = nullptr;
        }
    }
    // Sent with or without a choice, and before the trigger, so listeners hear of the closing
    // first.
    emit menu->aboutToHide();
    // The menu relays the action's trigger as its own triggered signal, as a click would.
    if (chosen) chosen->trigger();
    return chosen;
}

QString CScriptedPrompter::AskFile(Kind kind, const QString& caption)
{
    const Step* step = Take(kind, QStringLiteral("file dialog \"") + caption + '"',
                            [&](const QString& match) { return caption.contains(match); });
    // A failed Take gives a null string, which the caller sees as a cancelled file dialog.
    return step ? step->answer : QString();
}

QString CScriptedPrompter::GetOpenFileName(QWidget*, const QString& caption, const QString&, const QString&)
{
    return AskFile(Kind::OpenFile, caption);
}

QString CScriptedPrompter::GetSaveFileName(QWidget*, const QString& caption, const QString&, const QString&)
{
    return AskFile(Kind::SaveFile, caption);
}

int CScriptedPrompter::RunWelcomeScreen(QWidget*, const QStringList& recentProjects, const QFont&,
                                        QString* project)
{
    // Recorded before Take, so the list can be checked even when no step was scripted.
    welcomeProjects = recentProjects;
    const Step* step =
        Take(Kind::Welcome, QStringLiteral("welcome screen"), [](const QString&) { return true; });
    // *project is left untouched here, and -1 tells the caller that no choice was made.
    if (!step) return -1;
    if (project) *project = step->answer;
    return step->match.toInt();
}

QString CScriptedPrompter::GetExistingDirectory(QWidget*, const QString& caption, const QString&)
{
    return AskFile(Kind::Directory, caption);
}

Qt::DropAction CScriptedPrompter::ExecDrag(QDrag* drag, Qt::DropActions, Qt::DropAction)
{
    if (!drag) return Qt::IgnoreAction;
    DragRecord record;
    if (drag->mimeData()) record.text = drag->mimeData()->text();
    record.pixmapSize = drag->pixmap().size();
    record.hotSpot = drag->hotSpot();
    drags.push_back(record);
    // The drag is not run, so it is disposed of here. deleteLater() waits for the event loop, so
    // the caller can still touch the object after the return.
    drag->deleteLater();
    return Qt::IgnoreAction;
}
