#pragma once

#include "gui/framework/ModelViewWindow.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>

class CFunctionsDataModel;

// The functions window: every function of the program with the places where it was inlined. Sets
// a breakpoint at a function's start, clears the breakpoints inside it, and leads to its source,
// disassembly or call graph. Functions holding a breakpoint that is on carry a mark that follows
// the device's breakpoint completions. Built only while visible. GUI thread only.
class CFunctionsWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    explicit CFunctionsWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CFunctionsWindow() override;

    QAction* actionFuncSetBP = nullptr;
    QAction* actionFuncClearAllBP = nullptr;

    CFunctionsDataModel* GetFunctionsModel() const { return m_functions; }
    // Whether names read "Class::name".
    bool IsPrependClassNames() const { return m_prependClassNames; }

    void SetFont(int id, QFont& font) override;
    void SetPreference(int id, int value) override;
    void SetSrcLanguage(ELF_SRC_LANG language) override;
    void UpdateActions() override;
    // Nothing the list shows follows the target: a reset repaints the rows where they stand.
    void Reset() override;
    bool IsFlat() override;
    FONT_INFO GetItemIconFontInfo(const QModelIndex& index) override;

    void OnDeviceSetBPsDone(U32 count, U32* addresses) override;
    void OnDeviceClearBPsDone(U32 count, U32* addresses) override;
    void OnDeviceClearAllBPsDone() override;

public slots:
    // Builds the list while the window is visible and enabled.
    void Init();
    // Init in parts: BeginInit starts the list (false when the window is hidden or off), each
    // ContinueInit builds about budgetMs of it (all when negative) and is true once it is shown.
    bool BeginInit();
    bool ContinueInit(int budgetMs);
    void OnItemClicked(QModelIndex index) override;
    void OnItemDoubleClicked(QModelIndex index) override;
    void OnContextMenuRequested(QPoint point) override;
    void OnVisibilityChanged(bool visible) override;
    void OnActionViewSourceTriggered();
    void OnActionSetBpTriggered();
    void OnActionClearAllBpTriggered();

signals:
    void Initialized();

private:
    CFunctionsDataModel* m_functions = nullptr;
    bool m_prependClassNames = false;
    QElapsedTimer m_initTimer;
    // A list begun by BeginInit whose completion is still to be announced.
    bool m_announcePending = false;
    // The list is complete and its rows not yet all sorted for the view, from m_sortRow on.
    bool m_sortPending = false;
    int m_sortRow = 0;
    // Sorted, its first rows' texts are being measured for the columns' fit.
    bool m_premeasurePending = false;
};
