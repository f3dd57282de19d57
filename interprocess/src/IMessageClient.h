#pragma once

#include "IPCErrorCode.h"

#include <string>

namespace Velmora {
namespace IPC {

// A client that sends text messages to a named service and receives text replies.
// One caller thread at a time.
class IMessageClient
{
public:
    IMessageClient(std::string clientName, std::string serviceName);
    virtual ~IMessageClient() = default;

    // Replaces the name sent as the source of every message.
    virtual void SetClientName(const std::string& clientName);
    // Sends `message` without asking for a reply.
    virtual IPCErrorCode Send(const std::string& message) = 0;
    // Sends `message` asking for a reply, and returns once it is handed to the transport.
    virtual IPCErrorCode AsyncSendWithReply(const std::string& message) = 0;
    // Waits for the reply of the last AsyncSendWithReply; fills `reply` on success.
    virtual IPCErrorCode ReceiveReply(std::string& reply) = 0;

    // AsyncSendWithReply then, when that succeeded, ReceiveReply. Blocks the caller.
    IPCErrorCode SyncSendWithReply(const std::string& message, std::string& reply);

protected:
    std::string mClientName;
    std::string mServiceName;
};

} // namespace IPC
} // namespace Velmora
