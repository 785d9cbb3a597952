#pragma once

#include "gui/framework/ModelViewWindow.h"
#include "gui/runcontrol/CallGraphDataModel.h"

#include <QHash>
#include <QList>

// The Call Graph window: the program's static call tree with stack usage, computed from the
// program file alone. Built when the window is open after a program load, or when it is shown.
class CCallGraphWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    explicit CCallGraphWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CCallGraphWindow() override;

    // The window, created with the parent (its dock) on first use.
    static CCallGraphWindow* GetInstance(QWidget* parent = nullptr);

    QAction* actionCallGraphViewCallSite = nullptr;
    QAction* actionCallGraphViewImpl = nullptr;
    QAction* actionCallGraphGroupCallees = nullptr;
    QAction* actionCallGraphShowMaxPath = nullptr;

    CCallGraphDataModel* GetCallGraphModel() const { return m_graph; }

    // Unfolds the tree down to the function of that name and selects its row.
    virtual void ShowFunction(const QString& name);
    // Builds the graph of the current program file, when the window is open.
    virtual void Update();
    // Expands the rows along a path of engine function indices; selects the last when asked.
    void ShowPath(const QList<U32>& path, bool select);

    void Clear() override;
    void Update(U32 pc) override;
    void SetPreference(int id, int value) override;
    bool IsEmpty() override;
    void UpdateActions() override;
    void SaveViewState(int key) override;
    void RestoreViewState(int key, int skipFlags) override;

public slots:
    virtual void OnActionViewCallSiteTriggered();
    virtual void OnActionViewImplementationTriggered();
    virtual void OnActionViewStackUsagePathTriggered();
    virtual void OnActionGroupCalleesTriggered();
    void OnContextMenuRequested(QPoint point) override;
    void OnItemExpanded(QModelIndex index) override;
    void OnItemDoubleClicked(QModelIndex index) override;

private:
    CCallGraphNode* CurrentNode();
    // Runs View.Source with the location.
    void ViewSource(const CSrcLoc& location);
    void CollectExpandedPaths(const QModelIndex& index, int depth, QList<QList<U32>>& paths);

    CCallGraphDataModel* m_graph = nullptr;
    // Per view-state key: a program's function indices mean nothing in another program's graph.
    QHash<int, QList<QList<U32>>> m_expandedPaths;
    int m_viewKey = 0;
};
