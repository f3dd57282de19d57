/*
 * Linux helpers for the socket transport: building a socket address from a path, reading the
 * peer's credentials, and a non-blocking self-pipe through which any thread or signal handler
 * wakes a poll loop.
 */
#include "UnixSocket_linux.h"

#include <fcntl.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace Velmora {
namespace IPC {

bool MakeSocketAddress(const std::string& path, sockaddr_un& address, socklen_t& length)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path must leave room for the terminating zero byte that the length below counts; an
    // embedded zero byte would cut the path short.
    if (path.empty() || path.size() >= sizeof address.sun_path || path.find('\0') != std::string::npos)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

bool GetPeerCredentials(int fd, ucred& credentials)
{
    socklen_t size = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && size == sizeof credentials;
}

bool WakePipe::Open()
{
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return true;
}

void WakePipe::Poke() const
{
    // errno is restored because Poke may interrupt code that is about to read it.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already guarantees a wake-up, so a failed write is harmless.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd.get(), &byte, 1);
    errno = saved;
}

void WakePipe::Drain() const
{
    char buffer[64];
    while (::read(readEnd.get(), buffer, sizeof buffer) > 0)
    {
    }
}

} // namespace IPC
} // namespace Velmora
