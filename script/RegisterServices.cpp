#include "script/RegisterServices.h"

#include "probe/TarvoRegs.h"

#include <QLatin1StringView>

namespace {

IRegisterServices* g_services = nullptr;

} // namespace

IRegisterServices* IRegisterServices::Get()
{
    static IRegisterServices standIn;
    return g_services ? g_services : &standIn;
}

void IRegisterServices::Set(IRegisterServices* services)
{
    g_services = services;
}

int IRegisterServices::FindItemByName(const QString& name)
{
    for (const TARVO_REG_DESC& reg : g_aTarvoCmRegs) {
        // The first match in table order wins, and its index field is returned, not its position
        // in the table.
        if (name.compare(QLatin1StringView(reg.sName), Qt::CaseInsensitive) == 0) return int(reg.index);
    }
    return -1;
}

CCopReg IRegisterServices::GetCopReg(const QString& /*name*/)
{
    return CCopReg(U32(-1), U32(-1), U32(-1), U32(-1), U32(-1));
}
