#include "GdbTestServer.h"

#include "probe/TarvoApi.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* QEMU_BINARY = "qemu-system-arm";

bool OnPath(const char* sName)
{
    const char* sPath = getenv("PATH");
    std::string path = sPath ? sPath : "/usr/bin";
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find(':', pos);
        if (end == std::string::npos) end = path.size();
        std::string file = path.substr(pos, end - pos) + "/" + sName;
        if (access(file.c_str(), X_OK) == 0) return true;
        pos = end + 1;
    }
    return false;
}

class CQemuServer : public CGdbTestServer
{
public:
    CQemuServer(pid_t pid, int port) : m_pid(pid), m_port(port) {}
    ~CQemuServer() override { Kill(); }
    int Port() const override { return m_port; }
    void Kill() override
    {
        if (m_pid <= 0) return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    // lm3s6965evb: 64 KiB of SRAM at 0x20000000, then nothing.
    U32 RamEnd() const override { return 0x20010000u; }

private:
    pid_t m_pid;
    int m_port;
};

} // namespace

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
    std::string kernel = ZELVO_FIRMWARE_DIR "/demo_cm3.elf";
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // The emulator must not outlive a test process that dies.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execlp(QEMU_BINARY, QEMU_BINARY, "-M", "lm3s6965evb", "-cpu", "cortex-m3", "-kernel", kernel.c_str(),
               "-S", "-gdb", gdb.c_str(), "-nographic", "-monitor", "none", "-serial", "none",
               "-semihosting-config", "enable=on,target=gdb", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) {
        *pWhy = "fork failed";
        return nullptr;
    }
    return std::make_unique<CQemuServer>(pid, port);
}

bool SelectAndOpenGdb(int port, std::string* pWhy)
{
    std::string host = "127.0.0.1:" + std::to_string(port);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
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
