#pragma once

#include "gui/framework/ModelViewWindow.h"

class CSourceFilesDataModel;

// The source files window: every source file the program's debug information names, whether it
// exists here, whether it contributed code and how much. Opens a file in the source window or,
// for a missing one, lets the user locate it; the main window then maps the old path to the new
// one. GUI thread only.
class CSourceFilesWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    explicit CSourceFilesWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    QAction* actionSrcFilesOpen = nullptr;

    CSourceFilesDataModel* GetFilesModel() const { return m_files; }

    using CModelViewWindow::Update;
    // Rebuilds the list from the program file's source paths and logs how long it took.
    void Update();

    void OnDeviceDisconnectDone() override;

public slots:
    // Rebuilds the list and tells the views, while the window is visible and enabled.
    void Init();
    // Asks for the file that stands for the missing path; emits FileLocated with the choice.
    void LocateFile(QString path);
    void OnActionOpenTriggered();
    void OnItemDoubleClicked(QModelIndex index) override;
    void OnContextMenuRequested(QPoint point) override;
    void OnVisibilityChanged(bool visible) override;

signals:
    void FileLocated(QString missingPath, QString chosenPath);

private:
    CSourceFilesDataModel* m_files = nullptr;
};
