#pragma once

#include "device/CopReg.h"

#include <QString>

// What the project object asks of the register window. The register window registers itself at
// start-up; until then the stand-in answers that no register description is loaded or known.
class IRegisterServices
{
public:
    virtual ~IRegisterServices() = default;

    // Rebuilds the register tree from the project's register description files.
    virtual void Init() {}
    // The CPU register description file of the selected device; empty when there is none.
    virtual QString GetDefaultCpuSvdFile() { return QString(); }
    // Whether that CPU register description file (any, for an empty name) is loaded.
    virtual bool HasCpuSvdFile(const QString& /*name*/) { return false; }
    // The probe register index of the first register of that name (an alias replaced by the name
    // it stands for first; letter case ignored); -1 when there is none. The stand-in knows the
    // core register names.
    virtual int FindItemByName(const QString& name);
    // The coprocessor register of that name; all five numbers -1 when there is none. The
    // stand-in knows none.
    virtual CCopReg GetCopReg(const QString& name);

    // The registered services, or the stand-in; never null.
    static IRegisterServices* Get();
    // Null restores the stand-in. Not owned.
    static void Set(IRegisterServices* services);
};
