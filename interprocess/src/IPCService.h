#pragma once

#include "IPCMessage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Velmora {
namespace IPC {

// Server side of the local message transport: serves one named service.
class Service
{
public:
    // Who sent a request, as the operating system reports the peer of the connection.
    struct Peer
    {
        std::int64_t processId = 0;
        std::uint32_t userId = 0;
    };
    struct Request
    {
        Message message;
        Peer peer;
        bool expectsReply = false;
    };
    // Runs on the thread that runs Serve, one request at a time. The returned message is
    // sent as the reply when the request expects one; nullopt sends none.
    using Handler = std::function<std::optional<Message>(const Request&)>;

    virtual ~Service() = default;

    // Serves until Stop: accepts clients, reads their frames and answers them. A client that
    // sends a malformed frame is disconnected; the others are unaffected. On return the
    // clients have received the termination notice and are disconnected.
    virtual void Serve() = 0;
    // Makes Serve return once the current request is handled. Any thread; safe to call
    // from a signal handler.
    virtual void Stop() = 0;
};

// Binds the service `fullServiceName` in `folder` (created when missing). A leftover socket
// file nobody listens on is replaced; a live one makes this fail. The socket accepts every
// local user: the handler decides whom it serves. Returns null and sets `error` on failure.
// The socket file is removed by the destructor.
std::unique_ptr<Service> CreateService(const std::string& folder, const std::string& fullServiceName,
                                       Service::Handler handler, std::string& error);

} // namespace IPC
} // namespace Velmora
