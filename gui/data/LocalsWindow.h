#pragma once

#include "elf/ElfWrap.h"
#include "gui/data/SymbolsWindow.h"

// The Local Data window: the local variables of one call frame of the halted target, the this
// pointer of a member function last and, in Auto Mode, the globals the frame's function names in
// its source text. It follows the call stack: after every unwind it shows the frame of the current
// PC, and the frame chosen elsewhere (the call stack window) when one is chosen. Rows are built
// again only when the function changes; within one function the values are read again. One
// instance for the process. GUI thread only.
class CLocalsWindow : public CSymbolsWindow
{
    Q_OBJECT

public:
    explicit CLocalsWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The window, created with the parent (its dock) on first use.
    static CLocalsWindow* GetInstance(QWidget* parent = nullptr);

    void Clear() override;
    // The call stack's signals refresh the window instead.
    void Update(U32 pc) override;
    void SetSrcLanguage(ELF_SRC_LANG language) override;
    void ConnectSignals() override;
    // Empty without rows, connected or not.
    bool IsEmpty() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    // Between a halt or step and the unwind of the new stack the frames are the old ones: the
    // rows' locations are not read then.
    void OnDeviceHaltDone(U32 pc, HALT_REASONS reason) override;
    void OnDeviceStepped(U32 pc) override;
    bool ShouldUpdateItem(const QModelIndex& index) override;

    // Shows the frame of the main call stack: its function's rows, built again only when the
    // function differs from the one shown.
    void ShowFrame(int frame);
    // Builds the rows of the frame: its locals, this last, then the globals it names.
    void LoadFrameLocals(int frame, bool withGlobals);
    // "Local Data @ function" while halted, else the window's name.
    void UpdateTitle();

    int GetShownFrame() const { return m_shownFrame; }
    ELF_SYM_HANDLE GetShownFunction() const { return m_shownFunction; }
    bool IsAutoMode() const { return m_autoMode; }

public slots:
    void OnCallStackUnwinded() override;
    void OnCallFrameEvaluated(int index) override;
    void OnContextMenuRequested(QPoint point) override;
    void OnUpdateTimerTimeout() override;
    virtual void OnActionAutoModeTriggered();

private:
    int m_shownFrame = 0;
    ELF_SYM_HANDLE m_shownFunction = 0;
    // The locals listed: those of the blocks that held the shown frame's PC.
    QSymHandles m_shownLocals;
    bool m_awaitingUnwind = false;
    bool m_autoMode = false;
};
