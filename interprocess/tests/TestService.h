#pragma once

#include "IPCMessage.h"
#include "IPCService.h"
#include "UnixSocket_linux.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Test servers for the helper communication.
namespace IPCTest {

// Serves a named service with `handler` on a thread of its own; records every request.
class TestService
{
public:
    TestService(const std::string& folder, const std::string& fullName, Velmora::IPC::Service::Handler handler);
    ~TestService();   // stops serving (clients get the termination notice) and joins

    std::vector<Velmora::IPC::Service::Request> Requests() const;
    // The "message" data of every request, in arrival order.
    std::vector<std::string> Texts() const;

private:
    mutable std::mutex mMutex;
    std::vector<Velmora::IPC::Service::Request> mRequests;
    std::unique_ptr<Velmora::IPC::Service> mService;
    std::thread mThread;
};

// A bare listening socket, for tests that need to misbehave as a service.
class RawServer
{
public:
    explicit RawServer(const std::string& path);
    // The next connection, or an invalid descriptor after `timeout`.
    Velmora::IPC::UniqueFd Accept(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    Velmora::IPC::UniqueFd mListener;
};

// Reads one frame from a blocking socket; false on end of stream, error, malformed data or
// after `timeout`.
bool ReadFrame(int fd, Velmora::IPC::Frame& frame, std::chrono::milliseconds timeout = std::chrono::seconds(5));
void WriteAll(int fd, const std::string& bytes);
// Connects to the socket file `path`; invalid on failure.
Velmora::IPC::UniqueFd ConnectTo(const std::string& path);
// True when the other end closed `fd` within `timeout`.
bool PeerClosed(int fd, std::chrono::milliseconds timeout = std::chrono::seconds(5));

} // namespace IPCTest
