/*
 * Implements the transport connection over a Unix stream socket in the IPC folder, with one worker
 * thread that alone owns the socket. Callers encode frames on their own thread, append them to a
 * mutex-guarded queue and poke a wake pipe. The worker swaps the queue out, links lazily when it
 * dispatches the first frame, writes through a pending-output buffer and reads frames back through
 * a FrameReader. Request ids map replies to handlers in mAwaiting, which only the worker touches.
 * Cancel and destruction only set flags that the worker acts on at its next turn, so every event
 * and reply handler runs on the worker.
 */
#include "IPCConnection.h"

#include "UnixSocket_linux.h"
#include "settings.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace Velmora {
namespace IPC {

namespace {

class UnixConnection final : public Connection
{
public:
    UnixConnection(std::string path, bool privileged, EventHandler events)
        : mPath(std::move(path)), mPrivileged(privileged), mEvents(std::move(events))
    {
        // Without a wake pipe the worker could not be told to stop; treat it as unreachable.
        if (!mWake.Open())
            mBroken = true;
    }

    ~UnixConnection() override
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // Cancel is set too, so the worker's last turn invalidates the connection and
            // completes every awaiting reply with ConnectionInvalid.
            mCancelRequested = true;
            mStopping = true;
        }
        // The worker completes whatever is still queued, so start it if nobody did.
        if (!mWorker.joinable())
            mWorker = std::thread(&UnixConnection::Run, this);
        // Wakes a worker blocked in poll. Because mStopping is set, it dispatches its last batch
        // and returns, which lets join finish.
        mWake.Poke();
        mWorker.join();
    }

    void Resume() override
    {
        // Under the lock, concurrent Resume calls start at most one worker.
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mWorker.joinable())
            mWorker = std::thread(&UnixConnection::Run, this);
    }

    void Send(const Message& message) override { Queue(FrameKind::OneWay, message, nullptr); }

    void SendWithReply(const Message& message, ReplyHandler handler) override
    {
        Queue(FrameKind::Request, message, std::move(handler));
    }

    void Cancel() override
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // Only records the request. The worker invalidates the connection at its next turn, so
            // the event and the replies still run on the worker.
            mCancelRequested = true;
        }
        mWake.Poke();
    }

private:
    struct Outgoing
    {
        std::string bytes;   // encoded frame; empty when the message was too large
        std::uint32_t id;
        ReplyHandler handler;
    };

    void Queue(FrameKind kind, const Message& message, ReplyHandler handler)
    {
        Frame frame;
        frame.kind = kind;
        frame.message = message;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (kind == FrameKind::Request)
            {
                // Request ids start at 1 and skip 0 on wraparound. For example, after 4294967295
                // the next id is 1.
                frame.id = mNextId++;
                if (mNextId == 0)
                    mNextId = 1;
            }
            // A message that is too large encodes to empty bytes and is still queued, so the
            // worker reports SendFailed in queue order.
            mQueue.push_back(Outgoing{EncodeFrame(frame), frame.id, std::move(handler)});
        }
        mWake.Poke();
    }

    // The worker thread.
    void Run()
    {
        for (;;)
        {
            std::deque<Outgoing> batch;
            bool cancel = false;
            bool stopping = false;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                // Taking the whole queue by swap keeps the lock short, so callers never wait while
                // the worker dispatches.
                batch.swap(mQueue);
                cancel = mCancelRequested;
                stopping = mStopping;
            }
            // Invalidating before the dispatch means that after a cancel every item in this batch
            // completes with ConnectionInvalid.
            if (cancel || mBroken)
                Invalidate();
            for (Outgoing& item : batch)
                Dispatch(item);
            // The worker returns only after the batch has been dispatched, so requests queued
            // before destruction still get their handlers run.
            if (stopping)
                return;

            // The socket entry counts only while a link exists, and POLLOUT is asked for only
            // while unsent output remains.
            pollfd fds[2] = {{mWake.readEnd.get(), POLLIN, 0}, {mSocket.get(), POLLIN, 0}};
            if (!mOut.empty())
                fds[1].events |= POLLOUT;
            const nfds_t count = mSocket.valid() ? 2 : 1;
            if (::poll(fds, count, -1) < 0)
                continue;   // EINTR; anything else cannot happen with valid descriptors
            // Draining the wake pipe lets the next poll block again.
            if (fds[0].revents != 0)
                mWake.Drain();
            if (count == 2 && fds[1].revents != 0)
            {
                // POLLHUP and POLLERR go to ReadAvailable as well; its recv then reports the end
                // of stream or the error and interrupts the link.
                if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
                    ReadAvailable();
                // Checked again because reading may have closed the socket.
                if (mSocket.valid() && (fds[1].revents & POLLOUT))
                    Flush();
            }
        }
    }

    void Dispatch(Outgoing& item)
    {
        // Empty bytes mark a message that could not be encoded.
        if (item.bytes.empty())
            return Complete(item.handler, ReplyStatus::SendFailed);
        // Once the connection is invalid it never links again. Otherwise a missing socket is
        // linked here: this is the lazy connect after Resume or after an interruption.
        if (mInvalid || (!mSocket.valid() && !Link()))
            return Complete(item.handler, ReplyStatus::ConnectionInvalid);
        // Only requests carry a handler; Send queues one-way frames with none.
        if (item.handler)
            mAwaiting.emplace(item.id, std::move(item.handler));
        // Flush writes what the socket accepts now; the rest waits in mOut for POLLOUT.
        mOut += item.bytes;
        Flush();
    }

    // Connects to the service and checks who runs it; on failure the connection is invalid.
    bool Link()
    {
        sockaddr_un address;
        socklen_t length = 0;
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        bool linked = fd.valid() && MakeSocketAddress(mPath, address, length);
        // connect is retried only after EINTR; any other failure ends the attempt.
        while (linked && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0)
            linked = errno == EINTR;
        ucred peer{};
        // The peer's uid is checked before anything is written, so a socket run by an untrusted
        // user invalidates the connection. Non-blocking mode lets Flush and ReadAvailable stop at
        // EAGAIN instead of stalling the worker.
        linked = linked && GetPeerCredentials(fd.get(), peer) && IsTrustedService(peer) &&
                 ::fcntl(fd.get(), F_SETFL, O_NONBLOCK) == 0;
        if (!linked)
        {
            Invalidate();
            return false;
        }
        mSocket = std::move(fd);
        return true;
    }

    // A privileged service must run as the administrator; another may also run as us.
    bool IsTrustedService(const ucred& peer) const
    {
        // For example, uid 0 always passes. Uid 1000 passes only for a connection that is not
        // privileged, when getuid() is also 1000.
        return peer.uid == 0 || (!mPrivileged && peer.uid == ::getuid());
    }

    void Flush()
    {
        while (!mOut.empty())
        {
            // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE.
            const ssize_t sent = ::send(mSocket.get(), mOut.data(), mOut.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            // On a partial write only the sent prefix is removed, and the loop sends the
            // remainder.
            if (sent > 0)
                mOut.erase(0, static_cast<std::size_t>(sent));
            else if (sent < 0 && errno == EINTR)
                continue;
            else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            else
                return Interrupt();
        }
    }

    void ReadAvailable()
    {
        char buffer[64 * 1024];
        for (;;)
        {
            // Reads until the socket is empty, so poll is not woken again for data already there.
            const ssize_t received = ::recv(mSocket.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (received > 0)
            {
                mReader.Feed(buffer, static_cast<std::size_t>(received));
                // Stops when frame handling closed the socket, because the descriptor is gone.
                if (!HandleFrames())
                    return;
                continue;
            }
            if (received < 0 && errno == EINTR)
                continue;
            if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            // recv returning 0 is the peer closing. That counts as an interruption, not
            // invalidity.
            return Interrupt();   // end of stream or a socket error
        }
    }

    // False when the connection was closed while handling them.
    bool HandleFrames()
    {
        Frame frame;
        for (;;)
        {
            const FrameReader::Result result = mReader.Next(frame);
            if (result == FrameReader::Result::NeedMore)
                return true;
            if (result == FrameReader::Result::Malformed)
            {
                // A malformed stream is final, unlike a dropped link.
                Invalidate();
                return false;
            }
            if (frame.kind == FrameKind::TerminationNotice)
            {
                if (mEvents)
                    mEvents(*this, Event::TerminationImminent);
                continue;
            }
            // A frame that is not a Reply, or a reply with an id nobody awaits, is treated as a
            // breach and invalidates the connection.
            const auto awaiting = frame.kind == FrameKind::Reply ? mAwaiting.find(frame.id) : mAwaiting.end();
            if (awaiting == mAwaiting.end())
            {
                // Services only send replies, and only to requests we made.
                Invalidate();
                return false;
            }
            // The handler is taken out of the map before it runs, so it runs once even if later
            // completion passes over mAwaiting.
            ReplyHandler handler = std::move(awaiting->second);
            mAwaiting.erase(awaiting);
            handler(Reply{ReplyStatus::Received, std::move(frame.message)});
        }
    }

    void Interrupt()
    {
        // The socket closes first, then the event, then the replies: this is the order the
        // Connection contract promises.
        CloseSocket();
        if (mEvents)
            mEvents(*this, Event::Interrupted);
        CompleteAwaiting(ReplyStatus::ConnectionInterrupted);
    }

    void Invalidate()
    {
        // Makes repeated invalidation a no-op, so Invalid is reported once.
        if (mInvalid)
            return;
        // Set before any callback runs, so a handler that calls Cancel leads to a later Invalidate
        // that returns here.
        mInvalid = true;
        CloseSocket();
        if (mEvents)
            mEvents(*this, Event::Invalid);
        CompleteAwaiting(ReplyStatus::ConnectionInvalid);
    }

    void CloseSocket()
    {
        mSocket.reset();
        // Unsent bytes and any partial incoming frame belonged to the old link and are dropped.
        mOut.clear();
        mReader.Reset();
    }

    void CompleteAwaiting(ReplyStatus status)
    {
        // Swapping first leaves mAwaiting empty before any handler runs.
        std::map<std::uint32_t, ReplyHandler> awaiting;
        awaiting.swap(mAwaiting);
        for (auto& entry : awaiting)
            Complete(entry.second, status);
    }

    static void Complete(ReplyHandler& handler, ReplyStatus status)
    {
        if (handler)
            handler(Reply{status, Message()});
    }

    const std::string mPath;
    const bool mPrivileged;
    const EventHandler mEvents;
    WakePipe mWake;
    // Set only by the constructor; Run then invalidates the connection at its first turn.
    bool mBroken = false;

    std::mutex mMutex;   // guards the four fields below
    std::deque<Outgoing> mQueue;
    bool mCancelRequested = false;
    bool mStopping = false;
    std::uint32_t mNextId = 1;

    std::thread mWorker;

    // Used by the worker only.
    UniqueFd mSocket;
    // Final once set. Dispatch then fails every item without linking.
    bool mInvalid = false;
    std::string mOut;
    FrameReader mReader;
    std::map<std::uint32_t, ReplyHandler> mAwaiting;
};

} // namespace

std::unique_ptr<Connection> CreateConnection(const std::string& fullServiceName, bool privileged,
                                             Connection::EventHandler events)
{
    // The service's socket is a file named after it in the IPC folder; nothing is opened until the
    // worker links.
    const std::string path = Settings::IpcDir() + "/" + fullServiceName;
    return std::make_unique<UnixConnection>(path, privileged, std::move(events));
}

} // namespace IPC
} // namespace Velmora
