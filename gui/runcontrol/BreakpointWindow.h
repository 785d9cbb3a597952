#pragma once

#include "app/SrcLoc.h"
#include "device/DeviceJob.h"
#include "gui/framework/ModelViewWindow.h"
#include "gui/runcontrol/Breakpoint.h"
#include "gui/runcontrol/BreakpointItem.h"
#include "gui/runcontrol/BreakpointsDataModel.h"

#include <QHash>
#include <QList>

#include <memory>

class CInputDialog;
class QTimer;

// The source-location set hashes the file and the line only; its keys are stored with column 0.
inline size_t qHash(const CSrcLoc& location, size_t seed = 0)
{
    return size_t((location.file + 713u) * 31u + location.line) ^ seed;
}

// The Breakpoints window: the code breakpoints with their states, types and properties. The
// device's breakpoint table says which addresses carry a breakpoint; the window adds the source
// locations they were set on, the properties per address and the hit decision, and rebuilds its
// rows from the device table after every breakpoint change. GUI thread only.
class CBreakpointWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    explicit CBreakpointWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CBreakpointWindow() override;

    // The window, created with the parent (its dock) on first use.
    static CBreakpointWindow* GetInstance(QWidget* parent = nullptr);

    // At most this many derived addresses of one source location are set or cleared, as one
    // device job takes no more.
    static constexpr int kMaxDerivedAddrs = 256;

    // The actions of the form "BreakpointWindow".
    QAction* actionBpClear = nullptr;
    QAction* actionBpDisable = nullptr;
    QAction* actionBpOpenDialog = nullptr;
    QAction* actionBpClearAll = nullptr;
    QAction* actionBpSet = nullptr;
    QAction* actionBpEnable = nullptr;
    QAction* actionBpEditDialog = nullptr;

    CBreakpointsDataModel* GetBreakpointsModel() const { return m_breakpoints; }

    virtual void ExecBPExtraActions(U32 address);
    virtual BP_STATES GetAddrBPState(U32 address);
    virtual BP_TYPES GetAddrBPType(U32 address);
    virtual BP_STATES GetSrcLocBPState(const CSrcLoc& location);
    virtual BP_TYPES GetSrcLocBPType(const CSrcLoc& location);
    virtual bool IsAddrBP(U32 address, BP_STATES state, BP_TYPES type);
    virtual void SetAllBPsType(BP_TYPES type);
    virtual void SetSrcLocBP(const CSrcLoc& location, BP_STATES state, BP_TYPES type);
    virtual void ClearSrcLocBP(const CSrcLoc& location);
    virtual void SetAddrBP(I64 address, BP_STATES state, BP_TYPES type);
    virtual void SetSrcLocBPProperties(const CSrcLoc& location, const CBreakpoint& properties);
    virtual void SetAddrBPProperties(I64 address, const CBreakpoint& properties);
    // Whether the current row was chosen in this window (or the data breakpoint window): the
    // action texts then go without the " Breakpoint" suffix they carry in other windows.
    bool IsOwnSelection() const { return m_ownSelection; }
    void SetOwnSelection(bool own) { m_ownSelection = own; }
    // The row the actions act on: a copy of the clicked row or of a selection in a code window.
    const CBreakpointItem& GetCurrentRow() const { return m_current; }
    // The text last accepted in the Set/Clear Breakpoint dialog ("0" at first use).
    QString GetLastDialogInput() const { return m_lastDialogInput; }
    // Single shot, 100 ms after the type menu closed: the click that closed it opens no new one.
    QTimer* GetTypeMenuTimer() const { return m_typeMenuTimer; }
    // Where a breakpoint on a source line is planted (ElfWrap::GetLineBreakAddrs), ascending.
    static QList<U32> GetDerivedAddrs(const CSrcLoc& location);
    // The derived addresses this window works with: GetDerivedAddrs, replaceable in tests.
    virtual QList<U32> GetSrcLocAddrs(const CSrcLoc& location);
    // The stored properties of the address merged with the device's entry.
    CBreakpoint GetBreakpoint(U32 address);
    // The current row's location text: the numeric text of a source row's location, "0x" and eight
    // hexadecimal digits of an address row's address, else empty.
    QString GetCurrentLocationText() const;

    // "<multiple>" for a negative type, the display text of types 0 to 2, else empty.
    static QString GetTypeText(I64 type);
    // The text of the probe's implementation flags: empty below -1, "<multiple>" for -1, else
    // "Soft (Flash)", "Soft (RAM)" or "Hard" by the first bit set of 0x10, 0x2 and 0x1.
    static QString GetImplText(I64 flags);
    // How the probe placed the breakpoint at the address; 0 while not connected or not placed.
    virtual U32 GetProbeImplFlags(U32 address);

    // Rebuilds the rows from the device's breakpoint table and the source-location set.
    virtual void RebuildTable();
    // The row of one address; the call-site flag marks a child row of a source row.
    virtual CBreakpointItem MakeAddrItem(I64 address, U32 state, U32 type, bool callSite);
    // The row of one source location with a child row per derived address.
    virtual CBreakpointItem MakeSrcLocItem(const CSrcLoc& location, U32 state);
    // The source locations breakpoints were set on.
    QList<CSrcLoc> GetSrcLocs() const { return m_srcLocs.values(); }
    // The top-level rows kept by the last SaveViewState.
    const CBreakpointsDataModel::Rows& GetSavedRows() const { return m_savedRows; }

    void UpdateActions() override;
    // The row actions' texts with or without the " Breakpoint" suffix (own-selection flag).
    void UpdateActionTexts();
    void CustomizeAction(int id, QAction* action) override;
    // The hit decision for a breakpoint with properties: the device waits, halted, for the answer.
    void OnDeviceEvalBPCondition(U32 address) override;
    // Whether the hit at the address halts: skip count, task filter, then the condition, whose
    // last value is kept with the stored properties.
    bool DecideHit(U32 address);

    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceHaltDone(U32 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U32 pc, RESET_MODES mode) override;
    void OnDeviceBPStateChanged() override;

    // Clearing the window clears every breakpoint in the device; the rows go when the device
    // reports the change.
    void Clear() override;
    bool IsEmpty() override;
    bool IsFlat() override;
    // Keeps the rows for setting them again after the program file changed, and what the view
    // shows (expanded rows by address, scroll positions, current row) under the key.
    void SaveViewState(int key) override;
    // Sets the kept rows again on the program now open: a source line without code moves to the
    // next line with code, an address that now has a source location becomes a source breakpoint.
    // Then the view as saved under the key; flag 0x2 skips the expansion, 0x4 the scrolling.
    void RestoreViewState(int key, int skipFlags) override;

public slots:
    void OnItemClicked(QModelIndex index) override;
    void OnItemDoubleClicked(QModelIndex index) override;
    virtual void OnItemDropDownMenuRequested(QModelIndex index);
    virtual void OnTypeMenuActionTriggered(QAction* action);
    void OnDragDrop(QDropEvent* event) override;
    void OnInstrSelected(I64 address) override;
    void OnSrcLocSelected(CSrcLoc location, int flags = 0) override;
    virtual void OnInputDialogValueChanged(QString text);
    void OnContextMenuRequested(QPoint point) override;
    void OnHeaderContextMenuRequested(QPoint point) override;
    void OnActionAddTriggered() override;
    virtual void OnActionBPEnableTriggered();
    virtual void OnActionBPDisableTriggered();
    virtual void OnActionBPSetTriggered();
    virtual void OnActionBPClearTriggered();
    virtual void OnActionBPEditDialogTriggered();
    virtual void OnActionBPOpenDialogTriggered();
    // The Set/Clear Breakpoint dialog over the parent.
    virtual void OnActionBPOpenDialogTriggered(QWidget* parent);
    virtual void OnActionBPClearAllTriggered();

private:
    struct VIEW_PART
    {
        QList<U32> expanded; // addresses (low 32 bits) of expanded rows with children
        int horizontalScroll = 0;
        int verticalScroll = 0;
        int currentRow = -1;
        int currentChild = -1;
    };
    void CreateConnections();
    // The view-state part of SaveViewState and RestoreViewState, apart from the saved rows.
    void SaveViewPart(int key);
    void RestoreViewPart(int key, int skipFlags);
    bool CanKeepViewState();
    // Runs the address command for an address text, else the source command, on the current row.
    void RunRowCommand(int addressCommand, int sourceCommand);
    bool IsSrcLocSet(const CSrcLoc& location) const
    {
        return m_srcLocs.contains(CSrcLoc(location.file, location.line));
    }

    CBreakpointsDataModel* m_breakpoints = nullptr;
    bool m_ownSelection = false;
    // The last text accepted in the Set/Clear Breakpoint dialog.
    QString m_lastDialogInput;
    // The Set/Clear dialog while it runs.
    CInputDialog* m_inputDialog = nullptr;
    QTimer* m_typeMenuTimer = nullptr;
    CBreakpointItem m_current;
    QHash<U32, VIEW_PART> m_viewParts;
    // The source locations breakpoints were set on, keyed by file and line (column 0).
    QHash<CSrcLoc, CSrcLoc> m_srcLocs;
    // The top-level rows as the last SaveViewState found them.
    CBreakpointsDataModel::Rows m_savedRows;
    // Source line texts by the first code address of the line.
    QHash<U32, QString> m_lineTexts;
};
