/*
 * Serves HTTP on a loopback port for tests, built on Poco's HTTPServer. Tests register routes by
 * exact path, each holding either a fixed Reply or a handler. Every request, matched or not, is
 * recorded under mMutex before dispatch. Answer writes a Reply with its optional parts: stalls,
 * open-ended Range support, a choice of framing, writes in delayed pieces, and early close or
 * reset. Stall, ReleaseStalls and Stop share a generation counter and condition variable, so
 * stalled handler threads can be woken. RefusingPort reserves a loopback port with a bound socket
 * that never listens.
 */
#include "TestHttpServer.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/ThreadPool.h>
#include <Poco/URI.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <thread>

namespace TestSupport {

namespace {

bool EqualsNoCase(const std::string& a, const std::string& b)
{
    // The comparison ignores letter case, as HTTP header names require.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Start offset of "bytes=N-", or nullopt for any other form.
std::optional<std::size_t> OpenRangeStart(const std::string& value)
{
    // Only "bytes=N-" is accepted. "bytes=100-" gives 100, while "bytes=0-99", "bytes=-5",
    // "bytes=-" and multi-range forms give nullopt. Digits too large for unsigned long long make
    // stoull throw, which is caught and also gives nullopt.
    const std::string prefix = "bytes=";
    if (value.compare(0, prefix.size(), prefix) != 0 || value.empty() || value.back() != '-')
        return std::nullopt;
    const std::string digits = value.substr(prefix.size(), value.size() - prefix.size() - 1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    try
    {
        return static_cast<std::size_t>(std::stoull(digits));
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

} // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const
{
    // The first header whose name matches wins; later duplicates are not returned.
    for (const auto& [key, value] : headers)
        if (EqualsNoCase(key, name))
            return value;
    return std::nullopt;
}

struct TestHttpServer::Route
{
    std::optional<Reply> reply;
    // Handle checks handler before reply, so a route set with a handler never looks at reply.
    ReplyHandler handler;
};

class TestHttpRequestHandler : public Poco::Net::HTTPRequestHandler
{
public:
    explicit TestHttpRequestHandler(TestHttpServer& server) : mServer(server) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        mServer.Handle(request, response);
    }

private:
    TestHttpServer& mServer;
};

namespace {

class HandlerFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    explicit HandlerFactory(TestHttpServer& server) : mServer(server) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        // One handler object is made per request, and all of them forward to the same server. Poco
        // owns each handler and deletes it after the request.
        return new TestHttpRequestHandler(mServer);
    }

private:
    TestHttpServer& mServer;
};

} // namespace

// The pool has 2 to 32 threads, matching setMaxThreads below, so up to 32 requests can be stalled
// or running at once.
TestHttpServer::TestHttpServer() : mThreads(std::make_unique<Poco::ThreadPool>(2, 32))
{
    // Port 0 lets the system choose a free port. Reading it from the bound socket before the
    // server starts gives the port that url() reports.
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    mPort = socket.address().port();
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    params->setMaxThreads(32);
    params->setKeepAlive(true);
    // The server takes ownership of the factory, which refers to *this. The destructor's Stop
    // therefore halts the server before this object's members go away.
    mServer = std::make_unique<Poco::Net::HTTPServer>(new HandlerFactory(*this), *mThreads, socket, params);
    mServer->start();
}

TestHttpServer::~TestHttpServer()
{
    Stop();
}

unsigned short TestHttpServer::port() const
{
    return mPort;
}

std::string TestHttpServer::url(const std::string& path) const
{
    return "http://" + hostAndPort(path);
}

std::string TestHttpServer::hostAndPort(const std::string& path) const
{
    return "127.0.0.1:" + std::to_string(mPort) + path;
}

void TestHttpServer::Serve(const std::string& path, const Reply& reply)
{
    auto route = std::make_shared<Route>();
    route->reply = reply;
    std::lock_guard<std::mutex> lock(mMutex);
    // Serving a path again replaces its route. A request that already took the old route's
    // shared_ptr finishes with that route.
    mRoutes[path] = route;
}

void TestHttpServer::Serve(const std::string& path, const std::string& body)
{
    Reply reply;
    reply.body = body;
    Serve(path, reply);
}

void TestHttpServer::Serve(const std::string& path, ReplyHandler handler)
{
    auto route = std::make_shared<Route>();
    route->handler = std::move(handler);
    std::lock_guard<std::mutex> lock(mMutex);
    mRoutes[path] = route;
}

std::vector<RecordedRequest> TestHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
}

RecordedRequest TestHttpServer::lastRequest() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // With no recorded requests, a default-constructed record is returned instead of touching
    // back().
    return mRequests.empty() ? RecordedRequest{} : mRequests.back();
}

std::size_t TestHttpServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests.size();
}

void TestHttpServer::ClearRequests()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mRequests.clear();
}

void TestHttpServer::ReleaseStalls()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Bumping the generation wakes every Stall now waiting, while any later Stall captures the
        // new value and waits afresh.
        ++mStallGeneration;
    }
    mStallReleased.notify_all();
}

void TestHttpServer::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // A second call returns at once, so an explicit Stop followed by the destructor's call
        // does nothing more.
        if (mStopping)
            return;
        mStopping = true;
        // Stop also releases every stall, and since mStopping stays set, those Stall calls return
        // false and Answer leaves without writing further. stopAll(true) then aborts open
        // connections, and joinAll waits for the pool's threads.
        ++mStallGeneration;
    }
    mStallReleased.notify_all();
    mServer->stopAll(true);
    mThreads->joinAll();
}

bool TestHttpServer::Stall(std::chrono::milliseconds duration)
{
    std::unique_lock<std::mutex> lock(mMutex);
    const unsigned long generation = mStallGeneration;
    // The wait ends after duration or when the generation changes. The result is false only while
    // stopping, so a timeout and a release both return true.
    mStallReleased.wait_for(lock, duration, [&] { return mStallGeneration != generation; });
    return !mStopping;
}

void TestHttpServer::Handle(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
{
    RecordedRequest record;
    record.method = request.getMethod();
    record.uri = request.getURI();
    for (const auto& header : request)
        record.headers.emplace_back(header.first, header.second);
    record.clientAddress = request.clientAddress().toString();

    std::shared_ptr<Route> route;
    {
        // Routes are matched on the path alone. "/file?x=1" uses the route "/file", while the
        // record keeps the full URI.
        const std::string path = Poco::URI(request.getURI()).getPath();
        std::lock_guard<std::mutex> lock(mMutex);
        // The request is recorded before the route lookup, so requests to unknown paths also
        // appear in requests().
        mRequests.push_back(record);
        const auto found = mRoutes.find(path);
        if (found != mRoutes.end())
            route = found->second;
    }

    // An unknown path gets 404 with the body "not found" and ignores any Range header.
    if (!route)
    {
        Reply notFound;
        notFound.status = 404;
        notFound.body = "not found";
        notFound.honourRange = false;
        Answer(notFound, request, response);
    }
    else if (route->handler)
        route->handler(request, response);
    else
        Answer(*route->reply, request, response);
}

void TestHttpServer::Answer(const Reply& reply, Poco::Net::HTTPServerRequest& request,
                            Poco::Net::HTTPServerResponse& response)
{
    auto& socket = static_cast<Poco::Net::HTTPServerRequestImpl&>(request).socket();

    // Without stallAfterBytes, the stall happens before anything is sent. If Stall reports
    // stopping, the handler returns without writing a response.
    if (reply.stall.count() > 0 && !reply.stallAfterBytes && !Stall(reply.stall))
        return;

    // A raw reply skips the status line and headers entirely. Keep-alive is turned off and the
    // socket's write side is shut down, so the client sees end of stream right after these bytes.
    if (reply.raw)
    {
        response.setKeepAlive(false);
        socket.sendBytes(reply.raw->data(), static_cast<int>(reply.raw->size()));
        socket.shutdown();
        return;
    }

    int status = reply.status;
    std::string body = reply.body;
    std::string contentRange;
    const std::string range = request.get("Range", "");
    if (reply.honourRange && reply.status == 200 && !range.empty())
    {
        if (const auto start = OpenRangeStart(range))
        {
            const std::string size = std::to_string(reply.body.size());
            if (*start < reply.body.size())
            {
                status = 206;
                body = reply.body.substr(*start);
                contentRange = "bytes " + std::to_string(*start) + "-" +
                               std::to_string(reply.body.size() - 1) + "/" + size;
            }
            else
            {
                status = 416;
                body.clear();
                contentRange = "bytes */" + size;
            }
        }
    }

    response.setStatus(std::to_string(status));
    // The reason phrase is Poco's standard one for the status, unless the reply gives its own.
    response.setReason(reply.reason.empty()
                           ? Poco::Net::HTTPResponse::getReasonForStatus(
                                 static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status))
                           : reply.reason);
    if (!contentRange.empty())
        response.set("Content-Range", contentRange);
    // Reply headers are set after Content-Range, so a reply header with that name replaces the
    // computed one.
    for (const auto& [name, value] : reply.headers)
        response.set(name, value);

    switch (reply.framing)
    {
    case Reply::Framing::ContentLength:
        // The declared length is the whole body, even when closeAfterBytes cuts it, so the client
        // receives fewer bytes than announced.
        response.setContentLength64(static_cast<Poco::Int64>(body.size()));
        break;
    case Reply::Framing::CloseDelimited:
        // With no length announced, the body ends only when the connection closes, so keep-alive
        // is turned off.
        response.setContentLength(Poco::Net::HTTPMessage::UNKNOWN_CONTENT_LENGTH);
        response.setKeepAlive(false);
        break;
    case Reply::Framing::Chunked:
        response.setChunkedTransferEncoding(true);
        break;
    }
    if (reply.closeAfterBytes)
        response.setKeepAlive(false);

    std::size_t limit = body.size();
    // Example: a 100-byte body with closeAfterBytes 40 sends 40 bytes and then closes the
    // connection below.
    if (reply.closeAfterBytes)
        limit = std::min(limit, *reply.closeAfterBytes);

    std::ostream& out = response.send();
    std::size_t sent = 0;
    // Writes from sent up to end in pieces of pieceSize bytes, or the whole rest when pieceSize is
    // 0, flushing after each piece. It sleeps pieceDelay between pieces but not after the last,
    // and stops early if the stream fails. Example: pieceSize 30 and end 100 gives writes of 30,
    // 30, 30 and 10.
    auto sendUpTo = [&](std::size_t end) {
        const std::size_t piece = reply.pieceSize > 0 ? reply.pieceSize : body.size();
        while (sent < end && out)
        {
            const std::size_t count = std::min(piece, end - sent);
            out.write(body.data() + sent, static_cast<std::streamsize>(count));
            out.flush();
            sent += count;
            if (sent < end && reply.pieceDelay.count() > 0)
                std::this_thread::sleep_for(reply.pieceDelay);
        }
    };

    if (reply.stallAfterBytes)
    {
        // Example: a limit of 40 and stallAfterBytes 60 sends all 40 bytes before the stall, so
        // the second sendUpTo writes nothing.
        sendUpTo(std::min(limit, *reply.stallAfterBytes));
        if (!Stall(reply.stall))
            return;
    }
    sendUpTo(limit);
    out.flush();
    // The connection is closed only when closeAfterBytes actually shortened the body. A linger of
    // 0 makes close reset the connection, whereas shutdown ends the write side normally.
    if (reply.closeAfterBytes && limit < body.size())
    {
        if (reply.resetOnClose)
        {
            socket.setLinger(true, 0);
            socket.close();
        }
        else
            socket.shutdown();
    }
}

RefusingPort::RefusingPort()
{
    mFd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (mFd < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes bind pick a free port, which getsockname then reads back into address.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    // The socket is bound but listen is never called, so the port stays taken while nothing
    // accepts on it.
    if (::bind(mFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        ::close(mFd);
        throw std::runtime_error("bind failed");
    }
    mPort = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort()
{
    ::close(mFd);
}

std::string RefusingPort::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(mPort) + path;
}

} // namespace TestSupport
