/*
 * Lists the program's source files and acts on the current row. ElfWrap supplies the paths and
 * Update loads them into m_files, the model the view shows. Opening from the menu, the shortcut or
 * a double click ends in OnActionOpenTriggered, which sends an existing file to the open command
 * and a missing one to LocateFile. LocateFile changes no row itself: it reports the user's choice
 * through FileLocated.
 */
#include "gui/source/SourceFilesWindow.h"

#include "app/TextUtil.h"
#include "elf/ElfWrap.h"
#include "files/TvFile.h"
#include "gui/framework/Look.h"
#include "gui/framework/MenuSeparator.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/Prompter.h"
#include "gui/framework/TreeView.h"
#include "gui/source/SourceFilesDataModel.h"
#include "gui/source/SourceWindow.h"
#include "script/Action.h"

#include <QCursor>
#include <QDebug>
#include <QElapsedTimer>
#include <QIcon>

CSourceFilesWindow::CSourceFilesWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("SourceFilesWindow"), flags)
{
    SetWindowTitle(QStringLiteral("Source Files"));
    setWindowIcon(Gui::GetIcon(QStringLiteral("document-attribute-c.png")));
    resize(220, 245);
    // Minimum and maximum width are both 220, so the user can change the height but not the width.
    setMinimumWidth(220);
    setMaximumSize(220, 16777215);

    // No menu of Qt's own, over the rows either: the main window routes a right-click to
    // ShowContextMenu.
    SetTreeViewWhenShown(
        [](CTreeView* view) { view->viewport()->setContextMenuPolicy(Qt::CustomContextMenu); });
    m_files = new CSourceFilesDataModel(this);
    SetModelWhenShown(m_files);
    for (int column : {2, 3, 4})
        SetColumnMonospaced(column, 1);
    for (int column : {0, 1, 5})
        SetColumnMonospaced(column, 2);
    SetClearOnHide(false);

    actionSrcFilesOpen = new QAction(QStringLiteral("Open File"), this);
    actionSrcFilesOpen->setObjectName(QStringLiteral("actionSrcFilesOpen"));
    actionSrcFilesOpen->setIcon(Gui::GetIcon(QStringLiteral("folder-open-document-text.png")));
    actionSrcFilesOpen->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    Action::LinkAction(actionSrcFilesOpen, Action::CMD_SrcFilesOpen);
    // A shortcut limited to a widget and its children works only for an action that was added to
    // that widget.
    addAction(actionSrcFilesOpen);
    Connect(actionSrcFilesOpen, SIGNAL(triggered()), this, SLOT(OnActionOpenTriggered()));

    setContextMenuPolicy(Qt::CustomContextMenu);
    UpdateContent();
}

void CSourceFilesWindow::Update()
{
    QElapsedTimer timer;
    timer.start();
    m_files->Load(ElfWrap::GetFilePaths());
    qDebug() << "Source files window initialized in" << timer.elapsed() << "ms";
}

void CSourceFilesWindow::Init()
{
    // A hidden or disabled window skips the work; OnVisibilityChanged catches up when the window
    // is shown with an empty list.
    if (!IsVisible() || !IsEnabled()) return;
    Update();
    emit ContentChanged();
}

void CSourceFilesWindow::OnVisibilityChanged(bool visible)
{
    CModelViewWindow::OnVisibilityChanged(visible);
    if (visible && IsEmpty()) Init();
}

void CSourceFilesWindow::OnDeviceDisconnectDone()
{
    Reset();
    CModelViewWindow::OnDeviceDisconnectDone();
    UpdateActions();
}

void CSourceFilesWindow::OnItemDoubleClicked(QModelIndex index)
{
    // The index only proves that a row was hit; the open action reads the current row itself.
    if (index.isValid()) OnActionOpenTriggered();
}

void CSourceFilesWindow::OnActionOpenTriggered()
{
    // GetFile takes an index of m_files, so the view's current index is mapped first. Without a
    // current row the result is invalid and nothing happens.
    const QModelIndex index = MapToSource(GetCurrentIndex(-1));
    if (!index.isValid()) return;
    const CSrcFile& file = m_files->GetFile(index);
    if (!file.exists) {
        // The path is passed by value, so it stays usable if the list is rebuilt while the dialog
        // is open.
        LocateFile(file.path);
        return;
    }
    Action::SetArgs(Action::CMD_FileOpen, Util::Quote(file.path));
    Action::Trigger(Action::CMD_FileOpen);
    CSourceWindow::GetInstance()->setFocus();
}

void CSourceFilesWindow::LocateFile(QString path)
{
    if (path.isEmpty()) return;
    // The extension of the file name: a directory such as "./src" holds a dot of its own.
    const QString missingName = TvFile::GetFileName(path);
    // A name without one (the C++ library's headers) is offered by itself: "*." matches only
    // names that end in a dot.
    const QString extension = TvFile::GetExtension(missingName);
    // For "./src/main.c" the name is "main.c" and the pattern "*.c"; for "vector" the pattern is
    // "vector".
    const QString pattern = extension.isEmpty() ? missingName : QStringLiteral("*.") + extension;
    const QString filter = QStringLiteral("Source Files (") + pattern + QLatin1Char(')');
    const QString directory = TvFile::GetCanonicalPath(ElfWrap::GetElfFilePath());
    const QString chosen = Prompt::GetOpenFileName(this, QStringLiteral("Locate File"), directory, filter);
    if (chosen.isEmpty()) return;
    // Any file is taken: the user may know that a file of another name holds this source.
    if (TvFile::GetFileName(chosen).compare(missingName, Qt::CaseInsensitive) != 0)
        qWarning().noquote() << QStringLiteral("file names do not match: ") + missingName +
                                    QStringLiteral(", ") + TvFile::GetFileName(chosen);
    emit FileLocated(path, chosen);
}

void CSourceFilesWindow::OnContextMenuRequested(QPoint /*point*/)
{
    const QModelIndex index = MapToSource(GetCurrentIndex(-1));
    if (!index.isValid()) return;
    // Only the text changes here; OnActionOpenTriggered tests the same flag again when the action
    // runs.
    actionSrcFilesOpen->setText(m_files->GetFile(index).exists ? QStringLiteral("Open File")
                                                               : QStringLiteral("Locate File"));
    const QPoint at = QCursor::pos();
    auto* menu = new CPopupMenu(at);
    menu->addAction(actionSrcFilesOpen);
    if (!menu->isEmpty()) Gui::AddMenuSeparator(menu, QString());
    AddViewActions(menu);
    AddFindAction(menu);
    Prompt::ExecMenu(menu, at);
    // The menu was made without a parent, so it is deleted here. The open action belongs to this
    // window and outlives it.
    delete menu;
}
