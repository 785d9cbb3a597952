#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <Qt>

class QAction;
class QDialog;
class QDrag;
class QFont;
class QMenu;
class QWidget;

// The one place that runs modal dialogs, pop-up menus, the file dialogs and drags. Code never
// calls exec() of a dialog, menu or drag, nor the static functions of the standard dialogs: it
// asks here. The default prompter runs the real thing; tests install one with scripted answers.
// GUI thread only.
class CPrompter
{
public:
    virtual ~CPrompter();

    // Any QDialog (own dialogs, QColorDialog, QFontDialog): the dialog's QDialog result.
    virtual int ExecDialog(QDialog* dialog);
    // The chosen action (already triggered), null when the menu was dismissed.
    virtual QAction* ExecMenu(QMenu* menu, const QPoint& globalPos);
    // The chosen path; empty when cancelled.
    virtual QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter);
    virtual QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter);
    virtual QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir);
    // Takes ownership of the drag as QDrag::exec does.
    virtual Qt::DropAction ExecDrag(QDrag* drag, Qt::DropActions supported, Qt::DropAction defaultAction);
    // The start-up choice over the recent projects: 0 new project, 1 new project with the wizard,
    // 2 open a project, 3 open the project written to `project`; -1 for none. The default runs the
    // welcome screen registered with Prompt::SetWelcomeScreen; without one it makes no choice.
    virtual int RunWelcomeScreen(QWidget* parent, const QStringList& recentProjects, const QFont& font,
                                 QString* project);
};

namespace Prompt {

// Installs the prompter (not owned) and returns the previous one; null restores the default.
CPrompter* Install(CPrompter* prompter);
CPrompter* Get();

// The welcome screen lives above this library: the main window registers how to run it.
using WelcomeScreenRunner = int (*)(QWidget* parent, const QStringList& recentProjects, const QFont& font,
                                    QString* project);
void SetWelcomeScreen(WelcomeScreenRunner runner);

inline int ExecDialog(QDialog* dialog)
{
    return Get()->ExecDialog(dialog);
}
inline QAction* ExecMenu(QMenu* menu, const QPoint& globalPos)
{
    return Get()->ExecMenu(menu, globalPos);
}
inline QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir = QString(),
                               const QString& filter = QString())
{
    return Get()->GetOpenFileName(parent, caption, dir, filter);
}
inline QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir = QString(),
                               const QString& filter = QString())
{
    return Get()->GetSaveFileName(parent, caption, dir, filter);
}
inline QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir = QString())
{
    return Get()->GetExistingDirectory(parent, caption, dir);
}
inline Qt::DropAction ExecDrag(QDrag* drag, Qt::DropActions supported = Qt::CopyAction,
                               Qt::DropAction defaultAction = Qt::IgnoreAction)
{
    return Get()->ExecDrag(drag, supported, defaultAction);
}

inline int RunWelcomeScreen(QWidget* parent, const QStringList& recentProjects, const QFont& font,
                            QString* project)
{
    return Get()->RunWelcomeScreen(parent, recentProjects, font, project);
}

} // namespace Prompt
