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
    // The core's CPU register description file; empty when there is none.
    virtual QString GetSVDFilePathForCore(const QString& core);
    // After a device change: fills the list with the description files to use; true when they
    // changed.
    virtual bool UpdateCpuSvdFile(QStringList& files);

    CRegistersDataModel* GetRegistersModel() const { return m_registers; }

private:
    CRegistersDataModel* m_registers = nullptr;
};
