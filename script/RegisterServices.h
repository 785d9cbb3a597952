#pragma once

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

    // The registered services, or the stand-in; never null.
    static IRegisterServices* Get();
    // Null restores the stand-in. Not owned.
    static void Set(IRegisterServices* services);
};
