/*
 * Passes each prompt on to the matching Qt call and holds two process-wide pointers: the current
 * prompter, which the inline Prompt functions reach through Get, and the welcome screen's runner,
 * which the default prompter calls. Neither pointer is guarded by a lock.
 */
#include "gui/framework/Prompter.h"

#include <QDialog>
#include <QDrag>
#include <QFileDialog>
#include <QMenu>

namespace {
Prompt::WelcomeScreenRunner g_welcomeScreen = nullptr;
} // namespace

CPrompter::~CPrompter() = default;

int CPrompter::ExecDialog(QDialog* dialog)
{
    // A null dialog counts as cancelled.
    return dialog ? dialog->exec() : QDialog::Rejected;
}

QAction* CPrompter::ExecMenu(QMenu* menu, const QPoint& globalPos)
{
    return menu ? menu->exec(globalPos) : nullptr;
}

QString CPrompter::GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString CPrompter::GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString CPrompter::GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

Qt::DropAction CPrompter::ExecDrag(QDrag* drag, Qt::DropActions supported, Qt::DropAction defaultAction)
{
    return drag ? drag->exec(supported, defaultAction) : Qt::IgnoreAction;
}

int CPrompter::RunWelcomeScreen(QWidget* parent, const QStringList& recentProjects, const QFont& font,
                                QString* project)
{
    // Until a runner is registered the result is -1, and the project string is left untouched.
    return g_welcomeScreen ? g_welcomeScreen(parent, recentProjects, font, project) : -1;
}

namespace Prompt {
namespace {
CPrompter g_default;
CPrompter* g_current = &g_default;
} // namespace

CPrompter* Install(CPrompter* prompter)
{
    // The result is never null, so a caller can hand it back to Install to undo its own change.
    // Only the pointer is stored: an installed prompter must outlive its time as the current one.
    CPrompter* previous = g_current;
    g_current = prompter ? prompter : &g_default;
    return previous;
}

CPrompter* Get()
{
    return g_current;
}

void SetWelcomeScreen(WelcomeScreenRunner runner)
{
    g_welcomeScreen = runner;
}

} // namespace Prompt
