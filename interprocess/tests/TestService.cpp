/*
 * Helpers for IPC tests. TestService runs a real Service on a thread of its own and records each
 * request before passing it to the test's handler. RawServer, ReadFrame, WriteAll, ConnectTo and
 * PeerClosed work on Unix stream sockets directly, so a test can send raw frames and play a
 * misbehaving client or service. Recorded requests are shared between the serving thread and the
 * test thread through mMutex; every reader copies them under that lock.
 */
#include "TestService.h"

#include <poll.h>

#include <stdexcept>

using namespace Velmora::IPC;

namespace IPCTest {

TestService::TestService(const std::string& folder, const std::string& fullName, Service::Handler handler)
{
    std::string error;
    mService = CreateService(
        folder, fullName,
        [this, handler](const Service::Request& request) {
            {
                std::lock_guard<std::mutex> lock(mMutex);
                mRequests.push_back(request);
            }
            return handler(request);
        },
        error);
    // CreateService reports failure by returning null and filling error. Throwing here means a
    // test never holds a TestService without a service.
    if (!mService)
        throw std::runtime_error("test service: " + error);
    // The thread starts only after mService is set, because the lambda dereferences it.
    mThread = std::thread([this] { mService->Serve(); });
}

TestService::~TestService()
{
    // Stop comes before join so the thread running Serve can finish and join can return.
    mService->Stop();
    mThread.join();
}

std::vector<Service::Request> TestService::Requests() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
}

std::vector<std::string> TestService::Texts() const
{
    std::vector<std::string> texts;
    for (const Service::Request& request : Requests())
    {
        const std::string* text = request.message.GetData("message");
        // A request without "message" data still gets an entry, so positions keep matching arrival
        // order.
        texts.push_back(text ? *text : "<none>");
    }
    return texts;
}

RawServer::RawServer(const std::string& path)
{
    sockaddr_un address;
    socklen_t length = 0;
    // The listener is bound to path with a backlog of 8. Any failure of address building, bind or
    // listen throws.
    mListener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!MakeSocketAddress(path, address, length) ||
        ::bind(mListener.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(mListener.get(), 8) != 0)
        throw std::runtime_error("raw server: cannot listen on " + path);
}

UniqueFd RawServer::Accept(std::chrono::milliseconds timeout)
{
    // Waiting in poll first means a timeout or poll error yields an invalid descriptor instead of
    // blocking in accept.
    pollfd entry{mListener.get(), POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(timeout.count())) != 1)
        return UniqueFd();
    return UniqueFd(::accept4(mListener.get(), nullptr, nullptr, SOCK_CLOEXEC));
}

bool ReadFrame(int fd, Frame& frame, std::chrono::milliseconds timeout)
{
    // One reader per descriptor would be more general; tests read whole frames only, so a
    // byte-at-a-time read never takes bytes of the next frame.
    FrameReader reader;
    for (;;)
    {
        const FrameReader::Result result = reader.Next(frame);
        if (result == FrameReader::Result::Frame)
            return true;
        if (result == FrameReader::Result::Malformed)
            return false;
        pollfd entry{fd, POLLIN, 0};
        char byte;
        // Each byte may wait up to the full timeout, so one frame can take longer than timeout
        // overall. A poll timeout, end of stream or read error all return false.
        if (::poll(&entry, 1, static_cast<int>(timeout.count())) != 1 || ::read(fd, &byte, 1) != 1)
            return false;
        reader.Feed(&byte, 1);
    }
}

void WriteAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size())
    {
        // MSG_NOSIGNAL makes writing to a closed peer return an error instead of raising SIGPIPE
        // in the test process. Short writes continue from done.
        const ssize_t written = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (written <= 0)
            throw std::runtime_error("write failed");
        done += static_cast<std::size_t>(written);
    }
}

UniqueFd ConnectTo(const std::string& path)
{
    sockaddr_un address;
    socklen_t length = 0;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!MakeSocketAddress(path, address, length) ||
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0)
        return UniqueFd();
    return fd;
}

bool PeerClosed(int fd, std::chrono::milliseconds timeout)
{
    // The deadline bounds the whole wait rather than each poll. Data the peer still sends is read
    // and discarded until end of stream or the deadline.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) != 1)
            return false;
        char buffer[256];
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        // An orderly close (0 bytes) and a connection reset both count as closed. Any other
        // receive error counts as not closed.
        if (received == 0 || (received < 0 && errno == ECONNRESET))
            return true;
        if (received < 0)
            return false;
    }
}

} // namespace IPCTest
