#pragma once

#include "gui/data/RegistersDataModel.h"
#include "gui/framework/ModelViewWindow.h"
#include "script/RegisterServices.h"

// The Registers window: CPU and peripheral registers from the register description files. It
// answers the project's register services; register names resolve to the probe's core registers.
class CRegisterWindow : public CModelViewWindow, public IRegisterServices
{
    Q_OBJECT

public:
    explicit CRegisterWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CRegisterWindow() override;

    // The window, created with the parent (its dock) on first use.
    static CRegisterWindow* GetInstance(QWidget* parent = nullptr);

    // Rebuilds the register tree from the project's register description files.
    void Init() override;
    bool HasCpuSvdFile(const QString& name) override;
    // The register's index in the window's CPU register list; -1 when unknown.
    virtual int GetRegIdx(const QString& name);
    // The display name of the probe register; empty for an unknown number.
    virtual QString GetRegName(int number);
    // The probe register index of the name; negative when unknown.
    virtual int GetTarvoRegIdx(const QString& name);
    // Answered from the register tree once a CPU register description is loaded.
    int FindItemByName(const QString& name) override;
    CCopReg GetCopReg(const QString& name) override;
    // The core's CPU register description file; empty when there is none.
    virtual QString GetSVDFilePathForCore(const QString& core);
    // After a device change: fills the list with the description files to use; true when they
    // changed.
    virtual bool UpdateCpuSvdFile(QStringList& files);

    // The rows show the core's own registers only with the innermost frame of the running task
    // selected; otherwise they show the selected frame's registers from the call stack.
    virtual bool IsCurrentFrameSelected();
    virtual bool IsCurrentTaskSelected();

    void Reset() override;

    // Register, coprocessor and memory read results for the rows.
    void OnDeviceReadMemDone(U32 address, U32 size, U8* data, U8* status) override;
    void OnDeviceReadRegDone(U32 reg, I64 value) override;
    void OnDeviceReadRegFailed(U32 reg, I64 value) override;
    void OnDeviceReadRegsDone(U32 count, U32* regs, I64* values) override;
    void OnDeviceReadRegsFailed(U32 count, U32* regs) override;
    void OnDeviceReadCPRDone(const ARM_CPR* id, I64 value) override;
    void OnDeviceReadCPRFailed(const ARM_CPR* id) override;
    void OnDeviceCPUModeChanged(ARM_CPU_MODES mode) override;

    CRegistersDataModel* GetRegistersModel() const { return m_registers; }

public slots:
    // A frame chosen in the call stack: the values are read again, from that frame.
    void OnCallFrameEvaluated(int index) override;

private:
    // Whether a read result may reach the rows.
    bool TakesValues();
    bool TakesRegValues();

    CRegistersDataModel* m_registers = nullptr;
};
