#pragma once

#include "app/Types.h"

#include <string>

// A TCP stream to a GDB server over POSIX sockets. Every wait is bounded by a timeout; the
// socket is non-blocking and has Nagle's delay switched off, since the protocol is a chain of
// small request/answer round trips.
class CGdbSocket
{
public:
    CGdbSocket() = default;
    ~CGdbSocket() { Close(); }
    CGdbSocket(const CGdbSocket&) = delete;
    CGdbSocket& operator=(const CGdbSocket&) = delete;

    // 0, or -1 with *psError set to a fixed text.
    int Connect(const char* sHost, int port, int timeoutMs, const char** psError);
    // Takes an already connected stream (one end of a socket pair in tests) and owns it from now on.
    void Adopt(int fd);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // 0 when everything was sent, -1 on a closed or stuck stream.
    int Send(const char* pData, size_t size, int timeoutMs);
    // Appends what arrives within the timeout (0 = only what is there now) to *pBuffer.
    // Bytes appended (0 when nothing came), or -1 when the peer closed or the stream failed.
    int Receive(std::string* pBuffer, int timeoutMs);

private:
    int m_fd = -1;
};
