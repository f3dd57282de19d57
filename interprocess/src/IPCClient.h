#pragma once

#include "IMessageClient.h"

#include <memory>
#include <string>

namespace Velmora {
namespace IPC {

// Message client of the service kMacDomainName + service name over the local transport
// (IPCConnection.h). Requests are strictly one at a time: AsyncSendWithReply fills the
// pending reply and only ReceiveReply (or a reconnection or the destructor) empties it.
// One caller thread at a time; replies and connection events arrive on the transport's
// thread. Every operation returns an IPCErrorCode and never throws.
class IPCClient : public IMessageClient
{
public:
    // `timeoutMs`: how long ReceiveReply waits, 0 without limit. `privileged`: the service
    // must run with administrator rights. Connects at once (the link itself is lazy).
    IPCClient(std::string clientName, std::string serviceName, unsigned int timeoutMs, bool privileged);
    // Cancels the connection, waits for a pending reply (which the cancellation completes)
    // and for the connection to report itself invalid (100 ms at most).
    ~IPCClient() override;
    IPCClient(const IPCClient&) = delete;
    IPCClient& operator=(const IPCClient&) = delete;

    // One-way send; 4 (OperationInProgress) while a reply is pending, otherwise ok.
    IPCErrorCode Send(const std::string& message) override;
    // Sends asking for a reply; 4 while a reply is pending (nothing is sent), otherwise ok
    // once the message is queued.
    IPCErrorCode AsyncSendWithReply(const std::string& message) override;
    // 5 (NoMessageSent) without a pending reply. Otherwise waits for it (at most the
    // timeout, after which the connection is cancelled and its result is returned, usually
    // 2) and returns its code; `reply` receives the reply text only when the reply came.
    IPCErrorCode ReceiveReply(std::string& reply) override;
    // Creates a new connection when the current one was reported invalid; always ok.
    virtual IPCErrorCode ReconnectIfNeeded();

private:
    class Implementation;
    std::unique_ptr<Implementation> mImplementation;
};

} // namespace IPC
} // namespace Velmora
