#include "IPCClient.h"

#include "IPCCommon.h"
#include "IPCConnection.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>
#include <utility>

namespace Velmora {
namespace IPC {

class IPCClient::Implementation
{
public:
    Implementation(unsigned int timeoutMs, bool privileged) : mTimeout(timeoutMs), mPrivileged(privileged) {}

    // Connection events, on the transport's thread.
    void HandleEvent(Connection& connection, Connection::Event event)
    {
        switch (event)
        {
        case Connection::Event::Invalid:
            mConnected = false;
            break;
        case Connection::Event::TerminationImminent:
            // The cancellation is reported back as Invalid.
            connection.Cancel();
            break;
        case Connection::Event::Interrupted:
            // The connection stays usable: the next send links again.
            break;
        }
    }

    // The reply of the pending request, on the transport's thread. The reply text is written
    // before the promise is fulfilled, so the caller reads it without a lock.
    void HandleReply(const Connection::Reply& reply)
    {
        IPCErrorCode code(UnknownError);
        switch (reply.status)
        {
        case Connection::ReplyStatus::Received:
            if (const std::string* text = reply.message.GetData(kPropertyMessage))
                mReply = *text;
            code = IPCErrorCode::ok;
            break;
        case Connection::ReplyStatus::ConnectionInvalid:
        case Connection::ReplyStatus::ConnectionInterrupted:
            code = IPCErrorCode(ConnectionFailed);
            break;
        case Connection::ReplyStatus::SendFailed:
            break;
        }
        // The caller may renew mReplyPromise as soon as the result is ready, so fulfil a
        // promise that this thread alone holds.
        std::promise<IPCErrorCode> promise = std::move(mReplyPromise);
        promise.set_value(code);
    }

    bool ReplyPending() const { return mPendingReply.valid(); }

    std::unique_ptr<Connection> mConnection;
    std::atomic<bool> mConnected{false};
    std::future<IPCErrorCode> mPendingReply;
    std::promise<IPCErrorCode> mReplyPromise;
    std::string mReply;
    std::uint32_t mTimeout;
    bool mPrivileged;
};

IPCClient::IPCClient(std::string clientName, std::string serviceName, unsigned int timeoutMs, bool privileged)
    : IMessageClient(std::move(clientName), std::move(serviceName)),
      mImplementation(std::make_unique<Implementation>(timeoutMs, privileged))
{
    ReconnectIfNeeded();
}

IPCClient::~IPCClient()
{
    Implementation& impl = *mImplementation;
    if (impl.mConnected)
        impl.mConnection->Cancel();
    if (impl.ReplyPending())
        impl.mPendingReply.wait();
    for (int i = 0; i < 10 && impl.mConnected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Joins the transport's thread, so no callback outlives the implementation.
    impl.mConnection.reset();
}

IPCErrorCode IPCClient::ReconnectIfNeeded()
{
    Implementation& impl = *mImplementation;
    if (impl.mConnected)
        return IPCErrorCode::ok;
    if (impl.ReplyPending())
        impl.mPendingReply.wait();
    impl.mReplyPromise = std::promise<IPCErrorCode>();
    impl.mPendingReply = std::future<IPCErrorCode>();
    // Destroying the old connection joins its thread: none of its events can reach the new one.
    impl.mConnection.reset();
    impl.mConnection = CreateConnection(kMacDomainName + mServiceName, impl.mPrivileged,
                                        [&impl](Connection& connection, Connection::Event event) {
                                            impl.HandleEvent(connection, event);
                                        });
    impl.mConnected = true;
    impl.mConnection->Resume();
    return IPCErrorCode::ok;
}

IPCErrorCode IPCClient::Send(const std::string& message)
{
    if (mImplementation->ReplyPending())
        return IPCErrorCode(OperationInProgress);
    ReconnectIfNeeded();
    mImplementation->mConnection->Send(CreateMessage(mClientName, message));
    return IPCErrorCode::ok;
}

IPCErrorCode IPCClient::AsyncSendWithReply(const std::string& message)
{
    Implementation& impl = *mImplementation;
    if (impl.ReplyPending())
        return IPCErrorCode(OperationInProgress);
    ReconnectIfNeeded();
    impl.mReplyPromise = std::promise<IPCErrorCode>();
    impl.mPendingReply = impl.mReplyPromise.get_future();
    impl.mReply.clear();
    impl.mConnection->SendWithReply(CreateMessage(mClientName, message),
                                    [&impl](const Connection::Reply& reply) { impl.HandleReply(reply); });
    return IPCErrorCode::ok;
}

IPCErrorCode IPCClient::ReceiveReply(std::string& reply)
{
    Implementation& impl = *mImplementation;
    if (!impl.ReplyPending())
        return IPCErrorCode(NoMessageSent);
    if (impl.mTimeout > 0 &&
        impl.mPendingReply.wait_for(std::chrono::milliseconds(impl.mTimeout)) != std::future_status::ready)
    {
        // The cancellation completes the request with the connection's error.
        impl.mConnection->Cancel();
        return impl.mPendingReply.get();
    }
    const IPCErrorCode result = impl.mPendingReply.get();
    reply = impl.mReply;
    return result;
}

} // namespace IPC
} // namespace Velmora
