/*
 * Builds the chosen backend and hands its ownership to the caller; USB instance 2, for example,
 * passes TARVO_SIM_SN_FIRST + 2 to the simulated target.
 */
#include "probe/BackendFactory.h"

#include "probe/StaticTarget.h"
#include "probe/gdb/GdbBackend.h"
#include "probe/sim/SimTarget.h"

std::unique_ptr<CProbeBackend> CBackendFactory::CreateUsb(int instance)
{
    return std::make_unique<CSimTarget>(TARVO_SIM_SN_FIRST + U32(instance));
}

std::unique_ptr<CProbeBackend> CBackendFactory::CreateIp(const char* sHost, int port, const char** psError)
{
    return std::make_unique<CGdbBackend>(sHost, port);
}
