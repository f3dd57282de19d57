/*
 * Serves one Unix-domain stream socket on Linux from a single thread. CreateService rejects a path
 * held by a non-socket or a live listener, removes a stale socket file, binds and listens under a
 * staging name and renames that into place, then hands the listener and wake pipe to UnixService.
 * Serve polls the wake pipe, the listener and each client. Bytes read go through the client's
 * FrameReader, each complete frame goes to the handler in arrival order, and replies wait in the
 * client's output buffer until the socket takes them. Stop only pokes the wake pipe, after which
 * Serve sends each client a termination notice and drops them all.
 */
#include "IPCService.h"

#include "UnixSocket_linux.h"

#include <boost/filesystem/operations.hpp>

#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <list>
#include <utility>
#include <vector>

namespace Velmora {
namespace IPC {

namespace {

// More simultaneous clients than any legitimate user needs; extra ones are turned away.
constexpr std::size_t kMaxClients = 64;
// A client that stops reading its replies is dropped once this much is waiting for it.
constexpr std::size_t kMaxPendingOutput = 4 * kMaxFrameBody;

class UnixService final : public Service
{
public:
    UnixService(std::string path, UniqueFd listener, WakePipe wake, Handler handler)
        : mPath(std::move(path)), mListener(std::move(listener)), mWake(std::move(wake)), mHandler(std::move(handler))
    {
    }

    ~UnixService() override { ::unlink(mPath.c_str()); }

    void Serve() override
    {
        for (;;)
        {
            std::vector<pollfd> fds;
            // Slot 0 is the wake pipe, slot 1 the listener, and slots from 2 on are the clients in
            // list order; the walk below steps through the list and these slots together, so the
            // two orders must match.
            fds.push_back({mWake.readEnd.get(), POLLIN, 0});
            fds.push_back({mListener.get(), POLLIN, 0});
            for (const Client& client : mClients)
                fds.push_back({client.fd.get(), static_cast<short>(POLLIN | (client.out.empty() ? 0 : POLLOUT)), 0});
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;   // EINTR, e.g. the signal that is about to stop us
            // Any event on the wake pipe ends serving before the client events of this round are
            // handled.
            if (fds[0].revents != 0)
                break;
            auto pollEntry = fds.begin() + 2;
            // erase returns the following client, so the list iterator moves on whether or not the
            // client is kept, and pollEntry moves once per client visited.
            for (auto client = mClients.begin(); client != mClients.end(); ++pollEntry)
            {
                const bool keep = pollEntry->revents == 0 || Serve(*client, pollEntry->revents);
                client = keep ? std::next(client) : mClients.erase(client);
            }
            // Accepting comes after the client walk because the new client is appended to the list
            // but has no poll slot in this round.
            if (fds[1].revents & POLLIN)
                Accept();
        }
        mWake.Drain();
        SayGoodbye();
    }

    void Stop() override { mWake.Poke(); }

private:
    struct Client
    {
        UniqueFd fd;
        Peer peer;
        FrameReader reader;
        std::string out;
    };

    void Accept()
    {
        // Non-blocking, so recv and send never stall the loop. The connection is accepted even
        // when the client limit is reached or its credentials cannot be read, which takes it off
        // the backlog; returning then closes it through UniqueFd.
        UniqueFd fd(::accept4(mListener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        ucred credentials{};
        if (!fd.valid() || mClients.size() >= kMaxClients || !GetPeerCredentials(fd.get(), credentials))
            return;
        Client client;
        client.fd = std::move(fd);
        client.peer.processId = credentials.pid;
        client.peer.userId = credentials.uid;
        mClients.push_back(std::move(client));
    }

    // Handles poll events of one client; false when the client is to be dropped.
    bool Serve(Client& client, short events)
    {
        // Hang-up and error also go through recv: a zero result means an orderly close, a failure
        // drops the client, and any data sent before the hang-up is still read first.
        if (events & (POLLIN | POLLHUP | POLLERR))
        {
            char buffer[64 * 1024];
            for (;;)
            {
                const ssize_t received = ::recv(client.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
                if (received > 0)
                {
                    client.reader.Feed(buffer, static_cast<std::size_t>(received));
                    if (!HandleFrames(client))
                        return false;
                    continue;
                }
                if (received < 0 && errno == EINTR)
                    continue;
                if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    break;
                return false;   // the client hung up or failed
            }
        }
        return Flush(client);
    }

    bool HandleFrames(Client& client)
    {
        Frame frame;
        for (;;)
        {
            const FrameReader::Result result = client.reader.Next(frame);
            if (result == FrameReader::Result::NeedMore)
                return true;
            if (result == FrameReader::Result::Malformed)
                return false;
            // A reply or termination notice coming from a client breaks the protocol, so the
            // client is dropped.
            if (frame.kind != FrameKind::OneWay && frame.kind != FrameKind::Request)
                return false;   // clients only send messages and requests
            Request request{std::move(frame.message), client.peer, frame.kind == FrameKind::Request};
            std::optional<Message> reply;
            try
            {
                reply = mHandler(request);
            }
            catch (...)
            {
                return false;
            }
            // A handler result for a one-way message is discarded; a request answered with nullopt
            // gets no frame at all.
            if (request.expectsReply && reply)
            {
                Frame answer;
                answer.kind = FrameKind::Reply;
                answer.id = frame.id;
                answer.message = std::move(*reply);
                // EncodeFrame yields an empty string when the reply body would exceed
                // kMaxFrameBody, so such a reply appends nothing and the client gets no answer.
                client.out += EncodeFrame(answer);
                // With kMaxPendingOutput at 4 MiB, a client that keeps sending requests without
                // reading the replies is dropped once more than that is queued.
                if (client.out.size() > kMaxPendingOutput)
                    return false;
            }
        }
    }

    // A partial send erases only the bytes written. EAGAIN keeps the client with the rest left in
    // out, so the next round asks for POLLOUT; a zero-byte send or any other error drops it.
    bool Flush(Client& client)
    {
        while (!client.out.empty())
        {
            const ssize_t sent = ::send(client.fd.get(), client.out.data(), client.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0)
                client.out.erase(0, static_cast<std::size_t>(sent));
            else if (sent < 0 && errno == EINTR)
                continue;
            else
                return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        return true;
    }

    // Tells every client that the service goes away (best effort), then disconnects them.
    void SayGoodbye()
    {
        Frame notice;
        notice.kind = FrameKind::TerminationNotice;
        const std::string bytes = EncodeFrame(notice);
        for (Client& client : mClients)
        {
            client.out += bytes;
            // One non-blocking attempt only: a client whose socket is full may not get the notice,
            // and the result is ignored.
            Flush(client);
        }
        mClients.clear();
    }

    const std::string mPath;
    UniqueFd mListener;
    WakePipe mWake;
    const Handler mHandler;
    std::list<Client> mClients;
};

// True when something answers on the socket file `path`.
bool IsServed(const sockaddr_un& address, socklen_t length)
{
    UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return probe.valid() && ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

} // namespace

std::unique_ptr<Service> CreateService(const std::string& folder, const std::string& fullServiceName,
                                       Service::Handler handler, std::string& error)
{
    const std::string path = folder + "/" + fullServiceName;
    sockaddr_un address;
    socklen_t length = 0;
    if (!MakeSocketAddress(path, address, length))
    {
        error = "socket path too long: " + path;
        return nullptr;
    }
    boost::system::error_code ec;
    boost::filesystem::create_directories(folder, ec);
    if (ec)
    {
        error = "cannot create " + folder + ": " + ec.message();
        return nullptr;
    }
    struct stat existing;
    // lstat does not follow a symbolic link, so a link at the path counts as a non-socket and
    // fails.
    if (::lstat(path.c_str(), &existing) == 0)
    {
        if (!S_ISSOCK(existing.st_mode))
        {
            error = path + " exists and is not a socket";
            return nullptr;
        }
        if (IsServed(address, length))
        {
            error = "another process already serves " + path;
            return nullptr;
        }
        ::unlink(path.c_str());
    }
    // Bound and listening under a private name first, then renamed: a client never finds the
    // socket file before connections are accepted.
    const std::string staging = folder + "/." + fullServiceName + "." + std::to_string(::getpid());
    sockaddr_un stagingAddress;
    socklen_t stagingLength = 0;
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    WakePipe wake;
    ::unlink(staging.c_str());
    if (!listener.valid() || !wake.Open() || !MakeSocketAddress(staging, stagingAddress, stagingLength) ||
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&stagingAddress), stagingLength) != 0)
    {
        error = "cannot bind " + staging + ": " + std::strerror(errno);
        return nullptr;
    }
    // Every local user may connect; the handler decides whom it serves.
    if (::chmod(staging.c_str(), 0666) != 0 || ::listen(listener.get(), 16) != 0 ||
        ::rename(staging.c_str(), path.c_str()) != 0)
    {
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        ::unlink(staging.c_str());
        return nullptr;
    }
    return std::make_unique<UnixService>(path, std::move(listener), std::move(wake), std::move(handler));
}

} // namespace IPC
} // namespace Velmora
