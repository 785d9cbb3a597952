#pragma once

#include "gui/data/RegistersDataModel.h"
#include "gui/framework/ModelViewWindow.h"
#include "script/RegisterServices.h"

#include <QStringList>

#include <memory>

namespace Ui {
class RegisterWindow;
}

// The Registers window: CPU and peripheral registers from the register description files. It
// answers the project's register services; register names resolve to the probe's core registers.
// The main window, the project and the scripts call its slots by name. GUI thread only.
class CRegisterWindow : public CModelViewWindow, public IRegisterServices
{
    Q_OBJECT

public:
    explicit CRegisterWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CRegisterWindow() override;

    // The window, created with the parent (its dock) on first use.
    static CRegisterWindow* GetInstance(QWidget* parent = nullptr);

    CRegistersDataModel* GetRegistersModel() const { return m_registers; }

public slots:
    // Rebuilds the register tree from the project's register description files.
    void Init() override;
    void Clear() override;
    void Reset() override;
    void Update(U32 pc) override;
    // "Registers", with " @ " and the selected frame's function (or PC) while halted.
    virtual void UpdateWindowTitle();
    // With a field current, the display-format checks follow the fields' common format.
    virtual void UpdateActions(bool field);
    // After a device change: fills the list with the description files to use; true when they
    // differ from the project's.
    virtual bool UpdateCpuSvdFile(QStringList& files);
    // The project's description files as the file finder resolves them; unresolved ones left out.
    virtual QStringList GetSvdFiles();
    QString GetDefaultCpuSvdFile() override;
    // The core's CPU register description file; empty when there is none.
    virtual QString GetSVDFilePathForCore(QString core);
    // The display name of the register at that position; "R" and the position when unknown.
    virtual QString GetRegName(int position);
    // The probe register index of the name; -1 when unknown.
    virtual int GetTarvoRegIdx(QString name);
    // The position of the named register in the current mode's register list; -1 when unknown.
    virtual int GetRegIdx(QString name);
    CCopReg GetCopReg(const QString& name) override;
    // The register's or field's value of the index (of the model); valid tells whether it is read.
    virtual U32 GetValue(QModelIndex index, bool& valid);
    // The cached value under the probe register index; -1 when none.
    virtual I64 GetRegValue(int index);
    virtual void SetRegValues(U32 count, U32* indexes, I64* values);
    bool HasCpuSvdFile(const QString& path) override;
    virtual bool HasCpuSvdFile();
    virtual bool HasPeripheralSvdFile(QString path);
    virtual bool HasPeripheralSvdFile();
    // The rows show the core's own registers only with the innermost frame of the running task
    // selected; otherwise they show the selected frame's registers from the call stack.
    virtual bool IsCurrentFrameSelected();
    virtual bool IsCurrentTaskSelected();
    // True while disconnected, else when there are no rows.
    bool IsEmpty() override;
    void OnUpdateTimerTimeout() override;
    void OnDisplayFormatChanged(int format) override;
    void OnItemExpanded(QModelIndex index) override;
    void OnVisibilityChanged(bool visible) override;
    void OnItemClicked(QModelIndex index) override;
    void OnContextMenuRequested(QPoint point) override;
    // A frame chosen in the call stack: the values are read again, from that frame.
    void OnCallFrameEvaluated(int index) override;
    // Device events and read results for the rows.
    void OnDeviceDisconnectDone() override;
    void OnJobEvent(DEVICE_JOB* job) override;
    void OnDeviceReadLocDone(const ELF_SYM_LOC& location, U32 size, U8* data) override;
    void OnDeviceReadMemDone(U32 address, U32 size, U8* data, U8* status) override;
    void OnDeviceReadRegDone(U32 reg, I64 value) override;
    void OnDeviceReadRegsDone(U32 count, U32* regs, I64* values) override;
    void OnDeviceReadRegFailed(U32 reg, I64 value) override;
    void OnDeviceReadRegsFailed(U32 count, U32* regs) override;
    void OnDeviceReadCPRDone(const ARM_CPR* id, I64 value) override;
    void OnDeviceReadCPRFailed(const ARM_CPR* id) override;
    void OnDeviceHaltDone(U32 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U32 pc, RESET_MODES mode) override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceCPUModeChanged(ARM_CPU_MODES mode) override;
    void OnDeviceStepped(U32 pc) override;

public:
    using CModelViewWindow::UpdateActions;
    // The context menu's entries for the current row.
    void FillContextMenu(QMenu* menu);
    // Answered from the register tree once a CPU register description is loaded.
    int FindItemByName(const QString& name) override;

private:
    void SetupUi();
    // Whether a read result may reach the rows.
    bool TakesValues();
    bool TakesRegValues();

    std::unique_ptr<Ui::RegisterWindow> m_form;
    CRegistersDataModel* m_registers = nullptr;
    bool m_ranFreely = false; // resumed by Go: values taken before the next halt are dropped
};
