/*
 * Supplies the GDB servers the probe tests connect to, each listening on a loopback port. One kind
 * is a QEMU child process, started halted and killed with its owner; the other is a thread that
 * accepts a client, unpacks its packets and hands them to callbacks. The simulator stub builds on
 * that thread: its handler turns packets into calls on a simulated probe backend, and its idle
 * callback reports when a running target has halted. A start function returns null with a reason
 * when its server cannot be set up, and SelectAndOpenGdb then connects the client.
 */
#include "GdbTestServer.h"

#include "DemoFirmware.h"

#include "probe/BackendFactory.h"
#include "probe/DeviceDatabase.h"
#include "probe/ProbeBackend.h"
#include "probe/TarvoApi.h"
#include "probe/TarvoRegs.h"
#include "probe/gdb/GdbComm.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* QEMU_BINARY = "qemu-system-arm";
// 2^3 ns of virtual time per instruction, without sleeping while the core waits.
constexpr const char* QEMU_ICOUNT = "shift=3,sleep=off";

// Tries the PATH entries in order, so a missing emulator is noticed before anything is forked. An
// unset PATH counts as /usr/bin.
bool OnPath(const char* sName)
{
    const char* sPath = getenv("PATH");
    std::string path = sPath ? sPath : "/usr/bin";
    size_t pos = 0;
    // The <= lets the last entry, which has no colon behind it, take its turn. Its end is the
    // text's size, so pos then becomes size + 1 and the loop ends.
    while (pos <= path.size()) {
        size_t end = path.find(':', pos);
        if (end == std::string::npos) end = path.size();
        std::string file = path.substr(pos, end - pos) + "/" + sName;
        if (access(file.c_str(), X_OK) == 0) return true;
        pos = end + 1;
    }
    return false;
}

// Whether a socket listens on the loopback port, read from the kernel's table of IPv4 TCP
// sockets: asks without connecting, so the server never sees a client come and go.
bool ListensOnLoopback(int port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the column titles
    while (std::getline(table, line)) {
        // "sl local_address rem_address st ...": "0100007F:1F90" is 127.0.0.1:8080; 0A is LISTEN.
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        if (!(fields >> slot >> local >> remote >> state) || state != "0A") continue;
        const size_t colon = local.find(':');
        // The port is the hex number behind the colon, 1F90 giving 8080. The address in front of
        // it is not compared.
        if (colon != std::string::npos && std::strtol(local.c_str() + colon + 1, nullptr, 16) == port)
            return true;
    }
    return false;
}

class CQemuServer : public CGdbTestServer
{
public:
    // Takes over the child process. A pid of -1 stands for an emulator that has already ended and
    // been reaped.
    CQemuServer(pid_t pid, int port, U32 ramEnd) : m_pid(pid), m_port(port), m_ramEnd(ramEnd) {}
    ~CQemuServer() override { Kill(); }
    int Port() const override { return m_port; }
    void Kill() override
    {
        // The guard matters beyond saving work: kill with -1 would signal every process this user
        // may reach.
        if (m_pid <= 0) return;
        kill(m_pid, SIGKILL);
        // Collects the exit status, so no zombie stays behind and the port is free on return.
        waitpid(m_pid, nullptr, 0);
        // Makes a second call harmless, such as the destructor's after a test has killed the
        // server itself.
        m_pid = -1;
    }
    U32 RamEnd() const override { return m_ramEnd; }
    bool DescribesSystemRegisters() const override { return false; } // QEMU 7.2
    bool ForwardsSemihosting() const override { return true; }

private:
    pid_t m_pid;
    int m_port;
    // 0 for a machine other than lm3s6965evb.
    U32 m_ramEnd;
};

} // namespace

// Binds to port 0, which makes the kernel pick an unused port, and reads the choice back. The
// socket is closed before returning, so the port is free but not reserved. Returns -1 if a step
// fails.
int FreeLoopbackPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    int port = -1;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

std::unique_ptr<CGdbTestServer> StartQemu(std::string* pWhy)
{
    return StartQemu(pWhy, "demo_cm3.elf");
}

std::unique_ptr<CGdbTestServer> StartQemu(std::string* pWhy, const char* sFirmware, const char* sMachine,
                                          const char* sCpu)
{
    // lm3s6965evb: 64 KiB of SRAM at 0x20000000, then nothing.
    const U32 ramEnd = strcmp(sMachine, "lm3s6965evb") == 0 ? 0x20010000u : 0;
    if (!OnPath(QEMU_BINARY)) {
        *pWhy = "qemu-system-arm is not installed";
        return nullptr;
    }
    int port = FreeLoopbackPort();
    if (port <= 0) {
        *pWhy = "no free loopback port";
        return nullptr;
    }
    std::string gdb = "tcp:127.0.0.1:" + std::to_string(port);
    std::string kernel = std::string(ZELVO_FIRMWARE_DIR "/") + sFirmware;
    // Taken before the fork so that the child can compare it with its own parent.
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // The emulator must not outlive a test process that dies.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal works only for a parent that dies after the prctl call. If it died
        // before, the child has a new parent by now and has to leave by itself. _exit skips the
        // exit handlers and buffers inherited from the test process.
        if (getppid() != parent) _exit(127);
        // Keeps the emulator from reading the terminal or mixing its output with the test's.
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // Instruction-counted time: the SysTick and every other timer follow the instructions
        // run, never the host's load.
        execlp(QEMU_BINARY, QEMU_BINARY, "-M", sMachine, "-cpu", sCpu, "-kernel", kernel.c_str(), "-S",
               "-gdb", gdb.c_str(), "-nographic", "-monitor", "none", "-serial", "none",
               "-semihosting-config", "enable=on,target=gdb", "-icount", QEMU_ICOUNT,
               static_cast<char*>(nullptr));
        // Reached only when execlp fails. The parent then sees the child end in its waiting loop.
        _exit(127);
    }
    if (pid < 0) {
        *pWhy = "fork failed";
        return nullptr;
    }
    // The emulator opens its GDB port a while after it starts, seconds later on a loaded machine;
    // a client that comes earlier is refused. Waits for the port while the emulator runs. One
    // that ended or never listens is returned all the same: the test's connect then fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!ListensOnLoopback(port) && std::chrono::steady_clock::now() < deadline) {
        // This waitpid has already reaped the child and its pid may be given to another process,
        // so the server object gets -1 and will not signal it.
        if (waitpid(pid, nullptr, WNOHANG) == pid) return std::make_unique<CQemuServer>(-1, port, ramEnd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::make_unique<CQemuServer>(pid, port, ramEnd);
}

// Repeats select and open every 20 ms while the open fails, for a server that is still starting.
// The 5 seconds are checked after an attempt, so there is at least one, and a slow one may run
// past the limit. On failure *pWhy holds the last error text.
bool SelectAndOpenGdb(int port, std::string* pWhy)
{
    std::string host = "127.0.0.1:" + std::to_string(port);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        // A refused address would be refused again, so this ends without a retry.
        if (TARVOARM_SelectIP(host.c_str(), 0) != 0) {
            *pWhy = "SelectIP refused " + host;
            return false;
        }
        const char* sError = TARVOARM_Open();
        if (!sError) return true;
        if (std::chrono::steady_clock::now() > deadline) {
            *pWhy = sError;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// ---- Loopback server ----------------------------------------------------------------------

CLoopbackGdbServer::CLoopbackGdbServer(Handler handler, const char* sRawGreeting, Idle idle,
                                       std::function<void()> interrupt, bool serveAgain)
    : m_handler(std::move(handler)), m_idle(std::move(idle)), m_interrupt(std::move(interrupt)),
      m_serveAgain(serveAgain)
{
    // Close-on-exec keeps an emulator started later from inheriting the listening socket and
    // holding the port open.
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    // The socket listens before the constructor returns, so a client can connect at once and waits
    // in the queue until the thread accepts it.
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && listen(m_listen, 1) == 0 &&
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        m_port = ntohs(a.sin_port);
    m_raw = sRawGreeting ? sRawGreeting : "";
    // Started last, because Run uses the socket, the greeting and the callbacks set up before.
    m_thread = std::thread([this] { Run(); });
}

// Joins before closing, so the thread cannot poll a descriptor that is gone. The thread looks at
// the flag between polls of 1 ms, but a callback in progress is waited for. A repeated call finds
// nothing left to do.
void CLoopbackGdbServer::Stop()
{
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listen >= 0) close(m_listen);
    m_listen = -1;
}

// Serves one client after another when m_serveAgain is set, otherwise the first one alone.
void CLoopbackGdbServer::Run()
{
    while (Serve() && m_serveAgain) {
    }
}

// Handles one client from accept to hang-up. Returns true if the client left and false if the
// server is stopping.
bool CLoopbackGdbServer::Serve()
{
    // Returns 1 when the descriptor has something to read, -1 when the server is stopping, and 0
    // after a quiet millisecond. The 0 is given only if there is an idle callback; without one it
    // keeps waiting.
    auto wait = [this](int fd) {
        while (!m_stop) {
            pollfd p = {fd, POLLIN, 0};
            // A hang-up also counts as an event. The recv that follows then returns 0 or an error
            // and ends the connection.
            if (poll(&p, 1, 1) > 0) return 1;
            if (m_idle) return 0;
        }
        return -1;
    };
    int fd = -1;
    // An idle tick before a client has come just polls again; the idle callback is not called
    // until there is someone to send to.
    while (fd < 0) {
        int w = wait(m_listen);
        if (w < 0) return false;
        if (w > 0) fd = accept(m_listen, nullptr, nullptr);
    }
    // Without MSG_NOSIGNAL, a client that has already closed would raise SIGPIPE and end the whole
    // test process.
    if (!m_raw.empty()) send(fd, m_raw.data(), m_raw.size(), MSG_NOSIGNAL);
    auto sendPacket = [fd](const std::string& payload) {
        std::string frame = CGdbComm::Frame(payload);
        send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    };
    // Kept across reads, since one recv can bring part of a packet or several at once.
    std::string in;
    // Each connection starts with acknowledgements on, as the protocol requires.
    bool ack = true;
    for (;;) {
        int w = wait(fd);
        if (w < 0) break;
        std::string packet;
        if (w == 0) {
            // Runs between packets on the same thread as the handler, so a stop reply cannot cut
            // into a reply being sent.
            if (m_idle(&packet)) sendPacket(packet);
            continue;
        }
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        in.append(buffer, size_t(n));
        for (;;) {
            size_t irq = in.find('\x03');
            size_t start = in.find('$');
            // A 0x03 is an interrupt only outside a packet. Inside one it can be data, as '#' is
            // escaped to '}' and 0x03, so the byte counts only when it stands before the next '$'.
            if (irq != std::string::npos && (start == std::string::npos || irq < start)) {
                in.erase(irq, 1);
                if (m_interrupt) m_interrupt();
                continue;
            }
            size_t hash = start == std::string::npos ? std::string::npos : in.find('#', start);
            // A packet is complete with the two checksum digits behind '#'. For "$?#3f" the '#' is
            // at index 2, so 5 bytes are needed. Anything shorter stays in the buffer for the next
            // read.
            if (hash == std::string::npos || in.size() < hash + 3) break;
            bool decoded = CGdbComm::Decode(in.substr(start + 1, hash - start - 1), &packet);
            // Also drops what stood before the '$', such as the client's own '+' characters.
            in.erase(0, hash + 3);
            if (!decoded) continue;
            // Sent before the handler runs, so a handler that takes its time delays the reply but
            // not the acknowledgement.
            if (ack) send(fd, "+", 1, MSG_NOSIGNAL);
            std::string reply;
            // No reply is due yet, as after a continue.
            if (!m_handler(packet, &reply)) continue;
            sendPacket(reply);
            // Switched off after the reply, so the request itself is still acknowledged and the
            // packets after it are not.
            if (packet == "QStartNoAckMode") ack = false;
        }
    }
    close(fd);
    return !m_stop;
}

// ---- The simulated target behind a stub -----------------------------------------------------

namespace {

// The numbering runs on across the two features: xpsr is 25, so msp to control become 26 to 31.
// ProbeIndex relies on this order.
const char* const SIM_TARGET_XML =
    "<target><feature name=\"org.gnu.gdb.arm.m-profile\">"
    "<reg name=\"r0\" bitsize=\"32\"/><reg name=\"r1\" bitsize=\"32\"/><reg name=\"r2\" bitsize=\"32\"/>"
    "<reg name=\"r3\" bitsize=\"32\"/><reg name=\"r4\" bitsize=\"32\"/><reg name=\"r5\" bitsize=\"32\"/>"
    "<reg name=\"r6\" bitsize=\"32\"/><reg name=\"r7\" bitsize=\"32\"/><reg name=\"r8\" bitsize=\"32\"/>"
    "<reg name=\"r9\" bitsize=\"32\"/><reg name=\"r10\" bitsize=\"32\"/><reg name=\"r11\" bitsize=\"32\"/>"
    "<reg name=\"r12\" bitsize=\"32\"/><reg name=\"sp\" bitsize=\"32\"/><reg name=\"lr\" bitsize=\"32\"/>"
    "<reg name=\"pc\" bitsize=\"32\"/><reg name=\"xpsr\" bitsize=\"32\" regnum=\"25\"/></feature>"
    "<feature name=\"org.gnu.gdb.arm.m-system\"><reg name=\"msp\" bitsize=\"32\"/><reg name=\"psp\" "
    "bitsize=\"32\"/>"
    "<reg name=\"primask\" bitsize=\"32\"/><reg name=\"basepri\" bitsize=\"32\"/>"
    "<reg name=\"faultmask\" bitsize=\"32\"/><reg name=\"control\" bitsize=\"32\"/></feature></target>";

// The generic Cortex-M3's flash and RAM, flash written through the vFlash packets.
const char* const SIM_MEMORY_MAP =
    "<memory-map><memory type=\"flash\" start=\"0x0\" length=\"0x100000\">"
    "<property name=\"blocksize\">0x800</property></memory>"
    "<memory type=\"ram\" start=\"0x20000000\" length=\"0x40000\"/></memory-map>";

// Server register number to probe index.
int ProbeIndex(U32 regnum)
{
    if (regnum <= 15) return int(regnum);
    if (regnum == 25) return TARVO_CM_REG_XPSR;
    // In the order of the m-system feature above: 26 is MSP, 28 PRIMASK, 31 CONTROL. A register
    // added or moved there needs the same change here.
    static const U32 s_aSystem[] = {TARVO_CM_REG_MSP,     TARVO_CM_REG_PSP,       TARVO_CM_REG_PRIMASK,
                                    TARVO_CM_REG_BASEPRI, TARVO_CM_REG_FAULTMASK, TARVO_CM_REG_CONTROL};
    // Numbers 16 to 24 and those from 32 up have no register behind them and give -1, which
    // callers must check before the cast to U32.
    return regnum >= 26 && regnum < 32 ? int(s_aSystem[regnum - 26]) : -1;
}

// Builds the backend's data event from a Z or z packet, where type 2 watches writes, 3 reads and 4
// both.
TARVO_DATA_EVENT WatchEvent(int type, U32 addr, U32 length)
{
    TARVO_DATA_EVENT ev = {};
    ev.u32Size = TARVO_DATA_EVENT_SIZE;
    ev.u32Type = TARVO_DATA_EVENT_TYPE_BP;
    ev.u32Addr = addr;
    // A length of 4 gives mask 3, covering addr to addr + 3. Lengths 0 and 1 both give 0, a single
    // address.
    ev.u32AddrMask = length > 1 ? length - 1 : 0;
    ev.u32DataMask = 0xFFFFFFFF;
    ev.u8Access = U8(type == 2 ? TARVO_DE_ACCESS_WRITE : 0);
    ev.u8AccessMask = U8((type == 4 ? 1 : 0) | TARVO_DE_ACCESS_SIZE_MASK | TARVO_DE_ACCESS_MASK_ALWAYS);
    return ev;
}

// Presents a simulated probe backend as a GDB server. Handle, Idle and the interrupt callback run
// on the loopback server's thread, while the public methods are called from the test's.
class CSimStub : public CGdbTestServer
{
public:
    CSimStub(std::unique_ptr<CProbeBackend> pTarget) : m_pTarget(std::move(pTarget))
    {
        // The final true lets a client disconnect and another one connect to the same target,
        // which keeps its state in between.
        m_pServer = std::make_unique<CLoopbackGdbServer>(
            [this](const std::string& p, std::string* r) { return Handle(p, r); }, nullptr,
            [this](std::string* p) { return Idle(p); },
            [this] {
                // Remembered so that Idle can report the halt as T02, an interrupt, instead of
                // T05.
                m_interrupted = true;
                m_pTarget->Halt();
            },
            true);
    }
    ~CSimStub() override { Kill(); }
    int Port() const override { return m_pServer ? m_pServer->Port() : 0; }
    // Destroying the server drops the client's connection; the simulated target lives on. Port()
    // gives 0 afterwards.
    void Kill() override { m_pServer.reset(); }
    U32 RamEnd() const override { return 0x20040000u; } // the generic Cortex-M3: 256 KiB
    bool DescribesSystemRegisters() const override { return true; }
    bool ForwardsSemihosting() const override { return false; }
    // Goes straight to the target on the caller's thread, past the GDB connection. The error text
    // is dropped and only the result handed back.
    int SimCommand(const char* sCommand) override
    {
        char error[256] = {};
        return m_pTarget->ExecCommand(sCommand, error, sizeof(error));
    }
    void SetPacketGate(std::function<void(const std::string& packet)> gate) override
    {
        std::lock_guard<std::mutex> lock(m_gateMutex);
        m_gate = std::move(gate);
    }

private:
    bool Idle(std::string* pPacket)
    {
        // Reports the change from running to halted. Clearing the flag next makes it one stop
        // reply for each continue.
        if (!m_running || m_pTarget->IsHalted() != 1) return false;
        m_running = false;
        *pPacket = m_interrupted ? "T02" : "T05";
        return true;
    }

    bool Handle(const std::string& p, std::string* r)
    {
        // Copied under the lock and called outside it, so a gate that blocks does not hold up
        // SetPacketGate, and one replaced during its call stays alive until it returns.
        std::function<void(const std::string&)> gate;
        {
            std::lock_guard<std::mutex> lock(m_gateMutex);
            gate = m_gate;
        }
        // Runs before the packet takes effect, so a gate that waits holds back both the action and
        // its reply.
        if (gate) gate(p);
        unsigned a = 0, n = 0, kind = 0;
        int type = 0;
        *r = "";
        if (p.rfind("qSupported", 0) == 0) {
            *r = "PacketSize=4000;qXfer:features:read+;qXfer:memory-map:read+;QStartNoAckMode+";
        } else if (p == "QStartNoAckMode" || p == "D") {
            *r = "OK";
        } else if (p.rfind("qXfer:features:read:target.xml:", 0) == 0) {
            *r = std::string("l") + SIM_TARGET_XML;
        } else if (p.rfind("qXfer:memory-map:read::", 0) == 0) {
            *r = std::string("l") + SIM_MEMORY_MAP;
        } else if (sscanf(p.c_str(), "vFlashErase:%x,%x", &a, &n) == 2) {
            // Flash is written inside the simulator's download bracket, which vFlashDone closes.
            if (!m_flashing && m_pTarget->BeginDownload() < 0) return Reply(r, "E01");
            m_flashing = true;
            // An erase is a write of n bytes of 0xFF.
            std::vector<U8> erased(n, 0xFF);
            return Reply(r, m_pTarget->WriteMemory(a, n, erased.data(), 0) == n ? "OK" : "E01");
        } else if (sscanf(p.c_str(), "vFlashWrite:%x:", &a) == 1) {
            // Index 12 lies behind the colon of "vFlashWrite:", so this finds the one after the
            // address. In "vFlashWrite:800:abcd" it is index 15, and 20 - 15 - 1 leaves 4 data
            // bytes.
            const size_t colon = p.find(':', 12);
            const U32 size = U32(p.size() - colon - 1);
            // A write is refused unless an erase has opened the download bracket.
            if (!m_flashing ||
                m_pTarget->WriteMemory(a, size, reinterpret_cast<const U8*>(p.data() + colon + 1), 0) != size)
                return Reply(r, "E01");
            *r = "OK";
        } else if (p == "vFlashDone") {
            // Without an open bracket there is nothing to finish, and the answer is OK. The flag
            // is cleared even if EndDownload fails, so the next erase opens a new bracket.
            const bool done = !m_flashing || m_pTarget->EndDownload() == 0;
            m_flashing = false;
            *r = done ? "OK" : "E01";
        } else if (p == "?") {
            *r = "T05";
        } else if (p == "g") {
            for (U32 i = 0; i < 26; i++) {
                int index = ProbeIndex(i);
                U32 v = 0;
                // Numbers 16 to 24 are not in the description, so they are left out rather than
                // filled with zeros. The reply holds 17 registers of 4 bytes, 136 hex digits.
                if (index < 0) continue;
                if (m_pTarget->ReadReg(U32(index), &v) < 0) return Reply(r, "E01");
                *r += CGdbComm::ToHex(reinterpret_cast<U8*>(&v), 4);
            }
        } else if (sscanf(p.c_str(), "p%x", &a) == 1) {
            U32 v = 0;
            // The register number is hex: "p19" asks for 25, the xPSR.
            int index = ProbeIndex(a);
            if (index < 0 || m_pTarget->ReadReg(U32(index), &v) < 0) return Reply(r, "E01");
            *r = CGdbComm::ToHex(reinterpret_cast<U8*>(&v), 4);
        } else if (p[0] == 'P' && sscanf(p.c_str(), "P%x=", &a) == 1) {
            std::vector<U8> v;
            int index = ProbeIndex(a);
            // The value must be exactly four bytes, lowest first: "P0=78563412" writes 0x12345678.
            // The cast on the last byte keeps a set top bit from being shifted into the sign of an
            // int.
            if (index < 0 || !CGdbComm::ParseHex(p.substr(p.find('=') + 1), &v) || v.size() != 4 ||
                m_pTarget->WriteReg(U32(index), v[0] | v[1] << 8 | v[2] << 16 | U32(v[3]) << 24) < 0)
                return Reply(r, "E01");
            *r = "OK";
        } else if (sscanf(p.c_str(), "m%x,%x", &a, &n) == 2) {
            std::vector<U8> data(n);
            // A partial read counts as a failure, so the client does not get fewer bytes than it
            // asked for.
            if (m_pTarget->ReadMemory(a, n, data.data(), 0) != n) return Reply(r, "E14");
            *r = CGdbComm::ToHex(data.data(), n);
        } else if (sscanf(p.c_str(), "M%x,%x:", &a, &n) == 2) {
            std::vector<U8> data;
            // The count in the header has to match the data that came; otherwise nothing is
            // written.
            if (!CGdbComm::ParseHex(p.substr(p.find(':') + 1), &data) || data.size() != n ||
                m_pTarget->WriteMemory(a, n, data.data(), 0) != n)
                return Reply(r, "E14");
            *r = "OK";
        } else if ((p[0] == 'Z' || p[0] == 'z') && sscanf(p.c_str() + 1, "%d,%x,%x", &type, &a, &kind) == 3) {
            bool insert = p[0] == 'Z';
            // Stays -1 for a type above 4, which is then answered with E01.
            int result = -1;
            if (type <= 1) {
                U32 placed = type == 1 ? TARVO_BP_TYPE_HW : TARVO_BP_TYPE_SW_FLASH;
                result = insert
                             ? m_pTarget->PlaceBreakpoint(
                                   a, type == 1 ? TARVO_BP_IMP_HW_MASK : TARVO_BP_IMP_SW_MASK, true, &placed)
                             : m_pTarget->RemoveBreakpoint(a, placed);
            } else if (type <= 4) {
                // Built from the same packet fields for insertion and removal, so the two describe
                // the same event.
                TARVO_DATA_EVENT ev = WatchEvent(type, a, kind);
                result = insert ? m_pTarget->PlaceDataEvent(ev) : m_pTarget->RemoveDataEvent(ev);
            }
            *r = result == 0 ? "OK" : "E01";
        } else if (p == "c") {
            // Cleared before the start, so an interrupt from an earlier run cannot mark the next
            // stop as T02.
            m_interrupted = false;
            m_running = m_pTarget->Go(true) == 0;
            // No reply now: Idle sends the stop once the target has halted.
            return false;
        } else if (p == "s") {
            m_pTarget->Step();
            *r = "T05";
        } else if (p.rfind("qRcmd,", 0) == 0) {
            std::vector<U8> text;
            CGdbComm::ParseHex(p.substr(6), &text);
            // The command arrives as hex text. Only "reset halt" does something; any other one is
            // answered OK and has no effect.
            if (std::string(text.begin(), text.end()) == "reset halt")
                return Reply(r, m_pTarget->Reset() == 0 ? "OK" : "E01");
            *r = "OK";
        }
        return true;
    }
    // Sets the text and returns true, so a branch of Handle can answer and leave in one statement.
    static bool Reply(std::string* r, const char* sText)
    {
        *r = sText;
        return true;
    }

    std::unique_ptr<CProbeBackend> m_pTarget;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_interrupted{false};
    bool m_flashing = false; // a vFlash sequence has opened the simulator's download bracket
    std::mutex m_gateMutex;
    std::function<void(const std::string&)> m_gate; // under m_gateMutex
    // Declared last and so destroyed first: its callbacks use the members above.
    std::unique_ptr<CLoopbackGdbServer> m_pServer;
};

} // namespace

// Loads the demo firmware into a simulated Cortex-M3 and puts a stub in front of it. On failure it
// returns null, *pWhy holds the reason and the target is released.
std::unique_ptr<CGdbTestServer> StartSimStub(std::string* pWhy)
{
    CDemoFirmware firmware;
    if (!firmware.Load("demo_cm3.elf")) {
        *pWhy = "demo_cm3.elf cannot be read";
        return nullptr;
    }
    // The last simulator instance: the contract tests use the first ones through the API.
    std::unique_ptr<CProbeBackend> pTarget = CBackendFactory::CreateUsb(TARVO_SIM_NUM_INSTANCES - 1);
    const TARVO_DEVICE_ENTRY* pDevice = CDeviceDatabase::Get(CDeviceDatabase::FindIndex("Cortex-M3"));
    // The order counts: open, select the device, connect, then open the download bracket. The
    // chain stops at the first failure, so no step runs without the one before it.
    if (!pDevice || pTarget->Open() || pTarget->SelectDevice(*pDevice) < 0 || pTarget->Connect() < 0 ||
        pTarget->BeginDownload() < 0) {
        *pWhy = "the simulated target does not start";
        return nullptr;
    }
    for (const CDemoFirmware::SEGMENT& s : firmware.Segments())
        pTarget->WriteMemory(s.addr, U32(s.data.size()), s.data.data(), 0);
    // Ending the download completes the programming, and the reset follows so that the core starts
    // from the new image.
    if (pTarget->EndDownload() != 0 || pTarget->Reset() < 0) {
        *pWhy = "the demo firmware does not load into the simulated target";
        return nullptr;
    }
    return std::make_unique<CSimStub>(std::move(pTarget));
}
