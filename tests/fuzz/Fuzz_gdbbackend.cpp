// The GDB backend above the packet layer, against a server that lies: the input is everything
// the server sends, written by a server thread over TCP and then shut, so each exchange reads
// only what is there. The backend connects (handshake, target description, register map, halt
// reason), reads registers and memory, runs, steps and polls (stop replies, host-call requests
// and their answers), plants points, resets and disconnects.
#include "FuzzSupport.h"
#include "probe/DeviceDatabase.h"
#include "probe/gdb/GdbBackend.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr size_t kMaxInput = 16 * 1024;

// One listening socket on the loopback address for the process.
int Listener(int* port)
{
    static int fd = -1;
    static int listenPort = 0;
    if (fd < 0) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(fd, 4) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            abort();
        listenPort = ntohs(address.sin_port);
    }
    *port = listenPort;
    return fd;
}

// The server: the whole input, then the end of its output; what the client sends is read and
// dropped until it closes.
void Serve(int listener, const uint8_t* data, size_t size)
{
    // A client that never connects (its connect failed) leaves the server without a session.
    pollfd waiting = {listener, POLLIN, 0};
    if (poll(&waiting, 1, 10000) != 1) return;
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    shutdown(fd, SHUT_WR);
    char sink[4096];
    while (read(fd, sink, sizeof(sink)) > 0) {
    }
    close(fd);
}

void Session(CGdbBackend& backend)
{
    if (backend.Open() != nullptr || backend.Connect() != 0) return;
    U32 value = 0;
    for (U32 index : {0u, 13u, 15u, 16u, 17u, 18u, 20u, 33u})
        backend.ReadReg(index, &value);
    backend.WriteReg(0, 0x12345678);
    U8 bytes[64] = {};
    backend.ReadMemory(0x20000000, sizeof(bytes), bytes, 0);
    backend.WriteMemory(0x20000000, sizeof(bytes), bytes, 0);
    U32 placed = 0;
    backend.PlaceBreakpoint(0x100, 0, true, &placed);
    backend.Go(true);
    for (int poll = 0; poll < 4; ++poll)
        backend.IsHalted();
    backend.ReadReg(15, &value);
    backend.WriteReg(0, 0); // a host call's answer
    backend.Step();
    backend.Halt();
    backend.RemoveBreakpoint(0x100, placed);
    backend.Reset();
    char error[256];
    backend.ExecCommand("monitor info registers", error, sizeof(error));
    backend.Disconnect();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Init();
    int port = 0;
    const int listener = Listener(&port);
    std::thread server(Serve, listener, data, std::min(size, kMaxInput));
    {
        CGdbBackend backend("127.0.0.1", port);
        backend.SelectDevice(*CDeviceDatabase::Get(CDeviceDatabase::FindIndex("Cortex-M3")));
        Session(backend);
    }
    server.join();
    return 0;
}
