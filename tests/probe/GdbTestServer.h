#pragma once

// GDB servers the GDB backend tests run against: QEMU started on a free loopback port with the
// demo firmware, and a small stub that serves the simulated target. Every server is gone when
// its object goes.

#include "app/Types.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

class CGdbTestServer
{
public:
    virtual ~CGdbTestServer() = default;
    virtual int Port() const = 0;
    // Ends the server at once, as a crash would.
    virtual void Kill() = 0;
    // Facts of the emulated board the tests rely on.
    virtual U32 RamEnd() const = 0;                    // the first unmapped byte after RAM at 0x20000000
    virtual bool DescribesSystemRegisters() const = 0; // MSP, PSP, PRIMASK, CONTROL ...
    virtual bool ForwardsSemihosting() const = 0;      // as File-I/O requests, not as a halt
    // A probe command for the simulated target behind the server, given while the target is
    // halted and no packet is on its way; -1 where no such target is behind it.
    virtual int SimCommand(const char*) { return -1; }
    // Runs before every packet is answered, on the server's thread; it may hold the reply back.
    // Null removes it. Only the simulated target's stub has one.
    virtual void SetPacketGate(std::function<void(const std::string& packet)>) {}
};

// A loopback server for one client: each packet goes to the handler, whose reply (when it
// returns true) is sent back; the idle function runs every millisecond and may send a packet
// of its own (a stop reply). A 0x03 byte calls the interrupt function. Acknowledges packets
// until the client turns that off.
class CLoopbackGdbServer
{
public:
    using Handler = std::function<bool(const std::string& packet, std::string* pReply)>;
    using Idle = std::function<bool(std::string* pPacket)>;

    // With serveAgain a client that went away is followed by the next one (a reconnect).
    explicit CLoopbackGdbServer(Handler handler, const char* sRawGreeting = nullptr, Idle idle = nullptr,
                                std::function<void()> interrupt = nullptr, bool serveAgain = false);
    ~CLoopbackGdbServer() { Stop(); }
    int Port() const { return m_port; }
    // Closes the connection and ends the server thread.
    void Stop();

private:
    void Run();
    // Serves one client; false when the server is to stop.
    bool Serve();

    Handler m_handler;
    Idle m_idle;
    std::function<void()> m_interrupt;
    bool m_serveAgain = false;
    int m_listen = -1;
    int m_port = 0;
    std::string m_raw;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Returns once the emulator listens on its GDB port; empty when it is not installed (*pWhy says
// so) or cannot be started.
std::unique_ptr<CGdbTestServer> StartQemu(std::string* pWhy);
// The same with another program of tests/firmware, on another of the emulator's machines
// (RamEnd is charted for lm3s6965evb only: 0 on the others).
std::unique_ptr<CGdbTestServer> StartQemu(std::string* pWhy, const char* sFirmware,
                                          const char* sMachine = "lm3s6965evb",
                                          const char* sCpu = "cortex-m3");
// The simulated Cortex-M3 with the demo firmware behind a GDB stub; empty when the firmware
// cannot be loaded.
std::unique_ptr<CGdbTestServer> StartSimStub(std::string* pWhy);

// Selects the server through the API and opens it, waiting (bounded) for it to listen.
bool SelectAndOpenGdb(int port, std::string* pWhy);

// A free TCP port on the loopback interface.
int FreeLoopbackPort();

// One kind of GDB server a parameterised test runs against, named in the test's name.
struct GDB_SERVER_KIND
{
    const char* sName;
    std::unique_ptr<CGdbTestServer> (*pfStart)(std::string* pWhy);
};

inline void PrintTo(const GDB_SERVER_KIND& kind, std::ostream* pOut)
{
    *pOut << kind.sName;
}
