#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

// Small pieces of the Unix-domain-socket transport shared by its client and service sides.
namespace Velmora {
namespace IPC {

// Owns one file descriptor and closes it.
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : mFd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : mFd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return mFd; }
    bool valid() const { return mFd >= 0; }
    int release()
    {
        const int fd = mFd;
        mFd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (mFd >= 0)
            ::close(mFd);
        mFd = fd;
    }

private:
    int mFd = -1;
};

// Fills `address` for the socket file `path`; false when the path does not fit.
bool MakeSocketAddress(const std::string& path, sockaddr_un& address, socklen_t& length);

// The process and user of the other end of a connected socket; false on failure.
bool GetPeerCredentials(int fd, ucred& credentials);

// A pipe whose write end may be poked from any thread or a signal handler, to wake a poll.
struct WakePipe
{
    UniqueFd readEnd;
    UniqueFd writeEnd;

    bool Open();
    void Poke() const;   // async-signal-safe
    void Drain() const;
};

} // namespace IPC
} // namespace Velmora
