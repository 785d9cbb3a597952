#pragma once

#include "app/Watchpoint.h"
#include "gui/framework/ModelViewWindow.h"

#include <memory>

class CWatchpointsDataModel;

// The Data Breakpoints window: the data breakpoints the device holds, re-read after every
// data-breakpoint job. Every change goes through the data-breakpoint commands, so the window,
// the console and scripts change the same table the same way. GUI thread only.
class CWatchpointWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    explicit CWatchpointWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CWatchpointWindow() override;

    // The window, created with the parent (its dock) on first use.
    static CWatchpointWindow* GetInstance(QWidget* parent = nullptr);

    // Copies of the window's records that the command arguments describe: the address always,
    // and each further field the arguments give.
    virtual QWatchpoints FindWatchpoints(const QStringList& args);
    // One job that sets or clears the data breakpoints (at most 256) on the device; the result of
    // scheduling it, -1 when nothing was scheduled.
    virtual int SetWatchpointsOnDevice(const QWatchpoints& watchpoints);
    virtual int ClearWatchpointsOnDevice(const QWatchpoints& watchpoints);

    // Re-reads the device table into the rows, keeping the scroll positions and current row.
    void Refresh();
    CWatchpointsDataModel* GetWatchpointsModel() const { return m_watchpoints; }

    QAction* actionWpClear = nullptr;
    QAction* actionWpEnable = nullptr;
    QAction* actionWpDisable = nullptr;
    QAction* actionWpEdit = nullptr;
    QAction* actionWpOpenDialog = nullptr;
    QAction* actionWpClearAll = nullptr;

    // Overrides of the window bases.
    void Clear() override;
    void UpdateActions() override;
    void ConnectSignals() override;
    void CustomizeAction(int id, QAction* action) override;
    void SaveViewState(int key) override;
    void RestoreViewState(int key, int skipFlags) override;

    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceSetWPsDone(U32 count, WP* wps) override;
    void OnDeviceSetWPsFailed(U32 count, WP* wps) override;
    void OnDeviceClearWPsDone(U32 count, WP* wps) override;
    void OnDeviceClearAllWPsDone() override;
    void OnDeviceResetDone(U32 pc, RESET_MODES mode) override;

public slots:
    void OnItemClicked(QModelIndex index) override;
    void OnItemDoubleClicked(QModelIndex index) override;
    void OnContextMenuRequested(QPoint point) override;
    void OnHeaderContextMenuRequested(QPoint point) override;
    void OnDragDrop(QDropEvent* event) override;
    // Runs the command on the selected record, only while the window has the focus.
    virtual void OnActionWpTriggered(int id);
    void OnActionAddTriggered() override;
    virtual void OnActionWpClearTriggered();
    virtual void OnActionWpEnableTriggered();
    virtual void OnActionWpDisableTriggered();
    virtual void OnActionWpEditTriggered();
    virtual void OnActionWpOpenDialogTriggered();
    virtual void OnActionWpClearAllTriggered();
    // Runs the data breakpoint dialog over the parent for the expression at the address (-1:
    // none) and, when accepted, Break.SetOnData, or Break.EditOnData with edit set.
    virtual void OnActionWpOpenDialogTriggered(QWidget* parent, QString text, I64 address, bool edit);

private:
    // The record of the clicked row; the default record when no row is selected.
    CWatchpoint GetSelectedWatchpoint() const;

    CWatchpointsDataModel* m_watchpoints = nullptr;
    QWatchpoints m_savedWatchpoints;
    // The row last clicked; it names a row, not a record, across refreshes.
    int m_clickedRow = -1;
};
