#pragma once

#include "app/Types.h"

#include <memory>

class CProbeBackend;

// Makes the backend behind a host interface: USB gives an instance of the built-in
// simulated probe, IP the GDB remote serial protocol client.
class CBackendFactory
{
public:
    static std::unique_ptr<CProbeBackend> CreateUsb(int instance);
    // nullptr with *psError set when the host cannot be served.
    static std::unique_ptr<CProbeBackend> CreateIp(const char* sHost, int port, const char** psError);
};
