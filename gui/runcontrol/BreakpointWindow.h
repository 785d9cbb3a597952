#pragma once

#include "app/SrcLoc.h"
#include "device/DeviceJob.h"
#include "gui/framework/ModelViewWindow.h"
#include "gui/framework/NameListModel.h"
#include "gui/runcontrol/Breakpoint.h"

#include <QHash>
#include <QList>

// The breakpoint list of the Breakpoints window.
class CBreakpointsDataModel : public CNameListModel
{
    Q_OBJECT

public:
    explicit CBreakpointsDataModel(CModelViewWindow* window);

    // The breakpoint of a location text (a hexadecimal address, else a source location); null
    // when there is none. The record stays valid until the next call.
    virtual CBreakpoint* FindItem(const QString& location);
    // Whether a breakpoint of the model was set on a source location from which the address is
    // derived.
    static bool HasDerivedBP(CBreakpointsDataModel* model, U32 address);

    // The source locations breakpoints were set on (file and line count) and the properties
    // stored per address.
    QList<CSrcLoc> srcLocs;
    QHash<U32, CBreakpoint> properties;

private:
    CBreakpoint m_found;
};

// The Breakpoints window: the code breakpoints with their states, types and properties.
class CBreakpointWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    explicit CBreakpointWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The window, created with the parent (its dock) on first use.
    static CBreakpointWindow* GetInstance(QWidget* parent = nullptr);

    QAction* actionBpSet = nullptr;
    QAction* actionBpClear = nullptr;
    QAction* actionBpEnable = nullptr;
    QAction* actionBpDisable = nullptr;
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
    virtual void SetAddrBP(U32 address, BP_STATES state, BP_TYPES type);
    virtual void SetSrcLocBPProperties(const CSrcLoc& location, const CBreakpoint& properties);
    virtual void SetAddrBPProperties(U32 address, const CBreakpoint& properties);
    // Whether a code window selection (a location or an address) is known.
    bool HasSelection() const { return m_hasSelection; }
    void SetSelection(bool known) { m_hasSelection = known; }
    // The code addresses of a source line that carry line-table entries of their own, ascending.
    static QList<U32> GetDerivedAddrs(const CSrcLoc& location);
    // The stored properties of the address merged with the device's entry.
    CBreakpoint GetBreakpoint(U32 address);
    // The row the actions act on: the numeric location text of a selected source location, "0x"
    // and eight hexadecimal digits of a selected address, else empty.
    QString GetCurrentLocationText() const;

    void UpdateActions() override;
    // The hit decision for a breakpoint with properties: the device waits, halted, for the answer.
    void OnDeviceEvalBPCondition(U32 address) override;
    // Whether the hit at the address halts: skip count, task filter, then the condition, whose
    // last value is kept with the stored properties.
    bool DecideHit(U32 address);

public slots:
    virtual void OnActionBPSetTriggered();
    virtual void OnActionBPClearTriggered();
    virtual void OnActionBPEnableTriggered();
    virtual void OnActionBPDisableTriggered();
    virtual void OnActionBPEditDialogTriggered();
    virtual void OnActionBPOpenDialogTriggered(QWidget* parent);
    void OnSrcLocSelected(CSrcLoc location, int flags = 0) override;
    void OnInstrSelected(I64 address) override;

private:
    // Runs the address command for an address text, else the source command, on the current row.
    void RunRowCommand(int addressCommand, int sourceCommand);

    CBreakpointsDataModel* m_breakpoints = nullptr;
    bool m_hasSelection = false;
    // The last text accepted in the Set/Clear Breakpoint dialog.
    QString m_lastDialogInput;
    CSrcLoc m_currentLoc;      // the selected source row's location; null for an address row
    I64 m_currentAddress = -1; // the selected address row's address
};
