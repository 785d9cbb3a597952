#include "script/RegisterServices.h"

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
