#pragma once

// GDB servers the GDB backend tests run against: QEMU started on a free loopback port with the
// demo firmware. Every server is killed when its object goes.

#include "app/Types.h"

#include <memory>
#include <string>

class CGdbTestServer
{
public:
    virtual ~CGdbTestServer() = default;
    virtual int Port() const = 0;
    // Ends the server at once, as a crash would.
    virtual void Kill() = 0;
    // Facts of the emulated board the tests rely on.
    virtual U32 RamEnd() const = 0; // the first unmapped byte after RAM at 0x20000000
};

// Empty when the emulator is not installed (*pWhy says so) or does not start.
std::unique_ptr<CGdbTestServer> StartQemu(std::string* pWhy);

// Selects the server through the API and opens it, waiting (bounded) for it to listen.
bool SelectAndOpenGdb(int port, std::string* pWhy);

// A free TCP port on the loopback interface.
int FreeLoopbackPort();
