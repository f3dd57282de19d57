/*
 * Keeps the client and service names for derived transports and builds the blocking request–reply
 * call from their asynchronous send and receive.
 */
#include "IMessageClient.h"

#include <utility>

namespace Velmora {
namespace IPC {

IMessageClient::IMessageClient(std::string clientName, std::string serviceName)
    : mClientName(std::move(clientName)), mServiceName(std::move(serviceName))
{
}

void IMessageClient::SetClientName(const std::string& clientName)
{
    mClientName = clientName;
}

IPCErrorCode IMessageClient::SyncSendWithReply(const std::string& message, std::string& reply)
{
    // A failed send returns its code at once, because no reply will come.
    const IPCErrorCode sent = AsyncSendWithReply(message);
    if (sent)
        return sent;
    return ReceiveReply(reply);
}

} // namespace IPC
} // namespace Velmora
