#pragma once

#include "gui/framework/Prompter.h"

#include <QColor>
#include <QDialogButtonBox>
#include <QFont>
#include <QSize>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

// The prompter of every widget test: prompts are expected in order, each matched by kind and by
// a text found in its title or one of its labels (or the menu's action), and answered by acting
// on the real dialog before it closes, so the dialog's own handlers run. A prompt nobody
// scripted fails the running test and is answered with Cancel; a scripted prompt that never came
// fails the test at its end.
using DialogAction = std::function<void(QDialog*)>;

namespace Answer {
// Types into the first visible line edit (or the one of that object name) key by key.
DialogAction Type(const QString& text, const QString& objectName = QString());
// Sets the first check box whose object name or text without "&" is the name.
DialogAction Tick(const QString& name, bool checked = true);
// Clicks the button of the first button box.
DialogAction Press(QDialogButtonBox::StandardButton button);
DialogAction PressRole(QDialogButtonBox::ButtonRole role);
DialogAction Escape();
// QColorDialog and QFontDialog: the choice, then Ok.
DialogAction PickColor(const QColor& color);
DialogAction PickFont(const QFont& font);
// Looks at the shown dialog without answering (checks, screenshots).
DialogAction Inspect(std::function<void(QDialog*)> look);
} // namespace Answer

struct DragRecord
{
    QString text;
    QSize pixmapSize;
    QPoint hotSpot;
};

class CScriptedPrompter : public CPrompter
{
public:
    enum class Kind
    {
        Dialog,
        Menu,
        OpenFile,
        SaveFile,
        Directory,
        Welcome
    };

    static CScriptedPrompter& Get();

    CScriptedPrompter& ExpectDialog(const QString& match, std::vector<DialogAction> actions);
    // The action's text without "&"; an empty text dismisses the menu.
    CScriptedPrompter& ExpectMenu(const QString& actionText);
    // A path answers, an empty one cancels.
    CScriptedPrompter& ExpectFile(Kind kind, const QString& captionMatch, const QString& path);
    // The start-up choice code, and the project of code 3.
    CScriptedPrompter& ExpectWelcome(int code, const QString& project = QString());

    int PendingCount() const { return int(m_steps.size()); }
    // Forgets the script and the records; the listener of the test main calls it between tests.
    void Reset();
    QStringList PendingDescriptions() const;

    // Entries of the last menu shown: texts without "&", "-" for a separator, "- Title -" for a
    // titled separator line.
    QStringList lastMenuEntries;
    std::vector<DragRecord> drags;
    // Titles of the dialogs shown, scripted or not.
    QStringList dialogTitles;
    // The recent projects the last start-up choice was offered.
    QStringList welcomeProjects;

    int ExecDialog(QDialog* dialog) override;
    QAction* ExecMenu(QMenu* menu, const QPoint& globalPos) override;
    QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                            const QString& filter) override;
    QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                            const QString& filter) override;
    QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir) override;
    Qt::DropAction ExecDrag(QDrag* drag, Qt::DropActions supported, Qt::DropAction defaultAction) override;
    int RunWelcomeScreen(QWidget* parent, const QStringList& recentProjects, const QFont& font,
                         QString* project) override;

private:
    struct Step
    {
        Kind kind;
        QString match;
        std::vector<DialogAction> actions;
        QString answer;
    };
    // The next step when it is of that kind and matches; else fails the test and gives null.
    const Step* Take(Kind kind, const QString& description,
                     const std::function<bool(const QString&)>& matches);
    QString AskFile(Kind kind, const QString& caption);

    std::deque<Step> m_steps;
    Step m_current;
};

// The prompter the tests script.
inline CScriptedPrompter& ScriptedPrompts()
{
    return CScriptedPrompter::Get();
}
