/*
 * Moves bytes over one TCP stream whose descriptor sits in m_fd. Connect or Adopt must put a
 * non-blocking descriptor there before Send and Receive can work. When the socket cannot go on,
 * they sleep in Wait, which polls for no longer than the time left. A failed Send or Receive
 * leaves the descriptor open.
 */
#include "probe/gdb/GdbSocket.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Stops at 0 because poll takes a negative timeout as no limit at all.
int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// poll() that survives signals; 1 ready, 0 timed out, -1 failed.
int Wait(int fd, short events, int timeoutMs)
{
    // Fixed once, so a retry after a signal waits only for the rest of the time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p = {fd, events, 0};
        int r = poll(&p, 1, RemainingMs(deadline));
        // An error with data still readable counts as ready, so recv can fetch that data.
        if (r > 0) return (p.revents & (POLLERR | POLLNVAL)) && !(p.revents & POLLIN) ? -1 : 1;
        if (r == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

} // namespace

int CGdbSocket::Connect(const char* sHost, int port, int timeoutMs, const char** psError)
{
    Close();
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pList = nullptr;
    char sPort[16];
    snprintf(sPort, sizeof(sPort), "%d", port);
    if (getaddrinfo(sHost, sPort, &hints, &pList) != 0 || !pList) {
        *psError = "GDB server host name cannot be resolved";
        return -1;
    }
    *psError = "GDB server does not accept a connection";
    // One deadline covers all addresses of the host: if the first uses 800 of 1000 ms, 200 remain
    // for the others.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (addrinfo* p = pList; p && m_fd < 0; p = p->ai_next) {
        int fd = socket(p->ai_family, p->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, p->ai_protocol);
        if (fd < 0) continue;
        int r = connect(fd, p->ai_addr, p->ai_addrlen);
        if (r < 0 && errno == EINPROGRESS && Wait(fd, POLLOUT, RemainingMs(deadline)) == 1) {
            // Writable only means that the attempt has ended; SO_ERROR tells how.
            int error = 0;
            socklen_t len = sizeof(error);
            r = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0 ? 0 : -1;
            if (r < 0 && error == 0) *psError = "GDB server connection timed out";
        } else if (r < 0 && errno == EINPROGRESS) {
            *psError = "GDB server connection timed out";
        }
        if (r == 0) {
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            m_fd = fd;
        } else {
            close(fd);
        }
    }
    freeaddrinfo(pList);
    return m_fd >= 0 ? 0 : -1;
}

void CGdbSocket::Adopt(int fd)
{
    Close();
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_fd = fd;
}

void CGdbSocket::Close()
{
    if (m_fd >= 0) close(m_fd);
    // Keeps a second Close from hitting a descriptor number the system has since reused.
    m_fd = -1;
}

// The deadline covers the whole buffer but matters only while the socket takes no more. After -1,
// part of the data may already be sent.
int CGdbSocket::Send(const char* pData, size_t size, int timeoutMs)
{
    if (m_fd < 0) return -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (size > 0) {
        // Without MSG_NOSIGNAL a closed peer would raise SIGPIPE, which by default ends the
        // process.
        ssize_t n = send(m_fd, pData, size, MSG_NOSIGNAL);
        if (n > 0) {
            pData += n;
            size -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            Wait(m_fd, POLLOUT, RemainingMs(deadline)) == 1)
            continue;
        return -1;
    }
    return 0;
}

int CGdbSocket::Receive(std::string* pBuffer, int timeoutMs)
{
    if (m_fd < 0) return -1;
    int w = Wait(m_fd, POLLIN, timeoutMs);
    if (w <= 0) return w;
    char buffer[8192];
    int total = 0;
    for (;;) {
        ssize_t n = recv(m_fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            pBuffer->append(buffer, size_t(n));
            total += int(n);
            // A short read ends the drain: with 10000 bytes queued, reads of 8192 and 1808 return
            // 10000.
            if (size_t(n) < sizeof(buffer)) return total;
            continue;
        }
        if (n == 0) return total > 0 ? total : -1; // peer closed; seen again on the next call
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return total;
        return -1;
    }
}
